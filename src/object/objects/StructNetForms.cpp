// Network forms of struct values: the member-by-member form with its member
// selector, and the compact forms of the engine's Vector, Rotator and Plane
// and of the game's movement, action, position and server-state structs.
//
// The compact forms were laid down for the 32-bit layout of those structs
// and name their members by byte position in it. Here every position is
// translated through the struct's own properties: the struct's 32-bit
// layout is rebuilt from its members (4-byte references, 12-byte strings and
// arrays, 4-byte aligned doubles) and each position is matched to the member
// that lies there, whose value is then read or written where it really is.
// A position where the struct has no fitting member reads as zero and is not
// written, so a damaged or foreign struct definition never moves bytes
// outside its value.

#include "object/objects/StructNetForms.h"

#include "object/objects/LoaderSeams.h"

#include "core/Names.h"
#include "core/SerializeTypes.h"
#include "core/Serializer.h"
#include "object/objects/Class.h"
#include "object/objects/Property.h"

#include <cmath>
#include <cstring>

namespace
{
// Built-in names of the structs with a compact form.
constexpr int32_t NameVector = 87;
constexpr int32_t NameRotator = 88;
constexpr int32_t NamePlane = 91;
constexpr int32_t NameActionReplication = 74;
constexpr int32_t NameMoveReplication = 24;
constexpr int32_t NameCompressedPosition = 93;
constexpr int32_t NameServerToClientReplication = 12;

// ---------------------------------------------------------------------------
// The 32-bit layout of a struct, as a table from byte positions to members.

enum class ELeafKind : uint8_t
{
    Number, // int, float or the word of a bool: 4 bytes
    Byte,
    Object, // object reference
};

struct FLeaf
{
    int32_t Legacy; // position in the 32-bit layout
    int32_t Actual; // position in the value
    int32_t Bytes;  // bytes in the 32-bit layout
    ELeafKind Kind;
};

class FLegacyLayout
{
public:
    static constexpr int32_t MaxLeaves = 128;
    static constexpr int32_t MaxPosition = 512;
    static constexpr int32_t MaxDepth = 8;

    void Build(UStruct* Struct)
    {
        LeafCount = 0;
        for (int16_t& Slot : ByPosition)
            Slot = -1;
        ValueBytes = Struct->GetValueBlockSize();
        Budget = MaxSteps;
        WalkStatic(this, Struct, 0, 0, 0);
    }

    // The 4-byte member starting at Position (int, float or bool word); null when there is none.
    uint8_t* NumberAt(uint8_t* Base, int32_t Position) const
    {
        const FLeaf* Leaf = LeafAt(Position);
        return Leaf && Leaf->Kind == ELeafKind::Number && Leaf->Legacy == Position ? Base + Leaf->Actual : nullptr;
    }
    // The byte at Position inside a number or byte member.
    uint8_t* ByteAt(uint8_t* Base, int32_t Position) const
    {
        const FLeaf* Leaf = LeafAt(Position);
        if (!Leaf || Leaf->Kind == ELeafKind::Object)
            return nullptr;
        return Base + Leaf->Actual + (Position - Leaf->Legacy);
    }
    // The byte member starting at Position (a count or flags kept in a byte).
    uint8_t* ByteMemberAt(uint8_t* Base, int32_t Position) const
    {
        const FLeaf* Leaf = LeafAt(Position);
        return Leaf && Leaf->Kind == ELeafKind::Byte && Leaf->Legacy == Position ? Base + Leaf->Actual : nullptr;
    }
    UObject** ObjectAt(uint8_t* Base, int32_t Position) const
    {
        const FLeaf* Leaf = LeafAt(Position);
        return Leaf && Leaf->Kind == ELeafKind::Object && Leaf->Legacy == Position
                   ? reinterpret_cast<UObject**>(Base + Leaf->Actual)
                   : nullptr;
    }

private:
    const FLeaf* LeafAt(int32_t Position) const
    {
        if (Position < 0 || Position >= MaxPosition || ByPosition[Position] < 0)
            return nullptr;
        return &Leaves[ByPosition[Position]];
    }

    static int32_t AlignUp(int32_t Value, int32_t Alignment)
    {
        return Alignment > 1 ? (Value + Alignment - 1) / Alignment * Alignment : Value;
    }

