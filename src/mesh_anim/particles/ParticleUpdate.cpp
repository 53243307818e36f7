// The update: the full update (level of detail, spawning, then every
// particle moved, revolved, collided, sized, coloured and faded, and the
// bounding box rebuilt), the ageing-only update, and the per-particle step
// the kinds call from their own loops.

#include "mesh_anim/particles/ParticleEmitter.h"

#include "core/Random.h"
#include "engine/EngineGlobals.h"
#include "mesh_anim/particles/Emitter.h"

#include <algorithm>
#include <cmath>

// Advances an emitter's particles by one time step. A full update runs between BeginUpdate, which
// empties the bounding box and active count and may spawn, and FinishUpdate, which settles the
// all-dead state; the slots must be stepped between the two, because UpdateParticle grows the box
// and the count. UpdateParticle ages a slot, ends or respawns it, moves it, handles a hit, then
// sizes and colours it, and its PUR_ result tells the caller whether the slot needs another step.
// AgeParticles only banks time in PendingTime, which UpdateParticle spends when the particle is
// next shown.
void PlayHitSound(UParticleEmitter* E, const FParticle& P);

namespace
{
// Movement and revolution are integrated in steps of at most this long.
constexpr float MaxStep = 0.2f;

// Rodrigues' rotation: Axis must have unit length and Angle is in radians. With Angle at a quarter
// turn, (1,0,0) about the Z axis becomes (0,1,0).
FVector RotateAbout(const FVector& V, const FVector& Axis, float Angle)
{
    const float C = std::cos(Angle);
    const float S = std::sin(Angle);
    return V * C + (Axis ^ V) * S + Axis * ((Axis | V) * (1.0f - C));
}

int32_t Truncate255(float Value)
{
    // The clamp keeps the float within int32 range, since converting a larger value is undefined;
    // NaN becomes 0. The fraction is cut, so 254.9 gives 254.
    return std::isnan(Value) ? 0 : int32_t(std::clamp(Value, -1e9f, 1e9f));
}

uint8_t ToByte(float Value)
{
    return uint8_t(std::clamp(Truncate255(Value), 0, 255));
}
} // namespace

void UParticleEmitter::UpdateParticles(float DeltaSeconds, float Distance)
{
    if (!Owner)
        return;
    BeginUpdate(DeltaSeconds, Distance);
    // Set before the slots are stepped, because HandleHit reads it to decide whether a hit may
    // spawn particles in a sibling emitter.
    GOptionUseSpawnOnCollision = ParticleServices().GetDetailLevel() != 0 ? 1 : 0;
    // Read after BeginUpdate, whose spawning can bring further slots into use.
    const int32_t Range = UpdateRange();
    for (int32_t I = 0; I < Range; ++I)
        UpdateSlot(I, DeltaSeconds);
    FinishUpdate(1);
}

// Steps a slot again when its particle was replaced during the step, so the new one is also
// updated this frame. The first call counts as one, so MaxRespawnsPerUpdate bounds the total;
// without that bound, lives shorter than the step could keep the loop going. At the bound the
// result is still PUR_Respawned.
int32_t UParticleEmitter::UpdateSlot(int32_t Index, float DeltaSeconds)
{
    int32_t Result = UpdateParticle(Index, DeltaSeconds);
    for (int32_t Respawns = 1; Result == PUR_Respawned && Respawns < MaxRespawnsPerUpdate; ++Respawns)
        Result = UpdateParticle(Index, DeltaSeconds);
    return Result;
}

void UParticleEmitter::BeginUpdate(float DeltaSeconds, float Distance)
{
    // Emptied before the owner test, so an emitter without an owner ends up with an empty box
    // rather than a stale one.
    BoundingBox.MakeEmpty();
    if (!Owner)
        return;
    ApplyDistanceLOD(Distance);
    if (!SpawningStopped && !Has(PEF_DisableSpawning))
        RunSpawning(DeltaSeconds);
    FParticleServices& Services = ParticleServices();
    // The positions are fetched in one go, and only if the buffer has room for every slot;
    // UpdateParticle then picks them up by slot index.
    if (Services.HasPhysicsParticles(Owner) && PhysicsPositions.Num() >= Particles.Num())
        Services.ReadPhysicsPositions(Owner, this, PhysicsPositions.GetData());
    ActiveParticleCount = 0;
}

