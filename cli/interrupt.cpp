// Ctrl-C handling for Windows consoles and POSIX terminals.
#include "interrupt.h"

#include <atomic>

#ifdef _WIN32
#include <windows.h>
#else
#include <csignal>
#endif

namespace cli {

namespace {

// Lock-free, so setting it is safe inside a signal handler.
std::atomic<bool> interrupted{false};

#ifdef _WIN32
BOOL WINAPI OnConsoleEvent(DWORD event)
{
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT)
        return FALSE;
    // The second press is left to the default handler, which ends the process.
    return interrupted.exchange(true) ? FALSE : TRUE;
}
#else
void OnSignal(int)
{
    interrupted.store(true);
}
#endif

} // namespace

void CatchInterrupts()
{
#ifdef _WIN32
    SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
#else
    struct sigaction action {};
    action.sa_handler = OnSignal;
    action.sa_flags = SA_RESETHAND; // the second signal takes the default way out
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
#endif
}

bool Interrupted()
{
    return interrupted.load();
}

} // namespace cli
