// What qsx says, run as a user would: warnings that -q keeps, a name that is not an
// option, things at a path that are not files, counts of one.
#include "cli_run.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace {

namespace fs = std::filesystem;
using cli_testing::Contains;
using cli_testing::RunQsx;
using testing_support::Bytes;

class Messages : public cli_testing::InScratchFolder {};

// The lines of text that hold part.
std::string LinesWith(const std::string& text, const std::string& part)
{
    std::string lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        end = end == std::string::npos ? text.size() : end + 1;
        const std::string line = text.substr(start, end - start);
        if (Contains(line, part))
            lines += line;
        start = end;
    }
    return lines;
}

// Where text counts one in the plural ("1 frames"): the count alone, not the end of
// a longer number; empty when nowhere.
std::string PluralOfOne(const std::string& text)
{
    for (const char* noun : {"samples", "frames", "bytes", "channels", "files"}) {
        const std::string wrong = std::string("1 ") + noun;
        for (size_t at = text.find(wrong); at != std::string::npos; at = text.find(wrong, at + 1))
            if (at == 0 || !(isdigit(static_cast<unsigned char>(text[at - 1])) || text[at - 1] == '.'))
                return text.substr(at, wrong.size());
    }
    return {};
}

// A warning is about something that came out other than asked, and -q keeps it: each
// of these shows alone under -q, as it shows in a plain run; notes, summaries and
// the other lines are left out.
TEST_F(Messages, QuietKeepsEveryWarningAndOnlyThem)
{
    const Bytes whole = testing_support::Canonical(testing_support::Tone(8000, 440, 8000, 8000), 8000);
    Write("cut.wav", Bytes(whole.begin(), whole.begin() + 44 + 8000));
    Write("norate.wav", testing_support::WavBuilder().Format(1, 1, 0, 16).Data(testing_support::Tone(500, 440, 8000, 8000)).Build());
    fs::create_directories(P("empty"));
    Write("hundred.wav", testing_support::Canonical(testing_support::Tone(100, 440, 8000, 8000), 8000));
    ASSERT_EQ(RunQsx({"convert", "-q", P("hundred.wav")}).exitCode, 0);

    struct Case {
        std::vector<std::string> args;
        std::string warning; // the whole line
    };
    const Case cases[] = {
        {{"convert", "-o", P("out"), P("cut.wav")},
         "qsx: " + P("cut.wav") + ": warning: the source was cut short (0.5 of 1.0 seconds present): the data chunk "
                                  "runs past the end of the file; the 8000 bytes present were converted\n"},
        {{"convert", "-o", P("out"), P("norate.wav")},
         "qsx: " + P("norate.wav") + ": warning: the source gives no sample rate (0), so " + P("out/norate.qsx") +
             " records none: decoding it needs --rate\n"},
        {{"convert", "-o", P("out"), P("empty")}, "qsx: " + P("empty") + ": warning: no .wav files in this folder\n"},
        {{"decode", "-f", "-c", "3", "-o", P("three.wav"), P("hundred.qsx")},
         "qsx: " + P("hundred.qsx") + ": warning: 100 samples do not make whole frames of 3 channels: the last one "
                                      "is left out\n"},
    };
    for (const Case& c : cases) {
        const auto plain = RunQsx(c.args);
        SCOPED_TRACE(plain.err);
        EXPECT_EQ(plain.exitCode, 0);
        EXPECT_EQ(LinesWith(plain.err, ": warning: "), c.warning);
        std::vector<std::string> quietArgs = c.args;
        quietArgs.insert(quietArgs.begin() + 1, "-q");
        const auto quiet = RunQsx(quietArgs);
        EXPECT_EQ(quiet.exitCode, 0);
        EXPECT_EQ(quiet.err, c.warning);
    }
}

