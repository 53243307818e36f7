// Object construction: refusals, rebuilding in place, unnamed objects,
// defaults and templates, instanced sub-objects and delegates.

#include "ObjectTestSupport.h"
#include "TestClasses.h"
#include "object/objects/ObjectTable.h"
#include "object/objects/Package.h"
#include "object/objects/Property.h"

namespace
{
// Exercises UObject::MakeObject on a family of test classes: what it refuses, where a new object's
// values come from, and what happens when the name is already taken in the outer. The fixture
// makes one package after the base set-up, and MakeTest puts named UTestObject instances into it,
// so within a test the chosen name decides between a new object and a rebuilt one. Class objects
// and their default objects outlive a single test. Tests that change a shared one therefore put it
// back before they end, while the relinking test builds a class of its own.
class ConstructionTest : public ObjectSystemTest
{
protected:
    void SetUp() override
    {
        ObjectSystemTest::SetUp();
        Package = FindOrMakePackage(nullptr, FName(u"MakePkg"));
    }
    // A null Template means the values come from the class defaults. Using a name twice in one
    // test rebuilds the first object instead of making a second, so pick distinct names unless
    // that is the point. A refused object comes back as null, which the cast passes on unchanged.
    UTestObject* MakeTest(const char16_t* Name, UObject* Template = nullptr)
    {
        return static_cast<UTestObject*>(
            UObject::MakeObject(UTestObject::StaticClass(), Package, FName(Name), 0, Template));
    }

    UPackage* Package = nullptr;
};
} // namespace

TEST_F(ConstructionTest, RefusalsAreLoggedAndGiveNull)
{
    struct FCase
    {
        UClass* Class;
        UObject* Outer;
        const char16_t* Expected;
    };
    // Each row breaks one rule: no class, an abstract class, an outer of the wrong class, no outer
    // for something that is not a package, and a class that was never registered. In the third
    // message "Package" is the class of the outer, not its name, which is MakePkg.
    const FCase Cases[] = {
        {nullptr, Package, u"Empty class for object Refused"},
        {UTestAbstract::StaticClass(), Package, u"Can't create object Refused: class TestAbstract is abstract"},
        {UTestInner::StaticClass(), Package, u"Object TestInner Refused created in Package instead of TestObject"},
        {UTestSubObject::StaticClass(), nullptr, u"Object is not packaged: TestSubObject Refused"},
        {UTestLate::StaticClass(), Package, u"Unregistered class for Refused"},
    };
    for (const FCase& Case : Cases)
    {
        // Emptied for each case, so that a count of one proves this call logged a single message
        // and index 0 belongs to it.
        Feedback.Messages.clear();
        EXPECT_EQ(UObject::MakeObject(Case.Class, Case.Outer, FName(u"Refused"), 0), nullptr);
        ASSERT_EQ(Feedback.Messages.size(), 1u);
        EXPECT_EQ(Feedback.Messages[0].Text, Case.Expected);
        EXPECT_EQ(Feedback.Messages[0].Event, 588); // Log
    }
    // Within its within class it is accepted.
    UTestObject* Owner = MakeTest(u"Owner");
    // The same class was refused above with the package as outer; only the outer differs here.
    EXPECT_NE(UObject::MakeObject(UTestInner::StaticClass(), Owner, FName(u"Inner"), 0), nullptr);
}

