// The conversion operation both front ends drive: the output table, the claims of a
// run, the reasons' table, the run's pool and one file's steps (a stop at once).
#include "conversion.h"
#include "filesystem.h"
#include "outputpolicy.h"
#include "packedheader.h"
#include "reasons.h"
#include "temporaries.h"
#include "test_support.h"
#ifdef __linux__
#include "tmpfs_mount.h"
#endif

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cerrno>
#include <mutex>
#include <set>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

using testing_support::Bytes;
using testing_support::TempFolder;

namespace {

Bytes Wav(size_t samples = 3000)
{
    return testing_support::Canonical(testing_support::Tone(samples, 440, 22050, 9000));
}

Bytes Text()
{
    return {'n', 'o', 't', 'e', 's'};
}

// The first bytes of a QSX file and nothing after: an interrupted earlier output.
Bytes QsxHeaderOnly()
{
    PackedSoundHeader h;
    h.payloadSize = 64;
    uint8_t bytes[kPackedHeaderSize];
    h.ToBytes(bytes);
    return Bytes(bytes, bytes + sizeof bytes);
}

bool MakeReadOnly(const std::string& path)
{
#ifdef _WIN32
    return SetFileAttributesW(fsys::WidePath(path).c_str(), FILE_ATTRIBUTE_READONLY) != 0;
#else
    return chmod(path.c_str(), 0444) == 0;
#endif
}

void MakeWritable(const std::string& path)
{
#ifdef _WIN32
    SetFileAttributesW(fsys::WidePath(path).c_str(), FILE_ATTRIBUTE_NORMAL);
#else
    chmod(path.c_str(), 0644);
#endif
}

using Action = jobs::OutputDecision::Action;
using jobs::Reason;

// One table for both front ends: what stands at the output path, the rules, and what
// the conversion does. The GUI's rules are the defaults (no -f, no --skip-existing).
TEST(OutputTable, WhatStandsAtTheOutputDecides)
{
    enum class Stands { kNothing, kForeign, kEmptyFile, kHeaderOnly, kEarlierOutput, kReadOnlyQsx, kFolder };
    struct Case {
        const char* name;
        Stands stands;
        jobs::OutputRules rules;
        Action action;
        Reason reason;
        bool redo;
    };
    const jobs::OutputRules gui;
    const jobs::OutputRules force{true, false};
    const jobs::OutputRules skip{false, true};
    const Case cases[] = {
        {"nothing there: written", Stands::kNothing, gui, Action::kWrite, Reason::kNone, false},
        {"a foreign file: kept and named", Stands::kForeign, gui, Action::kRefuse, Reason::kOutputNotQsx, false},
        {"an empty file: not ours either", Stands::kEmptyFile, gui, Action::kRefuse, Reason::kOutputNotQsx, false},
        {"a foreign file with -f: replaced", Stands::kForeign, force, Action::kWrite, Reason::kNone, false},
        {"an earlier output cut short: replaced", Stands::kHeaderOnly, gui, Action::kWrite, Reason::kNone, false},
        {"an earlier output: replaced", Stands::kEarlierOutput, gui, Action::kWrite, Reason::kNone, false},
        {"an up-to-date output with --skip-existing: skipped", Stands::kEarlierOutput, skip, Action::kSkip,
         Reason::kUpToDate, false},
        {"an output cut short with --skip-existing: redone", Stands::kHeaderOnly, skip, Action::kWrite, Reason::kNone,
         true},
        {"a read-only output: kept and named", Stands::kReadOnlyQsx, gui, Action::kRefuse, Reason::kOutputReadOnly,
         false},
        {"a read-only output with -f: kept all the same", Stands::kReadOnlyQsx, force, Action::kRefuse,
         Reason::kOutputReadOnly, false},
        {"a folder: never replaced", Stands::kFolder, gui, Action::kRefuse, Reason::kOutputNotAFile, false},
        {"a folder with -f: never replaced", Stands::kFolder, force, Action::kRefuse, Reason::kOutputNotAFile, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder dir;
        const std::string source = dir.File("a.wav");
        const std::string output = dir.File("a.qsx");
        ASSERT_TRUE(testing_support::WriteFile(source, Wav()));
        switch (c.stands) {
        case Stands::kNothing:
            break;
        case Stands::kForeign:
            ASSERT_TRUE(testing_support::WriteFile(output, Text()));
            break;
        case Stands::kEmptyFile:
            ASSERT_TRUE(testing_support::WriteFile(output, {}));
            break;
        case Stands::kHeaderOnly:
            ASSERT_TRUE(testing_support::WriteFile(output, QsxHeaderOnly()));
            break;
        case Stands::kEarlierOutput:
        case Stands::kReadOnlyQsx:
            ASSERT_TRUE(ConvertFile(output.c_str(), source.c_str()));
            if (c.stands == Stands::kReadOnlyQsx) {
                ASSERT_TRUE(MakeReadOnly(output));
            }
            break;
        case Stands::kFolder:
            ASSERT_TRUE(fsys::CreateFolder(output));
            break;
        }
        const jobs::OutputDecision d = jobs::DecideOutput(source, output, c.rules);
        EXPECT_EQ(d.action, c.action);
        EXPECT_EQ(d.reason, c.reason);
        EXPECT_EQ(!d.redo.empty(), c.redo) << d.redo;
        if (c.action == Action::kRefuse) {
            EXPECT_FALSE(d.text.empty());
        }
        if (c.stands == Stands::kReadOnlyQsx)
            MakeWritable(output);
    }
}

#ifndef _WIN32
// A FIFO (or a device) at the output path is never replaced by a rename, even with -f.
TEST(OutputTable, AFifoIsNeverReplaced)
{
    TempFolder dir;
    const std::string source = dir.File("a.wav");
    const std::string output = dir.File("a.qsx");
    ASSERT_TRUE(testing_support::WriteFile(source, Wav()));
    ASSERT_EQ(mkfifo(output.c_str(), 0644), 0);
    const jobs::OutputDecision d = jobs::DecideOutput(source, output, jobs::OutputRules{true, false});
    EXPECT_EQ(d.action, Action::kRefuse);
    EXPECT_EQ(d.reason, Reason::kOutputNotAFile);
    EXPECT_NE(d.text.find(output), std::string::npos) << d.text;
}
#endif

// Every reason has a distinct code and words; a conversion's status keeps its own name.
TEST(Reasons, OneCodeAndOneTextEach)
{
    std::set<std::string> codes;
    for (int i = 1; i <= static_cast<int>(Reason::kDataCutShort); ++i) {
        const Reason r = static_cast<Reason>(i);
        EXPECT_TRUE(codes.insert(jobs::ReasonCode(r)).second) << jobs::ReasonCode(r);
        EXPECT_STRNE(jobs::ReasonText(r), "") << jobs::ReasonCode(r);
    }
    EXPECT_STREQ(jobs::ReasonCode(jobs::ReasonOf(ConvertStatus::kWriteError)), "write_error");
    EXPECT_STREQ(jobs::ReasonCode(jobs::ReasonOf(ConvertStatus::kAborted)), "aborted");
    EXPECT_STREQ(jobs::ReasonText(Reason::kAborted), "aborted while being converted");
    EXPECT_STREQ(jobs::ReasonCode(Reason::kNotStarted), "not_started");
}

// The first source of an output keeps it; the same source again is a repeat, also
// after a later source was refused; any other source is refused naming the owner.
TEST(OutputClaims, FirstSourceKeepsTheOutput)
{
    using Claim = jobs::OutputClaims::Claim;
    struct Step {
        const char* output;
        const char* source;
        Claim expected;
        const char* owner;
    };
    const Step steps[] = {
        {"x", "a", Claim::kNew, ""},   {"x", "b", Claim::kTaken, "a"}, {"x", "a", Claim::kRepeat, ""},
        {"x", "b", Claim::kRepeat, ""}, {"y", "b", Claim::kNew, ""},    {"y", "c", Claim::kTaken, "b"},
    };
    jobs::OutputClaims claims;
    for (const Step& s : steps) {
        SCOPED_TRACE(std::string(s.output) + " from " + s.source);
        std::string owner;
        EXPECT_EQ(claims.Make(s.output, s.source, s.source, owner), s.expected);
        if (s.expected == Claim::kTaken) {
            EXPECT_EQ(owner, s.owner);
        }
    }
    EXPECT_EQ(jobs::ClaimedText("out/x.qsx", "a.wav"), "would write out/x.qsx too, the output of a.wav; not converted");
}

// Workers take every file once, files added while one is busy join the run, and a
// stop leaves the rest untaken.
TEST(RunPool, EachFileOnceAndFilesJoinWhileBusy)
{
    for (unsigned workers : {1u, 3u, 8u}) {
        SCOPED_TRACE(workers);
        jobs::RunPool pool(workers);
        ASSERT_TRUE(pool.Add(5));
        std::vector<std::atomic<int>> taken(12);
        std::atomic<bool> joined{false};
        auto work = [&] {
            size_t i = 0;
            unsigned threads = 0;
            while (pool.Take(i, threads)) {
                EXPECT_GE(threads, 1u);
                ++taken[i];
                // The first file's worker adds more before it finishes: they join.
                if (i == 0 && !joined.exchange(true)) {
                    EXPECT_TRUE(pool.Add(7));
                }
                pool.Finished(i);
            }
        };
        std::vector<std::thread> threads;
        for (unsigned t = 0; t < workers; ++t)
            threads.emplace_back(work);
        for (std::thread& t : threads)
            t.join();
        for (size_t i = 0; i < taken.size(); ++i)
            EXPECT_EQ(taken[i], 1) << i;
        EXPECT_EQ(pool.Begun(), 12u);
        EXPECT_FALSE(pool.Add(1)) << "a run that ended takes nothing more";
    }
}

TEST(RunPool, AStopLeavesTheRestUntaken)
{
    jobs::RunPool pool(2);
    ASSERT_TRUE(pool.Add(10));
    size_t i = 0;
    unsigned threads = 0;
    ASSERT_TRUE(pool.Take(i, threads));
    EXPECT_EQ(threads, 1u) << "ten files in the run on two workers: one thread each";
    pool.StopAfterCurrent();
    EXPECT_FALSE(pool.Cancelled());
    pool.Finished(i);
    EXPECT_FALSE(pool.Take(i, threads));
    EXPECT_EQ(pool.Begun(), 1u);
    jobs::RunPool now(1);
    now.StopNow();
    EXPECT_TRUE(now.Cancelled());
    EXPECT_FALSE(now.Add(1));
}

// The second try of a file that failed for want of room, step by step on one thread
// acting for every worker: what each Take hands out, and whether each end stands.
TEST(RunPool, AFileWithoutRoomBesideOthersIsTriedOnceMoreAlone)
{
    // Steps: 't' takes (the index expected, or -1 for none left), 'e' ends index
    // normally, 'r' ends it for want of room; expect is Finished's answer.
    struct Step {
        char what;
        int index;
        bool expect = true;
        size_t counter = 0; // CounterNumber() after the step
    };
    struct Case {
        const char* name;
        unsigned workers;
        size_t files;
        std::vector<Step> steps;
    };
    const Case cases[] = {
        {"alone the whole time: the failure stands", 2, 2,
         {{'t', 0, true, 1}, {'r', 0, true, 1}, {'t', 1, true, 2}, {'e', 1, true, 2}, {'t', -1, true, 2}}},
        {"beside another from its start: tried again after it, alone", 4, 2,
         {{'t', 0, true, 1}, {'t', 1, true, 1}, {'r', 0, false, 1}, {'e', 1, true, 1}, {'t', 0, true, 2},
          {'r', 0, true, 2}, {'t', -1, true, 2}}},
        {"another began later: company all the same", 4, 2,
         {{'t', 0, true, 1}, {'t', 1, true, 1}, {'e', 1, true, 2}, {'r', 0, false, 1}, {'t', 0, true, 2},
          {'e', 0, true, 2}, {'t', -1, true, 2}}},
        {"two taken back: each alone, in the order of the plan, after the rest", 4, 3,
         {{'t', 0, true, 1}, {'t', 1, true, 1}, {'t', 2, true, 1}, {'r', 1, false, 1}, {'r', 0, false, 1},
          {'e', 2, true, 1}, {'t', 0, true, 2}, {'e', 0, true, 2}, {'t', 1, true, 3}, {'r', 1, true, 3},
          {'t', -1, true, 3}}},
        {"an ordinary failure is never tried again", 4, 2,
         {{'t', 0, true, 1}, {'t', 1, true, 1}, {'e', 0, true, 2}, {'e', 1, true, 2}, {'t', -1, true, 2}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        jobs::RunPool pool(c.workers);
        ASSERT_TRUE(pool.Add(c.files));
        std::set<size_t> held;
        for (size_t n = 0; n < c.steps.size(); ++n) {
            const Step& step = c.steps[n];
            SCOPED_TRACE(n);
            if (step.what == 't') {
                size_t index = 99;
                unsigned threads = 0;
                const bool took = pool.Take(index, threads);
                EXPECT_EQ(took, step.index >= 0);
                if (took) {
                    EXPECT_EQ(index, static_cast<size_t>(step.index));
                    // A second try gets every worker's threads.
                    if (held.erase(index) > 0) {
                        EXPECT_EQ(threads, c.workers);
                    }
                }
            } else {
                const bool stands = pool.Finished(static_cast<size_t>(step.index), step.what == 'r');
                EXPECT_EQ(stands, step.expect);
                if (!stands)
                    held.insert(static_cast<size_t>(step.index));
            }
            EXPECT_EQ(pool.CounterNumber(), step.counter);
        }
        EXPECT_TRUE(held.empty());
        EXPECT_EQ(pool.Ended(), c.files);
    }
}

// While a file is tried alone nothing else begins, not even a file that joined; a stop
// before the second try ends the run without it.
TEST(RunPool, NothingBeginsBesideASecondTryAndAStopForgoesIt)
{
    jobs::RunPool pool(2);
    ASSERT_TRUE(pool.Add(2));
    size_t a = 0;
    size_t b = 0;
    unsigned threads = 0;
    ASSERT_TRUE(pool.Take(a, threads));
    ASSERT_TRUE(pool.Take(b, threads));
    EXPECT_FALSE(pool.Finished(a, true));
    EXPECT_TRUE(pool.Finished(b));
    size_t again = 99;
    ASSERT_TRUE(pool.Take(again, threads));
    EXPECT_EQ(again, a);
    ASSERT_TRUE(pool.Add(1)) << "a drop may still join";
    std::atomic<bool> tookJoined{false};
    size_t joined = 99;
    std::thread other([&] {
        unsigned t = 0;
        if (pool.Take(joined, t)) {
            tookJoined = true;
            pool.Finished(joined);
        }
    });
    // The other worker can only be waiting now; it begins once the second try has ended.
    EXPECT_FALSE(tookJoined);
    EXPECT_TRUE(pool.Finished(again, true)) << "tried once more, never twice";
    other.join();
    EXPECT_TRUE(tookJoined);
    EXPECT_EQ(joined, 2u);
    size_t none = 0;
    EXPECT_FALSE(pool.Take(none, threads));

    jobs::RunPool stopped(2);
    ASSERT_TRUE(stopped.Add(3));
    ASSERT_TRUE(stopped.Take(a, threads));
    ASSERT_TRUE(stopped.Take(b, threads));
    EXPECT_FALSE(stopped.Finished(a, true));
    stopped.StopAfterCurrent();
    EXPECT_TRUE(stopped.Finished(b));
    EXPECT_FALSE(stopped.Take(none, threads)) << "the stop holds the second try back too";
    EXPECT_EQ(stopped.Begun(), 2u);
}

// Which failures count as a full disk: the system's ENOSPC (and a quota) on writing or
// creating the output, whatever the words.
TEST(ConvertOneFile, LacksRoomIsAWriteOrCreateFailureOfAFullDisk)
{
    struct Case {
        jobs::Outcome outcome;
        Reason reason;
        int error;
        bool lacks;
    };
    const Case cases[] = {
        {jobs::Outcome::kFailed, Reason::kWriteError, ENOSPC, true},
        {jobs::Outcome::kFailed, Reason::kCannotCreateOutput, ENOSPC, true},
        {jobs::Outcome::kFailed, Reason::kWriteError, EIO, false},
        {jobs::Outcome::kFailed, Reason::kWriteError, 0, false},
        {jobs::Outcome::kFailed, Reason::kCannotCreateFolder, ENOSPC, false},
        {jobs::Outcome::kFailed, Reason::kAborted, 0, false},
        {jobs::Outcome::kConverted, Reason::kNone, ENOSPC, false},
    };
    for (const Case& c : cases) {
        jobs::FileResult r;
        r.outcome = c.outcome;
        r.reason = c.reason;
        r.converted.outputError = c.error;
        EXPECT_EQ(jobs::LacksRoom(r), c.lacks) << jobs::ReasonCode(c.reason) << " " << c.error;
    }
}

// One file through the operation: written, refused by the table, the folders made,
// and a stop at once in the middle of a long file ends it, leaving no temporary and
// no output.
TEST(ConvertOneFile, StepsOfOneFile)
{
    TempFolder dir;
    const std::string source = dir.File("long.wav");
    ASSERT_TRUE(testing_support::WriteFile(source, Wav(22050 * 20)));
    jobs::FolderMaker folders;
    jobs::FileJob job;
    job.source = source;
    job.output = dir.File("deep") + testing_support::kSeparator + "er" + testing_support::kSeparator + "long.qsx";

    jobs::FileOptions options;
    options.verify = true;
    const jobs::FileResult written = jobs::ConvertOneFile(job, options, folders);
    EXPECT_EQ(written.outcome, jobs::Outcome::kConverted) << written.text;
    EXPECT_TRUE(written.converted.measured);
    EXPECT_TRUE(fsys::Exists(job.output));

    ASSERT_TRUE(testing_support::WriteFile(job.output, Text()));
    const jobs::FileResult kept = jobs::ConvertOneFile(job, options, folders);
    EXPECT_EQ(kept.outcome, jobs::Outcome::kFailed);
    EXPECT_EQ(kept.reason, Reason::kOutputNotQsx);
    testing_support::Bytes now;
    ASSERT_TRUE(testing_support::ReadFile(job.output, now));
    EXPECT_EQ(now, Text());

    jobs::FileJob fresh = job;
    fresh.output = dir.File("stopped.qsx");
    int blocks = 0;
    options.cancelled = [&blocks] { return ++blocks > 2; };
    const jobs::FileResult stopped = jobs::ConvertOneFile(fresh, options, folders);
    EXPECT_EQ(stopped.outcome, jobs::Outcome::kFailed);
    EXPECT_EQ(stopped.reason, Reason::kAborted);
    EXPECT_EQ(stopped.text, "aborted while being converted");
    EXPECT_LE(blocks, 4) << "the coding ends at the first block after the stop";
    uint32_t pid = 0;
    std::string host;
    for (const std::string& name : testing_support::ListFiles(dir.Path()))
        EXPECT_FALSE(fsys::IsTemporaryName(name, pid, host)) << name;
    EXPECT_FALSE(fsys::Exists(fresh.output));
}

// With --skip-existing the table reads the source's header to tell an earlier output
// out of date, and the conversion codes on from that reading: what it gives (the bytes,
// or the failure and its words) is what a conversion from the path alone gives.
TEST(ConvertOneFile, AnOutOfDateOutputIsRedoneFromTheHeaderTheTableRead)
{
    const struct {
        const char* name;
        Bytes source; // empty: no source there
        ConvertStatus status;
    } cases[] = {
        {"a longer source: redone", Wav(5000), ConvertStatus::kOk},
        {"a source that does not convert", Text(), ConvertStatus::kNotWave},
        {"a source gone", {}, ConvertStatus::kCannotOpenInput},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder dir;
        jobs::FileJob job;
        job.source = dir.File("a.wav");
        job.output = dir.File("a.qsx");
        ASSERT_TRUE(testing_support::WriteFile(job.source, Wav()));
        ASSERT_TRUE(ConvertFile(job.output.c_str(), job.source.c_str())) << "the earlier output";
        if (c.source.empty())
            ASSERT_TRUE(fsys::RemoveFile(job.source));
        else
            ASSERT_TRUE(testing_support::WriteFile(job.source, c.source));
        const ConvertResult alone = ConvertFile(dir.File("alone.qsx").c_str(), job.source.c_str());
        jobs::FileOptions options;
        options.rules.skipUpToDate = true;
        jobs::FolderMaker folders;
        const jobs::FileResult r = jobs::ConvertOneFile(job, options, folders);
        EXPECT_EQ(r.redo.rfind("out of date (", 0), 0u) << r.redo;
        EXPECT_EQ(r.converted.status, c.status) << r.converted.reason;
        EXPECT_EQ(r.converted.status, alone.status);
        EXPECT_EQ(r.converted.reason, alone.reason);
        Bytes redone, expected;
        ASSERT_TRUE(testing_support::ReadFile(job.output, redone));
        if (alone) {
            ASSERT_TRUE(testing_support::ReadFile(dir.File("alone.qsx"), expected));
            EXPECT_EQ(redone, expected) << "coded from the first sample";
        } else {
            EXPECT_FALSE(redone.empty()) << "a failed redo keeps the earlier output";
        }
    }
}

// A folder that cannot be made is named with the system's words for every file below it.
TEST(ConvertOneFile, AFolderThatCannotBeMadeFailsEachFileBelowIt)
{
    TempFolder dir;
    const std::string source = dir.File("a.wav");
    ASSERT_TRUE(testing_support::WriteFile(source, Wav()));
    ASSERT_TRUE(testing_support::WriteFile(dir.File("blocked"), Text()));
    jobs::FolderMaker folders;
    for (const char* name : {"a.qsx", "b.qsx"}) {
        jobs::FileJob job;
        job.source = source;
        job.output = dir.File("blocked") + testing_support::kSeparator + "sub" + testing_support::kSeparator + name;
        const jobs::FileResult r = jobs::ConvertOneFile(job, jobs::FileOptions{}, folders);
        EXPECT_EQ(r.outcome, jobs::Outcome::kFailed) << name;
        EXPECT_EQ(r.reason, Reason::kCannotCreateFolder) << name;
        EXPECT_NE(r.text.find("blocked"), std::string::npos) << r.text;
    }
}

#ifdef __linux__
// Four files begun at once on a disk that a fourth file nearly fills: each fails for want
// of room. That file goes once they have all ended (the room the others' temporaries
// took, given back), and each is tried again alone: two fit and are converted, the
// other two fail in the system's words, and nothing is left behind.
TEST(RunPool, FilesThatLackedRoomBesideOthersAreTriedAgainAlone)
{
    TempFolder dir;
    std::vector<std::string> sources;
    uint64_t largest = 0;
    std::vector<Bytes> wanted;
    for (uint32_t i = 0; i < 4; ++i) {
        sources.push_back(dir.File("s" + std::to_string(i) + ".wav"));
        ASSERT_TRUE(testing_support::WriteFile(sources.back(),
                                               testing_support::Canonical(testing_support::Noise(200000, i + 1, 3000))));
        const std::string reference = dir.File("r" + std::to_string(i) + ".qsx");
        ASSERT_TRUE(ConvertFile(reference.c_str(), sources.back().c_str()));
        wanted.emplace_back();
        ASSERT_TRUE(testing_support::ReadFile(reference, wanted.back()));
        largest = std::max<uint64_t>(largest, wanted.back().size());
    }
    const uint64_t room = (largest * 5 / 2 + 4095) / 4096 * 4096;
    testing_support::TmpfsMount disk(dir.File("small"), ("size=" + std::to_string(room / 1024) + "k").c_str());
    if (!disk.Mounted())
        GTEST_SKIP() << "cannot mount a small tmpfs (" << disk.Why() << ")";
    const std::string filler = disk.Path() + "/filler";
    ASSERT_TRUE(testing_support::WriteFile(filler, Bytes(room - 8192, 'x')));

    std::vector<jobs::FileJob> files(4);
    for (size_t i = 0; i < files.size(); ++i) {
        files[i].source = sources[i];
        files[i].output = disk.Path() + "/s" + std::to_string(i) + ".qsx";
    }
    jobs::RunPool pool(4);
    jobs::FolderMaker folders;
    ASSERT_TRUE(pool.Add(files.size()));
    std::vector<jobs::FileResult> results(files.size());
    std::vector<int> tries(files.size(), 0);
    std::vector<int> ends(files.size(), 0);
    std::mutex lock; // guards the vectors and the counts below
    std::condition_variable allTaken;
    size_t taken = 0;
    size_t firstTriesEnded = 0;
    auto work = [&] {
        size_t i = 0;
        unsigned threads = 1;
        while (pool.Take(i, threads)) {
            {
                // The four first tries are in progress together.
                std::unique_lock<std::mutex> hold(lock);
                if (++taken == 4)
                    allTaken.notify_all();
                allTaken.wait(hold, [&] { return taken >= 4; });
                ++tries[i];
            }
            jobs::FileOptions options;
            options.threads = threads;
            const jobs::FileResult r = jobs::ConvertOneFile(files[i], options, folders);
            std::lock_guard<std::mutex> hold(lock);
            if (tries[i] == 1) {
                EXPECT_TRUE(jobs::LacksRoom(r)) << r.text;
                if (++firstTriesEnded == files.size())
                    fsys::RemoveFile(filler);
            }
            if (pool.Finished(i, jobs::LacksRoom(r))) {
                results[i] = r;
                ++ends[i];
            }
        }
    };
    std::vector<std::thread> workers;
    for (int t = 0; t < 4; ++t)
        workers.emplace_back(work);
    for (std::thread& t : workers)
        t.join();

    for (size_t i = 0; i < files.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(tries[i], 2);
        EXPECT_EQ(ends[i], 1) << "each file ends once";
        if (i < 2) {
            EXPECT_EQ(results[i].outcome, jobs::Outcome::kConverted) << results[i].text;
            Bytes got;
            ASSERT_TRUE(testing_support::ReadFile(files[i].output, got));
            EXPECT_EQ(got, wanted[i]);
        } else {
            EXPECT_EQ(results[i].reason, Reason::kWriteError);
            EXPECT_EQ(results[i].text, "cannot write " + files[i].output + ": " + strerror(ENOSPC));
        }
    }
    EXPECT_EQ(testing_support::ListFiles(disk.Path()), (std::vector<std::string>{"s0.qsx", "s1.qsx"}))
        << "no temporary left";
}
#endif

} // namespace

namespace {

// The rule for the temporaries a run finds, on files made in two output folders (and a
// third that does not exist yet): which are removed, which named, which left alone.
TEST(Temporaries, AKilledRunsAreRemovedOthersKept)
{
    TempFolder dir;
    const std::string a = dir.File("a");
    const std::string b = dir.File("b");
    ASSERT_TRUE(fsys::CreateFolder(a));
    ASSERT_TRUE(fsys::CreateFolder(b));
    const std::string here = fsys::HostName();
    const std::string self = std::to_string(fsys::ProcessId());
    enum class Fate { kRemoved, kElsewhere, kLeft };
    const struct {
        std::string folder;
        std::string name;
        size_t bytes;
        Fate fate;
    } cases[] = {
        {a, ".qsx-" + here + "-99999999-0123456789abcdef.tmp", 100, Fate::kRemoved},
        {b, ".qsx-" + here + "-99999998-7.tmp", 20, Fate::kRemoved},
        {b, ".qsx-" + here + "-" + self + "-1.tmp", 5, Fate::kLeft},        // this process's: being written
        {a, ".qsx-other-box-99999999-2.tmp", 5, Fate::kElsewhere},         // another machine's
        {a, ".qsx-99999999-3.tmp", 5, Fate::kLeft},                         // says no machine
        {a, "take.qsx", 5, Fate::kLeft},
        {b, ".qsx-" + here + "-99999999-4.tmp.bak", 5, Fate::kLeft},
    };
    for (const auto& c : cases)
        ASSERT_TRUE(testing_support::WriteFile(c.folder + "/" + c.name, Bytes(c.bytes, 1)));
    ASSERT_TRUE(fsys::CreateFolder(a + "/.qsx-" + here + "-99999999-5.tmp")); // a folder of that name

    // Each folder once, in the order met; an output without a folder is in the working one.
    const std::vector<std::string> folders =
        jobs::OutputFolders({a + "/x.qsx", b + "/y.qsx", a + "/z.qsx", "", dir.File("later") + "/w.qsx"});
    ASSERT_EQ(folders, (std::vector<std::string>{a + "/", b + "/", dir.File("later") + "/"}));
    EXPECT_EQ(jobs::OutputFolders({"w.qsx"}), std::vector<std::string>{""});

    const jobs::TidiedTemporaries tidied = jobs::TidyTemporaries(folders);
    std::vector<std::string> removed, elsewhere;
    for (const auto& c : cases) {
        const std::string path = c.folder + "/" + c.name;
        SCOPED_TRACE(path);
        EXPECT_EQ(fsys::Exists(path), c.fate != Fate::kRemoved);
        if (c.fate == Fate::kRemoved)
            removed.push_back(path);
        if (c.fate == Fate::kElsewhere)
            elsewhere.push_back(path);
    }
    EXPECT_EQ(tidied.RemovedPaths(), removed) << "sorted by path";
    EXPECT_EQ(tidied.RemovedBytes(), 120u);
    EXPECT_TRUE(tidied.notRemoved.empty());
    ASSERT_EQ(tidied.elsewhere.size(), 1u);
    EXPECT_EQ(tidied.elsewhere.begin()->first, "other-box");
    EXPECT_EQ(tidied.elsewhere.begin()->second, elsewhere);
    EXPECT_TRUE(fsys::IsExistingFolder(a + "/.qsx-" + here + "-99999999-5.tmp"));

    // Found again by the next run: the other machine's only.
    const jobs::TidiedTemporaries again = jobs::TidyTemporaries(folders);
    EXPECT_TRUE(again.removed.empty());
    EXPECT_EQ(again.elsewhere.size(), 1u);
}

#ifndef _WIN32
// A link of a temporary's name is no temporary: neither it nor what it leads to goes.
TEST(Temporaries, ALinkOfThatNameIsLeftAlone)
{
    TempFolder dir;
    const std::string outside = dir.File("keep.wav");
    ASSERT_TRUE(testing_support::WriteFile(outside, Bytes(10, 1)));
    ASSERT_TRUE(fsys::CreateFolder(dir.File("out")));
    const std::string link = dir.File("out") + "/.qsx-" + fsys::HostName() + "-99999999-1.tmp";
    ASSERT_EQ(symlink(outside.c_str(), link.c_str()), 0);
    const jobs::TidiedTemporaries tidied = jobs::TidyTemporaries({dir.File("out")});
    EXPECT_TRUE(tidied.Empty());
    EXPECT_TRUE(fsys::NameExists(link));
    EXPECT_TRUE(fsys::Exists(outside));
}
#endif

} // namespace
