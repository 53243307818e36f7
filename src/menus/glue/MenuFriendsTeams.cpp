// The friends, recent players and online team handlers.

#include "menus/glue/MenuFriendsTeams.h"

#include "Live/Live.h"
#include "Live/LiveOnlineServices.h"
#include "Live/VersusMenuFlow.h"
#include "menus/content/items/MenuItem.h"
#include "menus/glue/MenuMapList.h"
#include "menus/glue/MenuPendingHandlers.h"
#include "menus/glue/MenuProfilePages.h"
#include "menus/glue/MenuTextProvider.h"
#include "menus/manager/MenuManagerBase.h"
#include "platform/win32/TextConvert.h"

#include <iterator>

namespace
{
// The result codes of the team requests.
constexpr int32_t TeamOk = 0;
// These codes end up in Manager.TeamResult through FinishTeamRequest, where 0 alone completes the
// command as a success. MapTeamResultCode returns this same 2 when there is no team management.
constexpr int32_t TeamNoManagement = 2;
constexpr int32_t TeamNotValid = 6;
constexpr int32_t TeamNoMember = 7;
constexpr int32_t TeamNoEntry = 11;
constexpr int32_t TeamEmptyName = 14;
// Requests that pick a member by their first parameter or the second index.
constexpr int32_t KindMemberByParam = 33;
constexpr int32_t KindMemberBySecondIndex = 101;
// AnswerTeamOffer reads Param1 as the answer itself for this request kind. Another kind picks a
// member and goes through a session invitation first.
constexpr int32_t KindOfferAnswer = 40;
// In this mode the name and second text are read from and written to the manager's working copy,
// since the edited team is not yet in the team record.
constexpr int32_t TeamEditCreating = 1;
// Set while an offer waits for an invitation to go through. HandleTeamAnswer checks it to send the
// offer's answer after a good result instead of finishing the request.
constexpr int32_t TeamEditAnswering = 3;
// A member index that means "the one the menus point at".
constexpr int32_t MemberSelected = 6;

// Null without the online services, so callers test the result or rely on an entry that came from
// this same list.
LiveFriends* Friends()
{
    LiveOnlineServices* Services = GetLiveServices();
    return Services ? &Services->Friends : nullptr;
}

LiveTeamManagement* Teams()
{
    LiveOnlineServices* Services = GetLiveServices();
    return Services ? &Services->Teams : nullptr;
}

// Adds the validity test to Teams(). Code that reads the team's record goes through here, while
// offers, notices and pending entries are read through Teams() and need no valid team.
const LiveTeamManagement* ValidTeams()
{
    const LiveTeamManagement* Management = Teams();
    return Management && Management->isValid() ? Management : nullptr;
}

// The recent player the selected row points at, or null.
const RecentPlayerEntry* SelectedRecentPlayer(const FMenuManagerBase& Manager)
{
    const std::vector<RecentPlayerEntry>& Players = RecentPlayers::List();
    // Rows count from 1 and the list from 0: row 1 is entry 0, and row 0 gives -1, which the range
    // test turns into null.
    const int32_t Index = Manager.SelectedRow - 1;
    return Index >= 0 && Index < int32_t(Players.size()) ? &Players[size_t(Index)] : nullptr;
}

// The selected friend when its status is Status.
const LiveFriendEntry* SelectedWithStatus(const FMenuManagerBase& Manager, int32_t Status)
{
    const LiveFriendEntry* Entry = GetSelectedFriend(Manager);
    return Entry && Entry->FriendStatus == Status ? Entry : nullptr;
}

// Cuts the plain space character from both ends and leaves inner spaces alone. For two spaces,
// "Red Fox" and one space, the length is 10, First stops at 2 and End at 9, so 7 characters are
// kept. Text of nothing but spaces ends with First equal to End and gives an empty string.
FString TrimSpaces(const FString& Text)
{
    int32_t First = 0;
    int32_t End = Text.Len();
    while (First < End && Text[First] == u' ')
        ++First;
    while (End > First && Text[End - 1] == u' ')
        --End;
    return Text.Substring(First, End - First);
}

FString CutTeamName(const FString& Text)
{
    return Text.Len() > LiveTeamNameLength ? Text.Prefix(LiveTeamNameLength) : Text;
}

// The working copy as the online layer's team record.
LiveTeamRecord EditedTeam(const FMenuManagerBase& Manager)
{
    // A valid team's record is the starting point, so the fields not edited here keep their
    // values. Without a valid team the record stays as constructed and gets just the two edited
    // texts.
    LiveTeamRecord Record;
    if (const LiveTeamManagement* Management = ValidTeams())
        Record = Management->Team;
    Record.Name = CutTeamName(Manager.TeamEditName);
    Record.SecondText =
        plat::ToLatin1(std::u16string_view(*Manager.TeamEditSecond, size_t(Manager.TeamEditSecond.Len())));
    return Record;
}

// Starts a team request: its copy waits for the answer. Null (and code 2
// reported) without team management.
LiveTeamManagement* BeginTeamRequest(FMenuManagerBase& Manager, const FMenuRequest& Request)
{
    // Stored before the test for management, because FinishTeamRequest completes this stored copy
    // and not the caller's request.
    Manager.PendingTeamRequest = Request;
    LiveTeamManagement* Management = Teams();
    if (!Management)
        FinishTeamRequest(Manager, TeamNoManagement);
    return Management;
}

const LiveTeamEntry* EntryAt(const std::vector<LiveTeamEntry>* List, int32_t Index)
{
    // A null list stands for missing team management and gives null like an index outside the
    // list, so callers need a single test.
    return List && Index >= 0 && Index < int32_t(List->size()) ? &(*List)[size_t(Index)] : nullptr;
}

// The member a request picks, as InviteTeamMembers does.
const LiveTeamMember* PickedMember(const FMenuManagerBase& Manager, const FMenuRequest& Request)
{
    // GetTeamMember still translates the index, so a Param1 of -1 or 6 leads to the manager's
    // TeamMemberIndex.
    if (Request.Kind == KindMemberByParam)
        return GetTeamMember(Manager, Request.Param1);
    if (Request.Kind == KindMemberBySecondIndex)
        return GetTeamMember(Manager, Manager.TeamSecondIndex);
    // Other kinds pick nobody. The callers hand this null on to inviteMembersToSession instead of
    // treating it as an error.
    return nullptr;
}
} // namespace

