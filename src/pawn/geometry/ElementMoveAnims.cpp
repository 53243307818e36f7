/*
 * Chooses and starts the animation of a pawn travelling along its current geometry element. The
 * short overload collects the sequence names from the pawn and hands them to the long one, which
 * resets some movement fields, measures the speed along the element and then splits. A still pawn
 * gets the idle on its main channel; a moving one gets the move sequence on an auxiliary node hung
 * into channel 4 of its mesh. That node must exist and be installed before the sequence is played
 * on it.
 */
#include "pawn/geometry/ElementMoveAnims.h"

#include "engine/actor/ControllerRecords.h"
#include "engine/geometry/GeometryQueries.h"
#include "engine/level/Level.h"
#include "mesh_anim/skeletal/SkeletalMeshInstance.h"
#include "mesh_anim/skeletal/anim/AnimChannel.h"
#include "pawn/actions/MoveAnimSets.h"
#include "pawn/core/PawnMesh.h"

#include <cmath>

namespace
{
constexpr float ElementMoveBlendTime = 0.25f;
constexpr float StillSpeed = 5.0f;
constexpr int32_t MainChannel = 0;
constexpr int32_t PipeChannel = 4;
constexpr int32_t PipeNode = 2; // of the auxiliary nodes
constexpr int32_t HeldPlayFlags = PLAY_NewPlaysDuringFade | PLAY_Loop;                           // 12
constexpr int32_t MovePlayFlags = PLAY_NewPlaysDuringFade | PLAY_Loop | PLAY_StartAtOldPosition; // 76
constexpr float AnimBlendTime = 0.15f;
} // namespace

void InstallElementMoveAnims(APawn& Pawn, bool Install, const FElementMoveAnims& Anims)
{
    // These fields are set ahead of the early returns, so they change even when Install is false
    // or the pawn has no element.
    Pawn.bAdjustingHang = 1;
    Pawn.MoveBlendTime = ElementMoveBlendTime;
    Pawn.TargetElementId = -1;
    Pawn.TraversalGrabTime = 0.0f;
    if (!Install || Pawn.iCurrentGE < 0)
        return;
    FVector A, B, Unused;
    if (!Pawn.OwningLevel || !GetGeometryElementSegment(*Pawn.OwningLevel, Pawn.iCurrentGE, A, B, Unused))
        return; // an index that names no element: nothing to move along
    // The dot product keeps the part of the velocity along the element and fabs drops its sign: on
    // an element along X, (3, 40, 0) gives 3, which is below 5 and counts as still.
    const float Speed = std::fabs(Pawn.msPhysics.Velocity | (B - A).NormalOrZero());
    FAnimChannels* Mesh = PawnChannels(&Pawn);
    if (Speed < StillSpeed)
    {
        Pawn.bIsStopped = 1;
        if (Mesh)
            Mesh->PlayOnChannel(MainChannel, Anims.Idle, HeldPlayFlags, AnimBlendTime, 1.0f, 0.0f, FName());
        return;
    }
    Pawn.bIsStopped = 0;
    if (!Mesh)
        return;
    if (!Pawn.AuxAnimNodes[PipeNode])
        MakeMoveAnimNodes(&Pawn);
    FAnimChannels* Node = Pawn.AuxAnimNodes[PipeNode];
    if (!Node)
        return;
    Mesh->InstallChannel(PipeChannel, Node, PLAY_Immediate, 0.0f);
    Node->Flags = (Node->Flags | ACF_Playing) & ~ACF_ActivateOnBlendEnd;
    const FName Playing = Mesh->ChannelAnimName(MainChannel);
    bool InAction = false;
    for (const FName& Action : Anims.MovingActions)
        InAction |= !Action.IsNone() && Action == Playing;
    const float Rate = Pawn.AnimRates.PipeAnimRate;
    if (!InAction)
    {
        Node->PlayOnChannel(MainChannel, Anims.Move, MovePlayFlags, AnimBlendTime, Rate, 0.0f, FName());
        FAnimChannels::SetChannelBlend(PipeChannel, Mesh, 0.1f, 1.0f, false);
    }
    else
    {
        // A pipe action already shows the pawn in motion, so the move starts without a fade: no
        // blend time, and the channel weight is forced to 1 below.
        Node->PlayOnChannel(MainChannel, Anims.Move, HeldPlayFlags, 0.0f, Rate, 0.0f, FName());
        FAnimChannels::SetChannelBlend(PipeChannel, Mesh, 0.01f, 1.0f, false);
        if (FAnimChannel* Channel = Mesh->GetChannel(PipeChannel))
            Channel->Weight = 1.0f;
    }
    Mesh->PlayOnChannel(MainChannel, Anims.Idle, HeldPlayFlags, 0.0f, 1.0f, 0.0f, FName());
}

void InstallElementMoveAnims(APawn& Pawn, bool Install)
{
    const FElementMoveAnims Anims{Pawn.AnimPipeHIdle,
                                  Pawn.AnimPipeHMove,
                                  {Pawn.Action86Anim, Pawn.Action76Anim, Pawn.Action75Anim, Pawn.Action56AnimB,
                                   Pawn.Action56AnimA, Pawn.Action55AnimB, Pawn.Action55AnimA}};
    InstallElementMoveAnims(Pawn, Install, Anims);
}
