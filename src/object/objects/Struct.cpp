// UStruct: children, linking, alignment, untagged and tagged values, and the
// struct's own stream format.

#include "object/objects/Field.h"

#include "core/Serializer.h"
#include "object/objects/Class.h"
#include "object/objects/GarbageCollection.h"
#include "object/objects/LoaderSeams.h"
#include "object/objects/ObjectLog.h"
#include "object/objects/ObjectNames.h"
#include "object/objects/PlainValueRuns.h"
#include "object/objects/Property.h"
#include "object/objects/StreamForms.h"
#include "object/objects/StructRedirects.h"
#include "platform/win32/TextFormat.h"

#include <cstring>

// Lays out the values of a struct, moves them through streams and loads the struct itself.
// LinkProperties places the properties and threads them onto four chains; tag lookup, destruction
// and reference clearing walk those chains, so linking has to come first. Tagged saving measures a
// value with FTagSizeCounter, writes an FPropertyTag and then the value; loading uses the tag's
// size to step over whatever no longer fits. SerializeContents reads the children and bytecode and
// links at the end of a successful load. Bad data is reported through the stream's Error flag,
// which the loops check to stop early.
MG_IMPLEMENT_CLASS(UStruct)

namespace
{
constexpr int32_t NativeTypeNameLength = 512;
char16_t GNativeTypeName[NativeTypeNameLength];

// Works in 64 bits and clamps to INT32_MAX, so huge sizes cannot wrap to negative. AlignUp(13, 4)
// is (13 + 3) / 4 * 4 = 16; an alignment of 1 or less leaves just the clamp.
int32_t AlignUp(int64_t Value, int32_t Alignment)
{
    if (Alignment > 1)
        Value = (Value + Alignment - 1) / Alignment * Alignment;
    return Value > INT32_MAX ? INT32_MAX : int32_t(Value);
}

// Structs and arrays count whatever they contain, since a reference may sit inside them.
bool IsReferenceKind(UProperty* Property)
{
    return Property->IsA(UStructProperty::StaticClass()) || Property->IsA(UObjectProperty::StaticClass()) ||
           Property->IsA(UArrayProperty::StaticClass()) || Property->IsA(UDelegateProperty::StaticClass());
}

// Whether a property's values are left out of a stream.
bool SkippedInStream(const UProperty* Property, const FSerializer& Ar)
{
    // The untagged form stores no names, so reader and writer must leave out the same properties;
    // both ask here.
    return (Property->PropFlags & PropNativeOnly) || ((Property->PropFlags & PropTransient) && Ar.Persistent);
}

// Leaves the reader at the end of a value that started at Start and is Size
// bytes long, whatever its reading consumed; a size that runs past what a
// position can hold is a broken stream, never an overflowing sum.
void EndValueAt(FSerializer& Ar, int32_t Start, int32_t Size)
{
    if (Start < 0 || Ar.Error)
        return;
    // A value at 100 with size 12 ends at 112: a reader that stopped at 108 is moved forward, one
    // that ran to 116 is moved back.
    const int64_t End = int64_t(Start) + int64_t(Size);
    if (Size < 0 || End > INT32_MAX)
    {
        Ar.Error = 1;
        return;
    }
    if (Ar.GetPosition() != End)
        Ar.SetPosition(int32_t(End));
}

// Skips Count bytes of a loading stream; false (and the error flag) when the
// stream cannot supply them.
bool SkipBytes(FSerializer& Ar, int32_t Count)
{
    // When the stream cannot tell how much is left (-1), reading goes ahead and the Error flag
    // ends the loop.
    const int64_t Left = ObjStream::BytesLeft(Ar);
    if (Count < 0 || (Left >= 0 && Count > Left))
    {
        Ar.Error = 1;
        return false;
    }
    uint8_t Scratch[256];
    while (Count > 0 && !Ar.Error)
    {
        // 600 bytes are read and dropped in steps of 256, 256 and 88.
        const int32_t Step = Count < int32_t(sizeof(Scratch)) ? Count : int32_t(sizeof(Scratch));
        Ar.TransferBytes(Scratch, Step);
        Count -= Step;
    }
    return !Ar.Error;
}

// The counting stream that measures the stored size of one value: bytes
// count as they are, names and object references as the compact index the
// real stream would write for them.
class FTagSizeCounter final : public FSerializer
{
public:
    // A counter inside a counter (a struct value inside a tagged value)
    // measures against the stream that really writes.
    explicit FTagSizeCounter(FSerializer& InReal) : Real(WritingStream(InReal))
    {
        // SkippedInStream looks at Persistent, so a counter without this copy could count
        // transient struct members that the real stream leaves out.
        Saving = InReal.Saving;
        Persistent = InReal.Persistent;
        // Value forms depend on the version (structs are written whole
        // before 118): measure in the form that will be written.
        Version = InReal.Version;
        SecondVersion = InReal.SecondVersion;
    }
    void TransferBytes(void*, int32_t Count) override { Total += Count; }
    // Bits are rounded up to whole bytes: 1 bit counts 1, 9 bits count 2.
    void TransferBits(void*, int32_t BitCount) override { Total += (BitCount + 7) / 8; }
    void TransferBoundedInt(uint32_t&, uint32_t) override { Total += 4; }
    FSerializer& TransferObjectRef(UObject*& Object) override
    {
        // The size depends on the index the writing stream assigns: index 100 is above 0x3F and
        // takes two bytes.
        Total += ObjStream::CompactIndexBytes(Real.IndexOfObject(Object));
        return *this;
    }
    FSerializer& TransferName(FName& Name) override
    {
        Total += StoredNameBytes(Real, Name);
        return *this;
    }
    int32_t IndexOfName(FName Name) override { return Real.IndexOfName(Name); }
    int32_t IndexOfObject(UObject* Object) override { return Real.IndexOfObject(Object); }

