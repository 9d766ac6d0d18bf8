// Signal and console-event handling for POSIX terminals and Windows consoles.
#include "interrupt.h"

#include "filesystem.h"

#include <atomic>

#ifdef _WIN32
#include <windows.h>
#else
#include <csignal>
#endif

namespace cli {

namespace {

// Lock-free, so setting them is safe inside a signal handler.
std::atomic<bool> interrupted{false};
std::atomic<bool> graceful{false};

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
    fsys::RemoveLiveTemporaries();
    return FALSE;
}
#else
void OnSignal(int signal)
{
    if (signal == SIGINT && graceful.load() && !interrupted.exchange(true))
        return;
    // Only calls a handler may make: unlink, then the default way out, so the exit
    // status still tells which signal ended the program.
    fsys::RemoveLiveTemporaries();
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

} // namespace cli
