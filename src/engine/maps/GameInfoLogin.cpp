// The game info's native side used when players join: the login options,
// the choice of player start and the spawning of the player controller.

#include "engine/maps/MapLoading.h"

#include "core/CommandParse.h"
#include "core/LogOutput.h"
#include "engine/actor/ControllerRecords.h"
#include "engine/actor/InfoActors.h"
#include "engine/level/Level.h"
#include "engine/maps/MapServices.h"
#include "object/objects/Class.h"
#include "object/script/ScriptEvents.h"
#include "platform/win32/Text.h"

namespace
{

constexpr float NoPawnScore = 1000000.0f;
constexpr int32_t PlayerStartList = 25; // the level's kind list of player starts

// The distance from the point to the nearest pawn of the level, capped.
float NearestPawnDistance(ULevel& Level, const FVector& Point)
{
    float Best = NoPawnScore;
    FListIterationLock Lock(Level.Actors, ActorList_Pawns);
    for (AActor* Pawn : Level.Actors[ActorList_Pawns].Actors)
    {
        if (!Pawn || Pawn->IsBeingDeleted())
            continue;
        const float Distance = (Pawn->msPosition.Location - Point).Length();
        if (Distance < Best)
            Best = Distance;
    }
    return Best;
}

struct FChangeTeamParams
{
    AController* Controller = nullptr;
    int32_t Team = 0;
    uint32_t bNewTeam = 0;
    uint32_t ReturnValue = 1;
};

AController* SpawnPlayerController(AGameInfo& Game, const FLoginOptions& Login)
{
    ULevel* Level = Game.OwningLevel;
    if (!Level)
        return nullptr;
    if (!Game.PlayerControllerClass)
    {
        UClass* Class =
            Cast<UClass>(UObject::FindObjectByPath(UClass::StaticClass(), nullptr, u"Engine.PlayerController", true));
        Game.PlayerControllerClass = Class ? Class : APlayerController::StaticClass();
    }
    FVector Location;
    FRotator Rotation;
    APlayerStart* Start = Login.ServerOnly ? nullptr : ChoosePlayerStart(Game, Login.Team);
    if (Start)
    {
        Location = Start->msPosition.Location;
        Rotation = FRotator(0, Start->msPosition.Rotation.Yaw, 0);
        const int32_t Kind = Login.PawnKind;
        if (Kind == 0 || Kind == 2 || Kind == 3 || Kind == 6 || Kind == 7 || Kind == 8)
        {
            Rotation.Pitch = Start->PitchOffset;
            Rotation.Yaw += Start->YawOffset;
        }
    }
    auto* Controller =
        Cast<APlayerController>(Level->SpawnActorOfClass(Game.PlayerControllerClass, FName(), Location, Rotation));
    if (!Controller)
        return nullptr;
    if (!Login.SpectatorOnly)
    {
        FChangeTeamParams Params;
        Params.Controller = Controller;
        Params.Team = Login.Team;
        if (UFunction* Function = LookupScriptEvent(&Game, FName(u"ChangeTeam")))
        {
            Game.CallScriptFunction(Function, &Params, 0);
            if (!Params.ReturnValue)
            {
                Level->DestroyLevelActor(Controller);
                return nullptr;
            }
        }
        ++Game.NextPlayerNumber;
    }
    if (Controller->PlayerReplicationInfo)
        Controller->PlayerReplicationInfo->TeamIndex = Login.Team;
    ++Game.PlayerCount;
    return Controller;
}

} // namespace

FString GetOptionValue(const FString& Options, const char16_t* Key)
{
    const int32_t Length = Options.Len();
    if (Length == 0 || Options[0] != u'?')
        return FString();
    int32_t Start = 1;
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
    Login.Team = GetOptionValue(Options, u"Team").MatchesTextNoCase(u"1") ? 1 : 0;
    const FString Pawn = GetOptionValue(Options, u"Pawn");
    const int32_t Kind = Pawn.IsEmpty() ? 0 : ParseDecimalInt(*Pawn);
    // A pawn kind indexes the team's pawn classes: kept inside the table.
    Login.PawnKind = Kind < 0 ? 0 : Kind > MaxPawnKind ? MaxPawnKind : Kind;
    // Only a player on this machine may log in as the server itself.
    if (LocalPlayer && GetOptionValue(Options, u"ServerOnly").MatchesTextNoCase(u"true"))
    {
        Login.Name = u"Server";
        Login.Team = 255;
        Login.ServerOnly = true;
    }
    Login.SpectatorOnly = GetOptionValue(Options, u"SpectatorOnly").MatchesTextNoCase(u"true");
    return Login;
}

APlayerStart* ChoosePlayerStart(AGameInfo& Game, uint8_t Team)
{
    ULevel* Level = Game.OwningLevel;
    if (!Level)
        return nullptr;
    APlayerStart* Best = nullptr;
    float BestScore = -1.0f;
    FListIterationLock Lock(Level->Actors, PlayerStartList);
    for (AActor* Actor : Level->Actors[PlayerStartList].Actors)
    {
        auto* Start = Cast<APlayerStart>(Actor);
        if (!Start || Start->IsBeingDeleted() || Start->TeamNumber != Team)
            continue;
        const uint32_t Needed = PlayerStart_Active | PlayerStart_ForPlayers;
        if ((Start->StartFlags & Needed) != Needed)
            continue;
        const float Score = NearestPawnDistance(*Level, Start->msPosition.Location);
        if (Score > BestScore)
        {
            BestScore = Score;
            Best = Start;
        }
    }
    return Best;
}

AActor* GameInfoLogin(AGameInfo& Game, const FString&, const FString& Options, bool, bool LocalPlayer)
{
    return SpawnPlayerController(Game, ReadLoginOptions(Game, Options, LocalPlayer));
}

void GameInfoLogout(AGameInfo& Game, AController* Controller)
{
    if (!Controller || Controller->IsBeingDeleted())
        return;
    struct
    {
        AController* Exiting = nullptr;
    } Params{Controller};
    if (UFunction* Function = LookupScriptEvent(&Game, FName(u"Logout")))
        Game.CallScriptFunction(Function, &Params, 0);
    if (Cast<APlayerController>(Controller) && Game.PlayerCount > 0)
        --Game.PlayerCount;
    FLogOutput::WriteFormatted(GLogOutput, u"GameInfo: a player left the game; %i players remain", Game.PlayerCount);
    if (auto* Player = Cast<APlayerController>(Controller))
        Player->Player = nullptr; // its connection is going
    ULevel* Level = Game.OwningLevel;
    if (!Level)
        return;
    if (APawn* Pawn = Controller->Pawn; Pawn && !Pawn->IsBeingDeleted())
        Level->DestroyLevelActor(Pawn);
    Level->DestroyLevelActor(Controller);
}
