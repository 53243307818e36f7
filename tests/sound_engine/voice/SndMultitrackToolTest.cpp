/*
 * Plays multitrack resources through the voice manager, or builds their tools directly, and checks
 * what is heard, the track levels and the looping. Tracks made with routing 3 are mixed into one
 * output, while a resource holding a track with routing 0 is treated as routed and gives its
 * tracks channels of their own. Playback tests advance the renderer by a number of milliseconds
 * and then take the interleaved PCM it gathered. The last two tests play nothing: they put
 * questions to themes built by hand and to raw resource records. The voice manager and the level
 * group lookup are shared between tests, so each test stops its voices or removes its lookup.
 */
#include "sound_engine/voice/VoiceTestSupport.h"

#include "sound_engine/streams/SndMultiTrackTools.h"
#include "sound_engine/voice/SndVoiceTool.h"
#include "sound_engine/base/SndError.h"
#include "sound_engine/resources/SndResourceQueries.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{

using namespace SndTest;

class SndMultitrackToolTest : public FVoiceFixture
{
protected:
    // Plays the resource as a voice for the milliseconds and answers the
    // PCM, restarting the output so the next play lines up with this one.
    std::vector<int16_t> PlayAlone(const _tdstBlockResourceMem* Resource, uint32_t Milliseconds)
    {
        const _SoundParam Params = FlatParams();
        SndVoice* Voice = g_SndVoiceManager.Play(Resource, &Params, 0, 0, nullptr);
        EXPECT_NE(Voice, nullptr);
        Renderer().Advance(Milliseconds);
        std::vector<int16_t> Pcm = Renderer().TakePcm();
        // A voice whose data ran out during the advance has already ended, so Stop is called just
        // for one that still plays.
        if (Voice && g_SndVoiceManager.IsPlaying(Voice, SndMarkerRequest{}))
            g_SndVoiceManager.Stop(Voice);
        g_SndVoiceManager.Shutdown();
        EXPECT_EQ(g_SndVoiceManager.Init(SndFormat{1, 16, 2, 44100}, nullptr), 0);
        return Pcm;
    }
};

// Rate has to be the rate Pcm was made at, since it decides how long the track lasts: 2205 frames
// at 22050 Hz take 100 ms, the same as 4410 at 44100 Hz.
FPlayableTrack Track(uint32_t Routing, std::vector<int16_t> Pcm, uint32_t Rate = 44100)
{
    FPlayableTrack Made;
    Made.Track.Frequency = Rate;
    Made.Track.Routing = Routing;
    Made.Pcm = std::move(Pcm);
    return Made;
}

TEST_F(SndMultitrackToolTest, APlainMultitrackMixesItsTracksIntoOneOutput)
{
    const std::vector<int16_t> Low = Sine(44100, 441.0f, 9000.0f, 4410);
    const std::vector<int16_t> High = Sine(44100, 1000.0f, 7000.0f, 4410);
    FSampleSpec LowSpec, HighSpec;
    LowSpec.Pcm = Low;
    HighSpec.Id++;
    HighSpec.Pcm = High;
    FLoadedResource LowSample(BuildSampleRecord(LowSpec));
    FLoadedResource HighSample(BuildSampleRecord(HighSpec));
    FLoadedResource Both(BuildPlayableMultitrack(0x20000101, false, {Track(3, Low), Track(3, High)}));
    ASSERT_EQ(Both.Result, 0);
    EXPECT_FALSE(SndIsRoutedMultitrack(Both.Mem()));
    EXPECT_EQ(SndGetVoiceChannelCount(Both.Mem()), 1u);

    // Each tone is first played by itself under the same parameters, so the expected mix already
    // contains whatever gain and panning the voice path applies.
    const std::vector<int16_t> A = PlayAlone(LowSample.Mem(), 120);
    const std::vector<int16_t> B = PlayAlone(HighSample.Mem(), 120);
    const std::vector<int16_t> Mixed = PlayAlone(Both.Mem(), 120);
    ASSERT_EQ(Mixed.size(), A.size());
    // The two samples are added as int and so cannot overflow before the clamp to 16 bits. A
    // difference of 1 is allowed because the solo plays are rounded separately and the mix may be
    // rounded once.
    for (size_t Index = 0; Index < Mixed.size(); ++Index)
        ASSERT_NEAR(Mixed[Index], std::clamp(A[Index] + B[Index], -32768, 32767), 1) << Index;
}

