// Plays the user of qsxdnd.exe from a second process, as a person would: the first
// run refused, the first run with a chosen folder, a conversion through "Convert
// Files...", a later start that goes straight to the window, a start with a file and
// a folder on the program's command line, and real drops at any moment of a run.
//
//   qsx_app_e2e_driver QSXDND.EXE INPUT_FOLDER EXPECTED_FOLDER [SHOT_FOLDER]
//
// INPUT_FOLDER holds a.wav, the file of kUnicodeName plus .wav and the folder kTreeName;
// EXPECTED_FOLDER holds what the command line wrote for them. With SHOT_FOLDER the driver
// stops at each view worth a screen shot, writes NAME.want there and waits for NAME.png
// (the script takes it).
// With QSX_E2E_REQUESTS naming a folder, the drops follow: INPUT_FOLDER\drops holds
// their sources and EXPECTED_FOLDER\drops what qsx convert -o made of them; a drop is
// asked for by writing NAME.drop there (a line "X Y" of screen coordinates, then one
// path a line), and the script answers with a real X drag and drop and NAME.done.
// Exit status 0 when every check held.
#include <windows.h>
#include <commctrl.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

int failures = 0;
std::string shotFolder;

void Fail(const std::string& what)
{
    std::fprintf(stderr, "FAIL: %s\n", what.c_str());
    ++failures;
}

void Step(const std::string& what)
{
    std::printf("-- %s\n", what.c_str());
    std::fflush(stdout);
}

bool WaitUntil(const std::function<bool()>& condition, int seconds = 60)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        Sleep(20);
    }
    return true;
}

std::string Text(HWND window)
{
    char text[4096] = {0};
    DWORD_PTR copied = 0;
    SendMessageTimeoutA(window, WM_GETTEXT, sizeof text, reinterpret_cast<LPARAM>(text), SMTO_NORMAL, 10000, &copied);
    return text;
}

std::string ClassName(HWND window)
{
    char name[256] = {0};
    GetClassNameA(window, name, sizeof name);
    return name;
}

BOOL CALLBACK CollectText(HWND window, LPARAM param)
{
    const std::string text = Text(window);
    if (!text.empty())
        *reinterpret_cast<std::string*>(param) += text + "\n";
    return TRUE;
}

std::string AllTexts(HWND parent)
{
    std::string texts;
    EnumChildWindows(parent, CollectText, reinterpret_cast<LPARAM>(&texts));
    return texts;
}

struct Search {
    const std::function<bool(HWND)>* match;
    HWND found;
};

BOOL CALLBACK MatchChild(HWND window, LPARAM param)
{
    auto* search = reinterpret_cast<Search*>(param);
    if (!(*search->match)(window))
        return TRUE;
    search->found = window;
    return FALSE;
}

HWND FindDescendant(HWND parent, const std::function<bool(HWND)>& match)
{
    Search search = {&match, nullptr};
    EnumChildWindows(parent, MatchChild, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

HWND FindDescendantOfClass(HWND parent, const char* className)
{
    return FindDescendant(parent, [&](HWND w) { return lstrcmpiA(ClassName(w).c_str(), className) == 0; });
}

std::wstring Wide(const std::string& utf8)
{
    const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), -1, nullptr, 0);
    std::wstring wide(n > 0 ? static_cast<size_t>(n) : 1, L'\0');
    if (n > 0)
        MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), -1, &wide[0], n);
    wide.resize(wide.size() - 1);
    return wide;
}

std::string Utf8(const std::wstring& wide)
{
    if (wide.empty())
        return std::string();
    const int n = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
    std::string text(n > 0 ? static_cast<size_t>(n) : 0, '\0');
    if (n > 0)
        WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), &text[0], n, nullptr, nullptr);
    return text;
}

// The program under test: one run of qsxdnd.exe.
class Program {
public:
    // arguments follow the quoted program on its command line, as Explorer writes them.
    explicit Program(const std::string& exe, const std::wstring& arguments = std::wstring())
    {
        const std::wstring program = Wide(exe);
        std::wstring command = L"\"" + program + L"\"" + (arguments.empty() ? L"" : L" " + arguments);
        STARTUPINFOW startup = {};
        startup.cb = sizeof startup;
        if (!CreateProcessW(program.c_str(), &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info)) {
            Fail("cannot start " + exe);
            info = {};
        }
    }
    ~Program()
    {
        if (info.hProcess) {
            if (WaitForSingleObject(info.hProcess, 0) == WAIT_TIMEOUT)
                TerminateProcess(info.hProcess, 99);
            CloseHandle(info.hProcess);
            CloseHandle(info.hThread);
        }
    }
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    bool Started() const { return info.hProcess != nullptr; }
    HANDLE Process() const { return info.hProcess; }
    bool Running() const { return info.hProcess && WaitForSingleObject(info.hProcess, 0) == WAIT_TIMEOUT; }

    // A visible top-level dialog of the program for which match holds.
    HWND FindDialog(const std::function<bool(HWND)>& match) const
    {
        HWND window = nullptr;
        while ((window = FindWindowExA(nullptr, window, "#32770", nullptr)) != nullptr) {
            DWORD process = 0;
            GetWindowThreadProcessId(window, &process);
            if (process == info.dwProcessId && IsWindowVisible(window) && match(window))
                return window;
        }
        return nullptr;
    }

    HWND WaitForDialog(const std::function<bool(HWND)>& match, const char* what) const
    {
        HWND found = nullptr;
        if (!WaitUntil([&] { return (found = FindDialog(match)) != nullptr || !Running(); }) || !found)
            Fail(std::string("no ") + what);
        return found;
    }

    HWND WaitForCaption(const std::string& caption, const char* what) const
    {
        return WaitForDialog([&](HWND d) { return Text(d) == caption; }, what);
    }

    HWND MainWindow() const
    {
        HWND window = nullptr;
        while ((window = FindWindowExA(nullptr, window, "QSXDRAGNDROP", nullptr)) != nullptr) {
            DWORD process = 0;
            GetWindowThreadProcessId(window, &process);
            if (process == info.dwProcessId)
                return window;
        }
        return nullptr;
    }

    // The main window once it is shown; nullptr, and failure reported, if the program
    // ends or the wait runs out first.
    HWND WaitForMainWindow(const std::string& failure) const
    {
        HWND main = nullptr;
        if (!WaitUntil([&] { return ((main = MainWindow()) != nullptr && IsWindowVisible(main)) || !Running(); }) ||
            !main) {
            Fail(failure);
            return nullptr;
        }
        return main;
    }

    // Waits for the end; reports a "Failed HWND Creation" box (and closes it) if one
    // shows up on the way. Returns the exit code, or -1.
    int WaitForExit() const
    {
        bool errorBox = false;
        WaitUntil([&] {
            if (HWND box = FindDialog([](HWND d) { return Text(d) == "Error"; })) {
                if (!errorBox)
                    Fail("an error box appeared: " + AllTexts(box));
                errorBox = true;
                PostMessageA(box, WM_COMMAND, IDOK, 0);
            }
            return !Running();
        });
        DWORD code = 0;
        if (Running() || !GetExitCodeProcess(info.hProcess, &code)) {
            Fail("the program did not end");
            return -1;
        }
        return static_cast<int>(code);
    }

private:
    PROCESS_INFORMATION info = {};
};

void Press(HWND dialog, int id)
{
    PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(dialog, id)));
}

