// The key store that stands for the registry, and the common data folder.

#include "platform/win32/Registry.h"
#include "platform/win32/SharedDataFolder.h"
#include "platform/win32/TextConvert.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace fs = std::filesystem;
using plat::ERegistryRoot;

namespace
{

// Gives each test an empty store file in a folder of its own. The file is not created here, so a
// test starts with no keys at all.
class RegistryTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::string Template = (fs::temp_directory_path() / "plat_registry_XXXXXX").string();
        // mkdtemp replaces the six X characters in place, so the folder's real name is in Template
        // only after this call.
        ASSERT_NE(mkdtemp(Template.data()), nullptr);
        Root = Template;
        plat::SetRegistryFileForTests(plat::FromUtf8((Root / "Registry.txt").string()));
    }
    void TearDown() override
    {
        // Both settings live outside the fixture. Left in place, they would point later tests at a
        // folder that is about to be removed.
        plat::SetRegistryFileForTests(u"");
        plat::SetCommonDataFolder(u"");
        std::error_code Ignored;
        fs::remove_all(Root, Ignored);
    }
    std::u16string Query(ERegistryRoot Root_, const char16_t* Key, const char16_t* Name)
    {
        // The result of the query is ignored on purpose: a failed lookup leaves this marker in
        // place, which tells an absent value from one that is present but empty.
        std::u16string Value = u"<missing>";
        plat::RegistryQueryText(Root_, Key, Name, Value);
        return Value;
    }
    std::string StoreText() const
    {
        std::ifstream In(Root / "Registry.txt", std::ios::binary);
        std::stringstream Text;
        Text << In.rdbuf();
        return Text.str();
    }

    fs::path Root;
};

} // namespace

TEST_F(RegistryTest, TextValuesLiveUnderKeysOfEachRoot)
{
    const char16_t* Key = u"Software\\Corvane\\Marrowgate";
    EXPECT_FALSE(plat::RegistryKeyExists(ERegistryRoot::LocalMachine, Key));
    // A value needs its key.
    EXPECT_FALSE(plat::RegistrySetText(ERegistryRoot::LocalMachine, Key, u"LastPlayerName", u"Alice"));
    ASSERT_TRUE(plat::RegistryCreateKey(ERegistryRoot::LocalMachine, Key));
    ASSERT_TRUE(plat::RegistryCreateKey(ERegistryRoot::LocalMachine, Key)); // existing: fine
    // Creating Software\Corvane\Marrowgate makes the keys above it exist too, and a lookup ignores
    // case.
    EXPECT_TRUE(plat::RegistryKeyExists(ERegistryRoot::LocalMachine, u"software\\CORVANE"));
    EXPECT_FALSE(plat::RegistryKeyExists(ERegistryRoot::CurrentUser, Key));
    EXPECT_EQ(Query(ERegistryRoot::LocalMachine, Key, u"LastPlayerName"), u"<missing>");

    ASSERT_TRUE(plat::RegistrySetText(ERegistryRoot::LocalMachine, Key, u"LastPlayerName", u"Alice"));
    // Another case and a trailing backslash still reach the same key and value, so this replaces
    // Alice instead of adding a second entry.
    ASSERT_TRUE(plat::RegistrySetText(ERegistryRoot::LocalMachine, u"SOFTWARE\\corvane\\MARROWGATE\\",
                                      u"lastplayername", u"Bob"));
    EXPECT_EQ(Query(ERegistryRoot::LocalMachine, Key, u"LastPlayerName"), u"Bob");
    EXPECT_EQ(Query(ERegistryRoot::CurrentUser, Key, u"LastPlayerName"), u"<missing>");
    // The file keeps the spelling used first, for the key and for the value name, and takes only
    // the new text. Each backslash of the key path is doubled in the file.
    EXPECT_NE(StoreText().find("[LocalMachine\\\\Software\\\\Corvane\\\\Marrowgate]\nLastPlayerName=Bob\n"),
              std::string::npos)
        << StoreText();
}

TEST_F(RegistryTest, AnyTextSurvivesTheStore)
{
    const char16_t* Key = u"Software\\Test";
    ASSERT_TRUE(plat::RegistryCreateKey(ERegistryRoot::CurrentUser, Key));
    // Each text holds something the line format uses itself or could lose: an equals sign,
    // brackets, a backslash, line breaks, a zero. The explicit length 11 counts four letters, the
    // zero and six letters; without it the string would end at the zero.
    const std::u16string Texts[] = {
        u"", u"a=b", u"[x]", u"back\\slash", u"two\nlines\r\n", std::u16string(u"zero\0inside", 11), u"Zo\u00eb \u4e2d",
    };
    int Index = 0;
    for (const std::u16string& Text : Texts)
    {
        // The names run Value=A, Value=B and so on, so the equals sign inside a name must be told
        // from the one that separates name and text.
        const std::u16string Name = u"Value=" + std::u16string(1, char16_t(u'A' + Index++));
        ASSERT_TRUE(plat::RegistrySetText(ERegistryRoot::CurrentUser, Key, Name, Text));
        std::u16string Read;
        ASSERT_TRUE(plat::RegistryQueryText(ERegistryRoot::CurrentUser, Key, Name, Read));
        EXPECT_EQ(Read, Text);
    }
}