// ---------------------------------------------------------------------------
// Friends.

const LiveFriendEntry* GetSelectedFriend(const FMenuManagerBase& Manager)
{
    const LiveFriends* List = Friends();
    // Same shift as for the recent players: row 1 is entry 0, and row 0 selects no friend. The
    // pointer returned points into the live list, so it is for use at once and not for keeping.
    const int32_t Index = Manager.SelectedRow - 1;
    return List && Index >= 0 && Index < int32_t(List->Entries.size()) ? &List->Entries[size_t(Index)] : nullptr;
}

int32_t IsSelectedFriendInSession(const FMenuManagerBase& Manager)
{
    const LiveFriendEntry* Entry = GetSelectedFriend(Manager);
    // A session without players does not count, and neither does one held by a friend who is not
    // online.
    return Entry && Entry->IsOnline() && Entry->HasSession && Entry->Session.PlayerCount > 0 ? 1 : 0;
}

int32_t GetSelectedFriendStatus(const FMenuManagerBase& Manager)
{
    const LiveFriendEntry* Entry = GetSelectedFriend(Manager);
    return Entry ? Entry->FriendStatus : 0;
}

// Looks for received proposals; those the player has sent do not count. Stops at the first match.
int32_t HasFriendProposals()
{
    if (const LiveFriends* List = Friends())
        for (const LiveFriendEntry& Entry : List->Entries)
            if (Entry.FriendStatus == LiveFriendEntry::ProposalReceived)
                return 1;
    return 0;
}

int32_t CanInviteSelectedFriend(const FMenuManagerBase& Manager)
{
    const VersusMenuFlow* Flow = VersusMenuFlow::Get();
    const LiveFriendEntry* Entry = GetSelectedFriend(Manager);
    if (!Flow || Flow->StateWord == 3 || Flow->StateWord == 6 || !Entry || !Entry->IsOnline())
        return 0;
    // Invitations go through an online lobby; the LAN sessions of this
    // build have none, so no session takes them.
    return 0;
}

void InviteSelectedFriend(FMenuManagerBase& Manager)
{
    LiveFriends* List = Friends();
    const LiveFriendEntry* Entry = SelectedWithStatus(Manager, LiveFriendEntry::Friend);
    if (List && Entry && CanInviteSelectedFriend(Manager))
        List->inviteFriend(*Entry);
}

void JoinSelectedFriend(FMenuManagerBase& Manager)
{
    LiveFriends* List = Friends();
    const LiveFriendEntry* Entry = GetSelectedFriend(Manager);
    if (!List || !Entry)
        return;
    if (List->hasJoinableSession(*Entry))
    {
        List->joinFriendSession(*Entry);
        return;
    }
    // A selected friend without a joinable session is answered with event 5, whose record carries
    // the same number as its kind and -1 as second parameter. With no friend selected the function
    // has already returned and raises no event.
    FMenuRequest Event;
    Event.Kind = 5;
    Event.Param2 = -1;
    Manager.HandleEvent(5, Event);
}

