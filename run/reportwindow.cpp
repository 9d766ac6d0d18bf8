// The report window of a run's problem files: the list, its layout, Copy and Save As.
#include "reportwindow.h"

#include "filesystem.h"
#include "resource.h"
#include "texts.h"
#include "utf16.h"

#include <commctrl.h>
#include <commdlg.h>
#include <shellapi.h>

#include <algorithm>
#include <string>

namespace {

// WM_DPICHANGED, which the SDK declares only for Windows 8.1 and later targets.
constexpr UINT kDpiChanged = 0x02E0;
// Posted to itself after a change of DPI, once the dialog manager has scaled the
// dialog: the columns and the bold font follow the new font.
constexpr UINT kMsgRefit = WM_APP + 1;

// The list's columns.
enum Column { kFileColumn, kReasonColumn, kPathColumn };

// The headings of the groups, in ReportGroup's order.
const UINT kHeadings[] = {IDS_NOTCONVERTED, IDS_CUTSHORT, IDS_NOTBEGUN, IDS_TEMPORARIES};

// One open report window's state, owned by its dialog (DWLP_USER) from WM_INITDIALOG
// to WM_NCDESTROY.
struct Report {
    const std::vector<ReportRow>* rows = nullptr;
    // For each item of the list, its row, or -1 for a group's heading.
    std::vector<int> itemRows;
    std::vector<std::wstring> headings; // by item, empty for a file's item
    HFONT bold = nullptr;
    SIZE smallest{0, 0}; // the window's smallest outer size
};

Report* StateOf(HWND dialog)
{
    return reinterpret_cast<Report*>(GetWindowLongPtrW(dialog, DWLP_USER));
}

// A size given in dialog units, in pixels at the dialog's font (so at its DPI).
SIZE DialogUnits(HWND dialog, int width, int height)
{
    RECT r{0, 0, width, height};
    MapDialogRect(dialog, &r);
    return SIZE{r.right, r.bottom};
}

std::string Heading(ReportGroup group, size_t count)
{
    std::string text = LoadText(kHeadings[static_cast<int>(group)]);
    while (!text.empty() && (text.back() == ':' || text.back() == ' '))
        text.pop_back();
    return text + " (" + std::to_string(count) + ")";
}

void SetCell(HWND list, int item, int column, const std::string& text)
{
    std::wstring wide = fsys::Widen(text);
    LVITEMW cell{};
    cell.iSubItem = column;
    cell.pszText = &wide[0];
    SendMessageW(list, LVM_SETITEMTEXTW, static_cast<WPARAM>(item), reinterpret_cast<LPARAM>(&cell));
}

int AddItem(HWND list, int item, const std::string& text, LPARAM data)
{
    std::wstring wide = fsys::Widen(text);
    LVITEMW entry{};
    entry.mask = LVIF_TEXT | LVIF_PARAM;
    entry.iItem = item;
    entry.pszText = &wide[0];
    entry.lParam = data;
    return static_cast<int>(SendMessageW(list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&entry)));
}

void AddColumn(HWND list, int column, UINT title)
{
    std::wstring text = fsys::Widen(LoadText(title));
    LVCOLUMNW entry{};
    entry.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_SUBITEM;
    entry.cx = 100;
    entry.pszText = &text[0];
    entry.iSubItem = column;
    SendMessageW(list, LVM_INSERTCOLUMNW, static_cast<WPARAM>(column), reinterpret_cast<LPARAM>(&entry));
}

