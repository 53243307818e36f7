/*
 * Turns a pawn action number into some mix of a sequence, a pawn state, a physics mode and flag
 * changes. RunZipLineAction is the entry: it marks 200 to 210 as running and hands them to
 * RunRideAction, and picks the later numbers in its own switch. Action 217 works through the
 * dispatcher instead, sending 215 to its own pawn and 216 to the partner, so each half runs as an
 * action of its own. The dispatcher finds this code through the range 200 slot, which
 * InstallZipLineActions fills and RemoveZipLineActions empties.
 */
#include "pawn/actions/ZipLineActions.h"

#include "engine/actor/ControllerRecords.h"
#include "mesh_anim/skeletal/anim/AnimChannel.h"
#include "object/script/ScriptVM.h"
#include "pawn/actions/ActionDispatch.h"
#include "pawn/actions/ActionFlags.h"
#include "pawn/actions/BasicActions.h"
#include "pawn/actions/MoveAnimSets.h"
#include "pawn/actions/PipeActions.h"
#include "pawn/core/PawnBoneControllers.h"
#include "pawn/core/PawnEffects.h"
#include "pawn/core/PawnMesh.h"
#include "pawn/core/PawnPhysics.h"
#include "pawn/core/PawnReset.h"
#include "pawn/movement/TraversalEntry.h"
#include "pawn/movement/ZipLineRiding.h"

