// The game info's native side used when players join: the login options,
// the choice of player start and the spawning of the player controller.

#include "engine/maps/MapLoading.h"

#include "core/CommandParse.h"
#include "core/LogOutput.h"
#include "engine/actor/ControllerRecords.h"
#include "engine/actor/InfoActors.h"
#include "engine/actor/ScriptMembers.h"
#include "engine/level/Level.h"
#include "engine/maps/GameInfoEvents.h"
#include "engine/maps/GameInfoNatives.h"
#include "engine/maps/MapServices.h"
#include "object/objects/Class.h"
#include "object/script/ScriptEvents.h"
#include "platform/win32/Text.h"

namespace
{
using namespace ScriptMembers;

// Doubles as the score of a start in a level without pawns, and of one whose nearest pawn is
// farther away than this.
constexpr float NoPawnScore = 1000000.0f;
constexpr int32_t PlayerStartList = 25; // the level's kind list of player starts

// The distance from the point to the nearest pawn of the level, capped.
float NearestPawnDistance(ULevel& Level, const FVector& Point)
{
    float Best = NoPawnScore;
    FListIterationLock Lock(Level.Actors, ActorList_Pawns);
    for (AActor* Pawn : Level.Actors[ActorList_Pawns].Actors)
    {
        // A pawn on its way out must not make a start look occupied.
        if (!Pawn || Pawn->IsBeingDeleted())
            continue;
        const float Distance = (Pawn->msPosition.Location - Point).Length();
        if (Distance < Best)
            Best = Distance;
    }
    return Best;
}

// The pawn kinds whose start turns them by the start's pitch and yaw offsets.
bool TakesStartOffsets(int32_t Kind)
{
    // Other kinds, such as 1, 4 and 5, keep only the start's yaw, with a pitch of 0.
    return Kind == 0 || Kind == 2 || Kind == 3 || Kind == 6 || Kind == 7 || Kind == 8;
}

} // namespace

// Walks the "?key=value" pairs and returns the value of the first matching key, ignoring case. In
// "?Name=Bob?Team=1" the first pair spans 1 to 9, its "=" is at 4, and the value is the 3
// characters from 5: "Bob". The next pair starts at 10. A missing key, a key without "=" and
// options that do not begin with "?" all give an empty string, so callers cannot tell them apart.
FString GetOptionValue(const FString& Options, const char16_t* Key)
{
    const int32_t Length = Options.Len();
    if (Length == 0 || Options[0] != u'?')
        return FString();
    int32_t Start = 1;
    // The last pair ends at Length, which moves Start to Length + 1 and ends the loop. A trailing
    // "?" gives one empty pair first.
    while (Start <= Length)
    {
        int32_t End = Start;
        while (End < Length && Options[End] != u'?')
            ++End;
        const FString Pair = Options.Substring(Start, End - Start);
        const int32_t Equals = Pair.FindText(u"=");
        const FString PairKey = Equals >= 0 ? Pair.Prefix(Equals) : Pair;
        if (PairKey.MatchesTextNoCase(Key))
            return Equals >= 0 ? Pair.Substring(Equals + 1, Pair.Len() - Equals - 1) : FString();
        Start = End + 1;
    }
    return FString();
}

