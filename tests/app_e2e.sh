#!/usr/bin/env bash
# app_e2e.sh DRIVER.exe QSXDND.exe QSX [SHOT_DIR]
#
# The whole program end to end: makes two WAV files (the second named in other scripts
# and with an emoji) and a folder of two more, has the command line convert
# them (QSX is qsx.exe, run under Wine, or a native qsx), then runs the driver in a
# fresh Wine prefix, where it plays the user of qsxdnd.exe from a second process and
# compares the program's outputs with the command line's. Then the drops: sources in
# in/drops, what qsx convert -o makes of them in want/drops, and real X drags and drops
# (the xdnd tool of ../shared/tools, built here with libX11) on the window whenever the
# driver asks; without the tool's source or a C compiler they are left out, and said
# so. With SHOT_DIR, screen shots of the main window, the open menu, the About box, the
# first-run message and the drops' dialogs are saved there (the driver says when; this
# script takes them). QSX_WINE_DPI=N runs it all at N dots per inch
# (scripts/wine-run.sh). As root, a 50 MB tmpfs becomes drive T: for a full disk.
set -euo pipefail

if [ $# -lt 3 ]; then
  echo "usage: app_e2e.sh DRIVER.exe QSXDND.exe QSX [SHOT_DIR]" >&2
  exit 2
fi
driver=$(readlink -f "$1")
program=$(readlink -f "$2")
qsx=$(readlink -f "$3")
shots=${4:+$(mkdir -p "$4" && readlink -f "$4")}
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
run="$here/../scripts/wine-run.sh"

work=$(mktemp -d "${TMPDIR:-/tmp}/qsx-e2e.XXXXXX")
full="$work/full"
trap 'mountpoint -q "$full" && umount "$full"; rm -rf "$work"' EXIT
mkdir -p "$work/in" "$work/want" "$work/shots" "$full"

# A small disk of 50 MB as drive T: for the full-disk case (four outputs of about 20 MB
# each, of which two fit); mounting needs root, and without it the case is left out.
if [ "$(id -u)" = 0 ] && mount -t tmpfs -o size=50m tmpfs "$full" 2>"$work/mount.log"; then
  export QSX_WINE_DRIVES="t:$full${QSX_WINE_DRIVES:+ $QSX_WINE_DRIVES}" QSX_E2E_FULL_DRIVE=T:
else
  echo "app_e2e: the full-disk case is left out: a tmpfs cannot be mounted here (needs root)" >&2
fi

# Wine sees the whole file system as drive Z:.
winpath() { printf 'Z:%s' "$1" | tr / '\\'; }

# Names outside ASCII need a UTF-8 locale, for this shell, Python and Wine alike.
case $(locale charmap 2>/dev/null) in UTF-8) ;; *) export LC_ALL=C.UTF-8 ;; esac
# The driver's kUnicodeName.
unicode=$'b caf\u00e9 \u65e5\u672c\u8a9e \U0001f3b5'

python3 - "$work/in" <<'PY'
import math, struct, sys, wave
folder = sys.argv[1]
def write(name, rate, samples):
    with wave.open(f"{folder}/{name}", "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(rate)
        w.writeframes(b"".join(struct.pack("<h", s) for s in samples))
write("a.wav", 22050, [int(8000 * math.sin(2 * math.pi * 440 * i / 22050)) for i in range(4000)])
write("b caf\u00e9 \u65e5\u672c\u8a9e \U0001f3b5.wav", 11025, [((i * 7919) % 2001 - 1000) * 9 for i in range(3000)])
# The driver's kTreeName and kDeeperName: a folder for the command-line start.
import os
os.makedirs(f"{folder}/Sound Tree/deeper caf\u00e9")
write("Sound Tree/c.wav", 16000, [int(6000 * math.sin(i / 7.0)) for i in range(2500)])
write("Sound Tree/deeper caf\u00e9/d.wav", 8000, [(i % 50 - 25) * 400 for i in range(2000)])
PY

case "$qsx" in
  *.exe) "$run" "$qsx" convert -q -o "$(winpath "$work/want")" \
           "$(winpath "$work/in/a.wav")" "$(winpath "$work/in/$unicode.wav")" "$(winpath "$work/in/Sound Tree")" ;;
  *) "$qsx" convert -q -o "$work/want" "$work/in/a.wav" "$work/in/$unicode.wav" "$work/in/Sound Tree" ;;
esac
for f in a.qsx "$unicode.qsx" "Sound Tree/c.qsx" $'Sound Tree/deeper caf\u00e9/d.qsx'; do
  [ -s "$work/want/$f" ] || { echo "app_e2e: qsx convert did not write $f" >&2; exit 1; }
done

# The drops' sources: six long files (a run that lasts), more files to join it, two
# files of one name, earlier outputs, files to drop on the other windows (and a text
# file, which holds no sound), many short files for ABORT and fifty problems of long
# names for the report window.
drops="$work/in/drops"
mkdir -p "$drops/Huge" "$drops/More" "$drops/mix" "$drops/dup" "$drops/Many" "$work/want/drops"
# h1 is the long one dropped alone: half an hour, so that even with every processor on
# it the bar is redrawn several times inside it.
for i in 1 2 3 4 5 6; do
  sox -n -r 44100 -c 2 -b 16 "$drops/Huge/h$i.wav" synth $([ $i = 1 ] && echo 1800 || echo 300) sine $((200 * i)) vol 0.5
done
for f in More/m1 More/m2 c c2 x mix/good1 ro rw fo w1 w2 w3; do
  sox -n -r 22050 -c 1 -b 16 "$drops/$f.wav" synth 2 sine 500 vol 0.4
