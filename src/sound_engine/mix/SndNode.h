#pragma once
// The software mix graph: every node produces 16-bit PCM frames on request
// and answers a status; a node with inputs pulls them. Sources sit at the
// leaves, the voices' processing nodes above them, then resamplers and mix
// buses, and at the root the renderer, which pulls the main mix bus through
// the output resampler every mix pass. All graph calls run under the tool
// lock.
//
// `SndNode` is also the output layer's source base (`SndSource`): one
// hierarchy, these graph semantics.

#include "sound_engine/base/SndMemory.h"
#include "sound_engine/base/SndReal.h"
#include "sound_engine/resources/SndResource.h"

#include <cstdint>

// Read statuses.
enum ESndReadStatus : int32_t
{
    SndReadData = 0,
    SndReadDataToo = 1,
    SndReadEnd = 2,
    SndReadNoData = 3,
    SndReadTransition = 4,
    SndReadEndNear = 5,
    SndReadEndNotice = 6,
    SndReadTransitionNoData = 7,
    SndReadEndNearNoData = 8,
    SndReadError = -1,
};

enum ESndNodeState : int32_t
{
    SndNodeRunning = 0,
    SndNodePaused = 1,
    SndNodeEnded = 2,
};

struct SndReadRequest
{
    uint32_t Frames = 0;
    int16_t* Buffer = nullptr;
};

class SndNode : public CRivoAllocator
{
public:
    SndNode() = default;
    SndNode(const SndNode&) = delete;
    SndNode& operator=(const SndNode&) = delete;
    virtual ~SndNode() = default;

    virtual int32_t AttachInput(SndNode* Input);
    virtual int32_t ReplaceInput(SndNode* Input, int32_t Key);
    virtual int32_t DetachInput(int32_t Key);
    virtual bool FormatMatches(const SndFormat& Other) const;
    static bool FormatIsValid(const SndFormat& Other);
    virtual int32_t SetFormat(const SndFormat& NewFormat);
    // 16.16 seconds, -1.0 when not known.
    virtual SndReal Position() const { return -SndRealOne; }
    virtual void Forward(int32_t) {}
    virtual float PlayTime() const { return -1.0f; }
    virtual void Pause();
    virtual void Resume();
    bool HasEnded() const { return State == SndNodeEnded; }
    virtual int32_t Read(const SndReadRequest& Request, uint32_t& Produced) = 0;
    virtual void Reset() { State = SndNodeRunning; }

    void GetFormat(SndFormat& Out) const { Out = Format; }
    const SndFormat& GetFormat() const { return Format; }
    int32_t GetState() const { return State; }
    uint32_t BytesPerFrame() const { return Format.Channels * 2; }

protected:
    int32_t State = SndNodeRunning;
    uint32_t InputCount = 0;
    SndFormat Format;
};
using SndSource = SndNode;

// Deletes a node through its slot and clears the slot.
void SndDeletePointer(SndNode*& Node);
SndReal SndNodePosition(const SndNode* Node);

// The resampler base: one input, read at a rate ratio and a pitch.
class SndResampler : public SndNode
{
public:
    int32_t AttachInput(SndNode* Input) override;
    int32_t ReplaceInput(SndNode* Input, int32_t Key) override;
    int32_t DetachInput(int32_t Flag) override;
    bool FormatMatches(const SndFormat& Other) const override;
    int32_t SetFormat(const SndFormat& NewFormat) override;
    void Forward(int32_t Value) override;
    float PlayTime() const override;

    int32_t SetInterpolation(int32_t Mode);
    void SetWord(int32_t Value) { Interpolation = Value; }
    // 16.16 factor, clamped to 0.008 .. 128 with a report; nonzero when the
    // step is not 1.0.
    int32_t SetPitch(SndReal Factor);

