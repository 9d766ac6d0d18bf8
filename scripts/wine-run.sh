#!/usr/bin/env bash
# wine-run.sh PROGRAM.exe [ARGS...]
# wine-run.sh SCRIPT.sh [ARGS...]
#
# Runs a Windows program under Wine in a fresh private prefix and returns the
# program's exit code. CMake names this script as the cross-compiling emulator, so
# CTest runs every Windows test program through it; it is also the easy way to start
# the GUI by hand (scripts/wine-run.sh build/win32/bin/qsxdnd.exe). A shell script is
# run by bash instead, with WINEPREFIX set to the fresh prefix: for steps that run
# several Wine programs in one prefix (an install, then a look, then an uninstall).
#
# - A 64-bit program (by its PE header) runs in a 64-bit prefix, any other in a 32-bit
#   one; QSX_WINE_ARCH=win64 or win32 chooses for a script or a program Wine finds
#   itself (msiexec).
# - A base prefix (Wine's virtual desktop as the default, so windows have frames in
#   screenshots; no crash dialog) is made once per architecture in $QSX_WINE_BASE, by
#   default build/wine-base (the 64-bit one in the same path with "64" added), under
#   a lock so tests starting together make it once.
# - Each run copies it into a temporary folder: no test sees another's registry,
#   profile files or C: drive, and parallel runs each get their own wineserver.
# - Without DISPLAY the program gets its own virtual X server (Xvfb, 1024x768x24);
#   the server picks a free display number itself (-displayfd), so parallel runs
#   never race for one.
# - Afterwards the prefix's wineserver is ended, the X server stopped and the copy
#   removed, also on SIGINT/SIGTERM; QSX_WINEPREFIX_KEEP=1 keeps the copy (its path
#   is printed on stderr).
# - QSX_WINE_DRIVES="t:/folder ..." maps each folder as a drive of the copy.
set -uo pipefail

say() { printf 'wine-run: %s\n' "$*" >&2; }

if [ $# -lt 1 ]; then
  say "usage: wine-run.sh PROGRAM.exe [ARGS...]"
  exit 2
fi

script=$(readlink -f "${BASH_SOURCE[0]}")
repo=$(cd "$(dirname "$script")/.." && pwd)
base=${QSX_WINE_BASE:-$repo/build/wine-base}
tmproot=${TMPDIR:-/tmp}

# The machine field of a PE file's COFF header ("8664" for x86-64), or nothing.
pe_machine() {
  local offset
  offset=$(od -An -tu4 -j60 -N4 "$1" 2>/dev/null | tr -d ' ') || return 0
  [ -n "$offset" ] && od -An -tx2 -j$((offset + 4)) -N2 "$1" 2>/dev/null | tr -d ' '
}
arch=${QSX_WINE_ARCH:-}
if [ -z "$arch" ]; then
  arch=win32
  [ -f "$1" ] && [ "$(pe_machine "$1")" = 8664 ] && arch=win64
fi
case $arch in
  win32) ;;
  win64) base=${base}64 ;;
  *) say "QSX_WINE_ARCH must be win32 or win64, not '$arch'"; exit 2 ;;
esac

export WINEDEBUG=-all
export WINEARCH=$arch
# Wine maps Windows file names to Unix ones through the locale's character set: under
# an ASCII locale (LANG=C, as in many CI shells) no name outside ASCII can even be made.
case $(locale charmap 2>/dev/null) in
  UTF-8) ;;
  *) export LC_ALL=C.UTF-8 ;;
esac
# Mono and Gecko are not needed, and their installers would otherwise be offered
# (and waited for) while the base prefix is made.
export WINEDLLOVERRIDES="mscoree,mshtml=${WINEDLLOVERRIDES:+;$WINEDLLOVERRIDES}"

for tool in wine wineserver wineboot; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    say "'$tool' not found: run scripts/setup.sh as root (installs wine, wine32:i386 and wine64)"
    exit 127
  fi
done
if [ "$arch" = win64 ] && [ ! -x /usr/lib/wine/wine64 ] && ! command -v wine64 >/dev/null 2>&1; then
  say "64-bit Wine not found: run scripts/setup.sh as root (installs wine64)"
  exit 127
fi

# --- the run's own folder, and cleaning up -----------------------------------------

