// The chat history and line, quitting with and without an updater, and the
// friend and team handlers against online records built in code.

#include "MenuTestSupport.h"

#include "Live/Live.h"
#include "Live/LiveOnlineServices.h"
#include "Live/VersusMenuFlow.h"
#include "core/PlatformServices.h"
#include "engine/GameEventHub.h"
#include "menus/glue/MenuChatQuit.h"
#include "menus/glue/MenuFriendsTeams.h"
#include "menus/glue/MenuPendingHandlers.h"
#include "menus/manager/ExitLauncher.h"
#include "platform/win32/NamedEvent.h"

#include <memory>
#include <string>
#include <vector>

#include <fcntl.h>
#include <semaphore.h>
#include <unistd.h>

namespace
{
class FChatMenuManager : public FMenuManager
{
public:
    FChatMenuManager() : FMenuManager(nullptr) {}
    void HandleEvent(int32_t Kind, FMenuRequest& Record) override
    {
        Events.push_back({Kind, Record.Param1, Record.Param2});
    }
    void SetFocusedItemText(const char16_t* Text) override { FocusedText = Text; }
    void ExecViewportCommand(const FString& Line) override { Commands.push_back(Str(Line)); }
    void RefreshPageGroup() override { ++GroupRefreshes; }
    void BroadcastMenuEvent(int32_t Code, int32_t Argument) override { Broadcasts.push_back({Code, Argument}); }
    void SetScrollOffset(int32_t Offset) override { ScrollOffset = Offset; }
    struct FEvent
    {
        int32_t Kind, Param1, Param2;
        bool operator==(const FEvent&) const = default;
    };
    std::vector<FEvent> Events;
    std::vector<std::u16string> Commands;
    std::vector<std::pair<int32_t, int32_t>> Broadcasts;
    std::u16string FocusedText = u"typed";
    int32_t GroupRefreshes = 0;
    int32_t ScrollOffset = -1;
};

std::vector<std::u16string> GSignalled;
bool RecordSignal(const char16_t* Name)
{
    GSignalled.push_back(Name);
    return false; // nobody waits
}

class MenuChatFriendsTeamsTest : public MenuTest
{
protected:
    void SetUp() override
    {
        MenuTest::SetUp();
        SavedHub = GGameEventHub;
        GGameEventHub = new GameEventHub();
        Manager = std::make_unique<FChatMenuManager>();
        RequestingExit = 0;
        GSignalled.clear();
    }
    void TearDown() override
    {
        SetUpdaterSignal(nullptr);
        GExitLauncher->ClearActions();
        RequestingExit = 0;
        Manager.reset();
        Live::shutdown();
        VersusMenuFlow::Destroy();
        RecentPlayers::List().clear();
        delete GGameEventHub;
        GGameEventHub = SavedHub;
        MenuTest::TearDown();
    }
    static FMenuRequest Request(int32_t Kind = 0, int32_t Param1 = 0, int32_t RowValue = 5)
    {
        FMenuRequest Out;
        Out.Kind = Kind;
        Out.Param1 = Param1;
        Out.RowValue = RowValue;
        Out.Extra = 77;
        return Out;
    }
    LiveOnlineServices& Services()
    {
        Live::start(NETWORK_MODE_LAN);
        return *GetLiveServices();
    }
    static LiveTeamMember Member(const char16_t* Name, bool Leader = false, bool Online = false)
    {
        LiveTeamMember Out;
        Out.Name = Name;
        Out.Leader = Leader;
        Out.Online = Online;
        return Out;
    }

