#!/usr/bin/env bash
# The README's "Command line" section is the description of qsx; the program's own
# help must not drift from it, and the man page made from it must render:
#   - each command's usage line in the help is its line in the SYNOPSIS,
#   - each command's options in the help are the ones in its README table (-h aside),
#   - man renders the page without a warning, with every section of the README,
#     no line wider than 80 columns, tables as wide as the page, a date, no link
#     into the README and nothing of Windows alone, the SOUND FORMATS table with every format that
#     converts, and names no README section as if the page held it,
#   - every key of qsx convert --json is named in the README.
# A usage line too long for one line goes on in lines indented further (in the
# SYNOPSIS and in the help alike); they are joined before they are compared.
#   tests/cli_docs.sh QSX README.md QSX.1
set -uo pipefail

qsx=$1 readme=$2 page=$3
failed=0
fail() { printf 'cli_docs: %s\n' "$*" >&2; failed=1; }

section=$(awk '/^## /{inside = ($0 == "## Command line"); next} inside' "$readme")
[ -n "$section" ] || { fail "$readme has no '## Command line' section"; exit 1; }
squeeze() { tr -s ' \t' ' ' | sed 's/^ //; s/ $//'; }
# Joins each line that goes on (indented beyond its first line's start) to the one before.
joined() { awk '{ if (NR > 1 && match($0, /^ */) && RLENGTH > base) { line = line " " $0; next }
                  if (NR > 1) print line; line = $0; match($0, /^ */); base = RLENGTH }
                END { if (NR) print line }'; }
synopsis=$(printf '%s\n' "$section" | awk '/^### /{inside = ($0 == "### SYNOPSIS"); next} inside' | joined | squeeze)
commands=$(printf '%s\n' "$section" | sed -n 's/^### \([a-z][a-z-]*\)$/\1/p')
[ -n "$commands" ] || fail "no command headings (### convert, ...) in $readme"

# The long and short option names of a text, one a line, sorted, without -h/--help.
options() { grep -oE -- '(^|[ `|])--?[A-Za-z0-9][A-Za-z0-9-]*' | sed 's/^[ `|]//' |
  grep -vxE -- '-h|--help' | sort -u; }

for c in $commands; do
  help=$("$qsx" help "$c") || { fail "qsx help $c failed"; continue; }
  usage=$(printf '%s\n' "$help" | awk '/^usage: /{on = 1} on && /^$/{exit} on' | joined | sed -n 's/^usage: //p' |
    head -n 1 | squeeze)
  grep -qxF -- "$usage" <<<"$synopsis" ||
    fail "$c: the help's usage line '$usage' is not in the README's SYNOPSIS"
  body=$(printf '%s\n' "$section" | awk -v h="### $c" '/^### /{inside = ($0 == h); next} inside')
  # README: the first column of the option table; help: the lines that start with one.
  readme_opts=$(printf '%s\n' "$body" | sed -n 's/^| `\([^`]*\)` |.*/\1/p' | options)
  help_opts=$(printf '%s\n' "$help" | grep -E '^ {2,6}-' | sed -E 's/^ +//; s/ {2,}.*//' | options)
  if [ "$readme_opts" != "$help_opts" ]; then
    fail "$c: options differ between the README (<) and 'qsx help $c' (>):"
    diff <(printf '%s\n' "$readme_opts") <(printf '%s\n' "$help_opts") | grep '^[<>]' >&2
  fi
done

