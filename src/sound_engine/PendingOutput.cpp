// Stand-ins between the sound engine and the parts of it still to come.
#include "sound_engine/PendingOutput.h"

// ===== voices and mix stand-ins ==============================================

#include "sound_engine/base/SndError.h"
#include "sound_engine/base/SndThread.h"
#include "sound_engine/io/SndOptions.h"
#include "sound_engine/resources/SndResourceQueries.h"
#include "sound_engine/voice/SndVoiceManager.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace
{

int16_t Saturate(int32_t Value)
{
    return int16_t(std::clamp(Value, -32768, 32767));
}

} // namespace

// ---- linear resampler ----------------------------------------------------------

int32_t SndLinearResampler::Create(SndResampler** Out)
{
    if (!Out)
        return -1;
    *Out = new SndLinearResampler();
    return *Out ? 0 : -1;
}

SndLinearResampler::~SndLinearResampler()
{
    SND_fn_vFreeSnd(InputBuffer);
}

void SndLinearResampler::Reset()
{
    SndResampler::Reset();
    Primed = InputEnded = PreviousReal = FollowingReal = false;
    Fraction = 0;
    InputCount = InputPosition = 0;
}

bool SndLinearResampler::NextFrame(int16_t* Frame)
{
    if (InputPosition == InputCount && !InputEnded && Input)
    {
        // Pull about what the request still needs, so the input is read
        // little ahead of what is played.
        const uint32_t Chunk = std::clamp(PullHint, 1u, 512u);
        if (InputCapacity < 512 * Channels)
        {
            SND_fn_vFreeSnd(InputBuffer);
            InputBuffer = static_cast<int16_t*>(SND_fn_pvMallocSnd(512 * Channels * 2));
            if (!InputBuffer)
            {
                InputCapacity = 0;
                return false;
            }
            InputCapacity = 512 * Channels;
        }
        uint32_t Got = 0;
        const int32_t Status = Input->Read(SndReadRequest{Chunk, InputBuffer}, Got);
        if (Status == SndReadNoData || Status == SndReadTransitionNoData || Status == SndReadEndNearNoData)
        {
            // No data: the whole chunk is silence.
            std::fill(InputBuffer, InputBuffer + Chunk * Channels, int16_t(0));
            Got = Chunk;
        }
        InputCount = std::min(Got, Chunk);
        InputPosition = 0;
        if (Status == SndReadEnd || Status < 0 || Got == 0)
            InputEnded = Status == SndReadEnd || Status < 0 || Input->HasEnded();
        if (InputCount == 0 && !InputEnded)
        {
            // No data now (a paused or silent input): hold silence.
            std::fill(Frame, Frame + Channels, int16_t(0));
            return true;
        }
    }
    if (InputPosition < InputCount)
    {
        std::copy(InputBuffer + InputPosition * Channels, InputBuffer + (InputPosition + 1) * Channels, Frame);
        ++InputPosition;
        return true;
    }
    return false;
}

