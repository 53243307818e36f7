/*
 * Finishes a pawn's frame once its movement is done. PostTick sets the order: animation mix, eye
 * height, healing, jam, flash-bang and last the hands on the weapon. The timers live in the
 * FPawnFrameState that PawnFrameStateOf gives for the pawn, and the setters here only store values
 * there for later ticks to use. Healing and the countdowns run with authority alone, while the eye
 * height, the end of the dazzle effect and the grip follow from the pawn's own state in any role.
 */
#include "pawn/core/PawnPostTick.h"

#include "engine/actor/ControllerHooks.h"
#include "engine/actor/ControllerRecords.h"
#include "engine/actor/InfoActors.h"
#include "engine/level/Level.h"
#include "engine/level/LevelHits.h"
#include "core/MemoryStack.h"
#include "mesh_anim/MeshServices.h"
#include "mesh_anim/skeletal/SkeletalMeshInstance.h"
#include "pawn/core/PawnBoneControllers.h"
#include "pawn/core/PawnEffects.h"
#include "pawn/core/PawnFrameState.h"
#include "pawn/core/PawnMesh.h"
#include "pawn/movement/StateMixes.h"

#include <algorithm>

namespace
{
constexpr float CeilingProbe = 48.0f;
constexpr float CeilingEyeGap = 14.0f;
// Equals CeilingProbe less CeilingEyeGap (48 - 14), so the eye limit does not jump when a ceiling
// comes just within reach of the probe.
constexpr float OpenEyeRoom = 34.0f;
constexpr uint32_t CeilingTraceFlags = 0x00E000C0;
constexpr int32_t MaxHealth = 100;
// Keeps the hands off the weapon.
constexpr uint32_t PawnFlag_HandsOffWeapon = 0x400000;
constexpr uint32_t GripRightFlags = 0x304;
constexpr uint32_t GripLeftFlags = 0x204;
constexpr uint32_t GripReleaseFlags = 0x300;
constexpr float GripReleaseTime = 0.1f;
constexpr int32_t GripPitchOffset = 1420;
constexpr int32_t GripRoll = 16384;
constexpr uint32_t LeftHandAimFlags = 0x44;

bool IsPlayerController(const AController* Controller)
{
    return Controller && Controller->IsA(APlayerController::StaticClass());
}

// A pawn without a controller counts as neither kind, and any controller that is not a player's
// counts as AI.
bool IsAIController(const AController* Controller)
{
    return Controller && !IsPlayerController(Controller);
}

// The hand IK switch of the left hand (index 0): with the hand flag set the
// hand blends alone, else both hands blend out.
void SetLeftHandIK(APawn* Pawn, float Weight, float Time)
{
    // Weight acts as a switch only: anything above 0 blends the hand in. Without the flag even a
    // request to blend in turns both hands off.
    if (Pawn->FootFlags & 0x2)
        BlendMeshChannel(Pawn, Pawn->HandControllers[0], Weight > 0.0f, Time);
    else
        for (int32_t Index : Pawn->HandControllers)
            BlendMeshChannel(Pawn, Index, false, Time);
}

void Heal(APawn* Pawn, float DeltaTime)
{
    // The tick that uses up the timer still returns here; the health is added on the next one.
    if (Pawn->HealTimer > 0.0f)
    {
        Pawn->HealTimer -= DeltaTime;
        return;
    }
    // Adds no more than is still pending. With health 70, a step of 10 and 25 pending, three
    // rounds give 80, 90 and 95, and the third takes the pending amount below 0, which ends the
    // healing.
    Pawn->Health += std::min(Pawn->HealStep, Pawn->HealPending);
    if (Pawn->Health >= MaxHealth)
    {
        // Reaching the maximum drops whatever is still pending.
        Pawn->Health = MaxHealth;
        Pawn->HealPending = 0;
        Pawn->bLifeIsUpgrading = 0;
    }
    else
    {
        Pawn->HealPending -= Pawn->HealStep;
        // Strictly below 0: when the steps use up the pending amount exactly, the upgrading flag
        // stays on for one more round, which adds nothing.
        if (Pawn->HealPending < 0)
        {
            Pawn->HealPending = 0;
            Pawn->bLifeIsUpgrading = 0;
        }
    }
    // The timer's overshoot below 0 lengthens the next interval.
    Pawn->HealTimer = Pawn->HealInterval - Pawn->HealTimer;
}

// Effects run only where they matter: for an AI pawn with authority, or for the local player's own
// pawn. LastJAMStateLocal is kept apart from the timer's LastJAMStateServer so that each notices a
// change by itself.
void RunJamEffects(APawn* Pawn, FPawnFrameState& S, float DeltaTime)
{
    AController* Controller = Pawn->Controller;
    const bool bSeen = (Pawn->msNetwork.Role == ROLE_Authority && IsAIController(Controller)) ||
                       (IsPlayerController(Controller) && Controller->IsLocalController());
    if (!bSeen)
        return;
    if (Pawn->JAM_state == 1 || Pawn->JAM_state == 2)
    {
        RandomToggleTick(Pawn, DeltaTime);
        // The second argument is true for state 1 and false for state 2. The hooks may be unset,
        // so each is tested before its call.
        if (GTorchFlickerHooks.Flicker)
            GTorchFlickerHooks.Flicker(Pawn, Pawn->JAM_state == 1);
    }
    else if (S.LastJAMStateLocal != 0 && Pawn->JAM_state == 0 && GTorchFlickerHooks.FlickerEnd)
        GTorchFlickerHooks.FlickerEnd(Pawn);
    // Stored even if no end hook is set, so FlickerEnd is called once for each return to 0 and not
    // on every idle tick.
    S.LastJAMStateLocal = Pawn->JAM_state;
}

// Notices a change made by anyone by comparing with the last state it saw. Only state 2 gets a
// countdown; state 1 lasts until something else changes it, and so does state 2 when the duration
// is 0.
void RunJamTimer(APawn* Pawn, FPawnFrameState& S, float DeltaTime)
{
    if (Pawn->JAM_state != S.LastJAMStateServer)
    {
        if (Pawn->JAM_state == 2)
            S.JAMTimeLeft = S.JAMDuration;
        else if (Pawn->JAM_state == 1)
            S.JAMTimeLeft = 0.0f;
        else if (Pawn->JAM_state == 0)
        {
            S.JAMTimeLeft = 0.0f;
            Pawn->fTimeConnection = 0.0f;
        }
        S.LastJAMStateServer = Pawn->JAM_state;
    }
    if (Pawn->JAM_state == 2 && S.JAMTimeLeft > 0.0f)
    {
        S.JAMTimeLeft -= DeltaTime;
        // LastJAMStateServer still holds 2 here, so the next tick sees the change to 0 and clears
        // fTimeConnection. The effects ran earlier this tick and also learn of the end on the next
        // one.
        if (S.JAMTimeLeft <= 0.0f)
            Pawn->JAM_state = 0;
    }
}

void RunFlashBangTimer(APawn* Pawn, FPawnFrameState& S, float DeltaTime)
{
    // A dead pawn leaves the dazzle at once.
    if (Pawn->Health <= 0)
        S.FlashBangDazzleTime = S.FlashBangRecoverTime = 0.0f;
    // The two phases run one after the other, and overshoot is not carried over: with 0.05 seconds
    // of dazzle left and a tick of 0.1, this tick still shows state 2 and the recovery then starts
    // at its full length.
    if (S.FlashBangDazzleTime > 0.0f)
    {
        Pawn->FlaB_State = 2;
        S.FlashBangDazzleTime -= DeltaTime;
    }
    else if (S.FlashBangRecoverTime > 0.0f)
    {
        Pawn->FlaB_State = 1;
        S.FlashBangRecoverTime -= DeltaTime;
    }
    else
    {
        // A dead pawn gets here in the same call, as both times were just set to 0.
        Pawn->FlaB_State = 0;
        S.FlashBangDazzleTime = S.FlashBangRecoverTime = 0.0f;
    }
}

// Once the dazzle is over, the player's screen effect of it ends.
void EndFlashBang(APawn* Pawn)
{
    // Cleared whether or not a player is there to be told, so this runs once for each time the
    // flag is set.
    Pawn->EffectFlags &= ~EffectFlag_FlashBangPending;
    auto* Player = Cast<APlayerController>(Pawn->Controller);
    if (Player && Player->Player && GControllerHooks)
        GControllerHooks->EndFlashBangEffect(Player);
}

// Puts the left hand on the weapon's grip bone. The order matters: right hand bone, then the
// attached weapon, then the grip bone, then the left hand's target, each step building on the one
// before. Without a weapon nothing is touched.
void HoldWeapon(APawn* Pawn, USkeletalMeshInstance* Instance)
{
    AActor* Weapon = Pawn->Weapon;
    if (!Weapon)
        return;
    // The hand bone and the weapon held in it are brought up to this
    // frame's pose before the grip bone is read from the weapon.
    FCoords Hand;
    // A bone that is not found falls back to index 0 instead of passing a negative index on.
    Instance->BoneCoords(std::max(Instance->BoneIndexByName(FName(u"R_Hand")), 0), Hand, true, false);
    USkeletalMeshInstance::AttachmentCoords(Instance->GetSkeletalMesh(), Pawn, Weapon);
    FCoords Grip = UnitCoords;
    auto* WeaponInstance = Cast<USkeletalMeshInstance>(GetActorMeshInstance(Weapon));
    if (WeaponInstance)
    {
        const int32_t Bone = std::max(WeaponInstance->BoneIndexByName(FName(u"L_hand_aux")), 0);
        WeaponInstance->BoneCoords(Bone, Grip, true, false);
    }
    // Blended in over no time. The position goes through the hand controller and the rotation
    // through the bone's own target, so both have to be set.
    SetLeftHandIK(Pawn, 1.0f, 0.0f);
    const int32_t Left = Pawn->HandControllers[0];
    SetBoneControllerTarget(Pawn, Left, FVector(), Grip.Origin, FVector());
    SetBoneControllerFlags(Pawn, Left, LeftHandAimFlags);
    Instance->SetBoneRotationTarget(FName(u"L_Hand"), GripLeftFlags, Grip.GetRotation(), 0.0f, 0.0f);
    Instance->UpdateBoneList(3);
}
} // namespace

