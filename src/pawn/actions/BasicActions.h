#pragma once
// The pawn's basic actions below 50 that move it between the ground and the
// air: stand up (1), crouch (2), jump (18), land (19), start falling (20)
// and back to walking (48). Each switches the posture, the movement set, the
// script state and the physics mode; the sequences they play come with the
// pawn's animation content. The other ids of the range do nothing yet.

#include <cstdint>

class APawn;

void RunBasicAction(APawn* Pawn, int32_t ActionId);
// Enters the pawn's script state by name when its class has one; without
// it (a pawn without scripts) the movement state's own start runs and the
// state code is stored.
void EnterPawnState(APawn* Pawn, const char16_t* Name, uint8_t Code);
// Installs RunBasicAction for the range below 50 unless a handler is there.
void InstallBasicActions();
void RemoveBasicActions();
