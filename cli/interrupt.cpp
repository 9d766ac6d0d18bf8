// Signal and console-event handling for POSIX terminals and Windows consoles.
#include "interrupt.h"

#include "filesystem.h"

#include <atomic>

#ifdef _WIN32
#include <windows.h>
#else
#include <csignal>
#include <unistd.h>
#endif

namespace cli {

namespace {

// Lock-free, so setting them is safe inside a signal handler.
std::atomic<bool> interrupted{false};
std::atomic<bool> graceful{false};
std::atomic<size_t> progressShown{0};

// A second Ctrl-C of a run: the progress line erased, then what was removed, built
// without allocating (a signal handler's text) into buffer; returns its length.
size_t StoppedText(char* buffer, size_t size, int removed)
{
    size_t n = 0;
    auto put = [&](const char* text) {
        for (; *text && n < size; ++text)
            buffer[n++] = *text;
    };
    const size_t shown = progressShown.load();
    if (shown > 0) {
        put("\r");
        for (size_t i = 0; i < shown && n < size; ++i)
            buffer[n++] = ' ';
        put("\r");
    }
    put("qsx: stopped at once; ");
    if (removed <= 0) {
        put("no temporary file to remove\n");
        return n;
    }
    char digits[16];
    size_t d = 0;
    for (unsigned v = static_cast<unsigned>(removed); v > 0 && d < sizeof digits; v /= 10)
        digits[d++] = static_cast<char>('0' + v % 10);
    while (d > 0 && n < size)
        buffer[n++] = digits[--d];
    put(removed == 1 ? " temporary file removed (an output not finished)\n"
                     : " temporary files removed (outputs not finished)\n");
    return n;
}

#ifdef _WIN32
// The system runs this on a thread of its own for each console event. The first
// Ctrl-C or Ctrl-Break of a run lets the files in progress finish. A second one, the
// console window closed, a log-off and a shutdown end the program: the temporaries go
// first, open ones too (FileOpen shares them for deletion, so a worker still writing
// one or reading it back does not keep it), then the default handler ends the process,
// which closes the workers' handles. Log-off and shutdown come here only because
// qsx.exe loads no user32 (see main.cpp).
BOOL WINAPI OnConsoleEvent(DWORD event)
{
    switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
        if (graceful.load() && !interrupted.exchange(true))
            return TRUE;
        break;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
        break;
    default:
        return FALSE;
    }
    const int removed = fsys::StopTemporaries();
    if ((event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT) && graceful.load()) {
        char text[1024];
        const size_t n = StoppedText(text, sizeof text, removed);
        DWORD written = 0;
        WriteFile(GetStdHandle(STD_ERROR_HANDLE), text, static_cast<DWORD>(n), &written, nullptr);
    }
    return FALSE;
}
#else
void OnSignal(int signal)
{
    if (signal == SIGINT && graceful.load() && !interrupted.exchange(true))
        return;
    // Only calls a handler may make: unlink, then the default way out, so the exit
    // status still tells which signal ended the program.
    const int removed = fsys::StopTemporaries();
    // The second Ctrl-C of a run says what it removed; a closed terminal or a gone
    // reader has no one to tell.
    if (signal == SIGINT && graceful.load()) {
        char text[1024];
        const size_t n = StoppedText(text, sizeof text, removed);
        const ssize_t ignored = write(STDERR_FILENO, text, n);
        (void)ignored;
    }
    ::signal(signal, SIG_DFL);
    raise(signal);
}

void Install()
{
    struct sigaction action {};
    action.sa_handler = OnSignal;
    // SA_RESTART: a worker's read or write goes on after a first Ctrl-C instead of
    // failing its file with "Interrupted system call".
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    const int handled[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};
    for (const int s : handled)
        sigaddset(&action.sa_mask, s);
    for (const int s : handled)
        sigaction(s, &action, nullptr);
}
#endif

} // namespace

void CatchInterrupts()
{
    graceful.store(true);
#ifdef _WIN32
    SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
#else
    Install();
#endif
}

void RemoveTemporariesOnSignals()
{
#ifdef _WIN32
    SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
#else
    Install();
#endif
}

bool Interrupted()
{
    return interrupted.load();
}

void SetProgressShown(size_t columns)
{
    progressShown.store(columns);
}

} // namespace cli