    static int32_t StructAlignment(UStruct* Struct, int32_t Depth)
    {
        if (Struct->GetFName() == FName(NAME_Color))
            return 4;
        int32_t Alignment = 1;
        if (Depth < MaxDepth)
        {
            if (UStruct* Parent = Struct->GetParentForInheritance())
                Alignment = StructAlignment(Parent, Depth + 1);
            for (UField* Child = Struct->FirstChild; Child && Child->Outer == Struct; Child = Child->NextField)
                if (IsPropertyField(Child))
                {
                    int32_t Bytes = 0, PropertyAlignment = 1;
                    Measure(static_cast<UProperty*>(Child), Bytes, PropertyAlignment, Depth + 1);
                    if (PropertyAlignment > Alignment)
                        Alignment = PropertyAlignment;
                }
        }
        return Alignment;
    }

    // Bytes and alignment of one element in the 32-bit layout.
    static void Measure(UProperty* Property, int32_t& Bytes, int32_t& Alignment, int32_t Depth)
    {
        Alignment = 4;
        // Nested structs are measured again at every level; a damaged
        // definition with many of them must not take forever.
        if (Budget <= 0)
        {
            Bytes = 0;
            return;
        }
        --Budget;
        switch (Property->GetTypeId())
        {
        case 1: Bytes = Alignment = 1; return;
        case 2:
        case 3:
        case 4:
        case 5:
        case 6: Bytes = 4; return;
        case 7:
        case 11: Bytes = 8; return;
        case 9: Bytes = (Property->PropFlags & PropShortArray) ? 8 : 12; return;
        case 13: Bytes = 12; return;
        case 14: Bytes = 20; return;
        case 10:
            if (UStruct* Struct = static_cast<UStructProperty*>(Property)->StructType; Struct && Depth < MaxDepth)
            {
                Alignment = StructAlignment(Struct, Depth + 1);
                Bytes = AlignUp(Size(Struct, Depth + 1), Alignment);
                return;
            }
            Bytes = 0;
            return;
        case 15:
            if (UFixedArrayProperty* Fixed = static_cast<UFixedArrayProperty*>(Property);
                Fixed->ElementProperty && Depth < MaxDepth && Fixed->FixedCount > 0)
            {
                int32_t ElementBytes = 0, Ignored = 0;
                Measure(Fixed->ElementProperty, ElementBytes, Ignored, Depth + 1);
                Bytes = ElementBytes * Fixed->FixedCount;
                return;
            }
            Bytes = 0;
            return;
        default: Bytes = Property->ElementBytes; return;
        }
    }

    static int32_t Size(UStruct* Struct, int32_t Depth) { return WalkStatic(nullptr, Struct, 0, 0, Depth); }

    // Lays the struct out in the 32-bit layout from Legacy on (its value lies
    // at Actual) and, with a layout to fill, records every member that lands
    // there. Returns the struct's size in that layout.
    static int32_t WalkStatic(FLegacyLayout* Layout, UStruct* Struct, int32_t Legacy, int32_t Actual, int32_t Depth)
    {
        if (Depth >= MaxDepth)
            return 0;
        int32_t Size = 0;
        if (UStruct* Parent = Struct->GetParentForInheritance())
        {
            const int32_t ParentSize = WalkStatic(Layout, Parent, Legacy, Actual, Depth + 1);
            if (ParentSize)
                Size = AlignUp(ParentSize, StructAlignment(Parent, Depth + 1));
        }
        UProperty* Previous = nullptr;
        int32_t PreviousLegacy = 0;
        for (UField* Child = Struct->FirstChild; Child && Child->Outer == Struct; Child = Child->NextField)
        {
            if (!IsPropertyField(Child))
                continue;
            UProperty* Property = static_cast<UProperty*>(Child);
            int32_t Bytes = 0, Alignment = 1;
            Measure(Property, Bytes, Alignment, Depth);
            int32_t Offset;
            if (Previous && Property->GetTypeId() == 3 && Previous->GetTypeId() == 3 &&
                Property->ValueOffset == Previous->ValueOffset)
                Offset = PreviousLegacy; // booleans sharing one word
            else
                Offset = AlignUp(Size, Alignment);
            const int64_t End = int64_t(Offset) + int64_t(Bytes) * Property->ElementCount;
            if (End > (1 << 20))
                return Size; // a member no struct of these forms can have
            if (Layout)
                for (int32_t I = 0; I < Property->ElementCount; ++I)
                    Layout->AddMember(Property, Legacy + Offset + I * Bytes,
                                      Actual + Property->ValueOffset + I * Property->ElementBytes, Bytes, Depth);
            Size = int32_t(End) > Size ? int32_t(End) : Size;
            Previous = Property;
            PreviousLegacy = Offset;
        }
        return Size ? AlignUp(Size, StructAlignment(Struct, Depth)) : 0;
    }

