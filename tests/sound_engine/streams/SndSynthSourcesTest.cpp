/*
 * Feeds small, known inputs through the synthesis nodes and compares the samples and read codes
 * that come out. The noise source makes its own signal, while the filter, the resonator bank and
 * the gain stage pull theirs from an attached input, here a scripted node that plays a list or
 * reports silence. A pulling node gets its format first, then its input, then its parameters. The
 * tests also follow how silence and the end of the input pass through a node.
 */
#include "sound_engine/streams/SndSynthSources.h"

#include "sound_engine/SoundTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
// Frames from a list, then the end (4); or silence (3) when told.
class FFrames final : public SndSourceNode
{
public:
    // The list must hold whole frames: the end is reported when Position reaches its size, and
    // Read never takes part of a frame.
    FFrames(std::vector<int16_t> InSamples, uint32_t Channels, uint32_t Rate = 22050) : Samples(std::move(InSamples))
    {
        SetFormat({1, 16, Channels, Rate});
    }
    // The end code comes together with the last frames, and later reads repeat it with none. In
    // silence the count is full but the buffer stays untouched, so a reader cannot rely on finding
    // zeros there.
    int32_t Read(const SndReadRequest& Request, uint32_t& Produced) override
    {
        Produced = 0;
        if (Silence)
        {
            Produced = Request.Frames;
            return SndReadNoData;
        }
        const uint32_t Channels = Format.Channels;
        while (Produced < Request.Frames && Position + Channels <= Samples.size())
        {
            for (uint32_t Channel = 0; Channel < Channels; ++Channel)
                Request.Buffer[Produced * Channels + Channel] = Samples[Position++];
            ++Produced;
        }
        return Position >= Samples.size() ? SndReadTransition : SndReadData;
    }
    std::vector<int16_t> Samples;
    size_t Position = 0;
    bool Silence = false;
};
} // namespace

TEST(SndNoiseSource, DecayingBurstEndsAfterItsLevelFallsBelowOneUnit)
{
    SndNoiseSource Noise;
    EXPECT_EQ(Noise.SetFormat({1, 16, 2, 22050}), 0);
    ASSERT_EQ(Noise.SetFormat({1, 16, 1, 22050}), 1);
    int16_t Buffer[1000];
    uint32_t Frames = 0;
    EXPECT_EQ(Noise.Read({10, Buffer}, Frames), SndReadNoData);
    EXPECT_EQ(Frames, 10u);
    EXPECT_FLOAT_EQ(Noise.PlayTime(), -1.0f);

    // A fixed seed repeats the same noise in each run, so the peak check below does not depend on
    // chance.
    SndSynthRandomSeed(1);
    Noise.Trigger(0.5f, -10.0f);
    uint32_t Produced = 0;
    int32_t Peak = 0;
    for (int32_t Read = 0; Read < 100 && Noise.IsActive(); ++Read)
    {
        ASSERT_EQ(Noise.Read({1000, Buffer}, Frames), SndReadData);
        for (uint32_t Index = 0; Index < Frames; ++Index)
        {
            const int32_t Magnitude = std::abs(int32_t(Buffer[Index]));
            // Never above the decaying level.
            const float Level = 0.5f * 32767.0f * std::exp(-10.0f * float(Produced + Index) / 22050.0f);
            // The level is taken at this frame's own time, Produced + Index; one unit of slack
            // allows for rounding.
            ASSERT_LE(Magnitude, int32_t(Level) + 1);
            Peak = std::max(Peak, Magnitude);
        }
        // The read in which the burst dies is not counted, so the total may fall short by up to
        // 1,000 frames, which the tolerance of 1,100 covers.
        Produced += Noise.IsActive() ? Frames : 0;
    }
    EXPECT_FALSE(Noise.IsActive());
    // ln(0.5 * 32767) / 10 = 0.970 s.
    EXPECT_NEAR(double(Produced), 0.970 * 22050, 1100);
    EXPECT_GT(Peak, 10000);
    EXPECT_EQ(Noise.Read({10, Buffer}, Frames), SndReadNoData);
}