# A run that was killed outright (SIGKILL from a CTest timeout) cannot clean up:
# its folder names the owning process, so a later run removes it once that process
# is gone.
for stale in "$tmproot"/qsx-wine.*; do
  [ -f "$stale/owner" ] || continue
  owner=$(cat "$stale/owner" 2>/dev/null || true)
  case $owner in ''|*[!0-9]*) continue ;; esac
  if ! kill -0 "$owner" 2>/dev/null; then
    WINEPREFIX="$stale/prefix" wineserver -k >/dev/null 2>&1 || true
    rm -rf "$stale"
  fi
done

run_dir=$(mktemp -d "$tmproot/qsx-wine.XXXXXX") || { say "cannot create a temporary folder in $tmproot"; exit 125; }
echo $$ >"$run_dir/owner"
prefix="$run_dir/prefix"
xvfb_pid=""

# The wineserver's socket folder, named after the prefix's device and inode; Wine
# leaves it behind, and hundreds of test runs would pile them up.
server_dir() {
  local tmpname
  tmpname=$(cat "$prefix/wineserver" 2>/dev/null) || return 1
  case $tmpname in */*|..|.|"") return 1 ;; esac
  printf '/tmp/%s/server-%x-%x' "$tmpname" \
    "0x$(stat -c %D "$prefix")" "$(stat -c %i "$prefix")"
}

cleanup() {
  if [ -d "$prefix" ]; then
    WINEPREFIX="$prefix" wineserver -k >/dev/null 2>&1 || true
    WINEPREFIX="$prefix" wineserver -w >/dev/null 2>&1 || true
    local sd
    if sd=$(server_dir) && [ -d "$sd" ]; then
      rm -rf "$sd"
    fi
  fi
  if [ -n "$xvfb_pid" ]; then
    kill "$xvfb_pid" 2>/dev/null || true
    wait "$xvfb_pid" 2>/dev/null || true
  fi
  if [ "${QSX_WINEPREFIX_KEEP:-0}" = "1" ] && [ -d "$prefix" ]; then
    rm -f "$run_dir/owner"
    say "prefix kept: $prefix"
  else
    rm -rf "$run_dir"
  fi
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
trap 'exit 129' HUP

# --- a display ---------------------------------------------------------------------

# QSX_WINE_DPI=N (see below) also makes the screen N/96 times as large, as a screen of
# that many dots per inch is: a window drawn at 200 % still fits on it.
screen=1024x768
case ${QSX_WINE_DPI:-} in
  ''|*[!0-9]*) ;;
  *) screen="$((1024 * QSX_WINE_DPI / 96))x$((768 * QSX_WINE_DPI / 96))" ;;
esac

if [ -z "${DISPLAY:-}" ]; then
  if ! command -v Xvfb >/dev/null 2>&1; then
    say "no DISPLAY and Xvfb not found: run scripts/setup.sh as root (installs xvfb)"
    exit 127
  fi
  # Xvfb writes the display number it took, then a newline, once it accepts
  # connections.
  Xvfb -displayfd 5 -screen 0 "${screen}x24" -nolisten tcp \
    5>"$run_dir/display" </dev/null >"$run_dir/xvfb.log" 2>&1 &
  xvfb_pid=$!
  for _ in $(seq 1 300); do
    if grep -q '^[0-9][0-9]*$' "$run_dir/display" 2>/dev/null; then
      break
    fi
    if ! kill -0 "$xvfb_pid" 2>/dev/null; then
      say "Xvfb failed to start:"
      cat "$run_dir/xvfb.log" >&2
      exit 125
    fi
    sleep 0.05
  done
  if ! grep -q '^[0-9][0-9]*$' "$run_dir/display" 2>/dev/null; then
    say "Xvfb did not report a display within 15 s"
    exit 125
  fi
  export DISPLAY=":$(head -n 1 "$run_dir/display")"
fi

# --- the base prefix -------------------------------------------------------------------

# Names what the base holds; change the suffix when the settings below change, and
# bases made before are made again. A base from another Wine version would be
# updated again by every single run.
wine_id="$(wine --version 2>/dev/null || echo unknown) $arch base-2"

base_ok() { [ -f "$base/.qsx-base" ] && [ "$(cat "$base/.qsx-base")" = "$wine_id" ]; }

# Makes the base prefix if it is missing or outdated. Returns holding a shared lock
# on it (fd 9), which is kept until the copy is done, so a rebuild (which takes the
# lock exclusively) never removes a base while another run copies it.
ensure_base() {
  mkdir -p "$(dirname "$base")" || return 1
  exec 9>"$base.lock" || return 1
  flock -s 9
  base_ok && return 0
  flock -x 9
  if base_ok; then
    flock -s 9
    return 0
  fi
  say "creating the base Wine prefix in $base (once; takes a few seconds)"
  local work="$base.new.$$"
  rm -rf "$work" "$base"
  mkdir -p "$work"
  local ok=1
  WINEPREFIX="$work" timeout 300 wineboot -i >/dev/null 2>&1 || ok=0
  if [ $ok -eq 1 ]; then
    # Wine's virtual desktop as the prefix's default: every process of the prefix
    # shares one desktop with frames and captions, so screenshots show what a user
    # sees and a driver process still finds the program's windows.
    # No crash dialog: a crashing test would otherwise wait for a click until its
    # timeout; without it the debugger prints a backtrace and the program ends.
    cat >"$work/drive_c/qsx-desktop.reg" <<'EOF'
REGEDIT4

[HKEY_CURRENT_USER\Software\Wine\Explorer]
"Desktop"="Default"

[HKEY_CURRENT_USER\Software\Wine\Explorer\Desktops]
"Default"="1024x768"

[HKEY_CURRENT_USER\Software\Wine\WineDbg]
"ShowCrashDialog"=dword:00000000
EOF
    WINEPREFIX="$work" timeout 120 wine regedit /S 'C:\qsx-desktop.reg' >/dev/null 2>&1 || ok=0
    rm -f "$work/drive_c/qsx-desktop.reg"
  fi
  # The registry reaches the disk only when the wineserver ends.
  WINEPREFIX="$work" wineserver -w >/dev/null 2>&1 || true
  if [ $ok -eq 1 ] && grep -q '"ShowCrashDialog"=dword:00000000' "$work/user.reg" 2>/dev/null; then
    printf '%s\n' "$wine_id" >"$work/.qsx-base"
    mv "$work" "$base"
    flock -s 9
    return 0
  fi
  say "could not create the base Wine prefix (wineboot or regedit failed)"
  WINEPREFIX="$work" wineserver -k >/dev/null 2>&1 || true
  rm -rf "$work"
  exec 9>&-
  return 1
}

ensure_base || exit 125
if ! cp -a "$base" "$prefix"; then
  say "cannot copy the base prefix $base to $prefix"
  exit 125
fi
exec 9>&-
rm -f "$prefix/.qsx-base"

# QSX_WINE_DPI=N: the copy's screen has N dots per inch (Wine's LogPixels, what the
# Display settings' scaling is on Windows: 144 is 150 %), and its virtual desktop the
# size above. Written into the registry file itself, before any Wine process of the
# copy reads it.
if [ -n "${QSX_WINE_DPI:-}" ]; then
  case $QSX_WINE_DPI in
    ''|*[!0-9]*) say "QSX_WINE_DPI must be a number of dots per inch, not '$QSX_WINE_DPI'"; exit 2 ;;
  esac
  if ! grep -q '^\[Control Panel\\\\Desktop\] ' "$prefix/user.reg"; then
    say "the base prefix has no Control Panel\\Desktop key to set LogPixels in"
    exit 125
  fi
  sed -i -e "/^\[Control Panel\\\\\\\\Desktop\] /a \"LogPixels\"=dword:$(printf '%08x' "$QSX_WINE_DPI")" \
    -e "s/^\"Default\"=\"1024x768\"\$/\"Default\"=\"$screen\"/" "$prefix/user.reg"
fi

# QSX_WINE_DRIVES="t:/some/folder ...": each folder is a drive of the copy, under the
# letter before it (a small file system of a test's own as a drive of its own).
for drive in ${QSX_WINE_DRIVES:-}; do
  letter=${drive%%:*}
  folder=${drive#*:}
  case $letter in
    [a-y]) ;;
    *) say "QSX_WINE_DRIVES: '$drive' is not a letter a to y, a colon and a folder"; exit 2 ;;
  esac
  rm -f "$prefix/dosdevices/$letter:"
  ln -s "$folder" "$prefix/dosdevices/$letter:" || { say "cannot map $folder as $letter:"; exit 125; }
done

# --- the program -------------------------------------------------------------------

export WINEPREFIX="$prefix"
# In the background and waited for, so a signal is acted on at once: bash runs a
# trap only after a foreground child ends, and a program sitting in a dialog never
# would. The cleanup's wineserver -k then ends it. Standard input is handed on
# explicitly (a background job would get /dev/null).
exec 3<&0
case $1 in
  *.sh) bash "$@" <&3 3<&- & ;;
  *) wine "$@" <&3 3<&- & ;;
esac
wine_pid=$!
exec 3<&-
wait "$wine_pid"
exit $?
