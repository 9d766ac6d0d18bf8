// Win32 implementation of the file-system layer (ANSI calls, system code page).
#include "filesystem.h"

#include <windows.h>

#include <cerrno>
#include <cstring>

namespace fsys {

std::string SystemErrorText(uint32_t code)
{
    char text[512] = {0};
    DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code,
                             0, text, sizeof text, nullptr);
    while (n > 0 && (text[n - 1] == '\r' || text[n - 1] == '\n' || text[n - 1] == ' ' || text[n - 1] == '.'))
        text[--n] = '\0';
    if (n == 0)
        return "system error " + std::to_string(code);
    return text;
}

namespace {

// The ANSI calls stop at MAX_PATH, CreateDirectoryA already at 248 characters. Longer
// paths go to the wide calls with the \\?\ prefix, converted from and to the system code
// page, so that a deep tree can still be made and walked.
constexpr size_t kShortPathLimit = 248;

bool IsLong(const std::string& path)
{
    return path.size() >= kShortPathLimit;
}

std::wstring Widen(const std::string& text)
{
    const int n = MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, nullptr, 0);
    if (n <= 0)
        return std::wstring();
    std::wstring wide(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, &wide[0], n);
    wide.resize(static_cast<size_t>(n - 1));
    return wide;
}

std::string Narrow(const wchar_t* wide)
{
    const int n = WideCharToMultiByte(CP_ACP, 0, wide, -1, nullptr, 0, nullptr, nullptr);
    if (n <= 0)
        return std::string();
    std::string text(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_ACP, 0, wide, -1, &text[0], n, nullptr, nullptr);
    text.resize(static_cast<size_t>(n - 1));
    return text;
}

// The \\?\ form of a path: absolute, with backslashes only and no "." or ".." levels,
// since the prefix turns off that normalisation. No trailing backslash.
std::wstring ExtendedPath(const std::string& path)
{
    std::wstring wide = Widen(path);
    if (wide.rfind(L"\\\\?\\", 0) == 0)
        return wide;
    DWORD n = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
    if (n == 0)
        return wide;
    std::wstring full(n, L'\0');
    n = GetFullPathNameW(wide.c_str(), n, &full[0], nullptr);
    full.resize(n);
    while (full.size() > 3 && full.back() == L'\\')
        full.pop_back();
    if (full.rfind(L"\\\\", 0) == 0)
        return L"\\\\?\\UNC\\" + full.substr(2);
    return L"\\\\?\\" + full;
}

DWORD Attributes(const std::string& path)
{
    if (IsLong(path))
        return GetFileAttributesW(ExtendedPath(path).c_str());
    return GetFileAttributesA(path.c_str());
}

} // namespace

struct FolderListing::Impl {
    HANDLE find = INVALID_HANDLE_VALUE;
    bool wide = false;
    WIN32_FIND_DATAA data{};
    WIN32_FIND_DATAW wideData{};
    bool havePending = false;
    std::string error;
};

FolderListing::FolderListing(const std::string& folder) : impl(std::make_unique<Impl>())
{
    std::string pattern = folder;
    if (pattern.empty() || (pattern.back() != '\\' && pattern.back() != '/'))
        pattern += '\\';
    pattern += '*';
    if (pattern.size() < MAX_PATH) {
        impl->find = FindFirstFileA(pattern.c_str(), &impl->data);
    } else {
        impl->wide = true;
        impl->find = FindFirstFileW((ExtendedPath(folder) + L"\\*").c_str(), &impl->wideData);
    }
    impl->havePending = impl->find != INVALID_HANDLE_VALUE;
    // A drive root has no "." entry, so an empty one lists nothing at all: no error.
    if (!impl->havePending) {
        const DWORD code = GetLastError();
        if (code != ERROR_FILE_NOT_FOUND)
            impl->error = SystemErrorText(code);
    }
}

FolderListing::~FolderListing()
{
    if (impl->find != INVALID_HANDLE_VALUE)
        FindClose(impl->find);
}

bool FolderListing::IsOpen() const
{
    return impl->find != INVALID_HANDLE_VALUE;
}

