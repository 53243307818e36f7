#pragma once
// What the launcher needs of the game engine: its frame, its command
// interface, its frame-rate figure, the first viewport's command interface
// and its exit. The engine's own object is plugged in through
// GLaunchEngineFactory (Launcher.h).

#include "window/Terminal.h"

#include <cstdint>

class FLaunchEngine : public FCommandTarget
{
public:
    virtual ~FLaunchEngine() = default;

    // One frame of the engine, DeltaSeconds after the previous one.
    virtual void AdvanceFrame(float DeltaSeconds) = 0;
    // The engine's current frame-rate figure, refreshed once a second.
    virtual void SetCurrentFrameRate(float FramesPerSecond) = 0;
    // The command interface of the first viewport of the engine's client;
    // null without a client or viewport.
    virtual FCommandTarget* GetFirstViewportCommandTarget() = 0;
    // The engine's exit operation, once, at shutdown.
    virtual void Exit() = 0;
    // The engine goes to the front-end menu once it runs; not a client that
    // is joining a server (hosting the menu would end the join), nor a
    // dedicated server, which has no menus and serves its start map.
    virtual bool WantsFrontEndMenu() { return true; }
    // Called instead of the front-end menu: a dedicated server hosts the
    // map it started on.
    virtual void ServeStartLevel() {}
};
