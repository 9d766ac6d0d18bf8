// Console queries, for Windows and POSIX.
#include "terminal.h"

#include <algorithm>
#include <cstdio>

#ifdef _WIN32
#include <fcntl.h>
#include "utf16.h"
#include <io.h>
#include <windows.h>
#else
#include <sys/ioctl.h>
#include <unistd.h>
#endif

namespace cli {

// Text goes either to the Windows console as wide characters or through stdio as the bytes it
// holds, depending on what the stream is attached to. The other functions query or set up the
// standard streams: two ask whether output reaches a terminal, one gives a width, and two switch
// stdin and stdout to binary mode on Windows. No state is kept here, so each call asks the system
// afresh.
void WriteText(FILE* stream, const std::string& text)
{
#ifdef _WIN32
    HANDLE console = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
    DWORD mode = 0;
    // GetConsoleMode succeeds only on a real console handle, so redirected output falls through to
    // fwrite below.
    if (console != INVALID_HANDLE_VALUE && GetConsoleMode(console, &mode)) {
        // WriteConsoleW bypasses the stdio buffer; without the flush, text buffered earlier would
        // appear after this text.
        fflush(stream);
        const std::wstring wide = fsys::Widen(text);
        // In pieces: old consoles refuse one large write.
        constexpr size_t kPiece = 8192;
        for (size_t at = 0; at < wide.size(); at += kPiece) {
            DWORD written = 0;
            const DWORD n = static_cast<DWORD>(std::min(kPiece, wide.size() - at));
            if (!WriteConsoleW(console, wide.data() + at, n, &written, nullptr))
                break;
        }
        return;
    }
#endif
    fwrite(text.data(), 1, text.size(), stream);
}

bool StderrIsTerminal()
{
#ifdef _WIN32
    return _isatty(_fileno(stderr)) != 0;
#else
    return isatty(fileno(stderr)) != 0;
#endif
}

bool StdoutIsTerminal()
{
#ifdef _WIN32
    return _isatty(_fileno(stdout)) != 0;
#else
    return isatty(fileno(stdout)) != 0;
#endif
}

int TerminalColumns()
{
#ifdef _WIN32
    CONSOLE_SCREEN_BUFFER_INFO info;
    // Both edges are inclusive, hence the + 1: columns 0 to 119 make 120.
    if (GetConsoleScreenBufferInfo(GetStdHandle(STD_ERROR_HANDLE), &info))
        return info.srWindow.Right - info.srWindow.Left + 1;
#else
    winsize size{};
    if (ioctl(fileno(stderr), TIOCGWINSZ, &size) == 0 && size.ws_col > 0)
        return size.ws_col;
#endif
    return 80;
}

void SetBinaryStdin()
{
#ifdef _WIN32
    _setmode(_fileno(stdin), _O_BINARY);
#endif
}

void SetBinaryStdout()
{
#ifdef _WIN32
    _setmode(_fileno(stdout), _O_BINARY);
#endif
}

} // namespace cli