    GameEventHub* SavedHub = nullptr;
    std::unique_ptr<FChatMenuManager> Manager;
};

TEST_F(MenuChatFriendsTeamsTest, TheChatHistoryKeepsFifteenLines)
{
    // A new manager shows 14 filler lines.
    ASSERT_EQ(Manager->ChatHistory.Num(), 14);
    TArray<FString> History;
    AppendToChatHistory(History, FString(u"first"));
    ASSERT_EQ(History.Num(), 15);
    EXPECT_EQ(Str(History[0]), u".");
    EXPECT_EQ(Str(History[14]), u"first");
    for (int32_t I = 0; I < 20; ++I)
        AppendToChatHistory(History, FString::FromFormat(u"line %i", I));
    ASSERT_EQ(History.Num(), 15);
    EXPECT_EQ(Str(History[0]), u"line 5");
    EXPECT_EQ(Str(History[14]), u"line 19");
    // A longer history (filled by someone else) is cut down to 15.
    for (int32_t I = 0; I < 5; ++I)
        History.AddItem(FString(u"extra"));
    AppendToChatHistory(History, FString(u"last"));
    EXPECT_EQ(History.Num(), 15);
    EXPECT_EQ(Str(History[14]), u"last");

    Manager->ChatHistory = History;
    TArray<FMenuListRow> Rows;
    Manager->GetMenuList(&Rows, 71, 3);
    ASSERT_EQ(Rows.Num(), 16);
    EXPECT_EQ(Rows[15].Value, 15);
    EXPECT_EQ(Str(Rows[15].Text), u" ");
    EXPECT_EQ(Str(Rows[14].Text), u"last");
    EXPECT_EQ(Rows[3].Value, 3);
    EXPECT_EQ(Manager->GroupRefreshes, 1);
    // The map and server lists start a fresh history.
    Rows.Empty();
    Manager->GetMenuList(&Rows, 2, 3);
    ASSERT_EQ(Manager->ChatHistory.Num(), 14);
    EXPECT_EQ(Str(Manager->ChatHistory[13]), u".");
}

TEST_F(MenuChatFriendsTeamsTest, TheChatLineIsSaidThroughTheViewport)
{
    FMenuRequest Empty = Request();
    Manager->RunMenuAction(&Empty, 72);
    EXPECT_TRUE(Manager->Commands.empty());
    EXPECT_EQ(Manager->FocusedText, u"typed"); // untouched
    FMenuRequest Line = Request();
    Line.Text = u"gg %s 100%";
    Manager->RunMenuAction(&Line, 72);
    EXPECT_EQ(Manager->Commands, std::vector<std::u16string>{u"SAY gg %s 100%"});
    EXPECT_EQ(Manager->FocusedText, u"");
}

std::vector<std::u16string> GCarried;
bool CarryChat(int32_t Code, const FString& Line)
{
    GCarried.push_back(std::u16string(Code == 36 ? u"" : u"?") + Str(Line));
    return true;
}

// A lobby chat line goes to the other players through the flow's chat
// request (code 36) and into the global menu manager's history; it never
// reaches the event hub, where channel 2's code 36 continues a board read.
TEST_F(MenuChatFriendsTeamsTest, LobbyChatLinesReachTheHistoryAndLeaveTheBoardsAlone)
{
    GMenuManager = Manager.get();
    InstallMenuChatSink();
    GCarried.clear();
    VersusMenuFlow* Flow = VersusMenuFlow::Create();
    VersusMenuFlow::ChatTransport = &CarryChat;
    GameEventChannel* Channel2 = GGameEventHub->GetChannel(2);
    const int32_t Listener = Channel2->Subscribe();
    Manager->BoardPhase = 1;

    // Without a transport nothing is carried; the echo still lands.
    VersusMenuFlow::ChatTransport = nullptr;
    EXPECT_FALSE(Flow->PostChatLine(FString(u"alone")));
    EXPECT_TRUE(GCarried.empty());
    VersusMenuFlow::ChatTransport = &CarryChat;
    EXPECT_TRUE(Flow->PostChatLine(FString(u"Ann : aaaaaaaaaa bbbbbbbbbb cccccccccc")));
    EXPECT_TRUE(Flow->PostChatLine(FString(u"  dddddddddd eeeeeeeeee")));
    Flow->ChatLinesDone();
    Flow->ReceiveChatLine(FString(u"Bob : hi"));
    Flow->ChatLinesDone();

    EXPECT_EQ(GCarried, (std::vector<std::u16string>{u"Ann : aaaaaaaaaa bbbbbbbbbb cccccccccc", u"  dddddddddd eeeeeeeeee"}));
    EXPECT_EQ(Flow->ChatLinesSent, 2);
    const TArray<FString>& History = Manager->ChatHistory;
    ASSERT_EQ(History.Num(), 15);
    EXPECT_EQ(Str(History[10]), u".");
    EXPECT_EQ(Str(History[11]), u"alone");
    EXPECT_EQ(Str(History[12]), u"Ann : aaaaaaaaaa bbbbbbbbbb cccccccccc");
    EXPECT_EQ(Str(History[13]), u"  dddddddddd eeeeeeeeee");
    EXPECT_EQ(Str(History[14]), u"Bob : hi");
    EXPECT_EQ(Manager->GroupRefreshes, 2);
    int32_t Code = 0;
    EventPayloadRef Payload;
    EXPECT_FALSE(Channel2->Pop(Listener, Code, Payload));
    EXPECT_EQ(Manager->BoardPhase, 1);
    EXPECT_TRUE(Manager->Events.empty());

    Channel2->Unsubscribe(Listener);
    VersusMenuFlow::ChatTransport = nullptr;
    UninstallMenuChatSink();
    EXPECT_EQ(VersusMenuFlow::ChatSink, nullptr);
    GMenuManager = nullptr;
}

TEST_F(MenuChatFriendsTeamsTest, QuittingNeverWaitsForAnUpdater)
{
    // Quit: a program set to start at exit is dropped; the flow goes back
    // to its lobby; the main loop is asked to end.
    VersusMenuFlow* Flow = VersusMenuFlow::Create();
    Flow->StateWord = 9;
    GExitLauncher->SetCommandInFolder(u"Updater.exe", u"..");
    FMenuRequest Quit = Request();
    Manager->RunMenuAction(&Quit, 51);
    EXPECT_EQ(RequestingExit.load(), 1);
    EXPECT_FALSE(GExitLauncher->HasCommand);
    VersusMenuFlow::Destroy();

    // The hand-over with nobody waiting on the event still quits.
    RequestingExit = 0;
    SetUpdaterSignal(&RecordSignal);
    FMenuRequest Launch = Request(0, 1);
    Manager->RunMenuAction(&Launch, 70);
    EXPECT_EQ(GSignalled, std::vector<std::u16string>{u"AUTOPATCH_LAUNCH"});
    EXPECT_EQ(RequestingExit.load(), 1);
    EXPECT_TRUE(Manager->Events.empty());

    // Declined: no quit; the page's item 0 is triggered.
    RequestingExit = 0;
    FMenuRequest Decline = Request(0, 0);
    Manager->RunMenuAction(&Decline, 70);
    EXPECT_EQ(RequestingExit.load(), 0);
    ASSERT_EQ(Manager->Events.size(), 1u);
    EXPECT_EQ(Manager->Events[0], (FChatMenuManager::FEvent{3, 0, 0}));
}

TEST_F(MenuChatFriendsTeamsTest, TheRealEventIsOpenedNeverCreated)
{
    const std::string Name = "/AUTOPATCH_LAUNCH";
    sem_unlink(Name.c_str());
    // Missing: nothing is made, the signal reports failure at once.
    EXPECT_FALSE(plat::SignalExistingNamedEvent(u"AUTOPATCH_LAUNCH"));
    sem_t* Probe = sem_open(Name.c_str(), 0);
    EXPECT_EQ(Probe, SEM_FAILED);
    // Waiting updater: one post reaches it.
    sem_t* Waiting = sem_open(Name.c_str(), O_CREAT | O_EXCL, 0600, 0);
    ASSERT_NE(Waiting, SEM_FAILED);
    FMenuRequest Launch = Request(0, 1);
    Manager->RunMenuAction(&Launch, 70);
    EXPECT_EQ(sem_trywait(Waiting), 0);
    EXPECT_EQ(RequestingExit.load(), 1);
    sem_close(Waiting);
    sem_unlink(Name.c_str());
}

TEST_F(MenuChatFriendsTeamsTest, FriendRowsAndHandlersFollowTheSelectedEntry)
{
    TArray<FMenuListRow> Rows;
    // Without the online layer, or with an empty list: the single row.
    FillFriendRows(Rows, *Manager);
    ASSERT_EQ(Rows.Num(), 1);
    EXPECT_EQ(Rows[0].Value, 1);
    EXPECT_EQ(Str(Rows[0].Text), u"GameString PC_MENU_MSG_NO_PLAYER_IN_LIST not found");
    EXPECT_EQ(Manager->ScrollOffset, 0);

    LiveFriends& Friends = Services().Friends;
    LiveFriendEntry Unnamed;
    Friends.Entries.push_back(Unnamed);
    Rows.Empty();
    FillFriendRows(Rows, *Manager);
    ASSERT_EQ(Rows.Num(), 1); // an entry without a name is no row

    LiveFriendEntry Ann;
    Ann.Name = u"Ann";
    Ann.Flags = 1;
    Ann.HasSession = true;
    Ann.Session = {2, 99, 1, 2};
    LiveFriendEntry Ben;
    Ben.Name = u"Ben";
    Ben.FriendStatus = LiveFriendEntry::ProposalReceived;
    Friends.Entries = {Ann, Ben};
    Rows.Empty();
    FillFriendRows(Rows, *Manager);
    ASSERT_EQ(Rows.Num(), 2);
    EXPECT_EQ(Str(Rows[0].Text), u"Ann - ? -  3");
    EXPECT_EQ(Str(Rows[1].Text), u"Ben");
    EXPECT_EQ(Rows[1].Value, 2);

    struct FCase
    {
        int32_t Row, Status, InSession;
    };
    for (const FCase& Case : {FCase{0, 0, 0}, FCase{1, 0, 1}, FCase{2, 1, 0}, FCase{3, 0, 0}})
    {
        SCOPED_TRACE(Case.Row);
        Manager->SelectedRow = Case.Row;
        EXPECT_EQ(GetSelectedFriendStatus(*Manager), Case.Status);
        EXPECT_EQ(IsSelectedFriendInSession(*Manager), Case.InSession);
    }
    EXPECT_EQ(HasFriendProposals(), 1);
    // The row icons: by status and bit 0, plus 1 for a row not selected.
    LiveFriendEntry Cal;
    Cal.Name = u"Cal";
    Cal.FriendStatus = LiveFriendEntry::ProposalSent;
    Cal.State = 1;
    Friends.Entries.push_back(Cal);
    Manager->SelectedRow = 2;
    struct FIcon
    {
        int32_t Row, Icon;
    };
    for (const FIcon& Icon : {FIcon{0, 1}, FIcon{4, 1}, FIcon{1, 1}, FIcon{2, 4}, FIcon{-1, 4}, FIcon{3, 11}})
        EXPECT_EQ(GetFriendListIcon(*Manager, Icon.Row), Icon.Icon) << Icon.Row;
    Friends.Entries[1].Flags = 1;
    Friends.Entries[0].State = 1;
    EXPECT_EQ(GetFriendListIcon(*Manager, 2), 8);
    EXPECT_EQ(GetFriendListIcon(*Manager, 1), 3);
    Friends.Entries = {Ann, Ben};

    // Each handler starts one remote task, answered "not available"; a
    // status that does not fit starts none.
    GameEventChannel* Channel = GGameEventHub->GetChannel(LiveEventChannel);
    ASSERT_NE(Channel, nullptr);
    const int32_t Queue = Channel->Subscribe();
    auto Answers = [Channel, Queue]
    {
        int32_t Count = 0;
        int32_t Code = 0;
        EventPayloadRef Payload;
        while (Channel->Pop(Queue, Code, Payload))
            Count += Code == LiveEvent_FriendsResult && EventPayloadValue(Payload) == LIVE_RESULT_NOT_AVAILABLE ? 1 : 0;
        return Count;
    };
    Manager->SelectedRow = 2; // Ben: a proposal received
    FMenuRequest Any = Request();
    for (int32_t Action : {36, 37, 40, 44})
        Manager->RunMenuAction(&Any, Action);
    EXPECT_EQ(Answers(), 2);  // reject and accept
    Manager->SelectedRow = 1; // Ann: a friend, in a game with free slots
    Manager->RunMenuAction(&Any, 36);
    Manager->RunMenuAction(&Any, 39);
    EXPECT_EQ(Answers(), 2); // remove and join
    EXPECT_TRUE(Manager->Events.empty());
    // Without a joinable session the join reports event 5 with Param2 -1.
    Friends.Entries[0].Flags = 0;
    Manager->RunMenuAction(&Any, 39);
    ASSERT_EQ(Manager->Events.size(), 1u);
    EXPECT_EQ(Manager->Events[0], (FChatMenuManager::FEvent{5, 0, -1}));
    // Recent players: none listed, nothing proposed.
    Manager->RunMenuAction(&Any, 41);
    EXPECT_EQ(Manager->GroupRefreshes, 0);
    RecentPlayers::List().push_back({7, FString(u"Cid")});
    Manager->RunMenuAction(&Any, 41);
    EXPECT_EQ(Manager->GroupRefreshes, 1);
    EXPECT_EQ(Answers(), 1);
}

TEST_F(MenuChatFriendsTeamsTest, TeamRequestsReportTheirCodes)
{
    // Without the online layer every team request reports 2.
    FMenuRequest Create = Request(0, 0, 5);
    Manager->RunMenuAction(&Create, 17);
    EXPECT_EQ(Manager->TeamResult, 2);
    ASSERT_EQ(Manager->Events.size(), 1u);
    EXPECT_EQ(Manager->Events[0], (FChatMenuManager::FEvent{3, 77, 5}));
    EXPECT_EQ(GetTeamManagementState(), 3);
    EXPECT_EQ(MapTeamResultCode(0), 2);

    LiveTeamManagement& Teams = Services().Teams;
    struct FMap
    {
        int32_t Code, Message;
    };
    for (const FMap& Map :
         {FMap{0, 0}, FMap{1, 3}, FMap{8, 10}, FMap{9, 13}, FMap{10, 12}, FMap{11, 1}, FMap{12, 15}, FMap{-1, 15}})
        EXPECT_EQ(MapTeamResultCode(Map.Code), Map.Message) << Map.Code;

    // Creating: the placeholder or blanks are no name (14).
    FMenuRequest Begin = Request(0, 1, -1);
    BeginTeamEdit(*Manager, Begin);
    EXPECT_EQ(Str(Manager->TeamEditName), u"< >");
    EXPECT_EQ(Manager->Events.back(), (FChatMenuManager::FEvent{4, 77, -1}));
    Manager->RunMenuAction(&Create, 17);
    EXPECT_EQ(Manager->TeamResult, 14);
    SetTeamName(*Manager, Create, FString(u"   "));
    EXPECT_EQ(Manager->TeamResult, 14);
    SetTeamName(*Manager, Create, FString(u"  The Long Team Name Here  "));
    EXPECT_EQ(Manager->TeamResult, 0);
    EXPECT_EQ(Str(GetTeamName(*Manager)), u"The Long Team Na");
    EXPECT_EQ(Manager->Broadcasts.back(), (std::pair<int32_t, int32_t>{0, -1}));
    // A create goes to the online layer, whose answer completes it.
    const size_t Before = Manager->Events.size();
    Manager->RunMenuAction(&Create, 17);
    EXPECT_EQ(Str(Manager->TeamEditSecond), u""); // the placeholder second text is dropped
    EXPECT_EQ(Manager->Events.size(), Before);
    HandleTeamAnswer(*Manager, LIVE_RESULT_NOT_AVAILABLE);
    EXPECT_EQ(Manager->TeamResult, 3);
    EXPECT_EQ(Manager->Events.back(), (FChatMenuManager::FEvent{3, 77, 5}));

    // Members, lists and room: an invalid team shows nothing.
    Teams.Team.Members = {Member(u"Lead", true, true),
                          Member(u"Ann"),
                          Member(u"Bo", false, true),
                          Member(u"Cy"),
                          Member(u"Di"),
                          Member(u"Ed")};
    EXPECT_EQ(CountTeamMembers(), 0);
    Teams.Team.Validity = LiveTeam::eValid;
    Manager->TeamEditMode = 0;
    EXPECT_EQ(CountTeamMembers(), 5);
    EXPECT_EQ(HasRoomInTeam(), 0);
    EXPECT_EQ(GetTeamMemberKind(*Manager, 0), 2);
    EXPECT_EQ(Str(GetTeamMemberName(*Manager, 2)), u"Bo");
    EXPECT_EQ(IsTeamMemberOnline(*Manager, 2), 1);
    EXPECT_EQ(GetTeamMemberKind(*Manager, 6), 0); // TeamMemberIndex 6: none
    Manager->TeamMemberIndex = 1;
    EXPECT_EQ(Str(GetTeamMemberName(*Manager, -1)), u"Ann");
    Teams.Team.Members.pop_back();
    Teams.Pending = {{FString(u"Pat"), FString()}};
    EXPECT_EQ(HasRoomInTeam(), 0);
    Teams.Pending.clear();
    EXPECT_EQ(HasRoomInTeam(), 1);

    // A missing member (7) and a missing offer, notice or pending entry (11).
    FMenuRequest Recruit = Request(20, 9, 5);
    Manager->RunMenuAction(&Recruit, 20);
    EXPECT_EQ(Manager->TeamResult, 7);
    Manager->TeamListIndex = 0;
    for (int32_t Action : {21, 22, 65})
    {
        FMenuRequest Entry = Request(0, 0, 5);
        Manager->RunMenuAction(&Entry, Action);
        EXPECT_EQ(Manager->TeamResult, 11) << Action;
    }
    EXPECT_EQ(Manager->TeamListIndex, -1);
    FMenuRequest Status = Request();
    Manager->RunMenuAction(&Status, 47);
    EXPECT_EQ(Manager->TeamResult, 3);
    // A request that reports 0 with no target raises event 4.
    FMenuRequest NoTarget = Request(0, 0, -1);
    BeginTeamEdit(*Manager, NoTarget);
    EXPECT_EQ(Manager->Events.back().Kind, 4);
    // The team's texts and lists.
    Manager->TeamEditMode = 0;
    Teams.Team.Name = u"Owls";
    TArray<FMenuListRow> Rows;
    Manager->GetMenuList(&Rows, 11, 3);
    ASSERT_EQ(Rows.Num(), 5);
    EXPECT_EQ(Str(Rows[1].Text), u"Ann");
    Rows.Empty();
    Teams.Offers = {{FString(u"join us"), FString(u"Hawks")}};
    Manager->GetMenuList(&Rows, 12, 3);
    ASSERT_EQ(Rows.Num(), 1);
    EXPECT_EQ(Str(Rows[0].Text), u"Hawks - join us");
    Rows.Empty();
    Manager->GetMenuList(&Rows, 19, 3);
    ASSERT_EQ(Rows.Num(), 1);
    EXPECT_EQ(Str(Rows[0].Text), u"No Invitation");
    FMenuListRow Text;
    Manager->GetMenuText(&Text, 13, 3);
    EXPECT_EQ(Str(Text.Text), u"Owls");
    Manager->GetMenuText(&Text, 14, 3);
    EXPECT_EQ(Str(Text.Text), u"< >");
    // Variables 35 and 36 answer whether those texts are there: the stored
    // team's, or while creating the edited ones. A second text that starts
    // with a zero character widens to nothing.
    EXPECT_EQ(GetMenuVariableOf(*Manager, 35), 1);
    EXPECT_EQ(GetMenuVariableOf(*Manager, 36), 0);
    Teams.Team.SecondText = "x";
    EXPECT_EQ(GetMenuVariableOf(*Manager, 36), 1);
    Teams.Team.SecondText = std::string(1, '\0') + "x";
    EXPECT_EQ(GetMenuVariableOf(*Manager, 36), 0);
    Manager->TeamEditMode = 1;
    Manager->TeamEditName = FString();
    Manager->TeamEditSecond = FString(u"s");
    EXPECT_EQ(TestMenuVariableOf(*Manager, 35, 0, 0), 1);
    EXPECT_EQ(TestMenuVariableOf(*Manager, 36, 0, 1), 1);
}
} // namespace
