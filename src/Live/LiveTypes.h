#pragma once
// The records of the online layer that the rest of the game reads: the
// session with its six peers, the online map list, the challenge
// definitions and the events the layer posts on the game event hub.

#include "core/String.h"
#include "engine/GameEventHub.h"

#include <cstdint>
#include <string>
#include <vector>

class UNetConnection;

// Game event hub channels and codes of the online layer.
inline constexpr int32_t LiveEventChannel = 2;
inline constexpr int32_t LiveVoiceChannel = 3;
inline constexpr int32_t LiveEvent_SigninResult = 3;
inline constexpr int32_t LiveEvent_PeerTalking = 10;
inline constexpr int32_t LiveEvent_PeerSilent = 11;
// The answers of the online services this build does not offer.
inline constexpr int32_t LiveEvent_LobbyResult = 60;
inline constexpr int32_t LiveEvent_FriendsResult = 61;
inline constexpr int32_t LiveEvent_StatsResult = 62;
inline constexpr int32_t LiveEvent_MessagingResult = 63;
inline constexpr int32_t LiveEvent_TeamsResult = 64;
// LAN play.
inline constexpr int32_t LiveEvent_LanSessionFound = 70;
inline constexpr int32_t LiveEvent_LanHosting = 71;
inline constexpr int32_t LiveEvent_LanJoining = 72;

// Result codes carried by the events.
enum ELiveResult : int32_t
{
    LIVE_RESULT_OK = 0,
    LIVE_RESULT_NOT_AVAILABLE = 1,
    LIVE_RESULT_NO_NETWORK = 2,
    LIVE_RESULT_BAD_ARGUMENT = 3,
};

// The payload of the layer's result events.
class FLiveResultPayload final : public FEventPayload
{
public:
    explicit FLiveResultPayload(int32_t InResult) : Result(InResult) {}
    const int32_t Result;
};

// The online layer's mode word.
enum ENetworkMode : int32_t
{
    NETWORK_MODE_ONLINE = 0,
    NETWORK_MODE_LAN = 1,
};
using NetworkMode = ENetworkMode;

// Sign-in states.
enum ELiveSigninState : int32_t
{
    LIVE_SIGNIN_NONE = 0,
    LIVE_SIGNIN_LOCAL = 1,
    LIVE_SIGNIN_ONLINE = 2,
    LIVE_SIGNIN_RESTARTING = 4,
};

struct LiveSigninRecord
{
    int32_t State = LIVE_SIGNIN_NONE;
    int32_t ErrorCode = 0;
    uint8_t Privileged = 0;
    char16_t AccountName[32] = {};
};

// One of the six players of a session.
struct LiveSessionPeer
{
    UNetConnection* Connection = nullptr;
    uint64_t Id = 0;
    int32_t Team = 0;
    uint8_t Talking = 0;
    double LastVoiceTime = 0.0;
    FString Name;
};

struct LiveSession
{
    static constexpr int32_t PeerCount = 6;
    LiveSessionPeer Peers[PeerCount];
    // The local player's entry, or null.
    LiveSessionPeer* LocalPeer = nullptr;
    uint8_t bLan = 1;
    uint8_t bHost = 0;
    FString HostName;
    FString MapName;
    // Where to join it ("address:port").
    FString Address;
    int32_t MaxPlayers = PeerCount;

    // The first free entry (Id 0), or null when all six are taken.
    LiveSessionPeer* AddPeer(uint64_t Id, const char16_t* Name, int32_t Team);
    // Frees the entry of the id; false when none has it.
    bool RemovePeer(uint64_t Id);
    LiveSessionPeer* FindPeer(uint64_t Id);
    int32_t CountPeers() const;
};

// The process's session: null outside a session.
extern LiveSession* GLiveSession;

// Sets or clears the entry's talking bit: posts event 10 (talking, with the
// current time kept as the last voice time) or 11 on the voice channel; then
// the talking bit of the player's replication info in the local game follows
// (Own: the local player's own info; else the info whose voice id is the
// entry's id).
void MarkPeerTalking(LiveSessionPeer* Peer, bool Talking, double Now, bool Own = false);

struct OnlineMapEntry
{
    int32_t MapId = 0;
    FString MapName;
    FString PictureName;
};

// The game's playable maps with their pictures, and the current one.
struct OnlineMapList
{
    std::vector<OnlineMapEntry> Entries;
    int32_t CurrentMapId = -1;

    // Reads the "Map=" lines of a settings section: "<id>,<map name>,<picture
    // file>". A bad line, or a second line of an id, is reported and skipped.
    // The number read.
    int32_t LoadFromSettings(const char16_t* Section);
    static bool ParseLine(const char16_t* Line, OnlineMapEntry& Out);

    const OnlineMapEntry* FindById(int32_t MapId) const;
    const OnlineMapEntry* FindByName(const char16_t* MapName) const;
    const OnlineMapEntry* GetCurrent() const { return FindById(CurrentMapId); }
};

// One challenge of the Challenge mode.
struct ChallengeDefinition
{
    uint8_t Type = 1; // 1 to 5
    uint8_t Unused = 0;
    uint8_t Setting = 0;
    uint8_t TeamSlots = 0;
    uint8_t MatchOption = 0;
    int32_t TimeLimit = 0;
    uint8_t Team0Lives = 0;
    uint8_t Team1Lives = 0;
    uint8_t ExtraA = 0;
    uint8_t ExtraB = 0;
    int32_t GoldScore = 0;
    int32_t SilverScore = 0;
    int32_t BronzeScore = 0;
    // Whether the menus offer it (non-zero) and the kind of its medal (0-5).
    uint8_t Available = 1;
    int32_t MedalType = 0;
    // Empty when the definition names none.
    FString NameText;
    FString TitleText;
    FString DescriptionText;
};

// The challenge definitions the Challenge mode reads.
class ChallengeDefinitions
{
public:
    // Reads the "Challenge=" lines of a settings section: twelve
    // comma-separated numbers (type, setting, team slots, match option, time
    // limit, team 0 lives, team 1 lives, extra A, extra B, gold, silver and
    // bronze score), optionally followed by two more (available, medal
    // type) and then the texts: name, title and description (the last takes
    // the rest of the line, commas too). A bad line is reported and skipped.
    // The number read.
    int32_t LoadFromSettings(const char16_t* Section);
    // Parses one definition; false (Out untouched) for a bad line.
    static bool ParseLine(const char16_t* Line, ChallengeDefinition& Out);

    std::vector<ChallengeDefinition> Definitions;
};
