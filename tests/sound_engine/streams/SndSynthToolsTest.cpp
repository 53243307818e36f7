/*
 * Tests the generators, filters and mixers behind impact and resonance sounds at 44,100 Hz.
 * Expected values are worked out from formulas, such as a damped sine or the gain of a
 * second-order low-pass, and compared with what the nodes return. The impact synth joins a
 * generator with filtered noise, and the bus manager gathers voices that share a mode set on one
 * bus. Both are read until they report being finished, which must happen without a stop call. The
 * tests delete the nodes they get from the create functions.
 */
#include "sound_engine/streams/SndSynthTools.h"

#include "sound_engine/SoundTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
const SndFormat Mono44{1, 16, 1, 44100};

// A constant mono level for a number of frames, then silence (3).
class FLevel final : public SndSourceNode
{
public:
    FLevel(int16_t InLevel, uint32_t InFrames, const SndFormat& Format = Mono44) : Level(InLevel), Left(InFrames)
    {
        SetFormat(Format);
    }
    // Reports the full request each time. The read in which the level runs out is filled up with
    // zeros; after that the code is SndReadNoData and the buffer stays as it was. One value is
    // written per frame, which suits mono; the stereo instance below is only offered for
    // registration and not read.
    int32_t Read(const SndReadRequest& Request, uint32_t& Produced) override
    {
        Produced = Request.Frames;
        if (!Left)
            return SndReadNoData;
        const uint32_t Count = std::min(Left, Request.Frames);
        for (uint32_t Index = 0; Index < Request.Frames; ++Index)
            Request.Buffer[Index] = Index < Count ? Level : 0;
        Left -= Count;
        return SndReadData;
    }
    int16_t Level;
    uint32_t Left;
};
} // namespace

TEST(SndImpactGenerator, ADampedSinePeaksAtItsAmplitudeAndStopsByItself)
{
    SndImpactGenerator* Generator = nullptr;
    ASSERT_EQ(SndCreateImpactGenerator(&Generator, Mono44), 0);
    EXPECT_EQ(SndCreateImpactGenerator(&Generator, {1, 16, 2, 44100}), -1) << "mono only";

    // 1,000 Hz at amplitude 1.0: scale 101,635; the envelope falls below 32
    // at sample 57 (about 1.28 ms).
    Generator->Start(1.0f, 1000.0f);
    // e^-x sin x peaks at x = pi/4 with 0.3224, and 32767 / 0.3224 = 101,635 brings that peak to
    // full range. The envelope reaches 32 after ln(101635 / 32) / (2 pi * 1000) = 1.283 ms, or
    // 56.6 samples, so sample 57 is the first silent one.
    EXPECT_NEAR(Generator->AmplitudeScale(), 101635.0f, 1.0f);
    // Filled with 7, so the zeros expected from sample 57 on must be written by the generator.
    std::vector<int16_t> Buffer(100, 7);
    uint32_t Got = 0;
    EXPECT_EQ(Generator->Read({100, Buffer.data()}, Got), SndReadData);
    EXPECT_EQ(Got, 100u);
    EXPECT_FALSE(Generator->IsActive());
    int32_t Peak = 0;
    for (uint32_t Index = 0; Index < 57; ++Index)
    {
        const double T = Index / 44100.0;
        const double Expected = std::trunc(std::sin(2 * M_PI * 1000 * T) * 101635.0 * std::exp(-2 * M_PI * 1000 * T));
        EXPECT_NEAR(Buffer[Index], Expected, 2.0) << Index;
        Peak = std::max<int32_t>(Peak, Buffer[Index]);
    }
    // The true peak, at 0.125 ms, lies between samples 5 and 6, so the largest sample stays a
    // little below 32767.
    EXPECT_NEAR(Peak, 32767, 200) << "the peak of e^-wt sin wt is the amplitude (sampled near it)";
    EXPECT_NE(Buffer[56], 0);
    for (uint32_t Index = 57; Index < 100; ++Index)
        ASSERT_EQ(Buffer[Index], 0) << Index;
    EXPECT_EQ(Generator->Read({100, Buffer.data()}, Got), SndReadNoData) << "later reads are silent";
    EXPECT_EQ(Generator->PlayTime(), -1.0f);

    // Too small an amplitude never starts.
    Generator->Start(0.0005f, 1000.0f);
    EXPECT_FALSE(Generator->IsActive());
    EXPECT_EQ(Generator->Read({10, Buffer.data()}, Got), SndReadNoData);
    EXPECT_EQ(Got, 10u);
    delete Generator;
}

