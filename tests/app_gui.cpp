// Helpers for the application shell's tests: dialogs, controls, a second user thread.
#include "app_gui.h"

#include "commandline.h"
#include "utf16.h"

#include <commctrl.h>
#include <gtest/gtest.h>
#include <shlobj.h>

#include <chrono>
#include <cstring>

namespace app_testing {

// Drives real Win32 dialogs from a second thread while the test's own thread sits in a modal loop.
// Searches pass a small struct through the enumeration's LPARAM, and the waiting variants repeat
// them under WaitUntil, since a script can't know when a dialog will appear. A User's script
// records failures under a mutex, and ReportUser joins its thread before handing them to the test
// framework. MessageMarker's hook counts taken markers in one process-wide counter, which
// PostAndWait watches to learn how far a message loop has got.
std::string WindowText(HWND window)
{
    // Wide, as UTF-8: the program's texts hold names in any script.
    const LRESULT length = SendMessageW(window, WM_GETTEXTLENGTH, 0, 0);
    if (length <= 0)
        return std::string();
    std::wstring text(static_cast<size_t>(length) + 1, L'\0');
    const LRESULT copied = SendMessageW(window, WM_GETTEXT, static_cast<WPARAM>(text.size()),
                                        reinterpret_cast<LPARAM>(&text[0]));
    // WM_GETTEXT returns the length without the terminator, so this drops the extra element
    // reserved above, and shortens the string further if the text shrank between the two messages.
    text.resize(copied > 0 ? static_cast<size_t>(copied) : 0);
    return fsys::Narrow(text);
}

std::string ClassName(HWND window)
{
    char name[256] = {0};
    GetClassNameA(window, name, sizeof name);
    return name;
}

bool WaitUntil(const std::function<bool()>& condition)
{
    // A steady clock, so that a change of the system time neither shortens nor stretches the
    // limit. The condition is tested before the deadline, hence at least once.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        Sleep(10);
    }
    return true;
}

namespace {

struct DialogSearch {
    const std::function<bool(HWND)>* match;
    HWND found;
};

BOOL CALLBACK MatchDialog(HWND window, LPARAM param)
{
    auto* search = reinterpret_cast<DialogSearch*>(param);
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    // TRUE lets the enumeration go on, FALSE stops it. The caller's match comes last, so it is
    // asked just about visible #32770 windows of this process.
    if (process != GetCurrentProcessId() || !IsWindowVisible(window) || ClassName(window) != "#32770" ||
        !(*search->match)(window))
        return TRUE;
    search->found = window;
    return FALSE;
}

struct DescendantSearch {
    const char* className;
    const char* text;
    HWND found;
};

BOOL CALLBACK MatchDescendant(HWND window, LPARAM param)
{
    auto* search = reinterpret_cast<DescendantSearch*>(param);
    if (lstrcmpiA(ClassName(window).c_str(), search->className) != 0)
        return TRUE;
    if (search->text && WindowText(window) != search->text)
        return TRUE;
    search->found = window;
    return FALSE;
}

BOOL CALLBACK CollectText(HWND window, LPARAM param)
{
    auto* texts = reinterpret_cast<std::string*>(param);
    const std::string text = WindowText(window);
    if (!text.empty())
        *texts += text + "\n";
    return TRUE;
}

} // namespace

