#pragma once
// The game info's natives and the steps behind them (GameInfoNatives.cpp),
// and the process-wide LAN error handler.

#include "core/Names.h"
#include "object/objects/NativeTables.h"

#include <cstdint>

class AGameInfo;
class AController;
class AAIController;
class AActor;
class APawn;
class UClass;
class UObject;

// The rows of the game info's and the LAN error handler's natives.
const FNativeFunctionRow* GetGameInfoNativeRows(int32_t& Count);

// The "s_Game" state's tick: once more than a second has gathered, the game
// replication info's elapsed time becomes the whole seconds since the game
// started (the excess is dropped).
void GameInfoTick(AGameInfo& Game, float DeltaSeconds);
// On the server once play has begun: the game's replication info, spawned
// when the game holds none yet (a script's own begin play may have spawned
// it) of the class its member "GameReplicationInfoClass" names (the engine's
// own when that names none or another kind). None when the game has no
// member "GameReplicationInfo" to hold it, or on a client.
AActor* SpawnGameReplicationInfo(AGameInfo& Game);
// Empties the game info's timed-event list ("DTEvents") and frees its storage.
void ClearTimedEvents(AGameInfo& Game);
// On a server: the controller's pawn at its start spot, taken by the
// controller and set up for play; a player whose pawn class made no pawn
// becomes a spectator muted for everybody. Nothing on a client, for a
// spectator or without a start spot.
void SpawnPlayerPawn(AGameInfo& Game, AController* Controller);
// The same with the start and the pawn class given; the pawn, or null.
APawn* SpawnPlayerPawnAt(AGameInfo& Game, AController* Controller, AActor* Start, UClass* PawnClass);
// A computer-controlled player on team 1 with its pawn at a team 1 start;
// none (and no bot left behind) without a start or a pawn class.
AAIController* SpawnBot(AGameInfo& Game);
// The name at Index of the team's list of pawn class names ("PawnClassNames";
// the first entry when the list is shorter); none without a list.
FName TeamPawnClassName(UObject* Team, int32_t Index);

// The LAN error handler: the last one initialised; none once it is gone.
void SetLanErrorHandler(UObject* Handler);
UObject* GetLanErrorHandler();
