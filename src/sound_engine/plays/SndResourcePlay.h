#pragma once
// The play layer: between the event engine, which decides what to play,
// and the voice manager, which owns what sounds. Every started resource
// gets one of 256 play slots remembering its play (a voice, or the instance
// of a container, theme or multi-layer), its resource and whether it was
// paused; every later operation goes through the slot and the resource
// type's table of operations. Transition voices (one sample, multitrack or
// silence after another) use the same slots.
//
// Runs under the sound lock held by the caller; the voice manager takes
// the tool lock for its own state.

#include "sound_engine/params/SndSoundParam.h"
#include "sound_engine/resources/SndResource.h"
#include "sound_engine/voice/SndVoiceManager.h"

#include <cstdint>

inline constexpr int32_t SndPlaySlotCount = 256;
inline constexpr int32_t SndErrTooManyPlays = 23;

// The game parameter values of a play: 32 values and the mask of those set.
struct SndParamValues
{
    int32_t Values[32] = {};
    uint32_t Mask = 0;
};

// What a play is started with beside its parameter record.
struct SndPlayRequest
{
    int32_t Priority = 0;
    int32_t QuietDrop = 0;
    const SndParamValues* Values = nullptr;
    const void* State3D = nullptr;
};

struct SndPlaySlot
{
    uint32_t Free = 1;
    uint32_t Active = 0;
    uint32_t Pending = 0;
    uint32_t Transition = 0;
    uint32_t InUse = 0;
    void* Play = nullptr; // the voice or instance; null for none
    const _tdstBlockResourceMem* Resource = nullptr;
    uint32_t Paused = 0;
};

// The operations of one resource type on its plays. Play starts one and
// answers it (null for none); Update answers null once the play ended.
struct SndPlayTypeOps
{
    void* (*Play)(const _tdstBlockResourceMem* Resource, int32_t Parent, const _SoundParam* Params,
                  const SndPlayRequest& Request) = nullptr;
    void (*Pause)(void* Play) = nullptr;
    void (*Resume)(void* Play) = nullptr;
    void* (*Update)(void* Play, _SoundParam* Params, const SndParamValues* Values, const void* State3D) = nullptr;
    void (*Stop)(void* Play) = nullptr;
    float (*PlayTime)(void* Play) = nullptr;
    int32_t (*IsPlaying)(void* Play, const SndMarkerRequest& Request) = nullptr;
    int32_t (*ScanMarkers)(void* Play, const SndMarkerRequest& Request) = nullptr;
};
// The containers, the theme and the multi-layer register theirs (types 2,
// 3, 4, 5 and 7); the voice types (1, 6, 8, 9) answer with the voice
// manager's operations unless a table is registered for them. Null
// unregisters.
void SndRegisterPlayTypeOps(int32_t Type, const SndPlayTypeOps* Ops);
const SndPlayTypeOps* SndGetPlayTypeOps(int32_t Type);

// The transition voice: a first resource followed by a next one without a
// gap. The theme tools register the player; until then a transition voice
// plays its first resource alone and refuses a next one.
struct SndTransitionPlayer
{
    SndVoice* (*Play)(const _tdstBlockResourceMem* Owner, const _tdstBlockResourceMem* First,
                      const _tdstBlockResourceMem* Next, const _SoundParam* Params, const SndPlayRequest& Request,
                      uint32_t UserValue) = nullptr;
    // Takes the voice's next resource: nonzero on success.
    int32_t (*SetNext)(SndVoice* Voice, const _tdstBlockResourceMem* Next) = nullptr;
};
void SndSetTransitionPlayer(const SndTransitionPlayer* Player);

// The conversions, queries and play operations of the resource types
// converted here (containers, theme, multi-layer); the play layer's start
// registers them.
void SndRegisterResourceModules();
// Takes them away again (the play layer's stop).
void SndUnregisterResourceModules();

// Play layer.
int32_t SndPlayLayerStart(void* HostData);
void SndPlayLayerStop();
void SndPlayLayerFrame();
bool SndPlayLayerStarted();
void SndSetDefaultRollOff(const _RollOffParam* RollOff);
void SndSetDopplerFactor(SndReal Factor);
void SndSetReverb(int32_t Reverb);
void SndClearReverb();
int32_t SndGetCurrentReverb(); // -1 for none
int32_t SndSetTrackLevel(SndReal Level, SndReal FadeTime, int32_t Curve, int32_t Track, uint32_t GroupKey);
void SndSetTrackSendLevel(SndReal Level, SndReal FadeTime, int32_t Curve, int32_t Track, uint32_t GroupKey);

// Slots.
int32_t SndAllocPlaySlot();
int32_t SndAssignPlaySlot(int32_t Slot, void* Play, const _tdstBlockResourceMem* Resource, uint32_t Transition);
// A copy of the slot's state (a free default for an index out of range).
SndPlaySlot SndGetPlaySlot(int32_t Slot);
// Frees every slot (the tests, and the play layer's start).
void SndResetPlaySlots();

// Plays. The parameter record is not changed: each play adds its
// resource's volume offset to its own copy.
int32_t SndPlayResource(const _tdstBlockResourceMem* Resource, int32_t Parent, const _SoundParam* Params,
                        const SndPlayRequest& Request);
int32_t SndPlayTransition(const _tdstBlockResourceMem* Owner, const _tdstBlockResourceMem* First,
                          const _tdstBlockResourceMem* Next, const _SoundParam* Params, const SndPlayRequest& Request,
                          uint32_t UserValue);
void* SndResourcePlayUpdate(int32_t Slot, const _SoundParam* Params, const SndParamValues* Values, const void* State3D);
// Nonzero while playing; zero ends the play.
int32_t SndResourcePlayQuery(int32_t Slot, const SndMarkerRequest& Request);
int32_t SndResourcePlayScanMarkers(int32_t Slot, const SndMarkerRequest& Request);
void SndResourcePlayStop(int32_t Slot);
void SndResourcePlayPause(int32_t Slot);
void SndResourcePlayResume(int32_t Slot);
float SndResourcePlayGetTime(int32_t Slot);

// The stream code's operations on transition voices.
int32_t SndStreamResourceFinish(int32_t Slot);
float SndStreamResourceGetPosition(int32_t Slot);
void SndStreamResourcePause(int32_t Slot);
void SndStreamResourceResume(int32_t Slot);
void* SndStreamResourceUpdateParameters(int32_t Slot, const _SoundParam* Params, const void* State3D);
int32_t SndStreamResourceSetNextTransition(int32_t Slot, const _tdstBlockResourceMem* Next);
int32_t SndStreamResourceFlushMarkers(int32_t Slot, const SndMarkerRequest& Request);

// A play's volume plus an offset, floored at -96 dB.
SndReal SndAddPlayVolume(SndReal Volume, SndReal Offset);
