// Stand-ins between the sound engine and the parts of it still to come.
#include "sound_engine/PendingOutput.h"

// ===== voices and mix stand-ins ==============================================

#include "sound_engine/base/SndError.h"
#include "sound_engine/base/SndThread.h"
#include "sound_engine/io/SndOptions.h"
#include "sound_engine/resources/SndResourceQueries.h"
#include "sound_engine/streams/SndChainTools.h"
#include "sound_engine/voice/SndVoiceManager.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace
{

// Clamps before narrowing, because a plain cast would wrap: 40000 must come out as 32767, not as
// -25536.
int16_t Saturate(int32_t Value)
{
    return int16_t(std::clamp(Value, -32768, 32767));
}

} // namespace

// ---- memory source -----------------------------------------------------------------

int32_t SndMemorySource::Create(SndNode** Out, const SndSourceDescriptor& Descriptor,
                                const _tdstBlockResourceMem* Resource)
{
    // Only sample resources pass, since the Sample member is read from the resource below.
    if (!Out || !Resource || Resource->Type != SndResSample)
        return -1;
    auto* Source = new SndMemorySource();
    if (!Source)
        return -1;
    const SndFormat& Sample = Resource->Sample.Format;
    // A null data pointer is accepted only with a zero byte length. Restart then computes zero
    // frames, so Read never goes through the pointer.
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
    // The frame count is limited by both lengths the descriptor gives. With 1000 positions but
    // 2000 bytes at 4 bytes a frame, Frames becomes 500, so Read stays inside the data. The max
    // guards the division against a frame size of zero.
    Frames = std::min(Descriptor.LengthPositions, Descriptor.LengthBytes / std::max(1u, BytesPerFrame()));
    Played = 0;
    State = SndNodeRunning;
}

// Rewinds to the first frame but keeps Data and Frames, so the same data can play again. Restart
// is the call that changes the data.
void SndMemorySource::Reset()
{
    SndSourceNode::Reset();
    Played = 0;
}

// Hands out the next frames and reports the end together with the last of them. With 100 frames,
// 90 played and 20 requested, it produces 10 and returns SndReadEnd, so a caller must use Produced
// even on that status. Further calls return SndReadEnd with nothing produced.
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
        // Byte offset of the sample: in stereo, with 10 frames played, Index 3 is at (10 * 2 + 3)
        // * 2 = 46. Played is widened first so that long data does not overflow 32 bits.
        const uint8_t* At = Data + (size_t(Played) * Samples + Index) * 2;
        // The bytes are joined low byte first, so the result does not depend on the machine's byte
        // order and Data need not be aligned.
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
    // PositionsBefore makes the time count from the start of the whole sound rather than of this
    // piece: 22050 before plus 22050 played at 44100 Hz gives 1.0 second. Without a frequency the
    // time is -1.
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
    // Only the scratch buffer belongs to the node. The input is borrowed, and whoever made it
    // deletes it.
    SND_fn_vFreeSnd(Scratch);
}

// Channel counts may differ, because Read maps channels itself. The frequency must match, because
// frames are passed on one for one.
bool SndGainNode::FormatMatches(const SndFormat& Other) const
{
    return FormatIsValid(Other) && Other.Frequency == Format.Frequency;
}

int32_t SndGainNode::AttachInput(SndNode* NewInput)
{
    // There is room for one input, so a second is refused until DetachInput clears the first.
    if (Input || !NewInput || !FormatMatches(NewInput->GetFormat()))
        return -1;
    Input = NewInput;
    return 0;
}

// The key is ignored as there is a single input. The result is the number of inputs detached, 0 or
// 1.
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

