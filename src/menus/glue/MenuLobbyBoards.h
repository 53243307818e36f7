#pragma once
// The lobby's player slots, the local player's score sheet and the ranking
// pages: the general board (id 69) and one board per challenge, paged from
// the top, around the local player or among friends, read through the
// online statistics.
//
// The statistics are reached through FMenuBoardStats, installed by the
// online layer that offers them; this build offers none, so the boards stay
// empty and every board request ends with code 3 (no board for the source).

#include "core/Array.h"
#include "Live/VersusMenuFlow.h"
#include "core/String.h"

#include <cstdint>

class FMenuManagerBase;

// The scores of the two teams of a team match, as the team statistics hold
// them: each team's two identity words, its score and its win and loss
// bonuses.
struct FMenuTeamMatchStats
{
    uint32_t TeamIds[2][2] = {};
    int32_t Scores[2] = {};
    int32_t WinBonus[2] = {};
    int32_t LossBonus[2] = {};
};
struct FMenuBoardList;
struct FMenuBoardRow;
struct FMenuRequest;

// The online statistics as the ranking pages use them.
class FMenuBoardStats
{
public:
    virtual ~FMenuBoardStats() = default;
    virtual void CancelPendingTask() = 0;
    virtual void StartReadingStats(int32_t Board, int32_t FirstRank, int32_t Count) = 0;
    virtual void ReadFriendsRows(int32_t Board) = 0;
    virtual void ReadRowsForIds(int32_t Board, const TArray<uint64_t>& Ids) = 0;
    // The rows of the last finished read; false when it holds none.
    virtual bool HasResults() = 0;
    virtual const TArray<FMenuBoardRow>& LatestRows() = 0;
    // Marks the results as taken and releases the reply.
    virtual void ReleaseResults() = 0;
    virtual bool IsReadPending() = 0;
    // The number of rows the last read board holds in all.
    virtual int32_t BoardRowCount() = 0;
    // The team statistics' state (0 idle, 1 reading, 2 done).
    virtual int32_t TeamState() = 0;
    virtual uint64_t LocalIdentity() = 0;
    // The team match's scores; null when the statistics hold none.
    virtual const FMenuTeamMatchStats* TeamMatch() { return nullptr; }
    // The level the statistics give a team match score.
    virtual int32_t TeamScoreLevel(int32_t) { return 0; }
    virtual FString LocalAccountName() = 0;
};

FMenuBoardStats* GetMenuBoardStats();
FMenuBoardStats* SetMenuBoardStats(FMenuBoardStats* Stats);

inline constexpr int32_t GeneralBoardId = 69;

// The end-of-game counters of a player record.
using FScoreSheetCounters = VersusScoreCounters;

// Item below 10: points; 10 and above: the raw count of item - 10; -1 the
// side's total. Side kinds 1, 2 and 3.
int32_t ScoreSheetValue(const FScoreSheetCounters& Sheet, int32_t Item, int32_t SideKind);
// The local player's score sheet; 0 without one.
int32_t GetScoreSheetValue(FMenuManagerBase& Manager, int32_t Item, int32_t SideKind);
// The local player's slot record with its end-of-game counters; null
// without a flow or when the local slot holds no player.
const VersusPlayerRecord* GetLocalSlotRecord();
// The end-of-game result: 0 unless the end-of-game screen answered 1 or 2;
// in a ranked match the local slot record's end state decides (0 -> 2,
// 1 -> 1, 2 -> 3); otherwise the screen's answer.
int32_t GetEndOfGameResult(const FMenuManagerBase& Manager);
// The score sign of the local slot record: Value 10 and above counts from
// the other side's view (Value - 10); -1 and 1 give its score, 0 the points
// of its end state; "0" without a record or for other values.
FString GetScoreSignText(int32_t Value);

// Player slots.
int32_t FindLocalPlayerSlot();
int32_t FindFreeSlot();
FString GetSlotName(int32_t Slot);
int32_t IsSlotOccupied(int32_t Slot);
// From the slot record's values V1 to V3: V2 - V1, V2, the computed value
// and V3; 0 without a record.
int32_t GetSlotValueDifference(int32_t Slot);
int32_t GetSlotValue2(int32_t Slot);
int32_t GetSlotComputedValue(int32_t Slot);
int32_t GetSlotValue3(int32_t Slot);

// The score columns of a slot's row on the end-of-game page: 0 the level,
// 1 to 4 the four values above, 5 to 7 the totals A, B and C; 0 without a
// record or for another column.
int32_t GetSlotScoreColumn(int32_t Slot, int32_t Column);

// The totals of the local player's side (Local 1) or the other side (0):
// item 0 the local objective flags set (1) or clear (0); items 1 to 6 sums
// of the sides' counters; item 7 the side's time. 0 without a local player.
int32_t GetSideTotal(int32_t Local, int32_t Item);
// 2 when an item below Count differs between the sides, else 1 when item
// Count differs, 0 when it is equal.
int32_t CompareSides(int32_t Count);

// The team match of the local team (Local 1) or the other team (0); 0
// without team statistics or a valid local team. The outcome is the end of
// game's answer (1 won, 2 lost, 3 even) of the local team.
int32_t GetTeamMatchScore(int32_t Local);
int32_t GetTeamMatchResultScore(const FMenuManagerBase& Manager, int32_t Local);
int32_t GetTeamMatchScoreLevel(const FMenuManagerBase& Manager, int32_t Local);
int32_t GetTeamMatchBonus(const FMenuManagerBase& Manager, int32_t Local);

// The board id of a challenge index; 0 for 0 and 1, 70 + index - 2 up to
// index 29; -1 outside the table.
int32_t BoardIdOfChallengeIndex(int32_t Index);
int32_t GetBoardIdForChallenge(const FMenuManagerBase& Manager);
int32_t GetBoardSource();
int32_t GetBoardState();
// Rows of the current source (friends view counted from FriendsOffset).
int32_t GetBoardRowRank(FMenuManagerBase& Manager, int32_t Row);
int32_t GetBoardRowScore(FMenuManagerBase& Manager, int32_t Row);
FString GetBoardRowName(FMenuManagerBase& Manager, int32_t Row);
int32_t HasBoardRow(FMenuManagerBase& Manager, int32_t Row);
int32_t FindLocalRow(FMenuManagerBase& Manager);

void FinishBoardRequest(FMenuManagerBase& Manager, int32_t Result);
// Releases the statistics' held results unless a read runs (the ranking
// pages were left).
void ReleaseIdleBoardStats();
void RequestBoard(FMenuManagerBase& Manager, const FMenuRequest& Request);
void RequestPageNearMyRank(FMenuManagerBase& Manager, const FMenuRequest& Request);
void RequestBoardAroundMe(FMenuManagerBase& Manager, const FMenuRequest& Request);
void AddLocalPlayerToFriendsBoard(FMenuManagerBase& Manager, const FMenuRequest& Request);
void PageBoard(FMenuManagerBase& Manager, const FMenuRequest& Request);
