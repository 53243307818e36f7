// Riding zip lines built in code, all sloping down at 30 degrees along +x:
// the slide's acceleration and limits, the sag factor, the drop at the end,
// a remote copy riding by its desired velocity, and the exits onto a
// vertical pipe, a bar above the line and a connected line.

#include "ClimbTestSupport.h"

#include "engine/actor/InfoActors.h"
#include "engine/geometry/GeometryElement.h"
#include "pawn/core/PawnPhysics.h"
#include "pawn/movement/ZipLineRiding.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
// SetUp gives the level this value as its hang drop and Riding places pawns by it, so a pawn
// starts exactly where the ride should hold it and needs no first correction.
constexpr float Drop = 90.0f;
constexpr float TopZ = 1200.0f;
// Matches the ends set in SetUp: the lines fall 1000 over 1732, and 1732 * tan(30) is 999.96, so
// CableZ is within 0.05 of the real line at its far end.
const float Slope = std::tan(30.0f * 3.14159265f / 180.0f);

float CableZ(float X)
{
    return TopZ - X * Slope;
}

// Lanes (the lines run from x 0 to x 1732, 1000 lower): y 0 with a vertical
// pipe at x 1200; y 1000 with a bar 20 above the line at x 600; y 2000 with
// a line branching off at x 800; y 3000 bare.
class ZipLineRidingTest : public ClimbTest
{
protected:
    void SetUp() override
    {
        ClimbTest::SetUp();
        Info->ZipLineHangDrop = Drop;
        Info->ZipLinePipeReach = -40.0f;
        // Pushed in lane order, so that a lane number is both the index into Lines and Y / 1000;
        // Riding relies on this.
        for (float Y : {0.0f, 1000.0f, 2000.0f, 3000.0f})
            Lines.push_back(Add(GEK_ZipLine, {0, Y, TopZ}, {1732, Y, TopZ - 1000.0f}, {0, Y + 10, TopZ}));
        Pipe = Add(GEK_Pipe, {1200, 0, 0}, {1200, 0, 1000}, {1190, 0, 0});
        // The bar runs along y from 900 to 1100 and so crosses lane 1 at its middle, at height
        // 1200 - 346.4 + 20 = 873.6.
        Bar = Add(GEK_HandOverHand, {600, 900, CableZ(600) + 20.0f}, {600, 1100, CableZ(600) + 20.0f},
                  {590, 900, CableZ(600) + 20.0f});
        Branch = Add(GEK_ZipLine, {800, 2000, CableZ(800)}, {1600, 2300, CableZ(800) - 300.0f},
                     {800, 2010, CableZ(800)});
    }

    APawn* Riding(int32_t Lane, float X)
    {
        const float Y = 1000.0f * float(Lane);
        APawn* Pawn = SpawnPawn(true, X, Y);
        // Replaces the spawn position: the pawn's centre goes straight below the cable by the hang
        // drop.
        Pawn->msPosition.Location = FVector(X, Y, CableZ(X) - Drop);
        Pawn->msPosition.Rotation = FRotator(0, 0, 0);
        Pawn->msPhysics.Physics = PawnPhysics::OnZipLine;
        Pawn->iCurrentGE = Lines[Lane];
        return Pawn;
    }

    // Stops at the first recorded action, so later steps cannot change what the checks read; a
    // pawn that already has an action is not moved. Steps only bounds a ride that never ends.
    void Ride(APawn* Pawn, int32_t Steps)
    {
        for (int32_t I = 0; I < Steps && Actions(Pawn).empty(); ++I)
            PhysOnZipLine(Pawn, 0.05f);
    }

    std::vector<int32_t> Lines;
    int32_t Pipe = -1, Bar = -1, Branch = -1;
};

TEST_F(ZipLineRidingTest, TheSlideFollowsTheSlopeUpToTheLimits)
{
    float Distance = 0.0f, Speed = 0.0f;
    // From rest at 750 the limit of 500 is reached after 0.667 s: 166.7 units at a mean speed of
    // 250, then 0.333 s at 500 for another 166.7, 333.3 in all.
    ZipLineSlide(0.0f, 750.0f, 500.0f, 1.0f, Distance, Speed);
    EXPECT_FLOAT_EQ(Speed, 500.0f);
    EXPECT_NEAR(Distance, 500.0f / 750.0f * 250.0f + (1.0f - 500.0f / 750.0f) * 500.0f, 0.01f);
    // A start above the limit is cut to it at once: 0.1 s at 500 gives 50, not 60.
    ZipLineSlide(600.0f, 750.0f, 500.0f, 0.1f, Distance, Speed);
    EXPECT_FLOAT_EQ(Distance, 50.0f);

    APawn* Pawn = Riding(3, 100.0f);
    // 12 steps are 0.6 s, and 750 * 0.6 = 450 is still below the limit. The four steps further
    // down would bring 600, so there the cap of 500 shows.
    for (int32_t I = 0; I < 12; ++I)
        PhysOnZipLine(Pawn, 0.05f);
    EXPECT_NEAR(Pawn->msPhysics.Velocity.Length(), 450.0f, 0.5f);
    // Still under the cable, at the hang drop.
    const FVector& L = Pawn->msPosition.Location;
    EXPECT_NEAR(L.Z, CableZ(L.X) - Drop, 0.5f);
    for (int32_t I = 0; I < 4; ++I)
        PhysOnZipLine(Pawn, 0.05f);
    EXPECT_NEAR(Pawn->msPhysics.Velocity.Length(), 500.0f, 0.5f);

    APawn* Slow = Riding(3, 100.0f);
    Slow->bZipLineSlow = ZipLineFlag_Slow;
    // After 0.8 s the uncapped speed would be 600, so 300 is the slow ride's own cap.
    for (int32_t I = 0; I < 16; ++I)
        PhysOnZipLine(Slow, 0.05f);
    EXPECT_NEAR(Slow->msPhysics.Velocity.Length(), 300.0f, 0.5f);
}

