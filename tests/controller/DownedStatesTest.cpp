// The states of a pawn taken out of its walk: the held mercenary turns to
// face its grabber and holds the player's view; a knocked-out pawn that
// starts to fall goes to Dead when dead and falls knocked out otherwise,
// and its landing takes it to the floor; a strike in the air pushes the pawn
// back; the sticky shock's time on the floor ends in the side's walk.

#include "ControllerTestSupport.h"

#include "controller/core/ControllerMath.h"
#include "controller/states/DownedStates.h"
#include "engine/actor/ControllerRecords.h"
#include "game/actors/DofManager.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace
{
std::string Narrow(FName Name)
{
    std::string Out;
    for (const char16_t* C = Name.GetText(); C && *C; ++C)
        Out += char(*C);
    return Out;
}

bool NoBody(AController*, const FStateEventArgs&)
{
    return false;
}
// Stand-ins for the states whose bodies other work defines.
const FStateBodyRow StandInRows[] = {
    {u"Dead", EStateEvent::BeginState, &NoBody},
    {u"FallKO_To_FloorKO", EStateEvent::BeginState, &NoBody},
};

class DownedStatesTest : public ControllerTest
{
protected:
    void SetUp() override
    {
        ControllerTest::SetUp();
        RegisterStateBodies(StandInRows, int32_t(std::size(StandInRows)));
    }
    void Enter(APawn* Pawn, const char16_t* State)
    {
        Pawn->Controller->EnterStateAtLabel(FName(State), FName(), 0);
        Recorder.Trace.clear();
    }
    // Two seconds of the player's ticks with the look stick held up (LookY 1) or down (-1).
    void LookAround(APawn* Pawn, float LookY)
    {
        APlayerController* P = PlayerOf(Pawn);
        P->LookY = LookY;
        P->LookMagnitude = 1000.0f;
        FStateEventArgs Frame;
        Frame.DeltaTime = 0.05f;
        for (int32_t I = 0; I < 40; ++I)
            RaiseStateEvent(P, EStateEvent::PlayerTick, Frame);
    }
};

// A side in a state, its look stick, and the camera pitch it ends at.
struct FPitchCase
{
    bool bSpy;
    const char16_t* State;
    float LookY;
    int32_t Pitch;
};

TEST_F(DownedStatesTest, TheHeldMercenaryFacesItsGrabberAndHoldsTheView)
{
    APawn* Merc = SpawnPlayer(false, 0.0f, -2000.0f);
    APawn* Spy = SpawnPlayer(true, -60.0f, -2060.0f);
    ASSERT_TRUE(Merc && Spy);
    APlayerController* P = PlayerOf(Merc);
    P->PlayerControllerFlags = 1u << 6;
    Merc->HoldingPawn = Spy;
    Merc->MoveRequest = FVector(50.0f, 0.0f, 0.0f);
    Enter(Merc, u"Grabbed");
    EXPECT_EQ(StateOf(Merc), FName(u"Grabbed"));
    EXPECT_EQ(P->PlayerControllerFlags, 1u << 8) << "the view keeps the pawn's pitch, no gesture";
    for (const char16_t* Held : {u"StrikeToKO", u"DropTechedOnTheFloor", u"FallKO", u"MercRotativeAttack"})
    {
        P->PlayerControllerFlags = 1u << 6;
        Enter(Merc, Held);
        EXPECT_EQ(P->PlayerControllerFlags, 1u << 8) << Narrow(FName(Held));
    }
    Enter(Merc, u"Grabbed");
    FStateEventArgs Args;
    Args.DeltaTime = 0.05f;
    RaiseStateEvent(P, EStateEvent::PlayerTick, Args);
    EXPECT_EQ(Merc->MoveRequest, FVector());
    // Away from the grabber, which stands 60 behind and 60 to the side: 45 degrees.
    EXPECT_NEAR(ControllerMath::Unsigned16(Merc->msPosition.Rotation.Yaw), 8192, 2);

    // Let go of, the pawn keeps its rotation.
    Merc->HoldingPawn = nullptr;
    const int32_t Yaw = Merc->msPosition.Rotation.Yaw;
    RaiseStateEvent(P, EStateEvent::PawnMove, Args);
    EXPECT_EQ(Merc->msPosition.Rotation.Yaw, Yaw);
}

TEST_F(DownedStatesTest, AKnockedOutFallEndsDeadOrOnTheFloor)
{
    float Lane = -2000.0f;
    for (const char16_t* State : {u"KOOnTheFloor", u"DropTechedOnTheFloor", u"FallKO_To_FloorKO"})
    {
        Lane -= 300.0f;
        APawn* Merc = SpawnPlayer(false, 0.0f, Lane);
        ASSERT_NE(Merc, nullptr);
        Enter(Merc, State);
        RaiseStateEvent(Merc->Controller, EStateEvent::MyFalling);
        EXPECT_EQ(StateOf(Merc), FName(u"FallKO"));
        EXPECT_TRUE(Traced(u"#138"));

        // A short fall lands on the floor, knocked out still and unhurt.
        Merc->FallApexZ = Merc->msPosition.Location.Z + 50.0f;
        const int32_t Health = Merc->Health;
        EXPECT_TRUE(RaiseStateEvent(Merc->Controller, EStateEvent::NotifyLanded));
        EXPECT_EQ(StateOf(Merc), FName(u"FallKO_To_FloorKO"));
        EXPECT_EQ(Merc->Health, Health);

        Enter(Merc, State);
        Merc->Health = 0;
        RaiseStateEvent(Merc->Controller, EStateEvent::MyFalling);
        EXPECT_EQ(StateOf(Merc), FName(u"Dead"));
        EXPECT_TRUE(Traced(u"#240"));
    }
}

TEST_F(DownedStatesTest, AStrikeInTheAirPushesThePawnBackAgainstTheView)
{
    APawn* Spy = SpawnPlayer(true, 0.0f, -2000.0f);
    ASSERT_NE(Spy, nullptr);
    Enter(Spy, u"StrikeToKO");
    Spy->Controller->msPosition.Rotation = FRotator(0, 16384, 0);
    RaiseStateEvent(Spy->Controller, EStateEvent::MyFalling);
    EXPECT_EQ(StateOf(Spy), FName(u"FallKO"));
    EXPECT_NEAR(Spy->msPhysics.Velocity.Y, -200.0f, 0.01f);
    EXPECT_NEAR(Spy->msPhysics.Velocity.X, 0.0f, 0.01f);
}

TEST_F(DownedStatesTest, TheStickyShockEndsInTheSidesWalkWhenItsTimeIsOver)
{
    struct FCase
    {
        bool bSpy;
        uint8_t WeaponLoaded;
        const char16_t* Walk;
    } const Cases[] = {{true, 1, u"SpyWalking"}, {true, 0, u"SpyWalking2H"}, {false, 0, u"MercWalking"}};
    float Lane = -2100.0f;
    for (const FCase& Case : Cases)
    {
        Lane += 300.0f; // on the floor, clear of the course's obstacles
        APawn* Pawn = SpawnPlayer(Case.bSpy, Lane, 1500.0f);
        ASSERT_NE(Pawn, nullptr);
        Pawn->WeaponLoaded = Case.WeaponLoaded;
        Pawn->Controller->StickyShockTime = 0.5f;
        Enter(Pawn, u"StickyShockedOnTheFloor");
        EXPECT_EQ(Pawn->Controller->TimerRate, 0.5f);
        Run(4, 0.05f);
        EXPECT_EQ(StateOf(Pawn), FName(u"StickyShockedOnTheFloor")) << "still shocked";
        Run(12, 0.05f);
        EXPECT_EQ(StateOf(Pawn), FName(Case.Walk))
            << "in " << Narrow(StateOf(Pawn));
        EXPECT_TRUE(Traced(u"#113"));
        EXPECT_TRUE(Traced(u"#297"));
    }
}

TEST_F(DownedStatesTest, TheKnockedOutSightBlursOnTheFloorAndClearsWhenThePlayerGetsUp)
{
    RegisterNativeClass<ADofManager>(FName(u"LevelTests", FNAME_Add), 0, UObject::StaticClass());
    ProcessPendingRegistrations();
    auto* Dof = Cast<ADofManager>(Level->SpawnActorOfClass(ADofManager::StaticClass(), FName(), FVector(), FRotator()));
    ASSERT_NE(Dof, nullptr);
    Dof->Default = FDofSetting{5.0f, 50.0f, 3, 4};
    auto Same = [](const FDofSetting& A, const FDofSetting& B)
    { return A.Near == B.Near && A.Far == B.Far && A.BlurA == B.BlurA && A.BlurB == B.BlurB; };
    struct FCase
    {
        bool bSpy;
        const char16_t* Floor;
        FDofSetting Sight;
        float BlendTime;
    } const Cases[] = {{true, u"KOOnTheFloor", {2.5f, 2.6f, 250, 210}, 1.0f},
                       {false, u"DropTechedOnTheFloor", {0.1f, 0.2f, 250, 210}, 2.5f}};
    float Lane = -2100.0f;
    for (const FCase& Case : Cases)
    {
        Lane += 300.0f;
        APawn* Pawn = SpawnPlayer(Case.bSpy, Lane, 1500.0f);
        ASSERT_NE(Pawn, nullptr);
        Enter(Pawn, Case.Floor);
        EXPECT_TRUE(Same(Dof->Target, Case.Sight)) << Narrow(FName(Case.Floor));
        EXPECT_EQ(Dof->BlendTotal, Case.BlendTime);
        Enter(Pawn, u"WakeUpAfterKOOnTheFloor");
        EXPECT_TRUE(Same(Dof->Target, Dof->Default)) << "the sight clears on getting up";
        EXPECT_EQ(Dof->BlendTotal, 10.0f);
    }
    // Another machine's player leaves the local sight alone.
    APawn* Remote = SpawnPlayer(true, 900.0f, 1500.0f);
    ASSERT_NE(Remote, nullptr);
    static_cast<APawnTestController*>(PlayerOf(Remote))->bLocal = false;
    Dof->Target = FDofSetting{};
    Enter(Remote, u"KOOnTheFloor");
    EXPECT_TRUE(Same(Dof->Target, FDofSetting{}));
}
} // namespace

