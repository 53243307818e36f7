#pragma once
// The pawn flag bits the actions and the end of their sequences share.

#include "engine/actor/PawnTypes.h"

#include <cstdint>

inline constexpr uint32_t PawnFlag_RootMotionFlagged = 1u << 6;
// Bit 9 is PawnFlag_AutoGrabAllowed: landings, stand-ups and get-ups set it.
inline constexpr uint32_t PawnFlag_Drawing = 1u << 27;
inline constexpr uint32_t PawnFlag_Holstering = 1u << 28;
// The animation drives the move (MoveFlags).
inline constexpr uint32_t MoveFlag_AnimDrives = 1u << 1;