TEST_F(ZipLineRidingTest, TheSagFactorGrowsWithTheLength)
{
    const struct
    {
        // The expected factors lie on a straight line between 500 and 2000 and stay flat outside
        // it: 1000 gives 0.4 + 0.6 * 500 / 1500 = 0.6.
        float Length, Factor;
    } Cases[] = {{400.0f, 0.4f}, {500.0f, 0.4f}, {1000.0f, 0.6f}, {2000.0f, 1.0f}, {3000.0f, 1.0f}};
    for (const auto& C : Cases)
        EXPECT_NEAR(ZipLineSagFactor(C.Length), C.Factor, 1e-5f) << C.Length;
}

TEST_F(ZipLineRidingTest, TheEndOfTheLineDropsTheRider)
{
    APawn* Pawn = Riding(3, 1500.0f);
    Ride(Pawn, 100);
    EXPECT_EQ(LastAction(Pawn), 201);
    EXPECT_EQ(LastState(Pawn), FName(u"SpyInTheAir"));
    EXPECT_GT(Pawn->msPosition.Location.X, 1732.0f - SpyRadius - 1.0f);
}

TEST_F(ZipLineRidingTest, ARemoteCopyRidesByItsDesiredVelocity)
{
    APawn* Pawn = Riding(3, 1500.0f);
    Pawn->Controller->msNetwork.RemoteRole = ROLE_AutonomousProxy;
    // Points along the cable: 200 * tan(30) = 115.47 down for 200 forward.
    Pawn->DesiredVelocity = FVector(200, 0, -115.47f);
    // 3 s at 200 along x is 600 units, more than the 232 left before the end, yet no drop may be
    // recorded for a remote copy.
    for (int32_t I = 0; I < 60; ++I)
        PhysOnZipLine(Pawn, 0.05f);
    EXPECT_TRUE(Actions(Pawn).empty());
    EXPECT_EQ(Pawn->msPhysics.Velocity, Pawn->DesiredVelocity);
}

TEST_F(ZipLineRidingTest, ARiderLeavesOntoAPipeABarOrAConnectedLine)
{
    const struct
    {
        int32_t Lane;
        int32_t ExitCode;
        int32_t Action;
        const char16_t* State;
    } Cases[] = {{0, 0, 209, u"OnZipLine_To_PipeV"}, {1, 2, 207, u"OnZipLine_To_PipeH"}, {2, 2, 210, nullptr}};
    // Indexed by lane, like Lines. The elements exist only after SetUp, so the table is built
    // inside the test.
    const int32_t Targets[] = {Pipe, Bar, Branch};
    for (const auto& C : Cases)
    {
        // x 300 lies uphill of all three exits, at 1200, 600 and 800, so each ride has to reach
        // its exit.
        APawn* Pawn = Riding(C.Lane, 300.0f);
        Pawn->Controller->ZipLineExitCode = C.ExitCode;
        Ride(Pawn, 200);
        EXPECT_EQ(LastAction(Pawn), C.Action) << C.Lane;
        EXPECT_EQ(Pawn->iCurrentGE, Targets[C.Lane]) << C.Lane;
        if (C.State)
        {
            EXPECT_EQ(LastState(Pawn), FName(C.State)) << C.Lane;
        }
    }
}
} // namespace

namespace
{
TEST_F(ZipLineRidingTest, TheFastRidePostureIsEnteredAndLeftOnce)
{
    APawn* Pawn = Riding(3, 300.0f);
    const float Z = Pawn->msPosition.Location.Z;
    EXPECT_TRUE(EnterPosture9(Pawn));
    EXPECT_NEAR(Pawn->msPosition.Location.Z, Z + 30.0f, 0.01f);
    EXPECT_EQ(Pawn->Posture, Postures::ZipFast);
    // A second entry is refused and must not add another 30 to the height.
    EXPECT_FALSE(EnterPosture9(Pawn));
    EXPECT_NEAR(Pawn->msPosition.Location.Z, Z + 30.0f, 0.01f);
    // The fast ride's cap.
    EXPECT_FLOAT_EQ(ZipLineSpeedCap(Pawn), 700.0f);
    // Sets the bit first, so that its clearing can be seen.
    Pawn->TraversalFlags = 1;
    ClearFlagAndLeavePosture9(Pawn);
    EXPECT_EQ(Pawn->TraversalFlags & 1u, 0u);
    EXPECT_EQ(Pawn->bAdjustingHang, 1);
    EXPECT_NEAR(Pawn->msPosition.Location.Z, Z, 0.01f);
    // The call above has already left the posture and taken back the 30, so there is nothing more
    // to leave.
    EXPECT_FALSE(LeavePosture9(Pawn));
}
} // namespace
