/*
 * Runs a versus match on the authority through its three phases: pre-game, round and post-game.
 * Control comes in one of two ways: from the script's phase states through the native rows at the
 * end, or from TickActor when no script state is active. The pre-game tick holds the round back
 * until the peers and the local player are ready, then GameBegin starts the clock. The mode
 * classes test for an outcome in GameTick, store VictoryType and WinningTeam and call EndRound,
 * which leads to PostGameBegin. The phases share the player records, kept in step with the level's
 * controller list, and PublishState copies the public part to the replication info.
 */
#include "game/versus/VersusGameInfo.h"

#include "Live/VersusMenuFlow.h"
#include "controller/states/Spectating.h"
#include "core/CommandParse.h"
#include "core/LogOutput.h"
#include "core/Serializer.h"
#include "engine/actor/ControllerList.h"
#include "engine/actor/ControllerRecords.h"
#include "engine/actor/DestroyedReferences.h"
#include "engine/actor/ScriptMembers.h"
#include "engine/level/Level.h"
#include "engine/maps/GameInfoNatives.h"
#include "engine/maps/MapLoading.h"
#include "engine/maps/MapServices.h"
#include "game/actors/MessageManager.h"
#include "game/camera/StickyCam.h"
#include "game/versus/EvolutionManager.h"
#include "game/versus/MatchDisplayActors.h"
#include "game/versus/ObjectiveManager.h"
#include "game/versus/PeerReadiness.h"
#include "game/weapons/ImpactManager.h"
#include "object/objects/Class.h"
#include "object/objects/Field.h"
#include "object/objects/Property.h"
#include "object/objects/StreamForms.h"
#include "object/script/ScriptEvents.h"
#include "controller/player/RemoteCameras.h"

#include <algorithm>
#include <cmath>
#include <cstring>

MG_IMPLEMENT_CLASS(AMGXGameInfo)
MG_IMPLEMENT_CLASS(AMGXGI_Recovery)
MG_IMPLEMENT_CLASS(AMGXGI_Secret)
MG_IMPLEMENT_CLASS(AMGXGI_Challenge)

namespace
{
// Indexed by EVersusPhase in GotoPhase, so the order has to follow the enum's values.
const FName PhaseStates[3] = {FName(u"s_PreGame"), FName(u"s_Game"), FName(u"s_PostGame")};

void Log(const char16_t* Text)
{
    FLogOutput::WriteLine(GLogOutput, Text);
}

void CallEvent(UObject* Object, const char16_t* Name)
{
    FScriptEventCall Call(Object, FName(Name));
    Call.Call();
}

bool IsPlayerController(AController* Controller)
{
    return Controller && !Controller->IsBeingDeleted() && Cast<APlayerController>(Controller);
}
} // namespace

// Gives -1 without a controller or replication info, so such a player counts for neither team 0
// nor team 1.
int32_t FVersusPlayer::Team() const
{
    const APlayerReplicationInfo* Info = Controller ? Controller->PlayerReplicationInfo : nullptr;
    return Info ? Info->TeamIndex : -1;
}

// Summed on each call: the Score entries are the stored truth, and a change to one of them needs
// no second total kept in step.
int32_t FVersusPlayer::TotalScore() const
{
    int32_t Sum = 0;
    for (int32_t Value : Score)
        Sum += Value;
    return Sum;
}

void AMGXGameInfo::StaticConstructor(UObject* Defaults)
{
    DeclareProperty<UIntProperty>(Defaults->GetClass(), u"TimeLimit",
                                  NativeMemberOffset(Defaults, &AMGXGameInfo::TimeLimit));
    DeclareProperty<UIntProperty>(Defaults->GetClass(), u"KillCamEnabled",
                                  NativeMemberOffset(Defaults, &AMGXGameInfo::KillCamEnabled));
    DeclareProperty<UFloatProperty>(Defaults->GetClass(), u"KillCamDuration",
                                    NativeMemberOffset(Defaults, &AMGXGameInfo::KillCamDuration));
    // A package that declares the replication info keeps its own member.
    UClass* Class = Defaults->GetClass();
    if (!FindNamedProperty(Class, u"GameReplicationInfo"))
    {
        if (auto* Info = DeclareProperty<UObjectProperty>(
                Class, u"GameReplicationInfo", NativeMemberOffset(Defaults, &AMGXGameInfo::GameReplicationInfo)))
            Info->ObjectClass = AGameReplicationInfo::StaticClass();
        if (auto* InfoClass = DeclareProperty<UClassProperty>(
                Class, u"GameReplicationInfoClass",
                NativeMemberOffset(Defaults, &AMGXGameInfo::GameReplicationInfoClass)))
            InfoClass->BaseClass = AGameReplicationInfo::StaticClass();
    }
}

// The base declares the properties first; the recovery default is then written over the time limit
// in the defaults object.
void AMGXGI_Recovery::StaticConstructor(UObject* Defaults)
{
    AMGXGameInfo::StaticConstructor(Defaults);
    static_cast<AMGXGI_Recovery*>(Defaults)->TimeLimit = DefaultRecoveryTimeLimit;
}

void AMGXGameInfo::SerializeContents(FSerializer& Ar)
{
    AGameInfo::SerializeContents(Ar);
    // These references belong to the running match. They stay out of loaded and saved data, while
    // other passes over the object still see them and can update them in place.
    if (!Ar.IsLoading() && !Ar.IsSaving())
    {
        ObjStream::TypedRef(Ar, ObjectiveManager);
        ObjStream::TypedRef(Ar, LastPlayerThatSecuredFile);
        ObjStream::TypedRef(Ar, GameReplicationInfo);
        for (FVersusPlayer& Player : Players)
            ObjStream::TypedRef(Ar, Player.Controller);
    }
}

bool AMGXGameInfo::HasScriptPhases()
{
    // Script runs the phases once it has put the game into one of their
    // states; a class that only declares them (no script code starts them)
    // is run from the tick like one without.
    for (const FName& State : PhaseStates)
        if (IsInStateNamed(State))
            return true;
    return false;
}

int32_t AMGXGameInfo::TickActor(float DeltaSeconds, int32_t TickType)
{
    const int32_t Ticked = AGameInfo::TickActor(DeltaSeconds, TickType);
    // Outside the authority nothing runs. With the script in one of its phase states the same
    // phase methods arrive through the native rows, so going on here would run them twice per
    // tick.
    if (!Ticked || IsBeingDeleted() || msNetwork.Role != ROLE_Authority || HasScriptPhases())
        return Ticked;
    // First tick of a game without script phases. The flag is raised before the work, so the
    // set-up happens once.
    if (!bPhaseBegun)
    {
        bPhaseBegun = true;
        // What the script's begin play would have done.
        SpawnMatchDisplayActors(this);
        SpawnLevelStickyCamManager(this);
        SpawnLevelImpactManager(this);
        // Shots show their effects, and their impacts reach every client.
        ScriptMembers::SetBoolMember(GameReplicationInfo, u"bShowWeaponEffects", true);
        // The menu's settings go in before the pre-game starts, so the phase methods already see
        // them.
        ApplyMatchSettings();
        PreGameBegin();
    }
    // The phase is read once: when PreGameTick moves on to the round, the first GameTick comes
    // with the next tick. The post-game has no work per tick.
    switch (GamePhase)
    {
    case VP_PreGame: PreGameTick(DeltaSeconds); break;
    case VP_Game: GameTick(DeltaSeconds); break;
    default: break;
    }
    return Ticked;
}

