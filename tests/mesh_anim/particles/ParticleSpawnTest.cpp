// The emitter model and spawning: ranges, rates with leftovers and ages,
// the initial fill, bursts and triggered budgets, slot reuse, the spawn
// mesh, sibling emitters, sounds and refusals.

#include "ParticleTestSupport.h"

#include "core/Random.h"

namespace
{
// Fixes the lifetime at 4 s and the starting age at 0, so the tests don't depend on those draws.
// Initialize runs last because it sizes the slot array from ParticleCapacity and derives values
// such as MeshNormalUnit, so such settings have to be in place before this call. Ranges read at
// spawn, such as InitialVelocityRange, may still be set afterwards.
UParticleEmitter* Configure(UParticleEmitter* E, int32_t Capacity = 10)
{
    E->ParticleCapacity = Capacity;
    E->LifeSpanRange = {4.0f, 4.0f};
    E->InitialAgeRange = {0.0f, 0.0f};
    E->Initialize();
    return E;
}

} // namespace

TEST_F(ParticleTest, RangesDrawFromMaxTowardMinAndVectorsDrawZFirst)
{
    // GetRand(t) gives Max - t * (Max - Min), so t = 0.5 gives 4 - 1 = 3. The unit draw stays
    // below 1: Max can come up but Min can't, hence one strict bound and one inclusive.
    const FRange R{2.0f, 4.0f};
    for (int32_t I = 0; I < 200; ++I)
    {
        const float V = R.GetRand();
        EXPECT_GT(V, 2.0f);
        EXPECT_LE(V, 4.0f);
    }
    EXPECT_FLOAT_EQ(R.GetRand(0.0f), 4.0f);
    EXPECT_FLOAT_EQ(R.GetRand(0.5f), 3.0f);

    // Takes three draws, then winds both generator words back so that RV.GetRand repeats them.
    // Declarators in one statement are evaluated left to right, which fixes the order Z, Y, X. The
    // widths 1, 10 and 100 differ, so a swapped component shows up.
    const uint32_t Value = GRandomValue, Step = GRandomStep;
    const float Z = RandomUnitFloat(), Y = RandomUnitFloat(), X = RandomUnitFloat();
    GRandomValue = Value;
    GRandomStep = Step;
    const FRangeVector RV{{0.0f, 1.0f}, {0.0f, 10.0f}, {0.0f, 100.0f}};
    const FVector V = RV.GetRand();
    EXPECT_FLOAT_EQ(V.X, 1.0f - X);
    EXPECT_FLOAT_EQ(V.Y, 10.0f - 10.0f * Y);
    EXPECT_FLOAT_EQ(V.Z, 100.0f - 100.0f * Z);
}

TEST_F(ParticleTest, RateSpawnsSpreadAgesAndCarryTheLeftover)
{
    UParticleEmitter* E = Configure(LooseEmitter());
    // 0.3 left over plus 10 * 0.25 gives 2.8: two particles spawn and 0.8 is returned. At this
    // rate 0.8 is worth 0.08 s, the age of the newest particle; the one before it came an interval
    // of 0.1 s earlier and is 0.18 s old.
    const float Leftover = E->SpawnParticles(0.3f, 10.0f, 0.25f);
    EXPECT_NEAR(Leftover, 0.8f, 1e-5f);
    ASSERT_EQ(LiveParticles(E), 2);
    EXPECT_NEAR(E->Particles[0].PendingTime, 0.18f, 1e-5f);
    EXPECT_NEAR(E->Particles[1].PendingTime, 0.08f, 1e-5f);
    EXPECT_EQ(E->Particles[0].Flags & 0x1C, 0x1Cu); // just spawned, new colour, hidden
    EXPECT_EQ(E->SpawnCount, 2);
    EXPECT_EQ(E->SlotsInUse, 2);
    EXPECT_EQ(GParticleBudgetLive[0], 2);

    // No rate or no owner spawns nothing and drops the leftover.
    EXPECT_EQ(E->SpawnParticles(0.5f, 0.0f, 1.0f), 0.0f);
    E->Owner = nullptr;
    EXPECT_EQ(E->SpawnParticles(0.5f, 10.0f, 1.0f), 0.0f);
    EXPECT_EQ(LiveParticles(E), 2);
}

