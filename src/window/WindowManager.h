#pragma once
// The window manager: owns the framework's window classes and registered
// messages for the whole run and, ticked once per frame by the main loop,
// deletes the windows queued for deletion.

#include "platform/win32/Threads.h"
#include "platform/win32/WindowsMessages.h"

#include <cstdint>

class FWindowManager
{
public:
    // Registers the framework's window classes and messages.
    FWindowManager();
    ~FWindowManager();
    FWindowManager(const FWindowManager&) = delete;
    FWindowManager& operator=(const FWindowManager&) = delete;

    // Deletes the queued windows, including those queued meanwhile.
    void Tick(float DeltaTime);
    // Unless a critical error is being reported, deletes the queued windows
    // once more; then forgets the live and queued windows without deleting
    // them. Runs once (the destructor runs it when nobody did).
    void TearDown();

private:
    bool Torn = false;
};

// The window manager, null before CreateWindowManager and after its tear-down.
extern FWindowManager* ActiveWindowManager;
// Creates the window manager (once; later calls answer the existing one).
FWindowManager* CreateWindowManager();
// Tears the window manager down and deletes it.
void DestroyWindowManager();

// Registered messages: "OstrelOpen" and "MSWHEEL_ROLLMSG" (0 before the
// window manager exists).
extern plat::UINT OpenMessage;
extern plat::UINT WheelMessage;

// The framework classes registered by the window manager, in order.
const char16_t* const* GetFrameworkClassNames(int32_t& Count);

// Sends the quit message of the exit request (RequestExit, the console
// control handler; core/PlatformServices.h) to the queue of the given thread,
// whichever thread asks for it; 0 stops it.
void RouteQuitMessagesTo(plat::ThreadId GameThread);