    int32_t Total = 0;

private:
    static FSerializer& WritingStream(FSerializer& Stream)
    {
        FTagSizeCounter* Counter = dynamic_cast<FTagSizeCounter*>(&Stream);
        // Taking the inner counter's Real means that Real is never itself a counter, however
        // deeply values nest.
        return Counter ? Counter->Real : Stream;
    }

    FSerializer& Real;
};

// One property tag of the tagged form.
struct FPropertyTag
{
    FName Name;
    uint8_t Type = 0;
    bool Bit7 = false; // a bool's value, or "an array index follows"
    FName StructName;
    int32_t Size = 0;
    int32_t ArrayIndex = 0;

    // Five common sizes are implied by the code alone; the others add a byte, a word or four bytes
    // after it. Size 8 gives 0x50 and one byte, 300 gives 0x60 and a word, 70000 gives 0x70 and
    // four bytes. Size 0, as a bool has, also takes 0x50 and a zero byte.
    static uint8_t SizeCode(int32_t Size)
    {
        switch (Size)
        {
        case 1: return 0x00;
        case 2: return 0x10;
        case 4: return 0x20;
        case 12: return 0x30;
        case 16: return 0x40;
        default: return Size <= 255 ? 0x50 : Size <= 65535 ? 0x60 : 0x70;
        }
    }

    void Write(FSerializer& Ar)
    {
        Ar.TransferName(Name);
        const uint8_t Code = SizeCode(Size);
        // The info byte packs the type in bits 0 to 3, the size code in bits 4 to 6 and Bit7 on
        // top: type 2 with size 4 and no flag is 0x22. Read takes it apart the same way, so the
        // two must change together.
        uint8_t Info = uint8_t((Type & 0x0F) | Code | (Bit7 ? 0x80 : 0));
        ObjStream::Number(Ar, Info);
        if (Type == NAME_StructProperty)
            Ar.TransferName(StructName);
        if (Code == 0x50)
        {
            uint8_t Byte = uint8_t(Size);
            ObjStream::Number(Ar, Byte);
        }
        else if (Code == 0x60)
        {
            uint16_t Word = uint16_t(Size);
            ObjStream::Number(Ar, Word);
        }
        else if (Code == 0x70)
        {
            ObjStream::Number(Ar, Size);
        }
        if (Bit7 && Type != NAME_BoolProperty)
        {
            uint8_t Bytes[4];
            int32_t Count;
            // The top bits of the first byte tell the length: below 0x80 one byte, 0x80 to 0xBF
            // two, from 0xC0 four. Index 300 (0x12C) becomes 81 2C, and 20000 (0x4E20) becomes C0
            // 00 4E 20.
            if (ArrayIndex < 0x80)
            {
                Bytes[0] = uint8_t(ArrayIndex);
                Count = 1;
            }
            else if (ArrayIndex < 0x4000)
            {
                Bytes[0] = uint8_t(0x80 + (ArrayIndex >> 8));
                Bytes[1] = uint8_t(ArrayIndex);
                Count = 2;
            }
            else
            {
                Bytes[0] = uint8_t(0xC0 + ((ArrayIndex >> 24) & 0x3F));
                Bytes[1] = uint8_t(ArrayIndex >> 16);
                Bytes[2] = uint8_t(ArrayIndex >> 8);
                Bytes[3] = uint8_t(ArrayIndex);
                Count = 4;
            }
            Ar.TransferBytes(Bytes, Count);
        }
    }

