#include "core/Names.h"

#include "core/MemoryBlock.h"
#include "core/NoDestroy.h"
#include "platform/win32/Text.h"

namespace
{
// ---------------------------------------------------------------------------
// Hash and bit-length tables, computed at compile time so they exist before
// any code (static initialisers included) can look a name up.

struct FCrcTable
{
    uint32_t Values[256];
};

constexpr FCrcTable MakeCrcTable()
{
    FCrcTable Table{};
    for (uint32_t I = 0; I < 256; ++I)
    {
        uint32_t Value = I << 24;
        for (int Bit = 0; Bit < 8; ++Bit)
            Value = (Value & 0x80000000u) ? (Value << 1) ^ 0x04C11DB7u : Value << 1;
        Table.Values[I] = Value;
    }
    return Table;
}
constexpr FCrcTable GCrcTable = MakeCrcTable();
static_assert(GCrcTable.Values[1] == 0x04C11DB7u && GCrcTable.Values[255] == 0xB1F740B4u);

// The hash step h = (h >> 8) ^ T[(h ^ byte) & 0xFF] is linear, so eight steps
// (four characters) collapse into eight independent lookups in derived
// tables: Slice[k][i] is the effect of byte value i followed by k zero bytes.
// Same result as the byte-at-a-time loop, with an eighth of its dependency chain.
struct FCrcSlices
{
    uint32_t Values[8][256];
};

constexpr FCrcSlices MakeCrcSlices()
{
    FCrcSlices Slices{};
    for (int I = 0; I < 256; ++I)
        Slices.Values[0][I] = GCrcTable.Values[I];
    for (int K = 1; K < 8; ++K)
        for (int I = 0; I < 256; ++I)
        {
            const uint32_t Previous = Slices.Values[K - 1][I];
            Slices.Values[K][I] = (Previous >> 8) ^ GCrcTable.Values[Previous & 0xFF];
        }
    return Slices;
}
constexpr FCrcSlices GCrcSlices = MakeCrcSlices();

constexpr uint32_t FoldForHash(uint32_t C)
{
    return C - u'a' < 26u ? C - 32 : C;
}

struct FBitLengthTable
{
    uint8_t Values[257];
};

constexpr FBitLengthTable MakeBitLengthTable()
{
    FBitLengthTable Table{};
    for (uint32_t J = 0; J <= 256; ++J)
    {
        uint8_t Bits = 0;
        for (uint32_t Value = J; Value; Value >>= 1)
            ++Bits;
        Table.Values[J] = Bits;
    }
    return Table;
}
constexpr FBitLengthTable GBitLengthTable = MakeBitLengthTable();

// ---------------------------------------------------------------------------
// The built-in list, in registration order.

struct FBuiltInName
{
    int32_t Index;
    const char16_t* Text;
    uint32_t Flags;
};

constexpr FBuiltInName GBuiltInNames[] = {
#define MG_BUILTIN_NAME(Index, Text, Flags) {Index, Text, Flags},
#include "core/BuiltinNames.inc"
#undef MG_BUILTIN_NAME
};

constexpr int32_t DevNetTrafficIndex = 574;

// Display texts that differ from (or pin) the entries' own texts; the first
// matching pair wins, so the second pair for 1404 is never used.
struct FNameTextOverride
{
    int32_t Index;
    const char16_t* Text;
};

constexpr FNameTextOverride GNameTextOverrides[] = {
    {21, u"Engine"},
    {20, u"Core"},
    {6028, u"MGXSpecific"},
    {6029, u"MGXInventory"},
    {6032, u"MGXIngredients"},
    {179, u"SoftBody"},
    {6031, u"MGXMenus"},
    {217, u"Entry"},
    {216, u"Lobby"},
    {180, u"BaseMap"},
    {262, u"MIS02"},
    {263, u"AQU03"},
    {264, u"CLU04"},
    {265, u"FAC05"},
    {266, u"ORP06"},
    {267, u"map07"},
    {268, u"map08"},
    {269, u"map09"},
    {270, u"map10"},
    {271, u"map11"},
    {272, u"map12"},
    {273, u"map13"},
    {274, u"map14"},
    {275, u"map15"},
    {276, u"map16"},
    {277, u"map17"},
    {278, u"map18"},
    {279, u"map19"},
    {281, u"BaseMap-i"},
    {282, u"MIS02-i"},
    {283, u"AQU03-i"},
    {284, u"CLU04-i"},
    {285, u"FAC05-i"},
    {286, u"ORP06-i"},
    {287, u"map07-i"},
    {288, u"map08-i"},
    {289, u"map09-i"},
    {290, u"map10-i"},
    {291, u"map11-i"},
    {292, u"map12-i"},
    {293, u"map13-i"},
    {294, u"map14-i"},
    {295, u"map15-i"},
    {296, u"map16-i"},
    {297, u"map17-i"},
    {298, u"map18-i"},
    {299, u"map19-i"},
    {239, u"PC_input.ini"},
    {250, u"PS2_input.ini"},
    {251, u"XBOX_input.ini"},
    {1404, u"Xenon_input.ini"},
    {1404, u"XenonPC_input.ini"},
    {598, u"System"},
    {599, u"User"},
    {6025, u"VariablesDesign"},
    {6026, u"KestrineSettings"},
    {22, u"Editor"},
    {0, nullptr},
};

// ---------------------------------------------------------------------------
// Global state. It is never destroyed: names stay readable during static
// destruction, and entries still registered at exit stay reachable.

struct FNameTableState
{
    TArray<FNameRecord*> Entries;
    // Freed indices as a stack whose live part is the first FreeCount
    // entries. Taking an index only lowers the count: an array that shrank
    // as it emptied would reallocate itself over and over while a burst of
    // new names takes the slots a purge freed.
    TArray<int32_t> FreeIndices;
    int32_t FreeCount = 0;
    FNameRecord* Buckets[NameHashBucketCount] = {};
    bool Initialized = false;
};

constinit TNoDestroy<FNameTableState> GNames;

FNameTableState& State()
{
    return GNames.Value;
}

void PushFreeIndex(FNameTableState& Names, int32_t Index)
{
    if (Names.FreeCount < Names.FreeIndices.Num())
        Names.FreeIndices[Names.FreeCount] = Index;
    else
        Names.FreeIndices.AddItem(Index);
    ++Names.FreeCount;
}

FNameRecord*& BucketOf(const char16_t* Text)
{
    return State().Buckets[HashStringCaseless(Text) & (NameHashBucketCount - 1)];
}

FNameRecord* AllocateEntry(const char16_t* Text, int32_t Index, uint32_t Flags)
{
    const size_t Length = plat::TextLength(Text);
    // Rounded up to the header's alignment: the pooled allocator aligns a
    // block only as far as its size class allows.
    const size_t Bytes = (sizeof(FNameRecord) + (Length + 1) * sizeof(char16_t) + alignof(FNameRecord) - 1) &
                         ~(alignof(FNameRecord) - 1);
    void* Block = AllocateMemory(Bytes, u"NameEntry");
    if (!Block)
        ArrayOutOfMemory(Bytes);
    FNameRecord* Entry = new (Block) FNameRecord{Index, Flags, nullptr};
    CopyMemoryBlock(Entry->Text(), Text, (Length + 1) * sizeof(char16_t));
    return Entry;
}

void LinkEntry(FNameRecord* Entry)
{
    FNameRecord*& Head = BucketOf(Entry->Text());
    Entry->HashNext = Head;
    Head = Entry;
}

void UnlinkEntry(FNameRecord* Entry)
{
    for (FNameRecord** Link = &BucketOf(Entry->Text()); *Link; Link = &(*Link)->HashNext)
        if (*Link == Entry)
        {
            *Link = Entry->HashNext;
            return;
        }
}

void RegisterBuiltInName(const char16_t* Text, int32_t Index, uint32_t Flags)
{
    TArray<FNameRecord*>& Entries = State().Entries;
    while (Entries.Num() <= Index)
        Entries.AddItem(nullptr);
    FNameRecord* Existing = Entries[Index];
    if (Existing && plat::TextCompare(Existing->Text(), Text) == 0)
        return; // the same name registered again
    if (Existing)
    {
        // A different text at the same index replaces the old entry entirely,
        // so no chain keeps an entry whose index now names something else.
        UnlinkEntry(Existing);
        FreeMemory(Existing);
    }
    FNameRecord* Entry = AllocateEntry(Text, Index, Flags);
    LinkEntry(Entry);
    Entries[Index] = Entry;
}
} // namespace

