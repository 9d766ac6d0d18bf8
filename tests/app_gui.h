// Helpers for the application shell's tests: finding this process's dialogs and
// their controls, and a second thread that plays the user while the test's own
// thread sits in a modal loop.
#pragma once

#include <windows.h>
#include <commctrl.h>
#include <shellapi.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace app_testing {

std::string WindowText(HWND window);
std::string ClassName(HWND window);

// Waits until condition holds or about a minute has passed; true when it held. The
// limit only keeps a broken program from hanging the test run.
bool WaitUntil(const std::function<bool()>& condition);

// A visible top-level dialog (class #32770) of this process whose caption is caption
// (any caption when null) and that is not except; null when there is none.
HWND FindDialog(const char* caption, HWND except = nullptr);
// Waits for FindDialog; null on time-out.
HWND WaitForDialog(const char* caption, HWND except = nullptr);
// A visible top-level dialog of this process for which match holds, or null.
HWND FindDialogWhere(const std::function<bool(HWND)>& match);
HWND WaitForDialogWhere(const std::function<bool(HWND)>& match);
// The first descendant of class className (and text, when given), or null.
HWND FindDescendant(HWND parent, const char* className, const char* text = nullptr);
// Every text shown by the descendants of parent, joined with newlines.
std::string AllTexts(HWND parent);

// Presses a button the way a click does, through the dialog's WM_COMMAND.
void PressButton(HWND dialog, int id);

// The folder chooser's tree: the item with text containing part among the children
// of parent (the roots when parent is null), expanding parent first; null if none.
HTREEITEM FindTreeChild(HWND tree, HTREEITEM parent, const std::string& part);
std::string TreeItemText(HWND tree, HTREEITEM item);

// Runs script on a second thread. Checks made there are collected with Fail and
// read on the test's thread after Join (the test framework is not thread safe here).
class User {
public:
    explicit User(std::function<void(User&)> script);
    ~User();
    User(const User&) = delete;
    User& operator=(const User&) = delete;
    void Join();
    void Fail(const std::string& what);
    std::vector<std::string> Failures();

private:
    std::mutex lock;
    std::vector<std::string> failures;
    std::thread thread;
};

// Counts the messages with id marker that the thread's message loop has taken off its
// queue. Posting a marker after some input and waiting for the count to change tells
// that the input before it has been handled.
class MessageMarker {
public:
    explicit MessageMarker(DWORD threadId);
    ~MessageMarker();
    MessageMarker(const MessageMarker&) = delete;
    MessageMarker& operator=(const MessageMarker&) = delete;
    static constexpr UINT kMarker = WM_APP + 0x3a;
    // Posts the marker to window and waits until it has been taken; false on time-out.
    bool PostAndWait(HWND window);

private:
    HHOOK hook = nullptr;
};

// Joins user, then adds each of its failures to the running test (on the test's thread).
void ReportUser(User& user);

// Handles every message waiting in this thread's queue, except WM_QUIT, which is
// dropped: a destroyed main window posts one, and it would end the next modal loop.
void DrainMessages();

// A DROPFILES block in movable global memory with wide (UTF-16) names from UTF-8 paths,
// as the shell hands one to WM_DROPFILES.
// The receiver owns it (DragFinish frees it).
HDROP MakeDrop(const std::vector<std::string>& paths);

} // namespace app_testing
