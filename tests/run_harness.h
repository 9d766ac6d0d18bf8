// The harness of the in-process conversion run tests: the real progress dialog over a
// queue of real files, with a watcher thread in the role of the user. Each test program
// that includes it links the run and carries the progress dialog's resources.
#pragma once

#include "dialog_watch.h"
#include "fileentry.h"
#include "packedsound.h"
#include "progress.h"
#include "queue.h"
#include "report_read.h"
#include "resource.h"
#include "test_support.h"

#include <windows.h>
#include <commctrl.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace run_harness {

using namespace testing_support;
using namespace dialog_watch;
namespace stdfs = std::filesystem;

// How long a wait on a condition may take before the test calls it a hang.
inline constexpr auto kPatience = std::chrono::seconds(20);

template <class Condition>
inline bool WaitUntil(Condition done)
{
    return dialog_watch::WaitUntil(done, kPatience);
}

inline std::string ItemText(HWND dialog, int id)
{
    char buffer[512] = "";
    GetDlgItemTextA(dialog, id, buffer, sizeof buffer);
    return buffer;
}

inline std::string WindowText(HWND window)
{
    char buffer[2048] = "";
    SendMessageA(window, WM_GETTEXT, sizeof buffer, reinterpret_cast<LPARAM>(buffer));
    return buffer;
}

// What the watcher and the worker hooks saw during one run.
struct RunRecord {
    bool timedOut = false;
    bool sawDialog = false;
    // At the start of each file, as a redraw then shows them.
    std::vector<std::string> stateTexts;
    std::vector<std::string> counterTexts;
    // With RunScript::together: the counter line once those files are all in hand.
    std::string counterTogether;
    // A message box shown instead of the progress dialog: its text.
    std::string message;
    // Right after ABORT.
    std::string abortingText;
    bool buttonsOffWhileAborting = false;
    // In the finished state, before OK.
    std::string finalState;
    std::string finalCounter;
    bool okEnabled = false;
    bool abortEnabled = true;
    int barPosition = -1;
    int barTop = -1;
    // The report window shown after OK: its list and what Copy gave.
    bool problemsBeforeOk = false;
    bool sawProblems = false;
    report_read::ReportContent problems;
    HWND problemsOwner = nullptr;
    // Its outer rectangle and style, and the work area of its monitor.
    RECT problemsRect{};
    RECT workArea{};
    LONG problemsStyle = 0;
};

struct RunScript {
    int abortAtFile = 0;     // press ABORT as this file (1-based) begins, before its conversion
    int abortAfterFile = 0;  // press ABORT once this file has been converted, before the next begins
    int together = 0;        // the first this many files wait for each other before they begin
    bool tryToEscape = false; // in the finished state, before OK: Escape, IDCANCEL, WM_CLOSE
    // How the report window is closed: its Close button, or the key (VK_RETURN,
    // VK_ESCAPE) typed into its list, which has the focus.
    WPARAM closeReportWithKey = 0;
};

// Holds the worker inside one file until the watcher has pressed ABORT.
class AbortGate {
public:
    void Reach()
    {
        std::unique_lock<std::mutex> hold(lock);
        reached = true;
        changed.notify_all();
        changed.wait_for(hold, kPatience, [this] { return released; });
    }
    bool WaitReached()
    {
        std::unique_lock<std::mutex> hold(lock);
        return changed.wait_for(hold, kPatience, [this] { return reached; });
    }
    void Release()
    {
        std::lock_guard<std::mutex> hold(lock);
        released = true;
        changed.notify_all();
    }

private:
    std::mutex lock;
    std::condition_variable changed;
    bool reached = false;
    bool released = false;
};

// A message box: a dialog with the static text of id 0xFFFF and no progress controls.
inline bool IsMessageBox(HWND window)
{
    return IsVisibleDialog(window) && !IsProgressDialog(window) && GetDlgItem(window, 0xFFFF) != nullptr;
}

