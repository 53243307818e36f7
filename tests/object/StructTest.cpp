// Structs: layout by linking, parameter blocks, untagged and tagged values
// (round trips, the tag format, older forms, bad data) and bytecode streaming.

#include "ObjectTestSupport.h"
#include "TestClasses.h"
#include "object/objects/ObjectTable.h"
#include "object/objects/Package.h"

#include <cstring>
#include <string>

namespace
{
// Fixture shared by the tests below. A test builds a struct with MakeStruct, adds properties with
// DeclareProperty, and then calls Link, because offsets, masks and block sizes are only settled
// there. Save and Load are the two halves of a round trip through an object's SerializeContents.
class StructTest : public ObjectSystemTest
{
protected:
    void SetUp() override
    {
        // The base fixture goes first, since the package lookup after it already works with
        // objects and names.
        ObjectSystemTest::SetUp();
        Package = FindOrMakePackage(nullptr, FName(u"StructPkg"));
    }
    // Functions live in states (a class is one); other structs in the package.
    template <class T = UStruct>
    T* MakeStruct(const char16_t* Name, UObject* Outer = nullptr)
    {
        // UClass* and UPackage* don't convert to each other, so one branch is cast to UObject* to
        // give the conditional a common type.
        if (!Outer)
            Outer = std::is_same_v<T, UFunction> ? static_cast<UObject*>(UTestObject::StaticClass()) : Package;
        return static_cast<T*>(UObject::MakeObject(T::StaticClass(), Outer, FName(Name), OF_Public));
    }
    // Lays out the struct's properties. Call it after the last DeclareProperty and after
    // BaseField, ElementCount and StructType are set, as the layout depends on them. A second call
    // lays the struct out again, so sizes set by hand must come after it.
    void Link(UStruct* Struct)
    {
        FSerializer Empty;
        Struct->LinkProperties(Empty, 1);
    }
    UTestObject* MakeTest(const char16_t* Name)
    {
        return static_cast<UTestObject*>(UObject::MakeObject(UTestObject::StaticClass(), Package, FName(Name), 0));
    }
    // Writes the object's tagged values (and whatever SerializeContents adds) into Bytes.
    void Save(UObject* Object, TArray<uint8_t>& Bytes)
    {
        // The second constructor argument gives the direction: false appends to Bytes, true reads
        // from them.
        FTestStream Writer(Bytes, false);
        Object->SerializeContents(Writer);
        // A failed ASSERT leaves only this helper, not the calling test, which goes on with
        // whatever bytes were written.
        ASSERT_EQ(Writer.Error, 0);
    }
    // True only if no error was raised and the stream stopped exactly at the end. Bytes left over
    // count as a failure, because they mean that reader and writer disagree about the format.
    bool Load(UObject* Object, TArray<uint8_t>& Bytes)
    {
        FTestStream Reader(Bytes, true);
        Object->SerializeContents(Reader);
        return Reader.Error == 0 && Reader.Position == Bytes.Num();
    }

    UPackage* Package = nullptr;
};

// Bytes of the stored form of a compact index.
std::vector<uint8_t> Compact(int32_t Value)
{
    // Name indices are handed out at run time, so expected bytes that contain one have to be
    // computed through the real serializer instead of being written as constants.
    TArray<uint8_t> Bytes;
    FTestStream Writer(Bytes, false);
    SerializeCompactIndex(Writer, Value);
    return std::vector<uint8_t>(Bytes.begin(), Bytes.end());
}

// Builds tagged data by hand.
class FTagWriter
{
public:
    // A name is stored as the compact form of its index, so its length in bytes can vary.
    FTagWriter& Name(const char16_t* Text) { return Raw(Compact(FName(Text).GetIndex())); }
    FTagWriter& Raw(std::vector<uint8_t> More)
    {
        Bytes.insert(Bytes.end(), More.begin(), More.end());
        return *this;
    }
    // Appends four bytes, low byte first: 0x33 becomes 33 00 00 00. The cast to unsigned keeps the
    // shift well defined for negative values.
    FTagWriter& Int(int32_t Value)
    {
        for (int32_t I = 0; I < 4; ++I)
            Bytes.push_back(uint8_t(uint32_t(Value) >> (8 * I)));
        return *this;
    }
    // Copies the collected bytes into the array type that FTestStream works on. The terminating
    // zero isn't added here; a caller that wants it appends Raw({0}).
    TArray<uint8_t> Finish()
    {
        TArray<uint8_t> Result;
        for (uint8_t Byte : Bytes)
            Result.AddItem(Byte);
        return Result;
    }
    std::vector<uint8_t> Bytes;
};
} // namespace

// ---------------------------------------------------------------------------
// Layout.

TEST_F(StructTest, EmptyStructsHaveNoSizeAndChildrenStartAfterTheAlignedParent)
{
    UStruct* Empty = MakeStruct(u"Empty");
    Link(Empty);
    EXPECT_EQ(Empty->ValueBlockSize, 0);

    UStruct* Parent = MakeStruct(u"Parent");
    DeclareProperty<UIntProperty>(Parent, u"Whole", 0);
    Link(Parent);
    // Set after Link, which would otherwise replace it. The child then starts at 6 rounded up to
    // the parent's alignment of 4, which is 8. Its single byte ends at 9, and the size rounds up
    // to 12.
    Parent->ValueBlockSize = 6; // size 6, alignment 4
    UStruct* Child = MakeStruct(u"Child");
    // The base must be known before the child is linked, or its values would start at 0 and
    // overlap the parent's.
    Child->BaseField = Parent;
    UByteProperty* First = DeclareProperty<UByteProperty>(Child, u"First", 0);
    Link(Child);
    EXPECT_EQ(First->ValueOffset, 8);
    EXPECT_EQ(Child->ValueBlockSize, 12);
}

