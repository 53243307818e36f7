#pragma once
// The round of a player controller: entered when its wait for the other
// players begins (bit 0 of RoundFlags while it lasts).

#include <cstdint>

class APlayerController;

inline constexpr uint32_t PCRound_InRound = 0x1;
// The usage log's events of a round's outcome for the player's team.
inline constexpr int32_t UsageEvent_TeamWon = 6;
inline constexpr int32_t UsageEvent_TeamLost = 7;
// The usage log's events of a round start: its mode, then its map's title.
inline constexpr int32_t UsageEvent_RoundMode = 4;
inline constexpr int32_t UsageEvent_RoundMap = 5;

// Nothing when the player is in the round already. A local player's held
// keys are let go, the usage log hears the round's mode and map, the audio
// starts its round, and the player is in the round.
void EnterRound(APlayerController* P);
// The end of a round's view (the end of the game and its screens); nothing
// outside a round. A local player leaves its remote camera and lets go of
// its keys; the audio ends its round, and the player is out of the round.
void ExitSpecialView(APlayerController* P);
// The server's reset of a client: the keys held on the viewport the level
// is heard through are let go (only for a player with a viewport), and the
// audio ends its round.
void ClientReset(APlayerController* P);
// Tells the usage log whether the player's team won the round (the game
// replication info's "WinningTeam"), with its side: "MERC" for team 1,
// "SPY" otherwise. Nothing without a game replication info that names one.
void ReportTeamOutcome(APlayerController* P);
// The usage event and side text of that report.
struct FTeamOutcome
{
    int32_t Event;
    const char16_t* Side;
};
FTeamOutcome TeamOutcomeOf(int32_t Team, int32_t WinningTeam);
void execClientReset(class UObject* Object, void* Params, void* Result, uint32_t* Bits);