TEST_F(ConstructionTest, NewObjectsGetTheHeaderAndTheClassDefaults)
{
    UTestObject* Object = MakeTest(u"Fresh");
    EXPECT_EQ(Object->GetClass(), UTestObject::StaticClass());
    EXPECT_EQ(Object->GetOuter(), Package);
    EXPECT_EQ(Object->GetFName(), FName(u"Fresh"));
    EXPECT_EQ(Object->LinkerIndex, -1);
    EXPECT_EQ(Object->IntValue, 7);
    EXPECT_FLOAT_EQ(Object->FloatValue, 1.5f);
    EXPECT_EQ(Object->StaticInts[2], 42);
    EXPECT_TRUE(Object->StringValue == u"Default");
    EXPECT_TRUE(Object->StructValue.S == u"Inner");
    ASSERT_EQ(Object->IntArray.Num(), 2);
    EXPECT_EQ(Object->IntArray[1], 2);
    // Owned copies, not shared storage.
    UTestObject* Defaults = static_cast<UTestObject*>(UTestObject::StaticClass()->GetDefaultObject());
    // Different data pointers prove a deep copy. With shared storage, changing the string or array
    // of one object would also change the defaults that later objects are made from.
    EXPECT_NE(Object->StringValue.GetData(), Defaults->StringValue.GetData());
    EXPECT_NE(Object->IntArray.GetData(), Defaults->IntArray.GetData());
    // A delegate bound in the class defaults is bound to the new object.
    EXPECT_EQ(Object->Delegate.Object, Object);
    // Only the object half of the delegate is redirected to the new object; the function name is
    // carried over as it stands.
    EXPECT_EQ(Object->Delegate.FunctionName, FName(u"OnEvent"));

    UTestDerived* Derived =
        static_cast<UTestDerived*>(UObject::MakeObject(UTestDerived::StaticClass(), Package, FName(u"Derived"), 0));
    // The derived class's own default, 8, wins over the 7 of the base, while the string it does
    // not override still arrives from the base.
    EXPECT_EQ(Derived->IntValue, 8);
    EXPECT_EQ(Derived->Extra, 5);
    EXPECT_TRUE(Derived->StringValue == u"Default");
}

TEST_F(ConstructionTest, TemplatesProvideTheValuesAndNativeOnlyMembersKeepTheirOwn)
{
    UTestObject* Source = MakeTest(u"Source");
    Source->IntValue = 99;
    Source->StringValue = u"FromTemplate";
    Source->StringArray.AddItem(FString(u"One"));
    // Set to a value that must not travel: the copy is expected to hold 0, because no property
    // describes this member and copying follows the properties.
    Source->NativeOnlyCounter = 1234;
    UTestObject* Copy = MakeTest(u"Copy", Source);
    EXPECT_EQ(Copy->IntValue, 99);
    EXPECT_TRUE(Copy->StringValue == u"FromTemplate");
    ASSERT_EQ(Copy->StringArray.Num(), 1);
    EXPECT_TRUE(Copy->StringArray[0] == u"One");
    // The array is copied element by element into storage of its own, so the source and the copy
    // can later change or be destroyed independently.
    EXPECT_NE(Copy->StringArray.GetData(), Source->StringArray.GetData());
    EXPECT_EQ(Copy->NativeOnlyCounter, 0);
}