void AcceptInvitationOfSelected(FMenuManagerBase& Manager)
{
    // Friends() needs no test of its own here: GetSelectedFriend finds an entry only when the
    // friends list exists. The remove, accept, reject and cancel functions below rely on the same
    // rule through SelectedWithStatus.
    if (const LiveFriendEntry* Entry = GetSelectedFriend(Manager))
        Friends()->acceptInvitation(*Entry);
}

void RemoveSelectedFriend(FMenuManagerBase& Manager)
{
    if (const LiveFriendEntry* Entry = SelectedWithStatus(Manager, LiveFriendEntry::Friend))
        Friends()->removeFriend(*Entry);
}

void AcceptSelectedProposal(FMenuManagerBase& Manager)
{
    // The status test makes this a no-op on a row that is a plain friend or a proposal the player
    // sent, so the menu may call it for whatever row is selected.
    if (const LiveFriendEntry* Entry = SelectedWithStatus(Manager, LiveFriendEntry::ProposalReceived))
        Friends()->acceptProposal(*Entry);
}

void RejectSelectedProposal(FMenuManagerBase& Manager)
{
    if (const LiveFriendEntry* Entry = SelectedWithStatus(Manager, LiveFriendEntry::ProposalReceived))
        Friends()->rejectProposal(*Entry);
}

void CancelSelectedProposal(FMenuManagerBase& Manager)
{
    if (const LiveFriendEntry* Entry = SelectedWithStatus(Manager, LiveFriendEntry::ProposalSent))
        Friends()->cancelProposal(*Entry);
}

void ProposeFriendshipToRecentPlayer(FMenuManagerBase& Manager)
{
    LiveFriends* List = Friends();
    const RecentPlayerEntry* Player = SelectedRecentPlayer(Manager);
    if (!List || !Player)
        return;
    // The page group is refreshed after the request and not on the early return, where nothing has
    // changed.
    List->addFriend(*Player);
    Manager.RefreshPageGroup();
}

// Works from the friend's name and stores no pending request, unlike RecruitTeamMember, so there
// is no command for this function to complete.
void RecruitSelectedFriend(FMenuManagerBase& Manager)
{
    LiveTeamManagement* Management = Teams();
    const LiveFriendEntry* Entry = GetSelectedFriend(Manager);
    if (Management && Entry)
        Management->recruitPlayer(Entry->Name);
}

void RecruitRecentPlayer(FMenuManagerBase& Manager)
{
    LiveTeamManagement* Management = Teams();
    const RecentPlayerEntry* Player = SelectedRecentPlayer(Manager);
    if (Management && Player)
        Management->recruitPlayer(Player->Name);
}

void FillFriendRows(TArray<FMenuListRow>& Rows, FMenuManagerBase& Manager)
{
    // Raised before use, so the first row gets value 1. It is still 0 after the loop exactly when
    // no row was added, which covers a missing list, an empty one and one without names.
    int32_t Value = 0;
    if (const LiveFriends* List = Friends())
        for (const LiveFriendEntry& Entry : List->Entries)
        {
            if (Entry.Name.IsEmpty())
                continue;
            FString Text = Entry.Name;
            // A friend in a session with players gets a longer row: name, map, the localized free
            // slots label and a number. The number adds both slot kinds, so 2 public and 1 private
            // free slots show as 3.
            if (Entry.HasSession && Entry.Session.PlayerCount >= 1)
            {
                // The map may be unknown to the registry or have no display name; a question mark
                // then keeps the row readable.
                const FMenuMapDescription* Map = FindMapDescription(GetMenuMapRegistry(), Entry.Session.MapId);
                const FString MapName = Map && Map->DisplayName ? MenuTextOf(Map->DisplayName) : FString(u"?");
                Text = FString::FromFormat(u"%s - %s - %s %i", *Entry.Name, *MapName,
                                           *LocalizedMenuText(u"Menu_XBLIVE_LAN_SERVERS_FREE_SLOTS"),
                                           Entry.Session.FreePublicSlots + Entry.Session.FreePrivateSlots);
            }
            AddTextRow(Rows, ++Value, Text);
        }
    if (Value == 0)
        AddGameStringRow(Rows, 1, u"PC_MENU_MSG_NO_PLAYER_IN_LIST");
    Manager.SetScrollOffset(0);
}

int32_t GetOnlineSessionKind()
{
    const VersusMenuFlow* Flow = VersusMenuFlow::Get();
    // Bits 1 to 3 of the option word. With none of them set there is no session kind to report: a
    // word of 0x10 gives 0, while 0x4 passes on to the session's mode.
    constexpr uint32_t SessionModeBits = 0xE;
    if (!Flow || (Flow->OptionWord & SessionModeBits) == 0)
        return 0;
    // The LAN flag picks which of the two session records is read. Mode 1 gives kind 2 and other
    // modes give kind 1, so the result does not equal the mode.
    const VersusSessionWords& Session = Flow->bLan ? Flow->LanSession : Flow->OnlineSession;
    return Session.Mode == 1 ? 2 : 1;
}