TEST_F(SndMultitrackToolTest, ARoutedMultitrackGivesEachTrackItsOwnChannelAndEndsWithItsData)
{
    // Both tracks last 100 ms at different rates, so the voice ends at one point although their
    // frame counts are 4410 and 2205.
    FLoadedResource Resource(BuildPlayableMultitrack(
        0x20000102, false, {Track(0, Sine(44100, 441.0f, 8000.0f, 4410)), Track(0, Sine(22050, 441.0f, 8000.0f, 2205), 22050)}));
    ASSERT_EQ(Resource.Result, 0);
    ASSERT_TRUE(SndIsRoutedMultitrack(Resource.Mem()));
    const _SoundParam Params = FlatParams();
    SndVoice* Voice = g_SndVoiceManager.Play(Resource.Mem(), &Params, 0, 0, nullptr);
    ASSERT_NE(Voice, nullptr);
    EXPECT_EQ(Voice->ChannelCount, 2u);
    EXPECT_NE(dynamic_cast<CMultiTrack3DTool*>(Voice->Tool), nullptr);
    // One input for each of the voice's two channels; the count returns to 0 once the voice has
    // ended.
    EXPECT_EQ(g_SndVoiceManager.GetMainMixBus()->NumInputs(), 2u);
    Renderer().Advance(50);
    EXPECT_EQ(g_SndVoiceManager.IsPlaying(Voice, SndMarkerRequest{}), 1);
    // The tolerance is slightly more than 10 ms, so the reported time may be off by that much from
    // the 50 ms advanced.
    EXPECT_NEAR(g_SndVoiceManager.GetPlayTime(Voice), 0.05f, 0.011f);
    // Brings the total to 130 ms, past the 100 ms of data. The voice must then be gone without a
    // call to Stop.
    Renderer().Advance(80);
    const std::vector<int16_t> Pcm = Renderer().TakePcm();
    EXPECT_GT(*std::max_element(Pcm.begin(), Pcm.end()), 4000);
    EXPECT_EQ(g_SndVoiceManager.IsPlaying(Voice, SndMarkerRequest{}), 0);
    EXPECT_EQ(g_SndVoiceManager.GetMainMixBus()->NumInputs(), 0u);
}

TEST_F(SndMultitrackToolTest, TrackLevelsComeFromTheirGroupAndChangeOnlyForTheirGroup)
{
    // Static because the lookup is a lambda without captures, which can reach no local variables
    // of the test.
    static SndLevelTable Table;
    // Levels are 16.16 dB, one for each track: 0 dB for track 0 and -96 dB for track 1.
    static int32_t Levels[2] = {0, -96 * SndRealOne};
    Table = SndLevelTable{Levels, 2};
    SndSetTrackLevelGroupLookup([](uint32_t Key) { return Key == 77 ? &Table : nullptr; });
    FLoadedResource Resource(BuildPlayableMultitrack(
        0x20000103, false, {Track(0, Sine(44100, 441.0f, 8000.0f, 441)), Track(0, Sine(44100, 441.0f, 8000.0f, 441))},
        77));
    // The tool is made without a voice, so the test supplies what it needs for each of the two
    // channels: a format and a parameter block.
    const SndFormat Formats[2] = {{1, 16, 2, 44100}, {1, 16, 2, 44100}};
    const _SoundParam Blocks[2] = {FlatParams(), FlatParams()};
    CSndVoiceTool* Made = nullptr;
    ASSERT_EQ(SndCreateToolForResource(&Made, Resource.Mem()->Multitrack.Stream, Formats, Resource.Mem(), Blocks), 0);
    auto* Tool = dynamic_cast<CMultiTrack3DTool*>(Made);
    ASSERT_NE(Tool, nullptr);
    // A track's level: the chain's fade stage (16.16 dB).
    const auto Level = [&](uint32_t Track) {
        // The fade state fills four values, of which the second is the level compared here.
        int32_t State[4] = {};
        Tool->TrackChain(Track)->GetFadeState(State);
        return State[1];
    };
    EXPECT_EQ(Level(0), 0);
    EXPECT_EQ(Level(1), -96 * SndRealOne) << "a new tool picks up its channel's levels";

    struct FCase
    {
        int32_t Track;
        uint32_t Group;
        SndReal Level0;
        SndReal Level1;
    };
    // The cases run in order on one tool, so each expects what the earlier ones left. Group 78 is
    // not the tool's group 77 and changes nothing; track 1 with group 77 goes from -96 to -6 dB;
    // tracks 5 and -1 do not exist among the two and leave both levels alone.
    for (const FCase& Case : {FCase{0, 78, 0, -96 * SndRealOne}, FCase{1, 77, 0, -6 * SndRealOne},
                              FCase{5, 77, 0, -6 * SndRealOne}, FCase{-1, 77, 0, -6 * SndRealOne}})
    {
        Tool->TrackLevelFade(-6 * SndRealOne, 0, 0, Case.Track, Case.Group);
        EXPECT_EQ(Level(0), Case.Level0);
        EXPECT_EQ(Level(1), Case.Level1);
    }
    // The level is heard: track 1 plays 6 dB below track 0.
    std::vector<int16_t> Buffer(2 * 441);
    int Loudest[2] = {};
    for (uint32_t Index = 0; Index < 2; ++Index)
    {
        uint32_t Got = 0;
        Tool->OutputNode(Index)->Read({441, Buffer.data()}, Got);
        for (int16_t Value : Buffer)
            Loudest[Index] = std::max(Loudest[Index], int(Value));
    }
    // Also keeps the division below from having a zero or tiny divisor.
    ASSERT_GT(Loudest[0], 4000);
    // -6 dB is a factor of 10^(-6/20), about 0.501, so ratios from roughly 0.47 to 0.53 pass.
    EXPECT_NEAR(double(Loudest[1]) / Loudest[0], std::pow(10.0, -6.0 / 20.0), 0.03);
    delete Tool;
    // The lookup is set for the whole process; left in place, it would hand this table to later
    // tests.
    SndSetTrackLevelGroupLookup(nullptr);
}

