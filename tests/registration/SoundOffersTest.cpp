// The program's audio subsystem: the engine finds it where it looks for
// its audio, and it starts and stops the sound engine.

#include "RegistrationTestSupport.h"

#include "engine/EngineSubsystems.h"
#include "object/objects/Class.h"
#include "object/objects/Package.h"
#include "object/objects/StateFrame.h"
#include "object/objects/Field.h"
#include "platform/dsound8/DSound.h"
#include "registration/NativeRecords.h"
#include "sound_engine/engine_audio/RivoAudioSubsystem.h"
#include "sound_engine/engine_audio/SndAudioCallbacks.h"
#include "engine/actor/Actor.h"
#include "engine/actor/ControllerRecords.h"
#include "engine/EngineServices.h"
#include "engine/SoundQueries.h"
#include "sound_engine/events/SndEventEngine.h"
#include "sound_engine/output/RDSound3D.h"
#include "sound_engine/plays/SndResourcePlay.h"

#include <cstring>
#include <memory>
#include <vector>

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
// What the game, the pawns and the menus would answer the sound.
struct FFakeQueries final : FSoundQueries
{
    bool Holds = false;
    AActor* Holder = nullptr;
    float Level = 0.f;
    bool MenusHoldView() override { return Holds; }
    float GetNoiseValue(AActor*, int32_t Which) override { return Which == 0 ? 37.9f : 12.2f; }
    bool GetHeldObjectLevel(AActor* Actor, float& Out) override
    {
        if (Actor != Holder)
            return false;
        Out = Level;
        return true;
    }
};

// An output that keeps the listener reverb's room level each time the
// reverb is set.
struct FReverbSink final : ds8::Sink
{
    std::vector<int32_t> Rooms;
    bool Open(uint16_t, uint32_t) override { return true; }
    void Write(const int16_t*, uint32_t) override {}
    void SetReverb(const void* Properties, uint32_t Bytes) override
    {
        ds8::ReverbProperties Reverb;
        ASSERT_EQ(Bytes, sizeof(Reverb));
        std::memcpy(&Reverb, Properties, sizeof(Reverb));
        Rooms.push_back(Reverb.Room);
    }
};

// Menus that are there (the view may only be held by menus that exist).
struct FPresentMenus final : FMenuServices
{
    bool Exists() override { return true; }
    bool IsActive() override { return true; }
    void HandLevel(ULevel*) override {}
    void Tick(float, ULevel*) override {}
    void TickViewport(float, UViewport*) override {}
    void PrepareView(float, UViewport*) override {}
    void UpdateViewport(UViewport*) override {}
    void SetView(UViewport*, ULevel*, FPlayerView&) override {}
    void ResetForMap(int32_t) override {}
    bool HandleKeyType(int32_t, int32_t) override { return false; }
    bool HandleInputEvent(UViewport*, int32_t, int32_t, int32_t, float) override { return false; }
    void SetVoiceMode(int32_t) override {}
    void Draw(UViewport*, ULevel*, FPlayerView&) override {}
};
} // namespace

