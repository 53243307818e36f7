// The menu variables 0 to 156: get, test, read and set. Most answer from the
// versus flow and the online layer; the glue modules (messages, friends and
// teams, the challenge and progression pages) answer their own ids. A few
// ids whose query nothing names answer 0 and their set reports failure.

#include "menus/glue/MenuVariables.h"

#include "engine/input/PlayerProfile.h"
#include "menus/glue/MenuFriendsTeams.h"
#include "menus/glue/MenuLobbyBoards.h"
#include "menus/glue/MenuMapList.h"
#include "menus/glue/MenuMessages.h"
#include "menus/glue/MenuPageVariables.h"
#include "menus/glue/MenuProfilePages.h"
#include "menus/glue/MenuProgressNotices.h"
#include "menus/glue/MenuProgressionPages.h"

#include "Live/Live.h"
#include "Live/LiveOnlineServices.h"
#include "Live/VersusMenuFlow.h"
#include "menus/manager/MenuManagerBase.h"

#include <array>
#include <utility>

namespace
{
enum class EVariableOp
{
    Get,
    Test,
    Read,
};

constexpr int32_t SlotNone = 6;

int32_t Flag(bool Value)
{
    return Value ? 1 : 0;
}

// A flow side word as the menus number it: 0 gives 3, 1 and 2 stay, other 0.
int32_t SideValue(int32_t Side)
{
    switch (Side)
    {
    case 0: return 3;
    case 1: return 1;
    case 2: return 2;
    default: return 0;
    }
}

bool IsPresent(const VersusPlayerRecord* Record)
{
    return Record && Record->Identity != 0;
}

int32_t CountNamedPlayers(VersusMenuFlow* Flow)
{
    int32_t Count = 0;
    if (Flow)
        for (int32_t I = 0; I < VersusMenuFlow::PlayerCount; ++I)
        {
            const VersusPlayerRecord* Record = Flow->GetSlot(I);
            Count += IsPresent(Record) && (Record->Flags & VersusPlayerRecord::FlagNameKnown) ? 1 : 0;
        }
    return Count;
}

int32_t FlagByte(const VersusPlayerRecord* Record, uint8_t Bit)
{
    return Record && (Record->Flags2 & Bit) ? 1 : 0;
}

// The ids whose query the pages do not name (or, for 44, 45, 67 and 120,
// whose arguments or snapshot they do not give) and 84, whose friend count
// the online layer does not keep: known, answering 0.
constexpr int32_t PendingGlueIds[] = {44, 45, 46, 50, 67, 76, 84, 109, 110, 115, 120};
constexpr int32_t VariableCount = 157;

// The ids no operation knows.
constexpr int32_t UnknownIds[] = {21, 40, 96, 129, 137, 138, 145, 146, 147, 148, 149};

// Who answers a variable: nobody, one of the glue modules, the pending
// fallback or the switch below.
enum class EVariableRoute : uint8_t
{
    Values,
    Unknown,
    Messages,
    FriendsTeams,
    Pages,
    Pending,
};

// The route of every id, made once at compile time, so that a query costs
// one load and one dispatch instead of asking each module in turn. Where
// lists overlap the first one wins, in the order the modules were asked.
struct FRouteTable
{
    EVariableRoute Route[VariableCount] = {};
    constexpr FRouteTable()
    {
        const auto Claim = [this](const auto& Ids, EVariableRoute Owner)
        {
            for (int32_t Id : Ids)
                if (Route[Id] == EVariableRoute::Values)
                    Route[Id] = Owner;
        };
        Claim(UnknownIds, EVariableRoute::Unknown);
        Claim(MessageVariableIds, EVariableRoute::Messages);
        Claim(FriendTeamVariableIds, EVariableRoute::FriendsTeams);
        Claim(PageVariableIds, EVariableRoute::Pages);
        Claim(PendingGlueIds, EVariableRoute::Pending);
    }
};
constexpr FRouteTable RouteTable;
} // namespace

// ---------------------------------------------------------------------------
// The named functions.

int32_t GetNetworkMode()
{
    const Live* Layer = Live::Get();
    if (!Layer)
        return 0;
    return Layer->NetworkMode == NETWORK_MODE_ONLINE ? 2 : Layer->NetworkMode == NETWORK_MODE_LAN ? 1 : 0;
}

