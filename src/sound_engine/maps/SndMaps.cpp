/*
 * Loads maps and their submaps from the standard and localised maps files and answers lookups for
 * their events and resources. SndLoadMap finds the name in the cached descriptor tables,
 * ReadMapBlock fills one half per file, and LoadSubmap adds the sound data kept outside the map
 * block. One record holds the fix map and another the current map; the fix map must be loaded
 * before the current map and unloaded after it. SndMapsStart has to run before loading. The
 * loading and unloading entry points take the sound lock; the lookups take none here.
 */
#include "sound_engine/maps/SndMaps.h"

#include "sound_engine/banks/SndBankFile.h"
#include "sound_engine/base/SndBytes.h"
#include "sound_engine/base/SndError.h"
#include "sound_engine/base/SndMemory.h"
#include "sound_engine/base/SndString.h"
#include "sound_engine/base/SndThread.h"
#include "sound_engine/io/SndDataDirectories.h"
#include "sound_engine/io/SndFile.h"
#include "sound_engine/output/SndTransfer.h"
#include "sound_engine/project/SndEventNames.h"
#include "sound_engine/resources/SndResourceQueries.h"

#include <cstdio>
#include <cstring>
#include <new>

namespace
{

// One map's entry in a maps file. Offset and Size give the map block in that file, and a non-zero
// Fix sends the map to FixRecord. Name has a byte more than the stored field, so it ends in a zero
// even when the stored name fills the field.
struct FDescriptor
{
    uint32_t Fix;
    uint32_t MapId;
    uint32_t Offset;
    uint32_t Size;
    char Name[SndMapNameBytes + 1];
};

// The decoded descriptor table of one maps file. Loaded is set only after a complete read, so a
// failed read is tried again at the next request.
struct FMapsHeader
{
    bool Loaded = false;
    uint32_t Version = SndMapNoId;
    FDescriptor* Descriptors = nullptr;
    uint32_t Count = 0;
};

struct FReference
{
    uint32_t EditorId;
    uint32_t Offset;
};

// FileOffset counts from the start of the maps file, unlike the offsets in the submap records,
// which count from the first of those records.
struct FSubBlockRef
{
    uint32_t Id;
    uint32_t Kind;
    uint32_t Size;
    uint32_t FileOffset;
};

// References and SubBlocks are not owned: they point into the half's own arrays and die with them.
struct FSubmap
{
    uint32_t Id;
    const FReference* References; // inside the half's decoded arrays
    uint32_t ReferenceCount;
    const FSubBlockRef* SubBlocks;
    uint32_t SubBlockCount;
};

struct FHeldSubBlock
{
    uint32_t Id;
    uint8_t* Data;
};

struct FHeldList
{
    FHeldSubBlock* Items = nullptr;
    uint32_t Count = 0;
};

// What one maps file gives for a map. A default-constructed half is the empty state, with MapId at
// SndMapNoId, and ReleaseHalf brings a half back to it.
struct FHalf
{
    uint32_t MapId = SndMapNoId;
    uint32_t SubmapId = SndMapNoId;
    bool SubmapFixLoaded = false;
    bool HasHeader = false;
    uint32_t HeaderWord = 0;
    uint32_t FirstCount = 0;
    uint32_t SecondCount = 0;
    _SND_tdstBlockEvent* Events = nullptr;
    uint32_t EventCount = 0;
    _tdstBlockResourceDisk* FirstDisks = nullptr; // released once the map is loaded
    _tdstBlockResourceDisk* SecondDisks = nullptr;
    uint8_t* SecondBlock = nullptr; // the second group's records and the data area
    uint32_t SecondBlockBytes = 0;
    // Points into SecondBlock, which must live as long as the events and resources bound to it.
    SndDataBlock Data;
    _tdstBlockResourceMem* Resources = nullptr;
    FSubmap* Submaps = nullptr;
    uint32_t SubmapCount = 0;
    FReference* References = nullptr;
    FSubBlockRef* SubBlockRefs = nullptr;
    FHeldList SubmapFixList;
    FHeldList SubmapList;
};

// Halves[0] comes from the standard maps file and Halves[1] from the localised one, which stays
// empty when the project is not localised.
struct FMapRecord
{
    FHalf Halves[2];
    bool Loaded = false;
    char Name[33] = {};
};

FMapsHeader Headers[2];
FMapRecord MapRecord;
FMapRecord FixRecord;
bool Started = false;

bool Localised()
{
    return SndIsProjectLocalised();
}

// A count of zero still gets room for one element, so null means failed memory and nothing else.
// The callers free the block as it is, without running destructors.
template <class T>
T* NewArray(uint64_t Count)
{
    auto* Items = static_cast<T*>(SND_fn_pvMallocSnd(sizeof(T) * size_t(Count ? Count : 1)));
    if (Items)
        for (uint64_t Index = 0; Index < Count; ++Index)
            new (Items + Index) T();
    return Items;
}

// Frees the table that FindDescriptor's results point into, so no descriptor pointer may be used
// after this.
void DropHeader(int32_t Half)
{
    SND_fn_vFreeSnd(Headers[Half].Descriptors);
    Headers[Half] = FMapsHeader();
}

void DropHeaders()
{
    DropHeader(0);
    DropHeader(1);
}

// Path is filled in before the open, so a caller can name the file when opening fails.
bool OpenMaps(int32_t Half, SndFileHandle& File, char (&Path)[SndDirectoryBytes])
{
    char FileName[16];
    SndMapsFileName(Half == 1, FileName, sizeof(FileName));
    SND_fn_vResolveFileName(FileName, Path, sizeof(Path));
    File = SND_fn_hOpenFileReadSnd(Path);
    return File != SndInvalidFile();
}

// Reads the descriptor table once and keeps it. The file starts with the version word, the table's
// offset and its count, which are checked before they serve for a seek or an allocation. Every
// outcome after a successful open reaches the one close, and a failure ends in DropHeader, which
// also frees a table that was allocated but not filled.
bool ReadHeader(int32_t Half)
{
    FMapsHeader& Header = Headers[Half];
    if (Header.Loaded)
        return true;
    char Path[SndDirectoryBytes];
    SndFileHandle File;
    bool Ok = false;
    if (!OpenMaps(Half, File, Path))
        SndReportFormatted(false, SndErrOpenFile, "ERROR: Cannot open maps file %s.", Path);
    else
    {
        uint8_t Head[SndMapsHeaderBytes];
        const uint64_t FileSize = uint64_t(SndGetFileSize64(File));
        if (SND_fn_ulReadFileSnd(File, sizeof(Head), Head) != sizeof(Head))
            SndReportFormatted(false, SndErrReadFile, "ERROR: Error reading, project file is corrupted %s.", Path);
        else if (SndLoad32(Head) != SndEngineVersionWord)
            SND_fn_vDisplayError(SndErrReadFile, "ERROR: Invalid Maps BigFile version number.");
        else if (!SndRangeInside(SndLoad32(Head + 4), SndLoad32(Head + 8), SndMapDescriptorBytes, FileSize))
            SND_fn_vDisplayError(SndErrReadFile, "ERROR: Maps file is corrupted.");
        else
        {
            const uint32_t Count = SndLoad32(Head + 8);
            auto* Raw = static_cast<uint8_t*>(SND_fn_pvMallocSnd(size_t(Count) * SndMapDescriptorBytes + 1));
            Header.Descriptors = NewArray<FDescriptor>(Count);
            if (!Raw || !Header.Descriptors)
                SND_fn_vDisplayError(SndErrMemory, "ERROR: Cannot get maps descriptors, memory allocation failed.");
            else if (SND_fn_ulSeekFileSnd(File, int32_t(SndLoad32(Head + 4)), 0) != SndLoad32(Head + 4))
                SND_fn_vDisplayError(SndErrReadFile, "ERROR: Maps file is corrupted.");
            else if (SND_fn_ulReadFileSnd(File, Count * SndMapDescriptorBytes, Raw) != Count * SndMapDescriptorBytes)
                SND_fn_vDisplayError(SndErrReadFile, "ERROR: Error reading, project file is corrupted.");
            else
            {
                for (uint32_t Index = 0; Index < Count; ++Index)
                {
                    const uint8_t* Record = Raw + size_t(Index) * SndMapDescriptorBytes;
                    FDescriptor& Out = Header.Descriptors[Index];
                    Out = {SndLoad32(Record), SndLoad32(Record + 4), SndLoad32(Record + 8), SndLoad32(Record + 12), {}};
                    std::memcpy(Out.Name, Record + 16, SndMapNameBytes);
                }
                Header.Count = Count;
                Header.Version = SndLoad32(Head);
                Header.Loaded = true;
                Ok = true;
            }
            SND_fn_vFreeSnd(Raw);
        }
        SND_fn_vCloseFileSnd(File);
    }
    if (!Ok)
    {
        DropHeader(Half);
        SND_fn_vDisplayError(SndErrWarning, "ERROR: Cannot get Map description, Maps description list is invalid.");
    }
    return Ok;
}

// Null means either that the name is not listed or that the table could not be read; ReadHeader
// has reported the second case.
const FDescriptor* FindDescriptor(const char* Name, int32_t Half)
{
    if (!ReadHeader(Half))
        return nullptr;
    for (uint32_t Index = 0; Index < Headers[Half].Count; ++Index)
        if (SND_fn_lStriCmp(Headers[Half].Descriptors[Index].Name, Name) == 0)
            return &Headers[Half].Descriptors[Index];
    return nullptr;
}

// Bit 31 of an editor id picks the fix record, bit 30 the localised half, bit 29 the second
// resource group, and the low 16 bits the slot. 0xC0000005 is slot 5, first group, in the fix
// map's localised half.
FMapRecord& RecordOf(uint32_t EditorId)
{
    return EditorId & 0x80000000u ? FixRecord : MapRecord;
}

FHalf& HalfOf(uint32_t EditorId)
{
    return RecordOf(EditorId).Halves[(EditorId >> 30) & 1];
}

// Slots are numbered across both groups, so FirstCount is subtracted for the second: with
// FirstCount 4, 0x20000005 gives SecondDisks[1]. A slot outside its group gives null, and so does
// a first-group id once ReleaseFirstDisks has run.
const _tdstBlockResourceDisk* DiskOf(FHalf& Half, uint32_t EditorId)
{
    const uint32_t Index = EditorId & 0xFFFF;
    if (EditorId & 0x20000000u)
        return Half.SecondDisks && Index >= Half.FirstCount && Index - Half.FirstCount < Half.SecondCount
                   ? &Half.SecondDisks[Index - Half.FirstCount]
                   : nullptr;
    return Half.FirstDisks && Index < Half.FirstCount ? &Half.FirstDisks[Index] : nullptr;
}

// Tells whether a resource's data comes with a submap. ReadMapBlock skips these resources and
// LoadSubmap loads only these, so both must use the same test.
bool HeldInSubmap(const _tdstBlockResourceDisk& Disk)
{
    return (Disk.Type == SndResSample || Disk.Type == SndResMultitrack) && !SndDiskResourceIsStreamed(&Disk);
}

void ReleaseList(FHeldList& List)
{
    for (uint32_t Index = 0; Index < List.Count; ++Index)
        SndFreeBlock(List.Items[Index].Data, int32_t(List.Items[Index].Id));
    SND_fn_vFreeSnd(List.Items);
    List = FHeldList();
}

// Also clears a half whose load stopped midway: the counts stay 0 until their arrays exist, so the
// loops do not run over missing ones. The final assignment resets MapId, which makes
// SndMapGetBinRes and SndMapGetBinEvent refuse the half.
void ReleaseHalf(FHalf& Half)
{
    if (Half.Resources)
    {
        const uint32_t Count = Half.FirstCount + Half.SecondCount;
        for (uint32_t Index = 0; Index < Count; ++Index)
            if (Half.Resources[Index].Loaded)
                SND_fn_vStopBeforeUnLoadResSnd(&Half.Resources[Index]);
        // A second pass, so that every loaded resource has had its stop call before the first one
        // is unloaded.
        for (uint32_t Index = 0; Index < Count; ++Index)
            if (Half.Resources[Index].Loaded)
                SND_fn_vUnLoadResBinarySnd(&Half.Resources[Index]);
    }
    for (uint32_t Index = 0; Half.Events && Index < Half.EventCount; ++Index)
        SndReleaseEventBlock(&Half.Events[Index]);
    ReleaseList(Half.SubmapFixList);
    ReleaseList(Half.SubmapList);
    SND_fn_vFreeSnd(Half.Events);
    SND_fn_vFreeSnd(Half.FirstDisks);
    SND_fn_vFreeSnd(Half.SecondDisks);
    SND_fn_vFreeSnd(Half.SecondBlock);
    SND_fn_vFreeSnd(Half.Resources);
    SND_fn_vFreeSnd(Half.Submaps);
    SND_fn_vFreeSnd(Half.References);
    SND_fn_vFreeSnd(Half.SubBlockRefs);
    Half = FHalf();
}

// Reads and checks the stored records of Count x RecordBytes from the file.
uint8_t* ReadStored(SndFileHandle File, uint64_t Bytes, bool& Failed)
{
    // An earlier failure passes through without touching the file, so a caller can chain its reads
    // and test Failed afterwards. The buffer returned belongs to the caller, also for zero bytes.
    if (Failed)
        return nullptr;
    auto* Raw = static_cast<uint8_t*>(SND_fn_pvMallocSnd(size_t(Bytes ? Bytes : 1)));
    if (!Raw)
    {
        SND_fn_vDisplayError(SndErrMemory, "ERROR: Not enougth memory to load map.");
        Failed = true;
        return nullptr;
    }
    if (Bytes && SND_fn_ulReadFileSnd(File, uint32_t(Bytes), Raw) != Bytes)
    {
        SND_fn_vDisplayError(SndErrReadFile, "ERROR: Maps file is corrupted.");
        SND_fn_vFreeSnd(Raw);
        Failed = true;
        return nullptr;
    }
    return Raw;
}

// Rest is what follows the data area in the map block. It starts with Count submap records, whose
// offsets count from Rest. The first pass checks the ranges and adds up the totals, the second
// fills arrays of exactly those sizes. After a false result the arrays stay with the half for
// ReleaseHalf to free.
bool DecodeSubmaps(FHalf& Half, const uint8_t* Rest, uint64_t RestBytes, uint32_t Count, uint64_t FileSize)
{
    if (Count == 0)
        return true;
    if (!SndRangeInside(0, Count, SndSubmapRecordBytes, RestBytes))
        return false;
    uint64_t References = 0;
    uint64_t Blocks = 0;
    for (uint32_t Index = 0; Index < Count; ++Index)
    {
        const uint8_t* Record = Rest + size_t(Index) * SndSubmapRecordBytes;
        if (!SndRangeInside(SndLoad32(Record + 4), SndLoad32(Record + 8), SndSubmapReferenceBytes, RestBytes) ||
            !SndRangeInside(SndLoad32(Record + 12), SndLoad32(Record + 16), SndSubmapBlockBytes, RestBytes))
            return false;
        References += SndLoad32(Record + 8);
        Blocks += SndLoad32(Record + 16);
    }
    Half.Submaps = NewArray<FSubmap>(Count);
    Half.References = NewArray<FReference>(References);
    Half.SubBlockRefs = NewArray<FSubBlockRef>(Blocks);
    if (!Half.Submaps || !Half.References || !Half.SubBlockRefs)
        return false;
    // Each submap takes the next run of the shared arrays: with 3 and 2 references the array holds
    // 5, and the second submap starts at element 3.
    FReference* NextReference = Half.References;
    FSubBlockRef* NextBlock = Half.SubBlockRefs;
    for (uint32_t Index = 0; Index < Count; ++Index)
    {
        const uint8_t* Record = Rest + size_t(Index) * SndSubmapRecordBytes;
        FSubmap& Submap = Half.Submaps[Index];
        Submap = {SndLoad32(Record), NextReference, SndLoad32(Record + 8), NextBlock, SndLoad32(Record + 16)};
        const uint8_t* Stored = Rest + SndLoad32(Record + 4);
        for (uint32_t Reference = 0; Reference < Submap.ReferenceCount; ++Reference)
            *NextReference++ = {SndLoad32(Stored + 8 * Reference), SndLoad32(Stored + 8 * Reference + 4)};
        Stored = Rest + SndLoad32(Record + 12);
        for (uint32_t Block = 0; Block < Submap.SubBlockCount; ++Block)
        {
            const uint8_t* Entry = Stored + 16 * Block;
            *NextBlock = {SndLoad32(Entry), SndLoad32(Entry + 4), SndLoad32(Entry + 8), SndLoad32(Entry + 12)};
            // Ids run from 0 to 2. The range is checked against the file, not the map block,
            // because sub-blocks are read by file position.
            if (NextBlock->Id > 2 || !SndRangeInside(NextBlock->FileOffset, NextBlock->Size, 1, FileSize))
                return false;
            ++NextBlock;
        }
    }
    // Set last, so FindSubmap does not see submaps that were only partly decoded.
    Half.SubmapCount = Count;
    return true;
}

// Fills one half from its map block. After one seek the block is read front to back: header,
// events, first-group records, second-group records with the data area, then the submap tables.
// Dropping or moving a read would shift those that follow. Failures after the open are gathered at
// the end, where ReleaseHalf clears what was built; the earlier returns leave the half untouched.
bool ReadMapBlock(const FDescriptor* Descriptor, FMapRecord& Record, int32_t HalfIndex)
{
    if (!Descriptor)
    {
        SND_fn_vDisplayError(SndErrWarning, "ERROR: Cannot find map in project.");
        return false;
    }
    FHalf& Half = Record.Halves[HalfIndex];
    if (Half.MapId != SndMapNoId)
    {
        SND_fn_vDisplayError(SndErrWarning, Descriptor->Fix ? "ERROR: Map fix is already loaded."
                                                            : "ERROR: A map is already loaded, cannot load more than one map at a time.");
        return false;
    }
    char Path[SndDirectoryBytes];
    SndFileHandle File;
    if (!OpenMaps(HalfIndex, File, Path))
    {
        SND_fn_vDisplayError(SndErrOpenFile, "ERROR: Cannot open maps file.");
        return false;
    }
    const uint64_t FileSize = uint64_t(SndGetFileSize64(File));
    // The order matters: the seek runs only for a block that lies inside the file and can hold a
    // header.
    bool Failed = !SndRangeInside(Descriptor->Offset, Descriptor->Size, 1, FileSize) ||
                  Descriptor->Size < SndMapHeaderBytes ||
                  SND_fn_ulSeekFileSnd(File, int32_t(Descriptor->Offset), 0) != Descriptor->Offset;
    if (Failed)
        SND_fn_vDisplayError(SndErrReadFile, "ERROR: Maps file is corrupted.");
    uint8_t* Head = ReadStored(File, SndMapHeaderBytes, Failed);
    uint32_t Events = 0, First = 0, Second = 0, Submaps = 0, DataOffset = 0, DataSize = 0;
    uint64_t Fixed = 0;
    if (!Failed)
    {
        Half.HeaderWord = SndLoad32(Head);
        Events = SndLoad32(Head + 8);
        First = SndLoad32(Head + 16);
        Second = SndLoad32(Head + 24);
        Submaps = SndLoad32(Head + 32);
        DataOffset = SndLoad32(Head + 36);
        DataSize = SndLoad32(Head + 40);
        // The size of everything before the submap tables, in 64 bits because products of 32-bit
        // counts could wrap and pass the test below. That test also limits both groups together to
        // 0xFFFF resources, as an editor id has 16 bits for the slot.
        Fixed = SndMapHeaderBytes + uint64_t(Events) * SndEventRecordBytes +
                (uint64_t(First) + Second) * SndResourceRecordBytes + DataSize;
        // Every count of the header must fit the map block, and the data area its block.
        if (Fixed > Descriptor->Size || First + uint64_t(Second) > 0xFFFF ||
            !SndRangeInside(DataOffset, DataSize, 1, uint64_t(Second) * SndResourceRecordBytes + DataSize))
        {
            SND_fn_vDisplayError(SndErrReadFile, "ERROR: Maps file is corrupted.");
            Failed = true;
        }
    }
    SND_fn_vFreeSnd(Head);
    uint8_t* StoredEvents = ReadStored(File, uint64_t(Events) * SndEventRecordBytes, Failed);
    uint8_t* StoredFirst = ReadStored(File, uint64_t(First) * SndResourceRecordBytes, Failed);
    if (!Failed)
    {
        // DataOffset counts from the start of this block, records included, so the records and the
        // data area stay together in one buffer.
        Half.SecondBlockBytes = Second * SndResourceRecordBytes + DataSize;
        Half.SecondBlock = ReadStored(File, Half.SecondBlockBytes, Failed);
    }
    const uint64_t RestBytes = Failed ? 0 : Descriptor->Size - Fixed;
    uint8_t* Rest = Submaps ? ReadStored(File, RestBytes, Failed) : nullptr;
    if (!Failed && !DecodeSubmaps(Half, Rest, RestBytes, Submaps, FileSize))
    {
        SND_fn_vDisplayError(SndErrReadFile, "ERROR: Maps file is corrupted.");
        Failed = true;
    }
    SND_fn_vFreeSnd(Rest);
    if (!Failed)
    {
        Half.Events = NewArray<_SND_tdstBlockEvent>(Events);
        Half.FirstDisks = NewArray<_tdstBlockResourceDisk>(First);
        Half.SecondDisks = NewArray<_tdstBlockResourceDisk>(Second);
        Half.Resources = NewArray<_tdstBlockResourceMem>(uint64_t(First) + Second);
        if (!Half.Events || !Half.FirstDisks || !Half.SecondDisks || !Half.Resources)
        {
            SND_fn_vDisplayError(SndErrMemory, "ERROR: Cannot load map information, memory allocation failed.");
            Failed = true;
        }
    }
    if (!Failed)
    {
        Half.EventCount = Events;
        Half.FirstCount = First;
        Half.SecondCount = Second;
        Half.HasHeader = true;
        for (uint32_t Index = 0; Index < Events; ++Index)
            SndReadEventBlock(StoredEvents + size_t(Index) * SndEventRecordBytes, SndEventRecordBytes, Half.Events[Index]);
        for (uint32_t Index = 0; Index < First; ++Index)
            SndReadResourceDisk(StoredFirst + size_t(Index) * SndResourceRecordBytes, SndResourceRecordBytes,
                                Half.FirstDisks[Index]);
        for (uint32_t Index = 0; Index < Second; ++Index)
            SndReadResourceDisk(Half.SecondBlock + size_t(Index) * SndResourceRecordBytes, SndResourceRecordBytes,
                                Half.SecondDisks[Index]);
        // Fills the slots in the order DiskOf expects: with First 3, slot 4 takes its id from
        // SecondDisks[1].
        for (uint32_t Index = 0; Index < First + Second; ++Index)
            Half.Resources[Index].Id = Index < First ? Half.FirstDisks[Index].Id : Half.SecondDisks[Index - First].Id;
        Half.Data = DataSize ? SndDataBlock{Half.SecondBlock + DataOffset, DataSize} : SndDataBlock{};
        Half.MapId = Descriptor->MapId; // visible to the lookups while its events bind
        for (uint32_t Index = 0; Index < Events; ++Index)
            SND_fn_bInitBinEvent(&Half.Events[Index], Half.Data);
        for (uint32_t Index = 0; Index < First + Second && !Failed; ++Index)
        {
            const _tdstBlockResourceDisk& Disk = Index < First ? Half.FirstDisks[Index] : Half.SecondDisks[Index - First];
            if (HeldInSubmap(Disk))
                continue; // its data comes with its submap
            if (!SND_fn_bLoadResBinarySnd(&Disk, &Half.Resources[Index], Descriptor->Name, Half.Data))
            {
                SndReportFormatted(false, SndErrWarning, "ERROR: Resource %u from the group %u cannot be loaded.",
                                   Index, Disk.Id >> 16);
                Failed = true;
            }
        }
    }
    // The events and the first group now have decoded arrays of their own, so their stored bytes
    // can go. SecondBlock stays, because Half.Data points into it.
    SND_fn_vFreeSnd(StoredEvents);
    SND_fn_vFreeSnd(StoredFirst);
    SND_fn_vCloseFileSnd(File);
    if (Failed)
    {
        ReleaseHalf(Half);
        return false;
    }
    return true;
}

const FSubmap* FindSubmap(const FHalf& Half, uint32_t Id)
{
    for (uint32_t Index = 0; Index < Half.SubmapCount; ++Index)
        if (Half.Submaps[Index].Id == Id)
            return &Half.Submaps[Index];
    return nullptr;
}

// Unloads the references' resources held in submap data (reported when not loaded).
bool UnloadReferences(FHalf& Half, const FSubmap& Submap, bool Report)
{
    // Skips the same references that LoadSubmap skips. Report is false when a failed load is
    // undone, as some resources were then never reached. In a regular unload, one that is not
    // loaded is reported and turns the result false, but the loop goes on to the others.
    bool Ok = true;
    for (uint32_t Index = 0; Index < Submap.ReferenceCount; ++Index)
    {
        const uint32_t Id = Submap.References[Index].EditorId;
        if (Id == SndMapNoId)
            continue;
        const uint32_t Slot = Id & 0xFFFF;
        const _tdstBlockResourceDisk* Disk = DiskOf(Half, Id);
        if (!Disk || Slot >= Half.FirstCount + Half.SecondCount || !HeldInSubmap(*Disk))
            continue;
        _tdstBlockResourceMem& Mem = Half.Resources[Slot];
        if (Mem.Loaded)
        {
            SND_fn_vStopBeforeUnLoadResSnd(&Mem);
            SND_fn_vUnLoadResBinarySnd(&Mem);
        }
        else if (Report)
        {
            SndReportFormatted(false, SndErrWarning, "ERROR: Can't unload resource %u from %u group which is not loaded.",
                               Slot, Id >> 16);
            Ok = false;
        }
    }
    return Ok;
}

// Reads the submap's sub-blocks into memory, then loads each referenced resource from the
// sub-block that holds it. The buffers are gathered in a local list and handed to the half only on
// success, so a failed load leaves the half's lists and submap state as they were.
bool LoadSubmap(uint32_t Id, FMapRecord& Record, int32_t HalfIndex)
{
    FHalf& Half = Record.Halves[HalfIndex];
    // 0xFFFFFFFF is the id of the submap fix, which is tracked apart from the one ordinary submap
    // a half can hold.
    const bool IsFix = Id == 0xFFFFFFFFu;
    if (IsFix ? Half.SubmapFixLoaded : Half.SubmapId != SndMapNoId)
    {
        SND_fn_vDisplayError(SndErrWarning, IsFix ? "ERROR: Submap fix of map already loaded." : "ERROR: A SubMap is already loaded.");
        return false;
    }
    if (!Half.HasHeader)
    {
        SND_fn_vDisplayError(SndErrWarning, "ERROR: Invalid Map header.");
        return false;
    }
    const FSubmap* Submap = FindSubmap(Half, Id);
    if (!Submap)
    {
        // SubmapFixLoaded stays false here, so UnloadRecord will not try to unload it.
        if (IsFix)
            return true; // a map without a submap fix
        SND_fn_vDisplayError(SndErrWarning, "ERROR: Cannot find SubMap.");
        return false;
    }
    FHeldList List;
    List.Items = NewArray<FHeldSubBlock>(Submap->SubBlockCount);
    if (!List.Items)
    {
        SND_fn_vDisplayError(SndErrMemory, "ERROR: Allocation problem.");
        return false;
    }
    char Path[SndDirectoryBytes];
    SndFileHandle File;
    if (!OpenMaps(HalfIndex, File, Path))
    {
        SND_fn_vDisplayError(SndErrOpenFile, "ERROR: Cannot open maps file.");
        SND_fn_vFreeSnd(List.Items);
        return false;
    }
    bool Failed = false;
    for (uint32_t Index = 0; Index < Submap->SubBlockCount && !Failed; ++Index)
    {
        const FSubBlockRef& Ref = Submap->SubBlocks[Index];
        auto* Data = static_cast<uint8_t*>(SndTransferAlloc(Ref.Size ? Ref.Size : 1, 0, Ref.Id));
        if (!Data)
        {
            SND_fn_vDisplayError(SndErrMemory, "ERROR: Cannot load submap, memory allocation failed.");
            Failed = true;
            break;
        }
        // Listed before it is read, so that ReleaseList frees it if the read fails. Items[n]
        // matches SubBlocks[n], which the search below relies on.
        List.Items[List.Count++] = {Ref.Id, Data};
        if (!SndSeekFileTo(File, Ref.FileOffset) || SndTransferRead(File, Ref.Size, Data, Ref.Id) != Ref.Size)
        {
            SND_fn_vDisplayError(SndErrReadFile, "ERROR: Maps file is corrupted.");
            Failed = true;
        }
    }
    for (uint32_t Index = 0; Index < Submap->ReferenceCount && !Failed; ++Index)
    {
        const FReference& Reference = Submap->References[Index];
        if (Reference.EditorId == SndMapNoId)
            continue;
        const uint32_t Slot = Reference.EditorId & 0xFFFF;
        const _tdstBlockResourceDisk* Disk = DiskOf(Half, Reference.EditorId);
        if (!Disk || Slot >= Half.FirstCount + Half.SecondCount)
        {
            SND_fn_vDisplayError(SndErrWarning, "ERROR: Cannot find block resource disk");
            Failed = true;
            break;
        }
        if (!HeldInSubmap(*Disk))
            continue;
        const int32_t Wanted = SndResourceSubBlockId(Disk);
        const FHeldSubBlock* Held = nullptr;
        const FSubBlockRef* HeldRef = nullptr;
        for (uint32_t Block = 0; Block < List.Count && !Held; ++Block)
            if (int32_t(List.Items[Block].Id) == Wanted)
            {
                Held = &List.Items[Block];
                HeldRef = &Submap->SubBlocks[Block];
            }
        if (!Held)
        {
            SND_fn_vDisplayError(SndErrWarning, "ERROR: Cannot find SubBlock in SubMap list.");
            Failed = true;
            break;
        }
        // The resource's sound data starts at its offset inside the sub-block.
        const SndDataBlock Block = Reference.Offset <= HeldRef->Size
                                       ? SndDataBlock{Held->Data + Reference.Offset, HeldRef->Size - Reference.Offset}
                                       : SndDataBlock{};
        // A reference at 200 into a sub-block of 1000 bytes gets the remaining 800. An offset of
        // exactly 1000 leaves a block of no bytes, and 1001 takes the default block instead, whose
        // Base is tested here.
        if (!Block.Base || !SND_fn_bLoadResBinarySnd(Disk, &Half.Resources[Slot], Record.Name, Block))
        {
            SndReportFormatted(false, SndErrWarning, "ERROR: Resource %u from the group %u cannot be loaded.", Slot,
                               Reference.EditorId >> 16);
            Failed = true;
        }
    }
    SND_fn_vCloseFileSnd(File);
    if (Failed)
    {
        // What this load made goes at once: its resources, then every buffer it read.
        UnloadReferences(Half, *Submap, false);
        ReleaseList(List);
        return false;
    }
    // Sub-blocks needed only while loading go now.
    for (uint32_t Index = 0; Index < List.Count; ++Index)
        if (SndGetSubBlockIndex(List.Items[Index].Id) == 1)
        {
            SndFreeBlock(List.Items[Index].Data, int32_t(List.Items[Index].Id));
            // The item stays in the list with null Data, so SndMapsHeldSubBlocks leaves it out of
            // its count.
            List.Items[Index].Data = nullptr;
        }
    if (IsFix)
    {
        Half.SubmapFixList = List;
        Half.SubmapFixLoaded = true;
    }
    else
    {
        Half.SubmapList = List;
        Half.SubmapId = Id;
    }
    return true;
}

// The submap fix may go only after the ordinary submap, and an ordinary id must be the one that is
// loaded. Once the checks are passed, the loaded state is cleared even if a resource was reported,
// so another submap can follow.
bool UnloadSubmap(uint32_t Id, FMapRecord& Record, int32_t HalfIndex)
{
    FHalf& Half = Record.Halves[HalfIndex];
    const bool IsFix = Id == 0xFFFFFFFFu;
    if (IsFix && Half.SubmapFixLoaded && Half.SubmapId != SndMapNoId)
    {
        SND_fn_vDisplayError(SndErrWarning, "ERROR: Can't unload SubMapFix because another SubMap is loaded.");
        return false;
    }
    if (Id == SndMapNoId)
    {
        SND_fn_vDisplayError(SndErrWarning, "ERROR: Can't unload SubMap, SubMap Id specified is invalid.");
        return false;
    }
    if (!IsFix && Id != Half.SubmapId)
    {
        SND_fn_vDisplayError(SndErrWarning, Half.SubmapId == SndMapNoId
                                                ? "ERROR: Can't unload SubMap, there's no SubMap currently loaded."
                                                : "ERROR: Can't unload SubMap, another SubMap is loaded.");
        return false;
    }
    if (!Half.HasHeader)
    {
        SND_fn_vDisplayError(SndErrWarning, "ERROR: Invalid Map header.");
        return false;
    }
    const FSubmap* Submap = FindSubmap(Half, Id);
    if (!Submap)
    {
        if (IsFix)
            return true;
        SND_fn_vDisplayError(SndErrWarning, "ERROR: Cannot find SubMap.");
        return false;
    }
    ReleaseList(IsFix ? Half.SubmapFixList : Half.SubmapList);
    const bool Ok = UnloadReferences(Half, *Submap, true);
    if (IsFix)
        Half.SubmapFixLoaded = false;
    else
        Half.SubmapId = SndMapNoId;
    return Ok;
}

// A localised project needs the submap in both halves. If the second load fails, the first is
// undone, so that the halves do not end up with different submaps.
bool LoadSubmapBoth(uint32_t Id, FMapRecord& Record)
{
    if (!Started)
    {
        SND_fn_vDisplayError(SndErrWarning, "ERROR: Project has not been initialized yet.");
        return false;
    }
    if (!LoadSubmap(Id, Record, 0))
        return false;
    if (Localised() && !LoadSubmap(Id, Record, 1))
    {
        UnloadSubmap(Id, Record, 0);
        return false;
    }
    return true;
}

bool UnloadSubmapBoth(uint32_t Id, FMapRecord& Record)
{
    if (!Started)
    {
        SND_fn_vDisplayError(SndErrWarning, "ERROR: Project has not been initialized yet.");
        return false;
    }
    bool Ok = true;
    if (Localised())
        Ok = UnloadSubmap(Id, Record, 1);
    // The call stands before && Ok, so the standard half is unloaded even when the localised one
    // failed.
    return UnloadSubmap(Id, Record, 0) && Ok;
}

// The null left behind is what makes DiskOf answer null for first-group ids. The second group's
// disks stay, since later submap loads look them up.
void ReleaseFirstDisks()
{
    for (FMapRecord* Record : {&MapRecord, &FixRecord})
        for (FHalf& Half : Record->Halves)
        {
            SND_fn_vFreeSnd(Half.FirstDisks);
            Half.FirstDisks = nullptr;
        }
}

// Also works on an empty record, which SndMapsStart relies on. In each half the ordinary submap
// goes before the submap fix, because UnloadSubmap refuses the reverse order.
bool UnloadRecord(FMapRecord& Record)
{
    bool Ok = true;
    for (int32_t HalfIndex = Localised() ? 1 : 0; HalfIndex >= 0; --HalfIndex)
    {
        FHalf& Half = Record.Halves[HalfIndex];
        if (Half.SubmapId != SndMapNoId)
            Ok &= UnloadSubmap(Half.SubmapId, Record, HalfIndex);
        if (Half.SubmapFixLoaded)
            Ok &= UnloadSubmap(0xFFFFFFFFu, Record, HalfIndex);
        ReleaseHalf(Half);
    }
    // Catches the localised half when the loop above left it out because the project is not
    // localised now. A half released there is already empty.
    for (FHalf& Half : Record.Halves)
        ReleaseHalf(Half);
    return Ok;
}

// Drops the descriptor tables, so the next SndLoadMap reads them from the files again.
bool Fail()
{
    DropHeaders();
    return false;
}

bool ModuleUnload()
{
    return SndMapsUnloadProject();
}

uint32_t ModuleEditorId(SNDObjectHandle Handle)
{
    return Handle;
}

} // namespace

