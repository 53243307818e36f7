/*
 * Brings a sound project file into memory and switches the engine over to it. SndLoadProjectFile
 * reads the stored descriptor and the data block, SND_LoadProject turns stored offsets into
 * checked pointers, and SndInstallProject hands the tables to their owners and starts the module
 * of the load mode. Lookups by editor id are then forwarded to the module that CurrentModule picks
 * from the global load mode. Modules and hooks have to be registered before a load to take part in
 * it. On the file path the data block and the bank set array live only as long as the load itself.
 */
#include "sound_engine/project/SndProject.h"

#include "sound_engine/base/SndBytes.h"
#include "sound_engine/base/SndError.h"
#include "sound_engine/base/SndMemory.h"
#include "sound_engine/base/SndResult.h"
#include "sound_engine/base/SndString.h"
#include "sound_engine/base/SndThread.h"
#include "sound_engine/io/SndDataDirectories.h"
#include "sound_engine/io/SndFile.h"
#include "sound_engine/io/SndToc.h"
#include "sound_engine/project/SndEventNames.h"

#include <cstdio>
#include <cstring>
#include <new>

namespace
{

constexpr uint32_t ProjectNameBytes = 36;

// Set only after the last step of SndInstallProject has passed. It blocks a second install and
// gates unloading, language changes and event handle lookups.
bool Initialised = false;
bool ModeSet = false;
// Room for 36 characters and a terminator, though only names of up to 32 characters are loaded. A
// name of 33 to 36 characters is stored here and then refused.
char ProjectName[ProjectNameBytes + 1] = {};
// Indexed directly by the load mode. The pointers are borrowed, so a registered module must stay
// alive until it is replaced or reset.
const SndLoadModeModule* Modules[3] = {};
SndProjectVoiceHooks VoiceHooks;
SndBankSetsHook BankSetsHook = nullptr;
SndDefaultRollOffHook RollOffHook = nullptr;

// The range check keeps a mode outside bank to atomic from indexing past the array. Null therefore
// means either such a mode or a mode nobody registered, and callers have to handle both.
const SndLoadModeModule* CurrentModule()
{
    const ESndLoadMode Mode = SndGetLoadMode();
    return Mode >= SndLoadModeBank && Mode <= SndLoadModeAtomic ? Modules[Mode] : nullptr;
}

const char* CorruptRead = "ERROR: Error reading, project file is corrupted.";

// Reports the first mismatch and stops. It touches no state, so it can run before the data block
// is read and again in SndInstallProject, which may be called with a descriptor that did not come
// from a file.
bool CheckDescriptor(const SndProjectDescriptor& Descriptor)
{
    if (Descriptor.Version != SndEngineVersionWord)
    {
        SND_fn_vDisplayError(SndErrReadFile,
                             "ERROR: Obsolete project file; RIVO's version and project's version doesn't match.");
        return false;
    }
    if (Descriptor.NameLength != SndProjectNameLength)
    {
        SND_fn_vDisplayError(
            SndErrReadFile,
            "ERROR: Obsolete project file; RIVO's name length and project's name length doesn't match.");
        return false;
    }
    // The language must be set before a localised project is loaded; refusing here happens before
    // any table is handed over.
    if (Descriptor.Localised && SND_fn_csGetCurrentLangDirectory().GetLength() == 0)
    {
        SND_fn_vDisplayError(SndErrReadFile, "ERROR: This project is localised and you have not set any language.");
        return false;
    }
    return true;
}

// A table of Count records at Offset of the data block, checked against it.
bool Relocate(const SndProjectDescriptor::FPair& Pair, uint32_t RecordBytes, const SndProjectDescriptor& Descriptor,
              SndStoredTable& Out)
{
    // Cleared first, so a refused or empty pair leaves no pointer from an earlier block.
    Out = {};
    // An empty pair succeeds whatever its offset says, and without a data block each table counts
    // as empty. SND_LoadProject still refuses a null block later, because the SndToc needs one.
    if (Pair.Count == 0 || !Descriptor.DataBase)
        return true;
    // For example, 3 reverb records of 112 bytes at offset 64 fill bytes 64 to 399, so the data
    // block must hold at least 400 bytes.
    if (!SndRangeInside(Pair.Offset, Pair.Count, RecordBytes, Descriptor.DataSize))
        return false;
    Out = {Descriptor.DataBase + Pair.Offset, Pair.Count};
    return true;
}

// Bank sets need two levels of relocation: the table itself, then the entry list each record
// points to. The decoded array is allocated here and owned by the descriptor, while the entries
// stay in the data block and are only pointed at.
bool RelocateBankSets(SndProjectDescriptor& Descriptor)
{
    SndStoredTable Sets;
    if (!Relocate(Descriptor.BankSets, SndBankSetRecordBytes, Descriptor, Sets))
        return false;
    if (Sets.Count == 0)
        return true;
    auto* Table = static_cast<SndStoredBankSet*>(SND_fn_pvMallocSnd(sizeof(SndStoredBankSet) * Sets.Count));
    if (!Table)
        return false;
    for (uint32_t Index = 0; Index < Sets.Count; ++Index)
    {
        const uint8_t* Record = Sets.Data + size_t(Index) * SndBankSetRecordBytes;
        SndStoredBankSet& Set = *new (Table + Index) SndStoredBankSet();
        // Set.Name is one byte longer than the stored name and starts zeroed, so a name filling
        // its 36 bytes is still terminated.
        std::memcpy(Set.Name, Record, SndBankSetNameBytes);
        // Entry offsets count from the start of the data block, not from the record, which is why
        // the same Relocate serves both levels.
        const SndProjectDescriptor::FPair Entries = {SndLoad32(Record + 40), SndLoad32(Record + 44)};
        SndStoredTable EntryTable;
        if (!Relocate(Entries, SndBankSetEntryBytes, Descriptor, EntryTable))
        {
            // The descriptor has not received the array yet, so it must be freed here;
            // SndReleaseProjectTables could not reach it.
            SND_fn_vFreeSnd(Table);
            return false;
        }
        Set.Entries = EntryTable.Data;
        Set.EntryCount = EntryTable.Count;
    }
    // Published only when each set has been checked, so the descriptor never holds a half-filled
    // array.
    Descriptor.BankSetTable = Table;
    Descriptor.BankSetCount = Sets.Count;
    return true;
}

const char* ModeText(const SndProjectDescriptor& Descriptor)
{
    return Descriptor.LoadMode;
}

} // namespace

