/*
 * Rebuilds a pawn's actions, posture, physics mode, script state and animation channels so that
 * they agree with its PawnState. ResetActionState is the centre: it stops the running action, puts
 * back what that disturbed, takes over received values on an uncontrolled proxy, and then applies
 * the matching row of StateResets, whose setup function starts the animations. The begin-play
 * hooks lead into it. Separately, RunAfterSequence and ResumeWalkingAfterSequence carry a pawn
 * from a finished sequence into walking, and the two InInteraction functions handle entering and
 * leaving that state.
 */
#include "pawn/core/PawnReset.h"

#include "engine/actor/ControllerRecords.h"
#include "engine/actor/PawnTypes.h"
#include "mesh_anim/skeletal/SkeletalMeshInstance.h"
#include "mesh_anim/skeletal/anim/AnimChannel.h"
#include "pawn/actions/ActionDispatch.h"
#include "pawn/actions/BasicActions.h"
#include "pawn/actions/MoveAnimSets.h"
#include "pawn/actions/SequenceEnd.h"
#include "pawn/core/PawnBoneControllers.h"
#include "pawn/core/PawnEffects.h"
#include "pawn/core/PawnMesh.h"
#include "pawn/core/PawnPhysics.h"
#include "pawn/core/PawnPostures.h"
#include "pawn/movement/PipeFireMix.h"

#include <cmath>
#include <iterator>

