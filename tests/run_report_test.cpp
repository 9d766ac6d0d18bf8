// The report of a run's problem files: its order, the names it shows and the text it
// copies, on any machine.
#include "report.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Checks the report's logic on rows built in memory, with no window and no file on disk. Rows come
// from literal tables or from TemporaryRows, are ordered by SortReport, and are then read back
// through ReportText, ReportShownName and ReportGroupCounts. Expected results are spelled out as
// literals, so a change to the wording or the order has to be made here too. The tests share no
// state and can run in any order.
TEST(RunReport, RowsAreSortedByGroupThenPathLevelByLevel)
{
    // Shuffled on purpose. A plain byte comparison would put "C:\in 2" before "C:\in\", since a
    // space sorts below a backslash; comparing level by level puts "in" before "in 2", and "Sub"
    // before "Sub 2".
    const std::vector<ReportRow> given = {
        {ReportGroup::kNotBegun, "C:\\in\\b.wav", "", ""},
        {ReportGroup::kCutShort, "C:\\in\\Takes\\t.wav", "", "1.0 of 2.0 seconds present"},
        {ReportGroup::kNotConverted, "C:\\in\\take10.wav", "", "r"},
        {ReportGroup::kNotConverted, "C:\\in\\Sub\\a.wav", "", "r"},
        {ReportGroup::kNotConverted, "C:\\in\\take2.wav", "", "r"},
        {ReportGroup::kNotConverted, "C:\\in\\B.wav", "", "r"},
        {ReportGroup::kNotConverted, "C:\\in\\a.wav", "", "r"},
        {ReportGroup::kNotConverted, "C:\\in\\take02.wav", "", "r"},
        {ReportGroup::kNotConverted, "C:\\in 2\\a.wav", "", "r"},
        {ReportGroup::kNotConverted, "C:\\in\\Sub 2\\a.wav", "", "r"},
        {ReportGroup::kNotBegun, "C:\\in\\a.wav", "", ""},
    };
    // Groups in their order; in each, a folder's files before its subfolders, names
    // without case, numbers by value (take02 and take2 tie on value and keep a byte order).
    const std::vector<std::string> expected = {
        "C:\\in\\a.wav",     "C:\\in\\B.wav",      "C:\\in\\take02.wav", "C:\\in\\take2.wav",
        "C:\\in\\take10.wav", "C:\\in\\Sub\\a.wav", "C:\\in\\Sub 2\\a.wav", "C:\\in 2\\a.wav",
        "C:\\in\\Takes\\t.wav", "C:\\in\\a.wav",     "C:\\in\\b.wav",
    };
    // Runs parallel to expected: eight rows, then one, then two. "C:\in\a.wav" stands in two
    // groups, at 0 and 9, so the path alone would not show that a row is in its right group.
    const std::vector<ReportGroup> groups = {
        ReportGroup::kNotConverted, ReportGroup::kNotConverted, ReportGroup::kNotConverted,
        ReportGroup::kNotConverted, ReportGroup::kNotConverted, ReportGroup::kNotConverted,
        ReportGroup::kNotConverted, ReportGroup::kNotConverted, ReportGroup::kCutShort,
        ReportGroup::kNotBegun,     ReportGroup::kNotBegun,
    };
    std::vector<ReportRow> rows = given;
    SortReport(rows);
    // Must stop the test on a mismatch, as the loop indexes expected and groups by the size of
    // rows.
    ASSERT_EQ(rows.size(), expected.size());
    for (size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(rows[i].path, expected[i]);
        EXPECT_EQ(rows[i].group, groups[i]);
    }
    // Sorting what is sorted changes nothing, whatever order it came in.
    std::vector<ReportRow> reversed(rows.rbegin(), rows.rend());
    // Reversing swaps take02 and take2, so a sort that merely kept tied rows in input order would
    // fail here.
    SortReport(reversed);
    for (size_t i = 0; i < rows.size(); ++i)
        EXPECT_EQ(reversed[i].path, rows[i].path) << i;
}

TEST(RunReport, PathOrderIsStrict)
{
    // Holds near ties: two paths that differ only in case, two only in a leading zero, and one
    // that is the beginning of others.
    const char* const paths[] = {"C:\\a.wav", "c:\\A.wav", "C:\\a1.wav", "C:\\a01.wav", "C:\\x\\a.wav", "C:\\a"};
    for (const char* a : paths)
        for (const char* b : paths) {
            SCOPED_TRACE(std::string(a) + " / " + b);
            // When a and b are the same path, this also demands that a path never goes before
            // itself.
            EXPECT_FALSE(PathGoesBefore(a, b) && PathGoesBefore(b, a));
            // The right side compares bytes, so paths that differ only in case must still be
            // ordered one way.
            EXPECT_EQ(PathGoesBefore(a, b) || PathGoesBefore(b, a), std::string(a) != b);
        }
}

