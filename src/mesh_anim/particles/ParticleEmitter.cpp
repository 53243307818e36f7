// The emitter's life cycle: initialise, reset, clean up, scale, trigger,
// property change, after-load and tear-down, slot bookkeeping; the ranges'
// random draws; and the base render, which only notes that it was drawn.

#include "mesh_anim/particles/ParticleEmitter.h"
#include "object/objects/Class.h"

#include "core/Random.h"
#include "mesh_anim/particles/Emitter.h"

#include <algorithm>
#include <cmath>
#include <cstring>

MG_IMPLEMENT_CLASS(UParticleEmitter)

void FRangeVector::Scale(float Factor)
{
    X.Min *= Factor;
    X.Max *= Factor;
    Y.Min *= Factor;
    Y.Max *= Factor;
    Z.Min *= Factor;
    Z.Max *= Factor;
}

float ParticleFrac(float Value)
{
    // Floor makes negative values wrap upward, so -0.25 gives 0.75.
    return Value - std::floor(Value);
}

UParticleEmitter::UParticleEmitter()
{
    BounceDampingRange = {{1.0f, 1.0f}, {1.0f, 1.0f}, {1.0f, 1.0f}};
    SpawnMeshScaleRange = {{1.0f, 1.0f}, {1.0f, 1.0f}, {1.0f, 1.0f}};
    SpinDampingRange = {{1.0f, 1.0f}, {1.0f, 1.0f}, {1.0f, 1.0f}};
    OtherEmitterVelocityScaleRange = {{1.0f, 1.0f}, {1.0f, 1.0f}, {1.0f, 1.0f}};
    InitialSizeRange = {{10.0f, 10.0f}, {10.0f, 10.0f}, {10.0f, 10.0f}};
    LifeSpanRange = {4.0f, 4.0f};
    // Runs after the header's member initialisers and so replaces the 0 given there.
    ParticleCapacity = 10;
}

UParticleEmitter::~UParticleEmitter() = default;

AActor* UParticleEmitter::GetOwnerActor() const
{
    return Owner;
}

UParticleEmitter* UParticleEmitter::GetSibling(int32_t Index) const
{
    // An index of -1, the starting value of settings such as LocationFromEmitter, gives null here.
    if (!Owner || Index < 0 || Index >= Owner->EmitterList.Num())
        return nullptr;
    return Owner->EmitterList[Index];
}

int32_t UParticleEmitter::UpdateRange() const
{
    // The smallest of the limit, the slots in use and the array size, so a loop over it stays
    // inside the array even when these disagree.
    int32_t Range = ParticleLimit < SlotsInUse ? ParticleLimit : SlotsInUse;
    return Range < Particles.Num() ? Range : Particles.Num();
}

int32_t UParticleEmitter::CountActiveParticles() const
{
    int32_t Count = 0;
    // ParticleLimit is left out on purpose of the bound, so active particles above a lowered limit
    // still count.
    const int32_t End = SlotsInUse < Particles.Num() ? SlotsInUse : Particles.Num();
    for (int32_t I = 0; I < End; ++I)
        Count += (Particles[I].Flags & PTF_Active) ? 1 : 0;
    return Count;
}

void UParticleEmitter::ClampConfiguration()
{
    ParticleCapacity = std::clamp(ParticleCapacity, 0, MaxParticleCapacity);
    if (ParticleBudgetGroup >= ParticleBudgetGroups)
        ParticleBudgetGroup = ParticleBudgetGroups - 1;
    if (LODMinParticles < 0)
        LODMinParticles = 0;
}

void UParticleEmitter::Initialize()
{
    if (!Owner)
        return;
    // Must come before AllocateParticles, which sizes the arrays from these values.
    ClampConfiguration();
    AllocateParticles();
    // A normal shorter than 0.0001 counts as none, since its direction would be mostly rounding
    // noise.
    MeshNormalUnit = MeshNormal.SizeSquared() < 1e-8f ? FVector() : MeshNormal.NormalOrZero();
    // Runs before PEF2_Initialized is set, so on a first start Reset does not allocate a second
    // time under strategy 1.
    Reset();
    Set2(PEF2_Initialized, true);
}

void UParticleEmitter::Reset()
{
    // Killing comes before the memory is zeroed, because it returns the budget counts and releases
    // physics particles. Reuse is 0 since the free list is emptied below.
    for (int32_t I = 0; I < SlotsInUse && I < Particles.Num(); ++I)
        KillParticle(I, 0);
    Set2(PEF2_WarmupDone, false);
    // Cleared only after the loop, which needs SlotsInUse and changes DeadCount and
    // GuaranteedCount.
    SlotsInUse = NextSlot = SpawnCount = ActiveParticleCount = DeadCount = GuaranteedCount = 0;
    FreeSlots.Empty(ParticleLimit > 0 ? ParticleLimit : 0);
    // Strategy 1 derives the slot count from the viewer's distance, so it is worked out again at
    // each restart.
    if (Has2(PEF2_Initialized) && LODNbParticlesStrategy == 1)
        AllocateParticles();
    else if (Particles.Num() > 0)
        std::memset(static_cast<void*>(Particles.GetData()), 0, size_t(Particles.Num()) * sizeof(FParticle));
    Set2(PEF2_AllDead, false);
    // Read after the allocation above, which may have changed the limit.
    InitialSpawnRemaining = ParticleLimit;
    // A delay still running is kept; a new one is drawn only when none is left.
    if (InitialDelayRemaining == 0.0f)
        InitialDelayRemaining = StartDelayRange.GetRand();
    AutoResetCountdown = RestartDelayRange.GetRand();
}

