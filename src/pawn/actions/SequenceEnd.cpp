/*
 * Decides what a pawn does when an animation sequence ends on one of its channels.
 * RelayPawnAnimEnd finds the sequence, tells the controller and then the pawn, by script event or
 * through PawnSeqAnimEnd, which sorts the end by node and channel. For channel 0 the name is
 * looked up in an ordered table that gives a group number, and Group carries out that group's
 * outcome, often by starting the next sequence. Lookups are cached per class and for the last pawn
 * asked about, so code that changes sequence names must call NoteSequenceNamesChanged.
 */
#include "pawn/actions/SequenceEnd.h"

#include "engine/actor/ControllerHooks.h"
#include "object/objects/Class.h"
#include "object/objects/Field.h"
#include "object/objects/StateFrame.h"
#include "core/Random.h"
#include "engine/actor/ControllerRecords.h"
#include "mesh_anim/skeletal/anim/AnimChannel.h"
#include "object/script/ScriptEvents.h"
#include "pawn/actions/ActionDispatch.h"
#include "pawn/actions/ActionFlags.h"
#include "pawn/actions/BasicActions.h"
#include "pawn/actions/MoveAnimSets.h"
#include "pawn/core/PawnEffects.h"
#include "pawn/core/PawnEvents.h"
#include "pawn/core/PawnLifeStates.h"
#include "pawn/core/PawnMesh.h"
#include "pawn/core/PawnPhysics.h"
#include "pawn/core/PawnPostures.h"
#include "pawn/core/PawnReset.h"
#include "pawn/movement/PawnSweeps.h"
#include "pawn/geometry/ElementMoveAnims.h"
#include "pawn/movement/TraversalEntry.h"

#include <bit>
#include <cmath>
#include <iterator>
#include <memory>
#include <vector>