void UParticleEmitter::FinishUpdate(int32_t RecomputeMaxSize)
{
    // An emitter that respawns its dead is not finished, whatever its counters say.
    const bool AllDead = EveryParticleDied() && !Has(PEF_RespawnDead);
    Set2(PEF2_AllDead, AllDead);
    if (RecomputeMaxSize == 1)
    {
        // Starts at 1, so keys can only raise it: keys 0.5 and 3 give 3, a lone 0.5 leaves 1. Age
        // shrink needs no search, as its factor 1 / (Time + 1) does not exceed 1. The emitter
        // kinds widen their bounding boxes by this value.
        LargestSizeKey = 1.0f;
        if (Has2(PEF2_UseSizeKeys) && !Has2(PEF2_UseAgeShrink))
            for (const FParticleTimeScale& Key : SizeKeys)
                LargestSizeKey = std::max(LargestSizeKey, Key.RelativeSize);
    }
    if (AllDead)
    {
        // With no live particle left the slot bookkeeping restarts from slot 0. The free list has
        // to be emptied along with the counters, or it would still name slots that now count as
        // unused.
        SlotsInUse = NextSlot = ActiveParticleCount = DeadCount = GuaranteedCount = 0;
        FreeSlots.Empty(ParticleLimit);
    }
}

bool UParticleEmitter::EveryParticleDied() const
{
    // The second test also holds when both counters are 0, as they are before the first spawn,
    // which is why the start-up case is excluded below.
    if (!(DeadCount >= ParticleLimit || SlotsInUse == DeadCount))
        return false;
    // A stream that has not spawned its first particle yet (a rate below one
    // particle a frame) has not finished: it would never start otherwise.
    if (SpawnCount == 0 && !SpawningStopped && !Has(PEF_DisableSpawning) && ParticleLimit > 0 &&
        LifeSpanRange.Max > 0.0f &&
        (SpawnRate > 0.0f || TriggeredBudget != 0 || PendingBurst > 0 ||
         (InitialSpawnRemaining >= 1 && (InitialSpawnRate > 0.0f || Has(PEF_AutoInitialSpawn)))))
        return false;
    return true;
}

// Ages without moving, sizing or colouring. Emitters that respawn their dead are left out, because
// an expired particle is only killed here and never replaced.
void UParticleEmitter::AgeParticles(float DeltaSeconds, float)
{
    if (!Owner || Has(PEF_RespawnDead))
        return;
    ActiveParticleCount = 0;
    const int32_t Range = UpdateRange();
    for (int32_t I = 0; I < Range; ++I)
    {
        FParticle& P = Particles[I];
        if (!P.IsAlive())
            continue;
        // Time stays put and the delta is banked, so a later UpdateParticle can add the whole gap
        // to the particle's age at once.
        P.PendingTime += DeltaSeconds;
        // The same expiry test as UpdateParticle: Time 1.5 with 0.6 pending exceeds a Lifetime of
        // 2, so the particle dies now and not when next shown.
        if (P.Time + P.PendingTime > P.Lifetime)
            KillParticle(I, 1);
        else if (P.Flags & PTF_Active)
            ++ActiveParticleCount;
    }
    const bool AllDead = EveryParticleDied();
    Set2(PEF2_AllDead, AllDead);
    if (AllDead)
    {
        SlotsInUse = NextSlot = ActiveParticleCount = DeadCount = GuaranteedCount = 0;
        FreeSlots.Empty(ParticleLimit);
    }
}

