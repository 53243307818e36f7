// The save linker and the package save.

#include "object/packages/PackageSave.h"

#include "core/CompactIndex.h"
#include "core/EngineError.h"
#include "core/FileService.h"
#include "core/HashMap.h"
#include "core/LogOutput.h"
#include "core/SerializeTypes.h"
#include "object/objects/Class.h"
#include "object/objects/LoaderSeams.h"
#include "object/objects/ObjectLog.h"
#include "object/objects/ObjectTable.h"
#include "object/objects/Package.h"
#include "object/objects/StreamForms.h"
#include "object/packages/Linker.h"
#include "object/packages/SaveTagging.h"

#include <cstring>
#include <random>
#include <vector>

// Saves a package by tagging what belongs in it, writing it to a temporary file and renaming that
// over the target. SavePackageFile marks the exports and creates a ULinkerSave, and WriteFile
// streams names, object data, imports and exports through it. The linker's ObjectIndices and
// NameIndices are shared state with two lives: use counts while tagging and sorting, then file
// indices while writing, so a sort has to come before its table is reset. Global object and name
// flags carry the tagging results between steps. Failures inside the save travel as FEngineError
// to SavePackageFile, which discards the temporary file.
MG_IMPLEMENT_CLASS(ULinkerSave)

namespace
{
constexpr int32_t PathChars = 256;
// Cleared from objects and names before tagging starts, because marks left by an earlier save
// would otherwise pull unrelated objects and names into this one.
constexpr uint32_t SaveWorkFlags = 0x00070018;    // load conditions, OF_Tagged, OF_TextExported
constexpr uint32_t WrittenNameFlags = 0x00070010; // load conditions and "written"

// A stream that walks references and records the objects referring to Target.
class FReferenceFinder final : public FSerializer
{
public:
    explicit FReferenceFinder(UObject* InTarget) : Target(InTarget) {}
    FSerializer& TransferObjectRef(UObject*& Object) override
    {
        // Found is sticky: later references in the same walk can't reset it. The reference itself
        // is left as it was, so walking a live object doesn't change it.
        Found = Found || Object == Target;
        return *this;
    }
    UObject* Target;
    bool Found = false;
};

FString ClassAndPath(const UObject* Object)
{
    return FString(UObject::GetClassAndPath(Object));
}

// A fresh package identity from the system's random source.
FGuid MakeNewGuid()
{
    std::random_device Source;
    FGuid Guid;
    do
        Guid = FGuid(Source(), Source(), Source(), Source());
    while (!Guid.IsValid());
    return Guid;
}

// Characters of Text before its terminator, at most Limit.
int32_t BoundedLength(const char16_t* Text, int32_t Limit)
{
    // The limit is tested before the character, so Text[Limit] is not read and an unterminated
    // buffer of Limit characters is acceptable.
    int32_t Length = 0;
    while (Length < Limit && Text[Length])
        ++Length;
    return Length;
}

// The target cut after its last '.' and followed by "Save.tmp"; "Save.tmp" alone without '.'.
FString TemporaryPathFor(const char16_t* Target)
{
    // For "Maps/Town.pkg" the last '.' is at 9, so 10 characters are kept, the '.' included, and
    // the result is "Maps/Town.Save.tmp".
    const int32_t Length = BoundedLength(Target, PathChars - 1);
    int32_t Dot = -1;
    for (int32_t I = 0; I < Length; ++I)
        if (Target[I] == u'.')
            Dot = I;
    FString Path = Dot >= 0 ? FString(Dot + 1, Target) : FString();
    Path += u"Save.tmp";
    return Path;
}

void MarkName(FName Name)
{
    // The flags have to reach the shared name table entry, since OrderNames gathers the names to
    // write by looking at NameTable and not at this copy.
    Name.SetFlags(WrittenNameFlags);
}

// Lists what refers to a private object another package would import, then refuses the save.
[[noreturn]] void RefuseExternalPrivate(UObject* Object, const char16_t* Target)
{
    const FString Shown = ClassAndPath(Object);
    ObjectWarning(NAME_Log, u"Referencers of %s:", Shown.CharsOrEmpty());
    // Walks the contents of all objects, not just the tagged ones, which is slow but happens
    // solely when the save is already lost. A new finder per object keeps one object's hit from
    // being reported for the next.
    for (FAllObjectsIterator It; It; ++It)
    {
        FReferenceFinder Finder(Object);
        It->SerializeContents(Finder);
        if (Finder.Found)
            ObjectWarning(NAME_Log, u"   %s", ClassAndPath(*It).CharsOrEmpty());
    }
    ThrowFormattedError(u"Can't save %s: Graph is linked to external private object %s", Target, Shown.CharsOrEmpty());
}

// Names in the written order: the conform linker's names at their old
// positions, then the rest by use.
void OrderNames(ULinkerSave* Linker, ULinkerLoad* Conform, TArray<FName>& Names)
{
    // The position in NameTable is the name's own index, so names are first gathered in table
    // order. Freed entries are null and skipped.
    for (int32_t I = 0; I < NameTable.Num(); ++I)
        if (NameTable[I] && (NameTable[I]->Flags & NAMEF_Saved))
            Names.AddItem(FName(I));
    int32_t Kept = 0;
    if (Conform)
    {
        // Inverse of Names: maps a name's own index to its position there, or -1 when it isn't in
        // the list. Each swap below has to update it, or a later lookup would move the wrong name.
        TArray<int32_t> PositionOf;
        PositionOf.AddZeroed(NameTable.Num());
        for (int32_t& Position : PositionOf)
            Position = -1;
        for (int32_t I = 0; I < Names.Num(); ++I)
            PositionOf[Names[I].GetIndex()] = I;
        Kept = Conform->NameMap.Num();
        for (int32_t I = 0; I < Kept; ++I)
        {
            // Example: with Names A, B, C and old names C, A, step 0 swaps C and A to give C, B,
            // A, and step 1 swaps A and B to give C, A, B. Kept is then 2 and B is the remainder.
            const FName Old = Conform->NameMap[I];
            const int32_t OldIndex = Old.GetIndex();
            int32_t Found = OldIndex >= 0 && OldIndex < PositionOf.Num() ? PositionOf[OldIndex] : -1;
            if (Found >= 0 && Found < I)
                Found = -1; // already placed earlier (a repeated name)
            if (I >= Names.Num())
            {
                Names.AddItem(Old);
                if (Found >= 0)
                    Found = -1;
            }
            if (Found >= 0)
            {
                const FName Displaced = Names[I];
                Names[I] = Old;
                Names[Found] = Displaced;
                PositionOf[Displaced.GetIndex()] = Found;
                PositionOf[OldIndex] = I;
            }
            else if (Names[I] != Old)
            {
                // The old name is unused now or already placed, but its slot must still hold it,
                // or the old positions after it would shift. The name found there moves to the
                // end: A, B with old name X becomes X, B, A.
                const FName Displaced = Names[I];
                Names.AddItem(Displaced);
                PositionOf[Displaced.GetIndex()] = Names.Num() - 1;
                Names[I] = Old;
                if (OldIndex >= 0 && OldIndex < PositionOf.Num())
                    PositionOf[OldIndex] = I;
                Old.SetFlags(WrittenNameFlags);
            }
        }
    }
    // NameIndices still holds use counts here. Kept tells the sort how many leading names belong
    // to the conform linker's order.
    SortNamesByUse(Names, Kept, Linker->NameIndices);
}

// Conform ordering: every export of the previous file that still exists keeps
// its index; a removed one leaves an empty entry.
void ConformExports(ULinkerSave* Linker, ULinkerLoad* Conform, UObject* Root)
{
    // Exports are matched by class and path text, because the previous file's entries have no
    // object pointer to compare. An object whose class or path changed counts as removed plus new.
    TMapBase<FString, int32_t> PositionOf;
    for (int32_t I = 0; I < Linker->ExportMap.Num(); ++I)
        PositionOf.SetValue(ClassAndPath(Linker->ExportMap[I].LoadedObject), I);
    const FString RootText(Root ? Root->GetPathText() : u"None");
    TArray<FExportEntry> Ordered;
    TArray<uint8_t> Placed;
    Placed.AddZeroed(Linker->ExportMap.Num());
    for (int32_t I = 0; I < Conform->ExportMap.Num(); ++I)
    {
        const FString Old = Conform->ExportPathText(I, RootText.CharsOrEmpty());
        const int32_t* Found = PositionOf.FindValue(Old);
        // Placed stops an export from being listed twice if the old file names the same path more
        // than once; the second occurrence becomes an empty entry.
        if (Found && !Placed[*Found])
        {
            Ordered.AddItem(Linker->ExportMap[*Found]);
            Placed[*Found] = 1;
        }
        else
        {
            // The null object marks the entry as empty. Later steps skip it for indices and data,
            // yet it is still counted and written so that the following exports keep their
            // numbers. Old A, B, C against present C, D, A gives A, empty, C, D.
            Ordered.AddItem(FExportEntry{0, 0, 0, -1, FName(), 0, 0, nullptr, 0, 0});
        }
    }
    for (int32_t I = 0; I < Linker->ExportMap.Num(); ++I)
        if (!Placed[I])
            Ordered.AddItem(Linker->ExportMap[I]);
    Linker->ExportMap = Ordered;
}

// Expects the exports to carry OF_Tagged already and the linker to be open. The import and export
// tables follow the object data in the file, since offsets and sizes are known only once the data
// is written. Any failure leaves by exception, and the caller cleans up.
void WriteFile(ULinkerSave* Linker, UObject* Root, ULinkerLoad* Conform, const char16_t* Target)
{
    // Import tagging: what the exports refer to, names they use, use counts.
    TArray<FObjectSlot>& Objects = GetObjectArray();
    for (int32_t I = 0; I < Objects.Num(); ++I)
        if (UObject* Object = Objects[I].Object; Object && Object->HasAnyFlags(OF_Tagged))
        {
            // The tagger receives the object's own load condition bits along with the linker. The
            // class is tagged separately because the export entry refers to it, whatever
            // SerializeContents visits.
            FImportTagger Tagger(Linker, Object->GetFlags() & 0x00070000);
            Object->SerializeContents(Tagger);
            Tagger.Tag(Object->GetClass());
        }
    for (int32_t I = 0; I < Objects.Num(); ++I)
    {
        UObject* Object = Objects[I].Object;
        if (!Object || !Object->HasAnyFlags(OF_Tagged | OF_TextExported))
            continue;
        MarkName(Object->GetFName());
        if (Object->GetOuter())
            MarkName(Object->GetOuter()->GetFName());
        // An export entry refers to its class by object index, so its class names aren't needed
        // here. An import entry stores the class name and class package as names, so those must be
        // marked too.
        if (Object->HasAnyFlags(OF_Tagged))
            continue;
        if (UClass* ObjectClass = Object->GetClass())
        {
            MarkName(ObjectClass->GetFName());
            if (ObjectClass->GetOuter())
                MarkName(ObjectClass->GetOuter()->GetFName());
        }
        // Reached by imports alone, as exports have left the loop above. An object of another
        // package can be referred to only if it is public.
        if (!Object->HasAnyFlags(OF_Public))
            RefuseExternalPrivate(Object, Target);
    }

    // Identity.
    if (Conform)
    {
        Linker->Header.Guid = Conform->Header.Guid;
        Linker->Header.Generations = Conform->Header.Generations;
    }
    else
    {
        Linker->Header.Guid = MakeNewGuid();
        Linker->Header.Generations.Empty();
    }
    // A placeholder for this save, added before the first header write so that the final rewrite
    // has the same number of records. The real counts replace it at the end.
    Linker->Header.Generations.AddItem(FGenerationRecord{0, 0});

    // Reserves the header's space at the start of the file; most counts and offsets aren't known
    // yet and are filled in by the second write.
    SerializePackageHeader(*Linker, Linker->Header);
    Linker->Header.NameOffset = Linker->GetPosition();

    // Names.
    OrderNames(Linker, Conform, Linker->NameMap);
    // The use counts have served the sort. From here NameIndices maps a name's own index to its
    // position in the file, which TransferName needs before any object data or table entry is
    // written.
    for (int32_t& Index : Linker->NameIndices)
        Index = 0;
    Linker->Header.NameCount = Linker->NameMap.Num();
    for (int32_t I = 0; I < Linker->NameMap.Num(); ++I)
    {
        const FName Name = Linker->NameMap[I];
        FNameEntryWorkRecord Entry;
        const char16_t* Text = Name.GetText();
        int32_t Length = 0;
        // Text beyond NameEntryWorkTextLength - 1 characters is cut off to fit the entry's buffer.
        while (Text[Length] && Length < NameEntryWorkTextLength - 1)
        {
            Entry.TextBuffer[Length] = Text[Length];
            ++Length;
        }
        Entry.Header.Flags = Name.GetFlags();
        SerializeNameEntry(*Linker, Entry);
        // If the conform order repeats a name, the later position overwrites the earlier one; both
        // hold the same name.
        if (Name.GetIndex() < Linker->NameIndices.Num())
            Linker->NameIndices[Name.GetIndex()] = I;
    }

    // Imports and exports.
    for (int32_t I = 0; I < Objects.Num(); ++I)
        if (UObject* Object = Objects[I].Object;
            Object && Object->HasAnyFlags(OF_TextExported) && !Object->HasAnyFlags(OF_Tagged))
        {
            FImportEntry Import;
            UClass* ObjectClass = Object->GetClass();
            Import.ClassPackage =
                ObjectClass && ObjectClass->GetOuter() ? ObjectClass->GetOuter()->GetFName() : FName();
            Import.ClassName = ObjectClass ? ObjectClass->GetFName() : FName();
            Import.ObjectName = Object->GetFName();
            Import.ResolvedObject = Object;
            Linker->ImportMap.AddItem(Import);
        }
    Linker->Header.ImportCount = Linker->ImportMap.Num();
    // Has to run while ObjectIndices still holds use counts, as does the export sort below.
    SortImportsByUse(Linker->ImportMap, Linker->ObjectIndices);

    for (int32_t I = 0; I < Objects.Num(); ++I)
        if (UObject* Object = Objects[I].Object; Object && Object->HasAnyFlags(OF_Tagged))
        {
            FExportEntry Export;
            Export.ObjectName = Object->GetFName();
            Export.ObjectFlags = Object->GetFlags() & ExportFlagsMask;
            Export.LoadedObject = Object;
            Linker->ExportMap.AddItem(Export);
        }
    int32_t Kept = 0;
    if (Conform)
    {
        ConformExports(Linker, Conform, Root);
        Kept = Conform->ExportMap.Num();
    }
    SortExportsByUse(Linker->ExportMap, Kept, Linker->ObjectIndices);
    Linker->Header.ExportCount = Linker->ExportMap.Num();

    // ObjectIndices changes meaning here, from use counts to packed file indices. Objects that are
    // neither export nor import stay 0, which is also what a null reference gives. All indices
    // must be set before the first object is written, as objects may refer to later ones.
    for (int32_t& Index : Linker->ObjectIndices)
        Index = 0;
    for (int32_t I = 0; I < Linker->ExportMap.Num(); ++I)
        if (UObject* Object = Linker->ExportMap[I].LoadedObject)
            Linker->ObjectIndices[Object->GetIndex()] = PackExport(I);
    for (int32_t I = 0; I < Linker->ImportMap.Num(); ++I)
        Linker->ObjectIndices[Linker->ImportMap[I].ResolvedObject->GetIndex()] = PackImport(I);

    // Object data.
    for (FExportEntry& Export : Linker->ExportMap)
    {
        UObject* Object = Export.LoadedObject;
        if (!Object)
            continue;
        // Class index 0 stands for UClass itself, so an export that is a class needs no entry for
        // its own class.
        Export.ClassIndex = Object->GetClass() == UClass::StaticClass() ? 0 : Linker->IndexOfObject(Object->GetClass());
        if (UStruct* Struct = Cast<UStruct>(Object); Struct && Struct->GetSuperStruct())
            Export.SuperIndex = Linker->IndexOfObject(Struct->GetSuperStruct());
        // 0 means the object lies directly in the root being saved; deeper objects refer to their
        // outer's entry.
        Export.PackageIndex = Object->GetOuter() != Root ? Linker->IndexOfObject(Object->GetOuter()) : 0;
        Export.SerialOffset = Linker->GetPosition();
        Object->SerializeContents(*Linker);
        // The size is the distance the stream moved: data starting at 500 and ending at 620 gives
        // 120. Testing the error after each object lets the message name the one that failed.
        Export.SerialSize = Linker->GetPosition() - Export.SerialOffset;
        if (Linker->Error)
            ThrowFormattedError(u"Can't save %s: writing %s failed", Target, ClassAndPath(Object).CharsOrEmpty());
    }

    Linker->Header.ImportOffset = Linker->GetPosition();
    for (FImportEntry& Import : Linker->ImportMap)
    {
        if (UObject* Outer = Import.ResolvedObject->GetOuter())
            Import.PackageIndex = Linker->IndexOfObject(Outer);
        SerializeImportEntry(*Linker, Import);
        Import.ObjectName.SetFlags(NAMEF_TaggedInUse);
    }
    Linker->Header.ExportOffset = Linker->GetPosition();
    for (FExportEntry& Export : Linker->ExportMap)
    {
        SerializeExportEntry(*Linker, Export);
        Export.ObjectName.SetFlags(NAMEF_TaggedInUse);
    }

    if (GWarningOutput)
        GWarningOutput->ShowProgress(0, 0, u"Closing");
    Linker->Header.Generations.Last() = FGenerationRecord{Linker->Header.ExportCount, Linker->Header.NameCount};
    // Goes back over the reserved header now that the counts, offsets and last generation are
    // final. The error test afterwards also covers the tables, whose loops have none.
    Linker->SetPosition(0);
    SerializePackageHeader(*Linker, Linker->Header);
    if (Linker->Error)
        ThrowFormattedError(u"Can't save %s: writing the file failed", Target);
}
} // namespace

