#pragma once
// The sound project: the root of all sound data. One project file, the
// project name + ".SP" + the platform letter, holds a 324-byte descriptor
// (settings, table offsets and counts, the load mode text) and a data block
// with the tables and the SndToc. Loading reads and checks it, decodes the
// descriptor field by field, checks every table against the data block,
// hands the tables to their owners and selects the load mode; the lookups
// of events and resources by editor id then go to the module of that mode.
//
// Stored descriptor (little-endian words): 0 version, 4 name length (32),
// 8..135 load mode text, 136 localised, 140 a setting, 144 stream count,
// 148 obstruction factor (float), 152..172 six settings, 176 data block
// offset, 180 its size, 184 maximum prefetch (16.16), 188..223 five table
// pairs (offset, count): reverb effects (112-byte records), occlusion
// materials (24), slot lists (260), sound textures (16), bank sets (48,
// each with its 44-byte entries at its offset 40 and count 44), 228 SndToc
// size, 232 SndToc offset, 236 renderer kind (2: two pairs at 240 and 248),
// 256..300 twelve settings, 304..316 default roll-off (16.16, -1 unset),
// 320 event-name support flag.

#include "sound_engine/base/SndReal.h"
#include "sound_engine/objects/SndObjectManager.h"
#include "sound_engine/project/SndSettings.h"

#include <cstddef>
#include <cstdint>

inline constexpr uint32_t SndProjectDescriptorBytes = 324;
inline constexpr uint32_t SndProjectNameLength = 32;
inline constexpr uint32_t SndEngineVersionWord = (24u << 16) + 6u;
inline constexpr uint32_t SndBankSetRecordBytes = 48;
inline constexpr uint32_t SndBankSetEntryBytes = 44;
inline constexpr uint32_t SndBankSetNameBytes = 36;

// Writes the platform letter ("0") and answers true.
bool SndGetPlatformLetter(char* Letter);

// A bank set of the project, decoded: its name and its entries' names.
struct SndStoredBankSet
{
    char Name[SndBankSetNameBytes + 1] = {};
    const uint8_t* Entries = nullptr; // SndBankSetEntryBytes each, names first
    uint32_t EntryCount = 0;
};

// The descriptor decoded; tables point into the data block once relocated.
struct SndProjectDescriptor
{
    uint32_t Version = 0;
    uint32_t NameLength = 0;
    char LoadMode[128] = {}; // zero-terminated within the 128 bytes
    uint32_t Localised = 0;
    uint32_t Value140 = 0;
    uint32_t StreamCount = 0;
    float Obstruction = 0;
    uint32_t Settings152[6] = {};
    uint32_t DataOffset = 0;
    uint32_t DataSize = 0;
    SndReal MaxPrefetch = 0;
    struct FPair
    {
        uint32_t Offset = 0;
        uint32_t Count = 0;
    };
    FPair Reverbs, Occlusions, Slots, Textures, BankSets;
    uint32_t TocSize = 0;
    uint32_t TocOffset = 0;
    uint32_t RendererKind = 0;
    FPair RendererPairs[2];
    uint32_t Settings256[12] = {};
    SndReal RollOff[4] = {};
    uint32_t EventNames = 0;

    // After SND_LoadProject: the tables inside the data block.
    const uint8_t* DataBase = nullptr;
    SndStoredTable ReverbTable, OcclusionTable, SlotTable, TextureTable;
    SndStoredBankSet* BankSetTable = nullptr; // owned (sound engine memory)
    uint32_t BankSetCount = 0;
    const uint8_t* Toc = nullptr;
    SndStoredTable RendererTables[2];
};

// Decodes the 324 stored bytes.
void SndDecodeProjectDescriptor(const uint8_t* Bytes, SndProjectDescriptor& Out);
// Releases what SND_LoadProject made (the bank set array).
void SndReleaseProjectTables(SndProjectDescriptor& Descriptor);

// The module of a load mode: the map module, the bank module or the
// object manager register theirs; a mode without a module cannot start.
struct SndLoadModeModule
{
    bool (*Start)() = nullptr;
    bool (*UnloadProject)() = nullptr;
    void (*ReloadLocalised)() = nullptr;
    void* (*GetBinRes)(uint32_t EditorId) = nullptr;
    void* (*GetBinEvent)(uint32_t EditorId) = nullptr;
    _tdstBlockResourceMem* (*GetResFromEdId)(uint32_t EditorId) = nullptr;
    SNDObjectHandle (*GetEventHandle)(uint32_t EditorId) = nullptr;
    // The editor id (first word) of the block a handle names.
    uint32_t (*EditorIdOfHandle)(SNDObjectHandle Handle) = nullptr;
};
void SndRegisterLoadModeModule(ESndLoadMode Mode, const SndLoadModeModule* Module);

// What the project tells the voice layer: the renderer's block (refused
// with 0) and the project's arrival (1 accepted) and departure. The engine
// audio installs the voice manager's answers; without them the block is
// accepted and the project arrival answered 1.
struct SndProjectVoiceHooks
{
    int32_t (*RendererBlock)(uint32_t Kind, const SndStoredTable* Tables) = nullptr;
    int32_t (*ProjectLoaded)() = nullptr;
    void (*ProjectGone)() = nullptr;
};
void SndSetProjectVoiceHooks(const SndProjectVoiceHooks* Hooks);

// The descriptor's owners of the bank sets (the bank module) and of the
// default roll-off (the event engine); none installed: not handed over.
using SndBankSetsHook = void (*)(const SndStoredBankSet* Sets, uint32_t Count);
using SndDefaultRollOffHook = void (*)(const float (&Distances)[4]);
void SndSetBankSetsHook(SndBankSetsHook Hook);
void SndSetDefaultRollOffHook(SndDefaultRollOffHook Hook);

bool SndLoadProjectFile(const char* ProjectName);
int32_t SND_LoadProject(SndProjectDescriptor* Descriptor, const uint8_t* Data);
int32_t SndInstallProject(SndProjectDescriptor* Descriptor);
bool SndUnloadProject();
int32_t SND_fn_vSetProjectDataLoadMode(int32_t Mode);
bool SndIsProjectInitialized();
void SndProjectLanguageChanged();
// The kept project name (for the event tables' file name).
const char* SndGetProjectName();

void* SND_fn_pGetBinRes(uint32_t EditorId);
void* SND_fn_pGetBinEvent(uint32_t EditorId);
_tdstBlockResourceMem* SND_fn_pstGetResFromEdIdSnd(uint32_t EditorId);
SNDObjectHandle SND_fn_hGetSoundEventHandleFromEditorId(uint32_t EditorId);
SNDObjectHandle SND_fn_hGetSoundEventHandleFromSectionName(const char* Name);
uint32_t SND_fn_ulGetEditorIdFromSoundEventName(const char* Name);
// Event groups are not kept by this sound engine: both answer 0.
uint32_t SND_fn_ulGetNumberOfSoundEventInGroup(const char* Group);
uint32_t SND_fn_ulGetListOfSoundEventNameInGroup(const char* Group, char* Names, uint32_t Count);
uint32_t SndGetEditorIdFromHandle(SNDObjectHandle Handle);

// Back to a fresh process: no project, mode unset, no modules (tests).
void SndResetProject();
