/*
 * Checks the bit stream writer and reader: buffer sizing, bit order, limits, bounded integers,
 * rewinding and copying. Several tests write fields and then view the stream as text through Bits,
 * or pass it to ReaderOf and read the fields back in the same order with the same bounds. A writer
 * that runs out of room sets Error and drops the transfer. A reader that runs out sets Error and
 * yields zeros, or the bits so far for a bounded int.
 */
#include "core/BitStream.h"

#include "core/RecordingAllocator.h"
#include "core/SerializeTypes.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace
{
// The stream bits of a writer as a string of 0 and 1, first bit first.
std::string Bits(const FBitStreamWriter& Writer, int32_t From = 0)
{
    std::string Out;
    for (int32_t I = From; I < Writer.Position; ++I)
        Out += (Writer.GetData()[I >> 3] >> (I & 7)) & 1 ? '1' : '0';
    return Out;
}

FBitStreamReader ReaderOf(const FBitStreamWriter& Writer)
{
    // Position serves as the bit count, which puts the reader's end at the last written bit and
    // not at the end of the padded buffer.
    return FBitStreamReader(Writer.GetData(), Writer.Position);
}
} // namespace

using BitStreamAllocation = RecordingAllocatorTest;

TEST_F(BitStreamAllocation, WriterBufferIsRoundedTo16BytesAndZeroed)
{
    struct FCase
    {
        int32_t MaxBits;
        int32_t Bytes;
    };
    // The byte count is MaxBits rounded up to whole blocks of 128 bits: 129 needs two blocks, or
    // 32 bytes, and 8120 bits are 1015 bytes, padded to 1024. MaxBits itself stays as requested,
    // so the padding gives no extra room.
    for (const FCase& Case : {FCase{1, 16}, FCase{128, 16}, FCase{129, 32}, FCase{8120, 1024}, FCase{65535, 8192}})
    {
        {
            FBitStreamWriter Writer(Case.MaxBits);
            EXPECT_EQ(Writer.Buffer.Num(), Case.Bytes) << Case.MaxBits;
            EXPECT_EQ(Writer.Buffer.Capacity(), Case.Bytes) << Case.MaxBits;
            for (uint8_t B : Writer.Buffer)
                ASSERT_EQ(B, 0);
            EXPECT_EQ(Writer.MaxBits, Case.MaxBits);
            EXPECT_TRUE(Writer.IsSaving());
            EXPECT_EQ(Writer.Persistent, 1);
            EXPECT_EQ(Writer.Version, 275);
            EXPECT_EQ(uint32_t(Writer.SecondVersion), 0x800007D0u);
        }
        EXPECT_EQ(Recorder.Take(), (FEvents{Alloc(size_t(Case.Bytes), u"TArray"), Freed()})) << Case.MaxBits;
    }
    FBitStreamWriter None(0);
    EXPECT_EQ(None.GetData(), nullptr);
    EXPECT_TRUE(Recorder.Take().empty());

    const uint8_t Source[3] = {1, 2, 3};
    {
        FBitStreamReader Reader(Source, 17);
        EXPECT_EQ(Reader.Buffer.Num(), 3);
        EXPECT_EQ(Reader.Buffer[2], 3);
        EXPECT_TRUE(Reader.IsLoading());
        EXPECT_EQ(Reader.Persistent, 1);
    }
    EXPECT_EQ(Recorder.Take(), (FEvents{Alloc(3, u"TArray"), Freed()}));
}

TEST(BitStream, SizesBeyondSixteenBitsAreRefused)
{
    for (int32_t Bad : {-1, 65536, 1 << 30})
    {
        FBitStreamWriter Writer(Bad);
        EXPECT_EQ(Writer.Error, 1) << Bad;
        EXPECT_EQ(Writer.MaxBits, 0) << Bad;
        EXPECT_EQ(Writer.GetData(), nullptr) << Bad;
        Writer.AppendBit(true);
        EXPECT_EQ(Writer.Position, 0) << Bad;

        // A single byte backs the claimed length, so the reader has to reject the size before
        // copying anything.
        const uint8_t Byte = 0xFF;
        FBitStreamReader Reader(&Byte, Bad);
        EXPECT_EQ(Reader.Error, 1) << Bad;
        EXPECT_EQ(Reader.NumBits, 0) << Bad;
        EXPECT_TRUE(Reader.IsAtEnd()) << Bad;
        EXPECT_FALSE(Reader.NextBit());
    }
}

