// The block encoder on several threads: the caller fills blocks, the threads search
// and code them in any order, and the in-order steps (placing, joining) follow one
// block after the other.
#pragma once

#include "encoder_block.h"
#include "encoder_pipeline_sync.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class WordWriter;

namespace blocks {

// The blocks of a threaded run, from the moment the caller has filled one until its
// codes are joined and it comes back for reuse (the life cycle in encoder_block.h).
// The threads search blocks and write their codes in any order; the in-order steps
// (placing each searched block after the one before it, joining the codes to the
// output) are done by whichever thread finishes the work that makes them possible,
// one thread at a time: the one holding the in-order turn. The caller's thread only
// reads and quantizes, the one truly serial part, and helps with the queued work
// when it has no free block to fill.
//
// How many threads: the quantizer's pace bounds what the others can be given, so on
// a fast machine a handful keep up with it, however many were allowed. The pipeline
// starts one thread at once and another whenever a thread takes a job while more
// jobs wait and no thread is idle, up to the number allowed. A thread is started by
// a thread of the pipeline, never by the caller, whose time is the run's: starting
// one costs milliseconds under Wine, and the threads a run cannot use are never
// paid for. A thread is woken only for a job no awake thread will take, and the
// caller only when what it waits for may have come.
//
// Who touches what:
//   - The fields marked "mutex" below, and each block's searched and coded flags,
//     only with the mutex held.
//   - The fields marked "turn", the output (out.Join) and the placed fields of the
//     block being placed (Place), only by the thread holding the turn; it takes the
//     turn with the mutex held and then works without it. Debug builds check that
//     the caller of Place and Join holds the turn.
//   - A block's other fields belong to one thread at a time, handed on through the
//     mutex: the caller until Submit, then the thread that took its search job, the
//     turn (Place), the thread that took its code job, the turn (Join), and the
//     caller again once Spare returns it.
class BlockPipeline {
public:
    // Allows up to `threads` threads, which write to `out` in blocks of blockValues
    // values; starts the first of them (none when the system has none to give: Size
    // is then 0, and the caller works alone).
    BlockPipeline(unsigned threads, SearchKernel kernel, size_t blockValues, WordWriter& out);
    ~BlockPipeline();
    BlockPipeline(const BlockPipeline&) = delete;
    BlockPipeline& operator=(const BlockPipeline&) = delete;

    // The threads started so far.
    size_t Size();

    // A block to fill: one that has come back, else a new one while fewer than the
    // limit are out; otherwise the caller does queued work, or sleeps, until one
    // comes back. Throws what a thread met, and bad_alloc when there is no memory
    // for a block and none is out (with some out, the limit drops to those).
    Block* Spare();

    // Hands over a filled block; its codes follow those of the block handed over
    // before it.
    void Submit(Block* b);

    // Returns once every block handed over is joined; throws what a thread met.
    void Drain();

    // The values whose codes are joined so far; any thread may ask.
    uint64_t Joined() const { return joined.load(std::memory_order_relaxed); }

private:
    using Lock = std::unique_lock<PipelineMutex>;
    enum class Work { kSearch, kCode };
    struct Job {
        Block* block = nullptr;
        Work what = Work::kSearch;
    };

    // The in-order turn: taken and given back with the mutex held, by at most one
    // thread at a time. The owner is noted for the debug checks only.
    class Turn {
    public:
        bool Taken() const { return taken; }
        void Take()
        {
            taken = true;
            owner = std::this_thread::get_id();
        }
        void Give()
        {
            owner = std::thread::id();
            taken = false;
        }
        // Debug builds: ends the program, naming the step, unless the calling thread
        // holds the turn.
        void Expect(const char* step) const;

    private:
        bool taken = false;
        std::thread::id owner;
    };

    void Rethrow();
    void HelpOrWait(Lock& lock);
    void Do(const Job& job, Lock& lock, bool takesNextJob);
    bool Advance(Lock& lock, bool takesNextJob);
    void Grow(Lock& lock);
    void PlaceNext(Block& b);
    void JoinNext(Block& b);
    void Run();

    // Set once, before the threads start.
    SearchKernel kernel;
    size_t lanes;
    size_t blockValues;

    PipelineMutex mutex;
    PipelineCondition work;    // jobs queued for idle threads, or stopping
    PipelineCondition changed; // for the waiting caller: a block back, a job queued, a failure;
                               // for the destructor: a thread started
    std::deque<Job> queue;           // mutex
    std::deque<Block*> pipeline;     // mutex: handed over and not yet joined, in order
    size_t placed = 0;               // mutex: the blocks at the front of pipeline that are placed
    std::vector<Block*> spare;       // mutex: joined, for the caller to fill again
    std::exception_ptr failure;      // mutex: the first error a job met
    bool stopping = false;           // mutex
    size_t limit = 1;                // mutex: blocks out at most; lowered when memory runs short
    Turn turn;                       // mutex
    size_t allowed = 0;              // mutex: threads at most; lowered when one cannot start
    size_t starting = 0;             // mutex: threads being started, not yet in `threads`
    size_t idle = 0;                 // mutex: threads asleep for want of a job
    bool callerWaiting = false;      // mutex: the caller asleep in HelpOrWait

    WordWriter& out;  // turn
    int32_t k = 0;    // turn: the width carried into the next block to place
    uint64_t bits = 0; // turn: the payload's bits before it

    std::vector<std::unique_ptr<Block>> made; // the caller's thread alone: every block made
    std::atomic<uint64_t> joined{0};
    // mutex; reserved for `allowed` threads, so adding one never throws. Last: the
    // destructor joins them before anything else goes.
    std::vector<std::thread> threads;
};

} // namespace blocks
