/*
 * Answers whether the project's table of contents lists a sound file and whether the entry is
 * marked localised. The stored block is decoded into 256 owned bucket arrays. A lookup hashes the
 * name to one bucket and searches that bucket alone, so the same hash must have placed the entries
 * when the block was written. SndTocInit has to run before SndTocLoad, and lookups answer
 * SndTocUnavailable until a load has succeeded. The buckets and the two flags are plain globals
 * with no lock here.
 */
#include "sound_engine/io/SndToc.h"

#include "sound_engine/base/SndError.h"
#include "sound_engine/base/SndMemory.h"
#include "sound_engine/base/SndString.h"

#include <cstring>

namespace
{

// The key's byte permutation.
constexpr uint8_t KeyTable[256] = {
    0,   61,  166, 19,  71,  94,  66,  252, 84,  238, 45,  219, 9,   3,   161, 127, 73,  205, 25,  118, 167, 248,
    171, 202, 144, 12,  225, 20,  79,  251, 22,  6,   8,   147, 134, 169, 186, 102, 100, 10,  230, 57,  220, 141,
    245, 160, 98,  241, 62,  133, 60,  227, 99,  109, 191, 92,  101, 55,  24,  153, 177, 115, 210, 13,  173, 68,
    193, 216, 46,  195, 114, 107, 39,  135, 123, 129, 28,  214, 226, 145, 132, 30,  91,  187, 2,   37,  29,  229,
    32,  85,  165, 174, 130, 93,  206, 113, 7,   59,  217, 106, 194, 97,  244, 188, 126, 203, 104, 192, 121, 181,
    53,  90,  34,  200, 1,   152, 209, 157, 136, 49,  143, 35,  122, 207, 117, 235, 213, 253, 255, 5,   86,  232,
    211, 75,  15,  254, 40,  164, 21,  76,  111, 116, 240, 231, 204, 112, 182, 16,  70,  125, 81,  131, 78,  17,
    146, 103, 148, 87,  58,  233, 67,  224, 222, 221, 33,  184, 69,  168, 26,  89,  239, 249, 159, 110, 51,  11,
    52,  175, 41,  156, 74,  142, 137, 96,  201, 50,  197, 208, 247, 48,  236, 185, 72,  176, 243, 189, 140, 23,
    199, 128, 31,  212, 138, 158, 234, 47,  162, 18,  154, 163, 190, 150, 223, 172, 64,  228, 44,  80,  54,  77,
    95,  250, 82,  149, 63,  242, 83,  215, 88,  183, 65,  179, 178, 151, 42,  218, 120, 105, 108, 170, 27,  38,
    119, 56,  139, 4,   198, 155, 124, 237, 246, 196, 43,  36,  14,  180,
};

constexpr uint32_t KeyNameBytes = 37; // 36 characters and the zero

// Entries is owned by the bucket and stays null when Count is 0.
struct Bucket
{
    uint32_t Count;
    SndTocEntry* Entries;
};

Bucket GBuckets[SndTocBuckets];
bool GReady = false;
bool GLoaded = false;

// Built byte by byte, so neither alignment nor the machine's byte order matters: 01 02 00 00 gives
// 513.
uint32_t ReadLittle32(const uint8_t* Bytes)
{
    return uint32_t(Bytes[0]) | uint32_t(Bytes[1]) << 8 | uint32_t(Bytes[2]) << 16 | uint32_t(Bytes[3]) << 24;
}

void ReleaseBuckets()
{
    for (Bucket& Each : GBuckets)
    {
        if (Each.Entries)
            SND_fn_vFreeSnd(Each.Entries);
        Each = {};
    }
}

} // namespace

