// Bringing a loaded level up: the level info's settings for this load, the
// game info chosen by "GAME=", listening for peers or the package map, begin
// play for every actor, the detail mode and the local players.

#include "engine/maps/ClientMapLoad.h"
#include "engine/maps/MapLoading.h"

#include "core/LogOutput.h"
#include "core/PlatformServices.h"
#include "engine/Engine.h"
#include "engine/EngineGlobals.h"
#include "engine/Projector.h"
#include "engine/actor/ControllerRecords.h"
#include "engine/actor/InfoActors.h"
#include "engine/level/Level.h"
#include "engine/level/LevelSerialize.h"
#include "engine/level/LevelWorld.h"
#include "engine/maps/GameInfoNatives.h"
#include "engine/maps/MapServices.h"
#include "object/objects/Class.h"
#include "object/packages/Linker.h"
#include "object/packages/ObjectLoad.h"
#include "object/script/ScriptEvents.h"
#include "platform/win32/Clock.h"
#include "platform/win32/Text.h"

namespace
{

struct FGameRow
{
    const char16_t* Names[3];
    int32_t GameType;
    const char16_t* ClassName;
};

// "recovery" is matched without case, the other words as they stand.
constexpr FGameRow GameRows[] = {
    {{u"recovery", u"r", u"1"}, 1, u"MGXGI_Recovery"},
    {{u"challenge", u"c", u"2"}, 2, u"MGXGI_Challenge"},
    {{u"drone", u"d", u"3"}, 3, u"MGXGI_Secret"},
};

const char16_t* ClassNameOfType(int32_t GameType)
{
    for (const FGameRow& Row : GameRows)
        if (Row.GameType == GameType)
            return Row.ClassName;
    return u"MGXGameInfo";
}

UClass* FindGameInfoClass(const char16_t* ClassName)
{
    const FString Path = FString(u"MGXSpecific.") + ClassName;
    UClass* Class = Cast<UClass>(UObject::FindObjectByPath(UClass::StaticClass(), nullptr, *Path, true));
    if (Class && Class->IsChildOf(AGameInfo::StaticClass()))
        return Class;
    // Without the game's package the engine's own game info runs the level.
    return AGameInfo::StaticClass();
}

// Every option as "?" and the option, at most 1,024 characters.
FString OptionsText(const FTravelURL& URL)
{
    FString Text;
    for (const FString& Option : URL.Op)
    {
        Text += u"?";
        Text += Option;
    }
    return Text.Prefix(1024);
}

struct FInitGameParams
{
    FString Options;
    FString Error;
};

void SendEventTo(UObject* Object, FName Event, void* Params)
{
    if (UFunction* Function = LookupScriptEvent(Object, Event))
        Object->CallScriptFunction(Function, Params, 0);
}

// Set while the net code loads a joined server's map (the main thread alone
// loads maps).
bool GLoadingServerMap = false;

bool IsNetworkClient()
{
    return LoadsClientLevel();
}

// ULevel::Listen: the level turns into a server for peers.
int32_t ListenForPeers(UGameEngine& Engine, ULevel& Level, FString& Error)
{
    if (!ULinkerLoad::FindForRoot(Level.GetOuter()))
    {
        Error = u"Listen failed: No linker context available";
        return 0;
    }
    FNetDriverServices* Driver = GEngineServices.NetDriver;
    if (GNetDriver && Driver && !Driver->InitListen(GNetDriver, &Level, Level.URL, Error))
        return 0;
    Engine.BuildPackageMap(&Level);
    if (ALevelInfo* Info = Level.GetLevelInfoActor())
    {
        Info->NetMode = Engine.Client ? NetMode_ListenServer : NetMode_DedicatedServer;
        Info->ListenNetValue = GNetDriver && Driver ? Driver->GetListenValue(GNetDriver) : 0;
    }
    return 1;
}

TArray<AActor*> Snapshot(ULevel& Level)
{
    TArray<AActor*> Actors;
    for (AActor* Actor : Level.Actors.Lists[ActorList_All].Actors)
        if (Actor && !Actor->IsBeingDeleted())
            Actors.AddItem(Actor);
    return Actors;
}

void BeginPlay(ULevel& Level, ALevelInfo& Info, const FString& Options)
{
    FindBelowWorldPoint(Level);
    Level.LevelTime = 0.0;
    Info.TimeSeconds = 0.0f;
    Level.Actors.AddActor(nullptr);
    if (GEngineServices.Physics)
        GEngineServices.Physics->BeginPlayStage(&Level, 1);

    TArray<AActor*> Actors = Snapshot(Level);
    if (IsNetworkClient())
    {
        // A client keeps only what the server does not send: static and undeletable actors.
        TArray<AActor*> Kept;
        for (AActor* Actor : Actors)
        {
            if (!(Actor->ActorFlags2 & (AF2_Static | AF2_NoDelete)))
            {
                Level.DestroyLevelActor(Actor);
                continue;
            }
            std::swap(Actor->msNetwork.Role, Actor->msNetwork.RemoteRole);
            Kept.AddItem(Actor);
        }
        Actors = Kept;
    }
    for (AActor* Actor : Actors)
        Actor->CreateStateFrame();

    Info.LevelFlags |= LevelInfoFlag_PlayBegun | LevelInfoFlag_BeginPlayRunning;
    if (Info.Game)
    {
        FInitGameParams Params{Options, FString()};
        SendEventTo(Info.Game, FName(u"InitGame"), &Params);
    }

    TArray<AActor*> Starting;
    for (AActor* Actor : Actors)
        if (!(Actor->ActorFlags3 & AF3_StartupStateEntered))
            Starting.AddItem(Actor);
    for (AActor* Actor : Starting)
        if (Level.CollisionHash && !Actor->IsBeingDeleted())
            Level.CollisionHash->AddActor(Actor);
    const FName Events[] = {ActorEvents::PreBeginPlay, ActorEvents::BeginPlay, ActorEvents::PostBeginPlay,
                            ActorEvents::PostNetBeginPlay};
    for (FName Event : Events)
    {
        // The physics scene's second stage comes between "PreBeginPlay" and "BeginPlay".
        if (Event == ActorEvents::BeginPlay && GEngineServices.Physics)
            GEngineServices.Physics->BeginPlayStage(&Level, 2);
        for (AActor* Actor : Starting)
            if (!Actor->IsBeingDeleted())
                SendActorEvent(Actor, Event);
    }
    for (AActor* Actor : Starting)
        if (!Actor->IsBeingDeleted() && Actor->Level && (Actor->Level->LevelFlags & LevelInfoFlag_PlayBegun))
            Actor->GotoStartupState();
    // A placed projector asks to attach at its begin-play; one without a
    // projector script of its own for that event asks here (the level's
    // update carries it out).
    for (AActor* Actor : Starting)
        if (auto* Projector = Cast<AProjector>(Actor); Projector && !Projector->IsBeingDeleted())
        {
            const FScriptEventCall Event(Projector, ActorEvents::PostBeginPlay);
            const UObject* Owner = Event.IsFound() ? Event.GetFunction()->GetOuter() : nullptr;
            const auto* OwnerClass = Cast<UClass>(Owner);
            if (!OwnerClass || !OwnerClass->IsChildOf(AProjector::StaticClass()))
                Level.QueueProjectorAttach(Projector);
        }
    // The players who join find the game's replication info to hand on.
    if (Info.Game && !IsNetworkClient())
        SpawnGameReplicationInfo(*Info.Game);

    Level.ReserveViewLists(Level.Actors[ActorList_All].Actors.Num() - Level.Actors.DynamicEnd);
    Level.BuildViewLists();
    Info.LevelFlags &= ~LevelInfoFlag_BeginPlayRunning;
}

// Every AI controller of the level info's chain gets its AI state for the level.
void InitAIControllers(ULevel& Level, ALevelInfo& Info)
{
    int32_t Steps = 0;
    const int32_t MaxSteps = Level.Actors[ActorList_All].Actors.Num() + 1; // a broken chain ends
    for (AController* Controller = Info.ControllerList; Controller && Steps < MaxSteps;
         Controller = Controller->NextController, ++Steps)
        if (auto* AI = Cast<AAIController>(Controller); AI && GEngineServices.AI)
            GEngineServices.AI->InitControllerForLevel(AI, &Level);
}

// The skins the players chose: each skin class ("<name>.ullskin" of the
// game's package) is loaded and the level's physics scene refreshed.
void LoadPlayerSkins(ULevel& Level)
{
    TArray<int32_t> Skins;
    if (GEngineServices.Online)
        GEngineServices.Online->GetPlayerSkinIndices(Skins);
    for (int32_t Index : Skins)
    {
        const FString Name = FName::IsValidIndex(Index) ? FName(Index).ToString() : FString();
        if (Name.IsEmpty() || !IsBareMapName(Name))
            continue;
        const FString Path = FString::FromFormat(u"MGXSpecific.%s.ullskin", *Name);
        UObject::LoadObjectByPath(UClass::StaticClass(), nullptr, *Path, nullptr, LOAD_Quiet);
        if (GEngineServices.Scene)
            GEngineServices.Scene->ReregisterRenderResources();
        if (GEngineServices.Physics)
            GEngineServices.Physics->RefreshLevelScene(&Level);
    }
}

void FillCalendar(ALevelInfo& Info)
{
    const plat::LocalTime Now = plat::GetLocalTime();
    Info.Year = Now.Year;
    Info.Month = Now.Month;
    Info.DayOfWeek = Now.DayOfWeek;
    Info.Day = Now.Day;
    Info.Hour = Now.Hour;
    Info.Minute = Now.Minute;
    Info.Second = Now.Second;
    Info.Millisecond = Now.Millisecond;
}

} // namespace

