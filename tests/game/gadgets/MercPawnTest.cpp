// The mercenary's body: its state skins, the steadiness and exertion its
// speed drives, the motion tracker's range, direction and marks, and the
// chained pawn hooks that pass every operation on to those before them.

#include "game/gadgets/GadgetTestSupport.h"

#include "engine/actor/ControllerRecords.h"
#include "engine/actor/ModuleReplication.h"
#include "engine/actor/PawnHooks.h"
#include "engine/actor/ScriptMembers.h"
#include "game/gadgets/GadgetContext.h"
#include "game/gadgets/MercPawn.h"
#include "game/versus/PawnTickAddition.h"
#include "pawn/core/PawnClasses.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace
{
// Drives the mercenary's body code on a small test level: skins, steadiness, the motion tracker,
// torch flicker, zone stays and the torch flag's replication. The base fixture spawns a living
// mercenary at the origin and a class of trackable actors whose members are found by name. One
// FMotionTrackerState runs through a test's tracker passes, so each pass depends on the marks and
// times left by the earlier ones. The later fixture adds replicated torch flags and installs the
// mercenary's tick in the global hook chain, which has to be removed again before the level goes
// down.
class MercPawnTest : public GadgetBoxLevelTest
{
protected:
    void SetUp() override
    {
        GadgetBoxLevelTest::SetUp();
        // The tracker reads these members by name, so a plain script class carrying the three of
        // them is enough to stand for anything it can detect.
        TrackedClass = MakeActorClass(u"TrackedThing", {},
                                      [](ScriptAsm::FScriptClassBuilder& B)
                                      {
                                          B.Member<UBoolProperty>(TrackableMember);
                                          B.Member<UByteProperty>(TrackerOffMember);
                                          B.Member<UFloatProperty>(DetectionValueMember);
                                      });
        Merc = static_cast<APawn*>(Spawn(APawn::StaticClass(), nullptr, FVector(0.0f, 0.0f, 0.0f)));
        // The tracker does nothing for a pawn without health, so every test that expects a
        // detection relies on this.
        Merc->Health = 100;
    }

    // A trackable actor moving at 400 units a second.
    AActor* Tracked(const FVector& Location)
    {
        AActor* Actor = Spawn(TrackedClass, nullptr, Location);
        ScriptMembers::SetBoolMember(Actor, TrackableMember, true);
        // The movement is sideways to the mercenary's view, so the speed alone counts and the
        // actor need not be approaching him.
        Actor->msPhysics.Velocity = FVector(0.0f, 400.0f, 0.0f);
        return Actor;
    }

    // Reads the detection value the tracker writes on the actor itself: 1 while detected, 0
    // otherwise. It is separate from the screen marks kept in State.Marks, and tests check both.
    static float Mark(AActor* Actor) { return *ScriptMembers::FloatMember(Actor, DetectionValueMember); }

    // One tracker pass (past its period).
    int32_t Pass() { return TickMotionTracker(*Merc, ViewFrom(Merc->msPosition.Location), 0.03f, State); }
    // Pass() builds a fresh view from the mercenary's current place each time, while the
    // projection test passes a fixed viewpoint or widens the view before use.
    FMotionTrackerView ViewFrom(const FVector& Viewpoint) const
    {
        return MotionTrackerViewOf(*Merc, Viewpoint, nullptr);
    }

    UClass* TrackedClass = nullptr;
    APawn* Merc = nullptr;
    // Carried from pass to pass: it holds the marks, the time of the last new detection and the
    // hold time, so the order of passes within a test matters.
    FMotionTrackerState State;
};
} // namespace