    // False at the terminating None (or when the stream failed).
    bool Read(FSerializer& Ar)
    {
        Ar.TransferName(Name);
        // The terminator is a bare name, with no info byte after it.
        if (Name.IsNone() || Ar.Error)
            return false;
        uint8_t Info = 0;
        ObjStream::Number(Ar, Info);
        Type = Info & 0x0F;
        Bit7 = (Info & 0x80) != 0;
        if (Type == NAME_StructProperty)
            Ar.TransferName(StructName);
        switch (Info & 0x70)
        {
        case 0x00: Size = 1; break;
        case 0x10: Size = 2; break;
        case 0x20: Size = 4; break;
        case 0x30: Size = 12; break;
        case 0x40: Size = 16; break;
        case 0x50:
        {
            uint8_t Byte = 0;
            ObjStream::Number(Ar, Byte);
            Size = Byte;
            break;
        }
        case 0x60:
        {
            uint16_t Word = 0;
            ObjStream::Number(Ar, Word);
            Size = Word;
            break;
        }
        default: ObjStream::Number(Ar, Size); break;
        }
        // An absent index means element 0.
        ArrayIndex = 0;
        if (Bit7 && Type != NAME_BoolProperty)
        {
            uint8_t First = 0;
            ObjStream::Number(Ar, First);
            if (First < 0x80)
                ArrayIndex = First;
            else if (First < 0xC0)
            {
                uint8_t Next = 0;
                ObjStream::Number(Ar, Next);
                ArrayIndex = ((First & 0x7F) << 8) | Next;
            }
            else
            {
                uint8_t Next[3] = {};
                Ar.TransferBytes(Next, 3);
                // At most 30 bits are taken, so an index that was read is never negative and
                // callers need only check the upper bound.
                ArrayIndex = ((First & 0x3F) << 24) | (Next[0] << 16) | (Next[1] << 8) | Next[2];
            }
        }
        // Only the four-byte form can yield a negative size.
        if (Size < 0)
            Ar.Error = 1;
        return !Ar.Error;
    }
};

// Whether element Index of a property (plus an extra offset) lies inside the
// value block the struct describes. A property listed by a struct it does not
// belong to (bad data) can lie beyond it.
bool FitsBlock(UStruct* Struct, const UProperty* Property, int32_t Index, int32_t ExtraOffset = 0)
{
    // The sum is made in 64 bits. Offset 8, index 2 and 4-byte elements end at 8 + 12 = 20, which
    // must not exceed the block size. ExtraOffset is where a containing member starts when the
    // property belongs to a nested struct.
    const int64_t End = int64_t(Property->ValueOffset) + ExtraOffset + int64_t(Index + 1) * Property->ElementBytes;
    return Property->ValueOffset >= 0 && ExtraOffset >= 0 && End <= Struct->GetValueBlockSize();
}

UProperty* FindOnPropertyChain(UStruct* Struct, FName Name)
{
    // Relies on the chain LinkProperties built; with equal names the first on the chain wins.
    for (UProperty* Property = Struct->PropertyChain; Property; Property = Property->NextLinked)
        if (Property->GetFName() == Name)
            return Property;
    return nullptr;
}
} // namespace

// ---------------------------------------------------------------------------

UStruct::~UStruct()
{
    TearDownOnceInDestructor();
}

// Prepends, so the field added last is visited, and laid out, first. Field's Outer must be this
// struct, because the child walks stop at the first foreign one, and its old NextField link is
// overwritten.
void UStruct::AddChild(UField* Field)
{
    Field->NextField = FirstChild;
    FirstChild = Field;
}

void UStruct::TearDown()
{
    Bytecode.Empty();
    UField::TearDown();
}

void UStruct::CompleteRegistration()
{
    UField::CompleteRegistration();
    // SerializeContents transfers DeclaredName through the stream; here it is taken from the
    // object's own name.
    DeclaredName = Name;
}

UStruct* UStruct::GetParentForInheritance()
{
    return GetSuperStruct();
}

// A struct derives from itself, and a null on either side gives false. The walk ends only on a
// chain without cycles, which CheckLoadedBase enforces for loaded bases.
bool UStruct::DerivesFrom(const UStruct* Struct, const UStruct* Other)
{
    for (const UField* Candidate = Struct; Candidate; Candidate = Candidate->BaseField)
        if (Candidate == Other)
            return true;
    return false;
}

