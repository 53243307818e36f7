/*
 * Checks how the sound engine keeps its master, partial and language directories, and how it turns
 * a bare file name into a full path. A fixture brings the thread and SndToc modules up before each
 * test and takes them down after it. The first test works on directory strings alone, the second
 * writes small files to a temporary folder and compares resolved paths before and after an SndToc
 * is loaded, and the third counts calls of the language hook. Directories, language and hook
 * outlive a single test, so the tear-down has to clear them.
 */
#include "sound_engine/SoundTestSupport.h"

#include "sound_engine/base/SndThread.h"
#include "sound_engine/io/SndDataDirectories.h"
#include "sound_engine/io/SndToc.h"

#include <gtest/gtest.h>

#include <string>

namespace
{

class SndDataDirectories : public testing::Test
{
protected:
    void SetUp() override
    {
        SND_fn_vInitThreadSnd();
        QuitCriticalSectionTool();
        SND_fn_vQuitCriticalSectionThreadSnd();
        SndTocInit();
        // The final separator matters: the engine refuses a directory without one, and the tests
        // build theirs as Root plus a folder name.
        Root = Folder.Path().string() + "/";
    }
    void TearDown() override
    {
        SND_fn_vDesInitSndData();
        // The hook would otherwise stay set after the test that installed it and count language
        // changes made elsewhere.
        SndSetLanguageChangedHook(nullptr);
        SndTocShutdown();
        SND_fn_vDesInitThreadSnd();
    }

    std::string Master() const
    {
        char Out[SndDirectoryBytes];
        SND_fn_bGetMasterDirectory(Out, sizeof(Out));
        return Out;
    }

    std::string Resolve(const char* Name) const
    {
        char Out[SndDirectoryBytes];
        SND_fn_vResolveFileName(Name, Out, sizeof(Out));
        return Out;
    }

    // The stored form of a directory: every separator a backslash.
    std::string Stored(const std::string& Path) const
    {
        std::string Result = Path;
        for (char& Each : Result)
            if (Each == '/')
                Each = '\\';
        return Result;
    }

    SndTest::FTempFolder Folder;
    std::string Root;
};

// At namespace scope so that the hook's lambda can reach it without a capture.
int LanguageChanges = 0;

} // namespace

