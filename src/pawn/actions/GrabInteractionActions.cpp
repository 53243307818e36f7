/*
 * Runs the pawn actions 250 to 299: aim grid, rolls, falls, rag-doll death, rail moves, grabs,
 * interaction poses, co-op moves and get-ups. One dispatcher picks a helper by id, and most
 * helpers follow the same path: mark the action, fade the running channels, play a sequence, then
 * set flags, physics and the pawn state. Moves at a rail or ledge first place the pawn against a
 * geometry element. Grabs and co-op moves come in pairs, where one pawn's action dispatches the
 * matching action on its partner, so the links between the two must be set before the first half
 * runs.
 */
#include "pawn/actions/GrabInteractionActions.h"
#include "pawn/core/PawnGameHooks.h"

#include "engine/actor/ControllerRecords.h"
#include "engine/actor/InfoActors.h"
#include "engine/geometry/GeometryQueries.h"
#include "engine/level/Level.h"
#include "engine/level/LevelHits.h"
#include "mesh_anim/skeletal/anim/AnimChannel.h"
#include "pawn/actions/ActionDispatch.h"
#include "pawn/actions/ActionFlags.h"
#include "pawn/actions/BasicActions.h"
#include "pawn/actions/CoopLadderActions.h"
#include "pawn/actions/GetUpActions.h"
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

#include <algorithm>

