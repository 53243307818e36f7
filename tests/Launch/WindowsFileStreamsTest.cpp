/*
 * Checks the buffering of the reader and writer streams by watching their buffer start, buffer
 * count and position next to the real file. The streams are opened through the global file service
 * and cast to their concrete types to reach those values. Errors follow one pattern: the first
 * failure sets the stream's Error flag and logs a single line, and CloseStream then returns false.
 * The fixtures own both the stream and the output it reports to.
 */
#include "Launch/WindowsFileStreams.h"
#include "Launch/WindowsFileService.h"

#include "Launch/FileTestSupport.h"
#include "core/RecordingAllocator.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>

#include <unistd.h>

namespace
{

class FileReaderTest : public TempFolderTest
{
protected:
    // Writes the file and opens a reader on it.
    FWindowsFileReader* Open(const FBytes& Bytes)
    {
        WriteFile("data.bin", Bytes);
        // The new reader is opened before reset destroys the old one, so calling Open twice in a
        // test has two readers on the file for a moment.
        Stream.reset(GWindowsFileService.OpenForReading(P(u"data.bin").c_str(), 0, &Errors));
        return static_cast<FWindowsFileReader*>(Stream.get());
    }

    // Declared before Stream on purpose: members are destroyed in reverse order, so the output
    // outlives the stream that holds a pointer to it.
    FRecordingOutput Errors;
    FStreamPtr Stream;
};

class FileWriterTest : public TempFolderTest
{
protected:
    // Leaves the stream in the fixture, so a test can end it by CloseStream or by resetting Stream
    // and then look at the file.
    FWindowsFileWriter* Open(uint32_t Flags = 0)
    {
        Stream.reset(GWindowsFileService.OpenForWriting(P(u"out.bin").c_str(), Flags, &Errors));
        return static_cast<FWindowsFileWriter*>(Stream.get());
    }
    // Sees what has been handed to the system and not what waits in the buffer, which lets a test
    // tell when a flush happened. The file must exist, or file_size throws.
    int64_t SizeOnDisk() const { return int64_t(std::filesystem::file_size(S("out.bin"))); }

    FRecordingOutput Errors;
    FStreamPtr Stream;
};

} // namespace

// ---------------------------------------------------------------------------
// Reader

TEST_F(FileReaderTest, IsALoadingStreamOverTheWholeFile)
{
    FWindowsFileReader* Reader = Open(PatternBytes(3000));
    ASSERT_NE(Reader, nullptr);
    EXPECT_TRUE(Reader->IsLoading());
    EXPECT_FALSE(Reader->IsSaving());
    EXPECT_EQ(Reader->Version, 275);
    EXPECT_EQ(Reader->SecondVersion, 2000);
    EXPECT_EQ(Reader->GetTotalSize(), 3000);
    EXPECT_EQ(Reader->GetPosition(), 0);
}

// A small read at 1,020 takes the 4 bytes up to the 1,024 boundary, then
// refills from the boundary with a whole block or the rest of the file.
TEST_F(FileReaderTest, SmallReadAcrossABlockBoundaryRefillsFromTheBoundary)
{
    struct Row
    {
        size_t FileSize;
        // From 1,024 a file of 3,000 bytes still has 1,976, so a whole block of 1,024 is read; one
        // of 1,500 has just 476 left.
        int32_t SecondFill;
    };
    for (const Row& Case : {Row{3000, 1024}, Row{1500, 476}})
    {
        SCOPED_TRACE(Case.FileSize);
        const FBytes Bytes = PatternBytes(Case.FileSize);
        FWindowsFileReader* Reader = Open(Bytes);
        ASSERT_NE(Reader, nullptr);

        Reader->SetPosition(1020);
        EXPECT_EQ(Reader->GetBufferCount(), 0);
        // The hint is far larger than the buffer and gets clipped at the block boundary: 1,024 -
        // 1,020 = 4 bytes.
        Reader->PrefetchBytes(INT32_MAX);
        EXPECT_EQ(Reader->GetBufferStart(), 1020);
        EXPECT_EQ(Reader->GetBufferCount(), 4);

        uint8_t Dest[10];
        // Four bytes come from the buffer and six from the refill at 1,024, so the copy has to go
        // on across two fills.
        Reader->TransferBytes(Dest, 10);
        EXPECT_EQ(std::memcmp(Dest, Bytes.data() + 1020, 10), 0);
        EXPECT_EQ(Reader->GetPosition(), 1030);
        EXPECT_EQ(Reader->GetBufferStart(), 1024);
        EXPECT_EQ(Reader->GetBufferCount(), Case.SecondFill);
        EXPECT_EQ(Reader->Error, 0);
        EXPECT_TRUE(Errors.Lines.empty());
    }
}

