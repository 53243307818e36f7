// The Windows client's settings and viewports, and the viewport's window
// and resolution commands.

#include "WindowsClientTestSupport.h"

#include "engine/Engine.h"
#include "engine/ViewportCommandQueue.h"
#include "object/objects/ObjectTable.h"
#include "object/objects/Package.h"
#include "platform/win32/InputState.h"
#include "platform/win32/WindowState.h"
#include "platform/win32/WindowSystem.h"

using namespace plat;

namespace
{
// The command's output lines.
std::vector<std::u16string> RunCommand(UWindowsViewport& Viewport, const char16_t* Command)
{
    // The check on the result sits here, so each command run through this helper must also report
    // itself as handled.
    FLineLog Output;
    EXPECT_EQ(Viewport.Exec(Command, Output), 1);
    return Output.Lines;
}
} // namespace

TEST_F(WindowsClientTest, InitClampsTheDisplaySettingsAndDefaultResWins)
{
    // The switch has to be on the command line before Init runs. The client is made by hand here
    // so that out-of-range settings can be put in first.
    SetCommandLine(u"-defaultres");
    Client = static_cast<UWindowsClient*>(
        UObject::MakeObject(UWindowsClient::StaticClass(), GetTransientPackage(), FName(), 0));
    Client->Gamma = 3.0f;
    Client->Contrast = -1.0f;
    Client->Brightness = 0.25f;
    Client->WindowedViewportX = 1024;
    Client->FullscreenViewportY = 1200;
    Client->Init(nullptr);
    // Gamma 3.0 comes down to 2.5 and contrast -1.0 up to 0.0, while brightness 0.25 is in range
    // and stays.
    EXPECT_EQ(Client->Gamma, 2.5f);
    EXPECT_EQ(Client->Contrast, 0.0f);
    EXPECT_EQ(Client->Brightness, 0.25f);
    // The switch beats the stored sizes: 1024 and 1200 are replaced, and both modes end at
    // 640x480.
    EXPECT_EQ(Client->WindowedViewportX, 640);
    EXPECT_EQ(Client->WindowedViewportY, 480);
    EXPECT_EQ(Client->FullscreenViewportX, 640);
    EXPECT_EQ(Client->FullscreenViewportY, 480);
    EXPECT_EQ(GWindowsClient, Client);
    // The five atoms exist while the client does.
    for (ATOM Atom : Client->HotKeyAtoms)
        EXPECT_NE(Atom, 0);
}

TEST_F(WindowsClientTest, AnOpenedViewportHasItsWindowEvenWidthAndTitle)
{
    OpenViewport();
    const HWND Window = Viewport->GetWindow();
    ASSERT_TRUE(IsWindow(Window));
    EXPECT_EQ(Viewport->WindowState, VWS_Created);
    EXPECT_EQ(Client->GetCurrentViewport(), Viewport);
    char16_t Title[64];
    GetWindowTextW(Window, Title, 64);
    EXPECT_EQ(std::u16string(Title), u"Marrowgate X");
    RECT ClientArea;
    GetClientRect(Window, ClientArea);
    EXPECT_EQ(ClientArea.right, 640);
    EXPECT_EQ(ClientArea.bottom, 480);

    // An odd width is rounded up, not down: 801 becomes 802. The handle taken earlier is still
    // used, so reopening must resize the same window.
    Viewport->OpenWindowEx(nullptr, false, 801, 600, -1, -1);
    GetClientRect(Window, ClientArea);
    EXPECT_EQ(ClientArea.right, 802);
    EXPECT_EQ(Viewport->SizeX, 802);
}

TEST_F(WindowsClientTest, AViewportWhoseWindowWasDestroyedFromOutsideGoesAtTheNextRepaint)
{
    OpenViewport();
    ASSERT_EQ(Client->Viewports.Num(), 1);
    DestroyWindow(Viewport->GetWindow());
    EXPECT_EQ(Client->Viewports.Num(), 1); // never from inside the window's own message
    Client->RepaintViewports();
    EXPECT_EQ(Client->Viewports.Num(), 0);
    // The repaint has dropped the viewport from the client, so the fixture's pointer to it must
    // not be used again.
    Viewport = nullptr;
}