// Letter may be null; the answer is the same without it.
bool SndGetPlatformLetter(char* Letter)
{
    if (Letter)
        *Letter = '0';
    return true;
}

// Bytes must hold the full 324 bytes, as the last word is read at 320. Out is overwritten with
// defaults first, so a descriptor that still owns a bank set array has to go through
// SndReleaseProjectTables before it is reused here. Offsets are only copied; nothing is checked
// until SND_LoadProject.
void SndDecodeProjectDescriptor(const uint8_t* Bytes, SndProjectDescriptor& Out)
{
    Out = SndProjectDescriptor();
    auto Word = [&](uint32_t Offset) { return SndLoad32(Bytes + Offset); };
    Out.Version = Word(0);
    Out.NameLength = Word(4);
    std::memcpy(Out.LoadMode, Bytes + 8, sizeof(Out.LoadMode));
    // The stored text may fill its 128 bytes without a terminator, so the last byte is forced to
    // zero before the mode is compared as a string.
    Out.LoadMode[sizeof(Out.LoadMode) - 1] = 0;
    Out.Localised = Word(136);
    Out.Value140 = Word(140);
    Out.StreamCount = Word(144);
    Out.Obstruction = SndLoadFloat(Bytes + 148);
    for (int Index = 0; Index < 6; ++Index)
        Out.Settings152[Index] = Word(152 + 4 * Index);
    Out.DataOffset = Word(176);
    Out.DataSize = Word(180);
    Out.MaxPrefetch = SndReal(int32_t(Word(184)));
    SndProjectDescriptor::FPair* Pairs[5] = {&Out.Reverbs, &Out.Occlusions, &Out.Slots, &Out.Textures, &Out.BankSets};
    // The pairs lie 8 bytes apart in the order of the array above: index 4, the bank sets, reads
    // its offset at 220 and its count at 224.
    for (int Index = 0; Index < 5; ++Index)
        *Pairs[Index] = {Word(188 + 8 * Index), Word(192 + 8 * Index)};
    Out.TocSize = Word(228);
    Out.TocOffset = Word(232);
    Out.RendererKind = Word(236);
    Out.RendererPairs[0] = {Word(240), Word(244)};
    Out.RendererPairs[1] = {Word(248), Word(252)};
    for (int Index = 0; Index < 12; ++Index)
        Out.Settings256[Index] = Word(256 + 4 * Index);
    for (int Index = 0; Index < 4; ++Index)
        Out.RollOff[Index] = SndReal(int32_t(Word(304 + 4 * Index)));
    Out.EventNames = Word(320);
}

