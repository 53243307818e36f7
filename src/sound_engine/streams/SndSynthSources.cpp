/*
 * Generates and shapes 16-bit frames by pulling: a Read on the last node of a chain asks its input
 * for frames, which land in the node's own read buffer, and writes the processed result to the
 * caller's buffer. Nodes hold their input by pointer and never delete it. A no-data result stands
 * for silence: the frames are counted but the buffer may be left unwritten, so a reader must not
 * use its contents. The noise source starts a chain; the filter, resonator bank and gain stage
 * each take one input.
 */
#include "sound_engine/streams/SndSynthSources.h"

#include "sound_engine/math/SndVolume3D.h"

#include <algorithm>
#include <cmath>

namespace
{
// One state serves all callers, so the numbers a source draws depend on who else draws in between.
uint32_t GRandomState = 0;

// NaN is the one value unequal to itself; it becomes 0 because the clamp would let it through and
// its conversion to an integer is undefined. Other values saturate, then lose their fraction.
int16_t ToSample(float Value)
{
    if (!(Value == Value))
        return 0;
    return int16_t(std::clamp(Value, -32768.0f, 32767.0f));
}

void Release(void* Block)
{
    if (Block)
        SND_fn_vFreeSnd(Block);
}
} // namespace

// The 32-bit state wraps by design, and dividing by 2^32 gives a value from 0 up to but not
// including 1. From state 0 the first draw is 1013904223 / 4294967296, about 0.236.
double SndSynthRandom()
{
    GRandomState = GRandomState * 1664525u + 1013904223u;
    return double(GRandomState) / 4294967296.0;
}

void SndSynthRandomSeed(uint32_t Seed)
{
    GRandomState = Seed;
}

// ---- single-input sources --------------------------------------------------

SndSingleInputSource::~SndSingleInputSource()
{
    Release(ReadBuffer);
}

// Channel counts are not compared here; SndGainStage adds its own rule for them.
bool SndSingleInputSource::FormatMatches(const SndFormat& Other) const
{
    return Other.Tag == Format.Tag && Other.Bits == Format.Bits && Other.Frequency == Format.Frequency;
}

int32_t SndSingleInputSource::AttachInput(SndNode* NewInput)
{
    // FormatMatches is virtual, so a derived node's stricter rule applies here too.
    if (Input || !NewInput || !FormatMatches(NewInput->GetFormat()))
        return -1;
    Input = NewInput;
    ++InputCount;
    return 0;
}

// With a single input the key has nothing to select and is ignored. Returns 1 when an input was
// removed, 0 when there was none.
int32_t SndSingleInputSource::DetachInput(int32_t)
{
    if (!Input)
        return 0;
    Input = nullptr;
    --InputCount;
    return 1;
}

int32_t SndSingleInputSource::ReplaceInput(SndNode* NewInput, int32_t Key)
{
    // AttachInput refuses while an input is present, so the old one has to go first. If the new
    // one is then refused, the node is left without input and 0 is returned.
    DetachInput(Key);
    return AttachInput(NewInput) == 0 ? 1 : 0;
}

int32_t SndSingleInputSource::ReadInput(uint32_t Frames, uint32_t& Got)
{
    Got = 0;
    if (!Input)
        return SndReadError;
    const uint32_t Channels = std::max<uint32_t>(Input->GetFormat().Channels, 1);
    // One frame more than asked keeps the size above zero even for a request of 0 frames; 256
    // stereo frames take 514 samples.
    if (!SndGrowBlock(ReadBuffer, ReadCapacity, (Frames + 1) * Channels))
        return SndReadError;
    const int32_t Result = Input->Read({Frames, ReadBuffer}, Got);
    // Callers loop up to Got over the read buffer, so a larger count from the input must not get
    // through.
    Got = std::min(Got, Frames);
    return Result;
}

// ---- noise -----------------------------------------------------------------

int32_t SndNoiseSource::SetFormat(const SndFormat& NewFormat)
{
    if (NewFormat.Tag != 1 || NewFormat.Bits != 16 || NewFormat.Channels != 1)
        return 0;
    return SndNode::SetFormat(NewFormat);
}

// The level follows from the samples played since the trigger: amplitude 1 and decay -10 at 22,050
// Hz give exp(-1), about 0.37, after 2,205 samples. A decay of 0 or more holds the level steady.
float SndNoiseSource::CurrentLevel() const
{
    if (!Active)
        return 0.0f;
    if (Decay >= 0.0f || !Format.Frequency)
        return Amplitude;
    return Amplitude * std::exp(Decay * float(Samples) / float(Format.Frequency));
}