TEST(BitStream, BitOrderIsLeastSignificantFirst)
{
    FBitStreamWriter Writer(64);
    Writer.AppendBit(true);
    Writer.AppendBit(false);
    Writer.AppendBit(true);
    Writer.AppendBit(true);
    uint8_t Byte = 0xFF;
    // After 1, 0, 1, 1 the stream stands at bit 4, so 0xFF straddles two bytes. Byte 0 becomes
    // 0x0D | 0xF0 = 0xFD. Byte 1 gets 0xF in its low half, then 101 and a final 0 above it, making
    // 0x5F.
    Writer << Byte;
    uint8_t Three = 0x05; // 101
    Writer.TransferBits(&Three, 3);
    uint8_t Single = 0xFE; // only bit 0 counts
    Writer.TransferBits(&Single, 1);
    EXPECT_EQ(Writer.Position, 16);
    EXPECT_EQ(Writer.GetData()[0], 0xFD);
    EXPECT_EQ(Writer.GetData()[1], 0x5F);
    EXPECT_EQ(Writer.GetNumBytes(), 2);
    EXPECT_EQ(Bits(Writer), "1011111111111010");
}

TEST(BitStream, WriterOverflowDropsTheWholeTransfer)
{
    FBitStreamWriter Writer(10);
    uint8_t Data[2] = {0xFF, 0x03};
    Writer.TransferBits(Data, 10);
    EXPECT_EQ(Writer.Error, 0);
    EXPECT_EQ(Writer.Position, 10);
    Writer.TransferBits(Data, 1);
    EXPECT_EQ(Writer.Error, 1);
    EXPECT_EQ(Writer.Position, 10);

    FBitStreamWriter Partial(12);
    Partial.TransferBits(Data, 4);
    // 4 + 16 = 20 bits exceed the limit of 12. Byte 1 staying zero shows that the 8 bits which
    // would have fitted were not written either.
    Partial.TransferBytes(Data, 2);
    EXPECT_TRUE(Partial.IsOverflowed());
    EXPECT_EQ(Partial.Position, 4) << "a transfer is never split";
    EXPECT_EQ(Partial.GetData()[1], 0);
    // Later transfers that fit still run.
    Partial.AppendBit(true);
    EXPECT_EQ(Partial.Position, 5);

    FBitStreamWriter Bits96(96);
    for (int32_t I = 0; I < 96; ++I)
        Bits96.AppendBit(true);
    EXPECT_EQ(Bits96.Error, 0);
    Bits96.WriteBit(true);
    EXPECT_EQ(Bits96.Error, 1);
    EXPECT_EQ(Bits96.Position, 96);
}

TEST(BitStream, BoundedIntsSpendOnlyTheBitsTheBoundNeeds)
{
    struct FCase
    {
        uint32_t Value;
        uint32_t Maximum;
        std::string Written;
        uint32_t ReadBack;
    };
    // Bits go out lowest first, and one is spent only while the sum so far plus its weight stays
    // below the maximum. For 3 below 5, the sums 1 and 1 + 2 = 3 pass but 3 + 4 = 7 does not, so
    // two bits suffice. For 4 the two low bits are 0, and 0 + 4 < 5 calls for a third. With a
    // maximum of 0 or 1 nothing is written and 0 is read back.
    const FCase Cases[] = {
        {4, 5, "001", 4},
        {3, 5, "11", 3},
        {0, 5, "000", 0},
        {1, 5, "10", 1},
        {0, 1, "", 0},
        {0, 0, "", 0},
        {7, 1, "", 0},
        {0, 2, "0", 0},
        {1, 2, "1", 1},
        {0, 255, "00000000", 0},
        {254, 255, "01111111", 254},
        {1023, 2047, "1111111111", 1023},
        {9, 8, "100", 1}, // at or above the bound: the sum of the bits written
        {0x7FFFFFFF, 0xFFFFFFFF, std::string(31, '1'), 0x7FFFFFFF},
        {0xFFFFFFFF, 0xFFFFFFFF, std::string(31, '1'), 0x7FFFFFFF},
        {0x80000000, 0xFFFFFFFF, std::string(31, '0') + "1", 0x80000000},
    };
    for (const FCase& Case : Cases)
    {
        uint32_t Value = Case.Value;
        FBitStreamWriter Bounded(64);
        Bounded.TransferBoundedInt(Value, Case.Maximum);
        EXPECT_EQ(Bits(Bounded), Case.Written) << Case.Value << " below " << Case.Maximum;
        EXPECT_EQ(Bounded.Error, 0);

        FBitStreamReader Reader = ReaderOf(Bounded);
        // The preset value shows that a result is stored even when the bound leaves no bits to
        // read.
        uint32_t Loaded = 12345;
        Reader.TransferBoundedInt(Loaded, Case.Maximum);
        EXPECT_EQ(Loaded, Case.ReadBack) << Case.Value << " below " << Case.Maximum;
        EXPECT_EQ(Reader.Error, 0);
        EXPECT_TRUE(Reader.IsAtEnd());
    }
}

