// The lobby slots, the score sheet and the ranking pages (see the header).

#include "menus/glue/MenuLobbyBoards.h"

#include "Live/LiveOnlineServices.h"
#include "Live/VersusMenuFlow.h"
#include "menus/glue/MenuPendingHandlers.h"
#include "menus/glue/MenuVariables.h"
#include "menus/manager/MenuManagerBase.h"

namespace
{
// Shared by the whole file and null until SetMenuBoardStats installs an object. The helpers
// ReadPage and ReadLocalRow use it without a check, so their callers must first have obtained a
// list from BeginOnList or tested the pointer themselves.
FMenuBoardStats* GStats = nullptr;

// Challenge indices run from 0 to 29, so the highest board id BoardIdOfChallengeIndex gives is 70
// + 29 - 2 = 97.
constexpr int32_t ChallengeBoardCount = 30;

// Points per unit of the score sheet's items 0 to 8.
constexpr int32_t SideAFactors[9] = {40, 20, 1, 10, -15, -15, -30, 0, 30};
// Both tables keep nine entries so that item 8, the objective, has the same index on either side.
// The 0 at index 7 of the A table is never multiplied, because RawCounter refuses item 7 for side
// kind 1.
constexpr int32_t SideBFactors[9] = {20, 20, 5, 10, 20, 20, -5, -30, 50};

// The raw counter of an item of side kind 1 or 2; false for no such item.
bool RawCounter(const FScoreSheetCounters& Sheet, int32_t Item, int32_t SideKind, int32_t& Out)
{
    // Items are shifted by one against the counter arrays: item 0 reads element 1, and element 0
    // is not reachable from here. Out is left untouched when the item is refused.
    if (SideKind == 1)
    {
        if (Item >= 0 && Item <= 6)
            Out = Sheet.A[Item + 1];
        else if (Item == 8)
            Out = Sheet.ObjectiveA;
        else
            return false;
        return true;
    }
    if (Item >= 0 && Item <= 7)
        Out = Sheet.B[Item + 1];
    else if (Item == 8)
        Out = Sheet.ObjectiveB;
    else
        return false;
    return true;
}

// The list of a source: the general board (2) or the challenge board (3).
FMenuBoardList* ListOf(FMenuManagerBase& Manager, int32_t Source)
{
    // Source 1, the team ranking, and source 0 have no list. The null they give is what ends their
    // requests with code 3.
    return Source == 2 ? &Manager.GeneralBoard : Source == 3 ? &Manager.ChallengeBoard : nullptr;
}

int32_t BoardIdOf(const FMenuManagerBase& Manager, int32_t Source)
{
    // Whatever is not source 2 is treated as a challenge, so the source must have passed ListOf
    // before. The challenge id may still be -1 when there is no flow or the index lies outside the
    // table.
    return Source == 2 ? GeneralBoardId : GetBoardIdForChallenge(Manager);
}

// Copies the statistics' latest rows into the list when it holds results.
void TakeRows(FMenuBoardList& List)
{
    // Without results the old rows stay, so a list keeps its last page while a new read runs. With
    // results they replace the list completely, including a local row that was inserted into a
    // friends list.
    if (GStats && GStats->HasResults())
        List.Rows = GStats->LatestRows();
}

void ReadPage(const FMenuManagerBase& Manager, int32_t Source, const FMenuBoardList& List)
{
    GStats->StartReadingStats(BoardIdOf(Manager, Source), List.FirstRank, List.PageSize);
}

void ReadLocalRow(const FMenuManagerBase& Manager, int32_t Source)
{
    TArray<uint64_t> Ids;
    // Asking for just one identity is what lets the follow-up steps look at row 0 alone for the
    // local player's rank.
    Ids.AddItem(GStats->LocalIdentity());
    GStats->ReadRowsForIds(BoardIdOf(Manager, Source), Ids);
}

// The first row of the statistics' results when it is the local player's
// with a rank; null otherwise.
const FMenuBoardRow* LocalFirstResult()
{
    if (!GStats || !GStats->HasResults() || GStats->LatestRows().Num() == 0)
        return nullptr;
    // The pointer refers to a row inside the statistics' own results, so it must be used or copied
    // before ReleaseResults. A rank of 0 counts as unranked.
    const FMenuBoardRow& First = GStats->LatestRows()[0];
    return First.Identity == GStats->LocalIdentity() && First.Rank != 0 ? &First : nullptr;
}

void Begin(FMenuManagerBase& Manager, const FMenuRequest& Request)
{
    // The request is copied because the answer arrives in a later event, after the caller's object
    // may be gone. Phase 0 makes events that depend on a phase do nothing until the caller picks
    // the read it starts.
    Manager.PendingBoardRequest = Request;
    Manager.BoardPhase = 0;
}

void FailNoBoard(FMenuManagerBase& Manager)
{
    FinishBoardRequest(Manager, 3);
}

// Starts a board request on a source's list; a source with no list (or no
// statistics at all) ends the request with "no board" at once.
FMenuBoardList* BeginOnList(FMenuManagerBase& Manager, const FMenuRequest& Request, int32_t Source)
{
    Begin(Manager, Request);
    FMenuBoardList* List = GStats ? ListOf(Manager, Source) : nullptr;
    if (!List)
        FailNoBoard(Manager);
    return List;
}

// The row of the current source's list the page shows at a position.
const FMenuBoardRow* ShownRow(FMenuManagerBase& Manager, int32_t Row)
{
    FMenuBoardList* List = ListOf(Manager, GetBoardSource());
    if (!List)
        return nullptr;
    // The friends view is left out on purpose of this refresh: its rows were merged with the local
    // player's row, and the latest results would overwrite that merged list with the single row of
    // the last read.
    if (GStats && GStats->HasResults() && Manager.BoardFriends != 1)
        TakeRows(*List);
    // A negative offset counts as 0. In the friends view with FriendsOffset 6, page row 2 is list
    // entry 8; in the other views Row is the list index directly.
    const int32_t Index = Manager.BoardFriends == 1 ? (List->FriendsOffset > 0 ? List->FriendsOffset : 0) + Row : Row;
    return Index >= 0 && Index < List->Rows.Num() ? &List->Rows[Index] : nullptr;
}
} // namespace

