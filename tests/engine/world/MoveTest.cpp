// The level's moves: swept moves that stop at blocking contacts and bump,
// the snap of tiny moves, carried attachments, teleports, pawn moves and
// zone changes.

#include "WorldTestSupport.h"

#include "../model/ModelTestSupport.h"
#include "engine/model/Model.h"
#include "object/objects/Package.h"

#include <gtest/gtest.h>

namespace
{
using MoveTest = WorldTest;

std::vector<std::u16string> BumpLog(const std::vector<AActor*>& Actors)
{
    std::vector<std::u16string> Log;
    for (const FRecordedEvent& Event : RecordedEvents())
        for (size_t I = 0; I < Actors.size(); ++I)
            if (Event.Actor == Actors[I] && Event.Event == u"Bump")
                Log.push_back(std::u16string(1, char16_t(u'A' + I)));
    return Log;
}

TEST_F(MoveTest, AMoveStopsAtABlockingActorAndBumpsBoth)
{
    AActor* Mover = SpawnMover(FVector(100, 500, 50));
    AActor* Blocker = SpawnMover(FVector(300, 500, 50));
    RecordedEvents().clear();
    FMoveHit Hit;
    EXPECT_TRUE(Level->MoveActorSwept(Mover, FVector(400, 0, 0), FRotator(), Hit));
    EXPECT_EQ(Hit.Actor, Blocker);
    EXPECT_NEAR(Hit.Time, 0.4f, 0.002f);
    EXPECT_NEAR(Mover->msPosition.Location.X, 100.0f + 400.0f * Hit.Time, 0.01f);
    EXPECT_LT(Mover->msPosition.Location.X, 260.0f);
    // The hit actor hears of it first, then the mover.
    EXPECT_EQ(BumpLog({Mover, Blocker}), (std::vector<std::u16string>{u"B", u"A"}));

    // An actor that does not block is passed through.
    AActor::SetCollisionFlags(Blocker, true, false, false);
    EXPECT_TRUE(Level->MoveActorSwept(Mover, FVector(400, 0, 0), FRotator(), Hit));
    EXPECT_EQ(Hit.Actor, nullptr);
    EXPECT_NEAR(Mover->msPosition.Location.X, 100.0f + 400.0f * 0.4f + 400.0f, 0.5f);
}

TEST_F(MoveTest, TheWorldStopsAMoveWithoutABump)
{
    AActor* Mover = SpawnMover(FVector(100, 500, 50));
    RecordedEvents().clear();
    FMoveHit Hit;
    EXPECT_TRUE(Level->MoveActorSwept(Mover, FVector(-200, 0, 0), FRotator(), Hit));
    EXPECT_EQ(Hit.Actor, Info);
    EXPECT_NEAR(Hit.Normal.X, 1.0f, 1e-3f);
    // The world's contacts keep a few units of room (the model backs its sweeps off).
    EXPECT_GE(Mover->msPosition.Location.X, 20.0f);
    EXPECT_LE(Mover->msPosition.Location.X, 24.5f);
    EXPECT_EQ(CountEvents(Mover, u"Bump"), 0);
    // Straight into the wall again: it stays out of the wall.
    Level->MoveActorSwept(Mover, FVector(-200, 0, 0), FRotator(), Hit);
    EXPECT_EQ(Hit.Actor, Info);
    EXPECT_GE(Mover->msPosition.Location.X, 20.0f);
}

TEST_F(MoveTest, TinyMovesSnapToTheRemainderAndZeroMovesAreFree)
{
    AActor* Mover = SpawnMover(FVector(100, 500, 50));
    FMoveHit Hit;
    FVector Remainder;
    EXPECT_TRUE(Level->MoveActorSwept(Mover, FVector(0.05f, 0, 0), FRotator(), Hit, 0, &Remainder));
    EXPECT_EQ(Mover->msPosition.Location, FVector(100, 500, 50));
    EXPECT_NEAR(Remainder.X, 0.05f, 1e-6f);

    Hit.Time = 0.5f; // a zero move with the same rotation leaves the record alone
    EXPECT_TRUE(Level->MoveActorSwept(Mover, FVector(), FRotator(), Hit));
    EXPECT_EQ(Hit.Time, 0.5f);

    // Static and immovable actors refuse every move.
    Mover->ActorFlags2 &= ~AF2_Movable;
    EXPECT_FALSE(Level->MoveActorSwept(Mover, FVector(10, 0, 0), FRotator(), Hit));
    EXPECT_FALSE(Level->TeleportActor(Mover, FVector(10, 10, 50), false, false, false));
}

TEST_F(MoveTest, AttachedActorsAreCarried)
{
    AActor* Platform = SpawnMover(FVector(500, 500, 100), 60.0f, 10.0f);
    AActor* Rider = SpawnMover(FVector(550, 500, 150), 10.0f, 40.0f);
    AActor* Boned = SpawnMover(FVector(450, 500, 150), 10.0f, 40.0f);
    Rider->SetBase(Platform, FVector(0, 0, 1), 1);
    Boned->SetBase(Platform, FVector(0, 0, 1), 1);
    Boned->AttachmentBone = FName(u"Hand");
    ASSERT_EQ(Platform->AttachedActors.Num(), 2);

    FMoveHit Hit;
    EXPECT_TRUE(Level->MoveActorSwept(Platform, FVector(100, 0, 0), FRotator(), Hit));
    EXPECT_EQ(Rider->msPosition.Location, FVector(650, 500, 150));
    EXPECT_EQ(Boned->msPosition.Location, FVector(450, 500, 150)); // bones are not carried here

    // A turn by 3 units moves no child (angles are compared without their two lowest bits).
    EXPECT_TRUE(Level->MoveActorSwept(Platform, FVector(), FRotator(0, 3, 0), Hit));
    EXPECT_EQ(Rider->msPosition.Location, FVector(650, 500, 150));
    // A quarter turn swings the rider round the platform.
    EXPECT_TRUE(Level->MoveActorSwept(Platform, FVector(), FRotator(0, 16384 + 3, 0), Hit));
    EXPECT_NEAR(Rider->msPosition.Location.X, 600.0f, 0.5f);
    EXPECT_NEAR(Rider->msPosition.Location.Y, 550.0f, 0.5f);
    EXPECT_EQ(Rider->msPosition.Rotation.Yaw, 16384);

    // A teleport carries the children along, a test teleport does not.
    EXPECT_TRUE(Level->TeleportActor(Platform, FVector(900, 500, 100), false, false, true));
    EXPECT_NEAR(Rider->msPosition.Location.X, 900.0f, 0.5f);
    EXPECT_TRUE(Level->TeleportActor(Platform, FVector(900, 700, 100), true, false, true));
    EXPECT_NEAR(Rider->msPosition.Location.Y, 550.0f, 0.5f);
}

TEST_F(MoveTest, ARefusedEncroachmentUndoesTheMove)
{
    // A crusher whose script refuses to push into what it carries.
    UClass* Crusher = MakeActorClass(u"Crusher", {},
                                     [](ScriptAsm::FScriptClassBuilder& B)
                                     {
                                         ScriptAsm::FScriptFunctionBuilder& F = B.Function(u"EncroachingOn", 0);
                                         F.Param<UObjectProperty>(u"Other")->ObjectClass = AActor::StaticClass();
                                         F.Return<UBoolProperty>();
                                         ScriptAsm::FScriptAssembler Code;
                                         Code.Return().True();
                                         F.Code(Code);
                                     });
    AActor* Platform = Spawn(Crusher, nullptr, FVector(500, 500, 100));
    Platform->msPosition.Location = FVector(500, 500, 100);
    Configure(Platform, 60.0f, 20.0f);
    AActor* Stuck = SpawnMover(FVector(520, 500, 130), 10.0f, 20.0f); // overlaps the crusher
    Stuck->SetBase(Platform, FVector(0, 0, 1), 1);
    FMoveHit Hit;
    EXPECT_FALSE(Level->MoveActorSwept(Platform, FVector(100, 0, 0), FRotator(0, 400, 0), Hit));
    EXPECT_EQ(Platform->msPosition.Location, FVector(500, 500, 100));
    EXPECT_EQ(Platform->msPosition.Rotation, FRotator());
    // Back by the parent's delta (the small swing of the turn is not undone).
    EXPECT_NEAR(Stuck->msPosition.Location.X, 520.0f, 0.5f);
    // Without the overlap the crusher moves and carries it.
    Stuck->msPosition.Location = FVector(520, 500, 141);
    Stuck->msPosition.RelativeLocation = FVector(20, 0, 41);
    EXPECT_TRUE(Level->MoveActorSwept(Platform, FVector(100, 0, 0), FRotator(), Hit));
    EXPECT_NEAR(Stuck->msPosition.Location.X, 620.0f, 0.01f);
}

TEST_F(MoveTest, PawnsKeepOnlyTheirYawAndStopAtWalls)
{
    APawn* Pawn = SpawnPawn(FVector(100, 500, 50));
    ASSERT_NE(Pawn, nullptr);
    FMoveHit Hit;
    EXPECT_TRUE(Level->MoveActorSwept(Pawn, FVector(0, 50, 0), FRotator(1000, 2000, 3000), Hit));
    EXPECT_EQ(Pawn->msPosition.Rotation, FRotator(0, 2000, 0));
    EXPECT_EQ(Pawn->msPosition.Location, FVector(100, 550, 50));
    EXPECT_TRUE(Level->MoveActorSwept(Pawn, FVector(0, 1000, 0), FRotator(0, 2000, 0), Hit));
    EXPECT_EQ(Hit.Actor, Info);
    EXPECT_LE(Pawn->msPosition.Location.Y, 1024.0f - 20.0f + 0.01f);
    EXPECT_GT(Pawn->msPosition.Location.Y, 990.0f);
}

TEST_F(MoveTest, CrossingAPortalChangesTheZone)
{
    FRoomFixture Rooms = BuildTwoZoneRoom(Package);
    Level->Model = Rooms.Model;
    AActor* Mover = SpawnMover(FVector(480, 256, 60), 10.0f, 30.0f);
    Mover->SetZone(0, 1);
    EXPECT_EQ(Mover->msPosition.ZoneRegion.Zone, Rooms.Zones[1]);
    RecordedEvents().clear();
    FMoveHit Hit;
    EXPECT_TRUE(Level->MoveActorSwept(Mover, FVector(80, 0, 0), FRotator(), Hit));
    EXPECT_EQ(Hit.Time, 1.0f);
    EXPECT_EQ(Mover->msPosition.ZoneRegion.Zone, Rooms.Zones[2]);
    ASSERT_EQ(CountEvents(Mover, u"ZoneChange"), 1);
    // A test move finds the zone but sends nothing.
    EXPECT_TRUE(Level->MoveActorSwept(Mover, FVector(-80, 0, 0), FRotator(), Hit, MoveOption_Test));
    EXPECT_EQ(Mover->msPosition.ZoneRegion.Zone, Rooms.Zones[1]);
    EXPECT_EQ(CountEvents(Mover, u"ZoneChange"), 1);
}
} // namespace
