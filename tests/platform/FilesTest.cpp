/*
 * Tests the file layer against a real temporary folder. Paths go in as the engine writes them, in
 * UTF-16 with backslashes and in any case, and have to reach the entry as it is spelt on disk. The
 * fixture makes a new folder for each test and gives helpers for both path forms, so a test can
 * act through the layer and check the result with the standard library, or the other way round.
 * Failures are read from LastError on a File and from errno after the free functions.
 */
#include "platform/win32/File.h"
#include "platform/win32/FileSystem.h"
#include "platform/win32/Paths.h"
#include "platform/win32/TextConvert.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

// A fresh temporary folder per test. Engine paths into it are written with
// backslashes, as the engine writes them.
class PlatformFiles : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::string Template = (std::filesystem::temp_directory_path() / "plat_files_XXXXXX").string();
        // mkdtemp creates the folder and writes the chosen name over the X characters, so Template
        // holds the real path afterwards.
        ASSERT_NE(mkdtemp(Template.data()), nullptr);
        Root = Template;
    }
    void TearDown() override
    {
        std::error_code Ignored;
        // The owner's rights come back first, since a folder without write permission could not be
        // emptied. Errors are ignored, so cleaning up does not throw.
        std::filesystem::permissions(Root, std::filesystem::perms::owner_all, Ignored);
        std::filesystem::remove_all(Root, Ignored);
    }

    // Engine path of a relative path ("Data\\File.ini").
    std::u16string P(const std::u16string& Relative) const { return plat::FromUtf8(Root) + u"\\" + Relative; }
    // System path of a relative path written with '/'.
    std::string S(const std::string& Relative) const { return Root + "/" + Relative; }

    void MakeFile(const std::string& Relative, const std::string& Content = "x")
    {
        // The temporary stream closes at the end of this statement, so the content is complete
        // before the test goes on. The parent folder has to exist already.
        std::ofstream(S(Relative), std::ios::binary) << Content;
    }
    std::string ReadAll(const std::string& Relative)
    {
        std::ifstream In(S(Relative), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(In), {});
    }

    std::string Root;
};

} // namespace

TEST(PlatformPaths, WildcardsMatchWithoutCase)
{
    struct Row
    {
        const char16_t* Pattern;
        const char16_t* Name;
        bool Matches;
    };
    // A trailing .* may stand for no extension at all, as on Windows: *.* matches README and
    // Readme.* matches readme, but not readmeX. Adjacent stars act as one, and an empty pattern
    // does not match a name that has characters.
    const Row Rows[] = {
        {u"*.ini", u"Default.INI", true},
        {u"*.ini", u"Default.int", false},
        {u"*.*", u"README", true},
        {u"*", u"anything.at.all", true},
        {u"Readme.*", u"readme", true},
        {u"Readme.*", u"readme.txt.bak", true},
        {u"Readme.*", u"readmeX", false},
        {u"?.txt", u"a.txt", true},
        {u"?.txt", u"ab.txt", false},
        {u"a*b*c", u"aXXbYYc", true},
        {u"a*b*c", u"aXXbYY", false},
        {u"**??", u"ab", true},
        {u"*a", u"bbb", false},
        {u"", u"x", false},
        {u"\u00e9t\u00e9*", u"\u00c9T\u00c9.log", true},
        {u"map_??.*", u"MAP_01.bsp", true},
    };
    for (const Row& R : Rows)
        EXPECT_EQ(plat::MatchWildcard(R.Pattern, R.Name), R.Matches)
            << plat::ToUtf8(R.Pattern) << " vs " << plat::ToUtf8(R.Name);

    // Many stars against a long near-miss stays fast (no exponential backtracking).
    const std::u16string Long(5000, u'a');
    // The text has no b, so the match must fail at the last character of the pattern. A matcher
    // that retried each combination of star positions would practically never finish on 5000
    // characters.
    EXPECT_FALSE(plat::MatchWildcard(u"*a*a*a*a*a*a*a*a*a*a*b", Long));
}

