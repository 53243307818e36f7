/*
 * Builds voice tools that play a resource through stream nodes and restart it at its loop. A
 * creation function fills in the tool, Build makes the source and joins its outputs to the nodes,
 * and only then are the parameters passed on. The nodes call back PrepareNext and Restart with a
 * pointer to their tool or track hook. The plain stream tool has one node and points its source at
 * the loop range, while the 3D multitrack tool has one node per track over one shared source and
 * restarts once all tracks are done.
 */
#include "sound_engine/voice/SndVoiceTool.h"

#include "sound_engine/voice/SndStreamNode.h"
#include "sound_engine/base/SndError.h"
#include "sound_engine/resources/SndResourceQueries.h"
#include "sound_engine/streams/SndMultiTrackTools.h"
#include "sound_engine/streams/SndStreamTools.h"
#include "sound_engine/voice/SndVoiceManager.h"

#include <new>
#include <vector>

CSndVoiceTool::CSndVoiceTool(uint32_t Outputs)
    : OutputCount(Outputs)
{
}

CSndVoiceTool::~CSndVoiceTool() = default;

bool CSndVoiceTool::FormatIsValid(const SndFormat& Other) const
{
    // The 3D tool also applies this test to the format of each track.
    return Other.Tag == 1 && Other.Bits == 16 && (Other.Channels == 1 || Other.Channels == 2);
}

int32_t CSndVoiceTool::SetFormat(const SndFormat& NewFormat)
{
    // A refused format leaves the current one as it was.
    if (!FormatIsValid(NewFormat))
        return 0;
    Format = NewFormat;
    return 1;
}

// One ended output is enough to finish the tool; outputs without a node are skipped.
bool CSndVoiceTool::HasFinished() const
{
    for (uint32_t Index = 0; Index < OutputCount; ++Index)
        if (const SndNode* Node = OutputNode(Index); Node && Node->HasEnded())
            return true;
    return false;
}

void SndToolGains(const _PrivateSoundParam& Private, uint32_t Channels, int32_t& LastAngle, SndReal& Left,
                  SndReal& Right)
{
    // Stays at zero, which is silence, when a sound that is not mono has a position format other
    // than angle or pan.
    Left = Right = 0;
    // A mono sound ignores its position and gets the same gain on both sides.
    if (Channels == 1)
        Left = Right = SndPiecewiseLinearConvert(Private.Volume);
    else if (Private.Format == SndPositionAngle)
    {
        // The previous angle goes into the conversion and the result replaces it, so the caller
        // must keep LastAngle from call to call.
        LastAngle = SND_fn_lSoundAngleToDolbyAngle(LastAngle, Private.Angle);
        const SndReal Amplitude = SndPiecewiseLinearConvert(Private.Volume);
        // The coefficient is scaled to fixed point before the multiplication: 0.5 becomes 32768,
        // with 65536 standing for one.
        Left = SND_fn_rMulRealRealSnd(SndReal(SND_fn_fGetDolbyLtCoef(LastAngle) * 65536.0f), Amplitude);
        Right = SND_fn_rMulRealRealSnd(SndReal(SND_fn_fGetDolbyRtCoef(LastAngle) * 65536.0f), Amplitude);
    }
    else if (Private.Format == SndPositionPan)
    {
        SndReal LeftDb = 0, RightDb = 0;
        SND_fn_vVolPanToVolLR(Private.Volume, Private.Pan, &LeftDb, &RightDb);
        Left = SndPiecewiseLinearConvert(LeftDb);
        Right = SndPiecewiseLinearConvert(RightDb);
    }
}

// ---- stream tool ---------------------------------------------------------------

SndStreamTool::SndStreamTool()
    : CSndVoiceTool(1)
{
}

SndStreamTool::~SndStreamTool()
{
    // The node goes first, as its input is attached to an output of the source. Either pointer may
    // still be null after a failed Build.
    delete Stream;
    delete Source;
}

// Returns 0 and writes Out on success only. On failure it returns -1, and a tool already made is
// deleted together with whatever Build had finished.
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
        // Splits the sample at its loop start. With 1000 bytes and a loop start of 200, FirstPass
        // gets a length of 200 and LoopPass gets the 800 bytes from offset 200 on.
        Tool->FirstPass.LengthBytes = Sample.LoopStartBytes;
        Tool->FirstPass.LengthPositions = Sample.LoopStartPositions;
        // A streamed sample moves its file offset, one in memory moves its data pointer.
        if (Sample.Data.Streamed)
            Tool->LoopPass.StreamOffset += Sample.LoopStartBytes;
        else if (Tool->LoopPass.Data)
            Tool->LoopPass.Data += Sample.LoopStartBytes;
        else
            Tool->LoopPass.LengthBytes = 0;
        // A loop start beyond the end gives a length of 0 rather than a negative or wrapped one.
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
    // Other resource types have no separate first pass. The zero length makes Build begin with
    // LoopPass.
    if (!Tool->SetFormat(Formats[0]) || !Tool->Build())
    {
        delete Tool;
        return -1;
    }
    // Comes after Build, since SetParameters can only reach the source once it exists.
    if (Blocks)
        Tool->SetParameters(Blocks[0], 0);
    *Out = Tool;
    return 0;
}

