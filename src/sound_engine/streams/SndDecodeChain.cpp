/*
 * Links up to four tools in a row, from decoder to fade, and keeps them in step with the voice's
 * formats. Init and Reconfigure check and store the formats, then leave the work to Build, which
 * makes the tools that are missing, formats them and attaches each to the one before. A failure
 * inside Build destroys all the tools, so the chain ends up complete or empty. ConnectInput has to
 * follow a successful build, since it needs the decoder. The remaining calls test the tool
 * pointers first and so can run on an empty chain.
 */
#include "sound_engine/streams/SndDecodeChain.h"

#include "sound_engine/output/RDSound3D.h"
#include "sound_engine/streams/SndChainTools.h"
#include "sound_engine/streams/SndSynthSources.h"
#include "sound_engine/voice/SndVoiceTool.h"

namespace
{
bool IsChainFormat(const SndFormat& Format)
{
    return Format.Tag == 1 && Format.Bits == 16 && (Format.Channels == 1 || Format.Channels == 2) &&
           Format.Frequency != 0;
}

// Takes the pointer by reference so that the member itself becomes null; Build reads a null member
// as a tool to make.
template <class T>
void DeleteTool(T*& Tool)
{
    delete Tool;
    Tool = nullptr;
}
} // namespace

int32_t SndDecodeChain::Init(const SndFormat& Output, const SndFormat& Input, int32_t Kind,
                             const SndDecoderResource& NewResource)
{
    // A refused format returns before anything is stored, so the tools and formats already held
    // stay as they were.
    if (!IsChainFormat(Output) || !IsChainFormat(Input))
        return 0;
    OutputFormat = Output;
    InputFormat = Input;
    DecoderKind = Kind;
    Resource = NewResource;
    return Build();
}

int32_t SndDecodeChain::Build()
{
    // The decoder delivers the stream's own frames; the converter brings
    // them to the output's channels and rate.
    if (Decoder)
    {
        if (!Decoder->SetFormat(InputFormat))
            return Destroy(), 0;
    }
    else if (SndCreateDecoder(&Decoder, DecoderKind, Resource, InputFormat) != 0)
        return Destroy(), 0;

    // The converter is described by what it puts out: the input's sample type with the output's
    // channels and rate.
    const SndFormat ConverterFormat{InputFormat.Tag, InputFormat.Bits, OutputFormat.Channels, OutputFormat.Frequency};
    if (!Converter)
        Converter = new SndQ12Resampler;
    if (!Converter || !Converter->SetFormat(ConverterFormat))
        return Destroy(), 0;
    if (!Gain)
        Gain = new SndGainStage;
    if (!Fade && SndCreateFadeTool(&Fade, OutputFormat) != 0)
        Fade = nullptr;
    // A fade tool that could not be made is null by now, so this one test covers both creation and
    // formatting.
    if (!Gain || !Fade || !Gain->SetFormat(OutputFormat) || !Fade->SetFormat(OutputFormat))
        return Destroy(), 0;

    // AttachInput answers an input index. Each tool is expected to have this single input, so an
    // index other than 0 counts as a failure.
    ConverterFromDecoder = Converter->AttachInput(Decoder);
    GainFromPrevious = Gain->AttachInput(Converter);
    FadeFromGain = Fade->AttachInput(Gain);
    if (ConverterFromDecoder != 0 || GainFromPrevious != 0 || FadeFromGain != 0)
        return Destroy(), 0;
    return 1;
}

void SndDecodeChain::Disconnect()
{
    // Detaches from the last tool back to the first. An index of -1 means not attached, so a
    // repeated call does nothing.
    if (Fade && FadeFromGain != -1)
        Fade->DetachInput(FadeFromGain);
    if (Gain && GainFromPrevious != -1)
        Gain->DetachInput(GainFromPrevious);
    if (Converter && ConverterFromDecoder != -1)
        Converter->DetachInput(ConverterFromDecoder);
    FadeFromGain = GainFromPrevious = ConverterFromDecoder = -1;
}