// ---------------------------------------------------------------------------
// Team state and texts.

int32_t GetTeamManagementState()
{
    const LiveTeamManagement* Management = Teams();
    if (!Management)
        return 3;
    // The states 0, 1 and 2 are reported one higher, which leaves 0 for a state not listed.
    // Missing team management is reported as 3, the same as state 2, so the caller cannot tell
    // those two apart.
    switch (Management->State)
    {
    case 0: return 1;
    case 1: return 2;
    case 2: return 3;
    default: return 0;
    }
}

int32_t GetTeamValidity(FMenuManagerBase&)
{
    const LiveTeamManagement* Management = Teams();
    if (!Management)
        return 0;
    // Lets the values 1 and 2 through and folds the rest into 0, the value that missing management
    // gives too.
    return Management->Team.Validity == 1 || Management->Team.Validity == 2 ? Management->Team.Validity : 0;
}

FString GetTeamName(const FMenuManagerBase& Manager)
{
    // While a team is being created, the typed name comes from the working copy. Otherwise the
    // name comes from the record, and is empty unless the team is valid.
    if (Manager.TeamEditMode == TeamEditCreating)
        return Manager.TeamEditName;
    const LiveTeamManagement* Management = ValidTeams();
    return Management ? Management->Team.Name : FString();
}

FString GetTeamSecondText(const FMenuManagerBase& Manager)
{
    if (Manager.TeamEditMode == TeamEditCreating)
        return Manager.TeamEditSecond;
    const LiveTeamManagement* Management = ValidTeams();
    // The record keeps this text as Latin-1 bytes while the working copy is wide, so the record's
    // side is converted. Passing c_str() ends the text at its first zero character.
    return Management ? FString(plat::FromLatin1(Management->Team.SecondText).c_str()) : FString();
}

bool HasTeamName(const FMenuManagerBase& Manager)
{
    if (Manager.TeamEditMode == TeamEditCreating)
        return !Manager.TeamEditName.IsEmpty();
    const LiveTeamManagement* Management = ValidTeams();
    return Management && !Management->Team.Name.IsEmpty();
}

bool HasTeamSecondText(const FMenuManagerBase& Manager)
{
    if (Manager.TeamEditMode == TeamEditCreating)
        return !Manager.TeamEditSecond.IsEmpty();
    // The widened text ends at the first zero character, as the copy does.
    const LiveTeamManagement* Management = ValidTeams();
    return Management && !Management->Team.SecondText.empty() && Management->Team.SecondText[0] != '\0';
}

// Counts the members without the leader: a leader and three others give 3. A team that is missing
// or not valid gives 0.
int32_t CountTeamMembers()
{
    int32_t Count = 0;
    if (const LiveTeamManagement* Management = ValidTeams())
        for (const LiveTeamMember& Member : Management->Team.Members)
            Count += Member.Leader ? 0 : 1;
    return Count;
}

// Index 0 is the leader wherever it stands in the record, and 1 upwards are the other members in
// record order. With members B, leader, C and index 2, B raises Seen to 1, the leader is passed
// over, and C raises it to 2 and is returned.
const LiveTeamMember* GetTeamMember(const FMenuManagerBase& Manager, int32_t Index)
{
    const LiveTeamManagement* Management = ValidTeams();
    // A valid team is not enough: while the management's state is other than 0, no member is given
    // out, and the name, kind and online queries built on this report their empty values.
    if (!Management || Management->State != 0)
        return nullptr;
    if (Index == MemberSelected || Index == -1)
        Index = Manager.TeamMemberIndex;
    // Tested after the replacement above, because TeamMemberIndex can itself be negative when the
    // menus point at no member.
    if (Index < 0)
        return nullptr;
    int32_t Seen = 0;
    for (const LiveTeamMember& Member : Management->Team.Members)
    {
        if (Index == 0 && Member.Leader)
            return &Member;
        // The order of the tests matters: Seen is raised for non-leaders alone, so the leader's
        // place in the record does not shift the numbering.
        if (Index > 0 && !Member.Leader && ++Seen == Index)
            return &Member;
    }
    return nullptr;
}

int32_t IsTeamMemberOnline(const FMenuManagerBase& Manager, int32_t Index)
{
    const LiveTeamMember* Member = GetTeamMember(Manager, Index);
    return Member && Member->Online ? 1 : 0;
}

FString GetTeamMemberName(const FMenuManagerBase& Manager, int32_t Index)
{
    const LiveTeamMember* Member = GetTeamMember(Manager, Index);
    return Member ? Member->Name : FString();
}

