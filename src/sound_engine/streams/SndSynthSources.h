#pragma once
// Sources that make or shape 16-bit frames inside a voice's chain: a
// triggered white-noise burst with exponential decay, a recursive
// (all-pole) filter, a bank of damped resonators excited by its input
// (modal synthesis of impacts), and the gain stage every decoding chain
// ends with (left and right gains in Q14).

#include "sound_engine/base/SndMemory.h"
#include "sound_engine/mix/SndNode.h"

#include <cstdint>

// Grows a block of the sound engine's memory to hold at least Count items
// (its contents kept); false when memory runs out, the block unchanged.
template <class T>
bool SndGrowBlock(T*& Block, uint32_t& Capacity, uint32_t Count)
{
    if (Block && Count <= Capacity)
        return true;
    void* Grown = Block ? SND_fn_pvReAllocSnd(Block, sizeof(T) * Count) : SND_fn_pvMallocSnd(sizeof(T) * Count);
    if (!Grown)
        return false;
    Block = static_cast<T*>(Grown);
    Capacity = Count;
    return true;
}

// The synthesis tools' shared generator: state = state * 1664525 + 1013904223.
double SndSynthRandom();
void SndSynthRandomSeed(uint32_t Seed);

// Frame sources with one input.
class SndSingleInputSource : public SndNode
{
public:
    // 0, or -1 when an input is there already or its format does not match.
    int32_t AttachInput(SndNode* NewInput) override;
    int32_t DetachInput(int32_t Key) override;
    int32_t ReplaceInput(SndNode* NewInput, int32_t Key) override;
    bool FormatMatches(const SndFormat& Other) const override;
    SndNode* GetInput() const { return Input; }

protected:
    // Reads n frames of the input into the read buffer (grown as needed).
    int32_t ReadInput(uint32_t Frames, uint32_t& Got);
    ~SndSingleInputSource() override;

    SndNode* Input = nullptr;
    int16_t* ReadBuffer = nullptr;
    uint32_t ReadCapacity = 0; // samples
};

class SndNoiseSource final : public SndNode
{
public:
    // Refuses all but 16-bit PCM mono.
    int32_t SetFormat(const SndFormat& NewFormat) override;
    int32_t AttachInput(SndNode*) override { return -1; }
    int32_t ReplaceInput(SndNode*, int32_t) override { return -1; }
    int32_t DetachInput(int32_t) override { return -1; }

    // Amplitude 0..1; a negative decay (per second) decays exponentially.
    // A trigger while the burst sounds adds to its current level.
    void Trigger(float Amplitude, float Decay);
    // Silences the burst (a trigger after it starts from nothing).
    void Reset() override;
    int32_t Read(const SndReadRequest& Request, uint32_t& Produced) override;
    float PlayTime() const override;
    bool IsActive() const { return Active; }
    float GetAmplitude() const { return Amplitude; }
    // The burst's level now (0..1).
    float CurrentLevel() const;

private:
    bool Active = false;
    float Amplitude = 0.0f;
    float Decay = 0.0f;
    uint32_t Samples = 0;
};

class SndAllPoleFilter final : public SndSingleInputSource
{
public:
    ~SndAllPoleFilter() override;
    // Order N and its N coefficients c (c[0] is not used); clears the histories.
    bool SetFilter(uint32_t Order, const float* Coefficients);
    int32_t Read(const SndReadRequest& Request, uint32_t& Produced) override;

private:
    uint32_t Order = 0;
    float* C = nullptr;
    float* D = nullptr;
    float* InputHistory = nullptr;  // newest first
    float* OutputHistory = nullptr; // newest first
};

struct SndResonatorMode
{
    float Frequency = 0.0f; // Hz
    float Amplitude = 0.0f;
    float Decay = 0.0f; // per second (negative)
};

class SndResonatorBank final : public SndSingleInputSource
{
public:
    ~SndResonatorBank() override;
    // A new set (another array or count) recomputes the modes; a new count
    // also clears the past outputs.
    bool SetModes(float OutputGain, const SndResonatorMode* Modes, uint32_t Count);
    int32_t Read(const SndReadRequest& Request, uint32_t& Produced) override;
    bool IsSilent() const { return Silent; }
    // A mode's gain g (tests).
    float ModeGain(uint32_t Mode) const { return Mode < Count ? Values[Mode].G : 0.0f; }

private:
    struct FMode
    {
        float C0, C1, Y1, Y2, G;
    };
    float Gain = 1.0f;
    bool Silent = false;
    const SndResonatorMode* Set = nullptr;
    uint32_t Count = 0;
    FMode* Values = nullptr;
    float* Accumulator = nullptr;
    uint32_t AccumulatorCapacity = 0;
};

class SndGainStage final : public SndSingleInputSource
{
public:
    bool FormatMatches(const SndFormat& Other) const override;
    // Master gain from a 16.16 dB level.
    void SetVolume(SndReal Level);
    // 16.16 linear, 1.0 = 0x10000.
    void SetGains(SndReal Left, SndReal Right);
    void GetGains(SndReal& Left, SndReal& Right) const;
    void GetEffectiveGains(SndReal& Left, SndReal& Right) const;
    int32_t Read(const SndReadRequest& Request, uint32_t& Produced) override;
    SndReal Position() const override { return Input ? Input->Position() : -SndRealOne; }
    float PlayTime() const override { return Input ? Input->PlayTime() : -1.0f; }

private:
    void Update();

    SndReal Master = SndRealOne;
    SndReal Left = SndRealOne;
    SndReal Right = SndRealOne;
    SndReal EffectiveLeft = SndRealOne;
    SndReal EffectiveRight = SndRealOne;
};
