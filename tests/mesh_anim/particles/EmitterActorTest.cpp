// The emitter actor ticking in a level: spawning through the level tick,
// finishing and destruction, kill, unrendered ageing, pause, warm-up,
// auto-reset, restart, and its natives.

#include "ParticleTestSupport.h"

#include "mesh_anim/particles/ParticleClasses.h"
#include "object/objects/NativeTables.h"

namespace
{
// Runs emitter actors through ticks of a test level and compares spawned and living particles with
// counts worked out from rate, time and capacity. Emitters are set up between being added and the
// first tick, because that tick initialises the actor and its emitters. The level limits a tick to
// 0.4 s, so longer spans are made of several ticks. Finishing takes steps: the particles die, the
// emitter is marked as all dead, and a later tick destroys, resets or restarts the effect. Natives
// are looked up by name and called directly, without a script frame.
UParticleEmitter* Stream(UParticleEmitter* E, float Rate, int32_t Capacity, float Life)
{
    E->InitialSpawnRate = Rate;
    E->ParticleCapacity = Capacity;
    E->LifeSpanRange = {Life, Life};
    return E;
}

// Searches the rows one by one and returns null for an unknown name. The callers below call the
// result at once, so the name must be in the table.
FNativeFunction FindNative(const char16_t* Name)
{
    int32_t Count = 0;
    const FNativeFunctionRow* Rows = GetParticleNativeBodies(Count);
    for (int32_t I = 0; I < Count; ++I)
        if (std::u16string(Rows[I].FunctionName) == Name)
            return Rows[I].Entry;
    return nullptr;
}
} // namespace

TEST_F(ParticleTest, EmitterActorSpawnsThroughTheLevelTick)
{
    MakeLevel();
    AEmitter* Actor = SpawnEmitter(FVector(10.0f, 0.0f, 0.0f));
    ASSERT_NE(Actor, nullptr);
    // At 10 a second, 0.4 s give 4 particles and 0.6 s give 6, both below the capacity of 10.
    UParticleEmitter* E = Stream(AddEmitter<UParticleEmitter>(Actor), 10.0f, 10, 5.0f);
    Tick(0.4f); // the level's longest tick
    EXPECT_EQ(Actor->ActorInitialized, 1);
    EXPECT_NE(Actor->ParticleMaterial, nullptr);
    EXPECT_TRUE(E->Has2(PEF2_Initialized));
    EXPECT_EQ(LiveParticles(E), 4);
    EXPECT_TRUE(E->Has2(PEF2_RenderPending));
    EXPECT_FALSE(Actor->BoundingBox.IsEmpty());
    // The box is in world space: the particles start at the actor, whose X is 10.
    EXPECT_FLOAT_EQ(Actor->BoundingBox.Min.X, 10.0f);
    Tick(0.2f);
    EXPECT_EQ(LiveParticles(E), 6);

    // The renderer's draw: every emitter not disabled is asked to draw.
    EXPECT_EQ(Actor->RenderEmitters(FParticleScene(), {}, {}, nullptr), 0);
    // The draw clears the mark although it drew nothing for want of a render interface.
    EXPECT_FALSE(E->Has2(PEF2_RenderPending));
}

TEST_F(ParticleTest, EffectIsDestroyedOnceEveryEmitterFinished)
{
    MakeLevel();
    AEmitter* Actor = SpawnEmitter();
    Actor->EmitterActorFlags = EAF_DestroyWhenDone;
    // The capacity of 2 is reached after 0.1 s at 20 a second, and no particle is replaced when it
    // dies.
    UParticleEmitter* E = Stream(AddEmitter<UParticleEmitter>(Actor), 20.0f, 2, 0.2f);
    Tick(0.1f);
    EXPECT_EQ(LiveParticles(E), 2);
    // Longer than the life of 0.2 s, so both particles die here. The actor outlives this tick and
    // is destroyed in the next.
    Tick(0.4f);
    EXPECT_TRUE(E->Has2(PEF2_AllDead));
    EXPECT_TRUE(IsAlive(Actor));
    Tick(0.1f);
    EXPECT_FALSE(IsAlive(Actor));

    // A second emitter still in its start delay keeps the effect.
    AEmitter* Waiting = SpawnEmitter();
    Waiting->EmitterActorFlags = EAF_DestroyWhenDone;
    Stream(AddEmitter<UParticleEmitter>(Waiting), 20.0f, 2, 0.2f);
    UParticleEmitter* Late = Stream(AddEmitter<UParticleEmitter>(Waiting), 20.0f, 2, 0.2f);
    // The delay is far longer than the 1.6 s ticked below. The first emitter finishes in that
    // time, the second has not begun, and that must count as unfinished.
    Late->StartDelayRange = {100.0f, 100.0f};
    for (int32_t I = 0; I < 4; ++I)
        Tick(0.4f);
    EXPECT_TRUE(IsAlive(Waiting));
    EXPECT_EQ(LiveParticles(Late), 0);
}

