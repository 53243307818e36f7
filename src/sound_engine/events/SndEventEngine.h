#pragma once
// The event engine: what the game asks of the sound engine. The game
// describes its emitters through sound object types (tables of callbacks
// that answer where an object is, how it moves, what it feeds into its
// sounds and whether a listener hears it); an event played on an object
// becomes a tree of instances with a play id; once a frame Synchronize
// moves the listener, recomputes every instance's parameters, runs the
// fades, advances switch, StopNGo and list instances and lets ended voices
// go. Stops, pauses and volume changes reach instances by play id, object,
// type or all.
//
// Sound objects are the game's addresses (in memory only); SndNoObject()
// stands for a sound that belongs to no object. Every public call takes the
// sound lock; the object callbacks run with it held.

#include "sound_engine/events/SndEventBlock.h"
#include "sound_engine/objects/SndObjectManager.h"
#include "sound_engine/params/SndSoundParam.h"
#include "sound_engine/plays/SndResourcePlay.h"
#include "sound_engine/plays/SndSynthPlays.h"

#include <cstdint>

// A callback of an object type; the engine calls it with the object first.
using SndObjectCallback = intptr_t (*)(void* Object, intptr_t A1, intptr_t A2, intptr_t A3, intptr_t A4, intptr_t A5);

// The slots of an object type's table, with their arguments after the
// object. Slots 12 to 15 are the propagation's additions; empty ones
// answer their defaults.
enum ESndObjectSlot : int32_t
{
    SndSlotPosition = 0,     // (float[3] out)
    SndSlotExtraWord = 1,    // (uint32_t* out); present: no Doppler
    SndSlotVelocity = 2,     // (float[3] out)
    SndSlotExtraValues = 3,  // (event, float* pitch, float* pan, float* volume), each may be null
    SndSlotParameter = 4,    // (parameter id) -> value
    SndSlotMultiLayer = 5,   // (index 0..31, 0 value / 1 switch) -> value, -1 invalid
    SndSlotOcclusion = 6,    // (SndOcclusionData* out) -> nonzero when filled
    SndSlotEffectSends = 7,  // (SndEffectSendTable* out) -> nonzero when filled
    SndSlotAudible = 8,      // (listener) -> nonzero when heard
    SndSlotAxisX = 9,        // (float[3] out); not used by the engine
    SndSlotAxisY = 10,
    SndSlotAxisZ = 11,
    SndSlotName = 12,        // (char* destination, length)
    SndSlotRollOff = 13,     // (float[4] out) -> nonzero when filled
    SndSlotBatch8 = 14,      // (entries, count)
    SndSlotBatch20 = 15,
    SndObjectSlotCount = 16,
};

struct SndObjectTypeCallbacks
{
    SndObjectCallback Entries[SndObjectSlotCount];
};

// The batch entries of slots 14 and 15: an object word (native width) and
// the entry's further words.
struct SndObjectBatchEntry8
{
    uintptr_t Object;
    uint32_t Value;
};
struct SndObjectBatchEntry20
{
    uintptr_t Object;
    uint32_t Words[4];
};

using SndObjectNameFormatter = intptr_t (*)(void* Object, intptr_t Destination, intptr_t Length, intptr_t, intptr_t,
                                            intptr_t);
// A synth callback: fills the component values of the object's impact,
// rolling or scraping (the request's surface, texture and force or speed).
using SndSynthCallback = intptr_t (*)(void* Object, SndSynthRequest* Values);
// A listener callback: (listener, out vector).
using SndListenerCallback = void (*)(void* Listener, _SND_tdstVectorFloat* Out);

// The public float form of a roll-off: -1.0 disables a value.
struct _SND_tdstRollOffParam
{
    float DistSatur;
    float BackGround;
    float TransitLinear;
    float DistInaudible;
};

// The arguments a propagated play was made with, as the propagation keeps them.
struct SndEventPlayArguments
{
    uint32_t EventHandle;
    uint32_t Arguments[3];
    float Value;
};

