#pragma once
// The script events the game info and the level's commands send to the game
// mode, the controllers and the pawns. Each finds the receiver's script
// function by name and runs it; a receiver without the function ignores the
// event.

#include "core/Names.h"

#include <cstdint>

class UObject;
class AGameInfo;
class AActor;
class AController;

// "ChangeTeam"(controller, team, false): whether the game mode took the
// player into the team. A game mode without the event takes every player.
bool SendChangeTeamEvent(AGameInfo* Game, AController* Controller, int32_t Team);
void SendSetPawnClassEvent(AController* Controller, FName PawnClass);
void SendSetStartSpotOnClientEvent(AController* Controller, AActor* Start);
void SendClientResetEvent(AController* Controller);
void SendClientResetHudEvent(AController* Controller);
// "startGame" to the object (the controller's evolution manager).
void SendStartGameEvent(UObject* Receiver);
// "ChangeState"(state, none, false) to a controller.
void SendChangeStateEvent(AController* Controller, FName State);
// "ChangeAction"(action, flag) to a pawn.
void SendChangeActionEvent(AActor* Pawn, int32_t Action, bool Flag);
void SendClientSetViewTargetEvent(AController* Controller, AActor* Target);
