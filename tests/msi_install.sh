#!/usr/bin/env bash
# msi_install.sh FIRST.msi FIRST_DIR [SECOND.msi SECOND_DIR]
#
# Run by scripts/wine-run.sh inside a fresh prefix (WINEPREFIX set): installs FIRST.msi
# with msiexec /qn as an administrator's deployment would, and checks that its four
# files are in FIRST_DIR (the Program Files folder below C:, e.g. "Program Files" or
# "Program Files (x86)") with the bytes of the package, that qsx.exe runs from there,
# and that the Start menu and Send To shortcuts point at qsxdnd.exe. With SECOND.msi,
# that one is installed next and must replace the first (one upgrade code): the first
# one's files and shortcuts gone, its own in place. Then msiexec /x removes the last
# one installed, and nothing it put there may be left; a settings file the program
# wrote stays.
set -uo pipefail

say() { printf 'msi_install: %s\n' "$*"; }
failed=0
fail() { say "FAILED: $*"; failed=1; }

[ $# -eq 2 ] || [ $# -eq 4 ] || { say "usage: msi_install.sh FIRST.msi FIRST_DIR [SECOND.msi SECOND_DIR]"; exit 2; }
[ -n "${WINEPREFIX:-}" ] || { say "WINEPREFIX is not set: run this through scripts/wine-run.sh"; exit 2; }
# Shortcuts would otherwise be copied into the Linux desktop's menus.
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:+$WINEDLLOVERRIDES;}winemenubuilder.exe=d"
c=$WINEPREFIX/drive_c
work=$(mktemp -d "${TMPDIR:-/tmp}/qsx-msi.XXXXXX")
trap 'rm -rf "$work"' EXIT
version=$(sed -n 's/^project(qsx VERSION \([0-9][0-9.]*\).*/\1/p' "$(dirname "$0")/../CMakeLists.txt")

# The .lnk files named "QSX Sound Converter" below C:, one path a line.
shortcuts() { find "$c" -name 'QSX Sound Converter.lnk' 2>/dev/null | sort; }

msiexec() {
  wine msiexec "$@" >"$work/msiexec.log" 2>&1
  local rc=$?
  wineserver -w
  return $rc
}

check_installed() {
  local msi=$1 dir=$c/$2/QSX
  rm -rf "$work/files" && mkdir -p "$work/files"
  msiextract -C "$work/files" "$msi" >/dev/null || fail "msiextract $msi"
  for f in qsxdnd.exe qsx.exe README.txt LICENSE.txt; do
    local packed
    packed=$(find "$work/files" -name "$f" -type f | head -n 1)
    if [ ! -f "$dir/$f" ]; then
      fail "$(basename "$msi"): $2\\QSX\\$f was not installed"
    elif [ -z "$packed" ] || ! cmp -s "$dir/$f" "$packed"; then
      fail "$(basename "$msi"): $2\\QSX\\$f differs from the package's"
    fi
  done
  local got
  got=$(wine "C:\\$2\\QSX\\qsx.exe" --version 2>/dev/null | tr -d '\r')
  [ "$got" = "qsx $version" ] || fail "$(basename "$msi"): the installed qsx.exe --version prints '$got'"
  local links
  links=$(shortcuts)
  grep -q '/Start Menu/Programs/QSX Sound Converter.lnk$' <<<"$links" || fail "no Start menu shortcut (found: $links)"
  grep -q '/SendTo/QSX Sound Converter.lnk$' <<<"$links" || fail "no Send To shortcut (found: $links)"
  [ "$(wc -l <<<"$links")" -eq 2 ] || fail "other shortcuts than the two: $links"
  # A shell link holds its target's path (in ANSI or UTF-16 or both).
  while IFS= read -r link; do
    [ -n "$link" ] || continue
    { grep -aq "$2\\\\QSX\\\\qsxdnd.exe" "$link" ||
      iconv -f UTF-16LE -t UTF-8 "$link" 2>/dev/null | grep -aq "$2\\\\QSX\\\\qsxdnd.exe"; } ||
      fail "$link does not point at $2\\QSX\\qsxdnd.exe"
  done <<<"$links"
}

cp "$1" "$c/first.msi"
msiexec /i 'C:\first.msi' /qn || { cat "$work/msiexec.log"; fail "msiexec /i $(basename "$1")"; }
check_installed "$1" "$2"
last=first
last_dir=$2
if [ $# -eq 4 ]; then
  cp "$3" "$c/second.msi"
  msiexec /i 'C:\second.msi' /qn || { cat "$work/msiexec.log"; fail "msiexec /i $(basename "$3")"; }
  if [ "$2" != "$4" ] && [ -e "$c/$2/QSX" ]; then
    fail "$(basename "$3") left the first one's folder $2\\QSX behind: $(ls "$c/$2/QSX")"
  fi
  check_installed "$3" "$4"
  last=second
  last_dir=$4
fi

# What the program itself writes is not the installer's.
printf '[QSXDRAGNDROP]\r\nOutDir=C:\\out\r\n' >"$c/windows/qsxdnd.ini"
msiexec /x "C:\\$last.msi" /qn || { cat "$work/msiexec.log"; fail "msiexec /x"; }
[ ! -e "$c/$last_dir/QSX" ] || fail "the uninstall left $last_dir\\QSX: $(ls -A "$c/$last_dir/QSX")"
[ -z "$(shortcuts)" ] || fail "the uninstall left shortcuts: $(shortcuts)"
grep -qi 'Software\\\\VORN\\\\QSX' "$WINEPREFIX/user.reg" && fail "the uninstall left HKCU\\Software\\VORN\\QSX"
[ -f "$c/windows/qsxdnd.ini" ] || fail "the uninstall removed the settings file"

[ $failed -eq 0 ] && say "installed, replaced and removed as expected"
exit $failed