TEST_F(RegistryTest, ADamagedStoreLosesOnlyWhatDoesNotParse)
{
    {
        // The inner block closes the stream, so the damaged bytes are on file before the first
        // query.
        std::ofstream Out(Root / "Registry.txt", std::ios::binary);
        Out << "orphan=1\n[LocalMachine\\\\K]\nGood=yes\nno equals sign\n[broken\nAfter=kept\n"
               "\xff\xfe=\n[CurrentUser\\\\Other]\r\nWindows=line\r\n";
    }
    EXPECT_EQ(Query(ERegistryRoot::LocalMachine, u"K", u"Good"), u"yes");
    // The unclosed [broken line is dropped without ending the section before it, so After still
    // belongs to K.
    EXPECT_EQ(Query(ERegistryRoot::LocalMachine, u"K", u"After"), u"kept");
    // The orphan line stands before any section and so belongs to no key.
    EXPECT_EQ(Query(ERegistryRoot::LocalMachine, u"K", u"orphan"), u"<missing>");
    EXPECT_EQ(Query(ERegistryRoot::CurrentUser, u"Other", u"Windows"), u"line");
    // A store that is no text at all reads as empty and is replaced on the next write.
    {
        std::ofstream Out(Root / "Registry.txt", std::ios::binary);
        // The length 5 is needed because the text begins with zeros and would otherwise be taken
        // as empty.
        Out << std::string("\0\0\0\x80\x81", 5);
    }
    EXPECT_FALSE(plat::RegistryKeyExists(ERegistryRoot::LocalMachine, u"K"));
    EXPECT_TRUE(plat::RegistryCreateKey(ERegistryRoot::LocalMachine, u"K"));
    EXPECT_TRUE(plat::RegistrySetText(ERegistryRoot::LocalMachine, u"K", u"Fresh", u"1"));
    EXPECT_EQ(Query(ERegistryRoot::LocalMachine, u"K", u"Fresh"), u"1");
}

TEST_F(RegistryTest, TheCommonDataFolderIsMadeWhereItIsConfigured)
{
    // With no store file named, the store falls back to the common data folder, which the rest of
    // this test moves about.
    plat::SetRegistryFileForTests(u"");
    const fs::path Configured = Root / "machine" / "data";
    plat::SetCommonDataFolder(plat::FromUtf8(Configured.string() + "/"));
    // The trailing slash is dropped from the reported folder, and both missing levels, machine and
    // data, are created by the call.
    EXPECT_EQ(plat::GetCommonDataFolder(), plat::FromUtf8(Configured.string()));
    EXPECT_TRUE(fs::is_directory(Configured));
    // The store lives in it.
    ASSERT_TRUE(plat::RegistryCreateKey(ERegistryRoot::LocalMachine, u"K"));
    EXPECT_TRUE(fs::exists(Configured / "Registry.txt"));

    // A folder that cannot be made gives none, and the store is not written.
    {
        // A plain file in the place of a parent folder makes creating the data folder below it
        // fail.
        std::ofstream(Root / "plain") << "x";
    }
    plat::SetCommonDataFolder(plat::FromUtf8((Root / "plain" / "data").string()));
    EXPECT_TRUE(plat::GetCommonDataFolder().empty());
    EXPECT_FALSE(plat::RegistryCreateKey(ERegistryRoot::LocalMachine, u"K"));

    // Without a configured folder, the environment names it.
    plat::SetCommonDataFolder(u"");
    const char* Saved = std::getenv("MARROWGATE_DATA_HOME");
    // The text is copied because a later setenv may invalidate the pointer that getenv returned.
    const std::string SavedValue = Saved ? Saved : "";
    setenv("MARROWGATE_DATA_HOME", (Root / "env").string().c_str(), 1);
    EXPECT_EQ(plat::GetCommonDataFolder(), plat::FromUtf8((Root / "env").string()));
    setenv("MARROWGATE_DATA_HOME", "relative/path", 1); // not absolute: the data home instead
    const char* DataHome = std::getenv("XDG_DATA_HOME");
    const std::string SavedHome = DataHome ? DataHome : "";
    setenv("XDG_DATA_HOME", (Root / "xdg").string().c_str(), 1);
    // The program's own folder name is added below the shared data home, whereas
    // MARROWGATE_DATA_HOME is used exactly as given.
    EXPECT_EQ(plat::GetCommonDataFolder(), plat::FromUtf8((Root / "xdg" / "marrowgate").string()));
    // A variable that was unset before is unset again, since an empty value is not the same as
    // none.
    if (DataHome)
        setenv("XDG_DATA_HOME", SavedHome.c_str(), 1);
    else
        unsetenv("XDG_DATA_HOME");
    if (Saved)
        setenv("MARROWGATE_DATA_HOME", SavedValue.c_str(), 1);
    else
        unsetenv("MARROWGATE_DATA_HOME");
}
