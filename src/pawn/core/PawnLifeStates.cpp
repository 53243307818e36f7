/*
 * Carries out what happens to a pawn when it is hit, dazzled, smoked, detected, killed or knocked
 * out. The functions mostly write the pawn's own fields, then pass the news on through script
 * events, the player's viewport and HUD, or animation channels. Work of other layers goes through
 * hooks kept here (rag-doll operations, mark toggle, attack report), which start empty and are
 * tested before use. The begin functions of the death and knock-out states store the new state
 * number and drop look control; death also applies the voice rules, which PawnDeadEndState applies
 * again for the return.
 */
#include "pawn/core/PawnLifeStates.h"

#include "engine/EngineSubsystems.h"
#include "engine/actor/AIControllerTickHook.h"
#include "engine/actor/ControllerRecords.h"
#include "hud/HudElements.h"
#include "object/script/ScriptEvents.h"
#include "pawn/actions/MoveAnimSets.h"
#include "pawn/core/PawnEffects.h"
#include "pawn/core/PawnEvents.h"
#include "pawn/core/PawnMesh.h"
#include "pawn/core/PawnPhysics.h"
#include "pawn/core/PawnPostTick.h"
#include "mesh_anim/skeletal/anim/AnimChannel.h"
#include "engine/actor/ActorSounds.h"
#include "pawn/core/PawnClasses.h"
#include "object/objects/Class.h"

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

// Shared by the four begin functions below, so that a dead or knocked-out pawn keeps no
// look-control flags.
void LeaveLookControl(APawn* Pawn)
{
    ReplaceLookControlFlags(Pawn, 0, 0.1f);
}

// Null means no rag doll at all: StartRagDoll then does nothing. The pointer is only borrowed and
// is never deleted here.
FRagDollOps* GRagDollOps = nullptr;
FTimedMarkToggle GTimedMarkToggle = nullptr;
FAttackLandedNotify GAttackLanded;

// A player's effect player: the timed force-feedback list of its viewport.
UViewport* EffectPlayerOf(AController* Controller)
{
    auto* Player = Cast<APlayerController>(Controller);
    return Player ? Cast<UViewport>(Player->Player) : nullptr;
}

// Walks up the class chain, so a subclass of NPCPawn at any depth counts as well.
bool IsComputerControlled(const APawn* Pawn)
{
    // The computer-controlled pawn classes sit above the pawn work: known by name.
    for (const UClass* Class = Pawn->GetClass(); Class; Class = Class->GetSuperClass())
        if (Class->GetFName() == FName(u"NPCPawn"))
            return true;
    return false;
}

bool IsSpySide(const APawn* Pawn)
{
    return Pawn->IsA(APawnSpy::StaticClass());
}

// The event runs on Listener and names Other as the pawn to mute or unmute. It works one way only;
// silence between two pawns takes two calls.
void MutePlayer(APawn* Listener, APawn* Other, bool bMute)
{
    FScriptEventCall Call(Listener, FName(u"clientMutePlayer"));
    Call.Add(FScriptEventValue(static_cast<UObject*>(Other))).AddBool(bMute).Call();
}

// Every other player's pawn of the level (computer-controlled pawns have no voice).
template <typename F>
void ForOtherPlayers(APawn* Pawn, F&& Visit)
{
    // A pawn without a level visits nobody, and controllers that have no pawn at the moment are
    // passed over.
    ALevelInfo* Info = Pawn->Level;
    for (AController* C = Info ? Info->ControllerList : nullptr; C; C = C->NextController)
        if (APawn* Other = C->Pawn)
            if (Other != Pawn && !IsComputerControlled(Other))
                Visit(Other);
}
} // namespace

void SetRagDollOps(FRagDollOps* Ops)
{
    GRagDollOps = Ops;
}

FRagDollOps* GetRagDollOps()
{
    return GRagDollOps;
}

