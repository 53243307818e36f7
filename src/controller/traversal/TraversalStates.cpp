// The traversal work's rows: each family's own, and the shared bodies for
// the transitions whose animation ends and leaving by jump follow the
// tables alone (a family's own row for the same event comes first).

#include "controller/traversal/TraversalGraph.h"

#include "object/objects/NativeTables.h"

#include <vector>

namespace Traversal
{
namespace
{
// Decides which families receive the generated animation-end and leave rows below; states of other
// families get none of these and rely on their own tables.
bool SharedFamily(uint8_t F)
{
    return F == Family::Fence || F == Family::PipeH || F == Family::PipeV || F == Family::ZipLine;
}

// Hold states and transitions of the shared families whose player tick is the plain one.
constexpr const char16_t* PlainTickStates[] = {
    u"SpyOnFence",           u"SpyGrabFence_FromWalk",       u"SpyGrabFence_FromFall",
    u"SpyOnPipeH",           u"SpyOnPipeH4P",                u"SpyOnPipeH4P_To_Fall",
    u"SpyOnPipeH4P_To_PipeH", u"SpyOnPipeH_To_PipeH4P",      u"SpyOnPipeH4PFire_To_Fall",
    u"SpyOnPipeH4PFire_To_PipeH4P", u"SpyOnPipeV",           u"GrabZipLine_FromFall",
    u"GrabZipLine_FromPipe",  u"SpyOnPipeH4P_To_PipeH4PFire",
};

// Compares as FName and not by pointer, because equal state names written in different tables may
// be separate literals at different addresses.
bool HasRow(const std::vector<FStateBodyRow>& Rows, const char16_t* State, EStateEvent Event)
{
    const FName Name(State);
    for (const FStateBodyRow& Row : Rows)
        if (Row.Event == Event && FName(Row.State) == Name)
            return true;
    return false;
}

// Get must return the first row and write the number of rows through its reference argument.
template <typename FGet>
void Append(std::vector<FStateBodyRow>& Out, FGet Get)
{
    int32_t Count = 0;
    const FStateBodyRow* Rows = Get(Count);
    Out.insert(Out.end(), Rows, Rows + Count);
}
} // namespace

// The table is built on the first call and not changed afterwards, so the returned pointer stays
// valid until the program's statics are destroyed.
const FStateBodyRow* GetStateRows(int32_t& Count)
{
    static const std::vector<FStateBodyRow> All = []
    {
        std::vector<FStateBodyRow> Rows;
        Append(Rows, &GetLedgeStateRows);
        Append(Rows, &GetLadderStateRows);
        Append(Rows, &GetFenceStateRows);
        Append(Rows, &GetPipeHStateRows);
        Append(Rows, &GetPipeVStateRows);
        Append(Rows, &GetZipLineStateRows);
        // Adds a row only when none exists for the same state and event, so the order of the steps
        // sets precedence: family rows, animation ends, leaving, then the plain tick. A state that
        // already got LeaveThenTick therefore does not also get PlainPlayerTick.
        const auto Shared = [&Rows](const char16_t* State, EStateEvent Event, FStateBody Body, bool bPlayer)
        {
            if (!HasRow(Rows, State, Event))
                Rows.push_back({State, Event, Body, bPlayer});
        };
        int32_t N = 0;
        const FAnimEndRow* Ends = AnimEndRows(N);
        for (int32_t I = 0; I < N; ++I)
            if (SharedFamily(Ends[I].Family))
                Shared(Ends[I].State, EStateEvent::CtrlSeqAnimEnd, &AnimEndBody, false);
        const FLeaveRow* Leaves = LeaveRows(N);
        for (int32_t I = 0; I < N; ++I)
            for (const char16_t* State : Leaves[I].States)
            {
                // Null entries in States are skipped. A state also needs an animation-end row,
                // because its family is read from there.
                const FAnimEndRow* End = State ? FindAnimEndRow(FName(State)) : nullptr;
                // A leave row triggered by ETrigger::Family generates no tick, so the state's tick
                // must come from its family's table, another leave row or the plain list.
                if (End && SharedFamily(End->Family) && Leaves[I].Trigger != ETrigger::Family)
                    Shared(State, EStateEvent::PlayerTick, &LeaveThenTick, true);
            }
        for (const char16_t* State : PlainTickStates)
            Shared(State, EStateEvent::PlayerTick, &PlainPlayerTick, true);
        return Rows;
    }();
    Count = int32_t(All.size());
    return All.data();
}

// Also built once, but without a duplicate check: each family's rows are appended as they are.
const FNativeFunctionRow* GetNativeRows(int32_t& Count)
{
    static const std::vector<FNativeFunctionRow> All = []
    {
        std::vector<FNativeFunctionRow> Rows;
        // The braces form an initializer list, so the getters must share one signature.
        for (auto Get : {&GetLedgeNativeRows, &GetLadderNativeRows, &GetFenceNativeRows, &GetPipeHNativeRows,
                         &GetPipeVNativeRows, &GetZipLineNativeRows})
        {
            int32_t N = 0;
            const FNativeFunctionRow* Family = Get(N);
            Rows.insert(Rows.end(), Family, Family + N);
        }
        return Rows;
    }();
    Count = int32_t(All.size());
    return All.data();
}
} // namespace Traversal
