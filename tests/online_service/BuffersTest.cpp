// The online kit's byte and bit buffers and sequence numbers: exact bit
// layouts, bounds, type tags, and the rebuilding of wrapped numbers.

#include "online_service/bdCore/bdBitBuffer.h"
#include "online_service/bdCore/bdByteBuffer.h"
#include "online_service/bdCore/bdLog.h"
#include "online_service/bdCore/bdSequenceNumber.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
// The log sink is a plain function pointer with no room for state, so captured lines live here,
// shared by the sink and the fixture.
std::vector<std::string> Lines;
void Capture(bdLogType, const char* Channel, const char* Area, const char* Text)
{
    // Channel and area are joined without a separator, so tests search for a piece of the text
    // instead of a whole line.
    Lines.push_back(std::string(Channel) + Area + ": " + Text);
}

class KitLog : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Cleared before the sink goes in, so that a line logged by an earlier test cannot satisfy
        // Logged.
        Lines.clear();
        bdSetLogSink(&Capture);
    }
    void TearDown() override { bdSetLogSink(nullptr); }
    // Finds the text inside any line kept since the last clear; neither order nor count is
    // checked.
    static bool Logged(const std::string& Text)
    {
        for (const std::string& Line : Lines)
            if (Line.find(Text) != std::string::npos)
                return true;
        return false;
    }
};

// A last byte that is only partly written is copied whole, together with its unused bits.
std::vector<uint8_t> BytesOf(const bdBitBuffer& Buffer)
{
    return std::vector<uint8_t>(Buffer.getData(), Buffer.getData() + Buffer.getDataSize());
}
} // namespace

using ByteBuffer = KitLog;
using BitBuffer = KitLog;
using SequenceNumber = KitLog;

TEST_F(ByteBuffer, ReadsAndWritesStopAtTheEndOfTheBlock)
{
    bdReference<bdByteBuffer> Buffer(new bdByteBuffer(6));
    // The low byte is stored first, which is why the block later compares equal to 1, 2, 3, 4.
    EXPECT_TRUE(Buffer->writeUInt32(0x04030201));
    // Four bytes do not fit in the two left. The refused write must leave the offset at 4, or the
    // 16-bit write below could not fill the block exactly.
    EXPECT_FALSE(Buffer->writeUInt32(7));
    EXPECT_TRUE(Logged("Could not write data to buffer. Insufficient space."));
    EXPECT_EQ(Buffer->getWriteOffset(), 4u);
    EXPECT_TRUE(Buffer->writeUInt16(0x0605));
    EXPECT_EQ(std::vector<uint8_t>(Buffer->getData(), Buffer->getData() + 6), (std::vector<uint8_t>{1, 2, 3, 4, 5, 6}));

    uint32_t Word = 0;
    uint16_t Half = 0;
    EXPECT_TRUE(Buffer->readUInt32(Word));
    EXPECT_EQ(Word, 0x04030201u);
    uint8_t Three[3];
    // Three bytes are asked for with two left. The refusal must consume nothing, so that
    // readUInt16 still gets both.
    EXPECT_FALSE(Buffer->read(Three, 3));
    EXPECT_TRUE(Logged("Could not read data from buffer. Insufficient data available."));
    EXPECT_EQ(Buffer->getReadOffset(), 4u);
    EXPECT_TRUE(Buffer->readUInt16(Half));
    EXPECT_EQ(Half, 0x0605);
}

