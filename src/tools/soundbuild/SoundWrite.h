// The writers of the sound data files: the project file, the event table,
// bank files and the MAPS file, each byte-exact in the form the sound
// engine's readers decode (little-endian words, fixed-width names).

#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace soundwrite
{

using FRecord104 = std::array<uint8_t, 104>;
using FRecord120 = std::array<uint8_t, 120>;

void Put32(std::vector<uint8_t>& Bytes, size_t At, uint32_t Value);
void Append32(std::vector<uint8_t>& Bytes, uint32_t Value);
void AppendFloat(std::vector<uint8_t>& Bytes, float Value);
// Name padded with zeros to Width bytes (cut to Width - 1).
void AppendName(std::vector<uint8_t>& Bytes, const std::string& Name, size_t Width);

// An event record from (offset, word) pairs; the rest zero.
FRecord104 EventRecord(uint32_t EditorId, int32_t Type, const std::vector<std::pair<uint32_t, uint32_t>>& Words);
// A resource record from (offset, word) pairs; the rest zero.
FRecord120 ResourceRecord(uint32_t EditorId, int32_t Type, const std::vector<std::pair<uint32_t, uint32_t>>& Words);
uint32_t FloatBits(float Value);

// An object file "%08x.bao" of the atomic load mode: 24 header bytes, the
// type word (0x10000000 event, 0x20000000 resource), 4 zero bytes, then the
// record and the data its offsets count from.
inline constexpr uint32_t ObjectTypeEvent = 0x10000000u;
inline constexpr uint32_t ObjectTypeResource = 0x20000000u;
std::string ObjectFileName(uint32_t Id);
// An object's id: its type bits, the map fix bit (0x08000000), the map id
// (11 bits) and the index of the event or resource in its map.
uint32_t ObjectEditorId(uint32_t TypeBits, bool Fix, uint32_t MapId, uint32_t Index);
std::vector<uint8_t> WriteObjectFile(uint32_t TypeWord, const uint8_t* Record, size_t RecordBytes,
                                     const std::vector<uint8_t>& Data);

struct FTocName
{
    std::string Name;
    bool Localised = false;
};
// The SndToc's stored form (256 buckets by the engine's key of each name).
std::vector<uint8_t> WriteSndToc(const std::vector<FTocName>& Names);

struct FBankSet
{
    std::string Name;
    std::vector<std::string> Banks;
};

struct FProject
{
    std::string LoadMode = "MAP ";
    uint32_t Localised = 0;
    uint32_t StreamCount = 2;
    float Obstruction = 0.5f;
    int32_t MaxPrefetch = 0x10000; // 16.16 seconds
    std::vector<std::array<uint8_t, 112>> Reverbs;
    std::vector<std::array<uint8_t, 24>> Occlusions;
    std::vector<std::pair<std::string, uint32_t>> Slots;
    struct FTexture
    {
        uint32_t Id;
        uint32_t Resource;
        float Factors[2];
    };
    std::vector<FTexture> Textures;
    std::vector<FBankSet> BankSets;
    std::vector<FTocName> Files;
    uint32_t Fades[12] = {};
    uint32_t RollOff[4] = {0x10000, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF};
    uint32_t EventNames = 1;
};
std::vector<uint8_t> WriteProject(const FProject& Project);

struct FEventTableMap
{
    std::string Map;
    std::vector<std::pair<std::string, uint32_t>> Events; // name, editor id
};
std::vector<uint8_t> WriteEventTable(const std::vector<FEventTableMap>& Maps);

struct FSubBlock
{
    uint32_t Id = 0;
    uint32_t Kind = 0;
    std::vector<uint8_t> Bytes;
};

struct FBank
{
    std::vector<FRecord104> Events; // sorted by editor id
    std::vector<FRecord120> Resources;
    std::vector<uint8_t> Data;
    std::vector<FSubBlock> SubBlocks;
};
std::vector<uint8_t> WriteBank(const FBank& Bank);

struct FSubmap
{
    uint32_t Id = 0; // 0xFFFFFFFF: the submap fix
    std::vector<std::pair<uint32_t, uint32_t>> References; // editor id, offset in its sub-block
    std::vector<FSubBlock> SubBlocks;
};

struct FMap
{
    std::string Name;
    bool Fix = false;
    uint32_t MapId = 0;
    std::vector<FRecord104> Events;
    std::vector<FRecord120> First;
    std::vector<FRecord120> Second;
    std::vector<uint8_t> Data;
    std::vector<FSubmap> Submaps;
};
std::vector<uint8_t> WriteMaps(const std::vector<FMap>& Maps);

// The editor id of the MAP mode: fix, localised half, second group, group, index.
uint32_t MapEditorId(bool Fix, bool Localised, bool SecondGroup, uint32_t Group, uint32_t Index);

} // namespace soundwrite
