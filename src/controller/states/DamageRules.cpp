/*
 * Works out what hits, falls and kills amount to, mostly as plain functions of their arguments.
 * ApplyZoneDamage looks up the pawn's scale tables, lets ZoneDamage pick the factor and writes the
 * result to the pawn's health. ApplyFallingDamage measures the drop, asks FallDamage for the
 * amount and hands it to the controller's TakeDamage. CountSpyKill keeps its state in the caller's
 * list, newest kill first.
 */
#include "controller/states/DamageRules.h"

#include "engine/actor/ControllerRecords.h"
#include "engine/actor/ScriptMembers.h"

#include <algorithm>

namespace DamageRules
{
namespace
{
inline constexpr uint8_t Kind_Fall = 6;
inline constexpr uint8_t Kind_StickyShock = 4;
inline constexpr uint8_t Kind_StickyShockOpponent = 5;
inline constexpr uint8_t Kind_AltZones = 15;

// Zone is unsigned, so the upper bound is the only range check needed.
float ScaleAt(const float* Table, int32_t Count, uint8_t Zone)
{
    return Table && Zone < Count ? Table[Zone] : 1.0f;
}
} // namespace

int32_t ZoneDamage(int32_t Damage, uint8_t Kind, uint8_t Zone, const float* Scale, int32_t ScaleCount,
                   const float* AltScale, int32_t AltScaleCount)
{
    if (Kind == Kind_Fall)
        return Damage;
    if (Kind == Kind_StickyShock || Kind == Kind_StickyShockOpponent)
        return 0;
    const float Factor =
        Kind == Kind_AltZones ? ScaleAt(AltScale, AltScaleCount, Zone) : ScaleAt(Scale, ScaleCount, Zone);
    return int32_t(float(Damage) * Factor);
}

int32_t ApplyZoneDamage(APawn* Pawn, int32_t Damage, uint8_t Kind, uint8_t Zone)
{
    if (!Pawn)
        return 0;
    int32_t ScaleCount = 0, AltCount = 0;
    const float* Scale = ScriptMembers::FloatArrayMember(Pawn, u"ZoneDamageScale", ScaleCount);
    const float* Alt = ScriptMembers::FloatArrayMember(Pawn, u"ZoneDamageScaleAlt", AltCount);
    const int32_t Taken = ZoneDamage(Damage, Kind, Zone, Scale, ScaleCount, Alt, AltCount);
    // Health is not clamped and can drop below zero, so Taken may exceed what the pawn had left.
    Pawn->Health -= Taken;
    if (Kind != Kind_StickyShock && Kind != Kind_StickyShockOpponent)
    {
        Pawn->bLifeIsUpgrading = 0;
        Pawn->HealTimer = 0.0f;
    }
    return Taken;
}

int32_t HitReactionAction(const FVector& Facing, const FVector& Momentum, int32_t Zone)
{
    if (Zone < 0 || Zone >= HitZoneCount)
        return -1;
    if (Zone == 0)
        return 9;
    if (Zone <= 4)
    {
        // Neither vector is normalised here, so the 0.6 thresholds depend on the momentum's length
        // as well as its angle.
        const float Along = Facing | Momentum;
        if (Along > 0.6f)
            return 11;
        if (Along < -0.6f)
            return 10;
        return ((Facing ^ FVector(0.0f, 0.0f, 1.0f)) | Momentum) > 0.0f ? 12 : 13;
    }
    if (Zone <= 7)
        return 14;
    if (Zone <= 10)
        return 16;
    if (Zone <= 13)
        return 15;
    return 17;
}

int32_t FallDamage(float Height, float SafeFallHeight)
{
    // Written as a negation so that a NaN height also yields 0.
    if (!(Height > SafeFallHeight))
        return 0;
    // A height of 500 gives about 9.03 percent, hence 9; a safe height below 448 can let smaller
    // falls through, which the clamp raises to 1.
    const float Percent = (Height * 0.0017361111f - 0.7777778f) * 100.0f;
    return int32_t(std::clamp(Percent, 1.0f, 100.0f));
}

int32_t CountSpyKill(std::vector<float>& RecentKillTimes, float Now)
{
    const size_t Looked = std::min<size_t>(3, RecentKillTimes.size());
    for (size_t I = 0; I < Looked; ++I)
        if (Now - RecentKillTimes[I] > 40.0f)
        {
            // The break must follow, since the shortened list no longer reaches Looked.
            RecentKillTimes.resize(I);
            break;
        }
    RecentKillTimes.insert(RecentKillTimes.begin(), Now);
    if (RecentKillTimes.size() == 3)
        return 3;
    // With kills at 0, 10 and 20 s, a fourth at 25 s returns 4, but at 21 s returns 0.
    if (RecentKillTimes.size() > 3 && RecentKillTimes[0] - RecentKillTimes[1] > 2.0f)
        return 4;
    return 0;
}
} // namespace DamageRules

namespace DamageRules
{
int32_t ApplyFallingDamage(AController* Controller, float FallStartZ)
{
    APawn* Pawn = Controller ? Controller->Pawn : nullptr;
    if (!Pawn)
        return 0;
    const int32_t Damage = FallDamage(FallStartZ - Pawn->msPosition.Location.Z, Pawn->SafeFallHeight);
    if (Damage > 0)
        Controller->TakeDamage(Damage, nullptr, FVector(), FVector(0.0f, 0.0f, -15.0f), Kind_Fall, 0);
    return Damage;
}
} // namespace DamageRules
