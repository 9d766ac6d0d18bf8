// Command-line option parsing in the usual style: -x, -xVALUE, -x VALUE, bundled
// flags (-qv), --long, --long=VALUE, --long VALUE, and "--" to end the options.
// Options and operands may come in any order.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace cli {

// One option of a command, as data: the parser, the help and the shell completion
// all read it from the command's table.
struct OptionInfo {
    char shortName;                // 0 when there is none
    const char* longName;          // the option's identity, also for short-only ones
    const char* value = nullptr;   // what its value is called ("DIR"); nullptr: it takes none
    const char* help = nullptr;    // one line, as the help shows it after the names
    const char* more = nullptr;    // further lines of the help, '\n' between them, or nullptr
    bool TakesValue() const { return value != nullptr; }
};

struct Option {
    std::string name; // OptionInfo::longName
    std::string value;
    std::string spelling; // as typed, for messages: "-j" or "--jobs"
};

struct ParsedArgs {
    std::vector<Option> options; // in command-line order
    std::vector<std::string> operands;
    bool Has(const char* name) const;
};

// False with a printable error (naming the option) on an unknown option or a
// missing value.
bool ParseArgs(const std::vector<std::string>& args, const std::vector<OptionInfo>& table, ParsedArgs& out,
               std::string& error);

// The arguments after the program's name in a Windows command line (UTF-8), split by
// the system's own rules (CommandLineToArgvW's): blanks separate arguments outside
// quotes; 2n backslashes before a quote give n and the quote opens or closes quoting,
// 2n+1 give n and a literal quote; other backslashes are literal; in a run of quotes
// every third is a literal one. The program's name ends at its closing quote, or at
// the first blank when it is not quoted.
std::vector<std::string> SplitWindowsCommandLine(const std::string& line);

// A whole decimal number within min..max; false otherwise.
bool ParseNumber(const std::string& text, uint64_t min, uint64_t max, uint64_t& value);

} // namespace cli