TEST_F(SndMultitrackToolTest, ALoopingRoutedMultitrackRepeatsEveryTrackFromItsStart)
{
    const std::vector<int16_t> Pcm = Sine(44100, 441.0f, 8000.0f, 2205); // 50 ms
    std::vector<uint8_t> Bytes = BuildPlayableMultitrack(0x20000104, true, {Track(0, Pcm), Track(0, Pcm)});
    FLoadedResource Resource(Bytes);
    ASSERT_EQ(Resource.Result, 0);
    const _SoundParam Params = FlatParams();
    SndVoice* Voice = g_SndVoiceManager.Play(Resource.Mem(), &Params, 0, 0, nullptr);
    ASSERT_NE(Voice, nullptr);
    ASSERT_NE(dynamic_cast<Snd3DMultitrackStreamTool*>(Voice->Tool), nullptr);
    // 200 ms is four passes of the 50 ms stream.
    Renderer().Advance(200);
    EXPECT_EQ(g_SndVoiceManager.IsPlaying(Voice, SndMarkerRequest{}), 1) << "four lengths later it still plays";
    const std::vector<int16_t> Out = Renderer().TakePcm();
    // Every pass sounds: the tracks start again together once both have
    // played the stream out.
    for (size_t Pass = 0; Pass < 3; ++Pass)
    {
        // A pass is 2205 stereo frames, and Frame * 2 picks the first channel's sample. A track
        // set that failed to restart would leave one of these stretches quiet.
        int16_t Loudest = 0;
        for (size_t Frame = Pass * 2205; Frame < (Pass + 1) * 2205; ++Frame)
            Loudest = std::max(Loudest, Out[Frame * 2]);
        EXPECT_GT(Loudest, 2000) << "pass " << Pass;
    }
    g_SndVoiceManager.Stop(Voice);

    // A plain one loops through the stream tool, every track restarting.
    FLoadedResource Plain(BuildPlayableMultitrack(0x20000109, true, {Track(3, Pcm), Track(3, Pcm)}));
    Voice = g_SndVoiceManager.Play(Plain.Mem(), &Params, 0, 0, nullptr);
    ASSERT_NE(Voice, nullptr);
    ASSERT_NE(dynamic_cast<SndStreamTool*>(Voice->Tool), nullptr);
    Renderer().Advance(200);
    EXPECT_EQ(g_SndVoiceManager.IsPlaying(Voice, SndMarkerRequest{}), 1);
    const std::vector<int16_t> Looped = Renderer().TakePcm();
    // The last 4410 values are 2205 stereo frames, the final 50 ms.
    EXPECT_GT(*std::max_element(Looped.end() - 4410, Looped.end()), 4000) << "the last pass sounds";
    g_SndVoiceManager.Stop(Voice);

    // A looping multitrack of one track has no 3D stream tool.
    const SndFormat Format{1, 16, 2, 44100};
    FLoadedResource Single(BuildPlayableMultitrack(0x20000105, true, {Track(0, Pcm)}));
    CSndVoiceTool* Tool = nullptr;
    EXPECT_EQ(SndCreate3DMultitrackStreamTool(&Tool, &Format, Single.Mem(), nullptr), -1);
    EXPECT_EQ(Tool, nullptr);
}

