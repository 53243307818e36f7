// The level's services the engine reaches through GEngineServices.Level and
// the map service (GEngineServices.Maps): detail mode, static render data,
// the level's draw and light lists, logging a player in, the level's
// commands and the local controller.

#include "engine/maps/MapLoading.h"

#include "engine/Engine.h"
#include "engine/EngineGlobals.h"
#include "engine/actor/ControllerRecords.h"
#include "engine/actor/InfoActors.h"
#include "engine/actor/PlayerBinding.h"
#include "engine/actor/ScriptMembers.h"
#include "engine/level/Level.h"
#include "engine/maps/MapServices.h"
#include "engine/model/Model.h"
#include "object/objects/Class.h"
#include "object/script/ScriptEvents.h"
#include "platform/win32/Text.h"

void FLevelServicesImpl::BuildViewLists(ULevel* Level)
{
    BuildLevelViewLists(*Level);
}

// Attachments follow their parents in the physics work's moves.
void FLevelServicesImpl::UpdateAttachments(ULevel*)
{
}
FTorchLightUpdate GTorchLightUpdate = nullptr;

void FLevelServicesImpl::UpdateTorchLights(ULevel* Level)
{
    if (GTorchLightUpdate)
        GTorchLightUpdate(Level);
}
void FLevelServicesImpl::ResetPawnFrameState(ULevel* Level)
{
    for (AActor* Actor : Level->Actors.Lists[ActorList_Pawns].Actors)
        if (auto* Pawn = Cast<APawn>(Actor))
        {
            // The client's action list went to the server this frame (the
            // authority list and the action bit end with the level tick).
            Pawn->ActionCount = 0;
            // A controller of this machine keeps last frame's say of the
            // server (a remote player's copy is the server pass's).
            if (AController* Controller = Pawn->Controller)
                if (Controller->msNetwork.RemoteRole != ROLE_AutonomousProxy)
                    Controller->CopyServerControl();
        }
}

void FLevelServicesImpl::SetDetailMode(ULevel* Level, int32_t Mode)
{
    ALevelInfo* Info = Level->GetLevelInfoActor();
    if (!Info)
        return;
    Info->DetailMode = uint8_t(Mode);
    if (Info->Game)
        SendActorEvent(Info->Game, FName(u"DetailChange"));
}

// The static actors are linked to the leaves they touch (through their render
// data, which the scene renderer makes); the batches of their meshes are
// the scene renderer's own.
void FLevelServicesImpl::BuildStaticRenderData(ULevel* Level, int32_t)
{
    const UModel* Model = Cast<UModel>(Level->Model);
    const int32_t Leaves = Model ? Model->Leaves.Num() : 0;
    Level->LeafActorLists.Empty();
    for (int32_t Leaf = 0; Leaf < Leaves; ++Leaf)
        Level->LeafActorLists.Add();
    {
        FListIterationLock Lock(Level->Actors, ActorList_All);
        TArray<AActor*>& All = Level->Actors[ActorList_All].Actors;
        for (int32_t Index = 0; Index < Level->Actors.StaticEnd && Index < All.Num(); ++Index)
        {
            AActor* Actor = All[Index];
            if (!Actor || !(Actor->ActorFlags2 & AF2_Static) || Actor->GetHidden())
                continue;
            if (!Actor->RenderData && GEngineServices.Scene)
                GEngineServices.Scene->CreateActorRenderData(Actor);
            if (!Actor->RenderData)
                continue;
            Actor->UpdateZoneLinks();
            for (int32_t Leaf : Actor->Zones)
                if (Leaf >= 0 && Leaf < Leaves)
                    Level->LeafActorLists[Leaf].AddItem(Actor);
        }
    }
    const int32_t Zones = Model ? Model->Zones.Num() : 0;
    Level->ZoneActorLists.Empty();
    for (int32_t Zone = 0; Zone < Zones; ++Zone)
        Level->ZoneActorLists.Add();
    if (GEngineServices.Scene)
        GEngineServices.Scene->ReregisterRenderResources();
    Level->RenderDataBuilt = 1;
}

