#pragma once
// Names: every identifier of the object system is an FName, a 32-bit index
// into one global table of case-insensitively unique texts. Index 0 is "None".
// About 2,900 names are built in at fixed indices; the rest are added at run
// time and may be removed again by the garbage collector.
//
// The table belongs to the game thread and takes no lock; other threads only
// read the texts and flags of names they already hold.

#include "core/Array.h"
#include "core/String.h"

#include <cstddef>
#include <cstdint>

// Name flags.
inline constexpr uint32_t NAMEF_Unreachable = 0x00000002;   // unreached in the current collection
inline constexpr uint32_t NAMEF_Saved = 0x00000010;         // written into the package being saved
inline constexpr uint32_t NAMEF_Keyword = 0x00000400;       // built-in script keyword or structural name
inline constexpr uint32_t NAMEF_BuiltIn = 0x00000800;       // ordinary built-in name
inline constexpr uint32_t NAMEF_Suppressed = 0x00001000;    // log event whose lines output devices drop
inline constexpr uint32_t NAMEF_LoadForClient = 0x00010000; // load conditions of the objects using it
inline constexpr uint32_t NAMEF_LoadForServer = 0x00020000;
inline constexpr uint32_t NAMEF_LoadForEditor = 0x00040000;
inline constexpr uint32_t NAMEF_Permanent = 0x04000000;   // never removed by the garbage collector
inline constexpr uint32_t NAMEF_TaggedInUse = 0x20000000; // used by package data or value text in transit

inline constexpr int32_t NameHashBucketCount = 4096;
inline constexpr int32_t NameEntryWorkTextLength = 64; // text of a package name-table work record

// One name entry: a single allocation (tag "NameEntry") of this header and the
// text with its terminator right behind it.
struct FNameRecord
{
    int32_t Index;
    uint32_t Flags;
    FNameRecord* HashNext; // next entry of the same hash bucket
    // The text follows the header.
    char16_t* Text() { return reinterpret_cast<char16_t*>(this + 1); }
    const char16_t* Text() const { return reinterpret_cast<const char16_t*>(this + 1); }
};
static_assert(sizeof(FNameRecord) == 16 && alignof(FNameRecord) >= alignof(char16_t));

// A name entry with room for NameEntryWorkTextLength characters: the work
// record that package name tables are read into and written from.
struct FNameEntryWorkRecord
{
    FNameRecord Header{};
    char16_t TextBuffer[NameEntryWorkTextLength] = {}; // Header.Text() points here
};
static_assert(offsetof(FNameEntryWorkRecord, TextBuffer) == sizeof(FNameRecord));

enum EFindName : int32_t
{
    FNAME_Find = 0,      // find only
    FNAME_Add = 1,       // find or add
    FNAME_Permanent = 2, // find or add, and make the name permanent
};

class FName
{
public:
    constexpr FName() = default;
    constexpr explicit FName(int32_t InIndex) : Index(InIndex) {}
    // Looks the text up (or adds it) with the given mode.
    explicit FName(const char16_t* Text, EFindName Mode = FNAME_Add) : Index(FindOrAdd(Text, Mode).Index) {}

    // The name of Text, case-insensitively; empty text and a failed find give None.
    static FName FindOrAdd(const char16_t* Text, EFindName Mode);
    // Whether Index designates a live entry.
    static bool IsValidIndex(int32_t Index);

    constexpr int32_t GetIndex() const { return Index; }
    constexpr bool IsNone() const { return Index == 0; }
    // The entry's own text ("None" for an index that holds no name).
    const char16_t* GetText() const;
    FString ToString() const { return FString(GetText()); }
    uint32_t GetFlags() const;
    void SetFlags(uint32_t Flags) const;
    void ClearFlags(uint32_t Flags) const;

    constexpr bool operator==(const FName& Other) const { return Index == Other.Index; }
    constexpr bool operator<(const FName& Other) const { return Index < Other.Index; }

private:
    int32_t Index = 0;
};

// The entries indexed by name index; a slot may be null (never used or removed).
extern TArray<FNameRecord*>& NameTable;

// The case-insensitive text hash of the system: CRC-32 of polynomial
// 0x04C11DB7 over both bytes of every character, a to z folded to upper case,
// no final inversion ("None" -> 0x09AD2622, "abc" -> 0xC05C9C7B, "" -> 0).
uint32_t HashStringCaseless(const char16_t* Text);
// Fills the most-significant-bit-first CRC table of that polynomial.
void BuildCrcTable(uint32_t (&Table)[256]);
// The table HashStringCaseless uses (built once, before any name exists).
const uint32_t* GetCrcTable();

// The number of bits needed to hold the values 0 to N - 1 (0 for N <= 1).
uint8_t BitsForCount(uint32_t N);

// Registers the built-in names at their fixed indices and makes the gaps free
// indices. Runs once; later calls do nothing until ShutdownNames.
void RegisterBuiltInNames();
bool NamesInitialized();
// Releases every entry, the table and the free-index list, and empties the
// buckets; RegisterBuiltInNames may then start over (tests do).
void ShutdownNames();

// The display text of a name: built-in names with an override text give it.
const char16_t* GetNameText(int32_t Index);
// Removes one name; its index becomes free. Invalid or empty indices and
// None are ignored.
void RemoveName(int32_t Index);
// Number of live names.
int32_t CountNames();

// "Hash: %i names, %i/%i hash bins" (names, non-empty buckets, 4096).
FString FormatNameHashStats();
// Writes the statistics line through Write (a callable taking const char16_t*).
template <class FWriteLine>
void LogNameHashStats(FWriteLine&& Write)
{
    Write(FormatNameHashStats().CharsOrEmpty());
}
