// The conversion run: the modal progress dialog and its worker thread.
#include "progress.h"

#include "gather.h"
#include "packedsound.h"
#include "queue.h"
#include "filesystem.h"
#include "pathrules.h"
#include "resource.h"
#include "texts.h"

#include <commctrl.h>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <mutex>

namespace {

// Set by StartConversion, read by the dialog on the same (user-interface) thread.
HWND mainWindowHandle = nullptr;
// The worker of the current run; joined when OK closes the dialog.
HANDLE workerThread = nullptr;
// True from kMsgWorkerDone until the dialog closes; the buttons act only in their state.
bool runFinished = false;

// The outcome of a run. The worker appends while it runs; the dialog reads it after
// kMsgWorkerDone. The lock makes the hand-over explicit rather than relying on the
// ordering that the synchronous send happens to give.
std::mutex outcomeLock;
std::vector<ConversionFailure> failures;
std::vector<ConversionFailure> cutShortFiles; // converted, with how much of the sound was there
int convertedCount = 0;

void ResetOutcome()
{
    std::lock_guard<std::mutex> hold(outcomeLock);
    failures.clear();
    cutShortFiles.clear();
    convertedCount = 0;
}

// Paths as the user reads them: a directory that ended with a separator must not show
// as C:\dir\\name.wav.
std::string Shown(const char* path)
{
    return path ? pathrules::ShownPath<pathrules::WindowsStyle>(path) : "(unnamed file)";
}

void RecordFailure(const char* path, std::string reason)
{
    std::lock_guard<std::mutex> hold(outcomeLock);
    failures.push_back({Shown(path), std::move(reason)});
}

void RecordConverted(const char* path, const ConvertResult& result)
{
    std::lock_guard<std::mutex> hold(outcomeLock);
    ++convertedCount;
    if (result.dataClamped)
        cutShortFiles.push_back({Shown(path), CutShortText(result)});
}

// Nothing will convert what is queued: report every entry and empty the queue.
void RecordQueueAsFailed(const std::string& reason)
{
    for (FileEntry* entry = conversionQueue.Front(); entry; entry = conversionQueue.Front()) {
        RecordFailure(entry->FullPath(), reason);
        conversionQueue.PopFront();
    }
}

// Converts one queued entry; a failed result carries the reason to show.
ConvertResult ConvertEntry(FileEntry& entry, FileEntry& out)
{
    ComposeOutputEntry(entry, conversionQueue.RootFolder(), conversionQueue.OutputFolder(), out);
    // Flat output too: the output folder may have been removed since it was chosen.
    MakeDirectories(out.Directory());
    const char* source = entry.FullPath();
    const char* target = out.FullPath();
    if (!source || !target) {
        ConvertResult result;
        result.status = ConvertStatus::kCannotOpenInput;
        result.reason = "the file has no name";
        return result;
    }
    // One file at a time here, so each file's search may use every processor.
    ConvertOptions options;
    options.threads = 0;
    return ConvertFile(target, source, options);
}

void RunWorker(HWND dialog)
{
    runState.fileNumber = 0;
    runState.fileTotal = static_cast<int>(conversionQueue.Count());
    FileEntry out;
    while (FileEntry* entry = conversionQueue.Front()) {
        if (!runState.running)
            break;
        UpdateProgress(dialog);
        const int number = runState.fileNumber;
        if (runState.hooks.beforeFile)
            runState.hooks.beforeFile(dialog, number);
        try {
            ConvertResult result;
            if (entry->Problem()) {
                // Found while gathering (an unreadable item, an unlistable folder).
                result.status = ConvertStatus::kCannotOpenInput;
                result.reason = entry->Problem();
            } else {
                result = ConvertEntry(*entry, out);
            }
            if (result.ok())
                RecordConverted(entry->FullPath(), result);
            else
                RecordFailure(entry->FullPath(), result.reason);
        } catch (const std::exception& e) {
            RecordFailure(entry->FullPath(), std::string("internal error: ") + e.what());
        } catch (...) {
            RecordFailure(entry->FullPath(), "internal error");
        }
        if (runState.hooks.afterFile)
            runState.hooks.afterFile(dialog, number);
        conversionQueue.PopFront();
    }
}

void SetText(HWND dialog, int id, const std::string& text)
{
    SetItemText(dialog, id, text);
}

// kMsgWorkerDone: the outcome texts and the buttons of the finished state.
void ShowOutcome(HWND dialog)
{
    runFinished = true;
    EnableWindow(GetDlgItem(dialog, IDC_PROGRESSOK), TRUE);
    EnableWindow(GetDlgItem(dialog, IDC_PROGRESSABORT), FALSE);
    // ABORT may have had the focus; a disabled control keeps no keyboard input.
    SendMessageA(dialog, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(GetDlgItem(dialog, IDC_PROGRESSOK)), TRUE);
    if (runState.running) {
        size_t failed;
        int converted;
        {
            std::lock_guard<std::mutex> hold(outcomeLock);
            failed = failures.size();
            converted = convertedCount;
        }
        SetText(dialog, IDC_STATEGROUP, LoadText(IDS_COMPLETED));
        if (failed == 0) {
            SetText(dialog, IDC_COUNTERLINE, LoadText(IDS_ALLCONVERTED));
        } else {
            SetText(dialog, IDC_COUNTERLINE, FillFormat(LoadText(IDS_SOMECONVERTED), {std::to_string(converted), std::to_string(runState.fileTotal)}));
        }
    } else {
        SetText(dialog, IDC_STATEGROUP, LoadText(IDS_ABORTED));
        SetText(dialog, IDC_COUNTERLINE, LoadText(IDS_INTERRUPTED));
    }
    ShowWindow(mainWindowHandle, SW_SHOW);
}

// kMsgStartWorker. When no thread can be made, every queued file is reported as not
// converted and the run ends at once as aborted, so OK can still close the dialog.
void StartWorker(HWND dialog)
{
    // One worker per dialog: a repeated start message must not start a second one.
    if (workerThread || runFinished)
        return;
    runState.running = true;
    ResetOutcome();
    workerThread = nullptr;
    DWORD error = ERROR_NOT_ENOUGH_MEMORY;
    if (!runState.hooks.failThreadCreation) {
        // Stack size 1 asks for the system's default.
        workerThread = CreateThread(nullptr, 1, ConversionWorker, dialog, 0, nullptr);
        error = GetLastError();
    }
    if (workerThread)
        return;
    runState.fileTotal = static_cast<int>(conversionQueue.Count());
    RecordQueueAsFailed("the conversion thread could not be started: " + fsys::SystemErrorText(error));
    runState.running = false;
    ShowOutcome(dialog);
}

// Waits for the worker to return. Normally it has sent its last message already, but
// the wait still serves sent messages: a worker that is still sending must never find
// this thread blocked.
void JoinWorker()
{
    if (!workerThread)
        return;
    while (MsgWaitForMultipleObjects(1, &workerThread, FALSE, INFINITE, QS_SENDMESSAGE) == WAIT_OBJECT_0 + 1) {
        MSG message;
        PeekMessageA(&message, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
    }
    CloseHandle(workerThread);
    workerThread = nullptr;
}

void CloseRun(HWND dialog)
{
    // Only a forced end can get here with the worker still converting: stop it first.
    runState.running = false;
    JoinWorker();
    conversionQueue.Clear();
    runFinished = false;
    EndDialog(dialog, 0);
}

INT_PTR HandleDialogMessage(HWND dialog, UINT message, WPARAM wParam)
{
    switch (message) {
    case WM_INITDIALOG: {
        runFinished = false;
        CentreOverOwner(dialog);
        ShowWindow(dialog, SW_SHOW);
        HWND bar = GetDlgItem(dialog, IDC_PROGRESSBAR);
        SendMessageA(bar, PBM_SETSTEP, 1, 0);
        // The 32-bit range: a count above 65535 would wrap in PBM_SETRANGE's high word.
        SendMessageA(bar, PBM_SETRANGE32, 0, static_cast<LPARAM>(conversionQueue.Count()));
        SendMessageA(dialog, kMsgStartWorker, 0, 0);
        return TRUE;
    }
    case kMsgStartWorker:
        StartWorker(dialog);
        return TRUE;
    case kMsgWorkerDone:
        ShowOutcome(dialog);
        return TRUE;
    case WM_COMMAND:
        switch (LOWORD(wParam)) {
        case IDC_PROGRESSOK:
            // Only once the worker is done: the queue must not be cleared under it.
            if (runFinished)
                CloseRun(dialog);
            break;
        case IDC_PROGRESSABORT:
            // A click that arrives after the end must not disable OK for good.
            if (!runFinished) {
                runState.running = false;
                EnableWindow(GetDlgItem(dialog, IDC_PROGRESSOK), FALSE);
                EnableWindow(GetDlgItem(dialog, IDC_PROGRESSABORT), FALSE);
                SetText(dialog, IDC_STATEGROUP, LoadText(IDS_ABORTING));
            }
            break;
        default:
            // IDCANCEL (Escape, closing) included: OK is the only way out.
            break;
        }
        return TRUE;
    case WM_ENTERIDLE:
        return TRUE;
    default:
        return FALSE;
    }
}

void ShowProblems(HWND owner)
{
    const std::string text = ConversionProblemsBoxText(LastConversionFailures(), LastCutShortFiles());
    if (text.empty())
        return;
    ShowMessage(owner, text, LoadText(IDS_PROBLEMSCAPTION), MB_OK | MB_ICONWARNING);
}

} // namespace

void CentreOverOwner(HWND dialog)
{
    HWND owner = GetWindow(dialog, GW_OWNER);
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    if (!GetMonitorInfoW(MonitorFromWindow(owner ? owner : dialog, MONITOR_DEFAULTTONEAREST), &monitor))
        return;
    const RECT work = monitor.rcWork;
    RECT around = work;
    if (owner && IsWindowVisible(owner) && !IsIconic(owner))
        GetWindowRect(owner, &around);
    RECT self;
    if (!GetWindowRect(dialog, &self))
        return;
    const int width = self.right - self.left;
    const int height = self.bottom - self.top;
    int x = around.left + (around.right - around.left - width) / 2;
    int y = around.top + (around.bottom - around.top - height) / 2;
    x = std::max(static_cast<int>(work.left), std::min(x, static_cast<int>(work.right) - width));
    y = std::max(static_cast<int>(work.top), std::min(y, static_cast<int>(work.bottom) - height));
    SetWindowPos(dialog, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void StartConversion(HWND mainWindow)
{
    if (!conversionQueue.Front())
        return;
    try {
        mainWindowHandle = mainWindow;
        // A failed dialog must not show the previous run's problems.
        ResetOutcome();
        if (DialogBoxParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDD_PROGRESS), mainWindow, ProgressDialog, 0) ==
            -1)
            RecordQueueAsFailed("the progress window could not be opened: " + fsys::SystemErrorText(GetLastError()));
        ShowProblems(mainWindow);
    } catch (...) {
        // Only allocation can throw here; the run itself is over.
    }
}

INT_PTR CALLBACK ProgressDialog(HWND dialog, UINT message, WPARAM wParam, LPARAM)
{
    try {
        return HandleDialogMessage(dialog, message, wParam);
    } catch (...) {
        return TRUE;
    }
}

DWORD WINAPI ConversionWorker(LPVOID parameter)
{
    HWND dialog = static_cast<HWND>(parameter);
    try {
        RunWorker(dialog);
    } catch (...) {
        // Whatever stopped the loop, the dialog must still learn that the run is over.
    }
    SendMessageA(dialog, kMsgWorkerDone, 0, 0);
    return 0;
}

void UpdateProgress(HWND dialog)
{
    std::string state = LoadText(IDS_ACTIVE);
    const int number = ++runState.fileNumber;
    const int phase = (runState.dotPhase % 3 + 3) % 3;
    state.append(static_cast<size_t>(phase + 1), '.');
    runState.dotPhase = (phase + 1) % 3;

    char counter[64];
    snprintf(counter, sizeof counter, "Converting File %d of %d", number, runState.fileTotal.load());
    SetDlgItemTextA(dialog, IDC_COUNTERLINE, counter);
    SetItemText(dialog, IDC_STATEGROUP, state);
    SendDlgItemMessageA(dialog, IDC_PROGRESSBAR, PBM_STEPIT, 0, 0);
}

std::vector<ConversionFailure> LastConversionFailures()
{
    std::lock_guard<std::mutex> hold(outcomeLock);
    return failures;
}

std::vector<ConversionFailure> LastCutShortFiles()
{
    std::lock_guard<std::mutex> hold(outcomeLock);
    return cutShortFiles;
}

std::string ConversionProblemsBoxText(const std::vector<ConversionFailure>& failed,
                                      const std::vector<ConversionFailure>& cutShort)
{
    std::string text;
    if (!failed.empty())
        text = LoadText(IDS_NOTCONVERTED) + "\n\n" + ConversionProblemsText(failed);
    if (!cutShort.empty())
        text += (text.empty() ? "" : "\n\n") + LoadText(IDS_CUTSHORT) + "\n\n" + ConversionProblemsText(cutShort);
    return text;
}

int LastConvertedCount()
{
    std::lock_guard<std::mutex> hold(outcomeLock);
    return convertedCount;
}

std::string ConversionProblemsText(const std::vector<ConversionFailure>& list, int maxLines)
{
    std::string text;
    const size_t shown = maxLines < 0 ? 0 : std::min(list.size(), static_cast<size_t>(maxLines));
    for (size_t i = 0; i < shown; ++i) {
        if (!text.empty())
            text += "\n";
        text += list[i].path + ": " + list[i].reason;
    }
    if (list.size() > shown) {
        char more[48];
        snprintf(more, sizeof more, "...and %u more", static_cast<unsigned>(list.size() - shown));
        if (!text.empty())
            text += "\n";
        text += more;
    }
    return text;
}