TEST(BitStream, BoundedIntsBelow2047RoundTrip)
{
    FBitStreamWriter Writer(65535);
    for (uint32_t V = 0; V < 2047; ++V)
    {
        const int32_t Before = Writer.Position;
        Writer.WriteBoundedInt(V, 2047);
        // 1023 is ten ones, and 1023 + 1024 = 2047 is not below the bound, so its eleventh bit is
        // skipped. The other values reach that step with a smaller sum and need the bit.
        ASSERT_EQ(Writer.Position - Before, V == 1023 ? 10 : 11) << V;
    }
    FBitStreamReader Reader = ReaderOf(Writer);
    for (uint32_t V = 0; V < 2047; ++V)
        ASSERT_EQ(Reader.ReadBoundedInt(2047), V);
    EXPECT_TRUE(Reader.IsAtEnd());
    EXPECT_EQ(Reader.Error, 0);
}

TEST(BitStream, BoundedIntThatDoesNotFitWritesNothing)
{
    FBitStreamWriter Writer(10);
    Writer.WriteBoundedInt(0, 255);
    EXPECT_EQ(Writer.Position, 8);
    Writer.WriteBoundedInt(1, 5); // 3 bits needed, 2 left, even though 1 takes only 2
    EXPECT_EQ(Writer.Error, 1);
    EXPECT_EQ(Writer.Position, 8);
    // A bound of 4 never needs more than two bits, which fit exactly. The Error raised before does
    // not stop the write.
    Writer.WriteBoundedInt(1, 4);
    EXPECT_EQ(Writer.Position, 10);
}

TEST(BitStream, ReaderUnderflowYieldsZeros)
{
    const uint8_t Source[2] = {0xFF, 0xFF};
    FBitStreamReader Reader(Source, 12);
    uint8_t Skip = 0;
    Reader.TransferBits(&Skip, 4);
    EXPECT_EQ(Skip, 0x0F);
    // The 0xAA filler tells cleared bytes from untouched ones. 12 bits are asked for and 8 are
    // left, so nothing is delivered in part: two bytes are zeroed and the position stays at 4.
    // IsAtEnd is true all the same, so it also answers for a failed reader.
    uint8_t Data[3] = {0xAA, 0xAA, 0xAA};
    Reader.TransferBits(Data, 12);
    EXPECT_EQ(Reader.Error, 1);
    EXPECT_EQ(Data[0], 0);
    EXPECT_EQ(Data[1], 0);
    EXPECT_EQ(Data[2], 0xAA) << "only (12 + 7) / 8 bytes are the destination";
    EXPECT_TRUE(Reader.IsAtEnd());
    EXPECT_EQ(Reader.Position, 4);

    // A bounded int running past the end keeps the bits read so far.
    const uint8_t Low = 0x03;
    FBitStreamReader Short(&Low, 2);
    // A bound of 256 asks for 8 bits and 2 exist, so 1 + 2 = 3 comes back together with the error.
    EXPECT_EQ(Short.ReadBoundedInt(256), 3u);
    EXPECT_EQ(Short.Error, 1);

    FBitStreamReader Empty;
    EXPECT_TRUE(Empty.IsAtEnd());
    EXPECT_EQ(Empty.Error, 0);
    EXPECT_FALSE(Empty.NextBit());
    EXPECT_EQ(Empty.Error, 1);

    // Asking for more bytes than any bit stream holds is an underflow too.
    std::vector<uint8_t> Big(10000, 0xEE);
    FBitStreamReader Full(Source, 16);
    Full.TransferBytes(Big.data(), 10000);
    EXPECT_EQ(Full.Error, 1);
    EXPECT_EQ(Big[9999], 0);
}