bool FolderListing::Next(FolderItem& item)
{
    if (impl->find == INVALID_HANDLE_VALUE)
        return false;
    if (!impl->havePending) {
        // Any failure ends the listing, "no more files" or not: retrying could loop.
        const BOOL more = impl->wide ? FindNextFileW(impl->find, &impl->wideData) : FindNextFileA(impl->find, &impl->data);
        if (!more) {
            const DWORD code = GetLastError();
            if (code != ERROR_NO_MORE_FILES)
                impl->error = SystemErrorText(code);
            return false;
        }
    }
    impl->havePending = false;
    DWORD attributes = 0;
    DWORD reparseTag = 0;
    if (impl->wide) {
        item.name = Narrow(impl->wideData.cFileName);
        attributes = impl->wideData.dwFileAttributes;
        reparseTag = impl->wideData.dwReserved0;
    } else {
        item.name = impl->data.cFileName;
        attributes = impl->data.dwFileAttributes;
        reparseTag = impl->data.dwReserved0;
    }
    item.isFolder = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    // Only junctions (mount points) and symbolic links lead elsewhere; other reparse
    // points, such as cloud-synced folders, are ordinary folders to walk.
    constexpr DWORD kMountPointTag = 0xA0000003;
    constexpr DWORD kSymbolicLinkTag = 0xA000000C;
    item.isLink = (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
                  (reparseTag == kMountPointTag || reparseTag == kSymbolicLinkTag);
    return true;
}

std::string FolderIdentity(const std::string& path)
{
    const DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    HANDLE h = IsLong(path) ? CreateFileW(ExtendedPath(path).c_str(), 0, share, nullptr, OPEN_EXISTING,
                                          FILE_FLAG_BACKUP_SEMANTICS, nullptr)
                            : CreateFileA(path.c_str(), 0, share, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS,
                                          nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return std::string();
    BY_HANDLE_FILE_INFORMATION info{};
    std::string id;
    if (GetFileInformationByHandle(h, &info) && (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
        id = std::to_string(info.dwVolumeSerialNumber) + ":" + std::to_string(info.nFileIndexHigh) + ":" +
             std::to_string(info.nFileIndexLow);
    CloseHandle(h);
    return id;
}

const std::string& FolderListing::Error() const
{
    return impl->error;
}

ItemKind KindOf(const std::string& path, std::string& reason)
{
    const DWORD a = Attributes(path);
    if (a == INVALID_FILE_ATTRIBUTES) {
        reason = SystemErrorText(GetLastError());
        return ItemKind::kUnreadable;
    }
    return (a & FILE_ATTRIBUTE_DIRECTORY) != 0 ? ItemKind::kFolder : ItemKind::kFile;
}

bool IsExistingFolder(const std::string& path)
{
    const DWORD a = Attributes(path);
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool Exists(const std::string& path)
{
    return Attributes(path) != INVALID_FILE_ATTRIBUTES;
}

bool CreateFolder(const std::string& path)
{
    if (IsLong(path))
        return CreateDirectoryW(ExtendedPath(path).c_str(), nullptr) != 0;
    return CreateDirectoryA(path.c_str(), nullptr) != 0;
}

bool RenameOver(const std::string& from, const std::string& to, std::string& error)
{
    if (MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return true;
    error = SystemErrorText(GetLastError());
    return false;
}

bool RemoveFile(const std::string& path)
{
    return DeleteFileA(path.c_str()) != 0;
}

bool SameFile(const std::string& a, const std::string& b)
{
    auto open = [](const std::string& p) {
        return CreateFileA(p.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    };
    HANDLE ha = open(a);
    if (ha == INVALID_HANDLE_VALUE)
        return false;
    HANDLE hb = open(b);
    bool same = false;
    if (hb != INVALID_HANDLE_VALUE) {
        BY_HANDLE_FILE_INFORMATION ia{};
        BY_HANDLE_FILE_INFORMATION ib{};
        if (GetFileInformationByHandle(ha, &ia) && GetFileInformationByHandle(hb, &ib))
            same = ia.dwVolumeSerialNumber == ib.dwVolumeSerialNumber && ia.nFileIndexHigh == ib.nFileIndexHigh &&
                   ia.nFileIndexLow == ib.nFileIndexLow;
        CloseHandle(hb);
    }
    CloseHandle(ha);
    return same;
}

uint32_t ProcessId()
{
    return static_cast<uint32_t>(GetCurrentProcessId());
}

std::string LastErrorText()
{
    // The C library sets errno for stdio failures; prefer it when it is set.
    if (errno != 0)
        return strerror(errno);
    return SystemErrorText(GetLastError());
}

} // namespace fsys
