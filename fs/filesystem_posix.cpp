// POSIX implementation of the file-system layer.
//
// A path longer than the system takes whole (PATH_MAX, 4096 bytes on Linux) is
// reached one piece at a time, as find does: the folders are opened in turn, each
// relative to the one before, and the call takes the last name relative to the open
// parent (fstatat, openat, mkdirat, renameat, unlinkat). A folder listing classifies
// its names relative to the open folder, so a deep tree is walked whole.
#include "filesystem.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

namespace fsys {

namespace {

#ifdef PATH_MAX
constexpr size_t kWholePathLimit = PATH_MAX;
#else
constexpr size_t kWholePathLimit = 4096;
#endif

// Opens folder (of any length) as a directory descriptor; -1 with errno set.
int OpenFolderPieces(const std::string& folder)
{
    if (folder.size() < kWholePathLimit)
        return open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    int dir = AT_FDCWD;
    size_t begin = 0;
    if (folder[0] == '/') {
        dir = open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dir < 0)
            return -1;
        begin = 1;
    }
    for (;;) {
        while (begin < folder.size() && folder[begin] == '/')
            ++begin;
        if (begin >= folder.size())
            break;
        // The longest run of whole names that the system takes in one call.
        size_t end = folder.size();
        if (end - begin >= kWholePathLimit) {
            end = folder.rfind('/', begin + kWholePathLimit - 1);
            if (end == std::string::npos || end <= begin) {
                if (dir != AT_FDCWD)
                    close(dir);
                errno = ENAMETOOLONG; // one name longer than a whole path
                return -1;
            }
        }
        const std::string piece = folder.substr(begin, end - begin);
        const int next = openat(dir, piece.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        const int error = errno;
        if (dir != AT_FDCWD)
            close(dir);
        if (next < 0) {
            errno = error;
            return -1;
        }
        dir = next;
        begin = end + 1;
    }
    return dir == AT_FDCWD ? open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC) : dir;
}

// A path as the *at calls take it: a short path whole (relative to the working
// folder), a long one as its open parent folder and its last name.
class At {
public:
    explicit At(const std::string& path)
    {
        if (path.size() < kWholePathLimit) {
            name = path;
            return;
        }
        std::string trimmed = path;
        while (trimmed.size() > 1 && trimmed.back() == '/')
            trimmed.pop_back();
        const size_t cut = trimmed.rfind('/');
        name = cut == std::string::npos ? trimmed : trimmed.substr(cut + 1);
        const std::string parent = cut == std::string::npos ? std::string(".") : trimmed.substr(0, cut == 0 ? 1 : cut);
        dir = OpenFolderPieces(parent);
        if (dir < 0) {
            error = errno;
            dir = AT_FDCWD;
            failed = true;
        }
    }
    ~At()
    {
        if (dir != AT_FDCWD)
            close(dir);
    }
    At(const At&) = delete;
    At& operator=(const At&) = delete;

    // False (with errno set to why) when the parent of a long path cannot be opened.
    bool Ready() const
    {
        if (failed)
            errno = error;
        return !failed;
    }
    int Dir() const { return dir; }
    const char* Name() const { return name.c_str(); }

private:
    int dir = AT_FDCWD;
    std::string name;
    bool failed = false;
    int error = 0;
};

bool StatAt(const std::string& path, struct stat& st, int flags = 0)
{
    const At at(path);
    return at.Ready() && fstatat(at.Dir(), at.Name(), &st, flags) == 0;
}

// The open(2) flags of an fopen mode.
int OpenFlags(const char* mode)
{
    const bool update = strchr(mode, '+') != nullptr;
    int flags = O_CLOEXEC;
    switch (mode[0]) {
    case 'w':
        flags |= (update ? O_RDWR : O_WRONLY) | O_CREAT | O_TRUNC;
        break;
    case 'a':
        flags |= (update ? O_RDWR : O_WRONLY) | O_CREAT | O_APPEND;
        break;
    default:
        flags |= update ? O_RDWR : O_RDONLY;
        break;
    }
    if (strchr(mode, 'x'))
        flags |= O_EXCL;
    return flags;
}

} // namespace

