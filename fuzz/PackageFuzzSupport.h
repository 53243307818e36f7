#pragma once
// What the package fuzz targets share: removing the package an input made,
// everything inside it, its linkers and the names it added, so the next
// input starts from the same object system.

#include "core/Names.h"
#include "object/objects/ObjectTable.h"
#include "object/objects/Package.h"
#include "object/packages/Linker.h"

#include <cstdint>

inline void ForgetFuzzPackage(const char16_t* PackageName, int32_t BuiltInNames)
{
    UObject* Package = UObject::FindObjectByName(UPackage::StaticClass(), nullptr, FName(), FName(),
                                                 FName(PackageName, FNAME_Find), true);
    if (Package)
        DetachLoaders(Package, 0, 1);
    DetachLoaders(nullptr, 0, 0);
    for (FAllObjectsIterator It; It; ++It)
        if (Package && (*It == Package || UObject::IsInside(*It, Package)))
        {
            It->ClearFlags(OF_Native);
            It->SetFlags(OF_Unreachable);
        }
    for (int32_t I = BuiltInNames; I < NameTable.Num(); ++I)
        if (NameTable[I])
            NameTable[I]->Flags |= NAMEF_Unreachable;
    PurgeUnreachableObjects();
}
