// The generic movement of actors without movement of their own: the physics
// modes and their change, falling under gravity with bounces, wall slides
// and landing, stepping up, smooth scripted moves, the floor search, the
// slope rotation and animation-driven movement.

#include "engine/actor/ActorPhysics.h"

#include "core/MemoryStack.h"
#include "core/math/Matrix.h"
#include "engine/EngineServices.h"
#include "engine/actor/Actor.h"
#include "engine/actor/ControllerRecords.h"
#include "engine/level/Level.h"
#include "object/script/NativeParams.h"
#include "object/script/ScriptEvents.h"

#include <algorithm>
#include <cmath>

namespace
{
// Unit vectors and limits shared by the movement code below. The Z limits are compared with a
// contact normal's Z, which for a unit normal is the cosine of the slope: 0.7 is about 45 degrees
// from level, 0.95 about 18.
constexpr FVector UpVector(0.0f, 0.0f, 1.0f);
constexpr FVector DownVector(0.0f, 0.0f, -1.0f);
constexpr float SliceLength = 0.05f;
constexpr int32_t MaxSlices = 8;
constexpr float WalkableFloorZ = 0.7f;
constexpr float FlatFloorZ = 0.95f;
constexpr float WallLimitZ = 0.08f;
// Compared with a squared length times a hit fraction, so it is not a plain distance: a 20 unit
// move stopped halfway gives 400 * 0.5 = 200 and passes.
constexpr float MinStepUpSquared = 144.0f;

// One move of the actor by Delta with its current rotation.
bool Move(AActor* Actor, const FVector& Delta, FMoveHit& Hit)
{
    ULevel* Level = Actor->OwningLevel;
    if (!Level)
    {
        // Callers reuse one hit record over several moves, so it is reset here; otherwise they
        // would read the contact of the previous move.
        Hit = FMoveHit();
        return false;
    }
    return Level->MoveActorSwept(Actor, Delta, Actor->msPosition.Rotation, Hit);
}

// A null actor counts as no pawn, so a contact without an actor is still reported by
// HandleWallHit.
bool IsPawn(const AActor* Actor)
{
    return Actor && Actor->IsA(APawn::StaticClass());
}

FVector ClampToTerminalSpeed(const FVector& Velocity)
{
    // Comparing squares avoids a square root for speeds under the limit. The whole vector is
    // scaled, so a fast fall also loses horizontal speed but keeps its direction.
    if (Velocity.SizeSquared() > PhysicsTerminalSpeed * PhysicsTerminalSpeed)
        return Velocity.NormalOrZero() * PhysicsTerminalSpeed;
    return Velocity;
}

// The direction a rotation faces.
FVector RotationDirection(const FRotator& Rotation)
{
    // The matrix takes roll, yaw, pitch, while FRotator is built as pitch, yaw, roll; keep the
    // order when changing either. Row 0 is the forward axis.
    return FVector(MakeRotationMatrixFromAngles(Rotation.Roll, Rotation.Yaw, Rotation.Pitch).GetRow(0));
}
} // namespace

// Expects Delta to be the move that was just blocked at fraction HitTime, and rewrites it in place
// to the part still to be made. DesiredDir is the direction originally wanted and serves to stop
// the actor from being turned back.
void AdjustDeltaForSecondWall(FVector& Delta, const FVector& DesiredDir, const FVector& HitNormal,
                              const FVector& OldHitNormal, float HitTime)
{
    if ((OldHitNormal | HitNormal) > 0.0f)
    {
        // Removes the part going into the wall and keeps the unused time. Delta (10,0,0) against
        // normal (-0.6,0.8,0) at time 0.5 becomes (6.4,4.8,0) * 0.5 = (3.2,2.4,0).
        Delta = (Delta - HitNormal * (Delta | HitNormal)) * (1.0f - HitTime);
        if ((Delta | DesiredDir) <= 0.0f)
            Delta = FVector();
        return;
    }
    // The cross product of the normals runs along both walls. For exactly opposed walls it is
    // zero, which leaves Delta zero as well.
    const FVector Crease = (HitNormal ^ OldHitNormal).NormalOrZero();
    Delta = Crease * ((Delta | Crease) * (1.0f - HitTime));
    // Delta has already been bent by the first wall, so its share along the crease can point
    // against the wanted direction; it is then reversed rather than dropped.
    if ((Delta | DesiredDir) < 0.0f)
        Delta = -Delta;
}

