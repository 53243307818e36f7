// Stand-ins for the sound output's fade node and synth generators (see
// PendingOutputNodes.h).
#include "sound_engine/PendingOutputNodes.h"

#include "sound_engine/resources/SndResourceQueries.h"
#include "sound_engine/streams/SndChainTools.h"
#include "sound_engine/voice/SndSynthTool.h"
#include "sound_engine/voice/SndVoiceManager.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace
{

int16_t Saturate(int32_t Value)
{
    return int16_t(std::clamp(Value, -32768, 32767));
}

void Silence(const SndReadRequest& Request, uint32_t Channels)
{
    std::fill(Request.Buffer, Request.Buffer + size_t(Request.Frames) * Channels, int16_t(0));
}

// The quietest envelope a generator still plays (one LSB of full scale).
constexpr float Audible = 1.0f / 32768.0f;
// Every impact fades by at least this much per second, so one without
// damping still ends.
constexpr float DecayFloor = 6.0f;

// Stores the node in Out only once its format has been accepted, so on failure the caller's
// pointer keeps its old value.
template <class Node>
int32_t CreateNode(Node** Out, const SndFormat& Format)
{
    if (!Out)
        return -1;
    auto* Made = new Node();
    if (!Made || !Made->SetFormat(Format))
    {
        delete Made;
        return -1;
    }
    *Out = Made;
    return 0;
}

} // namespace

// ---- low-pass filter --------------------------------------------------------------

// ---- generator mixer -----------------------------------------------------------------

int32_t SndGeneratorMixer::Create(SndGeneratorMixer** Out, const SndFormat& Format)
{
    return CreateNode(Out, Format);
}

// The attached nodes are not deleted here; they belong to whoever added them.
SndGeneratorMixer::~SndGeneratorMixer()
{
    SND_fn_vFreeSnd(Scratch);
    SND_fn_vFreeSnd(Sum);
}

bool SndGeneratorMixer::FormatMatches(const SndFormat& Other) const
{
    return FormatIsValid(Other) && Other.Channels == Format.Channels && Other.Frequency == Format.Frequency;
}

// Takes the first free slot and returns its index as the key for the other calls. Keys stay fixed
// while inputs come and go: with 0, 1 and 2 in use, detaching 1 makes the next input 1 again. A
// null setting means unity gain, and -1 means a wrong format or eight inputs already attached.
int32_t SndGeneratorMixer::AddInput(SndNode* Node, const uint32_t* Setting)
{
    if (!Node || !FormatMatches(Node->GetFormat()))
        return -1;
    for (uint32_t Key = 0; Key < MaxInputs; ++Key)
        if (!Inputs[Key].Node)
        {
            Inputs[Key] = Entry{Node, Setting ? SndReal(Setting[0]) : SndRealOne};
            State = SndNodeRunning;
            return int32_t(Key);
        }
    return -1;
}

// Empties the slot without moving the others, so their keys stay valid.
int32_t SndGeneratorMixer::DetachInput(int32_t Key)
{
    if (Key < 0 || uint32_t(Key) >= MaxInputs || !Inputs[Key].Node)
        return 0;
    Inputs[Key] = Entry{};
    return 1;
}

void SndGeneratorMixer::SetInputSetting(int32_t Key, uint32_t, const uint32_t* Setting)
{
    if (Key < 0 || uint32_t(Key) >= MaxInputs || !Inputs[Key].Node)
        return;
    if (Setting)
        Inputs[Key].Gain = SndReal(Setting[0]);
    // A request that sets an input again wakes a mixer whose inputs had ended.
    if (State == SndNodeEnded)
        State = SndNodeRunning;
}

SndReal SndGeneratorMixer::InputGain(int32_t Key) const
{
    return Key >= 0 && uint32_t(Key) < MaxInputs && Inputs[Key].Node ? Inputs[Key].Gain : 0;
}

