// The conversion run over a few hundred small files with ABORT pressed at random
// moments, inside the process: the real progress dialog and worker, and a watcher
// thread in the role of the user. After every run each file is either converted
// completely (byte for byte what ConvertFile writes alone) or has no output at all,
// no temporary file is left, the sources are unchanged, and the dialog always reaches
// its finished state and closes with OK.
#include "fileentry.h"
#include "packedsound.h"
#include "progress.h"
#include "queue.h"
#include "resource.h"
#include "dialog_watch.h"
#include "test_support.h"

#include <commctrl.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace testing_support;
using namespace dialog_watch;
namespace stdfs = std::filesystem;

constexpr int kFiles = 300;
constexpr int kBroken = 6; // of them, not WAV files at all
// How long a wait on a condition may take before the test calls it a hang.
constexpr auto kPatience = std::chrono::seconds(60);

template <class Condition>
bool WaitUntil(Condition done)
{
    return dialog_watch::WaitUntil(done, kPatience);
}

enum class Abort { kNone, kOnce, kTwice, kWithOkPress };

struct Plan {
    Abort abort;
    int afterFiles; // press ABORT once this many files are done
};

struct Seen {
    bool dialog = false;
    bool finished = false; // OK became enabled
    bool forced = false;   // the watcher had to end a hung run
    bool hung = false;
};

void Watch(DWORD uiThread, const Plan& plan, const std::atomic<int>& done, const std::atomic<bool>& returned,
           Seen& seen)
{
    HWND dialog = nullptr;
    WaitUntil([&] { return returned || (dialog = FindThreadWindow(uiThread, IsProgressDialog)) != nullptr; });
    if (!dialog) {
        seen.hung = !returned;
        return;
    }
    seen.dialog = true;
    HWND ok = GetDlgItem(dialog, IDC_PROGRESSOK);
    if (plan.abort != Abort::kNone) {
        WaitUntil([&] { return done >= plan.afterFiles || IsWindowEnabled(ok); });
        Press(dialog, IDC_PROGRESSABORT);
        if (plan.abort == Abort::kTwice)
            Press(dialog, IDC_PROGRESSABORT);
        if (plan.abort == Abort::kWithOkPress)
            Press(dialog, IDC_PROGRESSOK); // ignored until the worker is done
    }
    seen.finished = WaitUntil([&] { return IsWindowEnabled(ok) != FALSE; });
    if (!seen.finished) {
        // A dialog that never finishes would hold the test forever: end it by hand.
        seen.forced = true;
        SendMessageA(dialog, kMsgWorkerDone, 0, 0);
    }
    Press(dialog, IDC_PROGRESSOK);
    // The problem list follows OK when files failed; close it as the user would.
    while (!returned) {
        HWND box = nullptr;
        if (!WaitUntil([&] { return returned || (box = FindThreadWindow(uiThread, IsProblemsBox)) != nullptr; })) {
            seen.hung = true;
            return;
        }
        if (!box)
            break;
        PostMessageA(box, WM_COMMAND, IDOK, 0);
        WaitUntil([&] { return returned || !IsWindow(box); });
    }
}

