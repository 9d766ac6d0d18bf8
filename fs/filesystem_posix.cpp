// POSIX implementation of the file-system layer.
#include "filesystem.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

namespace fsys {

struct FolderListing::Impl {
    std::string folder;
    DIR* dir = nullptr;
    std::string error;
};

FolderListing::FolderListing(const std::string& folder) : impl(std::make_unique<Impl>())
{
    impl->folder = folder;
    impl->dir = opendir(folder.c_str());
    if (!impl->dir)
        impl->error = strerror(errno);
}

FolderListing::~FolderListing()
{
    if (impl->dir)
        closedir(impl->dir);
}

bool FolderListing::IsOpen() const
{
    return impl->dir != nullptr;
}

bool FolderListing::Next(FolderItem& item)
{
    if (!impl->dir)
        return false;
    errno = 0;
    const dirent* e = readdir(impl->dir);
    if (!e) {
        if (errno != 0)
            impl->error = strerror(errno);
        return false;
    }
    item.name = e->d_name;
    std::string full = impl->folder;
    if (full.empty() || full.back() != '/')
        full += '/';
    full += item.name;
    struct stat st {};
    if (lstat(full.c_str(), &st) != 0) {
        item.isFolder = false;
        item.isLink = false;
        return true;
    }
    item.isLink = S_ISLNK(st.st_mode);
    if (item.isLink) {
        struct stat target {};
        item.isFolder = stat(full.c_str(), &target) == 0 && S_ISDIR(target.st_mode);
    } else {
        item.isFolder = S_ISDIR(st.st_mode);
    }
    return true;
}

std::string FolderIdentity(const std::string& path)
{
    struct stat st {};
    if (stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return std::string();
    return std::to_string(static_cast<unsigned long long>(st.st_dev)) + ":" +
           std::to_string(static_cast<unsigned long long>(st.st_ino));
}

const std::string& FolderListing::Error() const
{
    return impl->error;
}

ItemKind KindOf(const std::string& path, std::string& reason)
{
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) {
        reason = strerror(errno);
        return ItemKind::kUnreadable;
    }
    return S_ISDIR(st.st_mode) ? ItemKind::kFolder : ItemKind::kFile;
}

bool IsExistingFolder(const std::string& path)
{
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool Exists(const std::string& path)
{
    struct stat st {};
    return stat(path.c_str(), &st) == 0;
}

bool CreateFolder(const std::string& path)
{
    return mkdir(path.c_str(), 0777) == 0;
}

FILE* FileOpen(const std::string& path, const char* mode)
{
    return fopen(path.c_str(), mode);
}

bool RenameOver(const std::string& from, const std::string& to, std::string& error)
{
    if (rename(from.c_str(), to.c_str()) == 0)
        return true;
    error = strerror(errno);
    return false;
}

bool RemoveFile(const std::string& path)
{
    return unlink(path.c_str()) == 0;
}

bool SameFile(const std::string& a, const std::string& b)
{
    struct stat sa {};
    struct stat sb {};
    if (stat(a.c_str(), &sa) != 0 || stat(b.c_str(), &sb) != 0)
        return false;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

uint32_t ProcessId()
{
    return static_cast<uint32_t>(getpid());
}

bool ProcessIsRunning(uint32_t pid)
{
    return kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

std::string WorkingFolder()
{
    std::vector<char> buffer(4096);
    for (int attempt = 0; attempt < 6; ++attempt) {
        if (getcwd(buffer.data(), buffer.size()))
            return buffer.data();
        buffer.resize(buffer.size() * 2);
    }
    return {};
}

std::string LastErrorText()
{
    return strerror(errno);
}

} // namespace fsys
