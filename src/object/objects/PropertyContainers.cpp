// The container property kinds: dynamic array, struct, fixed array and map.

#include "object/objects/Property.h"

#include "core/Serializer.h"
#include "object/objects/Class.h"
#include "object/objects/ObjectLog.h"
#include "object/objects/ObjectNames.h"
#include "object/objects/StreamForms.h"
#include "object/objects/StructNetForms.h"

#include <cstring>

// Implements the property kinds whose values contain other values, mostly by stepping through the
// nested elements and handing them to the inner property's own methods. Serializing the property
// itself transfers its description and checks that inner references really are properties. Linking
// must come before any work on values: it links the inner property first, because the value
// methods step through memory by its ElementBytes. CopyOneElement and SerializeValue handle one
// slot of the property, while CopyAllElements and DestroyElements cover all ElementCount slots.
// Counts read from a stream are checked before they are used, and bad data sets Ar.Error.
MG_IMPLEMENT_CLASS(UArrayProperty)
MG_IMPLEMENT_CLASS(UStructProperty)
MG_IMPLEMENT_CLASS(UFixedArrayProperty)
MG_IMPLEMENT_CLASS(UMapProperty)

namespace
{
constexpr FArrayTags ArrayValueTags{u"FArray::Add", u"FArray::Insert", u"FArray::Empty", u"FArray::Realloc"};

// Element counts a stream may ask for when it cannot tell how much it holds.
constexpr int32_t MaxUnboundedCount = 1 << 20;

// The reference goes through a plain UObject pointer because a stream can name an object of
// another type. A mismatch sets Ar.Error and stores null, which the value methods take as having
// no element type.
void TransferPropertyRef(FSerializer& Ar, UProperty*& Reference)
{
    UObject* Object = Reference;
    Ar.TransferObjectRef(Object);
    // The UField test must come first, since it makes the cast for IsPropertyField valid. Null
    // passes without an error.
    if (Object && !(Object->IsA(UField::StaticClass()) && IsPropertyField(static_cast<UField*>(Object))))
    {
        Ar.Error = 1;
        Object = nullptr;
    }
    Reference = static_cast<UProperty*>(Object);
}

// The containers being linked on this thread, outermost first. A package can
// make an inner property refer back to its own container (directly or round a
// longer loop), which would recurse without end here and in every later
// operation on the values; such an inner is cut off as bad data. Containers
// nest only a few levels in sound code.
constexpr int32_t MaxContainerNesting = 16;
// Only the entries below LinkingDepth are live; those above it are left over from finished links.
thread_local UProperty* LinkingContainers[MaxContainerNesting];
thread_local int32_t LinkingDepth = 0;

// Links an inner property (element, key or value) inside its container.
void LinkInner(FSerializer& Ar, UProperty* Container, UProperty*& Inner)
{
    if (!Inner)
        return;
    // The depth test also keeps the push below inside the table: with 16 containers open, a
    // seventeenth is refused. For a loop A -> B -> A, linking A pushes A, then B finds its inner A
    // at index 0 and loses it.
    bool Looped = Inner == Container || LinkingDepth >= MaxContainerNesting;
    // Container itself is not in the table yet, which is why it was compared separately above.
    for (int32_t I = 0; I < LinkingDepth && !Looped; ++I)
        Looped = LinkingContainers[I] == Inner;
    if (Looped)
    {
        ObjectWarning(NAME_Warning, u"Property %s: its inner property %s loops back to a container",
                      Container->GetName(), Inner->GetName());
        Ar.Error = 1;
        // Inner is a reference to the container's own field, so the cut lasts and later operations
        // on values no longer follow the loop.
        Inner = nullptr;
        return;
    }
    struct FChainEntry
    {
        // The container stays listed exactly as long as its inner property is being linked; the
        // destructor removes it on leaving the function.
        explicit FChainEntry(UProperty* Entered) { LinkingContainers[LinkingDepth++] = Entered; }
        ~FChainEntry() { --LinkingDepth; }
    } Entry(Container);
    Ar.RequestObjectLoad(Inner);
    // No previous property is passed, so an inner bool cannot share a neighbour's word and starts
    // its own with the first bit.
    Inner->LinkValueOffset(Ar, nullptr);
}
} // namespace

// ---------------------------------------------------------------------------
// Dynamic array: {capacity, count, data} (FArray), or {data, count} (FSArray)
// with PropShortArray.