// Slot 0 shows the lamp skin whenever the lamp is on, whatever the action; with it off, action 0
// gives the default skin and the amp action leaves the slot null. Slot 2 depends on the action
// alone. Action 5 stands for a value with no skin of its own.
TEST_F(MercPawnTest, StateSkinsFollowTheActionStateAndTheLamp)
{
    UObject* Default = Spawn(TestActorClass());
    UObject* Amp = Spawn(TestActorClass());
    UObject* Percent = Spawn(TestActorClass());
    UObject* Lamp = Spawn(TestActorClass());
    const FMercStateSkins Skins{Default, Amp, Percent, Lamp};
    struct
    {
        uint8_t Action;
        bool bLamp;
        UObject* Skin0;
        UObject* Skin2;
    } const Cases[] = {
        {0, false, Default, nullptr},
        {MercActionPercent, true, Lamp, Percent},
        {MercActionAmp, false, nullptr, Amp},
        {5, true, Lamp, nullptr},
    };
    for (const auto& Case : Cases)
    {
        // Emptied first, so that a skin left by the previous case cannot pass for one set by this
        // call; the count must come back to 3 even where slots stay null.
        Merc->EmptySkins();
        ApplyMercStateSkins(*Merc, Case.Action, Case.bLamp, Skins);
        ASSERT_EQ(Merc->GetSkinCount(), 3) << int(Case.Action);
        EXPECT_EQ(Merc->GetSkin(0), Case.Skin0) << int(Case.Action);
        EXPECT_EQ(Merc->GetSkin(2), Case.Skin2) << int(Case.Action);
    }
}

// The function takes the squared speed, the step's seconds and the limits, and changes both values
// in place, so the three phases below build on one another.
TEST_F(MercPawnTest, RunningWearsTheSteadinessDownWithinItsLimits)
{
    FMercSteadiness Limits;
    Limits.SteadyMax = 100.0f;
    Limits.SteadyMin = 70.0f;
    Limits.SteadyFallRate = 10.0f;
    Limits.SteadyRiseRate = 5.0f;
    Limits.ExertMax = 1.0f;
    Limits.ExertMin = 0.0f;
    float Steady = 100.0f, Exert = 0.0f;
    // 250 units a second for two seconds.
    for (int Step = 0; Step < 100; ++Step)
        UpdateMercSteadiness(250.0f * 250.0f, 0.02f, Limits, Steady, Exert);
    // 100 steps of 0.02 are 2 seconds, and a fall of 10 a second takes 100 down to 80. The
    // tolerance allows for the rounding of a hundred small additions.
    EXPECT_NEAR(Steady, 80.0f, 1e-3f);
    // Exertion moves the other way: 2 seconds of running raise it by 0.2, which is 0.1 a second.
    EXPECT_NEAR(Exert, 0.2f, 1e-4f);
    for (int Step = 0; Step < 200; ++Step)
        UpdateMercSteadiness(250.0f * 250.0f, 0.02f, Limits, Steady, Exert);
    // After 6 seconds in all the fall would reach 40, but it is held at SteadyMin. The comparison
    // is exact because a clamped value carries no rounding.
    EXPECT_FLOAT_EQ(Steady, 70.0f) << "never below its lowest";
    // Walking (200 units a second is not running) brings it back up.
    UpdateMercSteadiness(200.0f * 200.0f, 1.0f, Limits, Steady, Exert);
    // One second at the rise rate of 5 lifts 70 to 75, so the fall cut off by the limit is not
    // owed and recovery starts at once.
    EXPECT_FLOAT_EQ(Steady, 75.0f);
    // Exertion had grown to about 0.6 over the 6 seconds of running, and one second of walking
    // takes 0.1 off again.
    EXPECT_NEAR(Exert, 0.5f, 1e-4f);
}