namespace
{
inline constexpr uint32_t PawnFlag_LedgeEscapeA = 1u << 10;
inline constexpr uint32_t PawnFlag_ReactionFirst = 1u << 13;
inline constexpr uint32_t PawnFlag_ReactionMove = 1u << 14;
// Read in opposite senses by the two endings: RollEnding tries to stand up when it is set,
// RollUpEnding only when it is clear. Both drop it afterwards.
inline constexpr uint32_t PawnFlag_RollCrouched = 1u << 19;
// Asks the crouched endings to rise if the probe allows it; CrouchAndRun drops it once it has been
// acted on.
inline constexpr uint32_t PawnFlag_RunOnStand = 1u << 20;
inline constexpr uint32_t GadgetAnimFlag_StopGestures = 0x2;
inline constexpr uint32_t InputFlag_GesturesDone = 1u << 6;
inline constexpr uint32_t InputFlag_GestureBusy = 1u << 8;

FAnimChannels* Channels(APawn* Pawn)
{
    return PawnChannels(Pawn);
}

// Works on channel 0 only. The other channels have rules of their own and are played through
// PlayPawnSequence directly.
void Play(APawn* Pawn, FName Sequence, int32_t Flags, float Blend, float Rate = 1.0f)
{
    PlayPawnSequence(Pawn, 0, Sequence, Flags, Blend, Rate);
}

bool IsCrouched(const APawn* Pawn)
{
    return (Pawn->MoveFlags & MoveFlag_IsCrouched) != 0;
}

bool IsWalking(const APawn* Pawn)
{
    return Pawn->msPhysics.Physics == PawnPhysics::Walking;
}

void Physics(APawn* Pawn, uint8_t Mode)
{
    SetPawnPhysics(Pawn, Mode, nullptr, nullptr);
}

void State(APawn* Pawn, const char16_t* Name, uint8_t Code)
{
    EnterPawnState(Pawn, Name, Code);
}

// The controller's current state: its script state, else its native one.
FName ControllerState(const AController* C)
{
    if (C->StateFrame && C->StateFrame->CurrentState)
        return C->StateFrame->CurrentState->GetFName();
    return C->NativeStateName;
}

void SendChangeState(AController* C, FName State)
{
    PawnEvents::ChangeControllerState(C, State);
}

// Does not report whether the pawn rose, so the callers go on in either case.
void StandUpIfCrouched(APawn* Pawn)
{
    if (IsCrouched(Pawn))
        TryStandUp(Pawn, false, false);
}

// A local player controller: the one whose input flags the gestures touch.
APlayerController* LocalPlayer(APawn* Pawn)
{
    AController* C = Pawn->Controller;
    // Callers must expect null: for a pawn without a controller, for one steered by a remote
    // client and for a controller that is not a player's.
    if (!C || C->msNetwork.RemoteRole == ROLE_AutonomousProxy)
        return nullptr;
    return Cast<APlayerController>(C);
}

void SilenceAndStop(APawn* Pawn, int32_t Channel)
{
    FAnimChannels::SilenceChannel(Channels(Pawn), Channel);
    FAnimChannels::ClearPlayBits(Channels(Pawn), Channel);
}

void StepToZero(APawn* Pawn, int32_t Channel)
{
    FAnimChannels::StepChannelWeight(Channels(Pawn), Channel, 0.0f, 1.0f);
}

void StepToOne(FAnimChannels* Group, int32_t Channel)
{
    FAnimChannels::StepChannelWeight(Group, Channel, 1.0f, 1.0f);
}

// Position is a fraction of the sequence: 0.5 on a length of 40 moves to 20, and 1 to the end.
// Without the group or the channel nothing happens.
void SetPosition(APawn* Pawn, int32_t Channel, float Position)
{
    if (FAnimChannels* C = Channels(Pawn))
        if (FAnimChannel* Slot = C->GetChannel(Channel))
            Slot->SetPosition(Position * Slot->GetLength());
}

FVector HorizontalFacing(const APawn* Pawn)
{
    return HorizontalUnit(RotatorToDirection(Pawn->msPosition.Rotation));
}

// The test keeps a pawn at rest from dividing by zero. (3, 4, 0) has length 5 and becomes (0.6,
// 0.8, 0).
FVector UnitOrZero(const FVector& V)
{
    const float Size = V.Length();
    return Size > 0.0f ? V * (1.0f / Size) : FVector();
}

// ---------------------------------------------------------------------------
// The routines several groups share.

void Walking(APawn* Pawn)
{
    GoToWalking(Pawn);
}

// 260 is 0x104, the same flags with which DropIntoAir in PipeActions.cpp starts this sequence.
void FallLoop(APawn* Pawn, float Blend)
{
    Play(Pawn, Pawn->FallAnim, 260, Blend, Pawn->AnimRates.FallAnimRate);
}

// Group 4 passes false and keeps the physics and camera it has; group 8 passes true and changes
// both.
void HyperCrouch(APawn* Pawn, bool bPhysicsAndCamera)
{
    SetupHyperCrouchChannels(Pawn);
    State(Pawn, u"PawnIsHyperCrouched", PawnStates::HyperCrouched);
    if (bPhysicsAndCamera)
    {
        Physics(Pawn, PawnPhysics::HyperCrouching);
        SetPawnCameraMode(Pawn, 16, false);
    }
}

void FenceEntry(APawn* Pawn)
{
    PrepareActionFlagsB(Pawn);
    Play(Pawn, Pawn->FenceIdleAnim, 12, 0.15f);
    State(Pawn, u"PawnOnFence", PawnStates::OnFence);
    Physics(Pawn, PawnPhysics::OnFence);
}

// Forgets the last transition: no element is aimed at any more (-1), the grab time is back to 0
// and the pawn counts as stopped, so the next move starts afresh.
void PipeSettle(APawn* Pawn)
{
    Pawn->TargetElementId = -1;
    Pawn->HangFlags |= 0x1u;
    Pawn->MoveBlendTime = 0.25f;
    Pawn->TraversalGrabTime = 0.0f;
    Pawn->bIsStopped = 1;
}

// Gives back the permission to grab that goes with being on the ground, and installs the landing's
// animation set before walking resumes.
void SettleLanding(APawn* Pawn, EMoveAnimSet Set)
{
    Pawn->PawnFlags |= PawnFlag_AutoGrabAllowed;
    InstallMoveAnimSet(Pawn, Set, false, true);
    Walking(Pawn);
}

// The shimmy channels start (playing on when they are heard) at one position.
void LedgeHangEntry(APawn* Pawn, FName Ended)
{
    StandUpIfCrouched(Pawn);
    FAnimChannels* Set = Channels(Pawn);
    const float Rate = Pawn->AnimRates.LedgeAnimRate;
    const FName Shimmy[2] = {Pawn->LedgeShimmyAnimA, Pawn->LedgeShimmyAnimB};
    for (int32_t I = 0; I < 2; ++I)
    {
        // Without a channel group C stays null, which leads to the silent start below.
        FAnimChannel* C = Set ? Set->GetChannel(6 + I) : nullptr;
        // A shimmy that is already heard is restarted with flags 73, which is 9 plus the bit 64,
        // and keeps its weight. The other case starts with 9 and is silenced, ready to be blended
        // in later.
        if (C && C->IsPlaying() && C->Weight > 0.0f)
            PlayPawnSequence(Pawn, 6 + I, Shimmy[I], 73, 0.0f, Rate);
        else
        {
            PlayPawnSequence(Pawn, 6 + I, Shimmy[I], 9, 0.0f, Rate);
            FAnimChannels::SilenceChannel(Set, 6 + I);
        }
    }
    if (Set)
    {
        // Channel 6 takes over the position of 7, so that blending from one shimmy to the other
        // does not jump between different points of the move.
        FAnimChannel* Six = Set->GetChannel(6);
        FAnimChannel* Seven = Set->GetChannel(7);
        if (Six && Seven)
            Six->SetPosition(Seven->GetPosition());
    }
    PrepareActionFlagsA(Pawn);
    // After the first alternative sequence the third one follows, and its end (group 49) leads to
    // the normal hang. Every other sequence goes to the normal hang at once.
    Play(Pawn, Ended == Pawn->LedgeHangAltAnims[0] ? Pawn->LedgeHangAltAnims[2] : Pawn->LedgeHangAnim, 12, 0.15f);
    Physics(Pawn, PawnPhysics::OnLedge);
    State(Pawn, u"PawnHangingOnLedge", PawnStates::HangingOnLedge);
}

// Unlike LedgeHangEntry this does not try to stand up and does not keep a shimmy going: both are
// loaded, then silenced and stopped.
void PlainLedgeHangEntry(APawn* Pawn)
{
    const float Rate = Pawn->AnimRates.LedgeAnimRate;
    PlayPawnSequence(Pawn, 6, Pawn->LedgeShimmyAnimA, 9, 0.0f, Rate);
    PlayPawnSequence(Pawn, 7, Pawn->LedgeShimmyAnimB, 9, 0.0f, Rate);
    SilenceAndStop(Pawn, 6);
    SilenceAndStop(Pawn, 7);
    PrepareActionFlagsA(Pawn);
    Play(Pawn, Pawn->LedgeHangAnim, 12, 0.15f);
    Physics(Pawn, PawnPhysics::OnLedge);
    State(Pawn, u"PawnHangingOnLedge", PawnStates::HangingOnLedge);
}

void CrouchAndRun(APawn* Pawn)
{
    Walking(Pawn);
    ClearBaseLayers(Pawn);
    // The crouched set goes in first, as the pawn comes out of the sequence low; the part below
    // replaces it when there is a wish to run on and the probe succeeds.
    InstallMoveAnimSet(Pawn, MAS_Crouch, false, false);
    PlayPawnSequence(Pawn, 1, Pawn->RunStartAnim, 1, 0.0f, 1.0f, 0.1f);
    FAnimChannels::SetChannelBlend(4, Channels(Pawn), 2.0f, 1.0f, false);
    EnterSecondPosture(Pawn);
    Pawn->MoveFlags |= MoveFlag_IsCrouched;
    // ProbeCollision is asked only when the flag is up. If either fails, the pawn stays crouched
    // and gets camera mode 1.
    if ((Pawn->PawnFlags & PawnFlag_RunOnStand) && ProbeCollision(Pawn, false))
    {
        TryStandUp(Pawn, false, false);
        InstallMoveAnimSet(Pawn, MAS_Stand, true, true);
        SetPawnCameraMode(Pawn, 0, false);
    }
    else
        SetPawnCameraMode(Pawn, 1, false);
    // The wish and the present speed differ on purpose of the blend: with RunSpeed 400 the desired
    // velocity is 80 along the facing, while the pawn already moves at 200.
    Pawn->DesiredVelocity = HorizontalFacing(Pawn) * (0.2f * Pawn->RunSpeed);
    SetSpeedAlongVelocity(Pawn, 0.5f * Pawn->RunSpeed);
    Pawn->PawnFlags &= ~PawnFlag_RunOnStand;
}

void CylinderReaction(APawn* Pawn)
{
    // The posture is set directly, and the crouched bit with it, so that later checks such as
    // IsCrouched agree with the cylinder.
    SetPosture(Pawn, Postures::Crouched);
    Pawn->MoveFlags |= MoveFlag_IsCrouched;
    InstallMoveAnimSet(Pawn, MAS_Crouch, false, false);
    StepToOne(Channels(Pawn), 4);
    // Takes the upper body's four sub-channels out, so that only the walk layers set up below
    // shape the pose.
    for (int32_t Sub = 1; Sub <= 4; ++Sub)
        FAnimChannels::StepChannelWeight(Pawn->UpperAnimNode, Sub, 0.0f, 1.0f);
    // Only the first layer is heard on its second sub-channel; layers 1 to 4 are turned down on
    // theirs just after.
    if (FAnimChannels* First = Pawn->LayerAnimNodes[0])
    {
        if (FAnimChannel* C = First->GetChannel(0))
            C->SetRate(1.0f);
        StepToOne(First, 1);
    }
    for (int32_t Node = 1; Node < 5; ++Node)
        FAnimChannels::StepChannelWeight(Pawn->LayerAnimNodes[Node], 1, 0.0f, 1.0f);
    if ((Pawn->PawnFlags & PawnFlag_RunOnStand) && ProbeCollision(Pawn, false))
    {
        TryStandUp(Pawn, false, false);
        InstallMoveAnimSet(Pawn, MAS_Stand, true, true);
    }
    Walking(Pawn);
    // Camera mode 1 is set in both cases here, even after standing up, where CrouchAndRun would
    // choose 0.
    SetPawnCameraMode(Pawn, 1, false);
    Pawn->PawnFlags &= ~PawnFlag_RollCrouched;
}

// Starts the second half of an escape. The flag chooses its sequence and with it the way on: for
// group 15, ReactAnims[13] ends in group 17, a fall, and ReactAnims[14] in group 2, a run. Group
// 16 does the same with 9 and 10.
void ReactionFollowUp(APawn* Pawn, FName First, FName Second, float Rate)
{
    Pawn->PawnFlags &= ~(PawnFlag_RootMotionFlagged | PawnFlag_RootMotionFromAnimRoot);
    Pawn->MoveFlags |= MoveFlag_AnimDrives;
    Pawn->RootMotionMode = 3;
    Play(Pawn, (Pawn->PawnFlags & PawnFlag_ReactionFirst) ? First : Second, 0, 0.0f, Rate);
    Physics(Pawn, PawnPhysics::RootMotion);
    // Start offset, yaw offset and stage are cleared because the first half may have left values
    // that would shift this one.
    Pawn->RootMotionStartOffset = FVector();
    Pawn->PawnFlags |= PawnFlag_ReactionMove;
    Pawn->RootMotionYawOffset = 0;
    Pawn->RootMotionStage = 0;
}

// Channel 4 and the second sub-channel of every walk layer heard at once.
void HearWalkLayers(APawn* Pawn)
{
    StepToOne(Channels(Pawn), 4);
    for (FAnimChannels* Layer : Pawn->LayerAnimNodes)
        StepToOne(Layer, 1);
}

void RollEnding(APawn* Pawn)
{
    // A roll that ended on the ground settles into a stance. One that ended off it goes into the
    // fall sequence, but only while the Rolling bit is still up; with neither, just the two bits
    // are cleared.
    if (IsWalking(Pawn))
    {
        SetFootPlacementBlend(Pawn, true, 0.1f);
        if ((Pawn->PawnFlags & PawnFlag_RollCrouched) && ProbeCollision(Pawn, false))
        {
            TryStandUp(Pawn, false, false);
            InstallMoveAnimSet(Pawn, MAS_Stand, true, true);
            StepToOne(Channels(Pawn), 4);
            // Channel 4 starts from its beginning, so the walk does not resume at a point left
            // over from before the roll.
            SetPosition(Pawn, 4, 0.0f);
        }
        else
        {
            InstallMoveAnimSet(Pawn, MAS_Crouch, false, false);
            EnterSecondPosture(Pawn);
            HearWalkLayers(Pawn);
            SetPosition(Pawn, 4, 0.0f);
            // Crouched, the pawn goes on at 0.575 of its running speed: 230 for a RunSpeed of 400.
            SetSpeedAlongVelocity(Pawn, 0.575f * Pawn->RunSpeed);
        }
        State(Pawn, u"PawnWalking", PawnStates::Walking);
    }
    else if (Pawn->PawnFlags & PawnFlag_Rolling)
        FallLoop(Pawn, 0.2f);
    Pawn->PawnFlags &= ~(PawnFlag_Rolling | PawnFlag_RollCrouched);
}

void RollUpEnding(APawn* Pawn)
{
    ClearBaseLayers(Pawn);
    if (IsWalking(Pawn))
    {
        SetFootPlacementBlend(Pawn, true, 0.1f);
        PlayPawnSequence(Pawn, 1, Pawn->IdleBreakAnim, 1, 0.0f, 1.0f);
        // Worked out once, before the posture changes, because the camera, the animation set and
        // the speed below must all follow the same verdict.
        const bool bStand = !(Pawn->PawnFlags & PawnFlag_RollCrouched) && ProbeCollision(Pawn, false);
        if (bStand)
        {
            TryStandUp(Pawn, false, false);
            Physics(Pawn, PawnPhysics::Walking);
            SetPawnCameraMode(Pawn, 0, false);
            InstallMoveAnimSet(Pawn, MAS_Stand, true, true);
        }
        else
        {
            SetPawnCameraMode(Pawn, 1, false);
            InstallMoveAnimSet(Pawn, MAS_Crouch, true, true);
            EnterSecondPosture(Pawn);
        }
        FAnimChannels::SilenceChannel(Channels(Pawn), 4);
        SetPosition(Pawn, 4, 0.0f);
        // Channel 4 is silent and rewound by now, and the speed follows the stance: with RunSpeed
        // 400 a standing pawn goes on at 400, a crouched one at 230.
        if (bStand)
        {
            Pawn->MoveFlags &= ~MoveFlag_IsCrouched;
            SetSpeedAlongVelocity(Pawn, Pawn->RunSpeed);
        }
        else
            SetSpeedAlongVelocity(Pawn, 0.575f * Pawn->RunSpeed);
        State(Pawn, u"PawnWalking", PawnStates::Walking);
    }
    else if (Pawn->PawnFlags & PawnFlag_Rolling)
    {
        // Still in the air: the fall sequence takes over and grabbing is allowed again. RollEnding
        // does not give that permission.
        FallLoop(Pawn, 0.2f);
        Pawn->PawnFlags |= PawnFlag_AutoGrabAllowed;
    }
    Pawn->PawnFlags &= ~(PawnFlag_Rolling | PawnFlag_RollCrouched);
}

void LadderIdle(APawn* Pawn, FName Ended, bool bHandSide)
{
    if (bHandSide)
        Pawn->AnimNotifyFlags &= ~0x2u;
    // The weapon value goes back to 1 and the side is stored before the idle is chosen, as later
    // ladder moves start from the side the pawn ended on.
    Pawn->WeaponLoaded = 1;
    Pawn->bLadderHandSide = bHandSide ? 1 : 0;
    StandUpIfCrouched(Pawn);
    if (bHandSide)
        FadeActionChannels(Pawn, 0.0f);
    // Just one sequence per side is blended into its idle, over 0.1: LadderAnims[4] for the hand
    // side and [3] for the other. The rest cut straight to the idle.
    const FName Blended = bHandSide ? Pawn->LadderAnims[4] : Pawn->LadderAnims[3];
    Play(Pawn, Pawn->LadderLoopIdleAnims[bHandSide ? 1 : 0], 8, Ended == Blended ? 0.1f : 0.0f);
    PrepareActionFlagsC(Pawn);
    Physics(Pawn, PawnPhysics::OnLadder);
    State(Pawn, u"PawnOnLadder", PawnStates::OnLadder);
}

// Group 47 passes true only after Action69Anim, the brake, so the slide's speed does not carry on
// into the idle; the other arrivals keep their velocity.
void ClimbToPipeV(APawn* Pawn, bool bStop)
{
    if (bStop)
        Pawn->msPhysics.Velocity = FVector();
    PrepareActionFlagsD(Pawn);
    Play(Pawn, Pawn->AnimPipeVIdle, 12, 0.15f, Pawn->AnimRates.PipeAnimRate);
    StandUpIfCrouched(Pawn);
    Physics(Pawn, PawnPhysics::OnPipeV);
    State(Pawn, u"PawnOnPipeV", PawnStates::OnPipeV);
}

void DropFromPipe(APawn* Pawn)
{
    EnterFirstPosture(Pawn);
    Play(Pawn, Pawn->FallAnim, 256, 0.25f, Pawn->AnimRates.FallAnimRate);
    // Puts the fall sequence at its end, so the pawn shows the final falling pose from the start.
    SetPosition(Pawn, 0, 1.0f);
    // Replaces the old velocity with a straight drop at 400, so nothing sideways is left from the
    // pipe.
    Pawn->msPhysics.Velocity = FVector(0.0f, 0.0f, -400.0f);
    State(Pawn, u"PawnInTheAir", PawnStates::InTheAir);
    Physics(Pawn, PawnPhysics::Falling);
}

// After a change of grip under a horizontal pipe: by the hands (standing
// posture) or by four limbs, still on the pipe.
void SettleUnderPipe(APawn* Pawn, bool bByTheHands)
{
    FadeActionChannels(Pawn, 0.0f);
    // Only the hang by the hands changes posture here. For four limbs the posture was already
    // taken up by action 77 before its sequence.
    if (bByTheHands)
        EnterFirstPosture(Pawn);
    Play(Pawn, bByTheHands ? Pawn->AnimPipeHIdle : Pawn->AnimPipeH4PIdle, 9, 0.0f);
    Physics(Pawn, PawnPhysics::OnPipeH);
    PipeSettle(Pawn);
    if (bByTheHands)
        State(Pawn, u"PawnOnPipeH", PawnStates::OnPipeH);
    else
        State(Pawn, u"PawnOnPipeH4P", PawnStates::OnPipeH4P);
}

// A four-limb hang under a horizontal pipe, firing or not.
void PipeHangPose(APawn* Pawn, uint8_t WeaponLoaded, void (*EnterPosture)(APawn*), FName Idle,
                  const char16_t* StateName, uint8_t StateCode)
{
    // WeaponLoaded and EnterPosture go together: group 44 passes 2 with the fifth posture for
    // firing, group 45 passes 1 with the fourth. EnterPosture is called without a test and must
    // not be null.
    Pawn->WeaponLoaded = WeaponLoaded;
    EnterPosture(Pawn);
    Physics(Pawn, PawnPhysics::OnPipeH);
    Play(Pawn, Idle, 9, 0.0f);
    State(Pawn, StateName, StateCode);
}

void HandOverHand(APawn* Pawn)
{
    FElementMoveAnims Anims;
    Anims.Idle = Pawn->AnimPipeHIdle;
    Anims.Move = Pawn->AnimPipeHMove;
    // The sequences that count as moving along the pipe. They are copied without a size check, so
    // MovingActions must have room for as many names as stand here.
    const FName Moving[7] = {Pawn->Action86Anim, Pawn->Action76Anim, Pawn->Action75Anim, Pawn->Action55AnimA,
                             Pawn->Action55AnimB, Pawn->Action56AnimA, Pawn->Action56AnimB};
    std::copy(std::begin(Moving), std::end(Moving), Anims.MovingActions);
    InstallElementMoveAnims(*Pawn, true, Anims);
    Physics(Pawn, PawnPhysics::OnPipeH);
    State(Pawn, u"PawnOnPipeH", PawnStates::OnPipeH);
}

void KnockDownIntoRagDoll(APawn* Pawn)
{
    // A pending reset is carried out first through action 0, so that it does not come later and
    // undo the knock-down.
    if (Pawn->PawnFlags & PawnFlag_ResetPending)
        DispatchAction(Pawn, 0);
    Pawn->CurrentAction = 240;
    // Calls the handler directly and not through DispatchAction. With no handler installed for the
    // range, the number 240 is still recorded and the rag doll still starts.
    if (FPawnActionHandler Handler = GetActionHandler(EActionRange::Range200))
        Handler(Pawn, 240);
    // Pushes the body forward at 30 and down at 15: facing along X this is (30, 0, -15).
    StartRagDoll(Pawn, true, RotatorToDirection(Pawn->msPosition.Rotation) * 30.0f - FVector(0.0f, 0.0f, 15.0f));
}

// ---------------------------------------------------------------------------
// Channel 0: what follows each group (by group number), then the ordered
// table of ended sequences.

using FGroupOutcome = void (*)(APawn* Pawn, FName Ended);

// Number comes from the table's lookup, and a number without a case does nothing. Many outcomes
// play a sequence that has its own row, so the groups form chains that run from one end to the
// next.
void Group(APawn* Pawn, int32_t Number, FName Ended)
{
    const float Rate = 1.0f;
    (void)Rate;
    switch (Number)
    {
    case 1: ResumeWalkingAfterSequence(Pawn); break;
    case 2: RunAfterSequence(Pawn); break;
    case 3: Play(Pawn, Pawn->KOAnims[5], 8, 0.0f); break;
    case 4: HyperCrouch(Pawn, false); break;
    case 5: Play(Pawn, Pawn->TerminateAnims[2], 8, 0.0f); break;
    case 6: Play(Pawn, Pawn->TerminateAnims[3], 8, 0.0f); break;
    case 7: CrouchAndRun(Pawn); break;
    case 8: HyperCrouch(Pawn, true); break;
    case 9: CylinderReaction(Pawn); break;
    case 11:
    {
        // Without a controller, or with one in either of the two in-the-air states, the pawn goes
        // on falling; in every other state action 297 is tried.
        const FName CtrlState = Pawn->Controller ? ControllerState(Pawn->Controller) : FName();
        if (!Pawn->Controller || CtrlState == FName(u"MercInTheAir") || CtrlState == FName(u"SpyInTheAir"))
            FallLoop(Pawn, 0.2f);
        else
            TryDispatchAction(Pawn, 297);
        break;
    }
    case 12: TryDispatchAction(Pawn, 298); break;
    case 13: TryDispatchAction(Pawn, 297); break;
    case 14:
        Play(Pawn, Pawn->KOAnims[3], 256, 0.0f);
        Physics(Pawn, PawnPhysics::Walking);
        State(Pawn, u"PawnKO", PawnStates::KO);
        break;
    case 15:
        ReactionFollowUp(Pawn, Pawn->ReactAnims[13], Pawn->ReactAnims[14], Pawn->AnimRates.RailEscAnimRate);
        break;
    case 16:
        ReactionFollowUp(Pawn, Pawn->ReactAnims[9], Pawn->ReactAnims[10], Pawn->AnimRates.WindowEscAnimRate);
        break;
    case 17:
        // The sequence, state and physics change together, so a reaction that leaves the pawn over
        // an edge goes on as an ordinary fall.
        Pawn->MoveBlendTime = 0.25f;
        FallLoop(Pawn, 0.2f);
        State(Pawn, u"PawnInTheAir", PawnStates::InTheAir);
        Physics(Pawn, PawnPhysics::Falling);
        break;
    case 18: RollEnding(Pawn); break;
    case 19: RollUpEnding(Pawn); break;
    case 20:
        InstallMoveAnimSet(Pawn, MAS_Stand, false, true);
        Walking(Pawn);
        break;
    case 21:
        Pawn->PawnFlags |= PawnFlag_AutoGrabAllowed;
        InstallMoveAnimSet(Pawn, MAS_Stand, true, true);
        Walking(Pawn);
        break;
    case 22: SettleLanding(Pawn, MAS_Stand); break;
    case 23: SettleLanding(Pawn, MAS_Crouch); break;
    case 24: SettleLanding(Pawn, MAS_StandWeapon); break;
    case 25: SettleLanding(Pawn, MAS_CrouchWeapon); break;
    case 26:
        // The posture changes before the next sequence starts. Whichever of the two sequences
        // LedgeEscapeA chooses, its end leads to group 1 and so back to walking.
        EnterSecondPostureSwept(Pawn);
        Physics(Pawn, PawnPhysics::RootMotion);
        Play(Pawn, (Pawn->PawnFlags & PawnFlag_LedgeEscapeA) ? Pawn->ReactAnims[5] : Pawn->ReactAnims[6], 256, 0.0f,
             Pawn->AnimRates.LedgeEscAnimRate);
        Pawn->RootMotionStartOffset = FVector();
        Pawn->PawnFlags &= ~PawnFlag_RootMotionFromAnimRoot;
        Pawn->MoveFlags |= MoveFlag_RootMotionMoveFlag;
        Pawn->RootMotionYawOffset = 0;
        break;
    case 27:
        // Dropping out of the firing hang also puts the weapon value back to 1; group 28 drops in
        // the same way but leaves it.
        Pawn->WeaponLoaded = 1;
        DropFromPipe(Pawn);
        break;
    case 28: DropFromPipe(Pawn); break;
    case 29: Play(Pawn, Pawn->FallAnim, 256, 0.15f, Pawn->AnimRates.JumpAnimRate); break;
    case 31:
        // Standing comes before the dispatch, so action 20 is tried from the upright stance where
        // that is possible.
        StandUpIfCrouched(Pawn);
        TryDispatchAction(Pawn, 20);
        break;
    case 32: TryDispatchAction(Pawn, 298); break;
    case 33:
        FadeActionChannels(Pawn, 0.0f);
        Pawn->PawnFlags |= PawnFlag_AutoGrabAllowed;
        // Must be read before Walking, which may change the physics mode that this choice of
        // arguments depends on.
        if (Pawn->msPhysics.Physics == PawnPhysics::RootMotion)
            InstallMoveAnimSet(Pawn, MAS_Stand, false, true);
        else
            InstallMoveAnimSet(Pawn, MAS_Stand, true, false);
        Walking(Pawn);
        TryStandUp(Pawn, false, false);
        Pawn->MoveFlags &= ~MoveFlag_IsCrouched;
        break;
    case 34: Play(Pawn, Pawn->CoopAnims[11], 8, 0.0f); break;
    case 35:
        // Two of the four sequences of this group always end with the value 3; after the other two
        // only a 5 becomes 3.
        if (Pawn->WeaponLoaded == 5 || Ended == Pawn->LadderAnims[23] || Ended == Pawn->LadderAnims[22])
            Pawn->WeaponLoaded = 3;
        ResumeWalkingAfterSequence(Pawn);
        break;
    case 36:
        if (Pawn->WeaponLoaded == 5)
            Pawn->WeaponLoaded = 3;
        TryDispatchAction(Pawn, 297);
        break;
    case 37: LadderIdle(Pawn, Ended, false); break;
    case 38: LadderIdle(Pawn, Ended, true); break;
    case 39: SettleUnderPipe(Pawn, true); break;
    case 40: SettleUnderPipe(Pawn, false); break;
    case 41:
    {
        TryDispatchAction(Pawn, 297);
        HearWalkLayers(Pawn);
        // Keeps the direction and forces the speed to 400: (0, 50, 0) becomes (0, 400, 0). A pawn
        // at rest stays at rest, since the unit vector is then zero. The desired velocity gets the
        // same value, so the pawn does not brake at once.
        const FVector V = UnitOrZero(Pawn->msPhysics.Velocity) * 400.0f;
        Pawn->msPhysics.Velocity = V;
        Pawn->DesiredVelocity = V;
        // The two sequences end at different points of the walk, so channel 4 joins halfway after
        // the second and at the start after the first.
        SetPosition(Pawn, 4, Ended == Pawn->Action259Anims[1] ? 0.5f : 0.0f);
        break;
    }
    case 42:
        // The passing value 4 set by action 78 becomes 2 now that the weapon is up; the physics
        // stays as it was.
        Pawn->WeaponLoaded = 2;
        Play(Pawn, Pawn->AnimPipeHFireIdle, 9, 0.0f);
        State(Pawn, u"PawnOnPipeHFire", PawnStates::OnPipeHFire);
        break;
    case 44:
        PipeHangPose(Pawn, 2, &EnterFifthPosture, Pawn->AnimPipeH4PFireIdle, u"PawnOnPipeH4PFire",
                     PawnStates::OnPipeH4PFire);
        break;
    case 45:
        PipeHangPose(Pawn, 1, &EnterFourthPosture, Pawn->AnimPipeH4PIdle, u"PawnOnPipeH4P", PawnStates::OnPipeH4P);
        break;
    case 46: HandOverHand(Pawn); break;
    case 47: ClimbToPipeV(Pawn, Ended == Pawn->Action69Anim); break;
    case 48: TryDispatchAction(Pawn, 20); break;
    case 49: Play(Pawn, Pawn->LedgeHangAnim, 12, 0.05f); break;
    case 50: LedgeHangEntry(Pawn, Ended); break;
    case 51:
        // One sequence serves both ways: played backward it ends on the fence, forward in the
        // ledge hang. The direction must be read before either entry puts a new sequence on
        // channel 0.
        if (Channels(Pawn) && Channels(Pawn)->ChannelIsReversed(0))
            FenceEntry(Pawn);
        else
            PlainLedgeHangEntry(Pawn);
        break;
    case 52:
        Play(Pawn, Pawn->FallAnim, 256, 0.0f, Pawn->AnimRates.FenceAnimRate);
        FadeActionChannels(Pawn, 0.0f);
        State(Pawn, u"PawnInTheAir", PawnStates::InTheAir);
        Physics(Pawn, PawnPhysics::Falling);
        // Set after the switch to Falling, so it replaces any velocity from before: straight down
        // at 300.
        Pawn->msPhysics.Velocity = FVector(0.0f, 0.0f, -300.0f);
        break;
    case 53: KnockDownIntoRagDoll(Pawn); break;
    case 54: FenceEntry(Pawn); break;
    default: break;
    }
}

// One row of the table: the group and the pawn's sequence field it names.
using FSequenceOf = const FName& (*)(const APawn&);
struct FEndRow
{
    uint8_t Group;
    FSequenceOf Sequence;
};

// Each reader must return a reference to a field inside the pawn itself, because EndIndex takes
// its address. A copy, or a name kept behind a pointer, would give a meaningless offset.
#define SEQ(Field) [](const APawn& P) -> const FName& { return P.Field; }

// In group order: a sequence listed twice acts only in its first group.
// Groups 10, 30, 43 and 55 to 60 end sequences of actions whose sequence
// fields come with those actions; they join the table then.
const FEndRow Channel0Rows[] = {
    {1, SEQ(ActionAnims[0])}, {1, SEQ(ActionAnims[1])}, {1, SEQ(ActionAnims[2])}, {1, SEQ(ActionAnims[3])},
    {1, SEQ(FallCatchAnims[0])}, {1, SEQ(FallCatchAnims[3])}, {1, SEQ(FallCatchAnims[4])},
    {1, SEQ(FallCatchAnims[5])}, {1, SEQ(FallCatchAnims[6])}, {1, SEQ(ReactAnims[1])}, {1, SEQ(ReactAnims[2])},
    {1, SEQ(ReactAnims[5])}, {1, SEQ(ReactAnims[6])},
    {2, SEQ(ReactAnims[10])}, {2, SEQ(ReactAnims[14])},
    {3, SEQ(KOAnims[4])},
    {4, SEQ(KOAnims[11])},
    {5, SEQ(TerminateAnims[0])},
    {6, SEQ(TerminateAnims[1])},
    {7, SEQ(RailEscAnims[0])}, {7, SEQ(RailEscAnims[3])}, {7, SEQ(RailEscAnims[4])},
    {8, SEQ(RailEscAnims[1])}, {8, SEQ(RailEscAnims[2])},
    {9, SEQ(ReactAnims[0])},
    {11, SEQ(KOAnims[0])},
    {12, SEQ(RecoverAnims[2])},
    {13, SEQ(RecoverAnims[3])},
    {14, SEQ(KOAnims[1])}, {14, SEQ(KOAnims[13])}, {14, SEQ(KOAnims[12])}, {14, SEQ(RecoverAnims[1])},
    {15, SEQ(ReactAnims[12])}, {15, SEQ(ReactAnims[11])},
    {16, SEQ(ReactAnims[8])}, {16, SEQ(ReactAnims[7])},
    {17, SEQ(ReactAnims[9])}, {17, SEQ(ReactAnims[13])},
    {18, SEQ(Action255Anims[0])}, {18, SEQ(Action255Anims[1])},
    {19, SEQ(Action256Anims[0])}, {19, SEQ(Action256Anims[1])},
    {20, SEQ(RecoverAnims[0])}, {20, SEQ(RecoverAnims[4])}, {20, SEQ(RecoverAnims[5])},
    {21, SEQ(HookLandAnim)},
    {22, SEQ(LandAnims[1])},
    {23, SEQ(LandAnims[2])}, {23, SEQ(LandAnims[3])},
    {24, SEQ(LandAnims[5])},
    {25, SEQ(LandAnims[6])}, {25, SEQ(LandAnims[7])},
    {26, SEQ(ReactAnims[3])}, {26, SEQ(ReactAnims[4])},
    {27, SEQ(AnimPipeH4PFireToFall)},
    {28, SEQ(AnimPipeH4PToFall)},
    {29, SEQ(JumpAnims[0])}, {29, SEQ(JumpAnims[1])}, {29, SEQ(JumpAnims[2])},
    {31, SEQ(ShiftMoveAnims[0])}, {31, SEQ(ShiftMoveAnims[1])}, {31, SEQ(FallCatchAnims[1])},
    {31, SEQ(FallCatchAnims[2])},
    {32, SEQ(CoopAnims[7])}, {32, SEQ(CoopAnims[3])}, {32, SEQ(CoopAnims[6])}, {32, SEQ(CoopAnims[2])},
    {33, SEQ(CoopAnims[10])},
    {34, SEQ(CoopAnims[9])},
    {35, SEQ(LadderAnims[23])}, {35, SEQ(LadderAnims[22])}, {35, SEQ(LadderAnims[11])}, {35, SEQ(LadderAnims[10])},
    {36, SEQ(LadderAnims[24])}, {36, SEQ(LadderAnims[12])},
    {37, SEQ(LadderAnims[20])}, {37, SEQ(LadderAnims[19])}, {37, SEQ(LadderAnims[8])}, {37, SEQ(LadderAnims[7])},
    {37, SEQ(LadderAnims[9])}, {37, SEQ(LadderAnims[21])}, {37, SEQ(LadderAnims[1])}, {37, SEQ(LadderAnims[14])},
    {37, SEQ(LadderAnims[16])}, {37, SEQ(LadderAnims[3])},
    {38, SEQ(LadderAnims[18])}, {38, SEQ(LadderAnims[17])}, {38, SEQ(LadderAnims[6])}, {38, SEQ(LadderAnims[5])},
    {38, SEQ(LadderAnims[15])}, {38, SEQ(LadderAnims[13])}, {38, SEQ(LadderAnims[0])}, {38, SEQ(LadderAnims[4])},
    {39, SEQ(AnimPipeH4PToPipeH)},
    {40, SEQ(AnimPipeHToPipeH4P)},
    {41, SEQ(Action259Anims[1])}, {41, SEQ(Action259Anims[0])},
    {42, SEQ(Action78Anim)},
    {44, SEQ(AnimPipeH4PToFire)},
    {45, SEQ(AnimPipeH4PFireToPipeH4P)},
    {46, SEQ(Action86Anim)}, {46, SEQ(Action76Anim)}, {46, SEQ(Action75Anim)}, {46, SEQ(Action87Anim)},
    {46, SEQ(ZipLineToBarAnims[1])}, {46, SEQ(ZipLineToBarAnims[0])}, {46, SEQ(ActionAnims[12])},
    {46, SEQ(ActionAnims[13])}, {46, SEQ(Action55AnimA)}, {46, SEQ(Action55AnimB)}, {46, SEQ(Action56AnimA)},
    {46, SEQ(Action56AnimB)},
    {47, SEQ(Action52Anim)}, {47, SEQ(Action53Anim)}, {47, SEQ(ActionAnims[9])}, {47, SEQ(ActionAnims[8])},
    {47, SEQ(ActionAnims[11])}, {47, SEQ(ActionAnims[10])}, {47, SEQ(ActionAnims[14])}, {47, SEQ(Action94Anim)},
    {47, SEQ(Action94AnimCrouched)}, {47, SEQ(Action95Anim)}, {47, SEQ(Action95AnimCrouched)},
    {47, SEQ(Action96Anim)}, {47, SEQ(Action97Anim)}, {47, SEQ(Action96AnimAlt)}, {47, SEQ(Action97AnimAlt)},
    {47, SEQ(Action69Anim)},
    {48, SEQ(CoopAnims[13])},
    {49, SEQ(LedgeHangAltAnims[2])},
    {50, SEQ(LedgeHangAltAnims[1])}, {50, SEQ(LedgeHangAltAnims[0])}, {50, SEQ(ActionAnims[5])},
    {50, SEQ(ActionAnims[4])}, {50, SEQ(ActionAnims[7])}, {50, SEQ(ActionAnims[6])}, {50, SEQ(Action64AnimB)},
    {50, SEQ(Action63AnimB)}, {50, SEQ(Action62AnimB)}, {50, SEQ(Action61AnimA)}, {50, SEQ(Action61AnimB)},
    {50, SEQ(Action51AnimA)}, {50, SEQ(Action51AnimB)}, {50, SEQ(CoopAnims[12])}, {50, SEQ(CoopAnims[4])},
    {50, SEQ(CoopAnims[8])}, {50, SEQ(CoopMoveAnims[3])}, {50, SEQ(CoopMoveAnims[2])}, {50, SEQ(CoopMoveAnims[5])},
    {51, SEQ(ObstacleAnims[1])},
    {52, SEQ(ObstacleAnims[0])},
    {53, SEQ(CoopMoveAnims[4])}, {53, SEQ(CoopMoveAnims[6])},
    {54, SEQ(ObstacleAnims[2])}, {54, SEQ(ObstacleAnims[3])},
};
#undef SEQ

// Taken from the table itself, so adding a row also resizes the arrays and the hash table below.
constexpr int32_t RowCount = int32_t(std::size(Channel0Rows));

// The rows as the places of their fields in the pawn record (the same for
// every pawn), so a walk reads names rather than calling a reader per row.
struct FEndIndex
{
    // Two arrays side by side: the same index in both belongs to the same row, in table order.
    uint32_t Offset[RowCount];
    uint8_t Group[RowCount];
};

const FEndIndex& EndIndex(const APawn& Pawn)
{
    // Built once, on the first call, from whichever pawn is passed. That is enough for all pawns,
    // as the fields lie at the same distance from the start of each.
    static const FEndIndex Index = [&Pawn] {
        FEndIndex Made{};
        const auto* Base = reinterpret_cast<const char*>(&Pawn);
        for (int32_t I = 0; I < RowCount; ++I)
        {
            // The field's address less the pawn's: a name stored 1280 bytes into the record gives
            // 1280.
            Made.Offset[I] = uint32_t(reinterpret_cast<const char*>(&Channel0Rows[I].Sequence(Pawn)) - Base);
            Made.Group[I] = Channel0Rows[I].Group;
        }
        return Made;
    }();
    return Index;
}

// The table's outcomes for the sequence names a pawn class starts with,
// built once per class from its default object by the ordered walk itself
// (so the first-match rule holds by construction). A pawn uses it only
// while its own names are those of its class; one that differs walks the
// table. Names hash by their index into an open-addressed table sized to
// twice the rows, so a lookup is one or two probes and never allocates.
struct FClassEndLookup
{
    struct FSlot
    {
        int32_t Name = 0; // 0 (None) marks an empty slot
        int32_t Group = 0;
        uint32_t Offset = 0; // of the row's field in the pawn record
    };
    // Rounded up to a power of two, which the mask in Home and in the probes needs: 100 rows would
    // give 256. At least half the slots stay empty, so a search for a missing name always comes to
    // an end.
    static constexpr uint32_t Capacity = std::bit_ceil(uint32_t(RowCount) * 2);
    FSlot Slots[Capacity];

