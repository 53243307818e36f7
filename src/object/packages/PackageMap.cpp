// The package map: the package list, its numbering of objects and names, the
// class member caches, the list signature and the network forms of object
// references and names.

#include "object/packages/PackageMap.h"

#include "core/CompactIndex.h"
#include "core/EngineError.h"
#include "core/Names.h"
#include "core/SerializeTypes.h"
#include "core/Serializer.h"
#include "core/TaggedNew.h"
#include "object/objects/Class.h"
#include "object/objects/LoaderSeams.h"
#include "object/objects/ObjectLog.h"
#include "object/packages/Linker.h"
#include "object/packages/ObjectLoad.h"

#include "platform/win32/TextFormat.h"

MG_IMPLEMENT_CLASS(UPackageMap)
MG_IMPLEMENT_CLASS(UPackageMapData)

namespace
{
// Start values of the list signature and of the identity checksum of one
// package. Both sides of a connection run this same code.
constexpr uint32_t SignatureStart = 0x4D47504Du;
constexpr uint32_t GuidChecksumStart = 0x5041434Bu;

// Linkers reach further linkers through their imports; a chain of packages
// longer than this is damaged data.
constexpr int32_t MaxAppendDepth = 256;

// One step of the most-significant-bit-first CRC of the name hash.
uint32_t CrcStep(uint32_t State, uint8_t Byte)
{
    return (State << 8) ^ GetCrcTable()[(State >> 24) ^ Byte];
}

uint32_t GuidChecksum(const FGuid& Guid)
{
    // The text as it lies in memory: 16-bit characters, low byte first; the
    // checksum covers the first 40 bytes of the 40-character buffer.
    char16_t Text[40] = {};
    plat::FormatText(Text, 40, u"%08X%08X%08X%08X", Guid.A, Guid.B, Guid.C, Guid.D);
    uint32_t State = GuidChecksumStart;
    for (int32_t I = 0; I < 20; ++I)
    {
        State = CrcStep(State, uint8_t(Text[I] & 0xFF));
        State = CrcStep(State, uint8_t(Text[I] >> 8));
    }
    return ~State;
}

// A linker pointer is only followed while the linker is live: packages can
// be reset (their linkers deleted) while a list still names them.
bool IsLiveLinker(const ULinkerLoad* Linker)
{
    if (!Linker)
        return false;
    for (const ULinkerLoad* Live : GetLoadLinkerList())
        if (Live == Linker)
            return true;
    return false;
}

int32_t ClampCount(int32_t Count, int32_t Limit)
{
    return Count < 0 ? 0 : Count > Limit ? Limit : Count;
}

void DeleteCache(FClassNetMembers* Cache)
{
    DeleteTagged(Cache);
}
} // namespace

// ---------------------------------------------------------------------------
// Records.

FPackageMapEntry::FPackageMapEntry(ULinkerLoad* InLinker)
{
    if (!InLinker)
        return;
    Linker = InLinker;
    Parent = InLinker->Root;
    Guid = InLinker->Header.Guid;
    FileSize = InLinker->GetTotalSize();
    if (FileSize < 0)
        FileSize = 0;
    PackageFlags = InLinker->Header.PackageFlags;
    if (PackageFlags & PKG_AllowDownload)
        DownloadName = InLinker->Filename;
}

const FFieldNetIndex* FClassNetMembers::FindField(UField* Field) const
{
    const int32_t* Position = FieldMap.FindValue(Field);
    return Position && *Position >= 0 && *Position < Fields.Num() ? &Fields[*Position] : nullptr;
}

const FFieldNetIndex* FClassNetMembers::FindByNetIndex(int32_t NetIndex) const
{
    for (const FClassNetMembers* Cache = this; Cache; Cache = Cache->SuperCache)
    {
        if (NetIndex >= Cache->FieldsBase)
        {
            const int32_t Position = NetIndex - Cache->FieldsBase;
            return Position < Cache->Fields.Num() ? &Cache->Fields[Position] : nullptr;
        }
    }
    return nullptr;
}

// ---------------------------------------------------------------------------
// UPackageMapData.

UPackageMapData::~UPackageMapData()
{
    TearDownOnceInDestructor();
    FreeClassCaches();
}