    void AddMember(UProperty* Property, int32_t Legacy, int32_t Actual, int32_t Bytes, int32_t Depth)
    {
        const uint8_t Type = Property->GetTypeId();
        if (Type == 10)
        {
            if (UStruct* Inner = static_cast<UStructProperty*>(Property)->StructType)
                WalkStatic(this, Inner, Legacy, Actual, Depth + 1);
            return;
        }
        ELeafKind Kind;
        int32_t ActualBytes;
        if (Type == 1)
        {
            Kind = ELeafKind::Byte;
            ActualBytes = 1;
        }
        else if (Type == 2 || Type == 3 || Type == 4)
        {
            Kind = ELeafKind::Number;
            ActualBytes = 4;
        }
        else if (Type == 5)
        {
            Kind = ELeafKind::Object;
            ActualBytes = int32_t(sizeof(UObject*));
        }
        else
        {
            return;
        }
        if (Actual < 0 || Actual + ActualBytes > ValueBytes || Legacy < 0 || Legacy + Bytes > MaxPosition ||
            LeafCount >= MaxLeaves)
            return;
        Leaves[LeafCount] = FLeaf{Legacy, Actual, Bytes, Kind};
        for (int32_t P = Legacy; P < Legacy + Bytes; ++P)
            if (ByPosition[P] < 0)
                ByPosition[P] = int16_t(LeafCount);
        ++LeafCount;
    }

    static constexpr int32_t MaxSteps = 20000;
    static inline int32_t Budget = MaxSteps;

    FLeaf Leaves[MaxLeaves] = {};
    int16_t ByPosition[MaxPosition] = {};
    int32_t LeafCount = 0;
    int32_t ValueBytes = 0;
};

// The layouts of the structs met last. A struct is known by its address,
// its object serial, its first member and its value size, so a struct freed
// and another made at the same place, a struct rebuilt in place or a struct
// linked anew is measured again.
class FLayoutCache
{
public:
    const FLegacyLayout& Get(UStruct* Struct)
    {
        const int32_t Serial = GetObjectSerial(Struct);
        for (FEntry& Entry : Entries)
            if (Entry.Struct == Struct && Entry.Serial == Serial && Entry.FirstChild == Struct->FirstChild &&
                Entry.ValueBytes == Struct->GetValueBlockSize())
                return Entry.Layout;
        FEntry& Entry = Entries[Next];
        Next = (Next + 1) % EntryCount;
        Entry.Struct = Struct;
        Entry.Serial = Serial;
        Entry.FirstChild = Struct->FirstChild;
        Entry.ValueBytes = Struct->GetValueBlockSize();
        Entry.Layout.Build(Struct);
        return Entry.Layout;
    }

private:
    static constexpr int32_t EntryCount = 8;
    struct FEntry
    {
        UStruct* Struct = nullptr;
        int32_t Serial = -1;
        UField* FirstChild = nullptr;
        int32_t ValueBytes = -1;
        FLegacyLayout Layout;
    };
    FEntry Entries[EntryCount];
    int32_t Next = 0;
};

FLayoutCache& GetLayoutCache()
{
    static FLayoutCache Cache;
    return Cache;
}

// ---------------------------------------------------------------------------
// Numbers.

// Float to integer without undefined conversions: NaN gives 0, values beyond
// the 32-bit range stop at its ends.
int32_t ClampToInt(double Value)
{
    if (!(Value == Value))
        return 0;
    if (Value >= 2147483647.0)
        return 2147483647;
    if (Value <= -2147483648.0)
        return int32_t(-2147483647 - 1);
    return int32_t(Value);
}
int32_t TruncateToInt(float Value)
{
    return ClampToInt(double(Value));
}
int32_t RoundToInt(float Value)
{
    return ClampToInt(std::floor(double(Value) + 0.5));
}
int32_t Clamp(int32_t Value, int32_t Low, int32_t High)
{
    return Value < Low ? Low : Value > High ? High : Value;
}
int32_t SignExtend(uint32_t Value, int32_t Bits)
{
    const uint32_t Mask = Bits >= 32 ? ~0u : (1u << Bits) - 1;
    const uint32_t Sign = 1u << (Bits - 1);
    return int32_t(((Value & Mask) ^ Sign) - Sign);
}

// ---------------------------------------------------------------------------
// One struct value moving through a stream: member access by 32-bit layout
// position and the transfers of the forms. Each transfer takes the value to
// send and returns the value sent or received, so every form is written once
// for both directions.
class FStructValueStream
{
public:
    FStructValueStream(FSerializer& InAr, uint8_t* InBase, const FLegacyLayout& InLayout)
        : Ar(InAr), Base(InBase), Layout(InLayout), Loading(InAr.IsLoading())
    {
    }