    // Multiplies by an odd constant and keeps the low bits, which spreads neighbouring names
    // apart. With 256 slots, name 1 would land in 177 and name 2 in 98.
    static uint32_t Home(int32_t Name) { return (uint32_t(Name) * 2654435761u) & (Capacity - 1); }

    const FSlot* Find(FName Sequence) const
    {
        // Walks on from the home slot, wrapping at the end, until it meets the name or an empty
        // slot. None must not be looked up: its index 0 would match an empty slot and return that
        // slot in place of null.
        for (uint32_t At = Home(Sequence.GetIndex());; At = (At + 1) & (Capacity - 1))
        {
            const FSlot& Slot = Slots[At];
            if (Slot.Name == Sequence.GetIndex())
                return &Slot;
            if (Slot.Name == 0)
                return nullptr;
        }
    }

    // Keeps the first row of a name (rows are added in table order).
    void Add(FName Sequence, uint32_t Offset, int32_t Group)
    {
        // A name already present ends the walk without a change, which keeps the earlier row.
        // Names equal to None must be kept out by the caller.
        for (uint32_t At = Home(Sequence.GetIndex());; At = (At + 1) & (Capacity - 1))
        {
            FSlot& Slot = Slots[At];
            if (Slot.Name == Sequence.GetIndex())
                return;
            if (Slot.Name == 0)
            {
                Slot = {Sequence.GetIndex(), Group, Offset};
                return;
            }
        }
    }
};

// Bumped by whoever changes a pawn's sequence names after it was spawned, or
// a class's default names; every cached verdict and class lookup is then
// made again.
uint64_t GSequenceNamesGeneration = 1;

struct FClassLookupEntry
{
    // Used only to compare addresses; the class is not read through it.
    const UClass* Class = nullptr;
    uint64_t Generation = 0;
    // Held by pointer, so that the lookup handed out stays at its address when the vector of
    // entries grows and moves them.
    std::unique_ptr<FClassEndLookup> Lookup;
    // The defaults' names it was built from: a class made again at the same
    // address (a new level) or defaults rewritten are seen as a mismatch.
    std::unique_ptr<FName[]> Names;
};

// The last pawn asked about and whether its names are its class's, so a
// run of ends on one pawn compares its names once.
struct FPawnVerdict
{
    // Address and object index together identify the pawn, because a later pawn may be created at
    // the address of a destroyed one.
    const APawn* Pawn = nullptr;
    int32_t ObjectIndex = -1;
    uint64_t Generation = 0;
    const FClassEndLookup* Lookup = nullptr;
};

std::vector<FClassLookupEntry>& ClassLookups()
{
    static std::vector<FClassLookupEntry> Entries;
    return Entries;
}

FPawnVerdict GLastVerdict;

const APawn* DefaultPawn(const APawn& Pawn)
{
    UClass* Class = Pawn.GetClass();
    // Defaults smaller than a pawn record would be read past their end by the row offsets, so such
    // a class has no default pawn to compare with.
    if (!Class || Class->GetDefaultsCount() < int32_t(sizeof(APawn)))
        return nullptr;
    return static_cast<const APawn*>(Class->GetDefaultObject());
}

const FClassEndLookup* ClassLookup(const APawn& Pawn, const APawn& Defaults)
{
    const UClass* Class = Pawn.GetClass();
    const FEndIndex& Index = EndIndex(Pawn);
    const auto* Base = reinterpret_cast<const char*>(&Defaults);
    // Reads a row's name from the defaults by its offset, without calling the row's reader.
    auto NameAt = [&](int32_t Row) { return *reinterpret_cast<const FName*>(Base + Index.Offset[Row]); };
    for (FClassLookupEntry& Entry : ClassLookups())
        if (Entry.Class == Class && Entry.Generation == GSequenceNamesGeneration)
        {
            bool Same = true;
            // Stops at the first name that differs; the entry is then treated as out of date and
            // built anew below.
            for (int32_t I = 0; I < RowCount && Same; ++I)
                Same = Entry.Names[I] == NameAt(I);
            if (Same)
                return Entry.Lookup.get();
        }
    FClassLookupEntry Made{Class, GSequenceNamesGeneration, std::make_unique<FClassEndLookup>(),
                           std::make_unique<FName[]>(RowCount)};
    for (int32_t I = 0; I < RowCount; ++I)
    {
        const FName Name = NameAt(I);
        Made.Names[I] = Name;
        // Unset names are still stored for the comparison, but are not added to the lookup, where
        // 0 marks an empty slot.
        if (!Name.IsNone())
            Made.Lookup->Add(Name, Index.Offset[I], Index.Group[I]);
    }
    auto& Entries = ClassLookups();
    // Drops the older entry of this class, so there is one per class. This frees its lookup, which
    // GLastVerdict might still point to; ClassLookupFor overwrites that verdict as soon as this
    // returns.
    std::erase_if(Entries, [Class](const FClassLookupEntry& E) { return E.Class == Class; });
    Entries.push_back(std::move(Made));
    return Entries.back().Lookup.get();
}

// Compares each row's name with the default's. One difference is enough to bar the pawn from the
// class lookup, since even a single changed name can alter which row comes first.
bool SameNamesAsDefaults(const APawn& Pawn, const APawn& Defaults)
{
    const FEndIndex& Index = EndIndex(Pawn);
    const auto* Own = reinterpret_cast<const char*>(&Pawn);
    const auto* Default = reinterpret_cast<const char*>(&Defaults);
    for (int32_t I = 0; I < RowCount; ++I)
        if (*reinterpret_cast<const FName*>(Own + Index.Offset[I]) !=
            *reinterpret_cast<const FName*>(Default + Index.Offset[I]))
            return false;
    return true;
}

// The class lookup this pawn may use, null when it must walk the table.
const FClassEndLookup* ClassLookupFor(const APawn& Pawn)
{
    FPawnVerdict& Verdict = GLastVerdict;
    // All three must agree. A raised generation makes the verdict stale even for the same pawn.
    if (Verdict.Pawn == &Pawn && Verdict.ObjectIndex == Pawn.GetIndex() &&
        Verdict.Generation == GSequenceNamesGeneration)
        return Verdict.Lookup;
    const APawn* Defaults = DefaultPawn(Pawn);
    const FClassEndLookup* Lookup = nullptr;
    // The default object itself is left out and walks the table. Names are compared before the
    // class lookup is fetched or built.
    if (Defaults && Defaults != &Pawn && SameNamesAsDefaults(Pawn, *Defaults))
        Lookup = ClassLookup(Pawn, *Defaults);
    // A null answer is stored as well, so a pawn with names of its own is not compared again at
    // each end.
    Verdict = {&Pawn, Pawn.GetIndex(), GSequenceNamesGeneration, Lookup};
    return Lookup;
}

// ---------------------------------------------------------------------------
// The other channels.

void GestureStop(APawn* Pawn)
{
    Pawn->WeaponGripMode = 1;
    // Marks the gestures as done and no longer busy, in one assignment, and only for a local
    // player; the grip and channel 8 are reset for any pawn.
    if (APlayerController* Player = LocalPlayer(Pawn))
        Player->InputStateFlags = (Player->InputStateFlags & ~InputFlag_GestureBusy) | InputFlag_GesturesDone;
    SilenceAndStop(Pawn, 8);
}

bool IsOneOf(FName Sequence, const FName* Names, int32_t Count)
{
    for (int32_t I = 0; I < Count; ++I)
        if (Names[I] == Sequence)
            return true;
    return false;
}

// A draw index below Count from a unit draw: trunc(r × (Count − 0.1)).
int32_t DrawIndex(float Draw, float Span)
{
    // Span lies just under the number of names, so even a draw of exactly 1 stays in range: with
    // 8.9 for nine names, 0.5 gives 4.45 and so 4, and 1 gives 8.
    return int32_t(Draw * Span);
}

void Channel8End(APawn* Pawn, FName Ended)
{
    FAnimChannels* Set = Channels(Pawn);
    const bool bStopGestures = (Pawn->GadgetAnimFlags & GadgetAnimFlag_StopGestures) != 0;
    if (IsOneOf(Ended, Pawn->IdleAnims, 9) || Ended == Pawn->IdleGestureAnims[4] || Ended == Pawn->Action382Anim)
    {
        // A request to stop ends the chain of idles here. The spy just plays nothing further,
        // while the other pawns also reset grip, input flags and channel.
        if (bStopGestures)
        {
            if (!Pawn->bIsSpy)
                GestureStop(Pawn);
            return;
        }
        if (Pawn->bIsSpy)
        {
            // The spy goes from one idle to another drawn at random, possibly the same again. The
            // weight is set at once, because this start has no blend.
            PlayPawnSequence(Pawn, 8, Pawn->IdleAnims[DrawIndex(RandomUnitFloat(), 8.9f)], 4, 0.0f, 1.0f);
            FAnimChannels::SetChannelWeightNow(8, Set, 1.0f);
        }
        else if (Ended != Pawn->IdleGestureAnims[4])
        {
            // Four times in five the next is Action381MercAnim, otherwise an idle from a second
            // draw. After the fifth gesture nothing is started for this pawn.
            const float R = RandomUnitFloat();
            const FName Next = R < 0.8f ? Pawn->Action381MercAnim : Pawn->IdleAnims[DrawIndex(RandomUnitFloat(), 8.9f)];
            PlayPawnSequence(Pawn, 8, Next, 4, 0.1f, 1.0f);
        }
        return;
    }
    if (IsOneOf(Ended, Pawn->IdleGestureAnims, 4) || Ended == Pawn->Action381MercAnim)
    {
        if (bStopGestures)
            GestureStop(Pawn);
        else if (Ended != Pawn->Action381MercAnim)
        {
            // Below 0.3 the fifth gesture is chosen, whose end starts nothing more for a pawn that
            // is not the spy; otherwise one of the first four, from a new draw. Action381MercAnim
            // itself is not followed by anything.
            const float R = RandomUnitFloat();
            const FName Next =
                R < 0.3f ? Pawn->IdleGestureAnims[4] : Pawn->IdleGestureAnims[DrawIndex(RandomUnitFloat(), 3.9f)];
            PlayPawnSequence(Pawn, 8, Next, 4, 0.1f, 1.0f);
        }
        return;
    }
    if (Ended == Pawn->Channel8OneShotAnimA || Ended == Pawn->Channel8OneShotAnimB)
    {
        StepToZero(Pawn, 8);
        return;
    }
    // Value and sequence must both fit, so a draw sequence that ends after the value has moved on
    // does not put the weapon in hand.
    if (Pawn->WeaponLoaded == 5 && (Ended == Pawn->StandDrawAnim || Ended == Pawn->CrouchDrawAnim))
    {
        // The draw is over: the weapon is in hand.
        Pawn->WeaponLoaded = 3;
        Pawn->PawnFlags &= ~(PawnFlag_Drawing | PawnFlag_Holstering);
        // Only the machine that steers the pawn sends the new state, and only while the pawn is
        // walking; in other states the controller keeps its own.
        AController* C = Pawn->Controller;
        if (C && C->msNetwork.RemoteRole != ROLE_AutonomousProxy && Pawn->PawnState == PawnStates::Walking)
            SendChangeState(C, FName(u"SpyWalking2H"));
    }
    else if (Pawn->WeaponLoaded == 4 && (Ended == Pawn->StandHolsterAnim || Ended == Pawn->CrouchHolsterAnim))
    {
        // The counterpart of the draw: 4 becomes 1, as 5 became 3 above. Both weapon bits are
        // dropped, whichever was up.
        Pawn->WeaponLoaded = 1;
        Pawn->PawnFlags &= ~(PawnFlag_Drawing | PawnFlag_Holstering);
    }
    // Reached after a draw, a holster or any sequence not named above: channel 8 is stepped down
    // to zero weight.
    StepToZero(Pawn, 8);
}

void MercAuxEnd(APawn* Pawn)
{
    // Dropped in any physics mode, while the grip and the input flags are reset only when the pawn
    // walks.
    Pawn->PawnFlags &= ~PawnFlag_AimGridHolds;
    if (IsWalking(Pawn))
    {
        Pawn->WeaponGripMode = 1;
        if (APlayerController* Player = LocalPlayer(Pawn))
            Player->InputStateFlags = (Player->InputStateFlags & ~InputFlag_GestureBusy) | InputFlag_GesturesDone;
    }
    // The inventory's notice (code 6) is sent by the inventory code once it
    // has a manager on the controller.
    SilenceAndStop(Pawn, 8);
}

void RootEnd(APawn* Pawn, int32_t Channel, FName Ended)
{
    FAnimChannels* Set = Channels(Pawn);
    switch (Channel)
    {
    case 0:
        // A result of 0 means that the sequence has no row, and then nothing follows its end.
        if (const int32_t Number = FindChannel0EndGroup(Pawn, Ended))
            Group(Pawn, Number, Ended);
        break;
    case 1:
        FAnimChannels::SetChannelBlend(1, Set, 0.05f, 0.0f, false);
        // The run start, played by CrouchAndRun, hands over to the walk layers, so they are
        // cleared only after other sequences.
        if (Ended != Pawn->RunStartAnim)
            ClearBaseLayers(Pawn);
        break;
    case 8: Channel8End(Pawn, Ended); break;
    case 10:
        // A null controller is harmless here, as the cast then gives null; the spy's flag is left
        // alone.
        if (!Pawn->bIsSpy)
            if (auto* Player = Cast<APlayerController>(Pawn->Controller))
                Player->InputStateFlags &= ~InputFlag_GestureBusy;
        // Blends channel 10 out only when it is neither holding now nor set to hold at its end;
        // otherwise the held pose would fade away.
        if (!FAnimChannels::ChannelHolds(Set, 10, nullptr) && !(Set && Set->GetChannel(10) &&
                                                                 Set->GetChannel(10)->HoldsAtEnd()))
            FAnimChannels::SetChannelBlend(10, Set, 0.3f, 0.0f, false);
        if (IsWalking(Pawn) && Pawn->WeaponGripMode == 0)
            Pawn->WeaponGripMode = 1;
        break;
    case 11:
        if (Ended == Pawn->Channel11OneShotAnim)
            StepToZero(Pawn, 11);
        break;
    case 13: FAnimChannels::SetChannelBlend(13, Set, 0.3f, 0.0f, false); break;
    default: break;
    }
}

// Uses the pawn's list of names when the node does not exist, so an end can be matched to its node
// either way.
FName NodeName(const APawn* Pawn, const FAnimChannels* Node, EPawnAnimNode Which)
{
    return Node ? Node->Name : Pawn->AnimNodeNames[Which];
}
} // namespace

