#pragma once
// Foot and hand placement: every animation update, before the mesh solves its
// limbs, each foot's reach record gets a target on the ground. A swinging foot
// follows its animation over the ground ahead, a planted one holds its height
// and, on a step or a slope, moves to the height it will land at as the step
// progresses; a standing foot eases onto the ground under it. Hands keep the
// world targets an action gave them while the body moves.
//
// The foot's reach record carries the placement state (see FootState in the
// source): the rest height of the ankle, the smoothing bit and amount, the
// last reference-bone position, the smoothed position, the step start and
// the predicted heel and toe.

#include <cstdint>

class APawn;
struct FLimbReach;

// Both feet, the first foot controller first.
void UpdateFootPlacement(APawn& Pawn);
// One foot: Index is an entry of FootControllers' records; nothing unless the
// pawn draws a skeletal mesh and the record exists and is active.
void PlaceFoot(APawn& Pawn, int32_t Index);
// HandFlags 0x8 (second hand) and 0x4 (first hand), with 0x40 keeping the
// world target: the local offset is measured again from the hand bone.
// Without 0x40 the second hand's targets are cleared.
void UpdateHandPlacement(APawn& Pawn, uint32_t HandFlags);

// The reach record's rest height (the ankle's height over the sole when the
// record was set up) and the placement's smoothing bit.
void SetFootRestHeight(FLimbReach& Record, float Height);
inline constexpr uint32_t FootSmoothingBit = 0x4;