uint8_t* UArrayProperty::ArrayData(const uint8_t* Element, bool ShortForm)
{
    // ShortForm must match the owning property's form, as the two headers have different layouts.
    // Constness is cast away so that reading and writing callers can share this; those that pass a
    // const value must not write through the result.
    return ShortForm ? static_cast<uint8_t*>(const_cast<FSArray*>(reinterpret_cast<const FSArray*>(Element))->GetData())
                     : static_cast<uint8_t*>(const_cast<FArray*>(reinterpret_cast<const FArray*>(Element))->GetData());
}

int32_t UArrayProperty::ArrayCount(const uint8_t* Element, bool ShortForm)
{
    return ShortForm ? reinterpret_cast<const FSArray*>(Element)->Num()
                     : reinterpret_cast<const FArray*>(Element)->Num();
}

// A later property child replaces an earlier one, and fields that are not properties are ignored.
void UArrayProperty::AddChild(UField* Field)
{
    if (IsPropertyField(Field))
        ElementProperty = static_cast<UProperty*>(Field);
}

void UArrayProperty::SerializeContents(FSerializer& Ar)
{
    UProperty::SerializeContents(Ar);
    TransferPropertyRef(Ar, ElementProperty);
}

int32_t UArrayProperty::LinkValueOffset(FSerializer& Ar, UProperty*)
{
    LinkInner(Ar, this, ElementProperty);
    // The flag does not depend on the element type: even an array of plain numbers owns storage
    // that must be copied and released properly.
    if (!(PropFlags & PropNativeOnly))
        PropFlags |= PropNeedsConstruct;
    return IsShortForm() ? LinkAtAlignment(int32_t(sizeof(FSArray)), int32_t(alignof(FSArray)))
                         : LinkAtAlignment(int32_t(sizeof(FArray)), int32_t(alignof(FArray)));
}

// Elements are destroyed before the storage they live in is released. Plain elements own nothing,
// so the loop is skipped for them.
void UArrayProperty::EmptyArray(uint8_t* Element)
{
    const bool Short = IsShortForm();
    if (ElementProperty && ElementProperty->NeedsConstruct())
    {
        uint8_t* Data = ArrayData(Element, Short);
        const int32_t Count = ArrayCount(Element, Short);
        for (int32_t I = 0; I < Count; ++I)
            ElementProperty->DestroyElements(Data + int64_t(I) * ElementProperty->ElementBytes);
    }
    if (Short)
        reinterpret_cast<FSArray*>(Element)->Clear();
    else
        reinterpret_cast<FArray*>(Element)->ReleaseStorage();
}

// Grows only: a count already reached succeeds without change. False means that the array was left
// as it was, because the element size is unusable or the total is too large.
bool UArrayProperty::GrowZeroed(uint8_t* Element, int32_t NewCount)
{
    if (!ElementProperty || ElementProperty->ElementBytes <= 0)
        return false;
    const bool Short = IsShortForm();
    const int32_t OldCount = ArrayCount(Element, Short);
    if (NewCount <= OldCount)
        return true;
    const int32_t Bytes = ElementProperty->ElementBytes;
    // The product is taken in 64 bits so that it cannot wrap. With 16-byte elements, 67108863 of
    // them (1073741808 bytes) pass and 67108864 are refused.
    if (int64_t(NewCount) * Bytes > int64_t(INT32_MAX) / 2)
        return false;
    if (Short)
        reinterpret_cast<FSArray*>(Element)->Add(NewCount - OldCount, size_t(Bytes));
    else
        reinterpret_cast<FArray*>(Element)->AddWithTags(NewCount - OldCount, size_t(Bytes), ArrayValueTags);
    // The data address is fetched again because growing may have moved the storage. Only the new
    // tail is zeroed, as loading and copying then write over the values found there: going from 3
    // to 5 elements of 8 bytes clears 16 bytes at offset 24.
    std::memset(ArrayData(Element, Short) + int64_t(OldCount) * Bytes, 0, size_t(NewCount - OldCount) * size_t(Bytes));
    return true;
}