// The pointer and count are reset as well, so calling this again on the same descriptor does not
// free the array twice.
void SndReleaseProjectTables(SndProjectDescriptor& Descriptor)
{
    SND_fn_vFreeSnd(Descriptor.BankSetTable);
    Descriptor.BankSetTable = nullptr;
    Descriptor.BankSetCount = 0;
}

// A mode outside the range is ignored, and a null module removes the registration.
void SndRegisterLoadModeModule(ESndLoadMode Mode, const SndLoadModeModule* Module)
{
    if (Mode >= SndLoadModeBank && Mode <= SndLoadModeAtomic)
        Modules[Mode] = Module;
}

// The hooks are copied, so the caller's struct need not outlive the call. Null puts the empty
// defaults back.
void SndSetProjectVoiceHooks(const SndProjectVoiceHooks* Hooks)
{
    VoiceHooks = Hooks ? *Hooks : SndProjectVoiceHooks();
}

void SndSetBankSetsHook(SndBankSetsHook Hook)
{
    BankSetsHook = Hook;
}

void SndSetDefaultRollOffHook(SndDefaultRollOffHook Hook)
{
    RollOffHook = Hook;
}

// Works on a decoded descriptor and a block the caller keeps owning. The tables point into Data,
// so it must stay allocated and unchanged while the descriptor is used. Each failure path releases
// the bank set array again.
int32_t SND_LoadProject(SndProjectDescriptor* Descriptor, const uint8_t* Data)
{
    SndSoundLockScope Lock;
    if (!Descriptor)
        return SndE_FAIL;
    // Frees the array of an earlier call on the same descriptor. RelocateBankSets relies on this
    // too, since it leaves the fields alone when there are no sets.
    SndReleaseProjectTables(*Descriptor);
    // Must be set before the first Relocate, which reads the base from the descriptor.
    Descriptor->DataBase = Data;
    // Every table, bank set entry list and the SndToc must lie inside the data block.
    const bool Inside = Relocate(Descriptor->Reverbs, SndReverbRecordBytes, *Descriptor, Descriptor->ReverbTable) &&
                        Relocate(Descriptor->Occlusions, SndOcclusionRecordBytes, *Descriptor,
                                 Descriptor->OcclusionTable) &&
                        Relocate(Descriptor->Slots, SndSlotRecordBytes, *Descriptor, Descriptor->SlotTable) &&
                        Relocate(Descriptor->Textures, SndTextureRecordBytes, *Descriptor, Descriptor->TextureTable) &&
                        RelocateBankSets(*Descriptor);
    if (!Inside)
    {
        SndReleaseProjectTables(*Descriptor);
        SND_fn_vDisplayError(SndErrReadFile, CorruptRead);
        return SndE_FAIL;
    }
    // Unlike the tables, the SndToc may not be empty.
    if (Descriptor->TocSize == 0)
    {
        Descriptor->Toc = nullptr;
        SndReleaseProjectTables(*Descriptor);
        SND_fn_vDisplayError(SndErrReadFile, "ERROR: Error reading, Size of SndToc is 0.");
        return SndE_FAIL;
    }
    // A SndToc without a data block to hold it would stay an unrelocated offset.
    if (!Data || !SndRangeInside(Descriptor->TocOffset, Descriptor->TocSize, 1, Descriptor->DataSize))
    {
        Descriptor->Toc = nullptr;
        SndReleaseProjectTables(*Descriptor);
        SND_fn_vDisplayError(SndErrReadFile, CorruptRead);
        return SndE_FAIL;
    }
    Descriptor->Toc = Data + Descriptor->TocOffset;
    // The renderer pairs mean something only for kind 2. Their record size is 1, so Count is a
    // length in bytes.
    if (Descriptor->RendererKind == 2)
        for (int Index = 0; Index < 2; ++Index)
            if (!Relocate(Descriptor->RendererPairs[Index], 1, *Descriptor, Descriptor->RendererTables[Index]))
            {
                SndReleaseProjectTables(*Descriptor);
                SND_fn_vDisplayError(SndErrReadFile, CorruptRead);
                return SndE_FAIL;
            }
    return 0;
}