TEST_F(FileReaderTest, LargeReadGoesStraightToTheFileThenASmallReadRefills)
{
    const FBytes Bytes = PatternBytes(5000);
    FWindowsFileReader* Reader = Open(Bytes);
    ASSERT_NE(Reader, nullptr);

    FBytes Dest(2000);
    Reader->TransferBytes(Dest.data(), 2000);
    EXPECT_EQ(Dest, FBytes(Bytes.begin(), Bytes.begin() + 2000));
    EXPECT_EQ(Reader->GetPosition(), 2000);
    EXPECT_EQ(Reader->GetBufferStart(), 2000);
    // The direct read leaves the buffer empty but moves its start along, so the next small read is
    // placed correctly.
    EXPECT_EQ(Reader->GetBufferCount(), 0);

    uint8_t One = 0;
    Reader->TransferBytes(&One, 1);
    EXPECT_EQ(One, Bytes[2000]);
    EXPECT_EQ(Reader->GetBufferStart(), 2000);
    EXPECT_EQ(Reader->GetBufferCount(), 48); // up to the boundary at 2,048
    EXPECT_TRUE(Errors.Lines.empty());
}

TEST_F(FileReaderTest, LargeReadFirstDrainsTheBuffer)
{
    const FBytes Bytes = PatternBytes(8000);
    FWindowsFileReader* Reader = Open(Bytes);
    ASSERT_NE(Reader, nullptr);
    uint8_t Small[100];
    Reader->TransferBytes(Small, 100);
    // The count stays at the size of the fill, not at what is left: 100 bytes are used and 924
    // still wait.
    EXPECT_EQ(Reader->GetBufferCount(), 1024);

    FBytes Dest(3000);
    // 924 bytes come out of the buffer first and the other 2,076 from the file. Skipping the first
    // part would put the wrong bytes at the front.
    Reader->TransferBytes(Dest.data(), 3000);
    EXPECT_EQ(Dest, FBytes(Bytes.begin() + 100, Bytes.begin() + 3100));
    EXPECT_EQ(Reader->GetPosition(), 3100);
    EXPECT_EQ(Reader->GetBufferCount(), 0);
}

TEST_F(FileReaderTest, ReadingPastTheEndReportsOnceAndKeepsWhatWasRead)
{
    const FBytes Bytes = PatternBytes(100);
    FWindowsFileReader* Reader = Open(Bytes);
    ASSERT_NE(Reader, nullptr);
    uint8_t Dest[80];
    Reader->TransferBytes(Dest, 50);
    // A known filler makes it visible that the 30 bytes beyond the end of the file are left alone.
    std::memset(Dest, 0xCD, sizeof(Dest));
    Reader->TransferBytes(Dest, 80);

    EXPECT_EQ(std::memcmp(Dest, Bytes.data() + 50, 50), 0);
    for (int I = 50; I < 80; ++I)
        EXPECT_EQ(Dest[I], 0xCD) << I;
    EXPECT_EQ(Reader->Error, 1);
    ASSERT_EQ(Errors.Lines.size(), 1u);
    // Position 100, 30 bytes still wanted, file size 100: the 50 bytes that were there have
    // already been delivered.
    EXPECT_EQ(Errors.Text(0), "ReadFile beyond EOF 100+30/100");
    EXPECT_EQ(Errors.Lines[0].Event, ErrorEventIndex);

    // The flag stays; later transfers do nothing and say nothing.
    Reader->TransferBytes(Dest, 10);
    // Seeking to a valid offset doesn't clear the flag, so a caller can't go on with a stream that
    // has failed once.
    Reader->SetPosition(0);
    Reader->TransferBytes(Dest, 10);
    EXPECT_EQ(Errors.Lines.size(), 1u);
    EXPECT_EQ(Reader->Error, 1);
    EXPECT_FALSE(Reader->CloseStream());
}

