/*
 * Moves a pawn by handing each step to the routine of its current physics mode. The tick comes in
 * through StepPhysics and goes on through DispatchPhysics, while PerformMove takes one given
 * input, bounds it if asked and calls the mode routines directly. Both store the starting place
 * before the routine runs and afterwards flag the mode the step began in, since the routine may
 * change either. SetPawnPhysics switches modes in a fixed order: end root motion, record the old
 * state, let AActor make the change, then set up new root motion.
 */
#include "pawn/core/PawnPhysics.h"

#include "pawn/movement/TraversalEntry.h"

#include "core/math/Coords.h"
#include "engine/actor/ControllerRecords.h"
#include "engine/actor/InfoActors.h"
#include "mesh_anim/skeletal/anim/AnimChannel.h"
#include "pawn/core/PawnMesh.h"
#include "pawn/core/PawnPostures.h"
#include "pawn/core/RootMotionPhysics.h"
#include "pawn/movement/FenceClimbing.h"
#include "pawn/movement/LadderClimbing.h"
#include "pawn/movement/LedgeHanging.h"
#include "pawn/movement/PipeHorizontal.h"
#include "pawn/movement/PipeVertical.h"
#include "pawn/geometry/TraversalOps.h"
#include "pawn/movement/SharedMoves.h"
#include "pawn/movement/TraversalEntry.h"
#include "mesh_anim/skeletal/SkeletalMeshInstance.h"
#include "pawn/movement/Falling.h"
#include "pawn/movement/GrabStates.h"
#include "pawn/movement/HyperCrouch.h"
#include "pawn/movement/Walking.h"
#include "pawn/movement/ZipLineRiding.h"

#include <algorithm>
#include <cmath>

namespace
{
bool IsWalkingOrFalling(uint8_t Mode)
{
    return Mode == PawnPhysics::Walking || Mode == PawnPhysics::Falling;
}

// Must run before the mode's routine moves the pawn. UpdateEyeHeight subtracts the current Z from
// PreStepZ to find how far the step lifted or dropped the pawn.
void NoteStepStart(APawn* Pawn)
{
    Pawn->PreStepLocation = Pawn->msPosition.Location;
    Pawn->PreStepZ = Pawn->msPosition.Location.Z;
}

// Takes the mode as a parameter because the step may have changed it by now: a step that began
// walking and ended on a ladder still sets the flag.
void NoteStepMode(APawn* Pawn, uint8_t Mode)
{
    if (IsWalkingOrFalling(Mode))
        Pawn->MoveFlags |= MoveFlag_WalkingOrFallingStep;
    else
        Pawn->MoveFlags &= ~MoveFlag_WalkingOrFallingStep;
}

// Shortens V to Limit and keeps its direction. The squared lengths are compared, so a root is
// taken only for a vector that is too long; a limit of zero or less gives the zero vector, as
// squaring a negative one would turn it into a positive bound.
FVector ClampLength(const FVector& V, float Limit)
{
    if (Limit <= 0.0f)
        return FVector();
    return V.SizeSquared() > Limit * Limit ? V.UnitCopy() * Limit : V;
}

// NaN fails every comparison, so ClampLength would pass it through unchanged; it has to be caught
// before any clamping.
bool IsFinite(const FVector& V)
{
    return std::isfinite(V.X) && std::isfinite(V.Y) && std::isfinite(V.Z);
}
} // namespace

