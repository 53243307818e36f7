// The AI thinking thread and the think step.

#include "ai/thread/AIThinkingThread.h"

#include "ai/controller/AIOrderPublishing.h"
#include "ai/decision_network/AIBrain.h"
#include "ai/knowledge/KnowledgeBase.h"
#include "ai/thread/AIThinkSlices.h"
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
        auto* AI = Cast<AAIController>(Controller);
        if (AI && AI->KnowledgeBase && AI->ThinkState.load() == 3)
            Ready.push_back(AI);
    }
    std::sort(Ready.begin(), Ready.end(),
              [](const AAIController* A, const AAIController* B) { return A->LastAIUpdateTime < B->LastAIUpdateTime; });
    int32_t Stepped = 0;
    for (AAIController* AI : Ready)
    {
        if (StepAIControllerOnThread(*AI->KnowledgeBase))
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

void AgeUnseenEntries(UAIKnowledgeBase& Kb)
{
    const float Memory = Kb.MemoryDuration();
    // Ageing may add search hypotheses to the row: walk by index, and the
    // new entries wait for the next step.
    for (auto& Row : Kb.Rows)
    {
        const size_t Count = Row.size();
        for (size_t I = 0; I < Count; ++I)
            if (Row[I]->IsKnown() && Row[I]->Unseen)
                Row[I]->Age(Kb.Now, Memory);
    }
}

int32_t StepAIControllerOnThread(UAIKnowledgeBase& Kb)
{
    if (!Kb.ThinkLock->TryEnter())
        return 0;
    if (Kb.Snapshot.Health > 0 && Kb.Snapshot.Halted == 0)
    {
        // Each path request is resolved at most once a step.
        for (auto& Row : Kb.Rows)
            for (auto& Entry : Row)
                if (Entry->PathInfo)
                    Entry->PathInfo->ResolvedThisStep = 0;
        RefreshKnowledgeOnThread(Kb);
        if (Kb.Snapshot.RespawnCount != Kb.ResetGeneration)
        {
            Kb.ResetGeneration = Kb.Snapshot.RespawnCount;
            Kb.ResetKnowledge(false);
        }
        if (Kb.Brain)
            Kb.Brain->UpdateStimulusNetwork(0);
        PublishAIOrders(Kb);
    }
    Kb.ThinkLock->Leave();
    return 1;
}
