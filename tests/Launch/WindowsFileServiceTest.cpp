/*
 * Runs the file service against real files in a temporary folder: a test lays out files with the
 * fixture's helpers, calls the service with UTF-16 Windows-style paths, then checks the return
 * code together with what is left on disk. Rows of the table-driven tests get file names of their
 * own, so what one row leaves behind can't change the outcome of the next. Some tests change
 * process-wide state, namely the current folder or the global allocator, and have to put it back
 * before they end.
 */
#include "Launch/WindowsFileService.h"

#include "Launch/FileTestSupport.h"
#include "core/RecordingAllocator.h"
#include "platform/win32/FileSystem.h"
#include "platform/win32/Paths.h"
#include "platform/win32/SystemInfo.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

namespace
{

using FileServiceTest = TempFolderTest;

// Hands out the one global instance, so anything it remembered in one test would still be there in
// the next.
FWindowsFileService& Service()
{
    return GWindowsFileService;
}

// Keeps the order of the names, so comparing the result with a vector checks the sequence as well
// as the contents.
std::vector<std::string> ToUtf8(const TArray<FString>& Names)
{
    std::vector<std::string> Result;
    for (const FString& Name : Names)
        Result.push_back(plat::ToUtf8(*Name));
    return Result;
}

} // namespace

// A row opens the file with its flags, writes "new" if it got a stream, and compares the whole
// file afterwards. The text also tells the modes apart: "new" means truncated or created, "oldnew"
// appended, "old" untouched.
TEST_F(FileServiceTest, WriteFlagsDecideCreationTruncationAndAppending)
{
    struct Row
    {
        const char* Name;
        bool Exists;
        bool ReadOnly;
        uint32_t Flags;
        bool Opens;
        // Compared in refused rows too, so a call that returns null after having truncated the
        // file would be caught.
        const char* After;
    };
    // Append does not imply permission to write a read-only file: that row fails unless
    // FILEWRITE_EvenIfReadOnly is added. The last row shows that its two flags change neither
    // truncation nor success.
    const Row Rows[] = {
        {"replace", true, false, 0, true, "new"},
        {"create only, exists", true, false, FILEWRITE_NoReplaceExisting, false, "old"},
        {"create only, missing", false, false, FILEWRITE_NoReplaceExisting, true, "new"},
        {"append, exists", true, false, FILEWRITE_Append, true, "oldnew"},
        {"append, missing", false, false, FILEWRITE_Append, true, "new"},
        {"read-only", true, true, 0, false, "old"},
        {"read-only, append", true, true, FILEWRITE_Append, false, "old"},
        {"even if read-only", true, true, FILEWRITE_EvenIfReadOnly, true, "new"},
        {"even if read-only, append", true, true, FILEWRITE_EvenIfReadOnly | FILEWRITE_Append, true, "oldnew"},
        {"value 8 and allow read", true, false, FILEWRITE_Unused | FILEWRITE_AllowRead, true, "new"},
    };
    int Index = 0;
    for (const Row& Case : Rows)
    {
        SCOPED_TRACE(Case.Name);
        const std::string Name = "file" + std::to_string(Index++) + ".txt";
        if (Case.Exists)
            WriteFile(Name, "old");
        if (Case.ReadOnly)
            MakeReadOnly(Name);
        FRecordingOutput Errors;
        FStreamPtr Writer(Service().OpenForWriting(P(plat::FromUtf8(Name)).c_str(), Case.Flags, &Errors));
        // ASSERT_EQ leaves the whole test, so later rows don't run once a row opens, or fails to
        // open, unexpectedly.
        ASSERT_EQ(Writer != nullptr, Case.Opens);
        if (Writer)
        {
            // The condition groups as (append and exists) ? 3 : 0. Appending to "old" starts at
            // offset 3, while appending to a file just created starts at 0.
            EXPECT_EQ(Writer->GetPosition(), (Case.Flags & FILEWRITE_Append) && Case.Exists ? 3 : 0);
            char Text[] = "new";
            Writer->TransferBytes(Text, 3);
            // The writer buffers, so the three bytes need not be on disk until the close; ReadText
            // below depends on this order.
            EXPECT_TRUE(Writer->CloseStream());
        }
        EXPECT_EQ(ReadText(Name), Case.After);
        EXPECT_TRUE(Errors.Lines.empty());
    }
}

