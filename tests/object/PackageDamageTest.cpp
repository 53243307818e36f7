// Missing and damaged packages: every failure is reported through the
// warning device, nothing already loaded is lost, and the process goes on.

#include "PackageTestSupport.h"

#include "core/EngineError.h"
#include "object/objects/ObjectTable.h"
#include "object/packages/Linker.h"
#include "object/packages/ObjectLoad.h"
#include "object/packages/PackageSave.h"

#include <cstring>
#include <functional>

namespace
{
// Feeds absent, altered and truncated package files to the loader and checks what it reports and
// what it leaves behind. SetUp saves one valid package and keeps its bytes in Good; tests copy
// those bytes, damage the copy and pass it to LoadDamaged, which loads it as "Bad". That helper
// clears the recorded messages first and afterwards checks the batch depth and the object
// Keep.Kept, so these checks come with every load made through it. A test then looks at the
// result, at Feedback and at the objects found by path, and calls Forget before its next load so
// that no old "Bad" answers for the new file.
class PackageDamageTest : public PackageTest
{
protected:
    void SetUp() override
    {
        PackageTest::SetUp();
        BuildPackageA();
        // A fatal failure in SetUp keeps the test body from running, so no test works with an
        // empty Good.
        ASSERT_EQ(1, SavePackageFile(Find(u"PkgA"), nullptr, OF_Public, u"PkgA.u", GWarningOutput));
        Good = Files.Bytes(u"PkgA.u");
        // With PkgA gone from memory, whatever a test finds later must have been read from the
        // bytes.
        PurgePackage(u"PkgA");
        // Something loaded before the damaged files, which must survive them.
        Keeper = FindOrMakePackage(nullptr, FName(u"Keep"));
        Kept = static_cast<UTestObject*>(
            UObject::MakeObject(UTestObject::StaticClass(), Keeper, FName(u"Kept"), OF_Public));
        Kept->IntValue = 31;
    }

    // Loads the bytes as package "Bad"; the package is removed again afterwards.
    UPackage* LoadDamaged(const std::vector<uint8_t>& Bytes)
    {
        // Replaces the bytes of the previous case, so one file name serves every round.
        Files.Bytes(u"Bad.u") = Bytes;
        // Messages of an earlier load would otherwise satisfy a Contains check for this one.
        Feedback.Messages.clear();
        UPackage* Result = LoadPackageFile(nullptr, u"Bad.u", 0);
        // A load that fails halfway must still end the batches it began; a depth above zero means
        // one was left open.
        EXPECT_EQ(GetLoadBatchDepth(), 0);
        EXPECT_EQ(Kept->IntValue, 31);
        // Compares addresses: the path must lead to the same object, not just to another one of
        // that name.
        EXPECT_EQ(Find(u"Keep.Kept"), Kept);
        return Result;
    }
    // LoadDamaged leaves the package in memory so that the test can inspect it; calling this is
    // the test's own step.
    void Forget() { PurgePackage(u"Bad"); }

    // Overwrites four bytes in the machine's byte order and never grows the vector, so Offset + 4
    // must not exceed its size. The copy through memcpy also works at offsets that are not aligned
    // for an int32_t.
    static void PutInt(std::vector<uint8_t>& Bytes, size_t Offset, int32_t Value)
    {
        std::memcpy(Bytes.data() + Offset, &Value, 4);
    }
    static int32_t GetInt(const std::vector<uint8_t>& Bytes, size_t Offset)
    {
        int32_t Value;
        std::memcpy(&Value, Bytes.data() + Offset, 4);
        return Value;
    }

