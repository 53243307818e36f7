// Core package registration (the 39 classes in their order, with their
// sizes, supers, within classes, flags and native tables) and the row form
// that other packages register their classes with.

#include "ObjectTestSupport.h"
#include "TestClasses.h"
#include "object/config/PublicRegistry.h"
#include "object/config/SystemObject.h"
#include "object/objects/NativeClassTable.h"
#include "object/objects/ObjectTable.h"
#include "object/objects/Package.h"
#include "object/packages/Linker.h"
#include "object/packages/PackageMap.h"
#include "object/startup/Commandlet.h"
#include "object/startup/CoreClasses.h"
#include "object/startup/GameString.h"
#include "object/text/ObjectText.h"
#include "object/text/TextBuffer.h"

#include <string>

namespace
{
// Compares a hand-written list of the Core classes first with the registration rows, then with the
// finished class objects, and finally registers a second package through the same row form. The
// small row classes here serve only that last test. A row holds what a class states about itself;
// completing the registration adds common flags, inherited flags, the outer package and a
// configuration name, so the two comparisons expect different values from the same list. Rows may
// name a class before its super class, because supers are resolved when the pending registrations
// are processed.
class URowInput : public UObject
{
    MG_DECLARE_CLASS(URowInput, UObject, u"RowInput")
};
// Registered as abstract and listed after the class that derives from it, so completing URowLeaf
// depends on a later row.
class URowBase : public UObject
{
    MG_DECLARE_CLASS(URowBase, UObject, u"RowBase")
};
class URowLeaf : public URowBase
{
    MG_DECLARE_CLASS(URowLeaf, URowBase, u"RowLeaf")

public:
    int32_t Payload = 0;
};
} // namespace

MG_IMPLEMENT_CLASS(URowInput)
MG_IMPLEMENT_CLASS(URowBase)
MG_IMPLEMENT_CLASS(URowLeaf)

