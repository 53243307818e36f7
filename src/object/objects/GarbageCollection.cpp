// Garbage collection: marking through the reference-collecting stream, the
// collection entry points and the release of preloaded content. The purge
// itself lives with the object table (ObjectTable.cpp).

#include "object/objects/GarbageCollection.h"

#include "core/Names.h"
#include "object/objects/Class.h"
#include "object/objects/ObjectTable.h"

#include <utility>

namespace
{
int64_t GReferenceCount = 0;

// The objects an outer chain may hold; a longer chain is corrupt data and is
// not followed further.
constexpr int32_t MaxOuterDepth = 1024;

void QueueRoots(FReachabilityStream& Collector, uint32_t KeepFlags)
{
    for (UObject* Root : GetRootSet())
        Collector.Mark(Root, false);
    for (const FObjectSlot& Slot : GetObjectArray())
        if (UObject* Object = Slot.Object)
            if ((Object->ObjectFlags & KeepFlags) && !(Object->ObjectFlags & OF_Condemned) &&
                (Object->ObjectFlags & OF_Unreachable))
                Collector.Mark(Object, false);
}

// Whether the object's class or any object up its outer chain is condemned.
bool DependsOnCondemned(const UObject* Object)
{
    if (Object->Class && (Object->Class->ObjectFlags & OF_Condemned))
        return true;
    int32_t Depth = 0;
    for (const UObject* Outer = Object->Outer; Outer && Depth < MaxOuterDepth; Outer = Outer->Outer, ++Depth)
        if (Outer->ObjectFlags & OF_Condemned)
            return true;
    return false;
}

// An object outlives neither its class nor its outer: condemns every object
// that depends on a condemned one, until nothing changes.
void CondemnDependents()
{
    bool Changed = true;
    while (Changed)
    {
        Changed = false;
        for (const FObjectSlot& Slot : GetObjectArray())
        {
            UObject* Object = Slot.Object;
            if (Object && !(Object->ObjectFlags & (OF_Condemned | OF_Native)) && DependsOnCondemned(Object))
            {
                Object->ObjectFlags |= OF_Condemned;
                Changed = true;
            }
        }
    }
}

// Walks kept objects without touching any flag first: clears their
// references to condemned objects.
class FReferenceClearer : public FReachabilityStream
{
public:
    FReferenceClearer() : FReachabilityStream(true, FNoPreparation{}) {}
};
} // namespace

// ---------------------------------------------------------------------------
// The collector.

FReachabilityStream::FReachabilityStream(bool InClearReferences, FNoPreparation) : ClearReferences(InClearReferences)
{
    Loading = 0;
    Saving = 0;
    Persistent = 0;
    FlagA = FlagB = FlagC = 1;
    CapacityHint = GetObjectArray().Num();
}

FReachabilityStream::FReachabilityStream(bool InClearReferences, bool Condemning)
    : FReachabilityStream(InClearReferences, FNoPreparation{})
{
    for (const FObjectSlot& Slot : GetObjectArray())
        if (UObject* Object = Slot.Object)
        {
            // Natives are never deleted outside shut-down; condemning one
            // would only cut the references to it.
            if (Condemning && (Object->ObjectFlags & OF_Unreachable) && !(Object->ObjectFlags & OF_Native))
                Object->ObjectFlags |= OF_Condemned;
            Object->ObjectFlags |= OF_Unreachable;
        }
    for (FNameRecord* Entry : NameTable)
        if (Entry)
            Entry->Flags |= NAMEF_Unreachable;
    Current.Empty(CapacityHint);
    Pending.Empty(CapacityHint);
}

void FReachabilityStream::Mark(UObject* Object, bool Immediately)
{
    if (!Object || (Object->ObjectFlags & OF_Condemned) || !(Object->ObjectFlags & OF_Unreachable))
        return;
    Object->ObjectFlags &= ~(OF_Unreachable | OF_BaseSerializeReached);
    if (!Immediately)
    {
        Pending.AddItem(Object);
        return;
    }
    // A stream error stops a struct's value walk early; one object's bad data
    // must not hide the references of the others.
    const int32_t SavedError = Error;
    Error = 0;
    Object->SerializeContents(*this);
    Error = SavedError;
}

void FReachabilityStream::Queue(UObject* Object)
{
    Mark(Object, false);
}

