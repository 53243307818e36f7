#pragma once
// The SndToc: the project's table of contents, which says for each sound
// data file whether it exists and whether it lives in the language folders.
// 256 buckets, the bucket of a name given by SND_fn_lGenerateSndTocKey.
//
// Its stored form, in the project file: for bucket 0 to 255 in order, a
// 32-bit little-endian count, then that many 44-byte entries (a 40-byte
// zero-terminated name, then a 32-bit localised flag). Nothing else.

#include <cstddef>
#include <cstdint>

inline constexpr uint32_t SndTocBuckets = 256;
inline constexpr uint32_t SndTocEntryBytes = 44;
inline constexpr uint32_t SndTocNameBytes = 40;

struct SndTocEntry
{
    char Name[SndTocNameBytes]; // zero-terminated
    uint32_t Localised;         // non-zero: in the language folders
};

// What SndTocLookup answers.
enum ESndTocAnswer : int32_t
{
    SndTocUnavailable = 0, // no SndToc, or a name that has no key
    SndTocLocalised = 1,
    SndTocPlain = 2,
    SndTocAbsent = 3,
};

// The bucket (0-255) of a file name; -1 for null or a byte above 127
// (reported, code 12). Names are folded to lower case and cut to 36
// characters (the cut reported, code 8).
int32_t SND_fn_lGenerateSndTocKey(const char* FileName);

// Zeroes the buckets and makes the table ready (nothing when it is).
void SndTocInit();
// Whether the table is ready to be loaded (SndTocInit ran, no shut-down since).
bool SndTocIsReady();
// Reads the stored form of Size bytes. Counts, sizes and names are checked
// against the bytes given: a block that does not hold what it claims is
// refused (code 13) and leaves no SndToc; so does failing memory.
bool SndTocLoad(const void* Block, size_t Size);
// Releases the buckets; the table stays ready, not loaded.
void SndTocClear();
void SndTocShutdown();
bool SndTocIsLoaded();
ESndTocAnswer SndTocLookup(const char* FileName);
