#pragma once
// Mercenaries a map places: a computer-controlled body standing in the level
// without a controller gets its AI controller when the level starts, set up
// as a bot would be, so it thinks and patrols like one.

#include <cstdint>

class ULevel;

// Gives every living NPC body of the level that has no controller an AI
// controller (on the authority only; a client's copies are only readied to
// move as the server's updates say). Returns how many were given one.
int32_t AdoptPlacedMercenaries(ULevel& Level);
