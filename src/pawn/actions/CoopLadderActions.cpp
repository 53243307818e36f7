/*
 * Runs the pawn actions 150 to 199: standing up, collision resets, interactions, the two-pawn
 * co-op moves, the ladder moves and the terminate pair. RunCoopLadderAction is installed as the
 * handler of that range and routes by number, sending 160-179 on through RunCoopAction. A typical
 * action marks itself running, plays a sequence on channel 0, fades other channels and then
 * switches script state and, for many, physics. In paired moves the initiator dispatches the
 * partner's action before it starts its own sequence. What one action leaves for the next is kept
 * on the pawn, such as the ladder hand side, the co-op and grab partners and the ready marks.
 */
#include "pawn/actions/CoopLadderActions.h"

#include "engine/actor/ControllerRecords.h"
#include "engine/actor/InfoActors.h"
#include "engine/geometry/GeometryQueries.h"
#include "engine/level/Level.h"
#include "engine/level/LevelHits.h"
#include "mesh_anim/skeletal/anim/AnimChannel.h"
#include "pawn/actions/ActionDispatch.h"
#include "pawn/actions/ActionFlags.h"
#include "pawn/actions/BasicActions.h"
#include "pawn/actions/KnockOutActions.h"
#include "pawn/actions/MoveAnimSets.h"
#include "pawn/core/DetectionRings.h"
#include "pawn/core/PawnBoneControllers.h"
#include "pawn/core/PawnEffects.h"
#include "pawn/core/PawnEvents.h"
#include "pawn/core/PawnMesh.h"
#include "pawn/core/PawnPhysics.h"
#include "pawn/core/PawnPostures.h"
#include "pawn/core/PawnReset.h"
#include "pawn/movement/TraversalEntry.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr uint32_t MoveFlag_Bit2 = 1u << 2;
constexpr uint32_t PawnFlag_Bit6 = 1u << 6;
constexpr uint32_t PawnFlag_Bit8 = 1u << 8;
constexpr uint32_t PawnFlag_Bit12 = 1u << 12;
constexpr uint32_t TimedState_ReadyForShortLadder = 1u << 3;
constexpr uint32_t AnimNotify_Bit1 = 1u << 1;
constexpr uint32_t WeaponFlag_Bit10 = 1u << 10;
constexpr uint32_t ControllerFlags_Both = 0x3;
// The settle after each co-op placement and the partner's lift.
constexpr float CoopSettle = 3.0f;
// Where a pulling pawn stands against the one it pulls up.
constexpr float PullReach = 96.0f;
// Subtracted from the partner's height in the pull, so the target of this pawn lies below the
// partner; the settle then asks for 3 units more.
constexpr float PullDrop = 303.17f;

bool IsCrouched(const APawn* Pawn)
{
    return (Pawn->MoveFlags & MoveFlag_IsCrouched) != 0;
}

// Scales a play rate by the pawn's SlowMotion, which CollisionReset puts back to 1. Some sequences
// bypass it on purpose of their callers' choice of rate: the mount on an element, the slide and
// the slide stop pass the bare ladder rate.
float SlowRate(const APawn* Pawn, float Rate)
{
    return Rate * Pawn->SlowMotion;
}

void Play(APawn* Pawn, FName Sequence, int32_t Flags, float Blend, float Rate)
{
    PlayPawnSequence(Pawn, 0, Sequence, Flags, Blend, Rate);
}

// Mode and stage are set before the state switch, so the state's start already finds stage 0.
// LadderRootStep and LadderExitTop set mode 3 themselves and leave the stage as it was.
void IntoRootMotion(APawn* Pawn)
{
    Pawn->RootMotionMode = 3;
    Pawn->RootMotionStage = 0;
    GoToRootMotion(Pawn);
}

// The physics call comes after the state entry, so ladder physics replaces whatever mode the
// state's start may have chosen.
void IntoLadder(APawn* Pawn)
{
    EnterPawnState(Pawn, u"PawnOnLadder", PawnStates::OnLadder);
    SetPawnPhysics(Pawn, PawnPhysics::OnLadder, nullptr, nullptr);
}

// The pawn's height above the second point of its element, less its posture
// cylinder's height; 0 without a level or an element.
float HeightOverElement(const APawn* Pawn)
{
    FVector A, B, D;
    if (!Pawn->OwningLevel || !GetGeometryElementSegment(*Pawn->OwningLevel, Pawn->iCurrentGE, A, B, D))
        return 0.0f;
    // With the pawn at Z 500, the second point at 200 and a cylinder height of 88 this gives 212.
    return Pawn->msPosition.Location.Z - B.Z - Pawn->CollisionCylinder.CollisionHeight;
}

