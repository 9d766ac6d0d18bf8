// The conversion run: the modal progress dialog and its worker threads.
#include "progress.h"

#include "conversion.h"
#include "gather.h"
#include "packedsound.h"
#include "plan.h"
#include "queue.h"
#include "filesystem.h"
#include "pathrules.h"
#include "reportwindow.h"
#include "temporaries.h"
#include "resource.h"
#include "texts.h"
#include "window.h"

#include <commctrl.h>

#include <algorithm>
#include <climits>
#include <condition_variable>
#include <cstdio>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

namespace {

using Style = pathrules::WindowsStyle;

// The redraw timer of the progress dialog: at most ten redraws a second, however many
// files a second the workers get through.
constexpr UINT_PTR kRedrawTimer = 1;
constexpr UINT kRedrawMilliseconds = 100;

// Ends the program, naming the step, unless called on the thread that runs the
// dialogs: the rule "only the user-interface thread touches this" breaks silently
// otherwise.
void ExpectUiThread(const char* step);

// Everything a run shares, each field marked with who may touch it:
//   UI    the user-interface thread alone (ExpectUiThread checks it);
//   lock  with lock held, by any thread;
//   fixed set by the user-interface thread before the workers start and only read
//         until they have ended.
struct Run {
    DWORD uiThread = 0;             // fixed: set by StartConversion
    HWND mainWindow = nullptr;      // UI
    bool inConversion = false;      // UI: StartConversion's dialogs are open; a drop only hands files over
    bool finished = false;          // UI: from kMsgWorkerDone until the dialog closes
    HWND dialog = nullptr;          // UI: the open progress dialog, for a drop that joins the run
    std::vector<HANDLE> threads;    // UI
    std::vector<jobs::FileJob> pending; // UI: handed over while no run took them (it was ending)
    jobs::RunClaims claims;         // UI: the run's outputs, each with the source that claimed it
    size_t accounted = 0;           // UI: files before this index were already named as failed
    std::vector<ReportRow> temporaryRows; // UI: what the run did with the temporaries in its output folders

    std::unique_ptr<jobs::RunPool> pool; // fixed (the pool keeps its own lock)
    jobs::FolderMaker folders;           // keeps its own lock

    std::mutex lock; // guards the fields below
    std::vector<jobs::FileJob> files;        // lock: the run's files, in the order handed over
    int liveWorkers = 0;                     // lock
    std::vector<ConversionFailure> failures; // lock
    std::vector<ConversionFailure> cutShortFiles; // lock: converted, with how much of the sound was there
    std::vector<ConversionFailure> notBegunFiles; // lock: left out by ABORT
    // lock: files the pool took back to try again alone (a full disk), each with what
    // its first try said, which stands if the run stops before the second.
    std::map<size_t, ConversionFailure> takenBack;
} run;

void ExpectUiThread(const char* step)
{
    // Cheap beside what each step does, so on in every build: a broken rule shows in
    // the tests under Wine, which run the optimised program.
    if (run.uiThread != 0 && GetCurrentThreadId() != run.uiThread) {
        fprintf(stderr, "internal error: %s off the user-interface thread\n", step);
        abort();
    }
}

void ResetOutcome()
{
    std::lock_guard<std::mutex> hold(run.lock);
    run.failures.clear();
    run.cutShortFiles.clear();
    run.notBegunFiles.clear();
    run.takenBack.clear();
}

// Paths as the user reads them: a directory that ended with a separator must not show
// as C:\dir\\name.wav.
std::string Shown(const char* path)
{
    return path ? pathrules::ShownPath<Style>(path) : "(unnamed file)";
}

uint64_t SourceBytes(const std::string& path)
{
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW(fsys::WidePath(path).c_str(), GetFileExInfoStandard, &data))
        return 0;
    return (uint64_t{data.nFileSizeHigh} << 32) | data.nFileSizeLow;
}

// Why folder could not be made, without the "cannot create folder ..." in front that
// the message around it says already in its own words.
std::string OutputFolderReason(const std::string& folder, const std::string& error)
{
    const std::string made = "cannot create folder " + folder + ": ";
    return error.compare(0, made.size(), made) == 0 ? error.substr(made.size()) : error;
}