int32_t GetMatchType()
{
    VersusMenuFlow* Flow = VersusMenuFlow::Get();
    return !Flow ? 0 : Flow->ActiveSession().Type == 0 ? 2 : 1;
}

int32_t GetSessionMode()
{
    VersusMenuFlow* Flow = VersusMenuFlow::Get();
    return !Flow ? 0 : Flow->ActiveSession().Mode == 1 ? 2 : 1;
}

int32_t GetSignInState()
{
    const Live* Layer = Live::Get();
    if (!Layer)
        return 4;
    switch (Layer->Signin.State)
    {
    case LIVE_SIGNIN_LOCAL: return 1;
    case LIVE_SIGNIN_ONLINE: return Layer->Signin.Privileged ? 2 : 3;
    default: return 0;
    }
}

VersusPlayerRecord* GetPlayerSlot(const FMenuManagerBase& Manager, int32_t Slot)
{
    if (Slot == SlotNone || Slot == -1)
        Slot = Manager.SelectedSlot;
    VersusMenuFlow* Flow = VersusMenuFlow::Get();
    return Flow ? Flow->GetSlot(Slot) : nullptr;
}

VersusPlayerRecord* GetTeamSlot(const FMenuManagerBase& Manager, int32_t Slot)
{
    if (Slot == SlotNone || Slot == -1)
        Slot = Manager.SelectedTeamSlot;
    VersusMenuFlow* Flow = VersusMenuFlow::Get();
    if (!Flow || Slot < 0 || Slot > 5)
        return nullptr;
    if (Slot == 0)
    {
        for (int32_t I = 0; I < VersusMenuFlow::PlayerCount; ++I)
            if (VersusPlayerRecord* Record = Flow->GetSlot(I);
                IsPresent(Record) && (Record->Flags2 & VersusPlayerRecord::Flag2Leader))
                return Record;
        return nullptr;
    }
    // The n-th slot, counted from 1, among those that hold no leader.
    int32_t Seen = 0;
    for (int32_t I = 0; I < VersusMenuFlow::PlayerCount; ++I)
    {
        VersusPlayerRecord* Record = Flow->GetSlot(I);
        if (Record && (Record->Flags2 & VersusPlayerRecord::Flag2Leader))
            continue;
        if (++Seen == Slot)
            return IsPresent(Record) ? Record : nullptr;
    }
    return nullptr;
}

int32_t FindPlayerSlot(const FMenuManagerBase& Manager, const VersusPlayerRecord* Record)
{
    for (int32_t I = 0; I < VersusMenuFlow::PlayerCount; ++I)
        if (Record && GetPlayerSlot(Manager, I) == Record)
            return I;
    return SlotNone;
}

int32_t GetPlayerSlotState(const FMenuManagerBase& Manager, int32_t Slot)
{
    const VersusPlayerRecord* Record = GetPlayerSlot(Manager, Slot);
    if (!IsPresent(Record))
        return 0;
    if (!(Record->Flags & VersusPlayerRecord::FlagNameKnown))
    {
        if (Record->Flags & (VersusPlayerRecord::FlagConnectingB | VersusPlayerRecord::FlagConnectingC))
            return 2;
        return Record->Flags & VersusPlayerRecord::FlagConnectingA ? 1 : 0;
    }
    VersusMenuFlow* Flow = VersusMenuFlow::Get();
    const bool Local = Flow && Flow->GetLocalPlayer() == Record;
    return (Local ? 4 : 3) + (Record->Ready ? 2 : 0);
}

int32_t GetLobbyState(FMenuManagerBase& Manager)
{
    VersusMenuFlow* Flow = VersusMenuFlow::Get();
    if (!Flow)
        return 9;
    static constexpr int32_t States[] = {0, 1, 2, 7, 8, 4, 4, 3, 5, 5, 6};
    const int32_t Word = Flow->LobbyState;
    Manager.VarWord124 = Word == 0 || Word == 4 || Word == 7 ? 1 : 0;
    return Word >= 0 && Word <= 10 ? States[Word] : 9;
}

