// Network forms of struct values through the game's bit streams: the exact
// bits of the vector, rotator and plane forms, the member-by-member form with
// its selector, the game structs' compact forms (whose 32-bit member
// positions are found through the struct's own members), and damaged
// struct definitions.

#include "core/BitStream.h"

#include "core/Names.h"
#include "core/SerializeTypes.h"
#include "object/objects/Class.h"
#include "object/objects/ObjectTable.h"
#include "object/objects/Package.h"
#include "object/objects/Property.h"
#include "object/packages/PackageMap.h"
#include "object/startup/CoreClasses.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace
{
// The stream bits of a writer as a string of 0 and 1, first bit first.
std::string Bits(const FBitStreamWriter& Writer)
{
    std::string Out;
    for (int32_t I = 0; I < Writer.Position; ++I)
        Out += (Writer.GetData()[I >> 3] >> (I & 7)) & 1 ? '1' : '0';
    return Out;
}

// The cast drops the fraction in both directions: 1.9 gives 1 and -0.9 gives 0. Value must fit in
// an int32_t, as the language leaves larger results undefined.
int32_t TruncateTowardZero(float Value)
{
    return int32_t(Value);
}

// Bit streams that carry object references as 32-bit object handles.
class FRefWriter : public FBitStreamWriter
{
public:
    FRefWriter() : FBitStreamWriter(4096) {}
    FSerializer& TransferObjectRef(UObject*& Object) override
    {
        // A null reference is sent as 0, so indices are shifted up by one and the object at index
        // 0 travels as 1. A reference costs 32 bits, which the expected bit counts below include.
        uint32_t Handle = Object ? uint32_t(Object->ObjectIndex + 1) : 0;
        TransferBits(&Handle, 32);
        return *this;
    }
};
class FRefReader : public FBitStreamReader
{
public:
    // Position, a count of bits, limits the reader to exactly what was written, so zero bits left
    // after a read shows that reading took as many bits as writing.
    explicit FRefReader(const FBitStreamWriter& Writer) : FBitStreamReader(Writer.GetData(), Writer.Position) {}
    FSerializer& TransferObjectRef(UObject*& Object) override
    {
        uint32_t Handle = 0;
        TransferBits(&Handle, 32);
        // Undoes the shift made by FRefWriter: 1 becomes index 0. This gives the same object back
        // because writer and reader look into the same object table.
        Object = Handle ? GetObjectAt(int32_t(Handle - 1)) : nullptr;
        return *this;
    }
};

// One row of the member list for MakeStruct. Type is applied if Kind makes a struct property and
// ignored otherwise. Count becomes the property's ElementCount, so it must fit in 16 bits.
struct FMember
{
    UClass* Kind;
    const char16_t* Name;
    UStruct* Type = nullptr; // struct members
    int32_t Count = 1;       // fixed dimension
};

// Gives each test its own object system, so structs made in one test are gone before the next.
// MakeStruct builds a struct type, PropertyOf wraps it in a property, and FValue holds the raw
// bytes on which NetSerializeValue then works.
class StructNetForms : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // TearDown does not remove the built-in names, so a second registration is skipped.
        if (!NamesInitialized())
            RegisterBuiltInNames();
        RegisterCorePackage();
        InitObjectSystem(u"");
        Package = GetTransientPackage();
        // Made for every test, because the game structs use it as a member type and Plane extends
        // it.
        Vector = MakeStruct(u"Vector", {{UFloatProperty::StaticClass(), u"X"},
                                        {UFloatProperty::StaticClass(), u"Y"},
                                        {UFloatProperty::StaticClass(), u"Z"}});
    }
    void TearDown() override { ShutdownObjectSystem(); }

    // Members are listed in memory order. The name matters to the tests: the struct called Vector
    // is sent in a compact form, whereas Pair goes member by member. A null Outer means the
    // transient package.
    UStruct* MakeStruct(const char16_t* Name, const std::vector<FMember>& Members, UStruct* Super = nullptr,
                        UObject* Outer = nullptr)
    {
        UStruct* Struct =
            static_cast<UStruct*>(UObject::MakeObject(UStruct::StaticClass(), Outer ? Outer : Package, FName(Name), 0));
        // The base must be set before linking, which lays out the members: Plane adds a 4-byte W
        // to the 12 bytes of Vector and gets 16.
        Struct->BaseField = Super;
        // AddChild puts each field first: add them last to first.
        for (auto It = Members.rbegin(); It != Members.rend(); ++It)
        {
            UProperty* Property = static_cast<UProperty*>(UObject::MakeObject(It->Kind, Struct, FName(It->Name), 0));
            Property->ElementCount = int16_t(It->Count);
            // Cast gives null for a property of another kind, so the two blocks here fill in type
            // data just where the kind has a place for it. UObject as the class lets a reference
            // hold the UStruct objects used later as Target and Other.
            if (UStructProperty* StructProperty = Cast<UStructProperty>(Property))
                StructProperty->StructType = It->Type;
            if (UObjectProperty* ObjectProperty = Cast<UObjectProperty>(Property))
                ObjectProperty->ObjectClass = UObject::StaticClass();
            Struct->AddChild(Property);
        }
        FSerializer Empty;
        // Linking comes last because it settles the ValueOffset of the members added above, and
        // FValue::At depends on those offsets.
        Struct->LinkProperties(Empty, 1);
        return Struct;
    }

    // A struct property of that struct, as replicated values have.
    UStructProperty* PropertyOf(UStruct* Type, uint32_t Flags = 0)
    {
        // The property needs an owner, so an unnamed struct with this one member is made for it.
        // The tests hand NetSerializeValue the address of the value itself, so the holder's own
        // layout plays no part.
        UStruct* Holder = static_cast<UStruct*>(UObject::MakeObject(UStruct::StaticClass(), Package, FName(), 0));
        UStructProperty* Property = static_cast<UStructProperty*>(
            UObject::MakeObject(UStructProperty::StaticClass(), Holder, FName(u"Value"), 0));
        Property->StructType = Type;
        // Added with |= so that flags the property already has stay set.
        Property->PropFlags |= Flags;
        Holder->AddChild(Property);
        FSerializer Empty;
        Holder->LinkProperties(Empty, 1);
        return Property;
    }

    // A value block of a struct, zero-filled and suitably aligned.
    struct FValue
    {
        // Rounds up to whole 8-byte words and adds one: a 12-byte Vector gets 3 words, and an
        // empty struct still gets 1, so Data() has storage to point at. The 64-bit words give the
        // alignment that object pointers need. No member constructors run; members start as zero
        // bytes.
        explicit FValue(UStruct* Struct) : Words(size_t(Struct->GetValueBlockSize() + 7) / 8 + 1, 0) {}
        uint8_t* Data() { return reinterpret_cast<uint8_t*>(Words.data()); }
        template <class T>
        T& At(UStruct* Struct, const char16_t* Path)
        {
            // "Member" or "Member.Inner" (one struct level).
            std::u16string Text(Path);
            // Without a dot, find gives npos and substr(0, npos) keeps the full name, so the same
            // lookup serves both forms of Path.
            const size_t Dot = Text.find(u'.');
            UProperty* Outer = FindNamedProperty(Struct, Text.substr(0, Dot).c_str());
            EXPECT_NE(Outer, nullptr);
            // Offsets add up: Velocity.Y in the movement struct is 36 for Velocity plus 4 for Y,
            // so byte 40. T must be the type stored there, since the bytes are reinterpreted
            // without a check.
            int32_t Offset = Outer->ValueOffset;
            if (Dot != std::u16string::npos)
            {
                // The cast is unchecked, so the part before the dot must name a struct property.
                UProperty* Inner =
                    FindNamedProperty(static_cast<UStructProperty*>(Outer)->StructType, Text.substr(Dot + 1).c_str());
                EXPECT_NE(Inner, nullptr);
                Offset += Inner->ValueOffset;
            }
            return *reinterpret_cast<T*>(Data() + Offset);
        }
        std::vector<uint64_t> Words;
    };

    UObject* Package = nullptr;
    UStruct* Vector = nullptr;
};

