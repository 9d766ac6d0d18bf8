// What the in-process GUI tests use to play the user: waits on conditions, and finding
// and pressing the progress dialog and the problem box of the user-interface thread.
#pragma once

#include "resource.h"

#include <windows.h>

#include <chrono>
#include <string>

namespace dialog_watch {

// Polls until done() holds or patience runs out; returns done() at the end.
template <class Condition>
bool WaitUntil(Condition done, std::chrono::milliseconds patience)
{
    const auto end = std::chrono::steady_clock::now() + patience;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return done();
        Sleep(1);
    }
    return true;
}

inline bool IsVisibleDialog(HWND window)
{
    char name[32] = "";
    GetClassNameA(window, name, sizeof name);
    return std::string(name) == "#32770" && IsWindowVisible(window);
}

inline bool IsProgressDialog(HWND window)
{
    return IsVisibleDialog(window) && GetDlgItem(window, IDC_STATEGROUP) != nullptr;
}

// The caption is read without a message: GetWindowText would send WM_GETTEXT to the
// user-interface thread, which may be waiting for the watching thread to end.
inline bool IsProblemsBox(HWND window)
{
    if (!IsVisibleDialog(window))
        return false;
    wchar_t text[64] = L"";
    InternalGetWindowText(window, text, 64);
    return std::wstring(text) == L"Conversion Problems";
}

namespace detail {

struct Search {
    bool (*test)(HWND);
    HWND found;
};

inline BOOL CALLBACK Visit(HWND window, LPARAM data)
{
    auto* s = reinterpret_cast<Search*>(data);
    if (!s->test(window))
        return TRUE;
    s->found = window;
    return FALSE;
}

} // namespace detail

// The first top-level window of the thread that passes the test.
inline HWND FindThreadWindow(DWORD thread, bool (*test)(HWND))
{
    detail::Search s{test, nullptr};
    EnumThreadWindows(thread, detail::Visit, reinterpret_cast<LPARAM>(&s));
    return s.found;
}

inline void Press(HWND dialog, int id)
{
    PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(dialog, id)));
}

} // namespace dialog_watch
