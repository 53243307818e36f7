// Finding and making the linkers of packages: package names from file names,
// one linker per package, the identity a caller requires, rooting every
// export, and loads made by after-load steps of loaded objects.

#include "PackageTestSupport.h"

#include "core/EngineError.h"
#include "object/config/SystemObject.h"
#include "object/objects/LoaderSeams.h"
#include "object/objects/NativeClassTable.h"
#include "object/objects/ObjectTable.h"
#include "object/objects/Package.h"
#include "object/packages/Linker.h"
#include "object/packages/ObjectLoad.h"
#include "object/packages/PackageSave.h"

#include <string>

namespace
{
// Loads "PkgB.Other" in its after-load step and records what it saw there.
class UAfterLoadProbe : public UObject
{
    MG_DECLARE_CLASS(UAfterLoadProbe, UObject, u"AfterLoadProbe")

public:
    // Runs while the load of its own object is still under way, so the load it makes is nested
    // inside that one.
    void AfterLoad() override
    {
        UObject::AfterLoad();
        Seen = Cast<UTestObject>(UObject::LoadObjectByPath(UTestObject::StaticClass(), nullptr, u"PkgB.Other"));
        if (Seen)
        {
            SeenValue = Seen->IntValue;
            // True while Seen still waits for its data or for its own after-load step, that is,
            // when it was handed over unfinished.
            SeenPending = Seen->HasAnyFlags(OF_DataPending | OF_NeedAfterLoad);
        }
    }
    UTestObject* Seen = nullptr;
    int32_t SeenValue = 0;
    // Starts true, so the test also fails if the step never ran or found nothing.
    bool SeenPending = true;
};
} // namespace

MG_IMPLEMENT_CLASS(UAfterLoadProbe)

namespace
{
class PackageLinkerLookupTest : public PackageTest
{
protected:
    void SetUp() override
    {
        PackageTest::SetUp();
        BuildPackageA();
        ASSERT_EQ(1, SavePackageFile(Find(u"PkgA"), nullptr, OF_Public, u"PkgA.u", GWarningOutput));
        Saved = Files.Bytes(u"PkgA.u");
        PurgePackage(u"PkgA");
    }
    void TearDown() override
    {
        // A test may leave LoadPhase at 1, even by stopping at a failed ASSERT, and the value
        // outlives the fixture.
        LoadPhase = 0;
        PackageTest::TearDown();
    }