// On failure the parts already made stay in the tool for its destructor to delete. The format must
// be set before, because the node and the source are both created from it.
bool SndStreamTool::Build()
{
    if (SndStreamNode::Create(&Stream, Format) != 0)
        return false;
    // The node keeps a pointer to this tool for its events, so the tool must not go away before
    // the node.
    Stream->SetEvents(&SndStreamTool::PrepareNext, &SndStreamTool::Restart, this);
    const SndSourceDescriptor& Start = FirstPass.LengthBytes ? FirstPass : LoopPass;
    if (SndCreateToolForResource(&Source, Start, &Format, Resource, &Params) != 0)
        return false;
    SndNode* Output = Source->OutputNode(0);
    InputHandle = Output ? Stream->AttachInput(Output) : -1;
    Stream->StreamToolNode = true;
    return InputHandle != -1;
}

// Only raises a flag. The next range is opened in Restart, which also clears the flag.
void SndStreamTool::PrepareNext(void* Data)
{
    auto* Tool = static_cast<SndStreamTool*>(Data);
    if (!Tool->Prepared)
        Tool->Prepared = 1;
}

void SndStreamTool::Restart(void* Data)
{
    auto* Tool = static_cast<SndStreamTool*>(Data);
    // No loop range means nothing to restart: the input stays attached and the node is not reset.
    if (!Tool->LoopPass.LengthPositions)
        return;
    // Only these two kinds of source can be switched to a new range; for others the node is left
    // as it is.
    auto* Streamed = dynamic_cast<CStreamTool*>(Tool->Source);
    auto* Multi = dynamic_cast<CMultiTrackTool*>(Tool->Source);
    if (!Streamed && !Multi)
        return;
    // The input is taken off before the source changes its range, and the source's output is asked
    // for again afterwards.
    Tool->Stream->DetachInput(Tool->InputHandle);
    Tool->InputHandle = -1;
    bool Restarted = true;
    if (Streamed)
    {
        // The loop plays the sample's range from its loop start, in its
        // file or in memory; the first pass played the whole range.
        SndStreamDesc Loop = Streamed->Desc;
        const SndStreamResource Again = Streamed->Stream;
        if (!Loop.Resource && Tool->Resource->Type == SndResSample)
        {
            // Data in memory: the loop pass's range as it stands.
            Loop.NameOrData = Tool->LoopPass.Data;
            Loop.Size = Tool->LoopPass.LengthBytes;
        }
        else if (!Tool->Looped && Tool->Resource->Type == SndResSample)
        {
            // Only the first restart skips to the loop start; Looped prevents a second skip. A
            // size of 1000 with a loop start of 200 becomes 800 bytes starting 200 later. The skip
            // is limited to the size, so the size cannot fall below 0.
            const uint32_t Skip = std::min(Tool->Resource->Sample.LoopStartBytes, Loop.Size);
            Loop.Size -= Skip;
            if (Loop.Resource)
                Loop.Start += Skip;
            else
                Loop.NameOrData = static_cast<const uint8_t*>(Loop.NameOrData) + Skip;
        }
        // A file's stream opens the range as its next one; the switch then
        // plays it (memory is simply rebound).
        Restarted = Streamed->PrepareNext(Loop, Again) == 1 && Streamed->SwitchToNext(Loop, Again) == 1;
    }
    else
    {
        // A multitrack source has no loop start to skip and switches to the same range again.
        const SndStreamDesc Range = Multi->Range();
        const SndMultiTrackResource Again = Multi->StreamResource();
        Restarted = Multi->SwitchToNext(Range, Again) == 1;
    }
    Tool->Stream->Reset();
    // After a failed restart the node is left without an input.
    SndNode* Output = Restarted ? Tool->Source->OutputNode(0) : nullptr;
    Tool->InputHandle = Output ? Tool->Stream->AttachInput(Output) : -1;
    Tool->Prepared = 0;
    // From here on PlayTime and Seek take the loop start into account.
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
    // Once looped, the source counts from the loop start. With LoopStart at 2, a seek to 5 reaches
    // the source as 3.
    Source->Seek(Looped ? Seconds - SND_fn_rConvertFloatTimeToRealTime(LoopStart) : Seconds);
}

