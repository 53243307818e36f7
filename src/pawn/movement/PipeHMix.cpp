/*
 * Each tick the speed along the held pipe decides between a still pose on base channel 0 and a
 * shuffling layer on channel 4. Both entry points first give up when there are no channels, no
 * held element or a transition sequence on channel 0, then fetch the auxiliary node and let
 * TakeGrabPair settle which layer and base names are in force. Below StillSpeed the base plays and
 * the layer fades out; above it the node is installed as the layer, started and paced. The pawn's
 * velocity, grab time and stop flag carry the state from tick to tick.
 */
#include "pawn/movement/PipeHMix.h"

#include "engine/actor/ControllerRecords.h"
#include "engine/geometry/GeometryQueries.h"
#include "engine/level/Level.h"
#include "mesh_anim/skeletal/anim/AnimChannel.h"
#include "pawn/actions/BasicActions.h"
#include "pawn/actions/MoveAnimSets.h"
#include "pawn/core/PawnMesh.h"
#include "pawn/movement/LedgeHangingState.h"
#include "pawn/movement/PipeVMix.h"

#include <cmath>

namespace
{
constexpr int32_t LayerChannel = 4;
constexpr int32_t HandsNode = 2; // of the auxiliary nodes
constexpr int32_t FourLimbsNode = 3;
constexpr float StillSpeed = 5.0f;
// A shuffle at this horizontal speed plays the layer at its natural rate.
constexpr float NaturalShuffleSpeed = 126.0f;
constexpr float LayerFadeTime = 0.1f;

struct FPipeHPair
{
    FName Layer, Base;
};

// Writes just the target and the remaining time, leaving the current weight alone. A null channel
// is ignored, so callers can pass GetChannel results unchecked.
void FadeTo(FAnimChannel* C, float Weight)
{
    if (!C)
        return;
    C->TargetWeight = Weight;
    C->BlendTimeLeft = LayerFadeTime;
}

// A missing channel counts as stopped, which makes the moving branch install the layer again.
bool IsStopped(const FAnimChannels* Root, int32_t Index)
{
    const FAnimChannel* C = Root->GetChannel(Index);
    return !C || !C->IsPlaying();
}

// The nodes are made on first use. The result can still be null, so the callers test it before
// starting a layer.
FAnimChannels* LayerNode(APawn* Pawn, int32_t Node)
{
    if (!Pawn->AuxAnimNodes[Node])
        MakeMoveAnimNodes(Pawn);
    return Pawn->AuxAnimNodes[Node];
}

// The speed along the pipe the pawn holds (0 when the element is gone).
float SpeedAlongPipe(const APawn* Pawn)
{
    FVector A, B, Unused;
    if (!Pawn->OwningLevel || !GetGeometryElementSegment(*Pawn->OwningLevel, Pawn->iCurrentGE, A, B, Unused))
        return 0.0f;
    // The absolute value makes both directions count alike, and a zero-length segment gives 0,
    // which reads as standing still.
    return std::fabs(Pawn->msPhysics.Velocity | (B - A).NormalOrZero());
}

float HorizontalSpeed(const APawn* Pawn)
{
    const FVector& V = Pawn->msPhysics.Velocity;
    return std::sqrt(V.X * V.X + V.Y * V.Y);
}

// Whether the pawn moves the way it faces.
float FacingDot(const APawn* Pawn)
{
    // A full turn is 65536 units, so a yaw of 16384 becomes a quarter turn and the result is V.Y
    // alone.
    const float Yaw = float(Pawn->msPosition.Rotation.Yaw) * (6.2831853f / 65536.0f);
    const FVector& V = Pawn->msPhysics.Velocity;
    return std::cos(Yaw) * V.X + std::sin(Yaw) * V.Y;
}

// The grab pair while the grab after a hit is recent (its idle's length
// since TraversalGrabTime), else the loop pair; the pair's base goes on
// channel 0 and its layer on the node's first sub-channel, which keeps the
// node's play position. Returns the pair in force.
FPipeHPair TakeGrabPair(APawn* Pawn, FAnimChannels* Node, FName C0, const FPipeHPair& Loop, const FPipeHPair& Grab,
                        int32_t LayerFlags)
{
    if (Pawn->TraversalGrabTime == 0.0f || C0 == Pawn->Action87Anim)
        return Loop;
    FPipeHPair Pair = Loop;
    float Blend = 0.2f;
    // With a grab idle of 0.8 seconds, a hit 0.5 seconds ago still selects the grab pair. At 0.9
    // seconds the time is zeroed, so this tick blends back to the loop pair and later ticks leave
    // at the top.
    if (GrabSequenceLength(Pawn, Grab.Base) > Pawn->LevelTimeSeconds() - Pawn->TraversalGrabTime)
    {
        Pair = Grab;
        Blend = 0.05f;
    }
    else
        Pawn->TraversalGrabTime = 0.0f;
    const float Rate = Pawn->AnimRates.PipeAnimRate;
    if (C0 != Pair.Base)
        PlayPawnSequence(Pawn, 0, Pair.Base, 8, Blend, Rate);
    if (Node && Node->ChannelAnimName(0) != Pair.Layer)
    {
        // Read before the new sequence starts, because afterwards the old position could no longer
        // be carried over.
        const float Kept = Node->ChannelPosition(0);
        Node->PlayOnChannel(0, Pair.Layer, LayerFlags, 0.05f, Rate, 0.0f, FName());
        if (FAnimChannel* Sub = Node->GetChannel(0))
            Sub->SetPosition(Kept);
    }
    return Pair;
}

// The layer's speed follows the horizontal speed; its direction the move.
void PaceLayer(APawn* Pawn, FAnimChannels* Root, bool bSetDirection)
{
    FAnimChannel* C = Root->GetChannel(LayerChannel);
    if (!C)
        return;
    // Half the natural speed, 63, gives a rate of 0.5. Vertical speed is left out, so a sloped
    // pipe paces the layer by its ground distance.
    C->SetRate(HorizontalSpeed(Pawn) / NaturalShuffleSpeed);
    if (bSetDirection)
        C->SetReversed(FacingDot(Pawn) < 0.0f);
}
} // namespace

