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
        Calls.push_back(u"ids " + Num(Board) + u" " + Num(int32_t(Ids.Num())));
    }
    bool HasResults() override { return Results; }
    const TArray<FMenuBoardRow>& LatestRows() override { return Latest; }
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

    static std::u16string Num(int32_t Value)
    {
        std::u16string Out;
        for (char C : std::to_string(Value))
            Out += char16_t(C);
        return Out;
    }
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
};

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
    void TearDown() override
    {
        SetMenuBoardStats(Previous);
        VersusMenuFlow::Destroy();
        Manager.reset();
        MenuTest::TearDown();
    }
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
    for (const FCase& Case : {FCase{4, 1, -30}, FCase{14, 1, 2}, FCase{0, 1, 120}, FCase{8, 1, 30}, FCase{-1, 1, 321},
                              FCase{7, 1, 0}, FCase{7, 2, -30}, FCase{17, 2, 1}, FCase{9, 1, 0}, FCase{0, 4, 0}})
        EXPECT_EQ(ScoreSheetValue(Sheet, Case.Item, Case.Kind), Case.Value) << Case.Item << " " << Case.Kind;
    for (const auto& [State, Points, Raw] : {std::tuple{0, -200, 2}, std::tuple{1, 0, 1}, std::tuple{2, -50, 3},
                                             std::tuple{5, 0, 0}})
    {
        Sheet.EndState = State;
        EXPECT_EQ(ScoreSheetValue(Sheet, 0, 3), Points);
        EXPECT_EQ(ScoreSheetValue(Sheet, 10, 3), Raw);
    }
}

TEST_F(MenuLobbyBoardsTest, SlotsAndChallengeBoardIds)
{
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

    EXPECT_EQ(BoardIdOfChallengeIndex(0), 0);
    EXPECT_EQ(BoardIdOfChallengeIndex(1), 0);
    EXPECT_EQ(BoardIdOfChallengeIndex(2), 70);
    EXPECT_EQ(BoardIdOfChallengeIndex(29), 97);
    EXPECT_EQ(BoardIdOfChallengeIndex(30), -1);
    EXPECT_EQ(BoardIdOfChallengeIndex(-1), -1);
    Flow->ChallengeCounterA = 3; // index 2
    EXPECT_EQ(GetBoardIdForChallenge(*Manager), 70);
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
    EXPECT_EQ(Stats.Calls, (std::vector<std::u16string>{u"cancel", u"read 69 1 10"}));
    Stats.SetRows({{1, 1}, {2, 2}, {3, 3}});
    HandleBoardEvent(*Manager, 36);
    EXPECT_EQ(Manager->BoardPhase, 0);
    EXPECT_EQ(Manager->BoardResult, 0);
    EXPECT_EQ(GetBoardRowRank(*Manager, 2), 3);
    EXPECT_EQ(GetBoardRowScore(*Manager, 0), 100);
    EXPECT_EQ(Str(GetBoardRowName(*Manager, 1)), u"P2");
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
    EXPECT_EQ(Stats.Calls.back(), u"ids 69 1");
    Stats.SetRows({{77, 42}});
    HandleBoardEvent(*Manager, 36);
    EXPECT_EQ(Manager->BoardPhase, 1);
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
    EXPECT_EQ(Manager->GeneralBoard.FriendsOffset, -1);
    FMenuRequest Request;
    RequestBoard(*Manager, Request);
    EXPECT_EQ(Manager->BoardPhase, 4);
    EXPECT_EQ(Stats.Calls.back(), u"friends 69");
    Stats.SetRows({{1, 3}, {2, 9}});
    HandleBoardEvent(*Manager, 36);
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
            PageBoard(*Manager, Page(1));
            EXPECT_EQ(List.FriendsOffset, Offset) << Count;
        }
        PageBoard(*Manager, Page(-1));
        PageBoard(*Manager, Page(-1));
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
