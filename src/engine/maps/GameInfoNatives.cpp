// The game info's natives and totals: the game clock of the "s_Game" state,
// the start choice for script, the spawns of a player's and a bot's pawns,
// the team totals over the players' replication infos and the clearing of
// the timed-event list; the LAN error handler; and the players' own steps
// (their tear-down and the command chain a player's console line passes).
//
// The replication infos', controllers' and teams' members are declared by
// script: they are found by name, and an object whose class lacks one is
// left alone. What only the pawn and the controller know (possession, the
// pawn's start records, the inventory, the AI's start) goes through their
// services.

#include "engine/maps/GameInfoNatives.h"

#include "core/LogOutput.h"
#include "core/MemoryStack.h"
#include "engine/Engine.h"
#include "engine/EngineGlobals.h"
#include "engine/EngineServices.h"
#include "engine/actor/ControllerRecords.h"
#include "engine/actor/InfoActors.h"
#include "engine/actor/ScriptMembers.h"
#include "engine/actor/VoiceChatNatives.h"
#include "engine/collision/CheckHit.h"
#include "engine/collision/CollisionHash.h"
#include "engine/level/Level.h"
#include "engine/maps/GameInfoEvents.h"
#include "engine/maps/MapLoading.h"
#include "engine/maps/MapServices.h"
#include "object/objects/Class.h"
#include "object/objects/ObjectTable.h"
#include "object/objects/Property.h"
#include "object/script/NativeParams.h"

#include <algorithm>

