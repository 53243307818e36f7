// Binary zone descriptions ("ZNB") and the cells of streamed zones.
#include "sound_engine/base/SndError.h"
#include "sound_engine/propagation/SndZone.h"

#include <cmath>
#include <cstring>

namespace
{

// Builds the value byte by byte, lowest byte first, so the result depends neither on the host's
// byte order nor on Data being aligned. Bytes 18 00 00 00 (hex) give 24. Nothing is bounds-checked
// here: the caller must know that Offset + 3 is still inside the data.
uint32_t ReadWord(const uint8_t* Data, uint64_t Offset)
{
    return uint32_t(Data[Offset]) | uint32_t(Data[Offset + 1]) << 8 | uint32_t(Data[Offset + 2]) << 16 |
           uint32_t(Data[Offset + 3]) << 24;
}

// The same 32 bits read as signed: four FF bytes give -1.
int32_t ReadInt(const uint8_t* Data, uint64_t Offset)
{
    return int32_t(ReadWord(Data, Offset));
}

float ReadFloat(const uint8_t* Data, uint64_t Offset)
{
    const uint32_t Bits = ReadWord(Data, Offset);
    float Value;
    // Copying the bits avoids reading an integer through a float pointer. Any pattern passes, NaN
    // and infinity included, so a caller that needs a finite number has to test it.
    std::memcpy(&Value, &Bits, sizeof(Value));
    return Value;
}

// An array of Count records of RecordSize bytes at Offset lies inside the
// description, past its header (64-bit arithmetic: nothing wraps).
bool ArrayFits(uint64_t Offset, uint64_t Count, uint64_t RecordSize, uint64_t Size)
{
    // An empty array is never read, so its offset may hold anything.
    if (Count == 0)
        return true;
    // Offset <= Size is tested before the subtraction, which therefore cannot go below zero. For
    // Size 152, three 20-byte records at 80 need 60 of the 72 bytes left and fit; four need 80 and
    // do not.
    return Offset >= SndZnbHeaderSize && Offset <= Size && Count * RecordSize <= Size - Offset;
}

} // namespace