void DispatchPhysics(APawn* Pawn, float DeltaTime, int32_t Iterations)
{
    // A refused step leaves LastPhysicsTime as it was, so that field tells when a mode's routine
    // was last due to run from here. The iteration limit stops routines that pass a remainder on
    // from doing so endlessly.
    if (DeltaTime < 0.0003f || Iterations > 7)
        return;
    Pawn->LastPhysicsTime = Pawn->LevelTimeSeconds();
    switch (Pawn->msPhysics.Physics)
    {
    // Only walking is handed the iteration count. The climbing and hanging modes take
    // DesiredVelocity as their input here, whereas PerformMove passes them an input of its own.
    case PawnPhysics::Walking: PhysWalking(Pawn, DeltaTime, Iterations); break;
    case PawnPhysics::Falling: PhysFalling(Pawn, DeltaTime); break;
    case PawnPhysics::RootMotion: PhysRootMotion(Pawn, DeltaTime); break;
    case PawnPhysics::Flying: PhysFlying(Pawn, DeltaTime); break;
    case PawnPhysics::Follow: PlaceRelativeToBase(Pawn, DeltaTime); break;
    case PawnPhysics::OnLedge: PhysHangingOnLedge(Pawn, DeltaTime, Pawn->DesiredVelocity); break;
    case PawnPhysics::OnLadder: PhysOnLadder(Pawn, DeltaTime, Pawn->DesiredVelocity); break;
    case PawnPhysics::OnFence: PhysOnFence(Pawn, DeltaTime, Pawn->DesiredVelocity); break;
    case PawnPhysics::OnPipeH: PhysOnPipeH(Pawn, DeltaTime, Pawn->DesiredVelocity); break;
    case PawnPhysics::OnPipeV: PhysOnPipeV(Pawn, DeltaTime, Pawn->DesiredVelocity); break;
    case PawnPhysics::OnZipLine: PhysOnZipLine(Pawn, DeltaTime); break;
    case PawnPhysics::HyperCrouching: PhysHyperCrouching(Pawn, DeltaTime); break;
    default: break;
    }
}

void StepPhysics(APawn* Pawn, float DeltaTime)
{
    NoteStepStart(Pawn);
    // Read before the dispatch, which can end in another mode.
    const uint8_t Mode = Pawn->msPhysics.Physics;
    // Drops what moves outside this step may have gathered, so that only actors hit by this
    // dispatch are bumped back.
    Pawn->BumpedActors.Empty();
    DispatchPhysics(Pawn, DeltaTime, 0);
    NoteStepMode(Pawn, Mode);
    MarkLeaveAllowed(Pawn);
    // The bump handler may append while the actors bump back: walk by index.
    for (int32_t I = 0; I < Pawn->BumpedActors.Num(); ++I)
    {
        // Num() is read again on each pass, so appended actors get their turn too. An earlier
        // NotifyBump may have destroyed a later entry, hence the test just before each call.
        AActor* Other = Pawn->BumpedActors[I];
        if (Other && !Other->IsBeingDeleted())
            Other->NotifyBump(Pawn);
    }
    Pawn->BumpedActors.Empty();
}

// Limits the speed and leaves the direction alone, except in falling, where the horizontal and
// vertical parts are limited apart. A vector with a NaN or infinite part becomes zero, that is, no
// input.
FVector BoundReplayVelocity(const APawn* Pawn, uint8_t Mode, const FVector& Velocity)
{
    if (!IsFinite(Velocity))
        return FVector();
    // The larger of the two speeds serves as the base whichever gait the pawn is in: with 200 and
    // 400, walking input is bounded to 480.
    const float Walk = std::max(Pawn->GroundSpeed, Pawn->RunSpeed);
    switch (Mode)
    {
    case PawnPhysics::Walking:
    case PawnPhysics::Flying:
    case PawnPhysics::HyperCrouching: return ClampLength(Velocity, Walk * ReplayBoundFactor);
    case PawnPhysics::Falling:
    {
        // Air control aims at most at the air cap across; the fall itself is capped apart.
        const FVector Across = ClampLength(FVector(Velocity.X, Velocity.Y, 0.0f), AirSpeedLimit * ReplayBoundFactor);
        // Gives 3000 units a second up or down, while the horizontal part is held to 417 * 1.2 =
        // 500.4. One clamp over the whole vector would let a fast fall eat up the sideways input.
        const float Cap = 2500.0f * ReplayBoundFactor;
        return FVector(Across.X, Across.Y, std::clamp(Velocity.Z, -Cap, Cap));
    }
    case PawnPhysics::OnLadder: return ClampLength(Velocity, LadderSpeedLimit * ReplayBoundFactor);
    case PawnPhysics::OnPipeV: return ClampLength(Velocity, PipeVSpeedLimit * ReplayBoundFactor);
    case PawnPhysics::OnZipLine: return ClampLength(Velocity, ZipLineSpeedLimit * ReplayBoundFactor);
    // Takes in the ledge, the fence, the horizontal pipe and any mode not named above, so no mode
    // escapes a bound.
    default: return ClampLength(Velocity, Walk * ReplayBoundFactor);
    }
}

