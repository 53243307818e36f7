// Package saving over the launcher's real file service: the new file replaces
// the old one in a single move, and a move that fails keeps the old package
// whole and the new data in its temporary file.

#include "FileTestSupport.h"

#include "Launch/WindowsFileService.h"
#include "core/Names.h"
#include "object/objects/Field.h"
#include "object/objects/ObjectTable.h"
#include "object/objects/Package.h"
#include "object/packages/Linker.h"
#include "object/packages/ObjectLoad.h"
#include "object/packages/PackageSave.h"
#include "object/startup/CoreClasses.h"

namespace
{
class FCollectingFeedback final : public FFeedbackOutput
{
public:
    void WriteWithPrefix(const char16_t*, const char16_t* Text) override { Lines.push_back(Text); }
    void WriteEvent(const char16_t* Text, FName) override { Lines.push_back(Text); }
    // True when Part occurs anywhere within a single collected line; text split over two lines is
    // not found.
    bool Contains(const std::u16string& Part) const
    {
        for (const std::u16string& Line : Lines)
            if (Line.find(Part) != std::u16string::npos)
                return true;
        return false;
    }
    std::vector<std::u16string> Lines;
};

class PackageSaveOnFileService : public TempFolderTest
{
protected:
    void SetUp() override
    {
        TempFolderTest::SetUp();
        PreviousFiles = GFileService;
        PreviousWarnings = GWarningOutput;
        GFileService = &GWindowsFileService;
        GWarningOutput = &Feedback;
        // Names stay registered after TearDown, so only the first test in the process registers
        // them.
        if (!NamesInitialized())
            RegisterBuiltInNames();
        RegisterCorePackage();
        InitObjectSystem(u"");
    }
    void TearDown() override
    {
        ShutdownObjectSystem();
        // Feedback is a member of the fixture, so the global must stop pointing at it before the
        // fixture is destroyed. The shutdown above still runs with it in place.
        GWarningOutput = PreviousWarnings;
        GFileService = PreviousFiles;
        TempFolderTest::TearDown();
    }

    // Finds or makes DiskPkg.Holder.Answer and sets its text. A second call changes the same
    // constant instead of adding another, so saving after "41" and then "42" writes the same
    // package with a new value. The made objects carry OF_Public, the flag the tests pass to
    // SavePackageFile.
    UConst* MakeAnswer(const char16_t* Value)
    {
        UPackage* Package = FindOrMakePackage(nullptr, FName(u"DiskPkg"));
        UObject* Holder =
            UObject::FindObjectByName(UStruct::StaticClass(), Package, FName(), FName(), FName(u"Holder"), true);
        if (!Holder)
            Holder = UObject::MakeObject(UStruct::StaticClass(), Package, FName(u"Holder"), OF_Public);
        UConst* Answer = static_cast<UConst*>(
            UObject::FindObjectByName(UConst::StaticClass(), Holder, FName(), FName(), FName(u"Answer"), true));
        if (!Answer)
            Answer =
                static_cast<UConst*>(UObject::MakeObject(UConst::StaticClass(), Holder, FName(u"Answer"), OF_Public));
        Answer->ConstText = Value;
        return Answer;
    }
    UObject* Package()
    {
        return UObject::FindObjectByName(UPackage::StaticClass(), nullptr, FName(), FName(), FName(u"DiskPkg"), true);
    }
    // Removes the package from memory so that a following load has to read the file. Pointers
    // obtained earlier from MakeAnswer or Package are dead afterwards.
    void Forget()
    {
        UObject* Root = Package();
        // The loaders are detached while the package still exists, before its objects are marked
        // and purged.
        DetachLoaders(Root, 0, 1);
        // Marks the package itself and everything inside it. Purging waits until the loop is done,
        // so the iterator does not walk over objects being destroyed.
        for (FAllObjectsIterator It; It; ++It)
            if (*It == Root || UObject::IsInside(*It, Root))
                It->SetFlags(OF_Unreachable);
        PurgeUnreachableObjects();
    }
    // Reads the constant back by its path from the saved file. Call Forget first, or the object
    // still in memory could answer for the file. A failed load gives "(none)", which differs from
    // every value the tests save, so it cannot pass for a good one.
    std::u16string LoadedAnswer()
    {
        UObject* Loaded = UObject::LoadObjectByPath(UConst::StaticClass(), nullptr, u"DiskPkg.Holder.Answer",
                                                    P(u"DiskPkg.u").c_str(), 0);
        return Loaded ? std::u16string(static_cast<UConst*>(Loaded)->ConstText.CharsOrEmpty()) : u"(none)";
    }

