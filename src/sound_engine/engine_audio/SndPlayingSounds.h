#pragma once
// The engine audio's records of the sounds it plays for actors: one record
// per tracked play (the sound, its actor, the play id the sound engine or
// sound propagation returned, the slot it played in), the frozen emitters
// that keep a destroyed actor's sounds where the actor was, and explicit
// positions given with a play. These live in memory only, so they hold
// native pointers.

#include "core/math/Vector.h"
#include "sound_engine/events/SndEventEngine.h"

#include <cstdint>

class AActor;
class AZoneInfo;
class USound;

// A destroyed actor's position and motion, shared by every record of it.
struct FSoundEmitter
{
    AActor* Actor = nullptr; // the sound object the sounds still play on
    float Reserved[2] = {};  // the first record's saturation and background distances
    uint32_t Unset[2] = {};
    FVector Location;
    FVector Velocity;
    AZoneInfo* Zone = nullptr;
    int32_t RefCount = 0;
};

// A position given with a play (engine units).
struct FSoundLocation
{
    AActor* Actor = nullptr;
    float X = 0.f, Y = 0.f, Z = 0.f;
};

struct FPlayingSound
{
    USound* Sound = nullptr;
    AActor* Actor = nullptr; // cleared when the actor is forgotten
    void* Reserved0 = nullptr;
    int32_t PlayId = -1;
    SNDObjectHandle Event = 0;
    _SND_tdstRollOffParam RollOff{};
    uint32_t Reserved1 = 0;
    float StartTime = 0.f;
    int32_t Slot = 0;
    int32_t bDetached = 0;
    FSoundEmitter* Emitter = nullptr;
    FSoundLocation* Location = nullptr;
    uint32_t Reserved2[4] = {};
    int32_t bNearestCandidate = 0; // 0 or 2
    int32_t NotPositioned = 0;
    int32_t Category = 0;
};

// The play slots of the engine's sounds.
enum ESoundSlot : int32_t
{
    SoundSlot_Music = 3,
    SoundSlot_Propagated = 4,
    SoundSlot_Positional = 5,
    SoundSlot_Ambient = 6,
    SoundSlot_AmbientPositional = 7,
    SoundSlot_Ambient2 = 8,
    SoundSlot_Interface = 9,
};

// What the engine audio reads of a sound resource: its four stored values
// are the flags word, the category word, the editor id of its event and a
// spare word; the radius lives in its runtime bytes (the level's ambient
// sounds fill it).
namespace SndSoundRecord
{
inline constexpr uint32_t FlagNearestCandidate = 0x2;
inline constexpr uint32_t FlagForceMusicSlot = 0x8;

uint32_t Flags(const USound* Sound);
int32_t Category(const USound* Sound);
uint32_t EventEditorId(const USound* Sound);
float Radius(const USound* Sound);
void SetRadius(USound* Sound, float Radius);
// The text of the sound's object name.
bool NameContains(const USound* Sound, const char16_t* Text);
} // namespace SndSoundRecord

// Seconds on the sound's clock (the performance counter).
float SndSecondsNow();