    // Members. A 4-byte member reads as its value; a byte member stands in
    // for an integer position where the struct keeps the value in a byte.
    int32_t GetInt(int32_t Position) const
    {
        if (const uint8_t* Number = Layout.NumberAt(Base, Position))
        {
            int32_t Value;
            std::memcpy(&Value, Number, 4);
            return Value;
        }
        const uint8_t* Byte = Layout.ByteMemberAt(Base, Position);
        return Byte ? *Byte : 0;
    }
    void SetInt(int32_t Position, int32_t Value)
    {
        if (uint8_t* Number = Layout.NumberAt(Base, Position))
            std::memcpy(Number, &Value, 4);
        else if (uint8_t* Byte = Layout.ByteMemberAt(Base, Position))
            *Byte = uint8_t(Value);
    }
    float GetFloat(int32_t Position) const
    {
        float Value = 0.0f;
        if (const uint8_t* Number = Layout.NumberAt(Base, Position))
            std::memcpy(&Value, Number, 4);
        return Value;
    }
    void SetFloat(int32_t Position, float Value)
    {
        if (uint8_t* Number = Layout.NumberAt(Base, Position))
            std::memcpy(Number, &Value, 4);
    }
    uint8_t GetByte(int32_t Position) const
    {
        const uint8_t* Byte = Layout.ByteAt(Base, Position);
        return Byte ? *Byte : 0;
    }
    void SetByte(int32_t Position, uint8_t Value)
    {
        if (uint8_t* Byte = Layout.ByteAt(Base, Position))
            *Byte = Value;
    }
    UObject* GetObject(int32_t Position) const
    {
        UObject** Slot = Layout.ObjectAt(Base, Position);
        return Slot ? *Slot : nullptr;
    }
    void SetObject(int32_t Position, UObject* Value)
    {
        if (UObject** Slot = Layout.ObjectAt(Base, Position))
            *Slot = Value;
    }
    // Sets or clears one bit of a 4-byte member.
    void SetBit(int32_t Position, int32_t Bit, bool On)
    {
        const uint32_t Mask = 1u << Bit;
        const uint32_t Word = uint32_t(GetInt(Position));
        SetInt(Position, int32_t(On ? Word | Mask : Word & ~Mask));
    }

    // Transfers.
    uint32_t Bits(uint32_t Value, int32_t Count)
    {
        uint8_t Bytes[4] = {uint8_t(Value), uint8_t(Value >> 8), uint8_t(Value >> 16), uint8_t(Value >> 24)};
        if (Loading)
            std::memset(Bytes, 0, sizeof(Bytes));
        Ar.TransferBits(Bytes, Count);
        const uint32_t Result =
            uint32_t(Bytes[0]) | uint32_t(Bytes[1]) << 8 | uint32_t(Bytes[2]) << 16 | uint32_t(Bytes[3]) << 24;
        return Count >= 32 ? Result : Result & ((1u << Count) - 1);
    }
    bool Bit(bool Value) { return Bits(Value ? 1 : 0, 1) != 0; }
    // A number below Maximum. What arrives is kept below it: streams other
    // than bit streams carry the full 32 bits.
    uint32_t Bounded(uint32_t Value, uint32_t Maximum)
    {
        Ar.TransferBoundedInt(Value, Maximum);
        if (Loading && Maximum && Value >= Maximum)
            Value = (Maximum & (Maximum - 1)) == 0 ? Value & (Maximum - 1) : Maximum - 1;
        return Value;
    }
    // A signed number in Bits bits, sent below 2^Bits.
    int32_t Signed(int32_t Value, int32_t BitCount)
    {
        return SignExtend(Bounded(uint32_t(Value) & ((1u << BitCount) - 1), 1u << BitCount), BitCount);
    }
    uint8_t Byte(uint8_t Value)
    {
        Ar.TransferBytes(&Value, 1);
        return Value;
    }
    uint16_t Word(uint16_t Value)
    {
        Ar << Value;
        return Value;
    }
    int32_t Dword(int32_t Value)
    {
        Ar << Value;
        return Value;
    }
    float Float(float Value)
    {
        Ar << Value;
        return Value;
    }
    UObject* ObjectRef(UObject* Value)
    {
        Ar.TransferObjectRef(Value);
        return Value;
    }

