// The loading half of finding objects: package linkers found or made from
// files, loads by path and by name, whole packages, load batches, the
// detaching of linkers and the report of load failures.

#include "object/PackageLoading.h"

#include "core/EngineError.h"
#include "core/FileService.h"
#include "core/LogOutput.h"
#include "core/NoDestroy.h"
#include "core/String.h"
#include "object/Class.h"
#include "object/ObjectHooks.h"
#include "object/ObjectLog.h"
#include "object/ObjectNames.h"
#include "object/ObjectTable.h"
#include "object/Package.h"
#include "platform/win32/TextFormat.h"

#include <cstdarg>

namespace
{
constexpr int32_t PathChars = 256;
constexpr int32_t MessageChars = 4096;

// Number of batches now open: 0 means none, and only the close that would bring it from 1 to 0
// finishes the loaded objects.
int32_t GLoadCounter = 0;
// Objects waiting for the outermost close. constinit has the list set up before any dynamic
// initialiser runs, so start-up code can already use it.
constinit TNoDestroy<TArray<UObject*>> GLoadedList;

TArray<UObject*>& LoadedList()
{
    return GLoadedList.Value;
}

// The package name a file name gives: the text after the last '\', '/' and
// ':' in turn, cut at its first '.'.
FString PackageNameOfFile(const char16_t* FileName)
{
    // Each separator is searched from the start left by the one before. "C:\Data/Maps/Town.v2.pkg"
    // becomes "Data/Maps/Town.v2.pkg", then "Town.v2.pkg", and the cut leaves "Town".
    const char16_t* Start = FileName;
    for (const char16_t Separator : {u'\\', u'/', u':'})
        for (const char16_t* Position = Start; *Position; ++Position)
            if (*Position == Separator)
                Start = Position + 1;
    int32_t Length = 0;
    while (Start[Length] && Start[Length] != u'.')
        ++Length;
    FString Name(Length, Start);
    // Files below a platform folder form their own package.
    FString Upper(FileName);
    // The folder test runs on an upper-case copy, so the case of the path does not matter and Name
    // keeps its own. The suffix is left off when the name already carries it.
    for (int32_t I = 0; I < Upper.Len(); ++I)
        Upper[I] = CharToUpper(Upper[I]);
    const bool PlatformFolder = Upper.FindText(u"XENON\\") >= 0 || Upper.FindText(u"XENON/") >= 0;
    if (PlatformFolder && Name.FindText(u"[XENON]") < 0)
        Name += u"[XENON]";
    return Name;
}

// Copies an object's path into its own string (the path helpers share a buffer).
FString PathOf(const UObject* Object)
{
    return FString(Object ? Object->GetPathText() : u"None");
}

// Export lookups identify a class by its name and its package's name. A class without an outer, or
// no class at all, counts as belonging to Core.
FName PackageNameOfClass(UClass* ObjectClass)
{
    return ObjectClass && ObjectClass->GetOuter() ? ObjectClass->GetOuter()->GetFName() : FName(NAME_Core);
}

// Reads the data of an object or runs its after-load step; a thrown text is
// reported and the batch goes on.
template <class FStep>
void RunBatchStep(FStep&& Step)
{
    // Only FEngineError is caught, so one object that fails does not keep the rest of the batch
    // from being finished. Other exceptions pass through.
    try
    {
        Step();
    }
    catch (const FEngineError& Error)
    {
        ObjectWarning(NAME_Warning, u"%s", Error.Text());
    }
}
} // namespace

// ---------------------------------------------------------------------------
// Load batches.

void OpenLoadBatch()
{
    ++GLoadCounter;
}

int32_t GetLoadBatchDepth()
{
    return GLoadCounter;
}

// The list is worked off only by an outermost CloseLoadBatch, so an object added while no batch is
// open waits for the next one.
void AddToLoadedList(UObject* Object)
{
    LoadedList().AddItem(Object);
}

