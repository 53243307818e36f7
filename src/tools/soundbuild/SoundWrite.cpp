/*
 * Serialises sound projects, event tables, banks, maps and single objects into byte buffers, with
 * every integer little-endian. The writers mostly append in file order; where an offset is not
 * known yet, they leave a zero word and patch it once its target has a position. Offsets do not
 * share one base: the project's count from the start of its data section, the event table's from
 * the start of the file, and a map's submap offsets from its submap section. Records are
 * fixed-size arrays built first and then copied in whole. Nothing is written to disk here; the
 * caller gets the finished bytes.
 */
#include "tools/soundbuild/SoundWrite.h"

#include "sound_engine/io/SndToc.h"
#include "sound_engine/output/SndTransfer.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace soundwrite
{

namespace
{
// Works out to 0x00180006, so the project, bank and MAPS outputs start with the bytes 06 00 18 00.
constexpr uint32_t Version = (24u << 16) + 6u;
} // namespace

// Overwrites four existing bytes, lowest first, whatever the host's byte order. It never grows the
// buffer, so At + 4 must not exceed its size.
void Put32(std::vector<uint8_t>& Bytes, size_t At, uint32_t Value)
{
    for (int Byte = 0; Byte < 4; ++Byte)
        Bytes[At + Byte] = uint8_t(Value >> (8 * Byte));
}

void Append32(std::vector<uint8_t>& Bytes, uint32_t Value)
{
    Bytes.resize(Bytes.size() + 4);
    Put32(Bytes, Bytes.size() - 4, Value);
}

// Copies the bit pattern rather than converting the number: 1.0f becomes 0x3F800000. memcpy avoids
// the undefined behaviour of reading a float through an integer pointer.
uint32_t FloatBits(float Value)
{
    uint32_t Bits;
    std::memcpy(&Bits, &Value, 4);
    return Bits;
}

void AppendFloat(std::vector<uint8_t>& Bytes, float Value)
{
    Append32(Bytes, FloatBits(Value));
}

// Appends exactly Width bytes, zero-padded. At most Width - 1 characters are copied so that a
// terminating zero remains: at width 36, a 40-character name keeps its first 35. Width must be at
// least 1, or the subtraction wraps.
void AppendName(std::vector<uint8_t>& Bytes, const std::string& Name, size_t Width)
{
    const size_t At = Bytes.size();
    Bytes.resize(At + Width, 0);
    std::memcpy(Bytes.data() + At, Name.data(), std::min(Name.size(), Width - 1));
}

// Builds a zeroed record of N bytes from (byte offset, value) pairs. The pairs are applied after
// the id and type, in order, so a pair at offset 0 or 4 replaces those and a later duplicate wins.
// A word that would cross the end is dropped: with N = 104 the last offset accepted is 100.
template <size_t N>
std::array<uint8_t, N> Record(uint32_t EditorId, int32_t Type, const std::vector<std::pair<uint32_t, uint32_t>>& Words)
{
    std::vector<uint8_t> Bytes(N, 0);
    Put32(Bytes, 0, EditorId);
    Put32(Bytes, 4, uint32_t(Type));
    for (const auto& [Offset, Value] : Words)
        if (Offset + 4 <= N)
            Put32(Bytes, Offset, Value);
    std::array<uint8_t, N> Out;
    std::memcpy(Out.data(), Bytes.data(), N);
    return Out;
}

FRecord104 EventRecord(uint32_t EditorId, int32_t Type, const std::vector<std::pair<uint32_t, uint32_t>>& Words)
{
    return Record<104>(EditorId, Type, Words);
}

FRecord120 ResourceRecord(uint32_t EditorId, int32_t Type, const std::vector<std::pair<uint32_t, uint32_t>>& Words)
{
    return Record<120>(EditorId, Type, Words);
}

std::vector<uint8_t> WriteSndToc(const std::vector<FTocName>& Names)
{
    // Names are grouped by key first because the file stores whole buckets in key order. Within a
    // bucket they keep their input order.
    std::vector<std::vector<const FTocName*>> Buckets(SndTocBuckets);
    for (const FTocName& Name : Names)
    {
        // A name with a negative key is left out of the table; any other key is used directly as
        // the bucket index, so it must be below SndTocBuckets.
        const int32_t Key = SND_fn_lGenerateSndTocKey(Name.Name.c_str());
        if (Key >= 0)
            Buckets[size_t(Key)].push_back(&Name);
    }
    std::vector<uint8_t> Bytes;
    for (const auto& Bucket : Buckets)
    {
        // An empty bucket still writes its zero count, since a bucket is identified only by its
        // position in the sequence.
        Append32(Bytes, uint32_t(Bucket.size()));
        for (const FTocName* Name : Bucket)
        {
            AppendName(Bytes, Name->Name, SndTocNameBytes);
            Append32(Bytes, Name->Localised ? 1 : 0);
        }
    }
    return Bytes;
}

// Fills a fixed 324-byte head while the variable parts collect in Data, then joins the two.
// Offsets are therefore taken from Data.size() before the bytes they describe are added.
std::vector<uint8_t> WriteProject(const FProject& Project)
{
    std::vector<uint8_t> Head(324, 0);
    std::vector<uint8_t> Data;
    // Writes an offset and count pair into the head. An empty table gets offset 0, but so does the
    // first table placed in Data, so only the count tells whether a table is present.
    auto Table = [&](uint32_t At, const std::vector<uint8_t>& Bytes, uint32_t Count) {
        Put32(Head, At, Count ? uint32_t(Data.size()) : 0);
        Put32(Head, At + 4, Count);
        Data.insert(Data.end(), Bytes.begin(), Bytes.end());
    };
    Put32(Head, 0, Version);
    Put32(Head, 4, 32);
    // The field runs from byte 8 to 136; copying at most 127 of its 128 bytes keeps a terminating
    // zero.
    std::memcpy(Head.data() + 8, Project.LoadMode.data(), std::min<size_t>(Project.LoadMode.size(), 127));
    Put32(Head, 136, Project.Localised);
    Put32(Head, 144, Project.StreamCount);
    Put32(Head, 148, FloatBits(Project.Obstruction));
    Put32(Head, 184, uint32_t(Project.MaxPrefetch));

    std::vector<uint8_t> Bytes;
    for (const auto& Reverb : Project.Reverbs)
        Bytes.insert(Bytes.end(), Reverb.begin(), Reverb.end());
    Table(188, Bytes, uint32_t(Project.Reverbs.size()));
    Bytes.clear();
    for (const auto& Occlusion : Project.Occlusions)
        Bytes.insert(Bytes.end(), Occlusion.begin(), Occlusion.end());
    Table(196, Bytes, uint32_t(Project.Occlusions.size()));
    Bytes.clear();
    for (const auto& [Name, Id] : Project.Slots)
    {
        AppendName(Bytes, Name, 256);
        Append32(Bytes, Id);
    }
    Table(204, Bytes, uint32_t(Project.Slots.size()));
    Bytes.clear();
    for (const auto& Texture : Project.Textures)
    {
        Append32(Bytes, Texture.Id);
        Append32(Bytes, Texture.Resource);
        AppendFloat(Bytes, Texture.Factors[0]);
        AppendFloat(Bytes, Texture.Factors[1]);
    }
    Table(212, Bytes, uint32_t(Project.Textures.size()));

    // Each set's entries first, then the sets pointing at them.
    std::vector<uint32_t> EntryOffsets;
    for (const FBankSet& Set : Project.BankSets)
    {
        // Entries go straight into Data, so this offset is final at once. Each takes 36 + 8 = 44
        // bytes, which puts a set's second bank 44 bytes after this offset.
        EntryOffsets.push_back(uint32_t(Data.size()));
        for (const std::string& Bank : Set.Banks)
        {
            AppendName(Data, Bank, 36);
            Data.resize(Data.size() + 8, 0);
        }
    }
    Bytes.clear();
    for (size_t Index = 0; Index < Project.BankSets.size(); ++Index)
    {
        AppendName(Bytes, Project.BankSets[Index].Name, 40);
        const uint32_t Count = uint32_t(Project.BankSets[Index].Banks.size());
        Append32(Bytes, Count ? EntryOffsets[Index] : 0);
        Append32(Bytes, Count);
    }
    Table(220, Bytes, uint32_t(Project.BankSets.size()));

    const std::vector<uint8_t> Toc = WriteSndToc(Project.Files);
    // Unlike the tables above, the size comes before the offset, and it counts bytes rather than
    // entries. The offset must be stored before Toc is added to Data.
    Put32(Head, 228, uint32_t(Toc.size()));
    Put32(Head, 232, uint32_t(Data.size()));
    Data.insert(Data.end(), Toc.begin(), Toc.end());
    for (int Index = 0; Index < 12; ++Index)
        Put32(Head, 256 + 4 * Index, Project.Fades[Index]);
    for (int Index = 0; Index < 4; ++Index)
        Put32(Head, 304 + 4 * Index, Project.RollOff[Index]);
    Put32(Head, 320, Project.EventNames);
    // The data section begins right after the head, at byte 324. Its size can only be stored now
    // that nothing more is added to Data.
    Put32(Head, 176, 324);
    Put32(Head, 180, uint32_t(Data.size()));
    Head.insert(Head.end(), Data.begin(), Data.end());
    return Head;
}

std::vector<uint8_t> WriteEventTable(const std::vector<FEventTableMap>& Maps)
{
    // The directory's size is 8 bytes plus, for each map, a 2-byte length, the unterminated name
    // and two words. A single map named "ab" gives 8 + 2 + 2 + 8 = 20, which is also where its
    // event list starts.
    uint32_t DirectoryBytes = 8;
    for (const FEventTableMap& Map : Maps)
        DirectoryBytes += 2 + uint32_t(Map.Map.size()) + 8;
    std::vector<uint8_t> Bytes;
    Append32(Bytes, DirectoryBytes);
    Append32(Bytes, uint32_t(Maps.size()));
    std::vector<size_t> ListWords;
    for (const FEventTableMap& Map : Maps)
    {
        // The length has only 16 bits, so a map name must stay below 65536 bytes.
        Bytes.push_back(uint8_t(Map.Map.size()));
        Bytes.push_back(uint8_t(Map.Map.size() >> 8));
        Bytes.insert(Bytes.end(), Map.Map.begin(), Map.Map.end());
        ListWords.push_back(Bytes.size());
        Append32(Bytes, 0);
        Append32(Bytes, uint32_t(Map.Events.size()));
    }
    for (size_t Index = 0; Index < Maps.size(); ++Index)
    {
        // Lists follow the directory in map order, and each one's start is patched into the word
        // reserved for it. Events are stored by the CRC of their name, not the name itself.
        Put32(Bytes, ListWords[Index], uint32_t(Bytes.size()));
        for (const auto& [Name, Id] : Maps[Index].Events)
        {
            Append32(Bytes, SndCrc32(Name.c_str()));
            Append32(Bytes, Id);
        }
    }
    return Bytes;
}

// The layout holds counts and sizes but no offsets, so a reader finds each part by adding up what
// precedes it. Events take 104 bytes each and resources 120, after a 28-byte header.
std::vector<uint8_t> WriteBank(const FBank& Bank)
{
    std::vector<uint8_t> Bytes;
    Append32(Bytes, Version);
    Append32(Bytes, uint32_t(Bank.Events.size()));
    Append32(Bytes, uint32_t(Bank.Resources.size()));
    Append32(Bytes, uint32_t(Bank.SubBlocks.size()));
    Append32(Bytes, uint32_t(Bank.Data.size()));
    Append32(Bytes, 0);
    Append32(Bytes, 0);
    for (const auto& Event : Bank.Events)
        Bytes.insert(Bytes.end(), Event.begin(), Event.end());
    for (const auto& Resource : Bank.Resources)
        Bytes.insert(Bytes.end(), Resource.begin(), Resource.end());
    Bytes.insert(Bytes.end(), Bank.Data.begin(), Bank.Data.end());
    // Ids and sizes come first, then the contents. Both loops must use the same order, because
    // position alone links a size to its bytes.
    for (const FSubBlock& Sub : Bank.SubBlocks)
    {
        Append32(Bytes, Sub.Id);
        Append32(Bytes, uint32_t(Sub.Bytes.size()));
    }
    for (const FSubBlock& Sub : Bank.SubBlocks)
        Bytes.insert(Bytes.end(), Sub.Bytes.begin(), Sub.Bytes.end());
    return Bytes;
}

std::vector<uint8_t> WriteMaps(const std::vector<FMap>& Maps)
{
    std::vector<uint8_t> Bytes;
    Append32(Bytes, Version);
    Append32(Bytes, 12);
    Append32(Bytes, uint32_t(Maps.size()));
    const size_t Table = Bytes.size();
    // Reserves one 52-byte descriptor per map; they are filled in as each map block is finished.
    // Later access goes through indices, as appending may move the buffer.
    Bytes.resize(Table + 52 * Maps.size(), 0);
    // The sub-blocks' contents come after every map block; their offsets are patched in.
    struct FPatch
    {
        // Where the offset word sits in the output, and the sub-block it must point to. The
        // pointer refers into the caller's Maps, which stays unchanged during the call.
        size_t Word;
        const FSubBlock* Sub;
    };
    std::vector<FPatch> Patches;
    for (size_t Index = 0; Index < Maps.size(); ++Index)
    {
        const FMap& Map = Maps[Index];
        const size_t Start = Bytes.size();
        Append32(Bytes, 0);
        Append32(Bytes, 0);
        Append32(Bytes, uint32_t(Map.Events.size()));
        Append32(Bytes, 0);
        Append32(Bytes, uint32_t(Map.First.size()));
        Append32(Bytes, 0);
        Append32(Bytes, uint32_t(Map.Second.size()));
        Append32(Bytes, 0);
        Append32(Bytes, uint32_t(Map.Submaps.size()));
        Append32(Bytes, uint32_t(Map.Second.size() * 120));
        Append32(Bytes, uint32_t(Map.Data.size()));
        for (const auto& Event : Map.Events)
            Bytes.insert(Bytes.end(), Event.begin(), Event.end());
        for (const auto& Resource : Map.First)
            Bytes.insert(Bytes.end(), Resource.begin(), Resource.end());
        for (const auto& Resource : Map.Second)
            Bytes.insert(Bytes.end(), Resource.begin(), Resource.end());
        Bytes.insert(Bytes.end(), Map.Data.begin(), Map.Data.end());
        if (!Map.Submaps.empty())
        {
            // Submap entries of 20 bytes come first, then each submap's references and sub-block
            // entries, with offsets relative to Rest. For one submap with two references and one
            // sub-block, the references start at 20, the sub-block entry at 36, and its content
            // offset word is at 48.
            std::vector<uint8_t> Rest(20 * Map.Submaps.size(), 0);
            std::vector<size_t> SubBlockWords;
            for (size_t Sub = 0; Sub < Map.Submaps.size(); ++Sub)
            {
                const FSubmap& Submap = Map.Submaps[Sub];
                Put32(Rest, 20 * Sub, Submap.Id);
                Put32(Rest, 20 * Sub + 4, Submap.References.empty() ? 0 : uint32_t(Rest.size()));
                Put32(Rest, 20 * Sub + 8, uint32_t(Submap.References.size()));
                for (const auto& [Id, Offset] : Submap.References)
                {
                    Append32(Rest, Id);
                    Append32(Rest, Offset);
                }
                Put32(Rest, 20 * Sub + 12, Submap.SubBlocks.empty() ? 0 : uint32_t(Rest.size()));
                Put32(Rest, 20 * Sub + 16, uint32_t(Submap.SubBlocks.size()));
                for (const FSubBlock& Block : Submap.SubBlocks)
                {
                    Append32(Rest, Block.Id);
                    Append32(Rest, Block.Kind);
                    Append32(Rest, uint32_t(Block.Bytes.size()));
                    SubBlockWords.push_back(Rest.size());
                    Append32(Rest, 0);
                }
            }
            // Adding RestStart turns positions within Rest into positions in the file. This loop
            // visits the sub-blocks in the order that filled SubBlockWords, so Word stays in step.
            const size_t RestStart = Bytes.size();
            Bytes.insert(Bytes.end(), Rest.begin(), Rest.end());
            size_t Word = 0;
            for (const FSubmap& Submap : Map.Submaps)
                for (const FSubBlock& Block : Submap.SubBlocks)
                    Patches.push_back({RestStart + SubBlockWords[Word++], &Block});
        }
        const size_t Descriptor = Table + 52 * Index;
        Put32(Bytes, Descriptor, Map.Fix ? 1 : 0);
        Put32(Bytes, Descriptor + 4, Map.MapId);
        Put32(Bytes, Descriptor + 8, uint32_t(Start));
        // The size covers the map block only; sub-block contents are appended after all maps and
        // are not counted.
        Put32(Bytes, Descriptor + 12, uint32_t(Bytes.size() - Start));
        std::memcpy(Bytes.data() + Descriptor + 16, Map.Name.data(), std::min<size_t>(Map.Name.size(), 35));
    }
    for (const FPatch& Patch : Patches)
    {
        // Unlike the offsets inside Rest, this one counts from the start of the file.
        Put32(Bytes, Patch.Word, uint32_t(Bytes.size()));
        Bytes.insert(Bytes.end(), Patch.Sub->Bytes.begin(), Patch.Sub->Bytes.end());
    }
    return Bytes;
}

// Packs three flag bits, a 13-bit group and a 16-bit index. Fix with group 3 and index 5 gives
// 0x80030005. Larger values are masked, so group 0x2000 yields the same id as group 0.
uint32_t MapEditorId(bool Fix, bool Localised, bool SecondGroup, uint32_t Group, uint32_t Index)
{
    return (Fix ? 0x80000000u : 0) | (Localised ? 0x40000000u : 0) | (SecondGroup ? 0x20000000u : 0) |
           ((Group & 0x1FFF) << 16) | (Index & 0xFFFF);
}

// Keeps 11 bits of the map id and 16 of the index. TypeBits is not masked, so it must leave bits 0
// to 27 clear. Type 0x20000000, fix, map 2, index 7 gives 0x28020007.
uint32_t ObjectEditorId(uint32_t TypeBits, bool Fix, uint32_t MapId, uint32_t Index)
{
    return TypeBits | (Fix ? 0x08000000u : 0) | ((MapId & 0x7FF) << 16) | (Index & 0xFFFF);
}

// Pads to eight lower-case hex digits, so 0x2A becomes "0000002a.bao"; with the terminator that is
// 13 of the 16 characters.
std::string ObjectFileName(uint32_t Id)
{
    char Name[16];
    std::snprintf(Name, sizeof(Name), "%08x.bao", Id);
    return Name;
}

std::vector<uint8_t> WriteObjectFile(uint32_t TypeWord, const uint8_t* Record, size_t RecordBytes,
                                     const std::vector<uint8_t>& Data)
{
    // The eight magic characters have no terminator; the other 16 header bytes stay zero. The type
    // word then lands at byte 24 and the record at byte 32, directly followed by the data.
    std::vector<uint8_t> Bytes(24, 0);
    const char Magic[8] = {'M', 'G', 'O', 'B', 'J', 'E', 'C', 'T'};
    std::copy(Magic, Magic + 8, Bytes.begin());
    Append32(Bytes, TypeWord);
    Append32(Bytes, 0);
    Bytes.insert(Bytes.end(), Record, Record + RecordBytes);
    Bytes.insert(Bytes.end(), Data.begin(), Data.end());
    return Bytes;
}

} // namespace soundwrite
