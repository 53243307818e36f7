// The scalar property kinds (byte, int, bool, float, double, name, string) and
// the reference kinds (object, class, delegate): linking, comparison,
// streaming, network form, copying and destruction.

#include "object/objects/Property.h"

#include "core/Serializer.h"
#include "object/objects/Class.h"
#include "object/objects/LoaderSeams.h"
#include "object/objects/StreamForms.h"

#include <cstring>
#include <type_traits>

// Implements the kinds at which the recursion through containers ends: their methods treat a raw
// value address as the matching C++ type and compare, stream, copy or clear it there. Linking
// comes first and settles size, alignment, the need for construction and, for bools, the bit
// within a word. In comparisons a null second value stands for the kind's zero or empty default.
// Network methods return the carried number unchanged, except that an object reference which
// cannot be streamed gives -2. The Owner passed to the copy methods matters to objects and
// delegates, which may store something other than the source reference for it.
MG_IMPLEMENT_CLASS(UByteProperty)
MG_IMPLEMENT_CLASS(UIntProperty)
MG_IMPLEMENT_CLASS(UBoolProperty)
MG_IMPLEMENT_CLASS(UFloatProperty)
MG_IMPLEMENT_CLASS(UDoubleProperty)
MG_IMPLEMENT_CLASS(UNameProperty)
MG_IMPLEMENT_CLASS(UStrProperty)
MG_IMPLEMENT_CLASS(UObjectProperty)
MG_IMPLEMENT_CLASS(UClassProperty)
MG_IMPLEMENT_CLASS(UDelegateProperty)

namespace
{
// A typed loaded reference: anything that is not of Required becomes none.
void TransferReference(FSerializer& Ar, UObject*& Object, UClass* Required)
{
    Ar.TransferObjectRef(Object);
    // A mismatch is not an error, so loading goes on with the reference empty. The check is
    // limited to loading so that saving does not alter the live value; a null Required accepts any
    // type.
    if (Ar.IsLoading() && Object && Required && !Object->IsA(Required))
        Object = nullptr;
}

// The bytes of ElementCount elements of a plain kind.
void CopyPlain(uint8_t* Dest, const uint8_t* Source, int32_t Bytes)
{
    if (Dest != Source)
        std::memmove(Dest, Source, size_t(Bytes));
}
} // namespace

// ---------------------------------------------------------------------------
// Byte.

void UByteProperty::SerializeContents(FSerializer& Ar)
{
    UProperty::SerializeContents(Ar);
    ObjStream::TypedRef(Ar, EnumType);
}

int32_t UByteProperty::LinkValueOffset(FSerializer& Ar, UProperty*)
{
    // The network form later reads the enum's name count, so the enum is requested at link time.
    if (EnumType)
        Ar.RequestObjectLoad(EnumType);
    return LinkAtAlignment(int32_t(sizeof(uint8_t)), 1);
}

int32_t UByteProperty::IdenticalValues(const uint8_t* A, const uint8_t* B)
{
    return *A == (B ? *B : 0);
}

void UByteProperty::SerializeValue(FSerializer& Ar, uint8_t* Element, int32_t)
{
    Ar.TransferBytes(Element, 1);
}

int32_t UByteProperty::NetSerializeValue(FSerializer& Ar, UPackageMap*, uint8_t* Element, int32_t Carried, int32_t)
{
    // The width is derived from the enum and not sent, so both ends must know the same number of
    // names or the rest of the stream is misread.
    const int32_t Bits = EnumType ? BitsForCount(uint32_t(EnumType->EnumNames.Num())) : 8;
    Ar.TransferBits(Element, Bits);
    return Carried;
}

void UByteProperty::CopyOneElement(uint8_t* Dest, const uint8_t* Source, UObject*, int32_t)
{
    *Dest = *Source;
}

void UByteProperty::CopyAllElements(uint8_t* Dest, const uint8_t* Source, UObject*)
{
    CopyPlain(Dest, Source, GetValueBytes());
}

