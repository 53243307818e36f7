// The tutorial ghost in a box level: shown to the local player inside its
// distance band in plain sight, hidden outside it or behind a wall, gone for
// good before a player of the other team or once the player performs its
// move close to it, and never shown to those its progress rule leaves out.

#include "game/gadgets/GadgetTestSupport.h"

#include "controller/player/InputBytes.h"
#include "engine/actor/ControllerRecords.h"
#include "engine/actor/InfoActors.h"
#include "game/gadgets/GadgetClasses.h"
#include "game/gadgets/Ghost.h"

namespace
{
class GhostTest : public GadgetBoxLevelTest
{
protected:
    void SetUp() override
    {
        GadgetBoxLevelTest::SetUp();
        int32_t Count = 0;
        const FNativeClassRow* Rows = GetGadgetIngredientsRecords(Count);
        RegisterNativeClassRows(FName(u"LevelTests", FNAME_Add), Rows, Count);
        ProcessPendingRegistrations();
        Ghost = static_cast<AGhost*>(Spawn(AGhost::StaticClass(), nullptr, FVector(0.0f, 0.0f, 0.0f)));
        Ghost->fMinDistance = 100.0f;
        Ghost->fMaxDistance = 500.0f;
        Ghost->fMaxHeight = 80.0f;
        Ghost->GhostMove = 2; // the use button
        Ghost->GhostPostNetBeginPlay();

        Player = static_cast<APlayerController*>(Spawn(APlayerController::StaticClass()));
        Player->PlayerReplicationInfo =
            static_cast<APlayerReplicationInfo*>(Spawn(APlayerReplicationInfo::StaticClass()));
        Player->PlayerReplicationInfo->TeamIndex = 1;
        Pawn = static_cast<APawn*>(Spawn(APawn::StaticClass()));
        Player->Pawn = Pawn;
        PlaceBox(Hash, Pawn, FVector(), 20.0f, 40.0f);
        Hash.bLineChecksHitBoxes = true;
    }

    // The player (controller and pawn) at the location; one frame of the ghost.
    void StandAt(const FVector& Location)
    {
        Pawn->msPosition.Location = Location;
        Player->msPosition.Location = Location;
        Ghost->UpdateGhost(Player, 0.02f);
    }

    bool Hidden() const { return (Ghost->ActorFlags & AF_Hidden) != 0; }

    AGhost* Ghost = nullptr;
    APlayerController* Player = nullptr;
    APawn* Pawn = nullptr;
};
} // namespace

TEST_F(GhostTest, TheGhostShowsItselfInsideItsBandAndInPlainSightOnly)
{
    EXPECT_TRUE(Hidden()) << "hidden from the start";
    struct
    {
        FVector Where;
        bool bShown;
    } const Cases[] = {
        {FVector(300.0f, 0.0f, 0.0f), true},
        {FVector(600.0f, 0.0f, 0.0f), false}, // too far
        {FVector(300.0f, 0.0f, 0.0f), true},
        {FVector(50.0f, 0.0f, 0.0f), false},   // too close
        {FVector(300.0f, 0.0f, 120.0f), false}, // too high above it
        {FVector(0.0f, 300.0f, 0.0f), true},
    };
    for (const auto& Case : Cases)
    {
        StandAt(Case.Where);
        EXPECT_EQ(Ghost->IsShown(), Case.bShown) << Case.Where.X << " " << Case.Where.Z;
        EXPECT_EQ(Hidden(), !Case.bShown) << Case.Where.X << " " << Case.Where.Z;
    }

    // A wall between the ghost and the player hides it, inside the band too.
    PlaceBox(Hash, Spawn(TestActorClass()), FVector(0.0f, 150.0f, 0.0f), 40.0f, 200.0f);
    StandAt(FVector(0.0f, 300.0f, 0.0f));
    EXPECT_FALSE(Ghost->IsShown());
    EXPECT_TRUE(Hidden());
}