// ---------------------------------------------------------------------------
// Values.

namespace
{
int32_t AllReady()
{
    VersusMenuFlow* Flow = VersusMenuFlow::Get();
    const VersusPlayerRecord* Local = Flow ? Flow->GetLocalPlayer() : nullptr;
    if (Flow && Flow->ActiveSession().Type == 0)
    {
        for (int32_t I = 0; I < VersusMenuFlow::PlayerCount; ++I)
        {
            const VersusPlayerRecord* Record = Flow->GetSlot(I);
            if (!IsPresent(Record) || (Record != Local && !Record->Ready))
                return 0;
        }
        return 1;
    }
    if (Flow)
        for (int32_t I = 0; I < VersusMenuFlow::PlayerCount; ++I)
            if (const VersusPlayerRecord* Record = Flow->GetSlot(I);
                IsPresent(Record) && Record != Local && !Record->Ready)
                return 0;
    return 1;
}

int32_t SelectedServerField(const FMenuManagerBase& Manager, int32_t Field)
{
    VersusMenuFlow* Flow = VersusMenuFlow::Get();
    if (!Flow || Manager.SelectedServer < 0 || Manager.SelectedServer >= int32_t(Flow->Servers.size()))
        return -1;
    const VersusServerRow& Row = Flow->Servers[size_t(Manager.SelectedServer)];
    switch (Field)
    {
    // A challenge session's map comes from the challenge's definition
    // through the map registry, which answers no map in this build.
    case 0: return GetSessionMode() == 2 ? -1 : Row.MapKey();
    case 1: return Row.ChallengeNumber();
    case 2: return Row.Words[15];
    case 3: return Row.Words[1];
    case 4: return Row.Words[6];
    case 5: return Row.Words[5];
    default: return -1;
    }
}

// The value of a variable for an operation; false when the id is not known
// to it.
//
// Written once for every id: Id is a constant in each copy, so the routing
// and the switches below fold away and a copy holds only its own id's
// work. The copies stand in a table by id (ValueTable), which a query
// reaches with one indexed call.
template <int32_t Id>
[[gnu::always_inline]] inline bool VariableValueOf(FMenuManagerBase& Manager, int32_t Arg, EVariableOp Op, int32_t& Out)
{
    constexpr EVariableRoute Route = RouteTable.Route[Id];
    if constexpr (Route == EVariableRoute::Unknown)
        return false;
    if (Op == EVariableOp::Read && (Id == 0 || Id == 30 || Id == 134))
        return false;
    // The option pages' state queries: the test (and for 100 and 123 the
    // read) ask the page for the row Arg; the get answers the table's value.
    if (Op != EVariableOp::Get)
        switch (Id)
        {
        case 72:
            if (Op == EVariableOp::Test)
                return (Out = GetAccountOptionState(Arg), true);
            break;
        case 74:
            if (Op == EVariableOp::Test)
                return (Out = GetSoundOptionState(Arg), true);
            break;
        case 100: return (Out = GetProfileOptionState(Arg), true);
        case 123: return (Out = GetSoundOptionState(Arg), true);
        default: break;
        }
    switch (Route)
    {
    case EVariableRoute::Messages: return GetMessageVariable(Manager, Id, Out);
    case EVariableRoute::FriendsTeams: return GetFriendTeamVariable(Manager, Id, Arg, Out);
    case EVariableRoute::Pages: return GetPageVariable(Manager, Id, Arg, Op == EVariableOp::Test, Out);
    case EVariableRoute::Pending: Out = 0; return true;
    default: break;
    }
    VersusMenuFlow* Flow = VersusMenuFlow::Get();
    // The local player is looked up only by the ids that read it.
    const auto LocalPlayer = [Flow] { return Flow ? Flow->GetLocalPlayer() : nullptr; };
    switch (Id)
    {
    case 1: Out = GetNetworkMode(); break;
    case 2: Out = GetMatchType(); break;
    case 3: Out = GetSelectedMapKey(); break;
    case 4:
    {
        static constexpr int32_t Phases[] = {3, 1, 2};
        Out = Flow && Flow->PhaseWord >= 0 && Flow->PhaseWord <= 2 ? Phases[Flow->PhaseWord] : 0;
        break;
    }
    case 5: Out = Flow && Flow->LobbyKind >= 1 && Flow->LobbyKind <= 3 ? Flow->LobbyKind : 0; break;
    case 7: Out = Flag(!Flow || CountNamedPlayers(Flow) > (GetSessionMode() == 1 ? 2 : 5)); break;
    case 9: Out = GetSessionMode(); break;
    case 10: Out = GetSignInState(); break;
    case 11: Out = Manager.FlowState == 2 ? 1 : Manager.FlowState == 4 ? 2 : Manager.FlowState == 6 ? 3 : 0; break;
    case 12: Out = Manager.FlowState == 5 ? 0 : Manager.FlowState == 6 ? 1 : 2; break;
    case 13: Out = Flow ? int32_t(Flow->OptionWord & 1) : 0; break;
    case 14: Out = GetPlayerSlotState(Manager, Arg); break;
    case 15:
        Out = Arg == -1 && Op != EVariableOp::Read
                  ? FlagByte(LocalPlayer(), VersusPlayerRecord::Flag2Leader)
                  : FlagByte(GetPlayerSlot(Manager, Arg), VersusPlayerRecord::Flag2Leader);
        break;
    case 16: Out = FlagByte(GetPlayerSlot(Manager, Arg), VersusPlayerRecord::Flag2Bit6); break;
    case 17:
    {
        const VersusPlayerRecord* Local = LocalPlayer();
        Out = Local ? Local->Ready : 0;
        break;
    }
    case 18: Out = AllReady(); break;
    case 19: Out = Flag(Manager.SelectedSlot == Arg); break;
    case 20:
    {
        const VersusPlayerRecord* Local = LocalPlayer();
        Out = Flag(Local && GetPlayerSlot(Manager, Arg) == Local);
        break;
    }
    case 22: Out = FlagByte(GetTeamSlot(Manager, Arg), VersusPlayerRecord::Flag2Bit6); break;
    case 23:
    {
        const VersusPlayerRecord* Record = GetTeamSlot(Manager, Arg);
        Out = Record ? SideValue(Record->Side) : 0;
        break;
    }
    case 24: Out = Flag(CountNamedPlayers(Flow) > 2); break;
    case 25: Out = Flag(Manager.SelectedTeamSlot == Arg); break;
    case 26:
    {
        const VersusPlayerRecord* Local = LocalPlayer();
        Out = Flag(Local && GetTeamSlot(Manager, Arg) == Local);
        break;
    }
    case 27: Out = GetLobbyState(Manager); break;
    case 28: Out = GetEndOfGameResult(Manager); break;
    case 29: Out = Manager.VarWord29; break;
    case 30: Out = Manager.VarWord30; break;
    case 31: Out = Flag(Manager.SelectedServer == Arg); break;
    case 32:
        Out = Manager.VarWord32;
        Manager.VarWord32 = 0;
        break;
    case 33: Out = Flag(Manager.TeamMemberIndex == Arg); break;
    case 34: Out = Manager.TeamEditMode; break;
    case 39: Out = Flag(Manager.TeamListIndex == Arg); break;
    case 41: Out = Manager.TeamResult; break;
    case 51: Out = Manager.FlowState == 13 ? 1 : Manager.FlowState == 14 ? 0 : 2; break;
    case 52:
    {
        int32_t Slot = Arg;
        if (Arg == -1 && Op != EVariableOp::Read)
        {
            const VersusPlayerRecord* Local = LocalPlayer();
            Slot = Local && Local->Side == 2 ? 3 : 0;
        }
        const VersusPlayerRecord* Record = GetPlayerSlot(Manager, Slot);
        Out = Record ? SideValue(Record->Side) : 0;
        break;
    }
    case 53: Out = Flag(Flow && !Flow->Servers.empty()); break;
    case 54:
    {
        const int32_t Row = Arg == 0 ? Manager.SelectedServer : Arg > 0 ? Arg - 1 : -1;
        Out = Flow && Row >= 0 && Row < int32_t(Flow->Servers.size()) ? Flow->Servers[size_t(Row)].Flags : 0;
        break;
    }
    case 55: Out = SelectedServerField(Manager, Arg); break;
    case 56: Out = FlagByte(GetPlayerSlot(Manager, Arg), VersusPlayerRecord::Flag2SideLocked); break;
    case 57: Out = Manager.GetModeColumns(); break;
    case 59: Out = Manager.InGame; break;
    case 60: Out = Manager.PopupReason; break;
    case 68: Out = Manager.KeyCaptureActive; break;
    case 70: Out = -1; break;
    case 71:
    {
        const UPlayerProfile* Profile = GetCurrentPlayerProfile();
        Out = Profile ? Profile->KeyColumn : 0;
        break;
    }
    // The leaderboard options; the board itself belongs to the online
    // statistics, which this build does not offer.
    case 90: Out = Manager.BoardMode; break;
    case 93: Out = Manager.BoardAroundMe; break;
    case 94: Out = Manager.BoardFriends; break;
    case 97: Out = Manager.BoardSelectedRow; break;
    case 75: Out = HasNewContent(); break;
    case 77: Out = GetRankStep(); break;
    case 80: Out = IsNewChallengeRecord(Manager, -1); break;
    case 81: Out = IsChallengeRecordKnown(-1); break;
    // The lobby slots and the end-of-game sheet.
    case 78: Out = IsSlotOccupied(Arg); break;
    case 140: Out = HasBoardRow(Manager, Arg); break;
    case 143: Out = CompareSides(Arg); break;
    case 144: Out = GetScoreSheetValue(Manager, 18, Arg); break;
    case 125: Out = Manager.BoardResult; break;
    // The progression value of slider 100 belongs to the progression page,
    // not built yet.
    case 100: Out = 0; break;
    case 105: Out = CanSignInAutomatically(); break;
    case 130: Out = MapListHasEntry(GetMenuMapRegistry(), GetSelectedMapKey()); break;
    case 155: Out = IsSoundOptionAvailable(Arg); break;
    case 72:
    case 74:
    case 117:
    case 123: Out = 0; break;
    case 79: Out = Manager.VarWord79; break;
    case 82: Out = Flow ? int32_t(Flow->StateFlags & 0x20000) : 0; break;
    case 92:
    case 107:
    case 142: Out = 1; break;
    case 101: Out = Flag(Manager.TeamSecondIndex == Arg); break;
    case 104: Out = Flag(Flow && (Flow->OptionWord & 0xE) != 0); break;
    case 114: Out = Flow ? Flow->LobbyCount : 0; break;
    case 116: Out = Manager.VarWord116; break;
    case 121: Out = Flag(Manager.SelectedSlotB == Arg); break;
    case 122: Out = Flag(Manager.SelectedTeamSlotB == Arg); break;
    case 124: Out = Manager.VarWord124; break;
    case 127:
    {
        const Live* Layer = Live::Get();
        Out = Layer ? Layer->AccountState : 0;
        break;
    }
    case 133:
    {
        const int32_t Mode = GetNetworkMode();
        const int32_t State = GetSignInState();
        Out = Flag((Mode == 2 && State == 2) || (Mode == 1 && State >= 1 && State <= 3));
        break;
    }
    case 141: Out = Manager.VarWord141; break;
    case 153: Out = CountNamedPlayers(Flow); break;
    case 91: Out = GetBoardState(); break;
    case 95: Out = HasMessageText5(Manager, Arg); break;
    // The menus keep no progress snapshot: its percentages are not valid
    // (-1), one star.
    case 118:
    case 119:
    {
        const float None[3] = {};
        const float Percent = GetCategoryPercent(None, false, Arg);
        Out = Op == EVariableOp::Read ? int32_t(Percent) : PercentToStars(Percent);
        break;
    }
    case 131: Out = int32_t(RecentPlayers::List().size()); break;
    case 151: Out = Flag(!RecentPlayers::List().empty()); break;
    case 132:
    case 152:
    {
        const LiveOnlineServices* Services = GetLiveServices();
        const int32_t Friends = Services ? int32_t(Services->Friends.Entries.size()) : 0;
        Out = Id == 132 ? Friends : Flag(Friends > 0);
        break;
    }
    default: return false;
    }
    return true;
}

using FVariableValueFn = bool (*)(FMenuManagerBase&, int32_t, EVariableOp, int32_t&);

template <size_t... Ids>
constexpr std::array<FVariableValueFn, sizeof...(Ids)> MakeValueTable(std::index_sequence<Ids...>)
{
    return {&VariableValueOf<int32_t(Ids)>...};
}

constexpr std::array<FVariableValueFn, VariableCount> ValueTable =
    MakeValueTable(std::make_index_sequence<size_t(VariableCount)>());

bool VariableValue(FMenuManagerBase& Manager, int32_t Id, int32_t Arg, EVariableOp Op, int32_t& Out)
{
    return Id >= 0 && Id < VariableCount && ValueTable[size_t(Id)](Manager, Arg, Op, Out);
}

// The test of one id, whole: the pages test variables far more often than
// they get or read them, so a test goes straight from its table entry back
// to the caller, with the id's value work inlined and no second call to
// carry the value out.
template <int32_t Id>
void TestVariableOf(FMenuManagerBase& Manager, FMenuQuery& Query)
{
    if constexpr (Id == 0)
        Query.Found = 1;
    else
    {
        int32_t Value = 0;
        Query.Found = Flag(VariableValueOf<Id>(Manager, Query.Arg, EVariableOp::Test, Value) && Value == Query.Result);
    }
}

using FVariableTestFn = void (*)(FMenuManagerBase&, FMenuQuery&);

template <size_t... Ids>
constexpr std::array<FVariableTestFn, sizeof...(Ids)> MakeTestTable(std::index_sequence<Ids...>)
{
    return {&TestVariableOf<int32_t(Ids)>...};
}

constexpr std::array<FVariableTestFn, VariableCount> TestTable =
    MakeTestTable(std::make_index_sequence<size_t(VariableCount)>());

// The flow command of a side choice.
int32_t SideCommand(int32_t Choice)
{
    switch (Choice)
    {
    case 1: return 1;
    case 2: return 2;
    case 3: return 0;
    default: break;
    }
    VersusMenuFlow* Flow = VersusMenuFlow::Get();
    const VersusPlayerRecord* Local = Flow ? Flow->GetLocalPlayer() : nullptr;
    if (!Local)
        return 0;
    if (Local->Flags2 & VersusPlayerRecord::Flag2SideLocked)
        return Local->Side;
    return Local->Side == 1 ? 2 : Local->Side == 2 ? 1 : 0;
}

void ReopenPage(FMenuManagerBase& Manager)
{
    Manager.BroadcastMenuEvent(0, -1);
    Manager.RefreshPageGroup();
}
} // namespace