// ---------------------------------------------------------------------------
// Vector, rotator and plane.

TEST_F(StructNetForms, VectorsAreSentWithTheFewestBitsTheirLargestComponentNeeds)
{
    UStructProperty* Property = PropertyOf(Vector);
    struct FCase
    {
        float X, Y, Z;
        uint32_t SentBits;   // B - 1
        int32_t Received[3]; // rounded components
    };
    // In these cases B is the smallest width, from 1 to 20, for which the rounded components stay
    // below 2^B in magnitude. For {-7, 3, 2} it is 3, sent as 2; 600000 lies between 2^19 and 2^20
    // and needs 20, sent as 19. Halves round upward, so 0.5 gives 1 and -0.5 gives 0.
    const FCase Cases[] = {
        {0.0f, 0.0f, 0.0f, 0, {0, 0, 0}},
        {0.5f, -0.5f, 1.49f, 0, {1, 0, 1}}, // rounded, never truncated
        {-7.0f, 3.0f, 2.0f, 2, {-7, 3, 2}},
        {600000.0f, -3.0f, 0.5f, 19, {600000, -3, 1}}, // the widest form
        {-1048575.0f, 1048575.0f, 0.0f, 19, {-1048575, 1048575, 0}},
    };
    for (const FCase& Case : Cases)
    {
        FValue Value(Vector);
        float* Components = reinterpret_cast<float*>(Value.Data());
        Components[0] = Case.X;
        Components[1] = Case.Y;
        Components[2] = Case.Z;
        FBitStreamWriter Writer(256);
        // With -1 as the last argument no single member is selected, and the fourth argument comes
        // back unchanged, here 5.
        EXPECT_EQ(Property->NetSerializeValue(Writer, nullptr, Value.Data(), 5, -1), 5);

        // The same numbers written one by one.
        FBitStreamWriter Expected(256);
        const uint32_t B = Case.SentBits + 1;
        Expected.WriteBoundedInt(Case.SentBits, 20);
        // Adding 2^B makes a component non-negative before it is written below 2^(B + 1). With B =
        // 3, the components -7, 3 and 2 become 1, 11 and 10, four bits each.
        for (int32_t Component : Case.Received)
            Expected.WriteBoundedInt(uint32_t(Component + (1 << B)), 1u << (B + 1));
        EXPECT_EQ(Bits(Writer), Bits(Expected)) << Case.X;

        FBitStreamReader Reader(Writer.GetData(), Writer.Position);
        FValue Received(Vector);
        Property->NetSerializeValue(Reader, nullptr, Received.Data(), -1, -1);
        EXPECT_EQ(Reader.GetBitsLeft(), 0);
        EXPECT_EQ(Reader.Error, 0);
        const float* Back = reinterpret_cast<const float*>(Received.Data());
        for (int32_t I = 0; I < 3; ++I)
            EXPECT_EQ(Back[I], float(Case.Received[I])) << Case.X << " component " << I;
    }

    // The zero vector, bit by bit: 0 below 20 (five bits), then 2 below 4 three times.
    FValue Zero(Vector);
    FBitStreamWriter Writer(64);
    Property->NetSerializeValue(Writer, nullptr, Zero.Data(), -1, -1);
    // The number 2 is sent low bit first, hence 01 and not 10.
    EXPECT_EQ(Bits(Writer), "00000"
                            "01"
                            "01"
                            "01");
}

// The angle 0 is sent as one clear bit, the other two as a set bit and a byte with its low bit
// first: 16384 >> 8 is 64, which appears as 00000010. The low byte of an angle is lost, so 65535
// comes back as 65280.
TEST_F(StructNetForms, RotatorsSendTheHighByteOfEachAngle)
{
    UStruct* Rotator = MakeStruct(u"Rotator", {{UIntProperty::StaticClass(), u"Pitch"},
                                               {UIntProperty::StaticClass(), u"Yaw"},
                                               {UIntProperty::StaticClass(), u"Roll"}});
    UStructProperty* Property = PropertyOf(Rotator);
    FValue Value(Rotator);
    int32_t* Angles = reinterpret_cast<int32_t*>(Value.Data());
    Angles[0] = 0;
    Angles[1] = 16384;
    Angles[2] = 65535;
    FBitStreamWriter Writer(64);
    Property->NetSerializeValue(Writer, nullptr, Value.Data(), -1, -1);
    EXPECT_EQ(Bits(Writer), "0"
                            "1"
                            "00000010"
                            "1"
                            "11111111");

    FBitStreamReader Reader(Writer.GetData(), Writer.Position);
    FValue Received(Rotator);
    reinterpret_cast<int32_t*>(Received.Data())[0] = 77; // a clear bit gives 0
    Property->NetSerializeValue(Reader, nullptr, Received.Data(), -1, -1);
    const int32_t* Back = reinterpret_cast<const int32_t*>(Received.Data());
    EXPECT_EQ(Back[0], 0);
    EXPECT_EQ(Back[1], 16384);
    EXPECT_EQ(Back[2], 65280);

    // Only bits 8 to 15 travel.
    Angles[0] = 255;
    Angles[1] = 65536 + 512;
    Angles[2] = -256;
    FBitStreamWriter Second(64);
    Property->NetSerializeValue(Second, nullptr, Value.Data(), -1, -1);
    FBitStreamReader SecondReader(Second.GetData(), Second.Position);
    Property->NetSerializeValue(SecondReader, nullptr, Received.Data(), -1, -1);
    // Back still points into Received, so these checks see the second read.
    EXPECT_EQ(Back[0], 0);
    EXPECT_EQ(Back[1], 512);
    EXPECT_EQ(Back[2], 65280);
}

