#include "Launch/GameEngineLaunch.h"

#include "Launch/Launcher.h"
#include "ai/AIServices.h"
#include "Live/Live.h"
#include "Live/LivePeerManagerLink.h"
#include "Live/LiveServices.h"
#include "Live/LiveVoiceSession.h"
#include "core/ConsoleCommands.h"
#include "core/LogOutput.h"
#include "engine/Engine.h"
#include "engine/EngineSubsystems.h"
#include "engine/TravelURL.h"
#include "engine/render/EngineRenderWorld.h"
#include "game/GameClasses.h"
#include "hud/HudMenuLink.h"
#include "hud/HudServices.h"
#include "pawn/core/PawnMenuLink.h"
#include "menus/manager/MenuServices.h"
#include "mesh_anim/MeshServices.h"
#include "mesh_anim/particles/EngineParticleServices.h"
#include "net/NetDriver.h"
#include "net/NetworkServices.h"
#include "net/peer/NetPeerManager.h"
#include "net/peer/PeerManagerServices.h"
#include "object/objects/Class.h"
#include "object/objects/ObjectLog.h"
#include "object/objects/ObjectTable.h"
#include "object/objects/Package.h"
#include "object/packages/ObjectLoad.h"
#include "object/startup/CoreStartup.h"
#include "physics/PhysicsParticleServices.h"
#include "physics/PhysicsServices.h"
#include "platform/win32/Dialogs.h"
#include "render/SceneRenderServices.h"
#include "windows_client/WindowsViewport.h"

FGameEngineLaunch::FGameEngineLaunch(UGameEngine* InEngine) : Engine(InEngine)
{
}

void FGameEngineLaunch::AdvanceFrame(float DeltaSeconds)
{
    if (Engine)
        Engine->AdvanceFrame(DeltaSeconds);
}

void FGameEngineLaunch::SetCurrentFrameRate(float FramesPerSecond)
{
    if (Engine)
        Engine->CurrentFrameRate = FramesPerSecond;
}

bool FGameEngineLaunch::HasFirstViewport() const
{
    return Engine && Engine->Client && Engine->Client->GetFirstViewport();
}

FCommandTarget* FGameEngineLaunch::GetFirstViewportCommandTarget()
{
    return HasFirstViewport() ? &FirstViewport : nullptr;
}

void FGameEngineLaunch::Exit()
{
    UGameEngine* Stopping = Engine;
    Engine = nullptr;
    // The menus go before the engine's exit.
    DestroyMenuManager();
    UninstallHudMenuLinks();
    UninstallPawnMenuLinks();
    GViewportShellHooks.GetCursorMode = nullptr;
    GViewportShellHooks.KeepsCursor = nullptr;
    GViewportShellHooks.ViewChanged = nullptr;
    GViewportShellHooks.WantsForceFeedback = nullptr;
    if (Stopping)
        Stopping->ShutDown();
    UninstallLiveVoiceSession();
}

bool FGameEngineLaunch::WantsFrontEndMenu()
{
    if (!Engine || !Engine->Client)
        return false; // a dedicated server: no menus
    const FString StartText = UGameEngine::ReadStartURLText(GetCommandLineText(), true);
    return !UGameEngine::StartURLJoinsServer(FTravelURL(nullptr, *StartText, TRAVEL_Partial));
}

void FGameEngineLaunch::ServeStartLevel()
{
    Live* Layer = Live::Get();
    if (!Engine || Engine->Client || !Layer)
        return;
    if (!Engine->CurrentLevel)
    {
        FLogOutput::WriteLine(GLogOutput, u"Live: no map was loaded at start-up; nothing is offered on the LAN");
        return;
    }
    // The server is found on the LAN under the player name of its settings.
    if (Layer->Signin.State == LIVE_SIGNIN_NONE)
    {
        const FString& Name = FTravelURL::Defaults().Name;
        Layer->signinLan(Name.IsEmpty() ? u"Server" : *Name);
    }
    const NetPeerManager* Peers = GetPeerManager();
    const int32_t MaxClients = Peers ? int32_t(Peers->MaxClients) : 0;
    // The server itself is one of the session's peers.
    if (!Layer->hostLan(*Engine->LastURL.Map, MaxClients > 0 ? MaxClients + 1 : 0, true))
        FLogOutput::WriteLine(GLogOutput, u"Live: the start map is not offered on the LAN: the game's network is off");
}