// Every plain member comes from the template, members of the base and the
// derived class alike, bits sharing one word included; bytes no member
// describes (padding, native-only members) keep what the C++ object has.
TEST_F(ConstructionTest, TemplatesGiveEveryPlainMemberAndNoByteBetweenThem)
{
    auto* Source = static_cast<UTestDerived*>(
        UObject::MakeObject(UTestDerived::StaticClass(), Package, FName(u"PlainSource"), 0));
    ASSERT_NE(Source, nullptr);
    // The numbers set here differ from the class defaults, which the fresh object at the end of
    // the test shows. A member that was skipped, or filled from the defaults, would therefore be
    // noticed.
    Source->ByteValue = 0xAB;
    Source->IntValue = -5;
    // Binary 11: two flags in one word. Copying only the first of them would leave 1 in the copy,
    // and copying only the second would leave 2.
    Source->BoolWord = 3;
    Source->FloatValue = 2.25f;
    Source->ObjectRef = Package;
    Source->ClassRef = UTestObject::StaticClass();
    Source->DoubleValue = -8.5;
    // Setting some elements and leaving their neighbours alone checks that each array element
    // lands at its own offset: 11, 0, 13 must come out in that order.
    Source->FixedInts[0] = 11;
    Source->FixedInts[2] = 13;
    Source->StaticInts[1] = 21;
    Source->StaticInts[3] = 23;
    Source->Extra = 77;
    Source->NativeOnlyCounter = 4321;
    // Padding after the byte member: no member describes it.
    uint8_t* const SourcePadding = &Source->ByteValue + 1;
    SourcePadding[0] = 0x5A;

    auto* Copy = static_cast<UTestDerived*>(
        UObject::MakeObject(UTestDerived::StaticClass(), Package, FName(u"PlainCopy"), 0, Source));
    ASSERT_NE(Copy, nullptr);
    EXPECT_EQ(Copy->ByteValue, 0xAB);
    EXPECT_EQ(Copy->IntValue, -5);
    EXPECT_EQ(Copy->BoolWord, 3u);
    EXPECT_EQ(Copy->FloatValue, 2.25f);
    EXPECT_EQ(Copy->ObjectRef, Package);
    EXPECT_EQ(Copy->ClassRef, UTestObject::StaticClass());
    EXPECT_EQ(Copy->DoubleValue, -8.5);
    EXPECT_EQ(Copy->FixedInts[0], 11);
    EXPECT_EQ(Copy->FixedInts[1], 0);
    EXPECT_EQ(Copy->FixedInts[2], 13);
    EXPECT_EQ(Copy->StaticInts[0], 0);
    EXPECT_EQ(Copy->StaticInts[1], 21);
    EXPECT_EQ(Copy->StaticInts[2], 42); // the source kept the class default
    EXPECT_EQ(Copy->StaticInts[3], 23);
    EXPECT_EQ(Copy->Extra, 77);
    EXPECT_EQ(Copy->NativeOnlyCounter, 0);
    // Checked only when there is a gap between the two members. One block copy across the whole
    // object would bring the 0x5A over; a copy that follows the members leaves the 0 the new
    // object started with.
    if (static_cast<void*>(&Copy->IntValue) != static_cast<void*>(&Copy->ByteValue + 1))
    {
        EXPECT_EQ((&Copy->ByteValue)[1], 0);
    }

    // A new object of the class alone gets the defaults, the derived one's over the base's.
    auto* Fresh = static_cast<UTestDerived*>(
        UObject::MakeObject(UTestDerived::StaticClass(), Package, FName(u"PlainFresh"), 0));
    ASSERT_NE(Fresh, nullptr);
    EXPECT_EQ(Fresh->IntValue, 8);
    EXPECT_EQ(Fresh->Extra, 5);
    EXPECT_EQ(Fresh->FloatValue, 1.5f);
    EXPECT_EQ(Fresh->BoolWord, 0u);
    EXPECT_EQ(Fresh->ByteValue, 0);
}

TEST_F(ConstructionTest, InstancedSubObjectsAreDuplicatedForEachNewObject)
{
    UTestObject* Source = MakeTest(u"Holder");
    UTestSubObject* Sub =
        static_cast<UTestSubObject*>(UObject::MakeObject(UTestSubObject::StaticClass(), Package, FName(u"Part"), 0));
    Sub->Payload = 17;
    Sub->Label = u"Part label";
    // A plain assignment shares the pointer. The duplicate appears only when another object is
    // made with this one as its template.
    Source->Instanced = Sub;

    UTestObject* Copy = MakeTest(u"Copied", Source);
    ASSERT_NE(Copy->Instanced, nullptr);
    EXPECT_NE(Copy->Instanced, Sub);
    // The duplicate sits beside its owner in the package, not inside it. It cannot keep the name
    // "Part" there, since the original already has that name in the same outer and making it again
    // would rebuild the original.
    EXPECT_EQ(Copy->Instanced->GetOuter(), Copy->GetOuter());
    EXPECT_EQ(Copy->Instanced->GetFName(), FName(547)); // "DynamicObject"
    EXPECT_EQ(Copy->Instanced->Payload, 17);
    EXPECT_TRUE(Copy->Instanced->Label == u"Part label");
}