void UPackageMapData::TearDown()
{
    FreeClassCaches();
    UObject::TearDown();
}

void UPackageMapData::FreeClassCaches()
{
    for (auto& Pair : ClassCaches)
        DeleteCache(Pair.Value);
    ClassCaches.Empty();
}

void UPackageMapData::SerializeContents(FSerializer& Ar)
{
    UObject::SerializeContents(Ar);
    Ar.AccountMemory(int32_t(sizeof(FPackageMapEntry)) * Packages.Num(),
                     int32_t(sizeof(FPackageMapEntry)) * Packages.Capacity());
    Ar.AccountMemory(int32_t(sizeof(int32_t)) * NameIndices.Num(), int32_t(sizeof(int32_t)) * NameIndices.Capacity());

    if (Ar.IsLoading())
    {
        // Records come back without linker data; only the two references are read.
        int32_t Count = 0;
        SerializeCompactIndex(Ar, Count);
        const int64_t Left = StreamBytesLeft(Ar);
        if (Ar.Error || Count < 0 || (Left >= 0 && Count > Left))
        {
            Ar.Error = 1;
            return;
        }
        Packages.Empty();
        for (int32_t I = 0; I < Count && !Ar.Error; ++I)
        {
            FPackageMapEntry& Entry = Packages[Packages.AddItem(FPackageMapEntry())];
            UObject* Linker = nullptr;
            Ar.TransferObjectRef(Entry.Parent);
            Ar.TransferObjectRef(Linker);
            Entry.Linker = ObjectToLinker(Linker);
        }
        int32_t LinkerCount = 0;
        SerializeCompactIndex(Ar, LinkerCount);
        LinkerIndices.Empty();
        for (int32_t I = 0; I < LinkerCount && !Ar.Error; ++I)
        {
            UObject* Linker = nullptr;
            int32_t Index = 0;
            Ar.TransferObjectRef(Linker);
            Ar << Index;
            if (ULinkerLoad* Typed = ObjectToLinker(Linker))
                LinkerIndices.SetValue(Typed, Index);
        }
        int32_t CacheCount = 0;
        SerializeCompactIndex(Ar, CacheCount);
        FreeClassCaches();
        for (int32_t I = 0; I < CacheCount && !Ar.Error; ++I)
        {
            UObject* Class = nullptr;
            Ar.TransferObjectRef(Class);
            // The cache contents do not travel; a read map keeps no caches.
        }
        return;
    }

    // A linker deleted while the list still names it is forgotten before
    // anything follows the reference.
    for (FPackageMapEntry& Entry : Packages)
        if (Entry.Linker && !IsLiveLinker(Entry.Linker))
            Entry.Linker = nullptr;

    int32_t Count = Packages.Num();
    SerializeCompactIndex(Ar, Count);
    for (FPackageMapEntry& Entry : Packages)
    {
        Ar.TransferObjectRef(Entry.Parent);
        UObject* Linker = LinkerToObject(Entry.Linker);
        Ar.TransferObjectRef(Linker);
        Entry.Linker = ObjectToLinker(Linker);
    }

    bool LinkerCleared = false;
    int32_t LinkerCount = LinkerIndices.Num();
    SerializeCompactIndex(Ar, LinkerCount);
    for (auto& Pair : LinkerIndices)
    {
        UObject* Linker = IsLiveLinker(Pair.Key) ? LinkerToObject(Pair.Key) : nullptr;
        UObject* Before = Linker;
        Ar.TransferObjectRef(Linker);
        Ar << Pair.Value;
        LinkerCleared |= Linker != Before || !Before;
    }
    if (LinkerCleared)
    {
        // Keys that went away (or were cleared by the collector) leave the map.
        TMapBase<ULinkerLoad*, int32_t> Kept;
        for (auto& Pair : LinkerIndices)
            if (IsLiveLinker(Pair.Key) && !Pair.Key->HasAnyFlags(OF_Condemned))
                Kept.SetValue(Pair.Key, Pair.Value);
        LinkerIndices = std::move(Kept);
    }

    int32_t CacheCount = ClassCaches.Num();
    SerializeCompactIndex(Ar, CacheCount);
    bool ClassCleared = false;
    for (auto& Pair : ClassCaches)
    {
        UObject* Class = Pair.Key;
        Ar.TransferObjectRef(Class);
        ClassCleared |= Class != Pair.Key;
    }
    // A class on its way out takes every cache with it: caches of other
    // classes point into its cache, and all are rebuilt on demand.
    if (ClassCleared)
        FreeClassCaches();
}

