#pragma once
// The arithmetic of a hand-held gun's shot, apart from the actors: how the
// aim spreads, how the spread grows with each shot and recovers at rest, the
// push a hit gives, whether a hit a client reports is close enough to its
// target to be believed, and which damage type and kind a hit carries.

#include "core/math/Rotator.h"
#include "core/math/Vector.h"

#include <cstdint>

// The spread fields of a gun.
struct FWeaponSpread
{
    float Spread = 0.0f;        // current spread, percent of the full angles
    float SpreadPerShot = 0.0f; // added by each shot
    float DecayRate = 0.0f;     // removed per second once the gun rests
    float Floor = 0.0f;         // the spread never decays below minus this
    float Yaw = 0.0f;           // lateral extent of the full spread at the aim distance
    float Pitch = 0.0f;         // vertical extent of the full spread at the aim distance
    float FullRange = 0.0f;     // below this aim distance the extents shrink in proportion
    float RecoveryDelay = 0.0f; // rest after the last shot before the spread decays
};

// Spreads Aim for a target Distance away with two draws of the engine's
// generator (yaw first, then pitch). Nothing happens, and nothing is drawn,
// without spread or when the distance is not positive: at distance 0 the
// angles are undefined, so the shot goes where it was aimed.
void ApplySpread(FRotator& Aim, const FWeaponSpread& Spread, float Distance);

// One shot's growth: the spread grows by its per-shot amount unless that
// would pass 100, in which case it stays where it was.
void AddShotSpread(FWeaponSpread& Spread);

// The tick's recovery: once SinceLastShot passes the recovery delay a
// positive spread loses DecayRate x DeltaTime; it is then held at -Floor or above.
void RecoverSpread(FWeaponSpread& Spread, float SinceLastShot, float DeltaTime);

// The push of a hit: Direction scaled to min(2 x Damage, 30); a direction too
// short to normalise is returned as it is.
FVector ShotPush(const FVector& Direction, int32_t Damage);

// Whether a reported hit at HitLocation can be on a target at TargetLocation:
// closer than 400 units.
bool IsReportedHitNearTarget(const FVector& TargetLocation, const FVector& HitLocation);

// The damage type and kind of a hit on a pawn or reported actor.
struct FShotDamageKind
{
    uint8_t Type = 0;
    int32_t Kind = 0;
};
// Through binoculars: type 15, kind 2. Otherwise type BaseType, kind 1.
FShotDamageKind ShotDamageKind(bool bThroughBinocular, uint8_t BaseType);
