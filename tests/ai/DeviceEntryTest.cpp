// Devices in a mercenary's knowledge: consoles, breakers, lights and push
// buttons read their script state as a state number, allow the actions
// their state lets while seen, are made by population (consoles) or by the
// row an actor's class belongs in, and are placed where they are used.

#include "AILevelTest.h"

#include "ai/knowledge/DeviceEntries.h"
#include "ai/knowledge/DoorEntry.h"
#include "ai/knowledge/KnowledgeQueries.h"
#include "ai/knowledge/StimulusIntake.h"
#include "ai/nav/NavMeshQueries.h"
#include "engine/actor/InterestPoint.h"
#include "engine/actor/ScriptMembers.h"

#include <algorithm>
#include <iterator>

namespace
{
class DeviceEntryTest : public AILevelTest
{
};
} // namespace

TEST_F(DeviceEntryTest, ScriptStatesReadAsEachDevicesStateNumbers)
{
    AAIController* AI = MakeMerc(RoomA);
    UAIKnowledgeBase* Kb = AI->KnowledgeBase;
    UClass* Light = MakeActorClass(u"VisualLight", {});
    UClass* Unshootable = MakeActorClass(u"VisualLight_Unshootable", {}, {}, Light);
    UClass* Alternative = MakeActorClass(u"VisualLight_Alternative", {}, {}, Light);
    FAIKBCCBEntry Breaker(Kb);
    FAIKBECCEntry Console(Kb);
    FAIKBPushButtonEntry Button(Kb);
    FAIKBVisualLightEntry Plain(Kb), NoShoot(Kb), Alt(Kb), Other(Kb);
    Plain.Object = Spawn(Light, nullptr, RoomA);
    NoShoot.Object = Spawn(Unshootable, nullptr, RoomA);
    Alt.Object = Spawn(Alternative, nullptr, RoomA);
    Other.Object = nullptr;
    const struct
    {
        const FAIKBDeviceEntry* Entry;
        const char16_t* Name;
        uint8_t State;
    } Cases[] = {
        {&Breaker, u"sCCB_HACKED", 2},         {&Breaker, u"sCCB_STICKED_OFF", 3},     {&Breaker, u"sCCB_ON", 0},
        {&Console, u"sECC_HACKING_SYS_ERROR", 2}, {&Console, u"sECC_REPAIRING_OFF", 3}, {&Console, u"sECC_SYSTEM_ERROR", 6},
        {&Console, u"sECC_ON", 0},             {&Button, u"sPUSH_2", 0},               {&Button, u"sPUSH_DISABLED", 1},
        {&Button, u"None", 2},                 {&Plain, u"sVLIGHT_DESTROYED", 2},      {&Plain, u"sVLIGHT_REPAIRED", 0},
        {&Plain, u"sVLIGHT_TransitionTo_ON", 5}, // a transition reads as no state
        {&NoShoot, u"sVLIGHTUSHOOT_HACKED", 4}, {&NoShoot, u"sVLIGHT_OFF", 5}, // another class's name
        {&Alt, u"sVLIGHTALT_OFF", 3},          {&Other, u"sVLIGHT_OFF", 5},
    };
    for (size_t I = 0; I < std::size(Cases); ++I)
        EXPECT_EQ(Cases[I].Entry->StateFromName(FName(Cases[I].Name)), Cases[I].State) << "case " << I;

    // The names a state is made of include its transitions.
    std::vector<FName> Names;
    ASSERT_TRUE(Plain.ListStateNames(0, Names));
    EXPECT_EQ(Names.size(), 4u);
    EXPECT_NE(std::find(Names.begin(), Names.end(), FName(u"sVLIGHT_TransitionTo_ON")), Names.end());
    ASSERT_TRUE(Console.ListStateNames(3, Names));
    EXPECT_EQ(Names.size(), 2u);
    EXPECT_FALSE(NoShoot.ListStateNames(1, Names)) << "an unshootable light is never stuck";
    std::vector<int32_t> Uses = {1, 2, 3};
    FAIKBPushButtonEntry::ResetUse(Uses);
    EXPECT_EQ(Uses, std::vector<int32_t>{5});
}

