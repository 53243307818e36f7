#pragma once
// Procedural sounds from the small tools of the software graph: the
// impact synthesiser (filtered noise beside a damped sine or a click), the
// resonator buses that give impact voices of one key a shared resonator
// bank, and the second-order low-pass filter. All are mono 16-bit PCM.

#include "sound_engine/mix/SndNode.h"
#include "sound_engine/streams/SndSynthSources.h"

#include <cstdint>

// A damped sine e^(-wt) sin(wt) whose peak (at wt = pi/4) is the amplitude,
// or at frequency 0 a click of five samples up and six down. It stops by
// itself once its envelope falls below 32.
class SndImpactGenerator final : public SndNode
{
public:
    int32_t SetFormat(const SndFormat& NewFormat) override;
    int32_t AttachInput(SndNode*) override { return -1; }
    int32_t ReplaceInput(SndNode*, int32_t) override { return -1; }
    int32_t DetachInput(int32_t) override { return -1; }

    // Amplitude 0..1 (at most 0.001 keeps it silent), frequency in Hz.
    void Start(float Amplitude, float Frequency);
    void Stop() { Active = false; }
    int32_t Read(const SndReadRequest& Request, uint32_t& Produced) override;
    float PlayTime() const override;
    bool IsActive() const { return Active; }
    float AmplitudeScale() const { return Scale; }

private:
    bool Active = false;
    float Scale = 0.0f;
    float Omega = 0.0f;
    float DecayRate = 0.0f;
    uint32_t SampleCount = 0;
    float Amplitude = 0.0f;
};
int32_t SndCreateImpactGenerator(SndImpactGenerator** Out, const SndFormat& Format);

// The filters' shared setting: order and coefficients (see SndAllPoleFilter).
struct SndImpactFilterParams
{
    uint32_t Order = 0;
    const float* Coefficients = nullptr;
};

// Noise -> filter -> filter -> gain, mixed with the impact generator.
class SndImpactSynth final : public SndNode
{
public:
    ~SndImpactSynth() override;
    int32_t AttachInput(SndNode*) override { return -1; }
    int32_t ReplaceInput(SndNode*, int32_t) override { return -1; }
    int32_t DetachInput(int32_t) override { return -1; }
    // Makes and connects the six sub-tools (mono 16-bit only).
    int32_t SetFormat(const SndFormat& NewFormat) override;

    // Nothing without filter parameters or with an amplitude below 0.001.
    void SetParams(float Amplitude, float NoiseDecay, float Frequency, float Gain, const SndImpactFilterParams* Filters);
    void Reset() override;
    int32_t Read(const SndReadRequest& Request, uint32_t& Produced) override;
    bool IsFinished() const;
    void Pause() override;
    void Resume() override;
    float PlayTime() const override { return Mixer ? Mixer->PlayTime() : -1.0f; }

    SndImpactGenerator* GetGenerator() const { return Generator; }
    SndNoiseSource* GetNoise() const { return Noise; }
    SndGainStage* GetGain() const { return Gain; }

private:
    void DeleteTools();

    SndNoiseSource* Noise = nullptr;
    SndAllPoleFilter* First = nullptr;
    SndAllPoleFilter* Second = nullptr;
    SndGainStage* Gain = nullptr;
    SndImpactGenerator* Generator = nullptr;
    SndMixBus* Mixer = nullptr;
};
int32_t SndCreateImpactSynth(SndImpactSynth** Out, const SndFormat& Format);

// A set of resonator modes: the key that groups voices on one bus.
struct SndResonatorModeSet
{
    const SndResonatorMode* Modes = nullptr;
    uint32_t Count = 0;
};

// Groups voices by key so each group excites one shared resonator bank:
// voice -> bus mixer -> resonator bank -> the manager's mixer.
class SndBusManager final : public SndNode
{
public:
    ~SndBusManager() override;
    int32_t AttachInput(SndNode*) override { return -1; }
    int32_t ReplaceInput(SndNode*, int32_t) override { return -1; }
    int32_t DetachInput(int32_t) override { return -1; }
    int32_t SetFormat(const SndFormat& NewFormat) override;

    // The voice's id, or -1 when its format is not the manager's or a bus cannot be made.
    int32_t RegisterVoice(SndNode* Voice, const SndResonatorModeSet* Key);
    // Moves the voice to the bus of Key (keeping its id) and sets that bus's
    // bank to the key's modes with Gain as output gain. An unknown id changes nothing.
    void MoveVoiceToBus(int32_t VoiceId, float Gain, const SndResonatorModeSet* Key);
    // Every bus's resonator bank has fallen silent.
    bool IsFinished() const;
    int32_t Read(const SndReadRequest& Request, uint32_t& Produced) override;

    uint32_t BusCount() const { return Buses; }
    // The bus (by order of creation) a voice is on, -1 for none.
    int32_t BusOf(int32_t VoiceId) const;
    uint32_t VoiceCount() const { return Voices; }

private:
    struct FVoice
    {
        SndNode* Voice;
        int32_t Id;
        int32_t Connection;
        FVoice* Next;
    };
    struct FBus
    {
        SndMixBus* Mixer = nullptr;
        SndResonatorBank* Bank = nullptr;
        FVoice* First = nullptr;
        uint32_t Count = 0;
        const SndResonatorModeSet* Key = nullptr;
        FBus* Next = nullptr;
    };
    FBus* BusFor(const SndResonatorModeSet* Key);
    bool Connect(FBus& Bus, FVoice* Entry);

    SndMixBus* Mixer = nullptr;
    FBus* First = nullptr;
    uint32_t Buses = 0;
    int32_t NextVoiceId = 0;
    uint32_t Voices = 0;
};
int32_t SndCreateResonatorBusManager(SndBusManager** Out, const SndFormat& Format);

// Second-order Butterworth low-pass.
class SndLowPassFilter final : public SndSingleInputSource
{
public:
    static int32_t Create(SndLowPassFilter** Out, const SndFormat& Format);
    ~SndLowPassFilter() override;
    // Mono 16-bit PCM only.
    int32_t SetFormat(const SndFormat& NewFormat) override;
    // Recomputes the coefficients only when the cutoff changes.
    void SetCutoff(float Hertz);
    float GetCutoff() const { return Cutoff; }
    uint32_t CoefficientUpdates() const { return Updates; }
    int32_t Read(const SndReadRequest& Request, uint32_t& Produced) override;
    float PlayTime() const override { return Input ? Input->PlayTime() : -1.0f; }

private:
    float X1 = 0, X2 = 0, Y1 = 0, Y2 = 0;
    float B0 = 1, B1 = 0, B2 = 0, A1 = 0, A2 = 0;
    float Cutoff = -1.0f;
    uint32_t Updates = 0;
};
inline int32_t SndCreateLowPassFilter(SndLowPassFilter** Out, const SndFormat& Format)
{
    return SndLowPassFilter::Create(Out, Format);
}
