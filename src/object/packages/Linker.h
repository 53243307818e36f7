#pragma once
// Linkers connect one package object in memory with one package file.
//
// ULinkerLoad reads the header and tables when it is made, creates export
// objects on demand, binds imports to the exports of other packages' linkers
// and streams each object's data into it when the object is first needed. It
// is an object (for reference walks) and the stream the objects read their
// data through, so references and names in object data resolve through its
// tables. ULinkerSave is the stream package saving writes objects through.
//
// Package files are outside input: every count, offset, size, packed object
// index and name index is checked against the file and the tables before it
// is used. Failures are thrown as texts (ThrowFormattedError) that the
// loading operations catch and report.

#include "core/Array.h"
#include "core/Serializer.h"
#include "core/String.h"
#include "object/objects/Object.h"
#include "object/packages/ObjectLoad.h"
#include "object/packages/PackageFormat.h"

#include <cstdint>

class FDeferredLoader;

// The load contexts of a linker (name flags and export flags share them).
inline constexpr uint32_t LoadContextClient = 0x00010000;
inline constexpr uint32_t LoadContextServer = 0x00020000;

class ULinker : public UObject
{
    MG_DECLARE_CLASS(ULinker, UObject, u"Linker")

public:
    ULinker() = default;
    void SerializeContents(FSerializer& Ar) override;

    // "Class Outer.Name" of an import / export (class name, a blank, the path).
    FString ImportPathText(int32_t ImportIndex) const;
    FString ExportPathText(int32_t ExportIndex, const char16_t* RootText = nullptr) const;
    // The class name of an export (the import's name, the export's name, or "Class").
    FName ExportClassName(int32_t ExportIndex) const;

    UObject* Root = nullptr;
    FPackageHeader Header;
    TArray<FName> NameMap;
    TArray<FImportEntry> ImportMap;
    TArray<FExportEntry> ExportMap;
    int32_t SuccessMarker = 0;
    FString Filename;
    uint32_t LoadContext = 0;
};

class ULinkerLoad : public ULinker, public FSerializer
{
    MG_DECLARE_CLASS(ULinkerLoad, ULinker, u"LinkerLoad")

public:
    static constexpr int32_t ExportHashBuckets = 256;

    ULinkerLoad();
    ~ULinkerLoad() override;

    // Opens the file, reads header and tables, joins the linker list and
    // (without LOAD_NoImportBind) binds every import. Throws a text on failure.
    void OpenPackage(UObject* InRoot, const char16_t* InFilename, uint32_t InLoadFlags);

    UObject* ResolveIndex(int32_t Packed);
    UObject* ResolveExport(int32_t ExportIndex);
    UObject* ResolveImport(int32_t ImportIndex);
    void BindImport(int32_t ImportIndex);
    void BindAllImports();
    int32_t LookupExport(FName ClassName, FName ClassPackage, FName ObjectName, int32_t OuterIndex);
    void LoadObjectData(UObject* Object);
    void SetFlagsOnAllExports(uint32_t Flags);
    void DetachAllDeferredLoaders(bool Unload);
    // Name index of the export's class package.
    FName ExportClassPackage(int32_t ExportIndex) const;
    // The linker of a package, if one is live.
    static ULinkerLoad* FindForRoot(const UObject* InRoot);

    // UObject.
    void TearDown() override;
    void SerializeContents(FSerializer& Ar) override;

    // FSerializer. The byte and name transfers are final: readers that know
    // the loader (the tables) call them without a virtual call.
    void TransferBytes(void* Data, int32_t Count) final;
    void RequestObjectLoad(UObject* Object) override;
    FSerializer& TransferObjectRef(UObject*& Object) override;
    FSerializer& TransferName(FName& Name) final;
    int32_t IndexOfName(FName) override { return 0; }
    int32_t IndexOfObject(UObject*) override { return 0; }
    int32_t GetPosition() override;
    int32_t GetTotalSize() override;
    void SetPosition(int32_t Position) override;
    void AttachDeferredLoader(FDeferredLoader* Loader) override;
    void DetachDeferredLoader(FDeferredLoader* Loader) override;

