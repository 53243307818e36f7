/*
 * Gives a family of test classes their reflected properties and default values and registers them
 * under one package name. Each StaticConstructor receives the default object of its class,
 * declares properties at the offsets of the matching native members and then, where needed, writes
 * defaults into that object. UTestObject's also builds the shared struct description, so
 * GetTestStruct returns null until it has run. UTestRecorder instead logs its tear-down and
 * release calls in static lists, which lets tests check their order.
 */
#include "TestClasses.h"

#include "core/Serializer.h"
#include "object/objects/ObjectNames.h"

#include <cstddef>

MG_IMPLEMENT_CLASS(UTestSubObject)
MG_IMPLEMENT_CLASS(UTestRecorder)
MG_IMPLEMENT_CLASS(UTestObject)
MG_IMPLEMENT_CLASS(UTestDerived)
MG_IMPLEMENT_CLASS(UTestActor)
MG_IMPLEMENT_CLASS(UTestPawn)
MG_IMPLEMENT_CLASS(UTestPlayerPawn)
MG_IMPLEMENT_CLASS(UTestLight)
MG_IMPLEMENT_CLASS(UTestTransient)
MG_IMPLEMENT_CLASS(UTestAbstract)
MG_IMPLEMENT_CLASS(UTestInner)
MG_IMPLEMENT_CLASS(UTestLate)
MG_IMPLEMENT_CLASS(UTestLateDuplicate)

namespace
{
// Shared by StructValue and the elements of StructArray. Each run of
// UTestObject::StaticConstructor replaces it.
UStruct* GTestStruct = nullptr;

// Returns the new property with its concrete type, so that callers can set type-specific fields in
// the same statement, such as Mask or StructType.
template <class T>
T* Declare(UField* Owner, const char16_t* Name, int32_t Offset, uint32_t Flags = 0)
{
    return DeclareProperty<T>(Owner, Name, Offset, Flags);
}

// The struct "TestStruct", laid out natively like FTestStruct.
UStruct* MakeTestStruct(UClass* Owner)
{
    UStruct* Struct =
        static_cast<UStruct*>(UObject::MakeObject(UStruct::StaticClass(), Owner, FName(u"TestStruct"), OF_Public));
    Declare<UIntProperty>(Struct, u"A", int32_t(offsetof(FTestStruct, A)));
    Declare<UFloatProperty>(Struct, u"B", int32_t(offsetof(FTestStruct, B)));
    Declare<UStrProperty>(Struct, u"S", int32_t(offsetof(FTestStruct, S)));
    Declare<UNameProperty>(Struct, u"N", int32_t(offsetof(FTestStruct, N)));
    Declare<UObjectProperty>(Struct, u"Ref", int32_t(offsetof(FTestStruct, Ref)))->ObjectClass = UObject::StaticClass();
    // Taken from sizeof, so padding in FTestStruct is counted; a sum of the member sizes could
    // come out too small.
    Struct->ValueBlockSize = int32_t(sizeof(FTestStruct));
    FSerializer Empty;
    Struct->LinkProperties(Empty, 0);
    return Struct;
}

// Pairs native members with property names for SetNativeMembers. The names repeat those declared
// in UTestObject::StaticConstructor, so a rename has to be made in both places.
const FNativeMember GTestObjectMembers[] = {
    MG_NATIVE_MEMBER(UTestObject, IntValue, u"IntValue"),
    MG_NATIVE_MEMBER(UTestObject, StringValue, u"StringValue"),
    MG_NATIVE_MEMBER(UTestObject, StructValue, u"StructValue"),
    MG_NATIVE_MEMBER(UTestObject, StaticInts, u"StaticInts"),
};
} // namespace

UStruct* GetTestStruct()
{
    return GTestStruct;
}

// The offsets are measured on the default object itself, so the declarations follow the native
// layout when members move.
void UTestSubObject::StaticConstructor(UObject* Defaults)
{
    UClass* Class = Defaults->GetClass();
    Declare<UIntProperty>(Class, u"Payload", NativeMemberOffset(Defaults, &UTestSubObject::Payload));
    Declare<UStrProperty>(Class, u"Label", NativeMemberOffset(Defaults, &UTestSubObject::Label));
}

