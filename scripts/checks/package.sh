#!/usr/bin/env bash
# Makes the release packages twice (scripts/package.sh) and checks them:
#   - the two runs give byte-identical archives,
#   - each archive lists exactly the expected files,
#   - the zip's programs are the win32 build's, the ones its tests ran,
#   - the win64 zip and the two MSIs likewise, and the MSIs install, replace each
#     other and uninstall under Wine,
#   - the zip's texts have CRLF line ends and otherwise equal the sources,
#   - qsx.1 renders with man -l without a warning,
#   - the bash and fish completions in both are the ones the native build made and tested,
#   - the tarball's qsx needs no library beyond the C library, prints the version,
#     and converts the examples to the same bytes as the tested native build,
#   - the Debian package has its fields and files, no lintian error, installs into a
#     folder root, converts there like the tested build, and is removed wholly,
#   - each README.txt tells the truth about the program: it names every command of
#     "qsx help" and every sample format that converts (by the name qsx gives it)
#     without calling it refused, its compression figures are within 15% of what
#     the program measures now, and the Linux one has no Windows paths or programs.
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
for f in "$zip" "$tgz" "$deb" "qsx-$version.tgz" "qsx-$version-web.zip"; do
  cmp -s "$work/a/$f" "$work/b/$f" || fail "$f differs between two runs"
done
zip=$work/a/$zip
tgz=$work/a/$tgz
deb=$work/a/$deb

# The lists, in the archives' own order.
want_zip=$'qsxdnd.exe\nqsx.exe\nREADME.txt\nLICENSE.txt'
got_zip=$(unzip -Z1 "$zip")
[ "$got_zip" = "$want_zip" ] || fail "the zip holds: $(echo $got_zip)"
want_tgz=$(printf '%s\n' "$top/" "$top/LICENSE.txt" "$top/README.md" "$top/README.txt" "$top/qsx" "$top/qsx.1" "$top/qsx.bash" "$top/qsx.fish")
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
cmp -s "$lin/README.txt" packaging/README-linux.txt ||
  fail "README.txt in the tarball differs from packaging/README-linux.txt"
cmp -s "$lin/LICENSE.txt" LICENSE || fail "LICENSE.txt in the tarball differs from LICENSE"
cmp -s "$lin/README.md" README.md || fail "README.md in the tarball differs from README.md"
cmp -s "$lin/qsx.bash" build/native/completion/qsx || fail "qsx.bash in the tarball is not the tested completion"
cmp -s "$lin/qsx.fish" build/native/completion/qsx.fish || fail "qsx.fish in the tarball is not the tested completion"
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
  ./usr/share/doc/qsx/README.md.gz ./usr/share/doc/qsx/changelog.Debian.gz ./usr/share/doc/qsx/copyright ./usr/share/fish/ \
  ./usr/share/fish/vendor_completions.d/ ./usr/share/fish/vendor_completions.d/qsx.fish ./usr/share/man/ \
  ./usr/share/man/man1/ ./usr/share/man/man1/qsx.1.gz)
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
  # What the page sends its reader to is installed where it says.
  page=$(MANWIDTH=80 man -l "$root/usr/share/man/man1/qsx.1.gz" 2>/dev/null)
  grep -q '/usr/share/doc/qsx/README.md.gz' <<<"$page" || fail "the man page does not name the installed README"
  zcat "$root/usr/share/doc/qsx/README.md.gz" | cmp -s - README.md || fail "the installed README.md.gz is not README.md"
  grep -qE 'cmd\.exe|Ctrl-Break|taskkill' <<<"$page" && fail "the man page speaks of Windows-only things"
  grep -qE '^QSX\(1\) .*[0-9]{4}-[0-9]{2}-[0-9]{2}|^qsx [^ ]+ +[0-9]{4}-[0-9]{2}-[0-9]{2}' <<<"$page" ||
    fail "the man page has no date in its header or footer"
  cmp -s "$root/usr/share/bash-completion/completions/qsx" build/native/completion/qsx ||
    fail "the installed bash completion is not the tested one"
  cmp -s "$root/usr/share/fish/vendor_completions.d/qsx.fish" build/native/completion/qsx.fish ||
    fail "the installed fish completion is not the tested one"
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

