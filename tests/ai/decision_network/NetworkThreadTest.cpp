// The level's one decision network on the real thinking thread: while the
// thread runs a mercenary's pass (wiring its brain under the other
// mercenaries' knowledge-base locks), the game thread goes on feeding the
// other mercenaries' knowledge (stimuli, synchronisations). Every pass must
// see only its own controller's knowledge. Also built for ThreadSanitizer
// (ai_tsan_tests), which checks that the wiring's locks order those writes.

#include "../AILevelTest.h"

#include "ai/decision_network/StimulusNetwork.h"

namespace
{
class NetworkThreadTest : public AILevelTest
{
};

// Whether the candidate's item is the knowledge base itself, one of its
// look directions or one of its entries (nothing of another controller's
// knowledge).
bool OwnedBy(const UAIKnowledgeBase& Kb, const FStimulusEntry& Candidate)
{
    const void* Item = Candidate.Item;
    if (!Item || Item == &Kb)
        return true;
    for (const FAIKBLookDirection& Look : Kb.LookDirections)
        if (Item == &Look)
            return true;
    for (const UAIKnowledgeBase::FRow& Row : Kb.Rows)
        for (const auto& Entry : Row)
            if (Item == Entry.get())
                return true;
    return false;
}
} // namespace

TEST_F(NetworkThreadTest, PassesOnTheThinkingThreadSeeOnlyTheirOwnKnowledgeWhileOthersAreFed)
{
    AAIController* Mercs3[3] = {MakeMerc(RoomA), MakeMerc(RoomA + FVector(60, 0, 0)), MakeMerc(RoomB)};
    const FVector SpyAt = RoomB + FVector(40, 0, 0);
    APawn* Spy = MakePawn(SpyAt, true);
    Spy->ActorFlags3 |= AF3_AIListened;
    StartThinking();

    // Each frame the game thread posts a sighting to one mercenary in turn
    // (the others' passes may be running meanwhile) and the level tick
    // synchronises whoever waits.
    int32_t Frame = 0;
    const bool Done = RunUntil(
        [&]
        {
            AAIController* Fed = Mercs3[Frame++ % 3];
            Fed->KnowledgeBase->PostStimulus(Spy, SpyAt, 0.9f, 1);
            for (AAIController* AI : Mercs3)
                if (AI->KnowledgeBase->Brain->Updates.load() < 25)
                    return false;
            return true;
        });
    ASSERT_TRUE(Done);

    std::shared_ptr<FStimulusNetwork> Shared = Mercs3[0]->KnowledgeBase->Brain->Network;
    ASSERT_NE(Shared, nullptr);
    for (AAIController* AI : Mercs3)
    {
        UAIKnowledgeBase& Kb = *AI->KnowledgeBase;
        plat::ScopeLock Lock(*Kb.ThinkLock);
        FAIBrain& Brain = *Kb.Brain;
        EXPECT_EQ(Brain.Network, Shared) << "one network for the level";
        // The self nodes always give a movement mode and an action.
        EXPECT_NE(Brain.Selections[SO_MoveMode].Score, 0u);
        EXPECT_NE(Brain.Selections[SO_Action].Score, 0u);
        for (int32_t O = 0; O < SO_NumOutputs; ++O)
            EXPECT_TRUE(OwnedBy(Kb, Brain.Selections[size_t(O)])) << "output " << O;
        for (const FStimulusPool& Pool : Brain.Pools)
            for (int32_t I = 0; I < Pool.Count; ++I)
                EXPECT_TRUE(OwnedBy(Kb, *Pool.Entries[size_t(I)]));
    }
    // The sightings reached the knowledge while the passes ran.
    for (AAIController* AI : Mercs3)
    {
        plat::ScopeLock Lock(*AI->KnowledgeBase->ThinkLock);
        EXPECT_NE(EnemyEntry(AI, Spy), nullptr);
    }
}
