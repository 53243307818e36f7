// The pawn tick: the server's replay of a remote player's moves, timed
// states and slow motion.

#include "PawnTestSupport.h"

#include "engine/actor/InfoActors.h"
#include "pawn/core/PawnPhysics.h"

namespace
{
// Drives the pawn through level ticks and compares the result with values worked out from the
// frame times.
class PawnTickTest : public PawnTest
{
protected:
    void SetUp() override
    {
        PawnTest::SetUp();
        BuildCourse();
    }
    // Makes the pawn the server's copy of a remote player's pawn.
    APawnTestController* MakeRemote(APawn* Pawn)
    {
        // The cast holds for pawns from SpawnPawn, whose controller class derives from
        // APawnTestController.
        auto* Pc = static_cast<APawnTestController*>(Pawn->Controller);
        // A remote player needs both sides to agree: the controller no longer answers as local,
        // and the remote roles name an autonomous proxy.
        Pc->bLocal = false;
        Pc->ActorFlags |= AF_PlayerCheck;
        Pc->msNetwork.RemoteRole = ROLE_AutonomousProxy;
        Pawn->Owner = Pc;
        Pawn->msNetwork.RemoteRole = ROLE_AutonomousProxy;
        return Pc;
    }
};

TEST_F(PawnTickTest, ARemotePlayersMovesReplayToTheClientsEndPosition)
{
    // The client's copy (predicting) and the server's copy start together.
    APawn* Client = SpawnPawn(true, 100, -60);
    APawn* Server = SpawnPawn(true, 100, -60);
    // Both copies start at the same point, so they would otherwise meet each other in the checks.
    Hash->RemoveActor(Client); // the two copies live in different worlds
    Client->msNetwork.Role = ROLE_AutonomousProxy; // moved only by its predicted moves
    APawnTestController* Pc = MakeRemote(Server);
    // At full speed the moves add up to 125 units in x, from 100 to 225, which carries the pawn
    // over the step's edge at 200.
    const FVector Moves[] = {{250, 0, 0}, {250, 40, 0}, {300, -20, 0}, {200, 0, 0}, {250, 0, 0}};
    Pc->ServerMoveTimeStamp = Info->TimeSeconds;
    for (const FVector& Wish : Moves)
    {
        // The client takes the whole 0.1 seconds in one call, while the server covers it in three
        // ticks.
        PerformMove(Client, 0.1f, Wish, false);
        // The move arrives: the server spreads it over its next frames.
        Pc->PendingMoveDuration = 0.1f;
        Pc->PendingMoveElapsed = 0.0f;
        Pc->PendingMoveDesiredVelocity = Wish;
        // Start and end rotation are equal, so no turn mixes into the replay.
        Pc->PendingMoveStartRotation = Pc->PendingMoveRotation;
        for (float Frame : {0.04f, 0.04f, 0.02f})
            Tick(Frame);
        EXPECT_NEAR(Pc->PendingMoveElapsed, 0.1f, 1e-5f);
    }
    // The centre is at 44.15 on the floor and 62.15 on the step, so passing 61 proves the climb.
    EXPECT_GT(Client->msPosition.Location.Z, SpyStandHalf + 17.0f) << "the moves climbed the step";
    EXPECT_NEAR(Server->msPosition.Location.X, Client->msPosition.Location.X, 1.0f);
    EXPECT_NEAR(Server->msPosition.Location.Y, Client->msPosition.Location.Y, 1.0f);
    EXPECT_NEAR(Server->msPosition.Location.Z, Client->msPosition.Location.Z, 0.5f);
}

TEST_F(PawnTickTest, ReplayedRotationTurnsTheShortWayAndEndsExactly)
{
    APawn* Pawn = SpawnPawn(false, -1000, 0);
    APawnTestController* Pc = MakeRemote(Pawn);
    Pc->ServerMoveTimeStamp = Info->TimeSeconds;
    Pc->PendingMoveDuration = 0.1f;
    // The short way from 65000 to 500 crosses 65536: 536 + 500 = 1036 units, against 64500
    // backwards.
    Pc->PendingMoveStartRotation = FRotator(0, 65000, 0);
    Pc->PendingMoveRotation = FRotator(0, 500, 0);
    Tick(0.04f);
    // After 0.04 of 0.1 seconds, 0.4 of the turn is done: 414 units, so yaw 65414.
    EXPECT_EQ(Pc->msPosition.Rotation.Yaw, 65000 + int32_t(0.4f * 1036)) << "through 0, not backwards";
    EXPECT_EQ(Pc->AimYaw, Pc->msPosition.Rotation.Yaw) << "a mercenary's aim follows";
    Tick(0.04f);
    Tick(0.02f);
    // The yaw may have run past a full turn, to 66036. The mask brings that back to 500.
    EXPECT_EQ(Pc->msPosition.Rotation.Yaw & 0xFFFF, 500);
}

TEST_F(PawnTickTest, AnAbsurdReplayedVelocityIsBounded)
{
    APawn* Pawn = SpawnPawn(true, -1000, 400);
    APawnTestController* Pc = MakeRemote(Pawn);
    Pc->ServerMoveTimeStamp = Info->TimeSeconds;
    Pc->PendingMoveDuration = 0.1f;
    Pc->PendingMoveDesiredVelocity = FVector(1e12f, 0, 0);
    const float StartX = Pawn->msPosition.Location.X;
    for (int32_t I = 0; I < 5; ++I)
        Tick(0.02f);
    // The bound is 400 * 1.2 * 0.1 = 48 units, plus 0.5 of tolerance.
    EXPECT_LE(Pawn->msPosition.Location.X - StartX, Pawn->RunSpeed * 1.2f * 0.1f + 0.5f);
}

TEST_F(PawnTickTest, TheSmallestLiveSlowDownApplies)
{
    APawn* Pawn = SpawnPawn(true, -1000, 0);
    Tick(0.05f);
    const float Now = Info->TimeSeconds;
    Pawn->TimedEffects[0] = {0.5f, Now + 2.0f};
    // The smaller factor ended a second ago, so it must lose to the live 0.5.
    Pawn->TimedEffects[1] = {0.3f, Now - 1.0f};
    Tick(0.05f);
    EXPECT_EQ(Pawn->SlowMotion, 0.5f);
    EXPECT_EQ(Pawn->AppliedSlowMotion, 0.5f);
    // With this end time the next tick is past it, no effect is live and the speed returns to 1.
    Pawn->TimedEffects[0].EndTime = Now;
    Tick(0.05f);
    EXPECT_EQ(Pawn->SlowMotion, 1.0f);

    // Sticky shock and smoke end on the authority after their durations.
    Pawn->TimedStateFlags |= TimedState_StickyShocking | TimedState_InSmoke;
    Pawn->StickyShockStartTime = Pawn->SmokeStartTime = Info->TimeSeconds;
    Pawn->StickyShockDuration = 0.2f;
    Pawn->SmokeDuration = 0.5f;
    // 0.25 seconds pass: more than the shock's 0.2, less than the smoke's 0.5.
    Run(5, 0.05f);
    EXPECT_FALSE(Pawn->TimedStateFlags & TimedState_StickyShocking);
    EXPECT_TRUE(Pawn->TimedStateFlags & TimedState_InSmoke);
    // Eleven ticks make 0.55 seconds, now past the smoke's end as well.
    Run(6, 0.05f);
    EXPECT_FALSE(Pawn->TimedStateFlags & TimedState_InSmoke);
}
} // namespace
