// Window messages, the buffered mouse and the joystick of a headless
// viewport as the engine's input: key presses and releases with the keypad
// mapping, typed characters, mouse axes, wheel and buttons, joystick
// buttons, axes as buttons and the hat; activation, hot keys and the
// low-level keyboard hook.

#include "WindowsClientTestSupport.h"

#include "core/PlatformServices.h"
#include "engine/EngineGlobals.h"
#include "platform/dinput8/DirectInput.h"
#include "platform/win32/InputState.h"
#include "platform/win32/WindowState.h"
#include "platform/win32/WindowSystem.h"

using namespace plat;
using namespace plat::dinput;

namespace
{
constexpr LPARAM ExtendedKey = LPARAM(1) << 24;
} // namespace

TEST_F(WindowsClientTest, KeyMessagesBecomePressesAndReleasesWithTheKeypadMapping)
{
    OpenViewport();
    struct FCase
    {
        WPARAM Key;
        LPARAM LParam;
        int32_t Reported;
    };
    const FCase Cases[] = {
        {'A', 0, 'A'},
        {VK_UP, 0, int32_t(VK_NUMPAD8)},      // the keypad's 8 with NumLock off
        {VK_UP, ExtendedKey, int32_t(VK_UP)}, // the arrow key itself
        {VK_DELETE, 0, int32_t(VK_DECIMAL)},
        {VK_PRIOR, 0, int32_t(VK_NUMPAD9)},
        {VK_HOME, ExtendedKey, int32_t(VK_HOME)},
    };
    for (const FCase& Case : Cases)
    {
        SCOPED_TRACE(int(Case.Key));
        EXPECT_EQ(Send(WM_KEYDOWN, Case.Key, Case.LParam), 0);
        EXPECT_EQ(Send(WM_KEYUP, Case.Key, Case.LParam), 0);
        EXPECT_EQ(TakeEvents(),
                  (std::vector<FInputRecord>{{Case.Reported, IST_Press, 0.0f}, {Case.Reported, IST_Release, 0.0f}}));
    }
    // A key outside 0..254 is not sent.
    Send(WM_KEYDOWN, 255, 0);
    EXPECT_TRUE(TakeEvents().empty());
    // The system keys arrive the same way.
    Send(WM_SYSKEYDOWN, VK_MENU, 0);
    EXPECT_EQ(TakeEvents(), (std::vector<FInputRecord>{{int32_t(VK_MENU), IST_Press, 0.0f}}));
}

TEST_F(WindowsClientTest, TypedCharactersGoToTheEngineExceptEnter)
{
    OpenViewport();
    EXPECT_EQ(Send(WM_CHAR, u'x', 0), 0);
    EXPECT_EQ(Send(WM_CHAR, 13, 0), 0);
    EXPECT_EQ(Engine->Characters, (std::vector<std::pair<int32_t, int32_t>>{{u'x', u'x'}}));
    // Characters from the input method come with key 185.
    Send(WM_IME_COMPOSITION, 0, reinterpret_cast<LPARAM>(u"\u00e9a"));
    EXPECT_EQ(Engine->Characters.back(), (std::pair<int32_t, int32_t>{185, u'a'}));
    EXPECT_EQ(Engine->Characters.size(), 3u);
}

TEST_F(WindowsClientTest, TheBufferedMouseGivesAxesWheelAndButtons)
{
    OpenViewport();
    InjectMouseEvent(DIMOFS_X, 5);
    InjectMouseEvent(DIMOFS_Y, 3);
    InjectMouseEvent(DIMOFS_Z, -120);
    InjectMouseEvent(DIMOFS_BUTTON0, 0x80);
    InjectMouseEvent(DIMOFS_BUTTON0 + 1, 0x80);
    InjectMouseEvent(DIMOFS_BUTTON0, 0);
    Viewport->PollDevices(0, 0.1f);
    EXPECT_EQ(TakeEvents(), (std::vector<FInputRecord>{{228, IST_Axis, 5.0f},
                                                       {229, IST_Axis, -3.0f},
                                                       {231, IST_Axis, -120.0f},
                                                       {237, IST_Press, 0.0f},
                                                       {1, IST_Press, 0.0f},
                                                       {2, IST_Press, 0.0f},
                                                       {1, IST_Release, 0.0f}}));
    // The next frame's input releases the wheel "button".
    Viewport->ReadInput(0.1f);
    const std::vector<FInputRecord> Next = TakeEvents();
    ASSERT_FALSE(Next.empty());
    EXPECT_EQ(Next.front(), (FInputRecord{237, IST_Release, 0.0f}));
    // A reset drops what the device still buffers.
    InjectMouseEvent(DIMOFS_X, 7);
    Viewport->PollDevices(1, 0.0f);
    EXPECT_EQ(PendingMouseEvents(), 0);
}