TEST_F(PlatformFiles, PathComponentsResolveWithoutCase)
{
    // The bytes are UTF-8 for a folder name with two accented letters. The engine paths below
    // write the same letters as UTF-16 escapes with their case swapped.
    std::filesystem::create_directories(S("Data/\xc3\x89t\xc3\xa9"));
    MakeFile("Data/Default.ini");
    MakeFile("Data/\xc3\x89t\xc3\xa9/Log.txt");

    struct Row
    {
        std::u16string Given;
        std::string Expected;
    };
    // Components are looked up from left to right, each in the folder found so far: DATA becomes
    // Data, then default.INI becomes Default.ini inside it. Once a component is missing, the rest
    // keeps the spelling given, even if a file of that name exists higher up.
    const Row Rows[] = {
        {P(u"DATA\\default.INI"), S("Data/Default.ini")},
        {P(u"Data\\Default.ini"), S("Data/Default.ini")}, // spelt as on disk: taken whole
        {P(u"data/Default.ini"), S("Data/Default.ini")},
        {P(u"data\\\u00e9T\u00c9\\LOG.TXT"), S("Data/\xc3\x89t\xc3\xa9/Log.txt")}, // Latin-1 letters fold too
        {P(u"Data\\NewDir\\New.TXT"), S("Data/NewDir/New.TXT")},                   // new names keep their spelling
        {P(u"DATA\\Missing\\default.ini"), S("Data/Missing/default.ini")},         // nothing below a missing folder
        {P(u"data\\\\\\default.ini"), S("Data/Default.ini")},                      // repeated separators collapse
        {P(u"data\\"), S("Data/")},                                                // a final separator stays
        {P(u"data\\..\\DATA\\.\\default.ini"), S("Data/../Data/./Default.ini")},
    };
    for (const Row& R : Rows)
        EXPECT_EQ(plat::ToSystemPath(R.Given), R.Expected) << plat::ToUtf8(R.Given);
    // A null path is accepted and gives the same empty result as an empty one.
    EXPECT_EQ(plat::ToSystemPath(static_cast<const char16_t*>(nullptr)), "");
    EXPECT_EQ(plat::ToSystemPath(u""), "");
}

TEST_F(PlatformFiles, ExactSpellingWinsOverCaseVariants)
{
    // Both files have to exist side by side, so this test needs a file system that tells case
    // apart.
    MakeFile("a.txt", "lower");
    MakeFile("A.txt", "upper");
    EXPECT_EQ(plat::ToSystemPath(P(u"a.txt")), S("a.txt"));
    EXPECT_EQ(plat::ToSystemPath(P(u"A.txt")), S("A.txt"));
    // Both names fit when case is ignored. A.txt is the smaller, as 'A' is 0x41 and 'a' is 0x61,
    // so the result does not depend on the order in which the folder is read.
    EXPECT_EQ(plat::ToSystemPath(P(u"a.TXT")), S("A.txt")); // no exact match: the smallest name
}

TEST_F(PlatformFiles, WriteReadSeekAndSize)
{
    std::filesystem::create_directories(S("Logs"));
    plat::File Out = plat::File::OpenForWriting(P(u"LOGS\\Game.log").c_str());
    ASSERT_TRUE(Out.IsOpen()) << Out.LastError();
    // The bytes filled in below repeat only every 256 positions, so lost or shifted data shows up
    // in the comparison.
    std::vector<char> Data(1 << 20);
    for (size_t I = 0; I < Data.size(); ++I)
        Data[I] = char(I * 7 + 3);
    ASSERT_TRUE(Out.Write(Data.data(), Data.size()));
    EXPECT_EQ(Out.Tell(), int64_t(Data.size()));
    // Seeking back and writing overwrites in place.
    ASSERT_TRUE(Out.Seek(0));
    ASSERT_TRUE(Out.Write("HEAD", 4));
    EXPECT_EQ(Out.Size(), int64_t(Data.size()));
    EXPECT_TRUE(Out.Flush());
    EXPECT_TRUE(Out.Close());
    // Writing after Close fails and leaves the reason in LastError; it does not crash or reopen
    // the file.
    EXPECT_FALSE(Out.Write("x", 1));
    EXPECT_EQ(Out.LastError(), EBADF);

    plat::File In = plat::File::OpenForReading(P(u"logs\\GAME.LOG").c_str());
    ASSERT_TRUE(In.IsOpen());
    EXPECT_EQ(In.Size(), int64_t(Data.size()));
    // Room for 100 bytes more than the file holds, so the read has to return the true count and
    // not the count asked for.
    std::vector<char> Back(Data.size() + 100);
    EXPECT_EQ(In.Read(Back.data(), Back.size()), int64_t(Data.size())); // short at the end
    EXPECT_EQ(std::string(Back.data(), 4), "HEAD");
    EXPECT_TRUE(std::equal(Data.begin() + 4, Data.end(), Back.begin() + 4));
    // At the end of the file a read returns 0, which is not an error.
    EXPECT_EQ(In.Read(Back.data(), 10), 0);
    // Six bytes before the end, then two forward, leaves four bytes for the read of 100 below.
    ASSERT_TRUE(In.Seek(-6, plat::SeekOrigin::End));
    EXPECT_EQ(In.Tell(), int64_t(Data.size()) - 6);
    ASSERT_TRUE(In.Seek(2, plat::SeekOrigin::Current));
    EXPECT_EQ(In.Read(Back.data(), 100), 4);
    // A position before the start of the file is refused with EINVAL.
    EXPECT_FALSE(In.Seek(-1));
    EXPECT_EQ(In.LastError(), EINVAL);

    plat::File Moved = std::move(In);
    // The open file now belongs to Moved alone. If In still counted as open, both destructors
    // would close the same descriptor.
    EXPECT_FALSE(In.IsOpen());
    EXPECT_TRUE(Moved.IsOpen());
}

