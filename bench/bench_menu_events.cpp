// The menus' frame reaction to hub events: TickFrontEnd draining its three
// listener queues after 100 events were posted on each of channels 1 to 3
// (a listener's ring keeps the last 16 of them, as in the game). The codes
// are ones the menus react to without a page system behind them: page
// refreshes, messages, flow state changes and completions.
//
//   TickFrontEnd100: µs per frame, the posting included.
//   PostOnly100:     the same posting, drained by a plain pop loop.

#include "Live/VersusMenuFlow.h"
#include "engine/GameEventHub.h"
#include "menus/manager/MenuManager.h"
#include "tools/menubuild/MenuWrite.h"

#include <benchmark/benchmark.h>

#include <cstdint>

namespace
{
constexpr int32_t EventsPerChannel = 100;
constexpr int32_t Channel2Codes[] = {29, 30, 6, 31, 9, 56};
constexpr int32_t Channel3Codes[] = {12, 4, 48, 49, 50, 17, 40, 15};

struct FEvents
{
    FEvents()
    {
        StartMenuObjectSystem();
        GGameEventHub = new GameEventHub();
        Manager = new FMenuManager(nullptr);
        Manager->ClaimEventQueues();
        VersusMenuFlow::Create();
        Payload.Assign(new FVersusEventPayload(0));
    }
    FMenuManager* Manager = nullptr;
    EventPayloadRef Payload;
};

FEvents& Events()
{
    static FEvents* Made = new FEvents();
    return *Made;
}

void PostFrameEvents(const EventPayloadRef& Payload)
{
    for (int32_t I = 0; I < EventsPerChannel; ++I)
    {
        GGameEventHub->Broadcast(1, 25, Payload);
        GGameEventHub->Broadcast(2, Channel2Codes[I % 6], Payload);
        GGameEventHub->Broadcast(3, Channel3Codes[I % 8], Payload);
    }
}

void TickFrontEnd100(benchmark::State& State)
{
    FEvents& Made = Events();
    for (auto _ : State)
    {
        PostFrameEvents(Made.Payload);
        Made.Manager->TickFrontEnd(0.016f, nullptr);
        benchmark::DoNotOptimize(Made.Manager->FlowState);
    }
}
BENCHMARK(TickFrontEnd100)->Unit(benchmark::kMicrosecond);

void PostOnly100(benchmark::State& State)
{
    FEvents& Made = Events();
    const int32_t Queues[3] = {Made.Manager->QueueChannel1, Made.Manager->QueueChannel2,
                               Made.Manager->QueueChannel3};
    for (auto _ : State)
    {
        PostFrameEvents(Made.Payload);
        int32_t Sum = 0;
        for (int32_t Channel = 1; Channel <= 3; ++Channel)
        {
            int32_t Code = 0;
            EventPayloadRef Popped;
            while (GGameEventHub->GetChannel(Channel)->Pop(Queues[Channel - 1], Code, Popped))
                Sum += Code;
        }
        benchmark::DoNotOptimize(Sum);
    }
}
BENCHMARK(PostOnly100)->Unit(benchmark::kMicrosecond);
} // namespace
BENCHMARK_MAIN();