// Gives 2 for the leader, 1 for another member and 0 when the index finds nobody.
int32_t GetTeamMemberKind(const FMenuManagerBase& Manager, int32_t Index)
{
    const LiveTeamMember* Member = GetTeamMember(Manager, Index);
    return !Member ? 0 : Member->Leader ? 2 : 1;
}

int32_t CountTeamOffers()
{
    // Teams() and not ValidTeams(): a player without a valid team can still have offers to answer.
    const LiveTeamManagement* Management = Teams();
    return Management ? int32_t(Management->Offers.size()) : 0;
}

int32_t CountTeamNotices()
{
    const LiveTeamManagement* Management = Teams();
    return Management ? int32_t(Management->Notices.size()) : 0;
}

int32_t CountTeamPending()
{
    const LiveTeamManagement* Management = Teams();
    return Management ? int32_t(Management->Pending.size()) : 0;
}

const LiveTeamEntry* GetTeamOffer(int32_t Index)
{
    const LiveTeamManagement* Management = Teams();
    return EntryAt(Management ? &Management->Offers : nullptr, Index);
}

const LiveTeamEntry* GetTeamNotice(int32_t Index)
{
    const LiveTeamManagement* Management = Teams();
    return EntryAt(Management ? &Management->Notices : nullptr, Index);
}

const LiveTeamEntry* GetTeamPending(int32_t Index)
{
    const LiveTeamManagement* Management = Teams();
    return EntryAt(Management ? &Management->Pending : nullptr, Index);
}

int32_t IsTeamRecruitable()
{
    const LiveTeamManagement* Management = Teams();
    // Recruiting value 2 is the one that says no. Other values, and missing management, count as
    // recruitable.
    return Management && Management->Recruiting == 2 ? 0 : 1;
}

int32_t HasRoomInTeam()
{
    // The 1 stands for the leader, whom CountTeamMembers leaves out, and pending entries already
    // take up places. If the limit were 8, then 4 members and 3 pending entries would make 8 with
    // the leader, and there would be no room.
    return CountTeamMembers() + CountTeamPending() + 1 < LiveTeamMaxMembers ? 1 : 0;
}

int32_t MapTeamResultCode(int32_t Code)
{
    if (!Teams())
        return 2;
    // Indexed by the online layer's result; the entries are the codes the menus use. Result 1
    // becomes 3, 9 becomes 13 and 11 becomes 1, while -1 or 12 lies outside the table and becomes
    // 15. Result 0 is the one that maps to 0, so success stays distinct.
    static constexpr int32_t Messages[] = {0, 3, 4, 5, 6, 7, 8, 9, 10, 13, 12, 1};
    return Code >= 0 && Code < int32_t(std::size(Messages)) ? Messages[Code] : 15;
}

// ---------------------------------------------------------------------------
// Team requests.

void FinishTeamRequest(FMenuManagerBase& Manager, int32_t Result)
{
    // Set before the command completes, so whatever the completion starts can already read the new
    // result. Callers must have stored PendingTeamRequest first, which BeginTeamRequest does.
    Manager.TeamResult = Result;
    Manager.CompleteCommandCopy(Manager.PendingTeamRequest, Result == TeamOk ? 1 : 0);
}

void BeginTeamEdit(FMenuManagerBase& Manager, const FMenuRequest& Request)
{
    // Stored directly and not through BeginTeamRequest: changing the edit mode touches the manager
    // alone, so it succeeds even without team management.
    Manager.PendingTeamRequest = Request;
    Manager.TeamEditMode = Request.Param1;
    // Both texts start as the placeholder, which CreateTeam later recognises as "nothing typed".
    if (Manager.TeamEditMode == TeamEditCreating)
        Manager.TeamEditName = Manager.TeamEditSecond = FString(TeamPlaceholderName);
    FinishTeamRequest(Manager, TeamOk);
}

void SetTeamName(FMenuManagerBase& Manager, const FMenuRequest& Request, const FString& Text)
{
    LiveTeamManagement* Management = BeginTeamRequest(Manager, Request);
    if (!Management)
        return;
    // Trimmed before the test, so a name of spaces alone is refused as empty with code 14.
    const FString Name = TrimSpaces(Text);
    if (Name.IsEmpty())
        return FinishTeamRequest(Manager, TeamEmptyName);
    // During creation the name goes no further than the working copy, so the request is finished
    // here at once. CreateTeam sends it later together with the second text.
    if (Manager.TeamEditMode == TeamEditCreating)
    {
        Manager.TeamEditName = CutTeamName(Name);
        FinishTeamRequest(Manager, TeamOk);
        Manager.BroadcastMenuEvent(0, -1);
        Manager.RefreshPageGroup();
        return;
    }
    if (!Management->isValid())
        return FinishTeamRequest(Manager, TeamNotValid);
    // The change is made on a copy of the record, so the held team keeps its old name until the
    // online layer changes it. The request is not finished here; it stays stored for
    // HandleTeamAnswer.
    LiveTeamRecord Edited = Management->Team;
    Edited.Name = CutTeamName(Name);
    Management->handleTeamMessage(Edited);
}

