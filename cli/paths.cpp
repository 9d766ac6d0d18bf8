// Path text rules of the command line.
#include "paths.h"

#include <cctype>
#include <vector>

#ifdef _WIN32
#include <direct.h>
#else
#include <unistd.h>
#endif

namespace cli {

bool IsSeparator(char c)
{
#ifdef _WIN32
    return c == '/' || c == '\\';
#else
    return c == '/';
#endif
}

char Separator()
{
#ifdef _WIN32
    return '\\';
#else
    return '/';
#endif
}

std::string NativePath(const std::string& path)
{
    std::string out = path;
#ifdef _WIN32
    for (char& c : out)
        if (c == '/')
            c = '\\';
#endif
    return out;
}

namespace {

size_t LastSeparator(const std::string& path)
{
    for (size_t i = path.size(); i > 0; --i)
        if (IsSeparator(path[i - 1]))
            return i - 1;
    return std::string::npos;
}

// The length of the root part: "/" on POSIX; "C:\", "C:", "\\server\share\" or "\"
// on Windows. 0 for a relative path.
size_t RootLength(const std::string& path)
{
#ifdef _WIN32
    if (path.size() >= 2 && std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':')
        return path.size() >= 3 && IsSeparator(path[2]) ? 3 : 2;
    if (path.size() >= 2 && IsSeparator(path[0]) && IsSeparator(path[1])) {
        // \\server\share\ : two more levels belong to the root.
        size_t i = 2;
        for (int level = 0; level < 2 && i < path.size(); ++level) {
            while (i < path.size() && !IsSeparator(path[i]))
                ++i;
            if (i < path.size())
                ++i;
        }
        return i;
    }
#endif
    return !path.empty() && IsSeparator(path[0]) ? 1 : 0;
}

std::string WorkingFolder()
{
    std::vector<char> buffer(4096);
    for (int attempt = 0; attempt < 6; ++attempt) {
#ifdef _WIN32
        if (_getcwd(buffer.data(), static_cast<int>(buffer.size())))
            return buffer.data();
#else
        if (getcwd(buffer.data(), buffer.size()))
            return buffer.data();
#endif
        buffer.resize(buffer.size() * 2);
    }
    return {};
}

} // namespace

std::string BaseName(const std::string& path)
{
    const size_t s = LastSeparator(path);
    return s == std::string::npos ? path : path.substr(s + 1);
}

std::string FolderPart(const std::string& path)
{
    const size_t s = LastSeparator(path);
    return s == std::string::npos ? std::string() : path.substr(0, s + 1);
}

std::string StemOf(const std::string& fileName)
{
    const size_t dot = fileName.rfind('.');
    if (dot == std::string::npos || dot == 0)
        return fileName;
    return fileName.substr(0, dot);
}

std::string LastExtension(const std::string& fileName)
{
    const size_t dot = fileName.rfind('.');
    if (dot == std::string::npos || dot == 0)
        return {};
    return fileName.substr(dot + 1);
}

bool EqualsIgnoringCase(const std::string& a, const std::string& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

std::string JoinPath(const std::string& folder, const std::string& name)
{
    if (folder.empty())
        return name;
    if (IsSeparator(folder.back()))
        return folder + name;
    return folder + Separator() + name;
}

std::string StripTrailingSeparators(const std::string& path)
{
    const size_t root = RootLength(path);
    std::string out = path;
    while (out.size() > root && IsSeparator(out.back()))
        out.pop_back();
    return out;
}

std::string LexicallyNormal(const std::string& path)
{
    const size_t rootLength = RootLength(path);
    std::string root = path.substr(0, rootLength);
    std::vector<std::string> parts;
    size_t i = rootLength;
    while (i < path.size()) {
        size_t j = i;
        while (j < path.size() && !IsSeparator(path[j]))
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
    std::string out = NativePath(root);
    for (size_t p = 0; p < parts.size(); ++p) {
        if (p > 0)
            out += Separator();
        out += parts[p];
    }
    if (out.empty())
        out = ".";
    return out;
}

std::string AbsolutePath(const std::string& path)
{
#ifdef _WIN32
    const bool drive = path.size() >= 2 && std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':';
    const bool unc = path.size() >= 2 && IsSeparator(path[0]) && IsSeparator(path[1]);
    if (unc || (drive && path.size() >= 3 && IsSeparator(path[2])))
        return LexicallyNormal(path);
    if (drive) // "C:x" is relative to that drive's own working folder; its root is near enough for a key
        return LexicallyNormal(path.substr(0, 2) + "\\" + path.substr(2));
    const std::string cwd = WorkingFolder();
    if (!path.empty() && IsSeparator(path[0]))
        return LexicallyNormal(cwd.substr(0, RootLength(cwd)) + path);
    return LexicallyNormal(JoinPath(cwd, path));
#else
    if (RootLength(path) > 0)
        return LexicallyNormal(path);
    return LexicallyNormal(JoinPath(WorkingFolder(), path));
#endif
}

std::string ComparisonKey(const std::string& path)
{
    std::string key = AbsolutePath(path);
#ifdef _WIN32
    for (char& c : key)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
#endif
    return key;
}

} // namespace cli
