/*
 * Tests the playback nodes by pulling reads from the last node of a short chain and comparing
 * samples, codes and callbacks with worked values. FFrames or FMemoryInput supplies known data at
 * the far end, the node under test transforms or watches it, and ReadAll gathers what comes out.
 * Reference computes the same resampling independently, so chain and resampler tests can ask for
 * exact equality. The monitor tests log callbacks in FMonitorCalls, with the frame count the test
 * sets before a read.
 */
#include "sound_engine/streams/SndChainTools.h"

#include "sound_engine/SoundTestSupport.h"
#include "sound_engine/math/SndVolume3D.h"
#include "sound_engine/streams/DecoderTestSupport.h"
#include "sound_engine/streams/SndDecodeChain.h"
#include "sound_engine/streams/SndSynthSources.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

using namespace SndTest;

namespace
{
// Frames from a list, then the end (4, or the given code); silence (3) when told.
class FFrames final : public SndSourceNode
{
public:
    // The format is set here because the nodes that attach this source check it, such as a mono
    // resampler refusing a stereo one.
    FFrames(std::vector<int16_t> InSamples, uint32_t Channels, uint32_t Rate) : Samples(std::move(InSamples))
    {
        SetFormat({1, 16, Channels, Rate});
    }
    // The read that takes the last frames returns EndCode along with them: 300 mono samples read
    // by 100 give data, data, then EndCode. After a transition later reads answer SndReadEnd,
    // while another EndCode simply repeats.
    int32_t Read(const SndReadRequest& Request, uint32_t& Produced) override
    {
        Produced = 0;
        if (Silence)
        {
            // Claims the frames without writing to the buffer, so zeros seen further down must
            // come from the node under test.
            Produced = Request.Frames;
            return SndReadNoData;
        }
        const uint32_t Channels = Format.Channels;
        // Position counts samples, not frames. The list must hold whole frames, since a leftover
        // sample would keep Position below the size and the end would not come.
        while (Produced < Request.Frames && Position + Channels <= Samples.size())
        {
            for (uint32_t Channel = 0; Channel < Channels; ++Channel)
                Request.Buffer[Produced * Channels + Channel] = Samples[Position++];
            ++Produced;
        }
        if (Position < Samples.size())
            return SndReadData;
        if (Ended)
            return SndReadEnd;
        Ended = EndCode == SndReadTransition;
        return EndCode;
    }
    std::vector<int16_t> Samples;
    size_t Position = 0;
    bool Silence = false;
    bool Ended = false;
    int32_t EndCode = SndReadTransition;
};

// The same seed gives the same list, so failures repeat. The high half of State is used because
// the low bits of such a generator repeat after short periods.
std::vector<int16_t> Varied(size_t Count, uint32_t Seed)
{
    std::vector<int16_t> Out(Count);
    uint32_t State = Seed;
    for (int16_t& Sample : Out)
    {
        State = State * 1664525u + 1013904223u;
        Sample = int16_t(State >> 16);
    }
    return Out;
}

// The resampler's result worked from its definition: output k at position
// k x step (Q12) between input frames i and i + 1.
std::vector<int16_t> Reference(const std::vector<int16_t>& In, uint32_t Channels, uint32_t Step, size_t Frames)
{
    std::vector<int16_t> Out;
    const size_t InFrames = In.size() / Channels;
    for (size_t K = 0; K < Frames; ++K)
    {
        const uint64_t At = uint64_t(K) * Step;
        const size_t I = size_t(At >> 12);
        const int32_t F = int32_t(At & 0xFFF);
        // A position between two frames needs both, while one exactly on a frame needs no
        // neighbour. Three frames at step 2048 give five outputs: the fifth falls on frame 2, and
        // the sixth would need frame 3.
        if (I >= InFrames || (F && I + 1 >= InFrames))
            break;
        for (uint32_t C = 0; C < Channels; ++C)
        {
            const int32_t S0 = In[I * Channels + C];
            const int32_t S1 = F ? In[(I + 1) * Channels + C] : S0;
            // The shift rounds down, also for negative slopes: from 0 to -3 at F = 2048 gives
            // -6144 >> 12 = -2. The tests compare exactly, so this rounding has to match the
            // resampler's.
            Out.push_back(int16_t(S0 + (((S1 - S0) * F) >> 12)));
        }
    }
    return Out;
}

// Reads a node in the given chunk sizes (cycled) until it delivers nothing more.
std::vector<int16_t> ReadAll(SndNode& Node, uint32_t Channels, std::vector<uint32_t> Chunks, size_t Limit)
{
    std::vector<int16_t> Out;
    // Limit is in frames and is checked before a read, so the result can exceed it by part of a
    // chunk.
    for (size_t Index = 0; Out.size() < Limit * Channels; ++Index)
    {
        const uint32_t Chunk = Chunks[Index % Chunks.size()];
        // One spare frame of a marker value follows the requested space; its first sample must
        // survive the read.
        std::vector<int16_t> Buffer(Chunk * Channels + Channels, int16_t(0x7A7A));
        uint32_t Got = 0;
        const int32_t Code = Node.Read({Chunk, Buffer.data()}, Got);
        EXPECT_LE(Got, Chunk);
        EXPECT_EQ(Buffer[Chunk * Channels], int16_t(0x7A7A)) << "wrote past the request";
        // Appended before the code is checked, because the last frames can arrive together with an
        // ending code.
        Out.insert(Out.end(), Buffer.begin(), Buffer.begin() + Got * Channels);
        if (Got == 0 || (Code != SndReadData && Code != SndReadEndNear))
            break;
    }
    return Out;
}
} // namespace

