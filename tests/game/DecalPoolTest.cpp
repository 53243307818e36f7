// The pooled bullet decals: a grazing hit's decal turned to 53.13 degrees
// from the normal, a shot from behind that gives no angle, three hits on one
// spot growing one decal level by level and absorbing a smaller neighbour, a
// full-grown decal kept as it is, and a full pool reusing the decal farthest
// from the player.

#include "game/weapons/DecalPool.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

namespace
{
constexpr float Degrees = 57.29578f;

// A pool of decals with sizes 1, 2, 3, 4, 5 for levels 0 to 4.
struct FPool
{
    FDecalPool Decals;
    FPool()
    {
        for (int32_t Slot = 0; Slot < DecalPoolSize; ++Slot)
        {
            FPooledDecal D;
            for (int32_t L = 0; L <= DecalMaxLevel; ++L)
                D.Sizes[L] = float(L + 1);
            Decals.Set(Slot, D);
        }
    }
    // One hit head-on against a wall facing -X, at Hit.
    FDecalChoice Shoot(const FVector& Hit, const FVector& Player = FVector())
    {
        const FVector Normal(-1, 0, 0), Direction(1, 0, 0);
        const FDecalFacing Facing = ComputeDecalFacing(Normal, Direction);
        FDecalChoice Choice = ChooseDecalSlot(Decals, Hit, Decals[0].Sizes[0] / Facing.Cosine, Facing.Cosine, Player,
                                              !Facing.bMerge);
        for (int32_t Freed : Choice.Freed)
            Decals.Free(Freed);
        if (Choice.bPlace)
            Decals.Place(Choice.Slot, Choice.Center, Choice.Level, Facing);
        return Choice;
    }
};
} // namespace

TEST(DecalPoolTest, GrazingHitsTurnTowardsTheNormalAndAShotFromBehindMergesNothing)
{
    const FVector Normal(0, 0, 1);
    // 80 degrees from the normal.
    const float A = 80.0f / Degrees;
    const FVector Direction(std::sin(A), 0, -std::cos(A));
    const FDecalFacing Grazing = ComputeDecalFacing(Normal, Direction);
    EXPECT_FLOAT_EQ(Grazing.Cosine, 0.6f);
    const FVector Unit = Grazing.Facing / Grazing.Facing.Length();
    EXPECT_NEAR(std::acos(Unit | Normal) * Degrees, 53.13f, 0.05f);
    EXPECT_TRUE(Grazing.bMerge);

    const FDecalFacing HeadOn = ComputeDecalFacing(Normal, FVector(0, 0, -1));
    EXPECT_FLOAT_EQ(HeadOn.Cosine, 1.0f);
    EXPECT_EQ(HeadOn.Facing, Normal);

    const FDecalFacing Behind = ComputeDecalFacing(Normal, FVector(0, 0, 1));
    EXPECT_TRUE(std::isfinite(Behind.Facing.X) && std::isfinite(Behind.Facing.Z));
    EXPECT_FLOAT_EQ(Behind.Cosine, 0.6f);
    EXPECT_FALSE(Behind.bMerge);
}

TEST(DecalPoolTest, HitsOnOneSpotGrowOneDecalWhichAbsorbsSmallerNeighbours)
{
    FPool Pool;
    const FDecalChoice First = Pool.Shoot(FVector(0, 0, 0));
    EXPECT_EQ(First.Slot, 0);
    EXPECT_EQ(Pool.Decals[0].Level, 0);
    // A separate decal a little aside, close enough to be absorbed later.
    const FDecalChoice Aside = Pool.Shoot(FVector(0, 150, 0));
    EXPECT_EQ(Aside.Slot, 1);

    for (int32_t Level = 1; Level <= 3; ++Level)
    {
        SCOPED_TRACE(Level);
        const FDecalChoice Grow = Pool.Shoot(FVector(0, 0, 0));
        EXPECT_EQ(Grow.Slot, 0);
        EXPECT_TRUE(Grow.bPlace);
        EXPECT_EQ(Pool.Decals[0].Level, Level);
        EXPECT_FLOAT_EQ(Pool.Decals[0].DrawScale, float(Level + 1));
    }
    EXPECT_FALSE(Pool.Decals[1].bInUse); // absorbed by the grown decal
    Pool.Shoot(FVector(0, 0, 0));
    EXPECT_EQ(Pool.Decals[0].Level, 4);
    // Full-grown: a hit within it keeps it as it is.
    const FDecalChoice Kept = Pool.Shoot(FVector(0, 10, 0));
    EXPECT_EQ(Kept.Slot, 0);
    EXPECT_FALSE(Kept.bPlace);
    EXPECT_EQ(Pool.Decals[0].Level, 4);
}