void UTestRecorder::TearDown()
{
    // Logged before the base call, so the list shows the order in which tear-downs began.
    TearDownLog().push_back(Tag);
    UObject::TearDown();
}

// Records the call, then optionally deletes another object and optionally throws, so that tests
// can provoke both during a release.
void UTestRecorder::ReleaseAfterFailure()
{
    ReleaseLog().push_back(Tag);
    if (DeleteOnRelease)
    {
        UObject* Victim = DeleteOnRelease;
        // Cleared before the delete, so a nested call on this object cannot delete the same victim
        // twice.
        DeleteOnRelease = nullptr;
        delete Victim;
    }
    // The throw comes last: the tag is logged and the victim gone by the time the exception
    // leaves.
    if (ThrowOnRelease)
        throw 1;
}

// The list is created on first use and shared by all recorders. It is returned by reference, so
// callers can empty it; entries otherwise stay from one test to the next.
std::vector<int32_t>& UTestRecorder::TearDownLog()
{
    static std::vector<int32_t> Log;
    return Log;
}

std::vector<int32_t>& UTestRecorder::ReleaseLog()
{
    static std::vector<int32_t> Log;
    return Log;
}

void UTestObject::StaticConstructor(UObject* Defaults)
{
    UClass* Class = Defaults->GetClass();
    auto Offset = [Defaults](auto Member) { return NativeMemberOffset(Defaults, Member); };

    // Must come before the declarations below, which copy this pointer into StructType for
    // StructValue and StructArray.
    GTestStruct = MakeTestStruct(Class);

    Declare<UByteProperty>(Class, u"ByteValue", Offset(&UTestObject::ByteValue), PropEditable);
    Declare<UIntProperty>(Class, u"IntValue", Offset(&UTestObject::IntValue), PropEditable);
    Declare<UBoolProperty>(Class, u"bFirst", Offset(&UTestObject::BoolWord), PropEditable);
    // Both flags live in BoolWord and differ only by mask: with BoolWord at 2, bSecond is set.
    Declare<UBoolProperty>(Class, u"bSecond", Offset(&UTestObject::BoolWord), PropEditable)->Mask = 2;
    Declare<UFloatProperty>(Class, u"FloatValue", Offset(&UTestObject::FloatValue), PropEditable);
    Declare<UObjectProperty>(Class, u"ObjectRef", Offset(&UTestObject::ObjectRef))->ObjectClass =
        UObject::StaticClass();
    Declare<UNameProperty>(Class, u"NameValue", Offset(&UTestObject::NameValue));
    Declare<UDelegateProperty>(Class, u"Delegate", Offset(&UTestObject::Delegate));
    UClassProperty* ClassRef = Declare<UClassProperty>(Class, u"ClassRef", Offset(&UTestObject::ClassRef));
    ClassRef->ObjectClass = UClass::StaticClass();
    ClassRef->BaseClass = UObject::StaticClass();
    UArrayProperty* IntArray = Declare<UArrayProperty>(Class, u"IntArray", Offset(&UTestObject::IntArray));
    // The element property is owned by the array property, and its offset is 0 because it counts
    // from the start of an element, not of the object.
    Declare<UIntProperty>(IntArray, u"IntArray", 0);
    Declare<UStructProperty>(Class, u"StructValue", Offset(&UTestObject::StructValue))->StructType = GTestStruct;
    Declare<UDoubleProperty>(Class, u"DoubleValue", Offset(&UTestObject::DoubleValue));
    Declare<UStrProperty>(Class, u"StringValue", Offset(&UTestObject::StringValue));
    Declare<UMapProperty>(Class, u"MapValue", Offset(&UTestObject::MapValue));
    UFixedArrayProperty* Fixed = Declare<UFixedArrayProperty>(Class, u"FixedInts", Offset(&UTestObject::FixedInts));
    // Unlike the dynamic arrays, a fixed array has its element property and its count of 3
    // assigned explicitly.
    Fixed->ElementProperty = Declare<UIntProperty>(Fixed, u"FixedInts", 0);
    Fixed->FixedCount = 3;
    UArrayProperty* Strings = Declare<UArrayProperty>(Class, u"StringArray", Offset(&UTestObject::StringArray));
    Declare<UStrProperty>(Strings, u"StringArray", 0);
    // A plain native array: one integer property repeated four times, with no separate element
    // property.
    Declare<UIntProperty>(Class, u"StaticInts", Offset(&UTestObject::StaticInts))->ElementCount = 4;
    Declare<UObjectProperty>(Class, u"Instanced", Offset(&UTestObject::Instanced), PropInstanced | PropOwnedRef)
        ->ObjectClass = UTestSubObject::StaticClass();
    UArrayProperty* Structs = Declare<UArrayProperty>(Class, u"StructArray", Offset(&UTestObject::StructArray));
    Declare<UStructProperty>(Structs, u"StructArray", 0)->StructType = GTestStruct;
    Declare<UStrProperty>(Class, u"TransientText", Offset(&UTestObject::TransientText), PropTransient);

    // Defaults.
    UTestObject* Typed = static_cast<UTestObject*>(Defaults);
    Typed->IntValue = 7;
    Typed->StringValue = u"Default";
    Typed->FloatValue = 1.5f;
    // Only the element at index 2 gets a value here, so a test can tell whether array elements are
    // handled one by one.
    Typed->StaticInts[2] = 42;
    Typed->TransientText = u"Fresh";
    Typed->IntArray.AddItem(1);
    Typed->IntArray.AddItem(2);
    Typed->StructValue.S = u"Inner";
    Typed->Delegate.Object = Class; // bound in the defaults: re-bound to each instance
    Typed->Delegate.FunctionName = FName(u"OnEvent");
}