// Takes every queued entry off the queue with its output path (from the entry's own
// root and the output folder now) and its size, and puts the files waiting so far into
// the run. With join only while the workers still take files: otherwise they wait in
// run.pending for the next run, and false.
bool HandOverQueue(bool join)
{
    ExpectUiThread("handing files over");
    // The output folder first: when it cannot be made (its drive is gone) no file of the
    // queue can be converted, and one message says why instead of a failure per file.
    if (conversionQueue.Front() && conversionQueue.OutputFolder()) {
        const std::string folder = Shown(conversionQueue.OutputFolder());
        std::string error;
        if (!run.folders.Make(folder, error)) {
            conversionQueue.Clear();
            ShowMessage(run.dialog ? run.dialog : run.mainWindow,
                        FillFormat(LoadText(IDS_NOOUTPUTFOLDER), {folder, OutputFolderReason(folder, error)}),
                        LoadText(IDS_APPTITLE), MB_OK | MB_ICONEXCLAMATION);
        }
    }
    for (FileEntry* entry = conversionQueue.Front(); entry; entry = conversionQueue.Front()) {
        jobs::FileJob job;
        job.source = Shown(entry->FullPath());
        job.root = conversionQueue.FrontRoot() ? Shown(conversionQueue.FrontRoot()) : std::string();
        if (entry->Problem()) {
            job.refusal = jobs::Reason::kCannotRead;
            job.refusalText = entry->Problem();
        } else {
            FileEntry out;
            ComposeOutputEntry(*entry, conversionQueue.FrontRoot(), conversionQueue.OutputFolder(), out);
            job.output = out.FullPath() ? Shown(out.FullPath()) : std::string();
            job.sourceBytes = SourceBytes(job.source);
            if (job.output.empty()) {
                job.refusal = jobs::Reason::kCannotRead;
                job.refusalText = "the file has no name";
            }
        }
        run.pending.push_back(std::move(job));
        conversionQueue.PopFront();
    }
    if (join && !runState.running)
        return false;
    std::vector<jobs::FileJob> joining;
    uint64_t bytes = 0;
    for (jobs::FileJob job : run.pending) {
        if (!run.claims.Claim(job))
            continue; // the same file again: converted (or named) once
        bytes += job.sourceBytes;
        joining.push_back(std::move(job));
    }
    {
        std::lock_guard<std::mutex> hold(run.lock);
        const size_t first = run.files.size();
        run.files.insert(run.files.end(), joining.begin(), joining.end());
        // Workers read a file only once the pool hands its index out, after this.
        if (!run.pool->Add(joining.size())) {
            run.files.resize(first);
            return false; // the claims stay: the next run starts them afresh
        }
    }
    run.pending.clear();
    runState.fileTotal += static_cast<int>(joining.size());
    runState.bytesTotal += bytes;
    return true;
}

// Everything handed over and not begun, reported with reason.
void RecordJobsAsFailed(const std::string& reason)
{
    ExpectUiThread("naming the files not converted");
    std::lock_guard<std::mutex> hold(run.lock);
    for (size_t i = std::max(run.accounted, run.pool->Begun()); i < run.files.size(); ++i)
        run.failures.push_back({run.files[i].source, reason});
    run.accounted = run.files.size();
}

unsigned WorkerCount()
{
    const unsigned asked = runState.workers;
    const unsigned n = asked ? asked : std::thread::hardware_concurrency();
    return std::max(1u, std::min(n, 64u));
}

// What became of one file: converted (cutShort saying how much of the sound was
// there, when not all of it), or why not.
struct FileEnd {
    bool converted = false;
    bool lacksRoom = false; // failed for want of room on the output's disk
    std::string failure;
    std::string cutShort;
};

