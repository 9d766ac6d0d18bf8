// Messages, the progress line and number formats of the command line. Every message
// leaves in one write under one lock, so lines from parallel workers never mix.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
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

    // Always shown, on stderr; the line is "qsx: " + text.
    void Error(const std::string& text);
    // Shown unless quiet, on stderr.
    void Note(const std::string& line);
    // Shown unless quiet, on stdout.
    void Out(const std::string& line);

    // The progress line: shown only when stderr is a terminal and not quiet, redrawn
    // by its own thread at most ten times a second, erased before any message and at
    // the end.
    void StartProgress(size_t totalFiles, uint64_t totalBytes);
    void FileStarted(const std::string& name);
    // One file finished (converted, failed or skipped); bytes is its source size.
    void FileFinished(uint64_t bytes);
    void StopProgress();

    bool Quiet() const { return quiet; }

private:
    void Write(FILE* stream, const std::string& line);
    void EraseProgressLocked();
    void DrawLocked();
    std::string ProgressTextLocked(int columns) const;
    void Ticker();

    const bool quiet;
    std::mutex lock;
    std::condition_variable wake;
    std::thread ticker;
    bool progressOn = false;
    bool stopping = false;
    bool changed = false;
    size_t shownLength = 0; // characters of the progress line now on the screen
    size_t filesTotal = 0;
    size_t filesDone = 0;
    uint64_t bytesTotal = 0;
    uint64_t bytesDone = 0;
    std::string current;
    std::chrono::steady_clock::time_point started;
};

// "512 bytes", "81.2 kB", "52.3 MB", "1.20 GB" (powers of 1000, like MB/s).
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
