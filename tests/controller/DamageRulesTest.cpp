// The arithmetic of damage: health taken by hit zone and kind, the hit
// reaction by zone and direction, the damage of a fall and the multi-kill
// count of a mercenary player.

#include "ControllerTestSupport.h"

#include "controller/states/DamageRules.h"

#include <gtest/gtest.h>

using namespace DamageRules;

namespace
{
TEST(DamageRules, ZoneDamageScalesByKindAndZone)
{
    float Scale[HitZoneCount];
    float Alt[HitZoneCount];
    for (int32_t I = 0; I < HitZoneCount; ++I)
    {
        Scale[I] = 1.0f + float(I) * 0.5f;
        Alt[I] = 0.25f;
    }
    struct FCase
    {
        uint8_t Kind, Zone;
        int32_t Damage, Expected;
    } Cases[] = {
        {1, 0, 10, 10},   // main table, zone 0
        {1, 3, 10, 25},   // main table, zone 3 (2.5)
        {3, 1, 3, 4},     // 4.5 truncated
        {15, 3, 10, 2},   // alternative table (2.5 truncated)
        {6, 16, 37, 37},  // a fall ignores the zone tables
        {4, 0, 50, 0},    // sticky shocks take no health
        {5, 0, 50, 0},
        {1, 40, 10, 10},  // a zone past the table scales by 1
    };
    for (const FCase& C : Cases)
        EXPECT_EQ(ZoneDamage(C.Damage, C.Kind, C.Zone, Scale, HitZoneCount, Alt, HitZoneCount), C.Expected)
            << "kind " << int(C.Kind) << " zone " << int(C.Zone);
    EXPECT_EQ(ZoneDamage(10, 15, 2, Scale, HitZoneCount, nullptr, 0), 10) << "no alternative table";
}

TEST(DamageRules, HitReactionByZoneAndDirection)
{
    const FVector Facing(1.0f, 0.0f, 0.0f);
    struct FCase
    {
        int32_t Zone;
        FVector Momentum;
        int32_t Action;
    } Cases[] = {
        {0, FVector(1, 0, 0), 9},      {1, FVector(1, 0, 0), 11},   {4, FVector(-1, 0, 0), 10},
        {2, FVector(0.6f, 0.8f, 0), 13}, // F.M = 0.6 is not above 0.6; (F x Up).M < 0
        {3, FVector(0, -1, 0), 12},    {5, FVector(), 14},          {7, FVector(), 14},
        {8, FVector(), 16},            {10, FVector(), 16},         {11, FVector(), 15},
        {13, FVector(), 15},           {14, FVector(), 17},         {16, FVector(), 17},
        {17, FVector(1, 0, 0), -1},    {-1, FVector(), -1},
    };
    for (const FCase& C : Cases)
        EXPECT_EQ(HitReactionAction(Facing, C.Momentum, C.Zone), C.Action) << "zone " << C.Zone;
}

TEST(DamageRules, FallDamageRisesFromOneAtTheSafeHeightToAHundred)
{
    struct FCase
    {
        float Height, Safe;
        int32_t Damage;
    } Cases[] = {
        {448.0f, 448.0f, 0},   // not above the safe height
        {300.0f, 200.0f, 1},   // above a low safe height but under 448: at least 1
        {448.5f, 448.0f, 1},   {736.0f, 448.0f, 50}, {1024.0f, 448.0f, 100},
        {5000.0f, 448.0f, 100},
    };
    for (const FCase& C : Cases)
        EXPECT_EQ(FallDamage(C.Height, C.Safe), C.Damage) << C.Height;
}

TEST(DamageRules, MultiKillsWithinFortySeconds)
{
    std::vector<float> Kills;
    EXPECT_EQ(CountSpyKill(Kills, 10.0f), 0);
    EXPECT_EQ(CountSpyKill(Kills, 20.0f), 0);
    EXPECT_EQ(CountSpyKill(Kills, 30.0f), 3) << "the third kill within 40 s";
    EXPECT_EQ(CountSpyKill(Kills, 31.5f), 0) << "a fourth within 2 s of the third";
    EXPECT_EQ(CountSpyKill(Kills, 34.0f), 4) << "a fifth more than 2 s later";
    EXPECT_EQ(Kills.front(), 34.0f);

    // Old kills leave from the first old entry among the first three on.
    std::vector<float> Old{50.0f, 5.0f, 4.0f, 3.0f};
    EXPECT_EQ(CountSpyKill(Old, 60.0f), 0);
    EXPECT_EQ(Old, (std::vector<float>{60.0f, 50.0f}));
    // Three kills again after the old ones went: the sound plays again.
    EXPECT_EQ(CountSpyKill(Old, 61.0f), 3);
}

class DamageRulesPawnTest : public ControllerTest
{
};

TEST_F(DamageRulesPawnTest, ZoneDamageLowersHealthAndStopsRegeneration)
{
    APawn* Pawn = SpawnPlayer(true, 0.0f, 0.0f);
    ASSERT_NE(Pawn, nullptr);
    Pawn->Health = 100;
    Pawn->bLifeIsUpgrading = 1;
    Pawn->HealTimer = 2.5f;
    EXPECT_EQ(ApplyZoneDamage(Pawn, 30, 4, 0), 0);
    EXPECT_EQ(Pawn->Health, 100);
    EXPECT_EQ(Pawn->bLifeIsUpgrading, 1u) << "a sticky shock leaves the regeneration running";
    EXPECT_EQ(ApplyZoneDamage(Pawn, 30, 6, 5), 30);
    EXPECT_EQ(Pawn->Health, 70);
    EXPECT_EQ(Pawn->bLifeIsUpgrading, 0u);
    EXPECT_EQ(Pawn->HealTimer, 0.0f);
    EXPECT_EQ(ApplyZoneDamage(nullptr, 30, 1, 0), 0);
}

TEST_F(DamageRulesPawnTest, AFallMeasuresFromWhereItStarted)
{
    APawn* Pawn = SpawnPlayer(false, 0.0f, 0.0f);
    ASSERT_NE(Pawn, nullptr);
    APlayerController* Player = PlayerOf(Pawn);
    const float Z = Pawn->msPosition.Location.Z;
    EXPECT_EQ(ApplyFallingDamage(Player, Z + 400.0f), 0);
    EXPECT_EQ(ApplyFallingDamage(Player, Z + 1100.0f), 100);
    EXPECT_EQ(ApplyFallingDamage(Player, Z + 736.0f), 50);
}
} // namespace
