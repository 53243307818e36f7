// Generic actor physics: falling and landing, terminal speed, landing on
// another actor, stepping up, sliding along walls, the physics modes.

#include "WorldTestSupport.h"

#include "engine/actor/ActorPhysics.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
using PhysicsTest = WorldTest;

// Runs the physics step in ticks of Delta until the actor leaves Mode (at most Ticks).
int32_t RunUntilModeLeaves(AActor* Actor, uint8_t Mode, float Delta, int32_t Ticks)
{
    int32_t Tick = 0;
    for (; Tick < Ticks && Actor->GetPhysics() == Mode; ++Tick)
        Actor->PhysicsStep(Delta);
    return Tick;
}

TEST_F(PhysicsTest, AFallingActorLandsOnTheFloor)
{
    AActor* Ball = SpawnMover(FVector(300, 300, 300), 20.0f, 20.0f);
    Ball->SetPhysics(PHYS_Falling, nullptr, nullptr);
    RecordedEvents().clear();
    const int32_t Ticks = RunUntilModeLeaves(Ball, PHYS_Falling, 0.05f, 200);
    EXPECT_LT(Ticks, 200);
    EXPECT_EQ(Ball->GetPhysics(), PHYS_None);
    EXPECT_EQ(CountEvents(Ball, u"Landed"), 1);
    // On the floor, within the few units of room the world's contacts keep.
    EXPECT_GE(Ball->msPosition.Location.Z, 20.0f);
    EXPECT_LE(Ball->msPosition.Location.Z, 24.5f);
    EXPECT_EQ(Ball->msPhysics.Velocity, FVector());
    EXPECT_EQ(Ball->GetBase(), Info); // the world's geometry holds it
    // It fell, accelerating: a 280-unit drop under 1500 units/s² takes about 0.6 s.
    EXPECT_GE(Ticks, 10);
    EXPECT_LE(Ticks, 16);
}

TEST_F(PhysicsTest, FallingSpeedIsCappedAtTerminalSpeed)
{
    AActor* Ball = SpawnMover(FVector(300, 300, 450), 10.0f, 10.0f, CF_CollideActors);
    Ball->msPhysics.Physics = PHYS_Falling;
    Ball->msPhysics.Velocity = FVector(0, 0, -3000);
    Ball->PhysicsStep(0.01f);
    EXPECT_NEAR(Ball->msPhysics.Velocity.Length(), 2500.0f, 0.5f);
}

TEST_F(PhysicsTest, AFallingActorLandsOnTopOfAnotherAndIsCarried)
{
    AActor* Platform = SpawnMover(FVector(500, 500, 100), 60.0f, 20.0f);
    AActor* Box = SpawnMover(FVector(510, 500, 200), 15.0f, 15.0f);
    Box->SetPhysics(PHYS_Falling, nullptr, nullptr);
    RunUntilModeLeaves(Box, PHYS_Falling, 0.05f, 100);
    EXPECT_EQ(Box->GetPhysics(), PHYS_None);
    EXPECT_EQ(Box->GetBase(), Platform);
    EXPECT_NEAR(Box->msPosition.Location.Z, 135.0f, 0.5f);
    EXPECT_GE(Box->msPosition.Location.Z, 135.0f);
    EXPECT_EQ(CountEvents(Box, u"Landed"), 1);

    // Resting exactly on the top and set falling, it lands at once: the cap
    // stops a move that starts on it and heads in, with the cap's normal.
    Level->TeleportActor(Box, FVector(510, 500, 135), false, false, true);
    FMoveHit Hit;
    EXPECT_FALSE(Level->MoveActorSwept(Box, FVector(0, 0, -5), Box->msPosition.Rotation, Hit));
    EXPECT_EQ(Hit.Actor, Platform);
    EXPECT_NEAR(Hit.Normal.Z, 1.0f, 1e-4f);
    Box->SetPhysics(PHYS_Falling, nullptr, nullptr);
    Box->PhysicsStep(0.05f);
    EXPECT_EQ(Box->GetPhysics(), PHYS_None);
    EXPECT_EQ(Box->GetBase(), Platform);
    EXPECT_EQ(CountEvents(Box, u"Landed"), 2);

    // The platform carries it.
    const FVector Before = Box->msPosition.Location;
    EXPECT_TRUE(Level->MoveActorSwept(Platform, FVector(100, 50, 0), FRotator(), Hit));
    EXPECT_EQ(Box->msPosition.Location, Before + FVector(100, 50, 0));
}

TEST_F(PhysicsTest, MoveSmoothStepsUpALowStep)
{
    AActor* Walker = SpawnMover(FVector(900, 500, 40.5f), 20.0f, 40.0f);
    EXPECT_TRUE(Walker->MoveSmooth(FVector(200, 0, 0)));
    // Up the 24-unit step and onward.
    EXPECT_GT(Walker->msPosition.Location.X, 1050.0f);
    EXPECT_GE(Walker->msPosition.Location.Z, 64.0f);
    EXPECT_LE(Walker->msPosition.Location.Z, 68.5f);
}

TEST_F(PhysicsTest, MoveSmoothSlidesAlongAWall)
{
    AActor* Walker = SpawnMover(FVector(300, 100, 100), 20.0f, 40.0f);
    RecordedEvents().clear();
    EXPECT_TRUE(Walker->MoveSmooth(FVector(200, -200, 0)));
    // Stopped at the wall at y 0, the rest of the move runs along it.
    EXPECT_GE(Walker->msPosition.Location.Y, 20.0f);
    EXPECT_LE(Walker->msPosition.Location.Y, 24.5f);
    EXPECT_GT(Walker->msPosition.Location.X, 450.0f);
    EXPECT_NEAR(Walker->msPosition.Location.Z, 100.0f, 0.01f);
}

