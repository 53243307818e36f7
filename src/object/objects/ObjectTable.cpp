// The object table: object array, free index stack, name hash, per-class
// lists, root set, registration and unregistration, autoregistration, the
// purge, the release after a fatal error, and the start and end of the
// object system.

#include "object/objects/ObjectTable.h"

#include "core/Names.h"
#include "object/objects/Class.h"
#include "object/objects/ClassLinking.h"
#include "object/objects/FieldHashGeneration.h"
#include "object/objects/LoaderSeams.h"
#include "object/objects/ObjectLog.h"
#include "object/objects/ObjectNames.h"
#include "object/objects/Package.h"
#include "object/objects/StateFrame.h"

#include <algorithm>
#include <cstring>

int32_t GarbageCollectionDisabled = 0;

namespace
{
struct FObjectTables
{
    TArray<FObjectSlot> Objects;
    // Freed slots, taken from the end. The newest FreeTaken entries have been
    // handed out already but not yet removed: objects made after a collection
    // take the freed slots one at a time, and an array that shrank as it
    // emptied would copy itself over and over on the way down. A freed slot
    // goes back in place of a taken entry; the rest of the taken tail goes in
    // one removal when the stack is read.
    TArray<int32_t> FreeIndices;
    int32_t FreeTaken = 0;
    int32_t SerialCounter = 0;
    UObject* Hash[ObjectHashBucketCount] = {};
    TArray<FClassObjectList> ClassLists;
    bool ClassListsEnabled = true;
    TArray<UObject*> RootSet;
    TArray<FObjectSlot> ReleaseList;
    int32_t ReleaseCursor = -1; // the release-list entry being processed, -1 for none
    UObject* PendingHead = nullptr;
    TArray<UObject*> Registrants;
    int32_t RegistrationNesting = 0;
    bool Started = false;
    bool Conflicts = false;
    bool PurgingAll = false;
    bool ReleaseAfterFailureDone = false;
    bool FatalErrorHappened = false;
    UPackage* TransientPackage = nullptr;
};

// The tables outlive every static object: they are never destroyed, so class
// records destroyed at process exit still find them.
union FTablesHolder
{
    FObjectTables Value;
    constexpr FTablesHolder() : Value() {}
    ~FTablesHolder() {}
};
constinit FTablesHolder GTablesHolder;

FObjectTables& Tables()
{
    return GTablesHolder.Value;
}

int32_t BucketOf(FName Name)
{
    return Name.GetIndex() & (ObjectHashBucketCount - 1);
}

// The switch word preceded by '-' or '/' anywhere but at the very start of the text.
bool HasSwitch(const char16_t* Text, const char16_t* Word)
{
    if (!Text || !*Text)
        return false;
    for (const char16_t* Position = Text + 1; *Position; ++Position)
    {
        if (Position[-1] != u'-' && Position[-1] != u'/')
            continue;
        int32_t I = 0;
        while (Word[I] && Position[I] && CharToUpper(Position[I]) == CharToUpper(Word[I]))
            ++I;
        if (!Word[I])
            return true;
    }
    return false;
}

// A copy of the whole table, newest object first. Objects made one after
// another take ascending slots (freed slots are handed out again in the order
// their objects were made), so the table is often in exactly the opposite
// order: then the copy is made back to front in one linear pass.
void CopyObjectArrayNewestFirst(TArray<FObjectSlot>& Destination)
{
    const TArray<FObjectSlot>& Objects = Tables().Objects;
    const int32_t Count = Objects.Num();
    Destination.Empty(Count);
    if (Count == 0)
        return;
    FObjectSlot* To = Destination.GetData() + Destination.AddUninitialized(Count);
    const FObjectSlot* From = Objects.GetData();
    const auto Older = [](const FObjectSlot& A, const FObjectSlot& B) { return A.Serial < B.Serial; };
    if (std::is_sorted(From, From + Count, Older))
    {
        std::reverse_copy(From, From + Count, To);
        return;
    }
    std::memcpy(static_cast<void*>(To), From, size_t(Count) * sizeof(FObjectSlot));
    std::sort(To, To + Count, [](const FObjectSlot& A, const FObjectSlot& B) { return A.Serial > B.Serial; });
}

// The release list is sorted by serial, highest first: the entry of an
// object destroyed while the list is in use is found by its serial.
void ClearReleaseListEntry(UObject* Object, int32_t Serial)
{
    TArray<FObjectSlot>& List = Tables().ReleaseList;
    // Usually the object is the entry being processed right now.
    const int32_t Cursor = Tables().ReleaseCursor;
    if (Cursor >= 0 && Cursor < List.Num() && List[Cursor].Object == Object)
    {
        List[Cursor].Object = nullptr;
        return;
    }
    int32_t Low = 0;
    int32_t High = List.Num();
    while (Low < High)
    {
        const int32_t Middle = Low + (High - Low) / 2;
        if (List[Middle].Serial > Serial)
            Low = Middle + 1;
        else
            High = Middle;
    }
    for (int32_t I = Low; I < List.Num() && List[I].Serial == Serial; ++I)
        if (List[I].Object == Object)
            List[I].Object = nullptr; // the serial stays so the order holds
}

// Removes the trailing free entries of a per-class list.
void TrimList(TArray<FObjectSlot>& List)
{
    int32_t Count = List.Num();
    while (Count > 0 && !List[Count - 1].Object)
        --Count;
    if (Count != List.Num())
        List.Remove(Count, List.Num() - Count);
}
} // namespace

