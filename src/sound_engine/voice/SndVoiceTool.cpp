#include "sound_engine/voice/SndVoiceTool.h"

#include "sound_engine/PendingOutput.h"
#include "sound_engine/base/SndError.h"
#include "sound_engine/resources/SndResourceQueries.h"
#include "sound_engine/voice/SndVoiceManager.h"

CSndVoiceTool::CSndVoiceTool(uint32_t Outputs)
    : OutputCount(Outputs)
{
}

CSndVoiceTool::~CSndVoiceTool() = default;

bool CSndVoiceTool::FormatIsValid(const SndFormat& Other) const
{
    return Other.Tag == 1 && Other.Bits == 16 && (Other.Channels == 1 || Other.Channels == 2);
}

int32_t CSndVoiceTool::SetFormat(const SndFormat& NewFormat)
{
    if (!FormatIsValid(NewFormat))
        return 0;
    Format = NewFormat;
    return 1;
}

bool CSndVoiceTool::HasFinished() const
{
    for (uint32_t Index = 0; Index < OutputCount; ++Index)
        if (const SndNode* Node = OutputNode(Index); Node && Node->HasEnded())
            return true;
    return false;
}

// ---- stream tool ---------------------------------------------------------------

SndStreamTool::SndStreamTool()
    : CSndVoiceTool(1)
{
}

SndStreamTool::~SndStreamTool()
{
    delete Stream;
    delete Source;
}

int32_t SndCreateStreamTool(CSndVoiceTool** Out, SndChannelFormats Formats, const _tdstBlockResourceMem* Resource,
                            const _SoundParam* Blocks)
{
    if (!Out || !Formats || !Resource)
        return -1;
    auto* Tool = new SndStreamTool();
    if (!Tool)
        return -1;
    Tool->Resource = Resource;
    const SndSourceDescriptor* Descriptor = SndGetSourceDescriptor(Resource);
    if (Descriptor)
    {
        Tool->FirstPass = *Descriptor;
        Tool->LoopPass = *Descriptor;
    }
    if (Resource->Type == SndResSample)
    {
        const SndSampleRecord& Sample = Resource->Sample;
        Tool->FirstPass.LengthBytes = Sample.LoopStartBytes;
        Tool->FirstPass.LengthPositions = Sample.LoopStartPositions;
        if (Sample.Data.Streamed)
            Tool->LoopPass.StreamOffset += Sample.LoopStartBytes;
        else if (Tool->LoopPass.Data)
            Tool->LoopPass.Data += Sample.LoopStartBytes;
        else
            Tool->LoopPass.LengthBytes = 0;
        Tool->LoopPass.LengthBytes = Tool->LoopPass.LengthBytes >= Sample.LoopStartBytes
                                         ? Tool->LoopPass.LengthBytes - Sample.LoopStartBytes
                                         : 0;
        Tool->LoopPass.LengthPositions -= std::min(Tool->LoopPass.LengthPositions, Sample.LoopStartPositions);
        Tool->LoopStart = SND_fn_fConvertRealTimeToFloatTime(SndGetLoopStartTime(Resource));
        if (!Sample.Data.Streamed && !Sample.Data.Data)
        {
            delete Tool;
            return -1;
        }
    }
    else
        Tool->FirstPass.LengthBytes = Tool->FirstPass.LengthPositions = 0;
    if (!Tool->SetFormat(Formats[0]) || !Tool->Build())
    {
        delete Tool;
        return -1;
    }
    if (Blocks)
        Tool->SetParameters(Blocks[0], 0);
    *Out = Tool;
    return 0;
}

bool SndStreamTool::Build()
{
    if (SndStreamNode::Create(&Stream, Format) != 0)
        return false;
    Stream->SetEvents(&SndStreamTool::PrepareNext, &SndStreamTool::Restart, this);
    const SndSourceDescriptor& Start = FirstPass.LengthBytes ? FirstPass : LoopPass;
    if (SndCreateToolForResource(&Source, Start, &Format, Resource, &Params) != 0)
        return false;
    SndNode* Output = Source->OutputNode(0);
    InputHandle = Output ? Stream->AttachInput(Output) : -1;
    Stream->StreamToolNode = true;
    return InputHandle != -1;
}

void SndStreamTool::PrepareNext(void* Data)
{
    auto* Tool = static_cast<SndStreamTool*>(Data);
    if (!Tool->Prepared)
        Tool->Prepared = 1;
}

void SndStreamTool::Restart(void* Data)
{
    auto* Tool = static_cast<SndStreamTool*>(Data);
    auto* Sample = dynamic_cast<SndSampleTool*>(Tool->Source);
    if (!Sample || !Tool->LoopPass.LengthPositions)
        return;
    Tool->Stream->DetachInput(Tool->InputHandle);
    Sample->Restart(Tool->LoopPass);
    Tool->Stream->Reset();
    Tool->InputHandle = Tool->Stream->AttachInput(Sample->OutputNode(0));
    Tool->Prepared = 0;
    Tool->Looped = 1;
}

void SndStreamTool::Pause()
{
    Stream->Pause();
    Source->Pause();
}

void SndStreamTool::Resume()
{
    Stream->Resume();
    Source->Resume();
}

void SndStreamTool::Seek(SndReal Seconds)
{
    Source->Seek(Looped ? Seconds - SND_fn_rConvertFloatTimeToRealTime(LoopStart) : Seconds);
}

float SndStreamTool::PlayTime() const
{
    const float Time = Source->PlayTime();
    if (Time == -1.0f || Time == -2.0f)
        return Time;
    return Looped ? Time + LoopStart : Time;
}

void SndStreamTool::GetGains(SndReal& Left, SndReal& Right) const
{
    Source->GetGains(Left, Right);
}

SndNode* SndStreamTool::OutputNode(uint32_t Index) const
{
    return Index == 0 ? Stream : nullptr;
}

bool SndStreamTool::HasFinished() const
{
    return Stream->HasEnded();
}

void SndStreamTool::SetParameters(const _SoundParam& Block, uint32_t Index)
{
    Params = Block;
    const SndSourceDescriptor* Descriptor = SndGetSourceDescriptor(Resource);
    if (Descriptor && Descriptor->Streamed && Params.Pitch > SndRealOne)
    {
        SndReportFormatted(true, SndErrDynamicParameters,
                           "Pitch factor cannot be greater than 1.0 for streamed resources 0x%x.\nPitch ratio will be "
                           "clamp to 1.0)",
                           Resource->Id);
        Params.Pitch = SndRealOne;
    }
    if (Source)
        Source->SetParameters(Params, Index);
}

void SndStreamTool::TrackLevelFade(SndReal Level, SndReal Duration, int32_t Curve, int32_t Track, uint32_t Group)
{
    if (Resource->Type == SndResMultitrack)
        Source->TrackLevelFade(Level, Duration, Curve, Track, Group);
}

void SndStreamTool::TrackSendFade(SndReal Level, SndReal Duration, int32_t Curve, int32_t Track, uint32_t Group)
{
    if (Resource->Type == SndResMultitrack)
        Source->TrackSendFade(Level, Duration, Curve, Track, Group);
}

void SndStreamTool::GetLevelRecord(int32_t* Record) const
{
    if (Record)
        std::fill(Record, Record + 4, 0);
}
