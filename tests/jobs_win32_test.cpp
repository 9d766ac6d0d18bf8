// The Win32 ways in: a shell drop delivered as WM_DROPFILES, the open dialog driven from
// a second thread, and folder links as the Win32 listing reports them.
#include "filesystem.h"
#include "gather.h"
#include "gather_win32.h"
#include "queue.h"
#include "test_support.h"
#include "utf16.h"

#include <windows.h>
#include <commdlg.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <vector>

using testing_support::TempFolder;

namespace {

const char kOpenTitle[] = "Select File(s) To Open...";
const char kWindowClass[] = "QsxJobsTestWindow";

std::string Str(const char* s)
{
    return s ? std::string(s) : std::string("(null)");
}

// What the drops and dialogs of these tests fill (the window procedure needs it at hand).
ConversionQueue gathered;

std::vector<std::string> Drain()
{
    std::vector<std::string> paths;
    while (FileEntry* e = gathered.Front()) {
        paths.push_back(Str(e->FullPath()));
        gathered.PopFront();
    }
    std::sort(paths.begin(), paths.end());
    return paths;
}

std::atomic<int> dropsHandled{0};

LRESULT CALLBACK TestWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_DROPFILES) {
        PassedOver passedOver;
        HandleDrop(window, reinterpret_cast<HDROP>(wParam), gathered, passedOver);
        ++dropsHandled;
        return 0;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

HWND MakeTestWindow()
{
    static bool registered = false;
    if (!registered) {
        WNDCLASSA wc{};
        wc.lpfnWndProc = TestWindowProc;
        wc.hInstance = GetModuleHandleA(nullptr);
        wc.lpszClassName = kWindowClass;
        registered = RegisterClassA(&wc) != 0;
    }
    return CreateWindowExA(0, kWindowClass, "jobs test", WS_OVERLAPPEDWINDOW, 0, 0, 200, 100, nullptr, nullptr,
                           GetModuleHandleA(nullptr), nullptr);
}

// What the shell hands a drop target: a DROPFILES header and the paths, each
// NUL-ended, with an empty string after the last; wide (UTF-16, as Explorer sends
// them) or in the ANSI code page (as older programs do).
HGLOBAL MakeDrop(const std::vector<std::string>& paths, bool wide = false)
{
    std::wstring text;
    for (const std::string& p : paths)
        text += (wide ? fsys::Widen(p) : std::wstring(p.begin(), p.end())) + L'\0';
    text += L'\0';
    const size_t unit = wide ? sizeof(wchar_t) : 1;
    HGLOBAL memory = GlobalAlloc(GHND, sizeof(DROPFILES) + text.size() * unit);
    if (!memory)
        return nullptr;
    auto* header = static_cast<DROPFILES*>(GlobalLock(memory));
    header->pFiles = sizeof(DROPFILES);
    header->fWide = wide;
    char* out = reinterpret_cast<char*>(header) + sizeof(DROPFILES);
    if (wide)
        std::memcpy(out, text.data(), text.size() * unit);
    else
        for (size_t i = 0; i < text.size(); ++i)
            out[i] = static_cast<char>(text[i]);
    GlobalUnlock(memory);
    return memory;
}

class JobsWin32 : public ::testing::Test {
protected:
    void SetUp() override
    {
        Reset();
        snd = temp.Path() + "\\Snd";
        voices = snd + "\\Voices";
        for (const std::string& f : {snd, voices, voices + "\\Sub"})
            ASSERT_TRUE(fsys::CreateFolder(f)) << f;
        for (const std::string& f : {snd + "\\a.wav", voices + "\\x.WAV", voices + "\\b.wav", voices + "\\clip.wav.bak",
                                     voices + "\\Sub\\y.wav"})
            ASSERT_TRUE(testing_support::WriteFile(f, {1})) << f;
    }
    void TearDown() override { Reset(); }
    static void Reset()
    {
        gathered.Clear();
        gathered.SetRootFolder(nullptr);
    }
    TempFolder temp;
    std::string snd, voices;
};

// What a drop must leave behind: the root the folder entries carry (files carry none;
// empty: no entry has one) and the queued paths.
struct DropCase {
    const char* what;
    std::vector<std::string> paths;
    std::string root;
    std::vector<std::string> queued;
};

// Sends each case's DROPFILES block (ANSI or wide) to window and checks what the
// handler gathered.
void ExpectDrops(HWND window, const std::vector<DropCase>& cases, bool wide)
{
    for (const DropCase& c : cases) {
        gathered.SetRootFolder("stale");
        HGLOBAL drop = MakeDrop(c.paths, wide);
        ASSERT_NE(drop, nullptr);
        const int before = dropsHandled;
        if (wide)
            SendMessageW(window, WM_DROPFILES, reinterpret_cast<WPARAM>(drop), 0);
        else
            SendMessageA(window, WM_DROPFILES, reinterpret_cast<WPARAM>(drop), 0);
        EXPECT_EQ(dropsHandled, before + 1) << c.what;
        // HandleDrop released the handle with DragFinish; it is not freed here again.
        EXPECT_EQ(gathered.RootFolder(), nullptr) << c.what;
        std::set<std::string> roots;
        std::vector<std::string> queued;
        for (; gathered.Front(); gathered.PopFront()) {
            if (gathered.FrontRoot())
                roots.insert(gathered.FrontRoot());
            queued.push_back(Str(gathered.Front()->FullPath()));
        }
        EXPECT_EQ(roots, c.root.empty() ? std::set<std::string>() : std::set<std::string>{c.root}) << c.what;
        std::vector<std::string> expected = c.queued;
        std::sort(expected.begin(), expected.end());
        std::sort(queued.begin(), queued.end());
        EXPECT_EQ(queued, expected) << c.what;
    }
}

TEST_F(JobsWin32, DropOnAWindow)
{
    HWND window = MakeTestWindow();
    ASSERT_NE(window, nullptr);
    const std::vector<DropCase> cases = {
        {"a file alone", {snd + "\\a.wav"}, "", {snd + "\\\\a.wav"}},
        {"a folder", {voices}, snd + "\\", {voices + "\\b.wav", voices + "\\Sub\\y.wav", voices + "\\x.WAV"}},
        {"a file and a folder from elsewhere", {snd + "\\a.wav", voices + "\\Sub"}, voices + "\\",
         {voices + "\\Sub\\y.wav", snd + "\\\\a.wav"}},
        {"not a wav file", {voices + "\\clip.wav.bak"}, "", {}},
    };
    ExpectDrops(window, cases, false);
    DestroyWindow(window);
}

// Plays the user in the open dialog from a second thread while ChooseFiles waits in it.
class DialogDriver {
public:
    // Changes to folder first when one is given, then sets the file name box to names
    // and presses button (IDOK or IDCANCEL). With a boxCaption, it then waits for the
    // message box of that caption, keeps its text and presses its OK.
    DialogDriver(std::string folder, std::string names, int button, std::string boxCaption = std::string())
        : thread([this, folder, names, button, boxCaption] {
              Run(folder, names, button);
              if (error.empty() && !boxCaption.empty())
                  DismissBox(boxCaption);
          })
    {
    }
    ~DialogDriver()
    {
        if (thread.joinable())
            thread.join();
    }
    std::string Finish()
    {
        thread.join();
        return error;
    }
    const std::string& BoxText() const { return boxText; }

private:
    // Polls for a condition; gives up after a minute so a missing dialog fails the test
    // instead of hanging it.
    template <class Condition>
    static bool WaitFor(Condition condition)
    {
        for (int i = 0; i < 3000; ++i) {
            if (condition())
                return true;
            Sleep(20);
        }
        return false;
    }

    static BOOL CALLBACK FindEdit(HWND child, LPARAM param)
    {
        char cls[32] = {0};
        GetClassNameA(child, cls, sizeof cls);
        if (lstrcmpiA(cls, "Edit") == 0 && IsWindowVisible(child)) {
            *reinterpret_cast<HWND*>(param) = child;
            return FALSE;
        }
        return TRUE;
    }

    static void Press(HWND dialog, int id)
    {
        PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(dialog, id)));
    }

    void Run(const std::string& folder, const std::string& names, int button)
    {
        HWND dialog = nullptr;
        if (!WaitFor([&] {
                dialog = FindWindowA("#32770", kOpenTitle);
                return dialog && IsWindowVisible(dialog);
            })) {
            error = "the open dialog did not appear";
            return;
        }
        HWND edit = nullptr;
        if (!WaitFor([&] {
                EnumChildWindows(dialog, FindEdit, reinterpret_cast<LPARAM>(&edit));
                return edit != nullptr;
            })) {
            error = "no file name box";
            return;
        }
        // The dialog is a wide one: texts and its folder go in and out as UTF-16.
        if (!folder.empty()) {
            const std::wstring wideFolder = fsys::Widen(folder);
            SendMessageW(edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(wideFolder.c_str()));
            Press(dialog, IDOK);
            const bool changed = WaitFor([&] {
                wchar_t current[MAX_PATH] = {0};
                SendMessageW(dialog, CDM_GETFOLDERPATH, MAX_PATH, reinterpret_cast<LPARAM>(current));
                return lstrcmpiW(current, wideFolder.c_str()) == 0;
            });
            if (!changed) {
                error = "the dialog did not change to " + folder;
                Press(dialog, IDCANCEL);
                return;
            }
        }
        const std::wstring wideNames = fsys::Widen(names);
        SendMessageW(edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(wideNames.c_str()));
        Press(dialog, button);
    }

    static BOOL CALLBACK CollectStatic(HWND child, LPARAM param)
    {
        char cls[32] = {0};
        GetClassNameA(child, cls, sizeof cls);
        if (lstrcmpiA(cls, "Static") == 0) {
            char text[1024] = {0};
            GetWindowTextA(child, text, sizeof text);
            *reinterpret_cast<std::string*>(param) += text;
        }
        return TRUE;
    }

    void DismissBox(const std::string& caption)
    {
        HWND box = nullptr;
        if (!WaitFor([&] {
                box = FindWindowA("#32770", caption.c_str());
                return box && IsWindowVisible(box);
            })) {
            error = "no message box \"" + caption + "\"";
            return;
        }
        EnumChildWindows(box, CollectStatic, reinterpret_cast<LPARAM>(&boxText));
        Press(box, IDOK);
    }

    std::string error;
    std::string boxText;
    std::thread thread;
};

