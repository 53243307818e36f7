/*
 * Provides the default node behaviour and three kinds of node that pull from others: a resampler
 * base with one input, a bus that sums many, and an output device that passes requests to its
 * single input. A Read on the bus asks the inputs in order, merges their statuses into one and
 * mixes with a routine picked from the input count. Attaching compares formats, so a node needs
 * its own format set first. Nodes point at their inputs without owning them, so detaching or
 * destroying a node does not delete its input.
 */
#include "sound_engine/mix/SndNode.h"

#include "sound_engine/base/SndError.h"

#include <algorithm>
#include <cstring>

// A plain node takes no inputs. Attach signals refusal with -1, because 0 can be a valid key or
// id; replace and detach signal it with 0.
int32_t SndNode::AttachInput(SndNode*)
{
    return -1;
}

int32_t SndNode::ReplaceInput(SndNode*, int32_t)
{
    return 0;
}

int32_t SndNode::DetachInput(int32_t)
{
    return 0;
}

bool SndNode::FormatMatches(const SndFormat& Other) const
{
    // Channels are left out here; SndResampler compares them in its override and SndMixBus in
    // Read.
    return Other.Tag == Format.Tag && Other.Bits == Format.Bits && Other.Frequency == Format.Frequency;
}

bool SndNode::FormatIsValid(const SndFormat& Other)
{
    // Frequency is not examined, so SndResampler::AttachInput tests for zero itself before
    // dividing by it.
    return Other.Tag != 0 && Other.Bits == 16 && (Other.Channels == 1 || Other.Channels == 2);
}

int32_t SndNode::SetFormat(const SndFormat& NewFormat)
{
    if (!FormatIsValid(NewFormat))
        return 0;
    Format = NewFormat;
    return 1;
}

void SndNode::Pause()
{
    // An ended node ignores both Pause and Resume; Reset is what sets it running again.
    if (State == SndNodeRunning)
        State = SndNodePaused;
}

void SndNode::Resume()
{
    if (State == SndNodePaused)
        State = SndNodeRunning;
}

void SndDeletePointer(SndNode*& Node)
{
    delete Node;
    Node = nullptr;
}

SndReal SndNodePosition(const SndNode* Node)
{
    return Node ? Node->Position() : -SndRealOne;
}

// ---- resampler base ------------------------------------------------------

int32_t SndResampler::AttachInput(SndNode* NewInput)
{
    // An occupied resampler refuses a second input, and its own frequency must be nonzero because
    // it is the divisor below.
    if (Input || !NewInput || !FormatMatches(NewInput->GetFormat()) || !Format.Frequency)
        return -1;
    Input = NewInput;
    ++InputCount;
    // Both rates go in as raw integers because their scale cancels: 44100 into 22050 gives 2.0,
    // and with Pitch at 4096 a Step of 8192. SetFormat does not recompute this, so the format has
    // to be set before attaching.
    Ratio = SND_fn_rDivRealRealSnd(SndReal(NewInput->GetFormat().Frequency), SndReal(Format.Frequency));
    SimpleRatio = Ratio == SndRealOne / 4 || Ratio == SndRealOne / 2 || (Ratio & 0xFFFF) == 0;
    Step = int32_t((int64_t(Pitch) * Ratio) >> 16);
    return 0;
}

int32_t SndResampler::ReplaceInput(SndNode* NewInput, int32_t Key)
{
    SndNode* Old = Input;
    // The old input must go first, since AttachInput refuses while one is present, and it is put
    // back if the new one is refused. With an input present and a Key other than 0, nothing is
    // detached and the call returns 0.
    DetachInput(Key);
    if (AttachInput(NewInput) == 0)
        return 1;
    if (Old)
        AttachInput(Old);
    return 0;
}

int32_t SndResampler::DetachInput(int32_t Flag)
{
    if (!Input || Flag != 0)
        return 0;
    --InputCount;
    Input = nullptr;
    return 1;
}

bool SndResampler::FormatMatches(const SndFormat& Other) const
{
    // Frequency may differ, as converting it is this node's job, but the channel count must agree.
    return Other.Tag == Format.Tag && Other.Bits == Format.Bits && Other.Channels == Format.Channels;
}

int32_t SndResampler::SetFormat(const SndFormat& NewFormat)
{
    if (!SndNode::SetFormat(NewFormat))
        return 0;
    Channels = Format.Channels;
    FrameBytes = Channels * 2;
    return 1;
}

void SndResampler::Forward(int32_t Value)
{
    if (Input)
        Input->Forward(Value);
}

float SndResampler::PlayTime() const
{
    return Input ? Input->PlayTime() : -1.0f;
}

