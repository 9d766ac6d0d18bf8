// Win32 implementation of the file-system layer: UTF-8 paths, handed to the wide calls
// (long ones in the \\?\ form).
#include "filesystem.h"
#include "utf16.h"

#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <vector>

namespace fsys {

std::string SystemErrorText(uint32_t code)
{
    wchar_t text[512] = {0};
    DWORD n = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, text,
                             sizeof text / sizeof text[0], nullptr);
    while (n > 0 && (text[n - 1] == L'\r' || text[n - 1] == L'\n' || text[n - 1] == L' ' || text[n - 1] == L'.'))
        text[--n] = L'\0';
    if (n == 0)
        return "system error " + std::to_string(code);
    return Narrow(text);
}

// Beyond these lengths the plain forms fail (CreateDirectoryW already at 248, which
// leaves room for an 8.3 name inside); such paths go in the \\?\ form, which turns
// off the system's normalisation, so it is made absolute with backslashes only and no
// "." or ".." levels first. Shorter paths stay as they are, and keep that normalisation
// (trailing dots and spaces, device names).
std::wstring WidePath(const std::string& path)
{
    constexpr size_t kShortPathLimit = 248;
    const std::wstring wide = Widen(path);
    if (wide.rfind(L"\\\\?\\", 0) == 0 || wide.rfind(L"\\\\.\\", 0) == 0)
        return wide;
    DWORD n = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
    if (n == 0)
        return wide;
    std::wstring full(n, L'\0');
    n = GetFullPathNameW(wide.c_str(), n, &full[0], nullptr);
    if (n == 0 || n >= full.size())
        return wide;
    full.resize(n);
    if (full.size() < kShortPathLimit)
        return wide;
    while (full.size() > 3 && full.back() == L'\\')
        full.pop_back();
    if (full.rfind(L"\\\\", 0) == 0)
        return L"\\\\?\\UNC\\" + full.substr(2);
    return L"\\\\?\\" + full;
}

namespace {

DWORD Attributes(const std::string& path)
{
    return GetFileAttributesW(WidePath(path).c_str());
}

} // namespace

struct FolderListing::Impl {
    HANDLE find = INVALID_HANDLE_VALUE;
    WIN32_FIND_DATAW data{};
    bool havePending = false;
    std::string error;
};