    uint32_t LoadFlags = 0;
    int32_t ImportsBound = 0;
    int32_t ExportHash[ExportHashBuckets];
    TArray<FDeferredLoader*> DeferredLoaders;
    FSerializer* Reader = nullptr;

private:
    void ReadTables();
    void ValidateTables();
    void BuildExportHash();
    bool ExportMatches(int32_t ExportIndex, FName ClassName, FName ClassPackage, FName ObjectName,
                       int32_t OuterIndex) const;
    int32_t FindExportInHash(const FImportEntry& Import, const FImportEntry* OuterImport);
    void ResolveImportFromMemory(FImportEntry& Import, UObject* SourcePackage);
    void ThrowBadData(const char16_t* What);
    void ShrinkUndersizedObjects(UClass* Loaded);

    // Reads go through a window on the file, so objects read one after
    // another cost no system call each.
    static constexpr int32_t WindowBytes = 65536;
    void Prefetch(int32_t Count);
    // The bytes of a transfer that leaves the window (or fails).
    void TransferBytesThroughReader(void* Data, int32_t Count);
    // A compact index, decoded in the window when it lies there whole.
    int32_t ReadCompactIndex();
    friend void TransferTableIndex(ULinkerLoad& Ar, int32_t& Value);
    TArray<uint8_t> Window;
    int32_t WindowStart = 0;
    int32_t WindowCount = 0;
    int32_t Cursor = 0; // the stream position

    int32_t FileSize = 0;
    // Objects of the classes "Camera" and "PlayerInput" are never made from
    // package data; the answer for the last class asked.
    UClass* CheckedClass = nullptr;
    FName CheckedClassName;
    bool CheckedClassRefused = false;
    int32_t DataStart = 0;  // data of the export being read
    int32_t DataLimit = -1; // its end; -1 when no export is read
    int32_t LoadDepth = 0;  // nesting of LoadObjectData and ResolveExport
};

// The numbers of the table entries as the loader reads them (see
// SerializeExportEntry): from its window, without a virtual call each.
void TransferTableInt(ULinkerLoad& Ar, int32_t& Value);
void TransferTableIndex(ULinkerLoad& Ar, int32_t& Value);

class ULinkerSave : public ULinker, public FSerializer
{
    MG_DECLARE_CLASS(ULinkerSave, ULinker, u"LinkerSave")

public:
    ULinkerSave();
    ~ULinkerSave() override;

    // Opens the writer and fills the header's fixed fields. Throws a text on failure.
    void OpenForSave(UObject* InRoot, const char16_t* InFilename);

    void TearDown() override;

    void TransferBytes(void* Data, int32_t Count) override;
    FSerializer& TransferObjectRef(UObject*& Object) override;
    FSerializer& TransferName(FName& Name) override;
    int32_t IndexOfName(FName Name) override;
    int32_t IndexOfObject(UObject* Object) override;
    int32_t GetPosition() override;
    void SetPosition(int32_t Position) override;

    // Closes the file; false when anything failed to reach it.
    bool CloseWriter();

    FSerializer* Writer = nullptr;
    TArray<int32_t> ObjectIndices; // per object-array slot; usage counters while tagging
    TArray<int32_t> NameIndices;   // per name index; usage counters while tagging
};

// Every live load linker, in creation order.
TArray<ULinkerLoad*>& GetLoadLinkerList();
// The load context of this process (client and/or server).
uint32_t GetProcessLoadContext();
void SetProcessLoadContext(uint32_t Context);

// Load linkers, as the finding and loading code calls them. The load linker
// of Package (may be null) or of the package file FileName (may be null):
// found among the live linkers or created for the file found along the
// search paths. Errors are thrown (FEngineError) when LoadFlags has
// LOAD_Throw, else reported and answered with null; a native-only package,
// and with LOAD_AllowMissingFile a package without file, answer null quietly.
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

// The load linker of a package, as FindOrCreatePackageLinker finds or makes
// it; a failure report names Referencer (the package whose
// import asked) as the referencing package.
ULinkerLoad* FindOrCreateImportLinker(UObject* Package, const char16_t* FileName, uint32_t LoadFlags,
                                      UPackageMap* Sandbox, const FGuid* RequiredGuid, int32_t* VersionMismatch,
                                      const char16_t* Referencer);
// Detaches the linkers of a package (every linker when null), newest first:
// imports of other linkers bound to them are unbound; with ExportsOnly the
// export objects (but those of classes with CLASS_KeepLinkerBinding) are
// unbound and the linkers stay, otherwise the deferred loaders are loaded
// and detached (when Detach) and the linkers deleted.
void DetachLoaders(UObject* Package, int32_t ExportsOnly, int32_t Detach);

// The package when the object is one, else null.
UPackage* AsPackage(UObject* Object);
// Equal names, or two material classes of package "Engine".
bool ClassNamesMatch(FName A, FName B);