TEST(BitStream, ReaderTakesSingleBitsAndRuns)
{
    const uint8_t Source[3] = {0b10110010, 0b01011100, 0b00000001};
    FBitStreamReader Reader(Source, 17);
    EXPECT_FALSE(Reader.NextBit());
    EXPECT_TRUE(Reader.NextBit());
    uint8_t One = 0xFF;
    Reader.TransferBits(&One, 1);
    EXPECT_EQ(One, 0);
    uint8_t Run[2] = {};
    // Thirteen bits from bit 3 are the upper five of the first byte and the whole second byte.
    // 0x16 | 0x80 gives 0x96, and the five bits left over give 0x0B.
    Reader.TransferBits(Run, 13);
    // Stream bits 3..15 of the source.
    EXPECT_EQ(Run[0], uint8_t((0b10110010 >> 3) | (0b01011100 << 5)));
    EXPECT_EQ(Run[1], uint8_t(0b01011100 >> 3));
    EXPECT_EQ(Reader.GetBitsLeft(), 1);
    EXPECT_TRUE(Reader.NextBit());
    EXPECT_TRUE(Reader.IsAtEnd());
    EXPECT_EQ(Reader.Error, 0);
}

TEST(BitStream, RewindRestoresTheBufferAndState)
{
    FBitStreamWriter Writer(128);
    uint32_t Ones = 0xFFFFFFFF;
    Writer.TransferBits(&Ones, 13);
    const FBitStreamMark Mark = Writer.GetMark();
    const std::vector<uint8_t> Before(Writer.Buffer.begin(), Writer.Buffer.end());
    Writer.TransferBits(&Ones, 20);
    Writer.TransferBits(&Ones, 100); // overflows
    EXPECT_EQ(Writer.Error, 1);
    // Bits 13 to 32 hold ones at this point. The rewind has to clear them, as the comparison with
    // Before shows, yet keep the low five bits of byte 1 that were written before the mark.
    Writer.RewindTo(Mark);
    EXPECT_EQ(Writer.Position, 13);
    EXPECT_EQ(Writer.Error, 0);
    EXPECT_EQ(std::vector<uint8_t>(Writer.Buffer.begin(), Writer.Buffer.end()), Before);
    EXPECT_EQ(Writer.GetData()[1], 0x1F);
    EXPECT_EQ(Writer.GetData()[2], 0);

    // A single bit written after the rewind lands where the old ones were.
    Writer.AppendBit(false);
    Writer.AppendBit(true);
    EXPECT_EQ(Writer.GetData()[1], 0x1F | 0x40);

    FBitStreamMark Foreign;
    // A mark at 200 lies beyond both the current position and the limit of 128, so it is refused
    // with Error and the position stays at 15.
    Foreign.Position = 200;
    Writer.RewindTo(Foreign);
    EXPECT_EQ(Writer.Error, 1);
    EXPECT_EQ(Writer.Position, 15);
}

TEST(BitStream, TakeBitsFromAnotherReader)
{
    FRecordingAllocator Recorder;
    const uint8_t Source[4] = {0x5A, 0xC3, 0x81, 0x7E};
    FBitStreamReader From(Source, 32);
    uint8_t Skip = 0;
    From.TransferBits(&Skip, 3);

    FBitStreamReader To(Source, 8);
    To.Error = 1;
    FMemoryAllocator* Previous = GAllocator;
    GAllocator = &Recorder;
    // 20 bits need 3 bytes, and the array growth rule turns 3 into 3 + 1 + 32 = 36. The source
    // stands at bit 3, while the taken bits are read from position 0 of the target.
    To.TakeBitsFrom(From, 20);
    GAllocator = Previous;
    EXPECT_EQ(Recorder.Events, (FEvents{Freed(), Alloc(36, u"TArray::Add")}))
        << "released, then grown by the array rule";
    EXPECT_EQ(To.NumBits, 20);
    EXPECT_EQ(To.Position, 0);
    EXPECT_EQ(To.Error, 0);
    EXPECT_EQ(From.Position, 23);
    for (int32_t I = 0; I < 20; ++I)
        ASSERT_EQ(To.NextBit(), bool((Source[(I + 3) >> 3] >> ((I + 3) & 7)) & 1)) << I;
    EXPECT_TRUE(To.IsAtEnd());

    // More than the source holds: the source fails and the bits are zero.
    FBitStreamReader Again(Source, 8);
    // Only 32 - 23 = 9 bits remain and 20 are wanted. The error falls on the source, while the
    // target still counts 20 bits.
    Again.LoadFrom(From, 20);
    EXPECT_EQ(From.Error, 1);
    EXPECT_EQ(Again.NumBits, 20);
    EXPECT_FALSE(Again.NextBit());

    Again.TakeBitsFrom(From, 70000);
    EXPECT_EQ(Again.Error, 1);
    EXPECT_EQ(Again.NumBits, 0);
}