// decode -c N writes whole frames only, and what it reports is what it wrote.
TEST_F(Messages, APartialFrameIsLeftOutAndCounted)
{
    Write("hundred.wav", testing_support::Canonical(testing_support::Tone(100, 440, 8000, 8000), 8000));
    ASSERT_EQ(RunQsx({"convert", "-q", P("hundred.wav")}).exitCode, 0);
    struct Case {
        const char* channels;
        const char* says;
        size_t dataBytes;
    } cases[] = {
        {"4", "100 samples, 4 channels", 200},
        {"3", "99 samples, 3 channels", 198},
        {"7", "98 samples, 7 channels", 196},
    };
    for (const Case& c : cases) {
        const auto r = RunQsx({"decode", "-f", "-c", c.channels, "-o", P("d.wav"), P("hundred.qsx")});
        SCOPED_TRACE(r.err);
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_TRUE(Contains(r.err, c.says));
        EXPECT_EQ(Contains(r.err, "warning"), c.dataBytes != 200);
        Bytes wav;
        ASSERT_TRUE(testing_support::ReadFile(P("d.wav"), wav));
        EXPECT_EQ(wav.size(), 44 + c.dataBytes);
    }
}

// An argument that starts with '-' and is no option is named whole, with the two ways
// to give it as a file, and both ways work.
TEST_F(Messages, ANameThatLooksLikeAnOptionIsToldHowToGiveIt)
{
    Write("-leading.wav", testing_support::Canonical(testing_support::Tone(400, 440, 8000, 8000), 8000));
    const auto refused = RunQsx({"convert", "-leading.wav"}, tmp.Path());
    EXPECT_EQ(refused.exitCode, 2);
    EXPECT_EQ(refused.err.rfind("qsx convert: unknown option '-l' in '-leading.wav' (a file whose name starts with "
                                "'-' goes after '--', or as ./-leading.wav)\n",
                                0),
              0u)
        << refused.err;
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"convert", "-q", "--", "-leading.wav"}, {"convert", "-q", "./-leading.wav"}}) {
        fs::remove(P("-leading.qsx"));
        const auto r = RunQsx(args, tmp.Path());
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_TRUE(fs::exists(P("-leading.qsx"))) << args.back();
    }
}

#ifndef _WIN32
// A name that is no file to read says what it is, named on the command line or met in
// a walk, by convert and info alike: a link that loops is not "no such file", and a
// FIFO is not "not a RIFF/WAVE file".
TEST_F(Messages, WhatIsAtAPathIsSaid)
{
    fs::create_directories(P("links"));
    fs::create_symlink("b.wav", P("links/a.wav"));
    fs::create_symlink("a.wav", P("links/b.wav"));
    fs::create_directories(P("pipes"));
    ASSERT_EQ(mkfifo(P("pipes/p.wav").c_str(), 0600), 0);
    struct Case {
        std::string path;
        std::string folder;
        std::string reason;
    } cases[] = {
        {P("links/a.wav"), P("links"), std::string("cannot open: ") + strerror(ELOOP)},
        {P("pipes/p.wav"), P("pipes"), "cannot open: a FIFO (named pipe), not a file"},
    };
    for (const Case& c : cases) {
        const std::string line = "qsx: " + c.path + ": " + c.reason + "\n";
        for (const std::vector<std::string>& args : {std::vector<std::string>{"convert", "-q", c.path},
                                                     {"convert", "-q", c.folder},
                                                     {"info", c.path}}) {
            const auto r = RunQsx(args);
            SCOPED_TRACE(args[0] + " " + args.back());
            EXPECT_EQ(r.exitCode, 1);
            EXPECT_EQ(LinesWith(r.err, c.path + ":"), line) << r.err;
        }
    }
    const auto missing = RunQsx({"convert", P("absent.wav")});
    EXPECT_TRUE(Contains(missing.err, "qsx: " + P("absent.wav") + ": no such file or folder\n")) << missing.err;
}
#endif

