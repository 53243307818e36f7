#pragma once
// The main loop: one iteration advances the profiler countdown and the frame
// counter, gives the engine the real time that passed since the previous
// iteration (there is no frame limiter), ticks the window manager, refreshes
// the engine's frame rate once a second and drains the thread's message
// queue (WM_QUIT requests exit). It runs while MainLoopRunning is set and no
// exit was requested.

#include "platform/win32/Threads.h"

#include <cstdint>

class FLaunchEngine;

// Main loop iterations so far.
extern uint64_t GFrameCounter;

struct FFrameLoop
{
    FLaunchEngine* Engine = nullptr;
    int32_t PumpMessages = 0;
    plat::ThreadId ThreadId = 0;
    double LastTime = 0.0;
    double LastRateTime = 0.0;
    int32_t FramesSinceRate = 0;

    // Links the log window to the engine's command interface, sets
    // MainLoopRunning and both times to now.
    void Begin(FLaunchEngine* InEngine, int32_t InPumpMessages);
    // One iteration; nothing when the loop is not running or exit was asked.
    void Step();
    // Clears MainLoopRunning, the launcher's command hook and the log
    // window's command target.
    void End();
};

// Begin, Step while running, End (also when an exception leaves the loop).
void RunFrameLoop(FLaunchEngine* Engine);

// The performance counter in seconds.
double ReadLoopSeconds();