TEST(SndNoiseSource, RetriggerAddsToTheCurrentLevel)
{
    SndNoiseSource Noise;
    ASSERT_EQ(Noise.SetFormat({1, 16, 1, 22050}), 1);
    Noise.Trigger(0.7f, 0.0f);
    EXPECT_FLOAT_EQ(Noise.CurrentLevel(), 0.7f);
    // 0.7 + 0.6 = 1.3 is limited to the full amplitude, 1.0.
    Noise.Trigger(0.6f, -5.0f);
    EXPECT_FLOAT_EQ(Noise.GetAmplitude(), 1.0f);
    // An amplitude of 0 leaves a quiet source off; a constant level below
    // one unit turns it off at its first read.
    SndNoiseSource Quiet;
    ASSERT_EQ(Quiet.SetFormat({1, 16, 1, 22050}), 1);
    Quiet.Trigger(0.0f, 0.0f);
    EXPECT_FALSE(Quiet.IsActive());
    // 0.00001 * 32767 is about 0.33 units. The trigger still turns the source on; the read finds
    // the level too low.
    Quiet.Trigger(0.00001f, 1.0f);
    EXPECT_TRUE(Quiet.IsActive());
    int16_t Buffer[8];
    uint32_t Frames = 0;
    EXPECT_EQ(Quiet.Read({8, Buffer}, Frames), SndReadNoData);
    EXPECT_FALSE(Quiet.IsActive());
}

TEST(SndAllPoleFilter, RecursesAcrossReads)
{
    // y[n] = x[n] + 0.5 y[n-1]: an impulse halves from sample to sample.
    FFrames Input({1024, 0, 0, 0, 0, 0, 0, 0}, 1);
    SndAllPoleFilter Filter;
    ASSERT_EQ(Filter.SetFormat({1, 16, 1, 22050}), 1);
    ASSERT_EQ(Filter.AttachInput(&Input), 0);
    EXPECT_EQ(Filter.AttachInput(&Input), -1);
    // The first coefficient belongs to y[n]; the next is subtracted, so -0.5 adds half the
    // previous output.
    const float Coefficients[2] = {1.0f, -0.5f};
    ASSERT_TRUE(Filter.SetFilter(2, Coefficients));
    std::vector<int16_t> Out;
    int16_t Buffer[3];
    uint32_t Frames = 0;
    // Blocks of 3 split the run: the 128 that opens the second read is half of the 256 that closed
    // the first, so the filter must keep its past output between reads.
    for (int32_t Read = 0; Read < 2; ++Read)
    {
        EXPECT_EQ(Filter.Read({3, Buffer}, Frames), SndReadData);
        Out.insert(Out.end(), Buffer, Buffer + Frames);
    }
    EXPECT_EQ(Out, (std::vector<int16_t>{1024, 512, 256, 128, 64, 32}));
    // The end of the input is passed on without frames.
    EXPECT_EQ(Filter.Read({3, Buffer}, Frames), SndReadTransition);
    // The input hands over its last two frames with its end code, and the filter drops them: 16
    // and 8 never come out.
    EXPECT_EQ(Frames, 0u);
}

TEST(SndResonatorBank, RingsOnItsInputAndFallsSilent)
{
    std::vector<int16_t> Impulse(20000, 0);
    Impulse[0] = 20000;
    FFrames Input(Impulse, 1);
    SndResonatorBank Bank;
    ASSERT_EQ(Bank.SetFormat({1, 16, 1, 22050}), 1);
    ASSERT_EQ(Bank.AttachInput(&Input), 0);
    const SndResonatorMode Modes[2] = {{440.0f, 1.0f, -60.0f}, {11025.0f, 1.0f, -10.0f}};
    ASSERT_TRUE(Bank.SetModes(1.0f, Modes, 2));
    EXPECT_FLOAT_EQ(Bank.ModeGain(1), 0.0f); // at half the rate: nothing
    EXPECT_GT(Bank.ModeGain(0), 0.0f);
    std::vector<int16_t> Out(20000);
    uint32_t Frames = 0;
    ASSERT_EQ(Bank.Read({100, Out.data()}, Frames), SndReadData);
    ASSERT_EQ(Frames, 100u);
    // 440 Hz at 22,050 Hz: a sign change about every 25 samples.
    int32_t Changes = 0;
    for (uint32_t Index = 2; Index < 100; ++Index)
        Changes += (Out[Index] < 0) != (Out[Index - 1] < 0);
    EXPECT_NEAR(Changes, 4, 1);
    int32_t Result = SndReadData;
    for (int32_t Read = 0; Read < 200 && Result == SndReadData; ++Read)
        Result = Bank.Read({100, Out.data()}, Frames);
    // The input does not return this code while its Silence flag is off, so it comes from the bank
    // itself, once its ringing has died away.
    EXPECT_EQ(Result, SndReadNoData);
    EXPECT_TRUE(Bank.IsSilent());
    // Silence in, resonators quiet: silence out.
    Input.Silence = true;
    EXPECT_EQ(Bank.Read({100, Out.data()}, Frames), SndReadNoData);
}

