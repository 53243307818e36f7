// The linker half of finding and loading: the load linker of a package,
// found among the live linkers or made from the package's file (found along
// the search paths), the detaching of linkers, and the linker hooks that the
// finding and loading operations (ObjectLoad.cpp) call.

#include "object/packages/Linker.h"

#include "core/EngineError.h"
#include "core/String.h"
#include "object/config/SystemObject.h"
#include "object/objects/Class.h"
#include "object/objects/LoaderSeams.h"
#include "object/objects/ObjectTable.h"
#include "object/objects/Package.h"
#include "object/packages/ObjectLoad.h"

namespace
{
// The package name a file name gives: the text after the last '\', '/' and
// ':' in turn, cut at its first '.'. Files below a "XENON" folder form their
// own package ("Name[XENON]") unless the program runs on that platform.
FString PackageNameOfFile(const char16_t* FileName)
{
    // Each pass continues from where the last one left Start. For "D:\Packs/Arena.pkg" the passes
    // leave "Packs/Arena.pkg", then "Arena.pkg", and the ':' pass finds nothing more, so the name
    // is "Arena".
    const char16_t* Start = FileName;
    for (const char16_t Separator : {u'\\', u'/', u':'})
        for (const char16_t* Position = Start; *Position; ++Position)
            if (*Position == Separator)
                Start = Position + 1;
    int32_t Length = 0;
    while (Start[Length] && Start[Length] != u'.')
        ++Length;
    FString Name(Length, Start);
    // Without a GSystem the program counts as off the platform, so the suffix is still added.
    const bool OnPlatform = GSystem && GSystem->Platform == 1;
    if (!OnPlatform)
    {
        // The upper-case copy makes the folder test ignore case and leaves the name's own spelling
        // alone: "..\Xenon\Arena.pkg" gives "Arena[XENON]".
        FString Upper(FileName);
        for (int32_t I = 0; I < Upper.Len(); ++I)
            Upper[I] = CharToUpper(Upper[I]);
        const bool PlatformFolder = Upper.FindText(u"XENON\\") >= 0 || Upper.FindText(u"XENON/") >= 0;
        if (PlatformFolder && Name.FindText(u"[XENON]") < 0)
            Name += u"[XENON]";
    }
    return Name;
}

// The file found for a package or a file name; throws the failure texts.
FString LocateLinkerFile(UObject*& Package, const char16_t* FileName, uint32_t LoadFlags, const FGuid* RequiredGuid,
                         bool& Quit)
{
    FString Found;
    Quit = false;
    if (!FileName)
    {
        if (!Package)
            ThrowFormattedError(u"Can't resolve package name");
        UPackage* AsPkg = AsPackage(Package);
        // A root that is no UPackage has no flags to remember a miss in, so it is searched for
        // every time.
        if (AsPkg && (AsPkg->PackageFlags & PKG_FileMissing))
        {
            // Quit tells a tolerated miss from an error: the caller then returns null and reports
            // nothing, while a throw ends in its failure report.
            if (LoadFlags & LOAD_AllowMissingFile)
            {
                Quit = true;
                return Found;
            }
            ThrowFormattedError(u"Can't find file for package '%s'", Package->GetName());
        }
        if (!LocatePackageFile(Package->GetName(), RequiredGuid, Found))
        {
            // Remembered: later lookups of the package fail at once.
            if (AsPkg)
                AsPkg->PackageFlags |= PKG_FileMissing;
            if (LoadFlags & LOAD_AllowMissingFile)
            {
                Quit = true;
                return Found;
            }
            ThrowFormattedError(u"Can't find file for package '%s'", Package->GetName());
        }
        return Found;
    }
    // A miss by file name throws even with LOAD_AllowMissingFile, and no package is marked as
    // missing.
    if (!LocatePackageFile(FileName, RequiredGuid, Found))
        ThrowFormattedError(u"Can't find file '%s'", FileName);
    const FString Name = PackageNameOfFile(FileName);
    UPackage* Named = CreatePackageFromText(nullptr, Name.CharsOrEmpty());
    // A package passed in stays the root even when the file name gives another one, so "Arena.pkg"
    // can be loaded into a package of a different name.
    if (Package)
    {
        // The caller's package takes the file; whatever it was linked to goes.
        if (Package != Named)
            DetachLoaders(Package, 0, 1);
    }
    else
    {
        // Package is a reference to the caller's own variable, so its next linker lookup, the
        // opening and the error texts all use this package.
        Package = Named;
        if (!Package)
            ThrowFormattedError(u"Can't convert filename '%s' to package name", FileName);
    }
    return Found;
}
} // namespace

// ---------------------------------------------------------------------------
// Linkers of packages.

ULinkerLoad* FindOrCreatePackageLinker(UObject* Package, const char16_t* FileName, uint32_t LoadFlags,
                                       UPackageMap* Sandbox, const FGuid* RequiredGuid, int32_t* VersionMismatch)
{
    return FindOrCreateImportLinker(Package, FileName, LoadFlags, Sandbox, RequiredGuid, VersionMismatch, nullptr);
}