TEST_F(ParticleTest, InitialFillBurstsAndTriggeredBudgets)
{
    // The automatic initial rate fills the slots over a mean lifetime: 20 / 2 s.
    UParticleEmitter* E = LooseEmitter();
    E->ParticleCapacity = 20;
    E->LifeSpanRange = {1.0f, 3.0f};
    E->Flags |= PEF_AutoInitialSpawn;
    E->SpawnRate = 1.0f;
    E->Initialize();
    EXPECT_EQ(E->InitialSpawnRemaining, 20);
    E->RunSpawning(0.5f);
    EXPECT_EQ(LiveParticles(E), 5);
    EXPECT_EQ(E->InitialSpawnRemaining, 15);

    // A burst spawns at once, clamped to the slot count.
    E->PendingBurst = 100;
    // With no time passing the rates add nothing, so the burst alone fills the 15 slots left. The
    // rest of the 100 is dropped, not carried over.
    E->RunSpawning(0.0f);
    EXPECT_EQ(E->PendingBurst, 0);
    EXPECT_EQ(E->SlotsInUse, 20);

    // A triggered budget of 3 against a rate that would give 5.
    UParticleEmitter* T = Configure(LooseEmitter(), 10);
    T->TriggeredBudget = 3;
    T->SpawnParticles(0.0f, 10.0f, 0.5f);
    EXPECT_EQ(LiveParticles(T), 3);
    EXPECT_EQ(T->TriggeredBudget, 0);
}

TEST_F(ParticleTest, SlotsAreUsedInOrderThenFreedSlotsFirstThenTheOldest)
{
    UParticleEmitter* E = Configure(LooseEmitter(), 4);
    for (int32_t I = 0; I < 4; ++I)
        EXPECT_EQ(E->SpawnParticle(-1, 0.0f, 0, 0, FVector()), I);
    EXPECT_EQ(E->NextSlot, 0);
    // A second argument of 1 puts the slot on FreeSlots, which works as a stack: 2 then 1 go in,
    // so 1 then 2 come out. Slot 3 isn't listed and stays dead through the four spawns below.
    E->KillParticle(2, 1);
    E->KillParticle(1, 1);
    E->KillParticle(3, 0); // reset-style kill: not reused first
    EXPECT_EQ(E->FreeSlots.Num(), 2);
    EXPECT_EQ(E->SpawnParticle(-1, 0.0f, 0, 0, FVector()), 1); // last freed, first reused
    EXPECT_EQ(E->SpawnParticle(-1, 0.0f, 0, 0, FVector()), 2);
    EXPECT_EQ(E->SpawnParticle(-1, 0.0f, 0, 0, FVector()), 0); // recycles the oldest
    EXPECT_EQ(E->SpawnParticle(-1, 0.0f, 0, 0, FVector()), 1);
    // Slots 0, 1 and 2 are live and slot 3 is dead, so SlotsInUse is 4 while the live count is 3.
    // Recycling a live particle must not count it twice in the budget.
    EXPECT_EQ(E->SlotsInUse, 4);
    EXPECT_EQ(GParticleBudgetLive[0], LiveParticles(E));

    // No capacity: nothing is allocated and every spawn is refused.
    UParticleEmitter* Empty = Configure(LooseEmitter(), 0);
    EXPECT_EQ(Empty->Particles.Num(), 0);
    EXPECT_EQ(Empty->SpawnParticle(-1, 0.0f, 0, 0, FVector()), -1);
    // No life: refused as well.
    UParticleEmitter* NoLife = Configure(LooseEmitter(), 4);
    NoLife->LifeSpanRange = {0.0f, 0.0f};
    EXPECT_EQ(NoLife->SpawnParticle(-1, 0.0f, 0, 0, FVector()), -1);
}

TEST_F(ParticleTest, SpawnMeshCyclesItsVerticesButNeverTheLast)
{
    // Five vertices at X = 0, 10, 20, 30 and 40. The cycle covers the count less one, so the fifth
    // spawn wraps to index 0.
    for (int32_t I = 0; I < 5; ++I)
        Services.MeshVertices.push_back({FVector(float(I) * 10.0f, 0.0f, 0.0f), FVector(0, 0, 1), 0xFF336699u});
    UParticleEmitter* E = LooseEmitter();
    E->MeshSpawnMode = 1;
    E->SpawnMesh = E; // any object stands for the mesh
    E->Flags |= PEF_MeshVertexColors;
    Configure(E, 8);
    for (int32_t I = 0; I < 5; ++I)
        E->SpawnParticle(-1, 0.0f, 0, 0, FVector());
    EXPECT_EQ(Services.MeshVerticesRead, (std::vector<int32_t>{0, 1, 2, 3, 0}));
    EXPECT_FLOAT_EQ(E->Particles[3].Location.X, 30.0f);
    EXPECT_NEAR(E->Particles[0].ColourTint.X, 0x33 / 255.0f, 1e-5f);
    EXPECT_NEAR(E->Particles[0].ColourTint.Z, 0x99 / 255.0f, 1e-5f);

    // A mesh of one vertex gives no offset.
    Services.MeshVertices.resize(1);
    // Clears the earlier reads so that an empty list proves this spawn read no vertex. With the
    // last vertex left out, a mesh of one has none to cycle through.
    Services.MeshVerticesRead.clear();
    const int32_t Slot = E->SpawnParticle(-1, 0.0f, 0, 0, FVector(7.0f, 0.0f, 0.0f));
    EXPECT_TRUE(Services.MeshVerticesRead.empty());
    EXPECT_FLOAT_EQ(E->Particles[Slot].Location.X, 7.0f);
}

