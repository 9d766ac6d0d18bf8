// The main window: class, window procedure, menu commands, the About box, start-up
// and exit.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

// Names the window class; the settings section has the same text.
constexpr const char* kMainWindowClass = "QSXDRAGNDROP";
// The window's outer size, and the background picture's size, at kBaseDpi: both
// grow with the window's DPI.
constexpr int kMainWindowWidth = 400;
constexpr int kMainWindowHeight = 400;
// The part of the background picture, from its top-left corner, that holds its
// drawing and texts (below and right of it there is only the plain gradient), at
// kBaseDpi. The client area is kept large enough to show it whole above the output
// folder's line, even where the caption or menu bar take more room than usual.
constexpr int kPictureContentWidth = 376;
constexpr int kPictureContentHeight = 322;
// The About box's picture, at kBaseDpi.
constexpr int kAboutPictureSize = 32;

// The program's one top-level window; null before creation and after WM_DESTROY.
extern HWND MainWindow;

bool RegisterMainWindowClass(HINSTANCE instance);

// Creates the (visible) main window; its WM_CREATE runs the output folder check.
// Returns null when creation failed; OutputFolderRefused then tells whether that was
// the user's first-run refusal rather than a fault.
HWND CreateMainWindow(HINSTANCE instance);
bool OutputFolderRefused();

// The DPI the main window is drawn at: its monitor's, from its creation on, and the
// one WM_DPICHANGED gives when it moves to a monitor of another DPI.
UINT MainWindowDpi();

// The strip at the bottom of the client area that shows the output folder, in the
// dialogs' font at the window's DPI.
bool OutputFolderLineRect(HWND window, RECT& line);

// The background picture at dpi (drawn for it, kMainWindowWidth x kMainWindowHeight at
// kBaseDpi), selected into a memory context compatible with the screen; WM_DPICHANGED
// loads it anew at the new DPI. Without it (LoadBackground false, or after
// FreeBackground) WM_PAINT leaves the class background showing.
bool LoadBackground(HINSTANCE instance, UINT dpi);
void FreeBackground();
HBITMAP BackgroundBitmap();
HDC BackgroundContext();

// A drop on the window, from the shell or handed over otherwise: gathers the paths
// (GatherDroppedPaths), says so in a box when they held no .wav file, and converts them
// (StartConversion: at once, by joining the run going on, or once its dialogs close).
// While another modal window of the program is open (the About box, a message box, the
// open dialog, the folder chooser) the paths wait, and are gathered and converted as
// soon as it has closed.
void ConvertDroppedPaths(HWND window, const std::vector<std::wstring>& paths);

LRESULT CALLBACK MainWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// What the program says when the first run's folder prompt was refused although
// commandLine named items to convert (a Send To, a drop on the icon): that nothing
// was converted, and why, naming the first item. Empty when it named none: the
// program then ends without a word.
std::string RefusedFirstRunText(const wchar_t* commandLine);

// Start-up, the message loop and exit, in order; returns the exit code.
int RunProgram(HINSTANCE instance);