TEST_F(DeviceEntryTest, ASeenDeviceAllowsOnlyWhatItsStateLets)
{
    AAIController* AI = MakeMerc(RoomA);
    FAIKBECCEntry Console(AI->KnowledgeBase);
    FAIKBVisualLightEntry Light(AI->KnowledgeBase);
    const struct
    {
        FAIKBDeviceEntry* Entry;
        int32_t Perceived;
        uint8_t State;
        int32_t Action;
        bool Allowed;
    } Cases[] = {
        {&Console, 1, 0, 1, true},  {&Console, 1, 1, 1, false}, {&Console, 1, 6, 7, true},
        {&Console, 1, 5, 7, false}, {&Console, 1, 3, 9, true},  // not a console's action
        {&Console, 0, 1, 1, true},                              // unseen: anything
        {&Light, 1, 0, 17, true},   {&Light, 1, 3, 17, false},  {&Light, 1, 3, 20, true},
        {&Light, 1, 1, 18, true},   {&Light, 0, 3, 17, true},
    };
    for (const auto& Case : Cases)
    {
        Case.Entry->PerceivedNow = Case.Perceived;
        Case.Entry->State = Case.State;
        EXPECT_EQ(Case.Entry->AllowsAction(Case.Action), Case.Allowed)
            << "type " << Case.Entry->Type << " state " << int32_t(Case.State) << " action " << Case.Action;
    }
}

// A console's trouble count is its error messages and, while it has any,
// two more for each door of the level hacked open or being hacked open.
TEST_F(DeviceEntryTest, AConsolesTroublesAreItsErrorsAndWhileItHasAnyTheHackedDoors)
{
    AAIController* AI = MakeMerc(RoomA);
    UAIKnowledgeBase& Kb = *AI->KnowledgeBase;
    UClass* Console = MakeActorClass(
        u"ECC", {}, [](ScriptAsm::FScriptClassBuilder& B) { B.Member<UIntProperty>(u"iErrorMessageCount"); },
        AInterestPoint::StaticClass());
    UClass* DoorClass = MakeActorClass(u"Door", {}, {}, AInterestPoint::StaticClass());
    auto* Ecc = static_cast<AInterestPoint*>(Spawn(Console, nullptr, RoomA));
    Ecc->NativeStateName = FName(u"sECC_SYSTEM_ERROR");
    int32_t* Errors = ScriptMembers::IntMember(Ecc, u"iErrorMessageCount");
    ASSERT_NE(Errors, nullptr);
    AInterestPoint* Doors[3] = {};
    for (AInterestPoint*& Door : Doors)
    {
        Door = static_cast<AInterestPoint*>(Spawn(DoorClass, nullptr, RoomB));
        CreateKnowledgeEntry(Kb, Door, AIKB_Door, DoorEntryValue);
    }
    FAIKBECCEntry Entry(&Kb);
    Entry.Object = Ecc;
    const struct
    {
        int32_t Errors;
        const char16_t* DoorStates[3];
        int32_t Troubles;
    } Cases[] = {
        {0, {u"OPENED_HACK", u"OPENING_HACK", u"CLOSED"}, 0}, // no error: hacked doors add nothing
        {1, {u"CLOSED", u"OPENED_NORMAL", u"OPENING_NORMAL"}, 1},
        {1, {u"OPENED_HACK", u"CLOSED", u"CLOSED"}, 3},
        {4, {u"OPENED_HACK", u"OPENING_HACK", u"OPENING_NORMAL"}, 8},
    };
    for (const auto& Case : Cases)
    {
        *Errors = Case.Errors;
        for (size_t I = 0; I < std::size(Doors); ++I)
            Doors[I]->NativeStateName = FName(Case.DoorStates[I]);
        int32_t Changed = 0;
        Entry.Perceive(AI, Ecc, RoomA, 1, Changed, 0);
        EXPECT_EQ(Entry.TroubleCount, Case.Troubles) << Case.Errors << " errors, " << Case.Troubles;
    }
    EXPECT_EQ(Entry.State, 6) << "in system error";
}

