// The conversion run inside the process, with the program's own progress dialog and texts.
#include "run_harness.h"

#include "filesystem.h"

#include <algorithm>
#include <iterator>

namespace {

using namespace run_harness;

const std::string kActive = "Conversion Process Active";

std::string Dots(int count)
{
    return kActive + std::string(static_cast<size_t>(count), '.');
}

TEST_F(ConversionRun, EmptyQueueShowsNoDialog)
{
    RunRecord r = Run();
    EXPECT_FALSE(r.sawDialog);
    EXPECT_FALSE(r.sawProblems);
}

TEST_F(ConversionRun, TextsAndDotsOfARunOfThreeThenTwo)
{
    runState.dotPhase = 1; // the program's start value
    for (const char* name : {"a.wav", "b.wav", "c.wav"})
        QueueWav(std::string("src\\") + name);
    RunRecord first = Run();
    EXPECT_TRUE(first.sawDialog);
    EXPECT_EQ(first.stateTexts, (std::vector<std::string>{Dots(2), Dots(3), Dots(1)}));
    EXPECT_EQ(first.counterTexts,
              (std::vector<std::string>{"Converting File 1 of 3", "Converting File 2 of 3", "Converting File 3 of 3"}));
    EXPECT_EQ(first.finalState, "Conversion Process Completed");
    EXPECT_EQ(first.finalCounter, "All Files Converted");
    EXPECT_TRUE(first.okEnabled);
    EXPECT_FALSE(first.abortEnabled);
    EXPECT_GT(first.barTop, 3 * 44) << "the range is the run's source bytes";
    EXPECT_EQ(first.barPosition, first.barTop);
    EXPECT_FALSE(first.sawProblems);
    EXPECT_TRUE(IsWindowVisible(owner)) << "the finished run shows the main window";
    for (const char* name : {"a.qsx", "b.qsx", "c.qsx"})
        EXPECT_TRUE(Exists(std::string("out\\") + name)) << name;

    for (const char* name : {"d.wav", "e.wav"})
        QueueWav(std::string("src\\") + name);
    RunRecord second = Run();
    EXPECT_EQ(second.stateTexts, (std::vector<std::string>{Dots(2), Dots(3)})) << "the phase carries over";
    EXPECT_EQ(second.counterTexts, (std::vector<std::string>{"Converting File 1 of 2", "Converting File 2 of 2"}));
    EXPECT_EQ(second.finalCounter, "All Files Converted");
    EXPECT_EQ(second.barPosition, second.barTop);
}

// ABORT stops the file in progress too: it is named as not converted and leaves no
// temporary; the files after it are named as not begun.
TEST_F(ConversionRun, AbortDuringTheThirdOfFiveStopsItAndNamesTheRest)
{
    for (int i = 1; i <= 5; ++i)
        QueueWav("src\\f" + std::to_string(i) + ".wav");
    RunScript script;
    script.abortAtFile = 3;
    script.tryToEscape = true;
    RunRecord r = Run(script);
    EXPECT_EQ(r.abortingText, "Now Aborting...");
    EXPECT_TRUE(r.buttonsOffWhileAborting);
    EXPECT_EQ(r.counterTexts.size(), 3u);
    EXPECT_EQ(r.finalState, "Conversion Aborted");
    EXPECT_EQ(r.finalCounter, "Conversion Process Interrupted");
    EXPECT_TRUE(r.okEnabled);
    EXPECT_FALSE(r.abortEnabled);
    EXPECT_EQ(r.barPosition * 5, r.barTop * 2) << "two files of five converted, of one size";
    // Escape, IDCANCEL and WM_CLOSE went first; only OK closed the dialog.
    EXPECT_EQ(conversionQueue.Count(), 0u);
    ASSERT_TRUE(r.sawProblems) << "the files left out are named";
    EXPECT_EQ(r.problems.NamesUnder("These files were not converted (1)"), std::vector<std::string>{"f3.wav"});
    EXPECT_EQ(r.problems.NamesUnder("Not converted: the run was aborted before it began (2)"),
              (std::vector<std::string>{"f4.wav", "f5.wav"}));
    const std::string notBegun = "\tnot converted: the run was aborted before it began\r\n";
    EXPECT_EQ(r.problems.copied, Path("src\\f3.wav") + "\taborted while being converted\r\n" + Path("src\\f4.wav") +
                                     notBegun + Path("src\\f5.wav") + notBegun);
    EXPECT_EQ(r.problems.ListText(), r.problems.copied);
    for (int i = 1; i <= 5; ++i)
        EXPECT_EQ(Exists("out\\f" + std::to_string(i) + ".qsx"), i <= 2) << i;
    EXPECT_EQ(ListFiles(Path("out")), (std::vector<std::string>{"f1.qsx", "f2.qsx"})) << "no temporary left";
}

// A file that ended before ABORT took effect counts as converted, and the run still
// ends as aborted.
TEST_F(ConversionRun, AbortAfterTheLastFileEndedStillEndsAborted)
{
    QueueWav("src\\a.wav");
    QueueWav("src\\b.wav");
    RunScript script;
    script.abortAfterFile = 2;
    RunRecord r = Run(script);
    EXPECT_EQ(r.finalState, "Conversion Aborted");
    EXPECT_EQ(r.finalCounter, "Conversion Process Interrupted");
    EXPECT_FALSE(r.sawProblems) << "every file was converted";
    EXPECT_EQ(r.barPosition, r.barTop);
    EXPECT_TRUE(Exists("out\\a.qsx"));
    EXPECT_TRUE(Exists("out\\b.qsx"));
}

TEST_F(ConversionRun, AFailedFileIsCountedAndListedAfterOk)
{
    QueueWav("src\\a.wav");
    QueueWav("src\\broken.wav", false);
    QueueWav("src\\c.wav");
    const std::string broken = Path("src\\broken.wav");
    const std::string expectedReason = ConvertFile(Path("probe.qsx").c_str(), broken.c_str()).reason;
    ASSERT_FALSE(expectedReason.empty());

    RunRecord r = Run();
    EXPECT_EQ(r.finalState, "Conversion Process Completed");
    EXPECT_EQ(r.finalCounter, "2 of 3 Files Converted");
    EXPECT_FALSE(r.problemsBeforeOk);
    ASSERT_TRUE(r.sawProblems);
    EXPECT_EQ(r.problemsOwner, owner);
    EXPECT_EQ(r.problems.NamesUnder("These files were not converted (1)"), std::vector<std::string>{"broken.wav"});
    EXPECT_EQ(r.problems.copied, broken + "\t" + expectedReason + "\r\n");
    EXPECT_TRUE(Exists("out\\a.qsx"));
    EXPECT_FALSE(Exists("out\\broken.qsx"));
    EXPECT_TRUE(Exists("out\\c.qsx"));
}

// The bar shows the work done, the bytes of the files converted: empty when none was,
// though the run completed.
TEST_F(ConversionRun, NothingConvertedLeavesTheBarEmpty)
{
    QueueWav("src\\a.wav", false);
    QueueWav("src\\b.wav", false);
    RunRecord r = Run();
    EXPECT_EQ(r.finalState, "Conversion Process Completed");
    EXPECT_EQ(r.finalCounter, "0 of 2 Files Converted");
    EXPECT_GT(r.barTop, 0);
    EXPECT_EQ(r.barPosition, 0);
}

// With many files begun at once, the counter counts the files ended and the one in
// hand: the start reads "File 1", not the number of files begun.
TEST_F(ConversionRun, TheCounterStartsAtOneWhateverTheWorkers)
{
    runState.workers = 4;
    for (int i = 1; i <= 8; ++i)
        QueueWav("src\\w" + std::to_string(i) + ".wav");
    RunScript script;
    script.together = 4;
    RunRecord r = Run(script);
    EXPECT_EQ(r.counterTogether, "Converting File 1 of 8");
    EXPECT_EQ(r.finalCounter, "All Files Converted");
}

// An output folder that cannot be made (its drive is gone, a file stands in its way):
// one message names it and the reason, no run begins, and no file is tried.
TEST_F(ConversionRun, AnOutputFolderThatCannotBeMadeIsOneMessage)
{
    ASSERT_TRUE(WriteFile(Path("blocker"), Bytes{'x'}));
    const std::string folder = Path("blocker\\QSX out");
    conversionQueue.SetOutputFolder(folder.c_str());
    for (const char* name : {"a.wav", "b.wav", "c.wav"})
        QueueWav(std::string("src\\") + name);
    RunRecord r = Run();
    EXPECT_FALSE(r.sawDialog);
    EXPECT_FALSE(r.sawProblems);
    EXPECT_EQ(r.message, "Nothing was converted: the output folder \"" + folder + "\" cannot be made (" +
                             Path("blocker") + " is a file, not a folder).");
    EXPECT_EQ(conversionQueue.Count(), 0u);
}

// Items found unreadable while gathering are reported like failed files and counted;
// a source cut short is converted and named in a section of its own.
TEST_F(ConversionRun, GatheredFailuresAndCutShortSourcesAreNamed)
{
    QueueWav("src\\a.wav");
    FileEntry gone;
    gone.SetFailed((Path("src") + "\\").c_str(), "gone.wav", "cannot be read: the file is gone");
    conversionQueue.Push(gone);
    const Bytes whole = Canonical(Tone(44100, 440.0, 22050.0, 8000.0));
    ASSERT_TRUE(WriteFile(Path("src\\cut.wav"), Bytes(whole.begin(), whole.begin() + 44 + 44100)));
    FileEntry cut;
    cut.SetDirectory((Path("src") + "\\").c_str()); // the doubled separator is not shown
    cut.SetNameAndExtension("cut.wav");
    conversionQueue.Push(cut);

    RunRecord r = Run();
    EXPECT_EQ(r.finalCounter, "2 of 3 Files Converted");
    ASSERT_TRUE(r.sawProblems);
    // The failures first; no doubled separator in a path.
    EXPECT_EQ(r.problems.copied, Path("src\\gone.wav") + "\tcannot be read: the file is gone\r\n" + Path("src\\cut.wav") +
                                     "\tconverted, but the source was cut short: 1.0 of 2.0 seconds present\r\n");
    EXPECT_EQ(r.problems.ListText(), r.problems.copied);
    EXPECT_EQ(r.problems.NamesUnder("These files were not converted (1)"), std::vector<std::string>{"gone.wav"});
    EXPECT_EQ(r.problems.NamesUnder("Converted, but the source was cut short (1)"), std::vector<std::string>{"cut.wav"});
    EXPECT_TRUE(Exists("out\\cut.qsx"));
}

// A run with every kind of problem below a dropped folder, more files than a message box
// could hold: the report names each one below the folder, grouped and in order, copies
// the same lines as its list shows, fits the work area, and closes on Enter and Escape.
TEST_F(ConversionRun, TheReportNamesEveryFileGroupedAndSortedBelowItsFolder)
{
    const Bytes whole = Canonical(Tone(44100, 440.0, 22050.0, 8000.0));
    for (const WPARAM key : {VK_RETURN, VK_ESCAPE}) {
        SCOPED_TRACE(key == VK_RETURN ? "closed with Enter" : "closed with Escape");
        conversionQueue.SetRootFolder((Path("src") + "\\").c_str());
        std::vector<std::string> failed;
        for (int i = 25; i >= 1; --i)
            QueueWav("src\\Takes\\b" + std::to_string(i) + ".wav", false);
        for (int i = 1; i <= 25; ++i)
            failed.push_back("Takes\\b" + std::to_string(i) + ".wav");
        ASSERT_TRUE(WriteFile(Path("src\\Takes\\cut.wav"), Bytes(whole.begin(), whole.begin() + 44 + 44100)));
        FileEntry cut;
        cut.SetDirectory(Path("src\\Takes").c_str());
        cut.SetNameAndExtension("cut.wav");
        conversionQueue.Push(cut);
        QueueWav("src\\Takes\\good.wav");
        for (const char* name : {"z3.wav", "z1.wav", "z2.wav"})
            QueueWav(std::string("src\\Takes\\") + name);
        RunScript script;
        script.abortAfterFile = 27; // good.wav: it is finished, the three after it are not begun
        script.closeReportWithKey = key;
        RunRecord r = Run(script);
        ASSERT_TRUE(r.sawProblems);
        EXPECT_EQ(r.problems.NamesUnder("These files were not converted (25)"), failed);
        EXPECT_EQ(r.problems.NamesUnder("Converted, but the source was cut short (1)"),
                  std::vector<std::string>{"Takes\\cut.wav"});
        EXPECT_EQ(r.problems.NamesUnder("Not converted: the run was aborted before it began (3)"),
                  (std::vector<std::string>{"Takes\\z1.wav", "Takes\\z2.wav", "Takes\\z3.wav"}));
        ASSERT_EQ(r.problems.items.size(), 3u + 29u) << "three headings and a row per file";
        // Copy gives the list's lines, every file's full path and reason.
        EXPECT_EQ(r.problems.copied, r.problems.ListText());
        const std::string reason = ConvertFile(Path("probe.qsx").c_str(), Path("src\\Takes\\b1.wav").c_str()).reason;
        EXPECT_EQ(r.problems.copied.substr(0, r.problems.copied.find("\r\n") + 2),
                  Path("src\\Takes\\b1.wav") + "\t" + reason + "\r\n");
        EXPECT_NE(r.problems.copied.find(Path("src\\Takes\\z3.wav") +
                                         "\tnot converted: the run was aborted before it began\r\n"),
                  std::string::npos);
        EXPECT_TRUE(r.problemsStyle & WS_THICKFRAME) << "resizable";
        EXPECT_GE(r.problemsRect.left, r.workArea.left);
        EXPECT_GE(r.problemsRect.top, r.workArea.top);
        EXPECT_LE(r.problemsRect.right, r.workArea.right);
        EXPECT_LE(r.problemsRect.bottom, r.workArea.bottom);
        EXPECT_TRUE(Exists("out\\Takes\\good.qsx"));
        EXPECT_FALSE(Exists("out\\Takes\\z1.qsx"));
    }
}

// Temporaries a killed conversion left in the output folder can never be finished: the
// next run into that folder removes this machine's whose process is gone, keeps another
// machine's and this process's own, and the report says so though every file converted.
TEST_F(ConversionRun, AKilledRunsTemporariesAreRemovedAndReported)
{
    const std::string here = fsys::HostName();
    const std::string stale1 = "out\\.qsx-" + here + "-99999999-0123456789abcdef.tmp";
    const std::string stale2 = "out\\.qsx-" + here + "-99999998-1.tmp";
    const std::string live = "out\\.qsx-" + here + "-" + std::to_string(fsys::ProcessId()) + "-2.tmp";
    const std::string other = "out\\.qsx-studio-2-99999999-3.tmp";
    stdfs::create_directories(Path("out"));
    ASSERT_TRUE(WriteFile(Path(stale1), Bytes(1500, 1)));
    ASSERT_TRUE(WriteFile(Path(stale2), Bytes(500, 1)));
    ASSERT_TRUE(WriteFile(Path(live), Bytes(10, 1)));
    ASSERT_TRUE(WriteFile(Path(other), Bytes(10, 1)));
    QueueWav("src\\a.wav");

    RunRecord r = Run();
    EXPECT_EQ(r.finalCounter, "All Files Converted");
    ASSERT_TRUE(r.sawProblems) << "the report says what was removed";
    EXPECT_EQ(r.problems.NamesUnder("Temporary files in the output folders (2)"),
              (std::vector<std::string>{"out", other.substr(4)}));
    EXPECT_EQ(r.problems.copied,
              Path("out") + "\tremoved 2 temporary files (2.0 kB) left by a conversion that was stopped\r\n" +
                  Path(other) + "\ta temporary file of a conversion on studio-2 (or one stopped there); left as it is\r\n");
    EXPECT_EQ(r.problems.ListText(), r.problems.copied);
    EXPECT_FALSE(Exists(stale1));
    EXPECT_FALSE(Exists(stale2));
    EXPECT_TRUE(Exists(live));
    EXPECT_TRUE(Exists(other));
    EXPECT_TRUE(Exists("out\\a.qsx"));

    // The next run finds only the other machine's.
    QueueWav("src\\b.wav");
    RunRecord again = Run();
    EXPECT_EQ(again.problems.NamesUnder("Temporary files in the output folders (1)"),
              std::vector<std::string>{other.substr(4)});
}

TEST_F(ConversionRun, AWorkerThatCannotStartEndsTheRunAbortedAndListsEveryFile)
{
    QueueWav("src\\a.wav");
    QueueWav("src\\b.wav");
    runState.hooks.failThreadCreation = true;
    RunRecord r = Run();
    EXPECT_EQ(r.finalState, "Conversion Aborted");
    EXPECT_EQ(r.finalCounter, "Conversion Process Interrupted");
    EXPECT_TRUE(r.okEnabled);
    EXPECT_FALSE(r.abortEnabled);
    ASSERT_TRUE(r.sawProblems);
    EXPECT_NE(r.problems.copied.find(Path("src\\a.wav") + "\tthe conversion thread could not be started: "), std::string::npos)
        << r.problems.copied;
    EXPECT_NE(r.problems.copied.find(Path("src\\b.wav") + "\tthe conversion thread could not be started: "), std::string::npos)
        << r.problems.copied;
    EXPECT_FALSE(Exists("out\\a.qsx"));
    EXPECT_EQ(conversionQueue.Count(), 0u);
}

TEST_F(ConversionRun, OutputFoldersAreCreatedForMirroredAndFlatOutput)
{
    struct Case {
        const char* what;
        bool mirrored;
        const char* outputFolder; // below the temporary folder; none of it exists yet
        std::vector<const char*> sources;
        std::vector<const char*> outputs;
    };
    const Case cases[] = {
        {"mirrored below the root", true, "mirror", {"src\\Voices\\a.wav", "src\\Voices\\Sub\\b.wav"},
         {"mirror\\Voices\\a.qsx", "mirror\\Voices\\Sub\\b.qsx"}},
        {"flat into a missing folder", false, "gone\\deeper", {"src\\a.wav", "src\\Sub\\b.wav"},
         {"gone\\deeper\\a.qsx", "gone\\deeper\\b.qsx"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        conversionQueue.SetRootFolder(c.mirrored ? (Path("src") + "\\").c_str() : nullptr);
        conversionQueue.SetOutputFolder(Path(c.outputFolder).c_str());
        for (const char* source : c.sources)
            QueueWav(source);
        RunRecord r = Run();
        EXPECT_EQ(r.finalCounter, "All Files Converted");
        for (const char* output : c.outputs)
            EXPECT_TRUE(Exists(output)) << output;
    }
}

// Reads an extended dialog template (DLGTEMPLATEEX and its DLGITEMTEMPLATEEX items).
struct TemplateItem {
    DWORD style = 0;
    RECT rect{}; // x, y, w, h in dialog units
    DWORD id = 0;
    std::string windowClass; // a predefined class by its name
    std::string text;
};

struct DialogTemplate {
    bool extended = false;
    DWORD style = 0;
    RECT rect{};
    int fontSize = 0;
    std::string font;
    std::vector<TemplateItem> items;
};

class TemplateReader {
public:
    explicit TemplateReader(const uint8_t* data) : at(data) {}
    WORD Word() { WORD v; memcpy(&v, at, 2); at += 2; return v; }
    DWORD Dword() { DWORD v; memcpy(&v, at, 4); at += 4; return v; }
    short Short() { return static_cast<short>(Word()); }
    // A string or an ordinal (0xFFFF then the number), as "#number".
    std::string NameOrOrdinal()
    {
        WORD first = Word();
        if (first == 0xFFFF)
            return "#" + std::to_string(Word());
        std::string text;
        for (WORD c = first; c != 0; c = Word())
            text += static_cast<char>(c);
        return text;
    }
    void AlignDword(const uint8_t* base) { at += (4 - (at - base) % 4) % 4; }

private:
    const uint8_t* at;
};

DialogTemplate ReadDialogTemplate(int id)
{
    DialogTemplate t;
    HRSRC found = FindResourceA(nullptr, MAKEINTRESOURCEA(id), MAKEINTRESOURCEA(5)); // RT_DIALOG
    if (!found)
        return t;
    const auto* base = static_cast<const uint8_t*>(LockResource(LoadResource(nullptr, found)));
    TemplateReader r(base);
    t.extended = r.Word() == 1 && r.Word() == 0xFFFF;
    if (!t.extended)
        return t;
    r.Dword(); // help id
    r.Dword(); // extended style
    t.style = r.Dword();
    const WORD count = r.Word();
    t.rect.left = r.Short();
    t.rect.top = r.Short();
    t.rect.right = r.Short();
    t.rect.bottom = r.Short();
    r.NameOrOrdinal(); // menu
    r.NameOrOrdinal(); // class
    r.NameOrOrdinal(); // title
    if (t.style & DS_SETFONT) {
        t.fontSize = r.Word();
        r.Word(); // weight
        r.Word(); // italic, character set
        t.font = r.NameOrOrdinal();
    }
    static const std::pair<const char*, const char*> predefined[] = {
        {"#128", "Button"}, {"#129", "Edit"}, {"#130", "Static"}, {"#131", "ListBox"}, {"#132", "ScrollBar"}, {"#133", "ComboBox"}};
    for (WORD i = 0; i < count; ++i) {
        r.AlignDword(base);
        TemplateItem item;
        r.Dword(); // help id
        r.Dword(); // extended style
        item.style = r.Dword();
        item.rect.left = r.Short();
        item.rect.top = r.Short();
        item.rect.right = r.Short();
        item.rect.bottom = r.Short();
        item.id = r.Dword();
        item.windowClass = r.NameOrOrdinal();
        for (const auto& [ordinal, name] : predefined)
            if (item.windowClass == ordinal)
                item.windowClass = name;
        item.text = r.NameOrOrdinal();
        const WORD extra = r.Word();
        for (WORD skip = 0; skip < extra; ++skip)
            r.Word();
        t.items.push_back(item);
    }
    return t;
}

bool SameRect(const RECT& a, const RECT& b)
{
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

TEST(ProgressDialogTemplate, IsDialog104AsDesigned)
{
    const DialogTemplate t = ReadDialogTemplate(IDD_PROGRESS);
    ASSERT_TRUE(t.extended);
    EXPECT_EQ(t.style, static_cast<DWORD>(WS_POPUP | DS_MODALFRAME | DS_SETFONT | DS_NOFAILCREATE | DS_SYSMODAL))
        << std::hex << t.style << ": no caption, no system menu, not visible";
    EXPECT_EQ(t.rect.right, 186);
    EXPECT_EQ(t.rect.bottom, 94);
    EXPECT_EQ(t.fontSize, 8);
    EXPECT_EQ(t.font, "MS Sans Serif");

    const DWORD child = WS_CHILD | WS_VISIBLE;
    // In template order, which is also the tab and stacking order.
    const TemplateItem expected[] = {
        {child | WS_TABSTOP | WS_DISABLED | BS_DEFPUSHBUTTON, {31, 67, 50, 14}, IDC_PROGRESSOK, "Button", "OK"},
        {child | WS_BORDER | PBS_SMOOTH, {16, 33, 154, 16}, IDC_PROGRESSBAR, "msctls_progress32", ""},
        {child | WS_GROUP | SS_CENTER, {12, 20, 156, 11}, IDC_COUNTERLINE, "Static", "Progress - File 0 of 0"},
        {child | BS_GROUPBOX, {7, 7, 172, 53}, IDC_STATEGROUP, "Button", "Conversion Process Active"},
        {child | WS_TABSTOP | BS_DEFPUSHBUTTON, {97, 67, 50, 14}, IDC_PROGRESSABORT, "Button", "ABORT"},
    };
    ASSERT_EQ(t.items.size(), std::size(expected));
    for (size_t i = 0; i < t.items.size(); ++i) {
        SCOPED_TRACE(expected[i].id);
        const TemplateItem& got = t.items[i];
        EXPECT_EQ(got.id, expected[i].id);
        EXPECT_STRCASEEQ(got.windowClass.c_str(), expected[i].windowClass.c_str());
        EXPECT_EQ(got.style, expected[i].style) << std::hex << got.style;
        EXPECT_TRUE(SameRect(got.rect, expected[i].rect));
        EXPECT_EQ(got.text, expected[i].text);
    }
}

} // namespace
