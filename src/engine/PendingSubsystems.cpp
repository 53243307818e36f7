// Placeholders of the subsystems not built yet (see PendingSubsystems.h for
// what replaces each). Nothing here has an observable effect beyond the
// trace hook.

#include "engine/PendingSubsystems.h"

#include "engine/CommandFiles.h"
#include "engine/TravelURL.h"
#include "engine/input/InputServices.h"

#include "core/LogOutput.h"
#include "engine/Engine.h"
#include "engine/EngineGlobals.h"
#include "engine/EngineServices.h"
#include "engine/LevelRecords.h"
#include "engine/maps/MapServices.h"
#include "engine/model/ModelRenderServices.h"
#include "object/objects/Class.h"
#include "object/objects/NativeClassTable.h"
#include "object/objects/ObjectNames.h"
#include "object/objects/ObjectTable.h"
#include "object/startup/ObjectCommands.h"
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
    float CanvasTextHeight(UObject*, const char16_t*) override { return 0.0f; }
    void CanvasDrawText(UObject*, float, float, FColor, uint8_t, const char16_t*) override {}
};

class FPendingPhysics final : public FPhysicsServices
{
public:
    void StartSystem(int32_t, float, float, float) override { Trace(u"Physics.StartSystem"); }
    void ShutdownSystem() override { Trace(u"Physics.ShutdownSystem"); }
    void StartSimulationThread() override { Trace(u"Physics.StartSimulationThread"); }
    void StopSimulationThread() override { Trace(u"Physics.StopSimulationThread"); }
    void StartSimulationStep(double) override { Trace(u"Physics.StartSimulationStep"); }
    void WaitForSimulationStep() override { Trace(u"Physics.WaitForSimulationStep"); }
};

class FPendingAI final : public FAIServices
{
public:
    void StartThinkingThread() override { Trace(u"AI.StartThinkingThread"); }
    void StopThinkingThread() override { Trace(u"AI.StopThinkingThread"); }
    int32_t UpdateAIFromGameThread(AAIController*) override { return 0; }
    void ProcessNavMeshTimeSlice(ULevel*, APawn*) override {}
    void RefreshNavMeshNearPawn(APawn*, ULevel*) override {}
    void ForgetActor(AAIController*, AActor*) override {}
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
    bool IsTransportUp() override { return false; }
    void TickPeerManager(float) override { Trace(u"Network.TickPeerManager"); }
    void EnterServerTravel(const char16_t* URL) override
    {
        Trace(u"Network.EnterServerTravel");
        // Without peers to take along, the server enters the map by itself.
        if (auto* Engine = GEngine ? Cast<UGameEngine>(GEngine) : nullptr)
        {
            FString Error;
            Engine->Browse(FTravelURL(&Engine->LastURL, URL, TRAVEL_Absolute), nullptr, Error);
        }
    }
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
    int32_t GetNetworkMode() override { return -1; }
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
    void SetModeHidden(const char16_t*, bool Hidden) override { Trace(Hidden ? u"Hud.HideMode" : u"Hud.ShowMode"); }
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
    void ExpirePendingKnockouts(ULevel*) override {}
    void HearSound(AController*, AActor*, int32_t, UObject*, const FVector&, float, bool, int32_t) override {}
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
    void EnsureProgressRecord(UObject*) override { Trace(u"GameActors.EnsureProgressRecord"); }
    void ReleaseProgressRecord(UObject*) override { Trace(u"GameActors.ReleaseProgressRecord"); }
};