// All structs share one static buffer, so the text holds only until the next call; copy it to keep
// it.
const char16_t* UStruct::GetNativeTypeName()
{
    plat::FormatText(GNativeTypeName, NativeTypeNameLength, u"F%s", GetName());
    return GNativeTypeName;
}

// The largest alignment among the parent and the struct's own properties: a parent of 4 with
// members of 1 and 8 gives 8. Fresh skips the cached answer and measures again. A struct without
// parent or properties gives 0, which AlignUp treats as no rounding and the cache as not yet
// measured.
int32_t UStruct::GetStructAlignment(int32_t Fresh)
{
    if (!Fresh)
    {
        if (CachedAlignment)
            return CachedAlignment;
        if (Name == FName(NAME_Color))
            return CachedAlignment = 4;
    }
    // A struct that holds itself by value (only damaged package data can say
    // so) meets itself again below: while it is measured it answers 1, which
    // ends the walk.
    const int32_t Previous = CachedAlignment;
    CachedAlignment = 1;
    int32_t Alignment = 0;
    if (UStruct* Parent = GetParentForInheritance())
        Alignment = Parent->GetStructAlignment(0);
    for (UField* Child = FirstChild; Child && Child->Outer == this; Child = Child->NextField)
        if (IsPropertyField(Child))
        {
            const int32_t PropertyAlignment = static_cast<UProperty*>(Child)->GetAlignment();
            if (PropertyAlignment > Alignment)
                Alignment = PropertyAlignment;
        }
    // Either branch replaces the temporary 1. A fresh measurement restores the earlier cache
    // value, so it leaves no trace.
    CachedAlignment = Fresh ? Previous : Alignment;
    return Alignment;
}

// ---------------------------------------------------------------------------
// Linking.

void UStruct::LinkProperties(FSerializer& Ar, int32_t Relink)
{
    // With Relink the offsets and the block size are computed anew; without it the declared layout
    // stays. The chains are rebuilt in both cases.
    if (Relink)
    {
        ValueBlockSize = 0;
        if (UStruct* Parent = GetParentForInheritance())
        {
            // The parent's size is the starting point of this layout, so the parent is requested
            // before it is asked for.
            Ar.RequestObjectLoad(Parent);
            // Own values start behind the parent's rounded size: 13 bytes at alignment 4 make them
            // start from 16.
            if (const int32_t ParentSize = Parent->GetValueBlockSize())
                ValueBlockSize = AlignUp(ParentSize, Parent->GetStructAlignment(1));
        }
        UProperty* Previous = nullptr;
        for (UField* Child = FirstChild; Child && Child->Outer == this; Child = Child->NextField)
        {
            Ar.RequestObjectLoad(Child);
            if (!IsPropertyField(Child))
                continue;
            UProperty* Property = static_cast<UProperty*>(Child);
            // ValueBlockSize holds the end of what has been placed so far, and is updated after
            // each property before the next one is linked.
            Property->LinkValueOffset(Ar, Previous);
            const uint32_t Flags = Property->PropFlags;
            // A return value also carries the parameter flag but is held by value, so it is
            // excluded.
            const bool Parameter = (Flags & PropParameter) && !(Flags & PropReturnValue);
            if (Parameter && (Flags & PropOutParameter) && (Flags & PropConst))
                ObjectWarning(NAME_Error,
                              u"parameter %s of function %s::%s is of type out + const : this is not allowed",
                              Property->GetName(), Outer ? Outer->GetName() : u"None", GetName());
            // An array parameter takes the room of one pointer: ten 4-byte elements at offset 16
            // end the block at 24 with 8-byte pointers, not at 56. The warnings here only log;
            // linking goes on.
            if (Parameter && ((Flags & PropOutParameter) || Property->ElementCount >= 2))
            {
                // Passed by address: the block holds a pointer.
                ValueBlockSize = AlignUp(int64_t(Property->ValueOffset) + int64_t(sizeof(void*)), 1);
                if ((Flags & PropOptional) && Property->ElementCount < 2)
                    ObjectWarning(NAME_Error,
                                  u"parameter %s of function %s::%s is of type out + optional : this is not allowed",
                                  Property->GetName(), Outer ? Outer->GetName() : u"None", GetName());
            }
            else
            {
                // Alignment 1 rounds nothing; the call is made for its clamp to INT32_MAX.
                ValueBlockSize = AlignUp(
                    int64_t(Property->ValueOffset) + int64_t(Property->ElementBytes) * Property->ElementCount, 1);
            }
            Previous = Property;
        }
        // The tail is padded so that consecutive blocks stay aligned: 13 bytes at alignment 4
        // become 16. An empty struct stays 0.
        if (ValueBlockSize)
            ValueBlockSize = AlignUp(ValueBlockSize, GetStructAlignment(1));
    }
    else
    {
        // Offsets (and the bits of native bools) stay as declared.
        UProperty* Previous = nullptr;
        for (UField* Child = FirstChild; Child && Child->Outer == this; Child = Child->NextField)
        {
            if (!IsPropertyField(Child))
                continue;
            UProperty* Property = static_cast<UProperty*>(Child);
            const int32_t SavedOffset = Property->ValueOffset;
            UBoolProperty* Bool = Cast<UBoolProperty>(Property);
            const uint32_t SavedMask = Bool ? Bool->Mask : 0;
            // LinkValueOffset runs for its other effects; the offset and bool mask it may change
            // are put back right after. ValueBlockSize is not touched on this path.
            Property->LinkValueOffset(Ar, Previous);
            Property->ValueOffset = SavedOffset;
            if (Bool)
                Bool->Mask = SavedMask;
            Previous = Property;
        }
    }

    PlainValueRuns::NoteLayoutChanged();
    // Each tail points at the link to fill next, first the chain's head, then the last property's
    // own link field. That keeps the iterator's order and needs no special case for the first
    // entry. A property can be on several chains, since each uses a different link. The closing
    // null also empties a chain that got no property.
    UProperty** LinkTail = &PropertyChain;
    UProperty** ReferenceTail = &ReferenceChain;
    UProperty** ConfigTail = &ConfigChain;
    UProperty** DestroyTail = &DestroyChain;
    for (TFieldIterator<UProperty> It(this); It; ++It)
    {
        UProperty* Property = *It;
        *LinkTail = Property;
        LinkTail = &Property->NextLinked;
        if (IsReferenceKind(Property))
        {
            *ReferenceTail = Property;
            ReferenceTail = &Property->NextReference;
        }
        if (Property->PropFlags & PropConfig)
        {
            *ConfigTail = Property;
            ConfigTail = &Property->NextConfig;
        }
        if (Property->PropFlags & PropNeedsConstruct)
        {
            *DestroyTail = Property;
            DestroyTail = &Property->NextConstructed;
        }
    }
    *LinkTail = *ReferenceTail = *ConfigTail = *DestroyTail = nullptr;
}

