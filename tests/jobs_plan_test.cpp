// The plan both front ends share: items to files (the drop rule, the walk, the claims),
// as a table over a small tree made here.
#include "plan.h"
#include "filesystem.h"
#include "gather.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using jobs::Reason;
using testing_support::TempFolder;

std::string Sep()
{
    return std::string(1, pathrules::NativeStyle::kSeparator);
}

// dir/a/b with the platform's separators.
std::string Under(const std::string& dir, const std::string& relative)
{
    std::string path = dir + Sep() + relative;
    for (char& c : path)
        if (c == '/')
            c = pathrules::NativeStyle::kSeparator;
    return path;
}

TEST(Plan, ItemsToFilesOneRuleForEveryFrontEnd)
{
    TempFolder t;
    const std::string d = t.Path();
    const testing_support::Bytes wav = testing_support::Canonical(testing_support::Tone(100, 440, 8000, 8000));
    std::string error;
    for (const char* folder : {"src/sub", "other", "empty"})
        ASSERT_TRUE(fsys::CreateFolders(Under(d, folder), error)) << error;
    for (const char* f : {"src/a.wav", "src/sub/b.wav", "lone.wav", "other/lone.wav", "take.WAV.bak"})
        ASSERT_TRUE(testing_support::WriteFile(Under(d, f), wav)) << f;
    ASSERT_TRUE(testing_support::WriteFile(Under(d, "src/notes.txt"), {'x'}));
    const std::string out = Under(d, "out");

    const std::vector<jobs::PlanItem> items = {
        {Under(d, "src") + Sep(), false, Reason::kNone, ""}, // a folder: mirrored under its own name
        {Under(d, "lone.wav"), false, Reason::kNone, ""},      // a file: flat
        {Under(d, "lone.wav"), false, Reason::kNone, ""},      // the same again: one file
        {Under(d, "other/lone.wav"), false, Reason::kNone, ""}, // another source of out/lone.qsx
        {Under(d, "take.WAV.bak"), false, Reason::kNone, ""},  // named: whatever its extension
        {Under(d, "missing.wav"), false, Reason::kNone, ""},
        {"", false, Reason::kNone, ""},
        {Under(d, "empty"), false, Reason::kNone, ""},
        {"*.nothing", false, Reason::kNoMatch, "no file matches"}, // refused by the front end
        {"*.nothing", false, Reason::kNoMatch, "no file matches"}, // and named once
    };
    const struct {
        std::string source;
        std::string output; // "" for a refused file without one
        Reason refusal;
        std::string root;
    } expected[] = {
        {Under(d, "src/a.wav"), Under(out, "src/a.qsx"), Reason::kNone, d + Sep()},
        {Under(d, "src/sub/b.wav"), Under(out, "src/sub/b.qsx"), Reason::kNone, d + Sep()},
        {Under(d, "lone.wav"), Under(out, "lone.qsx"), Reason::kNone, ""},
        {Under(d, "other/lone.wav"), Under(out, "lone.qsx"), Reason::kOutputClaimed, ""},
        {Under(d, "take.WAV.bak"), Under(out, "take.WAV.qsx"), Reason::kNone, ""},
        {Under(d, "missing.wav"), "", Reason::kNotFound, ""},
        {"", "", Reason::kEmptyPath, ""},
        {"*.nothing", "", Reason::kNoMatch, ""},
    };
    jobs::PlanRules rules;
    rules.outputFolder = out;
    const jobs::Plan plan = jobs::MakePlan(items, rules);
    ASSERT_EQ(plan.files.size(), std::size(expected));
    for (size_t i = 0; i < plan.files.size(); ++i) {
        SCOPED_TRACE(expected[i].source);
        EXPECT_EQ(plan.files[i].source, expected[i].source);
        EXPECT_EQ(plan.files[i].output, expected[i].output);
        EXPECT_EQ(plan.files[i].refusal, expected[i].refusal);
        EXPECT_EQ(plan.files[i].root, expected[i].root);
        EXPECT_EQ(plan.files[i].sourceBytes, expected[i].output.empty() ? 0u : wav.size());
    }
    EXPECT_EQ(plan.files[3].refusalText, "would write " + Under(out, "lone.qsx") + " too, the output of " +
                                             Under(d, "lone.wav") + "; not converted");
    EXPECT_EQ(plan.emptyFolders, std::vector<std::string>{Under(d, "empty")});

    // Without an output folder each output goes beside its source.
    const jobs::Plan beside = jobs::MakePlan({{Under(d, "src"), false, Reason::kNone, ""}}, jobs::PlanRules{});
    ASSERT_EQ(beside.files.size(), 2u);
    EXPECT_EQ(beside.files[1].output, Under(d, "src/sub/b.qsx"));
}

