/*
 * Builds, saves and purges the packages that the package tests share, all through an in-memory
 * file service and one System object that SetUp installs as globals. Packages are assembled by
 * hand in dependency order: a class is linked before it gets defaults, and gets defaults before
 * objects are made of it. Purging detaches loaders, marks the package's contents unreachable and
 * then destroys them, so that the same name can be loaded again from the stored bytes. The damaged
 * package goes through that cycle twice, because its byte offsets are read from a loaded copy.
 */
#include "PackageTestSupport.h"

#include "core/FileService.h"
#include "object/config/SystemObject.h"
#include "object/objects/ObjectTable.h"
#include "object/objects/Property.h"
#include "object/packages/ObjectLoad.h"
#include "object/packages/PackageSave.h"
#include "object/text/TextBuffer.h"

#include <cstring>

void PackageTest::SetUp()
{
    // The base set-up runs first, since the System object made below needs a working object system
    // and transient package.
    ObjectSystemTest::SetUp();
    GFileService = &Files;
    // Packages are looked for as "<name>.u" in the working folder.
    GSystem = Cast<USystem>(UObject::CreateAndConstruct(USystem::StaticClass(), GetTransientPackage(), FName(), 0));
    // An assertion rather than an expectation: the next line dereferences the pointer.
    ASSERT_NE(GSystem, nullptr);
    GSystem->SystemPaths.AddItem(FString(u"*.u"));
}

void PackageTest::TearDown()
{
    // The globals stay set until the object system is down, so code that runs during its shutdown
    // still finds them. Files is a member of the fixture, so GFileService must not keep pointing
    // at it afterwards.
    ObjectSystemTest::TearDown();
    GSystem = nullptr;
    GFileService = nullptr;
}

UObject* PackageTest::Find(const char16_t* Path)
{
    return UObject::FindObjectByPath(nullptr, nullptr, Path, false);
}

// Builds 41 packed bytes with no alignment. The handle sits at offsets 1 and 14 and the name index
// at 6 and 25, so a test can find each kind of reference both at the top level and inside another
// construct.
std::vector<uint8_t> PackageTest::ScriptProgram(uint32_t Handle, int32_t NameIndex)
{
    std::vector<uint8_t> Program;
    // Low byte first whatever the host order: 1234 becomes D2 04 00 00.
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
    Program.push_back('h');
    Program.push_back(0);
    Program.push_back(27); // object, expressions until 21
    Put32(Handle);
    Program.push_back(29);
    Put32(1234);
    Program.push_back(21);
    Program.push_back(12); // label table
    Put32(uint32_t(NameIndex));
    Put32(7);
    Put32(0);
    Put32(0);
    return Program;
}

UPackage* PackageTest::BuildPackageA()
{
    UPackage* Package = FindOrMakePackage(nullptr, FName(u"PkgA"));
    auto Make = [&](UClass* Class, UObject* Outer, const char16_t* Name)
    { return UObject::MakeObject(Class, Outer, FName(Name), OF_Public); };

    // The script class: a property of its own, a function with code, defaults.
    UClass* Script = static_cast<UClass*>(Make(UClass::StaticClass(), Package, u"ScriptThing"));
    // A class made by MakeObject is filled in by hand here. The base has to be known before
    // linking, because the script class's own properties extend the layout of UTestObject.
    Script->BaseField = UTestObject::StaticClass();
    Script->ClassBits = UTestObject::StaticClass()->ClassBits & CLASS_InheritMask;
    Script->WithinClass = UObject::StaticClass();
    UFunction* Run = static_cast<UFunction*>(Make(UFunction::StaticClass(), Script, u"Run"));
    Script->AddChild(Run);
    UObjectProperty* ScriptRef =
        static_cast<UObjectProperty*>(Make(UObjectProperty::StaticClass(), Script, u"ScriptRef"));
    ScriptRef->ObjectClass = UObject::StaticClass();
    Script->AddChild(ScriptRef);
    UIntProperty* ScriptInt = static_cast<UIntProperty*>(Make(UIntProperty::StaticClass(), Script, u"ScriptInt"));
    Script->AddChild(ScriptInt);
    FSerializer Empty;
    // Linking follows the AddChild calls because it lays out the children. The value block size
    // used two lines down depends on it, and so does the offset through which the default 5 is
    // written.
    Script->LinkProperties(Empty, 1);
    Script->BindNativeCode();
    Script->PrepareDefaultObject(Script->GetValueBlockSize());
    *reinterpret_cast<int32_t*>(ScriptInt->ElementIn(Script->GetDefaults())) = 5;

    UTestDerived* Second = static_cast<UTestDerived*>(Make(UTestDerived::StaticClass(), Package, u"Second"));
    Second->Extra = 11;

    // Second has to exist by now, as the program embeds its handle. Handles and name indices hold
    // only for this process, so the bytes cannot be a constant.
    const std::vector<uint8_t> Program = ScriptProgram(MakeBytecodeHandle(Second), FName(u"LabelName").GetIndex());
    // Makes room for the raw bytes, one byte per element, before memcpy fills it.
    Run->Bytecode.FSArray::Add(int32_t(Program.size()), 1);
    std::memcpy(Run->Bytecode.GetData(), Program.data(), Program.size());

    UTestObject* First = static_cast<UTestObject*>(Make(UTestObject::StaticClass(), Package, u"First"));
    First->ByteValue = 3;
    First->IntValue = 99;
    First->BoolWord = 2;
    First->FloatValue = 2.5f;
    First->ObjectRef = Second;
    First->NameValue = FName(u"Hello");
    First->Delegate.Object = Second;
    First->Delegate.FunctionName = FName(u"OnSecond");
    First->ClassRef = UTestDerived::StaticClass();
    // Emptied first, so the array holds exactly 4, 5, 6 whatever the defaults put there.
    First->IntArray.Empty();
    for (int32_t Value : {4, 5, 6})
        First->IntArray.AddItem(Value);
    First->StructValue.A = 1;
    First->StructValue.B = 2.0f;
    First->StructValue.S = u"x";
    First->StructValue.N = FName(u"Nm");
    First->StructValue.Ref = Second;
    First->DoubleValue = 0.125;
    First->StringValue = u"wide \u0101 text";
    First->FixedInts[1] = 8;
    First->StringArray.AddItem(FString(u"one"));
    First->StringArray.AddItem(FString(u"two"));
    First->StaticInts[3] = 17;
    UTestSubObject* Sub = static_cast<UTestSubObject*>(Make(UTestSubObject::StaticClass(), First, u"Sub"));
    Sub->Payload = 77;
    Sub->Label = u"inner";
    First->Instanced = Sub;
    // Element 0 stays zeroed while element 1 gets values, so the array holds an untouched struct
    // beside a filled one.
    First->StructArray.AddZeroed(2);
    First->StructArray[1].A = 21;
    First->StructArray[1].S = u"second";
    First->TransientText = u"not saved";

    // Third is an instance of the script class. The C++ type covers only the inherited members, so
    // ScriptInt and ScriptRef are reached through their properties' offsets.
    UTestObject* Third = static_cast<UTestObject*>(Make(Script, Package, u"Third"));
    *reinterpret_cast<int32_t*>(ScriptInt->ElementIn(reinterpret_cast<uint8_t*>(Third))) = 123;
    *reinterpret_cast<UObject**>(ScriptRef->ElementIn(reinterpret_cast<uint8_t*>(Third))) = First;
    Third->IntValue = 3;

    UPackage* Group = FindOrMakePackage(Package, FName(u"Group"));
    UTestSubObject* Grouped = static_cast<UTestSubObject*>(Make(UTestSubObject::StaticClass(), Group, u"Grouped"));
    Grouped->Payload = 5;
    return Package;
}

