// The settings store over the launcher's real file service: ini files read,
// changed and written back through a temporary file that replaces the old one.

#include "FileTestSupport.h"

#include "Launch/WindowsFileService.h"
#include "core/SettingsStore.h"

namespace
{

// Runs the settings store against real ini files in a temporary folder. The fixture points the
// global file service at the launcher's one and starts the store with two paths before either file
// exists, so each test writes its files first and the store must pick them up on later use. Tests
// then change values, save, and compare the bytes on disk.
class SettingsOnFileService : public TempFolderTest
{
protected:
    void SetUp() override
    {
        TempFolderTest::SetUp();
        Previous = GFileService;
        GFileService = &GWindowsFileService;
        Store.Startup(P(u"Default.ini").c_str(), P(u"DefUser.ini").c_str());
    }
    void TearDown() override
    {
        // Runs while the launcher's service is still installed and the folder still exists; the
        // steps below undo SetUp in reverse.
        Store.SaveFiles(true);
        GFileService = Previous;
        TempFolderTest::TearDown();
    }

    FFileService* Previous = nullptr;
    FIniSettingsStore Store;
};

} // namespace

TEST_F(SettingsOnFileService, ReadChangeAndWriteBack)
{
    WriteFile("Default.ini", "[Engine.Engine]\r\nLanguage=int\r\n");
    WriteFile("DefUser.ini", "[DefaultPlayer]\r\nName=Player\r\n");
    EXPECT_EQ(std::u16string(Store.ReadText(u"Engine.Engine", u"Language")), u"int");
    EXPECT_EQ(std::u16string(Store.ReadText(u"DefaultPlayer", u"Name", u"User")), u"Player");

    Store.WriteText(u"Engine.Engine", u"Language", u"deu");
    // Team is not in the file yet, so it is expected after Name, inside the same section.
    Store.WriteInt(u"DefaultPlayer", u"Team", 1, u"User");
    ASSERT_TRUE(Store.SaveFiles(false));
    EXPECT_EQ(ReadText("Default.ini"), "[Engine.Engine]\r\nLanguage=deu\r\n\r\n");
    EXPECT_EQ(ReadText("DefUser.ini"), "[DefaultPlayer]\r\nName=Player\r\nTeam=1\r\n\r\n");
    // 'U' sorts before 'a' in byte order, hence DefUser.ini first; the exact list also rules out a
    // leftover temporary file.
    EXPECT_EQ(Entries(), (std::vector<std::string>{"DefUser.ini", "Default.ini"}));
}

TEST_F(SettingsOnFileService, ReadOnlyFileKeepsItsTextAndTheChangesStayPending)
{
    WriteFile("Default.ini", "[S]\r\nK=old\r\n");
    MakeReadOnly("Default.ini");
    Store.WriteText(u"S", u"K", u"new");
    EXPECT_FALSE(Store.SaveFiles(false));
    EXPECT_EQ(ReadText("Default.ini"), "[S]\r\nK=old\r\n");
    EXPECT_EQ(Entries(), (std::vector<std::string>{"Default.ini"})); // no temporary left
    EXPECT_EQ(std::u16string(Store.ReadText(u"S", u"K")), u"new");
    // The key is the same full path that SetUp gave Startup.
    const FSettingsFile* File = Store.GetFiles().FindValue(P(u"Default.ini").c_str());
    ASSERT_NE(File, nullptr);
    EXPECT_TRUE(File->Modified);
    Store.ForgetFile(nullptr); // let the fixture's release go
}
