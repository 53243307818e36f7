// The launcher's console commands: matched as whole words without regard to
// case, handled (also when there is nothing to act on), and what they do to
// the log window without an engine.

#include "Launch/LauncherCommands.h"
#include "Launch/Launcher.h"
#include "core/LogOutput.h"
#include "core/Names.h"
#include "engine/EngineCommandServices.h"
#include "engine/EngineServices.h"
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

TEST_F(LauncherCommands, TheEnginesCommandChainReachesTheHookOnceRouted)
{
    // The engine's own command services, which note what reaches them.
    struct FNoted final : FCommandServices
    {
        int32_t ExecObjectCommand(const char16_t* Command, FLogOutput&) override { return Note(u"Object", Command); }
        int32_t ExecActorPropertyCommand(const char16_t* Command, FLogOutput&) override
        {
            return Note(u"ActorProperty", Command);
        }
        int32_t ExecMemoryCacheCommand(const char16_t* Command, FLogOutput&) override
        {
            return Note(u"MemoryCache", Command);
        }
        int32_t ExecLauncherCommand(const char16_t* Command, FLogOutput&) override
        {
            return Note(u"Launcher", Command);
        }
        int32_t ExecScriptCommand(UObject*, const char16_t* Command, FLogOutput&) override
        {
            return Note(u"Script", Command);
        }
        int32_t Note(const char16_t* Link, const char16_t* Command)
        {
            Seen.push_back(std::u16string(Link) + u": " + Command);
            return 1;
        }
        std::vector<std::u16string> Seen;
    } Engine;
    FCommandServices* const Previous = GEngineServices.Commands;
    FCommandTarget* const PreviousHook = CommandHook;
    GEngineServices.Commands = &Engine;
    RouteLauncherCommandsToHook();
    FCommandServices* const Routed = GEngineServices.Commands;
    ASSERT_NE(Routed, &Engine);
    RouteLauncherCommandsToHook();
    EXPECT_EQ(GEngineServices.Commands, Routed) << "routed once, however often asked";

    // With the hook in place the launcher link is the hook's, and only its:
    // a word it does not know is not handed on to the engine's services.
    CommandHook = &LauncherCommandHook();
    EXPECT_EQ(Routed->ExecLauncherCommand(u"SHOWLOG", Output), 1);
    EXPECT_TRUE(IsWindowVisible(Log->Handle));
    EXPECT_EQ(Routed->ExecLauncherCommand(u"NOSUCHWORD", Output), 0);
    // Every other link goes on to the engine's services.
    EXPECT_EQ(Routed->ExecObjectCommand(u"OBJ LIST", Output), 1);
    EXPECT_EQ(Routed->ExecActorPropertyCommand(u"SET3 A B C", Output), 1);
    EXPECT_EQ(Routed->ExecMemoryCacheCommand(u"DUMPCACHE", Output), 1);
    EXPECT_EQ(Routed->ExecScriptCommand(nullptr, u"Greet", Output), 1);
    // Without the hook (after the launcher's exit) the engine's own answer.
    CommandHook = nullptr;
    EXPECT_EQ(Routed->ExecLauncherCommand(u"HIDELOG", Output), 1);
    EXPECT_TRUE(IsWindowVisible(Log->Handle)) << "the hook did not run";
    EXPECT_EQ(Engine.Seen,
              (std::vector<std::u16string>{u"Object: OBJ LIST", u"ActorProperty: SET3 A B C", u"MemoryCache: DUMPCACHE",
                                           u"Script: Greet", u"Launcher: HIDELOG"}));
    CommandHook = PreviousHook;
    GEngineServices.Commands = Previous;
    if (Previous == Routed)
    {
        // It was routed before (over the engine's services): route it again
        // over them, not over this test's.
        GEngineServices.Commands = &GEngineCommandServices;
        RouteLauncherCommandsToHook();
    }
}
