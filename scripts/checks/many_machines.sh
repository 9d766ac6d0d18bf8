#!/usr/bin/env bash
# The README's recipes for converting a library on many machines, run for real on
# this one with the native build's qsx:
#   - GNU parallel with four local "hosts" (--sshlogin 4/:), one --shard each, and a
#     --joblog, gives an output tree identical to a single run; the job log shows
#     four shards that succeeded (exit status 3, a file that cannot be converted,
#     counts as done), and a rerun with --resume-failed does nothing more;
#   - the xargs one-liner gives the same tree;
#   - the list recipe (NUL-separated slices of find's list through --pipe) converts
#     each file once into the tree a single run gives;
#   - --json output parses with python3, one object a line, and its summary's counts
#     match the file lines, odd names (not UTF-8, control characters) included.
# The library: 2000 small WAV files in 40 folders, some with odd names, and one A-law
# file that cannot be converted.
set -uo pipefail

repo=$(cd "$(dirname "$(readlink -f "${BASH_SOURCE[0]}")")/../.." && pwd)
qsx=${QSX:-$repo/build/native/bin/qsx}
# Files ending in .qsx below a folder (names may hold newlines).
qsx_files() { find "$1" -name '*.qsx' -print0 | tr -cd '\0' | wc -c; }
say() { printf 'many_machines: %s\n' "$*"; }
fail() { say "FAILED: $*"; exit 1; }

[ -x "$qsx" ] || fail "$qsx not built (run the native build first)"
command -v parallel >/dev/null || fail "GNU parallel missing (scripts/setup.sh installs it)"
command -v python3 >/dev/null || fail "python3 missing"

work=$(mktemp -d "${TMPDIR:-/tmp}/qsx-many.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1

python3 - <<'PY' || fail "making the library"
import math, os, struct
def wav(path, n, f):
    data = b"".join(struct.pack("<h", int(8000 * math.sin(2 * math.pi * f * i / 22050)) + (i * 7919 % 301) - 150)
                    for i in range(n))
    head = b"RIFF" + struct.pack("<I", 36 + len(data)) + b"WAVEfmt " + struct.pack("<IHHIIHH", 16, 1, 1, 22050, 44100, 2, 16)
    with open(path, "wb") as out:
        out.write(head + b"data" + struct.pack("<I", len(data)) + data)
odd = [b"with space", b"-dash", b"tab\tname", b"new\nline", b"b\xe4d", "ünï".encode()]
for d in range(40):
    folder = os.path.join(b"library", ("shelf%02d" % d).encode())
    os.makedirs(folder, exist_ok=True)
    for f in range(50):
        name = odd[f] if f < len(odd) else b"take%02d" % f
        wav(os.path.join(folder, name + b".wav"), 200 + (d * 50 + f) % 97, 200 + d * 3 + f)
fmt = struct.pack("<IHHIIHH", 16, 6, 1, 8000, 8000, 1, 8)
with open("library/shelf07/phone.wav", "wb") as out:
    out.write(b"RIFF" + struct.pack("<I", 36 + 100) + b"WAVEfmt " + fmt + b"data" + struct.pack("<I", 100) + b"\xd5" * 100)
os.makedirs("flat", exist_ok=True)
for f in range(300):
    wav("flat/clip%03d.wav" % f, 150, 300 + f)
PY

"$qsx" convert -q -o single library 2>/dev/null
[ $? -eq 3 ] || fail "the single run did not end with status 3 (only a file that cannot be converted failed)"
count=$(qsx_files single)
[ "$count" -eq 2000 ] || fail "the single run wrote $count files, not 2000"

# The README's GNU parallel recipe, with four local job slots for four hosts.
seq 1 4 | parallel --sshlogin 4/: --joblog shards.log \
    "'$qsx' convert -q --skip-existing --shard {}/4 -o '$work/parallel' '$work/library' 2>/dev/null || [ \$? -eq 3 ]" ||
  fail "parallel: a shard failed (job log: $(cat shards.log))"
diff -r single parallel >/dev/null || fail "four shards under GNU parallel differ from a single run"
ok=$(awk 'NR > 1 && $7 == 0' shards.log | wc -l)
[ "$ok" -eq 4 ] || fail "the job log does not show four shards that succeeded: $(cat shards.log)"
seq 1 4 | parallel --sshlogin 4/: --joblog shards.log --resume-failed \
    "'$qsx' convert -q --skip-existing --shard {}/4 -o '$work/parallel' '$work/library' 2>/dev/null || [ \$? -eq 3 ]" ||
  fail "parallel --resume-failed"
[ "$(awk 'NR > 1' shards.log | wc -l)" -eq 4 ] || fail "--resume-failed ran shards that had succeeded"

# The xargs one-liner.
seq 1 4 | xargs -P 4 -I{} sh -c '"$0" convert -q --skip-existing --shard {}/4 -o xargs library 2>/dev/null || [ $? -eq 3 ]' "$qsx" ||
  fail "xargs: a shard failed"
diff -r single xargs >/dev/null || fail "four shards under xargs differ from a single run"

# Slices of a NUL-separated list: a list keeps its folders below -o, so any tree.
find flat library/shelf0[0-3] -name '*.wav' ! -name phone.wav -print0 |
  parallel -0 --pipe --recend '\0' -N 50 "$qsx" convert -q -0 --files-from - -o list-out ||
  fail "list slices under GNU parallel"
[ "$(qsx_files list-out)" -eq 500 ] || fail "list slices did not convert the 500 listed files"
"$qsx" convert -q -o list-single flat && "$qsx" convert -q -o list-single/library library/shelf0[0-3] ||
  fail "the single runs of the listed folders"
diff -r list-out list-single >/dev/null || fail "list slices give another tree than single runs"

# --json parsed back by python3.
"$qsx" convert --json -o json library flat/clip000.wav missing.wav >events.ndjson 2>/dev/null
status=$?
python3 - "$status" <<'PY' || fail "--json output"
import json, sys
status = int(sys.argv[1])
events = [json.loads(line) for line in open("events.ndjson", encoding="utf-8")]
files = [e for e in events if e["type"] == "file"]
summary = events[-1]
assert summary["type"] == "summary", summary
for key in ("converted", "failed", "skipped"):
    assert summary[key] == sum(1 for e in files if e["status"] == key), key
assert summary["files"] == len(files) == 2003, len(files)
assert summary["converted"] == 2001 and summary["failed"] == 2, summary
assert summary["exit_status"] == status == 1, (summary["exit_status"], status)
sources = {e["source"] for e in files}
assert "library/shelf00/tab\tname.wav" in sources and "library/shelf00/new\nline.wav" in sources
assert "library/shelf00/b\ufffdd.wav" in sources, "a name that is not UTF-8"
PY

say "GNU parallel (4 local slots), xargs and list slices give the single run's 2000-file tree; --json parses"
