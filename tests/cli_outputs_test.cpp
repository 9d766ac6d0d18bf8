// qsx writes its outputs safely: nothing at an output path (a link, a device, a FIFO,
// a folder, a file that appeared) is written through or replaced against the rules, a
// stop at any -j leaves no temporary, sizes past 4 GB are told whole, and read errors
// are said in the system's words.
#include "cli_run.h"
#include "convert.h"
#include "test_support.h"
#ifdef __linux__
#include "tmpfs_mount.h"
#endif

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#ifndef _WIN32
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#endif

namespace {

namespace fs = std::filesystem;
using cli_testing::Contains;
using cli_testing::RunQsx;
using testing_support::Bytes;

class Outputs : public cli_testing::InScratchFolder {
protected:
    void Wav(const std::string& relative, size_t samples, uint32_t seed = 1)
    {
        Write(relative, testing_support::Canonical(testing_support::Noise(samples, seed, 3000)));
    }
    // The temporaries below folder.
    std::vector<std::string> Temporaries(const std::string& folder) const
    {
        std::vector<std::string> found;
        if (!fs::exists(folder))
            return found;
        for (const auto& e : fs::recursive_directory_iterator(folder))
            if (e.path().filename().string().rfind(".qsx-", 0) == 0)
                found.push_back(e.path().string());
        return found;
    }
};

#ifndef _WIN32
std::string Text(const std::string& path)
{
    Bytes b;
    return testing_support::ReadFile(path, b) ? std::string(b.begin(), b.end()) : std::string("(unreadable)");
}

// Each thing a user or another program may have put at an output path, against
// convert with and without -f: a link is never written through, and what is not a
// regular file is never replaced, -f or not; the message names what is there.
TEST_F(Outputs, ConvertNeverWritesThroughOrReplacesWhatItMustKeep)
{
    Wav("a.wav", 4000);
    ASSERT_TRUE(testing_support::WriteFile(P("victim.txt"), Bytes{'m', 'i', 'n', 'e'}));
    const std::string victim = P("victim.txt");
    struct Case {
        const char* what;
        std::function<bool(const std::string& at)> make;
        bool force;
        const char* said;              // in the message; empty: converted
        bool keptAsItWas;              // what was at the output is still there, as it was
    };
    const std::vector<Case> cases = {
        {"a link to a file", [&](const std::string& at) { return symlink(victim.c_str(), at.c_str()) == 0; }, false,
         "not a QSX file", true},
        {"a link to a file, -f", [&](const std::string& at) { return symlink(victim.c_str(), at.c_str()) == 0; }, true,
         "", false},
        {"a link to nowhere, -f", [&](const std::string& at) { return symlink(P("made.txt").c_str(), at.c_str()) == 0; },
         true, "symbolic link that leads nowhere", true},
        {"a FIFO", [](const std::string& at) { return mkfifo(at.c_str(), 0600) == 0; }, false, "FIFO", true},
        {"a FIFO, -f", [](const std::string& at) { return mkfifo(at.c_str(), 0600) == 0; }, true, "FIFO", true},
        {"a link to /dev/null, -f", [](const std::string& at) { return symlink("/dev/null", at.c_str()) == 0; }, true,
         "character device", true},
        {"a folder, -f", [](const std::string& at) { return mkdir(at.c_str(), 0700) == 0; }, true, "folder", true},
        {"a device, -f", [](const std::string& at) { return mknod(at.c_str(), S_IFCHR | 0600, makedev(1, 3)) == 0; },
         true, "character device", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string out = P("out" + std::to_string(&c - cases.data()));
        fs::create_directories(out);
        const std::string at = out + "/a.qsx";
        if (!c.make(at)) {
            std::cout << "(" << c.what << " cannot be made here: skipped)\n";
            continue;
        }
        struct stat before {};
        ASSERT_EQ(lstat(at.c_str(), &before), 0);
        std::vector<std::string> args = {"convert", "-o", out, P("a.wav")};
        if (c.force)
            args.insert(args.begin() + 1, "-f");
        const cli_testing::RunResult r = RunQsx(args);
        struct stat after {};
        const bool there = lstat(at.c_str(), &after) == 0;
        if (std::string(c.said).empty()) {
            EXPECT_EQ(r.exitCode, 0) << r.err;
            EXPECT_TRUE(there && S_ISREG(after.st_mode)) << "the output is not a file of its own";
        } else {
            EXPECT_EQ(r.exitCode, 1) << r.err;
            EXPECT_TRUE(Contains(r.err, "qsx: " + P("a.wav") + ": ")) << r.err;
            EXPECT_TRUE(Contains(r.err, at)) << r.err;
            EXPECT_TRUE(Contains(r.err, c.said)) << r.err;
        }
        if (c.keptAsItWas) {
            ASSERT_TRUE(there);
            EXPECT_EQ(after.st_mode, before.st_mode);
            EXPECT_EQ(after.st_ino, before.st_ino);
            EXPECT_EQ(after.st_rdev, before.st_rdev);
        }
        EXPECT_EQ(Text(victim), "mine") << "written through a link";
        EXPECT_FALSE(fs::exists(P("made.txt"))) << "a file was made where a link points";
        EXPECT_TRUE(Temporaries(out).empty());
    }
}

// SIGTERM while hundreds of workers make their temporaries at once: every temporary
// goes, whatever -j, and none is made after the stop. The signal comes as soon as the
// first temporary shows (when the most are being made), and once 150 are live. (More
// than 256 at once, past the table of earlier versions, are counted in the tests of
// the replacing file itself.)
TEST_F(Outputs, StopAtAHighJobCountLeavesNoTemporary)
{
    std::vector<std::string> args = {"convert", "-j", "300", "-o", ""};
    for (int i = 0; i < 300; ++i) {
        const std::string name = "src/" + std::to_string(i) + ".wav";
        ASSERT_NO_FATAL_FAILURE(Wav(name, 60000, static_cast<uint32_t>(i)));
        args.push_back(P(name));
    }
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const std::string out = P("out" + std::to_string(round));
        args[4] = out;
        const pid_t child = cli_testing::StartQsx(args);
        ASSERT_GT(child, 0);
        const size_t wanted = round == 0 ? 1 : 150;
        bool seen = false;
        int status = 0;
        pid_t ended = 0;
        for (int i = 0; i < 60000 && !seen && ended == 0; ++i) {
            seen = Temporaries(out).size() >= wanted;
            if (!seen) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                ended = waitpid(child, &status, WNOHANG);
            }
        }
        if (ended == 0) {
            kill(child, SIGTERM);
            ended = waitpid(child, &status, 0);
        }
        ASSERT_EQ(ended, child);
        ASSERT_TRUE(seen) << "fewer than " << wanted << " temporaries showed";
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
        EXPECT_EQ(Temporaries(out), std::vector<std::string>{});
    }
}