// Each actor but Near fails exactly one condition, so a wrong mark points to the rule that broke.
// The later steps move Near and the level's clock by hand to part the hold time from the detection
// itself.
TEST_F(MercPawnTest, TheTrackerMarksMovingActorsInFrontWithinRangeOnce)
{
    // Near and Far lie one unit either side of a reach of 3000, both straight ahead, so that only
    // the distance tells them apart.
    AActor* Near = Tracked(FVector(2999.0f, 0.0f, 0.0f));
    AActor* Far = Tracked(FVector(3001.0f, 0.0f, 0.0f));
    AActor* Behind = Tracked(FVector(-500.0f, 0.0f, 0.0f));
    AActor* Still = Tracked(FVector(500.0f, 0.0f, 0.0f));
    // At 100 units a second he is moving, but too slowly to be detected; the others keep the 400
    // that Tracked() gives.
    Still->msPhysics.Velocity = FVector(0.0f, 100.0f, 0.0f);
    AActor* Hiding = Tracked(FVector(500.0f, 100.0f, 0.0f));
    *ByteMemberOf(Hiding, TrackerOffMember) = 1;

    // Not before a period has passed.
    EXPECT_EQ(TickMotionTracker(*Merc, ViewFrom(Merc->msPosition.Location), 0.01f, State), 0);
    EXPECT_EQ(Mark(Near), 0.0f);
    // The result counts new detections in this pass, not the actors currently marked: the next
    // pass returns 0 although Near keeps his mark.
    EXPECT_EQ(Pass(), 1);
    EXPECT_EQ(Mark(Near), 1.0f);
    for (AActor* Ignored : {Far, Behind, Still, Hiding})
        EXPECT_EQ(Mark(Ignored), 0.0f);
    EXPECT_FLOAT_EQ(State.LastDetectionTime, Info->TimeSeconds);
    EXPECT_EQ(Pass(), 0) << "counted once";

    // Out of reach, the mark stays for the hold time after the last new detection.
    State.HoldTime = 1.0f;
    // Behind the mercenary, so Near can no longer be detected and only the hold time keeps him
    // marked.
    Near->msPosition.Location = FVector(-100.0f, 0.0f, 0.0f);
    Info->TimeSeconds += 0.5f;
    ASSERT_EQ(State.Marks.size(), 1u);
    // Near has moved since this place was worked out, so an unchanged X proves that a held mark
    // keeps its old place and is not projected anew.
    const float HeldX = State.Marks[0].X;
    Pass();
    EXPECT_EQ(Mark(Near), 1.0f);
    ASSERT_EQ(State.Marks.size(), 1u) << "a held detection keeps its mark";
    EXPECT_EQ(State.Marks[0].Actor, Near);
    EXPECT_EQ(State.Marks[0].X, HeldX);
    // Now 1.1 seconds after the last new detection, past the hold time of 1. Both the value on the
    // actor and the screen mark must go together.
    Info->TimeSeconds += 0.6f;
    Pass();
    EXPECT_EQ(Mark(Near), 0.0f);
    EXPECT_TRUE(State.Marks.empty());

    // A dead mercenary tracks nothing.
    Near->msPosition.Location = FVector(100.0f, 0.0f, 0.0f);
    // Near is moved in front and within reach first, so the missing health is the only thing left
    // that can make the pass return 0.
    Merc->Health = 0;
    EXPECT_EQ(Pass(), 0);
}

namespace
{
// Records which pawn operations reach it.
class FRecordingPawnHooks final : public FPawnHooks
{
public:
    // The comma operator notes the call and then returns 1, so the caller gets a nonzero tick
    // result.
    int32_t TickActor(APawn*, float, int32_t) override { return Note("tick"), 1; }
    void StepPhysics(APawn*, float) override { Note("step"); }
    void SetPhysics(APawn*, uint8_t, AActor*, const FVector*) override { Note("physics"); }
    void NotifyBump(APawn*, AActor*) override { Note("bump"); }
    void NotifyAnimEnd(APawn*, FName, int32_t) override { Note("animend"); }
    void SampleVisibility(APawn*) override { Note("visibility"); }
    void TearDown(APawn*) override { Note("teardown"); }
    int32_t* BuildReplicationList(APawn*, const uint8_t*, int32_t* Cursor, FRepReferenceContext*) override
    {
        Note("replication");
        // Handing back the cursor it was given lets the test see that the chained hooks return
        // this result rather than one of their own.
        return Cursor;
    }
    void Note(const char* What) { Seen.push_back(What); }
    std::vector<std::string> Seen;
};

// The smallest addition: it overrides only the step after the tick, so every other operation has
// to be passed on by the base class.
class FCountingAddition final : public FPawnTickAddition
{
public:
    int32_t Ticks = 0;

protected:
    void AfterTick(APawn*, float) override { ++Ticks; }
};
} // namespace

