// A co-op hoist between a client and its server over real sockets on
// 127.0.0.1 through the seeded lossy relay: the client's request travels to
// the server, which checks it against its own copies of both pawns and
// answers the client; the client's walk-to takes the answered spot, a
// refusal sends it back to walking with the mates unlinked, the immediate
// start on arrival (the client already in the hoist's jump) is started and
// linked on the server, and the requester's controller destroyed on the
// server lets its mate go.

#include "RoundNetTestSupport.h"

#include "controller/states/CoopMoves.h"
#include "engine/geometry/GeometryElement.h"

#include <gtest/gtest.h>

using namespace ControllerNet;

namespace
{
constexpr int32_t FacingWall = 32768; // the hanging partner faces -x
constexpr int32_t HoistType = 3;
constexpr uint8_t HoistWalkToType = 10;

class CoopNetTest : public RoundNetFixture
{
protected:
    // Both sides in the round, the player a spy with its gun away, and a
    // partner spy hanging ready on its spot of a ledge (x -325, open to +x).
    void Start(uint32_t Seed)
    {
        ASSERT_TRUE(Join({.Seed = Seed, .Drop = 0.1, .Duplicate = 0.05, .Reorder = 0.1, .MaxDelayMs = 4}));
        EnterRoundOnBothSides();
        ASSERT_NE(Mine()->Pawn, nullptr);
        Mine()->Pawn->Controller = Mine();
        for (APlayerController* C : {Player, Mine()})
        {
            C->IsSpy = 1;
            C->Pawn->WeaponLoaded = 1;
        }
        Server.Info->LedgeHangDistance = 25.0f;
        FGeometrySet& Set = Server.Level->GeometrySet;
        Set.Elements.AddItem(CreateGeometryElement(GEK_Ledge, {-325, 200, 400}, {-325, 400, 400}, {-315, 200, 400}));
        Set.RebuildPartition();
        Partner = SpawnMerc(0.0f);
        ASSERT_NE(Partner, nullptr);
        Partner->msPosition.Location = FVector(-300, 300, 356.17f);
        Partner->msPosition.Rotation = FRotator(0, FacingWall, 0);
        Partner->msPhysics.Physics = PHYS_Stationary;
        Partner->iCurrentGE = 0;
        Partner->bReadyForHoistClimb = 1;
        Partner->Controller->EnterStateAtLabel(FName(u"SpyHangingOnLedge"), FName(), 0);
        ASSERT_TRUE(StepUntil([&] { return ClientCopy(Partner) != nullptr; }, 600));
    }

    // The player walks toward its partner on both sides under a co-op
    // walk-to, nothing granted yet.
    void WalkToPartner()
    {
        for (APlayerController* C : {Player, Mine()})
        {
            C->WalkToMoveType = HoistWalkToType;
            C->ControllerFlags &= ~(CtrlFlag::WalkToGranted | CtrlFlag::CoopGranted);
            C->EnterStateAtLabel(FName(u"SpyWalkTo"), FName(), 0);
            C->Pawn->ActorFlags2 &= ~CoopMoves::CoopRefusedBit;
        }
    }

    // The client's request, as its state or the game's script raises it,
    // naming its own copy of the partner.
    void ClientAsks(bool bWalkTo)
    {
        CoopMoves::FCoopRequest Q;
        Q.Partner = Cast<APawn>(ClientCopy(Partner));
        Q.Type = HoistType;
        Q.Element = 0;
        Q.bWalkTo = bWalkTo;
        OnClient([&] { CoopMoves::SendCoopRequest(Mine(), Q); });
    }

    APawn* Partner = nullptr;
};
} // namespace

TEST_F(CoopNetTest, TheServerAnswersTheClientsHoistRequestWithASpotOrARefusal)
{
    Start(76);
    WalkToPartner();
    ClientAsks(true);
    EXPECT_EQ(Body->PawnCoop, nullptr) << "nothing is decided before the request arrives";
    ASSERT_TRUE(StepUntil([&] { return (Mine()->ControllerFlags & CtrlFlag::CoopGranted) != 0; }, 600))
        << "the server's grant reached the client";
    // The spot: 96 out from the partner along the way it faces, reversed
    // (it faces the wall), on the floor 306.17 below it; facing the same way.
    const FVector Expected = Partner->msPosition.Location + FVector(96, 0, -306.17f);
    EXPECT_NEAR((Mine()->WalkToDest - Expected).Length(), 0.0f, 0.01f);
    EXPECT_EQ(Mine()->WalkToYaw, 0);
    EXPECT_EQ(Body->PawnCoop, Partner) << "the server links the mates";
    EXPECT_EQ(Partner->PawnCoop, Body);
    EXPECT_EQ(Body->iCoopType, HoistType);
    EXPECT_FALSE(Player->ControllerFlags & CtrlFlag::CoopGranted) << "the grant is the client's";

    // A partner no longer ready: the client is refused and walks again.
    Body->PawnCoop = Partner->PawnCoop = nullptr;
    Partner->bReadyForHoistClimb = 0;
    WalkToPartner();
    ClientAsks(true);
    ASSERT_TRUE(StepUntil([&] { return (Mine()->Pawn->ActorFlags2 & CoopMoves::CoopRefusedBit) != 0; }, 600))
        << "the refusal reached the client";
    EXPECT_FALSE(Mine()->ControllerFlags & CtrlFlag::CoopGranted);
    EXPECT_EQ(StateOf(Mine()), FName(u"SpyWalking"));
    EXPECT_EQ(Body->PawnCoop, nullptr);
    EXPECT_EQ(Partner->PawnCoop, nullptr);
    EXPECT_GT(Relay->Forwarded(), 0u);
}

TEST_F(CoopNetTest, TheImmediateStartPutsBothCopiesIntoTheHoistAndADestroyedRequesterLetsGo)
{
    Start(77);
    WalkToPartner();
    ClientAsks(true);
    ASSERT_TRUE(StepUntil([&] { return (Mine()->ControllerFlags & CtrlFlag::CoopGranted) != 0; }, 600));

    // Arrived at the spot, the client enters the hoist's jump (its word
    // reaches the server's copy, which leaves its walk-to without arriving
    // itself) and asks for the start; the server starts the hoist, links
    // the mates for it and takes over the player.
    OnClient(
        [&]
        {
            Mine()->ControllerFlags |= CtrlFlag::WalkToDone;
            SendChangeState(Mine(), u"HoistM_Jump");
        });
    ASSERT_TRUE(StepUntil([&] { return StateOf(Player) == FName(u"HoistM_Jump"); }, 600))
        << "the client's change reached the server";
    const int32_t Before = Body->iCurrentGE;
    ClientAsks(false);
    ASSERT_TRUE(StepUntil([&] { return Body->iCurrentGE == Partner->iCurrentGE && Before != Body->iCurrentGE; }, 600))
        << "the server started the hoist: the requester takes the partner's ledge";
    EXPECT_TRUE(Player->ControlledByServer()) << "the server drives the boosted player";
    EXPECT_EQ(StateOf(Player), FName(u"HoistM_Jump"));
    EXPECT_EQ(StateOf(Mine()), FName(u"HoistM_Jump"));
    EXPECT_EQ(Body->PawnCoop, Partner) << "the started move links the mates";
    EXPECT_EQ(Partner->PawnCoop, Body);

    // The requester's controller goes on the server: the mate is let go.
    Server.Level->DestroyLevelActor(Player, 1);
    EXPECT_EQ(Partner->PawnCoop, nullptr);
    EXPECT_EQ(Body->PawnCoop, nullptr);
    Player = nullptr;
}
