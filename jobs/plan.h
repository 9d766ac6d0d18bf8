// Planning a run: from the items a user hands over (named, dropped, listed) to the
// run's files, each a source and the output it will write or the reason it will not be
// tried. One rule for every front end: a folder is walked and mirrored below the output
// folder under its own name, a file goes flat; of two sources of one output the first
// keeps it. Planning looks at the file system (what exists, the folders' contents, the
// sizes) and writes nothing.
#pragma once

#include "conversion.h"
#include "pathrules.h"
#include "reasons.h"

#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace jobs {

// One item handed over.
struct PlanItem {
    std::string path;
    // From a list (--files-from): with an output folder, a relative path keeps its
    // folders below it (rsync's rule; see MakePlan).
    bool listed = false;
    // Refused before planning (a pattern that matched nothing): the reason, the path
    // shown as given.
    Reason refusal = Reason::kNone;
    std::string refusalText;
};

struct PlanRules {
    std::string outputFolder; // empty: each output beside its source
    uint64_t shardIndex = 1;  // 1..shardCount
    uint64_t shardCount = 1;
};

struct PlannedFile : FileJob {
    std::string shardKey; // its output below the output folder, '/' between levels
};

struct Plan {
    std::vector<PlannedFile> files;
    // Folders given that hold no .wav file (nothing to convert there, and no failure).
    std::vector<std::string> emptyFolders;
};

// The files for the items, in this order:
//   - each item: a folder is walked (WalkFolder), its files mirrored below the output
//     folder under the folder's own name; a file goes flat into the output folder (or
//     beside itself without one), whatever its extension; a missing or empty path is a
//     refused file. A listed relative item keeps its folders below the output folder
//     (find lib -name '*.wav' gives the tree a walk of lib gives); an absolute one, or
//     one that climbs with "..", goes flat as a named file does;
//   - the claims (RunClaims): the same source for the same output named twice is one
//     file, the first to claim an output keeps it, a later one is refused;
//   - with a shard, only the files whose key hashes to it, sorted by key.
Plan MakePlan(const std::vector<PlanItem>& items, const PlanRules& rules);

// The drop rule's root of a folder handed over: its parent, so that the folder's own
// name is the first level below the output folder. Trailing separators are dropped
// first (Voices/ mirrors as Voices).
std::string FolderItemRoot(const std::string& folder);

// The claims of one run's files, in the order they come; files may join while it runs
// (the GUI's drops).
class RunClaims {
public:
    // False for a file to leave out: the same source for the same output again, or a
    // refused item without an output named again. Otherwise true; a later source of a
    // claimed output gets the refusal kOutputClaimed ("would write ... too, the output
    // of ...") unless it has one already.
    bool Claim(FileJob& file);
    // The same with the source told apart by sourceKey rather than by its path (the
    // web page's files: two of one path may be two files).
    bool Claim(FileJob& file, const std::string& sourceKey);
    void Clear();

private:
    OutputClaims claims;
    std::set<std::string> refusedSeen; // keys of the sources of refused items without an output
};

// An absolute, lexically normal form of path (a relative one taken from workingFolder),
// in a style's rules: on Windows "C:x" and "\x" take the working folder's drive.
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

// Two paths naming the same place give the same key: absolute, lexically normal, and
// case folded where the file system ignores case.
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

// ComparisonKeyFrom in the platform's rules, from the process's working folder.
std::string ComparisonKey(const std::string& path);

} // namespace jobs
