// The binary zone description writer.
#include "sound_engine/propagation/ZoneWriter.h"

#include <algorithm>
#include <cstring>

namespace
{

// Shifts out the low byte first, so the result doesn't depend on the machine's own byte order:
// 0x00424E5A is written as 5A 4E 42 00. When an Add fails, the bytes already added stay in Out.
bool PutWord(SndPropArray<uint8_t>& Out, uint32_t Value)
{
    for (int Shift = 0; Shift < 32; Shift += 8)
        if (!Out.Add(uint8_t(Value >> Shift)))
            return false;
    return true;
}

bool PutFloat(SndPropArray<uint8_t>& Out, float Value)
{
    uint32_t Bits;
    // Copies the bit pattern instead of converting the value: 1.0f becomes 0x3F800000, where a
    // cast would give 1.
    std::memcpy(&Bits, &Value, sizeof(Bits));
    return PutWord(Out, Bits);
}

} // namespace

bool SndWriteBinaryZone(const SndZnbWriteInput& Input, SndPropArray<uint8_t>& Out)
{
    const SNDZoneDescription& D = Input.Description;
    const uint32_t NodeOffset = SndZnbHeaderSize;
    // Offsets count from the description's first byte, not from the start of Out. The factors are
    // the bytes written per record below, so a field added there must change them too: with 3
    // nodes, 1 wall and 2 openings, walls start 60 bytes past the header, openings 76 and pairs
    // 116.
    const uint32_t WallOffset = NodeOffset + 20 * D.NodeCount;
    const uint32_t OpeningOffset = WallOffset + 16 * D.WallCount;
    const uint32_t PairOffset = OpeningOffset + 20 * D.OpeningCount;
    // These 15 words and the five put after the loop make 80 bytes; SndZnbHeaderSize has to equal
    // that, or the offsets miss the arrays.
    const uint32_t Words[] = {0x00424E5Au, uint32_t(D.ZoneId), uint32_t(Input.CellId), uint32_t(SndZnbMajorVersion),
                              uint32_t(SndZnbMinorVersion), 0u, D.NodeCount, NodeOffset, D.WallCount, WallOffset,
                              D.OpeningCount, OpeningOffset, Input.PairCount, PairOffset, uint32_t(D.Extern)};
    bool Ok = true;
    for (uint32_t Word : Words)
        Ok = Ok && PutWord(Out, Word);
    Ok = Ok && PutFloat(Out, D.FloorHeight) && PutFloat(Out, D.CeilingHeight) && PutWord(Out, uint32_t(D.ZoneAboveId)) &&
         PutWord(Out, uint32_t(D.ZoneBelowId)) && PutFloat(Out, Input.ReceptionDistance);
    for (uint32_t Index = 0; Ok && Index < D.NodeCount; ++Index)
    {
        const SNDNodeRecord& R = D.Nodes[Index];
        Ok = PutWord(Out, uint32_t(R.Id)) && PutFloat(Out, R.X) && PutFloat(Out, R.Y) && PutWord(Out, R.AttributeA) &&
             PutWord(Out, R.AttributeB);
    }
    for (uint32_t Index = 0; Ok && Index < D.WallCount; ++Index)
    {
        const SNDWallRecord& R = D.Walls[Index];
        Ok = PutWord(Out, uint32_t(R.Id)) && PutWord(Out, uint32_t(R.Closed)) && PutWord(Out, uint32_t(R.FirstNodeId)) &&
             PutWord(Out, R.NodeCount);
    }
    for (uint32_t Index = 0; Ok && Index < D.OpeningCount; ++Index)
    {
        const SNDOpeningRecord& R = D.Openings[Index];
        Ok = PutWord(Out, uint32_t(R.NodeAId)) && PutWord(Out, uint32_t(R.NodeBId)) && PutFloat(Out, R.State) &&
             PutWord(Out, uint32_t(R.OccluderId)) && PutWord(Out, R.OpeningValue);
    }
    // Pairs is read only for a nonzero PairCount, so its null default goes with a count of zero.
    for (uint32_t Index = 0; Ok && Index < Input.PairCount; ++Index)
    {
        const SNDNodePairRecord& R = Input.Pairs[Index];
        Ok = PutWord(Out, R.Key) && PutWord(Out, uint32_t(R.HopFromLower)) && PutWord(Out, uint32_t(R.HopFromHigher)) &&
             PutFloat(Out, R.Distance);
    }
    return Ok;
}

bool SndComputeNodePairs(const SNDZoneDescription& Description, float ReceptionDistance,
                         SndPropArray<SNDNodePairRecord>& Out)
{
    SNDZone* Zone = new SNDZone;
    if (!Zone)
        return false;
    SNDZoneDescription Alone = Description;
    // The zone is built without neighbours, so the ids above and below are cleared, in a copy that
    // leaves the caller's description as it was.
    Alone.ZoneAboveId = Alone.ZoneBelowId = -1;
    const SndPropArray<SNDZone*> NoZones;
    const bool Ok = Zone->Build(Alone, NoZones, ReceptionDistance, nullptr, 0) && Zone->PairTable.Collect(Out);
    delete Zone;
    if (Ok) // a stable order, so equal zones write equal bytes
        std::sort(Out.begin(), Out.end(),
                  [](const SNDNodePairRecord& A, const SNDNodePairRecord& B) { return A.Key < B.Key; });
    return Ok;
}