// The ladder cycle's phase at the pawn's height (128 units a cycle). The
// mount keeps it as it comes (a pawn below the element gets a negative
// phase); the slide stop clamps it.
float LadderPhase(const APawn* Pawn)
{
    // A height of 212 leaves a remainder of 84, so the phase is about 0.66. fmod keeps the sign of
    // its first argument: a height of -32 gives -0.25.
    return std::fmod(HeightOverElement(Pawn), 128.0f) / 128.0f;
}

// The middle half of the cycle gives side 1. Both bounds are exclusive, so 0.25, 0.75 and a
// negative phase all give side 0.
void SetHandSide(APawn* Pawn, float Phase)
{
    Pawn->bLadderHandSide = (Phase > 0.25f && Phase < 0.75f) ? 1 : 0;
}

// A weapon held ready (3) is carried on the ladder (5).
bool StowReadyWeapon(APawn* Pawn)
{
    // The result tells whether this call changed the weapon, and callers use it to pick the armed
    // sequences. A second call returns false because the value is then 5, so call it once and keep
    // the answer.
    if (Pawn->WeaponLoaded != 3)
        return false;
    Pawn->WeaponLoaded = 5;
    return true;
}

// Needs a pawn with an OwningLevel, which CoopPlacement checks for both pawns before it places
// them. The rotation is kept and the hit is dropped, so a caller that wants to know how far the
// pawn got must read its location afterwards.
void MoveBy(APawn* Pawn, const FVector& Delta)
{
    FMoveHit Hit;
    Pawn->OwningLevel->MoveActorAndAttached(Pawn, Delta, Pawn->msPosition.Rotation, Hit);
}

// Moves Pawn to Target with the attached move, settles it and notes where it
// ended.
void PlaceCoop(APawn* Pawn, const FVector& Target)
{
    MoveBy(Pawn, Target - Pawn->msPosition.Location);
    // The partner's targets are raised by the same 3 units, so for it this step cancels out: an
    // unblocked partner in the boost ends at its old height. This pawn's targets are not raised,
    // so it is pressed 3 units further down as far as the move lets it.
    MoveBy(Pawn, FVector(0.0f, 0.0f, -CoopSettle));
    Pawn->CoopMoveStartLocation = Pawn->msPosition.Location;
}

// The co-op placement: the partner is put on its element and runs
// PartnerAction, this pawn is put against it, then plays CoopAnims[Index]
// in root motion. Without a partner (or, for the pull, without the
// partner's element) only the play and the switch to root motion happen.
void CoopPlacement(APawn* Pawn, int32_t PartnerAction, int32_t Index)
{
    // 161 is the partner's half of the boost (160); 178 and 179 are the partner's halves of the
    // pulls (172 and 173).
    const bool bBoost = PartnerAction == 161;
    APawn* Partner = Pawn->PawnCoop;
    FName Sequence = Pawn->CoopAnims[Index];
    FVector Foot, Dir;
    bool bPlaced = false;
    // The pull is refused at once when the partner's element is -1. The boost leaves that to the
    // segment lookup, and a failed lookup skips the placement as well.
    if (Partner && Pawn->OwningLevel && Partner->OwningLevel && (bBoost || Partner->iCurrentGE != -1))
    {
        FVector A, B;
        if (GetGeometryElementSegment(*Partner->OwningLevel, Partner->iCurrentGE, A, B, Dir))
        {
            // A reference to the live location, which changes as soon as PlaceCoop moves the
            // partner; it must be used up before that call.
            const FVector& L = Partner->msPosition.Location;
            const FVector Line = B - A;
            const float Len2 = Line.SizeSquared();
            // Projects the partner onto the line of the element. With A at 0, B at 100 along X and
            // the partner at (30, 40), the dot product 3000 over 10000 gives 0.3, so Foot is at X
            // 30. The factor is not clamped, so a partner past an end gets a point past it too; an
            // element of no length gives A and avoids dividing by zero.
            Foot = Len2 > 0.0f ? A + Line * (((L - A) | Line) / Len2) : A;
            const float HangDistance = Pawn->Level ? Pawn->Level->LedgeHangDistance : 0.0f;
            const float HangDrop = Pawn->Level ? Pawn->Level->LedgeHangDrop : 0.0f;
            FVector PartnerTarget;
            if (bBoost)
                PartnerTarget = Foot + Dir * HangDistance + FVector(0.0f, 0.0f, L.Z - Foot.Z + CoopSettle);
            else
                PartnerTarget = Foot + Dir * HangDistance - FVector(0.0f, 0.0f, HangDrop - CoopSettle);
            PlaceCoop(Partner, PartnerTarget);
            // Must come before this pawn's target is worked out: that target reads the partner's
            // location, and for the boost its collision height, as the move and this action leave
            // them.
            TryDispatchAction(Partner, PartnerAction);
            // Says that a segment was found and the placement was run, not that the partner
            // reached its target or that its action was accepted.
            bPlaced = true;
        }
    }
    float Blend = 0.0f;
    if (IsCrouched(Pawn))
    {
        // A pawn that was crouched gets a short blend into the sequence; a standing one starts it
        // with a blend of 0.
        TryStandUp(Pawn, false, false);
        Blend = 0.15f;
    }
    if (bPlaced)
    {
        FVector Target;
        if (bBoost)
        {
            // Standing on the partner's level with the spy's standing height.
            const float Height = LevelCylinder(Pawn, EPostureCylinder::SpyStand).CollisionHeight;
            Target = Foot + Dir * (2.0f * Pawn->CollisionCylinder.CollisionRadius);
            // Puts the bottom of both cylinders level: a partner at Z 100 with height 50 has its
            // bottom at 50, and a spy height of 88 then gives 138.
            Target.Z = Partner->msPosition.Location.Z - Partner->CollisionCylinder.CollisionHeight + Height;
        }
        else
            Target = Partner->msPosition.Location + Dir * PullReach - FVector(0.0f, 0.0f, PullDrop);
        PlaceCoop(Pawn, Target);
    }
    // Partner type 2 has its own boost sequence in slot 13 and also skips the hang fitting below.
    if (bBoost && Partner && Partner->iCoopType == 2)
        Sequence = Pawn->CoopAnims[13];
    const float Rate = bBoost ? Pawn->AnimRates.ShortLadderAnimRate : Pawn->AnimRates.HoistAnimRate;
    Play(Pawn, Sequence, 256, Blend, Rate);
    // bPlaced is set only where Partner is not null, so it also guards the read of iCoopType here.
    if (bBoost && bPlaced && Partner->iCoopType != 2)
        FitHangOffset(Pawn, Partner, Sequence);
    FadeChannel4(PawnChannels(Pawn), 0.15f);
    Pawn->MoveFlags |= MoveFlag_AnimDrives | MoveFlag_Bit2;
    IntoRootMotion(Pawn);
}

