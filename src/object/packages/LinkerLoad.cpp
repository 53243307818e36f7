// The load linker: header and tables, import binding, exports made on
// demand, object data streamed through the linker, deferred loaders.

#include "object/packages/Linker.h"

#include "core/CompactIndex.h"
#include "core/DeferredLoadArray.h"
#include "core/EngineError.h"
#include "core/FileService.h"
#include "core/LogOutput.h"
#include "core/NoDestroy.h"
#include "core/SerializeTypes.h"
#include "object/objects/Class.h"
#include "object/objects/LoaderSeams.h"
#include "object/objects/ObjectLog.h"
#include "object/objects/ObjectNames.h"
#include "object/objects/ObjectTable.h"
#include "object/objects/Package.h"
#include "object/objects/Property.h"
#include "object/packages/ObjectLoad.h"

#include <cstring>

// Turns a package file into live objects, each made only when something asks for it. OpenPackage
// reads and checks the tables, hashes the exports, registers the linker and then ties imports to
// exports of other linkers. ResolveIndex sends a packed index to ResolveExport or ResolveImport,
// which create objects whose data stays pending until LoadObjectData streams it in. The linker is
// itself the serializer those objects read from, so a load can nest inside another and must put
// the cursor and data range back afterwards. Error stays set once raised, which lets callers read
// several fields and test it once.
MG_IMPLEMENT_CLASS(ULinker)
MG_IMPLEMENT_CLASS(ULinkerLoad)

namespace
{
// A linker joins this list after its tables are read and hashed, and leaves it in TearDown or when
// binding its imports throws. The entries are plain pointers, so a linker must be removed before
// it dies.
constinit TNoDestroy<TArray<ULinkerLoad*>> GLoadLinkers;
// Each linker copies this value in OpenPackage, so a later change affects only linkers opened
// after it.
uint32_t GLoadContext = LoadContextClient | LoadContextServer;

// Nesting of object loads and export creation in one linker: class, outer and
// super chains are never this deep; deeper nesting is bad data (a cycle).
constexpr int32_t MaxLoadDepth = 96;
// Fields chained after one another; a longer walk is a cycle.
constexpr int32_t MaxFieldChainWalk = 1 << 16;
// An object found in memory may stand for an import only if it has all three of these flags.
constexpr uint32_t MemoryImportFlags = OF_Public | OF_Native | OF_Transient;

// Gives a bucket from 0 to 255, the range ExportHash is indexed with. Package index 3 and name
// index 200 give 3 * 31 + 200 = 293, which masks to bucket 37. Insertion and lookup must pass the
// same pair of names, or an export is never found in its chain.
uint32_t BucketOf(FName ClassPackage, FName ObjectName)
{
    return (uint32_t(ClassPackage.GetIndex()) * 31u + uint32_t(ObjectName.GetIndex())) & 0xFFu;
}

// Counts of a table the file can hold from Offset on.
bool TableFits(int32_t Count, int32_t Offset, int32_t EntryBytes, int32_t FileSize)
{
    // The product is taken in 64 bits: 0x40000000 entries of 4 bytes would wrap to 0 in 32 bits
    // and seem to fit. Offset is tested against FileSize first, so the space left is never
    // negative.
    return Count >= 0 && Offset >= 0 && Offset <= FileSize && int64_t(Count) * EntryBytes <= int64_t(FileSize) - Offset;
}

// Outer chains of a table must end at 0 without a cycle. Outer(i) gives the
// table index of i's outer, or -1 at the top.
template <class FOuterOf>
bool ChainsEndAtTop(int32_t Count, FOuterOf&& OuterOf)
{
    // OuterOf must give indices below Count, because State is indexed without a check; callers
    // test the ranges first.
    TArray<uint8_t> State; // 0 unvisited, 1 on the current walk, 2 known good
    if (Count > 0)
        State.AddZeroed(Count);
    for (int32_t Start = 0; Start < Count; ++Start)
    {
        int32_t Index = Start;
        // The walk stops at the top, at an entry known to be good, or at one marked in this same
        // walk, and only the last is a cycle. With outers 0 -> 1 -> top and 2 -> 1, the walk from
        // 2 stops at 1, which is already good, so each entry is walked only once.
        while (Index >= 0 && State[Index] == 0)
        {
            State[Index] = 1;
            Index = OuterOf(Index);
        }
        if (Index >= 0 && State[Index] == 1)
            return false;
        // Turns the marks of the finished walk from 1 into 2. If they stayed at 1, a later chain
        // that joins this one would be taken for a cycle.
        for (Index = Start; Index >= 0 && State[Index] == 1; Index = OuterOf(Index))
            State[Index] = 2;
    }
    return true;
}

// A struct property linked while its struct was still being read has the
// wrong size for the struct's values: such a property stops describing them.
bool DropIncompleteStructTypes(UProperty* Property)
{
    bool Dropped = false;
    if (UStructProperty* StructProperty = Cast<UStructProperty>(Property))
    {
        // Two signs of a property linked too early: its struct is still unread or being read, or
        // the struct is finished but its values are now larger than the size the property
        // recorded.
        if (StructProperty->StructType &&
            (StructProperty->StructType->HasAnyFlags(OF_BeingLoaded | OF_DataPending) ||
             StructProperty->ElementBytes < StructProperty->StructType->GetValueBlockSize()))
        {
            StructProperty->StructType = nullptr;
            Dropped = true;
        }
    }
    else if (UArrayProperty* Array = Cast<UArrayProperty>(Property))
    {
        // Arrays are followed down to their element property, so a struct inside nested arrays is
        // reached too.
        if (Array->ElementProperty)
            Dropped = DropIncompleteStructTypes(Array->ElementProperty);
    }
    else if (UFixedArrayProperty* Fixed = Cast<UFixedArrayProperty>(Property))
    {
        if (Fixed->ElementProperty)
            Dropped = DropIncompleteStructTypes(Fixed->ElementProperty);
    }
    return Dropped;
}

// Checks the properties that Struct itself owns. The walk ends at the first field with another
// outer, and the step limit ends it if the chain loops. LoadObjectData treats a true result as a
// failed load.
bool DropIncompleteStructTypesOf(UStruct* Struct)
{
    bool Dropped = false;
    int32_t Steps = 0;
    for (UField* Child = Struct->FirstChild; Child && Child->Outer == Struct && ++Steps < MaxFieldChainWalk;
         Child = Child->NextField)
        if (IsPropertyField(Child))
            Dropped |= DropIncompleteStructTypes(static_cast<UProperty*>(Child));
    return Dropped;
}

// Counts one level of nesting for as long as it lives. The destructor lowers the count on every
// way out, early returns and exceptions included, so LoadDepth cannot drift upwards.
struct FDepthGuard
{
    explicit FDepthGuard(int32_t& InDepth) : Depth(InDepth) { ++Depth; }
    ~FDepthGuard() { --Depth; }
    int32_t& Depth;
};
} // namespace

TArray<ULinkerLoad*>& GetLoadLinkerList()
{
    return GLoadLinkers.Value;
}

uint32_t GetProcessLoadContext()
{
    return GLoadContext;
}

void SetProcessLoadContext(uint32_t Context)
{
    GLoadContext = Context;
}

UPackage* AsPackage(UObject* Object)
{
    return Cast<UPackage>(Object);
}

