/*
 * Carries out the pawn actions with ids below 50: resets, standing and crouching, drawing and
 * holstering, jumps and falls, ledge grabs and moves driven by an animation's root motion.
 * RunBasicAction picks the routine for an id, and InstallBasicActions hooks it into the action
 * dispatcher. A typical routine marks the action as running, starts a sequence on an animation
 * channel, then sets the pawn's state, physics and camera. EnterPawnState is the common way into a
 * state: it prefers the pawn's script and falls back to the native begin and end functions.
 * WeaponLoaded ties the weapon actions to the others, as it selects the movement set, the camera
 * and the falling or landing sequence.
 */
#include "pawn/actions/BasicActions.h"

#include "core/math/Coords.h"
#include "engine/actor/ControllerRecords.h"
#include "engine/actor/InfoActors.h"
#include "engine/geometry/GeometryQueries.h"
#include "engine/level/Level.h"
#include "mesh_anim/skeletal/anim/AnimChannel.h"
#include "mesh_anim/skeletal/asset/AnimationData.h"
#include "object/objects/Class.h"
#include "object/objects/StateFrame.h"
#include "pawn/actions/ActionDispatch.h"
#include "pawn/actions/ActionFlags.h"
#include "pawn/actions/MoveAnimSets.h"
#include "pawn/core/PawnBoneControllers.h"
#include "pawn/core/PawnEffects.h"
#include "pawn/core/PawnLifeStates.h"
#include "pawn/core/PawnMesh.h"
#include "pawn/core/PawnPhysics.h"
#include "pawn/core/PawnPostures.h"
#include "pawn/core/PawnReset.h"
#include "pawn/movement/Falling.h"
#include "pawn/movement/PawnSweeps.h"
#include "pawn/movement/GrabStates.h"
#include "pawn/movement/CordStates.h"
#include "pawn/movement/FenceClimbing.h"
#include "pawn/movement/LadderChecks.h"
#include "pawn/movement/LedgeHangingState.h"
#include "pawn/movement/PipeStates.h"
#include "pawn/movement/TerminationStates.h"
#include "pawn/movement/RopeStates.h"
#include "pawn/movement/SharedMoves.h"
#include "pawn/movement/SprintDroneStates.h"
#include "pawn/movement/WalkingStates.h"
#include "pawn/movement/TraversalEntry.h"

#include <algorithm>
#include <cmath>

