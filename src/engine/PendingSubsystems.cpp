// Placeholders of the subsystems not built yet (see PendingSubsystems.h for
// what replaces each). Nothing here has an observable effect beyond the
// trace hook.

#include "engine/PendingSubsystems.h"

#include "core/CommandParse.h"
#include "core/FileHelpers.h"
#include "core/FileService.h"
#include "core/LogOutput.h"
#include "core/PlatformServices.h"
#include "engine/Engine.h"
#include "engine/EngineServices.h"
#include "engine/LevelRecords.h"
#include "object/Class.h"
#include "object/NativeClassTable.h"
#include "object/ObjectLoad.h"
#include "object/ObjectCommands.h"
#include "object/ObjectNames.h"
#include "object/ObjectTable.h"
#include "platform/win32/Text.h"

FPendingTraceHook GPendingTrace = nullptr;

namespace
{

void Trace(const char16_t* Step)
{
    if (GPendingTrace)
        GPendingTrace(Step);
}

class FPendingScene final : public FSceneServices
{
public:
    void CreateMovieThread() override { Trace(u"Scene.CreateMovieThread"); }
    void StopMovieThread() override { Trace(u"Scene.StopMovieThread"); }
    void DeleteMovieThread() override { Trace(u"Scene.DeleteMovieThread"); }
    void StopCurrentMovie() override { Trace(u"Scene.StopCurrentMovie"); }
    bool IsLoadingScreenShowing() override { return false; }
    void EndLoadingScreen(URenderDevice*) override { Trace(u"Scene.EndLoadingScreen"); }
    void ReregisterRenderResources() override { Trace(u"Scene.ReregisterRenderResources"); }
    void RenderPrecache(UViewport*, ULevel*) override { Trace(u"Scene.RenderPrecache"); }
    void RenderLevelFrame(UViewport*, ULevel*, const FPlayerView&, const FViewClear&) override
    {
        Trace(u"Scene.RenderLevelFrame");
    }
    void RenderCanvasFrame(UViewport*) override { Trace(u"Scene.RenderCanvasFrame"); }
};

class FPendingPhysics final : public FPhysicsServices
{
public:
    void StartSystem(int32_t, float, float, float) override { Trace(u"Physics.StartSystem"); }
    void ShutdownSystem() override { Trace(u"Physics.ShutdownSystem"); }
    void StartSimulationThread() override { Trace(u"Physics.StartSimulationThread"); }
    void StopSimulationThread() override { Trace(u"Physics.StopSimulationThread"); }
    void WaitForSimulationStep() override { Trace(u"Physics.WaitForSimulationStep"); }
};

class FPendingAI final : public FAIServices
{
public:
    void StartThinkingThread() override { Trace(u"AI.StartThinkingThread"); }
    void StopThinkingThread() override { Trace(u"AI.StopThinkingThread"); }
};

// Keeps the network thread's period so the frequency command can be seen to work.
class FPendingNetwork final : public FNetworkServices
{
public:
    void CreateAndStartThread() override
    {
        Trace(u"Network.StartThread");
        Thread = true;
    }
    void StopThread() override { Trace(u"Network.StopThread"); }
    void DestroyThread() override
    {
        Trace(u"Network.DestroyThread");
        Thread = false;
    }
    bool HasThread() override { return Thread; }
    int32_t GetThreadPeriod() override { return Period; }
    void SetThreadPeriod(int32_t Milliseconds) override
    {
        Trace(u"Network.SetThreadPeriod");
        Period = Milliseconds;
    }
    void UsePlayerSlot(uint32_t, int32_t) override { Trace(u"Network.UsePlayerSlot"); }
    void FreePlayerSlot(uint32_t, int32_t) override { Trace(u"Network.FreePlayerSlot"); }
    void CreateAndStartPeerManager() override
    {
        Trace(u"Network.StartPeerManager");
        PeerManager = true;
    }
    void DestroyPeerManager() override
    {
        Trace(u"Network.DestroyPeerManager");
        PeerManager = false;
    }
    bool HasPeerManager() override { return PeerManager; }
    bool HasSession() override { return false; }
    bool HostsSession() override { return false; }
    void TickPeerManager(float) override { Trace(u"Network.TickPeerManager"); }
    void EnterServerTravel(const char16_t*) override { Trace(u"Network.EnterServerTravel"); }
    void ClientTravel(UViewport*, const char16_t*, int32_t, int32_t) override { Trace(u"Network.ClientTravel"); }
    void SendDiscovery() override { Trace(u"Network.SendDiscovery"); }
    void PumpSession() override { Trace(u"Network.PumpSession"); }
    void DeleteSessions() override { Trace(u"Network.DeleteSessions"); }

private:
    bool Thread = false;
    bool PeerManager = false;
    int32_t Period = 10;
};

class FPendingOnline final : public FOnlineServices
{
public:
    void Start() override { Trace(u"Online.Start"); }
    void Update() override { Trace(u"Online.Update"); }
    void Shutdown() override { Trace(u"Online.Shutdown"); }
    void CreateMenuFlow() override { Trace(u"Online.CreateMenuFlow"); }
    void DestroyMenuFlow() override { Trace(u"Online.DestroyMenuFlow"); }
    void UpdateMenuFlow() override { Trace(u"Online.UpdateMenuFlow"); }
    int32_t ExecMenuFlowCommand(const char16_t*, FLogOutput&) override { return 0; }
    bool IsLevelFrozen() override { return false; }
    void CreateUsageTracking() override { Trace(u"Online.CreateUsageTracking"); }
    void StartUsageTracking() override { Trace(u"Online.StartUsageTracking"); }
    void PostUsageEvent(int32_t, const char16_t*, int32_t) override { Trace(u"Online.PostUsageEvent"); }
    void FlushUsageTracking() override { Trace(u"Online.FlushUsageTracking"); }
    void TickUsageTracking() override { Trace(u"Online.TickUsageTracking"); }
    void DestroyUsageTracking() override { Trace(u"Online.DestroyUsageTracking"); }
};

class FPendingHud final : public FHudServices
{
public:
    void SetupHud() override { Trace(u"Hud.Setup"); }
    void TickElements(AHUD*, UViewport*, float, ULevel*) override { Trace(u"Hud.TickElements"); }
    bool HasHudPage(AActor*) override { return false; }
    void UpdateHudPage(AActor*, UViewport*) override { Trace(u"Hud.UpdateHudPage"); }
    void ToggleShown() override { Trace(u"Hud.ToggleShown"); }
    void ToggleSafeArea() override { Trace(u"Hud.ToggleSafeArea"); }
    void ToggleHidePercentage() override { Trace(u"Hud.ToggleHidePercentage"); }
    void ToggleHideDistance() override { Trace(u"Hud.ToggleHideDistance"); }
    void ReloadCoordinates() override { Trace(u"Hud.ReloadCoordinates"); }
    void SetModeHidden(const char16_t*, bool Hidden) override
    {
        Trace(Hidden ? u"Hud.HideMode" : u"Hud.ShowMode");
    }
};

class FPendingMenus final : public FMenuServices
{
public:
    bool Exists() override { return false; }
    bool IsActive() override { return false; }
    void HandLevel(ULevel*) override { Trace(u"Menus.HandLevel"); }
    void Tick(float, ULevel*) override { Trace(u"Menus.Tick"); }
    void TickViewport(float, UViewport*) override { Trace(u"Menus.TickViewport"); }
    void UpdateViewport(UViewport*) override { Trace(u"Menus.UpdateViewport"); }
    bool HandleKeyType(int32_t, int32_t) override { return false; }
    bool HandleInputEvent(UViewport*, int32_t, int32_t, int32_t, float) override { return false; }
    void SetVoiceMode(int32_t Mode) override
    {
        static constexpr const char16_t* Steps[] = {u"Menus.VoiceMute", u"Menus.VoiceOnce", u"Menus.VoiceAll"};
        Trace(Mode >= 0 && Mode <= 2 ? Steps[Mode] : u"Menus.VoiceUnknown");
    }
    void Draw(UViewport*, ULevel*, FPlayerView&) override { Trace(u"Menus.Draw"); }
};

class FPendingControllers final : public FControllerServices
{
public:
    void SetupImpactSounds() override { Trace(u"Controllers.SetupImpactSounds"); }
    FPlayerView GetPlayerView(AActor* Player) override
    {
        FPlayerView View;
        View.ViewActor = Player;
        return View;
    }
    void PlayerCalcView(AActor*, FPlayerView&) override { Trace(u"Controllers.PlayerCalcView"); }
    int32_t GetViewMode(AActor*) override { return 0; }
    FConnectionStatus* GetConnectionStatus(AActor*) override { return nullptr; }
    void MarkConnectionStatusDirty(AActor*) override {}
};

class FPendingGameActors final : public FGameActorServices
{
public:
    bool FindChallengeMap(int32_t, FString&) override { return false; }
    bool HasAdClient() override { return false; }
    bool IsAdClientStarted() override { return false; }
    void TickAdClient() override { Trace(u"GameActors.TickAdClient"); }
    void ShutdownAdClient() override { Trace(u"GameActors.ShutdownAdClient"); }
    void LoadPendingAddOn() override { Trace(u"GameActors.LoadPendingAddOn"); }
};

class FPendingInput final : public FInputServices
{
public:
    void StartInputBindings() override { Trace(u"Input.StartBindings"); }
};

class FPendingCommands final : public FCommandServices
{
public:
    // The object system's commands are built: they answer for themselves.
    int32_t ExecObjectCommand(const char16_t* Command, FLogOutput& Output) override
    {
        return ::ExecObjectCommand(Command, Output) ? 1 : 0;
    }
    int32_t ExecActorPropertyCommand(const char16_t*, FLogOutput&) override { return 0; }
    int32_t ExecMemoryCacheCommand(const char16_t*, FLogOutput&) override { return 0; }
    int32_t ExecLauncherCommand(const char16_t*, FLogOutput&) override { return 0; }
    int32_t ExecScriptCommand(UObject*, const char16_t*, FLogOutput&) override { return 0; }
};

FPendingScene PendingScene;
FPendingPhysics PendingPhysics;
FPendingAI PendingAI;
FPendingNetwork PendingNetwork;
FPendingOnline PendingOnline;
FPendingHud PendingHud;
FPendingMenus PendingMenus;
FPendingControllers PendingControllers;
FPendingGameActors PendingGameActors;
FPendingInput PendingInput;
FPendingCommands PendingCommands;

// Services whose classes are not built yet, and their placeholders.
struct FPendingServiceClass
{
    const char16_t* Package;
    const char16_t* Name;
    UClass* (*Placeholder)();
};

const FPendingServiceClass PendingServiceClasses[] = {
    {u"WinDrv", u"WindowsClient", &UPendingClient::StaticClass},
    {u"D3DDrv", u"D3DRenderDevice", &UPendingRenderDevice::StaticClass},
};

const FNativeClassRow PendingClassRows[] = {
    NativeClassRow<UPendingClient>(CLASS_Transient),
    NativeClassRow<UPendingViewport, UClient>(CLASS_Transient),
    NativeClassRow<UPendingRenderDevice>(CLASS_Transient),
};

} // namespace

