/*
 * Checks a synthesised sound tool by listening to it: each test builds a synth record as bytes,
 * loads it, and makes a tool or a voice from the loaded block. The tests then request impacts,
 * rolling or scraping, pull sample frames from the tool's nodes, and compare peaks, RMS levels,
 * gains and cutoffs with figures worked out by hand. Generators move on only as frames are read,
 * so the order and length of the reads decide what a later check sees. The noise seed, the texture
 * lookup and the voice manager are shared by the whole process, so tests that change them set them
 * again or restart the manager.
 */
#include "sound_engine/voice/VoiceTestSupport.h"

#include "sound_engine/base/SndError.h"
#include "sound_engine/output/RDSound3D.h"
#include "sound_engine/resources/SndResourceQueries.h"
#include "sound_engine/streams/SndChainTools.h"
#include "sound_engine/streams/SndSynthTools.h"
#include "sound_engine/voice/SndSynthTool.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace
{

using namespace SndTest;

class SndSynthToolTest : public FVoiceFixture
{
protected:
    void TearDown() override
    {
        // The lookup outlives a single test, so it is cleared here; otherwise the function
        // installed by the texture test would still answer in the tests after it.
        SndSetSoundTextureLookup(nullptr);
        FVoiceFixture::TearDown();
    }

    // A tool outside the graph, so tests pull its nodes themselves.
    static std::unique_ptr<SndSynthTool> MakeTool(const _tdstBlockResourceMem* Resource, uint32_t Channels = 2)
    {
        // The output format is fixed at 44,100 Hz here and does not follow the record's own rate,
        // which the cutoff test sets to 11,025 Hz in one case.
        const SndFormat Format{1, 16, Channels, 44100};
        const _SoundParam Params = FlatParams();
        CSndVoiceTool* Tool = nullptr;
        if (SndCreateSynthTool(&Tool, &Format, Resource, &Params) != 0)
            return nullptr;
        // The caller owns the tool from here on. The static cast relies on the factory making
        // exactly this type.
        return std::unique_ptr<SndSynthTool>(static_cast<SndSynthTool*>(Tool));
    }

    // Reads a node until it ends or the frames run out; the frames read.
    static std::vector<int16_t> Pull(SndNode& Node, uint32_t Frames)
    {
        std::vector<int16_t> Out;
        std::vector<int16_t> Buffer(441 * Node.GetFormat().Channels);
        // The length is checked before each read, so a request is rounded up to whole 441-frame
        // blocks: 500 frames can return 882. The loop relies on a node that has run dry reporting
        // HasEnded.
        while (Out.size() < size_t(Frames) * Node.GetFormat().Channels && !Node.HasEnded())
        {
            // Got starts at zero for each block, so a read that delivers nothing adds nothing to
            // the result.
            uint32_t Got = 0;
            Node.Read(SndReadRequest{441, Buffer.data()}, Got);
            Out.insert(Out.end(), Buffer.begin(), Buffer.begin() + Got * Node.GetFormat().Channels);
        }
        return Out;
    }
};

TEST_F(SndSynthToolTest, ASynthRecordLoadsItsWordsAndSurfacesAndRefusesATableOutsideItsData)
{
    FSynthSpec Spec;
    Spec.Flags = SndSynthImpactLayer | SndSynthRollingFilter;
    // Mixer values are 16.16 fixed point: 0x8000 is one half and 0x10000 is one.
    Spec.Surfaces = {{7, 0x8000}, {-1, 0x10000}};
    FLoadedResource Resource(BuildSynthRecord(Spec));
    ASSERT_EQ(Resource.Result, 0);
    const SndSynthRecord& Synth = Resource.Mem()->Synth;
    EXPECT_EQ(Synth.Flags, 3u);
    EXPECT_EQ(Synth.Format.Frequency, 44100u);
    EXPECT_FLOAT_EQ(Synth.MaxForce, 10.0f);
    ASSERT_EQ(Synth.SurfaceCount, 2u);
    EXPECT_EQ(Synth.Surfaces[0].SurfaceId, 7);
    EXPECT_EQ(Synth.Surfaces[0].Mixer[0], 0x8000u);
    EXPECT_EQ(SndResourceUsesTool(Resource.Mem()), 1u);
    EXPECT_EQ(SndGetResourceChannels(Resource.Mem()), 1u);
    EXPECT_EQ(SndResource::GetKind(Resource.Mem()), 1);
    EXPECT_EQ(SndResourceGetLoopKind(Resource.Mem()), 1);
    EXPECT_EQ(SndAllPartsLoaded(Resource.Mem()), 1u);

    struct FCase
    {
        const char* What;
        uint32_t Offset;
        uint32_t Count;
    };
    // The last two cases aim at 32-bit arithmetic. 0x80000000 entries times any even entry size
    // wraps to 0 bytes, and 0xFFFFFFF0 plus a table of 16 bytes or more wraps to a small number. A
    // bounds check that let either product or sum wrap would accept the table.
    for (const FCase& Case : {FCase{"past the block", 40, 1}, FCase{"a huge count", 0, 0x80000000u},
                              FCase{"an offset that wraps", 0xFFFFFFF0u, 2}})
    {
        SCOPED_TRACE(Case.What);
        // The bytes are built anew for each case, so one case's patched words do not carry over
        // into the next.
        std::vector<uint8_t> Bytes = BuildSynthRecord(Spec);
        PutLittle32(Bytes, 92, Case.Offset);
        PutLittle32(Bytes, 96, Case.Count);
        // The recorder must exist before the load, because the load itself makes the report.
        FReportRecorder Reports;
        FLoadedResource Bad(Bytes);
        EXPECT_NE(Bad.Result, 0);
        EXPECT_TRUE(Reports.Has(SndErrReadFile, "surface table"));
    }
}

TEST_F(SndSynthToolTest, SurfacesFallBackToTheDefaultEntryOnlyForAKnownMiss)
{
    FSynthSpec Spec;
    Spec.Surfaces = {{3, 0x10000}, {-1, 0x4000}};
    FLoadedResource WithDefault(BuildSynthRecord(Spec));
    // Both records are loaded at the same time, so the second one gets an id of its own.
    Spec.Id++;
    Spec.Surfaces = {{3, 0x10000}};
    FLoadedResource WithoutDefault(BuildSynthRecord(Spec));
    // The tools are declared after the resources they were made from, so they are destroyed first.
    auto Tool = MakeTool(WithDefault.Mem());
    auto Bare = MakeTool(WithoutDefault.Mem());
    ASSERT_TRUE(Tool && Bare);
    EXPECT_EQ(Tool->FindSurface(3)->SurfaceId, 3);
    EXPECT_EQ(Tool->FindSurface(99)->SurfaceId, -1) << "an unknown id takes the default entry";
    EXPECT_EQ(Tool->FindSurface(-1)->SurfaceId, -1) << "-1 is the default entry's own id";
    EXPECT_EQ(Bare->FindSurface(99), nullptr);
    EXPECT_EQ(Bare->FindSurface(-1), nullptr);
    EXPECT_FALSE(Bare->Impact(SndImpactRequest{99, -1, 5.0f})) << "no entry refuses the request";
}

TEST_F(SndSynthToolTest, GainsFollowPanOnStereoToolsAndIgnoreItOnMonoOnes)
{
    FLoadedResource Resource(BuildSynthRecord(FSynthSpec{}));
    auto Stereo = MakeTool(Resource.Mem(), 2);
    auto Mono = MakeTool(Resource.Mem(), 1);
    ASSERT_TRUE(Stereo && Mono);
    SndReal Left = 0, Right = 0;
    Stereo->GetGains(Left, Right);
    EXPECT_EQ(Left, Right) << "centred";
    // Level 0 dB with pan 0 is hard left. The mono tool gets the same values and must still answer
    // full gain on both sides.
    const _SoundParam Hard = FlatParams(0, 0);
    Stereo->SetParameters(Hard, 0);
    Mono->SetParameters(Hard, 0);
    Stereo->GetGains(Left, Right);
    EXPECT_GT(Left, Right);
    Mono->GetGains(Left, Right);
    EXPECT_EQ(Left, Right);
    EXPECT_EQ(Left, SndRealOne);

    // On a surround renderer a sound straight ahead is even on both sides.
    g_SndVoiceManager.Shutdown();
    // The order matters: the renderer is made and switched to mode 3 before Init, which then takes
    // over its angle format. The tool below is created after that, so that it works with angles.
    RDSound3D* Made = nullptr;
    ASSERT_EQ(RDSound3D::Create(&Made, SndFormat{1, 16, 2, 44100}, nullptr), 0);
    ASSERT_EQ(Made->SetRenderMode(3), 1);
    ASSERT_EQ(g_SndVoiceManager.Init(SndFormat{1, 16, 2, 44100}, nullptr), 0);
    ASSERT_EQ(SndVoiceManager::GetPositionFormat(), SndPositionAngle);
    auto Surround = MakeTool(Resource.Mem(), 2);
    ASSERT_TRUE(Surround);
    Surround->GetGains(Left, Right);
    EXPECT_EQ(Left, Right);
    // Two silent sides would also be equal, so the level needs a lower bound as well.
    EXPECT_GT(Left, SndRealOne / 4);
}

TEST_F(SndSynthToolTest, AnImpactPlaysThroughAVoiceAndAForceAboveTheMaximumSoundsLikeTheMaximum)
{
    FLoadedResource Resource(BuildSynthRecord(FSynthSpec{}));
    const _SoundParam Params = FlatParams();
    std::vector<int16_t> Heard[2];
    // The record's maximum force is 10, so 10 / 10 gives amplitude 1, and 20 / 10 = 2 has to be
    // limited to 1.
    const float Forces[2] = {10.0f, 20.0f};
    for (int Round = 0; Round < 2; ++Round)
    {
        // The same noise both rounds, so the same impact is the same sound.
        SndSynthRandomSeed(0x1234567u);
        SndVoice* Voice = g_SndVoiceManager.Play(Resource.Mem(), &Params, 0, 0, nullptr);
        ASSERT_NE(Voice, nullptr);
        auto* Tool = dynamic_cast<SndSynthTool*>(Voice->Tool);
        ASSERT_NE(Tool, nullptr);
        // A synth voice starts without any sound; it waits for an impact or a contact request.
        EXPECT_FALSE(Tool->ImpactPlaying());
        ASSERT_TRUE(Tool->Impact(SndImpactRequest{5, -1, Forces[Round]}));
        EXPECT_TRUE(Tool->ImpactPlaying());
        // Two seconds outlast even an undamped burst, which needs about 1.73 s to fall below one
        // LSB.
        Renderer().Advance(2000);
        Heard[Round] = Renderer().TakePcm();
        EXPECT_EQ(g_SndVoiceManager.IsPlaying(Voice, SndMarkerRequest{}), 0) << "the voice ends with the impact";
        // The restart gives the second round a fresh output, so both recordings line up and can be
        // compared sample by sample.
        g_SndVoiceManager.Shutdown();
        ASSERT_EQ(g_SndVoiceManager.Init(SndFormat{1, 16, 2, 44100}, nullptr), 0);
    }
    const int16_t Loudest = *std::max_element(Heard[0].begin(), Heard[0].end());
    EXPECT_GT(Loudest, 8000) << "a full impact is loud";
    EXPECT_EQ(Heard[0], Heard[1]);
}

TEST_F(SndSynthToolTest, TheImpactLayerScalesWithTheForceCubed)
{
    FSynthSpec Spec;
    Spec.Flags = SndSynthImpactLayer;
    FLoadedResource Resource(BuildSynthRecord(Spec));
    auto Tool = MakeTool(Resource.Mem());
    ASSERT_TRUE(Tool);
    // Force 5 of at most 10 is amplitude 0.5: squared it gives 0.25 for the noise, cubed 0.125 for
    // the layer, a peak of about 4096.
    ASSERT_TRUE(Tool->Impact(SndImpactRequest{1, -1, 5.0f}));
    ASSERT_NE(Tool->Layer, nullptr);
    ASSERT_NE(Tool->ImpactSynth, nullptr);
    EXPECT_NEAR(Tool->ImpactSynth->GetNoise()->GetAmplitude(), 0.25f, 1e-6f) << "the noise takes the amplitude squared";
    // The layer is a damped sine whose peak is its amplitude: 0 dB layer
    // gain times the amplitude cubed; at 440 Hz it has died out within 10 ms.
    const std::vector<int16_t> Layer = Pull(*Tool->Layer, 441);
    ASSERT_EQ(Layer.size(), 441u);
    const int Peak = *std::max_element(Layer.begin(), Layer.end());
    EXPECT_NEAR(Peak / 32767.0, 0.125, 0.125 * 0.03);
    EXPECT_FALSE(Tool->Layer->IsActive());
    EXPECT_TRUE(std::all_of(Layer.end() - 100, Layer.end(), [](int16_t Value) { return Value == 0; }));
    EXPECT_TRUE(Tool->ImpactPlaying()) << "the noise burst rings on";
    // A reset ends the impact at once, with no fade to pull through first.
    Tool->ResetImpact();
    EXPECT_FALSE(Tool->ImpactPlaying());
}

TEST_F(SndSynthToolTest, TheRollingCutoffFollowsSpeedAndStaysBelowHalfTheFrequency)
{
    struct FCase
    {
        uint32_t Rate;
        uint32_t High;
        float Speed;
        float Cutoff;
    };
    // Speed 5 lands halfway between the limits: 500 + 0.5 * (8000 - 500) = 4250. Speed 30 is held
    // at the upper limit, or at 11025 / 2 = 5512.5 when that is lower, and a negative speed is
    // held at 500.
    for (const FCase& Case : {FCase{44100, 8000, 5.0f, 4250.0f}, FCase{44100, 8000, 30.0f, 8000.0f},
                              FCase{11025, 8000, 30.0f, 5512.5f}, FCase{44100, 8000, -1.0f, 500.0f}})
    {
        SCOPED_TRACE(Case.Speed);
        FSynthSpec Spec;
        Spec.Flags = SndSynthRollingFilter;
        Spec.Rate = Case.Rate;
        Spec.CutoffHigh = Case.High;
        FLoadedResource Resource(BuildSynthRecord(Spec));
        auto Tool = MakeTool(Resource.Mem());
        ASSERT_TRUE(Tool);
        EXPECT_FLOAT_EQ(Tool->RollingCutoff(Case.Speed), Case.Cutoff);
        ASSERT_TRUE(Tool->StartRolling(SndContactRequest{1, -1, Case.Speed}));
        EXPECT_FLOAT_EQ(Tool->Filter->GetCutoff(), Case.Cutoff);
        EXPECT_NE(Tool->RollingIntoFilter, -1) << "the filter, not the noise, feeds the rolling level";
        EXPECT_NE(Tool->Rolling.Handle, -1);
    }
}

TEST_F(SndSynthToolTest, ToolsFinishWhenTheirGeneratorsEndEvenWhileTheFadeNodeRuns)
{
    FLoadedResource Resource(BuildSynthRecord(FSynthSpec{}));
    auto Tool = MakeTool(Resource.Mem());
    ASSERT_TRUE(Tool);
    ASSERT_TRUE(Tool->StartRolling(SndContactRequest{1, -1, 5.0f}));
    ASSERT_TRUE(Tool->StartScraping(SndContactRequest{1, -1, 2.0f}));
    // 4410 frames are 0.1 s. The mixer is read instead of the tool's output, so the fade node
    // stays out of it.
    Pull(*Tool->Mixer, 4410);
    EXPECT_TRUE(Tool->RollingPlaying());
    EXPECT_FALSE(Tool->HasFinished());

    Tool->StopRolling();
    // Stopping sets a fade target and leaves the generator connected; the reads that follow carry
    // the fade to its end.
    EXPECT_EQ(Tool->Rolling.Target, -2.0f);
    EXPECT_TRUE(Tool->RollingPlaying()) << "a stopped generator fades out first";
    Pull(*Tool->Mixer, 4410);
    EXPECT_FALSE(Tool->RollingPlaying());
    EXPECT_TRUE(Tool->ScrapingPlaying());
    EXPECT_FALSE(Tool->HasFinished());

    Tool->StopScraping();
    Pull(*Tool->Mixer, 4410);
    // Both contacts have died away: the mix has nothing, or only silence.
    std::vector<int16_t> Tail(441, 1);
    // The tail buffer was filled with ones, so silence counts only if the read really wrote zeros.
    uint32_t Got = 0;
    const int32_t Status = Tool->Mixer->Read(SndReadRequest{441, Tail.data()}, Got);
    EXPECT_TRUE(Status == SndReadNoData || std::all_of(Tail.begin(), Tail.end(), [](int16_t Value) { return Value == 0; }))
        << Status;
    // The fade node is still running here, so HasFinished must go by the generators; a tool that
    // waited for this node would not be finished yet.
    EXPECT_FALSE(Tool->FadeNode->HasEnded());
    EXPECT_TRUE(Tool->HasFinished());
}

// The tool's fade is a level in decibels along the sound engine's curves;
// its state record carries the current and target levels and the frames
// left.
TEST_F(SndSynthToolTest, TheToolFadesItsLevelInDecibelsAndKeepsItsFadeState)
{
    FLoadedResource Resource(BuildSynthRecord(FSynthSpec{}));
    auto Tool = MakeTool(Resource.Mem());
    ASSERT_TRUE(Tool);
    ASSERT_TRUE(Tool->StartScraping(SndContactRequest{1, -1, 2.0f}));
    SndNode& Output = *Tool->OutputNode(0);
    // Each call consumes up to 8820 frames, 0.2 s, so measuring also moves the tool and its fade
    // forward. The lower limit of one sample avoids a division by zero.
    const auto Rms = [&Output]
    {
        const std::vector<int16_t> Frames = Pull(Output, 8820);
        double Sum = 0;
        for (int16_t Sample : Frames)
            Sum += double(Sample) * Sample;
        return std::sqrt(Sum / double(std::max<size_t>(Frames.size(), 1)));
    };
    // The first 0.1 s is thrown away, so the start of the scrape does not lower the reference
    // level.
    Pull(Output, 4410);
    const double Full = Rms();
    ASSERT_GT(Full, 50.0);

    // A duration of zero applies the level at once; 10^(-6 / 20) is about 0.501.
    Tool->Fade(0, 0, -6 * SndRealOne);
    const double Half = Rms();
    EXPECT_GT(Half / Full, 0.4);
    EXPECT_LT(Half / Full, 0.62) << "-6 dB is about half the amplitude, not silence";

    int32_t Record[4] = {};
    // The duration is 16.16 seconds, so SndRealOne is 44,100 frames. The start level is the -6 dB
    // left by the previous fade.
    Tool->Fade(SndRealOne, 0, -12 * SndRealOne);
    Tool->GetLevelRecord(Record);
    EXPECT_EQ(Record[0], -6 * SndRealOne);
    EXPECT_EQ(Record[1], -12 * SndRealOne);
    EXPECT_EQ(Record[2], 44100);
    // The extra 882 frames, two read blocks, carry the fade safely past its last frame.
    Pull(Output, 44100 + 882);
    Tool->GetLevelRecord(Record);
    EXPECT_EQ(Record[0], -12 * SndRealOne) << "the fade has reached its target";
    EXPECT_EQ(Record[2], 0);

    // A record put back resumes that fade.
    const int32_t Resumed[4] = {-12 * SndRealOne, 0, 22050, 0};
    Tool->SetLevelRecord(Resumed);
    // After 882 of 22,050 frames the level must lie strictly between its two ends, with frames
    // still to go.
    Pull(Output, 882);
    Tool->GetLevelRecord(Record);
    EXPECT_GT(Record[0], -12 * SndRealOne);
    EXPECT_LT(Record[0], 0);
    EXPECT_GT(Record[2], 0);
}

TEST_F(SndSynthToolTest, TheSoundTextureDampsImpactsAndALowBaseDampingLeavesTheFloorAlone)
{
    // Only id 4 has a texture; for any other id the function returns false, and the tool uses the
    // record's own damping.
    SndSetSoundTextureLookup([](int32_t Id, float& First, float& Second) {
        First = 1.0f;
        Second = Id == 4 ? 1.0f : 0.0f;
        return Id == 4;
    });
    struct FCase
    {
        float BaseDamping;
        int32_t Texture;
        uint32_t FramesAtMost;
        uint32_t FramesAtLeast;
    };
    // The noise burst falls by (6 + damping) per second from 1 to one LSB:
    // ln(32768) / 6 = 1.73 s without damping, / 26 = 0.40 s with 1 / 0.05.
    for (const FCase& Case : {FCase{0.05f, -1, 18000, 17000}, FCase{0.0001f, -1, 77000, 75000},
                              FCase{0.05f, 4, 67000, 65000}})
    {
        SCOPED_TRACE(Case.BaseDamping);
        FSynthSpec Spec;
        // The frame limits follow from the decay rates. Base 0.05 gives 6 + 1 / 0.05 = 26, or
        // about 17,635 frames. Base 0.0001 would add 10,000 but must count as no damping, which
        // leaves 6 and about 76,419 frames. Texture 4 brings the added damping down to 1, so the
        // rate is 7 and the burst lasts about 65,502 frames.
        Spec.BaseDamping = Case.BaseDamping;
        FLoadedResource Resource(BuildSynthRecord(Spec));
        auto Tool = MakeTool(Resource.Mem());
        ASSERT_TRUE(Tool);
        // Force 10 is the maximum, so the burst starts from amplitude 1.
        ASSERT_TRUE(Tool->Impact(SndImpactRequest{1, Case.Texture, 10.0f}));
        // Pull the impact in 10 ms blocks until it has finished, keeping
        // each block's RMS.
        std::vector<double> Rms;
        std::vector<int16_t> Block(441);
        size_t Frames = 0;
        // The frame limit ends the loop if an impact fails to die out; the longest case needs
        // about 77,000 frames.
        while (Tool->ImpactPlaying() && Frames < 200000)
        {
            uint32_t Got = 0;
            Tool->ImpactSynth->Read(SndReadRequest{441, Block.data()}, Got);
            double Sum = 0;
            for (int16_t Value : Block)
                Sum += double(Value) * Value;
            Rms.push_back(std::sqrt(Sum / 441.0));
            Frames += 441;
        }
        EXPECT_LE(Frames, Case.FramesAtMost);
        // Frames are counted in whole blocks, hence the allowance of one block.
        EXPECT_GE(Frames, Case.FramesAtLeast - 441);
        // The burst is uniform noise from full scale (RMS 1/sqrt(3) of its
        // level) that decays exponentially at its rate.
        ASSERT_GT(Rms.size(), 12u);
        // The rate is worked back from the middle of the two limits: 17,500 frames give about 26.2
        // per second.
        const double Rate = std::log(32768.0) * 44100.0 / double((Case.FramesAtMost + Case.FramesAtLeast) / 2);
        // Block 1 covers 10 to 20 ms, so the level is taken at its centre, 15 ms.
        const double Second = 32767.0 / std::sqrt(3.0) * std::exp(-Rate * 0.015);
        EXPECT_NEAR(Rms[1], Second, 0.15 * Second);
        // Blocks 1 and 11 are 0.1 s apart, so their ratio depends on the decay alone and not on
        // the starting level.
        EXPECT_NEAR(Rms[11] / Rms[1], std::exp(-Rate / 10.0), 0.15 * std::exp(-Rate / 10.0));
    }
}

} // namespace