// A source of 5 GiB (a sparse file: a short sound, then a chunk of nothing) is told
// in full in the JSON and the summary, not capped at 4,294,967,295 bytes.
TEST_F(Outputs, SizesPastFourGigabytesAreToldWhole)
{
    const std::string big = P("big.wav");
    const Bytes image = testing_support::WavBuilder()
                            .Format(1, 1, 22050, 16)
                            .Data(testing_support::Tone(2000, 440, 22050, 8000))
                            .RawChunk("junk", 0xFFFFFF00u, {})
                            .Build();
    ASSERT_TRUE(testing_support::WriteFile(big, image));
    const uint64_t size = 5ull << 30;
    ASSERT_EQ(truncate(big.c_str(), static_cast<off_t>(size)), 0);
    const cli_testing::RunResult r = RunQsx({"convert", "--json", "-o", P("out"), big});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    bool file = false;
    bool summary = false;
    size_t start = 0;
    while (start < r.out.size()) {
        const size_t end = r.out.find('\n', start);
        const nlohmann::json e = nlohmann::json::parse(r.out.substr(start, end - start), nullptr, false);
        start = end == std::string::npos ? r.out.size() : end + 1;
        if (!e.is_object() || !e.contains("bytes_in"))
            continue;
        EXPECT_EQ(e["bytes_in"].get<uint64_t>(), size) << e.dump();
        (e.value("type", "") == "summary" ? summary : file) = true;
    }
    EXPECT_TRUE(file && summary) << r.out;
    EXPECT_TRUE(Contains(r.err, "5.37 GB in")) << r.err;
}