// ---------------------------------------------------------------------------
// The four operations.

void FMenuManagerBase::GetMenuVariable(int32_t Id, FMenuQuery& Query)
{
    Query.Found = 0;
    if (Id == 0)
        Query.Found = 1;
    else if (int32_t Value = 0; VariableValue(*this, Id, Query.Arg, EVariableOp::Get, Value))
    {
        Query.Result = Value;
        Query.Found = 1;
    }
    ApplyVariableQuery(Id, Query);
}

void FMenuManagerBase::TestMenuVariable(FMenuQuery& Query, int32_t)
{
    if (Query.Id >= 0 && Query.Id < VariableCount)
        TestTable[size_t(Query.Id)](*this, Query);
    else
        Query.Found = 0;
}

void RunLobbyJoinCommand(FMenuManagerBase& Manager, VersusMenuFlow& Flow, int32_t Value)
{
    if (Value == 2)
    {
        Flow.JoinFlag = 1;
        Flow.ProcessCommand(0, 1);
        Manager.BoardMode = 0;
    }
    else
    {
        Flow.JoinFlag = 0;
        Flow.JoinTarget = -1;
        Flow.ProcessCommand(0, 0);
    }
}

int32_t ReadVariableValue(FMenuManagerBase& Manager, int32_t Id, int32_t Argument)
{
    int32_t Value = 0;
    return VariableValue(Manager, Id, Argument, EVariableOp::Read, Value) ? Value : 0;
}

