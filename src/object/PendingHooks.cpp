// Neutral bodies of the entry points that later parts of the object system
// provide (see ObjectHooks.h): the script virtual machine's calls and state
// changes, configuration and localized text, the package linkers, the
// package map and network struct forms, the native function tables and the
// struct member redirects. Each part replaces its bodies here when it lands.

#include "object/ObjectHooks.h"

#include "core/Serializer.h"

#include "object/Class.h"
#include "object/Package.h"
#include "object/Property.h"

#include "core/FileService.h"
#include "core/String.h"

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

int32_t UObject::ExecCommandFunction(const char16_t*, FLogOutput&, UObject*)
{
    return 0;
}

// --- Configuration and localized text ---------------------------------------

void UObject::ReadConfig(UClass*, int32_t, const char16_t*)
{
}

void UObject::ReadLocalizedText()
{
}

// --- Finding objects and packages (simple forms until the finding code lands) --

int32_t ResolvePath(UObject*& Outer, const char16_t* Path, char16_t* LastName, int32_t Create, int32_t)
{
    constexpr int32_t PartLength = 256;
    LastName[0] = 0;
    if (!Path)
        return 0;
    for (;;)
    {
        int32_t Length = 0;
        while (Path[Length] && Path[Length] != u'.')
            ++Length;
        if (Length >= PartLength)
            return 0;
        for (int32_t I = 0; I < Length; ++I)
            LastName[I] = Path[I];
        LastName[Length] = 0;
        if (Path[Length] != u'.')
            return 1;
        UObject* Next = nullptr;
        if (Create)
            Next = FindOrMakePackage(Outer, FName(LastName));
        else
        {
            const FName PartName(LastName, FNAME_Find);
            Next = UObject::FindObjectByName(UPackage::StaticClass(), Outer, FName(), FName(), PartName, false);
            if (!Next)
                Next = UObject::FindObjectByName(nullptr, Outer, FName(), FName(), PartName, false);
        }
        if (!Next)
            return 0;
        Outer = Next;
        Path += Length + 1;
    }
}

UPackage* CreatePackageFromText(UObject* Outer, const char16_t* Text)
{
    char16_t LastName[256];
    if (!ResolvePath(Outer, Text, LastName, 1, 0) || !LastName[0])
        return nullptr;
    return FindOrMakePackage(Outer, FName(LastName));
}

int32_t LocatePackageFile(const char16_t* PackageName, const FGuid*, char16_t* OutPath)
{
    // The file of exactly that name, else the name with the script package extension.
    constexpr int32_t PathLength = 256;
    if (!PackageName || !*PackageName || !GFileService)
        return 0;
    int32_t Length = 0;
    while (Length < PathLength && PackageName[Length])
        ++Length;
    if (Length >= PathLength - 3)
        return 0;
    for (int32_t I = 0; I <= Length; ++I)
        OutPath[I] = PackageName[I];
    if (GFileService->QueryFileSize(OutPath) >= 0)
        return 1;
    const char16_t Extension[] = u".u";
    for (int32_t I = 0; I < 3; ++I)
        OutPath[Length + I] = Extension[I];
    return GFileService->QueryFileSize(OutPath) >= 0 ? 1 : 0;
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
