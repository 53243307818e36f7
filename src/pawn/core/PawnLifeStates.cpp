#include "pawn/core/PawnLifeStates.h"

#include "engine/actor/ControllerRecords.h"
#include "object/script/ScriptEvents.h"
#include "pawn/actions/MoveAnimSets.h"
#include "pawn/core/PawnEffects.h"
#include "pawn/core/PawnEvents.h"
#include "pawn/core/PawnMesh.h"
#include "pawn/core/PawnPhysics.h"
#include "mesh_anim/skeletal/anim/AnimChannel.h"

namespace
{
// Timed effect entries: the smoke's strength and end.
constexpr int32_t SmokeEffect = 1;
constexpr uint8_t DeadCameraMode = 28;

void CallScript(UObject* Object, const char16_t* Function, int32_t Value)
{
    FScriptEventCall Call(Object, FName(Function));
    Call.Add(FScriptEventValue(Value)).Call();
}

void LeaveLookControl(APawn* Pawn)
{
    ReplaceLookControlFlags(Pawn, 0, 0.1f);
}
} // namespace

void SetVisionMode(APawn* Pawn, uint8_t Mode)
{
    Pawn->CurrentVisionMode = Mode;
    if (auto* Player = Cast<APlayerController>(Pawn->Controller))
    {
        Player->VisionMode = Mode;
        CallScript(Player, u"serverSetVisionMode", Mode);
    }
}

void ApplyFlashBang(APawn* Pawn, int32_t Value)
{
    if (!Pawn->Controller)
        return;
    Pawn->SavedFlashBangValues[0] = Pawn->FlashBangValues[0];
    Pawn->SavedFlashBangValues[1] = Pawn->FlashBangValues[1];
    SetVisionMode(Pawn, 5);
    Pawn->EffectFlags |= EffectFlag_FlashBangPending;
    Pawn->FlaB_State = 2;
    if (auto* Player = Cast<APlayerController>(Pawn->Controller))
        CallScript(Player, u"StartFlashBangAction", Value);
}

void EnterSmoke(APawn* Pawn)
{
    const float Now = Pawn->LevelTimeSeconds();
    Pawn->SmokeStartTime = Now;
    Pawn->SmokeDuration = SmokeHoldSeconds;
    Pawn->TimedEffects[SmokeEffect].Factor = 0.5f;
    Pawn->TimedEffects[SmokeEffect].EndTime = Now + SmokeHoldSeconds;
    if (!(Pawn->TimedStateFlags & TimedState_InSmoke))
        PawnEvents::ClientIsInSmoke(Pawn, true);
    Pawn->TimedStateFlags |= TimedState_InSmoke;
}

void PlayHitReaction(APawn* Pawn, int32_t HitType)
{
    PawnSkeletalInstance(Pawn);
    const bool bMoving = Pawn->msPhysics.Velocity.SizeSquared() > 15.0f * 15.0f;
    switch (Pawn->msPhysics.Physics)
    {
    case PawnPhysics::OnPipeH:
    case PawnPhysics::OnFence:
    case PawnPhysics::OnLedge:
    case PawnPhysics::OnZipLine: Pawn->TraversalGrabTime = Pawn->LevelTimeSeconds(); return;
    case PawnPhysics::OnPipeV:
    case PawnPhysics::OnLadder:
        if (Pawn->bIsSpy)
            Pawn->TraversalGrabTime = Pawn->LevelTimeSeconds();
        return;
    case PawnPhysics::Walking:
        // The walking state's begin stores its number, which also serves a
        // pawn without script states.
        if (Pawn->PawnState != PawnStates::Walking && !Pawn->IsInStateNamed(FName(u"PawnWalking")))
            return;
        break;
    default: return;
    }
    if (bMoving && (HitType == 16 || HitType == 17))
        HitType = 11;
    // Hit type to the entry of the set of eight.
    static constexpr int32_t Entries[] = {0, 0, 1, 2, 3, 5, 4, 6, 7}; // types 9..17
    if (HitType < 9 || HitType > 17)
        return;
    const bool bCrouched = (Pawn->MoveFlags & MoveFlag_IsCrouched) != 0;
    const bool bWeapon = Pawn->WeaponLoaded == 3;
    const FName* Set = bCrouched ? (bWeapon ? Pawn->HitAnimsCrouchWeapon : Pawn->HitAnimsCrouch)
                                 : (bWeapon ? Pawn->HitAnimsStandWeapon : Pawn->HitAnimsStand);
    const FName Sequence = Set[Entries[HitType - 9]];
    FAnimChannels* Channels = PawnChannels(Pawn);
    if (!Channels || Sequence.IsNone())
        return;
    Channels->PlayOnChannel(10, Sequence, bMoving ? 128 : 1, 0.8f, 1.0f, 0.0f, FName());
}

void PawnDeadBeginState(APawn* Pawn)
{
    AActor::SetCollisionFlags(Pawn, true, false, false);
    SetPawnPhysics(Pawn, PawnPhysics::None, nullptr, nullptr);
    LeaveLookControl(Pawn);
    Pawn->TargetElementId = -1;
    Pawn->TraversalGrabTime = 0.0f;
    Pawn->PawnState = PawnStates::Dead;
    SetPawnCameraMode(Pawn, DeadCameraMode, false);
    if (APawn* Held = Pawn->HeldPawn)
        Held->HoldingPawn = nullptr;
    if (APawn* Holder = Pawn->HoldingPawn)
        Holder->HeldPawn = nullptr;
    Pawn->HeldPawn = Pawn->HoldingPawn = nullptr;
}

void PawnKOBeginState(APawn* Pawn)
{
    Pawn->PawnState = PawnStates::KO;
    LeaveLookControl(Pawn);
    FadeMeshChannels(Pawn, 1, 7);
    Pawn->PawnFlags &= ~PawnFlag_AimGridHolds;
    Pawn->WeaponGripMode = 0;
}

void PawnFallKOBeginState(APawn* Pawn)
{
    Pawn->PawnState = PawnStates::FallKO;
    LeaveLookControl(Pawn);
}

void PawnHyperCrouchKOBeginState(APawn* Pawn)
{
    Pawn->PawnState = PawnStates::HyperCrouchKO;
    SetPawnPhysics(Pawn, PawnPhysics::HyperCrouching, nullptr, nullptr);
    LeaveLookControl(Pawn);
}