// The null pointer is the caller's sole sign of failure here, because the output passed in
// receives no line.
TEST_F(FileServiceTest, OpenFailuresReturnNullAndReportNothing)
{
    std::filesystem::create_directories(S("Folder"));
    FRecordingOutput Errors;
    EXPECT_EQ(Service().OpenForReading(P(u"missing.bin").c_str(), 0, &Errors), nullptr);
    // A POSIX host lets a folder be opened read-only, so getting null takes more than passing on
    // the result of a plain open.
    EXPECT_EQ(Service().OpenForReading(P(u"Folder").c_str(), 0, &Errors), nullptr);
    EXPECT_EQ(Service().OpenForReading(u"", 0, &Errors), nullptr);
    EXPECT_EQ(Service().OpenForWriting(P(u"Folder").c_str(), 0, &Errors), nullptr);
    // Opening for writing creates the file but not its parent folder; CreateFolder has to come
    // first.
    EXPECT_EQ(Service().OpenForWriting(P(u"NoSuchFolder\\file.bin").c_str(), 0, &Errors), nullptr);
    EXPECT_TRUE(Errors.Lines.empty());
}

TEST_F(FileServiceTest, PathsUseBackslashesAndIgnoreCase)
{
    WriteFile("Data/Sub/File.TXT", "hello");
    const std::u16string Mixed = P(u"DATA\\sub\\file.txt");

    EXPECT_EQ(Service().QueryFileSize(Mixed.c_str()), 5);
    EXPECT_NE(Service().QueryFileTime(Mixed.c_str()), 0);
    FStreamPtr Reader(Service().OpenForReading(Mixed.c_str(), 0, nullptr));
    ASSERT_NE(Reader, nullptr);
    char Text[5];
    Reader->TransferBytes(Text, 5);
    EXPECT_EQ(std::string(Text, 5), "hello");

    // A new file lands in the existing folders, under the spelling given.
    FStreamPtr Writer(Service().OpenForWriting(P(u"data\\SUB\\New.bin").c_str(), 0, nullptr));
    ASSERT_NE(Writer, nullptr);
    Writer.reset();
    // Had the service made a second folder spelled "data" or "SUB", New.bin would be missing from
    // this list.
    EXPECT_EQ(Entries("Data/Sub"), (std::vector<std::string>{"File.TXT", "New.bin"}));

    TArray<FString> Names;
    // The three numbers after the pattern ask for files, for folders, and for the folder part in
    // front of each name. Here that means files only, as bare names.
    Service().ListFiles(Names, P(u"DATA\\SUB\\*.txt").c_str(), 1, 0, 0);
    EXPECT_EQ(ToUtf8(Names), std::vector<std::string>{"File.TXT"});

    EXPECT_EQ(Service().RemoveFile(P(u"data\\sub\\FILE.txt").c_str(), 1, 0), 1);
    EXPECT_FALSE(Exists("Data/Sub/File.TXT"));
}

// A missing file and a folder both have size -1, which keeps them distinct from an empty file. For
// the time, 0 is the "not there" answer.
TEST_F(FileServiceTest, QueryFileSizeAndTime)
{
    WriteFile("a.bin", PatternBytes(1234));
    EXPECT_EQ(Service().QueryFileSize(P(u"a.bin").c_str()), 1234);
    EXPECT_EQ(Service().QueryFileSize(P(u"b.bin").c_str()), -1);
    std::filesystem::create_directories(S("Folder"));
    EXPECT_EQ(Service().QueryFileSize(P(u"Folder").c_str()), -1);

    // A file just written must be later than the Unix epoch on the service's own time scale.
    EXPECT_GT(Service().QueryFileTime(P(u"a.bin").c_str()), plat::FileTimeOfUnixEpoch);
    EXPECT_EQ(Service().QueryFileTime(P(u"b.bin").c_str()), 0);
    EXPECT_EQ(Service().Unimplemented(), 0);
}