namespace
{
constexpr int32_t PlayFlagsDefault = 9;
constexpr uint32_t PawnFlag_NoBinocular = 1u << 5;
constexpr uint32_t MoveFlag_NoStand = 0x10; // the sequence left the pawn where it cannot stand

// An unset sequence name leaves the channel as it is; it does not stop what is playing there.
void Play(APawn* Pawn, int32_t Channel, FName Sequence, int32_t Flags = PlayFlagsDefault, float Rate = 1.0f)
{
    FAnimChannels* Channels = PawnChannels(Pawn);
    if (Channels && !Sequence.IsNone())
        Channels->PlayOnChannel(Channel, Sequence, Flags, 0.0f, Rate, 0.0f, FName());
}

void Fade(APawn* Pawn)
{
    // A blend time of 0 takes channels 1 to 7 down at once. Setups that start something on those
    // channels must therefore fade first and play afterwards.
    FadeActionChannels(Pawn, 0.0f);
}

FName StateAnim(const APawn* Pawn, uint8_t State)
{
    // A state beyond the table yields an unset name, which Play ignores, so an odd PawnState
    // cannot index past the array.
    return State < PawnStates::Count ? Pawn->StateBaseAnims[State] : FName();
}

void PlayStateBase(APawn* Pawn)
{
    Play(Pawn, 0, StateAnim(Pawn, Pawn->PawnState));
}

void KnockOut(APawn* Pawn)
{
    // The actor's two knock-out operations: no look control, feet down.
    ReplaceLookControlFlags(Pawn, 0, 0.1f);
    SetFootPlacementBlend(Pawn, false, 0.1f);
}

// What re-entering each movement state sets up once the script state and
// physics mode are in place, by PawnState.
void SetupWalking(APawn* Pawn)
{
    Pawn->PawnFlags &= ~PawnFlag_NoBinocular;
    // ResetActionState puts bBinocularOn back after stopping the action, so the flag here still
    // tells whether the binocular was in use and its action has to be started again.
    if (Pawn->bIsSpy && Pawn->bBinocularOn)
        DispatchAction(Pawn, 248);
    // Resuming the last root-motion action waits for the roll replication
    // flag of the pawn's network updates.
}
void SetupInTheAir(APawn* Pawn)
{
    // The whole condition selects the action: a spy whose WeaponLoaded is anything but 1 gets 258,
    // everyone else gets 20.
    DispatchAction(Pawn, Pawn->bIsSpy && Pawn->WeaponLoaded != 1 ? 258 : 20);
}
void SetupLedge(APawn* Pawn)
{
    Fade(Pawn);
    FAnimChannels* Channels = PawnChannels(Pawn);
    // Both shimmy sequences are started and then silenced, so they are loaded on their channels
    // while the hang on channel 0 is what shows.
    Play(Pawn, 6, Pawn->LedgeShimmyAnimA, PlayFlagsDefault, Pawn->AnimRates.LedgeAnimRate);
    Play(Pawn, 7, Pawn->LedgeShimmyAnimB, PlayFlagsDefault, Pawn->AnimRates.LedgeAnimRate);
    FAnimChannels::SilenceChannel(Channels, 6);
    FAnimChannels::SilenceChannel(Channels, 7);
    Play(Pawn, 0, Pawn->LedgeHangAnim);
}
void SetupRootMotion(APawn* Pawn)
{
    // No recorded action means there is nothing to resume, and the pawn keeps what the common
    // steps left.
    if (Pawn->LastRootMotionAction <= 0)
        return;
    DispatchAction(Pawn, Pawn->LastRootMotionAction);
    // The position is set after the dispatch, since it is the action that starts the sequence on
    // channel 0. This puts the copy at the frame that was replicated with the action.
    if (FAnimChannel* C = PawnChannels(Pawn) ? PawnChannels(Pawn)->GetChannel(0) : nullptr)
        C->SetPosition(Pawn->RootMotionFrame);
}
void SetupPipeV(APawn* Pawn)
{
    Fade(Pawn);
    PlayStateBase(Pawn);
    // Channel 4 is among those Fade clears, so the upper-body animation has to start after it.
    Play(Pawn, 4, Pawn->StateUpperAnims[PawnStates::OnPipeV]);
}
void SetupFadeAndBase(APawn* Pawn)
{
    Fade(Pawn);
    PlayStateBase(Pawn);
}
void SetupPipeH4P(APawn* Pawn, uint8_t PostureCode)
{
    Fade(Pawn);
    SetPosture(Pawn, PostureCode);
    PlayStateBase(Pawn);
}
void SetupPipeHFire(APawn* Pawn)
{
    SetupFadeAndBase(Pawn);
    // The pipe channels are set up before the hacking action, which is dispatched on top of them.
    SetupPipeChannelsB(Pawn);
    if (Pawn->bIsHackingOnPipe)
        DispatchAction(Pawn, 47);
}
void SetupLadder(APawn* Pawn)
{
    Fade(Pawn);
    Pawn->bIsStopped = 0;
    PlayStateBase(Pawn);
}
void SetupGrab(APawn* Pawn, bool bGrabbed)
{
    // Entry 0 plays on the mesh's channel 0, and entries 1 to 3 go to channels 0 to 2 of the first
    // auxiliary node. Unset entries are skipped.
    const FName* Anims = bGrabbed ? Pawn->GrabbedAnims : Pawn->GrabbingAnims;
    Play(Pawn, 0, Anims[0], bGrabbed ? 256 : PlayFlagsDefault, Pawn->AnimRates.GrabAnimRate);
    if (FAnimChannel* C = PawnChannels(Pawn) ? PawnChannels(Pawn)->GetChannel(0) : nullptr)
        if (bGrabbed)
            C->SetPosition(1.0f);
    if (FAnimChannels* Node = Pawn->AuxAnimNodes[0])
        for (int32_t I = 0; I < 3; ++I)
            if (!Anims[I + 1].IsNone())
                Node->PlayOnChannel(I, Anims[I + 1], I == 0 && !bGrabbed ? 41 : PlayFlagsDefault, 0.0f,
                                    Pawn->AnimRates.GrabAnimRate, 0.0f, FName());
    // The partner: the one remembered for the pawn, or the pawn it is linked to.
    if (bGrabbed)
    {
        // An existing link is kept; failing that the saved partner is used, and then GrabPartner.
        // All of them may be null, in which case the pawn is left without a partner.
        if (!Pawn->HoldingPawn)
            Pawn->HoldingPawn = Pawn->SavedGrabbingPawn ? Pawn->SavedGrabbingPawn : Pawn->GrabPartner;
        // The partner is pointed back at this pawn, so both ends of the grab agree whichever of
        // the two is rebuilt first.
        if (Pawn->HoldingPawn)
            Pawn->HoldingPawn->HeldPawn = Pawn;
        // The Grabbed row has already switched physics to Follow, and this gives it the pawn to
        // follow.
        Pawn->FollowTarget = Pawn->HoldingPawn;
    }
    else
    {
        if (!Pawn->HeldPawn)
            Pawn->HeldPawn = Pawn->SavedPawnGrabbed ? Pawn->SavedPawnGrabbed : Pawn->GrabPartner;
        if (Pawn->HeldPawn)
            Pawn->HeldPawn->HoldingPawn = Pawn;
    }
}
void SetupZipLine(APawn* Pawn)
{
    Fade(Pawn);
    PlayStateBase(Pawn);
}
void SetupHyperCrouch(APawn* Pawn)
{
    Fade(Pawn);
    // Set before the channel check, so a pawn without a mesh still gets the lying shape.
    SetPosture(Pawn, Postures::Lying);
    FAnimChannels* Channels = PawnChannels(Pawn);
    if (!Channels)
        return;
    Play(Pawn, 0, Pawn->HyperCrouchAnims[0]);
    if (FAnimChannels* Node = Pawn->AuxAnimNodes[5])
    {
        // The auxiliary node is hung into mesh channel 4 at full weight, so the walk and run
        // played inside it drive the body together with the base on channel 0. It has to come
        // after Fade, which clears channel 4.
        Channels->InstallChannel(4, Node, 0, 0.0f);
        FAnimChannels::SetChannelWeightNow(4, Channels, 1.0f);
        const float Rate = Pawn->AnimRates.WalkAnimRate;
        for (int32_t I = 0; I < 2; ++I)
            if (!Pawn->HyperCrouchAnims[I + 1].IsNone())
                Node->PlayOnChannel(I, Pawn->HyperCrouchAnims[I + 1], PlayFlagsDefault, 0.0f, Rate, 0.0f, FName());
        // Run is started but silenced, so the pawn begins with the walk.
        FAnimChannels::SilenceChannel(Node, 1);
        FVector Motion;
        if (FAnimChannel* Walk = Node->GetChannel(0))
        {
            Walk->GetTotalMotion(Motion, nullptr);
            // The speed is taken from the sequence's own horizontal motion, so movement matches
            // the animation. A total motion of (120, 50, 8) gives 130, as Z is left out. Without
            // the channel the earlier speed stays.
            Pawn->HyperCrouchWalkSpeed = std::sqrt(Motion.X * Motion.X + Motion.Y * Motion.Y);
        }
        if (FAnimChannel* Run = Node->GetChannel(1))
        {
            Run->GetTotalMotion(Motion, nullptr);
            Pawn->HyperCrouchRunSpeed = std::sqrt(Motion.X * Motion.X + Motion.Y * Motion.Y);
        }
    }
}
void SetupKO(APawn* Pawn)
{
    KnockOut(Pawn);
    Play(Pawn, 0, StateAnim(Pawn, PawnStates::KO), 8);
}
void SetupFallKO(APawn* Pawn)
{
    EnterSecondPosture(Pawn);
    KnockOut(Pawn);
    // A rate of 0 holds the sequence where it starts, so the pose is set without playing on.
    Play(Pawn, 0, StateAnim(Pawn, PawnStates::FallKO), 8, 0.0f);
}
void SetupSprint(APawn* Pawn)
{
    Fade(Pawn);
    DispatchAction(Pawn, 24);
}
void SetupTerminate(APawn* Pawn)
{
    // Two rows share this setup, so the animation is looked up by the current PawnState and not by
    // a fixed one. Fade may follow because it does not touch channel 0.
    Play(Pawn, 0, StateAnim(Pawn, Pawn->PawnState), 8);
    Fade(Pawn);
}
void SetupHyperCrouchKO(APawn* Pawn)
{
    Fade(Pawn);
    KnockOut(Pawn);
    Play(Pawn, 0, StateAnim(Pawn, PawnStates::HyperCrouchKO), 8);
    SetPosture(Pawn, Postures::Lying);
}
void SetupDrone(APawn* Pawn)
{
    // Channel 11 lies outside the channels Fade takes down, so the drone animation survives the
    // call below.
    if (FAnimChannels* Channels = PawnChannels(Pawn); Channels && !Pawn->DroneAnim.IsNone())
        Channels->PlayOnChannel(11, Pawn->DroneAnim, 12, 0.2f, 1.0f, 0.0f, FName(u"Spine1"));
    Fade(Pawn);
}

// One row of the rebuild table, looked up by State. A null Setup means that the physics mode and
// script state are all the row has to restore.
struct FStateReset
{
    uint8_t State;
    const char16_t* ScriptState; // null: the script state is left as it is
    int32_t Physics;             // -1: the physics mode is left as it is
    void (*Setup)(APawn*);
};

// States 14, 19, 20 and any above 32 rebuild nothing beyond the common steps.
const FStateReset StateResets[] = {
    {PawnStates::Walking, u"PawnWalking", -1, &SetupWalking},
    {PawnStates::InTheAir, u"PawnInTheAir", -1, &SetupInTheAir},
    {PawnStates::HangingOnLedge, u"PawnHangingOnLedge", PawnPhysics::OnLedge, &SetupLedge},
    {PawnStates::RootMotion, nullptr, -1, &SetupRootMotion},
    {PawnStates::OnPipeV, u"PawnOnPipeV", PawnPhysics::OnPipeV, &SetupPipeV},
    {PawnStates::OnPipeH, u"PawnOnPipeH", PawnPhysics::OnPipeH, &SetupFadeAndBase},
    {PawnStates::OnPipeH4P, u"PawnOnPipeH4P", PawnPhysics::OnPipeH, [](APawn* P) { SetupPipeH4P(P, Postures::PipeHang); }},
    {PawnStates::OnPipeH4PFire, u"PawnOnPipeH4PFire", PawnPhysics::OnPipeH,
     [](APawn* P) {
         // The posture and base animation come first, then the pipe channels, and the hacking
         // action last, in the same order as SetupPipeHFire.
         SetupPipeH4P(P, Postures::PipeFire);
         SetupPipeChannelsA(P);
         if (P->bIsHackingOnPipe)
             DispatchAction(P, 47);
     }},
    {PawnStates::OnPipeHFire, u"PawnOnPipeHFire", PawnPhysics::OnPipeH, &SetupPipeHFire},
    {PawnStates::OnFence, u"PawnOnFence", PawnPhysics::OnFence, &SetupFadeAndBase},
    {PawnStates::OnLadder, u"PawnOnLadder", PawnPhysics::OnLadder, &SetupLadder},
    {PawnStates::Grabbed, u"s_PawnGrabbed", PawnPhysics::Follow, [](APawn* P) { SetupGrab(P, true); }},
    {PawnStates::Grabbing, u"s_GrabbingPawn", -1, [](APawn* P) { SetupGrab(P, false); }},
    {PawnStates::OnZipLine, u"PawnOnZipLine", PawnPhysics::OnZipLine, &SetupZipLine},
    {PawnStates::SladF, u"PawnSladF", PawnPhysics::Walking, &SetupFadeAndBase},
    {PawnStates::SladM, u"PawnSladM", PawnPhysics::Walking, &Fade},
    {PawnStates::HyperCrouched, u"PawnIsHyperCrouched", -1, &SetupHyperCrouch},
    {PawnStates::KO, u"PawnKO", -1, &SetupKO},
    {PawnStates::FallKO, u"PawnFallKO", PawnPhysics::Falling, &SetupFallKO},
    {PawnStates::Sprint, u"PawnSprint", -1, &SetupSprint},
    {PawnStates::Dead, u"PawnDead", -1, nullptr},
    {PawnStates::Terminate, u"TerminatePawn", -1, &SetupTerminate},
    {PawnStates::Terminated, u"TerminatedPawn", -1, &SetupTerminate},
    {PawnStates::InInteraction, u"InInteraction", -1, nullptr},
    {PawnStates::WalkHacking, u"PawnWalkHacking", -1, [](APawn* P) { DispatchAction(P, 371); }},
    {PawnStates::HookFall, u"PawnHookFall", -1, [](APawn* P) { DispatchAction(P, 247); }},
    {PawnStates::HyperCrouchKO, u"PawnHyperCrouchKO", PawnPhysics::HyperCrouching, &SetupHyperCrouchKO},
    {PawnStates::HookLand, u"PawnHookLand", -1, nullptr},
    {PawnStates::MercDrone, u"MercDrone", -1, &SetupDrone},
};

// A null result tells the caller to stop after the common steps. The first matching row wins, so a
// state should appear once.
const FStateReset* FindStateReset(uint8_t State)
{
    for (const FStateReset& Row : StateResets)
        if (Row.State == State)
            return &Row;
    return nullptr;
}

// A client's copy that has just become relevant takes the values received
// with it, each once and only while fresh.
void RestoreReceivedState(APawn* Pawn)
{
    const float Now = Pawn->LevelTimeSeconds();
    // Using a value sets its stamp to 10 seconds ago, which is what makes it count once. This
    // holds as long as StateRestoreWindow is not above 10.
    auto Fresh = [Now](float Stamp) { return Now - Stamp < StateRestoreWindow; };
    if (Fresh(Pawn->StateRestoreTime))
    {
        // The previous value moves along just when the current one really changes; otherwise a
        // repeated restore would lose it.
        if (Pawn->iCurrentGE != Pawn->SavedCurrentGE)
        {
            Pawn->iPreviousGE = Pawn->iCurrentGE;
            Pawn->iCurrentGE = Pawn->SavedCurrentGE;
        }
        // Must come before the grab block below, which tests the restored state.
        Pawn->PawnState = Pawn->SavedPawnState;
        Pawn->StateRestoreTime = Now - 10.0f;
    }
    // The stamp is used up even when the pawn is not in the Grabbed state, so a late change of
    // state does not pick up an old partner.
    if (Fresh(Pawn->GrabRestoreTime))
    {
        if (Pawn->PawnState == PawnStates::Grabbed)
            Pawn->HoldingPawn = Pawn->SavedGrabbingPawn;
        Pawn->GrabRestoreTime = Now - 10.0f;
    }
    if (Fresh(Pawn->StrikeRestoreTime))
    {
        Pawn->StrikeTarget = Pawn->SavedStrikeTarget;
        Pawn->StrikeRestoreTime = Now - 10.0f;
    }
    if (Fresh(Pawn->HackRestoreTime))
    {
        Pawn->HackedActor = Pawn->SavedHackedActor;
        Pawn->HackRestoreTime = Now - 10.0f;
    }
    if (Fresh(Pawn->CoopRestoreTime))
    {
        Pawn->PawnCoop = Pawn->SavedPawnCoop;
        Pawn->CoopRestoreTime = Now - 10.0f;
    }
}

FVector Facing(const APawn* Pawn)
{
    const FVector D = RotatorToDirection(Pawn->msPosition.Rotation);
    // The direction is flattened and brought back to unit length, so looking up or down does not
    // slow the pawn. A direction of (0.6, 0, 0.8) becomes (1, 0, 0), while one straight up gives
    // zero.
    const FVector Flat(D.X, D.Y, 0.0f);
    return Flat.IsNullVector() ? Flat : Flat.UnitCopy();
}

bool Crouched(const APawn* Pawn)
{
    return (Pawn->MoveFlags & MoveFlag_IsCrouched) != 0;
}

// The opening both continuations share.
void OpenContinuation(APawn* Pawn)
{
    // Forgets the queued action, so that it cannot be taken for one belonging to the walk that
    // follows.
    Pawn->LastQueuedAction = 0;
    ClearBaseLayers(Pawn);
}

void PlayRunStart(APawn* Pawn)
{
    if (FAnimChannels* Channels = PawnChannels(Pawn); Channels && !Pawn->RunStartAnim.IsNone())
    {
        Channels->PlayOnChannel(1, Pawn->RunStartAnim, 1, 0.1f, 1.0f, 0.0f, FName());
        FAnimChannels::SetChannelWeightNow(1, Channels, 1.0f);
    }
}

void CloseContinuation(APawn* Pawn)
{
    Pawn->PawnFlags |= PawnFlag_AutoGrabAllowed;
    const FVector Up(0.0f, 0.0f, 1.0f);
    // The floor direction is given as straight up, since the sequence has left no floor result to
    // pass on here.
    SetPawnPhysics(Pawn, PawnPhysics::Walking, nullptr, &Up);
    EnterPawnState(Pawn, u"PawnWalking", PawnStates::Walking);
}
} // namespace