TEST_F(StructNetForms, PlanesSendFourRoundedSixteenBitNumbers)
{
    // The plane extends the vector by W.
    UStruct* Plane = MakeStruct(u"Plane", {{UFloatProperty::StaticClass(), u"W"}}, Vector);
    ASSERT_EQ(Plane->GetValueBlockSize(), 16);
    UStructProperty* Property = PropertyOf(Plane);
    FValue Value(Plane);
    float* Components = reinterpret_cast<float*>(Value.Data());
    const float Sent[4] = {1.4f, -3.6f, 40000.0f, -0.5f};
    std::memcpy(Components, Sent, sizeof(Sent));
    FBitStreamWriter Writer(128);
    Property->NetSerializeValue(Writer, nullptr, Value.Data(), -1, -1);
    // Unlike the vector form this one has no width header: four components of 16 bits make 64.
    ASSERT_EQ(Writer.Position, 64);
    uint16_t Words[4];
    std::memcpy(Words, Writer.GetData(), 8);
    EXPECT_EQ(Words[0], 1);
    // -3.6 rounds to -4, whose low 16 bits are 65532. 40000 fits the unsigned word but not a
    // signed one, so the reader below sees 40000 - 65536 = -25536.
    EXPECT_EQ(Words[1], uint16_t(-4));
    EXPECT_EQ(Words[2], 40000);
    EXPECT_EQ(Words[3], 0);

    FBitStreamReader Reader(Writer.GetData(), Writer.Position);
    FValue Received(Plane);
    Property->NetSerializeValue(Reader, nullptr, Received.Data(), -1, -1);
    const float* Back = reinterpret_cast<const float*>(Received.Data());
    EXPECT_EQ(Back[0], 1.0f);
    EXPECT_EQ(Back[1], -4.0f);
    EXPECT_EQ(Back[2], -25536.0f); // received as the signed 16-bit value
    EXPECT_EQ(Back[3], 0.0f);
}

// PropFullNetForm turns the compact form off, so the three floats go out as 32 bits each, 96 in
// all. The values show the difference: rounding would turn 0.1 into 0, and -1e9 is far beyond the
// 20-bit range.
TEST_F(StructNetForms, TheFullFormSendsEveryMemberWhole)
{
    UStructProperty* Property = PropertyOf(Vector, PropFullNetForm);
    FValue Value(Vector);
    float* Components = reinterpret_cast<float*>(Value.Data());
    Components[0] = 0.1f;
    Components[1] = -1e9f;
    Components[2] = 3.75f;
    FBitStreamWriter Writer(256);
    EXPECT_EQ(Property->NetSerializeValue(Writer, nullptr, Value.Data(), -1, -1), -1);
    ASSERT_EQ(Writer.Position, 96);
    float First;
    std::memcpy(&First, Writer.GetData(), 4);
    EXPECT_EQ(First, 0.1f);

    FBitStreamReader Reader(Writer.GetData(), Writer.Position);
    FValue Received(Vector);
    Property->NetSerializeValue(Reader, nullptr, Received.Data(), -1, -1);
    EXPECT_EQ(std::memcmp(Received.Data(), Value.Data(), 12), 0);
}

// ---------------------------------------------------------------------------
// The member-by-member form.