warnings=$(MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)
[ -z "$warnings" ] || fail "man -l $page warns: $warnings"
rendered=$(MANWIDTH=80 man -l "$page" 2>/dev/null)
for h in $(printf '%s\n' "$section" | sed -n 's/^### //p' | tr ' ' '_'); do
  h=${h//_/ }
  # A here-string, not a pipe: grep -q stops reading at the first match, and with
  # pipefail the writer's broken pipe would fail the check at random.
  grep -qE "^ {0,3}$h\$" <<<"$rendered" || fail "the man page has no '$h' heading"
done

# A link into the README has no target in the page; the footer carries the date; the
# Linux page says nothing of Windows' own keys, shell and tools.
grep -q '⟨#' <<<"$rendered" && fail "the man page holds a link into the README: $(grep -o '⟨#[^⟩]*' <<<"$rendered")"
tail -n 1 <<<"$rendered" | grep -qE ' [0-9]{4}-[0-9]{2}-[0-9]{2} ' || fail "the man page has no date: $(tail -n 1 <<<"$rendered")"
windows=$(grep -nE 'cmd\.exe|Ctrl-Break|taskkill|qsx\.exe' <<<"$rendered")
[ -z "$windows" ] || fail "the man page speaks of Windows alone:"$'\n'"$windows"
# The tables fill the page: their last column is not held to a narrow default.
narrow=$(grep -E '^ +│[^│]*│[^│]*│$' <<<"$rendered" | awk '{ if (length($0) < 70) n++ } END { print n + 0 }')
[ "$narrow" -eq 0 ] || fail "$narrow table lines of the man page are narrower than 70 columns"

# In ASCII, so a character is a column whatever awk counts.
wide=$(MANWIDTH=80 man -E ascii -l "$page" 2>/dev/null | awk 'length($0) > 80 { print "  " $0 }')
[ -z "$wide" ] || fail "lines of the man page wider than 80 columns:"$'\n'"$wide"
formats=$(awk '/^## /{inside = ($0 == "## Sound formats"); next} inside' "$readme")
table=$(printf '%s\n' "$rendered" | awk '/^SOUND FORMATS$/{on = 1; next} /^[A-Z]/{on = 0} on')
[ -n "$table" ] || fail "the man page has no SOUND FORMATS section"
while IFS= read -r format; do
  grep -qF -- "$format" <<<"$table" || fail "the man page's SOUND FORMATS has no row '$format'"
done < <(printf '%s\n' "$formats" | sed -n 's/^| \([^|]*[^ |]\) *|.*/\1/p' | grep -vxF source)
# A README section outside the page is named with "in the README" (or under SEE ALSO):
# checked in the text the page is made from, which tables and hyphens do not break.
flat=$(printf '%s\n' "$section" | awk '/^### /{on = 1} /^### SEE ALSO$/{exit} on' | tr -s ' \n' '  ')
while IFS= read -r heading; do
  rest=${flat//\"$heading\" in the README/}
  case $rest in *"\"$heading\""*) fail "the man page names \"$heading\" but does not hold it (say: in the README)" ;; esac
done < <(sed -n 's/^## //p' "$readme" | grep -vxF -e 'Command line' -e 'Sound formats')

# Every key qsx convert --json writes is named in the README: runs that write every
# kind of object (a converted, a failed, a skipped and a redone file, a cut-short
# source, one without a rate, a folder without .wav files, temporaries, shards).
missing_keys=$(python3 - "$qsx" "$section" <<'PY'
import json, os, struct, subprocess, sys, tempfile

qsx, section = sys.argv[1], sys.argv[2]

def wav(path, rate=8000, data=b"\x01\x00\x40\x00" * 300, announced=None):
    fmt = struct.pack("<HHIIHH", 1, 1, rate, rate * 2, 2, 16)
    size = len(data) if announced is None else announced
    body = b"WAVE" + b"fmt " + struct.pack("<I", 16) + fmt + b"data" + struct.pack("<I", size) + data
    with open(path, "wb") as f:
        f.write(b"RIFF" + struct.pack("<I", len(body)) + body)

keys = set()
with tempfile.TemporaryDirectory() as d:
    src, out = os.path.join(d, "src"), os.path.join(d, "out")
    os.makedirs(src)
    os.makedirs(os.path.join(out, "src"))
    os.makedirs(os.path.join(d, "nothing"))
    for name in ("a.wav", "b.wav", "c.wav"):
        wav(os.path.join(src, name))
    wav(os.path.join(src, "cut.wav"), announced=8000)
    wav(os.path.join(src, "norate.wav"), rate=0)
    with open(os.path.join(src, "text.wav"), "w") as f:
        f.write("not a sound")
    for temporary in (".qsx-99999999-1.tmp", ".qsx-render-node-7-99999999-2.tmp"):
        open(os.path.join(out, "src", temporary), "w").close()
    runs = [["-v"], ["--skip-existing", "--shard", "1/2"], ["--skip-existing", "--shard", "2/2"]]
    for i, extra in enumerate(runs):
        if i == 1:  # an incomplete earlier output, converted again
            for name in ("a.qsx", "b.qsx", "c.qsx"):
                with open(os.path.join(out, "src", name), "r+b") as f:
                    f.truncate(30)
        args = [qsx, "convert", "--json", "-o", out, src, os.path.join(d, "nothing"), os.path.join(d, "missing.wav")]
        run = subprocess.run(args + extra, capture_output=True)
        for line in run.stdout.decode("utf-8").splitlines():
            keys.update(json.loads(line).keys())
    # A run that cannot begin: an error object.
    run = subprocess.run([qsx, "convert", "--json", "--files-from", os.path.join(d, "no-list"), "-o", out],
                         capture_output=True)
    for line in run.stdout.decode("utf-8").splitlines():
        keys.update(json.loads(line).keys())
for key in sorted(keys):
    if "`" + key + "`" not in section:
        print(key)
PY
) || fail "the run of qsx convert --json for its keys failed"
[ -z "$missing_keys" ] || fail "keys qsx convert --json writes that the README does not name:" $missing_keys

[ "$failed" -eq 0 ] && echo "cli_docs: help, README and man page agree"
exit "$failed"