namespace
{
// Records the take-off chosen by Jump: set for JumpAnims[1], cleared for JumpAnims[0], and left as
// it was for a jump with little horizontal speed.
inline constexpr uint32_t PawnFlag_SecondJump = 1u << 11;
inline constexpr uint32_t PawnFlag_ElementMove = 1u << 12;
inline constexpr uint32_t PawnFlag_LookFlag4 = 1u << 24;
inline constexpr uint32_t LookFlag_Four = 4;



bool IsCrouched(const APawn* Pawn)
{
    return (Pawn->MoveFlags & MoveFlag_IsCrouched) != 0;
}

void Mark(APawn* Pawn)
{
    MarkActionRunning(Pawn);
}

// Jump, StartFalling and PushOffIntoFall all stamp this, so the time counts from the latest of
// them.
void StartAirControl(APawn* Pawn)
{
    Pawn->AirControlStartTime = Pawn->LevelTimeSeconds();
}


// The weapon channel (8) is armed for a draw or holster: its play-after-blend
// bit off, its playing bit on.
void ArmWeaponChannel(APawn* Pawn)
{
    if (FAnimChannels* Channels = PawnChannels(Pawn))
        if (FAnimChannel* C = Channels->GetChannel(8))
            C->Flags = (C->Flags & ~ACF_ActivateOnBlendEnd) | ACF_Playing;
}

// Stops the channel's playback and takes away its influence. LedgeGrab also uses it right after
// starting a sequence, to leave that sequence loaded but silent.
void QuietChannel(APawn* Pawn, int32_t Channel)
{
    FAnimChannels* Channels = PawnChannels(Pawn);
    FAnimChannels::ClearPlayBits(Channels, Channel);
    FAnimChannels::SilenceChannel(Channels, Channel);
}

// The pawn's axes: the unit frame turned by its rotation.
FCoords PawnAxes(const APawn* Pawn)
{
    return UnitCoords.InverseRotatedBy(Pawn->msPosition.Rotation);
}

// The world motion of the sequence now on channel 0 (its total root motion
// turned by the pawn's axes).
FVector WorldMotionOfChannel0(APawn* Pawn)
{
    FVector Motion;
    if (FAnimChannels* Channels = PawnChannels(Pawn))
        if (FAnimChannel* C = Channels->GetChannel(0))
            C->GetTotalMotion(Motion, nullptr);
    const FCoords Axes = PawnAxes(Pawn);
    return Axes.XAxis * Motion.X + Axes.YAxis * Motion.Y + Axes.ZAxis * Motion.Z;
}

// ---------------------------------------------------------------------------
// The reset (0) and the full reset (5).

void Reset(APawn* Pawn)
{
    // The order matters from here on: the channels are emptied first, the movement nodes are made
    // next, and only then can a movement set be installed on them.
    Pawn->bBinocularOn = 0;
    FAnimChannels* Channels = PawnChannels(Pawn);
    // The tree's nodes stay with the instance; the slots are emptied and
    // the nodes put back by the set installation below.
    if (Channels)
        Channels->Clear();
    // A pawn without health stays hidden if it was. FullReset restores Health before it calls
    // here, so it passes this test when the class default is at least 1.
    if (Pawn->Health >= 1)
        Pawn->ActorFlags &= ~AF_Hidden;
    // Clearing the pending bit is what ends the forced resets: until then DispatchAction runs
    // action 0 ahead of every other action.
    Pawn->PawnFlags &= ~(PawnFlag_ResetPending | (1u << 22));
    Pawn->MoveFlags &= ~MoveFlag_EnterCrouch;
    SetPosture(Pawn, Postures::NoShape);
    Pawn->PawnFlags |= PawnFlag_AutoGrabAllowed;
    MakeMoveAnimNodes(Pawn);
    if (Pawn->bIsSpy)
    {
        // A spy restarts with the crouching set and the second posture, and with WeaponLoaded 1,
        // which CarriesWeapon reads as unarmed. Other pawns restart with the standing set and the
        // value 3, which it reads as armed.
        InstallMoveAnimSet(Pawn, MAS_Crouch, false, false);
        QuietChannel(Pawn, 2);
        QuietChannel(Pawn, 3);
        GoToWalking(Pawn);
        EnterSecondPosture(Pawn);
        Pawn->WeaponLoaded = 1;
    }
    else
    {
        QuietChannel(Pawn, 8);
        InstallMoveAnimSet(Pawn, MAS_Stand, false, false);
        GoToWalking(Pawn);
        TryStandUp(Pawn, false, false);
        Pawn->WeaponLoaded = 3;
        Pawn->WeaponGripMode = 1;
    }
    // The walk layers' second sub-channels start silent and without events.
    for (int32_t Node : {0, 3, 4, 1, 2})
        if (FAnimChannels* Layer = Pawn->LayerAnimNodes[Node])
        {
            // Layer node 0 starts at sub-channel 1, so its first sub-channel keeps its events. The
            // other four layers have events turned off on both.
            for (int32_t Sub = (Node == 0 ? 1 : 0); Sub < 2; ++Sub)
                if (FAnimChannel* C = Layer->GetChannel(Sub))
                    C->SetEventsEnabled(false);
            FAnimChannels::SilenceChannel(Layer, 1);
        }
    SetPawnCameraMode(Pawn, IsCrouched(Pawn) ? 1 : 0, false);
}

// Goes further than Reset, which it ends with: it restores health, timed effects, normal speed and
// collision, so it also serves a dead pawn.
void FullReset(APawn* Pawn)
{
    if (FAnimChannels* Channels = PawnChannels(Pawn))
        Channels->Clear();
    // Taken from the class's default object, so each pawn class gets its own starting health. It
    // has to come before Reset, which looks at Health.
    if (const auto* Default = static_cast<const APawn*>(Pawn->GetClass()->GetDefaultObject()))
        Pawn->Health = Default->Health;
    if (Pawn->bIsSpy)
        SetPosture(Pawn, Postures::Crouched);
    for (FTimedEffect& Effect : Pawn->TimedEffects)
        Effect = FTimedEffect{};
    Mark(Pawn);
    Pawn->ActorFlags &= ~AF_Hidden;
    Pawn->PawnFlags &= ~(1u << 8);
    // Both values return to 1 together, so the requested and the applied speed agree after the
    // reset.
    Pawn->SlowMotion = 1.0f;
    Pawn->AppliedSlowMotion = 1.0f;
    AActor::SetCollisionFlags(Pawn, true, true, true);
    if (Pawn->bIsSpy)
    {
        Pawn->MoveFlags &= ~MoveFlag_IsCrouched;
        Pawn->WeaponLoaded = 1;
    }
    else
        Pawn->MoveFlags |= MoveFlag_IsCrouched;
    Pawn->MoveFlags &= ~MoveFlag_EnterCrouch;
    // Reset clears this bit again, so nothing is left pending when the full reset returns.
    Pawn->PawnFlags |= PawnFlag_ResetPending;
    Reset(Pawn);
}

// ---------------------------------------------------------------------------
// Standing and crouching (1, 2), the weapon (3, 4).

void StandUp(APawn* Pawn)
{
    // A pawn that isn't crouched skips the posture change, but the hacking look flag below is
    // still applied.
    if (IsCrouched(Pawn))
    {
        Mark(Pawn);
        Pawn->PawnFlags |= PawnFlag_AutoGrabAllowed;
        TryStandUp(Pawn, true, false);
        // Outside walking physics only the posture and the flags change; the movement set and
        // camera are left to whatever move is in progress.
        if (Pawn->msPhysics.Physics == PawnPhysics::Walking)
        {
            // A draw in progress (WeaponLoaded 4) counts as unarmed, so the pawn rises into
            // MAS_Stand with camera 0.
            const bool bArmed = CarriesWeapon(Pawn);
            InstallMoveAnimSet(Pawn, bArmed ? MAS_StandWeapon : MAS_Stand, true, true);
            SetPawnCameraMode(Pawn, bArmed ? 2 : 0, Pawn->PawnState == PawnStates::WalkHacking);
        }
        // Cleared even when there was no room: the stand-up is retried by the walk.
        Pawn->MoveFlags &= ~MoveFlag_IsCrouched;
    }
    if (Pawn->PawnState == PawnStates::WalkHacking)
        SetLookControlFlags(Pawn, LookFlag_Four, true);
}

void Crouch(APawn* Pawn)
{
    // Makes a repeated crouch harmless: without it the movement set would be installed and blended
    // again.
    if (IsCrouched(Pawn))
        return;
    EnterSecondPosture(Pawn);
    Mark(Pawn);
    Pawn->PawnFlags |= PawnFlag_AutoGrabAllowed;
    // Only the value 1 counts as empty here. A draw in progress (4) therefore already takes the
    // weapon set and camera 3.
    const bool bEmpty = Pawn->WeaponLoaded == 1;
    const bool bHacking = Pawn->PawnState == PawnStates::WalkHacking;
    InstallMoveAnimSet(Pawn, bEmpty ? MAS_Crouch : MAS_CrouchWeapon, true, true);
    SetPawnCameraMode(Pawn, bEmpty ? 1 : 3, !bEmpty && bHacking);
    // A hacking pawn keeps its state while it crouches; entering the walking state would end the
    // hacking.
    if (!bHacking)
        EnterPawnState(Pawn, u"PawnWalking", PawnStates::Walking);
    const FVector Up(0.0f, 0.0f, 1.0f);
    SetPawnPhysics(Pawn, PawnPhysics::Walking, nullptr, &Up);
    Pawn->MoveFlags |= MoveFlag_IsCrouched;
    if (bHacking)
        SetLookControlFlags(Pawn, LookFlag_Four, true);
}

void Draw(APawn* Pawn)
{
    Mark(Pawn);
    Pawn->PawnFlags &= ~PawnFlag_AimGridHolds;
    Pawn->PawnFlags |= PawnFlag_Drawing | PawnFlag_AutoGrabAllowed;
    Pawn->AnimNotifyFlags &= ~0x2u;
    // 4 stands for a draw in progress, and CarriesWeapon stays false as long as it holds. The
    // movement set installed below is already the armed one.
    Pawn->WeaponLoaded = 4;
    ArmWeaponChannel(Pawn);
    const bool bCrouched = IsCrouched(Pawn);
    // Only a spy plays a draw sequence, at twice DrawAnimRate. Other pawns still get the channel
    // weight, camera and movement set.
    if (Pawn->bIsSpy)
        PlayPawnSequence(Pawn, 8, bCrouched ? Pawn->CrouchDrawAnim : Pawn->StandDrawAnim, 1, 0.0f,
                         2.0f * Pawn->AnimRates.DrawAnimRate, 0.0f, FName(u"Spine1"));
    FAnimChannels::SetChannelWeightNow(8, PawnChannels(Pawn), 1.0f);
    SetPawnCameraMode(Pawn, bCrouched ? 3 : 2, false);
    InstallMoveAnimSet(Pawn, bCrouched ? MAS_CrouchWeapon : MAS_StandWeapon, true, true);
    GoToWalking(Pawn);
}

void Holster(APawn* Pawn)
{
    Mark(Pawn);
    Pawn->PawnFlags |= PawnFlag_AutoGrabAllowed;
    // 5 stands for a holster in progress. CarriesWeapon still answers true, while the unarmed
    // movement set is installed at once.
    Pawn->WeaponLoaded = 5;
    ArmWeaponChannel(Pawn);
    Pawn->PawnFlags &= ~PawnFlag_AimGridHolds;
    Pawn->PawnFlags |= PawnFlag_Holstering;
    const bool bCrouched = IsCrouched(Pawn);
    // Every pawn plays this one, unlike the draw, at the plain DrawAnimRate and with a blend-out
    // of 0.2.
    PlayPawnSequence(Pawn, 8, bCrouched ? Pawn->CrouchHolsterAnim : Pawn->StandHolsterAnim, 1, 0.0f,
                     Pawn->AnimRates.DrawAnimRate, 0.2f, FName(u"Spine1"));
    FAnimChannels::SetChannelWeightNow(8, PawnChannels(Pawn), 1.0f);
    InstallMoveAnimSet(Pawn, bCrouched ? MAS_Crouch : MAS_Stand, true, true);
    GoToWalking(Pawn);
    SetPawnCameraMode(Pawn, bCrouched ? 1 : 0, false);
}

// ---------------------------------------------------------------------------
// Jump (18), land (19), falls (20, 28).

void Jump(APawn* Pawn)
{
    Mark(Pawn);
    const float Blend = Pawn->bIsSpy ? 0.05f : 0.15f;
    Pawn->MoveBlendTime = Blend;
    const FVector& V = Pawn->msPhysics.Velocity;
    FName Sequence = Pawn->JumpAnims[2];
    // The comparison is between squares, so the limit is a horizontal speed of 10. At or below it
    // the jump uses JumpAnims[2].
    if (V.X * V.X + V.Y * V.Y > 100.0f)
    {
        // Take off from the foot the walk cycle is on.
        const float Phase = GaitPhase(Pawn);
        // A phase of 0.05 or 0.7 takes JumpAnims[0] and a phase of 0.3 takes JumpAnims[1]. The
        // limits 0.1 and 0.6 themselves belong to the second case.
        if (Phase < 0.1f || Phase > 0.6f)
        {
            Pawn->PawnFlags &= ~PawnFlag_SecondJump;
            Sequence = Pawn->JumpAnims[0];
        }
        else
        {
            Pawn->PawnFlags |= PawnFlag_SecondJump;
            Sequence = Pawn->JumpAnims[1];
        }
    }
    PlayPawnSequence(Pawn, 0, Sequence, 4, Blend, Pawn->AnimRates.JumpAnimRate);
    SetPawnCameraMode(Pawn, 0, false);
    SetPawnPhysics(Pawn, PawnPhysics::Falling, nullptr, nullptr);
    // This is v = sqrt(2 * g * h) with 2 * g = 3000: a HighJumpHeight of 100 gives about 548. It
    // is added to the vertical speed the pawn already has, and a negative height counts as 0 so
    // the root stays valid.
    Pawn->msPhysics.Velocity.Z += std::sqrt(std::max(Pawn->HighJumpHeight, 0.0f) * 3000.0f);
    StartAirControl(Pawn);
    EnterPawnState(Pawn, u"PawnInTheAir", PawnStates::InTheAir);
}

void Land(APawn* Pawn)
{
    Mark(Pawn);
    TryStandUp(Pawn, false, false);
    // A rolling pawn keeps its roll: no landing sequence or movement set replaces it, and
    // CurrentAction goes back to 0 in place of 19.
    if (!(Pawn->PawnFlags & PawnFlag_Rolling))
    {
        Pawn->PawnFlags |= PawnFlag_AutoGrabAllowed;
        const float Rate = Pawn->AnimRates.LandAnimRate;
        // For a spy this settles an unfinished weapon change. A holster in progress (5) counts as
        // armed and becomes 3; a draw in progress (4) counts as unarmed and becomes 1 in the other
        // branch.
        if (Pawn->bIsSpy && CarriesWeapon(Pawn))
        {
            Pawn->WeaponLoaded = 3;
            InstallMoveAnimSet(Pawn, MAS_StandWeapon, false, true);
            PlayPawnSequence(Pawn, 1, Pawn->LandAnims[4], 4, 0.05f, Rate);
        }
        else
        {
            Pawn->WeaponLoaded = Pawn->bIsSpy ? 1 : 3;
            InstallMoveAnimSet(Pawn, MAS_Stand, false, true);
            PlayPawnSequence(Pawn, 1, Pawn->LandAnims[0], 4, 0.05f, Rate);
        }
    }
    else
        Pawn->CurrentAction = 0;
    // Whatever a spy's weapon channel was still playing is blended out here, since the landing has
    // just settled WeaponLoaded.
    if (Pawn->bIsSpy)
    {
        FAnimChannels* Channels = PawnChannels(Pawn);
        FAnimChannels::SetChannelBlend(8, Channels, 0.15f, 0.0f, false);
        FAnimChannels::ClearPlayBits(Channels, 8);
    }
    GoToWalking(Pawn);
}

void StartFalling(APawn* Pawn)
{
    Mark(Pawn);
    FadeActionChannels(Pawn, 0.2f);
    // A draw or holster cut short by the fall ends unarmed. This must come before the
    // CarriesWeapon test below, or a holster in progress would pick the armed falling sequence.
    if (Pawn->WeaponLoaded == 4 || Pawn->WeaponLoaded == 5)
    {
        Pawn->WeaponLoaded = 1;
        QuietChannel(Pawn, 8);
    }
    // A rolling pawn keeps the sequence it has, yet still gets the airborne state, physics and
    // camera.
    if (!(Pawn->PawnFlags & PawnFlag_Rolling))
    {
        Pawn->MoveBlendTime = 0.25f;
        const float Rate = Pawn->AnimRates.FallAnimRate;
        if (Pawn->bIsSpy && CarriesWeapon(Pawn))
            PlayPawnSequence(Pawn, 0, Pawn->FallWeaponAnim, 257, 0.0f, Rate);
        else
            PlayPawnSequence(Pawn, 0, Pawn->FallAnim, 260, 0.2f, Rate);
    }
    EnterPawnState(Pawn, u"PawnInTheAir", PawnStates::InTheAir);
    SetPawnPhysics(Pawn, PawnPhysics::Falling, nullptr, nullptr);
    StartAirControl(Pawn);
    SetPawnCameraMode(Pawn, 0, false);
}

void PushOffIntoFall(APawn* Pawn)
{
    Mark(Pawn);
    if (IsCrouched(Pawn))
        TryStandUp(Pawn, true, false);
    // Saved now because the switch to falling below overwrites it, and PushOffVelocity chooses the
    // kind of push by what the pawn was doing before.
    const uint8_t PhysicsBefore = Pawn->msPhysics.Physics;
    PlayPawnSequence(Pawn, 0, Pawn->FallAnim, 0x100, 0.2f * Pawn->AnimRates.JumpAnimRate, 1.0f);
    FadeActionChannels(Pawn, 0.2f);
    EnterPawnState(Pawn, u"PawnInTheAir", PawnStates::InTheAir);
    SetPawnPhysics(Pawn, PawnPhysics::Falling, nullptr, nullptr);
    StartAirControl(Pawn);
    // Last, so that the push is applied to a pawn that is already falling.
    PushOffVelocity(Pawn, PhysicsBefore);
}
} // namespace

