// UGameEngine: construction, start-up in service order, the start URL,
// browsing, shut-down and tear-down, and the engine operations that act on
// the client's viewports.

#include "core/CommandParse.h"
#include "core/LogOutput.h"
#include "core/PlatformServices.h"
#include "core/Serializer.h"
#include "core/TaggedNew.h"
#include "core/TaskDispatcher.h"
#include "core/TaskProfiler.h"
#include "engine/Engine.h"
#include "engine/EngineGlobals.h"
#include "engine/EngineServices.h"
#include "engine/MapChangeLock.h"
#include "engine/GameEventHub.h"
#include "engine/GamerProfileDevice.h"
#include "engine/maps/ClientMapLoad.h"
#include "engine/maps/MapRegistry.h"
#include "object/config/SystemObject.h"
#include "object/objects/Class.h"
#include "object/objects/ObjectLog.h"
#include "object/objects/ObjectTable.h"
#include "object/objects/Package.h"
#include "object/packages/ObjectLoad.h"
#include "object/script/ScriptEvents.h"
#include "object/startup/CoreStartup.h"
#include "platform/win32/Sync.h"
#include "platform/win32/Text.h"

MG_IMPLEMENT_CLASS(UGameEngine)

// The two frame tasks; defined with the frame.
extern FPerfTaskType& GetActorTickTask();
extern FPerfTaskType& GetRenderingTask();

namespace
{

// Object flag of the persistent-data object.
constexpr uint32_t PersistentDataObjectFlags = 0x40;

// The map name the task profiler's report is named after.
FString CurrentMapNameForProfiler()
{
    UGameEngine* Engine =
        GEngine && GEngine->IsA(UGameEngine::StaticClass()) ? static_cast<UGameEngine*>(GEngine) : nullptr;
    if (Engine && Engine->CurrentLevel && Engine->CurrentLevel->GetOuter())
        return FString(Engine->CurrentLevel->GetOuter()->GetName());
    return FString(u"None");
}

// Script event parameters of "SetProgressMessage" and "SetProgressTime".
struct FProgressMessageParams
{
    FString Text;
    int32_t LineIndex = 0;
    FColor Color;
};

struct FProgressTimeParams
{
    float Seconds = 0.0f;
};

void SendScriptEvent(UObject* Object, const char16_t* EventName, void* Params)
{
    if (!Object)
        return;
    if (UFunction* Function = LookupScriptEvent(Object, FName(EventName)))
        Object->CallScriptFunction(Function, Params, 0);
}

// The text a join is started with: the server's address, its port when the
// URL names one, and the options the server hears (the player's name...).
// The map the URL may name is the server's to choose.
FString JoinText(const FTravelURL& URL)
{
    FString Text = URL.Host;
    if (URL.Port != FTravelURL::Defaults().Port)
        Text += FString::FromFormat(u":%i", URL.Port);
    for (const FString& Option : URL.Op)
    {
        Text += u"?";
        Text += Option;
    }
    return Text;
}

} // namespace

UGameEngine::UGameEngine()
{
    bLoadingMap = 0;
    bRenderHooks = 1;
    bStartupDone = 1;
    StartupState = StartupState_Done;
    ActiveProfileIndex = 0;
    RenderLock = NewCriticalSection();
    FrameTasks = NewTagged<FFrameTaskLists>(u"new");
    if (FrameTasks)
    {
        FrameTasks->AddTask(0, &GetActorTickTask(), u"ACTORS_TICK");
        FrameTasks->AddTask(1, &GetRenderingTask(), u"RENDER");
    }
}

UGameEngine::~UGameEngine()
{
    TearDownOnceInDestructor();
    // The class default object is never torn down; it frees what it made here.
    ReleaseOwnedResources();
}

void UGameEngine::ReleaseOwnedResources()
{
    if (FrameTasks)
    {
        DeleteTagged(FrameTasks);
        FrameTasks = nullptr;
    }
    FreeCriticalSection(RenderLock);
}

void UGameEngine::SerializeContents(FSerializer& Ar)
{
    UEngine::SerializeContents(Ar);
    Ar.TransferObjectRef(reinterpret_cast<UObject*&>(CurrentLevel));
    Ar.TransferObjectRef(reinterpret_cast<UObject*&>(EntryLevel));
    Ar.TransferObjectRef(reinterpret_cast<UObject*&>(PersistentData));
}

