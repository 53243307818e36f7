// Zone building, geometry, visibility and the node pair table.
#include "sound_engine/propagation/SndZone.h"

#include "sound_engine/base/SndError.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

// Turns a zone description into nodes, walls, doors and links to the zones above and below, then
// answers which corners a point sees and how long the shortest way around the walls is. Building
// runs in a fixed order: nodes, id index, doors, walls, vertical links, nudged corners, sorted
// segments with their grid, and last the node pair table, which needs all of these. A path query
// joins the corners seen from both end points through distances stored in that table. Distances
// here are flat, taken from X and Y alone.
float SndDistance(const SNDPosition& A, const SNDPosition& B)
{
    return std::sqrt(SndDistance2(A.X, A.Y, B.X, B.Y));
}

namespace
{

// Positive when B points counterclockwise of A, negative when clockwise, zero when parallel: (1,0)
// with (0,1) gives 1. The callers pass float coordinates, and working in double keeps the sign
// dependable for nearly parallel directions.
double Cross(double AX, double AY, double BX, double BY)
{
    return AX * BY - AY * BX;
}

// The orientation of R against the line P-Q.
double Orient(double PX, double PY, double QX, double QY, double RX, double RY)
{
    // With P (0,0), Q (4,0) and R (1,2) this is 4 * 2 - 0 * 1 = 8: R lies to the left. Zero means
    // that R is on the line through P and Q, not necessarily between them.
    return Cross(QX - PX, QY - PY, RX - PX, RY - PY);
}

// Zero counts as lying on both sides, so a segment that merely touches the other's line still
// straddles it. This is what makes a touched wall block.
bool Straddles(double A, double B)
{
    return (A <= 0 && B >= 0) || (A >= 0 && B <= 0);
}

// A wall segment blocks P-Q when the two meet anywhere, unless they share
// an end point.
bool SegmentBlocks(const SNDWallSegment& S, float PX, float PY, float QX, float QY)
{
    // Must come first: paths run from corner to corner, and the walls meeting at a corner would
    // otherwise block every path that ends there. The exact comparison works because segments hold
    // unchanged copies of the node coordinates.
    if ((S.X1 == PX && S.Y1 == PY) || (S.X1 == QX && S.Y1 == QY) || (S.X2 == PX && S.Y2 == PY) ||
        (S.X2 == QX && S.Y2 == QY))
        return false;
    const double O1 = Orient(PX, PY, QX, QY, S.X1, S.Y1), O2 = Orient(PX, PY, QX, QY, S.X2, S.Y2);
    // Both wall ends lie on the line P-Q, so side tests say nothing and the extents are compared
    // instead. For P-Q from X 0 to 4, a wall from 3 to 6 blocks (3 <= 4) and one from 5 to 6 does
    // not (5 > 4). X1 <= X2 is taken for granted, as BuildWallSegments orders the ends by X; Y has
    // no such order and needs min and max.
    if (O1 == 0 && O2 == 0)
        return std::max(std::min(PX, QX), S.X1) <= std::min(std::max(PX, QX), S.X2) &&
               std::max(std::min(PY, QY), std::min(S.Y1, S.Y2)) <= std::min(std::max(PY, QY), std::max(S.Y1, S.Y2));
    if (!Straddles(O1, O2))
        return false;
    // The wall ends being on both sides of P-Q is not enough: the wall may cross the line beyond P
    // or Q. The second pair of tests asks whether P and Q are also on both sides of the wall.
    const double O3 = Orient(S.X1, S.Y1, S.X2, S.Y2, PX, PY), O4 = Orient(S.X1, S.Y1, S.X2, S.Y2, QX, QY);
    return Straddles(O3, O4);
}

// One step of the search in BuildNodePairTable. The same record serves in the open heap and, once
// its node is settled, in the closed list, where the Parent links lead back to the start.
struct OpenEntry
{
    // Length walked from the start node to Node, not an estimate of the whole path.
    float Cost;
    uint32_t Order; // insertion order: the earlier entry wins a tie
    int32_t Node;
    int32_t Parent; // index in the closed list's entries, -1 for the start
};

// A min-heap on (cost, order) through std::push_heap's max-heap.
bool HeapAfter(const OpenEntry& A, const OpenEntry& B)
{
    // Answers whether A should leave the heap after B, the reverse of the usual less-than, which
    // brings the cheapest entry to the front. Of two entries with cost 2 and orders 3 and 5, the
    // one with order 3 leaves first, which keeps the result repeatable.
    return A.Cost != B.Cost ? A.Cost > B.Cost : A.Order > B.Order;
}

} // namespace

// ---------------------------------------------------------------------------
// Node pair table

bool SNDNodePairTable::Set(const SNDNodePairRecord& Record)
{
    // A known key is overwritten in place: Count stays as it is and the table holds at most one
    // record for a key.
    if (SNDNodePairRecord* Existing = Find(Record.Key))
    {
        *Existing = Record;
        return true;
    }
    Entry* Fresh = static_cast<Entry*>(SND_fn_pvMallocSnd(sizeof(Entry)));
    if (!Fresh)
    {
        SND_fn_vDisplayError(SndErrFatal, "Allocation failed.");
        return false;
    }
    if (Count >= BucketCount * 2 && !Grow())
        return false;
    // The bucket may be picked only after the Grow call above, since Grow changes both Buckets and
    // BucketCount. Growth keeps the chains at about two entries on average: 10 buckets widen when
    // the 21st record comes in.
    Entry*& Head = Buckets[Record.Key % BucketCount];
    Fresh->Record = Record;
    Fresh->Next = Head;
    Head = Fresh;
    ++Count;
    return true;
}

// Returns a pointer into the table's own entry, or null for an unknown key. Grow relinks entries
// without copying them, so the pointer outlives growth, but not a Remove of that key or a Clear.
const SNDNodePairRecord* SNDNodePairTable::Find(uint32_t Key) const
{
    for (const Entry* At = Buckets[Key % BucketCount]; At; At = At->Next)
        if (At->Record.Key == Key)
            return &At->Record;
    return nullptr;
}

SNDNodePairRecord* SNDNodePairTable::Find(uint32_t Key)
{
    // Shares the const lookup. Casting the const away is legal here because this overload is only
    // reached through a table that is itself not const.
    return const_cast<SNDNodePairRecord*>(static_cast<const SNDNodePairTable*>(this)->Find(Key));
}

void SNDNodePairTable::Remove(uint32_t Key)
{
    // At points to the link that leads to the entry, be it the bucket head or a Next field, so
    // unhooking the first entry needs no special case. An unknown key changes nothing.
    for (Entry** At = &Buckets[Key % BucketCount]; *At; At = &(*At)->Next)
        if ((*At)->Record.Key == Key)
        {
            Entry* Gone = *At;
            *At = Gone->Next;
            SND_fn_vFreeSnd(Gone);
            --Count;
            return;
        }
}

bool SNDNodePairTable::Grow()
{
    // 10 buckets become 21. The odd count matters because a key carries two 16-bit halves: the
    // remainder by an even power of two would look at the low bits alone.
    const uint32_t Wider = BucketCount * 2 + 1;
    // The wider array is obtained before anything is touched, so a failed allocation leaves the
    // old table whole and usable.
    Entry** Fresh = static_cast<Entry**>(SND_fn_pvMallocSnd(sizeof(Entry*) * Wider));
    if (!Fresh)
    {
        SND_fn_vDisplayError(SndErrFatal, "Allocation failed.");
        return false;
    }
    for (uint32_t Index = 0; Index < Wider; ++Index)
        Fresh[Index] = nullptr;
    for (uint32_t Index = 0; Index < BucketCount; ++Index)
        while (Entry* At = Buckets[Index])
        {
            // Next must be read into the old bucket before it is overwritten to join the new
            // chain, or the rest of the old chain would be lost. Entries move by relinking alone,
            // so nothing can fail from here on. Chains may come out in another order, which is
            // harmless as keys are unique.
            Buckets[Index] = At->Next;
            At->Next = Fresh[At->Record.Key % Wider];
            Fresh[At->Record.Key % Wider] = At;
        }
    // The table starts on FirstBuckets, an array inside the object itself, which must not be
    // handed to the allocator.
    if (Buckets != FirstBuckets)
        SND_fn_vFreeSnd(Buckets);
    Buckets = Fresh;
    BucketCount = Wider;
    return true;
}

