#pragma once
// Maps of the MAP load mode: one map per level plus the map fix that stays
// across levels, each with a standard half (file "MAPS.SM0") and, for a
// localised project, a localised half ("MAPS.LM0"). A map holds its events,
// two groups of resources with their data, and submaps whose sub-blocks
// (the sound data of samples and multitracks held in memory) are loaded
// and released while the level runs.
//
// MAPS file (little-endian): 0 version, 4 descriptor table offset,
// 8 descriptor count; descriptors of 52 bytes: fix flag, map id, map block
// offset, map block size, name (36 bytes). Map block: a 44-byte header
// (word, events, event count, first group, its count, second group, its
// count, submaps, submap count, data offset, data size), the 104-byte
// events, the first group's 120-byte resource records, the second group's
// records followed by the data area, then the rest: the submap table of
// 20-byte records (id, -1 the submap fix; offset and count of 8-byte
// resource references: editor id, offset in the sub-block; offset and count
// of 16-byte sub-blocks: id, kind, size, file offset), offsets relative to
// the rest block. Everything is checked against its block or the file.
//
// Editor ids of the mode: bit 31 the map fix, bit 30 the localised half,
// bit 29 the second resource group, bits 16-28 the group number, bits 0-15
// the index (over both groups); -2 none.

#include "sound_engine/events/SndEventBlock.h"
#include "sound_engine/project/SndProject.h"

#include <cstdint>

inline constexpr uint32_t SndMapsHeaderBytes = 12;
inline constexpr uint32_t SndMapDescriptorBytes = 52;
inline constexpr uint32_t SndMapNameBytes = 36;
inline constexpr uint32_t SndMapHeaderBytes = 44;
inline constexpr uint32_t SndSubmapRecordBytes = 20;
inline constexpr uint32_t SndSubmapReferenceBytes = 8;
inline constexpr uint32_t SndSubmapBlockBytes = 16;
inline constexpr uint32_t SndMapNoId = 0xFFFFFFFEu;

// The MAPS file of a half: "MAPS.SM0" (standard) or "MAPS.LM0" (localised).
void SndMapsFileName(bool Localised, char* Out, uint32_t Size);

bool SndMapsStart();
bool SndLoadMap(const char* Name);
bool SndUnloadCurrentMap();
bool SndUnloadMapFix();
bool SndChangeSubMap(uint32_t SubmapId);
bool SndMapsUnloadProject();
void SndReloadLocalisedMaps();

// What is loaded (tests and the engine audio).
bool SndIsMapLoaded();
bool SndIsMapFixLoaded();
const char* SndLoadedMapName();
// The loaded submap of the map (or of the fix when no map is loaded), -2 none.
uint32_t SndLoadedSubMap();
// Sub-block buffers the submaps of both records hold.
uint32_t SndMapsHeldSubBlocks();

// The mode's lookups.
void* SndMapGetBinRes(uint32_t EditorId);
void* SndMapGetBinEvent(uint32_t EditorId);
_tdstBlockResourceMem* SndMapGetResFromEdId(uint32_t EditorId);
SNDObjectHandle SndMapGetEventHandle(uint32_t EditorId);
const _tdstBlockResourceDisk* SndMapGetDiskResource(uint32_t EditorId);

// Registers the map module as the project's MAP mode.
void SndRegisterMapModule();