TEST_F(StructNetForms, APartialUpdateCarriesItsSelectorByte)
{
    UStruct* Pair = MakeStruct(u"Pair", {{UIntProperty::StaticClass(), u"A"},
                                         {UFloatProperty::StaticClass(), u"B"},
                                         {UByteProperty::StaticClass(), u"C"}});
    UStructProperty* Property = PropertyOf(Pair);
    FValue Value(Pair);
    Value.At<int32_t>(Pair, u"A") = -5;
    Value.At<float>(Pair, u"B") = 2.5f;
    Value.At<uint8_t>(Pair, u"C") = 9;

    // Everything: no selector.
    {
        // ReplicatedMembers is still empty here, so neither side deals with a selector and the
        // members follow one another in full: 32 bits for A, 32 for B and 8 for C.
        FBitStreamWriter Writer(256);
        EXPECT_EQ(Property->NetSerializeValue(Writer, nullptr, Value.Data(), -1, -1), -1);
        EXPECT_EQ(Writer.Position, 32 + 32 + 8);
        FBitStreamReader Reader(Writer.GetData(), Writer.Position);
        FValue Received(Pair);
        // The 3 passed in comes back, as nothing in the stream was taken for a selector.
        EXPECT_EQ(Property->NetSerializeValue(Reader, nullptr, Received.Data(), 3, -1), 3);
        EXPECT_EQ(Received.At<int32_t>(Pair, u"A"), -5);
        EXPECT_EQ(Received.At<float>(Pair, u"B"), 2.5f);
        EXPECT_EQ(Received.At<uint8_t>(Pair, u"C"), 9);
    }

    // The list order C, A differs from the struct's order A, B, C. Slot 1 therefore means A,
    // whereas it would be B if slots counted the struct's members.
    Property->ReplicatedMembers.AddItem(FName(u"C"));
    Property->ReplicatedMembers.AddItem(FName(u"A"));
    // One member: its position in ReplicatedMembers as one byte, then the member.
    FBitStreamWriter Writer(256);
    EXPECT_EQ(Property->NetSerializeValue(Writer, nullptr, Value.Data(), 1, 1), 1);
    EXPECT_EQ(Writer.Position, 8 + 32);
    EXPECT_EQ(Writer.GetData()[0], 1);
    FBitStreamReader Reader(Writer.GetData(), Writer.Position);
    FValue Received(Pair);
    // The reader is passed no slot and takes it from the first byte; the return value 1 reports
    // which one arrived. Members that were not sent keep the zeros they started with.
    EXPECT_EQ(Property->NetSerializeValue(Reader, nullptr, Received.Data(), -1, -1), 1);
    EXPECT_EQ(Received.At<int32_t>(Pair, u"A"), -5);
    EXPECT_EQ(Received.At<float>(Pair, u"B"), 0.0f);
    EXPECT_EQ(Received.At<uint8_t>(Pair, u"C"), 0);

    // A member slot the property does not have sends nothing.
    FBitStreamWriter Nothing(64);
    // ReplicatedMembers has two entries, so slot 7 names nothing. The return value is still the 4
    // passed in.
    EXPECT_EQ(Property->NetSerializeValue(Nothing, nullptr, Value.Data(), 4, 7), 4);
    EXPECT_EQ(Nothing.Position, 0);

    // A selector from the network that names no member stops the reading.
    for (const uint8_t Hostile : {uint8_t(2), uint8_t(255)})
    {
        // 2 is the first position past the two entries, and 255 is the largest a byte can hold.
        FBitStreamWriter Bad(64);
        uint8_t Byte = Hostile;
        Bad.TransferBytes(&Byte, 1);
        // A number follows the bad selector so that reading on would have something to store; A
        // staying 0 shows that nothing was.
        int32_t Payload = 1234;
        Bad << Payload;
        FBitStreamReader BadReader(Bad.GetData(), Bad.Position);
        FValue Untouched(Pair);
        // The 0 passed in is not returned: -1 tells the caller that no slot arrived.
        EXPECT_EQ(Property->NetSerializeValue(BadReader, nullptr, Untouched.Data(), 0, -1), -1);
        EXPECT_NE(BadReader.Error, 0);
        EXPECT_EQ(Untouched.At<int32_t>(Pair, u"A"), 0);
    }

    // With a package map, members the other side does not know are left out.
    UPackageMap* Map = Cast<UPackageMap>(UObject::MakeObject(UPackageMap::StaticClass(), Package, FName(), 0));
    ASSERT_NE(Map, nullptr);
    // No package was added to the map before numbering, so it knows none of the members, and even
    // a request for all of them writes no bits.
    Map->EnsureData()->NumberPackages();
    FBitStreamWriter Unknown(64);
    Property->NetSerializeValue(Unknown, Map, Value.Data(), -1, -1);
    EXPECT_EQ(Unknown.Position, 0);
}

// ---------------------------------------------------------------------------
// The game structs. Their members lie where the 32-bit layout put them;
// object references are wider here, so everything after them moves.

class GameStructForms : public StructNetForms
{
protected:
    void SetUp() override
    {
        // The base fixture comes first, since it creates Package, the outer of both objects. The
        // tests compare just the addresses, so plain struct objects serve as references.
        StructNetForms::SetUp();
        Target = UObject::MakeObject(UStruct::StaticClass(), Package, FName(u"Target"), 0);
        Other = UObject::MakeObject(UStruct::StaticClass(), Package, FName(u"Other"), 0);
    }

    // Writes Value, reads it into Received; the bits written.
    int32_t RoundTrip(UStructProperty* Property, FValue& Value, FValue& Received)
    {
        // Received is not cleared before reading, so members that the form leaves out keep what
        // the caller put there; several tests preset values to check just that. Zero bits left
        // shows that both directions agree on the length.
        FRefWriter Writer;
        EXPECT_EQ(Property->NetSerializeValue(Writer, nullptr, Value.Data(), 6, -1), 6);
        EXPECT_FALSE(Writer.IsOverflowed());
        FRefReader Reader(Writer);
        EXPECT_EQ(Property->NetSerializeValue(Reader, nullptr, Received.Data(), 6, -1), 6);
        EXPECT_EQ(Reader.GetBitsLeft(), 0);
        EXPECT_EQ(Reader.Error, 0);
        return Writer.Position;
    }

    UObject* Target = nullptr;
    UObject* Other = nullptr;
};

