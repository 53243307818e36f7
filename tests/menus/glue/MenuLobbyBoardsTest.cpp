// The lobby slots, the score sheet and the ranking pages' requests against
// online statistics stood in by a recording reader: sources, paging from
// the top, around the local player and among friends, and the endings of
// the board flow.

#include "../MenuTestSupport.h"

#include "Live/Live.h"
#include "Live/VersusMenuFlow.h"
#include "menus/glue/MenuLobbyBoards.h"
#include "menus/glue/MenuPendingHandlers.h"
#include "menus/manager/MenuManager.h"

#include <memory>
#include <string>
#include <vector>

namespace
{
// Nothing here completes on its own. Each request only adds a line to Calls, and a read finishes
// when the test puts rows in with SetRows and then passes the event to HandleBoardEvent itself.
// That lets the tests look at the phase between a request and its answer.
class FRecordingStats final : public FMenuBoardStats
{
public:
    void CancelPendingTask() override { Calls.push_back(u"cancel"); }
    void StartReadingStats(int32_t Board, int32_t FirstRank, int32_t Count) override
    {
        Calls.push_back(u"read " + Num(Board) + u" " + Num(FirstRank) + u" " + Num(Count));
    }
    void ReadFriendsRows(int32_t Board) override { Calls.push_back(u"friends " + Num(Board)); }
    void ReadRowsForIds(int32_t Board, const TArray<uint64_t>& Ids) override
    {
        // Only the number of ids is recorded, so "ids 69 1" shows that one identity was asked for
        // on board 69, not which one.
        Calls.push_back(u"ids " + Num(Board) + u" " + Num(int32_t(Ids.Num())));
    }
    bool HasResults() override { return Results; }
    const TArray<FMenuBoardRow>& LatestRows() override { return Latest; }
    // Drops the flag but keeps the rows in Latest, so a test that wants an empty answer has to
    // empty Latest as well.
    void ReleaseResults() override
    {
        Results = false;
        Calls.push_back(u"release");
    }
    bool IsReadPending() override { return false; }
    int32_t BoardRowCount() override { return RowCount; }
    int32_t TeamState() override { return 0; }
    uint64_t LocalIdentity() override { return 77; }
    FString LocalAccountName() override { return FString(u"Me"); }
    // HasMatch decides between the record and null, which lets a test cover the case without team
    // statistics before it fills Match.
    const FMenuTeamMatchStats* TeamMatch() override { return HasMatch ? &Match : nullptr; }
    int32_t TeamScoreLevel(int32_t Score) override { return Score / 100; }

    // The digits are ASCII, so widening them one by one gives the UTF-16 text that Calls is
    // compared with.
    static std::u16string Num(int32_t Value)
    {
        std::u16string Out;
        for (char C : std::to_string(Value))
            Out += char16_t(C);
        return Out;
    }
    // Replaces the whole answer and raises Results, ready for the next board event. The score
    // follows from the rank, so rank 3 scores 300, and identity 77 gets the name that
    // LocalAccountName gives.
    void SetRows(std::initializer_list<std::pair<uint64_t, int32_t>> Rows)
    {
        Latest.Empty();
        for (const auto& [Identity, Rank] : Rows)
        {
            FMenuBoardRow Row;
            Row.Identity = Identity;
            Row.Rank = Rank;
            Row.Score = Rank * 100;
            Row.Name = Identity == 77 ? FString(u"Me") : FString::FromFormat(u"P%i", Rank);
            Latest.AddItem(Row);
        }
        Results = true;
    }