HWND FindDialogWhere(const std::function<bool(HWND)>& match)
{
    DialogSearch search = {&match, nullptr};
    EnumWindows(MatchDialog, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

HWND WaitForDialogWhere(const std::function<bool(HWND)>& match)
{
    HWND found = nullptr;
    WaitUntil([&] { return (found = FindDialogWhere(match)) != nullptr; });
    return found;
}

HWND FindDialog(const char* caption, HWND except)
{
    return FindDialogWhere(
        [&](HWND window) { return window != except && (!caption || WindowText(window) == caption); });
}

HWND WaitForDialog(const char* caption, HWND except)
{
    return WaitForDialogWhere(
        [&](HWND window) { return window != except && (!caption || WindowText(window) == caption); });
}

HWND FindDescendant(HWND parent, const char* className, const char* text)
{
    DescendantSearch search = {className, text, nullptr};
    EnumChildWindows(parent, MatchDescendant, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

std::string AllTexts(HWND parent)
{
    std::string texts;
    EnumChildWindows(parent, CollectText, reinterpret_cast<LPARAM>(&texts));
    return texts;
}

void PressButton(HWND dialog, int id)
{
    // Posted, not sent: the script goes on at once, even if the handler opens another modal window
    // and doesn't return for a while.
    PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(dialog, id)));
}

std::string TreeItemText(HWND tree, HTREEITEM item)
{
    char text[MAX_PATH] = {0};
    TVITEMA info = {};
    info.mask = TVIF_TEXT;
    info.hItem = item;
    info.pszText = text;
    info.cchTextMax = sizeof text;
    SendMessageA(tree, TVM_GETITEMA, 0, reinterpret_cast<LPARAM>(&info));
    return text;
}

HTREEITEM FindTreeChild(HWND tree, HTREEITEM parent, const std::string& part)
{
    // Expanding comes first because a tree that fills its branches on demand has no children to
    // find before that.
    if (parent)
        SendMessageA(tree, TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(parent));
    HTREEITEM item = reinterpret_cast<HTREEITEM>(
        SendMessageA(tree, TVM_GETNEXTITEM, parent ? TVGN_CHILD : TVGN_ROOT, reinterpret_cast<LPARAM>(parent)));
    while (item) {
        // Equal apart from case, or containing part in its exact case: "C:" also finds an item
        // labelled "Disk (C:)".
        if (lstrcmpiA(TreeItemText(tree, item).c_str(), part.c_str()) == 0 ||
            TreeItemText(tree, item).find(part) != std::string::npos)
            return item;
        item = reinterpret_cast<HTREEITEM>(
            SendMessageA(tree, TVM_GETNEXTITEM, TVGN_NEXT, reinterpret_cast<LPARAM>(item)));
    }
    return nullptr;
}

// The thread is the last member declared, so the mutex and the failure list exist before the
// script can call Fail.
User::User(std::function<void(User&)> script)
    : thread([this, script] {
          try {
              script(*this);
          } catch (...) {
              // An exception that left the thread's function would end the whole process through
              // std::terminate; here it becomes a failure of the test.
              Fail("the user's script threw");
          }
      })
{
}

User::~User()
{
    Join();
}

void User::Join()
{
    // The destructor joins too, so after an explicit Join the second call has to do nothing.
    if (thread.joinable())
        thread.join();
}

void User::Fail(const std::string& what)
{
    std::lock_guard<std::mutex> hold(lock);
    failures.push_back(what);
}

std::vector<std::string> User::Failures()
{
    std::lock_guard<std::mutex> hold(lock);
    return failures;
}

void ReportUser(User& user)
{
    user.Join();
    for (const std::string& failure : user.Failures())
        ADD_FAILURE() << failure;
}

void DrainMessages()
{
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
        if (message.message != WM_QUIT) {
            TranslateMessage(&message);
            DispatchMessageA(&message);
        }
    }
}

namespace {

std::atomic<int> markersTaken{0};

LRESULT CALLBACK CountMarkers(int code, WPARAM wParam, LPARAM lParam)
{
    // A message looked at with PM_NOREMOVE passes the hook as well, and would be counted again
    // when it is removed.
    if (code == HC_ACTION && wParam == PM_REMOVE) {
        const MSG* message = reinterpret_cast<const MSG*>(lParam);
        if (message->message == MessageMarker::kMarker)
            ++markersTaken;
    }
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

} // namespace

MessageMarker::MessageMarker(DWORD threadId)
    : hook(SetWindowsHookExA(WH_GETMESSAGE, CountMarkers, nullptr, threadId))
{
}

MessageMarker::~MessageMarker()
{
    if (hook)
        UnhookWindowsHookEx(hook);
}

bool MessageMarker::PostAndWait(HWND window)
{
    // Read before posting: read afterwards, the count might already include this marker, and the
    // wait would run to its limit.
    const int before = markersTaken.load();
    PostMessageA(window, kMarker, 0, 0);
    return WaitUntil([&] { return markersTaken.load() > before; });
}

HDROP MakeDrop(const std::vector<std::string>& paths)
{
    std::vector<std::wstring> wide;
    for (const std::string& path : paths)
        wide.push_back(fsys::Widen(path));
    return MakeDropHandle(wide);
}

} // namespace app_testing