void ClearBaseLayers(APawn* Pawn)
{
    // Called for its side effect: the mesh instance is made if missing before the base node is
    // used.
    PawnSkeletalInstance(Pawn);
    for (int32_t I = 1; I <= 4; ++I)
        FAnimChannels::SilenceChannel(Pawn->BaseAnimNode, I);
}

void BlendChannelRange(APawn* Pawn, int32_t First, int32_t End, float Step)
{
    FAnimChannels* Channels = PawnChannels(Pawn);
    // End is exclusive, so 1 and 8 cover channels 1 to 7. A pawn without channels skips the loop.
    for (int32_t I = First; Channels && I < End; ++I)
        FAnimChannels::StepChannelWeight(Channels, I, 0.0f, Step);
}

void FadeActionChannels(APawn* Pawn, float BlendTime)
{
    FAnimChannels* Channels = PawnChannels(Pawn);
    if (!Channels)
        return;
    if (BlendTime == 0.0f)
    {
        // A step of 1 takes a full weight to 0 in one go. The play bits are cleared as well, so
        // that the channels do not stay marked as playing.
        BlendChannelRange(Pawn, 1, 8, 1.0f);
        for (int32_t I = 1; I <= 7; ++I)
            FAnimChannels::ClearPlayBits(Channels, I);
    }
    else
        for (int32_t I = 1; I <= 7; ++I)
            FAnimChannels::SetChannelBlend(I, Channels, BlendTime, 0.0f, true);
    // These three fade over 0.15 whatever BlendTime says, even when the others are cut at once.
    // Channel 0 is left alone, so the base animation carries on.
    for (int32_t I : {16, 17, 15})
        FAnimChannels::SetChannelBlend(I, Channels, 0.15f, 0.0f, false);
}

