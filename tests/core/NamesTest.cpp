/*
 * Checks the global name table against the built-in list, included here as plain data, and the
 * caseless hash against fixed values and a slow reference. The fixture empties and refills the
 * table before each of its tests, which is why exact indices and counts such as 38 and 2927 can be
 * expected. Tests that add names depend on the order of their calls, because a new name takes a
 * free index that earlier calls left. The allocation test refills the table itself and watches a
 * recorder for what each new name costs.
 */
#include "core/Names.h"

#include "core/RecordingAllocator.h"
#include "platform/win32/Text.h"

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>
#include <vector>

namespace
{
struct FBuiltIn
{
    int32_t Index;
    const char16_t* Text;
    uint32_t Flags;
};

// The macro turns each entry of the included list into one initializer, so the array holds the
// same indices, texts and flags that registration should produce.
const FBuiltIn BuiltIns[] = {
#define MG_BUILTIN_NAME(Index, Text, Flags) {Index, Text, Flags},
#include "core/BuiltinNames.inc"
#undef MG_BUILTIN_NAME
};

std::u16string Folded(const char16_t* Text, bool Upper)
{
    // Folds a copy unit by unit, so the result keeps the length of the text.
    std::u16string Result(Text);
    for (char16_t& C : Result)
        C = Upper ? plat::FoldToUpper(C) : plat::FoldToLower(C);
    return Result;
}

// Every test starts from a freshly registered table and leaves nothing behind.
class Names : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Registration has no effect on a table that is already filled, so names left by earlier
        // code have to go first.
        ShutdownNames();
        RegisterBuiltInNames();
    }
    void TearDown() override { ShutdownNames(); }
};
} // namespace

TEST(NameHash, CrcTableAndExamples)
{
    uint32_t Table[256];
    BuildCrcTable(Table);
    EXPECT_EQ(Table[0], 0u);
    // Entry 1 is the CRC-32 polynomial itself, most significant bit first. Its top bit is clear,
    // so entry 2 is just the same value shifted left by one.
    EXPECT_EQ(Table[1], 0x04C11DB7u);
    EXPECT_EQ(Table[2], 0x09823B6Eu);
    EXPECT_EQ(Table[128], 0x690CE0EEu);
    EXPECT_EQ(Table[255], 0xB1F740B4u);
    for (int I = 0; I < 256; ++I)
        ASSERT_EQ(GetCrcTable()[I], Table[I]);

    EXPECT_EQ(HashStringCaseless(u"None"), 0x09AD2622u);
    EXPECT_EQ(HashStringCaseless(u"none"), 0x09AD2622u);
    EXPECT_EQ(HashStringCaseless(u"NONE"), 0x09AD2622u);
    // The low 12 bits choose one of the 4096 hash bins that the statistics test counts.
    EXPECT_EQ(HashStringCaseless(u"None") & 0xFFF, 0x622u);
    EXPECT_EQ(HashStringCaseless(u"abc"), 0xC05C9C7Bu);
    // No character means no step, so the starting value 0 comes back.
    EXPECT_EQ(HashStringCaseless(u""), 0u);
    // Only a to z fold; the high byte of a character takes part.
    EXPECT_NE(HashStringCaseless(u"\u00E9"), HashStringCaseless(u"\u00C9"));
    // U+0141 has the low byte 0x41, the same as A, so a hash that dropped the high byte would make
    // these two equal.
    EXPECT_NE(HashStringCaseless(u"\u0141"), HashStringCaseless(u"A"));
}

// The hash byte by byte, straight from its definition.
uint32_t ReferenceHash(const char16_t* Text)
{
    const uint32_t* Table = GetCrcTable();
    uint32_t Hash = 0;
    for (; *Text; ++Text)
    {
        uint32_t C = *Text;
        if (C >= u'a' && C <= u'z')
            C -= 32;
        // The low byte goes in first, then the high byte. For a lone a, folded to 0x41, this line
        // gives Table[0x41]; the next one shifts that right by 8 and mixes in the entry chosen by
        // its old low byte, because the high byte is 0.
        Hash = (Hash >> 8) ^ Table[(C ^ Hash) & 0xFF];
        Hash = (Hash >> 8) ^ Table[((C >> 8) ^ Hash) & 0xFF];
    }
    return Hash;
}

