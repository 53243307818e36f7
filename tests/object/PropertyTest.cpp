// Properties: element sizes and alignments, comparison, copying,
// destruction, cleared references, network forms and the basic text forms.

#include "ObjectTestSupport.h"
#include "TestClasses.h"
#include "object/objects/ObjectTable.h"
#include "object/objects/Package.h"

#include <string>
#include <vector>

namespace
{
// The tests work on the shared class UTestObject and its property objects, so a test that changes
// a property itself, not just an object's value, has to undo that.
class PropertyTest : public ObjectSystemTest
{
protected:
    void SetUp() override
    {
        ObjectSystemTest::SetUp();
        Package = FindOrMakePackage(nullptr, FName(u"PropPkg"));
        Class = UTestObject::StaticClass();
    }
    // Most callers use the result unchecked, so the name has to be one that UTestObject declares.
    UProperty* Find(const char16_t* Name) { return FindNamedProperty(Class, Name); }
    UTestObject* MakeTest(const char16_t* Name)
    {
        return static_cast<UTestObject*>(UObject::MakeObject(Class, Package, FName(Name), 0));
    }
    // Properties address values by offset from the start of the object, hence the byte view.
    static uint8_t* Bytes(UObject* Object) { return reinterpret_cast<uint8_t*>(Object); }

    UPackage* Package = nullptr;
    UClass* Class = nullptr;
};

// Counts the bits each TransferBits call moves.
class FBitCounter : public FSerializer
{
public:
    // Marked as saving, so values are taken as input and the object is not changed.
    FBitCounter() { Saving = 1; }
    void TransferBits(void*, int32_t BitCount) override { Bits.push_back(BitCount); }
    // One entry per call, so a call that moves zero bits still shows up.
    std::vector<int32_t> Bits;
};

std::u16string Str(const FString& Text)
{
    return std::u16string(Text.CharsOrEmpty());
}

// A name as value text writes it: its text and its index marker.
std::u16string Marked(const char16_t* Name)
{
    // FNAME_Find looks the name up without adding it, so the name must already exist when the
    // expected text is built.
    return std::u16string(Name) + u"\u00a7(" +
           std::u16string(FString::FromInt(FName(Name, FNAME_Find).GetIndex()).CharsOrEmpty()) + u")";
}
} // namespace

TEST_F(PropertyTest, EveryKindTakesTheSizeAndAlignmentOfItsCppType)
{
    struct FCase
    {
        const char16_t* Name;
        uint8_t TypeId;
        int32_t Bytes;
        int32_t Alignment;
    };
    // Sizes that depend on pointers or on runtime types come from sizeof, so the table holds on
    // 32-bit and 64-bit builds. The bool takes four bytes because its bit lives in a shared word.
    // One element of FixedInts is the whole run of three ints, hence 12 bytes at alignment 4.
    const FCase Cases[] = {
        {u"ByteValue", 1, 1, 1},
        {u"IntValue", 2, 4, 4},
        {u"bFirst", 3, 4, 4},
        {u"FloatValue", 4, 4, 4},
        {u"ObjectRef", 5, int32_t(sizeof(UObject*)), int32_t(alignof(UObject*))},
        {u"NameValue", 6, int32_t(sizeof(FName)), int32_t(alignof(FName))},
        {u"Delegate", 7, int32_t(sizeof(FScriptDelegate)), int32_t(alignof(FScriptDelegate))},
        {u"ClassRef", 5, int32_t(sizeof(UClass*)), int32_t(alignof(UClass*))},
        {u"IntArray", 9, int32_t(sizeof(FArray)), int32_t(alignof(FArray))},
        {u"StructValue", 10, int32_t(sizeof(FTestStruct)), int32_t(alignof(FTestStruct))},
        {u"DoubleValue", 11, int32_t(sizeof(double)), int32_t(alignof(double))},
        {u"StringValue", 13, int32_t(sizeof(FString)), int32_t(alignof(FString))},
        {u"MapValue", 14, int32_t(sizeof(FScriptMapValue)), 4},
        {u"FixedInts", 15, 3 * 4, 4},
    };
    for (const FCase& Case : Cases)
    {
        UProperty* Property = Find(Case.Name);
        ASSERT_NE(Property, nullptr);
        EXPECT_EQ(Property->GetTypeId(), Case.TypeId) << Property->GetIndex();
        EXPECT_EQ(Property->ElementBytes, Case.Bytes) << Property->GetIndex();
        EXPECT_EQ(Property->GetAlignment(), Case.Alignment) << Property->GetIndex();
    }
    // Every declared property is linked into the class's chains.
    int32_t Linked = 0;
    // The chain built by linking is counted against the iterator's walk over the declared fields;
    // a property missed by linking would make the two differ.
    for (UProperty* Property = Class->PropertyChain; Property; Property = Property->NextLinked)
        ++Linked;
    int32_t Declared = 0;
    for (FPropertyIterator It(Class); It; ++It)
        ++Declared;
    EXPECT_EQ(Linked, Declared);
    // Has to be raised when the test class gains a property, as do the chain counts in the next
    // test.
    EXPECT_EQ(Declared, 20);
}