// With platform letter '0' the halves give MAPS.SM0 and MAPS.LM0, nine bytes with the zero. '0'
// also remains if SndGetPlatformLetter sets nothing.
void SndMapsFileName(bool LocalisedHalf, char* Out, uint32_t Size)
{
    char Letter = '0';
    SndGetPlatformLetter(&Letter);
    std::snprintf(Out, Size, "MAPS.%cM%c", LocalisedHalf ? 'L' : 'S', Letter);
}

// The records are unloaded before they are overwritten, since plain assignment would lose the
// pointers they own.
bool SndMapsStart()
{
    SndSoundLockScope Lock;
    UnloadRecord(MapRecord);
    UnloadRecord(FixRecord);
    MapRecord = FMapRecord();
    FixRecord = FMapRecord();
    DropHeaders();
    Started = true;
    return true;
}

// Loads a map into the fix or the current record, as its descriptor says. The descriptors are
// looked up before anything is unloaded, so an unknown name leaves the current map in place.
// Asking for the current map again succeeds at once, as does asking for a fix map while one is
// loaded. A different current map is unloaded first.
bool SndLoadMap(const char* Name)
{
    // SndUnloadCurrentMap takes the same lock further down, so the lock must let one thread enter
    // twice.
    SndSoundLockScope Lock;
    if (!Started)
    {
        SND_fn_vDisplayError(SndErrWarning, "ERROR: Project has not been initialized yet.");
        return false;
    }
    const FDescriptor* Standard = FindDescriptor(Name, 0);
    if (!Standard)
    {
        SND_fn_vDisplayError(SndErrWarning, "ERROR: Cannot load map, can't find map in Maps BigFile.");
        return Fail();
    }
    const FDescriptor* LocalisedDescriptor = nullptr;
    if (Localised())
    {
        LocalisedDescriptor = FindDescriptor(Name, 1);
        if (!LocalisedDescriptor)
        {
            SND_fn_vDisplayError(SndErrWarning, "ERROR: Cannot load map, can't find map in localised Maps BigFile.");
            return Fail();
        }
    }
    FMapRecord& Record = Standard->Fix ? FixRecord : MapRecord;
    if (Standard->Fix)
    {
        if (FixRecord.Loaded)
            return true;
        if (MapRecord.Loaded)
        {
            SND_fn_vDisplayError(SndErrWarning, "ERROR: Cannot Load Map Fix, another Map is already loaded.");
            return Fail();
        }
    }
    else if (MapRecord.Loaded)
    {
        if (SND_fn_lStriCmp(MapRecord.Name, Name) == 0)
            return true;
        // This leaves the descriptor tables alone, so Standard and LocalisedDescriptor stay valid
        // afterwards.
        if (!SndUnloadCurrentMap())
        {
            SND_fn_vDisplayError(SndErrWarning, "ERROR: Cannot unload current Map.");
            return Fail();
        }
    }
    // Set before the submap fix loads, because LoadSubmap passes Record.Name on to the resource
    // loader.
    SND_fn_vStrncpy(Record.Name, Standard->Name, sizeof(Record.Name));
    if (!ReadMapBlock(Standard, Record, 0))
        return Fail();
    if (LocalisedDescriptor && !ReadMapBlock(LocalisedDescriptor, Record, 1))
    {
        ReleaseHalf(Record.Halves[0]);
        return Fail();
    }
    if (!LoadSubmapBoth(0xFFFFFFFFu, Record))
    {
        ReleaseHalf(Record.Halves[0]);
        ReleaseHalf(Record.Halves[1]);
        return Fail();
    }
    // From here SndMapGetResFromEdId finds the map's resources, and a failing event table no
    // longer undoes the load.
    Record.Loaded = true;
    if (!SndLoadEventTable(Record.Name))
        return Fail(); // the map stays loaded
    SndResolveSoundTextures();
    // Comes last: until here SndMapGetDiskResource can still answer for first-group ids.
    ReleaseFirstDisks();
    return true;
}