void PushOffVelocity(APawn* Pawn, uint8_t PhysicsBefore)
{
    // Only the machine that controls the pawn sets the push; elsewhere the velocity is left alone.
    if (!Pawn->IsLocallyControlled())
        return;
    const FVector X = HorizontalUnit(RotatorToDirection(Pawn->msPosition.Rotation));
    // Stays true for any physics other than root motion, so those pawns get the small backward
    // push without a line check.
    bool bBlocked = true;
    if (PhysicsBefore == PawnPhysics::RootMotion)
    {
        FMoveHit Hit;
        const FVector& Start = Pawn->msPosition.Location;
        // Looks one collision radius ahead, from the pawn's centre along its horizontal facing.
        bBlocked = LineCheckForMove(Pawn, Pawn->CollisionCylinder, Hit,
                                    Start + X * Pawn->CollisionCylinder.CollisionRadius, Start, 1, 5, 0.0001f);
    }
    FVector& V = Pawn->msPhysics.Velocity;
    // With free space ahead the pawn keeps its direction of motion at a fifth of RunSpeed and gets
    // an upward kick. Otherwise its velocity is replaced by a nudge away from the obstacle: facing
    // along +X gives (-20, 0, 5).
    if (!bBlocked)
    {
        const float Size = V.Length();
        // A velocity of zero has no direction and stays zero, which avoids the division.
        V = (Size > 0.0f ? V * (1.0f / Size) : FVector()) * (0.2f * Pawn->RunSpeed);
        // The factor is half of Jump's 3000, so this aims at half the jump height: about 387 for a
        // HighJumpHeight of 100, against 548 there.
        V.Z += std::sqrt(std::max(Pawn->HighJumpHeight, 0.0f) * 1500.0f);
    }
    else
        V = FVector(-20.0f * X.X, -20.0f * X.Y, 5.0f);
}