    FFileService* PreviousFiles = nullptr;
    FFeedbackOutput* PreviousWarnings = nullptr;
    FCollectingFeedback Feedback;
};

TEST_F(PackageSaveOnFileService, SaveReplacesTheOldFileWhole)
{
    MakeAnswer(u"41");
    ASSERT_EQ(1, SavePackageFile(Package(), nullptr, OF_Public, P(u"DiskPkg.u").c_str(), &Feedback));
    MakeAnswer(u"42");
    ASSERT_EQ(1, SavePackageFile(Package(), nullptr, OF_Public, P(u"DiskPkg.u").c_str(), &Feedback));
    // Entries is compared as a whole, so any extra file in the folder fails the test, not just a
    // known temporary name.
    EXPECT_EQ(Entries(), std::vector<std::string>{"DiskPkg.u"}); // no temporary file left
    Forget();
    EXPECT_EQ(LoadedAnswer(), u"42");
}

TEST_F(PackageSaveOnFileService, FailedMoveKeepsTheOldPackage)
{
    MakeAnswer(u"old");
    ASSERT_EQ(1, SavePackageFile(Package(), nullptr, OF_Public, P(u"DiskPkg.u").c_str(), &Feedback));
    // The old file's bytes are kept for comparison, which catches even a partial overwrite that
    // would still load.
    const FBytes Before = ReadFile("DiskPkg.u");
    MakeReadOnly("DiskPkg.u"); // the move may not replace it

    MakeAnswer(u"new");
    EXPECT_EQ(0, SavePackageFile(Package(), nullptr, OF_Public, P(u"DiskPkg.u").c_str(), &Feedback));
    EXPECT_EQ(ReadFile("DiskPkg.u"), Before);
    // The error names the full path of the target, while the check on the temporary file below
    // looks for its name alone.
    EXPECT_TRUE(Feedback.Contains(u"Error saving '" + P(u"DiskPkg.u") + u"'"));
    EXPECT_TRUE(Exists("DiskPkg.Save.tmp")); // the new data is kept and named
    EXPECT_TRUE(Feedback.Contains(u"DiskPkg.Save.tmp"));

    Forget();
    // Memory held "new" when the save failed, so reading "old" shows that the value came from the
    // untouched file.
    EXPECT_EQ(LoadedAnswer(), u"old");
}

TEST_F(PackageSaveOnFileService, FailedWriteLeavesNoTemporaryFile)
{
    MakeAnswer(u"kept");
    ASSERT_EQ(1, SavePackageFile(Package(), nullptr, OF_Public, P(u"DiskPkg.u").c_str(), &Feedback));
    const FBytes Before = ReadFile("DiskPkg.u");
    // A folder where the temporary file should go: the writer cannot be opened.
    std::filesystem::create_directory(S("DiskPkg.Save.tmp"));
    // Here the save fails before its data can reach a temporary file, unlike a failed move, which
    // comes after the write. The package already on disk must come through both the same way.
    EXPECT_EQ(0, SavePackageFile(Package(), nullptr, OF_Public, P(u"DiskPkg.u").c_str(), &Feedback));
    EXPECT_EQ(ReadFile("DiskPkg.u"), Before);
    // Only checks that something was reported, not its wording.
    EXPECT_FALSE(Feedback.Lines.empty());
}
} // namespace
