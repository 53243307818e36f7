// Garbage collection: marking through the reference-collecting stream, the
// collection entry points and the release of preloaded content. The purge
// itself lives with the object table (ObjectTable.cpp).

#include "object/objects/GarbageCollection.h"

#include "core/Names.h"
#include "object/objects/Class.h"
#include "object/objects/LoaderSeams.h"
#include "object/objects/ObjectTable.h"
#include "object/objects/Property.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace
{
int64_t GReferenceCount = 0;

// The objects an outer chain may hold; a longer chain is corrupt data and is
// not followed further.
constexpr int32_t MaxOuterDepth = 1024;

// Collections so far: a struct's mark steps are valid for one collection.
uint32_t GMarkEpoch = 0;

// Kinds of mark steps.
constexpr uint8_t StepReference = 0; // a plain object or class reference
constexpr uint8_t StepName = 1;
constexpr uint8_t StepOther = 2; // streamed through the property

// Whether streaming a value of the property through the collector does
// nothing: the plain kinds (numbers, bools, strings) read no reference and no name.
bool StreamsNothing(const UProperty* Property)
{
    const UClass* Kind = Property->GetClass();
    return Kind == UIntProperty::StaticClass() || Kind == UFloatProperty::StaticClass() ||
           Kind == UByteProperty::StaticClass() || Kind == UBoolProperty::StaticClass() ||
           Kind == UDoubleProperty::StaticClass() || Kind == UStrProperty::StaticClass();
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

FReachabilityStream* FReachabilityStream::Active = nullptr;

FReachabilityStream::FReachabilityStream(bool InClearReferences, FNoPreparation) : ClearReferences(InClearReferences)
{
    Loading = 0;
    Saving = 0;
    Persistent = 0;
    FlagA = FlagB = FlagC = 1;
    CapacityHint = GetObjectArray().Num();
    ClassClass = UClass::StaticClass();
    // One level per depth the walk can reach; nested walks share the stack.
    Levels.Empty(MaxDepth + 8);
    Epoch = ++GMarkEpoch;
    if (Epoch == 0)
        Epoch = ++GMarkEpoch; // 0 is the epoch of a struct never walked
    Previous = Active;
    Active = this;
}

FReachabilityStream::FReachabilityStream(bool InClearReferences, bool Condemning)
    : FReachabilityStream(InClearReferences, Condemning, 0, nullptr)
{
}

FReachabilityStream::FReachabilityStream(bool InClearReferences, bool Condemning, uint32_t KeepFlags,
                                         TArray<UObject*>* Kept)
    : FReachabilityStream(InClearReferences, FNoPreparation{})
{
    // One pass over the objects (the next ones fetched ahead): flags them and
    // notes the ones kept by their flags. Each object costs a few steps here,
    // so the fetch starts far enough ahead to hide a miss to main memory.
    constexpr int32_t Ahead = 32;
    const TArray<FObjectSlot>& Slots = GetObjectArray();
    const int32_t Count = Slots.Num();
    for (int32_t I = 0; I < Count; ++I)
    {
        if (I + Ahead < Count)
            if (const UObject* Next = Slots[I + Ahead].Object)
                __builtin_prefetch(&Next->ObjectFlags, 1);
        UObject* Object = Slots[I].Object;
        if (!Object)
            continue;
        uint32_t Flags = Object->ObjectFlags;
        // Natives are never deleted outside shut-down; condemning one
        // would only cut the references to it.
        if (Condemning && (Flags & OF_Unreachable) && !(Flags & OF_Native))
            Flags |= OF_Condemned;
        Flags |= OF_Unreachable;
        Object->ObjectFlags = Flags;
        if (Kept && (Flags & KeepFlags) && !(Flags & OF_Condemned))
            Kept->AddItem(Object);
    }
    for (FNameRecord* Entry : NameTable)
        if (Entry)
            Entry->Flags |= NAMEF_Unreachable;
    Current.Empty(CapacityHint);
    Pending.Empty(CapacityHint);
}

FReachabilityStream::~FReachabilityStream()
{
    if (Active == this)
        Active = Previous;
}

namespace
{
std::vector<FReferenceHolder*>& ReferenceHolders()
{
    static std::vector<FReferenceHolder*> Holders;
    return Holders;
}
} // namespace

void AddReferenceHolder(FReferenceHolder* Holder)
{
    if (Holder)
        ReferenceHolders().push_back(Holder);
}

void RemoveReferenceHolder(FReferenceHolder* Holder)
{
    auto& Holders = ReferenceHolders();
    Holders.erase(std::remove(Holders.begin(), Holders.end(), Holder), Holders.end());
}

void FReachabilityStream::QueueRoots(const TArray<UObject*>& Kept)
{
    for (UObject* Root : GetRootSet())
        Mark(Root, false);
    for (UObject* Object : Kept)
        Mark(Object, false);
    // A copy: a holder may not change the list while it is walked, but be safe.
    const std::vector<FReferenceHolder*> Holders = ReferenceHolders();
    for (FReferenceHolder* Holder : Holders)
        Holder->CollectReferences(*this);
}

void FReachabilityStream::PlanValues(UStruct* Struct)
{
    Struct->MarkSteps.Empty();
    Struct->MarkStepsEpoch = Epoch;
    Struct->MarkStepsUsable = false;
    const int64_t Block = Struct->GetValueBlockSize();
    for (TFieldIterator<UProperty> It(Struct); It; ++It)
    {
        UProperty* Property = *It;
        if ((Property->PropFlags & PropNativeOnly) || ((Property->PropFlags & PropTransient) && Persistent))
            continue;
        if (Property->ElementCount <= 0)
            continue;
        const int64_t End = int64_t(Property->ValueOffset) + int64_t(Property->ElementCount) * Property->ElementBytes;
        if (Property->ValueOffset < 0 || Property->ElementBytes < 0 || End > Block)
            return; // the ordinary walk stops at it with an error
        const UClass* Kind = Property->GetClass();
        uint8_t Step = StepOther;
        if (Kind == UObjectProperty::StaticClass() || Kind == UClassProperty::StaticClass())
            Step = StepReference;
        else if (Kind == UNameProperty::StaticClass())
            Step = StepName;
        else if (StreamsNothing(Property))
            continue;
        else if (Kind == UArrayProperty::StaticClass())
        {
            const UProperty* Inner = static_cast<const UArrayProperty*>(Property)->ElementProperty;
            if (!Inner || StreamsNothing(Inner))
                continue; // only its count would be streamed
        }
        FMarkStep Added;
        Added.Property = Property;
        Added.Offset = Property->ValueOffset;
        Added.Count = Property->ElementCount;
        Added.Stride = Property->ElementBytes;
        Added.Kind = Step;
        Struct->MarkSteps.AddItem(Added);
    }
    Struct->MarkStepsUsable = true;
}

bool FReachabilityStream::StreamValues(UStruct* Struct, uint8_t* Data)
{
    if (Error)
        return false; // the ordinary walk stops after one value
    if (Struct->MarkStepsEpoch != Epoch)
        PlanValues(Struct);
    if (!Struct->MarkStepsUsable)
        return false;
    for (const FMarkStep& Step : Struct->MarkSteps)
    {
        uint8_t* At = Data + Step.Offset;
        switch (Step.Kind)
        {
        case StepReference:
            for (int32_t I = 0; I < Step.Count; ++I, At += Step.Stride)
                TransferObjectRef(ValueAt<UObject*>(At));
            break;
        case StepName:
            for (int32_t I = 0; I < Step.Count; ++I, At += Step.Stride)
                TransferName(ValueAt<FName>(At));
            break;
        default:
            for (int32_t I = 0; I < Step.Count; ++I, At += Step.Stride)
            {
                Step.Property->SerializeValue(*this, At, 0);
                if (Error)
                    return true;
            }
            break;
        }
    }
    return true;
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
            UObject* Object = Current[I];
            if (StreamsPlainly(Object))
                StreamPlainly(Object);
            else
                Object->SerializeContents(*this);
        }
        Error = 0;
    }
}