ULevel* UGameEngine::GetLevel()
{
    return CurrentLevel;
}

// ---------------------------------------------------------------------------
// Start-up.

void UGameEngine::StartUp()
{
    FSceneServices* Scene = GEngineServices.Scene;
    FNetworkServices& Network = *GEngineServices.Network;
    const bool IsClient = IsClientProcess();

    if (Scene)
        Scene->CreateMovieThread();
    UEngine::StartUp();
    GPerfMapNameHook = &CurrentMapNameForProfiler;

    if (UClass* DataClass = LoadEngineServiceClass(UPersistentData::StaticClass(), u"Engine", u"PersistentData"))
        PersistentData = static_cast<UPersistentData*>(
            UObject::MakeObject(DataClass, GetTransientPackage(), FName(), PersistentDataObjectFlags));
    if (PersistentData)
        if (UClass* ProfileClass = LoadEngineServiceClass(UPlayerProfile::StaticClass(), u"Engine", u"PlayerProfile"))
        {
            PersistentData->Profile =
                static_cast<UPlayerProfile*>(UObject::MakeObject(ProfileClass, PersistentData, FName(), 0));
            if (PersistentData->Profile)
            {
                PersistentData->Profile->ReadConfig(nullptr, 0, u"PlayerProfile.ini");
                PersistentData->Profile->StartWithEngine(this);
            }
        }

    CurrentLevel = nullptr;
    PurgeCacheFiles();

    if (IsClient)
    {
        UClass* ClientClass = LoadEngineServiceClass(UClient::StaticClass(), u"WinDrv", u"WindowsClient");
        if (ClientClass)
            Client = static_cast<UClient*>(UObject::MakeObject(ClientClass, GetTransientPackage(), FName(), 0));
        if (!Client)
            ObjectFatalError(u"Can't create the client (WinDrv.WindowsClient)");
        else
            Client->Init(this);
        UClass* DeviceClass = LoadEngineServiceClass(URenderDevice::StaticClass(), u"D3DDrv", u"D3DRenderDevice");
        if (DeviceClass)
            RenderDevice =
                static_cast<URenderDevice*>(UObject::MakeObject(DeviceClass, GetTransientPackage(), FName(), 0));
        if (!RenderDevice)
            ObjectFatalError(u"Can't create the render device (D3DDrv.D3DRenderDevice)");
        else
        {
            RenderDevice->Init();
            RenderDevice->LoadDefaultResources();
        }
        if (GEngineServices.Controllers)
            GEngineServices.Controllers->SetupImpactSounds();
        if (GEngineServices.Hud)
            GEngineServices.Hud->SetupHud();
    }
    else
        StartHeadlessRenderDevice();

    Network.CreateAndStartThread();
    Network.CreateAndStartPeerManager();

    if (!GNetDriver)
    {
        UClass* DriverClass = LoadEngineServiceClass(UNetDriver::StaticClass(), u"Engine", u"NetDriver");
        if (DriverClass)
            GNetDriver = static_cast<UNetDriver*>(UObject::MakeObject(DriverClass, GetTransientPackage(), FName(), 0));
        if (!GNetDriver)
            ObjectFatalError(u"Can't create the network driver (Engine.NetDriver)");
        else
            AddToGlobalObjectList(GNetDriver);
    }

    if (UClass* ProfileDeviceClass =
            LoadEngineServiceClass(UGamerProfileDevice::StaticClass(), u"Engine", u"GamerProfileDevice"))
    {
        GamerProfileDevice = static_cast<UGamerProfileDevice*>(
            UObject::MakeObject(ProfileDeviceClass, GetTransientPackage(), FName(), 0));
        if (GamerProfileDevice)
            GamerProfileDevice->StartStorage();
    }

    // A program built without the online layer (tools, engine tests) runs without one.
    if (FOnlineServices* Online = GEngineServices.Online)
    {
        Online->Start();
        Online->DestroyMenuFlow();
        Online->CreateMenuFlow();
        Online->CreateUsageTracking();
        Online->StartUsageTracking();
        Online->PostUsageEvent(UsageEvent_Start, u"", 0);
    }

    if (UClass* SaveClass = LoadEngineServiceClass(USaveGameDevice::StaticClass(), u"WinDrv", u"PCSaveGameDevice"))
    {
        SaveGameDevice =
            static_cast<USaveGameDevice*>(UObject::MakeObject(SaveClass, GetTransientPackage(), FName(), 0));
        if (SaveGameDevice)
            SaveGameDevice->Init(this);
    }

    if (GEngineServices.AI)
        GEngineServices.AI->StartThinkingThread();
    if (GEngineServices.Physics)
        GEngineServices.Physics->StartSimulationThread();

    if (FMenuServices* Menu = GEngineServices.Menu; Menu && Menu->IsActive() && CurrentLevel)
        Menu->HandLevel(CurrentLevel);

    // The maps the add-on packages describe are listed from the start, so
    // the menus offer maps that are not loaded.
    LoadAddOnPackagesAtStart(GetSortedObjectRegistry());

    const char16_t* CommandLine = GetCommandLineText();
    const FString StartText = ReadStartURLText(CommandLine);
    BrowseStartText(StartText, true);
    // A server's log shows which maps its loaded content describes.
    if (!IsClient)
        LogRegisteredMaps();

    if (IsClient && Client)
        StartClientViewport(FTravelURL(nullptr, *StartText, TRAVEL_Partial));

    LoadPermanentDependencies();

    if (CurrentLevel && !CurrentLevel->RenderDataBuilt)
    {
        if (RenderDevice)
            RenderDevice->SetMapName(u"Entry_vs");
        if (Scene)
            Scene->ReregisterRenderResources();
        CurrentLevel->BuildStaticRenderData(1);
    }

    LoadPhase = 1;
}

