// The conversion run inside the process, with the program's own progress dialog and texts.
#include "run_harness.h"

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

TEST_F(ConversionRun, AbortDuringTheThirdOfFiveFinishesItAndNamesTheRest)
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
    EXPECT_EQ(r.barPosition * 5, r.barTop * 3) << "three files of five, of one size";
    // Escape, IDCANCEL and WM_CLOSE went first; only OK closed the dialog.
    EXPECT_EQ(conversionQueue.Count(), 0u);
    ASSERT_TRUE(r.sawProblems) << "the files left out are named";
    std::string text = r.problems.text;
    text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
    EXPECT_NE(text.find("Not converted: the run was aborted before it began:\n\n" + Path("src\\f4.wav") + "\n" +
                        Path("src\\f5.wav")),
              std::string::npos)
        << text;
    EXPECT_EQ(text.find("f3.wav"), std::string::npos) << text;
    for (int i = 1; i <= 5; ++i)
        EXPECT_EQ(Exists("out\\f" + std::to_string(i) + ".qsx"), i <= 3) << i;
}

TEST_F(ConversionRun, AbortDuringTheLastFileStillEndsAborted)
{
    QueueWav("src\\a.wav");
    QueueWav("src\\b.wav");
    RunScript script;
    script.abortAtFile = 2;
    RunRecord r = Run(script);
    EXPECT_EQ(r.finalState, "Conversion Aborted");
    EXPECT_EQ(r.finalCounter, "Conversion Process Interrupted");
    EXPECT_FALSE(r.sawProblems) << "every file was converted";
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
    EXPECT_EQ(r.problems.icon, LoadIconA(nullptr, IDI_WARNING));
    // Wine keeps a message box's line breaks; compare without them.
    std::string text = r.problems.text;
    text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
    EXPECT_NE(text.find(broken + ": " + expectedReason), std::string::npos) << text;
    EXPECT_EQ(text.find("a.wav"), std::string::npos) << text;
    EXPECT_TRUE(Exists("out\\a.qsx"));
    EXPECT_FALSE(Exists("out\\broken.qsx"));
    EXPECT_TRUE(Exists("out\\c.qsx"));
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
    std::string text = r.problems.text;
    text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
    const size_t failedAt = text.find("These files were not converted:\n\n" + Path("src\\gone.wav") +
                                      ": cannot be read: the file is gone");
    const size_t cutAt = text.find("Converted, but the source was cut short:\n\n" + Path("src\\cut.wav") +
                                   ": 1.0 of 2.0 seconds present");
    EXPECT_NE(failedAt, std::string::npos) << text;
    EXPECT_NE(cutAt, std::string::npos) << text;
    EXPECT_LT(failedAt, cutAt) << "the failures come first";
    EXPECT_EQ(text.find("\\\\"), std::string::npos) << text;
    EXPECT_TRUE(Exists("out\\cut.qsx"));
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
    EXPECT_NE(r.problems.text.find(Path("src\\a.wav")), std::string::npos) << r.problems.text;
    EXPECT_NE(r.problems.text.find(Path("src\\b.wav")), std::string::npos) << r.problems.text;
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

TEST(ConversionProblemsText, ListsAtMostTwentyFilesThenCountsTheRest)
{
    struct Case {
        int failures;
        int listed;
        const char* last;
    };
    const Case cases[] = {
        {1, 1, "f1.wav: r1"},
        {20, 20, "f20.wav: r20"},
        {21, 20, "...and 1 more"},
        {25, 20, "...and 5 more"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.failures);
        std::vector<ConversionFailure> list;
        for (int i = 1; i <= c.failures; ++i)
            list.push_back({"f" + std::to_string(i) + ".wav", "r" + std::to_string(i)});
        const std::string text = ConversionProblemsText(list);
        std::vector<std::string> lines;
        size_t start = 0;
        for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
            lines.push_back(text.substr(start, end - start));
        lines.push_back(text.substr(start));
        const size_t expectedLines = static_cast<size_t>(c.listed) + (c.failures > c.listed ? 1 : 0);
        ASSERT_EQ(lines.size(), expectedLines);
        EXPECT_EQ(lines.front(), "f1.wav: r1");
        EXPECT_EQ(lines.back(), c.last);
    }
}

} // namespace