    SndNode* GetInput() const { return Input; }
    SndReal GetRatio() const { return Ratio; }
    int32_t GetPitch() const { return Pitch; }
    int32_t GetStep() const { return Step; }
    bool IsSimpleRatio() const { return SimpleRatio != 0; }

protected:
    SndNode* Input = nullptr;
    SndReal Ratio = SndRealOne; // input frequency over own frequency
    int32_t Pitch = 4096;       // 4.12
    int32_t Step = 4096;        // 4.12: pitch x ratio
    int32_t SimpleRatio = 1;
    int32_t Interpolation = 1;
    uint32_t Channels = 0;
    uint32_t FrameBytes = 0;
};

// The mix bus: any number of inputs summed with 16-bit saturation.
class SndMixBus : public SndNode
{
public:
    ~SndMixBus() override;
    static int32_t Create(SndMixBus** Slot, const SndFormat& Format);

    int32_t AttachInput(SndNode* Input) override { return AddInput(Input); }
    int32_t ReplaceInput(SndNode* Input, int32_t Key) override;
    int32_t DetachInput(int32_t Key) override { return RemoveInput(Key); }
    bool FormatMatches(const SndFormat& Other) const override;
    int32_t SetFormat(const SndFormat& NewFormat) override;
    int32_t Read(const SndReadRequest& Request, uint32_t& Produced) override;

    int32_t AddInput(SndNode* Input);
    int32_t RemoveInput(int32_t Key);
    uint32_t NumInputs() const { return Count; }

    enum ERoutine
    {
        RoutineSingle,
        RoutinePairwise,
        RoutineAccumulating,
    };
    ERoutine CurrentRoutine() const { return Routine; }

private:
    struct Entry
    {
        SndNode* Node;
        int32_t Key;
        SndFormat Format;
        Entry* Next;
        Entry* Previous;
    };

    void ChooseRoutine();
    bool GrowBuffers(uint32_t Frames, bool Accumulator);
    // Reads one input, merges its status into Status; true when its data counts.
    bool ReadInput(Entry& Input, const SndReadRequest& Request, uint32_t& Produced, int32_t& Status);
    int32_t MixSingle(const SndReadRequest& Request, uint32_t& Produced);
    int32_t MixPairwise(const SndReadRequest& Request, uint32_t& Produced);
    int32_t MixAccumulating(const SndReadRequest& Request, uint32_t& Produced);

    Entry* First = nullptr;
    Entry* Last = nullptr;
    uint32_t Count = 0;
    int32_t NextKey = 0;
    ERoutine Routine = RoutineSingle;
    int16_t* Scratch = nullptr;
    uint32_t ScratchBytes = 0;
    int32_t* Accumulator = nullptr;
    uint32_t AccumulatorBytes = 0;
};

// The abstract source: reads nothing until a subclass does.
class SndSourceNode : public SndNode
{
public:
    int32_t AttachInput(SndNode*) override { return 0; }
    int32_t ReplaceInput(SndNode*, int32_t) override { return 0; }
    int32_t DetachInput(int32_t) override { return 0; }
    int32_t Read(const SndReadRequest&, uint32_t& Produced) override
    {
        Produced = 0;
        return SndReadError;
    }

protected:
    const uint8_t* Data = nullptr;
};

// The base of output devices (the renderer): one input.
class SndOutputDevice : public SndNode
{
public:
    int32_t AttachInput(SndNode* NewInput) override;
    int32_t DetachInput(int32_t Id) override;
    int32_t ReplaceInput(SndNode* NewInput, int32_t OldId) override;
    int32_t Read(const SndReadRequest& Request, uint32_t& Produced) override;

protected:
    virtual int32_t InputId() const { return 0; }
    SndNode* Input = nullptr;
};

// Saturating helpers the routines use (exposed for the benchmarks).
void SndMixSaturatingAdd(int16_t* Output, const int16_t* Input, uint32_t Samples);
void SndMixWiden(int32_t* Accumulator, const int16_t* Input, uint32_t Samples);
void SndMixAccumulate(int32_t* Accumulator, const int16_t* Input, uint32_t Samples);
void SndMixClamp(int16_t* Output, const int32_t* Accumulator, uint32_t Samples);