bool SendNotifyHitWall(AActor* Controller, const FVector& HitNormal, AActor* Wall)
{
    FScriptEventCall Call(Controller, ActorEvents::NotifyHitWall);
    Call.Add(HitNormal).Add(FScriptEventValue(static_cast<UObject*>(Wall)));
    Call.Call();
    // The script's bool result is read from the lowest bit of the result word.
    return (Call.ResultWord() & 1) != 0;
}

void SendHitWallEvent(AActor* Actor, const FVector& HitNormal, AActor* Wall)
{
    FScriptEventCall Call(Actor, ActorEvents::HitWall);
    Call.Add(HitNormal).Add(FScriptEventValue(static_cast<UObject*>(Wall)));
    Call.Call();
}

// ---------------------------------------------------------------------------
// Modes.

void AActor::SetPhysics(uint8_t NewMode, AActor* NewBase, const FVector* NewFloor)
{
    // Runs before the comparison of modes, so asking for PHYS_Animation again also refreshes the
    // bones.
    if (msPhysics.Physics == PHYS_Animation && GEngineServices.Meshes)
        if (UObject* Instance = GEngineServices.Meshes->GetSkeletalInstance(this))
            GEngineServices.Meshes->RefreshBones(Instance);
    if (NewMode == msPhysics.Physics)
        return;
    // The mode is stored before the base changes because SetBase sends script events, and their
    // handlers should find the new mode.
    msPhysics.Physics = NewMode;
    if (NewMode == PHYS_Walking || NewMode == PHYS_None || NewMode == PHYS_Stationary)
    {
        // Without a given base the floor is searched for; NewFloor matters only together with
        // NewBase.
        if (!NewBase)
            FindFloorBase();
        else if (NewBase != msPhysics.Base)
            SetBase(NewBase, NewFloor ? *NewFloor : UpVector, 1);
    }
    else if (msPhysics.Base && NewMode == PHYS_Falling)
        SetBase(nullptr, UpVector, 1);
    // Must follow the base change: SetBase adds the old base's velocity and subtracts the new
    // one's, which would leave a resting actor with speed. A falling actor skips this and so
    // carries its old base's motion along.
    if (NewMode == PHYS_None || NewMode == PHYS_Stationary)
    {
        msPhysics.Velocity = FVector();
        msPhysics.Acceleration = FVector();
    }
}

void AActor::PhysicsStep(float DeltaSeconds)
{
    // A stationary actor that has not been drawn for over a second skips the whole step, including
    // the update of its physics object, unless it is interpolating.
    if (msPhysics.Physics == PHYS_Stationary && !IsInterpolating() && Level &&
        Level->TimeSeconds - LastDrawnTime > 1.0f)
        return;
    if (msPhysics.Physics == PHYS_Falling)
        FallingPhysics(DeltaSeconds, 0);
    else if (msPhysics.Physics == PHYS_Animation)
        AnimationDrivenPhysics(DeltaSeconds);
    if (msPhysics.PhysicsObject)
        msPhysics.PhysicsObject->Update(0);
}

// Uses the length of the acceleration as a speed limit: with acceleration length 300 a speed of
// 400 becomes 300 in the same direction. Zero acceleration means no limit, not a stop.
void AActor::LimitVelocity()
{
    const FVector& Acceleration = msPhysics.Acceleration;
    FVector& Velocity = msPhysics.Velocity;
    if (!Acceleration.IsNullVector() && Acceleration.SizeSquared() < Velocity.SizeSquared())
        Velocity = Velocity.NormalOrZero() * Acceleration.Length();
}

