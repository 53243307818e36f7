#pragma once
// Stopwatches on the performance counter (the platform's one clock, which
// tests drive): created running, paused and resumed without counting the
// paused span. The handle -2 (and null) is the invalid timer, which every
// operation ignores.

#include "sound_engine/base/SndReal.h"

using SndTimerHandle = void*;

// The invalid timer handle.
SndTimerHandle SndInvalidTimer();

// A running timer from sound engine memory, or the invalid handle.
SndTimerHandle SND_fn_hCreateTimer();
void SND_fn_vResetTimer(SndTimerHandle Timer);
void SND_fn_vPauseTimer(SndTimerHandle Timer);
void SND_fn_vResumeTimer(SndTimerHandle Timer);
// Seconds since the start (frozen while paused); 0 for an invalid handle.
float SND_fn_fGetCurrentTime(SndTimerHandle Timer);
SndReal SND_fn_rGetCurrentTime(SndTimerHandle Timer);
void SND_fn_vDestroyTimer(SndTimerHandle Timer);
