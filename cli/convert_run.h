// qsx convert as a library call: the run from its options, for the command line and
// for tests that look inside a run.
#pragma once

#include "convert_plan.h"

#include <functional>
#include <string>
#include <vector>

namespace cli {

struct ConvertOptions : PlanOptions {
    unsigned jobs = 1;
    bool quiet = false;
    bool verbose = false;
    bool verify = false;
    bool skipExisting = false;
    bool force = false; // replace a file at an output path even when it is not a QSX file
    bool strict = false; // a source cut short fails its file (the output is kept)
    bool json = false;
};

// Calls into a run, for tests.
struct ConvertHooks {
    // Each file just written, under its temporary name, before it is measured or
    // verified (and before it replaces the output).
    std::function<void(const std::string& temporary)> written;
};

// Converts what paths and options.lists name; returns the exit status.
int Convert(const std::vector<std::string>& paths, const ConvertOptions& options, const ConvertHooks& hooks = {});

} // namespace cli
