#pragma once
// Which mix a pawn's movement state plays each frame: its script state's
// "MixMovementAnimations" when it has one, else the native mix of its state
// code.

#include <cstdint>

class APawn;

using FPawnMixFunc = void (*)(APawn* Pawn, float DeltaTime);

// The native mix of a movement state code; null for the states that mix
// nothing of their own (in the air, root motion, grabbed, slides, rappel,
// knock-outs, death, termination, interaction, hook, drone).
FPawnMixFunc NativeMixFor(uint8_t PawnState);

// Mixes the pawn's movement animations for this frame.
void MixMovementAnimations(APawn* Pawn, float DeltaTime);