// ---------------------------------------------------------------------------
// Falling.

void AActor::HandleWallHit(const FVector& HitNormal, AActor* Wall)
{
    // Contacts with pawns raise no HitWall event here; SignalHitWall reports them too.
    if (!IsPawn(Wall))
        SendHitWallEvent(this, HitNormal, Wall);
}

void AActor::SignalHitWall(const FVector& HitNormal, AActor* Wall)
{
    SendHitWallEvent(this, HitNormal, Wall);
}

void AActor::HandleLanding(const FVector& HitNormal, AActor* Floor, float, int32_t)
{
    if (IsBeingDeleted())
        return;
    // The script hears of the landing first and may choose another mode. Only an actor still
    // falling afterwards is put to rest on the floor, so the mode has to be read again after the
    // event.
    FScriptEventCall(this, ActorEvents::Landed).Add(HitNormal).Call();
    if (msPhysics.Physics == PHYS_Falling)
    {
        SetPhysics(PHYS_None, Floor, &HitNormal);
        msPhysics.Velocity = FVector();
    }
    if ((ActorFlags2 & AF2_AlignToFloor) && msPhysics.Physics == PHYS_None && OwningLevel)
    {
        FRotator Rotation = msPosition.Rotation;
        const FRotator Aligned = SlopeRotation(HitNormal, Rotation);
        FMoveHit Hit;
        // A move of zero length applies the rotation through the level's swept move instead of
        // writing it directly.
        OwningLevel->MoveActorSwept(this, FVector(), Aligned, Hit);
    }
}