int32_t UArrayProperty::ClearDestroyedReferences(uint8_t* Value)
{
    if (!ElementProperty)
        return 0;
    int32_t Cleared = 0;
    for (int32_t I = 0; I < ElementCount; ++I)
    {
        uint8_t* Element = Value + I * ElementBytes;
        uint8_t* Data = ArrayData(Element, IsShortForm());
        const int32_t Count = ArrayCount(Element, IsShortForm());
        // Elements are cleared in place and not removed, so the count stays the same.
        for (int32_t J = 0; J < Count; ++J)
            Cleared |= ElementProperty->ClearDestroyedReferences(Data + int64_t(J) * ElementProperty->ElementBytes);
    }
    return Cleared;
}

int32_t UArrayProperty::IdenticalValues(const uint8_t* A, const uint8_t* B)
{
    const bool Short = IsShortForm();
    const int32_t Count = ArrayCount(A, Short);
    // A null B stands for the default value, which is an empty array.
    if (!B)
        return Count == 0;
    // Equal counts are needed before the loop, which indexes both arrays with one counter.
    if (Count != ArrayCount(B, Short))
        return 0;
    if (!ElementProperty)
        return 1;
    const uint8_t* DataA = ArrayData(A, Short);
    const uint8_t* DataB = ArrayData(B, Short);
    for (int32_t I = 0; I < Count; ++I)
        if (!ElementProperty->IdenticalValues(DataA + int64_t(I) * ElementProperty->ElementBytes,
                                              DataB + int64_t(I) * ElementProperty->ElementBytes))
            return 0;
    return 1;
}

void UArrayProperty::SerializeValue(FSerializer& Ar, uint8_t* Element, int32_t SizeLimit)
{
    if (!ElementProperty)
        return;
    const bool Short = IsShortForm();
    int32_t Count = ArrayCount(Element, Short);
    SerializeCompactIndex(Ar, Count);
    if (Ar.IsLoading())
    {
        // The old elements are destroyed with their storage; every element
        // takes at least one stored byte.
        EmptyArray(Element);
        const int64_t Left = ObjStream::BytesLeft(Ar);
        // A negative Left means that the remaining size is unknown, and the fixed cap applies
        // instead. With 200 bytes left, a count of 1000 is refused before memory is asked for,
        // because GrowZeroed is tested last. A refused count leaves the array empty.
        if (Ar.Error || Count < 0 || (Left >= 0 && Count > Left) || (Left < 0 && Count > MaxUnboundedCount) ||
            !GrowZeroed(Element, Count))
        {
            Ar.Error = 1;
            return;
        }
    }
    uint8_t* Data = ArrayData(Element, Short);
    // The limit is shared out evenly, rounding down: 100 over 8 elements gives 12 for each.
    const int32_t Limit = Count > 0 && SizeLimit > 0 ? SizeLimit / Count : 0;
    for (int32_t I = 0; I < Count && !Ar.Error; ++I)
        ElementProperty->SerializeValue(Ar, Data + int64_t(I) * ElementProperty->ElementBytes, Limit);
}

int32_t UArrayProperty::NetSerializeValue(FSerializer& Ar, UPackageMap* Map, uint8_t* Element, int32_t Carried, int32_t)
{
    if (!ElementProperty)
        return Carried;
    const bool Short = IsShortForm();
    int32_t Count = ArrayCount(Element, Short);
    SerializeCompactIndex(Ar, Count);
    if (Ar.IsLoading())
    {
        EmptyArray(Element);
        const int64_t Left = ObjStream::BytesLeft(Ar);
        // Elements here can be as small as one bit, as bools are, so each byte left may account
        // for eight of them: 2 bytes allow a count of 16.
        if (Ar.Error || Count < 0 || (Left >= 0 && Count > Left * 8) || (Left < 0 && Count > MaxUnboundedCount) ||
            !GrowZeroed(Element, Count))
        {
            Ar.Error = 1;
            return Carried;
        }
    }
    uint8_t* Data = ArrayData(Element, Short);
    int32_t Result = Carried;
    for (int32_t I = 0; I < Count && !Ar.Error; ++I)
    {
        // Each element receives the previous element's result as its carried number, and the last
        // result goes back to the caller. A result of -2, which an object reference gives when it
        // cannot go through the map, ends the loop early.
        Result =
            ElementProperty->NetSerializeValue(Ar, Map, Data + int64_t(I) * ElementProperty->ElementBytes, Result, -1);
        if (Result == -2)
            break;
    }
    return Result;
}