FMenuBoardStats* GetMenuBoardStats()
{
    return GStats;
}

FMenuBoardStats* SetMenuBoardStats(FMenuBoardStats* Stats)
{
    // The previous object is handed back so that the caller can restore or release it; neither
    // object is deleted here.
    FMenuBoardStats* Previous = GStats;
    GStats = Stats;
    return Previous;
}

// ---------------------------------------------------------------------------
// The score sheet.

int32_t ScoreSheetValue(const FScoreSheetCounters& Sheet, int32_t Item, int32_t SideKind)
{
    // Side kind 3 has no counters: items 1 and -1 give the total, item 0 the points of the end
    // state and item 10 its result code. End state 0 gives -200 as item 0 and 2 as item 10.
    if (SideKind == 3)
    {
        if (Item == 1 || Item == -1)
            return Sheet.TotalC;
        const bool Raw = Item == 10;
        if (Item != 0 && !Raw)
            return 0;
        switch (Sheet.EndState)
        {
        case 0: return Raw ? 2 : -200;
        case 1: return Raw ? 1 : 0;
        case 2: return Raw ? 3 : -50;
        default: return 0;
        }
    }
    if (SideKind != 1 && SideKind != 2)
        return 0;
    if (Item == -1)
        return SideKind == 1 ? Sheet.TotalA : Sheet.TotalB;
    // From 10 on, the item asks for the bare count. For side kind 2 with B[4] at 2, item 3 gives 2
    // * 10 = 20 and item 13 gives 2.
    const bool Raw = Item >= 10;
    const int32_t Index = Raw ? Item - 10 : Item;
    int32_t Counter = 0;
    if (!RawCounter(Sheet, Index, SideKind, Counter))
        return 0;
    if (Raw)
        return Counter;
    return Counter * (SideKind == 1 ? SideAFactors : SideBFactors)[Index];
}

int32_t GetScoreSheetValue(FMenuManagerBase&, int32_t Item, int32_t SideKind)
{
    const VersusPlayerRecord* Local = GetLocalSlotRecord();
    return Local ? ScoreSheetValue(Local->Counters, Item, SideKind) : 0;
}

