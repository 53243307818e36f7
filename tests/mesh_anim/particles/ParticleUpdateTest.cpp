// The update: sub-steps, ages of new and hidden particles, curves, fades,
// bounces, hit limits, collision spawns, resting and the guards.

#include "ParticleTestSupport.h"

#include "engine/EngineGlobals.h"

namespace
{
// An emitter with one particle at the owner, spawned with Age and updated
// once with dt 0 (its first update takes exactly its age).
UParticleEmitter* OneParticle(UParticleEmitter* E, float Life = 10.0f)
{
    // Keys, flags and rates have to be set before this call, since Initialize and the spawn run
    // here; capacity, lifetime and size are overwritten. The zero-time update uses up the
    // just-spawned hidden state, so the caller's next UpdateParticle takes its own delta and can
    // collide. A size of 1 lets size keys read directly as sizes.
    E->ParticleCapacity = 4;
    E->LifeSpanRange = {Life, Life};
    E->InitialSizeRange = {{1.0f, 1.0f}, {1.0f, 1.0f}, {1.0f, 1.0f}};
    E->Initialize();
    E->SpawnParticle(-1, 0.0f, 0, 0, FVector());
    E->BeginUpdate(0.0f, 0.0f);
    E->UpdateParticle(0, 0.0f);
    return E;
}
} // namespace

TEST_F(ParticleTest, MovementIsIntegratedInStepsOfAtMostAFifthOfASecond)
{
    UParticleEmitter* E = LooseEmitter();
    E->Acceleration = FVector(0.0f, 0.0f, -10.0f);
    E->MaxUpdateDelta = 1.0f;
    OneParticle(E);
    // Velocity changes before position in each step: it goes to -2, -4 and -5, and Z ends at -0.4
    // - 0.8 - 0.5 = -1.7. A single step of 0.5 s would give -2.5, so the result depends on the
    // step size.
    E->UpdateParticle(0, 0.5f);
    // Steps 0.2, 0.2, 0.1: v -= 10 s; z += v s.
    const float Z = -(2.0f * 0.2f) - (4.0f * 0.2f) - (5.0f * 0.1f);
    EXPECT_NEAR(E->Particles[0].Location.Z, Z, 1e-4f);
    EXPECT_NEAR(E->Particles[0].Velocity.Z, -5.0f, 1e-4f);
    EXPECT_NEAR(E->Particles[0].Time, 0.5f, 1e-6f);

    // Velocity keys are read at the end time of each step.
    UParticleEmitter* K = LooseEmitter();
    K->InitialVelocityRange = {{10.0f, 10.0f}, {0.0f, 0.0f}, {0.0f, 0.0f}};
    K->Flags2 |= PEF2_UseVelocityKeys;
    // Key times are fractions of the 10 s lifetime, so 0.02 stands for 0.2 s. The second key would
    // stop the particle; the total of 5 shows that it was stepped over.
    K->VelocityKeys.AddItem({0.02f, FVector(1.0f, 1.0f, 1.0f)});
    K->VelocityKeys.AddItem({0.03f, FVector(0.0f, 0.0f, 0.0f)});
    OneParticle(K);
    // Step 1 ends at 0.2 (key 0.02): scale 1, +2; steps 2 and 3 (keys 0.04,
    // 0.05) find no entry and keep the scale: +2, +1.
    K->UpdateParticle(0, 0.5f);
    EXPECT_NEAR(K->Particles[0].Location.X, 5.0f, 1e-4f);
}