// Moves the actor in short slices of time, each by its average velocity under gravity, and
// resolves contacts as a bounce, a landing or a slide along walls. Moves and events can delete the
// actor or change its mode, hence the checks after them. Iterations counts towards the slice
// limit, and time left when it is reached is dropped.
void AActor::FallingPhysics(float DeltaTime, int32_t Iterations)
{
    const FVector SavedAcceleration = msPhysics.Acceleration;
    FVector V0 = msPhysics.Velocity;
    FVector& Velocity = msPhysics.Velocity;
    float Remaining = DeltaTime;
    int32_t Bounces = 0;
    while (Remaining > 0.0f && Iterations < MaxSlices)
    {
        ++Iterations;
        // Halving the rest avoids a tiny last slice: 0.08 s is split into 0.04 and 0.04, not 0.05
        // and 0.03.
        const float Slice = Remaining > SliceLength ? std::min(SliceLength, Remaining * 0.5f) : Remaining;
        Remaining -= Slice;
        const FVector SliceStart = msPosition.Location;
        msPhysics.PhysicsFlags &= ~PF_Teleported;
        // Half a slice of acceleration gives the average velocity over the slice. From rest with
        // no other acceleration, 0.05 s gives Z = -1500 * 0.025 = -37.5 and a drop of 1.875 units.
        Velocity = V0 + (msPhysics.Acceleration + FVector(0.0f, 0.0f, PhysicsGravityZ)) * (0.5f * Slice);
        const FVector FirstDelta = Velocity * Slice;
        FMoveHit Hit;
        Move(this, FirstDelta, Hit);
        if (IsBeingDeleted())
            return;
        if (Hit.Time < 1.0f)
        {
            if (msPhysics.PhysicsFlags & PF_Bouncing)
            {
                SendHitWallEvent(this, Hit.Normal, Hit.Actor);
                if (msPhysics.Physics == PHYS_None)
                    return;
                // The unused time is given back for the first two bounces; later ones lose it, so
                // an actor caught between surfaces cannot keep extending the loop.
                if (Bounces++ < 2)
                    Remaining += (1.0f - Hit.Time) * Slice;
            }
            else if (Hit.Normal.Z >= WalkableFloorZ)
            {
                Remaining += (1.0f - Hit.Time) * Slice;
                // The landing velocity is measured from the distance really covered. Very short
                // times are left out, since dividing by them would magnify small position errors.
                if (!IsTeleported() && Hit.Time > 0.1f && Hit.Time * Slice > 0.003f)
                    Velocity = (msPosition.Location - SliceStart) / (Hit.Time * Slice);
                HandleLanding(Hit.Normal, Hit.Actor, Remaining, Iterations);
                return;
            }
            else
            {
                HandleWallHit(Hit.Normal, Hit.Actor);
                const FVector FirstNormal = Hit.Normal;
                FVector Delta = (FirstDelta - FirstNormal * (FirstDelta | FirstNormal)) * (1.0f - Hit.Time);
                // A slide that would lead back against the original move is not made.
                if ((Delta | FirstDelta) >= 0.0f)
                {
                    // Halves the climb when a sloping wall turns the fall upwards.
                    if (Delta.Z > 0.0f)
                        Delta.Z *= 0.5f;
                    Move(this, Delta, Hit);
                    if (IsBeingDeleted())
                        return;
                    if (Hit.Time < 1.0f)
                    {
                        if (Hit.Normal.Z >= WalkableFloorZ)
                        {
                            HandleLanding(Hit.Normal, Hit.Actor, 0.0f, Iterations);
                            return;
                        }
                        HandleWallHit(Hit.Normal, Hit.Actor);
                        AdjustDeltaForSecondWall(Delta, FirstDelta.NormalOrZero(), Hit.Normal, FirstNormal, Hit.Time);
                        // Two upward-leaning surfaces facing each other form a notch with no way
                        // down along their crease. This counts as a landing though neither is
                        // walkable; otherwise the actor would go on falling in place.
                        const bool Wedged = FirstNormal.Z > 0.0f && Hit.Normal.Z > 0.0f &&
                                            (FirstNormal | Hit.Normal) < 0.0f && Delta.Z == 0.0f;
                        Move(this, Delta, Hit);
                        if (IsBeingDeleted())
                            return;
                        if (Wedged || (Hit.Time < 1.0f && Hit.Normal.Z >= WalkableFloorZ))
                        {
                            HandleLanding(Hit.Normal, Hit.Actor, 0.0f, Iterations);
                            return;
                        }
                    }
                }
                // Horizontal speed is taken from the distance really covered, so speed into the
                // wall is lost. Z keeps its start value for the test below.
                V0.X = (msPosition.Location.X - SliceStart.X) / Slice;
                V0.Y = (msPosition.Location.Y - SliceStart.Y) / Slice;
            }
        }
        if (!(msPhysics.PhysicsFlags & PF_Bouncing) && !IsTeleported())
        {
            // The covered distance gives the average velocity; twice that minus the start value
            // gives the velocity at the slice's end. From rest, an average of -37.5 ends at -75. A
            // falling actor whose descent was held up keeps the average instead.
            Velocity = (msPosition.Location - SliceStart) / Slice;
            if (!(Velocity.Z >= V0.Z && V0.Z < 0.0f))
                Velocity = Velocity * 2.0f - V0;
        }
        Velocity = ClampToTerminalSpeed(Velocity);
    }
    msPhysics.Acceleration = SavedAcceleration;
}

// ---------------------------------------------------------------------------
// Stepping up and smooth moves.