// ---------------------------------------------------------------------------
// Value blocks.

void UStruct::DestroyPropertyValues(UStruct* Struct, uint8_t* Data)
{
    // Only properties flagged PropNeedsConstruct are on this chain. Data must be a block laid out
    // by this struct's current link.
    for (UProperty* Property = Struct->DestroyChain; Property; Property = Property->NextConstructed)
        Property->DestroyElements(Data + Property->ValueOffset);
}

// Compares element by element and stops at the first difference. With B null each property is
// handed null and decides itself whether its value equals having no counterpart.
bool UStruct::ValuesIdentical(UStruct* Struct, const uint8_t* A, const uint8_t* B)
{
    for (TFieldIterator<UProperty> It(Struct); It; ++It)
        for (int32_t I = 0; I < It->ElementCount; ++I)
            if (!It->IdenticalValues(It->ElementIn(A, I), B ? It->ElementIn(B, I) : nullptr))
                return false;
    return true;
}

int32_t UStruct::ClearDestroyedReferences(uint8_t* Data)
{
    int32_t Cleared = 0;
    for (UProperty* Property = ReferenceChain; Property; Property = Property->NextReference)
        Cleared |= Property->ClearDestroyedReferences(Data + Property->ValueOffset);
    return Cleared;
}

// Values follow each other with no names or sizes, so property order alone gives the bytes their
// meaning. Limit is the stored size of the whole struct value, or 0 when unknown.
void UStruct::SerializeBinaryProperties(FSerializer& Ar, uint8_t* Data, int32_t Limit)
{
    // When the stream is a running reachability collector, it may deal with the block itself; if
    // it declines, the plain walk below does the work.
    if (FReachabilityStream* Collector = FReachabilityStream::Running(Ar))
        if (Collector->StreamValues(this, Data))
            return;
    const int32_t Start = Ar.GetPosition();
    const bool OldDecorationLayer = Ar.Version < 115 && Name == FName(NAME_DecorationLayer);
    // Before version 118 a stored struct may be shorter than today's, so reading stops at its
    // stored end and later members keep their values. A negative Start gives no position to
    // measure from, so no limit applies.
    const bool Limited = Ar.Version < 118 && Limit > 0 && Ar.IsLoading() && Start >= 0;
    for (TFieldIterator<UProperty> It(this); It; ++It)
    {
        UProperty* Property = *It;
        if (SkippedInStream(Property, Ar))
            continue;
        if (OldDecorationLayer && (TextEqualsNoCase(Property->GetName(), u"LitDirectional") ||
                                   TextEqualsNoCase(Property->GetName(), u"DisregardTerrainLighting")))
            continue; // older files lack them
        for (int32_t I = 0; I < Property->ElementCount; ++I)
        {
            // With Start 100 and Limit 8, a third 4-byte value would begin at 108 and is not read.
            // The break leaves one property only, but the position no longer moves, so the
            // following ones stop here too.
            if (Limited && Ar.GetPosition() >= Start + Limit)
                break;
            // Without tags there is no size to skip by, so a misplaced property fails the whole
            // stream.
            if (!FitsBlock(this, Property, I))
            {
                Ar.Error = 1;
                return;
            }
            Property->SerializeValue(Ar, Property->ElementIn(Data, I), 0);
            if (Ar.Error)
                return;
        }
    }
}