// Equal names match at once. Two different names match only if both are classes found in the
// Engine package that derive from its Material class, so an import saved as one kind of material
// can bind to an export of another kind.
bool ClassNamesMatch(FName A, FName B)
{
    if (A == B)
        return true;
    // Until Engine and its Material class are in memory, only equal names match, so the answer for
    // two material names can change as packages load.
    UObject* Engine = UObject::FindObjectByName(UPackage::StaticClass(), nullptr, FName(), FName(),
                                                FName(u"Engine", FNAME_Find), true);
    if (!Engine)
        return false;
    UClass* Material = Cast<UClass>(UObject::FindObjectByName(UClass::StaticClass(), Engine, FName(), FName(),
                                                              FName(u"Material", FNAME_Find), true));
    if (!Material)
        return false;
    UClass* ClassA = Cast<UClass>(UObject::FindObjectByName(UClass::StaticClass(), Engine, FName(), FName(), A, true));
    UClass* ClassB = Cast<UClass>(UObject::FindObjectByName(UClass::StaticClass(), Engine, FName(), FName(), B, true));
    return ClassA && ClassB && ClassA->IsChildOf(Material) && ClassB->IsChildOf(Material);
}

// ---------------------------------------------------------------------------
// What the objects below need of load linkers.

namespace
{
UObject* LinkerAsObject(ULinkerLoad* Linker)
{
    return Linker ? static_cast<UObject*>(Linker) : nullptr;
}

// The type is tested before the cast, so null or an object of another kind gives null.
ULinkerLoad* ObjectAsLinker(UObject* Object)
{
    return Object && Object->IsA(ULinkerLoad::StaticClass()) ? static_cast<ULinkerLoad*>(Object) : nullptr;
}

// Clears the table's pointer to an object, after which ResolveExport would make the export again.
// An index outside the table is ignored, as is a null linker.
void ForgetExport(ULinkerLoad* Linker, int32_t ExportIndex)
{
    if (Linker && ExportIndex >= 0 && ExportIndex < Linker->ExportMap.Num())
        Linker->ExportMap[ExportIndex].LoadedObject = nullptr;
}

// The lambda runs when this unit's globals are initialized, and the bool exists only to trigger
// it. Code that goes through these seams before then does not find these functions.
[[maybe_unused]] const bool GLinkerSeamsFilled = []
{
    GLoaderSeams.LinkerToObject = &LinkerAsObject;
    GLoaderSeams.ObjectToLinker = &ObjectAsLinker;
    GLoaderSeams.ClearLinkerExport = &ForgetExport;
    return true;
}();
} // namespace

// ---------------------------------------------------------------------------
// ULinker.

void ULinker::SerializeContents(FSerializer& Ar)
{
    UObject::SerializeContents(Ar);
    Ar.AccountMemory(int32_t(sizeof(FImportEntry)) * ImportMap.Num(),
                     int32_t(sizeof(FImportEntry)) * ImportMap.Capacity());
    Ar.AccountMemory(int32_t(sizeof(FExportEntry)) * ExportMap.Num(),
                     int32_t(sizeof(FExportEntry)) * ExportMap.Capacity());
    for (FName& Name : NameMap)
        Ar.TransferName(Name);
    Ar.TransferObjectRef(Root);
    for (FExportEntry& Export : ExportMap)
        Ar.TransferName(Export.ObjectName);
    for (FImportEntry& Import : ImportMap)
    {
        // The source linker is handed over as a plain object reference, and whatever the
        // serializer leaves in Source is stored back. A serializer that clears or replaces
        // references can therefore update SourceLinker. The objects in LoadedObject and
        // ResolvedObject are not passed on here.
        UObject* Source = LinkerToObject(Import.SourceLinker);
        Ar.TransferObjectRef(Source);
        Import.SourceLinker = ObjectToLinker(Source);
        Ar.TransferName(Import.ClassPackage);
        Ar.TransferName(Import.ClassName);
    }
}

// Builds text such as "Texture Pack.Group.Name" for error messages: the class name, a space, then
// the outers from the package down. An index outside the table gives "None".
FString ULinker::ImportPathText(int32_t ImportIndex) const
{
    if (ImportIndex < 0 || ImportIndex >= ImportMap.Num())
        return FString(u"None");
    // Outer names from the outermost down.
    TArray<FName> Chain;
    // The chain's length is limited by the size of the table, so the walk ends even on outers that
    // form a cycle.
    for (int32_t Index = ImportIndex; Index >= 0 && Index < ImportMap.Num() && Chain.Num() <= ImportMap.Num();)
    {
        Chain.AddItem(ImportMap[Index].ObjectName);
        const int32_t Outer = ImportMap[Index].PackageIndex;
        Index = Outer < 0 ? ImportOfPacked(Outer) : -1;
    }
    FString Text(ImportMap[ImportIndex].ClassName.GetText());
    Text += u" ";
    for (int32_t I = Chain.Num() - 1; I >= 0; --I)
    {
        Text += Chain[I].GetText();
        if (I > 0)
            Text += u".";
    }
    return Text;
}

// A class index of 0 means that the export is itself a class, hence the name Class; an index
// beyond the tables gives the same answer. ExportIndex itself is not checked.
FName ULinker::ExportClassName(int32_t ExportIndex) const
{
    const int32_t Packed = ExportMap[ExportIndex].ClassIndex;
    if (Packed < 0 && ImportOfPacked(Packed) < ImportMap.Num())
        return ImportMap[ImportOfPacked(Packed)].ObjectName;
    if (Packed > 0 && ExportOfPacked(Packed) < ExportMap.Num())
        return ExportMap[ExportOfPacked(Packed)].ObjectName;
    return FName(NAME_Class);
}

// Same form as ImportPathText, but an export's outers stop below the package, so the root's path
// goes in front. RootText replaces that path when given, and "None" stands in when there is no
// root either.
FString ULinker::ExportPathText(int32_t ExportIndex, const char16_t* RootText) const
{
    if (ExportIndex < 0 || ExportIndex >= ExportMap.Num())
        return FString(u"None");
    TArray<FName> Chain;
    for (int32_t Index = ExportIndex; Index >= 0 && Index < ExportMap.Num() && Chain.Num() <= ExportMap.Num();)
    {
        Chain.AddItem(ExportMap[Index].ObjectName);
        const int32_t Outer = ExportMap[Index].PackageIndex;
        Index = Outer > 0 ? ExportOfPacked(Outer) : -1;
    }
    FString Text(ExportClassName(ExportIndex).GetText());
    Text += u" ";
    Text += RootText ? RootText : Root ? Root->GetPathText() : u"None";
    for (int32_t I = Chain.Num() - 1; I >= 0; --I)
    {
        Text += u".";
        Text += Chain[I].GetText();
    }
    return Text;
}

// ---------------------------------------------------------------------------
// ULinkerLoad: construction and tables.

ULinkerLoad::ULinkerLoad()
{
    // -1 ends a hash chain, so with every head at -1 a lookup before BuildExportHash finds nothing
    // instead of starting at export 0.
    Loading = 1;
    Persistent = 1;
    for (int32_t& Head : ExportHash)
        Head = -1;
}

ULinkerLoad::~ULinkerLoad()
{
    // The teardown walks ExportMap and the other members, so it has to happen in this body, before
    // they are destroyed.
    TearDownOnceInDestructor();
}