FEngineServices GEngineServices = {
    &PendingScene,  &PendingPhysics,     &PendingAI,         &PendingNetwork, &PendingOnline,   &PendingHud,
    &PendingMenus,  &PendingControllers, &PendingGameActors, &PendingInput,   &PendingCommands,
};

namespace
{
// A class of the registration tables whose subsystem is not built yet is
// registered with the C++ record of its nearest built ancestor: its objects
// would be bare objects of the base service (a client without viewports, a
// render device that refuses to start). Such a class provides no service.
bool ProvidesService(UClass* Class, UClass* BaseClass)
{
    if (!BaseClass || Class == BaseClass)
        return true;
    return !(Class->ObjectFlags & OF_Native) || Class->ConstructorThunk != BaseClass->ConstructorThunk;
}
} // namespace

UClass* LoadEngineServiceClass(UClass* BaseClass, const char16_t* PackageName, const char16_t* ClassName)
{
    // A class registered natively (or already loaded) is found in memory first.
    const FString Path = FString(PackageName) + u"." + ClassName;
    if (UObject* Found = UObject::FindObjectByPath(UClass::StaticClass(), nullptr, *Path, true))
    {
        UClass* Class = static_cast<UClass*>(Found);
        if (!BaseClass || Class->IsChildOf(BaseClass))
        {
            if (ProvidesService(Class, BaseClass))
                return Class;
        }
    }
    else if (UClass* Loaded = LoadClassByName(BaseClass, nullptr, FName(PackageName), FName(), FName(ClassName),
                                              nullptr, LOAD_Quiet))
        return Loaded;
    for (const FPendingServiceClass& Pending : PendingServiceClasses)
        if (plat::TextCompareNoCase(Pending.Package, PackageName) == 0 &&
            plat::TextCompareNoCase(Pending.Name, ClassName) == 0)
        {
            UClass* Placeholder = Pending.Placeholder();
            if (Placeholder && Placeholder->IsRegistered() && (!BaseClass || Placeholder->IsChildOf(BaseClass)))
                return Placeholder;
        }
    return nullptr;
}