void CloseLoadBatch()
{
    // A close without an open batch changes nothing. At depth 2 the counter drops to 1 and the
    // work is left to the outer close; at depth 1 it reaches 0 and the batch is finished here.
    if (GLoadCounter <= 0 || --GLoadCounter > 0)
        return;
    // The counter stays raised while the batch finishes: loads made by the
    // after-load steps join this batch.
    ++GLoadCounter;
    TArray<UObject*> Batch;
    // After-load steps can load further objects, which land in the list again, so the whole
    // sequence repeats until a pass adds nothing.
    while (LoadedList().Num() > 0)
    {
        // Reading one object's data may create others. They are gathered and read too before any
        // after-load step of this pass runs, so a step finds the data of its fellow objects
        // already processed.
        while (LoadedList().Num() > 0)
        {
            for (UObject* Object : LoadedList())
                Batch.AddItem(Object);
            LoadedList().Empty();
            for (int32_t I = 0; I < Batch.Num(); ++I)
            {
                // Batch keeps the objects of earlier rounds, and the flags decide which still need
                // work. Validity is tested before the object is touched, because an earlier step
                // may have destroyed it.
                UObject* Object = Batch[I];
                if (UObject::IsValidObject(Object) && Object->HasAnyFlags(OF_DataPending) && Object->GetLinker())
                    RunBatchStep([Object] { Object->GetLinker()->LoadObjectData(Object); });
            }
        }
        for (int32_t I = 0; I < Batch.Num(); ++I)
        {
            UObject* Object = Batch[I];
            if (UObject::IsValidObject(Object) && Object->HasAnyFlags(OF_NeedAfterLoad))
            {
                // Cleared before the call, so the step runs once per object even if it throws or
                // the outer loop comes round again.
                Object->ClearFlags(OF_NeedAfterLoad | OF_BaseReached);
                RunBatchStep([Object] { Object->AfterLoad(); });
            }
        }
    }
    --GLoadCounter;
    // Resolved imports are remembered only for the length of a batch. Forgetting the non-native
    // ones keeps linkers from holding pointers to objects that may be destroyed later; native
    // objects stay resolved.
    if (GImportsResolvedCount)
    {
        for (ULinkerLoad* Linker : GetLoadLinkerList())
            for (FImportEntry& Import : Linker->ImportMap)
                if (Import.ResolvedObject && !Import.ResolvedObject->HasAnyFlags(OF_Native))
                    Import.ResolvedObject = nullptr;
        GImportsResolvedCount = 0;
    }
}

void ReleaseLoaderTables()
{
    LoadedList().Empty();
    GetLoadLinkerList().Empty();
    // With the counter at 0, a CloseLoadBatch still to come returns at once and does not touch the
    // emptied tables.
    GLoadCounter = 0;
    GImportsResolvedCount = 0;
}

// ---------------------------------------------------------------------------
// Failures.

void ReportLoadFailure(uint32_t LoadFlags, const char16_t* ErrorText, const char16_t* Format, ...)
{
    char16_t Message[MessageChars];
    va_list Args;
    va_start(Args, Format);
    plat::FormatTextV(Message, MessageChars, Format, Args);
    va_end(Args);
    // With LOAD_Throw the original ErrorText is passed on in place of the formatted message, so an
    // error that climbs through several loaders does not gather a prefix at each level. The
    // formatted text is thrown only when ErrorText is null.
    if (LoadFlags & LOAD_Throw)
        throw FEngineError(ErrorText ? ErrorText : Message);
    // The message goes through "%s" because names and paths in it may contain percent signs.
    ObjectWarning(NAME_Warning, u"%s", Message);
}

// ---------------------------------------------------------------------------
// Linkers.

