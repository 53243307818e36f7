// Doors in a mercenary's knowledge on the two-room level: one entry per door
// from the start, placed in front of the door on the walkable mesh; the
// door's script state read as open or closed; the actions it allows; and
// stimuli of a door landing in its row.

#include "AILevelTest.h"

#include "ai/knowledge/DoorEntry.h"
#include "ai/knowledge/StimulusIntake.h"
#include "ai/nav/NavMeshQueries.h"

#include <algorithm>
#include <iterator>

namespace
{
class DoorEntryTest : public AILevelTest
{
protected:
    FAIKBDoorEntry* DoorEntryOf(AAIController* AI, AActor* Door)
    {
        return dynamic_cast<FAIKBDoorEntry*>(AI->KnowledgeBase->FindEntryFor(AIKB_Door, Door));
    }
};
} // namespace

TEST_F(DoorEntryTest, ScriptStatesReadAsOpenOrClosed)
{
    struct FCase
    {
        const char16_t* Name;
        uint8_t State;
    };
    const FCase Cases[] = {
        {u"OPENED_HACK", DoorStateOpen}, {u"OPENED_NORMAL", DoorStateOpen}, {u"CLOSING", DoorStateClosed},
        {u"CLOSED", DoorStateClosed},    {u"OPENING_NORMAL", DoorStateClosed}, // not open yet
        {u"None", DoorStateClosed},
    };
    const FAIKBDoorEntry Door(nullptr);
    for (size_t I = 0; I < std::size(Cases); ++I)
        EXPECT_EQ(Door.StateFromName(FName(Cases[I].Name)), Cases[I].State) << "case " << I;

    // Every open name lists under open, and the lists are the only ones.
    std::vector<FName> Names;
    ASSERT_TRUE(Door.ListStateNames(DoorStateOpen, Names));
    EXPECT_EQ(Names.size(), 7u);
    EXPECT_NE(std::find(Names.begin(), Names.end(), FName(u"OPENED_HACK")), Names.end());
    ASSERT_TRUE(Door.ListStateNames(DoorStateClosed, Names));
    EXPECT_EQ(Names.size(), 2u);
    EXPECT_FALSE(Door.ListStateNames(2, Names));
    EXPECT_TRUE(Names.empty());
}

TEST_F(DoorEntryTest, APerceivedDoorAllowsOnlyWhatItsStateLets)
{
    AAIController* AI = MakeMerc(RoomA);
    FAIKBDoorEntry Entry(AI->KnowledgeBase);
    struct FCase
    {
        int32_t Perceived;
        uint8_t State;
        int32_t Action;
        bool Allowed;
    };
    const FCase Cases[] = {
        {1, DoorStateClosed, 0, true},  {1, DoorStateOpen, 0, true},    // walking through
        {1, DoorStateClosed, 13, true}, {1, DoorStateOpen, 13, false},  // opening
        {1, DoorStateOpen, 14, true},   {1, DoorStateClosed, 14, false}, // closing
        {1, DoorStateOpen, 5, false},   {0, DoorStateOpen, 5, true},     // unseen: anything
        {0, DoorStateOpen, 13, true},
    };
    for (const FCase& Case : Cases)
    {
        Entry.PerceivedNow = Case.Perceived;
        Entry.State = Case.State;
        EXPECT_EQ(Entry.AllowsAction(Case.Action), Case.Allowed)
            << "perceived " << Case.Perceived << " state " << int32_t(Case.State) << " action " << Case.Action;
    }

    Entry.InitChoices(2, 1);
    ASSERT_EQ(Entry.StateStamps.size(), 2u);
    EXPECT_EQ(Entry.StateStamps[0].State, 0);
    EXPECT_FLOAT_EQ(Entry.StateStamps[0].Stamp, -0.1f);
    EXPECT_EQ(Entry.StateStamps[1].State, 1);
    EXPECT_FLOAT_EQ(Entry.StateStamps[1].Stamp, 0.1f);
}