void SndNoiseSource::Trigger(float NewAmplitude, float NewDecay)
{
    // CurrentLevel needs the old decay and sample count, so this comes before they are
    // overwritten. A burst now at 0.5 triggered with 0.7 is capped at 1.0.
    Amplitude = Active ? std::min(NewAmplitude + CurrentLevel(), 1.0f) : NewAmplitude;
    Active = Amplitude > 0.0f;
    Decay = NewDecay;
    Samples = 0;
}

void SndNoiseSource::Reset()
{
    SndNode::Reset();
    Active = false;
    Amplitude = 0.0f;
    Samples = 0;
}

float SndNoiseSource::PlayTime() const
{
    return Active && Format.Frequency ? float(Samples) / float(Format.Frequency) : -1.0f;
}

int32_t SndNoiseSource::Read(const SndReadRequest& Request, uint32_t& Produced)
{
    Produced = 0;
    if (State == SndNodeEnded)
        return SndReadEnd;
    if (State == SndNodePaused)
        return SndReadDataToo;
    if (State != SndNodeRunning)
        return SndReadError;
    const uint32_t Wanted = Request.Frames;
    Produced = Wanted;
    // Silence claims all the frames but leaves the buffer unwritten.
    if (!Active)
        return SndReadNoData;
    int16_t* Out = Request.Buffer;
    uint32_t Index = 0;
    if (Decay >= 0.0f)
    {
        const float Level = Amplitude * 32767.0f;
        // Below one 16-bit step every sample would be 0, so the burst ends.
        if (Level < 1.0f)
        {
            Active = false;
            std::fill(Out, Out + Wanted, int16_t(0));
            return SndReadNoData;
        }
        for (; Index < Wanted; ++Index)
            Out[Index] = int16_t(Level * float(1.0 - 2.0 * SndSynthRandom()));
        return SndReadData;
    }
    for (; Index < Wanted; ++Index)
    {
        // The level is worked out anew for each sample from the count advanced below. From
        // amplitude 1 with decay -10 it falls under one step after about 1.04 s.
        const float Level = CurrentLevel() * 32767.0f;
        if (Level < 1.0f)
        {
            Active = false;
            Samples = 0;
            break;
        }
        Out[Index] = int16_t(float(1.0 - 2.0 * SndSynthRandom()) * Level);
        ++Samples;
    }
    // A burst that ends inside the block still delivers a full block as data; the next read
    // reports silence.
    std::fill(Out + Index, Out + Wanted, int16_t(0));
    return SndReadData;
}

// ---- all-pole filter -------------------------------------------------------

SndAllPoleFilter::~SndAllPoleFilter()
{
    for (float* Block : {C, D, InputHistory, OutputHistory})
        Release(Block);
}

// The old filter is dropped before the new one is checked. Order 0 succeeds and makes Read copy
// its input; an order above 64 or missing coefficients return false and leave that same
// pass-through.
bool SndAllPoleFilter::SetFilter(uint32_t NewOrder, const float* Coefficients)
{
    for (float* Block : {C, D, InputHistory, OutputHistory})
        Release(Block);
    C = D = InputHistory = OutputHistory = nullptr;
    Order = 0;
    if (NewOrder == 0 || NewOrder > 64 || !Coefficients)
        return NewOrder == 0;
    auto Make = [&]() { return static_cast<float*>(SND_fn_pvMallocSnd(sizeof(float) * NewOrder)); };
    C = Make();
    D = Make();
    InputHistory = Make();
    OutputHistory = Make();
    // The nested call frees whichever blocks were obtained, and the added false reports the
    // failure.
    if (!C || !D || !InputHistory || !OutputHistory)
        return SetFilter(0, nullptr) && false;
    for (uint32_t Index = 0; Index < NewOrder; ++Index)
    {
        C[Index] = Coefficients[Index];
        // Only the newest input has weight, which makes the filter purely recursive.
        D[Index] = Index == 0 ? 1.0f : 0.0f;
        InputHistory[Index] = OutputHistory[Index] = 0.0f;
    }
    Order = NewOrder;
    return true;
}

int32_t SndAllPoleFilter::Read(const SndReadRequest& Request, uint32_t& Produced)
{
    Produced = 0;
    uint32_t Got = 0;
    const int32_t Result = ReadInput(Request.Frames, Got);
    // Silence is passed on without running the filter, so the histories stay as they are until
    // data comes again.
    if (Result == SndReadNoData || Result == SndReadError)
    {
        Produced = Got;
        return Result;
    }
    if (Result != SndReadData)
        return Result;
    for (uint32_t Index = 0; Index < Got; ++Index)
    {
        const float X = ReadBuffer[Index];
        if (Order == 0)
        {
            Request.Buffer[Index] = ReadBuffer[Index];
            continue;
        }
        // Histories newest first: shift the new input in, then sum.
        for (uint32_t Past = Order - 1; Past > 0; --Past)
            InputHistory[Past] = InputHistory[Past - 1];
        InputHistory[0] = X;
        float Y = 0.0f;
        for (uint32_t Tap = 0; Tap < Order; ++Tap)
            Y += D[Tap] * InputHistory[Tap];
        // The output history has not been shifted yet, so entry Tap - 1 is the output Tap samples
        // ago. With order 2 and C[1] = -0.5, the input 1000, 0, 0 gives 1000, 500, 250.
        for (uint32_t Tap = 1; Tap < Order; ++Tap)
            Y -= C[Tap] * OutputHistory[Tap - 1];
        for (uint32_t Past = Order - 1; Past > 0; --Past)
            OutputHistory[Past] = OutputHistory[Past - 1];
        // The unclamped value is kept, so saturation of the written sample does not feed back into
        // the filter.
        OutputHistory[0] = Y;
        Request.Buffer[Index] = ToSample(Y);
    }
    Produced = Got;
    return SndReadData;
}

