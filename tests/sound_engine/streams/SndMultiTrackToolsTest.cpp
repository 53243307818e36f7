/*
 * Exercises the two players for one byte stream that carries several tracks: CMultiTrackTool,
 * which decodes the tracks, brings them to a common rate and mixes them into one output, and
 * CMultiTrack3DTool, which gives each track an output of its own. FThreeTracks builds the stream
 * together with the resource that describes it, and the tests create a tool over both, pull
 * samples from its output nodes and compare them with sums or copies of the source waves. The
 * tools read the stream through a pointer into the test's own vector, so stream, resource and
 * record live until the tool is deleted. Each successful creation is paired with a delete at the
 * end of its test.
 */
#include "sound_engine/streams/SndMultiTrackTools.h"

#include "sound_engine/SoundTestSupport.h"
#include "sound_engine/streams/DecoderTestSupport.h"
#include "sound_engine/streams/SndChainTools.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

using namespace SndTest;

namespace
{
// Writes each sample low byte first. The cast to uint16_t comes before the shift so that negative
// samples keep their bit pattern: -2 is 0xFFFE and becomes FE FF.
std::vector<uint8_t> PcmBytes(const std::vector<int16_t>& Samples)
{
    std::vector<uint8_t> Out;
    for (int16_t Sample : Samples)
    {
        Out.push_back(uint8_t(uint16_t(Sample)));
        Out.push_back(uint8_t(uint16_t(Sample) >> 8));
    }
    return Out;
}

std::vector<uint8_t> BuildMultiTrack(const std::vector<std::vector<uint8_t>>& Tracks, uint32_t Chunks)
{
    return SndWriteMultiTrackStream(Tracks, Chunks);
}

// The descriptor only borrows the bytes: the vector must outlive whatever reads from it and must
// not be resized meanwhile.
SndStreamDesc MemoryRange(const std::vector<uint8_t>& Bytes)
{
    SndStreamDesc Desc;
    Desc.NameOrData = Bytes.data();
    Desc.Size = uint32_t(Bytes.size());
    Desc.BytesPerSecond = 3 * 88200;
    return Desc;
}

// The braces zero every field that is not set here. Volumes are decibels in 16.16 fixed point, so
// the default 0 is full level and -(6 << 16) is -6 dB.
_SoundParam Centred(SndReal Pitch = SndRealOne, SndReal Volume = 0)
{
    _SoundParam Params{};
    Params.Pitch = Pitch;
    Params.Volume = Volume;
    Params.Pan = 64;
    Params.Flags = SndParamNotPositioned;
    return Params;
}

// Reads a node until it ends (or stays silent for long).
std::vector<int16_t> Drain(SndNode& Node, uint32_t Chunk = 512)
{
    std::vector<int16_t> Out;
    // Chunk counts frames while the buffer counts samples, hence the factor of the channel count
    // here and in the insert below.
    std::vector<int16_t> Buffer(Chunk * Node.GetFormat().Channels);
    int Empty = 0;
    // Two bounds keep a node that never ends from hanging the test: 20,000 reads in all, and 50
    // empty reads in a row.
    for (int Read = 0; Read < 20000 && Empty < 50; ++Read)
    {
        uint32_t Got = 0;
        const int32_t Code = Node.Read({Chunk, Buffer.data()}, Got);
        // Samples are stored before the code is looked at, because a read that reports the end can
        // still deliver frames.
        Out.insert(Out.end(), Buffer.begin(), Buffer.begin() + Got * Node.GetFormat().Channels);
        Empty = Got ? 0 : Empty + 1;
        if (Code == SndReadEnd || Code == SndReadTransition || Code == SndReadTransitionNoData || Code == SndReadError)
            break;
    }
    return Out;
}

// A rising sawtooth that starts at Offset - Amplitude. With Period 100 and Amplitude 3000 it
// climbs by 60 a sample from -3000 to 2940, then drops back. Period must be above zero.
std::vector<int16_t> Wave(size_t Count, int Period, int Amplitude, int Offset = 0)
{
    std::vector<int16_t> Out(Count);
    for (size_t Index = 0; Index < Count; ++Index)
        Out[Index] = int16_t(Offset + int(Index % Period) * 2 * Amplitude / Period - Amplitude);
    return Out;
}

// Three tracks: plain PCM and Ogg Vorbis (or PCM) at 44,100 Hz, and a
// steady PCM level at 22,050 Hz (half the frames, the same length in time).
struct FThreeTracks
{
    std::vector<int16_t> Pcm = Wave(8820, 100, 3000);
    std::vector<uint8_t> Vorbis;
    std::vector<int16_t> VorbisGolden;
    // 4,410 frames at 22,050 Hz and 8,820 at 44,100 Hz both last 0.2 s, so the tracks end
    // together.
    std::vector<int16_t> Level = std::vector<int16_t>(4410, 1000);
    std::vector<uint8_t> Stream;
    _tdstBlockResourceMem Record;
    SndMultiTrackResource Resource;