TEST(DecalPoolTest, AFullPoolReusesTheDecalFarthestFromThePlayer)
{
    FPool Pool;
    for (int32_t I = 0; I < DecalPoolSize; ++I)
        EXPECT_EQ(Pool.Shoot(FVector(0, float(I) * 1000.0f, 0)).Slot, I);
    // The player stands at the first decal: the last one is the farthest.
    const FDecalChoice Reused = Pool.Shoot(FVector(0, -5000, 0), FVector(0, 0, 0));
    EXPECT_EQ(Reused.Slot, DecalPoolSize - 1);
    EXPECT_TRUE(Reused.bPlace);
    EXPECT_EQ(Pool.Decals[DecalPoolSize - 1].Level, 0);
    EXPECT_NEAR(Pool.Decals[DecalPoolSize - 1].Center().Y, -5000.0f, 0.01f);
}

namespace
{
// The running comparison the scan must agree with: from the first decal in
// use, a strictly nearer one replaces the nearest, a strictly farther one
// the farthest.
FDecalPool::FScan RunningScan(const FDecalPool& Pool, const FVector& Hit, const FVector& Player)
{
    FDecalPool::FScan Out;
    float Farthest = -1.0f;
    for (int32_t I = 0; I < DecalPoolSize; ++I)
    {
        if (!Pool[I].bInUse)
        {
            if (Out.FirstFree < 0)
                Out.FirstFree = I;
            continue;
        }
        const float D = (Pool[I].Center() - Hit).SizeSquared();
        if (Out.Nearest < 0 || D < Out.NearestSquared)
        {
            Out.Nearest = I;
            Out.NearestSquared = D;
        }
        const float P = (Pool[I].Center() - Player).SizeSquared();
        if (P > Farthest)
        {
            Out.Farthest = I;
            Farthest = P;
        }
    }
    return Out;
}
} // namespace

TEST(DecalPoolTest, TheScanPicksWhatARunningComparisonPicksWithTiesFreeSlotsAndBadNumbers)
{
    std::mt19937 Random(63);
    std::uniform_real_distribution<float> Spot(-200.0f, 200.0f);
    std::uniform_int_distribution<int32_t> Pick(0, 9);
    const float Nan = std::numeric_limits<float>::quiet_NaN();
    const float Inf = std::numeric_limits<float>::infinity();
    for (int32_t Round = 0; Round < 400; ++Round)
    {
        FDecalPool Pool;
        for (int32_t Slot = 0; Slot < DecalPoolSize; ++Slot)
        {
            FPooledDecal D;
            const int32_t Kind = Pick(Random);
            D.bInUse = Kind != 0 || Round % 7 == 0;
            // Coarse places make ties; a few places are not numbers or are infinite.
            D.Location = FVector(std::round(Spot(Random) / 50.0f) * 50.0f, std::round(Spot(Random) / 50.0f) * 50.0f, 0);
            if (Kind == 1 && Round % 3 == 0)
                D.Location.X = Nan;
            if (Kind == 2 && Round % 5 == 0)
                D.Location.Y = Inf;
            Pool.Set(Slot, D);
        }
        FVector Hit(Spot(Random), Spot(Random), 0), Player(Spot(Random), Spot(Random), 0);
        if (Round % 11 == 0)
            Hit.Z = Nan;
        if (Round % 13 == 0)
            Player.X = Nan;
        const FDecalPool::FScan Fast = Pool.Scan(Hit, Player), Plain = RunningScan(Pool, Hit, Player);
        EXPECT_EQ(Fast.FirstFree, Plain.FirstFree) << Round;
        EXPECT_EQ(Fast.Nearest, Plain.Nearest) << Round;
        EXPECT_EQ(Fast.Farthest, Plain.Farthest) << Round;
        if (Fast.Nearest >= 0 && !std::isnan(Plain.NearestSquared))
        {
            EXPECT_EQ(Fast.NearestSquared, Plain.NearestSquared) << Round;
        }
    }
}