// Every row under its group's heading. The headings' own texts are set after the
// columns took the width of the files' texts: they are drawn across the whole row.
void FillList(HWND list, Report& report)
{
    const std::vector<ReportRow>& rows = *report.rows;
    const std::vector<size_t> counts = ReportGroupCounts(rows);
    SendMessageW(list, WM_SETREDRAW, FALSE, 0);
    int item = 0;
    ReportGroup group = ReportGroup::kNotConverted;
    for (size_t i = 0; i < rows.size(); ++i) {
        if (i == 0 || rows[i].group != group) {
            group = rows[i].group;
            AddItem(list, item++, std::string(), -1);
            report.itemRows.push_back(-1);
            report.headings.push_back(fsys::Widen(Heading(group, counts[static_cast<size_t>(group)])));
        }
        const int at = AddItem(list, item++, ReportShownName(rows[i]), static_cast<LPARAM>(i));
        SetCell(list, at, kReasonColumn, ReportReason(rows[i]));
        SetCell(list, at, kPathColumn, rows[i].path);
        report.itemRows.push_back(static_cast<int>(i));
        report.headings.emplace_back();
    }
    SendMessageW(list, WM_SETREDRAW, TRUE, 0);
}

// Columns as wide as their texts and titles. When they would not all fit the widest
// list the work area allows (room, in pixels), the name and the reason are held to a
// share of it, so that both show; the full path follows, reached by scrolling.
void FitColumns(HWND dialog, HWND list, const Report& report, int room)
{
    const int padding = DialogUnits(dialog, 12, 0).cx;
    auto measure = [&](const std::string& text) {
        const std::wstring wide = fsys::Widen(text);
        return static_cast<int>(SendMessageW(list, LVM_GETSTRINGWIDTHW, 0, reinterpret_cast<LPARAM>(wide.c_str()))) +
               padding;
    };
    int widths[] = {measure(LoadText(IDS_REPORTFILE)), measure(LoadText(IDS_REPORTREASON)),
                    measure(LoadText(IDS_REPORTPATH))};
    for (const ReportRow& row : *report.rows) {
        widths[kFileColumn] = std::max(widths[kFileColumn], measure(ReportShownName(row)));
        widths[kReasonColumn] = std::max(widths[kReasonColumn], measure(ReportReason(row)));
        widths[kPathColumn] = std::max(widths[kPathColumn], measure(row.path));
    }
    if (widths[kFileColumn] + widths[kReasonColumn] + widths[kPathColumn] > room) {
        widths[kFileColumn] = std::min(widths[kFileColumn], room / 2);
        widths[kReasonColumn] = std::min(widths[kReasonColumn], room * 2 / 5);
    }
    for (int column = kFileColumn; column <= kPathColumn; ++column)
        SendMessageW(list, LVM_SETCOLUMNWIDTH, static_cast<WPARAM>(column), widths[column]);
}

// What the list's frame and scroll bar take of its width.
int ListEdges()
{
    return GetSystemMetrics(SM_CXVSCROLL) + 2 * GetSystemMetrics(SM_CXEDGE) + 2;
}

void MakeBoldFont(HWND list, Report& report)
{
    if (report.bold)
        DeleteObject(report.bold);
    report.bold = nullptr;
    LOGFONTW font{};
    const HFONT shown = reinterpret_cast<HFONT>(SendMessageW(list, WM_GETFONT, 0, 0));
    if (shown && GetObjectW(shown, sizeof font, &font)) {
        font.lfWeight = FW_BOLD;
        report.bold = CreateFontIndirectW(&font);
    }
}

// The controls at the client size: the list fills the window above a row of buttons
// at its bottom right.
void Layout(HWND dialog)
{
    RECT client;
    if (!GetClientRect(dialog, &client))
        return;
    const SIZE margin = DialogUnits(dialog, 7, 7);
    const SIZE button = DialogUnits(dialog, 54, 14);
    const SIZE gap = DialogUnits(dialog, 6, 6);
    const int buttonTop = static_cast<int>(client.bottom - margin.cy - button.cy);
    int x = static_cast<int>(client.right - margin.cx - button.cx);
    for (int id : {IDOK, IDC_REPORTSAVE, IDC_REPORTCOPY}) {
        SetWindowPos(GetDlgItem(dialog, id), nullptr, x, buttonTop, button.cx, button.cy, SWP_NOZORDER | SWP_NOACTIVATE);
        x -= gap.cx + button.cx;
    }
    SetWindowPos(GetDlgItem(dialog, IDC_REPORTLIST), nullptr, margin.cx, margin.cy,
                 std::max(0, static_cast<int>(client.right - 2 * margin.cx)),
                 std::max(0, static_cast<int>(buttonTop - gap.cy - margin.cy)), SWP_NOZORDER | SWP_NOACTIVATE);
}

