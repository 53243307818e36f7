/*
 * Checks a variable-length encoding of 32-bit integers against a table of exact bytes, in both
 * directions, and then with random values. The same value goes through the stream function, which
 * saves or loads depending on the stream, and through the in-place encoder and decoder, so the two
 * routes have to agree. Short or oversized data must yield 0 and raise the stream's error flag,
 * and a stream that neither loads nor saves receives the plain four bytes.
 */
#include "core/CompactIndex.h"
#include "core/SerializeTypes.h"

#include "core/SerialTestStreams.h"

#include <gtest/gtest.h>

#include <climits>
#include <random>

namespace
{
struct FEncoding
{
    int32_t Value;
    std::vector<uint8_t> Bytes;
};

// The rows sit on both sides of the values where the length grows, such as 63 and 64 or 8191 and
// 8192. The first byte holds the sign, a continuation bit and six value bits; later bytes hold
// seven value bits. So 100 is 36 + 64 * 1: the low part 36 with the continuation bit gives 0x64,
// then 0x01 follows.
const FEncoding Encodings[] = {
    {0, {0x00}},
    {1, {0x01}},
    {63, {0x3F}},
    {-1, {0x81}},
    {-63, {0xBF}},
    {64, {0x40, 0x01}},
    {-64, {0xC0, 0x01}},
    {100, {0x64, 0x01}},
    {8191, {0x7F, 0x7F}},
    {8192, {0x40, 0x80, 0x01}},
    {-8192, {0xC0, 0x80, 0x01}},
    {1048575, {0x7F, 0xFF, 0x7F}},
    {1048576, {0x40, 0x80, 0x80, 0x01}},
    {-1048576, {0xC0, 0x80, 0x80, 0x01}},
    {134217727, {0x7F, 0xFF, 0xFF, 0x7F}},
    {-134217727, {0xFF, 0xFF, 0xFF, 0x7F}},
    {134217728, {0x40, 0x80, 0x80, 0x80, 0x01}},
    {-134217728, {0xC0, 0x80, 0x80, 0x80, 0x01}},
    {INT32_MAX, {0x7F, 0xFF, 0xFF, 0xFF, 0x0F}},
    {-INT32_MAX, {0xFF, 0xFF, 0xFF, 0xFF, 0x0F}},
    {INT32_MIN, {0xC0, 0x80, 0x80, 0x80, 0x10}},
};

TArray<uint8_t> ToArray(const std::vector<uint8_t>& Bytes)
{
    TArray<uint8_t> Out;
    for (uint8_t B : Bytes)
        Out.AddItem(B);
    return Out;
}
} // namespace

TEST(CompactIndex, EncodesTheBoundariesInOneToFiveBytes)
{
    for (const FEncoding& Case : Encodings)
    {
        TArray<uint8_t> Bytes;
        FMemoryWriter Writer(Bytes);
        // The stream function takes a reference, since it also loads, so it needs a variable
        // instead of the constant table entry.
        int32_t Value = Case.Value;
        SerializeCompactIndex(Writer, Value);
        EXPECT_EQ(ToVector(Bytes), Case.Bytes) << Case.Value;
        EXPECT_EQ(Value, Case.Value) << "the caller's variable holds what will read back";

        uint8_t Encoded[5];
        EXPECT_EQ(EncodeCompactIndex(Case.Value, Encoded), int32_t(Case.Bytes.size())) << Case.Value;

        // Decoding in place takes exactly the value's bytes; fewer are not enough.
        const int32_t Length = int32_t(Case.Bytes.size());
        std::vector<uint8_t> Padded = Case.Bytes;
        // The padding bytes have their top bit set, so a decoder that read one byte too many would
        // get a different length or value.
        Padded.resize(8, 0xFF);
        int32_t Decoded = 12345;
        bool Fits = false;
        EXPECT_EQ(DecodeCompactIndex(Padded.data(), 8, Decoded, Fits), Length) << Case.Value;
        EXPECT_EQ(Decoded, Case.Value);
        EXPECT_TRUE(Fits);
        // Data cut one byte short returns 0; for one-byte values this means a length of 0.
        EXPECT_EQ(DecodeCompactIndex(Case.Bytes.data(), Length - 1, Decoded, Fits), 0) << Case.Value;

        const TArray<uint8_t> Stored = ToArray(Case.Bytes);
        FMemoryReader Reader(Stored);
        // 12345 is not in the table, so a load that stores nothing cannot pass.
        int32_t Loaded = 12345;
        SerializeCompactIndex(Reader, Loaded);
        EXPECT_EQ(Loaded, Case.Value);
        EXPECT_EQ(Reader.Error, 0) << Case.Value;
        EXPECT_TRUE(Reader.IsAtEnd()) << Case.Value;
    }
}

