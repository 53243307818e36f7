// Level of detail and budgets: the budget test by detail level, the slot
// count of strategy 1, the thresholds, fades and size of strategy 2, and the
// distance to the local viewer.

#include "ParticleTestSupport.h"

#include "engine/actor/InfoActors.h"

TEST_F(ParticleTest, BudgetsShrinkWithTheDetailLevel)
{
    Services.Detail = 0;
    GParticleBudgetLive[1] = 11; // group 1 at low detail: 35 / 3 = 11
    // Between the two extremes the answer is random, so each is asked a hundred times: a full
    // group must refuse every call and an empty one must admit every call.
    for (int32_t I = 0; I < 100; ++I)
        EXPECT_FALSE(UParticleEmitter::BudgetAllows(1));
    GParticleBudgetLive[1] = 0;
    for (int32_t I = 0; I < 100; ++I)
        EXPECT_TRUE(UParticleEmitter::BudgetAllows(1));
    Services.Detail = 1;
    GParticleBudgetLive[1] = 17; // 35 / 2
    EXPECT_FALSE(UParticleEmitter::BudgetAllows(1));
    Services.Detail = 2;
    int32_t Allowed = 0;
    // With 17 of 35 live, the chance of a yes is 18 / 35, about 0.51, so some 514 of 1000 calls
    // pass. The wide bounds keep the random draw from failing the test.
    for (int32_t I = 0; I < 1000; ++I)
        Allowed += UParticleEmitter::BudgetAllows(1) ? 1 : 0;
    EXPECT_GT(Allowed, 300); // about half of 35 is free
    EXPECT_LT(Allowed, 700);
    EXPECT_EQ(ParticleBudget(0), 32767);
    EXPECT_EQ(ParticleBudget(6), 140);

    // Spawns count into their group and kills count out of it.
    UParticleEmitter* E = LooseEmitter();
    E->ParticleBudgetGroup = 42; // out of range: the last group
    E->ParticleCapacity = 3;
    E->Initialize();
    EXPECT_EQ(E->ParticleBudgetGroup, 7);
    E->SpawnParticle(-1, 0.0f, 0, 0, FVector());
    EXPECT_EQ(GParticleBudgetLive[7], 1);
    E->KillParticle(0, 0);
    EXPECT_EQ(GParticleBudgetLive[7], 0);
}

TEST_F(ParticleTest, StrategyOneSizesTheSlotsByDistanceAtInitialisation)
{
    struct FCase
    {
        float Distance;
        int32_t Limit;
    };
    // The band runs from 1000 to 3000: 2000 is halfway and leaves 50 of 100 slots, 5000 would
    // leave none and is held at LODMinParticles, 500 is nearer than the band and keeps the full
    // capacity.
    for (const FCase& Case : {FCase{2000.0f, 50}, FCase{5000.0f, 10}, FCase{500.0f, 100}})
    {
        SCOPED_TRACE(Case.Distance);
        MakeLevel(FVector(Case.Distance, 0.0f, 0.0f));
        AEmitter* Actor = SpawnEmitter();
        UParticleEmitter* E = AddEmitter<UParticleEmitter>(Actor);
        E->LODNbParticlesStrategy = 1;
        E->LODNbParticlesReduceDistance = {1000.0f, 3000.0f};
        E->ParticleCapacity = 100;
        E->LODMinParticles = 10;
        // Initialize works out the limit from the strategy, band, capacity and minimum, so all of
        // them have to be set by now.
        E->Initialize();
        EXPECT_EQ(E->ParticleLimit, Case.Limit);
        EXPECT_EQ(E->Particles.Num(), Case.Limit);
        EXPECT_EQ(E->InitialSpawnRemaining, Case.Limit);
    }
}