// Names in other scripts, an emoji and a path past 260 characters, dropped as the
// shell drops them (wide) and chosen in the open dialog: queued exactly, as UTF-8.
class JobsWin32Names : public JobsWin32 {
protected:
    void SetUp() override
    {
        JobsWin32::SetUp();
        weird = temp.Path() + "\\caf\xc3\xa9 \xc3\xa9";
        deep = weird;
        const std::string level = std::string(100, 'd') + " \xe6\xad\x8c";
        ASSERT_TRUE(fsys::CreateFolder(weird));
        for (int i = 0; i < 3; ++i) {
            deep += "\\" + level;
            ASSERT_TRUE(fsys::CreateFolder(deep));
        }
        for (const std::string& f : {weird + "\\" + kJapanese, weird + "\\" + kEmoji, deep + "\\" + kEmoji})
            ASSERT_TRUE(testing_support::WriteFile(f, {1})) << f;
        ASSERT_GT(deep.size(), 300u);
    }
    const std::string kJapanese = "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e\xe3\x81\xae\xe6\xad\x8c.wav";
    const std::string kEmoji = "\xf0\x9f\x8e\xb5 take.wav";
    std::string weird, deep;
};

TEST_F(JobsWin32Names, WideDropOnAWindow)
{
    HWND window = MakeTestWindow();
    ASSERT_NE(window, nullptr);
    const std::vector<DropCase> cases = {
        {"files", {weird + "\\" + kJapanese, deep + "\\" + kEmoji}, "",
         {weird + "\\\\" + kJapanese, deep + "\\\\" + kEmoji}},
        {"their folder", {weird}, temp.Path() + "\\",
         {weird + "\\" + kEmoji, weird + "\\" + kJapanese, deep + "\\" + kEmoji}},
    };
    ExpectDrops(window, cases, true);
    DestroyWindow(window);
}