// Step is input rate / output rate x pitch in units of 1/4096: 48,000 / 44,100 gives 4458.2, cut
// to 4458. A step of 4096 passes through, whole multiples decimate, 2048 and 1024 upsample, and
// the other steps here take the general kernel.
TEST(SndQ12Resampler, MatchesItsDefinitionAcrossRatesKernelsAndReadSizes)
{
    struct FCase
    {
        const char* Name;
        uint32_t InRate, OutRate, Channels;
        SndReal Pitch;
        uint32_t Step;
        SndQ12Resampler::EKernel Kernel;
    } Cases[] = {
        {"same rate passes through", 44100, 44100, 2, SndRealOne, 4096, SndQ12Resampler::KernelPassThrough},
        {"half rate down takes every second frame", 44100, 22050, 1, SndRealOne, 8192,
         SndQ12Resampler::KernelDecimate},
        {"quarter rate down", 44100, 11025, 2, SndRealOne, 16384, SndQ12Resampler::KernelDecimate},
        {"22,050 up to 44,100 (2x)", 22050, 44100, 2, SndRealOne, 2048, SndQ12Resampler::KernelUpsample},
        {"11,025 up to 44,100 (4x)", 11025, 44100, 1, SndRealOne, 1024, SndQ12Resampler::KernelUpsample},
        {"48,000 down to 44,100", 48000, 44100, 2, SndRealOne, 4458, SndQ12Resampler::KernelGeneral},
        {"pitch 1.5 at the same rate", 44100, 44100, 1, SndRealOne * 3 / 2, 6144, SndQ12Resampler::KernelGeneral},
    };
    // Single frames and uneven sizes make the resampler carry its fractional position and
    // neighbouring frame from one read to the next; a slip there would show as a mismatch.
    const std::vector<std::vector<uint32_t>> ReadSizes = {{4096}, {1}, {97, 3, 441}};
    for (const FCase& Case : Cases)
    {
        SCOPED_TRACE(Case.Name);
        const std::vector<int16_t> In = Varied(3000 * Case.Channels, Case.InRate);
        for (const auto& Sizes : ReadSizes)
        {
            SCOPED_TRACE(Sizes.size() == 1 ? std::to_string(Sizes[0]) : "mixed sizes");
            // Source and resampler both keep a position, so every read pattern starts with new
            // ones.
            FFrames Source(In, Case.Channels, Case.InRate);
            SndQ12Resampler Resampler;
            ASSERT_TRUE(Resampler.SetFormat({1, 16, Case.Channels, Case.OutRate}));
            ASSERT_EQ(Resampler.AttachInput(&Source), 0);
            Resampler.SetPitch(Case.Pitch);
            ASSERT_EQ(uint32_t(Resampler.GetStep()), Case.Step);
            // The limit lies above the longest case, 3000 frames at four times the rate, which
            // gives 11,997, so the input's end stops the reading.
            const std::vector<int16_t> Out = ReadAll(Resampler, Case.Channels, Sizes, 20000);
            const std::vector<int16_t> Expected = Reference(In, Case.Channels, Case.Step, 20000);
            ASSERT_EQ(Out.size(), Expected.size());
            EXPECT_EQ(Out, Expected);
            // Checked after reading, as it reports the kernel last used.
            EXPECT_EQ(Resampler.LastKernel(), Case.Kernel);
        }
    }
}