TEST_F(StructTest, ThirtyThreeBoolsShareTwoWordsButParametersDoNot)
{
    UStruct* Flags = MakeStruct(u"Flags");
    std::vector<UBoolProperty*> Bools;
    for (int32_t I = 0; I < 33; ++I)
    {
        const std::u16string Name = u"Flag" + std::u16string(FString::FromInt(I).CharsOrEmpty());
        Bools.push_back(DeclareProperty<UBoolProperty>(Flags, Name.c_str(), 0));
    }
    // The first 32 flags linked fill one 32-bit word and the last one opens a second word at
    // offset 4. The test doesn't depend on which flag that is.
    Link(Flags);
    uint32_t FirstWordMasks = 0;
    int32_t InSecondWord = 0;
    for (UBoolProperty* Bool : Bools)
    {
        if (Bool->ValueOffset == 0)
        {
            // A shared bit would make two flags overwrite each other. The masks have to be
            // disjoint here and fill the whole word together, as checked after the loop, so 32
            // flags get one bit each.
            EXPECT_EQ(FirstWordMasks & Bool->Mask, 0u);
            FirstWordMasks |= Bool->Mask;
        }
        else
        {
            EXPECT_EQ(Bool->ValueOffset, 4);
            EXPECT_EQ(Bool->Mask, 1u);
            ++InSecondWord;
        }
    }
    EXPECT_EQ(FirstWordMasks, 0xFFFFFFFFu);
    EXPECT_EQ(InSecondWord, 1);
    // Two words of four bytes, although the second holds a single flag.
    EXPECT_EQ(Flags->ValueBlockSize, 8);

    UFunction* Function = MakeStruct<UFunction>(u"TakesBools");
    UBoolProperty* A = DeclareProperty<UBoolProperty>(Function, u"A", 0, PropParameter);
    UBoolProperty* B = DeclareProperty<UBoolProperty>(Function, u"B", 0, PropParameter);
    // Parameters are not packed: each bool gets a slot of its own and uses the lowest bit there.
    Link(Function);
    EXPECT_NE(A->ValueOffset, B->ValueOffset);
    EXPECT_EQ(A->Mask, 1u);
    EXPECT_EQ(B->Mask, 1u);
}

TEST_F(StructTest, ColorAlignmentIsFourUnlessAskedFresh)
{
    UStruct* Color = MakeStruct(u"Color");
    DeclareProperty<UByteProperty>(Color, u"R", 0);
    DeclareProperty<UByteProperty>(Color, u"G", 0);
    // Both structs here hold only bytes, so the 4 can't come from the members. With argument 1 the
    // same struct gives 1, the alignment its members need.
    EXPECT_EQ(Color->GetStructAlignment(0), 4);
    EXPECT_EQ(Color->GetStructAlignment(1), 1);
    UStruct* Other = MakeStruct(u"TwoBytes");
    DeclareProperty<UByteProperty>(Other, u"R", 0);
    EXPECT_EQ(Other->GetStructAlignment(0), 1);
}

TEST_F(StructTest, ParameterBlocksPassOutAndArrayParametersByAddress)
{
    UFunction* Function = MakeStruct<UFunction>(u"Params");
    // Children are pushed at the front: declared last, linked first.
    UIntProperty* Result = DeclareProperty<UIntProperty>(Function, u"Result", 0, PropParameter | PropReturnValue);
    UIntProperty* List = DeclareProperty<UIntProperty>(Function, u"List", 0, PropParameter);
    // More than one element turns the parameter into an array, which takes a pointer-sized slot
    // instead of 12 bytes, even without the out flag.
    List->ElementCount = 3;
    UStructProperty* Moved = DeclareProperty<UStructProperty>(Function, u"Moved", 0, PropParameter | PropOutParameter);
    // The struct type has to be set before Link, which takes the size of the value from it.
    Moved->StructType = GetTestStruct();
    UIntProperty* Out = DeclareProperty<UIntProperty>(Function, u"Out", 0, PropParameter | PropOutParameter);
    Link(Function);
    // Must follow Link, because ReturnOffset and ParamBlockSize are derived from the offsets that
    // linking assigns.
    Function->RecountParameters();

    // With 8-byte pointers the slots are Out 0, Moved 8, List 16 and Result 24. With 4-byte
    // pointers they are 0, 4, 8 and 12.
    constexpr int32_t Pointer = int32_t(sizeof(void*));
    EXPECT_EQ(Out->ValueOffset, 0);
    EXPECT_EQ(Moved->ValueOffset, Pointer);
    // ElementBytes still describes the whole struct, although the slot in the block holds only its
    // address.
    EXPECT_EQ(Moved->ElementBytes, GetTestStruct()->ValueBlockSize); // no tail padding
    EXPECT_EQ(List->ValueOffset, 2 * Pointer);
    EXPECT_EQ(Result->ValueOffset, 3 * Pointer);
    EXPECT_EQ(Function->ParamCount, 4);
    EXPECT_EQ(Function->ReturnOffset, 3 * Pointer);
    // The return value is an int held in the block itself, so with 8-byte pointers the block ends
    // at 24 + 4 = 28 and isn't rounded up to a multiple of the pointer size.
    EXPECT_EQ(Function->ParamBlockSize, 3 * Pointer + 4);

    UFunction* OnlyReturn = MakeStruct<UFunction>(u"OnlyReturn");
    UIntProperty* Value = DeclareProperty<UIntProperty>(OnlyReturn, u"ReturnValue", 0, PropParameter | PropReturnValue);
    Link(OnlyReturn);
    OnlyReturn->RecountParameters();
    // The return value counts as a parameter, even when it is the only one.
    EXPECT_EQ(OnlyReturn->ParamCount, 1);
    EXPECT_EQ(OnlyReturn->ReturnOffset, Value->ValueOffset);

    UFunction* Nothing = MakeStruct<UFunction>(u"Nothing");
    DeclareProperty<UIntProperty>(Nothing, u"Local", 0);
    Link(Nothing);
    Nothing->RecountParameters();
    EXPECT_EQ(Nothing->ParamCount, 0);
    // 0xFFFF marks a function without a return value; 0 couldn't, because it is a valid offset.
    // The local variable isn't counted as a parameter.
    EXPECT_EQ(Nothing->ReturnOffset, 0xFFFF);
}

