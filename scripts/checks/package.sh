#!/usr/bin/env bash
# Makes the release packages twice (scripts/package.sh) and checks them:
#   - the two runs give byte-identical archives,
#   - each archive lists exactly the expected files,
#   - the zip's programs are the win32 build's, the ones its tests ran,
#   - the zip's texts have CRLF line ends and otherwise equal the sources,
#   - qsx.1 renders with man -l without a warning,
#   - the bash completion in both is the one the native build made and tested,
#   - the tarball's qsx needs no library beyond the C library, prints the version,
#     and converts the examples to the same bytes as the tested native build,
#   - the Debian package has its fields and files, no lintian error, installs into a
#     folder root, converts there like the tested build, and is removed wholly.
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
deb=qsx_${version}-1_$(dpkg --print-architecture).deb
for f in "$zip" "$tgz" "$deb"; do
  cmp -s "$work/a/$f" "$work/b/$f" || fail "$f differs between two runs"
done
zip=$work/a/$zip
tgz=$work/a/$tgz
deb=$work/a/$deb

# The lists, in the archives' own order.
want_zip=$'qsxdnd.exe\nqsx.exe\nREADME.txt\nLICENSE.txt'
got_zip=$(unzip -Z1 "$zip")
[ "$got_zip" = "$want_zip" ] || fail "the zip holds: $(echo $got_zip)"
want_tgz=$(printf '%s\n' "$top/" "$top/LICENSE.txt" "$top/README.txt" "$top/qsx" "$top/qsx.1" "$top/qsx.bash")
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
cmp -s "$lin/qsx.bash" build/native/completion/qsx || fail "qsx.bash in the tarball is not the tested completion"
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

"$tested" convert -q -o "$work/tested" examples || fail "$tested could not convert examples/"
n=$(find "$work/tested" -name '*.qsx' | wc -l)
[ "$n" -gt 0 ] || fail "no example was converted"
# converts_like_tested QSX WHOSE: QSX converts examples/ to the bytes the tested build wrote.
converts_like_tested() {
  local out=$work/converted-${2// /-}
  "$1" convert -q -o "$out" examples || { fail "$2 could not convert examples/"; return; }
  diff -r "$out" "$work/tested" >/dev/null || fail "$2 writes other bytes than $tested"
}
converts_like_tested "$lin/qsx" "the tarball's qsx"

# --- Debian package -------------------------------------------------------------
# Its fields and files, lintian, and a real install into a folder used as the root:
# the installed qsx converts like the tested build, the man page has its whatis
# line, and removing the package leaves nothing but dpkg's own records.
field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package) $(field Version) $(field Section)" = "qsx $version-1 sound" ] ||
  fail "the package is $(field Package) $(field Version) in $(field Section)"
grep -qxE 'libc6 \(>= [0-9.]+\)' <<<"$(field Depends)" || fail "the package depends on: $(field Depends)"
[ -n "$(field Description | sed -n 2p)" ] || fail "the package has no long description"
want_deb=$(printf '%s\n' ./ ./usr/ ./usr/bin/ ./usr/bin/qsx ./usr/share/ ./usr/share/bash-completion/ \
  ./usr/share/bash-completion/completions/ ./usr/share/bash-completion/completions/qsx ./usr/share/doc/ ./usr/share/doc/qsx/ \
  ./usr/share/doc/qsx/changelog.Debian.gz ./usr/share/doc/qsx/copyright ./usr/share/man/ ./usr/share/man/man1/ \
  ./usr/share/man/man1/qsx.1.gz)
got_deb=$(dpkg-deb --fsys-tarfile "$deb" | tar -t)
[ "$got_deb" = "$want_deb" ] || fail "the package holds: $(echo $got_deb)"
owners=$(dpkg-deb -c "$deb" | awk '$2 != "root/root"')
[ -z "$owners" ] || fail "files not owned by root: $owners"

# Errors fail; what lintian still has to say is shown.
lint=$(lintian --fail-on error --display-level '>=warning' "$deb" 2>"$work/lintian.err")
lint_status=$?
[ -z "$lint" ] || printf '%s\n' "$lint" | sed 's/^/package check: lintian: /'
[ "$lint_status" -eq 0 ] || fail "lintian reports errors or failed: $(grep -v 'root privileges' "$work/lintian.err")"

root=$work/root
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates"
: >"$root/var/lib/dpkg/status"
# The folder holds no C library of its own: its dependency is the host's.
if dpkg --root="$root" --force-depends -i "$deb" >"$work/dpkg.log" 2>&1; then
  [ "$("$root/usr/bin/qsx" --version)" = "qsx $version" ] || fail "the installed qsx prints '$("$root/usr/bin/qsx" --version)'"
  converts_like_tested "$root/usr/bin/qsx" "the installed qsx"
  lexgrog "$root/usr/share/man/man1/qsx.1.gz" >/dev/null || fail "lexgrog finds no whatis line in qsx.1.gz"
  cmp -s "$root/usr/share/bash-completion/completions/qsx" build/native/completion/qsx ||
    fail "the installed completion is not the tested one"
  warnings=$(MANWIDTH=80 man --warnings -l "$root/usr/share/man/man1/qsx.1.gz" 2>&1 >/dev/null)
  [ -z "$warnings" ] || fail "man -l qsx.1.gz warns: $warnings"
  dpkg --root="$root" -r qsx >>"$work/dpkg.log" 2>&1 || fail "dpkg -r qsx failed: $(tail -n 5 "$work/dpkg.log")"
  # No conffiles, so removing forgets the package entirely (no "config-files" state).
  status=$(dpkg-query --admindir="$root/var/lib/dpkg" -W -f='${db:Status-Status}' qsx 2>/dev/null)
  [ -z "$status" ] || [ "$status" = not-installed ] || fail "after dpkg -r, qsx is '$status'"
  left=$(cd "$root" && find . -mindepth 1 -path ./var -prune -o -print)
  [ -z "$left" ] || fail "dpkg -r left behind: $(echo $left)"
else
  fail "dpkg --root -i failed: $(tail -n 5 "$work/dpkg.log")"
fi

if [ "$failed" -ne 0 ]; then
  say "FAILED"
  exit 1
fi
say "the packages reproducible and as tested ($n examples converted alike)"