void ResetActionState(APawn* Pawn)
{
    if (!Pawn)
        return;
    // Stopping the action may overwrite these four, so they are noted first and put back
    // afterwards.
    const uint8_t Binocular = Pawn->bBinocularOn;
    const uint8_t WeaponLoaded = Pawn->WeaponLoaded;
    const uint8_t State = Pawn->PawnState;
    const bool bWasCrouched = Crouched(Pawn);

    DispatchAction(Pawn, 0);
    Pawn->MoveFlags = bWasCrouched ? (Pawn->MoveFlags | MoveFlag_IsCrouched) : (Pawn->MoveFlags & ~MoveFlag_IsCrouched);
    // A pawn without a controller takes the replicated starting value, which can show a draw or
    // holster in progress.
    Pawn->WeaponLoaded = Pawn->Controller ? WeaponLoaded : Pawn->InitWeaponLoaded;
    Pawn->bBinocularOn = Binocular;
    // The hand IK goes off with the limb controllers' blend (their own work);
    // nothing here holds a hand.
    if (State != 0)
        Pawn->PawnState = State;
    // Has to follow the line that puts PawnState back, because a freshly received state must win
    // over the noted one.
    if (Pawn->msNetwork.Role == ROLE_SimulatedProxy && !Pawn->Controller)
        RestoreReceivedState(Pawn);

    // The posture action restores the crouch flag: flip it so the action runs.
    if (Crouched(Pawn))
    {
        // For a crouched pawn the flag is cleared and action 2 sets it again; for a standing one
        // it is set and action 1 clears it. Left as it was, the flag would make the action look
        // already done.
        Pawn->MoveFlags &= ~MoveFlag_IsCrouched;
        DispatchAction(Pawn, 2);
    }
    else
    {
        Pawn->MoveFlags |= MoveFlag_IsCrouched;
        DispatchAction(Pawn, 1);
    }

    // The instance must exist before the setup functions ask for its channels.
    PawnSkeletalInstance(Pawn);
    const FStateReset* Row = FindStateReset(Pawn->PawnState);
    if (!Row)
        return;
    // Changing physics or script state may alter PawnState. It is noted here and written back
    // before Setup, which reads it to choose animations.
    const uint8_t Target = Pawn->PawnState;
    if (Row->Physics >= 0)
        SetPawnPhysics(Pawn, uint8_t(Row->Physics), nullptr, nullptr);
    if (Row->ScriptState)
        EnterPawnState(Pawn, Row->ScriptState, Target);
    Pawn->PawnState = Target;
    if (Row->Setup)
        Row->Setup(Pawn);
}

