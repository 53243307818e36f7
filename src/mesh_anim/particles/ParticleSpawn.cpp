// Spawning: how many particles are due from the rates (with the leftover
// fraction carried between frames and the ages that spread one frame's
// particles along their path), the initial fill, bursts and triggered
// budgets, and the placement of one particle in a slot.

#include "mesh_anim/particles/ParticleEmitter.h"

#include "core/Random.h"
#include "mesh_anim/particles/Emitter.h"

#include <algorithm>
#include <cmath>

// Picks this frame's rate, spawns what is due, then adds the pending burst. While
// InitialSpawnRemaining is positive the initial rate replaces SpawnRate; a triggered budget adds
// its rate on top of either. Without a positive rate SpawnLeftover stays as it was.
void UParticleEmitter::RunSpawning(float DeltaSeconds)
{
    float Rate = SpawnRate;
    if (InitialSpawnRemaining >= 1)
    {
        if (Has(PEF_AutoInitialSpawn))
        {
            // Aims to fill the limit within one mean lifetime: a limit of 100 and lives of 1 to 3
            // seconds give 100 / 2 = 50 per second.
            const float MeanLife = (LifeSpanRange.Max + LifeSpanRange.Min) * 0.5f;
            Rate = MeanLife > 0.0f ? float(ParticleLimit) / MeanLife : 0.0f;
        }
        else
            Rate = InitialSpawnRate;
    }
    if (TriggeredBudget != 0)
        Rate += TriggeredSpawnRate;
    if (Rate > 0.0f)
        SpawnLeftover = SpawnParticles(SpawnLeftover, Rate, DeltaSeconds);
    // A burst above ParticleLimit is cut to it, and the excess is dropped because PendingBurst is
    // cleared below.
    const int32_t Burst = std::clamp(PendingBurst, 0, ParticleLimit);
    for (int32_t I = 0; I < Burst; ++I)
        SpawnParticle(-1, 0.0f, 0, 0, FVector());
    PendingBurst = 0;
}

// Turns rate and time into whole particles and returns the fraction for the next call. Leftover
// 0.5, rate 10 and 0.2 seconds give 2.5: two spawns and 0.5 carried.
float UParticleEmitter::SpawnParticles(float Leftover, float Rate, float DeltaSeconds)
{
    if (!(Rate > 0.0f) || !Owner)
        return 0.0f;
    const double N = double(Leftover) + double(Rate) * double(DeltaSeconds);
    if (!std::isfinite(N))
        return 0.0f;
    const double Whole = std::floor(N);
    const float NewLeftover = float(N - Whole);
    // Particles beyond ParticleLimit are dropped, not carried over, since only the fraction goes
    // into the leftover.
    int32_t Count = int32_t(std::clamp(Whole, 0.0, double(std::max(ParticleLimit, 0))));
    if (TriggeredBudget != 0)
    {
        // A non-zero budget caps the whole frame's count, including particles due from the normal
        // rate.
        Count = std::clamp(Count, 0, std::max(TriggeredBudget, 0));
        TriggeredBudget -= Count;
    }
    // Age of the first particle at the frame's end; each later one is 1 / Rate younger. In the
    // example above T0 = 0.05 + 0.2 - 0.1 = 0.15, so the ages are 0.15 and 0.05.
    const float T0 = Leftover / Rate + DeltaSeconds - 1.0f / Rate;
    for (int32_t I = 0; I < Count; ++I)
        SpawnParticle(-1, T0 - float(I) / Rate, 0, 0, FVector());
    return NewLeftover;
}

// Caches the start rotation on the owner and rebuilds it only once ERF_SpawnFrameValid has been
// cleared, so a changed owner rotation or start setting has no effect until then. Owner must not
// be null.
const FCoords& UParticleEmitter::SpawnFrame()
{
    if (!(Owner->EmitterRuntimeFlags & ERF_SpawnFrameValid))
    {
        FCoords Frame = UnitCoords;
        if (StartRotationMode == 1)
            Frame = Frame.RotatedBy(StartRotation).RotatedBy(Owner->msPosition.Rotation);
        else if (StartRotationMode == 2)
            Frame = Frame.RotatedBy(StartRotation);
        else if (StartRotationMode == 3)
        {
            FRotator R = StartDirection.ToRotator();
            if (StartDirectionPitchDown == 1)
                R.Pitch -= 16384;
            Frame = Frame.RotatedBy(R);
        }
        Owner->SpawnFrame = Frame;
        Owner->EmitterRuntimeFlags |= ERF_SpawnFrameValid;
    }
    return Owner->SpawnFrame;
}

