#pragma once
// The friends, recent players and online team handlers of the front-end
// menus. Each picks the list entry the menus point at, checks whether the
// row or button may be used, and starts one online task; the task's answer
// comes back later through the online layer's events. The friend selected
// is entry SelectedRow - 1 of the friend list; the team lists are picked by
// TeamListIndex and the team members by TeamMemberIndex / TeamSecondIndex.
//
// A team request copies its request into PendingTeamRequest and reports a
// result code through FinishTeamRequest (0 ok; 2 no team management, 6 no
// valid team, 7 no such member, 11 no such list entry, 14 an empty or
// placeholder name).

#include "core/Array.h"
#include "core/String.h"
#include "menus/glue/MenuPendingHandlers.h"

#include <cstdint>

class FMenuManagerBase;
struct FMenuListRow;
struct FMenuRequest;
struct LiveFriendEntry;
struct LiveTeamEntry;
struct LiveTeamMember;

// The name a new team shows until the player types one.
inline constexpr const char16_t* TeamPlaceholderName = u"< >";

// --- Friends.
const LiveFriendEntry* GetSelectedFriend(const FMenuManagerBase& Manager);
int32_t IsSelectedFriendInSession(const FMenuManagerBase& Manager);
int32_t GetSelectedFriendStatus(const FMenuManagerBase& Manager);
int32_t HasFriendProposals();
int32_t CanInviteSelectedFriend(const FMenuManagerBase& Manager);
void InviteSelectedFriend(FMenuManagerBase& Manager);
void JoinSelectedFriend(FMenuManagerBase& Manager);
void AcceptInvitationOfSelected(FMenuManagerBase& Manager);
void RemoveSelectedFriend(FMenuManagerBase& Manager);
void AcceptSelectedProposal(FMenuManagerBase& Manager);
void RejectSelectedProposal(FMenuManagerBase& Manager);
void CancelSelectedProposal(FMenuManagerBase& Manager);
void ProposeFriendshipToRecentPlayer(FMenuManagerBase& Manager);
void RecruitSelectedFriend(FMenuManagerBase& Manager);
void RecruitRecentPlayer(FMenuManagerBase& Manager);
void FillFriendRows(TArray<FMenuListRow>& Rows, FMenuManagerBase& Manager);
int32_t GetOnlineSessionKind();

// --- Team state and texts.
int32_t GetTeamManagementState();
FString GetTeamName(const FMenuManagerBase& Manager);
FString GetTeamSecondText(const FMenuManagerBase& Manager);
// Whether those texts are non-empty, without copying them.
bool HasTeamName(const FMenuManagerBase& Manager);
bool HasTeamSecondText(const FMenuManagerBase& Manager);
int32_t CountTeamMembers();
const LiveTeamMember* GetTeamMember(const FMenuManagerBase& Manager, int32_t Index);
int32_t IsTeamMemberOnline(const FMenuManagerBase& Manager, int32_t Index);
FString GetTeamMemberName(const FMenuManagerBase& Manager, int32_t Index);
int32_t GetTeamMemberKind(const FMenuManagerBase& Manager, int32_t Index);
int32_t CountTeamOffers();
int32_t CountTeamNotices();
int32_t CountTeamPending();
const LiveTeamEntry* GetTeamOffer(int32_t Index);
const LiveTeamEntry* GetTeamNotice(int32_t Index);
const LiveTeamEntry* GetTeamPending(int32_t Index);
int32_t IsTeamRecruitable();
int32_t HasRoomInTeam();
int32_t MapTeamResultCode(int32_t Code);

// The icon of friend list row Row (from 1; -1 the selected row): 1 outside
// the list; else by status and online/in-game bit, plus 1 when the row is
// not the selected one.
int32_t GetFriendListIcon(const FMenuManagerBase& Manager, int32_t Row);
// The menu variables of the friend and team pages (the ids below); false
// for any other id.
inline constexpr int32_t FriendTeamVariableIds[] = {8,   35,  36,  37,  38,  47,  48,  49,  69,
                                                    83,  102, 106, 108, 134, 139, 150, 154, 156};
// Inline, so that a caller asking for a constant id reaches its query
// without the switch.
inline bool GetFriendTeamVariable(FMenuManagerBase& Manager, int32_t Id, int32_t Arg, int32_t& Out)
{
    switch (Id)
    {
    case 106: Out = GetFriendListIcon(Manager, Arg); return true;
    case 8: Out = GetTeamValidity(Manager); return true;
    case 35: Out = HasTeamName(Manager) ? 1 : 0; return true;
    case 36: Out = HasTeamSecondText(Manager) ? 1 : 0; return true;
    case 37: Out = GetTeamMemberKind(Manager, Arg); return true;
    case 38: Out = IsTeamMemberOnline(Manager, Arg); return true;
    case 47: Out = CountTeamOffers() > 0 ? 1 : 0; return true;
    case 48: Out = CountTeamMembers() > 0 ? 1 : 0; return true;
    case 49: Out = CountTeamNotices() > 0 ? 1 : 0; return true;
    case 69: Out = GetTeamManagementState(); return true;
    case 83: Out = CanInviteSelectedFriend(Manager); return true;
    case 102: Out = IsTeamRecruitable(); return true;
    case 108: Out = CountTeamPending() > 0 ? 1 : 0; return true;
    case 134: Out = HasRoomInTeam(); return true;
    case 139: Out = GetOnlineSessionKind(); return true;
    case 150: Out = GetSelectedFriendStatus(Manager); return true;
    case 154: Out = IsSelectedFriendInSession(Manager); return true;
    case 156: Out = HasFriendProposals(); return true;
    default: return false;
    }
}

// The texts (11 to 14, 19, 75) and lists (11, 12, 19, 75, 80) of the
// friend and team pages; false for any other id.
bool GetFriendTeamText(FMenuManagerBase& Manager, FMenuListRow& Row, int32_t TextId);
bool GetFriendTeamList(FMenuManagerBase& Manager, TArray<FMenuListRow>& Rows, int32_t ListId);

// --- Team requests.
void FinishTeamRequest(FMenuManagerBase& Manager, int32_t Result);
void BeginTeamEdit(FMenuManagerBase& Manager, const FMenuRequest& Request);
void SetTeamName(FMenuManagerBase& Manager, const FMenuRequest& Request, const FString& Text);
void SetTeamSecondText(FMenuManagerBase& Manager, const FMenuRequest& Request, const FString& Text);
void CreateTeam(FMenuManagerBase& Manager, const FMenuRequest& Request);
void RefreshTeam(FMenuManagerBase& Manager, const FMenuRequest& Request);
void RecruitTeamMember(FMenuManagerBase& Manager, const FMenuRequest& Request);
void InviteTeamMembers(FMenuManagerBase& Manager, const FMenuRequest& Request);
void AnswerTeamOffer(FMenuManagerBase& Manager, const FMenuRequest& Request);
void UseTeamNotice(FMenuManagerBase& Manager, const FMenuRequest& Request);
void CancelTeamPending(FMenuManagerBase& Manager, const FMenuRequest& Request);
void SetTeamRecruiting(FMenuManagerBase& Manager, const FMenuRequest& Request);
void ReportTeamStatus(FMenuManagerBase& Manager, const FMenuRequest& Request);