// Compares pointers, not names. A linker still reading its tables in OpenPackage is not listed yet
// and is not found.
ULinkerLoad* ULinkerLoad::FindForRoot(const UObject* InRoot)
{
    for (ULinkerLoad* Linker : GetLoadLinkerList())
        if (Linker->Root == InRoot)
            return Linker;
    return nullptr;
}

// Does not return. Code after a failed check relies on that and uses the tables without testing
// them again.
void ULinkerLoad::ThrowBadData(const char16_t* What)
{
    ThrowFormattedError(u"The file '%s' is damaged: %s", Filename.CharsOrEmpty(), What);
}

// The order of steps matters: the size limits every read, the tables feed the hash, and the hash
// must be ready before another linker can look up exports here. A throw at any step leaves the
// linker partly set up, with its reader still to be released by TearDown.
void ULinkerLoad::OpenPackage(UObject* InRoot, const char16_t* InFilename, uint32_t InLoadFlags)
{
    Root = InRoot;
    Filename = InFilename ? InFilename : u"";
    // Stays at this value until the last line of the method sets it to 1, so an open that threw
    // can be told from one that finished.
    SuccessMarker = 123456;
    // Must be set before ReadTables, which uses it to decide which names to keep.
    LoadContext = GetProcessLoadContext();
    LoadFlags = InLoadFlags;
    if (LoadPhase == 2)
        SetFlags(OF_ContentSetLoaded | OF_PhaseLoaded);

    Reader = GFileService ? GFileService->OpenForReading(Filename.CharsOrEmpty(), 0, GErrorOutput) : nullptr;
    if (!Reader)
        ThrowFormattedError(u"Error opening file");
    // One linker per root: FindForRoot returns the first match, so a second linker for the same
    // root would never be found.
    for (ULinkerLoad* Other : GetLoadLinkerList())
        if (Other->Root == Root)
            ThrowFormattedError(u"Linker for '%s' already exists", Root ? Root->GetName() : u"None");
    if (GWarningOutput)
        GWarningOutput->ShowProgress(0, 0, u"Loading file %s...", Filename.CharsOrEmpty());

    FileSize = Reader->GetTotalSize();
    if (FileSize < 0)
        ThrowBadData(u"its size is unknown");
    ReadTables();
    BuildExportHash();
    // Registered before its imports are bound, so that packages that import each other can find
    // this linker while it is still binding. Its export hash is already usable by then.
    GetLoadLinkerList().AddItem(this);
    // With LOAD_NoImportBind nothing is bound here, and ResolveImport binds each import when it is
    // first asked for.
    if (!(LoadFlags & LOAD_NoImportBind))
        BindAllImports();
    SuccessMarker = 1;
}

// Reads the tables through this linker's own stream functions. DataLimit must be negative at this
// point, so that the limit is the end of the file and not that of one object.
void ULinkerLoad::ReadTables()
{
    SerializePackageHeader(*this, Header);
    Version = Header.GetVersion();
    SecondVersion = Header.GetLicenseeVersion();
    if (UPackage* Package = AsPackage(Root); Package && Header.Tag == PackageFileTag)
        Package->PackageFlags = Header.PackageFlags;
    if (Header.Tag != PackageFileTag)
    {
        ObjectWarning(NAME_Warning, u"The file '%s' contains unrecognizable data", Filename.CharsOrEmpty());
        ThrowFormattedError(u"Aborted");
    }
    if (Version < PackageMinimumVersion)
    {
        // An older file is read only if the user agrees; with nobody to ask, the open is aborted.
        if (!GWarningOutput ||
            !GWarningOutput->AskYesNo(u"The file %s was saved by a previous version which is not backwards compatible "
                                      u"with this one.  Reading it will likely fail, and may cause a crash. Do you "
                                      u"want to try anyway?",
                                      Filename.CharsOrEmpty()))
            ThrowFormattedError(u"Aborted");
    }
    if (Error)
        ThrowBadData(u"the header is cut short");
    // The counts are checked against the file's size before any storage is sized from them, so a
    // damaged count ends in an error instead of a huge allocation.
    if (!TableFits(Header.NameCount, Header.NameOffset, MinNameEntryBytes, FileSize))
        ThrowBadData(u"the name table lies outside the file");
    if (!TableFits(Header.ImportCount, Header.ImportOffset, MinImportEntryBytes, FileSize))
        ThrowBadData(u"the import table lies outside the file");
    if (!TableFits(Header.ExportCount, Header.ExportOffset, MinExportEntryBytes, FileSize))
        ThrowBadData(u"the export table lies outside the file");

    NameMap.Empty(Header.NameCount);
    ImportMap.Empty(Header.ImportCount);
    ExportMap.Empty(Header.ExportCount);

    SetPosition(Header.NameOffset);
    for (int32_t I = 0; I < Header.NameCount && !Error; ++I)
    {
        FNameEntryWorkRecord Entry;
        SerializeNameEntry(*this, Entry);
        if (Error)
            break;
        if (Entry.Header.Flags & LoadContext)
        {
            const FName Name(Entry.TextBuffer, FNAME_Add);
            Name.SetFlags(NAMEF_TaggedInUse);
            NameMap.AddItem(Name);
        }
        else
        {
            // A name that shares no context bit with this linker still takes up its slot as an
            // empty name. Without the slot, every later index into NameMap would point to the
            // wrong name. BindImport passes over imports whose names are empty.
            NameMap.AddItem(FName());
        }
    }
    if (Error)
        ThrowBadData(u"the name table is cut short");

    SetPosition(Header.ImportOffset);
    for (int32_t I = 0; I < Header.ImportCount && !Error; ++I)
        SerializeImportEntry(*this, ImportMap[ImportMap.Add(1)]);
    if (Error)
        ThrowBadData(u"bad import table");

    SetPosition(Header.ExportOffset);
    for (int32_t I = 0; I < Header.ExportCount && !Error; ++I)
        SerializeExportEntry(*this, ExportMap[ExportMap.Add(1)]);
    if (Error)
        ThrowBadData(u"bad export table");
    ValidateTables();
}

// Proves what the later code takes for granted: packed indices lie inside the tables, outer chains
// end, and each export's data lies inside the file. The ranges have to be checked before the
// chains, because ChainsEndAtTop follows indices unchecked.
void ULinkerLoad::ValidateTables()
{
    const int32_t Imports = ImportMap.Num();
    const int32_t Exports = ExportMap.Num();
    // With 10 imports and 20 exports the valid values run from -10 to 20, and 0 means no entry.
    // The negation is done in 64 bits because the lowest int32_t has no positive counterpart.
    auto ValidPacked = [&](int32_t Packed) {
        return Packed == 0 || (Packed > 0 && Packed <= Exports) || (Packed < 0 && int64_t(-int64_t(Packed)) <= Imports);
    };
    for (const FImportEntry& Import : ImportMap)
        if (Import.PackageIndex > 0 || !ValidPacked(Import.PackageIndex))
            ThrowBadData(u"an import's outer is not an import");
    if (!ChainsEndAtTop(Imports,
                        [&](int32_t I)
                        {
                            const int32_t Outer = ImportMap[I].PackageIndex;
                            return Outer < 0 ? ImportOfPacked(Outer) : -1;
                        }))
        ThrowBadData(u"the import outers form a cycle");
    for (const FExportEntry& Export : ExportMap)
    {
        if (!ValidPacked(Export.ClassIndex) || !ValidPacked(Export.SuperIndex))
            ThrowBadData(u"an export names an object outside the tables");
        if (Export.PackageIndex < 0 || !ValidPacked(Export.PackageIndex))
            ThrowBadData(u"an export's outer is not an export");
        // Size is compared with the space left instead of adding it to the offset, which could
        // overflow. Once this holds, LoadObjectData can add the two freely.
        if (Export.SerialSize < 0 || Export.SerialOffset < 0 || Export.SerialOffset > FileSize ||
            Export.SerialSize > FileSize - Export.SerialOffset)
            ThrowBadData(u"an export's data lies outside the file");
    }
    if (!ChainsEndAtTop(Exports,
                        [&](int32_t I)
                        {
                            const int32_t Outer = ExportMap[I].PackageIndex;
                            return Outer > 0 ? ExportOfPacked(Outer) : -1;
                        }))
        ThrowBadData(u"the export outers form a cycle");
}