    FSerializer& Ar;
    uint8_t* Base;
    const FLegacyLayout& Layout;
    const bool Loading;
};

// ---------------------------------------------------------------------------
// Pieces the game forms share.

// Each component times Scale, truncated, as a signed number of Bits bits;
// received times 1 / Scale (given as Back).
void ScaledVector(FStructValueStream& S, int32_t Position, float Scale, float Back, int32_t BitCount)
{
    for (int32_t I = 0; I < 3; ++I)
    {
        const int32_t Value = S.Signed(TruncateToInt(S.GetFloat(Position + 4 * I) * Scale), BitCount);
        if (S.Loading)
            S.SetFloat(Position + 4 * I, float(Value) * Back);
    }
}

// Whole-unit components clamped to +-2047, +-2047, +-8191; one bit says all
// three are zero, else 12, 12 and 14 bits follow.
void ClampedVector(FStructValueStream& S, int32_t Position)
{
    static constexpr int32_t Limits[3] = {2047, 2047, 8191};
    static constexpr int32_t BitCounts[3] = {12, 12, 14};
    int32_t Values[3];
    for (int32_t I = 0; I < 3; ++I)
        Values[I] = Clamp(TruncateToInt(S.GetFloat(Position + 4 * I)), -Limits[I], Limits[I]);
    const bool AllZero = S.Bit(Values[0] == 0 && Values[1] == 0 && Values[2] == 0);
    for (int32_t I = 0; I < 3; ++I)
    {
        const int32_t Value = AllZero ? 0 : S.Signed(Values[I], BitCounts[I]);
        if (S.Loading)
            S.SetFloat(Position + 4 * I, float(Value));
    }
}

// Pitch (>> 2, 14 bits), yaw and roll (>> 7, 9 bits each); received shifted back.
void PackedRotation(FStructValueStream& S, int32_t Pitch, int32_t Yaw, int32_t Roll)
{
    const uint32_t P = S.Bounded(uint32_t(S.GetInt(Pitch) >> 2) & 0x3FFF, 16384);
    const uint32_t Y = S.Bounded(uint32_t(S.GetInt(Yaw) >> 7) & 0x1FF, 512);
    const uint32_t R = S.Bounded(uint32_t(S.GetInt(Roll) >> 7) & 0x1FF, 512);
    if (S.Loading)
    {
        S.SetInt(Pitch, int32_t((P << 2) & 0xFFFF));
        S.SetInt(Yaw, int32_t((Y << 7) & 0xFFFF));
        S.SetInt(Roll, int32_t((R << 7) & 0xFFFF));
    }
}

void BitsOfByte(FStructValueStream& S, int32_t Position, int32_t Count)
{
    const uint8_t Value = uint8_t(S.Bits(S.GetByte(Position), Count));
    if (S.Loading)
        S.SetByte(Position, Value);
}

// A time difference in steps of 1/500 second in one byte (negative gives 0).
uint8_t TimeByte(float Seconds)
{
    return uint8_t(Clamp(TruncateToInt(Seconds * 500.0f), 0, 255));
}

// ---------------------------------------------------------------------------
// The compact forms.

void VectorForm(FStructValueStream& S)
{
    int32_t Values[3];
    uint32_t Largest = 0;
    for (int32_t I = 0; I < 3; ++I)
    {
        // Beyond 2^30 nothing fits the form anyway; the limit keeps the sums defined.
        Values[I] = Clamp(RoundToInt(S.GetFloat(4 * I)), -(1 << 30), 1 << 30);
        const uint32_t Magnitude = uint32_t(Values[I] < 0 ? -Values[I] : Values[I]);
        Largest = Magnitude > Largest ? Magnitude : Largest;
    }
    const int32_t Bits = Clamp(BitsForCount(Largest + 1), 1, 20);
    const int32_t Sent = Clamp(int32_t(S.Bounded(uint32_t(Bits - 1), 20)) + 1, 1, 20);
    const int32_t Bias = 1 << Sent;
    for (int32_t I = 0; I < 3; ++I)
    {
        const uint32_t Value = S.Bounded(uint32_t(Values[I] + Bias), 1u << (Sent + 1));
        if (S.Loading)
            S.SetFloat(4 * I, float(int32_t(Value) - Bias));
    }
}

void RotatorForm(FStructValueStream& S)
{
    for (int32_t I = 0; I < 3; ++I)
    {
        const uint8_t High = uint8_t(uint32_t(S.GetInt(4 * I)) >> 8);
        const bool Present = S.Bit(High != 0);
        const uint8_t Received = Present ? S.Byte(High) : 0;
        if (S.Loading)
            S.SetInt(4 * I, int32_t(Received) * 256);
    }
}

void PlaneForm(FStructValueStream& S)
{
    for (int32_t I = 0; I < 4; ++I)
    {
        const uint16_t Value = S.Word(uint16_t(RoundToInt(S.GetFloat(4 * I))));
        if (S.Loading)
            S.SetFloat(4 * I, float(int16_t(Value)));
    }
}

void ActionForm(FStructValueStream& S)
{
    const int32_t Word = S.Dword(S.GetInt(48));
    const uint32_t Kind = S.Bounded(S.GetByte(57), 256);
    const uint32_t Count = S.Bits(S.GetByte(56), 3);
    if (S.Loading)
    {
        S.SetInt(48, Word);
        S.SetByte(57, uint8_t(Kind));
        S.SetByte(56, uint8_t(Count));
    }
    for (uint32_t I = 0; I < Count; ++I)
    {
        const uint32_t Value = S.Bounded(uint32_t(S.GetInt(24 + 4 * int32_t(I))) & 0x1FF, 512);
        if (S.Loading)
            S.SetInt(24 + 4 * int32_t(I), int32_t(Value));
    }
    const bool Flag = S.Bit(S.GetInt(60) & 1);
    if (S.Loading)
        S.SetBit(60, 0, Flag);
    ScaledVector(S, 0, 10.0f, 0.1f, 22);
    const uint32_t Value = S.Bounded(uint32_t(S.GetInt(52)) & 0xFFFF, 65536);
    if (S.Loading)
        S.SetInt(52, int32_t(Value));
    int32_t Velocity[3];
    for (int32_t I = 0; I < 3; ++I)
        Velocity[I] = TruncateToInt(S.GetFloat(12 + 4 * I) * 10.0f);
    const bool Moving = S.Bit(Velocity[0] != 0 || Velocity[1] != 0 || Velocity[2] != 0);
    for (int32_t I = 0; I < 3; ++I)
    {
        const int32_t Received = Moving ? S.Signed(Velocity[I], 17) : 0;
        if (S.Loading)
            S.SetFloat(12 + 4 * I, float(Received) * 0.1f);
    }
}

void MoveForm(FStructValueStream& S)
{
    constexpr int32_t FlagsAt = 84;
    const uint32_t Flags = uint32_t(S.GetInt(FlagsAt));
    for (int32_t Bit = 0; Bit < 2; ++Bit)
    {
        const int32_t Position = 48 + 4 * Bit;
        const bool Set = S.Bit((Flags >> Bit) & 1);
        UObject* Reference = Set ? S.ObjectRef(S.GetObject(Position)) : nullptr;
        if (S.Loading)
        {
            S.SetBit(FlagsAt, Bit, Set);
            S.SetObject(Position, Reference);
        }
    }
    const float Difference = S.GetFloat(56) - S.GetFloat(64);
    const bool Short = S.Bit(Difference <= 0.51f);
    BitsOfByte(S, 80, 5);
    const float Time = S.Float(S.GetFloat(56));
    const float Delta = S.GetFloat(60);
    const uint8_t DeltaByte = S.Byte(Delta <= 0.51f ? TimeByte(Delta) : 255);
    if (S.Loading)
    {
        S.SetFloat(56, Time);
        S.SetFloat(60, float(DeltaByte) * 0.002f);
    }
    PackedRotation(S, 68, 72, 76);
    ScaledVector(S, 24, 10.0f, 0.1f, 22);
    ClampedVector(S, 36);
    BitsOfByte(S, 81, 4);
    if (Short)
    {
        BitsOfByte(S, 82, 5);
        BitsOfByte(S, 83, 4);
        const uint8_t Step = S.Byte(TimeByte(Difference));
        static constexpr float Limits[3] = {5.115f, 5.115f, 20.475f};
        static constexpr int32_t Ends[3] = {511, 511, 2047};
        static constexpr int32_t BitCounts[3] = {10, 10, 12};
        int32_t Offsets[3];
        for (int32_t I = 0; I < 3; ++I)
        {
            const float Offset = S.GetFloat(4 * I) - S.GetFloat(24 + 4 * I);
            Offsets[I] = S.Signed(std::fabs(Offset) < Limits[I] ? TruncateToInt(Offset * 100.0f)
                                  : Offset < 0.0f               ? -Ends[I]
                                                                : Ends[I],
                                  BitCounts[I]);
        }
        if (S.Loading)
        {
            S.SetFloat(64, S.GetFloat(56) - float(Step) * 0.002f);
            for (int32_t I = 0; I < 3; ++I)
                S.SetFloat(4 * I, S.GetFloat(24 + 4 * I) + float(Offsets[I]) * 0.01f);
        }
    }
    else if (S.Loading)
    {
        S.SetFloat(64, S.GetFloat(56) - 2.0f);
    }
    const bool Accelerating = S.Bit((Flags >> 2) & 1);
    if (S.Loading)
        S.SetBit(FlagsAt, 2, Accelerating);
    if (Accelerating)
        ScaledVector(S, 12, 2.0f, 0.5f, 21);
}

void PositionForm(FStructValueStream& S)
{
    ScaledVector(S, 0, 10.0f, 0.1f, 22);
    PackedRotation(S, 16, 12, 20);
    ClampedVector(S, 24);
    BitsOfByte(S, 48, 4);
    const bool Extra = S.Bit(S.GetInt(52) & 1);
    if (S.Loading)
        S.SetBit(52, 0, Extra);
    if (Extra)
        ScaledVector(S, 36, 0.5f, 2.0f, 19);
}

void ServerStateForm(FStructValueStream& S)
{
    constexpr int32_t FlagsAt = 108;
    const int32_t Word = S.Dword(S.GetInt(96));
    // The sender never announces more entries than the count field can carry.
    const uint32_t Count = S.Bounded(uint32_t(Clamp(S.GetInt(64), 0, 7)), 8);
    if (S.Loading)
    {
        S.SetInt(96, Word);
        S.SetInt(64, int32_t(Count));
    }
    for (uint32_t I = 0; I < Count; ++I)
    {
        const int32_t Position = 68 + 4 * int32_t(I);
        const uint32_t Value = S.Bounded(uint32_t(S.GetInt(Position)) & 0x1FF, 512);
        if (S.Loading)
            S.SetInt(Position, int32_t(Value));
    }
    const uint32_t Number = S.Bounded(uint32_t(S.GetInt(92)) & 0x3FFF, 16384);
    const uint32_t Level = S.Bounded(uint32_t(Clamp(TruncateToInt(S.GetFloat(104) * 255.0f), 0, 255)), 256);
    if (S.Loading)
    {
        S.SetInt(92, int32_t(Number));
        S.SetFloat(104, float(Level) * (1.0f / 255.0f));
    }

    static constexpr int32_t SentFlags[9] = {0, 1, 2, 3, 4, 5, 6, 7, 9};
    const uint32_t OwnFlags = uint32_t(S.GetInt(FlagsAt));
    uint32_t Flags = 0;
    for (int32_t Bit : SentFlags)
        if (S.Bit((OwnFlags >> Bit) & 1))
            Flags |= 1u << Bit;
    for (int32_t Bit = 0; Bit < 4; ++Bit)
        if (Flags & (1u << Bit))
        {
            UObject* Reference = S.ObjectRef(S.GetObject(4 * Bit));
            if (S.Loading)
                S.SetObject(4 * Bit, Reference);
        }
    ScaledVector(S, 52, 10.0f, 0.1f, 22);
    const uint32_t Low = S.Bounded(uint32_t(S.GetInt(100)) & 0xFFFF, 65536);
    if (S.Loading)
    {
        constexpr uint32_t SentMask = 0x2FF;
        S.SetInt(FlagsAt, int32_t((OwnFlags & ~SentMask) | Flags));
        S.SetInt(100, int32_t(Low));
    }
    if (Flags & (1u << 4))
        ScaledVector(S, 16, 1.0f, 1.0f, 17);
    if (Flags & (1u << 7))
        ScaledVector(S, 16, 1.0f, 1.0f, 17);
    if (Flags & (1u << 5))
        ScaledVector(S, 28, 10.0f, 0.1f, 22);
    if (Flags & (1u << 6))
        ScaledVector(S, 40, 10.0f, 0.1f, 22);
}

// ---------------------------------------------------------------------------
// The member-by-member form.

bool TakesPart(UPackageMap* Map, UProperty* Member)
{
    return !Map || MapIndexForObject(Map, Member) != -1;
}

void SendMember(UProperty* Member, FSerializer& Ar, UPackageMap* Map, uint8_t* Element)
{
    for (int32_t I = 0; I < Member->ElementCount && !Ar.Error; ++I)
        Member->NetSerializeValue(Ar, Map, Member->ElementIn(Element, I), -1, -1);
}

UProperty* FindTakingPart(UStruct* Struct, UPackageMap* Map, FName MemberName)
{
    for (FPropertyIterator It(Struct); It; ++It)
        if (It->GetFName() == MemberName && TakesPart(Map, *It))
            return *It;
    return nullptr;
}

int32_t MemberForm(UStructProperty* Property, FSerializer& Ar, UPackageMap* Map, uint8_t* Element, int32_t Selector,
                   int32_t MemberSlot)
{
    UStruct* Struct = Property->StructType;
    const TArray<FName>& Members = Property->ReplicatedMembers;
    if (!Ar.IsLoading())
    {
        if (Selector == -1)
        {
            for (FPropertyIterator It(Struct); It; ++It)
                if (TakesPart(Map, *It))
                    SendMember(*It, Ar, Map, Element);
            return -1;
        }
        UProperty* Member =
            MemberSlot >= 0 && MemberSlot < Members.Num() ? FindTakingPart(Struct, Map, Members[MemberSlot]) : nullptr;
        if (Member)
        {
            uint8_t Byte = uint8_t(Selector);
            Ar.TransferBytes(&Byte, 1);
            SendMember(Member, Ar, Map, Element);
        }
        return Selector;
    }

    if (Members.Num() == 0)
    {
        for (FPropertyIterator It(Struct); It; ++It)
            if (TakesPart(Map, *It))
                SendMember(*It, Ar, Map, Element);
        return Selector;
    }
    uint8_t Byte = 0;
    Ar.TransferBytes(&Byte, 1);
    if (Ar.Error || Byte >= Members.Num())
    {
        // A selector the struct does not have: the rest of the data cannot be read.
        Ar.Error = 1;
        return -1;
    }
    if (UProperty* Member = FindTakingPart(Struct, Map, Members[Byte]))
        SendMember(Member, Ar, Map, Element);
    return Byte;
}
} // namespace

int32_t NetSerializeStructValue(UStructProperty* Property, FSerializer& Ar, UPackageMap* Map, uint8_t* Element,
                                int32_t Carried, int32_t MemberSlot)
{
    UStruct* Struct = Property ? Property->StructType : nullptr;
    if (!Struct || !Element)
        return Carried;

    void (*Form)(FStructValueStream&) = nullptr;
    const bool Compact = !(Property->PropFlags & PropFullNetForm);
    switch (Struct->GetFName().GetIndex())
    {
    case NameVector: Form = Compact ? VectorForm : nullptr; break;
    case NameRotator: Form = Compact ? RotatorForm : nullptr; break;
    case NamePlane: Form = Compact ? PlaneForm : nullptr; break;
    case NameActionReplication: Form = ActionForm; break;
    case NameMoveReplication: Form = MoveForm; break;
    case NameCompressedPosition: Form = PositionForm; break;
    case NameServerToClientReplication: Form = ServerStateForm; break;
    default: break;
    }
    if (!Form)
        return MemberForm(Property, Ar, Map, Element, Carried, MemberSlot);

    FStructValueStream Stream(Ar, Element, GetLayoutCache().Get(Struct));
    Form(Stream);
    return Carried;
}