int32_t SndLinearResampler::Read(const SndReadRequest& Request, uint32_t& Produced)
{
    Produced = 0;
    if (!Input || !Channels)
        return SndReadNoData;
    if (State == SndNodePaused)
    {
        std::fill(Request.Buffer, Request.Buffer + Request.Frames * Channels, int16_t(0));
        Produced = Request.Frames;
        return SndReadDataToo;
    }
    if (!Primed)
    {
        PreviousReal = NextFrame(Previous);
        FollowingReal = NextFrame(Following);
        if (!FollowingReal)
            std::fill(Following, Following + 2, int16_t(0));
        Primed = true;
    }
    const uint32_t StepRaw = uint32_t(Step) << 4; // 4.12 to 16.16
    PullHint = uint32_t((uint64_t(Request.Frames) * StepRaw) >> 16) + 2;
    while (Produced < Request.Frames && PreviousReal)
    {
        int16_t* Out = Request.Buffer + Produced * Channels;
        for (uint32_t Channel = 0; Channel < Channels; ++Channel)
        {
            const int32_t From = Previous[Channel];
            const int32_t Delta = int32_t(Following[Channel]) - From;
            Out[Channel] = Saturate(From + int32_t((int64_t(Delta) * Fraction + 0x8000) >> 16));
        }
        ++Produced;
        Fraction += StepRaw;
        PullHint = uint32_t((uint64_t(Request.Frames - Produced) * StepRaw) >> 16) + 2;
        while (Fraction >= 0x10000 && PreviousReal)
        {
            Fraction -= 0x10000;
            std::copy(Following, Following + 2, Previous);
            PreviousReal = FollowingReal;
            FollowingReal = NextFrame(Following);
            if (!FollowingReal)
                std::fill(Following, Following + 2, int16_t(0));
        }
    }
    if (!PreviousReal)
    {
        std::fill(Request.Buffer + Produced * Channels, Request.Buffer + Request.Frames * Channels, int16_t(0));
        State = SndNodeEnded;
        return SndReadEnd;
    }
    return SndReadData;
}

// ---- memory source -----------------------------------------------------------------

int32_t SndMemorySource::Create(SndNode** Out, const SndSourceDescriptor& Descriptor,
                                const _tdstBlockResourceMem* Resource)
{
    if (!Out || !Resource || Resource->Type != SndResSample)
        return -1;
    auto* Source = new SndMemorySource();
    if (!Source)
        return -1;
    const SndFormat& Sample = Resource->Sample.Format;
    if (!Source->SetFormat(SndFormat{1, Sample.Bits, Sample.Channels, Sample.Frequency}) ||
        (!Descriptor.Data && Descriptor.LengthBytes))
    {
        delete Source;
        return -1;
    }
    Source->Restart(Descriptor);
    *Out = Source;
    return 0;
}

void SndMemorySource::Restart(const SndSourceDescriptor& Descriptor)
{
    Data = Descriptor.Data;
    Frames = std::min(Descriptor.LengthPositions, Descriptor.LengthBytes / std::max(1u, BytesPerFrame()));
    Played = 0;
    State = SndNodeRunning;
}

void SndMemorySource::Reset()
{
    SndSourceNode::Reset();
    Played = 0;
}

int32_t SndMemorySource::Read(const SndReadRequest& Request, uint32_t& Produced)
{
    Produced = 0;
    if (State == SndNodePaused)
        return SndReadNoData;
    const uint32_t Left = Frames - Played;
    const uint32_t Count = std::min(Left, Request.Frames);
    const uint32_t Samples = Format.Channels;
    for (uint32_t Index = 0; Index < Count * Samples; ++Index)
    {
        const uint8_t* At = Data + (size_t(Played) * Samples + Index) * 2;
        Request.Buffer[Index] = int16_t(uint16_t(At[0] | At[1] << 8));
    }
    Played += Count;
    Produced = Count;
    if (Played >= Frames)
    {
        State = SndNodeEnded;
        return SndReadEnd;
    }
    return SndReadData;
}

float SndMemorySource::PlayTime() const
{
    return Format.Frequency ? float(PositionsBefore + Played) / float(Format.Frequency) : -1.0f;
}

SndReal SndMemorySource::Position() const
{
    return SND_fn_rConvertFloatTimeToRealTime(PlayTime());
}

int32_t SndCreateSourceNode(SndNode** Out, const SndSourceDescriptor& Descriptor, const _tdstBlockResourceMem* Resource)
{
    if (Descriptor.Streamed)
    {
        // Streaming comes with the sound output.
        SND_fn_vDisplayError(SndErrFatal, "SStream Error: Not enough memory to create streaming source.");
        return -1;
    }
    return SndMemorySource::Create(Out, Descriptor, Resource);
}

// ---- gain node ---------------------------------------------------------------------

