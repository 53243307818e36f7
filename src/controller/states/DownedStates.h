#pragma once
// The states of a pawn that another pawn or a blow has taken out of its
// walk: the held mercenary (facing its grabber, falling back when let go,
// dying in the grab), the knock-out family's falls and entries, the strike
// that knocks out, and the sticky shock's time on the floor.

#include <cstdint>

class AController;
struct FNativeFunctionRow;
struct FStateBodyRow;

namespace DownedStates
{
// A player taken out of his walk: the view keeps the pawn's pitch
// (PlayerControllerFlags bit 8) and no gesture is allowed (bit 6 cleared).
void HoldPlayerView(AController* C);
// The local player's blurred sight while knocked out on the floor, and its
// clearing when the player gets up (nothing for another machine's player,
// nor in a level without a depth-of-field manager).
void StartKnockOutBlur(AController* C);
void StopKnockOutBlur(AController* C);

const FNativeFunctionRow* GetNativeRows(int32_t& Count);
const FStateBodyRow* GetStateRows(int32_t& Count);
} // namespace DownedStates
