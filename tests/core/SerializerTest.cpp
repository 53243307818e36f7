/*
 * Checks the base stream's defaults and do-nothing behaviour, the position queries, partial-bit
 * loads and the byte layout of plain numbers. A bare base object accepts the calls made on it
 * without moving data. Two small streams that fill memory with 0xFF differ in their direction
 * flags alone, so a difference in their results comes from those flags. The number tests write
 * into a byte array and then build a reader on it; no types are stored, so values must be read
 * back in the order and widths in which they were written.
 */
#include "core/Serializer.h"
#include "core/SerializeTypes.h"

#include "core/SerialTestStreams.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace
{
// A loading stream whose every byte reads as 0xFF.
class FOnesLoader : public FSerializer
{
public:
    FOnesLoader() { Loading = 1; }
    void TransferBytes(void* Data, int32_t Count) override { std::memset(Data, 0xFF, size_t(Count)); }
};

// Inherits the 0xFF fill, so even a "saving" transfer writes into the caller's memory. The base
// constructor has already set Loading, which is why it is cleared here.
class FOnesSaver : public FOnesLoader
{
public:
    FOnesSaver()
    {
        Loading = 0;
        Saving = 1;
    }
};
} // namespace

TEST(SerializerBase, StartsFromTheDefaultsAndDoesNothing)
{
    FSerializer Ar;
    EXPECT_EQ(Ar.Version, 275);
    EXPECT_EQ(Ar.SecondVersion, 2000);
    EXPECT_FALSE(Ar.IsLoading());
    EXPECT_FALSE(Ar.IsSaving());
    EXPECT_EQ(Ar.FlagA + Ar.FlagB + Ar.FlagC, 3);
    EXPECT_EQ(Ar.ReservedB, 3);
    EXPECT_EQ(Ar.MaxStringLength, 0);
    EXPECT_EQ(Ar.Limit, -1);

    EXPECT_EQ(Ar.GetPosition(), -1);
    EXPECT_EQ(Ar.GetTotalSize(), -1);
    // Position and size are both -1 and thus equal, yet the stream is not at its end: unknown
    // values must not pass for a finished stream.
    EXPECT_FALSE(Ar.IsAtEnd());
    EXPECT_FALSE(Ar.IsPastLimit());
    EXPECT_EQ(Ar.IndexOfName(FName(5)), 0);
    EXPECT_EQ(Ar.IndexOfObject(nullptr), 0);
    EXPECT_EQ(Ar.Reserved(), 0);
    // -1 means that the number of bytes left is unknown, as opposed to 0 for none left.
    EXPECT_EQ(StreamBytesLeft(Ar), -1);

    FName Name(7);
    Ar << Name;
    EXPECT_EQ(Name.GetIndex(), 7);
    int32_t Value = 1234;
    Ar << Value;
    EXPECT_EQ(Value, 1234);

    EXPECT_TRUE(Ar.CloseStream());
    Ar.Error = 1;
    EXPECT_EQ(Ar.GetErrorFlag(), 1);
    // Closing reports whether the stream stayed free of errors, so the flag set above turns the
    // result to false.
    EXPECT_FALSE(Ar.CloseStream());
}

TEST(SerializerBase, LimitAndEndFollowThePosition)
{
    const TArray<uint8_t> Bytes = MakeBytes({1, 2, 3, 4, 5, 6});
    FMemoryReader Reader(Bytes);
    EXPECT_FALSE(Reader.IsPastLimit()); // no limit
    Reader.SetLimit(4);
    EXPECT_EQ(Reader.Limit, 4);
    Reader.SetPosition(3);
    EXPECT_FALSE(Reader.IsPastLimit());
    EXPECT_FALSE(Reader.IsAtEnd());
    Reader.SetPosition(4);
    // Standing exactly on the limit already counts as past it; position 3 did not.
    EXPECT_TRUE(Reader.IsPastLimit());
    // Bytes left are counted to the end of the data, 6 - 4, and not to the limit.
    EXPECT_EQ(StreamBytesLeft(Reader), 2);
    Reader.SetPosition(6);
    EXPECT_TRUE(Reader.IsAtEnd());
    EXPECT_EQ(StreamBytesLeft(Reader), 0);
}

