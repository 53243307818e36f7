#pragma once
// The voice manager: the one owner of everything that sounds. It creates
// the renderer, builds the main mix graph on it (main mix bus, output
// resampler, renderer), holds the voice pool with the nine voice
// callbacks and the list of live voices, forwards the renderer-wide
// settings, scans wave markers, and keeps the deferred notification queue
// the mixer pumps after each pass and the per-track level tables.
//
// Every public operation takes the tool lock and does nothing (or answers
// its "not started" value) before Init.

#include "sound_engine/base/SndThread.h"
#include "sound_engine/params/SndSoundParam.h"
#include "sound_engine/resources/SndResource.h"
#include "sound_engine/voice/SndVoicePool.h"
#include "sound_engine/voice/SndVoiceTool.h"

#include <cstdint>

class SndMixBus;
class SndResampler;

struct SndVoiceChannel
{
    int32_t Software = 1;
    int32_t Handle = -1; // mix bus input key or renderer voice handle
};

enum ESndToolKind : int32_t
{
    SndToolOneShot = 0,
    SndToolLooping = 1,
    SndToolTheme = 2,
    SndToolSynth = 3,
};

struct SndVoice
{
    SndPoolEntry* Entry = SndPoolAddFailed;
    int32_t ToolPath = 0;
    int32_t ToolState = 0; // 0 no running tool, 1 running, 2 waiting in the pool
    int32_t ToolKind = SndToolOneShot;
    int32_t Paused = 0;
    CSndVoiceTool* Tool = nullptr;
    uint32_t ChannelCount = 0;
    SndVoiceChannel* Channels = nullptr;
    SndOcclusionCache* Occlusion = nullptr;
    uint32_t HardwareChannels = 0;
    const _tdstBlockResourceMem* Resource = nullptr;
    int32_t HasMarkers = 0;
    SndReal MarkerPosition = 0;
    void* Synth = nullptr;
    SndVoice* Next = nullptr;
    SndVoice* Previous = nullptr;
};

// The wave marker request of an update or query: callback id (-1: none).
struct SndMarkerRequest
{
    int32_t Id = -1;
    uint32_t Value = 0;
};

struct SndMarkerRange
{
    float From = 0;
    float To = 0;
    int32_t Mode = 1; // 1 [from, to], 2 (from, to), 3 (from, to], 4 [from, to)
    void Init(float InFrom, float InTo, int32_t InMode, bool& Valid);
    bool Contains(float X) const;
};

// A table of per-track levels of one track level group.
struct SndLevelTable
{
    int32_t* Levels = nullptr;
    uint32_t Count = 0;
};
// The project's lookup of a track level group by key (none: unknown).
using SndTrackLevelGroupLookup = SndLevelTable* (*)(uint32_t GroupKey);
void SndSetTrackLevelGroupLookup(SndTrackLevelGroupLookup Lookup);
// The level table of a group (none without the lookup or for an unknown key).
SndLevelTable* SndFindTrackLevels(uint32_t GroupKey);

// The deferred notification queue: filled while the mixer mixes, pumped
// by the mixer right after each pass (oldest first); the callbacks run
// outside the tool lock.
namespace SndNotifyQueue
{
using Callback = void (*)(uintptr_t Value);
void Push(Callback Function, uintptr_t Value);
void Pump();
// The mixer thread's pump: it gives up (false) when Stop is set while it
// waits for the tool lock, since the thread that stops the mixer may hold
// that lock while it waits for the mixer to end.
bool PumpUnless(plat::WaitableObject& Stop);
void Purge(uintptr_t Value);
uint32_t Num();
} // namespace SndNotifyQueue

// Wave marker names handed to the game: the notice's second word is a
// handle of an owned copy of the name; the listener resolves it and
// releases it (what is left goes at shut-down).
const char* SndResolveMarkerName(uint32_t Handle);
void SndReleaseMarkerName(uint32_t Handle);

class SndVoiceManager
{
public:
    SndVoiceManager();
    ~SndVoiceManager();
    SndVoiceManager(const SndVoiceManager&) = delete;
    SndVoiceManager& operator=(const SndVoiceManager&) = delete;

    void ResetCallbacks();
    int32_t Init(const SndFormat& Format, void* HostData);
    void Shutdown();
    int32_t ApplyVoiceCount();
    void FrameUpdate();
    static _tdePositionFormat GetPositionFormat();

    int32_t SetTrackLevel(SndReal Level, SndReal FadeTime, int32_t Curve, int32_t Track, uint32_t GroupKey);
    int32_t StoreTrackLevel(SndReal Level, int32_t Track, uint32_t GroupKey);
    void SetTrackSendLevel(SndReal Level, SndReal FadeTime, int32_t Curve, int32_t Track, uint32_t GroupKey);

    void SetDefaultRollOff(const _RollOffParam& RollOff);
    void SetDopplerFactor(SndReal Factor);
    int32_t AddMicrophone(SndMicrophone* Microphone, int32_t Value);
    void UpdateMicrophone(SndMicrophone* Microphone, const SndMicrophoneData* Listener);
    void RemoveMicrophone(SndMicrophone* Microphone);
    void SetReverb(int32_t Id);
    int32_t EndTransfer(intptr_t Transfer);
    int32_t SetEax(int32_t On);
    int32_t IsEaxCompatible();
    int32_t CheckProjectRenderer(int32_t Value);
    void EndStreaming();
    float GetRateRatio() const;
    void SetThemeNextPartCallback(SndNotifyQueue::Callback Function) { ThemeNextPart = Function; }
    void SetThemeFadeEndCallback(SndNotifyQueue::Callback Function) { ThemeFadeEnd = Function; }
    static void ClearLevelTable(SndLevelTable* Table);
    static void FreeLevelTable(SndLevelTable* Table);