int32_t SndGainNode::Create(SndGainNode** Out, const SndFormat& NodeFormat)
{
    auto* Node = new SndGainNode();
    if (!Node || !Node->SetFormat(NodeFormat))
    {
        delete Node;
        return -1;
    }
    *Out = Node;
    return 0;
}

SndGainNode::~SndGainNode()
{
    SND_fn_vFreeSnd(Scratch);
}

bool SndGainNode::FormatMatches(const SndFormat& Other) const
{
    return FormatIsValid(Other) && Other.Frequency == Format.Frequency;
}

int32_t SndGainNode::AttachInput(SndNode* NewInput)
{
    if (Input || !NewInput || !FormatMatches(NewInput->GetFormat()))
        return -1;
    Input = NewInput;
    return 0;
}

int32_t SndGainNode::DetachInput(int32_t)
{
    if (!Input)
        return 0;
    Input = nullptr;
    return 1;
}

void SndGainNode::SetGains(SndReal Left, SndReal Right)
{
    Gains[0] = Left;
    Gains[1] = Right;
}

void SndGainNode::GetGains(SndReal& Left, SndReal& Right) const
{
    Left = Gains[0];
    Right = Gains[1];
}

int32_t SndGainNode::Read(const SndReadRequest& Request, uint32_t& Produced)
{
    Produced = 0;
    if (!Input)
        return SndReadNoData;
    if (State == SndNodePaused)
    {
        std::fill(Request.Buffer, Request.Buffer + Request.Frames * Format.Channels, int16_t(0));
        Produced = Request.Frames;
        return SndReadDataToo;
    }
    const uint32_t InChannels = Input->GetFormat().Channels;
    if (ScratchFrames < Request.Frames)
    {
        SND_fn_vFreeSnd(Scratch);
        Scratch = static_cast<int16_t*>(SND_fn_pvMallocSnd(size_t(Request.Frames) * 4));
        ScratchFrames = Scratch ? Request.Frames : 0;
        if (!Scratch)
            return SndReadError;
    }
    const int32_t Status = Input->Read(SndReadRequest{Request.Frames, Scratch}, Produced);
    if (Status == SndReadNoData || Status == SndReadTransitionNoData || Status == SndReadEndNearNoData || Status < 0)
    {
        Produced = 0;
        if (Input->HasEnded())
            State = SndNodeEnded;
        return Status;
    }
    Produced = std::min(Produced, Request.Frames);
    const uint32_t OutChannels = Format.Channels;
    for (uint32_t Frame = 0; Frame < Produced; ++Frame)
        for (uint32_t Channel = 0; Channel < OutChannels; ++Channel)
        {
            const int32_t In = Scratch[Frame * InChannels + (InChannels == 1 ? 0 : Channel)];
            const SndReal Gain = Gains[OutChannels == 1 ? 0 : Channel];
            Request.Buffer[Frame * OutChannels + Channel] = Saturate(int32_t((int64_t(In) * Gain + 0x8000) >> 16));
        }
    if (Status == SndReadEnd)
        State = SndNodeEnded;
    return Status;
}

// ---- stream node -------------------------------------------------------------------

int32_t SndStreamNode::Create(SndStreamNode** Out, const SndFormat& NodeFormat)
{
    auto* Node = new SndStreamNode();
    if (!Node || !Node->SetFormat(NodeFormat))
    {
        delete Node;
        return -1;
    }
    *Out = Node;
    return 0;
}

bool SndStreamNode::FormatMatches(const SndFormat& Other) const
{
    return FormatIsValid(Other) && Other.Channels == Format.Channels && Other.Frequency == Format.Frequency;
}

int32_t SndStreamNode::AttachInput(SndNode* NewInput)
{
    if (Input || !NewInput || !FormatMatches(NewInput->GetFormat()))
        return -1;
    Input = NewInput;
    return 0;
}

int32_t SndStreamNode::DetachInput(int32_t)
{
    if (!Input)
        return 0;
    Input = nullptr;
    return 1;
}