TEST(SndImpactGenerator, AClickSaturatesAboveItsSixteenBitRange)
{
    // A frequency of 0 gives a click: samples 0 to 4 go up, 5 to 10 go down, the rest are zero.
    // The levels follow five times the amplitude: 0.1 * 5 * 32767 = 16383.5, cut to 16383. At 0.2
    // both sides just reach 32767 in size; above that they are clipped, and the lower side stops
    // at -32768.
    struct FCase
    {
        float Amplitude;
        int16_t Up, Down;
    } Cases[] = {{0.1f, 16383, -16383}, {0.2f, 32767, -32767}, {0.5f, 32767, -32768}, {1.0f, 32767, -32768}};
    for (const FCase& Case : Cases)
    {
        SCOPED_TRACE(Case.Amplitude);
        SndImpactGenerator Generator;
        ASSERT_TRUE(Generator.SetFormat(Mono44));
        Generator.Start(Case.Amplitude, 0.0f);
        std::vector<int16_t> Buffer(16, 7);
        uint32_t Got = 0;
        EXPECT_EQ(Generator.Read({16, Buffer.data()}, Got), SndReadData);
        std::vector<int16_t> Expected(16, 0);
        for (int Index = 0; Index < 5; ++Index)
            Expected[Index] = Case.Up;
        for (int Index = 5; Index <= 10; ++Index)
            Expected[Index] = Case.Down;
        EXPECT_EQ(Buffer, Expected);
        EXPECT_FALSE(Generator.IsActive());
    }
}

TEST(SndImpactSynth, MixesFilteredNoiseWithTheImpactAndFinishesWhenBothHave)
{
    SndImpactSynth* Synth = nullptr;
    ASSERT_EQ(SndCreateImpactSynth(&Synth, Mono44), 0);
    EXPECT_TRUE(Synth->IsFinished());
    const float Coefficients[] = {1.0f, -0.5f};
    const SndImpactFilterParams Filters{2, Coefficients};

    Synth->SetParams(0.0005f, -10.0f, 1000.0f, 1.0f, &Filters);
    EXPECT_TRUE(Synth->IsFinished()) << "below 0.001 nothing starts";
    Synth->SetParams(0.5f, -10.0f, 1000.0f, 1.0f, nullptr);
    EXPECT_TRUE(Synth->IsFinished()) << "no filters, nothing starts";

    SndSynthRandomSeed(1);
    // A decay of -200 per second takes even full scale below one unit in ln(32767) / 200 = 0.052
    // s, about six blocks of 441, far fewer than the 200 reads allowed.
    Synth->SetParams(0.5f, -200.0f, 1000.0f, 0.5f, &Filters);
    EXPECT_FALSE(Synth->IsFinished());
    SndReal Left = 0, Right = 0;
    // The fourth parameter sets the output gain: 0.5 becomes SndRealOne / 2.
    Synth->GetGain()->GetGains(Left, Right);
    EXPECT_EQ(Left, SndRealOne / 2);

    std::vector<int16_t> Buffer(441);
    bool Heard = false;
    int Reads = 0;
    for (; Reads < 200 && !Synth->IsFinished(); ++Reads)
    {
        uint32_t Got = 0;
        const int32_t Code = Synth->Read({441, Buffer.data()}, Got);
        ASSERT_TRUE(Code == SndReadData || Code == SndReadNoData) << Code;
        for (int16_t Sample : Buffer)
            Heard |= Sample != 0;
    }
    EXPECT_TRUE(Heard);
    EXPECT_TRUE(Synth->IsFinished());
    EXPECT_FALSE(Synth->GetGenerator()->IsActive());
    EXPECT_FALSE(Synth->GetNoise()->IsActive());

    // The pause reaches the generator inside, and a paused synth answers SndReadDataToo even with
    // nothing left to play. After Resume the same read reports silence again.
    Synth->Pause();
    uint32_t Got = 0;
    EXPECT_EQ(Synth->Read({441, Buffer.data()}, Got), SndReadDataToo);
    EXPECT_EQ(Synth->GetGenerator()->GetState(), SndNodePaused);
    Synth->Resume();
    EXPECT_EQ(Synth->Read({441, Buffer.data()}, Got), SndReadNoData);

    // A reset silences a burst that still sounds, rather than keeping its level.
    Synth->SetParams(0.5f, -10.0f, 1000.0f, 1.0f, &Filters);
    ASSERT_FALSE(Synth->IsFinished());
    Synth->Reset();
    EXPECT_TRUE(Synth->IsFinished());
    EXPECT_EQ(Synth->Read({441, Buffer.data()}, Got), SndReadNoData);
    delete Synth;
}