// Expects a descriptor already relocated by SND_LoadProject, because it passes on the table
// pointers rather than the stored offsets. Settings and tables go in first, then the SndToc, then
// the load mode is started; the project counts as initialised only when the last step agrees.
int32_t SndInstallProject(SndProjectDescriptor* Descriptor)
{
    SndSoundLockScope Lock;
    if (Initialised)
    {
        SND_fn_vDisplayError(SndErrWarning, "Project already initialized.");
        return SndE_FAIL;
    }
    if (!Descriptor || !CheckDescriptor(*Descriptor))
        return SndE_FAIL;
    SndSetLocalised(Descriptor->Localised);
    SndSetMaxPrefetch(Descriptor->MaxPrefetch);
    SndInstallReverbEffects(Descriptor->ReverbTable);
    SndInstallOcclusionMaterials(Descriptor->OcclusionTable);
    SndInstallTrackLevelGroups(Descriptor->SlotTable);
    SndInstallSoundTextures(Descriptor->TextureTable);
    // SndLoadProjectFile frees both the set array and the entries behind it when the load ends, so
    // a hook has to copy what it wants to keep.
    if (BankSetsHook)
        BankSetsHook(Descriptor->BankSetTable, Descriptor->BankSetCount);
    // Loaded before a mode is started, so that the SndToc is in place when a module's Start runs.
    if (!SndTocLoad(Descriptor->Toc, Descriptor->TocSize))
        return SndE_FAIL;
    SndSetPlainSettings(Descriptor->Settings152);
    SndSetObstructionFactor(Descriptor->Obstruction);
    SndSetStreamCount(Descriptor->StreamCount);
    SndSetProjectValue140(Descriptor->Value140);
    SndSetFadeSettings(Descriptor->Settings256);
    if (RollOffHook)
    {
        float Distances[4];
        // Converts 16.16 to float: 98304 becomes 1.5. The raw value -1 marks an unset distance and
        // is passed as -1.0; dividing it would give a tiny negative number instead.
        for (int Index = 0; Index < 4; ++Index)
            Distances[Index] = Descriptor->RollOff[Index] == -1 ? -1.0f : float(Descriptor->RollOff[Index]) / 65536.0f;
        RollOffHook(Distances);
    }
    SndSetEventNameSupport(Descriptor->EventNames);

    // Asked before the load mode is chosen, so a refusal stops the install before any module has
    // started.
    if (VoiceHooks.RendererBlock && VoiceHooks.RendererBlock(Descriptor->RendererKind, Descriptor->RendererTables) == 0)
        return SndE_FAIL;

    const char* Mode = ModeText(*Descriptor);
    bool Started = false;
    ESndLoadMode Selected = SndLoadModeUnset;
    // The map text includes a trailing space; "MAP" without it matches nothing and the project is
    // refused.
    if (SND_fn_lStriCmp(Mode, "MAP ") == 0)
        Selected = SndLoadModeMap;
    else if (SND_fn_lStriCmp(Mode, "BANK") == 0)
        Selected = SndLoadModeBank;
    else if (SND_fn_lStriCmp(Mode, "ATOMIC") == 0)
    {
        // Kept as it is: this configuration has no atomic loading; the mode stays as it was.
        SND_fn_vDisplayErrorEx(SndErrWarning, "Configuration doesn't allow atomic loading mode");
        // No module's Start runs on this path, so the sample of each texture is looked up here,
        // through the module of the mode already set.
        SndResolveSoundTextures();
        Started = true;
    }
    else
        return SndE_FAIL;
    if (Selected != SndLoadModeUnset)
    {
        // Set before Start, because CurrentModule reads the global mode: a lookup made during
        // Start then reaches the module being started.
        SndSetLoadMode(Selected);
        const SndLoadModeModule* Module = Modules[Selected];
        // A mode without a module, or a module without a Start function, counts as a failed start.
        Started = Module && Module->Start && Module->Start();
    }
    if (!Started)
        return SndE_FAIL;
    // Runs with the module started but Initialised still false, so
    // SND_fn_hGetSoundEventHandleFromEditorId answers 0 if it is called from this hook.
    if (VoiceHooks.ProjectLoaded && VoiceHooks.ProjectLoaded() != 1)
        return SndE_FAIL;
    Initialised = true;
    return 0;
}

