// qsx.exe in a console of its own, stopped by Ctrl-C typed into that console: a key
// record written to the console's input, which the console turns into the control
// event as it does for a key press. The second Ctrl-C must leave no temporary file
// although a worker still has it open; the first lets the file in progress finish.
//
// And what qsx.exe writes to a console arrives as the characters it means, names
// outside the ANSI code page included (written wide, not as code-page bytes).
//
// Closing the console window, logging off and shutting down cannot be driven here:
// Wine ends a console's processes without any control event when its window closes,
// and sends none at the end of a session.
#include "cli_run.h"
#include "convert.h"
#include "filesystem.h"
#include "test_support.h"
#include "utf16.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

namespace {

using testing_support::TempFolder;

bool AnyTemporary(const std::string& folder)
{
    for (const std::string& name : testing_support::ListFiles(folder))
        if (name.rfind(".qsx-", 0) == 0)
            return true;
    return false;
}

// The Ctrl-C typed into the child's console reaches every process attached to it,
// this one too while it types: it must not end the test. A handler, unlike the
// ignore flag, is not inherited by the children started later.
BOOL WINAPI SwallowCtrlC(DWORD event)
{
    return event == CTRL_C_EVENT;
}

// qsx.exe ARGS in a new console of its own.
bool StartInOwnConsole(const std::vector<std::string>& args, PROCESS_INFORMATION& child)
{
    std::string line = "\"" + cli_testing::QsxProgram() + "\"";
    for (const std::string& a : args)
        line += " \"" + a + "\"";
    std::wstring wide = fsys::Widen(line);
    STARTUPINFOW si{};
    si.cb = sizeof si;
    child = PROCESS_INFORMATION{};
    return CreateProcessW(nullptr, &wide[0], nullptr, nullptr, FALSE, CREATE_NEW_CONSOLE, nullptr, nullptr, &si,
                          &child) != 0;
}

bool WaitForTemporary(const std::string& folder)
{
    for (int i = 0; i < 6000; ++i) {
        if (AnyTemporary(folder))
            return true;
        Sleep(10);
    }
    return false;
}

// Presses Ctrl-C `times` times, 30 ms apart, in the console of process pid. Only key
// downs are written: Wine makes an event of a key up as well.
bool TypeCtrlC(DWORD pid, int times)
{
    FreeConsole();
    if (!AttachConsole(pid))
        return false;
    HANDLE in = CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, 0, nullptr);
    bool typed = in != INVALID_HANDLE_VALUE;
    for (int i = 0; typed && i < times; ++i) {
        if (i > 0)
            Sleep(30);
        INPUT_RECORD key{};
        key.EventType = KEY_EVENT;
        key.Event.KeyEvent.bKeyDown = TRUE;
        key.Event.KeyEvent.wRepeatCount = 1;
        key.Event.KeyEvent.wVirtualKeyCode = 'C';
        key.Event.KeyEvent.uChar.UnicodeChar = 3;
        key.Event.KeyEvent.dwControlKeyState = LEFT_CTRL_PRESSED;
        DWORD written = 0;
        typed = WriteConsoleInputW(in, &key, 1, &written) && written == 1;
    }
    if (in != INVALID_HANDLE_VALUE)
        CloseHandle(in);
    FreeConsole();
    return typed;
}

