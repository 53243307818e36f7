/*
 * Keeps the engine's own copy of a project's settings and tables and answers lookups on them by
 * id. SndSettingsInit must run first: until then the setters and installers return without doing
 * anything. Each installer releases the previous table, then decodes the stored records into
 * engine memory, so the project's data block can be freed afterwards and an empty table simply
 * clears. Init also registers callbacks through which the output, the voices and the texture
 * player query this data. Texture samples are filled in separately by SndResolveSoundTextures,
 * once resources can be looked up.
 */
#include "sound_engine/project/SndSettings.h"

#include "sound_engine/base/SndBytes.h"
#include "sound_engine/base/SndError.h"
#include "sound_engine/base/SndMemory.h"
#include "sound_engine/base/SndThread.h"
#include "sound_engine/streams/SndTexturePlayer.h"
#include "sound_engine/voice/SndVoiceManager.h"

#include <cstring>
#include <new>

// Resolved through the project's lookup by editor id (SndProjectFile.cpp).
const _tdstBlockResourceMem* SndProjectResourceById(uint32_t EditorId);

namespace
{

// The Set flags tell a value the project stored as 0 from one that was never stored.
struct FSettings
{
    bool Ready = false;
    uint32_t Localised = 0;
    bool LocalisedSet = false;
    uint32_t Value140 = 0;
    bool Value140Set = false;
    uint32_t StreamCount = 0;
    bool StreamCountSet = false;
    float Obstruction = 0;
    bool ObstructionSet = false;
    uint32_t Plain[6] = {};
    SndReal MaxPrefetch = 0;
    uint32_t Fades[12] = {};
    uint32_t EventNames = 0;
};

FSettings Settings;

SndReverbPreset* Reverbs = nullptr;
uint32_t ReverbCount = 0;
// Two parallel arrays over the same records: Occlusions keeps all four factors, OutputMaterials
// repeats the id, value and first three in the type the output expects. They share OcclusionCount
// and are built and freed together.
SndOcclusionRecord* Occlusions = nullptr;
uint32_t OcclusionCount = 0;
SndOcclusionMaterial* OutputMaterials = nullptr;

// The track level groups in project order.
struct FGroupNode
{
    // Next drives both the search and the release. The node owns its group, and the group owns its
    // level table.
    FGroupNode* Next;
    FGroupNode* Previous;
    SndTrackLevelGroup* Group;
};
FGroupNode* GroupHead = nullptr;
FGroupNode* GroupTail = nullptr;
uint32_t GroupCount = 0;

_tdstSoundTextureList Textures;

// Null means either a zero count or a failed allocation, so callers rule out zero first. The
// release functions free these blocks without running destructors, so T must not own anything.
template <class T>
T* AllocateArray(uint32_t Count)
{
    if (Count == 0)
        return nullptr;
    void* Block = SND_fn_pvMallocSnd(size_t(Count) * sizeof(T));
    if (!Block)
        return nullptr;
    T* Items = static_cast<T*>(Block);
    for (uint32_t Index = 0; Index < Count; ++Index)
        new (Items + Index) T();
    return Items;
}

void ReleaseReverbs()
{
    SND_fn_vFreeSnd(Reverbs);
    Reverbs = nullptr;
    ReverbCount = 0;
}

void ReleaseOcclusions()
{
    SND_fn_vFreeSnd(Occlusions);
    SND_fn_vFreeSnd(OutputMaterials);
    Occlusions = nullptr;
    OutputMaterials = nullptr;
    OcclusionCount = 0;
}

void ReleaseGroups()
{
    // Frees from the inside out: what the level table holds, the table, the group, then the node.
    // The head is moved on before the node is freed, because Next is read from it.
    while (GroupHead)
    {
        FGroupNode* Node = GroupHead;
        GroupHead = Node->Next;
        if (Node->Group)
        {
            SndVoiceManager::FreeLevelTable(Node->Group->Levels);
            SND_fn_vFreeSnd(Node->Group->Levels);
            // The group was built by placement new in engine memory, so its destructor has to be
            // called by hand to release the name string before the block goes.
            Node->Group->~SndTrackLevelGroup();
            SND_fn_vFreeSnd(Node->Group);
        }
        SND_fn_vFreeSnd(Node);
    }
    GroupTail = nullptr;
    GroupCount = 0;
}

// The subtracted bytes must equal Head in SndInstallSoundTextures; otherwise the pointer passed on
// is not the start of the block.
void ReleaseTextures()
{
    // The array block carries its count in the word before the first texture.
    if (Textures.Textures)
        SND_fn_vFreeSnd(reinterpret_cast<uint8_t*>(Textures.Textures) - alignof(_tdstSoundTexture) * 2);
    Textures.Textures = nullptr;
    Textures.Count = 0;
}

const SndReverbPreset* FindPresetForOutput(int32_t Id)
{
    return SndFindReverbEffect(Id);
}

// Searches the output's form of the materials, not the project's. The pointer is good only until
// the next install or shutdown.
const SndOcclusionMaterial* FindMaterialForOutput(int32_t Id)
{
    for (uint32_t Index = 0; Index < OcclusionCount; ++Index)
        if (OutputMaterials[Index].Id == Id)
            return &OutputMaterials[Index];
    return nullptr;
}

// On false, Ratio is left untouched, so the caller has to test the answer before using it.
bool ObstructionForOutput(float& Ratio)
{
    if (!Settings.Ready || !Settings.ObstructionSet)
        return false;
    Ratio = Settings.Obstruction;
    return true;
}

uint32_t StreamsForOutput()
{
    return SndGetStreamCount();
}

SndLevelTable* GroupForVoices(uint32_t Key)
{
    return SndFindTrackLevelGroup(Key);
}

} // namespace

