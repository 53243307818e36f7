// The movement states driven by input frames on the level clock: the
// trace of states and actions and the pawn's path.

#include "ControllerTestSupport.h"

#include "controller/core/ControllerMath.h"
#include "controller/states/StateBodies.h"

#include "../object/ScriptAssembler.h"
#include "engine/geometry/GeometryElement.h"
#include "engine/geometry/GeometrySet.h"
#include "engine/level/Level.h"
#include "game/camera/PlayerCam.h"
#include "pawn/core/PawnClasses.h"

#include <algorithm>
#include <string_view>
#include <functional>
#include <vector>

#include <cmath>

namespace
{
using MovementTest = ControllerTest;

int32_t Yaw16(const APawn* Pawn)
{
    return ControllerMath::Unsigned16(Pawn->msPosition.Rotation.Yaw);
}

TEST_F(MovementTest, ASpyWalksTurnsAndStops)
{
    APawn* Pawn = SpawnPlayer(true, -1000, -300);
    const FVector Start = Pawn->msPosition.Location;
    // Forward along the camera (yaw 0): the pawn runs along +X.
    Play(Pawn, {{{PIB_KeyForward}, 20}});
    const FVector After = Pawn->msPosition.Location;
    EXPECT_GT(After.X - Start.X, 200.0f);
    EXPECT_NEAR(After.Y, Start.Y, 1.0f);
    EXPECT_GT(Pawn->DesiredSpeed, 300.0f);
    // Strafing right turns the pawn toward +Y over a few ticks, then walks it there.
    Play(Pawn, {{{PIB_KeyRight}, 20}});
    EXPECT_NEAR(Yaw16(Pawn), 16384, 200);
    EXPECT_GT(Pawn->msPosition.Location.Y, After.Y + 100.0f);
    // Released: no push, no speed; the pawn comes to rest.
    Play(Pawn, {{{}, 20}});
    EXPECT_EQ(Pawn->DesiredSpeed, 0.0f);
    EXPECT_LT(ControllerMath::SizeXY(Pawn->msPhysics.Velocity), 1.0f);
    EXPECT_EQ(StateOf(Pawn), FName(u"SpyWalking"));
}

TEST_F(MovementTest, TheOrbitCameraClimbsFasterOnlyWhileTheWalkingPawnIsOnTheRamp)
{
    // Up the ramp: flat ground adds nothing, the slope its normal's missing part.
    APawn* Spy = SpawnPlayer(true, -200, 300);
    Play(Spy, {{{PIB_KeyForward}, 4}});
    EXPECT_LT(Spy->msPosition.Location.X, 150.0f);
    EXPECT_EQ(OrbitGroundClimbSpeed(Spy, 100.0f), 0.0f);
    float Climb = 0.0f;
    for (int32_t T = 0; T < 20 && Climb == 0.0f; ++T)
    {
        Play(Spy, {{{PIB_KeyForward}, 1}});
        Climb = OrbitGroundClimbSpeed(Spy, 100.0f);
    }
    ASSERT_GT(Spy->msPosition.Location.X, 200.0f);
    EXPECT_EQ(Spy->msPhysics.Physics, PHYS_Walking);
    // A 20-degree slope: (1 - cos 20) of the catch-up.
    EXPECT_NEAR(Climb, (1.0f - std::cos(20.0f * 3.14159265f / 180.0f)) * 100.0f, 1.0f);

    // Falling adds nothing, whatever the flags still say.
    Spy->msPhysics.Physics = PHYS_Falling;
    EXPECT_EQ(OrbitGroundClimbSpeed(Spy, 100.0f), 0.0f);
}

TEST_F(MovementTest, ASpyCrouchesRollsAndJumps)
{
    APawn* Pawn = SpawnPlayer(true, -1000, -300);
    PlayerOf(Pawn)->RollDelay = 0.3f;
    // A crouch press sends the crouch action; running with crouch held rolls after the delay.
    Play(Pawn, {{{PIB_SpyDown}, 1}, {{PIB_SpyCrouch}, 1}, {{}, 1}});
    EXPECT_TRUE(Traced(u"#2"));
    EXPECT_EQ(Pawn->Posture, Postures::Crouched) << "the crouch action lowers the body";
    Recorder.Trace.clear();
    Play(Pawn, {{{PIB_SpyUp}, 1}, {{PIB_KeyForward}, 10}, {{PIB_KeyForward, PIB_SpyCrouch}, 4}});
    EXPECT_TRUE(Recorder.Trace.empty()) << "not before the delay";
    Play(Pawn, {{{PIB_KeyForward, PIB_SpyCrouch}, 4}});
    ASSERT_GE(Recorder.Trace.size(), 2u);
    EXPECT_EQ(Recorder.Trace[0], u"#255") << "the roll from a crouch";
    EXPECT_EQ(Recorder.Trace[1], u"SpyRoll");
    // The roll runs while the pawn's roll flag is set (its action sets it);
    // once the flag is cleared (the roll's end) the spy walks again.
    Play(Pawn, {{{}, 1}});
    EXPECT_EQ(StateOf(Pawn), FName(u"SpyRoll"));
    EXPECT_TRUE(Pawn->PawnFlags & PawnFlag_Rolling);
    Pawn->PawnFlags &= ~PawnFlag_Rolling;
    Play(Pawn, {{{}, 1}});
    EXPECT_EQ(StateOf(Pawn), FName(u"SpyWalking"));
    // A jump: action 18 and the air state asked for.
    Recorder.Trace.clear();
    Play(Pawn, {{{PIB_SpyJump}, 1}});
    EXPECT_TRUE(Traced(u"#18"));
}

TEST_F(MovementTest, ARollQueuesAJumpForItsEnd)
{
    APawn* Pawn = SpawnPlayer(true, -1000, -300);
    Pawn->PawnFlags |= 1u << 5;
    Pawn->Controller->EnterStateAtLabel(FName(u"SpyRoll"), FName(), 0);
    Play(Pawn, {{{}, 1}, {{PIB_SpyJump}, 1}, {{}, 1}});
    EXPECT_TRUE(Pawn->Controller->ActionRequests & (1u << 15)) << "the queued jump survives the mapper";
    // Without ground control the roll ends walking and the jump stays queued.
    Pawn->GroundControl = 0.5f;
    FStateEventArgs End;
    RaiseStateEvent(Pawn->Controller, EStateEvent::CtrlSeqAnimEnd, End);
    EXPECT_EQ(StateOf(Pawn), FName(u"SpyWalking"));
    EXPECT_TRUE(Pawn->Controller->ActionRequests & (1u << 15));
}

TEST_F(MovementTest, AHalfTurnStartsWhenTheKeysReverseAtSpeed)
{
    APawn* Pawn = SpawnPlayer(true, -1000, -300);
    Play(Pawn, {{{PIB_KeyForward}, 20}, {{PIB_KeyBack}, 1}});
    EXPECT_EQ(Recorder.Trace, (std::vector<std::u16string>{u"#259", u"WalkingHalfTurn"}));
    EXPECT_EQ(Pawn->Controller->HalfTurnStartYaw, 0);
    // The half turn ends with its animation.
    FStateEventArgs End;
    RaiseStateEvent(Pawn->Controller, EStateEvent::CtrlSeqAnimEnd, End);
    EXPECT_EQ(StateOf(Pawn), FName(u"SpyWalking"));
}

TEST_F(MovementTest, ASpyWalksToAPointAndTurnsToItsYaw)
{
    APawn* Pawn = SpawnPlayer(true, -1000, -300);
    AController* C = Pawn->Controller;
    C->WalkToDest = Pawn->msPosition.Location + FVector(150, 60, 0);
    C->WalkToTolerance = 2.0f;
    C->WalkToCheckYaw = 1;
    C->WalkToYaw = 16384;
    C->WalkToMoveType = 0;
    StartWalkTo(C);
    EXPECT_EQ(StateOf(Pawn), FName(u"SpyWalkTo"));
    std::vector<float> Distances;
    for (int32_t I = 0; I < 40 && StateOf(Pawn) == FName(u"SpyWalkTo"); ++I)
    {
        Play(Pawn, {{{}, 1}});
        Distances.push_back(ControllerMath::SizeXY(C->WalkToDest - Pawn->msPosition.Location));
    }
    EXPECT_EQ(StateOf(Pawn), FName(u"SpyWalking"));
    EXPECT_LT(Distances.back(), 3.0f);
    EXPECT_TRUE(std::is_sorted(Distances.rbegin(), Distances.rend())) << "closer every tick, no overshoot";
    EXPECT_EQ(Yaw16(Pawn), 16384);
    EXPECT_TRUE(C->ControllerFlags & (1u << 10));
}

TEST_F(MovementTest, AWalkToGivesUpAfterThreeSeconds)
{
    APawn* Pawn = SpawnPlayer(false, -1000, -300);
    AController* C = Pawn->Controller;
    C->WalkToDest = Pawn->msPosition.Location + FVector(0, -100, 0);
    C->WalkToTolerance = 1.0f;
    C->WalkToMoveType = 29; // a takedown waiting for its grant
    Pawn->HeldPawn = SpawnPawn(true, -1000, -400);
    StartWalkTo(C);
    Play(Pawn, {{{}, 70}});
    EXPECT_EQ(StateOf(Pawn), FName(u"MercWalking"));
    EXPECT_EQ(Pawn->HeldPawn, nullptr) << "the cancel releases the target";
}

TEST_F(MovementTest, AMercenaryKeepsHisBodyWithinTheAimCone)
{
    APawn* Pawn = SpawnPlayer(false, -1000, -300);
    APlayerController* P = PlayerOf(Pawn);
    P->AimConeAngle = 30.0f;
    // Turn the view to yaw 16384 without moving: the body follows to the cone's edge.
    P->ViewRotation = FRotator(0, 16384, 0);
    Play(Pawn, {{{}, 10}});
    const int32_t Cone = int32_t(30.0f * 182.04445f);
    EXPECT_NEAR(Yaw16(Pawn), 16384 - Cone, 2);
    // Walking backwards he faces where he aims and backs away, without turning about.
    const float Y0 = Pawn->msPosition.Location.Y;
    Play(Pawn, {{{PIB_KeyBack}, 10}});
    EXPECT_NEAR(Yaw16(Pawn), 16384, 2);
    EXPECT_LT(Pawn->msPosition.Location.Y, Y0 - 50.0f);
    // Strafing left he turns toward the walk, but the cone pulls the body back
    // each tick: it ends within the cone plus one tick's walking turn (32000 x 0.05).
    const float X0 = Pawn->msPosition.Location.X;
    Play(Pawn, {{{PIB_KeyLeft}, 10}});
    EXPECT_LE(std::abs(ControllerMath::Wrap16(Yaw16(Pawn) - 16384)), Cone + 1600 + 2);
    EXPECT_GT(Pawn->msPosition.Location.X, X0 + 50.0f) << "left of yaw 16384 is +X";
}

TEST_F(MovementTest, AMercenarySprintsUntilTheGaugeEmpties)
{
    APawn* Pawn = SpawnPlayer(false, -1500, -300);
    APlayerController* P = PlayerOf(Pawn);
    P->SprintDuration = 1.0f;
    P->SprintRecoverTime = 2.0f;
    P->SprintSpeed = 600.0f;
    P->StaminaSoundStep = 0.25f;
    Play(Pawn, {{{PIB_KeyForward, PIB_ButtonExtraA}, 1}});
    EXPECT_EQ(StateOf(Pawn), FName(u"MercSprint"));
    EXPECT_TRUE(Traced(u"#24"));
    const float X0 = Pawn->msPosition.Location.X;
    int32_t Ticks = 0;
    while (StateOf(Pawn) == FName(u"MercSprint") && Ticks < 100)
    {
        Play(Pawn, {{{PIB_KeyForward, PIB_ButtonExtraA}, 1}});
        ++Ticks;
    }
    EXPECT_NEAR(Ticks * 0.05f, 1.0f, 0.11f) << "a full gauge lasts SprintDuration";
    EXPECT_EQ(StateOf(Pawn), FName(u"MercWalking"));
    EXPECT_TRUE(Traced(u"#297"));
    EXPECT_GT(Pawn->msPosition.Location.X - X0, 350.0f);
    EXPECT_FLOAT_EQ(P->SprintStamina, 0.0f);
    // The gauge refills over SprintRecoverTime; a new sprint needs it full.
    Play(Pawn, {{{PIB_ButtonExtraA}, 20}});
    EXPECT_EQ(StateOf(Pawn), FName(u"MercWalking"));
    Play(Pawn, {{{}, 22}});
    EXPECT_FLOAT_EQ(P->SprintStamina, 1.0f);
}

// The sprint picks the nearest opponent inside 15 degrees of its view and
// within 1500 units (team mates and pawns outside the cone or the range are
// passed over), then turns the view toward it at most 32000 units a second
// while it lives.
TEST_F(MovementTest, ASprintSteersTheViewTowardTheNearestOpponentAhead)
{
    APawn* Pawn = SpawnPlayer(false, -1500, -300);
    APlayerController* P = PlayerOf(Pawn);
    const auto JoinTeam = [&](APawn* Of, int32_t Index)
    {
        auto* Info = static_cast<APlayerReplicationInfo*>(Spawn(APlayerReplicationInfo::StaticClass()));
        Info->TeamIndex = Index;
        Of->PlayerReplicationInfo = Info;
    };
    JoinTeam(Pawn, 1);
    struct FCandidate
    {
        const char* Why;
        int32_t Team;
        float X, Y;
    } const Candidates[] = {
        {"a team mate straight ahead", 1, -1100, -300},
        {"an opponent outside the cone", 0, -1100, -80},
        {"an opponent beyond 1500 units", 0, 100, -280},
        {"a farther opponent ahead", 0, -500, -320},
        {"the nearest opponent ahead", 0, -800, -220},
    };
    std::vector<APawn*> Spawned;
    for (const FCandidate& Candidate : Candidates)
    {
        APawn* Other = SpawnPawn(true, Candidate.X, Candidate.Y);
        ASSERT_NE(Other, nullptr) << Candidate.Why;
        JoinTeam(Other, Candidate.Team);
        Spawned.push_back(Other);
    }
    APawn* Nearest = Spawned.back();

    Play(Pawn, {{{PIB_KeyForward, PIB_ButtonExtraA}, 1}});
    ASSERT_EQ(StateOf(Pawn), FName(u"MercSprint"));
    EXPECT_EQ(P->SprintTarget, nullptr);
    const int32_t Before = P->ViewRotation.Yaw;
    Play(Pawn, {{{PIB_KeyForward, PIB_ButtonExtraA}, 1}});
    ASSERT_EQ(P->SprintTarget, Nearest);
    const int32_t Turned = ControllerMath::Wrap16(P->ViewRotation.Yaw - Before);
    EXPECT_GT(Turned, 0) << "the target lies to the left of the view";
    EXPECT_LE(Turned, 1600) << "at most 32000 units a second";
    Play(Pawn, {{{PIB_KeyForward, PIB_ButtonExtraA}, 3}});
    ASSERT_EQ(StateOf(Pawn), FName(u"MercSprint"));
    const FVector ToTarget = Nearest->msPosition.Location - Pawn->msPosition.Location;
    EXPECT_LE(std::abs(ControllerMath::Wrap16(P->ViewRotation.Yaw - ControllerMath::YawOf(ToTarget))), 400);

    // A dead target is no longer followed, and no other is sought.
    Nearest->Health = 0;
    const int32_t Held = P->ViewRotation.Yaw;
    Play(Pawn, {{{PIB_KeyForward, PIB_ButtonExtraA}, 2}});
    EXPECT_EQ(P->ViewRotation.Yaw, Held);
    EXPECT_EQ(P->SprintTarget, Nearest);
}

// A mercenary's grab near a knocked-out spy starts the takedown: the walk to
// the spy (move type 29, facing it from behind its yaw), the hold on it and
// the request to the server. Spies that cannot be taken down are passed over.
TEST_F(MovementTest, AMercenaryTakesDownOnlyAKnockedOutSpyWithinReach)
{
    UClass* KnockedOut = MakeActorClass(
        u"KnockedOutSpy", {}, [](ScriptAsm::FScriptClassBuilder& B)
        {
            B.State(u"PawnKO");
            B.State(u"PawnUp");
        },
        APawnSpy::StaticClass());
    ASSERT_NE(KnockedOut, nullptr);
    APawn* Pawn = SpawnPlayer(false, -1500, -300);
    APlayerController* P = PlayerOf(Pawn);
    UClass* PlainSpy = SpyClass;
    SpyClass = KnockedOut;
    const auto Spy = [&](float X, float Y, bool bKO)
    {
        APawn* Made = SpawnPawn(true, X, Y);
        if (Made)
        {
            Made->msPhysics.Physics = PHYS_Walking;
            if (bKO)
                Made->EnterState(FName(u"PawnKO"));
        }
        return Made;
    };
    APawn* Near = Spy(-1200, -300, true);
    APawn* Other = SpawnPawn(false, -1000, 200);
    ASSERT_TRUE(Near && Other);

    struct FCase
    {
        const char* Why;
        std::function<void()> Change;
        bool bCan;
    } const Cases[] = {
        {"a knocked-out spy 300 units away", [] {}, true},
        {"a spy that is not knocked out", [&] { Near->EnterState(FName(u"PawnUp")); }, false},
        {"a spy beyond the reach", [&] { Near->msPosition.Location.X = -900.0f; }, false},
        {"a spy 40 units higher", [&] { Near->msPosition.Location.Z += 40.0f; }, false},
        {"a spy held by another pawn", [&] { Near->HoldingPawn = Other; }, false},
        {"a spy that is dead", [&] { Near->Health = 0; }, false},
        {"a spy that is not walking", [&] { Near->msPhysics.Physics = PHYS_Falling; }, false},
    };
    const FVector Home = Near->msPosition.Location;
    for (const FCase& Case : Cases)
    {
        Near->EnterState(FName(u"PawnKO"));
        Near->msPosition.Location = Home;
        Near->HoldingPawn = nullptr;
        Near->Health = 100;
        Near->msPhysics.Physics = PHYS_Walking;
        Case.Change();
        EXPECT_EQ(CanTerminateTarget(Near, P, 500.0f), Case.bCan) << Case.Why;
    }
    Near->EnterState(FName(u"PawnKO"));
    Near->msPosition.Location = Home;
    Near->HoldingPawn = nullptr;
    Near->Health = 100;
    Near->msPhysics.Physics = PHYS_Walking;
    Near->msPosition.Rotation.Yaw = 1000;
    SpyClass = PlainSpy;

    Play(Pawn, {{{PIB_MercGrab}, 1}});
    EXPECT_EQ(StateOf(Pawn), FName(u"MercWalkTo"));
    EXPECT_EQ(P->WalkToMoveType, 29);
    EXPECT_EQ(P->WalkToDest, Home);
    EXPECT_EQ(P->WalkToCheckYaw, 1);
    EXPECT_EQ(P->WalkToYaw, 1000 + 32768);
    EXPECT_EQ(P->ControllerFlags & CtrlFlag::WalkToGranted, 0u);
    EXPECT_EQ(Pawn->HeldPawn, Near);
}

TEST_F(MovementTest, ReleasingSprintStopsItAndTheRefillStartsFromTheCappedGauge)
{
    APawn* Pawn = SpawnPlayer(false, -1500, -300);
    APlayerController* P = PlayerOf(Pawn);
    P->SprintDuration = 2.0f;
    P->SprintRecoverTime = 2.0f;
    P->StaminaSoundStep = 0.25f;
    Play(Pawn, {{{PIB_KeyForward, PIB_ButtonExtraA}, 10}, {{PIB_KeyForward}, 1}});
    EXPECT_EQ(StateOf(Pawn), FName(u"MercWalking"));
    EXPECT_LE(P->SprintStamina, 0.75f);
    EXPECT_FLOAT_EQ(P->StaminaSoundLevel, P->SprintStamina);
}

TEST_F(MovementTest, ADronePilotsPawnStandsWhileTheViewTurns)
{
    APawn* Pawn = SpawnPlayer(true, -1000, -300);
    Pawn->Controller->EnterStateAtLabel(FName(u"DronePilot"), FName(), 0);
    const FVector Start = Pawn->msPosition.Location;
    APlayerController* P = PlayerOf(Pawn);
    Play(Pawn, {{{PIB_KeyForward, PIB_KeyLookRight}, 20}});
    EXPECT_LT(ControllerMath::SizeXY(Pawn->msPosition.Location - Start), 0.5f);
    EXPECT_NE(P->CameraYaw, 0) << "the player steers the view";
    Recorder.Trace.clear();
    Pawn->Controller->EnterStateAtLabel(FName(u"SpyWalking"), FName(), 0);
    EXPECT_TRUE(Traced(u"#249")) << "leaving the drone tells the pawn";
}

TEST_F(MovementTest, TheSprintsLookAheadStaysInOneTurnForStrongInput)
{
    // 1000 x 1000^2 x 0.001 x 4,095,000 leaves 32 bits: the yaw still lands in one turn.
    EXPECT_EQ(SprintLookAheadYaw(1000, 0.0f), 1000);
    const int32_t Yaw = SprintLookAheadYaw(1000, 1000.0f);
    EXPECT_GE(Yaw, 0);
    EXPECT_LT(Yaw, 65536);
    EXPECT_EQ(Yaw, int32_t((1000 + int64_t(1000.0 * 4095000.0)) % 65536));
}
} // namespace