TEST_F(WindowsClientTest, TheResolutionCommandsAnswerAndAskTheDevice)
{
    OpenViewport();
    EXPECT_EQ(RunCommand(*Viewport, u"GETCURRENTRES"), (std::vector<std::u16string>{u"640x480"}));
    EXPECT_EQ(RunCommand(*Viewport, u"GETCOLORDEPTHS"), (std::vector<std::u16string>{u"32"}));
    // Zero colour bytes means no depth is set, and the answer is then 16 rather than 0.
    Viewport->ColorBytes = 0;
    EXPECT_EQ(RunCommand(*Viewport, u"GETCURRENTCOLORDEPTH"), (std::vector<std::u16string>{u"16"}));
    // Written in lower case on purpose: commands match whatever their case.
    EXPECT_EQ(RunCommand(*Viewport, u"getcurrentrenderdevice"),
              (std::vector<std::u16string>{u"Engine.ModeRecordingDevice"}));

    struct FCase
    {
        const char16_t* Command;
        // ColorBytes is the depth divided by 8, so x32 gives 4 and x16 gives 2; it is 0 when the
        // command names no depth. Keep is 1 for SETRES and 0 for TEMPSETRES.
        int32_t Width, Height, Fullscreen, ColorBytes, Keep;
    };
    const FCase Cases[] = {
        {u"SETRES 800x600", 800, 600, 0, 0, 1},
        {u"SETRES 1024x768x32f", 1024, 768, 1, 4, 1},
        {u"SETRES 1024x768x16w", 1024, 768, 0, 2, 1},
        {u"SETRES 1024x768f", 1024, 768, 0, 0, 1}, // the letter counts only behind a depth
        {u"TEMPSETRES 640X480", 640, 480, 0, 0, 0},
    };
    for (const FCase& Case : Cases)
    {
        // The trace wants a narrow string, so the command is copied character by character, which
        // loses nothing for ASCII.
        SCOPED_TRACE(std::string(Case.Command, Case.Command + std::char_traits<char16_t>::length(Case.Command)));
        Device->Modes.clear();
        RunCommand(*Viewport, Case.Command);
        // Exactly one mode request per command. This is an assertion because the next line reads
        // the first entry.
        ASSERT_EQ(Device->Modes.size(), 1u);
        const UModeRecordingDevice::FMode& Mode = Device->Modes[0];
        EXPECT_EQ(Mode.Width, Case.Width);
        EXPECT_EQ(Mode.Height, Case.Height);
        EXPECT_EQ(Mode.Fullscreen, Case.Fullscreen);
        EXPECT_EQ(Mode.ColorBytes, Case.ColorBytes);
        EXPECT_EQ(Mode.Keep, Case.Keep);
    }
    // A full-screen-only viewport asks for full screen whatever the letter.
    Viewport->FullscreenOnly = 1;
    Device->Modes.clear();
    RunCommand(*Viewport, u"SETRES 800x600x16w");
    ASSERT_EQ(Device->Modes.size(), 1u);
    EXPECT_EQ(Device->Modes[0].Fullscreen, 1);
    // Missing numbers ask for nothing.
    Device->Modes.clear();
    // The width is missing here, and a height alone must not reach the device.
    RunCommand(*Viewport, u"SETRES x600");
    EXPECT_TRUE(Device->Modes.empty());
}

TEST_F(WindowsClientTest, TempSetResLeavesTheStoredSizesAsTheyWere)
{
    OpenViewport();
    Client->WindowedViewportX = 1000;
    Client->WindowedViewportY = 700;
    Client->FullscreenViewportX = 1280;
    Client->FullscreenViewportY = 960;
    // The requested size differs from all four stored numbers, so an accidental store would show
    // in the checks below.
    RunCommand(*Viewport, u"TEMPSETRES 1280x1024x32f");
    EXPECT_EQ(Client->WindowedViewportX, 1000);
    EXPECT_EQ(Client->WindowedViewportY, 700);
    EXPECT_EQ(Client->FullscreenViewportX, 1280);
    EXPECT_EQ(Client->FullscreenViewportY, 960);
    // The viewport itself does change size; only the stored settings are left alone.
    EXPECT_EQ(Viewport->SizeX, 1280);
    // SETRES keeps the new size for its mode.
    RunCommand(*Viewport, u"SETRES 800x600x32w");
    // The w picks the windowed pair, so the stored 1000 becomes 800.
    EXPECT_EQ(Client->WindowedViewportX, 800);
}

TEST_F(WindowsClientTest, TheViewportPassesOtherCommandsToTheEngineAndKeepsUnknownOnesUnhandled)
{
    OpenViewport();
    FLineLog Output;
    EXPECT_EQ(Viewport->Exec(u"NOSUCHCOMMAND", Output), 0);
    EXPECT_EQ(Viewport->Exec(u"ENDFULLSCREEN", Output), 1); // windowed: nothing to do

    // A queued command waits for the engine's start-up, then runs once.
    Viewport->QueueCommand(u"GETCURRENTRES", Output);
    // The engine has not started yet, so this read must leave the command in the queue and print
    // nothing.
    Viewport->ReadInput(0.1f);
    EXPECT_TRUE(Output.Lines.empty());
    Engine->StartupState = StartupState_Done;
    Viewport->ReadInput(0.1f);
    // A second read after the command has run: one output line in total proves that it left the
    // queue.
    Viewport->ReadInput(0.1f);
    EXPECT_EQ(Output.Lines, (std::vector<std::u16string>{u"640x480"}));
}