TEST_F(ParticleTest, StrategyTwoFadesParticlesOutByTheirKey)
{
    UParticleEmitter* E = LooseEmitter();
    E->LODNbParticlesStrategy = 2;
    E->LODNbParticlesReduceDistance = {1000.0f, 2000.0f};
    E->Flags |= PEF_LODFade;
    E->LODFadeWidth = 32;
    E->ParticleCapacity = 4;
    E->LifeSpanRange = {10.0f, 10.0f};
    E->Initialize();
    // 1500 is halfway through the band: half of 255 gives the threshold 127, and the fade width of
    // 32 puts the visible threshold at 159.
    E->ApplyDistanceLOD(1500.0f);
    EXPECT_EQ(E->LODThreshold, 127);
    EXPECT_EQ(E->LODVisibleThreshold, 159);

    struct FCase
    {
        uint8_t Key;
        int32_t Result;
        uint8_t Alpha;
    };
    // Key 127 sits at the start of the fade and gives alpha 127. Key 143 is 16 of 32 into it, so
    // the alpha halves to 63. Key 160 lies past 159 and is hidden.
    for (const FCase& Case : {FCase{127, PUR_Simulated, 127}, FCase{143, PUR_Simulated, 63}, FCase{160, PUR_Hidden, 0}})
    {
        SCOPED_TRACE(int(Case.Key));
        const int32_t Slot = E->SpawnParticle(-1, 0.0f, 0, 0, FVector());
        ASSERT_GE(Slot, 0);
        E->Particles[Slot].LODKey = Case.Key;
        EXPECT_EQ(E->UpdateParticle(Slot, 0.0f), Case.Result);
        if (Case.Result == PUR_Simulated)
        {
            EXPECT_EQ(E->Particles[Slot].Color.A, Case.Alpha);
        }
        E->KillParticle(Slot, 1);
    }

    // Low detail halves both distances; far sizes shrink to the far percent.
    Services.Detail = 0;
    E->Flags |= PEF_LODSizeScaling;
    E->LODFarSizePercent = 50.0f;
    // The halved band is 500 to 1000, so its near end still gives 255 and size 1, and its far end
    // gives 0 and 50 percent.
    E->ApplyDistanceLOD(500.0f);
    EXPECT_EQ(E->LODThreshold, 255);
    EXPECT_FLOAT_EQ(E->LODSizeScale, 1.0f);
    E->ApplyDistanceLOD(1000.0f);
    EXPECT_EQ(E->LODThreshold, 0);
    EXPECT_EQ(E->LODVisibleThreshold, 32);
    EXPECT_FLOAT_EQ(E->LODSizeScale, 0.5f);
    // Extended past the band, the threshold would keep falling far beyond what an int32_t holds;
    // it stops at -1024, and the size stays at its far value.
    E->ApplyDistanceLOD(1e30f);
    EXPECT_EQ(E->LODThreshold, -1024);
    EXPECT_FLOAT_EQ(E->LODSizeScale, 0.5f);

    // A band of no width never divides by zero.
    E->LODNbParticlesReduceDistance = {1000.0f, 1000.0f};
    E->ApplyDistanceLOD(999.0f);
    EXPECT_GE(E->LODThreshold, -1024);
}

TEST_F(ParticleTest, GuaranteedParticlesIgnoreTheThresholdAndMoveScaled)
{
    UParticleEmitter* E = LooseEmitter();
    E->LODNbParticlesStrategy = 2;
    E->LODNbParticlesReduceDistance = {0.0f, 1.0f};
    E->LODMinParticles = 1;
    E->GuaranteedSpeedScale = 0.5f;
    E->InitialVelocityRange = {{10.0f, 10.0f}, {0.0f, 0.0f}, {0.0f, 0.0f}};
    E->ParticleCapacity = 2;
    E->LifeSpanRange = {10.0f, 10.0f};
    E->Initialize();
    E->ApplyDistanceLOD(100.0f); // threshold far below every key
    E->SpawnParticle(-1, 0.0f, 0, 0, FVector());
    E->SpawnParticle(-1, 0.0f, 0, 0, FVector());
    // Key 0 is the lowest a uint8_t can hold, yet the threshold hides slot 1. Slot 0 is shown
    // because it lies below LODMinParticles.
    E->Particles[1].LODKey = 0;
    EXPECT_EQ(E->UpdateParticle(0, 0.0f), PUR_Simulated);
    EXPECT_EQ(E->UpdateParticle(1, 0.0f), PUR_Hidden);
    // One second at speed 10, scaled by 0.5 for a guaranteed particle, moves it 5 units.
    EXPECT_EQ(E->UpdateParticle(0, 1.0f), PUR_Simulated);
    EXPECT_NEAR(E->Particles[0].Location.X, 5.0f, 1e-4f);
}

TEST_F(ParticleTest, CollisionChanceFallsWithDistance)
{
    UParticleEmitter* E = LooseEmitter();
    E->CollisionChance = 0.5f;
    E->ApplyDistanceLOD(0.0f);
    EXPECT_EQ(E->CollisionChanceThreshold, 32767);
    E->Flags |= PEF_CollisionChanceByDistance;
    E->CollisionLODDistance = {100.0f, 300.0f};
    // 200 is halfway through the collision band, so the chance of 0.5 drops to 0.25: on the 16-bit
    // scale, 32767 becomes 16383.
    E->ApplyDistanceLOD(200.0f);
    EXPECT_EQ(E->CollisionChanceThreshold, 16383);
    E->ApplyDistanceLOD(400.0f);
    EXPECT_EQ(E->CollisionChanceThreshold, 0);
    E->CollisionLODDistance = {100.0f, 100.0f}; // no band: a step at its distance
    E->ApplyDistanceLOD(50.0f);
    EXPECT_EQ(E->CollisionChanceThreshold, 32767);
}

TEST_F(ParticleTest, DistanceToTheViewerComesFromTheLocalController)
{
    // Offsets of 300 and 400 on two axes are the sides of a right triangle with a hypotenuse of
    // 500.
    MakeLevel(FVector(0.0f, 300.0f, 400.0f));
    AEmitter* Actor = SpawnEmitter();
    EXPECT_FLOAT_EQ(UParticleEmitter::DistanceToViewer(Actor), 500.0f);
    Info->LocalPlayerController = nullptr; // a dedicated server: full detail
    EXPECT_FLOAT_EQ(UParticleEmitter::DistanceToViewer(Actor), 0.0f);
    EXPECT_FLOAT_EQ(UParticleEmitter::DistanceToViewer(nullptr), 0.0f);
}
