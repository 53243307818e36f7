// The program's audio subsystem: the engine finds it where it looks for
// its audio, and it starts and stops the sound engine.

#include "RegistrationTestSupport.h"

#include "engine/EngineSubsystems.h"
#include "object/objects/Class.h"
#include "object/objects/Package.h"
#include "platform/dsound8/DSound.h"
#include "registration/NativeRecords.h"
#include "sound_engine/engine_audio/RivoAudioSubsystem.h"
#include "sound_engine/events/SndEventEngine.h"
#include "sound_engine/output/RDSound3D.h"
#include "sound_engine/plays/SndResourcePlay.h"

namespace
{
class SoundOffersTest : public FullStartupTest
{
protected:
    void TearDown() override
    {
        ds8::ResetDefaultDeviceConfig();
        FullStartupTest::TearDown();
    }
};
} // namespace

TEST_F(SoundOffersTest, TheEngineFindsTheProgramsAudioAndItStartsTheSoundEngine)
{
    Start(true);
    EXPECT_EQ(VerifyNativeRecordProviders(), 0);
    EXPECT_TRUE(HasProvidedNativeRecord(u"RivoAudioSubsystem"));
    UClass* Class = LoadEngineServiceClass(UAudioSubsystem::StaticClass(), u"RivoAudio", u"RivoAudioSubsystem");
    ASSERT_EQ(Class, URivoAudioSubsystem::StaticClass()) << "the engine's audio is the program's, not the base";
    EXPECT_EQ(Class->GetSuperClass(), UAudioSubsystem::StaticClass());

    // A device without output, so the test plays nothing aloud.
    ds8::DeviceConfig Config;
    Config.Clock = ds8::DeviceConfig::EClock::Manual;
    ds8::SetDefaultDeviceConfig(Config);
    RDSound3D::SetMixerThreadEnabled(false);
    auto* Audio = static_cast<URivoAudioSubsystem*>(UObject::MakeObject(Class, GetTransientPackage(), FName(), 0));
    ASSERT_NE(Audio, nullptr);
    EXPECT_FALSE(SndEventEngine::IsStarted());
    ASSERT_EQ(Audio->Init(nullptr), 1);
    EXPECT_TRUE(SndEventEngine::IsStarted());
    EXPECT_TRUE(SndPlayLayerStarted());
    EXPECT_NE(RDSound3D::Current, nullptr);
    Audio->Update();
    int32_t Major = 0, Minor = 0, Patch = -1;
    EXPECT_EQ(SndEventEngine::GetVersion(Major, Minor, Patch), 0);
    EXPECT_EQ(Major * 100 + Minor, 2406);
    Audio->Shutdown();
    EXPECT_FALSE(SndEventEngine::IsStarted());
    EXPECT_FALSE(SndPlayLayerStarted());
    EXPECT_EQ(RDSound3D::Current, nullptr);
    RDSound3D::SetMixerThreadEnabled(true);
    delete Audio;
}
