#pragma once
// Damage and death of a controller's pawn: the damage processing every
// controller runs (health by zone, the reaction of each damage kind, the
// kill-cam record, statistics, multi-kills and stingers), the melee strike
// and body bump, the sticky-shock relay, Die, the hit reaction, the Dead
// states and the fall damage of the states that catch a fall.

#include "core/math/Vector.h"

#include <cstdint>

class AActor;
class AController;
class APawn;
class APlayerController;
struct FNativeFunctionRow;
struct FStateBodyRow;

namespace DamageDeath
{
// Damage kinds (the byte argument of the damage processing).
inline constexpr uint8_t Kind_Normal = 1;
inline constexpr uint8_t Kind_Quiet = 2;
inline constexpr uint8_t Kind_Zero = 3;
inline constexpr uint8_t Kind_StickyShock = 4;
inline constexpr uint8_t Kind_StickyShockOpponent = 5;
inline constexpr uint8_t Kind_Fall = 6;
inline constexpr uint8_t Kind_MercWeapon = 7;
inline constexpr uint8_t Kind_StatsOnly = 8;
inline constexpr uint8_t Kind_Strike = 9;
inline constexpr uint8_t Kind_Bookkeeping = 10;
inline constexpr uint8_t Kind_ZeroHealth = 11;
inline constexpr uint8_t Kind_Bump = 12;
inline constexpr uint8_t Kind_Silent = 13;
inline constexpr uint8_t Kind_Instant = 14;
inline constexpr uint8_t Kind_AltZones = 15;

// The damage processing of a controller (the controller hooks' TakeDamage).
void TakeDamage(AController* C, int32_t Damage, APawn* InstigatedBy, const FVector& HitLocation,
                const FVector& Momentum, uint8_t Kind, uint8_t HitZone, uint8_t KillKind, AActor* KillerActor);

// Die: releases a held pawn, ends the special move, tells the game of a dead
// spy, counts the life, enters Dead and hands the pawn its rag-doll set-up.
void Die(AController* C, int32_t HitZone, const FVector& Momentum, bool bKeepState);
// The controller's destruction on the authority: the held pawn and the
// co-op mate are let go as by a death, and the controller leaves the
// level's list.
void Destroyed(AController* C);
// A player controller's destruction: the camera it looks through and its
// HUD let it go, the controller's destruction above runs, and the actors it
// owns (the HUD's side actor, the evolution and message managers, the
// inventory manager and the pawn) are destroyed and their fields cleared;
// the input objects are released.
void PlayerDestroyed(APlayerController* P);
// Releases the pawn the controller's pawn holds, as its death would.
void ReleaseHeld(AController* C);
// Raises "Die" on the controller (the native body when the script has none).
void RaiseDie(AController* C, int32_t HitZone, const FVector& Momentum, bool bKeepState);

// The hit reaction of a surviving pawn (momentum already scaled back).
void PlayHitReaction(AController* C, int32_t HitZone, const FVector& Momentum);

// A pawn caught after a fall: the fall's damage through "TakeDamage" when
// the drop from FallStartZ exceeded the safe height. Returns the damage.
int32_t FallingDamage(AController* C, float FallStartZ);

// Whether two controllers' players are of one team (both with a
// replication info naming the same team index).
bool SameTeam(const AController* A, const AController* B);

// The natives (TakeDamage, Die, PlayAnimDmg) and the Dead states' bodies.
const FNativeFunctionRow* GetNativeRows(int32_t& Count);
const FStateBodyRow* GetStateRows(int32_t& Count);
} // namespace DamageDeath
