#pragma once
// The event engine's own state, shared by its files: the object types,
// the listener, the volume groups and the instance list. Everything here
// is used under the sound lock.

#include "sound_engine/base/SndTimer.h"
#include "sound_engine/events/SndEventEngine.h"
#include "sound_engine/project/SndSettings.h"

#include <cstdint>
#include <map>
#include <unordered_map>
#include <utility>
#include <vector>

namespace SndEv
{

// A fade of a volume: start and target (dB), direction (0 none, 1 rising,
// 2 falling), the timer and its duration, offset and curve.
struct FVolumeFade
{
    SndReal Start = 0;
    SndReal Target = 0;
    int32_t Direction = 0;
    SndTimerHandle Timer = nullptr;
    SndReal Duration = 0;
    SndReal Offset = 0;
    int32_t Curve = 0;
};

struct FObjectVolume
{
    void* Object = nullptr;
    FVolumeFade Fade;
};

struct FObjectType
{
    SndObjectTypeCallbacks Callbacks{};
    const float* VolumeGroup = nullptr;
    uint32_t UserValue = 0;
    SndObjectCallback RollOff = nullptr;
    SndSynthCallback Synth[3] = {};
    SndObjectNameFormatter NameFormatter = nullptr;
    FVolumeFade Volume;
    std::vector<FObjectVolume> ObjectVolumes;
};

// A timed fade of an instance (fade-in, fade-out, pause or resume).
struct FTimedFade
{
    SndTimerHandle Timer = nullptr;
    SndReal Duration = 0;
    SndReal Offset = 0;
    int32_t Curve = 0;
    bool Running() const { return Timer != nullptr; }
};

enum EInstanceKind : int32_t
{
    KindNone = 0,
    KindVoice = 1,
    KindSwitch = 2,
    KindStopNGo = 3,
    KindList = 4,
};

struct FInstance;
struct FInstanceList
{
    FInstance* First = nullptr;
    FInstance* Last = nullptr;
    int32_t Count = 0;
};

struct FInstance
{
    const _SND_tdstBlockEvent* Event = nullptr;
    void* Object = nullptr;
    int32_t TypeId = 0;
    uint32_t PlayId = 0;
    int32_t PauseCount = 0;
    int32_t Kind = KindNone;
    // Voice.
    int32_t Number = -1;
    int32_t Voice = -1;
    SndReal PitchFactor = SndRealOne;
    const _tdstBlockResourceMem* Resource = nullptr;
    SndSynthPlayRecord* Synth = nullptr;
    SndReal LastVolume = SndSilenceDb;
    // Switch: the case key and the child; StopNGo: the go child and the
    // play ids it waits for; list: the children.
    int32_t CaseKey = -2;
    FInstance* Child = nullptr;
    std::vector<uint32_t> Pending;
    FInstanceList Children;

    FTimedFade FadeIn;
    bool FadeInHeld = false;
    FTimedFade FadeOut;
    int32_t SynthKey = -1;
    int32_t SynthKind = 0;
    int32_t PauseState = 0; // 0 none, 1 resuming, 2 pausing
    FTimedFade PauseFade;

    FInstance* Next = nullptr;
    FInstance* Previous = nullptr;
    FInstanceList* Owner = nullptr;
    bool ReleaseObjectVolume = false;
    bool ObjectValid = true;
    bool Detached = false;
    bool ExtraStarted = false;
    bool ResumePending = false;
    uint32_t PassStamp = 0; // the frame pass that last processed it
    bool Busy = false;      // playing its go or case event: no stop reaches it
};

struct FListener
{
    SndMicrophone* Microphone = nullptr;
};

struct FEngine
{
    bool Started = false;
    bool PlayLayer = false;
    std::map<uint32_t, FObjectType> Types;
    FListener* Listener = nullptr;
    SndListenerCallback ListenerCallbacks[4] = {};
    FInstanceList Instances;
    // The top instances by play id, kept with the list: the frame asks
    // whether each tracked sound still plays.
    std::unordered_map<uint32_t, FInstance*> TopsByPlayId;
    // How many top instances each object plays on each type.
    std::map<std::pair<const void*, int32_t>, int32_t> TopsByObject;
    uint32_t NextPlayId = 1;
    bool Doppler = true;
    bool PassRunning = false;
    uint32_t PassStamp = 0;
    uint32_t TopReleases = 0; // top-level instances released so far
    std::vector<float*> VolumeGroups;
    uint32_t NextSynthKey = 0;
    SndParamValues MultiLayer;
    const SndEventSource* Source = nullptr;
    // Objects the game forgot while a frame pass ran: their instances go
    // when the pass reaches them, and no callback sees them again.
    std::vector<void*> Forgotten;
    bool IsForgotten(void* Object) const
    {
        for (void* Gone : Forgotten)
            if (Gone == Object)
                return true;
        return false;
    }
};

FEngine& Engine();

// Object types (types file).
FObjectType* FindType(int32_t TypeId);
// FindType that reports an unknown id (the operation then changes nothing).
FObjectType* KnownType(int32_t TypeId, const char* Operation);
void RegisterDefaultType();
void FreeTypes();
void InstallDefaultListenerCallbacks();
void UpdateListener();
// The 3D part of a record for (object, type).
void Build3D(SndEventSoundParams& Params, void* Object, int32_t TypeId);
// The event's roll-off over the record's (first step of the parameters).
void ApplyEventRollOff(SndEventSoundParams& Params, const _SND_tdstBlockEvent* Event);
bool EventRollOff(const _SND_tdstBlockEvent* Event, _RollOffParam& Out);

// Volumes (types file).
SndReal CurrentTypeVolume(FObjectType& Type);
SndReal CurrentObjectVolume(FObjectType& Type, void* Object);
void ChangeTypeVolume(FObjectType& Type, SndReal Volume, SndReal Fade, int32_t Curve);
void ChangeObjectVolume(FObjectType& Type, void* Object, SndReal Volume, SndReal Fade, int32_t Curve);
void DropObjectVolume(FObjectType& Type, void* Object);
bool HasObjectVolume(const FObjectType& Type, void* Object);

// Instances (instances file).
uint32_t NewPlayId();
void ReleaseInstance(FInstance*& Instance);
void StopAllOfObject(void* Object, int32_t TypeId, SndReal Fade, int32_t Curve);
void StopEventOfObject(void* Object, int32_t TypeId, const _SND_tdstBlockEvent* Event, SndReal Fade, int32_t Curve);
bool PlayEvent(const _SND_tdstBlockEvent* Event, void* Object, int32_t TypeId, SndReal FadeIn, int32_t Curve,
               uint32_t StartValue, int32_t SynthKind, const SndEventSoundParams* Given, FInstance*& Made);
void ComputeParameters(SndEventSoundParams& Params, FInstance& Instance);
bool IsDynamic(const FInstance& Instance);
bool Stoppable(const FInstance& Instance);
void PauseVoices(FInstance& Instance, bool Pause);
float VoiceTime(const FInstance& Instance);
bool UpdateInstance(FInstance& Instance, SndEventSoundParams& Shared);
bool KeepAlive(FInstance& Instance);
SndFadeSetting DefaultFade(int32_t Which);

// Fades of an instance.
SndReal FadeTime(const FTimedFade& Fade);
void StartFade(FTimedFade& Fade, SndReal Duration, int32_t Curve);
void EndFade(FTimedFade& Fade);
SndReal AddVolume(SndReal Volume, SndReal Offset);

} // namespace SndEv