// A co-op sequence played straight into root motion (161, 174-177).
void CoopMove(APawn* Pawn, FName Sequence, float Rate, bool bAnimDrives)
{
    Play(Pawn, Sequence, 257, 0.0f, Rate);
    FadeChannel4(PawnChannels(Pawn), 0.15f);
    // Written both ways so that the setting of an earlier move does not carry over: 161 clears the
    // flag, 174-177 set it.
    if (bAnimDrives)
        Pawn->MoveFlags |= MoveFlag_AnimDrives;
    else
        Pawn->MoveFlags &= ~MoveFlag_AnimDrives;
    IntoRootMotion(Pawn);
}

// Does nothing at all for a standing pawn, not even the running mark or the grab flag.
void StandUpAction(APawn* Pawn)
{
    if (!IsCrouched(Pawn))
        return;
    TryStandUp(Pawn, false, false);
    MarkActionRunning(Pawn);
    Pawn->PawnFlags |= PawnFlag_AutoGrabAllowed;
    InstallMoveAnimSet(Pawn, MAS_Stand, false, true);
    GoToWalking(Pawn);
    // Cleared without looking at the result of TryStandUp, so the pawn no longer counts as
    // crouched whichever way that went.
    Pawn->MoveFlags &= ~MoveFlag_IsCrouched;
}

void CollisionReset(APawn* Pawn)
{
    MarkActionRunning(Pawn);
    Pawn->PawnFlags |= PawnFlag_Bit8;
    Pawn->TimedStateFlags &= ~TimedState_StickyShocking;
    ClearLinkedActorList(*Pawn);
    Pawn->SlowMotion = 1.0f;
}

// Puts the pawn and its weapon into the level's collision hash, then does the same reset as 153.
// Without a level or a hash the adds are skipped, but the weapon's flag and the reset still take
// effect.
void CollisionReAdd(APawn* Pawn)
{
    FCollisionHash* Hash = Pawn->OwningLevel ? Pawn->OwningLevel->CollisionHash : nullptr;
    if (Hash)
        Hash->AddActor(Pawn);
    if (AActor* Weapon = Pawn->Weapon)
    {
        Weapon->ActorFlags |= WeaponFlag_Bit10;
        if (Hash)
            Hash->AddActor(Weapon);
    }
    CollisionReset(Pawn);
}

