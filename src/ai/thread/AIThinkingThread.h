#pragma once
// The AI thinking thread: thinks for one mercenary at a time, in strict
// alternation with the game thread. A controller the game thread has
// synchronised (ThinkState 3) is stepped here and set back to 0; a
// controller whose ThinkLock is busy is left for the next pass. AILock is
// held for each pass over the level's controllers and by map loading for a
// whole load, so the thread never walks a level being torn down.

#include "core/WorkerThread.h"
#include "platform/win32/Sync.h"

#include <atomic>
#include <cstdint>

class ALevelInfo;
class UAIKnowledgeBase;

// The think step of one knowledge base: 1 when it ran or was not needed, 0
// when its ThinkLock was busy (the controller then stays ready).
using FAIThinkStep = int32_t (*)(UAIKnowledgeBase& KnowledgeBase);

class AIThinkingThread : public FWorkerThread
{
public:
    AIThinkingThread() = default;

    void Run() override;
    int32_t GetStackSize() override { return 0x100000; }
    int32_t GetAffinity() override { return 3; }
    const char16_t* GetThreadName() override { return u"AI Thinking Thread"; }
    const char* GetThreadNameAnsi() override { return "AI Thinking Thread"; }

    // One pass over the level's controllers waiting for their thinking half;
    // the number stepped (the run loop's body, also for tests).
    int32_t RunPass();

    // The game thread hands the thread a level (or none) together with the
    // seed of the thread's own random stream, drawn from the global
    // generator, so a run's thinking is repeatable without the two threads
    // sharing one generator.
    void TakeLevel(ALevelInfo* Info, uint32_t Seed);
    // The thread's next pseudo-random number (thinking side only).
    uint32_t NextRandom();
    // A uniform value in [0, 1) from the thread's stream.
    float NextRandomUnit();

    // The step the thread runs for each ready controller, handed in by the
    // AI's services: the thread and its hand-shake stand on the engine's
    // records alone. Without one a pass leaves every controller ready.
    std::atomic<FAIThinkStep> ThinkStep{nullptr};

    plat::CriticalSection AILock;
    std::atomic<ALevelInfo*> LevelInfo{nullptr};
    std::atomic<uint64_t> Steps{0};   // think steps run
    std::atomic<uint64_t> Skipped{0}; // steps skipped on a busy ThinkLock

private:
    std::atomic<uint32_t> Seed{1};
    std::atomic<uint32_t> SeedGeneration{0};
    uint32_t TakenGeneration = 0; // thinking side
    uint32_t RandomState = 1;     // thinking side
};

// The process's thinking thread (made on first use).
AIThinkingThread& GetAIThinkingThread();