#ifdef __linux__
// -j 4 onto a disk with room for two and a half outputs of four: those that failed for
// want of room beside the others are tried again alone, so two are converted, and each
// file says what became of it once, in the order of the command line.
TEST_F(Outputs, AFullDiskConvertsWhatFitsAndEachFileSpeaksOnce)
{
    std::vector<std::string> args = {"convert", "-j", "4", "--json", "-o", P("small")};
    uint64_t largest = 0;
    for (uint32_t i = 0; i < 4; ++i) {
        const std::string name = "s" + std::to_string(i) + ".wav";
        ASSERT_NO_FATAL_FAILURE(Wav(name, 400000, i + 1));
        args.push_back(P(name));
        const std::string reference = P("r" + std::to_string(i) + ".qsx");
        ASSERT_TRUE(ConvertFile(reference.c_str(), P(name).c_str()));
        largest = std::max<uint64_t>(largest, fs::file_size(reference));
    }
    const uint64_t room = (largest * 5 / 2 + 4095) / 4096 * 4096;
    testing_support::TmpfsMount disk(P("small"), ("size=" + std::to_string(room / 1024) + "k").c_str());
    if (!disk.Mounted())
        GTEST_SKIP() << "cannot mount a small tmpfs (" << disk.Why() << ")";
    const cli_testing::RunResult r = RunQsx(args);
    EXPECT_EQ(r.exitCode, 1) << r.err;
    std::vector<std::string> sources;
    size_t converted = 0;
    size_t start = 0;
    while (start < r.out.size()) {
        const size_t end = r.out.find('\n', start);
        const nlohmann::json e = nlohmann::json::parse(r.out.substr(start, end - start), nullptr, false);
        start = end == std::string::npos ? r.out.size() : end + 1;
        if (!e.is_object() || e.value("type", "") != "file")
            continue;
        sources.push_back(e.value("source", ""));
        if (e.value("status", "") == "converted") {
            ++converted;
        } else {
            EXPECT_EQ(e.value("reason_code", ""), "write_error") << e.dump();
            EXPECT_TRUE(Contains(e.value("reason", ""), strerror(ENOSPC))) << e.dump();
        }
    }
    EXPECT_EQ(sources, std::vector<std::string>(args.begin() + 6, args.end())) << r.out;
    EXPECT_EQ(converted, 2u) << r.out;
    // Each failure once on stderr, in the order of the command line.
    size_t at = 0;
    size_t failed = 0;
    for (size_t i = 6; i < args.size(); ++i) {
        const std::string line = "qsx: " + args[i] + ": cannot write ";
        const size_t found = r.err.find(line);
        if (found == std::string::npos)
            continue;
        ++failed;
        EXPECT_GE(found, at) << r.err;
        EXPECT_EQ(r.err.find(line, found + 1), std::string::npos) << "said twice: " << r.err;
        at = found;
    }
    EXPECT_EQ(failed, 2u) << r.err;
    EXPECT_EQ(Temporaries(P("small")), std::vector<std::string>{});
}
#endif

// A file whose every read fails (/proc/self/mem at address 0 reads EIO): each command
// says the system's words, not damage or "not a QSX file".
TEST_F(Outputs, ReadErrorsAreSaidInTheSystemsWords)
{
    const std::string eio = "read error: " + std::string(strerror(EIO));
    const cli_testing::RunResult r = RunQsx({"info", "/proc/self/mem"});
    if (Contains(r.err, "cannot open"))
        GTEST_SKIP() << "/proc/self/mem cannot be opened here";
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(Contains(r.err, "qsx: /proc/self/mem: " + eio)) << r.err;
    EXPECT_FALSE(Contains(r.err, "not a QSX")) << r.err;
}
#endif

// A listed "." or "./" mirrors below -o under the folder's real name, as the operand
// "." does, never as the whole absolute path.
TEST_F(Outputs, ListedDotMirrorsAsTheOperandDot)
{
    Wav("src/a.wav", 500);
    Wav("src/sub/b.wav", 500, 2);
    const cli_testing::RunResult operand = RunQsx({"convert", "-q", "-o", P("by-operand"), "."}, P("src"));
    ASSERT_EQ(operand.exitCode, 0) << operand.err;
    const std::vector<std::string> expected = {"src/a.qsx", "src/sub/b.qsx"};
    for (const char* listed : {".", "./"}) {
        SCOPED_TRACE(listed);
        const std::string list = P("list.txt");
        ASSERT_TRUE(testing_support::WriteFile(list, Bytes(listed, listed + strlen(listed))));
        const std::string out = P(std::string("by-list") + (listed[1] ? "-slash" : ""));
        const cli_testing::RunResult r = RunQsx({"convert", "-q", "-o", out, "--files-from", list}, P("src"));
        ASSERT_EQ(r.exitCode, 0) << r.err;
        for (const std::string& relative : expected) {
            EXPECT_TRUE(fs::exists(fs::path(P("by-operand")) / relative)) << relative;
            EXPECT_TRUE(fs::exists(fs::path(out) / relative)) << relative;
        }
        size_t files = 0;
        for (const auto& e : fs::recursive_directory_iterator(out))
            files += e.is_regular_file() ? 1 : 0;
        EXPECT_EQ(files, expected.size());
    }
}

} // namespace
