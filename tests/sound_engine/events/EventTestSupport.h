#pragma once
// What the event engine's tests share: event records made by hand (their
// references resolved, found by editor id through the engine's event
// source) and the event engine ready to play on its own, its resource
// plays recorded as leaves, on a manual clock.

#include "platform/win32/Clock.h"
#include "sound_engine/events/SndEventEngine.h"
#include "sound_engine/plays/PlayTestSupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

namespace SndTest
{

class FEventTable
{
public:
    FEventTable();
    ~FEventTable();
    FEventTable(const FEventTable&) = delete;
    FEventTable& operator=(const FEventTable&) = delete;

    // A ready record of the type: stoppable, dynamic, positioned and with
    // Doppler; the roll-off words of resource-playing types take the defaults.
    _SND_tdstBlockEvent& Add(uint32_t Id, int32_t Type);
    // A resource event (type 1 unless given) playing the resource.
    _SND_tdstBlockEvent& Sound(uint32_t Id, const _tdstBlockResourceMem* Resource, int32_t Type = SndEvResource);
    void SetWord(_SND_tdstBlockEvent& Event, uint32_t Offset, uint32_t Value) { Event.Words[Offset / 4] = Value; }
    void SetReal(_SND_tdstBlockEvent& Event, uint32_t Offset, float Value);
    // Switch cases (key, event) and list entries.
    void Cases(_SND_tdstBlockEvent& Switch, const std::vector<std::pair<int32_t, const _SND_tdstBlockEvent*>>& Cases);
    void List(_SND_tdstBlockEvent& List, const std::vector<const _SND_tdstBlockEvent*>& Entries);
    const _SND_tdstBlockEvent* Find(uint32_t Id) const;

    bool ProjectReady = true;

private:
    std::deque<_SND_tdstBlockEvent> Events;
    std::deque<std::vector<SndSwitchCase>> CaseTables;
    std::deque<std::vector<const _SND_tdstBlockEvent*>> Lists;
    SndEventSource Source;
};

// The event engine started alone, a table of events, leaf plays of silence
// resources and a manual clock; everything undone at the end.
class FEventEngineFixture : public testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;
    void Advance(float Seconds) { Clock.Advance(int64_t(double(Seconds) * 1e9)); }
    // A silence resource (the leaves' type) kept by the fixture.
    const _tdstBlockResourceMem* Resource(uint32_t Id);

    plat::ManualClock Clock{1'000'000'000};
    std::unique_ptr<FLeafPlays> Leaves;
    std::unique_ptr<FEventTable> Table;
    std::deque<_tdstBlockResourceMem> Resources;
};

} // namespace SndTest
