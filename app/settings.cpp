// The output folder setting: the stored folder, the first-run prompt and the chooser.
#include "settings.h"

#include "filesystem.h"
#include "pathrules.h"
#include "resource.h"
#include "runstate.h"
#include "texts.h"
#include "utf16.h"

#include <objbase.h>
#include <shlobj.h>

#include <cstring>
#include <vector>

namespace {

// The value buffer of the settings read: room for any path the system can give back.
constexpr DWORD kValueBufferSize = 35000;

// String id with its "%s" fields replaced by first and second in turn; without the
// string, the two texts alone.
std::string FormatText(UINT id, const std::string& first, const std::string& second = std::string())
{
    const std::string format = LoadText(id);
    if (format.empty())
        return second.empty() ? first : first + ": " + second;
    return FillFormat(format, {first, second});
}

std::wstring Wide(const char* text)
{
    return fsys::Widen(text ? text : "");
}

// Text of an ANSI string of the system code page (the shell's STRRET forms).
std::string FromCodePage(const char* text)
{
    const int n = MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
    if (n <= 1)
        return std::string();
    std::wstring wide(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_ACP, 0, text, -1, &wide[0], n);
    wide.resize(static_cast<size_t>(n - 1));
    return fsys::Narrow(wide);
}

// The settings file as the private profile calls find it by bare name: in the Windows
// folder.
std::string WindowsFolderFile()
{
    wchar_t folder[MAX_PATH + 1] = {0};
    const UINT n = GetWindowsDirectoryW(folder, MAX_PATH + 1);
    if (n == 0 || n > MAX_PATH)
        return std::string();
    return fsys::Narrow(folder) + "\\" + kSettingsFile;
}

// Where Windows Vista and later put the file for a program without a manifest that
// could not write the Windows folder (a user who is not an administrator):
// %LOCALAPPDATA%\VirtualStore\Windows\qsxdnd.ini. With its manifest the program is
// no longer redirected, so it looks there itself: a copy there is what earlier
// versions stored and read, and where this one stores when the Windows folder refuses.
std::string VirtualStoreFile()
{
    wchar_t local[MAX_PATH] = {0};
    const std::string windows = WindowsFolderFile();
    if (windows.size() < 3 || windows[1] != ':' ||
        FAILED(SHGetFolderPathW(nullptr, CSIDL_LOCAL_APPDATA, nullptr, 0, local)))
        return std::string();
    return fsys::Narrow(local) + "\\VirtualStore" + windows.substr(2);
}

// The file read and written: the virtual store's copy when there is one, as Windows'
// own redirection did, otherwise the one in the Windows folder.
std::string SettingsFilePath()
{
    const std::string virtualCopy = VirtualStoreFile();
    if (!virtualCopy.empty() && fsys::Exists(virtualCopy))
        return virtualCopy;
    return WindowsFolderFile();
}

// The folders up to the virtual store's copy; true when they are there.
bool MakeFoldersFor(const std::string& file)
{
    const size_t cut = file.rfind('\\');
    if (cut == std::string::npos || cut < 3)
        return false;
    const std::string folder = file.substr(0, cut);
    if (fsys::IsExistingFolder(folder))
        return true;
    return MakeFoldersFor(folder) && (fsys::CreateFolder(folder) || fsys::IsExistingFolder(folder));
}

// The private profile calls write a file in the form they find it: a file in the
// system code page (as earlier versions wrote it) can hold only the characters of that
// code page; a file starting with the UTF-16 byte order mark holds any. Before a folder
// is stored, a missing settings file is made as an empty UTF-16 one, and one in the
// code page is rewritten as UTF-16 with everything it held (read through the code page,
// as the profile calls read it); a file with a byte order mark is left as it is.
void MakeSettingsFileUnicode(const std::string& path)
{
    if (path.empty())
        return;
    std::string old;
    if (FILE* f = fsys::FileOpen(path, "rb")) {
        char block[4096];
        size_t n;
        while ((n = fread(block, 1, sizeof block, f)) > 0)
            old.append(block, n);
        fclose(f);
    } else if (fsys::Exists(path)) {
        return; // there, but unreadable: leave it to the profile calls
    }
    const bool hasMark = (old.size() >= 2 && ((old[0] == '\xFF' && old[1] == '\xFE') || (old[0] == '\xFE' && old[1] == '\xFF'))) ||
                         (old.size() >= 3 && old.compare(0, 3, "\xEF\xBB\xBF") == 0);
    if (hasMark)
        return;
    std::wstring text;
    if (!old.empty()) {
        const int n = MultiByteToWideChar(CP_ACP, 0, old.data(), static_cast<int>(old.size()), nullptr, 0);
        if (n <= 0)
            return;
        text.resize(static_cast<size_t>(n));
        MultiByteToWideChar(CP_ACP, 0, old.data(), static_cast<int>(old.size()), &text[0], n);
    }
    fsys::ReplacingFile file(path);
    FILE* f = file.TakeFile();
    if (!f)
        return;
    std::string bytes = "\xFF\xFE";
    for (wchar_t c : text) {
        bytes += static_cast<char>(c & 0xFF);
        bytes += static_cast<char>((c >> 8) & 0xFF);
    }
    const bool written = fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    if (fclose(f) == 0 && written) {
        std::string error;
        file.Commit(error); // on failure the old file stays, and is still read as before
    }
}

// The chosen item's file-system path, or empty when it has none. The display name the
// desktop folder gives with SHGDN_NORMAL ("Documents") is not a path and must not be
// stored.
std::string FileSystemPath(LPCITEMIDLIST item)
{
    wchar_t path[MAX_PATH] = {0};
    if (!SHGetPathFromIDListW(item, path) || path[0] == L'\0')
        return std::string();
    const std::string folder = fsys::Narrow(path);
    if (!fsys::IsExistingFolder(folder))
        return std::string();
    return NormalisedFolder(folder.c_str());
}

// The item's name as the shell shows it, for messages. The browse dialog's own
// display-name buffer stays empty for some items under Wine, so ask the desktop folder.
std::string ShownName(LPCITEMIDLIST item, const wchar_t* displayName)
{
    if (displayName && displayName[0])
        return fsys::Narrow(displayName);
    std::string name;
    IShellFolder* desktop = nullptr;
    if (FAILED(SHGetDesktopFolder(&desktop)) || !desktop)
        return name;
    STRRET value = {};
    if (SUCCEEDED(desktop->GetDisplayNameOf(item, SHGDN_NORMAL, &value))) {
        switch (value.uType) {
        case STRRET_WSTR:
            if (value.pOleStr) {
                name = fsys::Narrow(value.pOleStr);
                CoTaskMemFree(value.pOleStr);
            }
            break;
        case STRRET_OFFSET:
            name = FromCodePage(reinterpret_cast<const char*>(item) + value.uOffset);
            break;
        case STRRET_CSTR:
            name = FromCodePage(value.cStr);
            break;
        default:
            break;
        }
    }
    desktop->Release();
    return name;
}

bool WriteSetting(const std::string& file, const std::string& folder)
{
    MakeSettingsFileUnicode(file);
    return WritePrivateProfileStringW(Wide(kSettingsSection).c_str(), Wide(kSettingsKey).c_str(),
                                      Wide(folder.c_str()).c_str(), Wide(file.c_str()).c_str()) != 0;
}

void StoreOutputFolder(HWND window, const std::string& folder)
{
    std::string reason;
    const std::string file = SettingsFilePath();
    bool written = WriteSetting(file, folder);
    if (!written && GetLastError() == ERROR_ACCESS_DENIED) {
        const std::string virtualCopy = VirtualStoreFile();
        if (!virtualCopy.empty() && virtualCopy != file && MakeFoldersFor(virtualCopy))
            written = WriteSetting(virtualCopy, folder);
    }
    if (!written)
        reason = fsys::SystemErrorText(GetLastError());
    else if (StoredOutputFolder() != folder)
        reason = "the settings file cannot hold the characters of this name";
    else
        return;
    ShowMessage(window, FormatText(IDS_NOTSTORED, folder, reason), LoadText(IDS_APPTITLE), MB_OK | MB_ICONWARNING);
}

// The chooser opens on the current output folder, so the user sees where files go.
int CALLBACK BrowseCallback(HWND chooser, UINT message, LPARAM, LPARAM current)
{
    if (message == BFFM_INITIALIZED && current)
        SendMessageW(chooser, BFFM_SETSELECTIONW, TRUE, current);
    return 0;
}

} // namespace