    explicit FThreeTracks(bool WithVorbis = true)
    {
        Vorbis = WithVorbis ? EncodeVorbis(1, 44100, 8820) : PcmBytes(Wave(8820, 70, 1500));
        // Vorbis is lossy, so the reference is a separate decode of the same bytes and not the
        // wave that was encoded. The PCM variant can use the wave itself.
        VorbisGolden = WithVorbis ? DecodeVorbisGolden(Vorbis) : Wave(8820, 70, 1500);
        // The order of the tracks here has to match the order of Resource.Tracks below, since the
        // formats are assigned by index.
        Stream = BuildMultiTrack({PcmBytes(Pcm), Vorbis, PcmBytes(Level)}, 7);
        Record.Id = 0x6001;
        Record.Type = SndResMultitrack;
        // The resource points into this same object, so a copied fixture would still refer to the
        // record of the one it was copied from.
        Resource.Record = &Record;
        Resource.Name = "three";
        Resource.Channel = 7;
        Resource.TrackCount = 3;
        Resource.Tracks[0] = {44100, 16, 1, SndCodingPcm, 0, 3};
        Resource.Tracks[1] = {44100, 16, 1, WithVorbis ? SndCodingVorbis : SndCodingPcm, 0, 3};
        Resource.Tracks[2] = {22050, 16, 1, SndCodingPcm, 0, 3};
    }
};

// Reports the single worst difference instead of one failure per sample. The size check comes
// first because Want is indexed by Got's length; when it fails, only this helper returns and the
// calling test goes on.
void ExpectWithin(const std::vector<int16_t>& Got, const std::vector<int16_t>& Want, int Tolerance, size_t Skip = 0)
{
    ASSERT_EQ(Got.size(), Want.size());
    int Worst = 0;
    for (size_t Index = Skip; Index < Got.size(); ++Index)
        Worst = std::max(Worst, std::abs(int(Got[Index]) - int(Want[Index])));
    EXPECT_LE(Worst, Tolerance);
}
} // namespace

TEST(CMultiTrackTool, MixesThreeDecodedTracksAtTheHighestRate)
{
    FReportRecorder Reports;
    FThreeTracks Fixture;
    // The loop that builds the expected mix indexes the decoded track up to frame 8,819, so a
    // shorter decode has to stop the test here.
    ASSERT_EQ(Fixture.VorbisGolden.size(), 8820u);
    CSndVoiceTool* Made = nullptr;
    const _SoundParam Params = Centred();
    ASSERT_EQ(SndCreateMultiTrackTool(&Made, MemoryRange(Fixture.Stream), {1, 16, 1, 44100}, Fixture.Resource,
                                      &Params),
              0);
    auto* Tool = static_cast<CMultiTrackTool*>(Made);
    EXPECT_EQ(Tool->CommonRate(), 44100u);
    // A step of 4096 stands for 1.0, so 22,050 / 44,100 gives 2048: the converter advances half a
    // source frame for each mixed frame.
    EXPECT_EQ(Tool->TrackChain(2)->GetConverter()->GetStep(), 2048) << "22,050 Hz doubled before the mix";
    EXPECT_EQ(Tool->PlayTime(), 0.0f);

    const std::vector<int16_t> Mixed = Drain(*Tool->OutputNode(0));
    std::vector<int16_t> Want(8820);
    for (size_t Frame = 0; Frame < Want.size(); ++Frame)
        Want[Frame] = int16_t(Fixture.Pcm[Frame] + Fixture.VorbisGolden[Frame] + 1000);
    // The level track is interpolated from silence over its first frame, and
    // its last frame has nothing to interpolate towards.
    ASSERT_EQ(Mixed.size(), Want.size());
    ExpectWithin({Mixed.begin(), Mixed.end() - 1}, {Want.begin(), Want.end() - 1}, 1, 2);
    EXPECT_TRUE(Tool->HasFinished());
    EXPECT_EQ(Reports.Count(SndErrDynamicParameters), 0u);
    delete Tool;
}

