// Pending actors: they wait outside the lists for their dependencies (and for
// the first ready player controller), join with "ActorIsRelevant" and
// "PostNetBeginPlay", replay the calls queued for them, and give up waiting
// after 60 seconds on the clock.

#include "LevelTestSupport.h"

#include "object/script/ScriptEvents.h"

namespace
{
class PendingActorsTest : public LevelTest
{
protected:
    void SetUp() override
    {
        LevelTest::SetUp();
        MakeLevel();
        Replicated = MakeActorClass(u"Replicated",
                                    {EActorEvent::PostNetBeginPlay, EActorEvent::ActorIsRelevant, EActorEvent::Timer});
        Controller = MakeActorClass(u"PlayerCtrl",
                                    {EActorEvent::PostNetBeginPlay, EActorEvent::ActorIsRelevant, EActorEvent::Timer},
                                    {}, APlayerController::StaticClass());
    }

    AActor* SpawnPending(UClass* Class)
    {
        return Level->SpawnActorOfClass(Class, FName(), FVector(), FRotator(), nullptr, 1, nullptr, nullptr, 1);
    }
    bool Listed(const AActor* Actor) const
    {
        return Level->Actors[ActorList_All].Actors.ContainsItem(const_cast<AActor*>(Actor));
    }

    UClass* Replicated = nullptr;
    UClass* Controller = nullptr;
};
} // namespace

