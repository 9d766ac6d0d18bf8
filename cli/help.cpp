// The help texts and usage errors, made from a command's row of the command table.
#include "commands.h"
#include "qsxversion.h"
#include "terminal.h"

#include <cstdio>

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

} // namespace

std::string VersionLine()
{
    return "qsx " QSX_VERSION_STRING "\n";
}

std::string CommandHelp(const Command& command)
{
    std::string text = std::string("usage: ") + command.usage + "\n\n" + command.about;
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
    const std::string text = who + ": " + problem + "\nusage: " + command.usage + "\nTry '" + who + " --help'.\n";
    fflush(stdout);
    WriteText(stderr, text);
    return kExitUsage;
}

int UsageError(const std::string& problem, const std::string& commandNames)
{
    const std::string text = "qsx: " + problem + "\nusage: qsx COMMAND [OPTIONS] ARGS...  (commands: " + commandNames +
                             ")\nTry 'qsx --help'.\n";
    fflush(stdout);
    WriteText(stderr, text);
    return kExitUsage;
}

} // namespace cli