// ---- resonator bank --------------------------------------------------------

SndResonatorBank::~SndResonatorBank()
{
    Release(Values);
    Release(Accumulator);
}

// The format must be set first, since the coefficients depend on its rate. Sets are told apart by
// array address and count, so values edited in place are not picked up; the gain is taken on every
// call.
bool SndResonatorBank::SetModes(float OutputGain, const SndResonatorMode* Modes, uint32_t NewCount)
{
    Gain = OutputGain;
    if (Modes == Set && NewCount == Count)
        return true;
    const float Rate = float(Format.Frequency ? Format.Frequency : 1);
    // With an equal count the past outputs survive, and the ringing carries on under the new
    // coefficients.
    if (NewCount != Count)
    {
        Release(Values);
        Values = NewCount ? static_cast<FMode*>(SND_fn_pvMallocSnd(sizeof(FMode) * NewCount)) : nullptr;
        if (NewCount && !Values)
        {
            Count = 0;
            Set = nullptr;
            return false;
        }
        for (uint32_t Mode = 0; Mode < NewCount; ++Mode)
            Values[Mode].Y1 = Values[Mode].Y2 = 0.0f;
    }
    Set = Modes;
    Count = NewCount;
    for (uint32_t Mode = 0; Mode < Count; ++Mode)
    {
        const SndResonatorMode& Given = Modes[Mode];
        // Each mode is a two-pole resonator whose pole radius R comes from the decay: -10 per
        // second at 22,050 Hz gives about 0.99955 per sample.
        const float R = std::exp(Given.Decay / Rate);
        const float W = float(2.0 * M_PI) * Given.Frequency / Rate;
        Values[Mode].C0 = R * R;
        Values[Mode].C1 = 2.0f * R * std::cos(W);
        // A mode at or above half the rate would alias, so it gets no excitation: at 22,050 Hz,
        // one of 12,000 Hz stays mute.
        Values[Mode].G = Given.Frequency < Rate / 2.0f ? R * std::sin(W) * Given.Amplitude : 0.0f;
    }
    return true;
}

int32_t SndResonatorBank::Read(const SndReadRequest& Request, uint32_t& Produced)
{
    Produced = 0;
    if (State == SndNodeEnded)
        return SndReadEnd;
    if (State == SndNodePaused)
        return SndReadDataToo;
    const uint32_t Wanted = Request.Frames;
    uint32_t Got = 0;
    int32_t Result = ReadInput(Wanted, Got);
    const bool InputSilent = Result == SndReadNoData;
    // Silent input is replaced by zeros instead of being passed on, so that modes struck earlier
    // can ring out.
    if (InputSilent)
    {
        std::fill(ReadBuffer, ReadBuffer + Wanted, int16_t(0));
        Got = Wanted;
        Result = SndReadData;
    }
    if (Result != SndReadData)
        return Result;
    // The block counts as silent when no input sample and no mode's past output reaches 32. The
    // modes are then not advanced, and the Silent flag tells SndBusManager::IsFinished that the
    // bank has died away.
    bool Signal = false;
    if (!InputSilent)
        for (uint32_t Index = 0; Index < Got && !Signal; ++Index)
            Signal = std::abs(int32_t(ReadBuffer[Index])) >= 32;
    for (uint32_t Mode = 0; Mode < Count && !Signal; ++Mode)
        Signal = std::fabs(Values[Mode].Y1) >= 32.0f || std::fabs(Values[Mode].Y2) >= 32.0f;
    if (!Signal)
    {
        Silent = true;
        Produced = Wanted;
        return SndReadNoData;
    }
    Silent = false;
    if (!SndGrowBlock(Accumulator, AccumulatorCapacity, Got + 1))
        return SndReadError;
    std::fill(Accumulator, Accumulator + Got, 0.0f);
    // Each mode runs over the whole block with its own two past outputs and adds to a float sum,
    // so clamping happens once, after the gain. The gain stays outside the recursion and does not
    // alter the ringing.
    for (uint32_t Mode = 0; Mode < Count; ++Mode)
    {
        FMode& M = Values[Mode];
        for (uint32_t Index = 0; Index < Got; ++Index)
        {
            const float Y = M.C1 * M.Y1 - M.C0 * M.Y2 + M.G * float(ReadBuffer[Index]);
            Accumulator[Index] += Y;
            M.Y2 = M.Y1;
            M.Y1 = Y;
        }
    }
    for (uint32_t Index = 0; Index < Got; ++Index)
        Request.Buffer[Index] = ToSample(Accumulator[Index] * Gain);
    Produced = Got;
    return SndReadData;
}