TEST_F(DoorEntryTest, PopulationPlacesEveryDoorInFrontOfItsLeafOnTheMesh)
{
    UClass* Door = MakeActorClass(u"Door", {});
    UClass* Slave = MakeActorClass(u"DoorSlave", {});
    // One door faces into the room, one faces the wall 50 units behind it.
    AActor* Inward = Spawn(Door, nullptr, RoomA);
    AActor* Outward = Spawn(Door, nullptr, RoomA + FVector(0, 10, 0));
    Outward->msPosition.Rotation = FRotator(0, 32768, 0);
    Spawn(Slave, nullptr, RoomA);

    AAIController* AI = MakeMerc(RoomA);
    UAIKnowledgeBase& Kb = *AI->KnowledgeBase;
    ASSERT_EQ(Kb.Rows[AIKB_Door].size(), 2u) << "a door's slave leaf is no door of its own";

    FAIKBDoorEntry* In = DoorEntryOf(AI, Inward);
    ASSERT_NE(In, nullptr);
    EXPECT_EQ(In->Type, AIKB_Door);
    EXPECT_EQ(In->InteractionValue, DoorEntryValue);
    EXPECT_TRUE(In->IsConfirmed());
    EXPECT_TRUE(In->IsPersistent());
    EXPECT_NEAR(In->Location.X, RoomA.X + 90.0f, 0.01f);
    EXPECT_NEAR(In->Location.Y, RoomA.Y, 0.01f);
    EXPECT_NEAR(In->Direction.X, 1.0f, 1e-4f);
    EXPECT_EQ(In->UseLocation, In->Location) << "already over the floor";
    EXPECT_EQ(In->CorridorTriangle, FindTriangle(*Mesh, In->Location, -1));
    EXPECT_GE(In->CorridorTriangle, 0);
    EXPECT_FLOAT_EQ(In->Intensity, 1.0f);
    EXPECT_EQ(In->State, DoorStateClosed) << "a door that runs no state counts as closed";
    ASSERT_EQ(In->StateStamps.size(), 2u);
    EXPECT_FLOAT_EQ(In->StateStamps[DoorStateClosed].Stamp, 0.1f);
    // Located for the path requests at the place of use.
    ASSERT_NE(In->PathInfo, nullptr);
    EXPECT_EQ(In->PathInfo->Located, 1);
    EXPECT_EQ(In->PathInfo->Triangle, In->CorridorTriangle);

    // Facing the wall: 40 units beyond it, no corridor triangle, and the
    // place of use pulled back onto the wall's border.
    FAIKBDoorEntry* Out = DoorEntryOf(AI, Outward);
    ASSERT_NE(Out, nullptr);
    EXPECT_NEAR(Out->Location.X, RoomA.X - 90.0f, 0.01f);
    EXPECT_EQ(Out->CorridorTriangle, -1);
    EXPECT_NEAR(Out->UseLocation.X, RoomA.X - 50.0f, 0.5f);
    EXPECT_NEAR(Out->GetNavLocation().X, RoomA.X - 50.0f, 0.5f);
}

TEST_F(DoorEntryTest, ADoorsStimulusLandsInTheDoorRow)
{
    AAIController* AI = MakeMerc(RoomA);
    UAIKnowledgeBase& Kb = *AI->KnowledgeBase;
    UClass* Door = MakeActorClass(u"Door", {});
    AActor* Late = Spawn(Door, nullptr, RoomB);
    EXPECT_EQ(StimulusRowFor(Kb, Late, 0x2, RoomB), AIKB_Door) << "even a noise far away";

    // A door that is no interest point is learnt the ordinary way, and
    // refreshed, not doubled, by the next stimulus.
    FAIKBEntry* Entry = TakeStimulus(Kb, Late, RoomB, 1.0f, 1, nullptr);
    ASSERT_NE(Entry, nullptr);
    EXPECT_NE(dynamic_cast<FAIKBDoorEntry*>(Entry), nullptr);
    EXPECT_EQ(TakeStimulus(Kb, Late, RoomB, 1.0f, 1, nullptr), Entry);
    EXPECT_EQ(Kb.Rows[AIKB_Door].size(), 1u);
}