// ---------------------------------------------------------------------------
// The plain kinds: int, float, double and name.

template <class T>
int32_t TPlainProperty<T>::LinkValueOffset(FSerializer&, UProperty*)
{
    return LinkAtAlignment(int32_t(sizeof(T)), int32_t(alignof(T)));
}

template <class T>
int32_t TPlainProperty<T>::IdenticalValues(const uint8_t* A, const uint8_t* B)
{
    // Floating-point values follow ==: 0.0 and -0.0 count as identical, while a NaN differs even
    // from itself.
    return ValueAt<T>(A) == (B ? ValueAt<T>(B) : T());
}

template <class T>
void TPlainProperty<T>::SerializeValue(FSerializer& Ar, uint8_t* Element, int32_t)
{
    // The choice is made at compile time, so the number path is never instantiated for FName.
    if constexpr (std::is_same_v<T, FName>)
        Ar.TransferName(ValueAt<FName>(Element));
    else
        ObjStream::Number(Ar, ValueAt<T>(Element));
}

template <class T>
int32_t TPlainProperty<T>::NetSerializeValue(FSerializer& Ar, UPackageMap*, uint8_t* Element, int32_t Carried, int32_t)
{
    // The qualified call stays with this template's version even where a derived class overrides
    // SerializeValue.
    TPlainProperty<T>::SerializeValue(Ar, Element, 0);
    return Carried;
}

template <class T>
void TPlainProperty<T>::CopyOneElement(uint8_t* Dest, const uint8_t* Source, UObject*, int32_t)
{
    CopyPlain(Dest, Source, int32_t(sizeof(T)));
}

template <class T>
void TPlainProperty<T>::CopyAllElements(uint8_t* Dest, const uint8_t* Source, UObject*)
{
    CopyPlain(Dest, Source, GetValueBytes());
}

// The template bodies are defined only here, so other source files link against these
// instantiations; a further value type needs its own line.
template class TPlainProperty<int32_t>;
template class TPlainProperty<float>;
template class TPlainProperty<double>;
template class TPlainProperty<FName>;

// ---------------------------------------------------------------------------
// Bool: one bit (Mask) of a shared 32-bit word.

void UBoolProperty::SetValue(uint8_t* Element, bool Value) const
{
    // Other bools may live in the same word, so only the Mask bit is changed.
    uint32_t& Word = ValueAt<uint32_t>(Element);
    Word = Value ? (Word | Mask) : (Word & ~Mask);
}

void UBoolProperty::SerializeContents(FSerializer& Ar)
{
    UProperty::SerializeContents(Ar);
    // Packages never hold the mask (linking recomputes it); size and reference walks see it.
    if (!Ar.IsLoading() && !Ar.IsSaving())
        ObjStream::Number(Ar, Mask);
}

int32_t UBoolProperty::LinkValueOffset(FSerializer&, UProperty* Previous)
{
    UBoolProperty* PreviousBool = Previous ? Cast<UBoolProperty>(Previous) : nullptr;
    // Packing is limited to properties whose owner can have defaults; elsewhere each bool gets a
    // word of its own.
    const bool OwnerPacks =
        Outer && Outer->IsA(UField::StaticClass()) && static_cast<UField*>(Outer)->CanHaveDefaults();
    // The test fails once the previous bool holds bit 31, as shifting would then give 0. A run of
    // 33 bools therefore fills one word and starts a second.
    if (PreviousBool && OwnerPacks && (PreviousBool->Mask & 0x7FFFFFFFu))
    {
        ElementBytes = int32_t(sizeof(uint32_t));
        ValueOffset = PreviousBool->ValueOffset;
        Mask = PreviousBool->Mask << 1;
        // The word is already laid out, so -1 is returned in place of LinkAtAlignment's result.
        return -1;
    }
    Mask = 1;
    return LinkAtAlignment(int32_t(sizeof(uint32_t)), int32_t(alignof(uint32_t)));
}