namespace
{
constexpr uint32_t LookFlag_Eight = 8;
constexpr uint32_t PawnFlag_AimGrid = 0x4000000;
constexpr uint32_t PawnFlag_Bit40 = 0x40;
constexpr uint32_t TraversalFlag_Ride = 0x1;
constexpr uint8_t GrabRelease_Allowed = 2;

bool IsCrouched(const APawn* Pawn)
{
    return (Pawn->MoveFlags & MoveFlag_IsCrouched) != 0;
}

// The line's rate multiplied by SlowMotion: ZipLineAnimRate 1.5 and SlowMotion 0.5 give 0.75.
// Actions 203 to 206 play at this rate, while 202 and 207 to 209 pass ZipLineAnimRate alone.
float ZipRate(const APawn* Pawn)
{
    return Pawn->AnimRates.ZipLineAnimRate * Pawn->SlowMotion;
}

// The common ending of 207, 208 and 209, called once their sequence is playing and
// MoveFlag_AnimDrives is cleared.
void IntoRootMotion(APawn* Pawn)
{
    Pawn->RootMotionMode = 3;
    EnterPawnState(Pawn, u"PawnInRootMotion", PawnStates::RootMotion);
    SetPawnPhysics(Pawn, PawnPhysics::RootMotion, nullptr, nullptr);
}

// 207 and 208: off the line onto a bar, the root motion fitted to the turn.
void OntoBar(APawn* Pawn, int32_t Hand)
{
    // Hand is 0 for 207 and 1 for 208. It picks the sequence and the side of the turn together,
    // and the same Sequence goes to the player and to FitElementTurn, so the fit is made for what
    // plays.
    LeavePosture9(Pawn);
    const FName Sequence = Pawn->ZipLineToBarAnims[Hand];
    PlayPawnSequence(Pawn, 0, Sequence, 0x4, 0.2f, Pawn->AnimRates.ZipLineAnimRate);
    FadeChannel4(PawnChannels(Pawn), Pawn->MoveBlendTime);
    FitElementTurn(Pawn, Sequence, Hand == 1);
    Pawn->MoveFlags &= ~MoveFlag_AnimDrives;
    IntoRootMotion(Pawn);
}

// The held pawn's half of a release, reached as action 216. It marks itself because
// RunZipLineAction does not do so for 216. Unlike OntoBar it leaves MoveFlag_AnimDrives set; that
// flag and RootMotionStage are written last, so they stand whatever the state and physics changes
// did.
void Released(APawn* Pawn)
{
    MarkActionRunning(Pawn);
    Pawn->RootMotionMode = 3;
    PlayPawnSequence(Pawn, 0, Pawn->Action216Anim, 0x100, 0.1f, Pawn->AnimRates.GrabAnimRate);
    EnterPawnState(Pawn, u"PawnInRootMotion", PawnStates::RootMotion);
    SetPawnPhysics(Pawn, PawnPhysics::RootMotion, nullptr, nullptr);
    Pawn->MoveFlags |= MoveFlag_AnimDrives;
    Pawn->PawnFlags |= PawnFlag_Bit40;
    Pawn->RootMotionStage = 1;
}

// 217: this pawn lets go of the one it holds; the partner is released when
// it lives (and, under a server's authority, when it may be released).
void ReleaseGrab(APawn* Pawn)
{
    // The holder's own half goes first. GrabPartner is read only afterwards, so any change the
    // dispatched action makes to it is respected.
    DispatchAction(Pawn, 215);
    if (APawn* Partner = Pawn->GrabPartner)
    {
        // With authority the partner needs GrabReleaseState 2 as well as health; without a
        // controller, or in another role, health above 0 is enough. A dead or refused partner gets
        // no 216 but still loses its HoldingPawn link.
        const bool bAuthority = Partner->Controller && Partner->Controller->msNetwork.Role == ROLE_Authority;
        if (Partner->Health > 0 && (!bAuthority || Partner->GrabReleaseState == GrabRelease_Allowed))
            DispatchAction(Partner, 216);
        Partner->HoldingPawn = nullptr;
    }
    Pawn->HeldPawn = nullptr;
}

void HookFall(APawn* Pawn)
{
    // This fade takes the blend time in force before the fall, so it has to come before
    // MoveBlendTime becomes 0.25 below.
    FadeActionChannels(Pawn, Pawn->MoveBlendTime);
    SetLookControlFlags(Pawn, LookFlag_Eight, false);
    Pawn->PawnFlags = (Pawn->PawnFlags & ~PawnFlag_AimGrid) | PawnFlag_StraightDrop;
    Pawn->WeaponLoaded = 1;
    FAnimChannels* Channels = PawnChannels(Pawn);
    FAnimChannels::ClearPlayBits(Channels, 8);
    FAnimChannels::SilenceChannel(Channels, 8);
    Pawn->MoveBlendTime = 0.25f;
    PlayPawnSequence(Pawn, 0, Pawn->HookFallAnim, 0x9, 0.0f, 1.0f);
    EnterPawnState(Pawn, u"PawnHookFall", PawnStates::HookFall);
    SetPawnPhysics(Pawn, PawnPhysics::Falling, nullptr, nullptr);
    SetPawnCameraMode(Pawn, 0, false);
}

void BinocularsUp(APawn* Pawn)
{
    Pawn->bBinocularOn = 1;
    Pawn->WeaponGripMode = 0;
    const bool bCrouched = IsCrouched(Pawn);
    FName Sequence;
    // WeaponLoaded 3 selects the weapon pair and any other value the plain pair; crouching then
    // chooses within it. A crouched pawn with WeaponLoaded 1 plays BinocularCrouchAnim.
    if (Pawn->WeaponLoaded == 3)
        Sequence = bCrouched ? Pawn->BinocularCrouchWeaponAnim : Pawn->BinocularWeaponAnim;
    else
        Sequence = bCrouched ? Pawn->BinocularCrouchAnim : Pawn->BinocularAnim;
    // The pose goes on channel 11 with the bone Spine1, so the sequence on channel 0 is not
    // replaced.
    PlayPawnSequence(Pawn, 11, Sequence, 0xC, 0.2f, 1.0f, 0.0f, FName(u"Spine1"));
    if (Pawn->bIsSpy)
        SetLookControlFlags(Pawn, LookFlag_Eight, false);
    if (FAnimChannels* Channels = PawnChannels(Pawn))
        if (Channels->GetChannel(11))
            FAnimChannels::SetChannelBlend(11, Channels, 0.1f, 1.0f, false);
}

void BinocularsDown(APawn* Pawn)
{
    Pawn->bBinocularOn = 0;
    // Raising the binoculars clears this look flag for a spy whatever it carries; lowering them
    // sets it again only when WeaponLoaded is 3.
    if (Pawn->bIsSpy && Pawn->WeaponLoaded == 3)
        SetLookControlFlags(Pawn, LookFlag_Eight, true);
    MarkActionRunning(Pawn);
    if (FAnimChannels* Channels = PawnChannels(Pawn))
        if (FAnimChannel* C = Channels->GetChannel(11))
            FAnimChannels::SetChannelBlend(11, Channels, 0.1f, 0.0f, (C->Flags & 0x1) != 0);
    // Only a pawn in the MercDrone state is sent back to walking; in another state the pawn stays
    // where it is.
    if (CurrentStateName(Pawn) == FName(u"MercDrone"))
        EnterPawnState(Pawn, u"PawnWalking", PawnStates::Walking);
}

// 200-210: onto, along and off the zip line.
void RunRideAction(APawn* Pawn, int32_t ActionId)
{
    const float Zip = ZipRate(Pawn);
    switch (ActionId)
    {
    case 200:
        FadeActionChannels(Pawn, Pawn->MoveBlendTime);
        PlayPawnSequence(Pawn, 0, Pawn->Action200Anim, 0x4, 0.15f, Pawn->AnimRates.FallAnimRate);
        EnterPawnState(Pawn, u"PawnOnZipLine", PawnStates::OnZipLine);
        ClearFlagAndLeavePosture9(Pawn);
        SetPawnPhysics(Pawn, PawnPhysics::OnZipLine, nullptr, nullptr);
        break;
    case 201:
        LeavePosture9(Pawn);
        PlayPawnSequence(Pawn, 0, Pawn->FallAnim, 0x104, 0.2f, Pawn->AnimRates.FallAnimRate);
        FadeActionChannels(Pawn, Pawn->MoveBlendTime);
        EnterPawnState(Pawn, u"PawnInTheAir", PawnStates::InTheAir);
        SetPawnPhysics(Pawn, PawnPhysics::Falling, nullptr, nullptr);
        break;
    case 202:
        LeavePosture9(Pawn);
        PlayPawnSequence(Pawn, 0, Pawn->ZipLineMountAnim, 0x4, 0.1f, Pawn->AnimRates.ZipLineAnimRate);
        break;
    case 203:
        // 203 enters posture 9 and 204 leaves it. The exits 201 and 207 to 209 leave it too, so
        // the posture does not outlast the ride.
        EnterPosture9(Pawn);
        PlayPawnSequence(Pawn, 0, Pawn->Action203Anim, 0x1, 0.0f, Zip);
        break;
    case 204:
        LeavePosture9(Pawn);
        PlayPawnSequence(Pawn, 0, Pawn->Action204Anim, 0x1, 0.0f, Zip);
        break;
    case 205:
        // 205 and 206 play the same sequence. They differ in the play flag 0x20, which 206 adds,
        // and in TraversalFlag_Ride, which only 205 sets.
        PlayPawnSequence(Pawn, 0, Pawn->Action205Anim, 0x1, 0.0f, Zip);
        Pawn->TraversalFlags |= TraversalFlag_Ride;
        break;
    case 206: PlayPawnSequence(Pawn, 0, Pawn->Action205Anim, 0x21, 0.0f, Zip); break;
    case 207: OntoBar(Pawn, 0); break;
    case 208: OntoBar(Pawn, 1); break;
    case 209:
        LeavePosture9(Pawn);
        PrepareActionFlagsD(Pawn);
        PlayPawnSequence(Pawn, 0, Pawn->Action209Anim, 0x4, 0.2f, Pawn->AnimRates.ZipLineAnimRate);
        FadeChannel4(PawnChannels(Pawn), Pawn->MoveBlendTime);
        Pawn->MoveFlags &= ~MoveFlag_AnimDrives;
        IntoRootMotion(Pawn);
        break;
    default: break; // 210 only marks
    }
}
} // namespace