void PawnOnPipeHMix(APawn* Pawn, float)
{
    const bool bLocal = Pawn->Controller && Pawn->Controller->msNetwork.RemoteRole != ROLE_AutonomousProxy;
    // PhysOnPipeH sets this bit until the hang point is reached.
    if (bLocal && (Pawn->HangFlags & 1u))
        return; // still being pulled onto the pipe
    FAnimChannels* Root = PawnChannels(Pawn);
    const FName C0 = Root ? Root->ChannelAnimName(0) : FName();
    if (!Root || Pawn->iCurrentGE < 0)
        return;
    // Starting the idle here would cut the transition short. The none test keeps an empty channel
    // from matching an unset transition name.
    for (const FName& Transition : Pawn->PipeHTransitionAnims)
        if (!C0.IsNone() && C0 == Transition)
            return;
    FAnimChannels* Node = LayerNode(Pawn, HandsNode);
    const FPipeHPair Pair = TakeGrabPair(Pawn, Node, C0, {Pawn->AnimPipeHMove, Pawn->AnimPipeHIdle},
                                         {Pawn->AnimPipeHGrabMove, Pawn->AnimPipeHGrabIdle}, 8);
    const float Rate = Pawn->AnimRates.PipeAnimRate;
    const bool bCatching = !C0.IsNone() && C0 == Pawn->Action87Anim;
    if (SpeedAlongPipe(Pawn) < StillSpeed)
    {
        if (C0 != Pair.Base && !bCatching)
        {
            PlayPawnSequence(Pawn, 0, Pair.Base, 12, 0.15f, Rate);
            MarkChannelActive(Root->GetChannel(0));
        }
        FAnimChannel* Layer = Root->GetChannel(LayerChannel);
        // The fade is started once. Repeating it each tick would reset the remaining time to 0.1
        // seconds and the layer would not finish fading.
        if (!bCatching && Layer && Layer->TargetWeight != 0.0f)
        {
            FadeTo(Layer, 0.0f);
            Layer->Flags |= ACF_ActivateOnBlendEnd;
        }
        return;
    }
    if (!Node)
        return;
    FAnimChannel* Layer = Root->GetChannel(LayerChannel);
    // Restarts the layer just when something differs from the wanted state, else the sequence
    // would begin anew every tick. The weight test covers a pawn that moves again after the still
    // branch set the target to 0.
    if (Layer != Node || IsStopped(Root, LayerChannel) || Node->ChannelAnimName(0) != Pair.Layer ||
        Layer->TargetWeight != 1.0f)
    {
        Root->InstallChannel(LayerChannel, Node, 4, 0.0f);
        Node->PlayOnChannel(0, Pair.Layer, 12, bCatching ? 0.15f : 0.0f, Rate, 0.0f, FName());
        MarkChannelActive(Node);
        // Must follow InstallChannel, since the channel is looked up by number and has to be the
        // node by now.
        FadeTo(Root->GetChannel(LayerChannel), 1.0f);
    }
    PaceLayer(Pawn, Root, true);
}