// Only fills in the times. They count down while FlaB_State is not 0, and this does not set that
// state.
void StartFlashBangTimers(APawn* Pawn, float DazzleSeconds, float RecoverSeconds)
{
    FPawnFrameState& S = PawnFrameStateOf(Pawn);
    S.FlashBangDazzleTime = DazzleSeconds;
    S.FlashBangRecoverTime = RecoverSeconds;
}

void StartFlashBangTimers(APawn* Pawn)
{
    const FPawnFrameState& S = PawnFrameStateOf(Pawn);
    StartFlashBangTimers(Pawn, S.FlashBangDazzleDuration, S.FlashBangRecoverDuration);
}

void SetFlashBangDurations(APawn* Pawn, float DazzleSeconds, float RecoverSeconds)
{
    // Read when timers are next started without explicit times; a dazzle already running keeps its
    // own.
    FPawnFrameState& S = PawnFrameStateOf(Pawn);
    S.FlashBangDazzleDuration = DazzleSeconds;
    S.FlashBangRecoverDuration = RecoverSeconds;
}

void SetJamDuration(APawn* Pawn, float Seconds)
{
    // Copied into the countdown when the jam state changes to 2, so a jam under way is not
    // lengthened or cut short.
    PawnFrameStateOf(Pawn).JAMDuration = Seconds;
}

