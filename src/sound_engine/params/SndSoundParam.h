#pragma once
// Sound parameters: the public record the event engine describes a sound
// with (_SoundParam) and the private one a channel applies
// (_PrivateSoundParam): a pitch factor, a level in decibels and a position
// in the output's format (stereo pan, pan with Dolby surround, or an angle
// around the listener). The first microphone of the list is the listener.
// Beside them: virtual speaker positions and occlusion.

#include "sound_engine/base/SndReal.h"
#include "sound_engine/math/SndVolume3D.h"

#include <cstdint>

struct _tdstBlockResourceMem;

enum _tdePositionFormat : int32_t
{
    SndPositionPan = 0,
    SndPositionPanDolby = 1,
    SndPositionAngle = 2,
};

enum ESndParamFlags : uint8_t
{
    SndParamNotPositioned = 1, // the record is taken as it stands
    SndParamNoDoppler = 2,     // also the routed bit of a track's block
    SndParamOwnRollOff = 4,    // the record's roll-off applies
};

// Occlusion data: up to two paths of up to five materials each, and the
// obstruction of the direct path (0 open to 1 closed).
struct SndOcclusionData
{
    struct Material
    {
        int32_t Id;
        float Thickness;
    };
    struct Path
    {
        float Weight;
        int32_t MaterialCount;
        Material Materials[5];
    };
    int32_t PathCount = 0;
    Path Paths[2] = {};
    float Obstruction = 0;

    bool operator==(const SndOcclusionData& Other) const;
};

struct SndMicrophone
{
    _SND_tdstVectorFloat Position;
    _SND_tdstVectorFloat Velocity;
    _SND_tdstVectorFloat Front;
    _SND_tdstVectorFloat Side;
    int32_t Placeholder;
    SndMicrophone* Next;
    SndMicrophone* Previous;
};

// The 48 bytes a microphone takes from the game: four vectors.
struct SndMicrophoneData
{
    _SND_tdstVectorFloat Position, Velocity, Front, Side;
};

struct SndMicrophoneLink
{
    SndMicrophone* Microphone = nullptr;
    int32_t Enabled = 0;
};

// The play-request tables a routed track may read by its index.
struct SndSpeakerEntry
{
    _SND_tdstVectorFloat Position;
    int32_t Key;
};
struct SndOcclusionEntry
{
    SndOcclusionData Data;
    int32_t Key;
};
struct SndRollOffEntry
{
    int32_t Key;
    _RollOffParam RollOff;
};
inline constexpr int32_t SndPlayTableEntries = 8;

inline constexpr uint32_t SndSwitchBlockWords = 15;

struct _SoundParam
{
    SndReal Pitch = SndRealOne;
    SndReal Volume = 0;
    uint8_t Pan = 64;
    _SND_tdstVectorFloat Position = {};
    _SND_tdstVectorFloat Velocity = {};
    uint8_t Flags = SndParamNotPositioned;
    int32_t MicrophoneCount = 0;
    SndOcclusionData Occlusion;
    SndMicrophoneLink Link;
    _RollOffParam RollOff = {SndRollOffDefault, SndRollOffDefault, SndRollOffDefault, SndRollOffDefault};
    // The wave marker request: callback id (-1: none wanted) and user value.
    int32_t MarkerId = -1;
    uint32_t MarkerValue = 0;
    // The resource notification's callback key and caller words.
    uint32_t NotifyKey = 0;
    uint32_t NotifyWords[3] = {};
    int32_t SpeakerCount = 0;
    SndSpeakerEntry Speakers[SndPlayTableEntries] = {};
    int32_t OcclusionCount = 0;
    SndOcclusionEntry Occlusions[SndPlayTableEntries] = {};
    int32_t RollOffCount = 0;
    SndRollOffEntry RollOffs[SndPlayTableEntries] = {};
    // The switch block: word 0 nonzero when the play carries switch values,
    // then the value of each switch variable (index 0 at word 1).
    uint32_t Switches[SndSwitchBlockWords] = {};
};

struct _PrivateSoundParam
{
    SndReal Pitch = SndRealOne;
    SndReal Volume = 0;
    _tdePositionFormat Format = SndPositionPan;
    uint8_t Pan = 64;
    uint8_t Dolby = 0;
    int32_t Angle = 0;
};

// The last occlusion data of a channel and its attenuation.
struct SndOcclusionCache
{
    SndOcclusionData Data;
    SndReal Attenuation = 0;
};

void SND_fn_vSndParToPrivSndPar(const _SoundParam* Source, _PrivateSoundParam* Out, _tdePositionFormat Format);
void SND_fn_vBestConvertionForSndParToPrivSndPar(const _SoundParam* Source, _PrivateSoundParam* Out,
                                                  _tdePositionFormat Format, const _tdstBlockResourceMem* Resource,
                                                  int32_t Track);
SndReal SND_fn_rGetNormeSxd(const _SoundParam* Source);

int32_t SndParamInit();
// Empties the microphone list (the end of a project, and the tests).
void SndParamShutdown();
SndMicrophone* SndCreateMicrophone(const SndMicrophoneData* Data);
void SndUpdateMicrophone(SndMicrophone* Microphone, const SndMicrophoneData* Data);
void SndDeleteMicrophone(SndMicrophone* Microphone);
SndMicrophone* SndFirstMicrophone();
_SND_tdstVectorFloat SndGetListenerPosition();
_SND_tdstVectorFloat SndGetSpeakerPosition(int32_t AngleIndex, int32_t Kind);
const int32_t* SndGetRoutingRecord();

// The attenuation of an occlusion material (Part of the project settings);
// until the project installs its lookup every material id is unknown.
using SndOcclusionMaterialLookup = bool (*)(int32_t Id, float& Attenuation);
void SndSetOcclusionMaterialLookup(SndOcclusionMaterialLookup Lookup);
float SndComputeOcclusion(const SndOcclusionData& Data);
void SndApplyOcclusion(SndOcclusionCache& Cache, _SoundParam& Source);
