#pragma once
// What the package fuzz targets share: a scratch folder the inputs are
// written to as package files, and removing the package an input made,
// everything inside it, its linkers and the names it added, so the next
// input starts from the same object system.

#include "core/Names.h"
#include "object/objects/ObjectTable.h"
#include "object/objects/Package.h"
#include "object/packages/Linker.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <stdlib.h>

// Makes a fresh folder under /tmp named from Prefix ("fuzz_map" ...).
inline std::string MakeFuzzFolder(const char* Prefix)
{
    std::string Template = std::string("/tmp/") + Prefix + "_XXXXXX";
    if (!mkdtemp(Template.data()))
        std::abort();
    return Template;
}

// Writes one input as the file at Path (an empty input: an empty file).
inline void WriteFuzzInput(const std::string& Path, const uint8_t* Data, size_t Size)
{
    if (std::FILE* File = std::fopen(Path.c_str(), "wb"))
    {
        if (Size)
            std::fwrite(Data, 1, Size, File);
        std::fclose(File);
    }
}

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