// Checks run from cheap to detailed, and each makes the next one's reads valid: signature, header
// size, version, total size, then each array's place. Only after that are the header fields and
// the arrays decoded. The pair records have no place in Description, so callers take them from
// Out.Pairs.
bool SNDZone::ReadBinaryDescription(const uint8_t* Data, size_t Size, SndZnbContents& Out, bool WantCellId)
{
    // The size test comes before memcmp, which reads four bytes, the closing zero among them.
    if (!Data || Size < 4 || std::memcmp(Data, "ZNB\0", 4) != 0)
    {
        SND_fn_vDisplayError(SndErrFatal, "This is not a valid Binary zone description");
        return false;
    }
    if (Size < SndZnbHeaderSize)
    {
        SND_fn_vDisplayError(SndErrFatal, "The binary zone have not a valid size");
        return false;
    }
    if (ReadInt(Data, 12) != SndZnbMajorVersion || ReadInt(Data, 16) != SndZnbMinorVersion)
    {
        SND_fn_vDisplayError(SndErrFatal, "Sound Propagation: Failed to add a binary zone description. The version "
                                          "number is too old. Please re-binarize your zone description.");
        return false;
    }
    // The counts are widened to 64 bits here so that the products below are computed without
    // wrapping.
    const uint64_t N = ReadWord(Data, 24), W = ReadWord(Data, 32), D = ReadWord(Data, 40), P = ReadWord(Data, 48);
    const uint64_t NodeOffset = ReadWord(Data, 28), WallOffset = ReadWord(Data, 36);
    const uint64_t OpeningOffset = ReadWord(Data, 44), PairOffset = ReadWord(Data, 52);
    // The size must match exactly, so missing or trailing bytes are refused. Two nodes, one wall,
    // no opening and one pair make 80 + 40 + 16 + 0 + 16 = 152. The equation also limits the
    // counts: with a 32-bit size none can exceed what an int32_t holds, which the casts below
    // need.
    if (uint64_t(SndZnbHeaderSize) + 20 * N + 16 * W + 20 * D + 16 * P != uint64_t(Size))
    {
        SND_fn_vDisplayError(SndErrFatal, "The binary zone have not a valid size");
        return false;
    }
    if (!ArrayFits(NodeOffset, N, 20, Size) || !ArrayFits(WallOffset, W, 16, Size) ||
        !ArrayFits(OpeningOffset, D, 20, Size) || !ArrayFits(PairOffset, P, 16, Size))
    {
        SND_fn_vDisplayError(SndErrFatal, "The binary zone has an array outside its data");
        return false;
    }

    SNDZoneDescription& Description = Out.Description;
    Description = SNDZoneDescription{};
    Description.ZoneId = ReadInt(Data, 4);
    Out.CellId = ReadInt(Data, 8);
    Description.Extern = ReadInt(Data, 56);
    Description.FloorHeight = ReadFloat(Data, 60);
    Description.CeilingHeight = ReadFloat(Data, 64);
    Description.ZoneAboveId = ReadInt(Data, 68);
    Description.ZoneBelowId = ReadInt(Data, 72);
    Out.ReceptionDistance = ReadFloat(Data, 76);
    if (WantCellId && Out.CellId == SndUnsetId)
    {
        SND_fn_vDisplayError(SndErrFatal, "Undefined cell id.");
        return false;
    }

    Out.Nodes.Empty();
    Out.Walls.Empty();
    Out.Openings.Empty();
    Out.Pairs.Empty();
    // The loops below do not look at what Add returns; they count on this reservation having made
    // the room.
    if (!Out.Nodes.Reserve(int32_t(N)) || !Out.Walls.Reserve(int32_t(W)) || !Out.Openings.Reserve(int32_t(D)) ||
        !Out.Pairs.Reserve(int32_t(P)))
        return false;
    for (uint64_t Index = 0; Index < N; ++Index)
    {
        // Records are packed without gaps: with the array at 80, node 3 starts at 80 + 3 * 20 =
        // 140.
        const uint64_t At = NodeOffset + Index * 20;
        Out.Nodes.Add({ReadInt(Data, At), ReadFloat(Data, At + 4), ReadFloat(Data, At + 8), ReadWord(Data, At + 12),
                       ReadWord(Data, At + 16)});
    }
    for (uint64_t Index = 0; Index < W; ++Index)
    {
        const uint64_t At = WallOffset + Index * 16;
        Out.Walls.Add({ReadInt(Data, At), ReadInt(Data, At + 4), ReadInt(Data, At + 8), ReadWord(Data, At + 12)});
    }
    for (uint64_t Index = 0; Index < D; ++Index)
    {
        const uint64_t At = OpeningOffset + Index * 20;
        Out.Openings.Add({ReadInt(Data, At), ReadInt(Data, At + 4), ReadFloat(Data, At + 8), ReadInt(Data, At + 12),
                          ReadWord(Data, At + 16)});
    }
    for (uint64_t Index = 0; Index < P; ++Index)
    {
        const uint64_t At = PairOffset + Index * 16;
        Out.Pairs.Add({ReadWord(Data, At), ReadInt(Data, At + 4), ReadInt(Data, At + 8), ReadFloat(Data, At + 12)});
    }
    // The pointers are taken last, when the arrays have stopped growing. They hold only as long as
    // Out's arrays stay alive and unchanged.
    Description.NodeCount = uint32_t(N);
    Description.Nodes = Out.Nodes.begin();
    Description.WallCount = uint32_t(W);
    Description.Walls = Out.Walls.begin();
    Description.OpeningCount = uint32_t(D);
    Description.Openings = Out.Openings.begin();
    return true;
}

// ---------------------------------------------------------------------------
// Cells

namespace
{

// A plain scan giving the first match or -1. The working lists change while cells are merged, and
// the zone's sorted id index does not cover them.
template <class T>
int32_t FindById(const SndPropArray<T>& List, int32_t Id)
{
    for (int32_t Index = 0; Index < List.Num(); ++Index)
        if (List[Index].Id == Id)
            return Index;
    return -1;
}

// Openings have no id of their own; the occluder id is their key.
int32_t FindOpening(const SndPropArray<SNDOpeningRecord>& List, int32_t OccluderId)
{
    for (int32_t Index = 0; Index < List.Num(); ++Index)
        if (List[Index].OccluderId == OccluderId)
            return Index;
    return -1;
}

} // namespace