TEST_F(PropertyTest, ConstructionFlagsFollowTheKinds)
{
    // These kinds own memory or hold something that needs set-up and release. The second list
    // holds plain values, which can be zeroed and dropped.
    for (const char16_t* Name : {u"StringValue", u"IntArray", u"Delegate", u"StructValue", u"StringArray", u"Instanced",
                                 u"StructArray", u"MapValue"})
        EXPECT_TRUE(Find(Name)->NeedsConstruct());
    for (const char16_t* Name : {u"IntValue", u"ObjectRef", u"FixedInts", u"NameValue", u"bFirst"})
        EXPECT_FALSE(Find(Name)->NeedsConstruct());

    int32_t OnDestroyChain = 0;
    // Destruction follows this chain alone, so a property that needs construction but is missing
    // here would leak what it owns.
    for (UProperty* Property = Class->DestroyChain; Property; Property = Property->NextConstructed)
    {
        EXPECT_TRUE(Property->NeedsConstruct());
        ++OnDestroyChain;
    }
    EXPECT_EQ(OnDestroyChain, 9); // the eight above and TransientText
    int32_t References = 0;
    for (UProperty* Property = Class->ReferenceChain; Property; Property = Property->NextReference)
        ++References;
    EXPECT_EQ(References, 8); // objects, class, delegate, arrays and structs
}

TEST_F(PropertyTest, ComparisonRulesOfTheKinds)
{
    UTestObject* A = MakeTest(u"A");
    UTestObject* B = MakeTest(u"B");
    auto Same = [&](const char16_t* Name)
    { return Find(Name)->IdenticalValues(Find(Name)->ElementIn(Bytes(A)), Find(Name)->ElementIn(Bytes(B))); };
    // A null second operand stands for the zero value, so this asks whether A's value counts as
    // empty.
    auto Zero = [&](const char16_t* Name)
    { return Find(Name)->IdenticalValues(Find(Name)->ElementIn(Bytes(A)), nullptr); };

    // Strings compare without regard to case, so text that differs only in case counts as equal.
    A->StringValue = u"MiXeD";
    B->StringValue = u"mixed";
    EXPECT_TRUE(Same(u"StringValue"));
    A->StringValue.Empty();
    EXPECT_TRUE(Zero(u"StringValue"));

    A->FloatValue = 0.0f;
    EXPECT_TRUE(Zero(u"FloatValue"));
    // Negative zero has its sign bit set, so this holds only if floats are compared as numbers and
    // not as bytes.
    A->FloatValue = -0.0f;
    EXPECT_TRUE(Zero(u"FloatValue"));

    // bFirst is bit 0x1 and bSecond is bit 0x2. The words 2 and 3 differ in the first bit and
    // agree in the second. A's bFirst counts as zero although its word does not.
    A->BoolWord = 0x2; // bSecond set
    B->BoolWord = 0x3;
    EXPECT_FALSE(Same(u"bFirst"));
    EXPECT_TRUE(Same(u"bSecond"));
    EXPECT_TRUE(Zero(u"bFirst"));

    // Both arrays start from the same defaults, so one extra element makes them differ and the
    // same element added to A makes them equal again.
    B->IntArray.AddItem(3);
    EXPECT_FALSE(Same(u"IntArray"));
    A->IntArray.AddItem(3);
    EXPECT_TRUE(Same(u"IntArray"));
    A->IntArray.Empty();
    EXPECT_TRUE(Zero(u"IntArray"));

    // B keeps the default text, so equality here shows that the struct compares its string member
    // by the string's own rule, ignoring case.
    A->StructValue.S = u"INNER";
    EXPECT_TRUE(Same(u"StructValue"));
    A->StructValue.A = 1;
    EXPECT_FALSE(Same(u"StructValue"));

    A->Delegate.Object = nullptr;
    EXPECT_TRUE(Zero(u"Delegate"));
    EXPECT_TRUE(Same(u"MapValue"));
}

