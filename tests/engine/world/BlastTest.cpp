// Blasts and simulated explosions, the physics contact reactions and the
// gradient noise tables.

#include "WorldTestSupport.h"

#include "core/Random.h"
#include "engine/collision/CheckHit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>

namespace
{
using BlastTest = WorldTest;

AImpulseProbe* MakeBomb(WorldTest* Test, AImpulseProbe* Probe, int32_t Radius, int32_t Inner, int32_t Damage)
{
    (void)Test;
    Probe->bExplosive = true;
    Probe->Explosive.Radius = Radius;
    Probe->Explosive.InnerRadius = Inner;
    Probe->Explosive.Damage = Damage;
    Probe->Explosive.DamageType = 9;
    return Probe;
}

TEST_F(BlastTest, ABlastPushesTheActorsInRange)
{
    AImpulseProbe* Bomb = MakeBomb(this, SpawnProbe(FVector(500, 500, 100)), 300, 100, 20);
    AImpulseProbe* Close = SpawnProbe(FVector(550, 500, 100));   // inside the inner radius
    AImpulseProbe* Edge = SpawnProbe(FVector(500, 600, 100));    // exactly at the inner radius
    AImpulseProbe* Middle = SpawnProbe(FVector(700, 500, 100));  // half way out
    AImpulseProbe* Outside = SpawnProbe(FVector(500, 800, 100)); // distance² = radius²: left alone
    Level->ApplyBlastToActors(Bomb, Close, 3, FVector());

    ASSERT_EQ(Close->Impulses.size(), 1u);
    EXPECT_EQ(Close->Impulses[0].Strength, 20);
    EXPECT_EQ(Close->Impulses[0].Type, 9);
    EXPECT_EQ(Close->Impulses[0].Instigator, Close);
    EXPECT_NEAR(Close->Impulses[0].Impulse.X, 20.0f, 1e-3f); // along the push, length min(strength, 50)
    EXPECT_EQ(Close->Impulses[0].Location, Close->msPosition.Location);

    ASSERT_EQ(Edge->Impulses.size(), 1u);
    EXPECT_EQ(Edge->Impulses[0].Strength, 60); // the falloff zone: 3 x damage at its start
    EXPECT_NEAR(Edge->Impulses[0].Impulse.Y, 50.0f, 1e-3f);
    EXPECT_EQ(Edge->Impulses[0].Type, 9); // actors that are not pawns keep the record's type

    ASSERT_EQ(Middle->Impulses.size(), 1u);
    EXPECT_EQ(Middle->Impulses[0].Strength, 30);
    EXPECT_TRUE(Outside->Impulses.empty());
    // The bomb is gone.
    EXPECT_TRUE(Bomb->IsBeingDeleted());
    EXPECT_TRUE(Bomb->Explosive.ExplosiveFlags & Explosive_Exploded);
}

TEST_F(BlastTest, RecordsWithoutAnOuterRadiusBeyondTheInnerOneGiveNoFalloffStrength)
{
    // An outer radius equal to the inner one, and no outer radius at all:
    // past the inner radius the strength is 0, never an undefined number.
    for (const int32_t Radius : {100, 0})
    {
        AImpulseProbe* Bomb = MakeBomb(this, SpawnProbe(FVector(500, 500, 100)), Radius, 100, 20);
        AImpulseProbe* Target = SpawnProbe(FVector(500, 599, 100));
        AImpulseProbe* Far = SpawnProbe(FVector(500, 900, 100));
        Level->ApplyBlastToActors(Bomb, nullptr, 3, FVector());
        ASSERT_EQ(Target->Impulses.size(), 1u) << Radius;
        EXPECT_EQ(Target->Impulses[0].Strength, 20);
        EXPECT_EQ(Far->Impulses.size(), Radius == 0 ? 1u : 0u);
        if (Radius == 0)
        {
            EXPECT_EQ(Far->Impulses[0].Strength, 0);
            EXPECT_TRUE(std::isfinite(Far->Impulses[0].Impulse.Length()));
        }
        Level->DestroyLevelActor(Target);
        Level->DestroyLevelActor(Far);
    }
}

TEST_F(BlastTest, ExplodedNeighboursAndRecordlessActors)
{
    AImpulseProbe* Plain = SpawnProbe(FVector(500, 500, 100));
    Level->ApplyBlastToActors(Plain, nullptr, 3, FVector()); // no record: nothing, not destroyed
    EXPECT_FALSE(Plain->IsBeingDeleted());

    AImpulseProbe* First = MakeBomb(this, SpawnProbe(FVector(300, 300, 100)), 500, 50, 10);
    AImpulseProbe* Second = MakeBomb(this, SpawnProbe(FVector(350, 300, 100)), 500, 50, 10);
    Second->Explosive.ExplosiveFlags |= Explosive_Exploded;
    Level->ApplyBlastToActors(First, nullptr, 3, FVector());
    EXPECT_TRUE(Second->Impulses.empty());
    EXPECT_EQ(Plain->Impulses.size(), 1u);
}

TEST_F(BlastTest, PawnsAreReachedOnlyInSight)
{
    AImpulseController* SeenController = nullptr;
    AImpulseController* HiddenController = nullptr;
    APawn* Seen = SpawnPawn(FVector(700, 500, 100), &SeenController);
    // Below the step's top, behind its face: the step hides it from a blast low over the lower floor.
    APawn* Hidden = SpawnPawn(FVector(1100, 500, 100), &HiddenController);
    ASSERT_NE(Seen, nullptr);
    ASSERT_NE(Hidden, nullptr);
    AImpulseProbe* Wall = SpawnProbe(FVector(1000, 500, 100), 60.0f, 100.0f); // a solid pillar between
    (void)Wall;
    AImpulseProbe* Bomb = MakeBomb(this, SpawnProbe(FVector(600, 500, 100), 5.0f, 5.0f), 0, 50, 10);
    Level->ApplyBlastToActors(Bomb, nullptr, 4, FVector());
    ASSERT_EQ(SeenController->Impulses.size(), 1u);
    EXPECT_EQ(SeenController->Impulses[0].Kind, 4);
    EXPECT_EQ(SeenController->Impulses[0].BlastKind, 4);
    EXPECT_EQ(SeenController->Impulses[0].Source, Bomb);
    EXPECT_EQ(SeenController->Impulses[0].Type, 1);
    EXPECT_TRUE(HiddenController->Impulses.empty());

    // The simulated explosion stuns the pawns that see its point and frees held pawns.
    Seen->HeldPawn = Hidden;
    Hidden->HoldingPawn = Seen;
    Level->ApplySimulatedExplosion(FVector(600, 500, 100), 0.0f);
    ASSERT_EQ(SeenController->Impulses.size(), 2u);
    EXPECT_EQ(SeenController->Impulses[1].Strength, 101);
    EXPECT_EQ(SeenController->Impulses[1].Type, 7);
    EXPECT_NEAR(SeenController->Impulses[1].Impulse.Length(), 30.0f, 1e-3f);
    EXPECT_EQ(Seen->HeldPawn, nullptr);
    EXPECT_EQ(Hidden->HoldingPawn, nullptr);
    EXPECT_EQ(HiddenController->Impulses.size(), 1u); // reached through the hold
}

TEST_F(BlastTest, ContactReactions)
{
    UClass* ProjectileClass = MakeActorClass(u"Projectile", {});
    AActor* Shot = Spawn(ProjectileClass);
    AImpulseProbe* Crate = SpawnProbe(FVector(300, 300, 100));
    APawn* Pawn = SpawnPawn(FVector(500, 500, 100));
    FPhysicsContact Contact;
    Contact.ActorA = Shot;
    Contact.ActorB = Pawn;
    Level->NotifyProjectileContact(Contact);
    EXPECT_FALSE(Shot->msPhysics.PhysicsFlags & 0x1); // a projectile touching a pawn is not marked
    Contact.ActorB = Crate;
    Level->NotifyProjectileContact(Contact);
    EXPECT_TRUE(Shot->msPhysics.PhysicsFlags & 0x1);

    FPhysicsContact Bump;
    Bump.ActorA = Pawn;
    Bump.ActorB = Crate;
    Level->NotifyPhysicsContact(Bump);
    EXPECT_EQ(Crate->SoundsStarted, 1);
    EXPECT_TRUE(Crate->msPhysics.PhysicsFlags & 0x1);
}

TEST_F(BlastTest, NoiseTablesRepeatForTheSameGeneratorState)
{
    GRandomValue = 0x811C9DC5u;
    GRandomStep = 1234;
    auto First = std::make_unique<FNoiseTables>();
    BuildNoiseTables(*First);
    GRandomValue = 0x811C9DC5u;
    GRandomStep = 1234;
    auto Second = std::make_unique<FNoiseTables>();
    BuildNoiseTables(*Second);
    EXPECT_TRUE(
        std::equal(std::begin(First->Permutation), std::end(First->Permutation), std::begin(Second->Permutation)));
    EXPECT_EQ(First->Gradient3[17], Second->Gradient3[17]);
    std::vector<int32_t> Sorted(First->Permutation, First->Permutation + 256);
    std::sort(Sorted.begin(), Sorted.end());
    for (int32_t I = 0; I < 256; ++I)
        EXPECT_EQ(Sorted[size_t(I)], I);
    for (int32_t K = 0; K < 258; ++K)
    {
        EXPECT_EQ(First->Permutation[256 + K], First->Permutation[K]);
        EXPECT_EQ(First->Gradient1[256 + K], First->Gradient1[K]);
    }
    EXPECT_NEAR(First->Gradient3[5].Length(), 1.0f, 1e-5f);
    EXPECT_NEAR(std::hypot(First->Gradient2[9][0], First->Gradient2[9][1]), 1.0f, 1e-5f);
}
} // namespace
