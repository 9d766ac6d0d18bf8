// Paths on qsxdnd.exe's command line: what Explorer passes when files are dropped on
// the program's icon or a shortcut to it, or sent with Send To. They are handed to the
// main window as a drop of those paths, so they are gathered exactly as one.
#pragma once

#include <windows.h>
#include <shellapi.h>

#include <string>
#include <vector>

// The words of commandLine, split as paths need: spaces and tabs outside quotes end a
// word, every double quote opens or closes a quoted part and is dropped, and a
// backslash is always itself. No Windows name holds a quote, so nothing is lost; the
// C runtime's rules (CommandLineToArgvW's) read \" as a quote instead, so that
// "C:\My Sounds\" C:\Takes, as batch files' "%~dp0" and PowerShell's completion write
// it, would be one word holding a quote. Empty words are kept (the first word is the
// program).
std::vector<std::wstring> CommandLineWords(const wchar_t* commandLine);

// The paths named on commandLine (CommandLineWords without the first, which is the
// program), each made absolute against the current folder as a drop's paths are.
// Empty words are skipped.
std::vector<std::wstring> CommandLinePaths(const wchar_t* commandLine);

// A drop handle (a DROPFILES block with wide names in GlobalAlloc memory, as the shell
// makes) holding paths, for WM_DROPFILES; its receiver frees it with DragFinish. Null
// when there is no path or no memory.
HDROP MakeDropHandle(const std::vector<std::wstring>& paths);

// Posts the paths of commandLine to window as WM_DROPFILES, so the drop and its run
// follow once the message loop takes it. False when there was no path (nothing posted).
bool PostCommandLineDrop(HWND window, const wchar_t* commandLine);
