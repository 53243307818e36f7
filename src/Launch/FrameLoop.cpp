/*
 * Runs the engine frame by frame until a shared flag stops it. Begin must precede Step, which
 * returns at once while MainLoopRunning is clear and measures its first delta from the time Begin
 * stored. Other code can clear MainLoopRunning or set RequestingExit, and the loop then ends at
 * its next test, not mid-frame.
 */
#include "Launch/FrameLoop.h"

#include "Launch/LaunchEngine.h"
#include "Launch/LaunchState.h"
#include "Launch/Launcher.h"
#include "core/PlatformServices.h"
#include "core/TaskProfiler.h"
#include "platform/win32/Clock.h"
#include "platform/win32/WindowSystem.h"
#include "window/LogWindow.h"
#include "window/WindowManager.h"

uint64_t GFrameCounter = 0;

double ReadLoopSeconds()
{
    return double(plat::ReadPerformanceCounter()) / double(plat::PerformanceFrequency);
}

void FFrameLoop::Begin(FLaunchEngine* InEngine, int32_t InPumpMessages)
{
    Engine = InEngine;
    PumpMessages = InPumpMessages;
    if (LogWindow)
        LogWindow->ExecTarget = Engine;
    MainLoopRunning = 1;
    ThreadId = plat::CurrentThreadId();
    LastTime = ReadLoopSeconds();
    LastRateTime = LastTime;
    FramesSinceRate = 0;
}

void FFrameLoop::Step()
{
    if (!MainLoopRunning.load() || RequestingExit.load())
        return;

    StepPerfCapture();
    ++GFrameCounter;

    // The time is read before the frame: the time the frame and the window
    // manager take counts into the next delta.
    const double Now = ReadLoopSeconds();
    // Subtract as doubles before narrowing: at 100,000 seconds a float only resolves steps of
    // about 0.008 s.
    const float Delta = float(Now - LastTime);
    if (Engine)
        Engine->AdvanceFrame(Delta);
    if (ActiveWindowManager)
        ActiveWindowManager->Tick(Delta);
    LastTime = Now;
    ++FramesSinceRate;

    // Averages over the real span, so 75 frames in 1.25 s report 60; the divisor always exceeds
    // one second.
    if (Now > LastRateTime + 1.0)
    {
        if (Engine)
            Engine->SetCurrentFrameRate(float(double(FramesSinceRate) / (Now - LastRateTime)));
        LastRateTime = Now;
        FramesSinceRate = 0;
    }

    if (PumpMessages)
    {
        plat::MSG Message;
        while (plat::PeekMessageW(Message, nullptr, 0, 0, plat::PM_REMOVE))
        {
            // The flag does not break the drain; remaining messages are still dispatched.
            if (Message.message == plat::WM_QUIT)
                RequestingExit = 1;
            plat::TranslateMessage(Message);
            plat::DispatchMessageW(Message);
        }
    }
}

void FFrameLoop::End()
{
    MainLoopRunning = 0;
    CommandHook = nullptr;
    if (LogWindow)
        LogWindow->ExecTarget = nullptr;
}

void RunFrameLoop(FLaunchEngine* Engine)
{
    FFrameLoop Loop;
    Loop.Begin(Engine, 1);
    try
    {
        while (MainLoopRunning.load() && !RequestingExit.load())
            Loop.Step();
    }
    catch (...)
    {
        // Without this, the log window would keep its pointer to the engine while the exception
        // unwinds.
        Loop.End();
        throw;
    }
    Loop.End();
}
