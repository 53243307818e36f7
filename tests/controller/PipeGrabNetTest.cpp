// A spy's automatic grab of a vertical pipe between its client and the
// server: the grab is the client's decision (the server's copy never takes
// one itself), the element travels to the server ahead of the grab action,
// the server's copy then hangs on the same pipe and follows the client's
// moves along it; a correction of a pawn on an element moves it only along
// the element, so the server never pulls a client off the pipe it holds.

#include "NetPlayTestSupport.h"

#include "controller/net/ActionReplication.h"
#include "controller/net/ClientMoves.h"
#include "controller/net/NetPlay.h"
#include "engine/actor/ControllerRecords.h"
#include "engine/actor/InfoActors.h"
#include "engine/actor/PawnTypes.h"
#include "engine/geometry/GeometryElement.h"
#include "pawn/core/PawnPhysics.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace ControllerNet;

namespace
{
// The floor's open lane at y 1500: a vertical pipe at x 0 climbed from -x,
// a second one far down the lane.
class PipeGrabNetTest : public NetPlayFixture
{
protected:
    void SetUp() override
    {
        NetPlayFixture::SetUp();
        Info->PipeVHangDistance = 25.0f;
        FGeometrySet& Set = Level->GeometrySet;
        Set.Elements.AddItem(CreateGeometryElement(GEK_Pipe, {0, 1500, 0}, {0, 1500, 230}, {-10, 1500, 0}));
        Set.Elements.AddItem(CreateGeometryElement(GEK_Pipe, {900, 1500, 0}, {900, 1500, 230}, {890, 1500, 0}));
        Set.RebuildPartition();
    }

    // What the server hears of the client's grab: the pipe, then action 52
    // reported at the client's place.
    void ClientGrabbed(APawn* Copy, const FVector& Client)
    {
        APlayerController* P = PlayerOf(Copy);
        ASSERT_TRUE(ReceiveRequestedElement(P, Pipe));
        FActionReport Grab;
        Grab.Location = Client;
        Grab.Ids[0] = 52;
        Grab.Count = 1;
        Grab.TimeStamp = Stamp;
        ASSERT_TRUE(ReceiveClientActions(P, Grab));
        ASSERT_EQ(Copy->msPhysics.Physics, PawnPhysics::OnPipeV);
    }

    // A spy walking toward +x that may grab; Server: the server's copy of a
    // remote player's (its moves come from reports), else the client's own.
    APawn* Spy(bool bServer, float Y)
    {
        APawn* Pawn = SpawnPlayer(true, -300.0f, Y);
        APlayerController* P = PlayerOf(Pawn);
        if (bServer)
        {
            static_cast<APawnTestController*>(P)->bLocal = false;
            P->msNetwork.RemoteRole = ROLE_AutonomousProxy;
            Pawn->msNetwork.RemoteRole = ROLE_AutonomousProxy;
        }
        else
        {
            P->msNetwork.Role = ROLE_AutonomousProxy;
            P->msNetwork.RemoteRole = ROLE_Authority;
            Pawn->msNetwork.Role = ROLE_AutonomousProxy;
            Pawn->msNetwork.RemoteRole = ROLE_Authority;
        }
        Pawn->PawnFlags |= PawnFlag_AutoGrabAllowed;
        Pawn->WeaponLoaded = 1;
        Pawn->SetOwner(P);
        P->ActorFlags |= AF_PlayerCheck;
        return Pawn;
    }

    // One report of the client at Where in Physics, then a server frame.
    void Report(APawn* Pawn, const FVector& Where, const FVector& Velocity, uint8_t Physics)
    {
        FClientMoveReport R;
        R.Location = Where;
        R.Velocity = Velocity;
        R.TimeStamp = Stamp += 0.03f;
        R.DeltaTime = 0.03f;
        R.Physics = Physics;
        R.PawnYaw = Pawn->msPosition.Rotation.Yaw;
        AcceptClientMove(PlayerOf(Pawn), R);
        Tick(0.03f);
    }