TEST(CompactIndex, RandomValuesRoundTrip)
{
    // The fixed seed gives the same sequence in each run, so a failure can be repeated.
    std::mt19937 Random(1234);
    TArray<uint8_t> Bytes;
    std::vector<int32_t> Values;
    FMemoryWriter Writer(Bytes);
    for (int32_t I = 0; I < 20000; ++I)
    {
        // Spread over every length: a random magnitude of a random bit width.
        const uint32_t Width = Random() % 33;
        // Width 32 is handled apart because shifting a 32-bit value by 32 is undefined. Width 0
        // gives an empty mask and thus the value 0.
        int32_t Value = int32_t(Width == 32 ? Random() : Random() & ((1u << Width) - 1));
        if (Random() & 1)
            Value = int32_t(0u - uint32_t(Value));
        Values.push_back(Value);
        SerializeCompactIndex(Writer, Value);
    }
    FMemoryReader Reader(Bytes);
    for (int32_t Expected : Values)
    {
        int32_t Loaded = 0;
        SerializeCompactIndex(Reader, Loaded);
        // Stopping at the first mismatch is useful because the reads after it may start in the
        // middle of a value.
        ASSERT_EQ(Loaded, Expected);
    }
    EXPECT_TRUE(Reader.IsAtEnd());
    EXPECT_EQ(Reader.Error, 0);
}

TEST(CompactIndex, MalformedOrShortDataSetsTheErrorFlag)
{
    struct FCase
    {
        const char* What;
        std::vector<uint8_t> Bytes;
        int32_t Consumed;
    };
    // Four bytes carry 27 bits, so the fifth counts in steps of 2^27. 0x10 there means 2^31, one
    // more than a positive value can hold, and 0x11 exceeds even the magnitude of INT32_MIN.
    const FCase Cases[] = {
        {"fifth byte too large for a positive value", {0x40, 0x80, 0x80, 0x80, 0x10}, 5},
        {"fifth byte too large for a negative value", {0xC0, 0x80, 0x80, 0x80, 0x11}, 5},
        {"fifth byte all ones", {0x7F, 0xFF, 0xFF, 0xFF, 0xFF}, 5},
        {"ends after the first byte", {0x40}, 1},
        {"ends after the fourth byte", {0x40, 0x80, 0x80, 0x80}, 4},
    };
    for (const FCase& Case : Cases)
    {
        const TArray<uint8_t> Stored = ToArray(Case.Bytes);
        FMemoryReader Reader(Stored);
        int32_t Value = 99;
        SerializeCompactIndex(Reader, Value);
        EXPECT_EQ(Reader.Error, 1) << Case.What;
        EXPECT_EQ(Value, 0) << Case.What;
        EXPECT_EQ(Reader.GetPosition(), Case.Consumed) << Case.What;
        // Decoding in place tells two failures apart: complete but oversized data returns its
        // length 5 with Fits false, while data that ends early returns 0.
        if (Case.Consumed == 5)
        {
            bool Fits = true;
            Value = 99;
            EXPECT_EQ(DecodeCompactIndex(Case.Bytes.data(), 5, Value, Fits), 5) << Case.What;
            EXPECT_FALSE(Fits) << Case.What;
            EXPECT_EQ(Value, 0) << Case.What;
        }
    }

    // Redundant continuation bytes still read as their value.
    const TArray<uint8_t> Padded = ToArray({0x45, 0x80, 0x00});
    // 0x45 carries 5 and a continuation bit, and the next two bytes add zero bits; the shortest
    // form would be the single byte 0x05.
    FMemoryReader Reader(Padded);
    int32_t Value = 0;
    SerializeCompactIndex(Reader, Value);
    EXPECT_EQ(Value, 5);
    EXPECT_EQ(Reader.Error, 0);
}

TEST(CompactIndex, StreamsThatNeitherLoadNorSaveGetFourRawBytes)
{
    FByteRecorder Counter;
    int32_t Value = -2;
    SerializeCompactIndex(Counter, Value);
    // -2 is 0xFFFFFFFE, stored with its lowest byte first.
    EXPECT_EQ(Counter.Bytes, (std::vector<uint8_t>{0xFE, 0xFF, 0xFF, 0xFF}));
    EXPECT_EQ(Value, -2);
}