// The downed player still looks around: a spy no further than 13,000 up
// and 12,000 down, a mercenary within the view's own limits.
TEST_F(DownedStatesTest, TheDownedPlayerLooksAroundWithinItsSidesPitchLimits)
{
    const FPitchCase Cases[] = {
        {true, u"KOOnTheFloor", 1.0f, 13000},
        {true, u"WakeUpAfterKOOnTheFloor", -1.0f, -12000},
        {true, u"DropTechedOnTheFloor", 1.0f, 13000},
        {false, u"FallKO", 1.0f, 14000},
        {false, u"Walk_To_FloorKO", -1.0f, -14000},
        // The hyper-crouched knock-out: the plain player tick, the camera mode's limits whatever the side.
        {true, u"HyperCrouchKO", 1.0f, 14000},
        {true, u"HyperCrouchKO", -1.0f, -14000},
        // Dying in a grab or taken down: the downed limits whatever the side.
        {false, u"GrabbedKilled", 1.0f, 13000},
        {true, u"SpyTermination", -1.0f, -12000},
        // Shocked on the floor: a spy looks within the downed limits, a mercenary's view stays.
        {true, u"StickyShockedOnTheFloor", 1.0f, 13000},
        {false, u"StickyShockedOnTheFloor", 1.0f, 0},
    };
    float Y = -600.0f;
    for (const FPitchCase& Case : Cases)
    {
        SCOPED_TRACE(testing::Message() << std::string(Case.State, Case.State + std::char_traits<char16_t>::length(Case.State)));
        APawn* Pawn = SpawnPlayer(Case.bSpy, 0, Y += 300.0f);
        PlayerOf(Pawn)->EnterStateAtLabel(FName(Case.State), FName(), 0);
        LookAround(Pawn, Case.LookY);
        EXPECT_EQ(PlayerOf(Pawn)->CameraPitch, Case.Pitch);
    }
}