    // The bytes of a valid PkgA.u, stored again under other file names by the tests.
    std::vector<uint8_t> Saved;
};

TEST_F(PackageLinkerLookupTest, FileNamesGiveThePackageName)
{
    struct FCase
    {
        const char16_t* File;
        int32_t Platform;
        const char16_t* Package;
    };
    // Folders end at a slash, a backslash or a drive's colon, and the name stops at its first dot,
    // so C:PkgA.u.bak gives PkgA. A platform folder adds its word in brackets unless it is the
    // platform's own.
    const FCase Cases[] = {
        {u"Maps\\Deep/PkgA.ext", 0, u"PkgA"},
        {u"C:PkgA.u.bak", 0, u"PkgA"},
        {u"Content\\Xenon\\PkgA.u", 0, u"PkgA[XENON]"}, // a platform folder in any case
        {u"Content/xenon/PkgA.u", 0, u"PkgA[XENON]"},
        {u"Content\\XENON\\PkgA.u", 1, u"PkgA"}, // the platform's own folder
    };
    for (const FCase& Case : Cases)
    {
        SCOPED_TRACE(std::u16string(Case.File).size());
        Files.Bytes(Case.File) = Saved;
        // Set before the load, because it decides whether XENON in the path becomes part of the
        // name.
        GSystem->Platform = Case.Platform;
        UPackage* Loaded = LoadPackageFile(nullptr, Case.File, 0);
        ASSERT_NE(Loaded, nullptr);
        EXPECT_EQ(std::u16string(Loaded->GetName()), Case.Package);
        EXPECT_EQ(Loaded->GetOuter(), nullptr);
        EXPECT_NE(UObject::FindObjectByPath(UTestDerived::StaticClass(), Loaded, u"Second", false), nullptr);
        // Several cases give the same package name, so each must be gone before the next one
        // loads.
        PurgePackage(Case.Package);
    }
    GSystem->Platform = 0;
}

TEST_F(PackageLinkerLookupTest, APackageHasOneLinkerAndTheIdentityItsCallerRequires)
{
    UPackage* Package = LoadPackageFile(nullptr, u"PkgA.u", 0);
    ASSERT_NE(Package, nullptr);
    ULinkerLoad* Linker = ULinkerLoad::FindForRoot(Package);
    ASSERT_NE(Linker, nullptr);
    // Found again by the package or by its file, never made twice.
    EXPECT_EQ(FindOrCreatePackageLinker(Package, nullptr, 0, nullptr, nullptr, nullptr), Linker);
    EXPECT_EQ(FindOrCreatePackageLinker(nullptr, u"PkgA.u", 0, nullptr, nullptr, nullptr), Linker);
    EXPECT_EQ(GetLoadLinkerList().Num(), 1);

    // A second linker for the package refuses to open.
    ULinkerLoad* Second =
        ObjectToLinker(UObject::CreateAndConstruct(ULinkerLoad::StaticClass(), GetTransientPackage(), FName(), 0));
    ASSERT_NE(Second, nullptr);
    try
    {
        Second->OpenPackage(Package, u"PkgA.u", 0);
        // Reached only when OpenPackage returns normally; the expected way out is the exception.
        ADD_FAILURE() << "no error thrown";
    }
    catch (const FEngineError& Error)
    {
        EXPECT_EQ(std::u16string(Error.Text()), u"Linker for 'PkgA' already exists");
    }
    // The test made this linker, so it also destroys it. The count below shows that neither the
    // refused open nor this leaves an entry in the list.
    delete Second;
    EXPECT_EQ(GetLoadLinkerList().Num(), 1);

    // The identity the caller requires.
    const FGuid Guid = Linker->Header.Guid;
    // Starts at a value that is neither answer, so the 0 below must have been written by the call.
    int32_t Mismatch = -1;
    EXPECT_EQ(FindOrCreatePackageLinker(Package, nullptr, 0, nullptr, &Guid, &Mismatch), Linker);
    EXPECT_EQ(Mismatch, 0);
    // Flipping one bit of the first word is enough to make a different GUID.
    const FGuid Other(Guid.A ^ 1, Guid.B, Guid.C, Guid.D);
    Feedback.Messages.clear();
    // The linker exists and is open, yet it is withheld: the identity is checked for a linker
    // found again too.
    EXPECT_EQ(FindOrCreatePackageLinker(Package, nullptr, 0, nullptr, &Other, &Mismatch), nullptr);
    EXPECT_EQ(Mismatch, 1);
    EXPECT_TRUE(Feedback.Contains(u"Failed to load 'PkgA': Package 'PkgA' version mismatch referenced in (unknown)"));

    // Native-only packages never look for a file.
    UPackage* Native = FindOrMakePackage(nullptr, FName(u"WinDrv"));
    // The file is there on purpose, so the null result cannot come from a missing file. Even
    // LOAD_Throw brings neither an exception nor a message.
    Files.Bytes(u"WinDrv.u") = Saved;
    Feedback.Messages.clear();
    EXPECT_EQ(FindOrCreatePackageLinker(Native, nullptr, LOAD_Throw, nullptr, nullptr, nullptr), nullptr);
    EXPECT_TRUE(Feedback.Messages.empty());
    EXPECT_EQ(GetLoadLinkerList().Num(), 1);
}

TEST_F(PackageLinkerLookupTest, RootingEveryExportIsTheCallersChoiceOutsidePhaseZero)
{
    // Outside phase 0 a plain load marks its objects as phase-loaded and does not root them.
    LoadPhase = 1;
    UPackage* Package = LoadPackageFile(nullptr, u"PkgA.u", 0);
    ASSERT_NE(Package, nullptr);
    UObject* First = Find(u"PkgA.First");
    ASSERT_NE(First, nullptr);
    EXPECT_FALSE(First->HasAnyFlags(OF_Rooted));
    EXPECT_TRUE(First->HasAnyFlags(OF_PhaseLoaded));
    // Without this the next load would find the objects already in memory, and their flags would
    // say nothing about it.
    PurgePackage(u"PkgA");

    // LoadPhase is still 1, so the rooting can come only from the flag.
    ASSERT_NE(LoadPackageFile(nullptr, u"PkgA.u", LOAD_RootExports), nullptr);
    // Grouped lies one level deeper, in a group, to show that rooting is not limited to the
    // package's direct children.
    for (const char16_t* Path : {u"PkgA.First", u"PkgA.Second", u"PkgA.Third", u"PkgA.Group.Grouped"})
    {
        UObject* Object = Find(Path);
        ASSERT_NE(Object, nullptr);
        EXPECT_TRUE(Object->HasAnyFlags(OF_Rooted));
    }

    // Only testing for the exports creates none.
    PurgePackage(u"PkgA");
    // The package itself is returned, but its exports stay uncreated.
    ASSERT_NE(LoadPackageFile(nullptr, u"PkgA.u", LOAD_Verify), nullptr);
    EXPECT_EQ(Find(u"PkgA.First"), nullptr);
}

TEST_F(PackageLinkerLookupTest, AnAfterLoadStepThatLoadsGetsAFinishedObject)
{
    const FNativeClassRow Probe[] = {NativeClassRow<UAfterLoadProbe>(0)};
    RegisterNativeClassRows(FName(u"LoadTest"), Probe);
    // The row is only queued until this runs; the class must be ready before objects of it are
    // made below.
    ProcessPendingRegistrations();

    UPackage* PackageB = FindOrMakePackage(nullptr, FName(u"PkgB"));
    UTestObject* Other = static_cast<UTestObject*>(
        UObject::MakeObject(UTestObject::StaticClass(), PackageB, FName(u"Other"), OF_Public));
    Other->IntValue = 7;
    ASSERT_EQ(1, SavePackageFile(PackageB, nullptr, OF_Public, u"PkgB.u", GWarningOutput));
    UPackage* PackageC = FindOrMakePackage(nullptr, FName(u"PkgC"));
    // Nothing in PkgC refers to PkgB, so PkgB can be loaded only by the probe's after-load step.
    UObject::MakeObject(UAfterLoadProbe::StaticClass(), PackageC, FName(u"Probe"), OF_Public);
    ASSERT_EQ(1, SavePackageFile(PackageC, nullptr, OF_Public, u"PkgC.u", GWarningOutput));
    PurgePackage(u"PkgC");
    // Other must leave memory too, or the step would find it there and never read PkgB.u.
    PurgePackage(u"PkgB");

    UAfterLoadProbe* Loaded =
        Cast<UAfterLoadProbe>(UObject::LoadObjectByPath(UAfterLoadProbe::StaticClass(), nullptr, u"PkgC.Probe"));
    ASSERT_NE(Loaded, nullptr);
    ASSERT_NE(Loaded->Seen, nullptr);
    // Loading the probe runs its step, which loads PkgB.Other and reads the 7 saved above; 0 would
    // mean that the object came back before its data.
    EXPECT_EQ(Loaded->SeenValue, 7);
    EXPECT_FALSE(Loaded->SeenPending);
    // Both the outer and the nested load must have closed their batches, and no object may be left
    // waiting in the list.
    EXPECT_EQ(GetLoadBatchDepth(), 0);
    EXPECT_EQ(GetLoadedList().Num(), 0);
}
} // namespace