class FPendingVoiceChat final : public FVoiceChatServices
{
public:
    void SetVoiceOff(bool Off) override { Trace(Off ? u"VoiceChat.Off" : u"VoiceChat.On"); }
    void SetEncoderBitRate(int32_t) override { Trace(u"VoiceChat.SetEncoderBitRate"); }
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

// No model, no collision: no zones, nothing moves, traces hit nothing.
class FPendingWorld final : public FWorldServices
{
public:
    AActor* GetModelZoneActor(ULevel*, int32_t) override { return nullptr; }
    int32_t GetLeafZone(ULevel*, int32_t) override { return 0; }
    void FindLeavesTouchingBox(ULevel*, const FBox&, uint32_t, TArray<int32_t>&) override {}
    void SetZone(AActor*, int32_t, int32_t) override {}
    void FindFloorBase(AActor*) override {}
    void PhysicsStep(AActor*, float) override {}
    int32_t MoveActorSwept(ULevel*, AActor*, const FVector&, const FRotator&, FMoveHit&, uint32_t) override
    {
        Trace(u"World.MoveActorSwept");
        return 0;
    }
    int32_t TeleportActor(ULevel*, AActor*, const FVector&, int32_t, int32_t, int32_t) override
    {
        Trace(u"World.TeleportActor");
        return 0;
    }
    void TraceFirstBlockingHit(ULevel*, FCheckHit&, AActor*, const FVector&, const FVector&, uint32_t,
                               const FVector&) override
    {
        Trace(u"World.TraceFirstBlockingHit");
    }
    void WorldLineCheck(ULevel*, FCheckHit&, AActor*, const FVector&, const FVector&, uint32_t) override
    {
        Trace(u"World.WorldLineCheck");
    }
    bool GetRenderBoundingSphere(AActor*, FSphere&) override { return false; }
    bool ContainsPointInLocalBox(AActor*, const FVector&) override { return false; }
};

// No skeletal meshes: no actor has a skeletal instance.
class FPendingMeshes final : public FMeshServices
{
public:
    UObject* GetSkeletalInstance(AActor*) override { return nullptr; }
    void AdvanceAnimation(AActor*, float) override {}
    int32_t BoneIndexByName(UObject*, FName) override { return -1; }
    FCoords BoneCoords(UObject*, int32_t, bool) override { return FCoords(); }
    FRotator BoneRotation(UObject*, int32_t) override { return FRotator(); }
    FVector TakeRootMotionTranslation(UObject*) override { return FVector(); }
    FRotator TakeRootMotionRotation(UObject*) override { return FRotator(); }
    void RebaseRootMotion(UObject*, int32_t) override {}
    void RefreshBones(UObject*) override {}
    void LinkAnimation(UObject*, UObject*, UObject*) override {}
    void HandOverAnimation(UObject*, UObject*) override {}
};

class FPendingNetDriver final : public FNetDriverServices
{
public:
    int32_t Exec(UNetDriver*, const char16_t*, FLogOutput&) override { return 0; }
    void Tick(UNetDriver*, float) override { Trace(u"NetDriver.Tick"); }
    int32_t CheckLag(UNetDriver*) override { return 0; }
    void EmptyPackageMap(UNetDriver*) override {}
    void AddPackageToMap(UNetDriver*, UObject*) override {}
    void ComputePackageMap(UNetDriver*) override {}
    int32_t HasPendingDownload(UNetConnection*) override { return 0; }
    void CancelPendingDownload(UNetConnection*) override {}
    void Close(UNetConnection* Connection) override { Connection->State = 1; }
    void FlushConnections(UNetDriver*) override { Trace(u"NetDriver.FlushConnections"); }
    void NotifyActorDestroyed(UNetDriver*, AActor*) override {}
    int32_t HasControlChannel(UNetConnection*) override { return 0; }
    void CloseControlChannel(UNetConnection*) override {}
    void ReplayBunchCall(AActor*, UFunction*, const uint8_t*, int32_t, int32_t, void*, UObject*) override {}
    int32_t InitListen(UNetDriver*, ULevel*, FTravelURL&, FString&) override
    {
        Trace(u"NetDriver.InitListen");
        return 1;
    }
    int32_t GetListenValue(UNetDriver*) override { return 0; }
};

class FPendingClassLinking final : public FClassLinkServices
{
public:
    void LinkAutoRegisteredClasses() override { Trace(u"Object.LinkAutoRegisteredClasses"); }
};

// Services whose classes are not built yet, and their placeholders.
class FPendingStandInClasses final : public FStandInClassServices
{
public:
    UClass* FindStandInClass(const char16_t* PackageName, const char16_t* ClassName) override
    {
        struct FStandIn
        {
            const char16_t* Package;
            const char16_t* Name;
            UClass* (*Placeholder)();
        };
        static const FStandIn StandIns[] = {
            {u"WinDrv", u"WindowsClient", &UPendingClient::StaticClass},
            {u"D3DDrv", u"D3DRenderDevice", &UPendingRenderDevice::StaticClass},
        };
        for (const FStandIn& StandIn : StandIns)
            if (plat::TextCompareNoCase(StandIn.Package, PackageName) == 0 &&
                plat::TextCompareNoCase(StandIn.Name, ClassName) == 0)
                return StandIn.Placeholder();
        return nullptr;
    }
};

FPendingScene PendingScene;
FPendingPhysics PendingPhysics;
FPendingAI PendingAI;
FPendingNetwork PendingNetwork;
FPendingOnline PendingOnline;
FPendingHud PendingHud;
FPendingMenus PendingMenus;
class FPendingRenderWorld final : public FRenderWorldServices
{
public:
    int32_t GetRenderMode(AActor*) override { return 5; }
    void SetRenderMode(AActor*, int32_t) override {}
    float GetFieldOfView(AActor*) override { return 90.0f; }
    void SetFieldOfView(AActor*, float) override {}
    AActor* GetViewTarget(AActor*) override { return nullptr; }
    bool IsBehindView(AActor*) override { return false; }
    bool GetFlash(AActor*, float& Scale, FVector& Fog) override
    {
        Scale = 1.0f;
        Fog = FVector();
        return false;
    }
    FFogBlendState* GetFogBlendState(AActor*) override { return nullptr; }
    void ToggleFixedVisibility(AActor*) override { Trace(u"RenderWorld.ToggleFixedVisibility"); }
    FVector GetActorLocation(AActor*) override { return FVector(); }
    FActorViewInfo GetActorViewInfo(AActor*) override { return FActorViewInfo(); }
    double GetLevelTime(ULevel*) override { return 0.0; }
    bool IsAIDebugEnabled(ULevel*) override { return false; }
    void DrawAIDebugOverlays(ULevel*, FRenderInterface*, FSceneNodeBase*, int32_t, int32_t) override {}
    int32_t LocateZone(ULevel*, const FVector&) override { return 0; }
    FZoneFog GetZoneFog(ULevel*, int32_t) override { return FZoneFog(); }
    bool GetLevelFog(ULevel*, int32_t, float&, float&) override { return false; }
    void GetZoneFrame(ULevel*, int32_t, FVector& Location, FRotator& Rotation) override
    {
        Location = FVector();
        Rotation = FRotator();
    }
    UObject* GetVisionTexture(ULevel*) override { return nullptr; }
    void ShowAllActors(ULevel*) override { Trace(u"RenderWorld.ShowAllActors"); }
    void DrawHud(UViewport*, AHUD*, UObject*) override {}
    // The input and the interactions are built: these go to them.
    void InteractionsPreRender(UObject* Master, UObject* Canvas) override
    {
        if (auto* Interactions = Cast<UInteractionMaster>(Master))
            Interactions->DispatchPreRender(Canvas);
    }
    void InteractionsPostRender(UObject* Master, UObject* Canvas) override
    {
        if (auto* Interactions = Cast<UInteractionMaster>(Master))
            Interactions->DispatchPostRender(Canvas);
    }
    void BeginReadInput(UObject* Input, float DeltaSeconds, FLogOutput*) override
    {
        if (auto* Keys = Cast<UInput>(Input))
            Keys->SnapshotKeyState(DeltaSeconds);
    }
    void EndReadInput(UObject* Input, float DeltaSeconds, FLogOutput*) override
    {
        if (auto* Keys = Cast<UInput>(Input))
            Keys->ApplyHeldKeys(DeltaSeconds, *GLogOutput);
    }
    void GetBoundKeyText(UObject* Input, FString& Out, char16_t Code, char16_t Param, bool Brackets) override
    {
        Out.Empty();
        if (auto* Keys = Cast<UInput>(Input))
        {
            Keys->GetBoundKeyText(Out, Code, Param, Brackets);
            return;
        }
        // No input: an icon escape survives, a doubled backslash is one.
        const char16_t Text[3] = {u'\\', Code == u'Z' ? Param : char16_t(0), 0};
        if (Code == u'Z' || Code == u'\\')
            Out = Text;
    }
    bool ExecPlayerCommandChain(UObject*, const char16_t*, FLogOutput&) override { return false; }
    void SetNetSpeed(UObject*, int32_t) override { Trace(u"RenderWorld.SetNetSpeed"); }
};

FPendingControllers PendingControllers;
FPendingGameActors PendingGameActors;
FPendingCommands PendingCommands;
FPendingWorld PendingWorld;
FPendingMeshes PendingMeshes;
FPendingNetDriver PendingNetDriver;
FPendingVoiceChat PendingVoiceChat;
FPendingClassLinking PendingClassLinking;
FPendingStandInClasses PendingStandInClasses;
FPendingRenderWorld PendingRenderWorld;

const FNativeClassRow PendingClassRows[] = {
    NativeClassRow<UPendingClient>(CLASS_Transient),
    NativeClassRow<UPendingViewport, UClient>(CLASS_Transient),
    NativeClassRow<UPendingRenderDevice>(CLASS_Transient),
};

} // namespace

