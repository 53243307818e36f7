/*
 * Brings up the started program and then the audio world before each test, and takes them down in
 * the reverse order. Within a test, Listen drives time: it steps the clock, the frame update, the
 * device and the mixer together, and the samples land in Sink, where it looks for the peak.
 */
#pragma once
// The engine audio tests' fixture: a full start-up and the engine audio's
// world (EngineSoundsWorld.h).

#include "EngineSoundsWorld.h"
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

class EngineSoundsTest : public FullStartupTest, protected FEngineSoundsWorld
{
protected:
    void SetUp() override
    {
        FullStartupTest::SetUp();
        Start(true);
        const char* Failed = StartAudioWorld();
        // A failure here skips the test body but TearDown still runs, so StopAudioWorld has to
        // cope with a half-built world.
        ASSERT_EQ(Failed, nullptr) << Failed;
    }

    void TearDown() override
    {
        // The audio world goes first, because its objects are deleted while the core services are
        // still up.
        StopAudioWorld();
        FullStartupTest::TearDown();
    }

    USound* MakeSound(const char16_t* Name, const char* Event, int32_t Flags = 0)
    {
        USound* Sound = MakeSoundRecord(Name, Event, Flags);
        EXPECT_NE(Sound->SoundValueC, 0) << Event;
        return Sound;
    }

    // The loudest sample the device plays over the next milliseconds, with
    // the audio's frame update every 10 ms as the engine runs it.
    int32_t Listen(uint32_t Milliseconds)
    {
        Sink->Pcm.clear();
        // Time moves in whole 10 ms steps: 50 gives five passes, and so would 45.
        for (uint32_t Tick = 0; Tick < Milliseconds; Tick += 10)
        {
            Clock.AdvanceMilliseconds(10);
            Audio->Update();
            if (ds8::Device* Device = RDSound3D::GetDSObject())
            {
                EXPECT_EQ(Device->Advance(441), ds8::DS_OK);
            }
            // StartAudioWorld turned the mixer thread off, so the pass is made by hand.
            if (RDSound3D::Current)
                RDSound3D::Current->MixerPass();
            SndNotifyQueue::Pump();
        }
        int32_t Peak = 0;
        // The sample widens to int before abs, so -32768 counts as 32768; with nothing captured
        // the peak stays 0.
        for (int16_t Sample : Sink->Pcm)
            Peak = std::max<int32_t>(Peak, std::abs(Sample));
        return Peak;
    }
};

} // namespace EngineSoundsTestSupport

using EngineSoundsTestSupport::EngineSoundsTest;