TEST_F(ParticleTest, KillStopsRespawningAndTheEffectEndsItself)
{
    MakeLevel();
    AEmitter* Actor = SpawnEmitter();
    UParticleEmitter* E = Stream(AddEmitter<UParticleEmitter>(Actor), 20.0f, 4, 0.3f);
    E->Flags |= PEF_RespawnDead;
    // With respawning on, dead particles would be replaced without end, so the effect could not
    // finish unless the kill stopped it.
    E->SpawnRate = 20.0f;
    Tick(0.2f);
    // 20 a second for 0.2 s fill the capacity of 4.
    EXPECT_EQ(LiveParticles(E), 4);
    // The kill stops new particles and marks the actor for destruction, but it leaves the living
    // ones to run out their life.
    FindNative(u"execKill")(Actor, nullptr, nullptr, nullptr);
    EXPECT_TRUE(Actor->EmitterActorFlags & EAF_DestroyWhenDone);
    EXPECT_EQ(E->SpawningStopped, 1);
    EXPECT_FALSE(E->Has(PEF_RespawnDead));
    Tick(0.2f);
    // The youngest particles have not reached their 0.3 s yet, so the actor has to stay.
    EXPECT_TRUE(IsAlive(Actor));
    // The loop ends with the actor, or after four ticks if it fails to go.
    for (int32_t I = 0; I < 4 && IsAlive(Actor); ++I)
        Tick(0.2f);
    EXPECT_FALSE(IsAlive(Actor));
}

TEST_F(ParticleTest, UnrenderedEmittersOnlyAgeUntilDrawnAgain)
{
    MakeLevel();
    AEmitter* Actor = SpawnEmitter();
    UParticleEmitter* E = Stream(AddEmitter<UParticleEmitter>(Actor), 10.0f, 100, 50.0f);
    E->SpawnRate = 10.0f;
    // Up to half a second without a draw the emitter still gets full updates.
    E->UnrenderedFullUpdateTime = 0.5f;
    Tick(0.3f); // full (nothing pending yet)
    Tick(0.3f); // full: 0.3 unrendered
    const int32_t Spawned = E->SpawnCount;
    // Two full ticks of 0.3 s at 10 a second.
    EXPECT_EQ(Spawned, 6);
    Tick(0.3f); // 0.6 unrendered: ageing only, nothing spawns
    EXPECT_EQ(E->SpawnCount, Spawned);
    // The time is not applied but kept on the particle for the next full update.
    EXPECT_NEAR(E->Particles[0].PendingTime, 0.3f, 1e-5f);
    // The draw ends the undrawn spell, so the next tick is a full one.
    Actor->RenderEmitters(FParticleScene(), {}, {}, nullptr);
    Tick(0.3f);
    // Just this tick's 3 particles: the 0.3 s spent ageing do not spawn anything afterwards.
    EXPECT_EQ(E->SpawnCount, Spawned + 3);
}

TEST_F(ParticleTest, PausedTicksRunOnlyTheActorsOwnTick)
{
    MakeLevel();
    AEmitter* Actor = SpawnEmitter();
    UParticleEmitter* E = Stream(AddEmitter<UParticleEmitter>(Actor), 10.0f, 10, 5.0f);
    // Called directly, with 1 for paused. The actor initialises itself, while its emitters are
    // left untouched.
    EXPECT_EQ(Actor->TickEmitters(0.5f, 1), 1);
    EXPECT_EQ(Actor->ActorInitialized, 1);
    EXPECT_EQ(LiveParticles(E), 0);
    EXPECT_FALSE(E->Has2(PEF2_Initialized));
}