// Calling it again is harmless: the stored settings are kept and the callbacks are not registered
// twice.
bool SndSettingsInit()
{
    if (Settings.Ready)
        return true;
    Settings = FSettings();
    Settings.Ready = true;
    // Static, so the pointer handed to the output stays valid after this function returns.
    static const SndOutputProject Answers = {FindPresetForOutput, FindMaterialForOutput, ObstructionForOutput,
                                             StreamsForOutput};
    SndSetOutputProject(&Answers);
    SndSetTrackLevelGroupLookup(GroupForVoices);
    // A texture player's texture: its sample and, as its maximum intensity,
    // the record's first factor.
    SndSetTextureLookup([](int32_t Handler, const _tdstBlockResourceMem*& Resource, float& Max) {
        const _tdstSoundTexture* Texture = SndFindSoundTextureById(Handler);
        if (!Texture)
            return false;
        // Hands out whatever SndResolveSoundTextures last stored, so it is useful only after that
        // has run.
        Resource = Texture->Resource;
        Max = Texture->Factors[0];
        return true;
    });
    return true;
}

// Each release also resets its count or list head, so a lookup that arrives before the callbacks
// are removed finds nothing rather than freed memory. Clearing Settings drops Ready, and the
// setters are ignored again until the next Init.
void SndSettingsShutdown()
{
    ReleaseGroups();
    ReleaseReverbs();
    ReleaseTextures();
    ReleaseOcclusions();
    Settings = FSettings();
    SndSetOutputProject(nullptr);
    SndSetTrackLevelGroupLookup(nullptr);
    SndSetTextureLookup(nullptr);
}

bool SndSettingsReady()
{
    return Settings.Ready;
}

void SndSetLocalised(uint32_t Value)
{
    if (!Settings.Ready)
        return;
    Settings.Localised = Value;
    Settings.LocalisedSet = true;
}

void SndSetMaxPrefetch(SndReal Value)
{
    if (Settings.Ready)
        Settings.MaxPrefetch = Value;
}

void SndSetStreamCount(uint32_t Value)
{
    if (!Settings.Ready)
        return;
    Settings.StreamCount = Value;
    Settings.StreamCountSet = true;
}

void SndSetObstructionFactor(float Value)
{
    if (!Settings.Ready)
        return;
    Settings.Obstruction = Value;
    Settings.ObstructionSet = true;
}

