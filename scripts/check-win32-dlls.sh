#!/usr/bin/env bash
# check-win32-dlls.sh [FOLDER]: every .exe in FOLDER (default build/win32/bin; the
# 64-bit programs of build/win64/bin alike) may import only DLLs that Windows itself
# ships, so the programs run when copied alone. A mingw runtime DLL (libstdc++-6, libgcc_s_*, libwinpthread-1) showing up
# here means the static link options were lost.
#
# No program may import by name a function that Windows 7 lacks (the DPI functions of
# Windows 8.1 and 10): the loader would refuse to start it there. qsxdnd.exe looks
# these up at run time instead (app/dpi.cpp).
#
# qsx.exe must stay a console program to Windows: one that loads user32 or gdi32
# (shell32 and the other user-interface DLLs load them) gets no log-off or shutdown
# event in its console handler, and would leave its temporary files behind then.
set -euo pipefail

dir=${1:-build/win32/bin}
# The x86-64 objdump reads 32- and 64-bit programs alike.
objdump=${OBJDUMP:-x86_64-w64-mingw32-objdump}

# Lower case. System DLLs present on every Windows from XP on.
declare -A allowed=()
for d in kernel32.dll user32.dll gdi32.dll comctl32.dll comdlg32.dll shell32.dll \
         ole32.dll oleaut32.dll advapi32.dll msvcrt.dll shlwapi.dll ws2_32.dll \
         winmm.dll version.dll rpcrt4.dll imm32.dll winspool.drv; do
  allowed[$d]=1
done

# Newer than Windows 7; the ones a DPI-aware program is likely to reach for.
late_functions=" GetDpiForWindow GetDpiForSystem GetDpiFromDpiAwarenessContext GetSystemMetricsForDpi
  SystemParametersInfoForDpi AdjustWindowRectExForDpi EnableNonClientDpiScaling
  SetThreadDpiAwarenessContext GetThreadDpiAwarenessContext SetProcessDpiAwarenessContext
  GetWindowDpiAwarenessContext AreDpiAwarenessContextsEqual GetAwarenessFromDpiAwarenessContext
  LogicalToPhysicalPointForPerMonitorDPI PhysicalToLogicalPointForPerMonitorDPI
  GetDpiForMonitor SetProcessDpiAwareness GetProcessDpiAwareness "
late_functions=$(printf '%s' "$late_functions" | tr -s ' \n' '  ')

shopt -s nullglob
exes=("$dir"/*.exe)
if [ ${#exes[@]} -eq 0 ]; then
  echo "check-win32-dlls: no .exe in $dir" >&2
  exit 1
fi

bad=0
for exe in "${exes[@]}"; do
  dlls=$("$objdump" -p "$exe" | sed -n 's/^[[:space:]]*DLL Name: //p' | tr 'A-Z' 'a-z' | sort -u)
  list=""
  for d in $dlls; do
    if [ -n "${allowed[$d]:-}" ]; then
      list+=" $d"
    else
      list+=" $d(NOT A SYSTEM DLL)"
      bad=1
    fi
  done
  printf '%s:%s\n' "$(basename "$exe")" "$list"
  # The imported names: the lines "VMA HINT NAME" below each "DLL Name:".
  for f in $("$objdump" -p "$exe" | awk '/^[[:space:]]*DLL Name:/ { in_dll = 1; next }
                                         in_dll && NF == 3 && $2 ~ /^[0-9]+$/ { print $3 }'); do
    case $late_functions in
      *" $f "*)
        echo "check-win32-dlls: $(basename "$exe") imports $f, which Windows 7 lacks: look it up at run time" >&2
        bad=1
        ;;
    esac
  done
  if [ "$(basename "$exe")" = qsx.exe ]; then
    for d in $dlls; do
      case $d in
        kernel32.dll|msvcrt.dll) ;;
        *)
          echo "check-win32-dlls: qsx.exe imports $d: with it, the console handler gets no log-off or shutdown event" >&2
          bad=1
          ;;
      esac
    done
  fi
done
if [ $bad -ne 0 ]; then
  echo "check-win32-dlls: FAILED (see above)" >&2
fi
exit $bad