int32_t FindChannel0EndGroupInOrder(const APawn* Pawn, FName Sequence)
{
    // Rows whose field is unset hold None, so a search for None would match the first of them; it
    // is refused here. 0 is free to mean no group, as the table's numbers start at 1.
    if (!Pawn || Sequence.IsNone())
        return 0;
    const FEndIndex& Index = EndIndex(*Pawn);
    const auto* Base = reinterpret_cast<const char*>(Pawn);
    // The first match wins, which gives a sequence listed twice the group of its earlier row. The
    // class lookup has to agree with this walk.
    for (int32_t I = 0; I < RowCount; ++I)
        if (*reinterpret_cast<const FName*>(Base + Index.Offset[I]) == Sequence)
            return Index.Group[I];
    return 0;
}

int32_t FindChannel0EndGroup(const APawn* Pawn, FName Sequence)
{
    // Gives the same answer as the ordered walk, but by way of the class lookup when the pawn's
    // names are those of its class.
    if (!Pawn || Sequence.IsNone())
        return 0;
    const FClassEndLookup* Lookup = ClassLookupFor(*Pawn);
    if (!Lookup)
        return FindChannel0EndGroupInOrder(Pawn, Sequence);
    const FClassEndLookup::FSlot* Found = Lookup->Find(Sequence);
    // A miss is final and the table is not walked, so a changed name is found only if the change
    // was announced through NoteSequenceNamesChanged.
    if (!Found)
        return 0;
    // A cheap guard against a name changed without notice: the row the
    // defaults matched must still hold the name here.
    const auto* Base = reinterpret_cast<const char*>(Pawn);
    if (*reinterpret_cast<const FName*>(Base + Found->Offset) != Sequence)
        return FindChannel0EndGroupInOrder(Pawn, Sequence);
    return Found->Group;
}