UObject* FReachabilityStream::Follow(UObject*& Reference)
{
    UObject* Target = Reference;
    if (!Target)
        return nullptr;
    ++GReferenceCount;
    if (Target->ObjectFlags & OF_Condemned)
    {
        if (ClearReferences)
            Reference = nullptr;
        return nullptr;
    }
    if (!(Target->ObjectFlags & OF_Unreachable))
        return nullptr;
    if (Depth > MaxDepth)
    {
        // Too deep to follow here: the object is streamed from the queue, at depth 0.
        Queue(Target);
        return nullptr;
    }
    if (StreamsPlainly(Target))
        return Target;
    ++Depth;
    Mark(Target, true);
    --Depth;
    return nullptr;
}

FSerializer& FReachabilityStream::TransferObjectRef(UObject*& Object)
{
    if (UObject* Target = Follow(Object))
    {
        ++Depth;
        StreamPlainly(Target);
        --Depth;
    }
    return *this;
}

bool FReachabilityStream::StreamsPlainly(UObject* Object)
{
    if (Active != this || Object->StateFrame || (Object->ObjectFlags & OF_HasStateFrame))
        return false;
    UClass* ObjectClass = Object->Class;
    // Class objects stream no values; a condemned class would be cut from
    // the object, a class of the wrong kind refused: the ordinary walk does both.
    if (!ObjectClass || ObjectClass == ClassClass || (ObjectClass->ObjectFlags & OF_Condemned))
        return false;
    // Whether the object's C++ class overrides a base walk is known from its
    // class record; an unknown one takes the ordinary walk.
    if (!ObjectClass->BaseWalksOnly)
        return false;
    if (ObjectClass->Class != ClassClass && !ObjectClass->IsA(ClassClass))
        return false;
    if (ObjectClass->MarkStepsEpoch != Epoch)
        PlanValues(ObjectClass);
    return ObjectClass->MarkStepsUsable;
}

