// Export and import tagging, and the sort orders of the saved tables.

#include "object/packages/SaveTagging.h"

#include "object/objects/Class.h"
#include "object/packages/Linker.h"

#include <algorithm>

namespace
{
// Follows object references to mark what a saved package holds and what it refers to, then orders
// the tables by use. Both taggers act as streams: an object serialized through one hands its
// references to TransferObjectRef, which passes them on to Tag. The import pass tests OF_Tagged to
// tell exports from imports, so the export pass must have run first. The sorts read use counts by
// object or name index, and an index outside the counts reads as 0.
int32_t CountAt(const TArray<int32_t>& Counts, int32_t Index)
{
    return Index >= 0 && Index < Counts.Num() ? Counts[Index] : 0;
}

int32_t ObjectCount(const TArray<int32_t>& Counts, const UObject* Object)
{
    return Object ? CountAt(Counts, Object->GetIndex()) : 0;
}

void SetTaggerFields(FSerializer& Ar)
{
    Ar.Saving = 1;
    Ar.Persistent = 1;
}
} // namespace

void SetLoadConditions(UObject* Object)
{
    if (!Object->HasAnyFlags(OF_EditorSkips))
        Object->SetFlags(OF_EditorLoads);
    if (!Object->HasAnyFlags(OF_ClientSkips))
        Object->SetFlags(OF_ClientLoads);
    if (!Object->HasAnyFlags(OF_ServerSkips))
        Object->SetFlags(OF_ServerLoads);
}

// ---------------------------------------------------------------------------

FExportTagger::FExportTagger(UObject* InPackage) : Package(InPackage)
{
    SetTaggerFields(*this);
}

FSerializer& FExportTagger::TransferObjectRef(UObject*& Object)
{
    Tag(Object);
    return *this;
}

void FExportTagger::Tag(UObject* Object)
{
    // The OF_Tagged test ends cycles: two objects that refer to each other are each queued once.
    if (!Object || !UObject::IsInside(Object, Package) || Object->HasAnyFlags(OF_Transient | OF_Tagged))
        return;
    Object->SetFlags(OF_Tagged);
    SetLoadConditions(Object);
    Pending.AddItem(Object);
    // A call made while the loop below runs only queues its object; the outermost call drains the
    // queue.
    if (Draining)
        return;
    // Objects stream one after another rather than inside each other, so long
    // chains of references never nest deeply.
    Draining = true;
    while (Pending.Num() > 0)
    {
        // The entry is taken off before it is serialized, because serializing can append to
        // Pending.
        UObject* Next = Pending.Last();
        Pending.Remove(Pending.Num() - 1);
        UObject* ClassObject = Next->GetClass();
        Tag(ClassObject);
        Tag(Next->GetOuter());
        Next->SerializeContents(*this);
    }
    Draining = false;
}

// ---------------------------------------------------------------------------

FImportTagger::FImportTagger(ULinkerSave* InLinker, uint32_t InContext) : Linker(InLinker), Context(InContext)
{
    SetTaggerFields(*this);
}

FSerializer& FImportTagger::TransferObjectRef(UObject*& Object)
{
    Tag(Object);
    return *this;
}

FSerializer& FImportTagger::TransferName(FName& Name)
{
    Name.SetFlags(Context | NAMEF_Saved);
    const int32_t Index = Name.GetIndex();
    if (Index >= 0 && Index < Linker->NameIndices.Num())
        ++Linker->NameIndices[Index];
    return *this;
}

void FImportTagger::Tag(UObject* Object)
{
    // The walk goes up the outers, so a reference to an object also counts and marks the objects
    // that contain it, for at most 256 levels.
    for (int32_t Depth = 0; Object && Depth < 256; ++Depth, Object = Object->GetOuter())
    {
        // The outers of a skipped object are neither counted nor marked through this reference.
        if (Object->IsBeingDestroyed() || (Object->HasAnyFlags(OF_Transient) && !Object->HasAnyFlags(OF_Public)))
            return;
        const int32_t Index = Object->GetIndex();
        if (Index >= 0 && Index < Linker->ObjectIndices.Num())
            ++Linker->ObjectIndices[Index];
        // An export is counted, since its table is sorted by use too, but it is not marked as an
        // import and its outers are left alone.
        if (Object->HasAnyFlags(OF_Tagged))
            return;
        Object->SetFlags(OF_TextExported);
        SetLoadConditions(Object);
    }
}

// ---------------------------------------------------------------------------

void SortNamesByUse(TArray<FName>& Names, int32_t First, const TArray<int32_t>& NameCounts)
{
    // Entries before First keep their places; with nothing after them there is nothing to sort.
    if (First >= Names.Num())
        return;
    // The stable sort keeps the existing order among equal counts: counts 2, 5, 2 become 5, 2, 2
    // with the two 2s in their old order.
    std::stable_sort(Names.begin() + First, Names.end(),
                     [&](FName A, FName B)
                     { return CountAt(NameCounts, A.GetIndex()) > CountAt(NameCounts, B.GetIndex()); });
}

void SortImportsByUse(TArray<FImportEntry>& Imports, const TArray<int32_t>& ObjectCounts)
{
    // An import without a resolved object counts as 0 and sinks to the end.
    std::stable_sort(
        Imports.begin(), Imports.end(),
        [&](const FImportEntry& A, const FImportEntry& B)
        { return ObjectCount(ObjectCounts, A.ResolvedObject) > ObjectCount(ObjectCounts, B.ResolvedObject); });
}

void SortExportsByUse(TArray<FExportEntry>& Exports, int32_t First, const TArray<int32_t>& ObjectCounts)
{
    if (First >= Exports.Num())
        return;
    std::stable_sort(Exports.begin() + First, Exports.end(),
                     [&](const FExportEntry& A, const FExportEntry& B)
                     { return ObjectCount(ObjectCounts, A.LoadedObject) > ObjectCount(ObjectCounts, B.LoadedObject); });
}
