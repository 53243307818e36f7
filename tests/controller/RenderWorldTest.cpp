// What drawing reads of the world: a player controller's view as the
// controller work answers it (render mode, field of view, view target,
// behind view, flash, fog blend, fixed view point), the engine's world reads
// (places, visibility, level time, zones, showing every actor) and which one
// is installed when.

#include "ControllerTestSupport.h"

#include "controller/net/NetPlay.h"
#include "controller/player/ControllerRenderWorld.h"
#include "controller/player/PlayerTicks.h"
#include "engine/EngineServices.h"
#include "engine/actor/ControllerHooks.h"
#include "engine/actor/ControllerRecords.h"
#include "engine/actor/InfoActors.h"
#include "engine/level/Level.h"
#include "engine/level/LevelRenderWork.h"
#include "engine/render/EngineRenderWorld.h"
#include "pawn/core/PawnPostTick.h"

#include <vector>

namespace
{
class RenderWorldTest : public ControllerTest
{
};

TEST_F(RenderWorldTest, APlayerControllersViewIsWhatDrawingReadsAndOtherActorsAnswerNeutrally)
{
    APawn* Pawn = SpawnPlayer(true, 0, 0);
    APlayerController* P = PlayerOf(Pawn);
    ASSERT_NE(GEngineServices.RenderWorld, nullptr);
    FRenderWorldServices& World = *GEngineServices.RenderWorld;

    World.SetRenderMode(P, 34);
    EXPECT_EQ(P->RenderMode, 34);
    EXPECT_EQ(World.GetRenderMode(P), 34);
    // A field of view set from outside (a menu's camera) is taken at once.
    World.SetFieldOfView(P, 65.0f);
    EXPECT_FLOAT_EQ(World.GetFieldOfView(P), 65.0f);
    EXPECT_FLOAT_EQ(P->DesiredFOV, 65.0f);
    P->ViewTarget = Pawn;
    EXPECT_EQ(World.GetViewTarget(P), Pawn);
    EXPECT_FALSE(World.IsBehindView(P));
    P->bBehindView = 1;
    EXPECT_TRUE(World.IsBehindView(P));
    // Only the no-mesh-projectors bit of the render options keeps projectors
    // off meshes.
    for (const uint8_t Options : {uint8_t(0x00), uint8_t(0x01), uint8_t(0x02), uint8_t(0xFD), uint8_t(0xFF)})
    {
        P->RenderOptions = Options;
        EXPECT_EQ(World.HidesMeshProjectors(P), (Options & 0x02) != 0) << int(Options);
    }
    P->FlashScale = 0.5f;
    P->FlashFog = FVector(1, 2, 3);
    float Scale = 0.0f;
    FVector Fog;
    EXPECT_TRUE(World.GetFlash(P, Scale, Fog));
    EXPECT_FLOAT_EQ(Scale, 0.5f);
    EXPECT_EQ(Fog, FVector(1, 2, 3));
    // The fog blend lives with the controller across frames.
    ASSERT_EQ(World.GetFogBlendState(P), &P->FogBlend);
    World.GetFogBlendState(P)->LastZone = 3;
    EXPECT_EQ(P->FogBlend.LastZone, 3);

    // Fixing the view keeps where the controller stood; unfixing leaves it.
    P->msPosition.Location = FVector(5, 6, 7);
    P->msPosition.Rotation = FRotator(1, 2, 3);
    World.ToggleFixedVisibility(P);
    EXPECT_EQ(P->bFixedVisibility, 1);
    EXPECT_EQ(P->FixedLocation, FVector(5, 6, 7));
    P->msPosition.Location = FVector(50, 60, 70);
    World.ToggleFixedVisibility(P);
    EXPECT_EQ(P->bFixedVisibility, 0);
    EXPECT_EQ(P->FixedLocation, FVector(5, 6, 7));

    // A pawn, or no actor at all, is no player's view.
    for (AActor* Other : {static_cast<AActor*>(Pawn), static_cast<AActor*>(nullptr)})
    {
        EXPECT_EQ(World.GetRenderMode(Other), 5);
        EXPECT_FLOAT_EQ(World.GetFieldOfView(Other), 90.0f);
        EXPECT_EQ(World.GetViewTarget(Other), nullptr);
        EXPECT_FALSE(World.IsBehindView(Other));
        EXPECT_FALSE(World.HidesMeshProjectors(Other));
        EXPECT_FALSE(World.GetFlash(Other, Scale, Fog));
        EXPECT_FLOAT_EQ(Scale, 1.0f);
        EXPECT_EQ(World.GetFogBlendState(Other), nullptr);
        World.SetRenderMode(Other, 34);
        World.ToggleFixedVisibility(Other);
    }
}

TEST_F(RenderWorldTest, TheFieldOfViewClosesOnItsAimAndTakesItWithinTenDegrees)
{
    APlayerController* P = PlayerOf(SpawnPlayer(false, 0, 0));
    struct FCase
    {
        const char* Why;
        float From, To, Delta;
        std::vector<float> Steps;
    } const Cases[] = {
        {"small steps grow to 7 degrees", 90, 70, 0.05f, {83, 70}},
        {"a wide gap closes by 0.9 of itself a second", 160, 60, 0.5f, {115, 90.25f, 76.6375f, 60}},
        {"widening works the same way", 60, 90, 0.05f, {67, 74, 90}},
        {"a long frame lands on the aim", 90, 40, 3.0f, {40}},
    };
    for (const FCase& Case : Cases)
    {
        SCOPED_TRACE(Case.Why);
        P->FieldOfView = Case.From;
        P->DesiredFOV = Case.To;
        for (const float Expected : Case.Steps)
        {
            UpdateFieldOfView(P, Case.Delta);
            EXPECT_NEAR(P->FieldOfView, Expected, 1e-3f);
        }
        UpdateFieldOfView(P, Case.Delta);
        EXPECT_FLOAT_EQ(P->FieldOfView, Case.To);
    }
}

TEST_F(RenderWorldTest, TheEndOfADazzleTakesThePlayersScreenFlashAwayWithOrWithoutNetPlay)
{
    APawn* Pawn = SpawnPlayer(true, 0, 0);
    APlayerController* P = PlayerOf(Pawn);
    ASSERT_NE(GEngineServices.RenderWorld, nullptr);
    ASSERT_NE(GControllerHooks, nullptr);
    for (const bool bNetPlay : {false, true})
    {
        SCOPED_TRACE(bNetPlay ? "net play" : "controller work alone");
        if (bNetPlay)
            ControllerNet::InstallNetPlay();
        P->FlashScale = 0.2f;
        P->FlashFog = FVector(0.9f, 0.9f, 0.8f);
        GControllerHooks->EndFlashBangEffect(P);
        float Scale = 0.0f;
        FVector Fog(1, 1, 1);
        EXPECT_TRUE(GEngineServices.RenderWorld->GetFlash(P, Scale, Fog));
        EXPECT_FLOAT_EQ(Scale, 1.0f); // the viewport draws no overlay at scale 1
        EXPECT_EQ(Fog, FVector());
    }
    ControllerNet::RemoveNetPlay();
    GControllerHooks->EndFlashBangEffect(nullptr); // no controller: nothing to end
}

TEST_F(RenderWorldTest, TheFieldOfViewEasesAfterThePawnsEyesMoveNotInThePlayersOwnTick)
{
    APawn* Pawn = SpawnPlayer(false, 0, 0);
    APlayerController* P = PlayerOf(Pawn);
    P->ActorFlags |= AF_PlayerCheck; // a connection's player: its pawn updates its eyes
    P->FieldOfView = 90.0f;
    P->DesiredFOV = 70.0f;
    ASSERT_NE(GControllerHooks, nullptr);
    GControllerHooks->TickPlayer(P, 0.05f);
    EXPECT_FLOAT_EQ(P->FieldOfView, 90.0f) << "one path only: the eye-height update's";
    UpdateEyeHeight(Pawn, 0.05f);
    EXPECT_FLOAT_EQ(P->FieldOfView, 83.0f);
    // The network steps wrap the controller work's hooks: the view still eases.
    ControllerNet::InstallNetPlay();
    UpdateEyeHeight(Pawn, 0.05f);
    ControllerNet::RemoveNetPlay();
    EXPECT_LT(P->FieldOfView, 83.0f) << "with net play installed";
}

TEST_F(RenderWorldTest, TheFieldOfViewEasesOnceAFrameWhoeverMovesThePlayersEyes)
{
    struct FCase
    {
        const char* Why;
        bool bConnected;  // the controller is a connection's player
        bool bPawnAsks;   // the pawn asks for its eye-height update
        bool bKeepsPawn;  // false: spectating or dead, no pawn
        bool bEasedByPawn;
    } const Cases[] = {
        {"a connection's player: its pawn's eye update", true, false, true, true},
        {"a pawn that asks for its eye update", false, true, true, true},
        {"a local player without a connection: its own tick", false, false, true, false},
        {"a player without a pawn: its own tick", true, false, false, false},
    };
    float X = 0.0f;
    for (const FCase& Case : Cases)
    {
        SCOPED_TRACE(Case.Why);
        APawn* Pawn = SpawnPlayer(false, X, 0);
        X += 300.0f;
        APlayerController* P = PlayerOf(Pawn);
        if (Case.bConnected)
            P->ActorFlags |= AF_PlayerCheck;
        if (Case.bPawnAsks)
            Pawn->MoveFlags |= MoveFlag_UpdateEyeHeight;
        if (!Case.bKeepsPawn)
        {
            Pawn->Controller = nullptr;
            P->Pawn = nullptr;
        }
        EXPECT_EQ(ViewEasedByOwnPawn(P), Case.bEasedByPawn);
        P->FieldOfView = 90.0f;
        P->DesiredFOV = 70.0f;
        // One frame of the level: one 7-degree step, never two.
        Tick(0.05f);
        EXPECT_FLOAT_EQ(P->FieldOfView, 83.0f);
        Tick(0.05f);
        EXPECT_FLOAT_EQ(P->FieldOfView, 70.0f);
        Tick(0.05f);
        EXPECT_FLOAT_EQ(P->FieldOfView, 70.0f);
        // The player's tick alone: only a player whose pawn does not ease the view.
        P->FieldOfView = 90.0f;
        GControllerHooks->TickPlayer(P, 0.05f);
        EXPECT_FLOAT_EQ(P->FieldOfView, Case.bEasedByPawn ? 90.0f : 83.0f);
    }
}

TEST_F(RenderWorldTest, TheWorldReadsComeFromTheLevelAndItsActors)
{
    FRenderWorldServices& World = ActiveRenderWorld();
    APawn* Pawn = SpawnPawn(true, 40, 80);
    AActor* Owned = Spawn(AActor::StaticClass(), Pawn, FVector(1, 2, 3));
    ASSERT_TRUE(Pawn && Owned);

    EXPECT_EQ(World.GetActorLocation(Owned), FVector(1, 2, 3));
    EXPECT_EQ(World.GetActorLocation(nullptr), FVector());
    Info->TimeSeconds = 12.5f;
    EXPECT_DOUBLE_EQ(World.GetLevelTime(Level), 12.5);
    EXPECT_DOUBLE_EQ(World.GetLevelTime(nullptr), 0.0);

    // Visibility as the actor's flags say it.
    EXPECT_FALSE(World.GetActorViewInfo(Owned).bHidden);
    Owned->ActorFlags |= AF_Hidden | AF_OwnerSeeA | AF_OwnerSeeB;
    Owned->msUmbrallLighting.UmbrallFlags = UmbrallFlag_LitHidden; // hidden but still drawn
    EXPECT_FALSE(World.GetActorViewInfo(Owned).bHidden);
    Owned->msUmbrallLighting.UmbrallFlags = 0;
    FActorViewInfo ViewInfo = World.GetActorViewInfo(Owned);
    EXPECT_TRUE(ViewInfo.bHidden);
    EXPECT_TRUE(ViewInfo.bOwnerCannotSee);
    EXPECT_TRUE(ViewInfo.bOnlyOwnerSees);
    EXPECT_FALSE(ViewInfo.bHasBase);
    Owned->msPhysics.Base = Pawn;
    EXPECT_TRUE(World.GetActorViewInfo(Owned).bHasBase);
    Owned->msPhysics.Base = nullptr;

    // Showing every actor clears each one's hidden bit, the level info's too.
    Pawn->ActorFlags |= AF_Hidden;
    Info->ActorFlags |= AF_Hidden;
    World.ShowAllActors(Level);
    EXPECT_FALSE(Owned->GetHidden());
    EXPECT_FALSE(Pawn->GetHidden());
    EXPECT_FALSE(Info->GetHidden());
    World.ShowAllActors(nullptr);

    // Without zones of its own the level is one zone: the level info's
    // frame, no fog, no level fog pair, no vision texture.
    Info->msPosition.Location = FVector(9, 8, 7);
    FVector Location;
    FRotator Rotation;
    World.GetZoneFrame(Level, 4, Location, Rotation);
    EXPECT_EQ(Location, FVector(9, 8, 7));
    EXPECT_FALSE(World.GetZoneFog(Level, 0).bEnabled);
    float Start = -1.0f, End = -1.0f;
    EXPECT_FALSE(World.GetLevelFog(Level, 1, Start, End));
    EXPECT_FLOAT_EQ(Start, -1.0f);
    EXPECT_EQ(World.GetVisionTexture(Level), nullptr);

    // The AI's debug drawing follows the level's switch.
    EXPECT_FALSE(World.IsAIDebugEnabled(Level));
    Level->DebugSwitches[0] = 1;
    EXPECT_TRUE(World.IsAIDebugEnabled(Level));
    Level->DebugSwitches[0] = 0;
    EXPECT_FALSE(World.IsAIDebugEnabled(nullptr));
}

TEST_F(RenderWorldTest, TheControllersWorldStandsOverTheEnginesWhicheverComesFirst)
{
    FRenderWorldServices* Controllers = GEngineServices.RenderWorld;
    ASSERT_NE(Controllers, nullptr);
    EXPECT_NE(Controllers, &GetEngineRenderWorld());
    // The program's start installs the engine's only where none is.
    InstallEngineRenderWorld();
    EXPECT_EQ(GEngineServices.RenderWorld, Controllers);

    // Without the controller work the world is the one before it, and with
    // none installed drawing reads the engine's answers.
    RemoveControllerWork();
    EXPECT_EQ(GEngineServices.RenderWorld, nullptr);
    EXPECT_EQ(&ActiveRenderWorld(), &GetEngineRenderWorld());
    InstallEngineRenderWorld();
    EXPECT_EQ(GEngineServices.RenderWorld, &GetEngineRenderWorld());
    // The controller work installed after it stands over it and gives it back.
    InstallControllerWork();
    EXPECT_EQ(GEngineServices.RenderWorld, Controllers);
    InstallControllerWork();
    RemoveControllerWork();
    EXPECT_EQ(GEngineServices.RenderWorld, &GetEngineRenderWorld());
    UninstallEngineRenderWorld();
    EXPECT_EQ(GEngineServices.RenderWorld, nullptr);
    InstallControllerWork();
}
} // namespace
