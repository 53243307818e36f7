// UState: the field hash, function lookup through the struct chain and the
// cached native tick.

#include "object/objects/Field.h"

#include "core/Memory.h"
#include "core/Serializer.h"
#include "object/objects/Class.h"
#include "object/objects/FieldHashGeneration.h"
#include "object/objects/ObjectNames.h"
#include "object/objects/StreamForms.h"

#include <cstring>

// Keeps, for each state, a hash of the functions and nested states among its children, and answers
// name lookups by walking from a state through its base fields. Linking a state rebuilds the hash,
// so a lookup finds a child only after its state has been linked. Rebuilding and releasing both
// announce the change through NoteFieldHashChanged. RefreshNativeTick uses the same lookup to
// cache the entry of a native Tick, and so depends on the hashes as well.
MG_IMPLEMENT_CLASS(UState)

UState::~UState()
{
    // ReleaseFieldHash may run a second time here after TearDown; it nulls the block pointer, so
    // the repeat frees nothing.
    TearDownOnceInDestructor();
    ReleaseFieldHash();
}

void UState::TearDown()
{
    UStruct::TearDown();
    ReleaseFieldHash();
}

uint32_t GFieldHashGeneration = 0;

// Bucket count and block are cleared together, because the lookup masks with the count and then
// indexes the block.
void UState::ReleaseFieldHash()
{
    NoteFieldHashChanged();
    if (FieldHashBlock)
        FreeMemory(FieldHashBlock);
    FieldHashBlock = nullptr;
    FieldHashBuckets = 0;
}

void UState::LinkProperties(FSerializer& Ar, int32_t Relink)
{
    UStruct::LinkProperties(Ar, Relink);
    // The hash is built from the child list, so it follows the base class's linking.
    RebuildFieldHash();
}

void UState::RebuildFieldHash()
{
    // Relinking may also have changed the chain of base fields the lookup walks.
    NoteFieldHashChanged();
    int32_t Count = 0;
    // The child list ends at the first field whose Outer is another object. Properties are not
    // UStructs and stay out of the hash.
    for (UField* Child = FirstChild; Child && Child->Outer == this; Child = Child->NextField)
        if (Child->IsA(UStruct::StaticClass()))
            ++Count;
    if (Count == 0)
        return;

    // The bucket count is a power of two, so that Buckets - 1 works as a mask. Up to 8 entries use
    // 2 buckets; 20 entries round up to 32 and give 32 / 8 = 4.
    int32_t Buckets = 2;
    if (Count > 8)
    {
        int32_t Power = 1;
        while (Power < Count)
            Power *= 2;
        Buckets = Power / 8;
    }
    // Worst case: every child collides, so there is room for all of them behind the buckets.
    const size_t Entries = size_t(Buckets) + size_t(Count);
    FFieldHashEntry* Block =
        static_cast<FFieldHashEntry*>(AllocateMemory(Entries * sizeof(FFieldHashEntry), u"FieldHash"));
    if (!Block)
        return;
    std::memset(static_cast<void*>(Block), 0, Entries * sizeof(FFieldHashEntry));
    int32_t Overflow = 0;
    for (UField* Child = FirstChild; Child && Child->Outer == this; Child = Child->NextField)
    {
        if (!Child->IsA(UStruct::StaticClass()))
            continue;
        // With 2 buckets, name indices 4, 6 and 7 go to entry 0, to overflow entry 2 (linked from
        // entry 0) and to entry 1. A Next of 0 can mark the end because overflow entries start at
        // Buckets, which is at least 2.
        int32_t Entry = Child->GetFName().GetIndex() & (Buckets - 1);
        while (Block[Entry].Next)
            Entry = Block[Entry].Next;
        if (!Block[Entry].Field)
        {
            Block[Entry].Field = Child;
        }
        else
        {
            const int32_t NewEntry = Buckets + Overflow++;
            Block[Entry].Next = NewEntry;
            Block[NewEntry].Field = Child;
        }
    }
    // Only the overflow entries actually used are kept.
    const size_t Used = size_t(Buckets) + size_t(Overflow);
    // If shrinking fails, the larger block stays valid and is kept.
    if (Used < Entries)
        if (void* Shrunk = ReallocateMemory(Block, Used * sizeof(FFieldHashEntry), u"FieldHash"))
            Block = static_cast<FFieldHashEntry*>(Shrunk);
    // The old hash goes only once the new one is complete.
    ReleaseFieldHash();
    FieldHashBlock = Block;
    FieldHashBuckets = Buckets;
}

UField* UState::FindFieldInStructChain(const UState* State, FName FieldName)
{
    const int32_t Index = FieldName.GetIndex();
    for (const UField* Current = State; Current; Current = Current->BaseField)
    {
        // Every state and class on the chain has been linked; a non-state
        // BaseField ends the walk.
        if (!Current->IsA(UState::StaticClass()))
            break;
        const UState* Candidate = static_cast<const UState*>(Current);
        // A state without hashed children is passed over, and the walk goes on to its base.
        if (Candidate->FieldHashBuckets == 0 || !Candidate->FieldHashBlock)
            continue;
        for (int32_t Entry = Index & (Candidate->FieldHashBuckets - 1); Candidate->FieldHashBlock[Entry].Field;)
        {
            UField* Field = Candidate->FieldHashBlock[Entry].Field;
            // Different names can share a bucket, so the full name is compared. The nearest state
            // on the chain wins over its bases.
            if (Field->GetFName() == FieldName)
                return Field;
            Entry = Candidate->FieldHashBlock[Entry].Next;
            if (Entry == 0)
                break;
        }
    }
    return nullptr;
}

void UState::RefreshNativeTick()
{
    NativeTickEntry = nullptr;
    // A state inside a class is judged by that class's ancestry; a class, which is itself a
    // UState, by its own.
    UClass* Owner = Outer && Outer->IsA(UClass::StaticClass()) ? static_cast<UClass*>(Outer) : nullptr;
    bool BelowActor = false;
    for (const UField* Current = Owner ? static_cast<const UField*>(Owner) : this; Current;
         Current = Current->BaseField)
        if (Current->GetFName() == FName(NAME_Actor) && Current->IsA(UStruct::StaticClass()))
        {
            BelowActor = true;
            break;
        }
    if (!BelowActor)
        return;
    // True when From's "Tick" is a native function (its entry goes to the cache).
    auto TakeNativeTick = [this](const UState* From)
    {
        UField* Found = FindFieldInStructChain(From, FName(NAME_Tick));
        if (!Found || Found->Class != UFunction::StaticClass() ||
            !(static_cast<const UFunction*>(Found)->FuncFlags & FUNC_Native))
            return false;
        NativeTickEntry = static_cast<const UFunction*>(Found)->NativeEntry;
        return true;
    };
    if (!TakeNativeTick(this) && Owner)
        TakeNativeTick(Owner);
}

void UState::SerializeContents(FSerializer& Ar)
{
    UStruct::SerializeContents(Ar);
    // These four numbers follow the UStruct data in a fixed order that loading and saving share.
    ObjStream::Number(Ar, ProbeBits);
    ObjStream::Number(Ar, ProbeEnableBits);
    ObjStream::Number(Ar, LabelTablePos);
    ObjStream::Number(Ar, StateBits);
}
