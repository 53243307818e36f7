// The projectile: its prediction in fixed steps, the move counter that tells
// clients of a new server move (also across its wrap), the client's snap or
// steering towards the prediction, the touches that explode it, and the
// server's move reaching a client's copy.

#include "engine/LevelTestSupport.h"
#include "game/gadgets/GadgetTestSupport.h"
#include "net/ReplicationTestSupport.h"

#include "engine/EngineGlobals.h"
#include "game/GameClasses.h"
#include "game/gadgets/Projectile.h"
#include "net/Replication.h"
#include "object/objects/NativeClassTable.h"

#include <cmath>

namespace
{
// Gives each test a fresh level with the gadget classes registered. The tests call the
// projectile's methods directly, so time passes for it only as far as a test says.
class ProjectileTest : public LevelTest
{
protected:
    // The base set-up has to come first, and the classes must be registered before a test spawns a
    // projectile.
    void SetUp() override
    {
        LevelTest::SetUp();
        RegisterGadgetClasses();
        MakeLevel();
    }

    // The role picks the side being tested: in RefreshServerMove an authority publishes a new move
    // and counts it, while a simulated proxy reports whether the counter has changed. The spawn
    // result is used unchecked, so a failed spawn would crash here.
    AProjectile* MakeProjectile(uint8_t Role)
    {
        auto* Projectile = static_cast<AProjectile*>(Spawn(AProjectile::StaticClass()));
        Projectile->msNetwork.Role = Role;
        return Projectile;
    }
};
} // namespace

TEST_F(ProjectileTest, APredictionAtRestFallsByGravityAndAThrowFollowsTheBallisticSteps)
{
    AProjectile* Projectile = MakeProjectile(ROLE_Authority);
    FProjectileSim Sim;
    // The simulation starts from ServerMoveEquation, still at rest at the origin here, so it must
    // be initialised again after that move is changed below.
    InitMoveSimulation(Sim, Projectile);
    EXPECT_FLOAT_EQ(SimulateMove(Sim, ProjectileStepTime), 1.0f);
    EXPECT_FLOAT_EQ(Sim.SimLocation.Z, 0.0f) << "no move in the first step";
    EXPECT_FLOAT_EQ(Sim.SimVelocity.Z, ProjectileGravityStep);

    // Ten steps of a throw: the same as the plain ballistic loop.
    Projectile->ServerMoveEquation.Location = FVector(0.0f, 0.0f, 100.0f);
    Projectile->ServerMoveEquation.Velocity = FVector(500.0f, 0.0f, 300.0f);
    InitMoveSimulation(Sim, Projectile);
    // A started step is flown whole, so a little less than ten steps gives ten. The missing 0.001
    // s keeps float rounding from starting an eleventh.
    SimulateMove(Sim, 10 * ProjectileStepTime - 0.001f);
    FVector Location(0.0f, 0.0f, 100.0f), Velocity(500.0f, 0.0f, 300.0f);
    for (int32_t Step = 0; Step < 10; ++Step)
    {
        // Location moves with the velocity from before this step's gravity. Swapping the two lines
        // would add one gravity step to the fall in each of the ten steps, and Z would no longer
        // match.
        Location += Velocity * ProjectileStepTime;
        Velocity.Z += ProjectileGravityStep;
    }
    EXPECT_NEAR(Sim.SimLocation.X, Location.X, 0.01f);
    EXPECT_NEAR(Sim.SimLocation.Z, Location.Z, 0.01f);
    EXPECT_NEAR(Sim.SimVelocity.Z, Velocity.Z, 0.01f);
}

