// Finding and loading by path, by package and name and by class; packages
// made on demand; paths read from the configuration; load batches; and the
// reports of load failures.

#include "object/packages/ObjectLoad.h"
#include "ObjectTestSupport.h"
#include "TestClasses.h"
#include "core/EngineError.h"
#include "core/SettingsStore.h"
#include "object/objects/NativeClassTable.h"
#include "object/objects/ObjectTable.h"
#include "object/objects/Package.h"

#include <string>
#include <vector>

namespace
{
// Records its after-load step; may load another object or fail while in it.
class ULoadProbe : public UObject
{
    MG_DECLARE_CLASS(ULoadProbe, UObject, u"LoadProbe")

public:
    // The name is logged before anything can throw, so a probe that fails still appears in the
    // log. The base step also runs first, and both flags act after it.
    void AfterLoad() override
    {
        Log().push_back(GetName());
        UObject::AfterLoad();
        if (Spawn)
        {
            // Cleared before the new object is made, so that running this step again would not
            // make a second one.
            Spawn = false;
            UObject* Next = UObject::MakeObject(StaticClass(), GetOuter(), FName(u"Spawned"), OF_NeedAfterLoad);
            // The new probe still needs its own after-load step and joins the list while the
            // closing batch is at work on this one.
            AddToLoadedList(Next);
        }
        if (Fail)
            ThrowFormattedError(u"Probe %s failed", GetName());
    }
    // One list is shared by all probes and lives as long as the program, so SetUp has to clear it
    // before each test.
    static std::vector<std::u16string>& Log()
    {
        static std::vector<std::u16string> Entries;
        return Entries;
    }
    bool Spawn = false;
    bool Fail = false;
};
} // namespace

MG_IMPLEMENT_CLASS(ULoadProbe)

namespace
{
class ObjectLoadTest : public ObjectSystemTest
{
protected:
    void SetUp() override
    {
        ObjectSystemTest::SetUp();
        // The probe class must be registered, and the registration processed, before a test makes
        // objects of it. The base SetUp comes earlier because the object system has to be running
        // for that.
        const FNativeClassRow Probe[] = {NativeClassRow<ULoadProbe>(0)};
        RegisterNativeClassRows(FName(u"LoadTest"), Probe);
        ProcessPendingRegistrations();
        ULoadProbe::Log().clear();

        // Builds the tree the tests name in their paths: Pkg holds Grp and Holder, and Grp holds
        // Thing. Holder is a plain object and not a package, which lets tests use it as an outer
        // that is no package.
        Pkg = FindOrMakePackage(nullptr, FName(u"Pkg"));
        Grp = FindOrMakePackage(Pkg, FName(u"Grp"));
        Holder = UObject::MakeObject(UTestObject::StaticClass(), Pkg, FName(u"Holder"), OF_Public);
        Thing = UObject::MakeObject(UTestObject::StaticClass(), Grp, FName(u"Thing"), OF_Public);
    }
    void TearDown() override
    {
        // Each test must close as many batches as it opened, even where a load failed or threw.
        EXPECT_EQ(GetLoadBatchDepth(), 0);
        // Put back here as well, since a failed assertion can end a test while the phase is still
        // 2.
        LoadPhase = 0;
        ObjectSystemTest::TearDown();
    }

    // Picks the warnings out of the recorded messages in the order they came. It returns a copy,
    // so clearing the feedback later does not change a list already taken.
    std::vector<std::u16string> Warnings() const
    {
        std::vector<std::u16string> Texts;
        for (const FRecordedMessage& Message : Feedback.Messages)
            if (Message.Event == NAME_Warning.GetIndex())
                Texts.push_back(Message.Text);
        return Texts;
    }

