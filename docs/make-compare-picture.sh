#!/usr/bin/env bash
# Makes docs/compare-chord-stereo.svg, the README's picture of qsx compare, from the
# bundled example examples/chord-stereo.wav with a built qsx (the first argument, or
# the native build's). The file is committed; run this again after changing the
# picture's drawing. The same qsx gives the same bytes on every run.
set -euo pipefail
docs=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
qsx=$(readlink -f "${1:-$docs/../build/native/bin/qsx}")
[ -x "$qsx" ] || { echo "make-compare-picture: no qsx at $qsx (build first, or name it)" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$docs/../examples/chord-stereo.wav" "$work/"
cd "$work"
"$qsx" convert -q chord-stereo.wav
"$qsx" compare chord-stereo.wav chord-stereo.qsx --plot "$docs/compare-chord-stereo.svg"
