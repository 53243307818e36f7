/*
 * Carries 16-bit frames from an input node to a reader, changing their rate, setting their level
 * or counting them on the way. Control is pulled from the output end: a Read on one of these nodes
 * reads its single input, then passes on the frames and a result code that also signals ends and
 * transitions. The resampler keeps its fractional position and up to two frames between reads, the
 * fade tool keeps its ramp, and the play monitor keeps two latency countdowns that decide when its
 * callbacks fire. A format has to be in place before the tools attach an input, since they compare
 * the two.
 */
#include "sound_engine/streams/SndChainTools.h"

#include "sound_engine/math/SndVolume3D.h"
#include "sound_engine/output/RDSound3D.h"
#include "sound_engine/streams/SndSynthSources.h"

#include <algorithm>
#include <cstring>

namespace
{
void Release(void* Block)
{
    if (Block)
        SND_fn_vFreeSnd(Block);
}

bool SameFormat(const SndFormat& A, const SndFormat& B)
{
    return A.Tag == B.Tag && A.Bits == B.Bits && A.Channels == B.Channels && A.Frequency == B.Frequency;
}

// Forgets the input without releasing it; the node stays its owner's. Returns 1 when there was an
// input to drop, 0 when there was none.
template <class T>
int32_t DropInput(T*& Input, uint32_t& Count)
{
    if (!Input)
        return 0;
    Input = nullptr;
    --Count;
    return 1;
}

// Replaces a tool's one input, keeping the old one when the new one is refused.
template <class TTool>
int32_t SwapInput(TTool& Tool, SndNode* Old, SndNode* NewInput, int32_t Key)
{
    // Detaching comes first because AttachInput refuses while an input is set. Old is the caller's
    // copy of the pointer, so it outlives the detach and can be put back.
    Tool.DetachInput(Key);
    if (Tool.AttachInput(NewInput) == 0)
        return 1;
    if (Old)
        Tool.AttachInput(Old);
    return 0;
}

// Frames of a 16.16 duration at a rate, rounded.
int64_t FramesOf(SndReal Seconds, uint32_t Rate)
{
    // Adding 32768, half of a 16.16 unit, rounds to nearest: 0.5 s is 32768, and at 44100 Hz this
    // gives 22050. The product needs 64 bits, as one second at 48000 Hz already exceeds a signed
    // 32-bit value.
    return (int64_t(Seconds) * int64_t(Rate) + 32768) >> 16;
}
} // namespace

// ---- resampler -----------------------------------------------------------------

SndQ12Resampler::~SndQ12Resampler()
{
    Release(Block);
    Release(Narrow);
}

// The frequency is left out of the test on purpose: a differing rate is what this node converts.
bool SndQ12Resampler::FormatMatches(const SndFormat& Other) const
{
    return Other.Tag == Format.Tag && Other.Bits == Format.Bits &&
           (Other.Channels == Format.Channels || (Other.Channels == 1 && Format.Channels == 2));
}

void SndQ12Resampler::Reset()
{
    SndResampler::Reset();
    Position = 0;
    HistoryFrames = 0;
    HeldCode = NoHeldCode;
}

bool SndQ12Resampler::Grow(uint32_t Frames)
{
    // Room for two channels is taken whatever the format. Read caps Frames at 0x3FFFFFFF, so the
    // doubling stays within 32 bits. Block is refilled from History on each converting read, so
    // none of its old contents are needed after growing.
    if (!SndGrowBlock(Block, BlockCapacity, Frames * 2))
        return false;
    return SndGrowBlock(Narrow, NarrowCapacity, Frames);
}