// Follows the same two paths as SetTeamName, but neither trims the text nor refuses an empty one,
// so the second text can be cleared.
void SetTeamSecondText(FMenuManagerBase& Manager, const FMenuRequest& Request, const FString& Text)
{
    LiveTeamManagement* Management = BeginTeamRequest(Manager, Request);
    if (!Management)
        return;
    const std::string Latin1 = plat::ToLatin1(std::u16string_view(*Text, size_t(Text.Len())));
    if (Manager.TeamEditMode == TeamEditCreating)
    {
        // Converted to Latin-1 and back, so the working copy shows the text as the record would
        // hold it and not as it was typed.
        Manager.TeamEditSecond = FString(plat::FromLatin1(Latin1).c_str());
        FinishTeamRequest(Manager, TeamOk);
        Manager.BroadcastMenuEvent(0, -1);
        Manager.RefreshPageGroup();
        return;
    }
    if (!Management->isValid())
        return FinishTeamRequest(Manager, TeamNotValid);
    LiveTeamRecord Edited = Management->Team;
    Edited.SecondText = Latin1;
    Management->handleTeamMessage(Edited);
}

void CreateTeam(FMenuManagerBase& Manager, const FMenuRequest& Request)
{
    LiveTeamManagement* Management = BeginTeamRequest(Manager, Request);
    if (!Management)
        return;
    const FString Name = TrimSpaces(Manager.TeamEditName);
    // A name still equal to the placeholder, in whatever letter case, counts as no name and is
    // refused with the same code as an empty one.
    if (Name.IsEmpty() || Manager.TeamEditName.MatchesNoCase(TeamPlaceholderName))
        return FinishTeamRequest(Manager, TeamEmptyName);
    // An untouched second text is emptied before EditedTeam reads it, or the placeholder would be
    // sent as the team's real text. Unlike the name, it may be left out.
    if (Manager.TeamEditSecond.MatchesNoCase(TeamPlaceholderName))
        Manager.TeamEditSecond = FString();
    Management->createTeam(EditedTeam(Manager));
}

void RefreshTeam(FMenuManagerBase& Manager, const FMenuRequest& Request)
{
    if (LiveTeamManagement* Management = BeginTeamRequest(Manager, Request))
        Management->retrieveTeam();
}

void RecruitTeamMember(FMenuManagerBase& Manager, const FMenuRequest& Request)
{
    LiveTeamManagement* Management = BeginTeamRequest(Manager, Request);
    if (!Management)
        return;
    // For kind 33 the member is the one the menus point at, while PickedMember takes Param1 for
    // that same kind. Other kinds name the member in Param1 here.
    const LiveTeamMember* Member =
        GetTeamMember(Manager, Request.Kind == KindMemberByParam ? Manager.TeamMemberIndex : Request.Param1);
    if (!Member)
        return FinishTeamRequest(Manager, TeamNoMember);
    Management->recruitMember(*Member);
}

void InviteTeamMembers(FMenuManagerBase& Manager, const FMenuRequest& Request)
{
    // A member that cannot be found is passed on as null and not reported as code 7, unlike in
    // RecruitTeamMember.
    if (LiveTeamManagement* Management = BeginTeamRequest(Manager, Request))
        Management->inviteMembersToSession(PickedMember(Manager, Request));
}

// An offer is answered either at once or in two steps. In two steps the edit mode is set to
// answering, an invitation is sent, and HandleTeamAnswer sends the offer's answer once that
// succeeds. It looks the offer up again by TeamListIndex, so the index must stay unchanged in
// between.
void AnswerTeamOffer(FMenuManagerBase& Manager, const FMenuRequest& Request)
{
    LiveTeamManagement* Management = BeginTeamRequest(Manager, Request);
    if (!Management)
        return;
    const LiveTeamEntry* Offer = GetTeamOffer(Manager.TeamListIndex);
    if (!Offer)
        return FinishTeamRequest(Manager, TeamNoEntry);
    if (Request.Kind != KindOfferAnswer)
    {
        // Set before the call, so that an answer to the invitation finds the mode and goes on to
        // the offer.
        Manager.TeamEditMode = TeamEditAnswering;
        Management->inviteMembersToSession(PickedMember(Manager, Request));
        return;
    }
    if (Request.Param1 == 1 || Request.Param1 == 2)
    {
        // The answer goes out directly, so the mode is cleared and the online layer's reply
        // finishes the request in HandleTeamAnswer.
        Manager.TeamEditMode = 0;
        Management->answerOffer(Request.Param1, *Offer);
    }
    else if (Request.Param1 == 0)
    {
        // Answer 0 depends on the player's own team. Without a valid one it is sent at once; with
        // one, the invitation step runs first, with no member picked.
        if (!Management->isValid())
        {
            Manager.TeamEditMode = 0;
            Management->answerOffer(0, *Offer);
        }
        else
        {
            Manager.TeamEditMode = TeamEditAnswering;
            Management->inviteMembersToSession(nullptr);
        }
    }
}

