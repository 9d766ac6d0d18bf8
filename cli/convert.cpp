// qsx convert: files and folders into QSX files, several at once. The options are
// read here; convert_plan.cpp turns the paths into jobs, convert_events.cpp says what
// became of them, and the run below works through the jobs on a pool of threads.
#include "convert_run.h"

#include "commands.h"
#include "convert_events.h"
#include "interrupt.h"
#include "jsonlines.h"
#include "paths.h"
#include "report.h"
#include "terminal.h"

#include "bitstream.h"
#include "filesystem.h"
#include "packedsound.h"
#include "verify.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <mutex>
#include <thread>

namespace cli {

namespace {

// A complete QSX file: a valid header and exactly the payload it announces. False with
// the reason otherwise (an interrupted copy, a file cut short, something else).
bool IsCompleteQsx(const std::string& path, uint64_t& size, PackedSoundHeader& h, std::string& reason)
{
    FileBitStream f;
    errno = 0;
    if (!f.Open(path.c_str(), kModeRead)) {
        reason = "cannot be read: " + fsys::LastErrorText();
        return false;
    }
    size = f.LongSize();
    uint8_t bytes[kPackedHeaderSize];
    if (f.Read(bytes, sizeof bytes) != sizeof bytes) {
        // Too short to tell: a QSX file's first bytes make it incomplete, anything
        // else is not ours.
        const uint8_t magic[4] = {0x44, 0x4E, 0x53, 0x45};
        f.Seek(0);
        uint8_t head[4] = {0};
        const uint32_t got = f.Read(head, sizeof head);
        reason = got > 0 && memcmp(head, magic, got) == 0 ? "shorter than a QSX header" : "not a QSX file";
        return false;
    }
    h = PackedSoundHeader::FromBytes(bytes);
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

// What is at an output path before the conversion writes it.
enum class Existing { kNone, kNotQsx, kIncomplete, kComplete };

// kComplete for a complete QSX file (IsCompleteQsx), kNotQsx
// for a file without a QSX header (not ours), kIncomplete with the reason for one
// that has it but not its payload (an interrupted copy, a file cut short).
Existing ExistingOutput(const std::string& path, uint64_t& size, PackedSoundHeader& h, std::string& reason)
{
    if (!fsys::Exists(path))
        return Existing::kNone;
    return IsCompleteQsx(path, size, h, reason) ? Existing::kComplete
           : reason == "not a QSX file"          ? Existing::kNotQsx
                                                 : Existing::kIncomplete;
}

// A source that fails for what it holds fails the same way every time; the others
// (read and write errors, a source that changed, no memory) may succeed on a retry.
bool IsContentFailure(ConvertStatus status)
{
    switch (status) {
    case ConvertStatus::kNotWave:
    case ConvertStatus::kNoData:
    case ConvertStatus::kCutShort:
    case ConvertStatus::kBadFormatChunk:
    case ConvertStatus::kAlreadyPacked:
    case ConvertStatus::kUnsupportedFormat:
    case ConvertStatus::kTooLong:
        return true;
    default:
        return false;
    }
}

// Why a complete output does not stand for its source any more (make's rule, and the
// header the conversion would write): "" when it does.
std::string OutOfDate(const Job& job, const PackedSoundHeader& header)
{
    FileBitStream source;
    SoundHeaderInfo info;
    if (!source.Open(job.source.c_str(), kModeRead))
        return "its source cannot be read";
    const ConvertResult accepted = ReadSource(source, info);
    if (!accepted)
        return "its source does not convert";
    if (header.dataSize != accepted.dataSize || header.sampleRate != accepted.sampleRate)
        return Printf("it holds %llu bytes of samples at %lu Hz, the source gives %llu at %lu Hz",
                      static_cast<unsigned long long>(header.dataSize), static_cast<unsigned long>(header.sampleRate),
                      static_cast<unsigned long long>(accepted.dataSize),
                      static_cast<unsigned long>(accepted.sampleRate));
    int64_t sourceTime = 0;
    int64_t outputTime = 0;
    if (fsys::ModificationTime(job.source, sourceTime) && fsys::ModificationTime(job.output, outputTime) &&
        outputTime < sourceTime)
        return "older than its source";
    return {};
}

class ConvertRun {
public:
    ConvertRun(const ConvertOptions& o, const ConvertHooks& h) : options(o), hooks(h), reporter(o.quiet) {}
    int Run(const std::vector<std::string>& paths);

private:
    void Work();
    JobResult ConvertOne(size_t index);
    void Fail(const Job& job, JobResult& r, const std::string& reason, const char* code);
    void Emit(const Job& job, const JobResult& r);
    void RunError(const std::string& message);
    // A warning on stderr, about subject (a path) or the run (empty), and with --json
    // the warning object that carries its message.
    void Warn(const std::string& subject, const nlohmann::json& event);
    // A run that cannot begin: the message, and with --json a summary of nothing done.
    int RunFailed(const std::string& message, std::chrono::steady_clock::time_point start);
    int Finish(double seconds);

    const ConvertOptions& options;
    const ConvertHooks& hooks;
    Reporter reporter;
    std::vector<Job> jobs;
    std::vector<JobResult> results;
    std::atomic<size_t> nextJob{0};
    std::mutex folderLock; // one worker at a time creates output folders
};

void ConvertRun::Fail(const Job& job, JobResult& r, const std::string& reason, const char* code)
{
    r.outcome = Outcome::kFailed;
    r.reason = reason;
    r.reasonCode = code;
    reporter.Error(job.source, reason);
}

void ConvertRun::RunError(const std::string& message)
{
    reporter.Error(message);
    if (options.json)
        reporter.Data(JsonLine(ErrorEvent(message)));
}

void ConvertRun::Warn(const std::string& subject, const nlohmann::json& event)
{
    const std::string message = event.value("message", "");
    if (subject.empty())
        reporter.Error("warning: " + message);
    else
        reporter.Warning(subject, message);
    if (options.json)
        reporter.Data(JsonLine(event));
}

int ConvertRun::RunFailed(const std::string& message, std::chrono::steady_clock::time_point start)
{
    RunError(message);
    // Even a run that could not begin ends its JSON with a summary: nothing converted.
    RunTally tally;
    tally.runError = true;
    if (options.json) {
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        reporter.Data(JsonLine(SummaryEvent(tally, seconds, options)));
    }
    return ExitStatus(tally);
}

void ConvertRun::Emit(const Job& job, const JobResult& r)
{
    if (options.json)
        reporter.Data(JsonLine(FileEvent(job, r, options.verbose)));
}

JobResult ConvertRun::ConvertOne(size_t index)
{
    const Job& job = jobs[index];
    JobResult r;
    r.outcome = Outcome::kFailed;
    if (!job.refusal.empty()) {
        Fail(job, r, job.refusal, job.refusalCode);
        return r;
    }
    std::string why;
    uint64_t size = 0;
    PackedSoundHeader header;
    const Existing existing = ExistingOutput(job.output, size, header, why);
    // A file there that is not a QSX file is not ours to replace: a user's notes, a
    // file of another program that happens to take the name.
    if (existing == Existing::kNotQsx && !options.force) {
        Fail(job, r, job.output + " exists and is not a QSX file; not replaced (use -f)", "output_not_qsx");
        return r;
    }
    if (options.skipExisting && existing == Existing::kComplete) {
        why = OutOfDate(job, header);
        if (why.empty()) {
            if (options.verbose)
                reporter.Line(job.source + ": skipped, " + job.output + " is up to date");
            r.outcome = Outcome::kSkipped;
            r.reason = "the output exists and is up to date";
            r.reasonCode = "output_exists";
            r.outputBytes = size;
            return r;
        }
        reporter.Note(job.output, "out of date (" + why + "); converting " + job.source + " again");
        r.redone = true;
    } else if (options.skipExisting && existing == Existing::kIncomplete) {
        reporter.Note(job.output, "incomplete (" + why + "); converting " + job.source + " again");
        r.redone = true;
    }
    if (fsys::SameFile(job.output, job.source)) {
        Fail(job, r, "the output " + job.output + " would replace its own source", ConvertStatusName(ConvertStatus::kSameFile));
        return r;
    }
    {
        std::lock_guard<std::mutex> hold(folderLock);
        std::string error;
        if (!fsys::CreateFolders(FolderPart(job.output), error)) {
            Fail(job, r, error, "cannot_create_folder");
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
    if (options.verify || options.verbose || hooks.written) {
        encoding.check = [&](const std::string& written, const ConvertResult& result) -> std::string {
            if (hooks.written)
                hooks.written(written);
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
    // Free when looked at: whatever appears there during the work is not replaced.
    encoding.replaceExisting = options.force || existing != Existing::kNone;
    const ConvertResult converted = ConvertFile(job.output.c_str(), job.source.c_str(), encoding);
    if (!converted) {
        Fail(job, r, converted.reason, ConvertStatusName(converted.status));
        r.content = IsContentFailure(converted.status);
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
            Fail(job, r, what + ", output kept", "data_cut_short");
            r.content = true;
            return r;
        }
        Warn(job.source, CutShortEvent(job, converted, what));
        r.cutShort = true;
    }
    if (converted.sampleRate == 0)
        Warn(job.source, NoSampleRateEvent(job));
    if (options.verbose) {
        std::string clipped;
        if (converted.clipped > 0)
            clipped = ", " + std::to_string(converted.clipped) + (converted.clipped == 1 ? " sample" : " samples") +
                      " clipped";
        reporter.Line(job.source + " -> " + job.output + ": " + SampleEncodingName(converted.encoding) + ", " +
                      std::to_string(job.sourceBytes) + " -> " + std::to_string(r.outputBytes) + " bytes, ratio " +
                      FormatRatio(job.sourceBytes, r.outputBytes) + quality + clipped +
                      (converted.encoding == SampleEncoding::kPcmU8 && r.outputBytes > job.sourceBytes
                           ? "; larger than its source: 8-bit samples are coded as 16-bit ones"
                           : ""));
    }
    r.outcome = Outcome::kConverted;
    return r;
}

// One worker of the pool: takes the next job until none is left or Ctrl-C came.
void ConvertRun::Work()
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
            Fail(jobs[i], r, std::string("internal error: ") + e.what(), "internal_error");
        } catch (...) {
            r = JobResult{};
            Fail(jobs[i], r, "internal error", "internal_error");
        }
        r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begun).count();
        reporter.FileFinished(i, jobs[i].sourceBytes, r.outcome == Outcome::kConverted);
        Emit(jobs[i], r);
        results[i] = std::move(r);
    }
}

int ConvertRun::Finish(double seconds)
{
    for (size_t i = 0; i < results.size(); ++i)
        if (results[i].outcome == Outcome::kNotStarted) {
            results[i].reason = kNotStartedReason;
            results[i].reasonCode = "not_started";
            Emit(jobs[i], results[i]);
        }
    const RunTally tally = Tally(jobs, results);
    if (tally.notStarted > 0)
        reporter.Error(InterruptedText(tally));
    reporter.Line(SummaryText(tally, seconds));
    if (options.json)
        reporter.Data(JsonLine(SummaryEvent(tally, seconds, options)));
    return ExitStatus(tally);
}

int ConvertRun::Run(const std::vector<std::string>& paths)
{
    const auto start = std::chrono::steady_clock::now();
    if (!options.outputDir.empty() && fsys::Exists(options.outputDir) && !fsys::IsExistingFolder(options.outputDir)) {
        return RunFailed(options.outputDir + ": the output folder (-o) exists and is not a folder", start);
    }
    ConversionPlan plan = PlanConversion(paths, options);
    if (!plan.error.empty())
        return RunFailed(plan.error, start);
    for (const std::string& folder : plan.emptyFolders)
        Warn(folder, EmptyFolderEvent(folder));
    jobs = std::move(plan.jobs);
    results.assign(jobs.size(), JobResult{});
    const std::vector<std::string> stale = StaleTemporaries(jobs);
    if (!stale.empty())
        Warn({}, StaleTemporariesEvent(stale));
    for (const auto& elsewhere : OtherMachinesTemporaries(jobs))
        Warn({}, OtherMachineTemporariesEvent(elsewhere.first, elsewhere.second));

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

    return Finish(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
}

// "I/N" with 1 <= I <= N.
bool ParseShard(const std::string& text, uint64_t& index, uint64_t& count)
{
    const size_t slash = text.find('/');
    return slash != std::string::npos && ParseNumber(text.substr(0, slash), 1, 1000000, index) &&
           ParseNumber(text.substr(slash + 1), 1, 1000000, count) && index <= count;
}

} // namespace

int Convert(const std::vector<std::string>& paths, const ConvertOptions& options, const ConvertHooks& hooks)
{
    ConvertRun run(options, hooks);
    return run.Run(paths);
}

int RunConvert(const Command& self, const ParsedArgs& parsed)
{
    ConvertOptions options;
    options.jobs = fsys::ProcessorCount();
    size_t stdinLists = 0;
    for (const Option& o : parsed.options) {
        if (o.name == "output") {
            if (o.value.empty())
                return UsageError(self, "option '" + o.spelling + "' needs a folder");
            options.outputDir = NativePath(o.value);
        } else if (o.name == "jobs") {
            uint64_t n = 0;
            if (!ParseNumber(o.value, 1, 1024, n))
                return UsageError(self, "option '" + o.spelling + "' needs a number of jobs from 1 to 1024, not '" +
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
        } else if (o.name == "skip-existing") { // the last of --skip-existing and -f holds
            options.skipExisting = true;
            options.force = false;
        } else if (o.name == "strict") {
            options.strict = true;
        } else if (o.name == "force") {
            options.skipExisting = false;
            options.force = true;
        } else if (o.name == "files-from") {
            if (o.value.empty())
                return UsageError(self, "option '" + o.spelling + "' needs a file ('-' for standard input)");
            if (o.value == "-" && ++stdinLists > 1)
                return UsageError(self, "standard input can be read for one list only");
            options.lists.push_back(o.value == "-" ? o.value : NativePath(o.value));
        } else if (o.name == "null") {
            options.nulSeparated = true;
        } else if (o.name == "shard") {
            if (!ParseShard(o.value, options.shardIndex, options.shardCount))
                return UsageError(self, "option '" + o.spelling + "' needs I/N with 1 <= I <= N (such as 2/4), not '" +
                                            o.value + "'");
        } else if (o.name == "json") {
            options.json = true;
        }
    }
    if (options.nulSeparated && options.lists.empty())
        return UsageError(self, "option '-0' (--null) is for lists read with --files-from");
    if (parsed.operands.empty() && options.lists.empty())
        return UsageError(self, "no files or folders given");
    return Convert(parsed.operands, options);
}

} // namespace cli
