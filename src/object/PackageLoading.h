#pragma once
// Loading objects and packages from files: package linkers found or made
// along the package search, load batches that finish every object loaded
// together (data first, then the after-load steps), the detaching of linkers,
// and the report of load failures.
//
// The load operations here are the loading half; finding objects and
// packages in memory and resolving dotted paths are the finding half
// (ObjectHooks.h declares the entry points this file calls).

#include "core/Guid.h"
#include "core/Names.h"
#include "object/Linker.h"

#include <cstdint>

class UObject;
class UClass;
class UPackage;

// Load batches: every load operation opens one and closes it; the outermost
// close reads the data of every object created in the batch and then runs
// their after-load steps. A text thrown while the batch finishes is reported
// on the warning output.
void OpenLoadBatch();
void CloseLoadBatch();
int32_t GetLoadBatchDepth();
// Appends an object created by a linker to the current batch.
void AddToLoadedList(UObject* Object);

// The load linker of a package (found, or made from the package's file).
// Errors are reported with ReportLoadFailure (LOAD_Throw throws them); the
// result is then null.
ULinkerLoad* FindOrCreatePackageLinker(UObject* Package, const char16_t* FileName, uint32_t LoadFlags,
                                       UObject* Sandbox = nullptr, const FGuid* RequiredGuid = nullptr,
                                       int32_t* VersionMismatch = nullptr, const char16_t* Referencer = nullptr);

// An object by dotted path ("Package.Group.Name"), loaded when needed; the
// marker -1 with LOAD_Verify when the export exists; null on failure.
UObject* LoadObjectByPath(UClass* ObjectClass, UObject* Outer, const char16_t* Path, const char16_t* FileName,
                          uint32_t LoadFlags, UObject* Sandbox = nullptr);
UObject* LoadObjectFromPackage(UClass* ObjectClass, UObject* Outer, FName PackageName, FName GroupName,
                               FName ObjectName, const char16_t* FileName, uint32_t LoadFlags,
                               UObject* Sandbox = nullptr);
// A class derived from BaseClass.
UClass* LoadClassByPath(UClass* BaseClass, UObject* Outer, const char16_t* Path, const char16_t* FileName,
                        uint32_t LoadFlags, UObject* Sandbox = nullptr);
UClass* LoadClassByName(UClass* BaseClass, UObject* Outer, FName PackageName, FName GroupName, FName ClassName,
                        const char16_t* FileName, uint32_t LoadFlags, UObject* Sandbox = nullptr);
// A whole package from its file: every export is created (unless LOAD_Verify).
UPackage* LoadPackageByName(UObject* Outer, const char16_t* FileName, uint32_t LoadFlags);

// Detaches the linkers of a package (every linker when null): imports of
// other linkers bound to them are unbound; with ExportsOnly the export
// objects are unbound and the linkers stay, otherwise the deferred loaders are
// loaded and detached (when Detach) and the linkers deleted, newest first.
void DetachLoaders(UObject* Package, int32_t ExportsOnly, int32_t Detach);

// Formats the message; LOAD_Throw throws the error text again, otherwise the
// message goes to the warning output.
void ReportLoadFailure(uint32_t LoadFlags, const char16_t* ErrorText, const char16_t* Format, ...);

// The marker LOAD_Verify gives for an export that exists.
inline UObject* const VerifiedExportMarker = reinterpret_cast<UObject*>(~uintptr_t(0));