// Unlike the hands version, this one starts sequences on the change between still and moving,
// remembered in bIsStopped, and picks the layer's direction by play flags instead of reversing it
// in PaceLayer.
void PawnOnPipeH4PMix(APawn* Pawn, float)
{
    FAnimChannels* Root = PawnChannels(Pawn);
    const FName C0 = Root ? Root->ChannelAnimName(0) : FName();
    if (!Root || Pawn->iCurrentGE < 0)
        return;
    if (!C0.IsNone() && (C0 == Pawn->AnimPipeHToPipeH4P || C0 == Pawn->AnimPipeH4PToPipeH ||
                         C0 == Pawn->AnimPipeH4PToFire || C0 == Pawn->AnimPipeH4PFireToPipeH4P ||
                         C0 == Pawn->PipeHTransitionAnims[0]))
        return;
    FAnimChannels* Node = LayerNode(Pawn, FourLimbsNode);
    const bool bForward = FacingDot(Pawn) > 0.0f;
    const FPipeHPair Pair = TakeGrabPair(Pawn, Node, C0, {Pawn->AnimPipeH4PMove, Pawn->AnimPipeH4PIdle},
                                         {Pawn->AnimPipeH4PGrabMove, Pawn->AnimPipeH4PGrabIdle}, bForward ? 32 : 8);
    const float Rate = Pawn->AnimRates.PipeAnimRate;
    if (SpeedAlongPipe(Pawn) < StillSpeed)
    {
        // The idle has already been started for this stop, so it is not restarted.
        if (Pawn->bIsStopped)
            return;
        Pawn->bIsStopped = 1;
        PlayPawnSequence(Pawn, 0, Pair.Base, 9, 0.0f, Rate);
        MarkChannelActive(Root->GetChannel(0));
        FadeTo(Root->GetChannel(LayerChannel), 0.0f);
        // The node stops playing while its weight fades, so the limbs do not go on shuffling under
        // a still pawn.
        if (Node)
            Node->Flags &= ~(ACF_Playing | ACF_ActivateOnBlendEnd);
        return;
    }
    if (Pawn->bIsStopped && Node)
    {
        Pawn->bIsStopped = 0;
        Root->InstallChannel(LayerChannel, Node, 1, 0.0f);
        MarkChannelActive(Node);
        FadeTo(Root->GetChannel(LayerChannel), 1.0f);
        // The value 41 is 9 plus the same 32 that TakeGrabPair receives for a forward move.
        Node->PlayOnChannel(0, Pair.Layer, bForward ? 41 : 9, 0.0f, Rate, 0.0f, FName());
        PlayPawnSequence(Pawn, 0, Pair.Base, 9, 0.0f, Rate);
        // The base sequence is put on channel 0 but not left playing, so the visible motion comes
        // from the layer.
        if (FAnimChannel* Base = Root->GetChannel(0))
            Base->Flags &= ~(ACF_Playing | ACF_ActivateOnBlendEnd);
    }
    PaceLayer(Pawn, Root, false);
}