// Must give the name that an import of such an export carries in ClassPackage, because the two are
// compared and hashed alike: the outer of an imported class, this package for a class in the same
// file, and Core when the export is itself a class.
FName ULinkerLoad::ExportClassPackage(int32_t ExportIndex) const
{
    const int32_t Packed = ExportMap[ExportIndex].ClassIndex;
    if (Packed < 0)
    {
        const FImportEntry& ClassImport = ImportMap[ImportOfPacked(Packed)];
        return ClassImport.PackageIndex < 0 ? ImportMap[ImportOfPacked(ClassImport.PackageIndex)].ObjectName : FName();
    }
    if (Packed > 0)
        return Root ? Root->GetFName() : FName();
    return FName(NAME_Core);
}

// Each export goes in at the head of its chain, so the higher index is found first: exports 4 and
// 9 in one bucket are chained 9, 4, -1. The bucket depends on Root and the import table, so both
// must be set before this runs.
void ULinkerLoad::BuildExportHash()
{
    for (int32_t& Head : ExportHash)
        Head = -1;
    for (int32_t I = 0; I < ExportMap.Num(); ++I)
    {
        const uint32_t Bucket = BucketOf(ExportClassPackage(I), ExportMap[I].ObjectName);
        ExportMap[I].HashNext = ExportHash[Bucket];
        ExportHash[Bucket] = I;
    }
}

// ---------------------------------------------------------------------------
// Imports.

void ULinkerLoad::BindAllImports()
{
    if (ImportsBound)
        return;
    UPackage* Package = AsPackage(Root);
    // Cleared first, so that after the loop the flag speaks for this attempt only; imports that
    // fail but are tolerated set it again.
    if (Package)
        Package->PackageFlags &= ~PKG_ImportBindFailed;
    try
    {
        for (int32_t I = 0; I < ImportMap.Num(); ++I)
            BindImport(I);
    }
    catch (...)
    {
        // A linker whose binding threw must not be found by others, so it leaves the list before
        // the exception goes on. ImportsBound stays 0.
        GetLoadLinkerList().RemoveItem(this);
        if (Package)
            Package->PackageFlags |= PKG_ImportBindFailed;
        throw;
    }
    ImportsBound = 1;
}

// OuterIndex is in the packed form of PackageIndex: 0 asks for a top-level export and -1 accepts
// any outer. The class names are compared last because that can mean searching for objects.
bool ULinkerLoad::ExportMatches(int32_t ExportIndex, FName ClassName, FName ClassPackage, FName ObjectName,
                                int32_t OuterIndex) const
{
    const FExportEntry& Export = ExportMap[ExportIndex];
    return Export.ObjectName == ObjectName && (OuterIndex == -1 || Export.PackageIndex == OuterIndex) &&
           ExportClassPackage(ExportIndex) == ClassPackage && ClassNamesMatch(ExportClassName(ExportIndex), ClassName);
}

// Finds the export of this linker that another file's import asks for, or gives -1. It only reads
// the tables and creates no object.
int32_t ULinkerLoad::FindExportInHash(const FImportEntry& Import, const FImportEntry* OuterImport)
{
    for (int32_t E = ExportHash[BucketOf(Import.ClassPackage, Import.ObjectName)]; E >= 0; E = ExportMap[E].HashNext)
    {
        const FExportEntry& Export = ExportMap[E];
        if (Export.ObjectName != Import.ObjectName || ExportClassPackage(E) != Import.ClassPackage ||
            !ClassNamesMatch(ExportClassName(E), Import.ClassName))
            continue;
        if (OuterImport && OuterImport->SourceLinker)
        {
            // An outer with a linker but no export index counts as the package itself, so the
            // export must be at the top level. Otherwise the export must lie inside the matched
            // outer or at the top level: with the outer at export 4, a PackageIndex of 5 or 0 is
            // accepted.
            if (OuterImport->SourceIndex == -1
                    ? Export.PackageIndex != 0
                    : (Export.PackageIndex != OuterImport->SourceIndex + 1 && Export.PackageIndex != 0))
                continue;
        }
        return E;
    }
    return -1;
}

// Handles imports that no file supplies, such as objects made by native code. The class must
// already be in memory; if it is not, the import is an error, or just marks the package when
// imports are tolerated. If the object itself is missing, the import stays unresolved and nothing
// is thrown.
void ULinkerLoad::ResolveImportFromMemory(FImportEntry& Import, UObject* SourcePackage)
{
    UPackage* Package = AsPackage(Root);
    UObject* ClassPackage =
        UObject::FindObjectByName(UPackage::StaticClass(), nullptr, FName(), FName(), Import.ClassPackage, true);
    UClass* FoundClass = ClassPackage
                             ? Cast<UClass>(UObject::FindObjectByName(UClass::StaticClass(), ClassPackage, FName(),
                                                                      FName(), Import.ClassName, true))
                             : nullptr;
    if (!FoundClass)
    {
        if (LoadFlags & LOAD_TolerateImports)
        {
            if (Package)
                Package->PackageFlags |= PKG_ImportBindFailed;
            return;
        }
        // Works out the index from the address, so Import must be an element of ImportMap and not
        // a copy.
        const int32_t Index = int32_t(&Import - ImportMap.GetData());
        ThrowFormattedError(u"Can't find %s in file '%s'", Import.ClassName.GetText(),
                            ImportPathText(Index).CharsOrEmpty());
    }
    // The import's own outer when it is already known, else the package.
    UObject* Outer = SourcePackage;
    if (Import.PackageIndex < 0)
        if (UObject* Resolved = ImportMap[ImportOfPacked(Import.PackageIndex)].ResolvedObject)
            Outer = Resolved;
    UObject* Found = UObject::FindObjectByName(FoundClass, Outer, FName(), FName(), Import.ObjectName, false);
    if (Found && (Found->GetFlags() & MemoryImportFlags) == MemoryImportFlags)
    {
        Import.ResolvedObject = Found;
        CountResolvedImport();
    }
}

