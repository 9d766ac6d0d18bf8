// The output-side path rules with both separator styles, whatever the host.
#include "pathrules.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using pathrules::PosixStyle;
using pathrules::WindowsStyle;

namespace {

// One row of a rebase table: RebaseDirectory called with directory, root and output must return
// expected. The checks do not stop at a failing row, so what is streamed into the message to tell
// which row failed.
struct RebaseCase {
    const char* what;
    const char* directory;
    const char* root;
    const char* output;
    const char* expected;
};

// A row counts as below the root only when the match ends at a whole name: C:\SndX\A shares the
// characters C:\Snd with the root, but an X follows, so it is treated as outside. An outside path
// goes whole under the output folder, its drive colon and leading separators dropped, hence
// D:\Out\C\SndX\A. Each level that would climb is turned into _up instead of being resolved.
const RebaseCase kWindowsRebase[] = {
    {"below the root", "C:\\Snd\\Voices\\Intro", "C:\\Snd\\", "D:\\Out", "D:\\Out\\Voices\\Intro"},
    {"the root itself keeps its trailing separator", "C:\\Snd\\", "C:\\Snd\\", "D:\\Out", "D:\\Out\\"},
    {"the root without its final separator", "C:\\Snd", "C:\\Snd\\", "D:\\Out", "D:\\Out\\"},
    {"a file's directory below the root", "C:\\Snd\\Voices\\", "C:\\Snd\\", "D:\\Out", "D:\\Out\\Voices\\"},
    {"output folder with a trailing separator", "C:\\Snd\\Voices", "C:\\Snd\\", "D:\\Out\\", "D:\\Out\\Voices"},
    {"output at a drive root", "C:\\Snd\\Voices", "C:\\Snd\\", "D:\\", "D:\\Voices"},
    {"common prefix ending inside a name", "C:\\SndX\\A", "C:\\Snd\\", "D:\\Out", "D:\\Out\\C\\SndX\\A"},
    {"another drive", "D:\\B\\Sub", "C:\\Snd\\", "D:\\Out", "D:\\Out\\D\\B\\Sub"},
    {"no common character", "E:\\x", "\\\\srv\\share\\", "D:\\Out", "D:\\Out\\E\\x"},
    {"a network path", "\\\\srv\\share\\x", "C:\\Snd\\", "D:\\Out", "D:\\Out\\srv\\share\\x"},
    {"an extended-length path", "\\\\?\\C:\\x", "C:\\Snd\\", "D:\\Out", "D:\\Out\\C\\x"},
    {"forward slashes match backslashes", "C:/Snd/Voices", "C:\\Snd\\", "D:\\Out", "D:\\Out\\Voices"},
    {"climbing levels stay inside", "C:\\Snd\\..\\..\\Win", "C:\\Snd\\", "D:\\Out", "D:\\Out\\_up\\_up\\Win"},
    {"dot levels dropped", "C:\\Snd\\.\\A\\.", "C:\\Snd\\", "D:\\Out", "D:\\Out\\A"},
    {"empty root takes relative paths", "Voices\\Sub", "", "D:\\Out", "D:\\Out\\Voices\\Sub"},
    {"empty root and an absolute path", "C:\\Voices", "", "D:\\Out", "D:\\Out\\C\\Voices"},
    {"case differs: not below", "c:\\snd\\A", "C:\\Snd\\", "D:\\Out", "D:\\Out\\c\\snd\\A"},
    {"empty output folder stays relative", "C:\\Snd\\Voices", "C:\\Snd\\", "", "Voices"},
};

// Here only the forward slash separates, so a\b stays one name. A path outside the root loses its
// leading slash before it is put under the output: /b/sub becomes OUT/b/sub.
const RebaseCase kPosixRebase[] = {
    {"below the root", "/snd/voices/intro", "/snd/", "/out", "/out/voices/intro"},
    {"the root itself", "/snd/", "/snd/", "/out", "/out/"},
    {"the root without its final separator", "/snd", "/snd/", "/out", "/out/"},
    {"outside the root", "/b/sub", "/snd/", "OUT", "OUT/b/sub"},
    {"common prefix ending inside a name", "/sndx/a", "/snd/", "/out", "/out/sndx/a"},
    {"backslash is an ordinary character", "/snd/a\\b", "/snd/", "/out", "/out/a\\b"},
    {"relative folder under an empty root", "Voices/Sub", "", "OUT", "OUT/Voices/Sub"},
    {"climbing levels stay inside", "../x", "", "OUT", "OUT/_up/x"},
    {"root folder /", "/a", "/", "/out", "/out/a"},
};

TEST(PathRules, RebaseDirectoryWindows)
{
    for (const RebaseCase& c : kWindowsRebase)
        EXPECT_EQ(pathrules::RebaseDirectory<WindowsStyle>(c.directory, c.root, c.output), c.expected) << c.what;
}

TEST(PathRules, RebaseDirectoryPosix)
{
    for (const RebaseCase& c : kPosixRebase)
        EXPECT_EQ(pathrules::RebaseDirectory<PosixStyle>(c.directory, c.root, c.output), c.expected) << c.what;
}

// Sources that differ must never share an output folder, and no output may leave it.
TEST(PathRules, RebasedDirectoriesStayInsideAndApart)
{
    // The sources all end in A, so a rule that dropped the drive, the server or a folder level
    // would make two of them meet. By the table's rules the first gives D:\Out\A and the last
    // D:\Out\C\A.
    const char* sources[] = {"C:\\Snd\\A", "C:\\SndX\\A", "D:\\Snd\\A", "C:\\Snd\\B\\A", "\\\\srv\\A", "C:\\A"};
    std::vector<std::string> seen;
    for (const char* s : sources) {
        const std::string out = pathrules::RebaseDirectory<WindowsStyle>(s, "C:\\Snd\\", "D:\\Out");
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test. The final separator in the prefix matters: without it D:\Outer would pass.
        EXPECT_EQ(out.rfind("D:\\Out\\", 0), 0u) << s << " -> " << out;
        // Each result is held against the earlier ones, which covers each pair of the six once.
        for (const std::string& other : seen)
            EXPECT_NE(out, other) << s;
        seen.push_back(out);
    }
}

TEST(PathRules, FullPath)
{
    EXPECT_EQ(pathrules::ComposeFullPath<WindowsStyle>("C:\\Snd", "a", "wav"), "C:\\Snd\\a.wav");
    // ComposeFullPath adds its separator to a non-empty directory without looking at how that
    // directory ends, so a trailing one is doubled. Only an empty directory gets none.
    EXPECT_EQ(pathrules::ComposeFullPath<WindowsStyle>("C:\\Snd\\", "a", "wav"), "C:\\Snd\\\\a.wav");
    EXPECT_EQ(pathrules::ComposeFullPath<PosixStyle>("/snd/", "a", "wav"), "/snd//a.wav");
    EXPECT_EQ(pathrules::ComposeFullPath<PosixStyle>("", "a", "wav"), "a.wav");
    // The dot is written even when the extension is empty.
    EXPECT_EQ(pathrules::ComposeFullPath<PosixStyle>("/snd", "README", ""), "/snd/README.");
    // Far longer than a fixed path buffer would hold. The 6 added characters are the separator, n,
    // the dot and qsx, so a cut path would show in the size.
    const std::string longDirectory(40000, 'd');
    EXPECT_EQ(pathrules::ComposeFullPath<WindowsStyle>(longDirectory, "n", "qsx").size(), 40000u + 6u);
}

TEST(PathRules, DirectoryLevels)
{
    using Levels = std::vector<std::string>;
    // Levels come outermost first, each written with its closing separator, and the drive root
    // counts as a level.
    EXPECT_EQ(pathrules::DirectoryLevels<WindowsStyle>("D:\\Out\\Voices\\Intro"),
              (Levels{"D:\\", "D:\\Out\\", "D:\\Out\\Voices\\", "D:\\Out\\Voices\\Intro\\"}));
    // A trailing separator closes the last level and does not add an empty one.
    EXPECT_EQ(pathrules::DirectoryLevels<WindowsStyle>("D:\\Out\\"), (Levels{"D:\\", "D:\\Out\\"}));
    EXPECT_EQ(pathrules::DirectoryLevels<PosixStyle>("/out/a"), (Levels{"/", "/out/", "/out/a/"}));
    // A doubled separator makes no level of its own but stays in the text of the deeper one.
    EXPECT_EQ(pathrules::DirectoryLevels<PosixStyle>("out//a"), (Levels{"out/", "out//a/"}));
    EXPECT_EQ(pathrules::DirectoryLevels<PosixStyle>("out"), (Levels{"out/"}));
    EXPECT_TRUE(pathrules::DirectoryLevels<PosixStyle>("").empty());
}

TEST(PathRules, SplittingAndTrimming)
{
    EXPECT_EQ(pathrules::NameOffset<WindowsStyle>("C:\\Snd\\a.wav"), 7u);
    EXPECT_EQ(pathrules::NameOffset<WindowsStyle>("C:/Snd/a.wav"), 7u);
    EXPECT_EQ(pathrules::NameOffset<PosixStyle>("C:\\Snd\\a.wav"), 0u);
    EXPECT_EQ(pathrules::NameOffset<PosixStyle>("a.wav"), 0u);
    EXPECT_EQ(pathrules::FolderPart<WindowsStyle>("C:\\Snd\\Voices"), "C:\\Snd\\");
    EXPECT_EQ(pathrules::FolderPart<PosixStyle>("Voices"), "");
    // Unlike ComposeFullPath, Join adds a separator only where the left part does not end in one.
    EXPECT_EQ(pathrules::Join<WindowsStyle>("C:\\", "Snd"), "C:\\Snd");
    EXPECT_EQ(pathrules::Join<WindowsStyle>("C:\\Snd", "a"), "C:\\Snd\\a");
    EXPECT_EQ(pathrules::Join<PosixStyle>("/", "snd"), "/snd");
    EXPECT_EQ(pathrules::TrimTrailingSeparators<WindowsStyle>("C:\\Snd\\Voices\\\\"), "C:\\Snd\\Voices");
    // Trimming stops at a root: C: without its separator would mean something else on Windows, and
    // a lone separator would become an empty path.
    EXPECT_EQ(pathrules::TrimTrailingSeparators<WindowsStyle>("C:\\"), "C:\\");
    EXPECT_EQ(pathrules::TrimTrailingSeparators<WindowsStyle>("\\"), "\\");
    EXPECT_EQ(pathrules::TrimTrailingSeparators<PosixStyle>("/"), "/");
    EXPECT_EQ(pathrules::TrimTrailingSeparators<PosixStyle>("snd/voices//"), "snd/voices");
}

} // namespace