TEST_F(SndMultitrackToolTest, TracksRestartTogetherOnceEveryOneHasPlayedTheStreamOut)
{
    const std::vector<int16_t> Pcm = Sine(44100, 441.0f, 8000.0f, 441);
    FLoadedResource Resource(BuildPlayableMultitrack(0x2000010a, true, {Track(0, Pcm), Track(0, Pcm)}));
    const SndFormat Formats[2] = {{1, 16, 2, 44100}, {1, 16, 2, 44100}};
    CSndVoiceTool* Made = nullptr;
    ASSERT_EQ(SndCreate3DMultitrackStreamTool(&Made, Formats, Resource.Mem(), nullptr), 0);
    auto* Tool = static_cast<Snd3DMultitrackStreamTool*>(Made);
    // The callbacks are static and receive one pointer. The address of a track's HookData is
    // enough for them to find both the track and its tool.
    void* First = &Tool->Tracks[0].HookData;
    void* Second = &Tool->Tracks[1].HookData;

    // The first track's end: it waits for the other.
    Snd3DMultitrackStreamTool::PrepareNext(First);
    EXPECT_EQ(Tool->Prepared, 1);
    // Restart marks the calling track as done but starts nothing while the other is still playing,
    // so Looped stays 0 for both.
    Snd3DMultitrackStreamTool::Restart(First);
    EXPECT_EQ(Tool->Tracks[0].Done, 1);
    EXPECT_EQ(Tool->Tracks[0].Looped, 0);
    EXPECT_EQ(Tool->Tracks[1].Looped, 0);

    // The second's: the stream and both tracks start again.
    Snd3DMultitrackStreamTool::Restart(Second);
    EXPECT_EQ(Tool->Tracks[0].Done, 0) << "all tracks done: the flags clear";
    EXPECT_EQ(Tool->Tracks[1].Done, 0);
    EXPECT_EQ(Tool->Tracks[0].Looped, 1);
    EXPECT_EQ(Tool->Tracks[1].Looped, 1);
    // Cleared with the restart, so the next end of the stream can be prepared afresh.
    EXPECT_EQ(Tool->Prepared, 0);
    std::vector<int16_t> Buffer(2 * 441);
    uint32_t Got = 0;
    // The stream is 441 frames long, so a full read shows that the second pass starts at its
    // beginning.
    Tool->OutputNode(1)->Read({441, Buffer.data()}, Got);
    EXPECT_EQ(Got, 441u);
    EXPECT_GT(*std::max_element(Buffer.begin(), Buffer.end()), 2000) << "the second pass sounds";
    delete Tool;
}