// Walks the block in Q12 positions from Position and returns the frames made, which is fewer than
// Count when the block runs out. It leaves Position alone; Read moves it on from the returned
// count.
uint32_t SndQ12Resampler::Resample(int16_t* Out, uint32_t Count, uint32_t Available)
{
    const uint32_t Channels = Format.Channels;
    const uint64_t Step64 = uint32_t(Step);
    const bool Interpolate = Interpolation != 0;
    uint32_t Made = 0;
    if (Interpolate && (Step & 0xFFF) == 0 && (Position & 0xFFF) == 0)
    {
        // Whole steps from a whole position: every (step >> 12)-th frame.
        Kernel = KernelDecimate;
        // Step 8192 gives a stride of 2, so frames 0, 2, 4 and so on are copied. No fraction can
        // arise here, so no neighbour is needed.
        const uint32_t Stride = uint32_t(Step) >> 12;
        uint64_t Index = Position >> 12;
        for (; Made < Count && Index < Available; ++Made, Index += Stride)
            for (uint32_t Channel = 0; Channel < Channels; ++Channel)
                Out[Made * Channels + Channel] = Block[Index * Channels + Channel];
        return Made;
    }
    const bool ExactRatio = Pitch == 4096 && (Ratio == SndRealOne / 4 || Ratio == SndRealOne / 2 || (Ratio & 0xFFFF) == 0);
    // This choice only sets what LastKernel reports; both kinds run the same loop below.
    Kernel = Interpolate && ExactRatio && (Step == 1024 || Step == 2048) ? KernelUpsample : KernelGeneral;
    uint64_t At = Position;
    for (; Made < Count; ++Made, At += Step64)
    {
        const uint64_t Index = At >> 12;
        const int32_t Fraction = int32_t(At & 0xFFF);
        const bool NeedsNext = Interpolate && Fraction != 0;
        // An output frame between two input frames needs both. Stopping here rather than reading
        // past Available leaves the rest for when more input arrives.
        if (Index >= Available || (NeedsNext && Index + 1 >= Available))
            break;
        const int16_t* S0 = Block + Index * Channels;
        int16_t* Target = Out + Made * Channels;
        if (!NeedsNext)
        {
            for (uint32_t Channel = 0; Channel < Channels; ++Channel)
                Target[Channel] = S0[Channel];
            continue;
        }
        const int16_t* S1 = S0 + Channels;
        // With samples 1000 and 2000 and a fraction of 1024, a quarter, the result is 1000 + (1000
        // * 1024 >> 12) = 1250. The product fits 32 bits even for a full-scale difference, and the
        // result lies between the two samples, so the cast loses nothing.
        for (uint32_t Channel = 0; Channel < Channels; ++Channel)
            Target[Channel] = int16_t(S0[Channel] + (((int32_t(S1[Channel]) - S0[Channel]) * Fraction) >> 12));
    }
    return Made;
}

int32_t SndQ12Resampler::Read(const SndReadRequest& Request, uint32_t& Produced)
{
    Produced = 0;
    if (State == SndNodePaused)
        return SndReadDataToo;
    if (State == SndNodeEnded)
        return SndReadEnd;
    if (!Input || !Request.Buffer)
        return SndReadError;
    const uint32_t Channels = Format.Channels;
    const uint32_t InputChannels = Input->GetFormat().Channels;
    if (Step == 4096 && InputChannels == Channels)
    {
        // The input fills the request itself; the next step change starts afresh.
        Kernel = KernelPassThrough;
        Position = 0;
        HistoryFrames = 0;
        return Input->Read(Request, Produced);
    }
    const uint64_t End = uint64_t(Position) + uint64_t(uint32_t(Step)) * Request.Frames;
    // Counts input up to the position after the last output frame, so that the frames found there
    // can be kept for the next read. From position 2048 with step 6144 and 4 frames, End is 26624:
    // 6 whole frames and a fraction, so 8 frames are needed, numbers 0 to 7.
    const uint64_t Needed64 = (End >> 12) + 1 + ((End & 0xFFF) ? 1 : 0);
    if (Needed64 > 0x3FFFFFFF || !Grow(uint32_t(Needed64)))
        return SndReadError;
    const uint32_t Needed = uint32_t(Needed64);
    // The kept frames go first, because Position is measured from the first of them.
    for (uint32_t Frame = 0; Frame < HistoryFrames; ++Frame)
        std::memcpy(Block + Frame * Channels, History[Frame], Channels * sizeof(int16_t));
    const uint32_t Asked = Needed > HistoryFrames ? Needed - HistoryFrames : 0;
    uint32_t Got = 0;
    int32_t Code = SndReadData;
    if (HeldCode != NoHeldCode)
        Code = HeldCode; // the input has ended: only the kept frames are left
    else if (Asked)
    {
        // Matching input lands directly behind the kept frames; mono input goes through Narrow and
        // is doubled below.
        int16_t* Into = InputChannels == Channels ? Block + HistoryFrames * Channels : Narrow;
        Code = Input->Read({Asked, Into}, Got);
        Got = std::min(Got, Asked);
        // A gap in the data is filled with silence for the whole request. Returning before
        // Position and History are updated lets the sound resume where it stopped.
        if (Code == SndReadNoData)
        {
            std::memset(Request.Buffer, 0, size_t(Request.Frames) * Channels * sizeof(int16_t));
            Produced = Request.Frames;
            return Code;
        }
        if (InputChannels != Channels)
            for (uint32_t Frame = 0; Frame < Got; ++Frame)
                Block[(HistoryFrames + Frame) * 2] = Block[(HistoryFrames + Frame) * 2 + 1] = Narrow[Frame];
    }
    const uint32_t Available = HistoryFrames + Got;
    Produced = Resample(Request.Buffer, Request.Frames, Available);

    // The frame under the new position (and the one after it when the
    // position lies between them) starts the next block.
    const uint64_t Next = uint64_t(Position) + uint64_t(uint32_t(Step)) * Produced;
    // Continuing the example of 8 frames, Next is 26624, so Base is 6, Position becomes 2048
    // again, and frames 6 and 7 are kept.
    const uint64_t Base = Next >> 12;
    Position = uint32_t(Next & 0xFFF);
    HistoryFrames = 0;
    for (uint64_t Frame = Base; Frame < Available && HistoryFrames < (Position ? 2u : 1u); ++Frame)
        std::memcpy(History[HistoryFrames++], Block + Frame * Channels, Channels * sizeof(int16_t));

    // An input that ended while frames it delivered are still to be played
    // out (a request smaller than what they cover) has its end held back
    // until they are; passing it on at once would cut the sound's tail.
    HeldCode = NoHeldCode;
    const bool Ends = Code == SndReadEnd || Code == SndReadTransition || Code == SndReadTransitionNoData;
    // The end is held only if the request was filled and the kept frames can yield at least one
    // more. With step 1024, position 1024 and two kept frames, a further read of 4 frames uses
    // them up: only one is then left where two are needed, and the held code is passed on.
    if (Ends && Produced == Request.Frames && HistoryFrames >= (Position ? 2u : 1u))
    {
        HeldCode = Code;
        return SndReadData;
    }
    return Code;
}

