// The launcher's console commands: matched as whole words without regard to
// case, handled (also when there is nothing to act on), and what they do to
// the log window without an engine.

#include "Launch/LauncherCommands.h"
#include "Launch/Launcher.h"
#include "core/LogOutput.h"
#include "core/Names.h"
#include "platform/win32/WindowState.h"
#include "platform/win32/WindowSystem.h"
#include "window/LogWindow.h"
#include "window/WindowManager.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace plat;

namespace
{

class FLines final : public FLogOutput
{
public:
    void WriteWithPrefix(const char16_t*, const char16_t* Text) override { Lines.emplace_back(Text); }
    void WriteEvent(const char16_t* Text, FName) override { Lines.emplace_back(Text); }
    std::vector<std::u16string> Lines;
};

class LauncherCommands : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!NamesInitialized())
            RegisterBuiltInNames();
        ResetWindowSystemForTests();
        EnsureThreadMessageQueue();
        CreateWindowManager();
        Log = new WLog(FName(), nullptr, nullptr);
        ASSERT_TRUE(Log->OpenWindow(false, false));
        LogWindow = Log;
    }
    void TearDown() override
    {
        LogWindow = nullptr;
        delete Log;
        DestroyWindowManager();
        ResetWindowSystemForTests();
    }
    WLog* Log = nullptr;
    FLines Output;
};

} // namespace

TEST_F(LauncherCommands, ShowAndHideTheLogWindowAsWholeWordsInAnyCase)
{
    FLauncherCommandHook& Hook = LauncherCommandHook();
    EXPECT_EQ(Hook.Exec(u"showlog", Output), 1);
    EXPECT_TRUE(IsWindowVisible(Log->Handle));
    EXPECT_EQ(GetFocus(), Log->Handle);
    EXPECT_EQ(Hook.Exec(u"HideLog", Output), 1);
    EXPECT_FALSE(IsWindowVisible(Log->Handle));
    EXPECT_EQ(Hook.Exec(u"SHOWLOGX", Output), 0); // the word must end there
    EXPECT_FALSE(IsWindowVisible(Log->Handle));
    EXPECT_EQ(Hook.Exec(u"NotALauncherCommand", Output), 0);
}

TEST_F(LauncherCommands, CommandsWithoutAnEngineAnswerButFindNothing)
{
    FLauncherCommandHook& Hook = LauncherCommandHook();
    EXPECT_EQ(Hook.Exec(u"TakeFocus", Output), 1);
    EXPECT_EQ(Hook.Exec(u"EditDefault Class=Engine.Actor", Output), 1);
    EXPECT_EQ(Hook.Exec(u"EditActor Name=Light0", Output), 1);
    EXPECT_EQ(Hook.Exec(u"CopyToClipboard Class=Engine.Pawn", Output), 1);
    EXPECT_EQ(Output.Lines, (std::vector<std::u16string>{u"Missing class", u"Missing class"}));
    Output.Lines.clear();
    // Without the property editor the Advanced Options cannot open; the hook says so.
    EXPECT_EQ(Hook.Exec(u"Preferences", Output), 1);
    ASSERT_EQ(Output.Lines.size(), 1u);
    EXPECT_EQ(Hook.PreferencesWindow, nullptr);
}

TEST_F(LauncherCommands, APreferencesWindowIsReusedUntilItGoes)
{
    FLauncherCommandHook& Hook = LauncherCommandHook();
    static int32_t Opened = 0;
    Opened = 0;
    class WPreferences : public WLog
    {
    public:
        using WLog::WLog;
    };
    static WPreferences* Window = nullptr;
    GLauncherPropertyWindows.OpenPreferences = [](HWND, FWindowNotify* Notify) -> WWindow*
    {
        ++Opened;
        Window = new WPreferences(FName(), nullptr, nullptr);
        Window->Notify = Notify;
        Window->OpenWindow(false, false);
        return Window;
    };
    EXPECT_EQ(Hook.Exec(u"Preferences", Output), 1);
    EXPECT_EQ(Hook.Exec(u"preferences", Output), 1);
    EXPECT_EQ(Opened, 1);
    EXPECT_EQ(Hook.PreferencesWindow, Window);
    delete Window; // the user closes it
    EXPECT_EQ(Hook.PreferencesWindow, nullptr);
    EXPECT_EQ(Hook.Exec(u"Preferences", Output), 1);
    EXPECT_EQ(Opened, 2);
    delete Window;
    GLauncherPropertyWindows = FLauncherPropertyWindows();
}
