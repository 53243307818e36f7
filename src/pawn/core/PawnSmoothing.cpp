#include "pawn/core/PawnSmoothing.h"

#include "engine/actor/ControllerRecords.h"
#include "engine/collision/CollisionHash.h"
#include "engine/level/Level.h"
#include "engine/level/LevelHits.h"
#include "pawn/actions/ActionDispatch.h"
#include "pawn/core/PawnFrameState.h"
#include "pawn/core/PawnPostures.h"
#include "pawn/core/PawnTick.h"
#include "pawn/core/RootMotionPhysics.h"
#include "pawn/movement/GrabStates.h"
#include "pawn/movement/PawnSweeps.h"
#include "pawn/movement/WalkingStates.h"

#include <algorithm>
#include <cmath>

namespace
{
// Errors above this are placed away at once; from CheckedError on, a
// blocked straight line between the two places does the same.
constexpr float PlacedError = 200.0f;
constexpr float CheckedError = 60.0f;
// A new error this small is left to the smoothing without a sweep.
constexpr float NewErrorCheckMin = 1.0f;
constexpr float WalkingSmoothingSpeed = 250.0f;
constexpr float OtherSmoothingSpeed = 400.0f;
constexpr float SimulatedGravity = 1500.0f;
// Yaw differences below this are left; the turn rates in units a second.
constexpr int32_t YawDeadZone = 100;
constexpr float FastTurnRate = 131071.0f;
constexpr float SlowTurnRate = 65535.0f;
constexpr float StillSpeed = 10.0f;
// A copy whose pawn rests and whose correction gets less than this share of
// its way is held by something the straight check did not see.
constexpr float BlockedShare = 0.5f;
// A spot counts as taken when the copy's capsule, shrunk by this much,
// still overlaps something there: a copy resting on a floor or against a
// wall only touches them.
constexpr float PlacementSkin = 1.0f;

int32_t TurnToward(int32_t From, int32_t To, float MaxStep)
{
    const int32_t Step = int32_t(MaxStep);
    return From + std::clamp(WrappedYawDelta(From, To), -Step, Step);
}

// Places the pawn where the error says (1 unit up) and forgets the error.
// When the spot is taken the error stays, so the placement is tried again
// in the next frame; false then.
bool PlaceAtError(APawn* Pawn)
{
    if (!PlaceSimulatedCopy(Pawn, Pawn->msPosition.Location + Pawn->SmoothingError + FVector(0, 0, 1)))
        return false;
    Pawn->SmoothingError = FVector();
    return true;
}

// Whether the straight way from the pawn to where the error puts it is
// blocked for the standing shape of its kind.
bool ErrorPathBlocked(APawn* Pawn)
{
    FMoveHit Hit;
    const FVector& Here = Pawn->msPosition.Location;
    return LineCheckForMove(Pawn, StandCylinder(Pawn), Hit, Here + Pawn->SmoothingError, Here, Pawn->PawnTraceFlags(),
                            0, 0.0001f) &&
           Hit.Time < 1.0f;
}

// The error examination of a frame; false when a placement was due but the
// spot was taken (the error is kept whole).
bool ExamineError(APawn* Pawn, const FPawnFrameState& S)
{
    const float Error = Pawn->SmoothingError.Length();
    // A fresh error (a position arrived since the last step) is checked
    // even when small: a copy held short of the server's place by an
    // obstacle would otherwise stay there once the pawn stops.
    const bool bFresh = !(Pawn->SmoothingError == S.SmoothingErrorLeft) && Error > NewErrorCheckMin;
    if (Error > PlacedError)
        return PlaceAtError(Pawn);
    if ((Error > CheckedError || bFresh) && ErrorPathBlocked(Pawn))
        return PlaceAtError(Pawn);
    return true;
}

void TurnSimulated(APawn* Pawn, FPawnFrameState& S, float DeltaTime)
{
    const FRotator& Rotation = Pawn->msPosition.Rotation;
    int32_t Yaw = Rotation.Yaw;
    if (std::abs(WrappedYawDelta(Yaw, Pawn->NetYaw)) >= YawDeadZone)
    {
        const float Rate = Pawn->msPhysics.Velocity.Length() < StillSpeed ? FastTurnRate : SlowTurnRate;
        Yaw = TurnToward(Yaw, Pawn->NetYaw, DeltaTime * Rate);
    }
    const FRotator Turned(0, Yaw, Rotation.Roll);
    if (!(Turned == Rotation) && Pawn->OwningLevel)
    {
        FMoveHit Hit;
        Pawn->OwningLevel->MoveActorAndAttached(Pawn, FVector(), Turned, Hit);
    }
    S.ReplicatedViewPitch = TurnToward(S.ReplicatedViewPitch, Pawn->NetViewPitch, DeltaTime * FastTurnRate);
    Pawn->ReplicatedViewYaw = TurnToward(Pawn->ReplicatedViewYaw, Pawn->NetViewYaw, DeltaTime * FastTurnRate);
}

bool StandUpNeeded(const APawn* Pawn)
{
    const uint8_t Mode = Pawn->msPhysics.Physics;
    if ((Pawn->MoveFlags & MoveFlag_IsCrouched) || (Mode != PawnPhysics::Walking && Mode != PawnPhysics::Falling))
        return false;
    if (Pawn->msCollision.CollisionHeight == StandCylinder(Pawn).CollisionHeight)
        return false;
    return Pawn->PawnState != PawnStates::RootMotion ||
           ((Pawn->MoveFlags & MoveFlag_AnimDrivesMove) && Pawn->RootMotionStage == 1);
}
} // namespace

