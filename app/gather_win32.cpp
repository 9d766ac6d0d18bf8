// The shell drop and the "Convert Files..." open dialog.
#include "gather_win32.h"

#include "gather.h"
#include "resource.h"
#include "texts.h"
#include "utf16.h"

#include <cderr.h>
#include <commdlg.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The dialog's name buffer, in characters. A multiple selection must fit in it whole.
constexpr DWORD kFileBufferSize = 32000;

// The structure as Windows 95 and NT 4 knew it, without the Windows 2000 fields: the
// dialog then shows no places bar. 76 bytes in a 32-bit program.
constexpr DWORD kOpenFileNameSize = offsetof(OPENFILENAMEW, lpTemplateName) + sizeof(LPCWSTR);
static_assert(sizeof(void*) != 4 || kOpenFileNameSize == 76, "OPENFILENAMEW without the Windows 2000 fields");

size_t LengthWithin(const wchar_t* p, const wchar_t* end)
{
    size_t n = 0;
    while (p + n < end && p[n] != L'\0')
        ++n;
    return n;
}

// A multiple selection: the folder, then each name, each ended by a NUL, then an empty
// string. Stops at the empty string or where the buffer ends, whichever comes first.
void QueueSelection(const wchar_t* buffer, size_t size, ConversionQueue& queue, PassedOver& passedOver)
{
    const wchar_t* p = buffer;
    const wchar_t* const end = buffer + size;
    size_t length = LengthWithin(p, end);
    if (length == static_cast<size_t>(end - p))
        return;
    const std::string folder = fsys::Narrow(std::wstring(p, length));
    std::vector<std::string> names;
    p += length + 1;
    while (p < end) {
        length = LengthWithin(p, end);
        if (length == 0 || length == static_cast<size_t>(end - p))
            break;
        names.push_back(fsys::Narrow(std::wstring(p, length)));
        p += length + 1;
    }
    QueueChosenFiles(folder, names, queue, &passedOver);
}

// Whether the dialog's answer ends inside the buffer: a single path with its NUL, a
// multiple selection with the empty string after its last name. Windows fails with
// FNERR_BUFFERTOOSMALL when the names do not fit; Wine instead cuts the list off at
// the end of the buffer, which must not be taken for a shorter selection.
bool SelectionIsComplete(const std::vector<wchar_t>& files, bool single)
{
    for (size_t i = 0; i < files.size(); ++i)
        if (files[i] == L'\0' && (single || (i + 1 < files.size() && files[i + 1] == L'\0')))
            return true;
    return false;
}

void ReportSelectionTooLong(HWND window)
{
    std::string caption = LoadText(IDS_APPTITLE);
    if (caption.empty())
        caption = "QSX";
    ShowMessage(window,
                "The names of the selected files do not fit into 32000 characters, so none of them was "
                "queued.\n\nSelect fewer files at a time, or drop their folder on the window instead.",
                caption, MB_OK | MB_ICONWARNING);
}

} // namespace

std::vector<std::wstring> TakeDroppedPaths(HDROP drop)
{
    std::vector<std::wstring> paths;
    if (!drop)
        return paths;
    try {
        const UINT count = DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
        paths.reserve(count);
        for (UINT i = 0; i < count; ++i) {
            const UINT length = DragQueryFileW(drop, i, nullptr, 0);
            std::wstring path(length + 1, L'\0');
            const UINT copied = DragQueryFileW(drop, i, &path[0], length + 1);
            path.resize(copied);
            paths.push_back(std::move(path));
        }
    } catch (...) {
        paths.clear();
    }
    // The receiver of WM_DROPFILES owns the handle; free it before the long walk.
    DragFinish(drop);
    return paths;
}

bool GatherDroppedPaths(const std::vector<std::wstring>& paths, ConversionQueue& queue, PassedOver& passedOver)
{
    // Called from the window procedure: nothing may be thrown past it.
    try {
        // UTF-8 inside the program: the ANSI form would lose every character outside
        // the code page.
        std::vector<std::string> narrow;
        narrow.reserve(paths.size());
        for (const std::wstring& path : paths)
            if (!path.empty())
                narrow.push_back(fsys::Narrow(path));
        HandleDropPaths(narrow, queue, &passedOver);
        return !narrow.empty();
    } catch (...) {
        return false;
    }
}

bool HandleDrop(HWND window, HDROP drop, ConversionQueue& queue, PassedOver& passedOver)
{
    (void)window;
    return GatherDroppedPaths(TakeDroppedPaths(drop), queue, passedOver);
}

void ReportNothingQueued(HWND window, UINT headingId, bool dropped, const PassedOver& passedOver)
{
    try {
        std::string text = LoadText(headingId) + "\n\n";
        if (passedOver.count > 0)
            text += LoadText(IDS_LEFTOUT) + "\n\n" + PassedOverText(passedOver);
        else if (dropped)
            text += LoadText(IDS_NOTHINGINSIDE);
        ShowMessage(window, text, LoadText(IDS_APPTITLE), MB_OK | MB_ICONINFORMATION);
    } catch (...) {
    }
}

bool ChooseFiles(HWND window, ConversionQueue& queue, PassedOver& passedOver)
{
    try {
        std::vector<wchar_t> files(kFileBufferSize, L'\0');
        const HINSTANCE instance = GetModuleHandleW(nullptr);
        const std::wstring title = fsys::Widen(LoadText(IDS_OPENTITLE));
        // Pairs of display text and pattern, ended by an empty string.
        static const wchar_t kFilter[] = L"Wave Files\0*.WAV\0";

        OPENFILENAMEW dialog;
        std::memset(&dialog, 0, sizeof dialog);
        dialog.lStructSize = kOpenFileNameSize;
        dialog.hwndOwner = window;
        dialog.hInstance = instance;
        dialog.lpstrFilter = kFilter;
        dialog.lpstrFile = files.data();
        dialog.nMaxFile = kFileBufferSize;
        dialog.lpstrTitle = title.empty() ? nullptr : title.c_str();
        // The "Open as read-only" box means nothing here: the sources are only read.
        dialog.Flags = OFN_EXPLORER | OFN_ALLOWMULTISELECT | OFN_FILEMUSTEXIST | OFN_HIDEREADONLY;
        static_assert((OFN_EXPLORER | OFN_ALLOWMULTISELECT | OFN_FILEMUSTEXIST) == 0x81200, "dialog flags");

        if (!GetOpenFileNameW(&dialog)) {
            if (CommDlgExtendedError() == FNERR_BUFFERTOOSMALL)
                ReportSelectionTooLong(window);
            return false;
        }
        // A zero extension offset is also what a single name ending in "." gives; it then
        // reads as a folder without names and queues nothing.
        const bool single = dialog.nFileExtension != 0;
        if (!SelectionIsComplete(files, single)) {
            ReportSelectionTooLong(window);
            return false;
        }
        if (single) {
            // The name's offset counts UTF-16 units: cut there, then convert each part.
            const std::wstring path = files.data();
            const size_t offset = std::min<size_t>(dialog.nFileOffset, path.size());
            QueueChosenFiles(fsys::Narrow(path.substr(0, offset)), {fsys::Narrow(path.substr(offset))}, queue,
                             &passedOver);
        } else {
            QueueSelection(files.data(), files.size(), queue, passedOver);
        }
        queue.SetRootFolder(nullptr);
        return true;
    } catch (...) {
        return false;
    }
}