// ---------------------------------------------------------------------------
// The table.

TArray<FObjectSlot>& GetObjectArray()
{
    return Tables().Objects;
}

UObject* GetObjectAt(int32_t Index)
{
    TArray<FObjectSlot>& Objects = Tables().Objects;
    return Index >= 0 && Index < Objects.Num() ? Objects[Index].Object : nullptr;
}

int32_t GetObjectSerial(const UObject* Object)
{
    if (!Object || Object->ObjectIndex < 0 || Object->ObjectIndex >= Tables().Objects.Num())
        return -1;
    const FObjectSlot& Slot = Tables().Objects[Object->ObjectIndex];
    return Slot.Object == Object ? Slot.Serial : -1;
}

namespace
{
void DropTakenFreeIndices(FObjectTables& T)
{
    if (T.FreeTaken == 0)
        return;
    T.FreeIndices.Remove(T.FreeIndices.Num() - T.FreeTaken, T.FreeTaken);
    T.FreeTaken = 0;
}
} // namespace

const TArray<int32_t>& GetFreeIndexStack()
{
    DropTakenFreeIndices(Tables());
    return Tables().FreeIndices;
}

UObject* GetObjectHashBucket(int32_t Bucket)
{
    return Bucket >= 0 && Bucket < ObjectHashBucketCount ? Tables().Hash[Bucket] : nullptr;
}

void RegisterObjectSlot(int32_t Index, UObject* Object, int32_t Serial)
{
    FObjectTables& T = Tables();
    if (Index == -1)
    {
        Serial = ++T.SerialCounter;
        if (T.FreeTaken < T.FreeIndices.Num())
        {
            ++T.FreeTaken;
            Index = T.FreeIndices[T.FreeIndices.Num() - T.FreeTaken];
        }
        else
        {
            Index = T.Objects.Add(1);
        }
    }
    T.Objects[Index] = FObjectSlot{Object, Serial};
    Object->ObjectIndex = Index;
    const int32_t Bucket = BucketOf(Object->Name);
    Object->ChainNext = T.Hash[Bucket];
    T.Hash[Bucket] = Object;
    AddToPerClassLists(Object);
}

void TakeFreeIndex(int32_t Index)
{
    DropTakenFreeIndices(Tables());
    TArray<int32_t>& Free = Tables().FreeIndices;
    for (int32_t I = Free.Num() - 1; I >= 0; --I)
        if (Free[I] == Index)
        {
            Free.Remove(I);
            return;
        }
}

void RemoveFromObjectHash(UObject* Object)
{
    // An object is linked once (registration links it, rename unlinks it
    // first), so the walk ends at its occurrence. Unnamed objects share one
    // bucket; the purge takes objects newest first, which finds each at the
    // head of that bucket.
    UObject** Link = &Tables().Hash[BucketOf(Object->Name)];
    while (*Link)
    {
        if (*Link == Object)
        {
            *Link = Object->ChainNext;
            break;
        }
        Link = &(*Link)->ChainNext;
    }
    Object->ChainNext = nullptr;
}

void UObject::UnregisterObject()
{
    FObjectTables& T = Tables();
    if (ObjectIndex != -1 && T.Started && !T.FatalErrorHappened)
    {
        // The C++ members of the object's class are gone by now; a class that
        // tears down more than the base does so in its own destructor.
        TearDownOnceInDestructor();
        RemoveFromObjectHash(this);
        RemoveFromPerClassLists(this);
        if (ObjectFlags & OF_Rooted)
            T.RootSet.RemoveItem(this); // the root set never holds a dead object
        const int32_t Serial = GetObjectSerial(this);
        if (Serial != -1)
        {
            ClearReleaseListEntry(this, Serial);
            T.Objects[ObjectIndex] = FObjectSlot{};
            if (T.FreeTaken > 0)
                T.FreeIndices[T.FreeIndices.Num() - T.FreeTaken--] = ObjectIndex;
            else
                T.FreeIndices.AddItem(ObjectIndex);
        }
        ObjectIndex = -1;
    }
    FreeStateFrame();
}