// No format is applied here, unlike in the other two factories.
int32_t SndCreateResampler(SndResampler** Out)
{
    if (!Out)
        return -1;
    *Out = new SndQ12Resampler;
    return *Out ? 0 : -1;
}

// ---- fade tool -------------------------------------------------------------------

int32_t SndFadeTool::AttachInput(SndNode* NewInput)
{
    // Only a gain stage will do, because Read drives the level through its SetVolume. A null input
    // fails the cast and is refused too.
    auto* Stage = dynamic_cast<SndGainStage*>(NewInput);
    if (Input || !Stage || !FormatMatches(Stage->GetFormat()))
        return -1;
    Input = Stage;
    ++InputCount;
    return 0;
}

int32_t SndFadeTool::DetachInput(int32_t)
{
    return DropInput(Input, InputCount);
}

int32_t SndFadeTool::ReplaceInput(SndNode* NewInput, int32_t Key)
{
    return SwapInput(*this, Input, NewInput, Key);
}

bool SndFadeTool::FormatMatches(const SndFormat& Other) const
{
    return SameFormat(Other, Format);
}

void SndFadeTool::StartFade(SndReal Duration, int32_t NewCurve, SndReal NewTarget)
{
    if (Duration <= 0)
    {
        Ramping = false;
        Target = Current = NewTarget;
        FramesLeft = FramesTotal = 0;
        return;
    }
    // A fade begun during another continues from the gain last computed, which avoids a jump.
    // Otherwise the settled level is Target, as Current only catches up with it at the next Read.
    // This has to precede the new Target.
    Start = Ramping ? Current : Target;
    Target = NewTarget;
    Curve = NewCurve;
    // At least one frame, since Read divides by FramesTotal.
    FramesTotal = FramesLeft = std::max<int64_t>(FramesOf(Duration, Format.Frequency), 1);
    Ramping = true;
}

void SndFadeTool::GetFadeState(int32_t* Out) const
{
    Out[0] = Current;
    Out[1] = Target;
    // FramesLeft can end below zero after a ramp, hence 0 is reported when no ramp is running.
    Out[2] = int32_t(std::clamp<int64_t>(Ramping ? FramesLeft : 0, 0, INT32_MAX));
    Out[3] = Curve;
}

void SndFadeTool::SetFadeState(const int32_t* In)
{
    // The restored ramp is a new one from the saved gain over the frames left: with 3000 of 10000
    // left, the curve starts over at progress 0 and spans 3000 frames.
    Current = Start = In[0];
    Target = In[1];
    FramesLeft = FramesTotal = In[2] > 0 ? In[2] : 0;
    Curve = In[3];
    Ramping = FramesLeft > 0;
}