void SndSetProjectValue140(uint32_t Value)
{
    if (!Settings.Ready)
        return;
    Settings.Value140 = Value;
    Settings.Value140Set = true;
}

void SndSetPlainSettings(const uint32_t (&Words152)[6])
{
    if (!Settings.Ready)
        return;
    for (int Index = 0; Index < 6; ++Index)
        Settings.Plain[Index] = Words152[Index];
}

void SndSetFadeSettings(const uint32_t (&Words256)[12])
{
    if (!Settings.Ready)
        return;
    for (int Index = 0; Index < 12; ++Index)
        Settings.Fades[Index] = Words256[Index];
}

void SndSetEventNameSupport(uint32_t Value)
{
    if (Settings.Ready)
        Settings.EventNames = Value;
}

// Takes the sound lock, which SndProjectLanguageChanged already holds when it calls this.
bool SndIsProjectLocalised()
{
    SndSoundLockScope Lock;
    return Settings.Ready && Settings.LocalisedSet && Settings.Localised != 0;
}

// Zero stands both for a stored zero and for no value at all.
uint32_t SndGetStreamCount()
{
    return Settings.Ready && Settings.StreamCountSet ? Settings.StreamCount : 0;
}

SndReal SndGetMaxPrefetch()
{
    return Settings.Ready && Settings.StreamCountSet ? Settings.MaxPrefetch : 0;
}

bool SndHasEventNameSupport()
{
    return Settings.Ready && Settings.EventNames != 0;
}

// A Which outside 0 to 4 gives a zeroed setting.
SndFadeSetting SndGetDefaultFade(int32_t Which)
{
    // Durations at 256..276 and the curves 24 bytes later; the third pair
    // (264/288) is not a fade anybody reads.
    static const int32_t Slots[5] = {0, 1, 3, 4, 5};
    if (Which < 0 || Which > 4)
        return {};
    // Which 2, for example, maps to slot 3: its duration is word 3, stored at 268, and its curve
    // is word 9, stored at 292.
    const int32_t Slot = Slots[Which];
    return {SndReal(int32_t(Settings.Fades[Slot])), int32_t(Settings.Fades[Slot + 6])};
}

// Bytes must hold one 112-byte record. The words at 0, 4, 8, 12, 32 and 52 are signed integers,
// the one at 108 is an unsigned flag word, and the others are floats.
SndReverbPreset SndDecodeReverbEffect(const uint8_t* Bytes)
{
    SndReverbPreset Preset;
    auto Int = [&](uint32_t Offset) { return int32_t(SndLoad32(Bytes + Offset)); };
    auto Real = [&](uint32_t Offset) { return SndLoadFloat(Bytes + Offset); };
    Preset.Id = Int(0);
    Preset.Room = Int(4);
    Preset.RoomHF = Int(8);
    Preset.RoomLF = Int(12);
    Preset.RoomRolloffFactor = Real(16);
    Preset.DecayTime = Real(20);
    Preset.DecayHFRatio = Real(24);
    Preset.DecayLFRatio = Real(28);
    Preset.Reflections = Int(32);
    Preset.ReflectionsDelay = Real(36);
    Preset.ReflectionsPan = {Real(40), Real(44), Real(48)};
    Preset.Reverb = Int(52);
    Preset.ReverbDelay = Real(56);
    Preset.ReverbPan = {Real(60), Real(64), Real(68)};
    Preset.EnvironmentSize = Real(72);
    Preset.EnvironmentDiffusion = Real(76);
    Preset.EchoTime = Real(80);
    Preset.EchoDepth = Real(84);
    Preset.ModulationTime = Real(88);
    Preset.ModulationDepth = Real(92);
    Preset.HFReference = Real(96);
    Preset.LFReference = Real(100);
    Preset.AirAbsorptionHF = Real(104);
    Preset.Flags = SndLoad32(Bytes + 108);
    return Preset;
}