namespace
{

// ---------------------------------------------------------------------------
// One-shots (21-23), the sprint start (24), the ledge grabs (26, 27).

void GroundOneShot(APawn* Pawn, int32_t Index)
{
    // Sets walking physics but enters no state, so the pawn's current state carries on during the
    // one-shot.
    Mark(Pawn);
    PlayPawnSequence(Pawn, 0, Pawn->OneShotAnims[Index], 1, 0.0f, Pawn->AnimRates.InteractAnimRate);
    SetPawnPhysics(Pawn, PawnPhysics::Walking, nullptr, nullptr);
}

void SprintStart(APawn* Pawn)
{
    // This action doesn't mark itself as running, unlike its neighbours. The sequence has to be on
    // channel 7 before its motion can be measured below.
    PlayPawnSequence(Pawn, 7, Pawn->SprintAnim, 9, 0.0f, 1.0f);
    FAnimChannels* Channels = PawnChannels(Pawn);
    FAnimChannel* C = Channels ? Channels->GetChannel(7) : nullptr;
    // The kind test makes the cast below valid: only a sequence channel has a Sequence record.
    if (C && C->Kind == ACK_Sequence)
        if (const FSequenceRecord* Seq = static_cast<FAnimSequenceChannel*>(C)->Sequence)
        {
            // The natural speed: the root's whole path times the authored
            // rate over the frame count, both in whole numbers as authored.
            FVector Motion;
            C->GetTotalMotion(Motion, nullptr);
            // A path of 300 units in 20 frames at rate 30 gives 300 * 30 / 20 = 450 units per
            // second. A rate of 29.97 counts as 29. Without frames SprintSpeed keeps its old
            // value.
            if (Seq->NumFrames > 0)
                Pawn->SprintSpeed = Motion.Length() * float(int32_t(Seq->Rate)) / float(Seq->NumFrames);
        }
    FAnimChannels::StepChannelWeight(Channels, 7, 0.0f, 1.0f);
    EnterPawnState(Pawn, u"PawnSprint", PawnStates::Sprint);
    SetPawnPhysics(Pawn, PawnPhysics::Walking, nullptr, nullptr);
    // The landing, standing and weapon actions allow automatic grabs; a sprint turns them off
    // until one of those runs again.
    Pawn->PawnFlags &= ~PawnFlag_AutoGrabAllowed;
}

void LedgeGrab(APawn* Pawn, int32_t Index)
{
    Mark(Pawn);
    FadeActionChannels(Pawn, Pawn->MoveBlendTime);
    const float Rate = Pawn->AnimRates.LedgeAnimRate;
    // Both shimmy sequences are put on their channels and silenced straight away, so they are in
    // place while the hang sequence on channel 0 shows alone.
    PlayPawnSequence(Pawn, 6, Pawn->LedgeShimmyAnimA, 9, 0.0f, Rate);
    PlayPawnSequence(Pawn, 7, Pawn->LedgeShimmyAnimB, 9, 0.0f, Rate);
    QuietChannel(Pawn, 6);
    QuietChannel(Pawn, 7);
    PlayPawnSequence(Pawn, 0, Pawn->LedgeHangAltAnims[Index], 4, 0.1f, 1.0f);
    EnterPawnState(Pawn, u"PawnHangingOnLedge", PawnStates::HangingOnLedge);
    PrepareActionFlagsA(Pawn);
    SetPawnPhysics(Pawn, PawnPhysics::OnLedge, nullptr, nullptr);
}

// ---------------------------------------------------------------------------
// The root-motion moves (29-45).

// Which entry of ActionAnims each action of 29 to 45 plays.
int32_t ActionAnimIndex(int32_t ActionId)
{
    // Action 29 plays entry 1, action 30 entry 0 and action 45 entry 13. Action 31 has no entry;
    // callers use the result as an index without a test, so an id that gives -1 must not be routed
    // to them.
    static constexpr int8_t Index[17] = {1, 0, -1, 4, 5, 7, 6, 8, 9, 10, 11, 14, 2, 3, 15, 12, 13};
    return ActionId >= 29 && ActionId <= 45 ? Index[ActionId - 29] : -1;
}

// Leaves a root-motion move in its crouched form, with the animation driving the pawn. Callers run
// it after entering the root-motion state, so these flags have the last word over that state's own
// start.
void CrouchEnding(APawn* Pawn)
{
    EnterSecondPosture(Pawn);
    Pawn->MoveFlags |= MoveFlag_AnimDrives;
    Pawn->RootMotionStage = 0;
    Pawn->PawnFlags &= ~PawnFlag_RootMotionFlagged;
}

// Scaled by SlowMotion so the sequence slows down with the pawn; after a full reset the factor is
// 1.
float LedgeRate(const APawn* Pawn)
{
    return Pawn->AnimRates.LedgeAnimRate * Pawn->SlowMotion;
}

void CrouchingRootMotion(APawn* Pawn, int32_t ActionId)
{
    Mark(Pawn);
    Pawn->RootMotionMode = 3;
    // Action 29 blends in over 0.05 with play flags 4, action 30 over 0.1 with none.
    const bool b29 = ActionId == 29;
    PlayPawnSequence(Pawn, 0, Pawn->ActionAnims[ActionAnimIndex(ActionId)], b29 ? 4 : 0, b29 ? 0.05f : 0.1f,
                     LedgeRate(Pawn));
    FadeChannel4(PawnChannels(Pawn), Pawn->MoveBlendTime);
    GoToRootMotion(Pawn);
    CrouchEnding(Pawn);
}

void RootMotionMove(APawn* Pawn, int32_t ActionId)
{
    Mark(Pawn);
    Pawn->PawnFlags |= PawnFlag_ElementMove;
    PlayPawnSequence(Pawn, 0, Pawn->ActionAnims[ActionAnimIndex(ActionId)], 0, 0.1f, LedgeRate(Pawn));
    FadeChannel4(PawnChannels(Pawn), Pawn->MoveBlendTime);
    // The opposite flags to CrouchEnding: AnimDrives off and RootMotionFlagged on. They are set
    // before the state is entered, so its start already sees them.
    Pawn->MoveFlags &= ~MoveFlag_AnimDrives;
    Pawn->PawnFlags |= PawnFlag_RootMotionFlagged;
    Pawn->RootMotionMode = 3;
    GoToRootMotion(Pawn);
}

void ClimbingMove(APawn* Pawn, int32_t ActionId)
{
    Mark(Pawn);
    Pawn->RootMotionMode = 3;
    const float Rate = Pawn->AnimRates.CrossingAnimRate * Pawn->SlowMotion;
    // Action 43 fades all the action channels and takes the common way into root motion. Actions
    // 41 and 42 fade only channel 4, count as element moves and use camera 21.
    if (ActionId == 43)
    {
        FadeActionChannels(Pawn, Pawn->MoveBlendTime);
        // Entry 15 is also what ActionAnimIndex gives for 43.
        PlayPawnSequence(Pawn, 0, Pawn->ActionAnims[15], 0, 0.05f, Rate);
        GoToRootMotion(Pawn);
    }
    else
    {
        PlayPawnSequence(Pawn, 0, Pawn->ActionAnims[ActionAnimIndex(ActionId)], 0, 0.1f, Rate);
        FadeChannel4(PawnChannels(Pawn), Pawn->MoveBlendTime);
        Pawn->PawnFlags |= PawnFlag_ElementMove;
        EnterPawnState(Pawn, u"PawnInRootMotion", PawnStates::RootMotion);
        SetPawnCameraMode(Pawn, 21, false);
        SetPawnPhysics(Pawn, PawnPhysics::RootMotion, nullptr, nullptr);
    }
    CrouchEnding(Pawn);
}

// The level's pipe tuning: how far a pawn hangs from a vertical pipe and
// how deep below a horizontal one (none without a level info).
struct FPipeHangTuning
{
    float VerticalDistance = 0.0f;
    float HorizontalDrop = 0.0f;
};
FPipeHangTuning PipeHangTuning(const ALevelInfo* Info)
{
    if (!Info)
        return {};
    return {Info->PipeVHangDistance, Info->PipeHangOffset};
}

FVector Unit(const FVector& V)
{
    // A zero vector comes back as zero, so two equal end points give no direction and no division
    // by zero.
    const float Size = V.Length();
    return Size > 0.0f ? V * (1.0f / Size) : FVector();
}

// The moves onto an element: the sequence's own path plus the offset that
// brings its end to the hang point on the element the pawn came from.
void ElementMove(APawn* Pawn, int32_t ActionId)
{
    Mark(Pawn);
    PrepareActionFlagsD(Pawn);
    PlayPawnSequence(Pawn, 0, Pawn->ActionAnims[ActionAnimIndex(ActionId)], 4, ActionId == 40 ? 0.1f : 0.15f,
                     LedgeRate(Pawn));
    FadeChannel4(PawnChannels(Pawn), Pawn->MoveBlendTime);
    // Must follow the start of the sequence, because it measures whatever is on channel 0 at this
    // moment.
    const FVector Motion = WorldMotionOfChannel0(Pawn);
    FVector A1, A2, AN, B1, B2, BN;
    ULevel* Level = Pawn->OwningLevel;
    // A is the element the pawn is on now and B the one before it. If either segment can't be
    // found, the move still plays but no new offset is worked out.
    if (Level && GetGeometryElementSegment(*Level, Pawn->iCurrentGE, A1, A2, AN) &&
        GetGeometryElementSegment(*Level, Pawn->iPreviousGE, B1, B2, BN))
    {
        // The foot of B's second point on the line through A.
        const FVector Along = Unit(A2 - A1);
        // The bar is the dot product. With A from (0,0,0) to (100,0,0) and B2 at (30,40,0) it
        // gives 30, so the foot is (30,0,0). It isn't limited to the segment and may lie beyond
        // either end.
        const FVector Foot = A1 + Along * ((B2 - A1) | Along);
        const ALevelInfo* Info = Level->GetLevelInfoActor();
        const FPipeHangTuning Pipe = PipeHangTuning(Info);
        FVector Target;
        if (ActionId == 38 || ActionId == 39)
        {
            // U runs along element B, and its sign depends on the action: 38 wants the direction
            // the pawn faces, 39 the one behind it. With a Facing of -0.7, action 38 flips U and
            // action 39 keeps it.
            FVector U = Unit(B1 - B2);
            const float Facing = U | HorizontalUnit(RotatorToDirection(Pawn->msPosition.Rotation));
            if ((ActionId == 38 && Facing < 0.0f) || (ActionId == 39 && Facing > 0.0f))
                U = -U;
            // The sum of the two unit vectors points midway between the element's normal and U, so
            // the hang point lies diagonally off the corner. A normal of (0,1,0) and a U of
            // (1,0,0) give about (0.71, 0.71, 0) times the distance.
            Target = Foot + Unit(BN + U) * (Info ? Info->LedgeHangDistance : 0.0f);
        }
        else if (ActionId == 44 || ActionId == 45)
            Target = Foot + BN * Pawn->CollisionCylinder.CollisionRadius -
                     FVector(0.0f, 0.0f, Pipe.HorizontalDrop);
        else
            Target = Foot + BN * Pipe.VerticalDistance;
        // What the sequence can't cover by itself: with the target 120 ahead and a motion of 100,
        // the offset is 20.
        Pawn->RootMotionOffset = Target - Pawn->msPosition.Location - Motion;
        // Only actions 44 and 45, whose target includes the drop below a horizontal pipe, correct
        // the height. The others keep the height of their sequence.
        if (ActionId != 44 && ActionId != 45)
            Pawn->RootMotionOffset.Z = 0.0f;
    }
    Pawn->MoveFlags &= ~MoveFlag_AnimDrives;
    Pawn->PawnFlags |= PawnFlag_RootMotionFlagged | PawnFlag_ElementMove;
    Pawn->RootMotionMode = 3;
    EnterPawnState(Pawn, u"PawnInRootMotion", PawnStates::RootMotion);
    SetPawnCameraMode(Pawn, (ActionId == 44 || ActionId == 45) ? 8 : 10, false);
    SetPawnPhysics(Pawn, PawnPhysics::RootMotion, nullptr, nullptr);
}
} // namespace

