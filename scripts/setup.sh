#!/usr/bin/env bash
# Installs what building and testing QSX needs on Debian 12: the native and the
# i686 and x86-64 mingw-w64 tool chains, GoogleTest and Google Benchmark, Wine with
# its 32-bit half (through the i386 architecture) and its 64-bit half (wine64), Xvfb
# for headless windows, wixl and msitools for the Windows installers, the sound
# tools the examples and checks use, and Slurm with munge for the check that runs the
# README's job array on a cluster of this one machine (the packages' services are not
# used: the check starts its own daemons); emscripten, Node and chromium for the
# page and the npm package.
#
# Idempotent: when everything is already installed it only asks dpkg and exits,
# without touching apt. Needs root only when something is missing.
set -euo pipefail

PACKAGES=(
  cmake g++ googletest libgtest-dev libbenchmark-dev
  g++-mingw-w64-i686 binutils-mingw-w64-i686 mingw-w64-tools
  g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
  wine wine32:i386 wine64 xvfb xauth imagemagick
  wixl msitools python3-olefile
  clang libclang-rt-14-dev
  sox flac tmux python3 time go-md2man espeak-ng
  nlohmann-json3-dev libkissfft-dev ffmpeg parallel zip unzip man-db groff-base
  dpkg-dev lintian bash-completion fish libx11-dev
  slurm-wlm munge python3-yaml
  emscripten chromium
)
# Node and npm for the WebAssembly build and the page's tests: Debian's own unless a
# Node is installed from elsewhere (whose package brings npm and conflicts with Debian's).
command -v node >/dev/null 2>&1 || PACKAGES+=(nodejs)
command -v npm >/dev/null 2>&1 || PACKAGES+=(npm)

say() { printf 'setup: %s\n' "$*" >&2; }

is_installed() {
  # "install ok installed" is the only state in which the files are all there;
  # "deinstall ok config-files" and half-configured states count as missing.
  [ "$(dpkg-query -W -f='${Status}' "$1" 2>/dev/null || true)" = "install ok installed" ]
}

if ! command -v dpkg-query >/dev/null 2>&1; then
  say "dpkg-query not found: this script is for Debian 12 (bookworm)."
  exit 1
fi

need_i386=0
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  need_i386=1
fi

missing=()
for p in "${PACKAGES[@]}"; do
  is_installed "$p" || missing+=("$p")
done

if [ "$need_i386" -eq 0 ] && [ "${#missing[@]}" -eq 0 ]; then
  say "all packages present"
  exit 0
fi

if [ "$(id -u)" -ne 0 ]; then
  [ "$need_i386" -eq 1 ] && say "the i386 architecture is not enabled (dpkg --add-architecture i386)"
  [ "${#missing[@]}" -gt 0 ] && say "missing packages: ${missing[*]}"
  say "run this script as root to install them (e.g. sudo bash scripts/setup.sh)."
  exit 1
fi

export DEBIAN_FRONTEND=noninteractive

if [ "$need_i386" -eq 1 ]; then
  say "enabling the i386 architecture (wine32 needs it)"
  dpkg --add-architecture i386
fi

say "installing: ${missing[*]:-(none; package lists for i386)}"
apt-get update -q
apt-get install -y -q --no-install-recommends "${missing[@]}"

# Confirm, so a package that apt skipped silently is reported here and not as an
# obscure build failure later.
still=()
for p in "${PACKAGES[@]}"; do
  is_installed "$p" || still+=("$p")
done
if [ "${#still[@]}" -gt 0 ]; then
  say "still missing after apt-get install: ${still[*]}"
  exit 1
fi
say "done"