// Past the first test it runs to the end even when a step fails: the record then counts as
// unloaded, and only the result tells of the trouble. The name is cleared last because the event
// table is unloaded by it.
bool SndUnloadCurrentMap()
{
    SndSoundLockScope Lock;
    if (!MapRecord.Loaded)
    {
        SND_fn_vDisplayError(SndErrWarning, "ERROR: Cannot unload Map Fix.");
        return false;
    }
    bool Ok = UnloadRecord(MapRecord);
    if (!Ok)
        SND_fn_vDisplayError(SndErrWarning, "ERROR: Error while unloading current map.");
    MapRecord.Loaded = false;
    if (!SndUnloadEventTable(MapRecord.Name))
    {
        SND_fn_vDisplayError(SndErrWarning, "ERROR: Cannot unload current Map.");
        Ok = false;
    }
    MapRecord.Name[0] = 0;
    return Ok;
}

bool SndUnloadMapFix()
{
    SndSoundLockScope Lock;
    if (MapRecord.Loaded)
    {
        SND_fn_vDisplayError(SndErrWarning, "ERROR: Cannot unload Map Fix, Current Map must be unloaded first.");
        return false;
    }
    if (!FixRecord.Loaded)
        return true;
    bool Ok = UnloadRecord(FixRecord);
    Ok &= SndUnloadEventTable(FixRecord.Name);
    FixRecord.Loaded = false;
    FixRecord.Name[0] = 0;
    if (!Ok)
        SND_fn_vDisplayError(SndErrWarning, "ERROR: Error while unloading map fix.");
    return Ok;
}