done
sox -n -r 22050 -c 1 -b 16 "$drops/dup/good1.wav" synth 3 sine 900 vol 0.4
echo "not a sound" >"$drops/notes.txt"
for i in $(seq 1 120); do
  sox -n -r 44100 -c 2 -b 16 "$drops/Many/n$i.wav" synth 10 sine $((100 + 7 * i)) vol 0.5
done
# A field trip's folder of long names for the report window: 26 takes in IMA ADPCM,
# which does not convert, and 24 ambiences cut short (half their data is there).
long="$drops/Long/2026-12 Field trip to the coast/Interviews"
mkdir -p "$long"
for i in $(seq 1 26); do
  sox -n -r 22050 -c 1 -e ima-adpcm "$long/Interview with the harbour master about the storm of 1953, take $i.wav" \
    synth 0.5 sine 440 vol 0.4
done
for i in $(seq 1 24); do
  cut="$long/Ambience of the lighthouse at dusk, recorded from the gallery, part $i.wav"
  sox -n -r 22050 -c 1 -b 16 "$cut" synth 1 sine $((200 + 10 * i)) vol 0.4
  truncate -s $(( ($(stat -c %s "$cut") + 44) / 2 )) "$cut"
done
drop_items=("$drops/Huge" "$drops/More" "$drops/Many" "$drops/c.wav" "$drops/c2.wav" "$drops/x.wav"
            "$drops/mix/good1.wav" "$drops/ro.wav" "$drops/rw.wav" "$drops/w1.wav" "$drops/w2.wav"
            "$drops/w3.wav")
case "$qsx" in
  *.exe) win_items=()
         for item in "${drop_items[@]}"; do win_items+=("$(winpath "$item")"); done
         "$run" "$qsx" convert -q -o "$(winpath "$work/want/drops")" "${win_items[@]}" ;;
  *) "$qsx" convert -q -o "$work/want/drops" "${drop_items[@]}" ;;
esac

xdnd_source="$here/../../shared/tools/xdnd.c"
xdnd="$work/xdnd"
if [ -f "$xdnd_source" ] && cc -O1 -o "$xdnd" "$xdnd_source" -lX11 2>"$work/xdnd-build.log"; then
  export QSX_E2E_REQUESTS_UNIX="$work/requests" QSX_E2E_XDND="$xdnd"
  mkdir -p "$QSX_E2E_REQUESTS_UNIX"
  export QSX_E2E_REQUESTS
  QSX_E2E_REQUESTS=$(winpath "$QSX_E2E_REQUESTS_UNIX")
else
  echo "app_e2e: the drops are left out: no $xdnd_source, or it does not build with libX11" >&2
  cat "$work/xdnd-build.log" >&2 2>/dev/null || true
fi

args=("$driver" "$(winpath "$program")" "$(winpath "$work/in")" "$(winpath "$work/want")")
export QSX_E2E_SHOTS_UNIX=""
if [ -n "$shots" ]; then
  QSX_E2E_SHOTS_UNIX="$work/shots"
  args+=("$(winpath "$work/shots")")
fi
if [ -z "$shots" ] && [ -z "${QSX_E2E_REQUESTS:-}" ]; then
  "$run" "${args[@]}"
  exit $?
fi

# Screen shots and drops need one display shared with the driver: start the run
# inside it, and answer the driver's requests there. At QSX_WINE_DPI=N the display
# grows as wine-run.sh's desktop does.
dpi=${QSX_WINE_DPI:-96}
screen="$((1024 * dpi / 96))x$((768 * dpi / 96))"
xvfb-run -a -s "-screen 0 ${screen}x24 -nolisten tcp" bash -c '
  set -u
  "$0" "$@" &
  pid=$!
  while kill -0 $pid 2>/dev/null; do
    for want in ${QSX_E2E_SHOTS_UNIX:+"$QSX_E2E_SHOTS_UNIX"/*.want}; do
      [ -e "$want" ] || continue
      name=$(basename "$want" .want)
      # Let the window finish drawing; a shot of the bare desktop (one colour) came
      # too early, so take it again.
      for try in 1 2 3 4 5; do
        sleep 0.5
        import -window root "$QSX_E2E_SHOTS_UNIX/$name.tmp.png" || break
        [ "$(identify -format %k "$QSX_E2E_SHOTS_UNIX/$name.tmp.png")" -gt 1 ] && break
      done
      mv "$QSX_E2E_SHOTS_UNIX/$name.tmp.png" "$QSX_E2E_SHOTS_UNIX/$name.png"
      rm -f "$want"
    done
    for request in ${QSX_E2E_REQUESTS_UNIX:+"$QSX_E2E_REQUESTS_UNIX"/*.drop}; do
      [ -e "$request" ] || continue
      name=${request%.drop}
      # "X Y", then one Windows path (Z:\...) a line.
      { read -r x y; mapfile -t items; } <"$request"
      paths=()
      for item in "${items[@]}"; do
        item=${item#Z:}
        paths+=("${item//\\//}")
      done
      "$QSX_E2E_XDND" "$x" "$y" "${paths[@]}" >"$name.log" 2>&1
      echo "$? $(tail -1 "$name.log")" >"$name.done.tmp"
      mv "$name.done.tmp" "$name.done"
      rm -f "$request"
    done
    sleep 0.05
  done
  wait $pid
' "$run" "${args[@]}"
rc=$?
[ -n "$shots" ] && { cp "$work"/shots/*.png "$shots"/ 2>/dev/null || true; }
exit $rc
