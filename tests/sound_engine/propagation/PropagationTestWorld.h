#pragma once
// Hand-built zones for the propagation tests: rooms drawn as wall
// polylines, doors between wall nodes, and the description the zone
// builder and the binary writer take.

#include "sound_engine/propagation/RPSP.h"
#include "sound_engine/propagation/ZoneWriter.h"

#include <utility>
#include <vector>

namespace PropTest
{

struct FZoneSpec
{
    int32_t Id = 0;
    std::vector<SNDNodeRecord> Nodes;
    std::vector<SNDWallRecord> Walls;
    std::vector<SNDOpeningRecord> Openings;
    int32_t Extern = 0;
    float Floor = 0.f, Ceiling = 4.f;
    int32_t Above = -1, Below = -1;

    // Appends a wall over new nodes (ids follow the node count); answers
    // the id of its first node.
    int32_t AddWall(const std::vector<std::pair<float, float>>& Points, bool Closed)
    {
        const int32_t First = int32_t(Nodes.size());
        for (const auto& [X, Y] : Points)
            Nodes.push_back({int32_t(Nodes.size()), X, Y, 0u, 0u});
        Walls.push_back({int32_t(Walls.size()), Closed ? 1 : 0, First, uint32_t(Points.size())});
        return First;
    }

    SNDZoneDescription Description() const
    {
        SNDZoneDescription D;
        D.ZoneId = Id;
        D.NodeCount = uint32_t(Nodes.size());
        D.Nodes = Nodes.data();
        D.WallCount = uint32_t(Walls.size());
        D.Walls = Walls.data();
        D.OpeningCount = uint32_t(Openings.size());
        D.Openings = Openings.data();
        D.Extern = Extern;
        D.FloorHeight = Floor;
        D.CeilingHeight = Ceiling;
        D.ZoneAboveId = Above;
        D.ZoneBelowId = Below;
        return D;
    }

    // The binary form, with the node pairs a zone computes, or with none.
    std::vector<uint8_t> Binary(float Reception = SndNoPath, int32_t CellId = SndUnsetId, bool WithPairs = true) const
    {
        SndPropArray<SNDNodePairRecord> Pairs;
        if (WithPairs)
            SndComputeNodePairs(Description(), Reception, Pairs);
        SndZnbWriteInput Input;
        Input.Description = Description();
        Input.CellId = CellId;
        Input.ReceptionDistance = Reception;
        Input.Pairs = Pairs.begin();
        Input.PairCount = uint32_t(Pairs.Num());
        SndPropArray<uint8_t> Bytes;
        SndWriteBinaryZone(Input, Bytes);
        return std::vector<uint8_t>(Bytes.begin(), Bytes.end());
    }
};

// A room of the given box whose walls leave the listed gaps open: the gaps
// are on the room's right (x = X1) or left (x = X0) side, from Y low to high.
struct FGap
{
    bool Right;
    float Low, High;
};

inline FZoneSpec Room(int32_t Id, float X0, float Y0, float X1, float Y1, const std::vector<FGap>& Gaps = {})
{
    FZoneSpec Zone;
    Zone.Id = Id;
    if (Gaps.empty())
    {
        Zone.AddWall({{X0, Y0}, {X1, Y0}, {X1, Y1}, {X0, Y1}}, true);
        return Zone;
    }
    // One open polyline around the room from the top of the first gap to
    // its bottom (rooms here have one gap).
    const FGap& Gap = Gaps[0];
    if (Gap.Right)
        Zone.AddWall({{X1, Gap.High}, {X1, Y1}, {X0, Y1}, {X0, Y0}, {X1, Y0}, {X1, Gap.Low}}, false);
    else
        Zone.AddWall({{X0, Gap.Low}, {X0, Y0}, {X1, Y0}, {X1, Y1}, {X0, Y1}, {X0, Gap.High}}, false);
    return Zone;
}

} // namespace PropTest
