// The event engine's frame pass with 256 instances on 64 objects against a
// plain copy loop of the same parameter records (the bandwidth floor), and
// events played and stopped per second on one object type. The resource
// plays are trivial leaves, so the figures are the event engine's own.

#include "sound_engine/base/SndError.h"
#include "sound_engine/base/SndThread.h"
#include "sound_engine/events/SndEventEngine.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <deque>
#include <random>
#include <vector>

namespace
{

// Sets up a small world of events on one object type, puts leaf functions in place of a resource
// player, and times the event engine in that setting. StartWorld and StopWorld bracket each engine
// benchmark: the first resets the process-wide engine state and hands the engine pointers into an
// FWorld, the second takes them down before that FWorld leaves scope. Resolve, Position and
// Velocity are plain callbacks, so Resolve finds the current world through GWorld and just one
// world can be live at a time.
constexpr int32_t Objects = 64;
constexpr int32_t PerObject = 4;

struct FObject
{
    float Position[3];
    float Velocity[3];
};

// Out carries a float pointer as an integer, because the callback signature passes plain intptr_t
// arguments; it must have room for three floats. Object must be the FObject address given to
// PlayObjectEvent.
intptr_t Position(void* Object, intptr_t Out, intptr_t, intptr_t, intptr_t, intptr_t)
{
    std::memcpy(reinterpret_cast<float*>(Out), static_cast<FObject*>(Object)->Position, sizeof(float) * 3);
    return 1;
}
intptr_t Velocity(void* Object, intptr_t Out, intptr_t, intptr_t, intptr_t, intptr_t)
{
    std::memcpy(reinterpret_cast<float*>(Out), static_cast<FObject*>(Object)->Velocity, sizeof(float) * 3);
    return 1;
}

// Leaf plays: every play lives until stopped.
int GLeaf = 0;
// Every play shares the address of GLeaf as its non-null handle, so nothing is allocated and
// LeafNothing has nothing to free.
void* LeafPlay(const _tdstBlockResourceMem*, int32_t, const _SoundParam*, const SndPlayRequest&)
{
    return &GLeaf;
}
void* LeafUpdate(void* Play, _SoundParam* Params, const SndParamValues*, const void*)
{
    benchmark::DoNotOptimize(Params->Volume);
    return Play;
}
void LeafNothing(void*) {}
float LeafTime(void*)
{
    return 0.5f;
}
int32_t LeafPlaying(void*, const SndMarkerRequest&)
{
    return 1;
}
// The initialisers are positional and must follow the member order of SndPlayTypeOps.
const SndPlayTypeOps LeafOps{LeafPlay, LeafNothing, LeafNothing, LeafUpdate, LeafNothing, LeafTime, LeafPlaying, nullptr};

// Deques, because Event.Resource points into Resources and Resolve hands out addresses from
// Events: emplace_back on a deque leaves earlier elements where they are, while a growing vector
// would move them.
struct FWorld
{
    std::deque<_tdstBlockResourceMem> Resources;
    std::deque<_SND_tdstBlockEvent> Events;
    std::vector<FObject> Things;
    int32_t Type = 0;
    SndEventSource Source;
};
FWorld* GWorld = nullptr;

const _SND_tdstBlockEvent* Resolve(SNDObjectHandle Handle)
{
    for (const _SND_tdstBlockEvent& Event : GWorld->Events)
        if (Event.Id() == Handle)
            return &Event;
    return nullptr;
}

void StartWorld(FWorld& World)
{
    GWorld = &World;
    SND_fn_vInitThreadSnd();
    QuitCriticalSectionTool();
    SND_fn_vQuitCriticalSectionThreadSnd();
    SND_fn_vInitErrorSnd();
    SndResetPlaySlots();
    SndEventEngine::Reset(true);
    SndRegisterPlayTypeOps(SndResSilence, &LeafOps);
    World.Source.ProjectReady = [] { return true; };
    World.Source.Resolve = Resolve;
    // The engine gets the address of a member of World, so World must stay in place until
    // StopWorld has run.
    SndEventEngine::SetEventSource(&World.Source);
    SndObjectTypeCallbacks Table{};
    Table.Entries[SndSlotPosition] = Position;
    Table.Entries[SndSlotVelocity] = Velocity;
    World.Type = SndEventEngine::RegisterObjectType(Table, nullptr);
    for (uint32_t Id = 1; Id <= PerObject; ++Id)
    {
        _tdstBlockResourceMem& Resource = World.Resources.emplace_back();
        Resource.Id = 0x20000000 | Id;
        Resource.Type = SndResSilence;
        Resource.Loaded = 1;
        _SND_tdstBlockEvent& Event = World.Events.emplace_back();
        Event.Words[0] = Id;
        Event.Words[1] = SndEvResource;
        Event.Words[4] = uint32_t(SndRealOne); // pitch factor
        for (uint32_t Word : {13u, 14u, 18u, 19u}) // stoppable, dynamic, initialised, positioned
            Event.Words[Word] = 1;
        for (uint32_t Word = 7; Word < 11; ++Word)
            Event.Words[Word] = uint32_t(SndRollOffDefault);
        Event.Resource = &Resource;
    }
    // The fixed seed gives the same positions on each run, so timings can be compared. Coordinates
    // lie between -50 and 50, and objects move along the first axis only.
    std::mt19937 Random(7);
    std::uniform_real_distribution<float> Where(-50.f, 50.f);
    World.Things.resize(Objects);
    for (FObject& Thing : World.Things)
        Thing = {{Where(Random), Where(Random), Where(Random)}, {Where(Random), 0.f, 0.f}};
    SndEventEngine::CreateListener();
}

// The slots are stopped while LeafOps is still registered, and GWorld is cleared last because
// Resolve dereferences it without a check.
void StopWorld()
{
    SndEventEngine::Reset(false);
    for (int32_t Slot = 0; Slot < SndPlaySlotCount; ++Slot)
        SndResourcePlayStop(Slot);
    SndResetPlaySlots();
    SndRegisterPlayTypeOps(SndResSilence, nullptr);
    SND_fn_vDesInitThreadSnd();
    GWorld = nullptr;
}

void BM_FramePass(benchmark::State& State)
{
    FWorld World;
    StartWorld(World);
    for (FObject& Thing : World.Things)
        for (uint32_t Id = 1; Id <= PerObject; ++Id)
            SndEventEngine::PlayObjectEvent(&Thing, World.Type, Id, 0, 0.f, 0, 0);
    // 64 objects with 4 events each must give 256 instances. On a mismatch the timed loop is
    // skipped, yet control still reaches StopWorld.
    if (SndEventEngine::InstanceCount() != Objects * PerObject)
        State.SkipWithError("the instances did not all start");
    for (auto _ : State)
        SndEventEngine::Synchronize();
    State.counters["instances"] = double(SndEventEngine::InstanceCount());
    StopWorld();
}
BENCHMARK(BM_FramePass)->Unit(benchmark::kMicrosecond);

// The bandwidth floor: one parameter record copied per instance.
void BM_RecordCopyFloor(benchmark::State& State)
{
    std::vector<SndEventSoundParams> Shared(Objects), Copies(Objects * PerObject);
    for (auto _ : State)
    {
        // Index / 4 lets four neighbouring copies read one shared record: 0 to 3 read record 0,
        // and 252 to 255 read record 63.
        for (size_t Index = 0; Index < Copies.size(); ++Index)
            std::memcpy(static_cast<void*>(&Copies[Index]), &Shared[Index / PerObject], sizeof(SndEventSoundParams));
        benchmark::ClobberMemory();
    }
    State.counters["record_bytes"] = double(sizeof(SndEventSoundParams));
}
BENCHMARK(BM_RecordCopyFloor)->Unit(benchmark::kMicrosecond);

void BM_PlayAndStop(benchmark::State& State)
{
    FWorld World;
    StartWorld(World);
    size_t Index = 0;
    for (auto _ : State)
    {
        // The index walks round the 64 objects, and each play is stopped in the same iteration, so
        // one counted item is a play and its stop.
        FObject& Thing = World.Things[Index++ % World.Things.size()];
        const int32_t PlayId = SndEventEngine::PlayObjectEvent(&Thing, World.Type, 1, 0, 0.f, 0, 0);
        SndEventEngine::StopInstanceNow(PlayId);
    }
    State.SetItemsProcessed(int64_t(State.iterations()));
    StopWorld();
}
BENCHMARK(BM_PlayAndStop);

} // namespace

BENCHMARK_MAIN();