    // Voices.
    SndVoice* Play(const _tdstBlockResourceMem* Resource, const _SoundParam* Params, int32_t Priority,
                   int32_t QuietDrop, const void* State3D);
    int32_t Update(SndVoice* Voice, const _SoundParam* Params, const void* State3D);
    int32_t IsPlaying(SndVoice* Voice, const SndMarkerRequest& Request);
    void Stop(SndVoice* Voice);
    void Pause(SndVoice* Voice);
    void Resume(SndVoice* Voice);
    float GetPlayTime(SndVoice* Voice);

    // Markers.
    const SndMarker* GetMarkerTable(const SndVoice* Voice, uint32_t& Count) const;
    SndReal GetMarkerPosition(const SndVoice* Voice) const;
    void SetMarkerPosition(SndVoice* Voice, SndReal Position);
    SndReal GetLoopStartTime(const SndVoice* Voice) const;
    int32_t ScanMarkers(SndVoice* Voice, float Time, const SndMarkerRequest& Request, const SndMarker* Markers,
                        uint32_t Count);
    int32_t ScanRange(const SndMarker* Markers, uint32_t Count, SndReal From, SndReal To, int32_t Mode,
                      const SndMarkerRequest& Request);
    int32_t FlushPartMarkers(SndVoice* Voice, const SndMarkerRequest& Request);

    // Synth voices (voice/SndVoiceManagerSynth.cpp): a voice of a synth
    // resource, whose components (impact, rolling, scraping) start, update
    // and stop on its synth tool. PlaySynth refuses an impact on a voice
    // the pool keeps waiting; StopComponent answers 1 while the tool still
    // sounds, else stops the voice and answers 0.
    SndVoice* CreateSynthVoice(const _tdstBlockResourceMem* Resource, const _SoundParam* Params, int32_t Priority,
                               int32_t QuietDrop);
    int32_t PlaySynth(SndVoice* Voice, const struct SndSynthRequest& Request);
    // The voice's play state; a playing voice's component takes the request.
    int32_t UpdateSynth(SndVoice* Voice, const SndSynthRequest& Request);
    int32_t UpdateRolling(SndVoice* Voice, const SndSynthRequest& Request);
    int32_t UpdateScraping(SndVoice* Voice, const SndSynthRequest& Request);
    int32_t StopComponent(SndVoice* Voice, int32_t Kind);
    int32_t ImpactPlaying(SndVoice* Voice);
    int32_t RollingPlaying(SndVoice* Voice);
    int32_t ScrapingPlaying(SndVoice* Voice);

    // Inner operations (the tool lock held).
    SndVoice* CreateVoice(const _tdstBlockResourceMem* Resource, const _SoundParam* Params);
    _SoundParam* BuildChannelParams(const _SoundParam* Params, SndVoice* Voice);
    void BuildChannelParam(const _SoundParam* Params, const _tdstBlockResourceMem* Resource, uint32_t Channel,
                           _SoundParam& Out);
    int32_t CreateVoiceTool(SndVoice* Voice, const _SoundParam* Blocks);
    int32_t AttachChannels(SndVoice* Voice, const _SoundParam* HardwareBlocks, int32_t Priority);
    int32_t StartTool(SndVoice* Voice, const _SoundParam* HardwareBlocks, int32_t Priority);
    void ReleaseVoice(SndVoice* Voice);
    void ReleaseTool(SndVoice* Voice);
    int32_t ReleaseChannels(SndVoice* Voice);
    int32_t ToolIsPlaying(SndVoice* Voice);
    int32_t ApplyChannelParam(SndVoice* Voice, _SoundParam& Block, uint32_t Channel);
    int32_t HasNoRunningTool(const SndVoice* Voice) const;

    bool IsInitialised() const { return Initialised != 0; }
    uint32_t NumVoices() const { return VoiceCount; }
    SndMixBus* GetMainMixBus() const { return MainBus; }
    SndVoicePool& GetPool() { return Pool; }
    const SndFormat& GetOutputFormat() const { return OutputFormat; }

    // The user-bus callback of tracks routed to a user bus.
    using UserBusCallback = void (*)(uint32_t BusId, _SND_tdstVectorFloat& Position);
    void SetUserBusCallback(UserBusCallback Function) { UserBus = Function; }

private:
    bool IsPooled(const SndVoice* Voice) const;
    void DeliverMarkers(SndVoice* Voice, const SndMarkerRequest& Request, bool Ended);

    int32_t Initialised = 0;
    SndVoicePool Pool;
    SndVoiceCallbacks Callbacks;
    int32_t MainBusId = -1;
    SndMixBus* MainBus = nullptr;
    SndResampler* OutputNode = nullptr;
    uint32_t OutputFrequency = 0;
    SndFormat OutputFormat;
    SndVoice* FirstVoice = nullptr;
    SndVoice* LastVoice = nullptr;
    uint32_t VoiceCount = 0;
    _tdePositionFormat PositionFormat = SndPositionPan;
    UserBusCallback UserBus = nullptr;
    SndNotifyQueue::Callback ThemeNextPart = nullptr;
    SndNotifyQueue::Callback ThemeFadeEnd = nullptr;
};

extern SndVoiceManager g_SndVoiceManager;

// The in-memory tool for a resource: sample, multitrack or silence.
int32_t SndCreateToolForResource(CSndVoiceTool** Out, const SndSourceDescriptor& Descriptor, SndChannelFormats Formats,
                                 const _tdstBlockResourceMem* Resource, const _SoundParam* Blocks);