ULinkerLoad* FindOrCreatePackageLinker(UObject* Package, const char16_t* FileName, uint32_t LoadFlags, UObject*,
                                       const FGuid* RequiredGuid, int32_t* VersionMismatch,
                                       const char16_t* Referencer)
{
    // Cleared before any return, so a caller that gets null can tell a version mismatch (1) from
    // every other failure (0).
    if (VersionMismatch)
        *VersionMismatch = 0;
    if (FileName && !*FileName)
        FileName = nullptr;
    if (UPackage* Existing = AsPackage(Package); Existing && (Existing->PackageFlags & PKG_NativeOnly))
        return nullptr;
    try
    {
        // A linker already bound to Package is used as it is: both search branches are skipped and
        // FileName is not looked at.
        ULinkerLoad* Linker = Package ? ULinkerLoad::FindForRoot(Package) : nullptr;
        char16_t Found[PathChars] = {};
        if (!Linker && !FileName)
        {
            if (!Package)
                ThrowFormattedError(u"Can't resolve package name");
            UPackage* AsPkg = AsPackage(Package);
            // An earlier search that failed left this mark, which spares searching the paths again
            // for each request by package name alone. Requests with a file name do not consult it.
            if (AsPkg && (AsPkg->PackageFlags & PKG_FileMissing))
            {
                if (LoadFlags & LOAD_Quiet)
                    return nullptr;
                ThrowFormattedError(u"Can't find file for package '%s'", Package->GetName());
            }
            if (!LocatePackageFile(Package->GetName(), RequiredGuid, Found))
            {
                if (AsPkg)
                    AsPkg->PackageFlags |= PKG_FileMissing;
                // LOAD_Quiet turns a missing package file into a plain null, even together with
                // LOAD_Throw. The load functions below rely on this to go on with objects in
                // memory. A missing file that was asked for by name throws in the other branch
                // whatever the flags.
                if (LoadFlags & LOAD_Quiet)
                    return nullptr;
                ThrowFormattedError(u"Can't find file for package '%s'", Package->GetName());
            }
        }
        else if (!Linker)
        {
            if (!LocatePackageFile(FileName, RequiredGuid, Found))
                ThrowFormattedError(u"Can't find file '%s'", FileName);
            const FString Name = PackageNameOfFile(FileName);
            UPackage* Named = CreatePackageFromText(nullptr, Name.CharsOrEmpty());
            // A package given by the caller stays the target even when the file's name suggests
            // another; only without one does the package named after the file take its place.
            if (Package)
            {
                if (Package != Named)
                    DetachLoaders(Package, 0, 1);
            }
            else
            {
                Package = Named;
                if (!Package)
                    ThrowFormattedError(u"Can't convert filename '%s' to package name", FileName);
            }
            // Package may have just been set from the file name, and that package can already have
            // a linker, which must be reused rather than opened twice.
            Linker = ULinkerLoad::FindForRoot(Package);
        }
        if (!Linker)
        {
            UObject* Made = UObject::CreateAndConstruct(ULinkerLoad::StaticClass(), GetTransientPackage(), FName(), 0);
            ULinkerLoad* NewLinker = ObjectToLinker(Made);
            if (!NewLinker)
                ThrowFormattedError(u"Can't create a linker for '%s'", Package->GetName());
            // A linker that could not open its file must not survive as a half-open object, so it
            // is deleted before the error goes on to the outer handler.
            try
            {
                NewLinker->OpenPackage(Package, Found, LoadFlags);
            }
            catch (...)
            {
                delete NewLinker;
                throw;
            }
            Linker = NewLinker;
        }
        // Checked for reused linkers as well as new ones. A mismatch fails the request but leaves
        // the linker in place for others.
        if (RequiredGuid && !(Linker->Header.Guid == *RequiredGuid))
        {
            if (VersionMismatch)
                *VersionMismatch = 1;
            ThrowFormattedError(u"Package '%s' version mismatch", Package->GetName());
        }
        return Linker;
    }
    catch (const FEngineError& Error)
    {
        const FString Shown(FileName ? FileName : Package ? Package->GetName() : u"NULL");
        ReportLoadFailure(LoadFlags, Error.Text(), u"Failed to load '%s': %s referenced in %s", Shown.CharsOrEmpty(),
                          Error.Text(), Referencer ? Referencer : u"(unknown)");
        return nullptr;
    }
}

