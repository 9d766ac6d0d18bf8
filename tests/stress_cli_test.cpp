// `qsx convert -j` over a few hundred small files, stopped at random moments: killed
// outright, interrupted once (it finishes the files in progress and stops), or
// interrupted twice (it ends at once). After every stop each output is either
// complete, byte for byte what a full run writes, or absent; the sources are never
// changed; a run that did not convert everything never exits 0; and a later run
// completes the job. The moments are chosen by the number of outputs already written,
// so the test waits on the output folder, never on a clock.
#include "packedsound.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

using namespace testing_support;
namespace fs = std::filesystem;

namespace {

constexpr size_t kFiles = 300;

struct Tree {
    TempFolder dir;
    std::string in;                      // dir/in: the sources, in three folders
    std::map<std::string, Bytes> source; // relative path (a/x.wav) to bytes
    std::map<std::string, Bytes> output; // relative output path (in/a/x.qsx) to bytes
};

// Writes the sources and, with ConvertFile one at a time, the outputs a full run
// must produce (the command line mirrors the folder `in` below the output folder).
void MakeTree(Tree& t)
{
    t.in = t.dir.File("in");
    std::mt19937 gen(1234);
    const char* const folders[] = {"a", "b", "b/deep"};
    for (const char* f : folders)
        fs::create_directories(fs::path(t.in) / f);
    for (size_t i = 0; i < kFiles; ++i) {
        const size_t n = 50 + gen() % 3000;
        Bytes image;
        switch (i % 4) {
        case 0: image = Canonical(Tone(n, 100 + static_cast<double>(gen() % 2000), 22050, 25000)); break;
        case 1: image = Canonical(Noise(n, static_cast<uint32_t>(i))); break;
        case 2: image = Canonical(GrowingDeltas(n)); break;
        default: image = Canonical(Square(n, 2 + gen() % 100)); break;
        }
        const std::string rel = std::string(folders[i % 3]) + "/f" + std::to_string(i) + ".wav";
        ASSERT_TRUE(WriteFile((fs::path(t.in) / rel).string(), image));
        t.source[rel] = image;
    }
    const std::string scratch = t.dir.File("scratch.qsx");
    for (const auto& [rel, image] : t.source) {
        const ConvertResult r = ConvertFile(scratch.c_str(), (fs::path(t.in) / rel).string().c_str());
        ASSERT_TRUE(r.ok()) << rel << ": " << r.reason;
        Bytes out;
        ASSERT_TRUE(ReadFile(scratch, out));
        t.output["in/" + rel.substr(0, rel.size() - 4) + ".qsx"] = out;
    }
    remove(scratch.c_str());
}

// The regular files below folder, as paths relative to it.
std::vector<std::string> FilesBelow(const std::string& folder)
{
    std::vector<std::string> files;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        if (it->is_regular_file(ec))
            files.push_back(fs::relative(it->path(), folder, ec).generic_string());
    }
    return files;
}

size_t CountOutputs(const std::string& folder)
{
    size_t n = 0;
    for (const std::string& f : FilesBelow(folder))
        n += f.size() > 4 && f.compare(f.size() - 4, 4, ".qsx") == 0;
    return n;
}

struct Child {
    pid_t pid = -1;
    std::string errPath;
};

