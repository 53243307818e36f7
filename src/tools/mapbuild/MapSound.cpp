/*
 * Turns the rooms, portals and doors of a parsed map into the bytes of its sound data, and looks
 * up the ids of its sound events. WriteMapSoundData takes one room at a time: portals become gaps
 * in the side walls, the stretches between gaps become nodes and walls, and doors are tied to the
 * nodes at the ends of their gap before the zone is written. A door's id is its place in
 * Source.Openings plus one, both inside the zones and in the closing table, so the two must stay
 * in step. A tool calls SndInstallToolMemoryHooks before any of this writing. MapSoundEventIds
 * stands apart and depends only on the sound statements and the sound project.
 */
#include "tools/mapbuild/MapSound.h"

#include "sound_engine/base/SndMemory.h"
#include "sound_engine/propagation/ZoneWriter.h"
#include "tools/soundbuild/SoundSource.h"

#include <cmath>
#include <cstdlib>

#include <algorithm>
#include <fstream>
#include <sstream>

namespace
{
// Writes the low byte first whatever the machine's own order: 0xB00BB00B goes out as 0B B0 0B B0.
void PutU32(std::vector<uint8_t>& Out, uint32_t Value)
{
    for (int Shift = 0; Shift < 32; Shift += 8)
        Out.push_back(uint8_t(Value >> Shift));
}

// The length counts characters, not bytes, and no terminator follows. Each character takes two
// bytes with the high one zero, so "ab" is 2, then 61 00 62 00.
void PutText(std::vector<uint8_t>& Out, const std::string& Text)
{
    PutU32(Out, uint32_t(Text.size()));
    for (char C : Text)
        Out.push_back(uint8_t(C)), Out.push_back(0);
}

// The open stretches of [Low, High] once the gaps are taken out.
std::vector<std::pair<float, float>> OpenStretches(float Low, float High, std::vector<std::pair<float, float>> Gaps)
{
    // The sweep below needs the gaps in rising order. With [0, 100] and the gaps 20..40 and 30..50
    // it yields 0..20 and 50..100.
    std::sort(Gaps.begin(), Gaps.end());
    std::vector<std::pair<float, float>> Out;
    float From = Low;
    for (const auto& [GapLow, GapHigh] : Gaps)
    {
        if (GapLow > From)
            Out.push_back({From, std::min(GapLow, High)});
        // The maximum keeps From from stepping back when a short gap lies inside a longer one.
        From = std::max(From, GapHigh);
    }
    if (From < High)
        Out.push_back({From, High});
    return Out;
}
// The first room that holds the point, its faces included; -1 for none.
int RoomAt(const FMapSource& Source, const std::array<float, 3>& Point)
{
    // A point on a face shared by two rooms goes to the one listed first, which gives a door in a
    // shared wall a single owner.
    for (size_t Room = 0; Room < Source.Rooms.size(); ++Room)
    {
        const FMapRoom& Box = Source.Rooms[Room];
        bool Inside = true;
        for (int Axis = 0; Axis < 3; ++Axis)
            Inside = Inside && Point[size_t(Axis)] >= Box.Min[size_t(Axis)] && Point[size_t(Axis)] <= Box.Max[size_t(Axis)];
        if (Inside)
            return int(Room);
    }
    return -1;
}

// The pointer leads into Source.Actors and holds only while that list is unchanged.
const FMapActor* FindActor(const FMapSource& Source, const std::string& Name)
{
    for (const FMapActor& Actor : Source.Actors)
        if (Actor.Name == Name)
            return &Actor;
    return nullptr;
}

// How far from its wall a door may stand and still close the doorway.
constexpr float DoorWallReach = 64.0f;
} // namespace

// Ids runs parallel to Source.Sounds, one id per statement in the same order. After a failure it
// may hold the ids found so far.
bool MapSoundEventIds(const FMapSource& Source, std::vector<uint32_t>& Ids, std::string& Error)
{
    Ids.clear();
    // A map without sounds need not name a sound project, so the file is not opened.
    if (Source.Sounds.empty())
        return true;
    std::ifstream File(Source.SoundProjectFile, std::ios::binary);
    std::stringstream Text;
    Text << File.rdbuf();
    soundbuild::FSoundSource Project;
    if (!File || !soundbuild::ParseSoundSource(Text.str(), Project, Error))
    {
        Error = "the sound project '" + Source.SoundProjectFile + "' cannot be read" + (Error.empty() ? "" : ": " + Error);
        return false;
    }
    for (const FMapSound& Sound : Source.Sounds)
    {
        const uint32_t Id = soundbuild::EventEditorId(Project, Sound.SoundMap, Sound.Event);
        if (Id == 0xFFFFFFFFu)
        {
            Error = "sound '" + Sound.Name + "': the sound project has no event '" + Sound.Event + "' in map '" +
                    Sound.SoundMap + "'";
            return false;
        }
        Ids.push_back(Id);
    }
    return true;
}

