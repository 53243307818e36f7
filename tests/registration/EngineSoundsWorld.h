#pragma once
// The engine audio's world for tests and benchmarks, once the program has
// started (FullStartupSupport.h): a level whose info names the local player
// with a pawn, the program's audio on a manual-clock device whose output is
// kept, and the demo sound project the build compiles (MG_DEMO_SOUND_DIR).

#include "engine/Engine.h"
#include "engine/EngineGlobals.h"
#include "engine/SoundResource.h"
#include "engine/actor/Actor.h"
#include "engine/actor/ControllerRecords.h"
#include "engine/actor/InfoActors.h"
#include "engine/level/Level.h"
#include "platform/dsound8/DSound.h"
#include "sound_engine/engine_audio/RivoAudioSubsystem.h"

#include <memory>
#include <vector>

namespace EngineSoundsTestSupport
{

// The device's output, kept.
struct FPcmSink final : ds8::Sink
{
    uint16_t Channels = 2;
    std::vector<int16_t> Pcm;
    bool Open(uint16_t InChannels, uint32_t) override
    {
        Channels = InChannels;
        return true;
    }
    void Write(const int16_t* Frames, uint32_t Count) override
    {
        Pcm.insert(Pcm.end(), Frames, Frames + size_t(Count) * Channels);
    }
};

class FEngineSoundsWorld
{
public:
    // Null when the world stands; otherwise what failed.
    const char* StartAudioWorld();
    void StopAudioWorld();

    // A sound resource naming an event of the demo project (by its name,
    // once the project and the event's map are loaded); its event id is 0
    // for an unknown name.
    USound* MakeSoundRecord(const char16_t* Name, const char* Event, int32_t Flags = 0);

    // The script class of the level's ambient sound actors (made once).
    UClass* AmbientSoundClass();

    std::shared_ptr<FPcmSink> Sink = std::make_shared<FPcmSink>();
    ULevel* Level = nullptr;
    ALevelInfo* Info = nullptr;
    APlayerController* Player = nullptr;
    APawn* Pawn = nullptr;
    AActor* Door = nullptr;
    UGameEngine* Engine = nullptr;
    URivoAudioSubsystem* Audio = nullptr;
    std::vector<USound*> Sounds;
};

} // namespace EngineSoundsTestSupport