TEST_F(GhostTest, AGhostOfTheOtherTeamGoesAtOnceAndNeverReturns)
{
    Ghost->GhostTeam = 0;
    StandAt(FVector(300.0f, 0.0f, 0.0f));
    EXPECT_TRUE(Ghost->GhostFlags & GhostFlag_Dismissed);
    EXPECT_TRUE(Hidden());
    Player->PlayerReplicationInfo->TeamIndex = 0;
    StandAt(FVector(300.0f, 0.0f, 0.0f));
    EXPECT_FALSE(Ghost->IsShown()) << "dismissed for good";

    // A ghost for everybody (team 2) stays.
    auto* Shared = static_cast<AGhost*>(Spawn(AGhost::StaticClass()));
    Shared->fMinDistance = 100.0f;
    Shared->fMaxDistance = 500.0f;
    Shared->fMaxHeight = 80.0f;
    Shared->GhostTeam = 2;
    Shared->UpdateGhost(Player, 0.02f);
    EXPECT_TRUE(Shared->IsShown());
}

TEST_F(GhostTest, ThePlayerDismissesTheGhostByPerformingItsMoveCloseToIt)
{
    StandAt(FVector(300.0f, 0.0f, 0.0f));
    ASSERT_TRUE(Ghost->IsShown());
    // The move far from the ghost does nothing.
    Player->InputBytes[PIB_ButtonUse] = 1;
    StandAt(FVector(300.0f, 0.0f, 0.0f));
    EXPECT_FALSE(Ghost->GhostFlags & GhostFlag_Dismissed);
    // Another move close to it does nothing either.
    Player->InputBytes[PIB_ButtonUse] = 0;
    Player->InputBytes[PIB_ButtonInteract] = 1;
    StandAt(FVector(60.0f, 0.0f, 0.0f));
    EXPECT_FALSE(Ghost->GhostFlags & GhostFlag_Dismissed);
    // With dismissal testing off even the move leaves it.
    Ghost->GhostFlags |= GhostFlag_NoDismissal;
    Player->InputBytes[PIB_ButtonUse] = 1;
    StandAt(FVector(60.0f, 0.0f, 0.0f));
    EXPECT_FALSE(Ghost->GhostFlags & GhostFlag_Dismissed);
    Ghost->GhostFlags &= ~GhostFlag_NoDismissal;
    StandAt(FVector(60.0f, 0.0f, 0.0f));
    EXPECT_TRUE(Ghost->GhostFlags & GhostFlag_Dismissed);
    StandAt(FVector(300.0f, 0.0f, 0.0f));
    EXPECT_FALSE(Ghost->IsShown());
    EXPECT_TRUE(Hidden());
}

TEST_F(GhostTest, AGhostForNobodyNeverShows)
{
    Ghost->GhostProgress = GhostProgress_Never;
    StandAt(FVector(300.0f, 0.0f, 0.0f));
    EXPECT_FALSE(Ghost->IsShown());
    Ghost->GhostProgress = GhostProgress_Beginners; // no progress value: a beginner
    StandAt(FVector(300.0f, 0.0f, 0.0f));
    EXPECT_TRUE(Ghost->IsShown());
}

TEST_F(GhostTest, EachMoveWatchesItsOwnButton)
{
    const EPlayerInputByte MercBytes[GhostMoveCount] = {PIB_MercJump,      PIB_MercCrouch,     PIB_ButtonUse,
                                                        PIB_MercGrab,      PIB_ButtonInteract, PIB_ButtonSecondary,
                                                        PIB_ButtonExtraA,  PIB_ButtonExtraB};
    for (uint8_t Move = 0; Move < GhostMoveCount; ++Move)
    {
        for (uint8_t& Byte : Player->InputBytes)
            Byte = 0;
        Player->InputBytes[MercBytes[Move]] = 1;
        for (uint8_t Other = 0; Other < GhostMoveCount; ++Other)
            EXPECT_EQ(IsGhostMovePressed(Player, Other), Other == Move) << int(Move) << " " << int(Other);
    }
    EXPECT_FALSE(IsGhostMovePressed(Player, GhostMoveCount));
}
