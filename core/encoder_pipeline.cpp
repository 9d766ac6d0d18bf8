// BlockPipeline: the job queue, the threads and the in-order turn.
#include "encoder_pipeline.h"

#include "bitstream_packer.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <new>

namespace blocks {
namespace {

// Blocks in flight at most, whatever the thread count: bounds the memory (about
// 5 bytes per value each) while keeping every thread fed.
constexpr size_t kMaxBlocksInFlight = 24;

} // namespace

void BlockPipeline::Turn::Expect(const char* step) const
{
#if defined(QSX_CHECK_TURNS)
    if (!taken || owner != std::this_thread::get_id()) {
        std::fprintf(stderr, "BlockPipeline: %s on a thread that does not hold the in-order turn\n", step);
        std::abort();
    }
#else
    (void)step;
#endif
}

BlockPipeline::BlockPipeline(unsigned count, SearchKernel searchKernel, size_t values, WordWriter& to)
    : kernel(searchKernel), lanes(SearchKernelLanes(searchKernel)), blockValues(values), out(to)
{
    threads.reserve(count);
    // Up to two blocks per allowed thread in flight keep the threads busy while the
    // caller quantizes ahead of them, however many of them run.
    limit = std::min(2 * (static_cast<size_t>(count) + 1) + 1, kMaxBlocksInFlight);
    allowed = count;
    if (count == 0)
        return;
    try {
        threads.emplace_back([this] { Run(); });
    } catch (...) {
        allowed = 0; // the caller works alone
    }
}

BlockPipeline::~BlockPipeline()
{
    std::vector<std::thread> all;
    {
        Lock lock(mutex);
        stopping = true;
        // A thread being started is joined with the others once it is in `threads`.
        while (starting > 0)
            changed.wait(lock);
        all.swap(threads);
    }
    work.notify_all();
    for (auto& t : all)
        t.join();
}

size_t BlockPipeline::Size()
{
    std::lock_guard<PipelineMutex> lock(mutex);
    return threads.size();
}

void BlockPipeline::Submit(Block* b)
{
    bool wake = false;
    {
        std::lock_guard<PipelineMutex> lock(mutex);
        b->searched = false;
        b->coded = false;
        pipeline.push_back(b);
        queue.push_back({b, Work::kSearch});
        // With no thread asleep, every thread is at a job and takes this one next.
        wake = idle > 0;
    }
    if (wake)
        work.notify_one();
}

Block* BlockPipeline::Spare()
{
    Lock lock(mutex);
    for (;;) {
        Rethrow();
        if (!spare.empty()) {
            Block* b = spare.back();
            spare.pop_back();
            return b;
        }
        if (pipeline.size() < limit) {
            lock.unlock();
            try {
                made.push_back(std::make_unique<Block>(blockValues));
                return made.back().get();
            } catch (const std::bad_alloc&) {
                lock.lock();
                if (pipeline.empty())
                    throw;
                limit = pipeline.size();
                continue;
            }
        }
        HelpOrWait(lock);
    }
}

void BlockPipeline::Drain()
{
    Lock lock(mutex);
    for (;;) {
        Rethrow();
        if (pipeline.empty() && !turn.Taken())
            return;
        HelpOrWait(lock);
    }
}

void BlockPipeline::Rethrow()
{
    if (failure)
        std::rethrow_exception(failure);
}

// The caller's: runs a queued job, writing codes first since joining waits for them;
// or sleeps until a block comes back, a job is queued or a job fails.
void BlockPipeline::HelpOrWait(Lock& lock)
{
    if (queue.empty() || failure) {
        callerWaiting = true;
        changed.wait(lock);
        callerWaiting = false;
        return;
    }
    const Job job = queue.front();
    queue.pop_front();
    Do(job, lock, false);
}

// Does a job (the lock released meanwhile), then the in-order steps it allows.
// takesNextJob: the calling thread goes on to the queue's front job afterwards.
void BlockPipeline::Do(const Job& job, Lock& lock, bool takesNextJob)
{
    lock.unlock();
    std::exception_ptr failed;
    try {
        if (job.what == Work::kCode)
            Code(*job.block);
        else
            Search(*job.block, kernel, lanes);
    } catch (...) {
        failed = std::current_exception();
    }
    lock.lock();
    if (failed && !failure)
        failure = failed;
    (job.what == Work::kCode ? job.block->coded : job.block->searched) = true;
    const bool forCaller = Advance(lock, takesNextJob);
    if (callerWaiting && (forCaller || failed))
        changed.notify_all();
}

// Places every searched block whose predecessors are placed and joins every coded
// block whose predecessors are joined, when no other thread holds the turn. Returns
// whether it gave the caller something it may be waiting for: a block back, a job
// that no thread is free to take, a failure.
bool BlockPipeline::Advance(Lock& lock, bool takesNextJob)
{
    if (turn.Taken())
        return false; // its holder goes on to what this job made possible
    turn.Take();
    bool forCaller = false;
    bool keepOne = takesNextJob; // the first code job queued waits for this thread
    while (!failure) {
        if (placed < pipeline.size() && pipeline[placed]->searched) {
            Block* b = pipeline[placed];
            lock.unlock();
            PlaceNext(*b);
            lock.lock();
            ++placed;
            queue.push_front({b, Work::kCode});
            if (!keepOne) {
                if (idle > 0)
                    work.notify_one();
                else
                    forCaller = true;
            }
            keepOne = false;
        } else if (!pipeline.empty() && pipeline.front()->coded) {
            Block* b = pipeline.front();
            lock.unlock();
            std::exception_ptr failed;
            try {
                JoinNext(*b);
            } catch (...) {
                failed = std::current_exception();
            }
            lock.lock();
            if (failed) {
                failure = failed;
                forCaller = true;
                break;
            }
            pipeline.pop_front();
            --placed;
            spare.push_back(b);
            joined.fetch_add(b->count, std::memory_order_relaxed);
            forCaller = true;
        } else {
            break;
        }
    }
    turn.Give();
    return forCaller;
}

// Starts one more thread, unless all that are allowed run; the lock is released
// meanwhile. A thread that cannot be started ends the growing.
void BlockPipeline::Grow(Lock& lock)
{
    if (stopping || threads.size() + starting >= allowed)
        return;
    ++starting;
    lock.unlock();
    std::thread t;
    try {
        t = std::thread([this] { Run(); });
    } catch (...) {
    }
    lock.lock();
    --starting;
    if (t.joinable())
        threads.push_back(std::move(t));
    else
        allowed = threads.size() + starting;
    if (stopping)
        changed.notify_all();
}

// The turn's steps, the mutex released.
void BlockPipeline::PlaceNext(Block& b)
{
    turn.Expect("Place");
    k = Place(b, k, bits);
    bits += b.codeBits;
}

void BlockPipeline::JoinNext(Block& b)
{
    turn.Expect("Join");
    out.Join(b.codes.get(), b.startBits, b.codeBits);
}

void BlockPipeline::Run()
{
    Lock lock(mutex);
    for (;;) {
        while (!stopping && (queue.empty() || failure)) {
            ++idle;
            work.wait(lock);
            --idle;
        }
        if (stopping)
            return;
        const Job job = queue.front();
        queue.pop_front();
        // More work waiting and no thread free for it: one more thread, started here
        // rather than on the caller's thread.
        if (!queue.empty() && idle == 0)
            Grow(lock);
        Do(job, lock, true);
    }
}

} // namespace blocks