int32_t SND_fn_lGenerateSndTocKey(const char* FileName)
{
    if (!FileName)
        return -1;
    // Only this cut copy is folded, checked and hashed, so long names that agree in their first 36
    // characters share a bucket.
    char Name[KeyNameBytes];
    SND_fn_vStrncpy(Name, FileName, KeyNameBytes);
    SND_fn_lStrLwr(Name);
    for (const char* Each = Name; *Each; ++Each)
        if (static_cast<unsigned char>(*Each) > 127)
        {
            SndReportFormatted(true, SndErrOpenFile, "Filename %s contains an invalid character for SNDTOC.",
                               FileName);
            return -1;
        }
    // The first character enters as its code plus one, without the table: "A" folds to 97 and
    // gives bucket 98. For "ab", 98 ^ 98 is 0, so the bucket is KeyTable[0]. An empty name gives
    // 1.
    uint32_t Key = static_cast<unsigned char>(Name[0]) + 1u;
    for (const char* Each = Name[0] ? Name + 1 : Name; *Each; ++Each)
        Key = KeyTable[(Key ^ static_cast<unsigned char>(*Each)) & 0xff];
    return int32_t(Key);
}

void SndTocInit()
{
    if (GReady)
        return;
    for (Bucket& Each : GBuckets)
        Each = {};
    GReady = true;
    GLoaded = false;
}

bool SndTocLoad(const void* Block, size_t Size)
{
    if (!GReady)
        return false;
    // The old table goes first, so a refused block leaves no table rather than the former one.
    SndTocClear();
    const auto* Bytes = static_cast<const uint8_t*>(Block);
    uint64_t Position = 0;
    bool Sound = Bytes != nullptr;
    for (uint32_t Index = 0; Sound && Index < SndTocBuckets; ++Index)
    {
        // This test also keeps Size - Position below from wrapping. 256 empty buckets take 1024
        // bytes, the smallest block accepted.
        if (Position + 4 > Size)
        {
            Sound = false;
            break;
        }
        const uint32_t Count = ReadLittle32(Bytes + Position);
        Position += 4;
        // Worked out in 64 bits, since a large Count times 44 does not fit in 32.
        const uint64_t Needed = uint64_t(Count) * SndTocEntryBytes;
        if (Needed > Size - Position)
        {
            Sound = false;
            break;
        }
        if (Count == 0)
            continue;
        auto* Entries = static_cast<SndTocEntry*>(SND_fn_pvMallocSnd(size_t(Count) * sizeof(SndTocEntry)));
        if (!Entries)
        {
            // Memory: the load stops, nothing is reported as corrupt.
            ReleaseBuckets();
            return false;
        }
        // Handed to the bucket before the names are checked, so that ReleaseBuckets frees it if
        // one is bad.
        GBuckets[Index] = {Count, Entries};
        for (uint32_t Entry = 0; Entry < Count; ++Entry, Position += SndTocEntryBytes)
        {
            const uint8_t* Stored = Bytes + Position;
            std::memcpy(Entries[Entry].Name, Stored, SndTocNameBytes);
            Entries[Entry].Localised = ReadLittle32(Stored + SndTocNameBytes);
            // A name must end inside its 40 bytes.
            if (!std::memchr(Entries[Entry].Name, 0, SndTocNameBytes))
                Sound = false;
        }
    }
    if (!Sound)
    {
        ReleaseBuckets();
        SND_fn_vDisplayError(SndErrReadFile, "ERROR: Error reading, project file is corrupted.");
        return false;
    }
    GLoaded = true;
    return true;
}

bool SndTocIsReady()
{
    return GReady;
}

void SndTocClear()
{
    ReleaseBuckets();
    GLoaded = false;
}

void SndTocShutdown()
{
    SndTocClear();
    GReady = false;
}

bool SndTocIsLoaded()
{
    return GReady && GLoaded;
}

ESndTocAnswer SndTocLookup(const char* FileName)
{
    if (!GReady || !GLoaded)
        return SndTocUnavailable;
    const int32_t Key = SND_fn_lGenerateSndTocKey(FileName);
    if (Key < 0)
        return SndTocUnavailable;
    const Bucket& Found = GBuckets[Key];
    // Compares with the whole FileName, not with the cut copy the key was made from.
    for (uint32_t Index = 0; Index < Found.Count; ++Index)
        if (SND_fn_lStriCmp(Found.Entries[Index].Name, FileName) == 0)
            return Found.Entries[Index].Localised ? SndTocLocalised : SndTocPlain;
    return SndTocAbsent;
}