// Integrates velocity and position in short steps. StartTime is the age before this update, from
// which the velocity curve is sampled as the steps proceed.
void UParticleEmitter::MoveParticle(FParticle& P, float DeltaSeconds, float StartTime, float MoveScale)
{
    // Limits how far one update can carry a particle, however long the gap was, and turns a
    // negative delta into 0.
    float D = std::clamp(std::min(DeltaSeconds, MaxUpdateDelta), 0.0f, MaxParticleMoveSeconds);
    // UpdateParticle sweeps for collisions from this point to the new location.
    P.OldLocation = P.Location;
    FVector Scale(1.0f, 1.0f, 1.0f);
    float T = StartTime;
    const bool Keys = Has2(PEF2_UseVelocityKeys) && P.Lifetime != 0.0f;
    const float Drag = DragCoefficient;
    // The body runs at least once, so a zero delta still samples the curve and draws random
    // numbers while leaving the particle in place.
    do
    {
        // A delta of 0.5 is split into 0.2, 0.2 and about 0.1.
        const float Step = std::min(D, MaxStep);
        D -= Step;
        T += Step;
        // The curve repeats over the life: with VelocityKeyRepeats 1, T 1.5 and Lifetime 2 the
        // product is 1.5 and the key is 0.5. If no entry qualifies, Scale keeps its value from the
        // step before.
        if (Keys)
            LookupParticleCurve(
                VelocityKeys.GetData(), VelocityKeys.Num(), ParticleFrac((VelocityKeyRepeats + 1.0f) * T / P.Lifetime),
                FVector(1.0f, 1.0f, 1.0f), [](const FParticleVelocityScale& K) { return K.RelativeVelocity; }, Scale);
        P.Velocity += Acceleration * Step;
        // Scale and MoveScale change only the distance covered; the stored velocity stays
        // unscaled.
        P.Location += (P.Velocity * Scale) * (Step * MoveScale);
        // Drawn anew for each step, so the number of steps also decides how far the shared random
        // generator advances.
        const FVector R = SpeedLossRange.GetRand();
        // The loss is proportional to speed: velocity 10 with a total loss of 0.5 over a step of
        // 0.2 drops by 1 to 9.
        P.Velocity -= P.Velocity * FVector(R.X + Drag, R.Y + Drag, R.Z + Drag) * Step;
    } while (D > 0.0f);
}

// Turns the particle about OrbitCentre. The turn is summed over the steps first and applied once,
// after MoveParticle has set the location.
void UParticleEmitter::RevolveParticle(FParticle& P, float DeltaSeconds, float StartTime)
{
    FVector Turns;
    if (Has(PEF_UseOrbitKeys) && P.Lifetime != 0.0f)
    {
        float D = std::clamp(std::min(DeltaSeconds, MaxUpdateDelta), 0.0f, MaxParticleMoveSeconds);
        P.OldLocation = P.Location;
        FVector Scale;
        float T = StartTime;
        do
        {
            const float Step = std::min(D, MaxStep);
            D -= Step;
            T += Step;
            LookupParticleCurve(
                OrbitKeys.GetData(), OrbitKeys.Num(), ParticleFrac((OrbitKeyRepeats + 1.0f) * T / P.Lifetime),
                FVector(1.0f, 1.0f, 1.0f), [](const FParticleRevolutionScale& K) { return K.RelativeRevolution; },
                Scale);
            Turns += P.OrbitRate * Scale * Step;
        } while (D > 0.0f);
    }
    else
        Turns = P.OrbitRate * DeltaSeconds;
    // Converts whole turns to radians: OrbitRate 0.25 over one second gives about 1.571, a quarter
    // turn.
    const FVector Angles = Turns * (360.0f * 0.017453f);
    FVector V = P.Location - P.OrbitCentre;
    // The X, Y, Z order matters, as rotations about different axes do not commute.
    V = RotateAbout(V, UnitX, Angles.X);
    V = RotateAbout(V, UnitY, Angles.Y);
    V = RotateAbout(V, UnitZ, Angles.Z);
    P.Location = P.OrbitCentre + V;
}