// Needs both the operations and a body; otherwise the pose and channels stay as they were. The
// body is prepared and started first, then the channels are set up, and it is woken last, after
// any impulse has been added.
void StartRagDoll(APawn* Pawn, bool bFlag, const FVector& Impulse)
{
    if (!Pawn || !GRagDollOps || !GRagDollOps->HasBody(Pawn))
        return;
    FAnimChannels* Channels = PawnChannels(Pawn);
    // The pending activation is cleared along with the playing flag; otherwise the base channel
    // could start again when a blend ends.
    if (FAnimChannel* Base = Channels ? Channels->GetChannel(0) : nullptr)
        Base->Flags &= ~(ACF_Playing | ACF_ActivateOnBlendEnd);
    GRagDollOps->PrepareRagDoll(Pawn);
    GRagDollOps->StartRagDoll(Pawn, 2, FName(u"S1_Pelvis"));
    SetFootPlacementBlend(Pawn, false, 0.1f);
    if (FAnimChannel* Overlay = Pawn->OverlayAnimChannel; Overlay && Channels)
    {
        Overlay->SetRate(2.0f);
        Overlay->SetPosition(0.0f);
        Channels->InstallChannel(18, Overlay, PLAY_Immediate, 0.0f);
        // Weight equals its target and no blend time is left, so the overlay counts in full at
        // once.
        Overlay->Weight = Overlay->TargetWeight = 1.0f;
        Overlay->BlendTimeLeft = 0.0f;
    }
    FAnimChannels::SetChannelWeightNow(18, Channels, 1.0f);
    // A zero impulse is not passed on, and bFlag then has no effect.
    if (Impulse.X != 0.0f || Impulse.Y != 0.0f || Impulse.Z != 0.0f)
        GRagDollOps->AddImpulse(Pawn, Impulse, bFlag);
    FadeMeshChannels(Pawn, 1, 7);
    GRagDollOps->Wake(Pawn);
}

void TellClientTroubleVision(APawn* Pawn, int32_t Value)
{
    if (auto* Player = Pawn ? Cast<APlayerController>(Pawn->Controller) : nullptr)
        Player->TroubleVision = Value;
}

void PlayTorchSound(APawn* Pawn)
{
    if (!Pawn || !(Pawn->EffectFlags & EffectFlag_CanPlayTorchSound) || !Pawn->TorchSound)
        return;
    // A torch sound still playing is not started over.
    if (IsActorSoundPlaying(Pawn, Pawn->TorchSound))
        return;
    // Cleared only when the sound really starts. A call refused because the sound is still playing
    // keeps the permission for a later call, and after a start something else must set the flag
    // again.
    Pawn->EffectFlags &= ~EffectFlag_CanPlayTorchSound;
    PlayActorSound(Pawn, 4, Pawn->TorchSound);
}

// Runs on the authority only, and only for players' pawns. Example for a dying spy: a dead spy and
// the pawn unmute each other, while a living spy and a mercenary each mute the pawn. On coming
// back, the other side mutes the pawn, living team mates unmute it, and the pawn mutes its dead
// team mates.
void ApplyDeathVoiceRules(APawn* Pawn, bool bDying)
{
    if (!Pawn || Pawn->msNetwork.Role != ROLE_Authority || IsComputerControlled(Pawn))
        return;
    const bool bSpy = IsSpySide(Pawn);
    ForOtherPlayers(Pawn, [&](APawn* Other) {
        const bool bSameSide = IsSpySide(Other) == bSpy;
        // Health decides only for the others; the pawn's own condition comes from bDying, whatever
        // its health says.
        const bool bOtherDead = Other->Health <= 0;
        if (bDying)
        {
            if (bSameSide && bOtherDead)
            {
                MutePlayer(Other, Pawn, false);
                MutePlayer(Pawn, Other, false);
            }
            else
                MutePlayer(Other, Pawn, true);
        }
        else if (!bSameSide)
            MutePlayer(Other, Pawn, true);
        else if (bOtherDead)
            MutePlayer(Pawn, Other, true);
        else
            MutePlayer(Other, Pawn, false);
    });
}

void PawnDeadEndState(APawn* Pawn)
{
    ApplyDeathVoiceRules(Pawn, false);
}

void SetVisionMode(APawn* Pawn, uint8_t Mode)
{
    // A mercenary's body hands the mode to its AI instead of a player.
    if (GAIVisionModeChanged && GAIVisionModeChanged(Pawn, Mode))
        return;
    Pawn->CurrentVisionMode = Mode;
    if (auto* Player = Cast<APlayerController>(Pawn->Controller))
    {
        // The mode is set on the player first and then sent on by script, so the local view need
        // not wait for the server.
        Player->VisionMode = Mode;
        CallScript(Player, u"serverSetVisionMode", Mode);
    }
}