void FReachabilityStream::BeginPlainLevel(UObject* Object)
{
    // As Mark and UObject::SerializeContents do for the object part.
    FWalkLevel Level;
    Level.Object = Object;
    Level.SavedError = Error;
    Error = 0;
    Object->ObjectFlags = (Object->ObjectFlags & ~OF_Unreachable) | OF_BaseSerializeReached;
    TransferName(Object->Name);
    TransferObjectRef(Object->Outer);
    UObject* ClassObject = Object->Class;
    TransferObjectRef(ClassObject); // a class that is not condemned stays
    UObject* LinkerObject = LinkerToObject(Object->ObjectLinker);
    TransferObjectRef(LinkerObject);
    Object->ObjectLinker = ObjectToLinker(LinkerObject);
    const UClass* ObjectClass = Object->Class;
    Level.Step = ObjectClass->MarkSteps.GetData();
    Level.StepsEnd = Level.Step + ObjectClass->MarkSteps.Num();
    if (LevelCount == Levels.Num())
        Levels.AddItem(Level);
    else
        Levels[LevelCount] = Level;
    ++LevelCount;
}

void FReachabilityStream::StreamPlainly(UObject* Root)
{
    const int32_t Base = LevelCount;
    BeginPlainLevel(Root);
    while (LevelCount > Base)
    {
        // Nested walks (through the calls below) push and pop above this
        // level, so it is found again by its index after each.
        const int32_t Top = LevelCount - 1;
        UObject* Next = nullptr;
        bool Stopped = false;
        while (!Next && !Stopped && Levels[Top].Step != Levels[Top].StepsEnd)
        {
            FWalkLevel& Level = Levels[Top];
            const FMarkStep& Step = *Level.Step;
            uint8_t* Data = reinterpret_cast<uint8_t*>(Level.Object) + Step.Offset;
            const int32_t Element = Level.Element;
            if (Element >= Step.Count)
            {
                ++Level.Step;
                Level.Element = 0;
                continue;
            }
            ++Level.Element;
            uint8_t* At = Data + int64_t(Element) * Step.Stride;
            if (Step.Kind == StepReference)
                Next = Follow(ValueAt<UObject*>(At));
            else if (Step.Kind == StepName)
                TransferName(ValueAt<FName>(At));
            else
            {
                Step.Property->SerializeValue(*this, At, 0);
                Stopped = Error != 0; // the ordinary walk stops the values there
            }
        }
        if (Next)
        {
            ++Depth;
            BeginPlainLevel(Next);
            continue;
        }
        Error = Levels[Top].SavedError;
        --LevelCount;
        if (LevelCount > Base)
            --Depth;
    }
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
    TArray<UObject*> Kept;
    if (Mode < 2)
    {
        FReachabilityStream Collector(Mode == 1, false, KeepFlags, &Kept);
        Collector.QueueRoots(Kept);
        Collector.ProcessPending();
        return;
    }
    {
        FReachabilityStream First(true, false, KeepFlags, &Kept);
        First.QueueRoots(Kept);
        First.ProcessPending();
    }
    // Everything the first pass left unreachable is condemned; marking again
    // clears every reference to it.
    Kept.Empty();
    FReachabilityStream Second(true, true, KeepFlags, &Kept);
    Second.QueueRoots(Kept);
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
