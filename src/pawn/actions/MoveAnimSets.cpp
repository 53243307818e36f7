/*
 * Builds a pawn's tree of animation channel groups and fills it with the sequences of one movement
 * set. MakeMoveAnimNodes creates the missing groups and stores them in the pawn's slots.
 * InstallMoveAnimSet calls it when the base node is absent, then hangs the groups on the mesh
 * channels, plays the set's sequences into them, silences the ones that start without weight and
 * last of all measures their natural speeds. The order matters, since each step works on what the
 * one before put in place. On the way it asks SetPawnCameraMode for the matching camera, which
 * reaches a controller through the hook GPawnCameraModeSwitch.
 */
#include "pawn/actions/MoveAnimSets.h"

#include "engine/actor/ControllerRecords.h"
#include "mesh_anim/skeletal/SkeletalMeshInstance.h"
#include "mesh_anim/skeletal/anim/AnimChannel.h"
#include "pawn/core/PawnEffects.h"
#include "pawn/core/PawnMesh.h"

#include <cmath>

namespace
{
constexpr int32_t LookChannel = 15;
constexpr int32_t RagdollChannel = 18;
constexpr float SetBlendTime = 0.2f;
// A measurement that finds no sequence keeps this root motion.
const FVector UnmeasuredMotion(500.0f, 500.0f, 500.0f);

// Returns the slot by reference so that MakeNode can both test and fill it. The ranges are tried
// in turn and whatever matches none is taken as a mercenary auxiliary node, so Node must be a real
// group id. PAN_Overlay must not come here: it would index past the mercenary nodes, and the
// overlay has its own type and field.
FAnimChannels*& NodeSlot(APawn* Pawn, int32_t Node)
{
    if (Node == PAN_Base)
        return Pawn->BaseAnimNode;
    if (Node == PAN_MercUpper)
        return Pawn->MercUpperAnimNode;
    if (Node == PAN_Upper)
        return Pawn->UpperAnimNode;
    if (Node >= PAN_Layer0 && Node < PAN_Aux0)
        return Pawn->LayerAnimNodes[Node - PAN_Layer0];
    if (Node >= PAN_Aux0 && Node < PAN_Look)
        return Pawn->AuxAnimNodes[Node - PAN_Aux0];
    if (Node == PAN_Look)
        return Pawn->LookAnimNode;
    if (Node == PAN_SpyStand)
        return Pawn->SpyStandAnimNode;
    return Pawn->MercAuxAnimNodes[Node - PAN_MercAux0];
}

// A filled slot is left alone, which makes repeated calls harmless and lets MakeMoveAnimNodes add
// just what is missing.
void MakeNode(APawn* Pawn, USkeletalMeshInstance* Instance, int32_t Node, bool bSyncToFirst)
{
    FAnimChannels*& Slot = NodeSlot(Pawn, Node);
    if (Slot)
        return;
    Slot = FAnimChannels::ConstructGroup(Instance, bSyncToFirst, Pawn->AnimNodeNames[Node]);
    Slot->SetMeshInstance(Instance);
    // The pawn keeps a plain pointer; this entry is what ties the node to the life of the mesh
    // instance.
    Instance->HeldChannels.AddItem(Slot);
}

// How the sequences of one installation are played.
struct FSetPlay
{
    FAnimChannels* Mesh;
    int32_t BaseFlags;
    int32_t LayerFlags;
    float Blend;

