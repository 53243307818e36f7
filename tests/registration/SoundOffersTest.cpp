// The program's audio subsystem: the engine finds it where it looks for
// its audio, and it starts and stops the sound engine.

#include "RegistrationTestSupport.h"

#include "engine/EngineSubsystems.h"
#include "object/objects/Class.h"
#include "object/objects/Package.h"
#include "platform/dsound8/DSound.h"
#include "registration/NativeRecords.h"
#include "sound_engine/engine_audio/RivoAudioSubsystem.h"
#include "sound_engine/engine_audio/SndAudioCallbacks.h"
#include "engine/actor/Actor.h"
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
    EXPECT_FALSE(SndEventEngine::IsStarted()) << "the first viewport starts the sound engine";
    // The audio keeps the viewport as the current one and reads nothing of
    // it (the renderer opens its own output): an address names it here.
    alignas(16) static char ViewportStandIn[16];
    auto* Viewport = reinterpret_cast<UViewport*>(ViewportStandIn);
    Audio->SetViewport(Viewport);
    EXPECT_EQ(Audio->GetViewport(), Viewport);
    EXPECT_TRUE(Audio->Started);
    EXPECT_TRUE(SndEventEngine::IsStarted());
    EXPECT_TRUE(SndPlayLayerStarted());
    EXPECT_NE(RDSound3D::Current, nullptr);
    // The listener, the three groups at 0 dB and the object types: the
    // default type 0, propagation's 2, then positional, ambient, ambient
    // positional, music and interface.
    EXPECT_EQ(SndEventEngine::ListenerCount(), 1);
    EXPECT_EQ(SndEventEngine::GetVolumeGroup(Audio->MusicGroup), 0.f);
    EXPECT_NE(Audio->SoundGroup, nullptr);
    EXPECT_NE(Audio->AmbientGroup, nullptr);
    EXPECT_EQ(Audio->PositionalObject, 3);
    EXPECT_EQ(Audio->AmbientObject, 4);
    EXPECT_EQ(Audio->AmbientPositionalObject, 5);
    EXPECT_EQ(Audio->MusicObject, 6);
    EXPECT_EQ(Audio->InterfaceObject, 7);
    Audio->SetReverbEffect(0, nullptr);
    EXPECT_EQ(Audio->ReverbPreset, 0);
    // The same viewport again changes nothing (no second listener, no new types).
    Audio->SetViewport(Viewport);
    EXPECT_FALSE(SndEventEngine::IsObjectType(8));
    Audio->Update();
    int32_t Major = 0, Minor = 0, Patch = -1;
    EXPECT_EQ(SndEventEngine::GetVersion(Major, Minor, Patch), 0);
    EXPECT_EQ(Major * 100 + Minor, 2406);
    Audio->Shutdown();
    EXPECT_FALSE(SndEventEngine::IsStarted());
    EXPECT_FALSE(SndPlayLayerStarted());
    EXPECT_EQ(RDSound3D::Current, nullptr);
    Audio->Shutdown(); // a second shut-down does nothing
    EXPECT_EQ(StartSoundEngine(nullptr), 0) << "the sound engine starts once per run";
    // The fixed answers.
    EXPECT_EQ(Audio->GetCurrentMusic(), 0);
    EXPECT_STREQ(SndLanguageForCode(u"pol"), "int");
    EXPECT_STREQ(SndLanguageForCode(u"fra"), "fra");
    EXPECT_STREQ(SndLanguageForCode(nullptr), "int");
    RDSound3D::SetMixerThreadEnabled(true);
    delete Audio;
}

TEST_F(SoundOffersTest, ActorsReachTheSoundInMetresWithYMirroredAndTheirMotionValues)
{
    Start(true);
    auto* Actor = static_cast<AActor*>(UObject::MakeObject(AActor::StaticClass(), GetTransientPackage(), FName(), 0));
    ASSERT_NE(Actor, nullptr);
    Actor->msPosition.Location = {100.f, 200.f, -300.f};
    Actor->GetVelocityRef() = {1000.f, 0.f, 0.f};
    const SndObjectTypeCallbacks Table = SndAudio::ObjectTypeTable();
    float Out[3] = {};
    Table.Entries[SndSlotPosition](Actor, reinterpret_cast<intptr_t>(Out), 0, 0, 0, 0);
    EXPECT_FLOAT_EQ(Out[0], 1.f);
    EXPECT_FLOAT_EQ(Out[1], -2.f);
    EXPECT_FLOAT_EQ(Out[2], -3.f);
    Table.Entries[SndSlotVelocity](Actor, reinterpret_cast<intptr_t>(Out), 0, 0, 0, 0);
    EXPECT_FLOAT_EQ(Out[0], 10.f);
    struct FCase
    {
        float Speed;
        int32_t Index0, Index1;
    };
    for (const FCase& Case : {FCase{1000.f, 4, 200}, FCase{800.f, 4, 200}, FCase{500.f, 2, 125}, FCase{0.f, 0, 0}})
    {
        Actor->GetVelocityRef() = {0.f, Case.Speed, 0.f};
        EXPECT_EQ(Table.Entries[SndSlotMultiLayer](Actor, 0, 0, 0, 0, 0), Case.Index0) << Case.Speed;
        EXPECT_EQ(Table.Entries[SndSlotMultiLayer](Actor, 1, 0, 0, 0, 0), Case.Index1) << Case.Speed;
        EXPECT_EQ(Table.Entries[SndSlotMultiLayer](Actor, 7, 0, 0, 0, 0), 0);
    }
    SndOcclusionData Occlusion;
    Occlusion.PathCount = 2;
    EXPECT_EQ(Table.Entries[SndSlotOcclusion](Actor, reinterpret_cast<intptr_t>(&Occlusion), 0, 0, 0, 0), 1);
    EXPECT_EQ(Occlusion.PathCount, 0);

    // Propagation keeps a handle of the actor; once the actor goes it
    // resolves to nothing, and its callbacks answer their defaults.
    const uint32_t Handle = SndAudio::ActorHandle(Actor);
    EXPECT_EQ(SndAudio::ActorHandle(Actor), Handle);
    EXPECT_EQ(SndAudio::ResolveActorHandle(Handle), Actor);
    const SNDPropagatedTypeDescription Propagated = SndAudio::PropagatedTypeDescription();
    float X, Y, Z;
    SNDZone* Zone = nullptr;
    Propagated.Position(Handle, &X, &Y, &Z, &Zone);
    EXPECT_FLOAT_EQ(Y, -2.f);
    SndAudio::ForgetActor(Actor);
    EXPECT_EQ(SndAudio::ResolveActorHandle(Handle), nullptr);
    Propagated.Position(Handle, &X, &Y, &Z, &Zone);
    EXPECT_EQ(Y, 0.f);
    EXPECT_EQ(Propagated.Forward[3](Handle, 0, 0, 0, 0, 0), 0);
    SndAudio::ResetActorHandles();

    // Without a level the listener stands at the origin facing X.
    SndListenerCallback Listener[4];
    SndAudio::ListenerCallbacks(Listener);
    _SND_tdstVectorFloat V{5.f, 5.f, 5.f};
    Listener[0](nullptr, &V);
    EXPECT_EQ(V.X, 0.f);
    Listener[2](nullptr, &V);
    EXPECT_EQ(V.X, 1.f);
    Listener[3](nullptr, &V);
    EXPECT_EQ(V.Y, 1.f);
    delete Actor;
}
