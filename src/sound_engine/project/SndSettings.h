#pragma once
// The project's settings and tables as the rest of the engine reads them:
// the stream count and prefetch limit, the obstruction factor, the localised
// flag, default fades, the event-name support flag, the reverb effects, the
// occlusion materials, the track level groups and the sound textures. The
// project copies them in at installation and empties them at its unload;
// stored records are decoded field by field into the native ones here.

#include "sound_engine/base/SndReal.h"
#include "sound_engine/base/SndString.h"
#include "sound_engine/output/SndOutputSeams.h"

#include <cstdint>

struct _tdstBlockResourceMem;
struct SndLevelTable;

inline constexpr uint32_t SndReverbRecordBytes = 112;
inline constexpr uint32_t SndOcclusionRecordBytes = 24;
inline constexpr uint32_t SndSlotRecordBytes = 260;
inline constexpr uint32_t SndSlotNameBytes = 256;
inline constexpr uint32_t SndTextureRecordBytes = 16;

// A stored table: Count records of the table's size at Data (null when empty).
struct SndStoredTable
{
    const uint8_t* Data = nullptr;
    uint32_t Count = 0;
};

// An occlusion material as stored: id, a level, four factors.
struct SndOcclusionRecord
{
    int32_t Id = 0;
    int32_t Value = 0;
    float Factors[4] = {};
};

struct SndTrackLevelGroup
{
    uint32_t Id = 0;
    sndCString Name;
    SndLevelTable* Levels = nullptr;
};

struct _tdstSoundTexture
{
    int32_t Id = 0;
    uint32_t ResourceId = 0;
    const _tdstBlockResourceMem* Resource = nullptr;
    float Factors[2] = {};
};

struct _tdstSoundTextureList
{
    _tdstSoundTexture* Textures = nullptr;
    int32_t Count = 0;
};

// A fade default: duration (16.16 seconds) and its curve.
struct SndFadeSetting
{
    SndReal Duration = 0;
    int32_t Curve = 0;
};

// Clears the values and flags and makes the store ready (nothing when it is).
bool SndSettingsInit();
void SndSettingsShutdown();
bool SndSettingsReady();

// The setters, in the order the project's installation calls them; each
// does nothing while the store is not ready.
void SndSetLocalised(uint32_t Value);
void SndSetMaxPrefetch(SndReal Value);
void SndSetStreamCount(uint32_t Value);
void SndSetObstructionFactor(float Value);
void SndSetProjectValue140(uint32_t Value);
void SndSetPlainSettings(const uint32_t (&Words152)[6]);
// The twelve words of the descriptor from offset 256: six durations
// (16.16), then the six curves of the same fades.
void SndSetFadeSettings(const uint32_t (&Words256)[12]);
void SndSetEventNameSupport(uint32_t Value);

// The getters; flagged ones give 0 while the store is not ready or unset.
bool SndIsProjectLocalised();
uint32_t SndGetStreamCount();
SndReal SndGetMaxPrefetch();
// The obstruction factor is read through the sound output's
// SndGetObstructionLFRatio (code 15 when never set).
bool SndHasEventNameSupport();
// Theme parts' fades (0 and 1), event instances' fade (2), the stop fade
// (3) and the volume change fade (4).
SndFadeSetting SndGetDefaultFade(int32_t Which);

void SndInstallReverbEffects(const SndStoredTable& Table);
void SndInstallOcclusionMaterials(const SndStoredTable& Table);
void SndInstallTrackLevelGroups(const SndStoredTable& Table);
void SndInstallSoundTextures(const SndStoredTable& Table);

const SndReverbPreset* SndFindReverbEffect(int32_t Id);
const SndOcclusionRecord* SndFindProjectOcclusionMaterial(int32_t Id);
SndLevelTable* SndFindTrackLevelGroup(uint32_t Id);
uint32_t SndTrackLevelGroupCount();
const _tdstSoundTexture* SndFindSoundTextureById(int32_t Id);
_tdstSoundTextureList* SND_fn_pstGetSoundTextureList();
int32_t SND_fn_lGetSoundTextureIdArray(int32_t* Out, int32_t Size);
int32_t SND_fn_lGetSoundTextureId(const char* Name);
// Every texture's resource from its editor id, through the project's lookup.
void SndResolveSoundTextures();

// Decodes a stored reverb effect (112 bytes).
SndReverbPreset SndDecodeReverbEffect(const uint8_t* Bytes);
