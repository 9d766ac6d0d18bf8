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
    for (unsigned i = 0; i < count; ++i) {
        try {
            threads.emplace_back([this] { Run(); });
        } catch (...) {
            break; // fewer threads than asked; the caller works alone when there are none
        }
    }
    // Up to two blocks per thread in flight keep the threads busy while the caller
    // quantizes ahead of them.
    std::lock_guard<PipelineMutex> lock(mutex);
    limit = std::min(2 * (threads.size() + 1) + 1, kMaxBlocksInFlight);
}

BlockPipeline::~BlockPipeline()
{
    {
        std::lock_guard<PipelineMutex> lock(mutex);
        stopping = true;
    }
    work.notify_all();
    for (auto& t : threads)
        t.join();
}

void BlockPipeline::Submit(Block* b)
{
    {
        std::lock_guard<PipelineMutex> lock(mutex);
        b->searched = false;
        b->coded = false;
        pipeline.push_back(b);
        queue.push_back({b, Work::kSearch});
    }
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

// Runs a queued job, writing codes first since joining waits for them; or sleeps
// until something changes.
void BlockPipeline::HelpOrWait(Lock& lock)
{
    if (queue.empty() || failure) {
        changed.wait(lock);
        return;
    }
    const Job job = queue.front();
    queue.pop_front();
    Do(job, lock);
}

// Does a job (the lock released meanwhile), then the in-order steps it allows.
void BlockPipeline::Do(const Job& job, Lock& lock)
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
    Advance(lock);
    changed.notify_all();
}

// Places every searched block whose predecessors are placed and joins every coded
// block whose predecessors are joined, when no other thread holds the turn.
void BlockPipeline::Advance(Lock& lock)
{
    if (turn.Taken())
        return; // its holder goes on to what this job made possible
    turn.Take();
    while (!failure) {
        if (placed < pipeline.size() && pipeline[placed]->searched) {
            Block* b = pipeline[placed];
            lock.unlock();
            PlaceNext(*b);
            lock.lock();
            ++placed;
            queue.push_front({b, Work::kCode});
            work.notify_one();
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
                break;
            }
            pipeline.pop_front();
            --placed;
            spare.push_back(b);
            joined.fetch_add(b->count, std::memory_order_relaxed);
        } else {
            break;
        }
    }
    turn.Give();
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
        work.wait(lock, [this] { return stopping || (!queue.empty() && !failure); });
        if (stopping)
            return;
        const Job job = queue.front();
        queue.pop_front();
        Do(job, lock);
    }
}

} // namespace blocks
