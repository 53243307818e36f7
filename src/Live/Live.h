#pragma once
// The online layer's root object for LAN play. Started by the engine (mode
// LAN), it brings the online kit's network object up on the game's socket
// (port 8888, no address discovery), signs the player in locally, hosts a
// LAN session, finds sessions on the LAN, joins one, keeps the session with
// its six peers, the loading flag and the online map list (read from the
// settings section "Live.Maps"; the current map follows each finished map
// load).
//
// The online services (lobby, friends, statistics, messaging, teams) are not
// offered by this build: each request is answered at once with its result
// event carrying LIVE_RESULT_NOT_AVAILABLE.
//
// LAN discovery: a query payload "MGLQ" + version byte is broadcast; a
// hosting machine answers with its session: "MGLR", version, player count,
// maximum, port (16-bit little-endian), then the host name and the map name,
// each a length byte and that many UTF-8 bytes. Replies are read with
// bounds; a malformed one is ignored.
//
// All operations run on the game thread.

#include "Live/LiveOnlineServices.h"
#include "Live/LiveTypes.h"
#include "core/String.h"
#include "online_service/bdCore/bdReference.h"
#include "online_service/bdLobby/bdAuth.h"
#include "online_service/bdNet/bdNetImpl.h"

#include <cstdint>
#include <string>
#include <vector>

class FLivePeerLink;
class FLogOutput;

// A session found on the LAN.
struct LiveLanSession
{
    uint32_t Address = 0; // network order
    uint16_t Port = 0;
    uint8_t PlayerCount = 0;
    uint8_t MaxPlayers = 0;
    FString HostName;
    FString MapName;
};

// The LAN discovery payloads.
inline constexpr uint8_t LiveLanVersion = 1;
std::vector<uint8_t> EncodeLanQuery();
bool IsLanQuery(const uint8_t* Data, uint32_t Length);
std::vector<uint8_t> EncodeLanReply(const LiveLanSession& Session);
// False for anything but a well-formed reply of our version.
bool DecodeLanReply(const uint8_t* Data, uint32_t Length, LiveLanSession& Out);

class Live
{
public:
    // Phases of the layer.
    enum EPhase : int32_t
    {
        PHASE_STOPPED = 0,
        PHASE_STARTING = 1, // waiting for the kit's network object
        PHASE_READY = 2,
    };

    Live();
    ~Live();
    Live(const Live&) = delete;
    Live& operator=(const Live&) = delete;

    // The process's online layer, or null.
    static Live* Get() { return GInstance; }
    // Creates and starts the layer (nothing when it exists); the mode is
    // NETWORK_MODE_LAN or NETWORK_MODE_ONLINE (which this build runs as LAN).
    static Live* start(int32_t Mode);
    // Stops and deletes the layer.
    static void shutdown();

    // The frame step.
    void update();
    // Leaves the session and resets every online state.
    void stop();

    // --- Sign-in.
    // Local sign-in under a name (and the profile's LAN password, kept for
    // the session and never logged); posts the sign-in result event.
    bool signinLan(const char16_t* Name, const char16_t* Password = nullptr);
    // The password of the last LAN sign-in.
    const FString& getLanPassword() const { return LanPassword; }
    // Online sign-in: not available; posts the sign-in result event.
    void signin(const char16_t* Account, const char16_t* Password, int32_t Service);
    // Opening the online account creation: not available; posts its result.
    void createAccount();
    void signout();

    // --- LAN play.
    // Hosts a LAN session on the map URL; false without a network. With
    // LevelLoaded the map is the one running (a dedicated server's start
    // map) and is not loaded again.
    bool hostLan(const char16_t* MapURL, int32_t MaxPlayers, bool LevelLoaded = false);
    // Broadcasts a LAN query; replies fill the found list.
    bool discoverLan();
    // Joins a found session (or any "address[:port]").
    bool joinLan(const char16_t* Address, const char16_t* Options);
    bool joinLan(const LiveLanSession& Session, const char16_t* Options);
    void leaveSession();
    const std::vector<LiveLanSession>& getFoundSessions() const { return FoundSessions; }

    // The layer's console words: "DISCOVER" (look for LAN sessions; what is
    // found is logged) and "JOINLAN [index]" (join a found session, the
    // first by default). 1 when the command was one of them.
    int32_t Exec(const char16_t* Command, FLogOutput& Output);

    // From the peer manager: a LAN query arrived (answered while hosting),
    // a LAN reply arrived from Address (network order; kept when it is a
    // session's).
    void OnLanQuery(uint32_t Address, uint16_t Port, const uint8_t* Data, uint32_t Length);
    void OnLanReply(uint32_t Address, const uint8_t* Data, uint32_t Length);

    // --- The online services this build does not offer.
    void requestLobby();
    void requestFriends();
    void requestStats(int32_t BoardId);
    void requestMessages();
    void requestTeam();

    // --- State the game reads.
    int32_t NetworkMode = NETWORK_MODE_LAN;
    int32_t Phase = PHASE_STOPPED;
    LiveSigninRecord Signin;
    // The account record (its first word is its state) and the update flags.
    int32_t AccountState = 0;
    uint8_t UpdateFlags[2] = {};
    // Set while a map is being loaded.
    uint8_t bLoading = 0;
    // 1 LAN, 2 online (0 without the layer).
    int32_t ConnectionKind = 1;
    OnlineMapList Maps;
    ChallengeDefinitions Challenges;
    // What the kit's network object was started with, and the lobby's
    // authentication (empty: LAN play has none).
    bdNetStartParams StartParams;
    bdReference<bdAuthInfo> AuthInfo;
    // Friends, team, statistics and messages (empty in this build).
    LiveOnlineServices Services;

    LiveSession* getSession() { return Session; }
    bool isKitNetworkUp() const;

private:
    void startKitNetwork();
    // The map list's current id from the engine's current map.
    void noteCurrentMap();
    void postResult(int32_t Code, int32_t Result);

    static Live* GInstance;
    LiveSession* Session = nullptr;
    std::vector<LiveLanSession> FoundSessions;
    uint64_t LocalId = 0;
    FString LanPassword;
    bool StartedKit = false;
    // The layer's queue on the engine's event channel.
    static constexpr int32_t EngineEventChannel = 1;
    int32_t EngineListener = -1;
};

// The loading flag and the connection kind as the loading screens ask them
// (0 / unset without the layer).
bool OnlineLoadingFlag();
void SetOnlineLoadingFlag(bool Loading);
int32_t OnlineConnectionKind();