// ---------------------------------------------------------------------------
// ULinkerSave.

namespace
{
// A saving linker stores two indices per name (see StoredNameBytes).
[[maybe_unused]] const bool GSaveSeamFilled = []
{
    // Installed during static initialization; the bool exists to make the lambda run. The
    // dynamic_cast gives false for any stream that isn't a ULinkerSave.
    GLoaderSeams.IsSavingLinker = [](FSerializer& Ar) { return dynamic_cast<ULinkerSave*>(&Ar) != nullptr; };
    return true;
}();
} // namespace

ULinkerSave::ULinkerSave()
{
    Saving = 1;
    Persistent = 1;
}

ULinkerSave::~ULinkerSave()
{
    TearDownOnceInDestructor();
}

void ULinkerSave::OpenForSave(UObject* InRoot, const char16_t* InFilename)
{
    Root = InRoot;
    Filename = InFilename;
    LoadContext = GetProcessLoadContext();
    Writer = GFileService ? GFileService->OpenForWriting(InFilename, 0, GThrowingOutput) : nullptr;
    if (!Writer)
        ThrowFormattedError(u"Error opening file");
    Header.Tag = PackageFileTag;
    // The file version takes the low 16 bits and the licensee version the high 16: versions 69 and
    // 3 would give 0x00030045.
    Header.FileVersion = uint32_t(PackageFileVersion) | (uint32_t(PackageLicenseeVersion) << 16);
    UPackage* Package = AsPackage(Root);
    Header.PackageFlags = Package ? Package->PackageFlags : 0;
    // One zeroed slot per object and name existing now. Later additions fall outside these tables,
    // where IndexOfObject and IndexOfName answer 0, so this must run after export tagging has
    // found its objects and before use counting.
    ObjectIndices.AddZeroed(GetObjectArray().Num());
    NameIndices.AddZeroed(NameTable.Num());
    SuccessMarker = 1;
}