// With script phases the state change itself brings control back, through the begin-state rows, to
// GameBegin or PostGameBegin. Without them those methods are called directly, before this one
// returns. A request for the pre-game does nothing on the direct path.
void AMGXGameInfo::GotoPhase(EVersusPhase Phase)
{
    if (HasScriptPhases())
    {
        EnterStateAtLabel(PhaseStates[Phase], FName(), 0);
        return;
    }
    if (Phase == VP_Game)
        GameBegin();
    else if (Phase == VP_PostGame)
        PostGameBegin();
}

namespace
{
UClass* FindClassNamed(const char16_t* Name)
{
    return Cast<UClass>(UObject::FindObjectByPath(UClass::StaticClass(), ANY_PACKAGE, Name, false));
}
} // namespace

// Builds on the base spawn: links the controller into the level's list, gives it a replication
// info and a player record, and adds a pawn when nobody else will. The controller is returned even
// if the later steps are skipped.
AController* AMGXGameInfo::SpawnPlayerController(const FLoginOptions& Login, bool bEntryLogin)
{
    AController* Controller = AGameInfo::SpawnPlayerController(Login, bEntryLogin);
    if (!Controller || !Level || !OwningLevel)
        return Controller;
    // Has to come early: GetPlayers drops the records of controllers that it can't find in the
    // level's list.
    LinkController(Level, Controller);
    Controller->ControllerFlags |= ControllerFlag_IsPlayer;
    if (auto* Player = Cast<APlayerController>(Controller); Player && KillCamEnabled)
        Player->PlayerControllerFlags |= Spectating::PCF_KillCamEnabled;
    // A controller that already has an info keeps it, with its team. A server-only login gets
    // none, so its Team() stays -1.
    if (!Controller->PlayerReplicationInfo && !Login.ServerOnly)
    {
        auto* Info = Cast<APlayerReplicationInfo>(OwningLevel->SpawnActorOfClass(
            APlayerReplicationInfo::StaticClass(), FName(), FVector(), FRotator(), nullptr, 0, Controller));
        if (Info)
        {
            Info->TeamIndex = Login.Team;
            Controller->PlayerReplicationInfo = Info;
        }
    }
    if (APlayerReplicationInfo* Info = Controller->PlayerReplicationInfo)
        if (FString* Name = ScriptMembers::StringMember(Info, u"PlayerName"))
            *Name = Login.Name;
    // Not null here, since the controller was checked above; FindPlayer adds the record if it is
    // new.
    FVersusPlayer* Player = FindPlayer(Controller);
    Player->Name = Login.Name;
    Player->bSpectator = Login.SpectatorOnly;
    // A script that chose the pawn class restarts the player itself.
    UObject** ScriptPawnClass = ScriptMembers::ObjectMember(Controller, u"PawnClass");
    // No pawn for the entry level, for spectators or for a server-only login, and no second one
    // for a controller that has a pawn.
    if (bEntryLogin || Login.SpectatorOnly || Login.ServerOnly || Controller->Pawn ||
        (ScriptPawnClass && *ScriptPawnClass))
        return Controller;
    // Team 0 gets the spy pawn, any other team number the mercenary.
    UClass* PawnClass = FindClassNamed(Login.Team == 0 ? u"PawnSpy" : u"PawnMerc");
    APlayerStart* Start = ChoosePlayerStart(Login.Team);
    // A failed spawn leaves the controller without a pawn, but its login still stands.
    if (APawn* Pawn = SpawnPlayerPawnAt(*this, Controller, Start, PawnClass))
    {
        Controller->Pawn = Pawn;
        FLogOutput::WriteFormatted(GLogOutput, u"Versus: %s joins team %d as %s", *Login.Name, int32_t(Login.Team),
                                   *FString(Pawn->GetClass()->GetName()));
    }
    return Controller;
}

// Takes either TIME with the seconds to leave on the clock, or a player's name together with HACK,
// LIVES or INCSCORE. Command and names are compared in upper case. Returns 1 when something was
// changed, else 0.
int32_t AMGXGameInfo::ApplyCheat(const char16_t* Command)
{
    const FString Upper = FString(Command).UpperCased();
    const auto Read = [&](const char16_t* Key, float& Out)
    {
        // The form with the equals sign is tried first, then the bare key.
        const std::u16string Name(Key);
        return ReadParamFloat((Name + u"=").c_str(), *Upper, Out) || ReadParamFloat(Name.c_str(), *Upper, Out);
    };
    float Value = 0.0f;
    if (Read(u"TIME", Value))
    {
        const float Now = Level ? Level->TimeSeconds : 0.0f;
        // Moves the start of the round rather than the limit. With a limit of 600, level time 1000
        // and a value of 30, the start becomes 430 and the elapsed time 570, which leaves 30
        // seconds.
        GameStartTime = Now - float(TimeLimit) + Value;
        ElapsedTime = Now - GameStartTime;
        PublishState();
        FLogOutput::WriteFormatted(GLogOutput, u"Versus: %d seconds left on the clock", int32_t(Value));
        return 1;
    }
    for (FVersusPlayer& Player : GetPlayers())
    {
        // The name may stand anywhere in the command. A record without a name can't be addressed.
        if (Player.Name.IsEmpty() || Upper.FindText(*Player.Name.UpperCased()) < 0)
            continue;
        const char16_t* Changed = nullptr;
        if (Read(u"HACK", Value))
        {
            Player.HackingPercent = Value;
            Changed = u"hack";
        }
        else if (Read(u"LIVES", Value))
        {
            Player.NumLives = int32_t(Value);
            Changed = u"lives";
        }
        else if (Read(u"INCSCORE", Value))
        {
            // Adds to the first score entry, unlike the other two keys, which replace the value.
            Player.Score[0] += int32_t(Value);
            Changed = u"score";
        }
        else
            continue;
        FLogOutput::WriteFormatted(GLogOutput, u"Versus: cheat: %s %s %f", *Player.Name, Changed, double(Value));
        return 1;
    }
    return 0;
}