// Strings, numbers and bounded ints mixed at odd bit offsets come back as
// written; a hostile string length on a bit stream allocates little.
TEST(BitStream, MixedFieldsRoundTrip)
{
    std::mt19937 Random(3);
    FBitStreamWriter Writer(8000);
    std::vector<uint32_t> Values, Maxima;
    FString Text(u"net \u00E9\u4E2D");
    for (int32_t I = 0; I < 100; ++I)
    {
        // At least 1, which keeps the modulo below valid. Value stays under the maximum, as an
        // exact round trip requires, and the single bit appended after it shifts the alignment of
        // later fields.
        const uint32_t Maximum = 1 + Random() % 1000;
        uint32_t Value = Random() % Maximum;
        Values.push_back(Value);
        Maxima.push_back(Maximum);
        Writer.TransferBoundedInt(Value, Maximum);
        Writer.AppendBit(I & 1);
    }
    int32_t Number = -123456;
    Writer << Text << Number;
    EXPECT_EQ(Writer.Error, 0);

    FBitStreamReader Reader = ReaderOf(Writer);
    for (size_t I = 0; I < Values.size(); ++I)
    {
        uint32_t Value = 0;
        Reader.TransferBoundedInt(Value, Maxima[I]);
        ASSERT_EQ(Value, Values[I]);
        ASSERT_EQ(Reader.NextBit(), bool(I & 1));
    }
    FString Back;
    int32_t BackNumber = 0;
    Reader << Back << BackNumber;
    EXPECT_EQ(std::u16string(*Back), std::u16string(*Text));
    EXPECT_EQ(BackNumber, Number);
    EXPECT_TRUE(Reader.IsAtEnd());
    EXPECT_EQ(Reader.Error, 0);

    FRecordingAllocator Recorder;
    FBitStreamWriter Hostile(64);
    // Only this length is written, with no characters behind it, so reading the string must fail.
    // The loop at the end caps a request at 131072 bytes, far less than the length asks for.
    int32_t Length = 0x3FFFFFFF;
    SerializeCompactIndex(Hostile, Length);
    FBitStreamReader HostileReader = ReaderOf(Hostile);
    FString Victim(u"v");
    FMemoryAllocator* Previous = GAllocator;
    GAllocator = &Recorder;
    HostileReader << Victim;
    GAllocator = Previous;
    EXPECT_EQ(HostileReader.Error, 1);
    for (const FAllocationEvent& Event : Recorder.Events)
        EXPECT_LE(Event.Size, 65536u * 2);
}

TEST(BitStream, CopiesAreWholeAndIndependent)
{
    FBitStreamWriter Writer(100);
    uint8_t Byte = 0xA5;
    Writer << Byte;
    Writer.MaxStringLength = 7;
    FBitStreamWriter Copy(Writer);
    EXPECT_EQ(Copy.Position, 8);
    EXPECT_EQ(Copy.MaxBits, 100);
    EXPECT_EQ(Copy.MaxStringLength, 7);
    EXPECT_TRUE(Copy.IsSaving());
    EXPECT_NE(Copy.GetData(), Writer.GetData());
    EXPECT_EQ(Copy.GetData()[0], 0xA5);
    // Lands in bit 8, the lowest of byte 1. The original's byte 1 staying 0 proves that the
    // buffers are separate.
    Copy.AppendBit(true);
    EXPECT_EQ(Writer.Position, 8);
    EXPECT_EQ(Writer.GetData()[1], 0);

    FBitStreamWriter Assigned(8);
    Assigned.AppendBit(true);
    Assigned = Copy;
    EXPECT_EQ(Assigned.Position, 9);
    EXPECT_EQ(Assigned.GetData()[1], 1);
    EXPECT_EQ(Assigned.Buffer.Num(), 16);

    FBitStreamReader Reader(Writer.GetData(), 8);
    Reader.NextBit();
    Reader.Error = 1;
    FBitStreamReader ReaderCopy(Reader);
    EXPECT_EQ(ReaderCopy.Position, 1);
    EXPECT_EQ(ReaderCopy.NumBits, 8);
    EXPECT_EQ(ReaderCopy.Error, 1);
    EXPECT_TRUE(ReaderCopy.IsLoading());
    EXPECT_NE(ReaderCopy.GetData(), Reader.GetData());
    FBitStreamReader ReaderAssigned;
    ReaderAssigned = ReaderCopy;
    // Resets the copied error on this reader alone. One bit is already consumed, so the seven left
    // of 0xA5 come out as 0x52.
    ReaderAssigned.Error = 0;
    uint8_t Rest = 0;
    ReaderAssigned.TransferBits(&Rest, 7);
    EXPECT_EQ(Rest, 0xA5 >> 1);
    EXPECT_EQ(Reader.Position, 1);
}