TEST(SndQ12Resampler, WidensAMonoInputAndPassesSilenceAndStates)
{
    const std::vector<int16_t> In = Varied(500, 7);
    FFrames Source(In, 1, 22050);
    SndQ12Resampler Resampler;
    ASSERT_TRUE(Resampler.SetFormat({1, 16, 2, 44100}));
    ASSERT_EQ(Resampler.AttachInput(&Source), 0);
    const std::vector<int16_t> Out = ReadAll(Resampler, 2, {100}, 10000);
    // The expected values are worked out in mono, 999 frames from 500, and must then appear
    // equally on both channels.
    const std::vector<int16_t> Mono = Reference(In, 1, 2048, 10000);
    ASSERT_EQ(Out.size(), Mono.size() * 2);
    for (size_t Frame = 0; Frame < Mono.size(); ++Frame)
    {
        ASSERT_EQ(Out[Frame * 2], Mono[Frame]) << Frame;
        ASSERT_EQ(Out[Frame * 2 + 1], Mono[Frame]) << Frame;
    }

    // Silence from the input is the request's count of zeros, code 3.
    FFrames Quiet({}, 1, 22050);
    Quiet.Silence = true;
    SndQ12Resampler Other;
    ASSERT_TRUE(Other.SetFormat({1, 16, 2, 44100}));
    ASSERT_EQ(Other.AttachInput(&Quiet), 0);
    // Filled with 99 so that the zeros checked below prove the resampler wrote them; the quiet
    // source leaves the buffer alone.
    std::vector<int16_t> Buffer(64, 99);
    uint32_t Got = 0;
    EXPECT_EQ(Other.Read({32, Buffer.data()}, Got), SndReadNoData);
    EXPECT_EQ(Got, 32u);
    EXPECT_EQ(Buffer, std::vector<int16_t>(64, 0));
    // A paused resampler answers with its own code and no frames, although its input would still
    // supply silence.
    Other.Pause();
    EXPECT_EQ(Other.Read({32, Buffer.data()}, Got), SndReadDataToo);
    EXPECT_EQ(Got, 0u);

    // A stereo input does not feed a mono resampler.
    FFrames Stereo(Varied(10, 1), 2, 22050);
    SndQ12Resampler Narrow;
    ASSERT_TRUE(Narrow.SetFormat({1, 16, 1, 44100}));
    EXPECT_EQ(Narrow.AttachInput(&Stereo), -1);
}