// Converts one file through the conversion operation, the GUI's rules (an earlier QSX
// output is replaced, any other file at the output path kept and named). The bar counts
// the bytes of the files converted: this file's go in as the encoder reports its
// blocks, and out again if it is not converted after all.
FileEnd ConvertJob(const jobs::FileJob& job, unsigned threads)
{
    jobs::FileOptions options;
    options.threads = threads;
    uint64_t reported = 0;
    options.progress = [&](uint64_t bytesCoded) {
        const uint64_t now = std::min(bytesCoded, job.sourceBytes);
        if (now > reported) {
            runState.bytesDone += now - reported;
            reported = now;
        }
    };
    jobs::RunPool& pool = *run.pool;
    options.cancelled = [&pool] { return pool.Cancelled(); };
    FileEnd end;
    jobs::FileResult result;
    try {
        result = jobs::ConvertOneFile(job, options, run.folders);
    } catch (...) {
        runState.bytesDone -= reported;
        throw;
    }
    if (result.outcome == jobs::Outcome::kConverted) {
        runState.bytesDone += job.sourceBytes - reported;
        end.converted = true;
        if (result.converted.dataClamped)
            end.cutShort = CutShortText(result.converted);
        return end;
    }
    runState.bytesDone -= reported;
    end.lacksRoom = jobs::LacksRoom(result);
    // What stood at the output path is named in the table's words: the user knows the
    // output folder, and the source names the file.
    switch (result.reason) {
    case jobs::Reason::kOutputNotQsx:
    case jobs::Reason::kOutputReadOnly:
    case jobs::Reason::kOutputNotAFile:
        end.failure = jobs::ReasonText(result.reason);
        break;
    default:
        end.failure = result.text;
        break;
    }
    return end;
}