// Flag bits decide whether references and the acceleration are sent, numbers are scaled or cut to
// fewer bits, and the earlier time and position go out as small offsets if the two times are close
// enough. Later round trips reuse Value and Received, so their results build on the earlier ones.
TEST_F(GameStructForms, MoveForm)
{
    UClass* Float = UFloatProperty::StaticClass();
    UClass* Int = UIntProperty::StaticClass();
    UClass* Byte = UByteProperty::StaticClass();
    UClass* Struct = UStructProperty::StaticClass();
    UClass* Object = UObjectProperty::StaticClass();
    UStruct* Move = MakeStruct(u"stMoveReplication", {{Struct, u"Location", Vector},
                                                      {Struct, u"Accel", Vector},
                                                      {Struct, u"ClientLoc", Vector},
                                                      {Struct, u"Velocity", Vector},
                                                      {Object, u"Base"},
                                                      {Object, u"Other"},
                                                      {Float, u"TimeStamp"},
                                                      {Float, u"Delta"},
                                                      {Float, u"OldTimeStamp"},
                                                      {Int, u"Pitch"},
                                                      {Int, u"Yaw"},
                                                      {Int, u"Roll"},
                                                      {Byte, u"A"},
                                                      {Byte, u"B"},
                                                      {Byte, u"C"},
                                                      {Byte, u"D"},
                                                      {Int, u"Flags"}});
    // Four vectors of 12 bytes put Base at 48, and Base is as wide as a pointer: with 8-byte
    // pointers Other lies at 56, not at 52 as with 4-byte ones.
    EXPECT_EQ(FindNamedProperty(Move, u"Other")->ValueOffset, 48 + int32_t(sizeof(UObject*)));
    UStructProperty* Property = PropertyOf(Move);

    FValue Value(Move);
    // Returns a reference, so the same shorthand sets an input and reads a result.
    auto F = [&](FValue& V, const char16_t* Path) -> float& { return V.At<float>(Move, Path); };
    // Location is sent relative to ClientLoc in steps of 0.01: 0.25 is 25 steps, -0.5 is -50 and
    // 6.5 is 650. X and Y allow up to 511 steps, Z up to 2047.
    F(Value, u"Location.X") = 100.25f;
    F(Value, u"Location.Y") = -50.5f;
    F(Value, u"Location.Z") = 10.0f; // 6.5 away from ClientLoc.Z: inside the Z range only
    F(Value, u"Accel.X") = 1.5f;
    F(Value, u"Accel.Y") = -2.6f;
    F(Value, u"ClientLoc.X") = 100.0f;
    F(Value, u"ClientLoc.Y") = -50.0f;
    F(Value, u"ClientLoc.Z") = 3.5f;
    F(Value, u"Velocity.X") = 12.7f;
    F(Value, u"Velocity.Y") = -3000.0f;
    F(Value, u"Velocity.Z") = 9000.0f;
    Value.At<UObject*>(Move, u"Base") = Target;
    Value.At<UObject*>(Move, u"Other") = Other; // flag bit 1 is clear: not sent
    F(Value, u"TimeStamp") = 10.0f;
    F(Value, u"Delta") = 0.3f;
    F(Value, u"OldTimeStamp") = 9.75f; // 0.25 earlier: the short form
    Value.At<int32_t>(Move, u"Pitch") = 0x1234;
    Value.At<int32_t>(Move, u"Yaw") = 0x5678;
    Value.At<int32_t>(Move, u"Roll") = -128;
    Value.At<uint8_t>(Move, u"A") = 0xFF;
    Value.At<uint8_t>(Move, u"B") = 9;
    Value.At<uint8_t>(Move, u"C") = 0x15;
    Value.At<uint8_t>(Move, u"D") = 0x17;
    Value.At<int32_t>(Move, u"Flags") = 0x1 | 0x4 | 0x100;

    FValue Received(Move);
    Received.At<UObject*>(Move, u"Other") = Target; // becomes none
    Received.At<int32_t>(Move, u"Flags") = 0x2 | 0x40;
    // 285 bits are sent without the short form. The last four terms added for it are the time step
    // and the X, Y and Z offsets: 8 bits hold up to 255 steps, 10 bits up to 511 either way and 12
    // bits up to 2047 either way.
    const int32_t ShortBits = 285 + 5 + 4 + 8 + 10 + 10 + 12;
    EXPECT_EQ(RoundTrip(Property, Value, Received), ShortBits);

    // The sender has 0x1, 0x4 and 0x100 set. The receiver takes the first two, loses its own 0x2
    // because the sender's bit 1 is clear, and keeps its own 0x40; 0x100 does not travel.
    EXPECT_EQ(Received.At<int32_t>(Move, u"Flags"), 0x1 | 0x4 | 0x40);
    EXPECT_EQ(Received.At<UObject*>(Move, u"Base"), Target);
    EXPECT_EQ(Received.At<UObject*>(Move, u"Other"), nullptr);
    EXPECT_EQ(F(Received, u"TimeStamp"), 10.0f);
    // 0.3 is 150 steps of 0.002. The expected floats are written as step count times scale because
    // a plain literal could differ in the last bit, and the comparison is exact.
    EXPECT_EQ(F(Received, u"Delta"), float(TruncateTowardZero(0.3f * 500.0f)) * 0.002f);
    // Pitch keeps its low 16 bits, Yaw just the high byte of them, so 0x5678 gives 0x5600. Roll
    // comes back as 16 bits without a sign: -128 gives 0xFF80.
    EXPECT_EQ(Received.At<int32_t>(Move, u"Pitch"), 0x1234);
    EXPECT_EQ(Received.At<int32_t>(Move, u"Yaw"), 0x5600);
    EXPECT_EQ(Received.At<int32_t>(Move, u"Roll"), 0xFF80);
    // ClientLoc travels in tenths: 100 is 1000 steps, -50 is -500 and 3.5 is 35.
    EXPECT_EQ(F(Received, u"ClientLoc.X"), float(1000) * 0.1f);
    EXPECT_EQ(F(Received, u"ClientLoc.Y"), float(-500) * 0.1f);
    EXPECT_EQ(F(Received, u"ClientLoc.Z"), float(35) * 0.1f);
    // Velocity travels in whole units, cut toward zero and held to its range: 12.7 gives 12, -3000
    // stops at -2047 for Y, and 9000 stops at 8191 for the wider Z.
    EXPECT_EQ(F(Received, u"Velocity.X"), 12.0f);
    EXPECT_EQ(F(Received, u"Velocity.Y"), -2047.0f);
    EXPECT_EQ(F(Received, u"Velocity.Z"), 8191.0f);
    // A keeps its five low bits, and D loses bit 4, so 0x17 gives 0x7. B and C are small enough to
    // pass unchanged.
    EXPECT_EQ(Received.At<uint8_t>(Move, u"A"), 0x1F);
    EXPECT_EQ(Received.At<uint8_t>(Move, u"B"), 9);
    EXPECT_EQ(Received.At<uint8_t>(Move, u"C"), 0x15);
    EXPECT_EQ(Received.At<uint8_t>(Move, u"D"), 0x7);
    // The earlier time and position come back as offsets from the later ones.
    EXPECT_EQ(F(Received, u"OldTimeStamp"), 10.0f - float(125) * 0.002f);
    EXPECT_EQ(F(Received, u"Location.X"), float(1000) * 0.1f + float(25) * 0.01f);
    EXPECT_EQ(F(Received, u"Location.Y"), float(-500) * 0.1f + float(-50) * 0.01f);
    EXPECT_EQ(F(Received, u"Location.Z"), float(35) * 0.1f + float(650) * 0.01f);
    EXPECT_EQ(F(Received, u"Accel.X"), 1.5f);
    EXPECT_EQ(F(Received, u"Accel.Y"), -2.5f);

    // Offsets beyond their range are sent at the range's end.
    F(Value, u"Location.X") = 110.0f;
    F(Value, u"Location.Z") = -100.0f;
    RoundTrip(Property, Value, Received);
    EXPECT_EQ(F(Received, u"Location.X"), float(1000) * 0.1f + float(511) * 0.01f);
    EXPECT_EQ(F(Received, u"Location.Z"), float(35) * 0.1f + float(-2047) * 0.01f);

    // 0.52 apart is not short: the earlier time is the later one minus 2 and
    // the position stays as the receiver had it.
    F(Value, u"OldTimeStamp") = 9.48f;
    F(Received, u"Location.X") = 7.0f;
    EXPECT_EQ(RoundTrip(Property, Value, Received), 285);
    EXPECT_EQ(F(Received, u"OldTimeStamp"), 8.0f);
    EXPECT_EQ(F(Received, u"Location.X"), 7.0f);

    // A delta time above 0.51 is sent as 255.
    F(Value, u"Delta") = 0.9f;
    Value.At<int32_t>(Move, u"Flags") = 0;
    F(Value, u"Velocity.X") = 0.5f;
    F(Value, u"Velocity.Y") = 0.0f;
    F(Value, u"Velocity.Z") = -0.9f;
    F(Received, u"Accel.X") = 4.0f;
    // Clear flags drop the 32-bit Base reference and the 63 bits of Accel. A velocity that
    // truncates to zero drops its 38 bits, 12 + 12 + 14, which leaves 152.
    EXPECT_EQ(RoundTrip(Property, Value, Received), 285 - 32 - 63 - 38);
    EXPECT_EQ(F(Received, u"Delta"), float(255) * 0.002f);
    EXPECT_EQ(Received.At<UObject*>(Move, u"Base"), nullptr);
    EXPECT_EQ(F(Received, u"Velocity.Z"), 0.0f); // all three truncate to zero
    EXPECT_EQ(F(Received, u"Accel.X"), 4.0f);    // flag bit 2 clear: kept
}

