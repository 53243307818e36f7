// The soft-body step: Verlet particles in the owner's local space with
// gravity, noise-driven wind, drag from a moving base, stick relaxation,
// collision shapes and carried actors.

#include "physics/softbody/SoftBody.h"

#include "core/math/Coords.h"
#include "core/math/Matrix.h"
#include "engine/actor/InfoActors.h"
#include "engine/level/Level.h"
#include "engine/level/LevelHits.h"
#include "engine/level/LevelWorld.h"
#include "object/script/ScriptEvents.h"
#include "physics/softbody/SoftBodyActor.h"

#include <cmath>

namespace
{
// Advances a soft body by one step, as long as it was drawn recently. Wind, the owner's motion and
// impulses gather in each free particle's force, which is turned into an acceleration and
// integrated, after which collisions and stick lengths are corrected in alternation. Velocity is
// not stored: it is the gap between Position and OldPosition, so friction and damping work by
// moving OldPosition. Attached actors and the bounds follow last, because they need the final
// positions.
float LevelTimeOf(const AActor* Actor)
{
    ULevel* Level = Actor ? Actor->OwningLevel : nullptr;
    ALevelInfo* Info = Level ? Level->GetLevelInfoActor() : nullptr;
    return Info ? Info->TimeSeconds : 0.0f;
}

FVector RotateBy(const FRotator& R, const FVector& V)
{
    return MakeRotationMatrix(R).TransformPoint(V);
}

// Undoes RotateBy: world directions come back into the space of a body rotated by R.
FVector UnrotateBy(const FRotator& R, const FVector& V)
{
    const FMatrix M = MakeRotationMatrix(R);
    // The rotation is orthonormal: its inverse is its transpose.
    return FVector(V.X * M.M[0][0] + V.Y * M.M[0][1] + V.Z * M.M[0][2],
                   V.X * M.M[1][0] + V.Y * M.M[1][1] + V.Z * M.M[1][2],
                   V.X * M.M[2][0] + V.Y * M.M[2][1] + V.Z * M.M[2][2]);
}
} // namespace

// A body last drawn at time 10 with a FreezeDelay of 2 steps until the level time reaches 12, then
// holds its shape until it is drawn again.
bool UESoftBody::IsStepping() const
{
    return Owner && LevelTimeOf(Owner) < LastRenderTime + FreezeDelay;
}

void UESoftBody::TickSoftBody(float InDeltaTime)
{
    if (IsStepping())
        Step(InDeltaTime);
}

void UESoftBody::Step(float InDeltaTime)
{
    // The frame time is held between 0.005 and 0.05 and then blended in slowly, because velocity
    // is implied by the last displacement and a jump in step size would disturb it. From 0.02, one
    // frame of 0.05 moves the step only to 0.0215.
    const float T = std::fmin(std::fmax(InDeltaTime, 0.005f), 0.05f);
    SmoothedDeltaTime = 0.95f * SmoothedDeltaTime + 0.05f * T;
    DeltaTime = SmoothedDeltaTime;
    // Runs before AccumulateForces because it writes the wind and, through FollowOwner, adds to
    // Force, both of which are consumed there.
    ComputeWind();
    AccumulateForces();
    Integrate();
    Relax();
    MoveAttachments();
    UpdateBounds();
    bRenderMeshStale = true;
    // Contacts serve a single step: Relax has used them by now, and new ones must be added before
    // the next step.
    Touching.Empty();
    if (Owner)
    {
        // Recorded last, so the next step can tell how far the owner has moved since this one.
        LastOwnerLocation = Owner->msPosition.Location;
        LastOwnerRotation = Owner->msPosition.Rotation;
        BulletHitStrength = Owner->BulletHitStrength;
        bSettingB = int32_t((Owner->AttachBits >> 2) & 1u);
    }
}