TEST(SndFadeTool, RampsTheGainStageAlongItsCurveThenHoldsTheTarget)
{
    // At 1000 Hz a frame is a millisecond, so the 0.1 s fade covers about ten reads of 10 frames,
    // and the twelve reads below run past its end.
    const uint32_t Rate = 1000;
    FFrames Source(std::vector<int16_t>(4000, 16000), 1, Rate);
    SndGainStage Gain;
    ASSERT_TRUE(Gain.SetFormat({1, 16, 1, Rate}));
    ASSERT_EQ(Gain.AttachInput(&Source), 0);
    SndFadeTool* Fade = nullptr;
    ASSERT_EQ(SndCreateFadeTool(&Fade, {1, 16, 1, Rate}), 0);
    // The refusal must leave the tool usable, since the gain stage is attached to the same one
    // next.
    ASSERT_EQ(Fade->AttachInput(&Source), -1) << "only a gain stage takes the fade's level";
    ASSERT_EQ(Fade->AttachInput(&Gain), 0);

    // 0.1 s to -96 dB, linear curve, read 10 frames at a time.
    Fade->StartFade(SndRealOne / 10, SndFadeLinear, SndSilenceDb);
    std::vector<int32_t> Levels;
    std::vector<int16_t> Buffer(10);
    for (int Read = 0; Read < 12; ++Read)
    {
        uint32_t Got = 0;
        ASSERT_EQ(Fade->Read({10, Buffer.data()}, Got), SndReadData);
        // Only the first sample of a read is kept, enough to see the constant input fall from one
        // read to the next.
        Levels.push_back(Buffer[0]);
        int32_t State[4];
        Fade->GetFadeState(State);
        EXPECT_EQ(State[0], Fade->CurrentGain());
        EXPECT_EQ(State[1], SndSilenceDb);
    }
    EXPECT_NEAR(Levels[0], 16000, 4) << "the first read is at the start of the ramp";
    // Stops before the last two reads, where the level may already rest at 0 and no longer fall.
    for (size_t Index = 1; Index < 10; ++Index)
        EXPECT_LT(Levels[Index], Levels[Index - 1]) << Index;
    EXPECT_FALSE(Fade->IsRamping());
    EXPECT_EQ(Fade->CurrentGain(), SndSilenceDb);
    EXPECT_EQ(Levels.back(), 0);

    // A fade of no duration sets the level at once; the state round-trips.
    Fade->StartFade(0, SndFadeLinear, -6 * SndRealOne);
    // State[0] is the current gain, State[1] the target and State[2] a length in frames: 0 for an
    // immediate fade, 1000 for one second at this rate.
    int32_t State[4];
    Fade->GetFadeState(State);
    EXPECT_EQ(State[0], -6 * SndRealOne);
    EXPECT_EQ(State[2], 0);
    Fade->StartFade(SndRealOne, SndFadeLinear, 0);
    Fade->GetFadeState(State);
    EXPECT_EQ(State[2], int32_t(Rate));
    SndFadeTool Copy;
    ASSERT_TRUE(Copy.SetFormat({1, 16, 1, Rate}));
    // The format is set before the state, and the copy must then ramp on with the same four
    // values.
    Copy.SetFadeState(State);
    EXPECT_TRUE(Copy.IsRamping());
    int32_t Again[4];
    Copy.GetFadeState(Again);
    EXPECT_EQ(std::vector<int32_t>(Again, Again + 4), std::vector<int32_t>(State, State + 4));

    // The input's end of stream finishes the tool.
    Source.Position = Source.Samples.size();
    uint32_t Got = 0;
    EXPECT_EQ(Fade->Read({10, Buffer.data()}, Got), SndReadTransition);
    EXPECT_TRUE(Fade->HasEnded());
    EXPECT_EQ(Fade->Read({10, Buffer.data()}, Got), SndReadEnd);
    // The created tool belongs to the caller, so the test deletes it.
    delete Fade;
}

namespace
{
// FramesRead is set by the test before a read, so At tells during which read a callback came.
// Calls and At grow together, one entry per callback.
struct FMonitorCalls
{
    std::vector<std::string> Calls;
    uint64_t FramesRead = 0;
    std::vector<uint64_t> At;
};
// One instance per event gives each callback its own plain function, with the name picked by
// Which. The argument is added only for the limit, as in "limit 77".
template <int Which>
void Record(void* Context, int32_t Argument)
{
    static const char* Names[] = {"end of data", "limit", "last data", "end heard"};
    auto* Calls = static_cast<FMonitorCalls*>(Context);
    Calls->Calls.push_back(std::string(Names[Which]) + (Which == 1 ? " " + std::to_string(Argument) : ""));
    Calls->At.push_back(Calls->FramesRead);
}
// The monitor gets the address of Calls as context, so Calls must outlive its reads.
void Watch(SndPlayMonitor& Monitor, FMonitorCalls& Calls)
{
    Monitor.OnEndOfData(&Record<0>, &Calls);
    Monitor.OnLimitReached(&Record<1>, &Calls);
    Monitor.OnLastData(&Record<2>, &Calls);
    Monitor.OnEndHeard(&Record<3>, &Calls);
}
} // namespace