// Reacts to a hit found by UpdateParticle. When Ended is set the particle was killed or replaced,
// and the caller must return Result without touching the slot further.
void UParticleEmitter::HandleHit(int32_t Index, float DeltaSeconds, const FParticleHit& Hit, bool& Ended,
                                 int32_t& Result)
{
    FParticle& P = Particles[Index];
    PlayHitSound(this, P);
    // Counts the current hit as well: with HitLimit 3 the first two hits bounce and the third ends
    // the particle.
    if (Has(PEF_LimitHits) && int32_t(P.HitCount) + 1 >= HitLimit)
    {
        Ended = true;
        if (Has(PEF_RespawnDead))
            Result = SpawnParticle(Index, DeltaSeconds * 0.5f, 0, 0, FVector()) >= 0 ? PUR_Respawned : PUR_Dead;
        else
        {
            KillParticle(Index, 1);
            Result = PUR_Dead;
        }
        return;
    }
    if (!(P.Flags & PTF_PhysicsDriven))
    {
        // Takes back half of the acceleration added during this step before the velocity is
        // mirrored.
        P.Velocity -= Acceleration * (DeltaSeconds * 0.5f);
        // Mirrors the velocity on the surface: (3,0,-4) against the normal (0,0,1) has a dot
        // product of -4 and becomes (3,0,4).
        P.Velocity -= Hit.Normal * (2.0f * (Hit.Normal | P.Velocity));
        P.Velocity = P.Velocity * BounceDampingRange.GetRand();
        // Lifts the particle slightly off the surface, so that its next move does not begin
        // exactly on it.
        P.Location = P.OldLocation = Hit.Location + Hit.Normal * 0.01f;
    }
    if (Has(PEF_DampSpin))
        P.SpinRate = P.SpinRate * SpinDampingRange.GetRand();
    // Stops at 255, since the 8-bit counter would wrap to 0 and make the particle look unhit.
    if (P.HitCount < 255)
        ++P.HitCount;
    if (GOptionUseSpawnOnCollision == 1 && CollisionSpawnEmitter != -1)
    {
        UParticleEmitter* Other = GetSibling(CollisionSpawnEmitter);
        if (Other && Other->Has2(PEF2_Initialized) && Other->Owner && CollisionSpawnAmount > 0)
        {
            // One hit asks for no more particles than the sibling may hold, and a negative limit
            // counts as 0.
            const int32_t Amount = std::min(CollisionSpawnAmount, std::max(Other->ParticleLimit, 0));
            const FVector Where = Hit.Location + Hit.Normal * 0.01f;
            for (int32_t I = 0; I < Amount; ++I)
            {
                const int32_t Slot = Other->SpawnParticle(-1, DeltaSeconds, 0, 3, Where);
                // A negative slot means the spawn failed, so there is no particle to push away
                // from the surface.
                if (Slot >= 0 && Has(PEF_UseChildSpeedScale))
                    Other->Particles[Slot].Velocity += Hit.Normal * ChildSpeedScaleRange.GetRand();
            }
        }
    }
}

