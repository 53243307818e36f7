/*
 * Runs pawn actions 100 to 149: strikes, knock-outs, hit reactions, fence and obstacle moves, grab
 * turns, landings, recoveries and crouch requests. RunKnockOutAction picks a helper by id, and the
 * helper typically marks the action running, plays a sequence on channel 0 and changes pawn state
 * or physics. What the move needs later stays in the pawn's flag words and root-motion mode, stage
 * and offsets. Some actions start others, on a struck target, a held pawn or the pawn itself. A
 * few helpers are also open to outside callers through the Run functions, and FitHangOffset works
 * out the offset for a hang.
 */
#include "pawn/actions/KnockOutActions.h"

#include "core/math/Coords.h"
#include "engine/actor/ControllerRecords.h"
#include "engine/actor/InfoActors.h"
#include "engine/geometry/GeometryQueries.h"
#include "engine/level/Level.h"
#include "engine/level/LevelHits.h"
#include "mesh_anim/skeletal/anim/AnimChannel.h"
#include "object/objects/Class.h"
#include "object/objects/StateFrame.h"
#include "pawn/actions/ActionDispatch.h"
#include "pawn/actions/BasicActions.h"
#include "pawn/actions/MoveAnimSets.h"
#include "pawn/core/PawnBoneControllers.h"
#include "pawn/core/PawnEffects.h"
#include "pawn/core/PawnEvents.h"
#include "pawn/core/PawnLifeStates.h"
#include "pawn/core/PawnMesh.h"
#include "pawn/core/PawnPhysics.h"
#include "pawn/core/PawnPostures.h"
#include "pawn/core/PawnReset.h"
#include "pawn/movement/SharedMoves.h"
#include "pawn/movement/TraversalEntry.h"

