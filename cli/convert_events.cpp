// The JSON objects and the summary text of qsx convert.
#include "convert_events.h"

#include "commands.h"
#include "report.h"

#include "samplesource.h"

namespace cli {

namespace {

// Turns the outcomes of a conversion run into JSON objects, the summary and warning sentences, and
// the exit status. Job and result pairs are folded by Tally into one RunTally, from which
// SummaryText, SummaryEvent and ExitStatus all read, so the text, the JSON and the process status
// agree. The warning events carry their full sentence under "message", which the run takes back
// out to print on stderr. Nothing here keeps state or writes output: the functions build values
// from their arguments, and the caller decides when to send them.
unsigned long long Count(size_t n)
{
    return static_cast<unsigned long long>(n);
}

// The names go into the JSON "status" field, so scripts may depend on their spelling. kFailed
// leaves the switch for the final return, which also catches a value outside the enumerators.
const char* StatusName(Outcome outcome)
{
    switch (outcome) {
    case Outcome::kConverted:
        return "converted";
    case Outcome::kSkipped:
        return "skipped";
    case Outcome::kNotStarted:
        return "not_started";
    case Outcome::kFailed:
        break;
    }
    return "failed";
}

} // namespace


// Zero for anything but a converted file. A skipped file's result does hold the size of its
// existing output, and counting it would distort the run's totals and ratio.
ConvertedBytes BytesOf(const Job& job, const JobResult& result)
{
    if (result.outcome != Outcome::kConverted)
        return {};
    return {job.sourceBytes, result.outputBytes};
}

// The two vectors run in parallel: results[i] belongs to jobs[i], so jobs must be at least as long
// as results.
RunTally Tally(const std::vector<Job>& jobs, const std::vector<JobResult>& results)
{
    RunTally t;
    t.files = results.size();
    for (size_t i = 0; i < results.size(); ++i) {
        const JobResult& r = results[i];
        const ConvertedBytes bytes = BytesOf(jobs[i], r);
        t.bytesIn += bytes.in;
        t.bytesOut += bytes.out;
        switch (r.outcome) {
        case Outcome::kConverted:
            ++t.converted;
            // These three count files, not samples: a file with 500 clipped samples adds 1 to
            // clipped. They are taken from converted files only, so a file that --strict fails for
            // being cut short counts as failed and not here, even if it clipped.
            t.redone += r.redone ? 1 : 0;
            t.cutShort += r.cutShort ? 1 : 0;
            t.clipped += r.clipped > 0 ? 1 : 0;
            break;
        case Outcome::kFailed:
            ++t.failed;
            // A subset of failed; ExitStatus compares the two to tell whether content was the sole
            // cause of failure.
            t.failedForContent += r.content ? 1 : 0;
            break;
        case Outcome::kSkipped:
            ++t.skipped;
            break;
        case Outcome::kNotStarted:
            ++t.notStarted;
            break;
        }
    }
    return t;
}

int ExitStatus(const RunTally& tally)
{
    // Tested first because the tally of a run that could not begin has no failed files and would
    // otherwise read as success.
    if (tally.runError)
        return kExitFailed;
    // An interrupted run did not do what it was asked.
    if (tally.notStarted > 0)
        return kExitFailed;
    if (tally.failed == 0)
        return kExitOk;
    // Content status needs every failure to be about content: 3 failed with 3 for content gives
    // kExitContent, 3 with 2 gives kExitFailed.
    return tally.failed == tally.failedForContent ? kExitContent : kExitFailed;
}

std::string SummaryText(const RunTally& t, double seconds)
{
    // Each note after the first brings its own comma, so one cut short and two clipped files give
    // " (1 cut short, 2 with clipped samples)", and no notes give no brackets at all.
    std::string notes;
    if (t.cutShort > 0)
        notes += Printf("%llu cut short", Count(t.cutShort));
    // Clipping is no failure, but worth a count when it happened.
    if (t.clipped > 0)
        notes += Printf("%s%llu with clipped samples", notes.empty() ? "" : ", ", Count(t.clipped));
    if (t.redone > 0)
        notes += Printf("%s%llu redone over incomplete or out-of-date outputs", notes.empty() ? "" : ", ", Count(t.redone));
    const std::string bracket = notes.empty() ? notes : " (" + notes + ")";
    // Files an interrupted run never began are not failures of their own: named apart.
    const std::string notStarted = t.notStarted > 0 ? Printf(", %llu not started", Count(t.notStarted)) : std::string();
    return Printf("%llu %s: %llu converted%s, %llu failed, %llu skipped%s; %s in, %s out (ratio %s); %s", Count(t.files),
                  t.files == 1 ? "file" : "files", Count(t.converted), bracket.c_str(), Count(t.failed),
                  Count(t.skipped), notStarted.c_str(), FormatBytes(t.bytesIn).c_str(), FormatBytes(t.bytesOut).c_str(),
                  FormatRatio(t.bytesIn, t.bytesOut).c_str(), FormatDuration(seconds).c_str());
}

std::string InterruptedText(const RunTally& t)
{
    return Printf("interrupted: %llu %s not converted", Count(t.notStarted), t.notStarted == 1 ? "file" : "files");
}

std::string RemovedTemporariesText(const std::vector<std::string>& names, uint64_t bytes)
{
    std::string list;
    for (const std::string& name : names)
        list += (list.empty() ? "" : ", ") + name;
    // The list is appended after formatting, so a percent sign in a path is never read as a format
    // directive.
    return Printf("removed %llu temporary %s (%s) left by a qsx run that was killed: ", Count(names.size()),
                  names.size() == 1 ? "file" : "files", FormatBytes(bytes).c_str()) +
           list;
}

std::string TemporariesNotRemovedText(const std::vector<jobs::TemporaryNotRemoved>& kept)
{
    std::string list;
    for (const jobs::TemporaryNotRemoved& t : kept)
        list += (list.empty() ? "" : ", ") + t.path + " (" + t.reason + ")";
    return Printf("%llu temporary %s left by a qsx run that was killed could not be removed: ", Count(kept.size()),
                  kept.size() == 1 ? "file" : "files") +
           list;
}

nlohmann::json FileEvent(const Job& job, const JobResult& r, bool verbose)
{
    // bytes_in and bytes_out are zero unless the file was converted, so they add up to the
    // summary's totals; source_bytes gives the planned size whatever the outcome.
    const ConvertedBytes bytes = BytesOf(job, r);
    nlohmann::json event = {
        {"type", "file"},
        {"source", job.source},
        {"output", job.output},
        {"status", StatusName(r.outcome)},
        {"reason", r.reason},
        {"bytes_in", bytes.in},
        {"bytes_out", bytes.out},
        {"source_bytes", job.sourceBytes},
        {"samples", r.samples},
        {"seconds", r.seconds},
    };
    if (!r.reasonCode.empty())
        event["reason_code"] = r.reasonCode;
    // Can appear on a failed file too, since the mark is set before the outcome of the conversion
    // is looked at.
    if (r.redone)
        event["redone"] = true;
    if (r.cutShort)
        event["cut_short"] = true;
    if (r.outcome == Outcome::kConverted) {
        event["source_format"] = SampleEncodingName(r.encoding);
        // A count of samples here, whereas the summary's "clipped" is a count of files.
        event["clipped"] = r.clipped;
    }
    if (verbose && r.measured) {
        // JSON has no infinity: a file decoded without any error has no finite SNR.
        event["snr_db"] = r.snrFinite ? nlohmann::json(r.snrDb) : nlohmann::json(nullptr);
        event["peak_error"] = r.peakError;
    }
    return event;
}

nlohmann::json SummaryEvent(const RunTally& t, double seconds, const PlanOptions& options)
{
    nlohmann::json summary = {
        {"type", "summary"},
        {"files", t.files},
        {"converted", t.converted},
        {"failed", t.failed},
        {"skipped", t.skipped},
        {"redone", t.redone},
        {"cut_short", t.cutShort},
        {"clipped", t.clipped},
        {"not_started", t.notStarted},
        {"interrupted", t.notStarted > 0},
        {"bytes_in", t.bytesIn},
        {"bytes_out", t.bytesOut},
        {"seconds", seconds},
        {"exit_status", ExitStatus(t)},
    };
    // Left out for an unsharded run, so a reader must treat the key as optional.
    if (options.shardCount > 1)
        summary["shard"] = Printf("%llu/%llu", static_cast<unsigned long long>(options.shardIndex),
                                  static_cast<unsigned long long>(options.shardCount));
    return summary;
}

nlohmann::json ErrorEvent(const std::string& message)
{
    return {{"type", "error"}, {"message", message}};
}

std::string OtherMachineTemporariesText(const std::string& host, const std::vector<std::string>& names)
{
    std::string list;
    for (const std::string& name : names)
        list += (list.empty() ? "" : ", ") + name;
    return Printf("%llu temporary %s of a qsx run on %s (or one that was killed there): ", Count(names.size()),
                  names.size() == 1 ? "file" : "files", host.c_str()) +
           list + " (this run leaves " + (names.size() == 1 ? "it" : "them") + " alone)";
}

nlohmann::json OtherMachineTemporariesEvent(const std::string& host, const std::vector<std::string>& names)
{
    return {{"type", "warning"},
            {"code", "other_machine_temporaries"},
            {"message", OtherMachineTemporariesText(host, names)},
            {"host", host},
            {"temporaries", names}};
}

nlohmann::json RemovedTemporariesEvent(const std::vector<std::string>& names, uint64_t bytes)
{
    return {{"type", "warning"},
            {"code", "stale_temporaries_removed"},
            {"message", RemovedTemporariesText(names, bytes)},
            {"count", names.size()},
            {"bytes", bytes},
            {"removed", names}};
}

nlohmann::json TemporariesNotRemovedEvent(const std::vector<jobs::TemporaryNotRemoved>& kept)
{
    // Made an array explicitly: a default json value is null, and an empty list would then be
    // written as null instead of [].
    nlohmann::json list = nlohmann::json::array();
    for (const jobs::TemporaryNotRemoved& t : kept)
        list.push_back({{"path", t.path}, {"reason", t.reason}});
    return {{"type", "warning"},
            {"code", "stale_temporaries_not_removed"},
            {"message", TemporariesNotRemovedText(kept)},
            {"temporaries", list}};
}

nlohmann::json CutShortEvent(const Job& job, const ConvertResult& converted, const std::string& message)
{
    // In samples, the source's and the coded ones alike (the bytes of each differ).
    const uint64_t perSecond = uint64_t{converted.sampleRate} * converted.channels;
    const uint64_t sampleBytes = SampleBytes(converted.encoding);
    // The converted data is 16-bit, two bytes a sample, while the announced size is in the
    // source's own sample width. With 3-byte source samples, 576000 declared bytes are 192000
    // samples and 192000 converted bytes are 96000; in stereo at 48000 Hz that is 2 s announced
    // and 1 s present.
    const uint64_t present = converted.dataSize / 2;
    const uint64_t announced = sampleBytes == 0 ? 0 : converted.declaredDataBytes / sampleBytes;
    // Sample counts cover all channels together, hence the division by rate times channels. A zero
    // rate or channel count gives null, as no duration can be told.
    auto seconds = [&](uint64_t samples) {
        return perSecond == 0 ? nlohmann::json(nullptr)
                              : nlohmann::json(static_cast<double>(samples) / static_cast<double>(perSecond));
    };
    return {{"type", "warning"},
            {"code", "cut_short"},
            {"source", job.source},
            {"output", job.output},
            {"message", message},
            {"seconds", seconds(present)},
            {"announced_seconds", seconds(announced)},
            {"samples", present},
            {"announced_samples", announced}};
}

nlohmann::json NoSampleRateEvent(const Job& job)
{
    return {{"type", "warning"},
            {"code", "no_sample_rate"},
            {"source", job.source},
            {"output", job.output},
            {"message", "the source gives no sample rate (0), so " + job.output +
                            " records none: decoding it needs --rate"}};
}

nlohmann::json EmptyFolderEvent(const std::string& folder)
{
    // The message leaves the folder unnamed because the run prints it as the warning's subject,
    // and JSON readers have it under "folder".
    return {{"type", "warning"}, {"code", "no_wav_files"}, {"folder", folder}, {"message", "no .wav files in this folder"}};
}

} // namespace cli