void SndStreamNode::SetEvents(Callback NextPart, Callback Transition, void* Data)
{
    NextPartNeeded = NextPart;
    TransitionReached = Transition;
    EventData = Data;
}

int32_t SndStreamNode::Read(const SndReadRequest& Request, uint32_t& Produced)
{
    Produced = 0;
    if (State == SndNodePaused)
    {
        std::fill(Request.Buffer, Request.Buffer + Request.Frames * Format.Channels, int16_t(0));
        Produced = Request.Frames;
        return SndReadDataToo;
    }
    // A loop that yields nothing twice in a row ends the stream.
    int32_t EmptyLoops = 0;
    while (Produced < Request.Frames && Input && EmptyLoops < 2)
    {
        uint32_t Got = 0;
        const SndReadRequest Rest{Request.Frames - Produced, Request.Buffer + Produced * Format.Channels};
        const int32_t Status = Input->Read(Rest, Got);
        if (Status == SndReadNoData || Status < 0)
            break;
        Produced += std::min(Got, Rest.Frames);
        if (Status != SndReadEnd)
            continue;
        EmptyLoops = Got ? 0 : EmptyLoops + 1;
        SndNode* Before = Input;
        if (NextPartNeeded)
            NextPartNeeded(EventData);
        if (TransitionReached)
            TransitionReached(EventData);
        if (Input == Before && Input->HasEnded())
            break;
    }
    if (Produced < Request.Frames)
    {
        std::fill(Request.Buffer + Produced * Format.Channels, Request.Buffer + Request.Frames * Format.Channels,
                  int16_t(0));
        State = SndNodeEnded;
        return SndReadEnd;
    }
    return SndReadData;
}

// ---- sample tool ---------------------------------------------------------------------

SndSampleTool::SndSampleTool()
    : CSndVoiceTool(1)
{
}

SndSampleTool::~SndSampleTool()
{
    delete Gain;
    delete Pitch;
    delete Source;
}

int32_t SndSampleTool::Create(CSndVoiceTool** Out, const SndSourceDescriptor& Descriptor, SndChannelFormats Formats,
                              const _tdstBlockResourceMem* Resource, const _SoundParam* Blocks)
{
    if (!Out || !Formats || !Resource)
        return -1;
    auto* Tool = new SndSampleTool();
    if (!Tool)
        return -1;
    Tool->Resource = Resource;
    SndNode* SourceNode = nullptr;
    const SndFormat& Sample = Resource->Sample.Format;
    const bool Built = Tool->SetFormat(Formats[0]) && SndCreateSourceNode(&SourceNode, Descriptor, Resource) == 0 &&
                       SndLinearResampler::Create(&Tool->Pitch) == 0 &&
                       Tool->Pitch->SetFormat(SndFormat{1, 16, Sample.Channels, Formats[0].Frequency}) &&
                       SndGainNode::Create(&Tool->Gain, Formats[0]) == 0;
    Tool->Source = static_cast<SndMemorySource*>(SourceNode);
    if (!Built || Tool->Pitch->AttachInput(Tool->Source) != 0 || Tool->Gain->AttachInput(Tool->Pitch) != 0)
    {
        delete Tool;
        return -1;
    }
    if (Blocks)
        Tool->SetParameters(Blocks[0], 0);
    *Out = Tool;
    return 0;
}

void SndSampleTool::Restart(const SndSourceDescriptor& Descriptor)
{
    Source->Restart(Descriptor);
    Pitch->Reset();
    Gain->Reset();
}

void SndSampleTool::Pause()
{
    Source->Pause();
    Pitch->Pause();
    Gain->Pause();
}

void SndSampleTool::Resume()
{
    Source->Resume();
    Pitch->Resume();
    Gain->Resume();
}

float SndSampleTool::PlayTime() const
{
    return Source->PlayTime();
}

void SndSampleTool::GetGains(SndReal& Left, SndReal& Right) const
{
    Gain->GetGains(Left, Right);
}