// Scales each input into a 32-bit sum and clamps once at the end. The block is reported as full
// even where inputs gave less, since the sum starts at zero and the missing part is silence.
int32_t SndGeneratorMixer::Read(const SndReadRequest& Request, uint32_t& Produced)
{
    const uint32_t Samples = Request.Frames * Format.Channels;
    Produced = Request.Frames;
    if (State != SndNodeRunning)
    {
        Silence(Request, Format.Channels);
        return State == SndNodeEnded ? SndReadEnd : SndReadDataToo;
    }
    // Both buffers are sized together: 256 stereo frames are 512 samples, so 1024 bytes of Scratch
    // and 2048 of Sum.
    if (ScratchFrames < Request.Frames)
    {
        SND_fn_vFreeSnd(Scratch);
        SND_fn_vFreeSnd(Sum);
        Scratch = static_cast<int16_t*>(SND_fn_pvMallocSnd(size_t(Samples) * 2));
        Sum = static_cast<int32_t*>(SND_fn_pvMallocSnd(size_t(Samples) * 4));
        // If either allocation fails the size is recorded as 0, so the next Read frees the
        // survivor and tries again.
        ScratchFrames = Scratch && Sum ? Request.Frames : 0;
        if (!ScratchFrames)
        {
            Produced = 0;
            return SndReadError;
        }
    }
    std::fill(Sum, Sum + Samples, 0);
    // Any keeps a mixer that has no inputs running in silence; AllEnded alone would end it at
    // once.
    bool Any = false, AllEnded = true;
    for (Entry& Input : Inputs)
    {
        if (!Input.Node)
            continue;
        Any = true;
        // An ended input is skipped but keeps its slot until DetachInput.
        if (Input.Node->HasEnded())
            continue;
        uint32_t Got = 0;
        const int32_t Status = Input.Node->Read(SndReadRequest{Request.Frames, Scratch}, Got);
        // Tested after the Read, so an input that ends during this block still has its last frames
        // mixed below.
        if (!Input.Node->HasEnded())
            AllEnded = false;
        if (Status < 0 || Status == SndReadNoData)
            continue;
        Got = std::min(Got, Request.Frames);
        // Clamping has to wait for the full sum: 30000 + 30000 - 30000 gives 30000, whereas
        // clamping after each input would give 32767 - 30000 = 2767.
        for (uint32_t Index = 0; Index < Got * Format.Channels; ++Index)
            Sum[Index] += int32_t((int64_t(Scratch[Index]) * Input.Gain) >> 16);
    }
    for (uint32_t Index = 0; Index < Samples; ++Index)
        Request.Buffer[Index] = Saturate(Sum[Index]);
    if (Any && AllEnded)
    {
        State = SndNodeEnded;
        return SndReadEnd;
    }
    return SndReadData;
}

// ---- generators --------------------------------------------------------------------------

void SndGeneratorNode::Reset()
{
    SndSourceNode::Reset();
    // Going back to the same seed makes the noise repeat exactly after a reset.
    Seed = 0x1234567u;
}

int16_t SndGeneratorNode::Noise()
{
    // A linear congruential step that relies on unsigned wrap-around. The upper 16 bits are used
    // because the low bits of such a sequence repeat after short periods.
    Seed = Seed * 1664525u + 1013904223u;
    return int16_t(Seed >> 16);
}

int32_t SndNoiseImpactGenerator::Create(SndNoiseImpactGenerator** Out, const SndFormat& Format)
{
    return CreateNode(Out, Format);
}

void SndNoiseImpactGenerator::Start(float Amplitude, float Damping)
{
    State = SndNodeRunning;
    Level = std::clamp(Amplitude, 0.0f, 1.0f);
    const float Rate = float(std::max(1u, Format.Frequency));
    // Turns a rate per second into a factor per frame. With no damping the envelope is multiplied
    // by exp(-6), about 0.0025, each second, so a full-level impact drops below Audible after
    // about 1.7 seconds.
    Decay = std::exp(-(DecayFloor + std::max(0.0f, Damping)) / Rate);
    if (Level < Audible)
        State = SndNodeEnded;
}

// A reset generator is silent and ended until Start is called. State is set after the base reset
// so that the base cannot overrule it.
void SndNoiseImpactGenerator::Reset()
{
    SndGeneratorNode::Reset();
    Level = 0;
    State = SndNodeEnded;
}