void UTestDerived::StaticConstructor(UObject* Defaults)
{
    UClass* Class = Defaults->GetClass();
    // Only the new member is declared; IntValue keeps the property declared by UTestObject, and
    // just its default changes from 7 to 8 for this class.
    Declare<UIntProperty>(Class, u"Extra", NativeMemberOffset(Defaults, &UTestDerived::Extra));
    static_cast<UTestDerived*>(Defaults)->Extra = 5;
    static_cast<UTestDerived*>(Defaults)->IntValue = 8; // overrides the base default
}

// Registers the classes under the name ObjTest. UTestLate and UTestLateDuplicate are implemented
// above but not registered here.
void RegisterTestPackage()
{
    const FName Package(u"ObjTest");
    UClass* Object = UObject::StaticClass();
    RegisterNativeClass<UTestSubObject>(Package, 0, Object, &UTestSubObject::StaticConstructor);
    RegisterNativeClass<UTestRecorder>(Package, 0, Object);
    RegisterNativeClass<UTestObject>(Package, 0, Object, &UTestObject::StaticConstructor);
    // The member table is attached through the class object, directly after UTestObject has been
    // registered.
    UTestObject::StaticClass()->SetNativeMembers(GTestObjectMembers);
    RegisterNativeClass<UTestDerived>(Package, 0, Object, &UTestDerived::StaticConstructor);
    RegisterNativeClass<UTestActor>(Package, 0, Object);
    RegisterNativeClass<UTestPawn>(Package, 0, Object);
    RegisterNativeClass<UTestPlayerPawn>(Package, 0, Object);
    RegisterNativeClass<UTestLight>(Package, 0, Object);
    RegisterNativeClass<UTestTransient>(Package, CLASS_Transient, Object);
    RegisterNativeClass<UTestAbstract>(Package, CLASS_Abstract, Object);
    // The only registration that passes UTestObject's class where the others pass UObject's.
    RegisterNativeClass<UTestInner>(Package, 0, UTestObject::StaticClass());
}
