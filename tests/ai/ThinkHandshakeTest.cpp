// The hand-shake of a mercenary's two thinking halves on the real thinking
// thread and the real level tick, with stand-in halves that keep the two
// locks of a knowledge base and plain data each half writes and the other
// reads: every controller alternates strictly between the threads, and a
// client's controller joining and leaving the level meanwhile changes
// nothing. It stands on the engine alone so that it also builds under
// ThreadSanitizer (ai_tsan_tests), which checks that each hand-over orders
// the halves' plain writes and that the thread never races the game thread
// on the level's controller list.

#include "../engine/LevelTestSupport.h"

#include "ai/thread/AIThinkingThread.h"
#include "engine/EngineServices.h"
#include "engine/actor/AIControllerTickHook.h"
#include "engine/actor/ControllerList.h"
#include "engine/actor/ControllerRecords.h"
#include "engine/level/Level.h"
#include "platform/win32/Sync.h"

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace
{
// A stand-in knowledge base: its think lock, its order lock, and what the
// halves hand each other.
struct FStandInKnowledge
{
    plat::CriticalSection ThinkLock;
    plat::CriticalSection OrderLock;
    int32_t Synced = 0;      // game halves run
    int32_t Thought = 0;     // thinking halves run
    bool OutOfStep = false;  // a half found the other's count out of step
    float SnapshotTime = 0;  // the game half's copy of the level time
    std::vector<float> Seen; // the thinking half's reading of each copy
    int32_t OrderSerial = 0; // under OrderLock
    float OrderTime = 0;     // under OrderLock: the snapshot the order was made from
};

// The engine keeps the knowledge base as an opaque pointer; the stand-in
// passes through it unread.
UAIKnowledgeBase* AsKnowledgeBase(FStandInKnowledge& Knowledge)
{
    return reinterpret_cast<UAIKnowledgeBase*>(&Knowledge);
}
FStandInKnowledge& StandIn(UAIKnowledgeBase& Kb)
{
    return reinterpret_cast<FStandInKnowledge&>(Kb);
}

// The controller's tick asks to think when it is idle.
void RequestThinkOnTick(AAIController* AI, float)
{
    uint8_t Idle = 0;
    if (AI->KnowledgeBase)
        AI->ThinkState.compare_exchange_strong(Idle, 1);
}

// The thinking half: tries the think lock, reads the snapshot, publishes an
// order under the order lock.
int32_t ThinkingHalf(UAIKnowledgeBase& Kb)
{
    FStandInKnowledge& K = StandIn(Kb);
    if (!K.ThinkLock.TryEnter())
        return 0;
    if (K.Thought + 1 != K.Synced)
        K.OutOfStep = true;
    ++K.Thought;
    K.Seen.push_back(K.SnapshotTime);
    {
        plat::ScopeLock Order(K.OrderLock);
        ++K.OrderSerial;
        K.OrderTime = K.SnapshotTime;
    }
    K.ThinkLock.Leave();
    return 1;
}

// The AI's services with the game half as a stand-in (the real one's hand-
// shake: try the lock, run only on a request not yet synchronised, mark it
// synchronised) and the real thread.
class FStandInAIServices final : public FAIServices
{
public:
    void StartThinkingThread() override { GetAIThinkingThread().Start(); }
    void StopThinkingThread() override { GetAIThinkingThread().StopAndWait(true); }
    int32_t UpdateAIFromGameThread(AAIController* AI) override
    {
        if (!AI || !AI->KnowledgeBase)
            return 0;
        FStandInKnowledge& K = StandIn(*AI->KnowledgeBase);
        if (!K.ThinkLock.TryEnter())
            return 0;
        const uint8_t State = AI->ThinkState.load();
        if ((State & 2) || !(State & 1))
        {
            K.ThinkLock.Leave();
            return (State & 2) ? 1 : 0;
        }
        AI->LastAIUpdateTime = AI->Level->TimeSeconds;
        if (K.Synced != K.Thought)
            K.OutOfStep = true;
        ++K.Synced;
        K.SnapshotTime = AI->LastAIUpdateTime;
        AI->ThinkState.fetch_or(2);
        K.ThinkLock.Leave();
        return 1;
    }
    void ProcessNavMeshTimeSlice(ULevel*, APawn*) override {}
    void RefreshNavMeshNearPawn(APawn*, ULevel*) override {}
    void ForgetActor(AAIController*, AActor*) override {}
    void LockThinking() override { GetAIThinkingThread().AILock.Enter(); }
    void UnlockThinking() override { GetAIThinkingThread().AILock.Leave(); }
    void SetThinkingLevel(ALevelInfo* Info) override { GetAIThinkingThread().TakeLevel(Info, 1); }
    void InitControllerForLevel(AAIController*, ULevel*) override {}
    void InitAIController(AAIController*) override {}
};

class ThinkHandshakeTest : public LevelTest
{
protected:
    void SetUp() override
    {
        LevelTest::SetUp();
        MakeLevel();
        PreviousAI = GEngineServices.AI;
        GEngineServices.AI = &Services;
        PreviousTick = GAIControllerTick;
        GAIControllerTick = &RequestThinkOnTick;
        GetAIThinkingThread().ThinkStep.store(&ThinkingHalf);
    }
    void TearDown() override
    {
        Services.StopThinkingThread();
        {
            plat::ScopeLock Lock(GetAIThinkingThread().AILock);
            GetAIThinkingThread().LevelInfo.store(nullptr);
        }
        GetAIThinkingThread().ThinkStep.store(nullptr);
        for (AAIController* AI : Mercs)
            AI->KnowledgeBase = nullptr;
        GAIControllerTick = PreviousTick;
        GEngineServices.AI = PreviousAI;
        LevelTest::TearDown();
    }

    AAIController* MakeMerc()
    {
        auto* AI = static_cast<AAIController*>(Spawn(AAIController::StaticClass()));
        auto* Pawn = static_cast<APawn*>(Spawn(APawn::StaticClass()));
        AI->Pawn = Pawn;
        Pawn->Controller = AI;
        Knowledge.push_back(std::make_unique<FStandInKnowledge>());
        AI->KnowledgeBase = AsKnowledgeBase(*Knowledge.back());
        LinkController(Info, AI);
        Mercs.push_back(AI);
        return AI;
    }
    // Frames until every mercenary has thought Steps times; a frame waits
    // (yielding, bounded) while a thinking half is due, so the test never
    // outruns the thread however slow the machine.
    bool RunUntilEachThought(int32_t Steps, const std::function<void(int32_t)>& EachFrame = {})
    {
        for (int32_t Frame = 0; Frame < 20000; ++Frame)
        {
            bool Done = true;
            for (AAIController* AI : Mercs)
                if (ThoughtOf(AI) < Steps)
                    Done = false;
            if (Done)
                return true;
            for (int64_t Wait = 0; Wait < 50'000'000 && AnyWaitingForThread(); ++Wait)
                std::this_thread::yield();
            if (EachFrame)
                EachFrame(Frame);
            Tick(0.05f);
        }
        return false;
    }
    bool AnyWaitingForThread() const
    {
        for (const AAIController* AI : Mercs)
            if (AI->ThinkState.load() == 3)
                return true;
        return false;
    }
    // The count as the game thread may read it: under the think lock.
    static int32_t ThoughtOf(AAIController* AI)
    {
        FStandInKnowledge& K = StandIn(*AI->KnowledgeBase);
        plat::ScopeLock Lock(K.ThinkLock);
        return K.Thought;
    }

    FStandInAIServices Services;
    FAIServices* PreviousAI = nullptr;
    FAIControllerTick PreviousTick = nullptr;
    std::vector<std::unique_ptr<FStandInKnowledge>> Knowledge;
    std::vector<AAIController*> Mercs;
};
} // namespace