TEST_F(WindowsClientTest, JoystickButtonsAxesAndHatAreHeldAcrossFrames)
{
    AttachJoystickForTests(true, 2);
    OpenViewport();
    Client->UseJoystick = 1;
    DIJOYSTATE2 State;
    State.rgbButtons[0] = 0x80;
    State.lX = 0;            // pushed to the low end
    State.rgdwPOV[0] = 4500; // right
    SetJoystickStateForTests(State);
    Viewport->PollDevices(0, 0.016f);
    EXPECT_EQ(TakeEvents(),
              (std::vector<FInputRecord>{{200, IST_Press, 0.0f}, {164, IST_Press, 0.0f}, {213, IST_Press, 0.0f}}));
    Viewport->PollDevices(0, 0.016f);
    EXPECT_EQ(TakeEvents(), (std::vector<FInputRecord>{{200, IST_Hold, 0.0f}, {164, IST_Hold, 0.0f}}));

    // Back to rest: the held keys are released; the hat at 31,500 is up (212).
    State.rgbButtons[0] = 0;
    State.lX = 32768;
    State.rgdwPOV[0] = 31500;
    SetJoystickStateForTests(State);
    Viewport->PollDevices(0, 0.016f);
    EXPECT_EQ(
        TakeEvents(),
        (std::vector<FInputRecord>{
            {200, IST_Release, 0.0f}, {164, IST_Release, 0.0f}, {213, IST_Release, 0.0f}, {212, IST_Press, 0.0f}}));
    // An axis at rest gives no axis buttons; the high end presses the high key.
    State.rgdwPOV[0] = 0xFFFFFFFFu;
    State.lY = 65535;
    SetJoystickStateForTests(State);
    Viewport->PollDevices(0, 0.016f);
    EXPECT_EQ(TakeEvents(), (std::vector<FInputRecord>{{167, IST_Press, 0.0f}, {212, IST_Release, 0.0f}}));
    EXPECT_NEAR(Viewport->JoystickAxisY(), -32767.0f / 32768.0f, 1e-6f);

    // Unplugged, the joystick goes for good.
    UnplugJoystickForTests();
    Viewport->PollDevices(0, 0.016f);
    EXPECT_EQ(GetViewportJoystickDevice(), nullptr);
}

TEST_F(WindowsClientTest, TheJoystickIsReadOnlyWhenTheClientUsesIt)
{
    AttachJoystickForTests(false, 0);
    OpenViewport();
    Client->UseJoystick = 0;
    DIJOYSTATE2 State;
    State.rgbButtons[3] = 0x80;
    SetJoystickStateForTests(State);
    Viewport->PollDevices(0, 0.016f);
    EXPECT_TRUE(TakeEvents().empty());
}

TEST_F(WindowsClientTest, TheKeyboardSweepReleasesKeysTheSystemNoLongerHolds)
{
    OpenViewport();
    Viewport->Input->KeyState['W'] = 1; // the input holds W down
    Viewport->PollDevices(0, 0.016f);
    EXPECT_EQ(TakeEvents(), (std::vector<FInputRecord>{{'W', IST_Release, 0.0f}}));
    // A reset clears the system's key state but for the lock keys and the
    // modifiers; with the focus, those still down are pressed again.
    Viewport->Input->KeyState['W'] = 0;
    SetKeyDownForTests('Q', true);
    SetKeyDownForTests(int32_t(VK_SHIFT), true);
    Viewport->PollDevices(1, 0.0f);
    EXPECT_EQ(TakeEvents(), (std::vector<FInputRecord>{{int32_t(VK_SHIFT), IST_Press, 0.0f}}));
    EXPECT_EQ(GetKeyState('Q'), 0);
}