// Adds one cell's records to the working lists. The first record with a given id wins, so what
// neighbouring cells share is stored once. Nodes go first because openings look up their two ends
// among them. New nodes are appended in the cell's order, which walls depend on, being stored as a
// first node and a count.
bool SNDZone::MergeCell(const SndZnbContents& Read, SndPropArray<SNDNode>& WorkNodes, SndPropArray<SNDWallRecord>& WorkWalls,
                        SndPropArray<SNDOpeningRecord>& WorkOpenings)
{
    for (const SNDNodeRecord& Record : Read.Nodes)
    {
        // One NaN or infinite coordinate refuses the whole cell, even when the node's id is
        // already known.
        if (!std::isfinite(Record.X) || !std::isfinite(Record.Y))
        {
            SND_fn_vDisplayError(SndErrFatal, "A node of the zone has no valid position");
            return false;
        }
        if (FindById(WorkNodes, Record.Id) < 0 && !WorkNodes.Add(NodeFromRecord(Record, Record.Id)))
            return false;
    }
    for (const SNDWallRecord& Record : Read.Walls)
        if (FindById(WorkWalls, Record.Id) < 0 && !WorkWalls.Add(Record))
            return false;
    for (const SNDOpeningRecord& Record : Read.Openings)
    {
        if (FindOpening(WorkOpenings, Record.OccluderId) >= 0)
            continue;
        if (Record.OccluderId == RPSP_INVALID_DYN_OCC_ID)
        {
            SND_fn_vDisplayError(SndErrFatal, "-1 (RPSP_INVALID_DYN_OCC_ID) is a reserved Handle for dynamic occluder Id");
            return false;
        }
        // The search covers the merged list, so a door may end on a node that an earlier cell
        // brought.
        const int32_t A = FindById(WorkNodes, Record.NodeAId), B = FindById(WorkNodes, Record.NodeBId);
        if (A < 0 || B < 0)
        {
            SND_fn_vDisplayError(SndErrFatal, "A door is connected to an invalid node");
            return false;
        }
        WorkNodes[A].OccluderId = WorkNodes[B].OccluderId = Record.OccluderId;
        if (!WorkOpenings.Add(Record))
            return false;
    }
    return true;
}

// Decodes and merges each description in turn. Nodes, walls and openings go to the working lists
// only, while Cells and PairTable are changed at once.
bool SNDZone::LoadCells(uint32_t Count, const uint32_t* Sizes, const uint8_t* const* Descriptions,
                        SndPropArray<SNDNode>& WorkNodes, SndPropArray<SNDWallRecord>& WorkWalls,
                        SndPropArray<SNDOpeningRecord>& WorkOpenings)
{
    for (uint32_t Index = 0; Index < Count; ++Index)
    {
        SndZnbContents Read;
        if (!ReadBinaryDescription(Descriptions[Index], Sizes[Index], Read, true))
            return false;
        // An exact comparison works because the value is copied bit for bit from the description;
        // a NaN never compares equal and is refused.
        if (Read.ReceptionDistance != ReceptionDistance)
        {
            SND_fn_vDisplayError(SndErrFatal, "The current cell does not have the same listener reception distance "
                                              "than the zone. The data may be corrupted.");
            return false;
        }
        bool Loaded = false;
        // Each accepted cell joins Cells before the next is read, so this catches a cell repeated
        // within the same call as well as one loaded earlier.
        for (const SNDCell* Cell : Cells)
            Loaded = Loaded || Cell->CellId == Read.CellId;
        if (Loaded)
            continue;
        SNDCell* Cell = new SNDCell;
        if (!Cell)
            return false;
        Cell->Zone = this;
        Cell->CellId = Read.CellId;
        // The cell notes every id it names, including those another cell already brought.
        // RemoveCells relies on this to tell which items are still in use.
        bool Ok = true;
        for (const SNDNodeRecord& Record : Read.Nodes)
            Ok = Ok && Cell->NodeIds.Add(Record.Id);
        for (const SNDWallRecord& Record : Read.Walls)
            Ok = Ok && Cell->WallIds.Add(Record.Id);
        for (const SNDOpeningRecord& Record : Read.Openings)
            Ok = Ok && Cell->OpeningIds.Add(Record.OccluderId);
        for (const SNDNodePairRecord& Record : Read.Pairs)
            Ok = Ok && Cell->PairKeys.Add(Record.Key);
        // Adding to Cells comes last in the chain, so on failure the cell is not in the list and
        // can be deleted here. Once added, it belongs to the zone.
        if (!Ok || !MergeCell(Read, WorkNodes, WorkWalls, WorkOpenings) || !Cells.Add(Cell))
        {
            delete Cell;
            return false;
        }
        // Unlike nodes and walls, a pair whose key is already present takes the newer cell's
        // values.
        for (const SNDNodePairRecord& Record : Read.Pairs)
            if (!PairTable.Set(Record))
                return false;
    }
    return true;
}