TEST_F(PhysicsTest, AFallingActorSlidesDownAWallAndLands)
{
    AActor* Ball = SpawnMover(FVector(300, 25, 200), 20.0f, 20.0f);
    Ball->SetPhysics(PHYS_Falling, nullptr, nullptr);
    Ball->msPhysics.Velocity = FVector(0, -300, 0);
    RecordedEvents().clear();
    RunUntilModeLeaves(Ball, PHYS_Falling, 0.05f, 100);
    EXPECT_EQ(Ball->GetPhysics(), PHYS_None);
    EXPECT_GE(CountEvents(Ball, u"HitWall"), 1);
    EXPECT_GE(Ball->msPosition.Location.Z, 20.0f);
    EXPECT_LE(Ball->msPosition.Location.Z, 24.5f);
    EXPECT_GE(Ball->msPosition.Location.Y, 20.0f);
    EXPECT_LE(Ball->msPosition.Location.Y, 24.5f);
}

TEST_F(PhysicsTest, ModesAndBases)
{
    AActor* Platform = SpawnMover(FVector(500, 500, 100), 60.0f, 20.0f);
    AActor* Box = SpawnMover(FVector(500, 500, 135.5f), 15.0f, 15.0f);
    // Stopping finds the floor below.
    Box->msPhysics.Physics = PHYS_Falling;
    Box->SetPhysics(PHYS_None, nullptr, nullptr);
    EXPECT_EQ(Box->GetBase(), Platform);
    // Falling leaves the base; setting the same mode again does nothing.
    Box->msPhysics.Velocity = FVector(1, 2, 3);
    Box->SetPhysics(PHYS_Falling, nullptr, nullptr);
    EXPECT_EQ(Box->GetBase(), nullptr);
    Box->SetPhysics(PHYS_Falling, Platform, nullptr);
    EXPECT_EQ(Box->GetBase(), nullptr);
    // Stationary zeroes the motion.
    Box->msPhysics.Acceleration = FVector(4, 5, 6);
    Box->SetPhysics(PHYS_Stationary, Platform, nullptr);
    EXPECT_EQ(Box->msPhysics.Velocity, FVector());
    EXPECT_EQ(Box->msPhysics.Acceleration, FVector());
    EXPECT_EQ(Box->GetBase(), Platform);
}

TEST_F(PhysicsTest, AdjustDeltaForSecondWall)
{
    // Two walls meeting in a corner: the move runs along their crease.
    FVector Delta(10, 10, 0);
    AdjustDeltaForSecondWall(Delta, FVector(1, 0, 0), FVector(-1, 0, 0), FVector(0, -1, 0), 0.0f);
    EXPECT_NEAR(Delta.X, 0.0f, 1e-5f);
    EXPECT_NEAR(Delta.Y, 0.0f, 1e-5f);
    // Two faces turned the same way: slide along the second, dropped when it turns back.
    Delta = FVector(10, -5, 0);
    const FVector N = FVector(0, 1, 1).NormalOrZero();
    AdjustDeltaForSecondWall(Delta, FVector(1, 0, 0), N, FVector(0, 1, 0), 0.5f);
    EXPECT_NEAR(Delta.X, 5.0f, 1e-4f);
    Delta = FVector(-10, 0, 0);
    AdjustDeltaForSecondWall(Delta, FVector(1, 0, 0), FVector(0, 1, 0), FVector(0, 1, 0), 0.0f);
    EXPECT_EQ(Delta, FVector());
}

struct FCountingBody : FActorPhysicsBody
{
    void RefreshShape() override {}
    void RefreshState() override {}
    void Update(int32_t) override { ++Updates; }
    int32_t Updates = 0;
};

TEST_F(PhysicsTest, AStationaryActorOffScreenIsSkipped)
{
    AActor* Lamp = SpawnMover(FVector(300, 300, 300), 10.0f, 10.0f);
    FCountingBody Body;
    Lamp->msPhysics.PhysicsObject = &Body;
    Lamp->msPhysics.Physics = PHYS_Stationary;
    Info->TimeSeconds = 10.0f;
    Lamp->LastDrawnTime = 8.5f; // not drawn for 1.5 s
    Lamp->PhysicsStep(0.1f);
    EXPECT_EQ(Body.Updates, 0);
    Lamp->msPhysics.PhysicsFlags |= PF_Interpolating;
    Lamp->PhysicsStep(0.1f);
    EXPECT_EQ(Body.Updates, 1);
    Lamp->msPhysics.PhysicsFlags &= ~PF_Interpolating;
    Lamp->LastDrawnTime = 9.5f;
    Lamp->PhysicsStep(0.1f);
    EXPECT_EQ(Body.Updates, 2);
    // Animation-driven physics without a skeletal mesh: no velocity, no
    // acceleration, also for a zero time step.
    Lamp->msPhysics.Physics = PHYS_Animation;
    Lamp->msPhysics.Velocity = FVector(1, 1, 1);
    Lamp->msPhysics.Acceleration = FVector(1, 1, 1);
    Lamp->PhysicsStep(0.0f);
    EXPECT_EQ(Lamp->msPhysics.Velocity, FVector());
    EXPECT_EQ(Lamp->msPhysics.Acceleration, FVector());
    Lamp->msPhysics.PhysicsObject = nullptr;
}
} // namespace