// Shared by PostTick and PostTickAdjustsControllerView so that the two cannot disagree about when
// the update runs.
static bool RunsEyeHeightUpdate(const APawn* Pawn)
{
    const AController* Controller = Pawn->Controller;
    return (Pawn->MoveFlags & MoveFlag_UpdateEyeHeight) || (Controller && (Controller->ActorFlags & AF_PlayerCheck));
}

// Restates the conditions under which PostTick reaches AdjustView. A new early return in PostTick
// or UpdateEyeHeight needs its counterpart here, or a player's view would be eased twice or not at
// all.
bool PostTickAdjustsControllerView(const APawn* Pawn)
{
    // The eye-height update leaves a torn-off pawn before the adjustment.
    return Pawn && Pawn->Controller && !Pawn->IsBeingDeleted() && !(Pawn->msNetwork.NetFlags & NF_TearOff) &&
           RunsEyeHeightUpdate(Pawn);
}

void PostTick(APawn* Pawn, float DeltaTime)
{
    // Every pawn's state mixes its movement animations here (no controller
    // work mixes a client's own pawn elsewhere).
    MixMovementAnimations(Pawn, DeltaTime);
    if (Pawn->IsBeingDeleted())
        return;
    // Written after the mix, so while the mix runs these are not yet overwritten with this frame's
    // mode and posture.
    Pawn->LastPhysics = Pawn->msPhysics.Physics;
    Pawn->LastPosture = Pawn->Posture;
    if (RunsEyeHeightUpdate(Pawn))
        UpdateEyeHeight(Pawn, DeltaTime);
    const bool bAuthority = Pawn->msNetwork.Role == ROLE_Authority;
    if (bAuthority && Pawn->bLifeIsUpgrading)
        Heal(Pawn, DeltaTime);
    FPawnFrameState& S = PawnFrameStateOf(Pawn);
    RunJamEffects(Pawn, S, DeltaTime);
    if (bAuthority)
        RunJamTimer(Pawn, S, DeltaTime);
    // Skipped in state 0, so the call that sets the state to 0 is also the last one.
    if (bAuthority && Pawn->FlaB_State != 0)
        RunFlashBangTimer(Pawn, S, DeltaTime);
    // Needs no authority: it goes by FlaB_State alone and follows the timer, so where the timer
    // runs, the effect ends in the very tick that leaves state 2.
    if ((Pawn->EffectFlags & EffectFlag_FlashBangPending) && Pawn->FlaB_State != 2)
        EndFlashBang(Pawn);
    UpdateWeaponGrip(Pawn);
}