int32_t AMGXGameInfo::ClearDestroyedNativeReferences()
{
    int32_t Cleared = AGameInfo::ClearDestroyedNativeReferences();
    // Walks backwards, so removing a record doesn't shift the ones still to be visited. The whole
    // record goes, since without its controller nothing could find it again.
    for (int32_t I = Players.Num() - 1; I >= 0; --I)
        if (Players[I].Controller && Players[I].Controller->IsBeingDestroyed())
        {
            Players.Remove(I);
            Cleared = 1;
        }
    ClearIfDestroyed(LastPlayerThatSecuredFile, Cleared);
    ClearIfDestroyed(ObjectiveManager, Cleared);
    return Cleared;
}

// Brings the records in step with the level's controller list and returns the live array itself,
// not a copy. Records of controllers that stay keep their scores, lives and progress. Call it
// again rather than hold a record's address over a change of the list.
TArray<FVersusPlayer>& AMGXGameInfo::GetPlayers()
{
    // Drop the records of controllers that left, add the new ones.
    for (int32_t I = Players.Num() - 1; I >= 0; --I)
    {
        // A record survives if its controller is still linked in the level's list and isn't being
        // deleted. Without a level the list counts as empty and the records all go.
        AController* Controller = Players[I].Controller;
        bool bListed = false;
        for (AController* C = Level ? Level->ControllerList : nullptr; C; C = C->NextController)
            bListed = bListed || C == Controller;
        if (!bListed || !Controller || Controller->IsBeingDeleted())
            Players.Remove(I);
    }
    for (AController* C = Level ? Level->ControllerList : nullptr; C; C = C->NextController)
        if (IsPlayerController(C))
            FindPlayer(C);
    return Players;
}

// A pure lookup: unlike FindPlayer it doesn't add a record, and a null controller gives null.
FVersusPlayer* AMGXGameInfo::FindKnownPlayer(const AController* Controller)
{
    for (FVersusPlayer& Player : Players)
        if (Controller && Player.Controller == Controller)
            return &Player;
    return nullptr;
}

// Finds or creates the record of a controller; null is returned for a null controller alone.
// Adding can move the array's storage, so a pointer from an earlier call may no longer hold
// afterwards.
FVersusPlayer* AMGXGameInfo::FindPlayer(AController* Controller)
{
    if (!Controller)
        return nullptr;
    for (FVersusPlayer& Player : Players)
        if (Player.Controller == Controller)
            return &Player;
    FVersusPlayer Added;
    Added.Controller = Controller;
    return &Players[Players.AddItem(std::move(Added))];
}

// Spectators don't count. The game ticks use a size of 0 to keep an empty team from being taken
// for a beaten one.
int32_t AMGXGameInfo::GetTeamSize(int32_t Team)
{
    int32_t Count = 0;
    for (FVersusPlayer& Player : GetPlayers())
        Count += Player.Team() == Team && !Player.bSpectator ? 1 : 0;
    return Count;
}

// Leaves out spectators just as GetTeamSize does, so a team with a size above 0 and a sum of 0 has
// really run out of lives.
int32_t AMGXGameInfo::GetTeamLivesSum(int32_t Team)
{
    int32_t Sum = 0;
    for (FVersusPlayer& Player : GetPlayers())
        if (Player.Team() == Team && !Player.bSpectator)
            Sum += Player.NumLives;
    return Sum;
}

void AMGXGameInfo::SetTeamLives(int32_t Team, int32_t Value)
{
    for (FVersusPlayer& Player : GetPlayers())
        if (Player.Team() == Team)
            Player.NumLives = Value;
}

AObjectiveManager* AMGXGameInfo::GetObjectiveManager()
{
    // A manager found earlier is returned at once. Without an owning level the lookup isn't marked
    // as done, so a later call can still make it.
    if (ObjectiveManager || bObjectiveManagerLookedUp || !OwningLevel)
        return ObjectiveManager;
    // Set even if the walk finds nothing, so a level without a manager isn't searched again on
    // every tick. A manager that appears afterwards isn't picked up here.
    bObjectiveManagerLookedUp = true;
    for (AActor* Actor : OwningLevel->Actors[ActorList_All].Actors)
        if (auto* Manager = Cast<AObjectiveManager>(Actor); Manager && !Manager->IsBeingDeleted())
        {
            // Stored before the mission starts, so a call back into this method from StartMission
            // gets the manager instead of a second start.
            ObjectiveManager = Manager;
            Manager->StartMission();
            break;
        }
    return ObjectiveManager;
}

// Copies phase, elapsed time, winner and secured files to the replication info. It has to be
// called after these change, since nothing else here pushes them. Members that the info's class
// lacks are skipped one by one.
void AMGXGameInfo::PublishState()
{
    // Looked up by name because a package may declare its own GameReplicationInfo, in which case
    // StaticConstructor leaves the native field undeclared.
    UObject** Replication = ScriptMembers::ObjectMember(this, u"GameReplicationInfo");
    UObject* Info = Replication ? *Replication : nullptr;
    if (!Info)
        return;
    if (int32_t* State = ScriptMembers::IntMember(Info, u"CurrentState"))
        *State = GamePhase;
    if (float* Elapsed = ScriptMembers::FloatMember(Info, u"ElapsedTime"))
        *Elapsed = ElapsedTime;
    if (int32_t* Winner = ScriptMembers::IntMember(Info, u"WinningTeam"))
        *Winner = WinningTeam;
    if (int32_t* Files = ScriptMembers::IntMember(Info, u"numFileSecured"))
        *Files = NumFileSecured;
}

// Returns a bit set: 1 for a drone of team 0, 2 for one of team 1, 4 for a drone of whatever team.
// A single team 0 drone gives 5, one on both sides gives 7, and a drone without a team number
// gives 4.
uint32_t AMGXGameInfo::ScanMotherDrones()
{
    uint32_t Seen = 0;
    UClass* DroneClass = nullptr;
    if (!OwningLevel)
        return 0;
    for (AActor* Actor : OwningLevel->Actors[ActorList_All].Actors)
    {
        if (!Actor || Actor->IsBeingDeleted())
            continue;
        // Mother drones are recognised by class name until their record lands.
        for (UClass* Class = Actor->GetClass(); Class && !DroneClass; Class = Class->GetSuperClass())
            if (Class->GetFName() == FName(u"MotherDrone"))
                DroneClass = Class;
        // Once the class is known, later actors are tested against it directly, and classes
        // derived from it count too.
        if (!DroneClass || !Actor->IsA(DroneClass))
            continue;
        const int32_t* Team = ScriptMembers::IntMember(Actor, u"TeamNumber");
        Seen |= 4u | (Team && *Team == 0 ? 1u : 0u) | (Team && *Team == 1 ? 2u : 0u);
    }
    return Seen;
}