    UPackage* Pkg = nullptr;
    UPackage* Grp = nullptr;
    UObject* Holder = nullptr;
    UObject* Thing = nullptr;
};

// A settings store with a system and a user file held in memory only.
class FMemorySettings
{
public:
    FMemorySettings(const char16_t* SystemText, const char16_t* UserText)
    {
        // The store is started and filled before it becomes the global one, so no other code meets
        // it half set up.
        Store.Startup(u"LoadTestSystem.ini", u"LoadTestUser.ini");
        Store.ParseFileText(u"System", true, FString(SystemText));
        Store.ParseFileText(u"User", true, FString(UserText));
        // The result is used without a null check, so the store must know both files by now.
        Store.ResolveFile(u"System", false)->NeverSave = 1;
        Store.ResolveFile(u"User", false)->NeverSave = 1;
        Saved = GSettingsStore;
        GSettingsStore = &Store;
    }
    // The body runs before the members are destroyed, so the global pointer has left Store while
    // Store still exists. Instances must end in the reverse order of their making, which block
    // scope ensures.
    ~FMemorySettings() { GSettingsStore = Saved; }

private:
    FIniSettingsStore Store;
    FSettingsStore* Saved = nullptr;
};

std::u16string Text(const char16_t* Chars)
{
    return Chars;
}
} // namespace

TEST_F(ObjectLoadTest, PathsSplitIntoTheirOuterAndLastName)
{
    // At 300 characters this is too long for one part of a path. The cases below use it both as
    // the last name and as an outer.
    const std::u16string Long(300, u'x');
    // Start is the outer handed in and Outer the one expected back on success. After a failure the
    // test expects Start again, so Outer stays null in those rows.
    struct FCase
    {
        std::u16string Path;
        UObject* Start;
        bool Resolves;
        UObject* Outer;
        const char16_t* Last;
    };
    // Only the parts before the last dot are looked up. Inner does not exist in Holder, yet that
    // case succeeds, and a bare Thing comes back as a name with no outer at all.
    const FCase Cases[] = {
        {u"Pkg.Grp.Thing", nullptr, true, Grp, u"Thing"},
        {u"Pkg.Holder.Inner", nullptr, true, Holder, u"Inner"}, // any object may be an outer
        {u"Thing", nullptr, true, nullptr, u"Thing"},
        {u"Grp.Thing", Pkg, true, Grp, u"Thing"},
        {u"Grp.Thing", ANY_PACKAGE, true, Grp, u"Thing"}, // first part in any package
        {u"Missing.Thing", nullptr, false, nullptr, u""},
        {u"Grp.Thing", nullptr, false, nullptr, u""}, // Grp is not at the top
        {u"Pkg..Thing", nullptr, false, nullptr, u""},
        {u"Pkg." + Long, nullptr, false, nullptr, u""},
        {Long + u".Thing", nullptr, false, nullptr, u""},
    };
    for (const FCase& Case : Cases)
    {
        SCOPED_TRACE(std::string(Case.Path.begin(), Case.Path.end()));
        // ResolvePath takes the starting outer through this variable and overwrites it with the
        // one found, so each case needs its own copy.
        UObject* Outer = Case.Start;
        char16_t Last[ResolvedNameChars];
        EXPECT_EQ(ResolvePath(Outer, Case.Path.c_str(), Last, false, false), Case.Resolves);
        EXPECT_EQ(Outer, Case.Resolves ? Case.Outer : Case.Start);
        // The buffer is not initialised here, so it is read only after a call that succeeded.
        if (Case.Resolves)
        {
            EXPECT_EQ(Text(Last), Case.Last);
        }
    }
}

