#pragma once
// Finding objects and packages by what the engine and the scripts name them
// with: a dotted path of package, groups and name (possibly read from the
// configuration), a package and group name, a class by package and name, a
// package by file name. What is in memory is found there; the rest is loaded
// through the package linkers (Linker.h) inside load batches. Packages
// named on the way are made on demand.
//
// Loading errors are FEngineError exceptions; every loading operation
// catches them, closes its load batch and reports the failure: thrown again
// with LOAD_Throw, otherwise written to GWarningOutput under the event
// Warning unless LOAD_Quiet asks for silence. The result is then null.

#include "object/objects/Object.h"

#include <cstdint>

class UPackage;

// ---------------------------------------------------------------------------
// Load flags (one 32-bit mask). Bits not named here pass through to the
// linker unchanged.
inline constexpr uint32_t LOAD_Throw = 0x00000008;  // throw the error text instead of reporting it
inline constexpr uint32_t LOAD_Verify = 0x00000010; // only test that the export exists; no exports of a package
inline constexpr uint32_t LOAD_AllowMissingFile = 0x00000020; // no file for the package: none, quietly
inline constexpr uint32_t LOAD_MemoryOnly = 0x00000040;       // look in memory only
inline constexpr uint32_t LOAD_NoImportBind = 0x00000080;     // linker: do not bind imports at construction
inline constexpr uint32_t LOAD_TolerateImports = 0x00001000;  // linker: an unbound import marks the package
inline constexpr uint32_t LOAD_Quiet = 0x00002000;            // the load may fail: no failure message
inline constexpr uint32_t LOAD_RootExports = 0x00008000;      // every export of a loaded package is rooted

// The answer of a LOAD_Verify load whose export exists (never an object).
inline UObject* const LoadExportExistsMarker = reinterpret_cast<UObject*>(~uintptr_t(0));

// Characters of the last-name buffer of ResolvePath (terminator included).
inline constexpr int32_t ResolvedNameChars = 256;

// ---------------------------------------------------------------------------
// Paths and packages.

// The package named by a dotted text inside InOuter (intermediate packages
// found or made); null when the text names nothing that can be made.
UPackage* CreatePackageFromText(UObject* InOuter, const char16_t* Text);

// Moves InOuter to the package (then the group) of those names inside it:
// made when Create, else a package of that name, else any object of that
// name. No package name: true at once. False (InOuter unchanged) when one is
// missing.
bool ResolvePackageAndGroup(UObject*& InOuter, FName PackageName, FName GroupName, bool Create);

// Splits a dotted path into its outer and its last name. A path
// "ini:Section.Key" or "usr:Section.Key" (shorter than 1,024 characters)
// stands for the path stored under that key of the system or user
// configuration file; a missing key answers false, or throws "Can't find
// '%s' in configuration file" with ThrowWhenMissing. Each part before a dot
// names an object inside the current outer (made as a package when Create;
// else a package of that name, else any object of that name); the first part
// is looked for in any package when InOuter is ANY_PACKAGE. On success
// InOuter is the innermost outer and LastName the rest; false (InOuter
// unchanged) when a part is missing or longer than the buffer.
bool ResolvePath(UObject*& InOuter, const char16_t* Path, char16_t (&LastName)[ResolvedNameChars], bool Create,
                 bool ThrowWhenMissing);

// A class derived from BaseClass (any class when it is null), found or
// loaded like UObject::LoadObjectByPath / LoadObjectFromPackage; a class that
// does not derive from the base is a failure ("%s is not a child class of
// %s.%s"). Null after a reported failure.
UClass* LoadClassByPath(UClass* BaseClass, UObject* InOuter, const char16_t* Path, const char16_t* FileName = nullptr,
                        uint32_t LoadFlags = 0, UPackageMap* Sandbox = nullptr);
UClass* LoadClassByName(UClass* BaseClass, UObject* InOuter, FName PackageName, FName GroupName, FName ClassName,
                        const char16_t* FileName = nullptr, uint32_t LoadFlags = 0, UPackageMap* Sandbox = nullptr);

// Reports a loading failure: formats the message (at most 4,096 characters)
// and throws ErrorText again with LOAD_Throw; otherwise writes the message to
// GWarningOutput under the event Warning, unless LOAD_Quiet is set.
void ReportLoadFailure(uint32_t LoadFlags, const char16_t* ErrorText, const char16_t* Format, ...);

// ---------------------------------------------------------------------------
// Load batches: every load runs inside one, and linkers open and close one
// around each import they resolve. Batches nest; the outermost close reads
// the data of every object the batch created (LoadObjectDataFromLinker) and
// then runs their after-load steps, outside the batch, so that a load an
// after-load step makes is finished when it returns. A step that fails is
// reported on the warning output; the others still run.
void OpenLoadBatch();
void CloseLoadBatch();

// The nesting count of open load batches.
int32_t GetLoadBatchDepth();
// Linkers append every object they create to the current batch.
void AddToLoadedList(UObject* Object);
const TArray<UObject*>& GetLoadedList();
// Linkers count each import they resolve; the batch's end then makes the
// linkers forget the non-native objects of their imports.
void CountResolvedImport();
// Empties the loaded list and the counters (shut-down).
void ReleaseLoadBatchTables();

// Loading by path for object references read from text: the object of that
// class at the dotted path, loaded from its package when it is not in memory,
// quietly null when it cannot be found.
UObject* LoadObjectForTextImport(UClass* ObjectClass, const char16_t* Path);