TEST_F(SndMultitrackToolTest, ThemesAnswerThroughTheirFirstPartAndTheLargestOfTheirParts)
{
    FLoadedResource Routed(BuildPlayableMultitrack(
        0x20000106, false, {Track(0, Sine(22050, 441.0f, 8000.0f, 441), 22050), Track(3, Sine(48000, 441.0f, 8000.0f, 441), 48000)}));
    FLoadedResource Silence(BuildSilenceRecord(0x20000107, 1.0f));
    FSampleSpec Spec;
    Spec.Id = 0x20000108;
    Spec.Channels = 2;
    Spec.Pcm.assign(200, 0);
    FLoadedResource Sample(BuildSampleRecord(Spec));
    const SndThemePart Parts[3] = {{Routed.Mem()}, {Silence.Mem()}, {Sample.Mem()}};

    struct FCase
    {
        const char* What;
        uint32_t First;
        uint32_t PlayOnce;
        bool Routed;
        uint32_t Channels;
        uint32_t Loops;
    };
    // Routing and channel count come from the part that FirstPart names. Index 3 is one past the
    // last of the three parts and gives the answers false and 1 instead of reading beyond the
    // array. In these cases the loop answer is the reverse of PlayOnce.
    for (const FCase& Case : {FCase{"a multitrack first", 0, 0, true, 2, 1}, FCase{"a silence first", 1, 1, false, 1, 0},
                              FCase{"a bad first index", 3, 1, false, 1, 0}})
    {
        SCOPED_TRACE(Case.What);
        _tdstBlockResourceMem Theme;
        Theme.Type = SndResTheme;
        Theme.Loaded = 1;
        Theme.Theme.Parts = Parts;
        Theme.Theme.PartCount = 3;
        Theme.Theme.FirstPart = Case.First;
        Theme.Theme.PlayOnce = Case.PlayOnce;
        EXPECT_EQ(SndIsRoutedMultitrack(&Theme), Case.Routed);
        EXPECT_EQ(SndGetVoiceChannelCount(&Theme), Case.Channels);
        EXPECT_EQ(SndResourceLoops(&Theme), Case.Loops);
        EXPECT_EQ(SndGetVoiceCost(&Theme), 1u) << "the largest cost of the parts";
        uint32_t Bits = 0, Channels = 0, Frequency = 0;
        SndGetMaxFormat(&Theme, Bits, Channels, Frequency);
        // The maximum covers the parts whatever FirstPart says: 48000 is the rate of the
        // multitrack's second track, and it is found even when the silence comes first.
        EXPECT_EQ(Frequency, 48000u);
        EXPECT_EQ(Channels, 2u);
        EXPECT_EQ(Bits, 16u);
        EXPECT_EQ(SndAllPartsLoaded(&Theme), 1u);
        EXPECT_EQ(SndResourceHasMarkers(&Theme), 1u);
    }
    // A single null part is enough to make the theme count as not loaded, although the other part
    // is.
    const SndThemePart Missing[2] = {{Sample.Mem()}, {nullptr}};
    _tdstBlockResourceMem Theme;
    Theme.Type = SndResTheme;
    Theme.Theme.Parts = Missing;
    Theme.Theme.PartCount = 2;
    EXPECT_EQ(SndAllPartsLoaded(&Theme), 0u);
}

TEST(SndResourceSubBlockTest, TheBankLoaderFindsTheSubBlockOfEachKindOfRecord)
{
    struct FCase
    {
        const char* What;
        int32_t Type;
        // Pairs of a byte offset in the record and the 32-bit value written there.
        std::vector<std::pair<uint32_t, uint32_t>> Words;
        int32_t Id;
        const char* Text;
    };
    // The order of the tests inside the query shows here. The first case leaves the words at 112
    // and 116 both 0, hence equal, yet answers 1 and not 2, so the word at 52 is decided on first.
    // The streamed sample also has 52 set but answers -2, so the streamed flag comes before that.
    // That flag is at 44 for a sample and at 48 for a multitrack.
    const FCase Cases[] = {
        {"a sample in the first sub-block", SndResSample, {{52, 1}}, 1, nullptr},
        {"a sample whose loader words match", SndResSample, {{112, 5}, {116, 5}}, 2, nullptr},
        {"a sample whose second loader word is 1", SndResSample, {{112, 5}, {116, 1}}, 2, nullptr},
        {"a sample of its own", SndResSample, {{112, 5}, {116, 6}}, 0, nullptr},
        {"a multitrack", SndResMultitrack, {}, 1, nullptr},
        {"a streamed sample", SndResSample, {{44, 1}, {52, 1}}, -2, "Resource must not be streamed!"},
        {"a streamed multitrack", SndResMultitrack, {{48, 1}}, -2, "Resource must not be streamed!"},
        {"a silence", SndResSilence, {}, -2, ""},
    };
    for (const FCase& Case : Cases)
    {
        SCOPED_TRACE(Case.What);
        // The record starts zeroed, so fields a case does not list read as 0.
        std::vector<uint8_t> Bytes(SndResourceRecordBytes);
        PutLittle32(Bytes, 4, uint32_t(Case.Type));
        for (const auto& [Offset, Value] : Case.Words)
            PutLittle32(Bytes, Offset, Value);
        _tdstBlockResourceDisk Disk;
        ASSERT_TRUE(SndReadResourceDisk(Bytes.data(), Bytes.size(), Disk));
        // Created before the query so that it catches the report made during the call.
        FReportRecorder Reports;
        EXPECT_EQ(SndResourceSubBlockId(&Disk), Case.Id);
        if (Case.Text)
            EXPECT_TRUE(Reports.Has(SndErrInvalidResourceType, Case.Text));
        else
            EXPECT_EQ(Reports.Reports().size(), 0u);
    }
}

} // namespace