void SNDNodePairTable::Clear()
{
    for (uint32_t Index = 0; Index < BucketCount; ++Index)
        while (Entry* Gone = Buckets[Index])
        {
            Buckets[Index] = Gone->Next;
            SND_fn_vFreeSnd(Gone);
        }
    if (Buckets != FirstBuckets)
        SND_fn_vFreeSnd(Buckets);
    // Back on the built-in buckets, the table is empty but ready for Set again without a first
    // allocation.
    Buckets = FirstBuckets;
    BucketCount = FirstBucketCount;
    for (Entry*& Head : FirstBuckets)
        Head = nullptr;
    Count = 0;
}

// Appends to Out without emptying it, in bucket order rather than key order. After a failed Add,
// Ok stops further adds though the walk itself runs on; Out then holds only part of the records.
bool SNDNodePairTable::Collect(SndPropArray<SNDNodePairRecord>& Out) const
{
    bool Ok = true;
    ForEach([&](const SNDNodePairRecord& Record) { Ok = Ok && Out.Add(Record); });
    return Ok;
}

// ---------------------------------------------------------------------------
// Building

SNDZone::~SNDZone()
{
    // Neighbouring zones hold plain pointers to this one, so they are cleared before the zone goes
    // away.
    Unlink();
    ClearCells();
}

void SNDZone::ClearCells()
{
    // The zone owns its cells through plain pointers: each is deleted before the array that names
    // them is released.
    for (SNDCell* Cell : Cells)
        delete Cell;
    Cells.Release();
}

void SNDZone::Unlink()
{
    // The neighbour's link is cleared only if it still points here. Build may have redirected it
    // to another zone that named the same neighbour, and that newer link must survive.
    if (ZoneAbove && ZoneAbove->ZoneBelow == this)
        ZoneAbove->ZoneBelow = nullptr;
    if (ZoneBelow && ZoneBelow->ZoneAbove == this)
        ZoneBelow->ZoneAbove = nullptr;
    ZoneAbove = ZoneBelow = nullptr;
}

SNDNode SNDZone::NodeFromRecord(const SNDNodeRecord& Record, int32_t Id)
{
    SNDNode Node;
    Node.X = Record.X;
    Node.Y = Record.Y;
    // Nodes point back at their zone, so they are good only while the zone stays at its address.
    Node.Zone = this;
    Node.AttributeA = Record.AttributeA;
    Node.AttributeB = Record.AttributeB;
    Node.Id = Id;
    return Node;
}

// Binary search for the first entry not below Id; returns the node's index or -1. With ids 10, 20,
// 20, 30 a search for 20 narrows to position 1, the first of the two. It relies on IdIndex being
// sorted, so RebuildIndex must run after nodes are added or ids change.
int32_t SNDZone::FindNodeById(int32_t Id) const
{
    int32_t Low = 0, High = IdIndex.Num();
    while (Low < High)
    {
        const int32_t Mid = (Low + High) / 2;
        if (IdIndex[Mid].Id < Id)
            Low = Mid + 1;
        else
            High = Mid;
    }
    return Low < IdIndex.Num() && IdIndex[Low].Id == Id ? IdIndex[Low].Index : -1;
}

// Returns the first door with this occluder id, in the order the doors are stored, or -1.
int32_t SNDZone::FindOpeningByOccluder(int32_t OccluderId) const
{
    for (int32_t Index = 0; Index < Openings.Num(); ++Index)
        if (Openings[Index].OccluderId == OccluderId)
            return Index;
    return -1;
}

// Build calls this twice: once before the walls exist, so that doors and walls can find their
// nodes by id, and again afterwards, when Places can record where each node sits. Both arrays are
// reserved up front and run parallel to Nodes in length.
bool SNDZone::RebuildIndex()
{
    IdIndex.Empty();
    Places.Empty();
    if (!IdIndex.Reserve(Nodes.Num()) || !Places.Reserve(Nodes.Num()))
        return false;
    for (int32_t Index = 0; Index < Nodes.Num(); ++Index)
    {
        IdIndex.Add({Nodes[Index].Id, Index});
        Places.Add({-1, 0});
    }
    // The first node of an id wins, as a lookup in array order would.
    std::sort(IdIndex.begin(), IdIndex.end(),
              [](const IdEntry& A, const IdEntry& B) { return A.Id != B.Id ? A.Id < B.Id : A.Index < B.Index; });
    for (int32_t WallIndex = 0; WallIndex < Walls.Num(); ++WallIndex)
    {
        const SNDWall& Wall = Walls[WallIndex];
        for (uint32_t Step = 0; Step < Wall.NodeCount; ++Step)
        {
            NodePlace& Place = Places[Wall.FirstNode + int32_t(Step)];
            // A node used by several walls keeps its place in the first one; nodes in no wall keep
            // -1.
            if (Place.Wall < 0)
                Place = {WallIndex, int32_t(Step)};
        }
    }
    return true;
}

void SNDZone::ComputeWallBox(SNDWall& Wall) const
{
    // Starts as an inside-out box that the first node replaces. A wall without nodes keeps it, and
    // CollectWallCrossings then skips that wall, as ordinary coordinates lie above a maximum of
    // -1e30.
    Wall.MinX = Wall.MinY = 1e30f;
    Wall.MaxX = Wall.MaxY = -1e30f;
    for (uint32_t Step = 0; Step < Wall.NodeCount; ++Step)
    {
        const SNDNode& Node = Nodes[Wall.FirstNode + int32_t(Step)];
        Wall.MinX = std::min(Wall.MinX, Node.X);
        Wall.MinY = std::min(Wall.MinY, Node.Y);
        Wall.MaxX = std::max(Wall.MaxX, Node.X);
        Wall.MaxY = std::max(Wall.MaxY, Node.Y);
    }
}

