// Planning a conversion from the command line: the paths given and the lists read
// (stdin included), wildcards expanded, then the plan every front end shares
// (jobs/plan.h) turned into the run's jobs.
#include "convert_plan.h"

#include "paths.h"
#include "terminal.h"
#include "wildcards.h"

#include "filesystem.h"
#include "plan.h"

#include <cerrno>
#include <cstdio>

namespace cli {

namespace {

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
        // A list written on Windows ends its lines in CR LF: the CR is no part of a name.
        if (!nulSeparated && !item.empty() && item.back() == '\r')
            item.pop_back();
        if (!item.empty())
            items.push_back(item);
        begin = end + 1;
    }
    return true;
}

} // namespace

ConversionPlan PlanConversion(const std::vector<std::string>& paths, const PlanOptions& options)
{
    ConversionPlan plan;
    std::vector<std::string> typed = paths;
    for (const std::string& list : options.lists) {
        std::string error;
        if (!ReadList(list, options.nulSeparated, typed, error)) {
            plan.error = (list == "-" ? std::string("standard input") : list) +
                         ": cannot read the list of files (--files-from): " + error + "; nothing converted";
            return plan;
        }
    }
    // The command line's own words: its separators, and the patterns it expands.
    std::vector<jobs::PlanItem> items;
    for (size_t i = 0; i < typed.size(); ++i) {
        const std::string operand = NativePath(typed[i]);
        const std::vector<std::string> expanded = ExpandOperand(operand);
        if (expanded.empty())
            items.push_back({operand, false, jobs::Reason::kNoMatch, kNoMatchReason});
        for (const std::string& path : expanded)
            items.push_back({path, i >= paths.size(), jobs::Reason::kNone, std::string()});
    }
    jobs::PlanRules rules;
    rules.outputFolder = options.outputDir;
    rules.shardIndex = options.shardIndex;
    rules.shardCount = options.shardCount;
    jobs::Plan planned = jobs::MakePlan(items, rules);
    plan.emptyFolders = std::move(planned.emptyFolders);
    plan.jobs.reserve(planned.files.size());
    for (jobs::PlannedFile& file : planned.files) {
        Job job;
        job.source = std::move(file.source);
        job.output = std::move(file.output);
        job.sourceBytes = file.sourceBytes;
        job.refusal = std::move(file.refusalText);
        job.refusalReason = file.refusal;
        job.shardKey = std::move(file.shardKey);
        plan.jobs.push_back(std::move(job));
    }
    return plan;
}

} // namespace cli