void ApplyFlashBang(APawn* Pawn, int32_t Value)
{
    if (!Pawn->Controller)
        return;
    // The dazzle replaces whatever the player was feeling.
    if (UViewport* Effects = EffectPlayerOf(Pawn->Controller); Effects && Pawn->FlaB_State == 0)
        while (Effects->ActiveForceEffects.Num() > 0)
        {
            // Entry 0 is looked up afresh on each pass because the list shrinks. The loop ends
            // only if StopForceFeedback takes the stopped entry out of the list.
            const FForceEffectEntry& Entry = Effects->ActiveForceEffects[0];
            if (!Entry.Effect)
            {
                // An entry without an effect has no index to stop by, so it is removed directly.
                Effects->ActiveForceEffects.Remove(0);
                continue;
            }
            Effects->StopForceFeedback(Entry.Effect->Index);
        }
    // Copied before the vision mode changes and the timers start, so the saved pair holds the
    // values from before this flash.
    Pawn->SavedFlashBangValues[0] = Pawn->FlashBangValues[0];
    Pawn->SavedFlashBangValues[1] = Pawn->FlashBangValues[1];
    SetVisionMode(Pawn, 5);
    Pawn->EffectFlags |= EffectFlag_FlashBangPending;
    Pawn->FlaB_State = 2;
    StartFlashBangTimers(Pawn);
    if (auto* Player = Cast<APlayerController>(Pawn->Controller))
        CallScript(Player, u"StartFlashBangAction", Value);
}

void ClientFindSpy(APawn* Pawn, int32_t Ring)
{
    AController* Controller = Pawn ? Pawn->Controller : nullptr;
    if (!Controller)
        return;
    UViewport* Viewport = EffectPlayerOf(Controller);
    // With three radii, rings 0 to 2 are felt and shown. Ring 3 only updates the indicator.
    if (Ring < Pawn->RingRadii.Num())
    {
        // Jamming ends the whole call, so the indicator keeps its former ring too. A ring past the
        // last radius never gets here and is shown even while jammed.
        if (Pawn->JAM_state == 2)
            return;
        if (Viewport)
            Viewport->StartForceFeedback(SpyFinderEffect, 100, 1);
    }
    // The cast also gives null when the element found is of another type, and the HUD is then left
    // alone.
    if (auto* Finder = dynamic_cast<FHudSpyFinderElement*>(
            FindHudElement(Viewport ? Viewport->HudActor : nullptr, HudElement_SpyFinder)))
    {
        Finder->Ring = Ring;
        Finder->bActive = 1;
    }
}

void SetTimedMarkToggle(FTimedMarkToggle Toggle)
{
    GTimedMarkToggle = Toggle;
}

void SendDTToServer(APawn* Pawn, int32_t Key)
{
    if (Pawn && Pawn->Controller && GTimedMarkToggle)
        GTimedMarkToggle(Pawn, Key);
}

void SetAttackLandedNotify(const FAttackLandedNotify& Notify)
{
    GAttackLanded = Notify;
}

// The victim's controller handles the damage first; then the attacker's AI hears of the hit,
// whatever the amount and even if the victim has no controller. The pawn's health is not changed
// here directly.
void PawnTakeDamage(APawn* Pawn, int32_t Damage, APawn* InstigatedBy, const FVector& HitLocation,
                    const FVector& Momentum, uint8_t DamageKind, uint8_t HitZone, uint8_t KillKind,
                    AActor* KillerActor)
{
    if (!Pawn)
        return;
    if (AController* Controller = Pawn->Controller)
        Controller->TakeDamage(Damage, InstigatedBy, HitLocation, Momentum, DamageKind, HitZone, KillKind,
                               KillerActor);
    if (!InstigatedBy || !IsComputerControlled(InstigatedBy))
        return;
    if (auto* AI = Cast<AAIController>(InstigatedBy->Controller))
    {
        // The two callbacks are tested separately, so either may be installed without the other.
        if (GAttackLanded.UpdateFromHit)
            GAttackLanded.UpdateFromHit(AI, Pawn);
        if (GAttackLanded.AddActorHit)
            GAttackLanded.AddActorHit(AI, Pawn);
    }
}

void EnterSmoke(APawn* Pawn)
{
    const float Now = Pawn->LevelTimeSeconds();
    Pawn->SmokeStartTime = Now;
    Pawn->SmokeDuration = SmokeHoldSeconds;
    Pawn->TimedEffects[SmokeEffect].Factor = 0.5f;
    // Each cloud moves the end on: smoke at 10.0 seconds ends at 12.0, and another cloud at 11.5
    // moves the end to 13.5.
    Pawn->TimedEffects[SmokeEffect].EndTime = Now + SmokeHoldSeconds;
    // Tested before the flag is set below; the other way round the client would never be told.
    if (!(Pawn->TimedStateFlags & TimedState_InSmoke))
        PawnEvents::ClientIsInSmoke(Pawn, true);
    Pawn->TimedStateFlags |= TimedState_InSmoke;
}

