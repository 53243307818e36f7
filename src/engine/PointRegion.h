#pragma once
// The zone a point lies in: its zone actor, the BSP leaf (-1: none) and the
// zone number. Actors keep one in their position module (as script declares
// it); the level's BSP model answers one for a point.

#include <cstdint>

class AZoneInfo;

struct FPointRegion
{
    AZoneInfo* Zone = nullptr;
    int32_t iLeaf = 0; // -1: none
    uint8_t ZoneNumber = 0;
};