TEST_F(ObjectLoadTest, CreatingPathsMakesTheMissingPackagesWithTheLoadPhaseFlags)
{
    UObject* Outer = nullptr;
    char16_t Last[ResolvedNameChars];
    // With creation on, New and Deeper become packages, while the last part, Name, is only handed
    // back and nothing is made for it.
    ASSERT_TRUE(ResolvePath(Outer, u"New.Deeper.Name", Last, true, false));
    ASSERT_NE(Outer, nullptr);
    EXPECT_TRUE(Outer->IsA(UPackage::StaticClass()));
    EXPECT_EQ(Text(Outer->GetPathText()), u"New.Deeper");
    EXPECT_EQ(Outer->GetFlags() & ~OF_Native, OF_Public);
    EXPECT_EQ(Text(Last), u"Name");

    // Existing packages are used again.
    UObject* Again = nullptr;
    ASSERT_TRUE(ResolvePath(Again, u"Pkg.Grp.Other", Last, true, false));
    EXPECT_EQ(Again, Grp);

    // Packages made while content loads carry its flags; native-only ones
    // never look for a file.
    LoadPhase = 2;
    // One call makes both levels. Only the D3DDrv part is marked native-only, so its parent
    // Content is checked below for not having that mark.
    UPackage* Content = CreatePackageFromText(nullptr, u"Content.D3DDrv");
    ASSERT_NE(Content, nullptr);
    EXPECT_EQ(Content->GetFlags(), 0x80000804u);
    EXPECT_EQ(Content->PackageFlags & PKG_NativeOnly, PKG_NativeOnly);
    EXPECT_EQ(Content->GetOuter()->GetFlags(), 0x80000804u);
    EXPECT_EQ(static_cast<UPackage*>(Content->GetOuter())->PackageFlags & PKG_NativeOnly, 0u);
    LoadPhase = 0;

    // The phase is 0 again, but the package exists and is returned as it is, not made anew.
    EXPECT_EQ(CreatePackageFromText(nullptr, u"Content.D3DDrv"), Content);
    EXPECT_EQ(CreatePackageFromText(Pkg, u"Grp"), Grp);
    // Empty, null and malformed text all give null without throwing, so callers have to check the
    // result.
    EXPECT_EQ(CreatePackageFromText(nullptr, u""), nullptr);
    EXPECT_EQ(CreatePackageFromText(nullptr, nullptr), nullptr);
    EXPECT_EQ(CreatePackageFromText(nullptr, u"Bad..Name"), nullptr);
    // A package is never made inside the any-package marker.
    UPackage* Anywhere = CreatePackageFromText(ANY_PACKAGE, u"Fresh");
    ASSERT_NE(Anywhere, nullptr);
    EXPECT_EQ(Anywhere->GetOuter(), nullptr);
    // The marker does work for finding: Grp is found inside Pkg, although a search at the top
    // level alone would miss it.
    EXPECT_EQ(CreatePackageFromText(ANY_PACKAGE, u"Grp"), Grp);
}

TEST_F(ObjectLoadTest, PackageAndGroupNamesMoveTheOuter)
{
    UObject* Outer = nullptr;
    // Without a package name the group is ignored. The call still succeeds and leaves the outer as
    // it was.
    EXPECT_TRUE(ResolvePackageAndGroup(Outer, FName(), FName(u"Grp"), false));
    EXPECT_EQ(Outer, nullptr);
    EXPECT_TRUE(ResolvePackageAndGroup(Outer, FName(u"Pkg"), FName(u"Grp"), false));
    EXPECT_EQ(Outer, Grp);

    Outer = nullptr;
    // The group part may name any object, not just a package.
    EXPECT_TRUE(ResolvePackageAndGroup(Outer, FName(u"Pkg"), FName(u"Holder"), false));
    EXPECT_EQ(Outer, Holder);

    Outer = nullptr;
    // Pkg itself exists, but the outer is not left halfway there: it moves only when the whole
    // lookup succeeds.
    EXPECT_FALSE(ResolvePackageAndGroup(Outer, FName(u"Pkg"), FName(u"Nowhere"), false));
    EXPECT_FALSE(ResolvePackageAndGroup(Outer, FName(u"Nowhere"), FName(), false));
    EXPECT_EQ(Outer, nullptr);

    EXPECT_TRUE(ResolvePackageAndGroup(Outer, FName(u"Made"), FName(u"Group"), true));
    ASSERT_NE(Outer, nullptr);
    EXPECT_EQ(Text(Outer->GetPathText()), u"Made.Group");
    EXPECT_TRUE(Outer->IsA(UPackage::StaticClass()));
}