// A console in the level is known from the start, placed where it is used
// on the walkable mesh, with its seven choices; a stimulus of it refreshes
// that entry; the rows of actors follow their classes.
TEST_F(DeviceEntryTest, ConsolesAreKnownFromTheStartAndActorsLandInTheirRows)
{
    UClass* Console = MakeActorClass(u"ECC", {}, {}, AInterestPoint::StaticClass());
    UClass* Button = MakeActorClass(u"PushButton", {});
    UClass* Breaker = MakeActorClass(u"CircuitBreaker", {});
    UClass* Light = MakeActorClass(u"VisualLight", {});
    AActor* Panel = Spawn(Console, nullptr, RoomB + FVector(0, 0, 500)); // above the floor
    AAIController* AI = MakeMerc(RoomA);
    UAIKnowledgeBase& Kb = *AI->KnowledgeBase;

    ASSERT_EQ(Kb.Rows[AIKB_ECC].size(), 1u);
    auto* Entry = dynamic_cast<FAIKBECCEntry*>(Kb.Rows[AIKB_ECC][0].get());
    ASSERT_NE(Entry, nullptr);
    EXPECT_EQ(Entry->Object, Panel);
    EXPECT_EQ(Entry->Usable, 1);
    ASSERT_EQ(Entry->StateStamps.size(), 7u);
    EXPECT_FLOAT_EQ(Entry->StateStamps[0].Stamp, 0.1f) << "a console without a state reads as on";
    EXPECT_GE(FindTriangle(*Mesh, Entry->GetNavLocation() + FVector(0, 0, 20), -1), 0) << "used from the floor";
    const FVector Off = Entry->GetNavLocation() - RoomB;
    EXPECT_LT(Off.X * Off.X + Off.Y * Off.Y, 200.0f * 200.0f);
    EXPECT_FLOAT_EQ(Entry->Intensity, 1.0f);
    EXPECT_EQ(TakeStimulus(Kb, Panel, Panel->msPosition.Location, 1.0f, 1, nullptr), Entry);
    auto Copy = Entry->Clone();
    EXPECT_NE(dynamic_cast<FAIKBECCEntry*>(Copy.get()), nullptr);
    EXPECT_EQ(static_cast<FAIKBECCEntry*>(Copy.get())->StateStamps.size(), 7u);

    APawn* Spy = MakePawn(RoomB, true);
    const struct
    {
        AActor* Actor;
        int32_t Type;
    } Rows[] = {
        {Panel, AIKB_ECC},
        {Spawn(Button, nullptr, RoomA), AIKB_PushButton},
        {Spawn(Breaker, nullptr, RoomA), AIKB_Type6},
        {Spawn(Light, nullptr, RoomA), AIKB_VisualLight},
        {Spy, AIKB_EnemyPawn},
        {Spawn(MakeActorClass(u"Crate", {}), nullptr, RoomA), AIKB_Other},
    };
    for (const auto& Row : Rows)
    {
        EXPECT_EQ(KnowledgeTypeOfActor(Row.Actor, Kb), Row.Type) << Row.Type;
        // Each device row makes its own class.
        if (Row.Type >= AIKB_Type6 && Row.Type <= AIKB_PushButton)
        {
            const int32_t Index = CreateKnowledgeEntry(Kb, Row.Actor, Row.Type, 0);
            EXPECT_NE(dynamic_cast<FAIKBDeviceEntry*>(Kb.Entry(Row.Type, Index)), nullptr) << Row.Type;
        }
    }

    // The queries by actor look in the actor's own row: a second usable
    // value of the console is found by its value, all by the actor.
    const int32_t Second = CreateKnowledgeEntry(Kb, Panel, AIKB_ECC, 2);
    auto* SecondEntry = static_cast<FAIKBECCEntry*>(Kb.Entry(AIKB_ECC, Second));
    FAIKBEntry* Found = nullptr;
    EXPECT_TRUE(FindEntryOfActorWithValue(Panel, Kb, 2, Found));
    EXPECT_EQ(Found, SecondEntry);
    EXPECT_TRUE(FindEntryOfActorWithValue(Panel, Kb, 0, Found));
    EXPECT_EQ(Found, Entry);
    EXPECT_FALSE(FindEntryOfActorWithValue(Panel, Kb, 5, Found));
    EXPECT_EQ(Found, nullptr);
    EXPECT_FALSE(FindEntryOfActorWithValue(nullptr, Kb, 0, Found));
    std::vector<FAIKBEntry*> OfPanel{nullptr};
    // The population's entry, the one the row table above made, the second value.
    EXPECT_EQ(CollectEntriesOfActor(Kb, OfPanel, Panel), 3);
    EXPECT_EQ(OfPanel, (std::vector<FAIKBEntry*>{nullptr, Entry, Kb.Entry(AIKB_ECC, 1), SecondEntry})) << "appended";
    EXPECT_EQ(CollectEntriesOfActor(Kb, OfPanel, Spy), 0) << "no entry about the spy yet";
    std::vector<FAIKBLookDirection*> Samples;
    ListSpaceSamples(Samples, Kb);
    ASSERT_EQ(Samples.size(), 14u);
    EXPECT_EQ(Samples.front(), &Kb.LookDirections[0]);
    EXPECT_EQ(Samples.back(), &Kb.LookDirections[13]);
}
