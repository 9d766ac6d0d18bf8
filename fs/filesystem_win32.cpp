// Win32 implementation of the file-system layer (ANSI calls, system code page).
#include "filesystem.h"

#include <windows.h>
// <windows.h> maps ReplaceFile to ReplaceFileA; undo it so the definition below is
// fsys::ReplaceFile, the name its callers (who do not see the macro) link against.
#undef ReplaceFile

#include <cerrno>
#include <cstring>

namespace fsys {

namespace {

std::string ErrorText(DWORD code)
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

} // namespace

struct FolderListing::Impl {
    HANDLE find = INVALID_HANDLE_VALUE;
    WIN32_FIND_DATAA data{};
    bool havePending = false;
};

FolderListing::FolderListing(const std::string& folder) : impl(std::make_unique<Impl>())
{
    std::string pattern = folder;
    if (pattern.empty() || (pattern.back() != '\\' && pattern.back() != '/'))
        pattern += '\\';
    pattern += '*';
    impl->find = FindFirstFileA(pattern.c_str(), &impl->data);
    impl->havePending = impl->find != INVALID_HANDLE_VALUE;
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
        if (!FindNextFileA(impl->find, &impl->data))
            return false;
    }
    impl->havePending = false;
    item.name = impl->data.cFileName;
    item.isFolder = (impl->data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    item.isLink = (impl->data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    return true;
}

bool IsFolderOrUnreadable(const std::string& path)
{
    const DWORD a = GetFileAttributesA(path.c_str());
    return a == INVALID_FILE_ATTRIBUTES || (a & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool IsExistingFolder(const std::string& path)
{
    const DWORD a = GetFileAttributesA(path.c_str());
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool Exists(const std::string& path)
{
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool CreateFolder(const std::string& path)
{
    return CreateDirectoryA(path.c_str(), nullptr) != 0;
}

bool ReplaceFile(const std::string& from, const std::string& to, std::string& error)
{
    if (MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return true;
    error = ErrorText(GetLastError());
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
    return ErrorText(GetLastError());
}

} // namespace fsys