void SndInstallToolMemoryHooks()
{
    // A request for 0 bytes is raised to 1, because malloc(0) may return null and realloc to 0 may
    // free the block.
    SND_SetMemoryHooks([](size_t Size) { return std::malloc(Size ? Size : 1); },
                       [](void* Block, size_t Size) { return std::realloc(Block, Size ? Size : 1); }, std::free);
}

std::string MapSoundFileName(const std::string& MapFile)
{
    const size_t Dot = MapFile.find_last_of('.');
    const size_t Slash = MapFile.find_last_of('/');
    // A dot before the last slash belongs to a folder, so "maps.v1/Town" becomes
    // "maps.v1/Town_sound".
    if (Dot == std::string::npos || (Slash != std::string::npos && Dot < Slash))
        return MapFile + "_sound";
    return MapFile.substr(0, Dot) + "_sound" + MapFile.substr(Dot);
}

bool WriteMapSoundData(const FMapSource& Source, const std::string& Map, std::vector<uint8_t>& Out,
                       std::string& Error)
{
    Out.clear();
    // A door must stand in (or on the face of) one of the rooms.
    for (const std::string& Name : Source.Openings)
        if (const FMapActor* Actor = FindActor(Source, Name); !Actor || RoomAt(Source, Actor->Location) < 0)
        {
            Error = "opening '" + Name + "' stands in no room";
            return false;
        }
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
                // The doorway is the stretch both rooms share along the wall: 0..400 against
                // 100..600 gives 100..400. Rooms that meet only at a corner have Low equal to High
                // and get none.
                const float Low = std::max(Room.Min[Along], Other.Min[Along]);
                const float High = std::min(Room.Max[Along], Other.Max[Along]);
                if (Low >= High)
                    continue;
                // The faces are compared exactly, so two rooms are joined only where the source
                // gives both the same coordinate.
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
            // Node ids are indexes into Nodes. Each wall adds two nodes of its own, so a corner
            // appears once for each wall that ends there.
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
        // The doors standing in this room's doorways: the ends of the gap
        // are the nodes of the walls on either side.
        std::vector<SNDOpeningRecord> Openings;
        for (size_t Door = 0; Door < Source.Openings.size(); ++Door)
        {
            const FMapActor* Actor = FindActor(Source, Source.Openings[Door]);
            // Only the room RoomAt names takes the door, so the neighbour across the doorway
            // writes no second opening for it.
            if (!Actor || RoomAt(Source, Actor->Location) != int(RoomIndex))
                continue;
            bool Placed = false;
            for (int Side = 0; Side < 4 && !Placed; ++Side)
            {
                const int Axis = Side / 2;
                const int Along = 1 - Axis;
                const float At = Side % 2 ? Room.Max[Axis] : Room.Min[Axis];
                for (const auto& [Low, High] : Gaps[Side])
                {
                    const float Across = Actor->Location[size_t(Along)];
                    if (Placed || std::abs(Actor->Location[size_t(Axis)] - At) > DoorWallReach || Across < Low ||
                        Across > High)
                        continue;
                    // Finds a node by exact float equality, which works because the position is
                    // scaled with the same factors as in AddWall; change both together. A gap that
                    // reaches a corner can still find its node on the adjoining wall.
                    auto NodeAt = [&](float Position) {
                        const float X = (Axis == 0 ? At : Position) * 0.01f;
                        const float Y = (Axis == 0 ? Position : At) * -0.01f;
                        for (const SNDNodeRecord& Node : Nodes)
                            if (Node.X == X && Node.Y == Y)
                                return Node.Id;
                        return int32_t(-1);
                    };
                    const int32_t First = NodeAt(Low), Second = NodeAt(High);
                    // A gap end without a wall node cannot carry an opening. The search goes on,
                    // and a door that finds no other gap is reported below.
                    if (First < 0 || Second < 0)
                        continue;
                    Openings.push_back({First, Second, 0.0f, int32_t(Door) + 1, 1u});
                    Placed = true;
                }
            }
            if (!Placed)
            {
                Error = "opening '" + Actor->Name + "' stands in no doorway of room '" + Room.Name + "'";
                return false;
            }
        }
        // Input only points at the vectors' storage, so Nodes, Walls, Openings and Pairs must stay
        // unchanged until the zone is written.
        SndZnbWriteInput Input;
        Input.Description.OpeningCount = uint32_t(Openings.size());
        Input.Description.Openings = Openings.data();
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
    // Stands where the name length of a further room would be, which ends the list of zones.
    PutU32(Out, 0xB00BB00Bu);
    for (size_t Door = 0; Door < Source.Openings.size(); ++Door)
    {
        PutText(Out, Source.Openings[Door]);
        PutU32(Out, uint32_t(Door) + 1);
    }
    return true;
}
