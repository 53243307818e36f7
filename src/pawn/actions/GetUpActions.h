#pragma once
// The get-ups that end many sequences: 297 into a standing movement set,
// 298 into a crouching one. They belong to the range of 250 to 299, whose
// handler (GrabInteractionActions.h) runs them; the handler installed here
// answers only these two, for the tests of the get-ups alone.

#include <cstdint>

class APawn;

void RunGetUpAction(APawn* Pawn, int32_t ActionId);
// Installs RunGetUpAction for the range 250-299 unless a handler is there.
void InstallGetUpActions();
void RemoveGetUpActions();