TEST_F(PlatformFiles, OpenModes)
{
    MakeFile("Save.dat", "0123456789");
    {
        // Append keeps the contents, starts at the end, and may seek back.
        plat::File F = plat::File::OpenForWriting(P(u"save.DAT").c_str(), plat::FileWrite::Append);
        ASSERT_TRUE(F.IsOpen());
        EXPECT_EQ(F.Tell(), 10);
        ASSERT_TRUE(F.Write("ab", 2));
        // The ten digits and "ab" make 0123456789ab, and the Z then replaces the first character.
        // In the system's own append mode each write goes to the end, so the Z would have landed
        // after the b.
        ASSERT_TRUE(F.Seek(0));
        ASSERT_TRUE(F.Write("Z", 1));
    }
    // F was closed at the end of the block above, so its writes are in the file by now.
    EXPECT_EQ(ReadAll("Save.dat"), "Z123456789ab");

    // SAVE.dat differs from Save.dat only in case, which is enough to count as an existing file.
    // The refusal must also leave its content as it was.
    plat::File Refused = plat::File::OpenForWriting(P(u"SAVE.dat").c_str(), plat::FileWrite::NoReplaceExisting);
    EXPECT_FALSE(Refused.IsOpen());
    EXPECT_EQ(Refused.LastError(), EEXIST);
    EXPECT_EQ(ReadAll("Save.dat"), "Z123456789ab");

    plat::File Created = plat::File::OpenForWriting(P(u"New.dat").c_str(), plat::FileWrite::NoReplaceExisting);
    EXPECT_TRUE(Created.IsOpen());

    {
        // Without a flag an existing file is emptied on opening, before anything is written.
        plat::File Truncated = plat::File::OpenForWriting(P(u"save.dat").c_str());
        ASSERT_TRUE(Truncated.IsOpen());
        EXPECT_EQ(Truncated.Size(), 0);
    }
    EXPECT_EQ(ReadAll("Save.dat"), "");

    plat::File Missing = plat::File::OpenForReading(P(u"nope.dat").c_str());
    EXPECT_FALSE(Missing.IsOpen());
    EXPECT_EQ(Missing.LastError(), ENOENT);
    // The system itself lets a folder be opened for reading, so the file layer has to detect this
    // case and report EISDIR.
    plat::File Folder = plat::File::OpenForReading(plat::FromUtf8(Root).c_str());
    EXPECT_FALSE(Folder.IsOpen());
    EXPECT_EQ(Folder.LastError(), EISDIR);
    plat::File NoFolder = plat::File::OpenForWriting(P(u"Missing\\x.dat").c_str());
    EXPECT_FALSE(NoFolder.IsOpen());
    EXPECT_EQ(NoFolder.LastError(), ENOENT);
}