void FReachabilityStream::ProcessPending()
{
    while (Pending.Num() > 0)
    {
        Depth = 0;
        std::swap(Current, Pending);
        Pending.Empty(Pending.Capacity() > CapacityHint ? Pending.Capacity() : CapacityHint);
        for (int32_t I = 0; I < Current.Num(); ++I)
        {
            Error = 0;
            Current[I]->SerializeContents(*this);
        }
        Error = 0;
    }
}

FSerializer& FReachabilityStream::TransferObjectRef(UObject*& Object)
{
    UObject* Target = Object;
    if (!Target)
        return *this;
    ++GReferenceCount;
    if (Target->ObjectFlags & OF_Condemned)
    {
        if (ClearReferences)
            Object = nullptr;
        return *this;
    }
    if (!(Target->ObjectFlags & OF_Unreachable))
        return *this;
    if (Depth > MaxDepth)
    {
        // Too deep to follow here: the object is streamed from the queue, at depth 0.
        Queue(Target);
        return *this;
    }
    ++Depth;
    Mark(Target, true);
    --Depth;
    return *this;
}

FSerializer& FReachabilityStream::TransferName(FName& Name)
{
    Name.ClearFlags(NAMEF_Unreachable);
    return *this;
}

// ---------------------------------------------------------------------------
// Entry points.

void MarkReachable(uint32_t KeepFlags, int32_t Mode)
{
    // Natives are never deleted outside shut-down, so what they reference
    // (the properties of native classes, for one) must stay as well: they
    // are roots whatever the caller asked for.
    KeepFlags |= OF_Rooted | OF_Native;
    if (Mode < 0 || Mode > 2 || !IsObjectSystemStarted())
        return;
    GReferenceCount = 0;
    if (Mode < 2)
    {
        FReachabilityStream Collector(Mode == 1, false);
        QueueRoots(Collector, KeepFlags);
        Collector.ProcessPending();
        return;
    }
    {
        FReachabilityStream First(true, false);
        QueueRoots(First, KeepFlags);
        First.ProcessPending();
    }
    // Everything the first pass left unreachable is condemned; marking again
    // clears every reference to it.
    FReachabilityStream Second(true, true);
    QueueRoots(Second, KeepFlags);
    Second.ProcessPending();
}

void CollectUnreachableObjects(uint32_t KeepFlags)
{
    // Without objects there is nothing to decide which names are in use.
    if (GarbageCollectionDisabled || !IsObjectSystemStarted())
        return;
    MarkReachable(KeepFlags, 1);
    PurgeUnreachableObjects();
}

void CollectGarbageOnRequest()
{
    const int32_t Saved = GarbageCollectionDisabled;
    GarbageCollectionDisabled = 0;
    CollectUnreachableObjects(OF_Native);
    GarbageCollectionDisabled = Saved;
}

void ReleasePreloadedContent()
{
    if (!IsObjectSystemStarted())
        return;
    for (const FObjectSlot& Slot : GetObjectArray())
        if (UObject* Object = Slot.Object)
        {
            if (Object->ObjectFlags & OF_ContentSetLoaded)
                Object->ObjectFlags |= OF_Condemned;
            else
                Object->ObjectFlags &= ~OF_Condemned;
        }
    CondemnDependents();

    MarkReachable(OF_Native | OF_PhaseLoaded | OF_Rooted, 1);

    // Everything that does not go survives, reached or not; the survivors
    // that were not reached have not been walked yet, and their references
    // to the content must not outlive it either.
    TArray<UObject*> Unreached;
    for (const FObjectSlot& Slot : GetObjectArray())
        if (UObject* Object = Slot.Object)
            if (!(Object->ObjectFlags & OF_Condemned) && (Object->ObjectFlags & OF_Unreachable))
            {
                Object->ObjectFlags &= ~OF_Unreachable;
                Unreached.AddItem(Object);
            }
    for (FNameRecord* Entry : NameTable)
        if (Entry)
            Entry->Flags &= ~NAMEF_Unreachable;
    FReferenceClearer Clearer;
    for (UObject* Object : Unreached)
    {
        Clearer.Error = 0;
        Object->SerializeContents(Clearer);
    }

    PurgeUnreachableObjects();
}

int64_t GetReachabilityReferenceCount()
{
    return GReferenceCount;
}