    // The client walks Steps reports on toward +x from Client.
    void WalkOn(APawn* Copy, FVector& Client, int32_t Steps)
    {
        for (int32_t I = 0; I < Steps; ++I)
        {
            Client.X += 12.0f;
            Report(Copy, Client, FVector(400, 0, 0), PawnPhysics::Walking);
        }
    }

    float Stamp = 1.0f;
    static constexpr int32_t Pipe = 0;
};
} // namespace

TEST_F(PipeGrabNetTest, TheServersCopyWalksPastAPipeItsClientDidNotGrab)
{
    APawn* Pawn = Spy(true, 1510.0f);
    FVector Client = Pawn->msPosition.Location;
    WalkOn(Pawn, Client, 50);
    EXPECT_EQ(Pawn->msPhysics.Physics, PawnPhysics::Walking);
    EXPECT_EQ(Pawn->iCurrentGE, -1);
    EXPECT_NEAR(Pawn->msPosition.Location.X, Client.X, 20.0f);
    EXPECT_EQ(MoveStateOf(PlayerOf(Pawn)).Corrections, 0);
}

TEST_F(PipeGrabNetTest, TheClientsGrabReachesTheServersCopyOnTheSamePipe)
{
    // The client's own copy walks at the pipe and takes it.
    APawn* Mine = Spy(false, 1510.0f);
    int32_t Ticks = 0;
    while (Mine->msPhysics.Physics == PawnPhysics::Walking && Ticks++ < 60)
        Play(Mine, {{{PIB_KeyForward}, 1}}, 0.03f);
    ASSERT_EQ(Mine->msPhysics.Physics, PawnPhysics::OnPipeV);
    ASSERT_EQ(Mine->iCurrentGE, Pipe);
    Play(Mine, {{{}, 10}}, 0.03f);
    const FVector Hang = Mine->msPosition.Location;
    EXPECT_NEAR(std::hypot(Hang.X, Hang.Y - 1500.0f), 25.0f, 1.0f) << "hangs at the pipe's hang distance";
    const FVector GrabbedAt = Hang;
    Level->PlaceActorAt(Mine, FVector(-1500.0f, 0.0f, 44.2f)); // out of the server copy's way

    // The server's copy learns what the client sent: the element first
    // (reliable, in order), then the grab action, then the moves on the pipe.
    APawn* Copy = Spy(true, 1510.0f);
    APlayerController* P = PlayerOf(Copy);
    FVector Client(Copy->msPosition.Location);
    while (Client.X < GrabbedAt.X - 24.0f)
        WalkOn(Copy, Client, 1);
    EXPECT_EQ(Copy->msPhysics.Physics, PawnPhysics::Walking) << "the server's copy decides no grab of its own";

    EXPECT_FALSE(ReceiveRequestedElement(P, 77)) << "an element the level does not hold is refused";
    EXPECT_EQ(Copy->iCurrentGE, -1);
    ClientGrabbed(Copy, Client);
    EXPECT_EQ(Copy->iCurrentGE, Pipe);

    // The client's reports on the pipe: the copy comes to the hang point.
    const FVector Start = Client;
    for (int32_t I = 1; I <= 20; ++I)
    {
        const float A = std::min(1.0f, float(I) / 8.0f);
        const FVector To = Start + (GrabbedAt - Start) * A;
        Report(Copy, To, (To - Client) * (1.0f / 0.03f), PawnPhysics::OnPipeV);
        Client = To;
        const FVector L = Copy->msPosition.Location;
        ASSERT_LT(std::hypot(L.X, L.Y - 1500.0f), 60.0f) << "the copy stays by its pipe, step " << I;
    }
    EXPECT_EQ(Copy->msPhysics.Physics, PawnPhysics::OnPipeV);
    EXPECT_NEAR((Copy->msPosition.Location - GrabbedAt).Length(), 0.0f, 20.0f);
    EXPECT_EQ(MoveStateOf(P).Corrections, 0) << "client and server agree: nothing to correct";
}

