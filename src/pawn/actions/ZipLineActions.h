#pragma once
// The pawn's actions 200 to 249: the zip-line ride and its exits, the two
// halves of a grab release, death, the hook fall and the binocular pose.

#include <cstdint>

class APawn;

void RunZipLineAction(APawn* Pawn, int32_t ActionId);
// Installs RunZipLineAction for the range 200-249 unless a handler is there.
void InstallZipLineActions();
void RemoveZipLineActions();