TEST_F(FileServiceTest, RemoveFileHonoursItsFlags)
{
    struct Row
    {
        const char* Name;
        bool Exists;
        bool ReadOnly;
        // With 0 here a missing file counts as removed and the call returns 1; with 1 the same
        // call returns 0.
        int32_t RequireExists;
        int32_t EvenIfReadOnly;
        int32_t Result;
        bool ExistsAfter;
    };
    const Row Rows[] = {
        {"existing", true, false, 1, 0, 1, false},           {"missing, not required", false, false, 0, 0, 1, false},
        {"missing, required", false, false, 1, 0, 0, false}, {"read-only", true, true, 1, 0, 0, true},
        {"read-only, even if", true, true, 0, 1, 1, false},
    };
    int Index = 0;
    for (const Row& Case : Rows)
    {
        SCOPED_TRACE(Case.Name);
        const std::string Name = "file" + std::to_string(Index++);
        if (Case.Exists)
            WriteFile(Name, "x");
        if (Case.ReadOnly)
            MakeReadOnly(Name);
        EXPECT_EQ(Service().RemoveFile(P(plat::FromUtf8(Name)).c_str(), Case.RequireExists, Case.EvenIfReadOnly),
                  Case.Result);
        EXPECT_EQ(Exists(Name), Case.ExistsAfter);
    }
    std::filesystem::create_directories(S("Folder"));
    // Both flags are at their most lenient, so the 0 can only come from the path being a folder.
    EXPECT_EQ(Service().RemoveFile(P(u"Folder").c_str(), 0, 1), 0);
    EXPECT_TRUE(Exists("Folder"));
}

// The destination is the first argument of RenameFile and the source the second. A refused rename
// has to leave both files as they were, including the read-only state of the destination.
TEST_F(FileServiceTest, RenameMovesAtomicallyAndNeverLosesTheDestination)
{
    struct Row
    {
        const char* Name;
        bool SourceExists;
        bool DestExists;
        bool DestReadOnly;
        int32_t Replace;
        int32_t EvenIfReadOnly;
        int32_t Result;
    };
    // The missing-source row sets both permissions, so nothing else would stop the call: deleting
    // the destination before looking at the source would show up there. The last row shows that
    // EvenIfReadOnly does not stand in for Replace.
    const Row Rows[] = {
        {"to a new name", true, false, false, 0, 0, 1},
        {"replacing", true, true, false, 1, 0, 1},
        {"not replacing", true, true, false, 0, 0, 0},
        {"missing source", false, true, false, 1, 1, 0},
        {"read-only destination", true, true, true, 1, 0, 0},
        {"read-only destination, even if", true, true, true, 1, 1, 1},
        {"read-only destination, not replacing", true, true, true, 0, 1, 0},
    };
    int Index = 0;
    for (const Row& Case : Rows)
    {
        SCOPED_TRACE(Case.Name);
        const std::string Source = "src" + std::to_string(Index), Dest = "dst" + std::to_string(Index);
        ++Index;
        if (Case.SourceExists)
            WriteFile(Source, "source");
        if (Case.DestExists)
            WriteFile(Dest, "destination");
        if (Case.DestReadOnly)
            MakeReadOnly(Dest);
        EXPECT_EQ(Service().RenameFile(P(plat::FromUtf8(Dest)).c_str(), P(plat::FromUtf8(Source)).c_str(), Case.Replace,
                                       Case.EvenIfReadOnly, 0),
                  Case.Result);
        if (Case.Result)
        {
            EXPECT_FALSE(Exists(Source));
            EXPECT_EQ(ReadText(Dest), "source");
        }
        else
        {
            EXPECT_EQ(Exists(Source), Case.SourceExists);
            if (Case.DestExists)
            {
                EXPECT_EQ(ReadText(Dest), "destination");
                // If the read-only mark is lifted in order to try the rename, it has to be back
                // when the rename is refused.
                EXPECT_EQ(IsReadOnly(Dest), Case.DestReadOnly);
            }
        }
    }
}

