// The AI thinking thread and the think step.

#include "ai/thread/AIThinkingThread.h"

#include "engine/actor/ControllerRecords.h"
#include "platform/win32/Threads.h"

#include <algorithm>
#include <vector>

AIThinkingThread& GetAIThinkingThread()
{
    static TWorkerThread<AIThinkingThread> Thread;
    return Thread;
}

void AIThinkingThread::Run()
{
    while (!IsStopRequested())
    {
        AILock.Enter();
        const int32_t Stepped = LevelInfo.load() ? RunPass() : 0;
        AILock.Leave();
        // Never idle while a controller is ready.
        if (Stepped == 0)
            plat::SleepMilliseconds(2);
    }
}

void AIThinkingThread::TakeLevel(ALevelInfo* Info, uint32_t InSeed)
{
    Seed.store(InSeed != 0 ? InSeed : 1u);
    SeedGeneration.fetch_add(1);
    LevelInfo.store(Info);
}

uint32_t AIThinkingThread::NextRandom()
{
    const uint32_t Generation = SeedGeneration.load();
    if (Generation != TakenGeneration)
    {
        TakenGeneration = Generation;
        RandomState = Seed.load();
    }
    // xorshift32: a full period over the non-zero states.
    RandomState ^= RandomState << 13;
    RandomState ^= RandomState >> 17;
    RandomState ^= RandomState << 5;
    return RandomState;
}

float AIThinkingThread::NextRandomUnit()
{
    return float(NextRandom() >> 8) * (1.0f / 16777216.0f);
}

int32_t AIThinkingThread::RunPass()
{
    ALevelInfo* Info = LevelInfo.load();
    if (!Info)
        return 0;
    std::vector<AAIController*> Ready;
    int32_t Guard = 0;
    for (AController* Controller = Info->ControllerList; Controller && Guard < 65536;
         Controller = Controller->NextController, ++Guard)
    {
        // The think state first: seeing 3 orders everything the game
        // thread did to the controller before it (its knowledge base among
        // it) ahead of what follows here.
        auto* AI = Cast<AAIController>(Controller);
        if (AI && AI->ThinkState.load() == 3 && AI->KnowledgeBase)
            Ready.push_back(AI);
    }
    std::sort(Ready.begin(), Ready.end(),
              [](const AAIController* A, const AAIController* B) { return A->LastAIUpdateTime < B->LastAIUpdateTime; });
    const FAIThinkStep Step = ThinkStep.load();
    int32_t Stepped = 0;
    for (AAIController* AI : Ready)
    {
        if (!Step)
            break;
        if (Step(*AI->KnowledgeBase))
        {
            AI->ThinkState.store(0);
            ++Stepped;
            Steps.fetch_add(1, std::memory_order_relaxed);
        }
        else
            Skipped.fetch_add(1, std::memory_order_relaxed);
    }
    return Stepped;
}
