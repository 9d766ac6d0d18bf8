// Starting qsx as a child process, for POSIX and Windows.
#include "cli_run.h"

#include "test_support.h"

#include <cstdio>
#include <cstdlib>

#ifdef _WIN32
#include "utf16.h"
#include <windows.h>
#else
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#endif

namespace cli_testing {

namespace {

// A failed read is no error here: the result of ReadFile is not looked at.
std::string Slurp(const std::string& path)
{
    testing_support::Bytes b;
    testing_support::ReadFile(path, b);
    return std::string(b.begin(), b.end());
}

} // namespace

#ifdef _WIN32

// Takes the path of the running test program and swaps its file name for qsx.exe, so the two must
// lie in one folder: C:\b\tests.exe gives C:\b\qsx.exe. Without a separator in the path the bare
// name is left.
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
    // An empty argument has to be quoted, or it would vanish from the command line. Without blanks
    // or quotes the text can go as it is, since its backslashes are literal.
    if (!arg.empty() && arg.find_first_of(" \t\"") == std::string::npos)
        return arg;
    std::string out = "\"";
    size_t backslashes = 0;
    for (char c : arg) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        // Backslashes are held back until the next character is known. Before a quote they are
        // doubled and one more escapes the quote, so one backslash and a quote become three
        // backslashes and a quote; before other characters they go out unchanged.
        out.append(c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
        backslashes = 0;
        out += c;
    }
    // Trailing backslashes stand before the closing quote, so they are doubled too; otherwise the
    // last one would escape it and the next argument would run into this one.
    out.append(backslashes * 2, '\\');
    return out + "\"";
}

// Drops a carriage return only when a newline follows directly: "a\r\r\n" becomes "a\r\n", and a
// lone "\r" stays, so progress lines that return to the margin can still be seen.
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
    // TRUE makes the handle inheritable, which the child needs to use it as a standard stream.
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    return CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa, CREATE_ALWAYS,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
}

} // namespace

// Both streams are captured in files, not pipes, so qsx cannot block on a full pipe while this
// process merely waits for it. If the start fails, exitCode keeps the value RunResult gives it.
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

    // CreateProcessW gets no environment block below, so the child inherits this process's
    // variables; they are set before the start and removed after it.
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
    // The command line must be a writable buffer, as CreateProcessW may change it. With no
    // application name given, the program is its first word, which is why the path is quoted as
    // well.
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

// The pointers lead into program and args, so both must outlive the result and stay unchanged
// until execv. The closing null is the end mark execv needs.
std::vector<char*> ExecArguments(const std::string& program, const std::vector<std::string>& args)
{
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    return argv;
}