// The block is silenced first, so when the envelope dies partway the rest is already quiet.
// Produced is the full request even in the call that returns SndReadEnd.
int32_t SndNoiseImpactGenerator::Read(const SndReadRequest& Request, uint32_t& Produced)
{
    Produced = Request.Frames;
    Silence(Request, Format.Channels);
    if (State == SndNodePaused)
        return SndReadDataToo;
    if (State == SndNodeEnded)
        return SndReadEnd;
    for (uint32_t Frame = 0; Frame < Request.Frames && Level >= Audible; ++Frame)
    {
        const int16_t Value = Saturate(int32_t(std::lround(Wave() * Level)));
        // One value goes to each channel, so the wave and the envelope advance once per frame and
        // not once per sample.
        for (uint32_t Channel = 0; Channel < Format.Channels; ++Channel)
            Request.Buffer[Frame * Format.Channels + Channel] = Value;
        Level *= Decay;
    }
    if (Level < Audible)
    {
        State = SndNodeEnded;
        return SndReadEnd;
    }
    return SndReadData;
}

int32_t SndImpactLayer::Create(SndImpactLayer** Out, const SndFormat& Format)
{
    return CreateNode(Out, Format);
}

void SndImpactLayer::Start(float Gain, uint32_t FirstSetting, float Damping, uint32_t, const uint32_t*)
{
    SndNoiseImpactGenerator::Start(Gain, Damping);
    const float Hertz = FirstSetting ? float(FirstSetting) : 440.0f;
    Phase = 0;
    // Phase advance per frame in radians: 440 Hz at 44100 Hz gives about 0.0627.
    Step = 2.0f * 3.14159265f * Hertz / float(std::max(1u, Format.Frequency));
}

float SndImpactLayer::Wave()
{
    const float Value = 32767.0f * std::sin(Phase);
    // Wrapping at a full turn keeps Phase small; a growing float would lose the precision needed
    // to add Step.
    Phase = std::fmod(Phase + Step, 2.0f * 3.14159265f);
    return Value;
}

int32_t SndContactGenerator::Create(SndContactGenerator** Out, const SndFormat& Format, int32_t TextureId,
                                    float MaxSpeed)
{
    if (CreateNode(Out, Format) != 0)
        return -1;
    float Second = 0;
    (*Out)->MaxSpeed = MaxSpeed > 0 ? MaxSpeed : 1.0f;
    // A texture that is not found leaves the level unscaled. MaxSpeed was forced above zero just
    // before, because Update divides by it.
    if (!SndLookUpSoundTexture(TextureId, (*Out)->Factor, Second))
        (*Out)->Factor = 1.0f;
    return 0;
}

// Level is not cleared, so a generator started again glides from where it was instead of jumping.
void SndContactGenerator::Start(const uint32_t* Setting, const SndContactRequest& Request)
{
    State = SndNodeRunning;
    Update(Setting, Request);
}

void SndContactGenerator::Update(const uint32_t*, const SndContactRequest& Request)
{
    Motion = std::max(0.0f, Request.Speed);
    // The speed ratio is capped before the factor applies: speed 3 of 4 with factor 0.5 gives
    // 0.375, and a speed beyond the maximum gives 0.5.
    Target = std::min(Motion / MaxSpeed, 1.0f) * Factor;
}

// Marks the fade-out with a target of -2. An Update that arrives before the fade is over replaces
// the mark, and the sound carries on.
void SndContactGenerator::Stop()
{
    Target = -2.0f;
    Motion = 0;
}

int32_t SndContactGenerator::Read(const SndReadRequest& Request, uint32_t& Produced)
{
    Produced = Request.Frames;
    Silence(Request, Format.Channels);
    if (State == SndNodePaused)
        return SndReadDataToo;
    if (State == SndNodeEnded)
        return SndReadEnd;
    // Largest level change per frame, chosen so that a full-scale change takes 10 ms: 441 frames
    // at 44100 Hz.
    const float Glide = 1.0f / (0.01f * float(std::max(1u, Format.Frequency)));
    // The stop mark is negative, so the level heads for 0 and not for -2.
    const float Goal = std::max(0.0f, Target);
    for (uint32_t Frame = 0; Frame < Request.Frames; ++Frame)
    {
        Level += std::clamp(Goal - Level, -Glide, Glide);
        const int16_t Value = Saturate(int32_t(std::lround(Noise() * Level)));
        for (uint32_t Channel = 0; Channel < Format.Channels; ++Channel)
            Request.Buffer[Frame * Format.Channels + Channel] = Value;
    }
    // The clamped step lands on the goal, so Level does reach 0. Zero speed alone does not end the
    // generator: it stays silent and running until Stop.
    if (Target == -2.0f && Level <= 0)
    {
        State = SndNodeEnded;
        return SndReadEnd;
    }
    return SndReadData;
}