int32_t SndResampler::SetInterpolation(int32_t Mode)
{
    if (Mode == 1)
    {
        const int32_t Product = int32_t((int64_t(Ratio) * Step) >> 16);
        if (Product == 1024 || Product == 2048 || (Product != 0 && Product % 4096 == 0))
            return 1;
        SimpleRatio = 0;
        return 0;
    }
    SimpleRatio = Mode;
    return 1;
}

int32_t SndResampler::SetPitch(SndReal Factor)
{
    constexpr SndReal Highest = 128 * SndRealOne;
    constexpr SndReal Lowest = SndReal(0.008 * 65536); // 524 raw
    if (Factor > Highest || Factor < Lowest)
    {
        // An out-of-range factor is reported and then clamped, so the call still sets a usable
        // pitch.
        SND_fn_vDisplayError(SndErrDynamicParameters, "");
        Factor = Factor > Highest ? Highest : Lowest;
    }
    // Rounds 16.16 to 4.12: 1.5 is 98304 raw and gives 6144. The lowest factor, 524 raw, gives 33,
    // so Pitch cannot become 0.
    Pitch = int32_t((int64_t(Factor) * 4096 + 32768) >> 16);
    Step = int32_t((int64_t(Pitch) * Ratio) >> 16);
    if (Step != 4096)
        SimpleRatio = 0;
    return Step != 4096;
}

// ---- mix routines ----------------------------------------------------------

void SndMixSaturatingAdd(int16_t* Output, const int16_t* Input, uint32_t Samples)
{
    // Adds in 32 bits before clamping: 30000 + 10000 becomes 32767 instead of wrapping negative.
    for (uint32_t Index = 0; Index < Samples; ++Index)
        Output[Index] = int16_t(std::clamp(int32_t(Output[Index]) + int32_t(Input[Index]), -32768, 32767));
}

void SndMixWiden(int32_t* Accumulator, const int16_t* Input, uint32_t Samples)
{
    // Overwrites rather than adds, so the accumulator needs no clearing before the first input.
    for (uint32_t Index = 0; Index < Samples; ++Index)
        Accumulator[Index] = Input[Index];
}

void SndMixAccumulate(int32_t* Accumulator, const int16_t* Input, uint32_t Samples)
{
    for (uint32_t Index = 0; Index < Samples; ++Index)
        Accumulator[Index] += Input[Index];
}

void SndMixClamp(int16_t* Output, const int32_t* Accumulator, uint32_t Samples)
{
    for (uint32_t Index = 0; Index < Samples; ++Index)
        Output[Index] = int16_t(std::clamp(Accumulator[Index], -32768, 32767));
}

// ---- mix bus -----------------------------------------------------------------

SndMixBus::~SndMixBus()
{
    // Frees the list entries but not the nodes they point at, which the bus does not own.
    while (First)
    {
        Entry* Next = First->Next;
        SND_fn_vFreeSnd(First);
        First = Next;
    }
    SND_fn_vFreeSndAligned(Scratch, 8);
    SND_fn_vFreeSndAligned(Accumulator, 8);
}

int32_t SndMixBus::Create(SndMixBus** Slot, const SndFormat& BusFormat)
{
    if (!Slot)
        return -1;
    auto* Bus = new SndMixBus();
    *Slot = Bus;
    // On failure the slot is set back to null, so the caller is not left with a deleted bus.
    if (!Bus || !Bus->SetFormat(BusFormat))
    {
        delete Bus;
        *Slot = nullptr;
        return -1;
    }
    return 0;
}

bool SndMixBus::FormatMatches(const SndFormat& Other) const
{
    return SndNode::FormatMatches(Other);
}

int32_t SndMixBus::SetFormat(const SndFormat& NewFormat)
{
    return SndNode::SetFormat(NewFormat);
}

void SndMixBus::ChooseRoutine()
{
    // Must run after Count changes. Two inputs need one saturating add; from three on the sum
    // stays in 32 bits and is clamped once. Clamping at each step would turn 30000 + 10000 - 15000
    // into 17767 instead of 25000.
    Routine = Count <= 1 ? RoutineSingle : Count == 2 ? RoutinePairwise : RoutineAccumulating;
}

int32_t SndMixBus::AddInput(SndNode* Node)
{
    if (!Node || !FormatMatches(Node->GetFormat()))
        return -1;
    auto* Added = static_cast<Entry*>(SND_fn_pvMallocSnd(sizeof(Entry)));
    if (!Added)
        return -1;
    *Added = Entry{Node, NextKey++, Node->GetFormat(), nullptr, Last};
    (Last ? Last->Next : First) = Added;
    // Appending at the tail makes the reading order the order of attaching.
    Last = Added;
    ++Count;
    ChooseRoutine();
    // Keys count up from 0 and are not reused after a removal, so a stale key does not hit a newer
    // input.
    return Added->Key;
}

