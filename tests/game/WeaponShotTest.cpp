// A gun's shot arithmetic: spread reproducible under a seeded generator,
// bounded by its extents and shrunk near the target, no spread (and no NaN
// in the angles) at distance 0; growth capped at 100; recovery after the
// rest delay down to the floor; the push of a hit; the 400-unit rule for
// reported hits; the damage type and kind.

#include "core/Random.h"
#include "core/math/MathUtil.h"
#include "game/weapons/WeaponShot.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

namespace
{
void Seed(uint32_t Value)
{
    GRandomValue = Value;
    GRandomStep = 0;
}

FWeaponSpread WideSpread()
{
    FWeaponSpread S;
    S.Spread = 100.0f;
    S.Yaw = 100.0f;
    S.Pitch = 50.0f;
    S.FullRange = 1000.0f;
    return S;
}
} // namespace

TEST(WeaponShotTest, SpreadIsReproducibleAndBoundedByItsExtents)
{
    const FWeaponSpread S = WideSpread();
    Seed(1234);
    FRotator First(100, 2000, 7);
    ApplySpread(First, S, 2000.0f);
    Seed(1234);
    FRotator Again(100, 2000, 7);
    ApplySpread(Again, S, 2000.0f);
    EXPECT_EQ(First.Pitch, Again.Pitch);
    EXPECT_EQ(First.Yaw, Again.Yaw);
    EXPECT_EQ(First.Roll, 7);

    // Expected offsets from the same two draws, yaw first.
    Seed(99);
    const float R1 = RandomUnitFloat();
    const float R2 = RandomUnitFloat();
    Seed(99);
    FRotator Aim(0, 0, 0);
    ApplySpread(Aim, S, 2000.0f);
    EXPECT_EQ(Aim.Yaw, TruncateToInt(double(std::atan(100.0f / 2000.0f) * kRadiansToUnits * (2 * R1 - 1))));
    EXPECT_EQ(Aim.Pitch, TruncateToInt(double(std::atan(50.0f / 2000.0f) * kRadiansToUnits * (2 * R2 - 1))));

    // Many shots stay inside the full angles; closer than the full range the
    // extents shrink in proportion (the angle stays the same).
    const int32_t MaxYaw = int32_t(std::atan(100.0f / 2000.0f) * kRadiansToUnits) + 1;
    const int32_t MaxYawNear = int32_t(std::atan(0.1f) * kRadiansToUnits) + 1;
    Seed(5);
    for (int32_t Shot = 0; Shot < 200; ++Shot)
    {
        FRotator Far(0, 0, 0);
        ApplySpread(Far, S, 2000.0f);
        EXPECT_LE(std::abs(Far.Yaw), MaxYaw);
        FRotator Near(0, 0, 0);
        ApplySpread(Near, S, 10.0f);
        EXPECT_LE(std::abs(Near.Yaw), MaxYawNear);
    }
}

TEST(WeaponShotTest, NoSpreadWithoutSpreadOrDistance)
{
    struct FCase
    {
        float Spread;
        float Distance;
    };
    const FCase Cases[] = {{0.0f, 500.0f}, {-3.0f, 500.0f}, {50.0f, 0.0f}, {50.0f, -1.0f}, {50.0f, NAN}};
    for (const FCase& Case : Cases)
    {
        FWeaponSpread S = WideSpread();
        S.Spread = Case.Spread;
        S.FullRange = 0.0f; // at distance 0 the extents would stay whole: atan(x / 0)
        Seed(7);
        FRotator Aim(10, 20, 30);
        ApplySpread(Aim, S, Case.Distance);
        EXPECT_EQ(Aim.Pitch, 10);
        EXPECT_EQ(Aim.Yaw, 20);
        EXPECT_EQ(GRandomStep, 0u) << "no draw is spent on a shot without spread";
    }
}

TEST(WeaponShotTest, SpreadGrowsPerShotUpToOneHundredAndRecoversAtRest)
{
    FWeaponSpread S;
    S.SpreadPerShot = 2.0f;
    S.Spread = 97.0f;
    AddShotSpread(S);
    EXPECT_FLOAT_EQ(S.Spread, 99.0f);
    AddShotSpread(S); // 101 would pass 100: it stays
    EXPECT_FLOAT_EQ(S.Spread, 99.0f);
    S.Spread = 98.0f;
    AddShotSpread(S); // exactly 100 is allowed
    EXPECT_FLOAT_EQ(S.Spread, 100.0f);

    S.DecayRate = 40.0f;
    S.RecoveryDelay = 0.5f;
    S.Floor = 10.0f;
    S.Spread = 30.0f;
    RecoverSpread(S, 0.5f, 0.25f); // not yet rested
    EXPECT_FLOAT_EQ(S.Spread, 30.0f);
    RecoverSpread(S, 0.6f, 0.25f);
    EXPECT_FLOAT_EQ(S.Spread, 20.0f);
    RecoverSpread(S, 0.6f, 1.0f);
    EXPECT_FLOAT_EQ(S.Spread, -10.0f); // held at the floor
    RecoverSpread(S, 0.6f, 1.0f);      // a spread at or below 0 no longer decays
    EXPECT_FLOAT_EQ(S.Spread, -10.0f);
    S.Spread = -25.0f;
    RecoverSpread(S, 0.6f, 1.0f); // raised to the floor
    EXPECT_FLOAT_EQ(S.Spread, -10.0f);
}

TEST(WeaponShotTest, PushReportedHitsAndDamageKinds)
{
    const FVector Push = ShotPush(FVector(300, 400, 0), 10);
    EXPECT_NEAR(Push.X, 12.0f, 1e-4f);
    EXPECT_NEAR(Push.Y, 16.0f, 1e-4f);
    const FVector Capped = ShotPush(FVector(0, 0, -5), 100);
    EXPECT_NEAR(Capped.Z, -30.0f, 1e-4f);
    const FVector Tiny = ShotPush(FVector(1e-5f, 0, 0), 10);
    EXPECT_FLOAT_EQ(Tiny.X, 1e-5f);

    EXPECT_TRUE(IsReportedHitNearTarget(FVector(0, 0, 0), FVector(399.9f, 0, 0)));
    EXPECT_FALSE(IsReportedHitNearTarget(FVector(0, 0, 0), FVector(400.0f, 0, 0)));
    EXPECT_FALSE(IsReportedHitNearTarget(FVector(0, 0, 0), FVector(300, 300, 0)));

    EXPECT_EQ(ShotDamageKind(true, 4).Type, 15);
    EXPECT_EQ(ShotDamageKind(true, 4).Kind, 2);
    EXPECT_EQ(ShotDamageKind(false, 4).Type, 4);
    EXPECT_EQ(ShotDamageKind(false, 4).Kind, 1);
}