Child Start(const std::vector<std::string>& args, const std::string& errPath)
{
    Child c;
    c.errPath = errPath;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    if (posix_spawn(&c.pid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
        c.pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return c;
}

// True once the child has ended; status then holds its wait status.
bool Ended(const Child& c, int& status)
{
    return waitpid(c.pid, &status, WNOHANG) == c.pid;
}

std::string ReadText(const std::string& path)
{
    Bytes b;
    ReadFile(path, b);
    return std::string(b.begin(), b.end());
}

enum class Stop { kKill, kInterrupt, kTerminate, kInterruptTwice, kNone };

const char* StopName(Stop s)
{
    switch (s) {
    case Stop::kKill: return "SIGKILL";
    case Stop::kInterrupt: return "SIGINT";
    case Stop::kTerminate: return "SIGTERM";
    case Stop::kInterruptTwice: return "SIGINT twice";
    case Stop::kNone: return "no stop";
    }
    return "?";
}

// What a stopped run left: each file below out is a complete output or (only where
// the run could not clean up) a temporary file. Returns the temporary files.
std::vector<std::string> CheckOutputs(const Tree& t, const std::string& out, const std::string& label)
{
    std::vector<std::string> temporaries;
    for (const std::string& f : FilesBelow(out)) {
        const auto expected = t.output.find(f);
        if (expected == t.output.end()) {
            temporaries.push_back(f);
            EXPECT_TRUE(f.size() > 4 && f.compare(f.size() - 4, 4, ".tmp") == 0) << label << ": unexpected file " << f;
            continue;
        }
        Bytes got;
        EXPECT_TRUE(ReadFile((fs::path(out) / f).string(), got));
        EXPECT_EQ(got, expected->second) << label << ": " << f << " is not the complete output";
    }
    return temporaries;
}

void CheckSources(const Tree& t, const std::string& label)
{
    EXPECT_EQ(FilesBelow(t.in).size(), t.source.size()) << label;
    for (const auto& [rel, image] : t.source) {
        Bytes now;
        EXPECT_TRUE(ReadFile((fs::path(t.in) / rel).string(), now)) << rel;
        EXPECT_EQ(now, image) << label << ": source " << rel << " changed";
    }
}

TEST(StressCli, StoppedAtRandomMomentsLosesNothing)
{
    Tree t;
    MakeTree(t);
    if (HasFatalFailure())
        return;
    const std::string program = QSX_PROGRAM;
    std::mt19937 gen(20261218);
    const Stop stops[] = {Stop::kKill, Stop::kInterrupt, Stop::kTerminate, Stop::kInterruptTwice};
    size_t leftTemporaries = 0;

    for (int round = 0; round < 16; ++round) {
        const Stop stop = round == 15 ? Stop::kNone : stops[round % 4];
        const size_t after = gen() % (kFiles + 20); // past kFiles: the run may finish first
        const std::string out = t.dir.File("out" + std::to_string(round));
        // Every other round continues into the folder of the round before, over the
        // outputs already there.
        const std::string target = round % 2 && round != 15 ? t.dir.File("out" + std::to_string(round - 1)) : out;
        const std::string label = std::string("round ") + std::to_string(round) + ", " + StopName(stop) + " after " +
                                  std::to_string(after) + " outputs";
        SCOPED_TRACE(label);
        const size_t before = CountOutputs(target);

        const Child c = Start({program, "convert", "-j", "8", "-q", "-o", target, t.in}, t.dir.File("err.txt"));
        ASSERT_GT(c.pid, 0) << "cannot start " << program;
        int status = 0;
        bool ended = false;
        while (!(ended = Ended(c, status)) && stop != Stop::kNone && CountOutputs(target) < before + after)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (!ended) {
            switch (stop) {
            case Stop::kKill: kill(c.pid, SIGKILL); break;
            case Stop::kInterrupt: kill(c.pid, SIGINT); break;
            case Stop::kTerminate: kill(c.pid, SIGTERM); break;
            case Stop::kInterruptTwice:
                kill(c.pid, SIGINT);
                kill(c.pid, SIGINT);
                break;
            case Stop::kNone: break;
            }
            ASSERT_EQ(waitpid(c.pid, &status, 0), c.pid);
        }
        const std::string err = ReadText(c.errPath);
        const std::vector<std::string> temporaries = CheckOutputs(t, target, label);
        const size_t outputs = CountOutputs(target);
        const bool complete = outputs == kFiles;
        if (WIFEXITED(status)) {
            // A run that left files unconverted must not say it succeeded.
            if (!complete) {
                EXPECT_NE(WEXITSTATUS(status), 0) << err;
            } else if (ended || stop == Stop::kNone) {
                EXPECT_EQ(WEXITSTATUS(status), 0) << err;
            }
        }
        // A run that could clean up (it exited by itself) leaves no temporary file of
        // its own; those of a killed run before it carry that run's process id.
        const std::string pid = std::to_string(c.pid);
        size_t own = 0;
        for (const std::string& f : temporaries)
            own += f.find("-" + pid + "-") != std::string::npos || f.find("." + pid + "-") != std::string::npos;
        if (WIFEXITED(status)) {
            EXPECT_EQ(own, 0u) << err;
        } else {
            leftTemporaries += own;
        }
        // Ended by the second Ctrl-C, the run says in its last line what it removed.
        if (stop == Stop::kInterruptTwice && WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) {
            const size_t last = err.rfind('\n', err.empty() ? 0 : err.size() - 2);
            const std::string line = err.substr(last == std::string::npos ? 0 : last + 1);
            EXPECT_EQ(line.rfind("qsx: stopped at once; ", 0), 0u) << err;
            EXPECT_TRUE(line.find("temporary file") != std::string::npos) << err;
        }
        if (stop == Stop::kNone) {
            EXPECT_TRUE(complete) << outputs << " of " << kFiles << "\n" << err;
        }
        CheckSources(t, label);
    }

    // A full run over a folder a killed run left behind completes it.
    const std::string last = t.dir.File("out12");
    const Child c = Start({program, "convert", "-j", "8", "-q", "-o", last, t.in}, t.dir.File("err.txt"));
    ASSERT_GT(c.pid, 0);
    int status = 0;
    ASSERT_EQ(waitpid(c.pid, &status, 0), c.pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << ReadText(c.errPath);
    CheckOutputs(t, last, "completing run");
    EXPECT_EQ(CountOutputs(last), kFiles);
    if (leftTemporaries)
        std::printf("note: killed runs left %zu temporary files (a killed process cannot remove them)\n",
                    leftTemporaries);
}

} // namespace