// Waits until the script has taken the screen shot name (only with a shot folder).
void Shot(const std::string& name)
{
    if (shotFolder.empty())
        return;
    const std::string want = shotFolder + "\\" + name + ".want";
    const std::string png = shotFolder + "\\" + name + ".png";
    HANDLE f = CreateFileA(want.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (f != INVALID_HANDLE_VALUE)
        CloseHandle(f);
    if (!WaitUntil([&] { return GetFileAttributesA(png.c_str()) != INVALID_FILE_ATTRIBUTES; }, 30))
        std::fprintf(stderr, "note: no screen shot %s taken\n", name.c_str());
}

// The folder chooser's tree lives in the other process: its items' texts are read
// through a buffer allocated there.
class RemoteTree {
public:
    RemoteTree(HANDLE owner, HWND control)
        : process(owner), tree(control),
          remote(static_cast<char*>(VirtualAllocEx(owner, nullptr, 4096, MEM_COMMIT, PAGE_READWRITE)))
    {
    }
    ~RemoteTree()
    {
        if (remote)
            VirtualFreeEx(process, remote, 0, MEM_RELEASE);
    }
    RemoteTree(const RemoteTree&) = delete;
    RemoteTree& operator=(const RemoteTree&) = delete;

    HTREEITEM Next(HTREEITEM item, WPARAM how) const
    {
        return reinterpret_cast<HTREEITEM>(SendMessageA(tree, TVM_GETNEXTITEM, how, reinterpret_cast<LPARAM>(item)));
    }

    std::string ItemText(HTREEITEM item) const
    {
        if (!remote)
            return std::string();
        TVITEMA query = {};
        query.mask = TVIF_TEXT;
        query.hItem = item;
        query.pszText = remote + 512;
        query.cchTextMax = 1024;
        SIZE_T moved = 0;
        char text[1024] = {0};
        if (!WriteProcessMemory(process, remote, &query, sizeof query, &moved))
            return std::string();
        SendMessageA(tree, TVM_GETITEMA, 0, reinterpret_cast<LPARAM>(remote));
        ReadProcessMemory(process, remote + 512, text, sizeof text - 1, &moved);
        return text;
    }

    // The child of parent whose text contains part (ignoring case), expanding parent.
    HTREEITEM Child(HTREEITEM parent, const std::string& part) const
    {
        SendMessageA(tree, TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(parent));
        std::string lowerPart = part;
        CharLowerA(&lowerPart[0]);
        for (HTREEITEM item = Next(parent, TVGN_CHILD); item; item = Next(item, TVGN_NEXT)) {
            std::string text = ItemText(item);
            if (!text.empty())
                CharLowerA(&text[0]);
            if (text.find(lowerPart) != std::string::npos)
                return item;
        }
        return nullptr;
    }

    void Select(HTREEITEM item) const { SendMessageA(tree, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(item)); }

private:
    HANDLE process;
    HWND tree;
    char* remote;
};

const char* const kFirstRunCaption = "Specify QSX File Output Folder";
const char* const kChooserTitle = "Specify Folder For Output Files...";
const char* const kOutputFolder = "C:\\qsx-e2e-out";

std::string StoredFolder()
{
    char value[1024] = {0};
    GetPrivateProfileStringA("QSXDRAGNDROP", "OutDir", "<absent>", value, sizeof value, "qsxdnd.ini");
    return value;
}

bool IsChooser(HWND dialog)
{
    return FindDescendantOfClass(dialog, WC_TREEVIEWA) != nullptr;
}

// The first-run message, checked, and answered OK; then the chooser, returned.
HWND FirstRunToChooser(const Program& program, const char* shot)
{
    HWND box = program.WaitForCaption(kFirstRunCaption, "first-run message");
    if (!box)
        return nullptr;
    if (AllTexts(box).find("Since this is your first time running") == std::string::npos)
        Fail("first-run message shows: " + AllTexts(box));
    HWND main = program.MainWindow();
    if (!main || IsWindowVisible(main))
        Fail("the main window should exist and still be hidden while the first-run message is up");
    Shot(shot);
    Press(box, IDOK);
    HWND chooser = program.WaitForDialog(IsChooser, "folder chooser");
    if (chooser && AllTexts(chooser).find(kChooserTitle) == std::string::npos)
        Fail("the chooser's title line is missing: " + AllTexts(chooser));
    return chooser;
}

// Picks the item reached through the children whose texts contain each part in turn
// (from the tree's root) and presses OK. False when an item is missing (the chooser is
// then cancelled).
bool ChooseInTree(const Program& program, HWND chooser, const std::vector<std::string>& parts, const char* shot)
{
    RemoteTree tree(program.Process(), FindDescendantOfClass(chooser, WC_TREEVIEWA));
    HTREEITEM item = tree.Next(nullptr, TVGN_ROOT);
    for (const std::string& part : parts) {
        HTREEITEM child = nullptr;
        WaitUntil([&] { return (child = tree.Child(item, part)) != nullptr; }, 20);
        if (!child) {
            Fail("no item \"" + part + "\" below \"" + tree.ItemText(item) + "\" in the chooser");
            Press(chooser, IDCANCEL);
            return false;
        }
        item = child;
    }
    tree.Select(item);
    Shot(shot);
    Press(chooser, IDOK);
    return true;
}

void FirstRunCancelled(const std::string& exe)
{
    Step("first run: an item not on disk is refused, then the chooser is cancelled");
    Program program(exe);
    if (!program.Started())
        return;
    HWND chooser = FirstRunToChooser(program, "first-run-message");
    if (chooser && ChooseInTree(program, chooser, {"Computer"}, "chooser-computer")) {
        HWND box = program.WaitForDialog(
            [](HWND d) { return AllTexts(d).find("is not a folder on disk") != std::string::npos; },
            "refusal of an item that is not a folder on disk");
        if (box) {
            Shot("not-a-folder-message");
            Press(box, IDOK);
            const HWND refused = chooser;
            chooser = program.WaitForDialog([refused](HWND d) { return d != refused && IsChooser(d); },
                                            "the chooser again after the refusal");
        }
    }
    if (chooser)
        Press(chooser, IDCANCEL);
    const int code = program.WaitForExit();
    if (code != 0)
        Fail("a refused first run should end with exit code 0, not " + std::to_string(code));
    if (StoredFolder() != "<absent>")
        Fail("a refused first run stored \"" + StoredFolder() + "\"");
}

// A Send To of a folder and a file on the first run, the folder prompt cancelled: the
// program says that nothing was converted and why, naming what was sent, and ends.
void FirstRunCancelledAfterSendTo(const std::string& exe, const std::string& input)
{
    Step("first run started with items (Send To), the chooser cancelled: the program says nothing was converted");
    const std::string folder = input + "\\Sound Tree\\";
    Program program(exe, L"\"" + Wide(folder) + L"\" \"" + Wide(input + "\\a.wav") + L"\"");
    if (!program.Started())
        return;
    HWND chooser = FirstRunToChooser(program, "first-run-message-send-to");
    if (chooser)
        Press(chooser, IDCANCEL);
    HWND box = program.WaitForDialog(
        [](HWND d) { return AllTexts(d).find("Nothing was converted") != std::string::npos; },
        "message that nothing was converted");
    if (box) {
        const std::string text = AllTexts(box);
        for (const std::string& part : {std::string("because no output folder was chosen"), "\"" + folder + "\" and 1 more item"})
            if (text.find(part) == std::string::npos)
                Fail("the refusal after a Send To does not say \"" + part + "\": " + text);
        Shot("first-run-refused-after-send-to");
        Press(box, IDOK);
    }
    const int code = program.WaitForExit();
    if (code != 0)
        Fail("a refused first run should end with exit code 0, not " + std::to_string(code));
    if (StoredFolder() != "<absent>")
        Fail("a refused first run stored \"" + StoredFolder() + "\"");
}

bool FirstRunChoosesFolder(const Program& program)
{
    Step("first run, a folder chosen");
    HWND chooser = FirstRunToChooser(program, "first-run-message-again");
    if (!chooser)
        return false;
    if (!ChooseInTree(program, chooser, {"Computer", "(C:)", "qsx-e2e-out"}, "chooser"))
        return false;
    HWND main = program.WaitForMainWindow("the main window did not appear after a folder was chosen");
    if (!main)
        return false;
    if (lstrcmpiA(StoredFolder().c_str(), kOutputFolder) != 0)
        Fail("stored OutDir is \"" + StoredFolder() + "\", expected \"" + std::string(kOutputFolder) + "\"");
    return true;
}

// The second input's name (UTF-8), in other scripts and with an emoji: app_e2e.sh makes
// it under the same name.
const char kUnicodeName[] = "b caf\xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e \xf0\x9f\x8e\xb5";
// The folder below INPUT_FOLDER (a space in its name, so Explorer quotes it) holding
// c.wav and kDeeperName\d.wav; EXPECTED_FOLDER holds the same tree of .qsx files.
const char kTreeName[] = "Sound Tree";
const char kDeeperName[] = "deeper caf\xc3\xa9";

bool SameBytes(const std::string& a, const std::string& b)
{
    auto read = [](const std::string& path, std::vector<char>& bytes) {
        FILE* f = _wfopen(Wide(path).c_str(), L"rb");
        if (!f)
            return false;
        char buffer[65536];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
            bytes.insert(bytes.end(), buffer, buffer + n);
        std::fclose(f);
        return true;
    };
    std::vector<char> x, y;
    return read(a, x) && read(b, y) && x == y && !x.empty();
}

void ConvertTwoFiles(const Program& program, const std::string& input, const std::string& expected)
{
    Step(std::string("Convert Files... with a.wav and ") + kUnicodeName + ".wav");
    HWND main = program.MainWindow();
    Shot("main-window");
    PostMessageA(main, WM_SYSCOMMAND, SC_KEYMENU, 'f');
    if (!shotFolder.empty()) {
        Shot("menu-open");
        PostMessageA(main, WM_CANCELMODE, 0, 0);
        PostMessageA(main, WM_KEYDOWN, VK_ESCAPE, 0);
    }
    PostMessageA(main, WM_COMMAND, 40001, 0);
    HWND open = program.WaitForCaption("Select File(s) To Open...", "open dialog");
    if (!open)
        return;
    HWND name = FindDescendant(open, [](HWND w) { return ClassName(w) == "Edit" && IsWindowVisible(w); });
    if (!name) {
        Fail("the open dialog has no file name box");
        return;
    }
    // The change of folder must be done before the names are typed: press Open
    // synchronously for it.
    DWORD_PTR ignored = 0;
    SendMessageTimeoutA(name, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(input.c_str()), SMTO_NORMAL, 10000, &ignored);
    SendMessageTimeoutA(open, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(open, IDOK)),
                        SMTO_NORMAL, 20000, &ignored);
    const std::wstring names = Wide(std::string("\"a.wav\" \"") + kUnicodeName + ".wav\"");
    SendMessageTimeoutW(name, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(names.c_str()), SMTO_NORMAL, 10000, &ignored);
    Press(open, IDOK);

    HWND progress = program.WaitForDialog([](HWND d) { return GetDlgItem(d, 1002) != nullptr; }, "progress dialog");
    if (!progress)
        return;
    const bool done = WaitUntil([&] {
        return Text(GetDlgItem(progress, 1001)) == "All Files Converted" && IsWindowEnabled(GetDlgItem(progress, 1002));
    });
    if (!done)
        Fail("the run did not end in \"All Files Converted\": " + AllTexts(progress));
    Shot("progress-done");
    Press(progress, 1002);
    if (!WaitUntil([&] { return !IsWindow(progress); }))
        Fail("the progress dialog did not close on OK");
    for (const std::string& file : {std::string("a.qsx"), std::string(kUnicodeName) + ".qsx"}) {
        const std::string got = std::string(kOutputFolder) + "\\" + file;
        if (!SameBytes(got, expected + "\\" + file))
            Fail(got + " is missing or differs from what qsx convert wrote");
    }
}

