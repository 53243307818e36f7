#pragma once
// The versus-mode online menu flow: the state the menus of the versus mode
// read and drive (the lobby's six players, the sessions' words, the server
// list) and the state the engine and the game read (the level-frozen bit,
// the LAN bit, the match option, the return reason). Its operations come
// with the online menus; a lobby command is kept for them to act on.

#include "core/String.h"
#include "engine/GameEventHub.h"

#include <cstdint>
#include <vector>

struct LiveSession;

// The end-of-game counters of a player record, as the score sheet and the
// side totals read them (A1 to A7 and B1 to B8 at their own number).
struct VersusScoreCounters
{
    int32_t A[8] = {};
    int32_t B[9] = {};
    // Whether the player's objective of each side was done (0 or 1).
    int32_t ObjectiveA = 0;
    int32_t ObjectiveB = 0;
    // The time each objective took.
    int32_t TimeA = 0;
    int32_t TimeB = 0;
    int32_t TotalA = 0;
    int32_t TotalB = 0;
    int32_t TotalC = 0;
    int32_t EndState = 0; // 0, 1, 2 or other
};

// One of the six players of the versus lobby, as the menus read it.
struct VersusPlayerRecord
{
    static constexpr uint32_t FlagConnectingA = 0x100;
    static constexpr uint32_t FlagConnectingB = 0x200;
    static constexpr uint32_t FlagConnectingC = 0x400;
    static constexpr uint32_t FlagNameKnown = 0x800;
    // Bits of the second flag byte.
    static constexpr uint8_t Flag2Leader = 0x04; // also "ready" in the slot status line
    static constexpr uint8_t Flag2SideLocked = 0x20;
    static constexpr uint8_t Flag2Bit6 = 0x40;

    uint64_t Identity = 0;
    uint32_t Flags = 0;
    uint8_t Flags2 = 0;
    int32_t Side = 0;
    uint8_t Ready = 0;
    uint8_t Changed = 0;
    FString TeamText;
    FString Name;
    // The online team the player plays for (the team lobby matches sides by it).
    int32_t TeamId = 0;
    int32_t Level = 0;
    // The record's values V1 to V3 and the value the online layer computes
    // from them.
    int32_t Values[3] = {};
    int32_t ComputedValue = 0;
    VersusScoreCounters Counters;
    // The player's result in the current challenge.
    int32_t ChallengeValue = 0;
};

// A session's type and mode words.
struct VersusSessionWords
{
    int32_t Type = 0;
    int32_t Mode = 0;
};

// One row of the server list: its name, its 27 words and its flag byte.
struct VersusServerRow
{
    static constexpr int32_t WordCount = 27;
    // Where a LAN row's session is (network-order address, port).
    static constexpr int32_t AddressWord = 20;
    static constexpr int32_t PortWord = 21;
    FString Name;
    int32_t Words[WordCount] = {};
    uint8_t Flags = 0;

    int32_t MapKey() const { return Words[0]; }
    int32_t ChallengeNumber() const { return Words[7]; }
};

// The payload of the flow's answers: a value and, for lobby events, the
// player record the event is about.
class FVersusEventPayload final : public FEventPayload
{
public:
    explicit FVersusEventPayload(int32_t InValue, VersusPlayerRecord* InPlayer = nullptr)
        : Value(InValue), Player(InPlayer)
    {
    }
    const int32_t Value;
    VersusPlayerRecord* const Player;
};

// The first value of an event's payload (the flow's value or the online
// layer's result); 0 for an empty or unknown payload.
int32_t EventPayloadValue(const EventPayloadRef& Payload);
// The player record of a flow payload; null for any other payload.
VersusPlayerRecord* EventPayloadPlayer(const EventPayloadRef& Payload);

// The process-wide online flag of the online options (set for online play;
// the LAN preparation clears it).
extern uint8_t GOnlineOptionFlag;

// The versus flow's steps that the menus start (see VersusMenuFlowSteps.cpp).
enum class EVersusFlowStep : int32_t
{
    A, // online lobby connection
    B, // online match search
    C, // online team lobby
    D, // LAN game creation
    E, // LAN game search
};

