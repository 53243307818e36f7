#pragma once
// The propagation's world records: points, wall nodes, walls and their
// segments, dynamic openings (doors), and the two descriptions the game
// hands in (zones and portals). Coordinates are metres in a horizontal
// plane; distances are measured in that plane only.

#include "sound_engine/propagation/SndPropArray.h"

#include <cstdint>

class SNDZone;
class SNDPortal;

// No path, or an unlimited distance, everywhere in the module.
inline constexpr float SndNoPath = 1e19f;
// An id that was never given.
inline constexpr int32_t SndUnsetId = -2;
// The game's reserved dynamic occluder id.
inline constexpr int32_t RPSP_INVALID_DYN_OCC_ID = -1;

// The zone word of a point that lies on a portal rather than in a zone.
inline SNDZone* SndPortalPointZone()
{
    return reinterpret_cast<SNDZone*>(intptr_t(-3));
}
inline bool SndIsRealZone(const SNDZone* Zone)
{
    return Zone && Zone != SndPortalPointZone();
}

struct SNDPosition
{
    float X = 0.f;
    float Y = 0.f;
    SNDZone* Zone = nullptr;
};

struct SNDNode : SNDPosition
{
    SNDPortal* Owner = nullptr; // the portal of a portal point
    uint32_t AttributeA = 0;
    uint32_t AttributeB = 0;
    int32_t Id = SndUnsetId;
    int32_t Spare = SndUnsetId;
    int32_t OccluderId = SndUnsetId;
};

// Equal when x and y are equal and the zones are equal or either is unset.
inline bool SndSamePoint(const SNDPosition& A, const SNDPosition& B)
{
    return A.X == B.X && A.Y == B.Y && (A.Zone == B.Zone || !A.Zone || !B.Zone);
}

inline float SndDistance2(float AX, float AY, float BX, float BY)
{
    const float DX = BX - AX, DY = BY - AY;
    return DX * DX + DY * DY;
}
float SndDistance(const SNDPosition& A, const SNDPosition& B);

struct SNDWall
{
    int32_t Id = 0;
    uint32_t NodeCount = 0;
    // Index of the first node in the zone's node array; the wall's nodes are
    // that one and the following ones (checked to lie inside the array).
    int32_t FirstNode = -1;
    int32_t Closed = 0;
    float MinX = 0.f, MinY = 0.f, MaxX = 0.f, MaxY = 0.f;
};

struct SNDWallSegment
{
    float X1, Y1, X2, Y2; // X1 <= X2
    float M, C;           // slope (1000000 when vertical) and intercept
    int32_t Wall;         // index in the zone's wall array
    int32_t StartNode;    // indices in the wall
    int32_t EndNode;
};

struct SNDDynamicOpening
{
    int32_t NodeA = -1; // indices in the zone's node array, -1 when missing
    int32_t NodeB = -1;
    float State = 0.f;
    int32_t OccluderId = SndUnsetId;
    uint32_t OpeningValue = 0;
};

// Stored records (the same in memory and, little-endian, in a binary zone
// description).
struct SNDNodeRecord
{
    int32_t Id;
    float X, Y;
    uint32_t AttributeA, AttributeB;
};
struct SNDWallRecord
{
    int32_t Id;
    int32_t Closed;
    int32_t FirstNodeId;
    uint32_t NodeCount;
};
struct SNDOpeningRecord
{
    int32_t NodeAId, NodeBId;
    float State;
    int32_t OccluderId;
    uint32_t OpeningValue;
};
struct SNDNodePairRecord
{
    uint32_t Key; // higher id in bits 0-15, lower id in bits 16-31
    int32_t HopFromLower;
    int32_t HopFromHigher;
    float Distance;
};

inline uint32_t SndNodePairKey(int32_t A, int32_t B)
{
    const uint32_t Low = uint32_t(A < B ? A : B) & 0xFFFFu, High = uint32_t(A < B ? B : A) & 0xFFFFu;
    return High | (Low << 16);
}

struct SNDZoneDescription
{
    int32_t ZoneId = -1;
    uint32_t NodeCount = 0;
    int32_t NodeIdsAreIndices = 0;
    int32_t WallIdsAreIndices = 0;
    const SNDNodeRecord* Nodes = nullptr;
    uint32_t WallCount = 0;
    const SNDWallRecord* Walls = nullptr;
    uint32_t OpeningCount = 0;
    const SNDOpeningRecord* Openings = nullptr;
    int32_t Extern = 0;
    float FloorHeight = 0.f;
    float CeilingHeight = 0.f;
    int32_t ZoneAboveId = -1;
    int32_t ZoneBelowId = -1;
};

struct SNDPortalDescription
{
    SNDZone* ZoneA = nullptr;
    SNDZone* ZoneB = nullptr;
    float X1 = 0.f, Y1 = 0.f, X2 = 0.f, Y2 = 0.f;
    float BottomHeight = 0.f, TopHeight = 0.f;
    int32_t OccluderId = 0; // the game's door handle, 0 without a door
};

// The wall nodes a point sees and their distances from it, for one zone in
// one state of its geometry (the generation moves when cells change it).
struct SndVisibleSet
{
    SndPropArray<int32_t> Nodes;
    SndPropArray<float> Distances;
    const SNDZone* Zone = nullptr;
    uint32_t Generation = 0;
    bool Valid = false;

    void Invalidate() { Valid = false; }
};

// A list of path points held by value (wall nodes, portal points, ends).
using SndPointList = SndPropArray<SNDNode>;