bool ULinkerSave::CloseWriter()
{
    if (!Writer)
        return false;
    // CloseStream comes first in the condition so that the stream is closed even when an error is
    // already recorded. The writer is deleted either way, and a second call returns false.
    const bool Closed = Writer->CloseStream() && !Writer->Error && !Error;
    delete Writer;
    Writer = nullptr;
    return Closed;
}

void ULinkerSave::TearDown()
{
    // After CloseWriter the pointer is null and this does nothing; on a failed save it is what
    // releases the open writer.
    delete Writer;
    Writer = nullptr;
    ULinker::TearDown();
}

void ULinkerSave::TransferBytes(void* Data, int32_t Count)
{
    if (!Writer || Count <= 0)
        return;
    Writer->TransferBytes(Data, Count);
    // The error is copied to the linker and stays set, so WriteFile can test it after many writes
    // instead of after each one.
    if (Writer->Error)
        Error = 1;
}

FSerializer& ULinkerSave::TransferObjectRef(UObject*& Object)
{
    // Writes the packed index in place of the pointer. An object without an entry is written as 0,
    // the same as null.
    int32_t Packed = IndexOfObject(Object);
    SerializeCompactIndex(*this, Packed);
    return *this;
}

FSerializer& ULinkerSave::TransferName(FName& Name)
{
    // IndexOfName answers 0 for an unknown name, and 0 is also a real table position. Without this
    // test an unmarked name would silently be stored as the first name in the file.
    if (!(Name.GetFlags() & NAMEF_Saved))
        ThrowFormattedError(u"Can't save %s: the name '%s' is not in its name table", Filename.CharsOrEmpty(),
                            Name.GetText());
    int32_t Position = IndexOfName(Name);
    SerializeCompactIndex(*this, Position);
    // The second index is the name's own index in this process's name table, written after its
    // position in the file.
    int32_t Own = Name.GetIndex();
    SerializeCompactIndex(*this, Own);
    return *this;
}