// Each copy must have its own allocation. If two objects shared one, releasing the first would
// leave the second with a dangling pointer and free the block twice.
TEST_F(PropertyTest, CopiesOwnTheirStorageAndDestructionReleasesIt)
{
    UTestObject* Source = MakeTest(u"Source");
    UTestObject* Target = MakeTest(u"Target");
    Source->StringArray.AddItem(FString(u"first"));
    Source->StringArray.AddItem(FString(u"second"));
    FTestStruct Element;
    Element.S = u"element";
    Source->StructArray.AddItem(Element);
    Source->StructValue.S = u"copied";
    // The target starts with an element of its own, so the copy has to replace the old contents
    // and not append: two elements must remain, not three.
    Target->StringArray.AddItem(FString(u"replaced"));

    for (const char16_t* Name : {u"StringArray", u"StructArray", u"StructValue", u"StringValue"})
        Find(Name)->CopyAllElements(Find(Name)->ElementIn(Bytes(Target)), Find(Name)->ElementIn(Bytes(Source)), Target);
    ASSERT_EQ(Target->StringArray.Num(), 2);
    EXPECT_TRUE(Target->StringArray[1] == u"second");
    // Equal text alone would also pass for a shared buffer; the differing addresses are what shows
    // a deep copy.
    EXPECT_NE(Target->StringArray[1].GetData(), Source->StringArray[1].GetData());
    ASSERT_EQ(Target->StructArray.Num(), 1);
    EXPECT_TRUE(Target->StructArray[0].S == u"element");
    EXPECT_NE(Target->StructArray[0].S.GetData(), Source->StructArray[0].S.GetData());
    EXPECT_TRUE(Target->StructValue.S == u"copied");

    // One element of an array property is a whole array: copied deeply too.
    UProperty* Strings = Find(u"StringArray");
    Strings->CopyOneElement(Strings->ElementIn(Bytes(Target)), Strings->ElementIn(Bytes(Source)), nullptr, -1);
    EXPECT_NE(Target->StringArray.GetData(), Source->StringArray.GetData());

    // Only the bool's own bit is copied.
    Source->BoolWord = 0x1;
    Target->BoolWord = 0x2;
    Find(u"bFirst")->CopyAllElements(Find(u"bFirst")->ElementIn(Bytes(Target)),
                                     Find(u"bFirst")->ElementIn(Bytes(Source)), nullptr);
    // 0x2 with bit 0x1 taken from the source gives 0x3. Copying the whole word would have given
    // 0x1 and lost bSecond.
    EXPECT_EQ(Target->BoolWord, 0x3u);

    // Target is still a live object and is destroyed later in the usual way, so this has to leave
    // its values empty, not merely freed.
    for (const char16_t* Name : {u"StringArray", u"StructArray", u"StructValue", u"StringValue"})
        Find(Name)->DestroyElements(Find(Name)->ElementIn(Bytes(Target)));
    EXPECT_EQ(Target->StringArray.Num(), 0);
    EXPECT_EQ(Target->StringArray.GetData(), nullptr);
    EXPECT_EQ(Target->StructArray.Num(), 0);
    EXPECT_TRUE(Target->StructValue.S.IsEmpty());
    EXPECT_TRUE(Target->StringValue.IsEmpty());
}