int32_t UPackageMapData::FindLinkerIndex(const ULinkerLoad* Linker) const
{
    if (!Linker)
        return -1;
    for (int32_t I = 0; I < Packages.Num(); ++I)
        if (Packages[I].Parent == Linker->Root)
            return I;
    return -1;
}

int32_t UPackageMapData::AppendLinker(ULinkerLoad* Linker)
{
    return AppendLinkerAtDepth(Linker, 0);
}

int32_t UPackageMapData::AppendLinkerAtDepth(ULinkerLoad* Linker, int32_t Depth)
{
    if (!Linker || !IsLiveLinker(Linker) || Depth > MaxAppendDepth)
        return -1;
    if (Linker->Header.PackageFlags & PKG_ServerSideOnly)
        return -1;
    const int32_t Existing = FindLinkerIndex(Linker);
    if (Existing != -1)
        return Existing;

    const int32_t Index = Packages.AddItem(FPackageMapEntry(Linker));

    // The top-level packages it imports follow it. The import table is read
    // by index: adding a package never changes this linker's tables.
    for (int32_t I = 0; I < Linker->ImportMap.Num(); ++I)
    {
        const FImportEntry& Import = Linker->ImportMap[I];
        if (Import.PackageIndex != 0 || Import.ClassName != FName(NAME_Package))
            continue;
        const FName PackageName = Import.ObjectName;
        for (int32_t L = 0; L < GetLoadLinkerList().Num(); ++L)
        {
            ULinkerLoad* Other = GetLoadLinkerList()[L];
            if (Other->Root && Other->Root->GetFName() == PackageName)
                AppendLinkerAtDepth(Other, Depth + 1);
        }
    }
    return Index;
}

void UPackageMapData::NumberPackages()
{
    NameIndices.Empty();
    if (NameTable.Num() > 0)
    {
        NameIndices.Add(NameTable.Num());
        for (int32_t& Entry : NameIndices)
            Entry = -1;
    }
    LinkerIndices.Empty();
    ObjectTotal = 0;
    NameTotal = 0;

    for (int32_t I = 0; I < Packages.Num(); ++I)
    {
        FPackageMapEntry& Entry = Packages[I];
        ULinkerLoad* Linker = IsLiveLinker(Entry.Linker) ? Entry.Linker : nullptr;
        Entry.Linker = Linker;
        Entry.ObjectBase = ObjectTotal;
        Entry.NameBase = NameTotal;
        Entry.ObjectCount = Linker ? Linker->ExportMap.Num() : 0;
        Entry.NameCount = Linker ? Linker->NameMap.Num() : 0;
        Entry.LocalGeneration = Linker ? Linker->Header.Generations.Num() : 0;

        // The other side may know an older save of the package: it only
        // numbers what that save held. A generation the file does not have
        // (a number from the other side) changes nothing.
        if (Entry.RemoteGeneration == 0)
            Entry.RemoteGeneration = Entry.LocalGeneration;
        if (Linker && Entry.RemoteGeneration >= 1 && Entry.RemoteGeneration < Entry.LocalGeneration)
        {
            const FGenerationRecord& Generation = Linker->Header.Generations[Entry.RemoteGeneration - 1];
            Entry.ObjectCount = ClampCount(Generation.ExportCount, Entry.ObjectCount);
            Entry.NameCount = ClampCount(Generation.NameCount, Entry.NameCount);
        }
        ObjectTotal += Entry.ObjectCount;
        NameTotal += Entry.NameCount;

        // The first package that holds a name numbers it. Slots of names the
        // load context dropped read as None and number nothing: None is sent
        // without a number and arrives as None.
        for (int32_t J = 0; J < Entry.NameCount; ++J)
        {
            const int32_t NameIndex = Linker->NameMap[J].GetIndex();
            if (NameIndex > 0 && NameIndex < NameIndices.Num() && NameIndices[NameIndex] == -1)
                NameIndices[NameIndex] = Entry.NameBase + J;
        }
        if (Linker)
            LinkerIndices.SetValue(Linker, I);
    }
}

