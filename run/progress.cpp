// The conversion run: the modal progress dialog and its worker threads.
#include "progress.h"

#include "gather.h"
#include "packedsound.h"
#include "queue.h"
#include "filesystem.h"
#include "pathrules.h"
#include "reportwindow.h"
#include "resource.h"
#include "texts.h"

#include <commctrl.h>

#include <algorithm>
#include <climits>
#include <condition_variable>
#include <cstdio>
#include <exception>
#include <map>
#include <mutex>
#include <thread>

namespace {

using Style = pathrules::WindowsStyle;

// The redraw timer of the progress dialog: at most ten redraws a second, however many
// files a second the workers get through.
constexpr UINT_PTR kRedrawTimer = 1;
constexpr UINT kRedrawMilliseconds = 100;

// Set by StartConversion, read by the dialog on the same (user-interface) thread.
HWND mainWindowHandle = nullptr;
// True while StartConversion runs its dialogs: a call made from inside them (a drop)
// only hands files over.
bool inConversion = false;
// True from kMsgWorkerDone until the dialog closes; the buttons act only in their state.
bool runFinished = false;
// The open progress dialog, for a drop that joins the run; null between runs.
HWND runDialog = nullptr;

// One file of a run, its output path fixed when it was handed over.
struct Job {
    std::string source; // as shown (no doubled separators)
    std::string root;   // the folder of the item it came from; empty for a file on its own
    std::string outputFolder;
    std::string output;
    uint64_t bytes = 0;
    std::string problem; // found before the run: the job fails without being tried
};

// The run's jobs, shared by the user-interface thread (which appends) and the workers
// (which take them in order), under runLock.
std::mutex runLock;
std::condition_variable runChanged;
std::vector<Job> jobs;
size_t nextJob = 0;
int busyWorkers = 0;
int liveWorkers = 0;
// True while the workers take jobs; a hand-over then joins the run.
bool acceptingJobs = false;
// Output path keys of the run and the source that claimed each; the same source and
// output handed over again is a repeat.
std::map<std::string, std::string> claimedOutputs;
std::vector<HANDLE> workerThreads;

// The outcome of a run. The workers append while it runs; the dialog reads it after
// kMsgWorkerDone.
std::mutex outcomeLock;
std::vector<ConversionFailure> failures;
std::vector<ConversionFailure> cutShortFiles; // converted, with how much of the sound was there
std::vector<ConversionFailure> notBegunFiles; // left out by ABORT
int convertedCount = 0;

void ResetOutcome()
{
    std::lock_guard<std::mutex> hold(outcomeLock);
    failures.clear();
    cutShortFiles.clear();
    notBegunFiles.clear();
    convertedCount = 0;
}

// Paths as the user reads them: a directory that ended with a separator must not show
// as C:\dir\\name.wav.
std::string Shown(const char* path)
{
    return path ? pathrules::ShownPath<Style>(path) : "(unnamed file)";
}

void RecordFailure(const std::string& path, std::string reason)
{
    std::lock_guard<std::mutex> hold(outcomeLock);
    failures.push_back({path, std::move(reason)});
}

void RecordConverted(const std::string& path, const ConvertResult& result)
{
    std::lock_guard<std::mutex> hold(outcomeLock);
    ++convertedCount;
    if (result.dataClamped)
        cutShortFiles.push_back({path, CutShortText(result)});
}

// Two paths that name one file on Windows give one key: the same separators and
// levels, case ignored.
std::string OutputKey(const std::string& path)
{
    std::string key = pathrules::LexicallyNormal<Style>(path);
    for (char& c : key)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return key;
}

uint64_t SourceBytes(const std::string& path)
{
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW(fsys::WidePath(path).c_str(), GetFileExInfoStandard, &data))
        return 0;
    return (uint64_t{data.nFileSizeHigh} << 32) | data.nFileSizeLow;
}

// Files handed over that did not join a run (it was ending): the next run takes them
// first. Owned by the user-interface thread.
std::vector<Job> pendingJobs;

