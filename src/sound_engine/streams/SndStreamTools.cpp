/*
 * Builds the voice tools that play streamed parts and stretches of silence. A stream tool links a
 * byte source, an input adapter and a decode chain; parameters, fades, gains and play time all go
 * through the chain. It moves to another part in two steps: PrepareNext opens the coming range
 * while the old one still plays, then SwitchToNext detaches the decoder, puts the new source in
 * place and builds again. A silence tool has a single source that writes zeros and counts time,
 * and a switch just replaces it.
 */
#include "sound_engine/streams/SndStreamTools.h"

#include "sound_engine/base/SndError.h"
#include "sound_engine/streams/SndChainTools.h"
#include "sound_engine/voice/SndVoiceManager.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace
{
// Clearing the pointer lets Release run repeatedly and lets Build see what still has to be made.
template <class T>
void DeleteTool(T*& Tool)
{
    delete Tool;
    Tool = nullptr;
}
} // namespace

// ---- stream tool ---------------------------------------------------------------------

CStreamTool::~CStreamTool()
{
    Release();
}

// Taken down from the reader to the read: the chain is connected to the input, and the input wraps
// the current source.
void CStreamTool::Release()
{
    DeleteTool(Chain);
    DeleteTool(Input);
    DeleteTool(Current);
    DeleteTool(Next);
    ChainLink = -1;
}

// Makes only what is absent: a source left by SwitchToNext is kept, and an existing chain is
// reconfigured instead of replaced. Reconfigure reports success as 1, creation as 0. Any failure
// releases everything, so the tool is never left half built.
bool CStreamTool::Build()
{
    if (!Current && SndCreateStreamSource(&Current, Desc, Stream.Name) != 0)
        Current = nullptr;
    const SndFormat Decoded{1, 16, Stream.Channels, Stream.Rate};
    const SndDecoderResource Named{Stream.Record ? Stream.Record->Id : 0, Stream.Name};
    bool Built = Current != nullptr;
    if (Built && Chain)
        Built = Chain->Reconfigure(Format, Decoded, Stream.Coding, Named) == 1;
    else if (Built)
        Built = SndCreateDecodeChain(&Chain, Format, Decoded, Stream.Coding, Named) == 0;
    if (Built)
    {
        // The input is bound to one source at construction, so each build needs a fresh one around
        // Current.
        DeleteTool(Input);
        Input = new SndByteInputOf<SndByteSource>(Current);
        ChainLink = Input ? Chain->ConnectInput(Input) : -1;
        Built = ChainLink == 0;
    }
    if (!Built)
        Release();
    return Built;
}

void CStreamTool::Pause()
{
    if (Current)
        Current->Pause();
    if (Chain)
        Chain->Pause();
}

void CStreamTool::Resume()
{
    if (Current)
        Current->Resume();
    if (Chain)
        Chain->Resume();
}

void CStreamTool::Seek(SndReal Seconds)
{
    if (Chain && Chain->GetDecoder())
        Chain->GetDecoder()->SeekToTime(Seconds);
}

void CStreamTool::Fade(SndReal Duration, int32_t Curve, SndReal Target)
{
    if (Chain)
        Chain->StartFade(Duration, Curve, Target);
}

void CStreamTool::SetFadeRecord(const int32_t* Record)
{
    if (Chain && Record)
        Chain->SetFadeState(Record);
}

// The record is four words, zeroed first so that a tool without a chain still gives defined
// values.
void CStreamTool::GetLevelRecord(int32_t* Record) const
{
    if (!Record)
        return;
    std::fill(Record, Record + 4, 0);
    if (Chain)
        Chain->GetFadeState(Record);
}

float CStreamTool::PlayTime() const
{
    return Chain ? Chain->GetTime() : -1.0f;
}

void CStreamTool::GetGains(SndReal& Left, SndReal& Right) const
{
    if (!Chain)
    {
        Left = Right = SndRealOne;
        return;
    }
    Chain->GetGains(Left, Right);
}