// The plan and the GUI's drop each take the walk their own way (strings, the queue's
// entries): for one dropped folder of odd names they give the same files, in the same
// order, with the same outputs and roots, into an output folder and beside the sources.
TEST(Plan, AWalkedFolderGivesWhatTheDropGives)
{
    TempFolder t;
    const std::string music = Under(t.Path(), "Music");
    std::string error;
    ASSERT_TRUE(fsys::CreateFolders(Under(music, "sub.d"), error)) << error;
    for (const testing_support::NameCase& c : testing_support::kNameCases)
        for (const std::string& folder : {music, Under(music, "sub.d")})
            ASSERT_TRUE(testing_support::WriteFile(Under(folder, c.fileName), {'x'})) << c.fileName;
    for (const std::string& outputFolder : {Under(t.Path(), "out"), std::string()}) {
        for (const std::string& item : {music, music + Sep()}) {
            SCOPED_TRACE(item + " into '" + outputFolder + "'");
            jobs::PlanRules rules;
            rules.outputFolder = outputFolder;
            std::vector<std::string> planned;
            for (const jobs::PlannedFile& f : jobs::MakePlan({{item, false, Reason::kNone, ""}}, rules).files)
                planned.push_back(f.source + " > " + f.output + " @ " + f.root);
            ConversionQueue queue;
            HandleDropPaths({item}, queue);
            std::vector<std::string> dropped;
            while (FileEntry* e = queue.Front()) {
                FileEntry out;
                ComposeOutputEntry(*e, queue.FrontRoot(), outputFolder.empty() ? nullptr : outputFolder.c_str(), out);
                dropped.push_back(pathrules::ShownPath<pathrules::NativeStyle>(e->FullPath()) + " > " +
                                  pathrules::ShownPath<pathrules::NativeStyle>(out.FullPath()) + " @ " +
                                  queue.FrontRoot());
                queue.PopFront();
            }
            EXPECT_EQ(planned.size(), 12u) << "six .wav names in each of two folders";
            EXPECT_EQ(planned, dropped);
        }
    }
}

// A run's claims as files join it (the GUI's drops): the first source keeps its output
// however the path is written, the same source again is left out.
TEST(Plan, ClaimsHoldAcrossFilesThatJoinARun)
{
    jobs::RunClaims claims;
    auto file = [](const std::string& source, const std::string& output) {
        jobs::FileJob f;
        f.source = source;
        f.output = output;
        return f;
    };
    const std::string s = Sep();
    jobs::FileJob first = file(s + "in" + s + "a.wav", s + "out" + s + "a.qsx");
    jobs::FileJob again = file(s + "in" + s + "." + s + "a.wav", s + "out" + s + "x" + s + ".." + s + "a.qsx");
    jobs::FileJob other = file(s + "in2" + s + "a.wav", s + "out" + s + "a.qsx");
    jobs::FileJob unreadable = file(s + "in" + s + "gone.wav", "");
    unreadable.refusal = Reason::kCannotRead;
    EXPECT_TRUE(claims.Claim(first));
    EXPECT_FALSE(claims.Claim(again)) << "the same source for the same output";
    EXPECT_TRUE(claims.Claim(other));
    EXPECT_EQ(other.refusal, Reason::kOutputClaimed);
    jobs::FileJob unreadableAgain = unreadable;
    EXPECT_TRUE(claims.Claim(unreadable));
    EXPECT_FALSE(claims.Claim(unreadableAgain)) << "a refused item is named once";
    // Told apart by a key of their own (the web page's files: two of one path may be
    // two files), a second file of one path is another source, not a repeat.
    jobs::FileJob twin = file("take.wav", "take.qsx");
    jobs::FileJob twinAgain = twin;
    jobs::FileJob other2 = twin;
    EXPECT_TRUE(claims.Claim(twin, "take.wav 100 1"));
    EXPECT_FALSE(claims.Claim(twinAgain, "take.wav 100 1"));
    EXPECT_TRUE(claims.Claim(other2, "take.wav 200 2"));
    EXPECT_EQ(other2.refusalText, "would write take.qsx too, the output of take.wav; not converted");
    claims.Clear();
    jobs::FileJob afresh = file(s + "in2" + s + "a.wav", s + "out" + s + "a.qsx");
    EXPECT_TRUE(claims.Claim(afresh));
    EXPECT_EQ(afresh.refusal, Reason::kNone) << "a new run starts afresh";
}

} // namespace
