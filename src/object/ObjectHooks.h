#pragma once
// Entry points that later parts of the object system provide: the package
// linkers, the package map and network struct forms, the native function
// tables, the struct member redirects, and the tables freed at shut-down.
// Until those parts exist, PendingHooks.cpp gives each a neutral body (and
// the bodies of the UObject operations that belong to the script machine and
// to configuration); each part replaces its bodies there when it lands.

#include "object/Field.h"

#include <cstdint>

class UPackageMap;
class UStructProperty;

// Load phase of the loaders (0, 1 or 2); packages made in phase 2 are marked as preloaded content.
extern int32_t LoadPhase;

// Linkers: the linker as an object (for reference walks) and back.
UObject* LinkerToObject(ULinkerLoad* Linker);
ULinkerLoad* ObjectToLinker(UObject* Object);
// Linkers: forgets the object of export ExportIndex in the linker.
void ClearLinkerExport(ULinkerLoad* Linker, int32_t ExportIndex);
// Linkers: the export index of Object in its package's linker, or -1 (ordering of replicated members).
int32_t GetLinkerExportIndex(const UObject* Object);

// Package map: streams an object reference of class ObjectClass; 0 when it cannot be sent or received.
int32_t StreamObjectThroughMap(UPackageMap* Map, FSerializer& Ar, UClass* ObjectClass, UObject*& Object);
// Network form of a struct value (full or member-by-member).
int32_t NetSerializeStructValue(UStructProperty* Property, FSerializer& Ar, UPackageMap* Map, uint8_t* Element,
                                int32_t Carried, int32_t MemberSlot);

// Native tables: the native entry a native script function binds to (null for
// script functions and for natives reached through the bytecode tables).
FNativeFunction LookupNativeEntry(UFunction* Function);

// Struct member redirects of tagged loading: a member of that name inside a
// module struct property (ExtraOffset = that property's offset), or a colour
// component inside "LightColor" of "MS_Light".
UProperty* FindMemberInModules(UStruct* Struct, FName MemberName, int32_t& ExtraOffset);
UProperty* FindLightColorMember(UStruct* Struct, FName MemberName, int32_t& ExtraOffset);

// Bytes a name takes in a saving stream (a package file stores two indices per name).
int32_t StoredNameBytes(FSerializer& Ar, FName Name);

// Finding (used by the loading operations): resolves a dotted path to the
// innermost outer and the last name (LastName holds 256 characters), creating
// packages on the way with Create; 0 when a part is missing (ThrowWhenMissing:
// a configuration path without value throws). The package named by a dotted
// text, intermediate packages found or created.
int32_t ResolvePath(UObject*& Outer, const char16_t* Path, char16_t* LastName, int32_t Create,
                    int32_t ThrowWhenMissing);
UPackage* CreatePackageFromText(UObject* Outer, const char16_t* Text);
// Package file search along the search paths: 1 and the file's path in
// OutPath (256 characters), else 0.
int32_t LocatePackageFile(const char16_t* PackageName, const FGuid* Guid, char16_t* OutPath);

// Shut-down: empties the loaded-objects list of the current load batch, the
// load linker list and the public object registry.
void ReleaseLoaderTables();
