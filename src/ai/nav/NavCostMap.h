#pragma once
// The cost map of one AI: per triangle a cost level 0 to 7 and a blocked bit.
// The level orders the search's open list and weights the exposure sum a path
// collects; blocked triangles are never entered. What fills the blocked list
// and the zones is the knowledge side's business; the search only reads them.

#include "core/Array.h"

#include <cstdint>

class UNavMesh;

// A set of triangles that take a fixed level while a search runs.
struct FNavCostZone
{
    TArray<int32_t> Triangles;
    uint8_t Id = 0;    // given by the code that adds the zone
    uint8_t Level = 0; // the zone's kind; bits 0-2 are its level
};

struct FNavCostMap
{
    int32_t NextZoneId = 0; // its low byte is the id of the next avoid zone
    // Change the blocked list, then call MarkCostMapChanged; change the zones
    // through AddAvoidZone and RemoveAvoidZone.
    TArray<int32_t> BlockedTriangles;
    TArray<FNavCostZone> Zones;
    // One 4-bit entry per triangle (bits 0-2 the level, bit 3 blocked):
    // triangle t in byte t / 2, the low half for even t. Triangle count / 2 + 1 bytes.
    TArray<uint8_t> Levels;
    const UNavMesh* BuiltFor = nullptr; // mesh the levels were computed for
    int32_t BuiltMode = 0;              // cost mode the levels were computed for
    int32_t Dirty = 0;                  // the knowledge changed and the map must be re-planned
    int32_t Rebuilt = 0;                // the order publishing rebuilt the blocked list
    // Names the blocked list and zones searches read: 0 for none, a new stamp
    // (NewNavRevision) at every change, kept by a copy along with what it names.
    uint64_t Revision = 0;
};

inline constexpr uint8_t NavBlockedBit = 0x8;

// The 4-bit entry of triangle t (0 when Levels does not reach it).
inline uint8_t NavCostEntry(const TArray<uint8_t>& Levels, int32_t Triangle)
{
    const int32_t Byte = Triangle >> 1;
    if (Triangle < 0 || Byte >= Levels.Num())
        return 0;
    return uint8_t((Levels.GetData()[Byte] >> ((Triangle & 1) * 4)) & 0xF);
}
inline int32_t NavCostLevel(const TArray<uint8_t>& Levels, int32_t Triangle)
{
    return NavCostEntry(Levels, Triangle) & 7;
}

// The level a triangle has without zones: in mode 2, 2 for a triangle with
// flag 0x4 or with three neighbours (inside the mesh), else (on a wall) 1 with
// 0x8 or 0x10, else 0; in any other mode 1 with 0x8 or 0x10, else 0.
int32_t NavDefaultCostLevel(const UNavMesh& Mesh, int32_t Triangle, int32_t Mode);

// Prepares the levels: when the map was built for another mesh or mode (or
// its size does not fit the mesh), every entry is recomputed: blocked
// triangles get exactly 8, every other triangle its default level. Then the
// triangles of every zone that are not blocked get the zone's level, or with
// Restore their default level back.
void BuildCostMap(const UNavMesh& Mesh, FNavCostMap& Map, int32_t Mode, bool Restore);

// After the blocked list changed: the levels are computed again before the
// next search, and results remembered under the old list are not used.
void MarkCostMapChanged(FNavCostMap& Map);

// Adds a zone of the triangles at that level (its kind); the map's levels
// are rebuilt before the next search. Returns the zone's id: the first id
// from the low byte of NextZoneId on that no zone holds (NextZoneId then
// follows it, wrapping at 256); -1, adding nothing, when all 256 are held.
int32_t AddAvoidZone(FNavCostMap& Map, const TArray<int32_t>& Triangles, uint8_t Level);
// Removes the first zone with that id; false when there is none.
bool RemoveAvoidZone(int32_t Id, FNavCostMap& Map);