RECT WorkArea(HWND window)
{
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    if (!GetMonitorInfoW(MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST), &monitor))
        SystemParametersInfoW(SPI_GETWORKAREA, 0, &monitor.rcWork, 0);
    return monitor.rcWork;
}

// The window as large as its rows need, at most nine tenths of the work area of its
// owner's monitor in each direction, at least the template's size (unless that is
// larger than the work area), centred in that work area: it is mostly larger than
// its owner.
void FitToRows(HWND dialog, Report& report)
{
    HWND list = GetDlgItem(dialog, IDC_REPORTLIST);
    HWND owner = GetWindow(dialog, GW_OWNER);
    const RECT work = WorkArea(owner ? owner : dialog);
    const int workWidth = work.right - work.left, workHeight = work.bottom - work.top;
    const int widest = workWidth * 9 / 10, tallest = workHeight * 9 / 10;

    RECT outer, client;
    GetWindowRect(dialog, &outer);
    GetClientRect(dialog, &client);
    const int frameWidth = (outer.right - outer.left) - client.right;
    const int frameHeight = (outer.bottom - outer.top) - client.bottom;
    const SIZE margin = DialogUnits(dialog, 7, 7);
    const SIZE button = DialogUnits(dialog, 54, 14);
    const SIZE gap = DialogUnits(dialog, 6, 6);

    FitColumns(dialog, list, report, widest - frameWidth - 2 * margin.cx - ListEdges());
    int columns = 0;
    for (int column = kFileColumn; column <= kPathColumn; ++column)
        columns += static_cast<int>(SendMessageW(list, LVM_GETCOLUMNWIDTH, static_cast<WPARAM>(column), 0));
    RECT item{};
    item.left = LVIR_BOUNDS;
    int itemHeight = 0;
    if (SendMessageW(list, LVM_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&item)))
        itemHeight = item.bottom - item.top;
    RECT header{};
    GetWindowRect(reinterpret_cast<HWND>(SendMessageW(list, LVM_GETHEADER, 0, 0)), &header);
    const int count = static_cast<int>(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0));
    const int listWidth = columns + ListEdges();
    const int listHeight = (header.bottom - header.top) + count * itemHeight + GetSystemMetrics(SM_CYHSCROLL) + ListEdges();

    int width = frameWidth + 2 * margin.cx + listWidth;
    int height = frameHeight + 2 * margin.cy + listHeight + gap.cy + button.cy;
    report.smallest = SIZE{std::min(static_cast<int>(outer.right - outer.left), workWidth),
                           std::min(static_cast<int>(outer.bottom - outer.top), workHeight)};
    width = std::max(static_cast<int>(report.smallest.cx), std::min(width, widest));
    height = std::max(static_cast<int>(report.smallest.cy), std::min(height, tallest));

    const int x = work.left + (workWidth - width) / 2;
    const int y = work.top + (workHeight - height) / 2;
    SetWindowPos(dialog, nullptr, x, y, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
    Layout(dialog);
}

// Copy: the whole report as text on the clipboard. False, with the reason, when the
// clipboard cannot take it.
bool CopyReport(HWND dialog, const Report& report, std::string& error)
{
    const std::wstring text = fsys::Widen(ReportText(*report.rows, "\r\n"));
    const size_t bytes = (text.size() + 1) * sizeof(wchar_t);
    HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, bytes);
    void* into = memory ? GlobalLock(memory) : nullptr;
    if (!into) {
        error = fsys::SystemErrorText(GetLastError());
        if (memory)
            GlobalFree(memory);
        return false;
    }
    std::copy(text.c_str(), text.c_str() + text.size() + 1, static_cast<wchar_t*>(into));
    GlobalUnlock(memory);
    // Another program may hold the clipboard for a moment.
    bool open = false;
    for (int attempt = 0; attempt < 10 && !(open = OpenClipboard(dialog) != FALSE); ++attempt)
        Sleep(20);
    if (!open) {
        error = fsys::SystemErrorText(GetLastError());
        GlobalFree(memory);
        return false;
    }
    EmptyClipboard();
    const bool given = SetClipboardData(CF_UNICODETEXT, memory) != nullptr;
    if (!given) {
        error = fsys::SystemErrorText(GetLastError());
        GlobalFree(memory);
    }
    CloseClipboard();
    return given;
}