constinit TArray<FNameRecord*>& NameTable = GNames.Value.Entries;

// ---------------------------------------------------------------------------

void BuildCrcTable(uint32_t (&Table)[256])
{
    const FCrcTable Built = MakeCrcTable();
    for (int I = 0; I < 256; ++I)
        Table[I] = Built.Values[I];
}

const uint32_t* GetCrcTable()
{
    return GCrcTable.Values;
}

uint32_t HashStringCaseless(const char16_t* Text)
{
    const auto& Slice = GCrcSlices.Values;
    uint32_t Hash = 0;
    // Four characters at a time: bytes low0, high0, low1, high1, ..., high3.
    while (Text[0] && Text[1] && Text[2] && Text[3])
    {
        const uint32_t C0 = FoldForHash(Text[0]), C1 = FoldForHash(Text[1]);
        const uint32_t C2 = FoldForHash(Text[2]), C3 = FoldForHash(Text[3]);
        Hash = Slice[7][(Hash ^ C0) & 0xFF] ^ Slice[6][((Hash >> 8) ^ (C0 >> 8)) & 0xFF] ^
               Slice[5][((Hash >> 16) ^ C1) & 0xFF] ^ Slice[4][((Hash >> 24) ^ (C1 >> 8)) & 0xFF] ^
               Slice[3][C2 & 0xFF] ^ Slice[2][C2 >> 8] ^ Slice[1][C3 & 0xFF] ^ Slice[0][C3 >> 8];
        Text += 4;
    }
    if (Text[0] && Text[1])
    {
        const uint32_t C0 = FoldForHash(Text[0]), C1 = FoldForHash(Text[1]);
        Hash = Slice[3][(Hash ^ C0) & 0xFF] ^ Slice[2][((Hash >> 8) ^ (C0 >> 8)) & 0xFF] ^
               Slice[1][((Hash >> 16) ^ C1) & 0xFF] ^ Slice[0][((Hash >> 24) ^ (C1 >> 8)) & 0xFF];
        Text += 2;
    }
    if (Text[0])
    {
        const uint32_t C = FoldForHash(Text[0]);
        Hash = (Hash >> 16) ^ Slice[1][(Hash ^ C) & 0xFF] ^ Slice[0][((Hash >> 8) ^ (C >> 8)) & 0xFF];
    }
    return Hash;
}