TEST_F(SoundOffersTest, TheViewFollowsTheCameraUnlessTheMenusHoldItAndActorsFeedTheirGameValues)
{
    Start(true);
    const auto Make = [](UClass* Class) { return UObject::MakeObject(Class, GetTransientPackage(), FName(), 0); };
    auto* Player = static_cast<APlayerController*>(Make(APlayerController::StaticClass()));
    auto* Pawn = static_cast<APawn*>(Make(APawn::StaticClass()));
    auto* Camera = static_cast<AActor*>(Make(AActor::StaticClass()));
    ASSERT_TRUE(Player && Pawn && Camera);
    FFakeQueries Game;
    FPresentMenus Menus;
    FMenuServices* const OldMenus = GEngineServices.Menu;
    GEngineServices.Menu = &Menus;
    SetSoundQueries(&Game);

    // The view actor: the camera, unless the menus hold the view; then the
    // pawn, or the controller without one.
    // A spectating controller hears from itself even with a pawn; the
    // state is found through a state derived from it too.
    const auto MakeState = [](const char16_t* Name, UState* Parent) {
        auto* State = static_cast<UState*>(
            UObject::MakeObject(UState::StaticClass(), APlayerController::StaticClass(), FName(Name), 0));
        State->BaseField = Parent;
        return State;
    };
    UState* Spectating = MakeState(u"Spectating", nullptr);
    UState* Following = MakeState(u"FollowingAPlayer", Spectating);
    UState* Walking = MakeState(u"PlayerWalking", nullptr);
    struct FCase
    {
        const char* What;
        bool HasPawn, HasCamera, Held;
        UState* State;
        AActor* Want;
    };
    for (const FCase& Case : {FCase{"alone", false, false, false, nullptr, Player},
                              FCase{"a pawn", true, false, false, nullptr, Pawn},
                              FCase{"a camera", true, true, false, nullptr, Camera},
                              FCase{"a camera, menus holding", true, true, true, nullptr, Pawn},
                              FCase{"a camera, no pawn, held", false, true, true, nullptr, Player},
                              FCase{"a pawn, walking", true, false, false, Walking, Pawn},
                              FCase{"a pawn, spectating", true, false, false, Spectating, Player},
                              FCase{"a pawn, in a state derived from spectating", true, false, false, Following, Player},
                              FCase{"a camera, spectating", true, true, false, Spectating, Camera},
                              FCase{"a camera, spectating, held", true, true, true, Spectating, Player}})
    {
        Player->Pawn = Case.HasPawn ? Pawn : nullptr;
        Player->PlayerCamera = Case.HasCamera ? Camera : nullptr;
        Game.Holds = Case.Held;
        if (Case.State)
            (Player->StateFrame ? Player->StateFrame : Player->CreateStateFrame())->CurrentState = Case.State;
        else
            Player->FreeStateFrame();
        EXPECT_EQ(SndAudio::ViewActorOf(Player), Case.Want) << Case.What;
    }
    Player->FreeStateFrame();
    EXPECT_EQ(SndAudio::ViewActorOf(nullptr), nullptr);

    // Motion values 2 to 4: the held object's level (kept when no actor
    // reports one, capped at 100), a pawn's noise, any actor's second noise.
    const SndObjectTypeCallbacks Table = SndAudio::ObjectTypeTable();
    Game.Holder = Pawn;
    Game.Level = 42.6f;
    EXPECT_EQ(Table.Entries[SndSlotMultiLayer](Pawn, 2, 0, 0, 0, 0), 42);
    EXPECT_EQ(Table.Entries[SndSlotMultiLayer](Camera, 2, 0, 0, 0, 0), 42) << "the last level stays";
    Game.Level = 250.f;
    EXPECT_EQ(Table.Entries[SndSlotMultiLayer](Pawn, 2, 0, 0, 0, 0), 100);
    EXPECT_EQ(Table.Entries[SndSlotMultiLayer](Pawn, 3, 0, 0, 0, 0), 37);
    EXPECT_EQ(Table.Entries[SndSlotMultiLayer](Camera, 3, 0, 0, 0, 0), 0) << "only pawns make the first noise";
    EXPECT_EQ(Table.Entries[SndSlotMultiLayer](Camera, 4, 0, 0, 0, 0), 12);
    EXPECT_EQ(Table.Entries[SndSlotMultiLayer](Pawn, 5, 0, 0, 0, 0), 0);
    // No level, so no local controller: the surface kind answers 0.
    EXPECT_EQ(Table.Entries[SndSlotParameter](Pawn, 4, 0, 0, 0, 0), 0);

    GEngineServices.Menu = OldMenus;
    SetSoundQueries(nullptr);
    delete Camera;
    delete Pawn;
    delete Player;
}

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
    auto Output = std::make_shared<FReverbSink>();
    Config.Output = Output;
    ds8::SetDefaultDeviceConfig(Config);
    EXPECT_EQ(SndEventEngine::IsEAXCompatible(), 0) << "no reverb before the sound engine starts";
    EXPECT_EQ(SndEventEngine::EnableEAX(1), 0);
    EXPECT_EQ(SndEventEngine::GetDirectSoundObject(), nullptr);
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
    // The device answers the reverb sets, so the start-up turned the
    // listener reverb on; the profile's switch reaches the device.
    EXPECT_EQ(Audio->IsEAXAvailable(), 1);
    EXPECT_NE(SndEventEngine::GetDirectSoundObject(), nullptr);
    EXPECT_EQ(SndEventEngine::GetDirectSoundObject(), RDSound3D::GetDSObject());
    const size_t Sent = Output->Rooms.size();
    EXPECT_GE(Sent, 1u) << "the start-up sends the reverb";
    EXPECT_EQ(SndEventEngine::EnableEAX(1), 1) << "already on: nothing sent";
    EXPECT_EQ(Output->Rooms.size(), Sent);
    EXPECT_EQ(SndEventEngine::EnableEAX(0), 0);
    ASSERT_EQ(Output->Rooms.size(), Sent + 1);
    EXPECT_EQ(Output->Rooms.back(), -10000) << "off: the silent preset";
    Audio->SetEAXEnabled(1);
    EXPECT_EQ(Output->Rooms.size(), Sent + 2) << "on again: the current reverb is sent";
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
    EXPECT_EQ(SndEventEngine::IsEAXCompatible(), 0) << "the reverb goes with the sound engine";
    EXPECT_EQ(SndEventEngine::EnableEAX(1), 0);
    EXPECT_EQ(SndEventEngine::GetDirectSoundObject(), nullptr);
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