TEST(NameHash, MatchesTheByteAtATimeDefinition)
{
    // The fixed seed repeats the same texts on each run, so a failure can be reproduced.
    std::mt19937 Random(99);
    for (int Round = 0; Round < 2000; ++Round)
    {
        std::u16string Text(Random() % 40, u' ');
        // Lengths run from 0 to 39. About three characters in four are printable ASCII, to
        // exercise the folding, and the rest lie between 1 and 0xFFFE. Zero is kept out because it
        // would end the text early.
        for (char16_t& C : Text)
            C = Random() % 4 ? char16_t(u' ' + Random() % 95) : char16_t(1 + Random() % 0xFFFE);
        ASSERT_EQ(HashStringCaseless(Text.c_str()), ReferenceHash(Text.c_str())) << Text.size();
    }
}

TEST(NameHash, BitsForCount)
{
    // The result is the number of bits needed to tell N things apart: 4 fit in 2 bits, 5 need 3.
    // The cases sit on both sides of powers of two, where an off-by-one would show, and 0 and 1
    // need no bits.
    const std::pair<uint32_t, int> Cases[] = {{0, 0},
                                              {1, 0},
                                              {2, 1},
                                              {3, 2},
                                              {4, 2},
                                              {5, 3},
                                              {255, 8},
                                              {256, 8},
                                              {257, 9},
                                              {65536, 16},
                                              {65537, 17},
                                              {0x1000000, 24},
                                              {0x1000001, 25},
                                              {0x80000000u, 31},
                                              {0x80000001u, 32},
                                              {0xFFFFFFFFu, 32}};
    for (const auto& [N, Bits] : Cases)
        EXPECT_EQ(BitsForCount(N), Bits) << N;
}

TEST_F(Names, BuiltInListIsRegisteredAtItsIndices)
{
    EXPECT_EQ(sizeof(BuiltIns) / sizeof(BuiltIns[0]), 2927u);
    EXPECT_EQ(CountNames(), 2927);
    // The built-in indices have gaps: 20920 slots hold 2927 names, which leaves 17993 free ones,
    // index 38 among them.
    EXPECT_EQ(NameTable.Num(), 20920);
    EXPECT_TRUE(FName::IsValidIndex(20919));
    EXPECT_FALSE(FName::IsValidIndex(38));
    EXPECT_FALSE(FName::IsValidIndex(20920));
    int Keywords = 0, NotBuiltIn = 0;
    for (const FBuiltIn& Name : BuiltIns)
    {
        const FName Registered(Name.Index);
        ASSERT_EQ(std::u16string(Registered.GetText()), Name.Text) << Name.Index;
        // Entry 574 is the one exception: registration adds the suppressed flag to what the list
        // gives it.
        const uint32_t Expected = Name.Index == 574 ? Name.Flags | NAMEF_Suppressed : Name.Flags;
        ASSERT_EQ(Registered.GetFlags(), Expected) << Name.Index;
        ASSERT_TRUE(Name.Flags & NAMEF_Permanent);
        Keywords += (Name.Flags & NAMEF_Keyword) != 0;
        NotBuiltIn += (Name.Flags & NAMEF_BuiltIn) == 0;
    }
    EXPECT_EQ(Keywords, 121);
    EXPECT_EQ(NotBuiltIn, 52);
    EXPECT_EQ(std::u16string(FName().GetText()), u"None");
    EXPECT_EQ(FName(574).GetFlags() & NAMEF_Suppressed, NAMEF_Suppressed);
    EXPECT_TRUE(NamesInitialized());
}

TEST_F(Names, BuiltInTextsAreUniqueIgnoringCase)
{
    std::set<std::u16string> Seen;
    for (const FBuiltIn& Name : BuiltIns)
    {
        // The second member of the result is false when the folded text was already in the set,
        // which would mean two entries differ only in case.
        ASSERT_TRUE(Seen.insert(Folded(Name.Text, true)).second) << Name.Index;
        ASSERT_EQ(FName::FindOrAdd(Folded(Name.Text, true).c_str(), FNAME_Find).GetIndex(), Name.Index);
        ASSERT_EQ(FName::FindOrAdd(Folded(Name.Text, false).c_str(), FNAME_Find).GetIndex(), Name.Index);
    }
    EXPECT_EQ(CountNames(), 2927);
}