TEST_F(PropertyTest, StructCopiesOfOneReplicatedMember)
{
    UStructProperty* Struct = static_cast<UStructProperty*>(Find(u"StructValue"));
    // With B listed, an element copy moves that member alone: A stays 0 although the source holds
    // 1.
    Struct->ReplicatedMembers.AddItem(FName(u"B"));
    FTestStruct From;
    From.A = 1;
    From.B = 2.0f;
    FTestStruct To;
    Struct->CopyOneElement(reinterpret_cast<uint8_t*>(&To), reinterpret_cast<uint8_t*>(&From), nullptr, 0);
    EXPECT_EQ(To.A, 0);
    EXPECT_FLOAT_EQ(To.B, 2.0f);
    // The list belongs to the shared class's property and not to this test's structs; left filled,
    // it would restrict later copies too.
    Struct->ReplicatedMembers.Empty();
}

TEST_F(PropertyTest, ReferencesToDyingObjectsAreCleared)
{
    UTestObject* Holder = MakeTest(u"Holder");
    UTestSubObject* Dying =
        static_cast<UTestSubObject*>(UObject::MakeObject(UTestSubObject::StaticClass(), Package, FName(u"Dying"), 0));
    UTestSubObject* Alive =
        static_cast<UTestSubObject*>(UObject::MakeObject(UTestSubObject::StaticClass(), Package, FName(u"Alive"), 0));
    Holder->ObjectRef = Dying;
    Holder->Instanced = Alive;
    // The delegate gets a function name as well, because clearing its object has to reset the name
    // with it.
    Holder->Delegate = FScriptDelegate{Dying, FName(u"Handler")};
    Holder->StructValue.Ref = Dying;
    FTestStruct Element;
    Element.Ref = Dying;
    Holder->StructArray.AddItem(Element);
    // Only marked, not destroyed, so the pointers stay valid while they are examined.
    Dying->Dying = true;

    // Four references are cleared, yet the result is 1: it tells whether something was cleared,
    // not how many. The second pass finds nothing left and returns 0.
    EXPECT_EQ(Class->ClearDestroyedReferences(Bytes(Holder)), 1);
    EXPECT_EQ(Holder->ObjectRef, nullptr);
    EXPECT_EQ(Holder->Instanced, Alive);
    EXPECT_EQ(Holder->Delegate.Object, nullptr);
    EXPECT_TRUE(Holder->Delegate.FunctionName.IsNone());
    EXPECT_EQ(Holder->StructValue.Ref, nullptr);
    EXPECT_EQ(Holder->StructArray[0].Ref, nullptr);
    EXPECT_EQ(Class->ClearDestroyedReferences(Bytes(Holder)), 0);
}

// A second declaration of a name (a subsystem's properties declared again in
// the same process) replaces the first one and keeps the field list a list.
TEST_F(PropertyTest, DeclaringANameAgainReplacesThePropertyWithoutARing)
{
    // A fresh struct keeps the repeated declarations away from UTestObject's own property list.
    UStruct* Holder = static_cast<UStruct*>(UObject::MakeObject(UStruct::StaticClass(), Package, FName(u"Again"), 0));
    DeclareProperty<UIntProperty>(Holder, u"First", 0);
    DeclareProperty<UIntProperty>(Holder, u"Middle", 4);
    DeclareProperty<UIntProperty>(Holder, u"Last", 8);
    // In each round the name being replaced sits behind the head: Middle starts in the middle, and
    // after that the name from the round before leads.
    for (const char16_t* Name : {u"Middle", u"Last", u"First"})
    {
        // Offset 12 differs from the first offsets 0, 4 and 8, so it shows which declaration a
        // lookup finds.
        UProperty* Again = DeclareProperty<UIntProperty>(Holder, Name, 12);
        std::vector<std::u16string> Names;
        // The limit of 10 turns a list that loops back on itself into a failed count instead of an
        // endless test.
        for (FPropertyIterator It(Holder); It && Names.size() < 10; ++It)
            Names.emplace_back(It->GetName());
        ASSERT_EQ(Names.size(), 3u);
        EXPECT_EQ(Names.front(), std::u16string(Name)); // the new declaration leads
        EXPECT_EQ(FindNamedProperty(Holder, Name), Again);
        EXPECT_EQ(Again->ValueOffset, 12);
    }
    FSerializer Empty;
    // Linking walks the same field list, so a replaced property left in it would show up here as a
    // fourth entry.
    Holder->LinkProperties(Empty, 0);
    int32_t Linked = 0;
    for (UProperty* P = Holder->PropertyChain; P && Linked < 10; P = P->NextLinked)
        ++Linked;
    EXPECT_EQ(Linked, 3);
}