namespace
{
using namespace ScriptMembers;

constexpr int32_t PlayerInfoList = 24; // the level's kind list of player replication infos
constexpr float SpawnProbeDepth = 200.0f;
constexpr uint32_t SpawnProbeFlags = 0x5; // pawns and the world
constexpr uint8_t TeamNone = 255;

AActor* GameReplicationInfoOf(AGameInfo* Game)
{
    UObject** Replication = ObjectMember(Game, u"GameReplicationInfo");
    return Replication ? Cast<AActor>(*Replication) : nullptr;
}

UObject* TeamOf(UObject* PlayerInfo)
{
    UObject** Team = ObjectMember(PlayerInfo, u"Team");
    return Team ? *Team : nullptr;
}

// The player's team index: its team info's, else the record's own; 255 without one.
int32_t TeamIndexOf(APlayerReplicationInfo* Info)
{
    if (!Info)
        return TeamNone;
    if (const int32_t* Index = IntMember(TeamOf(Info), u"TeamIndex"))
        return *Index;
    return Info->TeamIndex < 0 ? TeamNone : Info->TeamIndex;
}

// Every live player replication info of the game's level on the team.
template <class F>
void ForEachTeamPlayer(AGameInfo& Game, int32_t Team, F&& Visit)
{
    ULevel* Level = Game.OwningLevel;
    if (!Level || !ULevel::IsLive(Level))
        return;
    FListIterationLock Lock(Level->Actors, PlayerInfoList);
    for (AActor* Actor : Level->Actors[PlayerInfoList].Actors)
        if (auto* Info = Cast<APlayerReplicationInfo>(Actor); Info && !Info->IsBeingDeleted())
            if (TeamIndexOf(Info) == Team)
                Visit(*Info);
}

UObject* StartSpotOf(AController* Controller)
{
    UObject** Start = ObjectMember(Controller, u"StartSpot");
    return Start ? *Start : nullptr;
}

UClass* PawnClassOf(AController* Controller)
{
    UObject** Class = ObjectMember(Controller, u"PawnClass");
    return Class ? Cast<UClass>(*Class) : nullptr;
}

// Spawns the pawn class at the start: facing its yaw, raised above the floor
// found within 200 units below it by the level info's height for the team.
// Null when the class made no pawn.
APawn* SpawnPawnAtStart(ULevel& Level, UClass* PawnClass, AActor& Start, bool TeamZero)
{
    if (!PawnClass)
        return nullptr;
    ALevelInfo* Info = Level.GetLevelInfoActor();
    // The body stands in its side's standing cylinder when the map gives one.
    FPostureCylinder Stand;
    if (auto* Defaults = Cast<APawn>(PawnClass->GetDefaultObject()); Defaults && Info)
        Stand = Info->Cylinder(Defaults->bIsSpy ? EPostureCylinder::SpyStand : EPostureCylinder::MercStand);
    float Height = Info ? (TeamZero ? Info->SpawnHeightTeam0 : Info->SpawnHeightOtherTeams) : 0.0f;
    // A map that names no height stands the pawn on the floor by its own
    // height: its standing cylinder's, or else its class's.
    if (Height <= 0.0f)
        Height = Stand.CollisionHeight;
    if (Height <= 0.0f)
        if (auto* Defaults = Cast<AActor>(PawnClass->GetDefaultObject()))
            Height = Defaults->msCollision.CollisionHeight;
    FVector Location = Start.msPosition.Location;
    const FRotator Rotation(0, Start.msPosition.Rotation.Yaw, 0);
    FCheckHit Hit;
    if (!Level.TraceFirstBlockingHit(Hit, nullptr, Location, Location - FVector(0, 0, SpawnProbeDepth),
                                     SpawnProbeFlags, FVector(), GMemoryStack))
        Location.Z = Hit.Location.Z + Height + 0.15f;
    APawn* Pawn = Cast<APawn>(Level.SpawnActorOfClass(PawnClass, FName(), Location, Rotation));
    if (Pawn && Stand.CollisionRadius > 0.0f && Stand.CollisionHeight > 0.0f)
    {
        Pawn->CollisionCylinder = Stand;
        Pawn->ApplyCollisionCylinder();
        if (Level.CollisionHash)
            Level.CollisionHash->UpdateActor(Pawn);
    }
    return Pawn;
}

AGameInfo* GameOf(UObject* Object)
{
    return static_cast<AGameInfo*>(Object);
}

void execs_Game_Tick(UObject* Object, void* Params, void*, uint32_t* Bits)
{
    FNativeParams P(Params, Bits);
    GameInfoTick(*GameOf(Object), P.Get<float>());
}

void execFindPlayerStart(UObject* Object, void* Params, void* Result, uint32_t* Bits)
{
    FNativeParams P(Params, Bits);
    P.Get<UObject*>(); // the controller: not used
    const uint8_t Team = P.Optional<uint8_t>(0);
    // The incoming name is not used either; a string left out stays empty.
    ReturnNativeValue(Result, static_cast<UObject*>(GameOf(Object)->ChoosePlayerStart(Team)));
}

void execRAZ_DTEvents(UObject* Object, void*, void*, uint32_t*)
{
    ClearTimedEvents(*GameOf(Object));
}

void execSpawnPlayer(UObject* Object, void* Params, void*, uint32_t* Bits)
{
    FNativeParams P(Params, Bits);
    SpawnPlayerPawn(*GameOf(Object), Cast<AController>(P.Get<UObject*>()));
}

void execSpawnBot(UObject* Object, void*, void*, uint32_t*)
{
    SpawnBot(*GameOf(Object));
}

// The process-wide LAN error handler: the object and its slot, so that a
// handler that is gone is never read.
struct FLanErrorHandler
{
    UObject* Object = nullptr;
    int32_t Index = -1;
    int32_t Serial = -1;
} GLanErrorHandler;

void execInitialize(UObject* Object, void*, void*, uint32_t*)
{
    SetLanErrorHandler(Object);
}

const FNativeFunctionRow Rows[] = {
    {3471, &execs_Game_Tick, u"AGameInfo", u"execs_Game_Tick"},
    {1051, &execFindPlayerStart, u"AGameInfo", u"execFindPlayerStart"},
    {2415, &execRAZ_DTEvents, u"AGameInfo", u"execRAZ_DTEvents"},
    {2687, &execSpawnPlayer, u"AGameInfo", u"execSpawnPlayer"},
    {2504, &execSpawnBot, u"AGameInfo", u"execSpawnBot"},
    {1222, &execInitialize, u"ULANErrorHandler", u"execInitialize"},
};
} // namespace

const FNativeFunctionRow* GetGameInfoNativeRows(int32_t& Count)
{
    Count = int32_t(sizeof(Rows) / sizeof(Rows[0]));
    return Rows;
}

void GameInfoTick(AGameInfo& Game, float DeltaSeconds)
{
    Game.SecondAccumulator += DeltaSeconds;
    if (Game.SecondAccumulator <= 1.0f)
        return;
    // The excess over a second is dropped: the clock shows whole seconds.
    Game.SecondAccumulator = 0.0f;
    ALevelInfo* Info = Game.Level;
    if (float* Elapsed = FloatMember(GameReplicationInfoOf(&Game), u"ElapsedTime"); Elapsed && Info)
        *Elapsed = float(int32_t(Info->TimeSeconds - Game.GameStartTime));
}