// Decides whether the round must wait for the drone transition. The flag is raised first and then
// taken back by each condition that isn't met, so it survives only if the drones are there and a
// peer probe table exists.
void AMGXGameInfo::PreGameBegin()
{
    GamePhase = VP_PreGame;
    ModeFlags |= VMF_NeedsDroneSync;
    if (AObjectiveManager* Manager = GetObjectiveManager())
        Manager->PreGameHook();
    SavedStartSetting = StartSetting;
    const uint32_t Drones = ScanMotherDrones();
    const bool bSecret = Cast<AMGXGI_Secret>(this) != nullptr;
    // The secret mode is content with one drone of either team, the others need one on both sides.
    // A scan result of 5 therefore keeps the flag in the secret mode and clears it elsewhere, as 5
    // & 3 is 1.
    if (bSecret ? !(Drones & 4u) : (Drones & 3u) != 3u)
        ModeFlags &= ~VMF_NeedsDroneSync;
    NetPlayerSlotTable* Probes = nullptr;
    const NetPeer* Peers = nullptr;
    if (!FindPeerProbeTable(Probes, Peers))
        ModeFlags &= ~VMF_NeedsDroneSync;
    // Probes can't be null here: a failed search has just cleared the flag. GameBegin frees the
    // probes under the same flag.
    if (ModeFlags & VMF_NeedsDroneSync)
        CreatePeerReadinessProbes(*Probes, Peers);
    PublishState();
    Log(u"Versus: pre-game");
}

// Polls until the round may start. Without drone sync that is the first tick. With it, the peers
// must have stopped waiting and the local player's transition must have ended; an early return
// simply tries again on the next tick.
void AMGXGameInfo::PreGameTick(float)
{
    // Bit 0 marks that StartMatch was sent, so the event goes out once though this method runs on
    // each pre-game tick.
    if (!(StartFlags & 1u))
    {
        CallEvent(this, u"StartMatch");
        StartFlags |= 1u;
        MatchStartFlag = 1;
    }
    if (ModeFlags & VMF_NeedsDroneSync)
    {
        // The peers first: the transition starts once none of them waits.
        if (!(ModeFlags & VMF_PeersReady))
        {
            NetPlayerSlotTable* Probes = nullptr;
            const NetPeer* Peers = nullptr;
            if (FindPeerProbeTable(Probes, Peers) && IsAnyPeerWaiting(*Probes, Peers))
                return;
            SetTimeToStartDroneTransition();
            ModeFlags |= VMF_PeersReady;
        }
        // Then the local player's transition: waited for only with a local
        // player; a dedicated server (no local player) counts it as ended.
        AController* Local = Level ? Cast<AController>(Level->CacheLocalController()) : nullptr;
        const int32_t* StateFlags = Local ? ScriptMembers::IntMember(Local, u"StateFlags") : nullptr;
        // While the local player's bit is missing, readiness is withdrawn, so the next tick asks
        // the peers again and repeats the start signal. A local controller without the StateFlags
        // member counts as not ended and keeps the game in the pre-game.
        if (Local && !(StateFlags && (*StateFlags & 2)))
            ModeFlags &= ~VMF_PeersReady;
    }
    else
    {
        SetTimeToStartDroneTransition();
        ModeFlags |= VMF_PeersReady;
    }
    if (!(ModeFlags & VMF_PeersReady))
        return;
    // The mode's own start work comes before the phase change, so its results are in place when
    // the first GameTick looks for a winner.
    StartRoundFromPreGame();
    GotoPhase(VP_Game);
}

// Raises the signal on the game and, if there is one, on the replication info. Setting it again is
// harmless, which PreGameTick relies on when it repeats the call.
void AMGXGameInfo::SetTimeToStartDroneTransition()
{
    bTimeToStartMDTransition = true;
    UObject** Replication = ScriptMembers::ObjectMember(this, u"GameReplicationInfo");
    if (Replication && *Replication)
        ScriptMembers::SetBoolMember(*Replication, u"bTimeToStartMDTransition", true);
}

void AMGXGameInfo::GameBegin()
{
    // The probes exist only if the pre-game kept this flag, so they are freed under the same test.
    if (ModeFlags & VMF_NeedsDroneSync)
    {
        NetPlayerSlotTable* Probes = nullptr;
        const NetPeer* Peers = nullptr;
        if (FindPeerProbeTable(Probes, Peers))
            FreePeerReadinessProbes(*Probes, Peers);
    }
    GamePhase = VP_Game;
    // The round's time is measured from here, so time spent in the pre-game doesn't count against
    // the limit.
    GameStartTime = Level ? Level->TimeSeconds : 0.0f;
    ClockAccumulator = 0.0f;
    ElapsedTime = 0.0f;
    PublishState();
    Log(u"Versus: the round starts");
}

// Refreshes the elapsed time and publishes it about once per second rather than each tick. A
// passed time limit can therefore be noticed up to about a second late.
void AMGXGameInfo::UpdateRoundClock(float DeltaSeconds)
{
    ClockAccumulator += DeltaSeconds;
    if (ClockAccumulator > 1.0f)
    {
        // Taken from the level's clock, so the remainder dropped below loses no time. With ticks
        // of 0.4 the refresh comes at 1.2 and the accumulator restarts at 0, yet the elapsed time
        // includes the full 1.2.
        ElapsedTime = (Level ? Level->TimeSeconds : 0.0f) - GameStartTime;
        ClockAccumulator = 0.0f;
        PublishState();
    }
}

// VictoryType and WinningTeam must be set before this call: the log, the published state and the
// post-game all read them.
void AMGXGameInfo::EndRound()
{
    FLogOutput::WriteFormatted(GLogOutput, u"Versus: victory of team %d (type %d)", WinningTeam, int32_t(VictoryType));
    for (AController* C = Level ? Level->ControllerList : nullptr; C; C = C->NextController)
        if (!C->IsBeingDeleted())
        {
            // The flag is set before the event, so the controller's script already finds it when
            // it runs.
            if (int32_t* Ended = ScriptMembers::IntMember(C, u"GameEndedFlags"))
                *Ended |= 1;
            CallEvent(C, u"ServerTellClientGameHasEnded");
        }
    // Comes last: without script phases the whole PostGameBegin runs inside this call.
    GotoPhase(VP_PostGame);
}