bool PlaceSimulatedCopy(APawn* Pawn, const FVector& Target)
{
    ULevel* Level = Pawn->OwningLevel;
    if (!Level)
        return false;
    if (FCollisionHash* Hash = Level->CollisionHash)
    {
        const FPostureCylinder& Cylinder = Pawn->CollisionCylinder;
        const float Radius = std::max(Cylinder.CollisionRadius - PlacementSkin, 0.0f);
        const float HalfHeight = std::max(Cylinder.CollisionHeight - PlacementSkin, Radius);
        if (Hash->OverlapCapsule(Pawn, MakeCapsuleFromCylinder(Target, Cylinder.Axis, HalfHeight, Radius, 0),
                                 Pawn->PawnTraceFlags()))
            return false;
    }
    // The level leaves a fixed actor where it is.
    Level->PlaceActorAt(Pawn, Target);
    return Pawn->msPosition.Location == Target;
}

FVector SmoothingStep(FVector& Error, float& Ramp, bool bWalking, float DeltaTime)
{
    float BaseSpeed = OtherSmoothingSpeed;
    float Speed = BaseSpeed;
    if (bWalking)
    {
        // The ramp is used before it grows: a fresh error is not moved in
        // its first frame.
        BaseSpeed = WalkingSmoothingSpeed;
        Speed = std::min(Ramp * BaseSpeed, BaseSpeed);
        Ramp += DeltaTime;
    }
    else
        Ramp = 1.0f;
    const float Length = Error.Length();
    if (Length <= 0.0f)
        return FVector();
    FVector Step = Error * (Speed * DeltaTime / Length);
    if (Speed * DeltaTime >= Length)
    {
        Step = Error;
        Ramp = 0.0f;
    }
    Error -= Step;
    return Step;
}

void MoveSimulated(APawn* Pawn, const FVector& Delta)
{
    ULevel* Level = Pawn->OwningLevel;
    if (!Level)
        return;
    FMoveHit Hit;
    const FRotator Rotation = Pawn->msPosition.Rotation;
    Level->MoveActorAndAttached(Pawn, Delta, Rotation, Hit);
    if (Hit.Time >= 1.0f)
        return;
    const FVector Slide = (Delta - Hit.Normal * (Delta | Hit.Normal)) * (1.0f - Hit.Time);
    if ((Slide | Delta) >= 0.0f && !(Slide == FVector()))
    {
        FMoveHit SlideHit;
        Level->MoveActorAndAttached(Pawn, Slide, Rotation, SlideHit);
    }
}