TEST_F(StructTest, OutConstAndOutOptionalParametersAreReported)
{
    UClass* Owner = UTestObject::StaticClass();
    UFunction* Function = MakeStruct<UFunction>(u"Strict", Owner);
    DeclareProperty<UIntProperty>(Function, u"Fixed", 0, PropParameter | PropOutParameter | PropConst);
    DeclareProperty<UIntProperty>(Function, u"Maybe", 0, PropParameter | PropOutParameter | PropOptional);
    // Linking is the step that reports the two forbidden combinations. The messages name the owner
    // and the function, which is why the function is created explicitly in UTestObject.
    Link(Function);
    EXPECT_TRUE(Feedback.Contains(
        u"parameter Fixed of function TestObject::Strict is of type out + const : this is not allowed"));
    EXPECT_TRUE(Feedback.Contains(
        u"parameter Maybe of function TestObject::Strict is of type out + optional : this is not allowed"));
    EXPECT_EQ(Feedback.Messages.back().Event, 582); // Error
}

// ---------------------------------------------------------------------------
// Tagged and untagged values.

TEST_F(StructTest, TaggedValuesOfEveryKindSurviveARoundTrip)
{
    UTestObject* Target = MakeTest(u"Target");
    UTestSubObject* Part =
        static_cast<UTestSubObject*>(UObject::MakeObject(UTestSubObject::StaticClass(), Package, FName(u"Part"), 0));
    UTestObject* Source = MakeTest(u"Source");
    Source->ByteValue = 200;
    Source->IntValue = -12345;
    Source->BoolWord = 2; // bFirst off, bSecond on
    Source->FloatValue = 2.25f;
    Source->ObjectRef = Target;
    Source->NameValue = FName(u"SomeName");
    Source->Delegate = FScriptDelegate{Target, FName(u"Handler")};
    Source->ClassRef = UTestSubObject::StaticClass();
    // Emptied first, so that the array holds just the squares 0, 1, 4, 9 and 16, whatever the
    // defaults put there.
    Source->IntArray.Empty();
    for (int32_t I = 0; I < 5; ++I)
        Source->IntArray.AddItem(I * I);
    Source->StructValue.A = 3;
    Source->StructValue.B = 4.5f;
    Source->StructValue.S = u"Struct text";
    Source->StructValue.N = FName(u"StructName");
    Source->StructValue.Ref = Part;
    // A third has no exact binary form, so a detour through float would lose digits and show up in
    // the comparison.
    Source->DoubleValue = 1.0 / 3.0;
    // The euro sign doesn't fit in one byte, so this string needs wide characters in the stream.
    Source->StringValue = u"Wide \u20AC text";
    Source->FixedInts[1] = 11;
    Source->StringArray.AddItem(FString(u"alpha"));
    // An empty string inside an array must keep its place, or the count and the later elements
    // would be wrong.
    Source->StringArray.AddItem(FString(u""));
    Source->StaticInts[0] = -1;
    // The writer compares with the defaults and not with zero, so this zero has to be stored.
    Source->StaticInts[2] = 0; // differs from the default 42
    Source->Instanced = Part;
    FTestStruct Element;
    Element.S = u"in array";
    Source->StructArray.AddItem(Element);
    Source->TransientText = u"not saved";

    TArray<uint8_t> Bytes;
    Save(Source, Bytes);
    // The copy starts from the defaults. A value missing from the stream would keep its default
    // and fail its check below.
    UTestObject* Copy = MakeTest(u"Copy");
    ASSERT_TRUE(Load(Copy, Bytes));

    EXPECT_EQ(Copy->ByteValue, 200);
    EXPECT_EQ(Copy->IntValue, -12345);
    EXPECT_EQ(Copy->BoolWord, 2u);
    EXPECT_FLOAT_EQ(Copy->FloatValue, 2.25f);
    // References come back as the same objects, not as copies of them.
    EXPECT_EQ(Copy->ObjectRef, Target);
    EXPECT_EQ(Copy->NameValue, FName(u"SomeName"));
    EXPECT_EQ(Copy->Delegate.Object, Target);
    EXPECT_EQ(Copy->Delegate.FunctionName, FName(u"Handler"));
    EXPECT_EQ(Copy->ClassRef, UTestSubObject::StaticClass());
    // The count is asserted before an element is read, since a short array would make the index
    // invalid.
    ASSERT_EQ(Copy->IntArray.Num(), 5);
    EXPECT_EQ(Copy->IntArray[4], 16);
    EXPECT_EQ(Copy->StructValue.A, 3);
    EXPECT_FLOAT_EQ(Copy->StructValue.B, 4.5f);
    EXPECT_TRUE(Copy->StructValue.S == u"Struct text");
    EXPECT_EQ(Copy->StructValue.N, FName(u"StructName"));
    EXPECT_EQ(Copy->StructValue.Ref, Part);
    EXPECT_DOUBLE_EQ(Copy->DoubleValue, 1.0 / 3.0);
    EXPECT_TRUE(Copy->StringValue == u"Wide \u20AC text");
    EXPECT_EQ(Copy->FixedInts[1], 11);
    ASSERT_EQ(Copy->StringArray.Num(), 2);
    EXPECT_TRUE(Copy->StringArray[0] == u"alpha");
    EXPECT_EQ(Copy->StringArray[1].Len(), 0);
    EXPECT_EQ(Copy->StaticInts[0], -1);
    EXPECT_EQ(Copy->StaticInts[2], 0);
    EXPECT_EQ(Copy->Instanced, Part);
    ASSERT_EQ(Copy->StructArray.Num(), 1);
    EXPECT_TRUE(Copy->StructArray[0].S == u"in array");
    EXPECT_TRUE(Copy->TransientText == u"Fresh"); // transient values stay out of persistent streams
}