// Takes files until there are none left (or ABORT was pressed) and no other worker is
// busy: a busy worker's file may still be followed by a drop that joins the run, and
// the idle workers wait for it (the pool's rule). A file the pool takes back (a full
// disk) is listed only after its second try.
void RunWorker(HWND dialog)
{
    jobs::RunPool& pool = *run.pool;
    size_t index = 0;
    unsigned threads = 1;
    while (pool.Take(index, threads)) {
        jobs::FileJob job;
        {
            std::lock_guard<std::mutex> hold(run.lock);
            job = run.files[index];
        }
        const int number = ++runState.fileNumber;
        const int phase = (runState.dotPhase % 3 + 3) % 3;
        runState.dots = phase + 1;
        runState.dotPhase = (phase + 1) % 3;
        FileEnd end;
        try {
            if (runState.hooks.beforeFile)
                runState.hooks.beforeFile(dialog, number);
            end = ConvertJob(job, threads);
        } catch (const std::exception& e) {
            end = FileEnd();
            end.failure = std::string("internal error: ") + e.what();
        } catch (...) {
            end = FileEnd();
            end.failure = jobs::ReasonText(jobs::Reason::kInternalError);
        }
        {
            // Held while the pool decides, so a second try (on any worker) comes after.
            std::lock_guard<std::mutex> hold(run.lock);
            run.takenBack.erase(index);
            if (!pool.Finished(index, end.lacksRoom))
                run.takenBack[index] = {job.source, end.failure};
            else if (!end.converted)
                run.failures.push_back({job.source, end.failure});
            else if (!end.cutShort.empty())
                run.cutShortFiles.push_back({job.source, end.cutShort});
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
    ExpectUiThread("showing the outcome");
    if (run.finished)
        return;
    run.finished = true;
    KillTimer(dialog, kRedrawTimer);
    RefreshProgress(dialog);
    run.pool->StopAfterCurrent(); // a drop from now on waits for the next run
    size_t failed = 0;
    {
        // Files that ABORT left out are named, so the user knows what is on disk.
        std::lock_guard<std::mutex> hold(run.lock);
        for (size_t i = std::max(run.accounted, run.pool->Begun()); i < run.files.size(); ++i)
            run.notBegunFiles.push_back({run.files[i].source, std::string()});
        run.accounted = run.files.size();
        // Taken back for a second try that ABORT kept from coming: the first one stands.
        for (const auto& held : run.takenBack)
            run.failures.push_back(held.second);
        run.takenBack.clear();
        failed = run.failures.size();
    }
    EnableWindow(GetDlgItem(dialog, IDC_PROGRESSOK), TRUE);
    EnableWindow(GetDlgItem(dialog, IDC_PROGRESSABORT), FALSE);
    // ABORT may have had the focus; a disabled control keeps no keyboard input.
    SendMessageA(dialog, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(GetDlgItem(dialog, IDC_PROGRESSOK)), TRUE);
    if (runState.running) {
        const int total = runState.fileTotal;
        const int converted = total - static_cast<int>(failed);
        SetText(dialog, IDC_STATEGROUP, LoadText(IDS_COMPLETED));
        if (failed == 0) {
            SetText(dialog, IDC_COUNTERLINE, LoadText(IDS_ALLCONVERTED));
        } else {
            SetText(dialog, IDC_COUNTERLINE, FillFormat(LoadText(IDS_SOMECONVERTED), {std::to_string(converted), std::to_string(total)}));
        }
    } else {
        SetText(dialog, IDC_STATEGROUP, LoadText(IDS_ABORTED));
        SetText(dialog, IDC_COUNTERLINE, LoadText(IDS_INTERRUPTED));
    }
    ShowWindow(run.mainWindow, SW_SHOW);
}

// kMsgStartWorker. When no thread can be made, every handed-over file is reported as
// not converted and the run ends at once as aborted, so OK can still close the dialog.
void StartWorkers(HWND dialog)
{
    // One set of workers per dialog: a repeated start message must not start more.
    ExpectUiThread("starting the workers");
    if (!run.threads.empty() || run.finished)
        return;
    runState.running = true;
    const unsigned count = WorkerCount();
    DWORD error = ERROR_NOT_ENOUGH_MEMORY;
    {
        std::lock_guard<std::mutex> hold(run.lock);
        run.liveWorkers = 0;
    }
    for (unsigned i = 0; i < count && !runState.hooks.failThreadCreation; ++i) {
        {
            std::lock_guard<std::mutex> hold(run.lock);
            ++run.liveWorkers;
        }
        // Stack size 1 asks for the system's default.
        HANDLE thread = CreateThread(nullptr, 1, ConversionWorker, dialog, CREATE_SUSPENDED, nullptr);
        if (!thread) {
            error = GetLastError();
            std::lock_guard<std::mutex> hold(run.lock);
            --run.liveWorkers;
            break;
        }
        run.threads.push_back(thread);
    }
    if (!run.threads.empty()) {
        for (HANDLE thread : run.threads)
            ResumeThread(thread);
        return;
    }
    run.pool->StopAfterCurrent();
    RecordJobsAsFailed("the conversion thread could not be started: " + fsys::SystemErrorText(error));
    runState.running = false;
    ShowOutcome(dialog);
}

// Waits for the workers to return. Normally the last has sent its message already, but
// the wait still serves sent messages: a worker that is still sending must never find
// this thread blocked.
void JoinWorkers()
{
    ExpectUiThread("waiting for the workers");
    for (HANDLE thread : run.threads) {
        while (MsgWaitForMultipleObjects(1, &thread, FALSE, INFINITE, QS_SENDMESSAGE) == WAIT_OBJECT_0 + 1) {
            MSG message;
            PeekMessageA(&message, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
        }
        CloseHandle(thread);
    }
    run.threads.clear();
}

void CloseRun(HWND dialog)
{
    // Only a forced end can get here with workers still converting: stop them first.
    runState.running = false;
    run.pool->StopNow();
    JoinWorkers();
    run.finished = false;
    run.dialog = nullptr;
    EndDialog(dialog, 0);
}

INT_PTR HandleDialogMessage(HWND dialog, UINT message, WPARAM wParam)
{
    switch (message) {
    case WM_INITDIALOG: {
        run.finished = false;
        run.dialog = dialog;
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
            if (run.finished)
                CloseRun(dialog);
            break;
        case IDC_PROGRESSABORT:
            // A click that arrives after the end must not disable OK for good.
            if (!run.finished) {
                // The files in progress end too, at their next block, as not converted.
                runState.running = false;
                run.pool->StopNow();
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
        std::lock_guard<std::mutex> hold(run.lock);
        for (const jobs::FileJob& job : run.files)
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
    rows.insert(rows.end(), run.temporaryRows.begin(), run.temporaryRows.end());
    ShowConversionReport(owner, std::move(rows));
}

// The temporaries a killed conversion left in the run's output folders can never be
// finished: removed before the workers start (the report says so), as qsx convert does.
void TidyOutputFolders()
{
    ExpectUiThread("tidying the output folders");
    std::vector<std::string> outputs;
    {
        std::lock_guard<std::mutex> hold(run.lock);
        for (const jobs::FileJob& job : run.files)
            outputs.push_back(job.output);
    }
    run.temporaryRows = TemporaryRows(jobs::TidyTemporaries(jobs::OutputFolders(outputs)));
}

// A new run: nothing handed over yet, the counters at zero.
void ResetRun()
{
    ExpectUiThread("starting a run");
    {
        std::lock_guard<std::mutex> hold(run.lock);
        run.files.clear();
    }
    run.accounted = 0;
    run.temporaryRows.clear();
    run.claims.Clear();
    run.folders.Clear();
    run.pool = std::make_unique<jobs::RunPool>(WorkerCount());
    runState.fileNumber = 0;
    runState.fileTotal = 0;
    runState.bytesDone = 0;
    runState.bytesTotal = 0;
}

} // namespace

void StartConversion(HWND mainWindow)
{
    try {
        if (run.inConversion) {
            // A drop inside the run's dialog or report window: it joins the run while the
            // workers take files, else it waits for the loop below.
            if (HandOverQueue(true) && run.dialog)
                PostMessageA(run.dialog, kMsgRefresh, 0, 0);
            return;
        }
        if (!conversionQueue.Front() && run.pending.empty())
            return;
        run.inConversion = true;
        // The thread that runs the dialogs; a call from inside them comes on it too.
        run.uiThread = GetCurrentThreadId();
        run.mainWindow = mainWindow;
        while (conversionQueue.Front() || !run.pending.empty()) {
            ResetRun();
            // A failed dialog must not show the previous run's problems.
            ResetOutcome();
            HandOverQueue(false);
            {
                std::lock_guard<std::mutex> hold(run.lock);
                if (run.files.empty())
                    continue;
            }
            TidyOutputFolders();
            if (DialogBoxParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDD_PROGRESS), mainWindow, ProgressDialog,
                                0) == -1)
                RecordJobsAsFailed("the progress window could not be opened: " + fsys::SystemErrorText(GetLastError()));
            run.dialog = nullptr;
            ShowProblems(mainWindow);
        }
        run.inConversion = false;
    } catch (...) {
        // Only allocation can throw here; the run itself is over.
        run.inConversion = false;
    }
}

bool ConversionRunOpen()
{
    return run.inConversion;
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
    bool last = false;
    {
        std::lock_guard<std::mutex> hold(run.lock);
        last = --run.liveWorkers == 0;
    }
    if (last)
        SendMessageA(dialog, kMsgWorkerDone, 0, 0);
    return 0;
}

void RefreshProgress(HWND dialog)
{
    // Files ended and the one in hand: with many workers the first files all begin at
    // once, and "File 15 of 40" at the start would read as if 14 were done.
    const int begun = runState.fileNumber;
    const int number = begun > 0 && run.pool ? static_cast<int>(std::min<size_t>(run.pool->CounterNumber(), INT_MAX)) : 0;
    const int total = runState.fileTotal;
    if (number > 0 && (number != shownNow.fileNumber || total != shownNow.fileTotal)) {
        char counter[64];
        snprintf(counter, sizeof counter, "Converting File %d of %d", number, total);
        SetDlgItemTextA(dialog, IDC_COUNTERLINE, counter);
        shownNow.fileNumber = number;
        shownNow.fileTotal = total;
    }
    const int dots = runState.dots;
    if (begun > 0 && shownNow.dots != -2 && !run.finished && (dots != shownNow.dots || begun != shownNow.dotsFile)) {
        std::string state = LoadText(IDS_ACTIVE);
        state.append(static_cast<size_t>(std::max(dots, 1)), '.');
        SetItemText(dialog, IDC_STATEGROUP, state);
        shownNow.dots = dots;
        shownNow.dotsFile = begun;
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
    std::vector<ConversionFailure> list;
    {
        std::lock_guard<std::mutex> hold(run.lock);
        list = run.failures;
    }
    // In the order of their paths, not the order the workers happened to finish in.
    std::stable_sort(list.begin(), list.end(),
                     [](const ConversionFailure& a, const ConversionFailure& b) { return a.path < b.path; });
    return list;
}

std::vector<ConversionFailure> LastCutShortFiles()
{
    std::lock_guard<std::mutex> hold(run.lock);
    return run.cutShortFiles;
}

std::vector<ConversionFailure> LastNotBegunFiles()
{
    std::lock_guard<std::mutex> hold(run.lock);
    return run.notBegunFiles;
}
