// The parts of the file-system layer that are the same on every platform.
#include "filesystem.h"

#include <atomic>

namespace fsys {

std::string TemporaryPathBeside(const std::string& target)
{
    static std::atomic<uint32_t> counter{0};
#ifdef _WIN32
    const size_t cut = target.find_last_of("\\/:");
#else
    const size_t cut = target.find_last_of('/');
#endif
    const std::string folder = cut == std::string::npos ? std::string() : target.substr(0, cut + 1);
    return folder + ".qsx-" + std::to_string(ProcessId()) + "-" + std::to_string(++counter) + ".tmp";
}

} // namespace fsys
