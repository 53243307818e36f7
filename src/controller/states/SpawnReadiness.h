#pragma once
// A player's way into the round after its pawn spawns: the client waits for
// its pawn and its replication info to arrive, tells the server it is ready
// and waits for the others. Also the falling pawn's search for an enemy to
// drop on, and the advertising session that the end of a round leaves.

#include "core/math/Vector.h"

#include <cstdint>

class APlayerController;
class UObject;

namespace SpawnReadiness
{
inline constexpr uint32_t PCF_PawnReady = 1u << 19;
inline constexpr uint32_t PCF_PriReady = 1u << 20;

// The enemy pawn below the falling player's pawn that takes the least
// horizontal speed to land on: where to steer (its place when the fall
// ends, at the height of its head); false when none is in reach.
bool FindDropTarget(APlayerController* Player, FVector& Point);

// Turns a player with a camera to its start spot: a spy's camera takes the
// spot's rotation with the spot's own offsets, a mercenary's view the
// spot's rotation. Nothing without a camera or a start spot.
void FaceStartSpot(APlayerController* Player, bool bSpy);
// The HUD's request of the in-game menu, served on the authority only.
void RequestMenuOnServer(APlayerController* Player);

// The process-wide advertising state: bit 0 enabled, bit 1 a session
// asked for, bit 2 in a session; and its counter.
struct FAdSessionState
{
    uint32_t Flags = 0;
    int32_t Counter = 0;
};
inline constexpr uint32_t AdSession_Enabled = 1u << 0;
inline constexpr uint32_t AdSession_Requested = 1u << 1;
inline constexpr uint32_t AdSession_Joined = 1u << 2;
FAdSessionState& AdSessionState();
void ResetAdSessionState();
// The end of a player's round leaves the session (not for a remote
// player's controller on the server).
void LeaveAdSession(APlayerController* Player);

void execPriIsReady(UObject* Object, void* Params, void* Result, uint32_t* Bits);
void execPawnIsReady(UObject* Object, void* Params, void* Result, uint32_t* Bits);
void execClientIsReadyAfterSpawn(UObject* Object, void* Params, void* Result, uint32_t* Bits);
} // namespace SpawnReadiness