float SndStreamTool::PlayTime() const
{
    const float Time = Source->PlayTime();
    // These two values are special results, not times, so the loop start must not be added to
    // them.
    if (Time == -1.0f || Time == -2.0f)
        return Time;
    // The reverse of the shift in Seek: a source time of 3 with LoopStart at 2 gives 5.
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
    // The pitch limit below works on this copy and leaves the caller's block alone. Resource must
    // already be set, as it decides whether the limit applies.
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
    // Other resource types have no tracks to fade, so the request is ignored.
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
    // Record must have room for four values, all set to 0; null is accepted.
    if (Record)
        std::fill(Record, Record + 4, 0);
}

// ---- three-dimensional multitrack stream tool ----------------------------------------

Snd3DMultitrackStreamTool::Snd3DMultitrackStreamTool(uint32_t Count)
    : CSndVoiceTool(Count)
{
}

Snd3DMultitrackStreamTool::~Snd3DMultitrackStreamTool()
{
    // Tracks were built by placement new in sound memory, so each is destroyed by hand. The array
    // is null if its allocation failed.
    for (uint32_t Index = 0; Tracks && Index < TrackCount; ++Index)
    {
        delete Tracks[Index].Stream;
        Tracks[Index].~Track();
    }
    SND_fn_vFreeSnd(Tracks);
    delete Source;
}

int32_t SndCreate3DMultitrackStreamTool(CSndVoiceTool** Out, SndChannelFormats Formats,
                                        const _tdstBlockResourceMem* Resource, const _SoundParam* Blocks)
{
    // A resource qualifies only with at least two tracks and a count that matches its own record.
    const uint32_t Count = SndGetTrackCount(Resource);
    if (!Out || !Formats || !Resource || Resource->Type != SndResMultitrack || Count <= 1 ||
        Count != Resource->Multitrack.TrackCount)
        return -1;
    auto* Tool = new Snd3DMultitrackStreamTool(Count);
    if (!Tool)
        return -1;
    Tool->Resource = Resource;
    Tool->FirstPass = Tool->LoopPass = Resource->Multitrack.Stream;
    // There is no separate first pass; Build creates the source from LoopPass.
    Tool->FirstPass.LengthBytes = Tool->FirstPass.LengthPositions = 0;
    Tool->Tracks = static_cast<Snd3DMultitrackStreamTool::Track*>(
        SND_fn_pvMallocSnd(sizeof(Snd3DMultitrackStreamTool::Track) * Count));
    bool Valid = Tool->Tracks && Tool->SetFormat(Formats[0]);
    if (Tool->Tracks)
    {
        // All tracks are constructed even if the format was refused, because the destructor runs
        // over TrackCount of them.
        for (uint32_t Index = 0; Index < Count; ++Index)
            new (&Tool->Tracks[Index]) Snd3DMultitrackStreamTool::Track();
        Tool->TrackCount = Count;
    }
    for (uint32_t Index = 0; Valid && Index < Count; ++Index)
    {
        // The loop ends at the first bad format, and the tool is then deleted.
        Valid = Tool->FormatIsValid(Formats[Index]);
        Tool->Tracks[Index].Format = Formats[Index];
        if (Blocks)
            Tool->Tracks[Index].Block = Blocks[Index];
    }
    if (!Valid || !Tool->Build())
    {
        delete Tool;
        return -1;
    }
    for (uint32_t Index = 0; Blocks && Index < Count; ++Index)
        Tool->SetParameters(Blocks[Index], Index);
    *Out = Tool;
    return 0;
}

bool Snd3DMultitrackStreamTool::Build()
{
    // The source is created from plain arrays, while each track keeps its own format and block, so
    // they are gathered here for that one call.
    std::vector<SndFormat> Formats(TrackCount);
    std::vector<_SoundParam> Blocks(TrackCount);
    for (uint32_t Index = 0; Index < TrackCount; ++Index)
    {
        Formats[Index] = Tracks[Index].Format;
        Blocks[Index] = Tracks[Index].Block;
    }
    CSndVoiceTool* Made = nullptr;
    if (SndCreateToolForResource(&Made, LoopPass, Formats.data(), Resource, Blocks.data()) != 0)
        return false;
    Source = dynamic_cast<CMultiTrack3DTool*>(Made);
    if (!Source)
    {
        // Source is null after the failed cast, so the destructor would not reach this tool; it
        // has to be deleted here.
        delete Made;
        return false;
    }
    for (uint32_t Index = 0; Index < TrackCount; ++Index)
    {
        Track& T = Tracks[Index];
        if (SndStreamNode::Create(&T.Stream, T.Format) != 0)
            return false;
        // The hook tells the shared callbacks which track called. Its address goes to the node, so
        // the track array must stay where it is while the nodes live.
        T.HookData = Track::Hook{Index, this};
        T.Stream->SetEvents(&Snd3DMultitrackStreamTool::PrepareNext, &Snd3DMultitrackStreamTool::Restart, &T.HookData);
        T.Stream->StreamToolNode = true;
        // A track that ends before the others waits, silent, for the loop.
        T.Stream->HoldAtEnd = LoopPass.LengthPositions != 0;
        // Returning early leaves the later tracks without a node, which the destructor copes with.
        T.InputHandle = T.Stream->AttachInput(Source->OutputNode(Index));
        if (T.InputHandle == -1)
            return false;
    }
    return true;
}

