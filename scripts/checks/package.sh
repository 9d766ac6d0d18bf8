#!/usr/bin/env bash
# Makes the release packages twice (scripts/package.sh) and checks them:
#   - the two runs give byte-identical archives,
#   - each archive lists exactly the expected files,
#   - the zip's programs are the win32 build's, the ones its tests ran,
#   - the zip's texts have CRLF line ends and otherwise equal the sources,
#   - qsx.1 renders with man -l without a warning,
#   - the tarball's qsx needs no library beyond the C library, prints the version,
#     and converts the examples to the same bytes as the tested native build.
# Runs after the win32 tests in scripts/test.sh (the checks come last).
set -uo pipefail

repo=$(cd "$(dirname "$(readlink -f "${BASH_SOURCE[0]}")")/../.." && pwd)
cd "$repo"
say() { printf 'package check: %s\n' "$*"; }
failed=0
fail() { say "FAILED: $*"; failed=1; }

version=$(sed -n 's/^project(qsx VERSION \([0-9][0-9.]*\).*/\1/p' CMakeLists.txt)
tested=build/native/bin/qsx
[ -x "$tested" ] || { say "FAILED: $tested is missing (the native build runs first)"; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/qsx-package-check.XXXXXX")
trap 'rm -rf "$work"' EXIT
for run in a b; do
  QSX_DIST=$work/$run bash scripts/package.sh || { say "FAILED: scripts/package.sh (run $run)"; exit 1; }
done
zip=qsx-$version-win32.zip
top=qsx-$version-linux-x86_64
tgz=$top.tar.gz
for f in "$zip" "$tgz"; do
  cmp -s "$work/a/$f" "$work/b/$f" || fail "$f differs between two runs"
done
zip=$work/a/$zip
tgz=$work/a/$tgz

# The lists, in the archives' own order.
want_zip=$'qsxdnd.exe\nqsx.exe\nREADME.txt\nLICENSE.txt'
got_zip=$(unzip -Z1 "$zip")
[ "$got_zip" = "$want_zip" ] || fail "the zip holds: $(echo $got_zip)"
want_tgz=$(printf '%s\n' "$top/" "$top/LICENSE.txt" "$top/README.txt" "$top/qsx" "$top/qsx.1")
got_tgz=$(tar -tzf "$tgz")
[ "$got_tgz" = "$want_tgz" ] || fail "the tarball holds: $(echo $got_tgz)"

for exe in qsxdnd.exe qsx.exe; do
  unzip -p "$zip" "$exe" | cmp -s - "build/win32/bin/$exe" || fail "$exe in the zip is not build/win32/bin/$exe"
done
for pair in README.txt:packaging/README.txt LICENSE.txt:LICENSE; do
  name=${pair%%:*} src=${pair#*:}
  [ -n "$(unzip -p "$zip" "$name" | head -c 1)" ] || { fail "$name is empty"; continue; }
  # Every line end is CRLF: no \n without \r before it, and the text ends in one.
  unzip -p "$zip" "$name" | awk 'BEGIN{RS="\n"} !/\r$/ {bad=1} END{exit bad}' || fail "$name has a line without CRLF"
  unzip -p "$zip" "$name" | tr -d '\r' | cmp -s - "$src" || fail "$name differs from $src"
done

mkdir -p "$work/x"
tar -xzf "$tgz" -C "$work/x"
lin=$work/x/$top
cmp -s "$lin/README.txt" packaging/README.txt || fail "README.txt in the tarball differs from packaging/README.txt"
cmp -s "$lin/LICENSE.txt" LICENSE || fail "LICENSE.txt in the tarball differs from LICENSE"
warnings=$(MANWIDTH=80 man --warnings -l "$lin/qsx.1" 2>&1 >/dev/null)
[ -z "$warnings" ] || fail "man -l qsx.1 warns: $warnings"
# Here-strings, not pipes into grep -q: with pipefail a writer cut off early would fail.
grep -q '^SYNOPSIS' <<<"$(MANWIDTH=80 man -l "$lin/qsx.1" 2>/dev/null)" || fail "qsx.1 renders without a SYNOPSIS"

# Only the C library's own parts, which every Debian system has.
for lib in $(readelf -d "$lin/qsx" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'); do
  case "$lib" in
    libc.so.6 | libm.so.6 | ld-linux-x86-64.so.2) ;;
    *) fail "the tarball's qsx needs $lib" ;;
  esac
done
missing=$(ldd "$lin/qsx" | grep 'not found')
[ -z "$missing" ] || fail "ldd: $missing"
[ "$("$lin/qsx" --version)" = "qsx $version" ] || fail "qsx --version prints '$("$lin/qsx" --version)'"

"$lin/qsx" convert -q -o "$work/packaged" examples || fail "the tarball's qsx could not convert examples/"
"$tested" convert -q -o "$work/tested" examples || fail "$tested could not convert examples/"
n=$(find "$work/tested" -name '*.qsx' | wc -l)
[ "$n" -gt 0 ] || fail "no example was converted"
diff -r "$work/packaged" "$work/tested" >/dev/null || fail "the tarball's qsx writes other bytes than $tested"

if [ "$failed" -ne 0 ]; then
  say "FAILED"
  exit 1
fi
say "both packages reproducible and as tested ($n examples converted alike)"