// Without regard to case the destination name finds the source file itself. With Replace at 0,
// that match must not be taken for an existing file in the way.
TEST_F(FileServiceTest, RenameCanChangeTheCaseOfAName)
{
    WriteFile("readme.txt", "text");
    EXPECT_EQ(Service().RenameFile(P(u"ReadMe.TXT").c_str(), P(u"readme.txt").c_str(), 0, 0, 0), 1);
    EXPECT_EQ(Entries(), std::vector<std::string>{"ReadMe.TXT"});
    EXPECT_EQ(ReadText("ReadMe.TXT"), "text");
}

TEST_F(FileServiceTest, CreateFolderMakesOneFolderOrTheWholeTree)
{
    EXPECT_EQ(Service().CreateFolder(P(u"One").c_str(), 0), 1);
    EXPECT_EQ(Service().CreateFolder(P(u"One").c_str(), 0), 1); // already there
    // With the tree flag at 0 a missing parent is a failure, and the call must not leave the
    // parent behind.
    EXPECT_EQ(Service().CreateFolder(P(u"Two\\Three").c_str(), 0), 0);
    EXPECT_FALSE(Exists("Two"));

    EXPECT_EQ(Service().CreateFolder(P(u"A\\B\\").c_str(), 1), 1);
    EXPECT_TRUE(std::filesystem::is_directory(S("A/B")));
    EXPECT_EQ(Service().CreateFolder(P(u"A\\B").c_str(), 1), 1);

    // Existing parts are found without regard to case.
    EXPECT_EQ(Service().CreateFolder(P(u"a\\b\\C/D").c_str(), 1), 1);
    EXPECT_TRUE(std::filesystem::is_directory(S("A/B/C/D")));
    // One entry for A shows that the request for "a\b\C/D" went into the existing folders; a
    // separate "a" would be listed here as well.
    EXPECT_EQ(Entries(), (std::vector<std::string>{"A", "One"}));

    // A file in the way.
    WriteFile("File", "x");
    // A path component that is a file ends the walk with 0 even when the whole tree is asked for.
    EXPECT_EQ(Service().CreateFolder(P(u"File\\Sub").c_str(), 1), 0);
}

TEST_F(FileServiceTest, CreateFolderTreeSkipsDrivesAndShares)
{
    const char16_t* const Roots[] = {u"", u"C:", u"c:\\", u"\\", u"\\\\", u"\\\\server", u"\\\\server\\share"};
    const std::filesystem::path Before = std::filesystem::current_path();
    // On a POSIX host "C:" or "\\server" is an ordinary relative name. Working inside the empty
    // test folder makes any folder created by mistake visible to the last check.
    std::filesystem::current_path(Root);
    for (const char16_t* Path : Roots)
        EXPECT_EQ(Service().CreateFolder(Path, 1), 0) << plat::ToUtf8(Path);
    std::filesystem::current_path(Before);
    EXPECT_TRUE(Entries().empty());
}

// Longer than the 256-character work buffer such walks used to have.
TEST_F(FileServiceTest, CreateFolderTreeHandlesLongPaths)
{
    // Twelve names of 40 characters and 11 separators give 491 characters, so the folder in front
    // must add at least 10 to pass the assertion below. Each single name stays short; only the
    // whole path is long.
    std::u16string Relative;
    for (int I = 0; I < 12; ++I)
        Relative += (I ? u"\\" : u"") + std::u16string(40, char16_t(u'a' + I));
    const std::u16string Path = P(Relative);
    ASSERT_GT(Path.size(), 500u);
    EXPECT_EQ(Service().CreateFolder(Path.c_str(), 1), 1);
    EXPECT_TRUE(std::filesystem::is_directory(plat::ToSystemPath(Path)));
}

