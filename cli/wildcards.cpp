// Wildcard expansion of file arguments.
#include "wildcards.h"

#include "paths.h"

#include "filesystem.h"

#include <algorithm>

namespace cli {

// A file argument with wildcards is turned into the list of matching paths. ExpandOperand decides
// whether to expand at all, splits the operand into folder and pattern, lists the folder and keeps
// the names MatchesWildcards accepts. That function applies the rules for dot names and folds both
// sides before Match compares them byte by byte.
const char kNoMatchReason[] = "no file or folder matches this pattern";

namespace {

bool IsContinuationByte(char c)
{
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// "*" and "?" over UTF-8: "?" takes one whole character. On a mismatch the last "*"
// takes one more byte; a literal never matches from inside a character, since it
// starts with a lead byte.
bool Match(const std::string& pattern, const std::string& name)
{
    // starP and starN remember the last "*" and where its run ends, which is enough to backtrack
    // without recursion. For "a*b" and "aXbYb" the first b matches too early; at Y the pattern is
    // used up, so the "*" is extended until the last b matches and both sides end together.
    size_t p = 0;
    size_t n = 0;
    size_t starP = std::string::npos;
    size_t starN = 0;
    while (n < name.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            starP = p++;
            starN = n;
        } else if (p < pattern.size() && pattern[p] == '?') {
            ++p;
            ++n;
            while (n < name.size() && IsContinuationByte(name[n]))
                ++n;
        } else if (p < pattern.size() && pattern[p] == name[n]) {
            ++p;
            ++n;
        } else if (starP != std::string::npos) {
            p = starP + 1;
            n = ++starN;
        } else {
            return false;
        }
    }
    // Stars left over match an empty run, so "a*" accepts "a".
    while (p < pattern.size() && pattern[p] == '*')
        ++p;
    return p == pattern.size();
}

} // namespace

bool HasWildcards(const std::string& path)
{
    return BaseName(path).find_first_of("*?") != std::string::npos;
}

bool MatchesWildcards(const std::string& pattern, const std::string& name)
{
    if (name.empty() || name == "." || name == "..")
        return false;
    if (name[0] == '.' && (pattern.empty() || pattern[0] != '.'))
        return false;
    return Match(fsys::FoldedName(pattern), fsys::FoldedName(name));
}

std::vector<std::string> ExpandOperand(const std::string& operand)
{
    // Existence is tested before any listing, so a file really named "a?.wav" stands for itself.
    if (!HasWildcards(operand) || fsys::Exists(operand))
        return {operand};
    std::string folder = FolderPart(operand);
    std::string pattern = BaseName(operand);
    std::string listed = folder.empty() ? "." : folder;
    // "D:*.wav" on Windows: the working folder of drive D.
    if (Separator() == '\\' && folder.empty() && operand.size() > 2 && operand[1] == ':') {
        // The drive prefix moves from the pattern to the folder. "D:*.wav" lists "D:." with the
        // pattern "*.wav", and a match x.wav is returned as "D:x.wav".
        folder = operand.substr(0, 2);
        pattern = operand.substr(2);
        listed = folder + ".";
    }
    std::vector<std::string> names;
    fsys::FolderListing listing(listed);
    fsys::FolderItem item;
    while (listing.Next(item))
        if (MatchesWildcards(pattern, item.name))
            names.push_back(item.name);
    // Listing order depends on the file system. Names compare by bytes, so "B.wav" comes before
    // "a.wav".
    std::sort(names.begin(), names.end());
    std::vector<std::string> paths;
    paths.reserve(names.size());
    for (const std::string& name : names)
        paths.push_back(folder + name);
    return paths;
}

} // namespace cli
