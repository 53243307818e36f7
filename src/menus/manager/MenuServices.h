#pragma once
// The menu manager's place in the program: made with the engine on a
// client, it answers the engine's menu services (GEngineServices.Menu) and
// the viewport's shell questions until it is destroyed at shutdown. A
// dedicated server makes none, and the engine then calls no menu operation.

#include <cstdint>

class FMenuManager;
class UGameEngine;
class UViewport;

// Makes GMenuManager for the engine and installs its services. A start page
// path ("Package.Group.Page", from "MENUPAGE=") makes the menus active from
// the first frame. Replaces an earlier manager.
FMenuManager* CreateMenuManager(UGameEngine* Engine, const char16_t* StartPage);
// Uninstalls the services and destroys GMenuManager (nothing without one).
void DestroyMenuManager();

// The viewport's shell questions, as the menus answer them.
// The cursor the menus want over the viewport: 0, the cross.
int32_t MenuCursorMode(UViewport* Viewport);
// Whether the menus keep the cursor where it is: no.
bool MenuKeepsCursor(UViewport* Viewport);
// The view's size or mode changed.
void MenuViewChanged(UViewport* Viewport);
// Whether the current player wants force feedback: the vibration bit of
// the current profile's flags.
bool MenuWantsForceFeedback(UViewport* Viewport);
