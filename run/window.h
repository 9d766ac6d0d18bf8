// Window helpers that the run's dialogs and the application shell's share.
#pragma once

#include <windows.h>

// A dialog template without a position of its own puts the dialog at (0, 0) of its
// owner, over the menu bar and frame: centres it over the owner instead, kept inside
// the work area. For WM_INITDIALOG.
void CentreOverOwner(HWND dialog);
