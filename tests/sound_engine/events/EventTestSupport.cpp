/*
 * Supplies the event tests with a hand-built event source and a fixture that resets the engine
 * around each test. FEventTable publishes itself through one global pointer, because the callbacks
 * given to the engine carry no context, so one table can be live at a time. Events point straight
 * into the table's case and list storage, which therefore has to outlive the engine's use of them.
 */
#include "sound_engine/events/EventTestSupport.h"

#include "sound_engine/base/SndError.h"
#include "sound_engine/base/SndThread.h"
#include "sound_engine/objects/SndNotifications.h"

namespace SndTest
{
namespace
{

FEventTable* GTable = nullptr;

bool TableReady()
{
    return GTable && GTable->ProjectReady;
}

const _SND_tdstBlockEvent* TableResolve(SNDObjectHandle Handle)
{
    return GTable ? GTable->Find(Handle) : nullptr;
}

// Converts to fixed point with 16 fraction bits, so 1.5 becomes 98304. The cast drops any
// remainder towards zero.
SndReal Real(float Value)
{
    return SndReal(int64_t(double(Value) * 65536.0));
}

} // namespace

FEventTable::FEventTable()
{
    GTable = this;
    Source.ProjectReady = TableReady;
    Source.Resolve = TableResolve;
    SndEventEngine::SetEventSource(&Source);
}

FEventTable::~FEventTable()
{
    // The engine lets go of the source before the table behind its callbacks disappears.
    SndEventEngine::SetEventSource(nullptr);
    GTable = nullptr;
}

_SND_tdstBlockEvent& FEventTable::Add(uint32_t Id, int32_t Type)
{
    _SND_tdstBlockEvent& Event = Events.emplace_back();
    Event.Words[0] = Id;
    Event.Words[1] = uint32_t(Type);
    SetWord(Event, 52, 1); // stoppable
    SetWord(Event, 56, 1); // dynamic
    SetWord(Event, 68, 1); // Doppler
    SetWord(Event, 72, 1); // initialised
    SetWord(Event, 76, 1); // positioned
    // The four roll-off words start at 28 for SndEvResource, filling 28 to 40, and at 24 for other
    // types that play a resource. An offset of 0 skips the loop.
    const uint32_t RollOff = Type == SndEvResource ? 28 : SndEventPlaysResource(Type) ? 24 : 0;
    for (uint32_t Word = 0; RollOff && Word < 4; ++Word)
        SetWord(Event, RollOff + 4 * Word, uint32_t(SndRollOffDefault));
    if (Type == SndEvResource)
        SetReal(Event, 16, 1.f); // pitch factor
    return Event;
}

_SND_tdstBlockEvent& FEventTable::Sound(uint32_t Id, const _tdstBlockResourceMem* Resource, int32_t Type)
{
    _SND_tdstBlockEvent& Event = Add(Id, Type);
    Event.Resource = Resource;
    SetWord(Event, 8, Resource ? Resource->Id : 0xFFFFFFFFu);
    return Event;
}

void FEventTable::SetReal(_SND_tdstBlockEvent& Event, uint32_t Offset, float Value)
{
    SetWord(Event, Offset, uint32_t(Real(Value)));
}

void FEventTable::Cases(_SND_tdstBlockEvent& Switch,
                        const std::vector<std::pair<int32_t, const _SND_tdstBlockEvent*>>& Given)
{
    std::vector<SndSwitchCase>& Table = CaseTables.emplace_back();
    for (const auto& [Key, Event] : Given)
        Table.push_back({Event ? Event->Id() : 0xDEADu, Event, uint32_t(Key)});
    // Taken after the loop, since adding cases can move the vector's storage.
    Switch.Cases = Table.data();
    Switch.ArrayCount = uint32_t(Table.size());
}

void FEventTable::List(_SND_tdstBlockEvent& List, const std::vector<const _SND_tdstBlockEvent*>& Entries)
{
    // Copies the entries, so the caller may pass a temporary vector.
    std::vector<const _SND_tdstBlockEvent*>& Table = Lists.emplace_back(Entries);
    List.List = Table.data();
    List.ArrayCount = uint32_t(Table.size());
}

const _SND_tdstBlockEvent* FEventTable::Find(uint32_t Id) const
{
    // With duplicate ids the event added first wins.
    for (const _SND_tdstBlockEvent& Event : Events)
        if (Event.Id() == Id)
            return &Event;
    return nullptr;
}

void FEventEngineFixture::SetUp()
{
    plat::SetClock(&Clock);
    SND_fn_vInitThreadSnd();
    QuitCriticalSectionTool();
    SND_fn_vQuitCriticalSectionThreadSnd();
    SND_fn_vInitErrorSnd();
    SndResetPlaySlots();
    SndEventEngine::Reset(true);
    Leaves = std::make_unique<FLeafPlays>(SndResSilence);
    Table = std::make_unique<FEventTable>();
}

void FEventEngineFixture::TearDown()
{
    // The engine is reset while the table and its events still exist. The slots are stopped before
    // Leaves goes, and the locks are destroyed after the sound calls that may need them.
    SndEventEngine::Reset(false);
    Table.reset();
    for (int32_t Slot = 0; Slot < SndPlaySlotCount; ++Slot)
        SndResourcePlayStop(Slot);
    SndResetPlaySlots();
    Leaves.reset();
    SndDestroyNotificationRegistries();
    SND_fn_vDesInitThreadSnd();
    plat::ResetClock();
}

const _tdstBlockResourceMem* FEventEngineFixture::Resource(uint32_t Id)
{
    return &Resources.emplace_back(HandMade(Id, SndResSilence));
}

} // namespace SndTest