// The whole load runs under the sound lock, which the two steps it calls take again on the same
// thread. The do-while runs once; break jumps to the shared cleanup after it, which is why the
// descriptor, block and file handle are declared outside.
bool SndLoadProjectFile(const char* Name)
{
    SndSoundLockScope Lock;
    if (!Name || std::strlen(Name) >= ProjectNameBytes + 1)
    {
        SND_fn_vDisplayError(SndErrOpenFile, "ERROR: Project name length is too long.");
        return false;
    }
    SND_fn_vStrncpy(ProjectName, Name, sizeof(ProjectName));
    if (std::strlen(Name) > SndProjectNameLength)
    {
        SND_fn_vDisplayError(SndErrWarning, "ERROR: Filename is too long.");
        return false;
    }
    char FileName[48];
    char Letter = 0;
    SndGetPlatformLetter(&Letter);
    // The name has at most 32 characters here, so with ".SP0" and the terminator it needs 37 of
    // the 48 bytes.
    std::snprintf(FileName, sizeof(FileName), "%s.SP%c", Name, Letter);

    SndProjectDescriptor Descriptor;
    uint8_t* Data = nullptr;
    SndFileHandle File = SndInvalidFile();
    bool Done = false;
    do
    {
        char Path[SndDirectoryBytes];
        SndResolveInMaster(FileName, Path, sizeof(Path));
        File = SND_fn_hOpenFileReadSnd(Path);
        if (File == SndInvalidFile())
        {
            SND_fn_vDisplayError(SndErrOpenFile, "ERROR: Cannot open project file.");
            break;
        }
        uint8_t Stored[SndProjectDescriptorBytes];
        if (SND_fn_ulReadFileSnd(File, sizeof(Stored), Stored) != sizeof(Stored))
        {
            SND_fn_vDisplayError(SndErrReadFile, CorruptRead);
            break;
        }
        SndDecodeProjectDescriptor(Stored, Descriptor);
        // Checked before the seek, since the offsets of a descriptor with another version cannot
        // be relied on.
        if (!CheckDescriptor(Descriptor))
        {
            SND_fn_vDisplayError(SndErrReadFile, "Invalid project descriptor.");
            break;
        }
        // The data block must lie inside the file before any of it is allocated.
        const int64_t FileSize = SndGetFileSize64(File);
        // The seek must land exactly on the stored offset. The range is checked even for an empty
        // data block.
        if (SND_fn_ulSeekFileSnd(File, int32_t(Descriptor.DataOffset), 0) != Descriptor.DataOffset ||
            !SndRangeInside(Descriptor.DataOffset, Descriptor.DataSize, 1, uint64_t(FileSize)))
        {
            SND_fn_vDisplayError(SndErrReadFile, "ERROR: Error seeking, project file is corrupted.");
            break;
        }
        if (Descriptor.DataSize != 0)
        {
            Data = static_cast<uint8_t*>(SND_fn_pvMallocSnd(Descriptor.DataSize));
            if (!Data)
            {
                SND_fn_vDisplayError(SndErrMemory, "ERROR: Cannot allocate sufficient memory to load project file.");
                break;
            }
            if (SND_fn_ulReadFileSnd(File, Descriptor.DataSize, Data) != Descriptor.DataSize)
            {
                SND_fn_vDisplayError(SndErrReadFile, CorruptRead);
                break;
            }
        }
        SND_fn_vCloseFileSnd(File);
        // Marks the file as closed, so the cleanup below does not close it a second time.
        File = SndInvalidFile();
        if (!CheckDescriptor(Descriptor) || SND_LoadProject(&Descriptor, Data) != 0 ||
            SndInstallProject(&Descriptor) != 0)
            break;
        Done = true;
    } while (false);

    if (File != SndInvalidFile())
        SND_fn_vCloseFileSnd(File);
    // Runs on success as well: the settings module has made its own copies of the tables by now.
    SndReleaseProjectTables(Descriptor);
    SND_fn_vFreeSnd(Data);
    if (!Done)
    {
        Initialised = false;
        SND_fn_vDisplayError(SndErrWarning, "ERROR: Cannot initialize project.");
    }
    return Done;
}