void UseTeamNotice(FMenuManagerBase& Manager, const FMenuRequest& Request)
{
    LiveTeamManagement* Management = BeginTeamRequest(Manager, Request);
    if (!Management)
        return;
    const LiveTeamEntry* Notice = GetTeamNotice(Manager.TeamListIndex);
    // The notice was looked up first and is a pointer into the list, so resetting the index does
    // not affect it. Afterwards no notice is selected, and a repeated request ends with code 11
    // unless the menus choose a row again.
    Manager.TeamListIndex = -1;
    if (!Notice)
        return FinishTeamRequest(Manager, TeamNoEntry);
    Management->handleNotice(*Notice);
}

void CancelTeamPending(FMenuManagerBase& Manager, const FMenuRequest& Request)
{
    LiveTeamManagement* Management = BeginTeamRequest(Manager, Request);
    if (!Management)
        return;
    const LiveTeamEntry* Entry = GetTeamPending(Manager.TeamListIndex);
    // Cleared after the lookup for the same reason as in UseTeamNotice, and cleared also when no
    // entry was found.
    Manager.TeamListIndex = -1;
    if (!Entry)
        return FinishTeamRequest(Manager, TeamNoEntry);
    Management->cancelPending(*Entry);
}

void SetTeamRecruiting(FMenuManagerBase& Manager, const FMenuRequest& Request)
{
    if (LiveTeamManagement* Management = BeginTeamRequest(Manager, Request))
    {
        // A nonzero Param1 turns recruiting on and 0 turns it off.
        Management->setRecruiting(Request.Param1 != 0);
        Management->Changed = true;
    }
}

void ReportTeamStatus(FMenuManagerBase& Manager, const FMenuRequest& Request)
{
    Manager.PendingTeamRequest = Request;
    // Code 3 is not 0, so the command completes as failed, with the code left in TeamResult for
    // the menus to read.
    FinishTeamRequest(Manager, 3);
}

// ---------------------------------------------------------------------------
// The menu actions and the team answer.

void RunTeamFriendAction(FMenuManagerBase& Manager, int32_t Action, FMenuRequest& Request)
{
    // The friend actions take no request, so their commands are not completed from here, while the
    // team actions pass theirs on to be stored. An action number not listed does nothing.
    switch (Action)
    {
    case 17: CreateTeam(Manager, Request); break;
    case 18: InviteTeamMembers(Manager, Request); break;
    case 19: RefreshTeam(Manager, Request); break;
    case 20: RecruitTeamMember(Manager, Request); break;
    case 21: AnswerTeamOffer(Manager, Request); break;
    case 22: UseTeamNotice(Manager, Request); break;
    case 36: RemoveSelectedFriend(Manager); break;
    case 37: CancelSelectedProposal(Manager); break;
    case 38: InviteSelectedFriend(Manager); break;
    case 39: JoinSelectedFriend(Manager); break;
    case 40: RejectSelectedProposal(Manager); break;
    case 41: ProposeFriendshipToRecentPlayer(Manager); break;
    case 42: AcceptInvitationOfSelected(Manager); break;
    case 44: AcceptSelectedProposal(Manager); break;
    case 47: ReportTeamStatus(Manager, Request); break;
    case 63: SetTeamRecruiting(Manager, Request); break;
    case 65: CancelTeamPending(Manager, Request); break;
    case 91: RecruitSelectedFriend(Manager); break;
    case 92: RecruitRecentPlayer(Manager); break;
    default: break;
    }
}

// Takes the online layer's result for the stored request. Outside the answering mode it finishes
// the request with the mapped code and refreshes the menus. In that mode a good result is just the
// first step, and the offer's answer follows.
void HandleTeamAnswer(FMenuManagerBase& Manager, int32_t Result)
{
    LiveTeamManagement* Management = Teams();
    if (!Management)
        return;
    const int32_t Code = MapTeamResultCode(Result);
    if (Manager.TeamEditMode != TeamEditAnswering)
    {
        FinishTeamRequest(Manager, Code);
        Manager.BroadcastMenuEvent(0, -1);
        Manager.RefreshPageGroup();
        return;
    }
    if (Code != 0)
        return FinishTeamRequest(Manager, Code);
    // The first step succeeded but the management is not back in state 0. The request stays open
    // and the mode unchanged, so a later answer can carry on from here.
    if (Management->State != 0)
        return;
    const LiveTeamEntry* Offer = GetTeamOffer(Manager.TeamListIndex);
    if (!Offer)
        return FinishTeamRequest(Manager, TeamNoEntry);
    // Cleared before the offer is answered, so the reply to that answer takes the finishing branch
    // above instead of answering the offer again.
    Manager.TeamEditMode = 0;
    Management->answerOffer(1, *Offer);
}