TEST_F(ParticleTest, WarmupAdvancesTheEmitterBeforeItsFirstUpdate)
{
    MakeLevel();
    AEmitter* Actor = SpawnEmitter();
    UParticleEmitter* E = Stream(AddEmitter<UParticleEmitter>(Actor), 10.0f, 100, 0.0f);
    // Replaces the life of 0 given above. The mean of 2 and 4 is 3 s, and the whole of it is used
    // as warm-up at a fraction of 1.
    E->LifeSpanRange = {2.0f, 4.0f};
    E->Flags2 |= PEF2_Warmup;
    E->WarmupLifetimeFraction = 1.0f;
    Tick(0.1f);
    EXPECT_TRUE(E->Has2(PEF2_WarmupDone));
    EXPECT_EQ(E->SpawnCount, 31); // 3 s of warm-up and 0.1 s of the tick at 10 per second
    Tick(0.1f);
    // One more for 0.1 s: the warm-up does not run a second time.
    EXPECT_EQ(E->SpawnCount, 32);
}

TEST_F(ParticleTest, FinishedEmittersResetDisableOrRestartTheEffect)
{
    MakeLevel();
    AEmitter* Actor = SpawnEmitter();
    UParticleEmitter* Auto = Stream(AddEmitter<UParticleEmitter>(Actor), 20.0f, 2, 0.2f);
    Auto->Flags |= PEF_AutoResetWhenFinished;
    // Both ends of the range are equal, so the random delay is a known 0.5 s.
    Auto->RestartDelayRange = {0.5f, 0.5f};
    UParticleEmitter* Once = Stream(AddEmitter<UParticleEmitter>(Actor), 20.0f, 2, 0.2f);
    Once->Flags |= PEF_DisableWhenFinished;
    Tick(0.1f);
    Tick(0.4f); // all died: the countdown starts in the same tick (0.5 - 0.4)
    EXPECT_TRUE(Auto->Has2(PEF2_AllDead));
    EXPECT_TRUE(Once->Has(PEF_Disabled));
    EXPECT_NEAR(Auto->AutoResetCountdown, 0.1f, 1e-5f);
    // 0.2 s exceed the 0.1 s left. The reset clears the dead mark, and the new particles are
    // counted after the tick that follows.
    Tick(0.2f); // the countdown runs out: reset
    EXPECT_FALSE(Auto->Has2(PEF2_AllDead));
    Tick(0.1f);
    EXPECT_EQ(LiveParticles(Auto), 2);
    // The other emitter disabled itself when it finished, so it does not come back with its
    // neighbour.
    EXPECT_EQ(LiveParticles(Once), 0);

    // RestartWhenDone resets every emitter once the timer ran out.
    AEmitter* Restart = SpawnEmitter();
    Restart->EmitterActorFlags = EAF_RestartWhenDone;
    Restart->RestartTimerRange = {0.4f, 0.4f};
    UParticleEmitter* R = Stream(AddEmitter<UParticleEmitter>(Restart), 20.0f, 2, 0.2f);
    Tick(0.1f);
    Tick(0.4f);
    // 0.3 s are short of the timer's 0.4 s, so the emitter is still dead; the second 0.3 s run the
    // timer out.
    Tick(0.3f);
    EXPECT_TRUE(R->Has2(PEF2_AllDead));
    Tick(0.3f);
    EXPECT_FALSE(R->Has2(PEF2_AllDead));
    Tick(0.1f);
    EXPECT_EQ(LiveParticles(R), 2);
}

TEST_F(ParticleTest, NativesTriggerAndSwitchTheNetworkRole)
{
    MakeLevel();
    AEmitter* Actor = SpawnEmitter();
    // With a rate of 0, all particles must come from the trigger.
    UParticleEmitter* E = Stream(AddEmitter<UParticleEmitter>(Actor), 0.0f, 10, 5.0f);
    E->Flags |= PEF_Disabled;
    E->TriggerSpawnRange = {3.0f, 3.0f};
    E->TriggeredSpawnRate = 100.0f;
    FindNative(u"execReplicateTrigger")(Actor, nullptr, nullptr, nullptr);
    EXPECT_FALSE(E->Has(PEF_Disabled));
    // The trigger enables the emitter and puts the 3 particles on a budget. The triggered rate
    // would give 10 in the next 0.1 s, but the budget ends the burst at 3.
    EXPECT_EQ(E->TriggeredBudget, 3);
    Tick(0.1f);
    EXPECT_EQ(LiveParticles(E), 3);
    EXPECT_EQ(E->TriggeredBudget, 0);

    // The flag must be set before PreBeginPlay, which reads it to choose the role.
    Actor->EmitterRuntimeFlags |= ERF_SimulatedOnClients;
    FindNative(u"execPreBeginPlay")(Actor, nullptr, nullptr, nullptr);
    EXPECT_EQ(Actor->msNetwork.RemoteRole, 2);
    // onSMS calls the script's ReplicateTrigger; a class without one does nothing.
    FindNative(u"execonSMS")(Actor, nullptr, nullptr, nullptr);
}

