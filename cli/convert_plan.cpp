// Planning a conversion: paths and lists to jobs, repeats, claims and shards.
#include "convert_plan.h"

#include "paths.h"
#include "terminal.h"
#include "wildcards.h"

#include "bitstream.h"
#include "filesystem.h"
#include "gather.h"
#include "pathrules.h"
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
    void DropRepeats();
    void RefuseDuplicates();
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
        job.refusalCode = "no_match";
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
        job.refusalCode = "empty_path";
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
        job.refusalCode = "not_found";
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
            job.refusalCode = "cannot_list_folder";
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
            job.refusalCode = "cannot_list_folder";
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
// given too) is one job: it would write the same output from the same source.
void Planner::DropRepeats()
{
    std::set<std::pair<std::string, std::string>> seen;
    std::vector<Job> kept;
    kept.reserve(plan.jobs.size());
    for (Job& job : plan.jobs) {
        const std::string output = job.output.empty() ? std::string() : ComparisonKey(job.output);
        if (seen.emplace(ComparisonKey(job.source), output).second)
            kept.push_back(std::move(job));
    }
    plan.jobs.swap(kept);
}

// The first input to claim an output keeps it; a later one is refused, so no output
// is written twice and none replaces another input's fresh output.
void Planner::RefuseDuplicates()
{
    std::map<std::string, size_t> claimed;
    for (size_t i = 0; i < plan.jobs.size(); ++i) {
        Job& job = plan.jobs[i];
        if (!job.refusal.empty())
            continue;
        const auto inserted = claimed.emplace(ComparisonKey(job.output), i);
        if (!inserted.second) {
            job.refusal = "would write " + job.output + " too, the output of " +
                          plan.jobs[inserted.first->second].source + "; not converted";
            job.refusalCode = "output_claimed";
        }
    }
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
    planner.DropRepeats();
    planner.RefuseDuplicates();
    planner.KeepShard();
    return plan;
}

namespace {

// Each temporary of qsx's naming form in the jobs' output folders, with the machine
// and process that made it.
void ForEachTemporary(const std::vector<Job>& jobs,
                      const std::function<void(const std::string& path, const std::string& host, uint32_t pid)>& visit)
{
    std::set<std::string> folders;
    for (const Job& job : jobs)
        if (!job.output.empty())
            folders.insert(FolderPart(job.output));
    for (const std::string& folder : folders) {
        fsys::FolderListing listing(folder.empty() ? "." : folder);
        fsys::FolderItem item;
        uint32_t pid = 0;
        std::string host;
        while (listing.Next(item))
            if (!item.isFolder && fsys::IsTemporaryName(item.name, pid, host))
                visit(JoinPath(folder, item.name), host, pid);
    }
}

// A name without a machine (an earlier version's) is taken as this machine's.
bool IsThisMachine(const std::string& host)
{
    return host.empty() || host == fsys::HostName();
}

} // namespace

std::vector<std::string> StaleTemporaries(const std::vector<Job>& jobs)
{
    const uint32_t self = fsys::ProcessId();
    std::vector<std::string> stale;
    ForEachTemporary(jobs, [&](const std::string& path, const std::string& host, uint32_t pid) {
        if (IsThisMachine(host) && pid != self && !fsys::ProcessIsRunning(pid))
            stale.push_back(path);
    });
    return stale;
}

std::map<std::string, std::vector<std::string>> OtherMachinesTemporaries(const std::vector<Job>& jobs)
{
    std::map<std::string, std::vector<std::string>> found;
    ForEachTemporary(jobs, [&](const std::string& path, const std::string& host, uint32_t) {
        if (!IsThisMachine(host))
            found[host].push_back(path);
    });
    return found;
}

} // namespace cli
