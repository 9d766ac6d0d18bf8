// Path text rules of the command line: names, extensions, joins and comparison keys,
// written on the path rules' separator styles so the Windows rules can be tested on
// any machine. The plain functions apply the platform's own style.
#pragma once

#include "pathrules.h"

#include <string>

namespace cli {

using PathStyle = pathrules::NativeStyle;

// '/' everywhere, and '\\' too on Windows.
bool IsSeparator(char c);
// The platform's separator for paths this program builds.
char Separator();

// On Windows, forward slashes become backslashes so that the folder rules (which
// look for the platform's separator) see one kind; elsewhere the path is unchanged.
std::string NativePath(const std::string& path);

// The text after the last separator ("" for a path ending in one).
std::string BaseName(const std::string& path);
// Everything up to and including the last separator ("" when there is none).
std::string FolderPart(const std::string& path);
// The name without its LAST extension: voice.final.wav gives voice.final, README
// stays README, and a leading dot (.hidden) is part of the name.
std::string StemOf(const std::string& fileName);
// The last extension without its dot, or "".
std::string LastExtension(const std::string& fileName);

// folder + separator + name, without doubling a separator; "" as folder gives name.
std::string JoinPath(const std::string& folder, const std::string& name);
// Trailing separators removed, except where that would leave a bare root ("/", "C:\").
std::string StripTrailingSeparators(const std::string& path);

// Lexical clean-up: repeated separators and "." levels removed, "name/.." pairs
// collapsed. Leading ".." levels of a relative path stay.
std::string LexicallyNormal(const std::string& path);
// An absolute, lexically normal form (relative paths are taken from the working folder).
std::string AbsolutePath(const std::string& path);
// Two paths naming the same place give the same key (case folded on Windows, where
// the file system ignores case). Used to find two inputs that would write one output.
std::string ComparisonKey(const std::string& path);
// A path as messages show it: no doubled separators.
std::string ShownPath(const std::string& path);

// fsys::CreateFolders, with a clearer reason where a file stands in the way: for
// afile/sub with afile a file, "cannot create folder afile/sub: afile is a file, not a
// folder".
bool MakeFolders(const std::string& folder, std::string& error);

// The rules behind AbsolutePath and ComparisonKey for a given style and working folder.
template <class S>
std::string AbsolutePathFrom(const std::string& path, const std::string& workingFolder)
{
    if constexpr (S::kSeparator == '\\') {
        const bool drive = S::HasDrive(path);
        const bool unc = path.size() >= 2 && S::IsSeparator(path[0]) && S::IsSeparator(path[1]);
        if (unc || (drive && path.size() >= 3 && S::IsSeparator(path[2])))
            return pathrules::LexicallyNormal<S>(path);
        // "C:x" is relative to that drive's own working folder; its root is near enough for a key.
        if (drive)
            return pathrules::LexicallyNormal<S>(path.substr(0, 2) + S::kSeparator + path.substr(2));
        // "\x" is on the working folder's drive.
        if (!path.empty() && S::IsSeparator(path[0]))
            return pathrules::LexicallyNormal<S>(workingFolder.substr(0, S::RootLength(workingFolder)) + path);
    } else {
        if (S::RootLength(path) > 0)
            return pathrules::LexicallyNormal<S>(path);
    }
    return pathrules::LexicallyNormal<S>(pathrules::Join<S>(workingFolder, path));
}

template <class S>
std::string ComparisonKeyFrom(const std::string& path, const std::string& workingFolder)
{
    std::string key = AbsolutePathFrom<S>(path, workingFolder);
    if (S::kIgnoresCase)
        for (char& c : key)
            if (c >= 'A' && c <= 'Z')
                c = static_cast<char>(c - 'A' + 'a');
    return key;
}

} // namespace cli
