#pragma once

// A bit of an actor's physics flags (msPhysics.PhysicsFlags) that the level's
// teleport sets with PF_Teleported. The physics steps clear PF_Teleported but
// leave this one, so whoever watches an actor for placements (the server's
// watch of a client-driven pawn) sees a teleport even when a move ran
// between it and the next look; the watcher clears it.

#include <cstdint>

inline constexpr uint32_t PF_PlacedSinceSeen = 0x10;