// A dedicated server draws nothing, yet the code it shares with a client (the
// map's render data, resource flushes, the frame's device hooks) finds a
// device: the headless one, whose render interface answers every call with
// nothing drawn. A program without it (the engine alone) runs on without one.
void UGameEngine::StartHeadlessRenderDevice()
{
    if (UClass* DeviceClass = LoadEngineServiceClass(URenderDevice::StaticClass(), u"Engine", u"NullRenderDevice"))
        RenderDevice = static_cast<URenderDevice*>(UObject::MakeObject(DeviceClass, GetTransientPackage(), FName(), 0));
    if (!RenderDevice)
    {
        FLogOutput::WriteLine(GLogOutput, u"No headless render device (Engine.NullRenderDevice): none is used");
        return;
    }
    RenderDevice->Init();
}

FString UGameEngine::ReadStartURLText(const char16_t* CommandLine, bool IgnoreDoExec)
{
    const FString LocalMap = FTravelURL::Defaults().LocalMap;
    if (!CommandLine)
        return LocalMap;
    if (!IgnoreDoExec && plat::TextCompareNoCase(CommandLine, u"DOEXEC=", 7) == 0)
        return LocalMap;
    constexpr int32_t StartTextChars = 4096;
    char16_t Token[StartTextChars];
    const char16_t* Cursor = CommandLine;
    if (!ReadNextToken(Cursor, Token, StartTextChars, false))
        return LocalMap;
    if (plat::TextCompareNoCase(Token, u"SERVER") == 0 && !ReadNextToken(Cursor, Token, StartTextChars, false))
        return LocalMap;
    if (plat::TextCompareNoCase(Token, u"PLATFORM=", 9) == 0 && !ReadNextToken(Cursor, Token, StartTextChars, false))
        return LocalMap;
    if (Token[0] == u'-')
        return LocalMap;
    return FString(Token);
}

void UGameEngine::BrowseStartText(const FString& StartText, bool SetEntryLevel)
{
    FString Error;
    const FTravelURL StartURL(nullptr, *StartText, TRAVEL_Partial);
    // A client started with a server's address joins it; the server's map
    // is loaded once the join has negotiated it, and the local map is
    // played meanwhile (or when the join cannot start).
    int32_t Loaded = 0;
    if (StartURLJoinsServer(StartURL))
    {
        if (!GEngineServices.Network->JoinServer(*JoinText(StartURL), Error))
            FLogOutput::WriteFormatted(GLogOutput, u"Can't join '%s': %s", *StartText, *Error);
        Error = FString();
    }
    else
        Loaded = Browse(StartURL, nullptr, Error);
    if (SetEntryLevel)
        EntryLevel = CurrentLevel;
    const FString& LocalMap = FTravelURL::Defaults().LocalMap;
    if (!Loaded && Error.IsEmpty() && !StartText.MatchesNoCase(LocalMap))
    {
        const FTravelURL LocalURL(nullptr, *LocalMap, TRAVEL_Partial);
        Browse(LocalURL, nullptr, Error);
    }
    if (!CurrentLevel)
        FLogOutput::WriteFormatted(GLogOutput, u"Start-up browse of '%s' produced no level%s%s; running without one",
                                   *StartText, Error.IsEmpty() ? u"" : u": ", *Error);
}

