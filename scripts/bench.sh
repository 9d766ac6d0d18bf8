#!/usr/bin/env bash
# bench.sh: builds the release preset and prints one table of encoder speeds.
#
#   scripts/bench.sh                    # everything (needs sox, flac, ffmpeg; a few minutes)
#   QSX_BENCH_WINE=0 scripts/bench.sh   # without the Windows builds under Wine
#
# Rows: samples per second (16-bit values, both channels counted) of the literal
# width search and the shipped one; one file (60 s of stereo 44.1 kHz music-like
# sound made by sox) and one of 600 s converted with 1, 2, 4, 8, 16 threads; `qsx convert` of one file
# and of many at once; flac -0/-5/-8, sox's IMA ADPCM and ffmpeg's adpcm_ima_wav on
# the same file; the WebAssembly module under Node on one thread and the page's
# workers in headless Chromium on 15 copies (against qsx convert -j 15); the CPU time of `qsx convert -j 1` against flac -5 on music-like,
# speech-like and noise files; the CPU a process costs for a 10 ms file (qsx
# against flac -5); the peak resident memory of converting a 600 MB WAV; the
# Windows build under Wine at 1 and 4 threads; the 64-bit Windows build against the
# 32-bit one under Wine on the 600 s file; both Windows builds under Wine on the 600 s
# file against threads (1, 2, 4, 8, 15, one per processor and the default; the best
# of five alternated rounds); and the GUI's wall time on 300 short files dropped at
# once, and on one 600 s file, against qsx.exe convert in the same Wine prefix. Every
# other time is the best of three runs.
# Timings are never part of the tests; this is where they live.
#
# QSX_BUILD_DIR (default build/release), QSX_WIN32_BUILD_DIR (default build/win32)
# and QSX_WIN64_BUILD_DIR (default build/win64) choose the build folders;
# QSX_BENCH_BIG_MB the size of the big file.
set -euo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$repo"
build=${QSX_BUILD_DIR:-build/release}
win32build=${QSX_WIN32_BUILD_DIR:-build/win32}
bigmb=${QSX_BENCH_BIG_MB:-600}
cores=$(nproc)

say() { printf 'bench: %s\n' "$*" >&2; }
for tool in sox flac ffmpeg /usr/bin/time; do
  command -v "$tool" > /dev/null || { say "$tool is missing (scripts/setup.sh installs it)"; exit 1; }
done

say "building the release preset in $build"
cmake --preset release -B "$build" > /dev/null
cmake --build "$build" -j "$cores" --target qsx qsx_bench qsx_convert_timer > /dev/null
bin=$build/bin