TEST_F(ProjectileTest, WithoutABodyItFliesTheWholeStepsItsCopiesPredictWhateverItsFrames)
{
    AProjectile* Projectile = MakeProjectile(ROLE_Authority);
    Projectile->msPosition.Location = FVector(0.0f, 0.0f, 500.0f);
    Projectile->BodySettings.LinearDamping = 0.1f;
    // Location and damping are set before the launch, because the launch publishes the move from
    // which the prediction below starts.
    Projectile->SetProjectileVelocity(FVector(300.0f, -50.0f, 200.0f));
    FProjectileSim Predicted;
    InitMoveSimulation(Predicted, Projectile);
    // Frames of uneven length, 0.51 s in all: 25 whole steps are flown, the
    // rest waits for the next frame.
    for (const float Frame : {0.013f, 0.031f, 0.02f, 0.007f, 0.05f, 0.1f, 0.0f, 0.089f, 0.2f})
        Projectile->TickActor(Frame, 0);
    // 24.5 steps round up to 25, matching the 25 whole steps in 0.51 s at 0.02 s a step. Aiming at
    // the middle of a step keeps rounding errors away from its edges.
    SimulateMove(Predicted, 24.5f * ProjectileStepTime);
    EXPECT_NEAR(Projectile->msPosition.Location.X, Predicted.SimLocation.X, 0.01f);
    EXPECT_NEAR(Projectile->msPosition.Location.Y, Predicted.SimLocation.Y, 0.01f);
    EXPECT_NEAR(Projectile->msPosition.Location.Z, Predicted.SimLocation.Z, 0.01f);
    EXPECT_NEAR(Projectile->msPhysics.Velocity.Z, Predicted.SimVelocity.Z, 0.01f);
    // The next frame's share completes the 26th step.
    Projectile->TickActor(0.015f, 0);
    // Each call rounds up by itself, so another half step adds one whole step, the 26th. The
    // projectile gets there with 0.51 + 0.015 = 0.525 s, which is 26 steps and a rest of 0.005 s.
    SimulateMove(Predicted, 0.5f * ProjectileStepTime);
    EXPECT_NEAR(Projectile->msPosition.Location.X, Predicted.SimLocation.X, 0.01f);
    EXPECT_NEAR(Projectile->msPosition.Location.Z, Predicted.SimLocation.Z, 0.01f);
}

TEST_F(ProjectileTest, TheMoveCounterTellsClientsOfEveryNewMoveAcrossItsWrap)
{
    AProjectile* Server = MakeProjectile(ROLE_Authority);
    Server->ServerMoveEquation.Counter = 255;
    Server->msPhysics.Velocity = FVector(1.0f, 2.0f, 3.0f);
    // On the authority the call copies the current velocity into the move and raises the byte
    // counter, which goes from 255 to 0.
    EXPECT_TRUE(Server->RefreshServerMove());
    EXPECT_EQ(Server->ServerMoveEquation.Counter, 0);
    EXPECT_FLOAT_EQ(Server->ServerMoveEquation.Velocity.Z, 3.0f);

    AProjectile* Client = MakeProjectile(ROLE_SimulatedProxy);
    Client->SeenMoveCounter = 255;
    Client->ServerMoveEquation.Counter = 0;
    // A counter of 0 after 255 must count as new, so the test has to be for a difference; a
    // greater-than check would miss this move. The first call remembers the counter, which is why
    // the second finds nothing.
    EXPECT_TRUE(Client->RefreshServerMove());
    EXPECT_FALSE(Client->RefreshServerMove());

    // The launchers' velocity is published on the authority.
    Server->SetProjectileVelocity(FVector(0.0f, 100.0f, 0.0f));
    EXPECT_EQ(Server->ServerMoveEquation.Counter, 1);
    EXPECT_FLOAT_EQ(Server->ServerMoveEquation.Velocity.Y, 100.0f);
    EXPECT_FLOAT_EQ(Server->msPhysics.Velocity.Y, 100.0f);
}

TEST_F(ProjectileTest, AFarCopySnapsToThePredictionAndANearOneIsSteered)
{
    AProjectile* Client = MakeProjectile(ROLE_SimulatedProxy);
    Client->ServerMoveEquation.Location = FVector(1000.0f, 0.0f, 0.0f);
    Client->ServerMoveEquation.Velocity = FVector(100.0f, 0.0f, 0.0f);
    Client->ServerMoveEquation.Counter = 1;
    Client->msPhysics.Velocity = FVector(100.0f, 0.0f, 0.0f);
    // The copy is at the origin, 1000 units from the move, and covers 100 units a second. The snap
    // lands beyond 1000 because it goes to a predicted place ahead of the server's location.
    Client->ClientCorrectMove();
    // More than a second of its own travel away: it snaps.
    EXPECT_GT(Client->msPosition.Location.X, 1000.0f);
    EXPECT_FLOAT_EQ(Client->msPhysics.Velocity.X, Client->ServerMoveEquation.Velocity.X);

    // Near: it stays and is steered by twice the error.
    Client->msPosition.Location = FVector(1010.0f, 0.0f, 0.0f);
    Client->ServerMoveEquation.Location = FVector(1000.0f, 0.0f, 0.0f);
    // The counter must change again, or the call would ignore the move as already seen.
    Client->ServerMoveEquation.Counter = 2;
    Client->ClientCorrectMove();
    EXPECT_FLOAT_EQ(Client->msPosition.Location.X, 1010.0f);
    // The error is 1000 - 1010 = -10, doubled to -20, which slows the copy from 100 to 80 so that
    // the prediction can catch up.
    EXPECT_NEAR(Client->msPhysics.Velocity.X, 100.0f - 20.0f, 0.01f);
    // No new move: nothing happens.
    Client->msPhysics.Velocity = FVector();
    Client->ClientCorrectMove();
    EXPECT_FLOAT_EQ(Client->msPhysics.Velocity.X, 0.0f);
}