// Returns without waiting: the caller has to reap the process, and gets -1 if fork fails. A
// negative outFd sends stdout to /dev/null, where stderr goes in either case.
int StartQsx(const std::vector<std::string>& args, int outFd)
{
    const std::string program = QsxProgram();
    std::vector<char*> argv = ExecArguments(program, args);
    // Emptied before the fork, so the child does not start with a copy of unwritten output.
    fflush(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        const int null = open("/dev/null", O_RDWR);
        // Exit code 126 means the streams could not be set up, 127 that execv failed. _exit skips
        // the test program's own exit handlers in the child.
        if (null < 0 || dup2(null, 0) < 0 || dup2(outFd < 0 ? null : outFd, 1) < 0 || dup2(null, 2) < 0)
            _exit(126);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    return child;
}

// Waits for qsx to end and then reads both capture files. A child ended by a signal has no exit
// code, so exitCode then keeps its initial value.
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
        // Opened before chdir, so a relative stdinPath counts from the caller's folder, not from
        // workingFolder.
        const int in = open(stdinPath.empty() ? "/dev/null" : stdinPath.c_str(), O_RDONLY);
        const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (in < 0 || out < 0 || err < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0)
            _exit(126);
        if (!workingFolder.empty() && chdir(workingFolder.c_str()) != 0)
            _exit(126);
        // Set in the child, so the test program's own environment stays as it was.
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

// qsx has its stderr on the terminal and its stdout in a file. Finish must run before Shown and
// out are read, because it collects the rest of both.
RunResult RunQsxOnTerminal(const std::vector<std::string>& args, unsigned short columns)
{
    RunResult r;
    TerminalSession session(args, columns);
    if (!session.Started())
        return r;
    const int status = session.Finish();
    if (WIFEXITED(status))
        r.exitCode = WEXITSTATUS(status);
    r.err = session.Shown();
    r.out = session.out;
    return r;
}

// Any failure before the fork returns early and leaves the cleanup of master and capture to the
// destructor.
TerminalSession::TerminalSession(const std::vector<std::string>& args, unsigned short columns)
{
    const std::string program = QsxProgram();
    std::vector<char*> argv = ExecArguments(program, args);
    capture = std::tmpfile();
    // O_NOCTTY keeps the pseudo-terminal from becoming the test program's controlling terminal,
    // and O_CLOEXEC keeps this end out of qsx.
    master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (!capture || master < 0 || grantpt(master) != 0 || unlockpt(master) != 0)
        return;
    fcntl(fileno(capture), F_SETFD, FD_CLOEXEC); // qsx gets it as stdout only
    winsize size{};
    size.ws_row = 24;
    size.ws_col = columns;
    // Set before the fork, so qsx finds the wanted width the first time it asks.
    ioctl(master, TIOCSWINSZ, &size);
    const std::string slaveName = ptsname(master);

    fflush(nullptr);
    child = fork();
    if (child == 0) {
        // A session of its own whose controlling terminal is the pseudo-terminal: its
        // process group is the terminal's foreground one, which a typed Ctrl-C signals.
        setsid();
        const int slave = open(slaveName.c_str(), O_RDWR | O_NOCTTY);
        const int in = open("/dev/null", O_RDONLY);
        termios mode{};
        if (slave < 0 || in < 0 || ioctl(slave, TIOCSCTTY, 0) != 0 || tcgetattr(slave, &mode) != 0)
            _exit(126);
        // Without output processing a newline reaches the test as "\n", not "\r\n".
        mode.c_oflag &= ~static_cast<tcflag_t>(OPOST);
        // ISIG turns a typed 0x03 into SIGINT; ECHO with ECHOCTL makes it show as ^C in the
        // received text.
        mode.c_lflag |= ISIG | ECHO | ECHOCTL;
        mode.c_cc[VINTR] = 0x03;
        if (tcsetattr(slave, TCSANOW, &mode) != 0 || dup2(in, 0) < 0 || dup2(fileno(capture), 1) < 0 ||
            dup2(slave, 2) < 0)
            _exit(126);
        // The copies on 0 to 2 are enough. The check spares a descriptor that open already placed
        // there, which closing would take from qsx.
        if (slave > 2)
            close(slave);
        if (in > 2)
            close(in);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
}

// Ends and reaps a qsx that Finish has not collected. Finish sets child to -1, so a process
// already reaped is not signalled here.
TerminalSession::~TerminalSession()
{
    if (child > 0) {
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
    }
    if (master >= 0)
        close(master);
    if (capture)
        std::fclose(capture);
}

// True means that more may come, not that text arrived: a timeout and an interrupted call give
// true as well. False means the terminal is closed or poll failed.
bool TerminalSession::ReadSome(int milliseconds)
{
    if (closed || master < 0)
        return false;
    pollfd p{master, POLLIN, 0};
    const int ready = poll(&p, 1, milliseconds);
    if (ready < 0)
        return errno == EINTR;
    if (ready == 0)
        return true;
    char buffer[4096];
    const ssize_t n = read(master, buffer, sizeof buffer);
    if (n > 0)
        shown.append(buffer, static_cast<size_t>(n));
    else if (!(n < 0 && errno == EINTR))
        closed = true; // EIO: every descriptor of qsx's side is closed
    return !closed;
}

// Looks at the text already received before reading more, so output that came earlier counts.
// Passing the length shown so far as from finds a later repeat instead. Reads wait at most 100 ms,
// which keeps the deadline check frequent.
bool TerminalSession::WaitFor(const std::string& text, size_t from, int seconds)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (shown.find(text, from) == std::string::npos) {
        if (std::chrono::steady_clock::now() >= deadline || !ReadSome(100))
            return shown.find(text, from) != std::string::npos;
    }
    return true;
}

// Keys written to the master act as typed ones, so "\x03" interrupts qsx. They do not reach its
// standard input, which is /dev/null.
void TerminalSession::Type(const std::string& keys)
{
    if (master >= 0 && write(master, keys.data(), keys.size()) != static_cast<ssize_t>(keys.size()))
        ADD_FAILURE() << "could not type into the terminal";
}

// Returns the raw wait status, to be taken apart with WIFEXITED and the like, or -1 when there is
// no child, as on a second call.
int TerminalSession::Finish(int seconds)
{
    int status = -1;
    if (child <= 0)
        return status;
    // Read on to the end, so qsx never blocks on a full terminal.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (ReadSome(100)) {
        if (std::chrono::steady_clock::now() >= deadline) {
            ADD_FAILURE() << "qsx still running after " << seconds << " s; killed";
            kill(child, SIGKILL);
            break;
        }
    }
    if (waitpid(child, &status, 0) != child)
        status = -1;
    child = -1;
    out.clear();
    // The child's stdout shares its file offset with capture, which therefore stands after the
    // last byte written.
    std::rewind(capture);
    char buffer[4096];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, capture)) > 0;)
        out.append(buffer, n);
    return status;
}

#endif

} // namespace cli_testing