TEST_F(StructTest, ValuesEqualToTheDefaultsAreLeftOut)
{
    UObject* Plain = UObject::MakeObject(UTestSubObject::StaticClass(), Package, FName(u"Plain"), 0);
    TArray<uint8_t> Bytes;
    Save(Plain, Bytes);
    // None has index 0, whose compact form is a single zero byte.
    EXPECT_EQ(std::vector<uint8_t>(Bytes.begin(), Bytes.end()), std::vector<uint8_t>{0}); // the None terminator

    // A class whose defaults all equal its super class's writes only the terminator.
    UClass* Script = static_cast<UClass*>(UObject::MakeObject(UClass::StaticClass(), Package, FName(u"Same"), 0));
    Script->BaseField = UTestObject::StaticClass();
    Link(Script);
    // Comes after Link, because the default object needs the final size of the value block.
    Script->PrepareDefaultObject(Script->GetValueBlockSize());
    TArray<uint8_t> ClassBytes;
    FTestStream Writer(ClassBytes, false);
    // The last argument selects the class whose defaults are used for the comparison, here the
    // super class, so inherited values that weren't changed produce no tags.
    Script->SerializeTaggedValues(Writer, Script->GetDefaults(), UTestObject::StaticClass());
    EXPECT_EQ(ClassBytes.Num(), 1);
}

TEST_F(StructTest, UntaggedValuesFollowThePropertyOrder)
{
    UStruct* Struct = GetTestStruct();
    FTestStruct Source;
    Source.A = 9;
    Source.B = -2.5f;
    Source.S = u"binary";
    Source.N = FName(u"Tag");
    TArray<uint8_t> Bytes;
    FTestStream Writer(Bytes, false);
    // This form stores neither names nor sizes. The reader has to walk the same properties in the
    // same order, and a mismatch would shift all that follows it.
    Struct->SerializeBinaryProperties(Writer, reinterpret_cast<uint8_t*>(&Source), 0);

    FTestStruct Copy;
    FTestStream Reader(Bytes, true);
    Struct->SerializeBinaryProperties(Reader, reinterpret_cast<uint8_t*>(&Copy), 0);
    EXPECT_EQ(Reader.Error, 0);
    EXPECT_EQ(Reader.Position, Bytes.Num());
    EXPECT_EQ(Copy.A, 9);
    EXPECT_FLOAT_EQ(Copy.B, -2.5f);
    EXPECT_TRUE(Copy.S == u"binary");
    EXPECT_EQ(Copy.N, FName(u"Tag"));
}