TEST_F(BitBuffer, HeaderTagsAndValuesHaveTheirExactBits)
{
    bdBitBuffer Checked(0, true);
    EXPECT_EQ(BytesOf(Checked), (std::vector<uint8_t>{0x01}));
    EXPECT_EQ(Checked.getReadPosition(), 1u);
    bdBitBuffer Unchecked(0, false);
    EXPECT_EQ(BytesOf(Unchecked), (std::vector<uint8_t>{0x00}));

    Checked.writeUChar8(0xAB);
    // 14 bits are 1 header bit, 5 tag bits and 8 value bits, filled from the low end of each byte.
    // 0xC7 holds the header 1, the tag 3 and the low two bits of 0xAB; 0x2A is 0xAB >> 2.
    EXPECT_EQ(Checked.getWrittenLength(), 14u);
    EXPECT_EQ(BytesOf(Checked), (std::vector<uint8_t>{0xC7, 0x2A}));

    // Ranged values: no bits for an empty range, 5 for 0..31, 1 for 0..1.
    for (const auto& [Begin, End, Bits] :
         std::vector<std::tuple<uint32_t, uint32_t, uint32_t>>{{7, 7, 0}, {0, 31, 5}, {0, 1, 1}, {10, 1033, 10}})
    {
        bdBitBuffer Buffer(0, false);
        // The top of the range is the hardest value to fit: 1033 lies 1023 above 10, the largest
        // distance 10 bits can hold. The 1 added in the check is the header bit.
        Buffer.writeRangedUInt32(End, Begin, End, false);
        EXPECT_EQ(Buffer.getWrittenLength(), 1 + Bits) << Begin << ".." << End;
    }
}

TEST_F(BitBuffer, EveryTypedValueReadsBackAndAMismatchingTagIsReported)
{
    bdBitBuffer Out(0, true);
    Out.writeBool(true);
    Out.writeUInt16(0xBEEF);
    Out.writeInt32(-5);
    Out.writeUInt32(0xDEADBEEF);
    Out.writeInt64(-1234567890123LL);
    Out.writeUInt64(0xFEDCBA9876543210ull);
    Out.writeString("lobby", 100);
    const uint8_t Blob[] = {1, 2, 3};
    Out.writeBlob(Blob, 3);
    Out.writeRangedUInt32(500, 100, 900);

    // The length is in bits, so the reader ends at the last bit written, not at the end of the
    // last byte. Values must be read in the order they were written.
    bdBitBuffer In(Out.getData(), Out.getWrittenLength(), true);
    EXPECT_TRUE(In.isTypeChecked());
    bool Flag = false;
    uint16_t U16 = 0;
    int32_t I32 = 0;
    uint32_t U32 = 0;
    int64_t I64 = 0;
    uint64_t U64 = 0;
    char Text[16] = {};
    uint8_t BlobIn[8] = {};
    // Goes in as the room available, 8, and comes back as the blob's real length, 3.
    uint32_t BlobLength = sizeof(BlobIn);
    uint32_t Ranged = 0;
    EXPECT_TRUE(In.readBool(Flag) && Flag);
    EXPECT_TRUE(In.readUInt16(U16));
    EXPECT_EQ(U16, 0xBEEF);
    EXPECT_TRUE(In.readInt32(I32));
    EXPECT_EQ(I32, -5);
    EXPECT_TRUE(In.readUInt32(U32));
    EXPECT_EQ(U32, 0xDEADBEEFu);
    EXPECT_TRUE(In.readInt64(I64));
    EXPECT_EQ(I64, -1234567890123LL);
    EXPECT_TRUE(In.readUInt64(U64));
    EXPECT_EQ(U64, 0xFEDCBA9876543210ull);
    EXPECT_TRUE(In.readString(Text, sizeof(Text)));
    EXPECT_STREQ(Text, "lobby");
    EXPECT_TRUE(In.readBlob(BlobIn, BlobLength));
    EXPECT_EQ(BlobLength, 3u);
    EXPECT_TRUE(In.readRangedUInt32(Ranged, 100, 900));
    EXPECT_EQ(Ranged, 500u);
    // Every value has been consumed, so one more read has to fail and leave readFailed set.
    EXPECT_FALSE(In.readBool(Flag));
    EXPECT_TRUE(In.readFailed());

    // A fresh reader starts at the first value again, which is a Bool, so asking for a UInt32
    // trips over the tag.
    bdBitBuffer Wrong(Out.getData(), Out.getWrittenLength(), true);
    EXPECT_FALSE(Wrong.readUInt32(U32));
    EXPECT_TRUE(Logged("Expected: UInt32 , read: Bool"));
}