TEST_F(ParticleTest, NewParticlesTakeExactlyTheirAgeAndDoNotCollideAtOnce)
{
    Services.HasFloor = true;
    Services.FloorZ = -0.1f;
    UParticleEmitter* E = LooseEmitter();
    E->ParticleCapacity = 4;
    E->LifeSpanRange = {10.0f, 10.0f};
    E->InitialVelocityRange = {{0.0f, 0.0f}, {0.0f, 0.0f}, {-100.0f, -100.0f}};
    E->Flags |= PEF_UseCollision;
    E->Initialize();
    E->BeginUpdate(0.0f, 0.0f);
    // The age of 0.05 s replaces the delta of 0.7 s: at -100 per second the particle drops 5, not
    // 70. That path crosses the floor at -0.1, so a sweep would have hit it.
    E->SpawnParticle(-1, 0.05f, 0, 0, FVector());
    EXPECT_EQ(E->UpdateParticle(0, 0.7f), PUR_Simulated);
    EXPECT_NEAR(E->Particles[0].Time, 0.05f, 1e-6f);
    EXPECT_NEAR(E->Particles[0].Location.Z, -5.0f, 1e-4f);
    EXPECT_EQ(Services.Sweeps, 0); // it was hidden before this update
    EXPECT_TRUE(E->Particles[0].Flags & PTF_Active);
}

TEST_F(ParticleTest, HiddenParticlesOweTimeAndMoveAtMostMaxUpdateDelta)
{
    UParticleEmitter* E = LooseEmitter();
    E->MaxUpdateDelta = 0.5f;
    E->InitialVelocityRange = {{10.0f, 10.0f}, {0.0f, 0.0f}, {0.0f, 0.0f}};
    OneParticle(E);
    const float X0 = E->Particles[0].Location.X;
    E->LODVisibleThreshold = -1; // every key is above: hidden
    for (int32_t I = 0; I < 3; ++I)
        EXPECT_EQ(E->UpdateParticle(0, 1.0f), PUR_Hidden);
    EXPECT_NEAR(E->Particles[0].PendingTime, 3.0f, 1e-6f);
    EXPECT_TRUE(E->Particles[0].Flags & PTF_Hidden);
    E->LODVisibleThreshold = 255;
    // With a delta of 0, the time comes from the 3 s owed. The age takes all of it, but the
    // movement stops at MaxUpdateDelta: 10 * 0.5 = 5, not 30.
    EXPECT_EQ(E->UpdateParticle(0, 0.0f), PUR_Simulated);
    EXPECT_NEAR(E->Particles[0].Time, 3.0f, 1e-6f);
    EXPECT_NEAR(E->Particles[0].Location.X - X0, 5.0f, 1e-4f);
}

TEST_F(ParticleTest, ColourKeysFadesAndTints)
{
    struct FCase
    {
        float Time;
        uint32_t Flags;
        uint8_t Style;
        FColor Expected;
    };
    // One key at 0.5 (red): red up to it, white after it (no key qualifies).
    const FCase Cases[] = {
        {2.0f, PEF_UseColorScale, 0, FColor(255, 0, 0, 255)},
        {5.0f, PEF_UseColorScale, 0, FColor(255, 0, 0, 255)},
        {7.0f, PEF_UseColorScale, 0, FColor(255, 255, 255, 255)},
        {1.0f, PEF_FadesIn, 0, FColor(255, 255, 255, 102)},  // rel 0.1 of 0.25: 255 x 0.4
        {1.0f, PEF_FadesIn, 2, FColor(102, 102, 102, 255)},  // style 2 fades the colour
        {5.0f, PEF_FadesOut, 0, FColor(255, 255, 255, 127)}, // (1 - 0.5) / (1 - 0)
    };
    for (const FCase& Case : Cases)
    {
        UParticleEmitter* E = LooseEmitter();
        // Each case gets the red key, but the fade cases leave PEF_UseColorScale clear and so
        // start from white. Relative time is Case.Time / 10. The fade-out case gives 255 * 0.5 =
        // 127.5, cut down to 127.
        E->ColourKeys.AddItem({0.5f, FColor(255, 0, 0, 255)});
        E->Flags |= Case.Flags;
        E->RenderStyle = Case.Style;
        E->FadeInUntil = 0.25f;
        E->FadeOutFrom = 0.0f;
        OneParticle(E);
        E->UpdateParticle(0, Case.Time);
        EXPECT_EQ(E->Particles[0].Color, Case.Expected) << "time " << Case.Time << " flags " << Case.Flags;
    }

    // Two keys interpolate; the tint scales the colour.
    UParticleEmitter* E = LooseEmitter();
    E->Flags |= PEF_UseColorScale;
    E->ColourKeys.AddItem({0.0f, FColor(0, 0, 0, 0)});
    E->ColourKeys.AddItem({1.0f, FColor(200, 100, 50, 255)});
    OneParticle(E);
    E->Particles[0].ColourTint = FVector(0.5f, 1.0f, 1.0f);
    E->UpdateParticle(0, 5.0f);
    EXPECT_EQ(E->Particles[0].Color, FColor(50, 50, 25, 127));

    // Equal key times and a zero-width fade never divide by zero.
    UParticleEmitter* Z = LooseEmitter();
    Z->Flags |= PEF_UseColorScale | PEF_FadesIn | PEF_FadesOut;
    Z->ColourKeys.AddItem({0.5f, FColor(10, 10, 10, 10)});
    Z->ColourKeys.AddItem({0.5f, FColor(20, 20, 20, 20)});
    Z->FadeInUntil = 0.0f;
    Z->FadeOutFrom = 1.0f;
    OneParticle(Z);
    // 5 s is relative time 0.5, right on both keys, and the first one wins: 10, not 20. The
    // zero-width fades must leave that colour as it is.
    Z->UpdateParticle(0, 5.0f);
    EXPECT_EQ(Z->Particles[0].Color, FColor(10, 10, 10, 10));
}