// One effect send entry: a level, a flag and the send's index.
struct SndEffectSend
{
    int32_t Level = 0;
    int32_t Reserved[24] = {};
    int32_t Flags = 0;
    int32_t Index = 0;
};
inline constexpr int32_t SndEffectSendCount = 11;
struct SndEffectSendTable
{
    int32_t Count = 0;
    SndEffectSend Entries[SndEffectSendCount];
};
inline constexpr int32_t SndRollOffTableCount = 11;
inline constexpr int32_t SndExtraParameterCount = 14;

// An instance's sound parameters: the public record the voice applies and
// the event engine's part after it.
struct SndEventSoundParams
{
    _SoundParam Sound;
    int32_t ExtraPresent = 0;
    int32_t Extra[SndExtraParameterCount] = {};
    uint32_t StartValue = 0;
    uint32_t ExtraWord = 0;
    SndEffectSendTable Sends;
    int32_t RollOffTableCount = 0;
    SndRollOffEntry RollOffTable[SndRollOffTableCount] = {};
    // The play's identity.
    void* Object = nullptr;
    int32_t TypeId = 0;
    uint32_t PlayId = 0;
    uint32_t EventId = 0;
    int32_t ListenerCount = 0;
};

inline void* SndNoObject()
{
    return reinterpret_cast<void*>(intptr_t(-1));
}

// Where events come from: whether a project is set and the record behind a
// handle. Without a source installed, the project's load mode answers.
struct SndEventSource
{
    bool (*ProjectReady)() = nullptr;
    const _SND_tdstBlockEvent* (*Resolve)(SNDObjectHandle Handle) = nullptr;
};

struct SndStartupRecord
{
    void* Module = nullptr;
    void* Window = nullptr;
    // The folder of the sound data, with a trailing separator.
    const char* SoftDirectory = "";
};

inline constexpr int32_t SndMaxTopInstances = 256;
inline constexpr int32_t SndErrTooManyEvents = 21;

