// Command-line option parsing.
#include "args.h"

namespace cli {

// Compares by long name, since ParseArgs stores longName even for an option typed in its short
// form: with a table row 'j'/"jobs", typing -j makes Has("jobs") true.
bool ParsedArgs::Has(const char* name) const
{
    for (const Option& o : options)
        if (o.name == name)
            return true;
    return false;
}

namespace {

// The test for 0 keeps rows without a short name from matching a zero character inside an
// argument. The result points into the table, so it lasts only as long as the table is left
// unchanged.
const OptionInfo* FindShort(const std::vector<OptionInfo>& table, char c)
{
    for (const OptionInfo& s : table)
        if (s.shortName != 0 && s.shortName == c)
            return &s;
    return nullptr;
}

const OptionInfo* FindLong(const std::vector<OptionInfo>& table, const std::string& name)
{
    for (const OptionInfo& s : table)
        if (name == s.longName && s.longName[0] != 0)
            return &s;
    return nullptr;
}

// What to do with a file whose name starts with '-', said after an unknown option
// that may be one: the two ways to give the argument as a file.
std::string AsAFile(const std::string& argument)
{
    // Prefixing "./" works because ParseArgs looks only at the first character: "./-a.wav" begins
    // with '.', so it is an operand.
    return " (a file whose name starts with '-' goes after '--', or as ./" + argument + ")";
}

// Option names are letters, digits and '-': a long "option" holding anything else
// (a dot, a space, a separator) is more likely a file's name.
bool LooksLikeAName(const std::string& name)
{
    // Bytes of non-ASCII UTF-8 characters fall outside these ranges too, so a name holding one
    // counts as a file's. An empty name gives false.
    for (char c : name)
        if (!(c == '-' || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')))
            return true;
    return false;
}

} // namespace

// Appends to out without clearing it, and stops at the first error, so after false out still holds
// what was parsed before it.
bool ParseArgs(const std::vector<std::string>& args, const std::vector<OptionInfo>& table, ParsedArgs& out,
               std::string& error)
{
    bool optionsEnded = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (optionsEnded || a.size() < 2 || a[0] != '-') {
            out.operands.push_back(a); // "-" alone is an operand too
            continue;
        }
        if (a == "--") {
            optionsEnded = true;
            continue;
        }
        if (a[1] == '-') {
            const size_t eq = a.find('=');
            // For "--jobs=4" eq is 6, so the name is the 4 characters from index 2, and the value
            // starts at index 7.
            const std::string name = a.substr(2, eq == std::string::npos ? std::string::npos : eq - 2);
            const OptionInfo* known = FindLong(table, name);
            if (!known) {
                error = "unknown option '--" + name + "'";
                if (LooksLikeAName(name))
                    error += AsAFile(a);
                return false;
            }
            Option o{known->longName, {}, "--" + name};
            if (known->TakesValue()) {
                if (eq != std::string::npos)
                    o.value = a.substr(eq + 1);
                else if (i + 1 < args.size())
                    o.value = args[++i];
                else {
                    error = "option '--" + name + "' needs a value";
                    return false;
                }
            } else if (eq != std::string::npos) {
                error = "option '--" + name + "' takes no value";
                return false;
            }
            out.options.push_back(o);
            continue;
        }
        for (size_t j = 1; j < a.size(); ++j) {
            const OptionInfo* known = FindShort(table, a[j]);
            if (!known) {
                error = std::string("unknown option '-") + a[j] + "'";
                // A lone "-x" is surely meant as an option; a longer word such as "-song.wav" may
                // be a file, so the whole word and the hint are added.
                if (a.size() > 2)
                    error += " in '" + a + "'" + AsAFile(a);
                return false;
            }
            Option o{known->longName, {}, std::string("-") + a[j]};
            if (known->TakesValue()) {
                // The rest of the word is the value, an '=' included: "-oDIR" gives "DIR". In "-vo
                // DIR", with v a flag, o ends the word and takes the next argument.
                if (j + 1 < a.size())
                    o.value = a.substr(j + 1);
                else if (i + 1 < args.size())
                    o.value = args[++i];
                else {
                    error = std::string("option '-") + a[j] + "' needs a value";
                    return false;
                }
                out.options.push_back(o);
                // The value has used up the rest of the word; going on would read its letters as
                // options.
                break;
            }
            out.options.push_back(o);
        }
    }
    return true;
}

std::vector<std::string> SplitWindowsCommandLine(const std::string& line)
{
    const auto blank = [](char c) { return c == ' ' || c == '\t'; };
    size_t i = 0;
    if (!line.empty() && line[0] == '"') {
        const size_t close = line.find('"', 1);
        // With no closing quote the whole line is the program's name, and no arguments result.
        i = close == std::string::npos ? line.size() : close + 1;
    } else {
        while (i < line.size() && !blank(line[i]))
            ++i;
    }
    std::vector<std::string> args;
    std::string arg;
    // Tells an empty quoted argument from no argument: "" sets it and yields an empty string,
    // while repeated blanks yield nothing.
    bool inArgument = false;
    int quotes = 0; // 1 while quoting; 2 only inside a run of quotes
    size_t backslashes = 0;
    while (i < line.size()) {
        const char c = line[i++];
        if (blank(c) && quotes == 0) {
            if (inArgument)
                args.push_back(arg);
            arg.clear();
            inArgument = false;
            backslashes = 0;
            continue;
        }
        inArgument = true;
        if (c != '"') {
            arg += c;
            backslashes = c == '\\' ? backslashes + 1 : 0;
            continue;
        }
        // The backslashes are already in arg, so the surplus is cut off. Three before a quote: (3
        // + 1) / 2 = 2 go, one stays and the quote is literal. Four: 2 go, 2 stay and the quote
        // counts towards quoting.
        arg.resize(arg.size() - (backslashes + 1) / 2);
        if (backslashes % 2 == 1)
            arg += '"';
        else
            ++quotes;
        backslashes = 0;
        for (; i < line.size() && line[i] == '"'; ++i) {
            if (++quotes == 3) {
                arg += '"';
                quotes = 0;
            }
        }
        // A count of 2 means quoting was closed; back at 0, blanks separate again.
        if (quotes == 2)
            quotes = 0;
    }
    if (inArgument)
        args.push_back(arg);
    return args;
}

bool ParseNumber(const std::string& text, uint64_t min, uint64_t max, uint64_t& value)
{
    // Nineteen digits reach at most 9999999999999999999, which fits in 64 bits, so the loop below
    // cannot overflow. Longer texts are refused even when they only have leading zeros. On any
    // failure value keeps what it had.
    if (text.empty() || text.size() > 19)
        return false;
    uint64_t v = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
        v = v * 10 + static_cast<uint64_t>(c - '0');
    }
    if (v < min || v > max)
        return false;
    value = v;
    return true;
}

} // namespace cli
