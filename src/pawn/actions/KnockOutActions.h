#pragma once
// Actions 100 to 149: striking and the knock-outs (standing, crouched, lying,
// in a fall), the hit reactions and recoveries that run as root-motion
// sequences, sticky shock, the fence mounts and obstacle moves, the landings
// back to walking, the grab turns that place the player camera, the release
// of a held pawn and the crouch requests.

#include "core/Names.h"

#include <cstdint>

class APawn;

void RunKnockOutAction(APawn* Pawn, int32_t ActionId);
// The shift move of action 143 with ShiftMoveAnims[Index].
void RunShiftMove(APawn* Pawn, int32_t Index);
// A recovery: Sequence played in root motion, ending at stage 1.
void RunRecover(APawn* Pawn, FName Sequence);
// The float free of action 144; without bCollide every collision switch and
// the second flag word's bit 1 are cleared instead of set.
void RunFloatFree(APawn* Pawn, bool bCollide);
// The root-motion offset that ends Sequence with Pawn hanging from Holder's
// element, at the foot of Holder's location on it (the obstacle move onto an
// element, the co-op boost); false, nothing set, without the element.
bool FitHangOffset(APawn* Pawn, APawn* Holder, FName Sequence);
// Installs RunKnockOutAction for the range 100-149 unless a handler is there.
void InstallKnockOutActions();
void RemoveKnockOutActions();
