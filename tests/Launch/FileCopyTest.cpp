// Copies of the file service: plain copies and the chunked ".uz2" compression
// and expansion, on real files.

#include "Launch/Uz2Format.h"
#include "Launch/WindowsFileService.h"

#include "Launch/FileTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <unistd.h>
#include <zlib.h>

namespace
{

using FileCopyTest = TempFolderTest;

// Only Replace is on by default. Compression 0 copies plainly, 1 packs and 2 expands. The service
// itself adds ".uz2", to Dest when packing and to Source when expanding, so tests pass both names
// without it.
int32_t Copy(const std::u16string& Dest, const std::u16string& Source, int32_t Replace = 1, int32_t EvenIfReadOnly = 0,
             int32_t KeepAttributes = 0, int32_t Compression = 0, FCopyProgress* Progress = nullptr)
{
    return GWindowsFileService.DuplicateFile(Dest.c_str(), Source.c_str(), Replace, EvenIfReadOnly, KeepAttributes,
                                             Compression, Progress);
}

// Passing one of these also changes how a plain copy runs: it then goes block by block and reports
// read and write failures with their own codes.
class FRecordingProgress final : public FCopyProgress
{
public:
    std::vector<float> Fractions;
    // Returning false cancels the copy. Tests replace this to cancel at a chosen fraction or to
    // disturb the source file while the copy runs.
    std::function<bool(float)> Answer = [](float) { return true; };

    bool Poll(float Fraction) override
    {
        // Recorded before answering, so the poll that cancels is counted too.
        Fractions.push_back(Fraction);
        return Answer(Fraction);
    }
};

// Lowest byte first. The shift is done on the unsigned value so that negative sizes keep their bit
// pattern: -8 becomes F8 FF FF FF.
void PutInt32(FBytes& Out, int32_t Value)
{
    for (int I = 0; I < 4; ++I)
        Out.push_back(uint8_t(uint32_t(Value) >> (8 * I)));
}

// Reads what PutInt32 writes. There is no bounds check, so the caller must have Offset + 4 bytes
// within In.
int32_t GetInt32(const FBytes& In, size_t Offset)
{
    return int32_t(uint32_t(In[Offset]) | uint32_t(In[Offset + 1]) << 8 | uint32_t(In[Offset + 2]) << 16 |
                   uint32_t(In[Offset + 3]) << 24);
}

// Packs all of Data into one zlib stream with no chunk limit, which lets tests build streams
// larger than the format allows.
FBytes ZlibCompress(const FBytes& Data)
{
    // compress needs room for the worst case up front, then overwrites Size with the length it
    // really used. The resize below depends on that.
    uLongf Size = compressBound(uLong(Data.size()));
    FBytes Out(Size);
    EXPECT_EQ(compress(Out.data(), &Size, Data.data(), uLong(Data.size())), Z_OK);
    Out.resize(Size);
    return Out;
}

// One chunk with the sizes it claims and the bytes it carries.
FBytes Chunk(int32_t Compressed, int32_t Uncompressed, const FBytes& Body)
{
    // The claimed sizes are not compared with Body, so callers can make them disagree. The header
    // is 8 bytes, compressed size first.
    FBytes Out;
    PutInt32(Out, Compressed);
    PutInt32(Out, Uncompressed);
    Out.insert(Out.end(), Body.begin(), Body.end());
    return Out;
}

// Both sizes are true here, but Data may still exceed the chunk limit, as the 40000 byte test
// needs.
FBytes HonestChunk(const FBytes& Data)
{
    const FBytes Body = ZlibCompress(Data);
    return Chunk(int32_t(Body.size()), int32_t(Data.size()), Body);
}

// Chunks simply follow one another in a ".uz2" file, so joining them makes a whole file.
FBytes Concat(std::initializer_list<FBytes> Parts)
{
    FBytes Out;
    for (const FBytes& Part : Parts)
        Out.insert(Out.end(), Part.begin(), Part.end());
    return Out;
}

} // namespace

// ---------------------------------------------------------------------------
// Plain copies

