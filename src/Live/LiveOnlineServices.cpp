// The online services of a build without them: empty lists, every remote
// task answered "not available" on the hub.

#include "Live/LiveOnlineServices.h"

#include "Live/Live.h"
#include "core/LogOutput.h"

namespace
{
// Code selects which kind of request is answered, while the payload is the same for all of them.
// Callers learn of the refusal from the event, as most of these methods return nothing.
void AnswerNotAvailable(int32_t Code)
{
    PostGameEvent(LiveEventChannel, Code, EventPayloadRef(new FLiveResultPayload(LIVE_RESULT_NOT_AVAILABLE)));
}
} // namespace

// The list is built on the first call and lives until the process ends, so the reference outlasts
// any Live layer.
std::vector<RecentPlayerEntry>& RecentPlayers::List()
{
    static std::vector<RecentPlayerEntry> Players;
    return Players;
}

OnlineOptions& OnlineOptions::Get()
{
    static OnlineOptions Options;
    return Options;
}

// The pointer leads into the Live object itself and dangles after Live::shutdown, so fetch it
// again instead of storing it.
LiveOnlineServices* GetLiveServices()
{
    Live* Layer = Live::Get();
    return Layer ? &Layer->Services : nullptr;
}

// ---------------------------------------------------------------------------
// Friends.

void LiveFriends::refresh(int32_t)
{
    AnswerNotAvailable(LiveEvent_FriendsResult);
}
void LiveFriends::addFriend(const RecentPlayerEntry&)
{
    AnswerNotAvailable(LiveEvent_FriendsResult);
}
void LiveFriends::cancelProposal(const LiveFriendEntry&)
{
    AnswerNotAvailable(LiveEvent_FriendsResult);
}
void LiveFriends::acceptProposal(const LiveFriendEntry&)
{
    AnswerNotAvailable(LiveEvent_FriendsResult);
}
void LiveFriends::rejectProposal(const LiveFriendEntry&)
{
    AnswerNotAvailable(LiveEvent_FriendsResult);
}
void LiveFriends::removeFriend(const LiveFriendEntry&)
{
    AnswerNotAvailable(LiveEvent_FriendsResult);
}
void LiveFriends::inviteFriend(const LiveFriendEntry&)
{
    AnswerNotAvailable(LiveEvent_FriendsResult);
}
int32_t LiveFriends::joinFriendSession(const LiveFriendEntry&)
{
    AnswerNotAvailable(LiveEvent_FriendsResult);
    // Zero tells the caller that no session was taken as the join target; the event is posted as
    // well.
    return 0;
}
void LiveFriends::acceptInvitation(const LiveFriendEntry&)
{
    AnswerNotAvailable(LiveEvent_FriendsResult);
}
// Needs an online friend with a known session, at least one player in it and a free slot of either
// kind: 0 public and 1 private slots are enough.
bool LiveFriends::hasJoinableSession(const LiveFriendEntry& Entry) const
{
    return Entry.IsOnline() && Entry.HasSession && Entry.Session.PlayerCount > 0 &&
           Entry.Session.FreePublicSlots + Entry.Session.FreePrivateSlots > 0;
}

// ---------------------------------------------------------------------------
// The team: each task answers with the team answer, so a menu request that
// waits for it is completed (with failure).

namespace
{
// Uses the team answer code, not the LiveEvent_TeamsResult that Live::requestTeam posts, so a
// listener for one doesn't see the other.
void AnswerTeamTask()
{
    AnswerNotAvailable(LiveEvent_TeamAnswer);
}
} // namespace

void LiveTeamManagement::handleTeamMessage(const LiveTeamRecord&)
{
    AnswerTeamTask();
}
void LiveTeamManagement::createTeam(const LiveTeamRecord&)
{
    AnswerTeamTask();
}
void LiveTeamManagement::retrieveTeam()
{
    AnswerTeamTask();
}
void LiveTeamManagement::answerOffer(int32_t, const LiveTeamEntry&)
{
    AnswerTeamTask();
}
void LiveTeamManagement::recruitMember(const LiveTeamMember&)
{
    AnswerTeamTask();
}
bool LiveTeamManagement::recruitPlayer(const FString&)
{
    // Pending entries take up places too: 4 members and 2 pending make 6, so the call is refused.
    // No event is posted then, so a caller must check the result before waiting for an answer.
    if (int32_t(Team.Members.size() + Pending.size()) >= LiveTeamMaxMembers)
        return false;
    AnswerTeamTask();
    return true;
}
void LiveTeamManagement::inviteMembersToSession(const LiveTeamMember*)
{
    AnswerTeamTask();
}
void LiveTeamManagement::handleNotice(const LiveTeamEntry&)
{
    AnswerTeamTask();
}
void LiveTeamManagement::cancelPending(const LiveTeamEntry&)
{
    AnswerTeamTask();
}
void LiveTeamManagement::setRecruiting(bool On)
{
    // The choice is stored locally even though the answer reports failure. Since 0 is the initial
    // value, 1 and 2 both mean that a choice was made.
    Recruiting = On ? 1 : 2;
    AnswerTeamTask();
}

// ---------------------------------------------------------------------------
// Statistics and messages.

void LiveStat::startReadingStats(int32_t, int32_t, int32_t)
{
    AnswerNotAvailable(LiveEvent_StatsResult);
}
void LiveStat::cancelPendingTask()
{
    // Clears the flag without posting an event, so nothing should wait for an answer to a cancel.
    Pending = false;
}
void LiveStat::readFriendsRows()
{
    AnswerNotAvailable(LiveEvent_StatsResult);
}
void LiveMessaging::readMessages()
{
    AnswerNotAvailable(LiveEvent_MessagingResult);
}
void LiveMessaging::deleteMessages()
{
    AnswerNotAvailable(LiveEvent_MessagingResult);
}
void LiveMessaging::readMessage(int32_t)
{
    AnswerNotAvailable(LiveEvent_MessagingResult);
}