// Builds the colour in 0..255 floats: curve, then tint, then the fades multiplied together. Rel is
// the age as a fraction of life, 0 to 1.
void UParticleEmitter::ComputeColour(FParticle& P, float Rel, bool HasLife)
{
    if (!(Flags & (PEF_UseColorScale | PEF_FadesIn | PEF_FadesOut | PEF_LODFade)))
    {
        // White, tinted, with no fade.
        if (P.ColourTint == FVector(1.0f, 1.0f, 1.0f))
        {
            P.Color = FColor(255, 255, 255, 255);
            return;
        }
        P.Color = FColor(ToByte(float(Truncate255(255.0f * P.ColourTint.X))),
                         ToByte(float(Truncate255(255.0f * P.ColourTint.Y))),
                         ToByte(float(Truncate255(255.0f * P.ColourTint.Z))), 255);
        return;
    }
    float C[4] = {255.0f, 255.0f, 255.0f, 255.0f};
    if (Has(PEF_UseColorScale) && HasLife)
    {
        const float Key = ParticleFrac((ColourKeyRepeats + 1.0f) * Rel);
        for (int32_t I = 0; I < ColourKeys.Num(); ++I)
        {
            const FParticleColorScale& Found = ColourKeys[I];
            if (Found.RelativeTime < Key)
                continue;
            // The first key uses itself as predecessor, so before its time its own colour holds;
            // this is where the loop differs from LookupParticleCurve, which blends from a
            // default.
            const FParticleColorScale& Prev = I > 0 ? ColourKeys[I - 1] : Found;
            const float PrevTime = I > 0 ? Prev.RelativeTime : 0.0f;
            const float Span = Found.RelativeTime - PrevTime;
            const float Alpha = (Found.RelativeTime == 0.0f || Span <= 0.0f) ? 1.0f : (Key - PrevTime) / Span;
            const float From[4] = {float(Prev.Color.R), float(Prev.Color.G), float(Prev.Color.B), float(Prev.Color.A)};
            const float To[4] = {float(Found.Color.R), float(Found.Color.G), float(Found.Color.B),
                                 float(Found.Color.A)};
            // With RenderStyle 2 alpha stays 255, matching the end of the method, where that style
            // fades red, green and blue instead.
            for (int32_t K = 0; K < 4; ++K)
                if (K < 3 || RenderStyle != 2)
                    C[K] = float(Truncate255(From[K] + (To[K] - From[K]) * Alpha));
            break;
        }
    }
    C[0] = float(Truncate255(C[0] * P.ColourTint.X));
    C[1] = float(Truncate255(C[1] * P.ColourTint.Y));
    C[2] = float(Truncate255(C[2] * P.ColourTint.Z));

    float Fade = 1.0f;
    // With FadeInUntil 0.25, a Rel of 0.1 gives 0.4. An end of 0 never gets here, so there is no
    // division by zero.
    if (Has(PEF_FadesIn) && Rel < FadeInUntil)
        Fade = Rel / FadeInUntil;
    // With FadeOutFrom 0.8, a Rel of 0.9 gives 0.1 / 0.2, half strength. The test against 1 keeps
    // the divisor above zero.
    if (Has(PEF_FadesOut) && Rel > FadeOutFrom && FadeOutFrom < 1.0f)
        Fade = Fade * (1.0f - Rel) / (1.0f - FadeOutFrom);
    if (Has(PEF_LODFade) && !(P.Flags & PTF_Guaranteed) && LODNbParticlesStrategy == 2)
    {
        // A linear band around the threshold: threshold 100 and width 10 give 1 at key 90, 0.5 at
        // 100 and 0 at 110. Zero width becomes a hard cut.
        const float Width = float(LODFadeWidth);
        const float Band =
            Width > 0.0f ? std::clamp((float(LODThreshold) - float(P.LODKey) + Width) / (2.0f * Width), 0.0f, 1.0f)
                         : (int32_t(P.LODKey) <= LODThreshold ? 1.0f : 0.0f);
        Fade *= Band;
    }
    if (RenderStyle != 2)
        C[3] = float(Truncate255(C[3] * Fade));
    else
        for (int32_t K = 0; K < 3; ++K)
            C[K] = float(Truncate255(C[K] * Fade));
    P.Color = FColor(ToByte(C[0]), ToByte(C[1]), ToByte(C[2]), ToByte(C[3]));
}