TEST_F(ParticleTest, MeshNormalTestRefusesAndFreesTheSlot)
{
    // Two vertices are needed because the cycle leaves out the last one, so the spawn tests vertex
    // 0. Its normal points down, against MeshNormalUnit, and fails; vertex 1 would pass but isn't
    // reached.
    Services.MeshVertices = {{FVector(), FVector(0, 0, -1), 0}, {FVector(), FVector(0, 0, 1), 0}};
    UParticleEmitter* E = LooseEmitter();
    E->MeshSpawnMode = 1;
    E->SpawnMesh = E;
    E->MeshNormal = FVector(0.0f, 0.0f, 5.0f);
    E->MeshNormalLimitRange = {0.0f, 0.0f}; // t = 1: only normals along the unit pass
    E->Flags |= PEF_MeshNormalThreshold;
    Configure(E, 4);
    EXPECT_EQ(E->MeshNormalUnit, FVector(0.0f, 0.0f, 1.0f));
    EXPECT_EQ(E->SpawnParticle(-1, 0.0f, 0, 0, FVector()), -1);
    // The refusal comes after a slot was taken, so the slot has to go back on FreeSlots; otherwise
    // each refused spawn would use one up.
    EXPECT_EQ(E->FreeSlots.Num(), 1);
    EXPECT_EQ(GParticleBudgetLive[0], 0);
}

TEST_F(ParticleTest, SpawnSoundsCycleThroughTheEntries)
{
    Services.Audio = true;
    UParticleEmitter* E = LooseEmitter();
    UObject* Sounds[3] = {E, LooseEmitter(), LooseEmitter()};
    for (UObject* Sound : Sounds)
    {
        FParticleSound Entry;
        Entry.Sound = Sound;
        Entry.Probability = {1.0f, 1.0f};
        E->SoundEntries.AddItem(Entry);
    }
    E->SpawnSoundMode = 1;
    E->SpawnSoundIndexRange = {0.0f, 0.0f};
    E->SpawnSoundChanceRange = {1.0f, 1.0f};
    Configure(E, 8);
    for (int32_t I = 0; I < 4; ++I)
        E->SpawnParticle(-1, 0.0f, 0, 0, FVector());
    EXPECT_EQ(Services.Played, (std::vector<UObject*>{Sounds[0], Sounds[1], Sounds[2], Sounds[0]}));
}

