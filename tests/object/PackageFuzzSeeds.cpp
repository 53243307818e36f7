// Writes the seeds of the package fuzz target (fuzz/seeds/fuzz_package/):
// packages made of Core classes only (the fuzz target registers nothing
// else), saved by the save linker. Run by hand:
//   object_tests --gtest_also_run_disabled_tests --gtest_filter='*DISABLED_WriteFuzzSeeds'

#include "PackageTestSupport.h"

#include "object/objects/Property.h"
#include "object/packages/PackageSave.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace
{
// Builds a small package in memory, with a script class that has a function, a struct, an enum, a
// constant and properties of several kinds, plus two objects of that class, and writes its saved
// bytes to disk as a fuzz seed. The order of the steps matters: children are added before the
// class is linked, linking sets the block size that the default object needs, and the defaults are
// filled before A and B are made. A second seed is the damaged package from
// WriteMisfitClassPackage.
TEST_F(PackageTest, DISABLED_WriteFuzzSeeds)
{
    UPackage* Package = FindOrMakePackage(nullptr, FName(u"FuzzPkg"));
    // Everything is made public because the save below is given OF_Public as the flags to keep.
    auto Make = [&](UClass* Class, UObject* Outer, const char16_t* Name)
    { return UObject::MakeObject(Class, Outer, FName(Name), OF_Public); };
    UClass* Script = static_cast<UClass*>(Make(UClass::StaticClass(), Package, u"Thing"));
    Script->BaseField = UObject::StaticClass();
    Script->WithinClass = UObject::StaticClass();
    UFunction* Run = static_cast<UFunction*>(Make(UFunction::StaticClass(), Script, u"Run"));
    Script->AddChild(Run);
    UStruct* Pair = static_cast<UStruct*>(Make(UStruct::StaticClass(), Script, u"Pair"));
    DeclareProperty<UIntProperty>(Pair, u"Left", 0);
    DeclareProperty<UStrProperty>(Pair, u"Right", 0);
    FSerializer Empty;
    // Pair needs its own layout before Script is linked, since the property Both holds a Pair by
    // value.
    Pair->LinkProperties(Empty, 1);
    Script->AddChild(Pair);
    UEnum* Kind = static_cast<UEnum*>(Make(UEnum::StaticClass(), Script, u"Kind"));
    Kind->EnumNames.AddItem(FName(u"KIND_One"));
    Kind->EnumNames.AddItem(FName(u"KIND_Two"));
    Script->AddChild(Kind);
    UConst* Limit = static_cast<UConst*>(Make(UConst::StaticClass(), Script, u"Limit"));
    Limit->ConstText = u"12";
    Script->AddChild(Limit);
    // Makes the property inside Script and also adds it as a child; the outer alone would not put
    // it among the class's fields.
    auto Add = [&](UClass* Kind, const char16_t* Name)
    {
        UProperty* Property = static_cast<UProperty*>(Make(Kind, Script, Name));
        Script->AddChild(Property);
        return Property;
    };
    UArrayProperty* Names = static_cast<UArrayProperty*>(Add(UArrayProperty::StaticClass(), u"Names"));
    // The element property belongs to the array property, so it is made with Names as its outer
    // and is not added to the class.
    Names->ElementProperty = static_cast<UProperty*>(Make(UNameProperty::StaticClass(), Names, u"Names"));
    static_cast<UStructProperty*>(Add(UStructProperty::StaticClass(), u"Both"))->StructType = Pair;
    // The class refers to itself here, which puts a circular reference into the seed.
    static_cast<UObjectProperty*>(Add(UObjectProperty::StaticClass(), u"Other"))->ObjectClass = Script;
    UIntProperty* Count = static_cast<UIntProperty*>(Add(UIntProperty::StaticClass(), u"Count"));
    Add(UFloatProperty::StaticClass(), u"Scale");
    Add(UBoolProperty::StaticClass(), u"bOn");
    Add(UStrProperty::StaticClass(), u"Text");
    Script->LinkProperties(Empty, 1);
    Script->BindNativeCode();
    Script->PrepareDefaultObject(Script->GetValueBlockSize());
    *reinterpret_cast<int32_t*>(Count->ElementIn(Script->GetDefaults())) = 4;

    // Made once the default Count is 4. B is then given 9, so one object differs from the default
    // and A is left alone.
    UObject* A = Make(Script, Package, u"A");
    UObject* B = Make(Script, Package, u"B");
    UProperty* Other = FindNamedProperty(Script, u"Other");
    *reinterpret_cast<UObject**>(Other->ElementIn(reinterpret_cast<uint8_t*>(A))) = B;
    *reinterpret_cast<int32_t*>(Count->ElementIn(reinterpret_cast<uint8_t*>(B))) = 9;
    *reinterpret_cast<FString*>(FindNamedProperty(Script, u"Text")->ElementIn(reinterpret_cast<uint8_t*>(A))) =
        u"hello";
    TArray<FName>& NameList = *reinterpret_cast<TArray<FName>*>(Names->ElementIn(reinterpret_cast<uint8_t*>(B)));
    NameList.AddItem(FName(u"KIND_Two"));
    const std::vector<uint8_t> Program = ScriptProgram(MakeBytecodeHandle(A), FName(u"Start").GetIndex());
    // Names the base class's Add, which takes a count and an element size: a program of 20 bytes
    // adds 20 elements of one byte, which the copy below fills.
    Run->Bytecode.FSArray::Add(int32_t(Program.size()), 1);
    std::memcpy(Run->Bytecode.GetData(), Program.data(), Program.size());

    // Cuts the path of this source file at its last "/tests/": /src/tests/object/X.cpp gives
    // /src/fuzz/seeds/fuzz_package/.
    const std::string Folder =
        std::string(__FILE__).substr(0, std::string(__FILE__).rfind("/tests/")) + "/fuzz/seeds/fuzz_package/";
    // A failed ASSERT leaves only this lambda, so the test would still go on to the second seed.
    auto Write = [&](const char* Name, UObject* Base, uint32_t KeepFlags)
    {
        ASSERT_EQ(1, SavePackageFile(Package, Base, KeepFlags, u"FuzzPkg.u", GWarningOutput));
        const std::vector<uint8_t>& Bytes = Files.Bytes(u"FuzzPkg.u");
        // Opening a file does not create folders, so the seed folder must already exist.
        std::FILE* File = std::fopen((Folder + Name).c_str(), "wb");
        ASSERT_NE(File, nullptr);
        std::fwrite(Bytes.data(), 1, Bytes.size(), File);
        std::fclose(File);
    };
    Write("whole.u", nullptr, OF_Public);

    // A class whose objects would be smaller than the C++ object built in them.
    const std::vector<uint8_t> Misfit = WriteMisfitClassPackage(true);
    std::FILE* File = std::fopen((Folder + "misfit_native_class.u").c_str(), "wb");
    ASSERT_NE(File, nullptr);
    std::fwrite(Misfit.data(), 1, Misfit.size(), File);
    std::fclose(File);
}
} // namespace