// Replaces the submap of the current map, or of the fix map when no current map is loaded.
// SndMapNoId only unloads. The old submap goes before the new one is tried, so a failed load
// leaves none loaded.
bool SndChangeSubMap(uint32_t SubmapId)
{
    SndSoundLockScope Lock;
    FMapRecord* Record = MapRecord.Loaded ? &MapRecord : FixRecord.Loaded ? &FixRecord : nullptr;
    if (!Record)
    {
        SND_fn_vDisplayError(SndErrWarning, "No map is currenlty loaded; cannot change SubMap.");
        return false;
    }
    const uint32_t Loaded = Record->Halves[0].SubmapId;
    if (SubmapId == Loaded && SubmapId != SndMapNoId)
        return true;
    if (Loaded != SndMapNoId && !UnloadSubmapBoth(Loaded, *Record))
        return false;
    if (SubmapId == SndMapNoId)
        return true;
    return LoadSubmapBoth(SubmapId, *Record);
}

bool SndMapsUnloadProject()
{
    SndSoundLockScope Lock;
    if (!Started)
    {
        SND_fn_vDisplayError(SndErrWarning, "ERROR: Cannot unload project, project has not been initialized yet.");
        return false;
    }
    // The Loaded test avoids the error SndUnloadCurrentMap reports when there is no map. The
    // current map goes first because SndUnloadMapFix refuses while it is loaded, and separate
    // results let the second call run whatever the first gave.
    const bool MapOk = !MapRecord.Loaded || SndUnloadCurrentMap();
    const bool FixOk = SndUnloadMapFix();
    DropHeaders();
    SndDestroyEventNameConverter();
    Started = false;
    return MapOk && FixOk;
}