const VersusPlayerRecord* GetLocalSlotRecord()
{
    VersusMenuFlow* Flow = VersusMenuFlow::Get();
    const VersusPlayerRecord* Local = Flow ? Flow->GetLocalPlayer() : nullptr;
    // A record with identity 0 is an empty slot, so it is reported as null and callers need only
    // one test.
    return Local && Local->Identity != 0 ? Local : nullptr;
}

int32_t GetEndOfGameResult(const FMenuManagerBase& Manager)
{
    const int32_t Answer = Manager.EndOfGameAnswer;
    if (Answer != 1 && Answer != 2)
        return 0;
    // The record is looked up only for match type 2; in other matches it stays null and the
    // screen's answer passes through. The mapping below gives the same codes as item 10 of side
    // kind 3 in ScoreSheetValue.
    const VersusPlayerRecord* Local = GetMatchType() == 2 ? GetLocalSlotRecord() : nullptr;
    if (!Local)
        return Answer;
    switch (Local->Counters.EndState)
    {
    case 0: return 2;
    case 1: return 1;
    case 2: return 3;
    default: return Answer;
    }
}

FString GetScoreSignText(int32_t Value)
{
    const VersusPlayerRecord* Local = GetLocalSlotRecord();
    if (!Local)
        return u"0";
    const bool OwnSide = Value < 10;
    // Values 0 and 10 thus share one end state but not one text: end state 2 reads "-50" for 0 and
    // "3" for 10. Value 11 becomes 1 and gives the total.
    const int32_t V = OwnSide ? Value : Value - 10;
    if (V == -1 || V == 1)
        return FString::FromInt(Local->Counters.TotalC);
    if (V != 0)
        return u"0";
    switch (Local->Counters.EndState)
    {
    case 0: return OwnSide ? u"-200" : u"2";
    case 1: return OwnSide ? u"0" : u"1";
    case 2: return OwnSide ? u"-50" : u"3";
    default: return u"0";
    }
}

// ---------------------------------------------------------------------------
// Player slots.

int32_t FindLocalPlayerSlot()
{
    VersusMenuFlow* Flow = VersusMenuFlow::Get();
    if (!Flow || !GStats)
        return -1;
    // The test against 0 keeps a local identity of 0 from matching the first empty slot.
    for (int32_t I = 0; I < VersusMenuFlow::PlayerCount; ++I)
        if (Flow->Players[I].Identity != 0 && Flow->Players[I].Identity == GStats->LocalIdentity())
            return I;
    return -1;
}

int32_t FindFreeSlot()
{
    VersusMenuFlow* Flow = VersusMenuFlow::Get();
    if (!Flow)
        return 0;
    for (int32_t I = 0; I < VersusMenuFlow::PlayerCount; ++I)
        if (Flow->Players[I].Identity == 0)
            return I;
    // 0 is also the answer for a full lobby or a missing flow, so it does not prove that slot 0 is
    // free; IsSlotOccupied tells the cases apart.
    return 0;
}

FString GetSlotName(int32_t Slot)
{
    VersusMenuFlow* Flow = VersusMenuFlow::Get();
    // The two placeholder texts differ: "_" stands for no such slot or no flow, "?" for a slot
    // that exists but holds no player.
    if (!Flow || Slot < 0 || Slot >= VersusMenuFlow::PlayerCount)
        return FString(u"_");
    const VersusPlayerRecord& Record = Flow->Players[Slot];
    return Record.Identity != 0 ? Record.Name : FString(u"?");
}

int32_t IsSlotOccupied(int32_t Slot)
{
    VersusMenuFlow* Flow = VersusMenuFlow::Get();
    return Flow && Slot >= 0 && Slot < VersusMenuFlow::PlayerCount && Flow->Players[Slot].Identity != 0 ? 1 : 0;
}