namespace SndEventEngine
{
// Start-up and shut-down (every layer below, in order).
int32_t Init(const SndStartupRecord& Record);
void Shutdown();
bool IsStarted();
bool PlayLayerStarted();
int32_t GetVersion(int32_t& Major, int32_t& Minor, int32_t& Patch);
void SetEventSource(const SndEventSource* Source);
// Back to a fresh process (every instance, type, listener and group
// freed); Started makes it ready to play without the layers below it,
// for tests of the event engine alone.
void Reset(bool Started);

// Engine-wide settings.
void SetReverbEffect(int32_t EffectId);
void SetDopplerFactor(float Factor);
int32_t IsEAXCompatible();
int32_t EnableEAX(int32_t Flag);
void* GetDirectSoundObject();

// Object types and listeners.
int32_t RegisterObjectType(const SndObjectTypeCallbacks& Table, const void* VolumeGroup);
bool IsObjectType(int32_t TypeId);
// The table a type calls (empty slots filled with the defaults); null for
// an unknown type.
const SndObjectTypeCallbacks* GetObjectTypeCallbacks(int32_t TypeId);
void SetObjectTypeUserValue(int32_t TypeId, uint32_t Value);
void SetObjectTypeNameFormatter(int32_t TypeId, SndObjectNameFormatter Formatter);
void SetObjectTypeSynthCallbacks(int32_t TypeId, SndSynthCallback Impact, SndSynthCallback Rolling,
                                 SndSynthCallback Scraping);
// The listener's handle, or -1 (as a pointer) when one exists already.
void* CreateListener();
void DestroyListeners();
int32_t ListenerCount();
void SetListenerCallbacks(const SndListenerCallback (&Table)[4]);

// Roll-off.
void SetDefaultRollOff(const _SND_tdstRollOffParam* RollOff);
// Empty when valid, else the message.
const char* CheckRollOff(const _SND_tdstRollOffParam& RollOff);

// Volumes.
void SetTypeVolumeNow(int32_t TypeId, float Volume);
void SetTypeVolume(int32_t TypeId, float Volume, float Fade, int32_t Curve);
float GetTypeVolume(int32_t TypeId);
void SetObjectVolume(void* Object, int32_t TypeId, float Volume, float Fade, int32_t Curve);
float GetObjectVolume(void* Object, int32_t TypeId);
float* CreateVolumeGroup();
void SetVolumeGroup(float* Group, float Volume);
float GetVolumeGroup(const float* Group);
void DestroyVolumeGroups();

// Plays: the play id, or -1.
int32_t PlayObjectEvent(void* Object, int32_t TypeId, SNDObjectHandle Handle, uint32_t PassOn, float FadeIn,
                        int32_t FadeInCurve, uint32_t StartValue);
int32_t PlayObjectEventFull(void* Object, int32_t TypeId, SNDObjectHandle Handle, uint32_t PassOn, int32_t SynthKind,
                            float FadeIn, int32_t FadeInCurve);
bool IsInstanceActive(int32_t PlayId);
bool IsObjectEventActive(void* Object, int32_t TypeId);
int32_t InstanceCount();
// The instance number of a playing voice instance (-1 none or unknown).
int32_t GetInstanceNumber(int32_t PlayId);
// The volume (dB) the instance's voice was last given (-96 when unknown).
float GetInstanceVolume(int32_t PlayId);

// Stops, pauses and resumes.
void StopInstance(int32_t PlayId, float Fade, int32_t Curve);
void StopInstanceNow(int32_t PlayId);
void StopObjectEvents(void* Object, int32_t TypeId, float Fade, int32_t Curve);
void StopObjectEventsNow(void* Object, int32_t TypeId);
void StopTypeEvents(int32_t TypeId, float Fade, int32_t Curve);
void StopTypeEventsNow(int32_t TypeId);
void StopAllEvents(float Fade, int32_t Curve);
void PauseObjectEvent(void* Object, int32_t TypeId, float Fade, int32_t Curve);
void ResumeObjectEvent(void* Object, int32_t TypeId, float Fade, int32_t Curve);
void PauseTypeEvents(int32_t TypeId);
void ResumeTypeEvents(int32_t TypeId);
// Called by bank unloading with the sound lock held.
void StopUnloadedEvent(const _SND_tdstBlockEvent* Event);
// The game forgets an object: its instances are released at once and its
// volume changes dropped, so no callback receives it again.
void ForgetObject(void* Object);

// The propagation's operations.
void SetInstanceParameter(int32_t PlayId, float Value, uint32_t Extra);
void SetObjectEventParameter(void* Object, int32_t TypeId, float Value, uint32_t Extra);
void StopObjectEvent(void* Object, int32_t TypeId, float Volume, float Fade, uint32_t Extra);
void ChangeTypeVolumeWithFade(int32_t TypeId, float Volume, float Fade, uint32_t Extra);

// The frame pass.
void Synchronize();

// Event queries.
struct SndEventInfo
{
    uint32_t Mask = 0;
    int32_t TypeCode = 1;
    int32_t LoopKind = 0;
    uint32_t Status = 0;
    uint32_t Synth = 0;
};
void GetEventInfo(SNDObjectHandle Handle, SndEventInfo& Info);
float GetEventDuration(SNDObjectHandle Handle);
} // namespace SndEventEngine

void SND_fn_vSetRetRollOffSoundObjectType(int32_t TypeId, SndObjectCallback Routine);
int32_t SND_fn_bGetRollOffStaticParameter(SNDObjectHandle Handle, _SND_tdstRollOffParam* Out);
float SND_fn_bGetInaudibleDistance(void* Object, int32_t TypeId, SNDObjectHandle Handle);
// The propagation's form: the play's recorded arguments.
float SND_fn_bGetInaudibleDistance(const SndEventPlayArguments& Arguments, void* Object);