    // Bytes of the valid package. Tests change copies of it, since later cases in the same test
    // start from it again.
    std::vector<uint8_t> Good;
    UPackage* Keeper = nullptr;
    UTestObject* Kept = nullptr;
};

TEST_F(PackageDamageTest, MissingPackagesAreReportedAndRemembered)
{
    EXPECT_EQ(LoadPackageFile(nullptr, u"Nope.u", 0), nullptr);
    EXPECT_TRUE(Feedback.Contains(u"Failed loading package: Can't find file 'Nope.u'"));

    Feedback.Messages.clear();
    // No package Nowhere exists yet. The failed load leaves a package object of that name behind,
    // and the missing file is recorded in that object's flags.
    EXPECT_EQ(UObject::LoadObjectByPath(UTestObject::StaticClass(), nullptr, u"Nowhere.Thing", nullptr, 0), nullptr);
    EXPECT_TRUE(Feedback.Contains(u"Failed to find object 'TestObject Nowhere.Thing'"));
    UPackage* Nowhere = Cast<UPackage>(Find(u"Nowhere"));
    ASSERT_NE(Nowhere, nullptr);
    EXPECT_TRUE(Nowhere->PackageFlags & PKG_FileMissing); // later lookups fail at once

    // Without the quiet flag the package's missing file is the error.
    Feedback.Messages.clear();
    EXPECT_EQ(FindOrCreatePackageLinker(Nowhere, nullptr, 0, nullptr, nullptr, nullptr), nullptr);
    EXPECT_TRUE(Feedback.Contains(u"Can't find file for package 'Nowhere'"));
    // The flags decide how the same missing file reaches the caller: 0 gives null and a message,
    // LOAD_Throw lets the FEngineError out, and LOAD_AllowMissingFile gives null.
    EXPECT_THROW(FindOrCreatePackageLinker(Nowhere, nullptr, LOAD_Throw, nullptr, nullptr, nullptr), FEngineError);
    EXPECT_EQ(FindOrCreatePackageLinker(Nowhere, nullptr, LOAD_AllowMissingFile, nullptr, nullptr, nullptr), nullptr);

    // A package whose import's package has no file.
    Files.Bytes(u"PkgA.u") = Good;
    ASSERT_NE(LoadPackageFile(nullptr, u"PkgA.u", 0), nullptr);
    UPackage* PackageB = FindOrMakePackage(nullptr, FName(u"PkgB"));
    UTestObject* User =
        static_cast<UTestObject*>(UObject::MakeObject(UTestObject::StaticClass(), PackageB, FName(u"User"), OF_Public));
    // A reference into another package is what makes PkgA.Second an import of PkgB.u when PkgB is
    // saved.
    User->ObjectRef = Find(u"PkgA.Second");
    ASSERT_EQ(1, SavePackageFile(PackageB, nullptr, OF_Public, u"PkgB.u", GWarningOutput));
    PurgePackage(u"PkgB");
    // PkgA has to leave memory as well as the file store, or the import could be bound to the
    // object still loaded.
    PurgePackage(u"PkgA");
    Files.Files.erase(FMemoryFileService::Key(u"PkgA.u"));
    Feedback.Messages.clear();
    EXPECT_EQ(LoadPackageFile(nullptr, u"PkgB.u", 0), nullptr);
    EXPECT_TRUE(Feedback.Contains(u"Can't find file for package 'PkgA'"));
    // The package object outlives its failed load and carries the flag that tells why it failed.
    EXPECT_TRUE(Cast<UPackage>(Find(u"PkgB"))->PackageFlags & PKG_ImportBindFailed);
    EXPECT_EQ(GetLoadLinkerList().Num(), 0);
    EXPECT_EQ(Kept->IntValue, 31);
}

TEST_F(PackageDamageTest, DamagedHeadersAndTablesAreRefused)
{
    // Header offsets these cases rely on: 4 holds the version, 12 and 16 the name count and
    // offset, 20 and 24 those of the exports, 32 the import offset and 52 the generation count.
    // The three offsets are read from Good because the tables lie wherever the save put them.
    const int32_t NameOffset = GetInt(Good, 16);
    const int32_t ExportOffset = GetInt(Good, 24);
    const int32_t ImportOffset = GetInt(Good, 32);
    struct FCase
    {
        const char* What;
        // Works in place on a copy of Good and may change its length as well as its bytes.
        std::function<void(std::vector<uint8_t>&)> Damage;
        // A fragment of the message is enough, since it is looked up with Contains.
        std::u16string Expected;
    };
    const FCase Cases[] = {
        {"tag", [](auto& B) { B[0] ^= 0xFF; }, u"contains unrecognizable data"},
        {"old version", [](auto& B) { PutInt(B, 4, 59); }, u"Aborted"},
        {"name count", [](auto& B) { PutInt(B, 12, 0x7FFFFFFF); }, u"the name table lies outside the file"},
        {"negative count", [](auto& B) { PutInt(B, 20, -1); }, u"the export table lies outside the file"},
        {"export offset", [](auto& B) { PutInt(B, 24, int32_t(B.size()) + 10); }, u"export table lies outside"},
        {"import offset", [](auto& B) { PutInt(B, 32, -5); }, u"the import table lies outside the file"},
        {"generations", [](auto& B) { PutInt(B, 52, 0x10000000); }, u"the header is cut short"},
        {"name table cut", [&](auto& B) { B.resize(size_t(NameOffset) + 3); }, u"lies outside the file"},
        {"import names", [&](auto& B) { B[size_t(ImportOffset)] = 0x7F; }, u"bad import table"},
        {"import outer",
         [&](auto& B)
         {
             // The first import's outer (after two two-index names) becomes an export.
             size_t At = size_t(ImportOffset);
             // Steps over four packed indices. Bit 0x40 in an index's first byte says that a
             // second byte follows, so 0x05 moves At by one and 0x45 by two.
             for (int32_t Skip = 0; Skip < 4; ++Skip)
                 At += (B[At] & 0x40) ? 2 : 1;
             // The outer is a plain four-byte reference, not a packed index, so PutInt can replace
             // it without moving the bytes behind it.
             PutInt(B, At, 3);
         },
         u"an import's outer is not an import"},
        {"export class", [&](auto& B) { B[size_t(ExportOffset)] = 0x3F; }, u"an export names an object outside"},
        {"export data size",
         [&](auto& B)
         {
             // The last export's size and offset are its last bytes; make the size huge.
             B.resize(B.size() - 4);
             // Four bytes were removed and four are added, so the file keeps its length and is
             // refused for its values, not for being cut short.
             B.push_back(0x7F);
             B.push_back(0xFF);
             B.push_back(0xFF);
             B.push_back(0x7F);
         },
         u"The file 'Bad.u' is damaged"},
    };
    for (const FCase& Case : Cases)
    {
        SCOPED_TRACE(Case.What);
        // A fresh copy for each case keeps the damage of one from hiding that of the next.
        std::vector<uint8_t> Bytes = Good;
        Case.Damage(Bytes);
        EXPECT_EQ(LoadDamaged(Bytes), nullptr);
        EXPECT_TRUE(Feedback.Contains(Case.Expected));
        EXPECT_TRUE(Feedback.Contains(u"Failed loading package"));
        // The linker of a refused file must leave the list, or a later lookup could find it.
        EXPECT_EQ(GetLoadLinkerList().Num(), 0);
        Forget();
    }
    // The good file still loads after all that.
    EXPECT_NE(LoadDamaged(Good), nullptr);
    // The package takes its name from the file, so the object saved as PkgA.First is found here as
    // Bad.First.
    EXPECT_EQ(Cast<UTestObject>(Find(u"Bad.First"))->IntValue, 99);
}

TEST_F(PackageDamageTest, BadObjectDataIsReportedAndTheRestLoads)
{
    ULinkerLoad* Probe = nullptr;
    ASSERT_NE(LoadDamaged(Good), nullptr);
    // A healthy load is made first only to learn from its linker where the data of First begins in
    // the file.
    Probe = ULinkerLoad::FindForRoot(Find(u"Bad"));
    ASSERT_NE(Probe, nullptr);
    int32_t FirstExport = -1;
    for (int32_t I = 0; I < Probe->ExportMap.Num(); ++I)
        if (Probe->ExportMap[I].ObjectName == FName(u"First"))
            FirstExport = I;
    // FirstExport is still -1 when no export has that name; stopping here keeps it from being used
    // as an index.
    ASSERT_GE(FirstExport, 0);
    // Copied by value, because Forget purges the package whose linker holds the map.
    const FExportEntry Entry = Probe->ExportMap[FirstExport];
    Forget();

    // The first tag's name index points past the name table.
    std::vector<uint8_t> Bytes = Good;
    // 0x3F has bit 0x40 clear, so it is a complete one-byte index, 63, and the bytes after it are
    // not drawn into it.
    Bytes[size_t(Entry.SerialOffset)] = 0x3F;
    ASSERT_NE(LoadDamaged(Bytes), nullptr);
    EXPECT_TRUE(Feedback.Contains(u"Failed to load 'Bad.u': bad data in TestObject Bad.First"));
    // Unlike damage to the tables, bad data in one object does not refuse the file: First still
    // exists, though its values were not all read.
    EXPECT_NE(Find(u"Bad.First"), nullptr);
    UTestDerived* Second = Cast<UTestDerived>(Find(u"Bad.Second"));
    ASSERT_NE(Second, nullptr);
    EXPECT_EQ(Second->Extra, 11); // the other exports are whole
    Forget();
}

TEST_F(PackageDamageTest, ContainerPropertiesThatLoopBackAreCutOff)
{
    // A class whose array property holds an array property that holds the
    // first again: linking it would never end.
    UPackage* Package = FindOrMakePackage(nullptr, FName(u"Loop"));
    UClass* Looped =
        static_cast<UClass*>(UObject::MakeObject(UClass::StaticClass(), Package, FName(u"Looped"), OF_Public));
    Looped->BaseField = UObject::StaticClass();
    Looped->WithinClass = UObject::StaticClass();
    UArrayProperty* Outer = static_cast<UArrayProperty*>(
        UObject::MakeObject(UArrayProperty::StaticClass(), Looped, FName(u"Outer"), OF_Public));
    UArrayProperty* Inner = static_cast<UArrayProperty*>(
        UObject::MakeObject(UArrayProperty::StaticClass(), Outer, FName(u"Inner"), OF_Public));
    Looped->AddChild(Outer);
    FSerializer Empty;
    // The class is linked while the loop is still open. Linking after the two ElementProperty
    // assignments below would cut the loop before it could be saved.
    Looped->LinkProperties(Empty, 1);
    Looped->PrepareDefaultObject(Looped->GetValueBlockSize());
    Outer->ElementProperty = Inner;
    Inner->ElementProperty = Outer;
    ASSERT_EQ(1, SavePackageFile(Package, nullptr, OF_Public, u"Loop.u", GWarningOutput));
    const std::vector<uint8_t> Bytes = Files.Bytes(u"Loop.u");
    PurgePackage(u"Loop");

    // The result is left unchecked: the load may succeed or fail, as long as it ends and reports
    // the loop.
    LoadDamaged(Bytes);
    EXPECT_TRUE(Feedback.Contains(u"loops back to a container"));
    UArrayProperty* LoadedOuter = Cast<UArrayProperty>(Find(u"Bad.Looped.Outer"));
    UArrayProperty* LoadedInner = Cast<UArrayProperty>(Find(u"Bad.Looped.Outer.Inner"));
    if (LoadedOuter && LoadedInner)
    {
        // Either link may survive, but not both, since the two together are the loop.
        EXPECT_FALSE(LoadedOuter->ElementProperty == LoadedInner && LoadedInner->ElementProperty == LoadedOuter);
    }
    Forget();

    // The same loop made in memory is cut when it is linked.
    UObject* Holder = UObject::MakeObject(UStruct::StaticClass(), Keeper, FName(u"Holder"), 0);
    UArrayProperty* Self =
        static_cast<UArrayProperty*>(UObject::MakeObject(UArrayProperty::StaticClass(), Holder, FName(u"Self"), 0));
    ASSERT_NE(Self, nullptr);
    // The shortest possible loop, a property that is its own element.
    Self->ElementProperty = Self;
    FSerializer Linking;
    Self->LinkValueOffset(Linking, nullptr);
    EXPECT_EQ(Self->ElementProperty, nullptr);
    EXPECT_TRUE(Linking.Error);
}

TEST_F(PackageDamageTest, AClassThatDoesNotFitItsNativeClassMakesNoObjects)
{
    // Whole or damaged, Fake is refused (its objects would be built as
    // TextBuffers in less room than one takes) and nothing is made of it.
    for (const bool Damaged : {false, true})
    {
        SCOPED_TRACE(Damaged);
        // The result is not checked, because the test is about the classes and objects that come
        // out of the file.
        LoadDamaged(WriteMisfitClassPackage(Damaged));
        EXPECT_TRUE(Feedback.Contains(u"Can't load Class Bad.Fake: no C++ class is registered for native class Fake"));
        EXPECT_EQ(Find(u"Bad.Thing"), nullptr);
        if (!Damaged)
        {
            // In the whole file, refusing Fake must not cost its neighbour Base. The damaged file
            // is not held to that.
            EXPECT_NE(Cast<UClass>(Find(u"Bad.Base")), nullptr);
        }
        Forget();
    }
}

TEST_F(PackageDamageTest, EveryCutOfTheFileFailsCleanly)
{
    // Every length below 200 is tried, then every seventh (200, 207, 214) to keep the run short.
    // The full length is left out, as that file is whole and would load.
    for (size_t Length = 0; Length < Good.size(); Length += (Length < 200 ? 1 : 7))
    {
        SCOPED_TRACE(Length);
        const std::vector<uint8_t> Bytes(Good.begin(), Good.begin() + std::ptrdiff_t(Length));
        LoadDamaged(Bytes);
        EXPECT_FALSE(Feedback.Messages.empty());
        Forget();
    }
}

TEST_F(PackageDamageTest, ScrambledBytesNeverBreakTheLoader)
{
    // A fixed start value gives the same damage on every run, so a failing round can be repeated.
    uint32_t State = 12345;
    auto Next = [&]
    {
        State = State * 1103515245u + 12345u;
        // The low bits of such a generator repeat after very few steps, so the lowest eight are
        // dropped.
        return State >> 8;
    };
    for (int32_t Round = 0; Round < 400; ++Round)
    {
        std::vector<uint8_t> Bytes = Good;
        // One to four changes. Two may hit the same byte, and a new value may equal the old one.
        const int32_t Changes = 1 + int32_t(Next() % 4);
        for (int32_t I = 0; I < Changes; ++I)
            Bytes[Next() % Bytes.size()] = uint8_t(Next());
        // A round may leave the file loadable, so neither a null result nor a message is required;
        // the checks inside LoadDamaged are the test.
        LoadDamaged(Bytes);
        Forget();
    }
    // After 400 rounds the valid bytes must still load, which shows that no round left the loader
    // in a bad state.
    EXPECT_NE(LoadDamaged(Good), nullptr);
}
} // namespace
