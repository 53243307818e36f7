#pragma once
// Windows shown on a display. Without a display (no X11 or Wayland server,
// or a dedicated server that never asks) every window stays a record of the
// headless window layer. With one, a window the client attaches becomes an
// SDL2 window (size, title, showing, full screen, closing follow the
// record), and the display's events arrive as the window messages of its
// thread's queue: keys with their virtual-key codes, characters, mouse moves,
// buttons and wheel, focus, size and close. The relative mouse and the first
// game controller feed the DirectInput layer (platform/dinput8).

#include "platform/win32/WindowsMessages.h"

#include <cstdint>

namespace plat
{

// Starts SDL's video once (the first call decides); true when a display exists.
// The environment variable MG_HEADLESS=1 keeps the process headless.
bool HasDisplay();
// Gives the window a window on the display when one exists; false otherwise.
bool AttachDisplayWindow(HWND Window);
// The SDL_Window of the window, null when it has none.
void* GetDisplayWindowHandle(HWND Window);
// The size of the window's drawable area in pixels; unchanged when it has no display window.
void GetDisplayWindowSize(HWND Window, int32_t& Width, int32_t& Height);
// Turns the display's pending events into window messages (the thread that
// made the display windows calls it; PeekMessageW does).
void PumpDisplayEvents();
// Switches the window between a window and the whole screen.
void SetDisplayWindowFullscreen(HWND Window, bool Fullscreen);

// The window layer tells the display of changes to its records.
void SyncDisplayWindow(HWND Window);
void ForgetDisplayWindow(HWND Window);

} // namespace plat
