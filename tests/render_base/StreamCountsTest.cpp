// Stored element counts: a load takes a count only when the data left can
// hold that many elements, and sizes the array to it zero-filled.

#include "render_base/resources/StreamCounts.h"
#include "core/CompactIndex.h"
#include "core/MemoryStream.h"
#include "core/SerializeTypes.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace
{
// A reader that cannot tell how much data is left (a stream without a size).
class FSizelessReader final : public FMemoryReader
{
public:
    using FMemoryReader::FMemoryReader;
    int32_t GetTotalSize() override { return -1; }
};

struct FPair
{
    int32_t A = 0;
    int32_t B = 0;
};

// The bytes of a compact count followed by Payload bytes of zeros.
TArray<uint8_t> CountThen(int32_t Count, int32_t Payload)
{
    TArray<uint8_t> Bytes;
    FMemoryWriter Writer(Bytes);
    SerializeCompactIndex(Writer, Count);
    for (int32_t I = 0; I < Payload; ++I)
    {
        uint8_t Zero = 0;
        Writer << Zero;
    }
    return Bytes;
}
} // namespace

TEST(StreamCountsTest, CountsFitOnlyWhatTheDataLeftCanHold)
{
    struct FCase
    {
        const char* Name;
        int32_t Count;
        int64_t BytesEach;
        bool Sized;
        bool Expected;
    };
    const FCase Cases[] = {
        {"nothing always fits", 0, 8, true, true},
        {"exactly the bytes left", 3, 4, true, true},
        {"one element too many", 4, 4, true, false},
        {"negative count", -1, 1, true, false},
        {"huge count does not overflow", 0x7FFFFFFF, 8, true, false},
        {"unknown size takes any count", 0x7FFFFFFF, 8, false, true},
        {"unknown size still refuses a negative count", -5, 1, false, false},
    };
    const std::vector<uint8_t> Data(12, 0);
    for (const FCase& Case : Cases)
    {
        SCOPED_TRACE(Case.Name);
        FMemoryReader Sized(Data.data(), int64_t(Data.size()));
        FSizelessReader Sizeless(Data.data(), int64_t(Data.size()));
        FSerializer& Ar = Case.Sized ? static_cast<FSerializer&>(Sized) : Sizeless;
        EXPECT_EQ(StoredCountFits(Ar, Case.Count, Case.BytesEach), Case.Expected);
        EXPECT_EQ(Ar.Error, 0); // asking sets nothing
    }
}

TEST(StreamCountsTest, LoadingSizesTheArrayOrRefusesTheCount)
{
    // A count the data holds: the old contents go, the new elements are zero.
    {
        const TArray<uint8_t> Bytes = CountThen(3, 3 * 8);
        FMemoryReader Reader(Bytes);
        TArray<FPair> Pairs;
        Pairs.AddItem(FPair{7, 9});
        ASSERT_TRUE(TransferArrayCount(Reader, Pairs, 8));
        ASSERT_EQ(Pairs.Num(), 3);
        for (const FPair& Pair : Pairs)
        {
            EXPECT_EQ(Pair.A, 0);
            EXPECT_EQ(Pair.B, 0);
        }
        EXPECT_EQ(Reader.Error, 0);
    }
    // A count beyond the data: the stream's error, an empty array, no allocation.
    for (const int32_t Count : {4, -2, 1 << 28})
    {
        SCOPED_TRACE(Count);
        const TArray<uint8_t> Bytes = CountThen(Count, 3 * 8);
        FMemoryReader Reader(Bytes);
        TArray<FPair> Pairs;
        Pairs.AddItem(FPair{7, 9});
        EXPECT_FALSE(TransferArrayCount(Reader, Pairs, 8));
        EXPECT_NE(Reader.Error, 0);
        EXPECT_EQ(Pairs.Num(), 0);
    }
}

TEST(StreamCountsTest, SavingWritesTheCountAndKeepsTheArray)
{
    TArray<FPair> Pairs;
    Pairs.AddItem(FPair{1, 2});
    Pairs.AddItem(FPair{3, 4});
    TArray<uint8_t> Bytes;
    FMemoryWriter Writer(Bytes);
    ASSERT_TRUE(TransferArrayCount(Writer, Pairs, 8));
    ASSERT_EQ(Pairs.Num(), 2);
    EXPECT_EQ(Pairs[1].B, 4);

    FMemoryReader Reader(Bytes);
    int32_t Count = 0;
    SerializeCompactIndex(Reader, Count);
    EXPECT_EQ(Count, 2);
    EXPECT_EQ(Reader.GetPosition(), Bytes.Num());
}
