// The About box: its picture at the window's DPI, and its buttons.
#pragma once

#include <windows.h>

// Dialog procedure of dialog IDD_ABOUT.
INT_PTR CALLBACK AboutBoxProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