// Reuses the live linker of the package, or else locates the file and opens a new linker on it. An
// FEngineError thrown on the way is reported here and becomes a null result; exceptions of other
// types pass on to the caller.
ULinkerLoad* FindOrCreateImportLinker(UObject* Package, const char16_t* FileName, uint32_t LoadFlags, UPackageMap*,
                                      const FGuid* RequiredGuid, int32_t* VersionMismatch, const char16_t* Referencer)
{
    // Cleared before any return, so a 1 afterwards can only come from the identity check below.
    if (VersionMismatch)
        *VersionMismatch = 0;
    if (FileName && !*FileName)
        FileName = nullptr;
    // Native-only packages get null without a search or a report.
    if (UPackage* Existing = AsPackage(Package); Existing && (Existing->PackageFlags & PKG_NativeOnly))
        return nullptr;
    try
    {
        // A package that already has a linker keeps it: FileName is then not searched for and
        // serves only in the failure text.
        ULinkerLoad* Linker = Package ? ULinkerLoad::FindForRoot(Package) : nullptr;
        FString Found;
        if (!Linker)
        {
            bool Quit = false;
            Found = LocateLinkerFile(Package, FileName, LoadFlags, RequiredGuid, Quit);
            if (Quit)
                return nullptr;
            // Asked again because the package may have become known only now. With no Package and
            // the file "Arena.pkg", a linker already live for Arena is reused and the file is not
            // opened a second time.
            Linker = ULinkerLoad::FindForRoot(Package);
        }
        // Every package is accessible: sandboxes that refuse packages come
        // with the package map.
        if (!Linker)
        {
            UObject* Made = UObject::CreateAndConstruct(ULinkerLoad::StaticClass(), GetTransientPackage(), FName(), 0);
            ULinkerLoad* NewLinker = ObjectToLinker(Made);
            if (!NewLinker)
                ThrowFormattedError(u"Can't create a linker for '%s'", Package->GetName());
            // A linker that failed to open is deleted before the error travels on, as nothing else
            // here would free it.
            try
            {
                NewLinker->OpenPackage(Package, Found.CharsOrEmpty(), LoadFlags);
            }
            catch (...)
            {
                delete NewLinker;
                throw;
            }
            Linker = NewLinker;
        }
        // Applies to reused linkers as well as new ones. The flag is set before the throw, so the
        // caller can tell a mismatch from other causes of a null result.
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
        // With neither a file name nor a package the report names "NULL".
        const FString Shown(FileName ? FileName : Package ? Package->GetName() : u"NULL");
        ReportLoadFailure(LoadFlags, Error.Text(), u"Failed to load '%s': %s referenced in %s", Shown.CharsOrEmpty(),
                          Error.Text(), Referencer ? Referencer : u"(unknown)");
        return nullptr;
    }
}

// A null Package means every linker. ExportsOnly unbinds loaded objects and keeps the linkers;
// otherwise the matching linkers are deleted, whatever Detach says.
void DetachLoaders(UObject* Package, int32_t ExportsOnly, int32_t Detach)
{
    TArray<ULinkerLoad*>& Linkers = GetLoadLinkerList();
    for (int32_t I = Linkers.Num() - 1; I >= 0; --I)
    {
        ULinkerLoad* Linker = Linkers[I];
        // Other linkers drop their import links into this package while its linker still exists,
        // since the test reads SourceLinker->Root. After the deletion below those pointers would
        // dangle.
        if (Package && Linker->Root != Package)
        {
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
            // Objects whose class has CLASS_KeepLinkerBinding stay bound; an object without a
            // class is unbound.
            for (FExportEntry& Export : Linker->ExportMap)
                if (UObject* Object = Export.LoadedObject)
                    if (!Object->GetClass() || !(Object->GetClass()->ClassBits & CLASS_KeepLinkerBinding))
                        Object->BindToLinker(nullptr, -1);
        }
        else if (Detach)
        {
            // Done in this first pass, before the loop below deletes any linker.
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
// The hooks of the finding and loading operations.

int32_t LookupLinkerExport(ULinkerLoad* Linker, FName ClassName, FName ClassPackageName, FName ObjectName,
                           int32_t OuterIndex)
{
    // A null linker answers -1, the same as no index.
    return Linker ? Linker->LookupExport(ClassName, ClassPackageName, ObjectName, OuterIndex) : -1;
}

UObject* ResolveLinkerExport(ULinkerLoad* Linker, int32_t ExportIndex)
{
    return Linker ? Linker->ResolveExport(ExportIndex) : nullptr;
}

UObject* GetLinkerRoot(ULinkerLoad* Linker)
{
    return Linker ? Linker->Root : nullptr;
}

void SetFlagsOnAllLinkerExports(ULinkerLoad* Linker, uint32_t Flags)
{
    if (Linker)
        Linker->SetFlagsOnAllExports(Flags);
}

void LoadObjectDataFromLinker(UObject* Object)
{
    // An object that is null or has no linker is left as it is.
    if (ULinkerLoad* Linker = Object ? Object->GetLinker() : nullptr)
        Linker->LoadObjectData(Object);
}

// Only the cached object pointers are cleared; each import keeps its source linker and index.
// Native objects stay cached.
void ForgetNonNativeImports()
{
    for (ULinkerLoad* Linker : GetLoadLinkerList())
        for (FImportEntry& Import : Linker->ImportMap)
            if (Import.ResolvedObject && !Import.ResolvedObject->HasAnyFlags(OF_Native))
                Import.ResolvedObject = nullptr;
}

namespace
{
// Shut-down of the object table empties the loaders' tables.
[[maybe_unused]] const bool GReleaseSeamFilled = []
{
    // Set during static initialisation; the constant exists only to run this. Emptying the linker
    // list drops the pointers and deletes no linker.
    GLoaderSeams.ReleaseLoaderTables = []
    {
        ReleaseLoadBatchTables();
        GetLoadLinkerList().Empty();
    };
    return true;
}();
} // namespace