// Pointers from SndFindReverbEffect become invalid here, as the old array is freed before the new
// one is built. If the allocation fails, the table stays empty and the caller is not told.
void SndInstallReverbEffects(const SndStoredTable& Table)
{
    if (!Settings.Ready)
        return;
    ReleaseReverbs();
    if (!Table.Data || Table.Count == 0)
        return;
    Reverbs = AllocateArray<SndReverbPreset>(Table.Count);
    if (!Reverbs)
        return;
    // Set only once the array exists, so the search never walks a null array.
    ReverbCount = Table.Count;
    for (uint32_t Index = 0; Index < Table.Count; ++Index)
        Reverbs[Index] = SndDecodeReverbEffect(Table.Data + size_t(Index) * SndReverbRecordBytes);
}

void SndInstallOcclusionMaterials(const SndStoredTable& Table)
{
    if (!Settings.Ready)
        return;
    ReleaseOcclusions();
    if (!Table.Data || Table.Count == 0)
        return;
    Occlusions = AllocateArray<SndOcclusionRecord>(Table.Count);
    OutputMaterials = AllocateArray<SndOcclusionMaterial>(Table.Count);
    // Either allocation may have failed alone; releasing both keeps the two arrays in step.
    if (!Occlusions || !OutputMaterials)
    {
        ReleaseOcclusions();
        return;
    }
    OcclusionCount = Table.Count;
    for (uint32_t Index = 0; Index < Table.Count; ++Index)
    {
        const uint8_t* Record = Table.Data + size_t(Index) * SndOcclusionRecordBytes;
        SndOcclusionRecord& Out = Occlusions[Index];
        Out.Id = int32_t(SndLoad32(Record));
        Out.Value = int32_t(SndLoad32(Record + 4));
        // The four factors lie at 8, 12, 16 and 20, which fills the 24-byte record.
        for (int Factor = 0; Factor < 4; ++Factor)
            Out.Factors[Factor] = SndLoadFloat(Record + 8 + 4 * Factor);
        OutputMaterials[Index] = {Out.Id, Out.Value, Out.Factors[0], Out.Factors[1], Out.Factors[2]};
    }
}

// Builds a linked list with three allocations per record: group, level table and node. Only the
// name and id come from the record; the level table starts in its default state.
void SndInstallTrackLevelGroups(const SndStoredTable& Table)
{
    if (!Settings.Ready)
        return;
    ReleaseGroups();
    if (!Table.Data)
        return;
    for (uint32_t Index = 0; Index < Table.Count; ++Index)
    {
        const uint8_t* Record = Table.Data + size_t(Index) * SndSlotRecordBytes;
        auto* Group = static_cast<SndTrackLevelGroup*>(SND_fn_pvMallocSnd(sizeof(SndTrackLevelGroup)));
        auto* Levels = static_cast<SndLevelTable*>(SND_fn_pvMallocSnd(sizeof(SndLevelTable)));
        auto* Node = static_cast<FGroupNode*>(SND_fn_pvMallocSnd(sizeof(FGroupNode)));
        // None of the three blocks is linked into the list yet, so ReleaseGroups cannot reach them
        // and they are freed one by one before it clears the earlier groups.
        if (!Group || !Levels || !Node)
        {
            // A table that cannot be copied whole is left empty.
            SND_fn_vFreeSnd(Group);
            SND_fn_vFreeSnd(Levels);
            SND_fn_vFreeSnd(Node);
            ReleaseGroups();
            return;
        }
        new (Group) SndTrackLevelGroup();
        new (Levels) SndLevelTable();
        // One byte longer than the stored name and zeroed, so a name that fills its field still
        // ends.
        char Name[SndSlotNameBytes + 1] = {};
        std::memcpy(Name, Record, SndSlotNameBytes);
        Group->Id = SndLoad32(Record + SndSlotNameBytes);
        Group->Name = sndCString(Name);
        // From here on the group owns the level table, and ReleaseGroups frees it through this
        // pointer.
        Group->Levels = Levels;
        *Node = {nullptr, GroupTail, Group};
        // Appending at the tail keeps project order, which decides the outcome for duplicate ids:
        // the lookup returns the first match.
        if (GroupTail)
            GroupTail->Next = Node;
        else
            GroupHead = Node;
        GroupTail = Node;
        ++GroupCount;
    }
}

