// The application shell inside the process: the output folder check and chooser, the
// main window's menu, commands, About box, drop and painting.
#include "app_gui.h"
#include "commandline.h"
#include "mainwindow.h"
#include "packedsound.h"
#include "report_read.h"
#include "qsxversion.h"
#include "runstate.h"
#include "resource.h"
#include "settings.h"
#include "test_support.h"
#include "filesystem.h"
#include "utf16.h"

#include <commctrl.h>
#include <gtest/gtest.h>
#include <shellapi.h>
#include <shlobj.h>

#include <filesystem>
#include <string>
#include <vector>

using namespace app_testing;
namespace fs = std::filesystem;

namespace {

// Runs the application shell inside the test process, against real windows, the settings file and
// the program's global conversion queue. Creating the window on a first run, choosing a folder,
// the About box and a conversion block the test's thread in modal loops, so a User script is
// started beforehand and answers from its own thread; ReportUser then joins it and reports what it
// found. A NoDialogGuard does the same for steps that must not ask. The AppShell fixture resets
// the stored folder, the queue and the waiting messages around its tests, because these outlive a
// single test.
const char* const kAbsent = "<absent>";

std::string LoadText(UINT id)
{
    char text[1024] = {0};
    // The expected texts come from the string resources linked into the test executable, so the
    // checks follow a change of wording there.
    LoadStringA(GetModuleHandleA(nullptr), id, text, sizeof text);
    return text;
}

std::string RawSetting()
{
    char value[1024] = {0};
    // kAbsent is the default that comes back when the key is missing, which tells a missing key
    // from one stored with an empty value.
    GetPrivateProfileStringA(kSettingsSection, kSettingsKey, kAbsent, value, sizeof value, kSettingsFile);
    return value;
}

// Null removes the key.
void SetSetting(const char* value)
{
    WritePrivateProfileStringA(kSettingsSection, kSettingsKey, value, kSettingsFile);
}

bool IsChooser(HWND dialog)
{
    // The chooser is recognised by its tree view, which sets it apart from message boxes of the
    // same dialog class without relying on a caption.
    return FindDescendant(dialog, WC_TREEVIEWA) != nullptr;
}

HWND WaitForChooser(HWND except = nullptr)
{
    return WaitForDialogWhere([except](HWND d) { return d != except && IsChooser(d); });
}

// The first-run message: checks its texts and answers OK. False when it never came.
bool AnswerFirstRunMessage(User& user)
{
    HWND box = WaitForDialog(LoadText(IDS_FIRSTRUNCAPTION).c_str());
    if (!box) {
        user.Fail("the first-run message did not appear");
        return false;
    }
    if (AllTexts(box).find(LoadText(IDS_FIRSTRUN)) == std::string::npos)
        user.Fail("first-run message shows: " + AllTexts(box));
    PressButton(box, IDOK);
    return true;
}

void CancelChooser(User& user, HWND except = nullptr)
{
    HWND chooser = WaitForChooser(except);
    if (!chooser) {
        user.Fail("the folder chooser did not appear");
        return;
    }
    // A missing title is recorded, but the chooser is cancelled all the same; left open, it would
    // keep the test's thread in its modal loop.
    if (AllTexts(chooser).find(LoadText(IDS_CHOOSERTITLE)) == std::string::npos)
        user.Fail("the chooser's title line is missing: " + AllTexts(chooser));
    PressButton(chooser, IDCANCEL);
}

// In the chooser, selects the item reached through the children whose texts contain
// each part in turn, starting at the root, and presses OK.
void ChooseInTree(User& user, const std::vector<std::string>& parts)
{
    HWND chooser = WaitForChooser();
    HWND tree = chooser ? FindDescendant(chooser, WC_TREEVIEWA) : nullptr;
    if (!tree) {
        user.Fail("the folder chooser did not appear");
        return;
    }
    // The walk starts at the first root item, so the parts name what lies below it: {"Computer",
    // "C:"} goes from the root to Computer and then to C:.
    HTREEITEM item = reinterpret_cast<HTREEITEM>(SendMessageA(tree, TVM_GETNEXTITEM, TVGN_ROOT, 0));
    std::string trail = TreeItemText(tree, item); // for the failure message
    for (const std::string& part : parts) {
        HTREEITEM child = nullptr;
        // Children may arrive some time after their parent is expanded, so the lookup is repeated
        // until the item is there or the time is up.
        WaitUntil([&] { return (child = FindTreeChild(tree, item, part)) != nullptr; });
        if (!child) {
            user.Fail("no item \"" + part + "\" below " + trail);
            // Giving up still closes the chooser, else the test's thread would stay in the modal
            // loop and the failure just recorded would not be reported.
            PressButton(chooser, IDCANCEL);
            return;
        }
        item = child;
        trail += " > " + TreeItemText(tree, item);
    }
    // Sent, so that the selection is in place before the posted OK is handled. The other way round
    // the chooser could return the item selected earlier.
    SendMessageA(tree, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(item));
    PressButton(chooser, IDOK);
}

// A hidden owner, as the main window is while WM_CREATE runs.
class OwnerWindow {
public:
    // WS_POPUP without WS_VISIBLE keeps the window hidden while it can still own dialogs, and the
    // predefined STATIC class needs no registration.
    OwnerWindow() : window(CreateWindowExA(0, "STATIC", "", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr)) {}
    ~OwnerWindow() { DestroyWindow(window); }
    OwnerWindow(const OwnerWindow&) = delete;
    OwnerWindow& operator=(const OwnerWindow&) = delete;
    operator HWND() const { return window; }

private:
    HWND window;
};

// Closes (and reports) any dialog that shows up until it is destroyed: for steps
// that must not open one.
class NoDialogGuard {
public:
    NoDialogGuard()
        : user([this](User& u) {
              // WaitUntil gives up after about a minute, so the outer loop starts it again and the
              // watch lasts as long as the guard does. Setting done ends the wait at its next
              // poll, some 10 ms later.
              while (!done) {
                  HWND d = nullptr;
                  WaitUntil([&] { return done || (d = FindDialog(nullptr)) != nullptr; });
                  // done is looked at again, because a dialog found while the guard is being
                  // destroyed is no longer this guard's concern.
                  if (d && !done) {
                      u.Fail("unexpected dialog \"" + WindowText(d) + "\": " + AllTexts(d));
                      // Nothing is known about the dialog, and it may have just one of the two
                      // buttons, so both are tried, Cancel first.
                      PressButton(d, IDCANCEL);
                      PressButton(d, IDOK);
                      // Waits until the dialog has gone; otherwise the next round would find and
                      // report the same one again.
                      WaitUntil([&] { return !IsWindow(d) || !IsWindowVisible(d); });
                  }
              }
          })
    {
    }
    ~NoDialogGuard()
    {
        // The flag has to be set before ReportUser joins the thread, since the thread's loop runs
        // until it sees it.
        done = true;
        ReportUser(user);
    }
    NoDialogGuard(const NoDialogGuard&) = delete;
    NoDialogGuard& operator=(const NoDialogGuard&) = delete;

private:
    // Declared before user: members are initialised in this order, and the user's thread reads the
    // flag as soon as it starts.
    std::atomic<bool> done{false};
    User user;
};

class AppShell : public ::testing::Test {
protected:
    void SetUp() override
    {
        RegisterMainWindowClass(GetModuleHandleA(nullptr));
        ResetQueue();
        // Without a stored folder a test begins as a first run does; tests that need a later start
        // store a folder themselves.
        SetSetting(nullptr);
    }

    void TearDown() override
    {
        // A test may have closed the window itself, in which case MainWindow is null again and
        // nothing is left to destroy.
        if (MainWindow)
            DestroyWindow(MainWindow);
        FreeBackground();
        // The window's WM_DESTROY posts WM_QUIT, which would end the next modal loop.
        DrainMessages();
        SetSetting(nullptr);
        ResetQueue();
    }

    // The queue is a global of the program, so items and folders set by one test would otherwise
    // carry over into the next. It runs before and after a test, which also covers a test that
    // stopped halfway.
    static void ResetQueue()
    {
        conversionQueue.Clear();
        conversionQueue.SetOutputFolder(nullptr);
        conversionQueue.SetRootFolder(nullptr);
    }