SndNode* SndSampleTool::OutputNode(uint32_t Index) const
{
    return Index == 0 ? Gain : nullptr;
}

void SndSampleTool::SetParameters(const _SoundParam& Block, uint32_t)
{
    _PrivateSoundParam Private;
    SND_fn_vBestConvertionForSndParToPrivSndPar(&Block, &Private, SndVoiceManager::GetPositionFormat(), Resource, -1);
    SndReal Left = 0, Right = 0;
    SndToolGains(Private, Format.Channels, LastAngle, Left, Right);
    Gain->SetGains(Left, Right);
    Pitch->SetPitch(Private.Pitch);
}

void SndSampleTool::GetLevelRecord(int32_t* Record) const
{
    if (Record)
        std::fill(Record, Record + 4, 0);
}

// ---- silence tool ---------------------------------------------------------------------

class SndSilenceTool::FSilence : public SndNode
{
public:
    int32_t Read(const SndReadRequest& Request, uint32_t& Produced) override
    {
        Produced = 0;
        const uint32_t Count = State == SndNodePaused ? Request.Frames : std::min(Request.Frames, Frames - Played);
        std::fill(Request.Buffer, Request.Buffer + Request.Frames * Format.Channels, int16_t(0));
        Produced = Count;
        if (State == SndNodePaused)
            return SndReadDataToo;
        Played += Count;
        if (Played >= Frames)
        {
            State = SndNodeEnded;
            return SndReadEnd;
        }
        return SndReadData;
    }
    float PlayTime() const override { return Format.Frequency ? float(Played) / float(Format.Frequency) : -1.0f; }
    uint32_t Frames = 0;
    uint32_t Played = 0;
};

SndSilenceTool::SndSilenceTool()
    : CSndVoiceTool(1)
{
}

SndSilenceTool::~SndSilenceTool()
{
    delete Node;
}

int32_t SndSilenceTool::Create(CSndVoiceTool** Out, const SndSourceDescriptor*, SndChannelFormats Formats,
                               const _tdstBlockResourceMem* Resource, const _SoundParam*)
{
    if (!Out || !Formats || !Resource)
        return -1;
    auto* Tool = new SndSilenceTool();
    if (!Tool)
        return -1;
    Tool->Resource = Resource;
    Tool->Node = new FSilence();
    if (!Tool->SetFormat(Formats[0]) || !Tool->Node || !Tool->Node->SetFormat(Formats[0]))
    {
        delete Tool;
        return -1;
    }
    Tool->Node->Frames = uint32_t(std::max(0.0f, Resource->Silence.Duration) * float(Formats[0].Frequency));
    *Out = Tool;
    return 0;
}

void SndSilenceTool::Pause()
{
    Node->Pause();
}

void SndSilenceTool::Resume()
{
    Node->Resume();
}

float SndSilenceTool::PlayTime() const
{
    return Node->PlayTime();
}

SndNode* SndSilenceTool::OutputNode(uint32_t Index) const
{
    return Index == 0 ? Node : nullptr;
}

void SndSilenceTool::GetLevelRecord(int32_t* Record) const
{
    if (Record)
        std::fill(Record, Record + 4, 0);
}

// ===== end of voices and mix stand-ins =========================================

#include <mutex>
#include <vector>

// ===========================================================================
// event engine stand-in

namespace
{

struct FInstance
{
    int32_t Id;
    void* Object;
    int32_t TypeId;
};
struct FVolume
{
    void* Object;
    int32_t TypeId;
    float Volume;
};

struct FStandIn
{
    std::mutex Mutex;
    std::vector<SndEventEngineStandIn::FCall> Calls;
    std::vector<FInstance> Instances;
    std::vector<FVolume> Volumes;
    std::vector<SndObjectTypeCallbacks> Types;
    int32_t NextInstance = 100;
    float Inaudible = -1.f;
};

FStandIn& StandIn()
{
    static FStandIn Shared;
    return Shared;
}

void Record(FStandIn& S, SndEventEngineStandIn::ECall Kind, void* Object, int32_t TypeId, int32_t Instance, float Value,
            float Second, uint32_t Handle = 0)
{
    S.Calls.push_back({Kind, Object, TypeId, Instance, Value, Second, Handle});
}

float* FindVolume(FStandIn& S, void* Object, int32_t TypeId)
{
    for (FVolume& Entry : S.Volumes)
        if (Entry.Object == Object && Entry.TypeId == TypeId)
            return &Entry.Volume;
    return nullptr;
}

} // namespace

