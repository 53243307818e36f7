#pragma once
// The voice chat's session (FVoiceSession of the engine audio): the players
// of the game this client plays through its server's voice relay. The
// server's roster gives the six entries (this player first); a player who
// arrives or leaves is posted to the voice channel of the game event hub as
// the add (5) and remove (9) events, and the first roster with another
// player starts the voice (12). Heard voice marks its player talking (event
// 10, a log line "Voice: hearing player N") until half a second passes
// without a frame (event 11).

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