namespace
{
const VersusPlayerRecord* SlotRecord(int32_t Slot)
{
    VersusMenuFlow* Flow = VersusMenuFlow::Get();
    return Flow && Slot >= 0 && Slot < VersusMenuFlow::PlayerCount ? &Flow->Players[Slot] : nullptr;
}

// The objective time of a record: the smaller of the two when both flags
// are alike, else the time of the objective that was done.
int32_t SideTime(const VersusScoreCounters& C)
{
    // With only ObjectiveA set, TimeA 90 and TimeB 60 give 90; with both set or both clear they
    // give 60.
    if ((C.ObjectiveA != 0) == (C.ObjectiveB != 0))
        return C.TimeA < C.TimeB ? C.TimeA : C.TimeB;
    return C.ObjectiveA != 0 ? C.TimeA : C.TimeB;
}

int32_t CounterSum(const VersusScoreCounters& C, int32_t Item)
{
    switch (Item)
    {
    // Item 1 is the one sum that mixes both counter arrays: it adds the counts the score sheet
    // shows as item 6 of side kind 1 and item 7 of side kind 2.
    case 1: return C.A[7] + C.B[8];
    case 2: return C.A[1];
    case 3: return C.A[2];
    case 4: return C.B[1];
    case 5: return C.A[4];
    case 6: return C.A[3];
    default: return 0;
    }
}
} // namespace

int32_t GetSlotValueDifference(int32_t Slot)
{
    const VersusPlayerRecord* Record = SlotRecord(Slot);
    return Record ? Record->Values[1] - Record->Values[0] : 0;
}

int32_t GetSlotValue2(int32_t Slot)
{
    const VersusPlayerRecord* Record = SlotRecord(Slot);
    return Record ? Record->Values[1] : 0;
}

int32_t GetSlotComputedValue(int32_t Slot)
{
    const VersusPlayerRecord* Record = SlotRecord(Slot);
    return Record ? Record->ComputedValue : 0;
}

int32_t GetSlotValue3(int32_t Slot)
{
    const VersusPlayerRecord* Record = SlotRecord(Slot);
    return Record ? Record->Values[2] : 0;
}

int32_t GetSlotScoreColumn(int32_t Slot, int32_t Column)
{
    const VersusPlayerRecord* Record = SlotRecord(Slot);
    if (!Record)
        return 0;
    switch (Column)
    {
    case 0: return Record->Level;
    case 1: return GetSlotValueDifference(Slot);
    case 2: return GetSlotValue2(Slot);
    case 3: return GetSlotComputedValue(Slot);
    case 4: return GetSlotValue3(Slot);
    case 5: return Record->Counters.TotalA;
    case 6: return Record->Counters.TotalB;
    case 7: return Record->Counters.TotalC;
    default: return 0;
    }
}

int32_t GetSideTotal(int32_t Local, int32_t Item)
{
    VersusMenuFlow* Flow = VersusMenuFlow::Get();
    const VersusPlayerRecord* Me = Flow ? Flow->GetLocalPlayer() : nullptr;
    if (!Me)
        return 0;
    const bool Own = Local == 1;
    if (Item == 0)
    {
        // Each of the two objectives the local player has not done counts for the other side, so
        // the two answers add up to 2: one flag set gives 1 to 1, both set give 2 to 0.
        const int32_t Done = (Me->Counters.ObjectiveA != 0 ? 1 : 0) + (Me->Counters.ObjectiveB != 0 ? 1 : 0);
        return Own ? Done : 2 - Done;
    }
    // The own side's time comes from the local record itself. For the other side the loop below
    // takes the time of the first occupied slot found there.
    if (Item == 7 && Own)
        return SideTime(Me->Counters);
    if (Item < 1 || Item > 7)
        return 0;
    const bool ByTeam = Flow->LobbyKind == 3;
    int32_t Sum = 0;
    for (const VersusPlayerRecord& Player : Flow->Players)
    {
        if (Player.Identity == 0)
            continue;
        // Lobby kind 3 tells the sides apart by team id, the other kinds by the Side field. The
        // local player's own record is part of the sum for its side.
        const bool SameSide = ByTeam ? Player.TeamId == Me->TeamId : Player.Side == Me->Side;
        if (SameSide != Own)
            continue;
        if (Item == 7)
            return SideTime(Player.Counters);
        Sum += CounterSum(Player.Counters, Item);
    }
    return Item == 7 ? 0 : Sum;
}

