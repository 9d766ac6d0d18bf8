// The output folder setting: the stored folder, the first-run prompt and the chooser.
#pragma once

#include <windows.h>

#include <string>

// Given by bare name, so the private profile calls keep it in the Windows directory.
constexpr const char* kSettingsFile = "qsxdnd.ini";
constexpr const char* kSettingsSection = "QSXDRAGNDROP";
constexpr const char* kSettingsKey = "OutDir";

// The stored output folder, or empty when none is stored: a missing key, an empty
// value and "0" (in any case) all mean that no folder has been chosen yet.
std::string StoredOutputFolder();

// The check made while the main window is being created. With a stored folder it
// becomes the queue's output folder and the result is true. Otherwise the first-run
// message (owned by window) explains the need and ChooseOutputFolder runs; its result
// is returned, and on false the caller ends the program.
bool CheckOutputFolder(HWND window);

// Runs the folder chooser owned by window until the user picks a folder on disk or
// cancels. A folder on disk becomes the queue's output folder as its absolute path
// (no trailing separator except on a drive root) and is stored at once. An item with
// no file-system path (the computer, the control panel) is refused with a message
// and the chooser opens again. Cancel returns false and changes nothing.
bool ChooseOutputFolder(HWND window);

// The form in which a chosen folder is kept: trailing separators are dropped except
// the one of a drive root ("C:\") or a lone "\".
std::string NormalisedFolder(const char* path);