bool SNDZone::Build(const SNDZoneDescription& Description, const SndPropArray<SNDZone*>& Zones, float Reception,
                    const SNDNodePairRecord* Pairs, uint32_t PairCount)
{
    // -1 means "no zone" in ZoneAboveId and ZoneBelowId, so no zone may carry it as its own id. A
    // false return here or further down can leave the zone partly filled; links made by then are
    // undone by the destructor.
    if (Description.ZoneId == -1)
    {
        SND_fn_vDisplayError(SndErrFatal, "Invalid Zone Id.");
        return false;
    }
    ZoneId = Description.ZoneId;
    ReceptionDistance = Reception;

    if (Description.NodeCount > uint32_t(INT32_MAX / int32_t(sizeof(SNDNode))) || !Nodes.Reserve(int32_t(Description.NodeCount)))
    {
        SND_fn_vDisplayError(SndErrMemory, "Not enough memory for creating new Zone");
        return false;
    }
    for (uint32_t Index = 0; Index < Description.NodeCount; ++Index)
    {
        const SNDNodeRecord& Record = Description.Nodes[Index];
        // Infinite or NaN coordinates would spoil everything derived from them: the boxes, the
        // grid cells and the sort of the segments, whose comparison needs ordered values.
        if (!std::isfinite(Record.X) || !std::isfinite(Record.Y))
        {
            SND_fn_vDisplayError(SndErrFatal, "A node of the zone has no valid position");
            return false;
        }
        Nodes.Add(NodeFromRecord(Record, Description.NodeIdsAreIndices ? int32_t(Index) : Record.Id));
    }
    // The door and wall records below name nodes by id, so the index has to be ready before they
    // are read.
    if (!RebuildIndex())
        return false;

    if (!Openings.Reserve(int32_t(std::min<uint32_t>(Description.OpeningCount, INT32_MAX / 32))))
    {
        SND_fn_vDisplayError(SndErrMemory, "Not enough memory for creating new Zone");
        return false;
    }
    for (uint32_t Index = 0; Index < Description.OpeningCount; ++Index)
    {
        const SNDOpeningRecord& Record = Description.Openings[Index];
        if (Record.OccluderId == RPSP_INVALID_DYN_OCC_ID)
        {
            SND_fn_vDisplayError(SndErrFatal, "-1 (RPSP_INVALID_DYN_OCC_ID) is a reserved Handle for dynamic occluder Id");
            return false;
        }
        SNDDynamicOpening Opening;
        // Records name nodes by id, while an opening stores positions in Nodes. These stay right
        // because no node is added or removed after this point.
        Opening.NodeA = FindNodeById(Record.NodeAId);
        Opening.NodeB = FindNodeById(Record.NodeBId);
        if (Opening.NodeA < 0 || Opening.NodeB < 0)
        {
            SND_fn_vDisplayError(SndErrFatal, "A door is connected to an invalid node");
            return false;
        }
        Opening.State = Record.State;
        Opening.OccluderId = Record.OccluderId;
        Opening.OpeningValue = Record.OpeningValue;
        // Both end nodes carry the door's occluder id. When two doors share a node, the later
        // record's id stays on it.
        Nodes[Opening.NodeA].OccluderId = Record.OccluderId;
        Nodes[Opening.NodeB].OccluderId = Record.OccluderId;
        if (!Openings.Add(Opening))
            return false;
    }

    for (uint32_t Index = 0; Index < Description.WallCount; ++Index)
    {
        const SNDWallRecord& Record = Description.Walls[Index];
        SNDWall Wall;
        Wall.Id = Description.WallIdsAreIndices ? int32_t(Index) : Record.Id;
        Wall.NodeCount = Record.NodeCount;
        Wall.Closed = Record.Closed;
        // A wall is a run of neighbouring entries in Nodes, given by its first node and a length.
        // In 32 bits a first node of 5 with a count of 4294967295 would wrap round to 4 and pass
        // the range check below.
        Wall.FirstNode = FindNodeById(Record.FirstNodeId);
        // A wall must lie inside the node array: its run is checked in 64 bits.
        if (Wall.FirstNode < 0 || int64_t(Wall.FirstNode) + int64_t(Wall.NodeCount) > int64_t(Nodes.Num()))
        {
            SND_fn_vDisplayError(SndErrFatal, "A wall is connected to an invalid node");
            return false;
        }
        ComputeWallBox(Wall);
        if (!Walls.Add(Wall))
        {
            SND_fn_vDisplayError(SndErrMemory, "Not enough memory for creating new Zone");
            return false;
        }
    }
    // Repeated now that the walls exist, to fill Places; the corner tests used by the pair table
    // search depend on it.
    if (!RebuildIndex())
        return false;

    Extern = Description.Extern;
    FloorHeight = Description.FloorHeight;
    CeilingHeight = Description.CeilingHeight;
    ZoneAboveId = Description.ZoneAboveId;
    ZoneBelowId = Description.ZoneBelowId;
    // A zone whose id is taken will be refused: it must not take over the
    // links of the zone that has the id.
    bool Duplicate = false;
    for (const SNDZone* Other : Zones)
        Duplicate = Duplicate || (Other != this && Other->ZoneId == ZoneId);
    for (SNDZone* Other : Zones)
    {
        if (Duplicate)
            break;
        if (Other == this)
            continue;
        // Links both ways, whichever of the two named the other.
        if (!ZoneAbove && ((ZoneAboveId != -1 && Other->ZoneId == ZoneAboveId) || Other->ZoneBelowId == ZoneId))
        {
            // Replaces whatever zone Other had below it, so of several zones naming the same
            // neighbour the last one built holds the back link. The test on ZoneAbove lets the
            // first matching zone win on this side.
            ZoneAbove = Other;
            Other->ZoneBelow = this;
        }
        // The -1 test keeps an unset ZoneBelowId from matching anything. The reverse comparison
        // needs none, because this zone's own id was checked against -1 at the start.
        if (!ZoneBelow && ((ZoneBelowId != -1 && Other->ZoneId == ZoneBelowId) || Other->ZoneAboveId == ZoneId))
        {
            ZoneBelow = Other;
            Other->ZoneAbove = this;
        }
    }

    // The order matters: ValidDataIntegrity may move nodes, and BuildWallSegments copies their
    // coordinates.
    if (!ValidDataIntegrity() || !BuildWallSegments())
        return false;
    // Ready-made records spare the search over all corners. Nothing guarantees their distances, so
    // the straight-line condition that FindPath prunes by is checked on them as well.
    if (Pairs)
    {
        for (uint32_t Index = 0; Index < PairCount; ++Index)
            if (!PairTable.Set(Pairs[Index]))
                return false;
        PairBound = PairDistancesBoundedByStraightLine();
        return true;
    }
    return BuildNodePairTable();
}

bool SNDZone::ValidDataIntegrity()
{
    int32_t Invalid = 0;
    // A door needs two different end nodes. The bad ones are counted first, so that sound data is
    // not copied at all.
    for (const SNDDynamicOpening& Opening : Openings)
        if (Opening.NodeA < 0 || Opening.NodeB < 0 || Nodes[Opening.NodeA].Id == Nodes[Opening.NodeB].Id)
            ++Invalid;
    if (Invalid)
    {
        SndPropArray<SNDDynamicOpening> Kept;
        // The extra one keeps the request above zero when every door is dropped: 3 doors with 3
        // invalid still ask for 1.
        if (!Kept.Reserve(Openings.Num() - Invalid + 1))
        {
            SND_fn_vDisplayError(SndErrFatal,
                                 "<SNDZone::ValidDataIntegrity> Was not able to remove invalid Dynamic Opening (doors).");
            return false;
        }
        for (const SNDDynamicOpening& Opening : Openings)
            if (!(Opening.NodeA < 0 || Opening.NodeB < 0 || Nodes[Opening.NodeA].Id == Nodes[Opening.NodeB].Id))
                Kept.Add(Opening);
        Openings = static_cast<SndPropArray<SNDDynamicOpening>&&>(Kept);
        SndReportFormatted(false, SndErrWarning,
                           "<SNDZone::ValidDataIntegrity> There is %d invalid Dynamic Opening (doors). We removed them! "
                           "Please update your data.",
                           Invalid);
    }

    // Three nodes in a line would make the middle one a corner no path may
    // turn around yet one every blocking test trips on: nudge it aside.
    for (const SNDWall& Wall : Walls)
    {
        const int32_t Count = int32_t(Wall.NodeCount);
        if (Count < 3)
            continue;
        // On a closed wall each node is the middle of a triple; on an open one the two ends are
        // not. Four nodes give 4 joints when closed and 2 when open.
        const int32_t Joints = Wall.Closed ? Count : Count - 2;
        for (int32_t Joint = 0; Joint < Joints; ++Joint)
        {
            // On a closed wall joint 0 starts from the last node, so that node 0 is tested as a
            // middle too: with 4 nodes the triple is 3, 0, 1.
            const int32_t First = Wall.Closed ? (Joint + Count - 1) % Count : Joint;
            SNDNode& A = Nodes[Wall.FirstNode + First];
            SNDNode& B = Nodes[Wall.FirstNode + (First + 1) % Count];
            SNDNode& C = Nodes[Wall.FirstNode + (First + 2) % Count];
            const bool BothVertical = A.X == B.X && B.X == C.X;
            // Compares the two slopes multiplied out, which avoids dividing by zero. For (0,0),
            // (1,1), (2,2) both products are 1, so the middle node moves to (0.995, 1.005), off
            // the line on one side.
            const float Left = (B.X - A.X) * (C.Y - B.Y), Right = (B.Y - A.Y) * (C.X - B.X);
            if (!BothVertical && std::fabs(Left - Right) > 0.00001f)
                continue;
            // Kept because B.X changes on the next line, while the shift of Y must be chosen by
            // where the node was.
            const float OldX = B.X;
            B.X += B.Y < C.Y ? -0.005f : 0.005f;
            B.Y += OldX > C.X ? -0.005f : 0.005f;
        }
    }
    // The boxes from Build were taken before any node was nudged and could now leave a moved
    // corner outside.
    for (SNDWall& Wall : Walls)
        ComputeWallBox(Wall);
    return true;
}