// The recorder is placed at the bottom of the chain and the addition on top of it. All calls go
// through GPawnHooks, so whatever the recorder sees has come through the addition.
TEST_F(MercPawnTest, AChainedTickAdditionPassesEveryPawnOperationOn)
{
    // The global chain outlives the test, so the earlier head is kept here and put back once the
    // two local hook objects are out of use.
    FPawnHooks* Before = GPawnHooks;
    FRecordingPawnHooks Below;
    GPawnHooks = &Below;
    FCountingAddition Added;
    Added.Install();
    Added.Install(); // once only
    ASSERT_EQ(GPawnHooks, &Added);
    int32_t Cursor[4] = {};
    GPawnHooks->TickActor(Merc, 0.1f, 0);
    GPawnHooks->StepPhysics(Merc, 0.1f);
    GPawnHooks->SetPhysics(Merc, 1, nullptr, nullptr);
    GPawnHooks->NotifyBump(Merc, nullptr);
    GPawnHooks->NotifyAnimEnd(Merc, FName(), 0);
    GPawnHooks->SampleVisibility(Merc);
    GPawnHooks->TearDown(Merc);
    EXPECT_EQ(GPawnHooks->BuildReplicationList(Merc, nullptr, Cursor, nullptr), Cursor);
    // Comparing the whole list checks order and number as well: a call dropped, or passed on twice
    // by the second Install, would change it.
    EXPECT_EQ(Below.Seen, (std::vector<std::string>{"tick", "step", "physics", "bump", "animend", "visibility",
                                                    "teardown", "replication"}));
    EXPECT_EQ(Added.Ticks, 1);
    Added.Remove();
    // Removing the addition must make the hooks it was placed over the head again.
    EXPECT_EQ(GPawnHooks, &Below);
    GPawnHooks = Before;
}

// The pawn's DisturbValue is copied to its controller on a flicker of either kind, while
// MercFlag_Disturbed is set only when the second argument is true. The end clears both, and the
// tracker works again with the same State.
TEST_F(MercPawnTest, ADisturbedTorchMarksTheMercenaryAndStopsHisTrackerUntilItEnds)
{
    int32_t Count = 0;
    // The native pawn classes have to be registered and the pending registrations processed before
    // APawnMerc can serve as the parent of a script class.
    const FNativeClassRow* Rows = GetPawnNativeRecords(Count);
    RegisterNativeClassRows(FName(u"LevelTests", FNAME_Add), Rows, Count);
    ProcessPendingRegistrations();
    UClass* MercClass = MakeActorClass(u"FlickerMerc", {},
                                       [](ScriptAsm::FScriptClassBuilder& B)
                                       {
                                           B.Member<UIntProperty>(u"MercFlags");
                                           B.Member<UIntProperty>(u"DisturbValue");
                                       },
                                       APawnMerc::StaticClass());
    // The controller needs a DisturbValue of its own, since the flicker writes the pawn's value
    // there: 7 goes in and the end puts 0 back.
    UClass* ControllerClass =
        MakeActorClass(u"FlickerController", {},
                       [](ScriptAsm::FScriptClassBuilder& B) { B.Member<UIntProperty>(u"DisturbValue"); },
                       AController::StaticClass());
    auto* Disturbed = static_cast<APawn*>(Spawn(MercClass));
    ASSERT_NE(Disturbed, nullptr);
    Disturbed->Health = 100;
    auto* Controller = static_cast<AController*>(Spawn(ControllerClass));
    Disturbed->Controller = Controller;
    *ScriptMembers::IntMember(Disturbed, u"DisturbValue") = 7;
    Tracked(FVector(500.0f, 0.0f, 0.0f));

    // The second kind of flicker alone does not mark him.
    MercTorchFlicker(Disturbed, false);
    EXPECT_EQ(*ScriptMembers::IntMember(Controller, u"DisturbValue"), 7);
    EXPECT_EQ(*ScriptMembers::IntMember(Disturbed, u"MercFlags"), 0);
    MercTorchFlicker(Disturbed, true);
    EXPECT_EQ(*ScriptMembers::IntMember(Disturbed, u"MercFlags"), int32_t(MercFlag_Disturbed));
    MercTorchFlicker(Disturbed, false);
    EXPECT_EQ(*ScriptMembers::IntMember(Disturbed, u"MercFlags"), int32_t(MercFlag_Disturbed)) << "stays marked";
    EXPECT_EQ(TickMotionTracker(*Disturbed, MotionTrackerViewOf(*Disturbed, FVector(), nullptr), 0.03f, State), 0) << "a disturbed tracker sees nothing";

    MercTorchFlickerEnd(Disturbed);
    EXPECT_EQ(*ScriptMembers::IntMember(Controller, u"DisturbValue"), 0);
    EXPECT_EQ(*ScriptMembers::IntMember(Disturbed, u"MercFlags"), 0);
    // The same actor that gave 0 while he was disturbed now counts as new, which shows that the
    // earlier pass left no mark on it.
    EXPECT_EQ(TickMotionTracker(*Disturbed, MotionTrackerViewOf(*Disturbed, FVector(), nullptr), 0.03f, State), 1);

    // Another side's pawn is left alone.
    MercTorchFlicker(Merc, true);
    // Merc is a plain APawn without the MercFlags and DisturbValue members, so both calls have to
    // return without reaching for them; there is no value to compare afterwards.
    MercTorchFlickerEnd(Merc);
}