void UESoftBody::ComputeWind()
{
    for (FSBParticle& P : Particles)
    {
        if (P.IsFixed())
            continue;
        // Neighbouring particles sample neighbouring noise points through their U and V, so the
        // wind varies smoothly across the body. The wrap keeps the coordinates small.
        float X = std::fmod((WindPhaseU + P.U) * WindNoiseScaleU, 256.0f);
        float Y = std::fmod((WindPhaseV + P.V) * WindNoiseScaleV, 256.0f);
        FVector N;
        // An axis whose limits are both zero would end up with zero wind anyway, so its noise is
        // not computed.
        if (WindMin.X != 0.0f || WindMax.X != 0.0f)
            N.X = (GradientNoise(X, Y) + 1.0f) * 0.5f;
        if (WindMin.Y != 0.0f || WindMax.Y != 0.0f)
        {
            // Shifting the sample point gives each axis its own pattern. The shifts add up, so Z's
            // point also depends on whether Y was sampled.
            X = std::fmod(X + 12.34f, 256.0f);
            Y = std::fmod(Y + 56.78f, 256.0f);
            N.Y = (GradientNoise(X, Y) + 1.0f) * 0.5f;
        }
        if (WindMin.Z != 0.0f || WindMax.Z != 0.0f)
        {
            X = std::fmod(X + 90.12f, 256.0f);
            Y = std::fmod(Y + 34.56f, 256.0f);
            N.Z = (GradientNoise(X, Y) + 1.0f) * 0.5f;
        }
        // Noise from -1 to 1 has been mapped to 0 to 1 and now picks a point between the limits:
        // noise 0 with limits 10 and 30 gives 20.
        P.Wind = WindMin + (WindMax - WindMin) * N;
    }
    // Advanced after the loop so that all particles of a step share the same phase.
    WindPhaseU = std::fmod(WindPhaseU + WindNoiseSpeedU * DeltaTime, 256.0f);
    WindPhaseV = std::fmod(WindPhaseV + WindNoiseSpeedV * DeltaTime, 256.0f);
    // The drag applies only to an owner that stands on a base and has moved or turned since the
    // last step.
    if (Owner && Owner->GetBase() &&
        (Owner->msPosition.Location != LastOwnerLocation || !(Owner->msPosition.Rotation == LastOwnerRotation)))
        FollowOwner();
}

// Local positions travel rigidly with the owner, so a force towards each particle's previous world
// position makes the body lag behind. If the owner moves 10 along X without turning, each free
// particle gets -10 * Inertia along X. The caller has checked that Owner is set.
void UESoftBody::FollowOwner()
{
    const FVector Location = Owner->msPosition.Location;
    const FRotator Rotation = Owner->msPosition.Rotation;
    for (FSBParticle& P : Particles)
    {
        if (P.IsFixed())
            continue;
        const FVector Now = RotateBy(Rotation, P.Position) + Location;
        const FVector Last = RotateBy(LastOwnerRotation, P.Position) + LastOwnerLocation;
        P.Force += UnrotateBy(Rotation, (Last - Now) * Inertia);
    }
}

void UESoftBody::AccumulateForces()
{
    const float K = float(ForceCountX * ForceCountY);
    for (FSBParticle& P : Particles)
    {
        if (P.IsFixed())
            continue;
        // The factor scales the gathered force and the wind, but not gravity.
        P.Acceleration = Gravity + (P.Force + P.Wind) * K;
        // Cleared once used, so an impulse acts in one step only.
        P.Force = FVector();
    }
}

void UESoftBody::Integrate()
{
    const float Dt = DeltaTime;
    for (FSBParticle& P : Particles)
    {
        if (P.IsFixed())
            continue;
        // Verlet integration: the last displacement carries on, plus the acceleration times the
        // step squared. Position 10 with OldPosition 8 and no acceleration goes to 12; a Damping
        // of 0.1 then sets OldPosition to 10.2, so the next displacement is 1.8.
        const FVector New = P.Position * 2.0f - P.OldPosition + P.Acceleration * (Dt * Dt);
        P.OldPosition = P.Position;
        P.Position = New;
        P.OldPosition += (P.Position - P.OldPosition) * Damping;
        ClampToReach(P.Position);
        ClampToReach(P.OldPosition);
    }
}

// Each correction can upset the other, as a stick may pull a particle back into a shape, so both
// are repeated. Sticks go last and have the final say on lengths.
void UESoftBody::Relax()
{
    for (int32_t I = 0; I < Iterations; ++I)
    {
        CollideParticles();
        SatisfyConstraints();
    }
}

// The sticks' own rule called directly (no virtual call per stick, so the
// innermost loop inlines it); a shape with a rule of its own loops itself.
void UESoftBody::SatisfyConstraints()
{
    for (int32_t Pass = 0; Pass < ConstraintIterations; ++Pass)
        for (FSBConstraint& Stick : Constraints)
            UESoftBody::RelaxStick(Stick, Pass);
}

void UESBChain::SatisfyConstraints()
{
    for (int32_t Pass = 0; Pass < ConstraintIterations; ++Pass)
        for (FSBConstraint& Stick : Constraints)
            UESBChain::RelaxStick(Stick, Pass);
}