TEST_F(ObjectLoadTest, ConfigurationPathsReadTheSystemOrUserFile)
{
    FMemorySettings Settings(u"[Menus.Main]\r\nFirst=Pkg.Grp.Thing\r\n", u"[Prefs]\r\nPick=Pkg.Holder\r\n");
    UObject* Outer = nullptr;
    char16_t Last[ResolvedNameChars];
    // The section name may itself contain dots; the key follows the last one.
    ASSERT_TRUE(ResolvePath(Outer, u"ini:Menus.Main.First", Last, false, false));
    // The path is resolved twice. "ini:Menus.Main.First" splits into section Menus.Main and key
    // First, whose value Pkg.Grp.Thing is then resolved like any other path, giving Grp and Thing.
    EXPECT_EQ(Outer, Grp);
    EXPECT_EQ(Text(Last), u"Thing");

    Outer = nullptr;
    // The prefix is accepted in capitals and picks the user file. Prefs stands only there, which
    // the system-file lookup below relies on.
    ASSERT_TRUE(ResolvePath(Outer, u"USR:Prefs.Pick", Last, false, false));
    EXPECT_EQ(Outer, Pkg);
    EXPECT_EQ(Text(Last), u"Holder");
    EXPECT_FALSE(ResolvePath(Outer, u"ini:Prefs.Pick", Last, false, false)); // not in the system file

    try
    {
        // The last argument turns a missing key from a false result into an error. The failure on
        // the next line catches a call that returns normally.
        ResolvePath(Outer, u"ini:Menus.Main.Missing", Last, false, true);
        ADD_FAILURE() << "no error thrown";
    }
    catch (const FEngineError& Error)
    {
        EXPECT_EQ(Text(Error.Text()), u"Can't find 'ini:Menus.Main.Missing' in configuration file");
    }

    // Without a dot the prefix is part of an ordinary name.
    Outer = nullptr;
    ASSERT_TRUE(ResolvePath(Outer, u"ini:Plain", Last, false, true));
    EXPECT_EQ(Text(Last), u"ini:Plain");

    EXPECT_EQ(UObject::LoadObjectByPath(UTestObject::StaticClass(), nullptr, u"ini:Menus.Main.First"), Thing);
    EXPECT_TRUE(Feedback.Messages.empty());
}

TEST_F(ObjectLoadTest, ObjectsInMemoryAreFoundByPathAndByPackageAndName)
{
    UClass* TestObject = UTestObject::StaticClass();
    EXPECT_EQ(UObject::LoadObjectByPath(TestObject, nullptr, u"Pkg.Grp.Thing"), Thing);
    EXPECT_EQ(UObject::LoadObjectByPath(TestObject, Pkg, u"Holder"), Holder);
    // The marker lets a bare name match at any depth, here inside Pkg.Grp.
    EXPECT_EQ(UObject::LoadObjectByPath(TestObject, ANY_PACKAGE, u"Thing"), Thing);
    // A null class accepts an object of whatever class.
    EXPECT_EQ(UObject::LoadObjectByPath(nullptr, nullptr, u"Pkg.Holder"), Holder);
    EXPECT_EQ(UObject::LoadObjectByPath(TestObject, nullptr, u"Pkg.Holder", nullptr, LOAD_MemoryOnly), Holder);
    EXPECT_EQ(UObject::LoadObjectByPath(UClass::StaticClass(), nullptr, u"ObjTest.TestObject"), TestObject);

    EXPECT_EQ(UObject::LoadObjectFromPackage(TestObject, nullptr, FName(u"Pkg"), FName(), FName(u"Holder")), Holder);
    EXPECT_EQ(UObject::LoadObjectFromPackage(TestObject, nullptr, FName(u"Pkg"), FName(u"Grp"), FName(u"Thing")),
              Thing);
    // With the package name empty, the search starts in the outer that was passed in.
    EXPECT_EQ(UObject::LoadObjectFromPackage(TestObject, Pkg, FName(), FName(), FName(u"Holder")), Holder);
    EXPECT_TRUE(Feedback.Messages.empty());
}

