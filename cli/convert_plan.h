// Planning a conversion: from the paths given (on the command line and in lists) and
// the options to the list of jobs, each a source and the output it will write, or the
// reason it will not be tried. Planning looks at the file system (what exists, the
// folders' contents, the sizes) and writes nothing and prints nothing; the run then
// works through the jobs in order.
#pragma once

#include "reasons.h"

#include <cstdint>
#include <string>
#include <vector>

namespace cli {

struct PlanOptions {
    std::string outputDir;          // empty: each output beside its source
    std::vector<std::string> lists; // --files-from, in order; "-" is stdin
    bool nulSeparated = false;
    uint64_t shardIndex = 1; // 1..shardCount
    uint64_t shardCount = 1;
};

struct Job {
    std::string source;
    std::string output;
    uint64_t sourceBytes = 0;
    std::string refusal;  // found while planning: the job fails without being tried
    jobs::Reason refusalReason = jobs::Reason::kNone;
    std::string shardKey; // its output below the output folder, '/' between levels
};

struct ConversionPlan {
    std::vector<Job> jobs;
    // Folders given that hold no .wav file (nothing to convert there, and no failure).
    std::vector<std::string> emptyFolders;
    // A list that could not be read: the whole run is refused, and jobs is empty.
    std::string error;
};

// The jobs for the paths given and those in options.lists, in this order, by the
// shared plan (jobs::MakePlan):
//   - each path: a file, a folder (walked and mirrored below the output folder under
//     its own name) or a wildcard pattern; one that is missing, empty or matches
//     nothing is a refused job; a listed relative path keeps its folders;
//   - the same source for the same output named twice is one job;
//   - the first job to claim an output keeps it, a later one is refused;
//   - with a shard, only the jobs whose key hashes to it, sorted by key.
ConversionPlan PlanConversion(const std::vector<std::string>& paths, const PlanOptions& options);

} // namespace cli
