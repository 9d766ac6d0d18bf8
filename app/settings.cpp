// The output folder setting: the stored folder, the first-run prompt and the chooser.
#include "settings.h"

#include "filesystem.h"
#include "pathrules.h"
#include "resource.h"
#include "runstate.h"
#include "texts.h"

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

bool IsFolderOnDisk(const char* path)
{
    const DWORD attributes = GetFileAttributesA(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// The chosen item's file-system path, or empty when it has none. The display name the
// desktop folder gives with SHGDN_NORMAL ("Documents") is not a path and must not be
// stored.
std::string FileSystemPath(LPCITEMIDLIST item)
{
    char path[MAX_PATH] = {0};
    if (!SHGetPathFromIDListA(item, path) || path[0] == '\0' || !IsFolderOnDisk(path))
        return std::string();
    return NormalisedFolder(path);
}

// The item's name as the shell shows it, for messages. The browse dialog's own
// display-name buffer stays empty for some items under Wine, so ask the desktop folder.
std::string ShownName(LPCITEMIDLIST item, const char* displayName)
{
    if (displayName && displayName[0])
        return displayName;
    std::string name;
    IShellFolder* desktop = nullptr;
    if (FAILED(SHGetDesktopFolder(&desktop)) || !desktop)
        return name;
    STRRET value = {};
    if (SUCCEEDED(desktop->GetDisplayNameOf(item, SHGDN_NORMAL, &value))) {
        switch (value.uType) {
        case STRRET_WSTR:
            if (value.pOleStr) {
                char text[MAX_PATH] = {0};
                WideCharToMultiByte(CP_ACP, 0, value.pOleStr, -1, text, sizeof text, nullptr, nullptr);
                name = text;
                CoTaskMemFree(value.pOleStr);
            }
            break;
        case STRRET_OFFSET:
            name = reinterpret_cast<const char*>(item) + value.uOffset;
            break;
        case STRRET_CSTR:
            name = value.cStr;
            break;
        default:
            break;
        }
    }
    desktop->Release();
    return name;
}

void StoreOutputFolder(HWND window, const std::string& folder)
{
    if (WritePrivateProfileStringA(kSettingsSection, kSettingsKey, folder.c_str(), kSettingsFile))
        return;
    const std::string reason = fsys::SystemErrorText(GetLastError());
    MessageBoxA(window, FormatText(IDS_NOTSTORED, folder, reason).c_str(),
                LoadText(IDS_APPTITLE).c_str(), MB_OK | MB_ICONWARNING);
}

} // namespace

std::string NormalisedFolder(const char* path)
{
    return pathrules::TrimTrailingSeparators<pathrules::WindowsStyle>(path ? path : "");
}

std::string StoredOutputFolder()
{
    std::vector<char> value(kValueBufferSize, '\0');
    GetPrivateProfileStringA(kSettingsSection, kSettingsKey, "0", value.data(), kValueBufferSize, kSettingsFile);
    if (value[0] == '\0' || lstrcmpiA(value.data(), "0") == 0)
        return std::string();
    return value.data();
}

bool CheckOutputFolder(HWND window)
{
    const std::string stored = StoredOutputFolder();
    if (!stored.empty()) {
        conversionQueue.SetOutputFolder(stored.c_str());
        return true;
    }
    MessageBoxA(window, LoadText(IDS_FIRSTRUN).c_str(), LoadText(IDS_FIRSTRUNCAPTION).c_str(),
                MB_OK | MB_ICONQUESTION);
    return ChooseOutputFolder(window);
}

bool ChooseOutputFolder(HWND window)
{
    const std::string title = LoadText(IDS_CHOOSERTITLE);
    // The chooser needs COM on this thread; a thread that already has it in another
    // mode still gets a working chooser, so the result only decides the uninitialise.
    const HRESULT com = CoInitialize(nullptr);
    IMalloc* shellMalloc = nullptr;
    if (FAILED(SHGetMalloc(&shellMalloc)))
        shellMalloc = nullptr;

    bool chosen = false;
    for (;;) {
        char displayName[MAX_PATH] = {0};
        BROWSEINFOA info = {};
        info.hwndOwner = window;
        info.pidlRoot = nullptr;
        info.pszDisplayName = displayName;
        info.lpszTitle = title.c_str();
        info.ulFlags = 0;
        LPITEMIDLIST item = SHBrowseForFolderA(&info);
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
        MessageBoxA(window, FormatText(IDS_NOTAFOLDER, shown).c_str(),
                    LoadText(IDS_FIRSTRUNCAPTION).c_str(), MB_OK | MB_ICONEXCLAMATION);
    }

    if (shellMalloc)
        shellMalloc->Release();
    if (SUCCEEDED(com))
        CoUninitialize();
    return chosen;
}