// Adds the hack progress of one step, scaled by the distance between hacker and target. It returns
// false for a missing hacker or target alone; a step out of range, or one without an objective
// manager, gains nothing but still returns true.
bool AMGXGameInfo::ApplyHackProgress(AController* Hacker, AActor* Target, float DeltaSeconds)
{
    if (!Hacker || !Target)
        return false;
    AObjectiveManager* Manager = GetObjectiveManager();
    const float Base = Manager ? Manager->HackingRate() * DeltaSeconds : 0.0f;
    float Factor = 1.0f;
    if (HackBands.Num() > 0)
    {
        APawn* Pawn = Hacker->Pawn;
        // Measured from the pawn, or from the controller itself when it has none.
        const FVector Delta =
            (Pawn ? Pawn->msPosition.Location : Hacker->msPosition.Location) - Target->msPosition.Location;
        const float Squared = Delta.X * Delta.X + Delta.Y * Delta.Y + Delta.Z * Delta.Z;
        const FHackBand* Band = nullptr;
        // The first band that reaches far enough wins, so the bands have to be ordered from near
        // to far. With bands of 100 and 300 and a hacker 200 away, the squares 10000 and 90000 are
        // compared with 40000 and the second band applies.
        for (const FHackBand& Each : HackBands)
            if (Each.Distance * Each.Distance >= Squared)
            {
                Band = &Each;
                break;
            }
        if (!Band)
            return true;
        Factor = Band->Factor;
    }
    FVersusPlayer* Player = FindPlayer(Hacker);
    const float Gain = Factor * Base;
    // The milestones come before the progress is added, as they need the values on both sides of
    // the step.
    if (Player)
        AwardHackMilestones(Player, Player->HackingPercent, Player->HackingPercent + Gain);
    const auto* Terminal = Cast<AObjective_Recovery>(Target);
    // Objective numbers start at 1, target indices at 0; -1 stands for a target that isn't a
    // recovery objective.
    AddHackAmount(Player, Gain, Terminal ? Terminal->ObjectiveNumber - 1 : -1);
    return true;
}

// Turns a step of hack progress into challenge points. Several categories are reported side by
// side, and AddChallengeScore of the challenge mode keeps the one that matches its type; a null
// player there means all players. A step from 90 to 210 earns the rewards of 200 and skips those
// of 100.
void AMGXGameInfo::AwardHackMilestones(FVersusPlayer* Player, float Before, float After)
{
    // The mark itself belongs to the step that reaches it. Going from 95 to 100 crosses 100, and
    // the next step from 100 to 105 doesn't, so a mark isn't paid twice.
    const auto Crossed = [&](float Mark) { return Before < Mark && After >= Mark; };
    // Past 500 the player's own reward repeats every 250, at most once per step. This branch
    // doesn't return: a step from 990 to 1010 pays it for the mark at 1000 and then reaches the
    // shared reward for 1000 below.
    if (Before > 500.0f)
        for (float Mark = 500.0f; Mark < 5500.0f; Mark += 250.0f)
            if (Crossed(Mark))
            {
                AddChallengeScore(Player, 1, 8, 1);
                break;
            }
    // Past 1000 the shared reward repeats every 500, for example on a step from 1490 to 1510. The
    // return keeps the first-time thresholds out of it.
    if (Before > 1000.0f)
    {
        for (float Mark = 1000.0f; Mark < 11000.0f; Mark += 500.0f)
            if (Crossed(Mark))
            {
                AddChallengeScore(nullptr, 3, 5, 1);
                break;
            }
        return;
    }
    // Only the largest threshold crossed in one step rewards.
    if (Crossed(1000.0f))
        AddChallengeScore(nullptr, 3, 5, 1);
    else if (Crossed(500.0f))
    {
        AddChallengeScore(nullptr, 3, 4, 1);
        AddChallengeScore(Player, 1, 8, 1);
    }
    else if (Crossed(300.0f))
        AddChallengeScore(nullptr, 3, 3, 1);
    else if (Crossed(200.0f))
    {
        AddChallengeScore(nullptr, 3, 2, 1);
        AddChallengeScore(Player, 1, 7, 1);
    }
    else if (Crossed(100.0f))
    {
        AddChallengeScore(Player, 5, 0, 1);
        AddChallengeScore(nullptr, 2, 0, 1);
        AddChallengeScore(nullptr, 3, 1, 1);
    }
}

// A cap of -1 means no limit. With a cap of 100 a player at 99.5 may still gain and one at 100 may
// not. The test looks at the present value alone and AddHackAmount doesn't clamp, so the last gain
// can pass the cap.
bool AMGXGameInfo::MayGainHack(FVersusPlayer* Player, AActor*)
{
    const int32_t Cap = HackCap();
    return Player && (Cap == -1 || float(Cap) > Player->HackingPercent);
}

void AMGXGameInfo::AddHackAmount(FVersusPlayer* Player, float Amount, int32_t TargetIndex)
{
    if (!Player)
        return;
    Player->HackingPercent += Amount;
    Player->TotalHack += Amount;
    if (Player->HackingPercent >= 100.0f)
        Player->NbFileTake += 1.0f;
    // Each target is recorded once, the newest at the front. When the list is full, further
    // targets are left out and the old ones stay.
    if (Player->HackedTargets.Num() < MaxHackedTargets && !Player->HackedTargets.ContainsItem(TargetIndex))
        Player->HackedTargets.InsertItem(TargetIndex, 0);
}

// Sent in the name of the local controller's message manager where there is one, else of the game
// itself, so it also works without a local player.
void AMGXGameInfo::BroadcastLocalMessage(const char16_t* MessageClass, uint8_t Flag, uint8_t Switch, uint8_t Display,
                                         float Lifetime, UObject* Player)
{
    AActor* Local = Level ? Level->CacheLocalController() : nullptr;
    AActor* Sender = Local ? MessageManagerOf(Local) : nullptr;
    BroadcastToPlayerControllers(Sender ? Sender : this, FindClassNamed(MessageClass), Flag, Switch, Display, Lifetime,
                                 Player, nullptr, nullptr, false);
}

void AMGXGameInfo::AnnounceObjectiveTaken(AController* Controller)
{
    // The replication info is what the message carries to tell who took the objective, so without
    // one there is nothing to announce.
    if (!Controller || !Controller->PlayerReplicationInfo)
        return;
    Log(u"Versus: an objective was taken");
    BroadcastLocalMessage(u"LocalMessage_GameMessage", 1, 7, 4, 10.0f, Controller->PlayerReplicationInfo);
}

void AMGXGI_Recovery::GameTick(float DeltaSeconds)
{
    const int32_t Size0 = GetTeamSize(0);
    const int32_t Size1 = GetTeamSize(1);
    UpdateRoundClock(DeltaSeconds);
    // A limit of 0 means the round has no time limit.
    const bool bTimeUp = TimeLimit > 0 && ElapsedTime > float(TimeLimit);
    AObjectiveManager* Manager = GetObjectiveManager();
    const bool bObjectivesDone = Manager && Manager->CheckVictory();
    // A team must have players before it can be out, otherwise a side nobody joined would lose at
    // once.
    const bool bTeam0Out = Size0 != 0 && GetTeamLivesSum(0) == 0;
    const bool bTeam1Out = Size1 != 0 && GetTeamLivesSum(1) == 0;
    // Suspends the decision alone: the clock above has already been advanced and published.
    if (bSuspendVictoryCheck & 1u)
        return;
    // Empty teams count in a game outside an online session: not here.
    const bool bTeam0Empty = false;
    const bool bTeam1Empty = false;
    // The end-of-round message's switch goes with the decision (none on time-up).
    uint8_t Switch = 0;
    // The order decides ties. If the time runs out in the tick in which the objectives are
    // completed, the time-up counts and team 1 wins.
    if (bTimeUp)
    {
        // The secured files change the type of the time-up, not its winner.
        VictoryType = NumFileSecured ? VT_TimeUpWithFile : VT_TimeUpNoFile;
        WinningTeam = 1;
    }
    else if (bObjectivesDone)
    {
        VictoryType = VT_ObjectivesDone;
        WinningTeam = 0;
        Switch = 1;
    }
    else if (bTeam0Out || (bTeam1Out && bTeam0Empty) || bTeam0Empty)
    {
        VictoryType = VT_Team0Out;
        WinningTeam = 1;
        Switch = 4;
    }
    else if (bTeam1Out || bTeam1Empty)
    {
        VictoryType = VT_Team1Out;
        WinningTeam = 0;
        Switch = 2;
    }
    else
        return;
    // Sent before EndRound, while the round is still the current phase.
    if (Switch)
        BroadcastLocalMessage(u"LocalMessage_General", 0, Switch, 10, 5.0f, nullptr);
    EndRound();
}

