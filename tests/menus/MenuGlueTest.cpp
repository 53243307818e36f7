// The menu variables and the text and list providers against versus flow
// and manager states built in code: tables of ids with their answers, the
// set operations and their completion events, and the fallbacks of ids
// whose data this build lacks.

#include "MenuTestSupport.h"

#include "Live/Live.h"
#include "Live/LiveOnlineServices.h"
#include "Live/VersusMenuFlow.h"
#include "menus/glue/MenuFriendsTeams.h"
#include "menus/glue/MenuMessages.h"
#include "menus/glue/MenuPageVariables.h"
#include "menus/glue/MenuTextProvider.h"
#include "menus/glue/MenuVariables.h"
#include "object/objects/Property.h"
#include "object/startup/GameString.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

namespace
{
// A manager that records the events the set operation reports.
class FGlueMenuManager : public FMenuManager
{
public:
    FGlueMenuManager() : FMenuManager(nullptr) {}
    void HandleEvent(int32_t Kind, FMenuRequest& Record) override
    {
        Events.push_back({Kind, Record.Param1, Record.Param2});
    }
    void BroadcastMenuEvent(int32_t Code, int32_t) override { Broadcasts.push_back(Code); }
    int32_t RunBackAction(int32_t Code) override
    {
        BackActions.push_back(Code);
        return 0;
    }
    struct FEvent
    {
        int32_t Kind, Param1, Param2;
    };
    std::vector<FEvent> Events;
    std::vector<int32_t> Broadcasts;
    std::vector<int32_t> BackActions;
};

class MenuGlueTest : public MenuTest
{
protected:
    void SetUp() override
    {
        MenuTest::SetUp();
        Manager = std::make_unique<FGlueMenuManager>();
        Flow = VersusMenuFlow::Create();
        // Slot 0: the local player, named, side 1, team leader, ready.
        // Slot 1: named, side 2, not ready. Slot 2: connecting (0x200).
        // Slot 4: connecting (0x100). Slots 3 and 5 empty.
        Player(0, 0x800, VersusPlayerRecord::Flag2Leader, 1, 1, u"Ann", u"Reds");
        Player(1, 0x800, VersusPlayerRecord::Flag2Bit6 | VersusPlayerRecord::Flag2SideLocked, 2, 0, u"Bob", u"");
        Player(2, 0x200, 0, 0, 0, u"Cy", u"");
        Player(4, 0x100, 0, 2, 0, u"Di", u"Blues");
        Flow->LocalSlot = 0;
        Flow->bLan = 1;
        Flow->LanSession.Type = 1;
        Flow->LanSession.Mode = 0;
        Flow->PhaseWord = 0;
        Flow->LobbyKind = 2;
        Flow->LobbyState = 4;
        Flow->LobbyCount = 5;
        Flow->OptionWord = 0x5;
        Flow->SelectedMapKey = 12;
        VersusServerRow Row;
        Row.Name = u"Alpha";
        for (int32_t I = 0; I < VersusServerRow::WordCount; ++I)
            Row.Words[I] = 100 + I;
        Row.Flags = 9;
        Flow->Servers.push_back(Row);
        Row.Name = u"Beta";
        Flow->Servers.push_back(Row);
    }
    void TearDown() override
    {
        VersusMenuFlow::Destroy();
        Manager.reset();
        MenuTest::TearDown();
    }
    void Player(int32_t Slot, uint32_t Flags, uint8_t Flags2, int32_t Side, uint8_t Ready, const char16_t* Name,
                const char16_t* Team)
    {
        VersusPlayerRecord& Record = Flow->Players[Slot];
        Record.Identity = 1000 + uint64_t(Slot);
        Record.Flags = Flags;
        Record.Flags2 = Flags2;
        Record.Side = Side;
        Record.Ready = Ready;
        Record.Name = Name;
        Record.TeamText = Team;
        Flow->SlotFilled[Slot] = 1;
    }
    int32_t Get(int32_t Id, int32_t Arg = 0) { return GetMenuVariableOf(*Manager, Id, Arg); }
    int32_t Test(int32_t Id, int32_t Arg, int32_t Expected)
    {
        return TestMenuVariableOf(*Manager, Id, Arg, Expected);
    }
    FMenuRequest Set(int32_t Id, int32_t Value, int32_t RowValue = -1)
    {
        FMenuRequest Request;
        Request.Kind = Id;
        Request.Param1 = Value;
        Request.RowValue = RowValue;
        Request.Extra = 77;
        Manager->SetMenuVariable(&Request);
        return Request;
    }
    FString Text(int32_t Id, int32_t Value = 0, int32_t Tag = 55)
    {
        FMenuListRow Row;
        Row.Value = Value;
        Row.Tag = Tag;
        Row.Text = u"before";
        Manager->GetMenuText(&Row, Id, 3);
        LastTag = Row.Tag;
        return Row.Text;
    }