TEST_F(ConstructionTest, AnExistingObjectIsRebuiltInPlace)
{
    UTestObject* Old = MakeTest(u"Same");
    Old->IntValue = 1000;
    Old->StringValue = u"Changed";
    // One flag that must survive the rebuild and one that must be dropped.
    Old->SetFlags(OF_PerObjectLocalized | OF_Marked);
    // Read before the second call, because the old and the new object share the same memory and
    // nothing of the old state can be looked up afterwards.
    const int32_t Index = Old->GetIndex();
    const int32_t Serial = GetObjectSerial(Old);

    UTestObject* New = MakeTest(u"Same");
    EXPECT_EQ(New, Old);
    EXPECT_EQ(New->GetIndex(), Index);
    // With index and serial both unchanged, whatever identifies the object by that pair still
    // matches after the rebuild. Its contents do not survive: IntValue goes from 1000 back to the
    // default 7.
    EXPECT_EQ(GetObjectSerial(New), Serial);
    EXPECT_TRUE(New->HasAnyFlags(OF_PerObjectLocalized));
    EXPECT_FALSE(New->HasAnyFlags(OF_Marked));
    EXPECT_EQ(New->IntValue, 7);
    EXPECT_TRUE(New->StringValue == u"Default");
    // The object's slot was kept throughout, not released and taken again, so no free index is
    // left behind.
    EXPECT_EQ(GetFreeIndexStack().Num(), 0);
}

TEST_F(ConstructionTest, ReplacingAClassObjectKeepsItsNativeHooks)
{
    UClass* Native = UTestAbstract::StaticClass();
    UObject* Outer = Native->GetOuter();
    // Saved first, because the rebuild below overwrites this very class object.
    const FConstructorThunk Thunk = Native->ConstructorThunk;
    const int32_t Size = Native->InstanceSize;
    // Same class, outer and name as the existing object, so this takes the rebuild path and not
    // the creation path.
    UObject* Rebuilt = UObject::MakeObject(UClass::StaticClass(), Outer, Native->GetFName(), 0);
    ASSERT_EQ(Rebuilt, Native);
    EXPECT_TRUE(Native->ClassBits & CLASS_Abstract);
    EXPECT_EQ(Native->WithinClass, UObject::StaticClass());
    EXPECT_EQ(Native->ConstructorThunk, Thunk);
    EXPECT_EQ(Native->InstanceSize, Size);
    EXPECT_TRUE(Native->HasAnyFlags(OF_Native));
    // The class was rebuilt empty: give it back its super class and defaults
    // so the rest of the run sees a usable class.
    Native->BaseField = UObject::StaticClass();
    Native->PrepareDefaultObject(Size);
}

TEST_F(ConstructionTest, UnnamedObjectsAreDistinctDynamicObjects)
{
    // An empty name never leads to a rebuild: both calls end up with the same shared name, yet
    // give two objects.
    UObject* First = UObject::MakeObject(UTestSubObject::StaticClass(), Package, FName(), 0);
    UObject* Second = UObject::MakeObject(UTestSubObject::StaticClass(), Package, FName(), 0);
    ASSERT_NE(First, nullptr);
    ASSERT_NE(Second, nullptr);
    EXPECT_NE(First, Second);
    EXPECT_EQ(First->GetFName(), FName(547));
    EXPECT_EQ(Second->GetFName(), FName(547));
    // Naming an object "DynamicObject" explicitly replaces none of them.
    UObject* Third = UObject::MakeObject(UTestSubObject::StaticClass(), Package, FName(547), 0);
    EXPECT_NE(Third, First);
    EXPECT_NE(Third, Second);
    // The earlier objects must still be alive, not merely have other addresses than the third.
    EXPECT_TRUE(UObject::IsValidObject(First));
    EXPECT_TRUE(UObject::IsValidObject(Second));
}