int32_t CompareSides(int32_t Count)
{
    // With Count 2, a difference in item 0 or 1 gives 2, and a difference in item 2 alone gives 1.
    // The loop stops at 7 because GetSideTotal answers 0 for both sides beyond that item.
    for (int32_t Item = 0; Item < Count && Item <= 7; ++Item)
        if (GetSideTotal(1, Item) != GetSideTotal(0, Item))
            return 2;
    return GetSideTotal(1, Count) != GetSideTotal(0, Count) ? 1 : 0;
}

// ---------------------------------------------------------------------------
// Team match scores.

namespace
{
// The team statistics' match when there is a valid local team; Index is
// the statistics' team (0 first, 1 second) that answers for Local.
const FMenuTeamMatchStats* TeamMatchFor(int32_t Local, int32_t& Index)
{
    const FMenuTeamMatchStats* Match = GStats ? GStats->TeamMatch() : nullptr;
    const LiveOnlineServices* Services = GetLiveServices();
    if (!Match || !Services || !Services->Teams.isValid())
        return nullptr;
    const uint32_t* Own = Services->Teams.Team.IdWords;
    // Both identity words must match. If the first team is the local one, Local 1 gives index 0
    // and Local 0 gives index 1; if it is not, the two swap. Index is set only when a match is
    // returned.
    const int32_t FirstIsLocal = Match->TeamIds[0][0] == Own[0] && Match->TeamIds[0][1] == Own[1] ? 1 : 0;
    Index = Local == FirstIsLocal ? 0 : 1;
    return Match;
}

// The end of game's outcome as the asked team sees it: won and lost swap
// for the other team.
int32_t OutcomeFor(const FMenuManagerBase& Manager, int32_t Local)
{
    const int32_t Outcome = Manager.EndOfGameAnswer;
    // 3 - Outcome turns 1 into 2 and 2 into 1, while 3, an even game, is the same for both teams.
    if (Local == 0 && (Outcome == 1 || Outcome == 2))
        return 3 - Outcome;
    return Outcome;
}

int32_t TeamBonus(const FMenuTeamMatchStats& Match, int32_t Index, int32_t Outcome)
{
    switch (Outcome)
    {
    case 1: return Match.WinBonus[Index];
    case 2: return Match.LossBonus[Index];
    case 3: return 0;
    default: return Outcome - 3;
    }
}
} // namespace

int32_t GetTeamMatchScore(int32_t Local)
{
    int32_t Index = 0;
    const FMenuTeamMatchStats* Match = TeamMatchFor(Local, Index);
    return Match ? Match->Scores[Index] : 0;
}

int32_t GetTeamMatchBonus(const FMenuManagerBase& Manager, int32_t Local)
{
    int32_t Index = 0;
    const FMenuTeamMatchStats* Match = TeamMatchFor(Local, Index);
    return Match ? TeamBonus(*Match, Index, OutcomeFor(Manager, Local)) : 0;
}

int32_t GetTeamMatchResultScore(const FMenuManagerBase& Manager, int32_t Local)
{
    int32_t Index = 0;
    const FMenuTeamMatchStats* Match = TeamMatchFor(Local, Index);
    if (!Match)
        return 0;
    const int32_t Outcome = OutcomeFor(Manager, Local);
    // Without a decided outcome the score is not added at all: an answer of 0 gives -3, the same
    // value TeamBonus gives for it.
    if (Outcome < 1 || Outcome > 3)
        return Outcome - 3;
    return Match->Scores[Index] + TeamBonus(*Match, Index, Outcome);
}

int32_t GetTeamMatchScoreLevel(const FMenuManagerBase& Manager, int32_t Local)
{
    int32_t Index = 0;
    // The index is not needed here; the call checks that there is a match, which also proves that
    // GStats is not null for the line below.
    if (!TeamMatchFor(Local, Index))
        return 0;
    return GStats->TeamScoreLevel(GetTeamMatchResultScore(Manager, Local));
}

// ---------------------------------------------------------------------------
// Boards.

int32_t BoardIdOfChallengeIndex(int32_t Index)
{
    if (Index < 0 || Index >= ChallengeBoardCount)
        return -1;
    // Indices 0 and 1 share board 0; from 2 on each index has its own board, so 2 gives 70 and 5
    // gives 73.
    return Index < 2 ? 0 : 70 + Index - 2;
}