TEST_F(FileServiceTest, RemoveFolderTakesTheWholeTree)
{
    WriteFile("Tree/a.txt", "a");
    WriteFile("Tree/Sub/b.txt", "b");
    WriteFile("Tree/Sub/Deeper/c.txt", "c");
    WriteFile("Tree/Sub/.hidden", "h");
    std::filesystem::create_directories(S("Tree/Empty"));
    // One read-only file deep in the tree must not stop the removal of the tree.
    MakeReadOnly("Tree/Sub/b.txt");

    EXPECT_EQ(Service().RemoveFolder(P(u"Tree").c_str(), 1, 0), 0); // not empty
    EXPECT_TRUE(Exists("Tree/a.txt"));
    // The trailing backslash and the different case must still lead to the folder "Tree".
    EXPECT_EQ(Service().RemoveFolder(P(u"TREE\\").c_str(), 1, 1), 1);
    EXPECT_TRUE(Entries().empty());
}

// The first number says whether the folder must exist, the second whether its contents go too. A
// missing folder is a success unless it is required, with or without the tree flag.
TEST_F(FileServiceTest, RemoveFolderOfAMissingOrEmptyPath)
{
    EXPECT_EQ(Service().RemoveFolder(P(u"Missing").c_str(), 0, 0), 1);
    EXPECT_EQ(Service().RemoveFolder(P(u"Missing").c_str(), 1, 0), 0);
    EXPECT_EQ(Service().RemoveFolder(P(u"Missing").c_str(), 0, 1), 1);
    EXPECT_EQ(Service().RemoveFolder(P(u"Missing").c_str(), 1, 1), 0);
    // An empty path fails although existence isn't required, so it is treated neither as a missing
    // folder nor as the current one.
    EXPECT_EQ(Service().RemoveFolder(u"", 0, 1), 0);
    std::filesystem::create_directories(S("Empty"));
    EXPECT_EQ(Service().RemoveFolder(P(u"Empty").c_str(), 1, 0), 1);
    EXPECT_FALSE(Exists("Empty"));
}

// A link inside the tree goes; the folder it points to keeps its contents.
TEST_F(FileServiceTest, RemoveFolderDoesNotFollowLinks)
{
    WriteFile("Outside/keep.txt", "keep");
    WriteFile("Tree/own.txt", "x");
    std::filesystem::create_directory_symlink(S("Outside"), S("Tree/Link"));
    EXPECT_EQ(Service().RemoveFolder(P(u"Tree").c_str(), 1, 1), 1);
    EXPECT_FALSE(Exists("Tree"));
    EXPECT_EQ(ReadText("Outside/keep.txt"), "keep");
}

TEST_F(FileServiceTest, RemoveFolderTreeRefusesRoots)
{
    // Existence isn't required, so a folder that is merely missing would give 1. The 0 therefore
    // shows a refusal and not an absent drive or share.
    for (const char16_t* Path : {u"C:\\", u"\\\\server\\share\\", u"\\\\server"})
        EXPECT_EQ(Service().RemoveFolder(Path, 0, 1), 0) << plat::ToUtf8(Path);
}

TEST_F(FileServiceTest, ListFilesFiltersKindsAndPrefixesTheFolder)
{
    WriteFile("Maps/beta.map", "b");
    WriteFile("Maps/Alpha.MAP", "a");
    WriteFile("Maps/readme.txt", "r");
    // A folder whose name fits the pattern: the kinds must be told apart by what the entry is, not
    // by its extension.
    std::filesystem::create_directories(S("Maps/Sub.map"));
    const std::u16string Pattern = P(u"Maps\\*.map");
    const std::string Prefix = Root + "\\Maps\\";

    TArray<FString> Names;
    // An entry already in the array has to be gone after the call, since the listing replaces the
    // contents instead of adding to them.
    Names.AddItem(FString(u"stale"));
    Service().ListFiles(Names, Pattern.c_str(), 1, 0, 0);
    EXPECT_EQ(ToUtf8(Names), (std::vector<std::string>{"Alpha.MAP", "beta.map"}));
    EXPECT_EQ(Names.Capacity(), Names.Num());

    Service().ListFiles(Names, Pattern.c_str(), 0, 1, 0);
    EXPECT_EQ(ToUtf8(Names), std::vector<std::string>{"Sub.map"});

    Service().ListFiles(Names, Pattern.c_str(), 1, 1, 1);
    EXPECT_EQ(ToUtf8(Names), (std::vector<std::string>{Prefix + "Alpha.MAP", Prefix + "beta.map", Prefix + "Sub.map"}));

    // Forward slashes in the pattern still give a '\' before each name.
    Service().ListFiles(Names, (plat::FromUtf8(Root) + u"/Maps/*.txt").c_str(), 1, 0, 1);
    // The folder part is copied from the pattern as the caller wrote it; just the separator before
    // the name is fixed.
    EXPECT_EQ(ToUtf8(Names), std::vector<std::string>{Root + "/Maps\\readme.txt"});

    // A folder that doesn't exist gives an empty list, which also clears the names of the previous
    // call.
    Service().ListFiles(Names, P(u"Nowhere\\*").c_str(), 1, 1, 1);
    EXPECT_EQ(Names.Num(), 0);
}