TEST_F(StructTest, ArrayIndicesUseOneTwoOrFourBytes)
{
    // In a class the values are compared with the defaults (here: zero), so
    // only the elements that differ are written.
    UClass* Holder = static_cast<UClass*>(UObject::MakeObject(UClass::StaticClass(), Package, FName(u"IndexClass"), 0));
    UByteProperty* Many = DeclareProperty<UByteProperty>(Holder, u"Many", 0);
    // Makes 0x4000 the last valid index, which is also the smallest one that needs the four-byte
    // form.
    Many->ElementCount = 0x4001;
    Link(Holder);
    // The test uses positions in Data as element indices, which only works while the property
    // starts at offset 0.
    ASSERT_EQ(Many->ValueOffset, 0);
    TArray<uint8_t> Data;
    Data.AddZeroed(Holder->ValueBlockSize);
    Data[127] = 1;
    Data[128] = 2;
    Data[0x4000] = 3;
    TArray<uint8_t> Out;
    FTestStream Writer(Out, false);
    Holder->SerializeTaggedValues(Writer, Data.GetData(), nullptr);

    const std::vector<uint8_t> NameBytes = Compact(FName(u"Many").GetIndex());
    std::vector<uint8_t> Expected;
    // Appends one expected tag. In 0x81 the low four bits are the value kind 1, the bits under
    // 0x70 are zero for size 1, and 0x80 announces the index.
    auto Tag = [&](std::vector<uint8_t> Index, uint8_t Value)
    {
        Expected.insert(Expected.end(), NameBytes.begin(), NameBytes.end());
        Expected.push_back(0x81); // byte, size 1, an index follows
        Expected.insert(Expected.end(), Index.begin(), Index.end());
        Expected.push_back(Value);
    };
    // Indices below 0x80 are stored as they are, in one byte.
    Tag({0x7F}, 1);
    // From 0x80 on, two bytes are used, high byte first with 0x80 added: 128 gives 0x80 0x80. That
    // leaves 14 bits, enough up to 0x3FFF.
    Tag({0x80, 0x80}, 2);
    // 0x4000 needs 15 bits, so four bytes follow, high byte first with 0xC0 added to the first.
    Tag({0xC0, 0x00, 0x40, 0x00}, 3);
    Expected.push_back(0);
    EXPECT_EQ(std::vector<uint8_t>(Out.begin(), Out.end()), Expected);

    TArray<uint8_t> Loaded;
    Loaded.AddZeroed(Holder->ValueBlockSize);
    FTestStream Reader(Out, true);
    Holder->SerializeTaggedValues(Reader, Loaded.GetData(), nullptr);
    EXPECT_EQ(Reader.Error, 0);
    EXPECT_EQ(Loaded[127], 1);
    EXPECT_EQ(Loaded[128], 2);
    EXPECT_EQ(Loaded[0x4000], 3);
}

TEST_F(StructTest, TagSizesPickTheirSizeCode)
{
    UStruct* Holder = MakeStruct(u"TextHolder");
    DeclareProperty<UStrProperty>(Holder, u"Text", 0);
    Link(Holder);
    struct FCase
    {
        int32_t Characters; // stored with the terminator and a compact length
        uint8_t Code;
        int32_t SizeBytes;
    };
    // The lengths sit on the limits. 252 characters plus terminator make 253 bytes, and with a
    // two-byte compact length 255, the most a one-byte size can hold. One character more gives
    // 256. 65532 characters give 65533 bytes plus a three-byte length, 65536, one past what two
    // bytes hold.
    for (const FCase Case : {FCase{252, 0x50, 1}, FCase{253, 0x60, 2}, FCase{65532, 0x70, 4}})
    {
        FString Text;
        for (int32_t I = 0; I < Case.Characters; ++I)
            Text += u"x";
        TArray<uint8_t> Out;
        FTestStream Writer(Out, false);
        // Text is the only property and lies at offset 0, so the address of the string can serve
        // as the value block.
        Holder->SerializeTaggedValues(Writer, reinterpret_cast<uint8_t*>(&Text), nullptr);
        const size_t NameLength = Compact(FName(u"Text").GetIndex()).size();
        // The info byte comes right after the name: the value kind in the low four bits, the size
        // code in the next three.
        const uint8_t Info = Out[int32_t(NameLength)];
        EXPECT_EQ(Info & 0x0F, 13);
        EXPECT_EQ(Info & 0x70, Case.Code);
        // Tag sizes are stored low byte first, unlike array indices, which start with the high
        // byte.
        int32_t Size = 0;
        for (int32_t I = 0; I < Case.SizeBytes; ++I)
            Size |= Out[int32_t(NameLength) + 1 + I] << (8 * I);
        // The stated size covers only the value, so the name, the info byte, the size bytes and
        // the final None byte are taken off the total.
        EXPECT_EQ(Size, Out.Num() - int32_t(NameLength) - 1 - Case.SizeBytes - 1);

        FString Back;
        FTestStream Reader(Out, true);
        Holder->SerializeTaggedValues(Reader, reinterpret_cast<uint8_t*>(&Back), nullptr);
        EXPECT_EQ(Back.Len(), Case.Characters);
    }
}

TEST_F(StructTest, OlderTagFormsAreStillRead)
{
    UTestObject* Object = MakeTest(u"Older");
    // A byte stored for a float, a removed property, a mistyped tag, an array element on its own.
    TArray<uint8_t> Bytes = FTagWriter()
                                .Name(u"FloatValue")
                                .Raw({0x01, 200})
                                .Name(u"RemovedLongAgo")
                                .Raw({0x22})
                                .Int(77)
                                .Name(u"IntValue")
                                .Raw({0x24})
                                .Int(5)
                                .Name(u"IntArray")
                                .Raw({0xA2, 0x03})
                                .Int(99)
                                .Name(u"StaticInts")
                                .Raw({0xA2, 0x09})
                                .Int(1)
                                .Name(u"StringValue")
                                .Raw({0x26})
                                .Int(0)
                                .Name(u"ByteValue")
                                .Raw({0x21, 7, 8, 9, 10})
                                .Name(u"IntValue")
                                .Raw({0x22})
                                .Int(0x33)
                                .Raw({0})
                                .Finish();
    // The low four bits of each info byte give the stored kind. 0x01 is a byte, converted to the
    // float 200. 0x24 and 0x26 have kinds that don't match their properties, so their four bytes
    // are skipped. 0xA2 is an int with an index: 3 grows IntArray to four elements, 9 is out of
    // range. 0x21 claims four bytes for a byte value, so 7 is taken and 8, 9 and 10 are passed
    // over.
    FTestStream Reader(Bytes, true);
    UTestObject::StaticClass()->SerializeTaggedValues(Reader, reinterpret_cast<uint8_t*>(Object),
                                                      UTestObject::StaticClass());
    EXPECT_EQ(Reader.Error, 0);
    EXPECT_EQ(Reader.Position, Bytes.Num());
    EXPECT_FLOAT_EQ(Object->FloatValue, 200.0f);
    // The mistyped 5 was skipped without stopping the load, so the later, well-formed tag for the
    // same property still takes effect.
    EXPECT_EQ(Object->IntValue, 0x33);
    ASSERT_EQ(Object->IntArray.Num(), 4);
    EXPECT_EQ(Object->IntArray[2], 0); // grown with zeros
    EXPECT_EQ(Object->IntArray[3], 99);
    EXPECT_EQ(Object->StaticInts[0], 0);            // index 9 is beyond the four elements: skipped
    EXPECT_TRUE(Object->StringValue == u"Default"); // a tag of another type is skipped
    EXPECT_EQ(Object->ByteValue, 7);                // the tag's size decides where the next tag starts
}