// Places one particle and returns its slot, or -1 if none was placed. A negative Index lets the
// function choose the slot; otherwise the named slot is replaced.
int32_t UParticleEmitter::SpawnParticle(int32_t Index, float Age, int32_t, int32_t Placement, const FVector& Offset)
{
    if (ParticleCapacity <= 0 || ParticleLimit <= 0 || !Owner || SpawningStopped || !(LifeSpanRange.Max > 0.0f) ||
        Particles.Num() < ParticleLimit || Index >= Particles.Num())
        return -1;
    // Counted down before the budget check, so a refused attempt also uses up initial spawn.
    InitialSpawnRemaining = std::max(0, InitialSpawnRemaining - 1);
    const bool Allowed = BudgetAllows(ParticleBudgetGroup);

    int32_t Slot = Index;
    if (Index < 0)
    {
        if (!Allowed)
            return -1;
        if (FreeSlots.Num() > 0)
        {
            Slot = FreeSlots.Last();
            FreeSlots.Remove(FreeSlots.Num() - 1);
        }
        else
        {
            // With no free slot, NextSlot walks the slots as a ring and evicts what is there: with
            // a limit of 4, slot 3 is followed by slot 0. The clamp covers a limit lowered since
            // the last call.
            Slot = std::clamp(NextSlot, 0, ParticleLimit - 1);
            KillParticle(Slot, 0);
            if (SlotsInUse < ParticleLimit)
            {
                // A slot used for the first time is counted as dead here so that the DeadCount
                // decrement further down balances.
                ++DeadCount;
                ++SlotsInUse;
            }
            NextSlot = (Slot + 1) % ParticleLimit;
        }
    }
    else
    {
        // The named slot is killed even when the budget refuses its replacement.
        KillParticle(Index, Allowed ? 0 : 1);
        if (!Allowed)
            return -1;
    }
    FParticle& P = Particles[Slot];

    P.Location = SpawnPositionOffset;
    P.Velocity = InitialVelocityRange.GetRand();
    P.Location += SpawnPositionRange.GetRand();
    P.ColourTint = FVector(1.0f, 1.0f, 1.0f);

    FParticleServices& Services = ParticleServices();
    const int32_t MeshVertices =
        (MeshSpawnMode != 0 && SpawnMesh) ? Services.GetSpawnMeshVertexCount(SpawnMesh) - 1 : 0;
    if (MeshVertices > 0)
    {
        // The mesh's last vertex is never chosen.
        int32_t V = 0;
        if (MeshSpawnMode == 1)
            V = int32_t(MeshVertexCursor++ % uint32_t(MeshVertices));
        else
            V = int32_t(RandomUnitFloat() * float(MeshVertices)) % MeshVertices;
        if (V < 0)
            V = 0;
        const FSpawnMeshVertex Vertex = Services.GetSpawnMeshVertex(SpawnMesh, V);
        if (Has(PEF_MeshNormalThreshold))
        {
            const float Dot = Vertex.Normal | MeshNormalUnit;
            // The drawn value sets the lowest accepted dot product: 0 demands 1, 0.5 demands 0,
            // and 1 demands only -1.
            const float T = 1.0f - 2.0f * MeshNormalLimitRange.GetRand();
            if (T > Dot)
            {
                // The slot was taken but not filled, so it goes to the free list. Returning ahead
                // of the live budget, SpawnCount and DeadCount steps below means none of them has
                // to be undone.
                FreeSlots.AddItem(Slot);
                return -1;
            }
        }
        const FVector S = SpawnMeshScaleRange.GetRand();
        P.Location += Has(PEF_UniformSpawnMeshScale) ? Vertex.Position * S.X : Vertex.Position * S;
        if (Has(PEF_MeshNormalVelocity))
        {
            const FVector W = MeshNormalVelocityRange.GetRand();
            P.Velocity += Has(PEF_UniformNormalVelocityScale) ? Vertex.Normal * W.X : Vertex.Normal * W;
        }
        if (Has(PEF_MeshVertexColors))
        {
            const uint32_t C = Vertex.Color;
            // Unpacks red, green and blue to 0..1 (the factor is 1 / 255) and ignores alpha:
            // 0xFFFF8000 gives about (1, 0.5, 0).
            P.ColourTint = FVector(float((C >> 16) & 0xFF), float((C >> 8) & 0xFF), float(C & 0xFF)) * 0.003921569f;
        }
    }

    ++GParticleBudgetLive[ParticleBudgetGroup < ParticleBudgetGroups ? ParticleBudgetGroup : 0];
    ++SpawnCount;
    if (SpawnCount < 0)
        SpawnCount = 0; // the counter wraps to zero, never negative

    // Starts at a sibling's particle, chosen by SpawnCount: count 7 with 3 slots in use reads slot
    // 1. The SlotsInUse test prevents a modulus by zero and an index past the array. The owner's
    // location is taken off because SpaceMode 0 normally adds it back below.
    if (LocationFromEmitter != -1)
        if (UParticleEmitter* Other = GetSibling(LocationFromEmitter))
            if (Other->SlotsInUse > 0 && Other->SlotsInUse <= Other->Particles.Num())
                P.Location += Other->Particles[SpawnCount % Other->SlotsInUse].Location - Owner->msPosition.Location;

    // Rotated before the owner's location is added, so the turn is about the owner and not the
    // world origin.
    if (StartRotationMode != 0)
        P.Location = TransformVectorByCoords(SpawnFrame(), P.Location);

    P.OrbitCentre = OrbitCentreRange.GetRand();
    P.OrbitRate = OrbitRateRange.GetRand();
    if (SpaceMode == 0)
    {
        if (!(Placement & PSP_NoOwnerLocation))
            P.Location += Owner->msPosition.Location;
        P.OrbitCentre += Owner->msPosition.Location;
    }
    if (!(Placement & PSP_NoPositionShift))
        P.Location += PositionShift;
    P.Location += Offset;

    --DeadCount;
    bool Guaranteed = false;
    if (GuaranteedCount < LODMinParticles)
    {
        Guaranteed = true;
        ++GuaranteedCount;
    }
    // Copied only after the last change to Location, so all three start equal.
    P.OldLocation = P.SpawnPosition = P.Location;
    P.Lifetime = LifeSpanRange.GetRand();
    P.HitCount = 0;
    P.Flags = PTF_JustSpawned | PTF_NewColor | PTF_Hidden | (Guaranteed ? PTF_Guaranteed : 0);
    P.SpawnSize = InitialSizeRange.GetRand();
    if (Has2(PEF2_UniformSize))
        P.SpawnSize.Y = P.SpawnSize.Z = P.SpawnSize.X;
    P.Size = P.SpawnSize;
    P.Time = 0.0f;
    P.LODKey = RandomParticleByte();
    // Time stays 0; the random starting age plus the caller's sub-frame age is kept in
    // PendingTime.
    P.PendingTime = InitialAgeRange.GetRand() + Age;

    // Turns only the velocity gathered so far; the radial and sibling steps come after this and
    // are not rotated.
    if (StartRotationMode != 0)
        P.Velocity = TransformVectorByCoords(SpawnFrame(), P.Velocity);

    if (RadialVelocityMode != 0)
    {
        // Dir points from the particle to the owner, but in SpaceMode 1 it follows the local
        // position, away from it. Products are per component: with Dir (-1, 0, 0), velocity (50,
        // 20, 0) becomes (50, 0, 0) in mode 1 and (-50, 0, 0) in mode 2. Very near the centre Dir
        // is zero, so both modes zero the velocity.
        const FVector Raw = SpaceMode == 1 ? P.Location : Owner->msPosition.Location - P.Location;
        const FVector Dir = Raw.SizeSquared() < 1e-8f ? FVector() : Raw.NormalOrZero();
        if (RadialVelocityMode == 1)
            P.Velocity = -(P.Velocity * Dir);
        else if (RadialVelocityMode == 2)
            P.Velocity = P.Velocity * Dir;
        else if (RadialVelocityMode == 3)
            P.Velocity += Dir * RadialVelocityRange.GetRand();
    }

    if (VelocityFromEmitter != -1)
        if (UParticleEmitter* Other = GetSibling(VelocityFromEmitter))
            if (Other->SlotsInUse > 0 && Other->SlotsInUse <= Other->Particles.Num())
                P.Velocity += Other->Particles[SpawnCount % Other->SlotsInUse].Velocity *
                              OtherEmitterVelocityScaleRange.GetRand();

    P.SpawnSpin = InitialSpinRange.GetRand();
    P.SpinRate = SpinRateRange.GetRand();
    if (NegativeSpinChance.X > RandomUnitFloat())
        P.SpinRate.X = -P.SpinRate.X;
    if (NegativeSpinChance.Y > RandomUnitFloat())
        P.SpinRate.Y = -P.SpinRate.Y;
    if (NegativeSpinChance.Z > RandomUnitFloat())
        P.SpinRate.Z = -P.SpinRate.Z;
    P.SpawnSpin *= 65535.0f;
    P.SpinRate *= 65535.0f;

    if (Has2(PEF2_RandomCell))
    {
        // LastCell is an exclusive end while the random number stays below 1: cells 4 to 8 with
        // 0.5 give 6. With LastCell 0 the whole grid is used.
        const float S = LastCell != 0 ? RandomUnitFloat() * float(int64_t(LastCell) - FirstCell) + float(FirstCell)
                                      : RandomUnitFloat() * float(TextureRows) * float(TextureColumns);
        P.Cell = uint8_t(std::clamp(TruncateToInt(S), 0, 255));
    }
    else
        P.Cell = 255;

    PlaySpawnSound();
    Set2(PEF2_AllDead, false);
    // Registration is tried last, once the slot's other fields are set, and the particle is marked
    // physics-driven only if it succeeds.
    if (Has(PEF_UseCollision) && Has(PEF_UseNovodexCollision) && Services.HasPhysicsParticles(Owner) &&
        Services.RegisterPhysicsParticle(Owner, this, Slot))
        P.Flags |= PTF_PhysicsDriven;
    return Slot;
}