namespace
{
TEST_F(MovementTest, WithTheDeviceUpTheSpyBacksUpFacingTheCamera)
{
    APawn* Pawn = SpawnPlayer(true, -1000, -300);
    Pawn->WeaponLoaded = 3;
    Pawn->AimConeAngle2H = 60.0f;
    Pawn->Controller->EnterStateAtLabel(FName(u"SpyWalking2H"), FName(), 0);
    const float X0 = Pawn->msPosition.Location.X;
    // Walking straight back from the camera (yaw 0), use held: the body keeps facing the camera's way.
    Play(Pawn, {{{PIB_KeyBack, PIB_ButtonUse}, 20}});
    EXPECT_LT(Pawn->msPosition.Location.X, X0 - 100.0f);
    EXPECT_LE(std::abs(ControllerMath::Wrap16(Yaw16(Pawn))), 200) << "never turned across its back";
    EXPECT_EQ(StateOf(Pawn), FName(u"SpyWalking2H"));
    // Use released: the device goes down (action 4) and the spy walks again.
    Recorder.Trace.clear();
    Play(Pawn, {{{}, 1}});
    EXPECT_EQ(Recorder.Trace, (std::vector<std::u16string>{u"#4", u"SpyWalking"}));
}

TEST_F(MovementTest, AMercenaryJumpsOnlyARailAcrossHisViewWithinReach)
{
    // The mercenary stands on the open floor looking along +X; rails are
    // ledges at the search's height, 60 ahead unless a case moves them.
    APawn* Pawn = SpawnPlayer(false, -1500, -300);
    APlayerController* P = PlayerOf(Pawn);
    ASSERT_NE(Pawn, nullptr);
    const FVector At = Pawn->msPosition.Location;
    const float RailZ = At.Z + 96.0f - (MercRadius + 0.15f);
    Info->MercRailReach = 48.0f; // rails within 80
    Level->GeometrySet.LevelActivationMask = &Info->GEActivationMask;
    P->ViewRotation = FRotator(0, 0, 0);

    struct FCase
    {
        const char* Why;
        FVector A, B;   // the rail's ends, relative to the pawn (Z at the rail's height)
        float Reach;    // the level's rail reach
        bool bFound;
        FVector Spot;   // where the jump starts: radius + 1 before the rail where the view crosses it
    } const Cases[] = {
        {"a long rail across the view", {60, -100, 0}, {60, 100, 0}, 48.0f, true, {41, 0, 0}},
        {"a rail beyond the level's reach", {60, -100, 0}, {60, 100, 0}, 20.0f, false, {}},
        {"a rail too short to cross", {60, -25, 0}, {60, 25, 0}, 48.0f, false, {}},
        {"the view crossing it too near an end", {60, -20, 0}, {60, 200, 0}, 48.0f, false, {}},
        // Its normal lies 60 degrees off the view, beyond the jump's 0.93 radians.
        {"a rail at thirty degrees to the view", {-27, -50, 0}, {147, 50, 0}, 48.0f, false, {}},
        {"a rail at sixty degrees to the view", {31.1f, -50, 0}, {88.9f, 50, 0}, 48.0f, true, {43.55f, 9.5f, 0}},
        {"a rail above the search", {60, -100, 20}, {60, 100, 20}, 48.0f, false, {}},
    };
    for (const FCase& Case : Cases)
    {
        SCOPED_TRACE(Case.Why);
        Level->GeometrySet.Clear();
        const FVector A(At.X + Case.A.X, At.Y + Case.A.Y, RailZ + Case.A.Z);
        const FVector B(At.X + Case.B.X, At.Y + Case.B.Y, RailZ + Case.B.Z);
        // The open side faces the pawn.
        Level->GeometrySet.Elements.AddItem(CreateGeometryElement(GEK_Ledge, A, B, A - FVector(10, 0, 0)));
        Level->GeometrySet.RebuildPartition();
        Info->MercRailReach = Case.Reach;
        P->ActionRequests = 0;
        Pawn->RailJumpAvailable = 7;
        EXPECT_FALSE(UpdateMercRailJump(P));
        EXPECT_EQ(Pawn->RailJumpAvailable, Case.bFound ? 1 : 0);
        if (Case.bFound)
        {
            EXPECT_NEAR(Pawn->RailJumpHint.X, At.X + Case.Spot.X, 0.05f);
            EXPECT_NEAR(Pawn->RailJumpHint.Y, At.Y + Case.Spot.Y, 0.05f);
        }
        else
            EXPECT_EQ(Pawn->RailJumpHint, FVector());
    }

    // With the grab button down the mercenary walks to the spot and faces the jump.
    Level->GeometrySet.Clear();
    const FVector A(At.X + 60, At.Y - 100, RailZ);
    Level->GeometrySet.Elements.AddItem(
        CreateGeometryElement(GEK_Ledge, A, FVector(At.X + 60, At.Y + 100, RailZ), A - FVector(10, 0, 0)));
    Level->GeometrySet.RebuildPartition();
    Info->MercRailReach = 48.0f;
    P->ActionRequests = Request::GrabDownLatch;
    EXPECT_TRUE(UpdateMercRailJump(P));
    EXPECT_EQ(StateOf(Pawn), FName(u"MercWalkTo"));
    EXPECT_EQ(P->WalkToMoveType, 20);
    EXPECT_NEAR(P->WalkToDest.X, At.X + 60.0f - (MercRadius + 1.0f), 0.01f);
    EXPECT_EQ(P->WalkToCheckYaw, 1);
    EXPECT_EQ(ControllerMath::Unsigned16(P->WalkToYaw), 0);
    Level->GeometrySet.Clear();
}

TEST_F(MovementTest, ASpyWalksToTheRailAheadWhenHeAsksToInteract)
{
    // The spy stands on the open floor facing +X; the rail is a ledge whose
    // top lies 95 above his feet (his height: a rail to jump).
    APawn* Pawn = SpawnPlayer(true, -1500, -300);
    ASSERT_NE(Pawn, nullptr);
    APlayerController* P = PlayerOf(Pawn);
    const FVector At = Pawn->msPosition.Location;
    const float Feet = At.Z - SpyStandHalf - 0.15f;
    Level->GeometrySet.LevelActivationMask = &Info->GEActivationMask;
    const auto PlaceRail = [&](float Ahead, float Top)
    {
        Level->GeometrySet.Clear();
        const FVector A(At.X + Ahead, At.Y - 100, Feet + Top);
        Level->GeometrySet.Elements.AddItem(
            CreateGeometryElement(GEK_Ledge, A, FVector(At.X + Ahead, At.Y + 100, Feet + Top), A - FVector(10, 0, 0)));
        Level->GeometrySet.RebuildPartition();
    };

    struct FCase
    {
        const char* Why;
        float Ahead, Top, Magnitude;
        int32_t MoveType;
    } const Cases[] = {
        {"a rail at arm's length", 25, 95, 0, 21},
        {"a rail out of a slow spy's reach", 60, 95, 0, 0},
        {"the same rail for a running spy", 60, 95, 900, 21},
        {"a rail above the search", 25, 130, 0, 0},
    };
    for (const FCase& Case : Cases)
    {
        SCOPED_TRACE(Case.Why);
        PlaceRail(Case.Ahead, Case.Top);
        P->InputMagnitude = Case.Magnitude;
        P->WalkToDest = FVector();
        EXPECT_EQ(DetectRail(P, FVector(), FVector(1, 0, 0)), Case.MoveType);
        if (Case.MoveType)
        {
            // The spot lies the radius + 1 before the rail, facing across it.
            EXPECT_NEAR(P->WalkToDest.X, At.X + Case.Ahead - (SpyRadius + 1.0f), 0.01f);
            EXPECT_NEAR(P->WalkToDest.Y, At.Y, 0.01f);
            EXPECT_EQ(ControllerMath::Unsigned16(P->WalkToYaw), 0);
            EXPECT_EQ(Pawn->TraversalElement, Level->GeometrySet.Elements[0]->GlobalIndex);
        }
        else
            EXPECT_EQ(P->WalkToDest, FVector());
    }

    // The interact button starts the walk to it.
    PlaceRail(25, 95);
    Recorder.Trace.clear();
    Play(Pawn, {{{PIB_ButtonInteract}, 1}});
    EXPECT_EQ(StateOf(Pawn), FName(u"SpyWalkTo"));
    EXPECT_EQ(P->WalkToMoveType, 21);
    Level->GeometrySet.Clear();
}

TEST_F(MovementTest, LeavingTheSpyWalkDropsTheGrabMarkAndHandGadgetsNeedFreeHands)
{
    APawn* Pawn = SpawnPlayer(true, -1500, -300);
    ASSERT_NE(Pawn, nullptr);
    APlayerController* P = PlayerOf(Pawn);
    const auto Native = [](const char16_t* Name)
    {
        int32_t Count = 0;
        const FNativeFunctionRow* Rows = GetControllerNativeBodies(Count);
        for (int32_t I = 0; I < Count; ++I)
            if (std::u16string_view(Rows[I].FunctionName) == Name)
                return Rows[I].Entry;
        return FNativeFunction(nullptr);
    };
    const FNativeFunction CanUse = Native(u"execSpyWalking_CanUseHandGadget");
    ASSERT_NE(CanUse, nullptr);
    for (const uint8_t Loaded : {uint8_t(1), uint8_t(3), uint8_t(4)})
    {
        Pawn->WeaponLoaded = Loaded;
        uint32_t Answer = 7;
        CanUse(P, nullptr, &Answer, nullptr);
        EXPECT_EQ(Answer, Loaded == 1 ? 1u : 0u) << int(Loaded);
    }
    Pawn->WeaponLoaded = 1;

    // The states that hold a weapon ready answer the weapon-gadget query
    // with the pawn's lock bit (23); without a pawn, no.
    for (const char16_t* Name :
         {u"execMercWalking_CanUseWeaponGadget", u"execMercSprint_CanUseWeaponGadget",
          u"execSpyWalking2H_CanUseWeaponGadget", u"execSpyOnPipeHFire_CanUseWeaponGadget",
          u"execSpyOnPipeH4PFire_CanUseWeaponGadget"})
    {
        const FNativeFunction CanFire = Native(Name);
        ASSERT_NE(CanFire, nullptr);
        for (const bool Locked : {false, true})
        {
            Pawn->PawnFlags = Locked ? Pawn->PawnFlags | (1u << 23) : Pawn->PawnFlags & ~(1u << 23);
            uint32_t Answer = 7;
            CanFire(P, nullptr, &Answer, nullptr);
            EXPECT_EQ(Answer, Locked ? 0u : 1u);
        }
        Pawn->PawnFlags &= ~(1u << 23);
        APawn* Held = P->Pawn;
        P->Pawn = nullptr;
        uint32_t Answer = 7;
        CanFire(P, nullptr, &Answer, nullptr);
        EXPECT_EQ(Answer, 0u);
        P->Pawn = Held;
    }

    // The server's copy of a remote player leaves the mark to its owner.
    P->msNetwork.RemoteRole = ROLE_AutonomousProxy;
    Pawn->PawnFlags |= PawnStatus::HasGrabCandidate;
    P->EnterStateAtLabel(FName(u"SpyRoll"), FName(), 0);
    EXPECT_NE(Pawn->PawnFlags & PawnStatus::HasGrabCandidate, 0u);
    P->msNetwork.RemoteRole = ROLE_None;
    P->EnterStateAtLabel(FName(u"SpyWalking"), FName(), 0);
    P->EnterStateAtLabel(FName(u"SpyRoll"), FName(), 0);
    EXPECT_EQ(Pawn->PawnFlags & PawnStatus::HasGrabCandidate, 0u);
}

TEST_F(MovementTest, ABumpsAnimationEndsTheWaitAndAStaggerLevelsAMercenarysView)
{
    APawn* Pawn = SpawnPlayer(false, -1500, -300);
    ASSERT_NE(Pawn, nullptr);
    APlayerController* P = PlayerOf(Pawn);
    P->EnterStateAtLabel(FName(u"MercWaitForSprintBump"), FName(), 0);
    struct FCase
    {
        const char* Why;
        int32_t Channel;
        const char16_t* Node;
        bool bEnds;
    } const Cases[] = {
        {"another channel", 1, u"RootNode", false},
        {"another node", 0, u"UpperNode", false},
        {"the root's channel 0", 0, u"RootNode", true},
    };
    for (const FCase& Case : Cases)
    {
        SCOPED_TRACE(Case.Why);
        FStateEventArgs Args;
        Args.Channel = Case.Channel;
        Args.NodeName = FName(Case.Node);
        RaiseStateEvent(P, EStateEvent::CtrlSeqAnimEnd, Args);
        EXPECT_EQ(StateOf(Pawn), FName(Case.bEnds ? u"MercWalking" : u"MercWaitForSprintBump"));
    }

    // The stagger drops the view's hold on the pawn's pitch and levels a
    // view that points down; one that points up stays.
    P->PlayerControllerFlags |= PCFlag::ViewKeepsPawnPitch;
    P->EnterStateAtLabel(FName(u"Striked"), FName(), 0);
    EXPECT_EQ(P->PlayerControllerFlags & PCFlag::ViewKeepsPawnPitch, 0u);
    for (const int32_t Pitch : {-4000, 4000})
    {
        P->msPosition.Rotation = FRotator(Pitch, 1000, 0);
        Play(Pawn, {{{}, 1}});
        EXPECT_EQ(ControllerMath::Unsigned16(P->ViewRotation.Pitch), Pitch < 0 ? 0 : 4000) << Pitch;
        EXPECT_EQ(P->ViewRotation.Yaw, 1000);
    }
}
} // namespace
