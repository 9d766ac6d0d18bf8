#!/usr/bin/env bash
# Sets up the machine and runs every test: the native build (address and
# undefined-behaviour sanitizers) with its tests, the 32-bit Windows build with its
# tests under Wine (GUI tests included, each in its own Xvfb), the 64-bit Windows
# build with its tests under 64-bit Wine (all but the GUI's in-process ones), a look
# at the DLLs the Windows programs import, and every executable scripts/checks/*.sh.
#
# With --quick, a developer's loop: the native build and its tests, then the 32-bit
# Windows build and the GUI program end to end under Wine (qsx_app_e2e); no setup,
# no 64-bit build, no checks. docs/DEVELOPING.md gives the time of each step.
#
# Each step runs even when an earlier one failed (unless it needs that one's
# output); the exit code is non-zero when any failed, and the summary at the end
# names them.
#
# Environment:
#   QSX_JOBS              parallel compile jobs and native tests (default: nproc, which
#                         OMP_NUM_THREADS lowers on a machine shared by several builds)
#   QSX_TEST_JOBS_NATIVE  parallel native tests (default: QSX_JOBS)
#   QSX_TEST_JOBS_WIN32   parallel Wine tests (default: QSX_JOBS, at most 4: each is a
#                         Wine server and an Xvfb, and more only slow their starts)
#   QSX_BUILD_JOBS        parallel compile jobs (default: QSX_JOBS)
set -uo pipefail

quick=0
case "${1:-}" in
  --quick) quick=1 ;;
  "") ;;
  *) echo "usage: test.sh [--quick]" >&2; exit 2 ;;
esac

repo=$(cd "$(dirname "$(readlink -f "${BASH_SOURCE[0]}")")/.." && pwd)
cd "$repo"

jobs=${QSX_JOBS:-$(nproc)}
jobs_native=${QSX_TEST_JOBS_NATIVE:-$jobs}
jobs_win32=${QSX_TEST_JOBS_WIN32:-$((jobs < 4 ? jobs : 4))}
build_jobs=${QSX_BUILD_JOBS:-$jobs}
export QSX_JOBS=$build_jobs  # for the checks' own builds

declare -a results=()
failed=0
declare -A ok=()
t_start=$SECONDS

# step NAME COMMAND...: runs it, records "ok"/"FAILED" with its time.
step() {
  local name=$1; shift
  local t0=$SECONDS
  printf '\n=== %s\n' "$name"
  if "$@"; then
    ok[$name]=1
    results+=("ok      $(printf '%4ss' $((SECONDS - t0)))  $name")
  else
    local rc=$?
    failed=1
    results+=("FAILED  $(printf '%4ss' $((SECONDS - t0)))  $name (exit $rc)")
    printf '=== FAILED: %s (exit %s)\n' "$name" "$rc"
  fi
}

# logged NAME LOG COMMAND...: a step whose output is also kept in LOG, for the
# summary's list of failed tests and count of compiler warnings.
logged() {
  local name=$1 log=$2; shift 2
  mkdir -p "$(dirname "$log")"
  step "$name" run_into "$log" "$@"
}
run_into() {
  local log=$1; shift
  "$@" 2>&1 | tee "$log"
}

# Lines for the summary: failed tests named by a CTest log, warnings in a build log.
failed_tests() {
  [ -f "$1" ] || return 0
  sed -n '/The following tests FAILED:/,/^Errors while running CTest/p' "$1" |
    sed -n 's/^[[:space:]]*[0-9]* - \(.*\)$/      failed test: \1/p'
}
warnings_of() {
  [ -f "$1" ] || return 0
  local n
  n=$(grep -c 'warning:' "$1" || true)
  [ "$n" -gt 0 ] && printf '      %s compiler warning line(s) in %s\n' "$n" "$1"
  return 0
}

not_executable() {
  printf '%s is not executable (chmod +x %s): not run\n' "$1" "$1"
  return 1
}

# skip NAME REASON: a step that could not run because one it needs failed.
skip() {
  failed=1
  results+=("SKIPPED        $1 ($2)")
}