    std::unique_ptr<FGlueMenuManager> Manager;
    VersusMenuFlow* Flow = nullptr;
    int32_t LastTag = 0;
};

TEST_F(MenuGlueTest, VariablesAnswerFromTheFlowAndTheManager)
{
    Manager->SelectedSlot = 1;
    Manager->SelectedTeamSlot = 0;
    Manager->SelectedServer = 1;
    Manager->FlowState = 4;
    struct FCase
    {
        int32_t Id;
        int32_t Arg;
        int32_t Value;
    };
    const FCase Cases[] = {
        {1, 0, 0},     // no online layer
        {2, 0, 1},     {3, 0, 12},   {4, 0, 3},    {5, 0, 2},    {7, 0, 0},    {9, 0, 1},
        {10, 0, 4},    // no sign-in record
        {11, 0, 2},    {12, 0, 2},   {13, 0, 1},
        {14, 0, 6},    // the local player, named and ready
        {14, 1, 3},    {14, 2, 2},   {14, 4, 1},   {14, 3, 0},   {14, -1, 3}, // -1: the selected slot
        {15, -1, 1},   {15, 1, 0},   {16, 1, 1},   {17, 0, 1},
        {18, 0, 0},    // Bob is present, not local and not ready
        {19, 1, 1},    {19, 2, 0},   {20, 0, 1},   {20, 1, 0},
        {22, 1, 1},    // team slot 1: the first non-leader slot (Bob)
        {23, 0, 1},    {23, 1, 2},   {23, 3, 0}, // team slot 3 (slot 3) is empty
        {24, 0, 0},    {25, 0, 1},   {26, 0, 1},
        {27, 0, 8},    {28, 0, 0},   {29, 0, -1},  {31, 1, 1},   {32, 0, 0},  {33, 6, 1},  {39, -1, 1},
        {51, 0, 2},    {52, 1, 2},   {52, -1, 1},  {53, 0, 1},   {54, 0, 9},  {54, 2, 9},  {54, 3, 0},
        {55, 0, 100},  {55, 1, 107}, {55, 2, 115}, {55, 3, 101}, {55, 4, 106}, {55, 5, 105}, {55, 6, -1},
        {56, 1, 1},    {57, 0, 3},   {59, 0, 0},   {70, 0, -1},  {72, 0, 0},  {82, 0, 0},  {92, 0, 1},
        {104, 0, 1},   {106, 0, 1},  {114, 0, 5},  {116, 0, 3},  {124, 0, 1}, {133, 0, 0}, {141, 0, 3},
        {153, 0, 2},   {6, 0, -1},   // no challenge slot chosen yet
        {100, 0, 0},   // glue pages not built: 0
        {21, 0, -999}, {40, 0, -999}, {129, 0, -999}, {147, 0, -999}, {157, 0, -999}, {-1, 0, -999},
    };
    for (const FCase& Case : Cases)
    {
        SCOPED_TRACE(testing::Message() << "id " << Case.Id << " arg " << Case.Arg);
        EXPECT_EQ(Get(Case.Id, Case.Arg), Case.Value);
        if (Case.Value != -999)
        {
            EXPECT_EQ(Test(Case.Id, Case.Arg, Case.Value), 1);
            EXPECT_EQ(Test(Case.Id, Case.Arg, Case.Value + 1), 0);
        }
        else
            EXPECT_EQ(Test(Case.Id, Case.Arg, 0), 0);
    }
    // Id 0: always found, the result left alone; the test passes.
    FMenuQuery Query;
    Query.Result = 42;
    Manager->GetMenuVariable(0, Query);
    EXPECT_EQ(Query.Found, 1);
    EXPECT_EQ(Query.Result, 42);
    EXPECT_EQ(Test(0, 0, 5), 1);

    // Id 32 is given once.
    Manager->VarWord32 = 7;
    EXPECT_EQ(Get(32), 7);
    EXPECT_EQ(Get(32), 0);
    // The lobby state keeps the lobby word of id 124 in step.
    Flow->LobbyState = 3;
    EXPECT_EQ(Get(27), 7);
    EXPECT_EQ(Manager->VarWord124, 0);
    Flow->LobbyState = 42;
    EXPECT_EQ(Get(27), 9);

    // Without the flow, flow variables answer 0 (lobby state 9, flag 7 set).
    VersusMenuFlow::Destroy();
    for (const auto& [Id, Value] : {std::pair{2, 0}, std::pair{4, 0}, std::pair{7, 1}, std::pair{14, 0},
                                    std::pair{18, 1}, std::pair{27, 9}, std::pair{53, 0}, std::pair{55, -1}})
    {
        SCOPED_TRACE(Id);
        EXPECT_EQ(Get(Id), Value);
    }
}

TEST_F(MenuGlueTest, ReadsAndSetsReportThroughTheCompletionRule)
{
    // Read: 15 and 52 take their argument unchanged; 30 is not read.
    FMenuRequest Read;
    Read.Kind = 52;
    Read.Param1 = -1;
    Manager->SelectedSlot = 4;
    Manager->ReadMenuVariable(&Read);
    EXPECT_EQ(Read.Param1, 2); // slot -1 is the selected slot (4, side 2), no local-side rule
    Read.Kind = 30;
    Read.Param1 = 11;
    Manager->ReadMenuVariable(&Read);
    EXPECT_EQ(Read.Param1, 11);

    // Set 19 without a target item: SelectedSlot and an ok without target (4).
    Set(19, 3);
    EXPECT_EQ(Manager->SelectedSlot, 3);
    ASSERT_EQ(Manager->Events.size(), 1u);
    EXPECT_EQ(Manager->Events[0].Kind, 4);
    EXPECT_EQ(Manager->Events[0].Param1, 77);
    // With a target: 2 for ok, 3 for failure.
    Set(60, 5, 1234);
    EXPECT_EQ(Manager->PopupReason, 5);
    EXPECT_EQ(Manager->Events.back().Kind, 3);
    Set(2, 2, 1234);
    EXPECT_EQ(Manager->Events.back().Kind, 2);
    EXPECT_EQ(Flow->LanSession.Type, 0);
    EXPECT_EQ(Manager->BackActions, std::vector<int32_t>{3});
    // Not settable: failure; 129 only refreshes.
    Set(14, 1);
    EXPECT_EQ(Manager->Events.back().Kind, 5);
    const size_t Before = Manager->Events.size();
    Set(129, 1);
    EXPECT_EQ(Manager->Events.size(), Before);

    // Side choices: explicit sides, then the local player's other side.
    for (const auto& [Choice, Command] : {std::pair{1, 1}, std::pair{2, 2}, std::pair{3, 0}, std::pair{9, 2}})
    {
        Set(23, Choice);
        EXPECT_EQ(Flow->LastCommand, Command);
    }
    EXPECT_EQ(Manager->Broadcasts.back(), 14);
    // Lobby kind: 1 to 3 ok, others set 1 and fail.
    Set(5, 7);
    EXPECT_EQ(Flow->LobbyKind, 1);
    EXPECT_EQ(Manager->Events.back().Kind, 5);
    // Ready, join and the selected slots.
    Flow->Players[0].Ready = 0;
    Set(17, 1);
    EXPECT_EQ(Flow->Players[0].Ready, 1);
    EXPECT_EQ(Flow->Players[0].Changed, 1);
    Set(9, 2);
    EXPECT_EQ(Flow->JoinFlag, 1);
    EXPECT_EQ(Flow->LastCommand, 1);
    Set(9, 0);
    EXPECT_EQ(Flow->JoinTarget, -1);
    Set(121, -1);
    EXPECT_EQ(Manager->SelectedSlotB, 3);
    EXPECT_EQ(Manager->SelectedPlayerB, nullptr); // slot 3 is empty
    Set(121, 1);
    EXPECT_EQ(Manager->SelectedPlayerB, &Flow->Players[1]);
    // Without the flow, flow sets fail.
    VersusMenuFlow::Destroy();
    Set(3, 1);
    EXPECT_EQ(Manager->Events.back().Kind, 5);
}

TEST_F(MenuGlueTest, TheTextProviderAnswersFromTheFlowWithItsFallbacks)
{
    auto* Waiting = Make<UGameString>(u"Waiting");
    Manager->TextWaiting = Waiting; // a string without text: the empty text
    Manager->SelectedSlot = 1;
    struct FCase
    {
        int32_t Id;
        int32_t Value;
        const char16_t* Text;
        int32_t Tag;
    };
    const FCase Cases[] = {
        {1, 12, u"Unknown Map", 0},
        {2, 1, u"Beta", -1},
        {2, 5, u"unknown server", 0},
        {6, 0, u"Ann|", 55},       // ready: the waiting text (empty here)
        {6, 1, u"Bob|", 55},       // not ready, no status text
        {6, 2, u"???", 55},        // connecting without the localized text
        {7, 0, u"", 55},           // slot 3: empty
        {9, 0, u"", 55},           // not online
        {10, 0, u"Ann", 55},       // the team leader
        {12, 0, u"???", 55},
        {13, 0, u"< >", 55},
        {30, 3, u"", 55},          // no error page entry
        {46, 0, u"0", 55},
        {82, 0, u"Reds", -1},
        {83, 0, u"Blues", -1},
        {87, 0, u"Unknown error", -1},
        {93, 10, u"2", -1}, // Ann's end state 0, seen from the other side
        {95, 0, u" 1.02", 55},
        {96, 0, u"before", 55},    // out of range: untouched
        {0, 0, u"before", 55},
        {3, 0, u"before", 55},     // none
    };
    for (const FCase& Case : Cases)
    {
        SCOPED_TRACE(testing::Message() << "text " << Case.Id << " value " << Case.Value);
        EXPECT_EQ(Str(Text(Case.Id, Case.Value)), Case.Text);
        EXPECT_EQ(LastTag, Case.Tag);
    }
    // Id 5 clears the tag when the sign-in state differs from the value.
    Text(5, 4);
    EXPECT_EQ(LastTag, 55);
    Text(5, 1);
    EXPECT_EQ(LastTag, 0);
    EXPECT_EQ(Str(Manager->GetSignInStatusText()), u"Unknown SignIn Status");
    EXPECT_EQ(Str(Manager->GetPlayerSlotName(6)), u"Bob");
    // Team slots count the empty slots too: 3 is slot 3 (empty), 4 is Di, connecting.
    EXPECT_EQ(Str(Manager->GetTeamSlotName(3)), u"");
    EXPECT_EQ(Str(Manager->GetTeamSlotName(4)), u"???");
}

// The list counts of the online layer, the board state, the fifth message
// text and the snapshot stars: each from its owner, with its empty form
// when the owner is missing.
TEST_F(MenuGlueTest, CountsStatesAndStarsAnswerFromTheirOwners)
{
    const auto Read = [this](int32_t Id, int32_t Arg)
    {
        FMenuRequest Request;
        Request.Kind = Id;
        Request.Param1 = Arg;
        Manager->ReadMenuVariable(&Request);
        return Request.Param1;
    };
    const std::pair<int32_t, int32_t> Empty[] = {{131, 0}, {132, 0}, {151, 0}, {152, 0},
                                                 {91, 3},  {95, 0},  {118, 1}, {119, 1}};
    for (const auto& [Id, Value] : Empty)
    {
        SCOPED_TRACE(Id);
        EXPECT_EQ(Get(Id), Value);
        EXPECT_EQ(Test(Id, 0, Value), 1);
    }
    // The read gives the percentage behind the stars: no snapshot, -1.
    EXPECT_EQ(Read(118, 2), -1);
    EXPECT_EQ(Read(119, 0), -1);

    Live::start(NETWORK_MODE_LAN);
    GetLiveServices()->Friends.Entries.resize(2);
    for (const char16_t* Name : {u"Ann", u"Bob", u"Cid"})
        RecentPlayers::List().push_back({7, FString(Name)});
    const std::pair<int32_t, int32_t> Filled[] = {{131, 3}, {132, 2}, {151, 1}, {152, 1}};
    for (const auto& [Id, Value] : Filled)
    {
        SCOPED_TRACE(Id);
        EXPECT_EQ(Get(Id), Value);
    }
    RecentPlayers::List().clear();
    Live::shutdown();
}

// The variables are routed to the glue module that owns them by the
// modules' id lists: a module must answer exactly the ids it lists.
TEST_F(MenuGlueTest, EachGlueModuleAnswersExactlyTheVariablesItLists)
{
    const auto Listed = [](const auto& Ids, int32_t Id) { return std::find(std::begin(Ids), std::end(Ids), Id) != std::end(Ids); };
    for (int32_t Id = -1; Id <= 160; ++Id)
    {
        SCOPED_TRACE(testing::Message() << "variable " << Id);
        int32_t Out = 0;
        EXPECT_EQ(GetMessageVariable(*Manager, Id, Out), Listed(MessageVariableIds, Id));
        EXPECT_EQ(GetFriendTeamVariable(*Manager, Id, 0, Out), Listed(FriendTeamVariableIds, Id));
        EXPECT_EQ(GetPageVariable(*Manager, Id, 0, false, Out), Listed(PageVariableIds, Id));
        EXPECT_EQ(GetPageVariable(*Manager, Id, 0, true, Out), Listed(PageVariableIds, Id));
    }
}

// The percentages and joined texts are written without the formatter; they
// must read as the formatter would write them.
TEST_F(MenuGlueTest, PercentAndJoinedTextsReadAsTheFormatterWritesThem)
{
    const float Infinity = std::numeric_limits<float>::infinity();
    const float Values[] = {0.0f,   -0.0f,   0.4f,     0.5f,    1.5f,  2.5f,     -0.4f,    -0.5f,    -1.5f,
                            99.5f,  12.49f,  100.0f,   -1.0f,   1e9f,  -3e12f,   1e20f,    Infinity, -Infinity,
                            std::numeric_limits<float>::quiet_NaN()};
    for (const float Value : Values)
    {
        SCOPED_TRACE(testing::Message() << "percent " << Value);
        FString Text(u"old text");
        SetPercentText(Text, Value);
        EXPECT_EQ(Str(Text), Str(FString::FromFormat(u"%.0f '/.", double(Value))));
    }
    const char16_t* Parts[] = {u"", u"Ann", u"En attente"};
    for (const char16_t* A : Parts)
        for (const char16_t* B : Parts)
            EXPECT_EQ(Str(JoinedText(A, u"|", B)), Str(FString::FromFormat(u"%s|%s", A, B)));
    // A string ends at its first zero, as its terminated form does.
    FString Cut(u"abc");
    Cut[1] = 0;
    EXPECT_EQ(Str(JoinedText(Cut, u"-", FTextView(u"xyz").substr(0, 2))), u"a-xy");
}

TEST_F(MenuGlueTest, TheListProviderAppendsRowsOrItsPlaceholderRows)
{
    struct FCase
    {
        int32_t Id;
        int32_t Count;
        const char16_t* First;
    };
    const FCase Cases[] = {
        {2, 2, u"Alpha"}, {11, 1, u"No Squad Member"}, {12, 1, u"No Invitation"}, {75, 1, u"No Invitation"},
        {38, 1, u"GameString PC_MENU_MSG_NO_PLAYER_IN_LIST not found"}, {63, 10, u"-"},              {64, 10, u"Player 0"},              {1, 0, nullptr},
        {87, 0, nullptr}, {0, 0, nullptr},
    };
    for (const FCase& Case : Cases)
    {
        SCOPED_TRACE(Case.Id);
        TArray<FMenuListRow> Rows;
        Manager->GetMenuList(&Rows, Case.Id, 3);
        ASSERT_EQ(Rows.Num(), Case.Count);
        if (Case.First)
        {
            EXPECT_EQ(Str(Rows[0].Text), Case.First);
            EXPECT_EQ(Rows[0].Tag, -1);
        }
    }
    TArray<FMenuListRow> Rows;
    Manager->GetMenuList(&Rows, 2, 3);
    EXPECT_EQ(Rows[1].Value, 1);
    Manager->GetMenuList(&Rows, 38, 3);
    EXPECT_EQ(Rows.Last().Value, 1);
}
} // namespace