TEST_F(FileReaderTest, ShortDirectReadReportsCountAndLength)
{
    const FBytes Bytes = PatternBytes(1500);
    FWindowsFileReader* Reader = Open(Bytes);
    ASSERT_NE(Reader, nullptr);
    FBytes Dest(2000, 0xCD);
    Reader->TransferBytes(Dest.data(), 2000);
    EXPECT_EQ(FBytes(Dest.begin(), Dest.begin() + 1500), Bytes);
    EXPECT_EQ(Reader->Error, 1);
    ASSERT_EQ(Errors.Lines.size(), 1u);
    // rfind with position 0 is a "starts with" test; the error number after the last "=" depends
    // on the system and is left open.
    EXPECT_EQ(Errors.Text(0).rfind("ReadFile failed: Count=1500 Length=2000 Error=", 0), 0u) << Errors.Text(0);
}

// The file shrinks under the reader: the buffer fill comes up short.
TEST_F(FileReaderTest, ShortBufferFillReportsCountAndBufferCount)
{
    FWindowsFileReader* Reader = Open(PatternBytes(3000));
    ASSERT_NE(Reader, nullptr);
    // The reader keeps the size it saw on opening, 3,000, so it asks for a whole block at 1,024
    // and gets 1,030 - 1,024 = 6 bytes.
    ASSERT_EQ(truncate(S("data.bin").c_str(), 1030), 0);
    Reader->SetPosition(1024);
    uint8_t Dest[10];
    Reader->TransferBytes(Dest, 10);
    EXPECT_EQ(Reader->Error, 1);
    ASSERT_EQ(Errors.Lines.size(), 1u);
    EXPECT_EQ(Errors.Text(0).rfind("ReadFile failed: Count=6 BufferCount=1024 Error=", 0), 0u) << Errors.Text(0);
}

TEST_F(FileReaderTest, FailedSeekReportsOffsetSizeAndOldPosition)
{
    FWindowsFileReader* Reader = Open(PatternBytes(100));
    ASSERT_NE(Reader, nullptr);
    uint8_t Dest[7];
    Reader->TransferBytes(Dest, 7);
    Reader->SetPosition(-1);
    EXPECT_EQ(Reader->Error, 1);
    ASSERT_EQ(Errors.Lines.size(), 1u);
    EXPECT_EQ(Errors.Text(0).rfind("SetFilePointer Failed -1/100: 7 ", 0), 0u) << Errors.Text(0);
    // The position takes the requested value even though the seek failed, while the message
    // carries the old one, 7.
    EXPECT_EQ(Reader->GetPosition(), -1);
}