// Finds where an import comes from without creating the object. It sets SourceLinker and
// SourceIndex when a file supplies it, or ResolvedObject when memory does. An import that already
// has both a linker and an index is left alone.
void ULinkerLoad::BindImport(int32_t ImportIndex)
{
    if (ImportIndex < 0 || ImportIndex >= ImportMap.Num())
        return;
    {
        const FImportEntry& Import = ImportMap[ImportIndex];
        if ((Import.SourceLinker && Import.SourceIndex != -1) || Import.ClassPackage.IsNone() ||
            Import.ClassName.IsNone() || Import.ObjectName.IsNone())
            return;
    }
    UObject* SourcePackage = nullptr;
    const int32_t OuterPacked = ImportMap[ImportIndex].PackageIndex;
    if (OuterPacked == 0)
    {
        // A package: its linker, found or made. A package that is already in
        // memory without a file (native code made it) is its own source.
        const FName PackageName = ImportMap[ImportIndex].ObjectName;
        UObject* Existing =
            UObject::FindObjectByName(UPackage::StaticClass(), nullptr, FName(), FName(), PackageName, true);
        UPackage* Package = Existing ? static_cast<UPackage*>(Existing) : FindOrMakePackage(nullptr, PackageName);
        if (!Package)
            return;
        // A missing file is acceptable only for a package that already exists in memory. The
        // tolerant flag is passed on, so the packages this one needs are opened under the same
        // rule.
        const uint32_t Flags = LOAD_Throw | (Existing ? LOAD_AllowMissingFile : 0) | (LoadFlags & LOAD_TolerateImports);
        FString Referencer(Root ? Root->GetName() : u"None");
        ULinkerLoad* Source =
            FindOrCreateImportLinker(Package, nullptr, Flags, nullptr, nullptr, nullptr, Referencer.CharsOrEmpty());
        ImportMap[ImportIndex].SourceLinker = Source;
        if (!Source)
        {
            ImportMap[ImportIndex].ResolvedObject = Package;
            return;
        }
        SourcePackage = Package;
    }
    else
    {
        const int32_t OuterIndex = ImportOfPacked(OuterPacked);
        // The outer is bound first because this import takes over its linker, and FindExportInHash
        // needs the outer's SourceIndex. The recursion and the loop below both end because
        // ValidateTables refused cycles among outers.
        BindImport(OuterIndex);
        ImportMap[ImportIndex].SourceLinker = ImportMap[OuterIndex].SourceLinker;
        int32_t Top = OuterIndex;
        while (ImportMap[Top].PackageIndex < 0)
            Top = ImportOfPacked(ImportMap[Top].PackageIndex);
        SourcePackage = UObject::FindObjectByName(UPackage::StaticClass(), nullptr, FName(), FName(),
                                                  ImportMap[Top].ObjectName, true);
        if (ImportMap[ImportIndex].SourceLinker && !SourcePackage)
            SourcePackage = FindOrMakePackage(nullptr, ImportMap[Top].ObjectName);
    }

    FImportEntry& Import = ImportMap[ImportIndex];
    const FImportEntry* OuterImport = OuterPacked < 0 ? &ImportMap[ImportOfPacked(OuterPacked)] : nullptr;
    if (ULinkerLoad* Source = Import.SourceLinker)
    {
        int32_t Match = Source->FindExportInHash(Import, OuterImport);
        // An import of class Mesh that finds no export is tried again as LodMesh. The changed name
        // is kept in the table, so later uses of this import see LodMesh as well.
        if (Match < 0 && TextEqualsNoCase(Import.ClassName.GetText(), u"Mesh"))
        {
            Import.ClassName = FName(u"LodMesh");
            Match = Source->FindExportInHash(Import, OuterImport);
        }
        if (Match >= 0)
        {
            if (Source->ExportMap[Match].ObjectFlags & OF_Public)
            {
                // Only a public export may be used by another file. For a private one, a tolerant
                // load marks the package and leaves the import unbound, without trying memory;
                // other loads throw.
                Import.SourceIndex = Match;
            }
            else if (LoadFlags & LOAD_TolerateImports)
            {
                if (UPackage* Package = AsPackage(Root))
                    Package->PackageFlags |= PKG_ImportBindFailed;
                return;
            }
            else
            {
                ThrowFormattedError(u"Can't import private object %s %s", Import.ClassName.GetText(),
                                    ImportPathText(ImportIndex).CharsOrEmpty());
            }
        }
    }
    // Reached when no export matched or no file was found. Package imports are left out because
    // they have no outer to search in.
    if (Import.SourceIndex == -1 && SourcePackage && OuterPacked != 0)
        ResolveImportFromMemory(Import, SourcePackage);
}

// Binds the import if it has no source yet, then has the source linker make the object, and keeps
// the result in ResolvedObject so that the next call returns at once. May return null.
UObject* ULinkerLoad::ResolveImport(int32_t ImportIndex)
{
    if (ImportIndex < 0 || ImportIndex >= ImportMap.Num())
        return nullptr;
    if (!ImportMap[ImportIndex].ResolvedObject)
    {
        if (!ImportMap[ImportIndex].SourceLinker)
        {
            OpenLoadBatch();
            try
            {
                BindImport(ImportIndex);
            }
            catch (...)
            {
                // The batch must be closed on the way out of an exception too, or the open and
                // close calls no longer pair up.
                CloseLoadBatch();
                throw;
            }
            CloseLoadBatch();
        }
        FImportEntry& Import = ImportMap[ImportIndex];
        if (Import.SourceLinker && Import.SourceIndex != -1 && !Import.ResolvedObject)
        {
            Import.ResolvedObject = Import.SourceLinker->ResolveExport(Import.SourceIndex);
            CountResolvedImport();
        }
    }
    return ImportMap[ImportIndex].ResolvedObject;
}

// ---------------------------------------------------------------------------
// Exports.

UObject* ULinkerLoad::ResolveIndex(int32_t Packed)
{
    // Positive is an export, negative an import, and 0 gives null. Where 0 means something else,
    // as for a class or an outer, the caller has to test it before calling.
    if (Packed > 0)
        return ResolveExport(ExportOfPacked(Packed));
    if (Packed < 0)
        return ResolveImport(ImportOfPacked(Packed));
    return nullptr;
}

