// Falling: gravity in sub-steps, the speed caps, landing with the
// controller told, and coming down on another pawn.

#include "PawnTestSupport.h"

#include "pawn/core/PawnPhysics.h"
#include "pawn/movement/Falling.h"

#include <cmath>

namespace
{
// Drops pawns through the falling physics and checks the velocity, the resting height and the
// notices their controllers receive. Most tests call MoveFalling or ComputeAirVelocity directly
// with a chosen frame time, while the platform test runs whole ticks, so the pawn's physics mode
// has to lead to the fall. ControllerEvents gives a running count for a pawn, which lets a loop
// stop on the first notice and a later check prove that no second one came.
class FallingTest : public PawnTest
{
};

TEST_F(FallingTest, FreeFallGainsGravityAndKeepsItsCaps)
{
    // No floor: the hash holds nothing.
    APawn* Pawn = SpawnPawn(true, 0, 0, 5000.0f);
    Pawn->SetPhysics(PawnPhysics::Falling, nullptr, nullptr);
    // Ten frames of 0.1 add up to one second, so the expected -1500 is gravity per second. Each
    // frame needs four sub-steps of at most 0.03, under the limit of eight, so no time is lost.
    for (int32_t I = 0; I < 10; ++I)
        MoveFalling(Pawn, 0.1f, Pawn->msPhysics.Velocity);
    EXPECT_NEAR(Pawn->msPhysics.Velocity.Z, -1500.0f, 1.0f);

    // A half-second frame runs only eight sub-steps (0.03 each at most).
    Pawn->msPhysics.Velocity = FVector();
    MoveFalling(Pawn, 0.5f, FVector());
    // Eight sub-steps of 0.03 cover 0.24 seconds, giving -360 instead of the -750 a full half
    // second would give.
    EXPECT_NEAR(Pawn->msPhysics.Velocity.Z, -1500.0f * 0.24f, 1.0f);

    // The total speed stays within 2500; a straight drop within 500 and straight down.
    Pawn->msPhysics.Velocity = FVector(0, 0, -2490);
    // Uncapped, this frame would add 150 and reach -2640, so the cap has to act.
    MoveFalling(Pawn, 0.1f, FVector());
    EXPECT_LE(Pawn->msPhysics.Velocity.Length(), 2500.01f);
    Pawn->PawnFlags |= PawnFlag_StraightDrop;
    Pawn->msPhysics.Velocity = FVector(300, 0, -1000);
    MoveFalling(Pawn, 0.1f, FVector(300, 0, 0));
    // Exactly zero although both the velocity and the input carry 300 along x: the sideways part
    // is removed, not scaled down.
    EXPECT_EQ(Pawn->msPhysics.Velocity.X, 0.0f);
    EXPECT_LE(Pawn->msPhysics.Velocity.Length(), 500.01f);
}

TEST_F(FallingTest, AirControlNeverPassesTheHorizontalCap)
{
    APawn* Pawn = SpawnPawn(false, 0, 0, 5000.0f);
    Pawn->SetPhysics(PawnPhysics::Falling, nullptr, nullptr);
    // Steering and desired velocity are set far beyond the cap, so the cap decides the result.
    Pawn->AirSteerFactor = 1000.0f;
    Pawn->AirSteerSpeed = 1000.0f;
    Pawn->msPhysics.Velocity = FVector(400, 0, 0);
    Pawn->DesiredVelocity = FVector(5000, 0, 0);
    const FVector V = ComputeAirVelocity(Pawn, 0.1f);
    EXPECT_NEAR(std::sqrt(V.X * V.X + V.Y * V.Y), 417.0f, 0.01f);
    EXPECT_EQ(V.Z, 0.0f) << "the capped velocity keeps the entry's vertical speed";
}

TEST_F(FallingTest, DropsOffThePlatformAndLandsWithTheControllerTold)
{
    BuildCourse();
    for (bool bSpy : {true, false})
    {
        APawn* Pawn = SpawnPawn(bSpy, 260, bSpy ? 880.0f : 940.0f, 100.0f);
        Pawn->SetPhysics(PawnPhysics::Falling, nullptr, nullptr);
        Pawn->msPhysics.Velocity = FVector(100, 0, 0);
        // Gives up after 40 ticks, two seconds, so a pawn that never lands fails the count below
        // instead of hanging the test.
        for (int32_t I = 0; I < 40 && ControllerEvents(Pawn, u"NotifyLanded") == 0; ++I)
            Tick(0.05f);
        EXPECT_EQ(ControllerEvents(Pawn, u"NotifyLanded"), 1) << bSpy;
        const float Half = bSpy ? SpyStandHalf : MercStandHalf;
        EXPECT_NEAR(Pawn->msPosition.Location.Z - Half, 0.0f, 0.1f) << bSpy << ": on the floor below";
        EXPECT_GT(Pawn->GroundSpeed, 50.0f);
        // The pawn's location is the middle of its body, hence the half height on top of the spawn
        // height.
        EXPECT_GE(Pawn->FallApexZ, 100.0f + Half);
        // The controller's script would switch to walking; the pawn then stands.
        Pawn->SetPhysics(PawnPhysics::Walking, nullptr, nullptr);
        Pawn->DesiredVelocity = FVector();
        Run(5, 0.05f);
        // A walking pawn rests about 0.15 above the floor, higher than the landing check above
        // allows.
        EXPECT_NEAR(Pawn->msPosition.Location.Z - Half, 0.15f, 0.05f) << bSpy;
        EXPECT_EQ(Pawn->msPhysics.Physics, PawnPhysics::Walking);
    }
}

TEST_F(FallingTest, ARemotePlayersPawnLandsWithoutTellingTheServersController)
{
    BuildCourse();
    APawn* Pawn = SpawnPawn(true, -1000, 0, 50.0f);
    Pawn->Controller->msNetwork.RemoteRole = ROLE_AutonomousProxy;
    Pawn->SetPhysics(PawnPhysics::Falling, nullptr, nullptr);
    // No notice will end this loop, so it runs a full second; a 50 unit drop at this gravity takes
    // about a quarter of that.
    for (int32_t I = 0; I < 20; ++I)
        MoveFalling(Pawn, 0.05f, FVector());
    EXPECT_EQ(ControllerEvents(Pawn, u"NotifyLanded"), 0);
    EXPECT_NEAR(Pawn->msPosition.Location.Z - SpyStandHalf, 0.0f, 0.1f);
}

TEST_F(FallingTest, LandingOnAPawnsHeadStopsTheFall)
{
    BuildCourse();
    APawn* Below = SpawnPawn(false, -1000, 400);
    APawn* Pawn = SpawnPawn(true, -1000, 400, 200.0f);
    Pawn->SetPhysics(PawnPhysics::Falling, nullptr, nullptr);
    for (int32_t I = 0; I < 20 && ControllerEvents(Pawn, u"NotifyDropTech") == 0; ++I)
        MoveFalling(Pawn, 0.05f, FVector());
    EXPECT_EQ(ControllerEvents(Pawn, u"NotifyDropTech"), 1);
    EXPECT_EQ(Pawn->msPhysics.Velocity, FVector());
    EXPECT_GT(Pawn->msPosition.Location.Z, Below->msPosition.Location.Z + MercStandHalf);

    // A dead pawn below stops the fall without the drop notice.
    Below->Health = 0;
    // The landing zeroed the velocity, so the pawn needs a new downward speed to meet the body
    // again.
    Pawn->msPhysics.Velocity = FVector(0, 0, -300);
    MoveFalling(Pawn, 0.05f, FVector());
    // Still 1 from the first landing, as the count is never reset.
    EXPECT_EQ(ControllerEvents(Pawn, u"NotifyDropTech"), 1);
}
} // namespace
