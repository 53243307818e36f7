// The cord, rappel and short-ladder states on a pawn drawing the synthetic
// skeleton: their begin and end, the rappel's idle and its direction, the
// cord's blend rows against a wall, the climb probe, and the grab from a
// ledge's search and server check.

#include "MeshPawnFixture.h"

#include "pawn/actions/ActionDispatch.h"
#include "pawn/actions/BasicActions.h"
#include "pawn/core/DetectionRings.h"
#include "pawn/core/PawnGameHooks.h"
#include "pawn/geometry/TraversalProbes.h"
#include "pawn/movement/CordStates.h"

#include <string>
#include <utility>
#include <vector>

// A window the grab from a ledge can break: it records the motion.
class ATestBreakableWindow : public AActor
{
    MG_DECLARE_CLASS(ATestBreakableWindow, AActor, u"BreakableWindow")

public:
    ATestBreakableWindow() = default;
    void ReplicateInteractionTable(const FVector& Motion) override
    {
        ++Breaks;
        LastMotion = Motion;
    }
    int32_t Breaks = 0;
    FVector LastMotion;
};
MG_IMPLEMENT_CLASS(ATestBreakableWindow)

namespace
{
class CordStatesTest : public ActionPawnTest
{
protected:
    void SetUp() override
    {
        ActionPawnTest::SetUp();
        for (int32_t I = 0; I < 7; ++I)
            AddSequence((u"Cord" + std::u16string(1, char16_t(u'0' + I))).c_str(), 0.0f);
        for (const char16_t* Name : {u"RappelIdle", u"RappelMove", u"RappelTurn"})
            AddSequence(Name, 0.0f);
        // A climb whose root rises 60 units.
        AddRootMotionSequence(u"CordClimb", FVector(0.0f, 0.0f, 60.0f));
    }
    APawn* Climber(float Y)
    {
        APawn* Pawn = ActingSpy(Y);
        for (int32_t I = 0; I < 7; ++I)
            Pawn->CordAnims[I] = N((u"Cord" + std::u16string(1, char16_t(u'0' + I))).c_str());
        Pawn->RappelIdleAnim = N(u"RappelIdle");
        Pawn->RappelMoveAnim = N(u"RappelMove");
        Pawn->RappelTransitionAnim = N(u"RappelTurn");
        Pawn->CordClimbAnim = N(u"CordClimb");
        return Pawn;
    }
    // A wall 2 units beside the pawn's left (its +Y side at yaw 0).
    void WallBeside(const APawn* Pawn)
    {
        const FVector& L = Pawn->msPosition.Location;
        const float Side = L.Y + Pawn->CollisionCylinder.CollisionRadius + 2.0f;
        Hash->AddBox(FVector(L.X - 200, Side, -100), FVector(L.X + 200, Side + 40, 400), 3);
    }
    static FAnimChannels* Node(APawn* Pawn) { return Pawn->AuxAnimNodes[1]; }
};

TEST_F(CordStatesTest, TheStatesStoreTheirCodeAndTheEndsClearTheirMarks)
{
    APawn* Pawn = Climber(0.0f);
    struct
    {
        const char16_t* State;
        uint8_t Code;
    } Cases[] = {{u"PawnOnCord", PawnStates::OnCord},
                 {u"PawnRaplF", PawnStates::Rappel},
                 {u"PawnSladF", PawnStates::SladF},
                 {u"PawnSladM", PawnStates::SladM}};
    for (const auto& C : Cases)
    {
        EnterPawnState(Pawn, C.State, C.Code);
        EXPECT_EQ(Pawn->PawnState, C.Code);
    }
    Pawn->PawnFlags |= 0x40000;
    PawnRaplFWmEndState(Pawn);
    EXPECT_FALSE(Pawn->PawnFlags & 0x40000);
    Pawn->TimedStateFlags |= 0x8;
    PawnSladFEndState(Pawn);
    EXPECT_FALSE(Pawn->TimedStateFlags & 0x8);
}

TEST_F(CordStatesTest, TheRappelIdlesOnceWhenStillAndPlaysItsMoveByTheSideItGoes)
{
    APawn* Pawn = Climber(0.0f);
    Pawn->msPhysics.Velocity = FVector();
    PawnRappelMix(Pawn, 0.05f);
    EXPECT_TRUE(Pawn->bIsStopped);
    EXPECT_EQ(Playing(Channels(Pawn), 0), N(u"RappelIdle"));
    EXPECT_EQ(Playing(Channels(Pawn), 4), N(u"RappelMove"));
    // Still again: nothing is started over.
    Channels(Pawn)->PlayOnChannel(0, N(u"Base"), 0, 0.0f, 1.0f, 0.0f, FName());
    PawnRappelMix(Pawn, 0.05f);
    EXPECT_EQ(Playing(Channels(Pawn), 0), N(u"Base"));
    // Moving to its left (+Y at yaw 0) plays forward, to its right backward.
    Pawn->msPhysics.Velocity = FVector(0.0f, 50.0f, 0.0f);
    PawnRappelMix(Pawn, 0.05f);
    EXPECT_FALSE(Pawn->bIsStopped);
    ASSERT_TRUE(Channels(Pawn)->GetChannel(4));
    EXPECT_FALSE(Channels(Pawn)->GetChannel(4)->IsReversed());
    EXPECT_FLOAT_EQ(WeightOf(Channels(Pawn), 4), 1.0f);
    Pawn->msPhysics.Velocity = FVector(0.0f, -50.0f, -10.0f);
    PawnRappelMix(Pawn, 0.05f);
    EXPECT_TRUE(Channels(Pawn)->GetChannel(4)->IsReversed());
    // During the transition nothing is mixed.
    Channels(Pawn)->PlayOnChannel(0, N(u"RappelTurn"), 0, 0.0f, 1.0f, 0.0f, FName());
    Pawn->msPhysics.Velocity = FVector(0.0f, 50.0f, 0.0f);
    PawnRappelMix(Pawn, 0.05f);
    EXPECT_TRUE(Channels(Pawn)->GetChannel(4)->IsReversed());
}

TEST_F(CordStatesTest, TheCordMixesNothingWithoutAWallBesideIt)
{
    APawn* Pawn = Climber(0.0f);
    Channels(Pawn)->PlayOnChannel(0, N(u"Cord0"), 0, 0.0f, 1.0f, 0.0f, FName());
    const float Before = WeightOf(Channels(Pawn), 4);
    Pawn->msPhysics.Velocity = FVector(0.0f, 0.0f, 100.0f);
    PawnOnCordMix(Pawn, 0.15f);
    EXPECT_FALSE(ProbeCordSide(Pawn));
    EXPECT_EQ(WeightOf(Channels(Pawn), 4), Before);
    EXPECT_FALSE(Pawn->bIsStopped);
}

TEST_F(CordStatesTest, TheCordsRowsFollowTheDirectionOfTheClimb)
{
    struct
    {
        FVector Velocity;
        float Down, Left, Right; // the rows' weights after a full step
    } Cases[] = {
        {{0, 0, 100}, 0, 0, 0},  // straight up: the climb alone
        {{0, 0, -100}, 1, 0, 0}, // straight down
        {{0, -80, 0}, 0, 1, 0},  // sideways along the side axis (-Y at yaw 0)
        {{0, 80, 0}, 0, 0, 1},   // the other way
    };
    float Y = -400.0f;
    for (const auto& C : Cases)
    {
        APawn* Pawn = Climber(Y += 200.0f);
        WallBeside(Pawn);
        // The first frame against the wall stops on the cord.
        Pawn->msPhysics.Velocity = C.Velocity;
        PawnOnCordMix(Pawn, 0.15f);
        EXPECT_TRUE(Pawn->bIsStopped);
        EXPECT_EQ(Playing(Channels(Pawn), 0), N(u"Cord1"));
        // Then it moves: the node is installed and its rows step in 0.15 s.
        PawnOnCordMix(Pawn, 0.15f);
        EXPECT_FALSE(Pawn->bIsStopped);
        ASSERT_TRUE(FAnimChannels::ChannelHolds(Channels(Pawn), 4, Node(Pawn)));
        EXPECT_NEAR(WeightOf(Channels(Pawn), 4), 1.0f, 1e-4f) << C.Velocity.Z;
        EXPECT_NEAR(WeightOf(Node(Pawn), 1), C.Down, 1e-4f) << C.Velocity.Y << " " << C.Velocity.Z;
        EXPECT_NEAR(WeightOf(Node(Pawn), 2), C.Left, 1e-4f) << C.Velocity.Y;
        EXPECT_NEAR(WeightOf(Node(Pawn), 3), C.Right, 1e-4f) << C.Velocity.Y;
    }
}

TEST_F(CordStatesTest, TheClimbProbeLooksAsHighAsTheClimbRises)
{
    APawn* Pawn = Climber(0.0f);
    const float Rise = PawnRootMotion(*Pawn, Pawn->CordClimbAnim).Z;
    ASSERT_GT(Rise, 10.0f);
    EXPECT_TRUE(TraceAlongGravity(Pawn));
    // A ceiling half the rise above the head stops the climb.
    const FVector& L = Pawn->msPosition.Location;
    const float Top = L.Z + Pawn->CollisionCylinder.CollisionHeight;
    Hash->AddBox(FVector(L.X - 100, L.Y - 100, Top + Rise / 2), FVector(L.X + 100, L.Y + 100, Top + Rise + 50), 3);
    EXPECT_FALSE(TraceAlongGravity(Pawn));
    // Without the climb the probe only looks a hair down, and is free.
    Pawn->CordClimbAnim = FName();
    EXPECT_TRUE(TraceAlongGravity(Pawn));
}

class GrabFromLedgeTest : public ActionPawnTest
{
protected:
    // A ledge along Y at height 96 over the floor of the course, its outer
    // side +X; the spy hangs outside it, a mercenary stands inside, below.
    void SetUp() override
    {
        ActionPawnTest::SetUp();
        Ledge = Add(GEK_Ledge, {-1000, -200, 96}, {-1000, 200, 96}, {-990, -200, 96});
        Other = Add(GEK_Ledge, {-1000, 300, 96}, {-1000, 500, 96}, {-990, 300, 96});
        Spy = SpawnPawn(true, -980.0f, 0.0f, 60.0f);
        Spy->iCurrentGE = Ledge;
        Spy->Controller->GrabDistance = 150.0f;
        Spy->Controller->GrabFacingLimit = 0.0f;
    }
    // Where a standing mercenary's feet go under the spy.
    APawn* MercBelow(float Y)
    {
        APawn* Merc = SpawnPawn(false, -1000.0f - (MercRadius + 36.0f), Y);
        Merc->msPosition.Rotation.Yaw = 0; // facing the wall under the ledge
        return Merc;
    }
    int32_t Ledge = -1, Other = -1;
    APawn* Spy = nullptr;
};

TEST_F(GrabFromLedgeTest, TheSearchFindsALivingEnemyUnderTheLedge)
{
    APawn* Merc = MercBelow(0.0f);
    APawn* Target = nullptr;
    EXPECT_EQ(FindGrabFromLedgeTarget(Spy, Target, Ledge), 10);
    EXPECT_EQ(Target, Merc);
    // Another element than the one it hangs on: 9. The search measures the
    // reach from the spy, so a candidate anywhere near it can be taken.
    Merc->Health = 0;
    APawn* Near = SpawnPawn(false, -1000.0f - (MercRadius + 12.0f), 100.0f);
    Target = nullptr;
    EXPECT_EQ(FindGrabFromLedgeTarget(Spy, Target, Other), 9);
    EXPECT_EQ(Target, Near);
}

TEST_F(GrabFromLedgeTest, TheSearchPassesOverFriendsTheDeadAndThoseTurnedAway)
{
    APawn* Friend = SpawnPawn(true, -1000.0f - (MercRadius + 36.0f), 0.0f);
    APawn* Dead = MercBelow(-60.0f);
    Dead->Health = 0;
    APawn* Away = MercBelow(60.0f);
    Away->msPosition.Rotation.Yaw = 32768; // its back to the wall
    APawn* Target = Friend;
    EXPECT_EQ(FindGrabFromLedgeTarget(Spy, Target, Ledge), 0);
    EXPECT_EQ(Target, Friend) << "an empty search leaves the target as it was";
    // A dead or shocked spy does not look at all.
    MercBelow(20.0f);
    Spy->TimedStateFlags |= TimedState_StickyShocking;
    EXPECT_EQ(FindGrabFromLedgeTarget(Spy, Target, Ledge), 0);
}

TEST_F(GrabFromLedgeTest, TheServerChecksTheRequestedGrab)
{
    APawn* Merc = MercBelow(0.0f);
    EXPECT_TRUE(CheckGrabFromLedgeTarget(Spy, Merc, Ledge));
    // A pawn already held cannot be grabbed.
    Merc->HoldingPawn = Spy;
    EXPECT_FALSE(CheckGrabFromLedgeTarget(Spy, Merc, Ledge));
    Merc->HoldingPawn = nullptr;
    // Of the spy's own kind, or standing on other ground: refused.
    APawn* Friend = SpawnPawn(true, -1000.0f - (MercRadius + 36.0f), 100.0f);
    EXPECT_FALSE(CheckGrabFromLedgeTarget(Spy, Friend, Ledge));
    Merc->msPosition.Location.Z += 20.0f;
    EXPECT_FALSE(CheckGrabFromLedgeTarget(Spy, Merc, Ledge));
    Merc->msPosition.Location.Z -= 20.0f;
    // Beyond the root of three times the reach.
    Spy->Controller->GrabDistance = 30.0f;
    EXPECT_FALSE(CheckGrabFromLedgeTarget(Spy, Merc, Ledge));
}

// The controller's rule decides among the candidates the geometry allows;
// without one, a candidate that cannot be grabbed (already held) is passed.
TEST_F(GrabFromLedgeTest, TheSearchAsksWhetherTheCandidateMayBeGrabbed)
{
    APawn* Held = MercBelow(-60.0f);
    Held->HoldingPawn = Spy;
    APawn* Target = nullptr;
    EXPECT_EQ(FindGrabFromLedgeTarget(Spy, Target, Ledge), 0);
    Held->HoldingPawn = nullptr;

    static APawn* Refused = nullptr;
    Refused = Held;
    GPawnGameHooks.MayGrabFromLedge = [](AController*, APawn* Candidate) { return Candidate != Refused; };
    EXPECT_EQ(FindGrabFromLedgeTarget(Spy, Target, Ledge), 0);
    APawn* Free = MercBelow(60.0f);
    EXPECT_EQ(FindGrabFromLedgeTarget(Spy, Target, Ledge), 10);
    EXPECT_EQ(Target, Free);
    GPawnGameHooks.MayGrabFromLedge = nullptr;
}

TEST_F(GrabFromLedgeTest, TheGrabBreaksOnlyAWindowWithinReach)
{
    RegisterNativeClass<ATestBreakableWindow>(FName(u"LevelTests"), 0, UObject::StaticClass());
    ProcessPendingRegistrations();
    static std::vector<int32_t> Counted;
    Counted.clear();
    GDetectionHooks.CountStatistic = [](AController*, int32_t Group, int32_t N) { Counted.push_back(Group * 100 + N); };
    Spy->msPosition.Rotation = FRotator(0, 0, 0); // reaching along +Y
    const FVector& L = Spy->msPosition.Location;
    // A plain blocker in reach is left alone.
    AActor* Crate = Spawn(TestActorClass(), nullptr, FVector(L.X, L.Y + 30.0f, L.Z));
    Crate->msCollision.CollisionRadius = 10.0f;
    Crate->msCollision.CollisionHeight = 40.0f;
    Crate->msCollision.CollisionFlags |= CF_CollideActors | CF_BlockActors;
    Hash->AddActor(Crate);
    EXPECT_EQ(BreakWindowOfLedgeGrab(Spy), nullptr);
    Hash->RemoveActor(Crate);

    auto* Window = static_cast<ATestBreakableWindow*>(
        Spawn(ATestBreakableWindow::StaticClass(), nullptr, FVector(L.X, L.Y + 30.0f, L.Z)));
    ASSERT_NE(Window, nullptr);
    Window->msCollision.CollisionRadius = 10.0f;
    Window->msCollision.CollisionHeight = 40.0f;
    Window->msCollision.CollisionFlags |= CF_CollideActors | CF_BlockActors;
    Window->AddToCollisionHash();
    EXPECT_EQ(BreakWindowOfLedgeGrab(Spy), Window);
    EXPECT_EQ(Window->Breaks, 1);
    EXPECT_NEAR(Window->LastMotion.Y, 40.0f, 0.01f); // the level's reach (0 here) + 40 along the side
    EXPECT_FALSE(Window->msUmbrallLighting.UmbrallFlags & UF_InCollisionHash);
    EXPECT_EQ(Counted, std::vector<int32_t>{107});
    // Out of the collision world it is not found again.
    EXPECT_EQ(BreakWindowOfLedgeGrab(Spy), nullptr);
    // Beyond the reach: untouched.
    Window->msPosition.Location.Y = L.Y + 80.0f;
    Window->AddToCollisionHash();
    EXPECT_EQ(BreakWindowOfLedgeGrab(Spy), nullptr);
    EXPECT_EQ(Window->Breaks, 1);
    GDetectionHooks.CountStatistic = nullptr;
}

TEST_F(GrabFromLedgeTest, AimGridsTellTheHeldWeapon)
{
    static std::vector<std::pair<AActor*, bool>> Calls;
    Calls.clear();
    GPawnGameHooks.AimGridStarted = [](APawn*, AActor* Weapon, bool bSecond) { Calls.push_back({Weapon, bSecond}); };
    APawn* Merc = MercBelow(0.0f);
    DispatchAction(Merc, 250); // no weapon: nothing to tell
    EXPECT_TRUE(Calls.empty());
    AActor* Gun = Spawn(TestActorClass());
    Merc->Weapon = Gun;
    DispatchAction(Merc, 250);
    DispatchAction(Merc, 330);
    const std::vector<std::pair<AActor*, bool>> Expected = {{Gun, false}, {Gun, true}};
    EXPECT_EQ(Calls, Expected);
    GPawnGameHooks.AimGridStarted = nullptr;
}
} // namespace
