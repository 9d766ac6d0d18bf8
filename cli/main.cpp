// The qsx command line: the table of commands, and the dispatch to the one named.
// Adding a command is a row here, a file with its run, and its README section.
#include "args.h"
#include "commands.h"
#include "terminal.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#ifdef _WIN32
#include "utf16.h"
#include <windows.h>

// The C runtime expands no wildcards in the arguments: the program does, with its own
// rule (wildcards.h), and reads the arguments wide besides.
extern "C" {
int _dowildcard = 0;
}
#endif

namespace {

using cli::Command;
using cli::OptionInfo;

// Every row of kCommands ends its options with this one. It takes no value (nullptr), and Run
// looks for it by its long name, "help", before it starts a command, so the commands' own
// functions need not handle it.
const OptionInfo kHelpOption = {'h', "help", nullptr, "show this help"};

// Declared ahead of the table because the table holds its address, while its body reads the table
// through FindCommand and MainHelp.
int RunHelp(const Command& self, const cli::ParsedArgs& args);

// MainHelp, CommandNames and CommandTable list the rows in the order they stand here, and
// FindCommand returns the first match, so names must be unique. kHelpOption is copied into the
// rows and has to be defined above them. The code that handles an option knows it by its long name
// (ConvertStandardInput compares with "output", "jobs" and so on), so a long name changed here
// must be changed there too. A short name of 0 means there is none; the character '0' of --null is
// a real one.
const Command kCommands[] = {
    {"convert", cli::RunConvert, "compress WAV files and folders of them into .qsx files",
     "qsx convert [-o DIR] [-j N] [-q | -v] [-V] [--skip-existing | -f] [--strict] [--files-from LIST [-0]] "
     "[--shard I/N] [--json] [PATH...]",
     "Compress WAV files (8-, 16-, 24- or 32-bit PCM, 32- or 64-bit float; RIFF or RF64)\n"
     "into QSX files (lossy), which code 16-bit samples.\n"
     "\n"
     "A FILE named alone is converted whatever its extension (its header decides) and\n"
     "written as DIR/NAME.qsx, NAME being its name without the last extension.\n"
     "A FOLDER is walked for every file whose name ends in .wav, in any case, and\n"
     "mirrored below DIR under its own name: -o OUT ~/Snd/Voices writes OUT/Voices/...\n"
     "Without -o, each output is written beside its source. Folders are created as\n"
     "needed; two inputs that would write one output are an error for the second.\n"
     "Wildcards * and ? in the last part of a PATH are expanded by qsx itself (on\n"
     "Windows too); a pattern that matches nothing is an error.\n"
     "A PATH of - alone reads one WAV file from standard input and writes its QSX\n"
     "file to standard output (never to a terminal): ffmpeg -i in.flac -f wav - |\n"
     "qsx convert - > out.qsx. Sizes a streamed header cannot know mean \"to the end\".\n",
     {
         {'o', "output", "DIR", "write the outputs below DIR"},
         {'j', "jobs", "N", "convert N files at once (default: number of processors)",
          "(with fewer files than N, each file's encoding uses the\n"
          "spare processors; the outputs are the same for every N)"},
         {'q', "quiet", nullptr, "print errors and warnings only (no progress, no summary)",
          "(the last of -q and -v holds)"},
         {'v', "verbose", nullptr, "a line per file: ratio, SNR against the source, peak error"},
         {'V', "verify", nullptr, "check each written file by decoding it",
          "against the encoder's reconstruction; a mismatch fails the\n"
          "file, removes the new output and keeps an older one"},
         {0, "skip-existing", nullptr, "leave outputs that are complete QSX files alone",
          "(counted as skipped); other existing outputs are redone"},
         {'f', "force", nullptr, "replace existing outputs, files that are not QSX files too",
          "(undoes --skip-existing)"},
         {0, "strict", nullptr, "a source cut short fails its file (its output is kept)",
          "(cut short: its data chunk runs past the end of the file)"},
         {0, "files-from", "LIST", "convert the paths listed in LIST too, one a line",
          "('-': standard input); relative to the current folder"},
         {'0', "null", nullptr, "the lists are NUL-separated (find -print0)"},
         {0, "shard", "I/N", "convert only the I-th of N disjoint parts of the work",
          "(by output path); N machines with 1/N ... N/N convert\n"
          "each file once"},
         {0, "json", nullptr, "one JSON object a line on stdout: each file, errors, summary"},
         kHelpOption,
     },
     "A progress line is shown on stderr when it is a terminal; a summary follows.\n"
     "Ctrl-C stops after the files in progress; a second one, SIGTERM or SIGHUP stop at\n"
     "once. No temporary file is left either way.\n"
     "Exit status: 0 all converted or skipped, 1 some file failed, 2 usage error,\n"
     "3 only files that cannot be converted failed (not WAV, a format QSX does not\n"
     "take, damaged): a retry cannot help.\n"},

    {"decode", cli::RunDecode, "decode .qsx files into 16-bit PCM WAV files",
     "qsx decode [-o OUT.wav | -o DIR] [-c N] [-r RATE | --like SOURCE.wav] [-f] [-q] FILE.qsx...",
     "Decode QSX files into 16-bit PCM WAV files.\n"
     "\n"
     "Each FILE.qsx becomes NAME.wav beside it, or in DIR with -o DIR. With one FILE,\n"
     "-o may name the WAV file itself; -o names a folder when it is one, ends with a\n"
     "separator, or more than one FILE is given (it is created if needed).\n"
     "A QSX file does not record the channel count: give it for stereo sources.\n"
     "An existing WAV file is never replaced without -f. A FILE of - reads standard\n"
     "input, and -o - writes to standard output (never to a terminal); a device or a\n"
     "FIFO given to -o is written into as it is.\n",
     {
         {'o', "output", "PATH", "the WAV file (one FILE) or the folder for the outputs"},
         {'c', "channels", "N", "channels of the source, interleaved (default 1)",
          "(at most 32767, what a WAV header can hold)"},
         {'r', "rate", "RATE", "sample rate in Hz instead of the header's", "(needed when the header gives 0)"},
         {0, "like", "SOURCE.wav", "channels and rate of SOURCE.wav (the file converted)",
          "instead of -c and -r; a FILE not converted from it\n"
          "(other sample count or rate) is refused"},
         {'f', "force", nullptr, "replace existing output files"},
         {'q', "quiet", nullptr, "print errors and warnings only"},
         kHelpOption,
     },
     "Exit status: 0 all decoded, 1 some file failed, 2 usage error.\n"},

    {"info", cli::RunInfo, "show the header of .qsx (and .wav) files", "qsx info FILE...",
     "Show the header of QSX files: payload and data sizes, sample rate, bits per\n"
     "sample, duration (as mono) and compression ratio. For a WAV file, show its\n"
     "format and whether it can be converted.\n",
     {kHelpOption},
     "Exit status: 0 all read, 1 some file could not be read, 2 usage error.\n"},

    {"compare", cli::RunCompare, "compare a .qsx file with its source: SNR, errors, a picture",
     "qsx compare SOURCE.wav FILE.qsx [--plot OUT.svg] [--json]",
     "Show what the lossy step did to a sound: decode FILE.qsx and compare it with\n"
     "SOURCE.wav, the file it was converted from, read as the conversion read it.\n"
     "The channel count and rate come from the source, so stereo is shown as stereo.\n"
     "\n"
     "Printed: duration; SNR per channel and overall (the figure qsx convert -v\n"
     "shows); segmental SNR, the mean over 20 ms windows of their SNR (windows\n"
     "quieter than -60 dBFS left out, each held within -20 to 100 dB); the\n"
     "error's RMS in dBFS; the peak error in sample units and in dBFS, with its\n"
     "time and channel; the error's DC offset (its mean, in sample units); the\n"
     "share of samples whose error exceeds 1% and 0.1% of full scale. A QSX file\n"
     "whose sample count or rate differs from the source's is refused, saying\n"
     "what differs; an empty source and its QSX file have nothing to compare.\n",
     {
         {0, "plot", "OUT.svg", "also draw the comparison as a picture ('-': standard output)",
          "a row per channel with the source and the decoded\n"
          "waveform, the error's level in dBFS and the segmental\n"
          "SNR over time, and each channel's spectrum of the\n"
          "source and the error (under 300 kB whatever the\n"
          "length, up to 12 channels)"},
         {0, "json", nullptr, "print the figures as one JSON object"},
         kHelpOption,
     },
     "Exit status: 0 compared, 1 a file could not be read or does not belong to\n"
     "the source, 2 usage error.\n"},

    {"help", RunHelp, "show the help of a command: qsx help convert", "qsx help [COMMAND]",
     "Show the help of COMMAND, or the list of commands.\n", {kHelpOption}, ""},
};

// Looks a command up by its exact name, case included: "Convert" is not found. The pointer leads
// into the constant table, so it stays valid for the whole run and nobody frees it.
const Command* FindCommand(const std::string& name)
{
    for (const Command& c : kCommands)
        if (name == c.name)
            return &c;
    // Not an error by itself: Run and RunHelp each word their own usage error for a null result.
    return nullptr;
}

// The names joined for the usage errors that have no command to refer to: "convert, decode, info,
// compare, help".
std::string CommandNames()
{
    std::string names;
    for (const Command& c : kCommands)
        names += std::string(names.empty() ? "" : ", ") + c.name;
    return names;
}

// The text of "qsx help" and "qsx --help". The list of commands is made from kCommands, so a new
// row shows up by itself; the examples and exit statuses are fixed text and have to be kept in
// step by hand.
std::string MainHelp()
{
    std::string text = cli::VersionLine();
    // Takes off the last character so that the sentence goes on behind the version on the same
    // line. pop_back needs a string that is not empty, so VersionLine must always return some
    // text.
    text.pop_back();
    text += ", lossy compression of WAV files into QSX files\n"
            "\n"
            "usage: qsx COMMAND [OPTIONS] ARGS...\n"
            "\n"
            "commands:\n";
    for (const Command& c : kCommands) {
        std::string name = c.name;
        // Pads the name to a column of 10, or to one blank more than its length if that is wider,
        // so name and summary never touch: "convert" (7) gets 3 blanks, a name of 12 letters would
        // get 1. The explicit size_t is needed because std::max takes two arguments of one type,
        // and 10 is an int.
        name.resize(std::max<size_t>(name.size() + 1, 10), ' ');
        text += "  " + name + c.summary + "\n";
    }
    text += "\n"
            "examples:\n"
            "  qsx convert -o out ~/Sounds/Voices intro.wav\n"
            "  qsx convert -j 4 -V --skip-existing -o out ~/Sounds\n"
            "  qsx decode -o check.wav out/intro.qsx\n"
            "  qsx info out/intro.qsx\n"
            "\n"
            "Run 'qsx COMMAND --help' for a command's options. 'qsx --version' prints\n"
            "the version. Exit status: 0 success, 1 some file failed, 2 usage error,\n"
            "3 (qsx convert) only files that cannot be converted failed.\n";
    return text;
}

// The table itself, for what is made from it at build time (the bash completion,
// scripts/completion.sh): tab-separated rows, "-" for a name or value there is not.
//   command NAME USAGE
//   option  NAME SHORT LONG VALUE
std::string CommandTable()
{
    std::string text;
    // A command's option rows come right after its own row, and each repeats the command's name,
    // so a reader can take any row alone. Tabs and line ends separate the fields and rows and are
    // not escaped here: names, usage texts and value names must not contain them.
    for (const Command& c : kCommands) {
        text += std::string("command\t") + c.name + "\t" + c.usage + "\n";
        // For --strict of convert the fields are option, convert, -, strict, -; for --jobs they
        // are option, convert, j, jobs, N. The test is for the value 0, so --null, whose short
        // name is the character '0', gives 0 in that field and not "-".
        for (const OptionInfo& o : c.options)
            text += std::string("option\t") + c.name + "\t" + (o.shortName ? std::string(1, o.shortName) : "-") +
                    "\t" + o.longName + "\t" + (o.value ? o.value : "-") + "\n";
    }
    return text;
}

// Reached through the table like the other commands, so "qsx help --help" never gets here: Run
// answers it with the help of the help command itself.
int RunHelp(const Command& self, const cli::ParsedArgs& args)
{
    if (args.operands.empty()) {
        cli::WriteText(stdout, MainHelp());
        return cli::kExitOk;
    }
    // Only the first operand is looked up, and before the operands are counted: "qsx help foo bar"
    // complains about foo, "qsx help info bar" about there being more than one.
    const Command* named = FindCommand(args.operands.front());
    if (!named)
        return cli::UsageError(self, "unknown command '" + args.operands.front() + "'");
    if (args.operands.size() > 1)
        return cli::UsageError(self, "one command at a time");
    cli::WriteText(stdout, cli::CommandHelp(*named));
    return cli::kExitOk;
}

// The arguments after the program's name, as UTF-8. On Windows they are read as the
// system holds them (UTF-16), since argv has them in the ANSI code page, which loses
// every character outside it. They are split here rather than by CommandLineToArgvW:
// shell32 would load user32, and a process with user32 is no console program to
// Windows any more: its console handler gets no log-off or shutdown event.
std::vector<std::string> Arguments(int argc, char** argv)
{
#ifdef _WIN32
    (void)argc;
    (void)argv;
    // Splitting after the conversion to UTF-8 is sound because blanks, quotes and backslashes are
    // ASCII, and no byte of a longer UTF-8 sequence has an ASCII value. Run takes the first entry
    // for the command, so the split has to leave out the program's name, as argv + 1 does below.
    return cli::SplitWindowsCommandLine(fsys::Narrow(GetCommandLineW()));
#else
    // With the program's name alone (argc 1) both ends of the range meet and the list is empty,
    // which Run reports as a missing command.
    return std::vector<std::string>(argv + 1, argv + argc);
#endif
}

// Handles what stands in the command's place, then hands the rest to the command's row: its
// options drive the parsing, its function does the work. The value returned is the exit status of
// the process.
int Run(int argc, char** argv)
{
    std::vector<std::string> args = Arguments(argc, argv);
    if (args.empty())
        return cli::UsageError("no command given", CommandNames());
    // A copy, not a reference: the erase below moves the next argument into the first place, and a
    // reference would then read that one.
    const std::string name = args.front();
    args.erase(args.begin());

    // Answered before the table is searched, since neither spelling is a command. Anything after
    // it is ignored: "qsx --help convert" prints the general help, while "qsx convert --help"
    // prints the one for convert.
    if (name == "-h" || name == "--help") {
        cli::WriteText(stdout, MainHelp());
        return cli::kExitOk;
    }
    if (name == "--version" || name == "version") {
        cli::WriteText(stdout, cli::VersionLine());
        return cli::kExitOk;
    }
    // Meant for the build, so the general help does not list it. It counts only when it stands
    // alone; with anything behind it, it falls through to the error for an option before the
    // command.
    if (name == "--command-table" && args.empty()) {
        cli::WriteText(stdout, CommandTable());
        return cli::kExitOk;
    }
    const Command* command = FindCommand(name);
    if (!command) {
        // An empty argument ("qsx ''") has no first character to look at and is reported as an
        // unknown command.
        if (!name.empty() && name[0] == '-')
            return cli::UsageError("an option before the command: '" + name + "'", CommandNames());
        return cli::UsageError("unknown command '" + name + "'", CommandNames());
    }
    cli::ParsedArgs parsed;
    std::string error;
    // The command's name is already gone from args, and only the options of this command's row are
    // passed, so an option of another command is not among those to match. The failure is reported
    // with the command, not with the list of names.
    if (!cli::ParseArgs(args, command->options, parsed, error))
        return cli::UsageError(*command, error);
    // Comes after the parsing, so a line that ParseArgs refuses gives a usage error even with
    // --help in it. It comes before the command runs, so "qsx decode --help" works without the
    // file that decode needs.
    if (parsed.Has("help")) {
        cli::WriteText(stdout, cli::CommandHelp(*command));
        return cli::kExitOk;
    }
    // The command gets its own row along with the arguments, which lets it report usage errors
    // against that row, as RunHelp does with self.
    return command->run(*command, parsed);
}

} // namespace

// The one place where exceptions end. One that left main would end the process through
// std::terminate, without the message and the exit status below.
int main(int argc, char** argv)
{
    // Errors are returned, not thrown; what still arrives here (memory running out) is
    // reported like any other failure.
    try {
        return Run(argc, argv);
    } catch (const std::exception& e) {
        // No std::string is built here: with memory run out, allocating one could throw again,
        // this time out of main.
        fprintf(stderr, "qsx: internal error: %s\n", e.what());
    } catch (...) {
        // A thrown object not derived from std::exception has no what() to print.
        fputs("qsx: internal error\n", stderr);
    }
    // Reached only from the two handlers above, as the try block returns; an internal error
    // therefore counts as a failed file would, not as a usage error.
    return cli::kExitFailed;
}
