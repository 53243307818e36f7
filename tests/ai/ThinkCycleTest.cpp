// The think cycle on a level built in code with a navigation mesh of two
// rooms joined by a corridor: the level tick's synchronisation and the
// thinking thread alternate strictly for each mercenary, a stimulus confirms
// an entry, the report reaches the teammate, claims arbitrate, orders are
// published with smoothed paths, and a destroyed actor is forgotten.

#include "AILevelTest.h"

#include "ai/knowledge/AIMessages.h"

#include <atomic>
#include <thread>

namespace
{
class ThinkCycleTest : public AILevelTest
{
};
} // namespace

TEST_F(ThinkCycleTest, GameThreadAndThinkingThreadAlternateStrictly)
{
    AAIController* A = MakeMerc(RoomA);
    AAIController* B = MakeMerc(RoomA + FVector(50, 0, 0));
    StartThinking();
    // For each mercenary the thinking steps trail the synchronisations by
    // at most one, whatever the interleaving.
    int32_t Syncs[2] = {};
    float LastSync[2] = {A->LastAIUpdateTime, B->LastAIUpdateTime};
    bool Alternated = true;
    const bool Done = RunUntil(
        [&]
        {
            AAIController* Both[2] = {A, B};
            for (int32_t I = 0; I < 2; ++I)
            {
                if (Both[I]->LastAIUpdateTime != LastSync[I])
                {
                    LastSync[I] = Both[I]->LastAIUpdateTime;
                    ++Syncs[I];
                }
                const int32_t Steps = Both[I]->KnowledgeBase->Brain->Updates.load();
                if (Steps > Syncs[I] || Steps < Syncs[I] - 1)
                    Alternated = false;
            }
            return A->KnowledgeBase->Brain->Updates.load() >= 30 && B->KnowledgeBase->Brain->Updates.load() >= 30;
        });
    EXPECT_TRUE(Done);
    EXPECT_TRUE(Alternated);
    // The patrol's orders follow the mesh.
    plat::ScopeLock Lock(*A->KnowledgeBase->OrderLock);
    EXPECT_GT(A->Orders->Serial, 0u);
    EXPECT_GE(A->Orders->PathPoints.size(), 2u);
}

TEST_F(ThinkCycleTest, SightingIsConfirmedReportedClaimedAndPursued)
{
    AAIController* A = MakeMerc(RoomA);
    AAIController* B = MakeMerc(RoomA + FVector(50, 0, 0));
    APawn* Spy = MakePawn(RoomB, true);
    Spy->ActorFlags3 |= AF3_AIListened;
    A->KnowledgeBase->PostStimulus(Spy, RoomB, 0.9f, 1);
    StartThinking();

    // The spy stays in A's sight (an unseen one would turn into search
    // hypotheses once pursued).
    ASSERT_TRUE(RunUntil(
        [&]
        {
            A->KnowledgeBase->PostStimulus(Spy, RoomB, 0.9f, 1);
            plat::ScopeLock Lock(*B->KnowledgeBase->ThinkLock);
            FAIKBEntry* Told = EnemyEntry(B, Spy);
            return Told && Told->Cause == A;
        }));
    {
        plat::ScopeLock Lock(*A->KnowledgeBase->ThinkLock);
        FAIKBEntry* Seen = EnemyEntry(A, Spy);
        ASSERT_NE(Seen, nullptr);
        EXPECT_TRUE(Seen->IsConfirmed());
        EXPECT_EQ(Seen->Cause, A);
        EXPECT_EQ(Seen->CauseScore, ToQ15(0.9f));
    }
    // The pursuit's order leads through the corridor on a smoothed path.
    ASSERT_TRUE(RunUntil(
        [&]
        {
            A->KnowledgeBase->PostStimulus(Spy, RoomB, 0.9f, 1);
            plat::ScopeLock Lock(*A->KnowledgeBase->OrderLock);
            return A->Orders->Target && A->Orders->Target->Object == Spy && !A->Orders->Path.empty();
        }));
    {
        plat::ScopeLock Lock(*A->KnowledgeBase->OrderLock);
        const FAIOrder& Order = *A->Orders;
        EXPECT_GT(Order.Path.size(), 2u);
        ASSERT_GE(Order.PathPoints.size(), 2u);
        EXPECT_LT((Order.PathPoints.back() - RoomB).Length(), 60.0f);
        // The corridor is the pursued entry's own path request.
        ASSERT_NE(Order.Target->PathInfo, nullptr);
        EXPECT_GT(Order.Target->PathInfo->PathLength, 0.0f);
        EXPECT_EQ(Order.PathGoalTriangle, Order.Target->PathInfo->Triangle);
        EXPECT_EQ(A->KnowledgeBase->ConfirmThreshold, A->KnowledgeBase->AlertConfirmThreshold);
    }
    // A stronger claim of the teammate wins on both sides.
    GEngineServices.AI->StopThinkingThread();
    {
        FAIKBEntry* Told = EnemyEntry(B, Spy);
        Told->SetCause(B, 0.95f);
        QueueAIMessage(*B->KnowledgeBase, MakeAIMessage(Told, AIMSG_TargetClaim));
        B->KnowledgeBase->SynchroniseKnowledge(Info->TimeSeconds);
        DigestAIMessages(*A->KnowledgeBase);
        EXPECT_EQ(EnemyEntry(A, Spy)->Cause, B);
        // A weaker one does not.
        FAIKBEntry* Seen = EnemyEntry(A, Spy);
        Seen->SetCause(A, 0.5f);
        QueueAIMessage(*A->KnowledgeBase, MakeAIMessage(Seen, AIMSG_TargetClaim));
        A->KnowledgeBase->SynchroniseKnowledge(Info->TimeSeconds);
        DigestAIMessages(*B->KnowledgeBase);
        EXPECT_EQ(EnemyEntry(B, Spy)->Cause, B);
    }
}

