// The menu glue's numbered answers: every menu variable tested and every
// text id answered by the front-end glue against a versus flow built in
// code, each against a plain switch over the same fields.
//
//   TestMenuVariable:  ns per variable test, ids 1 to 156 in turn.
//   PlainVariableSwitch: the flow's and manager's fields read by a switch.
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

void TestMenuVariable(benchmark::State& State)
{
    FMenuManager& Manager = *Glue().Manager;
    int32_t Id = 1;
    for (auto _ : State)
    {
        FMenuQuery Query;
        Query.Id = Id;
        Query.Arg = Id & 3;
        Query.Result = 1;
        Manager.TestMenuVariable(Query, -1);
        benchmark::DoNotOptimize(Query.Found);
        Id = Id == 156 ? 1 : Id + 1;
    }
}
BENCHMARK(TestMenuVariable);

// The same kind of reads with no table behind them: a switch over the
// flow's and the manager's fields.
void PlainVariableSwitch(benchmark::State& State)
{
    FMenuManager& Manager = *Glue().Manager;
    VersusMenuFlow* Flow = VersusMenuFlow::Get();
    int32_t Id = 1;
    for (auto _ : State)
    {
        const int32_t Arg = Id & 3;
        int32_t Value = 0;
        switch (Id % 8)
        {
        case 0: Value = Flow->Players[Arg].Ready; break;
        case 1: Value = Flow->Players[Arg].Side; break;
        case 2: Value = int32_t(Flow->OptionWord & 1); break;
        case 3: Value = Manager.SelectedSlot == Arg; break;
        case 4: Value = Flow->LobbyKind; break;
        case 5: Value = Flow->SlotFilled[Arg] && (Flow->Players[Arg].Flags & 0x800) ? 3 : 0; break;
        case 6: Value = Manager.VarWord29; break;
        default: Value = int32_t(Flow->Servers.size()); break;
        }
        benchmark::DoNotOptimize(Value == 1);
        Id = Id == 156 ? 1 : Id + 1;
    }
}
BENCHMARK(PlainVariableSwitch);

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