void AActor::ClimbStep(const FVector& GravityDir, const FVector& DesiredDir, FVector Delta, const FMoveHit& Blocked)
{
    const FVector StepDown = GravityDir * PhysicsStepHeight;
    FMoveHit Hit;
    // A leaning surface is climbed by tilting the move instead of lifting first: length 10 against
    // a normal Z of 0.3 adds 3 units of rise.
    if (std::fabs(Blocked.Normal.Z) >= WallLimitZ)
        Delta.Z += Delta.Length() * Blocked.Normal.Z;
    else
        Move(this, -StepDown, Hit);
    Move(this, Delta, Hit);
    if (Hit.Time < 1.0f)
    {
        // After enough progress, another upright wall is treated as the next step, as on stairs:
        // come down, then climb again with the rest of the move. Each level passes on a shorter
        // Delta, which bounds the recursion.
        if (std::fabs(Hit.Normal.Z) < WallLimitZ && Delta.SizeSquared() * Hit.Time > MinStepUpSquared)
        {
            const FMoveHit Wall = Hit;
            Move(this, StepDown, Hit);
            ClimbStep(GravityDir, DesiredDir, Delta * (1.0f - Wall.Time), Wall);
            return;
        }
        HandleWallHit(Hit.Normal, Hit.Actor);
        // The HitWall handler may have set the actor falling; stepping on would then work against
        // that mode.
        if (msPhysics.Physics == PHYS_Falling)
            return;
        FVector Normal = Hit.Normal;
        // The normal is flattened so that the slide runs along the wall without being pushed up or
        // down by its tilt.
        Normal.Z = 0.0f;
        Normal = Normal.NormalOrZero();
        const FVector FirstDelta = Delta;
        Delta = (Delta - Normal * (Delta | Normal)) * (1.0f - Hit.Time);
        if ((Delta | FirstDelta) >= 0.0f)
        {
            Move(this, Delta, Hit);
            if (Hit.Time < 1.0f)
            {
                HandleWallHit(Hit.Normal, Hit.Actor);
                if (msPhysics.Physics == PHYS_Falling)
                    return;
                AdjustDeltaForSecondWall(Delta, DesiredDir, Hit.Normal, Normal, Hit.Time);
                Move(this, Delta, Hit);
            }
        }
    }
    Move(this, StepDown, Hit);
}

// The result tells about the first move alone; slides and steps that follow do not change it.
bool AActor::MoveSmooth(const FVector& Delta)
{
    msPhysics.PhysicsFlags &= ~PF_Teleported;
    FMoveHit Hit;
    const bool Moved = Move(this, Delta, Hit);
    if (Hit.Time >= 1.0f || IsBeingDeleted())
        return Moved;
    const FVector Direction = Delta.NormalOrZero();
    // Down is the negated Z of the direction, so steps are tried from slightly rising moves (Z
    // below 0.2) to moderately falling ones (Z above -0.5), and only against steep surfaces.
    const float Down = Direction | DownVector;
    if (std::fabs(Hit.Normal.Z) < 0.2f && Down > -0.2f && Down < 0.5f)
    {
        ClimbStep(DownVector, Direction, Delta * (1.0f - Hit.Time), Hit);
        return Moved;
    }
    const FVector FirstNormal = Hit.Normal;
    FVector Slide = (Delta - FirstNormal * (Delta | FirstNormal)) * (1.0f - Hit.Time);
    if ((Slide | Delta) >= 0.0f)
    {
        Move(this, Slide, Hit);
        if (Hit.Time < 1.0f)
        {
            SignalHitWall(Hit.Normal, Hit.Actor);
            AdjustDeltaForSecondWall(Slide, Direction, Hit.Normal, FirstNormal, Hit.Time);
            Move(this, Slide, Hit);
        }
    }
    return Moved;
}

// ---------------------------------------------------------------------------
// Floors, slopes and animation.