    // A null group is skipped, so callers can pass node slots without testing them first.
    void Play(FAnimChannels* Group, int32_t Slot, FName Sequence, int32_t Flags, float BlendIn) const
    {
        if (Group)
            Group->PlayOnChannel(Slot, Sequence, Flags, BlendIn, 1.0f, 0.0f, FName());
    }
    void Layer(FAnimChannels* Group, int32_t Slot, FName Sequence) const
    {
        Play(Group, Slot, Sequence, LayerFlags, Blend);
    }
    void Base(APawn* Pawn, const FMoveAnimSet& Set) const
    {
        // Sub-channel and sequence numbers differ: sub-channel 1 plays BaseAnims[3], 2 plays
        // BaseAnims[4], 3 plays BaseAnims[1] and 4 plays BaseAnims[2]. Code that weighs the base
        // node's sub-channels depends on this order.
        static constexpr int32_t Order[5] = {0, 3, 4, 1, 2};
        for (int32_t Sub = 0; Sub < 5; ++Sub)
            Play(Pawn->BaseAnimNode, Sub, Set.BaseAnims[Order[Sub]], BaseFlags, Blend);
    }
    void LayerPair(APawn* Pawn, const FMoveAnimSet& Set, int32_t Index) const
    {
        Layer(Pawn->LayerAnimNodes[Index], 0, Set.LayerAnims[Index][0]);
        Layer(Pawn->LayerAnimNodes[Index], 1, Set.LayerAnims[Index][1]);
    }
};

void SilenceAndStop(FAnimChannels* Group, int32_t Slot)
{
    FAnimChannels::SilenceChannel(Group, Slot);
    FAnimChannels::ClearPlayBits(Group, Slot);
}

// A missing group or an empty slot is passed over.
void EventsOff(FAnimChannels* Group, int32_t Slot)
{
    if (FAnimChannel* C = Group ? Group->GetChannel(Slot) : nullptr)
        C->SetEventsEnabled(false);
}

// Look flags of the sets: On is set, the other two head and look bits cleared.
void SetLook(APawn* Pawn, uint32_t On)
{
    SetLookControlFlags(Pawn, On, true);
    SetLookControlFlags(Pawn, (IK_HeadLook | IK_ViewLook | IK_LookAnim) & ~On, false);
}

// The mercenary's upper node on mesh channel 2 with its first three sequences,
// the second and third silent.
void PutMercUpper(APawn* Pawn, const FSetPlay& P, const FMoveAnimSet& Set)
{
    if (Pawn->MercUpperAnimNode)
        P.Mesh->InstallChannel(2, Pawn->MercUpperAnimNode, PLAY_Immediate, 0.0f);
    for (int32_t Sub = 0; Sub < 3; ++Sub)
        P.Layer(Pawn->MercUpperAnimNode, Sub, Set.MercUpperAnims[Sub]);
    FAnimChannels::SilenceChannel(Pawn->MercUpperAnimNode, 1);
    FAnimChannels::SilenceChannel(Pawn->MercUpperAnimNode, 2);
}

// The natural speed of a sub-channel's sequence: its horizontal root motion
// over its play length. Motion and Length keep what they held when nothing
// is measured (a missing channel, a group).
float NaturalSpeed(FAnimChannels* Group, int32_t Slot, FVector& Motion, float& Length)
{
    // A slot may hold a whole group instead of a sequence, and then there is no single motion to
    // read, so the caller's defaults stand.
    FAnimChannel* C = Group ? Group->IncomingChannel(Slot) : nullptr;
    if (C && C->Kind == ACK_Sequence)
    {
        C->GetTotalMotion(Motion, nullptr);
        Length = C->GetLength();
    }
    // Height is left out. A motion of (300, 400, 50) over a length of 2 gives 500 / 2 = 250; the
    // unmeasured default of 500 by 500 over 1 gives about 707. A length of zero or less returns
    // the bare distance and avoids the division.
    const float Distance = std::sqrt(Motion.X * Motion.X + Motion.Y * Motion.Y);
    return Length > 0.0f ? Distance / Length : Distance;
}

// Entry 1 is the speed of LayerAnims[0][1] in every set; only its place differs. A standing spy
// has it inside the spy stand node, where the extra sequence of sub-channel 0 fills entry 2. The
// other sets leave entry 2 as it was.
void MeasureNaturalSpeeds(APawn* Pawn, bool bSpyStanding)
{
    FVector First = UnmeasuredMotion;
    float Length = 1.0f;
    Pawn->AnimNaturalSpeeds[0] = NaturalSpeed(Pawn->LayerAnimNodes[0], 0, First, Length);
    FVector Second = UnmeasuredMotion;
    Length = 1.0f;
    if (bSpyStanding)
    {
        Pawn->AnimNaturalSpeeds[2] = NaturalSpeed(Pawn->SpyStandAnimNode, 0, Second, Length);
        // Back to 1, or the length of the sequence just measured would divide the next motion if
        // that one finds no sequence.
        Length = 1.0f;
        Pawn->AnimNaturalSpeeds[1] = NaturalSpeed(Pawn->SpyStandAnimNode, 1, Second, Length);
    }
    else
        Pawn->AnimNaturalSpeeds[1] = NaturalSpeed(Pawn->LayerAnimNodes[0], 1, Second, Length);
}
} // namespace