TEST_F(FileCopyTest, PlainCopyCopiesAndLeavesNothingBehind)
{
    const FBytes Bytes = PatternBytes(100000);
    WriteFile("source.bin", Bytes);
    // The source is asked for in another case than it has on disk, so the name lookup must ignore
    // case.
    EXPECT_EQ(Copy(P(u"copy.bin"), P(u"SOURCE.bin")), COPY_OK);
    EXPECT_EQ(ReadFile("copy.bin"), Bytes);
    EXPECT_EQ(Entries(), (std::vector<std::string>{"copy.bin", "source.bin"}));
}

// Without a progress object a plain copy gives COPY_MiscFail for each of these failures;
// StreamCopyResultCodes covers the path that tells reading from writing.
TEST_F(FileCopyTest, PlainCopyFailuresAreOneAndKeepTheDestination)
{
    WriteFile("source.bin", "new contents");
    WriteFile("dest.bin", "old contents");

    EXPECT_EQ(Copy(P(u"dest.bin"), P(u"source.bin"), 0), COPY_MiscFail); // no replacing
    EXPECT_EQ(ReadText("dest.bin"), "old contents");

    // Replacing is allowed here, so the old contents survive only if the missing source is noticed
    // before the destination is emptied.
    EXPECT_EQ(Copy(P(u"dest.bin"), P(u"missing.bin"), 1), COPY_MiscFail);
    EXPECT_EQ(ReadText("dest.bin"), "old contents");

    // The copy does not create missing folders.
    EXPECT_EQ(Copy(P(u"NoFolder\\dest.bin"), P(u"source.bin")), COPY_MiscFail);

    // Replace alone does not overcome a read-only destination; EvenIfReadOnly is needed as well.
    // The replaced file ends up writable because KeepAttributes is 0.
    MakeReadOnly("dest.bin");
    EXPECT_EQ(Copy(P(u"dest.bin"), P(u"source.bin"), 1, 0), COPY_MiscFail);
    EXPECT_EQ(ReadText("dest.bin"), "old contents");
    EXPECT_EQ(Copy(P(u"dest.bin"), P(u"source.bin"), 1, 1), COPY_OK);
    EXPECT_EQ(ReadText("dest.bin"), "new contents");
    EXPECT_FALSE(IsReadOnly("dest.bin"));
    EXPECT_EQ(Entries(), (std::vector<std::string>{"dest.bin", "source.bin"}));
}

TEST_F(FileCopyTest, KeepAttributesCarriesReadOnlyAlong)
{
    WriteFile("source.bin", "x");
    MakeReadOnly("source.bin");
    EXPECT_EQ(Copy(P(u"kept.bin"), P(u"source.bin"), 1, 0, 1), COPY_OK);
    EXPECT_TRUE(IsReadOnly("kept.bin"));
    // Without KeepAttributes the copy is writable even though its source is not.
    EXPECT_EQ(Copy(P(u"cleared.bin"), P(u"source.bin"), 1, 0, 0), COPY_OK);
    EXPECT_FALSE(IsReadOnly("cleared.bin"));
}

// The two names differ only in case and mean one file. Emptying the destination before reading the
// source would lose the contents.
TEST_F(FileCopyTest, CopyOntoItselfKeepsTheContents)
{
    const FBytes Bytes = PatternBytes(50000);
    WriteFile("same.bin", Bytes);
    EXPECT_EQ(Copy(P(u"SAME.BIN"), P(u"same.bin")), COPY_OK);
    EXPECT_EQ(ReadFile("same.bin"), Bytes);
}

// Empty input makes no chunks, and the format has no file header, so the packed file has zero
// bytes and must still expand successfully.
TEST_F(FileCopyTest, EmptyFilesCopyCompressAndExpand)
{
    WriteFile("empty", FBytes());
    EXPECT_EQ(Copy(P(u"plain"), P(u"empty")), COPY_OK);
    EXPECT_EQ(Copy(P(u"packed"), P(u"empty"), 1, 0, 0, 1), COPY_OK);
    EXPECT_EQ(ReadFile("packed.uz2").size(), 0u);
    EXPECT_EQ(Copy(P(u"unpacked"), P(u"packed"), 1, 0, 0, 2), COPY_OK);
    EXPECT_EQ(ReadFile("unpacked").size(), 0u);
    EXPECT_EQ(ReadFile("plain").size(), 0u);
}