bool UObject::Rename(FName NewName, UObject* NewOuter)
{
    UObject* TargetOuter = NewOuter ? NewOuter : Outer;
    if (NewName.IsNone() || ObjectIndex == -1)
        return false;
    for (const UObject* Candidate = TargetOuter; Candidate; Candidate = Candidate->Outer)
        if (Candidate == this)
            return false; // an object cannot contain itself
    if (NewOuter && Class && Class->WithinClass && !NewOuter->IsA(Class->WithinClass))
        return false;
    UObject* Existing = FindObjectByName(nullptr, TargetOuter, FName(), FName(), NewName, false);
    if (Existing && Existing != this)
        return false;
    RemoveFromObjectHash(this);
    NoteFieldHashChanged(); // a field found by its old name is found no more
    Name = NewName;
    Outer = TargetOuter;
    const int32_t Bucket = BucketOf(Name);
    ChainNext = Tables().Hash[Bucket];
    Tables().Hash[Bucket] = this;
    return true;
}

// ---------------------------------------------------------------------------
// Per-class lists.

void AddClassToPairTable(UClass* ListedClass)
{
    if (!ListedClass)
        return;
    for (const FClassObjectList& Existing : Tables().ClassLists)
        if (Existing.Class == ListedClass)
            return; // one list per class
    FClassObjectList& Record = Tables().ClassLists[Tables().ClassLists.Add(1)];
    Record.Class = ListedClass;
    // A list made while objects of the class exist starts with them, so that
    // iteration through the list misses none.
    for (const FObjectSlot& Slot : Tables().Objects)
        if (Slot.Object && Slot.Object->IsA(ListedClass))
            Record.Objects.AddItem(Slot);
}

void AddToPerClassLists(UObject* Object)
{
    if (Tables().ClassLists.Num() == 0)
        return; // nothing to look up
    const int32_t Serial = GetObjectSerial(Object);
    for (FClassObjectList& Record : Tables().ClassLists)
        if (Object->IsA(Record.Class))
            Record.Objects.AddItem(FObjectSlot{Object, Serial});
}

void RemoveFromPerClassLists(UObject* Object)
{
    for (FClassObjectList& Record : Tables().ClassLists)
    {
        bool Removed = false;
        for (FObjectSlot& Slot : Record.Objects)
            if (Slot.Object == Object)
            {
                Slot = FObjectSlot{};
                Removed = true;
            }
        if (Removed)
            TrimList(Record.Objects);
    }
}

TArray<FObjectSlot>& GetObjectListForClass(UClass* SomeClass)
{
    FObjectTables& T = Tables();
    if (!T.ClassListsEnabled || !SomeClass || SomeClass == UObject::StaticClass())
        return T.Objects;
    TArray<FObjectSlot>* Best = nullptr;
    for (FClassObjectList& Record : T.ClassLists)
    {
        if (!UStruct::DerivesFrom(SomeClass, Record.Class))
            continue;
        if (Record.Objects.Num() == 0)
            return Record.Objects;
        if (Record.Objects.Num() < T.Objects.Num() && (!Best || Record.Objects.Num() < Best->Num()))
            Best = &Record.Objects;
    }
    return Best ? *Best : T.Objects;
}

void SetPerClassListsEnabled(bool Enabled)
{
    Tables().ClassListsEnabled = Enabled;
}

const TArray<FClassObjectList>& GetPerClassLists()
{
    return Tables().ClassLists;
}

// ---------------------------------------------------------------------------
// Root set.

void AddToGlobalObjectList(UObject* Object)
{
    Tables().RootSet.AddItem(Object);
    Object->ObjectFlags |= OF_Rooted;
}

void RemoveFromGlobalObjectList(UObject* Object)
{
    Tables().RootSet.RemoveItem(Object);
    Object->ObjectFlags &= ~OF_Rooted;
}

const TArray<UObject*>& GetRootSet()
{
    return Tables().RootSet;
}

// ---------------------------------------------------------------------------
// Iteration.

FObjectIterator::FObjectIterator(UClass* SomeClass)
    : List(&GetObjectListForClass(SomeClass)), FilterClass(SomeClass == UObject::StaticClass() ? nullptr : SomeClass)
{
    Advance();
}