TEST_F(ParticleTest, DrawOfAnUninitialisedActorOnlyInitialises)
{
    MakeLevel();
    AEmitter* Actor = SpawnEmitter();
    Stream(AddEmitter<UParticleEmitter>(Actor), 10.0f, 10, 5.0f);
    // No tick has run yet, so the draw itself has to initialise the actor, and it returns 0 draws.
    EXPECT_EQ(Actor->RenderEmitters(FParticleScene(), {}, {}, nullptr), 0);
    EXPECT_EQ(Actor->ActorInitialized, 1);
}

TEST_F(ParticleTest, SlowStreamsStartEvenWhenTheirFirstFramesSpawnNothing)
{
    // Five particles a second at 20 frames a second: the first frames spawn
    // none, and the emitter must not count as finished before its first.
    MakeLevel();
    AEmitter* Actor = SpawnEmitter();
    Actor->EmitterActorFlags = EAF_DestroyWhenDone;
    // A rate of 0 with the automatic flag has the rate worked out: a capacity of 10 over a mean
    // life of 2 s is 5 a second.
    UParticleEmitter* E = Stream(AddEmitter<UParticleEmitter>(Actor), 0.0f, 10, 1.0f);
    E->Flags |= PEF_AutoInitialSpawn;
    E->LifeSpanRange = {1.0f, 3.0f};
    // A quarter of a particle, so none appears.
    Tick(0.05f);
    EXPECT_FALSE(E->Has2(PEF2_AllDead));
    for (int32_t I = 0; I < 4; ++I)
        Tick(0.05f);
    // Five ticks make 0.25 s, which is 1.25 particles, so one has been spawned.
    EXPECT_EQ(E->SpawnCount, 1);
    EXPECT_TRUE(IsAlive(Actor));

    // An emitter that can never spawn is finished at once.
    AEmitter* Idle = SpawnEmitter();
    Idle->EmitterActorFlags = EAF_DestroyWhenDone;
    // The same rate of 0, but without the automatic flag, so no particle can ever come.
    Stream(AddEmitter<UParticleEmitter>(Idle), 0.0f, 10, 1.0f);
    Tick(0.05f);
    Tick(0.05f);
    EXPECT_FALSE(IsAlive(Idle));
}

TEST_F(ParticleTest, ActorForcesTurnOnCollisionSizedToTheParticles)
{
    MakeLevel();
    AEmitter* Actor = SpawnEmitter(FVector(0.0f, 0.0f, 0.0f));
    UParticleEmitter* E = Stream(AddEmitter<UParticleEmitter>(Actor), 10.0f, 4, 5.0f);
    E->Flags |= PEF_TakesActorForces;
    // The offset is 50 from the actor in the plane, as 30 and 40 are the sides of a right
    // triangle, and 10 in height. With the factor of 1.2 the cylinder becomes 60 by 12.
    E->SpawnPositionOffset = FVector(30.0f, 40.0f, 10.0f);
    Tick(0.2f);
    EXPECT_TRUE(Actor->EmitterRuntimeFlags & ERF_ForceCollision);
    EXPECT_TRUE(Actor->GetCollideActors());
    EXPECT_NEAR(Actor->ForceCollisionRadius, 60.0f, 1e-3f); // 50 x 1.2
    EXPECT_NEAR(Actor->ForceCollisionHeight, 12.0f, 1e-3f);
    // The computed size must also reach the actor's own collision, not just the emitter's record
    // of it.
    EXPECT_FLOAT_EQ(Actor->msCollision.CollisionRadius, Actor->ForceCollisionRadius);
    E->Flags &= ~PEF_TakesActorForces;
    // The flag is looked at again in each tick, so collision goes off once no emitter asks for it.
    Tick(0.1f);
    EXPECT_FALSE(Actor->EmitterRuntimeFlags & ERF_ForceCollision);
    EXPECT_FALSE(Actor->GetCollideActors());
}
