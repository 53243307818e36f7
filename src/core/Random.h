#pragma once
// The single process-wide pseudo-random generator: FNV-1 over an incrementing counter.

#include <cstdint>

extern uint32_t GRandomValue; // the last number produced; starts at the FNV-1 offset basis
extern uint32_t GRandomStep;  // the counter hashed by the next step

uint32_t NextPseudoRandom();
float RandomUnitFloat();