void FObjectIterator::Advance()
{
    while (++Index < List->Num())
    {
        UObject* Object = (*List)[Index].Object;
        if (Object && (!FilterClass || Object->IsA(FilterClass)))
            return;
    }
}

// ---------------------------------------------------------------------------
// Autoregistration.

void AddPendingRegistration(UObject* Object)
{
    Object->ChainNext = Tables().PendingHead;
    Tables().PendingHead = Object;
}

int32_t GetRegistrationNesting()
{
    return Tables().RegistrationNesting;
}

void ProcessPendingRegistrations()
{
    FObjectTables& T = Tables();
    if (T.RegistrationNesting++ == 0)
    {
        int32_t Count = 0;
        for (UObject* Object = T.PendingHead; Object; Object = Object->ChainNext)
            ++Count;
        // The chain holds the newest registration first; the objects complete
        // in the order they were registered, so the Core classes (registered
        // first) are complete before the static constructors of later
        // packages make properties of them.
        T.Registrants.Empty(Count);
        if (Count > 0)
            T.Registrants.AddZeroed(Count);
        int32_t Slot = Count;
        for (UObject* Object = T.PendingHead; Object;)
        {
            UObject* Next = Object->ChainNext;
            Object->ChainNext = nullptr;
            T.Registrants[--Slot] = Object;
            Object = Next;
        }
        T.PendingHead = nullptr;
        // Registering one object can register others first (a field registers
        // its pending super field); those are skipped when their turn comes.
        for (int32_t I = 0; I < T.Registrants.Num(); ++I)
            if (T.Registrants[I]->ObjectIndex == -1)
                T.Registrants[I]->CompleteRegistration();
        T.Registrants.Empty();
    }
    --T.RegistrationNesting;
}

void UObject::RegisterIfPending(UObject* Object)
{
    if (Object && Object->ObjectIndex == -1 && Object->ObjectFlags != PendingRegistrationMarker &&
        (Object->ObjectFlags & OF_Native))
        Object->CompleteRegistration();
}

void UObject::CompleteRegistration()
{
    const FName PackageName(LinkerIndex);
    LinkerIndex = -1;
    ChainNext = nullptr;
    UPackage* Package = PackageName.IsNone() ? nullptr : FindOrMakePackage(nullptr, PackageName);
    Outer = Package;
    if (!Package)
        ObjectWarning(NAME_Warning, u"Autoregistered object %s is unpackaged", GetClassAndPath(this));
    if (Name.IsNone())
        ObjectWarning(NAME_Warning, u"Autoregistered object %s has invalid name", GetClassAndPath(this));
    if (Package && FindObjectByName(nullptr, Package, FName(), FName(), Name, false))
        ObjectWarning(NAME_Warning, u"Autoregistered object %s already exists", GetClassAndPath(this));
    RegisterObjectSlot(-1, this, 0);
}

// ---------------------------------------------------------------------------
// Start and end.

bool IsObjectSystemStarted()
{
    return Tables().Started;
}

UPackage* GetTransientPackage()
{
    return Tables().TransientPackage;
}

bool GetConflictsSwitch()
{
    return Tables().Conflicts;
}

bool IsPurgingAll()
{
    return Tables().PurgingAll;
}

bool HasFatalErrorHappened()
{
    return Tables().FatalErrorHappened;
}

void InitObjectSystem(const char16_t* CommandLine)
{
    FObjectTables& T = Tables();
    T.Conflicts = HasSwitch(CommandLine, u"CONFLICTS");
    GarbageCollectionDisabled = HasSwitch(CommandLine, u"NOGC") ? 1 : 0;
    for (UObject*& Head : T.Hash)
        Head = nullptr;
    T.Started = true;
    ProcessPendingRegistrations();
    T.TransientPackage =
        static_cast<UPackage*>(UObject::MakeObject(UPackage::StaticClass(), nullptr, FName(NAME_Transient), 0));
    if (T.TransientPackage)
        AddToGlobalObjectList(T.TransientPackage);
}

