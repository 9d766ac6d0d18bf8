// qsx convert: files and folders into QSX files, several at once.
#include "args.h"
#include "commands.h"
#include "interrupt.h"
#include "paths.h"
#include "qsxfile.h"
#include "report.h"
#include "terminal.h"

#include "bitstream.h"
#include "filesystem.h"
#include "gather.h"
#include "packedsound.h"
#include "queue.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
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
};

struct Job {
    std::string source;
    std::string output;
    uint64_t sourceBytes = 0;
    std::string refusal; // found while planning: the job fails without being tried
};

enum class Outcome { kConverted, kFailed, kSkipped, kNotStarted };

struct JobResult {
    Outcome outcome = Outcome::kNotStarted;
    uint64_t outputBytes = 0;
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
    FILE* f = fopen(path.c_str(), "r+b");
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

class ConvertCommand {
public:
    ConvertCommand(const ConvertOptions& o) : options(o), reporter(o.quiet) {}
    int Run(const std::vector<std::string>& operands);

private:
    void Plan(const std::string& operand);
    void PlanFolder(const std::string& operand);
    void RefuseDuplicates();
    void Work();
    JobResult ConvertOne(const Job& job);
    void Fail(const Job& job, const std::string& reason);
    void Summary(double seconds);

    const ConvertOptions options;
    Reporter reporter;
    std::vector<Job> jobs;
    std::vector<JobResult> results;
    std::atomic<size_t> nextJob{0};
    long corruptAt = CorruptionOffset();
};

void ConvertCommand::Plan(const std::string& typed)
{
    const std::string operand = NativePath(typed);
    Job job;
    job.source = operand;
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
    job.output = JoinPath(folder, StemOf(BaseName(operand)) + ".qsx");
    job.sourceBytes = FileSize(operand);
    jobs.push_back(job);
}

void ConvertCommand::PlanFolder(const std::string& operand)
{
    const std::string folder = FolderToWalk(operand);
    {
        fsys::FolderListing listing(folder);
        if (!listing.IsOpen()) {
            Job job;
            job.source = operand;
            job.refusal = "cannot list the folder: " + fsys::LastErrorText();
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
        reporter.Note("qsx: " + operand + ": no .wav files in this folder");
    while (FileEntry* entry = found.Front()) {
        FileEntry out;
        ComposeOutputEntry(*entry, root.c_str(), outputFolder, out);
        Job job;
        job.source = entry->FullPath();
        job.output = out.FullPath();
        job.sourceBytes = FileSize(job.source);
        jobs.push_back(job);
        found.PopFront();
    }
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

void ConvertCommand::Fail(const Job& job, const std::string& reason)
{
    reporter.Error(job.source + ": " + reason);
}

JobResult ConvertCommand::ConvertOne(const Job& job)
{
    JobResult r;
    r.outcome = Outcome::kFailed;
    if (!job.refusal.empty()) {
        Fail(job, job.refusal);
        return r;
    }
    if (options.skipExisting && fsys::Exists(job.output)) {
        if (options.verbose)
            reporter.Note(job.source + ": skipped, " + job.output + " exists");
        r.outcome = Outcome::kSkipped;
        return r;
    }
    if (fsys::SameFile(job.output, job.source)) {
        Fail(job, "the output " + job.output + " would replace its own source");
        return r;
    }
    MakeDirectories(FolderPart(job.output).c_str());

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
            if (check.read)
                quality = ", SNR " + check.SnrText() + ", peak error " + std::to_string(check.peakError);
            else
                quality = ", quality not measured: " + check.reason;
            return {};
        };
    }
    const ConvertResult converted = ConvertFile(job.output.c_str(), job.source.c_str(), encoding);
    if (!converted) {
        Fail(job, converted.reason);
        return r;
    }
    r.outputBytes = uint64_t{kPackedHeaderSize} + converted.payloadSize;

    if (converted.dataClamped)
        reporter.Note("qsx: " + job.source + ": warning: the data chunk runs past the end of the file; the " +
                      std::to_string(converted.dataSize) + " bytes present were converted");
    if (options.verbose)
        reporter.Note(job.source + " -> " + job.output + ": " + std::to_string(job.sourceBytes) + " -> " +
                      std::to_string(r.outputBytes) + " bytes, ratio " + FormatRatio(job.sourceBytes, r.outputBytes) +
                      quality);
    r.outcome = Outcome::kConverted;
    return r;
}

void ConvertCommand::Work()
{
    for (;;) {
        const size_t i = nextJob.fetch_add(1);
        if (i >= jobs.size() || Interrupted())
            return;
        reporter.FileStarted(jobs[i].source);
        // No exception may leave a worker: one that gets here fails its file alone.
        try {
            results[i] = ConvertOne(jobs[i]);
        } catch (const std::exception& e) {
            Fail(jobs[i], std::string("internal error: ") + e.what());
            results[i] = JobResult{Outcome::kFailed, 0};
        } catch (...) {
            Fail(jobs[i], "internal error");
            results[i] = JobResult{Outcome::kFailed, 0};
        }
        reporter.FileFinished(jobs[i].sourceBytes);
    }
}

void ConvertCommand::Summary(double seconds)
{
    size_t converted = 0;
    size_t failed = 0;
    size_t skipped = 0;
    size_t notStarted = 0;
    uint64_t in = 0;
    uint64_t out = 0;
    for (size_t i = 0; i < results.size(); ++i) {
        switch (results[i].outcome) {
        case Outcome::kConverted:
            ++converted;
            in += jobs[i].sourceBytes;
            out += results[i].outputBytes;
            break;
        case Outcome::kFailed:
            ++failed;
            break;
        case Outcome::kSkipped:
            ++skipped;
            break;
        case Outcome::kNotStarted:
            ++notStarted;
            break;
        }
    }
    if (notStarted > 0)
        reporter.Error(Printf("interrupted: %llu %s not converted", static_cast<unsigned long long>(notStarted),
                              notStarted == 1 ? "file" : "files"));
    reporter.Note(Printf("%llu %s: %llu converted, %llu failed, %llu skipped; %s in, %s out (ratio %s); %s",
                         static_cast<unsigned long long>(results.size()), results.size() == 1 ? "file" : "files",
                         static_cast<unsigned long long>(converted), static_cast<unsigned long long>(failed),
                         static_cast<unsigned long long>(skipped), FormatBytes(in).c_str(), FormatBytes(out).c_str(),
                         FormatRatio(in, out).c_str(), FormatDuration(seconds).c_str()));
}

int ConvertCommand::Run(const std::vector<std::string>& operands)
{
    const auto start = std::chrono::steady_clock::now();
    if (!options.outputDir.empty() && fsys::Exists(options.outputDir) && !fsys::IsExistingFolder(options.outputDir)) {
        reporter.Error(options.outputDir + ": the output folder (-o) exists and is not a folder");
        return kExitFailed;
    }
    for (const std::string& operand : operands)
        Plan(operand);
    RefuseDuplicates();
    results.assign(jobs.size(), JobResult{});

    uint64_t totalBytes = 0;
    for (const Job& job : jobs)
        totalBytes += job.sourceBytes;
    CatchInterrupts();
    if (!jobs.empty())
        reporter.FileStarted(jobs.front().source); // the first line names what comes first
    reporter.StartProgress(jobs.size(), totalBytes);
    const size_t threads = std::min<size_t>(options.jobs, std::max<size_t>(jobs.size(), 1));
    std::vector<std::thread> workers;
    for (size_t t = 1; t < threads; ++t)
        workers.emplace_back([this] { Work(); });
    Work();
    for (std::thread& w : workers)
        w.join();
    reporter.StopProgress();

    Summary(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    for (const JobResult& r : results)
        if (r.outcome == Outcome::kFailed || r.outcome == Outcome::kNotStarted)
            return kExitFailed;
    return kExitOk;
}

} // namespace

int RunConvert(const std::vector<std::string>& args)
{
    static const std::vector<OptionInfo> table = {
        {'o', "output", true},   {'j', "jobs", true},     {'q', "quiet", false},         {'v', "verbose", false},
        {'V', "verify", false},  {'f', "force", false},   {0, "skip-existing", false},    {'h', "help", false},
    };
    ParsedArgs parsed;
    std::string error;
    if (!ParseArgs(args, table, parsed, error))
        return UsageError("convert", error);
    if (parsed.Has("help")) {
        fputs(CommandHelp("convert").c_str(), stdout);
        return kExitOk;
    }
    ConvertOptions options;
    options.jobs = ProcessorCount();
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
        } else if (o.name == "quiet") {
            options.quiet = true;
        } else if (o.name == "verbose") {
            options.verbose = true;
        } else if (o.name == "verify") {
            options.verify = true;
        } else if (o.name == "skip-existing") {
            options.skipExisting = true;
        } else if (o.name == "force") {
            options.skipExisting = false;
        }
    }
    if (options.quiet)
        options.verbose = false;
    if (parsed.operands.empty())
        return UsageError("convert", "no files or folders given");
    ConvertCommand command(options);
    return command.Run(parsed.operands);
}

} // namespace cli