// The pawn's script state by name when its class has one; the movement
// state's own start otherwise (a pawn without scripts).
void EnterPawnState(APawn* Pawn, const char16_t* Name, uint8_t Code)
{
    const FName State(Name);
    // The script gets the first try. If its frame now stands in the named state, the change is
    // complete and the native functions below must not run as well.
    Pawn->EnterState(State);
    if (Pawn->StateFrame && Pawn->StateFrame->CurrentState &&
        Pawn->StateFrame->CurrentState->GetFName() == State)
        return;
    // The tests from here on run the end function of the state being left, while PawnState still
    // holds the old code. They must stay ahead of the switch, whose begin functions start the new
    // state.
    if (Pawn->PawnState == PawnStates::InTheAir && Code != PawnStates::InTheAir)
        PawnInTheAirEndState(Pawn);
    if (Pawn->PawnState == PawnStates::Walking && Code != PawnStates::Walking)
        PawnWalkingEndState(Pawn);
    if (Pawn->PawnState == PawnStates::HangingOnLedge && Code != PawnStates::HangingOnLedge)
        PawnHangingOnLedgeEndState(Pawn);
    if (Pawn->PawnState == PawnStates::HookLand && Code != PawnStates::HookLand)
        PawnHookLandEndState(Pawn);
    if (Pawn->PawnState == PawnStates::MercDrone && Code != PawnStates::MercDrone)
        MercDroneEndState(Pawn);
    if (Pawn->PawnState == PawnStates::OnPipeHFire && Code != PawnStates::OnPipeHFire)
        PawnOnPipeHFireEndState(Pawn);
    if (Pawn->PawnState == PawnStates::OnPipeH4PFire && Code != PawnStates::OnPipeH4PFire)
        PawnOnPipeH4PFireEndState(Pawn);
    // As a script state change would, a state re-entered keeps its start.
    if (Pawn->PawnState == Code && Code != PawnStates::InTheAir && Code != PawnStates::RootMotion)
        return;
    // Re-entering the air or root-motion state does get this far, so a jump during a fall begins
    // the state afresh. A code without a begin function is simply stored.
    switch (Code)
    {
    case PawnStates::InTheAir: PawnInTheAirBeginState(Pawn); break;
    case PawnStates::RootMotion: PawnInRootMotionBeginState(Pawn); break;
    case PawnStates::Walking: PawnWalkingBeginState(Pawn); break;
    case PawnStates::HangingOnLedge: PawnHangingOnLedgeBeginState(Pawn); break;
    case PawnStates::OnLadder: PawnOnLadderBeginState(Pawn); break;
    case PawnStates::OnFence: PawnOnFenceBeginState(Pawn); break;
    case PawnStates::WalkHacking: PawnWalkHackingBeginState(Pawn); break;
    case PawnStates::HyperCrouched: PawnIsHyperCrouchedBeginState(Pawn); break;
    case PawnStates::Grabbed: PawnGrabbedBeginState(Pawn); break;
    case PawnStates::Grabbing: GrabbingPawnBeginState(Pawn); break;
    case PawnStates::WalkingWaitForAnim: PawnWalkingWaitForAnimBeginState(Pawn); break;
    case PawnStates::OnPipeH: PawnOnPipeHBeginState(Pawn); break;
    case PawnStates::OnPipeH4P: PawnOnPipeH4PBeginState(Pawn); break;
    case PawnStates::OnPipeV: PawnOnPipeVBeginState(Pawn); break;
    case PawnStates::OnPipeHFire: PawnOnPipeHFireBeginState(Pawn); break;
    case PawnStates::OnPipeH4PFire: PawnOnPipeH4PFireBeginState(Pawn); break;
    case PawnStates::Terminate: TerminatePawnBeginState(Pawn); break;
    case PawnStates::Terminated: TerminatedPawnBeginState(Pawn); break;
    case PawnStates::Sprint: PawnSprintBeginState(Pawn); break;
    case PawnStates::MercDrone: MercDroneBeginState(Pawn); break;
    case PawnStates::HookFall: PawnHookFallBeginState(Pawn); break;
    case PawnStates::HookLand: PawnHookLandBeginState(Pawn); break;
    case PawnStates::OnZipLine: PawnOnZipLineBeginState(Pawn); break;
    case PawnStates::OnCord: PawnOnCordBeginState(Pawn); break;
    case PawnStates::Rappel: PawnRappelBeginState(Pawn); break;
    case PawnStates::SladF: PawnSladFBeginState(Pawn); break;
    case PawnStates::SladM: PawnSladMBeginState(Pawn); break;
    default: Pawn->PawnState = Code; break;
    }
}