TEST_F(WindowsClientTest, TheClientQueuesCommandsOnItsViewportsForTheLayersAbove)
{
    OpenViewport();
    FLineLog Output;
    // The menus' resolution change: queued now, run once the engine runs.
    EXPECT_TRUE(QueueViewportCommand(Viewport, u"SETRES 1024x768", Output));
    // A null viewport is answered with false, and nothing is queued.
    EXPECT_FALSE(QueueViewportCommand(nullptr, u"SETRES 1024x768", Output));
    Engine->StartupState = StartupState_Done;
    Viewport->ReadInput(0.1f);
    Viewport->ReadInput(0.1f);
    EXPECT_EQ(Viewport->SizeX, 1024);
    EXPECT_EQ(Viewport->SizeY, 768);
}

TEST_F(WindowsClientTest, ForceFeedbackSumsTheRunningPresetsForTheJoystick)
{
    plat::dinput::AttachJoystickForTests(true, 1);
    OpenViewport();
    GViewportShellHooks.WantsForceFeedback = [](UViewport*) { return true; };
    EXPECT_NE(Viewport->StartForceFeedback(1, 255, 0), -2); // 90 percent
    EXPECT_NE(Viewport->StartForceFeedback(5, 255, 0), -2); // 50 percent
    Viewport->UpdateForces();
    // Running presets add up: 90 and 50 percent make 140, which is held at the device's full
    // 10000.
    EXPECT_EQ(plat::dinput::GetJoystickEffectMagnitude(), 10000); // capped
    Viewport->StopForceFeedback(1);
    Viewport->UpdateForces();
    // With preset 1 stopped only the 50 percent one is left, giving 5000. The new sum reaches the
    // joystick through UpdateForces, so it is called again after the stop.
    EXPECT_EQ(plat::dinput::GetJoystickEffectMagnitude(), 5000);
}

TEST_F(WindowsClientTest, FullScreenTakesTheFrameAndTheSwitchingKeysAndTheWindowComesBack)
{
    OpenViewport();
    const HWND Window = Viewport->GetWindow();
    RECT Before;
    // Taken while still windowed, to compare with the position after full screen ends.
    GetWindowRect(Window, Before);
    Viewport->ApplyViewportSize(BLIT_Fullscreen, 1024, 768, true);
    EXPECT_EQ(Viewport->IsFullscreen(), 1);
    // WS_CAPTION covers more than one style bit; a zero result means that none of them is left.
    EXPECT_EQ(GetWindowLongPtrW(Window, GWL_STYLE) & WS_CAPTION, 0);
    EXPECT_TRUE(plat::IsHotKeyRegistered(Window, Client->HotKeyAtoms[HOTKEY_AltTab]));
    EXPECT_TRUE(plat::IsHotKeyRegistered(Window, Client->HotKeyAtoms[HOTKEY_CtrlEsc]));
    EXPECT_EQ(Client->FullscreenViewportX, 1024);
    EXPECT_EQ(GetCapture(), Window);

    // ENDFULLSCREEN acts only once the engine has started up.
    FLineLog Output;
    // The engine is not started, so the command must leave full screen on.
    Viewport->Exec(u"ENDFULLSCREEN", Output);
    EXPECT_EQ(Viewport->IsFullscreen(), 1);
    Engine->StartupState = StartupState_Done;
    Viewport->Exec(u"ENDFULLSCREEN", Output);
    EXPECT_EQ(Viewport->IsFullscreen(), 0);
    EXPECT_NE(GetWindowLongPtrW(Window, GWL_STYLE) & WS_CAPTION, 0);
    // The switching keys are held only during full screen; leaving it must hand Alt+Tab back to
    // the system.
    EXPECT_FALSE(plat::IsHotKeyRegistered(Window, Client->HotKeyAtoms[HOTKEY_AltTab]));
    RECT After;
    GetWindowRect(Window, After);
    EXPECT_EQ(After.left, Before.left); // back where it was
    // The windowed width is stored apart from the full-screen one, so 640 returns although full
    // screen used 1024.
    EXPECT_EQ(Viewport->SizeX, 640);
}