// Saving writes one tag per element that differs from the defaults; loading touches only what is
// tagged. Data must therefore already hold the defaults before loading, or the omitted values stay
// at whatever was there.
void UStruct::SerializeTaggedValues(FSerializer& Ar, uint8_t* Data, UClass* DefaultsClass)
{
    if (!Ar.IsLoading())
    {
        const uint8_t* Defaults = DefaultsClass ? DefaultsClass->GetDefaults() : nullptr;
        const int32_t DefaultsCount = DefaultsClass ? DefaultsClass->GetDefaultsCount() : 0;
        // A class is compared even without a defaults block, against null. Any other struct
        // without defaults writes all its values.
        const bool Compare = Defaults || IsA(UClass::StaticClass());
        for (TFieldIterator<UProperty> It(this); It; ++It)
        {
            UProperty* Property = *It;
            if (SkippedInStream(Property, Ar))
                continue;
            UBoolProperty* Bool = Cast<UBoolProperty>(Property);
            UStructProperty* StructProperty = Cast<UStructProperty>(Property);
            for (int32_t I = 0; I < Property->ElementCount && FitsBlock(this, Property, I); ++I)
            {
                uint8_t* Value = Property->ElementIn(Data, I);
                if (Compare)
                {
                    const int64_t End = int64_t(Property->ValueOffset) + int64_t(I + 1) * Property->ElementBytes;
                    // The defaults block may be shorter than this one: with 40 bytes of defaults,
                    // a 4-byte property at offset 40 ends at 44 and has no default to compare
                    // with.
                    const uint8_t* Default =
                        Defaults && DefaultsCount >= End ? Property->ElementIn(Defaults, I) : nullptr;
                    if (Property->IdenticalValues(Value, Default))
                        continue;
                }
                FPropertyTag Tag;
                Tag.Name = Property->GetFName();
                Tag.Type = Property->GetTypeId();
                Tag.ArrayIndex = I;
                if (StructProperty && StructProperty->StructType)
                    Tag.StructName = StructProperty->StructType->GetFName();
                // A bool has no body: its value travels in the tag's Bit7 and its size stays 0.
                if (!Bool)
                {
                    // The size stands before the value, so the value is serialized twice, first
                    // into the counter and then for real. Both passes must produce the same number
                    // of bytes.
                    FTagSizeCounter Counter(Ar);
                    Property->SerializeValue(Counter, Value, 0);
                    Tag.Size = Counter.Total;
                }
                Tag.Bit7 = I != 0 || (Bool && Bool->GetValue(Value));
                Tag.Write(Ar);
                if (!Bool)
                    Property->SerializeValue(Ar, Value, 0);
                if (Ar.Error)
                    return;
            }
        }
        // The default name ends the list; Read returns false on it.
        FName Terminator;
        Ar.TransferName(Terminator);
        return;
    }

    for (;;)
    {
        FPropertyTag Tag;
        if (!Tag.Read(Ar))
            return;
        int32_t ExtraOffset = 0;
        // The struct's own chain is tried first, then members moved into nested module structs,
        // then the light color members. The latter two report through ExtraOffset where the nested
        // struct starts.
        UProperty* Property = FindOnPropertyChain(this, Tag.Name);
        if (!Property)
            Property = FindMemberInModules(this, Tag.Name, ExtraOffset);
        if (!Property && Name == FName(NAME_MS_Light))
            Property = FindLightColorMember(this, Tag.Name, ExtraOffset);

        // The property's kind, asked once per tag.
        const uint8_t PropertyType = Property ? Property->GetTypeId() : 0;
        // An element of a dynamic array written on its own (older data).
        UArrayProperty* ArrayProperty =
            Property && PropertyType == NAME_ArrayProperty ? Cast<UArrayProperty>(Property) : nullptr;
        // For a dynamic array the tag's index counts elements in its separate storage, so only the
        // array value itself must fit the block.
        if (Property && !FitsBlock(this, Property, ArrayProperty ? 0 : Tag.ArrayIndex, ExtraOffset))
        {
            // Unwanted values are stepped over by their stored size, which leaves the stream at
            // the next tag.
            if (!SkipBytes(Ar, Tag.Size))
                return;
            continue;
        }
        if (ArrayProperty && Tag.Type != NAME_ArrayProperty && ArrayProperty->ElementProperty &&
            ArrayProperty->ElementProperty->GetTypeId() == Tag.Type)
        {
            UProperty* Inner = ArrayProperty->ElementProperty;
            uint8_t* ArrayValue = Data + ArrayProperty->ValueOffset + ExtraOffset;
            constexpr int32_t MaxLegacyIndex = 65535;
            const int32_t Count = UArrayProperty::ArrayCount(ArrayValue, ArrayProperty->IsShortForm());
            // A damaged index must not demand huge memory: at most 65536 elements and 64 MiB. With
            // 2048-byte elements, index 32767 needs exactly 1 << 26 bytes and passes; 32768 is
            // skipped.
            if (Tag.ArrayIndex > MaxLegacyIndex || int64_t(Tag.ArrayIndex + 1) * Inner->ElementBytes > (1 << 26))
            {
                if (!SkipBytes(Ar, Tag.Size))
                    return;
                continue;
            }
            // Each element has its own tag, so the array grows as they arrive: index 3 in an array
            // of one makes it four long, with the new elements zeroed.
            if (Count <= Tag.ArrayIndex)
                ArrayProperty->GrowZeroed(ArrayValue, Tag.ArrayIndex + 1);
            // The data address is taken after growing, because growth may move the storage.
            uint8_t* Element = UArrayProperty::ArrayData(ArrayValue, ArrayProperty->IsShortForm()) +
                               int64_t(Tag.ArrayIndex) * Inner->ElementBytes;
            const int32_t Start = Ar.GetPosition();
            if (UBoolProperty* InnerBool = Cast<UBoolProperty>(Inner))
                InnerBool->SetValue(Element, Tag.Bit7);
            else
                Inner->SerializeValue(Ar, Element, Tag.Size);
            EndValueAt(Ar, Start, Tag.Size);
            continue;
        }

        // A byte stored for what is now a float.
        if (Property && Tag.Type == NAME_ByteProperty && PropertyType == NAME_FloatProperty)
        {
            if (Tag.ArrayIndex >= Property->ElementCount)
            {
                if (!SkipBytes(Ar, Tag.Size))
                    return;
                continue;
            }
            uint8_t Byte = 0;
            ObjStream::Number(Ar, Byte);
            // The number is converted, not its bits: a stored 200 becomes 200.0f.
            float Value = float(Byte);
            std::memcpy(Property->ElementIn(Data, Tag.ArrayIndex) + ExtraOffset, &Value, sizeof(Value));
            continue;
        }

        UStructProperty* StructProperty =
            Property && Tag.Type == NAME_StructProperty ? Cast<UStructProperty>(Property) : nullptr;
        // Kind, element range and, for structs, the struct's name must all agree; otherwise the
        // bytes would be read in the wrong form.
        const bool Matches =
            Property && PropertyType == Tag.Type && Tag.ArrayIndex < Property->ElementCount &&
            (Tag.Type != NAME_StructProperty || (StructProperty && StructProperty->StructType &&
                                                 StructProperty->StructType->GetFName() == Tag.StructName));
        // The order matters: Property may be null, and !Matches is tested first so that
        // SkippedInStream never sees that.
        if (!Matches || SkippedInStream(Property, Ar))
        {
            if (!SkipBytes(Ar, Tag.Size))
                return;
            continue;
        }
        // The position is remembered before reading, so that EndValueAt can measure from it.
        const int32_t Start = Ar.GetPosition();
        uint8_t* Element = Property->ElementIn(Data, Tag.ArrayIndex) + ExtraOffset;
        // The property's kind is the tag's here.
        if (UBoolProperty* Bool = Tag.Type == NAME_BoolProperty ? Cast<UBoolProperty>(Property) : nullptr)
            Bool->SetValue(Element, Tag.Bit7);
        else
            Property->SerializeValue(Ar, Element, Tag.Size);
        // The tag's size decides where the next tag starts, whatever the value read.
        EndValueAt(Ar, Start, Tag.Size);
        if (Ar.Error)
            return;
    }
}