bool UGameEngine::StartURLJoinsServer(const FTravelURL& StartURL)
{
    return StartURL.Valid && !StartURL.Host.IsEmpty() && IsClientProcess();
}

void UGameEngine::BrowseStartURL()
{
    LoadPhase = 1;
    BrowseStartText(ReadStartURLText(GetCommandLineText(), true), false);
}

void UGameEngine::StartClientViewport(const FTravelURL& StartURL)
{
    GEngineServices.Input->StartInputBindings();
    UViewport* Viewport = Client->NewViewport(0);
    SpawnViewportPlayers(StartURL);

    UClass* MasterClass = LoadEngineServiceClass(UInteractionMaster::StaticClass(), u"Engine", u"InteractionMaster");
    UInteractionMaster* Master =
        MasterClass
            ? static_cast<UInteractionMaster*>(UObject::MakeObject(MasterClass, GetTransientPackage(), FName(), 0))
            : nullptr;
    Client->InteractionMaster = Master;
    if (Master)
    {
        Master->Client = Client;
        if (Viewport)
        {
            Viewport->InteractionMaster = Master;
            Master->Console = Master->AddInteraction(u"Engine.Console", Viewport);
            if (Master->SharedInteractions.Num())
                Viewport->FirstInteraction = Master->SharedInteractions[0];
        }
    }
    if (!Viewport)
        return;
    // The viewport's player came in with SpawnViewportPlayers above; a
    // second login would give the one viewport a second controller and pawn.
    if (CurrentLevel && !(Viewport->Actor && Viewport->Actor->OwningLevel == CurrentLevel))
    {
        FString Error;
        CurrentLevel->SpawnPlayActor(Viewport, 2, StartURL, Error);
    }
    if (Viewport->Input)
        Viewport->Input->Attach(Viewport);
    Viewport->OpenWindow(-1, -1, -1, -1);
    StartAudio();
    if (Audio)
        Audio->SetViewport(Viewport);
    if (CurrentLevel)
        CurrentLevel->SetDetailMode(Client->bSuperHighDetail ? 2 : Client->bHighDetail ? 1 : 0);
}

void UGameEngine::SpawnViewportPlayers(const FTravelURL& URL)
{
    if (!Client)
        return;
    for (UViewport* Viewport : Client->Viewports)
    {
        if (!Viewport)
            continue;
        // A HUD of another level (one that stays, such as the entry level)
        // is not this level's: the level gets its own.
        if (Viewport->HudActor && Viewport->HudActor->OwningLevel != CurrentLevel)
            Viewport->HudActor = nullptr;
        if (!Viewport->HudActor && CurrentLevel)
        {
            Viewport->HudActor = static_cast<AHUD*>(CurrentLevel->SpawnActorAtOrigin(AHUD::StaticClass()));
            if (Viewport->HudActor && GEngineServices.Hud)
                GEngineServices.Hud->TickElements(Viewport->HudActor, Viewport, 0.0001f, CurrentLevel);
        }
        // A client's player controller comes from the server.
        if (!LoadsClientLevel())
        {
            if (CurrentLevel)
            {
                FString Error;
                CurrentLevel->SpawnPlayActor(Viewport, 2, URL, Error);
            }
        }
        else
            Viewport->Actor = nullptr;
    }
}

void UGameEngine::LoadPermanentDependencies()
{
    // Loaded outside the map phases and kept for the whole run.
    const int32_t SavedPhase = LoadPhase;
    LoadPhase = 0;
    if (UClass* Dependency = LoadClassByName(nullptr, nullptr, FName(u"MGXSpecific"), FName(),
                                             FName(u"EngineDependency"), nullptr, LOAD_Quiet))
        AddToGlobalObjectList(Dependency);
    else
        FLogOutput::WriteLine(GLogOutput, u"MGXSpecific.EngineDependency is not available");
    if (UObject* Texts = UObject::LoadPackageByName(nullptr, u"Common_text.ute", LOAD_Quiet))
        AddToGlobalObjectList(Texts);
    LoadPhase = SavedPhase;
}

