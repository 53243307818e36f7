#pragma once
// The engine audio tests' fixture: a full start-up, a level whose info names
// the local player with a pawn, the program's audio on a manual-clock device
// whose output the test keeps, and the demo sound project the build compiles.

#include "RegistrationTestSupport.h"

#include "engine/Engine.h"
#include "engine/EngineGlobals.h"
#include "engine/SoundResource.h"
#include "engine/actor/Actor.h"
#include "engine/actor/ControllerRecords.h"
#include "engine/actor/InfoActors.h"
#include "engine/level/Level.h"
#include "object/objects/Package.h"
#include "platform/dsound8/DSound.h"
#include "sound_engine/base/SndThread.h"
#include "sound_engine/engine_audio/RivoAudioSubsystem.h"
#include "sound_engine/engine_audio/SndAudioCallbacks.h"
#include "sound_engine/engine_audio/SndPlayingSounds.h"
#include "sound_engine/events/SndEventEngine.h"
#include "sound_engine/io/SndDataDirectories.h"
#include "sound_engine/maps/SndMaps.h"
#include "sound_engine/objects/SndNotifications.h"
#include "sound_engine/output/RDSound3D.h"
#include "sound_engine/project/SndProject.h"

#include <cmath>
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

class EngineSoundsTest : public FullStartupTest
{
protected:
    void SetUp() override
    {
        FullStartupTest::SetUp();
        Start(true);
        // A device on a manual clock whose output the test keeps: the
        // test moves its clock and runs the renderer's mixer pass.
        ds8::DeviceConfig Config;
        Config.Clock = ds8::DeviceConfig::EClock::Manual;
        Config.Output = Sink;
        ds8::SetDefaultDeviceConfig(Config);
        RDSound3D::SetMixerThreadEnabled(false);

        // A level whose info names the local player, with a pawn.
        const auto Make = [](UClass* Class, UObject* Outer, const char16_t* Name) {
            return UObject::MakeObject(Class, Outer, Name ? FName(Name) : FName(), 0);
        };
        UObject* Map = Make(UPackage::StaticClass(), nullptr, u"Depot_VS");
        Level = static_cast<ULevel*>(Make(ULevel::StaticClass(), Map, u"MyLevel"));
        ASSERT_NE(Level, nullptr);
        Info = static_cast<ALevelInfo*>(
            Level->SpawnActorOfClass(ALevelInfo::StaticClass(), FName(), FVector(), FRotator()));
        ASSERT_NE(Info, nullptr);
        Player = static_cast<APlayerController*>(Make(APlayerController::StaticClass(), GetTransientPackage(), nullptr));
        Pawn = static_cast<APawn*>(Make(APawn::StaticClass(), GetTransientPackage(), nullptr));
        Door = static_cast<AActor*>(Make(AActor::StaticClass(), GetTransientPackage(), nullptr));
        ASSERT_TRUE(Player && Pawn && Door);
        Player->Pawn = Pawn;
        Door->msPosition.Location = {0.f, 0.f, 0.f};
        Info->LocalPlayerController = Player;
        Engine = static_cast<UGameEngine*>(Make(UGameEngine::StaticClass(), GetTransientPackage(), nullptr));
        ASSERT_NE(Engine, nullptr);
        Engine->CurrentLevel = Level;

        ResetSoundEngineStartForTests();
        Audio = static_cast<URivoAudioSubsystem*>(
            Make(URivoAudioSubsystem::StaticClass(), GetTransientPackage(), nullptr));
        ASSERT_EQ(Audio->Init(Engine), 1);
        alignas(16) static char ViewportStandIn[16];
        Audio->SetViewport(reinterpret_cast<UViewport*>(ViewportStandIn));
        ASSERT_TRUE(Audio->Started);
        SND_fn_vSetMasterDirectory(MG_DEMO_SOUND_DIR);
        ASSERT_TRUE(SndLoadProjectFile("Mgx_online_SoundProject"));
        ASSERT_TRUE(SndLoadMap("Fix"));
        // The level's sound: its sound map and its zones (no "_sound" file
        // here: the default zone).
        Audio->LoadLevelSound(u"Depot_VS", Level);
        ASSERT_EQ(Audio->bLevelMapLoaded, 1);
    }

    void TearDown() override
    {
        if (Audio)
        {
            Audio->Shutdown();
            delete Audio;
        }
        ResetSoundEngineStartForTests();
        Engine->CurrentLevel = nullptr;
        for (USound* Sound : Sounds)
            delete Sound;
        delete Door;
        delete Pawn;
        delete Player;
        RDSound3D::SetMixerThreadEnabled(true);
        ds8::ResetDefaultDeviceConfig();
        FullStartupTest::TearDown();
    }

    // A sound resource naming an event of the demo project (by its name,
    // once the project and the event's map are loaded).
    USound* MakeSound(const char16_t* Name, const char* Event, int32_t Flags = 0)
    {
        auto* Sound =
            static_cast<USound*>(UObject::MakeObject(USound::StaticClass(), GetTransientPackage(), FName(Name), 0));
        Sound->SoundValueA = Flags;
        Sound->SoundValueC = int32_t(SND_fn_ulGetEditorIdFromSoundEventName(Event));
        EXPECT_NE(Sound->SoundValueC, 0) << Event;
        Sounds.push_back(Sound);
        return Sound;
    }

    // The loudest sample the device plays over the next milliseconds, with
    // the audio's frame update every 10 ms as the engine runs it.
    int32_t Listen(uint32_t Milliseconds)
    {
        Sink->Pcm.clear();
        for (uint32_t Tick = 0; Tick < Milliseconds; Tick += 10)
        {
            Clock.AdvanceMilliseconds(10);
            Audio->Update();
            if (ds8::Device* Device = RDSound3D::GetDSObject())
            {
                EXPECT_EQ(Device->Advance(441), ds8::DS_OK);
            }
            if (RDSound3D::Current)
                RDSound3D::Current->MixerPass();
            SndNotifyQueue::Pump();
        }
        int32_t Peak = 0;
        for (int16_t Sample : Sink->Pcm)
            Peak = std::max<int32_t>(Peak, std::abs(Sample));
        return Peak;
    }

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

using EngineSoundsTestSupport::EngineSoundsTest;