// ---------------------------------------------------------------------------
// The struct's stream format.

void UStruct::CheckLoadedBase(FSerializer& Ar, UField* PreviousBase)
{
    // Later code casts BaseField to UStruct or UClass by this rule, so a base of the wrong kind is
    // dropped.
    if (BaseField && (!BaseField->IsA(UStruct::StaticClass()) ||
                      (IsA(UClass::StaticClass()) && !BaseField->IsA(UClass::StaticClass()))))
    {
        Ar.Error = 1; // a struct extends only a struct, a class only a class
        BaseField = nullptr;
    }
    if (Ar.IsLoading())
    {
        // A struct never extends itself, however far up (bad data would make
        // every walk up the chain endless).
        int32_t Depth = 0;
        // Looking for this alone would miss a loop further up, such as A to B to C and back to B;
        // the depth limit of 65536 ends that walk too.
        for (const UField* Ancestor = BaseField; Ancestor; Ancestor = Ancestor->BaseField)
            if (Ancestor == this || ++Depth > 65536)
            {
                Ar.Error = 1;
                BaseField = nullptr;
                break;
            }
    }
    if (Ar.IsLoading() && BaseField != PreviousBase && IsA(UClass::StaticClass()))
    {
        // A class whose objects are already built by one native constructor
        // keeps a super chain that leads to that constructor.
        UClass* Self = static_cast<UClass*>(this);
        UClass* Native = BaseField ? static_cast<UClass*>(BaseField)->GetNativeAncestor() : nullptr;
        // Applies to non-native classes that already have a constructor: the new base must lead to
        // a native ancestor with the same one, or the previous base returns.
        if (Self->ConstructorThunk && !(ObjectFlags & OF_Native) &&
            (!Native || Native->ConstructorThunk != Self->ConstructorThunk))
        {
            Ar.Error = 1;
            BaseField = PreviousBase;
        }
    }
}