void UESoftBody::RelaxStick(FSBConstraint& Stick, int32_t)
{
    FSBParticle& A = Particles[Stick.A];
    FSBParticle& B = Particles[Stick.B];
    const FVector D = B.Position - A.Position;
    // The length inline: the relaxation's innermost loop runs it per stick.
    const float Len = std::sqrt(D.SizeSquared());
    // Coinciding ends give no direction to separate them along. A small push on X, applied to B
    // when A is fixed, gives the next pass one.
    if (!(Len > 0.0f))
    {
        (A.IsFixed() ? B : A).Position.X += 0.1f;
        return;
    }
    // A fixed end cannot take its half, so the other end makes the whole correction.
    if (A.IsFixed() || B.IsFixed())
    {
        const float K = (Len - Stick.RestLength) / Len;
        if (A.IsFixed())
            B.Position -= D * K;
        else
            A.Position += D * K;
        return;
    }
    // Each end takes half the error. With a length of 12 and a rest length of 10 both move by 1; a
    // stick that is too short gives a negative K and pushes them apart.
    const float K = (Len - Stick.RestLength) * 0.5f / Len;
    A.Position += D * K;
    B.Position -= D * K;
}

void UESBChain::RelaxStick(FSBConstraint& Stick, int32_t Pass)
{
    FSBParticle& A = Particles[Stick.A];
    FSBParticle& B = Particles[Stick.B];
    // Only the middle pass differs, for example pass 2 of 4, and only for sticks with two free
    // ends. The rest use the common rule.
    if (Pass != ConstraintIterations / 2 || A.IsFixed() || B.IsFixed())
    {
        UESoftBody::RelaxStick(Stick, Pass);
        return;
    }
    const FVector D = B.Position - A.Position;
    const float Len = D.Length();
    if (!(Len > 0.0f))
    {
        A.Position.X += 0.1f;
        return;
    }
    const float K = (Len - Stick.RestLength) / Len;
    // The whole error is still removed, but split unevenly: for a length of 12 against 10, A moves
    // 0.4 and B moves 1.6.
    A.Position += D * (K * 0.2f);
    B.Position -= D * (K * 0.8f);
}

void UESoftBody::ApplyFriction(FSBParticle& P) const
{
    // Moving OldPosition towards Position shortens the implied velocity: a Friction of 0.25 leaves
    // three quarters of it.
    P.OldPosition += (P.Position - P.OldPosition) * Friction;
    ClampToReach(P.Position);
    ClampToReach(P.OldPosition);
}

void UESoftBody::CollideParticles()
{
    for (int32_t T = 0; T < Touching.Num(); ++T)
    {
        AActor* Other = Touching[T].Actor;
        if (!Other)
            continue;
        int32_t Touched = 0;
        // Every free particle is tested, as |= does not stop at the first contact. The event below
        // then goes out once per touching actor in this call, not once per particle.
        for (FSBParticle& P : Particles)
            if (!P.IsFixed())
                Touched |= CollideCylinder(P, T, Other->msCollision.CollisionHeight, Other->msCollision.CollisionRadius);
        if (Touched && Owner)
            FScriptEventCall(Owner, FName(u"CollidedBy")).Add(FScriptEventValue(static_cast<UObject*>(Other))).Call();
    }
    for (FSBParticle& P : Particles)
    {
        if (P.IsFixed())
            continue;
        for (const FPlane& Plane : Planes)
        {
            // S is the signed distance from the plane, given a unit normal. At -3 the particle is
            // behind it, and subtracting normal * -3 puts it back on the surface.
            const float S = Plane.X * P.Position.X + Plane.Y * P.Position.Y + Plane.Z * P.Position.Z - Plane.W;
            if (S < 0.0f)
                P.Position -= FVector(Plane.X, Plane.Y, Plane.Z) * S;
            ApplyFriction(P);
        }
        for (const FBox& Box : Boxes)
        {
            FVector& Pos = P.Position;
            if (!(Pos.X > Box.Min.X && Pos.X < Box.Max.X && Pos.Y > Box.Min.Y && Pos.Y < Box.Max.Y &&
                  Pos.Z > Box.Min.Z && Pos.Z < Box.Max.Z))
                continue;
            // The signed shift to the nearer face on one axis: between 0 and 10, position 8 gives
            // 2 and position 3 gives -3. The particle then leaves along the axis with the smallest
            // shift.
            auto Exit = [](float Position, float Min, float Max) {
                return (Max - Position) <= (Position - Min) ? Max - Position : Min - Position;
            };
            const float EX = Exit(Pos.X, Box.Min.X, Box.Max.X);
            const float EY = Exit(Pos.Y, Box.Min.Y, Box.Max.Y);
            const float EZ = Exit(Pos.Z, Box.Min.Z, Box.Max.Z);
            const float AX = std::fabs(EX), AY = std::fabs(EY), AZ = std::fabs(EZ);
            if (AY > AX && AZ > AX)
                Pos.X += EX;
            else if (AY < AZ)
                Pos.Y += EY;
            else
                Pos.Z += EZ;
            ApplyFriction(P);
        }
        for (const FSBCollisionSphere& Sphere : Spheres)
        {
            const FVector E = P.Position - Sphere.Center;
            const float L = E.Length();
            // Scales the offset so that the particle lands on the surface: at distance 2 in a
            // sphere of radius 5 it moves 1.5 times its offset, to distance 5. The exact centre
            // has no direction and is skipped.
            if (L > 0.0f && L < Sphere.Radius)
                P.Position += E * ((Sphere.Radius - L) / L);
            ApplyFriction(P);
        }
    }
}