// Returns the export's object, creating it on first use after its class and outer. The new
// object's data is not read here but stays pending for LoadObjectData. A null result does not
// always raise Error: an export of another context or of a refused class is simply absent.
UObject* ULinkerLoad::ResolveExport(int32_t ExportIndex)
{
    if (ExportIndex < 0 || ExportIndex >= ExportMap.Num())
        return nullptr;
    if (ExportMap[ExportIndex].LoadedObject || !(ExportMap[ExportIndex].ObjectFlags & LoadContext))
        return ExportMap[ExportIndex].LoadedObject;
    if (LoadDepth >= MaxLoadDepth)
    {
        Error = 1; // a class, outer or super chain that leads back to itself
        return nullptr;
    }
    FDepthGuard Guard(LoadDepth);

    const int32_t ClassPacked = ExportMap[ExportIndex].ClassIndex;
    UObject* ClassObject = ClassPacked ? ResolveIndex(ClassPacked) : UClass::StaticClass();
    UClass* ObjectClass = Cast<UClass>(ClassObject);
    if (!ObjectClass)
    {
        // Error is raised only if something was found that is not a class. A class that could not
        // be found just leaves the export unmade.
        if (ClassObject)
            Error = 1; // the class of an export must be a class
        return nullptr;
    }
    // Keeps the answer for the last class seen, so a run of exports of one class compares the
    // names once. Both pointer and name must agree, so another class at the same address is tested
    // afresh.
    if (ObjectClass != CheckedClass || ObjectClass->GetFName() != CheckedClassName)
    {
        CheckedClass = ObjectClass;
        CheckedClassName = ObjectClass->GetFName();
        CheckedClassRefused = TextEqualsNoCase(ObjectClass->GetName(), u"Camera") ||
                              TextEqualsNoCase(ObjectClass->GetName(), u"PlayerInput");
    }
    if (CheckedClassRefused)
        return nullptr;
    // The class has to be read before an instance is made, because the instance's size comes from
    // the class's final layout. A class of this same file may still be unfinished here;
    // CreatedSize lets that be noticed later.
    LoadObjectData(ObjectClass);
    // A class that another file is still reading has no final layout yet.
    if (ObjectClass->HasAnyFlags(OF_BeingLoaded | OF_DataPending) && ObjectClass->GetLinker() != this)
    {
        Error = 1;
        return nullptr;
    }

    const int32_t OuterPacked = ExportMap[ExportIndex].PackageIndex;
    UObject* Outer = OuterPacked ? ResolveIndex(OuterPacked) : Root;
    // Resolving the class or the outer can lead back to this export and create it on the way.
    // Without this second look, a second object would be made for the same entry.
    if (UObject* Loaded = ExportMap[ExportIndex].LoadedObject)
        return Loaded;
    if (!Outer)
        return nullptr;

    // An object of that name that is bound to a linker is another export
    // (of this file or another): it is never rebuilt under its owner.
    const FName ObjectName = ExportMap[ExportIndex].ObjectName;
    if (UObject* Existing = UObject::FindObjectByName(ObjectClass, Outer, FName(), FName(), ObjectName, false))
        if (Existing->GetLinker())
        {
            Error = 1;
            return nullptr;
        }

    uint32_t Flags = (ExportMap[ExportIndex].ObjectFlags & ExportFlagsMask) | OF_DataPending | OF_NeedAfterLoad;
    // Native objects are never collected: the file's word makes only script
    // definitions native, never an object of data (a map's actor, say).
    if (!ObjectClass->IsChildOf(UField::StaticClass()))
        Flags &= ~OF_Native;
    UObject* Object = UObject::CreateAndConstruct(ObjectClass, Outer, ObjectName, Flags);
    if (!Object)
        return nullptr;
    FExportEntry& Export = ExportMap[ExportIndex];
    // The object is entered in the table before its super is resolved. A reference that leads back
    // here then gets this object instead of starting another creation.
    Export.LoadedObject = Object;
    Export.CreatedSize = ObjectClass->GetAllocationSize();
    Object->BindToLinker(this, ExportIndex);
    AddToLoadedList(Object);

    if (UStruct* Struct = Cast<UStruct>(Object); Struct && Export.SuperIndex)
    {
        UObject* Super = ResolveIndex(ExportMap[ExportIndex].SuperIndex);
        // A class needs a class as its super, while other structs accept any struct. A super that
        // does not fit raises Error and leaves BaseField as it was; one that could not be resolved
        // is passed over without an error.
        bool Fits = Super && Super != Struct && Super->IsA(UStruct::StaticClass()) &&
                    (!Struct->IsA(UClass::StaticClass()) || Super->IsA(UClass::StaticClass()));
        // The chain above must not lead back here (nor round in a circle).
        int32_t Depth = 0;
        for (const UField* Ancestor = Fits ? static_cast<UField*>(Super) : nullptr; Ancestor && Fits;
             Ancestor = Ancestor->BaseField)
            if (Ancestor == Struct || ++Depth > MaxFieldChainWalk)
                Fits = false;
        if (Fits)
            Struct->BaseField = static_cast<UStruct*>(Super);
        else if (Super)
            Error = 1;
    }
    if (UClass* NewClass = Cast<UClass>(Object))
        NewClass->BindNativeCode();
    // Read from the table again because resolving the super may have changed the entry in the
    // meantime.
    return ExportMap[ExportIndex].LoadedObject;
}

// Finds an export of this file by name and class, first through the hash, then by a scan that also
// accepts a class derived from ClassName. The scan has to resolve the class of each candidate, so
// a lookup can create objects and open other packages.
int32_t ULinkerLoad::LookupExport(FName ClassName, FName ClassPackage, FName ObjectName, int32_t OuterIndex)
{
    for (int32_t Pass = 0; Pass < 2; ++Pass)
    {
        for (int32_t E = ExportHash[BucketOf(ClassPackage, ObjectName)]; E >= 0; E = ExportMap[E].HashNext)
            if (ExportMatches(E, ClassName, ClassPackage, ObjectName, OuterIndex))
                return E;
        for (int32_t E = 0; E < ExportMap.Num(); ++E)
        {
            const FExportEntry& Export = ExportMap[E];
            if (Export.ObjectName != ObjectName || (OuterIndex != -1 && Export.PackageIndex != OuterIndex))
                continue;
            UObject* ClassObject = nullptr;
            if (Export.ClassIndex > 0)
                ClassObject = ResolveExport(ExportOfPacked(Export.ClassIndex));
            else if (Export.ClassIndex < 0)
                ClassObject = ResolveImport(ImportOfPacked(Export.ClassIndex));
            else
                ClassObject = UClass::StaticClass();
            if (UClass* Found = Cast<UClass>(ClassObject))
                for (UClass* Candidate = Found; Candidate; Candidate = Candidate->GetSuperClass())
                    if (Candidate->GetFName() == ClassName)
                        return E;
        }
        // Only Mesh gets a second pass, under the name LodMesh; any other class name leaves after
        // the first.
        if (Pass == 0 && TextEqualsNoCase(ClassName.GetText(), u"Mesh"))
            ClassName = FName(u"LodMesh");
        else
            break;
    }
    return -1;
}

// Creates every export that can be created, not only those already loaded. Exports that come back
// null are passed over.
void ULinkerLoad::SetFlagsOnAllExports(uint32_t Flags)
{
    for (int32_t E = 0; E < ExportMap.Num(); ++E)
        if (UObject* Object = ResolveExport(E))
            Object->SetFlags(Flags);
}