TEST_F(SndDataDirectories, DirectoriesAreKeptWithBackslashesAndNeedTheirFinalSeparator)
{
    SndTest::FReportRecorder Reports;
    SND_fn_vSetMasterDirectory("C:/Data/Sound/");
    EXPECT_EQ(Master(), "C:\\Data\\Sound\\");
    SND_fn_vSetMasterDirectory("C:/Data");
    // A refused directory is reported and leaves the former one in force, which the next line
    // checks.
    EXPECT_TRUE(Reports.Has(47, "Error in SND_fn_vSetMasterDirectory : path string must include final \\ or /."));
    EXPECT_EQ(Master(), "C:\\Data\\Sound\\"); // unchanged
    SND_fn_vSetMasterDirectory(nullptr);
    EXPECT_TRUE(Reports.Has(47, "Game send us a NULL pointer string"));
    EXPECT_FALSE(SND_fn_bGetMasterDirectory(nullptr, 10));

    SND_fn_vAddPartialDirectory("D:/Patch/");
    SND_fn_vAddPartialDirectory("d:\\PATCH\\"); // the same, in another case
    SND_fn_vAddPartialDirectory("C:/Data/Sound/"); // the master itself
    SND_fn_vAddPartialDirectory("E:/Extra/");
    SND_fn_vAddPartialDirectory("E:/NoFinal");
    // The count is one more than the partial directories held: D:/Patch/ and E:/Extra/ make 3. The
    // repeat in another case, the master itself and the path without a final separator add
    // nothing.
    EXPECT_EQ(SND_fn_ulGetNumberOfPartialDirectory(), 3u);
    char Out[SndDirectoryBytes];
    ASSERT_TRUE(SND_fn_bGetOnePartialDirectory(0, Out, sizeof(Out)));
    EXPECT_STREQ(Out, "D:\\Patch\\");
    ASSERT_TRUE(SND_fn_bGetOnePartialDirectory(1, Out, sizeof(Out)));
    EXPECT_STREQ(Out, "E:\\Extra\\");
    Reports.Clear();
    // Indexes run over the partial directories alone, so with a count of 3 the last valid index is
    // 1. A loop up to the count would ask for one too many.
    EXPECT_FALSE(SND_fn_bGetOnePartialDirectory(2, Out, sizeof(Out)));
    EXPECT_TRUE(Reports.Has(8, "Partial directory element number is bigger than current number of PArtial directories."));
    EXPECT_FALSE(SND_fn_bGetOnePartialDirectory(0, nullptr, 4));
    EXPECT_TRUE(Reports.Has(8, "Invalid string pointer."));

    // With a language set, its folder under the master or under a partial directory is a data
    // directory too. German fails below because it is not the current language, although its
    // parent is known.
    SND_fn_vSetCurrentLangDirectory("French");
    EXPECT_TRUE(SND_fn_bIsDataDirectory("c:\\data\\sound\\"));
    EXPECT_TRUE(SND_fn_bIsDataDirectory("C:\\Data\\Sound\\FRENCH\\"));
    EXPECT_TRUE(SND_fn_bIsDataDirectory("e:\\extra\\french\\"));
    EXPECT_FALSE(SND_fn_bIsDataDirectory("E:\\Extra\\German\\"));

    SND_fn_vRemovePartialDirectory("d:\\patch\\");
    EXPECT_EQ(SND_fn_ulGetNumberOfPartialDirectory(), 2u);
    SND_fn_vPurgeAllDirectories();
    EXPECT_EQ(Master(), "");
    // Purging drops the master as well, yet the count stays at 1: the extra one does not depend on
    // a master being set.
    EXPECT_EQ(SND_fn_ulGetNumberOfPartialDirectory(), 1u);
    Reports.Clear();
    // A partial directory needs a master first. Without one the call reports and adds nothing, so
    // the order of these calls matters to the game.
    SND_fn_vAddPartialDirectory("D:/Patch/");
    EXPECT_TRUE(Reports.Has(47, "Game has not set the Master Directory."));
    EXPECT_EQ(SND_fn_ulGetNumberOfPartialDirectory(), 1u);
}