void PawnPostBeginPlay(APawn* Pawn)
{
    // A new pawn may sit where an old one did: the end-of-sequence chain must
    // not trust what it knew of the old one's names.
    NoteSequenceNamesChanged();
    Pawn->EyeHeight = Pawn->BaseEyeHeight;
    Pawn->PhysicsChangeYaw = Pawn->msPosition.Rotation.Yaw;
    Pawn->CoopMoveStartLocation = Pawn->msPosition.Location;
    Pawn->NetViewPitch = Pawn->msPosition.Rotation.Pitch;
    Pawn->NetYaw = Pawn->msPosition.Rotation.Yaw;
    Pawn->NetViewYaw = Pawn->msPosition.Rotation.Roll;
    Pawn->CurrentVisionMode = 5;
    // The shape starts from the standing cylinder, and a state rebuild further down may replace it
    // with a crouched or lying one.
    Pawn->CollisionCylinder = StandCylinder(Pawn);
    Pawn->ApplyCollisionCylinder();
    BuildLimbControllers(Pawn);
    for (FTimedEffect& Effect : Pawn->TimedEffects)
        Effect = FTimedEffect();
    // A placed pawn of a level whose pawns get their own AI controller is
    // given one by the AI's spawn service; a client's copy rebuilds its state.
    if (Pawn->Health > 0 && !(Pawn->MoveFlags & (1u << 18)) && Pawn->msNetwork.Role != ROLE_Authority)
        ResetActionState(Pawn);
}