SndNode* CStreamTool::OutputNode(uint32_t Index) const
{
    return Index == 0 && Chain ? Chain->Output() : nullptr;
}

void CStreamTool::SetParameters(const _SoundParam& Block, uint32_t)
{
    _PrivateSoundParam Private;
    SND_fn_vBestConvertionForSndParToPrivSndPar(&Block, &Private, SndVoiceManager::GetPositionFormat(), Resource, -1);
    // A file stream is read at its own byte rate: it cannot be played faster.
    if (Desc.Resource && Private.Pitch > SndRealOne)
    {
        char Text[160];
        std::snprintf(Text, sizeof(Text),
                      "Pitch factor cannot be greater than 1.0 for streamed resource 0x%x.\nPitch ratio will be clamp to 1.0)",
                      unsigned(Stream.Record ? Stream.Record->Id : 0));
        SND_fn_vDisplayErrorEx(SndErrDynamicParameters, Text);
        Private.Pitch = SndRealOne;
    }
    if (Chain)
        Chain->SetParams(Private);
}

// For the same file the current source opens the new range itself and Next stays null; otherwise a
// second source waits in Next. Desc and Stream keep describing the old part until SwitchToNext.
int32_t CStreamTool::PrepareNext(const SndStreamDesc& NewDesc, const SndStreamResource& NextResource)
{
    if (!Current)
        return 0;
    if (NewDesc.Resource && NewDesc.Resource == Desc.Resource)
        return Current->Open(NewDesc) ? 1 : 0;
    DeleteTool(Next);
    return SndCreateStreamSource(&Next, NewDesc, NextResource.Name) == 0 ? 1 : 0;
}

int32_t CStreamTool::SwitchToNext(const SndStreamDesc& NewDesc, const SndStreamResource& NextResource)
{
    // The decoder must let go of its input before the input and source below are deleted.
    if (Chain && Chain->GetDecoder())
        Chain->GetDecoder()->Disconnect();
    ChainLink = -1;
    if (Next)
    {
        DeleteTool(Input);
        DeleteTool(Current);
        Current = Next;
        Next = nullptr;
    }
    // A file source accepts this only with an open current handle, which PrepareNext provides. A
    // memory source starts on the new data here.
    if (!Current || !Current->Rebind(NewDesc, NextResource.Name))
    {
        Release();
        return 0;
    }
    // Build reads these fields for the channels, rate and coding, so they must change before it
    // runs.
    Desc = NewDesc;
    Stream = NextResource;
    Resource = NextResource.Record;
    return Build() ? 1 : 0;
}

int32_t SndCreateStreamTool(CSndVoiceTool** Out, const SndStreamDesc& Desc, const SndFormat& Output,
                            const SndStreamResource& Resource, const _SoundParam* Params)
{
    if (!Out || !Resource.Record)
        return -1;
    auto* Tool = new CStreamTool;
    if (!Tool)
        return -1;
    Tool->Desc = Desc;
    Tool->Stream = Resource;
    Tool->Resource = Resource.Record;
    if (!Tool->SetFormat(Output) || !Tool->Build())
    {
        delete Tool;
        return -1;
    }
    // Parameters come after Build because SetParameters hands them to the chain, which does not
    // exist earlier.
    if (Params)
        Tool->SetParameters(*Params, 0);
    *Out = Tool;
    return 0;
}

// ---- silence -------------------------------------------------------------------------

int32_t CSilenceSource::Create(CSilenceSource** Out, const SndFormat& Format, uint32_t Frames, uint32_t Rate)
{
    *Out = nullptr;
    if (!Frames || !Rate)
        return -1;
    auto* Source = new CSilenceSource;
    if (!Source || !Source->SetFormat(Format))
    {
        delete Source;
        return -1;
    }
    Source->Frames = Frames;
    Source->Rate = Rate;
    // Length in 16.16 seconds, capped at the largest 32-bit value: 48000 frames at 48000 Hz give
    // 65536, which is 1.0.
    Source->Duration = SndReal(std::min<int64_t>((int64_t(Frames) << 16) / Rate, INT32_MAX));
    *Out = Source;
    return 0;
}