int32_t FGameEngineLaunch::Exec(const char16_t* Command, FLogOutput& Output)
{
    int32_t Answer = Engine ? Engine->Exec(Command, Output) : 0;
    // A line the engine did not take goes on to the first viewport, as the
    // in-game console's would ("SHOT" and the other viewport commands).
    if (!Answer && HasFirstViewport())
        Answer = FirstViewport.Exec(Command, Output);
    // A line no command took is answered, so that a mistyped word is seen;
    // a command word that let the chain go on is not unknown.
    if (!Answer && Command && *Command && !IsKnownCommandWord(Command))
        FLogOutput::WriteFormatted(&Output, u"Unknown command '%s' (HELP lists the commands)",
                                   *FirstCommandWord(Command));
    return Answer;
}

int32_t FGameEngineLaunch::FFirstViewportTarget::Exec(const char16_t* Command, FLogOutput& Output)
{
    if (!Owner.HasFirstViewport())
        return 0;
    return Owner.Engine->Client->GetFirstViewport()->Exec(Command, Output);
}

FLaunchEngine* CreateLaunchGameEngine(const FEngineStartRequest& Request)
{
    // The subsystems that are built replace their placeholders first. What
    // drawing reads of the world is the engine's, unless the controller work
    // installed its own over it at registration.
    InstallEngineRenderWorld();
    InstallNetworkServices();
    InstallMeshServices();
    InstallEngineParticleServices();
    InstallNetDriverServices();
    InstallOnlineServices();
    InstallLivePeerManagerLink();
    // The voice chat talks to the players of the game through its server.
    InstallLiveVoiceSession();
    InstallHudServices();
    InstallAIServices();
    InstallGameServices();
    InstallPhysicsServices();
    InstallPhysicsParticleServices();
    // After the physics: the renderer's particle answers pass the rest on.
    InstallSceneRenderer();
    UClass* EngineClass = LoadClassByName(UGameEngine::StaticClass(), nullptr, FName(u"Engine", FNAME_Add), FName(),
                                          FName(u"GameEngine", FNAME_Add), nullptr, 0);
    if (!EngineClass)
    {
        ObjectFatalError(u"Can't load the game engine class Engine.GameEngine");
        return nullptr;
    }
    auto* Engine = static_cast<UGameEngine*>(UObject::MakeObject(EngineClass, GetTransientPackage(), FName(), 0));
    if (!Engine)
    {
        ObjectFatalError(u"Can't create the game engine (%s)", EngineClass->GetPathText());
        return nullptr;
    }

    // The menu manager comes with the engine on a client (a dedicated server
    // has no menus); a start page makes the menus active from the first frame.
    if (plat::IsClientProcess())
    {
        CreateMenuManager(Engine, Request.HasMenuPage ? Request.MenuPage : nullptr);
        // The menus show their messages on the HUD of the active viewport
        // and put the player's pawn into its plain vision in the in-game menu.
        InstallHudMenuLinks();
        InstallPawnMenuLinks();
        GViewportShellHooks.GetCursorMode = &MenuCursorMode;
        GViewportShellHooks.KeepsCursor = &MenuKeepsCursor;
        GViewportShellHooks.ViewChanged = &MenuViewChanged;
        GViewportShellHooks.WantsForceFeedback = &MenuWantsForceFeedback;
        if (Request.HasMenuPage)
            FLogOutput::WriteFormatted(GLogOutput, u"Menus active from the start: page %s", Request.MenuPage);
    }

    Engine->StartUp();
    return new FGameEngineLaunch(Engine);
}