namespace
{
// The statistics block of a player's session and the outcome, then the save.
void SendOutcome(AEvolutionManager* Evolution, const FVersusPlayer& Player, int32_t MapIndex, int32_t Winner)
{
    // The server's copy counted the session; the player's own machine keeps the
    // record. On one machine (a listen server, the tests) both are this manager.
    uint8_t Block[ProgressCounterCount];
    std::copy(std::begin(Evolution->SessionCounters), std::end(Evolution->SessionCounters), Block);
    FScriptEventCall SetStat(Evolution, FName(u"clientSetStat"));
    // Where the script side has the event, the script does the whole job and the native path below
    // is skipped.
    if (SetStat.IsFound())
    {
        SetStat.Call();
        // A spectator's statistics are sent and saved, but a won or lost game isn't recorded for
        // one.
        if (!Player.bSpectator)
        {
            FScriptEventCall Outcome(Evolution, FName(u"clientsetVersusGameInfo"));
            Outcome.Add(FScriptEventValue(Player.Team()))
                .Add(FScriptEventValue(MapIndex))
                .Add(FScriptEventValue(Winner));
            Outcome.Call();
        }
        CallEvent(Evolution, u"clientSaveSettings");
        return;
    }
    // Without the script side the outcome is applied to the record directly,
    // under the name the player joined with when the manager has none.
    if (Evolution->GetPlayerName().IsEmpty())
        Evolution->SetPlayerName(Player.Name);
    Evolution->EnsureProgressRecord();
    const uint8_t SavedRole = Evolution->msNetwork.Role;
    // The role is lowered for this one call, so that ClientSetStat runs as it would on the
    // player's own machine. It must be restored right after, or the manager would be left without
    // its former authority.
    Evolution->msNetwork.Role = ROLE_SimulatedProxy;
    Evolution->ClientSetStat(Block);
    Evolution->msNetwork.Role = SavedRole;
    if (!Player.bSpectator)
        Evolution->ClientSetVersusGameInfo(Player.Team(), MapIndex, Winner);
    if (Evolution->SaveProgressFile())
        FLogOutput::WriteFormatted(GLogOutput, u"Versus: progression of %s saved", *Evolution->GetPlayerName());
}
} // namespace

void AMGXGI_Recovery::PostGameBegin()
{
    GamePhase = VP_PostGame;
    // Published before the players are told, so the final phase and winner are already in the
    // replication info.
    PublishState();
    Log(u"Versus: post-game");
    for (FVersusPlayer& Player : GetPlayers())
    {
        // Skips controllers that went away or are being deleted, since events are sent to them
        // below.
        if (!IsPlayerController(Player.Controller))
            continue;
        // A player without an evolution manager has nothing to save, but still gets the end
        // display.
        if (AEvolutionManager* Evolution = EvolutionManagerOf(Player.Controller))
            SendOutcome(Evolution, Player, ProgressMapIndex, WinningTeam);
        FScriptEventCall Hud(Player.Controller, FName(u"ClientDisplayEndOfGameHud"));
        Hud.Add(FScriptEventValue(int32_t(VictoryType)));
        Hud.Call();
    }
}

// Null until a gadget implementation sets it; the secret mode then starts its round without
// launching drones.
FVersusGadgetHooks* GVersusGadgetHooks = nullptr;

void AMGXGI_Secret::StartRoundFromPreGame()
{
    if (!GVersusGadgetHooks)
        return;
    for (AController* C = Level ? Level->ControllerList : nullptr; C; C = C->NextController)
    {
        UObject** Inventory = IsPlayerController(C) ? ScriptMembers::ObjectMember(C, u"MyInventoryManager") : nullptr;
        // A controller without an inventory manager has no drone launched.
        if (Inventory && *Inventory)
            GVersusGadgetHooks->LaunchDroneOf(C, true);
    }
}

// Gives the players their places in the race and stores them in HackingPercent: 1 for the leader,
// 2 for the next. In this mode the field is thus a rank, rewritten each tick. Players after the
// sixth in the list get no place.
void AMGXGI_Secret::RankPlayers(TArray<FVersusPlayer>& List)
{
    const int32_t Count = std::min(List.Num(), 6);
    AObjectiveManager* Manager = GetObjectiveManager();
    AMission* Mission = Manager ? Manager->GetMission() : nullptr;
    const auto CameraOf = [](const FVersusPlayer& Player) -> AActor*
    {
        return Cast<AActor>(RemoteCameras::RemoteCameraOf(Cast<APlayerController>(Player.Controller)));
    };
    // B goes before A with a later checkpoint or, on the same one, with its
    // camera no farther from it; a missing camera or checkpoint puts B first.
    const auto Before = [&](const FVersusPlayer& B, const FVersusPlayer& A)
    {
        if (B.CurrentObjective != A.CurrentObjective)
            return B.CurrentObjective > A.CurrentObjective;
        const int32_t Index = B.CurrentObjective;
        // Someone past the last checkpoint has an index equal to the number of objectives, which
        // gives no checkpoint here rather than a read beyond the list.
        AActor* Checkpoint =
            Mission && Index >= 0 && Index < Mission->Objectives.Num() ? Mission->Objectives[Index] : nullptr;
        AActor* CameraB = CameraOf(B);
        AActor* CameraA = CameraOf(A);
        if (!Checkpoint || !CameraB || !CameraA)
            return true;
        const FVector At = Checkpoint->msPosition.Location;
        return (CameraB->msPosition.Location - At).SizeSquared() <= (CameraA->msPosition.Location - At).SizeSquared();
    };
    // A bounded number of passes over at most six players: the order asked
    // for swaps equal players for ever, so it must not run until nothing moves.
    int32_t Order[6] = {0, 1, 2, 3, 4, 5};
    // Bubble sort over indices. For players on checkpoints 1, 3 and 2 the first pass turns the
    // order 0, 1, 2 into 1, 2, 0; the next changes nothing, so they get places 3, 1 and 2.
    for (int32_t Pass = 0; Pass < Count; ++Pass)
        for (int32_t I = 0; I + 1 < Count - Pass; ++I)
            if (Before(List[Order[I + 1]], List[Order[I]]))
                std::swap(Order[I], Order[I + 1]);
    // Only the index table was sorted; the records keep their slots in the list.
    for (int32_t Place = 0; Place < Count; ++Place)
        List[Order[Place]].HackingPercent = float(Place + 1);
}