namespace SndEventEngine
{

int32_t PlayObjectEvent(void* Object, int32_t TypeId, uint32_t EventHandle, uint32_t, uint32_t, uint32_t, float Value)
{
    FStandIn& S = StandIn();
    std::lock_guard<std::mutex> Lock(S.Mutex);
    const int32_t Id = S.NextInstance++;
    S.Instances.push_back({Id, Object, TypeId});
    if (!FindVolume(S, Object, TypeId))
        S.Volumes.push_back({Object, TypeId, 0.f});
    Record(S, SndEventEngineStandIn::ECall::Play, Object, TypeId, Id, Value, 0.f, EventHandle);
    return Id;
}

void SetInstanceParameter(int32_t InstanceId, float Value, uint32_t)
{
    FStandIn& S = StandIn();
    std::lock_guard<std::mutex> Lock(S.Mutex);
    Record(S, SndEventEngineStandIn::ECall::SetInstanceParameter, nullptr, 0, InstanceId, Value, 0.f);
}

int32_t IsInstanceActive(int32_t InstanceId)
{
    FStandIn& S = StandIn();
    std::lock_guard<std::mutex> Lock(S.Mutex);
    for (const FInstance& Instance : S.Instances)
        if (Instance.Id == InstanceId)
            return 1;
    return 0;
}

int32_t IsObjectEventActive(void* Object, int32_t TypeId)
{
    FStandIn& S = StandIn();
    std::lock_guard<std::mutex> Lock(S.Mutex);
    for (const FInstance& Instance : S.Instances)
        if (Instance.Object == Object && Instance.TypeId == TypeId)
            return 1;
    return 0;
}

void PauseObjectEvent(void* Object, int32_t TypeId, float Time, uint32_t)
{
    FStandIn& S = StandIn();
    std::lock_guard<std::mutex> Lock(S.Mutex);
    Record(S, SndEventEngineStandIn::ECall::PauseObject, Object, TypeId, -1, 0.f, Time);
}

void ResumeObjectEvent(void* Object, int32_t TypeId, float Time, uint32_t)
{
    FStandIn& S = StandIn();
    std::lock_guard<std::mutex> Lock(S.Mutex);
    Record(S, SndEventEngineStandIn::ECall::ResumeObject, Object, TypeId, -1, 0.f, Time);
}

void SetObjectEventParameter(void* Object, int32_t TypeId, float Value, uint32_t)
{
    FStandIn& S = StandIn();
    std::lock_guard<std::mutex> Lock(S.Mutex);
    Record(S, SndEventEngineStandIn::ECall::SetObjectParameter, Object, TypeId, -1, Value, 0.f);
    if (Value == 0.f) // stops and releases the object's events
        std::erase_if(S.Instances, [&](const FInstance& I) { return I.Object == Object && I.TypeId == TypeId; });
}

void StopObjectEvent(void* Object, int32_t TypeId, float Value, float FadeTime, uint32_t)
{
    FStandIn& S = StandIn();
    std::lock_guard<std::mutex> Lock(S.Mutex);
    Record(S, SndEventEngineStandIn::ECall::StopObject, Object, TypeId, -1, Value, FadeTime);
    if (float* Volume = FindVolume(S, Object, TypeId))
        *Volume = Value;
    else
        S.Volumes.push_back({Object, TypeId, Value});
}

float GetObjectVolume(void* Object, int32_t TypeId)
{
    FStandIn& S = StandIn();
    std::lock_guard<std::mutex> Lock(S.Mutex);
    const float* Volume = FindVolume(S, Object, TypeId);
    return Volume ? *Volume : 0.f;
}

void ChangeTypeVolumeWithFade(int32_t TypeId, float Volume, float FadeTime, uint32_t)
{
    FStandIn& S = StandIn();
    std::lock_guard<std::mutex> Lock(S.Mutex);
    Record(S, SndEventEngineStandIn::ECall::ChangeTypeVolume, nullptr, TypeId, -1, Volume, FadeTime);
}

int32_t RegisterObjectType(const SndObjectTypeCallbacks& Table, const void*)
{
    FStandIn& S = StandIn();
    std::lock_guard<std::mutex> Lock(S.Mutex);
    S.Types.push_back(Table);
    Record(S, SndEventEngineStandIn::ECall::RegisterType, nullptr, int32_t(S.Types.size()), -1, 0.f, 0.f);
    return int32_t(S.Types.size());
}

void SetObjectTypeNameFormatter(int32_t TypeId, SndObjectNameFormatter Formatter)
{
    FStandIn& S = StandIn();
    std::lock_guard<std::mutex> Lock(S.Mutex);
    if (TypeId >= 1 && TypeId <= int32_t(S.Types.size()))
        S.Types[size_t(TypeId - 1)].Entries[12] = Formatter;
}

} // namespace SndEventEngine

