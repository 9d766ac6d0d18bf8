// Command-line option parsing in the usual style: -x, -xVALUE, -x VALUE, bundled
// flags (-qv), --long, --long=VALUE, --long VALUE, and "--" to end the options.
// Options and operands may come in any order.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace cli {

struct OptionInfo {
    char shortName;       // 0 when there is none
    const char* longName; // the option's identity, also for short-only ones
    bool takesValue;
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

// A whole decimal number within min..max; false otherwise.
bool ParseNumber(const std::string& text, uint64_t min, uint64_t max, uint64_t& value);

} // namespace cli
