// The menu glue's numbered answers: every menu variable tested and every
// text id answered by the front-end glue against a versus flow built in
// code, each against a plain switch over the same fields.
//
//   TestMenuVariable:  ns per variable test, ids 1 to 156 in turn.
//   PlainVariableSwitch: the flow's and manager's fields read by a switch
//                      with a case per id.
//   PlainVariableSwitchCalled: that switch behind a virtual call taking the
//                      query, as the manager's test is reached.
//   GetMenuText:       ns per text id 1 to 95 in turn.
//   PlainTextSwitch:   the same texts copied from fields by a switch.

#include "Live/VersusMenuFlow.h"
#include "menus/manager/MenuManager.h"
#include "tools/menubuild/MenuWrite.h"

#include <benchmark/benchmark.h>

#include <cstdint>

namespace
{
struct FGlue
{
    FGlue()
    {
        StartMenuObjectSystem();
        Manager = new FMenuManager(nullptr);
        VersusMenuFlow* Flow = VersusMenuFlow::Create();
        for (int32_t Slot = 0; Slot < 4; ++Slot)
        {
            VersusPlayerRecord& Record = Flow->Players[Slot];
            Record.Identity = 100 + uint64_t(Slot);
            Record.Flags = VersusPlayerRecord::FlagNameKnown;
            Record.Side = 1 + Slot % 2;
            Record.Ready = uint8_t(Slot & 1);
            Record.Name = u"Player";
            Record.TeamText = u"Team";
            Flow->SlotFilled[Slot] = 1;
        }
        Flow->LocalSlot = 0;
        VersusServerRow Row;
        Row.Name = u"Server";
        Flow->Servers.assign(8, Row);
        Manager->SelectedServer = 2;
    }
    FMenuManager* Manager = nullptr;
};

FGlue& Glue()
{
    static FGlue* Made = new FGlue();
    return *Made;
}

// Tests ids 1 to 156 in turn, each query asking whether the value is 1.
template <class FTest>
void TestEachId(benchmark::State& State, const FTest& Test)
{
    int32_t Id = 1;
    for (auto _ : State)
    {
        FMenuQuery Query;
        Query.Id = Id;
        Query.Arg = Id & 3;
        Query.Result = 1;
        Test(Query);
        benchmark::DoNotOptimize(Query.Found);
        Id = Id == 156 ? 1 : Id + 1;
    }
}

void TestMenuVariable(benchmark::State& State)
{
    FMenuManager& Manager = *Glue().Manager;
    TestEachId(State, [&Manager](FMenuQuery& Query) { Manager.TestMenuVariable(Query, -1); });
}
BENCHMARK(TestMenuVariable);

// The same kind of reads with no table behind them: one switch with a case
// per id (as many as the glue answers, so the jump over the ids costs what
// the glue's own dispatch does), each case reading one of the flow's and the
// manager's fields.
int32_t ReadPlainField(int32_t Field, int32_t Arg, const VersusMenuFlow* Flow, const FMenuManager& Manager)
{
    switch (Field)
    {
    case 0: return Flow->Players[Arg].Ready;
    case 1: return Flow->Players[Arg].Side;
    case 2: return int32_t(Flow->OptionWord & 1);
    case 3: return Manager.SelectedSlot == Arg;
    case 4: return Flow->LobbyKind;
    case 5: return Flow->SlotFilled[Arg] && (Flow->Players[Arg].Flags & 0x800) ? 3 : 0;
    case 6: return Manager.VarWord29;
    default: return int32_t(Flow->Servers.size());
    }
}

// The value of an id: one switch with a case per id, each case reading its
// field inline; the case numbers follow the ids.
[[gnu::always_inline]] inline int32_t PlainValue(int32_t Id, int32_t Arg, const VersusMenuFlow* Flow,
                                                 const FMenuManager& Manager)
{
    int32_t Value = 0;
    // clang-format off
#define MG_PLAIN_CASE(N)                                                                                       \
    case N: Value = ReadPlainField((N) % 8, Arg, Flow, Manager) + (N); break;
#define MG_PLAIN_EIGHT(B)                                                                                      \
    MG_PLAIN_CASE(B + 0) MG_PLAIN_CASE(B + 1) MG_PLAIN_CASE(B + 2) MG_PLAIN_CASE(B + 3) MG_PLAIN_CASE(B + 4)   \
        MG_PLAIN_CASE(B + 5) MG_PLAIN_CASE(B + 6) MG_PLAIN_CASE(B + 7)
    switch (Id)
    {
        MG_PLAIN_EIGHT(0) MG_PLAIN_EIGHT(8) MG_PLAIN_EIGHT(16) MG_PLAIN_EIGHT(24) MG_PLAIN_EIGHT(32)
        MG_PLAIN_EIGHT(40) MG_PLAIN_EIGHT(48) MG_PLAIN_EIGHT(56) MG_PLAIN_EIGHT(64) MG_PLAIN_EIGHT(72)
        MG_PLAIN_EIGHT(80) MG_PLAIN_EIGHT(88) MG_PLAIN_EIGHT(96) MG_PLAIN_EIGHT(104) MG_PLAIN_EIGHT(112)
        MG_PLAIN_EIGHT(120) MG_PLAIN_EIGHT(128) MG_PLAIN_EIGHT(136) MG_PLAIN_EIGHT(144) MG_PLAIN_EIGHT(152)
    default: break;
    }
#undef MG_PLAIN_EIGHT
#undef MG_PLAIN_CASE
    // clang-format on
    return Value;
}

void PlainVariableSwitch(benchmark::State& State)
{
    FMenuManager& Manager = *Glue().Manager;
    VersusMenuFlow* Flow = VersusMenuFlow::Get();
    int32_t Id = 1;
    for (auto _ : State)
    {
        benchmark::DoNotOptimize(PlainValue(Id, Id & 3, Flow, Manager) == 1);
        Id = Id == 156 ? 1 : Id + 1;
    }
}
BENCHMARK(PlainVariableSwitch);

// The same switch behind the manager's way in: a test on the query through
// a virtual call the compiler cannot see through. The floor every id of the
// glue pays before its own work, shown beside the inline switch.
class FPlainTester
{
public:
    virtual ~FPlainTester() = default;
    virtual void Test(FMenuQuery& Query) const = 0;
};

class FPlainSwitchTester final : public FPlainTester
{
public:
    FPlainSwitchTester(const VersusMenuFlow* InFlow, const FMenuManager& InManager) : Flow(InFlow), Manager(InManager)
    {
    }
    [[gnu::noinline]] void Test(FMenuQuery& Query) const override
    {
        Query.Found = PlainValue(Query.Id, Query.Arg, Flow, Manager) == Query.Result ? 1 : 0;
    }

private:
    const VersusMenuFlow* Flow;
    const FMenuManager& Manager;
};

void PlainVariableSwitchCalled(benchmark::State& State)
{
    const FPlainSwitchTester Switch(VersusMenuFlow::Get(), *Glue().Manager);
    const FPlainTester* Tester = &Switch;
    benchmark::DoNotOptimize(Tester);
    TestEachId(State, [Tester](FMenuQuery& Query) { Tester->Test(Query); });
}
BENCHMARK(PlainVariableSwitchCalled);

void GetMenuText(benchmark::State& State)
{
    FMenuManager& Manager = *Glue().Manager;
    int32_t Id = 1;
    FMenuListRow Row;
    for (auto _ : State)
    {
        Row.Value = Id & 3;
        Row.Tag = -1;
        Manager.GetMenuText(&Row, Id, 3);
        benchmark::DoNotOptimize(Row.Text.Len());
        Id = Id == 95 ? 1 : Id + 1;
    }
}
BENCHMARK(GetMenuText);

void PlainTextSwitch(benchmark::State& State)
{
    VersusMenuFlow* Flow = VersusMenuFlow::Get();
    int32_t Id = 1;
    FMenuListRow Row;
    for (auto _ : State)
    {
        const int32_t Arg = Id & 3;
        switch (Id % 4)
        {
        case 0: Row.Text = Flow->Players[Arg].Name; break;
        case 1: Row.Text = Flow->Players[Arg].TeamText; break;
        case 2: Row.Text = Flow->Servers[size_t(Arg)].Name; break;
        default: Row.Text = FString::FromInt(Id); break;
        }
        benchmark::DoNotOptimize(Row.Text.Len());
        Id = Id == 95 ? 1 : Id + 1;
    }
}
BENCHMARK(PlainTextSwitch);
} // namespace

BENCHMARK_MAIN();
