#pragma once
// The sound output's renderer: it owns the sound device with its primary
// buffer and 3D listener, the looping mixing buffer that the software mix
// is written into, the mixer thread that writes it, the listener reverb,
// the buffer cache and the voice instances. One renderer exists at a time;
// every operation runs under the sound engine's tool lock, and the mixer
// thread takes the tool lock and then the renderer mutex.

#include "sound_engine/mix/SndNode.h"
#include "sound_engine/output/CHWStreamToolPC.h"
#include "sound_engine/output/SndReverb.h"
#include "sound_engine/params/SndSoundParam.h"

#include "platform/dsound8/DSound.h"
#include "platform/win32/WaitObjects.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>
#include <unordered_map>

class SndBufferCache;
struct _tdstBlockResourceDisk;
struct _tdstBlockResourceMem;
struct SndVoiceInstance;
struct SndVoiceHandle;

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

    // A sample's data is copied into the renderer's own block through a
    // transfer handle; the transfer completes at its first poll (3), a
    // failed or unknown one answers 1 or 0, none (0 or -1) answers 0.
    static intptr_t FixSampleResource(const _tdstBlockResourceDisk* Disk, _tdstBlockResourceMem* Mem);
    static int32_t EndTransfer(intptr_t Transfer);
    // Frees the renderer's copy of a sample's data and its prepared buffers.
    static void ReleaseSampleData(_tdstBlockResourceMem* Mem);
    static void ReleaseTransfers(_tdstBlockResourceMem* Mem);

    // ---- hardware voices ----
    // Device buffers play 3D samples marked for it (voice instances) and
    // node-fed 3D streams (hardware stream tools); the rest is mixed in
    // software.
    static int32_t HasHardware3D() { return 1; }
    static uint32_t CanPlayInHardware(const _tdstBlockResourceMem* Mem);
    // A hardware stream tool fed by the node: its handle, or -1.
    int32_t CreateHardwareVoice(SndNode* Node, const _tdstBlockResourceMem* Resource, int32_t Priority,
                                uint32_t Channel);
    // Marks the tool to be drained, stopped and freed by the next services.
    int32_t ReleaseVoice(int32_t Handle);
    // 0 when the tool is ending or cannot take the parameters.
    int32_t UpdateVoice(int32_t Handle, const _SoundParam& Params);
    // Voice instances of resident samples.
    int32_t PlayVoice(const _tdstBlockResourceMem* Resource, const _SoundParam* Blocks, int32_t Priority,
                      int32_t QuietDrop, const void* State3D);
    void StopVoice(int32_t Handle);
    int32_t UpdateVoiceParams(int32_t Handle, const _SoundParam* Blocks, const void* State3D);
    void PauseVoice(int32_t Handle);
    void ResumeVoice(int32_t Handle);
    float GetVoicePlayTime(int32_t Handle) const;
    // 1 while it plays; a finished voice is released (0).
    int32_t IsVoicePlaying(int32_t Handle);

    // ---- hardware stream tools ----
    int32_t CreateHardwareStreamTool(SndNode* Source, const _tdstBlockResourceMem* Resource, uint32_t Priority,
                                     int32_t Mode, CHWStreamToolPC** Out = nullptr);
    int32_t ReleaseHardwareStreamTool(CHWStreamToolPC* Tool);
    int32_t SetHardwareStreamToolParam(CHWStreamToolPC* Tool, const _SoundParam* Params);
    // Update services with 0, the mixer thread with 1: 0 on the first failing tool.
    int32_t ServiceHardwareStreamTools(int32_t MixerFlag);
    uint32_t HardwareStreamToolCount() const { return StreamTools.Count; }

    // ---- prepared resources ----
    // Copies the sample's description into the renderer's record and makes
    // its own prepared buffer pairs (none for a streamed sample): 1, or 0
    // when a pair could not be made.
    // A resource with a stream channel also gets the channel's voice
    // allocator, through which its voices are then routed.
    int32_t PrepareResource(const _tdstBlockResourceMem* Mem, uint32_t PairCount);
    void ReleaseResource(const _tdstBlockResourceMem* Mem);
    void PurgeCachedBuffers(const void* Data);
    // The same preparation a step per poll: a job, or -1.
    intptr_t BeginAsyncPrepare(const _tdstBlockResourceMem* Mem, uint32_t PairCount);
    // 1 failed, 2 still running, 3 done, 0 for an unknown job; a job that
    // is not running any more is destroyed.
    int32_t PollAsyncPrepare(intptr_t Job);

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
    SndHWStreamToolList StreamTools;
    // Hardware voice handles: stream tools and sample instances.
    int32_t NextVoiceHandle = 1;
    std::unordered_map<int32_t, CHWStreamToolPC*> ToolHandles;
    std::unordered_map<int32_t, SndVoiceHandle*> InstanceHandles;
    // Frees every handle; routed voices go with their allocators.
    void ReleaseVoiceHandles();
    // Each stream channel's ranking of the frame (Update).
    void AllocateStreamVoices();
    void DestroyStreamTools();
    // The prepared pairs of every sample record and the preparations under
    // way go with the device.
    void ReleaseRendererRecords();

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