TEST(ConsoleEvents, CtrlCInTheConsoleOfARun)
{
    ASSERT_TRUE(SetConsoleCtrlHandler(SwallowCtrlC, TRUE));
    TempFolder dir;
    // Long enough to be still converting when the second Ctrl-C comes 30 ms after the
    // first (the 32-bit build under Wine codes about ten million samples a second).
    ASSERT_TRUE(testing_support::WriteFile(dir.File("long.wav"),
                                           testing_support::Canonical(testing_support::Tone(20000000, 440, 44100, 9000), 44100)));
    ASSERT_TRUE(testing_support::WriteFile(dir.File("medium.wav"),
                                           testing_support::Canonical(testing_support::Tone(150000, 330, 44100, 9000), 44100)));
    const struct {
        const char* what;
        int presses;
    } cases[] = {{"Ctrl-C twice", 2}, {"Ctrl-C once", 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string out = dir.File(std::string("out-") + std::to_string(c.presses));
        PROCESS_INFORMATION child{};
        ASSERT_TRUE(StartInOwnConsole({"convert", "-j", "1", "-o", out, dir.File("long.wav"), dir.File("medium.wav")},
                                      child))
            << fsys::LastErrorText();
        const bool seen = WaitForTemporary(out);
        EXPECT_TRUE(seen) << "no temporary file appeared in " << out;
        if (seen) {
            EXPECT_TRUE(TypeCtrlC(child.dwProcessId, c.presses)) << fsys::LastErrorText();
        }
        const bool ended = WaitForSingleObject(child.hProcess, 120000) == WAIT_OBJECT_0;
        if (!ended)
            TerminateProcess(child.hProcess, 99);
        DWORD code = 0;
        GetExitCodeProcess(child.hProcess, &code);
        CloseHandle(child.hThread);
        CloseHandle(child.hProcess);
        ASSERT_TRUE(ended);

        EXPECT_FALSE(AnyTemporary(out));
        EXPECT_FALSE(fsys::Exists(out + "\\medium.qsx"));
        if (c.presses == 2) {
            // Ended at once (Windows' exit status is STATUS_CONTROL_C_EXIT, Wine's 0).
            EXPECT_FALSE(fsys::Exists(out + "\\long.qsx"));
        } else {
            // The file in progress is finished and put in place, the rest reported.
            EXPECT_EQ(code, 1u);
            EXPECT_TRUE(fsys::Exists(out + "\\long.qsx"));
        }
    }
}

// What a run shows in a console: this process makes a console of its own and hands
// it to the child as its output, so the console and what it shows outlive the child.
std::wstring ConsoleTextOfRun(const std::vector<std::string>& args)
{
    std::string line = "\"" + cli_testing::QsxProgram() + "\"";
    for (const std::string& a : args)
        line += " \"" + a + "\"";
    std::wstring wide = fsys::Widen(line);
    FreeConsole();
    if (!AllocConsole())
        return L"(AllocConsole failed)";
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE out = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                             OPEN_EXISTING, 0, nullptr);
    std::wstring text;
    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdOutput = out;
    si.hStdError = out;
    PROCESS_INFORMATION child{};
    if (out == INVALID_HANDLE_VALUE) {
        text = L"(no CONOUT$)";
    } else if (!CreateProcessW(nullptr, &wide[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &child)) {
        text = L"(CreateProcessW failed)";
    } else {
        const bool ended = WaitForSingleObject(child.hProcess, 60000) == WAIT_OBJECT_0;
        if (!ended)
            TerminateProcess(child.hProcess, 99);
        CloseHandle(child.hThread);
        CloseHandle(child.hProcess);
        CONSOLE_SCREEN_BUFFER_INFO info{};
        if (!ended) {
            text = L"(the run did not end)";
        } else if (GetConsoleScreenBufferInfo(out, &info)) {
            // The rows up to the cursor, one after the other: a long line wraps into
            // the next row, so the rows together hold it whole.
            const DWORD cells = static_cast<DWORD>(info.dwSize.X) * static_cast<DWORD>(info.dwCursorPosition.Y + 1);
            std::wstring cellsText(cells, L' ');
            DWORD read = 0;
            if (ReadConsoleOutputCharacterW(out, &cellsText[0], cells, COORD{0, 0}, &read))
                text = cellsText.substr(0, read);
        }
    }
    if (out != INVALID_HANDLE_VALUE)
        CloseHandle(out);
    FreeConsole();
    return text;
}

TEST(ConsoleOutput, NamesOutsideTheCodePageReachTheConsoleAsTheyAre)
{
    TempFolder dir;
    // Latin, Greek and Cyrillic letters: one cell each, and only the last two outside
    // the ANSI code page of a Western system, so bytes of that code page cannot show
    // them.
    const std::string name = "caf\xC3\xA9 \xCE\xA3\xCE\xA9 \xD0\x96";
    const std::string wav = dir.File(name + ".wav");
    const std::string qsx = dir.File(name + ".qsx");
    ASSERT_TRUE(testing_support::WriteFile(wav, testing_support::Canonical(testing_support::Tone(2000, 440, 22050, 9000))));
    ASSERT_TRUE(ConvertFile(qsx.c_str(), wav.c_str(), ConvertOptions{}).ok());

    const std::wstring shown = ConsoleTextOfRun({"info", qsx});
    EXPECT_NE(shown.find(fsys::Widen(name + ".qsx: QSX file")), std::wstring::npos) << fsys::Narrow(shown);
}

} // namespace
