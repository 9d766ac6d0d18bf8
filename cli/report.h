// Messages, the progress line and number formats of the command line. Every message
// leaves in one write under one lock, so lines from parallel workers never mix.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <thread>

namespace cli {

class Reporter {
public:
    explicit Reporter(bool quiet);
    ~Reporter();
    Reporter(const Reporter&) = delete;
    Reporter& operator=(const Reporter&) = delete;

    // Every message names its subject (the file it is about) apart from what it says,
    // and every name and message is shown escaped (see Escaped): no file name, nor a
    // system's text quoting one, can break a line or drive the terminal.

    // Always shown, on stderr: "qsx: SUBJECT: message".
    void Error(const std::string& subject, const std::string& message);
    // A problem of the whole run rather than of one file, always shown: "qsx: message".
    void Error(const std::string& message);
    // Always shown, on stderr: "qsx: SUBJECT: warning: message". Quiet keeps errors and
    // warnings (what came out other than asked), and leaves out the rest.
    void Warning(const std::string& subject, const std::string& message);
    // Shown unless quiet, on stderr: "qsx: SUBJECT: message".
    void Note(const std::string& subject, const std::string& message);
    // Shown unless quiet, on stderr, as one line: a file's verbose line, the summary.
    void Line(const std::string& line);
    // Shown unless quiet, on stdout: the subject, then text (the program's own lines).
    void Out(const std::string& subject, const std::string& text);

    // Machine-readable output on stdout, line as it is (with its newline), shown even
    // when quiet.
    void Data(const std::string& line);

    // The progress line: shown only when stderr is a terminal and not quiet, redrawn
    // by its own thread at most ten times a second, erased before any message and at
    // the end. It counts source bytes: a file's bytes count as they are coded, and the
    // bytes of a file that is skipped or fails leave the total, so the percentage and
    // the time left (from the rate of the last seconds) follow the work really done.
    void StartProgress(size_t totalFiles, uint64_t totalBytes);
    // A file is being converted; id tells files in progress at once apart.
    void FileStarted(size_t id, const std::string& name);
    // bytes of the file (id) processed so far.
    void FileProgress(size_t id, uint64_t bytes);
    // One file is done with (converted, failed or skipped); bytes is its source size,
    // worked whether they were converted (else they leave the total).
    void FileFinished(size_t id, uint64_t bytes, bool worked);
    void StopProgress();
    // The progress line as it would be drawn now, columns wide. Once the run is asked to
    // stop (stopRequested, by default the first Ctrl-C of a run) it says so instead of
    // a time left the run will never reach.
    std::string ProgressText(int columns);
    void SetStopRequested(bool (*query)()) { stopRequested = query; }

    bool Quiet() const { return quiet; }

private:
    void Write(FILE* stream, const std::string& line, bool addNewline = true);
    void EraseProgressLocked();
    void DrawLocked();
    std::string ProgressTextLocked(int columns);
    void Ticker();

    const bool quiet;
    bool (*stopRequested)();
    std::mutex lock;
    std::condition_variable wake;
    std::thread ticker;
    bool progressOn = false;
    bool stopping = false;
    bool changed = false;
    size_t shownLength = 0; // columns of the progress line now on the screen
    size_t filesTotal = 0;
    size_t filesDone = 0;
    uint64_t bytesTotal = 0;
    uint64_t bytesFinished = 0; // of the files done with
    struct Active {
        std::string name;
        uint64_t done = 0;
        uint64_t order = 0; // when it started: the line names the oldest in progress
    };
    std::map<size_t, Active> active;
    uint64_t started = 0;
    // (seconds since the start, bytes processed) of the last draws, for the recent rate.
    std::deque<std::pair<double, uint64_t>> history;
    std::chrono::steady_clock::time_point startTime;
};

// name for display, its control characters (newline, tab, escape ...) shown as \n,
// \t or \xNN, so one name stays on one line and cannot drive the terminal.
std::string Escaped(const std::string& name);

// What the progress line says after the first Ctrl-C, in place of the rate and time
// left; the short form where the terminal is too narrow for it (and "stopping" where
// that is too long too).
extern const char kStoppingText[];
extern const char kStoppingShortText[];

// A count and its noun, the noun in the plural but for one: "1 frame", "0 frames",
// "2 bytes" (nouns whose plural adds an s).
std::string Counted(uint64_t count, const char* noun);
// "1 byte", "512 bytes", "81.2 kB", "52.3 MB", "1.20 GB" (powers of 1000, like MB/s).
std::string FormatBytes(uint64_t bytes);
// "0.8 s", "42.0 s", "3:05" (minutes), "1:02:03".
std::string FormatDuration(double seconds);
// in:out as "2.91:1"; "-" when out is 0.
std::string FormatRatio(uint64_t in, uint64_t out);
std::string Printf(const char* format, ...)
#if defined(__MINGW32__)
    __attribute__((format(__MINGW_PRINTF_FORMAT, 1, 2)))
#elif defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;

} // namespace cli