    // The main window as a later start creates it: with a stored output folder.
    void OpenMainWindow(const std::string& outputFolder)
    {
        // Stored before the window is created, because creation looks for the folder and asks the
        // user when there is none.
        SetSetting(outputFolder.c_str());
        // Turns an unexpected first-run question into a reported failure instead of a test that
        // hangs. It ends with this function, so dialogs that a test opens later are left to that
        // test's own script.
        NoDialogGuard guard;
        ASSERT_NE(CreateMainWindow(GetModuleHandleA(nullptr)), nullptr);
        // The program's own handle and a search by class must give the same window; one left over
        // from an earlier case could show up here as a difference.
        ASSERT_EQ(MainWindow, FindWindowA(kMainWindowClass, nullptr));
        DrainMessages();
    }
};

TEST_F(AppShell, WithoutAStoredFolderTheFirstRunAsksAndCancelStoresNothing)
{
    // Null stands for a missing key. "0" and the empty string are values that are present but
    // count as no folder, so they lead to the same questions.
    const char* const values[] = {nullptr, "0", ""};
    for (const char* value : values) {
        SCOPED_TRACE(value ? std::string("OutDir=\"") + value + "\"" : std::string("no OutDir"));
        SetSetting(value);
        conversionQueue.SetOutputFolder(nullptr);
        // Started before CheckOutputFolder, which doesn't return until this script has answered
        // the message and then the chooser.
        User user([](User& u) {
            if (AnswerFirstRunMessage(u))
                CancelChooser(u);
        });
        OwnerWindow owner;
        EXPECT_FALSE(CheckOutputFolder(owner));
        ReportUser(user);
        EXPECT_EQ(conversionQueue.OutputFolder(), nullptr);
        // Refusing must leave the setting as it was found: "0" is still "0" afterwards, and a
        // missing key has not been created.
        EXPECT_EQ(RawSetting(), value ? value : kAbsent);
    }
}

TEST_F(AppShell, AStoredFolderIsTakenWithoutAsking)
{
    testing_support::TempFolder folder;
    SetSetting(folder.Path().c_str());
    // CheckOutputFolder would block in its message box if it asked after all; the guard closes
    // such a box and reports it.
    NoDialogGuard guard;
    OwnerWindow owner;
    EXPECT_TRUE(CheckOutputFolder(owner));
    ASSERT_NE(conversionQueue.OutputFolder(), nullptr);
    EXPECT_EQ(std::string(conversionQueue.OutputFolder()), folder.Path());
    EXPECT_EQ(RawSetting(), folder.Path());
}

TEST_F(AppShell, FirstRunRefusalDestroysTheWindowAndSaysSo)
{
    User user([](User& u) {
        if (AnswerFirstRunMessage(u))
            CancelChooser(u);
    });
    // The folder check runs while the window is being created, so cancelling the chooser shows up
    // here as a null result, and OutputFolderRefused gives the reason for it.
    EXPECT_EQ(CreateMainWindow(GetModuleHandleA(nullptr)), nullptr);
    ReportUser(user);
    EXPECT_TRUE(OutputFolderRefused());
    EXPECT_EQ(MainWindow, nullptr);
    EXPECT_EQ(FindWindowA(kMainWindowClass, nullptr), nullptr);
    // The refusal must not be stored either, so that the next start asks again.
    EXPECT_EQ(RawSetting(), kAbsent);
}

// A first run refused after a Send To (items on the command line) ends saying that
// nothing was converted and why, naming what was sent; without items it ends quietly.
TEST(AppFirstRun, ARefusalWithItemsSaysThatNothingWasConverted)
{
    // The expected message is this text, the first item in quotes, a count of the others, then the
    // closing sentence. One item gets no count, two give "and 1 more item" and three "and 2 more
    // items". An argument of two quotes with nothing between them is no item, so that case expects
    // an empty text, as the program name alone does.
    const std::string said = "Nothing was converted, because no output folder was chosen.\n\nSent to the program: ";
    const std::string again = "\n\nSend it again and choose a folder to store the compressed files in.";
    const struct {
        const wchar_t* line;
        std::string text;
    } cases[] = {
        {L"\"C:\\Program Files\\QSX\\qsxdnd.exe\"", ""},
        {L"qsxdnd.exe \"\"", ""},
        {L"qsxdnd.exe \"C:\\in\\My Sounds\\\"", said + "\"C:\\in\\My Sounds\\\"" + again},
        {L"qsxdnd.exe \"C:\\in\\My Sounds\\\" C:\\in\\Takes", said + "\"C:\\in\\My Sounds\\\" and 1 more item" + again},
        {L"qsxdnd.exe C:\\a.wav C:\\b.wav C:\\c.wav", said + "\"C:\\a.wav\" and 2 more items" + again},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(fsys::Narrow(c.line));
        // The whole command line goes in, program name included. A backslash before a closing
        // quote belongs to the item, so "C:\in\My Sounds\" is named with it and doesn't swallow
        // the item that follows.
        EXPECT_EQ(RefusedFirstRunText(c.line), c.text);
    }
}

TEST_F(AppShell, ChosenFolderIsStoredAsItsAbsolutePath)
{
    // The process id in the name keeps two test runs at the same time from sharing a folder.
    const std::string name = "qsx-chooser-" + std::to_string(GetCurrentProcessId());
    const std::string made = "C:\\" + name;
    ASSERT_TRUE(CreateDirectoryA(made.c_str(), nullptr));
    struct Case {
        std::vector<std::string> items; // below the root of the chooser's tree
        std::string stored;
    };
    // A folder is stored without a trailing backslash, but the drive's root keeps its own: "C:" by
    // itself would mean the current directory on that drive, not its root.
    const Case cases[] = {
        {{"Computer", "C:", name}, made},
        {{"Computer", "C:"}, "C:\\"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        // Setting and queue are both cleared for each case, so that the second can't pass on what
        // the first one stored.
        SetSetting(nullptr);
        conversionQueue.SetOutputFolder(nullptr);
        User user([&c](User& u) { ChooseInTree(u, c.items); });
        OwnerWindow owner;
        EXPECT_TRUE(ChooseOutputFolder(owner));
        ReportUser(user);
        ASSERT_NE(conversionQueue.OutputFolder(), nullptr);
        // Windows treats paths that differ in case as the same, so the comparison ignores the case
        // in which the chooser returns the name.
        EXPECT_EQ(lstrcmpiA(conversionQueue.OutputFolder(), c.stored.c_str()), 0) << conversionQueue.OutputFolder();
        EXPECT_EQ(lstrcmpiA(RawSetting().c_str(), c.stored.c_str()), 0) << RawSetting();
    }
    RemoveDirectoryA(made.c_str());
}

// The settings file: one that an earlier version wrote in the system code page still
// reads as the same folder; a folder with any characters, chosen now, reads back
// exactly, and the file keeps what else it held under the same section and key names.
// The chooser opens on the current folder, so OK alone takes it.
TEST_F(AppShell, OldSettingsFileReadsAndAnyFolderIsStoredExactly)
{
    // The byte DC stands for another character in other code pages, and the expected folder below
    // would then be wrong.
    if (GetACP() != 1252)
        GTEST_SKIP() << "the old file below is in code page 1252";
    wchar_t windows[MAX_PATH] = {0};
    ASSERT_GT(GetWindowsDirectoryW(windows, MAX_PATH), 0u);
    const std::string ini = fsys::Narrow(windows) + "\\qsxdnd.ini";
    // The literal is split after \xDC because the b that follows is a hex digit and would be read
    // as part of the escape.
    const std::string old = "[Other]\r\nkept=1\r\n[QSXDRAGNDROP]\r\nOutDir=C:\\Musik\\\xDC" "bungen\r\n";
    ASSERT_TRUE(testing_support::WriteFile(ini, testing_support::Bytes(old.begin(), old.end())));
    // In code page 1252 the byte DC is U+00DC, which is C3 9C in UTF-8, the form in which
    // StoredOutputFolder returns it.
    EXPECT_EQ(StoredOutputFolder(), "C:\\Musik\\\xC3\x9C" "bungen");

    // Below C:\ (Wine's chooser does not find its way to a folder below the profile).
    const std::string folder = "C:\\qsx-" + std::to_string(GetCurrentProcessId()) +
                               " \xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e\xe3\x81\xae\xe6\xad\x8c \xf0\x9f\x8e\xb5";
    ASSERT_TRUE(fsys::CreateFolder(folder));
    // Set in the queue alone, while the settings file still names the old folder. The chooser has
    // to start from the queue's folder for the plain OK below to return it.
    conversionQueue.SetOutputFolder(folder.c_str());
    User user([](User& u) {
        HWND chooser = WaitForChooser();
        if (!chooser) {
            u.Fail("the folder chooser did not appear");
            return;
        }
        PressButton(chooser, IDOK);
    });
    OwnerWindow owner;
    EXPECT_TRUE(ChooseOutputFolder(owner));
    ReportUser(user);
    ASSERT_NE(conversionQueue.OutputFolder(), nullptr);
    EXPECT_EQ(std::string(conversionQueue.OutputFolder()), folder) << "the chooser opened on the current folder";
    // Compared byte for byte: the name holds characters outside code page 1252, so it would not
    // survive being stored in that code page.
    EXPECT_EQ(StoredOutputFolder(), folder);

    testing_support::Bytes bytes;
    ASSERT_TRUE(testing_support::ReadFile(ini, bytes));
    // An ASSERT, because the next check reads the first two bytes and must not run on a shorter
    // file.
    ASSERT_GE(bytes.size(), 2u);
    EXPECT_TRUE(bytes[0] == 0xFF && bytes[1] == 0xFE) << "stored as UTF-16 with its byte order mark";
    wchar_t kept[8] = {0};
    // Given a bare file name, the profile functions look in the Windows folder, so this reads the
    // same file as ini names by its full path.
    GetPrivateProfileStringW(L"Other", L"kept", L"", kept, 8, L"qsxdnd.ini");
    EXPECT_EQ(std::wstring(kept), L"1");
    char section[64] = {0};
    GetPrivateProfileSectionNamesA(section, sizeof section, "qsxdnd.ini");
    // The buffer holds the section names one after another, each ended by a NUL. "Other" takes
    // positions 0 to 4 and its NUL position 5, so the next name starts at 6. The string is built
    // from the whole buffer, because a C string would end at the first NUL.
    EXPECT_EQ(std::string(section, section + sizeof section).find("QSXDRAGNDROP"), 6u) << "after Other and its NUL";
    DeleteFileW((std::wstring(windows) + L"\\qsxdnd.ini").c_str());
    RemoveDirectoryW(fsys::Widen(folder).c_str());
}

TEST_F(AppShell, AnItemNotOnDiskIsRefusedAndCancelKeepsTheFolder)
{
    // The folder is put in the queue and in the setting, so a refusal that changed either one
    // would be noticed. It is just compared as text here and needn't exist.
    conversionQueue.SetOutputFolder("C:\\kept");
    SetSetting("C:\\kept");
    User user([](User& u) {
        // Computer is an item of the tree without a path in the file system, so OK on it brings up
        // the refusal. The chooser comes back after that message, which is why the script ends by
        // cancelling one more.
        ChooseInTree(u, {"Computer"});
        HWND box = WaitForDialogWhere(
            [](HWND d) { return AllTexts(d).find("is not a folder on disk") != std::string::npos; });
        if (!box) {
            u.Fail("no refusal message for an item without a path");
            return;
        }
        // The message names what was chosen, as the tree shows it.
        if (AllTexts(box).find("Computer\" is not a folder on disk") == std::string::npos)
            u.Fail("the refusal does not name the item: " + AllTexts(box));
        PressButton(box, IDOK);
        CancelChooser(u);
    });
    OwnerWindow owner;
    EXPECT_FALSE(ChooseOutputFolder(owner));
    ReportUser(user);
    ASSERT_NE(conversionQueue.OutputFolder(), nullptr);
    EXPECT_STREQ(conversionQueue.OutputFolder(), "C:\\kept");
    EXPECT_EQ(RawSetting(), "C:\\kept");
}

// The settings file cannot be written in the Windows folder (here a folder stands in
// its place; on Windows a user who is not an administrator): the folder is stored
// where Windows' own redirection put the file for earlier versions, the virtual store,
// and read from there on. When that fails too, the folder is still used and the user
// is told.
TEST_F(AppShell, AFolderThatCannotBeStoredIsStillUsedAndTheUserIsTold)
{
    wchar_t windows[MAX_PATH] = {0};
    wchar_t local[MAX_PATH] = {0};
    ASSERT_GT(GetWindowsDirectoryW(windows, MAX_PATH), 0u);
    ASSERT_EQ(SHGetFolderPathW(nullptr, CSIDL_LOCAL_APPDATA, nullptr, 0, local), S_OK);
    const std::wstring blocker = std::wstring(windows) + L"\\qsxdnd.ini";
    const std::wstring store = std::wstring(local) + L"\\VirtualStore";
    // Skipping two characters drops the drive, so C:\Windows gives VirtualStore\Windows below the
    // local application data folder.
    const std::wstring storeWindows = store + (windows + 2);
    const std::wstring virtualCopy = storeWindows + L"\\qsxdnd.ini";
    DeleteFileW(blocker.c_str()); // earlier tests leave an empty one
    // A folder of that name makes writing the file fail even for an administrator, so the test
    // doesn't depend on the rights it runs with.
    ASSERT_TRUE(CreateDirectoryW(blocker.c_str(), nullptr));

    for (const bool storeBlocked : {false, true}) {
        SCOPED_TRACE(storeBlocked ? "the virtual store blocked too" : "the Windows folder blocked");
        if (storeBlocked) {
            // The first pass stored the setting in this file, and a folder can't be created while
            // a file has its name.
            DeleteFileW(virtualCopy.c_str());
            ASSERT_TRUE(CreateDirectoryW(virtualCopy.c_str(), nullptr));
        }
        conversionQueue.SetOutputFolder(nullptr);
        User user([storeBlocked](User& u) {
            ChooseInTree(u, {"Computer", "C:"});
            // In the first pass the virtual store takes the setting and no message follows, so the
            // script has nothing more to answer.
            if (!storeBlocked)
                return;
            HWND box = WaitForDialogWhere(
                [](HWND d) { return AllTexts(d).find("could not be remembered in qsxdnd.ini") != std::string::npos; });
            if (!box) {
                u.Fail("no message that the folder could not be stored");
                return;
            }
            if (AllTexts(box).find("\"C:\\\"") == std::string::npos)
                u.Fail("the message does not name the folder: " + AllTexts(box));
            PressButton(box, IDOK);
        });
        OwnerWindow owner;
        // True in both passes: a folder that couldn't be stored still counts as chosen, and the
        // queue uses it for this session.
        EXPECT_TRUE(ChooseOutputFolder(owner));
        ReportUser(user);
        ASSERT_NE(conversionQueue.OutputFolder(), nullptr);
        EXPECT_STREQ(conversionQueue.OutputFolder(), "C:\\");
        if (!storeBlocked) {
            EXPECT_EQ(StoredOutputFolder(), "C:\\") << "read back from the virtual store";
        }
    }
    // The second pass leaves a folder at this path, while a test that stopped earlier may leave a
    // file, so both kinds are tried. Inner folders go before outer ones, because RemoveDirectoryW
    // removes a folder just when it is empty; for the same reason a virtual store with other
    // contents stays.
    RemoveDirectoryW(virtualCopy.c_str());
    DeleteFileW(virtualCopy.c_str());
    RemoveDirectoryW(storeWindows.c_str());
    RemoveDirectoryW(store.c_str());
    RemoveDirectoryW(blocker.c_str());
}

TEST_F(AppShell, SelectOutputFolderReplacesTheFolderAndALaterCancelKeepsIt)
{
    testing_support::TempFolder first;
    OpenMainWindow(first.Path());
    const std::string name = "qsx-menu-" + std::to_string(GetCurrentProcessId());
    const std::string chosen = "C:\\" + name;
    ASSERT_TRUE(CreateDirectoryA(chosen.c_str(), nullptr));
    {
        User user([&name](User& u) { ChooseInTree(u, {"Computer", "C:", name}); });
        // The call returns once the chooser has closed, so the checks after it see the final
        // folder and setting.
        EXPECT_EQ(SendMessageA(MainWindow, WM_COMMAND, IDM_OUTPUTFOLDER, 0), 0);
        ReportUser(user);
    }
    EXPECT_EQ(lstrcmpiA(conversionQueue.OutputFolder(), chosen.c_str()), 0) << conversionQueue.OutputFolder();
    EXPECT_EQ(lstrcmpiA(RawSetting().c_str(), chosen.c_str()), 0) << RawSetting();
    {
        User user([](User& u) { CancelChooser(u); });
        EXPECT_EQ(SendMessageA(MainWindow, WM_COMMAND, IDM_OUTPUTFOLDER, 0), 0);
        ReportUser(user);
    }
    // The cancelled chooser must leave the first choice in both places, not bring back the folder
    // that the window was opened with.
    EXPECT_EQ(lstrcmpiA(conversionQueue.OutputFolder(), chosen.c_str()), 0) << conversionQueue.OutputFolder();
    EXPECT_EQ(lstrcmpiA(RawSetting().c_str(), chosen.c_str()), 0) << RawSetting();
    EXPECT_TRUE(IsWindow(MainWindow));
    RemoveDirectoryA(chosen.c_str());
}

TEST(AppSettings, ChosenFolderKeepsNoTrailingSeparatorExceptAtARoot)
{
    // Two trailing separators go as one does, so "C:\Snd\\" gives "C:\Snd", and a share loses its
    // own as well. "C:\" keeps it, since it would otherwise stop naming the root.
    const std::pair<const char*, const char*> cases[] = {
        {"C:\\Snd\\", "C:\\Snd"}, {"C:\\Snd", "C:\\Snd"}, {"C:\\", "C:\\"},
        {"C:\\Snd\\\\", "C:\\Snd"}, {"\\\\server\\share\\", "\\\\server\\share"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(NormalisedFolder(c.first), c.second) << c.first;
}

// The menu as text: items separated by "|", a popup's items in braces, ids after "=".
std::string DescribeMenu(HMENU menu)
{
    std::string text;
    const int count = GetMenuItemCount(menu);
    for (int i = 0; i < count; ++i) {
        char label[256] = {0};
        MENUITEMINFOA info = {};
        info.cbSize = sizeof info;
        info.fMask = MIIM_FTYPE | MIIM_ID | MIIM_SUBMENU | MIIM_STRING;
        info.dwTypeData = label;
        // On the way in, cch is the size of the buffer that dwTypeData points to; both must be set
        // for the label to be copied.
        info.cch = sizeof label;
        // TRUE makes i a position rather than a command id, which also reaches separators and
        // popups.
        GetMenuItemInfoA(menu, static_cast<UINT>(i), TRUE, &info);
        if (i)
            text += "|";
        // Separators are sorted out first, as they have no label to show. A popup is described by
        // a call on its own menu, which gives text such as "&Options{&Select Output
        // Folder...=40005}".
        if (info.fType & MFT_SEPARATOR)
            text += "-";
        else if (info.hSubMenu)
            text += std::string(label) + "{" + DescribeMenu(info.hSubMenu) + "}";
        else
            text += std::string(label) + "=" + std::to_string(info.wID);
    }
    return text;
}

// Other programs send these numbers (the end-to-end driver, scripts): they stay.
static_assert(IDM_CONVERTFILES == 40001 && IDM_EXITPROGRAM == 40002 && IDM_ABOUT == 40003 &&
              IDM_OUTPUTFOLDER == 40005);

TEST_F(AppShell, MenuHoldsTheCommandsWithTheirIds)
{
    testing_support::TempFolder out;
    OpenMainWindow(out.Path());
    const auto id = [](int command) { return "=" + std::to_string(command); };
    // One string covers labels, order, separators, nesting and ids together, so an added or moved
    // menu item fails here until the expected text follows.
    EXPECT_EQ(DescribeMenu(GetMenu(MainWindow)),
              "&File{&Convert Files..." + id(IDM_CONVERTFILES) + "|-|E&xit Program" + id(IDM_EXITPROGRAM) + "}" +
                  "|&Options{&Select Output Folder..." + id(IDM_OUTPUTFOLDER) + "}" + "|&About" + id(IDM_ABOUT));
}

TEST_F(AppShell, MainWindowHasTheClassTitleAndStyleOfTheProgram)
{
    testing_support::TempFolder out;
    OpenMainWindow(out.Path());
    EXPECT_EQ(WindowText(MainWindow), LoadText(IDS_APPTITLE));
    // The title is compared with the resource above, and the resource with fixed text here, so a
    // change on either side is noticed.
    EXPECT_EQ(LoadText(IDS_APPTITLE), "VORN QSX Sound Converter");
    const LONG style = GetWindowLongA(MainWindow, GWL_STYLE);
    // The mask names the bits that are compared. The sizing frame and the minimize and maximize
    // boxes are in the mask but not in the expected value, so they must be off: the window has a
    // fixed size.
    EXPECT_EQ(style & (WS_CAPTION | WS_SYSMENU | WS_VISIBLE | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX),
              WS_CAPTION | WS_SYSMENU | WS_VISIBLE);
    // 400 x 400 at 96 DPI, in proportion at others (app_dpi_test.cpp).
    const int side = MulDiv(400, static_cast<int>(MainWindowDpi()), 96);
    RECT outer;
    GetWindowRect(MainWindow, &outer);
    EXPECT_EQ(outer.right - outer.left, side);
    EXPECT_EQ(outer.bottom - outer.top, side);
    // Compared as a whole, so an extra class style fails as well as a missing one.
    EXPECT_EQ(GetClassLongA(MainWindow, GCL_STYLE), CS_VREDRAW | CS_HREDRAW | CS_OWNDC);
    EXPECT_NE(GetClassLongPtrA(MainWindow, GCLP_HICON), 0);
    // Dropped files are accepted from the window's creation on.
    EXPECT_NE(GetWindowLongA(MainWindow, GWL_EXSTYLE) & WS_EX_ACCEPTFILES, 0);
}

TEST_F(AppShell, CommandIdsNotInTheMenuDoNothing)
{
    testing_support::TempFolder out;
    OpenMainWindow(out.Path());
    NoDialogGuard guard;
    // 40004 is the gap between the menu's ids, 40000 and 40006 lie just outside them,
    // IDC_PROGRESSOK belongs to the progress dialog, and 0xFFFF is the largest id that fits in the
    // message's low word. 1 and 2 are the ids of the standard OK and Cancel buttons.
    const WORD ids[] = {0, 1, 2, 40000, 40004, 40006, IDC_PROGRESSOK, 0xFFFF};
    for (WORD id : ids) {
        EXPECT_EQ(SendMessageA(MainWindow, WM_COMMAND, MAKEWPARAM(id, 0), 0), 0) << id;
        EXPECT_TRUE(IsWindow(MainWindow)) << id;
    }
    EXPECT_EQ(conversionQueue.Count(), 0u);
    EXPECT_EQ(std::string(conversionQueue.OutputFolder()), out.Path());
    EXPECT_EQ(RawSetting(), out.Path());
    MSG quit;
    // PM_NOREMOVE looks without taking the message. A waiting WM_QUIT would mean that one of these
    // ids had ended the program.
    EXPECT_FALSE(PeekMessageA(&quit, nullptr, WM_QUIT, WM_QUIT, PM_NOREMOVE));
}

TEST_F(AppShell, ExitProgramDestroysTheWindowAndEndsTheLoop)
{
    testing_support::TempFolder out;
    OpenMainWindow(out.Path());
    // Kept in a local, because MainWindow is null once the window has been destroyed, and IsWindow
    // below needs the old handle.
    HWND window = MainWindow;
    EXPECT_EQ(SendMessageA(window, WM_COMMAND, IDM_EXITPROGRAM, 0), 0);
    EXPECT_FALSE(IsWindow(window));
    EXPECT_EQ(MainWindow, nullptr);
    MSG quit;
    // The filter lets just WM_QUIT through, and taking it off the queue reads the exit code from
    // its wParam, which must be 0.
    ASSERT_TRUE(PeekMessageA(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
    EXPECT_EQ(quit.wParam, 0u);
}

TEST_F(AppShell, AboutBoxClosesOnOkEnterAndTheCloseBoxButNotOnEscape)
{
    testing_support::TempFolder out;
    OpenMainWindow(out.Path());
    const char* const caption = "About VORN QSX Sound Converter...";
    enum class Way { kOkButton, kEnter, kCloseBox };
    const std::pair<Way, const char*> ways[] = {
        {Way::kOkButton, "OK button"}, {Way::kEnter, "Enter"}, {Way::kCloseBox, "close box"}};
    // The About box runs its loop on this thread, so this is the thread whose messages are to be
    // counted. One marker serves the three ways of closing.
    MessageMarker marker(GetCurrentThreadId());
    for (const auto& way : ways) {
        SCOPED_TRACE(way.second);
        // The script refers to locals of the loop; that holds because ReportUser joins its thread
        // before they go out of scope.
        User user([&](User& u) {
            HWND about = WaitForDialog(caption);
            if (!about) {
                u.Fail("the About box did not appear");
                return;
            }
            if (WindowText(GetDlgItem(about, IDC_ABOUTVERSION)) != QSX_ABOUT_VERSION_TEXT)
                u.Fail("version line: " + WindowText(GetDlgItem(about, IDC_ABOUTVERSION)));
            if (!SendMessageA(GetDlgItem(about, IDC_ABOUTPICTURE), STM_GETIMAGE, IMAGE_BITMAP, 0))
                u.Fail("the About picture shows no bitmap");
            if (WindowText(GetDlgItem(about, IDC_ABOUTTEXT)).find("Drag and drop") == std::string::npos)
                u.Fail("description: " + WindowText(GetDlgItem(about, IDC_ABOUTTEXT)));
            if (GetParent(about) != MainWindow && GetWindow(about, GW_OWNER) != MainWindow)
                u.Fail("the About box is not owned by the main window");

            HWND ok = GetDlgItem(about, IDOK);
            // The keys are posted to a control inside the box, so they pass through the box's own
            // message loop, which is where keys are turned into button presses.
            PostMessageA(ok, WM_KEYDOWN, VK_ESCAPE, 0);
            PostMessageA(ok, WM_KEYUP, VK_ESCAPE, 0);
            // The marker stands in the queue behind the Escape keys. Once it has been taken, the
            // loop has been through them, and a box that is still open has ignored them. Without
            // this wait the check could run too early and pass.
            if (!marker.PostAndWait(about))
                u.Fail("the About box's loop did not take the marker");
            if (!IsWindow(about) || !IsWindowVisible(about)) {
                u.Fail("Escape closed the About box");
                return;
            }
            switch (way.first) {
            case Way::kOkButton:
                // From here on the box must close. Because Escape left it open, one run of the
                // script covers both the key that must do nothing and one way that must work.
                PressButton(about, IDOK);
                break;
            case Way::kEnter:
                PostMessageA(ok, WM_KEYDOWN, VK_RETURN, 0);
                PostMessageA(ok, WM_KEYUP, VK_RETURN, 0);
                break;
            case Way::kCloseBox:
                // This is the command that a click on the close box produces.
                PostMessageA(about, WM_SYSCOMMAND, SC_CLOSE, 0);
                break;
            }
            if (!WaitUntil([&] { return !IsWindow(about); }))
                u.Fail("the About box stayed open");
        });
        // Returns when the About box has closed, so the script is needed for the test to get any
        // further.
        EXPECT_EQ(SendMessageA(MainWindow, WM_COMMAND, IDM_ABOUT, 0), 0);
        ReportUser(user);
        EXPECT_EQ(FindWindowA(nullptr, caption), nullptr);
    }
}

// Every file below folder, relative to it; walked through the program's own layer,
// since std::filesystem's narrow names are in the ANSI code page here.
void CollectFiles(const std::string& folder, const std::string& prefix, std::vector<std::string>& files)
{
    fsys::FolderListing listing(folder);
    fsys::FolderItem item;
    while (listing.Next(item)) {
        // Following "." would recurse without end, and ".." would leave the folder.
        if (item.name == "." || item.name == "..")
            continue;
        // The prefix grows by one folder name and a backslash per level, so a file two levels down
        // is listed as "Voices\deeper\d.qsx". Folders themselves are not listed, so an empty one
        // goes unseen.
        if (item.isFolder)
            CollectFiles(folder + "\\" + item.name, prefix + item.name + "\\", files);
        else
            files.push_back(prefix + item.name);
    }
}

std::vector<std::string> FilesBelow(const std::string& folder)
{
    std::vector<std::string> files;
    CollectFiles(folder, "", files);
    // The order of a listing depends on the file system. Sorting goes by byte value, where
    // capitals come before small letters: "Voices\c.qsx" stands before "a.qsx", and the expected
    // lists follow that.
    std::sort(files.begin(), files.end());
    return files;
}

// The paths of items below folder.
// Joined as text: std::filesystem's narrow names are in the ANSI code page here.
std::vector<std::string> Below(const std::string& folder, const std::vector<std::string>& items)
{
    std::vector<std::string> paths;
    // The two are joined as they stand, so callers pass folder with its trailing backslash.
    for (const std::string& item : items)
        paths.push_back(folder + item);
    return paths;
}

// Plays the user of a conversion run: waits for the outcome (counter, or "All Files
// Converted" when empty) and presses OK. With named, the report window must follow, and
// its Copy give each of those texts and the same lines as its list; it is closed like
// the user would.
void FinishRun(User& u, HWND main, const std::string& counter = std::string(),
               const std::vector<std::string>& named = {})
{
    // The dialog is recognised by a control id of its own, which tells it from message boxes and
    // choosers that may be open.
    HWND dialog = WaitForDialogWhere([](HWND d) { return GetDlgItem(d, IDC_PROGRESSOK) != nullptr; });
    if (!dialog) {
        u.Fail("the progress dialog did not appear");
        return;
    }
    if (IsWindowEnabled(main))
        u.Fail("the main window stays enabled during the run");
    HWND line = GetDlgItem(dialog, IDC_COUNTERLINE);
    const std::string done = counter.empty() ? LoadText(IDS_ALLCONVERTED) : counter;
    // Text and button are awaited together: a counter line in the middle of a run might equal the
    // expected one, but OK is enabled when the run is over.
    if (!WaitUntil([&] { return WindowText(line) == done && IsWindowEnabled(GetDlgItem(dialog, IDC_PROGRESSOK)); })) {
        u.Fail("the run did not end with \"" + done + "\": " + WindowText(line));
        // Aborts the run so that OK becomes enabled and the dialog can be closed. The failure is
        // already recorded; this keeps the test's thread from staying in the modal loop.
        PressButton(dialog, IDC_PROGRESSABORT);
        WaitUntil([&] { return IsWindowEnabled(GetDlgItem(dialog, IDC_PROGRESSOK)) != FALSE; });
    }
    PressButton(dialog, IDC_PROGRESSOK);
    if (!WaitUntil([&] { return !IsWindow(dialog); }))
        u.Fail("the progress dialog did not close");
    if (named.empty())
        return;
    HWND box = WaitForDialog("Conversion Problems");
    if (!box) {
        u.Fail("no report window after the run");
        return;
    }
    const report_read::ReportContent report = report_read::ReadReport(box);
    // Copy and list must agree in full. The search for the names below is made in the copied text
    // and so holds for the list too.
    if (report.copied != report.ListText())
        u.Fail("Copy gave\n" + report.copied + "\nand the list shows\n" + report.ListText());
    for (const std::string& part : named)
        if (report.copied.find(part) == std::string::npos)
            u.Fail("the report does not name " + part + ": " + report.copied);
    PressButton(box, IDOK);
    WaitUntil([&] { return !IsWindow(box); });
}

TEST_F(AppShell, DropOnTheMainWindowConvertsFilesAndFolders)
{
    // expected takes the reference files that ConvertFile writes, kept apart from the output
    // folder so that they don't turn up in its listing.
    testing_support::TempFolder source, expected;
    const std::string src = source.Path() + "\\";
    // Names in other scripts too, dropped wide as the shell drops them.
    const std::string weird = "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e \xf0\x9f\x8e\xb5";
    // Parents stand before their children, so each folder is made inside one that already exists.
    for (const std::string& folder : std::vector<std::string>{"Voices", "Voices\\deeper", "dup", weird})
        ASSERT_TRUE(fsys::CreateFolder(src + folder));
    // d.WAV has its extension in capitals and must still be converted. notes.txt plays two parts:
    // found inside the dropped folder Voices it is passed over in silence, dropped by itself it is
    // counted and named. The two files called a.wav lead to one output name when both are dropped
    // singly.
    const std::pair<std::string, testing_support::Bytes> inputs[] = {
        {"a.wav", testing_support::Canonical(testing_support::Tone(3000, 440, 22050, 9000))},
        {"Voices\\c.wav", testing_support::Canonical(testing_support::Noise(2000, 7, 3000), 11025)},
        {"Voices\\deeper\\d.WAV", testing_support::Canonical(testing_support::Square(1500, 40))},
        {"Voices\\notes.txt", testing_support::Bytes{'h', 'i'}},
        {"dup\\a.wav", testing_support::Canonical(testing_support::Tone(2000, 660, 22050, 9000))},
        {weird + "\\caf\xc3\xa9 \xc3\xa9.wav", testing_support::Canonical(testing_support::Tone(2500, 300, 8000, 7000), 8000)},
    };
    for (const auto& input : inputs)
        ASSERT_TRUE(testing_support::WriteFile(src + input.first, input.second));

    struct Case {
        const char* name;
        std::vector<std::string> dropped; // below the source folder
        std::vector<std::pair<std::string, std::string>> outputs; // output, its source
        const char* counter;              // the run's last counter line; null: all converted
        std::vector<std::string> named;   // below the source folder, a tab and the report's reason
        std::vector<std::string> readOnly = {}; // earlier outputs, read-only: kept as they were
        std::vector<std::string> foreign = {};  // files that are not QSX files: kept as they were
    };
    // A dropped folder is mirrored and a dropped file goes straight into the output folder: Voices
    // gives Voices\c.qsx, while Voices\c.wav gives c.qsx. In the third case the count is 5:
    // gone.wav, a.wav, two WAV files in Voices, and a name of 300 letters for which no input was
    // written. Two of them can't be read, which leaves "3 of 5".
    const Case cases[] = {
        {"a file and a folder: mirrored below the output folder",
         {"a.wav", "Voices"},
         {{"Voices\\c.qsx", "Voices\\c.wav"}, {"Voices\\deeper\\d.qsx", "Voices\\deeper\\d.WAV"}, {"a.qsx", "a.wav"}},
         nullptr,
         {}},
        {"files alone: flat, and the text file is named",
         {"Voices\\c.wav", "a.wav", "Voices\\notes.txt"},
         {{"a.qsx", "a.wav"}, {"c.qsx", "Voices\\c.wav"}},
         "2 of 3 Files Converted",
         {"Voices\\notes.txt\tnot a WAV file"}},
        {"items that cannot be read among good ones are named and counted",
         {"gone.wav", "a.wav", "Voices", "Voices\\" + std::string(300, 'n') + ".wav"},
         {{"Voices\\c.qsx", "Voices\\c.wav"}, {"Voices\\deeper\\d.qsx", "Voices\\deeper\\d.WAV"}, {"a.qsx", "a.wav"}},
         "3 of 5 Files Converted",
         {"gone.wav\tcannot be read: ", "Voices\\" + std::string(300, 'n') + ".wav\tcannot be read: "}},
        {"a folder named in other scripts: mirrored", {weird}, {{weird + "\\caf\xc3\xa9 \xc3\xa9.qsx", weird + "\\caf\xc3\xa9 \xc3\xa9.wav"}},
         nullptr, {}},
        {"two files of one output name: the second fails and is named",
         {"a.wav", "dup\\a.wav"},
         {{"a.qsx", "a.wav"}},
         "1 of 2 Files Converted",
         {"dup\\a.wav\twould write "}},
        {"a read-only earlier output is kept and named, another is replaced",
         {"a.wav", "Voices\\c.wav"},
         {{"a.qsx", "a.wav"}},
         "1 of 2 Files Converted",
         {"Voices\\c.wav\tthe existing output is read-only; not replaced"},
         {"c.qsx"}},
        {"a file that is not a QSX file at an output path is kept and named",
         {"a.wav", "Voices\\c.wav"},
         {{"a.qsx", "a.wav"}},
         "1 of 2 Files Converted",
         {"Voices\\c.wav\tthe existing output is not a QSX file; not replaced"},
         {},
         {"c.qsx"}},
        {"files named in other scripts: flat, and the one that cannot be read is named",
         {weird + "\\caf\xc3\xa9 \xc3\xa9.wav", weird + "\\gone \xf0\x9f\x8e\xb5.wav"},
         {{"caf\xc3\xa9 \xc3\xa9.qsx", weird + "\\caf\xc3\xa9 \xc3\xa9.wav"}},
         "1 of 2 Files Converted",
         {weird + "\\gone \xf0\x9f\x8e\xb5.wav\tcannot be read: "}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets an empty output folder, since a file left by an earlier case would count
        // as an existing output.
        testing_support::TempFolder out;
        OpenMainWindow(out.Path());
        for (const std::string& kept : c.readOnly) {
            ASSERT_TRUE(testing_support::WriteFile(out.Path() + "\\" + kept, {'o', 'l', 'd'}));
            // The attribute comes after the write, which a read-only file would refuse.
            ASSERT_TRUE(SetFileAttributesW(fsys::WidePath(out.Path() + "\\" + kept).c_str(), FILE_ATTRIBUTE_READONLY));
        }
        for (const std::string& kept : c.foreign)
            ASSERT_TRUE(testing_support::WriteFile(out.Path() + "\\" + kept, {'o', 'l', 'd'}));
        // Beside a read-only one, an earlier QSX output (its conversion cut off after the
        // header) that is replaced as usual.
        for (size_t i = 0; i < c.outputs.size() && !c.readOnly.empty(); ++i)
            ASSERT_TRUE(testing_support::WriteFile(out.Path() + "\\" + c.outputs[i].first,
                                                   {'D', 'N', 'S', 'E', 0, 1, 0, 0, 64, 0, 0, 0, 0, 0, 0, 0,
                                                    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
        HDROP drop = MakeDrop(Below(src, c.dropped));
        ASSERT_NE(drop, nullptr);
        HWND main = MainWindow;
        // An entry is a path, a tab and a reason, and putting the source folder in front turns it
        // into the start of a report line. "cannot be read: " stops there because the text after
        // it comes from elsewhere and isn't checked.
        const std::vector<std::string> named = Below(src, c.named);
        const std::string counter = c.counter ? c.counter : "";
        User user([main, counter, named](User& u) { FinishRun(u, main, counter, named); });
        // Returns after the run and its report have been answered, so the script must already be
        // waiting at this point.
        EXPECT_EQ(SendMessageA(MainWindow, WM_DROPFILES, reinterpret_cast<WPARAM>(drop), 0), 0);
        ReportUser(user);
        // The queue must be empty after a run even when some of its items failed; leftovers would
        // be converted again with the next drop.
        EXPECT_EQ(conversionQueue.Count(), 0u);

        std::vector<std::string> names;
        for (const auto& o : c.outputs)
            names.push_back(o.first);
        for (const std::string& kept : c.readOnly) {
            names.push_back(kept);
            testing_support::Bytes now;
            EXPECT_TRUE(testing_support::ReadFile(out.Path() + "\\" + kept, now));
            EXPECT_TRUE(now == (testing_support::Bytes{'o', 'l', 'd'})) << kept << " was changed";
            // Made writable again once it has been checked, because Windows refuses to delete a
            // read-only file and the folder is a temporary one.
            SetFileAttributesW(fsys::WidePath(out.Path() + "\\" + kept).c_str(), FILE_ATTRIBUTE_NORMAL);
        }
        for (const std::string& kept : c.foreign) {
            names.push_back(kept);
            testing_support::Bytes now;
            EXPECT_TRUE(testing_support::ReadFile(out.Path() + "\\" + kept, now));
            EXPECT_TRUE(now == (testing_support::Bytes{'o', 'l', 'd'})) << kept << " was changed";
        }
        std::sort(names.begin(), names.end());
        // The whole listing is compared, new outputs and kept files together, so a stray file,
        // such as a partly written one, fails as well as a missing one.
        EXPECT_EQ(FilesBelow(out.Path()), names);
        for (const auto& o : c.outputs) {
            const std::string want = expected.Path() + "\\want.qsx";
            // Converting the source directly gives the bytes the drop should have produced. The
            // reference has the same name each time, so it is written and read back before the
            // next output is looked at.
            ASSERT_TRUE(ConvertFile(want.c_str(), (src + o.second).c_str()).ok());
            testing_support::Bytes got, wanted;
            EXPECT_TRUE(testing_support::ReadFile(out.Path() + "\\" + o.first, got)) << o.first;
            ASSERT_TRUE(testing_support::ReadFile(want, wanted));
            EXPECT_TRUE(got == wanted) << o.first << " differs from ConvertFile's output";
        }
        // The next case opens a window of its own, so this one can't wait for TearDown. Its
        // destruction posts WM_QUIT, which DrainMessages drops before it can end the next modal
        // loop.
        DestroyWindow(MainWindow);
        DrainMessages();
    }
}

// A drop that queues nothing says so in a box owned by the main window, naming what
// was left out; no run starts.
TEST_F(AppShell, ADropWithNoWavFileSaysWhatWasLeftOut)
{
    testing_support::TempFolder source, out;
    const fs::path src(source.Path());
    fs::create_directories(src / "Empty");
    // "clip.wav.bak" has .wav in the middle of its name, and ".wav" has nothing before the
    // extension; neither counts as a WAV file.
    for (const char* name : {"notes.txt", "clip.wav.bak", ".wav"})
        ASSERT_TRUE(testing_support::WriteFile((src / name).string(), testing_support::Bytes{'h', 'i'}));
    // The explanation depends on what was dropped: files of other kinds are listed together with
    // the rule about names, while a folder that holds no files gets a sentence of its own.
    struct Case {
        std::vector<std::string> dropped;
        std::vector<std::string> shown;
    } cases[] = {
        {{"notes.txt", "clip.wav.bak", ".wav"}, {"notes.txt", "clip.wav.bak", ".wav", "Only files whose names end in .wav"}},
        {{"Empty"}, {"The dropped folders hold no files."}},
    };
    for (const Case& c : cases) {
        OpenMainWindow(out.Path());
        HDROP drop = MakeDrop(Below(source.Path() + "\\", c.dropped));
        ASSERT_NE(drop, nullptr);
        HWND main = MainWindow;
        const std::string caption = LoadText(IDS_APPTITLE);
        const std::vector<std::string> shown = c.shown;
        User user([main, caption, shown](User& u) {
            HWND box = WaitForDialog(caption.c_str());
            if (!box) {
                u.Fail("no message box after the drop");
                return;
            }
            if (GetWindow(box, GW_OWNER) != main)
                u.Fail("the box is not owned by the main window");
            const std::string text = AllTexts(box);
            if (text.find("No WAV files were found in what was dropped.") == std::string::npos)
                u.Fail("the box does not say why: " + text);
            for (const std::string& part : shown)
                if (text.find(part) == std::string::npos)
                    u.Fail("the box does not show " + part + ": " + text);
            // Looked for while the box is still open, because a run that had started beside it
            // would be showing its dialog now.
            if (FindDialogWhere([](HWND d) { return GetDlgItem(d, IDC_PROGRESSOK) != nullptr; }))
                u.Fail("a run started");
            PressButton(box, IDOK);
            WaitUntil([&] { return !IsWindow(box); });
        });
        EXPECT_EQ(SendMessageA(MainWindow, WM_DROPFILES, reinterpret_cast<WPARAM>(drop), 0), 0);
        ReportUser(user);
        EXPECT_EQ(conversionQueue.Count(), 0u);
        // The output folder is shared by both cases, which works because neither may write to it.
        EXPECT_TRUE(FilesBelow(out.Path()).empty());
        DestroyWindow(MainWindow);
        DrainMessages();
    }
}

// Paths on the command line (what Explorer passes for a drop on the icon and for Send
// To, and what batch files and PowerShell write): split into paths, wide, made
// absolute as a drop's paths are.
TEST(AppCommandLine, PathsFollowTheShellsSplittingAndAreMadeAbsolute)
{
    wchar_t current[MAX_PATH] = {0};
    ASSERT_GT(GetCurrentDirectoryW(MAX_PATH, current), 0u);
    std::wstring here = current;
    // In a drive's root the current directory already ends in a backslash, as in "C:\"; elsewhere
    // one is added, so that "in\a.wav" can be appended directly.
    if (here.back() != L'\\')
        here += L'\\';
    const std::wstring unicode = fsys::Widen("C:\\\xe6\x97\xa5\xe6\x9c\xac \xf0\x9f\x8e\xb5\\caf\xc3\xa9.wav");
    // The expected splitting differs from the usual C runtime rules where a backslash stands
    // before a quote. There \" is a literal quote, and "C:\in\My Sounds\" C:\in\Takes would run
    // together into one argument. Here the backslash stays, the quote closes, and two items come
    // out. The path is then made absolute: "C:\a\..\b.wav" becomes "C:\b.wav".
    const struct {
        const char* name;
        std::wstring line;
        std::vector<std::wstring> paths;
    } cases[] = {
        {"the program alone", L"\"C:\\Program Files\\QSX\\qsxdnd.exe\"", {}},
        {"quoted paths with spaces, as Explorer passes them",
         L"\"C:\\Program Files\\QSX\\qsxdnd.exe\" \"C:\\My Sounds\\a b.wav\" C:\\x.wav \"D:\\Sound Tree\"",
         {L"C:\\My Sounds\\a b.wav", L"C:\\x.wav", L"D:\\Sound Tree"}},
        {"names in other scripts", L"qsxdnd.exe \"" + unicode + L"\"", {unicode}},
        {"relative paths, and . and .. resolved", L"qsxdnd.exe in\\a.wav C:\\a\\..\\b.wav", {here + L"in\\a.wav", L"C:\\b.wav"}},
        {"empty words are skipped", L"qsxdnd.exe \"\" C:\\x.wav \"\"", {L"C:\\x.wav"}},
        {"a quoted drive root keeps its backslash", L"qsxdnd.exe \"D:\\\"", {L"D:\\"}},
        {"a quoted folder ending in a backslash keeps it and leaves the next item apart",
         L"qsxdnd.exe \"C:\\in\\My Sounds\\\" C:\\in\\Takes", {L"C:\\in\\My Sounds\\", L"C:\\in\\Takes"}},
        {"two such folders, then a file", L"\"C:\\QSX\\qsxdnd.exe\" \"C:\\a b\\\" \"D:\\\" \"C:\\c d\\e.wav\"",
         {L"C:\\a b\\", L"D:\\", L"C:\\c d\\e.wav"}},
        {"backslashes before a quote are all kept", L"qsxdnd.exe \"C:\\in\\\\\" C:\\x.wav", {L"C:\\in\\", L"C:\\x.wav"}},
        {"tabs and runs of spaces separate", L"qsxdnd.exe\tC:\\a.wav  \t C:\\b.wav ", {L"C:\\a.wav", L"C:\\b.wav"}},
        {"a quote inside a word only quotes", L"qsxdnd.exe C:\\My\" \"Sounds\\a.wav", {L"C:\\My Sounds\\a.wav"}},
        {"an unclosed quote runs to the end", L"qsxdnd.exe \"C:\\My Sounds\\a.wav", {L"C:\\My Sounds\\a.wav"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CommandLinePaths(c.line.c_str()), c.paths);
    }
    EXPECT_TRUE(CommandLinePaths(nullptr).empty());
    // No paths give a null handle rather than an empty block.
    EXPECT_EQ(MakeDropHandle({}), nullptr);
    // The words themselves: the program first, empty words kept.
    EXPECT_EQ(CommandLineWords(L"\"C:\\P F\\q.exe\" \"\" a\\\" b"),
              (std::vector<std::wstring>{L"C:\\P F\\q.exe", L"", L"a\\ b"}));
    // An empty line gives no words at all, not even one for the program.
    EXPECT_TRUE(CommandLineWords(L"").empty());
}

// Started with paths, the program gathers them once its window exists exactly as a
// drop of them: the same outputs with the same bytes (the folder mirrored, the file
// flat), the same counts, and the file that is not a WAV file named the same way.
TEST_F(AppShell, PathsOnTheCommandLineAreADropOnTheWindow)
{
    testing_support::TempFolder source, dropped, started;
    const std::string src = source.Path() + "\\";
    ASSERT_TRUE(fsys::CreateFolder(src + "Sound Tree"));
    ASSERT_TRUE(fsys::CreateFolder(src + "Sound Tree\\deeper"));
    const std::pair<std::string, testing_support::Bytes> inputs[] = {
        {"a b.wav", testing_support::Canonical(testing_support::Tone(3000, 440, 22050, 9000))},
        {"Sound Tree\\deeper\\c.WAV", testing_support::Canonical(testing_support::Square(1500, 40))},
        {"notes.txt", testing_support::Bytes{'h', 'i'}},
    };
    for (const auto& input : inputs)
        ASSERT_TRUE(testing_support::WriteFile(src + input.first, input.second));
    // The same three items go both ways: a file with a space in its name, a folder tree, and a
    // file that must be refused.
    const std::vector<std::string> items = Below(src, {"a b.wav", "Sound Tree", "notes.txt"});
    const std::vector<std::string> named = {src + "notes.txt\tnot a WAV file"};

    // One run each way, the user answering both alike.
    for (const bool onCommandLine : {false, true}) {
        SCOPED_TRACE(onCommandLine ? "on the command line" : "dropped");
        OpenMainWindow(onCommandLine ? started.Path() : dropped.Path());
        HWND main = MainWindow;
        // Three files count: a b.wav, c.WAV from the tree, and notes.txt, which was named itself
        // and fails. Hence "2 of 3" both times.
        User user([main, named](User& u) { FinishRun(u, main, "2 of 3 Files Converted", named); });
        if (onCommandLine) {
            std::wstring line = L"\"C:\\Program Files\\QSX\\qsxdnd.exe\"";
            // Both "a b.wav" and "Sound Tree" contain spaces, so without the quotes each would
            // split into two items.
            for (const std::string& item : items)
                line += L" \"" + fsys::Widen(item) + L"\"";
            EXPECT_TRUE(PostCommandLineDrop(MainWindow, line.c_str()));
            // The posted drop, and its run, come with the message loop.
            DrainMessages();
        } else {
            EXPECT_EQ(SendMessageA(MainWindow, WM_DROPFILES, reinterpret_cast<WPARAM>(MakeDrop(items)), 0), 0);
        }
        ReportUser(user);
        EXPECT_EQ(conversionQueue.Count(), 0u);
        // With nothing but the program's name there is no drop to post, and the result says so.
        EXPECT_FALSE(PostCommandLineDrop(MainWindow, L"qsxdnd.exe"));
        DestroyWindow(MainWindow);
        DrainMessages();
    }
    const std::vector<std::string> outputs = FilesBelow(started.Path());
    // Checked against a fixed list first, so that two runs that went wrong in the same way don't
    // pass merely for being equal.
    EXPECT_EQ(outputs, (std::vector<std::string>{"Sound Tree\\deeper\\c.qsx", "a b.qsx"}));
    EXPECT_EQ(FilesBelow(dropped.Path()), outputs);
    for (const std::string& output : outputs) {
        testing_support::Bytes a, b;
        EXPECT_TRUE(testing_support::ReadFile(started.Path() + "\\" + output, a)) << output;
        EXPECT_TRUE(testing_support::ReadFile(dropped.Path() + "\\" + output, b)) << output;
        // Two files that couldn't be read would both be empty and equal, so an empty result is
        // refused as well.
        EXPECT_TRUE(a == b && !a.empty()) << output << " differs from the drop's";
    }
}

// A drop while one of the program's modal windows is open (the About box, the open
// dialog, the folder chooser, the box of a drop that held no .wav file) starts no run
// under it and stacks no box on it: it waits, and is converted once the window closes.
TEST_F(AppShell, ADropWhileAModalWindowIsOpenIsConvertedOnceItCloses)
{
    testing_support::TempFolder source;
    const std::string src = source.Path() + "\\";
    ASSERT_TRUE(fsys::CreateFolder(src + "Voices"));
    ASSERT_TRUE(testing_support::WriteFile(src + "a.wav", testing_support::Canonical(testing_support::Tone(3000, 440, 22050, 9000))));
    ASSERT_TRUE(testing_support::WriteFile(src + "Voices\\c.wav", testing_support::Canonical(testing_support::Square(1500, 40))));
    ASSERT_TRUE(testing_support::WriteFile(src + "notes.txt", testing_support::Bytes{'h', 'i'}));
    const std::string title = LoadText(IDS_APPTITLE);
    struct Case {
        const char* name;
        UINT command;                          // the menu command that opens the window; 0: a drop of notes.txt
        std::function<HWND()> find;            // the window, once it is open
        int close;                             // the button that closes it
    } cases[] = {
        {"the About box", IDM_ABOUT, [] { return FindDialog("About VORN QSX Sound Converter..."); }, IDOK},
        {"the open dialog", IDM_CONVERTFILES, [] { return FindDialog(LoadText(IDS_OPENTITLE).c_str()); }, IDCANCEL},
        {"the folder chooser", IDM_OUTPUTFOLDER, [] { return FindDialogWhere(IsChooser); }, IDCANCEL},
        {"the box of a drop with no .wav file", 0, [title] { return FindDialog(title.c_str()); }, IDOK},
    };
    // The modal windows run their loops on this thread, so the hook sees what they take off the
    // queue, messages for the main window included.
    MessageMarker marker(GetCurrentThreadId());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testing_support::TempFolder out;
        OpenMainWindow(out.Path());
        HWND main = MainWindow;
        auto isProgress = [](HWND d) { return GetDlgItem(d, IDC_PROGRESSOK) != nullptr; };
        User user([&, main](User& u) {
            HWND window = nullptr;
            // The script must not drop before the window is open, or the drop would start a run in
            // the usual way and the case would prove nothing.
            if (!WaitUntil([&] { return (window = c.find()) != nullptr; })) {
                u.Fail("the window did not open");
                return;
            }
            // Posted, so the script goes on while the modal window's loop hands the drop to the
            // main window. The file is expected flat and the folder mirrored, as with a drop at
            // other times.
            PostMessageA(main, WM_DROPFILES, reinterpret_cast<WPARAM>(MakeDrop({src + "a.wav", src + "Voices"})), 0);
            // The marker follows the drop in the queue. Without this wait the checks below might
            // look before the drop had been read, and find nothing for that reason alone.
            if (!marker.PostAndWait(main))
                u.Fail("the drop was not handled");
            // Time for a run or a box to open, were one to open.
            Sleep(300);
            if (FindDialogWhere(isProgress))
                u.Fail("a run started under the window");
            HWND other = FindDialog(nullptr, window);
            // A progress dialog has been reported just above, so it is left out here and one fault
            // doesn't give two failures.
            if (other && !isProgress(other))
                u.Fail("another window opened over it: " + WindowText(other) + ": " + AllTexts(other));
            // Closing the window releases the waiting drop, whose run FinishRun then answers like
            // an ordinary one.
            PressButton(window, c.close);
            FinishRun(u, main);
        });
        if (c.command)
            SendMessageA(main, WM_COMMAND, c.command, 0);
        else
            SendMessageA(main, WM_DROPFILES, reinterpret_cast<WPARAM>(MakeDrop({src + "notes.txt"})), 0);
        // The waiting drop starts from the loop the window returns to.
        DrainMessages();
        ReportUser(user);
        EXPECT_EQ(conversionQueue.Count(), 0u);
        // The two outputs of the waiting drop and nothing else; notes.txt, which opens the box in
        // the last case, adds no file.
        EXPECT_EQ(FilesBelow(out.Path()), (std::vector<std::string>{"Voices\\c.qsx", "a.qsx"}));
        DestroyWindow(MainWindow);
        DrainMessages();
    }
}

// A drop on the first run's message, before any output folder is known, waits for
// the message and the chooser, and then goes to the folder chosen.
TEST_F(AppShell, ADropDuringTheFirstRunGoesToTheFolderChosenThen)
{
    testing_support::TempFolder source;
    const std::string wav = source.Path() + "\\a.wav";
    ASSERT_TRUE(testing_support::WriteFile(wav, testing_support::Canonical(testing_support::Tone(3000, 440, 22050, 9000))));
    const std::string name = "qsx-first-drop-" + std::to_string(GetCurrentProcessId());
    const std::string made = "C:\\" + name;
    ASSERT_TRUE(CreateDirectoryA(made.c_str(), nullptr));
    MessageMarker marker(GetCurrentThreadId());
    User user([&](User& u) {
        if (!WaitForDialog(LoadText(IDS_FIRSTRUNCAPTION).c_str())) {
            u.Fail("the first-run message did not appear");
            return;
        }
        // CreateMainWindow hasn't returned yet, so the script finds the window by its class.
        HWND main = FindWindowA(kMainWindowClass, nullptr);
        // The shell offers drops to windows with this style. The message posted below would arrive
        // without it, so the style needs a check of its own.
        if (!main || !(GetWindowLongA(main, GWL_EXSTYLE) & WS_EX_ACCEPTFILES)) {
            u.Fail("the window does not take drops during the first run");
            return;
        }
        PostMessageA(main, WM_DROPFILES, reinterpret_cast<WPARAM>(MakeDrop({wav})), 0);
        if (!marker.PostAndWait(main))
            u.Fail("the drop was not handled");
        Sleep(300);
        // The inner call finds the first-run message, which is meant to be open; a dialog other
        // than that one would have come from the drop.
        if (HWND other = FindDialog(nullptr, FindDialog(LoadText(IDS_FIRSTRUNCAPTION).c_str())))
            u.Fail("the drop opened " + WindowText(other) + ": " + AllTexts(other));
        // The message has stayed open up to here. Answering it brings up the chooser, and the
        // folder picked there is where the waiting drop must go.
        if (!AnswerFirstRunMessage(u))
            return;
        ChooseInTree(u, {"Computer", "C:", name});
        FinishRun(u, main);
    });
    ASSERT_NE(CreateMainWindow(GetModuleHandleA(nullptr)), nullptr);
    // Window creation returns after the chooser, and the waiting drop is run from this loop. It
    // has to come before ReportUser: joined first, the script would wait for a progress dialog
    // that nobody could open.
    DrainMessages();
    ReportUser(user);
    EXPECT_EQ(FilesBelow(made), std::vector<std::string>{"a.qsx"});
    // RemoveDirectoryA takes an empty folder, so the output goes first.
    DeleteFileA((made + "\\a.qsx").c_str());
    RemoveDirectoryA(made.c_str());
}

TEST_F(AppShell, PaintShowsThePictureOrTheClassColour)
{
    testing_support::TempFolder out;
    OpenMainWindow(out.Path());
    // The pixels are read back from the window's screen area, so it is brought to the front to
    // keep other windows from covering it.
    SetForegroundWindow(MainWindow);
    ASSERT_TRUE(LoadBackground(GetModuleHandleA(nullptr), MainWindowDpi()));
    const int side = MulDiv(400, static_cast<int>(MainWindowDpi()), 96);
    BITMAP picture = {};
    ASSERT_TRUE(GetObjectA(BackgroundBitmap(), sizeof picture, &picture));
    // The picture is as large as the whole window, frame included: 400 pixels a side at 96 DPI and
    // 600 at 144.
    EXPECT_EQ(picture.bmWidth, side);
    EXPECT_EQ(picture.bmHeight, side);

    RECT client;
    GetClientRect(MainWindow, &client);
    // Only the top-left part shows: the caption, menu bar and border take the rest.
    EXPECT_LT(client.right, side);
    EXPECT_LT(client.bottom, side);
    // Above the output folder's line at the bottom.
    RECT line;
    ASSERT_TRUE(OutputFolderLineRect(MainWindow, line));
    // Two of the points are measured from the top of the folder's line, so they stay above it at
    // other sizes; client.right - 1 is the last column that belongs to the client area.
    const POINT points[] = {{0, 0}, {client.right / 2, 30}, {195, 210}, {client.right - 1, line.top - 1}, {60, line.top - 40}};

    // TRUE has the background erased as well, UpdateWindow paints at once instead of waiting for
    // the message loop, and GdiFlush finishes batched drawing before pixels are read.
    auto repaint = [] {
        InvalidateRect(MainWindow, nullptr, TRUE);
        UpdateWindow(MainWindow);
        GdiFlush();
    };
    repaint();
    HDC dc = GetDC(MainWindow);
    const COLORREF classColour = GetSysColor(COLOR_INACTIVECAPTION);
    int unlikeClass = 0;
    for (const POINT& p : points) {
        const COLORREF want = GetPixel(BackgroundContext(), p.x, p.y);
        EXPECT_EQ(GetPixel(dc, p.x, p.y), want) << p.x << "," << p.y;
        // Adds one for a point where the picture differs from the class colour. If none did, the
        // same points couldn't tell a painted picture from a bare background in the second half.
        unlikeClass += want != classColour;
    }
    EXPECT_GT(unlikeClass, 0) << "the picture must differ from the class colour somewhere";

    // Without the bitmap, painting has no picture to copy and the erased background stays visible,
    // so the same points must now show the class colour.
    FreeBackground();
    EXPECT_EQ(BackgroundBitmap(), nullptr);
    repaint();
    for (const POINT& p : points)
        EXPECT_EQ(GetPixel(dc, p.x, p.y), classColour) << p.x << "," << p.y;
    ReleaseDC(MainWindow, dc);
}

// The output folder on one line at the bottom: in the dialogs' colours, the text kept
// inside the line however long the folder (shortened in the middle), drawn anew when
// the folder changes.
TEST_F(AppShell, OutputFolderLineShowsWhereFilesGo)
{
    testing_support::TempFolder out;
    OpenMainWindow(out.Path());
    RECT line;
    ASSERT_TRUE(OutputFolderLineRect(MainWindow, line));
    RECT client;
    GetClientRect(MainWindow, &client);
    // The line reaches the lower and right edges of the client area, so the picture's part ends
    // where the line begins.
    EXPECT_EQ(line.bottom, client.bottom);
    EXPECT_EQ(line.right, client.right);
    EXPECT_GT(line.bottom - line.top, 8);

    // The line's pixels as text: what differs from the face colour is the folder's text.
    auto shown = [&](const char* folder) {
        // Set directly in the queue, without chooser or setting: painting takes the folder from
        // there, so a repaint is enough to show it.
        conversionQueue.SetOutputFolder(folder);
        InvalidateRect(MainWindow, nullptr, TRUE);
        UpdateWindow(MainWindow);
        GdiFlush();
        HDC dc = GetDC(MainWindow);
        std::string pixels;
        // Stays at -1 when no pixel differs from the face colour, which the check against
        // line.left then catches as a line without text.
        int rightmostInk = -1;
        for (int y = line.top; y < line.bottom; ++y)
            for (int x = line.left; x < line.right; ++x) {
                const bool ink = GetPixel(dc, x, y) != GetSysColor(COLOR_BTNFACE);
                // One character per pixel, row by row, so two states of the line can be compared
                // as plain strings.
                pixels += ink ? '#' : '.';
                if (ink)
                    rightmostInk = std::max(rightmostInk, x);
            }
        ReleaseDC(MainWindow, dc);
        return std::make_pair(pixels, rightmostInk);
    };
    const auto shortFolder = shown("C:\\Out");
    // 3 + 200 + 1 + 5 = 209 characters, far more than fit on the line, ending in a name in another
    // script.
    const std::string deep = "C:\\" + std::string(200, 'x') + "\\\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e\xe3\x81\xae\xe6\xad\x8c";
    const auto longFolder = shown(deep.c_str());
    EXPECT_GT(shortFolder.second, line.left) << "some text is drawn";
    EXPECT_NE(shortFolder.first, longFolder.first) << "a new folder is drawn anew";
    // The rightmost text pixel has to lie left of line.right - 2, which leaves the last two
    // columns free. Text that was merely cut off at the edge would be likely to reach them.
    EXPECT_LT(longFolder.second, line.right - 2) << "a long folder stays inside the line";
    // Going back to the first folder must give the same pixels as before, so nothing of the long
    // text may remain on the line.
    EXPECT_EQ(shown("C:\\Out"), shortFolder);
}

} // namespace