// One body goes through the three outcomes in turn, and each reset must replace the skins the last
// one left: first 3 or more slots, then none, then 5.
TEST_F(MercPawnTest, ResettingTheSkinsGivesTheLocalBodyItsMeshOthersTheirStateAndTheFirstPersonViewItsHiddenGear)
{
    int32_t Count = 0;
    const FNativeClassRow* Rows = GetPawnNativeRecords(Count);
    RegisterNativeClassRows(FName(u"LevelTests", FNAME_Add), Rows, Count);
    ProcessPendingRegistrations();
    UClass* MercClass = MakeActorClass(
        u"SkinnedMerc", {},
        [](ScriptAsm::FScriptClassBuilder& B)
        {
            B.Member<UIntProperty>(u"SkinFlags");
            for (const char16_t* Name : {u"ActionState", u"ActionStateApplied", u"LampState", u"LampStateApplied"})
                B.Member<UByteProperty>(Name);
            for (const char16_t* Name : {u"HiddenSkin", u"StateSkinDefault", u"StateSkinAmp", u"StateSkinPercent",
                                         u"StateSkinLamp"})
                B.Member<UObjectProperty>(Name);
        },
        APawnMerc::StaticClass());
    auto* Other = static_cast<APawn*>(Spawn(MercClass));
    ASSERT_NE(Other, nullptr);
    UObject* Percent = Spawn(TestActorClass());
    UObject* Hidden = Spawn(TestActorClass());
    *ScriptMembers::ObjectMember(Other, u"StateSkinPercent") = Percent;
    *ScriptMembers::ObjectMember(Other, u"HiddenSkin") = Hidden;
    *ByteMemberOf(Other, u"ActionState") = MercActionPercent;

    // Without a local player on a team nothing changes.
    EXPECT_FALSE(ResetMercSkins(*Other));
    auto* Local = static_cast<APlayerController*>(Spawn(APlayerController::StaticClass()));
    Local->PlayerReplicationInfo = static_cast<APlayerReplicationInfo*>(Spawn(APlayerReplicationInfo::StaticClass()));
    // The reset needs a local player who has a team; until this chain of controller, replication
    // info and level info is in place it returns false and leaves the body as it is.
    Local->PlayerReplicationInfo->TeamIndex = 0;
    Info->LocalPlayerController = Local;

    // Another player's mercenary shows his state.
    ASSERT_TRUE(ResetMercSkins(*Other));
    ASSERT_GE(Other->GetSkinCount(), 3);
    EXPECT_EQ(Other->GetSkin(2), Percent);
    // The reset also records which action state the skins now show, so the applied state matches
    // the wanted one.
    EXPECT_EQ(*ByteMemberOf(Other, u"ActionStateApplied"), MercActionPercent);

    // The local player's own body keeps its mesh's materials.
    Other->Controller = Local;
    ASSERT_TRUE(ResetMercSkins(*Other));
    // No skin entries at all means that the mesh draws with its own materials, so the three slots
    // filled by the previous reset must be emptied, not merely overwritten.
    EXPECT_EQ(Other->GetSkinCount(), 0);

    // In the first-person view the head and gear are hidden.
    *ScriptMembers::IntMember(Other, u"SkinFlags") = int32_t(MercSkin_FirstPerson);
    ASSERT_TRUE(ResetMercSkins(*Other));
    ASSERT_EQ(Other->GetSkinCount(), 5);
    // Slot 0 is left null, so the mesh's own material shows there, while slots 1 to 4 take the
    // HiddenSkin object.
    EXPECT_EQ(Other->GetSkin(0), nullptr);
    for (int32_t Slot = 1; Slot < 5; ++Slot)
        EXPECT_EQ(Other->GetSkin(Slot), Hidden) << Slot;
    EXPECT_EQ(*ScriptMembers::IntMember(Other, u"SkinFlags"), int32_t(MercSkin_FirstPerson));
}

