// Neutral bodies of the entry points that later parts of the object system
// provide (see ObjectHooks.h): the console-command functions, the garbage
// collector, the package linkers, the package map and network struct forms
// and the struct member redirects.
// Each part replaces its bodies here when it lands.

#include "object/ObjectHooks.h"

#include "core/Serializer.h"

#include "object/Class.h"
#include "object/ObjectLoad.h"
#include "object/Property.h"

int32_t LoadPhase = 0;

// --- Object property text and command functions -------------------------------

int32_t UObject::ExecCommandFunction(const char16_t*, FLogOutput&, UObject*)
{
    return 0;
}

// --- Garbage collection -------------------------------------------------------

void CollectUnreachableObjects(uint32_t)
{
}

// --- Package linkers ----------------------------------------------------------

UObject* LinkerToObject(ULinkerLoad* Linker)
{
    // Every linker is an object; its object part comes first.
    return reinterpret_cast<UObject*>(Linker);
}

ULinkerLoad* ObjectToLinker(UObject* Object)
{
    return reinterpret_cast<ULinkerLoad*>(Object);
}

void ClearLinkerExport(ULinkerLoad*, int32_t)
{
}

int32_t GetLinkerExportIndex(const UObject* Object)
{
    return Object && Object->GetLinker() ? Object->LinkerIndex : -1;
}

void ReleaseLoaderTables()
{
    ReleaseLoadBatchTables();
}

ULinkerLoad* FindOrCreatePackageLinker(UObject*, const char16_t*, uint32_t, UPackageMap*, const FGuid*,
                                       int32_t* VersionMismatch)
{
    // No package files yet: every package is looked for in memory only.
    if (VersionMismatch)
        *VersionMismatch = 0;
    return nullptr;
}

int32_t LookupLinkerExport(ULinkerLoad*, FName, FName, FName, int32_t)
{
    return -1;
}

UObject* ResolveLinkerExport(ULinkerLoad*, int32_t)
{
    return nullptr;
}

UObject* GetLinkerRoot(ULinkerLoad*)
{
    return nullptr;
}

void SetFlagsOnAllLinkerExports(ULinkerLoad*, uint32_t)
{
}

void LoadObjectDataFromLinker(UObject*)
{
}

void ForgetNonNativeImports()
{
}

// --- Package map and network struct forms -------------------------------------

int32_t StreamObjectThroughMap(UPackageMap*, FSerializer& Ar, UClass*, UObject*& Object)
{
    Ar.TransferObjectRef(Object);
    return 1;
}

int32_t NetSerializeStructValue(UStructProperty* Property, FSerializer& Ar, UPackageMap*, uint8_t* Element,
                                int32_t Carried, int32_t)
{
    if (Property->StructType)
        Property->StructType->SerializeBinaryProperties(Ar, Element, 0);
    return Carried;
}

// --- Struct member redirects --------------------------------------------------

UProperty* FindMemberInModules(UStruct*, FName, int32_t& ExtraOffset)
{
    ExtraOffset = 0;
    return nullptr;
}

UProperty* FindLightColorMember(UStruct*, FName, int32_t& ExtraOffset)
{
    ExtraOffset = 0;
    return nullptr;
}