TEST_F(GameStructForms, ActionForm)
{
    UClass* Int = UIntProperty::StaticClass();
    UClass* Byte = UByteProperty::StaticClass();
    UClass* Struct = UStructProperty::StaticClass();
    UStruct* Action = MakeStruct(u"stActionReplication", {{Struct, u"Location", Vector},
                                                          {Struct, u"Velocity", Vector},
                                                          {Int, u"Values", nullptr, 6},
                                                          {Int, u"Word"},
                                                          {Int, u"Short"},
                                                          {Byte, u"Count"},
                                                          {Byte, u"Kind"},
                                                          {UBoolProperty::StaticClass(), u"bFlag"}});
    UStructProperty* Property = PropertyOf(Action);
    FValue Value(Action);
    auto F = [&](FValue& V, const char16_t* Path) -> float& { return V.At<float>(Action, Path); };
    F(Value, u"Location.X") = 1.25f;
    F(Value, u"Location.Y") = -2.5f;
    F(Value, u"Location.Z") = 1000.0f;
    F(Value, u"Velocity.X") = 1.0f;
    F(Value, u"Velocity.Y") = -2.0f;
    F(Value, u"Velocity.Z") = 0.3f;
    // The six elements of the fixed array lie next to each other from the property's offset, so a
    // pointer to the first one reaches the rest.
    int32_t* Values = &Value.At<int32_t>(Action, u"Values");
    Values[0] = 5;
    Values[1] = 600;
    Values[2] = 77; // beyond the count: not sent
    Value.At<int32_t>(Action, u"Word") = int32_t(0xDEADBEEF);
    Value.At<int32_t>(Action, u"Short") = 0x12345;
    Value.At<uint8_t>(Action, u"Count") = 2;
    Value.At<uint8_t>(Action, u"Kind") = 200;
    // bFlag is reached through a 32-bit word; as the struct's single bool it takes the lowest bit,
    // so its value is 1.
    Value.At<uint32_t>(Action, u"bFlag") = 1;

    FValue Received(Action);
    // In the sum, Word takes 32 bits, Kind 8, Count 3, the two entries 9 each, bFlag 1, Location
    // three times 22 and Short 16. One more bit says whether a velocity follows, and the velocity
    // takes three times 17: 196 in all.
    EXPECT_EQ(RoundTrip(Property, Value, Received), 32 + 8 + 3 + 2 * 9 + 1 + 66 + 16 + 1 + 51);
    const int32_t* Back = &Received.At<int32_t>(Action, u"Values");
    EXPECT_EQ(Back[0], 5);
    // Nine bits are kept, so 600 arrives as 600 - 512 = 88.
    EXPECT_EQ(Back[1], 600 & 0x1FF);
    EXPECT_EQ(Back[2], 0);
    EXPECT_EQ(Received.At<uint32_t>(Action, u"Word"), 0xDEADBEEFu);
    // Sent as 16 bits, so the leading 1 of 0x12345 is lost.
    EXPECT_EQ(Received.At<int32_t>(Action, u"Short"), 0x2345);
    EXPECT_EQ(Received.At<uint8_t>(Action, u"Count"), 2);
    EXPECT_EQ(Received.At<uint8_t>(Action, u"Kind"), 200);
    EXPECT_EQ(Received.At<uint32_t>(Action, u"bFlag"), 1u);
    // Both vectors travel in tenths, cut toward zero: 1.25 is 12.5 steps and arrives as 12 of
    // them.
    EXPECT_EQ(F(Received, u"Location.X"), float(12) * 0.1f);
    EXPECT_EQ(F(Received, u"Location.Y"), float(-25) * 0.1f);
    EXPECT_EQ(F(Received, u"Location.Z"), float(10000) * 0.1f);
    EXPECT_EQ(F(Received, u"Velocity.X"), float(10) * 0.1f);
    EXPECT_EQ(F(Received, u"Velocity.Y"), float(-20) * 0.1f);
    EXPECT_EQ(F(Received, u"Velocity.Z"), float(3) * 0.1f);

    // A velocity that truncates to zero sends one clear bit; the receiver zeroes it.
    F(Value, u"Velocity.X") = 0.05f;
    F(Value, u"Velocity.Y") = 0.0f;
    F(Value, u"Velocity.Z") = -0.09f;
    Value.At<uint32_t>(Action, u"bFlag") = 0;
    EXPECT_EQ(RoundTrip(Property, Value, Received), 32 + 8 + 3 + 2 * 9 + 1 + 66 + 16 + 1);
    EXPECT_EQ(F(Received, u"Velocity.X"), 0.0f);
    EXPECT_EQ(F(Received, u"Velocity.Z"), 0.0f);
    EXPECT_EQ(Received.At<uint32_t>(Action, u"bFlag"), 0u);
}