// ---------------------------------------------------------------------------
// Browsing.

int32_t UGameEngine::Browse(const FTravelURL& URL, const FTravelInfo* TravelInfo, FString& Error)
{
    Error = FString();
    if (!URL.Valid)
    {
        // Nothing to load from a text that is not a URL; the current level stays.
        Error = u"invalid URL";
        return 0;
    }
    if (Audio)
        Audio->StopForMapChange();
    if (!URL.Host.IsEmpty() && !IsClientProcess())
        return 0;
    ULevel* Loaded = LoadMap(URL, TravelInfo, Error);
    PostGameEvent(1, GameEvent_BrowseFinished);
    // A map that could not be loaded leaves the running level; it is no level produced.
    return Loaded ? 1 : 0;
}

void UGameEngine::RedrawFirstViewport()
{
    UViewport* Viewport = Client ? Client->GetFirstViewport() : nullptr;
    if (!Viewport || !Viewport->Actor || !Viewport->Canvas)
        return;
    Draw(Viewport, 1, 0, 0);
    Viewport->Present();
}

void UGameEngine::BuildPackageMap(ULevel* Level)
{
    if (!GNetDriver)
        return;
    GNetDriver->EmptyPackageMap();
    ++GNetDriver->MapGeneration;
    if (Level && Level->GetOuter())
        GNetDriver->AddPackageToMap(Level->GetOuter());
    for (const char16_t* Name : {u"MGXInventory", u"MGXIngredients"})
        if (UObject* Package = UObject::FindObjectByPath(UPackage::StaticClass(), nullptr, Name, true))
            GNetDriver->AddPackageToMap(Package);
    GNetDriver->ComputePackageMap();
}

void UGameEngine::SetGameInfoHold()
{
    ALevelInfo* Info = CurrentLevel ? CurrentLevel->GetLevelInfoActor() : nullptr;
    if (Info && Info->Game)
        Info->Game->HoldWord |= 1;
}

// ---------------------------------------------------------------------------
// Shut-down and tear-down.

void UGameEngine::ShutDown()
{
    // A screen still showing (a load that the exit cut short) draws through
    // the device on its own thread; it ends before the device, the clock and
    // the process's statics it draws with go away.
    EndLoadingScreen();
    if (GEngineServices.Scene)
        GEngineServices.Scene->StopMovieThread();
    if (FOnlineServices* Online = GEngineServices.Online)
    {
        Online->PostUsageEvent(UsageEvent_Exit, u"", 0);
        Online->FlushUsageTracking();
    }
    if (FGameActorServices* GameActors = GEngineServices.GameActors; GameActors && GameActors->HasAdClient())
        GameActors->ShutdownAdClient();

    UEngine::ShutDown();

    if (UNetDriver* Driver = GNetDriver)
    {
        GNetDriver = nullptr;
        delete Driver;
    }
    USaveGameDevice* Devices[] = {SpareDevice, SaveGameDevice};
    SpareDevice = nullptr;
    SaveGameDevice = nullptr;
    for (USaveGameDevice* Device : Devices)
        delete Device;
    if (UGamerProfileDevice* Device = GamerProfileDevice)
    {
        GamerProfileDevice = nullptr;
        delete Device;
    }
}

void UGameEngine::TearDown()
{
    const bool Owned = bOwnsProcessState;
    if (Owned)
    {
        GEngineServices.Network->DeleteSessions();
        CurrentLevel = nullptr;
        GEngineServices.Network->StopThread();
        if (FOnlineServices* Online = GEngineServices.Online)
        {
            Online->Shutdown();
            Online->DestroyUsageTracking();
        }
        if (GPerfMapNameHook == &CurrentMapNameForProfiler)
            GPerfMapNameHook = nullptr;
    }
    UEngine::TearDown();
    if (Owned)
    {
        GEngineServices.Network->DestroyThread();
        GEngineServices.Network->DestroyPeerManager();
        if (GEngineServices.Scene)
            GEngineServices.Scene->DeleteMovieThread();
    }
    ReleaseOwnedResources();
}

