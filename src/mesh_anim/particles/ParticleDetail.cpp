// Level of detail and the particle budgets: the distance to the local
// viewer, the slot count of strategy 1, the thresholds and scales of every
// full update, and the process-wide budget groups every spawn consults.

#include "mesh_anim/particles/ParticleEmitter.h"

#include "core/Random.h"
#include "engine/actor/InfoActors.h"
#include "mesh_anim/particles/Emitter.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
// Full-detail limits, indexed by budget group; BudgetAllows cuts them at lower detail.
constexpr int32_t BudgetTable[ParticleBudgetGroups] = {32767, 35, 90, 130, 40, 90, 140, 60};
// Indexed by detail level: at level 0 the reduction distances are halved, so particles thin out
// nearer to the viewer.
constexpr float DistanceFactors[3] = {0.5f, 0.75f, 1.0f};

int32_t DetailLevel()
{
    // The clamp keeps the result a valid index into DistanceFactors.
    return std::clamp(ParticleServices().GetDetailLevel(), 0, 2);
}
} // namespace

int32_t GParticleBudgetLive[ParticleBudgetGroups] = {};

int32_t ParticleBudget(int32_t Group)
{
    return BudgetTable[std::clamp(Group, 0, ParticleBudgetGroups - 1)];
}

void ResetParticleGlobals()
{
    // Only the counts are cleared. Particles still alive would push them below zero when
    // KillParticle later ends them, so no emitter should hold any at this point.
    std::memset(GParticleBudgetLive, 0, sizeof(GParticleBudgetLive));
}

float UParticleEmitter::DistanceToViewer(AActor* Actor)
{
    // Without an actor, level or local controller the distance is 0, which the callers treat as a
    // viewer right at the emitter.
    if (!Actor || !Actor->Level)
        return 0.0f;
    AActor* Controller = Actor->Level->LocalPlayerController;
    if (!Controller)
        return 0.0f;
    return (ParticleServices().GetViewLocation(Controller) - Actor->msPosition.Location).Length();
}

bool UParticleEmitter::BudgetAllows(int32_t Group)
{
    const int32_t Count = GParticleBudgetLive[std::clamp(Group, 0, ParticleBudgetGroups - 1)];
    int32_t Limit = ParticleBudget(Group);
    const int32_t Detail = DetailLevel();
    if (Detail == 0)
        Limit /= 3;
    else if (Detail == 1)
        Limit /= 2;
    // The refusal chance grows with the live count instead of starting at the limit. Group 1 at
    // detail 0 has 35 / 3 = 11; with 5 alive, remainders 5 to 10 pass, about six spawns in eleven.
    // From 11 alive on, none pass.
    const uint32_t R = NextPseudoRandom();
    const int32_t R16 = int32_t((R >> 16) ^ (R & 0xFFFFu));
    return Limit > 0 && R16 % Limit >= Count;
}

uint8_t UParticleEmitter::RandomParticleByte()
{
    const uint32_t R = NextPseudoRandom();
    // Both halves, then both bytes, are folded together so that all 32 bits matter: 0x12345678
    // gives 0x444C, then 0x08.
    const uint32_t H = (R ^ (R >> 16)) & 0xFFFFu;
    return uint8_t((H ^ (H >> 8)) & 0xFFu);
}

void UParticleEmitter::AllocateParticles()
{
    const float Near = LODNbParticlesReduceDistance.Min;
    const float Far = LODNbParticlesReduceDistance.Max;
    if (LODNbParticlesStrategy == 1 && Far > Near)
    {
        const float D = DistanceToViewer(Owner);
        // With Near 1000, Far 3000 and capacity 10, a distance of 2000 gives 5 slots. Nearer than
        // Near the result exceeds the capacity and is cut to it; beyond Far it is negative and
        // LODMinParticles applies.
        const double N = std::ceil(double(Far - D) / double(Far - Near) * double(ParticleCapacity));
        ParticleLimit = N < double(LODMinParticles) ? LODMinParticles : std::min(TruncateToInt(N), ParticleCapacity);
    }
    else
        ParticleLimit = ParticleCapacity;
    ParticleLimit = std::max(ParticleLimit, 0);

    // An array of the right size keeps its memory and only has its slots zeroed.
    if (Particles.Num() == ParticleLimit)
    {
        if (ParticleLimit > 0)
            std::memset(static_cast<void*>(Particles.GetData()), 0, size_t(ParticleLimit) * sizeof(FParticle));
        return;
    }
    Particles.Empty();
    PhysicsPositions.Empty();
    if (ParticleLimit > 0)
    {
        AppendZeroed(Particles, ParticleLimit);
        AppendZeroed(PhysicsPositions, ParticleLimit);
    }
    FreeSlots.Empty(ParticleLimit);
}

void UParticleEmitter::ApplyDistanceLOD(float D)
{
    const float Factor = DistanceFactors[DetailLevel()];
    const float Near = LODNbParticlesReduceDistance.Min * Factor;
    const float Far = LODNbParticlesReduceDistance.Max * Factor;
    float Span = Far - Near;
    // Avoids a division by zero for an empty or reversed band; the negated test also catches a
    // NaN.
    if (!(Span > 0.0f))
        Span = 1.0f;
    if (LODNbParticlesStrategy == 2)
    {
        // Runs from 255 at Near to 0 at Far: halfway gives 127.5, cut to 127. It goes negative
        // beyond Far and above 255 before Near, within the clamp.
        LODThreshold = std::clamp(TruncateToInt((Far - D) / Span * 255.0f), -1024, 1024);
        LODVisibleThreshold = Has(PEF_LODFade) ? LODThreshold + LODFadeWidth : LODThreshold;
    }
    else
        LODThreshold = LODVisibleThreshold = 255;

    float Rel = (D - Near) / Span;
    Rel = Rel > 0.0f ? std::min(Rel, 1.0f) : 0.0f;
    // Goes from full size at Near to LODFarSizePercent at Far; 50 percent halfway through the band
    // gives 0.75.
    LODSizeScale = Has(PEF_LODSizeScaling) ? 1.0f + Rel * (LODFarSizePercent * 0.01f - 1.0f) : 1.0f;

    const float Chance = CollisionChance > 0.0f ? std::min(CollisionChance, 1.0f) : 0.0f;
    if (Has(PEF_CollisionChanceByDistance))
    {
        const float CSpan = CollisionLODDistance.Max - CollisionLODDistance.Min;
        // A band of no width switches from full chance to none at its distance.
        float C = CSpan > 0.0f ? (D - CollisionLODDistance.Min) / CSpan : (D >= CollisionLODDistance.Min ? 1.0f : 0.0f);
        C = C > 0.0f ? std::min(C, 1.0f) : 0.0f;
        // A chance on a 16-bit scale: a quarter of the way through the band with Chance 1 gives
        // 49151. Unlike the reduction distances, this band is not scaled by the detail level.
        CollisionChanceThreshold = TruncateToInt((1.0f - C) * Chance * 65535.0f);
    }
    else
        CollisionChanceThreshold = TruncateToInt(Chance * 65535.0f);
}