void LinkAutoRegisteredClasses()
{
    Trace(u"Object.LinkAutoRegisteredClasses");
}

void RegisterPendingEngineClasses()
{
    RegisterNativeClassRows(FName(u"Engine"), PendingClassRows);
}

// ---------------------------------------------------------------------------
// Placeholder client, viewport and render device.

MG_IMPLEMENT_CLASS(UPendingClient)
MG_IMPLEMENT_CLASS(UPendingViewport)
MG_IMPLEMENT_CLASS(UPendingRenderDevice)

void UPendingClient::Init(UEngine* InEngine)
{
    Trace(u"Client.Init");
    Engine = InEngine;
}

UViewport* UPendingClient::NewViewport(int32_t)
{
    Trace(u"Client.NewViewport");
    auto* Viewport = static_cast<UViewport*>(UObject::MakeObject(UPendingViewport::StaticClass(), this, FName(), 0));
    if (Viewport)
    {
        Viewport->Client = this;
        Viewports.AddItem(Viewport);
    }
    return Viewport;
}

void UPendingClient::RepaintViewports()
{
    Trace(u"Client.RepaintViewports");
    if (!Engine)
        return;
    for (UViewport* Viewport : Viewports)
        if (Viewport)
            Engine->Draw(Viewport, 1, 0, 0);
}