namespace
{
// The entry a sound cursor picks from an index range; Offset is added to
// the remainder.
int32_t PickSoundIndex(uint32_t Seed, const FRange& IndexRange, float Offset, int32_t Entries)
{
    // Swapped ends are put in order; equal ends make the count the whole list. A range of 2 to 5
    // gives 4, so seed 6 with offset 2 picks 6 % 4 + 2 = 4. Entries must be at least 1 for the
    // final clamp, which both callers ensure.
    const float Hi = std::max(IndexRange.Min, IndexRange.Max);
    const float Lo = std::min(IndexRange.Min, IndexRange.Max);
    int64_t Count = Hi - Lo == 0.0f ? Entries : TruncateToInt(double(Hi) - double(Lo) + 1.0);
    if (Count <= 0)
        Count = 1;
    const int64_t Index = int64_t(Seed % uint64_t(Count)) + TruncateToInt(Offset);
    return int32_t(std::clamp<int64_t>(Index, 0, Entries - 1));
}
} // namespace

void UParticleEmitter::PlaySpawnSound()
{
    FParticleServices& Services = ParticleServices();
    if (SpawnSoundMode == 0 || !Services.HasAudio() || SoundEntries.Num() == 0)
        return;
    // Modes 1 and 2 step a cursor, mode 3 draws at random, and other non-zero modes keep seed 0,
    // the start of the range.
    uint32_t Seed = 0;
    if (SpawnSoundMode == 1 || SpawnSoundMode == 2)
        Seed = SpawningSoundCursor++;
    else if (SpawnSoundMode == 3)
        Seed = uint32_t(RandomUnitFloat() * 1000.0f);
    const float Lo = std::min(SpawnSoundIndexRange.Min, SpawnSoundIndexRange.Max);
    const int32_t I = PickSoundIndex(Seed, SpawnSoundIndexRange, Lo, SoundEntries.Num());
    const float P = RandomUnitFloat();
    const float A = SpawnSoundChanceRange.GetRand();
    const float B = SoundEntries[I].Probability.GetRand();
    // The two chances multiply: 0.5 and 0.5 play the sound about one time in four.
    if (A * B >= P)
        Services.PlaySound(Owner, SoundEntries[I].Sound);
}

// The collision sound (the update's hit step uses it).
void PlayHitSound(UParticleEmitter* E, const FParticle& P)
{
    FParticleServices& Services = ParticleServices();
    if (E->HitSoundMode == 0 || !Services.HasAudio() || E->SoundEntries.Num() == 0)
        return;
    uint32_t Seed = 0;
    if (E->HitSoundMode == 1)
        Seed = E->CollisionSoundCursor++;
    else if (E->HitSoundMode == 2)
        Seed = P.HitCount;
    else if (E->HitSoundMode == 3)
        Seed = uint32_t(RandomUnitFloat() * 1000.0f);
    const int32_t I = PickSoundIndex(Seed, E->HitSoundIndexRange, E->HitSoundIndexRange.Min, E->SoundEntries.Num());
    const float P1 = RandomUnitFloat();
    const float P2 = RandomUnitFloat();
    const float P3 = RandomUnitFloat();
    if (E->HitSoundChanceRange.GetRand(P3) * E->SoundEntries[I].Probability.GetRand(P2) >= P1)
        Services.PlaySound(E->Owner, E->SoundEntries[I].Sound);
}