void ShowAbout(const Program& program)
{
    if (shotFolder.empty())
        return;
    PostMessageA(program.MainWindow(), WM_COMMAND, 40003, 0);
    if (HWND about = program.WaitForCaption("About VORN QSX Sound Converter...", "About box")) {
        Shot("about-box");
        Press(about, IDOK);
        WaitUntil([&] { return !IsWindow(about); });
    }
}

void LaterStart(const std::string& exe)
{
    Step("a later start");
    Program program(exe);
    if (!program.Started())
        return;
    HWND main = program.WaitForMainWindow("a later start did not show the main window");
    if (!main)
        return;
    if (HWND d = program.FindDialog([](HWND) { return true; }))
        Fail("a later start shows a dialog: " + Text(d));
    PostMessageA(main, WM_CLOSE, 0, 0);
    const int code = program.WaitForExit();
    if (code != 0)
        Fail("closing the window should end with exit code 0, not " + std::to_string(code));
}

// --- Drops at any moment ------------------------------------------------------------

const char* const kDropsOutput = "C:\\qsx-drops-out";

std::string ReadWhole(const std::string& path)
{
    std::string bytes;
    FILE* f = _wfopen(Wide(path).c_str(), L"rb");
    if (!f)
        return bytes;
    char buffer[65536];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
        bytes.append(buffer, n);
    std::fclose(f);
    return bytes;
}

bool WriteWhole(const std::string& path, const std::string& bytes)
{
    FILE* f = _wfopen(Wide(path).c_str(), L"wb");
    if (!f)
        return false;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok;
}

bool IsProgress(HWND d)
{
    return GetDlgItem(d, 1002) != nullptr && GetDlgItem(d, 1003) != nullptr;
}

bool IsProblems(HWND d)
{
    return Text(d) == "Conversion Problems";
}

// Drops items (Windows paths) on the main window's client area, near its top-left
// corner, which the progress dialog (centred over the window) leaves free.
class Dropper {
public:
    Dropper(std::string folder, HWND main) : requests(std::move(folder)), window(main) {}

    bool Drop(const std::vector<std::string>& items) { return DropOn(window, {24, 24}, items); }

    // Drops at a point of target's client area.
    bool DropOn(HWND target, POINT at, const std::vector<std::string>& items)
    {
        ClientToScreen(target, &at);
        const std::string name = requests + "\\drop" + std::to_string(++count);
        std::string text = std::to_string(at.x) + " " + std::to_string(at.y) + "\n";
        for (const std::string& item : items)
            text += item + "\n";
        // Written under another name first: the script must never read half a request.
        if (!WriteWhole(name + ".part", text) || !MoveFileA((name + ".part").c_str(), (name + ".drop").c_str())) {
            Fail("cannot write the drop request " + name);
            return false;
        }
        if (!WaitUntil([&] { return GetFileAttributesA((name + ".done").c_str()) != INVALID_FILE_ATTRIBUTES; }, 60)) {
            Fail("the script did not answer the drop request " + name);
            return false;
        }
        const std::string status = ReadWhole(name + ".done");
        if (status.compare(0, 1, "0") != 0) {
            Fail("the drop of " + items.front() + " failed: " + status);
            return false;
        }
        return true;
    }

private:
    std::string requests;
    HWND window;
    int count = 0;
};

// The run's end: its counter line once OK is enabled (empty on time-out).
std::string WaitForEnd(HWND progress)
{
    if (!WaitUntil([&] { return IsWindowEnabled(GetDlgItem(progress, 1002)) != FALSE; }, 120)) {
        Fail("the run did not end: " + AllTexts(progress));
        return std::string();
    }
    return Text(GetDlgItem(progress, 1001));
}

// Presses OK in the finished dialog and waits for it to close.
void CloseProgress(HWND progress)
{
    Press(progress, 1002);
    if (!WaitUntil([&] { return !IsWindow(progress); }))
        Fail("the progress dialog did not close on OK");
}

// Each output (relative to the drops' output folder) as qsx convert wrote it.
void ExpectOutputs(const std::string& expected, const std::vector<std::string>& outputs)
{
    for (const std::string& output : outputs) {
        const std::string got = std::string(kDropsOutput) + "\\" + output;
        if (!SameBytes(got, expected + "\\" + output))
            Fail(got + " is missing or differs from what qsx convert wrote");
    }
}

bool Contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

