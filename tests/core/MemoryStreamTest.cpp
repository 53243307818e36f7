/*
 * Drives an in-memory writer and reader over small byte arrays and checks position, size, bytes
 * and the error count after each step. The writer half builds one array by appending and seeking
 * back, and the final comparison covers its whole history. The reader half shares one Buffer
 * between its reads, so the order of the steps matters: a later check sees what earlier reads left
 * there.
 */
#include "core/MemoryStream.h"
#include "core/SerializeTypes.h"

#include "core/SerialTestStreams.h"

#include <gtest/gtest.h>

TEST(MemoryWriter, AppendsAndOverwritesAfterSetPosition)
{
    TArray<uint8_t> Bytes = MakeBytes({0xAA});
    FMemoryWriter Writer(Bytes);
    EXPECT_TRUE(Writer.IsSaving());
    // The writer opens behind the byte already there, so it appends.
    EXPECT_EQ(Writer.GetPosition(), 1);
    uint32_t Placeholder = 0;
    Writer << Placeholder;
    uint16_t Tail = 0xBBCC;
    Writer << Tail;
    EXPECT_EQ(Writer.GetTotalSize(), 7);

    // Write back over the placeholder, then return to the end.
    Writer.SetPosition(1);
    uint32_t Real = 0x11223344;
    Writer << Real;
    EXPECT_EQ(Writer.GetPosition(), 5);
    Writer.SetPosition(Writer.GetTotalSize());
    uint8_t Last = 0xDD;
    Writer << Last;
    EXPECT_EQ(ToVector(Bytes), (std::vector<uint8_t>{0xAA, 0x44, 0x33, 0x22, 0x11, 0xCC, 0xBB, 0xDD}));
    EXPECT_EQ(Writer.Error, 0);

    // 8, just past the last byte, is the highest legal position; 9 leaves the position alone.
    Writer.SetPosition(9);
    EXPECT_EQ(Writer.Error, 1);
    EXPECT_EQ(Writer.GetPosition(), 8);

    FMemoryWriter Fresh(Bytes, true);
    EXPECT_EQ(Fresh.GetPosition(), 0);
    EXPECT_EQ(Bytes.Num(), 0);
}

TEST(MemoryReader, NeverReadsOutsideItsBytes)
{
    const TArray<uint8_t> Bytes = MakeBytes({1, 2, 3});
    FMemoryReader Reader(Bytes);
    EXPECT_TRUE(Reader.IsLoading());
    EXPECT_EQ(Reader.GetTotalSize(), 3);

    // The 9s show which bytes a read has touched.
    uint8_t Buffer[8] = {9, 9, 9, 9, 9, 9, 9, 9};
    Reader.TransferBytes(Buffer, 2);
    EXPECT_EQ(Buffer[1], 2);
    EXPECT_EQ(Reader.GetPosition(), 2);

    // Two asked, one left: zeroed, error, nothing consumed.
    Reader.TransferBytes(Buffer, 2);
    EXPECT_EQ(Buffer[0], 0);
    EXPECT_EQ(Buffer[1], 0);
    EXPECT_EQ(Buffer[2], 9);
    EXPECT_EQ(Reader.Error, 1);
    EXPECT_EQ(Reader.GetPosition(), 2);

    Reader.SetPosition(-1);
    EXPECT_EQ(Reader.GetPosition(), 2);
    Reader.SetPosition(4);
    EXPECT_EQ(Reader.GetPosition(), 2);
    Reader.SetPosition(3);
    EXPECT_TRUE(Reader.IsAtEnd());
    Reader.TransferBytes(Buffer, -5);
    EXPECT_EQ(Buffer[2], 9);

    FMemoryReader Empty(nullptr, 100);
    EXPECT_EQ(Empty.GetTotalSize(), 0);
    EXPECT_TRUE(Empty.IsAtEnd());
    Empty.TransferBytes(Buffer, 1);
    EXPECT_EQ(Empty.Error, 1);
}
