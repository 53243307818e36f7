// The object dumps written through the launcher's real file service: the
// files land in the working folder as 8-bit text with CR LF line ends, and a
// dump that cannot be opened leaves the command's console lines as they are.

#include "FileTestSupport.h"

#include "Launch/WindowsFileService.h"
#include "core/CommandParse.h"
#include "core/Names.h"
#include "object/objects/Class.h"
#include "object/objects/ObjectTable.h"
#include "object/objects/Package.h"
#include "object/startup/CoreClasses.h"
#include "object/startup/ObjectCommands.h"

#include <filesystem>

namespace
{
// Keeps the text from both channels and drops the prefix and event name, so an empty Lines means
// that neither channel reported a file error.
class FCollectingFeedback final : public FFeedbackOutput
{
public:
    void WriteWithPrefix(const char16_t*, const char16_t* Text) override { Lines.push_back(Text); }
    void WriteEvent(const char16_t* Text, FName) override { Lines.push_back(Text); }
    std::vector<std::u16string> Lines;
};

class ObjectDumpsOnFileService : public TempFolderTest
{
protected:
    void SetUp() override
    {
        TempFolderTest::SetUp();
        // The globals are saved before they are replaced, so TearDown can hand later tests the
        // same service and error output they had before.
        PreviousFiles = GFileService;
        PreviousFileErrors = GFileErrorOutput;
        GFileService = &GWindowsFileService;
        GFileErrorOutput = &FileErrors;
        PreviousFolder = GWindowsFileService.GetWorkingFolder();
        // The dumps are opened by bare file name, so the working folder decides where they land;
        // it is moved to the test's temporary folder.
        ASSERT_EQ(GWindowsFileService.SetWorkingFolder(plat::FromUtf8(Root).c_str()), 1);
        // TearDown does not undo the name registration, so a second test in the same process finds
        // it done and must not repeat it.
        if (!NamesInitialized())
            RegisterBuiltInNames();
        RegisterCorePackage();
        InitObjectSystem(u"");
        // Connects path lookup to the live object system; the lambda fixes the last argument to
        // false.
        GFindObjectByPath = [](UClass* Class, UObject* Outer, const char16_t* Path)
        { return UObject::FindObjectByPath(Class, Outer, Path, false); };
        // Two packages inside DumpPkg give the detail dump a known content: exactly two objects,
        // Alpha and Beta.
        UPackage* Package = FindOrMakePackage(nullptr, FName(u"DumpPkg"));
        for (const char16_t* Name : {u"Alpha", u"Beta"})
            UObject::MakeObject(UPackage::StaticClass(), Package, FName(Name), 0);
    }
    void TearDown() override
    {
        // Cleared before the shutdown, because the hook searches the object system that the next
        // line takes down.
        GFindObjectByPath = nullptr;
        ShutdownObjectSystem();
        GWindowsFileService.SetWorkingFolder(PreviousFolder.CharsOrEmpty());
        GFileErrorOutput = PreviousFileErrors;
        GFileService = PreviousFiles;
        TempFolderTest::TearDown();
    }

    // Counts the objects as they are at the moment of the call. The result is compared with dumps
    // already written, so a test must not make or purge objects between the dump and the count.
    static int32_t CountObjects()
    {
        int32_t Count = 0;
        for (FAllObjectsIterator It; It; ++It)
            ++Count;
        return Count;
    }

    FStringLogOutput Console;
    FCollectingFeedback FileErrors;
    FFileService* PreviousFiles = nullptr;
    FFeedbackOutput* PreviousFileErrors = nullptr;
    FString PreviousFolder;
};

TEST_F(ObjectDumpsOnFileService, DumpsAreWrittenToTheWorkingFolder)
{
    ASSERT_TRUE(ExecObjectCommand(u"OBJ LIST", Console));
    ASSERT_TRUE(ExecObjectCommand(u"OBJ DETAIL PACKAGE=DumpPkg", Console));
    ASSERT_TRUE(ExecObjectCommand(u"OBJ ALL", Console));
    EXPECT_TRUE(FileErrors.Lines.empty());

    const std::string List = ReadText("ObjList.log");
    // A search from the back limited to position 0 can match only at the start, so a result of 0
    // means the file begins with this text.
    EXPECT_EQ(List.rfind("Objects :\r\n\r\n", 0), 0u);
    const std::string Total = std::to_string(CountObjects()) + " Objects (";
    EXPECT_NE(List.find("\r\n" + Total), std::string::npos);
    // The last four characters show that the totals line closes the file and has its own CR LF.
    EXPECT_EQ(List.substr(List.size() - 4), "M)\r\n");

    const std::string Detail = ReadText("ObjDetail.log");
    EXPECT_EQ(Detail.rfind("Details on Objects :\r\n\r\n" + std::string(90, '*') + "\r\nClass = ", 0), 0u);
    EXPECT_NE(Detail.find("Count =      2 -"), std::string::npos); // Alpha and Beta
    EXPECT_NE(Detail.find("                        Package                          Alpha       "), std::string::npos);

    const std::string All = ReadText("ObjAll.log");
    EXPECT_EQ(All.rfind("List of all Objects :\r\n\r\n", 0), 0u);
    // The run lengths pin the column layout: 33 spaces before the class name and 67 between the
    // dash and the object's path.
    EXPECT_NE(All.find(std::string(33, ' ') + "Package - " + std::string(67, ' ') + "DumpPkg.Alpha\r\n"),
              std::string::npos);
    size_t Lines = 0;
    // Steps two characters past each match, the length of CR LF. A bare LF is not counted, so a
    // wrong line end also shows up as a wrong total.
    for (size_t At = 0; (At = All.find("\r\n", At)) != std::string::npos; At += 2)
        ++Lines;
    // One line per object plus five others; two of those five line ends belong to the heading
    // checked above.
    EXPECT_EQ(Lines, size_t(CountObjects() + 5));

    // A second run replaces the file.
    ASSERT_TRUE(ExecObjectCommand(u"OBJ LIST CLASS=Package", Console));
    const std::string Filtered = ReadText("ObjList.log");
    EXPECT_NE(Filtered.find("Object   NumBytes   MaxBytes\r\n"), std::string::npos);
    // The filtered list has a smaller total, so finding the first run's total here would mean that
    // the file had been appended to.
    EXPECT_EQ(Filtered.find(Total), std::string::npos);
}

TEST_F(ObjectDumpsOnFileService, ADumpThatCannotBeOpenedStillPrintsToTheConsole)
{
    std::filesystem::create_directory(S("ObjList.log")); // a folder where the file should go
    ASSERT_TRUE(ExecObjectCommand(u"OBJ LIST", Console));
    EXPECT_TRUE(std::filesystem::is_directory(S("ObjList.log")));
    const std::u16string Printed(Console.Collected.CharsOrEmpty());
    // The console heading is "Objects:", while the file's has a space before the colon.
    EXPECT_EQ(Printed.rfind(u"Objects:", 0), 0u);
    EXPECT_NE(Printed.find(u" Objects ("), std::u16string::npos);
}
} // namespace