void TickSimulated(APawn* Pawn, float DeltaTime)
{
    FPawnFrameState& S = PawnFrameStateOf(Pawn);
    Pawn->PreStepLocation = Pawn->msPosition.Location;
    const uint8_t Mode = Pawn->msPhysics.Physics;
    if (Mode == PawnPhysics::RootMotion || Mode == PawnPhysics::Follow)
    {
        if (Mode == PawnPhysics::RootMotion)
            PhysRootMotion(Pawn, DeltaTime);
        else
            PlaceRelativeToBase(Pawn, DeltaTime);
        RunScriptTick(Pawn, DeltaTime);
        Pawn->SmoothingError = FVector();
        S.SmoothingErrorLeft = FVector();
        const int32_t Yaw = Pawn->msPosition.Rotation.Yaw;
        Pawn->NetYaw = Pawn->NetViewYaw = Pawn->ReplicatedViewYaw = Yaw;
        return;
    }
    if (StandUpNeeded(Pawn))
        TryDispatchAction(Pawn, 1);
    const float Now = Pawn->LevelTimeSeconds();
    if (Now > S.LastSmoothingTime && !Pawn->IsBeingDeleted())
    {
        S.LastSmoothingTime = Now;
        const FVector Start = Pawn->msPosition.Location;
        // A placement refused for a taken spot keeps the whole error for the
        // next frame's attempt; the copy does not work it off into the
        // obstacle meanwhile.
        const bool bPlaced = ExamineError(Pawn, S);
        const uint8_t Physics = Pawn->msPhysics.Physics;
        if (Physics == PawnPhysics::Falling)
            Pawn->ReplicatedVelocity.Z -= DeltaTime * SimulatedGravity;
        const FVector From = Pawn->msPosition.Location;
        const FVector Step =
            bPlaced ? SmoothingStep(Pawn->SmoothingError, S.SmoothingRamp, Physics == PawnPhysics::Walking, DeltaTime)
                    : FVector();
        if (DeltaTime > 0.0f)
        {
            if (Physics == PawnPhysics::Walking)
            {
                Pawn->RootMotionVelocity = Step / DeltaTime + Pawn->ReplicatedVelocity;
                MoveByRootMotion(Pawn, DeltaTime, 0);
            }
            else if (Pawn->Health > 0)
                MoveSimulated(Pawn, Pawn->ReplicatedVelocity * DeltaTime + Step);
            // A resting pawn's copy that cannot work its correction off
            // (something holds it that the straight check let through) is
            // placed where the server has it.
            const float StepLength = Step.Length();
            if (StepLength > 0.1f && Pawn->ReplicatedVelocity.SizeSquared() < 1.0f &&
                ((Pawn->msPosition.Location - From) | Step) < BlockedShare * StepLength * StepLength &&
                Pawn->OwningLevel && (Physics == PawnPhysics::Walking || Pawn->Health > 0))
            {
                // Refused: the error again reaches from here to where the
                // server has the pawn.
                const FVector Target = From + Step + Pawn->SmoothingError;
                Pawn->SmoothingError =
                    PlaceSimulatedCopy(Pawn, Target) ? FVector() : Target - Pawn->msPosition.Location;
            }
            Pawn->msPhysics.Velocity = (Pawn->msPosition.Location - Start) / DeltaTime;
        }
        S.SmoothingErrorLeft = Pawn->SmoothingError;
        TurnSimulated(Pawn, S, DeltaTime);
    }
    RunScriptTick(Pawn, DeltaTime);
}

void SetPostureWithCollision(APawn* Pawn, uint8_t NewPosture)
{
    const uint8_t Old = Pawn->Posture;
    if (NewPosture == Old)
        return;
    // A received posture starts from the class's pivot: a crouched copy that
    // is told it stands again draws its mesh where a standing one does. The
    // cylinders, the crouched and lying pivots and the lying pawn's drop are
    // the posture's own (SetPosture): its single drop from the old half
    // height to the lying radius is the drop to the lying half height plus
    // the lying cylinder's own from its half height to its radius, made as one
    // placement that the floor under the pawn cannot cut short.
    Pawn->msDisplay.PivotOffset = DefaultPivot(Pawn);
    SetPosture(Pawn, NewPosture);
    // A received stand also takes the received height and yaw.
    if (NewPosture == Postures::Standing && Pawn->OwningLevel)
    {
        const FVector Rise(0.0f, 0.0f, Pawn->CoopMoveStartLocation.Z + 0.15f - Pawn->msPosition.Location.Z);
        const FRotator Rotation(Pawn->msPosition.Rotation.Pitch, Pawn->NetYaw, Pawn->msPosition.Rotation.Roll);
        FMoveHit Hit;
        Pawn->OwningLevel->MoveActorAndAttached(Pawn, Rise, Rotation, Hit);
        Pawn->SmoothingError.Z = 0.0f;
    }
}
