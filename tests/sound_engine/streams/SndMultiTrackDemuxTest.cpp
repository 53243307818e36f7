/*
 * Checks the demultiplexer that splits one interleaved input into separate byte tracks. FStream
 * builds the input by hand, with fields that falsify single header values, and ReadTrack drains
 * one track through the reader pointer associated with it. A test sets the track count, connects
 * the input, associates readers with tracks and then reads. All tracks share one input, so reading
 * one of them moves the input on for the others, whose bytes must be kept until their readers ask.
 */
#include "sound_engine/streams/SndMultiTrackDemux.h"

#include "sound_engine/SoundTestSupport.h"
#include "sound_engine/streams/DecoderTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace SndTest;

namespace
{
void Put(std::vector<uint8_t>& Out, uint32_t Word)
{
    // Lowest byte first: 0x0102 becomes 02 01 00 00.
    for (int Shift = 0; Shift < 32; Shift += 8)
        Out.push_back(uint8_t(Word >> Shift));
}

// A multitrack stream built by hand: initial data per track, then chunks
// (each a list of per-track byte strings).
struct FStream
{
    // One entry per track, also when it is empty, because its length sets the track count that
    // Build writes.
    std::vector<std::string> Initial;
    // Each chunk needs at least as many strings as Initial, since Build indexes them by track. An
    // empty string means the chunk has nothing for that track.
    std::vector<std::vector<std::string>> Chunks;
    uint32_t FormatWord = CMultiTrackDemux::FormatWord;
    // The deltas change only the announced numbers, never the bytes that follow. With 1 here,
    // three chunks are written and four announced.
    int32_t ChunkCountDelta = 0;
    int32_t TableSizeDelta = 0;
    int32_t HeaderSizeDelta = 0;
    // Adds to the first chunk's count of track 0 (without adding bytes).
    uint32_t CountLie = 0;
    uint32_t FirstChunkSize = 0; // 0: the real one

    // Lays out seven header words, then the table (all initial sizes, then all initial data), then
    // the chunk bodies. For ThreeTracks the table takes 3 * 4 + 6 = 18 bytes.
    std::vector<uint8_t> Build() const
    {
        const uint32_t Tracks = uint32_t(Initial.size());
        std::vector<uint8_t> Table;
        for (const std::string& Data : Initial)
            Put(Table, uint32_t(Data.size()));
        for (const std::string& Data : Initial)
            Table.insert(Table.end(), Data.begin(), Data.end());
        std::vector<std::vector<uint8_t>> Bodies;
        for (size_t Index = 0; Index < Chunks.size(); ++Index)
        {
            std::vector<uint8_t> Body;
            Put(Body, 3);
            Put(Body, 0); // next size, patched below
            for (size_t Track = 0; Track < Tracks; ++Track)
                Put(Body, uint32_t(Chunks[Index][Track].size()) + (Index == 0 && Track == 0 ? CountLie : 0));
            for (const std::string& Data : Chunks[Index])
                Body.insert(Body.end(), Data.begin(), Data.end());
            Bodies.push_back(Body);
        }
        // Each chunk announces the size of the one after it, which is known only once all bodies
        // exist, hence this second pass. The last chunk keeps 0.
        for (size_t Index = 0; Index + 1 < Bodies.size(); ++Index)
        {
            const uint32_t Next = uint32_t(Bodies[Index + 1].size());
            for (int Byte = 0; Byte < 4; ++Byte)
                Bodies[Index][4 + Byte] = uint8_t(Next >> (8 * Byte));
        }
        std::vector<uint8_t> Out;
        Put(Out, FormatWord);
        Put(Out, 0);
        Put(Out, Tracks);
        Put(Out, uint32_t(int32_t(Chunks.size()) + ChunkCountDelta));
        Put(Out, uint32_t(int32_t(8 + 4 * Tracks) + HeaderSizeDelta));
        Put(Out, uint32_t(int32_t(Table.size()) + TableSizeDelta));
        // No chunk comes before the first, so its size has to stand in the stream header. For
        // ThreeTracks it is 8 + 12 + 10 = 30.
        Put(Out, FirstChunkSize ? FirstChunkSize : uint32_t(Bodies.empty() ? 0 : Bodies[0].size()));
        Out.insert(Out.end(), Table.begin(), Table.end());
        for (const auto& Body : Bodies)
            Out.insert(Out.end(), Body.begin(), Body.end());
        return Out;
    }
};

FStream ThreeTracks()
{
    // The gaps are deliberate: track 1 has no initial data and is missing from the second chunk,
    // and track 2 is missing from the first.
    FStream Stream;
    Stream.Initial = {"HEAD", "", "hd"};
    Stream.Chunks = {{"aaaa", "bbbbbb", ""}, {"AA", "", "cccc"}, {"x", "yy", "zzz"}};
    return Stream;
}

struct FReaders
{
    // Only the addresses are used, each standing for one reader.
    int Tag[11] = {};
};

// Reads a track in requests of Size bytes until it ends, fails or stalls.
std::string ReadTrack(CMultiTrackDemux& Demux, const void* Reader, uint32_t Size, int32_t& Last)
{
    std::string Out;
    std::vector<uint8_t> Buffer(Size);
    // The limit keeps a track that never ends from hanging the test. Even in requests of one byte,
    // the longest track of ThreeTracks needs only 11 bytes.
    for (int Read = 0; Read < 200; ++Read)
    {
        uint32_t Count = 0;
        Last = Demux.ReadBytes(Size, Buffer.data(), Count, const_cast<void*>(Reader), true);
        // Appended before the answer is looked at, since the final answer can come with bytes too.
        Out.append(reinterpret_cast<const char*>(Buffer.data()), Count);
        if (Last != SndDecode::Data && Last != SndDecode::LastRequested)
            break;
    }
    return Out;
}
} // namespace

