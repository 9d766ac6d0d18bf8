// The qsx command line, run as a separate program: exit codes, outputs, messages.
#include "cli_run.h"
#include "test_support.h"

#include "encoder.h"
#include "filesystem.h"
#include "packedsound.h"
#include "qsxversion.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>

namespace {

namespace fs = std::filesystem;
using cli_testing::RunQsx;
using testing_support::Bytes;

using cli_testing::Contains;

std::string Join(const std::string& a, const std::string& b)
{
    return (fs::path(a) / b).make_preferred().string();
}

void WriteWav(const std::string& path, const std::vector<int16_t>& samples, uint32_t rate = 22050)
{
    fs::create_directories(fs::path(path).parent_path());
    ASSERT_TRUE(testing_support::WriteFile(path, testing_support::Canonical(samples, rate))) << path;
}

Bytes Read(const std::string& path)
{
    Bytes b;
    EXPECT_TRUE(testing_support::ReadFile(path, b)) << path;
    return b;
}

// What the core writes for source alone, converted straight through ConvertFile.
Bytes CoreConversion(const std::string& source)
{
    testing_support::TempFolder t;
    const std::string out = t.File("one.qsx");
    const ConvertResult r = ConvertFile(out.c_str(), source.c_str());
    EXPECT_TRUE(r.ok()) << source << ": " << r.reason;
    return Read(out);
}

// Every file below folder, as relative paths with '/' separators.
std::set<std::string> Tree(const std::string& folder)
{
    std::set<std::string> files;
    for (const auto& e : fs::recursive_directory_iterator(folder))
        if (e.is_regular_file())
            files.insert(fs::relative(e.path(), folder).generic_string());
    return files;
}

std::vector<int16_t> Samples(size_t seed)
{
    std::vector<int16_t> s = testing_support::Tone(3000 + seed * 37, 200.0 + 30.0 * seed, 22050, 9000);
    const std::vector<int16_t> n = testing_support::Noise(s.size(), static_cast<uint32_t>(seed), 500);
    for (size_t i = 0; i < s.size(); ++i)
        s[i] = static_cast<int16_t>(s[i] + n[i]);
    return s;
}

struct Wave {
    uint16_t channels = 0;
    uint32_t rate = 0;
    std::vector<int16_t> samples;
};

// Reads a canonical 44-byte-header PCM WAV file as qsx decode writes it.
bool ReadWave(const std::string& path, Wave& w)
{
    const Bytes b = Read(path);
    auto u16 = [&](size_t at) { return static_cast<uint16_t>(b[at] | (b[at + 1] << 8)); };
    auto u32 = [&](size_t at) { return static_cast<uint32_t>(u16(at) | (static_cast<uint32_t>(u16(at + 2)) << 16)); };
    if (b.size() < 44 || std::string(b.begin(), b.begin() + 4) != "RIFF" ||
        std::string(b.begin() + 8, b.begin() + 16) != "WAVEfmt " || u16(20) != 1 || u16(34) != 16 ||
        std::string(b.begin() + 36, b.begin() + 40) != "data" || u32(4) != b.size() - 8 || u32(40) != b.size() - 44)
        return false;
    w.channels = u16(22);
    w.rate = u32(24);
    if (u32(28) != w.rate * w.channels * 2 || u16(32) != w.channels * 2)
        return false;
    w.samples.resize((b.size() - 44) / 2);
    for (size_t i = 0; i < w.samples.size(); ++i)
        w.samples[i] = static_cast<int16_t>(u16(44 + 2 * i));
    return true;
}

bool NoTemporaryFiles(const std::string& folder)
{
    for (const std::string& f : Tree(folder))
        if (Contains(f, ".tmp"))
            return false;
    return true;
}

class Cli : public ::testing::Test {
protected:
    std::string P(const std::string& relative) const { return Join(tmp.Path(), relative); }
    testing_support::TempFolder tmp;
};

// `qsx convert -o OUT DIR FILE`: DIR mirrored under its own name, FILE flat, every
// output byte-identical to converting that file alone; names that do not end in .wav
// are left out of the walk.
TEST_F(Cli, FolderIsMirroredAndFilesGoFlat)
{
    WriteWav(P("Snd/Voices/a.wav"), Samples(1));
    WriteWav(P("Snd/Voices/Sub/b.WAV"), Samples(2));
    WriteWav(P("Snd/Voices/Sub/Deep/c.wav"), Samples(3));
    WriteWav(P("Snd/Voices/voice.final.wav"), Samples(4));
    WriteWav(P("Snd/Voices/clip.wav.bak"), Samples(5));
    fs::create_directories(P("Snd/Voices/Empty"));
    WriteWav(P("Other/take.two.wav"), Samples(6));

    const auto r = RunQsx({"convert", "-o", "OUT", Join("Snd", "Voices"), Join("Other", "take.two.wav")}, tmp.Path());
    EXPECT_EQ(r.exitCode, 0) << r.err;
    const std::set<std::string> expected = {"Voices/a.qsx", "Voices/Sub/b.qsx", "Voices/Sub/Deep/c.qsx",
                                            "Voices/voice.final.qsx", "take.two.qsx"};
    EXPECT_EQ(Tree(P("OUT")), expected);
    const std::map<std::string, std::string> sourceOf = {{"Voices/a.qsx", "Snd/Voices/a.wav"},
                                                         {"Voices/Sub/b.qsx", "Snd/Voices/Sub/b.WAV"},
                                                         {"Voices/Sub/Deep/c.qsx", "Snd/Voices/Sub/Deep/c.wav"},
                                                         {"take.two.qsx", "Other/take.two.wav"}};
    for (const auto& kv : sourceOf)
        EXPECT_EQ(Read(P("OUT/" + kv.first)), CoreConversion(P(kv.second))) << kv.first;

    // Without -o each output goes beside its source, a trailing separator changing nothing.
    const auto beside = RunQsx({"convert", Join("Snd", "Voices") + std::string(1, fs::path::preferred_separator)},
                               tmp.Path());
    EXPECT_EQ(beside.exitCode, 0) << beside.err;
    EXPECT_EQ(Read(P("Snd/Voices/Sub/b.qsx")), Read(P("OUT/Voices/Sub/b.qsx")));
    EXPECT_TRUE(fs::exists(P("Snd/Voices/voice.final.qsx")));
    EXPECT_FALSE(fs::exists(P("Snd/Voices/clip.wav.qsx")));

    // "." and ".." mirror under the folder's real name, never as nothing or above OUT.
    for (const auto& place : {std::make_pair("Snd/Voices", "."), std::make_pair("Snd/Voices/Sub", "..")}) {
        const std::string out = P(std::string("dots") + std::to_string(std::string(place.second).size()));
        const auto dots = RunQsx({"convert", "-o", out, place.second}, P(place.first));
        EXPECT_EQ(dots.exitCode, 0) << dots.err;
        EXPECT_EQ(Tree(out), (std::set<std::string>{"Voices/a.qsx", "Voices/Sub/b.qsx", "Voices/Sub/Deep/c.qsx",
                                                    "Voices/voice.final.qsx"}))
            << place.second;
    }
}

// An ordinary music folder: every file whose name ends in .wav is converted under its
// full name; the others are left out.
TEST_F(Cli, EveryNameEndingInWavIsTakenFromAFolder)
{
    std::set<std::string> expected;
    size_t seed = 1;
    for (const testing_support::NameCase& c : testing_support::kNameCases) {
        WriteWav(P(std::string("Music/") + c.fileName), Samples(seed++));
        if (c.output[0])
            expected.insert(std::string("Music/") + c.output);
    }
    const auto r = RunQsx({"convert", "-o", P("OUT"), P("Music")});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(Tree(P("OUT")), expected);
    EXPECT_TRUE(Contains(r.err, std::to_string(expected.size()) + " files: " + std::to_string(expected.size()) +
                                    " converted, 0 failed")) << r.err;
}

// A data chunk longer than the file: the samples present are converted and the file is
// named and counted; --strict fails it but keeps its output. The streaming marker
// 0xFFFFFFFF ("to the end") is no warning.
TEST_F(Cli, ACutShortSourceIsNamedCountedAndFailedByStrict)
{
    WriteWav(P("Snd/good.wav"), Samples(1));
    const Bytes whole = testing_support::Canonical(testing_support::Tone(44100, 440, 22050, 8000));
    ASSERT_TRUE(testing_support::WriteFile(P("Snd/cut.wav"), Bytes(whole.begin(), whole.begin() + 44 + 44100)));
    const auto streamed = testing_support::WavBuilder()
                              .Format(1, 1, 22050, 16)
                              .RawChunk("data", 0xFFFFFFFF, testing_support::SamplesToBytes(Samples(2)))
                              .Build();
    ASSERT_TRUE(testing_support::WriteFile(P("Snd/streamed.wav"), streamed));

    const auto r = RunQsx({"convert", "-o", P("OUT"), P("Snd")});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(Contains(r.err, "qsx: " + P("Snd/cut.wav") + ": warning: the source was cut short (1.0 of 2.0 seconds "
                                                             "present)")) << r.err;
    EXPECT_FALSE(Contains(r.err, "streamed.wav")) << r.err;
    EXPECT_TRUE(Contains(r.err, "3 files: 3 converted (1 cut short), 0 failed, 0 skipped")) << r.err;
    EXPECT_EQ(Tree(P("OUT")), (std::set<std::string>{"Snd/cut.qsx", "Snd/good.qsx", "Snd/streamed.qsx"}));

    // Named alone, with a doubled separator typed: the message shows the path cleaned.
    fs::remove_all(P("OUT"));
    const auto strict = RunQsx({"convert", "--strict", "-o", P("OUT"), P("Snd") + "//cut.wav", P("Snd/streamed.wav")});
    EXPECT_EQ(strict.exitCode, 3) << strict.err;
    EXPECT_TRUE(Contains(strict.err, "qsx: " + P("Snd/cut.wav") + ": the source was cut short (1.0 of 2.0 seconds "
                                                                  "present)")) << strict.err;
    EXPECT_TRUE(Contains(strict.err, "output kept")) << strict.err;
    EXPECT_TRUE(Contains(strict.err, "2 files: 1 converted, 1 failed")) << strict.err;
    EXPECT_EQ(Tree(P("OUT")), (std::set<std::string>{"cut.qsx", "streamed.qsx"}));
}

// A file named alone is converted whatever its name says; its header decides.
TEST_F(Cli, NamedFileIsConvertedWhateverItsExtension)
{
    WriteWav(P("in/sound.dat"), Samples(7));
    const auto r = RunQsx({"convert", "-o", P("out"), P("in/sound.dat")});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(Read(P("out/sound.qsx")), CoreConversion(P("in/sound.dat")));
}

TEST_F(Cli, DecodeGivesTheEncodersReconstruction)
{
    const std::vector<int16_t> samples = Samples(8);
    WriteWav(P("a.wav"), samples, 16000);
    ASSERT_EQ(RunQsx({"convert", P("a.wav")}).exitCode, 0);

    const auto r = RunQsx({"decode", "-o", P("back.wav"), P("a.qsx")});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    Wave w;
    ASSERT_TRUE(ReadWave(P("back.wav"), w));
    EXPECT_EQ(w.channels, 1);
    EXPECT_EQ(w.rate, 16000u);
    EXPECT_EQ(w.samples, Reconstruct(samples.data(), samples.size()));

    // The channel count is not recorded and the rate can be overridden; the samples stay.
    const auto stereo = RunQsx({"decode", "--channels", "2", "-r", "8000", "-o", P("dir") + "/", P("a.qsx")});
    EXPECT_EQ(stereo.exitCode, 0) << stereo.err;
    Wave s;
    ASSERT_TRUE(ReadWave(P("dir/a.wav"), s));
    EXPECT_EQ(s.channels, 2);
    EXPECT_EQ(s.rate, 8000u);
    EXPECT_EQ(s.samples, w.samples);

    // An existing file is never replaced without -f.
    const Bytes before = Read(P("back.wav"));
    WriteWav(P("a.wav"), Samples(9));
    const auto kept = RunQsx({"decode", "-o", P("back.wav"), P("a.qsx"), "-r", "100"});
    EXPECT_EQ(kept.exitCode, 1);
    EXPECT_TRUE(Contains(kept.err, "exists")) << kept.err;
    EXPECT_EQ(Read(P("back.wav")), before);
    EXPECT_TRUE(NoTemporaryFiles(tmp.Path()));
    EXPECT_EQ(RunQsx({"decode", "-f", "-r", "100", "-o", P("back.wav"), P("a.qsx")}).exitCode, 0);
    ASSERT_TRUE(ReadWave(P("back.wav"), w));
    EXPECT_EQ(w.rate, 100u);
}

TEST_F(Cli, ExitCodesAndUsage)
{
    WriteWav(P("good.wav"), Samples(1));
    testing_support::WriteFile(P("text.wav"), Bytes{'h', 'e', 'l', 'l', 'o'});
    struct Case {
        std::vector<std::string> args;
        int exitCode;
        const char* inErr; // "" to expect stderr empty
        const char* inOut;
    };
    const std::vector<Case> cases = {
        {{}, 2, "usage:", ""},
        {{"frobnicate"}, 2, "unknown command 'frobnicate'", ""},
        {{"convert"}, 2, "usage: qsx convert", ""},
        {{"convert", "-x", P("good.wav")}, 2, "unknown option '-x'", ""},
        {{"convert", "--jobs", "0", P("good.wav")}, 2, "from 1 to 1024", ""},
        {{"convert", "-j"}, 2, "needs a value", ""},
        {{"decode", "-c", "two", P("good.qsx")}, 2, "channel count", ""},
        {{"info"}, 2, "usage: qsx info", ""},
        {{"help", "nothing"}, 2, "unknown command 'nothing'", ""},
        {{"--help"}, 0, "", "convert"},
        {{"help", "decode"}, 0, "", "--channels"},
        {{"convert", "--help"}, 0, "", "--skip-existing"},
        {{"info", "-h"}, 0, "", "usage: qsx info"},
        {{"--version"}, 0, "", "qsx " QSX_VERSION_STRING "\n"},
        {{"convert", "-q", P("good.wav")}, 0, "", ""},
        {{"convert", "-q", P("good.wav"), P("text.wav")}, 3, "text.wav: not a RIFF/WAVE file", ""},
        {{"convert", "-q", P("missing.wav")}, 1, "missing.wav: no such file or folder", ""},
        {{"decode", P("good.wav")}, 1, "good.wav: not a QSX file", ""},
        {{"info", P("good.wav"), P("missing.qsx")}, 1, "missing.qsx: cannot open", "RIFF/WAVE"},
    };
    for (const Case& c : cases) {
        std::string line;
        for (const std::string& a : c.args)
            line += " " + a;
        const auto r = RunQsx(c.args);
        EXPECT_EQ(r.exitCode, c.exitCode) << line << "\n" << r.err;
        if (*c.inErr)
            EXPECT_TRUE(Contains(r.err, c.inErr)) << line << "\nstderr: " << r.err;
        else
            EXPECT_EQ(r.err, "") << line;
        EXPECT_TRUE(Contains(r.out, c.inOut)) << line << "\nstdout: " << r.out;
    }
}

TEST_F(Cli, ParallelOutputEqualsSerialOutput)
{
    for (int i = 0; i < 24; ++i)
        WriteWav(P("src/s" + std::to_string(i) + ".wav"), Samples(static_cast<size_t>(i)));
    const auto one = RunQsx({"convert", "-j", "1", "-o", P("one"), P("src")});
    const auto many = RunQsx({"convert", "-j8", "-o", P("many"), P("src")});
    EXPECT_EQ(one.exitCode, 0) << one.err;
    EXPECT_EQ(many.exitCode, 0) << many.err;
    const std::set<std::string> files = Tree(P("one"));
    EXPECT_EQ(files.size(), 24u);
    EXPECT_EQ(Tree(P("many")), files);
    for (const std::string& f : files)
        EXPECT_EQ(Read(P("many/" + f)), Read(P("one/" + f))) << f;
}

TEST_F(Cli, SummaryCountsAndQuietShowsOnlyErrors)
{
    WriteWav(P("a.wav"), Samples(1));
    WriteWav(P("b.wav"), Samples(2));
    testing_support::WriteFile(P("c.wav"), Bytes(100, 7));
    const auto r = RunQsx({"convert", "-o", P("out"), P("a.wav"), P("b.wav"), P("c.wav")});
    EXPECT_EQ(r.exitCode, 3); // only a file that cannot be converted failed
    EXPECT_TRUE(Contains(r.err, "3 files: 2 converted, 1 failed, 0 skipped;")) << r.err;
    const uint64_t in = fs::file_size(P("a.wav")) + fs::file_size(P("b.wav"));
    const uint64_t out = fs::file_size(P("out/a.qsx")) + fs::file_size(P("out/b.qsx"));
    char ratio[32];
    snprintf(ratio, sizeof ratio, "(ratio %.2f:1)", static_cast<double>(in) / static_cast<double>(out));
    EXPECT_TRUE(Contains(r.err, ratio)) << r.err << " wanted " << ratio;
    EXPECT_TRUE(Contains(r.err, "qsx: " + P("c.wav") + ": not a RIFF/WAVE file\n")) << r.err;
    // Not a terminal: not one progress redraw.
    EXPECT_FALSE(Contains(r.err, "\r")) << r.err;
    EXPECT_FALSE(Contains(r.err, "MB/s"));
    EXPECT_EQ(r.out, "");

    const auto quiet = RunQsx({"convert", "-q", "-o", P("out"), P("a.wav"), P("c.wav")});
    EXPECT_EQ(quiet.exitCode, 3);
    EXPECT_EQ(quiet.err, "qsx: " + P("c.wav") + ": not a RIFF/WAVE file\n");
}

#ifndef _WIN32
// On a terminal the progress line appears at once, never takes the last column, and is
// erased before the summary; -q keeps it away.
TEST_F(Cli, ProgressLineOnlyOnATerminal)
{
    const std::string longName = std::string(90, 'n') + ".wav";
    WriteWav(P("a.wav"), Samples(1));
    WriteWav(P(longName), Samples(2));
    const auto r = cli_testing::RunQsxOnTerminal({"convert", "-j", "1", "-o", P("out"), P(longName), P("a.wav")}, 60);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // The first line comes before any file has begun; the first file begun is named at
    // once, its front cut off to fit.
    EXPECT_EQ(r.err.rfind("\r[0/2   0%] -- MB/s", 0), 0u) << r.err;
    EXPECT_TRUE(Contains(r.err, "\r[0/2   0%] -- MB/s  ...nnnnn")) << r.err;
    EXPECT_TRUE(Contains(r.err, "nnnnnnnnnn.wav")) << r.err;
    const size_t last = r.err.rfind('\r');
    ASSERT_NE(last, std::string::npos);
    EXPECT_EQ(r.err.substr(last + 1).rfind("2 files: 2 converted, 0 failed, 0 skipped;", 0), 0u) << r.err;
    const size_t before = r.err.rfind('\r', last - 1);
    ASSERT_NE(before, std::string::npos);
    const std::string erase = r.err.substr(before + 1, last - before - 1);
    EXPECT_EQ(erase.find_first_not_of(' '), std::string::npos) << "not erased: " << erase;
    size_t start = 0;
    for (size_t end; (end = r.err.find('\r', start)) != std::string::npos; start = end + 1)
        EXPECT_LT(end - start, 60u) << r.err.substr(start, end - start);

    const auto quiet = cli_testing::RunQsxOnTerminal({"convert", "-q", "-o", P("out"), P("a.wav")}, 60);
    EXPECT_EQ(quiet.exitCode, 0);
    EXPECT_EQ(quiet.err, "");
}
#endif

TEST_F(Cli, VerboseReportsRatioSnrAndPeakError)
{
    const std::vector<int16_t> samples = Samples(3);
    WriteWav(P("a.wav"), samples);
    const auto r = RunQsx({"convert", "-v", P("a.wav")});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    const std::vector<int16_t> decoded = Reconstruct(samples.data(), samples.size());
    int peak = 0;
    double signal = 0, noise = 0;
    for (size_t i = 0; i < samples.size(); ++i) {
        const int e = decoded[i] - samples[i];
        peak = std::max(peak, std::abs(e));
        signal += double(samples[i]) * samples[i];
        noise += double(e) * e;
    }
    char snr[64];
    snprintf(snr, sizeof snr, "SNR %.1f dB, peak error %d\n", 10 * std::log10(signal / noise), peak);
    EXPECT_TRUE(Contains(r.err, P("a.wav") + " -> " + P("a.qsx") + ": ")) << r.err;
    EXPECT_TRUE(Contains(r.err, snr)) << r.err << " wanted " << snr;
}

// --skip-existing keeps an output only when it still stands for its source: a complete
// QSX file whose header gives the data size and rate this conversion would write, and
// no older than the source (make's rule); every other output is converted again and
// counted as redone. A file at the output path that is not a QSX file is never
// replaced without -f, with or without --skip-existing.
TEST_F(Cli, SkipExistingKeepsOnlyOutputsThatStillStandForTheirSource)
{
    enum Expect { kSkipped, kRedone, kRefused };
    const struct {
        const char* name;
        Expect expect;
        const char* note; // in the run's messages
    } cases[] = {
        {"same", kSkipped, ""},
        {"cut", kRedone, ": incomplete (shorter than a QSX header"},
        {"longer", kRedone, ": out of date (it holds "},
        {"rate", kRedone, "at 22050 Hz, the source gives 6074 at 8000 Hz)"},
        {"newer", kRedone, ": out of date (older than its source)"},
        {"notes", kRefused, " exists and is not a QSX file; not replaced (use -f)"},
        {"empty", kRefused, " exists and is not a QSX file; not replaced (use -f)"},
    };
    for (const auto& c : cases)
        WriteWav(P(std::string("src/") + c.name + ".wav"), Samples(1));
    ASSERT_EQ(RunQsx({"convert", "-q", "-o", P("out"), P("src")}).exitCode, 0);
    // What became of each since: the source replaced by another sound (other length,
    // other rate), touched after its output, or the output cut or replaced.
    Bytes cut = Read(P("out/src/cut.qsx"));
    cut.resize(20);
    testing_support::WriteFile(P("out/src/cut.qsx"), cut);
    WriteWav(P("src/longer.wav"), Samples(2));
    WriteWav(P("src/rate.wav"), Samples(1), 8000);
    const auto later = fs::last_write_time(P("out/src/newer.qsx")) + std::chrono::seconds(5);
    fs::last_write_time(P("src/newer.wav"), later);
    testing_support::WriteFile(P("out/src/notes.qsx"), Bytes{'n', 'o', 't', 'e', 's', '\n'});
    testing_support::WriteFile(P("out/src/empty.qsx"), Bytes{});
    const Bytes same = Read(P("out/src/same.qsx"));

    for (const bool skip : {true, false}) {
        SCOPED_TRACE(skip ? "--skip-existing" : "the default");
        const auto r = skip ? RunQsx({"convert", "--skip-existing", "-o", P("out"), P("src")})
                            : RunQsx({"convert", "-o", P("out"), P("src")});
        EXPECT_EQ(r.exitCode, 1) << r.err;
        for (const auto& c : cases) {
            const std::string out = P(std::string("out/src/") + c.name + ".qsx");
            const std::string src = P(std::string("src/") + c.name + ".wav");
            if (c.expect == kRefused) {
                EXPECT_TRUE(Contains(r.err, "qsx: " + src + ": " + out + c.note)) << c.name << r.err;
                EXPECT_TRUE(Read(out).size() < 10) << c.name << " was replaced";
            } else {
                EXPECT_EQ(Read(out), CoreConversion(src)) << c.name;
                if (skip && c.expect == kRedone) {
                    EXPECT_TRUE(Contains(r.err, c.note)) << c.name << r.err;
                }
            }
        }
        if (skip) {
            EXPECT_TRUE(Contains(r.err, "7 files: 4 converted (4 redone over incomplete or out-of-date outputs), "
                                        "2 failed, 1 skipped;"))
                << r.err;
            EXPECT_EQ(Read(P("out/src/same.qsx")), same);
        }
    }

    // -f replaces them too, and undoes an earlier --skip-existing.
    const auto forced = RunQsx({"convert", "--skip-existing", "-f", "-o", P("out"), P("src")});
    EXPECT_EQ(forced.exitCode, 0) << forced.err;
    EXPECT_TRUE(Contains(forced.err, "7 converted, 0 failed, 0 skipped")) << forced.err;
    EXPECT_EQ(Read(P("out/src/notes.qsx")), CoreConversion(P("src/notes.wav")));
}

// A read-only earlier output is the user's to keep, and a folder (or a device) at an
// output path is never replaced by a rename: both are named, with -f as without.
TEST_F(Cli, ReadOnlyOutputsAndFoldersAreKeptEvenWithForce)
{
    WriteWav(P("src/ro.wav"), Samples(1));
    WriteWav(P("src/dir.wav"), Samples(2));
    WriteWav(P("src/ok.wav"), Samples(3));
    ASSERT_EQ(RunQsx({"convert", "-q", "-o", P("out"), P("src/ro.wav")}).exitCode, 0);
    const Bytes earlier = Read(P("out/ro.qsx"));
    fs::permissions(P("out/ro.qsx"), fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
    fs::create_directories(P("out/dir.qsx"));
    const struct {
        const char* name;
        const char* message; // after "qsx: SOURCE: "
        const char* code;
    } kept[] = {
        {"ro", "the existing output is read-only; not replaced", "output_read_only"},
        {"dir", " is a folder, not a file; not replaced", "output_not_a_file"},
    };
    for (const char* force : {"", "-f"}) {
        SCOPED_TRACE(*force ? "-f" : "the default");
        std::vector<std::string> args = {"convert", "--json", "-o", P("out"), P("src/ro.wav"), P("src/dir.wav"),
                                         P("src/ok.wav")};
        if (*force)
            args.insert(args.begin() + 1, force);
        const auto r = RunQsx(args);
        EXPECT_EQ(r.exitCode, 1) << r.err;
        for (const auto& k : kept) {
            const std::string source = P(std::string("src/") + k.name + ".wav");
            const std::string output = P(std::string("out/") + k.name + ".qsx");
            const std::string said = *k.message == ' ' ? output + k.message : std::string(k.message);
            EXPECT_TRUE(Contains(r.err, "qsx: " + source + ": " + said)) << k.name << r.err;
            EXPECT_TRUE(Contains(r.out, std::string("\"reason_code\":\"") + k.code + "\"")) << k.name << r.out;
        }
        EXPECT_EQ(Read(P("out/ro.qsx")), earlier);
        EXPECT_TRUE(fs::is_directory(P("out/dir.qsx")));
        EXPECT_EQ(Read(P("out/ok.qsx")), CoreConversion(P("src/ok.wav")));
    }
    fs::permissions(P("out/ro.qsx"), fs::perms::owner_write, fs::perm_options::add);
}

// A WAV file named .qsx is its own output: it is refused as that, -f or not, and not
// sent to -f as a file that is not a QSX file would be.
TEST_F(Cli, AWavNamedQsxIsRefusedAsItsOwnOutput)
{
    WriteWav(P("take.qsx"), Samples(1));
    const Bytes before = Read(P("take.qsx"));
    for (const char* force : {"", "-f"}) {
        SCOPED_TRACE(*force ? "-f" : "the default");
        std::vector<std::string> args = {"convert", P("take.qsx")};
        if (*force)
            args.insert(args.begin() + 1, force);
        const auto r = RunQsx(args);
        EXPECT_EQ(r.exitCode, 1) << r.err;
        EXPECT_TRUE(Contains(r.err, "the output " + P("take.qsx") + " would replace its own source")) << r.err;
        EXPECT_FALSE(Contains(r.err, "use -f")) << r.err;
        EXPECT_EQ(Read(P("take.qsx")), before);
    }
}

TEST_F(Cli, TwoInputsForOneOutputRefuseTheSecond)
{
    WriteWav(P("x/take.wav"), Samples(1));
    WriteWav(P("y/take.wav"), Samples(2));
    WriteWav(P("y/Voices/v.wav"), Samples(3));
    WriteWav(P("z/Voices/v.wav"), Samples(4));
    const auto r = RunQsx({"convert", "-o", P("out"), P("x/take.wav"), P("y/take.wav"), P("y/Voices"), P("z/Voices")});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(Contains(r.err, "qsx: " + P("y/take.wav") + ": would write " + Join(P("out"), "take.qsx")))
        << r.err;
    EXPECT_TRUE(Contains(r.err, "qsx: " + P("z/Voices/v.wav") + ": would write")) << r.err;
    EXPECT_EQ(Read(P("out/take.qsx")), CoreConversion(P("x/take.wav")));
    EXPECT_EQ(Read(P("out/Voices/v.qsx")), CoreConversion(P("y/Voices/v.wav")));
    EXPECT_TRUE(Contains(r.err, "4 files: 2 converted, 2 failed")) << r.err;
}

#ifndef _WIN32
// A file below a path past PATH_MAX (4096 bytes) converts, mirrored below -o and beside
// itself, through a folder walk and when named: the calls reach it one folder at a time.
TEST_F(Cli, FilesBelowPathsPastPathMaxConvert)
{
    std::string folder = P("lib");
    std::string relative = "lib";
    ASSERT_TRUE(fsys::CreateFolder(folder));
    for (char c = 'a'; c < 'a' + 18; ++c) {
        folder += "/" + std::string(240, c);
        relative += "/" + std::string(240, c);
        ASSERT_TRUE(fsys::CreateFolder(folder)) << fsys::LastErrorText();
    }
    const std::string source = folder + "/deep.wav";
    ASSERT_GT(source.size(), 4096u);
    ASSERT_TRUE(testing_support::WriteFile(source, testing_support::Canonical(Samples(1))));
    WriteWav(P("lib/top.wav"), Samples(2));

    const auto walked = RunQsx({"convert", "-o", "out", "lib"}, tmp.Path());
    EXPECT_EQ(walked.exitCode, 0) << walked.err;
    EXPECT_TRUE(Contains(walked.err, "2 files: 2 converted")) << walked.err;
    const std::string mirrored = P("out/" + relative + "/deep.qsx");
    ASSERT_TRUE(fsys::Exists(mirrored));
    Bytes got;
    ASSERT_TRUE(testing_support::ReadFile(mirrored, got));
    Bytes expected;
    {
        testing_support::TempFolder t;
        ASSERT_TRUE(ConvertFile(t.File("x.qsx").c_str(), source.c_str()).ok());
        ASSERT_TRUE(testing_support::ReadFile(t.File("x.qsx"), expected));
    }
    EXPECT_EQ(got, expected);

    const auto named = RunQsx({"convert", source});
    EXPECT_EQ(named.exitCode, 0) << named.err;
    EXPECT_TRUE(fsys::Exists(folder + "/deep.qsx"));
}

// Folders are walked in byte order of the names, whatever the file system's order:
// of take.WAV and take.wav, take.WAV (the lower byte) claims take.qsx everywhere, and
// the files are converted and reported in that order.
TEST_F(Cli, WalkOrderIsTheSameOnEveryFileSystem)
{
    for (const char* name : {"take.wav", "b.wav", "take.WAV", "a.wav", "C.wav"})
        WriteWav(P(std::string("lib/") + name), Samples(std::strlen(name)));
    const auto r = RunQsx({"convert", "-j", "1", "-v", "-o", "out", "lib"}, tmp.Path());
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_TRUE(Contains(r.err, "qsx: " + Join("lib", "take.wav") + ": would write " + Join(Join("out", "lib"), "take.qsx") +
                                    " too, the output of " + Join("lib", "take.WAV")))
        << r.err;
    EXPECT_EQ(Read(P("out/lib/take.qsx")), CoreConversion(P("lib/take.WAV")));
    std::vector<size_t> at;
    for (const char* name : {"C.wav", "a.wav", "b.wav", "take.WAV"})
        at.push_back(r.err.find(Join("lib", name) + " -> "));
    EXPECT_TRUE(std::is_sorted(at.begin(), at.end()) && at.back() != std::string::npos) << r.err;
}
#endif

// Names in any script (and a path past 260 characters) given on the command line and
// through wildcards: each output is byte-identical to the core's own conversion.
// Paths are joined as text, as UTF-8, which is what qsx takes on every platform.
TEST_F(Cli, NamesInEveryScriptAndWildcards)
{
    const std::string sep(1, testing_support::kSeparator);
    const std::string in = tmp.Path() + sep + "in";
    const std::string deep = std::string(100, 'd') + " \xc3\xa9";
    std::string deepFolder = in;
    ASSERT_TRUE(fsys::CreateFolder(in));
    for (int level = 0; level < 3; ++level) {
        deepFolder += sep + deep;
        ASSERT_TRUE(fsys::CreateFolder(deepFolder));
    }
    const std::vector<std::string> names = {"plain.wav",
                                            "caf\xc3\xa9 \xc3\xa9.wav",
                                            "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e\xe3\x81\xae\xe6\xad\x8c.wav",
                                            "\xf0\x9f\x8e\xb5 take.wav",
                                            "Upper.WAV",
                                            ".hidden.wav",
                                            "notes.txt"};
    std::map<std::string, std::string> sourceOf; // output name -> source
    for (size_t i = 0; i < names.size(); ++i) {
        const std::string source = in + sep + names[i];
        ASSERT_TRUE(testing_support::WriteFile(source, testing_support::Canonical(Samples(i), 22050))) << source;
        sourceOf[names[i].substr(0, names[i].rfind('.')) + ".qsx"] = source;
    }
    const std::string deepSource = deepFolder + sep + "\xf0\x9f\x8e\xb5.wav";
    ASSERT_GT(deepSource.size(), 300u);
    ASSERT_TRUE(testing_support::WriteFile(deepSource, testing_support::Canonical(Samples(9), 22050)));
    sourceOf["\xf0\x9f\x8e\xb5.qsx"] = deepSource;

#ifdef _WIN32
    const std::vector<std::string> upper = {"Upper.qsx"}; // the file system ignores case
#else
    const std::vector<std::string> upper = {};
#endif
    auto with = [](std::vector<std::string> a, const std::vector<std::string>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    const struct {
        std::vector<std::string> operands;
        std::vector<std::string> outputs;
    } cases[] = {
        {{in + sep + names[1], in + sep + names[2], in + sep + names[3], deepSource},
         {"caf\xc3\xa9 \xc3\xa9.qsx", "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e\xe3\x81\xae\xe6\xad\x8c.qsx",
          "\xf0\x9f\x8e\xb5 take.qsx", "\xf0\x9f\x8e\xb5.qsx"}},
        {{in + sep + "*.wav"},
         with({"caf\xc3\xa9 \xc3\xa9.qsx", "plain.qsx", "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e\xe3\x81\xae\xe6\xad\x8c.qsx",
               "\xf0\x9f\x8e\xb5 take.qsx"},
              upper)},
        {{in + sep + "?af* ?.wav", in + sep + "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e\xe3\x81\xae?.wav"},
         {"caf\xc3\xa9 \xc3\xa9.qsx", "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e\xe3\x81\xae\xe6\xad\x8c.qsx"}},
        {{in + sep + ".h*"}, {".hidden.qsx"}},
        {{deepFolder + sep + "*"}, {"\xf0\x9f\x8e\xb5.qsx"}},
    };
    int run = 0;
    for (const auto& c : cases) {
        const std::string out = tmp.Path() + sep + "out" + std::to_string(++run);
        const auto r = RunQsx(with({"convert", "-q", "-o", out}, c.operands));
        EXPECT_EQ(r.exitCode, 0) << c.operands[0] << ": " << r.err;
        std::vector<std::string> expected = c.outputs;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(testing_support::ListFiles(out), expected) << c.operands[0];
        for (const std::string& name : c.outputs)
            EXPECT_EQ(Read(out + sep + name), CoreConversion(sourceOf[name])) << name;
    }

    // A pattern that matches nothing is an error naming it; the rest still converts.
    const std::string none = in + sep + "none*.wav";
    const auto r = RunQsx({"convert", "-o", tmp.Path() + sep + "outn", none, in + sep + "plain.wav"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(Contains(r.err, "qsx: " + none + ": no file or folder matches this pattern")) << r.err;
    EXPECT_TRUE(Contains(r.err, "2 files: 1 converted, 1 failed")) << r.err;
    const auto info = RunQsx({"info", none});
    EXPECT_EQ(info.exitCode, 1);
    EXPECT_TRUE(Contains(info.err, none + ": no file or folder matches this pattern")) << info.err;
}

TEST_F(Cli, DecodeRefusesWhatItCannotDecodeWholly)
{
    // No format chunk: the header records rate 0, so decoding needs --rate.
    const Bytes norate = testing_support::WavBuilder().Data(Samples(1)).Build();
    testing_support::WriteFile(P("norate.wav"), norate);
    ASSERT_EQ(RunQsx({"convert", P("norate.wav")}).exitCode, 0);
    const auto r = RunQsx({"decode", P("norate.qsx")});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(Contains(r.err, P("norate.qsx") + ": the header gives no sample rate (0); give one with --rate"))
        << r.err;
    EXPECT_EQ(Read(P("norate.wav")), norate);
    EXPECT_TRUE(NoTemporaryFiles(tmp.Path()));

    // A payload cut short: an error naming the file and no output at all.
    WriteWav(P("long.wav"), Samples(5));
    ASSERT_EQ(RunQsx({"convert", P("long.wav")}).exitCode, 0);
    Bytes qsx = Read(P("long.qsx"));
    qsx.resize(kPackedHeaderSize + 64);
    testing_support::WriteFile(P("cut.qsx"), qsx);
    const auto cut = RunQsx({"decode", "-o", P("dec"), P("cut.qsx"), P("long.qsx")});
    EXPECT_EQ(cut.exitCode, 1);
    EXPECT_TRUE(Contains(cut.err, "qsx: " + P("cut.qsx") + ": damaged payload: payload ends early")) << cut.err;
    EXPECT_EQ(Tree(P("dec")), std::set<std::string>{"long.wav"});
}

TEST_F(Cli, InfoShowsTheHeader)
{
    WriteWav(P("tone.wav"), testing_support::Tone(44100, 440, 22050, 8000));
    ASSERT_EQ(RunQsx({"convert", P("tone.wav")}).exitCode, 0);
    const uint64_t size = fs::file_size(P("tone.qsx"));
    const auto r = RunQsx({"info", P("tone.qsx"), P("tone.wav")});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    char ratio[64];
    snprintf(ratio, sizeof ratio, "%.2f:1", 88200.0 / static_cast<double>(size));
    for (const std::string& line :
         {P("tone.qsx") + ": QSX file\n", std::string("version:          0x100\n"),
          "payload size:     " + std::to_string(size - 32) + " bytes\n",
          std::string("data size:        88200 bytes (44100 samples)\n"), std::string("sample rate:      22050 Hz\n"),
          std::string("bits per sample:  16\n"), std::string("duration:         2.000 s as mono"),
          "ratio:            " + std::string(ratio), P("tone.wav") + ": RIFF/WAVE file\n",
          std::string("convertible:      yes")})
        EXPECT_TRUE(Contains(r.out, line)) << "missing: " << line << "\nin:\n" << r.out;
}

// Sources in other sample formats: info says how they convert or why not, and
// convert -v names the format and the clipped samples; the summary counts the files
// that had some.
TEST_F(Cli, OtherSampleFormatsAreReported)
{
    using testing_support::Bytes;
    const auto wav = [](uint16_t tag, uint16_t bits, const Bytes& data) {
        return testing_support::WavBuilder().Format(tag, 1, 8000, bits).Chunk("data", data).Build();
    };
    Bytes pcm24;
    for (int i = 0; i < 3000; ++i)
        for (int b = 0; b < 3; ++b)
            pcm24.push_back(static_cast<uint8_t>((i * 37) >> (8 * b)));
    Bytes loud; // float samples of 2.0 and -2.0: every one clips
    for (int i = 0; i < 1000; ++i) {
        const float v = i % 2 ? 2.0f : -2.0f;
        uint8_t bytes[4];
        memcpy(bytes, &v, 4);
        loud.insert(loud.end(), bytes, bytes + 4);
    }
    ASSERT_TRUE(testing_support::WriteFile(P("deep.wav"), wav(1, 24, pcm24)));
    ASSERT_TRUE(testing_support::WriteFile(P("loud.wav"), wav(3, 32, loud)));
    ASSERT_TRUE(testing_support::WriteFile(P("adpcm.wav"), wav(2, 4, Bytes(100, 0))));

    const auto info = RunQsx({"info", P("deep.wav"), P("loud.wav"), P("adpcm.wav")});
    for (const std::string& line :
         {std::string("convertible:      yes (24-bit PCM rounded to 16 bits), 3000 samples\n"),
          std::string("convertible:      yes (32-bit float rounded to 16 bits), 1000 samples\n"),
          std::string("convertible:      no: unsupported sample format: format tag 0x0002 (Microsoft ADPCM)")})
        EXPECT_TRUE(Contains(info.out, line)) << "missing: " << line << "\nin:\n" << info.out;

    const auto r = RunQsx({"convert", "-v", "-o", P("out"), P("deep.wav"), P("loud.wav"), P("adpcm.wav")});
    EXPECT_EQ(r.exitCode, 3) << r.err;
    EXPECT_TRUE(Contains(r.err, "deep.qsx: 24-bit PCM, ")) << r.err;
    EXPECT_TRUE(Contains(r.err, "loud.qsx: 32-bit float, ")) << r.err;
    EXPECT_TRUE(Contains(r.err, ", 1000 samples clipped\n")) << r.err;
    EXPECT_TRUE(Contains(r.err, "adpcm.wav: unsupported sample format")) << r.err;
    EXPECT_TRUE(Contains(r.err, "3 files: 2 converted (1 with clipped samples), 1 failed")) << r.err;
}

#ifndef _WIN32
// A name with an escape sequence and a line break in it (POSIX allows both) reaches
// the terminal escaped, from every command and every kind of message: a file's line,
// an error, a warning, a usage error, info's description and compare's figures.
TEST_F(Cli, NoCommandPrintsAControlCharacterOfAName)
{
    const std::string odd = "e\x1b[31m\nZZtail";
    WriteWav(P(odd + ".wav"), Samples(1));
    ASSERT_EQ(RunQsx({"convert", "-q", P(odd + ".wav")}).exitCode, 0);
    const std::string qsx = P(odd + ".qsx");
    ASSERT_TRUE(fs::exists(qsx));
    const std::string missing = P(odd + "-missing.qsx");
    const std::vector<std::vector<std::string>> runs = {
        {"convert", "-v", "-V", "-o", P("out"), P(odd + ".wav"), P(odd + "*.none")},
        {"convert", "--skip-existing", "-v", "-o", P("out"), P(odd + ".wav")},
        {"convert", "-o", P("out"), missing, P("a\x1b" "dir")},
        {"convert", "--" + odd},
        {"decode", "-c", "2", "-o", P("wav-" + odd + "/"), qsx, missing},
        {"decode", "-o", P(odd + ".wav"), qsx},
        {"info", qsx, P(odd + ".wav"), missing},
        {"compare", P(odd + ".wav"), qsx},
        {"compare", P(odd + ".wav"), missing},
        {"help", odd},
    };
    fs::create_directories(P("a\x1b" "dir"));
    for (const auto& args : runs) {
        const auto r = RunQsx(args);
        const std::string both = r.out + r.err;
        SCOPED_TRACE(args.front() + ": " + both);
        EXPECT_FALSE(Contains(both, "\x1b")) << "a raw ESC";
        EXPECT_FALSE(Contains(both, "\nZZtail")) << "a raw line break";
        EXPECT_TRUE(Contains(both, "\\x1B") || Contains(both, "\\x1b")) << "the name shown escaped";
    }
}
#endif

} // namespace