// ---- gain stage ------------------------------------------------------------

bool SndGainStage::FormatMatches(const SndFormat& Other) const
{
    // Mono may feed a stereo stage; the rate and sample kind must match.
    return SndSingleInputSource::FormatMatches(Other) && Other.Channels <= Format.Channels;
}

void SndGainStage::SetVolume(SndReal Level)
{
    Master = SndPiecewiseLinearConvert(Level);
    Update();
}

void SndGainStage::SetGains(SndReal NewLeft, SndReal NewRight)
{
    Left = NewLeft;
    Right = NewRight;
    Update();
}

void SndGainStage::GetGains(SndReal& OutLeft, SndReal& OutRight) const
{
    OutLeft = Left;
    OutRight = Right;
}

void SndGainStage::GetEffectiveGains(SndReal& OutLeft, SndReal& OutRight) const
{
    OutLeft = EffectiveLeft;
    OutRight = EffectiveRight;
}

// Master and side gains are kept apart, so changing one does not lose the other; both setters must
// call this to refresh the products Read uses. A master of exactly 1.0 skips the fixed-point
// multiply.
void SndGainStage::Update()
{
    if (Master == SndRealOne)
    {
        EffectiveLeft = Left;
        EffectiveRight = Right;
    }
    else
    {
        EffectiveLeft = SND_fn_rMulRealRealSnd(Master, Left);
        EffectiveRight = SND_fn_rMulRealRealSnd(Master, Right);
    }
}

int32_t SndGainStage::Read(const SndReadRequest& Request, uint32_t& Produced)
{
    Produced = 0;
    if (State == SndNodeEnded)
        return SndReadEnd;
    if (State == SndNodePaused)
        return SndReadDataToo;
    if (!Input)
        return SndReadError;
    const uint32_t Wanted = Request.Frames;
    uint32_t Got = 0;
    const int32_t Result = ReadInput(Wanted, Got);
    // This read still delivers its frames; later ones answer with the end at once, without
    // touching the input.
    if (Result == SndReadEnd || Result == SndReadTransition)
        State = SndNodeEnded;
    if (Result == SndReadNoData)
    {
        Produced = Wanted;
        return Result;
    }
    // 16.16 becomes Q14 by dropping two bits, so 0x10000 turns into 0x4000, and samples at that
    // gain are copied as they are. At gain 1.5, a sample of 30000 would give 45000 and is held at
    // 32767.
    const int32_t LeftQ14 = EffectiveLeft >> 2;
    const int32_t RightQ14 = EffectiveRight >> 2;
    const bool Unity = LeftQ14 == 0x4000 && RightQ14 == 0x4000;
    // Gains above 1.0 saturate instead of wrapping.
    auto Scale = [](int16_t Sample, int32_t Gain)
    { return int16_t(std::clamp<int64_t>((int64_t(Sample) * Gain) >> 14, -32768, 32767)); };
    const uint32_t InChannels = Input->GetFormat().Channels;
    const uint32_t OutChannels = Format.Channels;
    int16_t* Out = Request.Buffer;
    // Mono output uses the left gain alone. Mono into stereo writes each sample twice, once per
    // side gain.
    if (InChannels == 1 && OutChannels == 1)
        for (uint32_t Index = 0; Index < Got; ++Index)
            Out[Index] = Unity ? ReadBuffer[Index] : Scale(ReadBuffer[Index], LeftQ14);
    else if (InChannels == 1)
        for (uint32_t Index = 0; Index < Got; ++Index)
        {
            Out[Index * 2] = Unity ? ReadBuffer[Index] : Scale(ReadBuffer[Index], LeftQ14);
            Out[Index * 2 + 1] = Unity ? ReadBuffer[Index] : Scale(ReadBuffer[Index], RightQ14);
        }
    else
        for (uint32_t Index = 0; Index < Got; ++Index)
        {
            Out[Index * 2] = Unity ? ReadBuffer[Index * 2] : Scale(ReadBuffer[Index * 2], LeftQ14);
            Out[Index * 2 + 1] = Unity ? ReadBuffer[Index * 2 + 1] : Scale(ReadBuffer[Index * 2 + 1], RightQ14);
        }
    Produced = Got;
    return Result;
}