TEST_F(ThinkHandshakeTest, EachMercenaryAlternatesStrictlyBetweenTheThreads)
{
    for (int32_t I = 0; I < 3; ++I)
        MakeMerc();
    Services.SetThinkingLevel(Info);
    Services.StartThinkingThread();
    // Strict alternation: the game thread never synchronises a controller
    // twice without a thought between, nor the thread thinks twice; each
    // thought reads the copy of its own synchronisation.
    ASSERT_TRUE(RunUntilEachThought(25));
    Services.StopThinkingThread();
    for (AAIController* AI : Mercs)
    {
        FStandInKnowledge& K = StandIn(*AI->KnowledgeBase);
        EXPECT_FALSE(K.OutOfStep);
        EXPECT_GE(K.Thought, 25);
        EXPECT_TRUE(K.Synced == K.Thought || K.Synced == K.Thought + 1);
        for (size_t I = 1; I < K.Seen.size(); ++I)
            EXPECT_GT(K.Seen[I], K.Seen[I - 1]) << "a thought read a stale snapshot";
        plat::ScopeLock Order(K.OrderLock);
        EXPECT_EQ(K.OrderSerial, K.Thought);
        EXPECT_EQ(K.OrderTime, K.Seen.back());
    }
    // One controller per frame: the three shared the frames' updates evenly
    // (the longest waiting first), so none fell more than one behind.
    int32_t Least = 1 << 30, Most = 0;
    for (AAIController* AI : Mercs)
    {
        Least = std::min(Least, StandIn(*AI->KnowledgeBase).Synced);
        Most = std::max(Most, StandIn(*AI->KnowledgeBase).Synced);
    }
    EXPECT_LE(Most - Least, 1);
}

