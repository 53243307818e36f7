#pragma once
// What the surround ambience does with sound: it spawns its eight speakers,
// follows the local player's pawn, plays the listener's zone on the near
// set and, close to an ambiance splitter, the far zone on the other set
// with a cubic volume curve over the splitter's range. Every sound and
// volume goes through FAmbienceAudio, which the engine's audio subsystem
// answers (nothing is played without one).

#include "object/objects/NativeTables.h"

#include <cstdint>

class AActor;
class AAmbianceSplitter;
class ASpeaker;
class ASurroundAmbience;
class UObject;

// The audio the speakers play through, in slot 7 with no offset.
class FAmbienceAudio
{
public:
    virtual ~FAmbienceAudio() = default;
    // False when the speaker's engine has no audio subsystem (sound off).
    virtual bool HasAudio(AActor* Speaker) = 0;
    virtual void Play(AActor* Speaker, UObject* Sound) = 0;
    virtual void Stop(AActor* Speaker, UObject* Sound) = 0;
    virtual void SetVolume(AActor* Speaker, float Decibels) = 0;
};
// Null: the engine's audio subsystem.
void SetAmbienceAudio(FAmbienceAudio* Audio);

// The silence of a speaker's volume, in decibels.
inline constexpr float AmbienceSilence = -96.0f;
// Half the side of the square the speakers stand on, and the distance from
// a splitter at which the cross-over starts.
inline constexpr float AmbienceCornerOffset = 100.0f;
inline constexpr float AmbienceCrossOverStart = 100.0f;

// Installs the ambience's tick on its record (the registration does, so a
// server runs it too and plays nothing).
void InstallSurroundAmbience();
const FNativeFunctionRow* GetSurroundAmbienceNativeRows(int32_t& Count);

// The native bodies and the tick, for the rows and the tests.
void SurroundAmbiencePostBeginPlay(ASurroundAmbience* Ambience);
void PlayOn4Speakers(ASurroundAmbience* Ambience, UObject* const Sounds[4]);
bool TickSurroundAmbience(ASurroundAmbience* Ambience, float DeltaSeconds, int32_t TickType);
// Plays the sound on the speaker when it changed, and sends the volume
// (plus the speaker's offset) when it changed.
void SetSpeakerSound(UObject* Sound, ASpeaker* Speaker, float Volume);
void StartSpeaker(ASpeaker* Speaker, int32_t Index, UObject* Sound);
// Marks the two set-A speakers nearest to the splitter's far side.
void ChooseFacingSpeakers(ASurroundAmbience* Ambience, AAmbianceSplitter* Splitter);
// The cross-over volumes at a distance from the splitter (decibels).
float FarZoneVolume(float Distance, float Range, float Curve, float FarVolume);
float SideVolume(float Distance, float Range, float Curve, float FarVolume);
// Forgets the fade state all ambiences share (tests).
void ResetAmbienceFadeForTests();