namespace
{
using CoreRegistrationTest = ObjectSystemTest;

// What one Core row should say. The position in the list counts too, since the rows are compared
// index by index.
struct FExpectedCoreClass
{
    const char16_t* Name;
    UClass* Class;
    UClass* Super; // null: none
    // The class an object's outer must belong to; UObject accepts any outer.
    UClass* Within;
    // Only the class's own flags. The bits it inherits and those every registered class receives
    // are added by the test that looks at the finished classes.
    uint32_t Flags; // as registered
    int32_t Size;
};

// A function and not a constant table, because the class pointers come from StaticClass calls at
// run time.
std::vector<FExpectedCoreClass> ExpectedCoreClasses()
{
    UClass* Object = UObject::StaticClass();
    UClass* Field = UField::StaticClass();
    UClass* Property = UProperty::StaticClass();
    // Takes the size as size_t and converts it explicitly, as the braces would reject a narrowing
    // conversion from sizeof.
    auto Row = [](const char16_t* Name, UClass* Class, UClass* Super, UClass* Within, uint32_t Flags, size_t Size)
    { return FExpectedCoreClass{Name, Class, Super, Within, Flags, int32_t(Size)}; };
    // The order is not super class first: Object itself is fifth, after Exporter and others that
    // derive from it. Sizes come from sizeof, so a member added to one of these classes needs no
    // change here, whereas a new class or a moved row does.
    return {
        Row(u"Exporter", UExporter::StaticClass(), Object, Object, 0x1, sizeof(UExporter)),
        Row(u"Const", UConst::StaticClass(), Field, UStruct::StaticClass(), 0, sizeof(UConst)),
        Row(u"PackageMap", UPackageMap::StaticClass(), Object, Object, 0x8, sizeof(UPackageMap)),
        Row(u"PackageMapData", UPackageMapData::StaticClass(), Object, Object, 0x8, sizeof(UPackageMapData)),
        Row(u"Object", Object, nullptr, Object, 0x1, sizeof(UObject)),
        Row(u"TextBuffer", UTextBuffer::StaticClass(), Object, Object, 0, sizeof(UTextBuffer)),
        Row(u"Enum", UEnum::StaticClass(), Field, UStruct::StaticClass(), 0, sizeof(UEnum)),
        Row(u"Linker", ULinker::StaticClass(), Object, Object, 0x8, sizeof(ULinker)),
        Row(u"LinkerLoad", ULinkerLoad::StaticClass(), ULinker::StaticClass(), Object, 0x8, sizeof(ULinkerLoad)),
        Row(u"LinkerSave", ULinkerSave::StaticClass(), ULinker::StaticClass(), Object, 0x8, sizeof(ULinkerSave)),
        Row(u"Subsystem", USubsystem::StaticClass(), Object, Object, 0x9, sizeof(USubsystem)),
        Row(u"Commandlet", UCommandlet::StaticClass(), Object, Object, 0x29, sizeof(UCommandlet)),
        Row(u"Package", UPackage::StaticClass(), Object, Object, 0, sizeof(UPackage)),
        Row(u"TextBufferFactory", UTextBufferFactory::StaticClass(), UFactory::StaticClass(), Object, 0,
            sizeof(UTextBufferFactory)),
        Row(u"Language", ULanguage::StaticClass(), Object, Object, 0x9, sizeof(ULanguage)),
        Row(u"Property", Property, Field, Field, 0x8001, sizeof(UProperty)),
        Row(u"ByteProperty", UByteProperty::StaticClass(), Property, Field, 0x8000, sizeof(UByteProperty)),
        Row(u"IntProperty", UIntProperty::StaticClass(), Property, Field, 0x8000, sizeof(UIntProperty)),
        Row(u"DelegateProperty", UDelegateProperty::StaticClass(), Property, Field, 0x8000, sizeof(UDelegateProperty)),
        Row(u"BoolProperty", UBoolProperty::StaticClass(), Property, Field, 0x28000, sizeof(UBoolProperty)),
        Row(u"FloatProperty", UFloatProperty::StaticClass(), Property, Field, 0x8000, sizeof(UFloatProperty)),
        Row(u"DoubleProperty", UDoubleProperty::StaticClass(), Property, Field, 0x8000, sizeof(UDoubleProperty)),
        Row(u"ObjectProperty", UObjectProperty::StaticClass(), Property, Field, 0x18000, sizeof(UObjectProperty)),
        Row(u"ClassProperty", UClassProperty::StaticClass(), UObjectProperty::StaticClass(), Field, 0,
            sizeof(UClassProperty)),
        Row(u"NameProperty", UNameProperty::StaticClass(), Property, Field, 0x8000, sizeof(UNameProperty)),
        Row(u"StrProperty", UStrProperty::StaticClass(), Property, Field, 0x8000, sizeof(UStrProperty)),
        Row(u"FixedArrayProperty", UFixedArrayProperty::StaticClass(), Property, Field, 0x8000,
            sizeof(UFixedArrayProperty)),
        Row(u"ArrayProperty", UArrayProperty::StaticClass(), Property, Field, 0x8000, sizeof(UArrayProperty)),
        Row(u"MapProperty", UMapProperty::StaticClass(), Property, Field, 0x8000, sizeof(UMapProperty)),
        Row(u"StructProperty", UStructProperty::StaticClass(), Property, Field, 0x8000, sizeof(UStructProperty)),
        Row(u"System", USystem::StaticClass(), USubsystem::StaticClass(), Object, 0x4, sizeof(USystem)),
        Row(u"Struct", UStruct::StaticClass(), Field, Object, 0, sizeof(UStruct)),
        Row(u"Field", Field, Object, Object, 0x1, sizeof(UField)),
        Row(u"State", UState::StaticClass(), UStruct::StaticClass(), Object, 0x40000, sizeof(UState)),
        Row(u"Class", UClass::StaticClass(), UState::StaticClass(), UPackage::StaticClass(), 0, sizeof(UClass)),
        Row(u"Function", UFunction::StaticClass(), UStruct::StaticClass(), UState::StaticClass(), 0x80000,
            sizeof(UFunction)),
        Row(u"ObjectExporterT3D", UObjectExporterT3D::StaticClass(), UExporter::StaticClass(), Object, 0,
            sizeof(UObjectExporterT3D)),
        Row(u"Factory", UFactory::StaticClass(), Object, Object, 0x1, sizeof(UFactory)),
        Row(u"GameString", UGameString::StaticClass(), Object, Object, 0, sizeof(UGameString)),
    };
}
} // namespace