TEST_F(PipeGrabNetTest, ACorrectionOnAnElementMovesThePawnOnlyAlongIt)
{
    APawn* Mine = Spy(false, 1510.0f);
    int32_t Ticks = 0;
    while (Mine->msPhysics.Physics == PawnPhysics::Walking && Ticks++ < 60)
        Play(Mine, {{{PIB_KeyForward}, 1}}, 0.03f);
    Play(Mine, {{{}, 10}}, 0.03f);
    ASSERT_EQ(Mine->msPhysics.Physics, PawnPhysics::OnPipeV);
    const FVector Before = Mine->msPosition.Location;
    // The server's copy is 40 to the side and 10 higher (error x 10 on the wire).
    ApplyPositionError(PlayerOf(Mine), 50.0f, FVector(-400.0f, 300.0f, 100.0f));
    const FVector After = Mine->msPosition.Location;
    EXPECT_NEAR(After.X, Before.X, 0.01f);
    EXPECT_NEAR(After.Y, Before.Y, 0.01f);
    EXPECT_NEAR(After.Z, Before.Z + 10.1f, 0.05f) << "the vertical pipe's axis part only";
    EXPECT_EQ(Mine->msPhysics.Physics, PawnPhysics::OnPipeV);
}

TEST_F(PipeGrabNetTest, ACopyLeftOnAPipeItsClientWalksAwayFromTakesTheClientsWalk)
{
    APawn* Copy = Spy(true, 1510.0f);
    FVector Client = Copy->msPosition.Location;
    WalkOn(Copy, Client, 20);
    // A grab the client did not keep: the copy is on the pipe, the client walks on.
    ClientGrabbed(Copy, Client);
    float Longest = 0.0f;
    int32_t Stuck = 0;
    for (int32_t I = 0; I < 40; ++I)
    {
        const FVector Before = Copy->msPosition.Location;
        WalkOn(Copy, Client, 1);
        Longest = std::max(Longest, (Copy->msPosition.Location - Before).Length());
        if (Copy->msPhysics.Physics == PawnPhysics::OnPipeV)
            ++Stuck;
    }
    EXPECT_LE(Stuck, 18) << "within half a second of the client's time the copy walks again";
    EXPECT_EQ(Copy->msPhysics.Physics, PawnPhysics::Walking);
    EXPECT_NEAR((Copy->msPosition.Location - Client).Length(), 0.0f, 20.0f);
    EXPECT_LT(Longest, 250.0f) << "no run-away step";
    // A mode the client did not take by itself is not overridden.
    Copy->msPhysics.Physics = PawnPhysics::Flying;
    WalkOn(Copy, Client, 30);
    EXPECT_EQ(Copy->msPhysics.Physics, PawnPhysics::Flying);
    SetPawnPhysics(Copy, PawnPhysics::Walking, nullptr, nullptr);
    // Reports in a traversal mode the copy is not in are still only dropped.
    const FVector Here = Copy->msPosition.Location;
    for (int32_t I = 0; I < 30; ++I)
        Report(Copy, Here + FVector(0, 0, 50), FVector(), PawnPhysics::OnPipeV);
    EXPECT_EQ(Copy->msPhysics.Physics, PawnPhysics::Walking);
}

// A client that claims a walk far from where the server holds its pawn on
// an element does not move the server's copy there: only a place within a
// short run of the copy is taken.
TEST_F(PipeGrabNetTest, AFarClaimedWalkDoesNotMoveACopyOffItsPipe)
{
    APawn* Copy = Spy(true, 1510.0f);
    FVector Client = Copy->msPosition.Location;
    WalkOn(Copy, Client, 20);
    ClientGrabbed(Copy, Client);
    const FVector Held = Copy->msPosition.Location;
    for (int32_t I = 0; I < 40; ++I)
        Report(Copy, Held + FVector(3000, 0, 0), FVector(400, 0, 0), PawnPhysics::Walking);
    EXPECT_EQ(Copy->msPhysics.Physics, PawnPhysics::OnPipeV);
    EXPECT_LT((Copy->msPosition.Location - Held).Length(), 250.0f);
}