int32_t UESoftBody::CollideCylinder(FSBParticle& P, int32_t TouchingIndex, float HalfHeight, float Radius)
{
    if (TouchingIndex < 0 || TouchingIndex >= Touching.Num())
        return 0;
    const FSBTouching& R = Touching[TouchingIndex];
    const float DX = P.Position.X - R.Location.X;
    const float DY = P.Position.Y - R.Location.Y;
    const float Top = R.Location.Z + HalfHeight;
    const float Bottom = R.Location.Z - HalfHeight;
    const float L = std::sqrt(DX * DX + DY * DY);
    if (!(Bottom < P.Position.Z && P.Position.Z < Top && L < Radius))
        return 0;
    // The shortest way out wins. With a radius of 20, a particle 15 from the axis and 3 below the
    // top is lifted by 3, since leaving sideways would take 5.
    const float Pen = Radius - L;
    const float Up = Top - P.Position.Z;
    const float Down = P.Position.Z - Bottom;
    if (Up < Pen && Up < Down)
        P.Position.Z += Up;
    else if (Down < Pen && Down < Up)
        P.Position.Z -= Down;
    else if (L > 0.0f)
        P.Position += FVector(DX / L, DY / L, 0.0f) * Pen;
    ClampToReach(P.Position);
    // The index comes from pointer arithmetic, so P must be an element of Particles and not a
    // copy. The impulse waits in Force until the next step.
    AddImpulse(int32_t(&P - Particles.GetData()), R.Velocity);
    return 1;
}

int32_t UESoftBody::CollideSegment(FSBParticle& P, const FVector& Start, const FVector& End, float Radius)
{
    const FVector Seg = End - Start;
    const float Len2 = Seg.SizeSquared();
    float T = Len2 > 0.0f ? ((P.Position - Start) | Seg) / Len2 : 0.0f;
    // Clamping to the ends makes the shape a capsule. A segment of zero length has T = 0 and acts
    // as a sphere around Start.
    T = std::fmin(std::fmax(T, 0.0f), 1.0f);
    const FVector C = Start + Seg * T;
    const FVector E = P.Position - C;
    const float L = E.Length();
    if (!(L < Radius))
        return 0;
    if (P.Position != C)
        P.Position = C + E.NormalOrZero() * Radius;
    else
        P.Position.X += 0.1f;
    ClampToReach(P.Position);
    return 1;
}

void UESoftBody::AddImpulse(int32_t ParticleIndex, const FVector& Impulse)
{
    if (ParticleIndex < 0 || ParticleIndex >= Particles.Num() || SmoothedDeltaTime == 0.0f)
        return;
    // Dividing by the step time turns an impulse into the force that delivers it within one step:
    // 2 at a step of 0.02 becomes 100. Bad indices, and calls while the smoothed time is still 0,
    // were dropped above.
    Particles[ParticleIndex].Force += Impulse / SmoothedDeltaTime;
}

void UESoftBody::AddOutsideForce(const FVector& WorldForce)
{
    // Only a step clears Force, so a frozen body must not collect it, or it would all be released
    // at once on waking.
    if (!IsStepping())
        return;
    const FVector Local = DirectionToLocal(WorldForce);
    for (FSBParticle& P : Particles)
        if (!P.IsFixed())
            P.Force += Local;
}

void UESoftBody::ApplyAttachmentImpulse(AActor* Actor, const FVector& Impulse)
{
    if (!Actor || !Owner)
        return;
    for (const SBAttachment& Entry : Attachments)
        if (Entry.Actor == Actor)
        {
            // An impulse is a direction, so only the owner's rotation is undone, not its location.
            // The first matching attachment alone receives it.
            AddImpulse(Entry.Hook, UnrotateBy(Owner->msPosition.Rotation, Impulse * AttachImpulseScale));
            return;
        }
}