FServerMapLoadScope::FServerMapLoadScope() : bWasLoading(GLoadingServerMap)
{
    GLoadingServerMap = true;
}

FServerMapLoadScope::~FServerMapLoadScope()
{
    GLoadingServerMap = bWasLoading;
}

bool IsLoadingServerMap()
{
    return GLoadingServerMap;
}

bool LoadsClientLevel()
{
    return GLoadingServerMap || (GEngineServices.Network->HasSession() && !GEngineServices.Network->HostsSession());
}

FGameInfoChoice ChooseGameInfo(const FString& GameOption, int32_t DefaultGameType)
{
    FGameInfoChoice Choice;
    if (GameOption.IsEmpty())
    {
        Choice.GameType = DefaultGameType;
        Choice.ClassName = ClassNameOfType(DefaultGameType);
        return Choice;
    }
    for (const FGameRow& Row : GameRows)
    {
        const bool Word = Row.GameType == 1 ? GameOption.MatchesTextNoCase(Row.Names[0])
                                            : plat::TextCompare(*GameOption, Row.Names[0]) == 0;
        if (Word || plat::TextCompare(*GameOption, Row.Names[1]) == 0 ||
            plat::TextCompare(*GameOption, Row.Names[2]) == 0)
        {
            Choice.GameType = Row.GameType;
            Choice.ClassName = Row.ClassName;
            return Choice;
        }
    }
    return Choice;
}