inline void Watch(DWORD uiThread, const RunScript& script, RunRecord& r, const std::atomic<bool>& returned, AbortGate& gate)
{
    HWND dialog = nullptr;
    HWND message = nullptr;
    WaitUntil([&] {
        return returned || (dialog = FindThreadWindow(uiThread, IsProgressDialog)) != nullptr ||
               (message = FindThreadWindow(uiThread, IsMessageBox)) != nullptr;
    });
    if (!dialog && message) {
        r.message = ItemText(message, 0xFFFF);
        PostMessageA(message, WM_COMMAND, IDOK, 0);
        WaitUntil([&] { return returned || (dialog = FindThreadWindow(uiThread, IsProgressDialog)) != nullptr; });
    }
    if (!dialog) {
        r.timedOut = !returned;
        return;
    }
    r.sawDialog = true;

    if (script.abortAtFile > 0 || script.abortAfterFile > 0) {
        if (!gate.WaitReached())
            r.timedOut = true;
        // A stray start message while the worker is held must not start a second one
        // (which would convert the files that ABORT keeps queued).
        SendMessageA(dialog, kMsgStartWorker, 0, 0);
        Press(dialog, IDC_PROGRESSABORT);
        if (!WaitUntil([&] { return !IsWindowEnabled(GetDlgItem(dialog, IDC_PROGRESSABORT)); }))
            r.timedOut = true;
        r.abortingText = ItemText(dialog, IDC_STATEGROUP);
        r.buttonsOffWhileAborting = !IsWindowEnabled(GetDlgItem(dialog, IDC_PROGRESSOK)) &&
                                    !IsWindowEnabled(GetDlgItem(dialog, IDC_PROGRESSABORT));
        gate.Release();
    }

    if (!WaitUntil([&] { return IsWindowEnabled(GetDlgItem(dialog, IDC_PROGRESSOK)) != FALSE; })) {
        // A dialog that never finishes would hold the test forever: end the run by hand.
        r.timedOut = true;
        SendMessageA(dialog, kMsgWorkerDone, 0, 0);
    }
    r.finalState = ItemText(dialog, IDC_STATEGROUP);
    r.finalCounter = ItemText(dialog, IDC_COUNTERLINE);
    r.okEnabled = IsWindowEnabled(GetDlgItem(dialog, IDC_PROGRESSOK)) != FALSE;
    r.abortEnabled = IsWindowEnabled(GetDlgItem(dialog, IDC_PROGRESSABORT)) != FALSE;
    HWND bar = GetDlgItem(dialog, IDC_PROGRESSBAR);
    r.barPosition = static_cast<int>(SendMessageA(bar, PBM_GETPOS, 0, 0));
    r.barTop = static_cast<int>(SendMessageA(bar, PBM_GETRANGE, FALSE, 0));
    r.problemsBeforeOk = FindThreadWindow(uiThread, IsProblemsBox) != nullptr;

    if (script.tryToEscape) {
        // Posted, so they are handled in order before the OK press below: had any of
        // them closed the dialog, OK would never clear the queue.
        PostMessageA(dialog, WM_KEYDOWN, VK_ESCAPE, 0x00010001);
        PostMessageA(dialog, WM_KEYUP, VK_ESCAPE, 0xC0010001);
        PostMessageA(dialog, WM_COMMAND, IDCANCEL, 0);
        PostMessageA(dialog, WM_CLOSE, 0, 0);
    }
    Press(dialog, IDC_PROGRESSOK);

    // After OK the report window may follow; close it like the user would.
    while (!returned) {
        HWND box = nullptr;
        if (!WaitUntil([&] { return returned || (box = FindThreadWindow(uiThread, IsProblemsBox)) != nullptr; })) {
            r.timedOut = true;
            return;
        }
        if (!box)
            break;
        r.sawProblems = true;
        r.problems = report_read::ReadReport(box);
        r.problemsOwner = GetWindow(box, GW_OWNER);
        GetWindowRect(box, &r.problemsRect);
        MONITORINFO monitor{};
        monitor.cbSize = sizeof monitor;
        GetMonitorInfoA(MonitorFromWindow(box, MONITOR_DEFAULTTONEAREST), &monitor);
        r.workArea = monitor.rcWork;
        r.problemsStyle = GetWindowLongA(box, GWL_STYLE);
        if (script.closeReportWithKey) {
            HWND list = GetDlgItem(box, IDC_REPORTLIST);
            PostMessageA(list, WM_KEYDOWN, script.closeReportWithKey, 0x00010001);
            PostMessageA(list, WM_KEYUP, script.closeReportWithKey, 0xC0010001);
        } else {
            PostMessageA(box, WM_COMMAND, IDOK, 0);
        }
        if (!WaitUntil([&] { return returned || !IsWindow(box); })) {
            r.timedOut = true; // the way it was closed did not close it
            PostMessageA(box, WM_COMMAND, IDOK, 0);
            WaitUntil([&] { return returned || !IsWindow(box); });
        }
    }
}