int32_t UParticleEmitter::UpdateParticle(int32_t Index, float DeltaSeconds)
{
    if (Index < 0 || Index >= Particles.Num())
        return PUR_Dead;
    FParticle& P = Particles[Index];
    if (!P.IsAlive())
        return PUR_Dead;
    float Dt = DeltaSeconds;
    // A newborn takes none of this frame's delta, so it is first shown where it was born.
    if (P.Flags & PTF_JustSpawned)
    {
        P.Flags &= ~PTF_JustSpawned;
        Dt = 0.0f;
    }
    const bool Visible = int32_t(P.LODKey) <= LODVisibleThreshold;
    const bool Guaranteed = (P.Flags & PTF_Guaranteed) != 0;
    // Taken before the flags change below. A particle that was hidden skips the collision sweep on
    // the step that shows it again.
    const bool WasShown = !(P.Flags & PTF_Hidden);
    float MoveScale = 1.0f;
    const float StartTime = P.Time;
    if (!Visible && !Guaranteed)
    {
        // A hidden particle only banks its time; the expiry test below still counts it.
        P.PendingTime += Dt;
        P.Flags = (P.Flags & ~PTF_Active) | PTF_Hidden;
    }
    else
    {
        Dt = P.PendingTime + Dt;
        P.Time += Dt;
        P.PendingTime = 0.0f;
        P.Flags = (P.Flags & ~PTF_Hidden) | PTF_Active;
        if (Guaranteed)
            MoveScale = GuaranteedSpeedScale;
    }

    if (P.Time + P.PendingTime > P.Lifetime)
    {
        if (Has(PEF_RespawnDead))
        {
            // Hands the overrun to the successor, wrapped to one life: Time 5 with Lifetime 2 is 3
            // over, which leaves 1.
            const float Over = P.Lifetime > 0.0f ? std::fmod(P.Time - P.Lifetime, P.Lifetime) : 0.0f;
            return SpawnParticle(Index, std::isfinite(Over) ? Over : 0.0f, 0, 0, FVector()) >= 0 ? PUR_Respawned
                                                                                                 : PUR_Dead;
        }
        KillParticle(Index, 1);
        return PUR_Dead;
    }
    if (!Visible && !Guaranteed)
        return PUR_Hidden;

    const bool HasLife = P.Lifetime != 0.0f;
    const float Ratio = HasLife ? P.Time / P.Lifetime : 0.0f;
    // Testing for greater than 0 also sends NaN to 0, so the curves and fades get a value within
    // 0..1.
    const float Rel = Ratio > 0.0f ? std::min(Ratio, 1.0f) : 0.0f;

    // A resting particle skips movement and collision but is still sized, coloured and added to
    // the box.
    if (!(P.Flags & PTF_Resting) || SpaceMode == 1)
    {
        FParticleServices& Services = ParticleServices();
        bool Hit = false;
        FParticleHit HitInfo;
        bool Moved = false;
        if (P.Flags & PTF_PhysicsDriven)
        {
            P.OldLocation = P.Location;
            if (Index < PhysicsPositions.Num())
                P.Location = PhysicsPositions[Index];
            if (P.Flags & PTF_PhysicsContact)
            {
                P.Flags &= ~PTF_PhysicsContact;
                Hit = Services.GetPhysicsContact(Owner, this, Index, HitInfo);
            }
        }
        else
        {
            MoveParticle(P, Dt, StartTime, MoveScale);
            if (Has(PEF_UseOrbit))
                RevolveParticle(P, Dt, StartTime);
            Moved = true;
        }
        if (Moved)
        {
            // Drawn for every moved particle, even with collision off, so that flag does not shift
            // the pseudo-random sequence.
            const uint32_t H = NextPseudoRandom();
            // Folds 32 bits into 0..65535, the scale of CollisionChanceThreshold: 0 never sweeps
            // and 65536 lets every draw pass.
            const int32_t R16 = int32_t((H >> 16) ^ (H & 0xFFFFu));
            if (Has(PEF_UseCollision) && CollisionChanceThreshold > R16 && WasShown && SpaceMode != 1)
            {
                const FVector Move = P.Location - P.OldLocation;
                // The sweep radius is the size left by the previous step, because Size is
                // recomputed only further down.
                if (std::fabs(Move.X) >= 0.0001f || std::fabs(Move.Y) >= 0.0001f || std::fabs(Move.Z) >= 0.0001f)
                    Hit = Services.SweepSphere(Owner, P.OldLocation, P.Size.X, Move, HitInfo);
            }
        }
        if (Hit)
        {
            bool Ended = false;
            int32_t Result = PUR_Simulated;
            HandleHit(Index, Dt, HitInfo, Ended, Result);
            if (Ended)
                return Result;
        }
        // Compares squares, which avoids a square root; MinSquaredSpeed must therefore hold a
        // squared speed.
        if (Has2(PEF2_RestWhenSlow) && P.Velocity.SizeSquared() < MinSquaredSpeed)
            P.Flags |= PTF_Resting;
    }

    float S = 1.0f;
    if (Has2(PEF2_UseSizeKeys))
    {
        if (Has2(PEF2_UseAgeShrink))
            S = 1.0f / (P.Time + 1.0f);
        else if (HasLife)
            LookupParticleCurve(
                SizeKeys.GetData(), SizeKeys.Num(), ParticleFrac((SizeKeyRepeats + 1.0f) * Rel), 1.0f,
                [](const FParticleTimeScale& K) { return K.RelativeSize; }, S);
    }
    // Starts from the spawn size each time, so the factors do not build up from frame to frame.
    P.Size = P.SpawnSize * (S * LODSizeScale);

    ComputeColour(P, Rel, HasLife);

    // In this mode the location is relative to the owner and must be brought into world space, so
    // that the box is in world space for all modes.
    if (SpaceMode == 1)
        BoundingBox.AddPoint(TransformPointByCoords(Owner->ActorFrame, P.Location) + Owner->msPosition.Location);
    else
        BoundingBox.AddPoint(P.Location);
    ++ActiveParticleCount;
    return PUR_Simulated;
}