void UPackageMapData::EmptyPackages()
{
    Packages.Empty();
    LinkerIndices.Empty();
}

uint32_t UPackageMapData::ComputeSignature() const
{
    uint32_t State = SignatureStart;
    for (const FPackageMapEntry& Entry : Packages)
    {
        const uint32_t Checksum = GuidChecksum(Entry.Guid);
        State = ~State;
        for (int32_t Byte = 0; Byte < 4; ++Byte)
            State = CrcStep(State, uint8_t(Checksum >> (8 * Byte)));
        State = ~State;
    }
    return State;
}

// ---------------------------------------------------------------------------
// UPackageMap.

void UPackageMap::SerializeContents(FSerializer& Ar)
{
    UObject::SerializeContents(Ar);
    UObject* Reference = Data;
    Ar.TransferObjectRef(Reference);
    Data = Cast<UPackageMapData>(Reference);
}

UPackageMapData* UPackageMap::EnsureData()
{
    if (!Data)
        Data = Cast<UPackageMapData>(MakeObject(UPackageMapData::StaticClass(), GetOuter(), FName(), 0));
    return Data;
}

int32_t UPackageMap::CanStreamObject(UObject*)
{
    return 1;
}

int32_t UPackageMap::StreamObject(FSerializer&, UClass*, UObject*&)
{
    return 1;
}

int32_t UPackageMap::ListedIndexForName(FName Name) const
{
    const int32_t Index = Name.GetIndex();
    if (Data && Index >= 0 && Index < Data->NameIndices.Num())
        return Data->NameIndices[Index];
    return -1;
}

FName UPackageMap::ListedNameForIndex(int32_t NetIndex) const
{
    if (!Data || NetIndex < 0 || NetIndex >= Data->NameTotal)
        return FName();
    int32_t Position = NetIndex;
    for (const FPackageMapEntry& Entry : Data->Packages)
    {
        if (Position < Entry.NameCount)
        {
            if (IsLiveLinker(Entry.Linker) && Position < Entry.Linker->NameMap.Num())
                return Entry.Linker->NameMap[Position];
            return FName();
        }
        Position -= Entry.NameCount;
    }
    return FName();
}

int32_t UPackageMap::StreamName(FSerializer& Ar, FName& Name)
{
    const int32_t Total = Data ? Data->NameTotal : 0;
    uint32_t Value = uint32_t(Total);
    if (!Ar.IsLoading())
    {
        const int32_t Listed = ListedIndexForName(Name);
        if (Listed != -1)
            Value = uint32_t(Listed);
        Ar.TransferBoundedInt(Value, uint32_t(Total) + 1);
        return Value != uint32_t(Total) ? 1 : 0;
    }

    Ar.TransferBoundedInt(Value, uint32_t(Total) + 1);
    Name = FName();
    if (Ar.Error || Value >= uint32_t(Total))
        return 1;
    Name = ListedNameForIndex(int32_t(Value));
    return 1;
}

int32_t UPackageMap::IndexForObject(UObject* Object)
{
    if (!Object || !Data || !Object->GetLinker() || Object->LinkerIndex == -1)
        return -1;
    const int32_t* ListIndex = Data->LinkerIndices.FindValue(Object->GetLinker());
    if (!ListIndex || *ListIndex < 0 || *ListIndex >= Data->Packages.Num())
        return -1;
    const FPackageMapEntry& Entry = Data->Packages[*ListIndex];
    return Object->LinkerIndex >= 0 && Object->LinkerIndex < Entry.ObjectCount ? Entry.ObjectBase + Object->LinkerIndex
                                                                               : -1;
}