void SndInstallSoundTextures(const SndStoredTable& Table)
{
    if (!Settings.Ready)
        return;
    ReleaseTextures();
    if (!Table.Data || Table.Count == 0)
        return;
    // One block: the count word (padded to the texture's alignment) and the textures.
    const size_t Head = alignof(_tdstSoundTexture) * 2;
    auto* Block = static_cast<uint8_t*>(SND_fn_pvMallocSnd(Head + size_t(Table.Count) * sizeof(_tdstSoundTexture)));
    if (!Block)
        return;
    // The count takes the last 4 bytes of the head. With an alignment of 8, the head is 16 bytes,
    // the count sits at byte 12 and the first texture at byte 16.
    SndStore32(Block + Head - 4, Table.Count);
    Textures.Textures = reinterpret_cast<_tdstSoundTexture*>(Block + Head);
    Textures.Count = int32_t(Table.Count);
    for (uint32_t Index = 0; Index < Table.Count; ++Index)
    {
        const uint8_t* Record = Table.Data + size_t(Index) * SndTextureRecordBytes;
        // Resource is not set from the record, which holds only the sample's id;
        // SndResolveSoundTextures turns that id into a pointer later.
        _tdstSoundTexture* Texture = new (Textures.Textures + Index) _tdstSoundTexture();
        Texture->Id = int32_t(SndLoad32(Record));
        Texture->ResourceId = SndLoad32(Record + 4);
        Texture->Factors[0] = SndLoadFloat(Record + 8);
        Texture->Factors[1] = SndLoadFloat(Record + 12);
    }
}

const SndReverbPreset* SndFindReverbEffect(int32_t Id)
{
    for (uint32_t Index = 0; Index < ReverbCount; ++Index)
        if (Reverbs[Index].Id == Id)
            return &Reverbs[Index];
    return nullptr;
}

// Returns the project's form of the material, with the fourth factor that the output's form leaves
// out.
const SndOcclusionRecord* SndFindProjectOcclusionMaterial(int32_t Id)
{
    for (uint32_t Index = 0; Index < OcclusionCount; ++Index)
        if (Occlusions[Index].Id == Id)
            return &Occlusions[Index];
    return nullptr;
}

// The table returned is the group's own, not a copy, so changes made through it are seen by later
// lookups. It is freed when the groups are next installed or released.
SndLevelTable* SndFindTrackLevelGroup(uint32_t Id)
{
    for (FGroupNode* Node = GroupHead; Node; Node = Node->Next)
        if (Node->Group->Id == Id)
            return Node->Group->Levels;
    return nullptr;
}

uint32_t SndTrackLevelGroupCount()
{
    return GroupCount;
}

const _tdstSoundTexture* SndFindSoundTextureById(int32_t Id)
{
    for (int32_t Index = 0; Index < Textures.Count; ++Index)
        if (Textures.Textures[Index].Id == Id)
            return &Textures.Textures[Index];
    return nullptr;
}

// Gives access to the live list; its array pointer changes with each install.
_tdstSoundTextureList* SND_fn_pstGetSoundTextureList()
{
    return &Textures;
}

// Writes at most Size ids and returns how many were written: with 5 textures and a Size of 3 the
// answer is 3. A null Out or a Size of zero or less gives 0.
int32_t SND_fn_lGetSoundTextureIdArray(int32_t* Out, int32_t Size)
{
    int32_t Written = 0;
    for (; Out && Written < Size && Written < Textures.Count; ++Written)
        Out[Written] = Textures.Textures[Written].Id;
    return Written;
}

// Answers -2 for any name. The texture records carry an id, a resource id and two factors, but no
// name to compare with.
int32_t SND_fn_lGetSoundTextureId(const char*)
{
    return -2;
}

// Needs the textures installed and a load mode whose module can look up resources. Each call
// replaces the stored pointers, so it can be repeated when resources have moved; without a usable
// module they become null.
void SndResolveSoundTextures()
{
    for (int32_t Index = 0; Index < Textures.Count; ++Index)
        Textures.Textures[Index].Resource = SndProjectResourceById(Textures.Textures[Index].ResourceId);
}