// Designated, so that each subsystem that replaces its placeholder touches one line.
FEngineServices GEngineServices = {
    .Scene = &PendingScene,
    .Physics = &PendingPhysics,
    .AI = &PendingAI,
    .Network = &PendingNetwork,
    .Online = &PendingOnline,
    .Hud = &PendingHud,
    .Menu = &PendingMenus,
    .Controllers = &PendingControllers,
    .GameActors = &PendingGameActors,
    .Input = &GInputBindingServices,
    .Commands = &PendingCommands,
    .Maps = &GMapServices,
    .Level = &GLevelServices,
    .World = &PendingWorld,
    .Meshes = &PendingMeshes,
    .NetDriver = &PendingNetDriver,
    .ClassLinking = &PendingClassLinking,
    .StandInClasses = &PendingStandInClasses,
    .RenderWorld = &PendingRenderWorld,
    .VoiceChat = &PendingVoiceChat,
};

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

int32_t UPendingViewport::Exec(const char16_t* Command, FLogOutput& Output)
{
    if (!Command)
        return 0;
    if (ExecCommandFileCommand(*this, Command, Output))
        return 1;
    return Client && Client->Engine ? Client->Engine->Exec(Command, Output) : 0;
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
// Placeholder of the drawing side's services to the BSP model: materials
// have no size and no placeholder, nothing is flushed, no projector record
// is counted or listed.

namespace
{
class FPendingModelRender final : public FModelRenderServices
{
public:
    void FlushResource(URenderDevice*, uint64_t) override {}
    UObject* GetPlaceholderMaterial() override { return nullptr; }
    void GetMaterialSize(UObject*, int32_t& Width, int32_t& Height) override { Width = Height = 0; }
    bool NeedsBackToFrontSort(UObject*) override { return false; }
    void ClassifyProjectorBase(UObject*, UObject*& OutBaseMaterial, int32_t& OutTwoSided) override
    {
        OutBaseMaterial = nullptr;
        OutTwoSided = 0;
    }
    void AddRenderInfoReference(FProjectorRenderInfo*) override {}
    void ReleaseRenderInfoReference(FProjectorRenderInfo*) override {}
    void AddStaticProjectorList(ULevel*, UModel*, int32_t) override {}
    void RemoveStaticProjectorList(ULevel*, UModel*, int32_t) override {}
};
FPendingModelRender PendingModelRender;
} // namespace

FModelRenderServices* GModelRenderServices = &PendingModelRender;