TEST_F(ParticleTest, SizeKeysAndAgeShrink)
{
    UParticleEmitter* E = LooseEmitter();
    E->Flags2 |= PEF2_UseSizeKeys;
    E->SizeKeys.AddItem({1.0f, 3.0f});
    OneParticle(E);
    // Before the first key the scale runs from 1 at birth: 1 + (3 - 1) * 0.5 = 2. LargestSizeKey
    // takes the key's own 3, not the size reached so far.
    E->UpdateParticle(0, 5.0f); // halfway from 1 to 3
    EXPECT_NEAR(E->Particles[0].Size.X, 2.0f, 1e-5f);
    E->FinishUpdate(1);
    EXPECT_FLOAT_EQ(E->LargestSizeKey, 3.0f);

    UParticleEmitter* S = LooseEmitter();
    S->Flags2 |= PEF2_UseSizeKeys | PEF2_UseAgeShrink;
    OneParticle(S);
    // The size halves after a tenth of the lifetime, so the shrink isn't a straight line to zero
    // at death, which would leave 0.9.
    S->UpdateParticle(0, 1.0f);
    EXPECT_NEAR(S->Particles[0].Size.X, 0.5f, 1e-6f);
}

TEST_F(ParticleTest, BounceOnAFloorReflectsAndLiftsTheParticle)
{
    Services.HasFloor = true;
    Services.FloorZ = -10.0f;
    UParticleEmitter* E = LooseEmitter();
    E->Flags |= PEF_UseCollision;
    E->CollisionChance = 1.0f;
    E->InitialVelocityRange = {{100.0f, 100.0f}, {0.0f, 0.0f}, {-200.0f, -200.0f}};
    OneParticle(E);
    E->ApplyDistanceLOD(0.0f);
    // The full move of (10, 0, -20) meets the floor halfway, at (5, 0, -10). The bounce turns the
    // Z speed to 200, lifts the particle 0.01 along the normal and drops the rest of the step, so
    // X stays at 5.
    EXPECT_EQ(E->UpdateParticle(0, 0.1f), PUR_Simulated);
    const FParticle& P = E->Particles[0];
    EXPECT_EQ(P.HitCount, 1);
    EXPECT_NEAR(P.Velocity.X, 100.0f, 1e-3f);
    EXPECT_NEAR(P.Velocity.Z, 200.0f, 1e-3f);
    EXPECT_NEAR(P.Location.Z, -9.99f, 1e-4f);
    EXPECT_NEAR(P.Location.X, 5.0f, 1e-3f);
}