TEST_F(CoreRegistrationTest, TheRowsListTheThirtyNineCoreClassesInTheirOrder)
{
    int32_t Count = 0;
    const FNativeClassRow* Rows = GetCoreClassRows(Count);
    const std::vector<FExpectedCoreClass> Expected = ExpectedCoreClasses();
    // These must stop the test on failure, because the loop below indexes both lists up to Count.
    ASSERT_EQ(Count, 39);
    ASSERT_EQ(Expected.size(), 39u);
    for (int32_t I = 0; I < Count; ++I)
    {
        // Counted from one, so a failure names the row by its place in the list.
        SCOPED_TRACE(I + 1);
        EXPECT_EQ(std::u16string(Rows[I].ClassName), Expected[I].Name);
        // Record is called to obtain the class object; the row does not hold the pointer itself.
        EXPECT_EQ(Rows[I].Record(), Expected[I].Class);
        EXPECT_EQ(Rows[I].ClassFlags, Expected[I].Flags);
        EXPECT_EQ(Rows[I].InstanceSize, Expected[I].Size);
        // No Core row names a configuration. The finished classes still have one, the default name
        // that the next test checks.
        EXPECT_EQ(Rows[I].ConfigName, nullptr);
    }
}

TEST_F(CoreRegistrationTest, EveryCoreClassCompletesWithItsSuperWithinFlagsAndNativeTable)
{
    // Names given by their fixed index in the name table: the package that all these classes must
    // lie in, and the default configuration name.
    const FName Core(20);
    const FName System(598);
    const std::vector<FExpectedCoreClass> Rows = ExpectedCoreClasses();
    for (size_t Row = 0; Row < Rows.size(); ++Row)
    {
        SCOPED_TRACE(Row + 1);
        const FExpectedCoreClass& Expected = Rows[Row];
        UClass* Class = Expected.Class;
        EXPECT_EQ(std::u16string(Class->GetName()), Expected.Name);
        EXPECT_TRUE(Class->IsRegistered());
        // ASSERT, because the outer is dereferenced on the next line.
        ASSERT_NE(Class->GetOuter(), nullptr);
        EXPECT_EQ(Class->GetOuter()->GetFName(), Core);
        EXPECT_EQ(Class->GetSuperClass(), Expected.Super);
        EXPECT_EQ(Class->WithinClass, Expected.Within);
        // The super's finished bits already include what it inherited itself, so looking one level
        // up is enough for a chain of any depth. Object has no super and inherits nothing.
        const uint32_t Inherited = Expected.Super ? (Expected.Super->ClassBits & CLASS_InheritMask) : 0;
        // Every class gets 0x12 on top of its own flags. For System that gives 0x4 | 0x12 | 0x8,
        // the last passed down from Subsystem, so 0x1E.
        EXPECT_EQ(Class->ClassBits, Expected.Flags | 0x12 | Inherited);
        EXPECT_EQ(Class->InstanceSize, Expected.Size);
        EXPECT_EQ(Class->ConfigName, System);
        // Masking and comparing with the whole mask requires all of its bits, while HasAnyFlags
        // would be content with one.
        EXPECT_EQ(Class->ObjectFlags & OF_NativeClassRegistration, OF_NativeClassRegistration);
        EXPECT_TRUE(Class->HasAnyFlags(OF_Native));
        EXPECT_EQ(Class->ClassId, FGuid());
        EXPECT_NE(Class->ConstructorThunk, nullptr);
        // An abstract class still has its constructor thunk, but its vtable entry stays null. For
        // a concrete class both hold the same value.
        if (Expected.Flags & CLASS_Abstract)
            EXPECT_EQ(Class->ObjectVtable, nullptr);
        else
            EXPECT_EQ(Class->ObjectVtable, Class->ConstructorThunk);
    }
}