TEST_F(ObjectLoadTest, LoadFailuresAreReportedOnTheWarningDeviceUnlessQuietOrThrown)
{
    // Pkg.Holder exists but is no package, so these loads fail on the class and not on the name.
    UClass* Package = UPackage::StaticClass();
    // The first half joins the outer already resolved, Pkg, to the path as it was given, so Pkg
    // appears twice. Where no outer was resolved, as in the configuration case below, None stands
    // in its place.
    const std::u16string Message =
        u"Failed to load 'Package Pkg.Pkg.Holder': Failed to find object 'Package Pkg.Holder'";

    EXPECT_EQ(UObject::LoadObjectByPath(Package, nullptr, u"Pkg.Holder"), nullptr);
    ASSERT_EQ(Warnings().size(), 1u);
    EXPECT_EQ(Warnings()[0], Message);

    Feedback.Messages.clear();
    EXPECT_EQ(UObject::LoadObjectByPath(Package, nullptr, u"Pkg.Holder", nullptr, LOAD_Quiet | 0x2), nullptr);
    EXPECT_TRUE(Feedback.Messages.empty());

    try
    {
        // The error carries only the inner reason, without the "Failed to load" part, and no
        // warning is recorded beside it. The batch depth must be back at 0 even though the load
        // left by an exception.
        UObject::LoadObjectByPath(Package, nullptr, u"Pkg.Holder", nullptr, LOAD_Throw);
        ADD_FAILURE() << "no error thrown";
    }
    catch (const FEngineError& Error)
    {
        EXPECT_EQ(Text(Error.Text()), u"Failed to find object 'Package Pkg.Holder'");
    }
    EXPECT_TRUE(Feedback.Messages.empty());
    EXPECT_EQ(GetLoadBatchDepth(), 0);

    // A configuration path whose key is missing.
    {
        // The inner block ends the life of these settings, so the loads after it use the previous
        // store again.
        FMemorySettings Settings(u"[S]\r\nK=V\r\n", u"");
        EXPECT_EQ(UObject::LoadObjectByPath(UTestObject::StaticClass(), nullptr, u"ini:Nope.Key"), nullptr);
        ASSERT_EQ(Warnings().size(), 1u);
        EXPECT_EQ(Warnings()[0],
                  u"Failed to load 'TestObject None.ini:Nope.Key': Can't find 'ini:Nope.Key' in configuration file");
    }

    Feedback.Messages.clear();
    EXPECT_EQ(
        UObject::LoadObjectFromPackage(UTestObject::StaticClass(), nullptr, FName(u"Pkg"), FName(), FName(u"Missing")),
        nullptr);
    ASSERT_EQ(Warnings().size(), 1u);
    EXPECT_EQ(Warnings()[0],
              u"Failed to load 'TestObject Pkg.Missing': Failed to find object 'TestObject Pkg.Pkg.Missing')");

    // A path that names nothing that can be made.
    Feedback.Messages.clear();
    EXPECT_EQ(UObject::LoadObjectByPath(UTestObject::StaticClass(), nullptr, u"Pkg..Holder"), nullptr);
    EXPECT_EQ(Warnings().size(), 1u);

    // Loading a package without a file name is no load at all.
    Feedback.Messages.clear();
    EXPECT_EQ(UObject::LoadPackageByName(nullptr, u""), nullptr);
    EXPECT_EQ(UObject::LoadPackageByName(nullptr, nullptr), nullptr);
    EXPECT_TRUE(Feedback.Messages.empty());
}

