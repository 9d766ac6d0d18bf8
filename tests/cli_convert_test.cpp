// qsx convert inside the test process, through the qsxcli library: the plan a run
// makes of its paths, and a run whose written files are damaged on purpose.
#include "convert_run.h"
#include "convert_plan.h"
#include "convert_events.h"
#include "report.h"
#include "streams.h"
#include "textwidth.h"
#include "test_support.h"

#include "convert.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <cwchar>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using testing_support::Bytes;

std::string Slashes(std::string path)
{
    std::replace(path.begin(), path.end(), '\\', '/');
    return path;
}

void WriteWav(const std::string& path, size_t seed)
{
    fs::create_directories(fs::u8path(path).parent_path());
    const std::vector<int16_t> samples = testing_support::Tone(2000 + seed * 11, 300.0 + 40.0 * seed, 22050, 8000);
    ASSERT_TRUE(testing_support::WriteFile(path, testing_support::Canonical(samples))) << path;
}

// A job as "SOURCE -> OUTPUT" or "SOURCE: REFUSAL", below root and with '/' between levels.
std::string Describe(const cli::Job& job, const std::string& root)
{
    const std::string prefix = Slashes(root) + "/";
    auto local = [&](const std::string& text) {
        std::string p = Slashes(text);
        for (size_t at = p.find(prefix); at != std::string::npos; at = p.find(prefix, at))
            p.erase(at, prefix.size());
        return p;
    };
    if (!job.refusal.empty())
        return local(job.source) + ": " + local(job.refusal);
    return local(job.source) + " -> " + local(job.output);
}

std::vector<std::string> Describe(const cli::ConversionPlan& plan, const std::string& root)
{
    std::vector<std::string> lines;
    for (const cli::Job& job : plan.jobs)
        lines.push_back(Describe(job, root));
    return lines;
}

// The files every case of the plan table finds.
void MakeTree(const std::string& root)
{
    for (const char* name : {"a.wav", "take.two.wav", "x/take.wav", "y/take.wav", "src/one.wav", "src/sub/Two.WAV",
                             "src/sub/.hidden.wav", "other/one.wav"})
        WriteWav(root + "/" + name, 1);
    testing_support::WriteFile(root + "/src/clip.wav.bak", {1});
    fs::create_directories(fs::u8path(root + "/empty"));
    testing_support::WriteFile(root + "/list.txt", Bytes{});
}