AActor* SpawnGameReplicationInfo(AGameInfo& Game)
{
    UObject** Held = ObjectMember(&Game, u"GameReplicationInfo");
    if (!Held || Game.msNetwork.Role != ROLE_Authority || !Game.OwningLevel)
        return nullptr;
    if (auto* Existing = Cast<AActor>(*Held); Existing && !Existing->IsBeingDeleted())
        return Existing;
    UObject** Named = ObjectMember(&Game, u"GameReplicationInfoClass");
    auto* Class = Named ? Cast<UClass>(*Named) : nullptr;
    if (!Class || !Class->IsChildOf(AGameReplicationInfo::StaticClass()))
        Class = AGameReplicationInfo::StaticClass();
    AActor* Spawned = Game.OwningLevel->SpawnActorOfClass(Class, FName(), FVector(), FRotator(), nullptr, 0, &Game);
    *Held = Spawned;
    return Spawned;
}

void ClearTimedEvents(AGameInfo& Game)
{
    if (auto* List = Cast<UArrayProperty>(FindNamedProperty(Game.GetClass(), u"DTEvents")))
        List->EmptyArray(List->ElementIn(reinterpret_cast<uint8_t*>(&Game)));
}

void SpawnPlayerPawn(AGameInfo& Game, AController* Controller)
{
    if (Controller)
        SpawnPlayerPawnAt(Game, Controller, Cast<AActor>(StartSpotOf(Controller)), PawnClassOf(Controller));
}

APawn* SpawnPlayerPawnAt(AGameInfo& Game, AController* Controller, AActor* Start, UClass* PawnClass)
{
    ULevel* Level = Game.OwningLevel;
    ALevelInfo* Info = Level ? Level->GetLevelInfoActor() : nullptr;
    if (!Controller || !Info || (Info->NetMode != NetMode_DedicatedServer && Info->NetMode != NetMode_ListenServer))
        return nullptr;
    APlayerReplicationInfo* PlayerInfo = Controller->PlayerReplicationInfo;
    if (!Start || BoolMember(PlayerInfo, u"bOnlySpectator"))
        return nullptr;
    APawn* Pawn = SpawnPawnAtStart(*Level, PawnClass, *Start, TeamIndexOf(PlayerInfo) == 0);
    FControllerServices* Controllers = GEngineServices.Controllers;
    if (Pawn && Controllers && Cast<APlayerController>(Controller))
        Controllers->SetSpawnView(Controller, Start->msPosition.Rotation.Yaw);
    if (!Pawn)
    {
        SetBoolMember(PlayerInfo, u"bOnlySpectator", true);
        SetBoolMember(PlayerInfo, u"bIsSpectator", true);
        ++Game.PawnlessPlayerCount;
        MutePlayerForEverybody(&Game, Controller, true);
        return nullptr;
    }
    FPawnServices* Pawns = GEngineServices.Pawns;
    if (Pawns)
        Pawns->PossessedBy(Pawn, Controller);
    Pawn->Controller = Controller;
    // The inventory spawned below gives its loadout by the controller's body.
    Controller->Pawn = Pawn;
    if (Pawns)
        Pawns->NoteSpawnStart(Pawn, Start, Info->TimeSeconds);
    if (Controllers)
    {
        Controllers->NotePossession(Controller, Pawn);
        Controllers->SpawnInventory(Controller);
    }
    MutePlayerForEverybody(&Game, Controller, false);
    SendChangeStateEvent(Controller, FName(Controller->msNetwork.RemoteRole == ROLE_AutonomousProxy
                                               ? u"WaitForFirstSpawnToFinish"
                                               : u"WaitForAllPlayers",
                                           FNAME_Add));
    SendClientResetHudEvent(Controller);
    if (Cast<APlayerController>(Controller))
        SendClientResetEvent(Controller);
    SendSetStartSpotOnClientEvent(Controller, Start);
    if (UObject** Companion = ObjectMember(Controller, u"EvolutionManager"))
        SendStartGameEvent(*Companion);
    return Pawn;
}