void FMenuManagerBase::ReadMenuVariable(FMenuRequest* Request)
{
    if (!Request || Request->Kind < 1 || Request->Kind > 156)
        return;
    if (int32_t Value = 0; VariableValue(*this, Request->Kind, Request->Param1, EVariableOp::Read, Value))
        Request->Param1 = Value;
}

void FMenuManagerBase::SetMenuVariable(FMenuRequest* Request)
{
    if (!Request)
        return;
    VersusMenuFlow* Flow = VersusMenuFlow::Get();
    const int32_t Value = Request->Param1;
    int32_t Ok = 0;
    if (SetPageVariable(*this, *Request, Ok))
    {
        CompleteCommandCopy(*Request, Ok);
        return;
    }
    switch (Request->Kind)
    {
    case 1:
        SwitchNetworkMode(Value);
        Ok = 1;
        break;
    case 2:
        if (Flow)
        {
            Flow->ActiveSession().Type = Value == 2 ? 0 : 1;
            RunBackAction(3);
            Ok = 1;
        }
        break;
    case 3:
        if (Flow)
        {
            Flow->SelectedMapKey = Value;
            ReopenPage(*this);
            Ok = 1;
        }
        break;
    case 4:
    case 23:
    case 52:
        if (Flow)
        {
            Flow->ProcessCommand(0, SideCommand(Value));
            BroadcastMenuEvent(14, -1);
            RefreshPageGroup();
            Ok = 1;
        }
        break;
    case 5:
        if (Flow)
        {
            Ok = Flag(Value >= 1 && Value <= 3);
            Flow->LobbyKind = Ok ? Value : 1;
            ReopenPage(*this);
        }
        break;
    case 9:
        if (Flow)
        {
            RunLobbyJoinCommand(*this, *Flow, Value);
            Ok = 1;
        }
        break;
    case 13:
        if (Flow)
        {
            Flow->OptionWord = (Flow->OptionWord & ~1u) | (Value ? 1u : 0u);
            Flow->LobbyKind = 1;
            Flow->ProcessCommand(0, 0);
            Ok = 1;
        }
        break;
    case 17:
        if (VersusPlayerRecord* Local = Flow ? Flow->GetLocalPlayer() : nullptr)
        {
            const uint8_t Ready = Value ? 1 : 0;
            if (Local->Ready != Ready)
                Local->Changed = 1;
            Local->Ready = Ready;
            if (Ready)
                Flow->ProcessCommand(0, Local->Side);
            // The slot page opens on the first slot of the local side.
            BroadcastMenuEvent(14, Local->Side == 2 ? 3 : 0);
            RefreshPageGroup();
            Ok = 1;
        }
        break;
    case 19:
        SelectedSlot = Value;
        SelectedPlayer = GetPlayerSlot(*this, Value);
        Ok = 1;
        break;
    case 25: SelectedTeamSlot = Value; Ok = 1; break;
    case 29: VarWord29 = Value; Ok = 1; break;
    case 30: VarWord30 = Value; Ok = 1; break;
    case 31:
        SelectedServer = Value;
        ReopenPage(*this);
        Ok = 1;
        break;
    case 33: TeamMemberIndex = Value; Ok = 1; break;
    case 39: TeamListIndex = Value; Ok = 1; break;
    case 58:
        SelectMessage(*this, Value);
        Ok = 1;
        break;
    case 135: SetMessageShown(*this, Value); break;
    case 60: PopupReason = Value; break;
    case 70:
        SelectedRow = Value;
        RefreshPageGroup();
        break;
    case 79: VarWord79 = Value; break;
    case 90:
        SetBoardMode(Value);
        Ok = 1;
        break;
    case 93:
        SetBoardAroundMe(Value);
        Ok = 1;
        break;
    case 94:
        SetBoardFriends(Value);
        Ok = 1;
        break;
    case 97:
        BoardSelectedRow = Value;
        Ok = 1;
        break;
    // The pages' sliders: their handlers refresh the pages; the variable
    // reports failure.
    case 100: SetMouseSensitivityFromSlider(*this, *Request); break;
    case 123: SetVolumeFromSlider(*this, *Request); break;
    case 101: TeamSecondIndex = Value; Ok = 1; break;
    case 114:
        if (Flow)
        {
            Flow->ProcessCommand(0, Value);
            ReopenPage(*this);
            Ok = 1;
        }
        break;
    case 121:
        SelectedSlotB = Value == -1 ? SelectedSlot : Value;
        SelectedPlayerB = GetPlayerSlot(*this, SelectedSlotB);
        Ok = 1;
        break;
    case 122:
        SelectedTeamSlotB = Value == -1 ? SelectedTeamSlot : Value;
        SelectedPlayerB = GetTeamSlot(*this, SelectedTeamSlotB);
        Ok = 1;
        break;
    case 124:
        VarWord124 = Value;
        LobbyPhase = 0;
        break;
    case 129:
        // Only the page group is refreshed; no answer goes back.
        RefreshPageGroup();
        return;
    // The team requests answer through their own completion; the second
    // text's variable reports failure as well.
    case 34: BeginTeamEdit(*this, *Request); return;
    case 35: SetTeamName(*this, *Request, Request->Text); return;
    case 36: SetTeamSecondText(*this, *Request, Request->Text); break;
    default: break;
    }
    CompleteCommandCopy(*Request, Ok);
}