void UpdateEyeHeight(APawn* Pawn, float DeltaTime)
{
    if (!Pawn->Controller || (Pawn->msNetwork.NetFlags & NF_TearOff))
    {
        // A torn-off pawn stops asking for the update; a pawn that merely lacks a controller keeps
        // its request for when it gets one.
        if (Pawn->Controller)
            Pawn->MoveFlags &= ~MoveFlag_UpdateEyeHeight;
        Pawn->EyeHeight = 0.0f;
        return;
    }
    const FVector& Location = Pawn->msPosition.Location;
    const float Height = Pawn->msCollision.CollisionHeight;
    // Limit for the eyes above the pawn's centre. With a height of 78 it is 112 in the open, and a
    // ceiling 20 above the head lowers it to 78 + 20 - 14 = 84.
    float Top = Height + OpenEyeRoom;
    if (ULevel* Level = Pawn->OwningLevel)
    {
        const FVector Head = Location + FVector(0.0f, 0.0f, Height);
        FCheckHit Hit;
        // The trace returns false when something was hit, so the negated call is the case with a
        // ceiling.
        if (!Level->TraceFirstBlockingHit(Hit, Pawn, Head, Head + FVector(0.0f, 0.0f, CeilingProbe), CeilingTraceFlags,
                                          FVector(), GMemoryStack))
            Top = Hit.Location.Z - Location.Z - CeilingEyeGap;
    }
    const float Dilation = Pawn->Level && Pawn->Level->TimeDilation > 0.0f ? Pawn->Level->TimeDilation : 1.0f;
    // Dividing by the dilation takes the level's time scale out, so slow motion does not slow the
    // easing. The cap at 1 makes a long frame land on the target instead of passing it.
    const float Alpha = std::min(10.0f * DeltaTime / Dilation, 1.0f);
    // The controller may be driving another pawn, and then that pawn's mode decides whether steps
    // are smoothed.
    const APawn* Controlled = Pawn->Controller->Pawn ? Pawn->Controller->Pawn : Pawn;
    if (Controlled->msPhysics.Physics == PawnPhysics::Walking && !(Pawn->MoveFlags & MoveFlag_SkipStepSmoothing))
    {
        // The eyes first keep their height in the world across a step, then ease back.
        const float Eased =
            (Pawn->EyeHeight - Location.Z + Pawn->PreStepZ) * (1.0f - Alpha) + Pawn->BaseEyeHeight * Alpha;
        // A long drop or climb cannot push the eyes lower than half the height below the centre;
        // this floor wins over the ceiling limit.
        const float Lowest = -0.5f * Height;
        Pawn->EyeHeight = Eased < Lowest ? Lowest : std::min(Eased, Top);
    }
    else
    {
        // The skip request lasts for one update. Without PreStepZ in the sum the eyes move along
        // with the pawn at once, and only the difference from the base height is eased.
        Pawn->MoveFlags &= ~MoveFlag_SkipStepSmoothing;
        Pawn->EyeHeight = std::min(Pawn->EyeHeight * (1.0f - Alpha) + Pawn->BaseEyeHeight * Alpha, Top);
    }
    // Comes last, so the hook sees the new EyeHeight.
    if (GControllerHooks)
        GControllerHooks->AdjustView(Pawn->Controller, DeltaTime);
}