TEST_F(ThinkHandshakeTest, ClientsJoiningAndLeavingChangeNothingInTheAlternation)
{
    for (int32_t I = 0; I < 2; ++I)
        MakeMerc();
    Services.SetThinkingLevel(Info);
    Services.StartThinkingThread();
    // Every few frames a client's controller joins at the head of the list
    // and an earlier one leaves, while the thread walks the list.
    std::vector<AController*> Clients;
    int32_t Joined = 0, Left = 0;
    ASSERT_TRUE(RunUntilEachThought(30,
                                    [&](int32_t Frame)
                                    {
                                        if (Frame % 3 == 0)
                                        {
                                            auto* Client =
                                                static_cast<AController*>(Spawn(APlayerController::StaticClass()));
                                            ASSERT_NE(Client, nullptr);
                                            EXPECT_TRUE(LinkController(Info, Client));
                                            EXPECT_FALSE(LinkController(Info, Client)); // listed once only
                                            Clients.push_back(Client);
                                            ++Joined;
                                        }
                                        else if (Frame % 3 == 1 && Clients.size() > 1)
                                        {
                                            EXPECT_EQ(Level->DestroyLevelActor(Clients.front()), 1);
                                            EXPECT_FALSE(IsControllerListed(Info, Clients.front()));
                                            Clients.erase(Clients.begin());
                                            ++Left;
                                        }
                                    }));
    Services.StopThinkingThread();
    EXPECT_GT(Joined, 5);
    EXPECT_GT(Left, 5);
    for (AAIController* AI : Mercs)
    {
        FStandInKnowledge& K = StandIn(*AI->KnowledgeBase);
        EXPECT_FALSE(K.OutOfStep);
        EXPECT_TRUE(K.Synced == K.Thought || K.Synced == K.Thought + 1);
        EXPECT_TRUE(IsControllerListed(Info, AI));
    }
    for (AController* Client : Clients)
        EXPECT_TRUE(IsControllerListed(Info, Client));
}

TEST_F(ThinkHandshakeTest, ABusyThinkLockKeepsTheControllerReadyAndAPassWithoutAStepTakesNone)
{
    AAIController* AI = MakeMerc();
    Services.SetThinkingLevel(Info);
    AIThinkingThread& Thread = GetAIThinkingThread();
    AI->ThinkState.store(1);
    ASSERT_EQ(Services.UpdateAIFromGameThread(AI), 1);
    ASSERT_EQ(AI->ThinkState.load(), 3);
    FStandInKnowledge& K = StandIn(*AI->KnowledgeBase);
    // Another thread holds the think lock: the pass skips the controller,
    // which stays ready.
    std::atomic<int32_t> Phase{0};
    std::thread Holder(
        [&]
        {
            K.ThinkLock.Enter();
            Phase.store(1);
            while (Phase.load() != 2)
                std::this_thread::yield();
            K.ThinkLock.Leave();
        });
    while (Phase.load() != 1)
        std::this_thread::yield();
    const uint64_t Skipped = Thread.Skipped.load();
    EXPECT_EQ(Thread.RunPass(), 0);
    EXPECT_EQ(Thread.Skipped.load(), Skipped + 1);
    EXPECT_EQ(AI->ThinkState.load(), 3);
    Phase.store(2);
    Holder.join();
    // Without a step handed in a pass leaves it ready too; with one it
    // thinks and is idle again.
    Thread.ThinkStep.store(nullptr);
    EXPECT_EQ(Thread.RunPass(), 0);
    EXPECT_EQ(AI->ThinkState.load(), 3);
    Thread.ThinkStep.store(&ThinkingHalf);
    EXPECT_EQ(Thread.RunPass(), 1);
    EXPECT_EQ(AI->ThinkState.load(), 0);
    EXPECT_EQ(K.Thought, 1);
}