FString ReadGameOption(const FTravelURL& URL)
{
    FString Value;
    for (const FString& Option : URL.Op)
    {
        for (int32_t Index = 0; Index + 5 <= Option.Len(); ++Index)
            if (plat::TextCompareNoCase(*Option + Index, u"GAME=", 5) == 0)
            {
                Value = Option.Substring(Index + 5, Option.Len() - Index - 5).Prefix(256);
                break;
            }
    }
    return Value;
}

void BringUpLevel(UGameEngine& Engine, ULevel& Level, const FTravelURL& URL, const FTravelInfo* TravelInfo,
                  int32_t OldSlot)
{
    const bool Entry = IsEntryMapName(URL.Map);
    Engine.CurrentLevel = &Level;
    Level.TickParity = 1;
    Level.Actors.AddActor(nullptr);
    Level.Engine = &Engine;
    ALevelInfo& Info = *Level.GetLevelInfoActor();
    // The level info answers for the level's own geometry in every check
    // (a hit on the BSP names it), so it blocks what collides with the world.
    Info.ActorFlags2 |= AF2_WorldGeometry;

    // The level's collision object comes from the physics services. Actors
    // join it as they begin play; those of a level whose play had begun
    // already (a loaded game) join it now.
    if (!Level.CollisionHash && GEngineServices.Physics)
    {
        Level.CollisionHash = GEngineServices.Physics->CreateCollisionHash(&Level);
        if (Level.CollisionHash && (Info.LevelFlags & LevelInfoFlag_PlayBegun))
            for (AActor* Actor : Snapshot(Level))
                if (!Actor->IsBeingDeleted())
                    Level.CollisionHash->AddActor(Actor);
    }
    BuildNoiseTables(Level.NoiseTables);
    if (!Entry && GEngineServices.Physics)
        GEngineServices.Physics->CreateLevelScene(&Level);

    Info.MachineName = GetComputerNameText();
    if (!URL.HasOption(u"load"))
    {
        if (URL.HasOption(u"push"))
            Info.SaveSlotIndex = OldSlot + 1;
        else if (URL.HasOption(u"pop"))
            Info.SaveSlotIndex = OldSlot > 0 ? OldSlot - 1 : 0;
        else if (URL.HasOption(u"peer"))
            Info.SaveSlotIndex = OldSlot;
        else
            Info.SaveSlotIndex = 0;
    }
    if (IsLoadingServerMap() || (GNetDriver && IsNetworkClient()))
        Info.NetMode = NetMode_Client;
    if (!URL.HasOption(u"load"))
        Level.URL = URL;
    Info.EngineVersion = u"2110";
    Info.MinNetVersion = u"2000";
    if (TravelInfo)
        Level.TravelInfo = *TravelInfo;
    FillCalendar(Info);

    const FString Options = OptionsText(URL);
    const FGameInfoChoice Choice = ChooseGameInfo(ReadGameOption(URL), Info.DefaultGameType);
    if (!IsNetworkClient() && !Info.Game)
    {
        Info.Game = Cast<AGameInfo>(Level.SpawnActorAtOrigin(FindGameInfoClass(Choice.ClassName)));
        // The game's rules are the hosting copy's own and reach nobody (the
        // spawn gave it the authority's role).
        if (Info.Game)
            Info.Game->msNetwork.RemoteRole = ROLE_None;
    }

    FString ListenError;
    if (!Engine.Client || URL.HasOption(u"Listen"))
    {
        if (!ListenForPeers(Engine, Level, ListenError))
            FLogOutput::WriteFormatted(GLogOutput, u"Map '%s' does not listen for peers: %s", *URL.Map, *ListenError);
    }
    else
        Engine.BuildPackageMap(&Level);

    const bool Presented =
        Engine.Client && Engine.Client->GetFirstViewport() && Engine.Client->GetFirstViewport()->Presentation;
    Info.DetailMode = Presented ? 0 : 2;
    if (!(Info.LevelFlags & LevelInfoFlag_PlayBegun))
        BeginPlay(Level, Info, Options);
    else
        Level.LevelTime = double(Info.TimeSeconds);

    InitAIControllers(Level, Info);
    if (Engine.Client)
        for (UViewport* Viewport : Engine.Client->Viewports)
            if (Viewport && Viewport->Input)
                Viewport->Input->ClearInputState();
    Level.SetDetailMode(Info.DetailMode);

    if (!Entry && !Level.RenderDataBuilt)
    {
        if (Engine.RenderDevice)
            Engine.RenderDevice->SetMapName(*URL.Map);
        if (GEngineServices.Scene)
            GEngineServices.Scene->ReregisterRenderResources();
    }
    Engine.LastURL = URL;
    Engine.MapLoadValue = 0;
    Engine.PauseValue = 0;
    if (GEngineServices.Scene)
        GEngineServices.Scene->StopCurrentMovie();
    if (!Entry && !IsMenuMapName(URL.Map))
        LoadPlayerSkins(Level);
    if (Engine.Client)
        Engine.SpawnViewportPlayers(URL);
    if (!Entry && !Level.RenderDataBuilt)
        Level.BuildStaticRenderData(0);
}