// Both hand controllers blended toward Weight, in the pattern FootFlags bit 1
// picks (the hands on, or the hands' blend started from the other side).
void BlendHands(APawn* Pawn, float Weight)
{
    // Both hands get the same weight either way; the bit decides which is set first, entry 1
    // before entry 0 when it is on.
    const bool bPattern = (Pawn->FootFlags & 0x2) != 0;
    for (int32_t Hand = 0; Hand < 2; ++Hand)
    {
        const int32_t Index = Pawn->HandControllers[bPattern ? 1 - Hand : Hand];
        SetBoneControllerWeight(Pawn, Index, Weight, 0.2f, 1);
    }
}

void InteractionStart(APawn* Pawn)
{
    BlendHands(Pawn, 0.5f);
    for (int32_t Hand = 0; Hand < 2; ++Hand)
    {
        FVector Target, Offset, Ground;
        if (GetBoneControllerTarget(Pawn, Pawn->HandControllers[Hand], Target, Offset, Ground))
            SetBoneControllerTarget(Pawn, Pawn->HandControllers[Hand], Offset, Target, Ground);
    }
    PlayPawnSequence(Pawn, 9, Pawn->InteractionAnims[2], 1, 0.2f, 1.0f);
    if (FAnimChannels* Channels = PawnChannels(Pawn))
        if (Channels->GetChannel(9))
            FAnimChannels::SetChannelBlend(9, Channels, 0.2f, 1.0f, false);
    // Set before the state is entered so that code run on entry can read it; action 156 does the
    // same with 6.
    Pawn->m_interactionType = 5;
    EnterPawnState(Pawn, u"InInteraction", PawnStates::InInteraction);
}

// Fades channel 9 out over Time, 0.2 for action 157 and 0.05 for 158, and takes the hands to
// weight 0.25. The script state is not switched here.
void InteractionEnd(APawn* Pawn, float Time)
{
    BlendHands(Pawn, 0.25f);
    if (FAnimChannels* Channels = PawnChannels(Pawn))
        if (FAnimChannel* C = Channels->GetChannel(9))
        {
            FAnimChannels::SetChannelBlend(9, Channels, Time, 0.0f, false);
            C->Flags &= ~0x3u;
        }
}

void CoopRelease(APawn* Pawn)
{
    MarkActionRunning(Pawn);
    // The partner is reached through this pawn's own link, so its side has to be cleared first.
    // Nothing else on the partner is touched.
    if (APawn* Partner = Pawn->PawnCoop)
        Partner->PawnCoop = nullptr;
    Pawn->PawnCoop = nullptr;
    Pawn->TimedStateFlags &= ~TimedState_ReadyForShortLadder;
    FadeActionChannels(Pawn, Pawn->MoveBlendTime);
    Pawn->PawnFlags |= PawnFlag_AutoGrabAllowed;
    InstallMoveAnimSet(Pawn, MAS_Crouch, false, true);
    EnterPawnState(Pawn, u"PawnWalking", PawnStates::Walking);
}

void SlideStart(APawn* Pawn)
{
    MarkActionRunning(Pawn);
    // This mark lasts beyond the action: 161 clears it when the boost starts, and CoopRelease when
    // the pair parts.
    Pawn->TimedStateFlags |= TimedState_ReadyForShortLadder;
    FadeActionChannels(Pawn, 0.2f);
    const float Rate = Pawn->AnimRates.ShortLadderAnimRate;
    if (IsCrouched(Pawn))
        Play(Pawn, Pawn->CoopAnims[11], 12, 0.15f, Rate);
    else
    {
        // A standing pawn changes posture first and plays slot 9; one already crouched goes
        // straight to slot 11.
        EnterSecondPosture(Pawn);
        Play(Pawn, Pawn->CoopAnims[9], 4, 0.25f, Rate);
    }
    EnterPawnState(Pawn, u"PawnSladF", PawnStates::SladF);
}

void FloatFreeLoose(APawn* Pawn)
{
    RunFloatFree(Pawn, false);
    // Cleared after RunFloatFree, so nothing it may note there survives; -1 stands for no element,
    // as in CoopPlacement.
    Pawn->ReleasedElementId = -1;
    Pawn->ReleasedElementPoint = FVector();
}

// Undoes 170: drops the ready mark and goes back to the hang sequence. The link to the partner
// stays, unlike in CoopRelease.
void HoldRelease(APawn* Pawn)
{
    MarkActionRunning(Pawn);
    Pawn->bReadyForHoistClimb = 0;
    APawn* Partner = Pawn->PawnCoop;
    // The event is raised on the authority alone, and needs a partner that has a controller.
    const bool bServer = Pawn->msNetwork.Role == ROLE_Authority;
    if (bServer && Partner && Partner->Controller)
        PawnEvents::RaiseCoopHoldReleased(Partner->Controller, Pawn);
    Play(Pawn, Pawn->LedgeHangAnim, 12, 0.2f, SlowRate(Pawn, Pawn->AnimRates.HoistAnimRate));
}

