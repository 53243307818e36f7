// Windows on a display: without one (CI) nothing is attached and the window
// layer stays headless; with one (a developer's desktop, or Xvfb) an
// attached window gets an SDL2 window that follows its record, and the
// display's events arrive as the window messages of its thread.

#include "platform/dinput8/DirectInput.h"
#include "platform/win32/DisplayWindows.h"
#include "platform/win32/InputState.h"
#include "platform/win32/WindowState.h"
#include "platform/win32/WindowSystem.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using namespace plat;

namespace
{

// Messages the window procedure has seen, in order of arrival. It is a global because a window
// procedure is given no context pointer of its own.
std::vector<MSG> GReceived;

LRESULT Record(HWND Window, UINT Message, WPARAM WParam, LPARAM LParam)
{
    MSG M;
    M.hwnd = Window;
    M.message = Message;
    M.wParam = WParam;
    M.lParam = LParam;
    GReceived.push_back(M);
    // Messages have to go on to the default procedure, since the events test relies on it to
    // destroy the window on a close.
    return DefWindowProcW(Window, Message, WParam, LParam);
}

class DisplayWindows : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ResetWindowSystemForTests();
        GReceived.clear();
        WNDCLASSEXW Class;
        Class.lpfnWndProc = &Record;
        Class.lpszClassName = u"DisplayTestWindow";
        RegisterClassExW(Class);
        Window = CreateWindowExW(0, u"DisplayTestWindow", u"Display test", WS_VISIBLE | WS_CAPTION, 10, 10, 160, 120,
                                 nullptr, 0, nullptr);
    }
    void TearDown() override
    {
        // The events test closes the window itself, so the handle may already be dead here.
        if (IsWindow(Window))
            DestroyWindow(Window);
        ResetWindowSystemForTests();
    }
    // Runs the message loop until the queue is empty; PeekMessageW does not wait. Dispatching
    // calls Record, so the effects of pushed SDL events can be checked only after this has run.
    void Pump()
    {
        MSG M;
        while (PeekMessageW(M, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageW(M);
    }
    bool Received(UINT Message, WPARAM WParam)
    {
        for (const MSG& M : GReceived)
            if (M.message == Message && M.wParam == WParam)
                return true;
        return false;
    }
    HWND Window = nullptr;
};

TEST_F(DisplayWindows, HeadlessWithoutADisplay)
{
    if (HasDisplay())
        GTEST_SKIP() << "a display exists here";
    EXPECT_FALSE(AttachDisplayWindow(Window));
    EXPECT_EQ(GetDisplayWindowHandle(Window), nullptr);
    // Unusual starting values show that the size call leaves its outputs alone when the window has
    // no display window.
    int32_t Width = 7, Height = 9;
    GetDisplayWindowSize(Window, Width, Height);
    EXPECT_EQ(Width, 7);
    Pump(); // pumping stays a headless queue's pumping
}

TEST_F(DisplayWindows, EventsArriveAsWindowMessages)
{
    if (!HasDisplay())
        GTEST_SKIP() << "no display (set DISPLAY, e.g. under Xvfb, to run this)";
    ASSERT_TRUE(AttachDisplayWindow(Window));
    auto* Sdl = static_cast<SDL_Window*>(GetDisplayWindowHandle(Window));
    ASSERT_NE(Sdl, nullptr);
    int32_t Width = 0, Height = 0;
    SDL_GetWindowSize(Sdl, &Width, &Height);
    RECT Client;
    GetClientRect(Window, Client);
    // A client rectangle starts at 0,0, so its right and bottom are the width and height. The SDL
    // size has to match this area, not the outer 160 by 120, which includes the frame.
    EXPECT_EQ(Width, Client.right);
    EXPECT_EQ(Height, Client.bottom);
    // The record's size and title follow to the display's window.
    SetWindowTextW(Window, u"Renamed");
    EXPECT_STREQ(SDL_GetWindowTitle(Sdl), "Renamed");
    // The outer size changes from 160 by 120 to 206 by 146, so an SDL window that kept its old
    // size fails the check.
    MoveWindow(Window, 10, 10, 206, 146, true);
    GetClientRect(Window, Client);
    SDL_GetWindowSize(Sdl, &Width, &Height);
    EXPECT_EQ(Width, Client.right);

    // Keys with virtual-key codes, characters, buttons, wheel, close.
    const uint32_t Id = SDL_GetWindowID(Sdl);
    // The events are pushed into SDL's queue by hand, so no real input is needed. The window id
    // ties each of them to the window under test.
    SDL_Event Key{};
    Key.type = SDL_KEYDOWN;
    Key.key.windowID = Id;
    // Only the scancode is filled in, so the 'W' checked below has to be derived from it.
    Key.key.keysym.scancode = SDL_SCANCODE_W;
    SDL_PushEvent(&Key);
    SDL_Event Text{};
    Text.type = SDL_TEXTINPUT;
    Text.text.windowID = Id;
    std::strcpy(Text.text.text, "w");
    SDL_PushEvent(&Text);
    SDL_Event Button{};
    Button.type = SDL_MOUSEBUTTONDOWN;
    Button.button.windowID = Id;
    Button.button.button = SDL_BUTTON_LEFT;
    Button.button.x = 5;
    Button.button.y = 6;
    SDL_PushEvent(&Button);
    SDL_Event Wheel{};
    Wheel.type = SDL_MOUSEWHEEL;
    Wheel.wheel.windowID = Id;
    // One notch towards the user. It has to arrive as -120 in the high word of WParam: as 16 bits
    // that is 0xFF88, shifted up to 0xFF880000.
    Wheel.wheel.y = -1;
    SDL_PushEvent(&Wheel);
    // Cleared before pumping, so that the count of 2 checked below comes from this test's events
    // alone.
    dinput::ResetDirectInputForTests();
    Pump();
    EXPECT_TRUE(Received(WM_KEYDOWN, 'W'));
    // 0x8000 is the bit that says the key is down.
    EXPECT_TRUE(GetKeyState('W') & 0x8000);
    EXPECT_TRUE(Received(WM_CHAR, u'w'));
    EXPECT_TRUE(Received(WM_LBUTTONDOWN, 0));
    EXPECT_TRUE(Received(WM_MOUSEWHEEL, WPARAM(uint32_t(uint16_t(int16_t(-120))) << 16)));
    EXPECT_EQ(dinput::PendingMouseEvents(), 2); // the button and the wheel
    SDL_Event Close{};
    Close.type = SDL_WINDOWEVENT;
    Close.window.windowID = Id;
    Close.window.event = SDL_WINDOWEVENT_CLOSE;
    SDL_PushEvent(&Close);
    Pump();
    EXPECT_FALSE(IsWindow(Window)); // the default procedure closed it
    EXPECT_EQ(GetDisplayWindowHandle(Window), nullptr);
    // No key release was pushed, so W would still count as held down in later tests.
    SetKeyDown('W', false);
}

} // namespace