int32_t GetFriendListIcon(const FMenuManagerBase& Manager, int32_t Row)
{
    // Row -1 stands for the selected row, so its icon is the selected variant.
    if (Row == -1)
        Row = Manager.SelectedRow;
    const LiveFriends* List = Friends();
    if (!List || Row < 1 || Row > int32_t(List->Entries.size()))
        return 1;
    const LiveFriendEntry& Entry = List->Entries[size_t(Row - 1)];
    // Icons come in pairs, the even number for the selected row and the next odd one for the
    // others. A received proposal with its flag bit set is 8 when selected and 9 when not. A row
    // outside the list gets 1, like an unselected plain friend whose state bit is clear.
    const int32_t Unselected = Row != Manager.SelectedRow ? 1 : 0;
    switch (Entry.FriendStatus)
    {
    case LiveFriendEntry::ProposalReceived: return Unselected + ((Entry.Flags & 1) ? 8 : 4);
    case LiveFriendEntry::ProposalSent: return Unselected + ((Entry.State & 1) ? 10 : 6);
    default: return Unselected + ((Entry.State & 1) ? 2 : 0);
    }
}

namespace
{
FString EntryText(const LiveTeamEntry* Entry)
{
    return Entry ? Entry->Text : FString(u"???");
}

FString OrPlaceholder(const FString& Text)
{
    return Text.IsEmpty() ? FString(TeamPlaceholderName) : Text;
}

// Shared by the three entry lists, which differ in their count and lookup function. Row values are
// list indexes from 0, so GetFriendTeamText can pass Row.Value straight to the same lookup. Offers
// show both texts, the other lists one.
void FillTeamEntryRows(TArray<FMenuListRow>& Rows, int32_t Count, const LiveTeamEntry* (*Entry)(int32_t), bool AsOffer)
{
    for (int32_t I = 0; I < Count; ++I)
    {
        const LiveTeamEntry* Item = Entry(I);
        AddTextRow(Rows, I,
                   AsOffer && Item ? FString::FromFormat(u"%s - %s", *Item->SecondText, *Item->Text) : EntryText(Item));
    }
    if (Count == 0)
        AddTextRow(Rows, 0, FString(u"No Invitation"));
}
} // namespace

// Returns false for an id it does not handle and leaves the row untouched, so the caller can tell
// that the text has to come from elsewhere.
bool GetFriendTeamText(FMenuManagerBase& Manager, FMenuListRow& Row, int32_t TextId)
{
    switch (TextId)
    {
    case 11: Row.Text = GetTeamMemberName(Manager, Row.Value); return true;
    case 12:
    {
        const LiveTeamEntry* Offer = GetTeamOffer(Row.Value);
        Row.Text = Offer ? FString::FromFormat(u"%s - %s", *Offer->SecondText, *Offer->Text) : FString(u"???");
        return true;
    }
    // The placeholder stands in for an empty text in the display alone; the stored name is not
    // changed.
    case 13: Row.Text = OrPlaceholder(GetTeamName(Manager)); return true;
    case 14: Row.Text = OrPlaceholder(GetTeamSecondText(Manager)); return true;
    case 19: Row.Text = EntryText(GetTeamNotice(Row.Value)); return true;
    case 75: Row.Text = EntryText(GetTeamPending(Row.Value)); return true;
    default: return false;
    }
}

bool GetFriendTeamList(FMenuManagerBase& Manager, TArray<FMenuListRow>& Rows, int32_t ListId)
{
    switch (ListId)
    {
    case 11:
        // The count leaves the leader out, so a team of just its leader shows the "No Squad
        // Member" row. With at least one other member the leader is listed too, as index 0.
        if (CountTeamMembers() != 0)
        {
            for (int32_t Index = 0; Index < LiveTeamMaxMembers; ++Index)
                if (GetTeamMember(Manager, Index))
                    AddTextRow(Rows, Index, GetTeamMemberName(Manager, Index));
        }
        else
            AddTextRow(Rows, 0, FString(u"No Squad Member"));
        return true;
    case 12: FillTeamEntryRows(Rows, CountTeamOffers(), &GetTeamOffer, true); return true;
    case 19: FillTeamEntryRows(Rows, CountTeamNotices(), &GetTeamNotice, false); return true;
    case 75: FillTeamEntryRows(Rows, CountTeamPending(), &GetTeamPending, false); return true;
    case 80: FillFriendRows(Rows, Manager); return true;
    default: return false;
    }
}