# The read-mes against the program (the tarball's qsx; qsx.exe is the same program).
unzip -p "$zip" README.txt | tr -d '\r' >"$work/README-win32.txt"
cp "$lin/README.txt" "$work/README-linux.txt"
commands=$("$lin/qsx" help | awk '/^commands:/{on = 1; next} on && /^$/{exit} on {print $1}')
[ -n "$commands" ] || fail "qsx help lists no commands"
mkdir -p "$work/formats"
formats=
for f in "8 unsigned-integer" "16 signed-integer" "24 signed-integer" "32 signed-integer" \
  "32 floating-point" "64 floating-point"; do
  wav=$work/formats/${f// /-}.wav
  sox -n -r 8000 -c 1 -b ${f% *} -e ${f#* } "$wav" synth 0.1 sine 440 vol 0.5 2>/dev/null ||
    { fail "sox could not make a ${f% *}-bit ${f#* } WAV file"; continue; }
  event=$("$lin/qsx" convert -q --json -o "$work/formats/out" "$wav" | grep '"type":"file"')
  grep -q '"status":"converted"' <<<"$event" || { fail "$wav does not convert: $event"; continue; }
  formats+=$(sed -n 's/.*"source_format":"\([^"]*\)".*/\1/p' <<<"$event")$'\n'
done
ratio() { # the ratio qsx reports for one file
  "$lin/qsx" convert -v -o "$work/ratios" "$1" 2>&1 | sed -n 's/.*ratio \([0-9.]*\):1,.*/\1/p' | head -n 1
}
mkdir -p "$work/ratios"
sox -R -n -r 44100 -c 1 -b 16 "$work/ratios/noise.wav" synth 5 whitenoise 2>/dev/null
espeak-ng -w "$work/ratios/speech-raw.wav" "The quick brown fox jumps over the lazy dog. This is a test of \
speech compression with the QSX converter, spoken at a normal pace." 2>/dev/null
sox "$work/ratios/speech-raw.wav" "$work/ratios/speech.wav" norm -1 2>/dev/null
sox "$work/ratios/speech.wav" "$work/ratios/quiet.wav" vol -30 dB 2>/dev/null
measured=("white noise at full scale:$(ratio "$work/ratios/noise.wav")"
  "speech at a normal level:$(ratio "$work/ratios/speech.wav")"
  "quiet speech:$(ratio "$work/ratios/quiet.wav")")
for readme in "$work/README-win32.txt" "$work/README-linux.txt"; do
  name=$(basename "$readme")
  text=$(tr -s ' \n' '  ' <"$readme")
  for c in $commands; do
    grep -qF "qsx $c" <<<"$text" || fail "$name does not name the command 'qsx $c'"
  done
  while IFS= read -r format; do
    [ -n "$format" ] || continue
    grep -qF "$format" <<<"$text" || fail "$name does not name $format, which converts"
    grep -iF "$format" "$readme" | grep -qiE 'refus|not convert|cannot' &&
      fail "$name calls $format refused: $(grep -iF "$format" "$readme" | head -n 1)"
  done <<<"$formats"
  for m in "${measured[@]}"; do
    what=${m%%:*} got=${m##*:}
    [ -n "$got" ] || { fail "could not measure the ratio for $what"; continue; }
    said=$(grep -oE "about [0-9.]+:1 for $what" <<<"$text" | sed 's/about \([0-9.]*\):1.*/\1/')
    [ -n "$said" ] || { fail "$name gives no ratio 'about N:1 for $what'"; continue; }
    awk -v s="$said" -v g="$got" 'BEGIN { exit !(g >= 0.85 * s && g <= 1.15 * s) }' ||
      fail "$name says about $said:1 for $what; qsx gives $got:1"
  done
done
grep -nE '[A-Za-z0-9.]\\[A-Za-z*]|\.exe|qsxdnd' "$work/README-linux.txt" |
  sed 's/^/  /' | grep . && fail "the Linux README.txt speaks of Windows (lines above)"
grep -q 'qsx\.exe' "$work/README-win32.txt" || fail "the Windows README.txt does not name qsx.exe"

# --- the 64-bit zip and the two installers -------------------------------------------
# Both reproducible; the zip as the 32-bit one with the win64 build's programs; each
# MSI lists the four files, both shortcuts to qsxdnd.exe and its Program Files, holds
# the bytes of its build, and installs, replaces the other build and uninstalls under
# Wine (tests/msi_install.sh, each in a fresh prefix).
check_windows_installers() {
  local f preset exe
  for f in "qsx-$version-win64.zip" "qsx-$version-win32.msi" "qsx-$version-win64.msi"; do
    cmp -s "$work/a/$f" "$work/b/$f" || fail "$f differs between two runs"
  done
  local zip64=$work/a/qsx-$version-win64.zip
  [ "$(unzip -Z1 "$zip64")" = "$want_zip" ] || fail "the win64 zip holds: $(unzip -Z1 "$zip64" | tr '\n' ' ')"
  for exe in qsxdnd.exe qsx.exe; do
    unzip -p "$zip64" "$exe" | cmp -s - "build/win64/bin/$exe" || fail "$exe in the win64 zip is not build/win64/bin/$exe"
  done
  for preset in win32 win64; do
    local msi=$work/a/qsx-$version-$preset.msi name=qsx-$version-$preset.msi
    local files template program_files
    if [ $preset = win32 ]; then template="Intel;1033" program_files=ProgramFilesFolder; else template="x64;1033" program_files=ProgramFiles64Folder; fi
    # msiinfo export: three header lines, then one tab-separated row per entry.
    files=$(msiinfo export "$msi" File | tail -n +4 | cut -f3 | sort | tr '\n' ' ')
    [ "$files" = "LICENSE.txt README.txt qsx.exe qsxdnd.exe " ] || fail "$name installs: $files"
    local shortcuts
    shortcuts=$(msiinfo export "$msi" Shortcut | tail -n +4 | cut -f2,3,5 | sort)
    [ "$shortcuts" = "$(printf 'ProgramMenuFolder\tQSX Sound Converter\t[INSTALLDIR]qsxdnd.exe\nSendToFolder\tQSX Sound Converter\t[INSTALLDIR]qsxdnd.exe')" ] ||
      fail "$name has the shortcuts: $shortcuts"
    # Rows end in CRLF.
    grep -qP "^INSTALLDIR\t$program_files\tQSX\r?\$" <<<"$(msiinfo export "$msi" Directory)" ||
      fail "$name does not install into $program_files\\QSX"
    grep -qx "Template: $template" <<<"$(msiinfo suminfo "$msi")" || fail "$name is not for $template"
    grep -qP '^ALLUSERS\t1\r?$' <<<"$(msiinfo export "$msi" Property)" || fail "$name is not per machine"
    rm -rf "$work/msi-$preset" && mkdir -p "$work/msi-$preset"
    msiextract -C "$work/msi-$preset" "$msi" >/dev/null || fail "msiextract $name"
    for exe in qsxdnd.exe qsx.exe; do
      find "$work/msi-$preset" -name "$exe" -type f -exec cmp -s {} "build/$preset/bin/$exe" \; -print | grep -q . ||
        fail "$exe in $name is not build/$preset/bin/$exe"
    done
  done
  env -u DISPLAY QSX_WINE_ARCH=win32 scripts/wine-run.sh tests/msi_install.sh "$work/a/qsx-$version-win32.msi" "Program Files" ||
    fail "the win32 MSI in a 32-bit prefix (tests/msi_install.sh)"
  env -u DISPLAY QSX_WINE_ARCH=win64 scripts/wine-run.sh tests/msi_install.sh "$work/a/qsx-$version-win32.msi" "Program Files (x86)" \
    "$work/a/qsx-$version-win64.msi" "Program Files" || fail "the win32 MSI replaced by the win64 one in a 64-bit prefix (tests/msi_install.sh)"
}
check_windows_installers

if [ "$failed" -ne 0 ]; then
  say "FAILED"
  exit 1
fi
say "the packages reproducible and as tested ($n examples converted alike)"
