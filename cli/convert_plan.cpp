// Planning a conversion: paths and lists to jobs, repeats, claims and shards.
#include "convert_plan.h"

#include "paths.h"
#include "terminal.h"
#include "wildcards.h"

#include "bitstream.h"
#include "filesystem.h"
#include "gather.h"
#include "pathrules.h"
#include "conversion.h"
#include "queue.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <functional>
#include <map>
#include <set>

namespace cli {

namespace {

uint64_t FileSize(const std::string& path)
{
    FileBitStream f;
    if (!f.Open(path.c_str(), kModeRead))
        return 0;
    return f.LongSize();
}

// The folder as it is mirrored: "Voices/" and "./Voices" mirror as Voices, and "."
// or ".." take their real names rather than mirroring as nothing or climbing out.
std::string FolderToWalk(const std::string& operand)
{
    std::string folder = LexicallyNormal(StripTrailingSeparators(operand));
    const std::string name = BaseName(folder);
    if (name == "." || name == "..")
        folder = AbsolutePath(folder);
    return folder;
}

// Reads a list of paths, one a line or NUL-separated; empty items are left out.
bool ReadList(const std::string& name, bool nulSeparated, std::vector<std::string>& items, std::string& error)
{
    FILE* f = stdin;
    if (name != "-") {
        errno = 0;
        f = fsys::FileOpen(name, "rb");
        if (!f) {
            error = fsys::LastErrorText();
            return false;
        }
    } else {
        SetBinaryStdin();
    }
    std::string text;
    char buffer[65536];
    size_t n = 0;
    while ((n = fread(buffer, 1, sizeof buffer, f)) > 0)
        text.append(buffer, n);
    const bool failed = ferror(f) != 0;
    const std::string why = failed ? fsys::LastErrorText() : std::string();
    if (f != stdin)
        fclose(f);
    if (failed) {
        error = "read error: " + why;
        return false;
    }
    const char separator = nulSeparated ? '\0' : '\n';
    size_t begin = 0;
    while (begin < text.size()) {
        size_t end = text.find(separator, begin);
        if (end == std::string::npos)
            end = text.size();
        std::string item = text.substr(begin, end - begin);
        // A list written on Windows ends its lines in CR LF: the CR is no part of a name.
        if (!nulSeparated && !item.empty() && item.back() == '\r')
            item.pop_back();
        if (!item.empty())
            items.push_back(item);
        begin = end + 1;
    }
    return true;
}

// 64-bit FNV-1a: the same on every machine and build, so every shard of a run agrees.
uint64_t StableHash(const std::string& text)
{
    uint64_t h = 14695981039346656037ull;
    for (const char c : text) {
        h ^= static_cast<unsigned char>(c);
        h *= 1099511628211ull;
    }
    return h;
}

// What a job is sorted and sharded by: its output path below the output folder (the
// same on every machine that mounts the folders elsewhere), with '/' between levels;
// its source when it has no output.
std::string ShardKey(const Job& job, const std::string& outputDir)
{
    std::string key = job.output.empty() ? job.source : job.output;
    if (!job.output.empty() && !outputDir.empty()) {
        const std::string prefix = JoinPath(outputDir, "");
        if (key.compare(0, prefix.size(), prefix) == 0)
            key = key.substr(prefix.size());
    }
    key = LexicallyNormal(key);
    for (char& c : key)
        if (IsSeparator(c))
            c = '/';
    return key;
}

class Planner {
public:
    Planner(const PlanOptions& o, ConversionPlan& p) : options(o), plan(p) {}

    // listed: the path comes from a --files-from list, which keeps its folders below
    // the output folder (see KeepsItsFolders).
    void Path(const std::string& typed, bool listed);
    void ClaimOutputs();
    void KeepShard();

private:
    void Single(const std::string& path, bool listed);
    void Folder(const std::string& operand, bool listed);
    bool KeepsItsFolders(const std::string& path, bool listed) const;