std::string NormalisedFolder(const char* path)
{
    return pathrules::TrimTrailingSeparators<pathrules::WindowsStyle>(path ? path : "");
}

std::string StoredOutputFolder()
{
    // The wide call reads both forms of the file: a file in the system code page (as
    // earlier versions wrote it) through that code page, a UTF-16 one as it is.
    std::vector<wchar_t> value(kValueBufferSize, L'\0');
    GetPrivateProfileStringW(Wide(kSettingsSection).c_str(), Wide(kSettingsKey).c_str(), L"0", value.data(),
                             kValueBufferSize, Wide(SettingsFilePath().c_str()).c_str());
    if (value[0] == L'\0' || lstrcmpiW(value.data(), L"0") == 0)
        return std::string();
    return fsys::Narrow(value.data());
}

bool CheckOutputFolder(HWND window)
{
    const std::string stored = StoredOutputFolder();
    if (!stored.empty()) {
        conversionQueue.SetOutputFolder(stored.c_str());
        return true;
    }
    ShowMessage(window, LoadText(IDS_FIRSTRUN), LoadText(IDS_FIRSTRUNCAPTION), MB_OK | MB_ICONQUESTION);
    return ChooseOutputFolder(window);
}

bool ChooseOutputFolder(HWND window)
{
    const std::wstring title = fsys::Widen(LoadText(IDS_CHOOSERTITLE));
    // The chooser needs COM on this thread; a thread that already has it in another
    // mode still gets a working chooser, so the result only decides the uninitialise.
    const HRESULT com = CoInitialize(nullptr);
    IMalloc* shellMalloc = nullptr;
    if (FAILED(SHGetMalloc(&shellMalloc)))
        shellMalloc = nullptr;

    bool chosen = false;
    for (;;) {
        wchar_t displayName[MAX_PATH] = {0};
        const std::wstring current = Wide(conversionQueue.OutputFolder());
        BROWSEINFOW info = {};
        info.hwndOwner = window;
        info.pidlRoot = nullptr;
        info.pszDisplayName = displayName;
        info.lpszTitle = title.c_str();
        info.ulFlags = 0;
        info.lpfn = BrowseCallback;
        info.lParam = current.empty() ? 0 : reinterpret_cast<LPARAM>(current.c_str());
        LPITEMIDLIST item = SHBrowseForFolderW(&info);
        if (!item)
            break;
        const std::string folder = FileSystemPath(item);
        const std::string shown = folder.empty() ? ShownName(item, displayName) : std::string();
        if (shellMalloc)
            shellMalloc->Free(item);
        else
            CoTaskMemFree(item);
        if (!folder.empty()) {
            conversionQueue.SetOutputFolder(folder.c_str());
            StoreOutputFolder(window, folder);
            chosen = true;
            break;
        }
        ShowMessage(window, FormatText(IDS_NOTAFOLDER, shown), LoadText(IDS_FIRSTRUNCAPTION), MB_OK | MB_ICONEXCLAMATION);
    }

    if (shellMalloc)
        shellMalloc->Release();
    if (SUCCEEDED(com))
        CoUninitialize();
    return chosen;
}