namespace
{
constexpr uint32_t MoveFlag_Bit2 = 1u << 2;
// The masks 0x9000 and 0x1040 written by the rail moves contain this bit too (0x1000), so a change
// to its value has to reach them as well.
constexpr uint32_t PawnFlag_Bit12 = 1u << 12;
constexpr uint32_t PawnFlag_Bit16 = 1u << 16;
constexpr uint32_t ControllerFlag_Bit1 = 0x2;
// The second flag word's bit that the float free (action 164) clears.
constexpr uint32_t AF2_SecondWordBit1 = 1u << 1;
constexpr uint32_t InputFlag_AimGridFree = 1u << 6;
constexpr uint32_t LookFlag_Eight = 8;
// The GrabReleaseState a partner must have before 273 sends it into 272 under a server's
// authority.
constexpr uint8_t GrabRelease_Fall = 1;
const FName Spine1(u"Spine1");

bool IsCrouched(const APawn* Pawn)
{
    return (Pawn->MoveFlags & MoveFlag_IsCrouched) != 0;
}

FAnimChannels* Main(APawn* Pawn)
{
    return PawnChannels(Pawn);
}

void Play(APawn* Pawn, FName Sequence, int32_t Flags, float Blend, float Rate)
{
    PlayPawnSequence(Pawn, 0, Sequence, Flags, Blend, Rate);
}

void ClearStartOffsets(APawn* Pawn)
{
    Pawn->RootMotionStartOffset = FVector();
    Pawn->RootMotionYawOffset = 0;
}

void ClearControllerBit(APawn* Pawn)
{
    if (Pawn->Controller)
        Pawn->Controller->ControllerFlags &= ~ControllerFlag_Bit1;
}

// Channel Index's play bits: (bits & ~0x2) | 0x1, when the channel exists.
void RearmChannel(FAnimChannels* Channels, int32_t Index)
{
    if (FAnimChannel* C = Channels ? Channels->GetChannel(Index) : nullptr)
        C->Flags = (C->Flags & ~ACF_ActivateOnBlendEnd) | ACF_Playing;
}

// Does nothing for a null set or an absent channel, so callers can pass optional nodes without a
// test of their own.
void WeightNow(FAnimChannels* Channels, int32_t Index, float Weight)
{
    if (Channels && Channels->GetChannel(Index))
        FAnimChannels::SetChannelWeightNow(Index, Channels, Weight);
}

// Moves the pawn onto the line of its current element: the foot of the
// perpendicular from its location, Reach along the element's direction and
// Height up, turned to face Facing. Nothing without the element.
void PlaceOnElement(APawn* Pawn, float Reach, float Height, bool bFaceAway)
{
    FVector S, B, D;
    if (!Pawn->OwningLevel || !GetGeometryElementSegment(*Pawn->OwningLevel, Pawn->iCurrentGE, S, B, D))
        return;
    const FVector& L = Pawn->msPosition.Location;
    const FVector Line = B - S;
    const float Len2 = Line.SizeSquared();
    // Projects the location on the segment's line. With S at the origin, B at (100, 0, 0) and L at
    // (30, 40, 0) the fraction is 3000 / 10000 = 0.3 and F is (30, 0, 0). The fraction is not
    // clamped, so a pawn past an end lands on the line's extension; a segment of no length gives S
    // and avoids the division by zero.
    const FVector F = Len2 > 0.0f ? S + Line * (((L - S) | Line) / Len2) : S;
    // A negative Reach puts the pawn on the side D points away from. Both rail moves end up facing
    // the element: one stands on D's side and faces against D, the other stands opposite and faces
    // along it.
    const FVector Target = F + D * Reach + FVector(0.0f, 0.0f, Height);
    const FRotator Facing = (bFaceAway ? -D : D).ToRotator();
    FMoveHit Hit;
    // The move takes an offset, not a destination, hence the subtraction of the present location.
    Pawn->OwningLevel->MoveActorAndAttached(Pawn, Target - L, Facing, Hit);
}

void IntoRootMotion(APawn* Pawn)
{
    Pawn->RootMotionMode = 3;
    GoToRootMotion(Pawn);
}

// ---------------------------------------------------------------------------
// Death with a rag doll (257).

void DeathWithRagDoll(APawn* Pawn)
{
    MarkActionRunning(Pawn);
    AActor::SetCollisionFlags(Pawn, true, false, false);
    FRagDollOps* Ops = GetRagDollOps();
    // Without a rag-doll body the whole physical part is skipped, and the pawn still goes to the
    // dead state and camera below.
    if (Ops && Ops->HasBody(Pawn))
    {
        FAnimChannels* Channels = Main(Pawn);
        Ops->PrepareRagDoll(Pawn);
        // Stops the base channel from playing on, or from starting once its blend ends, before the
        // body is woken.
        if (FAnimChannel* Base = Channels ? Channels->GetChannel(0) : nullptr)
            Base->Flags &= ~(ACF_Playing | ACF_ActivateOnBlendEnd);
        Ops->Wake(Pawn);
        const FName Pelvis(u"S1_Pelvis");
        Ops->StartRagDoll(Pawn, 2, Pelvis);
        SetFootPlacementBlend(Pawn, false, 0.1f);
        if (FAnimChannel* Overlay = Pawn->OverlayAnimChannel; Overlay && Channels)
        {
            // The kind is tested first because the cast is unchecked and only a physics channel
            // has MarkBoneSubtree.
            if (Overlay->Kind == ACK_Physics)
                static_cast<FAnimPhysicsChannel*>(Overlay)->MarkBoneSubtree(Pelvis, -1, 0);
            Overlay->SetRate(2.0f);
            Overlay->SetPosition(0.0f);
            Channels->InstallChannel(18, Overlay, PLAY_Immediate, 0.0f);
            // Weight, target and remaining time are set together, so the overlay counts at once
            // and no leftover blend moves it away from 1.
            Overlay->Weight = Overlay->TargetWeight = 1.0f;
            Overlay->BlendTimeLeft = 0.0f;
        }
        WeightNow(Channels, 18, 1.0f);
        FadeMeshChannels(Pawn, 1, 7);
        // The last hit throws the body; a steep upward hit is capped so the
        // body is not flung into the air.
        Pawn->LastHitMomentum.Z = std::min(Pawn->LastHitMomentum.Z, 25.0f);
        // Copied after the cap, which is also written back to the pawn. An upward part of 100
        // becomes 25, so the impulses carry 150, 300, 25 and 25 upward; a downward part of -40 is
        // left as it is.
        const FVector M = Pawn->LastHitMomentum;
        Ops->AddImpulse(Pawn, M * 6.0f, false);
        Ops->AddImpulse(Pawn, M * 12.0f, true);
        Ops->AddImpulse(Pawn, M, false);
        Ops->AddImpulse(Pawn, M, false);
    }
    EnterPawnState(Pawn, u"PawnDead", PawnStates::Dead);
    SetPawnCameraMode(Pawn, 28, false);
}

// ---------------------------------------------------------------------------
// Walking stops and transitions.

void Roll(APawn* Pawn, FName First, FName Second)
{
    MarkActionRunning(Pawn);
    // Rolling is set before anything else happens, and FallFromWalk relies on it: a pawn that
    // walks off an edge in a roll keeps the roll's sequence.
    Pawn->PawnFlags = (Pawn->PawnFlags & ~(PawnFlag_Bit16 | PawnFlag_AutoGrabAllowed)) | PawnFlag_Rolling;
    Play(Pawn, GaitPicksFirst(Pawn) ? First : Second, 0x0, 0.15f, 1.17f * Pawn->AnimRates.RollAnimRate);
    GoToWalking(Pawn);
    SetFootPlacementBlend(Pawn, true, 0.1f);
}

void FallFromWalk(APawn* Pawn)
{
    MarkActionRunning(Pawn);
    FadeActionChannels(Pawn, 0.0f);
    // Values 4 and 5, which the hook landing (254) and the rail drop (253) leave behind, go back
    // to 3, and channel 8 is stopped and silenced with them.
    if (Pawn->WeaponLoaded == 4 || Pawn->WeaponLoaded == 5)
    {
        Pawn->WeaponLoaded = 3;
        FAnimChannels::ClearPlayBits(Main(Pawn), 8);
        FAnimChannels::SilenceChannel(Main(Pawn), 8);
    }
    // A rolling pawn gets no fall sequence and keeps its blend time, but it still enters the air
    // state and falling physics.
    if (!(Pawn->PawnFlags & PawnFlag_Rolling))
    {
        Pawn->MoveBlendTime = 0.25f;
        Play(Pawn, Pawn->FallWeaponAnim, 0x101, 0.0f, Pawn->AnimRates.FallAnimRate);
    }
    EnterPawnState(Pawn, u"PawnInTheAir", PawnStates::InTheAir);
    SetPawnPhysics(Pawn, PawnPhysics::Falling, nullptr, nullptr);
    SetPawnCameraMode(Pawn, 0, false);
}

void WalkStop(APawn* Pawn)
{
    MarkActionRunning(Pawn);
    ClearStartOffsets(Pawn);
    Pawn->RootMotionMode = 3;
    FadeActionChannels(Pawn, 0.0f);
    const FName* Pair = Pawn->Action259Anims;
    // The pair is stored the other way round from the call: the first choice of the gait is entry
    // 1, the second is entry 0.
    Play(Pawn, GaitPicksFirst(Pawn) ? Pair[1] : Pair[0], 0x1, 0.0f, 1.4f * Pawn->AnimRates.WalkAnimRate);
    Pawn->PawnFlags |= PawnFlag_Bit12;
    GoToRootMotion(Pawn);
    Pawn->MoveFlags |= MoveFlag_AnimDrives;
    Pawn->RootMotionStage = 1;
}

void LieDown(APawn* Pawn)
{
    MarkActionRunning(Pawn);
    SetPosture(Pawn, Postures::Lying);
    Play(Pawn, Pawn->Action264Anim, 0x0, 0.15f, Pawn->AnimRates.WalkAnimRate);
    ClearStartOffsets(Pawn);
    IntoRootMotion(Pawn);
    Pawn->MoveFlags |= MoveFlag_AnimDrives;
    Pawn->RootMotionStage = 1;
    SetPawnCameraMode(Pawn, 16, false);
}

// ---------------------------------------------------------------------------
// Moves placed on the current element (253, 265, 266).

void MercDropOverRail(APawn* Pawn)
{
    MarkActionRunning(Pawn);
    SetLookControlFlags(Pawn, LookFlag_Eight, false);
    FadeActionChannels(Pawn, Pawn->MoveBlendTime);
    Pawn->PawnFlags |= 0x9000;
    Pawn->WeaponLoaded = 5;
    EnterSecondPosture(Pawn);
    const FPostureCylinder Crouch = LevelCylinder(Pawn, EPostureCylinder::MercCrouch);
    const FPostureCylinder Stand = LevelCylinder(Pawn, EPostureCylinder::MercStand);
    // The height is the difference between the two cylinders less 5. With a crouch radius of 30
    // and heights of 50 crouched and 80 standing, the pawn is put 31 out from the line and 50 - 80
    // - 5 = -35, that is 35 below it.
    PlaceOnElement(Pawn, Crouch.CollisionRadius + 1.0f, Crouch.CollisionHeight - Stand.CollisionHeight - 5.0f, true);
    ClearControllerBit(Pawn);
    Play(Pawn, Pawn->Action253Anim, 0x104, 0.15f, 1.0f);
    Pawn->MoveFlags |= MoveFlag_AnimDrives | MoveFlag_Bit2;
    Pawn->PawnFlags &= ~PawnFlag_RootMotionFlagged;
    Pawn->RootMotionStage = 0;
    IntoRootMotion(Pawn);
    Pawn->RootMotionExtraMove = FVector(0.0f, 0.0f, -180.0f);
    ClearStartOffsets(Pawn);
}

// Serves both 265 and 266, which differ only in the sequence they pass.
void SpyRailEscape(APawn* Pawn, FName Sequence)
{
    MarkActionRunning(Pawn);
    EnterSecondPosture(Pawn);
    Pawn->MoveFlags |= MoveFlag_AnimDrives;
    Pawn->PawnFlags |= 0x1040;
    Pawn->RootMotionStage = 0;
    Pawn->RootMotionMode = 3;
    GoToRootMotion(Pawn);
    SetPawnCameraMode(Pawn, 22, false);
    const FPostureCylinder Crouch = LevelCylinder(Pawn, EPostureCylinder::SpyCrouch);
    // Placed on the side opposite to D and facing along it. A crouch radius of 30 and height of 50
    // give a reach of -39 and a height of 51 above the line.
    PlaceOnElement(Pawn, -(Crouch.CollisionRadius + 9.0f), Crouch.CollisionHeight + 1.0f, false);
    ClearControllerBit(Pawn);
    Play(Pawn, Sequence, 0x104, 0.15f, Pawn->AnimRates.RailEscAnimRate);
    SetPawnPhysics(Pawn, PawnPhysics::RootMotion, nullptr, nullptr);
    Pawn->MoveFlags |= MoveFlag_Bit2;
}

// ---------------------------------------------------------------------------
// Grabs (260-263, 270-273).

// The grab node on channel 4, silent, its three channels playing Nodes.
void SetUpGrabNode(APawn* Pawn, FName First, const FName (&Nodes)[3], const int32_t (&Flags)[3])
{
    const float Rate = Pawn->AnimRates.GrabAnimRate;
    Play(Pawn, First, 0x100, 0.1f, Rate);
    FAnimChannels* Channels = Main(Pawn);
    FAnimChannels* Node = Pawn->AuxAnimNodes[0];
    // A pawn without channels or without the node still plays First; only the layered part on
    // channel 4 is left out.
    if (!Channels || !Node)
        return;
    Channels->InstallChannel(4, Node, 0x1, 0.0f);
    FAnimChannels::SilenceChannel(Channels, 4);
    for (int32_t I = 0; I < 3; ++I)
        Node->PlayOnChannel(I, Nodes[I], Flags[I], 0.0f, Rate, 0.0f, FName());
}

void GrabPawn(APawn* Pawn)
{
    // A grabber may not fall off edges while it holds someone. Action 271, which 273 dispatches
    // first, gives the flag back, so a new way out of the grab must do so too.
    Pawn->MoveFlags &= ~MoveFlag_MayFallOffEdges;
    // Makes the held pawn run 261, so its half of the grab is started before the grabber's own
    // sequences and state.
    SeizeHeldPawn(Pawn, 261);
    SetUpGrabNode(Pawn, Pawn->Action260Anim, Pawn->Action260NodeAnims, {0x29, 0x9, 0x9});
    EnterPawnState(Pawn, u"s_GrabbingPawn", PawnStates::Grabbing);
}

void GrabbedByPawn(APawn* Pawn)
{
    if (IsCrouched(Pawn))
        DispatchAction(Pawn, 1);
    SetUpGrabNode(Pawn, Pawn->Action261Anim, Pawn->Action261NodeAnims, {0x9, 0x9, 0x9});
    // Walking physics come back through 263, the partner's half of a release.
    SetPawnPhysics(Pawn, PawnPhysics::Follow, nullptr, nullptr);
    EnterPawnState(Pawn, u"s_PawnGrabbed", PawnStates::Grabbed);
}

void LetGoOfGrab(APawn* Pawn)
{
    // The partner is released first, by way of 263. This function does not clear the links between
    // the two pawns; 273 is the action that resets HeldPawn and HoldingPawn.
    if (APawn* Partner = Pawn->GrabPartner)
        TryDispatchAction(Partner, 263);
    Play(Pawn, Pawn->Action262Anim, 0x100, 0.1f, Pawn->AnimRates.GrabAnimRate);
    EnterPawnState(Pawn, u"PawnWalkingWaitForAnim", PawnStates::WalkingWaitForAnim);
}

void LetGo(APawn* Pawn)
{
    Play(Pawn, Pawn->Action263Anim, 0x100, 0.1f, Pawn->AnimRates.GrabAnimRate);
    SetPawnPhysics(Pawn, PawnPhysics::Walking, nullptr, nullptr);
    // The grab node fades out from the weight it has.
    if (FAnimChannels* Channels = Main(Pawn); Channels && Channels->GetChannel(4))
        FAnimChannels::SetChannelBlend(4, Channels, 0.15f, 0.0f, false);
    Pawn->ActorFlags2 |= AF2_SecondWordBit1;
    FRagDollOps* Ops = GetRagDollOps();
    if (Ops && Ops->HasBody(Pawn))
    {
        Ops->Wake(Pawn);
        SetFootPlacementBlend(Pawn, false, 0.1f);
    }
}

void Released(APawn* Pawn)
{
    MarkActionRunning(Pawn);
    Pawn->RootMotionMode = 3;
    FadeActionChannels(Pawn, 0.0f);
    Play(Pawn, Pawn->Action272Anim, 0x100, 0.1f, Pawn->AnimRates.GrabAnimRate);
    GoToRootMotion(Pawn);
    Pawn->MoveFlags |= MoveFlag_AnimDrives | MoveFlag_Bit2;
    Pawn->PawnFlags = (Pawn->PawnFlags & ~PawnFlag_RootMotionFlagged) | PawnFlag_Bit12;
    ClearStartOffsets(Pawn);
    Pawn->RootMotionStage = 0;
}

// 273: this pawn lets go; the partner falls back when it lives (and, under
// a server's authority, when it may fall), or else when it is not leaving.
void ReleaseGrabbed(APawn* Pawn)
{
    // The grabber's own release comes first: 271 plays its sequence, returns it to walking and
    // lets it fall off edges again.
    DispatchAction(Pawn, 271);
    if (APawn* Partner = Pawn->GrabPartner)
    {
        AController* PC = Partner->Controller;
        // A partner without a controller, or with one that lacks authority, takes the other
        // branch, where GrabReleaseState is not asked.
        if (PC && PC->msNetwork.Role == ROLE_Authority)
        {
            if (Partner->Health > 0 && Partner->GrabReleaseState == GrabRelease_Fall)
                DispatchAction(Partner, 272);
            // The controller changes state even when the partner is dead or its release state kept
            // 272 from running.
            PawnEvents::ChangeControllerState(PC, FName(u"GrbdFallBack"));
        }
        else if (Partner->Health > 0 && !(Partner->ActorFlags & (AF_DeleteMe | AF_OutsideLists)))
            DispatchAction(Partner, 272);
        // The links are cleared last, so the partner's 272 still runs with its holder set.
        Partner->HoldingPawn = nullptr;
    }
    Pawn->HeldPawn = nullptr;
}

void MercDrone(APawn* Pawn)
{
    Pawn->WeaponGripMode = 0;
    FadeActionChannels(Pawn, 0.0f);
    PlayPawnSequence(Pawn, 11, IsCrouched(Pawn) ? Pawn->BinocularCrouchWeaponAnim : Pawn->BinocularWeaponAnim, 0x9,
                     0.0f, 1.0f, 0.0f, Spine1);
    // The sequence starts with a blend of 0 and the channel is then raised to full weight over
    // 0.1.
    if (FAnimChannels* Channels = Main(Pawn); Channels && Channels->GetChannel(11))
        FAnimChannels::SetChannelBlend(11, Channels, 0.1f, 1.0f, false);
    EnterPawnState(Pawn, u"MercDrone", PawnStates::MercDrone);
    SetPawnPhysics(Pawn, PawnPhysics::Walking, nullptr, nullptr);
}

// ---------------------------------------------------------------------------
// Interaction poses (280-286).

void HandSetUp(APawn* Pawn, int32_t Hand)
{
    // With the bit set, this hand's controller alone is blended in. Without it both hands are
    // blended out, whichever hand was asked for, yet the target and flags below are written in
    // either case.
    if (Pawn->FootFlags & 0x2)
        BlendMeshChannel(Pawn, Pawn->HandControllers[Hand], true, 0.5f);
    else
        for (int32_t Each = 0; Each < 2; ++Each)
            BlendMeshChannel(Pawn, Pawn->HandControllers[Each], false, 0.5f);
    const FVector Target = Hand == 0 ? Pawn->LeftHandIkLocation : Pawn->RightHandIkLocation;
    SetBoneControllerTarget(Pawn, Pawn->HandControllers[Hand], FVector(), Target, FVector());
    SetBoneControllerFlags(Pawn, Pawn->HandControllers[Hand], Hand == 0 ? 0x44 : 0x48);
}

void InteractionPose(APawn* Pawn, uint8_t Pose, FName Sequence, int32_t Flags, bool bRaise)
{
    PlayPawnSequence(Pawn, 9, Sequence, Flags, 0.2f, 1.0f);
    // Poses that pass false leave channel 9 at the weight the play call gives it.
    if (bRaise)
        if (FAnimChannels* Channels = Main(Pawn); Channels && Channels->GetChannel(9))
            FAnimChannels::SetChannelBlend(9, Channels, 0.2f, 1.0f, false);
    // Written before the state is entered, so the state begins with the new pose already in place.
    Pawn->m_interactionType = Pose;
    EnterPawnState(Pawn, u"InInteraction", PawnStates::InInteraction);
}

void RunInteraction(APawn* Pawn, int32_t ActionId)
{
    const FName* Anims = Pawn->InteractionAnims;
    switch (ActionId)
    {
    case 280:
        HandSetUp(Pawn, 0);
        HandSetUp(Pawn, 1);
        InteractionPose(Pawn, 3, Anims[0], 0x9, true);
        break;
    case 281:
        // Only a spy reaches with its left hand here, and it plays entry 6; other pawns play entry
        // 7 with their hand controllers untouched.
        if (Pawn->bIsSpy)
            HandSetUp(Pawn, 0);
        InteractionPose(Pawn, 7, Anims[Pawn->bIsSpy == 1 ? 6 : 7], 0x1, true);
        break;
    // Plays the same entry as 280, but as pose 4, with no hand targets and no raising of the
    // channel.
    case 282: InteractionPose(Pawn, 4, Anims[0], 0x9, false); break;
    case 283: InteractionPose(Pawn, 4, Anims[1], 0x9, false); break;
    case 284: InteractionPose(Pawn, 8, Anims[Pawn->bIsSpy == 1 ? 8 : 9], 0x9, false); break;
    case 285: InteractionPose(Pawn, 1, Anims[3], 0x1, true); break;
    case 286: InteractionPose(Pawn, 2, Anims[5], 0x9, false); break;
    default: break;
    }
}

// ---------------------------------------------------------------------------
// Co-op moves (290-296).

void CoopLead(APawn* Pawn, int32_t Index, int32_t Flags)
{
    Pawn->PawnFlags |= 0xC0;
    // The lead clears the flag that CoopFollow sets, so the two halves of one move differ in it
    // although both run in root motion.
    Pawn->MoveFlags = (Pawn->MoveFlags & ~MoveFlag_AnimDrives) | MoveFlag_ActionRunning;
    Pawn->RootMotionMode = 3;
    FadeActionChannels(Pawn, Pawn->MoveBlendTime);
    Play(Pawn, Pawn->CoopMoveAnims[Index], Flags, 0.0f, Pawn->AnimRates.GrabFromLedgeAnimRate);
    GoToRootMotion(Pawn);
}

// 294 and 296: the partner's half, placed against the lead's element.
void CoopFollow(APawn* Pawn, bool bHigh)
{
    MarkActionRunning(Pawn);
    float Blend = 0.15f;
    if (!IsCrouched(Pawn))
    {
        EnterSecondPosture(Pawn);
        // A pawn that has only now been crouched gets a shorter blend, 0.05 in place of 0.15, into
        // its sequence.
        Blend = 0.05f;
    }
    APawn* Lead = Pawn->PawnCoop;
    FVector S, B, D;
    // The element is the lead's, not this pawn's. Without a lead, a level or the element the pawn
    // stays where it is and the sequence plays from there.
    if (Lead && Pawn->OwningLevel && GetGeometryElementSegment(*Pawn->OwningLevel, Lead->iCurrentGE, S, B, D))
    {
        const FVector& P = Lead->msPosition.Location;
        const FVector Line = B - S;
        const float Len2 = Line.SizeSquared();
        // Clamped to keep the point on the segment: with an edge from 0 to 100 and the lead at 130
        // the fraction 1.3 becomes 1, and N is the end B.
        const float T = Len2 > 0.0f ? std::clamp(((P - S) | Line) / Len2, 0.0f, 1.0f) : 0.0f;
        const FVector N = S + Line * T;
        const FPostureCylinder Crouch = LevelCylinder(Pawn, EPostureCylinder::MercCrouch);
        // With a crouch radius of 30 and height of 50, the low move stands 42 back and 49 above
        // the edge, the high one 66 back and 47 below it.
        const float R = Crouch.CollisionRadius + (bHigh ? 36.0f : 12.0f);
        const float H = Crouch.CollisionHeight - (bHigh ? 97.0f : 1.0f);
        FMoveHit Hit;
        const FVector Target = N - D * R + FVector(0.0f, 0.0f, H);
        Pawn->OwningLevel->MoveActorAndAttached(Pawn, Target - Pawn->msPosition.Location, D.ToRotator(), Hit);
        // A second, separate move of 3 downward with the rotation kept. The start location is
        // noted after it and so holds where the pawn really came to rest.
        Pawn->OwningLevel->MoveActorAndAttached(Pawn, FVector(0.0f, 0.0f, -3.0f), Pawn->msPosition.Rotation, Hit);
        Pawn->CoopMoveStartLocation = Pawn->msPosition.Location;
        ClearControllerBit(Pawn);
    }
    FadeActionChannels(Pawn, Pawn->MoveBlendTime);
    if (FRagDollOps* Ops = GetRagDollOps(); Ops && Ops->HasBody(Pawn))
        Ops->Wake(Pawn);
    Pawn->PawnFlags = (Pawn->PawnFlags & ~PawnFlag_RootMotionFromAnimRoot) | PawnFlag_RootMotionFlagged;
    Pawn->MoveFlags |= MoveFlag_AnimDrives;
    Pawn->RootMotionMode = 3;
    Pawn->RootMotionStage = 0;
    Play(Pawn, Pawn->CoopMoveAnims[bHigh ? 6 : 4], 0x104, Blend, Pawn->AnimRates.GrabFromLedgeAnimRate);
    GoToRootMotion(Pawn);
}

void RunCoopMove(APawn* Pawn, int32_t ActionId)
{
    switch (ActionId)
    {
    case 290: CoopLead(Pawn, 0, 0x104); break;
    case 291: CoopLead(Pawn, 1, 0x104); break;
    case 292:
    case 293:
    case 295:
    {
        // 292 and 293 map to entries 2 and 3, and 295 to 5. Entries 4 and 6 belong to the
        // followers, 294 and 296, so 295 cannot use the plain subtraction.
        const int32_t Index = ActionId == 295 ? 5 : ActionId - 290;
        CoopLead(Pawn, Index, 0x4);
        // The lead is already set up when its partner is told to follow: 292 and 293 both start
        // 294, while 295 starts 296.
        if (APawn* Partner = Pawn->PawnCoop)
            TryDispatchAction(Partner, ActionId == 295 ? 296 : 294);
        break;
    }
    case 294: CoopFollow(Pawn, false); break;
    case 296: CoopFollow(Pawn, true); break;
    default: break;
    }
}
} // namespace