// Takes every queued entry off the queue with its output path (from the entry's own
// root and the output folder now) and its size, and puts the files waiting so far into
// the run. With join only while the workers still take jobs: otherwise they wait in
// pendingJobs for the next run, and false. Runs on the user-interface thread.
bool HandOverQueue(bool join)
{
    for (FileEntry* entry = conversionQueue.Front(); entry; entry = conversionQueue.Front()) {
        Job job;
        job.source = Shown(entry->FullPath());
        job.root = conversionQueue.FrontRoot() ? Shown(conversionQueue.FrontRoot()) : std::string();
        if (entry->Problem()) {
            job.problem = entry->Problem();
        } else {
            FileEntry out;
            ComposeOutputEntry(*entry, conversionQueue.FrontRoot(), conversionQueue.OutputFolder(), out);
            job.outputFolder = out.Directory() ? out.Directory() : "";
            job.output = out.FullPath() ? Shown(out.FullPath()) : std::string();
            job.bytes = SourceBytes(job.source);
        }
        pendingJobs.push_back(std::move(job));
        conversionQueue.PopFront();
    }
    std::lock_guard<std::mutex> hold(runLock);
    if (join && !(acceptingJobs && runState.running))
        return false;
    uint64_t bytes = 0;
    int added = 0;
    for (Job& job : pendingJobs) {
        if (job.problem.empty() && !job.output.empty()) {
            const auto claimed = claimedOutputs.emplace(OutputKey(job.output), job.source);
            if (!claimed.second) {
                if (OutputKey(claimed.first->second) == OutputKey(job.source))
                    continue; // the same file again: converted once
                job.problem = "would write " + job.output + " too, the output of " + claimed.first->second +
                              "; not converted";
            }
        }
        bytes += job.bytes;
        ++added;
        jobs.push_back(std::move(job));
    }
    pendingJobs.clear();
    runState.fileTotal += added;
    runState.bytesTotal += bytes;
    runChanged.notify_all();
    return true;
}

// Everything handed over and not begun, reported with reason and taken off the run.
void RecordJobsAsFailed(const std::string& reason)
{
    std::lock_guard<std::mutex> hold(runLock);
    for (; nextJob < jobs.size(); ++nextJob)
        RecordFailure(jobs[nextJob].source, reason);
}

ConvertResult Failed(ConvertStatus status, std::string reason)
{
    ConvertResult result;
    result.status = status;
    result.reason = std::move(reason);
    return result;
}

