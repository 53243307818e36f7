/*
 * Runs pawn actions 300 to 399 through two switch handlers, one for each half of the range, which
 * pass the id to small helpers. A helper changes the pawn's flag words and plays a sequence on a
 * fixed channel: 0 for whole-body moves, 8 for idles, 14 for the head and 19 for the right hand.
 * The catches and rail escapes also switch the pawn to root-motion physics and leave stage, mode
 * and offsets in its fields. The handlers take effect once InstallHandItemActions has registered
 * them.
 */
#include "pawn/actions/HandItemActions.h"

#include "core/Random.h"
#include "core/math/Coords.h"
#include "engine/actor/ControllerRecords.h"
#include "mesh_anim/skeletal/anim/AnimChannel.h"
#include "pawn/actions/ActionDispatch.h"
#include "pawn/actions/ActionFlags.h"
#include "pawn/actions/BasicActions.h"
#include "pawn/actions/GrabInteractionActions.h"
#include "pawn/actions/MoveAnimSets.h"
#include "pawn/core/PawnMesh.h"
#include "pawn/core/PawnPhysics.h"
#include "pawn/core/PawnPostures.h"

#include <algorithm>

namespace
{
constexpr uint32_t PawnFlag_Bit0 = 1u << 0;
constexpr uint32_t PawnFlag_Bit11 = 1u << 11;
constexpr uint32_t PawnFlag_Bit12 = 1u << 12;
constexpr uint32_t PawnFlag_RailEscape = 1u << 20;
constexpr uint32_t MoveFlag_Bit2 = 1u << 2;
constexpr uint32_t MoveFlag_Bit4 = 1u << 4;
constexpr uint32_t HandItemFlag_Holds = 0x2;
constexpr uint32_t GadgetAnimFlag_Bit0 = 0x1;
constexpr uint32_t GadgetAnimFlag_Bit1 = 0x2;
constexpr uint32_t InputFlag_AimGridFree = 1u << 6;
constexpr int32_t HandChannel = 19;
constexpr int32_t IdleChannel = 8;
constexpr int32_t IdleVariations = 9;
const FName RightHand(u"R_Hand");

// The Z part is dropped without normalising again, so the result is shorter than 1 for a pitched
// pawn: at 60 degrees of pitch its length is 0.5, and moves scaled from it shrink likewise.
FVector FlatForward(const APawn* Pawn)
{
    const FCoords C = UnitCoords.InverseRotatedBy(Pawn->msPosition.Rotation);
    return FVector(C.XAxis.X, C.XAxis.Y, 0.0f);
}

// The root-motion entry shared by the catches and the escapes: the
// animation drives the move, the stop-at-end bit is off, stage 0, mode 3.
void IntoRootMotion(APawn* Pawn, FName Sequence, int32_t Flags, float Blend, float Rate)
{
    Pawn->MoveFlags |= MoveFlag_AnimDrives;
    Pawn->PawnFlags &= ~PawnFlag_RootMotionFlagged;
    Pawn->RootMotionStage = 0;
    Pawn->RootMotionMode = 3;
    GoToRootMotion(Pawn);
    PlayPawnSequence(Pawn, 0, Sequence, Flags, Blend, Rate);
    SetPawnPhysics(Pawn, PawnPhysics::RootMotion, nullptr, nullptr);
}

// 345-347: a crouched catch onto the element below; 346 and 347 also move
// the pawn over and down it.
void CatchOnto(APawn* Pawn, int32_t Index, bool bOver)
{
    MarkActionRunning(Pawn);
    EnterSecondPosture(Pawn);
    // Cleared so that offsets left by an earlier root-motion move do not shift this catch.
    Pawn->RootMotionStartOffset = FVector();
    Pawn->RootMotionYawOffset = 0;
    IntoRootMotion(Pawn, Pawn->FallCatchAnims[Index], 0x4, 0.07f, Pawn->AnimRates.CrossingAnimRate);
    // For 346 and 347 the extra move is 213 units along the facing and 180 down: a level pawn
    // facing +X gets (213, 0, -180). For 345 it is not set here.
    if (bOver)
        Pawn->RootMotionExtraMove = FlatForward(Pawn) * 213.0f - FVector(0.0f, 0.0f, 180.0f);
}

void CatchStep(APawn* Pawn, bool bCrouch)
{
    // Read before the posture and flag changes below, so they cannot alter the pick: 349 plays
    // entry 4 with the bit and 3 without, 348 plays 6 or 5.
    const bool bAlt = (Pawn->PawnFlags & PawnFlag_Bit11) != 0;
    if (bCrouch)
    {
        MarkActionRunning(Pawn);
        EnterSecondPosture(Pawn);
    }
    else
        Pawn->MoveFlags |= MoveFlag_ActionRunning;
    const FName Sequence = bCrouch ? Pawn->FallCatchAnims[bAlt ? 4 : 3] : Pawn->FallCatchAnims[bAlt ? 6 : 5];
    IntoRootMotion(Pawn, Sequence, 0x4, 0.15f, Pawn->AnimRates.CrossingAnimRate);
}

// A mercenary controlled on this machine skips the reaction. A spy plays it everywhere, and a
// mercenary only where it is not locally simulated.
void HeadReaction(APawn* Pawn)
{
    if (!Pawn->bIsSpy && IsLocallySimulated(Pawn))
        return;
    PlayPawnSequence(Pawn, 14, Pawn->Action320Anim, 0x4, 0.1f, 1.0f, 0.1f, FName(u"Head"));
}

// 365-367: the escape over a rail; 365 runs straight on, 366 and 367 pick
// the side by the walk cycle.
void RailEscape(APawn* Pawn, int32_t ActionId)
{
    const float Rate = Pawn->AnimRates.RailEscAnimRate;
    const FName* Anims = Pawn->RailEscAnims;
    if (ActionId == 366)
    {
        MarkActionRunning(Pawn);
        SetPosture(Pawn, Postures::Lying);
        Pawn->MoveFlags |= MoveFlag_AnimDrives;
    }
    else
        Pawn->MoveFlags = (Pawn->MoveFlags & ~MoveFlag_AnimDrives) | MoveFlag_ActionRunning;
    Pawn->PawnFlags = (Pawn->PawnFlags & ~PawnFlag_RootMotionFlagged) | PawnFlag_Bit12;
    Pawn->RootMotionMode = 3;
    GoToRootMotion(Pawn);
    FName Sequence = Anims[0];
    // 366 chooses between entries 1 and 2, 367 between 3 and 4; the lower one is taken when
    // GaitPicksFirst says so.
    if (ActionId != 365)
    {
        const int32_t First = ActionId == 366 ? 1 : 3;
        Sequence = GaitPicksFirst(Pawn) ? Anims[First] : Anims[First + 1];
    }
    PlayPawnSequence(Pawn, 0, Sequence, 0x104, 0.15f, Rate);
    SetPawnPhysics(Pawn, PawnPhysics::RootMotion, nullptr, nullptr);
    Pawn->RootMotionStartOffset = FVector();
    Pawn->RootMotionYawOffset = 0;
    // The lying escape gets no extra move and starts at stage 1, while 365 and 367 get a forward
    // push and the rail-escape bit below.
    if (ActionId == 366)
    {
        Pawn->MoveFlags |= MoveFlag_Bit2;
        Pawn->RootMotionExtraMove = FVector();
        Pawn->RootMotionStage = 1;
        SetPawnCameraMode(Pawn, 23, false);
        return;
    }
    SetPawnCameraMode(Pawn, ActionId == 365 ? 27 : 23, false);
    // The push grows with the run speed: a RunSpeed of 400 gives 230 units along the facing.
    Pawn->RootMotionExtraMove = FlatForward(Pawn) * (0.575f * Pawn->RunSpeed);
    Pawn->PawnFlags |= PawnFlag_RailEscape;
}

// Entries 4, 5, 9 and 10, the one-shots of 372 to 375, are not in the list, so putting the item
// away lets a running one-shot play out.
bool HoldsHandItem(const APawn* Pawn, FName Playing)
{
    // An idle channel has no name, and an unset table entry would compare equal to it.
    if (Playing.IsNone())
        return false;
    for (int32_t I : {0, 1, 2, 3, 7, 8, 6})
        if (Pawn->HandItemAnims[I] == Playing)
            return true;
    return false;
}

void PutAwayHandItem(APawn* Pawn)
{
    // The flags change even without a mesh or a matching sequence; only the stop below depends on
    // them.
    Pawn->HandItemFlags &= ~HandItemFlag_Holds;
    Pawn->PawnFlags |= PawnFlag_Bit0;
    FAnimChannels* Channels = PawnChannels(Pawn);
    if (Channels && HoldsHandItem(Pawn, Channels->ChannelAnimName(HandChannel)))
        Channels->StopChannel(HandChannel);
}

// Clears both the holds bit and pawn flag bit 0, whereas 370 sets bit 0 and 371 sets the holds
// bit.
void HandItemOneShot(APawn* Pawn, FName Sequence, float Blend, float Rate)
{
    Pawn->HandItemFlags &= ~HandItemFlag_Holds;
    Pawn->PawnFlags &= ~PawnFlag_Bit0;
    PlayPawnSequence(Pawn, HandChannel, Sequence, 0x84, Blend, Rate, 0.1f, RightHand);
}

// 380: one of the nine idle variations, drawn at random.
void IdleVariation(APawn* Pawn)
{
    MarkActionRunning(Pawn);
    Pawn->WeaponGripMode = 0;
    // Truncation turns the draw into 0 to 8: 0.5 gives 4.45 and index 4, 0.95 gives 8.455 and
    // index 8. The last index is slightly rarer than the others, and the clamp keeps the lookup
    // inside the table.
    const int32_t Index = std::clamp(int32_t(RandomUnitFloat() * 8.9f), 0, IdleVariations - 1);
    if (FAnimChannels* Channels = PawnChannels(Pawn))
        if (FAnimChannel* C = Channels->GetChannel(IdleChannel))
        {
            // The sequence below starts with a blend time of 0, so the channel is put at full
            // weight and marked playing first.
            FAnimChannels::SetChannelWeightNow(IdleChannel, Channels, 1.0f);
            C->Flags = (C->Flags & ~ACF_ActivateOnBlendEnd) | ACF_Playing;
        }
    PlayPawnSequence(Pawn, IdleChannel, Pawn->IdleAnims[Index], 0x1, 0.0f, 1.0f + 0.1f * RandomUnitFloat());
    Pawn->PawnFlags &= ~PawnFlag_AimGridHolds;
    if (!Pawn->bIsSpy && IsLocallySimulated(Pawn))
        if (auto* Player = Cast<APlayerController>(Pawn->Controller))
            Player->InputStateFlags &= ~InputFlag_AimGridFree;
    Pawn->GadgetAnimFlags &= ~(GadgetAnimFlag_Bit0 | GadgetAnimFlag_Bit1);
}

void IdleGadget(APawn* Pawn)
{
    Pawn->GadgetAnimFlags = (Pawn->GadgetAnimFlags & ~GadgetAnimFlag_Bit0) | GadgetAnimFlag_Bit1;
    PlayPawnSequence(Pawn, IdleChannel, Pawn->bIsSpy ? Pawn->IdleAnims[0] : Pawn->Action381MercAnim, 0x4, 0.15f,
                     0.4f);
    // Comes after the play call so that this blend is the one that stands: the target weight goes
    // to 0 over one second.
    if (FAnimChannels* Channels = PawnChannels(Pawn); Channels && Channels->GetChannel(IdleChannel))
        FAnimChannels::SetChannelBlend(IdleChannel, Channels, 1.0f, 0.0f, false);
}
} // namespace