// 3 is one past the known modes. The call must fail without creating the destination.
TEST_F(FileCopyTest, UnknownCompressionIsRefused)
{
    WriteFile("source.bin", "x");
    EXPECT_EQ(Copy(P(u"dest.bin"), P(u"source.bin"), 1, 0, 0, 3), COPY_MiscFail);
    EXPECT_FALSE(Exists("dest.bin"));
}

// ---------------------------------------------------------------------------
// Compression and expansion

TEST_F(FileCopyTest, SeventyThousandBytesMakeThreeChunksAndExpandExactly)
{
    // 70000 = 2 * 32768 + 4464, which gives the three sizes expected below. Pattern bytes barely
    // repeat, so a chunk written at the wrong offset would show.
    const FBytes Bytes = PatternBytes(70000, 3);
    WriteFile("big.bin", Bytes);
    std::filesystem::create_directories(S("Out"));
    ASSERT_EQ(Copy(P(u"OUT\\big.bin"), P(u"big.bin"), 1, 0, 0, 1), COPY_OK);
    EXPECT_EQ(Entries("Out"), std::vector<std::string>{"big.bin.uz2"});

    const FBytes Packed = ReadFile("Out/big.bin.uz2");
    std::vector<int32_t> Sizes;
    size_t Offset = 0;
    // Walks the file header by header. The condition keeps both size reads within the file.
    while (Offset + 8 <= Packed.size())
    {
        const int32_t Compressed = GetInt32(Packed, Offset);
        Sizes.push_back(GetInt32(Packed, Offset + 4));
        EXPECT_GT(Compressed, 0);
        EXPECT_LE(Compressed, Uz2MaxCompressedSize);
        Offset += 8 + size_t(Compressed);
    }
    // Equal only if the last body ends exactly at the end of the file, with no stray bytes after
    // it.
    EXPECT_EQ(Offset, Packed.size());
    EXPECT_EQ(Sizes, (std::vector<int32_t>{32768, 32768, 4464}));

    // Finds Out/big.bin.uz2 although both the folder and the file are named in another case.
    ASSERT_EQ(Copy(P(u"restored.bin"), P(u"out\\BIG.bin"), 1, 0, 0, 2), COPY_OK);
    EXPECT_EQ(ReadFile("restored.bin"), Bytes);
}

TEST_F(FileCopyTest, ProgressStartsAtZeroFollowsWholePercentsAndEndsAtOne)
{
    WriteFile("big.bin", CompressibleBytes(200000));
    FRecordingProgress Progress;
    ASSERT_EQ(Copy(P(u"big"), P(u"big.bin"), 1, 0, 0, 1, &Progress), COPY_OK);
    // 7 chunks: 0, then after each chunk (each is a new whole percentage,
    // the last one complete), then 1 for the finished copy.
    ASSERT_EQ(Progress.Fractions.size(), 9u);
    EXPECT_EQ(Progress.Fractions.front(), 0.0f);
    // Checks fractions 1 to 7. The ninth is left out because it repeats the 1 of the seventh
    // chunk.
    for (size_t I = 1; I + 1 < Progress.Fractions.size(); ++I)
        EXPECT_GT(Progress.Fractions[I], Progress.Fractions[I - 1]);
    EXPECT_EQ(Progress.Fractions[7], 1.0f);
    EXPECT_EQ(Progress.Fractions[8], 1.0f);
    // Progress counts source bytes read, not packed bytes written: one chunk of 200000 bytes is
    // 0.16384.
    EXPECT_FLOAT_EQ(Progress.Fractions[1], 32768.0f / 200000.0f);

    // Expansion measures the compressed source.
    FRecordingProgress Expanding;
    ASSERT_EQ(Copy(P(u"again.bin"), P(u"big"), 1, 0, 0, 2, &Expanding), COPY_OK);
    EXPECT_EQ(Expanding.Fractions.size(), 9u);
    EXPECT_EQ(ReadFile("again.bin"), CompressibleBytes(200000));

    // A plain copy with progress goes block by block too.
    FRecordingProgress Plain;
    // Nine polls again mean seven blocks, which fits the 32768 byte chunk size.
    ASSERT_EQ(Copy(P(u"plain.bin"), P(u"big.bin"), 1, 0, 0, 0, &Plain), COPY_OK);
    EXPECT_EQ(Plain.Fractions.size(), 9u);
}