// The race ends when a player has passed the last checkpoint. The clock is kept for display:
// neither the time limit nor the lives are tested in this mode.
void AMGXGI_Secret::GameTick(float DeltaSeconds)
{
    UpdateRoundClock(DeltaSeconds);
    TArray<FVersusPlayer>& List = GetPlayers();
    RankPlayers(List);
    AObjectiveManager* Manager = GetObjectiveManager();
    AMission* Mission = Manager ? Manager->GetMission() : nullptr;
    // Without a mission the configured count stands in; if that is 0 too, nobody can win.
    const int32_t Checkpoints = Mission ? Mission->Objectives.Num() : CheckpointCount;
    FVersusPlayer* Winner = nullptr;
    // Objectives are indexed from 0, so with 5 checkpoints a value of 5 means all are passed. If
    // two players arrive in the same tick, the later one in the list is taken.
    for (FVersusPlayer& Player : List)
        if (Checkpoints > 0 && Player.CurrentObjective == Checkpoints)
            Winner = &Player;
    if (!Winner)
        return;
    // The individual winner is kept here, because the winning team is set to 0 whichever team the
    // player is on.
    LastPlayerThatSecuredFile = Winner->Controller;
    VictoryType = VT_ObjectivesDone;
    WinningTeam = 0;
    EndRound();
}

// Shows the end display and, unlike the other two modes, records no progress.
void AMGXGI_Secret::PostGameBegin()
{
    GamePhase = VP_PostGame;
    PublishState();
    for (FVersusPlayer& Player : GetPlayers())
    {
        FScriptEventCall Hud(Player.Controller, FName(u"ClientDisplayEndOfGameHud"));
        Hud.Add(FScriptEventValue(int32_t(VictoryType)));
        Hud.Call();
    }
}

void AMGXGI_Recovery::ApplyMatchSettings()
{
    const VersusMenuFlow* Flow = VersusMenuFlow::Get();
    // Without a menu flow or a chosen option the game keeps the values it has.
    if (!Flow || Flow->MatchOption == 0)
        return;
    constexpr int32_t TeamSlots = 3;
    // Counts the free places of team 1: with 2 of the 3 slots occupied, 1 stays open.
    OpenTeamSlots = TeamSlots - Flow->TeamSlotsOccupied[1];
    MatchOption = Flow->MatchOption;
}

void AMGXGI_Challenge::ApplyChallengeDefinition(int32_t)
{
    TimeLimit = Rules.TimeLimit;
    ChallengeType = Rules.Type;
}

void AMGXGI_Challenge::PreGameTick(float DeltaSeconds)
{
    // The base sets this bit when it sends StartMatch, so the limit from the rules is put in place
    // before that event and later changes to it are kept.
    if (!(StartFlags & 1u))
        TimeLimit = Rules.TimeLimit;
    AMGXGameInfo::PreGameTick(DeltaSeconds);
}

// Has to happen before the first GameTick of the round, where a team 1 with players but no lives
// would count as beaten.
void AMGXGI_Challenge::StartRoundFromPreGame()
{
    SetTeamLives(1, Rules.Team1Lives);
}

// Looks up the points for an event in the table of the current challenge type and adds them, times
// the multiplier, to one player or to all.
void AMGXGI_Challenge::AddChallengeScore(FVersusPlayer* Player, int32_t Category, int32_t Index, int32_t Multiplier)
{
    // Callers report an event under several categories at once; this test lets through the one
    // being played.
    if (Category != ChallengeType)
        return;
    // A null player means everybody. The recursion is one level deep, as the records passed on
    // aren't null.
    if (!Player)
    {
        for (FVersusPlayer& Each : GetPlayers())
            AddChallengeScore(&Each, Category, Index, Multiplier);
        return;
    }
    if (Index < 0 || Index >= ScoreCategoryCount)
        return;
    // Types 1 to 5 use tables 0 to 4; other types have no table and score 0.
    const TArray<int32_t>* Table = ChallengeType >= 1 && ChallengeType <= 5 ? &PointTables[ChallengeType - 1] : nullptr;
    // A missing point entry counts 0.
    const int32_t Points = Table && Index < Table->Num() ? (*Table)[Index] : 0;
    const int32_t Amount = Points * Multiplier;
    const int32_t Total = Player->TotalScore();
    // Keeps a player's total from falling below 0. With a total of 30 and an amount of -50, 30 is
    // taken off instead and the total ends at 0, though the single entry may go negative.
    if (Total + Amount > 0)
        Player->Score[Index] += Amount;
    else
        Player->Score[Index] -= Total;
}

// Tests from the highest medal down, so the thresholds have to fall from gold to bronze. Returns
// 3, 2, 1 or 0 for no medal.
uint8_t AMGXGI_Challenge::MedalOf(int32_t Score) const
{
    if (Score >= Rules.GoldScore)
        return 3;
    if (Score >= Rules.SilverScore)
        return 2;
    if (Score >= Rules.BronzeScore)
        return 1;
    return 0;
}