TEST_F(Names, FindOrAddModes)
{
    for (EFindName Mode : {FNAME_Find, FNAME_Add, FNAME_Permanent})
    {
        // Without text there is nothing to add, so each mode answers index 0, None, and the table
        // does not grow.
        EXPECT_EQ(FName::FindOrAdd(u"", Mode).GetIndex(), 0);
        EXPECT_EQ(FName::FindOrAdd(nullptr, Mode).GetIndex(), 0);
    }
    EXPECT_EQ(FName::FindOrAdd(u"none", FNAME_Find).GetIndex(), 0);
    // A failed search also answers 0, so a caller cannot tell it from a search for None by the
    // index alone.
    EXPECT_EQ(FName::FindOrAdd(u"NotANameYet", FNAME_Find).GetIndex(), 0);
    // Adding a text that exists in another case returns the existing entry, which keeps its first
    // spelling.
    EXPECT_EQ(FName::FindOrAdd(u"ENGINE", FNAME_Add).GetIndex(), 21);
    EXPECT_EQ(CountNames(), 2927);
    EXPECT_EQ(std::u16string(FName(21).GetText()), u"Engine");

    const FName Foo = FName::FindOrAdd(u"Foo", FNAME_Add);
    EXPECT_EQ(FName(u"FOO", FNAME_Find), Foo);
    EXPECT_EQ(std::u16string(Foo.GetText()), u"Foo");
    EXPECT_EQ(Foo.GetFlags(), 0u);
    // Asking for a permanent name marks the entry that is already there instead of making a second
    // one.
    FName::FindOrAdd(u"fOO", FNAME_Permanent);
    EXPECT_EQ(Foo.GetFlags(), NAMEF_Permanent);
    EXPECT_EQ(FName::FindOrAdd(u"Bar", FNAME_Permanent).GetFlags(), NAMEF_Permanent);

    // Setting adds two bits to the permanent one, giving three; clearing then takes permanent and
    // saved away and leaves unreachable.
    Foo.SetFlags(NAMEF_Unreachable | NAMEF_Saved);
    Foo.ClearFlags(NAMEF_Permanent | NAMEF_Saved);
    EXPECT_EQ(Foo.GetFlags(), NAMEF_Unreachable);
}

TEST_F(Names, RunTimeNamesFillTheGapsLowestFirstAndReuseRemovedIndices)
{
    const FName First(u"RunTimeFirst");
    const FName Second(u"RunTimeSecond");
    // 38 and 56 are the two lowest gaps in the built-in list, so the first run-time names land
    // there.
    EXPECT_EQ(First.GetIndex(), 38);
    EXPECT_EQ(Second.GetIndex(), 56);

    RemoveName(38);
    EXPECT_FALSE(FName::IsValidIndex(38));
    EXPECT_EQ(FName::FindOrAdd(u"RunTimeFirst", FNAME_Find).GetIndex(), 0);
    EXPECT_EQ(FName(u"RunTimeThird").GetIndex(), 38);
    EXPECT_EQ(FName(u"RunTimeFourth").GetIndex(), 57);
    // Freed indices come back last in, first out: 56 and then 57 are removed, so the next name
    // gets 57 and the one after it 56.
    RemoveName(56);
    RemoveName(57);
    EXPECT_EQ(FName(u"RunTimeFifth").GetIndex(), 57);
    EXPECT_EQ(FName(u"RunTimeSixth").GetIndex(), 56);

    // Removing what is not there changes nothing; None stays.
    RemoveName(0);
    RemoveName(38000);
    RemoveName(-1);
    RemoveName(66); // a free index
    // Six names were added and three removed, which leaves three more than the built-in ones.
    EXPECT_EQ(CountNames(), 2927 + 3);
    EXPECT_EQ(FName::FindOrAdd(u"None", FNAME_Find).GetIndex(), 0);
}

TEST_F(Names, ManyNamesStayFindableThroughAdditionsAndRemovals)
{
    std::vector<int32_t> Indices;
    for (int I = 0; I < 20000; ++I)
    {
        const FString Text = FString(u"Generated_") + FString::FromInt(I);
        Indices.push_back(FName(Text.CharsOrEmpty()).GetIndex());
    }
    // The first 17993 names fill the gaps and the other 2007 extend the table, so it ends at 22927
    // slots with none free.
    EXPECT_EQ(NameTable.Num(), 20920 + 20000 - (20920 - 2927));
    for (int I = 0; I < 20000; I += 2)
        RemoveName(Indices[I]);
    for (int I = 0; I < 20000; ++I)
    {
        const FString Text = (FString(u"GENERATED_") + FString::FromInt(I));
        // The search uses another case than the additions did. Odd numbers must keep their index
        // and even ones, removed above, must answer 0, even where both shared a hash bin.
        ASSERT_EQ(FName::FindOrAdd(Text.CharsOrEmpty(), FNAME_Find).GetIndex(), I % 2 ? Indices[I] : 0) << I;
    }
    EXPECT_EQ(CountNames(), 2927 + 10000);
    EXPECT_EQ(FName(u"Engine", FNAME_Find).GetIndex(), 21);
}

