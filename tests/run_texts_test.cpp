// The run shows the texts of its string table: this program's table holds marker texts
// in place of the program's own, and real runs through the progress dialog must show
// them (a text typed into the run itself would show instead).
#include "run_harness.h"

#include <algorithm>

namespace {

using namespace run_harness;

bool StartsWith(const std::string& text, const std::string& start)
{
    return text.compare(0, start.size(), start) == 0;
}

using ProgressStrings = ConversionRun;

TEST_F(ProgressStrings, TheRunTextsComeFromTheStringTable)
{
    QueueWav("src\\a.wav");
    QueueWav("src\\b.wav");
    RunRecord r = Run();
    ASSERT_EQ(r.stateTexts.size(), 2u);
    for (const std::string& state : r.stateTexts)
        EXPECT_TRUE(StartsWith(state, "marker: active")) << state;
    EXPECT_EQ(r.finalState, "marker: completed");
    EXPECT_EQ(r.finalCounter, "marker: all converted");
}

TEST_F(ProgressStrings, TheCountAndProblemTextsComeFromTheStringTable)
{
    QueueWav("src\\a.wav");
    QueueWav("src\\broken.wav", false);
    const Bytes whole = Canonical(Tone(8000, 440.0, 22050.0, 8000.0));
    ASSERT_TRUE(WriteFile(Path("src\\cut.wav"), Bytes(whole.begin(), whole.begin() + 44 + 8000)));
    FileEntry cut;
    cut.SetDirectory(Path("src").c_str());
    cut.SetNameAndExtension("cut.wav");
    conversionQueue.Push(cut);

    RunRecord r = Run();
    EXPECT_EQ(r.finalState, "marker: completed");
    EXPECT_EQ(r.finalCounter, "marker: 2 converted, 3 in all");
    ASSERT_TRUE(r.sawProblems);
    EXPECT_EQ(r.problems.NamesUnder("marker: not converted (1)"), std::vector<std::string>{"broken.wav"});
    EXPECT_EQ(r.problems.NamesUnder("marker: cut short (1)"), std::vector<std::string>{"cut.wav"});
}

TEST_F(ProgressStrings, TheAbortTextsComeFromTheStringTable)
{
    QueueWav("src\\a.wav");
    QueueWav("src\\b.wav");
    RunScript script;
    script.abortAtFile = 1;
    RunRecord r = Run(script);
    EXPECT_EQ(r.abortingText, "marker: aborting");
    EXPECT_EQ(r.finalState, "marker: aborted");
    EXPECT_EQ(r.finalCounter, "marker: interrupted");
}

} // namespace
