// What a conversion run tells a script and a user about each file and the whole run:
// the one place that defines the JSON objects of --json and the summary's text.
#pragma once

#include "convert_plan.h"

#include "convert.h"
#include "conversion.h"
#include "packedsound.h"
#include "temporaries.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace cli {

using Outcome = jobs::Outcome;

struct JobResult {
    Outcome outcome = Outcome::kNotStarted;
    std::string reason;
    // The reason's stable name for scripts: a core status's ("write_error",
    // "check_failed") or the run's own ("not_found", "output_claimed"); empty on success.
    std::string reasonCode;
    uint64_t outputBytes = 0;
    uint64_t samples = 0;
    double seconds = 0;
    bool content = false;  // failed for what the source holds: a retry cannot help
    bool redone = false;   // an incomplete earlier output was converted again
    bool cutShort = false; // converted from a source shorter than its header says
    bool measured = false;
    double snrDb = 0;
    bool snrFinite = false;
    int32_t peakError = 0;
    uint64_t clipped = 0;                              // samples clipped to the 16-bit range
    SampleEncoding encoding = SampleEncoding::kPcm16; // the source's samples
};

// What a file adds to the run's bytes in and out, in its JSON object and in the
// summary alike: the source's and the written file's sizes when it was converted;
// nothing when it was skipped, failed or not begun (the run converted none of it).
struct ConvertedBytes {
    uint64_t in = 0;
    uint64_t out = 0;
};
ConvertedBytes BytesOf(const Job& job, const JobResult& result);

// The run in figures, from its jobs and their results.
struct RunTally {
    size_t files = 0;
    size_t converted = 0;
    size_t failed = 0; // those not started are not failures: counted apart
    size_t skipped = 0;
    size_t redone = 0;
    size_t notStarted = 0;
    size_t failedForContent = 0; // of failed: for what the source holds
    size_t cutShort = 0;
    size_t clipped = 0; // files with clipped samples
    uint64_t bytesIn = 0;
    uint64_t bytesOut = 0;
    bool runError = false; // the run could not begin (a list that cannot be read, ...)
};
RunTally Tally(const std::vector<Job>& jobs, const std::vector<JobResult>& results);
// 0 nothing failed; 3 only sources that cannot be converted failed; 1 otherwise.
int ExitStatus(const RunTally& tally);

// "321 files: 320 converted (1 cut short), 1 failed, 0 skipped; 31.6 MB in, ...", and
// after an interrupted run "..., 0 skipped, 3 not started; ...": those are not failed.
std::string SummaryText(const RunTally& tally, double seconds);
// "interrupted: 3 files not converted", for a run stopped before some files began.
std::string InterruptedText(const RunTally& tally);
// The temporary files of a killed run that this run removed, named once with their
// bytes in all; those that could not be removed, each with why.
std::string RemovedTemporariesText(const std::vector<std::string>& names, uint64_t bytes);
std::string TemporariesNotRemovedText(const std::vector<jobs::TemporaryNotRemoved>& kept);
// The temporary files of a run on another machine sharing the folder, named once.
std::string OtherMachineTemporariesText(const std::string& host, const std::vector<std::string>& names);

// The objects of --json, one a line.
nlohmann::json FileEvent(const Job& job, const JobResult& result, bool verbose);
nlohmann::json SummaryEvent(const RunTally& tally, double seconds, const PlanOptions& options);
nlohmann::json ErrorEvent(const std::string& message);
// Each warning printed on stderr is also a "warning" object with the same message
// (the words after "warning: ") and a code for scripts.
nlohmann::json RemovedTemporariesEvent(const std::vector<std::string>& names, uint64_t bytes);
nlohmann::json TemporariesNotRemovedEvent(const std::vector<jobs::TemporaryNotRemoved>& kept);
nlohmann::json OtherMachineTemporariesEvent(const std::string& host, const std::vector<std::string>& names);
// A source converted although cut short: the seconds present and announced (null
// without a sample rate) and the samples present and announced.
nlohmann::json CutShortEvent(const Job& job, const ConvertResult& converted, const std::string& message);
// A source without a sample rate: its QSX file needs --rate to decode.
nlohmann::json NoSampleRateEvent(const Job& job);
// A folder given that holds no .wav file.
nlohmann::json EmptyFolderEvent(const std::string& folder);

} // namespace cli