void Snd3DMultitrackStreamTool::PrepareNext(void* Data)
{
    const auto* Hook = static_cast<Track::Hook*>(Data);
    Hook->Tool->Prepared = 1;
}

void Snd3DMultitrackStreamTool::Restart(void* Data)
{
    const auto* Hook = static_cast<Track::Hook*>(Data);
    Snd3DMultitrackStreamTool* Tool = Hook->Tool;
    // Without a loop the function returns before marking the track, so Done stays unset.
    if (!Tool->LoopPass.LengthPositions)
        return;
    // With three tracks, the ends of the first two only mark them; the end of the third finds all
    // marked and restarts the whole set.
    Tool->Tracks[Hook->Index].Done = 1;
    bool AllDone = true;
    for (uint32_t Index = 0; Index < Tool->TrackCount; ++Index)
        AllDone = AllDone && Tool->Tracks[Index].Done;
    if (!AllDone)
        return;
    // The tracks share one stream: it starts again once all of them have
    // played it out, and every track's chain starts again with it. The
    // tracks' output items stay, so the stream nodes keep their inputs.
    bool Restarted = Tool->Source->RestartStream() == 1;
    // Stops at the first track that fails, and then all tracks are detached below, not just that
    // one.
    for (uint32_t Index = 0; Restarted && Index < Tool->TrackCount; ++Index)
        Restarted = Tool->Source->RestartTrack(Index) == 1;
    for (uint32_t Index = 0; Index < Tool->TrackCount; ++Index)
    {
        Track& T = Tool->Tracks[Index];
        // Cleared so that the next round waits for every track again.
        T.Done = 0;
        T.Looped = 1;
        T.Stream->Reset();
        if (!Restarted)
        {
            // The pipeline is gone: the voice ends.
            T.Stream->HoldAtEnd = false;
            T.Stream->DetachInput(T.InputHandle);
            T.InputHandle = -1;
        }
    }
    Tool->Prepared = 0;
}

void Snd3DMultitrackStreamTool::Pause()
{
    for (uint32_t Index = 0; Index < TrackCount; ++Index)
        Tracks[Index].Stream->Pause();
    Source->Pause();
}

void Snd3DMultitrackStreamTool::Resume()
{
    for (uint32_t Index = 0; Index < TrackCount; ++Index)
        Tracks[Index].Stream->Resume();
    Source->Resume();
}

float Snd3DMultitrackStreamTool::PlayTime() const
{
    const float Time = Source->PlayTime();
    if (Time == -1.0f || Time == -2.0f)
        return Time;
    // A tool without tracks never counts as looped. Restart sets Looped on all tracks in one go.
    bool AllLooped = TrackCount > 0;
    for (uint32_t Index = 0; Index < TrackCount; ++Index)
        AllLooped = AllLooped && Tracks[Index].Looped;
    return AllLooped ? Time + LoopStart : Time;
}

void Snd3DMultitrackStreamTool::GetGains(SndReal& Left, SndReal& Right) const
{
    Source->GetGains(Left, Right);
}

SndNode* Snd3DMultitrackStreamTool::OutputNode(uint32_t Index) const
{
    // An index past the last track gives null, which HasFinished skips.
    return Index < TrackCount ? Tracks[Index].Stream : nullptr;
}

void Snd3DMultitrackStreamTool::SetParameters(const _SoundParam& Block, uint32_t Index)
{
    if (Index >= TrackCount)
        return;
    Track& T = Tracks[Index];
    // Stored even before the source exists, as Build reads the blocks from the tracks.
    T.Block = Block;
    if (Source)
        Source->SetParameters(T.Block, Index);
}

void Snd3DMultitrackStreamTool::TrackLevelFade(SndReal Level, SndReal Duration, int32_t Curve, int32_t Track,
                                               uint32_t Group)
{
    // Needs no check of the resource type, since the creation function accepts only multitrack
    // resources.
    Source->TrackLevelFade(Level, Duration, Curve, Track, Group);
}

void Snd3DMultitrackStreamTool::TrackSendFade(SndReal Level, SndReal Duration, int32_t Curve, int32_t Track,
                                              uint32_t Group)
{
    Source->TrackSendFade(Level, Duration, Curve, Track, Group);
}

void Snd3DMultitrackStreamTool::GetLevelRecord(int32_t* Record) const
{
    if (Record)
        std::fill(Record, Record + 4, 0);
}