// Unloading clears the names and submap ids, so they are saved first. Dropping the headers makes
// the loads below resolve the paths and read the descriptor tables again.
void SndReloadLocalisedMaps()
{
    SndSoundLockScope Lock;
    if (!Started)
        return;
    // Simpler than reusing the blocks: both records are read again by name.
    char MapName[33] = {};
    char FixName[33] = {};
    const uint32_t MapSubmap = MapRecord.Halves[0].SubmapId;
    const uint32_t FixSubmap = FixRecord.Halves[0].SubmapId;
    if (MapRecord.Loaded)
        std::memcpy(MapName, MapRecord.Name, sizeof(MapName));
    if (FixRecord.Loaded)
        std::memcpy(FixName, FixRecord.Name, sizeof(FixName));
    if (MapName[0] && !SndUnloadCurrentMap())
        SND_fn_vDisplayError(SndErrWarning, "ERROR: Error while unloading current map.");
    SndUnloadMapFix();
    DropHeaders();
    // The fix map has to come first, since SndLoadMap refuses it once a current map is loaded.
    if (FixName[0] && SndLoadMap(FixName) && FixSubmap != SndMapNoId && !MapName[0])
        SndChangeSubMap(FixSubmap);
    if (MapName[0] && SndLoadMap(MapName) && MapSubmap != SndMapNoId)
        SndChangeSubMap(MapSubmap);
}