TEST_F(PendingActorsTest, NothingJoinsBeforeAPlayerControllerIsReady)
{
    AActor* Early = SpawnPending(Replicated);
    ASSERT_NE(Early, nullptr);
    EXPECT_NE(Early->msNetwork.NetFlags & NF_PendingActor, 0u);
    EXPECT_FALSE(Listed(Early));
    for (int32_t I = 0; I < 3; ++I)
        Tick(0.1f);
    Clock.Advance(int64_t(120) * 1'000'000'000); // waiting long changes nothing
    Tick(0.1f);
    EXPECT_FALSE(Listed(Early));
    EXPECT_TRUE(EventsOf(Early).empty());

    AActor* Player = SpawnPending(Controller);
    Tick(0.1f);
    EXPECT_TRUE(Listed(Early));
    EXPECT_TRUE(Listed(Player));
    EXPECT_EQ(Early->msNetwork.NetFlags & NF_PendingActor, 0u);
    EXPECT_EQ(EventsOf(Early), (std::vector<std::u16string>{u"ActorIsRelevant", u"PostNetBeginPlay"}));
    EXPECT_TRUE(Level->PendingActors.IsEmpty());
}

TEST_F(PendingActorsTest, ActorsWaitForTheirDependenciesAndReplayTheirCalls)
{
    SpawnPending(Controller);
    Tick(0.1f); // the player controller joins; from now on the set is ordered

    AActor* Waiting = SpawnPending(Replicated);
    AActor* Slot = nullptr;
    Level->PendingActors.AddPendingWait(Waiting, Waiting, &Slot, 42);
    EXPECT_NE(Waiting->msNetwork.NetFlags & NF_WaitingForDependencies, 0u);
    UFunction* Timer = LookupScriptEvent(Waiting, ActorEvents::Timer);
    ASSERT_NE(Timer, nullptr);
    Level->PendingActors.DeferFunctionCall(Waiting, Timer, Waiting, nullptr, nullptr);
    Tick(0.1f);
    EXPECT_FALSE(Listed(Waiting));
    EXPECT_TRUE(EventsOf(Waiting).empty());

    // The awaited actor arrives: the slot receives it; the waiting actor
    // still needs the network to report it complete.
    AActor* Arrived = SpawnPending(Replicated);
    Level->PendingActors.ResolvePendingWaits(42);
    EXPECT_EQ(Slot, Arrived);
    Tick(0.1f);
    EXPECT_TRUE(Listed(Arrived));
    EXPECT_FALSE(Listed(Waiting));
    // Resolved as a dependency: no "ActorIsRelevant".
    EXPECT_EQ(EventsOf(Arrived), (std::vector<std::u16string>{u"PostNetBeginPlay"}));

    Level->PendingActors.MarkPendingComplete(Waiting);
    Tick(0.1f);
    EXPECT_TRUE(Listed(Waiting));
    // The queued call runs after the actor's arrival events.
    EXPECT_EQ(EventsOf(Waiting), (std::vector<std::u16string>{u"ActorIsRelevant", u"PostNetBeginPlay", u"Timer"}));
}

TEST_F(PendingActorsTest, ActorsWaitingForEachOtherJoinTogether)
{
    SpawnPending(Controller);
    Tick(0.1f);
    AActor* A = SpawnPending(Replicated);
    AActor* B = SpawnPending(Replicated);
    AActor* SlotA = nullptr;
    AActor* SlotB = nullptr;
    Level->PendingActors.AddPendingWait(A, A, &SlotA, 1);
    Level->PendingActors.AddPendingWait(B, B, &SlotB, 2);
    Level->PendingActors.MarkPendingComplete(A);
    Level->PendingActors.MarkPendingComplete(B);
    // Resolve each with the other (as the network would when each arrives).
    Level->PendingActors.ResolvePendingWaits(1); // the head node is B's
    // A waits on 1 (resolved by B); B waits on 2: resolve it by A.
    FPendingActorNode* NodeA = Level->PendingActors.FindNode(A);
    FPendingActorNode* NodeB = Level->PendingActors.FindNode(B);
    ASSERT_TRUE(NodeA && NodeB);
    NodeB->Waits->AwaitedIndex = 0;
    NodeB->Waits->Resolver = NodeA;
    Tick(0.1f);
    EXPECT_TRUE(Listed(A));
    EXPECT_TRUE(Listed(B));
}

TEST_F(PendingActorsTest, AnActorGivesUpWaitingAfterSixtySeconds)
{
    SpawnPending(Controller);
    Tick(0.1f);
    AActor* Waiting = SpawnPending(Replicated);
    AActor* Slot = nullptr;
    Level->PendingActors.AddPendingWait(Waiting, Waiting, &Slot, 7);
    Clock.Advance(int64_t(59) * 1'000'000'000);
    Tick(0.1f);
    EXPECT_FALSE(Listed(Waiting));
    Clock.Advance(int64_t(2) * 1'000'000'000);
    Tick(0.1f);
    EXPECT_TRUE(Listed(Waiting));
    EXPECT_EQ(Slot, nullptr); // the missing reference stays none
}

TEST_F(PendingActorsTest, APendingActorDestroyedFirstSendsNothingAndDropsItsCalls)
{
    SpawnPending(Controller);
    Tick(0.1f);
    AActor* Doomed = SpawnPending(Replicated);
    AActor* Dependent = SpawnPending(Replicated);
    AActor* Slot = nullptr;
    Level->PendingActors.AddPendingWait(Dependent, Dependent, &Slot, 9);
    // Doomed arrived as the awaited actor 9 of Dependent... then is destroyed.
    FPendingActorNode* DoomedNode = Level->PendingActors.FindNode(Doomed);
    FPendingActorNode* DependentNode = Level->PendingActors.FindNode(Dependent);
    DependentNode->Waits->AwaitedIndex = 0;
    DependentNode->Waits->Resolver = DoomedNode;
    Slot = Doomed;
    Level->PendingActors.DeferFunctionCall(Doomed, LookupScriptEvent(Doomed, ActorEvents::Timer), Doomed, nullptr,
                                           nullptr);
    Doomed->msNetwork.Role = ROLE_Authority;
    EXPECT_EQ(Level->DestroyLevelActor(Doomed), 1);
    EXPECT_EQ(Level->PendingActors.FindNode(Doomed), nullptr);
    EXPECT_EQ(Slot, nullptr);
    Level->PendingActors.MarkPendingComplete(Dependent);
    Tick(0.1f);
    EXPECT_TRUE(EventsOf(Doomed).empty());
    EXPECT_TRUE(Listed(Dependent));
}