// A count of one takes the singular everywhere a count is shown; an 8-bit source whose
// output is larger than itself is told why with -v.
TEST_F(Messages, CountsOfOneAndAnOutputLargerThanItsSource)
{
    Write("one.wav", testing_support::Canonical({1200}, 8000));
    Write("byte.wav", testing_support::WavBuilder().Format(1, 1, 8000, 8).Chunk("data", Bytes{200}).Build());
    std::string all;
    auto run = [&](const std::vector<std::string>& args) {
        const auto r = RunQsx(args);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        all += r.out + r.err;
        return r.out + r.err;
    };
    EXPECT_TRUE(Contains(run({"info", P("one.wav")}), "convertible:      yes, 1 sample\n"));
    EXPECT_TRUE(Contains(run({"info", P("byte.wav")}), "data size:        1 byte\n"));
    run({"convert", "-v", P("one.wav"), P("byte.wav")});
    EXPECT_TRUE(Contains(run({"info", P("one.qsx")}), "2 bytes (1 sample)"));
    EXPECT_TRUE(Contains(run({"decode", "-f", P("one.qsx")}), "1 sample, 1 channel, 8000 Hz"));
    EXPECT_TRUE(Contains(run({"compare", P("one.wav"), P("one.qsx")}), "1 channel, 8000 Hz, 1 frame\n"));
    EXPECT_EQ(PluralOfOne(all), "") << all;

    Write("eight.wav", testing_support::WavBuilder()
                           .Format(1, 1, 8000, 8)
                           .Chunk("data", [] {
                               Bytes b;
                               for (int16_t s : testing_support::Noise(4000, 5, 32000))
                                   b.push_back(static_cast<uint8_t>((s >> 8) + 128));
                               return b;
                           }())
                           .Build());
    Write("sixteen.wav", testing_support::Canonical(testing_support::Noise(4000, 5, 32000), 8000));
    const auto verbose = RunQsx({"convert", "-v", P("eight.wav"), P("sixteen.wav")});
    EXPECT_EQ(verbose.exitCode, 0) << verbose.err;
    EXPECT_GT(fs::file_size(P("eight.qsx")), fs::file_size(P("eight.wav")));
    const std::string why = "; larger than its source: 8-bit samples are coded as 16-bit ones";
    EXPECT_TRUE(Contains(LinesWith(verbose.err, "eight.wav ->"), why)) << verbose.err;
    EXPECT_FALSE(Contains(LinesWith(verbose.err, "sixteen.wav ->"), why)) << verbose.err;
    EXPECT_FALSE(Contains(RunQsx({"convert", P("eight.wav")}).err, "larger")) << "only with -v";
}