// Any mix of seeks, prefetch hints and reads of any size returns the file's
// bytes: prefetching never changes a result.
TEST_F(FileReaderTest, RandomAccessMatchesTheFile)
{
    const FBytes Bytes = PatternBytes(20000, 7);
    FWindowsFileReader* Reader = Open(Bytes);
    ASSERT_NE(Reader, nullptr);
    // A fixed seed makes a failing step come back when the same build runs again.
    std::mt19937 Random(42);
    int32_t Position = 0;
    FBytes Dest;
    for (int Step = 0; Step < 2000; ++Step)
    {
        switch (Random() % 4)
        {
        case 0:
            Position = int32_t(Random() % Bytes.size());
            Reader->SetPosition(Position);
            break;
        case 1: Reader->PrefetchBytes(int32_t(Random() % 3000)); break;
        default:
        {
            const int32_t Left = int32_t(Bytes.size()) - Position;
            // Mixes reads below 40 bytes with reads below 4,000, then folds the count into what is
            // left. At position 19,990 a drawn 25 becomes 25 % 11 = 3, so a read may be empty or
            // end exactly at the end of the file but never goes beyond it.
            const int32_t Count = int32_t(Random() % (Random() % 2 ? 40 : 4000)) % (Left + 1);
            Dest.assign(size_t(Count), 0);
            Reader->TransferBytes(Dest.data(), Count);
            ASSERT_TRUE(std::equal(Dest.begin(), Dest.end(), Bytes.begin() + Position)) << "step " << Step;
            Position += Count;
        }
        }
        ASSERT_EQ(Reader->GetPosition(), Position);
    }
    EXPECT_EQ(Reader->Error, 0);
    EXPECT_TRUE(Errors.Lines.empty());
    EXPECT_TRUE(Reader->CloseStream());
}

TEST_F(FileReaderTest, StreamsAreAllocatedWithTheirTags)
{
    WriteFile("data.bin", "abc");
    FRecordingAllocator Recorder;
    FMemoryAllocator* Previous = GAllocator;
    GAllocator = &Recorder;
    FSerializer* Reader = GWindowsFileService.OpenForReading(P(u"data.bin").c_str(), 0, &Errors);
    FSerializer* Writer = GWindowsFileService.OpenForWriting(P(u"out.bin").c_str(), 0, &Errors);
    // Deleted while the recorder is still installed, as the two frees are part of the expected
    // events.
    delete Reader;
    delete Writer;
    GAllocator = Previous;

    ASSERT_NE(Reader, nullptr);
    ASSERT_NE(Writer, nullptr);
    // The list is exact, so any further allocation through the global allocator while opening or
    // closing a stream would fail the test.
    const FEvents Expected{Alloc(sizeof(FWindowsFileReader), u"WindowsFileReader"),
                           Alloc(sizeof(FWindowsFileWriter), u"WindowsFileWriter"), Freed(), Freed()};
    EXPECT_EQ(Recorder.Events, Expected);
}

// ---------------------------------------------------------------------------
// Writer

TEST_F(FileWriterTest, AFullBufferIsWrittenOnlyWhenTheNextByteArrives)
{
    FWindowsFileWriter* Writer = Open();
    ASSERT_NE(Writer, nullptr);
    EXPECT_TRUE(Writer->IsSaving());
    const FBytes Bytes = PatternBytes(4097);

    // The cast is needed because TransferBytes serves loading and saving alike and takes a mutable
    // pointer; a writer only reads from it.
    Writer->TransferBytes(const_cast<uint8_t*>(Bytes.data()), 4096);
    EXPECT_EQ(Writer->GetBufferCount(), 4096);
    EXPECT_EQ(SizeOnDisk(), 0);

    Writer->TransferBytes(const_cast<uint8_t*>(Bytes.data() + 4096), 1);
    EXPECT_EQ(SizeOnDisk(), 4096);
    EXPECT_EQ(Writer->GetBufferCount(), 1);
    EXPECT_EQ(Writer->GetPosition(), 4097);

    EXPECT_TRUE(Writer->CloseStream());
    EXPECT_EQ(ReadFile("out.bin"), Bytes);
    EXPECT_TRUE(Errors.Lines.empty());
}

