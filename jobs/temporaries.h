// Temporaries a conversion leaves in an output folder while it writes, and the one
// rule every front end applies to those a run finds there: this machine's whose
// process is gone (a killed run's) can never be finished and are removed; another
// machine's are named and kept, since their process cannot be seen from here; this
// machine's whose process still runs (another run writing now) are left alone.
#pragma once

#include <cstdint>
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

// The folders of the given outputs, each once, in the order first met ("" for an
// output without a folder, the working folder).
std::vector<std::string> OutputFolders(const std::vector<std::string>& outputs);

// Looks in the given folders (a folder that cannot be listed, or is missing, holds
// none). Only the names this program gives its temporaries count, and only regular
// files: a link, folder or device of such a name is no temporary of ours. Each list
// is sorted by path.
FoundTemporaries FindTemporaries(const std::vector<std::string>& folders);

struct TemporaryNotRemoved {
    std::string path;
    std::string reason; // the system's words
};

struct RemovedTemporary {
    std::string path;
    uint64_t bytes = 0;
};

struct TidiedTemporaries {
    // The stale temporaries removed, each with its size.
    std::vector<RemovedTemporary> removed;
    // Stale temporaries that are still there, with why.
    std::vector<TemporaryNotRemoved> notRemoved;
    // Other machines' temporaries, named and kept (as FoundTemporaries::elsewhere).
    std::map<std::string, std::vector<std::string>> elsewhere;

    bool Empty() const { return removed.empty() && notRemoved.empty() && elsewhere.empty(); }
    // What was removed, in all.
    uint64_t RemovedBytes() const;
    std::vector<std::string> RemovedPaths() const;
};

// FindTemporaries, then each stale one removed: by its own name (a link put in its
// place meanwhile is removed itself, never what it leads to; a folder is never
// removed). One that another run removed first is neither counted nor named.
TidiedTemporaries TidyTemporaries(const std::vector<std::string>& folders);

} // namespace jobs
