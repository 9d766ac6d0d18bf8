// The help texts and usage errors.
#include "commands.h"
#include "qsxversion.h"
#include "terminal.h"

#include <cstdio>

namespace cli {

namespace {

const char* const kConvertUsage = "usage: qsx convert [-o DIR] [-j N] [-q | -v] [-V] [--skip-existing | -f] [--strict] [--files-from LIST [-0]] [--shard I/N] [--json] [PATH...]\n";

const char* const kConvertHelp =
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
    "\n"
    "  -o, --output DIR    write the outputs below DIR\n"
    "  -j, --jobs N        convert N files at once (default: number of processors);\n"
    "                      with fewer files than N, each file's encoding uses the\n"
    "                      spare processors; the outputs are the same for every N\n"
    "  -q, --quiet         print errors only (no progress, no summary); the last of\n"
    "                      -q and -v holds\n"
    "  -v, --verbose       a line per file: ratio, SNR against the source, peak error\n"
    "  -V, --verify        decode each written file and compare it with the encoder's\n"
    "                      reconstruction; a mismatch fails the file, removes the\n"
    "                      new output and keeps an older one\n"
    "      --skip-existing leave outputs that are complete QSX files alone and count\n"
    "                      them as skipped; other existing outputs are redone\n"
    "  -f, --force         replace existing outputs (the default; undoes --skip-existing)\n"
    "      --strict        a source cut short (its data chunk runs past the end of the\n"
    "                      file) fails its file; the output is still written\n"
    "      --files-from LIST  convert the paths listed in LIST too, one a line\n"
    "                      ('-': standard input); relative to the current folder\n"
    "  -0, --null          the lists are NUL-separated (find -print0)\n"
    "      --shard I/N     convert only the I-th of N disjoint parts of the work, by\n"
    "                      output path; N machines with 1/N ... N/N convert each file once\n"
    "      --json          one JSON object a line on stdout: each file, errors, summary\n"
    "  -h, --help          show this help\n"
    "\n"
    "A progress line is shown on stderr when it is a terminal; a summary follows.\n"
    "Ctrl-C stops after the files in progress; a second one, SIGTERM or SIGHUP stop at\n"
    "once. No temporary file is left either way.\n"
    "Exit status: 0 all converted or skipped, 1 some file failed, 2 usage error.\n";

const char* const kDecodeUsage =
    "usage: qsx decode [-o OUT.wav | -o DIR] [-c N] [-r RATE | --like SOURCE.wav] [-f] [-q] FILE.qsx...\n";

const char* const kDecodeHelp =
    "Decode QSX files into 16-bit PCM WAV files.\n"
    "\n"
    "Each FILE.qsx becomes NAME.wav beside it, or in DIR with -o DIR. With one FILE,\n"
    "-o may name the WAV file itself; -o names a folder when it is one, ends with a\n"
    "separator, or more than one FILE is given (it is created if needed).\n"
    "A QSX file does not record the channel count: give it for stereo sources.\n"
    "An existing WAV file is never replaced without -f.\n"
    "\n"
    "  -o, --output PATH   the WAV file (one FILE) or the folder for the outputs\n"
    "  -c, --channels N    channels of the source, interleaved (default 1)\n"
    "  -r, --rate RATE     sample rate in Hz instead of the header's; needed when\n"
    "                      the header gives 0\n"
    "      --like SOURCE.wav  channels and rate of SOURCE.wav (the file converted),\n"
    "                      instead of -c and -r\n"
    "  -f, --force         replace existing output files\n"
    "  -q, --quiet         print errors only\n"
    "  -h, --help          show this help\n"
    "\n"
    "Exit status: 0 all decoded, 1 some file failed, 2 usage error.\n";

const char* const kCompareUsage = "usage: qsx compare SOURCE.wav FILE.qsx [--plot OUT.svg] [--json]\n";

const char* const kCompareHelp =
    "Show what the lossy step did to a sound: decode FILE.qsx and compare it with\n"
    "SOURCE.wav, the file it was converted from, read as the conversion read it.\n"
    "The channel count and rate come from the source, so stereo is shown as stereo.\n"
    "\n"
    "Printed: duration; SNR per channel and overall (the figure qsx convert -v\n"
    "shows); segmental SNR, the mean over 20 ms windows of their SNR (windows\n"
    "quieter than -60 dBFS left out, each held within -20 to 100 dB); the peak\n"
    "error with its time and channel; the share of samples whose error exceeds\n"
    "1% and 0.1% of full scale. A QSX file whose sample count or rate differs\n"
    "from the source's is refused, saying what differs.\n"
    "\n"
    "      --plot OUT.svg  also draw a picture: a row per channel with the source\n"
    "                      and the decoded waveform, the error on its own scale\n"
    "                      and the segmental SNR over time (a few hundred kB at\n"
    "                      most, whatever the length)\n"
    "      --json          print the figures as one JSON object\n"
    "  -h, --help          show this help\n"
    "\n"
    "Exit status: 0 compared, 1 a file could not be read or does not belong to\n"
    "the source, 2 usage error.\n";

const char* const kInfoUsage = "usage: qsx info FILE...\n";

const char* const kInfoHelp =
    "Show the header of QSX files: payload and data sizes, sample rate, bits per\n"
    "sample, duration (as mono) and compression ratio. For a WAV file, show its\n"
    "format and whether it can be converted.\n"
    "\n"
    "  -h, --help          show this help\n"
    "\n"
    "Exit status: 0 all read, 1 some file could not be read, 2 usage error.\n";

} // namespace

std::string VersionLine()
{
    return "qsx " QSX_VERSION_STRING "\n";
}

std::string MainHelp()
{
    return std::string("qsx ") + QSX_VERSION_STRING +
           ", lossy compression of WAV files into QSX files\n"
           "\n"
           "usage: qsx COMMAND [OPTIONS] ARGS...\n"
           "\n"
           "commands:\n"
           "  convert   compress WAV files and folders of them into .qsx files\n"
           "  decode    decode .qsx files into 16-bit PCM WAV files\n"
           "  info      show the header of .qsx (and .wav) files\n"
           "  compare   compare a .qsx file with its source: SNR, errors, a picture\n"
           "  help      show the help of a command: qsx help convert\n"
           "\n"
           "examples:\n"
           "  qsx convert -o out ~/Sounds/Voices intro.wav\n"
           "  qsx convert -j 4 -V --skip-existing -o out ~/Sounds\n"
           "  qsx decode -o check.wav out/intro.qsx\n"
           "  qsx info out/intro.qsx\n"
           "\n"
           "Run 'qsx COMMAND --help' for a command's options. 'qsx --version' prints\n"
           "the version. Exit status: 0 success, 1 some file failed, 2 usage error.\n";
}

std::string CommandUsage(const std::string& command)
{
    if (command == "convert")
        return kConvertUsage;
    if (command == "decode")
        return kDecodeUsage;
    if (command == "info")
        return kInfoUsage;
    if (command == "compare")
        return kCompareUsage;
    return "usage: qsx COMMAND [OPTIONS] ARGS...  (commands: convert, decode, info, compare, help)\n";
}

std::string CommandHelp(const std::string& command)
{
    if (command == "convert")
        return std::string(kConvertUsage) + "\n" + kConvertHelp;
    if (command == "decode")
        return std::string(kDecodeUsage) + "\n" + kDecodeHelp;
    if (command == "info")
        return std::string(kInfoUsage) + "\n" + kInfoHelp;
    if (command == "compare")
        return std::string(kCompareUsage) + "\n" + kCompareHelp;
    if (command == "help")
        return "usage: qsx help [COMMAND]\n\nShow the help of COMMAND, or the list of commands.\n";
    return {};
}

int UsageError(const std::string& command, const std::string& problem)
{
    const std::string who = command.empty() ? "qsx" : "qsx " + command;
    const std::string text = who + ": " + problem + "\n" + CommandUsage(command) + "Try '" + who + " --help'.\n";
    fflush(stdout);
    WriteText(stderr, text);
    return kExitUsage;
}

} // namespace cli