TEST_F(ObjectLoadTest, TheFailureReportIsCutAtItsLimitAndThrowsTheOriginalText)
{
    const std::u16string Long(5000, u'y');
    ReportLoadFailure(0, u"why", u"Failed: %s", Long.c_str());
    ASSERT_EQ(Warnings().size(), 1u);
    // The formatted text would be 5008 characters, 8 of prefix and 5000 of y. The cut drops the
    // end, so the prefix and 4087 of the y remain.
    EXPECT_EQ(Warnings()[0].size(), 4095u);
    EXPECT_EQ(Warnings()[0].substr(0, 8), u"Failed: ");

    Feedback.Messages.clear();
    ReportLoadFailure(LOAD_Quiet, u"why", u"Failed: %s", u"quiet");
    EXPECT_TRUE(Feedback.Messages.empty());
    try
    {
        // Throwing wins over quiet. The second argument becomes the error text, and the formatted
        // message goes unused.
        ReportLoadFailure(LOAD_Throw | LOAD_Quiet, u"the original text", u"Failed: %s", u"ignored");
        ADD_FAILURE() << "no error thrown";
    }
    catch (const FEngineError& Error)
    {
        EXPECT_EQ(Text(Error.Text()), u"the original text");
    }
    EXPECT_TRUE(Feedback.Messages.empty());
}

TEST_F(ObjectLoadTest, ClassesMustDeriveFromTheBaseClass)
{
    UClass* Derived = UTestDerived::StaticClass();
    EXPECT_EQ(LoadClassByPath(UTestObject::StaticClass(), nullptr, u"ObjTest.TestDerived"), Derived);
    // A null base class skips the derivation check.
    EXPECT_EQ(LoadClassByPath(nullptr, nullptr, u"ObjTest.TestDerived"), Derived);
    EXPECT_EQ(LoadClassByName(UObject::StaticClass(), nullptr, FName(u"Core"), FName(), FName(u"Package")),
              UPackage::StaticClass());
    EXPECT_TRUE(Feedback.Messages.empty());

    // The class is found this time, so the warning comes from the derivation check and not from
    // the lookup, and its text differs accordingly.
    EXPECT_EQ(LoadClassByPath(UTestSubObject::StaticClass(), nullptr, u"ObjTest.TestDerived"), nullptr);
    ASSERT_EQ(Warnings().size(), 1u);
    EXPECT_EQ(Warnings()[0], u"Class ObjTest.TestDerived is not a child class of ObjTest.TestSubObject");

    Feedback.Messages.clear();
    EXPECT_EQ(LoadClassByName(UField::StaticClass(), nullptr, FName(u"ObjTest"), FName(), FName(u"TestObject")),
              nullptr);
    ASSERT_EQ(Warnings().size(), 1u);
    EXPECT_EQ(Warnings()[0], u"Class ObjTest.TestObject is not a child class of Core.Field");

    // An object that is no class is not found as one; reported once.
    Feedback.Messages.clear();
    EXPECT_EQ(LoadClassByPath(UObject::StaticClass(), nullptr, u"Pkg.Holder"), nullptr);
    // A single warning means that the failed lookup ends the call: the derivation check does not
    // add a second one for the null result.
    ASSERT_EQ(Warnings().size(), 1u);
    EXPECT_EQ(Warnings()[0], u"Failed to find object 'Class Pkg.Holder'");

    Feedback.Messages.clear();
    EXPECT_EQ(LoadClassByPath(UObject::StaticClass(), nullptr, u"Pkg.Holder", nullptr, LOAD_Quiet), nullptr);
    EXPECT_TRUE(Feedback.Messages.empty());
    EXPECT_THROW(LoadClassByPath(UTestSubObject::StaticClass(), nullptr, u"ObjTest.TestDerived", nullptr, LOAD_Throw),
                 FEngineError);
}