summary() {
  printf '\n=== Summary (%ss in all)\n' $((SECONDS - t_start))
  printf '  %s\n' "${results[@]}"
  warnings_of build/native/build.log
  warnings_of build/win32/build.log
  warnings_of build/win64/build.log
  failed_tests build/native/ctest.log
  failed_tests build/win32/ctest.log
  failed_tests build/win64/ctest.log
  if [ "$failed" -ne 0 ]; then
    printf 'test.sh: FAILED\n'
  else
    printf 'test.sh: all passed\n'
  fi
}

# Logs of an earlier run would otherwise speak for steps skipped this time.
rm -f build/native/build.log build/native/ctest.log build/win32/build.log build/win32/ctest.log \
  build/win64/build.log build/win64/ctest.log

if [ "$quick" -eq 0 ]; then
  step "setup" bash scripts/setup.sh
  if [ -z "${ok[setup]:-}" ]; then
    summary
    exit 1
  fi
fi

# --- native (g++, sanitizers) ----------------------------------------------------
step "native: configure" cmake --preset native
if [ -n "${ok[native: configure]:-}" ]; then
  logged "native: build" build/native/build.log cmake --build --preset native -j "$build_jobs"
else
  skip "native: build" "configure failed"
fi
if [ -n "${ok[native: build]:-}" ]; then
  logged "native: tests" build/native/ctest.log ctest --preset native -j "$jobs_native" --output-on-failure --no-tests=error
else
  skip "native: tests" "build failed"
fi

# --- Windows builds (mingw-w64, run under Wine) ------------------------------------
# windows_steps PRESET TESTS_STEP COMMAND...: configure, build, the DLL check and the
# tests (COMMAND) of one Windows build.
windows_steps() {
  local preset=$1 tests=$2
  shift 2
  step "$preset: configure" cmake --preset "$preset"
  if [ -n "${ok[$preset: configure]:-}" ]; then
    logged "$preset: build" "build/$preset/build.log" cmake --build --preset "$preset" -j "$build_jobs"
  else
    skip "$preset: build" "configure failed"
  fi
  if [ -n "${ok[$preset: build]:-}" ]; then
    step "$preset: no DLLs beyond Windows' own" bash scripts/check-win32-dlls.sh "build/$preset/bin"
    logged "$preset: $tests" "build/$preset/ctest.log" "$@"
  else
    skip "$preset: no DLLs beyond Windows' own" "build failed"
    skip "$preset: $tests" "build failed"
  fi
}

# Headless whatever the caller's session: each Wine run starts its own Xvfb, so
# GUI tests never open windows on a desktop and never share a display.
if [ "$quick" -eq 1 ]; then
  windows_steps win32 "GUI end to end under Wine" env -u DISPLAY \
    ctest --preset win32 --output-on-failure --no-tests=error -R '^qsx_app_e2e$'
  summary
  exit "$failed"
fi
windows_steps win32 "tests under Wine" env -u DISPLAY \
  ctest --preset win32 -j "$jobs_win32" --output-on-failure --no-tests=error

# The same sources for 64-bit Windows, under 64-bit Wine: the tests of what the
# width of a pointer can change. The bytes (core with the literal oracles, the
# block encoder and its kernels, qsx.exe end to end), the file-system layer, the
# manifests, and the whole GUI program end to end (first run, open dialog, a start
# with paths). The rest (damaged inputs, jobs, compare, the GUI's in-process tests)
# runs the same portable code as the win32 build and would double the Wine time.
windows_steps win64 "tests under 64-bit Wine" env -u DISPLAY \
  ctest --preset win64 -j "$jobs_win32" --output-on-failure --no-tests=error \
  -R '^qsx_(core_tests|encoder_extra_tests|cli_tests|fs_tests|manifest_tests|app_e2e)$'

# --- further checks (fuzzing, thread sanitizer, ...) ------------------------------
shopt -s nullglob
for check in scripts/checks/*.sh; do
  if [ -x "$check" ]; then
    step "check: ${check#scripts/checks/}" "$check"
  else
    # A check that lost its run bit would otherwise drop out without a word.
    step "check: ${check#scripts/checks/}" not_executable "$check"
  fi
done
shopt -u nullglob

summary
exit "$failed"