FolderListing::FolderListing(const std::string& folder) : impl(std::make_unique<Impl>())
{
    std::wstring pattern = WidePath(folder);
    if (pattern.empty() || (pattern.back() != L'\\' && pattern.back() != L'/'))
        pattern += L'\\';
    pattern += L'*';
    impl->find = FindFirstFileW(pattern.c_str(), &impl->data);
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
        const BOOL more = FindNextFileW(impl->find, &impl->data);
        if (!more) {
            const DWORD code = GetLastError();
            if (code != ERROR_NO_MORE_FILES)
                impl->error = SystemErrorText(code);
            return false;
        }
    }
    impl->havePending = false;
    item.name = Narrow(impl->data.cFileName);
    const DWORD attributes = impl->data.dwFileAttributes;
    const DWORD reparseTag = impl->data.dwReserved0;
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
    HANDLE h = CreateFileW(WidePath(path).c_str(), 0, share, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS,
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

OutputKind OutputKindOf(const std::string& path)
{
    const DWORD attributes = Attributes(path);
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return OutputKind::kNothing;
    if (attributes & FILE_ATTRIBUTE_DIRECTORY)
        return OutputKind::kFolder;
    if (attributes & FILE_ATTRIBUTE_DEVICE)
        return OutputKind::kOther;
    return (attributes & FILE_ATTRIBUTE_READONLY) ? OutputKind::kReadOnlyFile : OutputKind::kFile;
}

bool Exists(const std::string& path)
{
    return Attributes(path) != INVALID_FILE_ATTRIBUTES;
}

bool NameExists(const std::string& path)
{
    // The attributes are the link's own: Exists already takes a link as it is.
    return Exists(path);
}

bool CreateFolder(const std::string& path)
{
    return CreateDirectoryW(WidePath(path).c_str(), nullptr) != 0;
}

bool RenameOver(const std::string& from, const std::string& to, std::string& error)
{
    if (MoveFileExW(WidePath(from).c_str(), WidePath(to).c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return true;
    error = SystemErrorText(GetLastError());
    return false;
}

bool RenameNoReplace(const std::string& from, const std::string& to, std::string& error)
{
    // Without MOVEFILE_REPLACE_EXISTING the system refuses any name already there
    // (ERROR_ALREADY_EXISTS), in the same call that moves the file.
    if (MoveFileExW(WidePath(from).c_str(), WidePath(to).c_str(), MOVEFILE_WRITE_THROUGH))
        return true;
    error = SystemErrorText(GetLastError());
    return false;
}

NodeKind NodeAt(const std::string& path, bool& isLink)
{
    isLink = false;
    const std::wstring wide = WidePath(path);
    const DWORD attributes = GetFileAttributesW(wide.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const DWORD code = GetLastError();
        if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND || code == ERROR_INVALID_NAME)
            return NodeKind::kNothing;
    } else {
        isLink = (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    }
    // Opened with the link followed, which also reaches the devices (NUL, CON, COM1)
    // whose names the attributes call may take for a plain file.
    const DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    HANDLE h = CreateFileW(wide.c_str(), 0, share, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        if (isLink)
            return NodeKind::kLinkToNothing;
        return attributes == INVALID_FILE_ATTRIBUTES ? NodeKind::kUnreadable
               : (attributes & FILE_ATTRIBUTE_DIRECTORY) ? NodeKind::kFolder
                                                         : NodeKind::kRegularFile;
    }
    NodeKind kind = NodeKind::kUnreadable;
    switch (GetFileType(h)) {
    case FILE_TYPE_CHAR:
        kind = NodeKind::kCharacterDevice;
        break;
    case FILE_TYPE_PIPE:
        kind = NodeKind::kFifo;
        break;
    case FILE_TYPE_DISK: {
        BY_HANDLE_FILE_INFORMATION info{};
        if (GetFileInformationByHandle(h, &info))
            kind = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? NodeKind::kFolder : NodeKind::kRegularFile;
        break;
    }
    default:
        break;
    }
    CloseHandle(h);
    return kind;
}

bool Unhide(const std::string& path)
{
    const std::wstring wide = WidePath(path);
    const DWORD attributes = GetFileAttributesW(wide.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return false;
    return (attributes & FILE_ATTRIBUTE_HIDDEN) == 0 ||
           SetFileAttributesW(wide.c_str(), (attributes & ~FILE_ATTRIBUTE_HIDDEN) | FILE_ATTRIBUTE_NORMAL) != 0;
}

bool RemoveFile(const std::string& path)
{
    return DeleteFileW(WidePath(path).c_str()) != 0;
}

bool SameFile(const std::string& a, const std::string& b)
{
    auto open = [](const std::string& p) {
        return CreateFileW(WidePath(p).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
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

namespace {

// errno for the Win32 errors opening a file can give, as the C runtime's own open
// maps them, so a failed open reads the same as a failed _wfopen.
int ErrnoOf(DWORD code)
{
    switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_FILENAME_EXCED_RANGE:
        return ENOENT;
    case ERROR_TOO_MANY_OPEN_FILES:
        return EMFILE;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
        return EEXIST;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        return ENOSPC;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
    case ERROR_NOT_ENOUGH_QUOTA:
        return ENOMEM;
    case ERROR_ACCESS_DENIED:
    case ERROR_NETWORK_ACCESS_DENIED:
    case ERROR_CANNOT_MAKE:
    case ERROR_CURRENT_DIRECTORY:
    case ERROR_LOCK_VIOLATION:
    case ERROR_DRIVE_LOCKED:
        return EACCES;
    default:
        // The runtime's range of "access" errors: write-protected, not ready,
        // sharing violation, ...
        return code >= ERROR_WRITE_PROTECT && code <= ERROR_SHARING_BUFFER_EXCEEDED ? EACCES : EINVAL;
    }
}

// fopen's modes ("r", "w", "a", each with "+" and "b" or not) through CreateFileW,
// shared for deletion: the console handler's RemoveLiveTemporaries must be able to
// delete a temporary that a worker is still writing, or reading back to check it
// (the C runtime's own open never allows that). Renaming an open file is allowed too,
// as on POSIX; the handle is not inherited by child processes.
FILE* OpenShared(const std::string& path, const char* mode, bool exclusive = false)
{
    const bool update = strchr(mode, '+') != nullptr;
    DWORD access = GENERIC_READ | GENERIC_WRITE;
    DWORD disposition = OPEN_EXISTING;
    int flags = strchr(mode, 'b') != nullptr ? _O_BINARY : _O_TEXT;
    switch (mode[0]) {
    case 'r':
        access = update ? GENERIC_READ | GENERIC_WRITE : GENERIC_READ;
        disposition = OPEN_EXISTING;
        flags |= update ? _O_RDWR : _O_RDONLY;
        break;
    case 'w':
        access = update ? GENERIC_READ | GENERIC_WRITE : GENERIC_WRITE;
        disposition = CREATE_ALWAYS;
        flags |= update ? _O_RDWR : _O_WRONLY;
        break;
    case 'a':
        access = update ? GENERIC_READ | GENERIC_WRITE : GENERIC_WRITE;
        disposition = OPEN_ALWAYS;
        flags |= (update ? _O_RDWR : _O_WRONLY) | _O_APPEND;
        break;
    default:
        errno = EINVAL;
        return nullptr;
    }
    const DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    DWORD attributes = FILE_ATTRIBUTE_NORMAL;
    if (exclusive) {
        // A temporary: CREATE_NEW fails on any name already there, a link included,
        // and FILE_FLAG_OPEN_REPARSE_POINT keeps a reparse point from being followed;
        // hidden while it exists, so a folder view does not show it.
        disposition = CREATE_NEW;
        attributes = FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_OPEN_REPARSE_POINT;
    }
    HANDLE h = CreateFileW(WidePath(path).c_str(), access, share, nullptr, disposition, attributes, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        errno = ErrnoOf(GetLastError());
        return nullptr;
    }
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), flags);
    if (fd == -1) {
        const int error = errno;
        CloseHandle(h);
        errno = error;
        return nullptr;
    }
    FILE* f = _fdopen(fd, mode);
    if (!f) {
        const int error = errno;
        _close(fd); // closes the handle too
        if (exclusive)
            DeleteFileW(WidePath(path).c_str());
        errno = error;
    }
    return f;
}

} // namespace

int ShortWriteCause(FILE* file, const void* rest, size_t count, int error)
{
    if (error != EINVAL && error != 0)
        return error;
    const auto full = [](DWORD code) { return code == ERROR_DISK_FULL || code == ERROR_HANDLE_DISK_FULL; };
    if (full(GetLastError()))
        return ENOSPC;
    if (!file || !rest || count == 0)
        return error;
    errno = 0;
    SetLastError(0);
    fwrite(rest, 1, count, file);
    return errno == ENOSPC || full(GetLastError()) ? ENOSPC : error;
}

FILE* FileOpen(const std::string& path, const char* mode)
{
    return OpenShared(path, mode);
}

FILE* CreateExclusive(const std::string& path)
{
    SetLastError(0);
    return OpenShared(path, "w+b", true);
}

uint32_t ProcessId()
{
    return static_cast<uint32_t>(GetCurrentProcessId());
}

std::string FoldedName(const std::string& name)
{
    const std::wstring wide = Widen(name);
    if (wide.empty())
        return name;
    std::wstring lower(wide.size(), L'\0');
    const int n = LCMapStringW(LOCALE_INVARIANT, LCMAP_LOWERCASE, wide.data(), static_cast<int>(wide.size()),
                               &lower[0], static_cast<int>(lower.size()));
    return Narrow(n == static_cast<int>(wide.size()) ? lower : wide);
}

bool PlainFileSize(const std::string& path, uint64_t& bytes)
{
    // The attributes of the name itself: a junction or symbolic link is a reparse point
    // here, never what it leads to.
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW(WidePath(path).c_str(), GetFileExInfoStandard, &data) ||
        (data.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE)) != 0)
        return false;
    bytes = (uint64_t{data.nFileSizeHigh} << 32) | data.nFileSizeLow;
    return true;
}

bool ModificationTime(const std::string& path, int64_t& nanoseconds)
{
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW(WidePath(path).c_str(), GetFileExInfoStandard, &data))
        return false;
    // 100-nanosecond steps since 1601; only ever compared with another such time.
    const uint64_t ticks = (uint64_t{data.ftLastWriteTime.dwHighDateTime} << 32) | data.ftLastWriteTime.dwLowDateTime;
    nanoseconds = static_cast<int64_t>(ticks) * 100;
    return true;
}

bool ProcessIsRunning(uint32_t pid)
{
    HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, pid);
    if (!process)
        return GetLastError() == ERROR_ACCESS_DENIED;
    const bool running = WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
    CloseHandle(process);
    return running;
}

std::string WorkingFolder()
{
    const DWORD n = GetCurrentDirectoryW(0, nullptr);
    std::vector<wchar_t> buffer(n + 1);
    if (n == 0 || GetCurrentDirectoryW(n + 1, buffer.data()) > n)
        return {};
    return Narrow(buffer.data());
}

std::string LastErrorText()
{
    // The C library sets errno for stdio failures; prefer it when it is set.
    if (errno != 0)
        return strerror(errno);
    return SystemErrorText(GetLastError());
}

} // namespace fsys
