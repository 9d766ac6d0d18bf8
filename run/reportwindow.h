// The report window: after a run, every file that was not converted, was converted from
// a source cut short or was not begun, in a resizable list with Copy and Save As.
#pragma once

#include "report.h"

#include <windows.h>

#include <vector>

// Shows rows (in any order: the window sorts them) in the modal report window owned by
// owner, sized to fit the work area of owner's monitor, and returns when the user has
// closed it (Close, Enter, Escape or the close box). Does nothing when rows is empty.
// Should the window not open, a message box says so with the first files instead.
// Files dropped on the window are handed to owner as its own WM_DROPFILES.
void ShowConversionReport(HWND owner, std::vector<ReportRow> rows);

// Dialog procedure of dialog IDD_REPORT; lParam of WM_INITDIALOG is the sorted rows
// (a const std::vector<ReportRow>*, kept by the caller until the dialog has ended).
INT_PTR CALLBACK ReportDialog(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