bool CarriesWeapon(const APawn* Pawn)
{
    // So 3 (armed) and 5 (holster in progress) answer true, while 1 (unarmed) and 4 (draw in
    // progress) answer false.
    return Pawn->WeaponLoaded != 1 && Pawn->WeaponLoaded != 4;
}

void MarkActionRunning(APawn* Pawn)
{
    // CancelQueuedActions clears this bit again.
    Pawn->MoveFlags |= MoveFlag_ActionRunning;
}

void GoToRootMotion(APawn* Pawn)
{
    // The state comes first and the physics second, so the physics set here stands even if the
    // state's start chose another. The same holds for GoToWalking.
    EnterPawnState(Pawn, u"PawnInRootMotion", PawnStates::RootMotion);
    const FVector Up(0.0f, 0.0f, 1.0f);
    SetPawnPhysics(Pawn, PawnPhysics::RootMotion, nullptr, &Up);
}

void GoToWalking(APawn* Pawn)
{
    EnterPawnState(Pawn, u"PawnWalking", PawnStates::Walking);
    const FVector Up(0.0f, 0.0f, 1.0f);
    SetPawnPhysics(Pawn, PawnPhysics::Walking, nullptr, &Up);
}

void PlayPawnSequence(APawn* Pawn, int32_t Channel, FName Sequence, int32_t Flags, float BlendIn, float Rate,
                      float BlendOut, FName Bone)
{
    FAnimChannels* Channels = PawnChannels(Pawn);
    // A pawn without channels, or one whose sequence name is unset, plays nothing, and the channel
    // keeps what it had. Callers therefore needn't test optional animations.
    if (Channels && !Sequence.IsNone())
        Channels->PlayOnChannel(Channel, Sequence, Flags, BlendIn, Rate, BlendOut, Bone);
}

