#pragma once
// The drop tech: a falling pawn that comes down on another pawn knocks it
// out. The server resolves it (damage, knock-out time, the victim's fall
// state, the pawns it held or was held by knocked down too); a client asks
// the server and plays its pawn's attack at once.

#include <cstdint>

class AController;
class APawn;
struct FNativeFunctionRow;

namespace DropTech
{
// The drop tech of C's pawn on Other (the air states' "NotifyDropTech").
void ResolveDropTech(APawn* Other, AController* C);
// A pawn linked to the victim by a grab is knocked down by C's pawn as well.
void KnockDownHeldPawn(APawn* Held, AController* C);

// The co-op release of the victim's controller (its partner stops waiting
// for it). The co-op moves install it; until then a victim has no partner.
using FCoopRelease = void (*)(AController* Controller);
void SetCoopRelease(FCoopRelease Release);

const FNativeFunctionRow* GetNativeRows(int32_t& Count);
} // namespace DropTech