TEST_F(ParticleTest, HitLimitsKillOrRespawnAndCollisionsSpawnIntoSiblings)
{
    Services.HasFloor = true;
    Services.FloorZ = -1.0f;
    AEmitter* Actor =
        static_cast<AEmitter*>(UObject::MakeObject(AEmitter::StaticClass(), GetTransientPackage(), FName(), 0));
    // List order matters: E is 0 and Child is 1, the index CollisionSpawnEmitter uses. Child needs
    // its slots before a hit can spawn into it.
    UParticleEmitter* E = AddEmitter<UParticleEmitter>(Actor);
    UParticleEmitter* Child = AddEmitter<UParticleEmitter>(Actor);
    Child->ParticleCapacity = 8;
    Child->LifeSpanRange = {1.0f, 1.0f};
    Child->Initialize();
    E->Flags |= PEF_UseCollision | PEF_LimitHits | PEF_UseChildSpeedScale;
    E->HitLimit = 2;
    E->CollisionSpawnEmitter = 1;
    E->CollisionSpawnAmount = 3;
    E->ChildSpeedScaleRange = {{5.0f, 5.0f}, {5.0f, 5.0f}, {5.0f, 5.0f}};
    E->InitialVelocityRange = {{0.0f, 0.0f}, {0.0f, 0.0f}, {-100.0f, -100.0f}};
    OneParticle(E);
    E->ApplyDistanceLOD(0.0f);
    EXPECT_EQ(E->UpdateParticle(0, 0.1f), PUR_Simulated);
    EXPECT_EQ(LiveParticles(Child), 3);
    // The scale of 5 applies to a unit direction; the reflected velocity of (0, 0, 100) times 5
    // would give 500.
    EXPECT_EQ(Child->Particles[0].Velocity, FVector(0.0f, 0.0f, 5.0f));
    EXPECT_NEAR(Child->Particles[0].Location.Z, -0.99f, 1e-4f);
    // Down again: the second hit reaches the limit.
    E->Particles[0].Velocity = FVector(0.0f, 0.0f, -100.0f);
    EXPECT_EQ(E->UpdateParticle(0, 0.1f), PUR_Dead);
    EXPECT_EQ(LiveParticles(E), 0);
    EXPECT_EQ(E->FreeSlots.Num(), 1);

    // Switched off (low detail): no collision spawns.
    GOptionUseSpawnOnCollision = 0;
    UParticleEmitter* F = AddEmitter<UParticleEmitter>(Actor);
    F->Flags |= PEF_UseCollision;
    F->CollisionSpawnEmitter = 1;
    F->CollisionSpawnAmount = 3;
    F->InitialVelocityRange = {{0.0f, 0.0f}, {0.0f, 0.0f}, {-100.0f, -100.0f}};
    OneParticle(F);
    F->ApplyDistanceLOD(0.0f);
    F->UpdateParticle(0, 0.1f);
    // Nothing updates Child, so the three from E's first hit are still live. The count shows that
    // neither E's killing hit nor F's hit added to them.
    EXPECT_EQ(LiveParticles(Child), 3);
}