TEST(RunReport, FilesAreNamedBelowTheirItemsFolder)
{
    // The root matches without regard to case and with or without its final separator, but only at
    // a folder boundary: "C:\RecX" is not below "C:\Rec". With no matching root, the bare file
    // name is shown.
    const struct {
        const char* path;
        const char* root;
        const char* shown;
    } cases[] = {
        {"C:\\Rec\\Interviews\\take01.wav", "C:\\Rec\\", "Interviews\\take01.wav"},
        {"C:\\Rec\\Interviews\\Sub\\take01.wav", "C:\\Rec", "Interviews\\Sub\\take01.wav"},
        {"c:\\rec\\Interviews\\take01.wav", "C:\\REC\\", "Interviews\\take01.wav"},
        {"C:\\Rec\\take01.wav", "", "take01.wav"},
        {"C:\\Other\\take01.wav", "C:\\Rec\\", "take01.wav"},
        {"C:\\RecX\\take01.wav", "C:\\Rec", "take01.wav"},
        {"\\\\srv\\share\\Box\\a.wav", "\\\\srv\\share\\", "Box\\a.wav"},
        {"a.wav", "", "a.wav"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(ReportShownName({ReportGroup::kNotConverted, c.path, c.root, "r"}), c.shown);
    }
}

TEST(RunReport, TheTextHasALinePerFileWithItsPathATabAndWhatHappened)
{
    // The first row has a root, yet its line keeps the full path. An empty reason falls back on
    // the group's own phrase, while a cut short row puts its reason after that phrase. In the last
    // row the tab, CR and LF each become one space, so a reason cannot add a column or a line.
    const std::vector<ReportRow> rows = {
        {ReportGroup::kNotConverted, "C:\\in\\a.wav", "C:\\", "not a WAV file"},
        {ReportGroup::kNotConverted, "C:\\in\\b.wav", "", ""},
        {ReportGroup::kCutShort, "C:\\in\\c.wav", "", "1.0 of 2.0 seconds present"},
        {ReportGroup::kNotBegun, "C:\\in\\d \xc3\xa9.wav", "", ""},
        {ReportGroup::kNotConverted, "C:\\in\\e.wav", "", "two\tparts\r\nand a line"},
    };
    const std::string lines[] = {
        "C:\\in\\a.wav\tnot a WAV file",
        "C:\\in\\b.wav\tnot converted",
        "C:\\in\\c.wav\tconverted, but the source was cut short: 1.0 of 2.0 seconds present",
        "C:\\in\\d \xc3\xa9.wav\tnot converted: the run was aborted before it began",
        "C:\\in\\e.wav\ttwo parts  and a line",
    };
    for (const std::string end : {"\r\n", "\n"}) {
        std::string expected;
        for (const std::string& line : lines)
            expected += line + end;
        // The last line carries the line end as well.
        EXPECT_EQ(ReportText(rows, end), expected);
    }
    EXPECT_EQ(ReportText({}, "\r\n"), "");
    // One count per group in report order; a group without rows keeps its place as 0.
    EXPECT_EQ(ReportGroupCounts(rows), (std::vector<size_t>{3, 1, 1, 0}));
}

// What a run did with its output folders' temporaries: a line per folder it removed a
// killed run's from, a line per one it could not remove and per another machine's;
// after every file's group, in the order of their paths.
TEST(RunReport, TemporariesOfAStoppedRunAreOneLineAFolder)
{
    jobs::TidiedTemporaries tidied;
    // The two files in Takes add up to 1234567 bytes, shown as 1.2 MB; the single one in out tests
    // the singular wording.
    tidied.removed = {{"C:\\out\\Takes\\.qsx-pc-7-1.tmp", 1000000},
                      {"C:\\out\\.qsx-pc-7-2.tmp", 1},
                      {"C:\\out\\Takes\\.qsx-pc-8-3.tmp", 234567}};
    tidied.notRemoved = {{"C:\\out\\.qsx-pc-9-4.tmp", "Access is denied"}};
    tidied.elsewhere["studio-2"] = {"C:\\out\\.qsx-studio-2-5-6.tmp"};
    std::vector<ReportRow> rows = TemporaryRows(tidied);
    // Added last, so its place at the head of the text comes from the sort.
    rows.push_back({ReportGroup::kNotConverted, "C:\\in\\z.wav", "", "not a WAV file"});
    SortReport(rows);
    // A removal row has the folder itself as its path, so "C:\out" precedes the files in it, and
    // "C:\out\Takes" sorts among them by its name.
    EXPECT_EQ(ReportText(rows, "\n"),
              "C:\\in\\z.wav\tnot a WAV file\n"
              "C:\\out\tremoved 1 temporary file (1 byte) left by a conversion that was stopped\n"
              "C:\\out\\.qsx-pc-9-4.tmp\tleft by a conversion that was stopped; it could not be removed: "
              "Access is denied\n"
              "C:\\out\\.qsx-studio-2-5-6.tmp\ta temporary file of a conversion on studio-2 (or one stopped "
              "there); left as it is\n"
              "C:\\out\\Takes\tremoved 2 temporary files (1.2 MB) left by a conversion that was stopped\n");
    EXPECT_EQ(ReportShownName(rows[4]), "Takes");
    // A drive root has no last part to show, so it stays whole.
    EXPECT_EQ(ReportShownName({ReportGroup::kTemporaries, "D:\\", "", "r"}), "D:\\");
    EXPECT_EQ(ReportGroupCounts(rows), (std::vector<size_t>{1, 0, 0, 4}));
    EXPECT_TRUE(TemporaryRows(jobs::TidiedTemporaries{}).empty());
}

TEST(RunReport, BytesAreShownAsTheCommandLineShowsThem)
{
    // Units step by 1000, with one decimal for kB and MB and two for GB. The last value is above
    // the signed 32-bit maximum of 2147483647.
    const struct {
        uint64_t bytes;
        const char* text;
    } cases[] = {{0, "0 bytes"}, {1, "1 byte"}, {999, "999 bytes"}, {1234, "1.2 kB"},
                 {31600000, "31.6 MB"}, {2150000000ull, "2.15 GB"}};
    for (const auto& c : cases)
        EXPECT_EQ(BytesText(c.bytes), c.text) << c.bytes;
}

} // namespace