FLoginOptions ReadLoginOptions(const AGameInfo& Game, const FString& Options, bool LocalPlayer)
{
    FLoginOptions Login;
    Login.Name = GetOptionValue(Options, u"Name");
    if (Login.Name.IsEmpty())
        Login.Name = Game.DefaultPlayerName;
    // Anything but "1", including a missing option, means team 0.
    Login.Team = GetOptionValue(Options, u"Team").MatchesTextNoCase(u"1") ? 1 : 0;
    const FString Pawn = GetOptionValue(Options, u"Pawn");
    const int32_t Kind = Pawn.IsEmpty() ? 0 : ParseDecimalInt(*Pawn);
    // A pawn kind indexes the team's pawn classes: kept inside the table.
    Login.PawnKind = Kind < 0 ? 0 : Kind > MaxPawnKind ? MaxPawnKind : Kind;
    // Only a player on this machine may log in as the server itself.
    if (LocalPlayer && GetOptionValue(Options, u"ServerOnly").MatchesTextNoCase(u"true"))
    {
        // Replaces the name and team read above, so this has to come after them.
        Login.Name = u"Server";
        Login.Team = 255;
        Login.ServerOnly = true;
    }
    Login.SpectatorOnly = GetOptionValue(Options, u"SpectatorOnly").MatchesTextNoCase(u"true");
    Login.RemotePlayer = !LocalPlayer;
    return Login;
}

// Picks the start whose nearest pawn is farthest away. A start with pawns at 300 and 900 scores
// 300 and loses to one whose nearest pawn is at 500. Null when the team has no usable start.
APlayerStart* AGameInfo::ChoosePlayerStart(uint8_t Team)
{
    ULevel* Level = OwningLevel;
    if (!Level)
        return nullptr;
    APlayerStart* Best = nullptr;
    // Below every distance, so a start with a pawn standing right on it (score 0) can still be
    // chosen when nothing better exists.
    float BestScore = -1.0f;
    FListIterationLock Lock(Level->Actors, PlayerStartList);
    for (AActor* Actor : Level->Actors[PlayerStartList].Actors)
    {
        auto* Start = Cast<APlayerStart>(Actor);
        if (!Start || Start->IsBeingDeleted() || Start->TeamNumber != Team)
            continue;
        const uint32_t Needed = PlayerStart_Active | PlayerStart_ForPlayers;
        // Both bits are required; a start with just one of them is passed over.
        if ((Start->StartFlags & Needed) != Needed)
            continue;
        const float Score = NearestPawnDistance(*Level, Start->msPosition.Location);
        // Strictly greater, so the first start in the list wins a tie, as when the level has no
        // pawns.
        if (Score > BestScore)
        {
            BestScore = Score;
            Best = Start;
        }
    }
    return Best;
}

AController* AGameInfo::Login(const FString&, const FString& Options, bool bEntryLogin, bool bLocalPlayer)
{
    return SpawnPlayerController(ReadLoginOptions(*this, Options, bLocalPlayer), bEntryLogin);
}