TEST_F(StructTest, BadTaggedDataFailsWithoutHarm)
{
    UTestObject* Source = MakeTest(u"BadSource");
    Source->StringValue = u"some text that will be cut";
    Source->StringArray.AddItem(FString(u"one"));
    TArray<uint8_t> Good;
    Save(Source, Good);

    // Every truncation of good data either reads or reports an error.
    for (int32_t Cut = 0; Cut < Good.Num(); ++Cut)
    {
        TArray<uint8_t> Short;
        for (int32_t I = 0; I < Cut; ++I)
            Short.AddItem(Good[I]);
        UTestObject* Target = MakeTest(u"BadTarget");
        FTestStream Reader(Short, true);
        Target->SerializeContents(Reader);
        EXPECT_EQ(Reader.Error, 1) << Cut;
    }

    struct FCase
    {
        const char16_t* Name;
        TArray<uint8_t> Bytes;
    };
    // A property that a struct lists but that lies beyond the struct's values.
    UStruct* Small = MakeStruct(u"Small");
    UStruct* Large = MakeStruct(u"Large");
    UStrProperty* Far = DeclareProperty<UStrProperty>(Large, u"Far", 0); // linked last: after the padding
    // Padding is linked first and takes 64 * 4 = 256 bytes, which pushes Far to an offset far
    // outside the four bytes of Small.
    DeclareProperty<UIntProperty>(Large, u"Padding", 0)->ElementCount = 64;
    Link(Large);
    DeclareProperty<UIntProperty>(Small, u"Near", 0);
    Link(Small);
    Small->FirstChild->NextField = Far; // bad data: the list runs into another struct
    Link(Small);
    // Linking Small again must neither move Far nor enlarge Small to cover it, or the checks below
    // would no longer test a property that lies outside.
    ASSERT_GT(Far->ValueOffset, Small->ValueBlockSize);
    TArray<uint8_t> FarBytes =
        FTagWriter().Name(u"Far").Raw({0x5D, 4}).Raw(Compact(3)).Raw({'a', 'b', 0}).Raw({0}).Finish();
    // Only four bytes stand in for the value block. Touching Far through it would reach memory
    // well beyond this variable.
    int32_t SmallValue = 0;
    FTestStream FarReader(FarBytes, true);
    Small->SerializeTaggedValues(FarReader, reinterpret_cast<uint8_t*>(&SmallValue), nullptr);
    // With tags, the stated size lets the reader step over Far and finish normally at the end of
    // the data.
    EXPECT_EQ(FarReader.Error, 0);
    EXPECT_EQ(FarReader.Position, FarBytes.Num());
    TArray<uint8_t> Ignored;
    FTestStream FarWriter(Ignored, false);
    Small->SerializeTaggedValues(FarWriter, reinterpret_cast<uint8_t*>(&SmallValue), nullptr);
    FTestStream BinaryWriter(Ignored, false);
    // Untagged data has no size to skip by, and leaving a value out would shift the rest, so here
    // the same property is an error.
    Small->SerializeBinaryProperties(BinaryWriter, reinterpret_cast<uint8_t*>(&SmallValue), 0);
    EXPECT_EQ(BinaryWriter.Error, 1);

    FCase Cases[] = {
        // A dynamic array claiming far more elements than the data holds.
        {u"huge count", FTagWriter().Name(u"IntArray").Raw({0x59, 5}).Raw(Compact(0x3FFFFFFF)).Raw({0}).Finish()},
        // A tag whose size runs past the end.
        {u"huge size", FTagWriter().Name(u"Removed").Raw({0x72}).Int(0x7FFFFFFF).Finish()},
        // A string whose length runs past the end.
        {u"long string", FTagWriter().Name(u"StringValue").Raw({0x5D, 4}).Raw(Compact(100000)).Finish()},
        // A known value whose tag size, added to where it starts, passes
        // what a position can hold.
        {u"size past every position", FTagWriter().Name(u"IntValue").Raw({0x72}).Int(0x7FFFFFFE).Int(5).Finish()},
    };
    // The counts and sizes in these cases come from the data and must be checked before use. In
    // the last case the value starts at least six bytes in, after name, info byte and size, so
    // adding 0x7FFFFFFE passes 0x7FFFFFFF and would turn negative in a plain signed sum.
    for (FCase& Case : Cases)
    {
        UTestObject* Target = MakeTest(u"BadTarget");
        FTestStream Reader(Case.Bytes, true);
        UTestObject::StaticClass()->SerializeTaggedValues(Reader, reinterpret_cast<uint8_t*>(Target),
                                                          UTestObject::StaticClass());
        EXPECT_EQ(Reader.Error, 1);
        // The claimed count of 0x3FFFFFFF must not have enlarged the array.
        EXPECT_LE(Target->IntArray.Num(), 2);
    }
}

