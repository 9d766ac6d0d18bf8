// The block pipeline's lock and condition variable on Windows (encoder_pipeline_sync.h).
// The build targets Windows XP's headers; these two came with Vista, and every Windows
// the programs run on (7 and later) has them.
#undef _WIN32_WINNT
#define _WIN32_WINNT 0x0601
#include <windows.h>

#include "encoder_pipeline_sync.h"

#include <new>

namespace blocks {
namespace {

static_assert(sizeof(SRWLOCK) == sizeof(void*) && alignof(SRWLOCK) <= alignof(void*), "an SRWLOCK is one pointer");
static_assert(sizeof(CONDITION_VARIABLE) == sizeof(void*) && alignof(CONDITION_VARIABLE) <= alignof(void*),
              "a CONDITION_VARIABLE is one pointer");

SRWLOCK* Lock(unsigned char* state)
{
    return std::launder(reinterpret_cast<SRWLOCK*>(state));
}

CONDITION_VARIABLE* Condition(unsigned char* state)
{
    return std::launder(reinterpret_cast<CONDITION_VARIABLE*>(state));
}

} // namespace

PipelineMutex::PipelineMutex()
{
    new (state) SRWLOCK(SRWLOCK_INIT);
}

void PipelineMutex::lock()
{
    AcquireSRWLockExclusive(Lock(state));
}

void PipelineMutex::unlock()
{
    ReleaseSRWLockExclusive(Lock(state));
}

PipelineCondition::PipelineCondition()
{
    new (state) CONDITION_VARIABLE(CONDITION_VARIABLE_INIT);
}

void PipelineCondition::wait(std::unique_lock<PipelineMutex>& lock)
{
    // With INFINITE it returns only once woken (or spuriously), the lock held again.
    SleepConditionVariableSRW(Condition(state), Lock(lock.mutex()->state), INFINITE, 0);
}

void PipelineCondition::notify_one()
{
    WakeConditionVariable(Condition(state));
}

void PipelineCondition::notify_all()
{
    WakeAllConditionVariable(Condition(state));
}

} // namespace blocks