AActor* FLevelServicesImpl::SpawnPlayActor(ULevel* Level, UViewport* Viewport, int32_t RemoteRole,
                                           const FTravelURL& PlayURL, FString& Error)
{
    ALevelInfo* Info = Level->GetLevelInfoActor();
    if (!Info || !Info->Game)
    {
        Error = u"the level has no game info";
        return nullptr;
    }
    const bool EntryLogin = IsEntryMapName(PlayURL.Map) && PlayURL.IsLocalInternal() && PlayURL.Host.IsEmpty();
    FString Options;
    for (const FString& Option : PlayURL.Op)
    {
        Options += u"?";
        Options += Option;
    }
    Options = Options.Prefix(1024);
    const bool Local = Viewport && !Viewport->IsA(UNetConnection::StaticClass());
    auto* Controller = Cast<APlayerController>(GameInfoLogin(*Info->Game, PlayURL.Portal, Options, EntryLogin, Local));
    if (!Controller)
    {
        Error = u"the game info refused the player";
        return nullptr;
    }
    if (Viewport)
        BindPlayer(Viewport, Controller);
    else
        Controller->Player = nullptr;
    // Every logged-in player has an evolution manager of its own.
    if (auto* ManagerClass =
            Cast<UClass>(UObject::FindObjectByPath(UClass::StaticClass(), ANY_PACKAGE, u"EvolutionManager", false)))
    {
        AActor* Manager =
            Level->SpawnActorOfClass(ManagerClass, FName(), FVector(), FRotator(), nullptr, 0, Controller);
        if (UObject** Slot = ScriptMembers::ObjectMember(Controller, u"EvolutionManager"))
            *Slot = Manager;
    }
    Controller->msNetwork.Role = ROLE_Authority;
    Controller->msNetwork.RemoteRole = uint8_t(RemoteRole);
    SendActorEvent(Info->Game, FName(u"PostLogin"), Controller);
    // A player who arrives with a pawn (travelling) accepts it.
    if (APawn* Pawn = Controller->Pawn)
    {
        SendActorEvent(Controller, FName(u"TravelPreAccept"));
        SendActorEvent(Pawn, FName(u"TravelPreAccept"));
        SendActorEvent(Controller, FName(u"TravelPostAccept"));
    }
    return Controller;
}

int32_t FLevelServicesImpl::ExecLevelCommand(ULevel* Level, const char16_t* Command, FLogOutput& Output)
{
    return ExecLevelConsoleCommand(*Level, Command, Output);
}

AActor* FLevelServicesImpl::CacheLocalController(ALevelInfo* Info)
{
    if (!Info || Info->LocalPlayerController || Info->NetMode == NetMode_DedicatedServer || !Info->OwningLevel)
        return Info ? Info->LocalPlayerController : nullptr;
    ULevel* Level = Info->OwningLevel;
    FListIterationLock Lock(Level->Actors, ActorList_PlayerControllers);
    for (AActor* Actor : Level->Actors[ActorList_PlayerControllers].Actors)
        if (auto* Controller = Cast<APlayerController>(Actor))
            if (Controller->Player && Controller->Player->IsA(UViewport::StaticClass()))
            {
                Info->LocalPlayerController = Controller;
                break;
            }
    if (UObject** Manager = ScriptMembers::ObjectMember(Info->LocalPlayerController, u"EvolutionManager"))
        if (*Manager && GEngineServices.GameActors)
            GEngineServices.GameActors->EnsureProgressRecord(*Manager);
    return Info->LocalPlayerController;
}

ULevel* FMapServicesImpl::LoadMap(UGameEngine* Engine, const FTravelURL& URL, const FTravelInfo* TravelInfo,
                                  FString& Error)
{
    return LoadMapForEngine(*Engine, URL, TravelInfo, Error);
}

void FMapServicesImpl::SaveGame(UGameEngine* Engine, int32_t Slot)
{
    SaveGameToSlot(*Engine, Slot);
}

FMapServicesImpl GMapServices;
FLevelServicesImpl GLevelServices;