void UArrayProperty::CopyOneElement(uint8_t* Dest, const uint8_t* Source, UObject* Owner, int32_t)
{
    // Without the self-copy test, emptying the destination would destroy the source as well.
    if (Dest == Source || !ElementProperty)
        return;
    // A deep copy: the destination owns its own elements.
    EmptyArray(Dest);
    const bool Short = IsShortForm();
    const int32_t Count = ArrayCount(Source, Short);
    // If growth is refused, the destination stays empty, not with its old contents.
    if (Count == 0 || !GrowZeroed(Dest, Count))
        return;
    uint8_t* To = ArrayData(Dest, Short);
    const uint8_t* From = ArrayData(Source, Short);
    const int32_t Bytes = ElementProperty->ElementBytes;
    // Elements that own something are copied through their property, so that both arrays do not
    // end up holding the same storage. Plain ones can be moved as one block into the new storage.
    if (ElementProperty->NeedsConstruct())
        for (int32_t I = 0; I < Count; ++I)
            ElementProperty->CopyAllElements(To + int64_t(I) * Bytes, From + int64_t(I) * Bytes, Owner);
    else
        std::memcpy(To, From, size_t(Count) * size_t(Bytes));
}

void UArrayProperty::CopyAllElements(uint8_t* Dest, const uint8_t* Source, UObject* Owner)
{
    for (int32_t I = 0; I < ElementCount; ++I)
        CopyOneElement(Dest + I * ElementBytes, Source + I * ElementBytes, Owner, -1);
}

void UArrayProperty::DestroyElements(uint8_t* Value)
{
    // A property declared in a class and not yet linked has no value yet.
    if (ValueOffset == 0 && Outer && Outer->IsA(UClass::StaticClass()))
        return;
    for (int32_t I = 0; I < ElementCount; ++I)
        EmptyArray(Value + I * ElementBytes);
}

// ---------------------------------------------------------------------------
// Struct.

void UStructProperty::SerializeContents(FSerializer& Ar)
{
    UProperty::SerializeContents(Ar);
    UObject* Struct = StructType;
    Ar.TransferObjectRef(Struct);
    if (Struct && !Struct->IsA(UStruct::StaticClass()))
    {
        Ar.Error = 1;
        Struct = nullptr;
    }
    StructType = static_cast<UStruct*>(Struct);
    // Streams below this version carry no member list. CopyOneElement uses a member slot as an
    // index into these names.
    if (Ar.Version >= 175)
    {
        int32_t Count = ReplicatedMembers.Num();
        SerializeCompactIndex(Ar, Count);
        if (Ar.IsLoading())
        {
            const int64_t Left = ObjStream::BytesLeft(Ar);
            ReplicatedMembers.Empty();
            // The old list is already gone at this point, so a refused count leaves it empty. At
            // most 32767 names are accepted, and no more than one for each byte left.
            if (Ar.Error || Count < 0 || Count > 0x7FFF || (Left >= 0 && Count > Left))
            {
                Ar.Error = 1;
                return;
            }
            if (Count > 0)
                ReplicatedMembers.AddZeroed(Count);
        }
        for (FName& Member : ReplicatedMembers)
            Ar.TransferName(Member);
    }
}

int32_t UStructProperty::GetAlignment()
{
    return StructType ? StructType->GetStructAlignment(0) : 4;
}

// A struct counts as plain when its DestroyChain is empty; linking uses the same chain to decide
// on PropNeedsConstruct. With no struct type the answer is no.
bool UStructProperty::HasPlainValue()
{
    return StructType && !StructType->DestroyChain;
}

int32_t UStructProperty::LinkValueOffset(FSerializer& Ar, UProperty*)
{
    if (!StructType)
        return LinkAtAlignment(0, 1);
    // The struct is requested before its size, alignment and DestroyChain are read below.
    Ar.RequestObjectLoad(StructType);
    const int32_t Size = StructType->GetValueBlockSize();
    // Parameters that are out parameters or have several elements, return values excepted, take
    // pointer alignment and keep the struct's unrounded size.
    const bool ByAddress = (PropFlags & PropParameter) && !(PropFlags & PropReturnValue) &&
                           ((PropFlags & PropOutParameter) || ElementCount > 1);
    int32_t Padding;
    if (ByAddress)
    {
        Padding = LinkAtAlignment(Size, int32_t(alignof(void*)));
    }
    else
    {
        const int32_t Alignment = StructType->GetStructAlignment(0);
        // Rounding up keeps the next element aligned: size 10 at alignment 4 becomes (10 + 3) / 4
        // * 4 = 12. The 2 bytes added are counted in the returned padding. An alignment of 0 or 1
        // skips the division.
        const int32_t Rounded = Alignment > 1 ? (Size + Alignment - 1) / Alignment * Alignment : Size;
        Padding = LinkAtAlignment(Rounded, Alignment) + (Rounded - Size);
    }
    if (!(PropFlags & PropNativeOnly) && StructType->DestroyChain)
        PropFlags |= PropNeedsConstruct;
    return Padding;
}

