// Reading the report window of a run from a test thread of the same process: the rows
// of its list and the text its Copy button puts on the clipboard.
#pragma once

#include "resource.h"

#include <windows.h>
#include <commctrl.h>

#include <string>
#include <vector>

namespace report_read {

// One item of the report's list: a group's heading (heading set, the rest empty) or a
// file (its shown name, what happened, its full path), in UTF-8.
struct ReportItem {
    std::string heading;
    std::string name;
    std::string reason;
    std::string path;
};

struct ReportContent {
    std::vector<ReportItem> items;
    // What Copy put on the clipboard; "(not copied)" when nothing came.
    std::string copied;
    // The files' lines as the list shows them: full path, tab, reason, "\r\n" each; so
    // the same as copied when the two agree.
    std::string ListText() const
    {
        std::string text;
        for (const ReportItem& item : items)
            if (item.heading.empty())
                text += item.path + "\t" + item.reason + "\r\n";
        return text;
    }
    // The shown names of the files of the group whose heading starts with heading.
    std::vector<std::string> NamesUnder(const std::string& heading) const
    {
        std::vector<std::string> names;
        bool inside = false;
        for (const ReportItem& item : items) {
            if (!item.heading.empty())
                inside = item.heading.compare(0, heading.size(), heading) == 0;
            else if (inside)
                names.push_back(item.name);
        }
        return names;
    }
};

inline std::string Utf8(const std::wstring& wide)
{
    if (wide.empty())
        return std::string();
    const int n = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
    std::string text(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), &text[0], n, nullptr, nullptr);
    return text;
}

inline std::string CellText(HWND list, int item, int column)
{
    wchar_t text[4096] = L"";
    LVITEMW cell{};
    cell.iSubItem = column;
    cell.pszText = text;
    cell.cchTextMax = 4096;
    DWORD_PTR length = 0;
    SendMessageTimeoutW(list, LVM_GETITEMTEXTW, static_cast<WPARAM>(item), reinterpret_cast<LPARAM>(&cell), SMTO_NORMAL,
                        10000, &length);
    return Utf8(text);
}

inline std::vector<ReportItem> ReadItems(HWND report)
{
    std::vector<ReportItem> items;
    HWND list = GetDlgItem(report, IDC_REPORTLIST);
    DWORD_PTR count = 0;
    SendMessageTimeoutW(list, LVM_GETITEMCOUNT, 0, 0, SMTO_NORMAL, 10000, &count);
    for (int i = 0; i < static_cast<int>(count); ++i) {
        ReportItem item;
        item.reason = CellText(list, i, 1);
        item.path = CellText(list, i, 2);
        if (item.path.empty())
            item.heading = CellText(list, i, 0);
        else
            item.name = CellText(list, i, 0);
        items.push_back(item);
    }
    return items;
}

inline std::string ClipboardText()
{
    std::string text = "(not copied)";
    if (!OpenClipboard(nullptr))
        return text;
    if (HANDLE data = GetClipboardData(CF_UNICODETEXT)) {
        if (const auto* wide = static_cast<const wchar_t*>(GlobalLock(data))) {
            text = Utf8(wide);
            GlobalUnlock(data);
        }
    }
    CloseClipboard();
    return text;
}

// Presses Copy and waits (at most a few seconds) for the clipboard to change.
inline std::string CopiedText(HWND report)
{
    const DWORD before = GetClipboardSequenceNumber();
    PostMessageW(report, WM_COMMAND, MAKEWPARAM(IDC_REPORTCOPY, BN_CLICKED),
                 reinterpret_cast<LPARAM>(GetDlgItem(report, IDC_REPORTCOPY)));
    for (int i = 0; i < 500 && GetClipboardSequenceNumber() == before; ++i)
        Sleep(10);
    return GetClipboardSequenceNumber() == before ? std::string("(not copied)") : ClipboardText();
}

inline ReportContent ReadReport(HWND report)
{
    ReportContent content;
    content.items = ReadItems(report);
    content.copied = CopiedText(report);
    return content;
}

} // namespace report_read