void UpdateWeaponGrip(APawn* Pawn)
{
    if (Pawn->bIsSpy)
        return;
    USkeletalMeshInstance* Instance = PawnSkeletalInstance(Pawn);
    if (!Instance)
        return;
    FPawnFrameState& S = PawnFrameStateOf(Pawn);
    const uint8_t Mode = Pawn->WeaponGripMode;
    if ((Mode == 1 || Mode == 2) && !(Pawn->PawnFlags & PawnFlag_HandsOffWeapon))
    {
        if (Mode == 1)
        {
            // The right hand follows the view: the pitch is shifted by a fixed offset, the yaw is
            // wrapped to 16 bits and the roll is a quarter turn.
            const FRotator Hold(Pawn->ViewPitch + GripPitchOffset, Pawn->ViewYaw & 0xFFFF, GripRoll);
            Instance->SetBoneRotationTarget(FName(u"R_Hand"), GripRightFlags, Hold, 0.0f, 0.0f);
            Instance->UpdateBoneList(4);
        }
        else
        {
            Instance->ReleaseBoneController(FName(u"R_Hand"), GripReleaseFlags, GripReleaseTime);
            // HoldWeapon may blend the left hand in again straight after; with no weapon it
            // returns early and this release stands.
            SetLeftHandIK(Pawn, 0.0f, GripReleaseTime);
        }
        HoldWeapon(Pawn, Instance);
        S.bHandsOnWeapon = true;
        return;
    }
    // Lets go once, on the first update after the grip ended; without the remembered flag the
    // release would be started anew every frame.
    if (S.bHandsOnWeapon)
    {
        Instance->ReleaseBoneController(FName(u"R_Hand"), GripReleaseFlags, GripReleaseTime);
        Instance->ReleaseBoneController(FName(u"L_Hand"), GripReleaseFlags, GripReleaseTime);
        SetLeftHandIK(Pawn, 0.0f, GripReleaseTime);
        S.bHandsOnWeapon = false;
    }
}
