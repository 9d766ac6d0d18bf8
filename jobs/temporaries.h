// Temporaries a conversion leaves in an output folder while it writes: which of them a
// run finds there can never be finished (their process is gone), and which belong to
// another machine that shares the folder.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace jobs {

struct FoundTemporaries {
    // This machine's, whose process no longer runs: left by a run that was killed.
    std::vector<std::string> stale;
    // Other machines', by machine name: this one cannot tell whether they are in use.
    std::map<std::string, std::vector<std::string>> elsewhere;
};

// Looks in the folders of the given outputs (each folder once).
FoundTemporaries FindTemporaries(const std::vector<std::string>& outputs);

} // namespace jobs