TEST_F(WindowsClientTest, ActivationRegistersAltF4AndTheHotKeyEndsTheGameOnlyWhenStarted)
{
    OpenViewport();
    const HWND Window = Viewport->GetWindow();
    Send(WM_ACTIVATE, WA_ACTIVE, 0);
    EXPECT_TRUE(IsHotKeyRegistered(Window, Client->HotKeyAtoms[HOTKEY_AltF4]));
    EXPECT_FALSE(IsHotKeyRegistered(Window, Client->HotKeyAtoms[HOTKEY_AltTab])); // windowed

    RequestingExit = 0;
    Engine->bLoadingMap = 1;
    Send(WM_HOTKEY, 0, MakeLParam(int32_t(MOD_ALT), int32_t(VK_F4)));
    EXPECT_EQ(RequestingExit.load(), 0); // loading: Alt+F4 does nothing
    Engine->bLoadingMap = 0;
    Engine->StartupState = StartupState_Done;
    Send(WM_HOTKEY, 0, MakeLParam(int32_t(MOD_ALT), int32_t(VK_F4)));
    EXPECT_EQ(RequestingExit.load(), 1);
    RequestingExit = 0;

    Send(WM_ACTIVATE, WA_INACTIVE, 0);
    EXPECT_FALSE(IsHotKeyRegistered(Window, Client->HotKeyAtoms[HOTKEY_AltF4]));
    // The screen saver and monitor power-down are blocked.
    EXPECT_EQ(Send(WM_SYSCOMMAND, SC_SCREENSAVE, 0), 0);
    EXPECT_EQ(Send(WM_POWER, PWR_SUSPENDREQUEST, 0), -1);
    EXPECT_EQ(Send(WM_MOUSEACTIVATE, 0, 0), MA_ACTIVATE);
}

TEST_F(WindowsClientTest, TheLowLevelHookSwallowsTheSwitchingKeysWhileInstalled)
{
    OpenViewport();
    KBDLLHOOKSTRUCT AltTab;
    AltTab.vkCode = VK_TAB;
    AltTab.flags = LLKHF_ALTDOWN;
    KBDLLHOOKSTRUCT Windows;
    Windows.vkCode = VK_LWIN;
    KBDLLHOOKSTRUCT Plain;
    Plain.vkCode = 'A';
    EXPECT_EQ(Viewport->BlockSystemKeys(false), 0);
    EXPECT_TRUE(RunLowLevelKeyboardHooks(WM_KEYDOWN, AltTab));
    EXPECT_TRUE(RunLowLevelKeyboardHooks(WM_KEYDOWN, Windows));
    EXPECT_FALSE(RunLowLevelKeyboardHooks(WM_KEYDOWN, Plain));
    EXPECT_EQ(Viewport->BlockSystemKeys(true), 1);
    EXPECT_FALSE(RunLowLevelKeyboardHooks(WM_KEYDOWN, AltTab));
}

TEST_F(WindowsClientTest, CapturingAndReleasingTheMouseClipsAndFreesTheCursor)
{
    OpenViewport();
    SetCursorPos(5, 6);
    Viewport->SetMouseCapture(1, 1, 0);
    EXPECT_EQ(GetCapture(), Viewport->GetWindow());
    EXPECT_EQ(Viewport->MouseCaptured, 1);
    RECT Clip;
    GetClipCursor(Clip);
    RECT Window;
    GetWindowRect(Viewport->GetWindow(), Window);
    EXPECT_GT(Clip.left, Window.left); // the client area, inside the frame
    EXPECT_LE(Clip.right, Window.right);
    POINT Cursor;
    GetCursorPos(Cursor);
    EXPECT_EQ(Cursor.x, (Clip.left + Clip.right) / 2); // centred while captured

    Viewport->SetMouseCapture(0, 0, 0);
    EXPECT_EQ(GetCapture(), nullptr);
    GetClipCursor(Clip);
    EXPECT_EQ(Clip.right, GetSystemMetrics(SM_CXVIRTUALSCREEN)); // free again
    GetCursorPos(Cursor);
    EXPECT_EQ(Cursor.x, 5); // back where it was
    EXPECT_EQ(Cursor.y, 6);
}

TEST_F(WindowsClientTest, MessagesForAViewportWithoutAnActorGetTheDefaultHandling)
{
    OpenViewport();
    Viewport->Actor = nullptr;
    Send(WM_KEYDOWN, 'A', 0);
    EXPECT_TRUE(TakeEvents().empty());
}