int32_t GetBoardIdForChallenge(const FMenuManagerBase& Manager)
{
    const VersusMenuFlow* Flow = VersusMenuFlow::Get();
    if (!Flow)
        return -1;
    // Counter A is lowered by one before it becomes an index, counter B is used as it stands. A
    // counter A of 0 therefore gives index -1 and no board.
    return BoardIdOfChallengeIndex(Manager.UseSessionChallenge ? Flow->ChallengeCounterB : Flow->ChallengeCounterA - 1);
}

int32_t GetBoardSource()
{
    // Callers rely on this test: a source other than 0 means GStats is set, so GetBoardState and
    // FindLocalRow use it without checking again.
    if (!GStats)
        return 0;
    switch (GetSessionMode())
    {
    case 1:
    {
        const VersusMenuFlow* Flow = VersusMenuFlow::Get();
        if (Flow && Flow->LobbyKind == 3)
            return GStats->TeamState() == 0 ? 1 : 0;
        return 2;
    }
    case 2: return 3;
    default: return 0;
    }
}

int32_t GetBoardState()
{
    // The answer is 3 without a board. For the general and challenge boards it is 2 while a read
    // is running and 1 otherwise.
    switch (const int32_t Source = GetBoardSource())
    {
    case 0: return 3;
    case 1:
    {
        const int32_t State = GStats->TeamState();
        return State >= 0 && State <= 2 ? State + 1 : 3;
    }
    default: return Source && GStats->IsReadPending() ? 2 : 1;
    }
}

int32_t GetBoardRowRank(FMenuManagerBase& Manager, int32_t Row)
{
    const FMenuBoardRow* Entry = ShownRow(Manager, Row);
    // -1 is the mark for a missing row, and HasBoardRow depends on it.
    return Entry ? Entry->Rank : -1;
}

int32_t GetBoardRowScore(FMenuManagerBase& Manager, int32_t Row)
{
    const FMenuBoardRow* Entry = ShownRow(Manager, Row);
    return Entry ? Entry->Score : -1;
}

FString GetBoardRowName(FMenuManagerBase& Manager, int32_t Row)
{
    if (GetBoardSource() == 0)
        return FString::FromFormat(u"Player %i", Row);
    const FMenuBoardRow* Entry = ShownRow(Manager, Row);
    return Entry ? Entry->Name : FString(u"-");
}

int32_t HasBoardRow(FMenuManagerBase& Manager, int32_t Row)
{
    if (Row == -1)
        Row = Manager.BoardSelectedRow;
    return GetBoardRowRank(Manager, Row) != -1 ? 1 : 0;
}

int32_t FindLocalRow(FMenuManagerBase& Manager)
{
    const int32_t Source = GetBoardSource();
    FMenuBoardList* List = ListOf(Manager, Source);
    if (!List)
        return -1;
    // The row is matched by account name, not by identity. The index counts from the start of the
    // list, not from FriendsOffset.
    const FString Name = GStats->LocalAccountName();
    for (int32_t I = 0; I < List->Rows.Num(); ++I)
        if (List->Rows[I].Name == Name)
            return I;
    return -1;
}

void ReleaseIdleBoardStats()
{
    if (GStats && !GStats->IsReadPending())
        GStats->CancelPendingTask();
}

void FinishBoardRequest(FMenuManagerBase& Manager, int32_t Result)
{
    // Result and phase are settled before the command completes, so code run by the completion
    // sees the request as ended. Only result 0 is passed on as success; the detailed code stays in
    // BoardResult.
    Manager.BoardResult = Result;
    Manager.BoardPhase = 0;
    Manager.CompleteCommandCopy(Manager.PendingBoardRequest, Result == 0 ? 1 : 0);
}