int32_t SndMixBus::ReplaceInput(SndNode* Node, int32_t Key)
{
    for (Entry* At = First; At; At = At->Next)
        if (At->Key == Key)
        {
            // A refused replacement leaves the old input in place; an accepted one keeps the key
            // and the position in the list.
            if (!Node || !FormatMatches(Node->GetFormat()))
                return 0;
            At->Node = Node;
            At->Format = Node->GetFormat();
            ChooseRoutine();
            return 1;
        }
    return 0;
}

int32_t SndMixBus::RemoveInput(int32_t Key)
{
    for (Entry* At = First; At; At = At->Next)
        if (At->Key == Key)
        {
            (At->Previous ? At->Previous->Next : First) = At->Next;
            (At->Next ? At->Next->Previous : Last) = At->Previous;
            SND_fn_vFreeSnd(At);
            --Count;
            ChooseRoutine();
            return 1;
        }
    return 0;
}

bool SndMixBus::GrowBuffers(uint32_t Frames, bool WithAccumulator)
{
    // Buffers grow but never shrink. For 512 stereo frames the scratch takes 2048 bytes and the
    // accumulator, with 32-bit samples, 4096. Sizes are recorded after success, so a failed growth
    // keeps the old ones.
    const uint32_t Bytes = Frames * BytesPerFrame();
    if (ScratchBytes < Bytes)
    {
        auto* Grown = static_cast<int16_t*>(SND_fn_pvReAllocSndAligned(Scratch, Bytes, 8));
        if (!Grown)
            return false;
        Scratch = Grown;
        ScratchBytes = Bytes;
    }
    if (WithAccumulator && AccumulatorBytes < Bytes * 2)
    {
        auto* Grown = static_cast<int32_t*>(SND_fn_pvReAllocSndAligned(Accumulator, Bytes * 2, 8));
        if (!Grown)
            return false;
        Accumulator = Grown;
        AccumulatorBytes = Bytes * 2;
    }
    return true;
}

bool SndMixBus::ReadInput(Entry& Input, const SndReadRequest& Request, uint32_t& Produced, int32_t& Status)
{
    Produced = 0;
    const int32_t Code = Input.Node->Read(Request, Produced);
    // The mixers zero the remaining Frames - Got, which would wrap around if an input claimed more
    // than was asked.
    Produced = std::min(Produced, Request.Frames);
    switch (Code)
    {
    case 0:
    case 1:
        // Data outranks an end: if one input has ended and another still delivers, the result is 0
        // in either order and the bus carries on. Near-end (5) and error (-1) are kept.
        if (Status != 5 && Status != -1)
            Status = 0;
        return true;
    case 2:
        // Mixers start Status at 1, meaning nothing merged yet, so an end is taken over just in
        // that case.
        if (Status == 1)
            Status = 2;
        return true;
    case 3:
        Status = 0;
        // False keeps this input's buffer out of the mix.
        return false;
    case 4:
        if (Status == 1 || Status == 2)
            Status = 4;
        return true;
    case 5:
        Status = 5;
        return true;
    case 6:
        if (Status == 1)
            Status = 6;
        return true;
    case 7:
        // Merges like status 4, but there are no frames to mix.
        if (Status == 1 || Status == 2)
            Status = 4;
        return false;
    case 8:
        Status = 5;
        return false;
    default:
        Status = -1;
        // An error, or an unknown code, contributes silence; the other inputs are still mixed.
        Produced = 0;
        return true;
    }
}

int32_t SndMixBus::Read(const SndReadRequest& Request, uint32_t& Produced)
{
    if (!Count)
    {
        // An empty bus reports the full frame count without writing the buffer, so the caller has
        // to go by the status.
        Produced = Request.Frames;
        return SndReadNoData;
    }
    if (State == SndNodePaused || State == SndNodeEnded)
    {
        Produced = 0;
        // The paused and ended states, 1 and 2, equal SndReadDataToo and SndReadEnd, so the state
        // doubles as the status.
        return State;
    }
    // One input with a different channel count fails the whole read before anything is pulled. The
    // check uses the format copied when the input was added or replaced.
    for (Entry* At = First; At; At = At->Next)
        if (At->Format.Channels != Format.Channels)
        {
            Produced = 0;
            return SndReadError;
        }
    int32_t Result;
    switch (Routine)
    {
    case RoutineSingle:
        Result = MixSingle(Request, Produced);
        break;
    case RoutinePairwise:
        Result = MixPairwise(Request, Produced);
        break;
    default:
        Result = MixAccumulating(Request, Produced);
    }
    // The mixers have zeroed the frames no input filled, so the full block can be claimed.
    if (Result == 0)
        Produced = Request.Frames;
    return Result;
}

