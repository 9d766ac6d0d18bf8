// File entries, the queue and gathering from a real folder tree.
#include "fileentry.h"
#include "filesystem.h"
#include "gather.h"
#include "pathrules.h"
#include "queue.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <cerrno>

using testing_support::TempFolder;

namespace {

// A string and not a char, because a literal plus a char would be pointer arithmetic instead of
// joining text.
const std::string kSep(1, pathrules::NativeStyle::kSeparator);

// Entries return null for what is not set, and building a std::string from null is undefined. The
// marker text also keeps a null apart from an empty string in the comparisons.
std::string Str(const char* s)
{
    return s ? std::string(s) : std::string("(null)");
}

// The test framework builds a new fixture for each test, so each starts with an empty queue and no
// folders set.
class Jobs : public ::testing::Test {
protected:
    // Empties the queue into a sorted list of full source paths.
    std::vector<std::string> Drain()
    {
        std::vector<std::string> paths;
        // The path is copied before PopFront, since the entry belongs to the queue. Problem() is
        // not looked at, so a failed entry would appear here as just another path.
        while (FileEntry* e = queue.Front()) {
            paths.push_back(Str(e->FullPath()));
            queue.PopFront();
        }
        // Sorting hides the order of the walk; tests that are about order read the queue
        // themselves.
        std::sort(paths.begin(), paths.end());
        return paths;
    }
    ConversionQueue queue;
};

// Puts a separator in between whatever the parts are, unlike pathrules::Join. An empty first part
// therefore gives an absolute path on POSIX: Join("", "snd") is /snd.
std::string Join(const std::string& a, const std::string& b)
{
    return a + kSep + b;
}

// Three bytes are no WAV file, which is enough here because gathering goes by the name. A failed
// ASSERT leaves only this helper: the failure is recorded, but the calling test runs on.
void MakeFile(const std::string& path)
{
    ASSERT_TRUE(testing_support::WriteFile(path, {1, 2, 3})) << path;
}

// Callers make the parent folder before its children. As in MakeFile, a failed ASSERT does not end
// the calling test.
void MakeFolder(const std::string& path)
{
    ASSERT_TRUE(fsys::CreateFolder(path)) << path;
}

TEST_F(Jobs, SplitsAtTheLastDot)
{
    for (const testing_support::NameCase& c : testing_support::kNameCases) {
        FileEntry e;
        e.SetNameAndExtension(c.fileName);
        EXPECT_EQ(Str(e.Name()), c.name) << c.fileName;
        EXPECT_EQ(Str(e.Extension()), c.extension) << c.fileName;
        // An empty output in the table marks a name that is not to be converted, so it doubles as
        // the expected answer for the extension.
        EXPECT_EQ(IsWavExtension(e.Extension()), c.output[0] != '\0') << c.fileName;
    }
    // An entry whose extension was never set returns null, so the check has to accept it.
    EXPECT_FALSE(IsWavExtension(nullptr));
}

// Every name of the table through the folder walk and through a drop of the files
// themselves: the same files are taken, under their full names.
TEST_F(Jobs, NamesThroughTheWalkAndTheDrop)
{
    TempFolder t;
    const std::string folder = Join(t.Path(), "Music");
    MakeFolder(folder);
    std::vector<std::string> dropped;
    std::set<std::string> expected;
    for (const testing_support::NameCase& c : testing_support::kNameCases) {
        MakeFile(Join(folder, c.fileName));
        dropped.push_back(Join(folder, c.fileName));
        // Only names with an output in the table are expected back. The expected paths are built
        // under OUT/Music, the folder the lambda below hands to ComposeOutputEntry.
        if (c.output[0])
            expected.insert(Join(Join("OUT", "Music"), c.output));
    }
    // The outputs of what was queued to convert; the failed entries' paths go to named.
    auto outputs = [&](std::set<std::string>& named) {
        // Drains the queue, so the walk and the drop below each start from an empty one. The set
        // named is added to and never cleared here; the drop's check relies on the walk having
        // left it empty.
        std::set<std::string> names;
        while (FileEntry* e = queue.Front()) {
            if (e->Problem()) {
                named.insert(Str(e->FullPath()));
            } else {
                FileEntry o;
                // With a null root the output goes flat into the given folder, whatever the
                // directory of the source.
                ComposeOutputEntry(*e, nullptr, Join("OUT", "Music").c_str(), o);
                names.insert(Str(o.FullPath()));
            }
            queue.PopFront();
        }
        return names;
    };
    PassedOver passed;
    std::set<std::string> named;
    ScanFolder(folder.c_str(), queue, &passed);
    EXPECT_EQ(outputs(named), expected) << "the walk";
    EXPECT_TRUE(named.empty()) << "other files in a walked folder are no problem";
    // Each file of the table is either queued or counted, so the two numbers must add up to the
    // files made.
    EXPECT_EQ(passed.count, dropped.size() - expected.size()) << "but are counted as passed over";

    // Dropped beside WAV files, the other files are named in the run's problem list.
    HandleDropPaths(dropped, queue);
    // The same expected set as for the walk: how a file arrives must not change which output it
    // gets.
    EXPECT_EQ(outputs(named), expected) << "the drop";
    for (const testing_support::NameCase& c : testing_support::kNameCases)
        EXPECT_EQ(named.count(Join(folder, c.fileName)), c.output[0] ? 0u : 1u) << c.fileName;
}

TEST_F(Jobs, NewEntryIsNullAndFullPathNeedsNameAndExtension)
{
    // Unset fields are null, not empty. FullPath needs a name and an extension; the directory may
    // be missing, and then no separator is put in front of the name.
    FileEntry e;
    EXPECT_EQ(e.Directory(), nullptr);
    EXPECT_EQ(e.Name(), nullptr);
    EXPECT_EQ(e.Extension(), nullptr);
    EXPECT_EQ(e.FullPath(), nullptr);
    e.SetDirectory("dir");
    e.SetNameAndExtension("a.wav");
    // Taking the extension away again must make FullPath null, even though the directory and the
    // name are still there.
    e.SetExtension(nullptr);
    EXPECT_EQ(e.FullPath(), nullptr);
    e.SetExtension("wav");
    EXPECT_EQ(Str(e.FullPath()), "dir" + kSep + "a.wav");
    e.SetDirectory(nullptr);
    EXPECT_EQ(Str(e.FullPath()), "a.wav");
}

TEST_F(Jobs, FullPathOfADirectoryWithTrailingSeparatorStillOpens)
{
    TempFolder t;
    MakeFile(Join(t.Path(), "a.wav"));
    FileEntry e;
    // FullPath adds its separator regardless, so the path gets two in a row. That is accepted
    // because the system opens such a path all the same, which the last check proves on a real
    // file.
    e.SetDirectory((t.Path() + kSep).c_str());
    e.SetNameAndExtension("a.wav");
    EXPECT_EQ(Str(e.FullPath()), t.Path() + kSep + kSep + "a.wav");
    EXPECT_TRUE(fsys::Exists(e.FullPath()));
}

TEST_F(Jobs, AssignCopiesAndLeavesTheSourceAlone)
{
    FileEntry source;
    source.SetDirectory("snd");
    source.SetNameAndExtension("a.wav");
    const std::string sourcePath = Str(source.FullPath());
    FileEntry out;
    out.SetNameAndExtension("old.txt");
    // The result is dropped on purpose: composing a path for old.txt first means that a path kept
    // from before the Assign would show up in the next check.
    out.FullPath();
    out.Assign(source);
    out.SetExtension("qsx");
    EXPECT_EQ(Str(out.FullPath()), "snd" + kSep + "a.qsx");
    EXPECT_EQ(Str(source.FullPath()), sourcePath);
    EXPECT_EQ(Str(source.Extension()), "wav");

    FileEntry empty;
    // Assigning an empty entry must clear the fields that were set, not just copy those the source
    // has.
    out.Assign(empty);
    EXPECT_EQ(out.Directory(), nullptr);
    EXPECT_EQ(out.FullPath(), nullptr);
}

TEST_F(Jobs, RebaseDirectoryOnTheEntry)
{
    const std::string root = kSep + "snd" + kSep;
    FileEntry e;
    e.SetDirectory((kSep + "snd" + kSep + "voices").c_str());
    // With either argument null the directory stays as it was; a rebase needs both the root and
    // the output folder.
    e.RebaseDirectory(nullptr, "out");
    EXPECT_EQ(Str(e.Directory()), kSep + "snd" + kSep + "voices");
    e.RebaseDirectory(root.c_str(), nullptr);
    EXPECT_EQ(Str(e.Directory()), kSep + "snd" + kSep + "voices");
    // Voices lies below the root, so only the root part is replaced: /snd/voices becomes
    // out/voices.
    e.RebaseDirectory(root.c_str(), "out");
    EXPECT_EQ(Str(e.Directory()), "out" + kSep + "voices");
    FileEntry noDirectory;
    noDirectory.RebaseDirectory(root.c_str(), "out");
    EXPECT_EQ(noDirectory.Directory(), nullptr);
}

TEST_F(Jobs, ComposeOutputEntry)
{
    FileEntry source;
    // The empty first part gives the directory a leading separator, so that it lies below the root
    // used further down.
    source.SetDirectory(Join(Join("", "snd"), "voices").c_str());
    source.SetNameAndExtension("a.WAV");
    const std::string root = kSep + "snd" + kSep;
    FileEntry out;

    // The same out entry serves all three calls, so each call must replace what the one before
    // left in it. Without a root the directory of the source is dropped entirely.
    ComposeOutputEntry(source, nullptr, "out", out);
    EXPECT_EQ(Str(out.FullPath()), "out" + kSep + "a.qsx");
    // With the root /snd/ the rest of the directory, voices, is kept below the output folder.
    ComposeOutputEntry(source, root.c_str(), "out", out);
    EXPECT_EQ(Str(out.FullPath()), Join(Join("out", "voices"), "a.qsx"));
    // Without an output folder only the extension changes.
    ComposeOutputEntry(source, nullptr, nullptr, out);
    EXPECT_EQ(Str(out.FullPath()), Join(Str(source.Directory()), "a.qsx")) << "beside its source";
    EXPECT_EQ(Str(source.Extension()), "WAV");
}

TEST_F(Jobs, MakeDirectoriesCreatesEveryLevel)
{
    TempFolder t;
    const std::string deep = Join(Join(Join(t.Path(), "Out"), "Voices"), "Intro");
    MakeDirectories(deep.c_str());
    EXPECT_TRUE(fsys::IsExistingFolder(deep));
    MakeDirectories(deep.c_str()); // existing levels are passed over
    EXPECT_TRUE(fsys::IsExistingFolder(deep));
    // Null and empty have no levels to make; the calls only have to return.
    MakeDirectories(nullptr);
    MakeDirectories("");
}

TEST_F(Jobs, QueueIsFirstInFirstOutWithIndependentCopies)
{
    EXPECT_EQ(queue.Front(), nullptr);
    EXPECT_EQ(queue.Count(), 0u);
    queue.PopFront(); // harmless on an empty queue

    FileEntry e;
    e.SetDirectory("d");
    e.SetNameAndExtension("one.wav");
    // The same entry is pushed twice and then renamed, so the checks below can tell copies from
    // references to e.
    queue.Push(e);
    queue.Push(e);
    e.SetNameAndExtension("two.wav");
    queue.Push(e);
    ASSERT_EQ(queue.Count(), 3u);

    FileEntry* first = queue.Front();
    ASSERT_NE(first, nullptr);
    // Changes the front entry in place; the second copy of one.wav must still have its own wav
    // extension after the pop.
    first->SetExtension("qsx");
    // Enough pushes to make a growing container move its elements. Callers hold the pointer from
    // Front while more files join, so it must stay valid until PopFront.
    for (int i = 0; i < 100; ++i)
        queue.Push(e); // the front entry does not move
    EXPECT_EQ(queue.Front(), first);
    EXPECT_EQ(Str(first->Name()), "one");
    queue.PopFront();
    EXPECT_EQ(Str(queue.Front()->Extension()), "wav") << "the second copy is its own";
    EXPECT_EQ(Str(queue.Front()->Name()), "one");
    queue.PopFront();
    EXPECT_EQ(Str(queue.Front()->Name()), "two");
    // 3 entries, plus 100 pushed, less 2 popped.
    EXPECT_EQ(queue.Count(), 101u);
    queue.Clear();
    EXPECT_EQ(queue.Front(), nullptr);
    EXPECT_EQ(queue.Count(), 0u);
}

TEST_F(Jobs, QueueFolders)
{
    EXPECT_EQ(queue.RootFolder(), nullptr);
    EXPECT_EQ(queue.OutputFolder(), nullptr);
    // The text is overwritten after the call, so a queue that kept the pointer instead of a copy
    // would no longer say root.
    std::string text = "root";
    queue.SetRootFolder(text.c_str());
    // An empty output folder is a value of its own and must not come back as null.
    queue.SetOutputFolder("");
    text = "changed";
    EXPECT_EQ(Str(queue.RootFolder()), "root");
    EXPECT_EQ(Str(queue.OutputFolder()), "");
    queue.SetRootFolder(nullptr);
    EXPECT_EQ(queue.RootFolder(), nullptr);

    // Each entry keeps the root it was pushed with.
    EXPECT_EQ(queue.FrontRoot(), nullptr) << "an empty queue";
    FileEntry e;
    e.SetDirectory("dir");
    e.SetNameAndExtension("a.wav");
    // The root in force at Push goes with the entry. Setting null or another root later changes
    // only what is pushed afterwards, so items with different roots can wait in one queue.
    queue.SetRootFolder("first");
    queue.Push(e);
    queue.SetRootFolder(nullptr);
    queue.Push(e);
    queue.SetRootFolder("later");
    EXPECT_EQ(Str(queue.FrontRoot()), "first");
    queue.PopFront();
    EXPECT_EQ(queue.FrontRoot(), nullptr);
    queue.Clear();
}

TEST_F(Jobs, AddFileTakesTheDirectoryUpToTheOffset)
{
    const std::string path = "snd" + kSep + "a.wav";
    // The offset is where the name starts: snd and its separator are 4 characters. The directory
    // keeps that separator, so the full path below has two.
    AddFile(path.c_str(), 4, queue);
    // A file of another type is left out without a failed entry.
    AddFile(("snd" + kSep + "b.txt").c_str(), 4, queue);
    AddFile("c.Wav", 0, queue);
    // An offset past the end of the path queues nothing, and neither does a null path. With the
    // text file also left out, 2 of the 5 calls count.
    AddFile("d.wav", 99, queue);
    AddFile(nullptr, 0, queue);
    ASSERT_EQ(queue.Count(), 2u);
    EXPECT_EQ(Str(queue.Front()->Directory()), "snd" + kSep);
    EXPECT_EQ(Str(queue.Front()->FullPath()), "snd" + kSep + kSep + "a.wav");
    queue.PopFront();
    // Offset 0 sets an empty directory, not a null one, and the full path still gets no leading
    // separator.
    EXPECT_EQ(Str(queue.Front()->Directory()), "");
    EXPECT_EQ(Str(queue.Front()->FullPath()), "c.Wav");
}

// Snd/a.wav
// Snd/Voices/{x.WAV, voice.final.wav, clip.wav.bak, notes.txt, .wav}
// Snd/Voices/Sub/{y.wav}  Snd/Voices/Sub/Deeper/{z.Wav}  Snd/Voices/Empty/
class JobsTree : public Jobs {
protected:
    void SetUp() override
    {
        Jobs::SetUp();
        snd = Join(temp.Path(), "Snd");
        voices = Join(snd, "Voices");
        sub = Join(voices, "Sub");
        deeper = Join(sub, "Deeper");
        // Parents stand before their children in this list, since the folders are made one at a
        // time.
        for (const std::string& f : {snd, voices, sub, deeper, Join(voices, "Empty")})
            MakeFolder(f);
        for (const std::string& f : {Join(snd, "a.wav"), Join(voices, "x.WAV"), Join(voices, "voice.final.wav"),
                                     Join(voices, "clip.wav.bak"), Join(voices, "notes.txt"), Join(voices, ".wav"),
                                     Join(sub, "y.wav"), Join(deeper, "z.Wav")})
            MakeFile(f);
    }
    // The files the walk of Voices must take, sorted as Drain sorts its result so the two compare
    // directly. Snd/a.wav lies above Voices and is not among them.
    std::vector<std::string> VoicesFiles() const
    {
        std::vector<std::string> v = {Join(voices, "voice.final.wav"), Join(voices, "x.WAV"), Join(sub, "y.wav"),
                                      Join(deeper, "z.Wav")};
        std::sort(v.begin(), v.end());
        return v;
    }
    TempFolder temp;
    std::string snd, voices, sub, deeper;
};

TEST_F(JobsTree, ScanFolderQueuesWavFilesOnly)
{
    ScanFolder(voices.c_str(), queue);
    EXPECT_EQ(queue.RootFolder(), nullptr) << "the walk leaves the root alone";
    EXPECT_EQ(Drain(), VoicesFiles());
}

TEST_F(JobsTree, ScanFolderIsDepthFirst)
{
    ScanFolder(voices.c_str(), queue);
    std::vector<std::string> directories;
    while (FileEntry* e = queue.Front()) {
        directories.push_back(Str(e->Directory()));
        queue.PopFront();
    }
    // Whatever order the file system lists in, a subfolder is walked whole when it is
    // met: the entries of each subtree come out as one run.
    for (const std::string& top : {sub, deeper}) {
        // Collects the positions of the entries in or below top. The separator added to the prefix
        // keeps a sibling whose name merely starts the same from counting.
        std::vector<size_t> at;
        for (size_t i = 0; i < directories.size(); ++i)
            if (directories[i] == top || directories[i].rfind(top + kSep, 0) == 0)
                at.push_back(i);
        ASSERT_FALSE(at.empty()) << top;
        // Positions without a gap satisfy last - first + 1 == count: 2 and 3 give 2, but 2 and 4
        // give 3 for two entries, meaning something from outside the subtree came in between.
        EXPECT_EQ(at.back() - at.front() + 1, at.size()) << top;
    }
}

// What cannot be listed is named once, as a failed entry with the system's reason.
TEST_F(JobsTree, ScanFolderOfWhatCannotBeListed)
{
    const std::string missing = Join(temp.Path(), "missing");
    // A missing folder and a file given as a folder each leave one failed entry; null leaves none,
    // hence the count of 2.
    ScanFolder(missing.c_str(), queue);
    ScanFolder(Join(voices, "x.WAV").c_str(), queue);
    ScanFolder(nullptr, queue);
    ASSERT_EQ(queue.Count(), 2u);
    for (const std::string& path : {missing, Join(voices, "x.WAV")}) {
        FileEntry* e = queue.Front();
        EXPECT_EQ(Str(e->FullPath()), path);
        ASSERT_NE(e->Problem(), nullptr);
        EXPECT_EQ(std::string(e->Problem()).rfind("cannot list the folder: ", 0), 0u) << e->Problem();
        // The reason is worded by the system, so only its presence is checked, not its text.
        EXPECT_GT(std::strlen(e->Problem()), std::strlen("cannot list the folder: ")) << "with the reason";
        queue.PopFront();
    }
}

#ifndef _WIN32
// A subfolder that cannot be listed is named once and the walk goes on past it.
TEST_F(JobsTree, AnUnlistableSubfolderIsNamedAndTheWalkGoesOn)
{
    if (geteuid() == 0)
        GTEST_SKIP() << "permissions do not stop root from listing a folder";
    const std::string locked = Join(voices, "Locked");
    MakeFolder(locked);
    MakeFile(Join(locked, "hidden.wav"));
    ASSERT_EQ(chmod(locked.c_str(), 0), 0);
    ScanFolder(voices.c_str(), queue);
    // Access is given back before any check, so the tree can be listed and deleted again even when
    // the test fails.
    chmod(locked.c_str(), 0755);
    std::vector<std::string> converted;
    std::vector<std::string> failed;
    while (FileEntry* e = queue.Front()) {
        (e->Problem() ? failed : converted).push_back(Str(e->FullPath()) + (e->Problem() ? std::string(": ") + e->Problem() : ""));
        queue.PopFront();
    }
    std::sort(converted.begin(), converted.end());
    EXPECT_EQ(converted, VoicesFiles());
    // Exactly one entry, for the folder itself: hidden.wav could not be seen, so it is not
    // reported.
    EXPECT_EQ(failed, (std::vector<std::string>{locked + ": cannot list the folder: " + std::strerror(EACCES)}));
}
#endif

TEST_F(JobsTree, DroppedFolderMirrorsBelowItsParent)
{
    HandleDropPaths({voices}, queue);
    // The root is the parent of the dropped folder, with its separator. That keeps the level
    // Voices in the outputs; a root at Voices itself would lose it.
    EXPECT_EQ(Str(queue.FrontRoot()), snd + kSep);
    const std::string out = Join(temp.Path(), "Out");
    std::set<std::string> outputs;
    // The count is taken once before the loop, as each pop lowers it.
    for (uint32_t n = queue.Count(); n > 0; --n) {
        FileEntry o;
        ComposeOutputEntry(*queue.Front(), queue.FrontRoot(), out.c_str(), o);
        outputs.insert(Str(o.FullPath()));
        // Voices holds two of the files, so its folder is asked for again when it already exists.
        MakeDirectories(o.Directory());
        EXPECT_TRUE(fsys::IsExistingFolder(o.Directory())) << Str(o.Directory());
        queue.PopFront();
    }
    const std::string ov = Join(out, "Voices");
    EXPECT_EQ(outputs, (std::set<std::string>{Join(ov, "voice.final.qsx"), Join(ov, "x.qsx"), Join(Join(ov, "Sub"), "y.qsx"),
                                              Join(Join(Join(ov, "Sub"), "Deeper"), "z.qsx")}));
}

// Every dropped item is its own root: a folder mirrors under its own name, a file goes
// flat, wherever the other items of the drop lie (the rule of qsx convert -o).
TEST_F(JobsTree, EveryDroppedItemIsItsOwnRoot)
{
    const std::string a = Join(snd, "a.wav");
    const std::string missing = Join(sub, "gone");
    const std::string V = "Voices", S = Join(V, "Sub");
    const std::vector<std::string> voicesOut = {Join(V, "voice.final.qsx"), Join(V, "x.qsx"), Join(S, "y.qsx"),
                                                Join(Join(S, "Deeper"), "z.qsx")};
    // Both lists are taken by value, so adding to one leaves voicesOut as it was for the other
    // cases.
    auto with = [](std::vector<std::string> v, std::vector<std::string> more) {
        v.insert(v.end(), more.begin(), more.end());
        return v;
    };
    // A dropped file that is also inside a dropped folder appears twice, as x.qsx and as
    // Voices/x.qsx, because each item brings its own root. A file that is not WAV counts as failed
    // only when something else of the drop was queued.
    struct Case {
        const char* what;
        std::vector<std::string> paths;
        std::vector<std::string> outputs; // below the output folder
        size_t failed;
    } cases[] = {
        {"a file alone is flat", {a}, {"a.qsx"}, 0},
        {"files alone are flat; the text file is named", {a, Join(voices, "x.WAV"), Join(voices, "notes.txt")},
         {"a.qsx", "x.qsx"}, 1},
        {"a folder mirrors under its own name", {voices}, voicesOut, 0},
        {"a trailing separator is dropped", {voices + kSep + kSep}, voicesOut, 0},
        {"a folder and a file from elsewhere: each its own root", {sub, a},
         {"a.qsx", Join("Sub", "y.qsx"), Join(Join("Sub", "Deeper"), "z.qsx")}, 0},
        {"a folder and a file inside it: the folder keeps its own level", {voices, Join(voices, "x.WAV")},
         with(voicesOut, {"x.qsx"}), 0},
        {"folders from two levels", {deeper, voices}, with(voicesOut, {Join("Deeper", "z.qsx")}), 0},
        {"an unreadable item is a failed entry", {missing}, {}, 1},
        {"and takes no part in the others", {missing, voices}, voicesOut, 1},
        {"only files that are not WAV: nothing queued", {Join(voices, "notes.txt")}, {}, 0},
    };
    const std::string out = Join(temp.Path(), "Out");
    for (Case& c : cases) {
        // A root left from earlier must not reach the new entries; a drop with items resets it to
        // null.
        queue.SetRootFolder("stale");
        HandleDropPaths(c.paths, queue);
        EXPECT_EQ(queue.RootFolder(), nullptr) << c.what;
        std::vector<std::string> outputs;
        size_t failed = 0;
        // The pop stands in the loop header so that the continue for a failed entry still moves on
        // to the next one.
        for (; queue.Front(); queue.PopFront()) {
            if (queue.Front()->Problem()) {
                ++failed;
                continue;
            }
            FileEntry o;
            ComposeOutputEntry(*queue.Front(), queue.FrontRoot(), out.c_str(), o);
            const std::string p = Str(o.FullPath());
            EXPECT_EQ(p.rfind(out + kSep, 0), 0u) << c.what << ": " << p;
            // EXPECT does not stop the loop, and substr throws when its start is past the end. The
            // min keeps a wrong, short path a plain test failure.
            outputs.push_back(p.substr(std::min(p.size(), out.size() + 1)));
        }
        std::sort(outputs.begin(), outputs.end());
        std::sort(c.outputs.begin(), c.outputs.end());
        EXPECT_EQ(outputs, c.outputs) << c.what;
        EXPECT_EQ(failed, c.failed) << c.what;
    }

    queue.SetRootFolder("kept");
    // With no items the drop leaves even the root folder set before it.
    HandleDropPaths({}, queue);
    EXPECT_EQ(Str(queue.RootFolder()), "kept") << "an empty drop changes nothing";
}

// A drop that queues nothing keeps the names left out for the message; an unreadable
// item carries the system's reason.
TEST_F(JobsTree, WhatADropLeavesOutIsNamed)
{
    PassedOver passed;
    HandleDropPaths({Join(voices, "notes.txt"), Join(voices, "clip.wav.bak")}, queue, &passed);
    EXPECT_EQ(queue.Count(), 0u);
    // Only the names are kept, without their folder, in the order they were dropped.
    EXPECT_EQ(passed.names, (std::vector<std::string>{"notes.txt", "clip.wav.bak"}));
    EXPECT_EQ(PassedOverText(passed), "notes.txt\nclip.wav.bak");

    PassedOver many;
    // 13 names are added but just the first kKept are stored; the text closes with how many were
    // not, here 3.
    for (int i = 0; i < 13; ++i)
        many.Add("n" + std::to_string(i) + ".txt");
    EXPECT_EQ(many.names.size(), PassedOver::kKept);
    EXPECT_EQ(PassedOverText(many).substr(PassedOverText(many).rfind('\n') + 1), "...and 3 more");

    const std::string gone = Join(voices, "gone.wav");
    // The name ends in .wav but the file does not exist. It is queued as a failed entry, not
    // passed over, so the run can report it.
    HandleDropPaths({gone}, queue, &passed);
    ASSERT_EQ(queue.Count(), 1u);
    EXPECT_EQ(Str(queue.Front()->FullPath()), gone);
#ifndef _WIN32
    // strerror gives the exact wording on POSIX; for Windows only the presence of a reason is
    // checked.
    EXPECT_EQ(Str(queue.Front()->Problem()), std::string("cannot be read: ") + std::strerror(ENOENT));
#else
    EXPECT_GT(Str(queue.Front()->Problem()).size(), std::string("cannot be read: ").size()) << "with the reason";
#endif
    FileEntry copy;
    copy.Assign(*queue.Front());
    EXPECT_EQ(Str(copy.Problem()), Str(queue.Front()->Problem())) << "a copy keeps the problem";
}

TEST_F(JobsTree, FileAndFolderFromOneFolder)
{
    // What one root at the folder they share gives: the file in the output folder
    // itself, the folder mirrored below it.
    HandleDropPaths({Join(snd, "a.wav"), voices}, queue);
    const std::string out = Join(temp.Path(), "Out");
    // One file dropped by itself and the four below Voices.
    EXPECT_EQ(queue.Count(), 5u);
    for (; queue.Front(); queue.PopFront()) {
        FileEntry mine, shared;
        ComposeOutputEntry(*queue.Front(), queue.FrontRoot(), out.c_str(), mine);
        ComposeOutputEntry(*queue.Front(), (snd + kSep).c_str(), out.c_str(), shared);
        // The strings may differ in separators: rebasing Snd itself onto the output gives a
        // directory ending in a separator, and FullPath adds another. ShownPath brings both to one
        // form, so only the places are compared.
        EXPECT_EQ(pathrules::ShownPath<pathrules::NativeStyle>(Str(mine.FullPath())),
                  pathrules::ShownPath<pathrules::NativeStyle>(Str(shared.FullPath())));
    }
}

TEST_F(JobsTree, ItemsFromOtherFoldersStayInsideTheOutput)
{
    // Files from two folders and a folder from a third.
    HandleDropPaths({Join(voices, "x.WAV"), Join(snd, "a.wav"), sub}, queue);
    const std::string out = Join(temp.Path(), "Out");
    std::set<std::string> outputs;
    for (uint32_t n = queue.Count(); n > 0; --n) {
        FileEntry o;
        ComposeOutputEntry(*queue.Front(), queue.FrontRoot(), out.c_str(), o);
        const std::string p = Str(o.FullPath());
        EXPECT_EQ(p.rfind(out + kSep, 0), 0u) << p;
        // Being below the output folder by its text is not enough, as a .. level further on could
        // lead out again.
        EXPECT_EQ(p.find(kSep + ".." + kSep), std::string::npos) << p;
        outputs.insert(p);
        queue.PopFront();
    }
    // The set merges equal paths, so 4 means that x.WAV, a.wav, y.wav and z.Wav each kept an
    // output of their own.
    EXPECT_EQ(outputs.size(), 4u) << "no two sources share an output";
}

// Paths grow with depth to about 400 characters, past Windows' MAX_PATH.
TEST_F(Jobs, DeepTreeIsWalked)
{
    TempFolder t;
    std::string folder = t.Path();
    std::vector<std::string> expected;
    int depth = 0;
    // Each level adds a separator and one letter, so 200 levels add 400 characters. A failure
    // breaks out instead of asserting, and the depth reached then shows in the check below.
    for (; depth < 200; ++depth) {
        const std::string next = Join(folder, "d");
        if (!fsys::CreateFolder(next))
            break;
        if (!testing_support::WriteFile(Join(next, "f.wav"), {0}))
            break;
        // Moves down only once both the folder and its file exist, so expected never names a file
        // that was not made.
        folder = next;
        expected.push_back(Join(folder, "f.wav"));
    }
    ASSERT_EQ(depth, 200);
    ScanFolder(t.Path().c_str(), queue);
    const std::vector<std::string> found = Drain();
    std::sort(expected.begin(), expected.end());
    ASSERT_EQ(found.size(), expected.size()) << "of a tree " << depth << " levels deep";
    // Stops at the first difference, since one missing file shifts all that follow.
    for (size_t i = 0; i < found.size() && i < expected.size(); ++i)
        if (found[i] != expected[i]) {
            ADD_FAILURE() << "first difference at level " << i << ": " << expected[i].size() << " characters";
            break;
        }
}

#ifndef _WIN32
// Below a path past PATH_MAX (4096 bytes), where the system's calls do not take the
// whole path: the walk still finds the file, and it opens by its path.
TEST_F(Jobs, TreePastPathMaxIsWalked)
{
    TempFolder t;
    std::string folder = t.Path();
    // 20 levels of 240 characters and a separator come to 4820, past the limit, while each single
    // name stays within the usual 255 bytes.
    for (char c = 'a'; c < 'a' + 20; ++c) {
        folder = Join(folder, std::string(240, c));
        MakeFolder(folder);
    }
    const std::string file = Join(folder, "deep.wav");
    MakeFile(file);
    // Guards the premise: with a shorter path the test would pass without testing anything.
    ASSERT_GT(file.size(), 4096u);
    ScanFolder(t.Path().c_str(), queue);
    EXPECT_EQ(Drain(), std::vector<std::string>{file});
    testing_support::Bytes back;
    EXPECT_TRUE(testing_support::ReadFile(file, back));
}
#endif

// Each folder's items go in byte order of their names, subfolders walked where they
// fall, whatever order they were made in (which is the order some file systems list).
TEST_F(Jobs, WalkGoesInByteOrderOfNames)
{
    TempFolder t;
    // Capitals sort before the underscore and that before small letters. The last name expected
    // starts with the byte C3, which comes after z only if bytes are compared as unsigned; as
    // signed chars it would come first.
    const std::vector<std::string> made = {"m.wav", "B.wav", "sub", "_.wav", "a.wav", "\xc3\xa9.wav", "A1.wav", "z.wav"};
    for (const std::string& name : made) {
        if (name == "sub") {
            MakeFolder(Join(t.Path(), name));
            for (const char* inner : {"y.wav", "c.wav", "x.wav"})
                MakeFile(Join(Join(t.Path(), name), inner));
        } else {
            MakeFile(Join(t.Path(), name));
        }
    }
    ScanFolder(t.Path().c_str(), queue);
    std::vector<std::string> order;
    while (FileEntry* e = queue.Front()) {
        const std::string full = Str(e->FullPath());
        // Cuts off the temporary folder and its separator, leaving the path relative to the walk.
        order.push_back(full.substr(t.Path().size() + 1));
        queue.PopFront();
    }
    EXPECT_EQ(order, (std::vector<std::string>{"A1.wav", "B.wav", "_.wav", "a.wav", "m.wav", Join("sub", "c.wav"),
                                               Join("sub", "x.wav"), Join("sub", "y.wav"), "z.wav",
                                               "\xc3\xa9.wav"}));
}

// Names in any script, and below a path longer than 260 characters, come out of the
// walk exactly as they were made (UTF-8 inside), split into name and extension.
TEST_F(Jobs, NamesInEveryScriptAreWalked)
{
    TempFolder t;
    // Each such level is 127 bytes, so three of them nested pass 300 bytes with room to spare.
    const std::string deep = std::string(60, 'x') + " \xc3\xa9t\xc3\xa9 " + std::string(60, 'y');
    const std::vector<std::string> folders = {
        "plain", "caf\xc3\xa9 \xc3\xa9", "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e\xe3\x81\xae\xe6\xad\x8c",
        "\xf0\x9f\x8e\xb5 take", Join(Join(Join(deep, deep), deep), "\xf0\x9f\x8e\xb5")};
    std::vector<std::string> expected;
    for (const std::string& relative : folders) {
        std::string made = t.Path();
        size_t at = 0;
        // The bound is <= because at becomes size + 1 after the last level, which ends the loop;
        // the folders are made one by one from the top.
        while (at <= relative.size()) { // each level of the relative path
            size_t end = relative.find(testing_support::kSeparator, at);
            if (end == std::string::npos)
                end = relative.size();
            made = Join(made, relative.substr(at, end - at));
            MakeFolder(made);
            at = end + 1;
        }
        // Without a separator rfind gives npos, and npos + 1 wraps to 0, so the whole string is
        // the name.
        const std::string name = relative.substr(relative.rfind(testing_support::kSeparator) + 1);
        MakeFile(Join(made, name + ".wav"));
        MakeFile(Join(made, name + ".txt"));
        expected.push_back(Join(made, name + ".wav"));
    }
    ASSERT_GT(expected.back().size(), 300u);
    ScanFolder(t.Path().c_str(), queue);
    std::vector<std::string> names;
    for (FileEntry* e = queue.Front(); e; e = queue.Front()) {
        names.push_back(Str(e->Name()) + "|" + Str(e->Extension()));
        // Stops the test before a null would be used to build the string below.
        ASSERT_NE(e->FullPath(), nullptr);
        const std::string full = e->FullPath();
        EXPECT_TRUE(fsys::Exists(full)) << full;
        EXPECT_NE(std::find(expected.begin(), expected.end(), full), expected.end()) << full;
        queue.PopFront();
    }
    std::sort(names.begin(), names.end());
    // A vector and not a set, so a file found twice would show as well as one missed.
    EXPECT_EQ(names, (std::vector<std::string>{"caf\xc3\xa9 \xc3\xa9|wav",
                                               "plain|wav",
                                               "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e\xe3\x81\xae\xe6\xad\x8c|wav",
                                               "\xf0\x9f\x8e\xb5 take|wav",
                                               "\xf0\x9f\x8e\xb5|wav"}));
}

#ifndef _WIN32
// A loop of folder links and a link to a sibling: neither is entered.
TEST_F(JobsTree, FolderLinksAreNotEntered)
{
    // The target is relative to the link's own folder, so up leads from Sub back to Voices and
    // following it would never end.
    ASSERT_EQ(symlink("..", Join(sub, "up").c_str()), 0);
    // Entering this link would bring y.wav and z.Wav a second time under another path.
    ASSERT_EQ(symlink(sub.c_str(), Join(voices, "again").c_str()), 0);
    ASSERT_EQ(symlink("Sub/y.wav", Join(voices, "linked.wav").c_str()), 0);
    ScanFolder(voices.c_str(), queue);
    std::vector<std::string> expected = VoicesFiles();
    expected.push_back(Join(voices, "linked.wav")); // a link to a file is a file
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(Drain(), expected);
}

TEST_F(JobsTree, RelativeFolderMirrorsUnderItsOwnName)
{
    // The working directory belongs to the whole process, so it is saved here and put back before
    // the checks, where a failure could otherwise leave it changed for later tests.
    char saved[4096];
    ASSERT_NE(getcwd(saved, sizeof saved), nullptr);
    ASSERT_EQ(chdir(snd.c_str()), 0);
    HandleDropPaths({"Voices/"}, queue);
    // Read before the queue is drained, as an empty queue has no front root.
    const std::string root = Str(queue.FrontRoot());
    std::set<std::string> outputs;
    while (FileEntry* e = queue.Front()) {
        FileEntry o;
        ComposeOutputEntry(*e, queue.FrontRoot(), "OUT", o);
        outputs.insert(Str(o.FullPath()));
        queue.PopFront();
    }
    ASSERT_EQ(chdir(saved), 0);
    // An empty root, not null: a null root would put the files flat into OUT, while an empty one
    // keeps the relative path Voices/Sub below it.
    EXPECT_EQ(root, "");
    EXPECT_EQ(outputs, (std::set<std::string>{"OUT/Voices/voice.final.qsx", "OUT/Voices/x.qsx", "OUT/Voices/Sub/y.qsx",
                                              "OUT/Voices/Sub/Deeper/z.qsx"}));
}
#endif

} // namespace