TEST_F(ParticleTest, RespawningDeadParticlesIsBoundedPerUpdate)
{
    // A particle that dies at once and respawns forever ends the slot's
    // update after a bounded number of respawns.
    UParticleEmitter* E = LooseEmitter();
    E->Flags |= PEF_RespawnDead;
    E->ParticleCapacity = 2;
    // The lifetime has to be above 0 or the spawn would be refused, yet too short to outlast a
    // step. Each respawn then dies at once, and the cap keeps UpdateSlot from looping forever. The
    // extra 1 in the bound below is the spawn made by hand.
    E->LifeSpanRange = {1e-30f, 1e-30f};
    E->InitialAgeRange = {5.0f, 5.0f};
    E->Initialize();
    E->SpawnParticle(-1, 0.0f, 0, 0, FVector());
    E->BeginUpdate(0.0f, 0.0f);
    EXPECT_EQ(E->UpdateSlot(0, 1.0f), PUR_Respawned);
    EXPECT_LE(E->SpawnCount, MaxRespawnsPerUpdate + 1);

    // A zero lifetime dies on its first update with time; no division by zero.
    UParticleEmitter* Z = LooseEmitter();
    Z->Flags |= PEF_UseColorScale | PEF_FadesIn;
    Z->ColourKeys.AddItem({0.5f, FColor(1, 2, 3, 4)});
    Z->ParticleCapacity = 2;
    Z->LifeSpanRange = {0.0f, 1e-30f};
    Z->Initialize();
    Z->SpawnParticle(-1, 0.0f, 0, 0, FVector());
    // A {0, 0} range is refused at spawn, so the zero is written in afterwards. Relative time
    // would then be 0 / 0.
    Z->Particles[0].Lifetime = 0.0f;
    Z->BeginUpdate(0.0f, 0.0f);
    EXPECT_EQ(Z->UpdateParticle(0, 0.0f), PUR_Simulated);
    EXPECT_EQ(Z->Particles[0].Color, FColor(255, 255, 255, 255));
    EXPECT_EQ(Z->UpdateParticle(0, 0.1f), PUR_Dead);
}

TEST_F(ParticleTest, FullUpdateRestsSlowParticlesAndFinishesWhenAllDied)
{
    UParticleEmitter* E = LooseEmitter();
    E->ParticleCapacity = 3;
    E->LifeSpanRange = {1.0f, 1.0f};
    E->InitialSpawnRate = 30.0f;
    E->Flags2 |= PEF2_RestWhenSlow;
    E->MinSquaredSpeed = 1.0f;
    E->Initialize();
    // 30 * 0.1 = 3 fills the slots in one update. The particles have no speed, and 0 is under
    // MinSquaredSpeed, so they come to rest.
    E->UpdateParticles(0.1f, 0.0f);
    EXPECT_EQ(LiveParticles(E), 3);
    E->UpdateParticles(0.1f, 0.0f);
    EXPECT_EQ(E->ActiveParticleCount, 3);
    EXPECT_TRUE(E->Particles[0].Flags & PTF_Resting);
    EXPECT_FALSE(E->BoundingBox.IsEmpty());
    E->InitialSpawnRemaining = 0;
    // 2 s outlasts the 1 s lifetime, so all three die in one update. With nothing live or owed,
    // the slot bookkeeping starts over: FreeSlots is emptied along with SlotsInUse.
    E->UpdateParticles(2.0f, 0.0f);
    EXPECT_TRUE(E->Has2(PEF2_AllDead));
    EXPECT_EQ(E->SlotsInUse, 0);
    EXPECT_EQ(E->FreeSlots.Num(), 0);
    EXPECT_EQ(GParticleBudgetLive[0], 0);
}

TEST_F(ParticleTest, OrbitsRevolveAboutTheirCentre)
{
    UParticleEmitter* E = LooseEmitter();
    E->Flags |= PEF_UseOrbit;
    E->SpawnPositionOffset = FVector(10.0f, 0.0f, 0.0f);
    E->OrbitRateRange = {{0.0f, 0.0f}, {0.0f, 0.0f}, {0.25f, 0.25f}};
    OneParticle(E);
    // 0.25 turns per second for 1 s carries the offset from (10, 0, 0) to (0, 10, 0).
    E->UpdateParticle(0, 1.0f); // a quarter turn about Z
    EXPECT_NEAR(E->Particles[0].Location.X, 0.0f, 1e-2f);
    EXPECT_NEAR(E->Particles[0].Location.Y, 10.0f, 1e-2f);
}