bool SNDZone::BuildWallSegments()
{
    Segments.Empty();
    BoxMinX = BoxMinY = 1e30f;
    BoxMaxX = BoxMaxY = -1e30f;
    for (int32_t WallIndex = 0; WallIndex < Walls.Num(); ++WallIndex)
    {
        const SNDWall& Wall = Walls[WallIndex];
        const int32_t Count = int32_t(Wall.NodeCount);
        // A closed wall gets one more segment, from its last node back to the first: 4 nodes give
        // 4 segments when closed and 3 when open.
        const int32_t SegmentCount = Wall.Closed ? Count : Count - 1;
        for (int32_t Step = 0; Step < SegmentCount; ++Step)
        {
            const int32_t End = (Step + 1) % Count;
            // A closed wall of a single node would yield a segment from the node to itself.
            if (End == Step)
                continue;
            const SNDNode& A = Nodes[Wall.FirstNode + Step];
            const SNDNode& B = Nodes[Wall.FirstNode + End];
            SNDWallSegment Segment{A.X, A.Y, B.X, B.Y, 0.f, 0.f, WallIndex, Step, End};
            // Orders the ends by X, which SegmentBlocks and the box tests rely on. Both
            // coordinates and the node steps swap together, so each end keeps its own node.
            // StartNode and EndNode count within the wall and are not indices into Nodes.
            if (Segment.X2 < Segment.X1)
            {
                std::swap(Segment.X1, Segment.X2);
                std::swap(Segment.Y1, Segment.Y2);
                std::swap(Segment.StartNode, Segment.EndNode);
            }
            // A vertical segment would divide by zero, so it gets a fixed steep slope. Otherwise
            // (0,1) to (2,5) gives M = 2 and C = 1, the line Y = M * X + C.
            Segment.M = Segment.X1 == Segment.X2 ? 1000000.f : (Segment.Y2 - Segment.Y1) / (Segment.X2 - Segment.X1);
            Segment.C = Segment.Y1 - Segment.M * Segment.X1;
            if (!Segments.Add(Segment))
                return false;
            BoxMinX = std::min(BoxMinX, Segment.X1);
            BoxMaxX = std::max(BoxMaxX, Segment.X2);
            BoxMinY = std::min(BoxMinY, std::min(Segment.Y1, Segment.Y2));
            BoxMaxY = std::max(BoxMaxY, std::max(Segment.Y1, Segment.Y2));
        }
    }
    std::sort(Segments.begin(), Segments.end(), [](const SNDWallSegment& A, const SNDWallSegment& B) {
        if (A.X1 != B.X1)
            return A.X1 < B.X1;
        if (A.Y1 != B.Y1)
            return A.Y1 < B.Y1;
        return A.Wall != B.Wall ? A.Wall < B.Wall : A.StartNode < B.StartNode;
    });
    // Must follow the sort, since the grid stores positions in Segments; any later reordering
    // would need a new grid.
    return BuildGrid();
}

void SNDZone::CellRange(float MinX, float MinY, float MaxX, float MaxY, int32_t& X0, int32_t& Y0, int32_t& X1,
                        int32_t& Y1) const
{
    auto Clamp = [this](float Value) {
        // The range is checked before the conversion, because turning a float too large for an int
        // is undefined. With 8 cells, -0.3 gives 0, 3.7 gives 3 and 9.5 gives 7, so whatever lies
        // outside the box falls to the border cells.
        return !(Value >= 0.f) ? 0 : Value >= float(GridSize) ? GridSize - 1 : int32_t(Value); // NaN: 0
    };
    X0 = Clamp((MinX - BoxMinX) / CellWidth);
    X1 = Clamp((MaxX - BoxMinX) / CellWidth);
    Y0 = Clamp((MinY - BoxMinY) / CellHeight);
    Y1 = Clamp((MaxY - BoxMinY) / CellHeight);
}

bool SNDZone::BuildGrid()
{
    CellStart.Empty();
    CellItems.Empty();
    GridSize = 0;
    // Leaves GridSize at 0 and no cells. IsSegmentClear copes by testing for empty Segments before
    // it touches the grid.
    if (Segments.IsEmpty())
        return true;
    GridSize = 1;
    // Picks the smallest square grid with at least one cell per segment, up to 64 by 64: 10
    // segments get 4 by 4, as 3 by 3 falls short.
    while (GridSize < 64 && GridSize * GridSize < Segments.Num())
        ++GridSize;
    // The lower limit matters when all walls lie on one vertical or horizontal line: the box then
    // has no width or height, and CellRange divides by these sizes.
    CellWidth = std::max((BoxMaxX - BoxMinX) / float(GridSize), 1e-3f);
    CellHeight = std::max((BoxMaxY - BoxMinY) / float(GridSize), 1e-3f);
    const int32_t Cells = GridSize * GridSize;
    if (!CellStart.Reserve(Cells + 1))
        return false;
    for (int32_t Cell = 0; Cell <= Cells; ++Cell)
        CellStart.Add(0);
    // Two passes: count each cell's segments, then place them.
    for (int32_t Pass = 0; Pass < 2; ++Pass)
    {
        SndPropArray<int32_t> Fill;
        if (Pass == 1)
        {
            // Turns counts into start offsets. The first pass stored each count one slot further
            // up, so counts of 2, 0 and 3 stand as 0, 2, 0, 3 and become 0, 2, 2, 5. The items of
            // a cell then run from its own offset up to the next cell's.
            for (int32_t Cell = 0; Cell < Cells; ++Cell)
                CellStart[Cell + 1] += CellStart[Cell];
            // Fill is a copy of the offsets that moves forward as items are written, leaving
            // CellStart itself intact for the queries.
            if (!CellItems.Reserve(CellStart[Cells]) || !Fill.Append(CellStart))
                return false;
            for (int32_t Item = 0; Item < CellStart[Cells]; ++Item)
                CellItems.Add(0);
        }
        for (int32_t Index = 0; Index < Segments.Num(); ++Index)
        {
            const SNDWallSegment& S = Segments[Index];
            int32_t X0, Y0, X1, Y1;
            // A segment is listed in every cell its bounding box covers, even those its line
            // misses. A query may thus meet it several times, which does no harm to a yes or no
            // answer.
            CellRange(S.X1, std::min(S.Y1, S.Y2), S.X2, std::max(S.Y1, S.Y2), X0, Y0, X1, Y1);
            for (int32_t Y = Y0; Y <= Y1; ++Y)
                for (int32_t X = X0; X <= X1; ++X)
                {
                    if (Pass == 0)
                        ++CellStart[Y * GridSize + X + 1];
                    else
                        CellItems[Fill[Y * GridSize + X]++] = Index;
                }
        }
    }
    return true;
}

// ---------------------------------------------------------------------------
// Geometry