int32_t UBoolProperty::IdenticalValues(const uint8_t* A, const uint8_t* B)
{
    const uint32_t WordA = ValueAt<uint32_t>(A);
    // Neighbouring bits are masked out: with Mask 4, words 5 and 7 differ only in bit 1 and count
    // as identical.
    return B ? ((WordA ^ ValueAt<uint32_t>(B)) & Mask) == 0 : (WordA & Mask) == 0;
}

void UBoolProperty::SerializeValue(FSerializer& Ar, uint8_t* Element, int32_t)
{
    // The value travels as a whole byte through a local copy, so neighbouring bools never reach
    // the stream. Any nonzero byte loads as true.
    uint8_t Byte = GetValue(Element) ? 1 : 0;
    ObjStream::Number(Ar, Byte);
    if (Ar.IsLoading())
        SetValue(Element, Byte != 0);
}

int32_t UBoolProperty::NetSerializeValue(FSerializer& Ar, UPackageMap*, uint8_t* Element, int32_t Carried, int32_t)
{
    uint8_t Bit = GetValue(Element) ? 1 : 0;
    Ar.TransferBits(&Bit, 1);
    if (Ar.IsLoading())
        SetValue(Element, (Bit & 1) != 0);
    return Carried;
}

void UBoolProperty::CopyOneElement(uint8_t* Dest, const uint8_t* Source, UObject*, int32_t)
{
    // Copying the raw word would overwrite the other bools that share it.
    SetValue(Dest, GetValue(Source));
}

void UBoolProperty::CopyAllElements(uint8_t* Dest, const uint8_t* Source, UObject*)
{
    for (int32_t I = 0; I < ElementCount; ++I)
        CopyOneElement(Dest + I * ElementBytes, Source + I * ElementBytes, nullptr, -1);
}

// ---------------------------------------------------------------------------
// Double: linked at its class's alignment.

int32_t UDoubleProperty::LinkValueOffset(FSerializer&, UProperty*)
{
    return LinkAtAlignment(int32_t(sizeof(double)), GetAlignment());
}

int32_t UDoubleProperty::GetAlignment()
{
    return int32_t(alignof(double));
}

// ---------------------------------------------------------------------------
// String.

int32_t UStrProperty::LinkValueOffset(FSerializer&, UProperty*)
{
    // A string owns its text, and this flag makes array copies go through CopyOneElement instead
    // of duplicating the raw bytes.
    if (!(PropFlags & PropNativeOnly))
        PropFlags |= PropNeedsConstruct;
    return LinkAtAlignment(int32_t(sizeof(FString)), int32_t(alignof(FString)));
}

int32_t UStrProperty::IdenticalValues(const uint8_t* A, const uint8_t* B)
{
    const FString& Text = ValueAt<FString>(A);
    // Case is ignored, so "Door" and "door" are identical and a change of case alone is not seen
    // as a difference.
    return B ? Text.MatchesNoCase(ValueAt<FString>(B)) : Text.Len() == 0;
}

void UStrProperty::SerializeValue(FSerializer& Ar, uint8_t* Element, int32_t)
{
    Ar << ValueAt<FString>(Element);
}

int32_t UStrProperty::NetSerializeValue(FSerializer& Ar, UPackageMap*, uint8_t* Element, int32_t Carried, int32_t)
{
    Ar << ValueAt<FString>(Element);
    return Carried;
}

void UStrProperty::CopyOneElement(uint8_t* Dest, const uint8_t* Source, UObject*, int32_t)
{
    if (Dest != Source)
        ValueAt<FString>(Dest) = ValueAt<FString>(Source);
}

void UStrProperty::CopyAllElements(uint8_t* Dest, const uint8_t* Source, UObject*)
{
    for (int32_t I = 0; I < ElementCount; ++I)
        CopyOneElement(Dest + I * ElementBytes, Source + I * ElementBytes, nullptr, -1);
}

void UStrProperty::DestroyElements(uint8_t* Value)
{
    for (int32_t I = 0; I < ElementCount; ++I)
        ValueAt<FString>(Value + I * ElementBytes).Empty();
}