TEST(SndPlayMonitor, HearsTheEndOneLatencyAfterTheData)
{
    // 0.1 s of latency at 44,100 Hz: the end is heard 4,410 frames after
    // the read that brought it.
    const SndFormat Format{1, 16, 1, 44100};
    FFrames Source(Varied(882, 3), 1, 44100);
    Source.EndCode = SndReadTransition;
    // The division by ten truncates, so 1 is added to keep the latency from falling short of a
    // tenth of a second.
    SndPlayMonitor Monitor(SndRealOne / 10 + 1);
    ASSERT_TRUE(Monitor.SetFormat(Format));
    Monitor.SetNoCompensation(false);
    ASSERT_EQ(Monitor.AttachInput(&Source), 0);
    FMonitorCalls Calls;
    Watch(Monitor, Calls);

    std::vector<int16_t> Buffer(441);
    std::vector<int32_t> Codes;
    uint64_t EndRead = 0;
    // The cap of 40 reads ends the loop if the end is never heard; ten reads already cover the
    // latency.
    for (int Read = 0; Read < 40 && !Monitor.HasEnded(); ++Read)
    {
        uint32_t Got = 0;
        // Counted before the read, so callbacks see a total that includes it. EndRead takes the
        // 441 off again to mark where the read with the end began, and 4,410 frames later is
        // exactly ten reads on.
        Calls.FramesRead += 441;
        Codes.push_back(Monitor.Read({441, Buffer.data()}, Got));
        if (Codes.back() == SndReadTransition)
            EndRead = Calls.FramesRead - 441;
    }
    ASSERT_EQ(Calls.Calls, (std::vector<std::string>{"last data", "end of data", "end heard"}));
    EXPECT_EQ(Calls.At[2] - EndRead, 4410u);
    EXPECT_TRUE(Monitor.HasEnded());
    // While the end is pending the input's "finished" reads as 6.
    EXPECT_NE(std::find(Codes.begin(), Codes.end(), SndReadEndNotice), Codes.end());
    // Once the end has been heard the play time is -2, apart from the -1 the next test sees during
    // play.
    EXPECT_EQ(Monitor.PlayTime(), -2.0f);
}