TEST_F(FileCopyTest, CancellingStopsTheCopyAndLeavesNoFile)
{
    WriteFile("big.bin", PatternBytes(200000));
    FRecordingProgress AtStart;
    // The first poll comes at fraction 0, so refusing it stops the copy after a single call.
    AtStart.Answer = [](float) { return false; };
    EXPECT_EQ(Copy(P(u"copy"), P(u"big.bin"), 1, 0, 0, 1, &AtStart), COPY_Canceled);
    EXPECT_EQ(AtStart.Fractions.size(), 1u);

    FRecordingProgress Midway;
    // With 32768 byte steps 0 and 0.16384 pass and 0.32768 is refused, so output already exists by
    // then and has to be removed.
    Midway.Answer = [](float Fraction) { return Fraction < 0.3f; };
    EXPECT_EQ(Copy(P(u"copy"), P(u"big.bin"), 1, 0, 0, 1, &Midway), COPY_Canceled);
    EXPECT_EQ(Copy(P(u"copy"), P(u"big.bin"), 1, 0, 0, 0, &Midway), COPY_Canceled);
    EXPECT_EQ(Entries(), std::vector<std::string>{"big.bin"});
}

// Packing, expanding and a plain copy with progress share these codes: a missing source is a read
// failure, while a missing folder or a forbidden replacement is a write failure.
TEST_F(FileCopyTest, StreamCopyResultCodes)
{
    WriteFile("source.bin", "data");
    WriteFile("dest.bin", "old");
    FRecordingProgress Progress;
    EXPECT_EQ(Copy(P(u"x"), P(u"missing"), 1, 0, 0, 1), COPY_ReadFail);
    EXPECT_EQ(Copy(P(u"x"), P(u"missing"), 1, 0, 0, 2), COPY_ReadFail);
    EXPECT_EQ(Copy(P(u"x"), P(u"missing"), 1, 0, 0, 0, &Progress), COPY_ReadFail);
    EXPECT_EQ(Copy(P(u"NoFolder\\x"), P(u"source.bin"), 1, 0, 0, 1), COPY_WriteFail);
    EXPECT_EQ(Copy(P(u"dest.bin"), P(u"source.bin"), 0, 0, 0, 0, &Progress), COPY_WriteFail);
    EXPECT_EQ(ReadText("dest.bin"), "old");
    EXPECT_EQ(Entries(), (std::vector<std::string>{"dest.bin", "source.bin"}));
}

// The source shrinks during the copy: the next read fails.
TEST_F(FileCopyTest, ReadErrorMidwayIsTwoAndRemovesThePartialCopy)
{
    const FBytes Bytes = PatternBytes(200000);
    for (int32_t Compression : {0, 1})
    {
        SCOPED_TRACE(Compression);
        // Written anew for each mode, because the previous pass cut the file short.
        WriteFile("source.bin", Bytes);
        FRecordingProgress Progress;
        const std::string Path = S("source.bin");
        Progress.Answer = [&Path](float Fraction)
        {
            // The poll at 0 comes before any data is copied. Cutting at the next one leaves 40000
            // - 32768 = 7232 bytes where a full block is expected.
            if (Fraction > 0.0f)
            {
                EXPECT_EQ(truncate(Path.c_str(), 40000), 0);
            }
            // The copy is told to go on, so the failure must come from the read and not from a
            // cancel.
            return true;
        };
        EXPECT_EQ(Copy(P(u"dest.bin"), P(u"source.bin"), 1, 0, 0, Compression, &Progress), COPY_ReadFail);
        EXPECT_EQ(Entries(), std::vector<std::string>{"source.bin"});
    }
}