// ---------------------------------------------------------------------------
// Bytecode.

TEST_F(StructTest, BytecodeRemapsObjectsAndNamesAndKeepsMemoryPositions)
{
    UStruct* Code = MakeStruct(u"Code");
    UObject* Referenced = MakeTest(u"Referenced");
    // Code in memory refers to an object by a 32-bit handle, so the operand takes four bytes
    // whatever the pointer size.
    const uint32_t Handle = MakeBytecodeHandle(Referenced);
    const int32_t NameIndex = FName(u"LabelName").GetIndex();
    std::vector<uint8_t> Program;
    auto Put32 = [&](uint32_t Value)
    {
        for (int32_t I = 0; I < 4; ++I)
            Program.push_back(uint8_t(Value >> (8 * I)));
    };
    Program.push_back(0); // object operand
    Put32(Handle);
    Program.push_back(32); // name operand
    Put32(uint32_t(NameIndex));
    Program.push_back(30); // zero-terminated text
    for (char C : std::string("hi"))
        Program.push_back(uint8_t(C));
    Program.push_back(0);
    Program.push_back(27); // object, expressions until 21
    Put32(Handle);
    Program.push_back(29);
    Put32(1234);
    Program.push_back(21);
    // The table is a run of pairs, a name index and a 32-bit number, and ends with the pair whose
    // name is None, here the two zeros.
    Program.push_back(12); // label table
    Put32(uint32_t(NameIndex));
    Put32(7);
    Put32(0);
    Put32(0);
    Program.push_back(200); // no operands
    // The base class's Add takes a count and an element size and only makes room; the bytes are
    // filled in afterwards.
    Code->Bytecode.FSArray::Add(int32_t(Program.size()), 1);
    std::memcpy(Code->Bytecode.GetData(), Program.data(), Program.size());

    TArray<uint8_t> Stored;
    FTestStream Writer(Stored, false);
    int32_t Position = 0;
    std::vector<uint8_t> Tokens;
    // One call handles a whole expression with everything nested in it and moves Position past it.
    // So 29 and 21, which lie inside the 27 expression, don't appear in Tokens.
    while (Position < Code->Bytecode.Num())
        Tokens.push_back(Code->SerializeBytecodeExpression(Position, Writer));
    EXPECT_EQ(Tokens, (std::vector<uint8_t>{0, 32, 30, 27, 12, 200}));
    // Position counts bytes in memory, not in the stream: the program has 43 bytes, while fewer
    // are stored because of the compact indices.
    EXPECT_EQ(Position, int32_t(Program.size()));
    EXPECT_LT(Stored.Num(), int32_t(Program.size())); // compact on disk

    UStruct* Loaded = MakeStruct(u"LoadedCode");
    // The array needs its full in-memory size before reading, since the loop ends when Position
    // reaches it and the stored length is different.
    Loaded->Bytecode.FSArray::Add(int32_t(Program.size()), 1);
    // Cleared, so that the comparison below can only succeed through bytes that were really read.
    std::memset(Loaded->Bytecode.GetData(), 0, Program.size());
    FTestStream Reader(Stored, true);
    Position = 0;
    while (Position < Loaded->Bytecode.Num() && !Reader.Error)
        Loaded->SerializeBytecodeExpression(Position, Reader);
    EXPECT_EQ(Reader.Error, 0);
    EXPECT_EQ(0, std::memcmp(Loaded->Bytecode.GetData(), Program.data(), Program.size()));
    EXPECT_EQ(ResolveBytecodeHandle(Handle), Referenced);
    EXPECT_EQ(ResolveBytecodeHandle(0), nullptr);
}

