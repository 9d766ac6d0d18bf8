// A small file system of the test's own (a tmpfs, for a full disk or a read-only
// folder); Linux only, and only as root: elsewhere Mounted() is false and the test
// skips, saying why.
#pragma once

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace testing_support {

// A tmpfs mounted on a fresh folder for the test's life; Mounted() is false where
// mounting is not allowed (not root, or no CAP_SYS_ADMIN in a container).
class TmpfsMount {
public:
    TmpfsMount(const std::string& where, const char* options) : path(where)
    {
        mkdir(path.c_str(), 0755);
        if (geteuid() != 0)
            return;
        mounted = mount("tmpfs", path.c_str(), "tmpfs", 0, options) == 0;
        if (!mounted)
            error = strerror(errno);
    }
    ~TmpfsMount()
    {
        if (mounted)
            umount2(path.c_str(), MNT_DETACH);
        rmdir(path.c_str());
    }
    TmpfsMount(const TmpfsMount&) = delete;
    TmpfsMount& operator=(const TmpfsMount&) = delete;

    bool Mounted() const { return mounted; }
    std::string Why() const
    {
        return geteuid() != 0 ? std::string("not root") : "mount failed: " + error;
    }
    bool RemountReadOnly()
    {
        return mounted && mount("tmpfs", path.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, nullptr) == 0;
    }
    const std::string& Path() const { return path; }

private:
    std::string path;
    std::string error;
    bool mounted = false;
};

} // namespace testing_support