TEST_F(PlatformFiles, PipesAndDevicesAreNeverWaitedOn)
{
    // A pipe nobody writes to or reads from: opening it the plain way would
    // wait for a peer for ever.
    ASSERT_EQ(mkfifo(S("Pipe.ini").c_str(), 0600), 0);
    plat::File Reader = plat::File::OpenForReading(P(u"Pipe.ini").c_str());
    EXPECT_FALSE(Reader.IsOpen());
    EXPECT_EQ(Reader.LastError(), EINVAL);
    plat::File Writer = plat::File::OpenForWriting(P(u"Pipe.ini").c_str());
    EXPECT_FALSE(Writer.IsOpen());
    // ENXIO is the system's answer when a pipe is opened for writing without waiting and no reader
    // is there.
    EXPECT_EQ(Writer.LastError(), ENXIO);
    // A device is no file to read either; one may still be written to.
    EXPECT_EQ(plat::File::OpenForReading(u"/dev/null").LastError(), EINVAL);
    plat::File Sink = plat::File::OpenForWriting(u"/dev/null", plat::FileWrite::Append);
    ASSERT_TRUE(Sink.IsOpen());
    EXPECT_TRUE(Sink.Write("x", 1));
}

TEST_F(PlatformFiles, ReadOnlyFilesAreProtectedUnlessAsked)
{
    MakeFile("Locked.ini", "keep");
    const std::u16string Locked = P(u"LOCKED.INI");
    EXPECT_FALSE(plat::IsReadOnly(Locked.c_str()));
    ASSERT_TRUE(plat::SetReadOnly(Locked.c_str(), true));
    EXPECT_TRUE(plat::IsReadOnly(Locked.c_str()));

    plat::File Refused = plat::File::OpenForWriting(Locked.c_str());
    EXPECT_FALSE(Refused.IsOpen());
    EXPECT_EQ(Refused.LastError(), EACCES);
    // On POSIX, removing or replacing a file depends on the rights of its folder, not on those of
    // the file. The protection checked here and in the rename below therefore has to come from the
    // file layer.
    EXPECT_FALSE(plat::RemoveFile(Locked.c_str()));
    EXPECT_EQ(errno, EACCES);
    MakeFile("Other.ini", "other");
    EXPECT_FALSE(plat::RenameFile(P(u"Other.ini").c_str(), Locked.c_str(), true));
    EXPECT_EQ(errno, EACCES);
    EXPECT_EQ(ReadAll("Locked.ini"), "keep");

    {
        plat::File Forced = plat::File::OpenForWriting(Locked.c_str(), plat::FileWrite::EvenIfReadOnly);
        ASSERT_TRUE(Forced.IsOpen());
        EXPECT_FALSE(plat::IsReadOnly(Locked.c_str()));
    }
    // Opening with EvenIfReadOnly took the mark off and left it off, so it is set again before the
    // forced removal is tried.
    ASSERT_TRUE(plat::SetReadOnly(Locked.c_str(), true));
    EXPECT_TRUE(plat::RemoveFile(Locked.c_str(), true));
    EXPECT_FALSE(plat::FileExists(Locked.c_str()));
    // Force overrides the read-only mark only: a file that is already gone still fails, with
    // ENOENT.
    EXPECT_FALSE(plat::RemoveFile(Locked.c_str(), true));
    EXPECT_EQ(errno, ENOENT);
}

TEST_F(PlatformFiles, SizesTimesAndExistence)
{
    MakeFile("Five.bin", "12345");
    std::filesystem::create_directories(S("Folder"));
    EXPECT_EQ(plat::GetFileSize(P(u"five.BIN").c_str()), 5);
    // -1 marks a missing file and also a folder, as 0 is the valid size of an empty file.
    EXPECT_EQ(plat::GetFileSize(P(u"missing").c_str()), -1);
    EXPECT_EQ(plat::GetFileSize(P(u"FOLDER").c_str()), -1);
    EXPECT_TRUE(plat::FileExists(P(u"FIVE.bin").c_str()));
    EXPECT_FALSE(plat::FileExists(P(u"folder").c_str()));
    EXPECT_TRUE(plat::DirectoryExists(P(u"folder").c_str()));
    EXPECT_FALSE(plat::DirectoryExists(P(u"five.bin").c_str()));

    // Sunday 29 February 2004, 13:45:30.25 UTC on the 100 ns scale from 1601.
    const timespec Times[2] = {{1078062330, 250000000}, {1078062330, 250000000}};
    ASSERT_EQ(utimensat(AT_FDCWD, S("Five.bin").c_str(), Times, 0), 0);
    // The seconds become 100 ns steps by a factor of 10,000,000, and the quarter second adds
    // 2,500,000 of them. The constant then moves the start from 1970 to 1601.
    EXPECT_EQ(plat::GetFileModificationTime(P(u"Five.bin").c_str()),
              1078062330LL * 10'000'000 + 2'500'000 + plat::FileTimeOfUnixEpoch);
    // A missing file gives time 0 here, unlike the -1 that the size call returns.
    EXPECT_EQ(plat::GetFileModificationTime(P(u"missing").c_str()), 0);
    EXPECT_EQ(plat::GetFileSize(nullptr), -1);
}

