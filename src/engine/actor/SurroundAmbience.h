#pragma once
// Zone ambience played around the listener: the surround ambience follows
// the local player's pawn and keeps eight speakers at the corners of a
// square around it (two sets of four); ambiance splitters stand where zones
// meet, so that near one the second set plays the far zone. The records
// live here; what they do with sound (the tick, the natives) belongs to the
// engine's audio, which installs the tick at start-up. Without it the
// ambience ticks as a plain actor.

#include "core/Array.h"
#include "engine/actor/Actor.h"

#include <cstdint>

class AAmbianceSplitter;
class ASpeaker;
class AZoneInfo;
class FSerializer;

// AmbienceFlags bits.
inline constexpr uint32_t AmbienceFlag_Started = 0x1;
inline constexpr uint32_t AmbienceFlag_SetANear = 0x2; // set A carries the near zone (else set B)

// SpeakerFlags bits.
inline constexpr uint32_t SpeakerFlag_Playing = 0x1;
inline constexpr uint32_t SpeakerFlag_FacesFarSide = 0x2;
inline constexpr uint32_t SpeakerFlag_FollowsFade = 0x4;

// One side of a splitter: how the far zone comes in on that side.
struct FSplitterSide
{
    float SideFadeInTime = 0.0f;
    uint8_t bSideFlag1 = 0;
    float SideFadeOutTime = 0.0f;
    uint8_t bSideFlag2 = 0;
    float VolumeCurve = 0.0f; // decibels at the far end of the range
    float SideValue = 0.0f;
};

class ASurroundAmbience : public AActor
{
    MG_DECLARE_CLASS(ASurroundAmbience, AActor, u"SurroundAmbience")

public:
    static constexpr int32_t SpeakerCount = 8; // 0-3 set A, 4-7 set B

    ASurroundAmbience();
    void SerializeContents(FSerializer& Ar) override;
    // The ambience's update through the installed tick, which decides
    // whether the actor's own tick follows.
    int32_t TickActor(float DeltaSeconds, int32_t TickType) override;
    int32_t ClearDestroyedNativeReferences() override;

    ASpeaker* Speakers[SpeakerCount] = {};
    uint32_t AmbienceFlags = 0;
    AZoneInfo* CurrentZone = nullptr;
    AZoneInfo* PreviousZone = nullptr;
    // The copy of the chosen splitter side.
    float SideFadeInTime = 0.0f;
    float SideFadeOutTime = 0.0f;
    uint8_t bSideFlag1 = 0;
    uint8_t bSideFlag2 = 0;
    float VolumeCurve = 0.0f;
    float SideValue = 0.0f;
    float ExtraGain = 0.0f;
    uint32_t UnusedWords[2] = {};
    float FadeLevel = 0.0f; // 0..1
    AAmbianceSplitter* NearestSplitter = nullptr;
    TArray<AAmbianceSplitter*> Splitters; // every splitter of the level
    uint8_t bFadeSpeakers = 0;
};

class AAmbianceSplitter : public AActor
{
    MG_DECLARE_CLASS(AAmbianceSplitter, AActor, u"AmbianceSplitter")

public:
    AAmbianceSplitter() = default;
    void SerializeContents(FSerializer& Ar) override;
    // The actor's handling, then the editor icon that shows the split axis.
    void NotifyPropertyChanged(int32_t Reserved, UObject* Changed, int32_t Reserved2, int32_t ElementIndex) override;
    int32_t ClearDestroyedNativeReferences() override;

    TArray<AZoneInfo*> ZonesA;
    TArray<AZoneInfo*> ZonesB;
    TArray<UObject*> GainList;
    float RangeA = 0.0f;
    float RangeB = 0.0f;
    FSplitterSide SideA;
    FSplitterSide SideB;
    uint8_t SplitAxis = 0; // 0 X, 1 Y, 2 Z
    float ExtraGain = 0.0f;
    uint8_t bFadeSpeakers = 0;
    uint32_t IconWord = 0; // bit 0: bAltIcon
};

class ASpeaker : public AActor
{
    MG_DECLARE_CLASS(ASpeaker, AActor, u"Speaker")

public:
    ASpeaker();
    void SerializeContents(FSerializer& Ar) override;
    int32_t ClearDestroyedNativeReferences() override;

    ASurroundAmbience* Ambience = nullptr;
    UObject* Sound = nullptr; // the sound it plays, or none
    float Volume = 0.0f;      // the volume last sent
    float Distance = 0.0f;
    uint32_t SpeakerFlags = 0;
    float FadeLevel = 0.0f;
    int32_t SpeakerIndex = 0;  // 0-3
    float VolumeOffset = 0.0f; // decibels added to every volume
};

// The ambience's update; returns whether the actor's own tick runs after it.
using FSurroundAmbienceTick = bool (*)(ASurroundAmbience* Ambience, float DeltaSeconds, int32_t TickType);
extern FSurroundAmbienceTick GSurroundAmbienceTick;

// The splitter's editor icon for its axis: "Engine.ic_X" .. "Engine.ic_Z",
// the "ic_V_" ones with bAltIcon; null for another axis.
const char16_t* SplitterIconPath(uint8_t SplitAxis, bool bAltIcon);
