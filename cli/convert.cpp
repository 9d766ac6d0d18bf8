// qsx convert: files and folders into QSX files, several at once.
#include "args.h"
#include "commands.h"
#include "interrupt.h"
#include "jsonlines.h"
#include "paths.h"
#include "report.h"
#include "terminal.h"
#include "wildcards.h"

#include "bitstream.h"
#include "filesystem.h"
#include "gather.h"
#include "packedsound.h"
#include "pathrules.h"
#include "queue.h"
#include "verify.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace cli {

namespace {

struct ConvertOptions {
    std::string outputDir; // empty: each output beside its source
    unsigned jobs = 0;
    bool quiet = false;
    bool verbose = false;
    bool verify = false;
    bool skipExisting = false;
    bool strict = false; // a source cut short fails its file (the output is kept)
    bool json = false;
    std::vector<std::string> lists; // --files-from, in order; "-" is stdin
    bool nulSeparated = false;
    uint64_t shardIndex = 1; // 1..shardCount
    uint64_t shardCount = 1;
};

struct Job {
    std::string source;
    std::string output;
    uint64_t sourceBytes = 0;
    std::string refusal; // found while planning: the job fails without being tried
    std::string shardKey;
};

enum class Outcome { kConverted, kFailed, kSkipped, kNotStarted };

struct JobResult {
    Outcome outcome = Outcome::kNotStarted;
    std::string reason;
    uint64_t outputBytes = 0;
    uint64_t samples = 0;
    double seconds = 0;
    bool redone = false; // an incomplete earlier output was converted again
    bool cutShort = false; // converted from a source shorter than its header says
    bool measured = false;
    double snrDb = 0;
    bool snrFinite = false;
    int32_t peakError = 0;
    uint64_t clipped = 0; // samples clipped to the 16-bit range
    SampleEncoding encoding = SampleEncoding::kPcm16; // the source's samples
};

// Test hook: QSX_TEST_CORRUPT_OUTPUT=N flips the lowest bit of byte N of every file
// just written, before it is checked, so the tests can see --verify catch a damaged
// output. Not meant for users and not in the help.
long CorruptionOffset()
{
    const char* text = getenv("QSX_TEST_CORRUPT_OUTPUT");
    if (!text || !*text)
        return -1;
    char* end = nullptr;
    const long offset = strtol(text, &end, 10);
    return *end == 0 && offset >= 0 ? offset : -1;
}

void FlipBit(const std::string& path, long offset)
{
    FILE* f = fsys::FileOpen(path, "r+b");
    if (!f)
        return;
    if (fseek(f, offset, SEEK_SET) == 0) {
        const int c = fgetc(f);
        if (c != EOF && fseek(f, offset, SEEK_SET) == 0)
            fputc(c ^ 1, f);
    }
    fclose(f);
}

uint64_t FileSize(const std::string& path)
{
    FileBitStream f;
    if (!f.Open(path.c_str(), kModeRead))
        return 0;
    return f.Size();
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

// A complete QSX file: a valid header and exactly the payload it announces. False with
// the reason otherwise (an interrupted copy, a file cut short, something else).
bool IsCompleteQsx(const std::string& path, std::string& reason)
{
    FileBitStream f;
    errno = 0;
    if (!f.Open(path.c_str(), kModeRead)) {
        reason = "cannot be read: " + fsys::LastErrorText();
        return false;
    }
    const uint64_t size = f.Size();
    uint8_t bytes[kPackedHeaderSize];
    if (f.Read(bytes, sizeof bytes) != sizeof bytes) {
        reason = "shorter than a QSX header";
        return false;
    }
    const PackedSoundHeader h = PackedSoundHeader::FromBytes(bytes);
    if (!h.IsPacked()) {
        reason = "not a QSX file";
        return false;
    }
    if (size != uint64_t{kPackedHeaderSize} + h.payloadSize) {
        reason = Printf("%llu bytes where its header announces %llu", static_cast<unsigned long long>(size),
                        static_cast<unsigned long long>(uint64_t{kPackedHeaderSize} + h.payloadSize));
        return false;
    }
    return true;
}

// Creates folder and the folders above it; false with the first one that could not be
// made and why ("cannot create folder out/src: Permission denied").
bool CreateFolders(const std::string& folder, std::string& error)
{
    for (const std::string& level : pathrules::DirectoryLevels<pathrules::NativeStyle>(folder)) {
        if (fsys::IsExistingFolder(level))
            continue;
        errno = 0;
        if (fsys::CreateFolder(level))
            continue;
        const std::string why = fsys::LastErrorText();
        if (fsys::IsExistingFolder(level)) // made at the same moment by another run
            continue;
        error = "cannot create folder " + StripTrailingSeparators(level) + ": " + why;
        return false;
    }
    return true;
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
#ifdef _WIN32
        if (!nulSeparated && !item.empty() && item.back() == '\r')
            item.pop_back();
#endif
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

// The temporary files this program names ".qsx-PID-N.tmp" beside an output.
bool IsTemporaryName(const std::string& name, uint32_t& pid)
{
    const std::string head = ".qsx-";
    const std::string tail = ".tmp";
    if (name.size() <= head.size() + tail.size() || name.compare(0, head.size(), head) != 0 ||
        name.compare(name.size() - tail.size(), tail.size(), tail) != 0)
        return false;
    const std::string middle = name.substr(head.size(), name.size() - head.size() - tail.size());
    const size_t dash = middle.find('-');
    uint64_t p = 0;
    uint64_t counter = 0;
    if (dash == std::string::npos || !ParseNumber(middle.substr(0, dash), 1, 0xFFFFFFFFu, p) ||
        !ParseNumber(middle.substr(dash + 1), 1, UINT64_MAX / 10, counter))
        return false;
    pid = static_cast<uint32_t>(p);
    return true;
}

class ConvertCommand {
public:
    ConvertCommand(const ConvertOptions& o) : options(o), reporter(o.quiet) {}
    int Run(const std::vector<std::string>& operands);

private:
    void Plan(const std::string& operand);
    void PlanPath(const std::string& path);
    void PlanFolder(const std::string& operand);
    void DropRepeats();
    void RefuseDuplicates();
    void KeepShard();
    void ReportStaleTemporaries();
    void Work();
    JobResult ConvertOne(size_t index);
    void Fail(const Job& job, JobResult& r, const std::string& reason);
    void Emit(const Job& job, const JobResult& r);
    void RunError(const std::string& message);
    int Summary(double seconds);

    const ConvertOptions options;
    Reporter reporter;
    std::vector<Job> jobs;
    std::vector<JobResult> results;
    std::atomic<size_t> nextJob{0};
    std::mutex folderLock; // one worker at a time creates output folders
    long corruptAt = CorruptionOffset();
};

void ConvertCommand::Plan(const std::string& typed)
{
    const std::string operand = NativePath(typed);
    const std::vector<std::string> paths = ExpandOperand(operand);
    if (paths.empty()) {
        Job job;
        job.source = operand;
        job.refusal = kNoMatchReason;
        jobs.push_back(job);
    }
    for (const std::string& path : paths)
        PlanPath(path);
}

void ConvertCommand::PlanPath(const std::string& operand)
{
    Job job;
    job.source = ShownPath(operand);
    if (operand.empty()) {
        job.refusal = "an empty path";
        jobs.push_back(job);
        return;
    }
    if (fsys::IsExistingFolder(operand)) {
        PlanFolder(operand);
        return;
    }
    if (!fsys::Exists(operand)) {
        job.refusal = "no such file or folder";
        jobs.push_back(job);
        return;
    }
    const std::string folder = options.outputDir.empty() ? FolderPart(operand) : options.outputDir;
    job.output = ShownPath(JoinPath(folder, StemOf(BaseName(operand)) + ".qsx"));
    job.sourceBytes = FileSize(operand);
    jobs.push_back(job);
}

void ConvertCommand::PlanFolder(const std::string& operand)
{
    const std::string folder = FolderToWalk(operand);
    {
        fsys::FolderListing listing(folder);
        if (!listing.Error().empty()) {
            Job job;
            job.source = ShownPath(operand);
            job.refusal = "cannot list the folder: " + listing.Error();
            jobs.push_back(job);
            return;
        }
    }
    // The drop rule with the folder's parent as root: the folder's own name is the
    // first level below the output folder.
    const std::string root = FolderPart(folder);
    const char* outputFolder = options.outputDir.empty() ? nullptr : options.outputDir.c_str();
    ConversionQueue found;
    ScanFolder(folder.c_str(), found);
    if (!found.Front())
        reporter.Note("qsx: " + Escaped(operand) + ": no .wav files in this folder");
    while (FileEntry* entry = found.Front()) {
        Job job;
        job.source = ShownPath(entry->FullPath());
        if (entry->Problem()) {
            job.refusal = entry->Problem(); // a subfolder that could not be listed
        } else {
            FileEntry out;
            ComposeOutputEntry(*entry, root.c_str(), outputFolder, out);
            job.output = ShownPath(out.FullPath());
            job.sourceBytes = FileSize(job.source);
        }
        jobs.push_back(job);
        found.PopFront();
    }
}

// The same file named twice (twice on the command line, or in a list and in a folder
// given too) is one job: it would write the same output from the same source.
void ConvertCommand::DropRepeats()
{
    std::set<std::pair<std::string, std::string>> seen;
    std::vector<Job> kept;
    kept.reserve(jobs.size());
    for (Job& job : jobs) {
        const std::string output = job.output.empty() ? std::string() : ComparisonKey(job.output);
        if (seen.emplace(ComparisonKey(job.source), output).second)
            kept.push_back(std::move(job));
    }
    jobs.swap(kept);
}

// The first input to claim an output keeps it; a later one is refused, so no output
// is written twice and none replaces another input's fresh output.
void ConvertCommand::RefuseDuplicates()
{
    std::map<std::string, size_t> claimed;
    for (size_t i = 0; i < jobs.size(); ++i) {
        Job& job = jobs[i];
        if (!job.refusal.empty())
            continue;
        const auto inserted = claimed.emplace(ComparisonKey(job.output), i);
        if (!inserted.second)
            job.refusal = "would write " + job.output + " too, the output of " + jobs[inserted.first->second].source +
                          "; not converted";
    }
}

// Keeps this shard's jobs, in the order of their keys. A job's shard follows from its
// own key alone, so adding files moves no other file to another shard, and neither
// the order of the input nor the machine nor -j changes which shard converts what.
void ConvertCommand::KeepShard()
{
    std::vector<Job> kept;
    for (Job& job : jobs) {
        job.shardKey = ShardKey(job, options.outputDir);
        if (options.shardCount == 1 || StableHash(job.shardKey) % options.shardCount == options.shardIndex - 1)
            kept.push_back(std::move(job));
    }
    if (options.shardCount > 1)
        std::stable_sort(kept.begin(), kept.end(),
                         [](const Job& a, const Job& b) { return a.shardKey < b.shardKey; });
    jobs.swap(kept);
}

// Temporary files of our naming form left in an output folder by a run that could not
// clean up (killed): named once, never removed, as they are not this run's.
void ConvertCommand::ReportStaleTemporaries()
{
    std::set<std::string> folders;
    for (const Job& job : jobs)
        if (!job.output.empty())
            folders.insert(FolderPart(job.output));
    const uint32_t self = fsys::ProcessId();
    std::vector<std::string> stale;
    for (const std::string& folder : folders) {
        fsys::FolderListing listing(folder.empty() ? "." : folder);
        fsys::FolderItem item;
        uint32_t pid = 0;
        while (listing.Next(item))
            if (!item.isFolder && IsTemporaryName(item.name, pid) && pid != self && !ProcessIsRunning(pid))
                stale.push_back(JoinPath(folder, item.name));
    }
    if (stale.empty())
        return;
    std::string names;
    for (const std::string& name : stale)
        names += (names.empty() ? "" : ", ") + Escaped(name);
    reporter.Error(Printf("warning: %llu temporary %s left by a qsx run that was killed: ",
                          static_cast<unsigned long long>(stale.size()), stale.size() == 1 ? "file" : "files") +
                   names + (stale.size() == 1 ? "; it is" : "; they are") +
                   " not in use and can be deleted (this run leaves them alone)");
    if (options.json) {
        nlohmann::json event = {{"type", "warning"},
                                {"message", "temporary files left by a qsx run that was killed; they can be deleted"},
                                {"stale_temporaries", stale}};
        reporter.Data(JsonLine(event));
    }
}

void ConvertCommand::Fail(const Job& job, JobResult& r, const std::string& reason)
{
    r.outcome = Outcome::kFailed;
    r.reason = reason;
    reporter.Error(Escaped(job.source + ": " + reason));
}

void ConvertCommand::RunError(const std::string& message)
{
    reporter.Error(Escaped(message));
    if (options.json)
        reporter.Data(JsonLine({{"type", "error"}, {"message", message}}));
}

const char* StatusName(Outcome outcome)
{
    switch (outcome) {
    case Outcome::kConverted:
        return "converted";
    case Outcome::kSkipped:
        return "skipped";
    case Outcome::kFailed:
    case Outcome::kNotStarted:
        break;
    }
    return "failed";
}

void ConvertCommand::Emit(const Job& job, const JobResult& r)
{
    if (!options.json)
        return;
    nlohmann::json event = {
        {"type", "file"},
        {"source", job.source},
        {"output", job.output},
        {"status", StatusName(r.outcome)},
        {"reason", r.reason},
        {"bytes_in", job.sourceBytes},
        {"bytes_out", r.outputBytes},
        {"samples", r.samples},
        {"seconds", r.seconds},
    };
    if (r.redone)
        event["redone"] = true;
    if (r.cutShort)
        event["cut_short"] = true;
    if (r.outcome == Outcome::kConverted) {
        event["source_format"] = SampleEncodingName(r.encoding);
        event["clipped"] = r.clipped;
    }
    if (options.verbose && r.measured) {
        // JSON has no infinity: a file decoded without any error has no finite SNR.
        event["snr_db"] = r.snrFinite ? nlohmann::json(r.snrDb) : nlohmann::json(nullptr);
        event["peak_error"] = r.peakError;
    }
    reporter.Data(JsonLine(event));
}

JobResult ConvertCommand::ConvertOne(size_t index)
{
    const Job& job = jobs[index];
    JobResult r;
    r.outcome = Outcome::kFailed;
    if (!job.refusal.empty()) {
        Fail(job, r, job.refusal);
        return r;
    }
    if (options.skipExisting && fsys::Exists(job.output)) {
        std::string why;
        if (IsCompleteQsx(job.output, why)) {
            if (options.verbose)
                reporter.Note(Escaped(job.source + ": skipped, " + job.output + " exists"));
            r.outcome = Outcome::kSkipped;
            r.reason = "the output exists";
            r.outputBytes = FileSize(job.output);
            return r;
        }
        reporter.Note(Escaped("qsx: " + job.output + ": incomplete (" + why + "); converting " + job.source + " again"));
        r.redone = true;
    }
    if (fsys::SameFile(job.output, job.source)) {
        Fail(job, r, "the output " + job.output + " would replace its own source");
        return r;
    }
    {
        std::lock_guard<std::mutex> hold(folderLock);
        std::string error;
        if (!CreateFolders(FolderPart(job.output), error)) {
            Fail(job, r, error);
            return r;
        }
    }

    reporter.FileStarted(index, job.source);
    // Cores the file jobs leave idle go to the encoder's own search threads, so a single
    // large file uses them too; the bytes are the same for any count.
    ::ConvertOptions encoding;
    encoding.threads = static_cast<unsigned>(std::max<size_t>(1, options.jobs / std::max<size_t>(jobs.size(), 1)));
    // The written file is measured (and with --verify checked) under its temporary
    // name, so a bad file never replaces an older good output.
    std::string quality;
    if (options.verify || options.verbose || corruptAt >= 0) {
        encoding.check = [&](const std::string& written, const ConvertResult& result) -> std::string {
            if (corruptAt >= 0)
                FlipBit(written, corruptAt);
            if (!options.verify && !options.verbose)
                return {};
            const SoundComparison check = CompareWithSource(written, job.source, result.dataSize);
            if (options.verify && !(check.read && check.matches))
                return "verify failed, output removed: " + check.reason;
            if (check.read) {
                quality = ", SNR " + check.SnrText() + ", peak error " + std::to_string(check.peakError);
                r.measured = true;
                r.snrFinite = check.noiseEnergy > 0 && check.signalEnergy > 0;
                r.snrDb = r.snrFinite ? 10.0 * std::log10(check.signalEnergy / check.noiseEnergy) : 0.0;
                r.peakError = check.peakError;
            } else {
                quality = ", quality not measured: " + check.reason;
            }
            return {};
        };
    }
    encoding.progress = [this, index](uint64_t bytesCoded) { reporter.FileProgress(index, bytesCoded); };
    const ConvertResult converted = ConvertFile(job.output.c_str(), job.source.c_str(), encoding);
    if (!converted) {
        Fail(job, r, converted.reason);
        return r;
    }
    r.outputBytes = uint64_t{kPackedHeaderSize} + converted.payloadSize;
    r.samples = converted.dataSize / 2;
    r.clipped = converted.clipped;
    r.encoding = converted.encoding;

    if (converted.dataClamped) {
        const std::string what = "the source was cut short (" + CutShortText(converted) +
                                 "): the data chunk runs past the end of the file; the " +
                                 std::to_string(converted.dataSize) + " bytes present were converted";
        if (options.strict) {
            Fail(job, r, what + ", output kept");
            return r;
        }
        reporter.Note(Escaped("qsx: " + job.source + ": warning: " + what));
        r.cutShort = true;
    }
    if (options.verbose) {
        std::string clipped;
        if (converted.clipped > 0)
            clipped = ", " + std::to_string(converted.clipped) + (converted.clipped == 1 ? " sample" : " samples") +
                      " clipped";
        reporter.Note(Escaped(job.source + " -> " + job.output + ": " + SampleEncodingName(converted.encoding) + ", " +
                              std::to_string(job.sourceBytes) + " -> " + std::to_string(r.outputBytes) +
                              " bytes, ratio " + FormatRatio(job.sourceBytes, r.outputBytes) + quality + clipped));
    }
    r.outcome = Outcome::kConverted;
    return r;
}

void ConvertCommand::Work()
{
    for (;;) {
        const size_t i = nextJob.fetch_add(1);
        if (i >= jobs.size() || Interrupted())
            return;
        const auto begun = std::chrono::steady_clock::now();
        // No exception may leave a worker: one that gets here fails its file alone.
        JobResult r;
        try {
            r = ConvertOne(i);
        } catch (const std::exception& e) {
            r = JobResult{};
            Fail(jobs[i], r, std::string("internal error: ") + e.what());
        } catch (...) {
            r = JobResult{};
            Fail(jobs[i], r, "internal error");
        }
        r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begun).count();
        reporter.FileFinished(i, jobs[i].sourceBytes, r.outcome == Outcome::kConverted);
        Emit(jobs[i], r);
        results[i] = std::move(r);
    }
}

int ConvertCommand::Summary(double seconds)
{
    size_t converted = 0;
    size_t failed = 0;
    size_t skipped = 0;
    size_t redone = 0;
    size_t notStarted = 0;
    size_t cutShort = 0;
    size_t clipped = 0;
    uint64_t in = 0;
    uint64_t out = 0;
    for (size_t i = 0; i < results.size(); ++i) {
        JobResult& r = results[i];
        switch (r.outcome) {
        case Outcome::kConverted:
            ++converted;
            redone += r.redone ? 1 : 0;
            cutShort += r.cutShort ? 1 : 0;
            clipped += r.clipped > 0 ? 1 : 0;
            in += jobs[i].sourceBytes;
            out += r.outputBytes;
            break;
        case Outcome::kFailed:
            ++failed;
            break;
        case Outcome::kSkipped:
            ++skipped;
            break;
        case Outcome::kNotStarted:
            ++notStarted;
            r.reason = "not converted: the run was interrupted before it began";
            Emit(jobs[i], r);
            break;
        }
    }
    const int status = failed + notStarted > 0 ? kExitFailed : kExitOk;
    if (notStarted > 0)
        reporter.Error(Printf("interrupted: %llu %s not converted", static_cast<unsigned long long>(notStarted),
                              notStarted == 1 ? "file" : "files"));
    std::string notes;
    if (cutShort > 0)
        notes += Printf("%llu cut short", static_cast<unsigned long long>(cutShort));
    // Clipping is no failure, but worth a count when it happened.
    if (clipped > 0)
        notes += Printf("%s%llu with clipped samples", notes.empty() ? "" : ", ",
                        static_cast<unsigned long long>(clipped));
    if (redone > 0)
        notes += Printf("%s%llu redone over incomplete outputs", notes.empty() ? "" : ", ",
                        static_cast<unsigned long long>(redone));
    const std::string redoneText = notes.empty() ? notes : " (" + notes + ")";
    reporter.Note(Printf("%llu %s: %llu converted%s, %llu failed, %llu skipped; %s in, %s out (ratio %s); %s",
                         static_cast<unsigned long long>(results.size()), results.size() == 1 ? "file" : "files",
                         static_cast<unsigned long long>(converted), redoneText.c_str(),
                         static_cast<unsigned long long>(failed + notStarted), static_cast<unsigned long long>(skipped),
                         FormatBytes(in).c_str(), FormatBytes(out).c_str(), FormatRatio(in, out).c_str(),
                         FormatDuration(seconds).c_str()));
    if (options.json) {
        nlohmann::json summary = {
            {"type", "summary"},        {"files", results.size()}, {"converted", converted},
            {"failed", failed + notStarted}, {"skipped", skipped},      {"redone", redone}, {"cut_short", cutShort},
            {"clipped", clipped},
            {"not_started", notStarted}, {"interrupted", notStarted > 0}, {"bytes_in", in},
            {"bytes_out", out},         {"seconds", seconds},      {"exit_status", status},
        };
        if (options.shardCount > 1)
            summary["shard"] = Printf("%llu/%llu", static_cast<unsigned long long>(options.shardIndex),
                                      static_cast<unsigned long long>(options.shardCount));
        reporter.Data(JsonLine(summary));
    }
    return status;
}

int ConvertCommand::Run(const std::vector<std::string>& operands)
{
    const auto start = std::chrono::steady_clock::now();
    if (!options.outputDir.empty() && fsys::Exists(options.outputDir) && !fsys::IsExistingFolder(options.outputDir)) {
        RunError(options.outputDir + ": the output folder (-o) exists and is not a folder");
        return kExitFailed;
    }
    std::vector<std::string> items = operands;
    for (const std::string& list : options.lists) {
        std::string error;
        if (!ReadList(list, options.nulSeparated, items, error)) {
            RunError((list == "-" ? std::string("standard input") : list) +
                     ": cannot read the list of files (--files-from): " + error + "; nothing converted");
            return kExitFailed;
        }
    }
    for (const std::string& item : items)
        Plan(item);
    DropRepeats();
    RefuseDuplicates();
    KeepShard();
    results.assign(jobs.size(), JobResult{});
    ReportStaleTemporaries();

    uint64_t totalBytes = 0;
    for (const Job& job : jobs)
        totalBytes += job.sourceBytes;
    CatchInterrupts();
    reporter.StartProgress(jobs.size(), totalBytes);
    const size_t threads = std::min<size_t>(options.jobs, std::max<size_t>(jobs.size(), 1));
    std::vector<std::thread> workers;
    for (size_t t = 1; t < threads; ++t)
        workers.emplace_back([this] { Work(); });
    Work();
    for (std::thread& w : workers)
        w.join();
    reporter.StopProgress();

    return Summary(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
}

// "I/N" with 1 <= I <= N.
bool ParseShard(const std::string& text, uint64_t& index, uint64_t& count)
{
    const size_t slash = text.find('/');
    return slash != std::string::npos && ParseNumber(text.substr(0, slash), 1, 1000000, index) &&
           ParseNumber(text.substr(slash + 1), 1, 1000000, count) && index <= count;
}

} // namespace

int RunConvert(const std::vector<std::string>& args)
{
    static const std::vector<OptionInfo> table = {
        {'o', "output", true},       {'j', "jobs", true},        {'q', "quiet", false},  {'v', "verbose", false},
        {'V', "verify", false},      {'f', "force", false},      {0, "skip-existing", false}, {0, "strict", false},
        {0, "files-from", true},     {'0', "null", false},       {0, "shard", true},     {0, "json", false},
        {'h', "help", false},
    };
    ParsedArgs parsed;
    std::string error;
    if (!ParseArgs(args, table, parsed, error))
        return UsageError("convert", error);
    if (parsed.Has("help")) {
        WriteText(stdout, CommandHelp("convert"));
        return kExitOk;
    }
    ConvertOptions options;
    options.jobs = ProcessorCount();
    size_t stdinLists = 0;
    for (const Option& o : parsed.options) {
        if (o.name == "output") {
            if (o.value.empty())
                return UsageError("convert", "option '" + o.spelling + "' needs a folder");
            options.outputDir = NativePath(o.value);
        } else if (o.name == "jobs") {
            uint64_t n = 0;
            if (!ParseNumber(o.value, 1, 1024, n))
                return UsageError("convert", "option '" + o.spelling + "' needs a number of jobs from 1 to 1024, not '" +
                                                 o.value + "'");
            options.jobs = static_cast<unsigned>(n);
        } else if (o.name == "quiet") { // the last of -q and -v wins
            options.quiet = true;
            options.verbose = false;
        } else if (o.name == "verbose") {
            options.verbose = true;
            options.quiet = false;
        } else if (o.name == "verify") {
            options.verify = true;
        } else if (o.name == "skip-existing") {
            options.skipExisting = true;
        } else if (o.name == "strict") {
            options.strict = true;
        } else if (o.name == "force") {
            options.skipExisting = false;
        } else if (o.name == "files-from") {
            if (o.value.empty())
                return UsageError("convert", "option '" + o.spelling + "' needs a file ('-' for standard input)");
            if (o.value == "-" && ++stdinLists > 1)
                return UsageError("convert", "standard input can be read for one list only");
            options.lists.push_back(o.value == "-" ? o.value : NativePath(o.value));
        } else if (o.name == "null") {
            options.nulSeparated = true;
        } else if (o.name == "shard") {
            if (!ParseShard(o.value, options.shardIndex, options.shardCount))
                return UsageError("convert", "option '" + o.spelling + "' needs I/N with 1 <= I <= N (such as 2/4), not '" +
                                                 o.value + "'");
        } else if (o.name == "json") {
            options.json = true;
        }
    }
    if (options.nulSeparated && options.lists.empty())
        return UsageError("convert", "option '-0' (--null) is for lists read with --files-from");
    if (parsed.operands.empty() && options.lists.empty())
        return UsageError("convert", "no files or folders given");
    ConvertCommand command(options);
    return command.Run(parsed.operands);
}

} // namespace cli