// False means that nothing was loaded, that the mode has no module to unload, or that the module
// itself answered false. In the last two cases the rest of the cleanup still runs.
bool SndUnloadProject()
{
    SndSoundLockScope Lock;
    if (!Initialised)
        return false;
    const SndStoredTable Empty;
    // Installing an empty table releases the copy made at load time.
    SndInstallReverbEffects(Empty);
    SndInstallOcclusionMaterials(Empty);
    SndInstallTrackLevelGroups(Empty);
    SndInstallSoundTextures(Empty);
    if (BankSetsHook)
        BankSetsHook(nullptr, 0);
    bool Unloaded = false;
    // Fetched before the mode may be reset below; after that the module could no longer be found.
    const SndLoadModeModule* Module = CurrentModule();
    if (Module && Module->UnloadProject)
        Unloaded = Module->UnloadProject();
    else
        SND_fn_vDisplayError(SndErrFatal, "ERROR: Cannot get binary event, load mode is not valid.");
    // Must come before the mode reset: while a project is initialised,
    // SND_fn_vSetProjectDataLoadMode refuses any mode but the current one.
    Initialised = false;
    if (!ModeSet)
        SND_fn_vSetProjectDataLoadMode(SndLoadModeUnset);
    SndTocClear();
    if (VoiceHooks.ProjectGone)
        VoiceHooks.ProjectGone();
    return Unloaded;
}

int32_t SND_fn_vSetProjectDataLoadMode(int32_t Mode)
{
    SndSoundLockScope Lock;
    ModeSet = true;
    if (Mode == SndLoadModeAtomic)
    {
        SND_fn_vDisplayErrorEx(SndErrWarning, "Configuration doesn't allow atomic loading mode");
        return SndE_INVALIDARG;
    }
    // Changing the mode under a loaded project would send lookups to a module that never started
    // it. Setting the mode it already has is allowed.
    if (Initialised && Mode != SndGetLoadMode())
    {
        SND_fn_vDisplayError(SndErrFatal, "No project should be set before calling SND_fn_vSetProjectDataLoadMode().");
        return SndE_ACCESSDENIED;
    }
    SndSetLoadMode(ESndLoadMode(Mode));
    return 0;
}

bool SndIsProjectInitialized()
{
    return Initialised;
}

// Does nothing unless a localised project is loaded. The reload itself is left to the module, and
// a module without a ReloadLocalised function is passed over silently.
void SndProjectLanguageChanged()
{
    SndSoundLockScope Lock;
    if (!Initialised || !SndIsProjectLocalised())
        return;
    if (SndGetLoadMode() == SndLoadModeAtomic)
        return;
    const SndLoadModeModule* Module = CurrentModule();
    if (!Module)
    {
        SND_fn_vDisplayError(SndErrFatal, "ERROR: Cannot resolve event pointer with editor Id, load mode is not valid.");
        return;
    }
    if (Module->ReloadLocalised)
        Module->ReloadLocalised();
}

// Points to the static buffer, so the text changes with the next load. It outlasts an unload or a
// failed load, and only SndResetProject clears it.
const char* SndGetProjectName()
{
    return ProjectName;
}