bool SndIsMapLoaded()
{
    return MapRecord.Loaded;
}

bool SndIsMapFixLoaded()
{
    return FixRecord.Loaded;
}

const char* SndLoadedMapName()
{
    return MapRecord.Name;
}

// Looks at the record SndChangeSubMap would act on, and gives SndMapNoId when it has no submap
// loaded.
uint32_t SndLoadedSubMap()
{
    const FMapRecord& Record = MapRecord.Loaded ? MapRecord : FixRecord;
    return Record.Halves[0].SubmapId;
}

uint32_t SndMapsHeldSubBlocks()
{
    uint32_t Count = 0;
    for (const FMapRecord* Record : {&MapRecord, &FixRecord})
        for (const FHalf& Half : Record->Halves)
            for (const FHeldList* List : {&Half.SubmapFixList, &Half.SubmapList})
                for (uint32_t Index = 0; Index < List->Count; ++Index)
                    Count += List->Items[Index].Data != nullptr;
    return Count;
}

// Turns an editor id straight into its slot, without comparing it with the stored id. It tests
// MapId and not Loaded, so it already answers while the map's own events are being bound.
// SndMapNoId gives null without a report. The pointer is good until the half is released.
void* SndMapGetBinRes(uint32_t EditorId)
{
    if (EditorId == SndMapNoId)
        return nullptr;
    FHalf& Half = HalfOf(EditorId);
    const uint32_t Index = EditorId & 0xFFFF;
    if (Half.MapId == SndMapNoId || !Half.Resources || Index >= Half.FirstCount + Half.SecondCount)
    {
        SND_fn_vDisplayError(SndErrWarning, "ERROR: Cannot find block resource memory");
        return nullptr;
    }
    return &Half.Resources[Index];
}