void UStruct::SerializeContents(FSerializer& Ar)
{
    UField::SerializeContents(Ar);
    Ar.TransferObjectRef(SourceText);
    UObject* Child = FirstChild;
    Ar.TransferObjectRef(Child);
    // The child walks compare Outer and cast to UField, so a first child that breaks either rule
    // on loading is refused and the list left empty.
    if (Child && (!Child->IsA(UField::StaticClass()) || (Ar.IsLoading() && Child->Outer != this)))
    {
        Ar.Error = 1;
        Child = nullptr;
    }
    FirstChild = static_cast<UField*>(Child);
    Ar.TransferName(DeclaredName);
    // Older streams do not contain this reference; reading it anyway would shift everything after
    // it.
    if (Ar.Version >= 120)
        Ar.TransferObjectRef(NativeText);
    ObjStream::Number(Ar, SourceLine);
    ObjStream::Number(Ar, SourceOffset);

    // This is the size of the code in memory, which differs from its stored size because some
    // operands are stored more compactly.
    int32_t CodeSize = Bytecode.Num();
    ObjStream::Number(Ar, CodeSize);
    if (Ar.IsLoading())
    {
        // Operands take at least one stored byte for the four they take in memory.
        constexpr int32_t MaxCodeSize = 1 << 26;
        const int64_t Left = ObjStream::BytesLeft(Ar);
        Bytecode.Empty();
        // The size is checked before memory is taken: with 100 bytes left, more than 400 bytes of
        // code cannot be genuine. If the stream cannot tell what is left, only the 64 MiB cap
        // applies. This exit returns without linking.
        if (CodeSize < 0 || CodeSize > MaxCodeSize || (Left >= 0 && CodeSize > 4 * Left) || Ar.Error)
        {
            Ar.Error = 1;
            return;
        }
        if (CodeSize > 0)
        {
            // The array gets its full size up front, since the loop below uses Num() as its bound
            // and fills the code in place.
            Bytecode.FSArray::Add(CodeSize, 1);
            std::memset(Bytecode.GetData(), 0, size_t(CodeSize));
        }
    }
    int32_t CodePos = 0;
    // CodePos advances by the size in memory, one whole expression with its nested operands per
    // call.
    while (CodePos < Bytecode.Num() && !Ar.Error)
        SerializeBytecodeExpression(CodePos, Ar);
    if (Ar.IsLoading())
    {
        // Partly read code is discarded, so that no truncated expression can run; the properties
        // are still linked.
        if (Ar.Error)
            Bytecode.Empty();
        // Offsets are not part of this stream, so they are computed afresh once the children are
        // known.
        LinkProperties(Ar, 1);
    }
}
