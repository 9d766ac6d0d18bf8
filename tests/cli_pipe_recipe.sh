#!/usr/bin/env bash
# The README's recipe for a FLAC and MP3 library through ffmpeg, run as it stands on a
# small tree (upper-case extensions, a space in a name, a subfolder, a file that is no
# sound): the tree is kept, a FLAC file gives the bytes of converting its WAV file
# (FLAC is lossless), an MP3 file gives a QSX file, the broken file is named and leaves
# nothing behind.
#   tests/cli_pipe_recipe.sh QSX README.md
set -uo pipefail

qsx=$1 readme=$2
for tool in ffmpeg sox flac; do
  command -v "$tool" >/dev/null || { echo "cli_pipe_recipe: $tool not installed; skipped"; exit 0; }
done
failed=0
fail() { printf 'cli_pipe_recipe: %s\n' "$*" >&2; failed=1; }

# The indented block after the paragraph that introduces the recipe.
recipe=$(awk '/^A library of FLAC or MP3 files/{on = 1; next}
              on && /^    /{print substr($0, 5); code = 1; next}
              on && code && !/^    /{exit}' "$readme")
[ -n "$recipe" ] || { fail "no recipe found in $readme"; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/bin" "$work/lib/Album One" "$work/lib/b" "$work/ref"
ln -s "$(cd "$(dirname "$qsx")" && pwd)/$(basename "$qsx")" "$work/bin/qsx"
sox -n -r 44100 -c 2 -b 16 "$work/ref/t1.wav" synth 0.7 sine 440 sine 660 gain -3
sox -n -r 22050 -c 1 -b 16 "$work/ref/t2.wav" synth 0.4 pluck C4 gain -6
flac -s -o "$work/lib/Album One/01 Intro.flac" "$work/ref/t1.wav"
flac -s -o "$work/lib/b/T2.FLAC" "$work/ref/t2.wav"
ffmpeg -nostdin -v error -i "$work/ref/t1.wav" "$work/lib/b/song.mp3"
printf 'not a sound' > "$work/lib/b/broken.mp3"

errors=$(cd "$work" && PATH="$work/bin:$PATH" bash -c "$recipe" 2>&1 >/dev/null)

"$qsx" convert -q -o "$work/expected" "$work/ref/t1.wav" "$work/ref/t2.wav" ||
  fail "qsx convert of the WAV files failed"
cmp -s "$work/out/Album One/01 Intro.qsx" "$work/expected/t1.qsx" ||
  fail "out/Album One/01 Intro.qsx is not the QSX file of its WAV source"
cmp -s "$work/out/b/T2.qsx" "$work/expected/t2.qsx" || fail "out/b/T2.qsx is not the QSX file of its WAV source"
"$qsx" info "$work/out/b/song.qsx" >/dev/null 2>&1 || fail "out/b/song.qsx is not a QSX file"
grep -qF 'failed: ./b/broken.mp3' <<<"$errors" || fail "the broken file is not named: $errors"
left=$(cd "$work/out" && find . -type f | sort | tr '\n' ' ')
[ "$left" = "./Album One/01 Intro.qsx ./b/T2.qsx ./b/song.qsx " ] || fail "out/ holds: $left"
exit $failed
