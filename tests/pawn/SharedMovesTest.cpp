// The moves several traversal states share: the bounded approach toward a
// point and the corner fitting of a root-motion sequence.

#include "SkeletalPawnFixture.h"

#include "engine/EngineServices.h"

#include "pawn/core/PawnPhysics.h"
#include "pawn/movement/SharedMoves.h"

#include <cmath>
#include <vector>

namespace
{
using SharedMovesTest = PawnTest;

TEST(FitRootMotionCorner, TheCornersAngleGivesTheYawCorrectionAndTheOffset)
{
    const FVector Origin(0, 0, 0);
    const FVector East(100, 0, 0);
    struct
    {
        const char* What;
        FVector D; // the second direction runs from the origin to D
        int32_t RootYaw;
        float Correction;
        float OffsetX;
    } Cases[] = {
        {"parallel, no turn in the sequence: nothing", FVector(-100, 0, 0), 0, 0.0f, 0.0f},
        // Parallel with a turn: a correction but no offset (the tangent is 0, not a division by it).
        {"parallel with a turning sequence", FVector(-100, 0, 0), 1000, 1000.0f, 0.0f},
        // 45 degrees to the left: angle -pi/4, yaw -8191; the offset is RootX / tan(angle) along A-B.
        {"a 45 degree corner", FVector(-100, -100, 0), 0, 8191.0f, 100.0f},
        // Directions equal but for rounding: the dot is clamped, no NaN.
        {"nearly the same direction", FVector(-100, 1e-6f, 0), 5, 5.0f, 0.0f},
    };
    for (const auto& C : Cases)
    {
        FVector Offset(1, 1, 1);
        float Correction = -1.0f;
        // A - B points west (the first direction), D - C as given.
        FitRootMotionCorner(100.0f, C.RootYaw, Origin, East, Origin, C.D, Offset, Correction);
        EXPECT_NEAR(Correction, C.Correction, 1.0f) << C.What;
        EXPECT_TRUE(std::isfinite(Offset.X) && std::isfinite(Offset.Y)) << C.What;
        EXPECT_NEAR(std::fabs(Offset.X), C.OffsetX, 0.01f) << C.What;
        EXPECT_NEAR(Offset.Y, 0.0f, 0.01f) << C.What;
    }
}

TEST_F(SharedMovesTest, AtThePointThePawnTurnsInPlaceAndArrivesWithItsYaw)
{
    BuildCourse();
    APawn* Pawn = SpawnPawn(true, -1000, -300);
    const FVector At = Pawn->msPosition.Location;
    bool bArrived = true;
    const bool Expected[] = {false, false, true};
    for (bool bShouldArrive : Expected)
    {
        EXPECT_TRUE(MoveTowardPoint(Pawn, At, FVector(1, 0, 0), 0.1f, 16384, 100.0f, 20.0f, 65536.0f, bArrived));
        EXPECT_EQ(bArrived, bShouldArrive) << "yaw " << Pawn->msPosition.Rotation.Yaw;
        EXPECT_NEAR((Pawn->msPosition.Location - At).Length(), 0.0f, 0.01f);
    }
    EXPECT_EQ(Pawn->msPosition.Rotation.Yaw & 0xFFFF, 16384);
}

TEST_F(SharedMovesTest, TheApproachIsBoundedAlongAndAcrossItsDirection)
{
    BuildCourse();
    APawn* Pawn = SpawnPawn(true, -1000, -300);
    const FVector Start = Pawn->msPosition.Location;
    bool bArrived = true;
    // Speed 100 along +X and up, 20 across: a tenth of a second covers 10 and 2.
    EXPECT_TRUE(
        MoveTowardPoint(Pawn, Start + FVector(50, 50, 0), FVector(1, 0, 0), 0.1f, 0, 100.0f, 20.0f, 0.0f, bArrived));
    EXPECT_FALSE(bArrived);
    const FVector Moved = Pawn->msPosition.Location - Start;
    EXPECT_NEAR(Moved.X, 10.0f, 0.05f);
    EXPECT_NEAR(Moved.Y, 2.0f, 0.05f);
    // Within reach: the last step lands on the point.
    const FVector Near = Pawn->msPosition.Location + FVector(0.05f, 0, 0);
    MoveTowardPoint(Pawn, Near, FVector(1, 0, 0), 0.1f, 0, 100.0f, 100.0f, 0.0f, bArrived);
    EXPECT_TRUE(bArrived);
}
TEST_F(SharedMovesTest, AFlyingPawnMovesByItsWishAndKeepsNoVerticalSpeed)
{
    BuildCourse();
    APawn* Pawn = SpawnPawn(true, -1000, -300);
    Pawn->msPhysics.Physics = PawnPhysics::Flying;
    const FVector Start = Pawn->msPosition.Location;
    // Straight up: it rises, but its velocity has no vertical part.
    Pawn->DesiredVelocity = FVector(0, 0, 200);
    PhysFlying(Pawn, 0.1f);
    EXPECT_NEAR(Pawn->msPosition.Location.Z, Start.Z + 20.0f, 0.05f);
    EXPECT_EQ(Pawn->msPhysics.Velocity.Z, 0.0f);
    // Level: the velocity is the distance covered over the step.
    Pawn->DesiredVelocity = FVector(300, 0, 0);
    PhysFlying(Pawn, 0.1f);
    EXPECT_NEAR(Pawn->msPhysics.Velocity.X, 300.0f, 0.5f);
    // Asked to keep the wish for one step: the wish is the velocity, then the flag is gone.
    Pawn->MoveFlags |= MoveFlag_KeepDesiredVelocity;
    Pawn->DesiredVelocity = FVector(0, 50, 0);
    PhysFlying(Pawn, 0.1f);
    EXPECT_EQ(Pawn->msPhysics.Velocity, FVector(0, 50, 0));
    EXPECT_FALSE(Pawn->MoveFlags & MoveFlag_KeepDesiredVelocity);
}

TEST_F(SharedMovesTest, TheRootMotionStateKeepsAnActionsCameraOnce)
{
    APawn* Pawn = SpawnPawn(true, -1000, -300);
    Pawn->CameraMode = 10;
    Pawn->PawnFlags |= 0x1000;
    PawnInRootMotionBeginState(Pawn);
    EXPECT_EQ(Pawn->PawnState, PawnStates::RootMotion);
    EXPECT_EQ(Pawn->CameraMode, 10);
    EXPECT_FALSE(Pawn->PawnFlags & 0x1000);
    PawnInRootMotionBeginState(Pawn);
    EXPECT_EQ(Pawn->CameraMode, 13);
}

// The light answers of the physics service, one per query in order.
class FLightAnswers final : public FPhysicsServices
{
public:
    void StartSystem(int32_t, float, float, float) override {}
    void ShutdownSystem() override {}
    void StartSimulationThread() override {}
    void StopSimulationThread() override {}
    void StartSimulationStep(double) override {}
    void WaitForSimulationStep() override {}
    FCollisionHash* CreateCollisionHash(ULevel*) override { return nullptr; }
    void CreateLevelScene(ULevel*) override {}
    void BeginPlayStage(ULevel*, int32_t) override {}
    void RefreshLevelScene(ULevel*) override {}
    void SetSimulationLevel(ULevel*) override {}
    void ReleaseActorBody(AActor*) override {}
    void WakeActorBody(AActor*) override {}
    void AddActorImpulse(AActor*, const FVector&) override {}
    void InitActorPhysics(AActor*) override {}
    void SetActorBodyPose(AActor*) override {}
    float LightLevelAt(const FVector&, AActor*) override
    {
        return Next < int32_t(Values.size()) ? Values[size_t(Next++)] : 0.0f;
    }
    std::vector<float> Values;
    int32_t Next = 0;
};

class VisibilityTest : public SkeletalPawnTest
{
protected:
    void SetUp() override
    {
        SkeletalPawnTest::SetUp();
        Saved = GEngineServices.Physics;
        GEngineServices.Physics = &Light;
    }
    void TearDown() override
    {
        GEngineServices.Physics = Saved;
        SkeletalPawnTest::TearDown();
    }
    // A pawn of this machine's player (the owner chain ends at its controller).
    APawn* PlayerPawn()
    {
        APawn* Pawn = MeshPawn(-1000, -300);
        Pawn->SetOwner(Pawn->Controller);
        Pawn->Controller->ActorFlags |= AF_PlayerCheck;
        return Pawn;
    }
    FLightAnswers Light;
    FPhysicsServices* Saved = nullptr;
};

TEST_F(VisibilityTest, TheLargestOfFiveSamplesIsPublishedAndMissingBonesAreSkipped)
{
    APawn* Pawn = PlayerPawn();
    auto* Player = static_cast<APlayerController*>(Pawn->Controller);
    // The test skeleton has 30 bones: of the five sample bones (13, 39, 5, 67,
    // 62) only the first and third exist; the others are not sampled.
    Light.Values = {3.0f, 7.9f, 1.0f, 4.0f};
    const struct
    {
        int32_t Index, Max, Level, Queries;
    } After[] = {
        {1, 3, 0, 1}, {2, 3, 0, 1}, {3, 7, 0, 2}, {4, 7, 0, 2}, {0, 0, 7, 2}, // round one: 3 and 7.9
        {1, 1, 7, 3}, {2, 1, 7, 3}, {3, 4, 7, 4},
    };
    for (const auto& A : After)
    {
        SampleVisibility(Pawn);
        EXPECT_EQ(Player->VisibilitySampleIndex, A.Index);
        EXPECT_EQ(Player->VisibilitySampleMax, A.Max);
        EXPECT_EQ(Player->VisibilityLevel, A.Level);
        EXPECT_EQ(Light.Next, A.Queries);
    }
    // Another machine's player, or a pawn nobody plays here, samples nothing.
    static_cast<APawnTestController*>(Player)->bLocal = false;
    SampleVisibility(Pawn);
    EXPECT_EQ(Player->VisibilitySampleIndex, 3);
    EXPECT_EQ(Light.Next, 4);
}

TEST_F(VisibilityTest, TheScriptTickSamplesAndALifeSpanEndsThePawn)
{
    APawn* Pawn = PlayerPawn();
    auto* Player = static_cast<APlayerController*>(Pawn->Controller);
    Light.Values = {5.0f};
    Pawn->LifeSpan = 0.15f;
    Pawn->TickScriptAndTimers(0.1f);
    EXPECT_EQ(Player->VisibilitySampleIndex, 1);
    EXPECT_EQ(Player->VisibilitySampleMax, 5);
    EXPECT_NEAR(Pawn->LifeSpan, 0.05f, 1e-5f);
    Pawn->TickScriptAndTimers(0.1f);
    EXPECT_TRUE(Pawn->IsBeingDestroyed() || Pawn->IsBeingDeleted());
}

TEST_F(SharedMovesTest, AResyncPutsThePawnWhereItsControllerSavedIt)
{
    BuildCourse();
    APawn* Pawn = SpawnPawn(true, -1000, -300);
    AController* Controller = Pawn->Controller;
    Controller->SyncLocation = FVector(-900, -250, SpyStandHalf + 0.15f);
    Controller->SyncRotation = FRotator(0, 8192, 0);
    Controller->SyncPawnState = PawnStates::Walking;
    Pawn->PawnState = PawnStates::InTheAir;
    Pawn->SmoothingError = FVector(5, 5, 5);
    Info->TimeSeconds = 3.0f;
    ResyncToController(Pawn);
    EXPECT_NEAR((Pawn->msPosition.Location - Controller->SyncLocation).Length(), 0.0f, 0.01f);
    EXPECT_EQ(Pawn->msPosition.Rotation.Yaw & 0xFFFF, 8192);
    EXPECT_EQ(Pawn->PawnState, PawnStates::Walking);
    EXPECT_EQ(Pawn->SmoothingError, FVector());
    EXPECT_EQ(ControllerEvents(Pawn, u"PlayerIsSyncronized"), 1);
    // Without a controller nothing happens.
    Pawn->Controller = nullptr;
    Pawn->SmoothingError = FVector(1, 0, 0);
    ResyncToController(Pawn);
    EXPECT_EQ(Pawn->SmoothingError, FVector(1, 0, 0));
}

} // namespace