int32_t SndMixBus::MixSingle(const SndReadRequest& Request, uint32_t& Produced)
{
    int32_t Status = 1;
    uint32_t Got = 0;
    if (First && ReadInput(*First, Request, Got, Status))
    {
        const uint32_t Samples = Format.Channels;
        // Reads straight into the caller's buffer and silences the rest: 300 of 512 stereo frames
        // leaves 212 * 2 * 2 = 848 bytes to clear.
        std::memset(Request.Buffer + Got * Samples, 0, (Request.Frames - Got) * Samples * 2);
        Produced = Got;
        return Status;
    }
    Produced = Request.Frames;
    return SndReadNoData;
}

int32_t SndMixBus::MixPairwise(const SndReadRequest& Request, uint32_t& Produced)
{
    if (!GrowBuffers(Request.Frames, false))
    {
        Produced = 0;
        return SndReadError;
    }
    const uint32_t Samples = Format.Channels;
    int32_t Status = 1;
    bool Any = false;
    Produced = 0;
    for (Entry* At = First; At; At = At->Next)
    {
        uint32_t Got = 0;
        // The first input that delivers writes directly to the output. Its tail must be zeroed,
        // because the second may be longer and is added on top.
        if (!Any)
        {
            if (!ReadInput(*At, Request, Got, Status))
                continue;
            std::memset(Request.Buffer + Got * Samples, 0, (Request.Frames - Got) * Samples * 2);
            Produced = Got;
            Any = true;
            continue;
        }
        const SndReadRequest Into{Request.Frames, Scratch};
        if (!ReadInput(*At, Into, Got, Status))
            continue;
        SndMixSaturatingAdd(Request.Buffer, Scratch, Got * Samples);
        Produced = std::max(Produced, Got);
    }
    if (!Any)
    {
        Produced = Request.Frames;
        return SndReadNoData;
    }
    return Status;
}

int32_t SndMixBus::MixAccumulating(const SndReadRequest& Request, uint32_t& Produced)
{
    if (!GrowBuffers(Request.Frames, true))
    {
        Produced = 0;
        return SndReadError;
    }
    const uint32_t Samples = Format.Channels;
    int32_t Status = 1;
    bool Any = false;
    Produced = 0;
    for (Entry* At = First; At; At = At->Next)
    {
        uint32_t Got = 0;
        const SndReadRequest Into{Request.Frames, Scratch};
        if (!ReadInput(*At, Into, Got, Status))
            continue;
        // The first delivering input initialises the whole accumulator, tail included; otherwise a
        // longer input would be added to leftovers of an earlier read.
        if (!Any)
        {
            SndMixWiden(Accumulator, Scratch, Got * Samples);
            std::memset(Accumulator + Got * Samples, 0, (Request.Frames - Got) * Samples * 4);
            Any = true;
        }
        else
            SndMixAccumulate(Accumulator, Scratch, Got * Samples);
        Produced = std::max(Produced, Got);
    }
    if (!Any)
    {
        Produced = Request.Frames;
        return SndReadNoData;
    }
    // Clamps as far as the longest input reached and silences the remainder.
    SndMixClamp(Request.Buffer, Accumulator, Produced * Samples);
    std::memset(Request.Buffer + Produced * Samples, 0, (Request.Frames - Produced) * Samples * 2);
    return Status;
}

// ---- output device -------------------------------------------------------------

int32_t SndOutputDevice::AttachInput(SndNode* NewInput)
{
    if (Input || !NewInput || !FormatMatches(NewInput->GetFormat()))
        return -1;
    Input = NewInput;
    ++InputCount;
    // Success returns the id that DetachInput later expects, while -1 means refused.
    return InputId();
}

int32_t SndOutputDevice::DetachInput(int32_t Id)
{
    if (!Input || Id != InputId())
        return 0;
    --InputCount;
    Input = nullptr;
    return 1;
}

int32_t SndOutputDevice::ReplaceInput(SndNode* NewInput, int32_t OldId)
{
    SndNode* Old = Input;
    // Detaches first because AttachInput accepts just one input; if the new one is refused, the
    // old one is attached again.
    DetachInput(OldId);
    if (AttachInput(NewInput) != -1)
        return 1;
    if (Old)
        AttachInput(Old);
    return 0;
}

int32_t SndOutputDevice::Read(const SndReadRequest& Request, uint32_t& Produced)
{
    if (!Input)
    {
        // Unlike an empty bus, a device without an input reports zero frames.
        Produced = 0;
        return SndReadNoData;
    }
    return Input->Read(Request, Produced);
}