void LadderMount(APawn* Pawn)
{
    MarkActionRunning(Pawn);
    PrepareActionFlagsC(Pawn);
    FadeActionChannels(Pawn, Pawn->MoveBlendTime);
    // The call also stows the weapon, so slot 21 is played just when a ready weapon went from 3 to
    // 5 here.
    const FName Sequence = StowReadyWeapon(Pawn) ? Pawn->LadderAnims[21] : Pawn->LadderAnims[9];
    float Blend = 0.05f;
    if (IsCrouched(Pawn))
    {
        TryStandUp(Pawn, false, false);
        Blend = 0.2f;
    }
    // The mount plays at twice the ladder rate: a rate of 1 with SlowMotion 0.5 comes out as 1.
    Play(Pawn, Sequence, 4, Blend, 2.0f * SlowRate(Pawn, Pawn->AnimRates.LadderAnimRate));
    SetFootPlacementBlend(Pawn, false, 0.0f);
    IntoLadder(Pawn);
}

void LadderMountOnElement(APawn* Pawn)
{
    MarkActionRunning(Pawn);
    PrepareActionFlagsC(Pawn);
    FadeActionChannels(Pawn, Pawn->MoveBlendTime);
    // The side has to be known before the slot is picked below, and it is kept for later ladder
    // steps and exits.
    SetHandSide(Pawn, LadderPhase(Pawn));
    // Going up and down count alike, and exactly 600 is still slow. At -700 with side 1 the slot
    // is 13, at -600 it is 15.
    const bool bSlow = std::fabs(Pawn->msPhysics.Velocity.Z) <= 600.0f;
    StowReadyWeapon(Pawn);
    const int32_t Index = Pawn->bLadderHandSide ? (bSlow ? 15 : 13) : (bSlow ? 16 : 14);
    Play(Pawn, Pawn->LadderAnims[Index], 4, 0.15f, Pawn->AnimRates.LadderAnimRate);
    IntoLadder(Pawn);
}

// The ladder sequences after which a jump off leaves the notify bit set.
bool EndsOnLadderTop(const APawn* Pawn, FName Sequence)
{
    // Slots 5-8 and 17-20 are those LadderExitTop picks from, and 21 is LadderMount with a stowed
    // weapon. A slot added to those choices has to be added here too if a jump off it should set
    // the notify bit.
    for (int32_t I : {5, 6, 7, 8, 17, 18, 19, 20, 21})
        if (Sequence == Pawn->LadderAnims[I])
            return true;
    const FName PipeEnds[] = {Pawn->Action57AnimA, Pawn->Action57AnimB, Pawn->Action58AnimA, Pawn->Action58AnimB,
                              Pawn->Action59AnimA, Pawn->Action59AnimB, Pawn->Action60AnimA, Pawn->Action60AnimB};
    for (const FName& N : PipeEnds)
        if (Sequence == N)
            return true;
    return false;
}

void JumpOff(APawn* Pawn)
{
    MarkActionRunning(Pawn);
    if (IsCrouched(Pawn))
        TryStandUp(Pawn, true, false);
    // Has to be read before the fall sequence is played, since that replaces what runs on channel
    // 0.
    FName Current;
    if (FAnimChannels* Channels = PawnChannels(Pawn))
        if (const FAnimChannel* C = Channels->GetChannel(0))
            Current = C->GetSequenceName();
    // The empty name is ruled out first because it would equal any sequence slot that was left
    // empty.
    if (Current != FName() && EndsOnLadderTop(Pawn, Current))
        Pawn->AnimNotifyFlags |= AnimNotify_Bit1;
    else
        Pawn->AnimNotifyFlags &= ~AnimNotify_Bit1;
    // Brings a stowed weapon back from 5 to 3, but is not limited to that case: a pawn that is no
    // spy gets 3 whatever the value was.
    if (!Pawn->bIsSpy)
        Pawn->WeaponLoaded = 3;
    // Kept from before the switch to falling, because the push-off depends on the mode the pawn
    // came out of.
    const uint8_t PhysicsBefore = Pawn->msPhysics.Physics;
    Play(Pawn, Pawn->FallAnim, 260, 0.2f, Pawn->AnimRates.FallAnimRate);
    FadeActionChannels(Pawn, Pawn->MoveBlendTime);
    EnterPawnState(Pawn, u"PawnInTheAir", PawnStates::InTheAir);
    SetPawnPhysics(Pawn, PawnPhysics::Falling, nullptr, nullptr);
    PushOffVelocity(Pawn, PhysicsBefore);
}