// A null Package selects all linkers. With ExportsOnly the linkers stay alive and only their
// objects are unbound; otherwise the selected linkers are deleted, after detaching their deferred
// loaders if Detach is set.
void DetachLoaders(UObject* Package, int32_t ExportsOnly, int32_t Detach)
{
    TArray<ULinkerLoad*>& Linkers = GetLoadLinkerList();
    for (int32_t I = Linkers.Num() - 1; I >= 0; --I)
    {
        ULinkerLoad* Linker = Linkers[I];
        if (Package && Linker->Root != Package)
        {
            // Linkers of other packages drop their links to this one, since the deletion below
            // would leave SourceLinker dangling.
            for (FImportEntry& Import : Linker->ImportMap)
                if (Import.SourceLinker && Import.SourceLinker->Root == Package)
                {
                    Import.SourceLinker = nullptr;
                    Import.SourceIndex = -1;
                }
            continue;
        }
        if (ExportsOnly)
        {
            for (FExportEntry& Export : Linker->ExportMap)
                if (UObject* Object = Export.LoadedObject)
                    if (!Object->GetClass() || !(Object->GetClass()->ClassBits & CLASS_KeepLinkerBinding))
                        Object->BindToLinker(nullptr, -1);
        }
        else if (Detach)
        {
            Linker->DetachAllDeferredLoaders(true);
        }
    }
    if (ExportsOnly)
        return;
    for (int32_t I = Linkers.Num() - 1; I >= 0; --I)
        if (I < Linkers.Num() && (!Package || Linkers[I]->Root == Package))
            delete Linkers[I];
}

// ---------------------------------------------------------------------------
// Loads.

UObject* LoadObjectByPath(UClass* ObjectClass, UObject* Outer, const char16_t* Path, const char16_t* FileName,
                          uint32_t LoadFlags, UObject* Sandbox)
{
    if (!ObjectClass)
        ObjectClass = UObject::StaticClass();
    // Taken before the try block, so the failure report in the handler can still use it.
    const FString ClassName(ObjectClass->GetName());
    UObject* Resolved = Outer;
    OpenLoadBatch();
    try
    {
        char16_t LastName[PathChars] = {};
        ResolvePath(Resolved, Path ? Path : u"", LastName, 1, 1);
        UObject* Result = nullptr;
        if (!(LoadFlags & LOAD_MemoryOnly))
        {
            UObject* Top = UObject::FindOutermost(Resolved);
            // LOAD_Throw brings real failures to the handler below, while LOAD_Quiet lets a
            // package without a file give null and the search go on in memory.
            ULinkerLoad* Linker =
                Top ? FindOrCreatePackageLinker(Top, FileName, LoadFlags | LOAD_Throw | LOAD_Quiet, Sandbox) : nullptr;
            if (Linker && LastName[0])
            {
                const FName ObjectName(LastName, FNAME_Add);
                const int32_t Index = Linker->LookupExport(ObjectClass->GetFName(), PackageNameOfClass(ObjectClass),
                                                           ObjectName, -1);
                if (Index >= 0)
                {
                    // Finding the export is enough here: the marker is returned before
                    // ResolveExport is called. If there is no such export, the search in memory
                    // still decides.
                    if (LoadFlags & LOAD_Verify)
                    {
                        CloseLoadBatch();
                        return VerifiedExportMarker;
                    }
                    Result = Linker->ResolveExport(Index);
                    if (Result && !Result->IsA(ObjectClass))
                        Result = nullptr;
                }
            }
        }
        // Reached with LOAD_MemoryOnly, without a linker, when the export is absent, or when it
        // resolved to nothing or to an object of another class.
        if (!Result)
            Result = UObject::FindObjectByPath(ObjectClass, Resolved, LastName, false);
        if (!Result)
            ThrowFormattedError(u"Failed to find object '%s %s.%s'", ClassName.CharsOrEmpty(),
                                PathOf(Resolved).CharsOrEmpty(), LastName);
        // If this is the outermost batch, closing it reads the object's data and runs its
        // after-load step, so the caller gets a finished object. Inside another batch that work
        // waits for the outer close.
        CloseLoadBatch();
        return Result;
    }
    catch (const FEngineError& Error)
    {
        // The batch must be closed before the report, which may throw. Otherwise the counter would
        // stay raised and no later batch would be finished.
        CloseLoadBatch();
        ReportLoadFailure(LoadFlags, Error.Text(), u"Failed to load '%s %s.%s': %s", ClassName.CharsOrEmpty(),
                          PathOf(Outer).CharsOrEmpty(), Path ? Path : u"", Error.Text());
        return nullptr;
    }
}