uint8_t BitsForCount(uint32_t N)
{
    if (N == 0)
        return 0;
    const uint32_t P = N - 1;
    const uint8_t* Table = GBitLengthTable.Values;
    if (P <= 256)
        return Table[P];
    if (P <= 65536)
        return uint8_t(Table[P >> 8] + 8);
    if (P <= 0x1000000)
        return uint8_t(Table[P >> 16] + 16);
    return uint8_t(Table[P >> 24] + 24);
}

// ---------------------------------------------------------------------------

void RegisterBuiltInNames()
{
    FNameTableState& Names = State();
    if (Names.Initialized)
        return;
    for (FNameRecord*& Head : Names.Buckets)
        Head = nullptr;
    Names.Initialized = true;

    for (const FBuiltInName& Name : GBuiltInNames)
        RegisterBuiltInName(Name.Text, Name.Index, Name.Flags);

    // Gaps become free indices, highest first, so the lowest is reused first.
    for (int32_t Index = Names.Entries.Num() - 1; Index >= 0; --Index)
        if (!Names.Entries[Index])
            PushFreeIndex(Names, Index);

    Names.Entries[DevNetTrafficIndex]->Flags |= NAMEF_Suppressed;
}

bool NamesInitialized()
{
    return State().Initialized;
}

void ShutdownNames()
{
    FNameTableState& Names = State();
    for (FNameRecord* Entry : Names.Entries)
        if (Entry)
            FreeMemory(Entry);
    Names.Entries.Empty();
    Names.FreeIndices.Empty();
    Names.FreeCount = 0;
    for (FNameRecord*& Head : Names.Buckets)
        Head = nullptr;
    Names.Initialized = false;
}