// Works like SndMapGetBinRes on the event array, except that SndMapNoId is reported too.
void* SndMapGetBinEvent(uint32_t EditorId)
{
    FHalf& Half = HalfOf(EditorId);
    const uint32_t Index = EditorId & 0xFFFF;
    if (EditorId == SndMapNoId || Half.MapId == SndMapNoId || !Half.Events || Index >= Half.EventCount)
    {
        SND_fn_vDisplayError(SndErrWarning, "ERROR: Cannot find block event.");
        return nullptr;
    }
    return &Half.Events[Index];
}

const _tdstBlockResourceDisk* SndMapGetDiskResource(uint32_t EditorId)
{
    const _tdstBlockResourceDisk* Disk = EditorId == SndMapNoId ? nullptr : DiskOf(HalfOf(EditorId), EditorId);
    if (!Disk)
        SND_fn_vDisplayError(SndErrWarning, "ERROR: Cannot find block resource disk");
    return Disk;
}

// Confirms that an event with this id exists and hands the id back as the handle; 0 means not
// found. Loaded needs no test, as an empty half has no Events.
SNDObjectHandle SndMapGetEventHandle(uint32_t EditorId)
{
    // In this mode a handle is the event's editor id.
    const bool WithLocalised = Localised();
    const FHalf* Order[4] = {&MapRecord.Halves[0], &FixRecord.Halves[0], WithLocalised ? &MapRecord.Halves[1] : nullptr,
                             WithLocalised ? &FixRecord.Halves[1] : nullptr};
    for (const FHalf* Half : Order)
        for (uint32_t Index = 0; Half && Half->Events && Index < Half->EventCount; ++Index)
            if (Half->Events[Index].Id() == EditorId)
                return EditorId;
    return 0;
}