void UESoftBody::MoveAttachments()
{
    if (!Owner)
        return;
    FMatrix LocalToWorld;
    AActor::BuildLocalToWorld(LocalToWorld, Owner, true);
    const int32_t Count = Particles.Num();
    // The unit direction to particle |Target| (Coincide when they meet), or
    // Fallback without a usable target; negated for a negative target.
    auto Axis = [&](const FVector& From, int32_t Target, const FVector& Fallback, const FVector& Coincide) {
        FVector Dir = Fallback;
        // Target 0 means no target, so particle 0 cannot serve as one.
        if (Target != 0 && std::abs(Target) < Count)
        {
            const FVector D = LocalToWorld.TransformPoint(Particles[std::abs(Target)].Position) - From;
            Dir = D.SizeSquared() > 0.0f ? D.UnitCopy() : Coincide;
        }
        return Target < 0 ? -Dir : Dir;
    };
    for (const SBAttachment& Entry : Attachments)
    {
        AActor* Actor = Entry.Actor;
        if (!Actor || Entry.Hook < 0 || Entry.Hook >= Count)
            continue;
        Actor->StoreBase(Owner);
        const FVector P = LocalToWorld.TransformPoint(Particles[Entry.Hook].Position);
        FVector X = Axis(P, Entry.TargetX, UnitX, UnitX);
        FVector Z = Axis(P, Entry.TargetZ, bAttachDefaultZIsX ? UnitX : UnitZ, UnitZ);
        // Parallel axes cannot span a frame. With both defaults on X, the swap turns Z from
        // (1,0,0) into (0,1,0).
        if (std::fabs(X | Z) > 0.99f)
            std::swap(Z.X, Z.Y);
        FVector Y = Z ^ X;
        // Y is perpendicular to both axes, but X and Z need not be to each other. The flag chooses
        // which of them keeps its aim while the other is rebuilt.
        if (bAttachKeepX)
            Z = X ^ Y;
        else
            X = Y ^ Z;
        const FRotator Rotation = MakeCoordsFromAxes(FVector(), X, Y, Z).GetRotation();
        if (Owner->OwningLevel)
        {
            FMoveHit Hit;
            // The sweep takes a displacement, hence the difference from the actor's present
            // location.
            Owner->OwningLevel->MoveActorSwept(Actor, P - Actor->msPosition.Location, Rotation, Hit);
        }
    }
}

void UESoftBody::UpdateBounds()
{
    LocalBox = FBox();
    for (FSBParticle& P : Particles)
    {
        ClampToReach(P.Position);
        ClampToReach(P.OldPosition);
        LocalBox.AddPoint(P.Position);
    }
    if (!LocalBox.IsEmpty() && Owner)
    {
        // The margin equals the owner's part of LineCheck's reach, so a trace passing just beside
        // the particles is not rejected by the box.
        const float R = Owner->msCollision.CollisionRadius;
        LocalBox.Min -= FVector(R, R, R);
        LocalBox.Max += FVector(R, R, R);
    }
    BoundingBox = LocalBox;
    if (Owner)
    {
        FMatrix OwnerWorldToLocal;
        AActor::BuildWorldToLocal(Owner, OwnerWorldToLocal);
        for (const SBAttachment& Entry : Attachments)
        {
            AActor* Actor = Entry.Actor;
            if (!Actor)
                continue;
            UPrimitive* Primitive = Actor->GetPrimitive();
            if (!Primitive)
                continue;
            const FBox Own = Primitive->GetCollisionBoundingBox(Actor);
            if (Own.IsEmpty())
                continue;
            FMatrix ActorToWorld;
            AActor::BuildLocalToWorld(ActorToWorld, Actor, true);
            // The actor's box goes from its own space to the world and on into the owner's, where
            // the particles are.
            const FBox InOwner = Own.TransformedByCoords(ActorToWorld).TransformedByCoords(OwnerWorldToLocal);
            if (BoundingBox.IsEmpty())
                BoundingBox = InOwner;
            else
            {
                // Two opposite corners are enough to enclose an axis-aligned box.
                BoundingBox.AddPoint(InOwner.Min);
                BoundingBox.AddPoint(InOwner.Max);
            }
        }
    }
    if (BoundingBox.IsEmpty())
    {
        BoundingSphere = FSphere();
        return;
    }
    const FVector Center = (BoundingBox.Min + BoundingBox.Max) * 0.5f;
    // The radius is half the box's diagonal, so the sphere contains it: a 6 by 8 by 0 box has a
    // diagonal of 10 and a radius of 5.
    BoundingSphere = FSphere(Center, (BoundingBox.Max - BoundingBox.Min).Length() * 0.5f);
}
