// Starting qsx as a child process, for POSIX and Windows.
#include "cli_run.h"

#include "test_support.h"

#include <cstdio>
#include <cstdlib>

#ifdef _WIN32
#include "utf16.h"
#include <windows.h>
#else
#include <cerrno>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#endif

namespace cli_testing {

namespace {

std::string Slurp(const std::string& path)
{
    testing_support::Bytes b;
    testing_support::ReadFile(path, b);
    return std::string(b.begin(), b.end());
}

} // namespace

#ifdef _WIN32

std::string QsxProgram()
{
    char self[MAX_PATH * 4];
    const DWORD n = GetModuleFileNameA(nullptr, self, sizeof self);
    std::string path(self, n);
    const size_t slash = path.find_last_of("\\/");
    return (slash == std::string::npos ? std::string() : path.substr(0, slash + 1)) + "qsx.exe";
}

namespace {

// The quoting the C runtime's argument parser undoes: backslashes are literal except
// before a quote, where they must be doubled.
std::string Quote(const std::string& arg)
{
    if (!arg.empty() && arg.find_first_of(" \t\"") == std::string::npos)
        return arg;
    std::string out = "\"";
    size_t backslashes = 0;
    for (char c : arg) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        out.append(c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
        backslashes = 0;
        out += c;
    }
    out.append(backslashes * 2, '\\');
    return out + "\"";
}

std::string WithoutCarriageReturnsBeforeNewlines(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i)
        if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n'))
            out += text[i];
    return out;
}

HANDLE OpenCapture(const std::string& path)
{
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    return CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa, CREATE_ALWAYS,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
}

} // namespace

RunResult RunQsx(const std::vector<std::string>& args, const std::string& workingFolder, const Environment& environment,
                 const std::string& stdinPath)
{
    RunResult r;
    testing_support::TempFolder capture;
    const std::string outPath = capture.File("out.txt");
    const std::string errPath = capture.File("err.txt");
    std::string commandLine = Quote(QsxProgram());
    for (const std::string& a : args)
        commandLine += " " + Quote(a);

    for (const auto& kv : environment)
        SetEnvironmentVariableA(kv.first.c_str(), kv.second.c_str());
    HANDLE out = OpenCapture(outPath);
    HANDLE err = OpenCapture(errPath);
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    HANDLE in = CreateFileA(stdinPath.empty() ? "NUL" : stdinPath.c_str(), GENERIC_READ,
                            FILE_SHARE_READ | FILE_SHARE_WRITE, &sa, OPEN_EXISTING, 0, nullptr);
    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = in;
    si.hStdOutput = out;
    si.hStdError = err;
    PROCESS_INFORMATION pi{};
    // Wide, as Explorer and cmd.exe start programs: names outside the code page arrive whole.
    std::wstring line = fsys::Widen(commandLine);
    const std::wstring folder = fsys::Widen(workingFolder);
    const BOOL started = CreateProcessW(nullptr, &line[0], nullptr, nullptr, TRUE, 0, nullptr,
                                        folder.empty() ? nullptr : folder.c_str(), &si, &pi);
    CloseHandle(in);
    CloseHandle(out);
    CloseHandle(err);
    for (const auto& kv : environment)
        SetEnvironmentVariableA(kv.first.c_str(), nullptr);
    if (started) {
        WaitForSingleObject(pi.hProcess, INFINITE);
        DWORD code = 0;
        if (GetExitCodeProcess(pi.hProcess, &code))
            r.exitCode = static_cast<int>(code);
        CloseHandle(pi.hProcess);
        CloseHandle(pi.hThread);
    }
    // The console streams are in text mode on Windows: every line ends in CR LF there.
    r.out = WithoutCarriageReturnsBeforeNewlines(Slurp(outPath));
    r.err = WithoutCarriageReturnsBeforeNewlines(Slurp(errPath));
    return r;
}

#else

std::string QsxProgram()
{
    return QSX_PROGRAM;
}

std::vector<char*> ExecArguments(const std::string& program, const std::vector<std::string>& args)
{
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    return argv;
}

RunResult RunQsx(const std::vector<std::string>& args, const std::string& workingFolder, const Environment& environment,
                 const std::string& stdinPath)
{
    RunResult r;
    testing_support::TempFolder capture;
    const std::string outPath = capture.File("out.txt");
    const std::string errPath = capture.File("err.txt");
    const std::string program = QsxProgram();
    std::vector<char*> argv = ExecArguments(program, args);

    fflush(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        const int in = open(stdinPath.empty() ? "/dev/null" : stdinPath.c_str(), O_RDONLY);
        const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (in < 0 || out < 0 || err < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0)
            _exit(126);
        if (!workingFolder.empty() && chdir(workingFolder.c_str()) != 0)
            _exit(126);
        for (const auto& kv : environment)
            setenv(kv.first.c_str(), kv.second.c_str(), 1);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    if (child > 0) {
        int status = 0;
        if (waitpid(child, &status, 0) == child && WIFEXITED(status))
            r.exitCode = WEXITSTATUS(status);
    }
    r.out = Slurp(outPath);
    r.err = Slurp(errPath);
    return r;
}

RunResult RunQsxOnTerminal(const std::vector<std::string>& args, unsigned short columns)
{
    RunResult r;
    testing_support::TempFolder capture;
    const std::string outPath = capture.File("out.txt");
    const std::string program = QsxProgram();
    std::vector<char*> argv = ExecArguments(program, args);

    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0)
        return r;
    winsize size{};
    size.ws_row = 24;
    size.ws_col = columns;
    ioctl(master, TIOCSWINSZ, &size);
    const std::string slaveName = ptsname(master);

    fflush(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        setsid();
        const int slave = open(slaveName.c_str(), O_RDWR);
        const int in = open("/dev/null", O_RDONLY);
        const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        termios mode{};
        if (slave < 0 || in < 0 || out < 0 || tcgetattr(slave, &mode) != 0)
            _exit(126);
        mode.c_oflag &= ~static_cast<tcflag_t>(OPOST);
        if (tcsetattr(slave, TCSANOW, &mode) != 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(slave, 2) < 0)
            _exit(126);
        close(master);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    if (child > 0) {
        // Read until the child's side closes (EIO), so it never blocks on a full terminal.
        char buffer[4096];
        for (;;) {
            const ssize_t n = read(master, buffer, sizeof buffer);
            if (n > 0)
                r.err.append(buffer, static_cast<size_t>(n));
            else if (n < 0 && errno == EINTR)
                continue;
            else
                break;
        }
        int status = 0;
        if (waitpid(child, &status, 0) == child && WIFEXITED(status))
            r.exitCode = WEXITSTATUS(status);
    }
    close(master);
    r.out = Slurp(outPath);
    return r;
}

#endif

} // namespace cli_testing