TEST(CMultiTrackTool, ParametersGainsFadesAndTrackLevels)
{
    FReportRecorder Reports;
    FThreeTracks Fixture;
    // The three offsets cover each case of the clamp: above the range, below it, and inside it,
    // where the value must come through unchanged.
    Fixture.Resource.Tracks[0].VolumeOffset = 6 << 16;
    Fixture.Resource.Tracks[1].VolumeOffset = -120 << 16;
    Fixture.Resource.Tracks[2].VolumeOffset = -(6 << 16);
    CSndVoiceTool* Made = nullptr;
    const _SoundParam Fast = Centred(2 * SndRealOne);
    ASSERT_EQ(SndCreateMultiTrackTool(&Made, MemoryRange(Fixture.Stream), {1, 16, 1, 44100}, Fixture.Resource, &Fast),
              0);
    auto* Tool = static_cast<CMultiTrackTool*>(Made);
    EXPECT_TRUE(Reports.Has(SndErrDynamicParameters, "cannot be greater than 1.0 for MultiTrack"));
    EXPECT_EQ(Tool->Converter()->GetPitch(), 4096) << "clamped to 1.0";
    // Offsets above 0 dB play at 0 dB, below -96 dB at -96 dB.
    EXPECT_EQ(Tool->TrackVolume(0), 0);
    EXPECT_EQ(Tool->TrackVolume(1), -96 << 16);
    EXPECT_EQ(Tool->TrackVolume(2), -(6 << 16));

    // The voice's volume goes to the gain stage after the mix; the gains
    // reported are the tracks' mean times the stage's.
    Reports.Clear();
    Tool->SetParameters(Centred(SndRealOne / 2, -(6 << 16)), 0);
    EXPECT_EQ(Reports.Count(SndErrDynamicParameters), 0u) << "a lower pitch is allowed";
    EXPECT_EQ(Tool->Converter()->GetPitch(), 2048);
    SndReal StageLeft = 0, StageRight = 0;
    Tool->GainStage()->GetGains(StageLeft, StageRight);
    // -6 dB is a factor of about 0.501, or 32,846 with 1.0 at 0x10000. That is 78 away from 0x8000
    // and well within the tolerance of 0x300.
    EXPECT_NEAR(StageLeft, 0x8000, 0x300);
    SndReal Left = 0, Right = 0;
    // The mean (1 + 0 + 0.5) / 3 is 0.5, and the stage's own gain halves it again to about 0.25.
    // The check allows one percent because -6 dB is not exactly a half and -96 dB is not exactly
    // zero.
    Tool->GetGains(Left, Right);
    // The tracks' gains are 1, 0 and 0.5: their mean is 0.5.
    EXPECT_NEAR(Left, StageLeft / 2, StageLeft / 100);
    EXPECT_EQ(Left, Right);

    // A track fade applies to the tool's multitrack channel only.
    int32_t Before[4], After[4];
    Tool->TrackChain(0)->GetFadeState(Before);
    // The last argument is the channel. The resource was given channel 7, so a fade for 8 must
    // leave the four words of the fade state as they were.
    Tool->TrackLevelFade(-(20 << 16), SndRealOne, 0, 0, 8);
    Tool->TrackChain(0)->GetFadeState(After);
    EXPECT_EQ(std::vector<int32_t>(After, After + 4), std::vector<int32_t>(Before, Before + 4));
    Tool->TrackLevelFade(-(20 << 16), SndRealOne, 0, 0, 7);
    EXPECT_TRUE(Tool->TrackChain(0)->GetFadeTool()->IsRamping());
    // The voice's fade is the output stage's, and its record round-trips.
    Tool->Fade(0, 0, -(12 << 16));
    int32_t Record[4];
    Tool->GetLevelRecord(Record);
    // Moves the level away from the recorded one; without this the comparison below would pass
    // even if SetFadeRecord did nothing.
    Tool->Fade(0, 0, 0);
    Tool->SetFadeRecord(Record);
    int32_t Again[4];
    Tool->GetLevelRecord(Again);
    EXPECT_EQ(std::vector<int32_t>(Again, Again + 4), std::vector<int32_t>(Record, Record + 4));
    delete Tool;
}