namespace
{
// Pawn flag bits of this range.
constexpr uint32_t PawnFlag_Bit5 = 1u << 5;
constexpr uint32_t PawnFlag_Bit6 = 1u << 6;
constexpr uint32_t PawnFlag_Bit9 = 1u << 9;
constexpr uint32_t PawnFlag_GrabTurnA = 1u << 10;
constexpr uint32_t PawnFlag_ElementMove = 1u << 12;
constexpr uint32_t PawnFlag_Bit13 = 1u << 13;
constexpr uint32_t PawnFlag_Bit14 = 1u << 14;
constexpr uint32_t PawnFlag_Bit15 = 1u << 15;
constexpr uint32_t PawnFlag_CrouchToggled = 1u << 19;
constexpr uint32_t PawnFlag_StandRequested = 1u << 20;
constexpr uint32_t MoveFlag_Bit1 = 1u << 1;
constexpr uint32_t MoveFlag_Bit2 = 1u << 2;
constexpr uint32_t AF2_SecondWordBit1 = 1u << 1;
const FName PelvisBone(u"S1_Pelvis");

FAnimChannels* Mesh(APawn* Pawn)
{
    return PawnChannels(Pawn);
}

void Play(APawn* Pawn, FName Sequence, int32_t Flags, float Blend, float Rate)
{
    PlayPawnSequence(Pawn, 0, Sequence, Flags, Blend, Rate);
}

void Physics(APawn* Pawn, uint8_t Mode)
{
    SetPawnPhysics(Pawn, Mode, nullptr, nullptr);
}

void ResetOffsets(APawn* Pawn)
{
    Pawn->RootMotionStartOffset = FVector();
    Pawn->RootMotionYawOffset = 0;
}

// Halts the controller or lets it run again; a pawn without one is left alone. Actions 104, 105
// and 125 pass false, while the other knock-outs here pass true.
void PawnDisabled(APawn* Pawn, bool bDisabled)
{
    if (Pawn->Controller)
        Pawn->Controller->SetHalted(bDisabled);
}

FRagDollOps* Body()
{
    return GetRagDollOps();
}

// The operations table can be null as well as the pawn's body, so calls on Body() have to come
// after this test.
bool HasBody(APawn* Pawn)
{
    return Body() && Body()->HasBody(Pawn);
}

void ResetBody(APawn* Pawn)
{
    if (HasBody(Pawn))
        Body()->ResetBody(Pawn);
}

// Knock-out ending K(b).
void KnockOutEnding(APawn* Pawn, bool bDisabled)
{
    ResetOffsets(Pawn);
    Pawn->RootMotionStage = 1;
    ResetBody(Pawn);
    SetFootPlacementBlend(Pawn, false, 0.1f);
    PawnDisabled(Pawn, bDisabled);
}

// Root-motion ending M(s).
void RootMotionEnding(APawn* Pawn, uint8_t Stage)
{
    Pawn->MoveFlags |= MoveFlag_Bit1;
    Pawn->PawnFlags &= ~PawnFlag_Bit6;
    Pawn->RootMotionMode = 3;
    // Offsets and stage are written after the switch, so the values given here stand whatever the
    // switch leaves in them.
    GoToRootMotion(Pawn);
    ResetOffsets(Pawn);
    Pawn->RootMotionStage = Stage;
}

// The body switched on at the pelvis with its cylinder fitted.
void EnableFittedBody(APawn* Pawn)
{
    if (!HasBody(Pawn))
        return;
    Body()->EnableBody(Pawn, PelvisBone);
    // The height handed over is twice CollisionHeight: a value of 40 gives a body cylinder 80
    // high.
    Body()->FitBodyCylinder(Pawn, 2.0f * Pawn->CollisionCylinder.CollisionHeight,
                            Pawn->CollisionCylinder.CollisionRadius);
}

// Channel Index's target weight to 0 over Time, re-armed when it plays.
void FadeChannelOut(APawn* Pawn, int32_t Index, float Time)
{
    FAnimChannels* Root = Mesh(Pawn);
    // A missing mesh or channel counts as not playing, so nothing is re-armed for it.
    const FAnimChannel* C = Root ? Root->GetChannel(Index) : nullptr;
    FAnimChannels::SetChannelBlend(Index, Root, Time, 0.0f, C && C->IsPlaying());
}

// A current state in the state frame wins over NativeStateName, which serves when there is no
// frame or no state in it. The controller must not be null; action 139 checks that before calling.
FName ControllerStateName(const AController* C)
{
    if (C->StateFrame && C->StateFrame->CurrentState)
        return C->StateFrame->CurrentState->GetFName();
    return C->NativeStateName;
}

bool IsCrouched(const APawn* Pawn)
{
    return (Pawn->MoveFlags & MoveFlag_IsCrouched) != 0;
}

// Changes the flag alone; the posture itself is the business of EnterSecondPosture and TryStandUp.
void SetCrouched(APawn* Pawn, bool bOn)
{
    if (bOn)
        Pawn->MoveFlags |= MoveFlag_IsCrouched;
    else
        Pawn->MoveFlags &= ~MoveFlag_IsCrouched;
}

// The phase pick of a reaction: the second sequence near the cycle's ends.
bool NearCycleEnds(const APawn* Pawn)
{
    // Both bounds are strict: phases 0.05 and 0.8 count as near the ends, while 0.1, 0.3 and 0.6
    // do not.
    const float P = GaitPhase(Pawn);
    return P < 0.1f || P > 0.6f;
}

// ---------------------------------------------------------------------------

void Strike(APawn* Pawn)
{
    Pawn->PawnFlags &= ~PawnFlag_Bit5;
    MarkActionRunning(Pawn);
    // The present height replaces any apex recorded earlier in the fall.
    Pawn->FallApexZ = Pawn->msPosition.Location.Z;
    const AActor* Local = Pawn->Level ? Pawn->Level->LocalPlayerController : nullptr;
    // The strike sequence is held back in one case only: the local player controller owns this
    // pawn and lacks authority. With no local controller, or with a pawn that is not the local
    // player's, it plays.
    const bool bPlayHere = !Local || Local->msNetwork.Role == ROLE_Authority || Local != Pawn->Controller;
    if (Pawn->msPhysics.Physics == PawnPhysics::Falling && !(Pawn->PawnFlags & PawnFlag_Bit15) && bPlayHere)
        Play(Pawn, Pawn->KOAnims[0], 0, 0.0f, 2.0f * Pawn->AnimRates.DropTechAnimRate);
    // Neither pawn may already be in a knock-out state, so a target that is down is not struck
    // twice. The striker's own sequence above has started by now, whether or not there is a valid
    // target.
    APawn* Target = Pawn->StrikeTarget;
    if (!Target || Pawn->PawnState == PawnStates::KO || Pawn->PawnState == PawnStates::FallKO ||
        Target->PawnState == PawnStates::KO || Target->PawnState == PawnStates::FallKO ||
        (Target->ActorFlags & 0x5u) != 0)
        return;
    // The order of the tests matters. A target with the lying radius gets 126 even while walking,
    // because the cylinder is compared first. Otherwise walking, or root motion at stage 1, gives
    // 101 and hyper-crouching gives 126. Whatever remains, such as a falling target or root motion
    // at stage 0, keeps the fall knock-out 103.
    int32_t Action = 103;
    const FPostureCylinder Lying = LevelCylinder(Target, EPostureCylinder::Lying);
    if (Target->CollisionCylinder.CollisionRadius == Lying.CollisionRadius)
        Action = 126;
    else if (Target->msPhysics.Physics == PawnPhysics::Walking)
        Action = 101;
    else if (Target->msPhysics.Physics == PawnPhysics::RootMotion && Target->RootMotionStage == 1)
        Action = 101;
    else if (Target->msPhysics.Physics == PawnPhysics::HyperCrouching)
        Action = 126;
    TryDispatchAction(Target, Action);
}

// Shared by 101, 106 and 107, which differ in the sequence and in whether the camera changes to
// mode 1.
void KnockOut(APawn* Pawn, FName Sequence, bool bCamera)
{
    MarkActionRunning(Pawn);
    EnterSecondPosture(Pawn);
    Play(Pawn, Sequence, 256, 0.0f, Pawn->AnimRates.DropTechAnimRate);
    Pawn->MoveFlags |= MoveFlag_Bit1;
    Pawn->PawnFlags &= ~PawnFlag_Bit6;
    Pawn->RootMotionMode = 3;
    EnterPawnState(Pawn, u"PawnKO", PawnStates::KO);
    Physics(Pawn, PawnPhysics::RootMotion);
    if (bCamera)
        SetPawnCameraMode(Pawn, 1, false);
    // Runs after the state and physics changes so that its stage 1 and cleared offsets are the
    // final values.
    KnockOutEnding(Pawn, true);
}

// The pawn goes on under falling physics instead of root motion, so no root-motion mode, stage or
// offset is set here.
void FallKnockOut(APawn* Pawn)
{
    MarkActionRunning(Pawn);
    EnterSecondPosture(Pawn);
    Play(Pawn, Pawn->KOAnims[2], 8, 0.0f, 2.0f * Pawn->AnimRates.DropTechAnimRate);
    EnterPawnState(Pawn, u"PawnFallKO", PawnStates::FallKO);
    Physics(Pawn, PawnPhysics::Falling);
    ResetBody(Pawn);
    PawnDisabled(Pawn, true);
    SetPawnCameraMode(Pawn, 1, false);
}

void PostureKnockOut(APawn* Pawn, bool bCrouch)
{
    MarkActionRunning(Pawn);
    if (bCrouch)
        EnterSecondPosture(Pawn);
    else
        TryStandUp(Pawn, false, false);
    // Set outright, so the flag matches the requested action whatever the posture call achieved.
    SetCrouched(Pawn, bCrouch);
    const bool bWeapon = Pawn->bIsSpy && CarriesWeapon(Pawn);
    // Crouched uses entry 6, or 8 with a weapon; standing uses 7, or 9 with a weapon. The weapon
    // entries are for spies only.
    const int32_t Index = bCrouch ? (bWeapon ? 8 : 6) : (bWeapon ? 9 : 7);
    Play(Pawn, Pawn->KOAnims[Index], 256, 0.0f, Pawn->AnimRates.DropTechAnimRate);
    Pawn->MoveFlags |= MoveFlag_Bit1;
    Pawn->PawnFlags &= ~PawnFlag_Bit6;
    Pawn->RootMotionMode = 3;
    EnterPawnState(Pawn, u"PawnKO", PawnStates::KO);
    Physics(Pawn, PawnPhysics::RootMotion);
    ResetOffsets(Pawn);
    Pawn->RootMotionStage = 1;
    // Here the body is switched on and fitted, where KnockOut resets it, and the controller is
    // left running.
    EnableFittedBody(Pawn);
    SetFootPlacementBlend(Pawn, false, 0.1f);
    PawnDisabled(Pawn, false);
}

void HitReaction(APawn* Pawn, int32_t ActionId)
{
    EnterSecondPosture(Pawn);
    Pawn->MoveFlags |= MoveFlag_Bit1 | MoveFlag_ActionRunning;
    Pawn->RootMotionMode = 3;
    // All the variant bits are cleared first, so a bit from an earlier move cannot mix with this
    // one. Action 108 ends with ElementMove alone, 109 with ElementMove and bit 13.
    Pawn->PawnFlags &= ~(PawnFlag_Bit6 | PawnFlag_ElementMove | PawnFlag_Bit13 | PawnFlag_Bit14);
    Pawn->PawnFlags |= PawnFlag_ElementMove;
    if (ActionId == 109 || ActionId == 111)
        Pawn->PawnFlags |= PawnFlag_Bit13;
    EnterPawnState(Pawn, u"PawnInRootMotion", PawnStates::RootMotion);
    const bool bEnds = NearCycleEnds(Pawn);
    FName Sequence;
    float Rate;
    // 108 always plays entry 7, and 109 changes to entry 8 near the cycle's ends: phase 0.3 gives
    // 7, phase 0.8 gives 8. Actions 110 and 111 both choose between 11 and 12 by the phase.
    if (ActionId == 108 || ActionId == 109)
    {
        Sequence = (ActionId == 109 && bEnds) ? Pawn->ReactAnims[8] : Pawn->ReactAnims[7];
        Rate = Pawn->AnimRates.WindowEscAnimRate;
    }
    else
    {
        Sequence = bEnds ? Pawn->ReactAnims[12] : Pawn->ReactAnims[11];
        Rate = Pawn->AnimRates.RailEscAnimRate;
    }
    Play(Pawn, Sequence, 4, 0.15f, Rate);
    Physics(Pawn, PawnPhysics::RootMotion);
    SetPawnCameraMode(Pawn, 25, false);
    ResetOffsets(Pawn);
    Pawn->RootMotionStage = 0;
}

void CylinderReaction(APawn* Pawn)
{
    MarkActionRunning(Pawn);
    Play(Pawn, Pawn->ReactAnims[0], 0, 0.15f, Pawn->AnimRates.WalkAnimRate);
    Pawn->PawnFlags |= PawnFlag_ElementMove;
    EnterPawnState(Pawn, u"PawnInRootMotion", PawnStates::RootMotion);
    ResetOffsets(Pawn);
    Pawn->RootMotionMode = 3;
    Physics(Pawn, PawnPhysics::RootMotion);
    Pawn->MoveFlags |= MoveFlag_Bit1 | MoveFlag_Bit2;
    Pawn->RootMotionStage = 1;
    // The height comes from the radius and not from CollisionHeight, and stays just above the
    // diameter: a radius of 34 gives 68.001.
    if (HasBody(Pawn))
        Body()->FitBodyCylinder(Pawn, 2.0f * Pawn->CollisionCylinder.CollisionRadius + 0.001f,
                                Pawn->CollisionCylinder.CollisionRadius);
    SetPawnCameraMode(Pawn, 24, false);
    Pawn->PawnFlags &= ~PawnFlag_StandRequested;
}

void FenceMount(APawn* Pawn, int32_t ActionId)
{
    MarkActionRunning(Pawn);
    PrepareActionFlagsB(Pawn);
    FadeActionChannels(Pawn, Pawn->MoveBlendTime);
    const float Fence = Pawn->AnimRates.FenceAnimRate;
    if (ActionId == 115)
    {
        // A crouched pawn has to stand up first, and gets twice the blend time to hide the larger
        // change of pose.
        float Blend = 0.08f;
        if (IsCrouched(Pawn))
        {
            TryStandUp(Pawn, false, false);
            Blend = 0.16f;
        }
        // Only 115 is scaled by SlowMotion: with a fence rate of 1 and SlowMotion 0.5 it plays at
        // 1, while 116 plays at 2.
        Play(Pawn, Pawn->ObstacleAnims[2], 4, Blend, 2.0f * Fence * Pawn->SlowMotion);
    }
    else
        Play(Pawn, Pawn->ObstacleAnims[3], 4, 0.08f, 2.0f * Fence);
    EnterPawnState(Pawn, u"PawnOnFence", PawnStates::OnFence);
    Physics(Pawn, PawnPhysics::OnFence);
}

void ObstacleMove(APawn* Pawn, int32_t ActionId)
{
    MarkActionRunning(Pawn);
    const float Rate = Pawn->AnimRates.FenceAnimRate * Pawn->SlowMotion;
    if (ActionId == 117)
    {
        Play(Pawn, Pawn->ObstacleAnims[0], 4, 0.1f, Rate);
        FadeChannel4(Mesh(Pawn), Pawn->MoveBlendTime);
        Pawn->MoveFlags |= MoveFlag_Bit1;
        // 117 sets bit 6, which the knock-outs and hit reactions clear; 122 and 123 leave it as it
        // is and set ElementMove instead.
        Pawn->PawnFlags |= PawnFlag_Bit6;
    }
    else
    {
        Pawn->PawnFlags |= PawnFlag_ElementMove;
        Play(Pawn, Pawn->ObstacleAnims[1], ActionId == 123 ? 0x24 : 4, 0.1f, Rate);
        FadeChannel4(Mesh(Pawn), Pawn->MoveBlendTime);
        // For 122 the pawn acts as its own holder, so the offset is measured from its current
        // geometry element with the sequence just started. 123 plays the same sequence with one
        // more flag and does no fitting.
        if (ActionId == 122)
            FitHangOffset(Pawn, Pawn, Pawn->ObstacleAnims[1]);
        Pawn->MoveFlags |= MoveFlag_Bit1;
    }
    Pawn->RootMotionStage = 0;
    Pawn->RootMotionMode = 3;
    GoToRootMotion(Pawn);
}

void KnockedBack(APawn* Pawn)
{
    MarkActionRunning(Pawn);
    Play(Pawn, Pawn->FallAnim, 260, 0.2f, Pawn->AnimRates.FallAnimRate);
    FadeActionChannels(Pawn, Pawn->MoveBlendTime);
    EnterPawnState(Pawn, u"PawnInTheAir", PawnStates::InTheAir);
    Physics(Pawn, PawnPhysics::Falling);
    const FCoords Axes = UnitCoords.InverseRotatedBy(Pawn->msPosition.Rotation);
    // Throws the pawn backwards against its facing and slightly up: a level pawn facing +X gets
    // (-200, 0, 50). It comes after the switch to falling, so a velocity set by that switch does
    // not survive.
    Pawn->SetVelocity(FVector(-200.0f * Axes.XAxis.X, -200.0f * Axes.XAxis.Y, 50.0f));
}

// The pawn state is not entered here directly; RootMotionEnding makes the switch through
// GoToRootMotion and then sets stage 1.
void Recover(APawn* Pawn, FName Sequence)
{
    MarkActionRunning(Pawn);
    Play(Pawn, Sequence, 0, 0.15f, Pawn->AnimRates.DamageAnimRate);
    RootMotionEnding(Pawn, 1);
}

// The pawn stays in hyper-crouch physics, so the root-motion fields are not touched. The attacker
// is forgotten only when there is a controller to hold one.
void HyperCrouchKnockOut(APawn* Pawn)
{
    MarkActionRunning(Pawn);
    Play(Pawn, Pawn->KOAnims[11], 256, 0.0f, Pawn->AnimRates.DropTechAnimRate);
    Physics(Pawn, PawnPhysics::HyperCrouching);
    if (Pawn->Controller)
        Pawn->Controller->LastAttacker = nullptr;
    EnableFittedBody(Pawn);
    SetFootPlacementBlend(Pawn, false, 0.1f);
    PawnDisabled(Pawn, false);
}

// This is the action Strike sends to a target that is lying or hyper-crouching. Channel 4 fades
// over the same 0.1 seconds as the new sequence blends in.
void LyingKnockOut(APawn* Pawn)
{
    MarkActionRunning(Pawn);
    SetPosture(Pawn, Postures::Lying);
    Play(Pawn, Pawn->KOAnims[4], 256, 0.1f, Pawn->AnimRates.DropTechAnimRate);
    FadeChannelOut(Pawn, 4, 0.1f);
    EnterPawnState(Pawn, u"PawnHyperCrouchKO", PawnStates::HyperCrouchKO);
    ResetBody(Pawn);
    PawnDisabled(Pawn, true);
    Physics(Pawn, PawnPhysics::HyperCrouching);
}

// Turns the pawn along the grabbed geometry element. 128 and 130 face along the element's
// direction and set GrabTurnA; 129 and 131 face the opposite way and clear it.
void GrabTurn(APawn* Pawn, int32_t ActionId)
{
    // Taken before the posture change below, because the blend time depends on how the pawn stood:
    // 0.25 if it was crouched, otherwise 0.1.
    const bool bWasCrouched = IsCrouched(Pawn);
    if (ActionId == 128 || ActionId == 130)
        Pawn->PawnFlags |= PawnFlag_GrabTurnA;
    MarkActionRunning(Pawn);
    if (ActionId == 129 || ActionId == 131)
        Pawn->PawnFlags &= ~PawnFlag_GrabTurnA;
    FVector A, B, D;
    // If the element cannot be found, the pawn keeps its yaw and the rest of the action still
    // runs.
    if (Pawn->OwningLevel && GetGeometryElementSegment(*Pawn->OwningLevel, Pawn->iGrabGE, A, B, D))
    {
        const FRotator& R = Pawn->msPosition.Rotation;
        int32_t Yaw = D.ToRotator().Yaw;
        // A full turn is 65536 units, so this adds half a turn: a yaw of 16384, or 90 degrees,
        // becomes 49152, or 270 degrees.
        if (ActionId == 129 || ActionId == 131)
            Yaw += 32768;
        FMoveHit Hit;
        // The move has zero length; only the yaw changes, while pitch and roll are kept.
        Pawn->OwningLevel->MoveActorAndAttached(Pawn, FVector(), FRotator(R.Pitch, Yaw, R.Roll), Hit);
    }
    Pawn->MoveFlags |= MoveFlag_Bit1;
    Pawn->PawnFlags &= ~PawnFlag_Bit6;
    Pawn->RootMotionMode = 3;
    EnterPawnState(Pawn, u"PawnInRootMotion", PawnStates::RootMotion);
    FadeActionChannels(Pawn, 0.0f);
    const float Rate = Pawn->AnimRates.LedgeEscAnimRate;
    // 128 and 129 go into the second posture and have a sequence each. 130 and 131 share entries 3
    // and 4, chosen by the walk cycle, and leave the posture alone.
    if (ActionId == 128 || ActionId == 129)
    {
        EnterSecondPosture(Pawn);
        Play(Pawn, Pawn->ReactAnims[ActionId == 129 ? 2 : 1], 4, bWasCrouched ? 0.25f : 0.1f, Rate);
    }
    else
        Play(Pawn, NearCycleEnds(Pawn) ? Pawn->ReactAnims[4] : Pawn->ReactAnims[3], 1, 0.0f, Rate);
    // The player's camera looks from where the turn ends (its placement is
    // the camera's; the pawn names the mode).
    if (Pawn->Controller && Pawn->Controller->IsLocalController())
        SetPawnCameraMode(Pawn, 26, false);
    Physics(Pawn, PawnPhysics::RootMotion);
    ResetOffsets(Pawn);
    Pawn->MoveFlags |= MoveFlag_Bit2;
    Pawn->RootMotionStage = 0;
}

// The three landings differ in posture and in bit 9: 140 sets it and takes the second posture, 141
// clears it and tries to stand, 142 clears it and takes the second posture. All of them end in
// walking.
void Landing(APawn* Pawn, int32_t ActionId)
{
    MarkActionRunning(Pawn);
    const bool bWeapon = Pawn->bIsSpy && CarriesWeapon(Pawn);
    const float Rate = Pawn->AnimRates.LandAnimRate;
    if (ActionId == 140)
    {
        Pawn->PawnFlags |= PawnFlag_Bit9;
        EnterSecondPosture(Pawn);
        if (bWeapon)
            Play(Pawn, Pawn->LandAnims[6], 4, 0.15f, Rate);
        else
        {
            FAnimChannels* Root = Mesh(Pawn);
            // The name must be read before the play call, which puts the landing sequence on this
            // channel.
            const FName Before = Root ? Root->ChannelAnimName(0) : FName();
            Play(Pawn, Pawn->LandAnims[2], 4, 0.15f, Rate);
            FAnimChannel* C = Root ? Root->GetChannel(0) : nullptr;
            // A landing that takes over from the fall animation skips its opening: a position of 0
            // is moved to 0.4. After another animation, or none, the position is not touched.
            if (C && !Before.IsNone() && Before == Pawn->FallAnim && C->GetPosition() < 0.5f)
                C->SetPosition(0.4f);
        }
    }
    else if (ActionId == 141)
    {
        Pawn->PawnFlags &= ~(PawnFlag_Bit5 | PawnFlag_Bit9);
        TryStandUp(Pawn, false, false);
        Play(Pawn, bWeapon ? Pawn->LandAnims[5] : Pawn->LandAnims[1], 4, 0.15f, Rate);
    }
    else
    {
        Pawn->PawnFlags &= ~PawnFlag_Bit9;
        EnterSecondPosture(Pawn);
        Play(Pawn, bWeapon ? Pawn->LandAnims[7] : Pawn->LandAnims[3], 4, 0.15f, Rate);
    }
    GoToWalking(Pawn);
}

// Index goes straight into ShiftMoveAnims without a range check, so callers must pass a valid
// entry.
void ShiftMove(APawn* Pawn, int32_t Index)
{
    EnterSecondPosture(Pawn);
    Pawn->MoveFlags |= MoveFlag_Bit1 | MoveFlag_ActionRunning;
    Pawn->RootMotionStage = 0;
    Pawn->RootMotionMode = 3;
    Pawn->PawnFlags &= ~PawnFlag_Bit6;
    Pawn->PawnFlags |= PawnFlag_ElementMove;
    EnterPawnState(Pawn, u"PawnInRootMotion", PawnStates::RootMotion);
    Play(Pawn, Pawn->ShiftMoveAnims[Index], 256, 0.15f, Pawn->AnimRates.RailEscAnimRate);
    Physics(Pawn, PawnPhysics::RootMotion);
    const FCoords Axes = UnitCoords.InverseRotatedBy(Pawn->msPosition.Rotation);
    // For a level pawn facing +X this is (213, 0, -180). The full forward axis is used, so a
    // pitched pawn's tilt also changes the height.
    Pawn->RootMotionExtraMove = Axes.XAxis * 213.0f - FVector(0.0f, 0.0f, 180.0f);
    ResetOffsets(Pawn);
    // Written again so that stage 0 holds even if the state or physics change altered it.
    Pawn->RootMotionStage = 0;
}

void FloatFree(APawn* Pawn, bool bCollide)
{
    MarkActionRunning(Pawn);
    FadeActionChannels(Pawn, 0.0f);
    Play(Pawn, Pawn->FallAnim, 8, 0.2f, 4.0f);
    Physics(Pawn, PawnPhysics::Flying);
    Pawn->EnterState(FName());
    SetPawnCameraMode(Pawn, 18, false);
    // The three collision flags and the bit in ActorFlags2 change together. Action 144 passes
    // true; callers of RunFloatFree can pass false to turn them all off.
    AActor::SetCollisionFlags(Pawn, bCollide, bCollide, bCollide);
    if (bCollide)
        Pawn->ActorFlags2 |= AF2_SecondWordBit1;
    else
        Pawn->ActorFlags2 &= ~AF2_SecondWordBit1;
}

void ReleaseIntoFall(APawn* Pawn)
{
    MarkActionRunning(Pawn);
    FadeActionChannels(Pawn, 0.2f);
    Pawn->MoveBlendTime = 0.25f;
    Play(Pawn, Pawn->FallAnim, 260, 0.2f, Pawn->AnimRates.FallAnimRate);
    EnterPawnState(Pawn, u"PawnInTheAir", PawnStates::InTheAir);
    Physics(Pawn, PawnPhysics::Falling);
    SetPawnCameraMode(Pawn, 0, false);
    if (APawn* Held = Pawn->GrabPartner)
    {
        AController* C = Held->Controller;
        // Where the held pawn's controller has authority, action 272 also needs FlaB_State 1 and
        // is followed by the controller's change of state. Without authority, or without a
        // controller, health of at least 1 is enough and only the action is sent.
        if (C && C->msNetwork.Role == ROLE_Authority)
        {
            if (Held->Health >= 1 && Held->FlaB_State == 1)
            {
                TryDispatchAction(Held, 272);
                PawnEvents::ChangeControllerState(C, FName(u"GrbdFallBack"));
            }
        }
        else if (Held->Health >= 1)
            TryDispatchAction(Held, 272);
        // The link is cut from the held pawn's side even when it has no health left or got no
        // action; the holder's side follows below.
        Held->HoldingPawn = nullptr;
    }
    Pawn->HeldPawn = nullptr;
}

// 147 asks for standing, 148 for crouching and 149 toggles. Action 1 is dispatched from the
// crouched state and action 2 from the upright one.
void CrouchRequest(APawn* Pawn, int32_t ActionId)
{
    MarkActionRunning(Pawn);
    const bool bWalking = Pawn->msPhysics.Physics == PawnPhysics::Walking;
    switch (ActionId)
    {
    // Off the ground nothing happens. A walking pawn that is already upright records the request
    // in StandRequested instead of dispatching.
    case 147:
        if (!bWalking)
            break;
        if (IsCrouched(Pawn))
            DispatchAction(Pawn, 1);
        else
            Pawn->PawnFlags |= PawnFlag_StandRequested;
        break;
    case 148:
        // Off the ground, a crouch request only withdraws a pending StandRequested.
        if (!bWalking)
            Pawn->PawnFlags &= ~PawnFlag_StandRequested;
        else if (!IsCrouched(Pawn))
            DispatchAction(Pawn, 2);
        break;
    default:
        // While bit 5 is set the toggle is not carried out, only noted in CrouchToggled.
        if (Pawn->PawnFlags & PawnFlag_Bit5)
        {
            Pawn->PawnFlags |= PawnFlag_CrouchToggled;
            break;
        }
        if (IsCrouched(Pawn))
        {
            // Leaving the crouch depends on the probe; if it fails, the pawn stays crouched and
            // nothing is dispatched.
            if (ProbeCollision(Pawn, false))
                DispatchAction(Pawn, 1);
        }
        else
            DispatchAction(Pawn, 2);
        break;
    }
}
} // namespace

