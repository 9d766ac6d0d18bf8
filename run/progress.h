// The conversion run: the modal progress dialog and the worker threads that convert
// what the conversion queue handed them.
#pragma once

#include "runstate.h"

#include <windows.h>

#include <string>
#include <vector>

// Sent by the dialog to itself once it is shown: start the worker.
constexpr UINT kMsgStartWorker = WM_USER + 1;
// Sent (synchronously) by the last worker when the run ends; the dialog then shows the
// outcome.
constexpr UINT kMsgWorkerDone = WM_USER + 2;
// Redraws the counter line, the state line and the bar from the run's counters at
// once; a timer does it ten times a second while the run goes on.
constexpr UINT kMsgRefresh = WM_USER + 3;

struct ConversionFailure {
    std::string path;   // the source file, as shown (no doubled separators)
    std::string reason; // why it was not converted; for a source cut short, how much was there
};

// Runs a conversion of everything queued, in a modal dialog owned by mainWindow, and
// returns when the dialog is closed. Does nothing when the queue is empty; when the
// output folder cannot be made, a message says so and nothing of the queue is tried.
// ABORT stops the files in progress too (each named as "aborted while being
// converted") and leaves the rest not begun. When files
// failed, were converted from a source cut short or were left out by ABORT, the report
// window ("Conversion Problems", ShowConversionReport) owned by mainWindow lists every
// one of them after the dialog has closed.
//
// Called again while that runs (a drop handled inside the dialog's or the box's modal
// loop): while the workers are converting, the queued files join the run at once (the
// counter's total and the bar's range grow); once the run is ending or over (ABORT
// pressed, the outcome or the report window showing), they stay queued, and a new run
// converts them as soon as the dialog and the box are closed. Every entry takes its
// output path when it is handed over, from its own root and the output folder then.
// A handed-over file whose output another file of the same run already claimed fails
// ("would write ... too, the output of ..."); the same file handed over twice is
// converted once.
void StartConversion(HWND mainWindow);

// True while StartConversion runs its dialogs (the progress dialog, then the report
// window): a drop then belongs to the run, which joins it or keeps it for the next.
bool ConversionRunOpen();

// Dialog procedure of dialog IDD_PROGRESS.
INT_PTR CALLBACK ProgressDialog(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

// Thread procedure of each worker; the argument is the dialog's window handle. Returns 0.
DWORD WINAPI ConversionWorker(LPVOID dialog);

// kMsgRefresh and the timer: counter line ("Converting File N of M", N the files
// ended and the one in hand), dotted state line, bar (the source bytes of the files
// converted, and of those in hand as far as they are coded, of the run's), each set
// only when it changed.
void RefreshProgress(HWND dialog);

// The failures of the last run and its number of converted files, as copies. Complete
// once the dialog has received kMsgWorkerDone.
std::vector<ConversionFailure> LastConversionFailures();
// The files of the last run converted from a source cut short (its data chunk runs past
// the end of the file), each with "N of M seconds present".
std::vector<ConversionFailure> LastCutShortFiles();
// The files of the last run that ABORT left out (not begun); the reason is empty.
std::vector<ConversionFailure> LastNotBegunFiles();
