// The path rules of the conversion jobs, written once for both separator styles so the
// Windows rules can be tested on any machine.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace pathrules {

// Backslash paths with drive letters. A forward slash is accepted as a separator too,
// since Windows itself takes it, but the rules only ever write backslashes. Names are
// compared without regard to case, as the file system does.
struct WindowsStyle {
    static constexpr char kSeparator = '\\';
    static constexpr bool kIgnoresCase = true;
    static bool IsSeparator(char c) { return c == '\\' || c == '/'; }
    static bool IsAbsolute(const std::string& p)
    {
        return (!p.empty() && IsSeparator(p[0])) || (p.size() >= 2 && p[1] == ':');
    }
    static bool HasDrive(const std::string& p)
    {
        return p.size() >= 2 && p[1] == ':' && ((p[0] >= 'A' && p[0] <= 'Z') || (p[0] >= 'a' && p[0] <= 'z'));
    }
    // The root part: "C:\" (3), "C:" (2), "\\srv\share\" (through the separator after
    // the share's name, when there is one) or "\" (1); 0 for a relative path.
    static size_t RootLength(const std::string& p)
    {
        if (HasDrive(p))
            return p.size() >= 3 && IsSeparator(p[2]) ? 3 : 2;
        if (p.size() >= 2 && IsSeparator(p[0]) && IsSeparator(p[1])) {
            size_t i = 2;
            for (int level = 0; level < 2 && i < p.size(); ++level) {
                while (i < p.size() && !IsSeparator(p[i]))
                    ++i;
                if (i < p.size())
                    ++i;
            }
            return i;
        }
        return !p.empty() && IsSeparator(p[0]) ? 1 : 0;
    }
    // A root that names no folder of its own: a lone separator or a drive's root. A
    // share (\\srv\share) is named by its last level, like any folder.
    static bool IsBareRoot(const std::string& p)
    {
        return (p.size() == 1 && IsSeparator(p[0])) || (p.size() == 3 && HasDrive(p) && IsSeparator(p[2]));
    }
};

struct PosixStyle {
    static constexpr char kSeparator = '/';
    static constexpr bool kIgnoresCase = false;
    static bool IsSeparator(char c) { return c == '/'; }
    static bool IsAbsolute(const std::string& p) { return !p.empty() && p[0] == '/'; }
    static size_t RootLength(const std::string& p) { return IsAbsolute(p) ? 1 : 0; }
    static bool IsBareRoot(const std::string& p) { return p == "/"; }
};

#ifdef _WIN32
using NativeStyle = WindowsStyle;
#else
using NativeStyle = PosixStyle;
#endif

// The index just after the last separator (0 without one): where the file name starts.
template <class S>
size_t NameOffset(const std::string& path)
{
    for (size_t i = path.size(); i > 0; --i)
        if (S::IsSeparator(path[i - 1]))
            return i;
    return 0;
}

// The path up to and including its last separator; empty without one.
template <class S>
std::string FolderPart(const std::string& path)
{
    return path.substr(0, NameOffset<S>(path));
}

// folder + separator + name, without doubling a separator the folder already ends with.
template <class S>
std::string Join(const std::string& folder, const std::string& name)
{
    if (folder.empty())
        return name;
    if (S::IsSeparator(folder.back()))
        return folder + name;
    return folder + S::kSeparator + name;
}

// directory + separator + name + "." + extension. The separator is always written, so a
// directory with a trailing separator gives two in a row; an empty directory gives
// name.extension alone rather than a path at the file-system root.
template <class S>
std::string ComposeFullPath(const std::string& directory, const std::string& name, const std::string& extension)
{
    std::string path;
    path.reserve(directory.size() + name.size() + extension.size() + 2);
    if (!directory.empty()) {
        path += directory;
        path += S::kSeparator;
    }
    path += name;
    path += '.';
    path += extension;
    return path;
}

// Drops trailing separators, keeping a bare root ("/", "\\", "C:\\"): C:\\Snd\\ gives
// C:\\Snd and \\\\srv\\share\\ gives \\\\srv\\share.
template <class S>
std::string TrimTrailingSeparators(std::string path)
{
    while (path.size() > 1 && S::IsSeparator(path.back()) && !S::IsBareRoot(path))
        path.pop_back();
    return path;
}

// Every separator written as the style's own (on Windows, "/" becomes "\\").
template <class S>
std::string WithOwnSeparators(std::string path)
{
    for (char& c : path)
        if (S::IsSeparator(c))
            c = S::kSeparator;
    return path;
}

// A path as it is shown to the user: runs of separators written as one (the two that
// open a Windows share stay), so a join onto a folder that ended with a separator never
// shows as C:\\dir\\\\name.wav. Names the same file as the path given.
template <class S>
std::string ShownPath(const std::string& path)
{
    std::string shown;
    shown.reserve(path.size());
    const size_t keep = S::kSeparator == '\\' && path.size() >= 2 && S::IsSeparator(path[0]) && S::IsSeparator(path[1])
                            ? 2
                            : 0;
    for (size_t i = 0; i < path.size(); ++i) {
        if (i >= keep && i > 0 && S::IsSeparator(path[i]) && S::IsSeparator(path[i - 1]))
            continue;
        shown += path[i];
    }
    return shown;
}