    std::vector<std::u16string> Calls;
    TArray<FMenuBoardRow> Latest;
    bool Results = false;
    int32_t RowCount = 100;
    FMenuTeamMatchStats Match;
    bool HasMatch = false;
};

// Replaces the event handling with a list of the kinds received, so a test can check which
// completion an action reported.
class FBoardMenuManager : public FMenuManager
{
public:
    FBoardMenuManager() : FMenuManager(nullptr) {}
    void HandleEvent(int32_t Kind, FMenuRequest&) override { Events.push_back(Kind); }
    std::vector<int32_t> Events;
};

class MenuLobbyBoardsTest : public MenuTest
{
protected:
    void SetUp() override
    {
        MenuTest::SetUp();
        Manager = std::make_unique<FBoardMenuManager>();
        Flow = VersusMenuFlow::Create();
        Flow->bLan = 1;
        Flow->LanSession.Mode = 0; // session mode 1: the general board
        Previous = SetMenuBoardStats(&Stats);
    }
    // Stats is a member of the fixture, so the pointer kept by SetMenuBoardStats must go back to
    // the earlier reader before the fixture is destroyed. This also holds for a test that set it
    // to null meanwhile.
    void TearDown() override
    {
        SetMenuBoardStats(Previous);
        VersusMenuFlow::Destroy();
        Manager.reset();
        MenuTest::TearDown();
    }
    // Builds the request PageBoard takes: Param1 is 1 for the next page and -1 for the one before.
    FMenuRequest Page(int32_t Direction)
    {
        FMenuRequest Request;
        Request.Param1 = Direction;
        return Request;
    }