TEST(SndBusManager, GroupsVoicesByKeyAndReusesEmptyBuses)
{
    SndBusManager* Manager = nullptr;
    ASSERT_EQ(SndCreateResonatorBusManager(&Manager, Mono44), 0);
    const SndResonatorMode ModesA[] = {{440.0f, 1.0f, -50.0f}};
    const SndResonatorMode ModesB[] = {{880.0f, 1.0f, -50.0f}, {1320.0f, 0.5f, -80.0f}};
    // KeyC lists the same modes as KeyA and still gets a bus of its own below: the manager tells
    // keys apart by the object passed in, not by its contents.
    const SndResonatorModeSet KeyA{ModesA, 1}, KeyB{ModesB, 2}, KeyC{ModesA, 1};

    FLevel V1(1000, 20), V2(1000, 20), V3(1000, 20);
    FLevel Stereo(0, 0, {1, 16, 2, 44100});
    EXPECT_EQ(Manager->RegisterVoice(&Stereo, &KeyA), -1) << "the manager's format only";
    // The refused voice used up no number, so the first accepted one gets 0.
    const int32_t Id1 = Manager->RegisterVoice(&V1, &KeyA);
    const int32_t Id2 = Manager->RegisterVoice(&V2, &KeyA);
    EXPECT_EQ(Id1, 0);
    EXPECT_EQ(Id2, 1);
    EXPECT_EQ(Manager->BusCount(), 1u) << "one key, one bus";
    EXPECT_EQ(Manager->BusOf(Id1), Manager->BusOf(Id2));

    const int32_t Id3 = Manager->RegisterVoice(&V3, &KeyB);
    EXPECT_EQ(Manager->BusCount(), 2u);
    EXPECT_EQ(Manager->BusOf(Id3), 1);

    // Moving the only voice of bus 1 to key A leaves bus 1 empty; the next
    // new key takes it instead of a third bus.
    Manager->MoveVoiceToBus(Id3, 1.0f, &KeyA);
    EXPECT_EQ(Manager->BusOf(Id3), 0);
    Manager->MoveVoiceToBus(Id2, 1.0f, &KeyC);
    EXPECT_EQ(Manager->BusOf(Id2), 1) << "the empty bus took the new key";
    EXPECT_EQ(Manager->BusCount(), 2u);
    // An unknown id is ignored and the voice count stays the same.
    Manager->MoveVoiceToBus(99, 1.0f, &KeyB);
    EXPECT_EQ(Manager->VoiceCount(), 3u);

    // The buses ring while excited and fall silent by themselves.
    std::vector<int16_t> Buffer(441);
    uint32_t Got = 0;
    EXPECT_EQ(Manager->Read({441, Buffer.data()}, Got), SndReadData);
    EXPECT_FALSE(Manager->IsFinished());
    bool Rang = false;
    for (int16_t Sample : Buffer)
        Rang |= Sample != 0;
    EXPECT_TRUE(Rang);
    // The voices fall silent after their first read, but the manager may finish only when its
    // buses have stopped ringing. 400 reads allow four seconds for that.
    for (int Read = 0; Read < 400 && !Manager->IsFinished(); ++Read)
        Manager->Read({441, Buffer.data()}, Got);
    EXPECT_TRUE(Manager->IsFinished());
    delete Manager;
}