bool SNDZone::IsSegmentClear(float PX, float PY, float QX, float QY) const
{
    if (Nodes.IsEmpty() || Segments.IsEmpty())
        return true;
    const float MinX = std::min(PX, QX), MaxX = std::max(PX, QX);
    const float MinY = std::min(PY, QY), MaxY = std::max(PY, QY);
    // Every wall lies inside the overall box, so a query wholly to one side of it meets none. This
    // also keeps CellRange from sending far-off queries to the border cells for nothing.
    if (MaxX < BoxMinX || MinX > BoxMaxX || MaxY < BoxMinY || MinY > BoxMaxY)
        return true;
    int32_t X0, Y0, X1, Y1;
    CellRange(MinX, MinY, MaxX, MaxY, X0, Y0, X1, Y1);
    auto CellBlocks = [&](int32_t X, int32_t Y) {
        if (X < 0 || Y < 0 || X >= GridSize || Y >= GridSize)
            return false;
        const int32_t Cell = Y * GridSize + X;
        for (int32_t Item = CellStart[Cell]; Item < CellStart[Cell + 1]; ++Item)
        {
            const SNDWallSegment& Segment = Segments[CellItems[Item]];
            // A cheap box comparison that drops most unrelated walls of the cell before the
            // orientation tests. Touching boxes pass, as touching counts as blocking.
            if (Segment.X2 < MinX || Segment.X1 > MaxX || std::max(Segment.Y1, Segment.Y2) < MinY ||
                std::min(Segment.Y1, Segment.Y2) > MaxY)
                continue;
            if (SegmentBlocks(Segment, PX, PY, QX, QY))
                return true;
        }
        return false;
    };
    // Small ranges, up to 3 by 3 cells, are scanned whole without working out which cells the line
    // really passes.
    if ((X1 - X0 + 1) * (Y1 - Y0 + 1) <= 9)
    {
        for (int32_t Y = Y0; Y <= Y1; ++Y)
            for (int32_t X = X0; X <= X1; ++X)
                if (CellBlocks(X, Y))
                    return false;
        return true;
    }
    // A long query visits, row by row, the cells its line passes through.
    // A wall meets the query at a point lying in both: the cell holding that
    // point lists the wall and lies in the query's span of its row. The span
    // is widened by a small fraction of a cell so that rounding never drops
    // the cell a meeting point on a cell's edge falls in.
    constexpr double Slack = 1e-3;
    // End points in units of cells, measured from the box corner, so that the whole part is the
    // column or row number.
    const double U0 = (double(PX) - BoxMinX) / CellWidth, V0 = (double(PY) - BoxMinY) / CellHeight;
    const double U1 = (double(QX) - BoxMinX) / CellWidth, V1 = (double(QY) - BoxMinY) / CellHeight;
    const double UMin = std::min(U0, U1), UMax = std::max(U0, U1);
    const double VMin = std::min(V0, V1), VMax = std::max(V0, V1);
    auto Cell = [this](double Value) {
        return !(Value >= 0.) ? 0 : Value >= double(GridSize) ? GridSize - 1 : int32_t(Value); // NaN: 0
    };
    // From P's end on: the walls close to the point a visibility sweep asks
    // from hide the most, so a hidden target is usually found blocked early.
    const int32_t RowFirst = Cell(VMin - Slack), RowLast = Cell(VMax + Slack);
    // The walking direction follows the query from P to Q in both axes. It changes only how soon a
    // blocking wall is found, not the answer.
    const int32_t RowStep = V1 < V0 ? -1 : 1, ColumnStep = U1 < U0 ? -1 : 1;
    for (int32_t Rows = 0; Rows <= RowLast - RowFirst; ++Rows)
    {
        const int32_t Row = RowStep > 0 ? RowFirst + Rows : RowLast - Rows;
        // The part of the query within the row (edges widened), as a span
        // of columns.
        const double Low = std::max(VMin, double(Row) - Slack), High = std::min(VMax, double(Row) + 1. + Slack);
        // A level query has no slope to intersect with the row's edges, so it keeps the full span
        // of columns.
        double From = UMin, To = UMax;
        if (V1 != V0 && Low <= High)
        {
            // Columns where the line enters and leaves the row. From (0.5, 0.5) to (8.5, 4.5), row
            // 2 runs from 1.999 to 3.001, giving 3.498 and 5.502: columns 3 to 5 are visited
            // instead of 0 to 8.
            const double A = U0 + (Low - V0) * (U1 - U0) / (V1 - V0);
            const double B = U0 + (High - V0) * (U1 - U0) / (V1 - V0);
            From = std::max(UMin, std::min(A, B));
            To = std::min(UMax, std::max(A, B));
        }
        if (!(From <= To)) // no number: the whole span
            From = UMin, To = UMax;
        const int32_t First = Cell(From - Slack), Last = Cell(To + Slack);
        for (int32_t Columns = 0; Columns <= Last - First; ++Columns)
            if (CellBlocks(ColumnStep > 0 ? First + Columns : Last - Columns, Row))
                return false;
    }
    return true;
}

// Puts the same blocking test to every segment, without the grid or any box. It needs Segments
// alone and gives a plain yardstick for the grid search.
bool SNDZone::IsSegmentClearBruteForce(float PX, float PY, float QX, float QY) const
{
    for (const SNDWallSegment& Segment : Segments)
        if (SegmentBlocks(Segment, PX, PY, QX, QY))
            return false;
    return true;
}

bool SNDZone::NeighboursOf(int32_t Node, const SNDNode*& Prev, const SNDNode*& Next) const
{
    // A node shared by several walls is judged by the first one, the only place RebuildIndex
    // records. On false, Prev and Next are left untouched.
    const NodePlace& Place = Places[Node];
    if (Place.Wall < 0)
        return false;
    const SNDWall& Wall = Walls[Place.Wall];
    const int32_t Count = int32_t(Wall.NodeCount);
    if (!Wall.Closed && (Place.Index == 0 || Place.Index == Count - 1))
        return false; // an open wall's end: always a candidate
    // Adding Count before the remainder keeps the index from going negative: node 0 of 4 has node
    // 3 before it.
    Prev = &Nodes[Wall.FirstNode + (Place.Index + Count - 1) % Count];
    Next = &Nodes[Wall.FirstNode + (Place.Index + 1) % Count];
    return true;
}

// Tells whether a shortest path coming from P could turn at this node. It holds if both neighbours
// lie on one side of the line from P, so that the line grazes the corner, or if the corner points
// towards P. Take Prev (-1,0), node (0,0), Next (0,1): from (-1,1), inside the bend, both products
// are 1 and the node is dropped; from (1,-1) the second is -1 and it stays. Zero products pass.
bool SNDZone::IsCandidateCorner(int32_t Node, float PX, float PY) const
{
    const SNDNode* Prev = nullptr;
    const SNDNode* Next = nullptr;
    if (!NeighboursOf(Node, Prev, Next))
        return true;
    const SNDNode& N = Nodes[Node];
    const double NPX = double(N.X) - PX, NPY = double(N.Y) - PY;
    const double InX = double(N.X) - Prev->X, InY = double(N.Y) - Prev->Y;
    const double OutX = double(Next->X) - N.X, OutY = double(Next->Y) - N.Y;
    const double A = Cross(NPX, NPY, InX, InY);
    return A * Cross(NPX, NPY, OutX, OutY) <= 0 || A * Cross(InX, InY, OutX, OutY) <= 0;
}

// Walks the walls, so nodes in no wall are not reported. Radius2 is a squared distance and itself
// excluded. Nodes and Distances run parallel, which FindPath counts on when it uses one slot
// number for both.
void SNDZone::CollectVisibleNodes(float PX, float PY, float Radius2, SndVisibleSet& Out) const
{
    Out.Nodes.Empty();
    Out.Distances.Empty();
    for (const SNDWall& Wall : Walls)
        for (uint32_t Step = 0; Step < Wall.NodeCount; ++Step)
        {
            const int32_t Index = Wall.FirstNode + int32_t(Step);
            const SNDNode& N = Nodes[Index];
            const float D2 = SndDistance2(PX, PY, N.X, N.Y);
            // Cheapest test first: the wall test, which may visit many grid cells, runs only for
            // near corners a path could turn at.
            if (D2 < Radius2 && IsCandidateCorner(Index, PX, PY) && IsSegmentClear(PX, PY, N.X, N.Y))
            {
                if (!Out.Nodes.Add(Index) || !Out.Distances.Add(std::sqrt(D2)))
                    return;
            }
        }
    // Reached only after a complete walk: when an append fails, the early return skips the marks
    // that declare the set usable.
    Out.Zone = this;
    Out.Generation = Generation;
    Out.Valid = true;
}