// First each case is projected alone, without a tracker pass; then whole passes check that an
// actor the projection rejects is not detected either.
TEST_F(MercPawnTest, ATrackedActorIsMarkedWhereItShowsOnTheScreenAndOnlyInsideTheView)
{
    // The mercenary looks along +X through a 90-degree, 4:3 view.
    struct FCase
    {
        const char* Name;
        FVector At;
        float Radius, Height;
        // At 90 degrees the half-width equals the distance ahead, and the half-height is three
        // quarters of it. At 1000 ahead, 1100 to the side is past 1000 and 800 down is past 750,
        // so neither is shown.
        bool bShown;
        // X and Y run from 0 to 1 with Y growing downwards: 150 of 300 to the right gives 0.5 +
        // 0.25 = 0.75, and 112.5 of 225 up gives 0.5 - 0.25 = 0.25. Size is held between 0.05 and
        // 5: the tall case would come to about 13.3, the far one to about 0.007.
        float X, Y, Size;
    } const Cases[] = {
        // Straight ahead: the middle; a 30-unit cylinder 300 ahead spans
        // 30/300 of the half-width and 30/225 of the half-height: the size
        // is half of the larger.
        {"ahead", FVector(300, 0, 0), 30, 30, true, 0.5f, 0.5f, 0.5f * 30.0f / 225.0f},
        {"small ones count as 30 units", FVector(300, 0, 0), 5, 5, true, 0.5f, 0.5f, 0.5f * 30.0f / 225.0f},
        {"wide ones by their width", FVector(300, 0, 0), 90, 30, true, 0.5f, 0.5f, 0.5f * 90.0f / 300.0f},
        {"right of the middle", FVector(300, 150, 0), 30, 30, true, 0.75f, 0.5f, 0.5f * 30.0f / 225.0f},
        {"above the middle", FVector(300, 0, 112.5f), 30, 30, true, 0.5f, 0.25f, 0.5f * 30.0f / 225.0f},
        {"tall and near", FVector(100, 0, 0), 30, 2000, true, 0.5f, 0.5f, 5.0f},
        {"far and thin", FVector(2900, 0, 0), 30, 30, true, 0.5f, 0.5f, 0.05f},
        {"beyond the view's side", FVector(1000, 1100, 0), 30, 30, false, 0, 0, 0},
        {"below the view", FVector(1000, 0, -800), 30, 30, false, 0, 0, 0},
        {"behind", FVector(-1000, 0, 0), 30, 30, false, 0, 0, 0},
    };
    const FMotionTrackerView View = ViewFrom(FVector());
    for (const FCase& Case : Cases)
    {
        SCOPED_TRACE(Case.Name);
        AActor* Actor = Tracked(Case.At);
        Actor->msCollision.CollisionRadius = Case.Radius;
        Actor->msCollision.CollisionHeight = Case.Height;
        // Hides the fixture's Mark() inside the loop only; the checks after the loop call the
        // function again.
        FMotionTrackerMark Mark;
        const bool bShown = ProjectMotionTrackerMark(View, *Actor, Mark);
        Actor->msPosition.Location = FVector(0, 0, -100000); // out of the passes below
        ASSERT_EQ(bShown, Case.bShown);
        // A rejected actor has no meaningful place or size, so the mark is compared only for those
        // shown.
        if (!Case.bShown)
            continue;
        EXPECT_EQ(Mark.Actor, Actor);
        EXPECT_NEAR(Mark.X, Case.X, 1e-4f);
        EXPECT_NEAR(Mark.Y, Case.Y, 1e-4f);
        EXPECT_NEAR(Mark.Size, Case.Size, 1e-4f);
    }

    // A pass marks the reached actors only, each at its place; an actor
    // outside the view is not detected at all.
    AActor* Seen = Tracked(FVector(1000, 500, 0));
    AActor* Outside = Tracked(FVector(1000, 1100, 0));
    Pass();
    EXPECT_EQ(Mark(Seen), 1.0f);
    EXPECT_EQ(Mark(Outside), 0.0f);
    ASSERT_EQ(State.Marks.size(), 1u);
    EXPECT_EQ(State.Marks[0].Actor, Seen);
    // 500 to the right at 1000 ahead is half of the half-width, hence 0.75.
    EXPECT_NEAR(State.Marks[0].X, 0.75f, 1e-4f);
    // A wider view takes the outside one in.
    FMotionTrackerView Wide = ViewFrom(FVector());
    // The tangent of half the angle, 60 degrees, is about 1.73, so the half-width at 1000 ahead
    // grows to about 1732 and takes in the actor at 1100.
    Wide.FovDegrees = 120.0f;
    TickMotionTracker(*Merc, Wide, 0.03f, State);
    EXPECT_EQ(Mark(Outside), 1.0f);
    // The actor seen before keeps its mark beside the new one.
    EXPECT_EQ(State.Marks.size(), 2u);
}

