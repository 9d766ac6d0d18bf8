#!/usr/bin/env bash
# Builds the converter page and the npm package from the core, through emscripten:
#   build/web/                   the page: static files for any static host (no
#                                special headers), open it through http(s)
#   dist/qsx-VERSION.tgz         the npm package "qsx" (npm install ./qsx-VERSION.tgz)
#   dist/qsx-VERSION-web.zip     the page's files, for a static host
# The module is built twice: with SIMD128 (the "wasm" preset: the SSE2 search kernel
# over emscripten's SSE2 headers) and without (the "wasm-scalar" preset), which the
# page loads where the browser has no WebAssembly SIMD. The npm package carries the
# SIMD one only: Node has SIMD from version 16.4.
#
# Environment: QSX_JOBS  parallel compile jobs (default: nproc)
#              QSX_DIST  where the archives go (default: dist/)
set -euo pipefail

repo=$(cd "$(dirname "$(readlink -f "${BASH_SOURCE[0]}")")/.." && pwd)
cd "$repo"
jobs=${QSX_JOBS:-$(nproc)}
dist=${QSX_DIST:-$repo/dist}
# emcc's link step runs JavaScript tools that need acorn: Debian's is here, and a
# Node installed from elsewhere does not look there by itself.
export NODE_PATH=${NODE_PATH:+$NODE_PATH:}/usr/share/nodejs

say() { printf 'web: %s\n' "$*" >&2; }

version=$(sed -n 's/^project(qsx VERSION \([0-9][0-9.]*\).*/\1/p' CMakeLists.txt)
[ -n "$version" ] || { say "no project version in CMakeLists.txt"; exit 1; }
epoch=${SOURCE_DATE_EPOCH:-$(git -C "$repo" log -1 --format=%ct 2>/dev/null || echo 1767225600)}
command -v emcc >/dev/null || { say "emcc not found: run scripts/setup.sh (it installs emscripten)"; exit 1; }

build() {
  local preset=$1
  local log=$repo/build/web-$preset.log
  mkdir -p "$repo/build"
  say "building the module ($preset preset)"
  if ! { cmake --preset "$preset" && cmake --build --preset "$preset" -j "$jobs" --target qsxweb qsxweb_node; } >"$log" 2>&1; then
    tail -n 40 "$log" >&2
    say "FAILED: the $preset build (log in $log)"
    exit 1
  fi
  # The two links of one build must carry the same module: the page and the package
  # ship one .wasm for both glues.
  cmp -s "build/$preset/bin/qsxweb.wasm" "build/$preset/bin/qsxweb_node.wasm" ||
    { say "FAILED: the web and Node links of $preset made different .wasm files"; exit 1; }
}
build wasm
build wasm-scalar

settle() {
  find "$1" -type d -exec chmod 0755 {} +
  find "$1" -type f -exec chmod 0644 {} +
  find "$1" -exec touch -h -d "@$epoch" {} +
}

# --- the page ------------------------------------------------------------------
web=$repo/build/web
rm -rf "$web"
mkdir -p "$web"
cp web/page/index.html web/page/style.css web/page/app.js web/page/worker.js web/page/load.js web/page/zip.js \
  web/npm/core.js "$web/"
cp build/wasm/bin/qsxweb.mjs "$web/qsx.mjs"
cp build/wasm/bin/qsxweb.wasm "$web/qsx.wasm"
cp build/wasm-scalar/bin/qsxweb.mjs "$web/qsx-scalar.mjs"
cp build/wasm-scalar/bin/qsxweb.wasm "$web/qsx-scalar.wasm"
cp LICENSE "$web/LICENSE.txt"
settle "$web"
say "the page: $web"

# --- the npm package and the page's zip ------------------------------------------
stage=$(mktemp -d "${TMPDIR:-/tmp}/qsx-web.XXXXXX")
trap 'rm -rf "$stage"' EXIT
pkg=$stage/package
mkdir -p "$pkg"
sed "s/@VERSION@/$version/" web/npm/package.json.in >"$pkg/package.json"
cp web/npm/index.js web/npm/browser.js web/npm/core.js web/npm/index.d.ts web/npm/README.md "$pkg/"
cp build/wasm/bin/qsxweb_node.cjs "$pkg/qsx-node.cjs"
cp build/wasm/bin/qsxweb.mjs "$pkg/qsx.mjs"
cp build/wasm/bin/qsxweb.wasm "$pkg/qsx.wasm"
cp LICENSE "$pkg/LICENSE"
settle "$pkg"
(cd "$pkg" && npm pack --silent --pack-destination "$stage" >/dev/null)
[ -f "$stage/qsx-$version.tgz" ] || { say "FAILED: npm pack made no qsx-$version.tgz"; exit 1; }
(cd "$web" && TZ=UTC zip -X -D -q "$stage/qsx-$version-web.zip" $(cd "$web" && find . -type f | LC_ALL=C sort | sed 's|^\./||'))

mkdir -p "$dist"
for f in "qsx-$version.tgz" "qsx-$version-web.zip"; do
  cp "$stage/$f" "$dist/.$f.tmp"
  mv -f "$dist/.$f.tmp" "$dist/$f"
  say "$dist/$f ($(stat -c %s "$dist/$f") bytes)"
done
