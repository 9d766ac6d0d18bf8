// The conversion operation: one file's steps, the claims of a run and its pool.
#include "conversion.h"

#include "filesystem.h"
#include "packedsound.h"
#include "pathrules.h"

#include <algorithm>
#include <cerrno>

namespace jobs {

namespace {


// Takes each file of a run from its planned job to a result and shares the files out among worker
// threads. ConvertOneFile can end early on a refusal or on what DecideOutput says; otherwise
// FolderMaker prepares the folder and ConvertFile does the work. RunPool hands out indices through
// Take and needs one Finished call for each, because its busy count decides when waiting workers
// may leave. LacksRoom supplies the answer Finished needs to decide on a second try. RunPool and
// FolderMaker lock their own state; OutputClaims has no lock.
FileResult Failed(Reason reason, std::string text)
{
    FileResult r;
    r.outcome = Outcome::kFailed;
    r.reason = reason;
    r.text = std::move(text);
    return r;
}

} // namespace

bool MakeFolders(const std::string& folder, std::string& error)
{
    using Style = pathrules::NativeStyle;
    // The walk below runs only after a failure and only to find better words. If no file is in the
    // way, the text CreateFolders left in error stands.
    if (fsys::CreateFolders(folder, error))
        return true;
    // The first part of the path that exists and is no folder is what is in the way.
    const std::string whole = pathrules::TrimTrailingSeparators<Style>(folder);
    // Runs up to and including whole.size(), so the last part is tested though no separator
    // follows it: "a/b" gives "a", then "a/b".
    for (size_t end = 0; end <= whole.size(); ++end) {
        if (end < whole.size() && !Style::IsSeparator(whole[end]))
            continue;
        const std::string part = whole.substr(0, end);
        // Skips the empty part before a leading separator and the parts that doubled separators
        // produce.
        if (part.empty() || Style::IsSeparator(part.back()))
            continue;
        if (fsys::Exists(part) && !fsys::IsExistingFolder(part)) {
            error = "cannot create folder " + whole + ": " +
                    (part == whole ? std::string("a file of that name is there")
                                   : part + " is a file, not a folder");
            return false;
        }
    }
    return false;
}

void FolderMaker::Clear()
{
    std::lock_guard<std::mutex> hold(lock);
    failed.clear();
}

bool FolderMaker::Make(const std::string& folder, std::string& error)
{
    std::lock_guard<std::mutex> hold(lock);
    for (const auto& f : failed)
        if (folder.compare(0, f.first.size(), f.first) == 0) {
            error = f.second;
            return false;
        }
    if (MakeFolders(folder, error))
        return true;
    // Only failures are remembered; a folder that was made is asked for again with the next file.
    failed.emplace(folder, error);
    return false;
}

FileResult ConvertOneFile(const FileJob& job, const FileOptions& options, FolderMaker& folders)
{
    // A job refused in planning ends before its source or output is touched.
    if (job.refusal != Reason::kNone)
        return Failed(job.refusal, job.refusalText.empty() ? ReasonText(job.refusal) : job.refusalText);
    SourceFile source(job.source);
    const OutputDecision decision = DecideOutput(source, job.output, options.rules);
    if (decision.action == OutputDecision::Action::kRefuse)
        return Failed(decision.reason, decision.text);
    if (decision.action == OutputDecision::Action::kSkip) {
        FileResult r;
        r.outcome = Outcome::kSkipped;
        r.reason = decision.reason;
        r.text = decision.text;
        r.outputBytes = decision.existingBytes;
        return r;
    }
    std::string error;
    // Flat output too: the output folder may have been removed since it was chosen.
    if (!folders.Make(pathrules::FolderPart<pathrules::NativeStyle>(job.output), error))
        return Failed(Reason::kCannotCreateFolder, error);

    ConvertOptions encoding;
    encoding.threads = std::max(1u, options.threads);
    encoding.verify = options.verify;
    encoding.measure = options.measure;
    encoding.progress = options.progress;
    encoding.cancelled = options.cancelled;
    // Free when looked at: whatever appears there during the work is not replaced.
    encoding.replaceExisting = options.rules.replaceForeign || decision.replaces;
    if (options.written)
        encoding.check = [&](const std::string& written, const ConvertResult&) -> std::string {
            options.written(written);
            return {};
        };
    FileResult r;
    // Set before the conversion, so a failed result carries it too.
    r.redo = decision.redo;
    // The whole result is kept even on failure, since LacksRoom reads outputError from it.
    r.converted = ConvertFile(job.output.c_str(), source, encoding);
    if (!r.converted) {
        r.outcome = Outcome::kFailed;
        r.reason = ReasonOf(r.converted.status);
        r.text = r.converted.reason;
        return r;
    }
    r.outcome = Outcome::kConverted;
    r.outputBytes = uint64_t{kPackedHeaderSize} + r.converted.payloadSize;
    return r;
}

bool LacksRoom(const FileResult& result)
{
    // The system's error number counts only for these two reasons; with any other, the answer is
    // false whatever outputError holds.
    if (result.outcome != Outcome::kFailed ||
        (result.reason != Reason::kWriteError && result.reason != Reason::kCannotCreateOutput))
        return false;
    const int error = result.converted.outputError;
#ifdef EDQUOT
    if (error == EDQUOT)
        return true;
#endif
    return error == ENOSPC;
}

OutputClaims::Claim OutputClaims::Make(const std::string& outputKey, const std::string& sourceKey,
                                       const std::string& source, std::string& owner)
{
    // The pair is recorded before the owner is known, so a source told kTaken gets kRepeat when it
    // asks again, with owner left untouched.
    if (!seen.emplace(outputKey, sourceKey).second)
        return Claim::kRepeat;
    const auto inserted = owners.emplace(outputKey, source);
    if (inserted.second)
        return Claim::kNew;
    owner = inserted.first->second;
    return Claim::kTaken;
}

void OutputClaims::Clear()
{
    owners.clear();
    seen.clear();
}

std::string ClaimedText(const std::string& output, const std::string& owner, const char* notDone)
{
    return "would write " + output + " too, the output of " + owner + "; " + notDone;
}

RunPool::RunPool(unsigned count) : workers(std::max(1u, count)) {}

bool RunPool::Add(size_t count)
{
    std::lock_guard<std::mutex> hold(lock);
    if (ended || stopping)
        return false;
    files += count;
    changed.notify_all();
    return true;
}

bool RunPool::Take(size_t& index, unsigned& encoderThreads)
{
    // Asked before the lock is taken, so the query may call the pool's own methods without a
    // deadlock. It is asked once per Take, not again after a wait.
    const bool stopAsked = stopQuery && stopQuery();
    std::unique_lock<std::mutex> hold(lock);
    if (stopAsked)
        stopping = true;
    for (;;) {
        // New files go first; those taken back wait until none is left and nothing is in progress.
        if (!stopping && !alone && next < files)
            break;
        if (!stopping && busy == 0 && !again.empty()) {
            // Every other file has ended: the one taken back is tried alone, with all
            // the threads.
            index = again.front();
            again.erase(again.begin());
            alone = true;
            ++busy;
            inProgress[index] = false;
            encoderThreads = workers;
            return true;
        }
        // Even after a stop, a worker stays here until the last busy file has ended.
        if (busy == 0) {
            ended = true;
            changed.notify_all();
            return false;
        }
        changed.wait(hold);
    }
    index = next++;
    ++busy;
    // Read before this file is entered, or it would count as its own company. The marks stay once
    // set: if file 1 begins beside file 0, both remain marked after either ends.
    const bool company = !inProgress.empty();
    for (auto& other : inProgress)
        other.second = true;
    inProgress[index] = company;
    // Files not yet begun plus those in progress, this one included. With 8 workers, 3 files get 2
    // threads each, a last file alone gets 8, and among 100 files the share of 0 is raised to 1.
    const size_t inRun = files - next + busy;
    encoderThreads = std::max(1u, static_cast<unsigned>(workers / std::max<size_t>(inRun, 1)));
    return true;
}

bool RunPool::Finished(size_t index, bool lackedRoom)
{
    std::lock_guard<std::mutex> hold(lock);
    const auto it = inProgress.find(index);
    const bool company = it != inProgress.end() && it->second;
    if (it != inProgress.end())
        inProgress.erase(it);
    // Drops without a check and is unsigned, so each call must match exactly one Take.
    --busy;
    alone = false; // while one is tried alone, it is the only file in progress
    // The woken workers need the lock first, so they already see the file put back below.
    changed.notify_all();
    // The insert comes last in the condition, so only files really taken back are recorded; on a
    // second failure it returns false and the file counts as done.
    if (lackedRoom && company && triedAgain.insert(index).second) {
        again.insert(std::upper_bound(again.begin(), again.end(), index), index);
        return false;
    }
    ++done;
    return true;
}

void RunPool::StopAfterCurrent()
{
    std::lock_guard<std::mutex> hold(lock);
    stopping = true;
    changed.notify_all();
}

void RunPool::StopNow()
{
    cancelled = true;
    StopAfterCurrent();
}

bool RunPool::Stopping() const
{
    std::lock_guard<std::mutex> hold(lock);
    return stopping;
}

size_t RunPool::Begun() const
{
    // A second try does not raise next, so a file taken back counts once.
    std::lock_guard<std::mutex> hold(lock);
    return next;
}

size_t RunPool::Ended() const
{
    std::lock_guard<std::mutex> hold(lock);
    return done;
}

size_t RunPool::CounterNumber() const
{
    std::lock_guard<std::mutex> hold(lock);
    // With 3 files ended and 4 in progress this gives 4; with none in progress, just the files
    // ended.
    return std::min(done + (busy > 0 ? 1 : 0), files);
}

size_t RunPool::Files() const
{
    std::lock_guard<std::mutex> hold(lock);
    return files;
}

} // namespace jobs
