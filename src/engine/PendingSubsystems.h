#pragma once
// Placeholders for the subsystems the game engine drives but that are not
// built yet. Everything here does nothing observable: each placeholder only
// reports its step to GPendingTrace (when a test installs one) and answers
// neutrally (no session, no loading screen, nothing consumed).
//
// When a subsystem lands, it installs its own implementation in
// GEngineServices (EngineServices.h), moves the bodies of its base-record
// operations out of PendingSubsystems.cpp, and deletes its placeholder here.
//
//   placeholder                         replaced by
//   FPendingScene                       scene rendering, movies, loading screens
//   FPendingPhysics                     physics, cloth and ropes
//   FPendingAI                          AI knowledge, perception and navigation
//   FPendingNetwork                     game networking and travel
//   FPendingOnline                      online layer (incl. usage tracking)
//   FPendingHud                         HUD
//   FPendingMenus                       menu system
//   FPendingControllers                 controllers and player controller
//   FPendingGameActors                  game modes, weapons, gadgets, advertising
//   FPendingInput                       input bindings and interactions
//   FPendingRenderWorld                 what drawing reads of actors, levels and
//                                       player controllers (the world and the
//                                       controllers; the HUD, input and net parts)
//   FPendingCommands                    actor-property, memory-cache and launcher
//                                       console commands, script commands (the
//                                       object commands go to the object system)
//   UPendingClient / UPendingViewport   the Windows client and viewport
//   UPendingRenderDevice                the Direct3D 9 render device
//   ULevel / ALevelInfo operations      the level record
//   UNetDriver / UNetConnection ops     game networking
//   UInput / UInteractionMaster ops     input bindings and interactions
//   UPlayerProfile::StartWithEngine     player profiles
//   UGameEngine::LoadMap / SaveGame     map loading and save games
//   LinkAutoRegisteredClasses           the object system's class linking passes

#include "engine/EngineSubsystems.h"

#include <cstdint>

class UClass;

// Reports one placeholder step (the text names the service and the step,
// e.g. u"Network.StartThread"). Null: nothing is reported.
using FPendingTraceHook = void (*)(const char16_t* Step);
extern FPendingTraceHook GPendingTrace;

// Loads an engine service class by package and name (quietly); while the
// subsystem that provides it is not built, answers its placeholder class
// (the Windows client, the Direct3D 9 device), else null. A class that the
// registration tables list but that only has the C++ record of the base
// service (its subsystem is not built) counts as not built.
UClass* LoadEngineServiceClass(UClass* BaseClass, const char16_t* PackageName, const char16_t* ClassName);

// The object system's passes that order and link the automatically
// registered classes (nothing to do until packages are loaded).
void LinkAutoRegisteredClasses();

// Registers the placeholder classes in package "Engine" (after the engine classes).
void RegisterPendingEngineClasses();

// A client whose viewports draw nothing: it keeps the engine's client path
// running headless.
class UPendingClient : public UClient
{
    MG_DECLARE_CLASS(UPendingClient, UClient, u"PendingClient")

public:
    UPendingClient() = default;
    void Init(UEngine* InEngine) override;
    UViewport* NewViewport(int32_t Kind) override;
    void RepaintViewports() override;
    void Tick() override;
    void Flush(int32_t Value) override;
    int32_t Exec(const char16_t* Command, FLogOutput& Output) override;
};

class UPendingViewport : public UViewport
{
    MG_DECLARE_CLASS(UPendingViewport, UViewport, u"PendingViewport")

public:
    UPendingViewport() = default;
    // The viewport's own command is "EXEC file": each line of the text file
    // (read through GFileService; "//" comments, '|' separates commands) is
    // run through this interface in turn until an exit is requested; command
    // files nest up to 8 deep.
    // Every other command goes to the client's engine.
    int32_t Exec(const char16_t* Command, FLogOutput& Output) override;
    void OpenWindow(int32_t X, int32_t Y, int32_t Width, int32_t Height) override;
    void FinishPendingScreenshot() override;
};

class UPendingRenderDevice : public URenderDevice
{
    MG_DECLARE_CLASS(UPendingRenderDevice, URenderDevice, u"PendingRenderDevice")

public:
    UPendingRenderDevice() = default;
    int32_t Init() override;
    void LoadDefaultResources() override;
    void BeforeRepaint() override;
    void AfterRepaint() override;
};