TEST_F(FileCopyTest, AChunkClaimingFortyThousandBytesIsMalformed)
{
    const FBytes Data = PatternBytes(40000);
    // The second chunk is a sound zlib stream with true sizes; only the limit of 32768 rules it
    // out. The good chunk before it makes expansion fail midway.
    WriteFile("bad.uz2", Concat({HonestChunk(PatternBytes(32768, 5)), HonestChunk(Data)}));
    // The second chunk's uncompressed size lies past the first header (8), the first body and its
    // own compressed size (4), hence body size + 12.
    EXPECT_EQ(GetInt32(ReadFile("bad.uz2"), GetInt32(ReadFile("bad.uz2"), 0) + 12), 40000);
    EXPECT_EQ(Copy(P(u"out.bin"), P(u"bad"), 1, 0, 0, 2), COPY_DecompFail);
    EXPECT_EQ(Entries(), std::vector<std::string>{"bad.uz2"});
}

// Whatever a chunk claims, expansion stops with 5, writes nothing, and
// leaves an existing destination as it was.
TEST_F(FileCopyTest, MalformedChunksAreRefused)
{
    const FBytes Small = PatternBytes(1000);
    const FBytes Body = ZlibCompress(Small);
    const int32_t BodySize = int32_t(Body.size());
    // The extra byte is included in the claimed compressed size, so only the check that the stream
    // ends with its body can catch it.
    FBytes Trailing = Body;
    Trailing.push_back(0);
    FBytes Corrupt = Body;
    Corrupt[Corrupt.size() / 2] ^= 0x55;
    // 40000 zeros pack into very few bytes. The row claims an allowed 32768, so the sizes look
    // valid and expansion itself must stop at the buffer's end.
    const FBytes Bomb = ZlibCompress(FBytes(40000, 0));
    const FBytes Good = HonestChunk(PatternBytes(32768, 9));

    struct Row
    {
        const char* Name;
        FBytes File;
    };
    // Most rows break one rule and keep the rest valid, so a dropped check shows under its own
    // name. The last two start with a good chunk, so they fail after some data was expanded.
    const std::vector<Row> Rows = {
        {"zero compressed size", Chunk(0, 1000, {})},
        {"negative compressed size", Chunk(-8, 1000, Body)},
        {"compressed size above the limit", Chunk(33097, 1000, FBytes(33097, 0))},
        {"zero uncompressed size", Chunk(BodySize, 0, Body)},
        {"negative uncompressed size", Chunk(BodySize, -1000, Body)},
        {"uncompressed size above the limit", Chunk(BodySize, 32769, Body)},
        {"states fewer bytes than it holds", Chunk(BodySize, 999, Body)},
        {"states more bytes than it holds", Chunk(BodySize, 1001, Body)},
        {"expands beyond the chunk buffer", Chunk(int32_t(Bomb.size()), 32768, Bomb)},
        {"bytes after the compressed stream", Chunk(BodySize + 1, 1000, Trailing)},
        {"corrupt compressed bytes", Chunk(BodySize, 1000, Corrupt)},
        {"truncated body", Chunk(BodySize, 1000, FBytes(Body.begin(), Body.end() - 1))},
        {"truncated header", FBytes{1, 2, 3, 4, 5}},
        {"good chunk then truncated header", Concat({Good, FBytes{1, 2, 3}})},
        {"good chunk then bad chunk", Concat({Good, Chunk(BodySize, 40000, Body)})},
    };
    for (const Row& Case : Rows)
    {
        SCOPED_TRACE(Case.Name);
        WriteFile("in.uz2", Case.File);
        WriteFile("out.bin", "previous");
        // EvenIfReadOnly is 1 below, so the copy may replace this file; a failed one must leave
        // both its contents and its read-only mode alone.
        MakeReadOnly("out.bin");
        EXPECT_EQ(Copy(P(u"out.bin"), P(u"in"), 1, 1, 0, 2), COPY_DecompFail);
        EXPECT_EQ(ReadText("out.bin"), "previous");
        EXPECT_TRUE(IsReadOnly("out.bin"));
        // Makes the file writable again so that the next row can rewrite it.
        chmod(S("out.bin").c_str(), 0644);
        EXPECT_EQ(Entries(), (std::vector<std::string>{"in.uz2", "out.bin"}));
        TArray<uint8_t> Out;
        // The in-memory expander must refuse the same bytes with the same code.
        EXPECT_EQ(ExpandUz2Memory(Case.File.data(), Case.File.size(), Out), COPY_DecompFail);
    }
}