TEST(SndPlayMonitor, CountsPositionAndCallsItsLimitAndLastData)
{
    const SndFormat Format{1, 16, 1, 1000};
    // No compensation: the end is heard in the read that brings it.
    {
        FFrames Source(Varied(300, 5), 1, 1000);
        SndPlayMonitor Monitor(SndRealOne / 10);
        ASSERT_TRUE(Monitor.SetFormat(Format));
        // With compensation off, all three callbacks arrive by the third read, the one that takes
        // the last 100 of 300 frames.
        Monitor.SetNoCompensation(true);
        ASSERT_EQ(Monitor.AttachInput(&Source), 0);
        FMonitorCalls Calls;
        Watch(Monitor, Calls);
        std::vector<int16_t> Buffer(100);
        uint32_t Got = 0;
        EXPECT_EQ(Monitor.Read({100, Buffer.data()}, Got), SndReadData);
        EXPECT_EQ(Monitor.PlayTime(), -1.0f);
        EXPECT_EQ(Monitor.Read({100, Buffer.data()}, Got), SndReadData);
        EXPECT_EQ(Monitor.Read({100, Buffer.data()}, Got), SndReadTransition);
        EXPECT_EQ(Calls.Calls, (std::vector<std::string>{"last data", "end of data", "end heard"}));
    }
    // A limit of 0.25 s with latency 0.05 s: called once 250 frames have
    // been asked for; the position then restarts after the latency.
    {
        FFrames Source(Varied(5000, 9), 1, 1000);
        Source.EndCode = SndReadEndNear;
        // 0.05 s is 50 frames here. Two reads of 30 pass 60, of which the first 50 only use up the
        // delay, so the position goes from 0 to 10.
        SndPlayMonitor Monitor(SndRealOne / 20);
        ASSERT_TRUE(Monitor.SetFormat(Format));
        ASSERT_EQ(Monitor.AttachInput(&Source), 0);
        FMonitorCalls Calls;
        Watch(Monitor, Calls);
        std::vector<int16_t> Buffer(100);
        uint32_t Got = 0;
        // The connection's delay: one latency of frames before the position moves.
        EXPECT_EQ(Monitor.Read({30, Buffer.data()}, Got), SndReadData);
        EXPECT_EQ(Monitor.PositionFrames(), 0u);
        EXPECT_EQ(Monitor.Read({30, Buffer.data()}, Got), SndReadData);
        EXPECT_EQ(Monitor.PositionFrames(), 10u);
        // 0.25 s is 250 frames, and 77 is handed back to the callback. Two reads of 100 stay short
        // of it and the third crosses it.
        Monitor.SetLimit(SndRealOne / 4, 77);
        for (int Read = 0; Read < 2; ++Read)
            Monitor.Read({100, Buffer.data()}, Got);
        EXPECT_TRUE(Calls.Calls.empty());
        Monitor.Read({100, Buffer.data()}, Got);
        EXPECT_EQ(Calls.Calls, std::vector<std::string>{"limit 77"});
        EXPECT_EQ(Monitor.PositionFrames(), 0u);
        // After the limit the latency is counted off again: 100 frames less 50 leave 50, or 0.05
        // s.
        Monitor.Read({100, Buffer.data()}, Got);
        EXPECT_EQ(Monitor.PositionFrames(), 50u);
        EXPECT_NEAR(Monitor.PlayTime(), 0.05f, 1e-6f);
    }
}

TEST(SndDecodeChain, PlaysAMonoPcmStreamAtTheOutputRateWithItsGainsAndFade)
{
    FReportRecorder Reports;
    const std::vector<int16_t> Pcm = Varied(2205, 21);
    std::vector<uint8_t> Bytes(Pcm.size() * 2);
    std::memcpy(Bytes.data(), Pcm.data(), Bytes.size());
    FMemoryInput Input(Bytes);

    SndDecodeChain* Chain = nullptr;
    // The output format comes first and the stream's second: mono at 22,050 Hz is widened and
    // doubled in rate, which is step 2048 below.
    ASSERT_EQ(SndCreateDecodeChain(&Chain, {1, 16, 2, 44100}, {1, 16, 1, 22050}, SndCodingPcm, {0x42, "tone"}), 0);
    ASSERT_NE(Chain, nullptr);
    ASSERT_EQ(Chain->ConnectInput(&Input), 0);
    EXPECT_EQ(Chain->Output(), static_cast<SndNode*>(Chain->GetFadeTool()));

    // Pan fully left: the right channel is silent.
    _PrivateSoundParam Params;
    Params.Pan = 0;
    Chain->SetParams(Params);
    SndReal Left = 0, Right = 0;
    Chain->GetGains(Left, Right);
    EXPECT_EQ(Left, SndRealOne);
    EXPECT_EQ(Right, 0);

    const std::vector<int16_t> Out = ReadAll(*Chain->Output(), 2, {441}, 100000);
    // Full left gain is exactly one, so the left channel must equal the resampled input bit for
    // bit, with no rounding allowed for.
    const std::vector<int16_t> Expected = Reference(Pcm, 1, 2048, 100000);
    ASSERT_EQ(Out.size(), Expected.size() * 2);
    for (size_t Frame = 0; Frame < Expected.size(); ++Frame)
    {
        ASSERT_EQ(Out[Frame * 2], Expected[Frame]) << Frame;
        ASSERT_EQ(Out[Frame * 2 + 1], 0) << Frame;
    }
    EXPECT_TRUE(Chain->Output()->HasEnded());
    EXPECT_EQ(Reports.Count(SndErrReadFile), 0u);

    // Another resource: a stereo stream at the output rate, a new decoder,
    // pitch 2.0 takes every second frame.
    const std::vector<int16_t> Stereo = Varied(2000, 4);
    std::vector<uint8_t> StereoBytes(Stereo.size() * 2);
    std::memcpy(StereoBytes.data(), Stereo.data(), StereoBytes.size());
    FMemoryInput Second(StereoBytes);
    // Success is 1 here but 0 from the create function. The input has to be connected again, as
    // the chain now has a new decoder.
    ASSERT_EQ(Chain->Reconfigure({1, 16, 2, 44100}, {1, 16, 2, 44100}, SndCodingPcm, {0x43, "other"}), 1);
    ASSERT_EQ(Chain->ConnectInput(&Second), 0);
    Params.Pan = 64;
    Params.Pitch = 2 * SndRealOne;
    Chain->SetParams(Params);
    Chain->GetGains(Left, Right);
    // Must follow SetParams, which sets gains from the pan; unit gains on both sides let the
    // output be compared exactly with Reference.
    Chain->GetGainStage()->SetGains(SndRealOne, SndRealOne);
    const std::vector<int16_t> Fast = ReadAll(*Chain->Output(), 2, {100}, 100000);
    EXPECT_EQ(Fast, Reference(Stereo, 2, 8192, 100000));

    // Refused formats.
    SndDecodeChain* Refused = nullptr;
    // The three refusals are an 8-bit output, a six-channel stream and an unknown coding; the
    // pointer must stay null.
    EXPECT_EQ(SndCreateDecodeChain(&Refused, {1, 8, 2, 44100}, {1, 16, 1, 22050}, SndCodingPcm, {}), -1);
    EXPECT_EQ(Refused, nullptr);
    EXPECT_EQ(SndCreateDecodeChain(&Refused, {1, 16, 2, 44100}, {1, 16, 6, 22050}, SndCodingPcm, {}), -1);
    EXPECT_EQ(SndCreateDecodeChain(&Refused, {1, 16, 2, 44100}, {1, 16, 1, 22050}, 9, {}), -1);
    EXPECT_EQ(Refused, nullptr);
    delete Chain;
}

