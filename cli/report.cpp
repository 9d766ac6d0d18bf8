// Messages, the progress line and number formats.
#include "report.h"

#include "interrupt.h"
#include "terminal.h"
#include "textwidth.h"

#include <algorithm>
#include <cstdarg>
#include <cstring>
#include <vector>

namespace cli {

const char kStoppingText[] = "stopping after the files in progress; Ctrl-C again to stop now";
const char kStoppingShortText[] = "stopping; Ctrl-C again to stop now";

namespace {

// The columns a line of length characters covers with the "^C" a terminal may have
// echoed after it: two more, short of the last column (a progress line keeps three
// free, so the "^C" never wraps). 0 for no line.
size_t WithEcho(size_t length, int columns)
{
    const size_t width = static_cast<size_t>(std::max(columns, 2));
    return length == 0 ? 0 : std::max(length, std::min(length + 2, width - 1));
}

} // namespace

Reporter::Reporter(bool beQuiet) : quiet(beQuiet), stopRequested(&Interrupted) {}

Reporter::~Reporter()
{
    StopProgress();
}

void Reporter::Write(FILE* stream, const std::string& line, bool addNewline)
{
    std::lock_guard<std::mutex> hold(lock);
    if (progressOn) {
        EraseProgressLocked();
        changed = true;
    }
    // stdout and stderr may be one terminal: what went to the other goes first.
    fflush(stream == stderr ? stdout : stderr);
    WriteText(stream, addNewline ? line + "\n" : line);
    fflush(stream);
}

void Reporter::Error(const std::string& subject, const std::string& message)
{
    Write(stderr, "qsx: " + Escaped(subject) + ": " + Escaped(message));
}

void Reporter::Error(const std::string& message)
{
    Write(stderr, "qsx: " + Escaped(message));
}

void Reporter::Warning(const std::string& subject, const std::string& message)
{
    Write(stderr, "qsx: " + Escaped(subject) + ": warning: " + Escaped(message));
}

void Reporter::Note(const std::string& subject, const std::string& message)
{
    if (!quiet)
        Write(stderr, "qsx: " + Escaped(subject) + ": " + Escaped(message));
}

void Reporter::Line(const std::string& line)
{
    if (!quiet)
        Write(stderr, Escaped(line));
}

void Reporter::Out(const std::string& subject, const std::string& text)
{
    if (!quiet)
        Write(stdout, Escaped(subject) + text);
}

void Reporter::Data(const std::string& line)
{
    Write(stdout, line, false);
}

void Reporter::StartProgress(size_t totalFiles, uint64_t totalBytes)
{
    std::lock_guard<std::mutex> hold(lock);
    filesTotal = totalFiles;
    bytesTotal = totalBytes;
    filesDone = 0;
    bytesFinished = 0;
    active.clear();
    history.clear();
    startTime = std::chrono::steady_clock::now();
    if (quiet || progressOn || !StderrIsTerminal())
        return;
    progressOn = true;
    stopping = false;
    // Drawn at once, so even a run shorter than one tick shows that it began.
    DrawLocked();
    ticker = std::thread([this] {
        // No exception may leave the thread; without memory for a line, the line stops.
        try {
            Ticker();
        } catch (...) {
        }
    });
}

void Reporter::FileStarted(size_t id, const std::string& name)
{
    std::lock_guard<std::mutex> hold(lock);
    Active& a = active[id];
    a.name = ShownText(name);
    a.done = 0;
    a.order = ++started;
    changed = true;
    // The first file is named at once, not only at the next tick.
    if (progressOn && started == 1)
        DrawLocked();
}

void Reporter::FileProgress(size_t id, uint64_t bytes)
{
    std::lock_guard<std::mutex> hold(lock);
    const auto it = active.find(id);
    if (it != active.end() && bytes > it->second.done) {
        it->second.done = bytes;
        changed = true;
    }
}

void Reporter::FileFinished(size_t id, uint64_t bytes, bool worked)
{
    std::lock_guard<std::mutex> hold(lock);
    active.erase(id);
    ++filesDone;
    if (worked)
        bytesFinished += bytes;
    else
        bytesTotal -= std::min(bytes, bytesTotal - bytesFinished);
    changed = true;
}

void Reporter::StopProgress()
{
    {
        std::lock_guard<std::mutex> hold(lock);
        if (!progressOn)
            return;
        stopping = true;
    }
    wake.notify_all();
    ticker.join();
    std::lock_guard<std::mutex> hold(lock);
    EraseProgressLocked();
    progressOn = false;
}

std::string Reporter::ProgressText(int columns)
{
    std::lock_guard<std::mutex> hold(lock);
    return ProgressTextLocked(columns);
}

void Reporter::EraseProgressLocked()
{
    if (shownLength == 0)
        return;
    const size_t width = WithEcho(shownLength, TerminalColumns());
    std::string blank = "\r" + std::string(width, ' ') + "\r";
    WriteText(stderr, blank);
    fflush(stderr);
    shownLength = 0;
    SetProgressShown(0);
}

std::string Reporter::ProgressTextLocked(int columns)
{
    const double now = std::chrono::duration<double>(std::chrono::steady_clock::now() - startTime).count();
    uint64_t done = bytesFinished;
    const Active* shown = nullptr;
    for (const auto& a : active) {
        done += a.second.done;
        if (!shown || a.second.order < shown->order)
            shown = &a.second;
    }
    done = std::min(done, bytesTotal);
    // The rate over the last ten seconds or so, not since the start: a run's first files
    // may be skipped ones, or a slow start would weigh on the whole run.
    history.emplace_back(now, done);
    while (history.size() > 2 && history[1].first <= now - 10)
        history.pop_front();
    const double percent = bytesTotal ? 100.0 * static_cast<double>(done) / static_cast<double>(bytesTotal)
                                      : (filesTotal ? 100.0 * static_cast<double>(filesDone) / static_cast<double>(filesTotal) : 0.0);
    std::string line = Printf("[%llu/%llu %3.0f%%]", static_cast<unsigned long long>(filesDone),
                              static_cast<unsigned long long>(filesTotal), percent);
    const double span = now - history.front().first;
    const uint64_t gained = done - std::min(done, history.front().second);
    // Three columns are kept free: two for the "^C" a terminal echoes after the line,
    // and the last, which wraps on some terminals. A line that wrapped, or whose "^C"
    // did, is past the reach of "\r" and would stay on the screen; so on a narrow
    // terminal the words are shortened, the name cut, and past that the line too.
    const size_t room = columns > 3 ? static_cast<size_t>(columns - 3) : 0;
    if (stopRequested && stopRequested()) {
        line += " ";
        const size_t left = room - std::min(room, line.size());
        const char* words = "stopping";
        for (const char* form : {kStoppingText, kStoppingShortText})
            if (strlen(form) <= left) {
                words = form;
                break;
            }
        line += words;
    } else if (span >= 0.5 && gained > 0) {
        const double rate = static_cast<double>(gained) / span;
        line += Printf(" %.1f MB/s", rate / 1e6);
        line += " " + FormatDuration(static_cast<double>(bytesTotal - done) / rate) + " left";
    } else {
        line += " -- MB/s";
    }
    // What comes before the name is ASCII: cutting it by bytes cuts it by columns.
    if (line.size() > room)
        line.resize(room);
    // The name where it fits, or its end where a few of its characters do.
    constexpr size_t kLeastName = 8;
    const size_t space = room > line.size() + 2 ? room - line.size() - 2 : 0;
    if (shown && space >= std::min(kLeastName, DisplayColumns(shown->name)))
        line += "  " + KeepEndColumns(shown->name, space);
    return line;
}

void Reporter::DrawLocked()
{
    const int columns = TerminalColumns();
    const std::string text = ProgressTextLocked(columns);
    std::string out = "\r" + text;
    const size_t length = DisplayColumns(text);
    // Once a stop is asked for, the "^C" the terminal echoed after the line is cleared too.
    const size_t clear = stopRequested && stopRequested() ? WithEcho(shownLength, columns) : shownLength;
    if (length < clear)
        out += std::string(clear - length, ' ') + "\r" + text;
    WriteText(stderr, out);
    fflush(stderr);
    shownLength = length;
    changed = false;
    // What a second Ctrl-C erases, "^C" echoed after the line included.
    SetProgressShown(WithEcho(length, columns));
}

void Reporter::Ticker()
{
    std::unique_lock<std::mutex> hold(lock);
    auto lastDraw = std::chrono::steady_clock::now();
    // The first line was drawn by StartProgress; every wait keeps draws 100 ms apart.
    while (!wake.wait_for(hold, std::chrono::milliseconds(100), [this] { return stopping; })) {
        const auto now = std::chrono::steady_clock::now();
        // Redraw on a change, and once a second anyway so the rate and time stay fresh.
        if (changed || now - lastDraw >= std::chrono::seconds(1)) {
            DrawLocked();
            lastDraw = now;
        }
    }
}

std::string Escaped(const std::string& name)
{
    std::string out;
    out.reserve(name.size());
    for (const char c : name) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (c == '\n')
            out += "\\n";
        else if (c == '\t')
            out += "\\t";
        else if (c == '\r')
            out += "\\r";
        else if (u < 0x20 || u == 0x7F)
            out += Printf("\\x%02X", u);
        else
            out += c;
    }
    return out;
}

