// Neutral bodies of the entry points that later parts of the object system
// provide (see ObjectHooks.h): the script virtual machine's calls and state
// changes, configuration and localized text, the package linkers, the
// package map and network struct forms, the native function tables, the
// script machine switch and loading for text import. Each part replaces its
// bodies here when it lands.

#include "object/ObjectHooks.h"

#include "core/Serializer.h"

#include "object/Class.h"
#include "object/Property.h"

int32_t LoadPhase = 0;

// --- Script virtual machine -------------------------------------------------

void UObject::CallScriptFunction(UFunction*, void*, uint32_t)
{
}

void UObject::CallNativeFunction(UFunction*, void*, uint32_t)
{
}

void UObject::CallDelegate(FName, FScriptDelegate*, void*)
{
}

int32_t UObject::EnterState(FName)
{
    return 0;
}

int32_t UObject::EnterStateAtLabel(FName, FName, int32_t)
{
    return 0;
}

int32_t UObject::JumpToLabel(FName)
{
    return 0;
}

void UObject::CallFunctionFromFrame(FScriptFrame&, void*, UFunction*)
{
}

// --- Configuration and localized text ---------------------------------------

void UObject::ReadConfig(UClass*, int32_t, const char16_t*)
{
}

void UObject::ReadLocalizedText()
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

// --- Native function tables ---------------------------------------------------

FNativeFunction LookupNativeEntry(UFunction*)
{
    return nullptr;
}

// --- Script machine switch and loading for text import ------------------------

int32_t ScriptsEnabled = 0;

UObject* LoadObjectForTextImport(UClass*, const char16_t*)
{
    return nullptr;
}