void AMGXGI_Challenge::GameTick(float DeltaSeconds)
{
    // Read before the clock is advanced below, so a limit passed in this tick's refresh takes
    // effect on the next tick.
    const bool bTimeUp = TimeLimit > 0 && ElapsedTime > float(TimeLimit);
    AObjectiveManager* Manager = GetObjectiveManager();
    const bool bObjectivesDone = Manager && Manager->CheckVictory();
    const bool bTeam0Out = GetTeamSize(0) != 0 && GetTeamLivesSum(0) == 0;
    const bool bTeam1Out = GetTeamSize(1) != 0 && GetTeamLivesSum(1) == 0;
    UpdateRoundClock(DeltaSeconds);
    if (bSuspendVictoryCheck & 1u)
        return;
    // In types 2 and 3 the players hold out until the clock runs out, so time-up is their win
    // here.
    if (bTimeUp && (ChallengeType == 2 || ChallengeType == 3))
    {
        VictoryType = VT_ObjectivesDone;
        WinningTeam = 0;
    }
    else if (bTimeUp)
    {
        // A timed challenge's time-up is a team-0 win only in types 2 and 3.
        VictoryType = NumFileSecured ? VT_TimeUpWithFile : VT_TimeUpNoFile;
        WinningTeam = 1;
    }
    else if (bObjectivesDone)
    {
        VictoryType = VT_ObjectivesDone;
        WinningTeam = 0;
    }
    else if (bTeam0Out)
    {
        VictoryType = VT_Team0Out;
        WinningTeam = 1;
    }
    else if (bTeam1Out)
    {
        VictoryType = VT_Team1Out;
        WinningTeam = 0;
    }
    else
        return;
    // Whole seconds left, used as the multiplier of the time bonus: a limit of 300 and an elapsed
    // time of 280.4 give 19. Without a limit there is no bonus.
    const int32_t Remaining = TimeLimit > 0 ? int32_t(float(TimeLimit) - ElapsedTime) : 0;
    // Types 1 and 5 are scored player by player, the others for the team as a whole.
    if (ChallengeType == 1 || ChallengeType == 5)
    {
        // A player who still has the starting number of lives gets the bonus for not losing one.
        for (FVersusPlayer& Player : GetPlayers())
            if (Player.NumLives == Rules.Team0Lives)
            {
                AddChallengeScore(&Player, 1, 6, 1);
                AddChallengeScore(&Player, 5, 5, 1);
            }
        if (LastPlayerThatSecuredFile && bObjectivesDone)
            AddChallengeScore(FindPlayer(LastPlayerThatSecuredFile), 5, 2, Remaining);
    }
    else if (GetTeamSize(0) * Rules.Team0Lives == GetTeamLivesSum(0))
    {
        AddChallengeScore(nullptr, 2, 6, 1);
        AddChallengeScore(nullptr, 3, 8, 1);
        AddChallengeScore(nullptr, 4, 9, 1);
        if (bObjectivesDone)
            AddChallengeScore(nullptr, 4, 5, Remaining);
    }
    // Comes after the bonuses, because the post-game reads the total scores for the medals.
    EndRound();
}

// Turns the final scores into medals and saves them. The best score is found in a first pass,
// since success in type 1 depends on the other players. Players without an evolution manager are
// passed over.
void AMGXGI_Challenge::PostGameBegin()
{
    GamePhase = VP_PostGame;
    PublishState();
    int32_t Best = 0;
    for (FVersusPlayer& Player : GetPlayers())
        Best = std::max(Best, Player.TotalScore());
    for (FVersusPlayer& Player : GetPlayers())
    {
        AEvolutionManager* Evolution = EvolutionManagerOf(Player.Controller);
        if (!Evolution)
            continue;
        int32_t Score = Player.TotalScore();
        bool bSuccess = false;
        switch (ChallengeType)
        {
        case 1:
            // The best scorer succeeds, and on a tie all who share that score, provided they have
            // hacked something.
            bSuccess = Player.HackingPercent > 0.0f && Score >= Best;
            // A beaten hacker's score is set to 0 before the medal is worked out from it below.
            if (Player.HackingPercent > 0.0f && Score < Best)
                Score = 0;
            break;
        case 2: bSuccess = NumFileSecured > 0; break;
        case 3: bSuccess = Player.TotalHack > 0.0f; break;
        case 5:
            // Success goes to the player who last secured a file; others with points have their
            // score set to 0.
            bSuccess = Score > 0 && Player.Controller == LastPlayerThatSecuredFile;
            if (Score > 0 && !bSuccess)
                Score = 0;
            break;
        default: bSuccess = WinningTeam == 0; break;
        }
        Evolution->EnsureProgressRecord();
        // The medal is taken from the score as adjusted above, not from the player's raw total.
        Evolution->ClientSetMedalInChallenge(CurrentChallengeIndex, MedalOf(Score), Score, bSuccess);
        Evolution->SaveProgressFile();
    }
}

namespace
{
// Gives null for an object that isn't a versus game, and the native functions below then do
// nothing.
AMGXGameInfo* Game(UObject* Object)
{
    return Cast<AMGXGameInfo>(Object);
}
void execPreGameBegin(UObject* Object, void*, void*, uint32_t*)
{
    if (AMGXGameInfo* G = Game(Object))
        G->PreGameBegin();
}
// The parameter block starts with the tick's delta as a float. It is copied out byte by byte,
// which makes no demand on alignment; without a block the delta is 0.
void execPreGameTick(UObject* Object, void* Params, void*, uint32_t*)
{
    float Delta = 0.0f;
    if (Params)
        std::memcpy(&Delta, Params, sizeof(Delta));
    if (AMGXGameInfo* G = Game(Object))
        G->PreGameTick(Delta);
}
void execGameBegin(UObject* Object, void*, void*, uint32_t*)
{
    if (AMGXGameInfo* G = Game(Object))
        G->GameBegin();
}
void execGameTick(UObject* Object, void* Params, void*, uint32_t*)
{
    float Delta = 0.0f;
    if (Params)
        std::memcpy(&Delta, Params, sizeof(Delta));
    if (AMGXGameInfo* G = Game(Object))
        G->GameTick(Delta);
}
void execPostGameBegin(UObject* Object, void*, void*, uint32_t*)
{
    if (AMGXGameInfo* G = Game(Object))
        G->PostGameBegin();
}
// The post-game state has a tick function to bind but no work to do in it.
void execNothing(UObject*, void*, void*, uint32_t*)
{
}
// The script path's counterpart of the spawning that TickActor does on its first tick.
void execVersusPostNetBeginPlay(UObject* Object, void*, void*, uint32_t*)
{
    if (AMGXGameInfo* G = Game(Object))
    {
        SpawnMatchDisplayActors(G);
        SpawnLevelStickyCamManager(G);
        SpawnLevelImpactManager(G);
    }
}

// One set of seven rows per class. The same functions serve all three, since they call virtual
// phase methods and the object's own class decides which version runs.
#define MG_VERSUS_ROWS(Class)                                                                                          \
    {0, &execPreGameBegin, Class, u"execs_PreGame_BeginState"}, {0, &execPreGameTick, Class, u"execs_PreGame_Tick"},   \
        {0, &execGameBegin, Class, u"execs_Game_BeginState"}, {0, &execGameTick, Class, u"execs_Game_Tick"},           \
        {0, &execPostGameBegin, Class, u"execs_PostGame_BeginState"},                                                  \
        {0, &execNothing, Class, u"execs_PostGame_Tick"},                                                              \
    {                                                                                                                  \
        0, &execVersusPostNetBeginPlay, Class, u"execPostNetBeginPlay"                                                 \
    }

const FNativeFunctionRow VersusRows[] = {
    MG_VERSUS_ROWS(u"AMGXGI_Recovery"),
    MG_VERSUS_ROWS(u"AMGXGI_Secret"),
    MG_VERSUS_ROWS(u"AMGXGI_Challenge"),
};
#undef MG_VERSUS_ROWS
} // namespace

// The table has static storage, so the pointer stays valid and the caller must not free it. The
// count follows from the array's size and grows with it, now 21 rows.
const FNativeFunctionRow* GetVersusGameInfoNativeRows(int32_t& Count)
{
    Count = int32_t(sizeof(VersusRows) / sizeof(VersusRows[0]));
    return VersusRows;
}
