#pragma once
// The voice chat's session (FVoiceSession of the engine audio): the players
// of the game this client plays through its server's voice relay. The
// server's roster gives the six entries (this player first, on the team of
// the local player's replication info); a player who arrives or leaves is
// posted to the voice channel of the game event hub as the add (5) and
// remove (9) events, and the first roster with another player starts the
// voice (12). While the local player plays a round only its team mates get
// its voice: the round's start, and any player or team change during it,
// posts the other team's mute (24); the round's end unmutes everyone (21)
// and starts the voice again (12) when others are there. Heard voice marks
// its player talking (event 10, a log line "Voice: hearing player N") until
// half a second passes without a frame (event 11).

#include "Live/LiveTypes.h"

#include <cstdint>

// The event payload of the add and remove events: the peer's voice id.
class FLiveVoicePeerPayload final : public FEventPayload
{
public:
    explicit FLiveVoicePeerPayload(uint64_t InId) : Id(InId) {}
    const uint64_t Id;
};

// What the received-voice indicator shows of one player.
struct FLiveVoiceHeard
{
    uint64_t Id = 0;
    bool Talking = false;
    uint32_t Frames = 0; // voice frames heard from the player
};

// The local player's round as the voice chat sees it.
struct FLiveVoiceRound
{
    bool InRound = false; // the local player plays a round
    int32_t Team = 0;     // the local player's team
};
// Tests: the round the session reads instead of the local game's (null: the game's).
void SetLiveVoiceRoundForTests(const FLiveVoiceRound* Round);

// Registers the session with the engine audio (a client's); the uninstall
// takes it back.
void InstallLiveVoiceSession();
void UninstallLiveVoiceSession();
// The indicator: whether the player of the id is heard now, and how much.
FLiveVoiceHeard GetLiveVoiceHeard(uint64_t Id);
// The entries as the voice chat sees them: this player's id (0 outside a
// game) and the number of other players.
uint64_t GetLiveVoiceOwnId();
int32_t CountLiveVoicePeers();
