#include "tools/mapbuild/MapSound.h"

#include "sound_engine/base/SndMemory.h"
#include "sound_engine/propagation/ZoneWriter.h"

#include <cstdlib>

#include <algorithm>

namespace
{
void PutU32(std::vector<uint8_t>& Out, uint32_t Value)
{
    for (int Shift = 0; Shift < 32; Shift += 8)
        Out.push_back(uint8_t(Value >> Shift));
}

void PutText(std::vector<uint8_t>& Out, const std::string& Text)
{
    PutU32(Out, uint32_t(Text.size()));
    for (char C : Text)
        Out.push_back(uint8_t(C)), Out.push_back(0);
}

// The open stretches of [Low, High] once the gaps are taken out.
std::vector<std::pair<float, float>> OpenStretches(float Low, float High, std::vector<std::pair<float, float>> Gaps)
{
    std::sort(Gaps.begin(), Gaps.end());
    std::vector<std::pair<float, float>> Out;
    float From = Low;
    for (const auto& [GapLow, GapHigh] : Gaps)
    {
        if (GapLow > From)
            Out.push_back({From, std::min(GapLow, High)});
        From = std::max(From, GapHigh);
    }
    if (From < High)
        Out.push_back({From, High});
    return Out;
}
} // namespace

void SndInstallToolMemoryHooks()
{
    SND_SetMemoryHooks([](size_t Size) { return std::malloc(Size ? Size : 1); },
                       [](void* Block, size_t Size) { return std::realloc(Block, Size ? Size : 1); }, std::free);
}

std::string MapSoundFileName(const std::string& MapFile)
{
    const size_t Dot = MapFile.find_last_of('.');
    const size_t Slash = MapFile.find_last_of('/');
    if (Dot == std::string::npos || (Slash != std::string::npos && Dot < Slash))
        return MapFile + "_sound";
    return MapFile.substr(0, Dot) + "_sound" + MapFile.substr(Dot);
}

bool WriteMapSoundData(const FMapSource& Source, const std::string& Map, std::vector<uint8_t>& Out,
                       std::string& Error)
{
    Out.clear();
    for (size_t RoomIndex = 0; RoomIndex < Source.Rooms.size(); ++RoomIndex)
    {
        const FMapRoom& Room = Source.Rooms[RoomIndex];
        // The doorways on each side wall: 0 min X, 1 max X, 2 min Y, 3 max Y
        // (as the along-wall interval).
        std::vector<std::pair<float, float>> Gaps[4];
        for (const auto& [First, Second] : Source.Portals)
        {
            if (size_t(First) != RoomIndex && size_t(Second) != RoomIndex)
                continue;
            const FMapRoom& Other = Source.Rooms[size_t(size_t(First) == RoomIndex ? Second : First)];
            for (int Axis = 0; Axis < 2; ++Axis)
            {
                const int Along = 1 - Axis;
                const float Low = std::max(Room.Min[Along], Other.Min[Along]);
                const float High = std::min(Room.Max[Along], Other.Max[Along]);
                if (Low >= High)
                    continue;
                if (Room.Min[Axis] == Other.Max[Axis])
                    Gaps[Axis * 2].push_back({Low, High});
                else if (Room.Max[Axis] == Other.Min[Axis])
                    Gaps[Axis * 2 + 1].push_back({Low, High});
            }
        }
        std::vector<SNDNodeRecord> Nodes;
        std::vector<SNDWallRecord> Walls;
        // Plan metres with Y mirrored, as every position handed to sound.
        auto AddWall = [&](float X1, float Y1, float X2, float Y2) {
            const int32_t First = int32_t(Nodes.size());
            Nodes.push_back({First, X1 * 0.01f, Y1 * -0.01f, 0u, 0u});
            Nodes.push_back({First + 1, X2 * 0.01f, Y2 * -0.01f, 0u, 0u});
            Walls.push_back({int32_t(Walls.size()), 0, First, 2u});
        };
        for (int Side = 0; Side < 4; ++Side)
        {
            const int Axis = Side / 2;
            const int Along = 1 - Axis;
            const float At = Side % 2 ? Room.Max[Axis] : Room.Min[Axis];
            for (const auto& [Low, High] : OpenStretches(Room.Min[Along], Room.Max[Along], Gaps[Side]))
            {
                if (Axis == 0)
                    AddWall(At, Low, At, High);
                else
                    AddWall(Low, At, High, At);
            }
        }
        SndZnbWriteInput Input;
        Input.Description.ZoneId = int32_t(RoomIndex) + 1;
        Input.Description.NodeCount = uint32_t(Nodes.size());
        Input.Description.Nodes = Nodes.data();
        Input.Description.WallCount = uint32_t(Walls.size());
        Input.Description.Walls = Walls.data();
        Input.Description.FloorHeight = Room.Min[2] * 0.01f;
        Input.Description.CeilingHeight = Room.Max[2] * 0.01f;
        SndPropArray<SNDNodePairRecord> Pairs;
        SndComputeNodePairs(Input.Description, SndNoPath, Pairs);
        Input.Pairs = Pairs.begin();
        Input.PairCount = uint32_t(Pairs.Num());
        SndPropArray<uint8_t> Bytes;
        if (!SndWriteBinaryZone(Input, Bytes))
        {
            Error = "the sound zone of room '" + Room.Name + "' could not be written";
            return false;
        }
        PutText(Out, Map + ".zone_" + Room.Name);
        PutU32(Out, uint32_t(Bytes.Num()));
        Out.insert(Out.end(), Bytes.begin(), Bytes.end());
    }
    PutU32(Out, 0xB00BB00Bu);
    return true;
}