// Equal rates and unit gains leave the decoder as the one source of difference from the golden
// samples, and one step of rounding is allowed.
TEST(SndDecodeChain, PlaysVorbisWithinOneLsbOfPlainLibvorbis)
{
    const std::vector<uint8_t> Stream = EncodeVorbis(2, 44100, 6000);
    const std::vector<int16_t> Golden = DecodeVorbisGolden(Stream);
    FMemoryInput Input(Stream);
    SndDecodeChain Chain;
    ASSERT_EQ(Chain.Init({1, 16, 2, 44100}, {1, 16, 2, 44100}, SndCodingVorbis, {7, "music"}), 1);
    ASSERT_EQ(Chain.ConnectInput(&Input), 0);
    Chain.GetGainStage()->SetGains(SndRealOne, SndRealOne);
    std::vector<int16_t> Out;
    std::vector<int16_t> Buffer(512 * 2);
    // ReadAll would stop at a read with no frames or at SndReadEndNotice; this loop goes on
    // through both. 6000 frames need twelve reads of 512, so the cap of 1000 leaves ample room for
    // empty ones.
    for (int Read = 0; Read < 1000; ++Read)
    {
        uint32_t Got = 0;
        const int32_t Code = Chain.Output()->Read({512, Buffer.data()}, Got);
        Out.insert(Out.end(), Buffer.begin(), Buffer.begin() + Got * 2);
        if (Code != SndReadData && Code != SndReadEndNear && Code != SndReadEndNotice)
            break;
    }
    // Sizes are compared first, so a lost or extra frame fails here and the loop below can index
    // both lists.
    ASSERT_EQ(Out.size(), Golden.size());
    for (size_t Index = 0; Index < Out.size(); ++Index)
        ASSERT_LE(std::abs(int32_t(Out[Index]) - Golden[Index]), 1) << Index;
    EXPECT_GE(Chain.GetTime(), 0.0f);
}
