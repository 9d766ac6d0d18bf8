#!/usr/bin/env bash
# The main job: set the machine up, build the optimised native `qsx` (preset
# `release`) and convert the bundled example folder into ./out, then show what was
# written.
#
#   bash scripts/run.sh [OUTPUT-FOLDER]      (default: out, in the repository root)
set -euo pipefail

repo=$(cd "$(dirname "$(readlink -f "${BASH_SOURCE[0]}")")/.." && pwd)
cd "$repo"
out=${1:-out}

bash scripts/setup.sh

echo "=== building qsx (preset release)"
cmake --preset release >/dev/null
cmake --build --preset release --target qsx -j "$(nproc 2>/dev/null || echo 8)"
qsx=build/release/bin/qsx
if [ ! -x "$qsx" ]; then
  echo "run.sh: the build did not produce $qsx" >&2
  exit 1
fi

mkdir -p "$out"
stamp=$(mktemp)
trap 'rm -f "$stamp"' EXIT

echo "=== $qsx convert -o $out examples"
status=0
"$qsx" convert -o "$out" examples || status=$?

echo "=== written to $out"
written=0
while IFS= read -r f; do
  written=$((written + 1))
  printf '%10d  %s\n' "$(stat -c %s "$f")" "$f"
done < <(find "$out" -type f -name '*.qsx' -newer "$stamp" | sort)
echo "$written file(s)"

if [ "$status" -ne 0 ]; then
  echo "run.sh: qsx convert failed (exit $status)" >&2
  exit "$status"
fi
