// qsx convert's options: the command line's words into ConvertOptions, then the run.
#include "convert_run.h"

#include "args.h"
#include "commands.h"
#include "paths.h"

#include "filesystem.h"

#include <algorithm>

namespace cli {

namespace {

// "I/N" with 1 <= I <= N.
bool ParseShard(const std::string& text, uint64_t& index, uint64_t& count)
{
    // Both halves are written into index and count as they parse, before they are compared: "5/4"
    // leaves 5 and 4 behind and still returns false. A caller must drop the values on false.
    const size_t slash = text.find('/');
    // The test for a missing '/' has to come first, as the substr calls rely on a real position;
    // the comparison comes last because it needs both numbers.
    return slash != std::string::npos && ParseNumber(text.substr(0, slash), 1, 1000000, index) &&
           ParseNumber(text.substr(slash + 1), 1, 1000000, count) && index <= count;
}

} // namespace

// Options are applied in the order typed, and the first bad one ends the run with a usage error
// before anything is planned. Checks that involve two options or the operands wait until the loop
// is over.
int RunConvert(const Command& self, const ParsedArgs& parsed)
{
    // A "-" anywhere among the operands hands the whole command over before any option is looked
    // at, so none of the checks below apply to it.
    if (std::find(parsed.operands.begin(), parsed.operands.end(), "-") != parsed.operands.end())
        return ConvertStandardInput(self, parsed);
    ConvertOptions options;
    // Set before the loop so that a --jobs value replaces it.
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
            // The count rises only for "-", since && stops at other names. Standard input is used
            // up by the first list, so a second "-" is refused.
            if (o.value == "-" && ++stdinLists > 1)
                return UsageError(self, "standard input can be read for one list only");
            // "-" is stored untouched because ReadList recognises standard input by that exact
            // name.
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
    // Tested after the loop because -0 may be typed before its --files-from.
    if (options.nulSeparated && options.lists.empty())
        return UsageError(self, "option '-0' (--null) is for lists read with --files-from");
    if (parsed.operands.empty() && options.lists.empty())
        return UsageError(self, "no files or folders given");
    return Convert(parsed.operands, options);
}

} // namespace cli