// Repeated separators and "." levels removed, "name/.." pairs collapsed; leading ".."
// levels of a relative path stay, and ".." above a root stays at the root. The root is
// written with the style's separator; "" gives ".".
template <class S>
std::string LexicallyNormal(const std::string& path)
{
    const size_t rootLength = S::RootLength(path);
    const std::string root = path.substr(0, rootLength);
    std::vector<std::string> parts;
    size_t i = rootLength;
    while (i < path.size()) {
        size_t j = i;
        while (j < path.size() && !S::IsSeparator(path[j]))
            ++j;
        const std::string part = path.substr(i, j - i);
        if (part.empty() || part == ".") {
            // nothing
        } else if (part == ".." && !parts.empty() && parts.back() != "..") {
            parts.pop_back();
        } else if (part == ".." && !root.empty()) {
            // ".." above a root stays at the root.
        } else {
            parts.push_back(part);
        }
        i = j + 1;
    }
    std::string out = WithOwnSeparators<S>(root);
    for (size_t p = 0; p < parts.size(); ++p) {
        if (p > 0)
            out += S::kSeparator;
        out += parts[p];
    }
    if (out.empty())
        out = ".";
    return out;
}

// Where the extension of a file name starts: the index of its LAST "." when that is not
// the first character, else npos. So 01. Intro.wav has the extension wav, .hidden.wav
// the name .hidden, and .wav, README and x have none; x. has an empty one.
inline size_t ExtensionDot(const std::string& fileName)
{
    const size_t dot = fileName.rfind('.');
    return dot == 0 ? std::string::npos : dot;
}

namespace detail {

template <class S>
bool SameChar(char a, char b)
{
    return a == b || (S::IsSeparator(a) && S::IsSeparator(b));
}

// The length of root when directory lies at or below it, else npos. A root that does not
// end with a separator only matches a directory equal to it; an empty root matches every
// relative directory.
template <class S>
size_t TailStart(const std::string& directory, const std::string& root)
{
    if (root.empty())
        return S::IsAbsolute(directory) ? std::string::npos : 0;
    size_t i = 0;
    while (i < root.size() && i < directory.size() && SameChar<S>(root[i], directory[i]))
        ++i;
    if (i == root.size()) {
        // Below the root only when the match ends at a separator: C:\Snd is no parent of C:\SndX.
        if (S::IsSeparator(root.back()) || i == directory.size() || S::IsSeparator(directory[i]))
            return i;
        return std::string::npos;
    }
    // The directory is the root without its final separator (C:\Snd with root C:\Snd\).
    if (i == directory.size() && i + 1 == root.size() && S::IsSeparator(root.back()))
        return i;
    return std::string::npos;
}

} // namespace detail

// The output directory for a source directory. At or below root, the tail after root is
// appended to outputFolder: C:\Snd\Voices\Intro with root C:\Snd\ and D:\Out gives
// D:\Out\Voices\Intro, and the root itself gives D:\Out\. Anything else is mirrored whole
// below outputFolder, a drive letter becoming the first level (D:\B\Sub gives
// D:\Out\D\B\Sub, /b/sub gives OUT/b/sub). The tail never climbs out of outputFolder:
// "." levels are dropped and ".." levels are written as "_up". A trailing separator of the
// directory is kept.
template <class S>
std::string RebaseDirectory(const std::string& directory, const std::string& root, const std::string& outputFolder)
{
    size_t start = detail::TailStart<S>(directory, root);
    std::string tail;
    if (start != std::string::npos) {
        tail = directory.substr(start);
    } else {
        tail = directory;
        // \\?\C:\x and \\.\C:\x name C:\x.
        if (tail.size() >= 4 && S::IsSeparator(tail[0]) && S::IsSeparator(tail[1]) && (tail[2] == '?' || tail[2] == '.') &&
            S::IsSeparator(tail[3]))
            tail.erase(0, 4);
        if (tail.size() >= 2 && tail[1] == ':' && S::IsAbsolute(tail))
            tail.erase(1, 1);
    }

    std::string result = outputFolder;
    bool needSeparator = !result.empty() && !S::IsSeparator(result.back());
    size_t i = 0;
    while (i < tail.size()) {
        size_t end = i;
        while (end < tail.size() && !S::IsSeparator(tail[end]))
            ++end;
        std::string level = tail.substr(i, end - i);
        i = end + 1;
        if (level.empty() || level == ".")
            continue;
        if (level == "..")
            level = "_up";
        if (needSeparator)
            result += S::kSeparator;
        result += level;
        needSeparator = true;
    }
    const bool keepTrailing = tail.empty() || S::IsSeparator(tail.back());
    if (keepTrailing && needSeparator)
        result += S::kSeparator;
    return result;
}

// Every folder to create, outermost first, for MakeDirectories: the path up to and
// including each separator, then the whole path with a separator (D:\Out\Voices gives
// D:\, D:\Out\, D:\Out\Voices\). Empty for an empty path.
template <class S>
std::vector<std::string> DirectoryLevels(const std::string& path)
{
    std::vector<std::string> levels;
    for (size_t i = 0; i < path.size(); ++i)
        if (S::IsSeparator(path[i]) && !(i > 0 && S::IsSeparator(path[i - 1])))
            levels.push_back(path.substr(0, i + 1));
    if (!path.empty() && !S::IsSeparator(path.back()))
        levels.push_back(path + S::kSeparator);
    return levels;
}

} // namespace pathrules