bool IsLocallySimulated(const APawn* Pawn)
{
    // False without a controller. A remote role of autonomous proxy means that another machine's
    // player drives the controller, so that case is excluded.
    return Pawn->Controller && Pawn->Controller->msNetwork.RemoteRole != ROLE_AutonomousProxy;
}

bool GaitPicksFirst(const APawn* Pawn)
{
    const float Phase = GaitPhase(Pawn);
    // The first choice covers the stretch around the end of the gait cycle: 0.05 and 0.7 pick it,
    // while 0.1, 0.3 and 0.6 pick the second, since both bounds are strict.
    return Phase < 0.1f || Phase > 0.6f;
}

// Builds the grid from the inside out: sequences into the three row sets, row sets into the grid
// node, and the grid node on channel 8 last, when its contents are ready.
void RunAimGrid(APawn* Pawn, bool bSecondGrid)
{
    MarkActionRunning(Pawn);
    Pawn->PawnFlags |= PawnFlag_AimGridHolds;
    Pawn->WeaponGripMode = bSecondGrid ? 2 : 0;
    FAnimChannels* Channels = Main(Pawn);
    RearmChannel(Channels, 8);
    FAnimChannels* Grid = Pawn->MercAuxAnimNodes[0];
    if (Channels && Grid)
    {
        // The weights of the grid's channels 1 and 2 are saved because installing the row sets
        // replaces those channels; they are put back afterwards, so the present aim is kept. A
        // missing channel counts as 0.
        float Kept[2] = {};
        for (int32_t I = 1; I <= 2; ++I)
            if (const FAnimChannel* C = Grid->GetChannel(I))
                Kept[I - 1] = C->Weight;
        // Each row set holds one column of the grid: up, level and down.
        static constexpr int32_t First[3][3] = {{0, 6, 3}, {2, 8, 5}, {1, 7, 4}};
        // Holds the same columns as First with the last two entries swapped: row 0, column 1 reads
        // sequence 6 there and 3 here. A change to the layout of one sequence list must be matched
        // in its own table.
        static constexpr int32_t Second[3][3] = {{0, 3, 6}, {2, 5, 8}, {1, 4, 7}};
        const FName* Anims = bSecondGrid ? Pawn->AimGridAnims2 : Pawn->AimGridAnims;
        const float EndBlend = bSecondGrid ? 0.15f : 0.0f;
        // Row 0 lives in node 3, not node 0, because node 0 is the grid that holds the rows.
        FAnimChannels* Rows[3] = {Pawn->MercAuxAnimNodes[3], Pawn->MercAuxAnimNodes[1], Pawn->MercAuxAnimNodes[2]};
        for (int32_t Row = 0; Row < 3; ++Row)
        {
            if (!Rows[Row])
                continue;
            for (int32_t Column = 0; Column < 3; ++Column)
            {
                const int32_t Index = bSecondGrid ? Second[Row][Column] : First[Row][Column];
                Rows[Row]->PlayOnChannel(Column, Anims[Index], 0x204, 0.0f, 1.0f, EndBlend, Spine1);
            }
        }
        for (int32_t Row = 0; Row < 3; ++Row)
            if (Rows[Row])
                Grid->InstallChannel(Row, Rows[Row], 0x200, 0.0f);
        for (int32_t I = 1; I <= 2; ++I)
            WeightNow(Grid, I, Kept[I - 1]);
        // Each row starts with its channels 1 and 2 silent; WeightNow passes over a row that is
        // null.
        for (FAnimChannels* Row : Rows)
            for (int32_t I = 1; I <= 2; ++I)
                WeightNow(Row, I, 0.0f);
        Channels->InstallChannel(8, Grid, 0x81, 0.0f);
        WeightNow(Channels, 8, 1.0f);
    }
    // The input flag belongs to a player's controller, so it is cleared only where that player is
    // simulated and not for other kinds of controller.
    if (IsLocallySimulated(Pawn))
        if (auto* Player = Cast<APlayerController>(Pawn->Controller))
            Player->InputStateFlags &= ~InputFlag_AimGridFree;
    if (Pawn->Weapon && GPawnGameHooks.AimGridStarted)
        GPawnGameHooks.AimGridStarted(Pawn, Pawn->Weapon, bSecondGrid);
}