TEST_F(PlatformFiles, RenameRefusesOrReplacesAtomically)
{
    MakeFile("From.txt", "from");
    MakeFile("To.txt", "to");
    // With the last argument false an existing target is not replaced, even when it is named in
    // another case. Both files have to survive the refusal.
    EXPECT_FALSE(plat::RenameFile(P(u"from.txt").c_str(), P(u"TO.TXT").c_str(), false));
    EXPECT_EQ(errno, EEXIST);
    EXPECT_EQ(ReadAll("From.txt"), "from");
    EXPECT_EQ(ReadAll("To.txt"), "to");

    EXPECT_TRUE(plat::RenameFile(P(u"from.txt").c_str(), P(u"TO.TXT").c_str(), true));
    EXPECT_EQ(ReadAll("To.txt"), "from");
    EXPECT_FALSE(std::filesystem::exists(S("From.txt")));

    EXPECT_TRUE(plat::RenameFile(P(u"to.txt").c_str(), P(u"Fresh.txt").c_str(), false));
    EXPECT_EQ(ReadAll("Fresh.txt"), "from");
    EXPECT_FALSE(plat::RenameFile(P(u"to.txt").c_str(), P(u"Other.txt").c_str(), false));
    EXPECT_EQ(errno, ENOENT);

    // A change of case only renames the entry to the new spelling.
    EXPECT_TRUE(plat::RenameFile(P(u"fresh.txt").c_str(), P(u"FRESH.txt").c_str(), false));
    // FRESH.txt already matches Fresh.txt when case is ignored, yet the entry must neither count
    // as an existing target nor keep its old spelling. A listing with this single name shows both.
    EXPECT_EQ(plat::ListDirectory(P(u"*").c_str(), true, true), std::vector<std::u16string>{u"FRESH.txt"});

    // Folders move as well.
    std::filesystem::create_directories(S("Dir/Sub"));
    EXPECT_TRUE(plat::RenameFile(P(u"dir").c_str(), P(u"Moved").c_str(), false));
    EXPECT_TRUE(std::filesystem::is_directory(S("Moved/Sub")));
}

TEST_F(PlatformFiles, FoldersAndTrees)
{
    EXPECT_TRUE(plat::MakeDirectory(P(u"One").c_str()));
    EXPECT_TRUE(plat::MakeDirectory(P(u"ONE").c_str())); // already there (in another case)
    // MakeDirectory creates one level only. Two is missing, so Three cannot be made;
    // MakeDirectoryTree below creates the levels between.
    EXPECT_FALSE(plat::MakeDirectory(P(u"Two\\Three").c_str()));
    EXPECT_EQ(errno, ENOENT);

    // Existing levels are reused: one resolves to One, and only Two and Three are created. The
    // final separator does no harm.
    EXPECT_TRUE(plat::MakeDirectoryTree(P(u"one\\Two\\Three\\").c_str()));
    EXPECT_TRUE(std::filesystem::is_directory(S("One/Two/Three")));
    EXPECT_TRUE(plat::MakeDirectoryTree(P(u"ONE\\two").c_str()));
    // The existing folder was reused, and no second one appeared beside it under the other
    // spelling.
    EXPECT_FALSE(std::filesystem::exists(S("ONE")));

    MakeFile("One/Plain");
    // Only a folder counts as already there. A plain file of that name makes the call fail, and a
    // path that leads through the file gives ENOTDIR.
    EXPECT_FALSE(plat::MakeDirectory(P(u"one\\plain").c_str()));
    EXPECT_FALSE(plat::MakeDirectoryTree(P(u"one\\plain\\Deeper").c_str()));
    EXPECT_EQ(errno, ENOTDIR);
    EXPECT_FALSE(plat::MakeDirectoryTree(u""));

    // Folders are removed only when empty, so the call fails as long as Three is inside Two and
    // deletes nothing.
    EXPECT_FALSE(plat::RemoveDirectory(P(u"one\\two").c_str())); // not empty
    EXPECT_TRUE(plat::RemoveDirectory(P(u"one\\two\\three").c_str()));
    EXPECT_FALSE(std::filesystem::exists(S("One/Two/Three")));
    EXPECT_FALSE(plat::RemoveFile(P(u"one\\two").c_str()));
    EXPECT_EQ(errno, EISDIR);
}

