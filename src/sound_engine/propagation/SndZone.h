#pragma once
// A sound zone: a horizontal region bounded by walls, with a floor and a
// ceiling, joined to other zones by portals and to the zones above and
// below by vertical links. The zone answers the geometric questions of the
// path searches (is a segment blocked, which corners does a point see,
// where does a segment cross walls) and holds the shortest paths between
// its wall nodes (the node pair table).

#include "sound_engine/base/SndMemory.h"
#include "sound_engine/propagation/SndPropagationTypes.h"

#include <cstddef>
#include <cstdint>

class SNDPortal;
class SNDZone;

// One stored cell of a streamed zone: the ids it brought in.
struct SNDCell : CRivoAllocator
{
    SNDZone* Zone = nullptr;
    int32_t CellId = SndUnsetId;
    SndPropArray<int32_t> NodeIds;
    SndPropArray<int32_t> WallIds;
    SndPropArray<int32_t> OpeningIds;
    SndPropArray<uint32_t> PairKeys;
};

// The decoded contents of a binary zone description ("ZNB"): the arrays are
// copies, so the caller's bytes may go when the read returns.
struct SndZnbContents
{
    SNDZoneDescription Description; // its pointers point into the arrays below
    int32_t CellId = SndUnsetId;
    float ReceptionDistance = SndNoPath;
    SndPropArray<SNDNodeRecord> Nodes;
    SndPropArray<SNDWallRecord> Walls;
    SndPropArray<SNDOpeningRecord> Openings;
    SndPropArray<SNDNodePairRecord> Pairs;
};

// The format's header size and version (the sound engine's version 24.6).
inline constexpr uint32_t SndZnbHeaderSize = 80;
inline constexpr int32_t SndZnbMajorVersion = 24;
inline constexpr int32_t SndZnbMinorVersion = 6;

// The zone's all-pairs node table: chained buckets keyed by the pair key,
// 311 to start with; a large zone's table doubles its buckets as it fills
// so a lookup stays a short walk.
class SNDNodePairTable
{
public:
    static constexpr uint32_t FirstBucketCount = 311;
    SNDNodePairTable() = default;
    SNDNodePairTable(const SNDNodePairTable&) = delete;
    SNDNodePairTable& operator=(const SNDNodePairTable&) = delete;
    ~SNDNodePairTable() { Clear(); }

    // An existing key takes the new values; false when memory fails.
    bool Set(const SNDNodePairRecord& Record);
    const SNDNodePairRecord* Find(uint32_t Key) const;
    SNDNodePairRecord* Find(uint32_t Key);
    void Remove(uint32_t Key);
    void Clear();
    uint32_t Num() const { return Count; }
    // Every entry, bucket by bucket (for comparisons and the writer).
    bool Collect(SndPropArray<SNDNodePairRecord>& Out) const;
    template <class F>
    void ForEach(F&& Visit) const
    {
        for (uint32_t Index = 0; Index < BucketCount; ++Index)
            for (const Entry* At = Buckets[Index]; At; At = At->Next)
                Visit(At->Record);
    }

private:
    struct Entry
    {
        SNDNodePairRecord Record;
        Entry* Next;
    };
    bool Grow();
    Entry* FirstBuckets[FirstBucketCount] = {};
    Entry** Buckets = FirstBuckets;
    uint32_t BucketCount = FirstBucketCount;
    uint32_t Count = 0;
};

class SNDZone : public CRivoAllocator
{
public:
    SNDZone() = default;
    SNDZone(const SNDZone&) = delete;
    SNDZone& operator=(const SNDZone&) = delete;
    ~SNDZone();

    // Decodes a binary description, every count, offset and run checked in
    // 64-bit arithmetic against Size. With WantCellId, an undefined cell id
    // is refused. Reports and answers false on any fault.
    static bool ReadBinaryDescription(const uint8_t* Data, size_t Size, SndZnbContents& Out, bool WantCellId);

    // Builds the zone from a description; Zones are the manager's zones (for
    // the vertical links). False (reported) leaves the zone to be destroyed.
    bool Build(const SNDZoneDescription& Description, const SndPropArray<SNDZone*>& Zones, float ReceptionDistance,
               const SNDNodePairRecord* Pairs, uint32_t PairCount);
    bool ValidDataIntegrity();
    bool BuildWallSegments();
    // Computes every node pair from the visibility graph.
    bool BuildNodePairTable();
    // Breaks the vertical links that point at this zone (before it goes).
    void Unlink();

    // Geometry (2D).
    bool IsSegmentClear(float PX, float PY, float QX, float QY) const;
    bool IsCandidateCorner(int32_t Node, float PX, float PY) const;
    void CollectVisibleNodes(float PX, float PY, float Radius2, SndVisibleSet& Out) const;
    void CollectVisibleNodesFromNode(int32_t Node, SndPropArray<int32_t>& Out) const;
    void CollectWallCrossings(float PX, float PY, float QX, float QY, SndPointList& Out) const;
    // The same answer by testing every wall segment (the benchmark's peer).
    bool IsSegmentClearBruteForce(float PX, float PY, float QX, float QY) const;

