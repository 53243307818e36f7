/*
 * Joins two pawns as holder and held, and blends the drag animation on both. Each side points at
 * the other, HeldPawn on the holder and HoldingPawn on the held pawn, and either partner can be
 * searched for through the level's pawn list. The follow step re-places the held pawn from the
 * holder's location and rotation, then derives its velocity from the distance covered. The drag
 * mix runs on the holder, whose sideways velocity decides the blend for both. A separate wait
 * state ends when one of two sequences finishes on the root node.
 */
#include "pawn/movement/GrabStates.h"

#include "core/math/Coords.h"
#include "core/math/Rotator.h"
#include "engine/actor/ControllerRecords.h"
#include "engine/level/Level.h"
#include "engine/level/LevelActorLists.h"
#include "engine/level/LevelHits.h"
#include "mesh_anim/skeletal/anim/AnimChannel.h"
#include "pawn/actions/ActionDispatch.h"
#include "pawn/core/PawnEffects.h"
#include "pawn/core/PawnMesh.h"
#include "pawn/core/PawnReset.h"

#include <cmath>

namespace
{
// How far in front of its holder a held pawn stands.
constexpr float HoldDistance = 70.85f;
// A follow step slower than this (units per second) leaves the pawn still.
constexpr float FollowStillSpeed = 2.0f;
// The drag plays from this sideways speed.
constexpr float DragSpeed = 2.0f;
// The drag sequence's speed over the speed it was authored for.
constexpr float DragRate = 65.6f / 50.0f;
// Weight per second: a full blend between 0 and 1 takes 1 / 6.6666665 = 0.15 seconds, so a frame
// of 0.03 seconds moves a weight by 0.2.
constexpr float DragBlendRate = 6.6666665f;
// The action that ends the wait for a sequence.
constexpr int32_t ActionGetUp = 297;

// Link picks which pointer of the other pawn must lead back to Pawn, so one scan serves both
// directions of the pair.
template <typename Linked>
APawn* FindPawnLinkedTo(APawn* Pawn, Linked Link)
{
    ULevel* Level = Pawn->OwningLevel;
    if (!Level)
        return nullptr;
    FListIterationLock Lock(Level->Actors, ActorList_Pawns);
    for (AActor* Actor : Level->Actors[ActorList_Pawns].Actors)
    {
        APawn* Other = Cast<APawn>(Actor);
        if (Other && Other != Pawn && Link(Other) == Pawn)
            return Other;
    }
    return nullptr;
}

// The drag's channel 4 on one pawn of the pair: in while the pair moves
// sideways, out otherwise.
void StepDragChannel(APawn* Pawn, bool bDragging, float Step)
{
    FAnimChannels* Root = PawnChannels(Pawn);
    if (!Root)
        return;
    FAnimChannel* Channel4 = Root->GetChannel(4);
    if (!bDragging)
    {
        FAnimChannels::StepChannelWeight(Root, 4, 0.0f, Step);
        // Read after the step, so the play bits are cleared only once the fade has reached zero
        // and not while the drag still shows.
        if (Channel4 && Channel4->Weight == 0.0f)
            FAnimChannels::ClearPlayBits(Root, 4);
        return;
    }
    if (Channel4)
    {
        Channel4->Flags = (Channel4->Flags | ACF_Playing) & ~ACF_ActivateOnBlendEnd;
        // Zero weight means a fresh start, so the sequence is rewound; a drag taken up again
        // during its fade-out goes on from where it was. This must come before the weight step
        // below, which lifts the weight off zero.
        if (Channel4->Weight == 0.0f)
        {
            FAnimChannel* Restart = Channel4->IsGroup() ? static_cast<FAnimChannels*>(Channel4)->GetChannel(0) : Channel4;
            if (Restart)
                Restart->SetPosition(0.0f);
        }
    }
    FAnimChannels::StepChannelWeight(Root, 4, 1.0f, Step);
}

// The drag node: the turn sub-channels out, the walk at the drag's rate.
void SetDragNode(FAnimChannels* Node)
{
    if (!Node)
        return;
    // A step of 1 spans the whole weight range, so both sub-channels drop out at once instead of
    // fading.
    for (int32_t Sub = 1; Sub <= 2; ++Sub)
        FAnimChannels::StepChannelWeight(Node, Sub, 0.0f, 1.0f);
    if (FAnimChannel* Walk = Node->GetChannel(0))
        Walk->SetRate(DragRate);
}
} // namespace

APawn* FindGrabbingPawn(APawn* Pawn)
{
    return FindPawnLinkedTo(Pawn, [](const APawn* Other) { return Other->HeldPawn; });
}

