#pragma once
// The sound output's renderer: it owns the sound device with its primary
// buffer and 3D listener, the looping mixing buffer that the software mix
// is written into, the mixer thread that writes it, the listener reverb,
// the buffer cache and the voice instances. One renderer exists at a time;
// every operation runs under the sound engine's tool lock, and the mixer
// thread takes the tool lock and then the renderer mutex.

#include "sound_engine/mix/SndNode.h"
#include "sound_engine/output/SndReverb.h"
#include "sound_engine/params/SndSoundParam.h"

#include "platform/dsound8/DSound.h"
#include "platform/win32/WaitObjects.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>

class SndBufferCache;
struct _tdstBlockResourceDisk;
struct _tdstBlockResourceMem;
struct SndVoiceInstance;

class RDSound3D : public SndOutputDevice
{
public:
    // Mixing constants.
    static constexpr uint32_t BlockBytes = 1024;
    static constexpr uint32_t PeriodMs = 10;
    static constexpr uint32_t MixBufferMs = 400;

    // The renderer while one exists.
    static RDSound3D* Current;
    // The device while a renderer has one, else null.
    static ds8::Device* GetDSObject();

    // Builds the renderer, starts its device and its mixer thread: 0, or -1
    // with nothing left behind.
    static int32_t Create(RDSound3D** Out, const SndFormat& Format, void* Window);
    // The stop sequence: the mixer thread is told to stop and joined, then
    // the renderer is destroyed; the holder is cleared. Safe for a renderer
    // whose thread never started and for null.
    static void Destroy(RDSound3D*& Renderer);

    // Whether Create starts the mixer thread (tests that drive the passes
    // themselves turn it off); on at start.
    static void SetMixerThreadEnabled(bool Enabled);

    // ---- operations ----
    int32_t ConnectInput(SndNode* Tool) { return AttachInput(Tool); }
    int32_t DisconnectInput(int32_t Id) { return DetachInput(Id); }
    bool FormatMatches(const SndFormat& Other) const override;
    int32_t SetRenderMode(int32_t Mode);
    static bool IsRenderModeValid(int32_t Mode) { return Mode == 1 || Mode == 3; }
    int32_t GetRenderMode() const { return RenderMode; }
    void GetVoiceGroups(const uint32_t** Groups, uint32_t& Count);
    static int32_t MapKind(int32_t Kind);
    SndReal GetLatency() const;
    static SndReal GetMixBufferLength();
    static int32_t GetAudibleVoiceCount();
    static void SetAudibleVoiceCount(int32_t Count);
    static int32_t SupportsHardwareVoices() { return 1; }
    static int32_t IsHardwareStream(const uint32_t* Record);
    int32_t Update();
    void SetDefaultRollOff(const _RollOffParam& RollOff);
    void SetDopplerFactor(SndReal Factor);
    void ActivateListener(const SndMicrophoneData* Record);
    void SetListener(const SndMicrophoneData* Record);
    void DeactivateListener() { ListenerState = -1; }
    int32_t SetOutputFormat(const SndFormat& NewFormat);

    // ---- what the voice manager calls ----
    // Render mode 3 positions sounds by angle, 1 by pan.
    int32_t GetSpeakerMode() const { return RenderMode; }
    // The audible voice budget, written back as 20 when the option is missing.
    static uint32_t GetVoiceCount();
    uint32_t GetVoiceGroup(const void*, const void*) const { return 0; }
    // The output runs at the mix's own rate: no correction.
    SndReal GetRateRatio() const { return SndRealOne; }
    // The end of a game frame: deferred 3D settings, reverb step, prepared instances.
    void CommitFrame() { Update(); }
    // The first microphone becomes the listener until one is set explicitly.
    void SetListenerIfUnset(const SndMicrophone* Microphone);
    void ClearListener() { DeactivateListener(); }
    int32_t Start() { return 1; }
    int32_t StartStreaming() { return 1; }
    void StopStreaming() {}
    void SetReverb(int32_t Id) { SetReverbEffect(Id); }
    int32_t CheckProjectValue(int32_t) const { return 1; }
    int32_t SetEax(int32_t On) { return EnableEAX(On); }
    static int32_t SpeakerLayoutKind(int32_t Index) { return MapKind(Index); }

    // Sample data stays in the caller's block; a transfer completes at its
    // first poll (3), an unknown one answers 1, none answers 0.
    static intptr_t FixSampleResource(const _tdstBlockResourceDisk* Disk, _tdstBlockResourceMem* Mem);
    static int32_t EndTransfer(intptr_t Transfer);
    static void ReleaseSampleData(_tdstBlockResourceMem* Mem);
    static void ReleaseTransfers(_tdstBlockResourceMem* Mem);