struct FolderListing::Impl {
    std::string folder;
    DIR* dir = nullptr;
    std::string error;
};

FolderListing::FolderListing(const std::string& folder) : impl(std::make_unique<Impl>())
{
    impl->folder = folder;
    const int fd = OpenFolderPieces(folder);
    if (fd >= 0) {
        impl->dir = fdopendir(fd);
        if (!impl->dir) {
            const int error = errno;
            close(fd);
            errno = error;
        }
    }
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
    // Relative to the open folder: the name is found whatever the length of the path.
    const int parent = dirfd(impl->dir);
    struct stat st {};
    if (fstatat(parent, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
        item.isFolder = false;
        item.isLink = false;
        return true;
    }
    item.isLink = S_ISLNK(st.st_mode);
    if (item.isLink) {
        struct stat target {};
        item.isFolder = fstatat(parent, e->d_name, &target, 0) == 0 && S_ISDIR(target.st_mode);
    } else {
        item.isFolder = S_ISDIR(st.st_mode);
    }
    return true;
}

std::string FolderIdentity(const std::string& path)
{
    struct stat st {};
    if (!StatAt(path, st) || !S_ISDIR(st.st_mode))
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
    if (!StatAt(path, st)) {
        reason = strerror(errno);
        return ItemKind::kUnreadable;
    }
    return S_ISDIR(st.st_mode) ? ItemKind::kFolder : ItemKind::kFile;
}

OutputKind OutputKindOf(const std::string& path)
{
    struct stat st {};
    if (!StatAt(path, st))
        return OutputKind::kNothing;
    if (S_ISDIR(st.st_mode))
        return OutputKind::kFolder;
    if (!S_ISREG(st.st_mode))
        return OutputKind::kOther;
    return (st.st_mode & 0222) == 0 ? OutputKind::kReadOnlyFile : OutputKind::kFile;
}

bool IsExistingFolder(const std::string& path)
{
    struct stat st {};
    return StatAt(path, st) && S_ISDIR(st.st_mode);
}

bool Exists(const std::string& path)
{
    struct stat st {};
    return StatAt(path, st);
}

bool NameExists(const std::string& path)
{
    struct stat st {};
    return StatAt(path, st, AT_SYMLINK_NOFOLLOW);
}

bool CreateFolder(const std::string& path)
{
    const At at(path);
    return at.Ready() && mkdirat(at.Dir(), at.Name(), 0777) == 0;
}

int OpenDescriptor(const std::string& path, int flags, unsigned mode)
{
    const At at(path);
    if (!at.Ready())
        return -1;
    return openat(at.Dir(), at.Name(), flags, static_cast<mode_t>(mode));
}

int ShortWriteCause(FILE*, const void*, size_t, int error)
{
    return error;
}

FILE* FileOpen(const std::string& path, const char* mode)
{
    if (path.size() < kWholePathLimit)
        return fopen(path.c_str(), mode);
    const int fd = OpenDescriptor(path, OpenFlags(mode), 0666);
    if (fd < 0)
        return nullptr;
    FILE* f = fdopen(fd, mode);
    if (!f) {
        const int error = errno;
        close(fd);
        errno = error;
    }
    return f;
}

bool RenameOver(const std::string& from, const std::string& to, std::string& error)
{
    const At a(from);
    const At b(to);
    if (a.Ready() && b.Ready() && renameat(a.Dir(), a.Name(), b.Dir(), b.Name()) == 0)
        return true;
    error = strerror(errno);
    return false;
}

bool RenameNoReplace(const std::string& from, const std::string& to, std::string& error)
{
    const At a(from);
    const At b(to);
    if (!a.Ready() || !b.Ready()) {
        error = strerror(errno);
        return false;
    }
#ifdef RENAME_NOREPLACE
    if (renameat2(a.Dir(), a.Name(), b.Dir(), b.Name(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP && errno != EOPNOTSUPP) {
        error = strerror(errno);
        return false;
    }
#endif
    // A file system without the flag (some network ones): a hard link is made only
    // where no name is, and then the temporary's name goes.
    if (linkat(a.Dir(), a.Name(), b.Dir(), b.Name(), 0) == 0) {
        unlinkat(a.Dir(), a.Name(), 0);
        return true;
    }
    if (errno != EPERM && errno != ENOTSUP && errno != EOPNOTSUPP && errno != EMLINK) {
        error = strerror(errno);
        return false;
    }
    // Nor hard links (FAT, some FUSE file systems): the nearest is a check just before
    // the rename.
    struct stat st {};
    if (fstatat(b.Dir(), b.Name(), &st, AT_SYMLINK_NOFOLLOW) == 0 || errno != ENOENT) {
        error = strerror(EEXIST);
        errno = EEXIST;
        return false;
    }
    if (renameat(a.Dir(), a.Name(), b.Dir(), b.Name()) == 0)
        return true;
    error = strerror(errno);
    return false;
}

FILE* CreateExclusive(const std::string& path)
{
    // O_EXCL fails on any name already there, a link (dangling or not) included;
    // O_NOFOLLOW says the same of a link should a system take O_EXCL loosely.
    const int fd = OpenDescriptor(path, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0)
        return nullptr;
    FILE* f = fdopen(fd, "w+b");
    if (!f) {
        const int error = errno;
        close(fd);
        RemoveFile(path);
        errno = error;
    }
    return f;
}

bool Unhide(const std::string&)
{
    return true;
}

NodeKind NodeAt(const std::string& path, bool& isLink)
{
    isLink = false;
    struct stat st {};
    if (!StatAt(path, st, AT_SYMLINK_NOFOLLOW))
        return errno == ENOENT || errno == ENOTDIR ? NodeKind::kNothing : NodeKind::kUnreadable;
    isLink = S_ISLNK(st.st_mode);
    if (isLink && !StatAt(path, st))
        return NodeKind::kLinkToNothing;
    if (S_ISREG(st.st_mode))
        return NodeKind::kRegularFile;
    if (S_ISDIR(st.st_mode))
        return NodeKind::kFolder;
    if (S_ISCHR(st.st_mode))
        return NodeKind::kCharacterDevice;
    if (S_ISBLK(st.st_mode))
        return NodeKind::kBlockDevice;
    if (S_ISFIFO(st.st_mode))
        return NodeKind::kFifo;
    if (S_ISSOCK(st.st_mode))
        return NodeKind::kSocket;
    return NodeKind::kUnreadable;
}

bool RemoveFile(const std::string& path)
{
    const At at(path);
    return at.Ready() && unlinkat(at.Dir(), at.Name(), 0) == 0;
}

bool PlainFileSize(const std::string& path, uint64_t& bytes)
{
    const At at(path);
    struct stat st {};
    if (!at.Ready() || fstatat(at.Dir(), at.Name(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode))
        return false;
    bytes = static_cast<uint64_t>(st.st_size);
    return true;
}

bool ModificationTime(const std::string& path, int64_t& nanoseconds)
{
    struct stat st {};
    if (!StatAt(path, st))
        return false;
    nanoseconds = int64_t{st.st_mtim.tv_sec} * 1000000000 + st.st_mtim.tv_nsec;
    return true;
}

bool SameFile(const std::string& a, const std::string& b)
{
    struct stat sa {};
    struct stat sb {};
    if (!StatAt(a, sa) || !StatAt(b, sb))
        return false;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

uint32_t ProcessId()
{
    return static_cast<uint32_t>(getpid());
}

std::string FoldedName(const std::string& name)
{
    return name;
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