// Does nothing when the package is not in memory, so it can be called without checking first.
void PackageTest::PurgePackage(const char16_t* PackageName)
{
    UObject* Package = UObject::FindObjectByName(UPackage::StaticClass(), nullptr, FName(), FName(),
                                                 FName(PackageName, FNAME_Find), true);
    if (!Package)
        return;
    DetachLoaders(Package, 0, 1);
    // The loop only marks objects. Destruction waits until it is over, so neither the iterator nor
    // IsInside's walk up the outers meets an object that is already gone.
    for (FAllObjectsIterator It; It; ++It)
        if (*It == Package || UObject::IsInside(*It, Package))
        {
            // Loaded data may mark objects native; these go too.
            It->ClearFlags(OF_Native);
            It->SetFlags(OF_Unreachable);
        }
    PurgeUnreachableObjects();
}

std::vector<uint8_t> PackageTest::WriteMisfitClassPackage(bool Damaged)
{
    UPackage* Package = FindOrMakePackage(nullptr, FName(u"Misfit"));
    auto MakeClass = [&](const char16_t* Name, UClass* Super)
    {
        UClass* Class =
            static_cast<UClass*>(UObject::MakeObject(UClass::StaticClass(), Package, FName(Name), OF_Public));
        Class->BaseField = Super;
        Class->WithinClass = UObject::StaticClass();
        FSerializer Empty;
        Class->LinkProperties(Empty, 1);
        Class->BindNativeCode();
        Class->PrepareDefaultObject(Class->GetValueBlockSize());
        return Class;
    };
    UClass* Base = MakeClass(u"Base", UTextBuffer::StaticClass());
    UClass* Fake = MakeClass(u"Fake", Base);
    // The function returns a value, which rules out the ASSERT macros; failures are recorded and
    // the code carries on.
    EXPECT_NE(UObject::MakeObject(Fake, Package, FName(u"Thing"), OF_Public), nullptr);
    // Raised just around the save, so that Fake's export carries the flag.
    Fake->SetFlags(OF_Native);
    EXPECT_EQ(1, SavePackageFile(Package, nullptr, OF_Public, u"Misfit.u", GWarningOutput));
    Fake->ClearFlags(OF_Native);
    std::vector<uint8_t> Bytes = Files.Bytes(u"Misfit.u");
    PurgePackage(u"Misfit");
    if (!Damaged)
        return Bytes;

    // Where Base's data begins and which export Thing is: the first value
    // of a class's data is its super, one byte for a small export index.
    EXPECT_NE(LoadPackageFile(nullptr, u"Misfit.u", 0), nullptr);
    // Probe can be null if the load failed. The loop condition covers that, and both results then
    // stay at -1.
    ULinkerLoad* Probe = ULinkerLoad::FindForRoot(Find(u"Misfit"));
    int32_t BaseOffset = -1;
    int32_t ThingIndex = -1;
    for (int32_t I = 0; Probe && I < Probe->ExportMap.Num(); ++I)
    {
        if (Probe->ExportMap[I].ObjectName == FName(u"Base"))
            BaseOffset = Probe->ExportMap[I].SerialOffset;
        if (Probe->ExportMap[I].ObjectName == FName(u"Thing"))
            ThingIndex = I;
    }
    PurgePackage(u"Misfit");
    // The reference is stored as index + 1 and has to fit the six value bits of a one-byte compact
    // index. Index 61 gives 62, still below 64; index 4 would be written as byte 5.
    EXPECT_TRUE(BaseOffset >= 0 && ThingIndex >= 0 && ThingIndex < 62);
    if (BaseOffset >= 0 && ThingIndex >= 0)
        Bytes[size_t(BaseOffset)] = uint8_t(ThingIndex + 1);
    return Bytes;
}
