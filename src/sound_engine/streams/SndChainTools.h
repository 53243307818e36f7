#pragma once
// The tools of a voice's chain that carry frames rather than make them:
// the resampler that changes rate and pitch in 12-bit fractional steps
// (the master resampler in front of the renderer is one too), the fade
// tool that ramps the gain stage's level along a curve, and the play
// monitor that counts the frames played and tells the sound engine when
// the end of a sound has been heard, one output latency after the data
// ran out.

#include "sound_engine/mix/SndNode.h"
#include "sound_engine/streams/SndSynthSources.h"

#include <cstdint>


// Q12 resampler: step = pitch x (input rate / output rate), 4096 = 1.0.
// A mono input may feed a stereo resampler: it is widened here, so the
// chain's converter always runs at the output's channel count.
class SndQ12Resampler final : public SndResampler
{
public:
    ~SndQ12Resampler() override;
    bool FormatMatches(const SndFormat& Other) const override;
    int32_t Read(const SndReadRequest& Request, uint32_t& Produced) override;
    void Reset() override;

    uint32_t Fraction() const { return Position; }

    enum EKernel
    {
        KernelPassThrough,
        KernelDecimate, // whole steps: every (step >> 12)-th frame
        KernelUpsample, // steps 1024 and 2048: 4x and 2x linear
        KernelGeneral,
    };
    EKernel LastKernel() const { return Kernel; }

private:
    bool Grow(uint32_t Frames);
    // Interpolates Count output frames from the block's Available frames.
    uint32_t Resample(int16_t* Out, uint32_t Count, uint32_t Available);

    uint32_t Position = 0; // low 12 bits: the fraction between block frames 0 and 1
    int16_t History[2][2] = {};
    uint32_t HistoryFrames = 0;
    int16_t* Block = nullptr; // output channel count per frame
    uint32_t BlockCapacity = 0;
    int16_t* Narrow = nullptr; // a mono input's frames before widening
    uint32_t NarrowCapacity = 0;
    EKernel Kernel = KernelPassThrough;
    static constexpr int32_t NoHeldCode = INT32_MIN;
    int32_t HeldCode = NoHeldCode; // the input's end, held while kept frames play out
};
int32_t SndCreateResampler(SndResampler** Out);

// Ramps the level (16.16 dB) given to its input, a gain stage, from where
// it is to a target along one of the sound engine's fade curves.
class SndFadeTool final : public SndNode
{
public:
    int32_t AttachInput(SndNode* NewInput) override;
    int32_t DetachInput(int32_t Key) override;
    int32_t ReplaceInput(SndNode* NewInput, int32_t Key) override;
    bool FormatMatches(const SndFormat& Other) const override;
    int32_t Read(const SndReadRequest& Request, uint32_t& Produced) override;
    float PlayTime() const override { return Input ? Input->PlayTime() : -1.0f; }
    SndReal Position() const override { return Input ? Input->Position() : -SndRealOne; }

    // Duration in 16.16 seconds; 0 sets the target at once.
    void StartFade(SndReal Duration, int32_t Curve, SndReal Target);
    // The fade's state: current gain, target gain, frames left, curve.
    void GetFadeState(int32_t* State) const;
    void SetFadeState(const int32_t* State);
    // Added to the faded gain (16.16 dB).
    void SetGainOffset(SndReal Offset) { GainOffset = Offset; }
    SndReal CurrentGain() const { return Current; }
    bool IsRamping() const { return Ramping; }

private:
    SndGainStage* Input = nullptr;
    SndReal GainOffset = 0;
    int64_t FramesLeft = 0;
    int64_t FramesTotal = 0;
    SndReal Target = 0;
    bool Ramping = false;
    int32_t Curve = 0;
    SndReal Start = 0;
    SndReal Current = 0;
};
int32_t SndCreateFadeTool(SndFadeTool** Out, const SndFormat& Format);

// Counts the frames played and calls the sound engine back: when the data
// ends, when a requested length has been played, when the last data of a
// range was read, and when the end has been heard (the output latency after
// the data ended; at once with no compensation).
class SndPlayMonitor final : public SndNode
{
public:
    using Callback = void (*)(void* Context, int32_t Argument);

    // Latency in 16.16 seconds (the renderer's when made by SndCreatePlayMonitor).
    explicit SndPlayMonitor(SndReal InLatency) : Latency(InLatency) {}
    int32_t AttachInput(SndNode* NewInput) override;
    int32_t DetachInput(int32_t Key) override;
    int32_t ReplaceInput(SndNode* NewInput, int32_t Key) override;
    bool FormatMatches(const SndFormat& Other) const override;
    int32_t Read(const SndReadRequest& Request, uint32_t& Produced) override;
    // Seconds played; -1 with no compensation, -2 when finished.
    float PlayTime() const override;
    // Drops the input and starts again.
    void Reset() override;

    // A length in 16.16 seconds after which on-limit-reached is called with Argument.
    void SetLimit(SndReal Duration, int32_t Argument);
    void SetNoCompensation(bool Value) { NoCompensation = Value; }
    void OnEndOfData(Callback Routine, void* Context) { Calls[EndOfData] = {Routine, Context}; }
    void OnLimitReached(Callback Routine, void* Context) { Calls[LimitReached] = {Routine, Context}; }
    void OnLastData(Callback Routine, void* Context) { Calls[LastData] = {Routine, Context}; }
    void OnEndHeard(Callback Routine, void* Context) { Calls[EndHeard] = {Routine, Context}; }
    uint32_t PositionFrames() const { return PositionInFrames; }

private:
    enum ECall
    {
        EndOfData,
        LimitReached,
        LastData,
        EndHeard,
        CallCount,
    };
    struct FCall
    {
        Callback Routine = nullptr;
        void* Context = nullptr;
    };
    void Call(ECall Which, int32_t Argument = 0);
    void ReadInput(const SndReadRequest& Request, uint32_t& Delivered, int32_t& Code);
    void Advance(uint32_t Requested, uint32_t Delivered);
    uint32_t LatencyFrames() const;

    bool NoCompensation = false;
    SndNode* Input = nullptr;
    FCall Calls[CallCount];
    bool LimitActive = false;
    uint32_t LimitFrames = 0;
    int32_t LimitArgument = 0;
    uint32_t FramesRequested = 0;
    bool InputFinished = false;
    bool EndSeen = false;
    bool LastDataDeferred = false;
    int64_t Countdown = 0;
    bool LastDataCalled = false;
    uint32_t PositionInFrames = 0;
    int64_t Delay = 0;
    bool DelayActive = false;
    SndReal Latency = 0;
};
int32_t SndCreatePlayMonitor(SndPlayMonitor** Out, const SndFormat& Format);
