#pragma once
// The round of a player controller: entered when its wait for the other
// players begins (bit 0 of RoundFlags while it lasts).

#include <cstdint>

class APlayerController;

inline constexpr uint32_t PCRound_InRound = 0x1;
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