// Pulls frames from the input into Scratch, then writes them scaled to the request's buffer. The
// separate buffer is needed because a mono input grows on the way out, so its frames cannot be
// scaled in place.
int32_t SndGainNode::Read(const SndReadRequest& Request, uint32_t& Produced)
{
    Produced = 0;
    if (!Input)
        return SndReadNoData;
    if (State == SndNodePaused)
    {
        // A paused node delivers a full block of silence without reading its input, so the input
        // keeps its position.
        std::fill(Request.Buffer, Request.Buffer + Request.Frames * Format.Channels, int16_t(0));
        Produced = Request.Frames;
        return SndReadDataToo;
    }
    const uint32_t InChannels = Input->GetFormat().Channels;
    // The buffer only grows. When allocation fails ScratchFrames falls to 0, which makes the next
    // Read try again instead of using a null buffer.
    if (ScratchFrames < Request.Frames)
    {
        SND_fn_vFreeSnd(Scratch);
        // Four bytes a frame hold two 16-bit samples, enough for a mono or stereo input.
        Scratch = static_cast<int16_t*>(SND_fn_pvMallocSnd(size_t(Request.Frames) * 4));
        ScratchFrames = Scratch ? Request.Frames : 0;
        if (!Scratch)
            return SndReadError;
    }
    const int32_t Status = Input->Read(SndReadRequest{Request.Frames, Scratch}, Produced);
    // None of these statuses brings frames to scale. The node ends only if the input itself has
    // ended; otherwise a later Read can still get data.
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
            // The gain is 16.16, and adding 0x8000 rounds to nearest: 3 at half gain gives (3 *
            // 32768 + 32768) >> 16 = 2. The product is 64 bits wide because a loud sample at a
            // gain of 2 already exceeds 32 bits.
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

// Channels must match here as well as frequency, because Read lets the input write straight into
// the caller's buffer.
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

// Fills the request from the current input and carries on across the end of its data, so loops and
// part changes leave no gap inside a block. If the last frames fill the request exactly, this call
// returns SndReadData and the end is left for a later Read.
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
    // Input is tested on every pass because the callbacks below may detach or replace it.
    while (Produced < Request.Frames && Input && EmptyLoops < 2)
    {
        uint32_t Got = 0;
        // The rest of the request: with 100 of 256 stereo frames done, it asks for 156 frames at
        // sample 200 of the buffer.
        const SndReadRequest Rest{Request.Frames - Produced, Request.Buffer + Produced * Format.Channels};
        const int32_t Status = Input->Read(Rest, Got);
        if (Status == SndReadNoData || Status < 0)
            break;
        Produced += std::min(Got, Rest.Frames);
        if (Status != SndReadEnd)
            continue;
        // A zero-length loop would otherwise spin here forever. One pass with data sets the count
        // back to 0.
        EmptyLoops = Got ? 0 : EmptyLoops + 1;
        SndNode* Before = Input;
        if (NextPartNeeded)
            NextPartNeeded(EventData);
        if (TransitionReached)
            TransitionReached(EventData);
        // The stream goes on if the events attached another input or restarted the same one, in
        // which case HasEnded is false again.
        if (Input == Before && Input->HasEnded())
        {
            // Holding pads the block and leaves State alone, so a later Read asks the input and
            // raises the events again.
            if (HoldAtEnd)
            {
                std::fill(Request.Buffer + Produced * Format.Channels,
                          Request.Buffer + Request.Frames * Format.Channels, int16_t(0));
                Produced = Request.Frames;
                return SndReadData;
            }
            break;
        }
    }
    // The tail is silenced for callers that play the whole buffer, while Produced still counts
    // just the real frames.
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

// The tool owns its three nodes and deletes each reader before the node it reads. Create also
// relies on this for a half-built tool, whose missing nodes are null.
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
    // The chain runs source, resampler, gain. The resampler keeps the sample's channel count and
    // changes to the output frequency, which leaves widening mono to the gain node. Evaluation
    // stops at the first failure, so later nodes stay null.
    const bool Built = Tool->SetFormat(Formats[0]) && SndCreateSourceNode(&SourceNode, Descriptor, Resource) == 0 &&
                       SndCreateResampler(&Tool->Pitch) == 0 &&
                       Tool->Pitch->SetFormat(SndFormat{1, 16, Sample.Channels, Formats[0].Frequency}) &&
                       SndGainNode::Create(&Tool->Gain, Formats[0]) == 0;
    // Stored before Built is tested, so that a source made before a later failure is deleted with
    // the tool.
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

// The gain node marks itself ended when the data runs out, so the whole chain is reset and not
// just the source.
void SndSampleTool::Restart(const SndSourceDescriptor& Descriptor)
{
    Source->Restart(Descriptor);
    Pitch->Reset();
    Gain->Reset();
}

// All three nodes are paused together: a paused source gives no data at all, while the paused gain
// node at the end of the chain still delivers silence to its reader.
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

// The record must have room for four values. They are cleared, and a null record is ignored.
void SndSampleTool::GetLevelRecord(int32_t* Record) const
{
    if (Record)
        std::fill(Record, Record + 4, 0);
}

// ===== end of voices and mix stand-ins =========================================
