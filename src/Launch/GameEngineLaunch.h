#pragma once
// The game engine as the launcher drives it: GLaunchEngineFactory's value in
// the program. CreateLaunchGameEngine loads class Engine.GameEngine, makes
// the engine in the transient package and starts it; the launcher then sees
// it through FGameEngineLaunch (its frame, its command chain, its frame-rate
// figure, the first viewport's commands and its shut-down).

#include "Launch/LaunchEngine.h"

#include <cstdint>

struct FEngineStartRequest;
class UGameEngine;

class FGameEngineLaunch final : public FLaunchEngine
{
public:
    // A started engine (rooted by its start-up; the object system owns it).
    explicit FGameEngineLaunch(UGameEngine* InEngine);

    void AdvanceFrame(float DeltaSeconds) override;
    void SetCurrentFrameRate(float FramesPerSecond) override;
    FCommandTarget* GetFirstViewportCommandTarget() override;
    // The engine's shut-down; the object system destroys the engine later
    // (ReleaseMemoryAndObjects). Nothing reaches the engine afterwards.
    void Exit() override;
    // Not while the client joins the server its start URL names.
    bool WantsFrontEndMenu() override;
    void ServeStartLevel() override;
    // The engine's command chain.
    int32_t Exec(const char16_t* Command, FLogOutput& Output) override;

    UGameEngine* GetEngine() const { return Engine; }

private:
    // The command interface of the engine's first viewport, looked up at
    // each command (the client may replace its viewports).
    class FFirstViewportTarget final : public FCommandTarget
    {
    public:
        explicit FFirstViewportTarget(FGameEngineLaunch& InOwner) : Owner(InOwner) {}
        int32_t Exec(const char16_t* Command, FLogOutput& Output) override;

    private:
        FGameEngineLaunch& Owner;
    };

    bool HasFirstViewport() const;

    UGameEngine* Engine = nullptr;
    FFirstViewportTarget FirstViewport{*this};
};

// Loads class GameEngine of package Engine (it must derive from
// UGameEngine), makes it in the transient package with no name and no flags,
// starts it (client, devices, network, online layer, start map) and answers
// the launcher's view of it. A class that cannot be loaded or made is a
// critical error; null when the error returns (nothing is started then).
FLaunchEngine* CreateLaunchGameEngine(const FEngineStartRequest& Request);