void PawnPostNetBeginPlay(APawn* Pawn)
{
    Pawn->PostNetCounter = -10;
    if (Pawn->msNetwork.Role == ROLE_Authority)
    {
        // The authority rebuilds whatever the state is, while a client's copy does so just when a
        // state other than 0 has arrived.
        ResetActionState(Pawn);
        return;
    }
    if (auto* Player = Cast<APlayerController>(Pawn->Owner))
    {
        // Links are filled in where missing and never replaced, because the controller or the pawn
        // may have received its own value already. An owner that is not a player controller is
        // passed over.
        if (!Player->Pawn)
            Player->Pawn = Pawn;
        if (!Pawn->PlayerReplicationInfo && Player->PlayerReplicationInfo)
            Pawn->PlayerReplicationInfo = Player->PlayerReplicationInfo;
    }
    if (Pawn->PawnState != 0)
        ResetActionState(Pawn);
}

void InInteractionBeginState(APawn* Pawn)
{
    // Foot placement is turned on for spies and for pawns without a controller, unless the
    // no-binocular flag is set. A controlled pawn that is not a spy is left out.
    if (!(Pawn->Controller && !Pawn->bIsSpy) && !(Pawn->PawnFlags & PawnFlag_NoBinocular))
    {
        Pawn->IKType |= IK_FootAndAim;
        SetFootPlacementBlend(Pawn, true, 0.2f);
    }
    SetLookControlFlags(Pawn, IK_HeadLook, false);
    Pawn->TargetElementId = -1;
    Pawn->PawnState = PawnStates::InInteraction;
    FadeMeshChannels(Pawn, 1, 7);
}