void PlayHitReaction(APawn* Pawn, int32_t HitType)
{
    PawnSkeletalInstance(Pawn);
    // Squares are compared to spare a root: the pawn counts as moving above a speed of 15.
    const bool bMoving = Pawn->msPhysics.Velocity.SizeSquared() > 15.0f * 15.0f;
    switch (Pawn->msPhysics.Physics)
    {
    case PawnPhysics::OnPipeH:
    case PawnPhysics::OnFence:
    case PawnPhysics::OnLedge:
    case PawnPhysics::OnZipLine: Pawn->TraversalGrabTime = Pawn->LevelTimeSeconds(); return;
    case PawnPhysics::OnPipeV:
    case PawnPhysics::OnLadder:
        // On a vertical pipe or a ladder only a spy notes the time; any other pawn's hit passes
        // without effect.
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
    // Types 16 and 17 have entries of their own only for a standing pawn. Moving, they become type
    // 11 and play entry 1.
    if (bMoving && (HitType == 16 || HitType == 17))
        HitType = 11;
    // Hit type to the entry of the set of eight.
    static constexpr int32_t Entries[] = {0, 0, 1, 2, 3, 5, 4, 6, 7}; // types 9..17
    // Keeps the index into the nine entries within 0 to 8. Type 14, for example, gives index 5 and
    // entry 5, while type 15 gives index 6 and entry 4.
    if (HitType < 9 || HitType > 17)
        return;
    const bool bCrouched = (Pawn->MoveFlags & MoveFlag_IsCrouched) != 0;
    const bool bWeapon = Pawn->WeaponLoaded == 3;
    const FName* Set = bCrouched ? (bWeapon ? Pawn->HitAnimsCrouchWeapon : Pawn->HitAnimsCrouch)
                                 : (bWeapon ? Pawn->HitAnimsStandWeapon : Pawn->HitAnimsStand);
    // Set before the sequence is looked up, so the player's flag is raised even if no animation
    // can be played.
    if (!bCrouched && bWeapon && !Pawn->bIsSpy)
        if (auto* Player = Cast<APlayerController>(Pawn->Controller))
            Player->HitFeedbackFlags |= 0x1;
    const FName Sequence = Set[Entries[HitType - 9]];
    FAnimChannels* Channels = PawnChannels(Pawn);
    if (!Channels || Sequence.IsNone())
        return;
    // Moving, the reaction is held additively over the run (play flags 128
    // with the extra flags 0x220); standing, it starts at once.
    const int32_t PlayFlags = bMoving ? (PLAY_Additive | 0x220) : PLAY_Immediate;
    Channels->PlayOnChannel(10, Sequence, PlayFlags, 0.8f, 1.0f, 0.0f, FName());
}

void PawnDeadBeginState(APawn* Pawn)
{
    // Physics, look control and camera are all settled here, so the body stays where it died until
    // another state takes over.
    AActor::SetCollisionFlags(Pawn, true, false, false);
    // The body's end goes out with the next update.
    Pawn->msNetwork.NetFlags |= NF_NetDirty;
    SetPawnPhysics(Pawn, PawnPhysics::None, nullptr, nullptr);
    LeaveLookControl(Pawn);
    Pawn->TargetElementId = -1;
    Pawn->TraversalGrabTime = 0.0f;
    Pawn->PawnState = PawnStates::Dead;
    SetPawnCameraMode(Pawn, DeadCameraMode, false);
    // The partner's pointer back is cleared before the pawn's own two, because those are the only
    // way here to reach the partner. Otherwise it would go on pointing at a dead pawn.
    if (APawn* Held = Pawn->HeldPawn)
        Held->HoldingPawn = nullptr;
    if (APawn* Holder = Pawn->HoldingPawn)
        Holder->HeldPawn = nullptr;
    Pawn->HeldPawn = Pawn->HoldingPawn = nullptr;
    ApplyDeathVoiceRules(Pawn, true);
}

// Unlike death, it sets no physics or camera mode and leaves the held and holding pawns linked.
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
    // The only knock-out begin here that changes the physics; the state number is stored before
    // the change.
    SetPawnPhysics(Pawn, PawnPhysics::HyperCrouching, nullptr, nullptr);
    LeaveLookControl(Pawn);
}