void UPendingClient::Tick()
{
    Trace(u"Client.Tick");
}

void UPendingClient::Flush(int32_t)
{
    Trace(u"Client.Flush");
}

int32_t UPendingClient::Exec(const char16_t*, FLogOutput&)
{
    return 0;
}

namespace
{
constexpr int32_t CommandFileDepthLimit = 8;
// A file that runs itself from several lines fans out far past its depth:
// one run of a command file, with every file it runs, runs at most this many
// commands.
constexpr int32_t CommandFileCommandLimit = 10000;
constexpr int32_t CommandLineChars = 4096;
int32_t CommandFileDepth = 0;
int32_t CommandFileCommands = 0; // run so far by the outermost file
} // namespace

int32_t UPendingViewport::Exec(const char16_t* Command, FLogOutput& Output)
{
    if (!Command)
        return 0;
    const char16_t* Rest = Command;
    if (!TryConsumeCommand(u"EXEC", Rest))
        return Client && Client->Engine ? Client->Engine->Exec(Command, Output) : 0;

    char16_t FileName[1024];
    if (!ReadNextToken(Rest, FileName, 1024, false))
    {
        FLogOutput::WriteLine(&Output, u"EXEC: no command file given");
        return 1;
    }
    if (CommandFileDepth >= CommandFileDepthLimit)
    {
        FLogOutput::WriteFormatted(&Output, u"EXEC: command files nest too deep at '%s'", FileName);
        return 1;
    }
    FString Text;
    if (!ReadTextFileToString(GFileService, Text, FileName))
    {
        FLogOutput::WriteFormatted(&Output, u"Can't find file '%s'", FileName);
        return 1;
    }
    FLogOutput::WriteFormatted(&Output, u"Execing %s", FileName);
    if (CommandFileDepth++ == 0)
        CommandFileCommands = 0;
    TArray<char16_t> Line;
    Line.AddZeroed(CommandLineChars);
    const char16_t* Stream = Text.CharsOrEmpty();
    // An exit asked for by a line ends the file there.
    while (!RequestingExit.load() && CommandFileCommands <= CommandFileCommandLimit &&
           ReadLine(Line.GetData(), Stream, CommandLineChars, false))
    {
        const char16_t* Each = Line.GetData();
        while (*Each == u' ' || *Each == u'\t')
            ++Each;
        if (!*Each)
            continue;
        if (++CommandFileCommands > CommandFileCommandLimit)
        {
            FLogOutput::WriteFormatted(&Output, u"EXEC: stopped at '%s': one command file run may run %i commands",
                                       FileName, CommandFileCommandLimit);
            break;
        }
        Exec(Each, Output);
    }
    --CommandFileDepth;
    return 1;
}

void UPendingViewport::OpenWindow(int32_t, int32_t, int32_t, int32_t)
{
    Trace(u"Viewport.OpenWindow");
}

void UPendingViewport::FinishPendingScreenshot()
{
    Trace(u"Viewport.FinishPendingScreenshot");
}

int32_t UPendingRenderDevice::Init()
{
    Trace(u"RenderDevice.Init");
    return 1;
}