void RequestBoard(FMenuManagerBase& Manager, const FMenuRequest& Request)
{
    // The challenge list mode forces the challenge board whatever the session mode says.
    const int32_t Source = Manager.ChallengeListMode ? 3 : GetBoardSource();
    // The team ranking (source 1) has no reader in this build either.
    FMenuBoardList* List = BeginOnList(Manager, Request, Source);
    if (!List)
        return;
    const bool Friends = Manager.BoardFriends == 1;
    // A friends read takes three steps: phase 4 reads the friends, RequestBoardAroundMe then asks
    // for the local row in phase 5, and AddLocalPlayerToFriendsBoard merges it. The rows are
    // emptied first so that an older list is not shown as the friends' one.
    auto ReadFriends = [&]
    {
        Manager.BoardPhase = 4;
        List->FriendsOffset = 0;
        List->Rows.Empty();
        GStats->ReadFriendsRows(BoardIdOf(Manager, Source));
    };
    if (Manager.BoardAroundMe == 0)
    {
        GStats->CancelPendingTask();
        if (Friends)
            ReadFriends();
        else
        {
            Manager.BoardPhase = 1;
            List->FirstRank = 1;
            ReadPage(Manager, Source, *List);
        }
        return;
    }
    Manager.BoardSelectedRow = -1;
    if (!Friends)
    {
        // The local player's rank must be known before a page around it can be read. Phase 3 makes
        // the answer continue in RequestPageNearMyRank, which starts the second read.
        Manager.BoardPhase = 3;
        GStats->CancelPendingTask();
        ReadLocalRow(Manager, Source);
        return;
    }
    // An offset of -1 means the friends rows have to be read first. With another offset the rows
    // already held are searched and the request ends at once, without an online read.
    if (List->FriendsOffset == -1)
    {
        GStats->CancelPendingTask();
        ReadFriends();
        return;
    }
    const uint64_t Local = GStats->LocalIdentity();
    for (int32_t K = 0; K < List->Rows.Num(); ++K)
        if (List->Rows[K].Identity == Local)
        {
            // Puts the local player in the middle of the page: entry 7 with a page size of 10
            // gives offset 2, while entry 3 gives -2 and is raised to 0.
            const int32_t Offset = K - List->PageSize / 2;
            List->FriendsOffset = Offset > 0 ? Offset : 0;
            FinishBoardRequest(Manager, 0);
            return;
        }
    FinishBoardRequest(Manager, 1);
}

void RequestPageNearMyRank(FMenuManagerBase& Manager, const FMenuRequest& Request)
{
    const int32_t Source = GetBoardSource();
    FMenuBoardList* List = BeginOnList(Manager, Request, Source);
    if (!List)
        return;
    // The reply holds the local row alone, so for a moment the list has at most that row; the page
    // read below refills it.
    TakeRows(*List);
    if (List->Rows.Num() && List->Rows[0].Identity == GStats->LocalIdentity() && List->Rows[0].Rank != 0)
    {
        Manager.BoardPhase = 1;
        // With a page size of 10, rank 48 starts the page at 43, and rank 3 would give -2 and
        // starts at 1, as ranks count from 1. Phase 1 then lets the next answer finish the
        // request.
        const int32_t First = List->Rows[0].Rank - List->PageSize / 2;
        List->FirstRank = First > 0 ? First : 1;
        GStats->CancelPendingTask();
        ReadPage(Manager, Source, *List);
        return;
    }
    GStats->ReleaseResults();
    FinishBoardRequest(Manager, 1);
}

void RequestBoardAroundMe(FMenuManagerBase& Manager, const FMenuRequest& Request)
{
    const int32_t Source = GetBoardSource();
    FMenuBoardList* List = BeginOnList(Manager, Request, Source);
    if (!List)
        return;
    // The friends rows must be copied out before the read of the local row starts, since its
    // answer takes their place in the statistics.
    TakeRows(*List);
    if (List->Rows.Num() == 0)
    {
        FinishBoardRequest(Manager, 4);
        return;
    }
    Manager.BoardPhase = 5;
    GStats->CancelPendingTask();
    ReadLocalRow(Manager, Source);
}