void MakeMoveAnimNodes(APawn* Pawn)
{
    USkeletalMeshInstance* Instance = PawnSkeletalInstance(Pawn);
    if (!Instance)
        return;
    for (int32_t Node : {int32_t(PAN_Base), int32_t(PAN_MercUpper), int32_t(PAN_Upper)})
        MakeNode(Pawn, Instance, Node, true);
    for (int32_t Node = PAN_Layer0; Node < PAN_Aux0 + 3; ++Node)
        MakeNode(Pawn, Instance, Node, true);
    MakeNode(Pawn, Instance, PAN_Look, true);
    FAnimChannels* Mesh = Instance->RootNode;
    // The look node has to exist by now, hence its creation ahead of the remaining auxiliary
    // nodes.
    Mesh->InstallChannel(LookChannel, Pawn->LookAnimNode, PLAY_Immediate | PLAY_Additive, 0.0f);
    for (int32_t Channel = LookChannel; Channel <= 17; ++Channel)
        FAnimChannels::SilenceChannel(Mesh, Channel);
    for (int32_t Node = PAN_Aux0 + 3; Node < PAN_Look; ++Node)
        MakeNode(Pawn, Instance, Node, true);
    MakeNode(Pawn, Instance, PAN_SpyStand, true);
    // The overlay is a physics channel and not a group, so MakeNode cannot build it; the same rule
    // of making it once and letting the instance hold it is repeated here.
    if (!Pawn->OverlayAnimChannel)
    {
        Pawn->OverlayAnimChannel = FAnimPhysicsChannel::ConstructKind3(Instance, Pawn->AnimNodeNames[PAN_Overlay]);
        Instance->HeldChannels.AddItem(Pawn->OverlayAnimChannel);
    }
    FAnimChannels::SilenceChannel(Mesh, RagdollChannel);
    // These are the nodes made without syncing to the first channel.
    if (!Pawn->bIsSpy)
        for (int32_t Node = PAN_MercAux0; Node < PAN_Overlay; ++Node)
            MakeNode(Pawn, Instance, Node, false);
}