TEST_F(CoreRegistrationTest, InheritedBitsAndStaticConstructorsFollowTheSuperClasses)
{
    // The row itself has no flags: 0x18000 comes from ObjectProperty and 0x12 from registration.
    EXPECT_EQ(UClassProperty::StaticClass()->ClassBits, 0x18012u);
    // Transient passes down, abstract does not.
    EXPECT_EQ(ULinkerLoad::StaticClass()->ClassBits, 0x1Au);
    // Subsystem is registered with 0x9, but only the 0x8 arrives here; the abstract bit 0x1 stops
    // at the class that states it.
    EXPECT_EQ(USystem::StaticClass()->ClassBits, 0x1Eu);
    // The state bit reaches Class from State. Masking with both flags also shows that the abstract
    // bit is absent.
    EXPECT_EQ(UClass::StaticClass()->ClassBits & (CLASS_StateClass | CLASS_Abstract), CLASS_StateClass);
    // Both classes derive directly from an abstract one, yet are concrete themselves and so have
    // an entry.
    EXPECT_NE(USystem::StaticClass()->ObjectVtable, nullptr);
    EXPECT_NE(UGameString::StaticClass()->ObjectVtable, nullptr);

    // Both exporter classes set exporter defaults (the T3D exporter adds its
    // exported class and format to the inherited ones); the text buffer
    // factory has its own.
    EXPECT_NE(UExporter::StaticClass()->InitClassDefaults, nullptr);
    EXPECT_NE(UObjectExporterT3D::StaticClass()->InitClassDefaults, nullptr);
    EXPECT_NE(UTextBufferFactory::StaticClass()->InitClassDefaults, UFactory::StaticClass()->InitClassDefaults);
    // A class without defaults of its own to set leaves the hook null.
    EXPECT_EQ(UPackage::StaticClass()->InitClassDefaults, nullptr);

    // Objects of the concrete Core classes can be made; transient classes mark them.
    UPackage* Transient = GetTransientPackage();
    UObject* Map = UObject::MakeObject(UPackageMap::StaticClass(), Transient, FName(u"Map"), 0);
    ASSERT_NE(Map, nullptr);
    EXPECT_TRUE(Map->HasAnyFlags(OF_Transient));
    UObject* System = UObject::MakeObject(USystem::StaticClass(), Transient, FName(u"TheSystem"), 0);
    ASSERT_NE(System, nullptr);
    EXPECT_TRUE(System->IsA(USubsystem::StaticClass()));
    // Registered with the abstract bit, so MakeObject refuses it.
    EXPECT_EQ(UObject::MakeObject(UCommandlet::StaticClass(), Transient, FName(u"Cmd"), 0), nullptr);
    UObject* Text = UObject::MakeObject(UGameString::StaticClass(), Transient, FName(u"Text"), 0);
    ASSERT_NE(Text, nullptr);
    // Being placed in the transient package does not make an object transient; the flag comes from
    // its class.
    EXPECT_FALSE(Text->HasAnyFlags(OF_Transient));
}

TEST_F(CoreRegistrationTest, OtherPackagesRegisterTheirClassesFromRows)
{
    // A class listed before its super class, a configuration name of its own
    // and an abstract class.
    const FNativeClassRow Rows[] = {
        NativeClassRow<URowLeaf, UPackage>(CLASS_KeepLinkerBinding),
        NativeClassRow<URowInput>(CLASS_Transient, nullptr, u"PC_input"),
        NativeClassRow<URowBase>(CLASS_Abstract | CLASS_PerObjectConfig),
    };
    // Returns the number of rows taken. The classes are only queued at this point: size and vtable
    // entry are already filled in from the row, but IsRegistered stays false until the pending
    // registrations are processed.
    EXPECT_EQ(RegisterNativeClassRows(FName(u"RowPkg"), Rows), 3);
    UClass* Leaf = URowLeaf::StaticClass();
    EXPECT_FALSE(Leaf->IsRegistered());
    EXPECT_EQ(Leaf->InstanceSize, int32_t(sizeof(URowLeaf)));
    EXPECT_EQ(URowBase::StaticClass()->ObjectVtable, nullptr);
    // The leaf is concrete although its super is abstract, so it has its own constructor here.
    EXPECT_EQ(Leaf->ObjectVtable, &URowLeaf::InternalConstructor);
    // Super class, outer, inherited flags and configuration name are checked only after this call,
    // which completes the queued classes.
    ProcessPendingRegistrations();

    EXPECT_TRUE(Leaf->IsRegistered());
    EXPECT_EQ(Leaf->GetSuperClass(), URowBase::StaticClass());
    EXPECT_EQ(Leaf->WithinClass, UPackage::StaticClass());
    EXPECT_EQ(Leaf->GetOuter()->GetFName(), FName(u"RowPkg"));
    // KeepLinkerBinding is the leaf's own flag and PerObjectConfig comes from URowBase. The base's
    // abstract flag is not passed on, so the leaf can be made.
    EXPECT_EQ(Leaf->ClassBits, CLASS_KeepLinkerBinding | CLASS_PerObjectConfig | 0x12);
    EXPECT_EQ(URowInput::StaticClass()->ConfigName, FName(u"PC_input"));
    // Without a name in its row a class falls back to the same default configuration name as the
    // Core classes.
    EXPECT_EQ(URowBase::StaticClass()->ConfigName, FName(598));
    EXPECT_TRUE(URowInput::StaticClass()->HasAnyFlags(OF_Native));

    // The class is found by its package and name like any other.
    EXPECT_EQ(UObject::FindObjectByPath(UClass::StaticClass(), nullptr, u"RowPkg.RowLeaf", true), Leaf);
}