// Reads the pending data of one object, after the data of its super. An object that belongs to
// another linker is passed to that linker, and one that is not pending is left alone, so it can be
// called any number of times.
void ULinkerLoad::LoadObjectData(UObject* Object)
{
    if (!Object)
        return;
    if (Object->GetLinker() != this)
    {
        if (ULinkerLoad* Other = Object->GetLinker())
            Other->LoadObjectData(Object);
        return;
    }
    if (!Object->HasAnyFlags(OF_DataPending))
        return;
    const int32_t ExportIndex = Object->LinkerIndex;
    // The table must still name this very object, or the bytes of the entry would be read into the
    // wrong one.
    if (ExportIndex < 0 || ExportIndex >= ExportMap.Num() || ExportMap[ExportIndex].LoadedObject != Object)
        return;
    if (LoadDepth >= MaxLoadDepth)
    {
        Error = 1; // stays pending; the end of the batch reads it from the top
        return;
    }
    // Only the outermost load reports a failure and clears Error. Inner ones leave it set, so the
    // load that needed them fails as well.
    const bool Outermost = LoadDepth == 0;
    FDepthGuard Guard(LoadDepth);

    if (LoadPhase == 0)
        Object->SetFlags(OF_Rooted);
    else if (LoadPhase == 2)
        Object->SetFlags(OF_ContentSetLoaded | OF_PhaseLoaded);
    else
        Object->SetFlags(OF_PhaseLoaded);

    if (UStruct* Struct = Cast<UStruct>(Object))
        if (UStruct* Super = Struct->GetSuperStruct(); Super && Super != Struct)
        {
            LoadObjectData(Super);
            // A super still being read (it led here) has no final layout
            // yet: the end of the batch reads this struct after it.
            if (Super->HasAnyFlags(OF_BeingLoaded))
                return;
        }
    if (!Object->HasAnyFlags(OF_DataPending))
        return; // loaded on the way

    const FExportEntry& Export = ExportMap[ExportIndex];
    // A load can start in the middle of reading another object. The outer read's position and
    // limits are saved so that it goes on exactly where it stopped.
    const int32_t SavedPosition = Cursor;
    const int32_t SavedStart = DataStart;
    const int32_t SavedLimit = DataLimit;
    const int32_t SavedError = Error;
    // Cleared so that a failure of this object can be told from an earlier one. The earlier value
    // is merged back in below.
    Error = 0;
    Cursor = Export.SerialOffset;
    DataStart = Export.SerialOffset;
    // Data of 200 bytes at offset 1000 gives a limit of 1200, and a read beyond it sets Error
    // instead of running into the next export. With a size of 0 the limit equals the start, so any
    // read fails.
    DataLimit = Export.SerialOffset + Export.SerialSize;
    Prefetch(Export.SerialSize);

    // Cleared before the read so that a reference leading back to this object returns at once
    // instead of starting the same read again.
    Object->ClearFlags(OF_DataPending);
    // An object made before its class had its final layout is too small for it.
    if (Object->GetClass() && Object->GetClass()->GetAllocationSize() > Export.CreatedSize &&
        !Object->IsA(UClass::StaticClass()))
        Error = 1;
    else
    {
        Object->SetFlags(OF_BeingLoaded);
        Object->SerializeContents(*this);
        if (UStruct* Struct = Cast<UStruct>(Object); Struct && DropIncompleteStructTypesOf(Struct))
            Error = 1;
        Object->ClearFlags(OF_BeingLoaded);
        // Runs as soon as the class has its final size, since reading the class may itself have
        // created instances of it.
        if (UClass* Loaded = Cast<UClass>(Object))
            ShrinkUndersizedObjects(Loaded);
    }

    Cursor = SavedPosition;
    DataStart = SavedStart;
    DataLimit = SavedLimit;
    const int32_t Failed = Error;
    Error = SavedError | Failed;
    if (Failed && Outermost)
    {
        ObjectWarning(NAME_Warning, u"Failed to load '%s': bad data in %s", Filename.CharsOrEmpty(),
                      ExportPathText(ExportIndex).CharsOrEmpty());
        Error = 0;
    }
}

// An object made with 120 bytes whose class now needs 180 is given the class's native ancestor,
// provided that one needs no more than 120. Error is raised for each undersized object, whether or
// not its class could be replaced, so the load of the class counts as failed.
void ULinkerLoad::ShrinkUndersizedObjects(UClass* Loaded)
{
    // Objects made while their class was still being read got the storage of
    // an unfinished layout: they keep only the native part of their class.
    const int32_t Needed = Loaded->GetAllocationSize();
    for (FExportEntry& Export : ExportMap)
        if (UObject* Object = Export.LoadedObject; Object && Object->Class == Loaded && Export.CreatedSize < Needed)
        {
            UClass* Native = Loaded->GetNativeAncestor();
            if (Native && Native->GetAllocationSize() <= Export.CreatedSize)
                Object->Class = Native;
            Error = 1;
        }
}

// ---------------------------------------------------------------------------
// Deferred loaders.

void ULinkerLoad::AttachDeferredLoader(FDeferredLoader* Loader)
{
    if (!Loader)
        return;
    // Records the stream and the current position, which is where the loader's data must be read
    // from later. It therefore has to be called while the cursor stands at that data.
    Loader->SourceStream = this;
    Loader->SourcePosition = GetPosition();
    DeferredLoaders.AddItem(Loader);
}

void ULinkerLoad::DetachDeferredLoader(FDeferredLoader* Loader)
{
    if (!Loader)
        return;
    DeferredLoaders.RemoveItem(Loader);
    Loader->SourceStream = nullptr;
    Loader->SourcePosition = 0;
}

// Takes loaders from the end until none are left. The loop relies on DetachDeferredLoader to
// remove the entry. With LoadFirst the data is fetched while the stream is still attached.
void ULinkerLoad::DetachAllDeferredLoaders(bool LoadFirst)
{
    while (DeferredLoaders.Num() > 0)
    {
        FDeferredLoader* Loader = DeferredLoaders.Last();
        if (LoadFirst)
            Loader->LoadDeferred();
        DetachDeferredLoader(Loader);
    }
}

// ---------------------------------------------------------------------------
// Stream operations.

void ULinkerLoad::TransferBytes(void* Data, int32_t Count)
{
    // Most transfers are a few bytes inside the window.
    const int32_t Offset = Cursor - WindowStart;
    // A negative DataLimit means that no object is being read, and the whole file is open.
    const int32_t Limit = DataLimit >= 0 ? DataLimit : FileSize;
    // Both limits are written as subtractions so that a large Count cannot overflow a sum. With a
    // window of 4096 bytes from 5000 and the cursor at 5010, the offset is 10 and up to 4086 bytes
    // can be copied here.
    if (Count > 0 && !Error && Offset >= 0 && Count <= WindowCount - Offset && Count <= Limit - Cursor)
    {
        const uint8_t* Source = Window.GetData() + Offset;
        if (Count == 1)
            *static_cast<uint8_t*>(Data) = *Source;
        else
            std::memcpy(Data, Source, size_t(Count));
        Cursor += Count;
        return;
    }
    if (Count > 0)
        TransferBytesThroughReader(Data, Count);
}

// The slow path, for reads that leave the window, pass the limit or follow an error. Count must be
// above 0, which TransferBytes ensures.
void ULinkerLoad::TransferBytesThroughReader(void* Data, int32_t Count)
{
    const int32_t Limit = DataLimit >= 0 ? DataLimit : FileSize;
    if (Error || !Reader || Cursor < 0 || Count > Limit - Cursor)
    {
        Error = 1;
        // A refused read still gives the caller defined bytes, so values read before Error is
        // tested are zero and not garbage.
        std::memset(Data, 0, size_t(Count));
        return;
    }
    uint8_t* Dest = static_cast<uint8_t*>(Data);
    while (Count > 0)
    {
        if (Cursor < WindowStart || Cursor >= WindowStart + WindowCount)
        {
            // A read this large would not gain from the window, so it goes around it. The window
            // keeps its old contents, which still match their own position in the file.
            if (Count >= WindowBytes)
            {
                // Large reads go straight to the caller.
                Reader->SetPosition(Cursor);
                Reader->TransferBytes(Dest, Count);
                Cursor += Count;
                break;
            }
            Prefetch(Count);
            if (Error)
                break;
        }
        // Takes what is left of the window, then goes round again. With 3 bytes left and 8 wanted,
        // it copies 3, refills at the new cursor and copies the other 5.
        const int32_t Take = Count < WindowStart + WindowCount - Cursor ? Count : WindowStart + WindowCount - Cursor;
        std::memcpy(Dest, Window.GetData() + (Cursor - WindowStart), size_t(Take));
        Dest += Take;
        Cursor += Take;
        Count -= Take;
    }
    if (Reader->Error)
        Error = 1;
    if (Error)
        std::memset(Data, 0, size_t(Dest - static_cast<uint8_t*>(Data)));
}