FName FName::FindOrAdd(const char16_t* Text, EFindName Mode)
{
    if (!Text || !*Text)
        return FName();
    FNameTableState& Names = State();
    if (!Names.Initialized)
        RegisterBuiltInNames();

    FNameRecord*& Head = BucketOf(Text);
    for (FNameRecord* Entry = Head; Entry; Entry = Entry->HashNext)
        if (TextEqualsNoCase(Entry->Text(), Text))
        {
            if (Mode == FNAME_Permanent)
                Entry->Flags |= NAMEF_Permanent;
            return FName(Entry->Index);
        }
    if (Mode == FNAME_Find)
        return FName();

    int32_t Index;
    if (Names.FreeCount > 0)
        Index = Names.FreeIndices[--Names.FreeCount];
    else
        Index = Names.Entries.AddItem(nullptr);

    FNameRecord* Entry = AllocateEntry(Text, Index, Mode == FNAME_Permanent ? NAMEF_Permanent : 0);
    Entry->HashNext = Head;
    Head = Entry;
    Names.Entries[Index] = Entry;
    return FName(Index);
}

bool FName::IsValidIndex(int32_t Index)
{
    const TArray<FNameRecord*>& Entries = State().Entries;
    return Index >= 0 && Index < Entries.Num() && Entries.GetData()[Index] != nullptr;
}

const char16_t* FName::GetText() const
{
    return IsValidIndex(Index) ? State().Entries.GetData()[Index]->Text() : u"None";
}

uint32_t FName::GetFlags() const
{
    return IsValidIndex(Index) ? State().Entries.GetData()[Index]->Flags : 0;
}

void FName::SetFlags(uint32_t Flags) const
{
    if (IsValidIndex(Index))
        State().Entries.GetData()[Index]->Flags |= Flags;
}

void FName::ClearFlags(uint32_t Flags) const
{
    if (IsValidIndex(Index))
        State().Entries.GetData()[Index]->Flags &= ~Flags;
}

const char16_t* GetNameText(int32_t Index)
{
    for (const FNameTextOverride* Override = GNameTextOverrides; Override->Index != 0; ++Override)
        if (Override->Index == Index)
            return Override->Text;
    return FName(Index).GetText();
}

void RemoveName(int32_t Index)
{
    if (Index == 0 || !FName::IsValidIndex(Index))
        return;
    FNameTableState& Names = State();
    FNameRecord* Entry = Names.Entries[Index];
    UnlinkEntry(Entry);
    FreeMemory(Entry);
    Names.Entries[Index] = nullptr;
    PushFreeIndex(Names, Index);
}

int32_t CountNames()
{
    int32_t Count = 0;
    for (const FNameRecord* Entry : State().Entries)
        Count += Entry != nullptr;
    return Count;
}

FString FormatNameHashStats()
{
    int32_t UsedBuckets = 0;
    for (const FNameRecord* Head : State().Buckets)
        UsedBuckets += Head != nullptr;
    FString Line(u"Hash: ");
    Line += FString::FromInt(CountNames());
    Line += u" names, ";
    Line += FString::FromInt(UsedBuckets);
    Line += u"/";
    Line += FString::FromInt(NameHashBucketCount);
    Line += u" hash bins";
    return Line;
}