    const PlanOptions& options;
    ConversionPlan& plan;
};

// rsync's rule for --files-from: a relative entry keeps its folders below the output
// folder (find lib -name '*.wav' gives the tree qsx convert -o out lib gives); an
// absolute entry, or one that climbs with "..", goes flat as a file on the command line
// does. Without -o every output goes beside its source anyway.
bool Planner::KeepsItsFolders(const std::string& path, bool listed) const
{
    if (!listed || options.outputDir.empty() || PathStyle::RootLength(path) > 0 || PathStyle::IsAbsolute(path))
        return false;
    // Lexically normal, a path climbs only at its start.
    const std::string normal = LexicallyNormal(path);
    return !(normal == ".." || (normal.size() > 2 && normal.compare(0, 2, "..") == 0 && IsSeparator(normal[2])));
}

void Planner::Path(const std::string& typed, bool listed)
{
    const std::string operand = NativePath(typed);
    const std::vector<std::string> paths = ExpandOperand(operand);
    if (paths.empty()) {
        Job job;
        job.source = operand;
        job.refusal = kNoMatchReason;
        job.refusalReason = jobs::Reason::kNoMatch;
        plan.jobs.push_back(job);
    }
    for (const std::string& path : paths)
        Single(path, listed);
}

void Planner::Single(const std::string& operand, bool listed)
{
    Job job;
    job.source = ShownPath(operand);
    if (operand.empty()) {
        job.refusal = "an empty path";
        job.refusalReason = jobs::Reason::kEmptyPath;
        plan.jobs.push_back(job);
        return;
    }
    if (fsys::IsExistingFolder(operand)) {
        Folder(operand, listed);
        return;
    }
    // A link that leads nowhere is there all the same: its conversion says why it
    // cannot be opened, in the system's words, as it would in a folder walk.
    if (!fsys::NameExists(operand)) {
        job.refusal = "no such file or folder";
        job.refusalReason = jobs::Reason::kNotFound;
        plan.jobs.push_back(job);
        return;
    }
    std::string folder = options.outputDir.empty() ? FolderPart(operand) : options.outputDir;
    if (KeepsItsFolders(operand, listed))
        folder = pathrules::RebaseDirectory<PathStyle>(FolderPart(LexicallyNormal(operand)), "", options.outputDir);
    job.output = ShownPath(JoinPath(folder, StemOf(BaseName(operand)) + ".qsx"));
    job.sourceBytes = FileSize(operand);
    plan.jobs.push_back(job);
}

void Planner::Folder(const std::string& operand, bool listed)
{
    const std::string folder = FolderToWalk(operand);
    {
        fsys::FolderListing listing(folder);
        if (!listing.Error().empty()) {
            Job job;
            job.source = ShownPath(operand);
            job.refusal = "cannot list the folder: " + listing.Error();
            job.refusalReason = jobs::Reason::kCannotListFolder;
            plan.jobs.push_back(job);
            return;
        }
    }
    // The drop rule with the folder's parent as root: the folder's own name is the
    // first level below the output folder.
    // A listed relative folder keeps all its levels (the root is the working folder).
    // A listed "." or "./" is walked by its real name (made absolute), so it mirrors
    // as the operand "." does, not as the whole absolute path.
    const bool madeAbsolute = PathStyle::RootLength(folder) > 0 || PathStyle::IsAbsolute(folder);
    const std::string root = KeepsItsFolders(operand, listed) && !madeAbsolute ? std::string() : FolderPart(folder);
    const char* outputFolder = options.outputDir.empty() ? nullptr : options.outputDir.c_str();
    ConversionQueue found;
    ScanFolder(folder.c_str(), found);
    if (!found.Front())
        plan.emptyFolders.push_back(operand);
    while (FileEntry* entry = found.Front()) {
        Job job;
        job.source = ShownPath(entry->FullPath());
        if (entry->Problem()) {
            job.refusal = entry->Problem(); // a subfolder that could not be listed
            job.refusalReason = jobs::Reason::kCannotListFolder;
        } else {
            FileEntry out;
            ComposeOutputEntry(*entry, root.c_str(), outputFolder, out);
            job.output = ShownPath(out.FullPath());
            job.sourceBytes = FileSize(job.source);
        }
        plan.jobs.push_back(job);
        found.PopFront();
    }
}

// The same file named twice (twice on the command line, or in a list and in a folder
// given too) is one job: it would write the same output from the same source. Of two
// sources of one output, the first keeps it and the later one is refused, so no output
// is written twice and none replaces another input's fresh output.
void Planner::ClaimOutputs()
{
    jobs::OutputClaims claims;
    std::set<std::string> refusedSeen;
    std::vector<Job> kept;
    kept.reserve(plan.jobs.size());
    for (Job& job : plan.jobs) {
        if (job.output.empty()) {
            if (refusedSeen.insert(ComparisonKey(job.source)).second)
                kept.push_back(std::move(job));
            continue;
        }
        std::string owner;
        switch (claims.Make(ComparisonKey(job.output), ComparisonKey(job.source), job.source, owner)) {
        case jobs::OutputClaims::Claim::kRepeat:
            continue;
        case jobs::OutputClaims::Claim::kTaken:
            if (job.refusal.empty()) {
                job.refusal = jobs::ClaimedText(job.output, owner);
                job.refusalReason = jobs::Reason::kOutputClaimed;
            }
            break;
        case jobs::OutputClaims::Claim::kNew:
            break;
        }
        kept.push_back(std::move(job));
    }
    plan.jobs.swap(kept);
}

// Keeps this shard's jobs, in the order of their keys. A job's shard follows from its
// own key alone, so adding files moves no other file to another shard, and neither
// the order of the input nor the machine nor -j changes which shard converts what.
void Planner::KeepShard()
{
    std::vector<Job> kept;
    for (Job& job : plan.jobs) {
        job.shardKey = ShardKey(job, options.outputDir);
        if (options.shardCount == 1 || StableHash(job.shardKey) % options.shardCount == options.shardIndex - 1)
            kept.push_back(std::move(job));
    }
    if (options.shardCount > 1)
        std::stable_sort(kept.begin(), kept.end(), [](const Job& a, const Job& b) { return a.shardKey < b.shardKey; });
    plan.jobs.swap(kept);
}

} // namespace

ConversionPlan PlanConversion(const std::vector<std::string>& paths, const PlanOptions& options)
{
    ConversionPlan plan;
    std::vector<std::string> items = paths;
    for (const std::string& list : options.lists) {
        std::string error;
        if (!ReadList(list, options.nulSeparated, items, error)) {
            plan.error = (list == "-" ? std::string("standard input") : list) +
                         ": cannot read the list of files (--files-from): " + error + "; nothing converted";
            return plan;
        }
    }
    Planner planner(options, plan);
    for (size_t i = 0; i < items.size(); ++i)
        planner.Path(items[i], i >= paths.size());
    planner.ClaimOutputs();
    planner.KeepShard();
    return plan;
}

} // namespace cli
