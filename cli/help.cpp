// The help texts and usage errors, made from a command's row of the command table.
#include "commands.h"
#include "qsxversion.h"
#include "report.h"
#include "terminal.h"

#include <cstdio>
#include <string>
#include <vector>

namespace cli {

namespace {

// "  -o, --output DIR    write the outputs below DIR", further lines below the help.
std::string OptionLines(const OptionInfo& o)
{
    constexpr size_t kHelpColumn = 22;
    std::string names = o.shortName ? std::string("  -") + o.shortName + ", --" : std::string("      --");
    names += o.longName;
    if (o.value)
        names += std::string(" ") + o.value;
    names += names.size() < kHelpColumn ? std::string(kHelpColumn - names.size(), ' ') : std::string(2, ' ');
    std::string text = names + (o.help ? o.help : "") + "\n";
    for (const char* line = o.more; line && *line;) {
        const char* end = line;
        while (*end && *end != '\n')
            ++end;
        text += std::string(kHelpColumn, ' ') + std::string(line, end) + "\n";
        line = *end ? end + 1 : end;
    }
    return text;
}

// "usage: qsx convert [-o DIR] ..." within 80 columns: a line too long goes on below
// the first option, broken only between bracketed groups, as in the README's SYNOPSIS.
std::string UsageLines(const std::string& usage)
{
    constexpr size_t kWidth = 80;
    std::vector<std::string> units; // words, each bracketed group whole
    std::string unit;
    int depth = 0;
    for (const char c : usage) {
        if (c == ' ' && depth == 0) {
            if (!unit.empty())
                units.push_back(unit);
            unit.clear();
            continue;
        }
        depth += c == '[' ? 1 : c == ']' ? -1 : 0;
        unit += c;
    }
    if (!unit.empty())
        units.push_back(unit);
    std::string text = "usage:";
    std::string line = text;
    size_t indent = 0;
    for (size_t i = 0; i < units.size(); ++i) {
        if (i == 2) // "usage: qsx NAME " is where the lines after the first begin
            indent = line.size() + 1;
        if (i > 2 && line.size() + 1 + units[i].size() > kWidth) {
            text += "\n";
            line = std::string(indent - 1, ' ');
            text += line;
        }
        text += " " + units[i];
        line += " " + units[i];
    }
    return text;
}

} // namespace

std::string VersionLine()
{
    return "qsx " QSX_VERSION_STRING "\n";
}

std::string CommandHelp(const Command& command)
{
    std::string text = UsageLines(command.usage) + "\n\n" + command.about;
    if (!command.options.empty()) {
        text += "\n";
        for (const OptionInfo& o : command.options)
            text += OptionLines(o);
    }
    if (command.after && *command.after)
        text += std::string("\n") + command.after;
    return text;
}

int UsageError(const Command& command, const std::string& problem)
{
    const std::string who = std::string("qsx ") + command.name;
    const std::string text =
        who + ": " + Escaped(problem) + "\n" + UsageLines(command.usage) + "\nTry '" + who + " --help'.\n";
    fflush(stdout);
    WriteText(stderr, text);
    return kExitUsage;
}

int UsageError(const std::string& problem, const std::string& commandNames)
{
    const std::string text = "qsx: " + Escaped(problem) + "\nusage: qsx COMMAND [OPTIONS] ARGS...  (commands: " + commandNames +
                             ")\nTry 'qsx --help'.\n";
    fflush(stdout);
    WriteText(stderr, text);
    return kExitUsage;
}

} // namespace cli