void AActor::FindFloorBase()
{
    ULevel* InLevel = OwningLevel;
    if (!InLevel)
        return;
    // The actor's cylinder a little way down: the first blocking contact is the floor.
    FMemoryStackMark Mark(GMemoryStack);
    const FVector Start = msPosition.Location;
    const FCheckHit* First =
        InLevel->MultiLineCheck(GMemoryStack, Start, Start + FVector(0.0f, 0.0f, -8.0f), GetCylinderExtent(),
                                InLevel->GetLevelInfoActor(), Trace_MoveWorld | Trace_MoveActors | Trace_Pawns, this);
    for (const FCheckHit* Check = First; Check; Check = Check->Next)
    {
        AActor* Floor = Check->Actor;
        // An actor that itself rests on this one is refused as a floor, since basing on it would
        // close a loop.
        if (!Floor || Floor == this || IsBasedOn(Floor, this) || !ShouldBlock(Floor))
            continue;
        if (Floor != msPhysics.Base)
            SetBase(Floor, Check->Normal, 1);
        break;
    }
    // The contact list lives on the memory stack and is released here, so no Check may be used
    // after this.
    Mark.Pop();
}

// Lays the actor's facing onto the floor plane while keeping its yaw. On a slope Rotation is
// updated along with the result; on nearly level ground, or with a null normal, the result has
// zero pitch and roll and Rotation stays as passed.
FRotator AActor::SlopeRotation(const FVector& FloorNormal, FRotator& Rotation)
{
    if (FloorNormal.Z < FlatFloorZ && FloorNormal.SizeSquared() >= 1e-8f)
    {
        const FVector X = RotationDirection(FRotator(0, Rotation.Yaw, Rotation.Roll));
        // Taking out the part along the normal leaves the facing inside the floor plane. Its
        // steepness is the pitch, and that of the sideways axis built from it is the roll.
        const FVector Projected = X - FloorNormal * (X | FloorNormal);
        const int32_t Pitch = Projected.ToPitch();
        const FVector Y = Projected ^ FloorNormal;
        const int32_t Roll = Y.ToPitch();
        Rotation.Pitch = Pitch;
        Rotation.Roll = Roll;
        return FRotator(Pitch, Rotation.Yaw, Roll);
    }
    return FRotator(0, Rotation.Yaw, 0);
}

void AActor::AnimationDrivenPhysics(float DeltaTime)
{
    UObject* Instance = msVisual.Mesh ? GEngineServices.Meshes->GetSkeletalInstance(this) : nullptr;
    if (Instance)
    {
        const FVector Before = msPosition.Location;
        const uint32_t SavedFlags = msCollision.CollisionFlags;
        msCollision.CollisionFlags &= ~CF_CollideWorld;
        // A zero time step leaves the velocity as it was (no division by zero).
        if (!IsTeleported() && DeltaTime > 0.0f)
            msPhysics.Velocity = (msPosition.Location - Before) * (1.0f / DeltaTime);
        msCollision.CollisionFlags = (msCollision.CollisionFlags & ~CF_CollideWorld) | (SavedFlags & CF_CollideWorld);
        return;
    }
    // Without a skeletal instance there is no animation to drive the actor, so it is brought to
    // rest.
    msPhysics.Velocity = FVector();
    msPhysics.Acceleration = msPhysics.Velocity;
}

// ---------------------------------------------------------------------------
// Script natives.

void execSetPhysics(UObject* Object, void* Params, void*, uint32_t* OptionalBits)
{
    FNativeParams P(Params, OptionalBits);
    const uint8_t Mode = P.Get<uint8_t>();
    const FVector Up = UpVector;
    // The null base makes modes that need a floor search for one, so the normal passed here goes
    // unused.
    static_cast<AActor*>(Object)->SetPhysics(Mode, nullptr, &Up);
}

void execMoveSmooth(UObject* Object, void* Params, void* Result, uint32_t* OptionalBits)
{
    FNativeParams P(Params, OptionalBits);
    const FVector Delta = P.GetStruct<FVector>();
    auto* Actor = static_cast<AActor*>(Object);
    Actor->msPhysics.PhysicsFlags &= ~PF_Teleported;
    ReturnNativeBool(Result, Actor->MoveSmooth(Delta));
}
