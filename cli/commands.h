// The qsx commands. Each is one row of the command table (main.cpp): its name, what
// runs it, its help and its options as data, so the parser, the help and the shell
// completion are made from the same row. A command's run takes its parsed arguments
// and returns the exit status: 0 success, 1 some file failed, 2 a usage error.
#pragma once

#include "args.h"

#include <string>
#include <vector>

namespace cli {

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;
// qsx convert: every file that failed failed for what it holds (not a WAV file, a
// format QSX does not take, a damaged file), so a retry cannot help.
constexpr int kExitContent = 3;

struct Command;
using CommandRun = int (*)(const Command& self, const ParsedArgs& args);

struct Command {
    const char* name;
    CommandRun run;
    const char* summary;            // its line in the list of commands
    const char* usage;              // "qsx convert [-o DIR] ... [PATH...]", without "usage: "
    const char* about;              // the help before the options
    std::vector<OptionInfo> options; // -h, --help included
    const char* after;              // the help after the options
};

int RunConvert(const Command& self, const ParsedArgs& args);
// qsx convert -: standard input to standard output (pipeconvert.cpp); RunConvert hands
// a run whose operands hold "-" to it.
int ConvertStandardInput(const Command& self, const ParsedArgs& args);
int RunDecode(const Command& self, const ParsedArgs& args);
int RunInfo(const Command& self, const ParsedArgs& args);
int RunCompare(const Command& self, const ParsedArgs& args);

// The help texts (help.cpp), made from a command's row.
std::string VersionLine(); // "qsx 1.2.3\n", from the project version
std::string CommandHelp(const Command& command);
// Prints "qsx COMMAND: problem", the command's usage line and a pointer to --help on
// stderr; returns kExitUsage.
int UsageError(const Command& command, const std::string& problem);
// The same for a problem before any command: the usage line lists the commands given.
int UsageError(const std::string& problem, const std::string& commandNames);

} // namespace cli