// Messages that said something untrue or beside the point, each in the words that
// tell the user what is there.
TEST_F(Messages, WordsThatSayWhatIsThere)
{
    const Bytes samples(400, 7);
    auto streamed = [&](uint32_t dataSize) {
        return testing_support::WavBuilder().Format(1, 1, 8000, 16).RawChunk("data", dataSize, samples).Build();
    };
    Write("ffmpeg.wav", streamed(0xFFFFFFFF));
    Write("sox.wav", streamed(0x7FFFF000));
    Write("cut.wav", streamed(1000));
    Write("a.wav", testing_support::Canonical(testing_support::Tone(800, 440, 8000, 5000), 8000));
    Write("notes.txt", Bytes{'h', 'i'});
    ASSERT_EQ(RunQsx({"convert", "-q", P("a.wav")}).exitCode, 0);
    fs::create_directories(P("plots"));
    fs::create_directories(P("held") + testing_support::kSeparator + "a.wav"); // a folder where decode's output goes

    struct Case {
        const char* name;
        std::vector<std::string> args;
        int exitCode;
        std::string said;    // in stdout and stderr together
        std::string notSaid; // nowhere in them
    };
    const std::string sep(1, testing_support::kSeparator);
    const std::string folder = "the plot's path is a folder; give the SVG file's own name";
    const std::string note = "qsx: note: QSX files do not record the channel count";
    const std::vector<Case> cases = {
        {"info, ffmpeg's streamed size", {"info", P("ffmpeg.wav")}, 0,
         "data size:        400 bytes (the chunk says 0xFFFFFFFF: to the end of the file", "ends early"},
        {"info, sox's streamed size", {"info", P("sox.wav")}, 0, "(the chunk says 0x7FFFF000: to the end", "ends early"},
        {"info, a file cut short", {"info", P("cut.wav")}, 0, "(the chunk says 1000; the file ends early)", "to the end"},
        {"convert, sox's size is no cut", {"convert", "-o", P("o"), P("sox.wav")}, 0, "1 converted", "cut short"},
        {"decode, a missing file", {"decode", P("missing.qsx")}, 1, "missing.qsx: cannot open", note},
        {"decode, not a QSX file", {"decode", P("notes.txt")}, 1, "notes.txt: not a QSX file", note},
        {"decode, a QSX file", {"decode", "-o", P("d.wav"), P("a.qsx")}, 0, note, "cannot"},
        {"--plot a folder", {"compare", P("a.wav"), P("a.qsx"), "--plot", P("plots")}, 1, folder, "Is a directory"},
        {"--plot a path ending in a separator", {"compare", P("a.wav"), P("a.qsx"), "--plot", P("nothing") + sep}, 1,
         folder, "Not a directory"},
        {"--plot .", {"compare", P("a.wav"), P("a.qsx"), "--plot", "."}, 1, folder, "busy"},
        {"convert -o below a file", {"convert", "-o", P("notes.txt") + sep + "sub", P("a.wav")}, 1,
         "cannot create folder " + P("notes.txt") + sep + "sub: " + P("notes.txt") + " is a file, not a folder",
         "File exists"},
        {"decode -o below a file", {"decode", "-o", P("notes.txt") + sep + "sub" + sep, P("a.qsx")}, 1,
         P("notes.txt") + " is a file, not a folder", "File exists"},
        {"qsx --help names exit status 3", {"--help"}, 0, "3 (qsx convert) only files that cannot be converted", ""},
        {"convert -h: -f is no default", {"convert", "-h"}, 0, "replace existing outputs, files that are not QSX",
         "(the default"},
        {"decode -c at the WAV header's limit", {"decode", "-f", "-c", "32767", "-o", P("c.wav"), P("a.qsx")}, 0,
         "800 samples do not make whole frames of 32767 channels", ""},
        {"decode -c past it", {"decode", "-c", "32768", P("a.qsx")}, 2,
         "needs a channel count from 1 to 32767 (what a 16-bit WAV file's header can hold), not '32768'", ""},
        {"decode -c 0", {"decode", "-c", "0", P("a.qsx")}, 2, "not '0'", ""},
        {"decode onto a folder", {"decode", "-o", P("held"), P("a.qsx")}, 1,
         P("held") + sep + "a.wav is a folder, not a file; not replaced", "use -f"},
        {"decode -f onto a folder", {"decode", "-f", "-o", P("held"), P("a.qsx")}, 1,
         P("held") + sep + "a.wav is a folder, not a file; not replaced", "use -f"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto r = RunQsx(c.args);
        const std::string all = r.out + r.err;
        EXPECT_EQ(r.exitCode, c.exitCode) << all;
        EXPECT_TRUE(Contains(all, c.said)) << all;
        if (!c.notSaid.empty()) {
            EXPECT_FALSE(Contains(all, c.notSaid)) << all;
        }
    }
    // The note comes once, after the file that is not a QSX file failed.
    const auto two = RunQsx({"decode", "-o", P("dd") + sep, P("notes.txt"), P("a.qsx"), P("a.qsx")});
    EXPECT_LT(two.err.find("notes.txt: not a QSX file"), two.err.find(note)) << two.err;
    EXPECT_EQ(two.err.find(note), two.err.rfind(note)) << two.err;
}

} // namespace