    // Voices are mixed in software until the voice instances take the
    // manager's hardware-voice calls.
    static int32_t HasHardware3D() { return 0; }
    static uint32_t CanPlayInHardware(const _tdstBlockResourceMem*) { return 0; }
    int32_t CreateHardwareVoice(SndNode*, const _tdstBlockResourceMem*, int32_t, uint32_t) { return -1; }
    int32_t ReleaseVoice(int32_t) { return 0; }
    int32_t UpdateVoice(int32_t, const _SoundParam&) { return 0; }
    int32_t PlayVoice(const _tdstBlockResourceMem*, const _SoundParam*, int32_t, int32_t, const void*) { return -1; }
    void StopVoice(int32_t) {}
    int32_t UpdateVoiceParams(int32_t, const _SoundParam*, const void*) { return 0; }
    void PauseVoice(int32_t) {}
    void ResumeVoice(int32_t) {}
    float GetVoicePlayTime(int32_t) const { return -1.0f; }
    int32_t IsVoicePlaying(int32_t) const { return 0; }

    // ---- listener reverb ----
    int32_t SetReverbEffect(int32_t Id);
    void SetReverbTarget(const SndReverbPreset* Preset);
    int32_t EnableEAX(int32_t On);
    int32_t IsEAXCompatible() const;
    void StepReverbTransition();
    const ds8::ReverbProperties& CurrentReverb() const { return Reverb.Current; }
    const ds8::ReverbProperties& TargetReverb() const { return Reverb.Target; }
    bool ReverbTransitionPending() const { return Reverb.TransitionPending; }
    static bool IsEAXAvailable() { return EAXAvailable; }

    // ---- the mixer ----
    // One pass of the mixer thread's body: tool lock, renderer mutex, the
    // attack-to-loop hand-over and MixWrite, then the deferred callbacks.
    void MixerPass();
    // Passes the mixer has completed (any thread).
    uint64_t PassCount() const { return Passes.load(); }
    int32_t MixWrite();
    void PullBlocks(uint32_t Count);
    int32_t ClearMixBuffer();
    uint32_t MixBufferBytes() const { return MixBytes; }
    uint32_t WritePosition() const { return WritePos; }
    int32_t TargetLead() const { return Lead; }
    uint32_t LagCount() const { return Lags; }

    // ---- 3D state shared with the buffer tools ----
    float DefaultMinDistance() const { return MinDistance; }
    float DefaultMaxDistance() const { return MaxDistance; }
    static const SndMicrophoneData& ListenerRecord() { return ListenerPosition; }
    static const ds8::Vector3& ListenerVelocity() { return ListenerSpeed; }
    static bool ForceSoftware() { return ForceSoftwareFlag; }
    uint32_t FrameCounter() const { return Frames; }
    SndBufferCache* Cache() const { return BufferCache; }
    SndVoiceInstance*& Instances() { return InstanceHead; }
    std::mutex& RendererMutex() { return Mutex; }
    // The device interfaces (tests look through them).
    ds8::Listener3D* GetListener() const { return Listener; }
    ds8::PropertySet* GetReverbListenerSet() const { return ReverbListener; }
    ds8::SoundBuffer* GetMixBuffer() const { return MixBuffer; }

    ~RDSound3D() override;

private:
    RDSound3D();
    int32_t InitDirectSound(const SndFormat& Output, void* Window);
    void ReleaseDirectSound();
    int32_t StartMixerThread(const SndFormat& Output, void* Window);
    void ThreadMain();
    void StopMixerThread();

    int32_t RenderMode = 1;
    SndBufferCache* BufferCache = nullptr;
    int32_t ListenerState = -1;
    ds8::Listener3D* Listener = nullptr;
    float MinDistance = 1.0f;
    float MaxDistance = 1.0e9f;
    ds8::SoundBuffer* Primary = nullptr;
    ds8::SoundBuffer* MixBuffer = nullptr;
    ds8::SoundBuffer* DummyBuffer = nullptr;
    ds8::Buffer3D* Dummy3D = nullptr;
    ds8::PropertySet* ReverbListener = nullptr;

    // Mixing state: offsets into the mixing buffer, which the ring mirrors.
    uint32_t MixBytes = 0;
    uint32_t WritePos = 0;
    uint32_t PreviousWrite = 0;
    int32_t Lead = 0;
    int32_t RawStep = 0;
    int32_t WrappedStep = 0;
    uint32_t PassCounter = 0;
    float AverageStep = 0.0f;
    float AverageDeviation = 0.0f;
    int32_t LatencyBytes = 0;
    uint32_t BytesPerFrame = 0;
    uint32_t RingFill = 0;
    uint32_t RingCopy = 0;
    uint32_t RingFilled = 0;
    uint8_t* Ring = nullptr;
    uint32_t Lags = 0;

    std::thread Mixer;
    plat::WaitableEvent* StopEvent = nullptr;
    std::mutex Mutex;
    std::atomic<uint64_t> Passes{0};
    void* Window = nullptr;
    float BytesPerSecond = 0.0f;
    uint32_t Frames = 0;
    uint32_t VoiceGroup = 0;

    SndReverbState Reverb;
    SndVoiceInstance* InstanceHead = nullptr;

    static ds8::Device* DSObject;
    static bool EAXAvailable;
    static bool ForceSoftwareFlag;
    static SndMicrophoneData ListenerPosition;
    static ds8::Vector3 ListenerSpeed;
    static std::atomic<bool> ThreadEnabled;
};

// The creation entry the sound engine calls.
int32_t SndCreateDS3DRenderer(RDSound3D** Out, const SndFormat& Format, void* Window);
// The renderer's latency in seconds (0 without a renderer).
float SndGetRendererLatency();