TEST_F(PlatformFiles, ListingMatchesPatternsAndKinds)
{
    std::filesystem::create_directories(S("Maps/Sub.dir"));
    std::filesystem::create_directories(S("Maps/Other"));
    MakeFile("Maps/b.map");
    MakeFile("Maps/A.MAP");
    MakeFile("Maps/c.txt");
    MakeFile("Maps/NoExtension");
    using Names = std::vector<std::u16string>;

    // The two flags ask for files and for folders, in that order. Results are bare names as spelt
    // on disk, without the folder part.
    EXPECT_EQ(plat::ListDirectory(P(u"MAPS\\*.map").c_str(), true, false), (Names{u"A.MAP", u"b.map"}));
    // Names are sorted without regard to case: in plain byte order NoExtension would come before
    // b.map, because capital letters have smaller codes.
    EXPECT_EQ(plat::ListDirectory(P(u"maps\\*.*").c_str(), true, false),
              (Names{u"A.MAP", u"b.map", u"c.txt", u"NoExtension"}));
    EXPECT_EQ(plat::ListDirectory(P(u"maps\\*").c_str(), false, true), (Names{u"Other", u"Sub.dir"}));
    // Four files and two folders; the entries . and .. are not listed.
    EXPECT_EQ(plat::ListDirectory(P(u"maps\\*.*").c_str(), true, true).size(), 6u);
    EXPECT_EQ(plat::ListDirectory(P(u"maps\\C.TXT").c_str(), true, true), (Names{u"c.txt"}));
    EXPECT_TRUE(plat::ListDirectory(P(u"maps\\*.map").c_str(), false, true).empty());
    EXPECT_TRUE(plat::ListDirectory(P(u"Missing\\*").c_str(), true, true).empty());
    // Nothing follows the separator, so there is no pattern and the result is empty. It is not
    // taken as a request for the whole folder.
    EXPECT_TRUE(plat::ListDirectory(P(u"maps\\").c_str(), true, true).empty());
    EXPECT_TRUE(plat::ListDirectory(nullptr, true, true).empty());
}

TEST_F(PlatformFiles, WorkingDirectoryAndRelativePaths)
{
    // The working directory belongs to the whole process, so it is saved here and put back at the
    // end. Otherwise later tests would start in a folder that TearDown has deleted.
    const std::u16string Before = plat::GetWorkingDirectory();
    ASSERT_FALSE(Before.empty());
    std::filesystem::create_directories(S("System"));
    MakeFile("Packages.ini", "p");

    ASSERT_TRUE(plat::SetWorkingDirectory(P(u"SYSTEM").c_str()));
    EXPECT_EQ(plat::GetWorkingDirectory(), plat::FromUtf8(S("System")));
    // The current folder is now System, so .. leads to the root of the test. The result stays
    // relative, and only the spelling of the name is corrected.
    EXPECT_EQ(plat::ToSystemPath(u"..\\packages.INI"), "../Packages.ini");
    EXPECT_EQ(plat::GetFileSize(u"..\\PACKAGES.ini"), 1);
    EXPECT_EQ(plat::ListDirectory(u"..\\*.ini", true, false), std::vector<std::u16string>{u"Packages.ini"});
    EXPECT_FALSE(plat::SetWorkingDirectory(u"no such folder"));
    ASSERT_TRUE(plat::SetWorkingDirectory(Before.c_str()));
}