void LadderRootStep(APawn* Pawn, bool bUp)
{
    MarkActionRunning(Pawn);
    // Flags 33 is 1 with bit 5 added. Side 1 going up and side 0 going down play with 1; side 1
    // going down and side 0 going up play with 33. The side itself is not changed here.
    const bool bSide = Pawn->bLadderHandSide != 0;
    const FName Sequence = bSide ? Pawn->LadderAnims[0] : Pawn->LadderAnims[1];
    // The step up plays the side's own cycle forward, the step down the
    // mirrored one.
    const int32_t Flags = (bSide == bUp) ? 1 : 33;
    Play(Pawn, Sequence, Flags, 0.0f, SlowRate(Pawn, Pawn->AnimRates.LadderAnimRate));
    FadeChannel4(PawnChannels(Pawn), Pawn->MoveBlendTime);
    Pawn->MoveFlags &= ~MoveFlag_AnimDrives;
    Pawn->PawnFlags |= PawnFlag_Bit6 | PawnFlag_Bit12;
    Pawn->RootMotionMode = 3;
    GoToRootMotion(Pawn);
}

// The ladder exits that end standing on the ground (189, 195).
void LadderExitDown(APawn* Pawn, FName Sequence, int32_t Flags, float Blend, float FadeTime)
{
    // Sets the animation-drives flag and clears bit 6, the reverse of what LadderExitTop does with
    // both. The running mark is left to the callers.
    Play(Pawn, Sequence, Flags, Blend, SlowRate(Pawn, Pawn->AnimRates.LadderAnimRate));
    FadeChannel4(PawnChannels(Pawn), FadeTime);
    Pawn->MoveFlags |= MoveFlag_AnimDrives;
    Pawn->PawnFlags &= ~PawnFlag_Bit6;
    IntoRootMotion(Pawn);
}

void LadderExitCrouched(APawn* Pawn)
{
    MarkActionRunning(Pawn);
    EnterSecondPosture(Pawn);
    const bool bSide = Pawn->bLadderHandSide != 0;
    // A spy uses slots 10 and 11, others 22 and 23, the higher of each pair for side 1.
    const int32_t Index = Pawn->bIsSpy ? (bSide ? 11 : 10) : (bSide ? 23 : 22);
    LadderExitDown(Pawn, Pawn->LadderAnims[Index], 1, 0.0f, 0.0f);
}

void LadderSlide(APawn* Pawn)
{
    MarkActionRunning(Pawn);
    Pawn->bSpeedDown = 1;
    FVector A, B, D;
    float ElementZ = 0.0f;
    if (Pawn->OwningLevel && GetGeometryElementSegment(*Pawn->OwningLevel, Pawn->iCurrentGE, A, B, D))
        ElementZ = A.Z;
    const float Above = Pawn->msPosition.Location.Z - ElementZ - Pawn->CollisionCylinder.CollisionHeight;
    // Cuts the height over the element's first point to whole steps of 64: 212 / 64 is 3.31, cut
    // to 3, so the limit is 192. The cast cuts toward zero, so heights between -64 and 64 give 0.
    Pawn->LadderSlideLimit = 64 * int32_t(Above / 64.0f);
    Play(Pawn, Pawn->LadderAnims[2], 12, 0.2f, Pawn->AnimRates.LadderAnimRate);
    FadeChannel4(PawnChannels(Pawn), Pawn->MoveBlendTime);
    IntoLadder(Pawn);
}

void LadderSlideStop(APawn* Pawn)
{
    MarkActionRunning(Pawn);
    Pawn->bSpeedDown = 0;
    // LadderSlide leaves the hand side alone, so it is worked out anew from the height at which
    // the slide ended.
    SetHandSide(Pawn, std::clamp(LadderPhase(Pawn), 0.0f, 1.0f));
    Play(Pawn, Pawn->bLadderHandSide ? Pawn->LadderAnims[4] : Pawn->LadderAnims[3], 4, 0.15f,
         Pawn->AnimRates.LadderAnimRate);
    Pawn->SetVelocity(FVector());
    IntoLadder(Pawn);
}