APawn* FindGrabbedPawn(APawn* Pawn)
{
    return FindPawnLinkedTo(Pawn, [](const APawn* Other) { return Other->HoldingPawn; });
}

void PlaceRelativeToBase(APawn* Pawn, float DeltaTime)
{
    // Tried again on every step until a holder turns up; from then on the stored link is used and
    // the list is not scanned.
    if (!Pawn->HoldingPawn)
    {
        Pawn->HoldingPawn = FindGrabbingPawn(Pawn);
        Pawn->FollowTarget = Pawn->HoldingPawn;
    }
    APawn* Holder = Pawn->HoldingPawn;
    ULevel* Level = Pawn->OwningLevel;
    if (!Holder || !Level)
        return;
    // With the holder at (100, 0, 50) facing +X, the held pawn belongs at (170.85, 0, 50).
    const FVector Offset = RotatorToDirection(Holder->msPosition.Rotation) * HoldDistance;
    const FVector Old = Pawn->msPosition.Location;
    const FVector Delta = Holder->msPosition.Location + Offset - Old;
    const FVector Up(0.0f, 0.0f, 1.0f);
    Pawn->SetBase(Holder->msPhysics.Base, Up, 1);
    FMoveHit Hit;
    Level->MoveActorAndAttached(Pawn, FVector(), Holder->msPosition.Rotation, Hit);
    Level->PlaceActorAt(Pawn, Pawn->msPosition.Location + Delta);
    // Taken from the places before and after the move, so it matches what really happened: 10.85
    // units in 0.05 seconds give 217 a second. A zero DeltaTime gives no velocity instead of a
    // division by zero.
    FVector Velocity = DeltaTime > 0.0f ? (Pawn->msPosition.Location - Old) * (1.0f / DeltaTime) : FVector();
    if (Velocity.Length() < FollowStillSpeed)
        Velocity = FVector();
    Pawn->msPhysics.Velocity = Velocity;
}

void PawnGrabbedBeginState(APawn* Pawn)
{
    ReplaceLookControlFlags(Pawn, IK_FootAndAim, 0.1f);
    Pawn->PawnState = PawnStates::Grabbed;
}

void GrabbingPawnBeginState(APawn* Pawn)
{
    ReplaceLookControlFlags(Pawn, IK_FootAndAim, 0.1f);
    Pawn->PawnState = PawnStates::Grabbing;
}

void GrabbingPawnMix(APawn* Pawn, float DeltaTime)
{
    APawn* Held = Pawn->HeldPawn;
    const FVector Facing = RotatorToDirection(FRotator(0, Pawn->msPosition.Rotation.Yaw, 0));
    // The facing turned a quarter: (1, 0, 0) gives (0, 1, 0). Pitch and roll were left out above,
    // so vertical speed never counts as dragging.
    const FVector Side(-Facing.Y, Facing.X, 0.0f);
    float SideSpeed = std::fabs(Pawn->msPhysics.Velocity | Side);
    // A held pawn with no health left counts as not dragged, which also fades out a drag already
    // playing.
    if (Held && Held->Health < 1)
        SideSpeed = 0.0f;
    if (!PawnSkeletalInstance(Pawn))
        return;
    const float Step = DeltaTime * DragBlendRate;
    for (APawn* P : {Held, Pawn})
        if (P)
        {
            BlendChannelRange(P, 1, 4, Step);
            BlendChannelRange(P, 5, 20, Step);
        }
    const bool bDragging = SideSpeed >= DragSpeed;
    StepDragChannel(Pawn, bDragging, Step);
    if (Held)
        StepDragChannel(Held, bDragging, Step);
    if (!bDragging)
        return;
    SetDragNode(Pawn->AuxAnimNodes[0]);
    if (Held)
        SetDragNode(Held->AuxAnimNodes[0]);
}

void PawnWalkingWaitForAnimBeginState(APawn* Pawn)
{
    Pawn->PawnState = PawnStates::WalkingWaitForAnim;
    FadeMeshChannels(Pawn, 1, 7);
}

void PawnWalkingWaitForAnimSeqAnimEnd(APawn* Pawn, FName Node, int32_t Channel, FName Sequence)
{
    // An empty name is refused here because an unset Action262Anim or TerminateAnims entry would
    // otherwise compare equal to it and end the wait.
    if (Node != FName(u"RootNode") || Channel != 0 || Sequence.IsNone())
        return;
    if (Sequence == Pawn->Action262Anim || Sequence == Pawn->TerminateAnims[4])
        TryDispatchAction(Pawn, ActionGetUp);
}

bool CanBeGrabbed(const APawn* Pawn)
{
    return Pawn->HoldingPawn == nullptr;
}