TEST_F(FileWriterTest, LargeWritesPassThroughTheBufferAndDeletingFlushes)
{
    FWindowsFileWriter* Writer = Open();
    ASSERT_NE(Writer, nullptr);
    const FBytes Bytes = PatternBytes(10000);
    Writer->TransferBytes(const_cast<uint8_t*>(Bytes.data()), 10000);
    EXPECT_EQ(SizeOnDisk(), 8192);
    // Two full buffers of 4,096 have gone out, and the remaining 1,808 bytes wait for the stream
    // to be destroyed.
    EXPECT_EQ(Writer->GetBufferCount(), 10000 - 8192);
    Stream.reset();
    EXPECT_EQ(ReadFile("out.bin"), Bytes);
}

TEST_F(FileWriterTest, SeekingBackOverwrites)
{
    FWindowsFileWriter* Writer = Open();
    ASSERT_NE(Writer, nullptr);
    std::string Text(20, 'a');
    Writer->TransferBytes(Text.data(), 20);
    // The 20 bytes are still in the buffer, so they must reach the file at their old place before
    // the position moves.
    Writer->SetPosition(5);
    EXPECT_EQ(Writer->GetPosition(), 5);
    char Patch[] = "XYZ";
    Writer->TransferBytes(Patch, 3);
    EXPECT_EQ(Writer->GetPosition(), 8);
    EXPECT_TRUE(Writer->CloseStream());
    EXPECT_EQ(ReadText("out.bin"), "aaaaaXYZaaaaaaaaaaaa");
}

TEST_F(FileWriterTest, FailedSeekReports)
{
    FWindowsFileWriter* Writer = Open();
    ASSERT_NE(Writer, nullptr);
    Writer->SetPosition(-1);
    EXPECT_EQ(Writer->Error, 1);
    ASSERT_EQ(Errors.Lines.size(), 1u);
    EXPECT_EQ(Errors.Text(0), "Error seeking file");
    EXPECT_EQ(Errors.Lines[0].Event, ErrorEventIndex);
    // Nothing was written, yet the close returns false, because it reports an earlier failed seek
    // too.
    EXPECT_FALSE(Writer->CloseStream());
}

// A device that refuses every write: the first failure is reported once,
// the rest of the data is dropped and the close says so.
TEST_F(FileWriterTest, WriteFailureReportsOnce)
{
    if (access("/dev/full", W_OK) != 0)
        GTEST_SKIP() << "no /dev/full";
    FStreamPtr Writer(GWindowsFileService.OpenForWriting(u"/dev/full", 0, &Errors));
    ASSERT_NE(Writer, nullptr);
    const FBytes Bytes = PatternBytes(20000);
    // 5,000 bytes overflow the 4,096-byte buffer, so the failure shows during the transfer and not
    // just at the close.
    Writer->TransferBytes(const_cast<uint8_t*>(Bytes.data()), 5000);
    EXPECT_EQ(Writer->Error, 1);
    Writer->TransferBytes(const_cast<uint8_t*>(Bytes.data()), 15000);
    Writer->FlushOutput();
    EXPECT_FALSE(Writer->CloseStream());
    ASSERT_EQ(Errors.Lines.size(), 1u);
    EXPECT_EQ(Errors.Text(0), "Error writing to file");
    EXPECT_EQ(Errors.Lines[0].Event, ErrorEventIndex);
}

TEST_F(FileWriterTest, WritesAfterCloseFailInsteadOfVanishing)
{
    FWindowsFileWriter* Writer = Open();
    ASSERT_NE(Writer, nullptr);
    char Text[] = "abc";
    Writer->TransferBytes(Text, 3);
    EXPECT_TRUE(Writer->CloseStream());
    // Three bytes would fit in the buffer unnoticed, so it is the second close that has to give
    // the loss away.
    Writer->TransferBytes(Text, 3);
    EXPECT_FALSE(Writer->CloseStream());
    EXPECT_EQ(ReadText("out.bin"), "abc");
    EXPECT_EQ(Errors.Lines.size(), 1u);
}