// Pawn must not be null: several cases read its fields right in the switch, before any helper is
// called.
void RunKnockOutAction(APawn* Pawn, int32_t ActionId)
{
    switch (ActionId)
    {
    case 100: Strike(Pawn); break;
    case 101: KnockOut(Pawn, Pawn->KOAnims[1], true); break;
    case 103:
    case 138: FallKnockOut(Pawn); break;
    case 104:
    case 105: PostureKnockOut(Pawn, ActionId == 104); break;
    case 106:
    case 107: KnockOut(Pawn, Pawn->KOAnims[ActionId == 106 ? 12 : 13], false); break;
    case 108:
    case 109:
    case 110:
    case 111: HitReaction(Pawn, ActionId); break;
    case 112:
        MarkActionRunning(Pawn);
        Pawn->TimedStateFlags |= TimedState_StickyShocking;
        break;
    case 113:
        Pawn->TimedStateFlags &= ~TimedState_StickyShocking;
        // The rate is changed only while the pawn is still in root motion, since under other
        // physics channel 0 may be playing something unrelated.
        if (Pawn->msPhysics.Physics == PawnPhysics::RootMotion)
            if (FAnimChannel* C = Mesh(Pawn) ? Mesh(Pawn)->GetChannel(0) : nullptr)
                C->SetRate(Pawn->AnimRates.DamageAnimRate);
        break;
    case 114: CylinderReaction(Pawn); break;
    case 115:
    case 116: FenceMount(Pawn, ActionId); break;
    case 117:
    case 122:
    case 123: ObstacleMove(Pawn, ActionId); break;
    case 118: KnockedBack(Pawn); break;
    case 124:
        Pawn->PawnFlags |= PawnFlag_Bit9;
        FadeChannelOut(Pawn, 7, 0.15f);
        Recover(Pawn, Pawn->RecoverAnims[5]);
        break;
    case 125: HyperCrouchKnockOut(Pawn); break;
    case 126: LyingKnockOut(Pawn); break;
    case 128:
    case 129:
    case 130:
    case 131: GrabTurn(Pawn, ActionId); break;
    case 136:
        Pawn->PawnFlags &= ~PawnFlag_Bit9;
        FadeActionChannels(Pawn, 0.0f);
        Recover(Pawn, Pawn->RecoverAnims[1]);
        // Done after Recover, which starts the sequence and root motion; 136 then halts the
        // controller, unlike 124, 137 and 139.
        ResetBody(Pawn);
        PawnDisabled(Pawn, true);
        break;
    case 137:
        Pawn->PawnFlags &= ~PawnFlag_Bit9;
        FadeActionChannels(Pawn, 0.0f);
        Recover(Pawn, Pawn->RecoverAnims[IsCrouched(Pawn) ? 2 : 3]);
        break;
    case 139:
        Pawn->PawnFlags |= PawnFlag_Bit9;
        // A controller in this state gets no recovery sequence, but bit 9 has already been set by
        // then.
        if (Pawn->Controller && ControllerStateName(Pawn->Controller) == FName(u"Striked"))
            break;
        FadeChannelOut(Pawn, 7, 0.15f);
        Recover(Pawn, Pawn->RecoverAnims[4]);
        break;
    case 140:
    case 141:
    case 142: Landing(Pawn, ActionId); break;
    case 143: ShiftMove(Pawn, 0); break;
    case 144: FloatFree(Pawn, true); break;
    case 145: ReleaseIntoFall(Pawn); break;
    case 147:
    case 148:
    case 149: CrouchRequest(Pawn, ActionId); break;
    default: break; // 102, 119-121, 127, 132-135 and 146 do nothing
    }
}

