#pragma once
// The link between two co-op mates: each pawn names the other as its mate
// while a co-op move runs. A client tells the server its co-op move's type
// and its mate through two natives; a refused or ended move unlinks both.

#include <cstdint>

class APawn;
struct FNativeFunctionRow;

namespace CoopLinks
{
// Clears Pawn's mate and, when that mate names Pawn back, the mate's link too.
void UnlinkCoopMates(APawn* Pawn);
// Null: unlinks Pawn and its mate. A pawn that has a mate takes Mate
// instead, and Mate, when it has a mate of its own, names Pawn back. A pawn
// without a mate is left alone.
void ReplicateCoopMate(APawn* Pawn, APawn* Mate);

const FNativeFunctionRow* GetNativeRows(int32_t& Count);
} // namespace CoopLinks
