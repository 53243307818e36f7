// Life states and client notifications: vision modes, flash-bang, smoke, and
// what the death and knock-out states set up when they begin.

#include "MeshPawnFixture.h"

#include "pawn/core/PawnLifeStates.h"

namespace
{
using PawnLifeStatesTest = MeshPawnTest;

TEST_F(PawnLifeStatesTest, VisionModesReachThePlayersController)
{
    APawn* Pawn = SpawnPawn(true, 0, 0);
    SetVisionMode(Pawn, 3);
    EXPECT_EQ(Pawn->CurrentVisionMode, 3);
    EXPECT_EQ(Pawn->Controller->VisionMode, 3);

    APawn* Alone = SpawnPawn(true, 0, 300);
    Alone->Controller = nullptr;
    SetVisionMode(Alone, 2);
    EXPECT_EQ(Alone->CurrentVisionMode, 2);
}

TEST_F(PawnLifeStatesTest, AFlashBangDazzlesOnlyAControlledPawnAndKeepsItsValues)
{
    APawn* Pawn = SpawnPawn(true, 0, 0);
    Pawn->FlashBangValues[0] = 11;
    Pawn->FlashBangValues[1] = 22;
    ApplyFlashBang(Pawn, 80);
    EXPECT_EQ(Pawn->FlaB_State, 2);
    EXPECT_EQ(Pawn->CurrentVisionMode, 5);
    EXPECT_TRUE(Pawn->EffectFlags & EffectFlag_FlashBangPending);
    EXPECT_EQ(Pawn->SavedFlashBangValues[0], 11);
    EXPECT_EQ(Pawn->SavedFlashBangValues[1], 22);

    APawn* Alone = SpawnPawn(true, 0, 300);
    Alone->Controller = nullptr;
    ApplyFlashBang(Alone, 80);
    EXPECT_EQ(Alone->FlaB_State, 0);
    EXPECT_EQ(Alone->EffectFlags, 0u);
}

TEST_F(PawnLifeStatesTest, ASecondSmokeGrenadeRenewsTheTimes)
{
    APawn* Pawn = SpawnPawn(true, 0, 0);
    Info->TimeSeconds = 5.0f;
    EnterSmoke(Pawn);
    EXPECT_TRUE(Pawn->TimedStateFlags & TimedState_InSmoke);
    EXPECT_FLOAT_EQ(Pawn->TimedEffects[1].EndTime, 7.0f);
    EXPECT_FLOAT_EQ(Pawn->TimedEffects[1].Factor, 0.5f);
    Info->TimeSeconds = 6.5f;
    EnterSmoke(Pawn);
    EXPECT_FLOAT_EQ(Pawn->SmokeStartTime, 6.5f);
    EXPECT_FLOAT_EQ(Pawn->TimedEffects[1].EndTime, 8.5f);
    // Nobody else's timed entries were touched.
    EXPECT_EQ(Pawn->TimedEffects[0].EndTime, 0.0f);
    EXPECT_EQ(Pawn->TimedEffects[2].EndTime, 0.0f);
}

TEST_F(PawnLifeStatesTest, DeathAndKnockOutStatesSetTheirStateNumberAndPhysics)
{
    APawn* Dying = SpawnPawn(false, 0, 0);
    APawn* Held = SpawnPawn(true, 0, 300);
    Dying->HeldPawn = Held;
    Held->HoldingPawn = Dying;
    PawnDeadBeginState(Dying);
    EXPECT_EQ(Dying->PawnState, PawnStates::Dead);
    EXPECT_EQ(Dying->msPhysics.Physics, PawnPhysics::None);
    EXPECT_FALSE(Dying->GetBlockActors());
    EXPECT_FALSE(Dying->GetBlockPlayers());
    EXPECT_TRUE(Dying->GetCollideActors());
    EXPECT_EQ(Dying->HeldPawn, nullptr);
    EXPECT_EQ(Held->HoldingPawn, nullptr);
    EXPECT_EQ(Dying->TargetElementId, -1);

    APawn* Out = SpawnPawn(true, 0, 600);
    Out->PawnFlags |= PawnFlag_AimGridHolds;
    Out->WeaponGripMode = 1;
    PawnKOBeginState(Out);
    EXPECT_EQ(Out->PawnState, PawnStates::KO);
    EXPECT_EQ(Out->PawnFlags & PawnFlag_AimGridHolds, 0u);
    EXPECT_EQ(Out->WeaponGripMode, 0);

    APawn* Falling = SpawnPawn(true, 0, 900);
    PawnFallKOBeginState(Falling);
    EXPECT_EQ(Falling->PawnState, PawnStates::FallKO);

    APawn* Low = SpawnPawn(true, 0, 1200);
    PawnHyperCrouchKOBeginState(Low);
    EXPECT_EQ(Low->PawnState, PawnStates::HyperCrouchKO);
    EXPECT_EQ(Low->msPhysics.Physics, PawnPhysics::HyperCrouching);
}
TEST_F(PawnLifeStatesTest, HitReactionsPlayTheEntryOfTheirTypeOnlyWhileWalking)
{
    struct
    {
        int32_t HitType;
        bool bCrouched;
        FVector Velocity;
        const char16_t* Played; // null: nothing
    } Cases[] = {
        {12, false, FVector(), u"Run"},     // entry 2 of the standing set
        {9, true, FVector(), u"Crawl"},     // entry 0 of the crouched set
        {16, false, FVector(100, 0, 0), u"Walk"}, // moving: as type 11, entry 1
        {16, false, FVector(), u"Base"},    // entry 6
        {18, false, FVector(), nullptr},
    };
    float Y = 0;
    for (const auto& C : Cases)
    {
        SCOPED_TRACE(C.HitType);
        APawn* Pawn = MeshPawn(true, Y += 300);
        Pawn->WeaponLoaded = 1;
        Pawn->PawnState = PawnStates::Walking;
        for (int32_t I = 0; I < 8; ++I)
            Pawn->HitAnimsStand[I] = N(I == 2 ? u"Run" : I == 1 ? u"Walk" : u"Base");
        Pawn->HitAnimsCrouch[0] = N(u"Crawl");
        if (C.bCrouched)
            Pawn->MoveFlags |= MoveFlag_IsCrouched;
        Pawn->msPhysics.Velocity = C.Velocity;
        PlayHitReaction(Pawn, C.HitType);
        EXPECT_EQ(Playing(Channels(Pawn), 10), C.Played ? N(C.Played) : FName());
    }

    // On a ladder a spy only notes the hit.
    APawn* Climber = MeshPawn(true, 3000);
    Climber->HitAnimsStand[2] = N(u"Run");
    Climber->msPhysics.Physics = PawnPhysics::OnLadder;
    Info->TimeSeconds = 9.0f;
    PlayHitReaction(Climber, 12);
    EXPECT_FLOAT_EQ(Climber->TraversalGrabTime, 9.0f);
    EXPECT_EQ(Playing(Channels(Climber), 10), FName());
}
TEST_F(PawnLifeStatesTest, TroubleVisionAndTheTorchSoundReachOnlyWhatTheyMayReach)
{
    APawn* Pawn = SpawnPawn(true, 0, 0);
    TellClientTroubleVision(Pawn, 7);
    EXPECT_EQ(static_cast<APlayerController*>(Pawn->Controller)->TroubleVision, 7);
    APawn* Alone = SpawnPawn(true, 0, 300);
    Alone->Controller = nullptr;
    TellClientTroubleVision(Alone, 7); // no controller: nothing to tell

    // The torch sounds once per permission, and only with a sound.
    Pawn->EffectFlags |= EffectFlag_CanPlayTorchSound;
    PlayTorchSound(Pawn);
    EXPECT_TRUE(Pawn->EffectFlags & EffectFlag_CanPlayTorchSound) << "no torch sound: the permission stays";
    Pawn->TorchSound = Pawn->GetClass();
    PlayTorchSound(Pawn);
    EXPECT_FALSE(Pawn->EffectFlags & EffectFlag_CanPlayTorchSound);
}

} // namespace