void InstallMoveAnimSet(APawn* Pawn, EMoveAnimSet Set, bool bBlendLayers, bool bBlendTop)
{
    // These pawn fields are reset before the mesh is looked up, so they change even when nothing
    // can be installed.
    Pawn->PawnFlags &= ~PawnFlag_Rolling;
    Pawn->MoveFlags |= MoveFlag_MayFallOffEdges;
    Pawn->MoveBlendTime = 0.25f;
    if (Pawn->Controller)
        Pawn->Controller->LastAttacker = nullptr;

    FAnimChannels* Mesh = PawnChannels(Pawn);
    if (!Mesh)
        return;
    // A new mesh instance (the pawn's mesh was rebuilt) took the nodes made
    // for the old one: without them nothing would be installed and channel 0
    // would keep what played last, a landing leaving the fall loop on.
    if (!Pawn->BaseAnimNode)
        MakeMoveAnimNodes(Pawn);
    // The swap must come before S is bound and before the switch, so that a mercenary gets both
    // the sequences and the channel layout of the unarmed set. The weapon cases below are
    // therefore reached by spies alone.
    const bool bSpy = Pawn->bIsSpy != 0;
    if (!bSpy && Set == MAS_CrouchWeapon)
        Set = MAS_Crouch;
    else if (!bSpy && Set == MAS_StandWeapon)
        Set = MAS_Stand;
    const FMoveAnimSet& S = Pawn->MoveAnimSets[Set];
    const FSetPlay P{Mesh, bBlendLayers ? PLAY_Loop : PLAY_Loop | PLAY_Immediate, bBlendLayers ? 0x4E : 0x49,
                     bBlendLayers ? SetBlendTime : 0.0f};
    const int32_t TopFlags = bBlendTop ? PLAY_OldKeepsPlaying | PLAY_NewPlaysDuringFade : PLAY_Immediate;
    const float TopBlend = bBlendTop ? SetBlendTime : 0.0f;

    // The two top nodes, unless already in place (or fading in there).
    if (Pawn->BaseAnimNode && !FAnimChannels::ChannelHolds(Mesh, 0, Pawn->BaseAnimNode))
        Mesh->InstallChannel(0, Pawn->BaseAnimNode, TopFlags, TopBlend);
    if (Pawn->UpperAnimNode && !FAnimChannels::ChannelHolds(Mesh, 4, Pawn->UpperAnimNode))
    {
        // A fade needs something visible to fade from. When channel 4 carries no weight the upper
        // node goes in at once, even if bBlendTop asks for a blend.
        const FAnimChannel* Upper = Mesh->GetChannel(4);
        if (Upper && Upper->Weight > 0.0f)
            Mesh->InstallChannel(4, Pawn->UpperAnimNode, TopFlags, TopBlend);
        else
            Mesh->InstallChannel(4, Pawn->UpperAnimNode, PLAY_Immediate, 0.0f);
    }
    for (int32_t Layer = 0; Layer < 5 && Pawn->UpperAnimNode; ++Layer)
        if (Pawn->LayerAnimNodes[Layer])
            Pawn->UpperAnimNode->InstallChannel(Layer, Pawn->LayerAnimNodes[Layer], PLAY_Immediate, 0.0f);

    // Tells the measurement at the end that sub-channel 1 of layer 0 holds a group.
    const bool bSpyStanding = bSpy && Set == MAS_Stand;
    switch (Set)
    {
    case MAS_StandWeapon:
    case MAS_CrouchWeapon:
        SetLook(Pawn, IK_LookAnim);
        SetPawnCameraMode(Pawn, Set == MAS_StandWeapon ? 2 : 3, false);
        P.Base(Pawn, S);
        for (int32_t Layer = 0; Layer < 5; ++Layer)
            P.LayerPair(Pawn, S, Layer);
        // The armed sequences take mesh channels 2 and 3 at once, whatever bBlendLayers says.
        P.Play(Mesh, 2, S.WeaponChannelAnims[0], PLAY_Loop | PLAY_Immediate, 0.0f);
        P.Play(Mesh, 3, S.WeaponChannelAnims[1], PLAY_Loop | PLAY_Immediate, 0.0f);
        break;
    case MAS_Stand:
        if (bSpy)
        {
            SetLook(Pawn, IK_HeadLook);
            // For a standing spy, sub-channel 1 of layer 0 is a group of two sequences, so
            // LayerAnims[0][1] is played one level deeper than for a mercenary.
            if (Pawn->LayerAnimNodes[0] && Pawn->SpyStandAnimNode)
                Pawn->LayerAnimNodes[0]->InstallChannel(1, Pawn->SpyStandAnimNode, P.LayerFlags, P.Blend);
            P.Play(Pawn->SpyStandAnimNode, 0, S.SpyStandLayerAnim, PLAY_Loop | PLAY_Immediate, 0.0f);
            P.Play(Pawn->SpyStandAnimNode, 1, S.LayerAnims[0][1], PLAY_Loop | PLAY_Immediate, 0.0f);
            P.Layer(Mesh, 2, S.SpyUpperAnim);
            P.Layer(Mesh, 3, S.SpyUpperAnim);
        }
        else
        {
            PutMercUpper(Pawn, P, S);
            SilenceAndStop(Mesh, 3);
            SetLook(Pawn, IK_LookAnim);
            P.Layer(Pawn->LayerAnimNodes[0], 1, S.LayerAnims[0][1]);
        }
        SetPawnCameraMode(Pawn, 0, false);
        P.Base(Pawn, S);
        // Layer 0 gets just its first sequence here, because the branches above have already
        // filled its sub-channel 1; LayerPair would overwrite the spy stand node.
        P.Layer(Pawn->LayerAnimNodes[0], 0, S.LayerAnims[0][0]);
        for (int32_t Layer = 1; Layer < 5; ++Layer)
            P.LayerPair(Pawn, S, Layer);
        break;
    case MAS_Crouch:
        if (bSpy)
        {
            SetLook(Pawn, IK_HeadLook);
            P.Layer(Mesh, 2, S.SpyUpperAnim);
            P.Layer(Mesh, 3, S.SpyUpperAnim);
        }
        else
        {
            SetLook(Pawn, IK_LookAnim);
            // The upper node is placed and loaded first, then channel 2 is stopped, so a crouched
            // mercenary has the node in place without it playing.
            PutMercUpper(Pawn, P, S);
            SilenceAndStop(Mesh, 3);
            SilenceAndStop(Mesh, 2);
        }
        SetPawnCameraMode(Pawn, 1, false);
        P.Base(Pawn, S);
        for (int32_t Layer = 0; Layer < 5; ++Layer)
            P.LayerPair(Pawn, S, Layer);
        break;
    }
    Pawn->CurrentSpeedThresholds[0] = S.SpeedThresholds[0];
    Pawn->CurrentSpeedThresholds[1] = S.SpeedThresholds[1];

    // Only the first sub-channel of each layer speaks (notifies, ends); the
    // second is the walking mix's to weigh.
    EventsOff(Pawn->LayerAnimNodes[0], 1);
    FAnimChannels::SilenceChannel(Pawn->LayerAnimNodes[0], 1);
    // Layers 1 to 4 lose the events of both sub-channels, which leaves sub-channel 0 of layer 0 as
    // the one not switched off here.
    for (int32_t Layer : {3, 4, 1, 2})
    {
        EventsOff(Pawn->LayerAnimNodes[Layer], 0);
        EventsOff(Pawn->LayerAnimNodes[Layer], 1);
    }
    // Without a top blend the second sub-channel of all five layers is silenced; with one, only
    // that of layer 0 was, just above, and the others keep their weight through the fade.
    if (!bBlendTop)
        for (int32_t Layer : {0, 3, 4, 1, 2})
            FAnimChannels::SilenceChannel(Pawn->LayerAnimNodes[Layer], 1);
    // Inside the spy stand node LayerAnims[0][1] starts with full weight.
    FAnimChannels::SetChannelWeightNow(1, Pawn->SpyStandAnimNode, 1.0f);
    if (!bBlendTop)
        for (int32_t Sub = 1; Sub < 5; ++Sub)
            FAnimChannels::SilenceChannel(Pawn->BaseAnimNode, Sub);

    // Comes last because it reads the sequences this call has just played.
    MeasureNaturalSpeeds(Pawn, bSpyStanding);
}

void SetPawnCameraMode(APawn* Pawn, uint8_t Mode, bool bImmediate)
{
    if (!Pawn)
        return;
    const uint8_t Asked = Mode;
    // A controller whose remote role is autonomous proxy belongs to a player on another machine.
    const bool bRemote = !Pawn->Controller || Pawn->Controller->msNetwork.RemoteRole == ROLE_AutonomousProxy;
    if (bRemote)
    {
        switch (Mode)
        {
        case 2: Mode = 0; break;
        case 3: Mode = 1; break;
        case 6: Mode = 5; break;
        case 7: Mode = 4; break;
        default: break;
        }
    }
    // A player's camera switches when the pawn asks for something new.
    if (Pawn->CameraMode != Asked && Pawn->Controller && GPawnCameraModeSwitch)
        GPawnCameraModeSwitch(Pawn->Controller, Mode, bImmediate);
    // The served mode is stored, not the asked one: a pawn without a controller that asks for 2
    // ends with 0.
    Pawn->CameraMode = Mode;
}

// Null until it is installed, which is why it is tested before the call.
FPawnCameraModeSwitch GPawnCameraModeSwitch = nullptr;