TEST_F(ThinkCycleTest, DestroyedActorIsForgottenByEveryKnowledgeBase)
{
    AAIController* A = MakeMerc(RoomA);
    AAIController* B = MakeMerc(RoomA + FVector(50, 0, 0));
    APawn* Spy = MakePawn(RoomB, true);
    Spy->ActorFlags3 |= AF3_AIListened;
    for (AAIController* AI : {A, B})
    {
        AI->KnowledgeBase->PostStimulus(Spy, RoomB, 1.0f, 1);
        AI->KnowledgeBase->DrainStimuli();
        AI->KnowledgeBase->WatchedActors.push_back(Spy);
        AI->KnowledgeBase->PostStimulus(Spy, RoomB, 1.0f, 1);
    }
    Level->DestroyLevelActor(Spy);
    for (AAIController* AI : {A, B})
    {
        UAIKnowledgeBase& Kb = *AI->KnowledgeBase;
        EXPECT_TRUE(Kb.PendingStimuli.empty());
        EXPECT_TRUE(Kb.WatchedActors.empty());
        Kb.SynchroniseKnowledge(Info->TimeSeconds);
        for (const auto& Row : Kb.Rows)
            for (const auto& Entry : Row)
                EXPECT_NE(Entry->Object, Spy);
    }
}

TEST_F(ThinkCycleTest, BusyKnowledgeIsSkippedWithoutUsingTheBudget)
{
    AAIController* A = MakeMerc(RoomA);
    AAIController* B = MakeMerc(RoomA + FVector(50, 0, 0));
    Tick(0.05f); // the controllers' ticks ask to think; the next frame serves them
    A->LastAIUpdateTime = B->LastAIUpdateTime = -10.0f;
    A->LastAIUpdateTime = -20.0f; // A waited longest
    std::thread Holder;
    std::atomic<int> Phase{0};
    Holder = std::thread(
        [&]
        {
            A->KnowledgeBase->ThinkLock->Enter();
            Phase = 1;
            while (Phase.load() != 2)
                std::this_thread::yield();
            A->KnowledgeBase->ThinkLock->Leave();
        });
    while (Phase.load() != 1)
        std::this_thread::yield();
    Tick(0.05f);
    EXPECT_EQ(A->ThinkState.load(), 1) << "skipped: still asking";
    EXPECT_EQ(B->ThinkState.load(), 3) << "the next candidate took the frame";
    Phase = 2;
    Holder.join();
    Tick(0.05f);
    EXPECT_EQ(A->ThinkState.load(), 3);
}

