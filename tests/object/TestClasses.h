#pragma once
// Native test classes: one with a member of every property kind (mirrored by
// native property declarations), a derived class, a sub-object class for
// instancing, and a small actor-like hierarchy for the prime keys.

#include "core/Array.h"
#include "core/String.h"
#include "object/objects/Class.h"
#include "object/objects/Property.h"

#include <cstdint>
#include <vector>

// The C++ mirror of the script struct "TestStruct".
struct FTestStruct
{
    int32_t A = 0;
    float B = 0;
    FString S;
    FName N;
    UObject* Ref = nullptr;
};

class UTestSubObject : public UObject
{
    MG_DECLARE_CLASS(UTestSubObject, UObject, u"TestSubObject")

public:
    UTestSubObject() = default;
    static void StaticConstructor(UObject* Defaults);
    int32_t IsBeingDestroyed() override { return Dying ? 1 : 0; }

    int32_t Payload = 0;
    FString Label;
    bool Dying = false; // answers IsBeingDestroyed
};

// Records its tear-down and its release after a failure.
class UTestRecorder : public UObject
{
    MG_DECLARE_CLASS(UTestRecorder, UObject, u"TestRecorder")

public:
    UTestRecorder() = default;
    ~UTestRecorder() override { TearDownOnceInDestructor(); }
    void TearDown() override;
    void ReleaseAfterFailure() override;

    static std::vector<int32_t>& TearDownLog();
    static std::vector<int32_t>& ReleaseLog();

    int32_t Tag = 0;
    bool ThrowOnRelease = false;
    UObject* DeleteOnRelease = nullptr; // deleted from inside the release
};

class UTestObject : public UObject
{
    MG_DECLARE_CLASS(UTestObject, UObject, u"TestObject")

public:
    UTestObject() = default;
    static void StaticConstructor(UObject* Defaults);

    uint8_t ByteValue = 0;
    int32_t IntValue = 0;
    uint32_t BoolWord = 0; // bFirst (mask 1), bSecond (mask 2)
    float FloatValue = 0;
    UObject* ObjectRef = nullptr;
    FName NameValue;
    FScriptDelegate Delegate;
    UClass* ClassRef = nullptr;
    TArray<int32_t> IntArray;
    FTestStruct StructValue;
    double DoubleValue = 0;
    FString StringValue;
    FScriptMapValue MapValue{};
    int32_t FixedInts[3] = {};
    TArray<FString> StringArray;
    int32_t StaticInts[4] = {};
    UTestSubObject* Instanced = nullptr;
    TArray<FTestStruct> StructArray;
    FString TransientText;
    int32_t NativeOnlyCounter = 0; // described by no property
};

class UTestDerived : public UTestObject
{
    MG_DECLARE_CLASS(UTestDerived, UTestObject, u"TestDerived")

public:
    UTestDerived() = default;
    static void StaticConstructor(UObject* Defaults);
    int32_t Extra = 0;
};

// Classes that only take part in class tests.
class UTestActor : public UObject
{
    MG_DECLARE_CLASS(UTestActor, UObject, u"TestActor")
};
class UTestPawn : public UTestActor
{
    MG_DECLARE_CLASS(UTestPawn, UTestActor, u"TestPawn")
};
class UTestPlayerPawn : public UTestPawn
{
    MG_DECLARE_CLASS(UTestPlayerPawn, UTestPawn, u"TestPlayerPawn")
};
class UTestLight : public UTestActor
{
    MG_DECLARE_CLASS(UTestLight, UTestActor, u"TestLight")
};
class UTestTransient : public UObject
{
    MG_DECLARE_CLASS(UTestTransient, UObject, u"TestTransient")
};
class UTestAbstract : public UObject
{
    MG_DECLARE_CLASS(UTestAbstract, UObject, u"TestAbstract")
};
// Objects of this class must live inside a TestObject.
class UTestInner : public UObject
{
    MG_DECLARE_CLASS(UTestInner, UObject, u"TestInner")
};

// Classes that tests register on their own, after the object system started.
class UTestLate : public UObject
{
    MG_DECLARE_CLASS(UTestLate, UObject, u"TestLate")
};
class UTestLateDuplicate : public UObject
{
    MG_DECLARE_CLASS(UTestLateDuplicate, UObject, u"TestLateDuplicate")
};

// Registers the test classes in package "ObjTest" (after RegisterCorePackage).
void RegisterTestPackage();
// The script struct "TestStruct" made by the test package's registration.
UStruct* GetTestStruct();