TEST(CMultiTrackTool, SwitchesToTheNextResourceAndRefusesBadCounts)
{
    FReportRecorder Reports;
    FThreeTracks Fixture;
    CSndVoiceTool* Made = nullptr;
    const _SoundParam Params = Centred();
    ASSERT_EQ(SndCreateMultiTrackTool(&Made, MemoryRange(Fixture.Stream), {1, 16, 1, 44100}, Fixture.Resource,
                                      &Params),
              0);
    auto* Tool = static_cast<CMultiTrackTool*>(Made);
    std::vector<int16_t> Buffer(1024);
    uint32_t Got = 0;
    // Takes 1,024 of the 8,820 frames first, so that the switch happens in the middle of a playing
    // resource.
    ASSERT_EQ(Tool->OutputNode(0)->Read({1024, Buffer.data()}, Got), SndReadData);

    // The next resource has two tracks at 22,050 Hz: the mix runs at that rate.
    const std::vector<int16_t> A = Wave(2205, 50, 2000), B = Wave(2205, 30, 1000, 100);
    const std::vector<uint8_t> NextStream = BuildMultiTrack({PcmBytes(A), PcmBytes(B)}, 3);
    _tdstBlockResourceMem NextRecord;
    NextRecord.Id = 0x6002;
    SndMultiTrackResource Next;
    Next.Record = &NextRecord;
    Next.Channel = 7;
    Next.TrackCount = 2;
    Next.Tracks[0] = {22050, 16, 1, SndCodingPcm, 0, 3};
    Next.Tracks[1] = {22050, 16, 1, SndCodingPcm, 0, 3};
    ASSERT_EQ(Tool->PrepareNext(MemoryRange(NextStream), Next), 1);
    ASSERT_EQ(Tool->SwitchToNext(MemoryRange(NextStream), Next), 1);
    EXPECT_EQ(Tool->TrackCount(), 2u);
    EXPECT_EQ(Tool->CommonRate(), 22050u);
    // The third chain belonged to the previous resource and must not survive a switch to one with
    // two tracks.
    EXPECT_EQ(Tool->TrackChain(2), nullptr);
    std::vector<int16_t> Want(2205);
    for (size_t Frame = 0; Frame < Want.size(); ++Frame)
        Want[Frame] = int16_t(A[Frame] + B[Frame]);
    const std::vector<int16_t> Mixed = Drain(*Tool->OutputNode(0));
    // The output runs at 44,100 Hz: every second frame is a source frame.
    ASSERT_NEAR(double(Mixed.size()), 4410.0, 2.0);
    std::vector<int16_t> Even;
    // Output frame 2k matches source frame k. Collection starts at output frame 2, which is source
    // frame 1, and for that reason the first expected frame is erased below. The second condition
    // stops at 2,204 entries, so the resize can only shorten Want.
    for (size_t Frame = 2; Frame + 1 < Mixed.size() && Even.size() + 1 < Want.size(); Frame += 2)
        Even.push_back(Mixed[Frame]);
    Want.erase(Want.begin());
    Want.resize(Even.size());
    ExpectWithin(Even, Want, 1);

    // A resource of 12 tracks (or 1) cannot switch in, and the voice ends.
    Next.TrackCount = 12;
    // Stream and formats are the ones that were accepted above; only the count differs. A failed
    // switch leaves no output node, so a node fetched earlier must not be used after it.
    EXPECT_EQ(Tool->SwitchToNext(MemoryRange(NextStream), Next), 0);
    EXPECT_EQ(Tool->OutputNode(0), nullptr);
    delete Tool;

    // Nor can such a resource get a tool.
    for (uint32_t Count : {0u, 1u, 12u})
    {
        Fixture.Resource.TrackCount = Count;
        CSndVoiceTool* None = nullptr;
        EXPECT_EQ(SndCreateMultiTrackTool(&None, MemoryRange(Fixture.Stream), {1, 16, 1, 44100}, Fixture.Resource,
                                          &Params),
                  -1)
            << Count;
        // A refusal leaves the pointer null, so there is nothing to delete in this loop.
        EXPECT_EQ(None, nullptr);
    }
}