TEST(ConvertPlan, PathsToJobs)
{
    testing_support::TempFolder t;
    const std::string root = t.Path();
    MakeTree(root);
    const std::string r = root + "/";
    const struct {
        const char* what;
        std::vector<std::string> paths; // below root
        const char* outputDir;          // below root, or "" for none
        std::vector<std::string> jobs;
    } cases[] = {
        {"a file goes beside its source", {"a.wav"}, "", {"a.wav -> a.qsx"}},
        {"only the last extension goes", {"take.two.wav"}, "out", {"take.two.wav -> out/take.two.qsx"}},
        {"a folder is mirrored under its own name, .wav files in any case",
         {"src"},
         "out",
         {"src/one.wav -> out/src/one.qsx", "src/sub/.hidden.wav -> out/src/sub/.hidden.qsx",
          "src/sub/Two.WAV -> out/src/sub/Two.qsx"}},
        {"a folder with a trailing separator mirrors the same", {"src/sub/"}, "out",
         {"src/sub/.hidden.wav -> out/sub/.hidden.qsx", "src/sub/Two.WAV -> out/sub/Two.qsx"}},
        {"a missing file is refused", {"nothing.wav"}, "out", {"nothing.wav: no such file or folder"}},
        {"a pattern that matches nothing is refused", {"z*.wav"}, "out", {"z*.wav: no file or folder matches this pattern"}},
        {"a pattern stands for its matches", {"*.wav"}, "out", {"a.wav -> out/a.qsx", "take.two.wav -> out/take.two.qsx"}},
        {"the same file twice is one job", {"a.wav", "a.wav", "./a.wav"}, "out", {"a.wav -> out/a.qsx"}},
        {"a file and its folder are one job each for the same output",
         {"src/one.wav", "src"},
         "",
         {"src/one.wav -> src/one.qsx", "src/sub/.hidden.wav -> src/sub/.hidden.qsx",
          "src/sub/Two.WAV -> src/sub/Two.qsx"}},
        {"the first to claim an output keeps it",
         {"x/take.wav", "y/take.wav"},
         "out",
         {"x/take.wav -> out/take.qsx", "y/take.wav: would write out/take.qsx too, the output of x/take.wav; not converted"}},
        {"folders of one name claim the same outputs",
         {"src", "other"},
         "out2",
         {"src/one.wav -> out2/src/one.qsx", "src/sub/.hidden.wav -> out2/src/sub/.hidden.qsx",
          "src/sub/Two.WAV -> out2/src/sub/Two.qsx", "other/one.wav -> out2/other/one.qsx"}},
        {"an empty folder gives no job", {"empty"}, "out", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        cli::PlanOptions options;
        if (*c.outputDir)
            options.outputDir = fs::u8path(r + c.outputDir).make_preferred().u8string();
        std::vector<std::string> paths;
        for (const std::string& p : c.paths)
            paths.push_back(r + p);
        const cli::ConversionPlan plan = cli::PlanConversion(paths, options);
        EXPECT_TRUE(plan.error.empty()) << plan.error;
        std::vector<std::string> got = Describe(plan, root);
        std::vector<std::string> expected = c.jobs;
        // A folder's walk order is the file system's; only the order of the paths given counts.
        std::sort(got.begin(), got.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(got, expected);
    }
}

TEST(ConvertPlan, ListsAndEmptyFolders)
{
    testing_support::TempFolder t;
    const std::string root = t.Path();
    MakeTree(root);
    const std::string r = root + "/";
    const std::string list = "\n" + r + "take.two.wav\n\n" + r + "x\r\n" + r + "a.wav";
    ASSERT_TRUE(testing_support::WriteFile(r + "list.txt", Bytes(list.begin(), list.end())));
    const std::string nul = r + "a.wav" + std::string(1, '\0') + r + "src/one.wav" + std::string(1, '\0');
    ASSERT_TRUE(testing_support::WriteFile(r + "zero-separated.txt", Bytes(nul.begin(), nul.end())));

    cli::PlanOptions options;
    options.outputDir = r + "out";
    options.lists = {r + "list.txt"};
    // The paths given come first, then each list in order; a name repeated is one job.
    cli::ConversionPlan plan = cli::PlanConversion({r + "a.wav", r + "empty"}, options);
    ASSERT_EQ(plan.emptyFolders.size(), 1u);
    EXPECT_EQ(Slashes(plan.emptyFolders[0]), Slashes(r + "empty"));
    // A line's CR (a list written on Windows) is no part of a name on any platform.
    const std::vector<std::string> fromList = {"a.wav -> out/a.qsx", "take.two.wav -> out/take.two.qsx",
                                               "x/take.wav -> out/x/take.qsx"};
    EXPECT_EQ(Describe(plan, root), fromList);

    options.lists = {r + "zero-separated.txt"};
    options.nulSeparated = true;
    plan = cli::PlanConversion({}, options);
    EXPECT_TRUE(plan.error.empty()) << plan.error;
    EXPECT_EQ(Describe(plan, root), (std::vector<std::string>{"a.wav -> out/a.qsx", "src/one.wav -> out/one.qsx"}));

    options.lists = {r + "list.txt", r + "no such list"};
    plan = cli::PlanConversion({r + "a.wav"}, options);
    EXPECT_TRUE(plan.jobs.empty());
    EXPECT_NE(plan.error.find(r + "no such list: cannot read the list of files (--files-from): "), std::string::npos)
        << plan.error;
}

// Shards split the jobs into disjoint parts that together are the whole, each sorted
// by its output below the output folder and the same whatever the order of the paths.
TEST(ConvertPlan, ShardsAreDisjointAndWhole)
{
    testing_support::TempFolder t;
    const std::string root = t.Path();
    MakeTree(root);
    const std::string r = root + "/";
    const std::vector<std::string> paths = {r + "src", r + "a.wav", r + "take.two.wav", r + "other", r + "nothing.wav"};
    cli::PlanOptions options;
    options.outputDir = r + "out";
    std::multiset<std::string> whole;
    for (const cli::Job& job : cli::PlanConversion(paths, options).jobs)
        whole.insert(Describe(job, root));
    ASSERT_EQ(whole.size(), 7u);
    for (uint64_t count = 1; count <= 4; ++count) {
        std::multiset<std::string> joined;
        for (uint64_t index = 1; index <= count; ++index) {
            options.shardIndex = index;
            options.shardCount = count;
            const cli::ConversionPlan plan = cli::PlanConversion(paths, options);
            if (count > 1) {
                const std::vector<std::string> reversedPaths(paths.rbegin(), paths.rend());
                EXPECT_EQ(Describe(cli::PlanConversion(reversedPaths, options), root), Describe(plan, root))
                    << index << "/" << count;
                for (size_t i = 1; i < plan.jobs.size(); ++i)
                    EXPECT_LT(plan.jobs[i - 1].shardKey, plan.jobs[i].shardKey);
            }
            for (const cli::Job& job : plan.jobs)
                joined.insert(Describe(job, root));
        }
        EXPECT_EQ(joined, whole) << count << " shards";
    }
}

// --verify catches a file damaged between its writing and its check: the damaged file
// never replaces an older good output, and a new one is not left at all.
TEST(ConvertRun, VerifyCatchesADamagedOutputAndKeepsTheOldOne)
{
    testing_support::TempFolder t;
    const std::string a = t.File("a.wav");
    const std::string b = t.File("b.wav");
    WriteWav(a, 1);
    WriteWav(b, 2);
    cli::ConvertOptions options;
    options.outputDir = t.File("out");
    options.quiet = true;
    testing::internal::CaptureStderr();
    ASSERT_EQ(cli::Convert({a}, options), 0) << testing::internal::GetCapturedStderr();
    testing::internal::GetCapturedStderr();
    Bytes good;
    ASSERT_TRUE(testing_support::ReadFile(t.File("out/a.qsx"), good));

    // Flips the lowest bit of the first payload byte of each file written.
    cli::ConvertHooks damage;
    damage.written = [](const std::string& temporary) {
        Bytes bytes;
        ASSERT_TRUE(testing_support::ReadFile(temporary, bytes));
        ASSERT_GT(bytes.size(), 32u);
        bytes[32] ^= 1;
        ASSERT_TRUE(testing_support::WriteFile(temporary, bytes));
    };
    options.verify = true;
    testing::internal::CaptureStderr();
    EXPECT_EQ(cli::Convert({a, b}, options, damage), 1);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("qsx: " + a + ": verify failed"), std::string::npos) << err;
    EXPECT_NE(err.find("qsx: " + b + ": verify failed"), std::string::npos) << err;
    Bytes now;
    ASSERT_TRUE(testing_support::ReadFile(t.File("out/a.qsx"), now));
    EXPECT_EQ(now, good);
    EXPECT_EQ(testing_support::ListFiles(t.File("out")), std::vector<std::string>{"a.qsx"});

    // The damage is real: without --verify it goes through.
    options.verify = false;
    testing::internal::CaptureStderr();
    EXPECT_EQ(cli::Convert({b}, options, damage), 0);
    testing::internal::GetCapturedStderr();
    Bytes damaged;
    ASSERT_TRUE(testing_support::ReadFile(t.File("out/b.qsx"), damaged));
    const std::string clean = t.File("clean.qsx");
    ASSERT_TRUE(ConvertFile(clean.c_str(), b.c_str()).ok());
    Bytes expected;
    ASSERT_TRUE(testing_support::ReadFile(clean, expected));
    ASSERT_EQ(damaged.size(), expected.size());
    EXPECT_NE(damaged, expected);
}

// An interrupted run's summary names the files it never began apart from those that
// failed: they are not failures of their own. The exit status still tells the run.
TEST(ConvertRun, SummaryNamesFilesNeverBegunAsNotStarted)
{
    using cli::Outcome;
    struct Case {
        std::vector<Outcome> outcomes;
        const char* expected; // the summary's counts, up to the bytes
        int exitStatus;
    };
    const Case cases[] = {
        {{Outcome::kConverted, Outcome::kFailed}, "2 files: 1 converted, 1 failed, 0 skipped; ", 1},
        {{Outcome::kConverted, Outcome::kNotStarted, Outcome::kNotStarted},
         "3 files: 1 converted, 0 failed, 0 skipped, 2 not started; ", 1},
        {{Outcome::kFailed, Outcome::kSkipped, Outcome::kNotStarted},
         "3 files: 0 converted, 1 failed, 1 skipped, 1 not started; ", 1},
    };
    for (const Case& c : cases) {
        std::vector<cli::Job> jobs(c.outcomes.size());
        std::vector<cli::JobResult> results(c.outcomes.size());
        for (size_t i = 0; i < c.outcomes.size(); ++i)
            results[i].outcome = c.outcomes[i];
        const cli::RunTally tally = cli::Tally(jobs, results);
        const std::string text = cli::SummaryText(tally, 1.0);
        EXPECT_EQ(text.rfind(c.expected, 0), 0u) << text;
        EXPECT_EQ(cli::ExitStatus(tally), c.exitStatus) << c.expected;
    }
}

bool StopAsked()
{
    return true;
}

// Once the run is asked to stop, the progress line says so instead of a rate and a
// time left the run will never reach; the file in progress stays named.
TEST(ConvertRun, ProgressLineSaysTheRunIsStopping)
{
    cli::Reporter going(false);
    going.StartProgress(2, 1000);
    going.FileStarted(0, "a.wav");
    const std::string before = going.ProgressText(200);
    EXPECT_EQ(before.find("stopping"), std::string::npos) << before;
    EXPECT_NE(before.find("MB/s"), std::string::npos) << before;

    cli::Reporter stopping(false);
    stopping.SetStopRequested(&StopAsked);
    stopping.StartProgress(2, 1000);
    stopping.FileStarted(0, "a.wav");
    EXPECT_EQ(stopping.ProgressText(200),
              "[0/2   0%] stopping after the files in progress; Ctrl-C again to stop now  a.wav");
    // A narrow terminal shortens the words and cuts the name: the line never reaches the
    // last three columns (kept for the echoed "^C" and the wrap), so "\r" can redraw it.
    const struct {
        int columns;
        const char* line;
    } narrow[] = {
        {83, "[0/2   0%] stopping after the files in progress; Ctrl-C again to stop now  a.wav"},
        {82, "[0/2   0%] stopping after the files in progress; Ctrl-C again to stop now"},
        {76, "[0/2   0%] stopping after the files in progress; Ctrl-C again to stop now"},
        {75, "[0/2   0%] stopping; Ctrl-C again to stop now  a.wav"},
        {48, "[0/2   0%] stopping; Ctrl-C again to stop now"},
        {40, "[0/2   0%] stopping  a.wav"},
        {22, "[0/2   0%] stopping"},
        {12, "[0/2   0%"},
        {4, "["},
    };
    for (const auto& c : narrow)
        EXPECT_EQ(stopping.ProgressText(c.columns), c.line) << c.columns << " columns";
    cli::Reporter busy(false);
    busy.StartProgress(12345, 1000);
    busy.FileStarted(0, "a.wav");
    EXPECT_EQ(busy.ProgressText(20), "[0/12345   0%] --");
}

// The progress line counts display columns: a CJK character or an emoji covers two, a
// combining mark none, as the C library's wcwidth says in a UTF-8 locale.
TEST(ProgressLine, ColumnsAreTheTerminalsOwn)
{
    const struct {
        uint32_t c;
        int columns;
    } cases[] = {
        {'a', 1},     {0xE9, 1},    {0x0301, 0},  {0x05B0, 0},  {0x200D, 0},  {0xFE0F, 0},
        {0x2713, 1},  {0x2615, 2},  {0x3042, 2},  {0x6F22, 2},  {0xD55C, 2},  {0xFF21, 2},
        {0x1F3B5, 2}, {0x1F600, 2}, {0x1F9E1, 2}, {0x20000, 2}, {0x0416, 1},  {0x3000, 2},
    };
    for (const auto& c : cases)
        EXPECT_EQ(cli::CodePointColumns(c.c), c.columns) << std::hex << c.c;
#ifndef _WIN32
    // Where a UTF-8 locale is at hand, its wcwidth agrees.
    const std::string before = setlocale(LC_CTYPE, nullptr);
    if (setlocale(LC_CTYPE, "C.UTF-8") || setlocale(LC_CTYPE, "C.utf8")) {
        for (const auto& c : cases)
            EXPECT_EQ(wcwidth(static_cast<wchar_t>(c.c)), c.columns) << std::hex << c.c;
        setlocale(LC_CTYPE, before.c_str());
    }
#endif
}

TEST(ProgressLine, WideNamesAreCutByColumns)
{
    // "交響曲第九番 ... .wav" in two-column characters, an emoji, and a byte that is not UTF-8.
    const std::string wide = "\xE4\xBA\xA4\xE9\x9F\xBF\xE6\x9B\xB2\xE7\xAC\xAC\xE4\xB9\x9D\xE7\x95\xAA";
    const std::string emoji = "\xF0\x9F\x8E\xB5";
    std::string name;
    for (int i = 0; i < 6; ++i)
        name += wide + emoji;
    name += "\xFF.wav";
    EXPECT_EQ(cli::ShownText(name).substr(cli::ShownText(name).size() - 8), "\\xFF.wav");
    EXPECT_EQ(cli::ShownText("a\nb\x1B"), "a\\nb\\x1B");
    for (int columns : {80, 50, 40}) {
        cli::Reporter r(false);
        r.StartProgress(1, 1000);
        r.FileStarted(0, name);
        const std::string line = r.ProgressText(columns);
        // Three columns free, as for a name of single-column characters.
        EXPECT_LE(cli::DisplayColumns(line), static_cast<size_t>(columns - 3)) << line;
        EXPECT_GE(cli::DisplayColumns(line), static_cast<size_t>(columns - 4)) << line;
        EXPECT_EQ(line.substr(line.size() - 8), "\\xFF.wav") << line;
        EXPECT_NE(line.find("..."), std::string::npos) << line;
    }
    // A cut never splits a character, nor leaves a combining mark on the dots.
    EXPECT_EQ(cli::KeepEndColumns(wide, 8), "..." + wide.substr(wide.size() - 6));
    EXPECT_EQ(cli::KeepEndColumns(wide, 9), "..." + wide.substr(wide.size() - 9));
    EXPECT_EQ(cli::KeepEndColumns("zzze\xCC\x81" "ab", 5), "...ab");
    EXPECT_EQ(cli::KeepEndColumns(wide, 12), wide);
}

// What is written into as a stream rather than replaced through a temporary.
TEST(StreamOutputs, DevicesAndStandardOutputAreStreams)
{
    testing_support::TempFolder dir;
    ASSERT_TRUE(testing_support::WriteFile(dir.File("plain.wav"), Bytes{1, 2}));
    EXPECT_TRUE(cli::WritesAsStream("-"));
    EXPECT_FALSE(cli::WritesAsStream(dir.File("plain.wav")));
    EXPECT_FALSE(cli::WritesAsStream(dir.File("missing.wav")));
    EXPECT_FALSE(cli::WritesAsStream(dir.Path()));
#ifdef _WIN32
    EXPECT_TRUE(cli::WritesAsStream("NUL"));
    EXPECT_TRUE(cli::WritesAsStream("nul"));
#else
    EXPECT_TRUE(cli::WritesAsStream("/dev/null"));
#endif
}

} // namespace
