// The launcher that runs after the game has quit: the text and data actions
// replace each other's flag but keep their contents, a command is started
// once asked (program, parameters, folder), a long command line is cut to
// 512 characters, clearing keeps the folder, and nothing starts without a
// command.

#include "menus/manager/ExitLauncher.h"

#include "core/LogOutput.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
std::vector<std::u16string>& Started()
{
    static std::vector<std::u16string> Calls;
    return Calls;
}

bool RecordStart(const char16_t* Program, const char16_t* Parameters, const char16_t* Folder)
{
    Started().push_back(std::u16string(Program) + u"|" + Parameters + u"|" + (Folder ? Folder : u"(none)"));
    return false;
}

std::u16string Str(const FString& Text)
{
    return std::u16string(*Text);
}

class ExitLauncherTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Started().clear();
        FExitLauncher::SetLaunchFunction(&RecordStart);
        GExitLauncher->ClearActions();
        GExitLauncher->WorkingFolder = FString();
    }
    void TearDown() override
    {
        GExitLauncher->ClearActions();
        GExitLauncher->WorkingFolder = FString();
        FExitLauncher::SetLaunchFunction(nullptr);
    }
};
} // namespace

TEST_F(ExitLauncherTest, TextAndDataActionsTakeEachOthersFlagButKeepTheirContents)
{
    FExitLauncher& L = *GExitLauncher;
    EXPECT_TRUE(L.SetActionText(u"thanks"));
    EXPECT_TRUE(L.HasText);
    const uint8_t Bytes[] = {1, 2, 3};
    EXPECT_TRUE(L.SetActionData(Bytes, 3));
    EXPECT_TRUE(L.HasData);
    EXPECT_FALSE(L.HasText);
    EXPECT_EQ(Str(L.ActionText), u"thanks");
    ASSERT_EQ(L.ActionData.Num(), 3);
    EXPECT_EQ(L.ActionData[2], 3);
    L.SetActionText(u"again");
    EXPECT_FALSE(L.HasData);
    EXPECT_EQ(L.ActionData.Num(), 3);
    // Neither action starts anything.
    L.RunCommand();
    EXPECT_TRUE(Started().empty());
}

TEST_F(ExitLauncherTest, TheCommandStartsInItsFolderAndAPlainCommandForgetsTheFolder)
{
    FExitLauncher& L = *GExitLauncher;
    L.SetCommandInFolder(u"MGDPLauncher.exe -quiet now", u"..\\..\\");
    L.RunCommand();
    L.SetCommand(u"Other.exe");
    EXPECT_TRUE(L.WorkingFolder.IsEmpty());
    L.RunCommand();
    EXPECT_EQ(Started(), (std::vector<std::u16string>{u"MGDPLauncher.exe|-quiet now|..\\..\\", u"Other.exe||(none)"}));

    // Clearing drops the command (nothing more starts) but keeps the folder.
    L.SetCommandInFolder(u"Third.exe", u"Tools");
    L.ClearActions();
    EXPECT_FALSE(L.HasCommand);
    EXPECT_EQ(Str(L.WorkingFolder), u"Tools");
    L.RunCommand();
    EXPECT_EQ(Started().size(), 2u);
}

TEST_F(ExitLauncherTest, ALongCommandLineIsCutTo512Characters)
{
    std::u16string Line = u"Tool.exe ";
    Line.append(600, u'x');
    GExitLauncher->SetCommand(Line.c_str());
    GExitLauncher->RunCommand();
    ASSERT_EQ(Started().size(), 1u);
    // Program "Tool.exe", then 512 - 9 parameter characters, no folder.
    EXPECT_EQ(Started()[0], u"Tool.exe|" + std::u16string(512 - 9, u'x') + u"|(none)");
}

namespace
{
class FLinesLog : public FLogOutput
{
public:
    void WriteWithPrefix(const char16_t*, const char16_t* Text) override { Lines.push_back(Text); }
    void WriteEvent(const char16_t* Text, FName) override { Lines.push_back(Text); }
    std::vector<std::u16string> Lines;
};
} // namespace

TEST_F(ExitLauncherTest, AProgramThatCannotStartIsLoggedOnly)
{
    FLinesLog Log;
    FLogOutput* Saved = GLogOutput;
    GLogOutput = &Log;
    GExitLauncher->SetCommandInFolder(u"MGDPLauncher.exe", u"..\\..\\");
    GExitLauncher->RunCommand();
    GLogOutput = Saved;
    ASSERT_EQ(Log.Lines.size(), 1u);
    EXPECT_NE(Log.Lines[0].find(u"MGDPLauncher.exe"), std::u16string::npos);
}
