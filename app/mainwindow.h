// The main window: class, window procedure, menu commands, the About box, start-up
// and exit.
#pragma once

#include <windows.h>

// Names the window class; the settings section has the same text.
constexpr const char* kMainWindowClass = "QSXDRAGNDROP";
constexpr int kMainWindowWidth = 400;
constexpr int kMainWindowHeight = 400;

// The program's one top-level window; null before creation and after WM_DESTROY.
extern HWND MainWindow;

bool RegisterMainWindowClass(HINSTANCE instance);

// Creates the (visible) main window; its WM_CREATE runs the output folder check.
// Returns null when creation failed; OutputFolderRefused then tells whether that was
// the user's first-run refusal rather than a fault.
HWND CreateMainWindow(HINSTANCE instance);
bool OutputFolderRefused();

// The strip at the bottom of the client area that shows the output folder.
bool OutputFolderLineRect(HWND window, RECT& line);

// The background picture, selected into a memory context compatible with the screen.
// Without it (LoadBackground false, or after FreeBackground) WM_PAINT leaves the class
// background showing.
bool LoadBackground(HINSTANCE instance);
void FreeBackground();
HBITMAP BackgroundBitmap();
HDC BackgroundContext();

LRESULT CALLBACK MainWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK AboutBoxProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

// Start-up, the message loop and exit, in order; returns the exit code.
int RunProgram(HINSTANCE instance);