void UPendingRenderDevice::LoadDefaultResources()
{
    Trace(u"RenderDevice.LoadDefaultResources");
}

void UPendingRenderDevice::BeforeRepaint()
{
    Trace(u"RenderDevice.BeforeRepaint");
}

void UPendingRenderDevice::AfterRepaint()
{
    Trace(u"RenderDevice.AfterRepaint");
}

// ---------------------------------------------------------------------------
// Map loading and save games.

ULevel* UGameEngine::LoadMap(const FTravelURL& URL, const FTravelInfo*, FString& Error)
{
    Trace(u"Engine.LoadMap");
    Error = u"map loading is not available yet";
    FLogOutput::WriteFormatted(GLogOutput, u"Cannot load map '%s': %s", *URL.Map, *Error);
    return nullptr;
}

void UGameEngine::SaveGame(int32_t Slot)
{
    Trace(u"Engine.SaveGame");
    FLogOutput::WriteFormatted(GLogOutput, u"Cannot save game %i: save games are not available yet", Slot);
}

// ---------------------------------------------------------------------------
// The level's own work.

ALevelInfo* ULevel::GetLevelInfo()
{
    if (!LevelInfoCache && Actors.Num() && Actors[0] && Actors[0]->IsA(ALevelInfo::StaticClass()))
        LevelInfoCache = static_cast<ALevelInfo*>(Actors[0]);
    return LevelInfoCache;
}

void ULevel::Tick(int32_t, float)
{
    Trace(u"Level.Tick");
}

int32_t ULevel::IsPaused()
{
    return Engine && Engine->PauseValue != 0;
}

void ULevel::CleanupDestroyedActors(int32_t)
{
}

void ULevel::BuildViewLists()
{
}

void ULevel::UpdateAttachments()
{
}

void ULevel::UpdateTorchLights()
{
}

void ULevel::ResetPawnFrameState()
{
}

void ULevel::RunSpecialTickPasses(float, int32_t)
{
    Trace(u"Level.RunSpecialTickPasses");
}

void ULevel::SetDetailMode(int32_t)
{
}

void ULevel::BuildStaticRenderData(int32_t)
{
}

AActor* ULevel::SpawnPlayActor(UViewport*, int32_t, const FTravelURL&, FString& Error)
{
    Error = u"actors cannot be spawned yet";
    return nullptr;
}

AActor* ULevel::SpawnActorAtOrigin(UClass*)
{
    return nullptr;
}

int32_t ULevel::ExecLevelCommand(const char16_t*, FLogOutput&)
{
    return 0;
}

AActor* ALevelInfo::CacheLocalController()
{
    return LocalPlayerController;
}

// ---------------------------------------------------------------------------
// Network driver and connections.

int32_t UNetDriver::Exec(const char16_t*, FLogOutput&)
{
    return 0;
}

void UNetDriver::Tick(float)
{
    Trace(u"NetDriver.Tick");
}

int32_t UNetDriver::CheckLag()
{
    return 0;
}

void UNetDriver::EmptyPackageMap()
{
}

void UNetDriver::AddPackageToMap(UObject*)
{
}

void UNetDriver::ComputePackageMap()
{
}

int32_t UNetConnection::HasPendingDownload()
{
    return 0;
}

void UNetConnection::CancelPendingDownload()
{
}

void UNetConnection::Close()
{
    State = 1;
}

// ---------------------------------------------------------------------------
// Input and interactions.

int32_t UInput::UpdateKeyState(int32_t, int32_t, float)
{
    return 0;
}

int32_t UInput::RunBindings(FLogOutput&, int32_t, int32_t, float)
{
    return 0;
}

void UInput::Attach(UViewport*)
{
    Trace(u"Input.Attach");
}

void UInput::ClearInputState()
{
}

int32_t UInteractionMaster::DispatchKeyType(UViewport*, int32_t, int32_t)
{
    return 0;
}

int32_t UInteractionMaster::DispatchKeyEvent(UViewport*, int32_t, int32_t, float)
{
    return 0;
}

void UInteractionMaster::Tick(float)
{
    Trace(u"Interactions.Tick");
}

UObject* UInteractionMaster::AddInteraction(const char16_t*, UViewport*)
{
    Trace(u"Interactions.AddConsole");
    return nullptr;
}

// ---------------------------------------------------------------------------
// Player profiles.

void UPlayerProfile::StartWithEngine(UEngine*)
{
    Trace(u"Profile.StartWithEngine");
}