int32_t UStructProperty::ClearDestroyedReferences(uint8_t* Value)
{
    if (!StructType)
        return 0;
    int32_t Cleared = 0;
    for (int32_t I = 0; I < ElementCount; ++I)
        Cleared |= StructType->ClearDestroyedReferences(Value + I * ElementBytes);
    return Cleared;
}

int32_t UStructProperty::IdenticalValues(const uint8_t* A, const uint8_t* B)
{
    return StructType ? UStruct::ValuesIdentical(StructType, A, B) : 1;
}

void UStructProperty::SerializeValue(FSerializer& Ar, uint8_t* Element, int32_t SizeLimit)
{
    if (!StructType)
        return;
    const FName StructName = StructType->GetFName();
    // Vector, rotator and color keep the binary form in every version, so both directions must
    // agree on these names. Archives that neither load nor save also take the binary path.
    const bool Tagged = (Ar.IsLoading() || Ar.IsSaving()) && Ar.Version > 117 && StructName != FName(NAME_Vector) &&
                        StructName != FName(NAME_Rotator) && StructName != FName(NAME_Color);
    if (Tagged)
    {
        StructType->SerializeTaggedValues(Ar, Element, nullptr);
    }
    else
    {
        Ar.RequestObjectLoad(StructType);
        StructType->SerializeBinaryProperties(Ar, Element, SizeLimit);
    }
}

int32_t UStructProperty::NetSerializeValue(FSerializer& Ar, UPackageMap* Map, uint8_t* Element, int32_t Carried,
                                           int32_t MemberSlot)
{
    return NetSerializeStructValue(this, Ar, Map, Element, Carried, MemberSlot);
}

void UStructProperty::CopyOneElement(uint8_t* Dest, const uint8_t* Source, UObject* Owner, int32_t MemberSlot)
{
    if (!StructType || Dest == Source)
        return;
    // A slot within ReplicatedMembers copies only the member with that name; any other number,
    // such as -1, copies the whole struct. With two names listed, slot 1 picks the second and slot
    // 2 copies everything.
    const bool OneMember = MemberSlot >= 0 && MemberSlot < ReplicatedMembers.Num();
    for (FPropertyIterator It(StructType); It; ++It)
        if (!OneMember || It->GetFName() == ReplicatedMembers[MemberSlot])
            It->CopyAllElements(Dest + It->ValueOffset, Source + It->ValueOffset, Owner);
}

void UStructProperty::CopyAllElements(uint8_t* Dest, const uint8_t* Source, UObject* Owner)
{
    for (int32_t I = 0; I < ElementCount; ++I)
        CopyOneElement(Dest + I * ElementBytes, Source + I * ElementBytes, Owner, -1);
}

void UStructProperty::DestroyElements(uint8_t* Value)
{
    if (!StructType)
        return;
    for (int32_t I = 0; I < ElementCount; ++I)
        UStruct::DestroyPropertyValues(StructType, Value + I * ElementBytes);
}

// ---------------------------------------------------------------------------
// Fixed array: FixedCount elements of ElementProperty in place.

void UFixedArrayProperty::SerializeContents(FSerializer& Ar)
{
    UProperty::SerializeContents(Ar);
    TransferPropertyRef(Ar, ElementProperty);
    ObjStream::Number(Ar, FixedCount);
    // Rejected counts become 0, which turns the loops over the elements into no-ops. 65535 is the
    // largest count accepted from a stream.
    if (Ar.IsLoading() && (FixedCount < 0 || FixedCount > 0xFFFF))
    {
        Ar.Error = 1;
        FixedCount = 0;
    }
}

int32_t UFixedArrayProperty::GetAlignment()
{
    return ElementProperty ? ElementProperty->GetAlignment() : 4;
}