AAIController* SpawnBot(AGameInfo& Game)
{
    ULevel* Level = Game.OwningLevel;
    if (!Level)
        return nullptr;
    auto* Bot = Cast<AAIController>(
        Level->SpawnActorOfClass(AAIController::StaticClass(), FName(), FVector(), FRotator()));
    if (!Bot)
        return nullptr;
    // Bots play on team 1 whatever the game mode answers.
    SendChangeTeamEvent(&Game, Bot, 1);
    const int32_t Skill = std::clamp(Game.BotLevel - 1, 0, 2);
    UObject* Team = TeamOf(Bot->PlayerReplicationInfo);
    const FName PawnName = TeamPawnClassName(Team, Skill + 10);
    const FName SecondName = TeamPawnClassName(Team, 1 + 2 * Skill);
    UClass* PawnClass = nullptr;
    for (const FName Name : {PawnName, SecondName})
        if (!PawnClass && !Name.IsNone())
            PawnClass = Cast<UClass>(UObject::FindObjectByPath(UClass::StaticClass(), ANY_PACKAGE, Name.GetText(), false));
    if (PawnClass)
        SendSetPawnClassEvent(Bot, PawnName);
    APlayerStart* Start = Game.ChoosePlayerStart(1);
    if (!Start || !PawnClass)
    {
        Level->DestroyLevelActor(Bot);
        return nullptr;
    }
    if (UObject** StartSpot = ObjectMember(Bot, u"StartSpot"))
        *StartSpot = Start;
    APawn* Pawn = SpawnPawnAtStart(*Level, PawnClass, *Start, false);
    if (!Pawn)
    {
        Level->DestroyLevelActor(Bot);
        return nullptr;
    }
    // A bot takes its pawn without the pawn's possession step.
    Pawn->Controller = Bot;
    if (FPawnServices* Pawns = GEngineServices.Pawns)
        Pawns->NoteSpawnStart(Pawn, Start, Level->GetLevelInfoActor()->TimeSeconds);
    if (UObject** Class = ObjectMember(Bot, u"PawnClass"))
        *Class = Pawn->GetClass();
    if (FControllerServices* Controllers = GEngineServices.Controllers)
    {
        Controllers->SpawnInventory(Bot);
        Controllers->NotePossession(Bot, Pawn);
    }
    if (GEngineServices.AI)
        GEngineServices.AI->InitAIController(Bot);
    return Bot;
}

FName TeamPawnClassName(UObject* Team, int32_t Index)
{
    auto* List = Team ? Cast<UArrayProperty>(FindNamedProperty(Team->GetClass(), u"PawnClassNames")) : nullptr;
    if (!List || !Cast<UNameProperty>(List->ElementProperty))
        return FName();
    const uint8_t* Element = List->ElementIn(reinterpret_cast<uint8_t*>(Team));
    const auto* Names = reinterpret_cast<const FName*>(UArrayProperty::ArrayData(Element, List->IsShortForm()));
    const int32_t Count = UArrayProperty::ArrayCount(Element, List->IsShortForm());
    if (!Names || Count <= 0)
        return FName();
    return Names[Index >= 0 && Index < Count ? Index : 0];
}

// ---------------------------------------------------------------------------
// Team totals.

int32_t AGameInfo::GetTeamLivesSum(int32_t Team)
{
    int32_t Sum = 0;
    ForEachTeamPlayer(*this, Team,
                      [&](APlayerReplicationInfo& Info)
                      {
                          if (const int32_t* Lives = IntMember(&Info, u"NumLives"))
                              Sum += *Lives;
                      });
    return Sum;
}

void AGameInfo::SetTeamLives(int32_t Team, int32_t Value)
{
    ForEachTeamPlayer(*this, Team,
                      [&](APlayerReplicationInfo& Info)
                      {
                          if (int32_t* Lives = IntMember(&Info, u"NumLives"))
                              *Lives = Value;
                      });
}

int32_t AGameInfo::GetTeamDetectionsSum(int32_t Team)
{
    int32_t Sum = 0;
    ForEachTeamPlayer(*this, Team,
                      [&](APlayerReplicationInfo& Info)
                      {
                          if (const int32_t* Detections = IntMember(&Info, u"NumDetections"))
                              Sum += *Detections;
                      });
    return Sum;
}