// Lists the corners that can follow From directly on a path. This gives the edges of the graph
// searched in BuildNodePairTable, so the conditions are stricter than for a free point: both ends
// must be places to turn.
void SNDZone::CollectVisibleNodesFromNode(int32_t From, SndPropArray<int32_t>& Out) const
{
    Out.Empty();
    const SNDNode& S = Nodes[From];
    for (const SNDWall& Wall : Walls)
        for (uint32_t Step = 0; Step < Wall.NodeCount; ++Step)
        {
            const int32_t Index = Wall.FirstNode + int32_t(Step);
            if (Index == From)
                continue;
            const SNDNode& N = Nodes[Index];
            if (!IsCandidateCorner(Index, S.X, S.Y))
                continue;
            // The same corner test from the other end: a path going through From towards N must be
            // able to turn at From as well.
            if (S.Id != SndUnsetId && !IsCandidateCorner(From, N.X, N.Y))
                continue;
            // Neighbours on one wall: the wall must turn the same way at both.
            const NodePlace& PlaceS = Places[From];
            const NodePlace& PlaceN = Places[Index];
            // Only nodes whose ids differ by one count as neighbours here. The subtraction is done
            // in 64 bits because ids at opposite ends of the int range would overflow.
            if (PlaceS.Wall >= 0 && PlaceS.Wall == PlaceN.Wall && (int64_t(S.Id) - N.Id == 1 || int64_t(N.Id) - S.Id == 1))
            {
                const SNDWall& Shared = Walls[PlaceS.Wall];
                const int32_t Count = int32_t(Shared.NodeCount);
                const bool SFirst = PlaceS.Index < PlaceN.Index;
                const int32_t Early = SFirst ? PlaceS.Index : PlaceN.Index, Late = SFirst ? PlaceN.Index : PlaceS.Index;
                // Comparing the turns needs one node before the pair and one after it, so pairs
                // that touch either end of the wall's run skip the comparison.
                if (Early > 0 && Late < Count - 1)
                {
                    const SNDNode& E = Nodes[Shared.FirstNode + Early];
                    const SNDNode& L = Nodes[Shared.FirstNode + Late];
                    const SNDNode& PE = Nodes[Shared.FirstNode + Early - 1];
                    const SNDNode& NL = Nodes[Shared.FirstNode + Late + 1];
                    // Signs of the turns at both corners. For (0,0), (1,0), (1,1), (2,1) they are
                    // 1 and -1: the wall steps sideways, and a path along the middle piece could
                    // not bend round both ends, so the edge is dropped. With (0,1) as the last
                    // node both are 1 and it is kept. A zero turn counts as positive.
                    const double T1 = Cross(double(E.X) - PE.X, double(E.Y) - PE.Y, double(L.X) - E.X, double(L.Y) - E.Y);
                    const double T2 = Cross(double(L.X) - E.X, double(L.Y) - E.Y, double(NL.X) - L.X, double(NL.Y) - L.Y);
                    if ((T1 < 0 ? -1 : 1) != (T2 < 0 ? -1 : 1))
                        continue;
                }
            }
            if (!IsSegmentClear(S.X, S.Y, N.X, N.Y))
                continue;
            if (!Out.Add(Index))
                return;
        }
}

// Appends to Out without emptying it. Points come in wall and segment order, not by distance from
// P.
void SNDZone::CollectWallCrossings(float PX, float PY, float QX, float QY, SndPointList& Out) const
{
    for (const SNDWall& Wall : Walls)
    {
        if ((PX > Wall.MaxX && QX > Wall.MaxX) || (PX < Wall.MinX && QX < Wall.MinX) ||
            (PY > Wall.MaxY && QY > Wall.MaxY) || (PY < Wall.MinY && QY < Wall.MinY))
            continue;
        const int32_t Count = int32_t(Wall.NodeCount);
        const int32_t SegmentCount = Wall.Closed ? Count : Count - 1;
        for (int32_t Step = 0; Step < SegmentCount; ++Step)
        {
            const SNDNode& A = Nodes[Wall.FirstNode + Step];
            const SNDNode& B = Nodes[Wall.FirstNode + (Step + 1) % Count];
            const double RX = double(QX) - PX, RY = double(QY) - PY;
            const double SX = double(B.X) - A.X, SY = double(B.Y) - A.Y;
            const double Denominator = Cross(RX, RY, SX, SY);
            // Parallel lines have no single crossing, and the divisions below would blow up. A
            // query with P equal to Q also ends here.
            if (std::fabs(Denominator) < 0.00001)
                continue;
            // Solves P + T * R = A + U * S. For P (0,0), Q (4,0), A (1,-1), B (1,1) the
            // denominator is 8, T is 2 / 8 = 0.25 and U is 4 / 8 = 0.5, which puts the crossing at
            // (1,0).
            const double T = Cross(double(A.X) - PX, double(A.Y) - PY, SX, SY) / Denominator;
            const double U = Cross(double(A.X) - PX, double(A.Y) - PY, RX, RY) / Denominator;
            // Both ends are included, so a query through the corner of two segments can report the
            // same point twice.
            if (T < 0 || T > 1 || U < 0 || U > 1)
                continue;
            SNDNode Crossing;
            Crossing.X = float(PX + T * RX);
            Crossing.Y = float(PY + T * RY);
            Crossing.Zone = A.Zone;
            if (!Out.Add(Crossing))
                return;
        }
    }
}

// Here touching counts as crossing, and so does a shared end point, the opposite of SegmentBlocks:
// a path that bends at a door's own end node still goes through that door.
bool SndSegmentCrossesOpening(float AX, float AY, float BX, float BY, float PX, float PY, float QX, float QY)
{
    if ((AX == PX && AY == PY) || (AX == QX && AY == QY) || (BX == PX && BY == PY) || (BX == QX && BY == QY))
        return true;
    if (std::max(AX, BX) < std::min(PX, QX))
        return false;
    // Values within 0.00001 of zero count as on the line, so rounding does not make a path miss a
    // door it only just touches.
    auto Sign = [](double V) { return std::fabs(V) < 0.00001 ? 0 : (V < 0 ? -1 : 1); };
    const int S1 = Sign(Orient(AX, AY, BX, BY, PX, PY)), S2 = Sign(Orient(AX, AY, BX, BY, QX, QY));
    const int S3 = Sign(Orient(PX, PY, QX, QY, AX, AY)), S4 = Sign(Orient(PX, PY, QX, QY, BX, BY));
    return S1 * S2 <= 0 && S3 * S4 <= 0;
}

// ---------------------------------------------------------------------------
// Node pair table