void LadderExitTop(APawn* Pawn)
{
    MarkActionRunning(Pawn);
    // The rise is rounded to the nearest unit before the division: 319.8 becomes 320 and gives 5
    // rungs, where plain cutting would give 4 and pick the other side. An even count means side 1,
    // and so does a missing element, which leaves 0.
    int32_t Rungs = 0;
    FVector A, B, D;
    if (Pawn->OwningLevel && GetGeometryElementSegment(*Pawn->OwningLevel, Pawn->iCurrentGE, A, B, D))
        Rungs = int32_t(std::floor(B.Z - A.Z + 0.5f)) / 64;
    Pawn->AnimNotifyFlags &= ~AnimNotify_Bit1;
    Pawn->bLadderHandSide = (Rungs % 2 == 0) ? 1 : 0;
    const bool bCrouched = IsCrouched(Pawn);
    int32_t Index = bCrouched ? 5 : 6; // [5]/[7] crouched, [6]/[8] standing
    // Slots 17 and 18 need a weapon still at 3; one already at 5 keeps slot 5 or 6. A crouched
    // pawn stowing its weapon here with side 0 ends at 17 + 2 = 19.
    if (StowReadyWeapon(Pawn))
        Index = bCrouched ? 17 : 18; // [17]/[19], [18]/[20]
    if (!Pawn->bLadderHandSide)
        Index += 2;
    Play(Pawn, Pawn->LadderAnims[Index], 4, 0.15f, SlowRate(Pawn, Pawn->AnimRates.LadderAnimRate));
    FadeChannel4(PawnChannels(Pawn), Pawn->MoveBlendTime);
    Pawn->MoveFlags &= ~MoveFlag_AnimDrives;
    Pawn->PawnFlags |= PawnFlag_Bit6;
    Pawn->RootMotionMode = 3;
    GoToRootMotion(Pawn);
}

void Terminate(APawn* Pawn)
{
    // The held pawn is linked and sent its half, 198, before this pawn's own sequence starts.
    SeizeHeldPawn(Pawn, 198);
    Play(Pawn, Pawn->TerminateAnims[0], 4, 0.1f, Pawn->AnimRates.GrabAnimRate);
    FadeActionChannels(Pawn, 0.0f);
    EnterPawnState(Pawn, u"TerminatePawn", PawnStates::Terminate);
}

// Works from GrabPartner, the copy SeizeHeldPawn made, so it does not depend on HeldPawn still
// being set.
void TerminateFollowUp(APawn* Pawn)
{
    MarkActionRunning(Pawn);
    // The partner copied at the start may be none (nobody was held): the
    // follow-up then plays alone.
    if (APawn* Partner = Pawn->GrabPartner)
        TryDispatchAction(Partner, 199);
    Play(Pawn, Pawn->TerminateAnims[4], 256, 0.1f, Pawn->AnimRates.GrabAnimRate);
}

void Terminated(APawn* Pawn)
{
    Play(Pawn, Pawn->TerminateAnims[1], 4, 0.1f, Pawn->AnimRates.GrabAnimRate);
    FadeActionChannels(Pawn, 0.0f);
    EnterPawnState(Pawn, u"TerminatedPawn", PawnStates::Terminated);
}

// On and off are not mirror images: on sets both low bits for whatever controller there is, off
// clears the controlled-by-server flag and leaves an AI controller untouched. The running mark is
// set even without a controller.
void ControllerFlags(APawn* Pawn, bool bOn)
{
    MarkActionRunning(Pawn);
    AController* C = Pawn->Controller;
    if (!C)
        return;
    if (bOn)
        C->StateFlags |= ControllerFlags_Both;
    else if (!C->IsA(AAIController::StaticClass()))
        C->StateFlags &= ~ControllerState_ControlledByServer;
}

// 160-179: the co-op moves.
void RunCoopAction(APawn* Pawn, int32_t ActionId)
{
    const float Hoist = Pawn->AnimRates.HoistAnimRate;
    switch (ActionId)
    {
    case 160:
        MarkActionRunning(Pawn);
        CoopPlacement(Pawn, 161, 12);
        break;
    case 161:
        Pawn->TimedStateFlags &= ~TimedState_ReadyForShortLadder;
        CoopMove(Pawn, Pawn->CoopAnims[10], Pawn->AnimRates.ShortLadderAnimRate, false);
        break;
    case 162: CoopRelease(Pawn); break;
    case 163: SlideStart(Pawn); break;
    case 164: FloatFreeLoose(Pawn); break;
    case 170:
        MarkActionRunning(Pawn);
        Pawn->bReadyForHoistClimb = 1;
        Play(Pawn, Pawn->CoopAnims[0], 12, 0.2f, SlowRate(Pawn, Hoist));
        break;
    case 171: HoldRelease(Pawn); break;
    case 172:
    case 173:
        MarkActionRunning(Pawn);
        // 172 sends the partner 178 and plays slot 1; 173 sends 179 and plays slot 5.
        CoopPlacement(Pawn, ActionId == 172 ? 178 : 179, ActionId == 172 ? 1 : 5);
        break;
    case 174:
    case 175:
    case 176:
    case 177:
    {
        // Slots for 174 to 177 in order, so 175 plays CoopAnims[7] and 176 plays CoopAnims[2].
        static constexpr int32_t Index[] = {3, 7, 2, 6};
        MarkActionRunning(Pawn);
        CoopMove(Pawn, Pawn->CoopAnims[Index[ActionId - 174]], Hoist, true);
        break;
    }
    case 178:
    case 179:
        // The pulled partner's half: it ends the ready mark set by 170 and plays its sequence,
        // with no switch of state or physics of its own.
        Pawn->bReadyForHoistClimb = 0;
        Play(Pawn, Pawn->CoopAnims[ActionId == 178 ? 4 : 8], 257, 0.0f, Hoist);
        break;
    default: break; // 165-169 do nothing
    }
}
} // namespace

