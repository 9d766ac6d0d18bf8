// The output folder setting: the stored folder, the first-run prompt and the chooser.
#include "settings.h"

#include "queue.h"
#include "resource.h"

#include <objbase.h>
#include <shlobj.h>

#include <cstring>
#include <vector>

namespace {

// The value buffer of the settings read: room for any path the system can give back.
constexpr DWORD kValueBufferSize = 35000;

std::string LoadText(UINT id)
{
    char text[1024] = {0};
    if (LoadStringA(GetModuleHandleA(nullptr), id, text, sizeof text) <= 0)
        return std::string();
    return text;
}

// String id with its "%s" fields replaced by first and second in turn. The texts are
// put in as they stand, so a "%" in a folder name is harmless.
std::string FormatText(UINT id, const std::string& first, const std::string& second = std::string())
{
    const std::string format = LoadText(id);
    if (format.empty())
        return second.empty() ? first : first + ": " + second;
    std::string out;
    const std::string* fields[] = {&first, &second};
    size_t next = 0;
    for (size_t i = 0; i < format.size(); ++i) {
        if (format[i] == '%' && i + 1 < format.size() && format[i + 1] == 's' && next < 2) {
            out += *fields[next++];
            ++i;
        } else {
            out += format[i];
        }
    }
    return out;
}

std::string SystemErrorText(DWORD error)
{
    char* text = nullptr;
    const DWORD length = FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                            FORMAT_MESSAGE_IGNORE_INSERTS,
                                        nullptr, error, 0, reinterpret_cast<char*>(&text), 0, nullptr);
    std::string result = length && text ? std::string(text, length) : "error " + std::to_string(error);
    if (text)
        LocalFree(text);
    while (!result.empty() && (result.back() == '\n' || result.back() == '\r' || result.back() == ' '))
        result.pop_back();
    return result;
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
    const std::string reason = SystemErrorText(GetLastError());
    MessageBoxA(window, FormatText(IDS_NOTSTORED, folder, reason).c_str(),
                LoadText(IDS_APPTITLE).c_str(), MB_OK | MB_ICONWARNING);
}

} // namespace

std::string NormalisedFolder(const char* path)
{
    std::string folder = path ? path : "";
    auto isSeparator = [](char c) { return c == '\\' || c == '/'; };
    while (folder.size() > 1 && isSeparator(folder.back())) {
        const bool driveRoot = folder.size() == 3 && folder[1] == ':';
        if (driveRoot)
            break;
        folder.pop_back();
    }
    return folder;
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