int32_t SndDecodeChain::Reconfigure(const SndFormat& Output, const SndFormat& Input, int32_t Kind,
                                    const SndDecoderResource& NewResource)
{
    if (!IsChainFormat(Output) || !IsChainFormat(Input))
        return 0;
    Disconnect();
    // A decoder names its resource in its reports and holds the stream's
    // coding state, so another resource always gets a fresh one.
    DeleteTool(Decoder);
    // Has to run before OutputFormat is overwritten below, as it compares old with new. When only
    // the rate changes, the converter is kept and Build gives it the new format.
    if (Output.Channels != OutputFormat.Channels)
        DeleteTool(Converter);
    for (SndNode* Tool : {static_cast<SndNode*>(Converter), static_cast<SndNode*>(Gain), static_cast<SndNode*>(Fade)})
        if (Tool)
            Tool->Reset();
    OutputFormat = Output;
    InputFormat = Input;
    DecoderKind = Kind;
    Resource = NewResource;
    // The new decoder starts without an input, so ConnectInput must be called again after this.
    return Build();
}

int32_t SndDecodeChain::ConnectInput(SndByteInput* Input)
{
    return Decoder ? Decoder->Connect(Input) : -1;
}

void SndDecodeChain::SetParams(const _PrivateSoundParam& Params)
{
    if (Gain)
    {
        SndReal Left = 0, Right = 0;
        SndToolGains(Params, OutputFormat.Channels, DolbyAngle, Left, Right);
        Gain->SetGains(Left, Right);
    }
    if (Converter)
        Converter->SetPitch(Params.Pitch);
}

float SndDecodeChain::GetTime() const
{
    if (!Decoder)
        return -1.0f;
    const float Time = Decoder->GetTime();
    // These two values are states, not times. Without this test the subtraction and the clamp
    // would turn them into 0.
    if (Time == -1.0f || Time == -2.0f)
        return Time;
    const float Heard = Time - TimeOffset;
    // With an offset of 0.08, a decoded time of 0.05 gives -0.03 and is answered as 0.
    return Heard > 0.0f ? Heard : 0.0f;
}

void SndDecodeChain::GetGains(SndReal& Left, SndReal& Right) const
{
    if (!Gain)
    {
        // Without a gain stage nothing scales the samples, so unity is the answer for both sides.
        Left = Right = SndRealOne;
        return;
    }
    Gain->GetGains(Left, Right);
}

void SndDecodeChain::StartFade(SndReal Duration, int32_t Curve, SndReal Target)
{
    if (Fade)
        Fade->StartFade(Duration, Curve, Target);
}

void SndDecodeChain::GetFadeState(int32_t* State) const
{
    // Without a fade tool the caller's array is left unwritten.
    if (Fade)
        Fade->GetFadeState(State);
}

void SndDecodeChain::SetFadeState(const int32_t* State)
{
    if (Fade)
        Fade->SetFadeState(State);
}

void SndDecodeChain::Pause()
{
    for (SndNode* Tool : {static_cast<SndNode*>(Decoder), static_cast<SndNode*>(Converter),
                          static_cast<SndNode*>(Gain), static_cast<SndNode*>(Fade)})
        if (Tool)
            Tool->Pause();
}

void SndDecodeChain::Resume()
{
    for (SndNode* Tool : {static_cast<SndNode*>(Decoder), static_cast<SndNode*>(Converter),
                          static_cast<SndNode*>(Gain), static_cast<SndNode*>(Fade)})
        if (Tool)
            Tool->Resume();
}

SndNode* SndDecodeChain::Output() const
{
    if (Fade)
        return Fade;
    if (Gain)
        return Gain;
    return Decoder;
}

void SndDecodeChain::Destroy()
{
    // The links are undone while both ends still exist; only then are the tools deleted.
    Disconnect();
    DeleteTool(Fade);
    DeleteTool(Gain);
    DeleteTool(Converter);
    DeleteTool(Decoder);
}

int32_t SndCreateDecodeChain(SndDecodeChain** Chain, const SndFormat& Output, const SndFormat& InputFormat,
                             int32_t DecoderKind, const SndDecoderResource& Resource)
{
    if (!Chain)
        return -1;
    // Remembers who made the chain. On failure only a chain made here is deleted; one passed in
    // stays allocated, and its tools are gone if Build was what failed.
    const bool Made = *Chain == nullptr;
    if (Made)
    {
        *Chain = new SndDecodeChain;
        if (!*Chain)
            return -1;
        (*Chain)->SetTimeOffset(SndGetRendererLatency());
    }
    if ((*Chain)->Init(Output, InputFormat, DecoderKind, Resource) == 1)
        return 0;
    if (Made)
    {
        delete *Chain;
        *Chain = nullptr;
    }
    return -1;
}