// Searches by the full stored id, where SndMapGetBinRes goes by slot. Only records marked Loaded
// are searched, the fix map first, so a map still being loaded is not found here.
_tdstBlockResourceMem* SndMapGetResFromEdId(uint32_t EditorId)
{
    FHalf* Order[4] = {FixRecord.Loaded ? &FixRecord.Halves[0] : nullptr, FixRecord.Loaded ? &FixRecord.Halves[1] : nullptr,
                       MapRecord.Loaded ? &MapRecord.Halves[0] : nullptr, MapRecord.Loaded ? &MapRecord.Halves[1] : nullptr};
    for (FHalf* Half : Order)
        for (uint32_t Index = 0; Half && Half->Resources && Index < Half->FirstCount + Half->SecondCount; ++Index)
            if (Half->Resources[Index].Id == EditorId)
                return &Half->Resources[Index];
    return nullptr;
}

// The table is static because its address goes to the registry and has to stay valid after the
// return. Entries are matched by position, so their order must follow SndLoadModeModule.
void SndRegisterMapModule()
{
    static const SndLoadModeModule Module = {SndMapsStart,        ModuleUnload,         SndReloadLocalisedMaps,
                                             SndMapGetBinRes,     SndMapGetBinEvent,    SndMapGetResFromEdId,
                                             SndMapGetEventHandle, ModuleEditorId};
    SndRegisterLoadModeModule(SndLoadModeMap, &Module);
}