// Spawns the controller at a start, fills in what the game mode may read, and only then asks it to
// accept the team. The player number and count change after that answer, so a refused login leaves
// both untouched. Returns null when there is no level, the spawn fails or the team is refused.
AController* AGameInfo::SpawnPlayerController(const FLoginOptions& Login, bool bEntryLogin)
{
    ULevel* Level = OwningLevel;
    if (!Level)
        return nullptr;
    // Looked up on the first login that finds it unset and kept for later ones; the native class
    // stands in when the lookup fails.
    if (!PlayerControllerClass)
    {
        UClass* Class =
            Cast<UClass>(UObject::FindObjectByPath(UClass::StaticClass(), nullptr, u"Engine.PlayerController", true));
        PlayerControllerClass = Class ? Class : APlayerController::StaticClass();
    }
    FVector Location;
    FRotator Rotation;
    // A server-only login gets no start and spawns with the default location and rotation.
    APlayerStart* Start = Login.ServerOnly ? nullptr : ChoosePlayerStart(Login.Team);
    if (Start)
    {
        Location = Start->msPosition.Location;
        Rotation = FRotator(0, Start->msPosition.Rotation.Yaw, 0);
        if (TakesStartOffsets(Login.PawnKind))
        {
            // The pitch offset replaces the 0 set above, while the yaw offset is added: a start
            // yaw of 1000 with an offset of 200 gives 1200.
            Rotation.Pitch = Start->PitchOffset;
            Rotation.Yaw += Start->YawOffset;
        }
    }
    auto* Controller =
        Cast<APlayerController>(Level->SpawnActorOfClass(PlayerControllerClass, FName(), Location, Rotation));
    if (!Controller)
        return nullptr;
    // The game may spawn the body while the player joins its team below:
    // a remote player's body must then wait for its client, so the
    // controller is known to be remote from the start.
    if (Login.RemotePlayer)
        Controller->msNetwork.RemoteRole = ROLE_AutonomousProxy;
    // Members are found by name, and one the class lacks is skipped. The spot is null when no
    // start was chosen.
    if (UObject** StartSpot = ObjectMember(Controller, u"StartSpot"))
        *StartSpot = Start;
    if (UObject** Replication = ObjectMember(Controller, u"GameReplicationInfo"))
        if (UObject** Own = ObjectMember(this, u"GameReplicationInfo"))
            *Replication = *Own;
    if (Login.SpectatorOnly)
    {
        // Spectators skip the team event, the player number and the pawn class, but still count as
        // players below.
        SetBoolMember(Controller->PlayerReplicationInfo, u"bOnlySpectator", true);
        SetBoolMember(Controller->PlayerReplicationInfo, u"bIsSpectator", true);
    }
    else
    {
        if (!SendChangeTeamEvent(this, Controller, Login.Team))
        {
            // The controller already exists in the level, so a refusal has to destroy it.
            Level->DestroyLevelActor(Controller);
            return nullptr;
        }
        // The game mode may have given the player its replication info.
        APlayerReplicationInfo* Info = Controller->PlayerReplicationInfo;
        if (int32_t* PlayerId = IntMember(Info, u"PlayerID"))
            *PlayerId = NextPlayerNumber;
        // Advances even when no PlayerID could be written, so ids may have gaps.
        ++NextPlayerNumber;
        if (Info)
            Info->TeamIndex = Login.Team;
        // An entry login joins its team but is sent no pawn class.
        if (!bEntryLogin)
        {
            UObject** Team = ObjectMember(Info, u"Team");
            const FName PawnClass = TeamPawnClassName(Team ? *Team : nullptr, Login.PawnKind);
            if (!PawnClass.IsNone())
                SendSetPawnClassEvent(Controller, PawnClass);
        }
    }
    ++PlayerCount;
    return Controller;
}

AActor* GameInfoLogin(AGameInfo& Game, const FString& Portal, const FString& Options, bool EntryLogin,
                      bool LocalPlayer)
{
    return Game.Login(Portal, Options, EntryLogin, LocalPlayer);
}

// Undoes a login in a fixed order: the script event runs while the controller and pawn still
// exist, then the count drops, and the actors go last. A controller already being deleted is
// ignored, so it is not counted out again.
void GameInfoLogout(AGameInfo& Game, AController* Controller)
{
    if (!Controller || Controller->IsBeingDeleted())
        return;
    // The parameter block of the script event: a single object reference, the leaving controller.
    struct
    {
        AController* Exiting = nullptr;
    } Params{Controller};
    if (UFunction* Function = LookupScriptEvent(&Game, FName(u"Logout")))
        Game.CallScriptFunction(Function, &Params, 0);
    // Only player controllers are counted out, and the count stops at 0.
    if (Cast<APlayerController>(Controller) && Game.PlayerCount > 0)
        --Game.PlayerCount;
    FLogOutput::WriteFormatted(GLogOutput, u"GameInfo: a player left the game; %i players remain", Game.PlayerCount);
    if (auto* Player = Cast<APlayerController>(Controller))
        Player->Player = nullptr; // its connection is going
    ULevel* Level = Game.OwningLevel;
    if (!Level)
        return;
    // The pawn is reached through the controller, so it is destroyed first.
    if (APawn* Pawn = Controller->Pawn; Pawn && !Pawn->IsBeingDeleted())
        Level->DestroyLevelActor(Pawn);
    Level->DestroyLevelActor(Controller);
}