bool IsReadOnlyFile(const std::string& path)
{
    const DWORD attributes = GetFileAttributesW(fsys::WidePath(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY) &&
           (attributes & FILE_ATTRIBUTE_READONLY);
}

// Converts one job; a failed result carries the reason to show. Progress goes into
// the run's bytes as the encoder reports its blocks.
ConvertResult ConvertJob(const Job& job, unsigned threads)
{
    if (!job.problem.empty())
        return Failed(ConvertStatus::kCannotOpenInput, job.problem);
    if (job.output.empty())
        return Failed(ConvertStatus::kCannotOpenInput, "the file has no name");
    // Flat output too: the output folder may have been removed since it was chosen.
    MakeDirectories(job.outputFolder.c_str());
    // Windows refuses to rename over a read-only file and Wine does not: both get the
    // same answer here, and the file the user protected stays as it is.
    if (IsReadOnlyFile(job.output))
        return Failed(ConvertStatus::kCannotCreateOutput, "the existing output is read-only; not replaced");
    ConvertOptions options;
    options.threads = threads;
    uint64_t reported = 0;
    options.progress = [&](uint64_t bytesCoded) {
        const uint64_t now = std::min(bytesCoded, job.bytes);
        if (now > reported) {
            runState.bytesDone += now - reported;
            reported = now;
        }
    };
    ConvertResult result = ConvertFile(job.output.c_str(), job.source.c_str(), options);
    if (job.bytes > reported)
        runState.bytesDone += job.bytes - reported;
    return result;
}

unsigned WorkerCount()
{
    const unsigned asked = runState.workers;
    const unsigned n = asked ? asked : std::thread::hardware_concurrency();
    return std::max(1u, std::min(n, 64u));
}

// Takes jobs until there are none left (or ABORT was pressed) and no other worker is
// busy: a busy worker's file may still be followed by a drop that joins the run, and
// the idle workers wait for it.
void RunWorker(HWND dialog, unsigned workers)
{
    for (;;) {
        Job job;
        int number = 0;
        unsigned threads = 1;
        {
            std::unique_lock<std::mutex> hold(runLock);
            for (;;) {
                if (runState.running && nextJob < jobs.size())
                    break;
                if (busyWorkers == 0) {
                    acceptingJobs = false;
                    runChanged.notify_all();
                    return;
                }
                runChanged.wait(hold);
            }
            job = jobs[nextJob++];
            ++busyWorkers;
            number = ++runState.fileNumber;
            const int phase = (runState.dotPhase % 3 + 3) % 3;
            runState.dots = phase + 1;
            runState.dotPhase = (phase + 1) % 3;
            // Processors the other files leave idle go to this file's own search threads,
            // so one long file uses them too; the bytes are the same for any count.
            const size_t inRun = jobs.size() - nextJob + static_cast<size_t>(busyWorkers);
            threads = std::max(1u, static_cast<unsigned>(workers / std::max<size_t>(inRun, 1)));
        }
        // However this file ends, the worker is idle again afterwards: the others wait
        // for that before they end the run.
        struct Idle {
            ~Idle()
            {
                std::lock_guard<std::mutex> hold(runLock);
                --busyWorkers;
                runChanged.notify_all();
            }
        } idle;
        if (runState.hooks.beforeFile)
            runState.hooks.beforeFile(dialog, number);
        try {
            const ConvertResult result = ConvertJob(job, threads);
            if (result.ok())
                RecordConverted(job.source, result);
            else
                RecordFailure(job.source, result.reason);
        } catch (const std::exception& e) {
            RecordFailure(job.source, std::string("internal error: ") + e.what());
        } catch (...) {
            RecordFailure(job.source, "internal error");
        }
        if (runState.hooks.afterFile)
            runState.hooks.afterFile(dialog, number);
    }
}

void SetText(HWND dialog, int id, const std::string& text)
{
    SetItemText(dialog, id, text);
}

// What the dialog shows now, so a redraw sets only what changed.
struct ShownState {
    int fileNumber = -1;
    int fileTotal = -1;
    int dots = -1; // -2: the state line shows something else now
    int dotsFile = -1;
    int barTop = -1;
    int barPosition = -1;
} shownNow;

// The bar's range is the run's source bytes, shifted right until it fits a control's
// int range.
int BarUnits(uint64_t bytes, uint64_t total)
{
    int shift = 0;
    while ((total >> shift) > static_cast<uint64_t>(INT_MAX))
        ++shift;
    return static_cast<int>(std::min(bytes, total) >> shift);
}

// kMsgWorkerDone: the outcome texts and the buttons of the finished state.
void ShowOutcome(HWND dialog)
{
    if (runFinished)
        return;
    runFinished = true;
    KillTimer(dialog, kRedrawTimer);
    RefreshProgress(dialog);
    {
        // Files that ABORT left out are named, so the user knows what is on disk.
        std::lock_guard<std::mutex> hold(runLock);
        acceptingJobs = false;
        std::lock_guard<std::mutex> holdOutcome(outcomeLock);
        for (; nextJob < jobs.size(); ++nextJob)
            notBegunFiles.push_back({jobs[nextJob].source, std::string()});
    }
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

// kMsgStartWorker. When no thread can be made, every handed-over file is reported as
// not converted and the run ends at once as aborted, so OK can still close the dialog.
void StartWorkers(HWND dialog)
{
    // One set of workers per dialog: a repeated start message must not start more.
    if (!workerThreads.empty() || runFinished)
        return;
    runState.running = true;
    const unsigned count = WorkerCount();
    DWORD error = ERROR_NOT_ENOUGH_MEMORY;
    {
        std::lock_guard<std::mutex> hold(runLock);
        acceptingJobs = true;
        liveWorkers = 0;
    }
    for (unsigned i = 0; i < count && !runState.hooks.failThreadCreation; ++i) {
        {
            std::lock_guard<std::mutex> hold(runLock);
            ++liveWorkers;
        }
        // Stack size 1 asks for the system's default.
        HANDLE thread = CreateThread(nullptr, 1, ConversionWorker, dialog, CREATE_SUSPENDED, nullptr);
        if (!thread) {
            error = GetLastError();
            std::lock_guard<std::mutex> hold(runLock);
            --liveWorkers;
            break;
        }
        workerThreads.push_back(thread);
    }
    if (!workerThreads.empty()) {
        for (HANDLE thread : workerThreads)
            ResumeThread(thread);
        return;
    }
    {
        std::lock_guard<std::mutex> hold(runLock);
        acceptingJobs = false;
    }
    RecordJobsAsFailed("the conversion thread could not be started: " + fsys::SystemErrorText(error));
    runState.running = false;
    ShowOutcome(dialog);
}

// Waits for the workers to return. Normally the last has sent its message already, but
// the wait still serves sent messages: a worker that is still sending must never find
// this thread blocked.
void JoinWorkers()
{
    for (HANDLE thread : workerThreads) {
        while (MsgWaitForMultipleObjects(1, &thread, FALSE, INFINITE, QS_SENDMESSAGE) == WAIT_OBJECT_0 + 1) {
            MSG message;
            PeekMessageA(&message, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
        }
        CloseHandle(thread);
    }
    workerThreads.clear();
}

void CloseRun(HWND dialog)
{
    // Only a forced end can get here with workers still converting: stop them first.
    runState.running = false;
    {
        std::lock_guard<std::mutex> hold(runLock);
        runChanged.notify_all();
    }
    JoinWorkers();
    runFinished = false;
    runDialog = nullptr;
    EndDialog(dialog, 0);
}

INT_PTR HandleDialogMessage(HWND dialog, UINT message, WPARAM wParam)
{
    switch (message) {
    case WM_INITDIALOG: {
        runFinished = false;
        runDialog = dialog;
        shownNow = ShownState();
        CentreOverOwner(dialog);
        ShowWindow(dialog, SW_SHOW);
        RefreshProgress(dialog);
        SetTimer(dialog, kRedrawTimer, kRedrawMilliseconds, nullptr);
        SendMessageA(dialog, kMsgStartWorker, 0, 0);
        return TRUE;
    }
    case kMsgStartWorker:
        StartWorkers(dialog);
        return TRUE;
    case kMsgWorkerDone:
        ShowOutcome(dialog);
        return TRUE;
    case kMsgRefresh:
        RefreshProgress(dialog);
        return TRUE;
    case WM_TIMER:
        if (wParam == kRedrawTimer)
            RefreshProgress(dialog);
        return TRUE;
    case WM_COMMAND:
        switch (LOWORD(wParam)) {
        case IDC_PROGRESSOK:
            // Only once the workers are done: nothing may be cleared under them.
            if (runFinished)
                CloseRun(dialog);
            break;
        case IDC_PROGRESSABORT:
            // A click that arrives after the end must not disable OK for good.
            if (!runFinished) {
                {
                    std::lock_guard<std::mutex> hold(runLock);
                    runState.running = false;
                    runChanged.notify_all();
                }
                EnableWindow(GetDlgItem(dialog, IDC_PROGRESSOK), FALSE);
                EnableWindow(GetDlgItem(dialog, IDC_PROGRESSABORT), FALSE);
                SetText(dialog, IDC_STATEGROUP, LoadText(IDS_ABORTING));
                shownNow.dots = -2; // the aborting text stays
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

// The report window, when a file failed, was converted from a source cut short or was
// left out by ABORT; each file named below the folder of the item it came from.
void ShowProblems(HWND owner)
{
    std::map<std::string, std::string> roots;
    {
        std::lock_guard<std::mutex> hold(runLock);
        for (const Job& job : jobs)
            roots.emplace(job.source, job.root);
    }
    std::vector<ReportRow> rows;
    auto add = [&](ReportGroup group, const std::vector<ConversionFailure>& files) {
        for (const ConversionFailure& file : files) {
            const auto root = roots.find(file.path);
            rows.push_back({group, file.path, root != roots.end() ? root->second : std::string(), file.reason});
        }
    };
    add(ReportGroup::kNotConverted, LastConversionFailures());
    add(ReportGroup::kCutShort, LastCutShortFiles());
    add(ReportGroup::kNotBegun, LastNotBegunFiles());
    ShowConversionReport(owner, std::move(rows));
}

// A new run: nothing handed over yet, the counters at zero.
void ResetRun()
{
    std::lock_guard<std::mutex> hold(runLock);
    jobs.clear();
    nextJob = 0;
    busyWorkers = 0;
    acceptingJobs = false;
    claimedOutputs.clear();
    runState.fileNumber = 0;
    runState.fileTotal = 0;
    runState.bytesDone = 0;
    runState.bytesTotal = 0;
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
    try {
        if (inConversion) {
            // A drop inside the run's dialog or report window: it joins the run while the
            // workers take files, else it waits for the loop below.
            if (HandOverQueue(true) && runDialog)
                PostMessageA(runDialog, kMsgRefresh, 0, 0);
            return;
        }
        if (!conversionQueue.Front() && pendingJobs.empty())
            return;
        inConversion = true;
        mainWindowHandle = mainWindow;
        while (conversionQueue.Front() || !pendingJobs.empty()) {
            ResetRun();
            // A failed dialog must not show the previous run's problems.
            ResetOutcome();
            HandOverQueue(false);
            {
                std::lock_guard<std::mutex> hold(runLock);
                if (jobs.empty())
                    continue;
            }
            if (DialogBoxParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDD_PROGRESS), mainWindow, ProgressDialog,
                                0) == -1)
                RecordJobsAsFailed("the progress window could not be opened: " + fsys::SystemErrorText(GetLastError()));
            runDialog = nullptr;
            ShowProblems(mainWindow);
        }
        inConversion = false;
    } catch (...) {
        // Only allocation can throw here; the run itself is over.
        inConversion = false;
    }
}

bool ConversionRunOpen()
{
    return inConversion;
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
        RunWorker(dialog, WorkerCount());
    } catch (...) {
        // Whatever stopped the loop, the dialog must still learn that the run is over.
    }
    bool last = false;
    {
        std::lock_guard<std::mutex> hold(runLock);
        // A worker that ends early (an exception) leaves the rest to the others.
        runChanged.notify_all();
        last = --liveWorkers == 0;
        if (last)
            acceptingJobs = false;
    }
    if (last)
        SendMessageA(dialog, kMsgWorkerDone, 0, 0);
    return 0;
}

void RefreshProgress(HWND dialog)
{
    const int number = runState.fileNumber;
    const int total = runState.fileTotal;
    if (number > 0 && (number != shownNow.fileNumber || total != shownNow.fileTotal)) {
        char counter[64];
        snprintf(counter, sizeof counter, "Converting File %d of %d", number, total);
        SetDlgItemTextA(dialog, IDC_COUNTERLINE, counter);
        shownNow.fileNumber = number;
        shownNow.fileTotal = total;
    }
    const int dots = runState.dots;
    if (number > 0 && shownNow.dots != -2 && !runFinished && (dots != shownNow.dots || number != shownNow.dotsFile)) {
        std::string state = LoadText(IDS_ACTIVE);
        state.append(static_cast<size_t>(std::max(dots, 1)), '.');
        SetItemText(dialog, IDC_STATEGROUP, state);
        shownNow.dots = dots;
        shownNow.dotsFile = number;
    }
    const uint64_t totalBytes = runState.bytesTotal;
    const int top = BarUnits(totalBytes, totalBytes);
    const int position = BarUnits(runState.bytesDone, totalBytes);
    HWND bar = GetDlgItem(dialog, IDC_PROGRESSBAR);
    if (top != shownNow.barTop) {
        SendMessageA(bar, PBM_SETRANGE32, 0, top);
        shownNow.barTop = top;
        shownNow.barPosition = -1;
    }
    if (position != shownNow.barPosition) {
        SendMessageA(bar, PBM_SETPOS, static_cast<WPARAM>(position), 0);
        shownNow.barPosition = position;
    }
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

std::vector<ConversionFailure> LastNotBegunFiles()
{
    std::lock_guard<std::mutex> hold(outcomeLock);
    return notBegunFiles;
}

int LastConvertedCount()
{
    std::lock_guard<std::mutex> hold(outcomeLock);
    return convertedCount;
}