TEST_F(FileServiceTest, ListFilesWithoutFolderPartGivesBareNames)
{
    WriteFile("x.ini", "x");
    const std::filesystem::path Before = std::filesystem::current_path();
    std::filesystem::current_path(Root);
    TArray<FString> Names;
    // The folder part is asked for, but the pattern has none, so nothing is put in front, not even
    // a separator.
    Service().ListFiles(Names, u"*.INI", 1, 0, 1);
    std::filesystem::current_path(Before);
    EXPECT_EQ(ToUtf8(Names), std::vector<std::string>{"x.ini"});
}

TEST_F(FileServiceTest, ListFilesAllocatesTheResultAtItsExactSize)
{
    WriteFile("a.txt", "a");
    WriteFile("b.txt", "b");
    TArray<FString> Names;
    // The recorder is installed just around the call, so that the first event belongs to the
    // listing and not to the set-up.
    FRecordingAllocator Recorder;
    FMemoryAllocator* Previous = GAllocator;
    GAllocator = &Recorder;
    Service().ListFiles(Names, P(u"*.txt").c_str(), 1, 0, 0);
    GAllocator = Previous;
    ASSERT_FALSE(Recorder.Events.empty());
    // One block for two names: the matches must be counted before the array is allocated, as
    // growing it name by name would start with a smaller block.
    EXPECT_EQ(Recorder.Events[0], Alloc(2 * sizeof(FString), u"TArray"));
    EXPECT_EQ(Names.Capacity(), 2);
}

TEST_F(FileServiceTest, WorkingAndProgramFolders)
{
    const FString Before = Service().GetWorkingFolder();
    // Compares the identity of the folders and not their text, as the two sides may spell the same
    // folder differently.
    EXPECT_TRUE(std::filesystem::equivalent(plat::ToUtf8(*Before), std::filesystem::current_path()));

    std::filesystem::create_directories(S("Work Folder"));
    EXPECT_EQ(Service().SetWorkingFolder(P(u"WORK folder").c_str()), 1);
    const FString Now = Service().GetWorkingFolder();
    EXPECT_TRUE(std::filesystem::equivalent(plat::ToUtf8(*Now), S("Work Folder")));
    EXPECT_EQ(Service().SetWorkingFolder(P(u"Missing").c_str()), 0);
    // Later tests share the process, so the folder must be set back before this one ends.
    EXPECT_EQ(Service().SetWorkingFolder(*Before), 1);

    EXPECT_EQ(plat::ToUtf8(*Service().GetProgramFolder()), plat::ToUtf8(plat::GetExecutableFolder()));
}

// Calls through the base class pointer, which checks the virtual interface the rest of the program
// sees. The size query comes after Shutdown and still has to answer.
TEST(FileService, GlobalInstanceIsAFileService)
{
    FFileService* Installed = &GWindowsFileService;
    Installed->Startup(1);
    Installed->Shutdown();
    EXPECT_EQ(Installed->QueryFileSize(u"/definitely/not/here"), -1);
}
