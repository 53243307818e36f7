/*
 * Checks reading and writing of INI text against real files. The fixture gives each test its own
 * temporary folder, and its raw helpers put exact bytes in and take exact bytes out, so that line
 * ends and untouched lines can be compared as well as values. Writes are made one after another on
 * the same file, so each expected text builds on the one before it.
 */
#include "platform/win32/ProfileFiles.h"
#include "platform/win32/TextConvert.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace
{

class PlatformProfileFiles : public testing::Test
{
protected:
    void SetUp() override
    {
        std::string Template = (std::filesystem::temp_directory_path() / "mg_profile_XXXXXX").string();
        ASSERT_NE(mkdtemp(Template.data()), nullptr);
        Folder = Template;
        Path = plat::FromUtf8((Folder / "Options.ini").string());
    }
    void TearDown() override
    {
        // With an error code the removal does not throw, so a failed clean-up cannot end the test
        // run.
        std::error_code Error;
        std::filesystem::remove_all(Folder, Error);
    }
    void Write(const std::string& Text)
    {
        // The temporary stream closes at the end of this statement, so the text is on file before
        // the code under test opens it.
        std::ofstream(Folder / "Options.ini", std::ios::binary) << Text;
    }
    std::string Read()
    {
        std::ifstream In(Folder / "Options.ini", std::ios::binary);
        std::stringstream Text;
        Text << In.rdbuf();
        return Text.str();
    }

    std::filesystem::path Folder;
    std::u16string Path;
};

} // namespace

TEST_F(PlatformProfileFiles, ValuesAreFoundWithoutRegardToCaseOrBlanks)
{
    Write("[First]\nKey=1\n[ Second ]\n  Name = \"quoted value\" \n;Key=comment\nEmpty=\n[Second]\nLater=2\n");
    std::string Value;
    EXPECT_TRUE(plat::ReadProfileText(Path.c_str(), "first", "KEY", Value));
    EXPECT_EQ(Value, "1");
    EXPECT_TRUE(plat::ReadProfileText(Path.c_str(), "SECOND", "name", Value));
    EXPECT_EQ(Value, "quoted value");
    EXPECT_TRUE(plat::ReadProfileText(Path.c_str(), "Second", "Empty", Value));
    EXPECT_EQ(Value, "");
    EXPECT_FALSE(plat::ReadProfileText(Path.c_str(), "Second", "Later", Value)); // only the first section counts
    // A line that starts with a semicolon is a comment, even when its exact text is asked for as a
    // key.
    EXPECT_FALSE(plat::ReadProfileText(Path.c_str(), "Second", ";Key", Value));
    EXPECT_FALSE(plat::ReadProfileText(Path.c_str(), "Third", "Key", Value));
    EXPECT_FALSE(plat::ReadProfileText(u"/nonexistent/folder/x.ini", "First", "Key", Value));
}

TEST_F(PlatformProfileFiles, WritesChangeOneLineAndKeepTheRest)
{
    // A new file.
    EXPECT_TRUE(plat::WriteProfileText(Path.c_str(), "Options", "Mode", "ON"));
    EXPECT_EQ(Read(), "[Options]\r\nMode=ON\r\n");

    Write("; comment\n[Options]\nMode=OFF\nOther=x\n\n[Next]\nA=1");
    EXPECT_TRUE(plat::WriteProfileText(Path.c_str(), "OPTIONS", "MODE", "on"));
    // The key is matched without regard to case but rewritten in the caller's spelling. The edited
    // line keeps its bare \n, while the last line, which had no line end, gains \r\n.
    EXPECT_EQ(Read(), "; comment\n[Options]\nMODE=on\nOther=x\n\n[Next]\nA=1\r\n");
    EXPECT_TRUE(plat::WriteProfileText(Path.c_str(), "Options", "Added", "3"));
    // A new key goes after the last value of its section and before the blank line, so the gap to
    // [Next] stays.
    EXPECT_EQ(Read(), "; comment\n[Options]\nMODE=on\nOther=x\nAdded=3\r\n\n[Next]\nA=1\r\n");
    EXPECT_TRUE(plat::WriteProfileText(Path.c_str(), "Last", "B", "2"));
    EXPECT_EQ(Read(), "; comment\n[Options]\nMODE=on\nOther=x\nAdded=3\r\n\n[Next]\nA=1\r\n[Last]\r\nB=2\r\n");

    // A line break in a key or value, or an equals sign in a key, would read back as something
    // else, so these writes are refused.
    EXPECT_FALSE(plat::WriteProfileText(Path.c_str(), "Options", "Bad\nKey", "1"));
    EXPECT_FALSE(plat::WriteProfileText(Path.c_str(), "Options", "Key", "two\nlines"));
    EXPECT_FALSE(plat::WriteProfileText(Path.c_str(), "Options", "A=B", "1"));

    std::filesystem::permissions(Folder / "Options.ini", std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::remove);
    const std::string Before = Read();
    EXPECT_FALSE(plat::WriteProfileText(Path.c_str(), "Options", "Mode", "OFF"));
    EXPECT_EQ(Read(), Before);
    // A refused write must leave no temporary file beside the untouched original.
    EXPECT_FALSE(std::filesystem::exists(Folder / "Options.ini.tmp"));
}
