// Window helpers shared by the run's dialogs and the application shell's.
#include "window.h"

#include <algorithm>

// Moves a dialog to the middle of its owner by comparing screen rectangles, and leaves it in place
// when the monitor or dialog cannot be measured.
void CentreOverOwner(HWND dialog)
{
    HWND owner = GetWindow(dialog, GW_OWNER);
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    if (!GetMonitorInfoW(MonitorFromWindow(owner ? owner : dialog, MONITOR_DEFAULTTONEAREST), &monitor))
        return;
    const RECT work = monitor.rcWork;
    RECT around = work;
    // A hidden or minimised owner gives no useful rectangle, so the work area remains the frame.
    if (owner && IsWindowVisible(owner) && !IsIconic(owner))
        GetWindowRect(owner, &around);
    RECT self;
    if (!GetWindowRect(dialog, &self))
        return;
    const int width = self.right - self.left;
    const int height = self.bottom - self.top;
    int x = around.left + (around.right - around.left - width) / 2;
    int y = around.top + (around.bottom - around.top - height) / 2;
    // The outer max wins for an oversized dialog: with work 0 to 1000 and width 1200, min gives
    // -200 and max 0, so the left edge stays visible.
    x = std::max(static_cast<int>(work.left), std::min(x, static_cast<int>(work.right) - width));
    y = std::max(static_cast<int>(work.top), std::min(y, static_cast<int>(work.bottom) - height));
    SetWindowPos(dialog, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}
