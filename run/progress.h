// The conversion run: the modal progress dialog and the worker thread that empties
// the conversion queue.
#pragma once

#include "runstate.h"

#include <windows.h>

#include <string>
#include <vector>

// Sent by the dialog to itself once it is shown: start the worker.
constexpr UINT kMsgStartWorker = WM_USER + 1;
// Sent (synchronously) by the worker when it ends; the dialog then shows the outcome.
constexpr UINT kMsgWorkerDone = WM_USER + 2;

// The most failed files the problem list names one by one; the rest are counted.
constexpr int kMaxProblemLines = 20;

struct ConversionFailure {
    std::string path;   // the source file, as shown (no doubled separators)
    std::string reason; // why it was not converted; for a source cut short, how much was there
};

// Runs a conversion of everything queued, in a modal dialog owned by mainWindow, and
// returns when the dialog is closed. Does nothing when the queue is empty. When files
// failed or were converted from a source cut short, a "Conversion Problems" message box
// owned by mainWindow lists them after the dialog has closed.
void StartConversion(HWND mainWindow);

// A dialog template without a position of its own puts the dialog at (0, 0) of its
// owner, over the menu bar and frame: centres it over the owner instead, kept inside
// the work area. For WM_INITDIALOG.
void CentreOverOwner(HWND dialog);

// Dialog procedure of dialog IDD_PROGRESS.
INT_PTR CALLBACK ProgressDialog(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

// Thread procedure; the argument is the dialog's window handle. Returns 0.
DWORD WINAPI ConversionWorker(LPVOID dialog);

// Called by the worker before each file: counter line, dotted state line, one bar step.
void UpdateProgress(HWND dialog);

// The failures of the last run and its number of converted files, as copies. Complete
// once the dialog has received kMsgWorkerDone.
std::vector<ConversionFailure> LastConversionFailures();
int LastConvertedCount();
// The files of the last run converted from a source cut short (its data chunk runs past
// the end of the file), each with "N of M seconds present".
std::vector<ConversionFailure> LastCutShortFiles();

// The text of the "Conversion Problems" box: the files not converted, then a second
// section for those converted from a source cut short; empty when there is neither.
std::string ConversionProblemsBoxText(const std::vector<ConversionFailure>& failed,
                                      const std::vector<ConversionFailure>& cutShort);

// The text of the problem list: one line per failure ("path: reason"), at most
// maxLines of them, then "...and N more".
std::string ConversionProblemsText(const std::vector<ConversionFailure>& failures, int maxLines = kMaxProblemLines);
