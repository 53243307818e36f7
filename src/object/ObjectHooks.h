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

// Shut-down: empties the loaded-objects list of the current load batch, the
// load linker list and the public object registry.
void ReleaseLoaderTables();

// Script machine switch: while 0, no script function is found or run (the
// launcher sets it at start-up).
extern int32_t ScriptsEnabled;

// Loading by path for object references read from text: the object of that
// class at the dotted path, loaded from its package when it is not in memory,
// quietly null when it cannot be found.
UObject* LoadObjectForTextImport(UClass* ObjectClass, const char16_t* Path);
