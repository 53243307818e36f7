#pragma once
// Actions 100 to 149: striking and the knock-outs (standing, crouched, lying,
// in a fall), the hit reactions and recoveries that run as root-motion
// sequences, sticky shock, the fence mounts and obstacle moves, the landings
// back to walking, the grab turns that place the player camera, the release
// of a held pawn and the crouch requests.

#include <cstdint>

class APawn;

void RunKnockOutAction(APawn* Pawn, int32_t ActionId);
// Installs RunKnockOutAction for the range 100-149 unless a handler is there.
void InstallKnockOutActions();
void RemoveKnockOutActions();
