#pragma once
// What objects and their properties need of the package layer above them
// (object/packages/): the linker an object was loaded through, the size of a
// name in a saving linker's stream, the package map of a network connection
// and the loader tables emptied at shut-down.
//
// The package layer's files fill GLoaderSeams in when they are linked into
// the program. An object can only hold a linker, be saved through a saving
// linker or be sent through a package map once the file that makes those is
// linked, so an empty entry is never reached for something that exists; the
// answers below for an empty entry are those of "there is none".

#include "core/Names.h"

#include <cstdint>

class FSerializer;
class UClass;
class ULinkerLoad;
class UObject;
class UPackageMap;

struct FLoaderSeams
{
    UObject* (*LinkerToObject)(ULinkerLoad* Linker) = nullptr;
    ULinkerLoad* (*ObjectToLinker)(UObject* Object) = nullptr;
    void (*ClearLinkerExport)(ULinkerLoad* Linker, int32_t ExportIndex) = nullptr;
    bool (*IsSavingLinker)(FSerializer& Ar) = nullptr;
    int32_t (*StreamObject)(UPackageMap* Map, FSerializer& Ar, UClass* ObjectClass, UObject*& Object) = nullptr;
    int32_t (*IndexForObject)(UPackageMap* Map, UObject* Object) = nullptr;
    void (*ReleaseLoaderTables)() = nullptr;
};
extern constinit FLoaderSeams GLoaderSeams;

// The linker as an object (for reference walks) and back; null for none.
UObject* LinkerToObject(ULinkerLoad* Linker);
ULinkerLoad* ObjectToLinker(UObject* Object);
// Forgets the object of export ExportIndex in the linker.
void ClearLinkerExport(ULinkerLoad* Linker, int32_t ExportIndex);
// Bytes a name takes in a stream (a package file stores two indices per name).
int32_t StoredNameBytes(FSerializer& Ar, FName Name);
// Streams an object reference of class ObjectClass through the package map
// (plainly without one); 0 when it cannot be sent or received.
int32_t StreamObjectThroughMap(UPackageMap* Map, FSerializer& Ar, UClass* ObjectClass, UObject*& Object);
// The index the package map gives the object, -1 when it has none.
int32_t MapIndexForObject(UPackageMap* Map, UObject* Object);
// Shut-down: empties the loaders' tables.
void ReleaseLoaderTables();
