#!/usr/bin/env bash
# The "tsan" preset's build (g++ -fsanitize=thread, no address sanitizer) of the core,
# the conversion operation and the qsx command line in build/tsan, and the tests that
# run conversions on several threads at once (not the whole command-line suite, whose
# other cases run one thread):
#   qsx_encoder_extra_tests   the block pipeline: every thread count and block size
#                             against the oracles (its thread rule is checked too)
#   qsx_stress_threads_tests  ConvertFile from many threads, one target written by
#                             many, the multi-threaded encode of long sources
#   qsx_jobs_tests            the run's pool and one file's steps (RunPool.*,
#                             ConvertOneFile.*)
#   qsx_cli_tests             the parallel command line: the plan's order at -j3 and
#                             -j8, Ctrl-C during qsx convert -j and a full disk at -j4
#                             (qsx built with ThreadSanitizer)
#   qsx_stress_cli_tests      qsx convert -j stopped at random moments
# A data race, a lock-order problem or a failing test fails the check.
#
# Environment: QSX_JOBS  parallel compile jobs (default: nproc)
set -uo pipefail

repo=$(cd "$(dirname "$(readlink -f "${BASH_SOURCE[0]}")")/../.." && pwd)
build=$repo/build/tsan
jobs=${QSX_JOBS:-$(nproc)}

say() { printf 'tsan: %s\n' "$*"; }

mkdir -p "$build"
say "building in $build"
if ! (cd "$repo" && timeout 900 cmake --preset tsan) >"$build/configure.log" 2>&1; then
  tail -n 40 "$build/configure.log"
  say "FAILED: configure"
  exit 1
fi

targets=(qsx_encoder_extra_tests qsx_stress_threads_tests qsx_jobs_tests qsx qsx_cli_tests qsx_stress_cli_tests)
# Each program's threaded cases; a program not named runs whole.
declare -A filter=(
  [qsx_jobs_tests]='RunPool.*:ConvertOneFile.*'
  [qsx_cli_tests]='Scripting.EventsComeInThePlansOrderWhateverTheJobs:Scripting.SignalsLeaveNoTemporaryFile:*Parallel*:Outputs.AFullDisk*'
)
if ! timeout 900 cmake --build "$build" -j"$jobs" --target "${targets[@]}" >"$build/build.log" 2>&1; then
  grep -E 'error|Error' "$build/build.log" | head -n 40
  say "FAILED: build (log in $build/build.log)"
  exit 1
fi

# halt_on_error: the first report ends the program with exit code 66, so a race can
# never pass as a warning in a log nobody reads.
export TSAN_OPTIONS="halt_on_error=1 exitcode=66 second_deadlock_stack=1 ${TSAN_OPTIONS:-}"
declare -a summary=()
failed=0
for t in "${targets[@]}"; do
  [ "$t" = qsx ] && continue
  log=$build/$t.log
  say "running $t"
  t0=$SECONDS
  timeout 300 "$build/bin/$t" --gtest_brief=1 --gtest_filter="${filter[$t]:-*}" >"$log" 2>&1
  rc=$?
  if [ "$rc" -ne 0 ]; then
    failed=1
    summary+=("FAILED  $t (exit $rc$([ "$rc" -eq 66 ] && echo ', ThreadSanitizer report'); log $log)")
    if grep -q 'WARNING: ThreadSanitizer' "$log"; then
      sed -n '/WARNING: ThreadSanitizer/,/^SUMMARY: ThreadSanitizer/p' "$log" | head -n 80
    else
      tail -n 40 "$log"
    fi
  else
    summary+=("ok      $t ($((SECONDS - t0))s)")
  fi
done

say "summary:"
for line in "${summary[@]}"; do printf '  %s\n' "$line"; done
if [ "$failed" -ne 0 ]; then
  say "FAILED"
  exit 1
fi
say "no data races found"