// Event codes the flow answers with (channel 2 and channel 3 of the hub).
inline constexpr int32_t VersusAnswerChannel2 = 2;
inline constexpr int32_t VersusAnswerChannel3 = 3;
inline constexpr int32_t VersusEvent_ServerListChanged = 6;  // channel 2
inline constexpr int32_t VersusEvent_InvitationSent = 56;    // channel 2
inline constexpr int32_t VersusEvent_InvitationFailed = 57;  // channel 2
inline constexpr int32_t VersusEvent_LanPrepared = 1;        // channel 3
inline constexpr int32_t VersusEvent_StepAnswer = 12;        // channel 3: 0 ok, 1 failed
inline constexpr int32_t VersusEvent_SessionAnswer = 16;     // channel 3: 0 ok, 1 failed
inline constexpr int32_t VersusEvent_MatchStarted = 38;      // channel 3
inline constexpr int32_t VersusEvent_MatchStartFailed = 39;  // channel 3

// Where the lobby chat's lines go on this machine: the menus' chat history.
class FVersusChatSink
{
public:
    virtual void AppendChatLine(const FString& Line) = 0;
    // Called once after a batch of lines, so the chat page shows them.
    virtual void ChatLinesChanged() = 0;

protected:
    ~FVersusChatSink() = default;
};

// What carries a lobby chat line to the session's other players.
using FVersusChatTransport = bool (*)(int32_t Code, const FString& Line);

class VersusMenuFlow
{
public:
    static constexpr uint32_t StateLevelFrozen = 0x20;
    // While either bit is set the players talk in the lobby chat; in game
    // the team text goes to the players instead.
    static constexpr uint32_t StateLobbyChat = 0x60000;
    static constexpr uint32_t StateInGame = 0x80000;
    // The code of the flow's chat request to the session. It goes to the
    // session's players, never onto the game event hub, where code 36 of
    // channel 2 belongs to the leaderboard reads.
    static constexpr int32_t ChatRequestCode = 36;

    static VersusMenuFlow* Get() { return GInstance; }
    // Replaces any earlier flow.
    static VersusMenuFlow* Create();
    static void Destroy();

    void Update();
    // Runs a command word of the flow; 0 when it is not one (none yet).
    int32_t ExecOnlineMenuCommand(const char16_t* Command);
    void SetReturnReason(int32_t Reason) { ReturnReason = Reason; }
    bool IsLevelFrozen() const { return (StateFlags & StateLevelFrozen) != 0; }
    // The current session (the LAN one when the LAN bit is set).
    LiveSession* GetCurrentSession() const;
    // The current session's name (its host's); empty outside a session.
    FString GetSessionName() const;

    uint32_t StateFlags = 0;
    uint8_t bLan = 1;
    int32_t MatchOption = 0;
    // The occupied slots of the two teams of the match (three each).
    int32_t TeamSlotsOccupied[2] = {};
    int32_t ReturnReason = 0;
    std::vector<int32_t> PlayerSkins;

    // --- The lobby as the menus read it.
    static constexpr int32_t PlayerCount = 6;
    // The player of a slot 0 to 5; null for an empty slot or another index.
    // Inline: the menus ask for slots many times a frame.
    VersusPlayerRecord* GetSlot(int32_t Slot)
    {
        return Slot >= 0 && Slot < PlayerCount && SlotFilled[Slot] ? &Players[Slot] : nullptr;
    }
    // The local player's record; null when there is none.
    VersusPlayerRecord* GetLocalPlayer()
    {
        return LocalSlot >= 0 && LocalSlot < PlayerCount ? &Players[LocalSlot] : nullptr;
    }
    // The session the menus act on: the LAN one while the LAN bit is set.
    VersusSessionWords& ActiveSession() { return bLan ? LanSession : OnlineSession; }
    // Runs a lobby command (lobby kind, side, ready, join); this build keeps
    // the last one asked for the flow's operations to act on.
    void ProcessCommand(int32_t Flags, int32_t Command);

