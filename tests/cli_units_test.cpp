// The command line's path rules (both separator styles, whatever the host) and its
// option parser, as tables of cases.
#include "args.h"
#include "paths.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#ifdef _WIN32
#include "utf16.h"
#include <windows.h>
#include <shellapi.h>
#endif

using pathrules::PosixStyle;
using pathrules::WindowsStyle;

namespace {

// One row of a path table. The string in goes to the function under test and is also printed on
// failure to identify the row. The working folder is not part of a row, so one table runs against
// one folder.
struct PathCase {
    const char* in;
    const char* expected;
};

// S has to be named by the caller, while N is deduced from the array, so a table can gain rows
// without a count to update. EXPECT_EQ does not stop the loop, so one wrong row does not hide the
// rows after it.
template <class S, size_t N>
void CheckAbsolute(const PathCase (&cases)[N], const char* cwd)
{
    for (const PathCase& c : cases)
        EXPECT_EQ(cli::AbsolutePathFrom<S>(c.in, cwd), c.expected) << c.in << " from " << cwd;
}

TEST(CliPaths, AbsolutePathWindows)
{
    // "C:a.wav" names a drive but no root. The working folder is on D:, so the name resolves at
    // the root of C: and not below D:\Work. In the share row only x is cancelled by "..", and
    // \\srv\share stays in front as the root.
    const PathCase cases[] = {
        {"C:\\Snd\\a.wav", "C:\\Snd\\a.wav"},
        {"C:/Snd/./x/../a.wav", "C:\\Snd\\a.wav"},
        {"Snd\\a.wav", "D:\\Work\\Snd\\a.wav"},
        {"..\\..\\..\\a.wav", "D:\\a.wav"}, // ".." above the root stays at the root
        {"\\Snd\\a.wav", "D:\\Snd\\a.wav"},  // the working folder's drive
        {"C:a.wav", "C:\\a.wav"},
        {"\\\\srv\\share\\x\\..\\a.wav", "\\\\srv\\share\\a.wav"},
        {"//srv/share/a.wav", "\\\\srv\\share\\a.wav"},
        {".", "D:\\Work"},
    };
    CheckAbsolute<WindowsStyle>(cases, "D:\\Work");
}

TEST(CliPaths, AbsolutePathPosix)
{
    // Drives and shares mean nothing here: "C:a.wav" is a plain name below /work, and a leading
    // "//" collapses to one separator where the Windows table reads it as a share.
    const PathCase cases[] = {
        {"/snd/a.wav", "/snd/a.wav"},
        {"/snd//./x/../a.wav", "/snd/a.wav"},
        {"snd/a.wav", "/work/snd/a.wav"},
        {"../../../a.wav", "/a.wav"},
        {"a\\b.wav", "/work/a\\b.wav"}, // a backslash is an ordinary character
        {"C:a.wav", "/work/C:a.wav"},
        {"//srv/a.wav", "/srv/a.wav"},
        {"./", "/work"},
        {".", "/work"},
    };
    CheckAbsolute<PosixStyle>(cases, "/work");
}

TEST(CliPaths, ComparisonKeysFoldCaseOnlyOnWindows)
{
    // The second path is already absolute, so its different working folder must not influence the
    // key. The first becomes D:\Work\Out\A.QSX, which differs from the second only in case and
    // separator style.
    EXPECT_EQ(cli::ComparisonKeyFrom<WindowsStyle>("Out\\A.QSX", "D:\\Work"),
              cli::ComparisonKeyFrom<WindowsStyle>("d:/work/out/a.qsx", "C:\\Elsewhere"));
    // With Posix rules these are two different files, so equal keys would confuse one with the
    // other.
    EXPECT_NE(cli::ComparisonKeyFrom<PosixStyle>("out/A.qsx", "/work"),
              cli::ComparisonKeyFrom<PosixStyle>("out/a.qsx", "/work"));
    EXPECT_EQ(cli::ComparisonKeyFrom<PosixStyle>("out/./a.qsx", "/work"),
              cli::ComparisonKeyFrom<PosixStyle>("/work/out/a.qsx", "/"));
}

// One trimming rule for the command line, the drop and the output folder setting: a
// share is named by its last level like any folder; only bare roots keep their separator.
TEST(CliPaths, TrailingSeparators)
{
    // Trimming removes separators but does not rewrite the ones it keeps: "C:/" stays as it is and
    // does not become "C:\". An empty path stays empty.
    const PathCase windows[] = {
        {"C:\\Snd\\", "C:\\Snd"}, {"C:\\Snd\\\\", "C:\\Snd"},   {"C:\\", "C:\\"},
        {"C:/", "C:/"},           {"\\", "\\"},                 {"\\\\srv\\share\\", "\\\\srv\\share"},
        {"C:", "C:"},             {"Voices//", "Voices"},       {"", ""},
    };
    for (const PathCase& c : windows)
        EXPECT_EQ(pathrules::TrimTrailingSeparators<WindowsStyle>(c.in), c.expected) << c.in;
    // "a:" is no drive under Posix rules, so "a:/" loses its separator, whereas "C:/" above keeps
    // it. "//" shrinks to the one separator that makes it a root.
    const PathCase posix[] = {
        {"/", "/"}, {"//", "/"}, {"snd/voices//", "snd/voices"}, {"a:/", "a:"}, {"a\\", "a\\"},
    };
    for (const PathCase& c : posix)
        EXPECT_EQ(pathrules::TrimTrailingSeparators<PosixStyle>(c.in), c.expected) << c.in;
}

TEST(CliPaths, LexicallyNormal)
{
    // No working folder is involved, so a ".." with nothing left to cancel is kept in a relative
    // path: in a/b/../../.. the first two remove b and a, and the third remains. An empty path
    // becomes ".". A trailing separator goes, except after a bare share.
    const PathCase windows[] = {
        {"C:\\a\\\\b\\.\\c\\..", "C:\\a\\b"}, {"a/b/../../..", ".."}, {"", "."},
        {"C:/x/", "C:\\x"},                 {"\\\\srv\\share\\", "\\\\srv\\share\\"},
    };
    for (const PathCase& c : windows)
        EXPECT_EQ(pathrules::LexicallyNormal<WindowsStyle>(c.in), c.expected) << c.in;
    // An absolute path has nothing above its root, so the ".." in "/.." vanishes, unlike the one
    // left over in the relative row. "a\.." is a single name here, with no level to cancel.
    const PathCase posix[] = {
        {"/a//b/./c/..", "/a/b"}, {"a/b/../../..", ".."}, {"/..", "/"}, {"./a", "a"}, {"a\\..", "a\\.."},
    };
    for (const PathCase& c : posix)
        EXPECT_EQ(pathrules::LexicallyNormal<PosixStyle>(c.in), c.expected) << c.in;
}

TEST(CliPaths, ShownPathsHaveNoDoubledSeparators)
{
    // Only doubled separators change. Forward slashes stay forward, and the "." level in the Posix
    // table below survives, which LexicallyNormal would remove.
    const PathCase windows[] = {
        {"C:\\dir\\\\name.wav", "C:\\dir\\name.wav"},
        {"\\\\srv\\share\\\\a.wav", "\\\\srv\\share\\a.wav"}, // the share's opening pair stays
        {"C:/dir//a.wav", "C:/dir/a.wav"},
        {"a.wav", "a.wav"},
    };
    for (const PathCase& c : windows)
        EXPECT_EQ(pathrules::ShownPath<WindowsStyle>(c.in), c.expected) << c.in;
    const PathCase posix[] = {{"//snd//a.wav", "/snd/a.wav"}, {"snd/./a.wav", "snd/./a.wav"}, {"a\\\\b", "a\\\\b"}};
    for (const PathCase& c : posix)
        EXPECT_EQ(pathrules::ShownPath<PosixStyle>(c.in), c.expected) << c.in;
}

// The output name of a file given on the command line: its last extension goes.
TEST(CliPaths, StemAndLastExtension)
{
    // The last dot splits the name, unless it is the leading one: ".wav" is all stem, while
    // ".hidden.wav" splits at its second dot. The extension comes without its dot and in its
    // original case, and it is empty for "x.", whose stem still loses the dot.
    struct Case {
        const char* name;
        const char* stem;
        const char* extension;
    } cases[] = {
        {"take.two.wav", "take.two", "wav"}, {"01. Intro.wav", "01. Intro", "wav"}, {".hidden.wav", ".hidden", "wav"},
        {".wav", ".wav", ""},                {"README", "README", ""},             {"x.", "x", ""},
        {"a.b.c.WAV", "a.b.c", "WAV"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(cli::StemOf(c.name), c.stem) << c.name;
        EXPECT_EQ(cli::LastExtension(c.name), c.extension) << c.name;
    }
}

// The option table shared by the parser tests below. An entry with a third field takes a value,
// and one without it refuses a value. A 0 in place of the letter marks an option that has only its
// long name.
const std::vector<cli::OptionInfo> kTable = {
    {'o', "output", "DIR"}, {'j', "jobs", "N"}, {'q', "quiet"}, {'v', "verbose"},
    {0, "skip-existing"},
};

// Options as "name=value@spelling" joined by spaces, then "|" and the operands.
std::string Describe(const cli::ParsedArgs& parsed)
{
    // Each option adds a space after itself and each operand a space before itself. An option
    // without operands therefore ends in " |", and operands without options start with "| ".
    std::string text;
    for (const cli::Option& o : parsed.options)
        text += o.name + "=" + o.value + "@" + o.spelling + " ";
    text += "|";
    for (const std::string& operand : parsed.operands)
        text += " " + operand;
    return text;
}

TEST(CliArgs, ParsesTheUsualForms)
{
    // In a group such as "-qj4", q takes no value, so reading goes on to j, which takes the rest,
    // "4", as its value. A repeated option is kept each time, in order. "--" ends the options and
    // is not itself an operand, while a lone "-" is one.
    struct Case {
        std::vector<std::string> args;
        const char* parsed;
    } cases[] = {
        {{"-o", "OUT", "a.wav"}, "output=OUT@-o | a.wav"},
        {{"-oOUT"}, "output=OUT@-o |"},
        {{"--output=OUT", "--output", "X"}, "output=OUT@--output output=X@--output |"},
        {{"--output="}, "output=@--output |"},
        {{"-qv", "a"}, "quiet=@-q verbose=@-v | a"},
        {{"-qj4"}, "quiet=@-q jobs=4@-j |"},
        {{"a", "-q", "b"}, "quiet=@-q | a b"},
        {{"--", "-q", "--output"}, "| -q --output"},
        {{"-", "--skip-existing"}, "skip-existing=@--skip-existing | -"},
        {{"-o", "-q"}, "output=-q@-o |"}, // a value may look like an option
    };
    for (const Case& c : cases) {
        // Fresh for each row, so no options or error text can carry over from the row before.
        cli::ParsedArgs parsed;
        std::string error;
        ASSERT_TRUE(cli::ParseArgs(c.args, kTable, parsed, error)) << error;
        EXPECT_EQ(Describe(parsed), c.parsed);
    }
}

TEST(CliArgs, RefusesWithTheOptionNamed)
{
    struct Case {
        std::vector<std::string> args;
        // The exact message expected, or nullptr for a row that must parse.
        const char* error;
    } cases[] = {
        {{"-x"}, "unknown option '-x'"},
        {{"--outputs"}, "unknown option '--outputs'"},
        // An argument holding more than the unknown option is named whole, and one
        // that may be a file's name is told how to give it.
        {{"-qx"}, "unknown option '-x' in '-qx' (a file whose name starts with '-' goes after '--', or as ./-qx)"},
        {{"-leading.wav"}, "unknown option '-l' in '-leading.wav' (a file whose name starts with '-' goes after '--', "
                           "or as ./-leading.wav)"},
        {{"--take two.wav"}, "unknown option '--take two.wav' (a file whose name starts with '-' goes after '--', or "
                             "as ./--take two.wav)"},
        {{"-o"}, "option '-o' needs a value"},
        {{"a", "--jobs"}, "option '--jobs' needs a value"},
        {{"--quiet=yes"}, "option '--quiet' takes no value"},
        {{"--"}, nullptr},
    };
    for (const Case& c : cases) {
        cli::ParsedArgs parsed;
        std::string error;
        const bool ok = cli::ParseArgs(c.args, kTable, parsed, error);
        // A row without a message has to leave the loop here, because comparing a std::string with
        // a null pointer below is undefined.
        if (!c.error) {
            EXPECT_TRUE(ok) << error;
            continue;
        }
        // Using args[0] as the label requires every row to hold at least one argument.
        EXPECT_FALSE(ok) << c.args[0];
        EXPECT_EQ(error, c.error);
    }
}

TEST(CliArgs, Numbers)
{
    // The limits passed below are 1 and 1024, both inclusive, so 0 and 1025 are the nearest
    // refusals. The twenty-digit row exceeds the uint64_t maximum of about 1.8e19 and must be
    // refused, not wrapped. Leading zeros are still decimal: "00008" is 8.
    struct Case {
        const char* text;
        bool ok;
        uint64_t value;
    } cases[] = {
        {"1", true, 1},        {"1024", true, 1024}, {"0", false, 0},   {"1025", false, 0},
        {"", false, 0},        {"-1", false, 0},     {"4x", false, 0},  {" 4", false, 0},
        {"00008", true, 8},    {"99999999999999999999", false, 0},
    };
    for (const Case& c : cases) {
        // A marker that no row expects as its result. It must still be there after a refusal,
        // which shows that ParseNumber leaves the output alone when it fails.
        uint64_t value = 77;
        EXPECT_EQ(cli::ParseNumber(c.text, 1, 1024, value), c.ok) << c.text;
        EXPECT_EQ(value, c.ok ? c.value : 77u) << c.text;
    }
}

// qsx.exe splits its command line itself (CommandLineToArgvW would load user32). The
// rules are the system's; under Wine each line is also split by CommandLineToArgvW,
// which must agree.
TEST(CliArgs, SplitsAWindowsCommandLineAsTheSystemDoes)
{
    // The expected arguments leave out the program name. Backslashes are literal unless a quote
    // follows. Then each pair gives one backslash, and an odd one left over makes the quote
    // literal: three before a quote give \" and four give two backslashes and a quote that opens
    // or closes. Inside a quoted part, a doubled quote gives one literal quote and ends the part,
    // so a"b"" c d yields ab", c and d.
    struct Case {
        const char* line;
        std::vector<std::string> args;
    } cases[] = {
        {"qsx convert a.wav", {"convert", "a.wav"}},
        {"\"C:\\Program Files\\qsx\\qsx.exe\" info x.qsx", {"info", "x.qsx"}},
        {"qsx.exe", {}},
        {"\"qsx", {}},
        {"qsx   \"a b.wav\"\t\tc  ", {"a b.wav", "c"}},
        {"qsx \"\" x \"\"", {"", "x", ""}},
        {"qsx \\\\server\\share\\x.wav", {"\\\\server\\share\\x.wav"}},
        {"qsx a\\\\\\b d\"e f\"g h", {"a\\\\\\b", "de fg", "h"}},
        {"qsx a\\\\\\\"b c d", {"a\\\"b", "c", "d"}},
        {"qsx a\\\\\\\\\"b c\" d e", {"a\\\\b c", "d", "e"}},
        {"qsx \"C:\\out\\\\\" b", {"C:\\out\\", "b"}},
        {"qsx \"C:\\out\\\" b", {"C:\\out\" b"}},
        {"qsx a\"b\"\" c d", {"ab\"", "c", "d"}},
        {"qsx \"\"\"a b\"\"\"", {"\"a", "b\""}},
        {"qsx a\"\"\"\"b c", {"a\"b c"}},
        {"qsx x\"y", {"xy"}},
        {"qsx -o \"out dir\" caf\xc3\xa9.wav \xe6\x97\xa5.wav", {"-o", "out dir", "caf\xc3\xa9.wav", "\xe6\x97\xa5.wav"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(cli::SplitWindowsCommandLine(c.line), c.args) << c.line;
#ifdef _WIN32
        int count = 0;
        // The widened string is a temporary that lives until the end of this statement, long
        // enough for the call.
        LPWSTR* wide = CommandLineToArgvW(fsys::Widen(c.line).c_str(), &count);
        ASSERT_NE(wide, nullptr) << c.line;
        std::vector<std::string> system;
        // Element 0 is the program name, which SplitWindowsCommandLine does not return.
        for (int i = 1; i < count; ++i)
            system.push_back(fsys::Narrow(wide[i]));
        // The pointer array and its strings are one block, so a single LocalFree releases both. It
        // has to come after the loop has copied the arguments out.
        LocalFree(wide);
        EXPECT_EQ(cli::SplitWindowsCommandLine(c.line), system) << c.line << ": CommandLineToArgvW differs";
#endif
    }
}

} // namespace
