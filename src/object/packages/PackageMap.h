#pragma once
// The package map: the agreement that lets two processes sharing packages
// name objects and names over the network by small numbers instead of paths
// and texts.
//
// An ordered list of packages (each through its load linker) gives every
// package a range of object numbers (its exports) and a range of name
// numbers (its name table). An object's network index is its package's
// object base plus its export index; a name's network index is the name base
// of the first listed package whose name table holds it plus its position
// there. Both sides must build the same list; ComputeSignature gives a
// 32-bit digest of it that they compare.
//
// UPackageMapData holds the list and the numbering; UPackageMap is the view a
// connection uses (the engine's level package map derives from it and
// decides per connection which objects may be sent). Numbers received from
// the network are outside input: every one is checked against the list and
// the linkers' tables before it is used.

#include "core/Array.h"
#include "core/Guid.h"
#include "core/HashMap.h"
#include "core/String.h"
#include "object/objects/Class.h"
#include "object/objects/Object.h"
#include "object/packages/Linker.h"

#include <cstdint>

class FSerializer;
class UActorChannel;
class UPackageMapData;

// Package flags the package map reads.
inline constexpr uint32_t PKG_AllowDownload = 0x00000001;  // the other side may fetch the file
inline constexpr uint32_t PKG_ServerSideOnly = 0x00000004; // never shared with clients

// One package of the list.
struct FPackageMapEntry
{
    FPackageMapEntry() = default;
    // Filled from the linker: file name (when downloadable), root package,
    // identity, file size and package flags; the numbering is still unset.
    explicit FPackageMapEntry(ULinkerLoad* InLinker);

    FString DownloadName; // the file name when the package may be downloaded
    ULinkerLoad* Linker = nullptr;
    UObject* Parent = nullptr; // the linker's root package
    FGuid Guid;
    int32_t FileSize = 0;
    int32_t ObjectBase = -1;
    int32_t ObjectCount = -1;
    int32_t NameBase = -1;
    int32_t NameCount = -1;
    int32_t LocalGeneration = 0;
    int32_t RemoteGeneration = 0; // the generation the other side has; 0 = the local one
    uint32_t PackageFlags = 0;
};

// The network numbering of one class's replicated members.
struct FFieldNetIndex
{
    UField* Field = nullptr;
    int32_t NetIndex = 0;
};

struct FClassNetMembers
{
    int32_t FieldsBase = 0;                 // network index of the class's first own member
    FClassNetMembers* SuperCache = nullptr; // the super class's numbering, or none
    UClass* CacheClass = nullptr;
    TArray<FFieldNetIndex> Fields;
    TMapBase<UField*, int32_t> FieldMap; // member -> its position in Fields

    // The record of a member, or null when the other side does not know it.
    const FFieldNetIndex* FindField(UField* Field) const;
    // The record whose network index is NetIndex in this class or an
    // ancestor, or null (for indices received from the network).
    const FFieldNetIndex* FindByNetIndex(int32_t NetIndex) const;
    // One past the highest network index of the class.
    int32_t GetMaxIndex() const { return FieldsBase + Fields.Num(); }
};

class UPackageMapData : public UObject
{
    MG_DECLARE_CLASS(UPackageMapData, UObject, u"PackageMapData")

public:
    UPackageMapData() = default;
    ~UPackageMapData() override;

    // The object part, then the linker and package references of the list,
    // the linker positions and the classes that have caches (reference walks
    // and memory accounting; the class is transient and never saved).
    void SerializeContents(FSerializer& Ar) override;
    // Frees every class cache.
    void TearDown() override;

    // Appends the package of the linker, then (recursively) the live linkers
    // of the top-level packages it imports, so a package precedes its
    // imports. The list position of the linker's package, or -1 for none and
    // for a server-side-only package. A package already listed keeps its place.
    int32_t AppendLinker(ULinkerLoad* Linker);
    // Computes bases and counts of every package, the name numbers and the
    // linker positions.
    void NumberPackages();
    // Empties the list.
    void EmptyPackages();
    // A 32-bit digest of the list (the packages' identities, in order).
    uint32_t ComputeSignature() const;

    // The list position of the package of Linker, or -1.
    int32_t FindLinkerIndex(const ULinkerLoad* Linker) const;
    // Frees every class cache and empties ClassCaches.
    void FreeClassCaches();

    TArray<FPackageMapEntry> Packages;
    TMapBase<UClass*, FClassNetMembers*> ClassCaches;
    TMapBase<ULinkerLoad*, int32_t> LinkerIndices;
    TArray<int32_t> NameIndices; // per name index: its network index, or -1
    int32_t NameTotal = 0;
    int32_t ObjectTotal = 0;

private:
    int32_t AppendLinkerAtDepth(ULinkerLoad* Linker, int32_t Depth);
};

class UPackageMap : public UObject
{
    MG_DECLARE_CLASS(UPackageMap, UObject, u"PackageMap")

public:
    UPackageMap() = default;

    // The object part, then Data as an object reference.
    void SerializeContents(FSerializer& Ar) override;

    // Virtual operations added after UObject's, in slot order.

    // Whether the object may be sent on this map's connection (base: always).
    virtual int32_t CanStreamObject(UObject* Object);
    // Streams an object reference; the base does nothing and answers 1 (the
    // level package map sends object and actor references).
    virtual int32_t StreamObject(FSerializer& Ar, UClass* ObjectClass, UObject*& Object);
    // Streams a name by its network index, bounded by NameTotal + 1; NameTotal
    // stands for a name without network index, which arrives as None.
    // Writing answers whether the name has a network index; reading answers 1.
    virtual int32_t StreamName(FSerializer& Ar, FName& Name);
    // The object's network index, or -1.
    virtual int32_t IndexForObject(UObject* Object);
    // The object of a network index (loaded from its package when Load is 1
    // and it is not in memory yet), or none.
    virtual UObject* ObjectForIndex(int32_t NetIndex, int32_t Load);
    // The network numbering of a class's replicated members, built on first
    // use; none when the other side does not know the class.
    virtual FClassNetMembers* GetClassNetMembers(UClass* Class);
    // 1 when the package is in the list.
    virtual int32_t SupportsPackage(UObject* Package);
    // Whether the object can be sent as a reference on the channel's
    // connection: base: none, or an object with a network index that the map
    // may stream.
    virtual bool CanSendObject(UActorChannel* Channel, UObject* Object);

    // The object-list form of a reference: its network index as a bounded
    // integer below ObjectTotal. Writing answers whether the object has an
    // index (nothing is written when it has none). Reading resolves the index
    // (loading the object when needed); an index outside the list or an
    // object that is not of ObjectClass arrives as none; it answers whether
    // an object arrived.
    bool StreamObjectIndex(FSerializer& Ar, UClass* ObjectClass, UObject*& Object);

    // Makes Data (a package map data object next to the map) when there is none.
    UPackageMapData* EnsureData();

    // The name's network index among the listed packages' names, or -1.
    int32_t ListedIndexForName(FName Name) const;
    // The name of a network index below NameTotal (None outside the list or
    // when its package's name table is gone).
    FName ListedNameForIndex(int32_t NetIndex) const;

    UPackageMapData* Data = nullptr;
};

// For SharedObjectRoutines' GCanSendObject hook: the map's CanSendObject (true
// without a map).
bool PackageMapCanSendObject(UPackageMap* Map, UActorChannel* Channel, UObject* Object);