TEST_F(ConstructionTest, TransientClassesMakeTransientObjects)
{
    UObject* Object = UObject::MakeObject(UTestTransient::StaticClass(), Package, FName(u"Temp"), OF_Public);
    // The class adds its flag to the ones asked for; OF_Public from the call is still there beside
    // it.
    EXPECT_TRUE(Object->HasAnyFlags(OF_Transient));
    EXPECT_TRUE(Object->HasAnyFlags(OF_Public));
    EXPECT_FALSE(MakeTest(u"Kept")->HasAnyFlags(OF_Transient));
}

TEST_F(ConstructionTest, PreallocatedMemoryIsUsedAndCreateAndConstructMakesObjects)
{
    UClass* Class = UTestSubObject::StaticClass();
    // The block becomes the object itself, so it has to hold the full allocation size of the
    // class. It is not freed here, because the object lives in it.
    void* Memory = AllocateMemory(size_t(Class->GetAllocationSize()), u"TestMemory");
    UObject* Object = UObject::MakeObject(Class, Package, FName(u"Placed"), 0, nullptr, Memory);
    EXPECT_EQ(static_cast<void*>(Object), Memory);
    UObject* Constructed = UObject::CreateAndConstruct(Class, Package, FName(u"Constructed"), 0);
    ASSERT_NE(Constructed, nullptr);
    EXPECT_EQ(Constructed->GetClass(), Class);
}

TEST_F(ConstructionTest, TheTransientPackageExistsAndIsRooted)
{
    UPackage* Transient = GetTransientPackage();
    ASSERT_NE(Transient, nullptr);
    EXPECT_EQ(Transient->GetFName(), FName(107));
    EXPECT_EQ(Transient->GetOuter(), nullptr);
    EXPECT_TRUE(Transient->HasAnyFlags(OF_Rooted));
    // Asking again by name returns the existing package and does not make a second one.
    EXPECT_EQ(FindOrMakePackage(nullptr, FName(107)), Transient);
    EXPECT_TRUE(FindOrMakePackage(nullptr, FName(u"Menus"))->PackageFlags & PKG_NativeOnly);
}

// Objects made in turns of two classes, from the class defaults and from a
// template of the base class (whose value block ends before the derived
// member), each copy exactly their own class's plain values.
TEST_F(ConstructionTest, ObjectsMadeInTurnsOfClassesAndTemplatesCopyTheirOwnValues)
{
    auto* Base = static_cast<UTestObject*>(UObject::MakeObject(UTestObject::StaticClass(), Package, FName(), 0));
    Base->IntValue = 31;
    Base->DoubleValue = 1.5;
    auto* Defaults = static_cast<UTestDerived*>(UTestDerived::StaticClass()->GetDefaultObject());
    const auto* BaseDefaults = static_cast<const UTestObject*>(UTestObject::StaticClass()->GetDefaultObject());
    ASSERT_NE(Defaults, nullptr);
    ASSERT_NE(BaseDefaults, nullptr);
    // The default object is shared by the whole run, so its values are kept for restoring at the
    // end.
    const int32_t SavedInt = Defaults->IntValue;
    const int32_t SavedExtra = Defaults->Extra;
    // One more than the base's default, so the two classes' values cannot be mistaken for each
    // other.
    Defaults->IntValue = BaseDefaults->IntValue + 1;
    Defaults->Extra = 42;
    // Alternating the class and the template for several turns would expose anything remembered
    // from one construction and wrongly reused for the next.
    for (int32_t Turn = 0; Turn < 3; ++Turn)
    {
        auto* FromBase = static_cast<UTestDerived*>(
            UObject::MakeObject(UTestDerived::StaticClass(), Package, FName(), 0, Base));
        EXPECT_EQ(FromBase->IntValue, 31);
        EXPECT_EQ(FromBase->DoubleValue, 1.5);
        // Zero and not 42: once a template is given, the class defaults do not fill in what the
        // template lacks.
        EXPECT_EQ(FromBase->Extra, 0); // past the template's values
        auto* Derived = static_cast<UTestDerived*>(
            UObject::MakeObject(UTestDerived::StaticClass(), Package, FName(), 0));
        EXPECT_EQ(Derived->IntValue, BaseDefaults->IntValue + 1);
        EXPECT_EQ(Derived->Extra, 42);
        auto* Plain = static_cast<UTestObject*>(UObject::MakeObject(UTestObject::StaticClass(), Package, FName(), 0));
        EXPECT_EQ(Plain->IntValue, BaseDefaults->IntValue);
    }
    // The checks in the loop are EXPECT, not ASSERT, so a failure there does not skip this
    // restoring.
    Defaults->IntValue = SavedInt;
    Defaults->Extra = SavedExtra;
}