bool SNDZone::BuildNodePairTable()
{
    // Runs a shortest-path search from every wall node over the visibility graph and stores, for
    // each pair reached, the distance and the first hop from either end. The bound stays off until
    // the finished table has been checked, so an early return leaves FindPath on its full scan.
    PairBound = false;
    const int32_t Count = Nodes.Num();
    if (Count == 0)
        return true;
    // The visibility graph once: every search walks the same edges.
    SndPropArray<int32_t> EdgeStart, Edges, Visible;
    if (!EdgeStart.Reserve(Count + 1))
        return false;
    for (int32_t Node = 0; Node < Count; ++Node)
    {
        // Edges of node N run from EdgeStart[N] up to EdgeStart[N + 1]. The offset is stored even
        // for nodes in no wall, which get an empty range, so that the positions stay aligned with
        // Nodes.
        EdgeStart.Add(Edges.Num());
        if (Places[Node].Wall < 0)
            continue;
        CollectVisibleNodesFromNode(Node, Visible);
        if (!Edges.Append(Visible))
            return false;
    }
    // One closing offset, so that the last node's range has an end.
    EdgeStart.Add(Edges.Num());

    SndPropArray<OpenEntry> Open, Closed;
    SndPropArray<float> OpenCost;    // per node: the cost of its open entry, -1 when none
    SndPropArray<uint32_t> OpenMark; // per node: the order of its live open entry
    SndPropArray<uint8_t> IsClosed;
    if (!OpenCost.Reserve(Count) || !OpenMark.Reserve(Count) || !IsClosed.Reserve(Count))
        return false;
    for (int32_t Node = 0; Node < Count; ++Node)
        OpenCost.Add(-1.f), OpenMark.Add(0), IsClosed.Add(0);

    for (const SNDWall& Wall : Walls)
        for (uint32_t Step = 0; Step < Wall.NodeCount; ++Step)
        {
            const int32_t Start = Wall.FirstNode + int32_t(Step);
            for (int32_t Node = 0; Node < Count; ++Node)
                OpenCost[Node] = -1.f, IsClosed[Node] = 0;
            Open.Empty();
            Closed.Empty();
            uint32_t Order = 0;
            Open.Add({0.f, ++Order, Start, -1});
            OpenCost[Start] = 0.f;
            OpenMark[Start] = Order;
            while (!Open.IsEmpty())
            {
                // pop_heap only moves the cheapest entry to the back of the array; the two lines
                // below read and remove it there.
                std::pop_heap(Open.begin(), Open.end(), HeapAfter);
                const OpenEntry Popped = Open.Last();
                Open.RemoveAt(Open.Num() - 1);
                // An entry replaced by a cheaper one for its node is dropped.
                if (IsClosed[Popped.Node] || OpenMark[Popped.Node] != Popped.Order)
                    continue;
                // Costs never fall along a path, as lengths are not negative, so the first time a
                // node leaves the heap its cost is final.
                IsClosed[Popped.Node] = 1;
                OpenCost[Popped.Node] = -1.f;
                if (!Closed.Add(Popped))
                    return false;
                const int32_t Self = Closed.Num() - 1;
                const SNDNode& From = Nodes[Popped.Node];
                for (int32_t Edge = EdgeStart[Popped.Node]; Edge < EdgeStart[Popped.Node + 1]; ++Edge)
                {
                    const int32_t To = Edges[Edge];
                    const float Length = std::sqrt(SndDistance2(From.X, From.Y, Nodes[To].X, Nodes[To].Y));
                    const float Cost = Popped.Cost + Length;
                    // Going beyond the reception distance is pointless, so pairs farther apart
                    // than that get no record at all. Edges of no length, between nodes at the
                    // same spot, are skipped too.
                    if (Cost == 0.f || Length == 0.f || Cost > ReceptionDistance || IsClosed[To])
                        continue;
                    if (OpenCost[To] >= 0.f && OpenCost[To] <= Cost)
                        continue;
                    OpenCost[To] = Cost;
                    // The heap cannot change an entry in place. A cheaper way is pushed as a new
                    // entry and the mark moves to it, which turns the older entry stale; it is
                    // recognised and dropped when popped.
                    OpenMark[To] = ++Order;
                    if (!Open.Add({Cost, Order, To, Self}))
                        return false;
                    std::push_heap(Open.begin(), Open.end(), HeapAfter);
                }
            }
            const SNDNode& S = Nodes[Start];
            // Entry 0 is the start itself, so the records begin at 1.
            for (int32_t Index = 1; Index < Closed.Num(); ++Index)
            {
                const SNDNode& R = Nodes[Closed[Index].Node];
                if (R.Id == S.Id)
                    continue;
                int32_t Hop = Index;
                // Climbs to the entry whose parent is the start, which is the first step of the
                // path. With Closed holding S, A (parent 0) and B (parent 1), the climb from B
                // stops at A.
                while (Closed[Hop].Parent > 0)
                    Hop = Closed[Hop].Parent;
                const int32_t HopId = Nodes[Closed[Hop].Node].Id;
                const uint32_t Key = SndNodePairKey(S.Id, R.Id);
                SNDNodePairRecord Record{Key, SndUnsetId, SndUnsetId, Closed[Index].Cost};
                // One record serves both directions. The existing one is copied first, so that the
                // hop stored by the search from the other end is not lost.
                if (const SNDNodePairRecord* Existing = PairTable.Find(Key))
                    Record = *Existing, Record.Distance = Closed[Index].Cost;
                (S.Id < R.Id ? Record.HopFromLower : Record.HopFromHigher) = HopId;
                if (!PairTable.Set(Record))
                    return false;
            }
        }
    PairBound = PairDistancesBoundedByStraightLine();
    return true;
}

// ---------------------------------------------------------------------------
// Within-zone paths

namespace
{

// A visible node in the order the pruned pair search visits it.
struct SearchEntry
{
    float Key; // a lower bound of every path through the node
    int32_t Slot;
};

// The relative margin by which a bound is lowered so that rounding in the
// float sums it stands for can never lift it over the sum itself.
constexpr float BoundMargin = 1e-4f;

// The most by which the stored distances of a visible set fall short of the
// distances to their point (none for a set collected at that point).
float ShortfallOf(const SNDZone& Zone, const SndVisibleSet& Set, float X, float Y)
{
    // Starting at zero keeps the result from going negative. A straight distance of 10 against a
    // stored 9 gives 10.001 - 9 = 1.001.
    float Shortfall = 0.f;
    for (int32_t Slot = 0; Slot < Set.Nodes.Num(); ++Slot)
    {
        const SNDNode& N = Zone.Nodes[Set.Nodes[Slot]];
        const float Straight = std::sqrt(SndDistance2(X, Y, N.X, N.Y));
        Shortfall = std::max(Shortfall, Straight * (1.f + BoundMargin) - Set.Distances[Slot]);
    }
    return Shortfall;
}

// Each node of Set keyed by the shortest any path from its point through it
// to the far point (X, Y) can be: its stored distance, then at least the
// straight line on, less what the far set's distances fall short by.
bool SortedByBound(const SNDZone& Zone, const SndVisibleSet& Set, float X, float Y, float FarShortfall,
                   SndPropArray<SearchEntry>& Out)
{
    if (!Out.Reserve(Set.Nodes.Num()))
        return false;
    for (int32_t Slot = 0; Slot < Set.Nodes.Num(); ++Slot)
    {
        const SNDNode& N = Zone.Nodes[Set.Nodes[Slot]];
        const float Rest = std::sqrt(SndDistance2(N.X, N.Y, X, Y));
        // A stored distance of 3 and a remaining line of 4 give 7 * 0.9999 = 6.9993 with no
        // shortfall. The key must not exceed the true total, or FindPath would cut off a pair that
        // could win.
        Out.Add({(Set.Distances[Slot] + Rest) * (1.f - BoundMargin) - FarShortfall, Slot});
    }
    // Ties keep the set's order; a key that is no number goes last.
    std::stable_sort(Out.begin(), Out.end(), [](const SearchEntry& A, const SearchEntry& B) {
        // A NaN differs from itself, so the second part puts real numbers ahead of NaN and treats
        // two NaN keys as equal. A plain less-than would break the ordering the sort requires.
        return A.Key < B.Key || (A.Key == A.Key && B.Key != B.Key);
    });
    return true;
}

} // namespace

// Checks the condition pruning depends on: no stored distance falls short of the straight line
// between its nodes. Ids that are negative, above 65535 or shared make a key ambiguous, and the
// answer is then no. An empty table passes.
bool SNDZone::PairDistancesBoundedByStraightLine() const
{
    // A key names its two nodes only while every id fits its 16-bit half
    // and no two nodes share one.
    for (int32_t Index = 0; Index < IdIndex.Num(); ++Index)
        if (IdIndex[Index].Id < 0 || IdIndex[Index].Id > 0xFFFF ||
            (Index > 0 && IdIndex[Index].Id == IdIndex[Index - 1].Id))
            return false;
    bool Bounded = true;
    PairTable.ForEach([&](const SNDNodePairRecord& Record) {
        const int32_t A = FindNodeById(int32_t(Record.Key >> 16)), B = FindNodeById(int32_t(Record.Key & 0xFFFFu));
        if (A < 0 || B < 0)
            return; // a pair no search of this zone can look up
        // A small shortfall from rounding is accepted, 100 against 99.999 for instance. It is a
        // tenth of the margin by which the search lowers its own bounds, so such records still
        // stay above them.
        const float Straight = std::sqrt(SndDistance2(Nodes[A].X, Nodes[A].Y, Nodes[B].X, Nodes[B].Y));
        // A distance that is no number never wins, looked up or not.
        if (Record.Distance < Straight * (1.f - BoundMargin * 0.1f))
            Bounded = false;
    });
    return Bounded;
}