    FRecordingStats Stats;
    FMenuBoardStats* Previous = nullptr;
    std::unique_ptr<FBoardMenuManager> Manager;
    VersusMenuFlow* Flow = nullptr;
};

// Kind 1 reads the A counters, kind 2 the B counters and kind 3 the end state. An item below 10
// gives points, and the same item plus 10 gives the raw count behind them.
TEST_F(MenuLobbyBoardsTest, ScoreSheetPointsAndRawCounts)
{
    FScoreSheetCounters Sheet;
    Sheet.A[5] = 2;
    Sheet.A[1] = 3;
    Sheet.B[8] = 1;
    Sheet.ObjectiveA = 1;
    Sheet.TotalA = 321;
    struct FCase
    {
        int32_t Item, Kind, Value;
    };
    // Item n reads counter n + 1: A[5] = 2 gives -30 points for item 4 and the count 2 for item
    // 14, and A[1] = 3 gives 120 for item 0. Item 8 is the objective, worth 30, and -1 is the
    // recorded total. Item 9 and kind 4 give 0.
    for (const FCase& Case : {FCase{4, 1, -30}, FCase{14, 1, 2}, FCase{0, 1, 120}, FCase{8, 1, 30}, FCase{-1, 1, 321},
                              FCase{7, 1, 0}, FCase{7, 2, -30}, FCase{17, 2, 1}, FCase{9, 1, 0}, FCase{0, 4, 0}})
        EXPECT_EQ(ScoreSheetValue(Sheet, Case.Item, Case.Kind), Case.Value) << Case.Item << " " << Case.Kind;
    // The raw value is not the state itself: states 0, 1 and 2 read as 2, 1 and 3, and the unknown
    // state 5 gives 0 for both points and raw.
    for (const auto& [State, Points, Raw] : {std::tuple{0, -200, 2}, std::tuple{1, 0, 1}, std::tuple{2, -50, 3},
                                             std::tuple{5, 0, 0}})
    {
        Sheet.EndState = State;
        EXPECT_EQ(ScoreSheetValue(Sheet, 0, 3), Points);
        EXPECT_EQ(ScoreSheetValue(Sheet, 10, 3), Raw);
    }
}

// The local player's sheet comes from the counters recorded in its slot.
TEST_F(MenuLobbyBoardsTest, LocalScoreSheetReadsTheRecordedCounters)
{
    EXPECT_EQ(GetScoreSheetValue(*Manager, 0, 1), 0); // no local player
    Flow->Players[2].Identity = 77;
    Flow->LocalSlot = 2;
    VersusScoreCounters Counters;
    Counters.A[1] = 3;
    Counters.B[3] = 4;
    Counters.ObjectiveB = 1;
    Counters.TotalB = 95;
    // The counters go to the slot holding the given identity. No slot was given 0 or 12, so both
    // calls are refused and leave nothing recorded.
    EXPECT_FALSE(Flow->RecordEndOfGame(0, Counters));
    EXPECT_FALSE(Flow->RecordEndOfGame(12, Counters));
    ASSERT_TRUE(Flow->RecordEndOfGame(77, Counters));
    // Three at 40 points each make 120, and item 10 gives the 3 itself. On the B side four at 5
    // points make the 20 of item 2, while item 18 is the raw objective count.
    EXPECT_EQ(GetScoreSheetValue(*Manager, 0, 1), 120);
    EXPECT_EQ(GetScoreSheetValue(*Manager, 10, 1), 3);
    EXPECT_EQ(GetScoreSheetValue(*Manager, 2, 2), 20);
    EXPECT_EQ(GetScoreSheetValue(*Manager, 18, 2), 1);
    EXPECT_EQ(GetScoreSheetValue(*Manager, -1, 2), 95);
    EXPECT_EQ(GetMenuVariableOf(*Manager, 144, 2), 1);
}

// The end-of-game result and the score sign read the local player's
// recorded end state; without a record the screen's answer and "0" stand.
TEST_F(MenuLobbyBoardsTest, EndOfGameResultAndScoreSignFollowTheRecordedEndState)
{
    // Asks for text 93 as a list row would. Tag starts at 55 so that the -1 afterwards must have
    // been written by GetMenuText.
    const auto Sign = [this](int32_t Value)
    {
        FMenuListRow Row;
        Row.Value = Value;
        Row.Tag = 55;
        Manager->GetMenuText(&Row, 93, 0);
        EXPECT_EQ(Row.Tag, -1);
        return Str(Row.Text);
    };
    Flow->LanSession.Type = 0; // a ranked match
    Manager->EndOfGameAnswer = 1;
    EXPECT_EQ(GetMenuVariableOf(*Manager, 28), 1); // no local record
    EXPECT_EQ(Sign(0), u"0");
    Flow->Players[2].Identity = 77;
    Flow->LocalSlot = 2;
    struct FCase
    {
        int32_t EndState;
        int32_t Result;
        const char16_t* Own;
        const char16_t* Other;
    };
    // Own is the points text of item 0 and Other the raw text of item 10. The unknown state 7
    // still gives result 1, as state 1 does, but its raw text is "0" and not "1".
    const FCase Cases[] = {{0, 2, u"-200", u"2"}, {1, 1, u"0", u"1"}, {2, 3, u"-50", u"3"}, {7, 1, u"0", u"0"}};
    for (const FCase& Case : Cases)
    {
        SCOPED_TRACE(Case.EndState);
        VersusScoreCounters Counters;
        Counters.EndState = Case.EndState;
        Counters.TotalC = 345;
        ASSERT_TRUE(Flow->RecordEndOfGame(77, Counters));
        EXPECT_EQ(GetMenuVariableOf(*Manager, 28), Case.Result);
        EXPECT_EQ(Sign(0), Case.Own);
        EXPECT_EQ(Sign(10), Case.Other);
        // Items -1 and 11 both show TotalC, and an item with no meaning here, such as 2, falls
        // back to "0".
        EXPECT_EQ(Sign(-1), u"345");
        EXPECT_EQ(Sign(11), u"345");
        EXPECT_EQ(Sign(2), u"0");
    }
    // Outside a ranked match the screen's answer stands; without one, 0.
    Flow->LanSession.Type = 1;
    EXPECT_EQ(GetMenuVariableOf(*Manager, 28), 1);
    // The record left by the loop has state 7, which would give 1 in a ranked match. An answer of
    // 0 therefore shows that the record is not consulted here.
    Manager->EndOfGameAnswer = 0;
    EXPECT_EQ(GetMenuVariableOf(*Manager, 28), 0);
}

// Two spies against two mercenaries: each side's sums, the objectives and
// the side times, matched by side id and, in a team lobby, by team id.
TEST_F(MenuLobbyBoardsTest, SideTotalsAndTheirComparison)
{
    EXPECT_EQ(GetSideTotal(1, 2), 0); // no local player
    // The return type is spelled out as a reference because a deduced one would copy the counters,
    // and the writes through Me and Other would then never reach the slot.
    const auto Seat = [this](int32_t Slot, uint64_t Id, int32_t Side, int32_t Team) -> VersusScoreCounters& {
        Flow->Players[Slot].Identity = Id;
        Flow->Players[Slot].Side = Side;
        Flow->Players[Slot].TeamId = Team;
        return Flow->Players[Slot].Counters;
    };
    VersusScoreCounters& Me = Seat(0, 77, 1, 9);
    Me.A[1] = 2;
    Me.A[7] = 1;
    Me.B[8] = 2;
    Me.ObjectiveA = 1;
    Me.TimeA = 40;
    Me.TimeB = 10;
    Seat(1, 5, 1, 9).A[1] = 3;
    VersusScoreCounters& Other = Seat(3, 6, 2, 4);
    Other.A[1] = 5;
    Other.B[1] = 7;
    Other.TimeA = 30;
    Other.TimeB = 20;
    Seat(4, 8, 2, 4).A[3] = 6;
    // Side 1 alone is not enough to count. Without an identity the slot is free, and its 100 would
    // otherwise turn the 5 of item 2 into 105.
    Flow->Players[5].Side = 1; // free slot: not counted
    Flow->Players[5].Counters.A[1] = 100;
    Flow->LocalSlot = 0;

    struct FCase
    {
        int32_t Item, Own, Others;
    };
    // Item 2 adds A[1] over a side: 2 + 3 for the local side against 5 for the other. Item 7 takes
    // a different time for each side, TimeA (40) for side 1 and TimeB (20) for side 2, so the 10
    // and the 30 never show.
    for (const FCase& Case : {FCase{0, 1, 1}, FCase{1, 3, 0}, FCase{2, 5, 5}, FCase{3, 0, 0}, FCase{4, 0, 7},
                              FCase{6, 0, 6}, FCase{7, 40, 20}, FCase{8, 0, 0}})
    {
        EXPECT_EQ(GetSideTotal(1, Case.Item), Case.Own) << Case.Item;
        EXPECT_EQ(GetSideTotal(0, Case.Item), Case.Others) << Case.Item;
    }
    EXPECT_EQ(CompareSides(0), 0); // item 0 equal
    EXPECT_EQ(CompareSides(1), 1); // item 1 differs
    // A third answer, apart from the 0 for equal sides and the 1 for differing ones.
    EXPECT_EQ(CompareSides(3), 2);
    EXPECT_EQ(GetMenuVariableOf(*Manager, 143, 1), 1);
    FMenuListRow Row;
    // The row's value picks the item. Text 89 shows the local side's total and text 90 the other
    // side's, here the two times of item 7.
    Row.Value = 7;
    Manager->GetMenuText(&Row, 89, 0);
    EXPECT_EQ(Str(Row.Text), u"40");
    Manager->GetMenuText(&Row, 90, 0);
    EXPECT_EQ(Str(Row.Text), u"20");

    // A team lobby matches by team: slot 1 plays for the other team.
    Flow->LobbyKind = 3;
    Flow->Players[1].TeamId = 4;
    // Slot 1 still has side 1, but its 3 now counts for team 4: the local total falls from 5 to 2
    // and the other rises from 5 to 5 + 3 = 8.
    EXPECT_EQ(GetSideTotal(1, 2), 2);
    EXPECT_EQ(GetSideTotal(0, 2), 8);
}

// The team match of the local team and the other, whichever of the
// statistics' two teams is the local one, for each outcome.
TEST_F(MenuLobbyBoardsTest, TeamMatchScoresFollowTheLocalTeamAndTheOutcome)
{
    EXPECT_EQ(GetTeamMatchScore(1), 0); // no statistics
    Stats.HasMatch = true;
    Stats.Match.TeamIds[0][0] = 1;
    Stats.Match.TeamIds[0][1] = 2;
    Stats.Match.TeamIds[1][0] = 3;
    Stats.Match.TeamIds[1][1] = 4;
    Stats.Match.Scores[0] = 1000;
    Stats.Match.Scores[1] = 2000;
    Stats.Match.WinBonus[0] = 50;
    Stats.Match.LossBonus[0] = -20;
    Stats.Match.WinBonus[1] = 70;
    Stats.Match.LossBonus[1] = -40;
    Live::start(NETWORK_MODE_LAN);
    // A reference into the live services' own record, so the changes below are seen by the score
    // functions at once. It is used only between the start and the shutdown.
    LiveTeamRecord& Team = GetLiveServices()->Teams.Team;
    EXPECT_EQ(GetTeamMatchScore(1), 0); // no valid local team
    Team.Validity = LiveTeam::eValid;
    // Both id words have to match. The pair 3, 4 is the second entry of TeamIds, so argument 1
    // (the local team) reads Scores[1].
    Team.IdWords[0] = 3;
    Team.IdWords[1] = 4; // the second team is the local one
    EXPECT_EQ(GetTeamMatchScore(1), 2000);
    EXPECT_EQ(GetTeamMatchScore(0), 1000);
    struct FCase
    {
        int32_t Outcome, LocalResult, OtherResult, LocalBonus, OtherBonus;
    };
    // With outcome 1 the local team gets its win bonus, 2000 + 70 = 2070, and the other its loss
    // bonus, 1000 - 20 = 980. Outcome 2 swaps the roles and 3 adds nothing. For 0 and 9 a fixed
    // code, -3 or 6, replaces both the result and the bonus.
    for (const FCase& Case : {FCase{1, 2070, 980, 70, -20}, FCase{2, 1960, 1050, -40, 50}, FCase{3, 2000, 1000, 0, 0},
                              FCase{0, -3, -3, -3, -3}, FCase{9, 6, 6, 6, 6}})
    {
        Manager->EndOfGameAnswer = Case.Outcome;
        EXPECT_EQ(GetTeamMatchResultScore(*Manager, 1), Case.LocalResult) << Case.Outcome;
        EXPECT_EQ(GetTeamMatchResultScore(*Manager, 0), Case.OtherResult) << Case.Outcome;
        EXPECT_EQ(GetTeamMatchBonus(*Manager, 1), Case.LocalBonus) << Case.Outcome;
        EXPECT_EQ(GetTeamMatchBonus(*Manager, 0), Case.OtherBonus) << Case.Outcome;
    }
    // The loop left the outcome at 9, which would give 6 in place of a score, so a win is set
    // again for the checks below.
    Manager->EndOfGameAnswer = 1;
    EXPECT_EQ(GetTeamMatchScoreLevel(*Manager, 1), 20);
    Team.IdWords[0] = 1; // now the first team is the local one
    Team.IdWords[1] = 2;
    EXPECT_EQ(GetTeamMatchScore(1), 1000);
    EXPECT_EQ(GetTeamMatchResultScore(*Manager, 1), 1050);
    Live::shutdown();
}

TEST_F(MenuLobbyBoardsTest, SlotsAndChallengeBoardIds)
{
    // An empty slot is named "?", while an index past the six slots gives "_".
    EXPECT_EQ(Str(GetSlotName(0)), u"?");
    EXPECT_EQ(Str(GetSlotName(6)), u"_");
    Flow->Players[0].Identity = 5;
    Flow->Players[0].Name = u"Ann";
    Flow->Players[1].Identity = 77;
    EXPECT_EQ(Str(GetSlotName(0)), u"Ann");
    EXPECT_EQ(IsSlotOccupied(0), 1);
    EXPECT_EQ(IsSlotOccupied(2), 0);
    EXPECT_EQ(FindFreeSlot(), 2);
    EXPECT_EQ(FindLocalPlayerSlot(), 1);

    // Indices 0 and 1 share board 0, and from 2 to 29 the board is the index plus 68, so 2 gives
    // 70 and 29 gives 97. Outside 0 to 29 the answer is -1.
    EXPECT_EQ(BoardIdOfChallengeIndex(0), 0);
    EXPECT_EQ(BoardIdOfChallengeIndex(1), 0);
    EXPECT_EQ(BoardIdOfChallengeIndex(2), 70);
    EXPECT_EQ(BoardIdOfChallengeIndex(29), 97);
    EXPECT_EQ(BoardIdOfChallengeIndex(30), -1);
    EXPECT_EQ(BoardIdOfChallengeIndex(-1), -1);
    Flow->ChallengeCounterA = 3; // index 2
    EXPECT_EQ(GetBoardIdForChallenge(*Manager), 70);
    // With this flag the second counter is used instead of the first. Counters start at 1, so 1 is
    // index 0 and board 0.
    Manager->UseSessionChallenge = 1;
    Flow->ChallengeCounterB = 1;
    EXPECT_EQ(GetBoardIdForChallenge(*Manager), 0);
}

TEST_F(MenuLobbyBoardsTest, RequestsFromTheTopAndPaging)
{
    EXPECT_EQ(GetBoardSource(), 2);
    Manager->SetBoardMode(0); // from the top, all players; held results released
    EXPECT_EQ(Stats.Calls, std::vector<std::u16string>{u"cancel"});
    Stats.Calls.clear();
    FMenuRequest Request;
    RequestBoard(*Manager, Request);
    EXPECT_EQ(Manager->BoardPhase, 1);
    // A request cancels what may still be running before it reads: board 69, from rank 1, ten
    // rows.
    EXPECT_EQ(Stats.Calls, (std::vector<std::u16string>{u"cancel", u"read 69 1 10"}));
    Stats.SetRows({{1, 1}, {2, 2}, {3, 3}});
    HandleBoardEvent(*Manager, 36);
    EXPECT_EQ(Manager->BoardPhase, 0);
    EXPECT_EQ(Manager->BoardResult, 0);
    EXPECT_EQ(GetBoardRowRank(*Manager, 2), 3);
    EXPECT_EQ(GetBoardRowScore(*Manager, 0), 100);
    EXPECT_EQ(Str(GetBoardRowName(*Manager, 1)), u"P2");
    // Past the three rows received, the name is "-" and the rank -1.
    EXPECT_EQ(Str(GetBoardRowName(*Manager, 5)), u"-");
    EXPECT_EQ(GetBoardRowRank(*Manager, 5), -1);
    EXPECT_EQ(HasBoardRow(*Manager, 0), 1);

    // Backward from rank 1 stays at rank 1; forward pages by ten and stops
    // at the board's row count.
    Stats.Calls.clear();
    PageBoard(*Manager, Page(-1));
    EXPECT_EQ(Manager->GeneralBoard.FirstRank, 1);
    EXPECT_EQ(Manager->BoardPhase, 2);
    PageBoard(*Manager, Page(1));
    EXPECT_EQ(Manager->GeneralBoard.FirstRank, 11);
    Stats.RowCount = 15;
    // 11 + 10 would be 21, so the page start is held at the 15 rows of the board. With a row count
    // of 0 the lower limit wins and the start is rank 1 again.
    PageBoard(*Manager, Page(1));
    EXPECT_EQ(Manager->GeneralBoard.FirstRank, 15);
    Stats.RowCount = 0;
    PageBoard(*Manager, Page(1));
    EXPECT_EQ(Manager->GeneralBoard.FirstRank, 1);
    EXPECT_EQ(Stats.Calls.back(), u"read 69 1 10");

    // A failed read ends with 3, an empty one in phase 1 with 4.
    HandleBoardEvent(*Manager, 37);
    EXPECT_EQ(Manager->BoardResult, 3);
    RequestBoard(*Manager, Request);
    HandleBoardEvent(*Manager, 40);
    EXPECT_EQ(Manager->BoardResult, 4);

    // The challenge list mode reads the challenge board.
    Manager->ChallengeListMode = 1;
    Flow->ChallengeCounterA = 4;
    // Counter 4 is index 3, which is board 3 + 68 = 71.
    RequestBoard(*Manager, Request);
    EXPECT_EQ(Stats.Calls.back(), u"read 71 1 10");
}

TEST_F(MenuLobbyBoardsTest, AroundMeCentresOnTheLocalRank)
{
    // A new manager pages around the local player until the mode is set.
    EXPECT_EQ(Manager->BoardAroundMe, 2);
    FMenuRequest Request;
    RequestBoard(*Manager, Request);
    EXPECT_EQ(Manager->BoardPhase, 3);
    // The local rank is not known yet, so phase 3 first asks for the local player's row alone. Its
    // answer starts the real read in phase 1.
    EXPECT_EQ(Stats.Calls.back(), u"ids 69 1");
    Stats.SetRows({{77, 42}});
    HandleBoardEvent(*Manager, 36);
    EXPECT_EQ(Manager->BoardPhase, 1);
    // The page starts five ranks above the local player: 42 - 5 = 37.
    EXPECT_EQ(Manager->GeneralBoard.FirstRank, 37);
    EXPECT_EQ(Stats.Calls.back(), u"read 69 37 10");
    // The local player not found: code 1.
    RequestBoard(*Manager, Request);
    Stats.SetRows({{5, 3}});
    HandleBoardEvent(*Manager, 36);
    EXPECT_EQ(Manager->BoardResult, 1);
    EXPECT_EQ(Manager->BoardPhase, 0);
}

TEST_F(MenuLobbyBoardsTest, FriendsViewAddsTheLocalRowAndPagesByOffset)
{
    Manager->SetBoardMode(0);
    Manager->GeneralBoard.FriendsOffset = 4;
    Manager->SetBoardFriends(1);
    // Changing the friends view drops the old offset, and -1 stands until a request works out a
    // new one.
    EXPECT_EQ(Manager->GeneralBoard.FriendsOffset, -1);
    FMenuRequest Request;
    RequestBoard(*Manager, Request);
    EXPECT_EQ(Manager->BoardPhase, 4);
    EXPECT_EQ(Stats.Calls.back(), u"friends 69");
    Stats.SetRows({{1, 3}, {2, 9}});
    HandleBoardEvent(*Manager, 36);
    // The friends' rows do not include the local player, so phase 5 asks for that row before the
    // list is complete. Rank 5 then goes between ranks 3 and 9.
    EXPECT_EQ(Manager->BoardPhase, 5);
    EXPECT_EQ(Stats.Calls.back(), u"ids 69 1");
    Stats.SetRows({{77, 5}});
    HandleBoardEvent(*Manager, 36);
    EXPECT_EQ(Manager->BoardResult, 0);
    ASSERT_EQ(Manager->GeneralBoard.Rows.Num(), 3);
    EXPECT_EQ(Manager->GeneralBoard.Rows[1].Identity, 77u); // before the first higher rank
    EXPECT_EQ(Str(GetBoardRowName(*Manager, 1)), u"Me");

    // Around me among 3 friends with the local player at index 1: offset 0.
    Manager->BoardAroundMe = 1;
    RequestBoard(*Manager, Request);
    // The offset is set by the request itself, with no board event in between.
    EXPECT_EQ(Manager->GeneralBoard.FriendsOffset, 0);
    EXPECT_EQ(Manager->BoardResult, 0);
    EXPECT_EQ(FindLocalRow(*Manager), 1);

    // Paging: 10 cached rows go from 0 to 9; 25 rows to 10, 20, then 24.
    for (const auto& [Count, Offsets] : {std::pair{10, std::vector<int32_t>{9, 9}},
                                         std::pair{25, std::vector<int32_t>{10, 20, 24}}})
    {
        FMenuBoardList& List = Manager->GeneralBoard;
        List.Rows.Empty();
        for (int32_t I = 0; I < Count; ++I)
            List.Rows.AddItem(FMenuBoardRow{uint64_t(I + 1), FString(u"F"), I + 1, 0});
        List.FriendsOffset = 0;
        for (int32_t Offset : Offsets)
        {
            // Each step adds 10 but stops at the last row, so 10 rows stop at 9 and 25 rows go 10,
            // 20, 24.
            PageBoard(*Manager, Page(1));
            EXPECT_EQ(List.FriendsOffset, Offset) << Count;
        }
        PageBoard(*Manager, Page(-1));
        PageBoard(*Manager, Page(-1));
        // From 24 the way back is 14, 4 and then 0, so the third step is the one that meets the
        // lower limit.
        PageBoard(*Manager, Page(-1));
        EXPECT_EQ(List.FriendsOffset, 0);
    }
    // An empty friends list ends with 4.
    Manager->BoardAroundMe = 0;
    RequestBoard(*Manager, Request);
    Stats.Results = false;
    Stats.Latest.Empty();
    HandleBoardEvent(*Manager, 36);
    EXPECT_EQ(Manager->BoardResult, 4);
}

TEST_F(MenuLobbyBoardsTest, WithoutStatisticsEveryRequestEndsWithNoBoard)
{
    // With no reader at all, rows get a placeholder name with their index, and both actions below
    // end with result 3 instead of waiting for an event.
    SetMenuBoardStats(nullptr);
    EXPECT_EQ(GetBoardSource(), 0);
    EXPECT_EQ(GetBoardState(), 3);
    EXPECT_EQ(Str(GetBoardRowName(*Manager, 4)), u"Player 4");
    EXPECT_EQ(GetBoardRowRank(*Manager, 0), -1);
    FMenuRequest Request;
    Request.RowValue = 3;
    Manager->RunMenuAction(&Request, 66);
    EXPECT_EQ(Manager->BoardResult, 3);
    EXPECT_EQ(Manager->Events.back(), 3); // completed with failure
    Manager->RunMenuAction(&Request, 67);
    EXPECT_EQ(Manager->BoardResult, 3);
}
} // namespace