TEST_F(JobsWin32Names, ChooseInTheOpenDialog)
{
    PassedOver passedOver;
    {
        DialogDriver driver("", weird + "\\" + kJapanese, IDOK);
        ChooseFiles(nullptr, gathered, passedOver);
        ASSERT_EQ(driver.Finish(), "");
        EXPECT_EQ(Drain(), (std::vector<std::string>{weird + "\\\\" + kJapanese}));
    }
    DialogDriver driver(weird, "\"" + kJapanese + "\" \"" + kEmoji + "\"", IDOK);
    ChooseFiles(nullptr, gathered, passedOver);
    ASSERT_EQ(driver.Finish(), "");
    EXPECT_EQ(Drain(), (std::vector<std::string>{weird + "\\" + kJapanese, weird + "\\" + kEmoji}));
}

TEST_F(JobsWin32, ChooseOneFile)
{
    gathered.SetRootFolder("stale");
    DialogDriver driver("", voices + "\\x.WAV", IDOK);
    PassedOver passedOver;
    ChooseFiles(nullptr, gathered, passedOver);
    ASSERT_EQ(driver.Finish(), "");
    EXPECT_EQ(gathered.RootFolder(), nullptr) << "chosen files go flat";
    // The dialog's single path is split after its last backslash, which the directory keeps.
    EXPECT_EQ(Drain(), (std::vector<std::string>{voices + "\\\\x.WAV"}));
}