class ConversionRun : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        INITCOMMONCONTROLSEX controls{sizeof controls, ICC_PROGRESS_CLASS};
        InitCommonControlsEx(&controls);
    }

    void SetUp() override
    {
        owner = CreateWindowExA(0, "STATIC", "QSX test owner", WS_OVERLAPPEDWINDOW, 0, 0, 320, 200, nullptr, nullptr,
                                GetModuleHandleA(nullptr), nullptr);
        ASSERT_NE(owner, nullptr);
        conversionQueue.Clear();
        conversionQueue.SetRootFolder(nullptr);
        conversionQueue.SetOutputFolder(Path("out").c_str());
        runState.hooks = ConversionHooks();
        // One file at a time, so each file's texts can be seen in order.
        runState.workers = 1;
    }

    void TearDown() override
    {
        runState.hooks = ConversionHooks();
        runState.workers = 0;
        conversionQueue.Clear();
        DestroyWindow(owner);
    }

    std::string Path(const std::string& relative) const { return (stdfs::path(temp.Path()) / relative).string(); }

    // Writes a small tone as relative (folders made as needed) and queues it.
    void QueueWav(const std::string& relative, bool valid = true)
    {
        stdfs::path file = Path(relative);
        stdfs::create_directories(file.parent_path());
        const Bytes bytes = valid ? Canonical(Tone(3000, 440.0, 22050.0, 8000.0)) : Bytes{'n', 'o', 't', ' ', 'a', ' ', 'w', 'a', 'v'};
        ASSERT_TRUE(WriteFile(file.string(), bytes));
        FileEntry entry;
        entry.SetDirectory(file.parent_path().string().c_str());
        entry.SetNameAndExtension(file.filename().string().c_str());
        conversionQueue.Push(entry);
    }

    RunRecord Run(const RunScript& script = RunScript())
    {
        RunRecord record;
        AbortGate gate;
        std::atomic<bool> returned{false};
        std::mutex recording; // the hooks run on every worker
        std::condition_variable inHand;
        int waiting = 0;
        runState.hooks.beforeFile = [&](HWND dialog, int number) {
            if (number <= script.together) {
                std::unique_lock<std::mutex> hold(recording);
                if (++waiting == script.together) {
                    hold.unlock();
                    SendMessageA(dialog, kMsgRefresh, 0, 0);
                    const std::string counter = ItemText(dialog, IDC_COUNTERLINE);
                    hold.lock();
                    record.counterTogether = counter;
                    inHand.notify_all();
                }
                inHand.wait_for(hold, kPatience, [&] { return !record.counterTogether.empty(); });
            }
            SendMessageA(dialog, kMsgRefresh, 0, 0);
            {
                std::lock_guard<std::mutex> hold(recording);
                record.stateTexts.push_back(ItemText(dialog, IDC_STATEGROUP));
                record.counterTexts.push_back(ItemText(dialog, IDC_COUNTERLINE));
            }
            if (number == script.abortAtFile)
                gate.Reach();
        };
        runState.hooks.afterFile = [&](HWND, int number) {
            if (number == script.abortAfterFile)
                gate.Reach();
        };
        std::thread watcher(Watch, GetCurrentThreadId(), std::cref(script), std::ref(record), std::cref(returned),
                            std::ref(gate));
        StartConversion(owner);
        returned = true;
        watcher.join();
        runState.hooks.beforeFile = nullptr;
        runState.hooks.afterFile = nullptr;
        EXPECT_FALSE(record.timedOut) << "the dialog did not reach the state the watcher waited for";
        return record;
    }

    bool Exists(const std::string& relative) const { return stdfs::exists(Path(relative)); }

    TempFolder temp;
    HWND owner = nullptr;
};

} // namespace run_harness