TEST(CMultiTrack3DTool, EachTrackIsItsOwnVoice)
{
    FReportRecorder Reports;
    // Plain PCM for all three tracks lets the outputs be compared sample for sample, without a
    // tolerance.
    FThreeTracks Fixture(false);
    Fixture.Resource.Tracks[0].Kind = 0;
    EXPECT_TRUE(SndMultiTrackIsPositioned(Fixture.Resource));
    Fixture.Resource.Tracks[1].VolumeOffset = -120 << 16;
    // Each track has its own output format and parameters here. Track 2 stays at its own 22,050
    // Hz, so its samples are expected back unchanged.
    const SndFormat Formats[3] = {{1, 16, 1, 44100}, {1, 16, 1, 44100}, {1, 16, 1, 22050}};
    _SoundParam Params[3] = {Centred(), Centred(), Centred(SndRealOne / 2)};
    Params[1].Volume = 6 << 16;
    CSndVoiceTool* Made = nullptr;
    ASSERT_EQ(SndCreateMultiTrack3DTool(&Made, MemoryRange(Fixture.Stream), Formats, Fixture.Resource, Params), 0);
    auto* Tool = static_cast<CMultiTrack3DTool*>(Made);
    // The half pitch of track 2 is reported once and the track plays at 1.0.
    EXPECT_EQ(Reports.Count(SndErrDynamicParameters), 1u);
    EXPECT_TRUE(Reports.Has(SndErrDynamicParameters, "MultiTrack 3D resources"));
    EXPECT_EQ(Tool->TrackChain(2)->GetConverter()->GetPitch(), 4096);
    EXPECT_EQ(Tool->TrackVolume(1), -(96 << 16)) << "+6 dB of the voice and -120 dB of the track";
    Tool->SetParameters(Centred(), 1);
    // The sum is now 0 - 120 dB instead of 6 - 120 = -114 dB; both lie below the floor and end at
    // -96 dB.
    EXPECT_EQ(Tool->TrackVolume(1), -(96 << 16));
    // Unlike the mixing tool, a refused switch does not end the voice here: the reads below go on
    // with the same tracks.
    EXPECT_EQ(Tool->SwitchToNext(MemoryRange(Fixture.Stream), Fixture.Resource), 0) << "not supported";

    // Track 0 and the level track read in turn give back their own data.
    std::vector<int16_t> Track0, Track2;
    std::vector<int16_t> Buffer(256);
    // Each round takes the same length of time from every track: 256 frames at 44,100 Hz or 128 at
    // 22,050 Hz. The tracks run out in round 35, and the remaining rounds just read past the end.
    for (int Round = 0; Round < 200; ++Round)
    {
        uint32_t Got = 0;
        Tool->OutputNode(0)->Read({256, Buffer.data()}, Got);
        Track0.insert(Track0.end(), Buffer.begin(), Buffer.begin() + Got);
        Tool->OutputNode(2)->Read({128, Buffer.data()}, Got);
        Track2.insert(Track2.end(), Buffer.begin(), Buffer.begin() + Got);
        // Track 1's samples are not kept, but it has to be read as well, since the checks after
        // the loop expect all tracks to have ended.
        Tool->OutputNode(1)->Read({256, Buffer.data()}, Got);
        // Round 10 is the eleventh, so 11 * 256 = 2,816 and 11 * 128 = 1,408 frames have been
        // read, about 0.064 s on either clock.
        if (Round == 10)
        {
            // The smallest of the tracks' times (no renderer latency here):
            // 2,816 frames at 44,100 Hz, 1,408 at 22,050 Hz.
            EXPECT_NEAR(Tool->PlayTime(), 2816.0f / 44100.0f, 1e-4f);
        }
    }
    EXPECT_EQ(Track0, Fixture.Pcm);
    EXPECT_EQ(Track2, Fixture.Level);
    EXPECT_TRUE(Tool->HasFinished());
    EXPECT_EQ(Tool->PlayTime(), -2.0f) << "every track has ended";

    // Restarting the stream and one track plays that track again from its start.
    ASSERT_EQ(Tool->RestartStream(), 1);
    // All three tracks are restarted after the stream, although only track 0 is drained
    // afterwards, in 20 reads of 441 frames.
    for (uint32_t Track = 0; Track < 3; ++Track)
        ASSERT_EQ(Tool->RestartTrack(Track), 1) << Track;
    EXPECT_EQ(Drain(*Tool->OutputNode(0), 441), Fixture.Pcm);
    EXPECT_EQ(Tool->OutputNode(3), nullptr);
    delete Tool;

    // A refused output format makes no tool.
    const SndFormat Bad[3] = {{1, 16, 1, 44100}, {1, 8, 1, 44100}, {1, 16, 1, 22050}};
    // Made still holds the address of the deleted tool, so it is cleared before the null check
    // below can mean anything.
    Made = nullptr;
    EXPECT_EQ(SndCreateMultiTrack3DTool(&Made, MemoryRange(Fixture.Stream), Bad, Fixture.Resource, Params), -1);
    EXPECT_EQ(Made, nullptr);
}