// Collects the ids of the leaving cells, strikes out those a staying cell also names, and filters
// the working lists by the rest. If cell 1 has nodes 10 and 11, and cell 2 has 11 and 12, removing
// cell 1 collects 10 and 11, strikes 11, and drops only node 10.
bool SNDZone::RemoveCells(uint32_t Count, const int32_t* Ids, SndPropArray<SNDNode>& WorkNodes,
                          SndPropArray<SNDWallRecord>& WorkWalls, SndPropArray<SNDOpeningRecord>& WorkOpenings)
{
    SndPropArray<int32_t> NodeIds, WallIds, OpeningIds;
    SndPropArray<uint32_t> Keys;
    bool Result = true;
    for (uint32_t Index = 0; Index < Count && Result; ++Index)
    {
        int32_t Found = -1;
        for (int32_t At = 0; At < Cells.Num() && Found < 0; ++At)
            if (Cells[At]->CellId == Ids[Index])
                Found = At;
        // An id listed twice ends here the second time, since the first pass already took its cell
        // out.
        if (Found < 0)
        {
            SND_fn_vDisplayError(SndErrFatal, "Failed to remove a cell : Cell not found in the cell list actually loaded.");
            Result = false;
            break;
        }
        SNDCell* Cell = Cells[Found];
        for (int32_t Id : Cell->NodeIds)
            NodeIds.AddUnique(Id);
        for (int32_t Id : Cell->WallIds)
            WallIds.AddUnique(Id);
        for (int32_t Id : Cell->OpeningIds)
            OpeningIds.AddUnique(Id);
        for (uint32_t Key : Cell->PairKeys)
            Keys.AddUnique(Key);
        Cells.RemoveAt(Found);
        delete Cell;
    }
    // What a remaining cell still brings stays.
    for (const SNDCell* Cell : Cells)
    {
        for (int32_t Id : Cell->NodeIds)
            NodeIds.Remove(Id);
        for (int32_t Id : Cell->WallIds)
            WallIds.Remove(Id);
        for (int32_t Id : Cell->OpeningIds)
            OpeningIds.Remove(Id);
    }
    // Going from the end, a removal disturbs only positions already visited, so no element is
    // skipped.
    for (int32_t At = WorkNodes.Num() - 1; At >= 0; --At)
        if (NodeIds.Find(WorkNodes[At].Id) >= 0)
            WorkNodes.RemoveAt(At);
    for (int32_t At = WorkWalls.Num() - 1; At >= 0; --At)
        if (WallIds.Find(WorkWalls[At].Id) >= 0)
            WorkWalls.RemoveAt(At);
    for (int32_t At = WorkOpenings.Num() - 1; At >= 0; --At)
        if (OpeningIds.Find(WorkOpenings[At].OccluderId) >= 0)
            WorkOpenings.RemoveAt(At);
    for (uint32_t Key : Keys)
        PairTable.Remove(Key);
    return Result;
}

