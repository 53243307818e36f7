#pragma once
// The program's property windows: an object window on one object and the
// "Advanced Options" settings window. The windows opened here belong to the
// window manager: closing one queues it for deletion by the next tick.

#include "platform/win32/WindowsMessages.h"
#include "window/Window.h"

#include <vector>

class UObject;
class WPropertyWindow;

// An object window ("EditActor") on Target as a child of Parent; false when none opened.
bool OpenObjectPropertyWindow(UObject* Target, plat::HWND Parent);
// The "Advanced Options" window ("Preferences") with its notify; null when none opened.
WWindow* OpenPreferencesWindow(plat::HWND Parent, FWindowNotify* Notify);
// The property windows that exist, oldest first.
std::vector<WPropertyWindow*>& GetPropertyWindows();
