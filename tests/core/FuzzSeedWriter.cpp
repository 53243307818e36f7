// Writes the seed inputs of fuzz/fuzz_serial.cpp with the engine's own
// stream writers. Disabled in normal runs; to refresh the seeds:
//   MG_SEED_DIR=fuzz/seeds/fuzz_serial build/test/tests/core_tests
//       --gtest_also_run_disabled_tests --gtest_filter='*FuzzSeeds*'

#include "../../fuzz/SerialFuzzOperations.h"
#include "core/MemoryStream.h"
#include "core/SerializeMath.h"
#include "core/SerializeTypes.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace
{
class FSeed
{
public:
    // The version is set before the mode byte goes out, so the whole seed is written at that
    // version. Byte 0 of a seed is its mode; op codes and their operands follow.
    explicit FSeed(uint8_t Mode, int32_t Version = 275) : Writer(Bytes)
    {
        Writer.Version = Version;
        Writer << Mode;
    }
    FSeed& Op(uint8_t Code)
    {
        Writer << Code;
        return *this;
    }
    template <class T>
    FSeed& Put(T Value)
    {
        Writer << Value;
        return *this;
    }
    // Narrows each int to one byte, so a braced list can mix values such as 0x80 and 'a' without
    // casts. No count is put in front, which lets a caller spell out byte sequences by hand
    // instead of having them encoded.
    FSeed& Raw(std::initializer_list<int> Values)
    {
        for (int V : Values)
            Put(uint8_t(V));
        return *this;
    }
    // Copies text up to its terminator or NameEntryWorkTextLength, whichever comes first, and
    // leaves the layout to SerializeNameEntry, which receives the writer with its version already
    // set.
    FSeed& Name(const char16_t* Text, uint32_t Flags)
    {
        FNameEntryWorkRecord Entry;
        for (int32_t I = 0; Text[I] && I < NameEntryWorkTextLength; ++I)
            Entry.TextBuffer[I] = Text[I];
        Entry.Header.Flags = Flags;
        SerializeNameEntry(Writer, Entry);
        return *this;
    }
    FSeed& Compact(int32_t Value)
    {
        SerializeCompactIndex(Writer, Value);
        return *this;
    }
    void Save(const char* Directory, const char* Name)
    {
        const std::string Path = std::string(Directory) + "/" + Name;
        FILE* File = std::fopen(Path.c_str(), "wb");
        // ASSERT_NE returns from Save alone: a file that cannot be opened fails the test, but the
        // caller still goes on to its next seed.
        ASSERT_NE(File, nullptr) << Path;
        std::fwrite(Bytes.GetData(), 1, size_t(Bytes.Num()), File);
        std::fclose(File);
    }

    // Must stay above Writer: members are constructed in declaration order, and Writer is
    // constructed on Bytes.
    TArray<uint8_t> Bytes;
    FMemoryWriter Writer;
};
} // namespace

TEST(FuzzSeeds, DISABLED_WriteSerialSeeds)
{
    const char* Directory = std::getenv("MG_SEED_DIR");
    ASSERT_NE(Directory, nullptr) << "set MG_SEED_DIR";

    FSeed Everything(0);
    Everything.Op(OP_String).Put(FString(u"abc"));
    // U+0100 does not fit in one byte, unlike the characters of the string before it.
    Everything.Op(OP_String).Put(FString(u"\u0100bc"));
    Everything.Op(OP_CompactIndex).Compact(8192);
    // INT32_MIN is the one int32_t value whose negation does not fit in int32_t.
    Everything.Op(OP_CompactIndex).Compact(INT32_MIN);
    Everything.Op(OP_ByteArray).Put(TArray<uint8_t>{1, 2, 3});
    Everything.Op(OP_NameEntry).Name(u"Actor", 0x00070010);
    TArray<FString> Strings;
    Strings.AddItem(FString(u"one"));
    Strings.AddItem(FString());
    Strings.AddItem(FString(u"\u4E2D"));
    Everything.Op(OP_StringArray).Put(Strings);
    Everything.Op(OP_IntArray).Put(TArray<int32_t>{1, -1, 1 << 30});
    Everything.Op(OP_Box)
        .Put(FBox(FVector(-1, -2, -3), FVector(1, 2, 3)))
        .Put(FVector(4, 5, 6))
        .Put(FColor(1, 2, 3, 4));
    Everything.Save(Directory, "all_operations");

    FSeed OldNames(1, 63);
    OldNames.Op(OP_NameEntry).Name(u"Pawn", 7);
    OldNames.Op(OP_NameEntry).Name(std::u16string(63, u'x').c_str(), 0x10);
    OldNames.Save(Directory, "old_name_entries");

    FSeed Limited(2);
    Limited.Op(OP_String).Put(FString(std::u16string(100, u'l').c_str()));
    Limited.Op(OP_ClearError).Op(OP_String).Put(FString(u"fits"));
    Limited.Save(Directory, "string_limit");

    FSeed Malformed(0);
    Malformed.Op(OP_CompactIndex).Raw({0x40, 0x80, 0x80, 0x80, 0x10});
    Malformed.Op(OP_ClearError).Op(OP_String).Raw({0x7F, 0xFF, 0xFF, 0xFF, 0x07, 'a'});
    Malformed.Op(OP_ClearError).Op(OP_IntArray).Raw({0x81});
    // The count announces 100000 strings, yet only three bytes of element data follow it.
    Malformed.Op(OP_ClearError).Op(OP_StringArray).Compact(100000).Raw({2, 'z', 0});
    Malformed.Save(Directory, "malformed_lengths");
}
