/*
 * Checks the mixing bus and the resampler by feeding them nodes whose samples and status are
 * fixed. A read on the bus or resampler pulls from its inputs, which here answer with one
 * constant, so a mixed sample is a sum that can be worked out by hand. The tests cover the choice
 * of mixing routine, clamping, the merging of statuses, and the resampler's ratio, pitch limits
 * and end of input. Buffers are prefilled with 7 so that samples left unwritten can be told from
 * silence.
 */
#include "sound_engine/SoundTestSupport.h"

#include "sound_engine/mix/SndNode.h"
#include "sound_engine/streams/SndChainTools.h"

#include <gtest/gtest.h>

#include <deque>
#include <vector>

namespace
{

using namespace SndTest;

const SndFormat Stereo{1, 16, 2, 44100};

// A node that answers a fixed status and delivers a constant.
class FConstant : public SndNode
{
public:
    // InFrames limits what one Read delivers; it is not used up, so the next Read can deliver as
    // many again. The default ~0u means no limit.
    FConstant(int16_t InValue, int32_t InStatus, uint32_t InFrames = ~0u, const SndFormat& InFormat = Stereo)
        : Value(InValue), Status(InStatus), Frames(InFrames)
    {
        SetFormat(InFormat);
    }
    int32_t Read(const SndReadRequest& Request, uint32_t& Produced) override
    {
        Produced = std::min(Request.Frames, Frames);
        // For the no-data statuses the buffer stays untouched, yet Produced is still set, so a
        // caller must look at the status before it uses the samples.
        if (Status != SndReadNoData && Status != SndReadTransitionNoData && Status != SndReadEndNearNoData)
            std::fill(Request.Buffer, Request.Buffer + Produced * Format.Channels, Value);
        return Status;
    }
    int16_t Value;
    int32_t Status;
    uint32_t Frames;
};

// Owns the bus and deletes it at the end of the scope. The input nodes belong to the tests.
struct FBus
{
    FBus() { EXPECT_EQ(SndMixBus::Create(&Bus, Stereo), 0); }
    ~FBus() { delete Bus; }
    std::vector<int16_t> Read(uint32_t Frames, int32_t& Status, uint32_t& Produced, int16_t Fill = 7)
    {
        // The bus is stereo, so each frame takes two interleaved samples.
        std::vector<int16_t> Out(Frames * 2, Fill);
        Status = Bus->Read(SndReadRequest{Frames, Out.data()}, Produced);
        return Out;
    }
    SndMixBus* Bus = nullptr;
};

TEST(SndMixBusTest, TheRoutineFollowsTheInputCount)
{
    FBus Mix;
    FConstant A(1, 0), B(2, 0), C(3, 0);
    const int32_t KeyA = Mix.Bus->AddInput(&A);
    EXPECT_EQ(Mix.Bus->CurrentRoutine(), SndMixBus::RoutineSingle);
    Mix.Bus->AddInput(&B);
    EXPECT_EQ(Mix.Bus->CurrentRoutine(), SndMixBus::RoutinePairwise);
    // Keys count up from 0 in order of adding, so the third input gets 2.
    const int32_t KeyC = Mix.Bus->AddInput(&C);
    EXPECT_EQ(KeyC, 2);
    EXPECT_EQ(Mix.Bus->CurrentRoutine(), SndMixBus::RoutineAccumulating);
    int32_t Status = 0;
    uint32_t Produced = 0;
    // 1 + 2 + 3 = 6; once A is removed, 2 + 3 = 5 is left.
    EXPECT_EQ(Mix.Read(16, Status, Produced)[5], 6);
    EXPECT_EQ(Mix.Bus->RemoveInput(KeyA), 1);
    // Removing the same key again finds nothing and returns 0.
    EXPECT_EQ(Mix.Bus->RemoveInput(KeyA), 0);
    EXPECT_EQ(Mix.Bus->CurrentRoutine(), SndMixBus::RoutinePairwise);
    EXPECT_EQ(Mix.Read(16, Status, Produced)[5], 5);
    FConstant Other(0, 0, ~0u, SndFormat{1, 16, 2, 22050});
    EXPECT_EQ(Mix.Bus->AddInput(&Other), -1) << "the frequency must match";
    EXPECT_EQ(Mix.Bus->ReplaceInput(&Other, KeyC), 0);
}

TEST(SndMixBusTest, FullScaleInputsSaturateInBothRoutines)
{
    for (int Inputs : {2, 3})
    {
        FBus Mix;
        // A deque builds the nodes in place and does not move them as it grows, so the pointers
        // handed to the bus stay valid.
        std::deque<FConstant> Nodes;
        for (int Index = 0; Index < Inputs; ++Index)
            Nodes.emplace_back(Index % 2 ? 32767 : 30000, 0);
        for (FConstant& Node : Nodes)
            Mix.Bus->AddInput(&Node);
        int32_t Status = 0;
        uint32_t Produced = 0;
        // 13 frames are 26 samples, no multiple of 4 or 8, so a loop that works in blocks must
        // also get its remainder right. With two inputs 30000 + 32767 = 62767 is clamped to 32767.
        const std::vector<int16_t> Out = Mix.Read(13, Status, Produced);
        EXPECT_EQ(Status, 0);
        EXPECT_EQ(Produced, 13u);
        for (int16_t Sample : Out)
            ASSERT_EQ(Sample, 32767) << Inputs;
        for (FConstant& Node : Nodes)
            Node.Value = -32768;
        for (int16_t Sample : Mix.Read(13, Status, Produced))
            ASSERT_EQ(Sample, -32768) << Inputs;
    }
    // In 32 bits a large sum comes back before the clamp.
    FBus Mix;
    // The sum runs 30000, 60000, 30000. If each step were clamped to 16 bits, the second would
    // stop at 32767 and the result would be 2767.
    FConstant Up1(30000, 0), Up2(30000, 0), Down(-30000, 0);
    Mix.Bus->AddInput(&Up1);
    Mix.Bus->AddInput(&Up2);
    Mix.Bus->AddInput(&Down);
    int32_t Status = 0;
    uint32_t Produced = 0;
    EXPECT_EQ(Mix.Read(4, Status, Produced)[0], 30000);
}

TEST(SndMixBusTest, StatusesMergeAndShortInputsAreZeroFilled)
{
    struct FCase
    {
        std::vector<int32_t> Statuses;
        int32_t Expected;
    };
    // An end is reported only once all inputs have ended: {2, 2} ends, but {0, 2} is still data.
    // In the same way one input with data outweighs one without. An error or a near end on a
    // single input carries over to the whole mix.
    const std::vector<FCase> Cases = {
        {{3}, SndReadNoData},      {{2}, SndReadEnd},       {{0, 3}, SndReadData},   {{2, 2}, SndReadEnd},
        {{0, 2}, SndReadData},     {{5, 0}, SndReadEndNear}, {{4}, SndReadTransition}, {{7, 3}, SndReadNoData},
        {{-1, 0}, SndReadError},   {{8, 0, 0}, SndReadEndNear}, {{3, 3, 3}, SndReadNoData},
    };
    for (const FCase& Case : Cases)
    {
        FBus Mix;
        std::deque<FConstant> Nodes;
        for (int32_t Code : Case.Statuses)
            Nodes.emplace_back(100, Code);
        for (FConstant& Node : Nodes)
            Mix.Bus->AddInput(&Node);
        int32_t Status = 0;
        uint32_t Produced = 0;
        const std::vector<int16_t> Out = Mix.Read(8, Status, Produced);
        EXPECT_EQ(Status, Case.Expected) << testing::PrintToString(Case.Statuses);
        if (Case.Expected == SndReadNoData)
        {
            // The full request is reported as produced although nothing was written, as Out[0]
            // still holding the fill value shows.
            EXPECT_EQ(Produced, 8u);
            EXPECT_EQ(Out[0], 7) << "the output is left as it is";
        }
    }
    FBus Mix;
    // Three of the eight frames are delivered, so samples 0 to 5 are 500. The bus clears samples 6
    // to 15 but still reports only 3 frames.
    FConstant Short(500, 2, 3);
    Mix.Bus->AddInput(&Short);
    int32_t Status = 0;
    uint32_t Produced = 0;
    const std::vector<int16_t> Out = Mix.Read(8, Status, Produced);
    EXPECT_EQ(Status, SndReadEnd);
    EXPECT_EQ(Produced, 3u);
    EXPECT_EQ(Out[5], 500);
    EXPECT_EQ(Out[6], 0);
    EXPECT_EQ(Out[15], 0);
    // The frequency matches, so AddInput takes this node; the differing channel count is noticed
    // only by the next read.
    FConstant Mono(1, 0, ~0u, SndFormat{1, 16, 1, 44100});
    Mix.Bus->AddInput(&Mono);
    Mix.Read(8, Status, Produced);
    EXPECT_EQ(Status, SndReadError) << "channel counts are checked at mix time";
}

TEST(SndResamplerTest, RatioPitchAndTheSimpleRatioFlag)
{
    SndResampler* Resampler = nullptr;
    ASSERT_EQ(SndCreateResampler(&Resampler), 0);
    // The output format is set before an input is attached, since the attached input is checked
    // against its channel count.
    ASSERT_EQ(Resampler->SetFormat(SndFormat{1, 16, 1, 44100}), 1);
    FConstant Input(0, 0, ~0u, SndFormat{1, 16, 1, 22050});
    FConstant Stereo22(0, 0, ~0u, SndFormat{1, 16, 2, 22050});
    EXPECT_EQ(Resampler->AttachInput(&Stereo22), -1);
    ASSERT_EQ(Resampler->AttachInput(&Input), 0);
    EXPECT_EQ(Resampler->AttachInput(&Input), -1) << "one input only";
    // 22050 / 44100 is one half. The step holds the same ratio with 12 fractional bits: 0.5 * 4096
    // = 2048.
    EXPECT_EQ(Resampler->GetRatio(), SndRealOne / 2);
    EXPECT_TRUE(Resampler->IsSimpleRatio());
    EXPECT_EQ(Resampler->GetStep(), 2048);
    {
        FReportRecorder Reports;
        // Pitch is limited at both ends with one report each. 200 becomes 128. 0.001 is raised to
        // 524 / 65536, about 0.008, which is 33 in 12 fractional bits.
        Resampler->SetPitch(200 * SndRealOne);
        EXPECT_EQ(Resampler->GetPitch(), 128 * 4096);
        Resampler->SetPitch(SndReal(0.001 * 65536));
        EXPECT_EQ(Resampler->GetPitch(), (524 * 4096 + 32768) >> 16);
        EXPECT_EQ(Reports.Count(29), 2u);
    }
    EXPECT_FALSE(Resampler->IsSimpleRatio());
    EXPECT_EQ(Resampler->DetachInput(1), 0);
    EXPECT_EQ(Resampler->DetachInput(0), 1);
    delete Resampler;
}

TEST(SndResamplerTest, LinearInterpolationDoublesTheFramesUpToTheInputsEnd)
{
    SndResampler* Resampler = nullptr;
    ASSERT_EQ(SndCreateResampler(&Resampler), 0);
    Resampler->SetFormat(SndFormat{1, 16, 1, 44100});
    FConstant Input(1000, 0, 5, SndFormat{1, 16, 1, 22050});
    Input.Status = SndReadEnd;
    ASSERT_EQ(Resampler->AttachInput(&Input), 0);
    std::vector<int16_t> Out(16, 7);
    uint32_t Produced = 0;
    EXPECT_EQ(Resampler->Read(SndReadRequest{16, Out.data()}, Produced), SndReadEnd);
    // The read position moves by half an input frame: 0, 0.5, 1 and so on up to 4.0, which makes 9
    // outputs. Position 4.5 would need a sixth frame to interpolate towards, so output stops there
    // and the rest of the buffer keeps its 7s.
    EXPECT_EQ(Produced, 9u) << "five frames cover nine output frames at twice their rate";
    EXPECT_EQ(Out, (std::vector<int16_t>{1000, 1000, 1000, 1000, 1000, 1000, 1000, 1000, 1000, 7, 7, 7, 7, 7, 7, 7}));
    delete Resampler;
}

} // namespace