TEST_F(Names, DisplayTextOverrides)
{
    // The display text can differ from the entry's own text: index 281 shows as BaseMap-i while
    // the entry itself still reads GAR01-i.
    EXPECT_EQ(std::u16string(GetNameText(281)), u"BaseMap-i");
    EXPECT_EQ(std::u16string(FName(281).GetText()), u"GAR01-i");
    EXPECT_EQ(std::u16string(GetNameText(239)), u"PC_input.ini");
    EXPECT_EQ(std::u16string(GetNameText(250)), u"PS2_input.ini");
    EXPECT_EQ(std::u16string(GetNameText(251)), u"XBOX_input.ini");
    EXPECT_EQ(std::u16string(GetNameText(1404)), u"Xenon_input.ini");
    EXPECT_EQ(std::u16string(GetNameText(22)), u"Editor");
    EXPECT_EQ(std::u16string(GetNameText(6025)), u"VariablesDesign");
    EXPECT_EQ(std::u16string(GetNameText(1)), u"ByteProperty");
    // The pinned texts are the entries' own texts.
    for (int32_t Index : {20, 21, 179, 180, 216, 217, 598, 599, 6026, 6028, 6029, 6031, 6032})
        EXPECT_EQ(std::u16string(GetNameText(Index)), FName(Index).GetText()) << Index;
    for (int32_t Index = 262; Index <= 299; ++Index)
    {
        if (Index != 280 && Index != 281)
        {
            EXPECT_EQ(std::u16string(GetNameText(Index)), FName(Index).GetText()) << Index;
        }
    }
}

TEST_F(Names, HashStatistics)
{
    // The set keeps each bin number once, so its size is the count of bins in use that the log
    // line has to report.
    std::set<uint32_t> Buckets;
    for (const FBuiltIn& Name : BuiltIns)
        Buckets.insert(HashStringCaseless(Name.Text) & 0xFFF);
    std::vector<std::u16string> Lines;
    LogNameHashStats([&](const char16_t* Line) { Lines.push_back(Line); });
    ASSERT_EQ(Lines.size(), 1u);
    EXPECT_EQ(Lines[0], u"Hash: 2927 names, " +
                            std::u16string(FString::FromInt(int32_t(Buckets.size())).CharsOrEmpty()) +
                            u"/4096 hash bins");
}

TEST_F(Names, ShutdownReleasesEverythingAndLookupsStartOver)
{
    FName(u"Temporary");
    ShutdownNames();
    EXPECT_FALSE(NamesInitialized());
    EXPECT_EQ(NameTable.Num(), 0);
    EXPECT_EQ(NameTable.GetData(), nullptr);
    // With the table empty, an index that used to be valid still yields a readable text.
    EXPECT_EQ(std::u16string(FName(21).GetText()), u"None");
    // A lookup before registration registers the built-in list first, so the
    // built-in indices can never be taken by other texts.
    EXPECT_EQ(FName(u"Temporary").GetIndex(), 38);
    EXPECT_EQ(FName(u"Engine").GetIndex(), 21);
    RegisterBuiltInNames(); // already done: no effect
    // Only Temporary is new; Engine was found among the built-in names.
    EXPECT_EQ(CountNames(), 2928);
}

using NameAllocation = RecordingAllocatorTest;

TEST_F(NameAllocation, OneEntryPerNameSizedToTheTextAndAligned)
{
    ShutdownNames();
    RegisterBuiltInNames();
    // Throws away the events of the registration, so the next Take shows only what the new name
    // caused.
    Recorder.Take();
    // The text part includes the terminator: five characters and a zero make 12 bytes, seven and a
    // zero make 16. Both totals end at 32.
    FName(u"Abcde"); // 16 + 12 bytes, rounded up to the header's 8-byte alignment
    EXPECT_EQ(Recorder.Take(), (FEvents{Alloc(32, u"NameEntry")}));
    FName(u"Abcdefg"); // 16 + 16 bytes
    EXPECT_EQ(Recorder.Take(), (FEvents{Alloc(32, u"NameEntry")}));
    EXPECT_EQ(std::u16string(NameTable[38]->Text()), u"Abcde");
    EXPECT_EQ(NameTable[38]->Index, 38);
    // The name exists in another case, so nothing is allocated.
    FName(u"ABCDE");
    EXPECT_TRUE(Recorder.Take().empty());
    ShutdownNames();
}

TEST(NameWorkRecord, TextFollowsTheHeader)
{
    FNameEntryWorkRecord Record;
    // Text() has to point at the first unit behind the header. Writing through it and reading from
    // TextBuffer shows that no padding lies between the two.
    Record.Header.Text()[0] = u'x';
    EXPECT_EQ(Record.TextBuffer[0], u'x');
    EXPECT_EQ(sizeof(Record.TextBuffer) / sizeof(char16_t), 64u);
}