// The steps share one FMercZoneStay, so their order matters. The seconds of the entering step are
// not added to the stay: with them the third step would stand at 20.1 and already count. Exactly
// 20 is not enough; 20.5 is.
TEST_F(MercPawnTest, EnteringAZoneCountsOnceAndAStayOfTwentySecondsCountsOnceMore)
{
    FMercZoneStay Stay;
    struct FStep
    {
        int32_t Tag;
        float Seconds;
        int32_t Counted;
    } const Steps[] = {
        {7, 0.1f, MercZoneEnteredStat}, // a new zone
        {7, 10.0f, 0},
        {7, 10.0f, 0},                  // 20 seconds: not yet more
        {7, 0.5f, MercZoneStayedStat},  // past 20
        {7, 30.0f, 0},                  // counted once a stay
        {9, 0.1f, MercZoneEnteredStat}, // another zone starts over
        {7, 25.0f, MercZoneEnteredStat}, // back in the first: the time counts from now
        {7, 25.0f, MercZoneStayedStat},
    };
    for (const FStep& Step : Steps)
    {
        SCOPED_TRACE(testing::Message() << Step.Tag << " " << Step.Seconds);
        EXPECT_EQ(UpdateMercZoneStay(Step.Tag, Step.Seconds, Stay), Step.Counted);
        // The tag is remembered on every step, whether or not anything was counted, and that is
        // how the next step tells a new zone from the same one.
        EXPECT_EQ(Stay.LastZoneTag, Step.Tag);
    }
}

namespace
{
// The mercenaries' bodies with the torch flag their script classes send.
class MercTorchFlagTest : public MercPawnTest
{
protected:
    void SetUp() override
    {
        MercPawnTest::SetUp();
        int32_t Count = 0;
        const FNativeClassRow* Rows = GetPawnNativeRecords(Count);
        RegisterNativeClassRows(FName(u"LevelTests", FNAME_Add), Rows, Count);
        ProcessPendingRegistrations();
        // All three classes get the same replicated flag, so a difference in what is sent comes
        // from the kind of body and not from a missing member.
        const auto Flag = [](ScriptAsm::FScriptClassBuilder& B)
        { B.Member<UBoolProperty>(MercTorchLightUseMember, PropReplicated); };
        PlayerMercClass = MakeActorClass(u"TorchMerc", {}, Flag, APawnMerc::StaticClass());
        // This class and OtherClass have the same parent and the same member, and differ only in
        // the name by which the computer's mercenary is known.
        NPCMercClass = MakeActorClass(NPCMercClassName, {}, Flag, APawn::StaticClass());
        OtherClass = MakeActorClass(u"TorchSpy", {}, Flag, APawn::StaticClass());
        ResetModuleReplicationCache();
        SavedHooks = GPawnHooks;
        // The chain starts out empty, so that the mercenary's tick is the only addition at work in
        // these tests.
        GPawnHooks = nullptr;
        InstallMercPawnTick();
    }
    void TearDown() override
    {
        // Undone in the reverse order of SetUp: the tick leaves the test's own chain first, then
        // the saved hooks return, and only then does the level go down.
        RemoveMercPawnTick();
        GPawnHooks = SavedHooks;
        MercPawnTest::TearDown();
    }

    // What the body's list holds of the torch flag against its earlier copy.
    static bool SendsFlag(APawn* Pawn, const std::vector<uint8_t>& Was)
    {
        const UProperty* Flag = FindNamedProperty(Pawn->GetClass(), MercTorchLightUseMember);
        // Filled with -1, which is no replication index, and only the part up to the returned end
        // is searched. The count must be exactly 1, so a flag listed twice fails as well.
        std::vector<int32_t> List(512, -1);
        int32_t* End = Pawn->BuildReplicationList(Was.data(), List.data(), nullptr);
        return std::count(List.data(), End, Flag->ReplicationIndex) == 1;
    }
    static std::vector<uint8_t> CopyOf(APawn* Pawn)
    {
        // The size comes from the object's own class, so the copy takes in the members the script
        // class added, the torch flag among them.
        const auto Size = size_t(Pawn->GetClass()->GetValueBlockSize());
        std::vector<uint8_t> Copy(Size);
        std::memcpy(Copy.data(), static_cast<void*>(Pawn), Size);
        return Copy;
    }