void ShutdownObjectSystem()
{
    FObjectTables& T = Tables();
    if (!T.Started)
        return;
    if (T.TransientPackage)
        RemoveFromGlobalObjectList(T.TransientPackage);
    TArray<UObject*> Natives; // never deleted, so still there after the purge
    TArray<UClass*> NativeClasses;
    for (const FObjectSlot& Slot : T.Objects)
        if (Slot.Object)
        {
            Slot.Object->ObjectFlags |= OF_Unreachable;
            if (Slot.Object->ObjectFlags & OF_Native)
            {
                Natives.AddItem(Slot.Object);
                if (Slot.Object->Class == UClass::StaticClass())
                    NativeClasses.AddItem(static_cast<UClass*>(Slot.Object));
            }
        }
    for (int32_t I = 0; I < NameTable.Num(); ++I)
        if (NameTable[I])
            NameTable[I]->Flags |= NAMEF_Unreachable;

    // The final purge runs whatever the collection switch says: it is the
    // only thing that destroys the objects.
    T.PurgingAll = true;
    const int32_t SavedDisabled = GarbageCollectionDisabled;
    GarbageCollectionDisabled = 0;
    PurgeUnreachableObjects();
    GarbageCollectionDisabled = SavedDisabled;

    // The native objects stay in memory, no longer registered.
    for (UObject* Native : Natives)
    {
        Native->ObjectIndex = -1;
        Native->ChainNext = nullptr;
    }
    // A class record left as it was would look registered-but-pending to
    // the next start: a subclass registered then completes it again through
    // its base, on property lists and a default object that were just freed.
    for (UClass* Native : NativeClasses)
        ReturnClassRecordToPrepared(Native);
    T.Objects.Empty();
    T.FreeIndices.Empty();
    T.FreeTaken = 0;
    T.RootSet.Empty();
    // The lists go with their classes: most classes are destroyed here, and
    // the next start's registration asks for its lists again.
    T.ClassLists.Empty();
    for (UObject*& Head : T.Hash)
        Head = nullptr;
    ReleaseLoaderTables();
    UClass::ResetPrimeKeys();
    T.SerialCounter = 0;
    T.TransientPackage = nullptr;
    T.PurgingAll = false;
    T.Started = false;
}

// ---------------------------------------------------------------------------
// Purge and release after failure.

void PurgeUnreachableObjects()
{
    FObjectTables& T = Tables();
    if (GarbageCollectionDisabled)
        return;
    CopyObjectArrayNewestFirst(T.ReleaseList);

    // Entries are read afresh each time: a destructor clears the entry of
    // every object it takes down with it.
    // Both passes fetch the objects well ahead (far enough to hide a miss to
    // main memory): they lie all over the heap, and each pass reads every one.
    constexpr int32_t Ahead = 32;
    auto FetchAhead = [&T](int32_t I)
    {
        if (I + Ahead < T.ReleaseList.Num())
            if (const UObject* Next = T.ReleaseList[I + Ahead].Object)
                __builtin_prefetch(Next, 1);
    };
    for (int32_t I = 0; I < T.ReleaseList.Num(); ++I)
    {
        FetchAhead(I);
        UObject* Object = T.ReleaseList[I].Object;
        if (Object && (Object->ObjectFlags & OF_Unreachable) && Object->ObjectIndex != -1 &&
            !(Object->ObjectFlags & OF_Destroyed) && (!(Object->ObjectFlags & OF_Native) || T.PurgingAll))
        {
            Object->ObjectFlags &= ~OF_BaseReached;
            Object->ObjectFlags |= OF_Destroyed;
            Object->TearDown();
        }
    }
    for (int32_t I = 0; I < T.ReleaseList.Num(); ++I)
    {
        FetchAhead(I);
        UObject* Object = T.ReleaseList[I].Object;
        if (Object && (Object->ObjectFlags & OF_Unreachable) && !(Object->ObjectFlags & OF_Native))
        {
            T.ReleaseCursor = I;
            delete Object;
        }
    }
    T.ReleaseCursor = -1;
    T.ReleaseList.Empty();

    for (int32_t I = 1; I < NameTable.Num(); ++I)
        if (FNameRecord* Record = NameTable[I])
            if ((Record->Flags & NAMEF_Unreachable) && !(Record->Flags & NAMEF_Permanent))
                RemoveName(I);
}

void ReleaseAllAfterFailure()
{
    FObjectTables& T = Tables();
    if (!T.Started || T.ReleaseAfterFailureDone)
        return;
    T.ReleaseAfterFailureDone = true;
    try
    {
        CopyObjectArrayNewestFirst(T.ReleaseList);
        for (int32_t I = 0; I < T.ReleaseList.Num(); ++I)
            if (UObject* Object = T.ReleaseList[I].Object)
                Object->ReleaseAfterFailureOnce();
        T.ReleaseList.Empty();
    }
    catch (...)
    {
    }
    T.FatalErrorHappened = true;
}

void ResetFatalErrorStateForTests()
{
    Tables().ReleaseAfterFailureDone = false;
    Tables().FatalErrorHappened = false;
}