void SeizeHeldPawn(APawn* Pawn, int32_t PartnerAction)
{
    // Copied before anything is dispatched, so the partner is remembered even if a later action
    // clears HeldPawn.
    Pawn->GrabPartner = Pawn->HeldPawn;
    if (IsCrouched(Pawn))
        DispatchAction(Pawn, 150);
    MarkActionRunning(Pawn);
    // Has to follow the stand-up, because StandUpAction turns automatic grabbing back on.
    Pawn->PawnFlags &= ~PawnFlag_AutoGrabAllowed;
    if (APawn* Held = Pawn->HeldPawn)
    {
        // The links to the holder are in place before the held pawn's action runs, so that action
        // can already use them.
        Held->HoldingPawn = Pawn;
        Held->FollowTarget = Pawn;
        TryDispatchAction(Held, PartnerAction);
    }
}

// Entry point for the whole range. The null test here is the one the helpers rely on, as they use
// the pawn without testing it; numbers without a case are ignored.
void RunCoopLadderAction(APawn* Pawn, int32_t ActionId)
{
    if (!Pawn)
        return;
    if (ActionId >= 160 && ActionId < 180)
    {
        RunCoopAction(Pawn, ActionId);
        return;
    }
    switch (ActionId)
    {
    case 150: StandUpAction(Pawn); break;
    case 151: ControllerFlags(Pawn, true); break;
    case 152: ControllerFlags(Pawn, false); break;
    case 153: CollisionReset(Pawn); break;
    case 154: CollisionReAdd(Pawn); break;
    case 155: InteractionStart(Pawn); break;
    case 156:
        PlayPawnSequence(Pawn, 9, Pawn->InteractionAnims[4], 9, 0.2f, 1.0f);
        Pawn->m_interactionType = 6;
        EnterPawnState(Pawn, u"InInteraction", PawnStates::InInteraction);
        break;
    case 157: InteractionEnd(Pawn, 0.2f); break;
    case 158: InteractionEnd(Pawn, 0.05f); break;
    case 159: RunShiftMove(Pawn, 1); break;
    case 180:
        FadeActionChannels(Pawn, 0.0f);
        RunRecover(Pawn, Pawn->RecoverAnims[0]);
        break;
    case 184: LadderMount(Pawn); break;
    case 185: LadderMountOnElement(Pawn); break;
    case 186: JumpOff(Pawn); break;
    case 187: LadderRootStep(Pawn, true); break;
    case 188: LadderRootStep(Pawn, false); break;
    case 189: LadderExitCrouched(Pawn); break;
    case 191: LadderSlide(Pawn); break;
    case 192: LadderSlideStop(Pawn); break;
    case 193: LadderExitTop(Pawn); break;
    case 195:
        // Marked here because LadderExitDown does not do it; 189 gets its mark in
        // LadderExitCrouched.
        MarkActionRunning(Pawn);
        LadderExitDown(Pawn, Pawn->LadderAnims[Pawn->bIsSpy ? 12 : 24], 4, 0.15f, Pawn->MoveBlendTime);
        break;
    case 196: Terminate(Pawn); break;
    case 197: TerminateFollowUp(Pawn); break;
    case 198: Terminated(Pawn); break;
    case 199: Play(Pawn, Pawn->TerminateAnims[5], 256, 0.1f, Pawn->AnimRates.GrabAnimRate); break;
    default: break; // 181-183, 190 and 194 do nothing
    }
}

// Leaves a handler that is already there in place, so calling it twice changes nothing.
void InstallCoopLadderActions()
{
    if (!GetActionHandler(EActionRange::Range150))
        SetActionHandler(EActionRange::Range150, &RunCoopLadderAction);
}

// Clears the slot only while it holds this handler, so one installed by other code stays.
void RemoveCoopLadderActions()
{
    if (GetActionHandler(EActionRange::Range150) == &RunCoopLadderAction)
        SetActionHandler(EActionRange::Range150, nullptr);
}
