// The conversion operation every front end drives: the files of a run taken by a pool
// of workers, each file through the output table, folder creation and the conversion,
// and what became of it, told through callbacks. No front end decides any of this on
// its own; each only shows progress and results.
#pragma once

#include "outputpolicy.h"
#include "reasons.h"

#include "convert.h"

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace jobs {

enum class Outcome { kConverted, kFailed, kSkipped, kNotStarted };

// One file of a run: its source, its output, or the reason found while planning that
// it will not be tried.
struct FileJob {
    std::string source;
    std::string root; // the folder of the item it came from, for naming it; empty for a file on its own
    std::string output;
    uint64_t sourceBytes = 0;
    Reason refusal = Reason::kNone;
    std::string refusalText;
};

struct FileOptions {
    OutputRules rules;
    unsigned threads = 1; // the encoder's, for this file
    bool verify = false;
    bool measure = false;
    // Sample bytes coded so far, on the worker's thread.
    std::function<void(uint64_t bytesCoded)> progress;
    // True ends the file at once (Reason::kAborted, its temporary removed).
    std::function<bool()> cancelled;
    // Each file just written, under its temporary name, before it is checked (tests).
    std::function<void(const std::string& temporary)> written;
};

struct FileResult {
    Outcome outcome = Outcome::kNotStarted;
    Reason reason = Reason::kNone;
    std::string text;    // why it failed or was skipped
    std::string redo;    // converted over an earlier output: why that one did not stand
    uint64_t outputBytes = 0;
    ConvertResult converted; // the conversion's own result, when it ran
};

// fsys::CreateFolders, with a clearer reason where a file stands in the way: for
// afile/sub with afile a file, "cannot create folder afile/sub: afile is a file, not a
// folder".
bool MakeFolders(const std::string& folder, std::string& error);

// Creates output folders one worker at a time. A folder that could not be made is
// remembered with its reason, so the files below it fail at once with the same words
// and the file system is not asked again for each of them.
class FolderMaker {
public:
    bool Make(const std::string& folder, std::string& error);
    // Forgets the folders that failed: a new run asks the file system again (the drive
    // may be back).
    void Clear();

private:
    std::mutex lock; // guards failed, and makes one worker at a time create folders
    std::map<std::string, std::string> failed;
};

// One file through the output table, the folder, and the conversion. Never throws
// for the file's own reasons (an exception is the caller's internal error).
FileResult ConvertOneFile(const FileJob& job, const FileOptions& options, FolderMaker& folders);

// Whether the file failed for want of room on the output's disk (a full disk, or a
// quota), however the system put it: such a file may fit once the files written beside
// it are gone or done (see RunPool::Finished).
bool LacksRoom(const FileResult& result);

// The outputs a run's files claim. Keys are the caller's comparison keys (paths that
// name one place give one key).
class OutputClaims {
public:
    enum class Claim { kNew, kRepeat, kTaken };
    // kNew: the output is the source's now. kRepeat: this source claimed it before (the
    // same file named twice: one job). kTaken: another source has it; owner is that one.
    Claim Make(const std::string& outputKey, const std::string& sourceKey, const std::string& source,
               std::string& owner);
    void Clear();

private:
    std::map<std::string, std::string> owners; // output key -> the source shown
    std::set<std::pair<std::string, std::string>> seen;
};

// "would write OUTPUT too, the output of OWNER; not converted" (or what notDone says).
std::string ClaimedText(const std::string& output, const std::string& owner, const char* notDone = "not converted");

// The files of a run taken one after another by a fixed number of workers, each
// calling Take until it returns false. Files may be added while the run goes on: a
// worker with nothing to take waits while another is busy, since that one's file may
// be followed by more, and the run ends when all are idle with nothing to take.
//
// A full disk: files written at once share the room left, and each may fail where one
// alone would have fitted. A file that failed for want of room while another file was
// in progress (at any moment of its own) is tried once more, alone, after every other
// file has ended: the run converts at least what one worker would have. While it is
// being tried nothing else begins, and it gets every worker's encoder threads.
class RunPool {
public:
    explicit RunPool(unsigned workers);

    // Adds count files (their indices follow the last). False when the run has ended or
    // is stopping: none of them will be taken.
    bool Add(size_t count);
    // The next file and the encoder threads it gets: the workers' share of those the
    // other files leave idle. False when this worker is done. A file taken back (see
    // Finished) comes again under its own index.
    bool Take(size_t& index, unsigned& encoderThreads);
    // The file index, which this worker took, has ended; lackedRoom: it failed for want
    // of room (LacksRoom). Returns whether that was its end. False: the pool has taken
    // it back to try again alone, and the caller says nothing of this try; it keeps the
    // result, though, since a stop may come before the second try, and then this one
    // is what became of the file.
    bool Finished(size_t index, bool lackedRoom = false);
    // No file begins any more; the files in progress end as usual.
    void StopAfterCurrent();
    // Stops too, and the files in progress end at once (Cancelled turns true).
    void StopNow();
    bool Cancelled() const { return cancelled; }
    bool Stopping() const;
    // Asked before each file is taken (a stop the front end learns of by polling, such
    // as a signal's flag). Set before the workers start.
    void SetStopQuery(std::function<bool()> query) { stopQuery = std::move(query); }
    // Files begun, files that have ended, and files in the run.
    size_t Begun() const;
    size_t Ended() const;
    size_t Files() const;
    // The number of the file a counter names ("file N of M"): the files that have ended
    // and the one in hand, so a run that starts with many files at once begins at 1.
    size_t CounterNumber() const;

private:
    const unsigned workers;
    std::function<bool()> stopQuery;
    mutable std::mutex lock; // guards the fields below, up to changed
    size_t files = 0;
    size_t next = 0;
    size_t done = 0;
    unsigned busy = 0;
    bool ended = false;
    bool stopping = false;
    std::map<size_t, bool> inProgress; // index -> another file was in progress beside it
    std::vector<size_t> again;         // taken back, to be tried alone, in the order of their indices
    std::set<size_t> triedAgain;       // taken back once: never again
    bool alone = false;                // a file taken back is being tried: nothing else begins
    std::condition_variable changed;   // a file added, one ended, or a stop
    std::atomic<bool> cancelled{false};
};

} // namespace jobs
