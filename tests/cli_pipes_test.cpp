// qsx on pipes, run as a user would: convert - and decode - on standard input, decode
// -o - and compare --plot - on standard output, devices and FIFOs as outputs, and no
// binary data ever written to a terminal.
#include "cli_run.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#ifndef _WIN32
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace {

namespace fs = std::filesystem;
using cli_testing::Contains;
using cli_testing::RunQsx;
using testing_support::Bytes;
using testing_support::PutTag;
using testing_support::PutU16;
using testing_support::PutU32;

std::string Text(const Bytes& b)
{
    return std::string(b.begin(), b.end());
}

// A WAV image with the sizes given as they are: riff for the RIFF size, data for the
// data chunk's; a LIST chunk before the data as ffmpeg writes one.
Bytes Streamed(uint16_t channels, uint16_t bits, uint32_t riff, uint32_t data, const Bytes& samples,
               bool list = false)
{
    Bytes b;
    PutTag(b, "RIFF");
    PutU32(b, riff);
    PutTag(b, "WAVE");
    PutTag(b, "fmt ");
    PutU32(b, 16);
    PutU16(b, 1);
    PutU16(b, channels);
    PutU32(b, 22050);
    PutU32(b, 22050u * channels * (bits / 8));
    PutU16(b, static_cast<uint16_t>(channels * (bits / 8)));
    PutU16(b, bits);
    if (list) {
        PutTag(b, "LIST");
        PutU32(b, 4);
        PutTag(b, "INFO");
    }
    PutTag(b, "data");
    PutU32(b, data);
    b.insert(b.end(), samples.begin(), samples.end());
    return b;
}

class Pipes : public cli_testing::InScratchFolder {
protected:
    // The QSX file qsx convert writes for bytes given as a file.
    Bytes ConvertedAsFile(const Bytes& wav)
    {
        Write("as-file.wav", wav);
        fs::remove(P("as-file.qsx"));
        const auto r = RunQsx({"convert", "-q", "--", P("as-file.wav")});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        return Read("as-file.qsx");
    }
    // A stereo tone with noise, as 16-bit sample bytes.
    static Bytes Samples16(size_t frames)
    {
        std::vector<int16_t> s = testing_support::Tone(2 * frames, 331.0, 22050, 9000);
        const std::vector<int16_t> n = testing_support::Noise(2 * frames, 7, 200);
        for (size_t i = 0; i < s.size(); ++i)
            s[i] = static_cast<int16_t>(s[i] + n[i]);
        return testing_support::SamplesToBytes(s);
    }
};

// What arrives on standard input is converted as the same sound from a file: the sizes
// a stream's writer cannot know mean "to the end", and the QSX bytes are the file's.
TEST_F(Pipes, ConvertFromStandardInputGivesTheFilesBytes)
{
    const Bytes pcm16 = Samples16(3000);
    const Bytes truth = Streamed(2, 16, 36 + static_cast<uint32_t>(pcm16.size()), static_cast<uint32_t>(pcm16.size()),
                                 pcm16);
    // 24-bit stereo: a frame is 6 bytes, and sox's placeholder is the whole frames below
    // 0x7FFFF000.
    Bytes pcm24;
    for (size_t i = 0; i + 1 < pcm16.size(); i += 2) {
        pcm24.push_back(0x5A);
        pcm24.push_back(pcm16[i]);
        pcm24.push_back(pcm16[i + 1]);
    }
    const Bytes truth24 = Streamed(2, 24, 36 + static_cast<uint32_t>(pcm24.size()),
                                   static_cast<uint32_t>(pcm24.size()), pcm24);
    const Bytes part(pcm16.begin(), pcm16.begin() + 4000);
    struct Case {
        const char* name;
        Bytes input;
        Bytes asFile; // the file whose conversion the output must equal; empty: none
        int exitCode;
        const char* message; // in stderr; "" for none at all
    };
    const std::vector<Case> cases = {
        {"sizes right", truth, truth, 0, ""},
        {"sox's placeholder", Streamed(2, 16, 0x7FFFF024, 0x7FFFF000, pcm16), truth, 0, ""},
        {"sox's placeholder, 24-bit stereo", Streamed(2, 24, 0x7FFFF024, 0x7FFFEFFC, pcm24), truth24, 0, ""},
        {"ffmpeg's 0xFFFFFFFF", Streamed(2, 16, 0xFFFFFFFF, 0xFFFFFFFF, pcm16, true), truth, 0, ""},
        {"sizes of 0", Streamed(2, 16, 0, 0, pcm16), truth, 0, ""},
        // Sizes that lie are taken as a file's would be.
        {"a data size beyond the end", Streamed(2, 16, 36 + 20000, 20000, part),
         Streamed(2, 16, 36 + 20000, 20000, part), 0, "warning: the source was cut short"},
        {"a data size short of the end", Streamed(2, 16, 0, 4000, pcm16), Streamed(2, 16, 0, 4000, pcm16), 0, ""},
        {"a RIFF size that lies", Streamed(2, 16, 12, static_cast<uint32_t>(pcm16.size()), pcm16), truth, 0, ""},
        // A pipe that ends early.
        {"ends inside the header", Bytes(truth.begin(), truth.begin() + 30), {}, 3, "qsx: standard input: "},
        {"ends before a byte", {}, {}, 3, "qsx: standard input: not a RIFF/WAVE file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Write("in.bin", c.input);
        const auto r = RunQsx({"convert", "-"}, tmp.Path(), {}, P("in.bin"));
        EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
        if (*c.message) {
            EXPECT_TRUE(Contains(r.err, c.message)) << r.err;
        } else {
            EXPECT_EQ(r.err, "");
        }
        if (c.asFile.empty()) {
            EXPECT_EQ(r.out, "");
        } else {
            EXPECT_TRUE(r.out == Text(ConvertedAsFile(c.asFile))) << r.out.size() << " bytes out";
        }
    }

    // --strict fails a stream cut short, and writes nothing of it.
    Write("in.bin", Streamed(2, 16, 36 + 20000, 20000, part));
    const auto strict = RunQsx({"convert", "--strict", "-"}, tmp.Path(), {}, P("in.bin"));
    EXPECT_EQ(strict.exitCode, 3) << strict.err;
    EXPECT_TRUE(Contains(strict.err, "cut short")) << strict.err;
    EXPECT_EQ(strict.out, "");
    // -v says what it did, on stderr.
    Write("in.bin", truth);
    const auto verbose = RunQsx({"convert", "-v", "-j", "2", "-"}, tmp.Path(), {}, P("in.bin"));
    EXPECT_EQ(verbose.exitCode, 0) << verbose.err;
    EXPECT_TRUE(Contains(verbose.err, "standard input -> standard output: 16-bit PCM, ")) << verbose.err;
    EXPECT_TRUE(verbose.out == Text(ConvertedAsFile(truth)));
}

// decode reads standard input and writes standard output: the same WAV bytes as
// through files.
TEST_F(Pipes, DecodeThroughStandardInputAndOutput)
{
    Write("a.wav", Streamed(2, 16, 36 + 12000, 12000, Samples16(3000)));
    ASSERT_EQ(RunQsx({"convert", "-q", P("a.wav")}).exitCode, 0);
    ASSERT_EQ(RunQsx({"decode", "-q", "-c", "2", "-o", P("ref.wav"), P("a.qsx")}).exitCode, 0);
    const std::string expected = Text(Read("ref.wav"));
    ASSERT_FALSE(expected.empty());
    struct Case {
        std::vector<std::string> args;
        bool fromStdin;
    };
    const std::vector<Case> cases = {
        {{"decode", "-c", "2", "-"}, true},
        {{"decode", "-c", "2", "-o", "-", "-"}, true},
        {{"decode", "-c", "2", "-o", "-", P("a.qsx")}, false},
    };
    for (const Case& c : cases) {
        const auto r = RunQsx(c.args, tmp.Path(), {}, c.fromStdin ? P("a.qsx") : std::string());
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_TRUE(r.out == expected) << c.args.back() << ": " << r.out.size() << " bytes";
        EXPECT_TRUE(Contains(r.err, c.fromStdin ? "standard input -> standard output: 6000 samples, 2 channels"
                                                : "a.qsx -> standard output: 6000 samples, 2 channels"))
            << r.err;
    }
    // From standard input to a file named by -o.
    const auto named = RunQsx({"decode", "-q", "-c", "2", "-o", P("b.wav"), "-"}, tmp.Path(), {}, P("a.qsx"));
    EXPECT_EQ(named.exitCode, 0) << named.err;
    EXPECT_TRUE(Text(Read("b.wav")) == expected);
    // A damaged payload found while writing into a stream: what went out cannot be taken
    // back, and the message says the stream stops there.
    const Bytes whole = Read("a.qsx");
    Write("cut.qsx", Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(whole.size() / 2)));
    const auto cut = RunQsx({"decode", "-c", "2", "-o", "-", P("cut.qsx")});
    EXPECT_EQ(cut.exitCode, 1);
    EXPECT_TRUE(Contains(cut.err, "damaged payload: ")) << cut.err;
    EXPECT_TRUE(Contains(cut.err, "; what went to standard output stops there")) << cut.err;
    // Standard input that is no QSX file is named as standard input.
    const auto notQsx = RunQsx({"decode", "-"}, tmp.Path(), {}, P("a.wav"));
    EXPECT_EQ(notQsx.exitCode, 1);
    EXPECT_TRUE(Contains(notQsx.err, "qsx: standard input: not a QSX file")) << notQsx.err;
    EXPECT_EQ(notQsx.out, "");
}

// '-' with what cannot go with it is a usage error that writes nothing to stdout.
TEST_F(Pipes, WhatDoesNotGoWithAPipeIsAUsageError)
{
    Write("a.wav", Streamed(1, 16, 36 + 200, 200, Bytes(200, 1)));
    ASSERT_EQ(RunQsx({"convert", "-q", P("a.wav")}).exitCode, 0);
    struct Case {
        std::vector<std::string> args;
        const char* message;
    };
    const std::vector<Case> cases = {
        {{"convert", "-", P("a.wav")}, "'-' (standard input) is converted alone"},
        {{"convert", "-o", P("out"), "-"}, "with '-' the QSX file goes to standard output: leave out '-o'"},
        {{"convert", "--json", "-"}, "option '--json' does not go with '-' (standard input): standard output holds"},
        {{"convert", "-V", "-"}, "option '-V' does not go with '-' (standard input): it checks a written file"},
        {{"convert", "--shard", "1/2", "-"}, "option '--shard' does not go with '-'"},
        {{"convert", "--skip-existing", "-"}, "option '--skip-existing' does not go with '-'"},
        {{"convert", "--files-from", P("list"), "-"}, "option '--files-from' does not go with '-'"},
        {{"decode", "-", "-"}, "standard input ('-') can be decoded once"},
        {{"decode", "-", P("a.qsx")}, "'-' (standard input) has no name to make an output's from"},
        {{"decode", "-o", P("dir") + "/", "-"}, "not a folder"},
        {{"decode", "-o", "-", P("a.qsx"), P("a.qsx")}, "-o - writes one WAV file to standard output"},
        {{"compare", P("a.wav"), P("a.qsx"), "--plot", "-", "--json"}, "--plot - and --json both write"},
    };
    for (const Case& c : cases) {
        const auto r = RunQsx(c.args, tmp.Path(), {}, P("a.wav"));
        EXPECT_EQ(r.exitCode, 2) << c.args[1] << ": " << r.err;
        EXPECT_TRUE(Contains(r.err, c.message)) << r.err;
        EXPECT_EQ(r.out, "");
    }
}

// compare --plot - puts the picture on stdout and the figures on stderr.
TEST_F(Pipes, ComparePlotOnStandardOutput)
{
    Write("a.wav", Streamed(2, 16, 36 + 12000, 12000, Samples16(3000)));
    ASSERT_EQ(RunQsx({"convert", "-q", P("a.wav")}).exitCode, 0);
    const auto r = RunQsx({"compare", P("a.wav"), P("a.qsx"), "--plot", "-"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out.rfind("<?xml", 0), 0u) << r.out.substr(0, 80);
    EXPECT_TRUE(Contains(r.out, "</svg>"));
    EXPECT_TRUE(Contains(r.err, "SNR")) << r.err;
    EXPECT_FALSE(Contains(r.out, "segmental SNR:")) << "the figures went to stdout";
}

#ifndef _WIN32

// Outputs that are streams are written into as they are: a device stays a device, a
// FIFO's reader gets the bytes a file would hold, and no temporary is left beside it.
TEST_F(Pipes, DevicesAndFifosAreWrittenIntoAsTheyAre)
{
    Write("a.wav", Streamed(2, 16, 36 + 12000, 12000, Samples16(3000)));
    ASSERT_EQ(RunQsx({"convert", "-q", P("a.wav")}).exitCode, 0);
    ASSERT_EQ(RunQsx({"decode", "-q", "-c", "2", "-o", P("ref.wav"), P("a.qsx")}).exitCode, 0);
    ASSERT_EQ(RunQsx({"compare", P("a.wav"), P("a.qsx"), "--plot", P("ref.svg")}).exitCode, 0);
    fs::create_directory(P("fifos"));
    struct Case {
        const char* name;
        std::vector<std::string> args; // the output is appended
        std::string expected;          // what a reader of the FIFO gets
    };
    const std::vector<Case> cases = {
        {"decode", {"decode", "-q", "-c", "2", P("a.qsx"), "-o"}, Text(Read("ref.wav"))},
        {"compare", {"compare", P("a.wav"), P("a.qsx"), "--plot"}, Text(Read("ref.svg"))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> toNull = c.args;
        toNull.push_back("/dev/null");
        const auto nulled = RunQsx(toNull);
        EXPECT_EQ(nulled.exitCode, 0) << nulled.err;
        struct stat st {};
        ASSERT_EQ(stat("/dev/null", &st), 0);
        EXPECT_TRUE(S_ISCHR(st.st_mode)) << "/dev/null is no device any more";

        const std::string fifo = P("fifos/out");
        ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
        std::string got;
        std::thread reader([&] {
            const int fd = open(fifo.c_str(), O_RDONLY);
            char block[4096];
            for (ssize_t n; fd >= 0 && (n = read(fd, block, sizeof block)) > 0;)
                got.append(block, static_cast<size_t>(n));
            if (fd >= 0)
                close(fd);
        });
        std::vector<std::string> toFifo = c.args;
        toFifo.push_back(fifo);
        const auto r = RunQsx(toFifo);
        reader.join();
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_TRUE(got == c.expected) << got.size() << " bytes of " << c.expected.size();
        ASSERT_EQ(lstat(fifo.c_str(), &st), 0);
        EXPECT_TRUE(S_ISFIFO(st.st_mode));
        EXPECT_EQ(testing_support::ListFiles(P("fifos")), std::vector<std::string>{"out"});
        fs::remove(fifo);
    }
}

// qsx run with stdout on a pseudo-terminal (stderr a file, stdin the file given): its
// exit status and what the terminal received.
cli_testing::RunResult RunWithStdoutOnTerminal(const std::vector<std::string>& args, const std::string& input)
{
    cli_testing::RunResult r;
    const std::string program = cli_testing::QsxProgram();
    std::vector<char*> argv = cli_testing::ExecArguments(program, args);
    const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0)
        return r;
    const std::string slaveName = ptsname(master);
    std::FILE* err = std::tmpfile();
    fflush(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        const int slave = open(slaveName.c_str(), O_RDWR | O_NOCTTY);
        const int in = open(input.c_str(), O_RDONLY);
        if (slave < 0 || in < 0 || dup2(in, 0) < 0 || dup2(slave, 1) < 0 || dup2(fileno(err), 2) < 0)
            _exit(126);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    int status = 0;
    for (;;) {
        pollfd p{master, POLLIN, 0};
        if (poll(&p, 1, 200) > 0 && (p.revents & POLLIN)) {
            char block[4096];
            const ssize_t n = read(master, block, sizeof block);
            if (n > 0)
                r.out.append(block, static_cast<size_t>(n));
            continue;
        }
        if (waitpid(child, &status, WNOHANG) == child)
            break;
    }
    close(master);
    if (WIFEXITED(status))
        r.exitCode = WEXITSTATUS(status);
    std::rewind(err);
    char block[4096];
    for (size_t n; (n = std::fread(block, 1, sizeof block, err)) > 0;)
        r.err.append(block, n);
    std::fclose(err);
    return r;
}

// Binary data never goes to a terminal: on standard output, or as a device named by -o.
TEST_F(Pipes, NoBinaryDataOnATerminal)
{
    Write("a.wav", Streamed(1, 16, 36 + 2000, 2000, Bytes(2000, 3)));
    ASSERT_EQ(RunQsx({"convert", "-q", P("a.wav")}).exitCode, 0);
    struct Case {
        std::vector<std::string> args;
        std::string input;
        int exitCode;
        const char* message;
    };
    const std::vector<Case> cases = {
        {{"convert", "-"}, P("a.wav"), 2, "standard output is a terminal: QSX data is not written to one"},
        {{"decode", "-"}, P("a.qsx"), 2, "standard output is a terminal: WAV data is not written to one"},
        {{"decode", "-o", "-", P("a.qsx")}, P("a.wav"), 2, "standard output is a terminal"},
        {{"decode", "-o", "/proc/self/fd/1", P("a.qsx")}, P("a.wav"), 1, "/proc/self/fd/1 is a terminal; binary data is not"},
    };
    for (const Case& c : cases) {
        const auto r = RunWithStdoutOnTerminal(c.args, c.input);
        EXPECT_EQ(r.exitCode, c.exitCode) << c.args.back() << ": " << r.err;
        EXPECT_TRUE(Contains(r.err, c.message)) << r.err;
        EXPECT_FALSE(Contains(r.out, "RIFF") || Contains(r.out, "DNSE")) << "binary data on the terminal";
    }
}

#endif

} // namespace