TEST_F(ParticleTest, PlacementOffsetsSiblingsAndStartValues)
{
    AEmitter* Actor =
        static_cast<AEmitter*>(UObject::MakeObject(AEmitter::StaticClass(), GetTransientPackage(), FName(), 0));
    Actor->msPosition.Location = FVector(100.0f, 0.0f, 0.0f);
    // The order of these calls sets the list index: Source is 0, the value LocationFromEmitter and
    // VelocityFromEmitter are given below.
    UParticleEmitter* Source = AddEmitter<UParticleEmitter>(Actor);
    UParticleEmitter* E = AddEmitter<UParticleEmitter>(Actor);
    Configure(Source, 4);
    Source->InitialVelocityRange = {{5.0f, 5.0f}, {0.0f, 0.0f}, {0.0f, 0.0f}};
    Source->SpawnParticle(-1, 0.0f, 0, 0, FVector()); // at the owner: (100, 0, 0)
    // Moves the sibling's one live particle so that its share, 130 - 100 = 30, can be told from
    // the owner's 100.
    Source->Particles[0].Location = FVector(130.0f, 0.0f, 0.0f);

    E->LocationFromEmitter = 0;
    E->VelocityFromEmitter = 0;
    E->SpawnPositionOffset = FVector(0.0f, 0.0f, 1.0f);
    // One turn per second is 65535 rotation units, and a negative chance of 1 on X turns the sign.
    // Uniform size copies the X draw to the other axes, so 3 replaces their 9.
    E->SpinRateRange = {{1.0f, 1.0f}, {0.0f, 0.0f}, {0.0f, 0.0f}};
    E->NegativeSpinChance = FVector(1.0f, 0.0f, 0.0f);
    E->Flags2 |= PEF2_UniformSize;
    E->InitialSizeRange = {{3.0f, 3.0f}, {9.0f, 9.0f}, {9.0f, 9.0f}};
    Configure(E, 4);
    E->PositionShift = FVector(0.0f, 2.0f, 0.0f);
    const int32_t Slot = E->SpawnParticle(-1, 0.0f, 0, 0, FVector());
    const FParticle& P = E->Particles[Slot];
    // Offset + (sibling - owner) + owner + shift.
    EXPECT_EQ(P.Location, FVector(130.0f, 2.0f, 1.0f));
    EXPECT_EQ(P.Velocity, FVector(5.0f, 0.0f, 0.0f));
    EXPECT_FLOAT_EQ(P.SpinRate.X, -65535.0f);
    EXPECT_EQ(P.SpawnSize, FVector(3.0f, 3.0f, 3.0f));
    EXPECT_EQ(P.Cell, 255);

    // Placement 3 adds neither the shift nor the owner's location.
    const int32_t Other = E->SpawnParticle(-1, 0.0f, 0, 3, FVector(1.0f, 1.0f, 1.0f));
    EXPECT_EQ(E->Particles[Other].Location, FVector(31.0f, 1.0f, 2.0f));
}

TEST_F(ParticleTest, KillingGuaranteedParticlesAndResetAndTrigger)
{
    UParticleEmitter* E = LooseEmitter();
    E->LODMinParticles = 2;
    Configure(E, 4);
    for (int32_t I = 0; I < 3; ++I)
        E->SpawnParticle(-1, 0.0f, 0, 0, FVector());
    EXPECT_EQ(E->GuaranteedCount, 2);
    EXPECT_TRUE(E->Particles[1].Flags & PTF_Guaranteed);
    EXPECT_FALSE(E->Particles[2].Flags & PTF_Guaranteed);
    E->KillParticle(0, 1);
    EXPECT_EQ(E->GuaranteedCount, 1);
    E->Reset();
    EXPECT_EQ(LiveParticles(E), 0);
    EXPECT_EQ(GParticleBudgetLive[0], 0);
    EXPECT_EQ(E->SlotsInUse, 0);
    EXPECT_EQ(E->InitialSpawnRemaining, 4);

    E->TriggerSpawnRange = {2.5f, 2.5f};
    E->Flags2 |= PEF2_TriggerTogglesDisabled | PEF2_RenderPending;
    E->Trigger();
    EXPECT_EQ(E->TriggeredBudget, 2);
    EXPECT_TRUE(E->Has(PEF_Disabled));
    EXPECT_FALSE(E->Has2(PEF2_RenderPending));
    // A huge trigger range clamps instead of overflowing.
    E->TriggerSpawnRange = {1e20f, 1e20f};
    // Converting a float beyond the int32_t range is undefined in C++, so 1e20 has to be limited
    // before the conversion.
    E->Trigger();
    EXPECT_EQ(E->TriggeredBudget, 2147483647);
}

TEST_F(ParticleTest, PropertyChangesRebuildOnlyWhenNeeded)
{
    UParticleEmitter* E = Configure(LooseEmitter(), 4);
    E->SpawnParticle(-1, 0.0f, 0, 0, FVector());
    E->PostEditChange(FName(u"SpawnRate"));
    EXPECT_EQ(LiveParticles(E), 1);
    E->PostEditChange(FName(u"LODNbParticlesStrategy"));
    EXPECT_EQ(LiveParticles(E), 0);
    EXPECT_TRUE(E->Has2(PEF2_Initialized));
    // The edit names SpawnRate, which left the particle alone above. This time the rebuild comes
    // from the mismatch between capacity 6 and the 4 slots.
    E->ParticleCapacity = 6;
    E->PostEditChange(FName(u"SpawnRate"));
    EXPECT_EQ(E->Particles.Num(), 6);
    E->Scale(2.0f);
    EXPECT_FLOAT_EQ(E->InitialSizeRange.X.Max, 20.0f);
}
