// The shell drop and the "Convert Files..." open dialog.
#include "gather_win32.h"

#include "gather.h"
#include "resource.h"
#include "texts.h"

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

// The structure as Windows 95 and NT 4 knew it: the dialog then shows no places bar.
constexpr DWORD kOpenFileNameSize = 76;
static_assert(offsetof(OPENFILENAMEA, lpTemplateName) + sizeof(LPCSTR) == kOpenFileNameSize,
              "OPENFILENAMEA without the Windows 2000 fields");

std::vector<std::string> DroppedPaths(HDROP drop)
{
    std::vector<std::string> paths;
    const UINT count = DragQueryFileA(drop, 0xFFFFFFFF, nullptr, 0);
    paths.reserve(count);
    for (UINT i = 0; i < count; ++i) {
        const UINT length = DragQueryFileA(drop, i, nullptr, 0);
        std::string path(length + 1, '\0');
        const UINT copied = DragQueryFileA(drop, i, &path[0], length + 1);
        path.resize(copied);
        if (!path.empty())
            paths.push_back(std::move(path));
    }
    return paths;
}

// A multiple selection: the folder, then each name, each ended by a NUL, then an empty
// string. Stops at the empty string or where the buffer ends, whichever comes first.
void QueueSelection(const char* buffer, size_t size, ConversionQueue& queue, PassedOver& passedOver)
{
    const char* p = buffer;
    const char* const end = buffer + size;
    size_t length = strnlen(p, static_cast<size_t>(end - p));
    if (length == static_cast<size_t>(end - p))
        return;
    const std::string folder(p, length);
    std::vector<std::string> names;
    p += length + 1;
    while (p < end) {
        length = strnlen(p, static_cast<size_t>(end - p));
        if (length == 0 || length == static_cast<size_t>(end - p))
            break;
        names.emplace_back(p, length);
        p += length + 1;
    }
    QueueChosenFiles(folder, names, queue, &passedOver);
}

// Whether the dialog's answer ends inside the buffer: a single path with its NUL, a
// multiple selection with the empty string after its last name. Windows fails with
// FNERR_BUFFERTOOSMALL when the names do not fit; Wine instead cuts the list off at
// the end of the buffer, which must not be taken for a shorter selection.
bool SelectionIsComplete(const std::vector<char>& files, bool single)
{
    if (single)
        return std::memchr(files.data(), '\0', files.size()) != nullptr;
    for (size_t i = 0; i + 1 < files.size(); ++i)
        if (files[i] == '\0' && files[i + 1] == '\0')
            return true;
    return false;
}

void ReportSelectionTooLong(HWND window)
{
    std::string caption = LoadText(IDS_APPTITLE);
    if (caption.empty())
        caption = "QSX";
    MessageBoxA(window,
                "The names of the selected files do not fit into 32000 characters, so none of them was "
                "queued.\n\nSelect fewer files at a time, or drop their folder on the window instead.",
                caption.c_str(), MB_OK | MB_ICONWARNING);
}

} // namespace

bool HandleDrop(HWND window, HDROP drop, ConversionQueue& queue, PassedOver& passedOver)
{
    (void)window;
    if (!drop)
        return false;
    // Called from the window procedure: nothing may be thrown past it.
    try {
        std::vector<std::string> paths = DroppedPaths(drop);
        // The receiver of WM_DROPFILES owns the handle; free it before the long walk.
        DragFinish(drop);
        drop = nullptr;
        HandleDropPaths(paths, queue, &passedOver);
        return !paths.empty();
    } catch (...) {
        if (drop)
            DragFinish(drop);
        return false;
    }
}

void ReportNothingQueued(HWND window, UINT headingId, bool dropped, const PassedOver& passedOver)
{
    try {
        std::string text = LoadText(headingId) + "\n\n";
        if (passedOver.count > 0)
            text += LoadText(IDS_LEFTOUT) + "\n\n" + PassedOverText(passedOver);
        else if (dropped)
            text += LoadText(IDS_NOTHINGINSIDE);
        MessageBoxA(window, text.c_str(), LoadText(IDS_APPTITLE).c_str(), MB_OK | MB_ICONINFORMATION);
    } catch (...) {
    }
}

bool ChooseFiles(HWND window, ConversionQueue& queue, PassedOver& passedOver)
{
    try {
        std::vector<char> files(kFileBufferSize, '\0');
        const HINSTANCE instance = GetModuleHandleA(nullptr);
        const std::string title = LoadText(IDS_OPENTITLE);
        // Pairs of display text and pattern, ended by an empty string.
        static const char kFilter[] = "Wave Files\0*.WAV\0";

        OPENFILENAMEA dialog;
        std::memset(&dialog, 0, sizeof dialog);
        dialog.lStructSize = kOpenFileNameSize;
        dialog.hwndOwner = window;
        dialog.hInstance = instance;
        dialog.lpstrFilter = kFilter;
        dialog.lpstrFile = files.data();
        dialog.nMaxFile = kFileBufferSize;
        dialog.lpstrTitle = title.empty() ? nullptr : title.c_str();
        dialog.Flags = OFN_EXPLORER | OFN_ALLOWMULTISELECT | OFN_FILEMUSTEXIST;
        static_assert((OFN_EXPLORER | OFN_ALLOWMULTISELECT | OFN_FILEMUSTEXIST) == 0x81200, "dialog flags");

        if (!GetOpenFileNameA(&dialog)) {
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
            const std::string path = files.data();
            const size_t offset = std::min<size_t>(dialog.nFileOffset, path.size());
            QueueChosenFiles(path.substr(0, offset), {path.substr(offset)}, queue, &passedOver);
        } else {
            QueueSelection(files.data(), files.size(), queue, passedOver);
        }
        queue.SetRootFolder(nullptr);
        return true;
    } catch (...) {
        return false;
    }
}