void UParticleEmitter::CleanUp()
{
    for (int32_t I = 0; I < SlotsInUse && I < Particles.Num(); ++I)
        KillParticle(I, 0);
    Particles.Empty();
    PhysicsPositions.Empty();
    FreeSlots.Empty();
    // With the flag off, the Reset inside the next Initialize leaves the allocation to Initialize.
    Set2(PEF2_Initialized, false);
    SlotsInUse = NextSlot = 0;
}

void UParticleEmitter::KillParticle(int32_t Index, int32_t Reuse)
{
    if (Index < 0 || Index >= Particles.Num())
        return;
    FParticle& P = Particles[Index];
    // Guaranteed and physics-driven slots are settled whether or not the particle is alive.
    // Clearing the flags at the end keeps a repeated kill from settling them twice.
    if (P.Flags & PTF_Guaranteed)
        --GuaranteedCount;
    if (P.IsAlive())
    {
        ++DeadCount;
        // The count goes back to the group set now, so the group must not change while particles
        // are alive.
        --GParticleBudgetLive[ParticleBudgetGroup < ParticleBudgetGroups ? ParticleBudgetGroup : 0];
        if (Reuse == 1)
            FreeSlots.AddItem(Index);
    }
    if (P.Flags & PTF_PhysicsDriven)
        ParticleServices().ReleasePhysicsParticle(Owner, this, Index);
    P.Flags = 0;
}

void UParticleEmitter::Scale(float Factor)
{
    // Changes the settings, not the particles already spawned, and repeated calls multiply: 2 and
    // then 3 gives 6.
    SpawnPositionRange.Scale(Factor);
    InitialSizeRange.Scale(Factor);
    InitialVelocityRange.Scale(Factor);
}

void UParticleEmitter::Trigger()
{
    // Reset leaves both PEF_Disabled and TriggeredBudget alone, so the toggle survives a restart
    // and the budgets of several triggers add up.
    if (Has2(PEF2_TriggerTogglesDisabled))
        Flags ^= PEF_Disabled;
    if (Has2(PEF2_RestartOnTrigger))
        Reset();
    // Out-of-range budgets clamp instead of overflowing the counter.
    TriggeredBudget = TruncateToInt(double(TriggeredBudget) + double(TriggerSpawnRange.GetRand()));
    if (TriggeredBudget != 0)
    {
        Set2(PEF2_RenderPending, false);
        Set2(PEF2_AllDead, false);
    }
}

void UParticleEmitter::PostEditChange(FName PropertyName)
{
    FParticleServices& Services = ParticleServices();
    if (!Services.HasPhysicsParticles(Owner))
        Flags &= ~PEF_UseNovodexCollision;
    // The size test also catches an emitter that was never initialised. Under strategy 1 a slot
    // count reduced by distance differs from the capacity too, so any property change then
    // rebuilds.
    const bool Rebuild = PropertyName == FName(u"UseNovodexCollision") || PropertyName == FName(u"UseCollision") ||
                         PropertyName == FName(u"LODNbParticlesReduceDistance") ||
                         PropertyName == FName(u"LODNbParticlesStrategy") || Particles.Num() != ParticleCapacity ||
                         Has(PEF_RestartOnEdit);
    if (Rebuild)
    {
        CleanUp();
        Initialize();
    }
    Services.RebuildPhysics(Owner);
    // Strategy 2 is not kept together with physics collision; under strategy 0 ApplyDistanceLOD
    // leaves both thresholds at 255.
    if (Has(PEF_UseCollision) && Has(PEF_UseNovodexCollision) && Services.HasPhysicsParticles(Owner) &&
        LODNbParticlesStrategy == 2)
        LODNbParticlesStrategy = 0;
}

void RebuildEmitter(UParticleEmitter* Emitter)
{
    Emitter->CleanUp();
    Emitter->Initialize();
}

void UParticleEmitter::AfterLoad()
{
    UObject::AfterLoad();
    // A virtual call, so a derived kind runs its own setup; without an owner the base version does
    // nothing.
    Initialize();
}

void UParticleEmitter::TearDown()
{
    // Done before the base tear-down, while the owner and slots can still be used to release
    // physics particles and budget counts.
    CleanUp();
    UObject::TearDown();
}

int32_t UParticleEmitter::Render(const FParticleScene&, const FParticleLights&, const FParticleLights&,
                                 FRenderInterface*)
{
    Set2(PEF2_RenderPending, false);
    return 0;
}