// The conversion's temporaries (".qsx-...", hidden while they exist) in folder.
std::vector<std::string> Temporaries(const std::string& folder)
{
    std::vector<std::string> names;
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW(Wide(folder + "\\.qsx-*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
        return names;
    do
        names.push_back(Utf8(found.cFileName));
    while (FindNextFileW(search, &found));
    FindClose(search);
    return names;
}

// The report window's list and buttons (resources/resource.h); Close is IDOK.
const int kReportList = 1020;
const int kReportCopy = 1021;
const int kReportSave = 1022;

// One item of the report's list: a group's heading, or a file (its shown name, what
// happened to it, its full path).
struct ReportItem {
    std::string heading;
    std::string name;
    std::string reason;
    std::string path;
};

struct Report {
    std::vector<ReportItem> items;
    std::string copied; // what Copy put on the clipboard, UTF-8
    size_t Files() const
    {
        size_t files = 0;
        for (const ReportItem& item : items)
            files += item.heading.empty() ? 1 : 0;
        return files;
    }
};

// The list lives in the other process: each cell is read through a buffer there.
std::vector<ReportItem> ReadReportList(HANDLE process, HWND report)
{
    std::vector<ReportItem> items;
    HWND list = GetDlgItem(report, kReportList);
    constexpr size_t kRoom = 8192; // characters
    char* remote = static_cast<char*>(VirtualAllocEx(process, nullptr, 1024 + kRoom * sizeof(wchar_t), MEM_COMMIT, PAGE_READWRITE));
    if (!remote) {
        Fail("cannot read the report's list");
        return items;
    }
    DWORD_PTR count = 0;
    SendMessageTimeoutW(list, LVM_GETITEMCOUNT, 0, 0, SMTO_NORMAL, 10000, &count);
    for (int i = 0; i < static_cast<int>(count); ++i) {
        std::string cells[3];
        for (int column = 0; column < 3; ++column) {
            LVITEMW query = {};
            query.iSubItem = column;
            query.pszText = reinterpret_cast<wchar_t*>(remote + 1024);
            query.cchTextMax = static_cast<int>(kRoom);
            SIZE_T moved = 0;
            std::vector<wchar_t> text(kRoom + 1, L'\0');
            DWORD_PTR length = 0;
            if (WriteProcessMemory(process, remote, &query, sizeof query, &moved) &&
                SendMessageTimeoutW(list, LVM_GETITEMTEXTW, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(remote),
                                    SMTO_NORMAL, 10000, &length) &&
                ReadProcessMemory(process, remote + 1024, text.data(), kRoom * sizeof(wchar_t), &moved))
                cells[column] = Utf8(std::wstring(text.data(), std::min<size_t>(length, kRoom)));
        }
        ReportItem item;
        if (cells[2].empty())
            item.heading = cells[0];
        else
            item = {std::string(), cells[0], cells[1], cells[2]};
        items.push_back(item);
    }
    VirtualFreeEx(process, remote, 0, MEM_RELEASE);
    return items;
}

std::string ClipboardText()
{
    std::string text;
    if (!OpenClipboard(nullptr))
        return text;
    if (HANDLE data = GetClipboardData(CF_UNICODETEXT)) {
        if (const auto* wide = static_cast<const wchar_t*>(GlobalLock(data))) {
            text = Utf8(wide);
            GlobalUnlock(data);
        }
    }
    CloseClipboard();
    return text;
}

// The report's list, and what its Copy button gives, which must be the list's files
// as lines of full path, tab and reason.
Report ReadReport(const Program& program, HWND box)
{
    Report report;
    report.items = ReadReportList(program.Process(), box);
    const DWORD before = GetClipboardSequenceNumber();
    Press(box, kReportCopy);
    if (!WaitUntil([&] { return GetClipboardSequenceNumber() != before; }, 10))
        Fail("Copy in the report window put nothing on the clipboard");
    report.copied = ClipboardText();
    std::string list;
    for (const ReportItem& item : report.items)
        if (item.heading.empty())
            list += item.path + "\t" + item.reason + "\r\n";
    if (report.copied != list)
        Fail("Copy gave\n" + report.copied + "\nbut the list shows\n" + list);
    return report;
}

// Closes the report window with a key typed into its list (which has the focus).
void CloseReportWithKey(HWND box, WPARAM key)
{
    HWND list = GetDlgItem(box, kReportList);
    PostMessageA(list, WM_KEYDOWN, key, 0x00010001);
    PostMessageA(list, WM_KEYUP, key, 0xC0010001);
    if (!WaitUntil([&] { return !IsWindow(box); }, 20)) {
        Fail(std::string("the report window did not close on ") + (key == VK_RETURN ? "Enter" : "Escape"));
        Press(box, IDOK);
    }
}

void DropDuringARun(const Program& program, Dropper& dropper, const std::string& in, const std::string& want)
{
    Step("a drop during a run joins it; one long file moves the bar");
    if (!dropper.Drop({in + "\\Huge"}))
        return;
    HWND progress = program.WaitForDialog(IsProgress, "progress dialog for the first drop");
    if (!progress)
        return;
    if (!dropper.Drop({in + "\\More", in + "\\c.wav"}))
        return;
    // The three files join: the total grows to nine, in the same dialog.
    bool joined = false;
    bool barInside = false;
    HWND bar = GetDlgItem(progress, 1000);
    WaitUntil([&] {
        const std::string counter = Text(GetDlgItem(progress, 1001));
        joined = joined || (Contains(counter, "Converting File") && Contains(counter, " of 9"));
        const int top = static_cast<int>(SendMessageA(bar, PBM_GETRANGE, FALSE, 0));
        const int position = static_cast<int>(SendMessageA(bar, PBM_GETPOS, 0, 0));
        barInside = barInside || (position > 0 && position < top);
        return IsWindowEnabled(GetDlgItem(progress, 1002)) != FALSE;
    }, 120);
    Shot("drop-joined");
    if (!joined)
        Fail("the counter never counted the joined files (\"of 9\"): " + AllTexts(progress));
    if (!barInside)
        Fail("the bar never stood between empty and full during the run");
    const std::string end = WaitForEnd(progress);
    if (end != "All Files Converted")
        Fail("the joined run ended with \"" + end + "\"");
    CloseProgress(progress);
    Sleep(500);
    if (HWND other = program.FindDialog([](HWND) { return true; }))
        Fail("after the joined run another window showed: " + AllTexts(other));
    ExpectOutputs(want, {"Huge\\h1.qsx", "Huge\\h2.qsx", "Huge\\h3.qsx", "Huge\\h4.qsx", "Huge\\h5.qsx", "Huge\\h6.qsx",
                         "More\\m1.qsx", "More\\m2.qsx", "c.qsx"});

    Step("one long file alone moves the bar inside it");
    if (!dropper.Drop({in + "\\Huge\\h1.wav"}))
        return;
    progress = program.WaitForDialog(IsProgress, "progress dialog for one long file");
    if (!progress)
        return;
    bar = GetDlgItem(progress, 1000);
    int inside = 0;
    int last = -1;
    WaitUntil([&] {
        const int top = static_cast<int>(SendMessageA(bar, PBM_GETRANGE, FALSE, 0));
        const int position = static_cast<int>(SendMessageA(bar, PBM_GETPOS, 0, 0));
        if (position > 0 && position < top && position != last)
            ++inside;
        last = position;
        return IsWindowEnabled(GetDlgItem(progress, 1002)) != FALSE;
    }, 120);
    if (inside < 2)
        Fail("one long file moved the bar to " + std::to_string(inside) + " places between empty and full");
    WaitForEnd(progress);
    CloseProgress(progress);
}

void DropOnTheFinalDialogAndTheProblemBox(const Program& program, Dropper& dropper, const std::string& in,
                                          const std::string& want)
{
    Step("a drop on the final dialog is converted by a new run once it is closed");
    if (!dropper.Drop({in + "\\More\\m1.wav"}))
        return;
    HWND progress = program.WaitForDialog(IsProgress, "progress dialog");
    if (!progress || WaitForEnd(progress).empty())
        return;
    if (!dropper.Drop({in + "\\x.wav"}))
        return;
    Shot("drop-on-final-dialog");
    CloseProgress(progress);
    HWND next = program.WaitForDialog([progress](HWND d) { return d != progress && IsProgress(d); },
                                      "a new run for the drop on the final dialog");
    if (!next)
        return;
    if (WaitForEnd(next) != "All Files Converted")
        Fail("the new run did not convert the drop: " + AllTexts(next));
    CloseProgress(next);
    ExpectOutputs(want, {"x.qsx"});

    Step("two dropped files of one output name: the second fails and is named; a drop on the report window runs next");
    if (!dropper.Drop({in + "\\mix\\good1.wav", in + "\\dup\\good1.wav"}))
        return;
    progress = program.WaitForDialog(IsProgress, "progress dialog for the clash");
    if (!progress)
        return;
    const std::string end = WaitForEnd(progress);
    if (end != "1 of 2 Files Converted")
        Fail("the clash ended with \"" + end + "\"");
    CloseProgress(progress);
    HWND box = program.WaitForDialog(IsProblems, "report window for the clash");
    if (!box)
        return;
    const std::string text = ReadReport(program, box).copied;
    const std::string clash = in + "\\dup\\good1.wav\twould write " + kDropsOutput + "\\good1.qsx too, the output of " +
                              in + "\\mix\\good1.wav";
    if (!Contains(text, clash))
        Fail("the report does not name the clash (" + clash + "): " + text);
    if (!dropper.Drop({in + "\\c2.wav"}))
        return;
    Shot("clash-problems");
    Press(box, IDOK);
    next = program.WaitForDialog(IsProgress, "a new run for the drop on the report window");
    if (next) {
        if (WaitForEnd(next) != "All Files Converted")
            Fail("the run after the report window did not convert the drop: " + AllTexts(next));
        CloseProgress(next);
    }
    ExpectOutputs(want, {"good1.qsx", "c2.qsx"});
}

// The first 32 bytes of a QSX file with a payload it does not hold: an earlier output
// whose conversion was cut off.
std::string EarlierQsxOutput()
{
    std::string header = "DNSE";
    const uint32_t fields[7] = {0x100, 64, 0, 0, 0, 0, 0};
    for (uint32_t v : fields)
        for (int i = 0; i < 4; ++i)
            header += static_cast<char>((v >> (8 * i)) & 0xFF);
    return header;
}

void DropOverAReadOnlyOutput(const Program& program, Dropper& dropper, const std::string& in, const std::string& want)
{
    Step("an earlier read-only output and a foreign file are kept and named; an earlier QSX output is replaced");
    const std::string ro = std::string(kDropsOutput) + "\\ro.qsx";
    const std::string rw = std::string(kDropsOutput) + "\\rw.qsx";
    const std::string fo = std::string(kDropsOutput) + "\\fo.qsx";
    if (!WriteWhole(ro, "an earlier output, read-only") || !WriteWhole(rw, EarlierQsxOutput()) ||
        !WriteWhole(fo, "a user's notes") || !SetFileAttributesA(ro.c_str(), FILE_ATTRIBUTE_READONLY)) {
        Fail("cannot make the earlier outputs");
        return;
    }
    if (!dropper.Drop({in + "\\ro.wav", in + "\\rw.wav", in + "\\fo.wav"}))
        return;
    HWND progress = program.WaitForDialog(IsProgress, "progress dialog");
    if (!progress)
        return;
    const std::string end = WaitForEnd(progress);
    if (end != "1 of 3 Files Converted")
        Fail("the run ended with \"" + end + "\"");
    CloseProgress(progress);
    HWND box = program.WaitForDialog(IsProblems, "report window for the kept outputs");
    if (box) {
        const std::string text = ReadReport(program, box).copied;
        if (!Contains(text, in + "\\ro.wav\tthe existing output is read-only; not replaced\r\n"))
            Fail("the report does not name the read-only output: " + text);
        if (!Contains(text, in + "\\fo.wav\tthe existing output is not a QSX file; not replaced\r\n"))
            Fail("the report does not name the foreign file: " + text);
        Shot("read-only-problems");
        CloseReportWithKey(box, VK_ESCAPE);
    }
    if (ReadWhole(ro) != "an earlier output, read-only")
        Fail("the read-only output was changed");
    if (ReadWhole(fo) != "a user's notes")
        Fail("the foreign file at the output path was changed");
    SetFileAttributesA(ro.c_str(), FILE_ATTRIBUTE_NORMAL);
    ExpectOutputs(want, {"rw.qsx"});
}

void AbortNamesWhatWasNotConverted(const Program& program, Dropper& dropper, const std::string& in,
                                   const std::string& want, int manyFiles)
{
    Step("ABORT: the files in progress stop, the report names them and every file not begun");
    if (!dropper.Drop({in + "\\Many"}))
        return;
    HWND progress = program.WaitForDialog(IsProgress, "progress dialog");
    if (!progress)
        return;
    Press(progress, 1003);
    const std::string end = WaitForEnd(progress);
    if (end != "Conversion Process Interrupted")
        Fail("the aborted run ended with \"" + end + "\"");
    CloseProgress(progress);
    HWND box = program.WaitForDialog(IsProblems, "report window after ABORT");
    if (!box)
        return;
    const Report report = ReadReport(program, box);
    const std::string heading = "Not converted: the run was aborted before it began (";
    bool headed = false;
    for (const ReportItem& item : report.items)
        headed = headed || item.heading.compare(0, heading.size(), heading) == 0;
    if (!headed)
        Fail("the report does not say what ABORT left out: " + report.copied);
    Shot("abort-problems");
    Press(box, IDOK);
    WaitUntil([&] { return !IsWindow(box); });
    // Every file is either named (and has no output) or converted whole.
    int named = 0;
    int aborted = 0;
    int converted = 0;
    for (int i = 1; i <= manyFiles; ++i) {
        const std::string name = "n" + std::to_string(i);
        const std::string output = std::string(kDropsOutput) + "\\Many\\" + name + ".qsx";
        const std::string source = in + "\\Many\\" + name + ".wav\t";
        const bool listed = Contains(report.copied, source + "not converted: the run was aborted before it began\r\n");
        const bool stopped = Contains(report.copied, source + "aborted while being converted\r\n");
        const bool exists = GetFileAttributesA(output.c_str()) != INVALID_FILE_ATTRIBUTES;
        if ((listed || stopped) && exists)
            Fail(name + ".wav is named as not converted, yet " + output + " exists");
        if (exists) {
            ++converted;
            if (!SameBytes(output, want + "\\Many\\" + name + ".qsx"))
                Fail(output + " differs from what qsx convert wrote");
        }
        named += listed ? 1 : 0;
        aborted += stopped ? 1 : 0;
    }
    if (named == 0)
        Fail("ABORT left no file out: the run was too quick to test it");
    if (converted + named + aborted != manyFiles || report.Files() != static_cast<size_t>(named + aborted))
        Fail(std::to_string(converted) + " converted, " + std::to_string(aborted) + " stopped and " +
             std::to_string(named) + " named as not begun (" + std::to_string(report.Files()) +
             " in the report): not the " + std::to_string(manyFiles) + " files dropped");
    if (!Temporaries(std::string(kDropsOutput) + "\\Many").empty())
        Fail("ABORT left a temporary in " + std::string(kDropsOutput) + "\\Many");
    std::printf("   ABORT: %d converted, %d stopped while converted and %d named as not begun\n", converted, aborted,
                named);
}

// ABORT while one long file is being converted: the run ends within seconds of the
// click (not when the file would have ended), the report names the file as aborted
// while being converted, no temporary is left, and the earlier output at its path is
// kept as it was.
void AbortInsideALongFile(const Program& program, Dropper& dropper, const std::string& in)
{
    Step("ABORT inside one long file: the run ends at once, the file is named, no temporary is left");
    // With every processor on it the half hour of sound takes about a second under Wine;
    // on one processor (Wine honours the process's affinity) it takes several, so the
    // click lands inside it. The number of workers and threads stays the same.
    DWORD_PTR mine = 0;
    DWORD_PTR system = 0;
    if (!GetProcessAffinityMask(program.Process(), &mine, &system) || !SetProcessAffinityMask(program.Process(), 1)) {
        Fail("cannot give the program one processor");
        return;
    }
    const std::string earlier = std::string(kDropsOutput) + "\\h1.qsx"; // the previous step's
    const std::string before = ReadWhole(earlier);
    if (before.empty())
        Fail("no earlier output " + earlier);
    if (!dropper.Drop({in + "\\Huge\\h1.wav"}))
        return;
    HWND progress = program.WaitForDialog(IsProgress, "progress dialog for the long file");
    if (!progress)
        return;
    HWND bar = GetDlgItem(progress, 1000);
    const auto dropped = std::chrono::steady_clock::now();
    WaitUntil([&] {
        return SendMessageA(bar, PBM_GETPOS, 0, 0) > 0 || IsWindowEnabled(GetDlgItem(progress, 1002)) != FALSE;
    });
    const auto clicked = std::chrono::steady_clock::now();
    Press(progress, 1003);
    const int top = static_cast<int>(SendMessageA(bar, PBM_GETRANGE, FALSE, 0));
    const int at = static_cast<int>(SendMessageA(bar, PBM_GETPOS, 0, 0));
    const std::string end = WaitForEnd(progress);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - clicked).count();
    std::printf("   ABORT inside a long file: clicked %.1f s after the drop with the bar at %d of %d; the run ended "
                "%.1f s after the click\n",
                std::chrono::duration<double>(clicked - dropped).count(), at, top, seconds);
    SetProcessAffinityMask(program.Process(), mine);
    if (at <= 0 || at >= top)
        Fail("ABORT was not clicked inside the file: the bar stood at " + std::to_string(at) + " of " +
             std::to_string(top));
    if (end != "Conversion Process Interrupted")
        Fail("the aborted run ended with \"" + end + "\"");
    // Generous for a loaded machine; the file itself would have taken far longer.
    if (seconds > 5)
        Fail("the run ended " + std::to_string(seconds) + " s after ABORT");
    CloseProgress(progress);
    HWND box = program.WaitForDialog(IsProblems, "report window after ABORT inside a file");
    if (box) {
        const std::string text = ReadReport(program, box).copied;
        if (text != in + "\\Huge\\h1.wav\taborted while being converted\r\n")
            Fail("the report does not name the long file as aborted: " + text);
        Shot("abort-inside-file");
        Press(box, IDOK);
        WaitUntil([&] { return !IsWindow(box); });
    }
    if (!Temporaries(kDropsOutput).empty())
        Fail("ABORT left a temporary in " + std::string(kDropsOutput));
    if (ReadWhole(earlier) != before)
        Fail("the earlier output " + earlier + " was changed by the aborted conversion");
}

// The folder of a field trip with 26 takes in a format that does not convert and 24
// ambiences cut short, all of long names: the report window stays inside the work
// area, names each file below the dropped folder in order, Copy gives its list, Save As
// writes the same text in UTF-8, and Enter closes it.
void ReportOfFiftyLongProblems(const Program& program, Dropper& dropper, const std::string& in)
{
    Step("50 long problems: the report fits the work area, names every file, copies and saves its list");
    const std::string folder = in + "\\Long\\2026-12 Field trip to the coast\\Interviews";
    if (!dropper.Drop({folder}))
        return;
    HWND progress = program.WaitForDialog(IsProgress, "progress dialog");
    if (!progress)
        return;
    const std::string end = WaitForEnd(progress);
    if (end != "24 of 50 Files Converted")
        Fail("the run of 50 long problems ended with \"" + end + "\"");
    CloseProgress(progress);
    HWND box = program.WaitForDialog(IsProblems, "report window for 50 long problems");
    if (!box)
        return;
    Sleep(500);
    Shot("report-50-long");
    RECT outer = {};
    GetWindowRect(box, &outer);
    MONITORINFO monitor = {};
    monitor.cbSize = sizeof monitor;
    GetMonitorInfoA(MonitorFromWindow(box, MONITOR_DEFAULTTONEAREST), &monitor);
    const RECT work = monitor.rcWork;
    std::printf("   report window %ldx%ld at (%ld, %ld); work area %ldx%ld\n", outer.right - outer.left,
                outer.bottom - outer.top, outer.left, outer.top, work.right - work.left, work.bottom - work.top);
    if (outer.left < work.left || outer.top < work.top || outer.right > work.right || outer.bottom > work.bottom)
        Fail("the report window is not inside the work area");
    if (!(GetWindowLongA(box, GWL_STYLE) & WS_THICKFRAME))
        Fail("the report window cannot be resized");
    const Report report = ReadReport(program, box);
    if (report.Files() != 50 || report.items.size() != 52)
        Fail("the report lists " + std::to_string(report.Files()) + " files in " + std::to_string(report.items.size()) +
             " rows, not 50 under two headings");
    // In each group, the takes in the order of their numbers, each named below the
    // dropped folder's parent with its full path beside it.
    std::vector<std::string> expected;
    expected.push_back("These files were not converted (26)");
    for (int i = 1; i <= 26; ++i)
        expected.push_back("Interviews\\Interview with the harbour master about the storm of 1953, take " +
                           std::to_string(i) + ".wav");
    expected.push_back("Converted, but the source was cut short (24)");
    for (int i = 1; i <= 24; ++i)
        expected.push_back("Interviews\\Ambience of the lighthouse at dusk, recorded from the gallery, part " +
                           std::to_string(i) + ".wav");
    for (size_t i = 0; i < report.items.size() && i < expected.size(); ++i) {
        const ReportItem& item = report.items[i];
        const std::string shown = item.heading.empty() ? item.name : item.heading;
        if (shown != expected[i]) {
            Fail("report row " + std::to_string(i) + " is \"" + shown + "\", not \"" + expected[i] + "\"");
            break;
        }
        if (item.heading.empty() && (item.path != in + "\\Long\\2026-12 Field trip to the coast\\" + item.name || item.reason.empty()))
            Fail("report row " + std::to_string(i) + " has the path \"" + item.path + "\" and reason \"" + item.reason + "\"");
    }

    // Save As: the same text as Copy, in UTF-8.
    const std::string saved = "C:\\qsx-report.txt";
    DeleteFileA(saved.c_str());
    Press(box, kReportSave);
    HWND save = program.WaitForCaption("Save the List of Problems As", "Save As dialog");
    if (save) {
        HWND name = FindDescendant(save, [](HWND w) { return ClassName(w) == "Edit" && IsWindowVisible(w); });
        DWORD_PTR ignored = 0;
        if (name)
            SendMessageTimeoutA(name, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(saved.c_str()), SMTO_NORMAL, 10000, &ignored);
        else
            Fail("the Save As dialog has no file name box");
        Shot("report-save-as");
        Press(save, IDOK);
        if (!WaitUntil([&] { return !IsWindow(save) && GetFileAttributesA(saved.c_str()) != INVALID_FILE_ATTRIBUTES; }, 20))
            Fail("Save As wrote no " + saved);
        else if (ReadWhole(saved) != report.copied)
            Fail(saved + " does not hold what Copy gave");
    }
    CloseReportWithKey(box, VK_RETURN);
}

// The temporaries a folder holds now: their names, and whether each is hidden.
std::vector<std::pair<std::string, bool>> TemporariesIn(const std::string& folder)
{
    std::vector<std::pair<std::string, bool>> found;
    WIN32_FIND_DATAA item;
    HANDLE search = FindFirstFileA((folder + "\\.qsx-*.tmp").c_str(), &item);
    if (search == INVALID_HANDLE_VALUE)
        return found;
    do
        found.emplace_back(item.cFileName, (item.dwFileAttributes & FILE_ATTRIBUTE_HIDDEN) != 0);
    while (FindNextFileA(search, &item));
    FindClose(search);
    return found;
}

// A run killed in the middle of a long file, as taskkill /f kills it, leaves its
// temporary (hidden) in the output folder; the next run into that folder removes it and
// its report says so, though its own file converts.
void AKilledRunsTemporaryIsRemovedByTheNext(const std::string& exe, const std::string& requests, const std::string& in)
{
    Step("a run killed in a long file: the next run into that folder removes its temporary and says so");
    {
        Program killed(exe);
        HWND main = killed.Started() ? killed.WaitForMainWindow("the program did not show its window") : nullptr;
        if (!main)
            return;
        Dropper dropper(requests, main);
        if (!dropper.Drop({in + "\\Huge\\h1.wav"}) || !killed.WaitForDialog(IsProgress, "progress dialog"))
            return;
        if (!WaitUntil([] { return !TemporariesIn(kDropsOutput).empty(); })) {
            Fail("the long file's temporary never appeared");
            return;
        }
        TerminateProcess(killed.Process(), 1);
        WaitForSingleObject(killed.Process(), 10000);
    }
    const auto left = TemporariesIn(kDropsOutput);
    if (left.size() != 1) {
        Fail("the killed run left " + std::to_string(left.size()) + " temporaries, not 1");
        return;
    }
    if (!left[0].second)
        Fail("the temporary " + left[0].first + " was not hidden");

    Program program(exe);
    HWND main = program.Started() ? program.WaitForMainWindow("the program did not show its window") : nullptr;
    if (!main)
        return;
    Dropper dropper(requests, main);
    if (!dropper.Drop({in + "\\c.wav"}))
        return;
    HWND progress = program.WaitForDialog(IsProgress, "progress dialog");
    if (!progress)
        return;
    const std::string end = WaitForEnd(progress);
    if (end != "All Files Converted")
        Fail("the run after the killed one ended with \"" + end + "\"");
    CloseProgress(progress);
    HWND box = program.WaitForDialog(IsProblems, "report window naming the removed temporary");
    if (box) {
        const std::string text = ReadReport(program, box).copied;
        const std::string line = std::string(kDropsOutput) + "\tremoved 1 temporary file (";
        if (!Contains(text, line) || !Contains(text, ") left by a conversion that was stopped\r\n"))
            Fail("the report does not say the temporary was removed: " + text);
        Shot("killed-run-temporary");
        CloseReportWithKey(box, VK_RETURN);
    }
    if (!TemporariesIn(kDropsOutput).empty())
        Fail("the killed run's temporary is still there");
    PostMessageA(program.MainWindow(), WM_COMMAND, 40002, 0);
    if (program.WaitForExit() != 0)
        Fail("the program did not end cleanly after the run");
}

// A drop while one of the program's other modal windows is open waits for it to close
// and then runs; a drop on the box of a drop with no .wav file stacks no second box.
void DropsWhileAModalWindowIsOpen(const Program& program, Dropper& dropper, const std::string& in,
                                  const std::string& want)
{
    HWND main = program.MainWindow();
    struct Case {
        const char* name;
        int command;          // the menu command that opens the window; 0: a drop of notes.txt
        const char* caption;  // the window's caption
        int close;            // the button that closes it
        const char* dropped;  // then dropped on it, below in
        POINT at;             // where in its client area: on the text (in the open dialog beside
                              // "Look in", away from the file list, which takes drops itself)
        const char* shot;
    } cases[] = {
        {"the About box", 40003, "About VORN QSX Sound Converter...", IDOK, "w1.wav", {40, 30}, "drop-on-about"},
        {"the open dialog", 40001, "Select File(s) To Open...", IDCANCEL, "w2.wav", {4, 4}, "drop-on-open-dialog"},
        {"the box of a drop with no .wav file", 0, "VORN QSX Sound Converter", IDOK, "w3.wav", {100, 20},
         "drop-on-no-wav-box"},
    };
    for (const Case& c : cases) {
        Step(std::string("a drop while ") + c.name + " is open runs once it is closed");
        if (c.command)
            PostMessageA(main, WM_COMMAND, static_cast<WPARAM>(c.command), 0);
        else if (!dropper.Drop({in + "\\notes.txt"}))
            return;
        HWND window = program.WaitForCaption(c.caption, c.name);
        if (!window)
            return;
        if (!dropper.DropOn(window, c.at, {in + "\\" + c.dropped}))
            return;
        Sleep(1000);
        Shot(c.shot);
        program.FindDialog([&](HWND d) {
            if (d != window)
                Fail(std::string("while ") + c.name + " is open, a drop opened " + Text(d) + ": " + AllTexts(d));
            return false;
        });
        Press(window, c.close);
        HWND progress = program.WaitForDialog(IsProgress, "a run once the window closed");
        if (!progress)
            return;
        if (WaitForEnd(progress) != "All Files Converted")
            Fail(std::string("the drop held back by ") + c.name + " did not convert: " + AllTexts(progress));
        CloseProgress(progress);
        ExpectOutputs(want, {std::string(c.dropped, std::strlen(c.dropped) - 4) + ".qsx"});
        Sleep(300);
        if (HWND other = program.FindDialog([](HWND) { return true; }))
            Fail(std::string("after the run of the drop on ") + c.name + " a window stays: " + AllTexts(other));
    }
}

// exe, once folder is stored as the output folder it starts with.
const std::string& StoringOutputFolder(const std::string& folder, const std::string& exe)
{
    WritePrivateProfileStringA("QSXDRAGNDROP", "OutDir", folder.c_str(), "qsxdnd.ini");
    return exe;
}

// The program started with another output folder, its window shown and a dropper on
// it; the drops' folder is stored again afterwards.
struct OtherOutputRun {
    OtherOutputRun(const std::string& exe, const std::string& requests, const std::string& folder)
        : program(StoringOutputFolder(folder, exe)),
          dropper(requests, program.WaitForMainWindow("the program did not show its window"))
    {
    }
    ~OtherOutputRun()
    {
        if (program.MainWindow())
            PostMessageA(program.MainWindow(), WM_COMMAND, 40002, 0);
        if (program.WaitForExit() != 0)
            Fail("the program did not end cleanly");
        WritePrivateProfileStringA("QSXDRAGNDROP", "OutDir", kDropsOutput, "qsxdnd.ini");
    }
    Program program;
    Dropper dropper;
};

// An output folder on a drive that is not there: one message names the folder and the
// reason, and no run begins.
void MissingOutputDrive(const std::string& exe, const std::string& requests, const std::string& in)
{
    Step("the output folder on a drive that is not there: one message, no run");
    const std::string folder = "Q:\\QSX Out";
    OtherOutputRun run(exe, requests, folder);
    if (!run.program.MainWindow() || !run.dropper.Drop({in + "\\c.wav", in + "\\More"}))
        return;
    HWND box = run.program.WaitForDialog([](HWND d) { return !IsProgress(d) && GetDlgItem(d, 0xFFFF) != nullptr; },
                                         "message for the missing drive");
    if (!box)
        return;
    const std::string text = Text(GetDlgItem(box, 0xFFFF));
    const std::string said = "Nothing was converted: the output folder \"" + folder + "\" cannot be made (";
    if (text.compare(0, said.size(), said) != 0)
        Fail("the message for the missing drive says: " + text);
    std::printf("   %s\n", text.c_str());
    Shot("missing-drive");
    Press(box, IDOK);
    WaitUntil([&] { return !IsWindow(box); });
    Sleep(500);
    if (HWND other = run.program.FindDialog([](HWND) { return true; }))
        Fail("after the message another window showed: " + AllTexts(other));
}

// A small disk as drive (QSX_E2E_FULL_DRIVE, a tmpfs of 50 MB) and four long files
// dropped of which two fit: written at once they share the room, and those that failed
// are tried again alone, so two are converted, as one after the other would be; the
// other two are named with the system's reason, and no temporary is left.
void FullDisk(const std::string& exe, const std::string& requests, const std::string& in, const std::string& want,
              const std::string& drive)
{
    Step("a full disk: of four outputs two fit, and two are converted");
    const std::string folder = drive + "\\Full";
    OtherOutputRun run(exe, requests, folder);
    const std::vector<std::string> names = {"h2", "h3", "h4", "h5"};
    std::vector<std::string> items;
    for (const std::string& name : names)
        items.push_back(in + "\\Huge\\" + name + ".wav");
    if (!run.program.MainWindow() || !run.dropper.Drop(items))
        return;
    HWND progress = run.program.WaitForDialog(IsProgress, "progress dialog for the full disk");
    if (!progress)
        return;
    const std::string end = WaitForEnd(progress);
    if (end != "2 of 4 Files Converted")
        Fail("the run onto the full disk ended with \"" + end + "\"");
    Shot("full-disk");
    CloseProgress(progress);
    HWND box = run.program.WaitForDialog(IsProblems, "report window for the full disk");
    if (!box)
        return;
    const std::string text = ReadReport(run.program, box).copied;
    Press(box, IDOK);
    WaitUntil([&] { return !IsWindow(box); });
    int converted = 0;
    for (const std::string& name : names) {
        const std::string output = folder + "\\" + name + ".qsx";
        const std::string named = in + "\\Huge\\" + name + ".wav\tcannot write " + output + ": No space left on device\r\n";
        if (GetFileAttributesA(output.c_str()) != INVALID_FILE_ATTRIBUTES) {
            ++converted;
            if (!SameBytes(output, want + "\\Huge\\" + name + ".qsx"))
                Fail(output + " differs from what qsx convert wrote");
            if (Contains(text, in + "\\Huge\\" + name + ".wav\t"))
                Fail(name + ".wav was converted, yet the report names it: " + text);
        } else if (!Contains(text, named)) {
            Fail("the report does not say that " + name + ".wav found no room: " + text);
        }
    }
    if (converted != 2)
        Fail(std::to_string(converted) + " outputs on the full disk, not 2");
    if (!Temporaries(folder).empty())
        Fail("the full disk holds a temporary");
}

void Drops(const std::string& exe, const std::string& requests, const std::string& input,
           const std::string& expected)
{
    Step("drops at any moment");
    CreateDirectoryA(kDropsOutput, nullptr);
    WritePrivateProfileStringA("QSXDRAGNDROP", "OutDir", kDropsOutput, "qsxdnd.ini");
    AKilledRunsTemporaryIsRemovedByTheNext(exe, requests, input + "\\drops");
    Program program(exe);
    if (!program.Started())
        return;
    HWND main = program.WaitForMainWindow("the program did not show its window");
    if (!main)
        return;
    Dropper dropper(requests, main);
    const std::string in = input + "\\drops";
    const std::string want = expected + "\\drops";
    DropDuringARun(program, dropper, in, want);
    AbortInsideALongFile(program, dropper, in);
    DropOnTheFinalDialogAndTheProblemBox(program, dropper, in, want);
    DropOverAReadOnlyOutput(program, dropper, in, want);
    DropsWhileAModalWindowIsOpen(program, dropper, in, want);
    AbortNamesWhatWasNotConverted(program, dropper, in, want, 120);
    ReportOfFiftyLongProblems(program, dropper, in);
    PostMessageA(program.MainWindow(), WM_COMMAND, 40002, 0);
    if (program.WaitForExit() != 0)
        Fail("the program did not end cleanly after the drops");
    MissingOutputDrive(exe, requests, in);
    char drive[16] = {0};
    if (GetEnvironmentVariableA("QSX_E2E_FULL_DRIVE", drive, sizeof drive) > 0)
        FullDisk(exe, requests, in, want, drive);
    else
        std::printf("-- no full disk: QSX_E2E_FULL_DRIVE is not set (a small tmpfs needs root)\n");
}

// Explorer's way in: a file and a folder dropped on the program's icon (or sent to it)
// arrive on its command line, quoted, and convert as a drop of them on the window does:
// the folder mirrored below the output folder, the file flat.
// arguments: how the two are written.
void StartedWithAFileAndAFolder(const std::string& exe, const std::string& expected, const std::wstring& arguments,
                                const std::string& how)
{
    Step(std::string("started with a.wav and the folder ") + kTreeName + " on the command line, " + how);
    const std::string tree = std::string(kOutputFolder) + "\\" + kTreeName;
    const std::vector<std::string> outputs = {"a.qsx", std::string(kTreeName) + "\\c.qsx",
                                              std::string(kTreeName) + "\\" + kDeeperName + "\\d.qsx"};
    for (const std::string& file : outputs)
        DeleteFileW(Wide(std::string(kOutputFolder) + "\\" + file).c_str());
    Program program(exe, arguments);
    if (!program.Started())
        return;
    HWND progress = program.WaitForDialog([](HWND d) { return GetDlgItem(d, 1002) != nullptr; }, "progress dialog");
    if (!progress)
        return;
    if (!WaitUntil([&] {
            return Text(GetDlgItem(progress, 1001)) == "All Files Converted" && IsWindowEnabled(GetDlgItem(progress, 1002));
        }))
        Fail("the run did not end in \"All Files Converted\": " + AllTexts(progress));
    Press(progress, 1002);
    if (!WaitUntil([&] { return !IsWindow(progress); }))
        Fail("the progress dialog did not close on OK");
    for (const std::string& file : outputs) {
        const std::string got = std::string(kOutputFolder) + "\\" + file;
        if (!SameBytes(got, expected + "\\" + file))
            Fail(got + " is missing or differs from what qsx convert wrote");
    }
    PostMessageA(program.MainWindow(), WM_CLOSE, 0, 0);
    const int code = program.WaitForExit();
    if (code != 0)
        Fail("closing the window should end with exit code 0, not " + std::to_string(code));
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 4) {
        std::fprintf(stderr, "usage: qsx_app_e2e_driver QSXDND.EXE INPUT_FOLDER EXPECTED_FOLDER [SHOT_FOLDER]\n");
        return 2;
    }
    const std::string exe = argv[1], input = argv[2], expected = argv[3];
    if (argc > 4)
        shotFolder = argv[4];

    if (StoredFolder() != "<absent>") {
        std::fprintf(stderr, "the prefix already has a stored output folder; a fresh prefix is needed\n");
        return 2;
    }
    CreateDirectoryA(kOutputFolder, nullptr);

    FirstRunCancelled(exe);
    FirstRunCancelledAfterSendTo(exe, input);
    {
        Program program(exe);
        if (program.Started() && FirstRunChoosesFolder(program)) {
            ConvertTwoFiles(program, input, expected);
            ShowAbout(program);
            Step("Exit Program");
            PostMessageA(program.MainWindow(), WM_COMMAND, 40002, 0);
            const int code = program.WaitForExit();
            if (code != 0)
                Fail("Exit Program should end with exit code 0, not " + std::to_string(code));
        }
    }
    LaterStart(exe);
    StartedWithAFileAndAFolder(exe, expected,
                               L"\"" + Wide(input + "\\a.wav") + L"\" \"" + Wide(input + "\\" + kTreeName) + L"\"",
                               "quoted as Explorer writes them");
    // As batch files' "%~dp0" and PowerShell's completion write a folder: quoted, with a
    // backslash before the closing quote, and the next item after it.
    const std::string file = input + "\\a.wav";
    StartedWithAFileAndAFolder(exe, expected,
                               L"\"" + Wide(input + "\\" + kTreeName + "\\") + L"\" " +
                                   (file.find(' ') == std::string::npos ? Wide(file) : L"\"" + Wide(file) + L"\""),
                               "the folder quoted with a backslash before its closing quote");
    char requests[1024] = {0};
    if (GetEnvironmentVariableA("QSX_E2E_REQUESTS", requests, sizeof requests) > 0)
        Drops(exe, requests, input, expected);
    else
        std::printf("-- no drops: QSX_E2E_REQUESTS is not set\n");

    std::printf(failures ? "%d check(s) failed\n" : "all checks held\n", failures);
    return failures ? 1 : 0;
}
