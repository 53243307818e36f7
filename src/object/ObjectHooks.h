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
struct FGuid;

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

// Shut-down: empties the loaded-objects list of the current load batch
// (ReleaseLoadBatchTables, ObjectLoad.h), the load linker list and the
// public object registry.
void ReleaseLoaderTables();

// Load batches (defined in ObjectLoad.cpp): every load runs inside one, and
// linkers open and close one around each import they resolve. Batches nest;
// the outermost close reads the data of every object the batch created
// (LoadObjectDataFromLinker) and then runs their after-load steps, outside
// the batch, so that a load an after-load step makes is finished when it
// returns. A step that fails is reported on the warning output; the others
// still run.
void OpenLoadBatch();
void CloseLoadBatch();

// Load linkers, as the finding and loading code calls them (defined in
// PackageLinkers.cpp). The load linker of Package (may be null) or of the
// package file FileName (may be null): found among the live linkers or
// created for the file found along the search paths. Errors are thrown
// (FEngineError) when LoadFlags has LOAD_Throw, else reported and answered
// with null; a native-only package, and with LOAD_AllowMissingFile a package
// without file, answer null quietly.
ULinkerLoad* FindOrCreatePackageLinker(UObject* Package, const char16_t* FileName, uint32_t LoadFlags,
                                       UPackageMap* Sandbox, const FGuid* RequiredGuid, int32_t* VersionMismatch);
// The export of the linker with that object name whose class is named
// ClassName in package ClassPackageName (OuterIndex -1: any outer), or -1.
int32_t LookupLinkerExport(ULinkerLoad* Linker, FName ClassName, FName ClassPackageName, FName ObjectName,
                           int32_t OuterIndex);
// The export's object, created on first use; null when it does not load here.
UObject* ResolveLinkerExport(ULinkerLoad* Linker, int32_t ExportIndex);
// The package the linker belongs to.
UObject* GetLinkerRoot(ULinkerLoad* Linker);
// Resolves every export of the linker and adds Flags to each object obtained.
void SetFlagsOnAllLinkerExports(ULinkerLoad* Linker, uint32_t Flags);
// Reads the data of an object still marked OF_DataPending through its linker.
void LoadObjectDataFromLinker(UObject* Object);
// In every load linker, forgets the resolved object of every import whose
// object is not native (the end of a batch in which imports were resolved).
void ForgetNonNativeImports();

// Script event calls: the function that a native event call of that name
// runs on Object (looked up in the object's current state first, then in its
// class), or null.
UFunction* LookupScriptEvent(UObject* Object, FName EventName);

// Script machine switch: while 0, no script function is found or run (the
// launcher sets it at start-up).
extern int32_t ScriptsEnabled;

// Loading by path for object references read from text: the object of that
// class at the dotted path, loaded from its package when it is not in memory,
// quietly null when it cannot be found.
UObject* LoadObjectForTextImport(UClass* ObjectClass, const char16_t* Path);