float SNDZone::FindPath(float PX, float PY, const SndVisibleSet& FromP, float QX, float QY, const SndVisibleSet& FromQ,
                        bool Limited, SndPointList* NodeList, SndPointList* Second, float* SecondLength) const
{
    // The best and the second pair of visible nodes by total length, ties
    // won by the earlier pair in (P's node, Q's node) order: the answer of
    // one scan over every pair in that order, whatever order they are
    // looked at in.
    float Best = SndNoPath, SecondBest = SndNoPath;
    int64_t BestOrder = -1, SecondOrder = -1;
    // These hold indices into Nodes, ready for Walk, whereas the orders above are made from slots
    // in the two visible sets.
    int32_t BestI = -1, BestJ = -1, SecondI = -1, SecondJ = -1;
    auto Consider = [&](int32_t I, int32_t J) {
        const int32_t NI = FromP.Nodes[I], NJ = FromQ.Nodes[J];
        float Middle = 0.f;
        // A corner seen from both points joins them directly and needs no table record. Different
        // corners without a record are not connected within the table's reach, so the pair is
        // passed over.
        if (NI != NJ)
        {
            const SNDNodePairRecord* Pair = PairTable.Find(SndNodePairKey(Nodes[NI].Id, Nodes[NJ].Id));
            if (!Pair)
                return;
            Middle = Pair->Distance;
        }
        const float Total = FromP.Distances[I] + Middle + FromQ.Distances[J];
        // Position of the pair in a full scan: with 5 nodes on Q's side, I = 2 and J = 3 give 13.
        // This settles ties the same way whether or not the search is pruned.
        const int64_t Order = int64_t(I) * FromQ.Nodes.Num() + J;
        // Written as a negation so that a total that is NaN fails both comparisons and is turned
        // away.
        if (!(Total < SecondBest || (Total == SecondBest && Order < SecondOrder)))
            return;
        // A new pair first takes second place and swaps up if it also beats the best, which hands
        // the old best down. With 10 and 12 held, a total of 9 leaves 9 and 10.
        SecondBest = Total, SecondOrder = Order, SecondI = NI, SecondJ = NJ;
        if (Total < Best || (Total == Best && Order < BestOrder))
        {
            std::swap(Best, SecondBest);
            std::swap(BestOrder, SecondOrder);
            std::swap(BestI, SecondI);
            std::swap(BestJ, SecondJ);
        }
    };

    // Every pair costs a table lookup, a cache miss in a large zone. When
    // no stored distance is shorter than the straight line between its
    // nodes, a pair whose straight-line bound already exceeds the second
    // best cannot place: the nodes are visited by their bound and the rest
    // cut off, with the same answer as the full scan.
    SndPropArray<SearchEntry> OrderP, OrderQ;
    // Up to 64 pairs, such as 8 by 8, go to the plain scan. So does a failed allocation in
    // SortedByBound, which costs time but not the answer.
    const bool Prune = PairBound && int64_t(FromP.Nodes.Num()) * FromQ.Nodes.Num() > 64 &&
                       SortedByBound(*this, FromP, QX, QY, ShortfallOf(*this, FromQ, QX, QY), OrderP) &&
                       SortedByBound(*this, FromQ, PX, PY, ShortfallOf(*this, FromP, PX, PY), OrderQ);
    if (Prune)
    {
        for (const SearchEntry& EntryP : OrderP)
        {
            // Keys ascend, so no later node can place either. Only a strictly larger key ends the
            // loop, because an equal total may still win by its order.
            if (EntryP.Key > SecondBest)
                break;
            const int32_t I = EntryP.Slot;
            const SNDNode& A = Nodes[FromP.Nodes[I]];
            const float DP = FromP.Distances[I];
            for (const SearchEntry& EntryQ : OrderQ)
            {
                if (EntryQ.Key > SecondBest)
                    break;
                const int32_t J = EntryQ.Slot;
                const SNDNode& B = Nodes[FromQ.Nodes[J]];
                // A tighter bound for this very pair, using the straight line between its two
                // nodes in place of the table lookup it may save.
                const float Bound =
                    (DP + std::sqrt(SndDistance2(A.X, A.Y, B.X, B.Y)) + FromQ.Distances[J]) * (1.f - BoundMargin);
                if (Bound > SecondBest)
                    continue;
                Consider(I, J);
            }
        }
    }
    else
        for (int32_t I = 0; I < FromP.Nodes.Num(); ++I)
            for (int32_t J = 0; J < FromQ.Nodes.Num(); ++J)
                Consider(I, J);
    bool Found = BestI >= 0;
    // Pairs whose stored distance is no number (or beyond every float)
    // choose nothing: nothing connects then.
    if (!Found)
    {
        if (!Limited)
            return SndNoPath;
        // For a limited query the two failures differ: points farther apart than the reception
        // distance give SndNoPath, while points within range that nothing connects give -1.
        // Callers must test for the negative value before using the result as a length.
        if (ReceptionDistance < SndNoPath && ReceptionDistance * ReceptionDistance < SndDistance2(PX, PY, QX, QY))
            return SndNoPath;
        return -1.f;
    }
    if (Limited && ReceptionDistance < SndNoPath && ReceptionDistance < Best)
        return SndNoPath;

    // Lists the nodes from one corner to the other by following the stored first hops, each step
    // looking up the pair of the current node and the target. P and Q themselves are not part of
    // the list.
    auto Walk = [this](int32_t From, int32_t To, SndPointList& Out) {
        Out.Add(Nodes[From]);
        int32_t Current = From;
        // The guard ends the walk after as many steps as there are nodes, plus one, should the
        // stored hops ever lead in a circle.
        for (int32_t Guard = 0; Current != To && Guard <= Nodes.Num(); ++Guard)
        {
            const int32_t CurrentId = Nodes[Current].Id, ToId = Nodes[To].Id;
            const SNDNodePairRecord* Pair = PairTable.Find(SndNodePairKey(CurrentId, ToId));
            if (!Pair)
                break;
            // The record keeps one hop for each direction, chosen by whether the walk stands at
            // the lower or the higher id of the pair.
            const int32_t Hop = ToId < CurrentId ? Pair->HopFromHigher : Pair->HopFromLower;
            if (Hop == SndUnsetId || Hop == ToId)
                break;
            const int32_t Next = FindNodeById(Hop);
            if (Next < 0 || Next == Current)
                break;
            Out.Add(Nodes[Next]);
            Current = Next;
        }
        // The target is added here alone, which is why the loop stops when the hop is the target.
        // A walk cut short also ends with it, and a path over a single corner lists that corner
        // once.
        if (To != From)
            Out.Add(Nodes[To]);
    };
    if (NodeList)
        Walk(BestI, BestJ, *NodeList);
    if (Second && SecondI >= 0)
        Walk(SecondI, SecondJ, *Second);
    // The second length is SndNoPath when only one pair of corners connected, and Second is then
    // left as it was. The early returns above write none of the outputs.
    if (SecondLength)
        *SecondLength = SecondI >= 0 ? SecondBest : SndNoPath;
    return Best;
}

float SNDZone::FindPathBetweenPoints(float PX, float PY, float QX, float QY, SndPointList* NodeList) const
{
    SndVisibleSet FromP, FromQ;
    // The radius is expected squared, hence the product.
    CollectVisibleNodes(PX, PY, SndNoPath * SndNoPath, FromP);
    CollectVisibleNodes(QX, QY, SndNoPath * SndNoPath, FromQ);
    return FindPath(PX, PY, FromP, QX, QY, FromQ, false, NodeList);
}

// ---------------------------------------------------------------------------
// Vertical stacking

bool SNDZone::IsOnVerticalChain(const SNDZone* Other) const
{
    // Follows the links upwards, then downwards, and stops at the end of the chain or on coming
    // back to this zone. A null Other is never matched, since the loops end before comparing null.
    for (const SNDZone* At = ZoneAbove; At && At != this; At = At->ZoneAbove)
        if (At == Other)
            return true;
    for (const SNDZone* At = ZoneBelow; At && At != this; At = At->ZoneBelow)
        if (At == Other)
            return true;
    return false;
}

bool SNDZone::IsStackedWith(const SNDZone* Other) const
{
    return Other && Other != this && IsOnVerticalChain(Other);
}

float SNDZone::DistanceToFloorOrCeiling(float Z) const
{
    // With floor 0 and ceiling 3, a height of 2.5 gives 0.5 and a height of 4 gives -1: negative
    // means outside the zone.
    return std::min(Z - FloorHeight, CeilingHeight - Z);
}

SNDZone* SNDZone::GetVerticalNeighbour(float Z) const
{
    // Heights less than 1 above the floor, or under it, belong to the zone below. The floor is
    // tested first and wins in a low zone: with floor 0 and ceiling 1.5, a height of 0.8 is near
    // both and gives ZoneBelow. The result is null if no zone is linked on that side.
    if (Z - FloorHeight < 1.f)
        return ZoneBelow;
    if (CeilingHeight - Z < 1.f)
        return ZoneAbove;
    return nullptr;
}
