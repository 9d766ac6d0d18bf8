// Plays the user of qsxdnd.exe from a second process, as a person would: the first
// run refused, the first run with a chosen folder, a conversion through "Convert
// Files...", and a later start that goes straight to the window.
//
//   qsx_app_e2e_driver QSXDND.EXE INPUT_FOLDER EXPECTED_FOLDER [SHOT_FOLDER]
//
// INPUT_FOLDER holds a.wav and the file of kUnicodeName plus .wav; EXPECTED_FOLDER holds
// a.qsx and kUnicodeName plus .qsx as the
// command line wrote them. With SHOT_FOLDER the driver stops at each view worth a
// screen shot, writes NAME.want there and waits for NAME.png (the script takes it).
// Exit status 0 when every check held.
#include <windows.h>
#include <commctrl.h>

#include <chrono>
#include <cstdio>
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

// The program under test: one run of qsxdnd.exe.
class Program {
public:
    explicit Program(const std::string& exe)
    {
        std::string command = "\"" + exe + "\"";
        STARTUPINFOA startup = {};
        startup.cb = sizeof startup;
        if (!CreateProcessA(exe.c_str(), &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info)) {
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

bool FirstRunChoosesFolder(const Program& program)
{
    Step("first run, a folder chosen");
    HWND chooser = FirstRunToChooser(program, "first-run-message-again");
    if (!chooser)
        return false;
    if (!ChooseInTree(program, chooser, {"Computer", "(C:)", "qsx-e2e-out"}, "chooser"))
        return false;
    HWND main = nullptr;
    if (!WaitUntil([&] { return ((main = program.MainWindow()) != nullptr && IsWindowVisible(main)) || !program.Running(); }) ||
        !main) {
        Fail("the main window did not appear after a folder was chosen");
        return false;
    }
    if (lstrcmpiA(StoredFolder().c_str(), kOutputFolder) != 0)
        Fail("stored OutDir is \"" + StoredFolder() + "\", expected \"" + std::string(kOutputFolder) + "\"");
    return true;
}

// The second input's name (UTF-8), in other scripts and with an emoji: app_e2e.sh makes
// it under the same name.
const char kUnicodeName[] = "b caf\xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e \xf0\x9f\x8e\xb5";

std::wstring Wide(const std::string& utf8)
{
    const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), -1, nullptr, 0);
    std::wstring wide(n > 0 ? static_cast<size_t>(n) : 1, L'\0');
    if (n > 0)
        MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), -1, &wide[0], n);
    wide.resize(wide.size() - 1);
    return wide;
}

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
    HWND main = nullptr;
    if (!WaitUntil([&] { return ((main = program.MainWindow()) != nullptr && IsWindowVisible(main)) || !program.Running(); }) ||
        !main) {
        Fail("a later start did not show the main window");
        return;
    }
    if (HWND d = program.FindDialog([](HWND) { return true; }))
        Fail("a later start shows a dialog: " + Text(d));
    PostMessageA(main, WM_CLOSE, 0, 0);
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

    std::printf(failures ? "%d check(s) failed\n" : "all checks held\n", failures);
    return failures ? 1 : 0;
}
