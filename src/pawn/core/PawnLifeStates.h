#pragma once
// The pawn's life states and the notifications its owning client gets:
// vision modes, flash-bang, smoke, sticky shock, and the begin of the
// death and knock-out states. Most notifications become numbered actions
// (the pawn's "ChangeAction") so that they replicate like any action.

#include <cstdint>

class APawn;

void SetVisionMode(APawn* Pawn, uint8_t Mode);
// The flash-bang grenade went off near the pawn.
void ApplyFlashBang(APawn* Pawn, int32_t Value);
// The smoke grenade's cloud reached the pawn: its times renew, the client
// hears of it only on entering.
void EnterSmoke(APawn* Pawn);

// A hit reaction on channel 10 by hit type (9 to 17), as the pawn stands,
// crouches and carries; on an element the pawn only notes the hit's time.
void PlayHitReaction(APawn* Pawn, int32_t HitType);

void PawnDeadBeginState(APawn* Pawn);
void PawnKOBeginState(APawn* Pawn);
void PawnFallKOBeginState(APawn* Pawn);
void PawnHyperCrouchKOBeginState(APawn* Pawn);

// The action ids the client notifications become.
inline constexpr int32_t ActionStickyShocked = 112;
inline constexpr int32_t ActionEndStickyShocked = 113;
inline constexpr int32_t ActionEnterSmoke = 251;
inline constexpr int32_t ActionLeaveSmoke = 252;
// Smoke holds this long after the last grenade's cloud reached the pawn.
inline constexpr float SmokeHoldSeconds = 2.0f;
