// The AI thinking thread and the think step.

#include "ai/thread/AIThinkingThread.h"

#include "ai/controller/AIOrderPublishing.h"
#include "ai/decision_network/AIBrain.h"
#include "ai/knowledge/KnowledgeBase.h"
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
    std::sort(Ready.begin(), Ready.end(), [](const AAIController* A, const AAIController* B)
              { return A->LastAIUpdateTime < B->LastAIUpdateTime; });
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
    for (auto& Row : Kb.Rows)
        for (auto& Entry : Row)
            if (Entry->IsKnown() && Entry->Unseen)
                Entry->Age(Kb.Now, Memory);
}

int32_t StepAIControllerOnThread(UAIKnowledgeBase& Kb)
{
    if (!Kb.ThinkLock->TryEnter())
        return 0;
    if (Kb.Snapshot.Health > 0 && Kb.Snapshot.Halted == 0)
    {
        AgeUnseenEntries(Kb);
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