TEST_F(GameStructForms, PositionForm)
{
    UClass* Int = UIntProperty::StaticClass();
    UClass* Struct = UStructProperty::StaticClass();
    UStruct* Position = MakeStruct(u"CompressedPosition", {{Struct, u"Location", Vector},
                                                           {Int, u"R0"},
                                                           {Int, u"R1"},
                                                           {Int, u"R2"},
                                                           {Struct, u"Velocity", Vector},
                                                           {Struct, u"Extra", Vector},
                                                           {UByteProperty::StaticClass(), u"Physics"},
                                                           {UBoolProperty::StaticClass(), u"bExtra"}});
    UStructProperty* Property = PropertyOf(Position);
    FValue Value(Position);
    auto F = [&](FValue& V, const char16_t* Path) -> float& { return V.At<float>(Position, Path); };
    F(Value, u"Location.X") = 10.0f;
    F(Value, u"Location.Y") = -20.5f;
    F(Value, u"Location.Z") = 0.25f;
    Value.At<int32_t>(Position, u"R0") = 0x4000;  // yaw: >> 7
    Value.At<int32_t>(Position, u"R1") = -4;      // pitch: >> 2
    Value.At<int32_t>(Position, u"R2") = 0x10080; // roll: >> 7, bits above 15 dropped
    Value.At<uint8_t>(Position, u"Physics") = 0x1E;
    Value.At<uint32_t>(Position, u"bExtra") = 1;
    F(Value, u"Extra.X") = 5.0f;
    F(Value, u"Extra.Y") = -7.0f;
    F(Value, u"Extra.Z") = 1000.0f;

    FValue Received(Position);
    F(Received, u"Velocity.Y") = 3.0f; // the all-zero bit zeroes it
    // Location takes 66 bits and the three angles 9 + 14 + 9 = 32. Velocity is a single bit here
    // because it is zero, Physics takes 4 bits and bExtra 1, and since bExtra is set, Extra
    // follows with 57: 161 in all.
    EXPECT_EQ(RoundTrip(Property, Value, Received), 66 + 32 + 1 + 4 + 1 + 57);
    EXPECT_EQ(F(Received, u"Location.X"), float(100) * 0.1f);
    EXPECT_EQ(F(Received, u"Location.Y"), float(-205) * 0.1f);
    EXPECT_EQ(F(Received, u"Location.Z"), float(2) * 0.1f);
    // Shifting back restores the bits that were kept. 0x4000 >> 7 is 0x80 and returns whole. -4 >>
    // 2 leaves fourteen set bits, which give 0xFFFC. 0x10080 >> 7 is 0x201, whose low nine bits
    // are 1, which gives 0x80.
    EXPECT_EQ(Received.At<int32_t>(Position, u"R0"), 0x4000);
    EXPECT_EQ(Received.At<int32_t>(Position, u"R1"), 0xFFFC);
    EXPECT_EQ(Received.At<int32_t>(Position, u"R2"), 0x80);
    EXPECT_EQ(F(Received, u"Velocity.Y"), 0.0f);
    // Four bits are kept, so 0x1E loses bit 4.
    EXPECT_EQ(Received.At<uint8_t>(Position, u"Physics"), 0xE);
    EXPECT_EQ(Received.At<uint32_t>(Position, u"bExtra"), 1u);
    // Extra travels in steps of 2, cut toward zero: 5 is 2.5 steps and gives 4, and -7 is -3.5
    // steps and gives -6.
    EXPECT_EQ(F(Received, u"Extra.X"), 4.0f);
    EXPECT_EQ(F(Received, u"Extra.Y"), -6.0f);
    EXPECT_EQ(F(Received, u"Extra.Z"), 1000.0f);
}