int32_t ULinkerSave::IndexOfName(FName Name)
{
    const int32_t Index = Name.GetIndex();
    return Index >= 0 && Index < NameIndices.Num() ? NameIndices[Index] : 0;
}

int32_t ULinkerSave::IndexOfObject(UObject* Object)
{
    if (!Object)
        return 0;
    const int32_t Index = Object->GetIndex();
    return Index >= 0 && Index < ObjectIndices.Num() ? ObjectIndices[Index] : 0;
}

int32_t ULinkerSave::GetPosition()
{
    return Writer ? Writer->GetPosition() : -1;
}

void ULinkerSave::SetPosition(int32_t Position)
{
    if (Writer)
        Writer->SetPosition(Position);
}

// ---------------------------------------------------------------------------
// The package save.

int32_t SavePackageFile(UObject* Root, UObject* Base, uint32_t KeepFlags, const char16_t* Filename,
                        FLogOutput* ErrorOutput, ULinkerLoad* Conform)
{
    if (!Filename || !*Filename || !GFileService)
        return 0;
    // Done before OpenForSave copies PackageFlags into the header, so the file gets the changed
    // value. For example, 0x2A becomes 0x03. A failed save doesn't restore the old flags.
    if (UPackage* Package = AsPackage(Root))
        Package->PackageFlags = (Package->PackageFlags & ~0x28u) | 0x01u;
    const FString Target(BoundedLength(Filename, PathChars - 1), Filename);
    const FString Temporary = TemporaryPathFor(Target.CharsOrEmpty());
    if (GWarningOutput)
        GWarningOutput->ShowProgress(0, 0, u"Saving file %s...", Target.CharsOrEmpty());
    ObjectWarning(NAME_Log, u"Saving file %s using %s...", Target.CharsOrEmpty(), Temporary.CharsOrEmpty());

    // The root's loaders go (their file is about to change); a conform linker
    // of the root itself stays, with its deferred data loaded.
    if (Conform && Conform->Root == Root)
    {
        Conform->DetachAllDeferredLoaders(true);
        TArray<ULinkerLoad*>& Linkers = GetLoadLinkerList();
        // Runs backwards and checks the bound again because deleting a linker can shrink the list
        // being walked.
        for (int32_t I = Linkers.Num() - 1; I >= 0; --I)
            if (I < Linkers.Num() && Linkers[I] != Conform && Linkers[I]->Root == Root)
                delete Linkers[I];
    }
    else if (Root)
    {
        DetachLoaders(Root, 0, 1);
    }

    for (FAllObjectsIterator It; It; ++It)
        It->ClearFlags(SaveWorkFlags);
    for (int32_t I = 0; I < NameTable.Num(); ++I)
        if (NameTable[I])
            NameTable[I]->Flags &= ~SaveWorkFlags;

    ULinkerSave* Linker = nullptr;
    try
    {
        // Exports are tagged before the linker exists. Base goes first, then objects with any of
        // KeepFlags that lie inside Root; without a Root, their location doesn't matter.
        FExportTagger Exporter(Root);
        if (Base)
            Exporter.Tag(Base);
        TArray<FObjectSlot>& Objects = GetObjectArray();
        for (int32_t I = 0; I < Objects.Num(); ++I)
            if (UObject* Object = Objects[I].Object;
                Object && Object->HasAnyFlags(KeepFlags) && (!Root || UObject::IsInside(Object, Root)))
                Exporter.Tag(Object);

        Linker = static_cast<ULinkerSave*>(
            UObject::CreateAndConstruct(ULinkerSave::StaticClass(), GetTransientPackage(), FName(), 0));
        if (!Linker)
            ThrowFormattedError(u"Can't create a save linker for %s", Target.CharsOrEmpty());
        Linker->OpenForSave(Root, Temporary.CharsOrEmpty());
        WriteFile(Linker, Root, Conform, Target.CharsOrEmpty());
        // Closing can still report a failed write, so it must succeed before the rename below is
        // allowed to replace the old package.
        if (!Linker->CloseWriter())
            ThrowFormattedError(u"Can't save %s: writing the file failed", Target.CharsOrEmpty());
        delete Linker;
        Linker = nullptr;
    }
    catch (const FEngineError& Error)
    {
        // The linker goes first so that its writer has released the temporary file before the file
        // is removed. It may be null if the failure came before its creation, which delete
        // accepts.
        delete Linker;
        GFileService->RemoveFile(Temporary.CharsOrEmpty(), 0, 0);
        FLogOutput::WriteEventFormatted(ErrorOutput, NAME_Warning, u"%s\n", Error.Text());
        return 0;
    }

    // One atomic move: the old package stays whole until the new one replaces it.
    if (!GFileService->RenameFile(Target.CharsOrEmpty(), Temporary.CharsOrEmpty(), 1, 0, 0))
    {
        ObjectWarning(NAME_Error, u"Error saving '%s'\n", Target.CharsOrEmpty());
        ObjectWarning(NAME_Error, u"The new data of '%s' is kept in '%s'", Target.CharsOrEmpty(),
                      Temporary.CharsOrEmpty());
        return 0;
    }
    return 1;
}