void RunShiftMove(APawn* Pawn, int32_t Index)
{
    ShiftMove(Pawn, Index);
}

void RunRecover(APawn* Pawn, FName Sequence)
{
    Recover(Pawn, Sequence);
}

void RunFloatFree(APawn* Pawn, bool bCollide)
{
    FloatFree(Pawn, bCollide);
}

// Works out the offset that brings the pawn to its hanging place by the end of the sequence's own
// motion. It returns false and leaves RootMotionOffset alone when the holder, a level or the
// holder's current element is missing. Pawn itself must not be null.
bool FitHangOffset(APawn* Pawn, APawn* Holder, FName Sequence)
{
    if (!Holder || !Holder->OwningLevel || !Pawn->Level)
        return false;
    FVector A, B, D;
    if (!GetGeometryElementSegment(*Holder->OwningLevel, Holder->iCurrentGE, A, B, D))
        return false;
    FVector Motion;
    SequenceTotalMotion(Pawn, Sequence, Motion);
    const FCoords Axes = UnitCoords.InverseRotatedBy(Pawn->msPosition.Rotation);
    // The sequence's total motion is in the pawn's own axes, so it is turned into world space
    // before it is subtracted.
    const FVector M = Axes.XAxis * Motion.X + Axes.YAxis * Motion.Y + Axes.ZAxis * Motion.Z;
    const FVector& HL = Holder->msPosition.Location;
    const FVector Line = B - A;
    const float Len2 = Line.SizeSquared();
    // The holder's location dropped at right angles onto the element's line. With A (0, 0, 0), B
    // (100, 0, 0) and the holder at (30, 40, 0) the factor is 3000 / 10000, so Foot is (30, 0, 0).
    // The factor is not limited to 0 to 1, so Foot may lie beyond either end. An element of zero
    // length uses A, which avoids dividing by zero.
    const FVector Foot = Len2 > 0.0f ? A + Line * (((HL - A) | Line) / Len2) : A;
    // The hang point lies out from Foot along D and down by the drop. Subtracting the pawn's
    // location and motion leaves the gap to fill: on one axis, a point at 100, a pawn at 20 and a
    // motion of 50 give an offset of 30.
    Pawn->RootMotionOffset = Foot + D * Pawn->Level->LedgeHangDistance -
                             FVector(0.0f, 0.0f, Pawn->Level->LedgeHangDrop) - Pawn->msPosition.Location - M;
    return true;
}

// An occupied range is left alone, so whichever handler is registered first stays.
void InstallKnockOutActions()
{
    if (!GetActionHandler(EActionRange::Range100))
        SetActionHandler(EActionRange::Range100, &RunKnockOutAction);
}

// Clears the range only if this handler holds it, so a replacement installed by others survives.
void RemoveKnockOutActions()
{
    if (GetActionHandler(EActionRange::Range100) == &RunKnockOutAction)
        SetActionHandler(EActionRange::Range100, nullptr);
}