// ---------------------------------------------------------------------------
// Object and class references.

void UObjectProperty::SerializeContents(FSerializer& Ar)
{
    UProperty::SerializeContents(Ar);
    ObjStream::TypedRef(Ar, ObjectClass);
}

int32_t UObjectProperty::ClearDestroyedReferences(uint8_t* Value)
{
    int32_t Cleared = 0;
    for (int32_t I = 0; I < ElementCount; ++I)
    {
        UObject*& Reference = ValueAt<UObject*>(Value + I * ElementBytes);
        // Only references to objects being destroyed are dropped. The result is 1 if at least one
        // was, which lets containers combine results with a bitwise or.
        if (Reference && Reference->IsBeingDestroyed())
        {
            Reference = nullptr;
            Cleared = 1;
        }
    }
    return Cleared;
}

int32_t UObjectProperty::LinkValueOffset(FSerializer& Ar, UProperty*)
{
    if (ObjectClass)
        Ar.RequestObjectLoad(ObjectClass);
    // This flag later decides whether a copy shares the object or duplicates it for the new owner.
    if (((PropFlags & PropInstanced) && (PropFlags & PropOwnedRef)) ||
        (ObjectClass && (ObjectClass->ClassBits & CLASS_ConstructRefs)))
        PropFlags |= PropNeedsConstruct;
    return LinkAtAlignment(int32_t(sizeof(UObject*)), int32_t(alignof(UObject*)));
}

int32_t UObjectProperty::IdenticalValues(const uint8_t* A, const uint8_t* B)
{
    // Identity is compared, not content: two separate objects with equal values differ.
    return ValueAt<UObject*>(A) == (B ? ValueAt<UObject*>(B) : nullptr);
}

void UObjectProperty::SerializeValue(FSerializer& Ar, uint8_t* Element, int32_t)
{
    TransferReference(Ar, ValueAt<UObject*>(Element), ObjectClass);
}

int32_t UObjectProperty::NetSerializeValue(FSerializer& Ar, UPackageMap* Map, uint8_t* Element, int32_t Carried,
                                           int32_t)
{
    return StreamObjectThroughMap(Map, Ar, ObjectClass, ValueAt<UObject*>(Element)) ? Carried : -2;
}

UObject* UObjectProperty::DuplicateInstance(UObject* Source, UObject* Owner)
{
    // Instanced sub-objects can refer to further instanced sub-objects; a
    // cycle among them must not copy forever.
    constexpr int32_t MaxInstanceDepth = 64;
    // Depth counts calls that are open inside one another, which happens when making a copy leads
    // to copying further instanced references. With 64 open, the next one returns null.
    static int32_t Depth = 0;
    if (!Source || Depth >= MaxInstanceDepth)
        return nullptr;
    ++Depth;
    // The copy has the source's class but is placed in Owner's outer, which makes it a sibling of
    // Owner.
    UObject* Copy = UObject::MakeObject(Source->GetClass(), Owner->GetOuter(), FName(), 0, Source, nullptr, Owner);
    --Depth;
    if (Copy)
        UObject::RunNativeConstructor(Copy);
    return Copy;
}

void UObjectProperty::CopyOneElement(uint8_t* Dest, const uint8_t* Source, UObject* Owner, int32_t)
{
    UObject* Value = ValueAt<UObject*>(Source);
    // Without an owner the reference is shared as it is. If duplication fails, the destination
    // receives null and not the source object.
    if (Value && Owner && NeedsConstruct())
        Value = DuplicateInstance(Value, Owner);
    ValueAt<UObject*>(Dest) = Value;
}

void UObjectProperty::CopyAllElements(uint8_t* Dest, const uint8_t* Source, UObject* Owner)
{
    // Duplication has to go element by element; otherwise the pointers are moved as one block.
    if (Owner && NeedsConstruct())
    {
        for (int32_t I = 0; I < ElementCount; ++I)
            CopyOneElement(Dest + I * ElementBytes, Source + I * ElementBytes, Owner, -1);
        return;
    }
    CopyPlain(Dest, Source, GetValueBytes());
}

