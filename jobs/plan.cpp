// Planning a run: items to files, the drop rule, the claims and the shards.
#include "plan.h"

#include "bitstream.h"
#include "filesystem.h"
#include "walk.h"

#include <algorithm>

namespace jobs {

namespace {

using Style = pathrules::NativeStyle;

uint64_t FileSize(const std::string& path)
{
    FileBitStream f;
    if (!f.Open(path.c_str(), kModeRead))
        return 0;
    return f.LongSize();
}

std::string BaseName(const std::string& path)
{
    return path.substr(pathrules::NameOffset<Style>(path));
}

std::string StemOf(const std::string& fileName)
{
    return fileName.substr(0, pathrules::ExtensionDot(fileName));
}

bool IsSeparator(char c)
{
    return Style::IsSeparator(c);
}

// The folder as it is mirrored: "Voices/" and "./Voices" mirror as Voices, and "."
// or ".." take their real names rather than mirroring as nothing or climbing out.
std::string FolderToWalk(const std::string& operand)
{
    std::string folder = pathrules::LexicallyNormal<Style>(pathrules::TrimTrailingSeparators<Style>(operand));
    const std::string name = BaseName(folder);
    if (name == "." || name == "..")
        folder = AbsolutePathFrom<Style>(folder, fsys::WorkingFolder());
    return folder;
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

// What a file is sorted and sharded by: its output path below the output folder (the
// same on every machine that mounts the folders elsewhere), with '/' between levels;
// its source when it has no output.
std::string ShardKey(const PlannedFile& file, const std::string& outputFolder)
{
    std::string key = file.output.empty() ? file.source : file.output;
    if (!file.output.empty() && !outputFolder.empty()) {
        const std::string prefix = pathrules::Join<Style>(outputFolder, "");
        if (key.compare(0, prefix.size(), prefix) == 0)
            key = key.substr(prefix.size());
    }
    key = pathrules::LexicallyNormal<Style>(key);
    for (char& c : key)
        if (IsSeparator(c))
            c = '/';
    return key;
}

PlannedFile Refused(const std::string& source, Reason reason, const std::string& text)
{
    PlannedFile file;
    file.source = source;
    file.refusal = reason;
    file.refusalText = text;
    return file;
}

// A walked folder's files as planned files: each .wav file mirrored from root below the
// output folder (beside itself without one), a folder that could not be listed a refused
// file; other files are no concern of a plan.
class FolderFiles final : public WalkVisitor {
public:
    FolderFiles(const std::string& r, const std::string& o, std::vector<PlannedFile>& f)
        : root(r), outputFolder(o), files(f)
    {
    }

    void WavFile(const std::string& folder, const std::string& name) override
    {
        PlannedFile file;
        file.source = pathrules::ShownPath<Style>(pathrules::Join<Style>(folder, name));
        file.root = root;
        const std::string outputDirectory =
            outputFolder.empty() ? folder : pathrules::RebaseDirectory<Style>(folder, root, outputFolder);
        file.output = pathrules::ShownPath<Style>(pathrules::Join<Style>(outputDirectory, StemOf(name) + ".qsx"));
        file.sourceBytes = FileSize(file.source);
        files.push_back(std::move(file));
        found = true;
    }
    void OtherFile(const std::string&, const std::string&) override {}
    void UnlistedFolder(const std::string& folder, const std::string& reason) override
    {
        PlannedFile file = Refused(pathrules::ShownPath<Style>(folder), Reason::kCannotListFolder, reason);
        file.root = root;
        files.push_back(std::move(file));
        found = true;
    }
    // Whether the walk gave any file to convert or to name.
    bool FoundAny() const { return found; }

private:
    const std::string& root;
    const std::string& outputFolder;
    std::vector<PlannedFile>& files;
    bool found = false;
};

class Planner {
public:
    Planner(const PlanRules& r, Plan& p) : rules(r), plan(p) {}

    void Item(const PlanItem& item);
    void ClaimOutputs();
    void KeepShard();

private:
    void Folder(const std::string& operand, bool listed);
    bool KeepsItsFolders(const std::string& path, bool listed) const;

    const PlanRules& rules;
    Plan& plan;
};

// rsync's rule for a list: a relative entry keeps its folders below the output folder;
// an absolute entry, or one that climbs with "..", goes flat as a named file does.
// Without an output folder every output goes beside its source anyway.
bool Planner::KeepsItsFolders(const std::string& path, bool listed) const
{
    if (!listed || rules.outputFolder.empty() || Style::RootLength(path) > 0 || Style::IsAbsolute(path))
        return false;
    // Lexically normal, a path climbs only at its start.
    const std::string normal = pathrules::LexicallyNormal<Style>(path);
    return !(normal == ".." || (normal.size() > 2 && normal.compare(0, 2, "..") == 0 && IsSeparator(normal[2])));
}

void Planner::Item(const PlanItem& item)
{
    if (item.refusal != Reason::kNone) {
        plan.files.push_back(Refused(item.path, item.refusal, item.refusalText));
        return;
    }
    const std::string& operand = item.path;
    const std::string shown = pathrules::ShownPath<Style>(operand);
    if (operand.empty()) {
        plan.files.push_back(Refused(shown, Reason::kEmptyPath, "an empty path"));
        return;
    }
    if (fsys::IsExistingFolder(operand)) {
        Folder(operand, item.listed);
        return;
    }
    // A link that leads nowhere is there all the same: its conversion says why it
    // cannot be opened, in the system's words, as it would in a folder walk.
    if (!fsys::NameExists(operand)) {
        plan.files.push_back(Refused(shown, Reason::kNotFound, "no such file or folder"));
        return;
    }
    std::string folder = rules.outputFolder.empty() ? pathrules::FolderPart<Style>(operand) : rules.outputFolder;
    if (KeepsItsFolders(operand, item.listed))
        folder = pathrules::RebaseDirectory<Style>(
            pathrules::FolderPart<Style>(pathrules::LexicallyNormal<Style>(operand)), "", rules.outputFolder);
    PlannedFile file;
    file.source = shown;
    file.output = pathrules::ShownPath<Style>(pathrules::Join<Style>(folder, StemOf(BaseName(operand)) + ".qsx"));
    file.sourceBytes = FileSize(operand);
    plan.files.push_back(file);
}

void Planner::Folder(const std::string& operand, bool listed)
{
    const std::string folder = FolderToWalk(operand);
    {
        fsys::FolderListing listing(folder);
        if (!listing.Error().empty()) {
            plan.files.push_back(Refused(pathrules::ShownPath<Style>(operand), Reason::kCannotListFolder,
                                         "cannot list the folder: " + listing.Error()));
            return;
        }
    }
    // The drop rule: the folder's parent is its root. A listed relative folder keeps
    // all its levels (the root is the working folder). A listed "." or "./" is walked
    // by its real name (made absolute), so it mirrors as the operand "." does, not as
    // the whole absolute path.
    const bool madeAbsolute = Style::RootLength(folder) > 0 || Style::IsAbsolute(folder);
    const std::string root = KeepsItsFolders(operand, listed) && !madeAbsolute ? std::string() : FolderItemRoot(folder);
    FolderFiles files(root, rules.outputFolder, plan.files);
    WalkFolder(folder, files);
    if (!files.FoundAny())
        plan.emptyFolders.push_back(operand);
}

void Planner::ClaimOutputs()
{
    RunClaims claims;
    std::vector<PlannedFile> kept;
    kept.reserve(plan.files.size());
    for (PlannedFile& file : plan.files)
        if (claims.Claim(file))
            kept.push_back(std::move(file));
    plan.files.swap(kept);
}

// Keeps this shard's files, in the order of their keys. A file's shard follows from
// its own key alone, so adding files moves no other file to another shard, and neither
// the order of the input nor the machine nor the job count changes which shard
// converts what.
void Planner::KeepShard()
{
    std::vector<PlannedFile> kept;
    for (PlannedFile& file : plan.files) {
        file.shardKey = ShardKey(file, rules.outputFolder);
        if (rules.shardCount == 1 || StableHash(file.shardKey) % rules.shardCount == rules.shardIndex - 1)
            kept.push_back(std::move(file));
    }
    if (rules.shardCount > 1)
        std::stable_sort(kept.begin(), kept.end(),
                         [](const PlannedFile& a, const PlannedFile& b) { return a.shardKey < b.shardKey; });
    plan.files.swap(kept);
}

} // namespace

std::string ComparisonKey(const std::string& path)
{
    return ComparisonKeyFrom<Style>(path, fsys::WorkingFolder());
}

std::string FolderItemRoot(const std::string& folder)
{
    return pathrules::FolderPart<Style>(pathrules::TrimTrailingSeparators<Style>(folder));
}

// The same file named twice (twice on the command line, or in a list and in a folder
// given too, or dropped again) is one file: it would write the same output from the
// same source. Of two sources of one output, the first keeps it and the later one is
// refused, so no output is written twice and none replaces another input's fresh output.
bool RunClaims::Claim(FileJob& file)
{
    return Claim(file, ComparisonKey(file.source));
}

bool RunClaims::Claim(FileJob& file, const std::string& sourceKey)
{
    if (file.output.empty())
        return refusedSeen.insert(sourceKey).second;
    std::string owner;
    switch (claims.Make(ComparisonKey(file.output), sourceKey, file.source, owner)) {
    case OutputClaims::Claim::kRepeat:
        return false;
    case OutputClaims::Claim::kTaken:
        if (file.refusal == Reason::kNone) {
            file.refusal = Reason::kOutputClaimed;
            file.refusalText = ClaimedText(file.output, owner);
        }
        break;
    case OutputClaims::Claim::kNew:
        break;
    }
    return true;
}

void RunClaims::Clear()
{
    claims.Clear();
    refusedSeen.clear();
}

Plan MakePlan(const std::vector<PlanItem>& items, const PlanRules& rules)
{
    Plan plan;
    Planner planner(rules, plan);
    for (const PlanItem& item : items)
        planner.Item(item);
    planner.ClaimOutputs();
    planner.KeepShard();
    return plan;
}

} // namespace jobs