TEST_F(DownedStatesTest, ADownedPawnIsAskedForNoMoveOfItsOwn)
{
    // Whatever the pawn was asked for when the blow came (a run, a forced
    // move) no longer pushes it once its state is one of the downed ones:
    // their move, run by the player's and the server's ticks, asks for none.
    const char16_t* const States[] = {u"StickyShockedOnTheFloor", u"KOOnTheFloor", u"Walk_To_FloorKO",
                                      u"FallKO_To_FloorKO", u"FallKO", u"DropTechedOnTheFloor",
                                      u"MercRotativeAttack", u"HyperCrouchKO"};
    float Y = -600.0f;
    for (const char16_t* State : States)
    {
        SCOPED_TRACE(Narrow(FName(State)));
        APawn* Pawn = SpawnPlayer(false, 0, Y += 300.0f);
        APlayerController* P = PlayerOf(Pawn);
        Enter(Pawn, State);
        ASSERT_EQ(ControllerStateName(P), FName(State));
        Pawn->DesiredVelocity = FVector(300.0f, 0.0f, 0.0f);
        Pawn->MoveRequest = FVector(0.0f, 150.0f, 0.0f);
        FStateEventArgs Frame;
        Frame.DeltaTime = 0.05f;
        RaiseStateEvent(P, EStateEvent::PawnMove, Frame);
        EXPECT_EQ(Pawn->DesiredVelocity, FVector());
        EXPECT_EQ(Pawn->MoveRequest, FVector());
    }
}

