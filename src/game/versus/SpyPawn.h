#pragma once
// The spy's side of the pawn rules: whether its motion makes it detectable,
// its own hacking gain, and whether a team mate may hand hacked data to it.
// The pawn's movement flags (crouched, special move, slowed, zip-line speed)
// and its detectable flag are members its script class declares; a class
// without them reads as not crouched, no special move, and keeps no flag.
// Game thread only; the authority decides.

#include "object/objects/NativeTables.h"

#include <cstdint>

class APawn;

// What detectability reads of a spy's motion.
struct FSpyMotion
{
    uint8_t PhysicsMode = 0;
    bool bCrouched = false;
    bool bSpecialMove = false;
    bool bSpeedDown = false;
    bool bZipLineSpeed = false;
    float Speed = 0.0f;    // the length of the pawn's velocity
    float MaxSpeed = 0.0f; // the speed that counts as 100 percent
};

// Standing still, falling or carried, a spy cannot be sensed; crouching or a
// special move hides it in the moves that have one; otherwise it is
// detectable above Threshold (percent of MaxSpeed, or raw speed when Absolute).
bool IsSpyMotionDetectable(const FSpyMotion& Motion, int32_t Threshold, bool bAbsolute);
// The pawn's motion as detectability reads it.
FSpyMotion ReadSpyMotion(APawn* Spy);
// Recomputes and stores the spy's detectable flag ("bIsDetectable"); the answer.
bool UpdateSpyDetectable(APawn* Spy, int32_t Threshold, bool bAbsolute);
// The authority's per-tick rule: detectable above 60 percent of MaxSpeed.
inline constexpr int32_t SpyDetectableThreshold = 60;

// The hacked data its player carries (0 without a player in a versus game).
float SpyOwnHackPercent(APawn* Spy);
// Adds to the player's hacked data and total until it holds a full file
// (100); reaching it counts one file taken; any gain counts one hack step.
void AddSpyOwnHack(APawn* Spy, float Amount);
// Whether a team mate may transfer hacked data to the spy: the match allows
// transfers (its replication info's "bTransfertBeetweenSpy"), it is no
// Challenge of type 4, the spy lives and does not carry a full file.
bool CanSpyReceiveDataTransfer(APawn* Spy);

// The spy's look. Its members: "OverlayMaterial", "bOverlayActive", the
// fixed list "SpyMaterials" with its count "NumSpyMaterials"; the owner asks
// for the spy materials with its "bShowSpyMaterials".
// RefreshSpySkins: no overlay; the pawn's own skins (its class's); then,
// when the owner asks for them or the local player is a spy (team 0), the
// spy materials in front of them.
void RefreshSpySkins(APawn* Spy);
inline void RefreshSpySkinsAgain(APawn* Spy)
{
    RefreshSpySkins(Spy);
}
// The overlay look: every material of the pawn's mesh becomes OverlayMaterial.
void ApplySpyOverlay(APawn* Spy);

// The spy's per-tick half, after the pawn's own tick. The local player's spy
// carries light effects on its back (spawned on its first tick) whose
// brightness rises from LightMin to LightMax in one second of movement and
// fades over six seconds, one second after the spy stops; the authority
// recomputes detectability. The light's fields ("LightEffects", "LightMin",
// "LightMax", "LastActiveTime") are members the spy's script class declares;
// without them there is no light.
void TickSpyPawn(APawn* Spy, float DeltaSeconds);
// The spy leaves: its light effects go with it.
void DestroySpyLightEffects(APawn* Spy);
// Puts the spy's half after the pawn work's tick (wrapping the installed pawn
// hooks); removing restores them.
void InstallSpyPawnTick();
void RemoveSpyPawnTick();

// The spy's natives: begin play (the pawn's own, then no light yet) and destruction.
const FNativeFunctionRow* GetSpyPawnNativeRows(int32_t& Count);