void SND_fn_vSetRetRollOffSoundObjectType(int32_t TypeId, SndObjectCallback Routine)
{
    FStandIn& S = StandIn();
    std::lock_guard<std::mutex> Lock(S.Mutex);
    if (TypeId >= 1 && TypeId <= int32_t(S.Types.size()))
        S.Types[size_t(TypeId - 1)].Entries[13] = Routine;
}

float SND_fn_bGetInaudibleDistance(const SndEventPlayArguments&, void*)
{
    FStandIn& S = StandIn();
    std::lock_guard<std::mutex> Lock(S.Mutex);
    return S.Inaudible;
}

namespace SndEventEngineStandIn
{

void Reset()
{
    FStandIn& S = StandIn();
    std::lock_guard<std::mutex> Lock(S.Mutex);
    S.Calls.clear();
    S.Instances.clear();
    S.Volumes.clear();
    S.Types.clear();
    S.NextInstance = 100;
    S.Inaudible = -1.f;
}

int32_t CallCount()
{
    FStandIn& S = StandIn();
    std::lock_guard<std::mutex> Lock(S.Mutex);
    return int32_t(S.Calls.size());
}

FCall GetCall(int32_t Index)
{
    FStandIn& S = StandIn();
    std::lock_guard<std::mutex> Lock(S.Mutex);
    return S.Calls.at(size_t(Index));
}

int32_t CountCalls(ECall Kind)
{
    FStandIn& S = StandIn();
    std::lock_guard<std::mutex> Lock(S.Mutex);
    int32_t Count = 0;
    for (const FCall& Call : S.Calls)
        Count += Call.Kind == Kind;
    return Count;
}

void FinishInstance(int32_t InstanceId)
{
    FStandIn& S = StandIn();
    std::lock_guard<std::mutex> Lock(S.Mutex);
    std::erase_if(S.Instances, [&](const FInstance& I) { return I.Id == InstanceId; });
}

void SetInaudibleDistance(float Distance)
{
    FStandIn& S = StandIn();
    std::lock_guard<std::mutex> Lock(S.Mutex);
    S.Inaudible = Distance;
}

const SndObjectTypeCallbacks* TypeTable(int32_t TypeId)
{
    FStandIn& S = StandIn();
    std::lock_guard<std::mutex> Lock(S.Mutex);
    return TypeId >= 1 && TypeId <= int32_t(S.Types.size()) ? &S.Types[size_t(TypeId - 1)] : nullptr;
}

} // namespace SndEventEngineStandIn
