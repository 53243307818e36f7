#pragma once
// Who hears whom in voice chat, decided on the server: the game info's list
// of voice chatters and its muting natives, and the player replication
// info's mark (a marked player's voice reaches living enemies until the mark
// expires), its delayed mute of a former target, its hacking progress and
// its debug line. The decisions reach the players as script events of their
// controllers; the game info's muting events reach the game mode's script,
// whose base implementations are the natives here.

#include "object/objects/NativeTables.h"

#include <cstdint>

class AActor;
class AController;
class AGameInfo;
class APlayerReplicationInfo;
class UObject;

const FNativeFunctionRow* GetVoiceChatNativeRows(int32_t& Count);

// The team number of a player replication info: its team's index, 255 without a team.
uint8_t TeamNumberOf(UObject* PlayerInfo);

void UpdateVoiceChatterList(AGameInfo* Game, AController* C, int32_t Value, uint8_t ChatterId, bool bAdd);
void InitHeadsetPlayers(AGameInfo* Game);
void MutePlayer1AndPlayer2(AGameInfo* Game, AController* C1, AController* C2, bool bMute);
void MuteVoiceChatters(AGameInfo* Game, uint8_t Id1, uint8_t Id2, bool bMute);
void MutePlayer1ForPlayer2(AGameInfo* Game, AController* C1, AController* C2, bool bMute);
void MutePlayerForEverybody(AGameInfo* Game, AController* C, bool bForce);

void SetMarqued(APlayerReplicationInfo* Info, bool bMark, bool bStamp);
void SetTargetPlayer(APlayerReplicationInfo* Info, AController* NewTarget, float Delay);
void AddHackingProgress(APlayerReplicationInfo* Info, int32_t Category, float Seconds);
// The authority's step of the tick (mark expiry, pending target mute).
void TickPlayerReplicationInfo(APlayerReplicationInfo* Info);
// The debug line: "     PlayerName <name> Team <team class>" or "... NO Team".
void DisplayPlayerDebug(APlayerReplicationInfo* Info, UObject* Canvas);