TEST(CMultiTrackDemux, SplitsChunksIntoTracksAndEndsEachAfterItsLastByte)
{
    FReportRecorder Reports;
    for (uint32_t Size : {1u, 3u, 64u})
    {
        SCOPED_TRACE(Size);
        FMemoryInput Input(ThreeTracks().Build());
        CMultiTrackDemux* Demux = nullptr;
        ASSERT_EQ(SndCreateMultiTrackDemux(&Demux, 3), 0);
        // Creating and connecting return 0 on success, while AssociateTrack and SetTrackCount
        // return 1 on success and 0 on refusal.
        ASSERT_EQ(Demux->Connect(&Input), 0);
        FReaders Readers;
        for (uint32_t Track = 0; Track < 3; ++Track)
            ASSERT_EQ(Demux->AssociateTrack(&Readers.Tag[Track], Track), 1);
        EXPECT_EQ(Demux->AssociateTrack(&Readers.Tag[5], 1), 0) << "a track has one reader";
        // Three tracks are numbered 0 to 2, so 3 is out of range.
        EXPECT_EQ(Demux->AssociateTrack(&Readers.Tag[5], 3), 0);

        // Track 1 is drained first on purpose. Its "yy" lies in the last chunk, so the
        // demultiplexer passes all three chunks and has to keep the bytes of tracks 0 and 2
        // meanwhile.
        int32_t Last = 0;
        // Track 1 has no initial data: chunk bytes from its first read.
        EXPECT_EQ(ReadTrack(*Demux, &Readers.Tag[1], Size, Last), "bbbbbbyy");
        EXPECT_EQ(Last, SndDecode::EndOfStream);
        // This is -2 in 16.16 fixed point.
        EXPECT_EQ(Demux->GetPosition(&Readers.Tag[1]), -2 * 65536);
        EXPECT_FALSE(Demux->IsFinished());
        EXPECT_EQ(ReadTrack(*Demux, &Readers.Tag[0], Size, Last), "HEADaaaaAAx");
        EXPECT_EQ(Last, SndDecode::EndOfStream);
        EXPECT_EQ(ReadTrack(*Demux, &Readers.Tag[2], Size, Last), "hdcccczzz");
        EXPECT_EQ(Last, SndDecode::EndOfStream);
        EXPECT_TRUE(Demux->IsFinished()) << "every track has ended";
        uint32_t Count = 0;
        uint8_t Byte = 0;
        EXPECT_EQ(Demux->ReadBytes(1, &Byte, Count, &Readers.Tag[0], true), SndDecode::Finished);
        delete Demux;
    }
    // The recorder has covered all three request sizes, including the two refused associations,
    // which raise neither of these reports.
    EXPECT_EQ(Reports.Count(SndErrReadFile) + Reports.Count(SndErrWarning), 0u);

    // An unknown reader is refused with its report.
    FReportRecorder Unknown;
    CMultiTrackDemux Demux;
    ASSERT_EQ(Demux.SetTrackCount(2), 1);
    EXPECT_EQ(Demux.SetTrackCount(12), 0);
    // The recorder's address serves as a reader that was never associated.
    EXPECT_EQ(Demux.GetPosition(&Unknown), -1);
    EXPECT_EQ(Unknown.Count(SndErrWarning), 1u);
}