std::string Counted(uint64_t count, const char* noun)
{
    return std::to_string(count) + " " + noun + (count == 1 ? "" : "s");
}

std::string FormatBytes(uint64_t bytes)
{
    const double b = static_cast<double>(bytes);
    if (bytes < 1000)
        return Counted(bytes, "byte");
    if (bytes < 1000000)
        return Printf("%.1f kB", b / 1e3);
    if (bytes < 1000000000)
        return Printf("%.1f MB", b / 1e6);
    return Printf("%.2f GB", b / 1e9);
}

std::string FormatDuration(double seconds)
{
    if (seconds < 0)
        seconds = 0;
    if (seconds < 60)
        return Printf("%.1f s", seconds);
    const unsigned long total = static_cast<unsigned long>(seconds + 0.5);
    if (total < 3600)
        return Printf("%lu:%02lu", total / 60, total % 60);
    return Printf("%lu:%02lu:%02lu", total / 3600, total / 60 % 60, total % 60);
}

std::string FormatRatio(uint64_t in, uint64_t out)
{
    if (out == 0)
        return "-";
    return Printf("%.2f:1", static_cast<double>(in) / static_cast<double>(out));
}

std::string Printf(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    va_list again;
    va_copy(again, args);
    const int n = vsnprintf(nullptr, 0, format, args);
    va_end(args);
    std::string out;
    if (n > 0) {
        std::vector<char> buffer(static_cast<size_t>(n) + 1);
        vsnprintf(buffer.data(), buffer.size(), format, again);
        out.assign(buffer.data(), static_cast<size_t>(n));
    }
    va_end(again);
    return out;
}

} // namespace cli