TEST_F(BitBuffer, StringsBlobsAndTagsFollowTheirRules)
{
    bdBitBuffer Out(0, true);
    Out.writeString("abcdef", 100);
    Out.writeBlob("12345", 5);
    bdBitBuffer In(Out.getData(), Out.getWrittenLength(), true);
    char Small[4];
    // The text is cut to three characters and a terminator, yet the whole string is consumed: the
    // blob read next gets as far as its size check.
    EXPECT_TRUE(In.readString(Small, sizeof(Small)));
    EXPECT_STREQ(Small, "abc");
    uint8_t Blob[5];
    // This number is the limit that counts, not the array's size: five bytes are refused for a
    // stated room of four.
    uint32_t Length = 4;
    EXPECT_FALSE(In.readBlob(Blob, Length));
    EXPECT_TRUE(Logged("Reading BLOB failed. Buffer too small."));

    // An unchecked stream has no tags to consume.
    bdBitBuffer Unchecked(0, false);
    EXPECT_TRUE(Unchecked.readDataType(BD_BB_BLOB_TYPE));
    EXPECT_EQ(Unchecked.getReadPosition(), 1u);

    char Name[32];
    EXPECT_EQ(bdBitBuffer::getDataTypeName(17, Name, sizeof(Name)), 6u);
    EXPECT_STREQ(Name, "String");
    bdBitBuffer::getDataTypeName(25, Name, sizeof(Name));
    EXPECT_STREQ(Name, "Unknown Type");
    bdBitBuffer::getDataTypeName(-1, Name, sizeof(Name));
    EXPECT_STREQ(Name, "NoType");
    // The size includes the terminator, so 3 leaves room for two characters.
    bdBitBuffer::getDataTypeName(19, Name, 3);
    EXPECT_STREQ(Name, "Bl");

    // Appending needs the same kind of stream.
    bdBitBuffer Other(0, false);
    EXPECT_FALSE(Out.appendBuffer(Other));
    bdBitBuffer Tail(0, true);
    Tail.writeUInt32(77);
    bdBitBuffer Head(0, true);
    // The read below works only if Tail's tag directly follows Head's header bit, so Tail's own
    // header bit must not be copied in.
    EXPECT_TRUE(Head.appendBuffer(Tail));
    uint32_t Value = 0;
    EXPECT_TRUE(Head.readUInt32(Value));
    EXPECT_EQ(Value, 77u);
}

TEST_F(BitBuffer, ReadsNeverPassTheWrittenBits)
{
    const uint8_t Bytes[] = {0xFF, 0xFF};
    // Nine bits are the header and eight value bits. The array holds seven more, but they lie past
    // the stated length and must stay out of reach.
    bdBitBuffer In(Bytes, 9, true);
    uint8_t Value = 0;
    EXPECT_TRUE(In.readBits(&Value, 8));
    EXPECT_FALSE(In.readBits(&Value, 1));
    EXPECT_EQ(In.getReadPosition(), 9u);
    bdBitBuffer Empty(Bytes, 0, true);
    EXPECT_FALSE(Empty.readBits(&Value, 1));
}

TEST_F(SequenceNumber, WrappedNumbersAreRebuiltAgainstTheirReference)
{
    struct Case
    {
        // With 16 bits, numbers wrap at 65536 and the candidate nearest the reference wins. For
        // 65530 and 3 that is 65539, 9 ahead; for 5 and 65534 it is -2, 7 behind. 32768 is equally
        // far both ways from 0, hence the warning.
        int32_t Reference, Value, Expected;
        bool Warned;
    } Cases[] = {{65536 - 6, 3, 65536 + 3, false}, {5, 65536 - 2, -2, false}, {100, 90, 90, false},
                 {0, 32768, 32768, true},          {-1, 7, 7, false},         {70000, 70000 - 65536, 70000, false}};
    for (const Case& C : Cases)
    {
        // Emptied for each case, or one warning would count for all later ones.
        Lines.clear();
        const bdSequenceNumber Number(bdSequenceNumber(C.Reference), C.Value, 16);
        EXPECT_EQ(Number.getValue(), C.Expected) << C.Reference << " " << C.Value;
        EXPECT_EQ(Logged("Sequence numbers are too far away"), C.Warned);
    }
    bdSequenceNumber Counter(5);
    // The postfix form returns the value from before the step.
    EXPECT_EQ((Counter++).getValue(), 5);
    EXPECT_EQ(Counter.getValue(), 6);
}