void RunCatchAction(APawn* Pawn, int32_t ActionId)
{
    if (!Pawn)
        return;
    switch (ActionId)
    {
    case 300: Pawn->MoveFlags |= MoveFlag_ActionRunning | MoveFlag_Bit4; break;
    case 320: HeadReaction(Pawn); break;
    case 330: RunAimGrid(Pawn, true); break;
    case 345: CatchOnto(Pawn, 0, false); break;
    case 346: CatchOnto(Pawn, 1, true); break;
    case 347: CatchOnto(Pawn, 2, true); break;
    case 348: CatchStep(Pawn, false); break;
    case 349: CatchStep(Pawn, true); break;
    default: break; // 301-319, 321-329 and 331-344 do nothing
    }
}

void RunHandItemAction(APawn* Pawn, int32_t ActionId)
{
    if (!Pawn)
        return;
    const FName* Items = Pawn->HandItemAnims;
    switch (ActionId)
    {
    case 365:
    case 366:
    case 367: RailEscape(Pawn, ActionId); break;
    case 370: PutAwayHandItem(Pawn); break;
    // Counterpart of 370, with both flags set the other way round. Entry 0 is in HoldsHandItem's
    // list, so 370 can stop this sequence.
    case 371:
        Pawn->HandItemFlags |= HandItemFlag_Holds;
        Pawn->PawnFlags &= ~PawnFlag_Bit0;
        PlayPawnSequence(Pawn, HandChannel, Items[0], 0x184, 0.1f, 1.0f, 0.0f, RightHand);
        break;
    case 372: HandItemOneShot(Pawn, Items[9], 0.1f, 2.0f); break;
    case 373: HandItemOneShot(Pawn, Items[10], 0.1f, 2.0f); break;
    case 374: HandItemOneShot(Pawn, Items[4], 0.0f, 1.0f); break;
    case 375: HandItemOneShot(Pawn, Items[5], 0.1f, 1.0f); break;
    case 380: IdleVariation(Pawn); break;
    case 381: IdleGadget(Pawn); break;
    case 382:
        // The reverse of the head reaction's test: this one plays only where the pawn is
        // controlled.
        if (IsLocallySimulated(Pawn))
            PlayPawnSequence(Pawn, IdleChannel, Pawn->Action382Anim, 0x4, 0.15f, 1.0f);
        break;
    default: break; // 350-364, 368, 369, 376-379 and 383-399 do nothing
    }
}

// Each range is checked separately, so one handler can be installed while the other range keeps
// the handler it had.
void InstallHandItemActions()
{
    if (!GetActionHandler(EActionRange::Range300))
        SetActionHandler(EActionRange::Range300, &RunCatchAction);
    if (!GetActionHandler(EActionRange::Range350))
        SetActionHandler(EActionRange::Range350, &RunHandItemAction);
}

// Only this code's own handlers are taken out; one that somebody else registered for the range
// stays.
void RemoveHandItemActions()
{
    if (GetActionHandler(EActionRange::Range300) == &RunCatchAction)
        SetActionHandler(EActionRange::Range300, nullptr);
    if (GetActionHandler(EActionRange::Range350) == &RunHandItemAction)
        SetActionHandler(EActionRange::Range350, nullptr);
}
