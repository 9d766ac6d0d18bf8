// The block pipeline's lock and condition variable: the standard ones, except in the
// Windows build, which uses Windows' slim reader/writer lock and condition variable.
//
// Why not std::mutex there: with mingw-w64's posix thread model, std::mutex and
// std::condition_variable are winpthreads', built on kernel events and semaphores, so
// a contended lock, each wait and each wake is a system call; under Wine each is a
// round trip to the one wineserver process that every thread of the program shares,
// and at 15 threads those round trips, not the work, set the pace. SRWLOCK and
// CONDITION_VARIABLE take the lock with one atomic operation when it is free and
// sleep on an address when it is not (WaitOnAddress on Windows, a futex under Wine),
// with no kernel object behind them.
//
// Both are used only through std::unique_lock and std::lock_guard; wait takes the
// unique_lock that holds the pipeline's mutex. Windows 7 has both (Vista brought them).
#pragma once

#include <condition_variable>
#include <mutex>

namespace blocks {

#if defined(_WIN32)

class PipelineMutex {
public:
    PipelineMutex();
    PipelineMutex(const PipelineMutex&) = delete;
    PipelineMutex& operator=(const PipelineMutex&) = delete;
    void lock();
    void unlock();

private:
    friend class PipelineCondition;
    // An SRWLOCK, placed here by the constructor; <windows.h> stays out of the core's
    // headers.
    alignas(void*) unsigned char state[sizeof(void*)];
};

class PipelineCondition {
public:
    PipelineCondition();
    PipelineCondition(const PipelineCondition&) = delete;
    PipelineCondition& operator=(const PipelineCondition&) = delete;

    // Releases the lock's mutex while asleep and holds it again on return; may return
    // without a wake, as any condition variable may.
    void wait(std::unique_lock<PipelineMutex>& lock);
    template <class Ready>
    void wait(std::unique_lock<PipelineMutex>& lock, Ready ready)
    {
        while (!ready())
            wait(lock);
    }
    void notify_one();
    void notify_all();

private:
    alignas(void*) unsigned char state[sizeof(void*)]; // a CONDITION_VARIABLE
};

#else

using PipelineMutex = std::mutex;
using PipelineCondition = std::condition_variable;

#endif

} // namespace blocks