void RunZipLineAction(APawn* Pawn, int32_t ActionId)
{
    if (!Pawn)
        return;
    // The ride actions are marked here once, before any of their work, so RunRideAction and its
    // helpers do not mark again. For 210 this mark is the whole action.
    if (ActionId >= 200 && ActionId <= 210)
    {
        MarkActionRunning(Pawn);
        RunRideAction(Pawn, ActionId);
        return;
    }
    switch (ActionId)
    {
    case 215:
        MarkActionRunning(Pawn);
        PlayPawnSequence(Pawn, 0, Pawn->Action215Anim, 0x100, 0.1f, Pawn->AnimRates.GrabAnimRate);
        break;
    case 216: Released(Pawn); break;
    case 217: ReleaseGrab(Pawn); break;
    case 240:
        MarkActionRunning(Pawn);
        EnterPawnState(Pawn, u"PawnDead", PawnStates::Dead);
        break;
    case 247:
        MarkActionRunning(Pawn);
        HookFall(Pawn);
        break;
    case 248:
        MarkActionRunning(Pawn);
        BinocularsUp(Pawn);
        break;
    case 249: BinocularsDown(Pawn); break;
    default: break; // 211-214, 218-239 and 241-246 do nothing
    }
}

void InstallZipLineActions()
{
    // A handler already in the slot wins, so installing twice changes nothing.
    if (!GetActionHandler(EActionRange::Range200))
        SetActionHandler(EActionRange::Range200, &RunZipLineAction);
}

void RemoveZipLineActions()
{
    // The slot is emptied only while it still holds this handler; one that another module put
    // there stays.
    if (GetActionHandler(EActionRange::Range200) == &RunZipLineAction)
        SetActionHandler(EActionRange::Range200, nullptr);
}