    // --- The operations the menus start. Each answers through an event on
    // channel 2 or 3; online-only operations answer failure in this build.
    void StartStep(EVersusFlowStep Step);
    // Sends an invitation to one recipient (online only).
    void SendInvitation(const FString& Recipient, const FString& Subject);
    void ChooseMap(int32_t MapKey);
    void SetLobbyCount(int32_t Count);
    // Starts the match on a map ("Name_VS"; empty for a challenge session).
    void StartMatch(const FString& MapName);
    // Joins the server row (a LAN session found by step E).
    void JoinServer(int32_t Row);
    // Forgets the join target and clears the state word's join bits.
    void ResetJoin();
    // Prepares the flow for LAN play: option bits 0, 2 and 3 cleared, bit 1
    // set, the process-wide online flag cleared; announced on channel 3.
    void PrepareLan();
    void AcceptTeamInvitation();
    void JoinFriend(int32_t FriendRow);
    void ReturnToLobby();
    void SelectPlayer(int32_t Index) { SelectedLobbyRow = Index; }
    // Keeps a player's end-of-game counters in the slot of its identity;
    // false when no slot holds that identity.
    bool RecordEndOfGame(uint64_t Identity, const VersusScoreCounters& Counters);
    // Player requests of code 43 and 37 about a record; false when the flow
    // has no session to send them in.
    bool PostPlayerRequest43(const VersusPlayerRecord* Record);
    bool PostPlayerRequest37(const VersusPlayerRecord* Record);
    // --- The lobby chat.
    // Sends a line to the session's other players and echoes it into the
    // local chat history; false when nothing carried it (no transport, or
    // the transport has no session to send in); the echo happens regardless.
    bool PostChatLine(const FString& Line);
    // A line another player sent: into the local chat history.
    void ReceiveChatLine(const FString& Line);
    // Tells the chat history that a batch of lines has arrived.
    void ChatLinesDone();
    static FVersusChatSink* ChatSink;
    static FVersusChatTransport ChatTransport;
    int32_t ChatLinesSent = 0;

    // Opens a named menu page through the hook the menus install.
    void OpenPage(const char16_t* PageName);
    static void (*PageOpenerHook)(const char16_t* PageName);

    // The LAN search started by step E: the number of found sessions the
    // server list was last built from, and whether a search runs.
    bool bSearching = false;
    size_t SearchSeen = 0;
    int32_t RequestsSent = 0;
    FString LastInvitationSubject;
    FString MatchMap;

    VersusPlayerRecord Players[PlayerCount];
    uint8_t SlotFilled[PlayerCount] = {};
    int32_t LocalSlot = -1; // -1: no local player
    VersusSessionWords LanSession;
    VersusSessionWords OnlineSession;
    uint32_t OptionWord = 0;
    int32_t StateWord = 0;
    int32_t PhaseWord = 0;
    int32_t LobbyKind = 0;
    int32_t LobbyState = 0;
    int32_t LobbyCount = 0;
    int32_t SelectedMapKey = -1;
    int32_t SelectedLobbyRow = -1;
    std::vector<VersusServerRow> Servers;
    int32_t JoinFlag = 0;
    int32_t JoinTarget = -1;
    uint8_t KeepFlag = 0;
    // While either is set the in-game menu does not open (a lobby step runs).
    uint8_t InGameMenuBlockByte = 0;
    int32_t InGameMenuBlockWord = 0;
    int32_t LastCommandFlags = 0;
    int32_t LastCommand = -1;
    // The challenge counters the challenge pages read: the current
    // challenge number (1-based, 0 none) and the session's challenge index.
    int32_t ChallengeCounterA = 0;
    int32_t ChallengeCounterB = 0;
    // The record of the current challenge as the online service gave it:
    // its value and its holder; usable only once a read has filled it (a
    // failed read names the holder "/*/read_failed/*/").
    uint8_t ChallengeRecordUsable = 0;
    int32_t ChallengeRecordValue = 0;
    FString ChallengeRecordHolder;
    uint64_t ChallengeRecordHolderId = 0;

private:
    static VersusMenuFlow* GInstance;
};
