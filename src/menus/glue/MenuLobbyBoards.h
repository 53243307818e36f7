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
#include "core/String.h"

#include <cstdint>

class FMenuManagerBase;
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
    virtual FString LocalAccountName() = 0;
};

FMenuBoardStats* GetMenuBoardStats();
FMenuBoardStats* SetMenuBoardStats(FMenuBoardStats* Stats);

inline constexpr int32_t GeneralBoardId = 69;

// The end-of-game counters of a player record.
struct FScoreSheetCounters
{
    int32_t A[8] = {}; // A1 to A7 at 1 to 7
    int32_t B[9] = {}; // B1 to B8 at 1 to 8
    int32_t ObjectiveA = 0;
    int32_t ObjectiveB = 0;
    int32_t TotalA = 0;
    int32_t TotalB = 0;
    int32_t TotalC = 0;
    int32_t EndState = 0;
};

// Item below 10: points; 10 and above: the raw count of item - 10; -1 the
// side's total. Side kinds 1, 2 and 3.
int32_t ScoreSheetValue(const FScoreSheetCounters& Sheet, int32_t Item, int32_t SideKind);
// The local player's score sheet; 0 without one.
int32_t GetScoreSheetValue(FMenuManagerBase& Manager, int32_t Item, int32_t SideKind);

// Player slots.
int32_t FindLocalPlayerSlot();
int32_t FindFreeSlot();
FString GetSlotName(int32_t Slot);
int32_t IsSlotOccupied(int32_t Slot);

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