UObject* LoadObjectFromPackage(UClass* ObjectClass, UObject* Outer, FName PackageName, FName GroupName,
                               FName ObjectName, const char16_t* FileName, uint32_t LoadFlags, UObject* Sandbox)
{
    if (!ObjectClass)
        ObjectClass = UObject::StaticClass();
    const FString ClassName(ObjectClass->GetName());
    UObject* Resolved = Outer;
    OpenLoadBatch();
    try
    {
        // GroupName counts only together with a package name. With no Outer, package "A" and group
        // "B" give Resolved = A.B, while the linker is sought for the outermost package, A.
        // Without a package name the search stays in Outer.
        if (!PackageName.IsNone())
        {
            Resolved = FindOrMakePackage(Resolved, PackageName);
            if (!GroupName.IsNone())
                Resolved = FindOrMakePackage(Resolved, GroupName);
        }
        UObject* Result = nullptr;
        UObject* Top = UObject::FindOutermost(Resolved);
        if (!(LoadFlags & LOAD_MemoryOnly) && Top)
        {
            ULinkerLoad* Linker = FindOrCreatePackageLinker(Top, FileName, LoadFlags | LOAD_Throw | LOAD_Quiet, Sandbox);
            UPackage* TopPackage = AsPackage(Top);
            // For a package marked PKG_ImportBindFailed the exports are passed over, and only
            // objects already in memory can be found.
            if (Linker && !(TopPackage && (TopPackage->PackageFlags & PKG_ImportBindFailed)))
            {
                const int32_t Index = Linker->LookupExport(ObjectClass->GetFName(), PackageNameOfClass(ObjectClass),
                                                           ObjectName, -1);
                if (Index >= 0)
                {
                    if (LoadFlags & LOAD_Verify)
                    {
                        CloseLoadBatch();
                        return VerifiedExportMarker;
                    }
                    Result = Linker->ResolveExport(Index);
                    if (Result && !Result->IsA(ObjectClass))
                        Result = nullptr;
                }
            }
        }
        if (!Result)
            Result = UObject::FindObjectByName(ObjectClass, Resolved, FName(), FName(), ObjectName, false);
        if (!Result)
            ThrowFormattedError(u"Failed to find object '%s %s.%s.%s')", ClassName.CharsOrEmpty(),
                                PathOf(Outer).CharsOrEmpty(), PackageName.GetText(), ObjectName.GetText());
        CloseLoadBatch();
        return Result;
    }
    catch (const FEngineError& Error)
    {
        CloseLoadBatch();
        ReportLoadFailure(LoadFlags, Error.Text(), u"Failed to load '%s %s.%s': %s", ClassName.CharsOrEmpty(),
                          PathOf(Outer).CharsOrEmpty(), ObjectName.GetText(), Error.Text());
        return nullptr;
    }
}

