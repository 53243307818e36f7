/*
 * Stopwatch timers over the performance counter, each a small record in sound engine memory behind
 * an opaque handle. Elapsed time is a reference count minus the start count: the current counter
 * while running, the pause count while paused. Resuming moves the start forward by the length of
 * the pause. Nothing here locks, so threads sharing a timer must coordinate themselves.
 */
#include "sound_engine/base/SndTimer.h"

#include "sound_engine/base/SndMemory.h"

#include "platform/win32/Clock.h"

#include <cmath>
#include <cstdint>

namespace
{

// PauseCount has meaning only while Paused is non-zero.
struct SndTimerRecord
{
    int32_t Paused;
    int64_t StartCount;
    int64_t PauseCount;
};

// Turns the invalid handle into null, so one test in each function covers it and a null handle
// alike.
SndTimerRecord* RecordOf(SndTimerHandle Timer)
{
    return Timer == SndInvalidTimer() ? nullptr : static_cast<SndTimerRecord*>(Timer);
}

} // namespace

SndTimerHandle SndInvalidTimer()
{
    return reinterpret_cast<SndTimerHandle>(intptr_t(-2));
}

SndTimerHandle SND_fn_hCreateTimer()
{
    auto* Record = static_cast<SndTimerRecord*>(SND_fn_pvMallocSnd(sizeof(SndTimerRecord)));
    if (!Record)
        return SndInvalidTimer();
    Record->Paused = 0;
    Record->StartCount = plat::ReadPerformanceCounter();
    Record->PauseCount = 0;
    return Record;
}

void SND_fn_vResetTimer(SndTimerHandle Timer)
{
    if (SndTimerRecord* Record = RecordOf(Timer))
    {
        // Resetting a paused timer also sets it running again.
        Record->StartCount = plat::ReadPerformanceCounter();
        Record->Paused = 0;
    }
}

void SND_fn_vPauseTimer(SndTimerHandle Timer)
{
    SndTimerRecord* Record = RecordOf(Timer);
    // A second pause is ignored, which keeps the moment of the first.
    if (Record && !Record->Paused)
    {
        Record->PauseCount = plat::ReadPerformanceCounter();
        Record->Paused = 1;
    }
}

void SND_fn_vResumeTimer(SndTimerHandle Timer)
{
    SndTimerRecord* Record = RecordOf(Timer);
    if (Record && Record->Paused)
    {
        Record->Paused = 0;
        // Started at 100, paused at 150 and resumed at 180, the start becomes 130; at 200 the
        // timer reads 70, the 50 before the pause and the 20 after.
        Record->StartCount += plat::ReadPerformanceCounter() - Record->PauseCount;
    }
}

float SND_fn_fGetCurrentTime(SndTimerHandle Timer)
{
    const SndTimerRecord* Record = RecordOf(Timer);
    if (!Record)
        return 0.0f;
    const int64_t Reference = Record->Paused ? Record->PauseCount : plat::ReadPerformanceCounter();
    // Subtracted as integers first, so large counter values lose no precision before the division.
    return float(double(Reference - Record->StartCount) / double(plat::PerformanceFrequency));
}

SndReal SND_fn_rGetCurrentTime(SndTimerHandle Timer)
{
    // Built on the float result, whose steps are coarser than 1/65536 from 256 seconds on.
    const double Seconds = std::trunc(double(SND_fn_fGetCurrentTime(Timer)) * 65536.0);
    // A real holds just under 32768 seconds, about nine hours; longer times stay at the maximum.
    return Seconds >= 2147483647.0 ? INT32_MAX : Seconds <= -2147483648.0 ? INT32_MIN : SndReal(Seconds);
}

// The handle must not be used afterwards, as it still points to the freed record.
void SND_fn_vDestroyTimer(SndTimerHandle Timer)
{
    if (SndTimerRecord* Record = RecordOf(Timer))
        SND_fn_vFreeSnd(Record);
}