TEST_F(PropertyTest, ExportabilityAndElementText)
{
    EXPECT_TRUE(Find(u"IntValue")->IsExportable());
    EXPECT_FALSE(Find(u"TransientText")->IsExportable()); // transient without a group
    UStruct* Holder = static_cast<UStruct*>(UObject::MakeObject(UStruct::StaticClass(), Package, FName(u"Holder"), 0));
    // Declared editable, so only its name can be what keeps it from being exported.
    UIntProperty* Named = DeclareProperty<UIntProperty>(Holder, u"Class", 0, PropEditable);
    FSerializer Empty;
    Holder->LinkProperties(Empty, 1);
    EXPECT_FALSE(Named->IsExportable()); // never, whatever its flags

    UTestObject* Object = MakeTest(u"Exported");
    const uint8_t* Defaults = Class->GetDefaults();
    FString Text;
    UProperty* Value = Find(u"IntValue");
    // The result tells whether text was written. The object still holds the default value here, so
    // nothing is.
    EXPECT_EQ(Value->ExportElementText(0, Text, Bytes(Object), Defaults, 0), 0); // equals the defaults
    Object->IntValue = 12;
    EXPECT_EQ(Value->ExportElementText(0, Text, Bytes(Object), Defaults, 0), 1);
    EXPECT_EQ(Str(Text), u"12");
    EXPECT_EQ(Find(u"NameValue")->ExportElementText(0, Text, Bytes(Object), nullptr, ExportEditableOnly), 0);
}

TEST_F(PropertyTest, BasicTextFormsReadBackWhatTheyWrite)
{
    UTestObject* Object = MakeTest(u"Texts");
    Object->ByteValue = 9;
    Object->IntValue = -40;
    // Sets bit 0x1 only, which is why bFirst is expected as True and bSecond as False.
    Object->BoolWord = 1;
    Object->FloatValue = 0.5f;
    Object->NameValue = FName(u"Spoken");
    Object->StringValue = u"plain text";
    Object->ObjectRef = Package;
    Object->FixedInts[0] = 1;
    Object->FixedInts[1] = 2;
    Object->FixedInts[2] = 3;
    Object->IntArray.Empty();
    Object->IntArray.AddItem(4);
    Object->IntArray.AddItem(5);
    Object->StringArray.AddItem(FString(u"quoted"));
    Object->StructValue.A = 6;

    struct FCase
    {
        const char16_t* Name;
        std::u16string Expected;
    };
    // A string stands bare on its own but is quoted inside an array, where commas and brackets
    // have a meaning. Floats are written with six decimals. An object reference is its class name
    // followed by its path in single quotes.
    const FCase Cases[] = {
        {u"ByteValue", u"9"},
        {u"IntValue", u"-40"},
        {u"bFirst", u"True"},
        {u"bSecond", u"False"},
        {u"FloatValue", u"0.500000"},
        {u"NameValue", Marked(u"Spoken")},
        {u"StringValue", u"plain text"},
        {u"ObjectRef", Marked(u"Package") + u"'" + Marked(u"PropPkg") + u"'"},
        {u"FixedInts", u"(1,2,3)"},
        {u"IntArray", u"(4,5)"},
        {u"StringArray", u"(\"quoted\")"},
    };
    // Import goes into a second object, so the comparison tests what was read and not the value
    // that was exported.
    UTestObject* Copy = MakeTest(u"TextCopy");
    for (const FCase& Case : Cases)
    {
        UProperty* Property = Find(Case.Name);
        FString Text;
        Property->ExportValueText(Text, Property->ElementIn(Bytes(Object)), nullptr, 0);
        EXPECT_EQ(Str(Text), Case.Expected);
        const char16_t* End = Property->ImportValueText(Text.CharsOrEmpty(), Property->ElementIn(Bytes(Copy)), 0);
        // Import returns the position after the text it used, or null on failure. The assertion
        // stops at the first kind that fails.
        ASSERT_NE(End, nullptr) << Property->GetIndex();
        EXPECT_TRUE(Property->IdenticalValues(Property->ElementIn(Bytes(Copy)), Property->ElementIn(Bytes(Object))))
            << Property->GetIndex();
    }

    // Structs write only the members that differ from the defaults given.
    UProperty* Struct = Find(u"StructValue");
    FString Text;
    // Of the struct's members only A differs from the class defaults, so it alone appears in the
    // text.
    Struct->ExportValueText(Text, Struct->ElementIn(Bytes(Object)), Struct->ElementIn(Class->GetDefaults()), 0);
    EXPECT_EQ(Str(Text), u"(" + Marked(u"A") + u"=6)");
    // Member names are accepted without the index marker that export adds.
    EXPECT_NE(Struct->ImportValueText(u"(A=7,S=\"set\")", Struct->ElementIn(Bytes(Copy)), 0), nullptr);
    EXPECT_EQ(Copy->StructValue.A, 7);
    EXPECT_TRUE(Copy->StructValue.S == u"set");
}

