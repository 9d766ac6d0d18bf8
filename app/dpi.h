// Dots per inch: what a window is drawn at, sizes at that DPI, and pictures drawn for it.
// The program declares itself per-monitor aware (version 2) in its manifest, and
// system aware where Windows knows no per-monitor version 2 (Windows 7 to 10 1607): a
// window's DPI is then its monitor's, or the system's, and everything it shows is
// sized from that DPI here.
#pragma once

#include <windows.h>

// The DPI at which the program's sizes and its 1x pictures are given.
constexpr UINT kBaseDpi = 96;

// WM_DPICHANGED (Windows 8.1 and later): wParam holds the new DPI in both words,
// lParam points at the suggested window rectangle. The SDK declares it only for
// those versions, and the build targets older ones.
constexpr UINT kWmDpiChanged = 0x02E0;

// The DPI of window's monitor where Windows keeps one per window (Windows 10 1607 and
// later), else the system's. Never 0.
UINT WindowDpi(HWND window);
// The system DPI: the screen's when the program started.
UINT SystemDpi();

// value, given at kBaseDpi, at dpi (rounded to the nearest pixel).
int ScaleForDpi(int value, UINT dpi);

// The dialogs' font (DEFAULT_GUI_FONT's face and size) at dpi; the caller deletes it.
// Null when the system has no such font.
HFONT CreateGuiFont(UINT dpi);

// A picture of width x height pixels at kBaseDpi, drawn twice: bitmap resource id1x at
// that size, id2x at twice it. Returns it at dpi (each side scaled as ScaleForDpi
// does), compatible with the screen; the caller deletes it. At kBaseDpi and below the
// 1x drawing is used, above it the 2x one: exact at twice kBaseDpi, and scaled down
// from more detail in between, which looks better than the 1x drawing scaled up.
// Null when the picture cannot be loaded.
HBITMAP LoadPictureForDpi(HINSTANCE instance, UINT id1x, UINT id2x, int width, int height, UINT dpi);
