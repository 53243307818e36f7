#pragma once
// The thread that steps the level's physics scene: the game thread begins a
// step (one semaphore release), runs the rest of its frame, then joins it
// and fetches the results on its own thread. Two begins before the thread
// takes the first are served by one step.

#include "core/WorkerThread.h"
#include "platform/win32/Sync.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

class FPhysicsScene;

class FPhysicsSimulationThread : public FWorkerThread
{
public:
    FPhysicsSimulationThread();

    bool StopAndWait(bool RequestStop) override;
    void Run() override;
    int32_t GetStackSize() override { return 0x100000; }
    const char16_t* GetThreadName() override { return u"Physic Simulation Thread"; }
    const char* GetThreadNameAnsi() override { return "Physic Simulation Thread"; }

    // Game thread: asks for one step of that length.
    void BeginStep(double Seconds);
    // Game thread: waits for a begun step to end, then fetches the results
    // of the scene (when there is one).
    void WaitForStep();
    // The scene stepped from now on (null: steps are answered without one).
    void SetScene(FPhysicsScene* Scene) { SceneToStep.store(Scene); }
    FPhysicsScene* GetScene() const { return SceneToStep.load(); }
    bool IsBusy() const { return Busy.load() != 0; }
    uint32_t StepsRun() const { return Steps.load(); }

private:
    // Busy is back to 0: a waiting join wakes at once instead of at its next poll.
    void NoteStepDone();

    plat::CriticalSection PhysicsLock;
    std::mutex DoneLock;
    std::condition_variable DoneSignal;
    plat::Semaphore StepSemaphore{0, 1};
    std::atomic<int32_t> Busy{0};
    std::atomic<FPhysicsScene*> SceneToStep{nullptr};
    std::atomic<double> StepSeconds{0.0};
    std::atomic<uint32_t> Steps{0};
};

// The process's one simulation thread.
TWorkerThread<FPhysicsSimulationThread>& GetPhysicsSimulationThread();