TEST_F(JobsWin32, ChooseSeveralFiles)
{
    gathered.SetRootFolder("stale");
    DialogDriver driver(voices, "\"x.WAV\" \"b.wav\" \"clip.wav.bak\"", IDOK);
    PassedOver passedOver;
    ChooseFiles(nullptr, gathered, passedOver);
    ASSERT_EQ(driver.Finish(), "");
    EXPECT_EQ(gathered.RootFolder(), nullptr);
    // Chosen beside WAV files, the other one is queued as failed, to be named by the run.
    std::vector<std::string> failed;
    for (uint32_t n = gathered.Count(); n > 0; --n) {
        FileEntry* e = gathered.Front();
        if (e->Problem())
            failed.push_back(Str(e->FullPath()) + ": " + e->Problem());
        gathered.Push(*e);
        gathered.PopFront();
    }
    EXPECT_EQ(failed, (std::vector<std::string>{voices + "\\clip.wav.bak: not a WAV file (only files whose names "
                                                         "end in .wav are converted)"}));
    EXPECT_EQ(Drain(), (std::vector<std::string>{voices + "\\b.wav", voices + "\\clip.wav.bak", voices + "\\x.WAV"}));
}

TEST_F(JobsWin32, CancelChangesNothing)
{
    gathered.SetRootFolder("kept");
    DialogDriver driver("", voices + "\\x.WAV", IDCANCEL);
    PassedOver passedOver;
    ChooseFiles(nullptr, gathered, passedOver);
    ASSERT_EQ(driver.Finish(), "");
    EXPECT_EQ(Str(gathered.RootFolder()), "kept");
    EXPECT_EQ(gathered.Count(), 0u);
}

// Names that do not fit into the dialog's 32000-byte buffer: the user is told, and
// nothing is queued.
TEST_F(JobsWin32, SelectionTooLongForTheBuffer)
{
    const std::string many = voices + "\\Many";
    ASSERT_TRUE(fsys::CreateFolder(many));
    std::string names;
    for (int i = 0; i < 170; ++i) {
        const std::string name = std::to_string(1000 + i) + std::string(192, 'n') + ".wav";
        ASSERT_TRUE(testing_support::WriteFile(many + "\\" + name, {1}));
        names += "\"" + name + "\" ";
    }
    gathered.SetRootFolder("kept");
    DialogDriver driver(many, names, IDOK, "QSX Drag and Drop");
    PassedOver passedOver;
    ChooseFiles(nullptr, gathered, passedOver);
    ASSERT_EQ(driver.Finish(), "");
    EXPECT_NE(driver.BoxText().find("32000"), std::string::npos) << driver.BoxText();
    EXPECT_EQ(gathered.Count(), 0u);
    EXPECT_EQ(Str(gathered.RootFolder()), "kept");
}

// A folder link back up the tree (a symbolic link; a junction lists alike) is not entered.
TEST_F(JobsWin32, FolderLinksAreNotEntered)
{
    using CreateLink = BOOLEAN(WINAPI*)(LPCSTR, LPCSTR, DWORD);
    auto createLink = reinterpret_cast<CreateLink>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("kernel32.dll"), "CreateSymbolicLinkA")));
    const std::string link = voices + "\\Sub\\up";
    if (!createLink || !createLink(link.c_str(), voices.c_str(), 1 /* SYMBOLIC_LINK_FLAG_DIRECTORY */))
        GTEST_SKIP() << "folder links cannot be made here";
    // Under Wine the link is a plain folder to the listing; the walk must still not loop.
    ScanFolder(voices.c_str(), gathered);
    EXPECT_EQ(Drain(), (std::vector<std::string>{voices + "\\Sub\\y.wav", voices + "\\b.wav", voices + "\\x.WAV"}));
}

} // namespace