// Unlike DispatchPhysics it has no shortest step, does not stamp LastPhysicsTime and bumps no
// actors back. Modes without a case, root motion among them, do not move here, though the step's
// start and mode are still noted.
void PerformMove(APawn* Pawn, float DeltaTime, FVector MoveDesiredVelocity, bool bBoundVelocity)
{
    NoteStepStart(Pawn);
    const uint8_t Mode = Pawn->msPhysics.Physics;
    // Bounding comes before the switch because the ledge, fence and horizontal pipe cases convert
    // the vector into their own input, after which the limits in units a second would no longer
    // apply.
    if (bBoundVelocity)
        MoveDesiredVelocity = BoundReplayVelocity(Pawn, Mode, MoveDesiredVelocity);
    switch (Mode)
    {
    case PawnPhysics::Walking:
        Pawn->DesiredVelocity = MoveDesiredVelocity;
        PhysWalking(Pawn, DeltaTime, 0);
        break;
    case PawnPhysics::Falling: MoveFalling(Pawn, DeltaTime, MoveDesiredVelocity); break;
    // Uses PlaceOnZipLine where the tick uses PhysOnZipLine.
    case PawnPhysics::OnZipLine:
        Pawn->DesiredVelocity = MoveDesiredVelocity;
        PlaceOnZipLine(Pawn, DeltaTime);
        break;
    case PawnPhysics::Flying:
        // Its physics comes with its mode's work; the input is kept for it.
        Pawn->DesiredVelocity = MoveDesiredVelocity;
        break;
    case PawnPhysics::HyperCrouching:
        Pawn->DesiredVelocity = MoveDesiredVelocity;
        PhysHyperCrouching(Pawn, DeltaTime);
        break;
    case PawnPhysics::Follow: PlaceRelativeToBase(Pawn, DeltaTime); break;
    case PawnPhysics::OnLedge:
        PhysHangingOnLedge(Pawn, DeltaTime, LedgeInputFromAcceleration(Pawn, MoveDesiredVelocity));
        break;
    // The ladder and the vertical pipe also receive the bounding flag, so their replay routines
    // know whether the input came in limited.
    case PawnPhysics::OnLadder: ReplayLadderMove(Pawn, DeltaTime, MoveDesiredVelocity, bBoundVelocity); break;
    case PawnPhysics::OnFence:
        PhysOnFence(Pawn, DeltaTime, FenceInputFromAcceleration(Pawn, MoveDesiredVelocity));
        break;
    case PawnPhysics::OnPipeH: PhysOnPipeH(Pawn, DeltaTime, PipeInputFromAcceleration(*Pawn, MoveDesiredVelocity)); break;
    case PawnPhysics::OnPipeV: ReplayPipeV(Pawn, DeltaTime, MoveDesiredVelocity, bBoundVelocity); break;
    default: break;
    }
    NoteStepMode(Pawn, Mode);
}

namespace
{
// A change of mode lets a one-shot still playing on channel 10 fade out,
// unless it holds its last frame.
void FadeOutChannel10(APawn* Pawn)
{
    FAnimChannels* Channels = PawnChannels(Pawn);
    FAnimChannel* C = Channels ? Channels->GetChannel(10) : nullptr;
    // A channel still at position 0 or without weight is left alone. One that holds its last frame
    // is skipped because its pose is meant to stay.
    if (C && C->IsPlaying() && C->Weight > 0.0f && C->GetPosition() > 0.0f && !C->HoldsAtEnd())
    {
        // Sets only the goal and the time left, so the weight runs out over 0.05 seconds instead
        // of dropping at once.
        C->TargetWeight = 0.0f;
        C->BlendTimeLeft = 0.05f;
    }
}

// Root motion that starts from the animation root: where the root of channel
// 0's sequence is now (in the pawn's frame) and its turn. Without a sequence
// channel there the previous start is kept.
void TakeRootMotionStartFromAnimation(APawn* Pawn)
{
    FAnimChannels* Channels = PawnChannels(Pawn);
    FAnimChannel* C = Channels ? Channels->IncomingChannel(0) : nullptr;
    FVector Root;
    FQuat Turn;
    // Returns before the first write, so the yaw and the offset are either both replaced or both
    // kept.
    if (!C || C->Kind != ACK_Sequence || !C->QueryRoot(Root, Turn))
        return;
    // The turn is negated and wrapped to 16 bits, where 65536 is a full circle: a root yaw of
    // 16384 gives 49152, the same quarter turn the other way.
    Pawn->RootMotionYawOffset = (-Turn.ToRotator().Yaw) & 0xFFFF;
    const FVector Local = TransformVectorByCoords(UnitCoords.InverseRotatedBy(Pawn->msPosition.Rotation), Root);
    // Swaps the axes by a quarter turn about Z: a local root of (10, 2, 5) becomes (2, -10, 5)
    // before RootMotionOffset is added.
    Pawn->RootMotionStartOffset = FVector(Local.Y, -Local.X, Local.Z) + Pawn->RootMotionOffset;
}
} // namespace