bool UFixedArrayProperty::HasPlainValue()
{
    return ElementProperty && ElementProperty->HasPlainValue();
}

int32_t UFixedArrayProperty::LinkValueOffset(FSerializer& Ar, UProperty*)
{
    LinkInner(Ar, this, ElementProperty);
    if (!ElementProperty)
        return LinkAtAlignment(0, 1);
    // Unlike a dynamic array, this one has no storage of its own, so the flag simply follows the
    // element.
    if (!(PropFlags & PropNativeOnly) && ElementProperty->NeedsConstruct())
        PropFlags |= PropNeedsConstruct;
    const int64_t Bytes = int64_t(ElementProperty->ElementBytes) * FixedCount;
    return LinkAtAlignment(Bytes > INT32_MAX / 4 ? 0 : int32_t(Bytes), GetAlignment());
}

int32_t UFixedArrayProperty::ClearDestroyedReferences(uint8_t* Value)
{
    if (!ElementProperty)
        return 0;
    int32_t Cleared = 0;
    for (int32_t I = 0; I < ElementCount; ++I)
        for (int32_t J = 0; J < FixedCount; ++J)
            Cleared |=
                ElementProperty->ClearDestroyedReferences(Value + I * ElementBytes + J * ElementProperty->ElementBytes);
    return Cleared;
}

int32_t UFixedArrayProperty::IdenticalValues(const uint8_t* A, const uint8_t* B)
{
    if (!ElementProperty)
        return 1;
    for (int32_t J = 0; J < FixedCount; ++J)
    {
        const int32_t Offset = J * ElementProperty->ElementBytes;
        // A null B is passed on as null, so that each item is compared with its own kind's
        // default.
        if (!ElementProperty->IdenticalValues(A + Offset, B ? B + Offset : nullptr))
            return 0;
    }
    return 1;
}

void UFixedArrayProperty::SerializeValue(FSerializer& Ar, uint8_t* Element, int32_t SizeLimit)
{
    if (!ElementProperty)
        return;
    const int32_t Limit = SizeLimit > 0 && FixedCount > 0 ? SizeLimit / FixedCount : 0;
    // No count is streamed, since FixedCount belongs to the property's description; both sides
    // need the same description.
    for (int32_t J = 0; J < FixedCount && !Ar.Error; ++J)
        ElementProperty->SerializeValue(Ar, Element + J * ElementProperty->ElementBytes, Limit);
}

void UFixedArrayProperty::CopyOneElement(uint8_t* Dest, const uint8_t* Source, UObject*, int32_t)
{
    if (!ElementProperty || Dest == Source)
        return;
    for (int32_t J = 0; J < FixedCount; ++J)
        ElementProperty->CopyAllElements(Dest + J * ElementProperty->ElementBytes,
                                         Source + J * ElementProperty->ElementBytes, nullptr);
}

void UFixedArrayProperty::CopyAllElements(uint8_t* Dest, const uint8_t* Source, UObject* Owner)
{
    for (int32_t I = 0; I < ElementCount; ++I)
        CopyOneElement(Dest + I * ElementBytes, Source + I * ElementBytes, Owner, -1);
}

void UFixedArrayProperty::DestroyElements(uint8_t* Value)
{
    if (!ElementProperty)
        return;
    for (int32_t I = 0; I < ElementCount; ++I)
        for (int32_t J = 0; J < FixedCount; ++J)
            ElementProperty->DestroyElements(Value + I * ElementBytes + J * ElementProperty->ElementBytes);
}

// ---------------------------------------------------------------------------
// Map: linked and streamed as a description only.

void UMapProperty::SerializeContents(FSerializer& Ar)
{
    UProperty::SerializeContents(Ar);
    TransferPropertyRef(Ar, KeyProperty);
    TransferPropertyRef(Ar, ValueProperty);
}

// Key and value are linked independently, so a loop in one cuts off only that one. The size is
// that of the map header, whatever the two types are.
int32_t UMapProperty::LinkValueOffset(FSerializer& Ar, UProperty*)
{
    LinkInner(Ar, this, KeyProperty);
    LinkInner(Ar, this, ValueProperty);
    if (!(PropFlags & PropNativeOnly))
        PropFlags |= PropNeedsConstruct;
    return LinkAtAlignment(int32_t(sizeof(FScriptMapValue)), int32_t(alignof(FScriptMapValue)));
}
