#!/usr/bin/env bash
# The page and the npm package (scripts/web.sh), checked:
#   - the core's tests built with emscripten, run under Node (the literal oracles of
#     the encoder and the search kernels included: the SSE2 kernel over SIMD128),
#   - the packed tarball installed into a scratch folder: its QSX bytes, reason
#     codes and decoded WAV files against the tested native qsx (web/test/npm_test.mjs),
#   - the page in Debian's headless chromium driven by playwright-core (from npm,
#     pinned by web/test/package-lock.json; it downloads no browser): a folder through
#     #folder, a real drop, #summary, the zips against qsx convert's trees, Save to
#     folder, the scalar module, and screenshots in build/web-test/ (web/test/page_test.mjs).
# Runs after the native build in scripts/test.sh (the checks come last).
set -uo pipefail

repo=$(cd "$(dirname "$(readlink -f "${BASH_SOURCE[0]}")")/../.." && pwd)
cd "$repo"
say() { printf 'web check: %s\n' "$*"; }
failed=0
fail() { say "FAILED: $*"; failed=1; }
jobs=${QSX_JOBS:-$(nproc)}
export NODE_PATH=${NODE_PATH:+$NODE_PATH:}/usr/share/nodejs

version=$(sed -n 's/^project(qsx VERSION \([0-9][0-9.]*\).*/\1/p' CMakeLists.txt)
tested=$repo/build/native/bin/qsx
[ -x "$tested" ] || { say "FAILED: $tested is missing (the native build runs first)"; exit 1; }
shared=$(readlink -f "$repo/../shared" 2>/dev/null || true)

work=$(mktemp -d "${TMPDIR:-/tmp}/qsx-web-check.XXXXXX")
trap 'rm -rf "$work"' EXIT
QSX_DIST=$work/dist bash scripts/web.sh || { say "FAILED: scripts/web.sh"; exit 1; }

# --- the core's tests under Node ---------------------------------------------------
log=$repo/build/web-core-tests.log
if { cmake --preset wasm-tests && cmake --build --preset wasm-tests -j "$jobs" --target qsx_core_tests qsx_encoder_extra_tests && ctest --preset wasm-tests -j "$jobs"; } >"$log" 2>&1; then
  say "core tests under Node: $(grep -E 'tests passed' "$log" | tail -1)"
else
  tail -n 40 "$log"
  fail "the core's tests under Node (log in $log)"
fi

# --- the npm package, installed ------------------------------------------------------
app=$work/app
mkdir -p "$app"
printf '{ "name": "qsx-install-test", "private": true, "type": "module" }\n' >"$app/package.json"
cp web/test/npm_test.mjs web/test/fixtures.mjs "$app/"
if (cd "$app" && npm install --no-audit --no-fund --silent "$work/dist/qsx-$version.tgz"); then
  corpus=""
  [ -n "$shared" ] && [ -d "$shared/wav-corpus" ] && corpus=$shared/wav-corpus
  (cd "$app" && node npm_test.mjs "$tested" "$work/npm" $corpus) || fail "the installed npm package"
else
  fail "npm install of qsx-$version.tgz"
fi

# --- the page in Chromium --------------------------------------------------------------
browser=$(command -v chromium || true)
tools=$repo/build/web-test
if [ -z "$browser" ]; then
  fail "chromium is not installed (scripts/setup.sh installs it)"
else
  mkdir -p "$tools"
  cp web/test/package.json web/test/package-lock.json web/test/page_test.mjs web/test/fixtures.mjs "$tools/"
  if (cd "$tools" && PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1 npm ci --no-audit --no-fund --silent); then
    rm -rf "$tools/shots"
    mkdir -p "$tools/shots"
    (cd "$tools" && node page_test.mjs "$tested" "$repo/build/web" "$tools/shots" "$browser") ||
      fail "the page in Chromium"
  else
    fail "npm ci of the browser test's tools (playwright-core)"
  fi
fi

[ "$failed" -eq 0 ] && say "all passed"
exit "$failed"