// Like the other two lookups below it, this tests only the load mode and not Initialised, so it
// already works while a project is being installed.
void* SND_fn_pGetBinRes(uint32_t EditorId)
{
    const SndLoadModeModule* Module = CurrentModule();
    if (!Module || !Module->GetBinRes)
    {
        SND_fn_vDisplayError(SndErrFatal, "ERROR: Cannot get binary resource, load mode is not valid.");
        return nullptr;
    }
    return Module->GetBinRes(EditorId);
}

void* SND_fn_pGetBinEvent(uint32_t EditorId)
{
    const SndLoadModeModule* Module = CurrentModule();
    if (!Module || !Module->GetBinEvent)
    {
        SND_fn_vDisplayError(SndErrFatal, "ERROR: Cannot get binary event, load mode is not valid.");
        return nullptr;
    }
    return Module->GetBinEvent(EditorId);
}

_tdstBlockResourceMem* SND_fn_pstGetResFromEdIdSnd(uint32_t EditorId)
{
    const SndLoadModeModule* Module = CurrentModule();
    if (!Module || !Module->GetResFromEdId)
    {
        SND_fn_vDisplayError(SndErrFatal, "ERROR: Cannot resolve event pointer with editor Id, load mode is not valid.");
        return nullptr;
    }
    return Module->GetResFromEdId(EditorId);
}

// A const form of the lookup above, which the settings code declares for itself in order to
// resolve texture samples.
const _tdstBlockResourceMem* SndProjectResourceById(uint32_t EditorId)
{
    return SND_fn_pstGetResFromEdIdSnd(EditorId);
}

SNDObjectHandle SND_fn_hGetSoundEventHandleFromEditorId(uint32_t EditorId)
{
    // Stricter than the resource lookups: a module may be registered long before a project is
    // loaded, so the project is tested first.
    if (!Initialised)
    {
        SND_fn_vDisplayError(SndErrFatal,
                             "ERROR: Cannot resolve event pointer with editor Id, project has not been initialized yet.");
        return 0;
    }
    const SndLoadModeModule* Module = CurrentModule();
    if (!Module || !Module->GetEventHandle)
    {
        SND_fn_vDisplayError(SndErrFatal, "ERROR: Cannot resolve event pointer with editor Id, load mode is not valid.");
        return 0;
    }
    return Module->GetEventHandle(EditorId);
}

SNDObjectHandle SND_fn_hGetSoundEventHandleFromSectionName(const char*)
{
    return 0;
}

// Names can be resolved only if the project was stored with event-name support; otherwise the
// answer is 0xFFFFFFFF, the same value SndGetEditorIdFromHandle uses for no id.
uint32_t SND_fn_ulGetEditorIdFromSoundEventName(const char* Name)
{
    SndSoundLockScope Lock;
    if (!SndHasEventNameSupport())
    {
        SND_fn_vDisplayErrorEx(SndErrWarning, "ERROR: Check if you forget to enable the support of event name in binary !");
        return 0xFFFFFFFFu;
    }
    return SndEventNameToEditorId(Name);
}

// Reports no error: a zero handle, a missing module and a module without this function all give
// 0xFFFFFFFF.
uint32_t SndGetEditorIdFromHandle(SNDObjectHandle Handle)
{
    if (Handle == 0)
        return 0xFFFFFFFFu;
    const SndLoadModeModule* Module = CurrentModule();
    return Module && Module->EditorIdOfHandle ? Module->EditorIdOfHandle(Handle) : 0xFFFFFFFFu;
}

// Forgets the state kept here without calling the module or the hooks. The copied tables stay with
// the settings module until the next install or SndSettingsShutdown, so a loaded project should be
// unloaded first.
void SndResetProject()
{
    Initialised = false;
    ModeSet = false;
    ProjectName[0] = 0;
    for (auto& Module : Modules)
        Module = nullptr;
    VoiceHooks = {};
    BankSetsHook = nullptr;
    RollOffHook = nullptr;
    SndSetLoadMode(SndLoadModeUnset);
}

uint32_t SND_fn_ulGetNumberOfSoundEventInGroup(const char*)
{
    return 0;
}

uint32_t SND_fn_ulGetListOfSoundEventNameInGroup(const char*, char*, uint32_t)
{
    return 0;
}