class StressRun : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        INITCOMMONCONTROLSEX controls{sizeof controls, ICC_PROGRESS_CLASS};
        InitCommonControlsEx(&controls);
    }

    void SetUp() override
    {
        owner = CreateWindowExA(0, "STATIC", "QSX stress owner", WS_OVERLAPPEDWINDOW, 0, 0, 320, 200, nullptr,
                                nullptr, GetModuleHandleA(nullptr), nullptr);
        ASSERT_NE(owner, nullptr);
        runState.hooks = ConversionHooks();
        conversionQueue.Clear();
        source = (stdfs::path(temp.Path()) / "in").string();
        stdfs::create_directories(source);
        std::mt19937 gen(77);
        const std::string scratch = (stdfs::path(temp.Path()) / "scratch.qsx").string();
        for (int i = 0; i < kFiles; ++i) {
            const std::string name = "f" + std::to_string(i);
            const std::string path = (stdfs::path(source) / (name + ".wav")).string();
            Bytes image;
            if (i % (kFiles / kBroken) == 7)
                image = Bytes{'n', 'o', 't', ' ', 'a', ' ', 'w', 'a', 'v'};
            else if (i % 2)
                image = Canonical(Tone(100 + gen() % 1500, 200 + gen() % 3000, 22050, 20000));
            else
                image = Canonical(Noise(100 + gen() % 1500, static_cast<uint32_t>(i)));
            ASSERT_TRUE(WriteFile(path, image));
            sources[name] = image;
            if (ConvertFile(scratch.c_str(), path.c_str())) {
                ASSERT_TRUE(ReadFile(scratch, expected[name + ".qsx"]));
            }
        }
        remove(scratch.c_str());
        ASSERT_EQ(expected.size(), static_cast<size_t>(kFiles - kBroken));
    }

    void TearDown() override
    {
        runState.hooks = ConversionHooks();
        conversionQueue.Clear();
        DestroyWindow(owner);
    }

    void Queue(const std::string& out)
    {
        conversionQueue.SetRootFolder(nullptr);
        conversionQueue.SetOutputFolder(out.c_str());
        for (int i = 0; i < kFiles; ++i) {
            FileEntry entry;
            entry.SetDirectory(source.c_str());
            entry.SetNameAndExtension(("f" + std::to_string(i) + ".wav").c_str());
            conversionQueue.Push(entry);
        }
    }

    Seen Run(const Plan& plan)
    {
        Seen seen;
        std::atomic<int> done{0};
        std::atomic<bool> returned{false};
        runState.hooks.afterFile = [&](HWND, int) { ++done; };
        std::thread watcher(Watch, GetCurrentThreadId(), std::cref(plan), std::cref(done), std::cref(returned),
                            std::ref(seen));
        StartConversion(owner);
        returned = true;
        watcher.join();
        runState.hooks.afterFile = nullptr;
        return seen;
    }

    // Every output complete or absent, nothing else in the folder; returns the count.
    size_t CheckOutputs(const std::string& out, const std::string& label)
    {
        size_t complete = 0;
        std::error_code ec;
        for (const auto& e : stdfs::directory_iterator(out, ec)) {
            const std::string name = e.path().filename().string();
            const auto want = expected.find(name);
            if (want == expected.end()) {
                ADD_FAILURE() << label << ": unexpected file " << name;
                continue;
            }
            Bytes got;
            EXPECT_TRUE(ReadFile(e.path().string(), got));
            EXPECT_EQ(got, want->second) << label << ": " << name << " is not the complete output";
            complete += got == want->second;
        }
        return complete;
    }

    void CheckSources(const std::string& label)
    {
        for (const auto& [name, image] : sources) {
            Bytes now;
            EXPECT_TRUE(ReadFile((stdfs::path(source) / (name + ".wav")).string(), now));
            EXPECT_EQ(now, image) << label << ": source " << name << " changed";
        }
        EXPECT_EQ(ListFiles(source).size(), sources.size()) << label;
    }

    TempFolder temp;
    HWND owner = nullptr;
    std::string source;
    std::map<std::string, Bytes> sources;  // name without extension to bytes
    std::map<std::string, Bytes> expected; // output file name to bytes
};

TEST_F(StressRun, AbortAtRandomMomentsLosesNothing)
{
    std::mt19937 gen(20261218);
    const Abort kinds[] = {Abort::kOnce, Abort::kTwice, Abort::kWithOkPress};
    std::vector<Plan> plans;
    plans.push_back({Abort::kOnce, 0});          // before the first file is done
    plans.push_back({Abort::kOnce, kFiles - 1}); // at the very end
    for (int i = 0; i < 6; ++i)
        plans.push_back({kinds[i % 3], static_cast<int>(gen() % kFiles)});
    plans.push_back({Abort::kNone, 0});

    for (size_t round = 0; round < plans.size(); ++round) {
        const Plan& plan = plans[round];
        const std::string label = "round " + std::to_string(round) + ", abort kind " +
                                  std::to_string(static_cast<int>(plan.abort)) + " after " +
                                  std::to_string(plan.afterFiles) + " files";
        SCOPED_TRACE(label);
        const std::string out = (stdfs::path(temp.Path()) / ("out" + std::to_string(round))).string();
        Queue(out);
        const Seen seen = Run(plan);
        EXPECT_TRUE(seen.dialog);
        EXPECT_TRUE(seen.finished) << "the dialog never reached its finished state";
        EXPECT_FALSE(seen.forced);
        EXPECT_FALSE(seen.hung) << "the dialog or the problem list could not be closed";
        EXPECT_EQ(conversionQueue.Count(), 0u) << "OK leaves the queue empty";
        const size_t complete = CheckOutputs(out, label);
        if (plan.abort == Abort::kNone) {
            EXPECT_EQ(complete, expected.size());
        }
        CheckSources(label);
        std::printf("%s: %zu of %zu outputs complete, none partial\n", label.c_str(), complete, expected.size());
        std::fflush(stdout);
    }
}

} // namespace