    // The shortest way from P to Q through wall nodes, from the two points'
    // visible sets (in this zone). Limited: the zone's reception distance
    // bounds it (-1 when nothing connects, 1e19 when out of hearing);
    // otherwise only "nothing connects" answers, with 1e19. The node list
    // gets the path's wall nodes; the optional second path likewise.
    float FindPath(float PX, float PY, const SndVisibleSet& FromP, float QX, float QY, const SndVisibleSet& FromQ,
                   bool Limited, SndPointList* Nodes, SndPointList* Second = nullptr,
                   float* SecondLength = nullptr) const;
    // Whether FindPath may cut its pair scan short (every pair distance is
    // at least the straight line between its nodes).
    bool PairSearchMayPrune() const { return PairBound; }
    // The unlimited form between two arbitrary points.
    float FindPathBetweenPoints(float PX, float PY, float QX, float QY, SndPointList* Nodes) const;

    // Vertical stacking.
    bool IsStackedWith(const SNDZone* Other) const;
    float DistanceToFloorOrCeiling(float Z) const;
    SNDZone* GetVerticalNeighbour(float Z) const;
    // Whether Other is on this zone's chain of zones above or below.
    bool IsOnVerticalChain(const SNDZone* Other) const;

    // Cells (streamed extern zones).
    bool UpdateCells(uint32_t AddCount, const uint32_t* Sizes, const uint8_t* const* Descriptions, uint32_t RemoveCount,
                     const int32_t* RemoveIds, bool Incremental);

    // A node of this zone from its stored record, under the given id.
    SNDNode NodeFromRecord(const SNDNodeRecord& Record, int32_t Id);
    int32_t FindNodeById(int32_t Id) const;
    int32_t FindOpeningByOccluder(int32_t OccluderId) const;

    int32_t ZoneId = -1;
    float ReceptionDistance = SndNoPath;
    SndPropArray<SNDNode> Nodes;
    SndPropArray<SNDWall> Walls;
    SndPropArray<SNDPortal*> Portals;
    SndPropArray<SNDDynamicOpening> Openings;
    int32_t Extern = 0;
    float FloorHeight = 0.f;
    float CeilingHeight = 0.f;
    SNDZone* ZoneAbove = nullptr;
    SNDZone* ZoneBelow = nullptr;
    // The ids the description named, so a zone added later links itself.
    int32_t ZoneAboveId = -1;
    int32_t ZoneBelowId = -1;
    SndPropArray<SNDCell*> Cells;
    SNDNodePairTable PairTable;
    // Moves whenever the geometry changes, so cached visible sets notice.
    uint32_t Generation = 1;

private:
    struct NodePlace
    {
        int32_t Wall;  // the first wall holding the node, -1 for none
        int32_t Index; // its index in that wall
    };
    struct IdEntry
    {
        int32_t Id;
        int32_t Index;
    };

    bool RebuildIndex();
    // Whether no pair's distance is shorter than the straight line between
    // its two nodes, so the pair search may cut off by that bound; checked
    // whenever the table or the nodes change.
    bool PairDistancesBoundedByStraightLine() const;
    bool PairBound = false;
    bool NeighboursOf(int32_t Node, const SNDNode*& Prev, const SNDNode*& Next) const;
    void ComputeWallBox(SNDWall& Wall) const;
    bool MergeCell(const SndZnbContents& Cell, SndPropArray<SNDNode>& WorkNodes, SndPropArray<SNDWallRecord>& WorkWalls,
                   SndPropArray<SNDOpeningRecord>& WorkOpenings);
    bool LoadCells(uint32_t Count, const uint32_t* Sizes, const uint8_t* const* Descriptions,
                   SndPropArray<SNDNode>& WorkNodes, SndPropArray<SNDWallRecord>& WorkWalls,
                   SndPropArray<SNDOpeningRecord>& WorkOpenings);
    bool RemoveCells(uint32_t Count, const int32_t* Ids, SndPropArray<SNDNode>& WorkNodes,
                     SndPropArray<SNDWallRecord>& WorkWalls, SndPropArray<SNDOpeningRecord>& WorkOpenings);
    void ClearCells();

    SndPropArray<NodePlace> Places; // per node
    SndPropArray<IdEntry> IdIndex;  // sorted by id, first node of each id
    SndPropArray<SNDWallSegment> Segments;
    // A grid over the walls' box: each cell lists the segments whose box
    // meets it, so a query tests only the segments near it.
    SndPropArray<int32_t> CellStart;
    SndPropArray<int32_t> CellItems;
    int32_t GridSize = 0;
    float CellWidth = 1.f, CellHeight = 1.f;
    bool BuildGrid();
    void CellRange(float MinX, float MinY, float MaxX, float MaxY, int32_t& X0, int32_t& Y0, int32_t& X1,
                   int32_t& Y1) const;
    // Two boxes of the walls: everything outside them is clear.
    float BoxMinX = 1e30f, BoxMinY = 1e30f, BoxMaxX = -1e30f, BoxMaxY = -1e30f;
};

// Whether the opening A-B and the segment P-Q cross (tolerance 0.00001).
bool SndSegmentCrossesOpening(float AX, float AY, float BX, float BY, float PX, float PY, float QX, float QY);