TEST_F(SndDataDirectories, BareNamesResolveThroughPartialAndLanguageFoldersByTheToc)
{
    // Each file's content names the folder it lies in, and letter case differs on purpose between
    // the disk, the SndToc and the names asked for.
    Folder.Write("Master/Plain.SB0", std::string("m"));
    Folder.Write("Master/FRENCH/loose.BAO", std::string("m"));
    Folder.Write("Patch2/plain.sb0", std::string("p2"));
    Folder.Write("Patch1/french/VOICE.sb0", std::string("p1"));
    Folder.Write("Patch1/Disk.bao", std::string("p1"));
    SND_fn_vSetMasterDirectory((Root + "Master/").c_str());
    SND_fn_vAddPartialDirectory((Root + "Patch1/").c_str());
    SND_fn_vAddPartialDirectory((Root + "Patch2/").c_str());
    SND_fn_vSetCurrentLanguage("French");

    SndTest::FReportRecorder Reports;
    // No SndToc yet: nothing resolves.
    EXPECT_EQ(Resolve("Plain.SB0"), "Plain.SB0");
    EXPECT_TRUE(Reports.Has(12, "File Plain.SB0 cannot be found in any DataDirectory"));

    // The flag beside each name says whether the file is localised, which decides if the language
    // folder is part of its path. Ghost and Absent are listed but exist nowhere on disk.
    const std::vector<uint8_t> Toc = SndTest::BuildSndToc(
        {{"Plain.SB0", false}, {"Voice.SB0", true}, {"Ghost.SB0", true}, {"Absent.SB0", false}});
    ASSERT_TRUE(SndTocLoad(Toc.data(), Toc.size()));
    Reports.Clear();
    const std::string Master = Stored(Root + "Master/");
    // Expected paths keep the spelling of the caller's name and of the current language, not that
    // of the disk: voice.sb0 is stored as french/VOICE.sb0 but resolves to French\voice.sb0.
    const struct
    {
        const char* Name;
        std::string Path;
    } Cases[] = {
        {"Plain.SB0", Stored(Root + "Patch2/") + "Plain.SB0"},           // the first partial that has it
        {"voice.sb0", Stored(Root + "Patch1/") + "French\\voice.sb0"},    // localised
        {"Ghost.SB0", Master + "French\\Ghost.SB0"},                      // localised, nowhere: the master untested
        {"Absent.SB0", Master + "Absent.SB0"},                            // plain, nowhere: the master untested
        {"Disk.bao", Stored(Root + "Patch1/") + "Disk.bao"},              // not in the SndToc: on disk
        {"Loose.bao", Master + "French\\Loose.bao"},                      // ... in the master's language folder
    };
    for (const auto& Case : Cases)
        EXPECT_EQ(Resolve(Case.Name), Case.Path) << Case.Name;
    // Even Ghost and Absent raise no report, since a name listed in the SndToc falls back to a
    // master path that nobody tests. A name that is neither listed nor on disk comes back
    // unchanged with report 12, as shown next.
    EXPECT_TRUE(Reports.Reports().empty());

    EXPECT_EQ(Resolve("Nowhere.bao"), "Nowhere.bao");
    EXPECT_TRUE(Reports.Has(12, "File Nowhere.bao cannot be found in any DataDirectory"));

    // The output never passes its size.
    char Small[8];
    SND_fn_vResolveFileName("Plain.SB0", Small, sizeof(Small));
    // Eight bytes yield six characters and a terminator, one character less than would fit.
    EXPECT_EQ(std::string(Small).size(), 6u);

    EXPECT_TRUE(SND_fn_bFileNameExist("PLAIN.sb0"));
    EXPECT_TRUE(SND_fn_bFileNameExist("disk.bao"));
    // Existence is tested by bare name in the data directories themselves, so a localised file is
    // not found, although the same name resolves above.
    EXPECT_FALSE(SND_fn_bFileNameExist("Voice.SB0")); // only in a language folder

    char Master1[SndDirectoryBytes];
    // Partial directories are passed over here: plain.SB0 gets its master path though Patch2 holds
    // a copy. Disk.bao is neither in the SndToc nor under the master, so its name comes back as it
    // was given.
    SndResolveInMaster("plain.SB0", Master1, sizeof(Master1));
    EXPECT_EQ(std::string(Master1), Master + "plain.SB0");
    SndResolveInMaster("Disk.bao", Master1, sizeof(Master1));
    EXPECT_STREQ(Master1, "Disk.bao");

    uint8_t Bytes[2] = {};
    // The second argument is the byte count and the last one the offset: one byte at offset 1 of
    // "p2" is '2'. Two bytes from there would pass the end of the file, and that short read counts
    // as a failure.
    EXPECT_TRUE(SND_fn_bLoadDataInMem(Bytes, 1, (Root + "Patch2/plain.sb0").c_str(), 1));
    EXPECT_EQ(Bytes[0], '2');
    EXPECT_FALSE(SND_fn_bLoadDataInMem(Bytes, 2, (Root + "Patch2/plain.sb0").c_str(), 1));
    EXPECT_FALSE(SND_fn_bLoadDataInMem(Bytes, 1, (Root + "Patch2/none").c_str(), 0));
}

TEST_F(SndDataDirectories, ALanguageChangeAsksTheProjectToReload)
{
    LanguageChanges = 0;
    SndSetLanguageChangedHook([] { ++LanguageChanges; });
    SND_fn_vSetCurrentLanguage("English");
    EXPECT_EQ(LanguageChanges, 0); // the first language only sets it
    // Languages are compared without regard to case, so this is no change and the hook stays
    // quiet.
    SND_fn_vSetCurrentLanguage("ENGLISH");
    EXPECT_EQ(LanguageChanges, 0);
    SND_fn_vSetCurrentLanguage("French");
    EXPECT_EQ(LanguageChanges, 1);
    EXPECT_STREQ(SND_fn_csGetCurrentLangDirectory().GetText(), "French");
    // Taking the data module down forgets the language too, so the next one set counts as a first
    // language again.
    SND_fn_vDesInitSndData();
    EXPECT_STREQ(SND_fn_csGetCurrentLangDirectory().GetText(), "");
}