void SetPawnPhysics(APawn* Pawn, uint8_t NewPhysics, AActor* NewBase, const FVector* FloorNormal)
{
    // Stored on every call, even when the mode stays the same; the other change records below need
    // a real change.
    Pawn->PhysicsChangeYaw = Pawn->msPosition.Rotation.Yaw;
    // Leaving root motion (or starting it again): the instance ends its root
    // motion, then the pawn takes its exit velocity and clears the state.
    if (Pawn->msPhysics.Physics == PawnPhysics::RootMotion)
        if (USkeletalMeshInstance* Instance = PawnSkeletalInstance(Pawn))
        {
            // Done while Physics still says root motion and before the records are taken, so they
            // see the pawn as root motion left it. The lock is released first, then the state is
            // finished.
            Instance->RootMotionLock = 0;
            FinishRootMotion(Pawn);
        }
    // A repeated call with the same mode skips this block, so it keeps the earlier change time and
    // place and does not part a held pawn from its holder.
    if (NewPhysics != Pawn->msPhysics.Physics)
    {
        const float Now = Pawn->LevelTimeSeconds();
        Pawn->PreviousPhysics = Pawn->msPhysics.Physics;
        Pawn->PhysicsChangeTime = Now;
        Pawn->PhysicsChangeLocation = Pawn->msPosition.Location;
        Pawn->PostureAtPhysicsChange = Pawn->Posture;
        Pawn->PhysicsChangeActor = nullptr;
        if (NewPhysics == PawnPhysics::Falling)
        {
            // Measures the fall from where a standing pawn's centre would be: with a standing
            // height of 78 and a current one of 50, the reference lies 28 above the pawn. The apex
            // starts at the real Z.
            const float Rise = StandCylinder(Pawn).CollisionHeight - Pawn->CollisionCylinder.CollisionHeight;
            Pawn->FallReferenceLocation = Pawn->PhysicsChangeLocation + FVector(0.0f, 0.0f, Rise);
            Pawn->FallApexZ = Pawn->msPosition.Location.Z;
            Pawn->FallPhysicsStartTime = Now;
            if (auto* Player = Cast<APlayerController>(Pawn->Controller))
                Player->bDropTargetValid = 0;
        }
        // A hold is a pair of pointers, one on each pawn. Both ends are cleared together, in
        // either role, so neither pawn keeps pointing at one that has let go. Follow is the one
        // mode that keeps the hold.
        if (NewPhysics != PawnPhysics::Follow)
        {
            if (APawn* Held = Pawn->HeldPawn)
            {
                Held->HoldingPawn = nullptr;
                Pawn->HeldPawn = nullptr;
            }
            if (APawn* Holder = Pawn->HoldingPawn)
            {
                Holder->HeldPawn = nullptr;
                Pawn->HoldingPawn = nullptr;
            }
        }
        FadeOutChannel10(Pawn);
    }
    // The qualified name picks AActor's own version, whatever APawn overrides. The records above
    // had to be taken first, since they read the old mode.
    Pawn->AActor::SetPhysics(NewPhysics, NewBase, FloorNormal);
    // Also reached when root motion is started again during root motion: the old run was finished
    // above, and the start time and action are taken afresh.
    if (NewPhysics == PawnPhysics::RootMotion)
    {
        Pawn->RootMotionStartTime = Pawn->LevelTimeSeconds();
        Pawn->LastRootMotionAction = Pawn->CurrentAction;
        if (Pawn->PawnFlags & PawnFlag_RootMotionFromAnimRoot)
            TakeRootMotionStartFromAnimation(Pawn);
    }
}