work=$(mktemp -d "${TMPDIR:-/tmp}/qsx-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT

# Music-like: a four-note chord over pink noise, mixed to two channels, with a slow
# tremolo; 60 s at 44.1 kHz.
say "making the test sound"
sox -q -n -r 44100 -b 16 -c 5 "$work/five.wav" synth 60 sine 220 sine 277 sine 330 sine 440 pinknoise
sox -q "$work/five.wav" -b 16 "$work/music.wav" remix 1,3,5 2,4,5 tremolo 3 40 norm -3
rm -f "$work/five.wav"
# Speech-like: band-limited noise in syllable-long bursts with pauses; and white noise.
sox -q -n -r 44100 -b 16 -c 1 "$work/voice.wav" synth 60 pinknoise band 700 500 tremolo 4 100 tremolo 0.7 60 \
    remix 1 1 norm -6
mv "$work/voice.wav" "$work/speech.wav"
sox -q -n -r 44100 -b 16 -c 2 "$work/noise.wav" synth 60 whitenoise vol 0.5
samples=$((44100 * 60 * 2))

# Every timed run writes new files, as a first conversion does: replacing the last
# run's output would add the file system's freeing of it (20 ms for a 30 MB file
# here) to whichever tool ran second.
clean_outputs() {
  rm -rf "$work/out" "$work"/*.qsx "$work"/*.flac "$work/ima.wav" "$work/ff.wav"
  mkdir -p "$work/out"
}

# best SECONDS of three runs of a command
best_of_3() {
  local best="" t0 t1 s
  for _ in 1 2 3; do
    clean_outputs
    t0=$(date +%s%N)
    "$@" > /dev/null 2>&1
    t1=$(date +%s%N)
    s=$(( t1 - t0 ))
    if [ -z "$best" ] || [ "$s" -lt "$best" ]; then best=$s; fi
  done
  awk -v ns="$best" 'BEGIN { printf "%.4f", ns / 1e9 }'
}

rate() { awk -v n="$1" -v s="$2" 'BEGIN { printf "%.2f", n / s / 1e6 }'; }

rows=()
row() { rows+=("$(printf '| %-52s | %14s | %s |' "$1" "$2" "$3")"); }

say "search benchmarks"
csv=$("$bin/qsx_bench" --benchmark_filter='BM_(LiteralSearch|BlockSearch)_(Music|Growing)' \
      --benchmark_format=csv 2> /dev/null)
# column COLUMN of the benchmark named NAME in the CSV above
field() {
  printf '%s\n' "$csv" | awk -F, -v want="$1" -v name="$2" '
    NR == 1 { for (i = 1; i <= NF; i++) if ($i == name) col = i; next }
    index($1, want) { gsub(/"/, "", $col); print $col }'
}
items() { field "$1" items_per_second | awk '{ printf "%.2f", $1 / 1e6 }'; }
kernel=$(field BM_BlockSearch_Music label)
row "literal search (recursion), music-like (mono)" "$(items BM_LiteralSearch_Music)" "oracle in the tests"
row "literal search, steadily growing deltas" "$(items BM_LiteralSearch_Growing)" ""
row "shipped search, music-like (mono)" "$(items BM_BlockSearch_Music)" "kernel: ${kernel:-?}"
row "shipped search, steadily growing deltas" "$(items BM_BlockSearch_Growing)" ""

say "one 600 s file against threads"
# The same music-like sound ten times over (sox repeat): 600 s, 106 MB.
sox -q "$work/music.wav" "$work/music600.wav" repeat 9
long_samples=$((samples * 10))
one_thread=""
# 1, 2, 4, 8 and 16 threads whatever the machine, and one per processor, in order.
for j in $(printf '%s\n' 1 2 4 8 16 "$cores" | sort -n -u); do
  t=$(best_of_3 "$bin/qsx_convert_timer" -r 1 -j "$j" "$work/music600.wav" "$work/music600.qsx")
  [ -n "$one_thread" ] || one_thread=$t
  row "convert one 600 s file, $j thread(s)" "$(rate $long_samples "$t")" \
      "$t s; $(awk -v a="$one_thread" -v b="$t" 'BEGIN { printf "%.2fx the 1-thread speed", a / b }')"
done
rm -f "$work/music600.wav" "$work/music600.qsx"
t=$(best_of_3 "$bin/qsx_convert_timer" -r 1 -j 1 "$work/music.wav" "$work/music.qsx")
one_thread=$t
native_one=$t
row "convert one 60 s file, 1 thread (read, encode, write)" "$(rate $samples "$t")" "$t s"
# The same sound as 24-bit and 32-bit float sources: rounded to 16 bits while read.
for f in "24 signed-integer 24-bit" "32 floating-point float"; do
  read -r bits encoding name <<< "$f"
  sox -q "$work/music.wav" -b "$bits" -e "$encoding" "$work/music-$name.wav"
  tf=$(best_of_3 "$bin/qsx_convert_timer" -r 1 -j 1 "$work/music-$name.wav" "$work/music-$name.qsx")
  row "convert one file, 1 thread, $name source" "$(rate $samples "$tf")" \
      "$tf s; $(awk -v a="$one_thread" -v b="$tf" 'BEGIN { printf "%.2f", a / b }') x the 16-bit rate"
done

mkdir -p "$work/many" "$work/out"
for i in $(seq 1 "$cores"); do ln "$work/music.wav" "$work/many/m$i.wav"; done
t=$(best_of_3 "$bin/qsx" convert -q -j 1 -o "$work/out" "$work/many/m1.wav")
one=$(rate $samples "$t")
row "qsx convert -j 1, one file" "$one" "$t s"
t=$(best_of_3 "$bin/qsx" convert -q -j "$cores" -o "$work/out" "$work/many/m1.wav")
row "qsx convert -j $cores, one file" "$(rate $samples "$t")" "$t s"
for n in 4 "$cores"; do
  [ "$n" -le "$cores" ] || continue
  rm -rf "$work/some" && mkdir -p "$work/some"
  for i in $(seq 1 "$n"); do ln "$work/music.wav" "$work/some/m$i.wav"; done
  t=$(best_of_3 "$bin/qsx" convert -q -j "$n" -o "$work/out" "$work/some")
  many=$(rate $((samples * n)) "$t")
  row "qsx convert -j $n, $n files" "$many" \
      "$t s; $(awk -v m="$many" -v s="$one" -v n="$n" 'BEGIN { printf "%.2f N x the one-file rate", m / s / n }')"
  [ "$n" -lt "$cores" ] || break
done

# The WebAssembly module (scripts/web.sh): under Node on one thread against the native
# one thread above, and the page's workers in headless Chromium on 15 copies against
# qsx convert -j 15 on the same files. The page's times run from handing the files
# over to the summary, reading and the zip's copy in memory included.
if [ "${QSX_BENCH_WEB:-1}" = 1 ] && command -v emcc > /dev/null && command -v chromium > /dev/null; then
  say "the WebAssembly module and the page"
  QSX_JOBS=$cores bash scripts/web.sh > /dev/null 2>&1 || say "scripts/web.sh failed"
  tools=build/web-test
  mkdir -p "$tools"
  cp web/test/package.json web/test/package-lock.json web/test/bench_node.mjs web/test/bench_page.mjs "$tools/"
  (cd "$tools" && npm ci --no-audit --no-fund --silent) || say "npm ci of playwright-core failed"
  for simd in wasm wasm-scalar; do
    [ -f "build/$simd/bin/qsxweb_node.cjs" ] || continue
    tw=$(node "$tools/bench_node.mjs" "$repo/build/$simd/bin/qsxweb_node.cjs" "$repo/build/$simd/bin/qsxweb_node.wasm" \
      "$repo/web/npm/core.js" "$work/music.wav")
    row "WASM ($simd) under Node, one 60 s file, 1 thread" "$(rate $samples "$tw")" \
      "$tw s; $(awk -v a="$tw" -v b="$native_one" 'BEGIN { printf "%.2fx the native 1-thread time", a / b }')"
  done
  rm -rf "$work/fifteen" && mkdir -p "$work/fifteen"
  for i in $(seq 1 15); do ln "$work/music.wav" "$work/fifteen/m$i.wav"; done
  tn=$(best_of_3 "$bin/qsx" convert -q -j 15 -o "$work/out" "$work/fifteen")
  row "qsx convert -j 15, 15 files" "$(rate $((samples * 15)) "$tn")" "$tn s"
  if read -r first tp workers < <(node "$tools/bench_page.mjs" "$repo/build/web" "$(command -v chromium)" "$work"/fifteen/*.wav); then
    row "the page in Chromium, 15 files, $workers workers" "$(rate $((samples * 15)) "$tp")" \
      "$tp s (first run after loading $first s); $(awk -v a="$tp" -v b="$tn" 'BEGIN { printf "%.2fx the time of qsx convert -j 15", a / b }')"
  else
    row "the page in Chromium, 15 files" "" "not measured: the browser run failed"
  fi
  rm -rf "$work/fifteen"
fi

say "other encoders"
for level in 0 5 8; do
  t=$(best_of_3 flac -"$level" -f -s -o "$work/music.flac" "$work/music.wav")
  row "flac -$level" "$(rate $samples "$t")" "$t s"
done
t=$(best_of_3 sox "$work/music.wav" -e ima-adpcm "$work/ima.wav")
row "sox IMA ADPCM encoder" "$(rate $samples "$t")" "$t s"
t=$(best_of_3 ffmpeg -nostdin -loglevel error -y -i "$work/music.wav" -c:a adpcm_ima_wav "$work/ff.wav")
row "ffmpeg adpcm_ima_wav" "$(rate $samples "$t")" "$t s"

# CPU milliseconds (user + system, the children's included) per run, over COUNT
# runs of a command
cpu_ms() {
  local count=$1; shift
  /usr/bin/time -f '%U %S' -o "$work/cpu" \
    sh -c 'n=$1; shift; i=0; while [ $i -lt "$n" ]; do "$@" > /dev/null 2>&1; i=$((i + 1)); done' sh "$count" "$@"
  tail -1 "$work/cpu" | awk -v n="$count" '{ printf "%.2f", ($1 + $2) * 1000 / n }'
}
say "CPU time against flac -5"
for kind in music speech noise; do
  q=$(cpu_ms 20 "$bin/qsx" convert -q -j 1 -o "$work/out" "$work/$kind.wav")
  f=$(cpu_ms 20 flac -5 -f -s -o "$work/$kind.flac" "$work/$kind.wav")
  row "CPU of qsx convert -j 1 / flac -5, 60 s $kind-like" "" \
      "$q ms / $f ms = $(awk -v q="$q" -v f="$f" 'BEGIN { printf "%.2f", q / f }') (mean of 20 runs)"
done

say "start-up"
sox -q -n -r 44100 -b 16 -c 2 "$work/tiny.wav" synth 0.01 sine 440
mkdir -p "$work/tiny"
q=$(cpu_ms 100 "$bin/qsx" convert -q -o "$work/tiny" "$work/tiny.wav")
f=$(cpu_ms 100 flac -5 -f -s -o "$work/tiny/t.flac" "$work/tiny.wav")
n=$(cpu_ms 100 /bin/true)
row "CPU per process, 10 ms file: qsx convert / flac -5" "" "$q ms / $f ms (mean of 100; /bin/true: $n ms)"

say "peak memory on a ${bigmb} MB WAV"
secs=$(( bigmb * 1000000 / 176400 ))
sox -q -n -r 44100 -b 16 -c 2 "$work/big.wav" synth "$secs" sine 220 sine 331 tremolo 2 30 vol 0.5
peak() {
  /usr/bin/time -v "$@" 2>&1 > /dev/null | awk '/Maximum resident set size/ { printf "%.1f MB", $NF / 1024 }'
}
row "peak resident memory, ${bigmb} MB WAV, 1 thread" "" "$(peak "$bin/qsx_convert_timer" -r 1 -j 1 "$work/big.wav" "$work/big.qsx")"
many_threads=$(( cores > 16 ? cores : 16 ))
row "peak resident memory, ${bigmb} MB WAV, $many_threads threads" "" \
    "$(peak "$bin/qsx_convert_timer" -r 1 -j "$many_threads" "$work/big.wav" "$work/big.qsx")"
rm -f "$work/big.wav" "$work/big.qsx"

# A Linux path as Wine's drive Z: names it.
winpath() { printf 'Z:%s' "${1//\//\\}"; }
if [ "${QSX_BENCH_WINE:-1}" = 1 ] && command -v wine > /dev/null; then
  say "the Windows build under Wine"
  cmake --preset win32 -B "$win32build" > /dev/null
  cmake --build "$win32build" -j "$cores" --target qsxcore qsxfs > /dev/null
  i686-w64-mingw32-g++-posix -std=c++17 -O2 -static -I core -o "$work/timer.exe" bench/convert_timer.cpp \
    "$win32build/lib/libqsxcore.a" "$win32build/lib/libqsxfs.a"
  cp "$work/music.wav" "$work/w.wav"
  wine_one=""
  for j in 1 4; do
    # The in-process time of three fresh conversions, the best of them.
    line=""
    for _ in 1 2 3; do
      rm -f "$work/w.qsx"
      got=$(scripts/wine-run.sh "$work/timer.exe" -r 1 -j "$j" "$(winpath "$work/w.wav")" "$(winpath "$work/w.qsx")" \
            2> /dev/null | tr -d '\r' | tail -1)
      if [ -z "$line" ] || awk -v a="${got%% *}" -v b="${line%% *}" 'BEGIN { exit !(a < b) }'; then line=$got; fi
    done
    t=$(awk '{ print $1 }' <<< "$line")
    [ -n "$wine_one" ] || wine_one=$t
    row "Windows build (i686) under Wine, one file, $j thread(s)" "$(awk '{ print $3 }' <<< "$line")" \
        "$t s; $(awk -v a="$wine_one" -v b="$t" 'BEGIN { if (b > 0) printf "%.2fx the 1-thread speed", a / b }')"
  done
fi

# The 64-bit Windows build against the 32-bit one, both under Wine, one thread, on the
# same 600 s file; their outputs must be the same bytes. Target: at most 0.75x the
# 32-bit build's time.
if [ "${QSX_BENCH_WINE:-1}" = 1 ] && command -v wine > /dev/null && [ -x /usr/lib/wine/wine64 ]; then
  say "the 64-bit Windows build against the 32-bit one under Wine"
  win64build=${QSX_WIN64_BUILD_DIR:-build/win64}
  for arch in i686:win32:"$win32build" x86_64:win64:"$win64build"; do
    IFS=: read -r cpu preset dir <<< "$arch"
    cmake --preset "$preset" -B "$dir" > /dev/null
    cmake --build "$dir" -j "$cores" --target qsxcore qsxfs > /dev/null
    "$cpu-w64-mingw32-g++-posix" -std=c++17 -O2 -static -I core -o "$work/timer-$preset.exe" bench/convert_timer.cpp \
      "$dir/lib/libqsxcore.a" "$dir/lib/libqsxfs.a"
  done
  sox -q "$work/music.wav" "$work/w600.wav" repeat 9
  declare -A wine_time=() wine_rate=()
  for preset in win32 win64; do
    line=""
    for _ in 1 2 3; do
      rm -f "$work/w600-$preset.qsx"
      got=$(scripts/wine-run.sh "$work/timer-$preset.exe" -r 1 -j 1 "$(winpath "$work/w600.wav")" \
            "$(winpath "$work/w600-$preset.qsx")" 2> /dev/null | tr -d '\r' | tail -1)
      if [ -z "$line" ] || awk -v a="${got%% *}" -v b="${line%% *}" 'BEGIN { exit !(a < b) }'; then line=$got; fi
    done
    wine_time[$preset]=$(awk '{ print $1 }' <<< "$line")
    wine_rate[$preset]=$(awk '{ print $3 }' <<< "$line")
  done
  same="bytes identical"
  cmp -s "$work/w600-win32.qsx" "$work/w600-win64.qsx" || same="OUTPUTS DIFFER"
  row "Windows i686 under Wine, one 600 s file, 1 thread" "${wine_rate[win32]}" "${wine_time[win32]} s"
  row "Windows x86-64 under Wine, one 600 s file, 1 thread" "${wine_rate[win64]}" \
      "${wine_time[win64]} s; $(awk -v a="${wine_time[win64]}" -v b="${wine_time[win32]}" \
        'BEGIN { if (b > 0) printf "%.2fx the i686 time", a / b }') (target at most 0.75x); $same"

  # One 600 s file against threads, both builds: every -j of the list once a round,
  # five rounds, in one Wine prefix with one wineserver kept for the whole run, so
  # the load of the machine falls on every count alike; the best of each. Targets:
  # the default (one thread per processor) within 1.1x of the best count, and 15
  # threads never slower than 8. Every output must be the bytes of the 1-thread one.
  cat > "$work/threads.sh" << 'SCRIPT'
exe=$1 wav=$2 out=$3 rounds=$4; shift 4
winpath() { printf 'Z:%s' "${1//\//\\}"; }
wineserver -p
for _ in $(seq 1 "$rounds"); do
  for j in "$@"; do
    rm -f "$out-$j.qsx"
    printf '%s ' "$j"
    wine "$exe" -r 1 -j "$j" "$(winpath "$wav")" "$(winpath "$out-$j.qsx")" 2> /dev/null | tr -d '\r' | tail -1
  done
done
wineserver -k
SCRIPT
  counts=$(printf '%s\n' 1 2 4 8 15 "$cores" | sort -n -u | tr '\n' ' ')
  for preset in win32 win64; do
    arch=i686; [ "$preset" = win64 ] && arch=x86-64
    QSX_WINE_ARCH=$preset scripts/wine-run.sh "$work/threads.sh" "$work/timer-$preset.exe" "$work/w600.wav" \
      "$work/wj-$preset" 5 $counts 0 2> /dev/null > "$work/threads-$preset.txt" || true
    declare -A best=()
    while read -r j s _; do
      [ -n "$s" ] || continue
      if [ -z "${best[$j]:-}" ] || awk -v a="$s" -v b="${best[$j]}" 'BEGIN { exit !(a < b) }'; then best[$j]=$s; fi
    done < "$work/threads-$preset.txt"
    fastest=""
    for j in $counts; do
      [ -n "${best[$j]:-}" ] || continue
      if [ -z "$fastest" ] || awk -v a="${best[$j]}" -v b="$fastest" 'BEGIN { exit !(a < b) }'; then fastest=${best[$j]}; fi
    done
    same="bytes identical"
    for j in $counts 0; do
      cmp -s "$work/wj-$preset-1.qsx" "$work/wj-$preset-$j.qsx" || same="OUTPUTS DIFFER (-j $j)"
    done
    if [ -z "$fastest" ] || [ -z "${best[0]:-}" ]; then
      row "Windows $arch under Wine, one 600 s file, threads" "" "not measured: the timer did not run"
      continue
    fi
    for j in $counts; do
      [ -n "${best[$j]:-}" ] || continue
      row "Windows $arch under Wine, one 600 s file, -j $j" "$(rate $long_samples "${best[$j]}")" \
          "${best[$j]} s; $(awk -v a="${best[$j]}" -v b="$fastest" 'BEGIN { printf "%.2fx the best", a / b }')"
    done
    row "Windows $arch under Wine, one 600 s file, default -j" "$(rate $long_samples "${best[0]}")" \
        "${best[0]} s; $(awk -v a="${best[0]}" -v b="$fastest" -v f="${best[15]:-0}" -v e="${best[8]:-0}" \
          'BEGIN { printf "%.2fx the best (target at most 1.1x); -j 15 / -j 8: %.2f (target at most 1)", a / b, (e > 0 ? f / e : 0) }'); $same"
    unset best
  done
  rm -f "$work/w600.wav" "$work"/w600-*.qsx "$work"/wj-*.qsx
fi

# The GUI against the command line on 300 short files, in one Wine prefix on one X
# display: qsxdnd.exe from a real X drop of their folder (the xdnd tool of
# ../shared/tools) until the 300th output is in place, and qsx.exe convert with its
# default jobs (a whole process, Wine's start included). Best of three, each run
# into a new output folder.
gui_bench() {
  local xdnd_source="$repo/../shared/tools/xdnd.c"
  if [ ! -f "$xdnd_source" ] || ! cc -O1 -o "$work/xdnd" "$xdnd_source" -lX11 2> /dev/null; then
    say "the GUI row is left out: no $xdnd_source, or it does not build with libX11"
    return
  fi
  cmake --build "$win32build" -j "$cores" --target qsxdnd qsx > /dev/null
  mkdir -p "$work/gui/in"
  sox -q -n -r 44100 -b 16 -c 2 "$work/gui/short.wav" synth 2 sine 440 sine 660 tremolo 5 40 vol 0.5
  for i in $(seq 1 300); do ln "$work/gui/short.wav" "$work/gui/in/s$i.wav"; done
  mkdir -p "$work/gui/long"
  sox -q "$work/music.wav" "$work/gui/long/long.wav" repeat 9
  # The base prefix wine-run.sh made for the rows above.
  local base=${QSX_WINE_BASE:-$repo/build/wine-base}
  cp -a "$base" "$work/gui/prefix"
  QSX_BENCH_GUI_DIR="$work/gui" QSX_BENCH_BIN="$(readlink -f "$win32build/bin")" \
    xvfb-run -a -s "-screen 0 1024x768x24 -nolisten tcp" bash -c '
    set -u
    g=$QSX_BENCH_GUI_DIR
    export WINEPREFIX=$g/prefix WINEARCH=win32 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
    winpath() { printf "Z:%s" "${1//\//\\}"; }
    now() { date +%s%N; }
    wineserver -p
    # Starts qsxdnd.exe with the output folder $2, drops the folder $1 on it, and prints
    # the nanoseconds from the drop until $3 outputs are in place; nothing when they are
    # not there after 300 s.
    drop_time() {
      local in=$1 out=$2 want=$3 pid t0 t1
      mkdir -p "$out"
      printf "[QSXDRAGNDROP]\r\nOutDir=%s\r\n" "$(winpath "$out")" > "$WINEPREFIX/drive_c/windows/qsxdnd.ini"
      wine "$QSX_BENCH_BIN/qsxdnd.exe" > /dev/null 2>&1 &
      pid=$!
      sleep 5
      t0=$(now)
      "$g/../xdnd" 40 60 "$in" > /dev/null 2>&1
      while [ "$(find "$out" -name "*.qsx" | wc -l)" -lt "$want" ]; do
        sleep 0.01
        [ $(( ($(now) - t0) / 1000000000 )) -lt 300 ] || break
      done
      t1=$(now)
      kill $pid; wait $pid 2> /dev/null
      [ "$(find "$out" -name "*.qsx" | wc -l)" -ge "$want" ] && echo $(( t1 - t0 ))
    }
    gui=""; cli=""
    for run in 1 2 3; do
      s=$(drop_time "$g/in" "$g/out-gui-$run" 300)
      [ -n "$s" ] && { [ -z "$gui" ] || [ "$s" -lt "$gui" ]; } && gui=$s
      out=$g/out-cli-$run
      t0=$(now)
      wine "$QSX_BENCH_BIN/qsx.exe" convert -q -o "$(winpath "$out")" "$(winpath "$g/in")" > /dev/null 2>&1
      t1=$(now)
      s=$(( t1 - t0 )); { [ -z "$cli" ] || [ "$s" -lt "$cli" ]; } && cli=$s
    done
    [ "$(find "$g/out-gui-1" -name "*.qsx" | wc -l)" -eq 300 ] || gui=""
    echo "$gui $cli" > "$g/times"
    # One 600 s file dropped alone, which the GUI gives every processor, against
    # qsx.exe convert of it with its default jobs (the same) and with -j 8.
    long=""; ldef=""; l8=""
    for run in 1 2 3; do
      s=$(drop_time "$g/long" "$g/out-long-$run" 1)
      [ -n "$s" ] || continue
      { [ -z "$long" ] || [ "$s" -lt "$long" ]; } && long=$s
      for j in default 8; do
        out=$g/out-long-$j-$run
        t0=$(now)
        if [ $j = default ]; then
          wine "$QSX_BENCH_BIN/qsx.exe" convert -q -o "$(winpath "$out")" "$(winpath "$g/long")" > /dev/null 2>&1
        else
          wine "$QSX_BENCH_BIN/qsx.exe" convert -q -j 8 -o "$(winpath "$out")" "$(winpath "$g/long")" > /dev/null 2>&1
        fi
        t1=$(now)
        s=$(( t1 - t0 ))
        if [ $j = default ]; then { [ -z "$ldef" ] || [ "$s" -lt "$ldef" ]; } && ldef=$s
        else { [ -z "$l8" ] || [ "$s" -lt "$l8" ]; } && l8=$s; fi
      done
    done
    echo "$long $ldef $l8" > "$g/long-times"
    wineserver -k
  '
  local gui cli
  read -r gui cli < "$work/gui/times" || true
  if [ -z "$gui" ] || [ -z "$cli" ]; then
    row "GUI under Wine, 300 files of 2 s, one drop" "" "not measured: the GUI did not write the 300 files"
    return
  fi
  row "GUI under Wine, 300 files of 2 s, one drop" "$(rate $((88200 * 2 * 300)) "$(awk -v n="$gui" 'BEGIN { print n / 1e9 }')")" \
      "$(awk -v g="$gui" -v c="$cli" 'BEGIN { printf "%.2f s; qsx.exe convert (default jobs, same prefix) %.2f s; %.2fx its time", g / 1e9, c / 1e9, g / c }')"
  local long ldef l8
  read -r long ldef l8 < "$work/gui/long-times" || true
  if [ -z "$long" ] || [ -z "$ldef" ] || [ -z "$l8" ]; then
    row "GUI under Wine, one 600 s file, one drop" "" "not measured: the GUI did not write the file"
    return
  fi
  row "GUI under Wine, one 600 s file, one drop" "$(rate $((44100 * 600 * 2)) "$(awk -v n="$long" 'BEGIN { print n / 1e9 }')")" \
      "$(awk -v g="$long" -v d="$ldef" -v e="$l8" 'BEGIN { printf "%.2f s; qsx.exe convert (whole process, Wine start included) default jobs %.2f s, -j 8 %.2f s", g / 1e9, d / 1e9, e / 1e9 }')"
}
if [ "${QSX_BENCH_WINE:-1}" = 1 ] && command -v wine > /dev/null && command -v xvfb-run > /dev/null; then
  say "the GUI under Wine against qsx.exe convert"
  gui_bench
fi

model=$(lscpu | awk -F: '/Model name/ { sub(/^ +/, "", $2); print $2; exit }')
echo
echo "Machine: $model, $cores processors ($(uname -m), $(uname -s)); load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "File: 60 s of stereo 44.1 kHz music-like sound, $samples samples; best of three runs"
echo
printf '| %-52s | %14s | %s |\n' "measure" "M samples/s" "notes"
printf '|%s|%s|%s|\n' "$(printf -- '-%.0s' $(seq 1 54))" "$(printf -- '-%.0s' $(seq 1 16))" "-------"
printf '%s\n' "${rows[@]}"