    UClass* PlayerMercClass = nullptr;
    UClass* NPCMercClass = nullptr;
    UClass* OtherClass = nullptr;
    FPawnHooks* SavedHooks = nullptr;
};
} // namespace

// The copy taken before the change plays the part of what the client last received. The flag is
// listed only if it differs from that copy, the pawn is a mercenary and this side has authority.
TEST_F(MercTorchFlagTest, TheServerSendsAMercenarysTorchFlagWhenItChanged)
{
    struct FCase
    {
        const char* Name;
        UClass* Class;
        uint8_t Role;
        bool bChange;
        bool bSent;
    };
    const FCase Cases[] = {
        {"player's mercenary, changed", PlayerMercClass, ROLE_Authority, true, true},
        {"computer's mercenary, changed", NPCMercClass, ROLE_Authority, true, true},
        {"unchanged", PlayerMercClass, ROLE_Authority, false, false},
        {"a client's copy", PlayerMercClass, ROLE_SimulatedProxy, true, false},
        {"not a mercenary", OtherClass, ROLE_Authority, true, false},
    };
    for (const FCase& Case : Cases)
    {
        SCOPED_TRACE(Case.Name);
        auto* Pawn = static_cast<APawn*>(Spawn(Case.Class));
        ASSERT_NE(Pawn, nullptr);
        Pawn->msNetwork.Role = Case.Role;
        // Taken before the change; a copy made afterwards would already hold the new value and
        // nothing would differ.
        const std::vector<uint8_t> Was = CopyOf(Pawn);
        if (Case.bChange)
            ScriptMembers::SetBoolMember(Pawn, MercTorchLightUseMember, true);
        EXPECT_EQ(SendsFlag(Pawn, Was), Case.bSent);
        if (Case.bSent)
        {
            // A fresh copy stands for the state after sending, so the same flag must not be listed
            // a second time.
            EXPECT_FALSE(SendsFlag(Pawn, CopyOf(Pawn))) << "sent: nothing new";
        }
    }
}

// This local Merc hides the fixture's plain pawn. The steps run on one body and carry its flag
// along: the client step expects true because the server step before it set the flag.
TEST_F(MercTorchFlagTest, AComputersMercenaryTakesHisControllersTorchOnTheServerOnly)
{
    auto* Merc = static_cast<APawn*>(Spawn(NPCMercClass));
    auto* Controller = static_cast<AAIController*>(Spawn(AAIController::StaticClass()));
    ASSERT_TRUE(Merc && Controller);
    Merc->Controller = Controller;
    Merc->msNetwork.Role = ROLE_Authority;
    ASSERT_TRUE(IsNPCMercBody(Merc));
    ASSERT_TRUE(IsMercBody(Merc));
    struct FStep
    {
        bool bTorchOn;
        uint8_t Role;
        bool bFlag, bDirty;
    } const Steps[] = {
        {true, ROLE_Authority, true, true},
        {true, ROLE_Authority, true, false}, // no change: nothing to send
        {false, ROLE_SimulatedProxy, true, false}, // a client's copy waits for the server
        {false, ROLE_Authority, false, true},
    };
    for (const FStep& Step : Steps)
    {
        SCOPED_TRACE(testing::Message() << Step.bTorchOn << " " << int(Step.Role));
        Controller->AIOptions = Step.bTorchOn ? AIOption_TorchOn : 0;
        Merc->msNetwork.Role = Step.Role;
        // Cleared before each tick, so the bit tells whether this tick marked the body for sending
        // and not an earlier one.
        Merc->msNetwork.NetFlags &= ~NF_NetDirty;
        Controller->MarkTickedIn(Level); // a pawn ticks after its controller
        ASSERT_NE(GPawnHooks->TickActor(Merc, 0.1f, 0), 0);
        EXPECT_EQ(ScriptMembers::BoolMember(Merc, MercTorchLightUseMember), Step.bFlag);
        // Dirty goes with a change made on the server: a repeated value or a client's copy must
        // leave the bit clear.
        EXPECT_EQ((Merc->msNetwork.NetFlags & NF_NetDirty) != 0, Step.bDirty);
    }
}