int32_t SndFadeTool::Read(const SndReadRequest& Request, uint32_t& Produced)
{
    Produced = 0;
    if (State == SndNodePaused)
        return SndReadDataToo;
    if (State == SndNodeEnded)
        return SndReadEnd;
    if (!Input)
        return SndReadError;
    if (Ramping)
    {
        // The gain is worked out once per request, from the frames before it, and holds for the
        // whole request. With 3600 of 4800 frames left, progress is (1200 << 16) / 4800 = 16384,
        // or 0.25.
        const SndReal Progress = SndReal(((FramesTotal - FramesLeft) << 16) / FramesTotal);
        Current = SndFadeCurve(Progress, Curve, Start, Target);
        FramesLeft -= Request.Frames;
        // At exactly zero the ramp stays on, so the next read evaluates the curve at its full
        // progress of 1.0. Below zero, the next read takes Target directly.
        if (FramesLeft < 0)
            Ramping = false;
    }
    else
        Current = Target;
    // Has to come before the input is read, so that the level applies to this request's frames.
    Input->SetVolume(GainOffset + Current);
    const int32_t Code = Input->Read(Request, Produced);
    // Once ended, later reads return SndReadEnd without touching the input.
    if (Code == SndReadEnd || Code == SndReadTransition)
        State = SndNodeEnded;
    return Code;
}

int32_t SndCreateFadeTool(SndFadeTool** Out, const SndFormat& Format)
{
    if (!Out)
        return -1;
    auto* Tool = new SndFadeTool;
    if (!Tool)
        return -1;
    if (!Tool->SetFormat(Format))
    {
        delete Tool;
        return -1;
    }
    *Out = Tool;
    return 0;
}

// ---- play monitor ----------------------------------------------------------------

int32_t SndPlayMonitor::AttachInput(SndNode* NewInput)
{
    if (Input || !NewInput || !FormatMatches(NewInput->GetFormat()))
        return -1;
    Input = NewInput;
    ++InputCount;
    // A new input is not heard until the output latency has passed, so the position waits for this
    // many delivered frames.
    Delay = LatencyFrames();
    DelayActive = Delay > 0;
    return 0;
}

int32_t SndPlayMonitor::DetachInput(int32_t)
{
    return DropInput(Input, InputCount);
}

int32_t SndPlayMonitor::ReplaceInput(SndNode* NewInput, int32_t Key)
{
    return SwapInput(*this, Input, NewInput, Key);
}

bool SndPlayMonitor::FormatMatches(const SndFormat& Other) const
{
    return SameFormat(Other, Format);
}

uint32_t SndPlayMonitor::LatencyFrames() const
{
    return NoCompensation ? 0u : uint32_t(std::max<int64_t>(FramesOf(Latency, Format.Frequency), 0));
}

float SndPlayMonitor::PlayTime() const
{
    if (NoCompensation)
        return -1.0f;
    if (State == SndNodeEnded)
        return -2.0f;
    return Format.Frequency ? float(PositionInFrames) / float(Format.Frequency) : 0.0f;
}

void SndPlayMonitor::Reset()
{
    // The callbacks, the latency and the compensation setting survive a reset; a pending limit
    // does not.
    SndNode::Reset();
    DetachInput(0);
    LimitActive = false;
    FramesRequested = 0;
    InputFinished = EndSeen = LastDataDeferred = LastDataCalled = false;
    Countdown = 0;
    PositionInFrames = 0;
    Delay = 0;
    DelayActive = false;
}

void SndPlayMonitor::SetLimit(SndReal Duration, int32_t Argument)
{
    LimitActive = true;
    // The limit counts frames requested from now on, not frames delivered. A limit of 0 is reached
    // at the next Read that gets as far as Advance.
    LimitFrames = uint32_t(std::clamp<int64_t>(FramesOf(Duration, Format.Frequency), 0, UINT32_MAX));
    LimitArgument = Argument;
    FramesRequested = 0;
}

void SndPlayMonitor::Call(ECall Which, int32_t Argument)
{
    if (Calls[Which].Routine)
        Calls[Which].Routine(Calls[Which].Context, Argument);
}