UObject* UPackageMap::ObjectForIndex(int32_t NetIndex, int32_t Load)
{
    if (NetIndex < 0 || !Data)
        return nullptr;
    int32_t Position = NetIndex;
    for (const FPackageMapEntry& Entry : Data->Packages)
    {
        if (Position >= Entry.ObjectCount)
        {
            Position -= Entry.ObjectCount;
            continue;
        }
        ULinkerLoad* Linker = Entry.Linker;
        if (!IsLiveLinker(Linker) || Position >= Linker->ExportMap.Num())
            return nullptr;
        UObject* Object = Linker->ExportMap[Position].LoadedObject;
        if (!Object && Load)
        {
            OpenLoadBatch();
            try
            {
                Object = Linker->ResolveExport(Position);
            }
            catch (const FEngineError& Error)
            {
                ObjectWarning(NAME_Warning, u"%s", Error.Text());
                Object = nullptr;
            }
            CloseLoadBatch();
        }
        return Object;
    }
    return nullptr;
}

FClassNetMembers* UPackageMap::GetClassNetMembers(UClass* Class)
{
    if (!Class || !Data)
        return nullptr;
    if (FClassNetMembers** Found = Data->ClassCaches.FindValue(Class))
        return *Found;
    if (IndexForObject(Class) == -1)
        return nullptr;

    FClassNetMembers* Cache = NewTagged<FClassNetMembers>(u"new");
    if (!Cache)
        return nullptr;
    Cache->CacheClass = Class;
    // Entered before the super class is asked, so a damaged class chain that
    // leads back here ends.
    Data->ClassCaches.SetValue(Class, Cache);

    if (UClass* Super = Class->GetSuperClass())
    {
        Cache->SuperCache = GetClassNetMembers(Super);
        if (Cache->SuperCache)
            Cache->FieldsBase = Cache->SuperCache->FieldsBase + Cache->SuperCache->Fields.Num();
    }
    for (UField* Member : Class->NetMembers)
        if (IndexForObject(Member) != -1)
            Cache->Fields.AddItem(FFieldNetIndex{Member, Cache->FieldsBase + Cache->Fields.Num()});
    for (int32_t I = 0; I < Cache->Fields.Num(); ++I)
        Cache->FieldMap.SetValue(Cache->Fields[I].Field, I);
    return Cache;
}

int32_t UPackageMap::SupportsPackage(UObject* Package)
{
    if (!Package || !Data)
        return 0;
    for (const FPackageMapEntry& Entry : Data->Packages)
        if (Entry.Parent == Package)
            return 1;
    return 0;
}

bool UPackageMap::CanSendObject(UActorChannel*, UObject* Object)
{
    return !Object || (IndexForObject(Object) != -1 && CanStreamObject(Object));
}

bool UPackageMap::StreamObjectIndex(FSerializer& Ar, UClass* ObjectClass, UObject*& Object)
{
    const uint32_t Total = Data ? uint32_t(Data->ObjectTotal) : 0;
    if (!Ar.IsLoading())
    {
        const int32_t Index = IndexForObject(Object);
        if (Index < 0)
            return false;
        uint32_t Value = uint32_t(Index);
        Ar.TransferBoundedInt(Value, Total);
        return true;
    }
    uint32_t Value = 0;
    Ar.TransferBoundedInt(Value, Total);
    Object = nullptr;
    if (Ar.Error || Value >= Total)
        return false;
    UObject* Found = ObjectForIndex(int32_t(Value), 1);
    if (Found && ObjectClass && !Found->IsA(ObjectClass))
        Found = nullptr;
    Object = Found;
    return Object != nullptr;
}

bool PackageMapCanSendObject(UPackageMap* Map, UActorChannel* Channel, UObject* Object)
{
    return !Map || Map->CanSendObject(Channel, Object);
}

// ---------------------------------------------------------------------------
// What the network forms of values below need of a package map.

namespace
{
[[maybe_unused]] const bool GMapSeamsFilled = []
{
    GLoaderSeams.StreamObject = [](UPackageMap* Map, FSerializer& Ar, UClass* ObjectClass, UObject*& Object)
    { return Map->StreamObject(Ar, ObjectClass, Object); };
    GLoaderSeams.IndexForObject = [](UPackageMap* Map, UObject* Object) { return Map->IndexForObject(Object); };
    return true;
}();
} // namespace