void NoteSequenceNamesChanged()
{
    // Nothing is rebuilt here: the stored verdict and entries carry the old number, fail their
    // comparison and are made again at the next lookup. The count starts at 1, so a verdict that
    // was never filled, with 0, does not match.
    ++GSequenceNamesGeneration;
}

void PawnSeqAnimEnd(APawn* Pawn, FName Node, int32_t Channel, FName Sequence)
{
    if (!Pawn || Sequence.IsNone())
        return;
    // Takes all ends of the base node, but only two sequences on its channel 0 have an effect:
    // they restore the walk in the set that fits the stance.
    if (Node == NodeName(Pawn, Pawn->BaseAnimNode, PAN_Base))
    {
        if (Channel == 0 && (Sequence == Pawn->BaseNodeAnimA || Sequence == Pawn->BaseNodeAnimB))
        {
            InstallMoveAnimSet(Pawn, IsCrouched(Pawn) ? MAS_Crouch : MAS_Stand, false, false);
            State(Pawn, u"PawnWalking", PawnStates::Walking);
        }
        return;
    }
    // Of the auxiliary nodes the first and the fourth are listened to, on any channel and for any
    // sequence.
    if (Node == NodeName(Pawn, Pawn->MercAuxAnimNodes[0], EPawnAnimNode(PAN_MercAux0)) ||
        Node == NodeName(Pawn, Pawn->MercAuxAnimNodes[3], EPawnAnimNode(PAN_MercAux0 + 3)))
    {
        MercAuxEnd(Pawn);
        return;
    }
    if (Node == FName(u"RootNode"))
        RootEnd(Pawn, Channel, Sequence);
}