// How far the walk layer's incoming sequence has run, as a fraction of its length: position 5 of
// 20 gives 0.25. Without a layer or channel it is 0, which Jump treats as the first foot.
float GaitPhase(const APawn* Pawn)
{
    FAnimChannels* Layer = Pawn->LayerAnimNodes[0];
    FAnimChannel* C = Layer ? Layer->IncomingChannel(0) : nullptr;
    if (!C)
        return 0.0f;
    const float Length = C->GetLength();
    return Length > 0.0f ? C->GetPosition() / Length : C->GetPosition();
}

void RunBasicAction(APawn* Pawn, int32_t ActionId)
{
    if (!Pawn)
        return;
    switch (ActionId)
    {
    case 0: Reset(Pawn); break;
    case 1: StandUp(Pawn); break;
    case 2: Crouch(Pawn); break;
    case 3: Draw(Pawn); break;
    case 4: Holster(Pawn); break;
    case 5: FullReset(Pawn); break;
    case 9: case 10: case 11: case 12: case 13: case 14: case 15: case 16: case 17:
        // Every hit reaction gives up the weapon grip before it plays.
        Pawn->WeaponGripMode = 0;
        PlayHitReaction(Pawn, ActionId);
        break;
    case 18: Jump(Pawn); break;
    case 19: Land(Pawn); break;
    case 20: StartFalling(Pawn); break;
    case 21: GroundOneShot(Pawn, 0); break;
    case 22: GroundOneShot(Pawn, 1); break;
    case 23:
        Mark(Pawn);
        // Unlike one-shots 21 and 22, this plays on channel 13 from the bone Spine1 and leaves the
        // physics alone, so the pawn can carry on with its current move.
        PlayPawnSequence(Pawn, 13, Pawn->OneShotAnims[2], 4, 0.15f, Pawn->AnimRates.InteractAnimRate, 0.15f, FName(u"Spine1"));
        break;
    case 24: SprintStart(Pawn); break;
    case 26: LedgeGrab(Pawn, 0); break;
    case 27: LedgeGrab(Pawn, 1); break;
    case 28: PushOffIntoFall(Pawn); break;
    case 29: case 30: CrouchingRootMotion(Pawn, ActionId); break;
    case 32: case 33: case 34: case 35: RootMotionMove(Pawn, ActionId); break;
    case 36: case 37: case 38: case 39: case 40: case 44: case 45: ElementMove(Pawn, ActionId); break;
    case 41: case 42: case 43: ClimbingMove(Pawn, ActionId); break;
    case 46:
        Mark(Pawn);
        // Actions 46 and 47 are a pair: the pawn flag and the look control flag are cleared
        // together or set together, and must not drift apart.
        Pawn->PawnFlags &= ~PawnFlag_LookFlag4;
        SetLookControlFlags(Pawn, LookFlag_Four, false);
        break;
    case 47:
        Mark(Pawn);
        Pawn->PawnFlags |= PawnFlag_LookFlag4;
        SetLookControlFlags(Pawn, LookFlag_Four, true);
        break;
    case 48:
        Mark(Pawn);
        // Entering the walking state takes a hacking pawn out of its hacking state; action 49 is
        // the way in.
        GoToWalking(Pawn);
        SetPawnCameraMode(Pawn, 2, false);
        break;
    case 49:
        Mark(Pawn);
        EnterPawnState(Pawn, u"PawnWalkHacking", PawnStates::WalkHacking);
        SetPawnPhysics(Pawn, PawnPhysics::Walking, nullptr, nullptr);
        break;
    default: break; // 6, 7, 8, 25 and 31 do nothing
    }
}

void InstallBasicActions()
{
    // A handler that already holds the range is kept, so calling this twice, or after another
    // handler was installed, changes nothing.
    if (!GetActionHandler(EActionRange::Range0))
        SetActionHandler(EActionRange::Range0, &RunBasicAction);
}

void RemoveBasicActions()
{
    // Takes out only its own handler; one that something else installed in the range stays.
    if (GetActionHandler(EActionRange::Range0) == &RunBasicAction)
        SetActionHandler(EActionRange::Range0, nullptr);
}