TEST_F(ParticleTest, PhysicsDrivenParticlesFollowThePhysicsLayer)
{
    Services.Physics = true;
    Services.Audio = true;
    UParticleEmitter* E = LooseEmitter();
    E->Flags |= PEF_UseCollision | PEF_UseNovodexCollision | PEF_DampSpin;
    E->SpinDampingRange = {{0.5f, 0.5f}, {0.5f, 0.5f}, {0.5f, 0.5f}};
    E->SpinRateRange = {{1.0f, 1.0f}, {0.0f, 0.0f}, {0.0f, 0.0f}};
    E->HitSoundMode = 2;
    E->HitSoundChanceRange = {1.0f, 1.0f};
    for (int32_t I = 0; I < 2; ++I)
    {
        FParticleSound Entry;
        Entry.Sound = I == 0 ? static_cast<UObject*>(E) : static_cast<UObject*>(E->Owner);
        Entry.Probability = {1.0f, 1.0f};
        E->SoundEntries.AddItem(Entry);
    }
    E->HitSoundIndexRange = {0.0f, 1.0f};
    OneParticle(E);
    EXPECT_EQ(Services.Registered, std::vector<int32_t>{0});
    ASSERT_TRUE(E->Particles[0].Flags & PTF_PhysicsDriven);

    Services.PhysicsPosition = FVector(1.0f, 2.0f, 3.0f);
    E->BeginUpdate(0.1f, 0.0f);
    E->UpdateParticle(0, 0.1f);
    EXPECT_EQ(E->Particles[0].Location, FVector(1.0f, 2.0f, 3.0f));
    EXPECT_EQ(E->Particles[0].HitCount, 0);

    // A contact the physics layer reported: handled as a hit, not moved by the bounce.
    Services.Contact = {FVector(0.0f, 0.0f, 0.0f), FVector(0.0f, 0.0f, 1.0f)};
    // The flag is set by hand in place of the physics layer. UpdateParticle clears it after the
    // hit, so one contact counts once. The contact lies at the origin, yet the particle keeps the
    // layer's position.
    E->Particles[0].Flags |= PTF_PhysicsContact;
    E->UpdateParticle(0, 0.1f);
    EXPECT_EQ(E->Particles[0].HitCount, 1);
    EXPECT_EQ(E->Particles[0].Location, FVector(1.0f, 2.0f, 3.0f));
    EXPECT_FLOAT_EQ(E->Particles[0].SpinRate.X, 0.5f * 65535.0f);
    EXPECT_FALSE(E->Particles[0].Flags & PTF_PhysicsContact);
    // Hit sounds by hit count: the first hit plays entry 0.
    ASSERT_EQ(Services.Played.size(), 1u);
    EXPECT_EQ(Services.Played[0], E);

    E->KillParticle(0, 0);
    EXPECT_EQ(Services.Released, std::vector<int32_t>{0});

    // Physics-driven particles do not fade by level of detail.
    E->LODNbParticlesStrategy = 2;
    // The edit names SpawnRate, yet PostEditChange also checks the strategy against physics use.
    // Once the service reports no physics, the collision flag goes too.
    E->PostEditChange(FName(u"SpawnRate"));
    EXPECT_EQ(E->LODNbParticlesStrategy, 0);
    Services.Physics = false;
    E->PostEditChange(FName(u"SpawnRate"));
    EXPECT_FALSE(E->Has(PEF_UseNovodexCollision));
}

TEST_F(ParticleTest, OneUpdateMovesAParticleAtMostTenMinutes)
{
    UParticleEmitter* E = LooseEmitter();
    E->MaxUpdateDelta = 1e30f;
    E->InitialVelocityRange = {{1.0f, 1.0f}, {0.0f, 0.0f}, {0.0f, 0.0f}};
    OneParticle(E, 1e9f);
    // The huge MaxUpdateDelta leaves MaxParticleMoveSeconds as the limit. At 0.2 s a step, 5000 s
    // would take 25000 steps; the cap bounds that work while the age still takes the whole time.
    E->UpdateParticle(0, 5000.0f);
    EXPECT_NEAR(E->Particles[0].Time, 5000.0f, 1e-2f);
    EXPECT_NEAR(E->Particles[0].Location.X, MaxParticleMoveSeconds, 1e-2f);
}