TEST(SndLowPassFilter, IsASecondOrderButterworthComputedOncePerCutoff)
{
    SndLowPassFilter* Filter = nullptr;
    ASSERT_EQ(SndCreateLowPassFilter(&Filter, Mono44), 0);
    Filter->SetCutoff(1000.0f);
    Filter->SetCutoff(1000.0f);
    EXPECT_EQ(Filter->CoefficientUpdates(), 1u);
    EXPECT_EQ(Filter->GetCutoff(), 1000.0f);

    // Steady tones: DC passes whole, far above the cutoff is stopped, at the
    // cutoff -3 dB.
    struct FCase
    {
        double Frequency;
        double Gain;
        double Tolerance;
    } Cases[] = {{0.0, 1.0, 0.01}, {100.0, 1.0, 0.01}, {1000.0, 0.7071, 0.02}, {10000.0, 0.0, 0.01}};
    // At the cutoff the gain is 1 / sqrt(2) = 0.7071. At 10,000 Hz a second-order slope leaves
    // about (1000 / 10000)^2 = 0.01 or less, hence 0 with a tolerance of 0.01.
    for (const FCase& Case : Cases)
    {
        SCOPED_TRACE(Case.Frequency);
        class FTone final : public SndSourceNode
        {
        public:
            explicit FTone(double InFrequency) : Frequency(InFrequency) { SetFormat(Mono44); }
            int32_t Read(const SndReadRequest& Request, uint32_t& Produced) override
            {
                for (uint32_t Index = 0; Index < Request.Frames; ++Index, ++At)
                    Request.Buffer[Index] = int16_t(Frequency == 0.0 ? 10000.0
                                                                     : 10000.0 * std::cos(2 * M_PI * Frequency * At / 44100.0));
                Produced = Request.Frames;
                return SndReadData;
            }
            double Frequency;
            uint64_t At = 0;
        } Tone(Case.Frequency);
        // A new filter for each tone starts without history, and Filter stays free of an input
        // until the silence check at the end.
        SndLowPassFilter Own;
        ASSERT_TRUE(Own.SetFormat(Mono44));
        Own.SetCutoff(1000.0f);
        ASSERT_EQ(Own.AttachInput(&Tone), 0);
        std::vector<int16_t> Buffer(44100);
        uint32_t Got = 0;
        ASSERT_EQ(Own.Read({44100, Buffer.data()}, Got), SndReadData);
        int32_t Peak = 0;
        // The first half second is skipped, so the filter's settling does not count toward the
        // peak.
        for (uint32_t Index = 22050; Index < 44100; ++Index)
            Peak = std::max(Peak, std::abs(int32_t(Buffer[Index])));
        EXPECT_NEAR(Peak / 10000.0, Case.Gain, Case.Tolerance);
    }

    // Silence and errors pass as they are; other codes give no frames.
    FLevel Quiet(0, 0);
    ASSERT_EQ(Filter->AttachInput(&Quiet), 0);
    // A silent FLevel leaves the buffer alone, so it is the filter that must turn these fives into
    // zeros.
    std::vector<int16_t> Buffer(8, 5);
    uint32_t Got = 0;
    EXPECT_EQ(Filter->Read({8, Buffer.data()}, Got), SndReadNoData);
    EXPECT_EQ(Got, 8u);
    EXPECT_EQ(Buffer, std::vector<int16_t>(8, 0));
    SndLowPassFilter* Stereo = nullptr;
    EXPECT_EQ(SndCreateLowPassFilter(&Stereo, {1, 16, 2, 44100}), -1);
    delete Filter;
}
