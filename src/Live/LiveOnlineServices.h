#pragma once
// The online services' records as the menus read them: friends, recent
// players, the online team, statistics, messages and the online options.
// This build has no online services: every list stays empty and every
// remote task is answered at once with LIVE_RESULT_NOT_AVAILABLE through
// the layer's result events on the hub (friends, statistics and messaging
// with their own codes; team tasks with the team answer the menus wait for).
// The online layer (Live) holds one of each; the recent players and the
// online options are process-wide.
//
// All operations run on the game thread.

#include "core/String.h"

#include <cstdint>
#include <string>
#include <vector>

// The hub code of the team answer (channel 2), whose value is the task's
// result code.
inline constexpr int32_t LiveEvent_TeamAnswer = 28;
// The account creation's answer (channel 2).
inline constexpr int32_t LiveEvent_AccountResult = 65;

// A friend's game, when known.
struct LiveFriendSession
{
    int32_t PlayerCount = 0;
    int32_t MapId = -1;
    int32_t FreePublicSlots = 0;
    int32_t FreePrivateSlots = 0;
};

struct LiveFriendEntry
{
    enum EStatus : int32_t
    {
        Friend = 0,
        ProposalReceived = 1,
        ProposalSent = 2,
    };
    int32_t FriendStatus = Friend;
    uint8_t Flags = 0; // bit 0: online
    uint8_t State = 0; // bit 0: in a game
    int32_t GameTime = -1;
    FString Name;
    bool HasSession = false;
    LiveFriendSession Session;

    bool IsOnline() const { return (Flags & 1) != 0; }
};

// A player met in a recent session.
struct RecentPlayerEntry
{
    uint64_t Identity = 0;
    FString Name;
};

class RecentPlayers
{
public:
    // The process-wide list (empty in this build).
    static std::vector<RecentPlayerEntry>& List();
};

class LiveFriends
{
public:
    std::vector<LiveFriendEntry> Entries;

    void refresh(int32_t Full);
    void addFriend(const RecentPlayerEntry& Player);
    void cancelProposal(const LiveFriendEntry& Entry);
    void acceptProposal(const LiveFriendEntry& Entry);
    void rejectProposal(const LiveFriendEntry& Entry);
    void removeFriend(const LiveFriendEntry& Entry);
    void inviteFriend(const LiveFriendEntry& Entry);
    // Non-zero when the friend's session was taken as the join target.
    int32_t joinFriendSession(const LiveFriendEntry& Entry);
    void acceptInvitation(const LiveFriendEntry& Entry);
    // Whether the friend's player has a session that can be joined.
    bool hasJoinableSession(const LiveFriendEntry& Entry) const;
};

namespace LiveTeam
{
inline constexpr int32_t eInvalid = 0;
inline constexpr int32_t eValid = 1;
} // namespace LiveTeam

inline constexpr int32_t LiveTeamNameLength = 16;
inline constexpr int32_t LiveTeamMaxMembers = 6;

struct LiveTeamMember
{
    bool Leader = false;
    bool Online = false;
    FString Name;
};

// An offer, notice or pending entry of the team.
struct LiveTeamEntry
{
    FString Text;
    FString SecondText;
};

// The team record: also the working copy the menus edit.
struct LiveTeamRecord
{
    int32_t Validity = LiveTeam::eInvalid;
    // The team's identity on the service, as the team statistics name it.
    uint32_t IdWords[2] = {};
    FString Name;           // at most LiveTeamNameLength characters
    std::string SecondText; // 8-bit characters
    std::vector<LiveTeamMember> Members;
};

class LiveTeamManagement
{
public:
    int32_t State = 0; // 0 idle
    LiveTeamRecord Team;
    std::vector<LiveTeamEntry> Offers;
    std::vector<LiveTeamEntry> Notices;
    std::vector<LiveTeamEntry> Pending;
    int32_t Recruiting = 0; // 2: not recruiting
    bool Changed = false;

    bool isValid() const { return Team.Validity == LiveTeam::eValid; }

    void handleTeamMessage(const LiveTeamRecord& Edited);
    void createTeam(const LiveTeamRecord& Edited);
    void retrieveTeam();
    void answerOffer(int32_t Answer, const LiveTeamEntry& Offer);
    void recruitMember(const LiveTeamMember& Member);
    // False when members and pending entries would reach the team's size.
    bool recruitPlayer(const FString& PlayerName);
    void inviteMembersToSession(const LiveTeamMember* Member);
    void handleNotice(const LiveTeamEntry& Notice);
    void cancelPending(const LiveTeamEntry& Entry);
    void setRecruiting(bool On);
};

class LiveStat
{
public:
    int32_t State = 0;
    bool Pending = false;
    int32_t RowCount = 0;
    void startReadingStats(int32_t BoardId, int32_t FirstRank, int32_t Count);
    void cancelPendingTask();
    void readFriendsRows();
};

struct LiveMessage
{
    bool Read = false;
    int32_t Id = 0;
    FString Texts[5];
};

class LiveMessaging
{
public:
    int32_t State = 0;
    std::vector<LiveMessage> Messages;
    void readMessages();
    void deleteMessages();
    void readMessage(int32_t Id);
};

// The online options: two mode words written when the network mode
// changes; the process-wide online flag is GOnlineOptionFlag.
struct OnlineOptions
{
    int32_t ModeWords[2] = {};
    static OnlineOptions& Get();
};

// Every service of the online layer, held by Live.
struct LiveOnlineServices
{
    LiveFriends Friends;
    LiveTeamManagement Teams;
    LiveStat Stats;
    LiveMessaging Messaging;
};

// The online layer's services; null without the layer.
LiveOnlineServices* GetLiveServices();
