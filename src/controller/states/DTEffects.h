#pragma once
// The drop-tech effect list of a level's game: who knocked whom down and
// when. A record lives four seconds; when it runs out the knocked-down pawn
// gets its body back (unless it is knocked out by then). Two kinds: the
// ephemeral ones of a drop tech (second kind) and those set by a grab test,
// persistent or not; each kind's setter cancels a matching record of the
// other.

#include <cstdint>
#include <vector>

class APawn;
class ULevel;
class UObject;

namespace DTEffects
{
inline constexpr uint32_t DTE_SecondKind = 1u << 0;
inline constexpr uint32_t DTE_Persistent = 1u << 1;
// Seconds a record lives.
inline constexpr float DTEffectLifetime = 4.0f;

struct FDTEffect
{
    APawn* Pawn = nullptr;
    APawn* Affected = nullptr;
    float Time = 0.0f;
    uint32_t Flags = 0;
};

// The list of the level's game (empty for a level without one).
std::vector<FDTEffect>& DTEffectsOf(ULevel* Level);
// Removes the first record of the second kind's opposite (no bit 0) for
// the pair, or appends one of the second kind.
void ToggleDTEffect(APawn* Pawn, APawn* Affected);
// Removes the first ephemeral record of the second kind (bit 0 without
// bit 1) for the pair, or appends one whose bits 0 and 1 are Persistent.
void SetDTEffect(APawn* Pawn, APawn* Affected, bool bPersistent);
// Every record older than its lifetime runs out (the level tick, where the
// level has authority).
void ExpireDTEffects(ULevel* Level);
// The pawn gets its physics body back unless it is knocked out.
void StopDTEffectForPawn(APawn* Pawn);
void execStopDTEffectForPawn(UObject* Object, void* Params, void* Result, uint32_t* Bits);
// Forgets every list (tests; a level's end).
void ResetDTEffects();
} // namespace DTEffects
