// From death to respawn: Dead hands over to spectating (or the kill cam),
// the respawn waits for the side's delay and puts the pawn at a start spot,
// the view cycles through team mates, the kill cam ends on the player's quit.

#include "ControllerTestSupport.h"

#include "controller/core/ControllerMath.h"
#include "controller/core/GeneralNatives.h"
#include "controller/states/DamageDeath.h"
#include "controller/states/Spectating.h"
#include "engine/actor/ControllerRecords.h"
#include "engine/actor/InfoActors.h"
#include "engine/maps/MapServices.h"

#include <gtest/gtest.h>

namespace
{
using namespace Spectating;

class SpectatingTest : public ControllerTest
{
protected:
    void SetUp() override
    {
        ControllerTest::SetUp();
        Info->Game = static_cast<AGameInfo*>(Spawn(AGameInfo::StaticClass()));
        for (UClass* Class : {SpyClass, MercClass})
            static_cast<APawn*>(Class->GetDefaultObject())->Health = 100;
    }
    APlayerStart* AddStart(uint8_t Team, const FVector& Location, int32_t Yaw)
    {
        auto* Start = static_cast<APlayerStart*>(Spawn(APlayerStart::StaticClass(), nullptr, Location));
        Start->TeamNumber = Team;
        Start->msPosition.Location = Location;
        Start->msPosition.Rotation = FRotator(1000, Yaw, 500);
        return Start;
    }
    APawn* SpawnListed(bool bSpy, float X, float Y, int32_t Team)
    {
        APawn* Pawn = SpawnPlayer(bSpy, X, Y);
        auto* Replication = static_cast<APlayerReplicationInfo*>(Spawn(APlayerReplicationInfo::StaticClass()));
        Replication->TeamIndex = Team;
        Pawn->Controller->PlayerReplicationInfo = Replication;
        AddController(Pawn->Controller);
        return Pawn;
    }
    void Kill(APawn* Pawn) { Pawn->Controller->TakeDamage(500, nullptr, FVector(), FVector(), 1, 0); }
};

TEST_F(SpectatingTest, AKilledMercenaryRespawnsAtItsTeamsStartAfterTheWait)
{
    APawn* Merc = SpawnListed(false, 0.0f, 0.0f, 1);
    ASSERT_NE(Merc, nullptr);
    APlayerStart* Start = AddStart(1, FVector(600.0f, 300.0f, 120.0f), 16384);
    AddStart(0, FVector(-600.0f, 0.0f, 120.0f), 0);
    Kill(Merc);
    ASSERT_EQ(StateOf(Merc), FName(u"Dead"));
    Tick(0.05f);
    ASSERT_EQ(StateOf(Merc), FName(u"Spectating"));
    AController* C = Merc->Controller;
    EXPECT_EQ(C->SpectateStartTime, LevelTimeOf(C));

    // The game ended: the spectator stays.
    C->ControllerFlags |= 1u;
    Tick(0.05f);
    EXPECT_EQ(StateOf(Merc), FName(u"Spectating"));
    C->ControllerFlags &= ~1u;

    Recorder.Trace.clear();
    ASSERT_TRUE(TryRespawn(C)); // what the next server tick runs
    EXPECT_EQ(StateOf(Merc), FName(u"MercWalking"));
    ASSERT_GE(Recorder.Trace.size(), 3u);
    EXPECT_EQ(std::vector<std::u16string>(Recorder.Trace.begin(), Recorder.Trace.begin() + 3),
              (std::vector<std::u16string>{u"#5", u"#250", u"MercWalking"}));
    EXPECT_TRUE(Traced(u"#152")) << "the special move ends";
    EXPECT_EQ(Merc->Health, 100);
    EXPECT_EQ(C->StartSpot, Start);
    EXPECT_EQ(C->SpectateStartTime, 0.0f);
    // On the floor under the spot, upright at its yaw.
    EXPECT_NEAR(Merc->msPosition.Location.X, 600.0f, 0.01f);
    EXPECT_NEAR(Merc->msPosition.Location.Y, 300.0f, 0.01f);
    EXPECT_NEAR(Merc->msPosition.Location.Z, MercStandHalf + 0.15f, 0.5f);
    EXPECT_EQ(Merc->msPosition.Rotation.Pitch, 0);
    EXPECT_EQ(Merc->msPosition.Rotation.Yaw & 0xFFFF, 16384);
    EXPECT_TRUE(static_cast<APlayerController*>(C)->PlayerControllerFlags & PCF_FreshRespawn);
}

TEST_F(SpectatingTest, TheKillCamRunsUntilThePlayerQuitsIt)
{
    APawn* Spy = SpawnListed(true, 0.0f, 0.0f, 0);
    APawn* Merc = SpawnListed(false, 300.0f, 0.0f, 1);
    ASSERT_TRUE(Spy && Merc);
    APlayerController* P = PlayerOf(Spy);
    Info->LocalPlayerController = P;
    P->PlayerControllerFlags |= 1u << 26; // the kill cam is enabled
    Spy->Controller->TakeDamage(500, Merc, Spy->msPosition.Location, FVector(), 1, 0, 1, Merc);
    ASSERT_EQ(StateOf(Spy), FName(u"Dead"));
    EXPECT_EQ(P->LastKillCamInfos.Kind, 1);
    Tick(0.05f);
    ASSERT_EQ(StateOf(Spy), FName(u"KillCam_Spectating"));
    EXPECT_TRUE(P->ViewFlags & ViewFlag_KillCamShowing);
    EXPECT_TRUE(P->ViewFlags & ViewFlag_KillCamHighlight);
    EXPECT_EQ(Spy->CurrentVisionMode, 5);
    // No duration set: no timer, the kill cam stays.
    Run(20, 0.1f);
    EXPECT_EQ(StateOf(Spy), FName(u"KillCam_Spectating"));
    QuitKillCam(P);
    EXPECT_FALSE(P->ViewFlags & (ViewFlag_KillCamShowing | ViewFlag_KillCamHighlight));
    EXPECT_NE(StateOf(Spy), FName(u"KillCam_Spectating"));
}

TEST_F(SpectatingTest, TheViewCyclesThroughVisibleTeamMatesAndWraps)
{
    APawn* Own = SpawnListed(true, 0.0f, 0.0f, 0);
    APawn* MateA = SpawnListed(true, 200.0f, 0.0f, 0);
    APawn* Enemy = SpawnListed(false, 400.0f, 0.0f, 1);
    APawn* MateB = SpawnListed(true, 600.0f, 0.0f, 0);
    APawn* Hidden = SpawnListed(true, 800.0f, 0.0f, 0);
    ASSERT_TRUE(Own && MateA && Enemy && MateB && Hidden);
    Own->ActorFlags |= AF_Hidden;
    Hidden->ActorFlags |= AF_Hidden;
    APlayerController* P = PlayerOf(Own);
    P->EnterStateAtLabel(FName(u"Spectating"), FName(), 0);
    // The controller list runs newest first: Hidden, MateB, Enemy, MateA, Own.
    P->ViewTarget = MateB;
    AskServerForOtherViewTarget(P, true);
    EXPECT_EQ(P->ViewTargetPawn, MateA);
    AskServerForOtherViewTarget(P, true);
    EXPECT_EQ(P->ViewTargetPawn, MateB) << "past the last candidate the walk wraps";
    AskServerForOtherViewTarget(P, false);
    EXPECT_EQ(P->ViewTargetPawn, MateA);

    // Outside spectating nothing changes.
    P->EnterStateAtLabel(FName(u"SpyWalking"), FName(), 0);
    AskServerForOtherViewTarget(P, true);
    EXPECT_EQ(P->ViewTargetPawn, MateA);
}

TEST_F(SpectatingTest, TeleportPawnToStandsItUprightAndSetsTheNetTarget)
{
    APawn* Pawn = SpawnPlayer(true, 0.0f, 0.0f);
    ASSERT_NE(Pawn, nullptr);
    TeleportPawnTo(Pawn->Controller, Pawn, FVector(100.0f, 200.0f, 300.0f), FRotator(2000, 8000, 1000));
    EXPECT_NEAR(Pawn->msPosition.Location.Z, 299.0f, 0.01f);
    EXPECT_EQ(Pawn->msPosition.Rotation.Pitch, 0);
    EXPECT_EQ(Pawn->msPosition.Rotation.Roll, 0);
    EXPECT_EQ(Pawn->msPosition.Rotation.Yaw & 0xFFFF, 8000);
}
// Until the camera code exists the frame is drawn from the player's stand-in
// view: the eyes of what it views, turned as its view is. A view from the
// world's origin puts the eye on the floor and leaves everything below it
// undrawn.
TEST_F(ControllerTest, APlayerLooksFromTheEyesOfWhatItViews)
{
    APawn* Pawn = SpawnPlayer(false, -768.0f, -256.0f);
    APlayerController* Player = PlayerOf(Pawn);
    Pawn->EyeHeight = 0.0f;
    Pawn->BaseEyeHeight = 26.0f;
    Player->ViewRotation = FRotator(-1000, 16384, 0);
    Player->ViewTarget = nullptr;
    const FVector Feet = Pawn->msPosition.Location;
    struct FCase
    {
        const char* What;
        float EyeHeight;
        bool ViewOther;
        float WantZ; // over the viewed body's location
    };
    APawn* Other = SpawnPawn(true, 300.0f, 100.0f);
    Other->EyeHeight = 40.0f;
    for (const FCase& C : {FCase{"its body at its base eye height", 0.0f, false, 26.0f},
                           FCase{"its body at its eye height", 33.0f, false, 33.0f},
                           FCase{"its view target", 33.0f, true, 40.0f}})
    {
        SCOPED_TRACE(C.What);
        Pawn->EyeHeight = C.EyeHeight;
        Player->ViewTarget = C.ViewOther ? Other : nullptr;
        const FVector Base = C.ViewOther ? Other->msPosition.Location : Feet;
        const FPlayerView View = GEngineServices.Controllers->GetPlayerView(Player);
        EXPECT_EQ(View.ViewActor, Player);
        EXPECT_FLOAT_EQ(View.Location.X, Base.X);
        EXPECT_FLOAT_EQ(View.Location.Y, Base.Y);
        EXPECT_FLOAT_EQ(View.Location.Z, Base.Z + C.WantZ);
        EXPECT_EQ(View.Rotation.Pitch, -1000);
        EXPECT_EQ(View.Rotation.Yaw, 16384);
    }
    // Without a body or a target the player looks from where it stands; no player, no view.
    Player->ViewTarget = nullptr;
    Pawn->Controller = nullptr;
    Player->Pawn = nullptr;
    Player->msPosition.Location = FVector(5.0f, 6.0f, 7.0f);
    const FPlayerView Own = GEngineServices.Controllers->GetPlayerView(Player);
    EXPECT_FLOAT_EQ(Own.Location.Z, 7.0f);
    EXPECT_FLOAT_EQ(Own.Location.X, 5.0f);
    const FPlayerView None = GEngineServices.Controllers->GetPlayerView(nullptr);
    EXPECT_EQ(None.ViewActor, nullptr);
    EXPECT_FLOAT_EQ(None.Location.Z, 0.0f);
}
} // namespace