TEST(CMultiTrackDemux, RefusesMalformedStreamsWithOneReport)
{
    struct FCase
    {
        const char* Name;
        // Changes one property of a sound stream. The track count case extends Initial and every
        // chunk alike, so its stream is consistent in itself and only disagrees with the 3 tracks
        // set below. Table deltas of -3 and -7 leave 15 and 11 bytes, either side of the 12 the
        // size list takes.
        void (*Spoil)(FStream&);
        // Input that runs out is reported as a warning, while contradictory contents are reported
        // as a read error.
        int32_t Code;
    } Cases[] = {
        {"format word", [](FStream& S) { S.FormatWord = 0x000B0009; }, SndErrReadFile},
        {"another track count", [](FStream& S) { S.Initial.push_back(""); for (auto& C : S.Chunks) C.push_back(""); },
         SndErrReadFile},
        {"chunk header size", [](FStream& S) { S.HeaderSizeDelta = 4; }, SndErrReadFile},
        {"table smaller than its sizes announce", [](FStream& S) { S.TableSizeDelta = -3; }, SndErrReadFile},
        {"table smaller than its size list", [](FStream& S) { S.TableSizeDelta = -7; }, SndErrReadFile},
        {"track counts past the chunk", [](FStream& S) { S.CountLie = 100; }, SndErrReadFile},
        {"chunk size past the ceiling", [](FStream& S) { S.FirstChunkSize = CMultiTrackDemux::MaxBlockBytes + 1; },
         SndErrReadFile},
        {"input ends a chunk early", [](FStream& S) { S.ChunkCountDelta = 1; }, SndErrWarning},
    };
    for (const FCase& Case : Cases)
    {
        SCOPED_TRACE(Case.Name);
        FStream Stream = ThreeTracks();
        Case.Spoil(Stream);
        FMemoryInput Input(Stream.Build());
        CMultiTrackDemux Demux;
        ASSERT_EQ(Demux.SetTrackCount(3), 1);
        // Connecting succeeds for every spoiled stream, because the contents are judged only when
        // a reader asks for bytes. The recorder can therefore start after this.
        ASSERT_EQ(Demux.Connect(&Input), 0);
        int Reader = 0;
        ASSERT_EQ(Demux.AssociateTrack(&Reader, 0), 1);
        FReportRecorder Reports;
        int32_t Last = 0;
        ReadTrack(Demux, &Reader, 64, Last);
        EXPECT_EQ(Last, SndDecode::Error);
        EXPECT_EQ(Reports.Count(Case.Code), 1u);
    }
}

TEST(CMultiTrackDemux, NotReadyWhileServingInitialDataServesThemAgainWhole)
{
    FMemoryInput Input(ThreeTracks().Build());
    // Reads: 0 header, 1 table, 2 first chunk (not ready), 3 first chunk.
    Input.NotReadyReads = {2};
    CMultiTrackDemux Demux;
    ASSERT_EQ(Demux.SetTrackCount(3), 1);
    ASSERT_EQ(Demux.Connect(&Input), 0);
    int Reader = 0;
    ASSERT_EQ(Demux.AssociateTrack(&Reader, 0), 1);
    uint8_t Buffer[8];
    uint32_t Count = 0;
    // Six bytes need the 4 of "HEAD" and 2 from the first chunk. As the chunk is not ready,
    // nothing is delivered and the initial data must not count as consumed, or the retry would
    // lose them.
    EXPECT_EQ(Demux.ReadBytes(6, Buffer, Count, &Reader, true), SndDecode::NotReady);
    EXPECT_EQ(Count, 0u);
    EXPECT_EQ(Demux.ReadBytes(6, Buffer, Count, &Reader, true), SndDecode::Data);
    ASSERT_EQ(Count, 6u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(Buffer), 6), "HEADaa");
}

TEST(CMultiTrackDemux, ATrackNoChunkCarriesEndsAfterItsInitialData)
{
    FStream Stream;
    Stream.Initial = {"", "ini"};
    Stream.Chunks = {{"ab", ""}, {"cd", ""}};
    FMemoryInput Input(Stream.Build());
    CMultiTrackDemux Demux;
    ASSERT_EQ(Demux.SetTrackCount(2), 1);
    ASSERT_EQ(Demux.Connect(&Input), 0);
    int Readers[2] = {};
    ASSERT_EQ(Demux.AssociateTrack(&Readers[0], 0), 1);
    ASSERT_EQ(Demux.AssociateTrack(&Readers[1], 1), 1);
    int32_t Last = 0;
    // The end of track 1 shows only after both chunks have gone by without bytes for it, so "ab"
    // and "cd" must be kept for the reader of track 0.
    EXPECT_EQ(ReadTrack(Demux, &Readers[1], 8, Last), "ini");
    EXPECT_EQ(Last, SndDecode::EndOfStream);
    EXPECT_EQ(ReadTrack(Demux, &Readers[0], 8, Last), "abcd");
    EXPECT_EQ(Last, SndDecode::EndOfStream);
    EXPECT_TRUE(Demux.IsFinished());
}
