// qsx convert's run: convert_options.cpp reads the options, convert_plan.cpp turns the
// paths into jobs, the conversion operation (jobs/conversion.h) converts each on its
// pool, and convert_events.cpp says what became of them; this file holds the run and
// the messages of each file, in the plan's order.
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
#include "conversion.h"
#include "reasons.h"
#include "temporaries.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>

namespace cli {

namespace {

// What one file says, held until the files before it in the plan have spoken: the
// messages and JSON objects of a run come in the plan's order whatever -j.
class FileMessages {
public:
    void Error(const std::string& subject, const std::string& text) { held.push_back({Kind::kError, subject, text}); }
    void Warning(const std::string& subject, const std::string& text) { held.push_back({Kind::kWarning, subject, text}); }
    void Note(const std::string& subject, const std::string& text) { held.push_back({Kind::kNote, subject, text}); }
    void Line(const std::string& text) { held.push_back({Kind::kLine, {}, text}); }
    void RunWarning(const std::string& text) { held.push_back({Kind::kRunError, {}, "warning: " + text}); }
    void Data(const std::string& line) { held.push_back({Kind::kData, {}, line}); }

    void SendTo(Reporter& reporter) const
    {
        for (const Message& m : held) {
            switch (m.kind) {
            case Kind::kError:
                reporter.Error(m.subject, m.text);
                break;
            case Kind::kWarning:
                reporter.Warning(m.subject, m.text);
                break;
            case Kind::kNote:
                reporter.Note(m.subject, m.text);
                break;
            case Kind::kLine:
                reporter.Line(m.text);
                break;
            case Kind::kRunError:
                reporter.Error(m.text);
                break;
            case Kind::kData:
                reporter.Data(m.text);
                break;
            }
        }
    }

private:
    enum class Kind { kError, kWarning, kNote, kLine, kRunError, kData };
    struct Message {
        Kind kind;
        std::string subject;
        std::string text;
    };
    std::vector<Message> held;
};

class ConvertRun {
public:
    ConvertRun(const ConvertOptions& o, const ConvertHooks& h) : options(o), hooks(h), reporter(o.quiet) {}
    int Run(const std::vector<std::string>& paths);

private:
    void Work(jobs::RunPool& pool);
    // lacksRoom: the file failed for want of room on the output's disk.
    JobResult ConvertOne(size_t index, unsigned threads, FileMessages& says, bool& lacksRoom);
    // A file converted: its figures into r, its warnings and verbose line; with --strict
    // a source cut short fails it after all.
    void Converted(const Job& job, const ConvertResult& converted, JobResult& r, FileMessages& says);
    void Fail(const Job& job, JobResult& r, const std::string& reason, const std::string& code, FileMessages& says);
    void Warn(const std::string& subject, const nlohmann::json& event, FileMessages& says);
    // The file's messages and result, sent once every file before it has sent its own.
    void Deliver(size_t index, JobResult r, FileMessages says);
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
    jobs::FolderMaker folders;
    std::mutex orderLock; // guards what follows: the files done and not yet sent
    size_t nextToSend = 0;
    std::map<size_t, FileMessages> waiting; // by the file's place in the plan
    // Files the pool took back to try again alone, with what their first try said: what
    // became of them if the run stops before they come again.
    std::map<size_t, std::pair<JobResult, FileMessages>> takenBack;
};

void ConvertRun::Fail(const Job& job, JobResult& r, const std::string& reason, const std::string& code,
                      FileMessages& says)
{
    r.outcome = Outcome::kFailed;
    r.reason = reason;
    r.reasonCode = code;
    says.Error(job.source, reason);
}

void ConvertRun::RunError(const std::string& message)
{
    reporter.Error(message);
    if (options.json)
        reporter.Data(JsonLine(ErrorEvent(message)));
}

void ConvertRun::Warn(const std::string& subject, const nlohmann::json& event)
{
    FileMessages says;
    Warn(subject, event, says);
    says.SendTo(reporter);
}

void ConvertRun::Warn(const std::string& subject, const nlohmann::json& event, FileMessages& says)
{
    const std::string message = event.value("message", "");
    if (subject.empty())
        says.RunWarning(message);
    else
        says.Warning(subject, message);
    if (options.json)
        says.Data(JsonLine(event));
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

void ConvertRun::Deliver(size_t index, JobResult r, FileMessages says)
{
    if (options.json)
        says.Data(JsonLine(FileEvent(jobs[index], r, options.verbose)));
    std::lock_guard<std::mutex> hold(orderLock);
    results[index] = std::move(r);
    waiting.emplace(index, std::move(says));
    for (auto next = waiting.find(nextToSend); next != waiting.end(); next = waiting.find(nextToSend)) {
        next->second.SendTo(reporter);
        waiting.erase(next);
        ++nextToSend;
    }
}

JobResult ConvertRun::ConvertOne(size_t index, unsigned threads, FileMessages& says, bool& lacksRoom)
{
    const Job& job = jobs[index];
    JobResult r;
    r.outcome = Outcome::kFailed;
    if (!job.refusal.empty()) {
        Fail(job, r, job.refusal, ReasonCode(job.refusalReason), says);
        return r;
    }
    reporter.FileStarted(index, job.source);
    jobs::FileJob file;
    file.source = job.source;
    file.output = job.output;
    file.sourceBytes = job.sourceBytes;
    jobs::FileOptions how;
    how.rules.replaceForeign = options.force;
    how.rules.skipUpToDate = options.skipExisting;
    // Cores the other files leave idle go to the encoder's own search threads, so a
    // single large file uses them too; the bytes are the same for any count.
    how.threads = threads;
    // The written file is measured (and with --verify checked) under its temporary
    // name, so a bad file never replaces an older good output.
    how.verify = options.verify;
    how.measure = options.verbose;
    how.written = hooks.written;
    how.progress = [this, index](uint64_t bytesCoded) { reporter.FileProgress(index, bytesCoded); };
    const jobs::FileResult done = jobs::ConvertOneFile(file, how, folders);
    lacksRoom = jobs::LacksRoom(done);
    if (!done.redo.empty()) {
        says.Note(job.output, done.redo + "; converting " + job.source + " again");
        r.redone = true;
    }
    if (done.outcome == Outcome::kSkipped) {
        if (options.verbose)
            says.Line(job.source + ": skipped, " + job.output + " is up to date");
        r.outcome = Outcome::kSkipped;
        r.reason = done.text;
        r.reasonCode = ReasonCode(done.reason);
        r.outputBytes = done.outputBytes;
        return r;
    }
    if (done.outcome != Outcome::kConverted) {
        std::string why = done.text;
        if (done.reason == jobs::Reason::kOutputNotQsx)
            why += " (use -f)";
        Fail(job, r, why, ReasonCode(done.reason), says);
        r.content = jobs::IsContentReason(done.reason);
        return r;
    }
    r.outputBytes = done.outputBytes;
    Converted(job, done.converted, r, says);
    return r;
}

void ConvertRun::Converted(const Job& job, const ConvertResult& converted, JobResult& r, FileMessages& says)
{
    r.samples = converted.dataSize / 2;
    r.clipped = converted.clipped;
    r.encoding = converted.encoding;
    std::string quality;
    if (converted.measured) {
        quality = ", SNR " + converted.snrText + ", peak error " + std::to_string(converted.peakError);
        r.measured = true;
        r.snrFinite = converted.snrFinite;
        r.snrDb = converted.snrDb;
        r.peakError = converted.peakError;
    } else if (options.verbose) {
        quality = ", quality not measured: " + converted.notMeasured;
    }

    if (converted.dataClamped) {
        const std::string what = "the source was cut short (" + CutShortText(converted) +
                                 "): the data chunk runs past the end of the file; the " +
                                 std::to_string(converted.dataSize) + " bytes present were converted";
        if (options.strict) {
            Fail(job, r, what + ", output kept", ReasonCode(jobs::Reason::kDataCutShort), says);
            r.content = true;
            return;
        }
        Warn(job.source, CutShortEvent(job, converted, what), says);
        r.cutShort = true;
    }
    if (converted.sampleRate == 0)
        Warn(job.source, NoSampleRateEvent(job), says);
    if (options.verbose) {
        std::string clipped;
        if (converted.clipped > 0)
            clipped = ", " + std::to_string(converted.clipped) + (converted.clipped == 1 ? " sample" : " samples") +
                      " clipped";
        says.Line(job.source + " -> " + job.output + ": " + SampleEncodingName(converted.encoding) + ", " +
                  std::to_string(job.sourceBytes) + " -> " + std::to_string(r.outputBytes) + " bytes, ratio " +
                  FormatRatio(job.sourceBytes, r.outputBytes) + quality + clipped +
                  (converted.encoding == SampleEncoding::kPcmU8 && r.outputBytes > job.sourceBytes
                       ? "; larger than its source: 8-bit samples are coded as 16-bit ones"
                       : ""));
    }
    r.outcome = Outcome::kConverted;
}

// One worker of the pool: takes the next job until none is left or Ctrl-C came. A file
// the pool takes back to try again alone says nothing of its first try.
void ConvertRun::Work(jobs::RunPool& pool)
{
    size_t i = 0;
    unsigned threads = 1;
    while (pool.Take(i, threads)) {
        const auto begun = std::chrono::steady_clock::now();
        FileMessages says;
        bool lacksRoom = false;
        // No exception may leave a worker: one that gets here fails its file alone.
        JobResult r;
        try {
            r = ConvertOne(i, threads, says, lacksRoom);
        } catch (const std::exception& e) {
            r = JobResult{};
            Fail(jobs[i], r, std::string("internal error: ") + e.what(), ReasonCode(jobs::Reason::kInternalError), says);
        } catch (...) {
            r = JobResult{};
            Fail(jobs[i], r, ReasonText(jobs::Reason::kInternalError), ReasonCode(jobs::Reason::kInternalError), says);
        }
        r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begun).count();
        {
            // Held while the pool decides, so the second try (on any worker) comes after.
            std::lock_guard<std::mutex> hold(orderLock);
            takenBack.erase(i);
            if (!pool.Finished(i, lacksRoom)) {
                takenBack[i] = {std::move(r), std::move(says)};
                continue;
            }
        }
        reporter.FileFinished(i, jobs[i].sourceBytes, r.outcome == Outcome::kConverted);
        Deliver(i, std::move(r), std::move(says));
    }
}

int ConvertRun::Finish(double seconds)
{
    // A file taken back that a stop kept from its second try: its first one stands.
    for (auto& held : takenBack)
        Deliver(held.first, std::move(held.second.first), std::move(held.second.second));
    takenBack.clear();
    // Files never begun come after those begun in the plan's order: the ones held back
    // behind them go out first.
    for (size_t i = 0; i < results.size(); ++i) {
        bool begun = false;
        {
            std::lock_guard<std::mutex> hold(orderLock);
            begun = i < nextToSend || waiting.count(i) > 0;
        }
        if (!begun) {
            JobResult r;
            r.reason = ReasonText(jobs::Reason::kNotStarted);
            r.reasonCode = ReasonCode(jobs::Reason::kNotStarted);
            Deliver(i, std::move(r), FileMessages{});
        }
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
    std::vector<std::string> outputs;
    for (const Job& job : jobs)
        outputs.push_back(job.output);
    // A killed run's temporaries can never be finished: gone before this run writes.
    const jobs::TidiedTemporaries found = jobs::TidyTemporaries(jobs::OutputFolders(outputs));
    if (!found.removed.empty())
        Warn({}, RemovedTemporariesEvent(found.RemovedPaths(), found.RemovedBytes()));
    if (!found.notRemoved.empty())
        Warn({}, TemporariesNotRemovedEvent(found.notRemoved));
    for (const auto& elsewhere : found.elsewhere)
        Warn({}, OtherMachineTemporariesEvent(elsewhere.first, elsewhere.second));

    uint64_t totalBytes = 0;
    for (const Job& job : jobs)
        totalBytes += job.sourceBytes;
    CatchInterrupts();
    reporter.StartProgress(jobs.size(), totalBytes);
    const size_t threads = std::min<size_t>(options.jobs, std::max<size_t>(jobs.size(), 1));
    jobs::RunPool pool(options.jobs);
    pool.SetStopQuery(Interrupted);
    pool.Add(jobs.size());
    std::vector<std::thread> workers;
    for (size_t t = 1; t < threads; ++t)
        workers.emplace_back([this, &pool] { Work(pool); });
    Work(pool);
    for (std::thread& w : workers)
        w.join();
    reporter.StopProgress();

    return Finish(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
}

} // namespace

int Convert(const std::vector<std::string>& paths, const ConvertOptions& options, const ConvertHooks& hooks)
{
    ConvertRun run(options, hooks);
    return run.Run(paths);
}

} // namespace cli
