// Fuzzes the path rules of the output side in both separator styles, and the file
// entry built on them. The input is split at NUL bytes into a directory, a root and
// an output folder. A rebased directory must lie below the output folder (no level
// of its tail climbs out), and names split and compose back to what went in.
#include "fileentry.h"
#include "fuzz_check.h"
#include "pathrules.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

template <class S>
std::vector<std::string> Levels(const std::string& path)
{
    std::vector<std::string> levels;
    std::string level;
    for (char c : path) {
        if (S::IsSeparator(c)) {
            levels.push_back(level);
            level.clear();
        } else {
            level += c;
        }
    }
    levels.push_back(level);
    return levels;
}

template <class S>
void CheckRebase(const std::string& directory, const std::string& root, const std::string& out)
{
    const std::string result = pathrules::RebaseDirectory<S>(directory, root, out);
    FUZZ_CHECK(result.compare(0, out.size(), out) == 0);
    const std::string tail = result.substr(out.size());
    for (const std::string& level : Levels<S>(tail)) {
        FUZZ_CHECK(level != "..");
        FUZZ_CHECK(level != ".");
    }
    // A level appended to the output folder is parted from it by a separator.
    if (!out.empty() && !tail.empty() && !S::IsSeparator(out.back()))
        FUZZ_CHECK(S::IsSeparator(tail[0]));

    // One plain level below a root that ends with a separator keeps just that level.
    if (!root.empty() && S::IsSeparator(root.back()) && !directory.empty()) {
        const std::string level = directory.substr(0, directory.find_first_of(S::kSeparator == '\\' ? "\\/" : "/"));
        if (!level.empty() && level != "." && level != ".." && level.size() == directory.size()) {
            const std::string below = pathrules::RebaseDirectory<S>(root + level, root, out);
            FUZZ_CHECK(below == pathrules::Join<S>(out, level));
        }
    }

    const std::vector<std::string> levels = pathrules::DirectoryLevels<S>(result);
    for (const std::string& l : levels) {
        FUZZ_CHECK(!l.empty() && S::IsSeparator(l.back()));
        FUZZ_CHECK(result.compare(0, l.size() - 1, l, 0, l.size() - 1) == 0);
    }
    FUZZ_CHECK(levels.size() <= result.size() + 1);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 4096)
        return 0;
    std::vector<std::string> parts(1);
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == 0)
            parts.emplace_back();
        else
            parts.back() += static_cast<char>(data[i]);
    }
    parts.resize(std::max<size_t>(parts.size(), 3));
    const std::string& directory = parts[0];
    const std::string& root = parts[1];
    const std::string& out = parts[2];

    CheckRebase<pathrules::WindowsStyle>(directory, root, out);
    CheckRebase<pathrules::PosixStyle>(directory, root, out);

    FileEntry entry;
    entry.SetDirectory(directory.c_str());
    entry.SetNameAndExtension(root.c_str());
    // The extension is what follows the last dot, unless that dot starts the name.
    const size_t dot = root.rfind('.');
    FUZZ_CHECK(strchr(entry.Extension(), '.') == nullptr);
    if (dot != std::string::npos && dot > 0)
        FUZZ_CHECK(std::string(entry.Name()) + "." + entry.Extension() == root);
    else
        FUZZ_CHECK(entry.Name() == root && entry.Extension()[0] == '\0');
    const std::string full = entry.FullPath();
    FUZZ_CHECK(full == pathrules::ComposeFullPath<pathrules::NativeStyle>(directory, entry.Name(), entry.Extension()));

    FileEntry copy;
    copy.Assign(entry);
    copy.SetExtension("qsx");
    copy.RebaseDirectory(root.c_str(), out.c_str());
    FUZZ_CHECK(entry.FullPath() == full);
    FUZZ_CHECK(std::string(copy.Directory()).compare(0, out.size(), out) == 0);
    const std::string composed = copy.FullPath();
    FUZZ_CHECK(composed.size() >= 4 && composed.compare(composed.size() - 4, 4, ".qsx") == 0);
    return 0;
}