TEST_F(ProjectileTest, TouchesExplodeItExceptItsInstigatorsAndThoseThatDoNotBlock)
{
    AProjectile* Projectile = MakeProjectile(ROLE_Authority);
    AActor* Thrower = Spawn(TestActorClass());
    AActor* Ghost = Spawn(TestActorClass());
    Projectile->Instigator = Thrower;
    // With blocking flags the thrower would set it off like another actor, so being the instigator
    // is all that spares him.
    Thrower->msCollision.CollisionFlags |= CF_BlockActors | CF_BlockPlayers;
    Projectile->NativeTouch(nullptr);
    Projectile->NativeTouch(Thrower);
    Projectile->NativeTouch(Ghost);
    EXPECT_FALSE(Projectile->IsBeingDeleted());
    // The same actor that was passed through before now explodes it; the flag is the sole
    // difference.
    Ghost->msCollision.CollisionFlags |= CF_ProjTarget;
    Projectile->NativeTouch(Ghost);
    EXPECT_TRUE(Projectile->IsBeingDeleted());
}

namespace
{
class ProjectileNetTest : public ReplicationTest
{
protected:
    void SetUp() override
    {
        ReplicationTest::SetUp();
        RegisterGadgetClasses();
        ProjectileClass = MakeActorClass(u"NetProjectile", {}, {}, AProjectile::StaticClass());
        ReplicateAtOnce(ProjectileClass);
    }

    // Made anew in SetUp, after the gadget classes it derives from are registered.
    UClass* ProjectileClass = nullptr;
};
} // namespace

TEST_F(ProjectileNetTest, TheServersMoveReachesTheClientWhichPredictsTheSameFlight)
{
    MakeSides();
    ASSERT_TRUE(Connect());
    auto* Thrown = static_cast<AProjectile*>(Server.Level->SpawnActorOfClass(
        ProjectileClass, FName(), FVector(0.0f, 0.0f, 200.0f), FRotator()));
    ASSERT_NE(Thrown, nullptr);
    Thrown->SetProjectileVelocity(FVector(400.0f, 0.0f, 250.0f));
    AProjectile* Copy = nullptr;
    ASSERT_TRUE(StepUntil(
        [&]
        {
            Copy = static_cast<AProjectile*>(ClientCopy(Thrown));
            // The copy can exist before the launch has arrived, so the wait also asks for the
            // matching counter and the launch velocity. The null check comes first because there
            // is no copy at the start.
            return Copy && Copy->ServerMoveEquation.Counter == Thrown->ServerMoveEquation.Counter &&
                   Copy->ServerMoveEquation.Velocity.X == 400.0f;
        }));
    // Both sides predict the same flight from the same move.
    FProjectileSim OnServer, OnClient;
    InitMoveSimulation(OnServer, Thrown);
    InitMoveSimulation(OnClient, Copy);
    SimulateMove(OnServer, 0.5f);
    SimulateMove(OnClient, 0.5f);
    EXPECT_NEAR(OnServer.SimLocation.X, OnClient.SimLocation.X, 0.01f);
    EXPECT_NEAR(OnServer.SimLocation.Z, OnClient.SimLocation.Z, 0.01f);
    // (The server's copy has flown on from its launch meanwhile.)
    EXPECT_NEAR(OnServer.SimLocation.X - Thrown->ServerMoveEquation.Location.X, 200.0f, 8.0f)
        << "half a second at 400 units a second";
}