void AddLocalPlayerToFriendsBoard(FMenuManagerBase& Manager, const FMenuRequest& Request)
{
    FMenuBoardList* List = BeginOnList(Manager, Request, GetBoardSource());
    if (!List)
        return;
    // TakeRows must not be called here: it would replace the friends rows with the single local
    // row. An unranked local player is left out and the request still ends with 0.
    if (const FMenuBoardRow* Local = LocalFirstResult())
    {
        const FMenuBoardRow Copy = *Local;
        // The row goes before the first entry with a strictly higher rank number, so it follows
        // entries of equal rank: rank 8 among 3, 8, 20 lands at index 2. With no such entry it
        // goes to the end.
        int32_t At = List->Rows.Num();
        for (int32_t I = 0; I < List->Rows.Num(); ++I)
            if (List->Rows[I].Rank > Copy.Rank)
            {
                At = I;
                break;
            }
        List->Rows.InsertItem(Copy, At);
    }
    GStats->ReleaseResults();
    FinishBoardRequest(Manager, 0);
}

void PageBoard(FMenuManagerBase& Manager, const FMenuRequest& Request)
{
    const int32_t Source = GetBoardSource();
    FMenuBoardList* List = GStats ? ListOf(Manager, Source) : nullptr;
    if (!List)
    {
        Begin(Manager, Request);
        FailNoBoard(Manager);
        return;
    }
    const bool Forward = Request.Param1 > 0;
    if (Manager.BoardFriends == 1)
    {
        Begin(Manager, Request);
        // The order of the two limits matters: for an empty list the first one gives -1, which the
        // second raises to 0. With 25 rows and a page size of 10, paging forward from 20 gives 30
        // and is cut to 24.
        List->FriendsOffset += Forward ? List->PageSize : -List->PageSize;
        if (List->FriendsOffset >= List->Rows.Num())
            List->FriendsOffset = List->Rows.Num() - 1;
        if (List->FriendsOffset < 0)
            List->FriendsOffset = 0;
        FinishBoardRequest(Manager, 0);
        return;
    }
    Begin(Manager, Request);
    Manager.BoardPhase = 2;
    List->FirstRank += Forward ? List->PageSize : -List->PageSize;
    if (List->FirstRank <= 0)
        List->FirstRank = 1;
    TakeRows(*List);
    // The count belongs to the last board read, so it is taken before the new read starts. With 95
    // rows, paging forward from 91 by 10 gives 101 and is cut to 95; a count of 0 returns to rank
    // 1.
    const int32_t Count = GStats->BoardRowCount();
    if (Count == 0)
        List->FirstRank = 1;
    else if (List->FirstRank > Count)
        List->FirstRank = Count;
    GStats->CancelPendingTask();
    ReadPage(Manager, Source, *List);
}

// ---------------------------------------------------------------------------
// The dispatch points.

void RunBoardAction(FMenuManagerBase& Manager, int32_t Action, FMenuRequest& Request)
{
    if (Action == 66)
        RequestBoard(Manager, Request);
    else if (Action == 67)
        PageBoard(Manager, Request);
}

void HandleBoardEvent(FMenuManagerBase& Manager, int32_t Code)
{
    // Copied because the follow-up steps write to PendingBoardRequest in Begin; a reference would
    // have them assign the member to itself.
    const FMenuRequest Request = Manager.PendingBoardRequest;
    switch (Code)
    {
    case 36:
        // The phase tells which read was answered. Phases 1 and 2 were the final page, 3 leads to
        // a page read in phase 1, 4 leads to 5, and 5 merges and ends. In phase 0 no request waits
        // and the event is ignored.
        switch (Manager.BoardPhase)
        {
        case 1:
        case 2: FinishBoardRequest(Manager, 0); break;
        case 3: RequestPageNearMyRank(Manager, Request); break;
        case 4: RequestBoardAroundMe(Manager, Request); break;
        case 5: AddLocalPlayerToFriendsBoard(Manager, Request); break;
        default: break;
        }
        break;
    case 34:
        if (Manager.BoardPhase == 1 || Manager.BoardPhase == 2)
            FinishBoardRequest(Manager, 0);
        break;
    // Unlike the codes around it, this one ends the request in whatever phase it is.
    case 37: FinishBoardRequest(Manager, 3); break;
    case 40:
        // Code 4 is reported only for a first page or a friends read. In the other phases the
        // event changes nothing and the request stays open.
        if (Manager.BoardPhase == 1 || Manager.BoardPhase == 4)
            FinishBoardRequest(Manager, 4);
        break;
    default: break;
    }
}