// ---------------------------------------------------------------------------
// The format in memory

TEST(Uz2Format, HeaderIsTwoLittleEndianWords)
{
    uint8_t Bytes[Uz2HeaderSize];
    EncodeUz2ChunkHeader({0x01020304, 0x7FFF}, Bytes);
    const uint8_t Expected[] = {4, 3, 2, 1, 0xFF, 0x7F, 0, 0};
    EXPECT_EQ(std::memcmp(Bytes, Expected, 8), 0);
    const FUz2ChunkHeader Back = DecodeUz2ChunkHeader(Bytes);
    EXPECT_EQ(Back.CompressedSize, 0x01020304);
    EXPECT_EQ(Back.UncompressedSize, 0x7FFF);

    // The second word is 0x8000 = 32768, which is allowed, so the header is invalid only because
    // of its compressed size of -1.
    const uint8_t Negative[] = {0xFF, 0xFF, 0xFF, 0xFF, 0, 0x80, 0, 0};
    EXPECT_EQ(DecodeUz2ChunkHeader(Negative).CompressedSize, -1);
    EXPECT_FALSE(IsValidUz2ChunkHeader(DecodeUz2ChunkHeader(Negative)));
    // Both limits are inclusive, and 1 is the smallest size accepted for either field.
    EXPECT_TRUE(IsValidUz2ChunkHeader({Uz2MaxCompressedSize, Uz2ChunkSize}));
    EXPECT_TRUE(IsValidUz2ChunkHeader({1, 1}));
}

TEST(Uz2Format, MemoryRoundTripsAtChunkEdges)
{
    // Covers no chunk, a single byte, one short of a chunk, exactly one, one byte spilling into a
    // second, and several with a partial last one.
    for (size_t Size : {size_t(0), size_t(1), size_t(32767), size_t(32768), size_t(32769), size_t(100000)})
    {
        for (bool Random : {false, true})
        {
            SCOPED_TRACE(Size);
            const FBytes Data = Random ? PatternBytes(Size) : CompressibleBytes(Size);
            TArray<uint8_t> Packed, Unpacked;
            ASSERT_EQ(CompressUz2Memory(Data.data(), Data.size(), Packed), COPY_OK);
            EXPECT_EQ(Packed.Num() == 0, Size == 0);
            ASSERT_EQ(ExpandUz2Memory(Packed.GetData(), size_t(Packed.Num()), Unpacked), COPY_OK);
            ASSERT_EQ(size_t(Unpacked.Num()), Size);
            // An empty result has no bytes to compare, and its data pointer need not be usable, so
            // memcmp is skipped.
            EXPECT_TRUE(Size == 0 || std::memcmp(Unpacked.GetData(), Data.data(), Size) == 0);
        }
    }
}

// Incompressible data grows a little; the worst case still fits a chunk.
TEST(Uz2Format, IncompressibleChunkFitsTheCompressedLimit)
{
    const FBytes Data = PatternBytes(Uz2ChunkSize, 11);
    // The buffer is exactly as large as the limit, so the packed chunk has to fit it even though
    // it outgrows its input.
    std::vector<uint8_t> Out(Uz2MaxCompressedSize);
    const int32_t Size = CompressUz2Chunk(Data.data(), Uz2ChunkSize, Out.data());
    EXPECT_GT(Size, Uz2ChunkSize);
    EXPECT_LE(Size, Uz2MaxCompressedSize);
    EXPECT_EQ(CompressUz2Chunk(Data.data(), 0, Out.data()), -1);
    // Data holds only Uz2ChunkSize bytes, so the larger count must be refused before anything is
    // read. A count of zero is refused too, as empty input has no chunk.
    EXPECT_EQ(CompressUz2Chunk(Data.data(), Uz2ChunkSize + 1, Out.data()), -1);
}