void RelayPawnAnimEnd(APawn* Pawn, FName Node, int32_t Slot)
{
    FAnimChannels* Root = Channels(Pawn);
    if (!Pawn || !Root)
        return;
    // The group itself may be meant, so its own name is compared before the search inside it.
    FAnimChannel* Found = Root->Name == Node ? Root : Root->FindByName(Node);
    // The cast below holds only for a channel that is a group, so a plain channel of that name
    // ends the relay here.
    if (!Found || !Found->IsGroup())
        return;
    auto* Group = static_cast<FAnimChannels*>(Found);
    // Slot comes from the caller and is checked against the array before use; empty places are
    // passed over too.
    if (Slot < 0 || Slot >= Group->Channels.Num() || !Group->Channels[Slot])
        return;
    const FName Sequence = Group->ChannelAnimName(Slot);
    if (Sequence.IsNone())
        return;
    // The controller is told first, and also for a dead pawn. Its script event takes precedence,
    // and the native hook is called only when the script has none.
    if (AController* C = Pawn->Controller)
    {
        FScriptEventCall Call(C, FName(u"CtrlSeqAnimEnd"));
        if (Call.IsFound())
            Call.Add(FScriptEventValue(Node.GetIndex()))
                .Add(FScriptEventValue(Slot))
                .Add(FScriptEventValue(Sequence.GetIndex()))
                .Call();
        else if (GControllerHooks)
            GControllerHooks->CtrlSeqAnimEnd(C, Node, Slot, Sequence);
    }
    // Tested after the controller's turn, so a pawn that dies during that call gets no follow-up
    // sequence either.
    if (Pawn->Health <= 0)
        return;
    // A script version of the event replaces the native one entirely: PawnSeqAnimEnd runs here
    // only if the pawn's script has no such event.
    FScriptEventCall Call(Pawn, FName(u"SeqAnimEnd"));
    if (Call.IsFound())
        Call.Add(FScriptEventValue(Node.GetIndex())).Add(FScriptEventValue(Slot)).Add(FScriptEventValue(Sequence.GetIndex())).Call();
    else
        PawnSeqAnimEnd(Pawn, Node, Slot, Sequence);
}