// Writes bytes as path through a temporary beside it, so a failed write leaves an
// earlier file of that name as it was. False, with the reason, on failure.
bool WriteWholeFile(const std::wstring& path, const std::string& bytes, std::string& error)
{
    const std::wstring temporary = path + L"." + std::to_wstring(GetCurrentProcessId()) + L".tmp";
    HANDLE file = CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        error = fsys::SystemErrorText(GetLastError());
        return false;
    }
    size_t done = 0;
    DWORD code = 0;
    while (done < bytes.size() && !code) {
        const DWORD part = static_cast<DWORD>(std::min<size_t>(bytes.size() - done, 1u << 20));
        DWORD written = 0;
        if (!WriteFile(file, bytes.data() + done, part, &written, nullptr) || written == 0)
            code = GetLastError() ? GetLastError() : ERROR_WRITE_FAULT;
        done += written;
    }
    if (!CloseHandle(file) && !code)
        code = GetLastError();
    if (!code && !MoveFileExW(temporary.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        code = GetLastError();
    if (code) {
        DeleteFileW(temporary.c_str());
        error = fsys::SystemErrorText(code);
        return false;
    }
    return true;
}

// Save As...: the same text as Copy, in UTF-8, in a file the user names.
void SaveReport(HWND dialog, const Report& report)
{
    std::wstring filter = fsys::Widen(LoadText(IDS_REPORTFILTER));
    std::replace(filter.begin(), filter.end(), L'|', L'\0');
    const std::wstring title = fsys::Widen(LoadText(IDS_REPORTSAVETITLE));
    std::wstring name = fsys::Widen(LoadText(IDS_REPORTSAVENAME));
    name.resize(std::max<size_t>(name.size(), 32768), L'\0');
    OPENFILENAMEW save{};
    save.lStructSize = sizeof save;
    save.hwndOwner = dialog;
    save.lpstrFilter = filter.c_str();
    save.lpstrFile = &name[0];
    save.nMaxFile = static_cast<DWORD>(name.size());
    save.lpstrTitle = title.c_str();
    save.lpstrDefExt = L"txt";
    save.Flags = OFN_EXPLORER | OFN_OVERWRITEPROMPT | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY | OFN_NOCHANGEDIR;
    if (!GetSaveFileNameW(&save))
        return;
    const std::wstring path(name.c_str());
    std::string error;
    if (!WriteWholeFile(path, ReportText(*report.rows, "\r\n"), error))
        ShowMessage(dialog, FillFormat(LoadText(IDS_REPORTNOTSAVED), {fsys::Narrow(path), error}),
                    LoadText(IDS_PROBLEMSCAPTION), MB_OK | MB_ICONERROR);
}

void Copy(HWND dialog, const Report& report)
{
    std::string error;
    if (!CopyReport(dialog, report, error))
        ShowMessage(dialog, FillFormat(LoadText(IDS_REPORTNOTCOPIED), {error}), LoadText(IDS_PROBLEMSCAPTION),
                    MB_OK | MB_ICONERROR);
}

// text shortened in its middle until it fits width on dc: "Interviews\Interview with
// the har...1953, take 12.wav" keeps both the folder and the end of the name, where the
// names of a series of takes differ. More of the end is kept than of the start.
std::wstring MiddleEllipsis(HDC dc, const std::wstring& text, int width)
{
    auto fits = [&](const std::wstring& candidate) {
        SIZE size{};
        return GetTextExtentPoint32W(dc, candidate.c_str(), static_cast<int>(candidate.size()), &size) && size.cx <= width;
    };
    if (fits(text))
        return text;
    auto shortened = [&](size_t kept) {
        size_t head = kept / 3;
        size_t tail = kept - head;
        // Never cut a surrogate pair in two.
        if (head > 0 && head < text.size() && text[head] >= 0xDC00 && text[head] <= 0xDFFF)
            --head;
        size_t tailStart = text.size() - tail;
        if (tailStart < text.size() && text[tailStart] >= 0xDC00 && text[tailStart] <= 0xDFFF)
            ++tailStart;
        return text.substr(0, head) + L"..." + text.substr(tailStart);
    };
    size_t low = 0, high = text.size(); // the most characters kept that fit: at least low
    while (low < high) {
        const size_t middle = (low + high + 1) / 2;
        if (fits(shortened(middle)))
            low = middle;
        else
            high = middle - 1;
    }
    return shortened(low);
}

// A group's heading is drawn in bold across the whole row, on the dialogs' colour; a
// file's name is shortened in its middle (MiddleEllipsis) rather than at its end.
LRESULT CustomDraw(HWND list, const Report& report, NMLVCUSTOMDRAW& draw)
{
    const DWORD stage = draw.nmcd.dwDrawStage;
    if (stage == CDDS_PREPAINT)
        return CDRF_NOTIFYITEMDRAW;
    const size_t item = static_cast<size_t>(draw.nmcd.dwItemSpec);
    if (item >= report.itemRows.size())
        return CDRF_DODEFAULT;
    HDC dc = draw.nmcd.hdc;
    const int padding = GetSystemMetrics(SM_CXEDGE) * 3;
    if (stage == CDDS_ITEMPREPAINT && report.itemRows[item] >= 0)
        return CDRF_NOTIFYSUBITEMDRAW;
    if (stage == (CDDS_ITEMPREPAINT | CDDS_SUBITEM)) {
        if (draw.iSubItem != kFileColumn || report.itemRows[item] < 0)
            return CDRF_DODEFAULT;
        RECT cell{};
        cell.top = kFileColumn;
        cell.left = LVIR_LABEL;
        if (!SendMessageW(list, LVM_GETSUBITEMRECT, item, reinterpret_cast<LPARAM>(&cell)))
            return CDRF_DODEFAULT;
        FillRect(dc, &cell, GetSysColorBrush(COLOR_WINDOW));
        const int oldMode = SetBkMode(dc, TRANSPARENT);
        const COLORREF oldColour = SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
        const ReportRow& row = (*report.rows)[static_cast<size_t>(report.itemRows[item])];
        RECT text = cell;
        text.left += padding;
        text.right -= padding;
        const std::wstring shown = MiddleEllipsis(dc, fsys::Widen(ReportShownName(row)), text.right - text.left);
        DrawTextW(dc, shown.c_str(), static_cast<int>(shown.size()), &text, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_LEFT);
        SetTextColor(dc, oldColour);
        SetBkMode(dc, oldMode);
        return CDRF_SKIPDEFAULT;
    }
    if (stage != CDDS_ITEMPREPAINT)
        return CDRF_DODEFAULT;
    RECT row{};
    row.left = LVIR_BOUNDS;
    if (!SendMessageW(list, LVM_GETITEMRECT, item, reinterpret_cast<LPARAM>(&row)))
        return CDRF_DODEFAULT;
    FillRect(dc, &row, GetSysColorBrush(COLOR_BTNFACE));
    const HGDIOBJ oldFont = report.bold ? SelectObject(dc, report.bold) : nullptr;
    const int oldMode = SetBkMode(dc, TRANSPARENT);
    const COLORREF oldColour = SetTextColor(dc, GetSysColor(COLOR_BTNTEXT));
    RECT text = row;
    RECT visible;
    GetClientRect(list, &visible);
    text.left = std::max(text.left, visible.left) + padding;
    const std::wstring& heading = report.headings[item];
    DrawTextW(dc, heading.c_str(), static_cast<int>(heading.size()), &text,
              DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS | DT_LEFT);
    SetTextColor(dc, oldColour);
    SetBkMode(dc, oldMode);
    if (oldFont)
        SelectObject(dc, oldFont);
    return CDRF_SKIPDEFAULT;
}

// The tip of a file's item: its full path and what happened to it.
void InfoTip(const Report& report, NMLVGETINFOTIPW& tip)
{
    const size_t item = static_cast<size_t>(tip.iItem);
    if (!tip.pszText || tip.cchTextMax <= 0 || item >= report.itemRows.size())
        return;
    std::wstring text;
    if (report.itemRows[item] < 0) {
        text = report.headings[item];
    } else {
        const ReportRow& row = (*report.rows)[static_cast<size_t>(report.itemRows[item])];
        text = fsys::Widen(row.path + "\n" + ReportReason(row));
    }
    const size_t room = static_cast<size_t>(tip.cchTextMax) - 1;
    const size_t length = std::min(text.size(), room);
    std::copy(text.c_str(), text.c_str() + length, tip.pszText);
    tip.pszText[length] = L'\0';
}

void Initialise(HWND dialog, const std::vector<ReportRow>* rows)
{
    auto* report = new Report;
    report->rows = rows;
    SetWindowLongPtrW(dialog, DWLP_USER, reinterpret_cast<LONG_PTR>(report));
    SetWindowTextW(dialog, fsys::Widen(LoadText(IDS_PROBLEMSCAPTION)).c_str());
    HWND list = GetDlgItem(dialog, IDC_REPORTLIST);
    const DWORD extended = LVS_EX_FULLROWSELECT | LVS_EX_INFOTIP | LVS_EX_LABELTIP | LVS_EX_DOUBLEBUFFER;
    SendMessageW(list, LVM_SETEXTENDEDLISTVIEWSTYLE, extended, extended);
    AddColumn(list, kFileColumn, IDS_REPORTFILE);
    AddColumn(list, kReasonColumn, IDS_REPORTREASON);
    AddColumn(list, kPathColumn, IDS_REPORTPATH);
    FillList(list, *report);
    MakeBoldFont(list, *report);
    FitToRows(dialog, *report);
    for (size_t item = 0; item < report->headings.size(); ++item)
        if (!report->headings[item].empty())
            SetCell(list, static_cast<int>(item), kFileColumn, fsys::Narrow(report->headings[item]));
    SetFocus(list);
    // The window may cover its owner: a drop on it is a drop on the owner.
    DragAcceptFiles(dialog, TRUE);
}

INT_PTR HandleReportMessage(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    Report* report = StateOf(dialog);
    switch (message) {
    case WM_INITDIALOG:
        Initialise(dialog, reinterpret_cast<const std::vector<ReportRow>*>(lParam));
        return FALSE; // the focus is set: on the list
    case WM_SIZE:
        Layout(dialog);
        return TRUE;
    case WM_GETMINMAXINFO:
        if (report && report->smallest.cx > 0) {
            auto* limits = reinterpret_cast<MINMAXINFO*>(lParam);
            limits->ptMinTrackSize.x = report->smallest.cx;
            limits->ptMinTrackSize.y = report->smallest.cy;
        }
        return TRUE;
    case kDpiChanged:
        // At the suggested place and size, as a moved window must be. The dialog manager
        // scales the dialog's font once this returns FALSE; the columns and the
        // headings' font follow after that.
        if (const auto* suggested = reinterpret_cast<const RECT*>(lParam))
            SetWindowPos(dialog, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                         suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
        PostMessageW(dialog, kMsgRefit, 0, 0);
        return FALSE;
    case kMsgRefit:
        if (report) {
            HWND list = GetDlgItem(dialog, IDC_REPORTLIST);
            MakeBoldFont(list, *report);
            const RECT work = WorkArea(dialog);
            RECT outer, client;
            GetWindowRect(dialog, &outer);
            GetClientRect(dialog, &client);
            const int frame = (outer.right - outer.left) - client.right;
            FitColumns(dialog, list, *report,
                       (work.right - work.left) * 9 / 10 - frame - 2 * DialogUnits(dialog, 7, 7).cx - ListEdges());
            Layout(dialog);
        }
        return TRUE;
    case WM_DROPFILES:
        // The owner (the main window) takes the drop and frees it: it joins the run's
        // next round, which starts once this window has closed.
        if (HWND owner = GetWindow(dialog, GW_OWNER))
            SendMessageW(owner, WM_DROPFILES, wParam, lParam);
        else
            DragFinish(reinterpret_cast<HDROP>(wParam));
        return TRUE;
    case WM_NOTIFY: {
        const auto* header = reinterpret_cast<const NMHDR*>(lParam);
        if (!report || header->idFrom != IDC_REPORTLIST)
            return FALSE;
        LRESULT result = 0;
        if (header->code == NM_CUSTOMDRAW)
            result = CustomDraw(header->hwndFrom, *report, *reinterpret_cast<NMLVCUSTOMDRAW*>(lParam));
        else if (header->code == LVN_GETINFOTIPW)
            InfoTip(*report, *reinterpret_cast<NMLVGETINFOTIPW*>(lParam));
        else if (header->code == LVN_ITEMCHANGING)
            // A report to read, not to pick from (Copy takes it whole): no row is
            // selected, so the names drawn here never differ from a selected row's look.
            result = (reinterpret_cast<const NMLISTVIEW*>(lParam)->uNewState & LVIS_SELECTED) ? TRUE : FALSE;
        else if (header->code == LVN_KEYDOWN && reinterpret_cast<const NMLVKEYDOWN*>(lParam)->wVKey == 'C' &&
                 GetKeyState(VK_CONTROL) < 0)
            Copy(dialog, *report);
        else
            return FALSE;
        SetWindowLongPtrW(dialog, DWLP_MSGRESULT, result);
        return TRUE;
    }
    case WM_COMMAND:
        switch (LOWORD(wParam)) {
        case IDOK:
        case IDCANCEL: // Escape and the close box
            EndDialog(dialog, 0);
            return TRUE;
        case IDC_REPORTCOPY:
            if (report)
                Copy(dialog, *report);
            return TRUE;
        case IDC_REPORTSAVE:
            if (report)
                SaveReport(dialog, *report);
            return TRUE;
        default:
            return FALSE;
        }
    case WM_NCDESTROY:
        if (report) {
            if (report->bold)
                DeleteObject(report->bold);
            delete report;
            SetWindowLongPtrW(dialog, DWLP_USER, 0);
        }
        return FALSE;
    default:
        return FALSE;
    }
}

} // namespace

INT_PTR CALLBACK ReportDialog(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    // Nothing may be thrown past the dialog procedure: the system's frames are below.
    try {
        return HandleReportMessage(dialog, message, wParam, lParam);
    } catch (...) {
        return message == WM_INITDIALOG ? TRUE : FALSE;
    }
}

void ShowConversionReport(HWND owner, std::vector<ReportRow> rows)
{
    if (rows.empty())
        return;
    SortReport(rows);
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_LISTVIEW_CLASSES};
    InitCommonControlsEx(&controls);
    if (DialogBoxParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDD_REPORT), owner, ReportDialog,
                        reinterpret_cast<LPARAM>(&rows)) != -1)
        return;
    // Without the window the user still learns what happened: the first files, counted.
    const DWORD error = GetLastError();
    constexpr size_t kShown = 20;
    std::vector<ReportRow> first(rows.begin(), rows.begin() + static_cast<std::ptrdiff_t>(std::min(rows.size(), kShown)));
    std::string text = ReportText(first, "\n");
    if (rows.size() > kShown)
        text += "...and " + std::to_string(rows.size() - kShown) + " more\n";
    text += "\n(the list of problems could not be opened: " + fsys::SystemErrorText(error) + ")";
    ShowMessage(owner, text, LoadText(IDS_PROBLEMSCAPTION), MB_OK | MB_ICONWARNING);
}