TEST(SerializerBase, LoadedBitsAboveTheCountAreCleared)
{
    uint8_t Data[4] = {0, 0, 0x5A, 0x5A};
    FOnesLoader Loader;
    // Twelve bits are loaded as two whole bytes, then the upper four bits of the second are
    // cleared, turning 0xFF into 0x0F. The 0x5A bytes behind them show that nothing further is
    // written.
    Loader.TransferBits(Data, 12);
    EXPECT_EQ(Data[0], 0xFF);
    EXPECT_EQ(Data[1], 0x0F);
    EXPECT_EQ(Data[2], 0x5A);

    std::memset(Data, 0, 2);
    Loader.TransferBits(Data, 16);
    EXPECT_EQ(Data[1], 0xFF);
    EXPECT_EQ(Data[2], 0x5A) << "a whole number of bytes touches nothing beyond them";

    // A saving stream leaves the caller's bits alone.
    uint8_t Saved[2] = {0xFF, 0xFF};
    FOnesSaver Saver;
    Saver.TransferBits(Saved, 12);
    // The clearing belongs to loading; done while saving, it would leave 0x0F in the caller's
    // data.
    EXPECT_EQ(Saved[1], 0xFF);
}

TEST(SerializerBase, BoundedIntIsFourBytesWhateverTheMaximum)
{
    TArray<uint8_t> Bytes;
    FMemoryWriter Writer(Bytes);
    uint32_t Value = 0x01020304;
    // The value lies far above the maximum of 5 and is still written whole; the load below ignores
    // its maximum of 2 in the same way.
    Writer.TransferBoundedInt(Value, 5);
    EXPECT_EQ(ToVector(Bytes), (std::vector<uint8_t>{4, 3, 2, 1}));

    FMemoryReader Reader(Bytes);
    uint32_t Loaded = 0;
    Reader.TransferBoundedInt(Loaded, 2);
    EXPECT_EQ(Loaded, 0x01020304u);
}

TEST(SerializeNumbers, FixedWidthsAreLittleEndian)
{
    TArray<uint8_t> Bytes;
    FMemoryWriter Writer(Bytes);
    uint8_t U8 = 0xAB;
    int8_t I8 = -2;
    uint16_t U16 = 0x1234;
    int16_t I16 = -2;
    uint32_t U32 = 0xDEADBEEF;
    int32_t I32 = -100000;
    uint64_t U64 = 0x0102030405060708ull;
    int64_t I64 = -3;
    float F = 1.0f;
    double D = -2.0;
    Writer << U8 << I8 << U16 << I16 << U32 << I32 << U64 << I64 << F << D;
    // The ten values take 42 bytes without padding. For example, -100000 is 0xFFFE7960 and is
    // stored as 0x60, 0x79, 0xFE, 0xFF.
    const std::vector<uint8_t> Expected = {
        0xAB, 0xFE, 0x34, 0x12, 0xFE, 0xFF, 0xEF, 0xBE, 0xAD, 0xDE, 0x60, 0x79, 0xFE, 0xFF,             //
        0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01, 0xFD, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, //
        0x00, 0x00, 0x80, 0x3F, 0,    0,    0,    0,    0,    0,    0x00, 0xC0};
    EXPECT_EQ(ToVector(Bytes), Expected);

    FMemoryReader Reader(Bytes);
    uint8_t LU8 = 0;
    int8_t LI8 = 0;
    uint16_t LU16 = 0;
    int16_t LI16 = 0;
    uint32_t LU32 = 0;
    int32_t LI32 = 0;
    uint64_t LU64 = 0;
    int64_t LI64 = 0;
    float LF = 0;
    double LD = 0;
    Reader << LU8 << LI8 << LU16 << LI16 << LU32 << LI32 << LU64 << LI64 << LF << LD;
    EXPECT_EQ(LU8, U8);
    EXPECT_EQ(LI8, I8);
    EXPECT_EQ(LU16, U16);
    EXPECT_EQ(LI16, I16);
    EXPECT_EQ(LU32, U32);
    EXPECT_EQ(LI32, I32);
    EXPECT_EQ(LU64, U64);
    EXPECT_EQ(LI64, I64);
    EXPECT_EQ(LF, F);
    EXPECT_EQ(LD, D);
    EXPECT_TRUE(Reader.IsAtEnd());
    EXPECT_EQ(Reader.Error, 0);

    // Past the end: zero and the error flag.
    int32_t Past = 77;
    Reader << Past;
    // A failed read overwrites the variable with 0 instead of leaving 77 in it.
    EXPECT_EQ(Past, 0);
    EXPECT_EQ(Reader.Error, 1);
}

TEST(SerializeNumbers, NaNPayloadsSurvive)
{
    TArray<uint8_t> Bytes;
    FMemoryWriter Writer(Bytes);
    float Nan = std::bit_cast<float>(0x7FC01234u);
    Writer << Nan;
    FMemoryReader Reader(Bytes);
    float Loaded = 0;
    Reader << Loaded;
    // A NaN is unequal even to itself, so the bit patterns are compared. The low bits 0x1234 would
    // be lost if the value were rebuilt as a standard NaN on the way.
    EXPECT_EQ(std::bit_cast<uint32_t>(Loaded), 0x7FC01234u);
}