TEST(SndGainStage, AppliesItsGainsInQ14)
{
    // SndRealOne is a gain of 1.0. Half of -3001 is -1500.5 and is expected as -1501, so results
    // round down, not toward zero. Twice 20000 is held at 32767 instead of wrapping.
    struct FCase
    {
        const char* Name;
        uint32_t InChannels, OutChannels;
        SndReal Left, Right;
        std::vector<int16_t> In, Out;
    } Cases[] = {
        {"stereo, unity", 2, 2, SndRealOne, SndRealOne, {1000, -3001, 32767, -32768}, {1000, -3001, 32767, -32768}},
        {"stereo, right halved",
         2,
         2,
         SndRealOne,
         SndRealOne / 2,
         {1000, -3001, 32767, -32768},
         {1000, -1501, 32767, -16384}},
        {"mono to stereo", 1, 2, SndRealOne / 4, SndRealOne, {4000, -8}, {1000, 4000, -2, -8}},
        {"mono, double saturates", 1, 1, 2 * SndRealOne, 2 * SndRealOne, {20000, -20000, 5}, {32767, -32768, 10}},
    };
    for (const FCase& Case : Cases)
    {
        SCOPED_TRACE(Case.Name);
        FFrames Input(Case.In, Case.InChannels);
        SndGainStage Stage;
        ASSERT_EQ(Stage.SetFormat({1, 16, Case.OutChannels, 22050}), 1);
        ASSERT_EQ(Stage.AttachInput(&Input), 0);
        Stage.SetGains(Case.Left, Case.Right);
        std::vector<int16_t> Out(Case.Out.size() + 4, 0);
        uint32_t Frames = 0;
        EXPECT_EQ(Stage.Read({uint32_t(Case.In.size() / Case.InChannels), Out.data()}, Frames), SndReadTransition);
        // Cut to the reported frames, so a wrong count fails the comparison just as a wrong sample
        // does.
        Out.resize(Frames * Case.OutChannels);
        EXPECT_EQ(Out, Case.Out);
        // The input's end finishes the stage.
        EXPECT_EQ(Stage.Read({1, Out.data()}, Frames), SndReadEnd);
    }
    // The master gain multiplies both; silence passes with its count.
    FFrames Silent({}, 2);
    Silent.Silence = true;
    SndGainStage Stage;
    ASSERT_EQ(Stage.SetFormat({1, 16, 2, 22050}), 1);
    ASSERT_EQ(Stage.AttachInput(&Silent), 0);
    // The volume is in decibels scaled by SndRealOne. 0 leaves the gains as set; -6 is a factor of
    // about 0.501, which turns 1.0 and 0.5 into about 0.50 and 0.25.
    Stage.SetVolume(0);
    Stage.SetGains(SndRealOne, SndRealOne / 2);
    SndReal Left = 0, Right = 0;
    Stage.GetEffectiveGains(Left, Right);
    EXPECT_EQ(Left, SndRealOne);
    EXPECT_EQ(Right, SndRealOne / 2);
    Stage.SetVolume(-6 * SndRealOne);
    Stage.GetEffectiveGains(Left, Right);
    EXPECT_NEAR(double(Left) / SndRealOne, 0.5, 0.02);
    EXPECT_NEAR(double(Right) / SndRealOne, 0.25, 0.01);
    int16_t Buffer[8];
    uint32_t Frames = 0;
    EXPECT_EQ(Stage.Read({4, Buffer}, Frames), SndReadNoData);
    EXPECT_EQ(Frames, 4u);
    // A stereo input cannot feed a mono stage.
    SndGainStage Mono;
    ASSERT_EQ(Mono.SetFormat({1, 16, 1, 22050}), 1);
    EXPECT_EQ(Mono.AttachInput(&Silent), -1);
}