void UClassProperty::SerializeContents(FSerializer& Ar)
{
    UObjectProperty::SerializeContents(Ar);
    ObjStream::TypedRef(Ar, BaseClass);
}

// ---------------------------------------------------------------------------
// Delegate: {object, function name}.

void UDelegateProperty::SerializeContents(FSerializer& Ar)
{
    UProperty::SerializeContents(Ar);
    ObjStream::TypedRef(Ar, SignatureFunction);
}

int32_t UDelegateProperty::ClearDestroyedReferences(uint8_t* Value)
{
    int32_t Cleared = 0;
    for (int32_t I = 0; I < ElementCount; ++I)
    {
        FScriptDelegate& Delegate = ValueAt<FScriptDelegate>(Value + I * ElementBytes);
        if (Delegate.Object && Delegate.Object->IsBeingDestroyed())
        {
            Delegate.Object = nullptr;
            // The name is reset with the object, so that the delegate equals an unbound one again.
            Delegate.FunctionName = FName();
            Cleared = 1;
        }
    }
    return Cleared;
}

int32_t UDelegateProperty::LinkValueOffset(FSerializer&, UProperty*)
{
    // Needed although a delegate owns nothing: it keeps arrays from copying delegates as raw
    // bytes, which would skip the rebinding in CopyOneElement.
    PropFlags |= PropNeedsConstruct;
    return LinkAtAlignment(int32_t(sizeof(FScriptDelegate)), int32_t(alignof(FScriptDelegate)));
}

int32_t UDelegateProperty::IdenticalValues(const uint8_t* A, const uint8_t* B)
{
    const FScriptDelegate& Delegate = ValueAt<FScriptDelegate>(A);
    // Against the default only the object counts; a function name left without an object still
    // reads as unbound.
    if (!B)
        return Delegate.Object == nullptr;
    const FScriptDelegate& Other = ValueAt<FScriptDelegate>(B);
    return Delegate.Object == Other.Object && Delegate.FunctionName == Other.FunctionName;
}

void UDelegateProperty::SerializeValue(FSerializer& Ar, uint8_t* Element, int32_t)
{
    FScriptDelegate& Delegate = ValueAt<FScriptDelegate>(Element);
    Ar.TransferObjectRef(Delegate.Object);
    Ar.TransferName(Delegate.FunctionName);
}

int32_t UDelegateProperty::NetSerializeValue(FSerializer& Ar, UPackageMap*, uint8_t* Element, int32_t Carried, int32_t)
{
    // The package map is not used: the network form is the same as the stored one, and -2 is never
    // returned.
    SerializeValue(Ar, Element, 0);
    return Carried;
}

void UDelegateProperty::CopyOneElement(uint8_t* Dest, const uint8_t* Source, UObject* Owner, int32_t)
{
    const FScriptDelegate& From = ValueAt<FScriptDelegate>(Source);
    FScriptDelegate& To = ValueAt<FScriptDelegate>(Dest);
    To.FunctionName = From.FunctionName;
    // Delegates bound in class defaults are bound again to each new instance.
    UClass* BoundClass = From.Object ? Cast<UClass>(From.Object) : nullptr;
    // If the source is bound to a class and Owner is an instance of it or of a subclass, the copy
    // calls Owner. In all other cases the bound object is kept.
    if (Owner && BoundClass && Owner->IsA(BoundClass))
        To.Object = Owner;
    else
        To.Object = From.Object;
}

void UDelegateProperty::CopyAllElements(uint8_t* Dest, const uint8_t* Source, UObject* Owner)
{
    for (int32_t I = 0; I < ElementCount; ++I)
        CopyOneElement(Dest + I * ElementBytes, Source + I * ElementBytes, Owner, -1);
}

// A delegate only refers to its object and does not own it, so there is nothing to release.
void UDelegateProperty::DestroyElements(uint8_t*)
{
}