TEST_F(StructTest, StructStreamsCarryTheirFieldsAndCode)
{
    UStruct* Source = MakeStruct(u"StreamedStruct");
    Source->SourceLine = 12;
    Source->SourceOffset = 340;
    Source->DeclaredName = FName(u"StreamedStruct");
    // Token 29 with a four-byte operand, followed by token 11 without one: six bytes in two
    // expressions.
    const uint8_t Program[] = {29, 1, 2, 3, 4, 11};
    Source->Bytecode.FSArray::Add(int32_t(sizeof(Program)), 1);
    std::memcpy(Source->Bytecode.GetData(), Program, sizeof(Program));
    TArray<uint8_t> Bytes;
    FTestStream Writer(Bytes, false);
    Source->SerializeContents(Writer);

    UStruct* Copy = MakeStruct(u"StreamedCopy");
    FTestStream Reader(Bytes, true);
    Copy->SerializeContents(Reader);
    EXPECT_EQ(Reader.Error, 0);
    EXPECT_EQ(Copy->SourceLine, 12);
    EXPECT_EQ(Copy->SourceOffset, 340);
    EXPECT_EQ(Copy->DeclaredName, FName(u"StreamedStruct"));
    ASSERT_EQ(Copy->Bytecode.Num(), int32_t(sizeof(Program)));
    EXPECT_EQ(0, std::memcmp(Copy->Bytecode.GetData(), Program, sizeof(Program)));

    // A struct that would extend itself.
    UStruct* Looping = MakeStruct(u"Looping");
    UStruct* Middle = MakeStruct(u"Middle");
    Middle->BaseField = Looping;
    // The ring must exist while Looping is written, so that the stream names Middle as its base.
    Looping->BaseField = Middle;
    TArray<uint8_t> LoopBytes;
    FTestStream LoopWriter(LoopBytes, false);
    Looping->SerializeContents(LoopWriter);
    // Cleared before reading, so the struct is sound again and only the stream tries to close the
    // ring. Middle still extends Looping, so accepting it as the base has to be refused.
    Looping->BaseField = nullptr;
    FTestStream LoopReader(LoopBytes, true);
    Looping->SerializeContents(LoopReader);
    EXPECT_EQ(LoopReader.Error, 1);
    EXPECT_EQ(Looping->BaseField, nullptr);
    Middle->BaseField = nullptr;

    // A field whose next link closes its struct's list into a ring, or leads
    // into another struct's list, loses the link. It is cut as soon as it is
    // read: what a property reads next can make objects whose class walks
    // the list, and that walk would never end.
    UStruct* Owner = MakeStruct(u"Owner");
    UStruct* Stranger = MakeStruct(u"Stranger");
    // Created directly and not with DeclareProperty, since the cases below set the list links by
    // hand.
    auto MakeInt = [](UStruct* In, const char16_t* Name) {
        return static_cast<UProperty*>(UObject::MakeObject(UIntProperty::StaticClass(), In, FName(Name), OF_Public));
    };
    UProperty* First = MakeInt(Owner, u"First");
    UProperty* Second = MakeInt(Owner, u"Second");
    UProperty* Third = MakeInt(Owner, u"Third");
    UProperty* Elsewhere = MakeInt(Stranger, u"Elsewhere");
    // The stream's names come after the link: a stream that looks at the
    // list when the first name is read sees what a nested load would see.
    struct FWatchingReader : FTestStream
    {
        using FTestStream::FTestStream;
        FSerializer& TransferName(FName& Name) override
        {
            // Only the first name read counts. It comes right after the link, so the link must
            // already be in its final state by then.
            if (Watched && !Seen)
            {
                Seen = true;
                SeenNext = Watched->NextField;
            }
            return FTestStream::TransferName(Name);
        }
        UField* Watched = nullptr;
        bool Seen = false;
        UField* SeenNext = nullptr;
    };
    const struct
    {
        const char* What;
        UField* Next;
        bool Kept;
    } LinkCases[] = {
        {"back to the first field", First, false},
        {"to itself", Third, false},
        {"into another struct", Elsewhere, false},
        {"on to nothing", nullptr, true},
    };
    for (const auto& Case : LinkCases)
    {
        SCOPED_TRACE(Case.What);
        // The chain is rebuilt for each case, because reading the previous one changed the end of
        // it.
        First->NextField = Second;
        Second->NextField = Third;
        Third->NextField = Case.Next;
        Owner->FirstChild = First;
        TArray<uint8_t> FieldBytes;
        FTestStream FieldWriter(FieldBytes, false);
        Third->SerializeContents(FieldWriter);
        ASSERT_EQ(FieldWriter.Error, 0);
        // Cleared after writing, so a link found later can only have come from the stream.
        Third->NextField = nullptr;
        FWatchingReader FieldReader(FieldBytes, true);
        FieldReader.Watched = Third;
        Third->SerializeContents(FieldReader);
        // A link that gets cut is also reported as an error; the valid null link is not.
        EXPECT_EQ(FieldReader.Error != 0, !Case.Kept);
        EXPECT_EQ(Third->NextField, Case.Kept ? Case.Next : nullptr);
        // If no name had been read, SeenNext would still be null and the next check could pass
        // without testing anything.
        ASSERT_TRUE(FieldReader.Seen);
        EXPECT_EQ(FieldReader.SeenNext, Third->NextField);
    }
    int32_t Walked = 0;
    // The last case leaves First, Second and Third ending in null, so the walk must stop after
    // three fields.
    for (TFieldIterator<UField> It(Owner); It; ++It)
        ++Walked;
    EXPECT_EQ(Walked, 3);

    // Code whose operands run past its end, and a code size the data cannot hold.
    for (int32_t Cut : {2, 4})
    {
        UStruct* Truncated = MakeStruct(u"Truncated");
        Truncated->Bytecode.FSArray::Add(Cut, 1);
        std::memcpy(Truncated->Bytecode.GetData(), Program, size_t(Cut));
        TArray<uint8_t> Out;
        FTestStream BadWriter(Out, false);
        int32_t Position = 0;
        // The error test matters here, because an expression that fails may leave Position short
        // of the end.
        while (Position < Truncated->Bytecode.Num() && !BadWriter.Error)
            Truncated->SerializeBytecodeExpression(Position, BadWriter);
        // The stream could go on growing, so the limit that is hit is the end of the code array in
        // memory, and it has to hold when writing too.
        EXPECT_EQ(BadWriter.Error, 1);
    }
}
