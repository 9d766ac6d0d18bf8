#!/usr/bin/env bash
# Builds the libFuzzer targets of tests/fuzz (the "fuzz" preset: clang, address and
# undefined-behaviour sanitizers) in build/fuzz and runs each for a bounded time:
#   fuzz_convert  the source header reader and the whole conversion
#   fuzz_decode   the payload reader on arbitrary QSX images
#   fuzz_paths    the output-side path rules and file entries
# Seeds are made fresh by make_seeds, plus the WAV corpus in ../shared/wav-corpus
# when it is there (read in place, never copied into the repository). What the
# fuzzer learns is kept in build/fuzz/corpus between runs.
#
# Any crash, leak, time-out or allocation above the limit fails the check; the
# input that caused it is printed in hex. Make each one a regression test.
#
# Environment: QSX_FUZZ_SECONDS  total fuzzing time in seconds (default 60)
#              QSX_JOBS          parallel compile jobs (default: nproc)
set -uo pipefail

repo=$(cd "$(dirname "$(readlink -f "${BASH_SOURCE[0]}")")/../.." && pwd)
build=$repo/build/fuzz
total=${QSX_FUZZ_SECONDS:-60}
corpus_src=$(cd "$repo/.." && pwd)/shared/wav-corpus/hound

say() { printf 'fuzz: %s\n' "$*"; }

if ! command -v clang++ >/dev/null 2>&1; then
  say "FAILED: clang++ not found (scripts/setup.sh installs clang and libclang-rt-14-dev)"
  exit 1
fi

say "building in $build"
# A build folder configured from tests/fuzz alone (as this check once did) cannot be
# reconfigured from the top; its corpus is kept.
if [ -f "$build/CMakeCache.txt" ] && ! grep -qx "CMAKE_HOME_DIRECTORY:INTERNAL=$repo" "$build/CMakeCache.txt"; then
  rm -rf "$build/CMakeCache.txt" "$build/CMakeFiles"
fi
mkdir -p "$build"
if ! (cd "$repo" && timeout 900 cmake --preset fuzz) >"$build.configure.log" 2>&1; then
  cat "$build.configure.log"
  say "FAILED: configure"
  exit 1
fi
rm -f "$build.configure.log"
if ! timeout 900 cmake --build "$build" -j"${QSX_JOBS:-$(nproc)}" \
    --target fuzz_convert fuzz_decode fuzz_paths make_seeds >"$build/build.log" 2>&1; then
  tail -n 60 "$build/build.log"
  say "FAILED: build (log in $build/build.log)"
  exit 1
fi

rm -rf "$build/seeds" "$build/artifacts"
mkdir -p "$build/artifacts"
extra=()
if [ -d "$corpus_src" ]; then
  extra=("$corpus_src")
  [ -d "$corpus_src/fuzz" ] && extra+=("$corpus_src/fuzz")
else
  say "no WAV corpus at $corpus_src: seeds from make_seeds only"
fi
if ! "$build/bin/make_seeds" "$build/seeds" "${extra[@]}"; then
  say "FAILED: make_seeds"
  exit 1
fi

targets=(convert decode paths)

# The conversion target is the slowest per input and reads the most formats: it
# gets half of the time, the others share the rest.
declare -A share=([convert]=2 [decode]=1 [paths]=1)
units=0
for t in "${targets[@]}"; do units=$((units + share[$t])); done

declare -a summary=()
failed=0
for t in "${targets[@]}"; do
  seconds=$((total * share[$t] / units))
  [ "$seconds" -lt 5 ] && seconds=5
  work=$build/corpus/$t
  mkdir -p "$work"
  # What earlier runs kept only grows; past a thousand files it is merged down to the
  # inputs that still add coverage, so start-up stays quick.
  if [ "$(ls "$work" | wc -l)" -gt 1000 ]; then
    rm -rf "$work.merged" && mkdir -p "$work.merged"
    if timeout 120 "$build/bin/fuzz_$t" -merge=1 "$work.merged" "$work" >"$build/artifacts/$t-merge.log" 2>&1; then
      rm -rf "$work" && mv "$work.merged" "$work"
    else
      rm -rf "$work.merged"
    fi
  fi
  dirs=("$work" "$build/seeds/$t")
  [ "$t" = convert ] && dirs+=("${extra[@]}")
  log=$build/artifacts/$t.log
  say "running fuzz_$t for ${seconds}s"
  # -malloc_limit_mb: no input may make a single allocation this large (the files are
  # at most a few KiB); -timeout: one input taking this long is a hang.
  timeout $((seconds + 120)) "$build/bin/fuzz_$t" -max_total_time="$seconds" -timeout=10 \
    -malloc_limit_mb=64 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$build/artifacts/$t-" "${dirs[@]}" >"$log" 2>&1
  rc=$?
  runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$' || true)
  found=$(ls "$build/artifacts" | grep -E "^$t-(crash|leak|oom|timeout|slow-unit)-" || true)
  if [ "$rc" -ne 0 ] || [ -n "$found" ]; then
    failed=1
    summary+=("FAILED  fuzz_$t (exit $rc, ${runs:-?} runs)")
    say "fuzz_$t FAILED (exit $rc); the end of its log:"
    grep -v -E '^#[0-9]+ +(NEW|REDUCE|pulse)' "$log" | tail -n 40
    for a in $found; do
      say "input that failed: $build/artifacts/$a ($(stat -c %s "$build/artifacts/$a") bytes):"
      od -An -tx1 -v "$build/artifacts/$a" | head -n 64
    done
  else
    summary+=("ok      fuzz_$t (${seconds}s, ${runs:-?} runs, corpus $(ls "$work" | wc -l) files)")
  fi
done

say "summary:"
for line in "${summary[@]}"; do printf '  %s\n' "$line"; done
if [ "$failed" -ne 0 ]; then
  say "FAILED"
  exit 1
fi
say "all targets ran clean"