TEST_F(PropertyTest, TextImportEdgeCases)
{
    UTestObject* Object = MakeTest(u"Edges");
    UProperty* Int = Find(u"IntValue");
    const char16_t* Text = u"  -12abc";
    // Two spaces and the three characters of -12 are used; reading stops at the letter, so the
    // result is the start plus 5.
    EXPECT_EQ(Int->ImportValueText(Text, Int->ElementIn(Bytes(Object)), 0), Text + 5);
    EXPECT_EQ(Object->IntValue, -12);

    UProperty* Float = Find(u"FloatValue");
    const char16_t* Floats = u"1.5 2";
    // A float stops after the three characters of 1.5. The double below gets the same text and
    // ends at the terminator, so code that reads values one after another cannot treat the two
    // kinds alike.
    EXPECT_EQ(Float->ImportValueText(Floats, Float->ElementIn(Bytes(Object)), 0), Floats + 3);
    UProperty* Double = Find(u"DoubleValue");
    EXPECT_EQ(*Double->ImportValueText(Floats, Double->ElementIn(Bytes(Object)), 0), 0);

    UProperty* Fixed = Find(u"FixedInts");
    // A comma after the last value is accepted, but the number of values has to match: two values
    // for three slots fail with null.
    EXPECT_NE(Fixed->ImportValueText(u"(7,8,9,)", Fixed->ElementIn(Bytes(Object)), 0), nullptr);
    EXPECT_EQ(Object->FixedInts[2], 9);
    EXPECT_EQ(Fixed->ImportValueText(u"(7,8)", Fixed->ElementIn(Bytes(Object)), 0), nullptr);

    UProperty* Array = Find(u"IntArray");
    // Empty brackets are a valid value that clears the array, not an error.
    EXPECT_NE(Array->ImportValueText(u"()", Array->ElementIn(Bytes(Object)), 0), nullptr);
    EXPECT_EQ(Object->IntArray.Num(), 0);
    // The trailing comma adds no third element.
    EXPECT_NE(Array->ImportValueText(u"(1,2,)", Array->ElementIn(Bytes(Object)), 0), nullptr);
    EXPECT_EQ(Object->IntArray.Num(), 2);

    UProperty* Bool = Find(u"bSecond");
    // An unknown word is only reported. The result is not null, so a caller carries on with the
    // text that follows.
    EXPECT_NE(Bool->ImportValueText(u"maybe", Bool->ElementIn(Bytes(Object)), 0), nullptr);
    EXPECT_TRUE(Feedback.Contains(u"BOOL Property 'bSecond' : Skip unknown value 'maybe'!!!"));

    UProperty* Name = Find(u"NameValue");
    EXPECT_EQ(Name->ImportValueText(u"\"unclosed", Name->ElementIn(Bytes(Object)), 0), nullptr);
    EXPECT_TRUE(Feedback.Contains(u"ReadToken: Bad quoted string"));
    // Once C++ has read the literal, the text is "a\\b\41" in quotes. The doubled backslash
    // becomes one, and 41 is read as hexadecimal, which is the letter A.
    EXPECT_NE(Name->ImportValueText(u"\"a\\\\b\\41\"", Name->ElementIn(Bytes(Object)), 0), nullptr);
    EXPECT_EQ(std::u16string(Object->NameValue.GetText()), u"a\\bA");

    UProperty* Ref = Find(u"ObjectRef");
    // Set to a real object first, so that the null afterwards can only come from importing None.
    Object->ObjectRef = Package;
    EXPECT_NE(Ref->ImportValueText(u"None", Ref->ElementIn(Bytes(Object)), 0), nullptr);
    EXPECT_EQ(Object->ObjectRef, nullptr);
    // A name that does not resolve fails with null; the flag passed here asks for the message
    // checked below.
    EXPECT_EQ(Ref->ImportValueText(u"Package'NoSuchThing'", Ref->ElementIn(Bytes(Object)), ImportReportErrors),
              nullptr);
    EXPECT_TRUE(Feedback.Contains(u"unresolved reference to"));
    // The reference was cleared by None above, so finding the package in it again shows that this
    // import stored it.
    EXPECT_NE(Ref->ImportValueText(u"Package'PropPkg'", Ref->ElementIn(Bytes(Object)), 0), nullptr);
    EXPECT_EQ(Object->ObjectRef, Package);
}