void FMenuManagerBase::SwitchNetworkMode(int32_t Mode)
{
    Live* Layer = Live::Get();
    VersusMenuFlow* Flow = VersusMenuFlow::Get();
    const bool ToLan = Mode == 1;
    if (!Layer)
    {
        if (ToLan && Flow)
            Flow->LanSession.Type = 1;
        return;
    }
    // A sign-in that does not suit the new mode is dropped.
    const int32_t SignIn = GetSignInState();
    if (ToLan ? SignIn != 1 && SignIn != 2 : SignIn != 2)
        Layer->Signin.State = LIVE_SIGNIN_RESTARTING;
    // The flow's lobby state belongs to the mode it was made in.
    const auto ResetFlow = [&Flow] {
        if (Flow && !Flow->KeepFlag)
            *Flow = VersusMenuFlow();
    };
    // The layer starts again from its frame step.
    const auto Restart = [Layer] {
        if (Layer->Phase <= Live::PHASE_STARTING)
            Layer->Phase = Live::PHASE_STARTING;
    };
    const bool InLan = Layer->NetworkMode == NETWORK_MODE_LAN;
    if (ToLan)
    {
        if (!InLan)
        {
            ResetFlow();
            Layer->stop();
            Layer->NetworkMode = NETWORK_MODE_LAN;
            Restart();
        }
        else if (Layer->Phase <= Live::PHASE_READY)
        {
            Layer->NetworkMode = NETWORK_MODE_LAN;
            Restart();
        }
        if (Flow)
            Flow->LanSession.Type = 1;
    }
    else if (InLan || Layer->Phase <= Live::PHASE_READY)
    {
        if (InLan)
        {
            ResetFlow();
            Layer->stop();
        }
        Layer->NetworkMode = NETWORK_MODE_ONLINE;
        Restart();
    }
    Layer->UpdateFlags[0] = 0;
    Layer->UpdateFlags[1] = 1;
}

// ---------------------------------------------------------------------------
// The leaderboard options.

void FMenuManagerBase::SetBoardMode(int32_t Value)
{
    BoardMode = Value;
    BoardAroundMe = 0;
    BoardFriends = 0;
    BoardSelectedRow = 0;
    if (Value == 0)
        ReleaseIdleBoardStats();
}

void FMenuManagerBase::SetBoardAroundMe(int32_t Value)
{
    BoardAroundMe = Value;
    if (Value == 1)
        BoardSelectedRow = -1;
    ReopenPage(*this);
}

void FMenuManagerBase::SetBoardFriends(int32_t Value)
{
    BoardFriends = Value;
    GeneralBoard.FriendsOffset = -1;
    ChallengeBoard.FriendsOffset = -1;
    if (BoardAroundMe == 1)
        BoardSelectedRow = -1;
    ReopenPage(*this);
}

int32_t FMenuManagerBase::GetFocusedBoardRow()
{
    // The board's rows come from the online statistics, which this build
    // does not offer: without a selected row there is no local row either.
    return BoardAroundMe == 1 ? BoardSelectedRow : -1;
}