TEST_F(DownedStatesTest, TheDeadOrGrabbingPlayerLooksWithinTheDownedLimitsAndRunsTheStatesMove)
{
    // Dead, or holding a grabbed pawn: the view turns no further than 13,000
    // up and 12,000 down whatever the side, then the state's own move runs
    // (here each one clears the forced move it was left with).
    const FPitchCase Cases[] = {
        {false, u"Dead", 1.0f, 13000},
        {true, u"Dead", -1.0f, -12000},
        {true, u"SpyGrabbing", 1.0f, 13000},
        {true, u"SpyGrabbing", -1.0f, -12000},
        {true, u"SpyWaitForGrabKill", 1.0f, 13000},
        {true, u"SpyWaitForGrabKill", -1.0f, -12000},
    };
    float Y = -600.0f;
    for (const FPitchCase& Case : Cases)
    {
        SCOPED_TRACE(testing::Message() << Narrow(FName(Case.State)) << " pitch " << Case.Pitch);
        APawn* Pawn = SpawnPlayer(Case.bSpy, 0, Y += 300.0f);
        APawn* Held = SpawnPlayer(false, 60.0f, Y);
        ASSERT_TRUE(Pawn && Held);
        // The grab states let go of a missing or dead held pawn; this one lives.
        Pawn->HeldPawn = Held;
        Held->HoldingPawn = Pawn;
        APlayerController* P = PlayerOf(Pawn);
        Enter(Pawn, Case.State);
        ASSERT_EQ(ControllerStateName(P), FName(Case.State));
        Pawn->MoveRequest = FVector(0.0f, 150.0f, 0.0f);
        LookAround(Pawn, Case.LookY);
        EXPECT_EQ(P->CameraPitch, Case.Pitch);
        EXPECT_EQ(Pawn->MoveRequest, FVector()) << "the state's move ran";
        EXPECT_EQ(ControllerStateName(P), FName(Case.State));
    }
}

TEST_F(DownedStatesTest, TheDeadPawnStandsWhereItFell)
{
    // Neither the run it was asked for, nor a forced move, nor the speed it
    // had when it died carries the dead pawn on, whatever its side.
    for (const bool bSpy : {true, false})
    {
        SCOPED_TRACE(bSpy ? "spy" : "mercenary");
        APawn* Pawn = SpawnPlayer(bSpy, 0.0f, bSpy ? 900.0f : 1200.0f);
        ASSERT_NE(Pawn, nullptr);
        AController* C = Pawn->Controller;
        Enter(Pawn, u"Dead");
        Pawn->DesiredVelocity = FVector(300.0f, 0.0f, 0.0f);
        Pawn->MoveRequest = FVector(0.0f, 150.0f, 0.0f);
        Pawn->msPhysics.Velocity = FVector(250.0f, -40.0f, 0.0f);
        FStateEventArgs Frame;
        Frame.DeltaTime = 0.05f;
        RaiseStateEvent(C, EStateEvent::PawnMove, Frame);
        EXPECT_EQ(Pawn->DesiredVelocity, FVector());
        EXPECT_EQ(Pawn->MoveRequest, FVector());
        EXPECT_EQ(Pawn->msPhysics.Velocity, FVector());
    }
}
