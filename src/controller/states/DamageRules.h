#pragma once
// The arithmetic of damage to a pawn: the health a hit takes by hit zone,
// the hit reaction a surviving pawn plays, the damage a fall deals and the
// multi-kill count of a mercenary player. The damage processing of the
// controllers applies them.

#include "core/math/Vector.h"

#include <cstdint>
#include <vector>

class APawn;

namespace DamageRules
{
inline constexpr int32_t HitZoneCount = 17;

// Health a hit of Kind in Zone takes: kind 6 (a fall) the damage unchanged,
// kinds 4 and 5 (sticky shocks) nothing, kind 15 the damage scaled by the
// alternative table, every other kind by the main table; truncated to an
// integer. A table that is missing or too short for the zone scales by 1.
int32_t ZoneDamage(int32_t Damage, uint8_t Kind, uint8_t Zone, const float* Scale, int32_t ScaleCount,
                   const float* AltScale, int32_t AltScaleCount);

// Lowers the pawn's health by ZoneDamage with the pawn's own tables
// ("ZoneDamageScale", "ZoneDamageScaleAlt"); every kind but the sticky
// shocks stops a running health regeneration. Returns the health taken.
int32_t ApplyZoneDamage(APawn* Pawn, int32_t Damage, uint8_t Kind, uint8_t Zone);

// The pawn action of the hit reaction to a hit in Zone with the momentum
// (already scaled back): the directional zones 1-4 pick front, back, side;
// -1 for a zone outside the pawn's zones.
int32_t HitReactionAction(const FVector& Facing, const FVector& Momentum, int32_t Zone);

// Damage of a fall of Height without a damage curve: nothing (0) within the
// safe height, else 1 at 448 units rising to 100 at 1,024 and beyond.
int32_t FallDamage(float Height, float SafeFallHeight);

// A mercenary player's kill of a spy at level time Now: entries older than
// 40 s leave the front of its recent kills (the first old one among the
// first three, and all after it), Now goes to the front. Answers the
// multi-kill sound to play: 3 at exactly three recent kills, 4 past three
// when the newest two are more than 2 s apart, else 0.
int32_t CountSpyKill(std::vector<float>& RecentKillTimes, float Now);
} // namespace DamageRules

class AController;
namespace DamageRules
{
// A pawn caught after falling from FallStartZ: the controller takes the
// fall's damage (kind 6, no instigator, zone 0) when the drop exceeded the
// pawn's safe height. Returns the damage dealt.
int32_t ApplyFallingDamage(AController* Controller, float FallStartZ);
} // namespace DamageRules