TEST_F(PropertyTest, NetworkFormsOfBytesAndBools)
{
    UEnum* Enum = static_cast<UEnum*>(UObject::MakeObject(UEnum::StaticClass(), Class, FName(u"Mode"), 0));
    UByteProperty* Byte = static_cast<UByteProperty*>(Find(u"ByteValue"));
    UTestObject* Object = MakeTest(u"Net");
    struct FCase
    {
        int32_t Names;
        int32_t Bits;
    };
    // A byte with an enum is sent in just enough bits to number its names: one name needs 0 bits,
    // three need 2 and 256 need 8.
    for (const FCase Case : {FCase{1, 0}, FCase{3, 2}, FCase{256, 8}})
    {
        Enum->EnumNames.Empty();
        Enum->EnumNames.AddZeroed(Case.Names);
        Byte->EnumType = Enum;
        FBitCounter Counter;
        // The 5 passed in comes back as the result.
        EXPECT_EQ(Byte->NetSerializeValue(Counter, nullptr, Byte->ElementIn(Bytes(Object)), 5, -1), 5);
        EXPECT_EQ(Counter.Bits, std::vector<int32_t>{Case.Bits});
    }
    // The property is shared through the class, so it must not keep pointing at this test's enum.
    // Without an enum the byte takes its full 8 bits, as checked below.
    Byte->EnumType = nullptr;
    FBitCounter Plain;
    Byte->NetSerializeValue(Plain, nullptr, Byte->ElementIn(Bytes(Object)), 0, -1);
    FBitCounter BoolBits;
    Find(u"bFirst")->NetSerializeValue(BoolBits, nullptr, Find(u"bFirst")->ElementIn(Bytes(Object)), 0, -1);
    EXPECT_EQ(Plain.Bits, std::vector<int32_t>{8});
    EXPECT_EQ(BoolBits.Bits, std::vector<int32_t>{1});
}

TEST_F(PropertyTest, LoadedReferencesMustBeOfThePropertyClass)
{
    UTestObject* Object = MakeTest(u"Typed");
    UObject* Wrong = Package; // not a TestSubObject
    // This local hides the fixture's Bytes function, so the cast to a byte pointer is written out
    // further down.
    TArray<uint8_t> Bytes;
    FTestStream Writer(Bytes, false);
    // The stream does not check types when writing, so a reference to a package can be stored
    // where a UTestSubObject is expected.
    Writer.TransferObjectRef(Wrong);
    FTestStream Reader(Bytes, true);
    UProperty* Instanced = Find(u"Instanced");
    // Loading compares the object's class with the one the property declares and stores null on a
    // mismatch. Otherwise C++ code would use a package through a UTestSubObject pointer.
    Instanced->SerializeValue(Reader, Instanced->ElementIn(reinterpret_cast<uint8_t*>(Object)), 0);
    EXPECT_EQ(Object->Instanced, nullptr);
}
