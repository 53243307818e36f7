#include "physics/scene/SimulationThread.h"

#include "physics/scene/PhysicsScene.h"
#include "platform/win32/Threads.h"

#include <chrono>

FPhysicsSimulationThread::FPhysicsSimulationThread() = default;

TWorkerThread<FPhysicsSimulationThread>& GetPhysicsSimulationThread()
{
    static TWorkerThread<FPhysicsSimulationThread> Thread;
    return Thread;
}

bool FPhysicsSimulationThread::StopAndWait(bool)
{
    const bool WasRunning = IsRunning();
    if (WasRunning)
        RequestStop();
    // Wakes a thread waiting for work; it sees the stop and ends (perhaps
    // before the base looks, so the answer is whether one was running).
    StepSemaphore.Release(1);
    FWorkerThread::StopAndWait(true);
    const bool Result = WasRunning && !IsRunning();
    // A wake-up the thread did not take is not left for the next start.
    while (StepSemaphore.GetCount() > 0)
        StepSemaphore.Wait(0);
    return Result;
}

void FPhysicsSimulationThread::Run()
{
    for (;;)
    {
        StepSemaphore.Wait();
        if (IsStopRequested())
            return;
        FPhysicsScene* Scene = SceneToStep.load();
        if (!Scene)
        {
            Busy.exchange(0);
            NoteStepDone();
            continue;
        }
        PhysicsLock.Enter();
        Scene->Simulate(float(StepSeconds.load()));
        Steps.fetch_add(1);
        Busy.exchange(0);
        PhysicsLock.Leave();
        NoteStepDone();
    }
}

void FPhysicsSimulationThread::NoteStepDone()
{
    // Taken once so that a join between its test and its wait cannot miss the signal.
    {
        std::lock_guard<std::mutex> Guard(DoneLock);
    }
    DoneSignal.notify_all();
}

void FPhysicsSimulationThread::BeginStep(double Seconds)
{
    Busy.fetch_add(1);
    StepSeconds.store(Seconds);
    // A request not taken yet leaves the semaphore full: both are served by one step.
    StepSemaphore.Release(1);
}

void FPhysicsSimulationThread::WaitForStep()
{
    while (Busy.load() != 0)
    {
        // Blocks while the thread is inside a step.
        PhysicsLock.Enter();
        PhysicsLock.Leave();
        if (Busy.load() == 0)
            break;
        if (!IsRunning())
        {
            // No thread to serve the request: nothing will run it.
            Busy.exchange(0);
            break;
        }
        // Woken when the thread ends the step; a millisecond at most, as a
        // poll would, so the running test above is made again.
        std::unique_lock<std::mutex> Guard(DoneLock);
        DoneSignal.wait_for(Guard, std::chrono::milliseconds(1), [this] { return Busy.load() == 0; });
    }
    if (FPhysicsScene* Scene = SceneToStep.load())
        Scene->FetchResults();
}
