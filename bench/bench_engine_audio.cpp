// The audio's frame update on Depot_VS's sound map: 200 actors sounding a
// looping alarm (half propagated, half positional, half of them candidates
// for the nearest emitter points) and 50 ambient sound actors around a
// listener walking across the hall, so that ambient sounds start and stop
// as it passes. The program starts as the engine audio tests start it.

#include "registration/EngineSoundsWorld.h"
#include "registration/FullStartupSupport.h"

#include "sound_engine/engine_audio/SndPlayingSounds.h"
#include "sound_engine/objects/SndNotifications.h"

#include <benchmark/benchmark.h>

#include <cstdio>

namespace
{
using EngineSoundsTestSupport::FEngineSoundsWorld;

constexpr int32_t SoundingActors = 200;
constexpr int32_t AmbientActors = 50;

struct FAudioBenchWorld : FFullStartup, FEngineSoundsWorld
{
    int32_t Sounding = 0;
    int32_t Ambient = 0;
    size_t RecordsAtStart = 0;

    bool Begin()
    {
        Enter();
        Start(true);
        if (const char* Failed = StartAudioWorld())
        {
            std::fprintf(stderr, "engine audio did not start: %s\n", Failed);
            return false;
        }
        USound* Alarm = MakeSoundRecord(u"Alarm_Near", "Alarm", SndSoundRecord::FlagNearestCandidate);
        USound* PlainAlarm = MakeSoundRecord(u"Alarm_Plain", "Alarm");
        USound* Hall = MakeSoundRecord(u"Ambience_Hall", "Ambience_Hall");
        if (!Alarm->SoundValueC || !Hall->SoundValueC)
        {
            std::fprintf(stderr, "the demo project has no Alarm or Ambience_Hall event\n");
            return false;
        }
        // The ambient sounds on a 10 x 5 grid 10 m apart: a 15 m radius
        // reaches a few of them from any point of the walk.
        UClass* AmbientClass = AmbientSoundClass();
        for (int32_t Index = 0; Index < AmbientActors; ++Index)
        {
            const FVector Where{float(Index % 10) * 1000.f - 5000.f, float(Index / 10) * 1000.f - 2500.f, 0.f};
            AActor* Actor = Level->SpawnActorOfClass(AmbientClass, FName(), Where, FRotator());
            if (Actor)
                Actor->msSound.AmbientSound = Hall;
        }
        // The level's sound again, now that its ambient actors stand (a level
        // change stops every sound: the actors sound after it).
        Audio->LoadLevelSound(u"Depot_VS", Level);
        Ambient = int32_t(Audio->AmbientSoundActors.size());
        // The sounding actors on a 20 x 10 grid 4 m apart.
        for (int32_t Index = 0; Index < SoundingActors; ++Index)
        {
            const FVector Where{float(Index % 20) * 400.f - 4000.f, float(Index / 20) * 400.f - 2000.f, 0.f};
            AActor* Actor = Level->SpawnActorOfClass(AActor::StaticClass(), FName(), Where, FRotator());
            if (!Actor)
                continue;
            const uint8_t Slot = Index % 2 ? SoundSlot_Propagated : SoundSlot_Positional;
            Sounding +=
                Audio->PlaySound(Actor, Index % 4 < 2 ? Alarm : PlainAlarm, Slot, 0.f, 0, 0, 0, 0, 0.f, 0.f, 0.f);
        }
        RecordsAtStart = Audio->PlayingSounds.size();
        return true;
    }

    void End()
    {
        StopAudioWorld();
        Leave();
    }
};

FAudioBenchWorld* GWorld = nullptr;

// One frame every 10 ms, the listener walking at 6 m/s back and forth
// across 100 m of the hall.
void AudioFrameUpdate(benchmark::State& State)
{
    FAudioBenchWorld& World = *GWorld;
    float X = -5000.f;
    float Step = 6.f;
    for (auto _ : State)
    {
        X += Step;
        if (X > 5000.f || X < -5000.f)
            Step = -Step;
        World.Pawn->msPosition.Location = {X, 0.f, 0.f};
        World.Clock.AdvanceMilliseconds(10);
        World.Audio->Update();
        SndNotifyQueue::Pump();
    }
    State.counters["records_at_start"] = double(World.RecordsAtStart);
    State.counters["records"] = double(World.Audio->PlayingSounds.size());
    State.counters["sounding"] = double(World.Sounding);
    State.counters["ambient"] = double(World.Ambient);
}
BENCHMARK(AudioFrameUpdate)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    FAudioBenchWorld World;
    GWorld = &World;
    const bool Ready = World.Begin();
    if (Ready)
        benchmark::RunSpecifiedBenchmarks();
    World.End();
    GWorld = nullptr;
    benchmark::Shutdown();
    return Ready ? 0 : 1;
}