void SndPlayMonitor::ReadInput(const SndReadRequest& Request, uint32_t& Delivered, int32_t& Code)
{
    const uint32_t Channels = Format.Channels;
    // One request may take several reads: if the input gives 300 of 1024 frames at a transition,
    // the next read asks for 724 behind them. Code keeps the result of the last read.
    while (Input && !InputFinished && Delivered < Request.Frames)
    {
        const uint32_t Asked = Request.Frames - Delivered;
        uint32_t Got = 0;
        Code = Input->Read({Asked, Request.Buffer + size_t(Delivered) * Channels}, Got);
        Got = std::min(Got, Asked);
        Delivered += Got;
        switch (Code)
        {
        case SndReadEnd:
            InputFinished = true;
            // If an earlier end is still counting down, the node has to stay alive until that end
            // is heard; Advance then ends it.
            if (!EndSeen)
                State = SndNodeEnded;
            break;
        case SndReadTransition:
        case SndReadTransitionNoData:
            if (!LastDataCalled)
                Call(LastData);
            Call(EndOfData);
            EndSeen = true;
            // The data has run out, but its last frames are heard only after the output latency,
            // which Advance counts off.
            Countdown = LatencyFrames();
            break;
        case SndReadEndNear:
        case SndReadEndNearNoData:
            if (EndSeen && NoCompensation)
                EndSeen = false;
            else if (EndSeen)
            {
                // The previous sound's end has not been heard yet, so the last-data call waits
                // until Advance has reported it, and the reader sees ordinary data meanwhile.
                LastDataDeferred = true;
                Code = SndReadData;
            }
            else
            {
                Call(LastData);
                LastDataCalled = true;
            }
            break;
        default:
            break;
        }
        // Goes on only after a partial read. Stopping at zero frames keeps an input with nothing
        // to give from looping forever.
        if (Code == SndReadError || Code == SndReadEndNotice || Got == 0 || Got == Asked)
            break;
    }
}

void SndPlayMonitor::Advance(uint32_t Requested, uint32_t Delivered)
{
    // A sound shorter than the connection's delay still has its end heard:
    // the end's countdown runs whether or not the delay has passed.
    const bool Delayed = DelayActive;
    // Delayed keeps the state from before this block: in the read that ends the delay, the
    // position is set here from the excess and must not be advanced again below. A delay of 1000
    // with 1024 frames delivered leaves the position at 24.
    if (DelayActive)
    {
        Delay -= Delivered;
        if (Delay <= 0)
        {
            DelayActive = false;
            PositionInFrames = uint32_t(-Delay);
            Delay = 0;
        }
    }
    if (EndSeen)
    {
        // Counts requested frames, since the output plays on even when the input delivers nothing.
        // From 4800 with requests of 1024, the fifth read reaches -320: the end is heard and the
        // position restarts at 320.
        Countdown -= Requested;
        if (Countdown > 0)
        {
            if (!Delayed)
                PositionInFrames += Requested;
        }
        else
        {
            // The end of the old sound is reported before the deferred last-data call, which
            // belongs to what follows it.
            Call(EndHeard);
            if (LastDataDeferred)
            {
                LastDataDeferred = false;
                Call(LastData);
            }
            // Tested after the calls, so an input detached by a routine counts as finished.
            if (InputFinished || !Input)
                State = SndNodeEnded;
            EndSeen = false;
            DelayActive = false;
            PositionInFrames = uint32_t(-Countdown);
        }
    }
    else if (!Delayed)
        PositionInFrames += Delivered;

    if (LimitActive)
    {
        FramesRequested += Requested;
        // With no input the limit counts as reached, however few frames were requested.
        if (FramesRequested >= LimitFrames || !Input)
        {
            Call(LimitReached, LimitArgument);
            LimitActive = false;
            EndSeen = InputFinished = false;
            PositionInFrames = 0;
            // The position starts over behind a fresh latency delay. A latency of 0 works as well:
            // the next Advance ends the delay at once and takes the delivered frames as the
            // position.
            Delay = LatencyFrames();
            DelayActive = true;
        }
    }
}

int32_t SndPlayMonitor::Read(const SndReadRequest& Request, uint32_t& Produced)
{
    Produced = 0;
    if (State == SndNodePaused)
        return SndReadDataToo;
    if (State == SndNodeEnded)
        return SndReadEnd;
    uint32_t Delivered = 0;
    int32_t Code = Input ? SndReadData : SndReadEnd;
    if (InputFinished)
        Code = SndReadEnd;
    ReadInput(Request, Delivered, Code);
    Advance(Request.Frames, Delivered);
    Produced = Delivered;
    // Evaluated after Advance, which clears EndSeen once the end is heard. Until then the end is
    // passed on as SndReadEndNotice, and Read must go on being called for the countdown to run
    // out.
    return Code == SndReadEnd && EndSeen ? SndReadEndNotice : Code;
}

int32_t SndCreatePlayMonitor(SndPlayMonitor** Out, const SndFormat& Format)
{
    if (!Out)
        return -1;
    // Seconds become 16.16, truncated: 0.05 s gives 3276. The value is taken once, so the monitor
    // keeps the latency of its creation.
    const SndReal Latency = SndReal(SndGetRendererLatency() * 65536.0f);
    auto* Monitor = new SndPlayMonitor(Latency);
    if (!Monitor)
        return -1;
    if (!Monitor->SetFormat(Format))
    {
        delete Monitor;
        return -1;
    }
    *Out = Monitor;
    return 0;
}