// Prepares the new contents in working lists, starting from the present zone when Incremental and
// from nothing otherwise, then swaps them in and rebuilds what is derived from them. The pair
// table is not recomputed: its distances come from the cells' records.
bool SNDZone::UpdateCells(uint32_t AddCount, const uint32_t* Sizes, const uint8_t* const* Descriptions,
                          uint32_t RemoveCount, const int32_t* RemoveIds, bool Incremental)
{
    if (RemoveCount && !Incremental)
    {
        SND_fn_vDisplayError(SndErrFatal, "There are cells to remove but the update is not incremental.");
        return false;
    }
    // Nothing to do, so Generation stays put and cached visible sets remain valid. A
    // non-incremental call without cells does go on, and clears the zone's lists.
    if (!AddCount && !RemoveCount && Incremental)
        return true;

    SndPropArray<SNDNode> WorkNodes;
    SndPropArray<SNDWallRecord> WorkWalls;
    SndPropArray<SNDOpeningRecord> WorkOpenings;
    if (Incremental)
    {
        if (!WorkNodes.Append(Nodes))
            return false;
        // Walls and openings are turned back from node indices to ids, because indices shift: a
        // wall starting at index 5 starts at 3 once two nodes before it are gone.
        for (const SNDWall& Wall : Walls)
            if (!WorkWalls.Add({Wall.Id, Wall.Closed, Nodes[Wall.FirstNode].Id, Wall.NodeCount}))
                return false;
        for (const SNDDynamicOpening& Opening : Openings)
            if (!WorkOpenings.Add({Opening.NodeA >= 0 ? Nodes[Opening.NodeA].Id : SndUnsetId,
                                   Opening.NodeB >= 0 ? Nodes[Opening.NodeB].Id : SndUnsetId, Opening.State,
                                   Opening.OccluderId, Opening.OpeningValue}))
                return false;
    }
    else
    {
        // Cells must be emptied before loading, or LoadCells would skip each description whose
        // cell id is still listed.
        PairTable.Clear();
        ClearCells();
    }
    // Loading comes before removing, so a node shared by an arriving and a leaving cell is kept:
    // the arriving cell is already in Cells when RemoveCells looks for remaining users.
    const bool Loaded = LoadCells(AddCount, Sizes, Descriptions, WorkNodes, WorkWalls, WorkOpenings);
    const bool Removed = Loaded && RemoveCells(RemoveCount, RemoveIds, WorkNodes, WorkWalls, WorkOpenings);
    if (!Loaded || !Removed)
        return false;

    // The zone takes the working lists; walls and doors find their nodes
    // again by id in the new node array.
    Nodes = static_cast<SndPropArray<SNDNode>&&>(WorkNodes);
    // A node whose door has left must not keep its occluder id, so all marks are cleared and set
    // again from the final openings.
    for (SNDNode& Node : Nodes)
        Node.OccluderId = SndUnsetId;
    Walls.Empty();
    Openings.Empty();
    // The nodes have new positions, so the index must follow before FindNodeById is used below. It
    // is rebuilt again at the end, when the walls are known too.
    if (!RebuildIndex())
        return false;
    for (const SNDWallRecord& Record : WorkWalls)
    {
        SNDWall Wall;
        Wall.Id = Record.Id;
        Wall.Closed = Record.Closed;
        Wall.NodeCount = Record.NodeCount;
        Wall.FirstNode = FindNodeById(Record.FirstNodeId);
        // The whole run of nodes must exist: first node 5 with 4 nodes needs 9, so in a list of 8
        // the wall is dropped. The 64-bit sum cannot overflow.
        if (Wall.FirstNode < 0 || int64_t(Wall.FirstNode) + int64_t(Wall.NodeCount) > int64_t(Nodes.Num()))
            continue; // its nodes went with a removed cell
        ComputeWallBox(Wall);
        if (!Walls.Add(Wall))
            return false;
    }
    for (const SNDOpeningRecord& Record : WorkOpenings)
    {
        SNDDynamicOpening Opening;
        Opening.NodeA = FindNodeById(Record.NodeAId);
        Opening.NodeB = FindNodeById(Record.NodeBId);
        Opening.State = Record.State;
        Opening.OccluderId = Record.OccluderId;
        Opening.OpeningValue = Record.OpeningValue;
        // An opening stays in the list even if an end was not found; that end is negative and must
        // not be used as an index.
        if (Opening.NodeA >= 0)
            Nodes[Opening.NodeA].OccluderId = Record.OccluderId;
        if (Opening.NodeB >= 0)
            Nodes[Opening.NodeB].OccluderId = Record.OccluderId;
        if (!Openings.Add(Opening))
            return false;
    }
    ++Generation;
    // Pruning stays off until the new table and nodes have been checked, so an early return below
    // leaves the pair search on its full scan.
    PairBound = false;
    if (!RebuildIndex() || !ValidDataIntegrity() || !BuildWallSegments())
        return false;
    PairBound = PairDistancesBoundedByStraightLine();
    return true;
}