// Time is kept in 16.16 seconds, not frames. At 48000 Hz a read of 1024 frames advances 1398
// units. For one second of silence, 46 reads reach 64308; the next would pass 65536, so the 1228
// units left become 899 frames and the source ends. The whole buffer is zeroed even when fewer
// frames are produced.
int32_t CSilenceSource::Read(const SndReadRequest& Request, uint32_t& Produced)
{
    Produced = 0;
    if (State == SndNodePaused)
        return SndReadDataToo;
    if (State == SndNodeEnded)
        return SndReadEnd;
    std::memset(Request.Buffer, 0, size_t(Request.Frames) * Format.Channels * sizeof(int16_t));
    const int64_t Step = (int64_t(Request.Frames) << 16) / Rate;
    if (int64_t(Position) + Step > Duration)
    {
        Produced = uint32_t(std::clamp<int64_t>((int64_t(Duration - Position) * Rate) >> 16, 0, Request.Frames));
        State = SndNodeEnded;
        Position = -2 * SndRealOne;
        return SndReadTransitionNoData;
    }
    Position += SndReal(Step);
    Produced = Request.Frames;
    // Announced once per source, on the first full read that leaves less than LookAhead.
    if (!NearEndSignalled && Duration - Position < LookAhead)
    {
        NearEndSignalled = true;
        return SndReadEndNearNoData;
    }
    return SndReadNoData;
}

float CSilenceSource::PlayTime() const
{
    return State == SndNodeEnded ? -2.0f : SND_fn_fConvertRealTimeToFloatTime(Position);
}

CSilenceTool::~CSilenceTool()
{
    DeleteTool(Source);
}

bool CSilenceTool::Build()
{
    DeleteTool(Source);
    if (!Resource)
        return false;
    const SndFormat SourceFormat{1, 16, Format.Channels, Format.Frequency};
    // Seconds times rate, so 0.5 at 48000 Hz gives 24000 frames. A length that is not positive or
    // does not fit 32 bits becomes 0, which Create refuses, and the build fails.
    const double Frames = double(Resource->Silence.Duration) * double(Format.Frequency);
    const uint32_t Count = Frames > 0 && Frames < 4294967295.0 ? uint32_t(Frames) : 0;
    return CSilenceSource::Create(&Source, SourceFormat, Count, Format.Frequency) == 0;
}

void CSilenceTool::Pause()
{
    if (Source)
        Source->Pause();
}

void CSilenceTool::Resume()
{
    if (Source)
        Source->Resume();
}

void CSilenceTool::Seek(SndReal Seconds)
{
    if (Source)
        Source->SeekToTime(Seconds);
}

float CSilenceTool::PlayTime() const
{
    return Source ? Source->PlayTime() : -1.0f;
}

SndNode* CSilenceTool::OutputNode(uint32_t Index) const
{
    return Index == 0 ? Source : nullptr;
}

void CSilenceTool::GetLevelRecord(int32_t* Record) const
{
    if (Record)
        std::fill(Record, Record + 4, 0);
}

// Nothing is prepared ahead: Build deletes the old source first, so after a failed switch the tool
// has no output node.
int32_t CSilenceTool::SwitchToNext(const _tdstBlockResourceMem* NextResource)
{
    Resource = NextResource;
    return Build() ? 1 : 0;
}

int32_t SndCreateSilenceTool(CSndVoiceTool** Out, SndChannelFormats Formats, const _tdstBlockResourceMem* Resource,
                             const _SoundParam*)
{
    if (!Out || !Formats || !Resource)
        return -1;
    auto* Tool = new CSilenceTool;
    if (!Tool)
        return -1;
    Tool->Resource = Resource;
    if (!Tool->SetFormat(Formats[0]) || !Tool->Build())
    {
        delete Tool;
        return -1;
    }
    *Out = Tool;
    return 0;
}
