#pragma once
// Theme resources (type 5): interactive music made of parts (samples,
// multitracks or silences) with an optional transition part, which the
// theme manager plays one after another. This converts a theme's stored
// record, resolves its parts, checks that its sections are well formed,
// answers its queries, starts its plays through the theme manager and
// gives type 5's play operations.
//
// Stored words beside the common head (little-endian): 12 parts table
// offset (in the data block), 24 first theme word, 28 first part, 32
// play-once word, 36 duration (float), 40 word, 44 part count, 48
// transition part offset (-1 none), 52 and 60 the two time settings (16.16
// seconds, -1.0 takes the project's default) with their companion words at
// 56 and 64, 68, 72 and 76 words. A part is 20 bytes: resource editor id,
// opens-a-section word, closes-a-section word, two words of the theme
// manager.

#include "sound_engine/plays/SndResourcePlay.h"

#include <cstdint>

inline constexpr uint32_t SndThemePartBytes = 20;

// Registers the conversion and queries of type 5, and its plays.
void SndRegisterThemeType();
void SndRegisterThemePlays();

int32_t SndThemeFix(const _tdstBlockResourceDisk& Disk, _tdstBlockResourceMem& Mem, const SndDataBlock& Block);
int32_t SndThemeCheckParts(const _tdstBlockResourceMem& Mem);
void SndThemeGetStatusBits(const _tdstBlockResourceMem& Mem, uint32_t& Bits);
// The theme manager's voice, or -1 (a part not loaded, or no manager).
int32_t SndThemePlay(int32_t StartValue, const _tdstBlockResourceMem* Mem, const _SoundParam* Params);

// The one theme manager, from the play layer's start to its stop.
void SndThemeManagerCreate();
void SndThemeManagerDestroy();
bool SndThemeManagerExists();
