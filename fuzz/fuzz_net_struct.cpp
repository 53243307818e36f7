// Arbitrary bits into the network forms of struct values, and arbitrary
// values out through them.
//
// Input: byte 0 picks the struct (the vector, rotator and plane forms, the
// four game structs, one of them with members that do not fit its form, and
// a struct sent member by member with a partial-update list), byte 1 the
// carried selector. The rest is read as a bit stream into a value of the
// struct; then the same bytes are taken as the value itself (numbers only,
// object references cleared) and written out and read back. Nothing may
// read or write outside the value or the stream.

#include "core/BitStream.h"
#include "core/LogOutput.h"
#include "core/Names.h"
#include "core/Serializer.h"
#include "object/objects/Class.h"
#include "object/objects/ObjectTable.h"
#include "object/objects/Package.h"
#include "object/objects/Property.h"
#include "object/startup/CoreClasses.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace
{
struct FMember
{
    UClass* Kind;
    const char16_t* Name;
    UStruct* Type = nullptr;
    int32_t Count = 1;
};

UStruct* MakeStruct(UObject* Outer, const char16_t* Name, const std::vector<FMember>& Members)
{
    UStruct* Struct = static_cast<UStruct*>(UObject::MakeObject(UStruct::StaticClass(), Outer, FName(Name), 0));
    for (auto It = Members.rbegin(); It != Members.rend(); ++It)
    {
        UProperty* Property = static_cast<UProperty*>(UObject::MakeObject(It->Kind, Struct, FName(It->Name), 0));
        Property->ElementCount = int16_t(It->Count);
        if (UStructProperty* Typed = Cast<UStructProperty>(Property))
            Typed->StructType = It->Type;
        Struct->AddChild(Property);
    }
    FSerializer Empty;
    Struct->LinkProperties(Empty, 1);
    return Struct;
}

UStructProperty* PropertyOf(UObject* Outer, UStruct* Type)
{
    UStruct* Holder = static_cast<UStruct*>(UObject::MakeObject(UStruct::StaticClass(), Outer, FName(), 0));
    UStructProperty* Property =
        static_cast<UStructProperty*>(UObject::MakeObject(UStructProperty::StaticClass(), Holder, FName(u"Value"), 0));
    Property->StructType = Type;
    Holder->AddChild(Property);
    FSerializer Empty;
    Holder->LinkProperties(Empty, 1);
    return Property;
}

struct FSetup
{
    std::vector<UStructProperty*> Properties;

    FSetup()
    {
        RegisterBuiltInNames();
        RegisterCorePackage();
        InitObjectSystem(u"");
        // Torn down before the static class records go at exit.
        std::atexit([] { ShutdownObjectSystem(); });
        UObject* Outer = GetTransientPackage();
        UObject* Damaged = UObject::MakeObject(UPackage::StaticClass(), nullptr, FName(u"Damaged"), 0);
        UClass* Float = UFloatProperty::StaticClass();
        UClass* Int = UIntProperty::StaticClass();
        UClass* Byte = UByteProperty::StaticClass();
        UClass* Bool = UBoolProperty::StaticClass();
        UClass* Object = UObjectProperty::StaticClass();
        UClass* Struct = UStructProperty::StaticClass();
        UStruct* Vector = MakeStruct(Outer, u"Vector", {{Float, u"X"}, {Float, u"Y"}, {Float, u"Z"}});
        const std::vector<UStruct*> Types = {
            Vector,
            MakeStruct(Outer, u"Rotator", {{Int, u"Pitch"}, {Int, u"Yaw"}, {Int, u"Roll"}}),
            MakeStruct(Outer, u"Plane", {{Float, u"X"}, {Float, u"Y"}, {Float, u"Z"}, {Float, u"W"}}),
            MakeStruct(Outer, u"stMoveReplication",
                       {{Struct, u"A", Vector},
                        {Struct, u"B", Vector},
                        {Struct, u"C", Vector},
                        {Struct, u"D", Vector},
                        {Object, u"E"},
                        {Object, u"F"},
                        {Float, u"G"},
                        {Float, u"H"},
                        {Float, u"I"},
                        {Int, u"J"},
                        {Int, u"K"},
                        {Int, u"L"},
                        {Byte, u"M"},
                        {Byte, u"N"},
                        {Byte, u"O"},
                        {Byte, u"P"},
                        {Int, u"Q"}}),
            MakeStruct(Outer, u"stActionReplication",
                       {{Struct, u"A", Vector},
                        {Struct, u"B", Vector},
                        {Int, u"C", nullptr, 6},
                        {Int, u"D"},
                        {Int, u"E"},
                        {Byte, u"F"},
                        {Byte, u"G"},
                        {Bool, u"H"}}),
            MakeStruct(Outer, u"CompressedPosition",
                       {{Struct, u"A", Vector},
                        {Int, u"B"},
                        {Int, u"C"},
                        {Int, u"D"},
                        {Struct, u"E", Vector},
                        {Struct, u"F", Vector},
                        {Byte, u"G"},
                        {Bool, u"H"}}),
            MakeStruct(Outer, u"stServerToClientReplication",
                       {{Object, u"A"},
                        {Object, u"B"},
                        {Object, u"C"},
                        {Object, u"D"},
                        {Struct, u"E", Vector},
                        {Struct, u"F", Vector},
                        {Struct, u"G", Vector},
                        {Struct, u"H", Vector},
                        {Int, u"I"},
                        {Int, u"J", nullptr, 6},
                        {Int, u"K"},
                        {Int, u"L"},
                        {Int, u"M"},
                        {Float, u"N"},
                        {Int, u"O"}}),
            // Members where the form expects others: bytes for numbers, a short tail.
            MakeStruct(Damaged, u"stServerToClientReplication",
                       {{Byte, u"A"}, {Float, u"B"}, {Byte, u"C", nullptr, 9}, {Object, u"D"}, {Int, u"E"}}),
            MakeStruct(Outer, u"Pair", {{Int, u"A"}, {Float, u"B"}, {Byte, u"C"}, {Bool, u"D"}}),
        };
        for (UStruct* Type : Types)
            Properties.push_back(PropertyOf(Outer, Type));
        Properties.back()->ReplicatedMembers.AddItem(FName(u"C"));
        Properties.back()->ReplicatedMembers.AddItem(FName(u"A"));
    }
};

FSetup& Setup()
{
    static FSetup Instance;
    return Instance;
}

// Clears every object reference of the value (a raw-byte value holds no real objects).
void ClearReferences(UStruct* Struct, uint8_t* Value)
{
    for (FPropertyIterator It(Struct); It; ++It)
    {
        if (Cast<UObjectProperty>(*It))
            for (int32_t I = 0; I < It->ElementCount; ++I)
                *reinterpret_cast<UObject**>(It->ElementIn(Value, I)) = nullptr;
        else if (UStructProperty* Inner = Cast<UStructProperty>(*It))
            if (Inner->StructType)
                for (int32_t I = 0; I < It->ElementCount; ++I)
                    ClearReferences(Inner->StructType, It->ElementIn(Value, I));
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    FSetup& State = Setup();
    if (Size < 2 || Size > 8000)
        return 0;
    UStructProperty* Property = State.Properties[Data[0] % State.Properties.size()];
    UStruct* Type = Property->StructType;
    const int32_t Selector = int32_t(int8_t(Data[1]));
    const uint8_t* Bits = Data + 2;
    const int32_t BitCount = int32_t((Size - 2) * 8);

    const size_t Bytes = size_t(Type->GetValueBlockSize());
    std::vector<uint64_t> Storage(Bytes / 8 + 2, 0);
    uint8_t* Value = reinterpret_cast<uint8_t*>(Storage.data());

    FBitStreamReader Reader(Bits, BitCount);
    Property->NetSerializeValue(Reader, nullptr, Value, Selector, 0);
    if (Reader.GetPosBits() > BitCount)
        __builtin_trap();

    // The input as the value itself.
    std::memcpy(Value, Bits, Bytes < Size - 2 ? Bytes : Size - 2);
    ClearReferences(Type, Value);
    FBitStreamWriter Writer(MaxBitStreamBits);
    Property->NetSerializeValue(Writer, nullptr, Value, Selector, Selector);
    FBitStreamReader Back(Writer.GetData(), Writer.GetNumBits());
    std::vector<uint64_t> Received(Bytes / 8 + 2, 0);
    Property->NetSerializeValue(Back, nullptr, reinterpret_cast<uint8_t*>(Received.data()), Selector, -1);
    // What was written reads back whole. A member-by-member value agrees
    // with its reader only when the selector names a listed member.
    const bool Agreed =
        Property->ReplicatedMembers.Num() == 0 || (Selector >= 0 && Selector < Property->ReplicatedMembers.Num());
    if (Agreed && !Writer.IsOverflowed() && (Back.Error || Back.GetBitsLeft() != 0))
        __builtin_trap();
    return 0;
}
