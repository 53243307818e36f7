// Neutral bodies of the entry points that later parts of the object system
// provide (see ObjectHooks.h): the script virtual machine's calls and state
// changes, configuration and localized text, the package linkers, the
// package map and network struct forms. Each part replaces its bodies here
// when it lands.

#include "object/ObjectHooks.h"

#include "core/Serializer.h"

#include "object/Class.h"
#include "object/ObjectLoad.h"
#include "object/Property.h"
#include "object/StateFrame.h"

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

// --- Script machine switch -----------------------------------------------------

int32_t ScriptsEnabled = 0;

// --- Script event calls ---------------------------------------------------------

UFunction* LookupScriptEvent(UObject* Object, FName EventName)
{
    if (!Object || !Object->GetClass())
        return nullptr;
    UField* Found = nullptr;
    if (Object->StateFrame && Object->StateFrame->CurrentState)
        Found = UState::FindFieldInStructChain(Object->StateFrame->CurrentState, EventName);
    if (!Found)
        Found = UState::FindFieldInStructChain(Object->GetClass(), EventName);
    return Found && Found->IsA(UFunction::StaticClass()) ? static_cast<UFunction*>(Found) : nullptr;
}