void RunGrabInteractionAction(APawn* Pawn, int32_t ActionId)
{
    if (!Pawn)
        return;
    const FPawnAnimRates& Rates = Pawn->AnimRates;
    switch (ActionId)
    {
    case 250: RunAimGrid(Pawn, false); break;
    case 251: PlayPawnSequence(Pawn, 12, Pawn->KOAnims[10], 0xC, 0.15f, Rates.DamageAnimRate, 0.0f, FName(u"Head")); break;
    case 252:
        // Undoes 251: the sequence on channel 12 neither plays on nor starts when a blend ends.
        if (FAnimChannel* C = Main(Pawn) ? Main(Pawn)->GetChannel(12) : nullptr)
            C->Flags &= ~(ACF_Playing | ACF_ActivateOnBlendEnd);
        break;
    case 253: MercDropOverRail(Pawn); break;
    case 254:
        MarkActionRunning(Pawn);
        Pawn->PawnFlags |= PawnFlag_AutoGrabAllowed;
        TryStandUp(Pawn, false, false);
        Pawn->WeaponLoaded = 4;
        Play(Pawn, Pawn->HookLandAnim, 0x4, 0.15f, 1.0f);
        EnterPawnState(Pawn, u"PawnHookLand", PawnStates::HookLand);
        SetPawnPhysics(Pawn, PawnPhysics::Walking, nullptr, nullptr);
        break;
    case 255: Roll(Pawn, Pawn->Action255Anims[1], Pawn->Action255Anims[0]); break;
    case 256:
        MarkActionRunning(Pawn);
        // Bit 16 is up while action 2 runs; Roll clears it again afterwards.
        Pawn->PawnFlags |= PawnFlag_Bit16;
        DispatchAction(Pawn, 2);
        // Set again after the dispatch, so the roll starts from these flags whatever action 2 did
        // to them.
        Pawn->PawnFlags = (Pawn->PawnFlags & ~PawnFlag_AutoGrabAllowed) | PawnFlag_Rolling;
        Roll(Pawn, Pawn->Action256Anims[1], Pawn->Action256Anims[0]);
        break;
    case 257: DeathWithRagDoll(Pawn); break;
    case 258: FallFromWalk(Pawn); break;
    case 259: WalkStop(Pawn); break;
    case 260: GrabPawn(Pawn); break;
    case 261: GrabbedByPawn(Pawn); break;
    case 262: LetGoOfGrab(Pawn); break;
    case 263: LetGo(Pawn); break;
    case 264: LieDown(Pawn); break;
    case 265: SpyRailEscape(Pawn, Pawn->Action265Anim); break;
    case 266: SpyRailEscape(Pawn, Pawn->Action266Anim); break;
    case 270:
        AActor::SetCollisionFlags(Pawn, true, true, true);
        Play(Pawn, Pawn->Action270Anim, 0x100, 0.0f, Rates.GrabAnimRate);
        EnterPawnState(Pawn, u"PawnKO", PawnStates::KO);
        SetPawnPhysics(Pawn, PawnPhysics::Walking, nullptr, nullptr);
        break;
    case 271:
        Play(Pawn, Pawn->Action271Anim, 0x100, 0.0f, Rates.GrabAnimRate);
        GoToWalking(Pawn);
        Pawn->MoveFlags |= MoveFlag_MayFallOffEdges;
        break;
    case 272: Released(Pawn); break;
    case 273: ReleaseGrabbed(Pawn); break;
    case 274: MercDrone(Pawn); break;
    case 297:
    case 298: RunGetUpAction(Pawn, ActionId); break;
    case 299:
        if (IsLocallySimulated(Pawn))
            ResyncToController(Pawn);
        break;
    default:
        if (ActionId >= 280 && ActionId <= 286)
            RunInteraction(Pawn, ActionId);
        else if (ActionId >= 290 && ActionId <= 296)
            RunCoopMove(Pawn, ActionId);
        break; // 267-269, 275-279 and 287-289 do nothing
    }
}

void InstallGrabInteractionActions()
{
    const FPawnActionHandler Current = GetActionHandler(EActionRange::Range250);
    // Replaces the get-up handler but no other. Both install orders end with this handler in the
    // slot, because the get-ups install only into an empty one, and 297 and 298 still work through
    // the dispatcher.
    if (!Current || Current == &RunGetUpAction)
        SetActionHandler(EActionRange::Range250, &RunGrabInteractionAction);
}

void RemoveGrabInteractionActions()
{
    // Leaves the slot empty and does not bring back a get-up handler that was replaced on
    // installing.
    if (GetActionHandler(EActionRange::Range250) == &RunGrabInteractionAction)
        SetActionHandler(EActionRange::Range250, nullptr);
}