// Makes the window start at the cursor unless it already covers Count bytes from there. Count only
// decides whether to refill: a refill reads a whole window, or up to the end of the file. The
// cursor does not move.
void ULinkerLoad::Prefetch(int32_t Count)
{
    // The window already holds the bytes: nothing to read.
    if (Cursor >= WindowStart && Cursor + Count <= WindowStart + WindowCount)
        return;
    if (!Window.Num())
        Window.AddZeroed(WindowBytes);
    const int32_t Want = FileSize - Cursor < WindowBytes ? FileSize - Cursor : WindowBytes;
    WindowStart = Cursor;
    // The window counts as empty until the read has succeeded, so a failed read cannot leave old
    // bytes that pass for the new position.
    WindowCount = 0;
    if (Want <= 0)
        return;
    Reader->SetPosition(Cursor);
    Reader->TransferBytes(Window.GetData(), Want);
    if (Reader->Error)
    {
        Error = 1;
        return;
    }
    WindowCount = Want;
}

// Decodes straight from the window when it can. If the decoder reports that it used no bytes, the
// value is read through the stream instead. A value that does not fit raises Error but still moves
// the cursor past its bytes.
int32_t ULinkerLoad::ReadCompactIndex()
{
    int32_t Value = 0;
    const int32_t Limit = DataLimit >= 0 ? DataLimit : FileSize;
    // The nearer of the window's end and the data's end, so the decoder never looks at bytes of
    // the next export.
    const int32_t End = WindowStart + WindowCount < Limit ? WindowStart + WindowCount : Limit;
    if (!Error && Cursor >= WindowStart && Cursor < End)
    {
        bool Fits = true;
        if (const int32_t Used =
                DecodeCompactIndex(Window.GetData() + (Cursor - WindowStart), End - Cursor, Value, Fits))
        {
            Cursor += Used;
            if (!Fits)
                Error = 1;
            return Value;
        }
    }
    // Across the window's edge or the data's end: byte by byte.
    SerializeCompactIndex(*this, Value);
    return Value;
}

// Puts the integer together by shifts, so the result does not depend on the byte order of the
// machine. The bytes 0x10 0x27 0x00 0x00 give 0x2710, which is 10000.
void TransferTableInt(ULinkerLoad& Ar, int32_t& Value)
{
    // As the little-endian transfer of any stream: a read that moves nothing
    // leaves the value.
    uint8_t Bytes[4];
    const uint32_t Bits = uint32_t(Value);
    for (int32_t I = 0; I < 4; ++I)
        Bytes[I] = uint8_t(Bits >> (8 * I));
    Ar.TransferBytes(Bytes, 4);
    Value = int32_t(uint32_t(Bytes[0]) | uint32_t(Bytes[1]) << 8 | uint32_t(Bytes[2]) << 16 | uint32_t(Bytes[3]) << 24);
}

void TransferTableIndex(ULinkerLoad& Ar, int32_t& Value)
{
    Value = Ar.ReadCompactIndex();
}

void ULinkerLoad::RequestObjectLoad(UObject* Object)
{
    LoadObjectData(Object);
}

// Reads a packed index and turns it into an object, which may create it or open another package.
// The object can still have its data pending when it is returned. An index of 0 gives null without
// an error, while one outside the tables raises Error.
FSerializer& ULinkerLoad::TransferObjectRef(UObject*& Object)
{
    const int32_t Packed = ReadCompactIndex();
    Object = nullptr;
    if (Error)
        return *this;
    if ((Packed > 0 && Packed > ExportMap.Num()) || (Packed < 0 && -int64_t(Packed) > ImportMap.Num()))
    {
        Error = 1;
        return *this;
    }
    Object = ResolveIndex(Packed);
    return *this;
}

FSerializer& ULinkerLoad::TransferName(FName& Name)
{
    const int32_t Index = ReadCompactIndex();
    // This index must be read even though its value is not used; otherwise the cursor would stop
    // inside the name and everything after it would be misread.
    if (Version >= PackageTwoNameIndicesVersion)
        ReadCompactIndex(); // the writer's own name index
    if (Error || Index < 0 || Index >= NameMap.Num())
    {
        Error = 1;
        Name = FName();
        return *this;
    }
    Name = NameMap[Index];
    return *this;
}

int32_t ULinkerLoad::GetPosition()
{
    return Reader ? Cursor : -1;
}

// While an object is being read this is the position where its data ends, counted from the start
// of the file as in GetPosition. The bytes left are the difference between the two.
int32_t ULinkerLoad::GetTotalSize()
{
    return DataLimit >= 0 ? DataLimit : FileSize;
}

// While an object is being read the cursor may not leave its data, though it may stand right at
// the end. A refused move raises Error and leaves the cursor where it was.
void ULinkerLoad::SetPosition(int32_t Position)
{
    const int32_t Start = DataLimit >= 0 ? DataStart : 0;
    const int32_t Limit = DataLimit >= 0 ? DataLimit : FileSize;
    if (!Reader || Position < Start || Position > Limit)
    {
        Error = 1;
        return;
    }
    Cursor = Position;
}

// ---------------------------------------------------------------------------
// Life.

void ULinkerLoad::TearDown()
{
    // Loaders are cut off without loading their data, and before the reader they depend on is
    // deleted.
    DetachAllDeferredLoaders(false);
    for (int32_t E = 0; E < ExportMap.Num(); ++E)
        if (UObject* Object = ExportMap[E].LoadedObject)
        {
            // An object that has since been bound to another linker keeps that binding; only the
            // entry in this table is cleared.
            if (Object->GetLinker() == this)
            {
                Object->ObjectLinker = nullptr;
                Object->LinkerIndex = -1;
            }
            ExportMap[E].LoadedObject = nullptr;
        }
    GetLoadLinkerList().RemoveItem(this);
    // Imports of other linkers that came from this one.
    for (ULinkerLoad* Other : GetLoadLinkerList())
        for (FImportEntry& Import : Other->ImportMap)
            if (Import.SourceLinker == this)
            {
                // Other linkers must not keep a pointer to this one. Clearing the index as well
                // puts the import back to unbound, so ResolveImport can look for its source again
                // if it has no object yet.
                Import.SourceLinker = nullptr;
                Import.SourceIndex = -1;
            }
    delete Reader;
    Reader = nullptr;
    ULinker::TearDown();
}

void ULinkerLoad::SerializeContents(FSerializer& Ar)
{
    ULinker::SerializeContents(Ar);
    // Counts only the array of pointers, not the loaders they point to.
    Ar.AccountMemory(int32_t(sizeof(FDeferredLoader*)) * DeferredLoaders.Num(),
                     int32_t(sizeof(FDeferredLoader*)) * DeferredLoaders.Capacity());
}