TEST_F(ThinkCycleTest, MeshInTheLevelsPackageIsFoundAndOldLevelsAreDropped)
{
    ReleaseLevelAIData(Level);
    auto* Stored = Cast<UNavMesh>(
        UObject::MakeObject(UNavMesh::StaticClass(), Level->GetOuter(), FName(u"StoredNavMesh", FNAME_Add), 0));
    EXPECT_EQ(GetLevelNavMesh(Level), nullptr) << "an empty mesh is no navigation data";
    Grid->Build(*Stored);
    EXPECT_EQ(GetLevelNavMesh(Level), Stored);
    EXPECT_EQ(Stored->Level, Level);
    AAIController* A = MakeMerc(RoomA);
    EXPECT_EQ(A->KnowledgeBase->NavMesh, Stored);
    EXPECT_GE(A->NavTriangle, 0) << "the pawn stands on the mesh";
    // A new level's load forgets the bindings of the others.
    auto* Other = static_cast<ULevel*>(UObject::MakeObject(
        ULevel::StaticClass(), FindOrMakePackage(nullptr, FName(u"OtherMap", FNAME_Add)), FName(), 0));
    SetLevelNavMesh(Other, Mesh);
    GEngineServices.AI->SetThinkingLevel(Info);
    EXPECT_EQ(GetLevelNavMesh(Level), Stored);
    ReleaseLevelAIData(Level);
    EXPECT_NE(GetLevelNavMesh(Other), Mesh);
}

// The snapshot reads the order and the target's path without the order's
// lock: holding ThinkLock keeps out the only other writer, the thinking
// step. Each published order here carries one number in its goal triangle,
// mode and target distance; a copy mixing two orders would show.
TEST_F(ThinkCycleTest, TheSnapshotNeverMixesTwoOrdersWhileTheThreadPublishes)
{
    AAIController* AI = MakeMerc(RoomA);
    UAIKnowledgeBase& Kb = *AI->KnowledgeBase;
    FAIKBEntry* Target = Kb.Entry(AIKB_Other, CreateKnowledgeEntry(Kb, nullptr, AIKB_Other, 0));
    constexpr int32_t Orders = 4000;
    std::atomic<int32_t> Published{0};
    std::atomic<bool> Copied{false};
    std::thread Thinking(
        [&]
        {
            for (int32_t K = 1; K <= Orders;)
            {
                // Half-way the thread waits for a copy, so that copies are made
                // while orders are published however the two threads are
                // scheduled (a loaded machine could otherwise publish them all
                // before the first copy).
                if (K == Orders / 2 && !Copied.load())
                {
                    std::this_thread::yield();
                    continue;
                }
                if (!Kb.ThinkLock->TryEnter())
                {
                    std::this_thread::yield();
                    continue;
                }
                {
                    plat::ScopeLock Lock(*Kb.OrderLock);
                    Kb.Order.Target = Target;
                    Kb.Order.Mode = K % 7 + 1;
                    Kb.Order.Path.assign(size_t(K % 5 + 1), K);
                    Kb.Order.PathGoalTriangle = K;
                }
                Target->GetPathInfo(0)->PathLength = float(K);
                Kb.ThinkLock->Leave();
                Published.store(K);
                ++K;
            }
        });
    int32_t Copies = 0, Mixed = 0, Last = 0;
    bool Backwards = false;
    for (int64_t I = 0; Published.load() < Orders && I < 50'000'000; ++I)
    {
        // Half of the copies as the game-thread update makes them (inside
        // its hold of ThinkLock), half taking the lock themselves.
        if (I % 2 == 0)
        {
            if (!Kb.ThinkLock->TryEnter())
                continue;
            Kb.SnapshotControllerStateLocked();
            Kb.ThinkLock->Leave();
        }
        else
            Kb.SnapshotControllerState();
        const FAIKBSnapshot& S = Kb.Snapshot;
        if (S.PathGoalTriangle < 0)
            continue; // nothing published yet
        ++Copies;
        Copied.store(true);
        if (S.TargetDistance != float(S.PathGoalTriangle) || S.Mode != S.PathGoalTriangle % 7 + 1)
            ++Mixed;
        Backwards |= S.PathGoalTriangle < Last;
        Last = S.PathGoalTriangle;
    }
    Thinking.join();
    Kb.SnapshotControllerState();
    EXPECT_EQ(Kb.Snapshot.PathGoalTriangle, Orders);
    EXPECT_EQ(Kb.Snapshot.TargetDistance, float(Orders));
    EXPECT_GT(Copies, 0);
    EXPECT_EQ(Mixed, 0);
    EXPECT_FALSE(Backwards);
}