// ---------------------------------------------------------------------------
// Operations on the client's viewports.

void UGameEngine::TravelFailed()
{
    UViewport* Viewport = Client ? Client->GetFirstViewport() : nullptr;
    if (Viewport)
    {
        UNetConnection* Server = GNetDriver ? GNetDriver->ServerConnection : nullptr;
        if (Server && Server->HasPendingDownload())
        {
            Server->CancelPendingDownload();
            Server->Close();
        }
        SetClientTravel(Viewport, u"?failed", 0, 0);
        return;
    }
    FString Error;
    Browse(FTravelURL(&LastURL, u"?failed", TRAVEL_Absolute), nullptr, Error);
}

void UGameEngine::UpdateCamera(UViewport* Viewport)
{
    if (!IsMainLoopRunning() || !Viewport || !Viewport->Actor)
        return;
    if (!GEngineServices.Controllers)
        return;
    FPlayerView View = GEngineServices.Controllers->GetPlayerView(Viewport->Actor);
    GEngineServices.Controllers->PlayerCalcView(Viewport->Actor, View);
}

void UGameEngine::MouseButtonHook(UViewport* Viewport, uint32_t ButtonFlags, int32_t, int32_t)
{
    if (!Viewport || !Client)
        return;
    const bool Paused = CurrentLevel && CurrentLevel->IsPaused();
    if ((ButtonFlags & 8) && Client->Viewports.Num() == 1 && !Paused &&
        !(Viewport->ViewportFlags & ViewportFlag_FreeCursor))
        Viewport->SetMouseCapture(1, 1, 1);
    if ((ButtonFlags & 16) && !Client->bCaptureMouse)
        Viewport->SetMouseCapture(0, 0, 0);
}

void UGameEngine::SetMousePosition(UViewport* Viewport, float X, float Y)
{
    if (!Viewport)
        return;
    Viewport->MouseX = X;
    Viewport->MouseY = Y;
}

void UGameEngine::SetClientTravel(UViewport* Viewport, const char16_t* URL, int32_t FlagA, int32_t FlagB)
{
    GEngineServices.Network->ClientTravel(Viewport, URL, FlagA, FlagB);
}

int32_t UGameEngine::ChallengeResponse(int32_t Challenge)
{
    // Every machine that talks to another must answer the same way.
    const uint32_t Value = uint32_t(Challenge);
    const uint32_t Mixed = ((Value >> 16) | (Value << 16)) * 7u;
    return int32_t(Mixed ^ 0x5A3C96E1u);
}

void UGameEngine::SetProgress(const char16_t* Line1, const char16_t* Line2, float Seconds)
{
    UViewport* Viewport = Client ? Client->GetFirstViewport() : nullptr;
    if (!Viewport || !Viewport->Actor)
        return;
    const char16_t* Lines[] = {Line1, Line2};
    for (int32_t Index = 0; Index < 2; ++Index)
    {
        FProgressMessageParams Params;
        Params.Text = Lines[Index] ? Lines[Index] : u"";
        Params.LineIndex = Index;
        Params.Color = FColor(255, 255, 255, 255);
        SendScriptEvent(Viewport->Actor, u"SetProgressMessage", &Params);
    }
    FProgressTimeParams Time;
    Time.Seconds = Seconds;
    SendScriptEvent(Viewport->Actor, u"SetProgressTime", &Time);
}

void UGameEngine::ApplyProfileAudio()
{
    if (GamerProfileDevice)
        GamerProfileDevice->Select(ActiveProfileIndex);
    if (Audio)
        Audio->Refresh();
}

// ---------------------------------------------------------------------------
// Map loading and save games go to the map service.

ULevel* UGameEngine::LoadMap(const FTravelURL& URL, const FTravelInfo* TravelInfo, FString& Error)
{
    // A map change asked for from inside a frame's world update would
    // otherwise tear the level down under the repaint on the render worker.
    std::lock_guard<std::recursive_mutex> Changing(MapChangeLock());
    return GEngineServices.Maps->LoadMap(this, URL, TravelInfo, Error);
}

void UGameEngine::SaveGame(int32_t Slot)
{
    GEngineServices.Maps->SaveGame(this, Slot);
}