TEST_F(GameStructForms, ServerStateForm)
{
    UClass* Int = UIntProperty::StaticClass();
    UClass* Struct = UStructProperty::StaticClass();
    UClass* Object = UObjectProperty::StaticClass();
    UStruct* State = MakeStruct(u"stServerToClientReplication", {{Object, u"R0"},
                                                                 {Object, u"R1"},
                                                                 {Object, u"R2"},
                                                                 {Object, u"R3"},
                                                                 {Struct, u"V1", Vector},
                                                                 {Struct, u"V2", Vector},
                                                                 {Struct, u"V3", Vector},
                                                                 {Struct, u"V4", Vector},
                                                                 {Int, u"Count"},
                                                                 {Int, u"Values", nullptr, 6},
                                                                 {Int, u"Number"},
                                                                 {Int, u"Word"},
                                                                 {Int, u"Low"},
                                                                 {UFloatProperty::StaticClass(), u"Level"},
                                                                 {Int, u"Flags"}});
    UStructProperty* Property = PropertyOf(State);
    FValue Value(State);
    auto F = [&](FValue& V, const char16_t* Path) -> float& { return V.At<float>(State, Path); };
    Value.At<UObject*>(State, u"R0") = Target;
    Value.At<UObject*>(State, u"R1") = Other; // flag bit 1 clear: not sent
    Value.At<UObject*>(State, u"R2") = Other;
    Value.At<int32_t>(State, u"Word") = 42;
    Value.At<int32_t>(State, u"Count") = 3;
    // Count announces three entries, and an entry keeps nine bits: 513 wraps to 1, while 511, the
    // largest value that fits, arrives whole.
    int32_t* Values = &Value.At<int32_t>(State, u"Values");
    Values[0] = 1;
    Values[1] = 513;
    Values[2] = 511;
    Value.At<int32_t>(State, u"Number") = 16385;
    F(Value, u"Level") = 0.5f;
    Value.At<int32_t>(State, u"Flags") = 0x1 | 0x4 | 0x10 | 0x20 | 0x80 | 0x100 | 0x200;
    F(Value, u"V1.X") = 12.9f;
    F(Value, u"V1.Y") = -7000.0f;
    F(Value, u"V2.Z") = 0.35f;
    F(Value, u"V3.X") = 99.0f; // flag bit 6 clear: not sent
    F(Value, u"V4.Y") = -3.25f;
    Value.At<int32_t>(State, u"Low") = 0x12345;

    FValue Received(State);
    // 0x400 lies outside the flag bits that are carried and 0x40 within them, so the first must
    // survive the read and the second must be cleared by the sender's clear bit.
    Received.At<int32_t>(State, u"Flags") = 0x400 | 0x40;
    F(Received, u"V3.X") = 1.0f;
    EXPECT_EQ(RoundTrip(Property, Value, Received), 407);
    EXPECT_EQ(Received.At<UObject*>(State, u"R0"), Target);
    EXPECT_EQ(Received.At<UObject*>(State, u"R1"), nullptr);
    EXPECT_EQ(Received.At<UObject*>(State, u"R2"), Other);
    EXPECT_EQ(Received.At<int32_t>(State, u"Word"), 42);
    EXPECT_EQ(Received.At<int32_t>(State, u"Count"), 3);
    const int32_t* Back = &Received.At<int32_t>(State, u"Values");
    EXPECT_EQ(Back[0], 1);
    EXPECT_EQ(Back[1], 1);
    EXPECT_EQ(Back[2], 511);
    // Number keeps 14 bits: 16385 is 2^14 + 1 and arrives as 1.
    EXPECT_EQ(Received.At<int32_t>(State, u"Number"), 1);
    // 0.5 times 255 is 127.5, cut to 127, so the level comes back slightly below 0.5.
    EXPECT_EQ(F(Received, u"Level"), float(127) * (1.0f / 255.0f));
    // Bits 0 to 7 and 9 come from the sender; the others stay as they were.
    EXPECT_EQ(Received.At<int32_t>(State, u"Flags"), 0x400 | 0x1 | 0x4 | 0x10 | 0x20 | 0x80 | 0x200);
    // V1 is sent in whole units, V2 and V4 in tenths, cut toward zero: 12.9 gives 12, 0.35 gives 3
    // steps and -3.25 gives -32 steps.
    EXPECT_EQ(F(Received, u"V1.X"), 12.0f);
    EXPECT_EQ(F(Received, u"V1.Y"), -7000.0f);
    EXPECT_EQ(F(Received, u"V2.Z"), float(3) * 0.1f);
    EXPECT_EQ(F(Received, u"V3.X"), 1.0f);
    EXPECT_EQ(F(Received, u"V4.Y"), float(-32) * 0.1f);
    EXPECT_EQ(Received.At<int32_t>(State, u"Low"), 0x2345);

    // More entries than the count field holds are never announced.
    Value.At<int32_t>(State, u"Count") = 40;
    Value.At<int32_t>(State, u"Flags") = 0;
    FValue Again(State);
    // With the flags clear the references are left out, so this trip needs 211 bits where the
    // first took 407.
    EXPECT_EQ(RoundTrip(Property, Value, Again), 32 + 3 + 7 * 9 + 14 + 8 + 9 + 66 + 16);
    EXPECT_EQ(Again.At<int32_t>(State, u"Count"), 7);
}

TEST_F(GameStructForms, StructsWithoutTheExpectedMembersMoveNoBytesOutsideTheirValue)
{
    // A "Vector" with one member, an empty movement struct, and a position
    // struct whose members are all strings: every form still writes and reads
    // the same number of bits, and only real members change.
    UPackage* Damaged = FindOrMakePackage(nullptr, FName(u"Damaged"));
    // An outer of its own lets this struct be called Vector beside the fixture's Vector, which
    // belongs to the transient package.
    UStruct* Thin = MakeStruct(u"Vector", {{UFloatProperty::StaticClass(), u"X"}}, nullptr, Damaged);
    UStruct* Empty = MakeStruct(u"stMoveReplication", {}, nullptr, Damaged);
    UStruct* Strings = MakeStruct(u"CompressedPosition",
                                  {{UStrProperty::StaticClass(), u"A"},
                                   {UStrProperty::StaticClass(), u"B"},
                                   {UStrProperty::StaticClass(), u"C"},
                                   {UStrProperty::StaticClass(), u"D"},
                                   {UStrProperty::StaticClass(), u"E"}},
                                  nullptr, Damaged);
    // RoundTrip itself checks that the reader uses up the written bits without an error; the loop
    // adds a value check where there is a member to compare.
    for (UStruct* Type : {Thin, Empty, Strings})
    {
        UStructProperty* Property = PropertyOf(Type);
        FValue Value(Type);
        // At needs an existing member, so X is touched in Thin alone. -12 is a whole number and
        // survives the rounding of the vector form.
        if (Type == Thin)
            Value.At<float>(Thin, u"X") = -12.0f;
        FValue Received(Type);
        RoundTrip(Property, Value, Received);
        if (Type == Thin)
        {
            EXPECT_EQ(Received.At<float>(Thin, u"X"), -12.0f);
        }
        // FValue is raw storage and runs no member destructors, so strings held in Received have
        // to be released by hand.
        if (Type == Strings)
            UStruct::DestroyPropertyValues(Strings, Received.Data());
    }
}

TEST_F(GameStructForms, ValuesFromAStreamThatIsNotBoundedStayInRange)
{
    // A plain serializer carries bounded numbers as 32 bits: whatever arrives
    // is brought below the bound before it is used.
    UStructProperty* Property = PropertyOf(Vector);
    FValue Value(Vector);
    // Sixteen bytes are four 32-bit numbers, the width header and three components, which is what
    // the vector form reads here. FRawReader copies without checking for the end, so the array
    // must cover all of it.
    uint8_t Bytes[16];
    std::memset(Bytes, 0xFF, sizeof(Bytes));
    class FRawReader : public FSerializer
    {
    public:
        // Loading marks the serializer as a reader, so NetSerializeValue fills Value from it.
        explicit FRawReader(const uint8_t* InData) : Data(InData) { Loading = 1; }
        void TransferBytes(void* Out, int32_t Count) override
        {
            std::memcpy(Out, Data + Offset, size_t(Count));
            Offset += Count;
        }
        const uint8_t* Data;
        int32_t Offset = 0;
    } Reader(Bytes);
    Property->NetSerializeValue(Reader, nullptr, Value.Data(), -1, -1);
    const float* Back = reinterpret_cast<const float*>(Value.Data());
    // The header 0xFFFFFFFF is brought down to 19, so B is 20. A component is brought down to 2^21
    // - 1 and loses the offset 2^20, which gives 1048575, a number a float holds exactly.
    for (int32_t I = 0; I < 3; ++I)
        EXPECT_EQ(Back[I], float((1 << 21) - 1 - (1 << 20))) << I; // B = 20, the largest number below 2^21
}
} // namespace
