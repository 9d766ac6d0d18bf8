// Path text rules of the command line, on the platform's separator style.
#include "paths.h"

#include "conversion.h"

#include "filesystem.h"

#include <cctype>
#include <vector>

namespace cli {

bool IsSeparator(char c)
{
    return PathStyle::IsSeparator(c);
}

char Separator()
{
    return PathStyle::kSeparator;
}

std::string NativePath(const std::string& path)
{
    return pathrules::WithOwnSeparators<PathStyle>(path);
}

std::string BaseName(const std::string& path)
{
    // For a path ending in a separator the offset equals the length, which substr accepts and
    // answers with "".
    return path.substr(pathrules::NameOffset<PathStyle>(path));
}

std::string FolderPart(const std::string& path)
{
    return pathrules::FolderPart<PathStyle>(path);
}

std::string StemOf(const std::string& fileName)
{
    // ExtensionDot gives npos for a name without an extension, and substr(0, npos) is then the
    // whole name, so no test is needed.
    return fileName.substr(0, pathrules::ExtensionDot(fileName));
}

std::string LastExtension(const std::string& fileName)
{
    const size_t dot = pathrules::ExtensionDot(fileName);
    // Here npos has to be tested: npos + 1 wraps to 0, and README would come back as its own
    // extension.
    return dot == std::string::npos ? std::string() : fileName.substr(dot + 1);
}

std::string JoinPath(const std::string& folder, const std::string& name)
{
    return pathrules::Join<PathStyle>(folder, name);
}

std::string StripTrailingSeparators(const std::string& path)
{
    return pathrules::TrimTrailingSeparators<PathStyle>(path);
}

std::string LexicallyNormal(const std::string& path)
{
    return pathrules::LexicallyNormal<PathStyle>(path);
}

bool MakeFolders(const std::string& folder, std::string& error)
{
    return jobs::MakeFolders(folder, error);
}

std::string AbsolutePath(const std::string& path)
{
    // The working folder is read at each call, so a relative path gives another result once that
    // folder changes.
    return AbsolutePathFrom<PathStyle>(path, fsys::WorkingFolder());
}

std::string ComparisonKey(const std::string& path)
{
    // Keys of relative paths can be compared only if the working folder was the same when both
    // were made.
    return ComparisonKeyFrom<PathStyle>(path, fsys::WorkingFolder());
}

std::string ShownPath(const std::string& path)
{
    return pathrules::ShownPath<PathStyle>(path);
}

} // namespace cli