void InInteractionEndState(APawn* Pawn)
{
    // The same pawns are left out as on entry, but the no-binocular flag is not asked, so the
    // blend also goes off for a pawn that never had it turned on.
    if (!(Pawn->Controller && !Pawn->bIsSpy))
        SetFootPlacementBlend(Pawn, false, 0.2f);
}

void RunAfterSequence(APawn* Pawn)
{
    OpenContinuation(Pawn);
    SetPawnCameraMode(Pawn, 0, false);
    // The crouch set goes in for both cases, and a standing pawn then gets the stand set over it.
    InstallMoveAnimSet(Pawn, MAS_Crouch, false, false);
    PlayRunStart(Pawn);
    if (!Crouched(Pawn))
        InstallMoveAnimSet(Pawn, MAS_Stand, true, true);
    // The desired velocity and the actual speed both start at full RunSpeed, so the pawn runs on
    // without speeding up from rest.
    Pawn->DesiredVelocity = Facing(Pawn) * Pawn->RunSpeed;
    SetSpeedAlongVelocity(Pawn, Pawn->RunSpeed);
    CloseContinuation(Pawn);
}

void SetupHyperCrouchChannels(APawn* Pawn)
{
    if (Pawn)
        SetupHyperCrouch(Pawn);
}

void ResumeWalkingAfterSequence(APawn* Pawn)
{
    OpenContinuation(Pawn);
    // The flag is tested first, so no trace is made when the sequence already rules out standing.
    if (!(Pawn->MoveFlags & MoveFlag_NoStand) && ProbeCollision(Pawn, false))
    {
        SetPawnCameraMode(Pawn, 0, false);
        InstallMoveAnimSet(Pawn, Crouched(Pawn) ? MAS_Crouch : MAS_Stand, true, true);
        PlayRunStart(Pawn);
        // With a RunSpeed of 400 the pawn heads off at 280.
        Pawn->DesiredVelocity = Facing(Pawn) * (0.7f * Pawn->RunSpeed);
    }
    else
    {
        FAnimChannels::SetChannelBlend(4, PawnChannels(Pawn), 2.0f, 1.0f, false);
        // No room to stand, so the pawn is crouched in place. One that is already at crouch height
        // is not lowered again.
        EnterSecondPosture(Pawn);
        SetPawnCameraMode(Pawn, 1, false);
        // With a RunSpeed of 400 the pawn aims for 80 but starts at 200, so it slows into the
        // crouched walk.
        Pawn->DesiredVelocity = Facing(Pawn) * (0.2f * Pawn->RunSpeed);
        SetSpeedAlongVelocity(Pawn, 0.5f * Pawn->RunSpeed);
    }
    // Both branches end here, so the pawn is walking whichever posture was chosen.
    CloseContinuation(Pawn);
}