TEST_F(ObjectLoadTest, OnlyTheOutermostCloseRunsTheAfterLoadStepsInCreationOrder)
{
    ULoadProbe* First = static_cast<ULoadProbe*>(
        UObject::MakeObject(ULoadProbe::StaticClass(), Pkg, FName(u"First"), OF_NeedAfterLoad));
    ULoadProbe* Second = static_cast<ULoadProbe*>(
        UObject::MakeObject(ULoadProbe::StaticClass(), Pkg, FName(u"Second"), OF_NeedAfterLoad));
    // Made without the flag, so its after-load step must not run even though it sits in the list
    // between two probes that need it.
    ULoadProbe* Done = static_cast<ULoadProbe*>(UObject::MakeObject(ULoadProbe::StaticClass(), Pkg, FName(u"Done"), 0));
    First->Spawn = true;

    OpenLoadBatch();
    OpenLoadBatch();
    AddToLoadedList(First);
    AddToLoadedList(Done);
    AddToLoadedList(Second);
    // This close takes the depth from 2 to 1 and nothing more: no step runs and all three objects
    // stay listed, Done included.
    CloseLoadBatch();
    EXPECT_EQ(GetLoadBatchDepth(), 1);
    EXPECT_TRUE(ULoadProbe::Log().empty());
    EXPECT_EQ(GetLoadedList().Num(), 3);

    CloseLoadBatch();
    EXPECT_EQ(GetLoadBatchDepth(), 0);
    // The object loaded during an after-load step gets its own pass.
    const std::vector<std::u16string> Expected = {u"First", u"Second", u"Spawned"};
    // Spawned is added during First's step, yet its name comes after Second: the pass under way
    // finishes before the newcomer gets its turn.
    EXPECT_EQ(ULoadProbe::Log(), Expected);
    EXPECT_EQ(GetLoadedList().Num(), 0);
    EXPECT_FALSE(First->HasAnyFlags(OF_NeedAfterLoad));
    EXPECT_TRUE(First->HasAnyFlags(OF_BaseReached));

    // A close without an open batch changes nothing.
    CloseLoadBatch();
    EXPECT_EQ(GetLoadBatchDepth(), 0);
    // The surplus close must not have taken the depth to -1, or this open would give 0 and its
    // close would not count as the outermost.
    OpenLoadBatch();
    EXPECT_EQ(GetLoadBatchDepth(), 1);
    CloseLoadBatch();
}

TEST_F(ObjectLoadTest, AFailureWhileTheBatchFinishesIsReportedAndTheRestOfTheBatchFinishes)
{
    ULoadProbe* Broken = static_cast<ULoadProbe*>(
        UObject::MakeObject(ULoadProbe::StaticClass(), Pkg, FName(u"Broken"), OF_NeedAfterLoad));
    // The failing probe is listed first, so its error comes up while After is still waiting.
    Broken->Fail = true;
    ULoadProbe* After = static_cast<ULoadProbe*>(
        UObject::MakeObject(ULoadProbe::StaticClass(), Pkg, FName(u"After"), OF_NeedAfterLoad));
    OpenLoadBatch();
    AddToLoadedList(Broken);
    AddToLoadedList(After);
    // The error does not leave this call. It becomes a warning holding the error's own text.
    CloseLoadBatch();
    EXPECT_EQ(GetLoadBatchDepth(), 0);
    ASSERT_EQ(Warnings().size(), 1u);
    EXPECT_EQ(Warnings()[0], u"Probe Broken failed");
    // The objects after the broken one are finished all the same.
    EXPECT_EQ(ULoadProbe::Log(), (std::vector<std::u16string>{u"Broken", u"After"}));
    EXPECT_FALSE(After->HasAnyFlags(OF_NeedAfterLoad));

    // The next batch starts clean.
    ULoadProbe::Log().clear();
    OpenLoadBatch();
    // Nothing was added to this batch, so a name in the log would mean that the failed batch had
    // left objects in the list.
    CloseLoadBatch();
    EXPECT_TRUE(ULoadProbe::Log().empty());
}
