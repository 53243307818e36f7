// Cost levels of the triangles.

#include "ai/nav/NavCostMap.h"

#include "ai/nav/NavMesh.h"

namespace
{
// Replaces one half of a byte and keeps the other, which belongs to the neighbouring number.
// Triangle 5 is the high half of byte 2: writing 8 over 0x21 gives 0x81. The index is not checked
// here, so callers must keep it in range.
void SetEntry(TArray<uint8_t>& Levels, int32_t Triangle, uint8_t Entry)
{
    uint8_t& Byte = Levels[Triangle >> 1];
    if (Triangle & 1)
        Byte = uint8_t((Byte & 0x0F) | (Entry << 4));
    else
        Byte = uint8_t((Byte & 0xF0) | (Entry & 0x0F));
}
} // namespace

int32_t NavDefaultCostLevel(const UNavMesh& Mesh, int32_t Triangle, int32_t Mode)
{
    const FNavTriangle& T = Mesh.Triangles[Triangle];
    if (Mode == 2)
    {
        if (T.Flags & NAVTRI_Cost10)
            return 2;
        if (T.Neighbour[0] != NavNone && T.Neighbour[1] != NavNone && T.Neighbour[2] != NavNone)
            return 2;
    }
    return (T.Flags & NAVTRI_Level1) ? 1 : 0;
}

void BuildCostMap(const UNavMesh& Mesh, FNavCostMap& Map, int32_t Mode, bool Restore)
{
    const int32_t Count = Mesh.NumTriangles();
    const int32_t Bytes = Count / 2 + 1;
    if (Map.BuiltFor != &Mesh || Map.BuiltMode != Mode || Map.Levels.Num() != Bytes)
    {
        Map.BuiltFor = &Mesh;
        Map.BuiltMode = Mode;
        Map.Levels.Empty(Bytes);
        Map.Levels.AddZeroed(Bytes);
        // Blocked entries are written first so that the next pass can tell them by their bit and
        // leave them at exactly 8.
        for (int32_t Blocked : Map.BlockedTriangles)
            if (Blocked >= 0 && Blocked < Count)
                SetEntry(Map.Levels, Blocked, NavBlockedBit);
        for (int32_t T = 0; T < Count; ++T)
            if (!(NavCostEntry(Map.Levels, T) & NavBlockedBit))
                SetEntry(Map.Levels, T, uint8_t(NavDefaultCostLevel(Mesh, T, Mode)));
    }
    // Runs at every call, even when the levels were kept. Where zones overlap, the later one wins.
    // The mask keeps a zone's level from setting the blocked bit: a level of 9 is written as 1.
    for (const FNavCostZone& Zone : Map.Zones)
        for (int32_t T : Zone.Triangles)
        {
            if (T < 0 || T >= Count || (NavCostEntry(Map.Levels, T) & NavBlockedBit))
                continue;
            SetEntry(Map.Levels, T, uint8_t(Restore ? NavDefaultCostLevel(Mesh, T, Mode) : (Zone.Level & 7)));
        }
}

void MarkCostMapChanged(FNavCostMap& Map)
{
    // Null matches no mesh, so the next BuildCostMap recomputes every entry.
    Map.BuiltFor = nullptr;
    Map.Revision = NewNavRevision();
}

int32_t AddAvoidZone(FNavCostMap& Map, const TArray<int32_t>& Triangles, uint8_t Level)
{
    // Ids are a byte: a zone that never fades could still hold the next one,
    // and removing by id would then take the wrong zone. The next unused id
    // is handed out; with all 256 in use the zone is not added.
    auto InUse = [&Map](int32_t Id)
    {
        for (const FNavCostZone& Zone : Map.Zones)
            if (Zone.Id == Id)
                return true;
        return false;
    };
    int32_t Id = Map.NextZoneId & 0xFF;
    for (int32_t Tries = 0; InUse(Id); ++Tries)
    {
        // By now all 256 ids have been tested, the first one before any step.
        if (Tries == 255)
            return -1;
        Id = (Id + 1) & 0xFF;
    }
    FNavCostZone Zone;
    Zone.Triangles = Triangles;
    Zone.Id = uint8_t(Id);
    Zone.Level = Level;
    Map.Zones.AddItem(std::move(Zone));
    Map.NextZoneId = (Id + 1) & 0xFF;
    // No mode of 0 or more matches -1, so the next BuildCostMap with such a mode starts from the
    // default levels.
    Map.BuiltMode = -1;
    Map.Revision = NewNavRevision();
    return Id;
}

bool RemoveAvoidZone(int32_t Id, FNavCostMap& Map)
{
    for (int32_t I = 0; I < Map.Zones.Num(); ++I)
        if (Map.Zones[I].Id == Id)
        {
            Map.Zones.Remove(I, 1);
            // Without recomputing, the triangles of the removed zone would keep its level, because
            // BuildCostMap rewrites only zones still in the list.
            Map.BuiltMode = -1;
            Map.Revision = NewNavRevision();
            return true;
        }
    return false;
}