int32_t AGameInfo::CountPlayersWithLives(int32_t Team)
{
    int32_t Count = 0;
    ForEachTeamPlayer(*this, Team,
                      [&](APlayerReplicationInfo& Info)
                      {
                          const int32_t* Lives = IntMember(&Info, u"NumLives");
                          Count += Lives && *Lives > 0 ? 1 : 0;
                      });
    return Count;
}

int32_t AGameInfo::GetTeamSize(int32_t Team)
{
    AActor* Replication = GameReplicationInfoOf(this);
    auto* Teams = Replication ? Cast<UObjectProperty>(FindNamedProperty(Replication->GetClass(), u"Teams")) : nullptr;
    if (!Teams || Team < 0 || Team >= Teams->ElementCount)
        return 0;
    UObject* Entry =
        reinterpret_cast<UObject* const*>(Teams->ElementIn(reinterpret_cast<uint8_t*>(Replication)))[Team];
    const int32_t* Index = IntMember(Entry, u"TeamIndex");
    const int32_t* Size = IntMember(Entry, u"Size");
    return Index && Size && *Index == Team ? *Size : 0;
}

void AGameInfo::ClearCounters()
{
    std::fill(std::begin(Counters), std::end(Counters), 0);
}

// ---------------------------------------------------------------------------
// The LAN error handler.

void SetLanErrorHandler(UObject* Handler)
{
    GLanErrorHandler.Object = Handler;
    GLanErrorHandler.Index = Handler ? Handler->GetIndex() : -1;
    GLanErrorHandler.Serial = Handler ? GetObjectSerial(Handler) : -1;
}

UObject* GetLanErrorHandler()
{
    // The slot must still hold the same object: a handler that went away,
    // or another object made in its slot since, is no handler.
    const TArray<FObjectSlot>& Slots = GetObjectArray();
    const int32_t Index = GLanErrorHandler.Index;
    if (!GLanErrorHandler.Object || Index < 0 || Index >= Slots.Num() ||
        Slots[Index].Object != GLanErrorHandler.Object || Slots[Index].Serial != GLanErrorHandler.Serial)
        return nullptr;
    return GLanErrorHandler.Object;
}

// ---------------------------------------------------------------------------
// Players.

void UPlayer::TearDown()
{
    // The exit purge takes the level and its actors down by itself.
    AActor* Own = Actor;
    auto* Controller = Cast<APlayerController>(Own);
    // A controller another player drives now is not this player's to remove.
    if (!IsPurgingAll() && GEngine && GEngine->Client && Own && UObject::IsValidObject(Own) &&
        !Own->IsBeingDeleted() && Own->msNetwork.Role == ROLE_Authority && Own->OwningLevel &&
        ULevel::IsLive(Own->OwningLevel) && (!Controller || Controller->Player == this))
    {
        if (Controller)
            Controller->Player = nullptr;
        ULevel* Level = Own->OwningLevel;
        // The level finds the actor it destroys in its list 0.
        FLevelActorList& All = Level->Actors[ActorList_All];
        if (FindActorInList(All, Own) < 0)
        {
            FListWriteGuard Guard(All);
            All.Actors.AddItem(Own);
        }
        Level->DestroyLevelActor(Own, 1);
        Actor = nullptr;
    }
    UObject::TearDown();
}

bool UPlayer::ExecCommandChain(const char16_t* Command, FLogOutput& Output)
{
    AActor* Own = Actor;
    if (!Own || !Command)
        return false;
    ULevel* Level = Own->OwningLevel;
    if (Level && ULevel::IsLive(Level) && ExecLevelConsoleCommand(*Level, Command, Output))
        return true;
    FCommandServices& Commands = *GEngineServices.Commands;
    ALevelInfo* Info = Level ? Level->GetLevelInfoActor() : nullptr;
    auto* Controller = Cast<APlayerController>(Own);
    auto* Pawn = Cast<AController>(Own) ? static_cast<AController*>(Own)->Pawn : nullptr;
    UObject* Offered[] = {
        Info ? Info->Game : nullptr,
        Controller ? Controller->PlayerInputHandler : nullptr,
        Own,
        Pawn,
    };
    for (UObject* Object : Offered)
        if (Object && Commands.ExecScriptCommand(Object, Command, Output))
            return true;
    return Commands.ExecLauncherCommand(Command, Output) != 0;
}