// New objects copy their template's plain values along the class's member
// list; when a class gets another member and is linked again, objects made
// after copy that member too.
TEST_F(ConstructionTest, ObjectsMadeAfterTheirClassIsLinkedAgainCopyItsNewMember)
{
    UClass* Class =
        static_cast<UClass*>(UObject::MakeObject(UClass::StaticClass(), Package, FName(u"Relinked"), OF_Public));
    Class->BaseField = UTestObject::StaticClass();
    Class->ClassBits = UTestObject::StaticClass()->ClassBits & CLASS_InheritMask;
    Class->WithinClass = UObject::StaticClass();
    // The order matters: the new property must be a child before linking gives it an offset, and
    // the value block size used for the default object includes it only after linking.
    const auto AddMember = [&](const char16_t* Name)
    {
        Class->AddChild(
            static_cast<UField*>(UObject::MakeObject(UIntProperty::StaticClass(), Class, FName(Name), OF_Public)));
        FSerializer Empty;
        Class->LinkProperties(Empty, 1);
        Class->BindNativeCode();
        Class->PrepareDefaultObject(Class->GetValueBlockSize());
    };
    // The offset is looked up on each call because linking assigns it. EXPECT is used since ASSERT
    // cannot stand in a function that returns a value.
    const auto Member = [&](UObject* Object, const char16_t* Name) -> int32_t&
    {
        UProperty* Property = FindNamedProperty(Class, Name);
        EXPECT_NE(Property, nullptr);
        return *reinterpret_cast<int32_t*>(reinterpret_cast<uint8_t*>(Object) + (Property ? Property->ValueOffset : 0));
    };

    AddMember(u"A");
    UObject* First = UObject::MakeObject(Class, Package, FName(u"First"), 0);
    Member(First, u"A") = 7;
    static_cast<UTestObject*>(First)->IntValue = 8;
    UObject* FirstCopy = UObject::MakeObject(Class, Package, FName(u"FirstCopy"), 0, First);
    EXPECT_EQ(Member(FirstCopy, u"A"), 7);
    EXPECT_EQ(static_cast<UTestObject*>(FirstCopy)->IntValue, 8);

    // The objects made so far were sized without this member, so B is only read from and written
    // to objects made after this call.
    AddMember(u"B");
    UObject* Second = UObject::MakeObject(Class, Package, FName(u"Second"), 0);
    Member(Second, u"A") = 5;
    Member(Second, u"B") = 6;
    UObject* SecondCopy = UObject::MakeObject(Class, Package, FName(u"SecondCopy"), 0, Second);
    EXPECT_EQ(Member(SecondCopy, u"A"), 5);
    // Copying along a member list kept from the first linking would still deliver A but leave B at
    // its default.
    EXPECT_EQ(Member(SecondCopy, u"B"), 6);
}