namespace
{
UClass* CheckChildClass(UObject* Loaded, UClass* BaseClass)
{
    // Null passes through, and an object that is not a class becomes null without an error. Only a
    // class outside BaseClass throws; a null BaseClass accepts any class.
    UClass* Result = Cast<UClass>(Loaded);
    if (Result && BaseClass && !Result->IsChildOf(BaseClass))
    {
        const FString Shown(UObject::GetClassAndPath(Result));
        ThrowFormattedError(u"%s is not a child class of %s.%s", Shown.CharsOrEmpty(),
                            BaseClass->GetOuter() ? BaseClass->GetOuter()->GetName() : u"None", BaseClass->GetName());
    }
    return Result;
}
} // namespace

UClass* LoadClassByPath(UClass* BaseClass, UObject* Outer, const char16_t* Path, const char16_t* FileName,
                        uint32_t LoadFlags, UObject* Sandbox)
{
    try
    {
        // LOAD_Throw is added so that a failed load and a wrong base class both arrive in the
        // handler below, which then throws or warns once, by the caller's own flags.
        return CheckChildClass(
            LoadObjectByPath(UClass::StaticClass(), Outer, Path, FileName, LoadFlags | LOAD_Throw, Sandbox), BaseClass);
    }
    catch (const FEngineError& Error)
    {
        ReportLoadFailure(LoadFlags, Error.Text(), u"%s", Error.Text());
        return nullptr;
    }
}

UClass* LoadClassByName(UClass* BaseClass, UObject* Outer, FName PackageName, FName GroupName, FName ClassName,
                        const char16_t* FileName, uint32_t LoadFlags, UObject* Sandbox)
{
    try
    {
        // Works as in LoadClassByPath, with the class located by package, group and name.
        return CheckChildClass(LoadObjectFromPackage(UClass::StaticClass(), Outer, PackageName, GroupName, ClassName,
                                                     FileName, LoadFlags | LOAD_Throw, Sandbox),
                               BaseClass);
    }
    catch (const FEngineError& Error)
    {
        ReportLoadFailure(LoadFlags, Error.Text(), u"%s", Error.Text());
        return nullptr;
    }
}

UPackage* LoadPackageByName(UObject* Outer, const char16_t* FileName, uint32_t LoadFlags)
{
    if (!FileName || !*FileName)
        return nullptr;
    FString SavedFolder;
    // Relative file names are resolved from the program folder during the load. The caller's
    // folder is saved first and put back on success and on an engine error alike.
    if (GFileService)
    {
        SavedFolder = GFileService->GetWorkingFolder();
        const FString ProgramFolder = GFileService->GetProgramFolder();
        if (ProgramFolder.Len())
            GFileService->SetWorkingFolder(ProgramFolder.CharsOrEmpty());
    }
    auto RestoreFolder = [&] {
        if (GFileService && SavedFolder.Len())
            GFileService->SetWorkingFolder(SavedFolder.CharsOrEmpty());
    };
    OpenLoadBatch();
    try
    {
        UPackage* Result = nullptr;
        if (ULinkerLoad* Linker = FindOrCreatePackageLinker(Outer, FileName, LoadFlags | LOAD_Throw))
        {
            // With LOAD_Verify, opening the linker is the whole test and the exports are left
            // alone. Otherwise the call is made even when there is no flag to add, as nothing else
            // here reaches the exports.
            if (!(LoadFlags & LOAD_Verify))
                Linker->SetFlagsOnAllExports((LoadFlags & LOAD_RootExports) ? OF_Rooted : 0);
            Result = AsPackage(Linker->Root);
        }
        // The batch closes while the program folder is still set, because an outermost close may
        // still read object data.
        CloseLoadBatch();
        RestoreFolder();
        return Result;
    }
    catch (const FEngineError& Error)
    {
        // Both the batch and the folder are put right before the report, since with LOAD_Throw it
        // leaves this function by an exception.
        CloseLoadBatch();
        RestoreFolder();
        ReportLoadFailure(LoadFlags, Error.Text(), u"Failed loading package: %s", Error.Text());
        return nullptr;
    }
}
