// The devices' sounds and the ECC's animations, through a recording audio
// subsystem and recording mesh services: a door ends one motion's loop and
// starts the other's; the ECC plays its state sounds and phase animations;
// a sound trigger switches itself off when its sound is over, and stays on
// when nothing plays; the music trigger plays its music once; the lamp
// fixtures' transitions play theirs.

#include "engine/Engine.h"
#include "engine/EngineServices.h"
#include "engine/EngineSubsystems.h"
#include "game/devices/DeviceSounds.h"
#include "game/devices/Door.h"
#include "game/devices/ECC.h"
#include "game/devices/Triggers.h"
#include "game/devices/VisualLights.h"
#include "object/objects/Package.h"

#include "engine/NullMeshServices.h"
#include "DeviceTestSupport.h"

#include <algorithm>
#include <vector>

// An audio subsystem that records the sounds played on actors: a sound
// plays from its start until it is stopped or the test ends it.
class UDeviceTestAudio : public UAudioSubsystem
{
    MG_DECLARE_CLASS(UDeviceTestAudio, UAudioSubsystem, u"DeviceTestAudio")

public:
    UDeviceTestAudio() = default;
    void PlayActorSound(AActor* Actor, UObject* Sound, int32_t Slot) override
    {
        // Played keeps the whole history and nothing here removes from it, while Playing holds
        // only what still sounds. One call feeds both, so a test can check the order of sounds and
        // the devices can ask whether one is still running.
        Played.push_back({Actor, Sound, Slot});
        Playing.push_back({Actor, Sound, Slot});
    }
    // Matches the actor and the sound but not the slot, so a sound counts as playing whichever
    // slot it was started in.
    bool IsActorSoundPlaying(AActor* Actor, UObject* Sound) override
    {
        return std::any_of(Playing.begin(), Playing.end(),
                           [&](const FPlay& P) { return P.Actor == Actor && P.Sound == Sound; });
    }
    void StopSound(AActor* Actor, UObject* Sound) override
    {
        // The request is recorded even when the sound was not playing. StopSound gets no slot, so
        // 0 fills the field and says nothing about where the sound ran.
        Stopped.push_back({Actor, Sound, 0});
        Finish(Actor, Sound);
    }
    // Ends a sound without adding to Stopped. Tests call it directly to let a sound run out by
    // itself, which keeps that case apart from a device asking for the stop. Every matching entry
    // goes, so a sound started twice is over after one call.
    void Finish(AActor* Actor, UObject* Sound)
    {
        Playing.erase(std::remove_if(Playing.begin(), Playing.end(),
                                     [&](const FPlay& P) { return P.Actor == Actor && P.Sound == Sound; }),
                      Playing.end());
    }
    // The sounds played on Actor, in order.
    std::vector<UObject*> On(const AActor* Actor) const
    {
        // All devices of the level share this one recorder, so the history is filtered by actor
        // before it is compared.
        std::vector<UObject*> Out;
        for (const FPlay& P : Played)
            if (P.Actor == Actor)
                Out.push_back(P.Sound);
        return Out;
    }

    struct FPlay
    {
        AActor* Actor;
        UObject* Sound;
        int32_t Slot;
    };
    std::vector<FPlay> Played;
    std::vector<FPlay> Playing;
    std::vector<FPlay> Stopped;
};
MG_IMPLEMENT_CLASS(UDeviceTestAudio)

namespace
{
// Keeps the null behaviour for every other mesh service and records only the channel plays. The
// two unnamed floats of the call are dropped, so no test here can check them.
class FRecordingMeshes : public FNullMeshServices
{
public:
    struct FPlay
    {
        AActor* Actor;
        int32_t Channel;
        FName Sequence;
        int32_t Flags;
    };
    void PlayOnChannel(AActor* Actor, int32_t Channel, FName Sequence, int32_t Flags, float, float) override
    {
        Plays.push_back({Actor, Channel, Sequence, Flags});
    }
    std::vector<FPlay> Plays;
};

class DeviceSoundsTest : public DeviceLevelTest
{
protected:
    void SetUp() override
    {
        // The base class builds the level and registers the device classes; Level and the class
        // objects used below depend on it.
        DeviceLevelTest::SetUp();
        // The recorder's class is registered and the pending registrations processed before
        // MakeObject is asked for an instance of it.
        RegisterNativeClass<UDeviceTestAudio>(FName(u"LevelTests"), 0, UObject::StaticClass());
        ProcessPendingRegistrations();
        auto* Engine = static_cast<UEngine*>(UObject::MakeObject(UGameEngine::StaticClass(), Package, FName(), 0));
        ASSERT_NE(Engine, nullptr);
        Audio = static_cast<UDeviceTestAudio*>(
            UObject::MakeObject(UDeviceTestAudio::StaticClass(), Package, FName(), 0));
        ASSERT_NE(Audio, nullptr);
        Engine->Audio = Audio;
        Level->Engine = Engine;
        // The mesh services are a global pointer, so the earlier value is kept for TearDown to put
        // back.
        SavedMeshes = GEngineServices.Meshes;
        GEngineServices.Meshes = &Meshes;
        // Distinct objects stand in for the sounds.
        UObject* Tokens[8] = {AECC::StaticClass(),          ADoor::StaticClass(),         ADoorSlave::StaticClass(),
                              ASoundTrigger::StaticClass(), AMusicTrigger::StaticClass(), AVisualLights::StaticClass(),
                              AVisualLight::StaticClass(),  UDeviceTestAudio::StaticClass()};
        // The recorder only stores and compares these pointers, so class objects already at hand
        // will do and no sound has to be loaded. Tokens and Sounds must keep the same length as
        // this loop's bound.
        for (int32_t I = 0; I < 8; ++I)
            Sounds[I] = Tokens[I];
    }
    void TearDown() override
    {
        // Meshes is a member of this fixture and dies with it, so the global pointer must stop
        // pointing at it before the next test runs.
        GEngineServices.Meshes = SavedMeshes;
        if (Level)
            Level->Engine = nullptr;
        DeviceLevelTest::TearDown();
    }
    // Counts ticks of a quarter second: TickFor(4) is one second of level time.
    void TickFor(int32_t Ticks)
    {
        for (int32_t I = 0; I < Ticks; ++I)
            Tick(0.25f);
    }

    UDeviceTestAudio* Audio = nullptr;
    FRecordingMeshes Meshes;
    FMeshServices* SavedMeshes = nullptr;
    UObject* Sounds[8] = {};
};

TEST_F(DeviceSoundsTest, ADoorEndsOneMotionsLoopAndStartsTheOthers)
{
    UObject* Open = Sounds[0];
    UObject* OpenStop = Sounds[1];
    UObject* Close = Sounds[2];
    UObject* CloseStop = Sounds[3];
    auto* Door = SpawnDevice<ADoor>(
        [&](ADoor& D)
        {
            D.Motion.fSlideDistance = 1.0f;
            D.Motion.fOpeningTime = 0.5f;
            D.Motion.fClosingTime = 0.5f;
            D.Motion.m_OpenSound = Open;
            D.Motion.m_OpenStopSound = OpenStop;
            D.Motion.m_CloseSound = Close;
            D.Motion.m_CloseStopSound = CloseStop;
        });
    ASSERT_NE(Door, nullptr);
    EXPECT_TRUE(Audio->On(Door).empty()) << "a closed door at rest plays nothing";

    Door->NotifySMS(0); // hacked open
    ASSERT_EQ(State(Door), FName(u"OPENING_HACK"));
    // The whole history is compared, so an extra or repeated sound fails the test as surely as a
    // missing one.
    EXPECT_EQ(Audio->On(Door), (std::vector<UObject*>{Open}));
    ASSERT_FALSE(Audio->Played.empty());
    EXPECT_EQ(Audio->Played.back().Slot, DeviceSoundSlot);
    // Four ticks make one second, enough for the half-second motion to finish and the door to
    // reach its open state.
    TickFor(4);
    ASSERT_EQ(State(Door), FName(u"OPENED_HACK"));
    EXPECT_EQ(Audio->On(Door), (std::vector<UObject*>{Open, OpenStop}));

    // The hack ends with nobody there: the door closes; its open loop still
    // sounds, so the closing ends it.
    Door->NotifySMS(1);
    // The end of the hack only puts the door in REINIT. The next tick finds nobody there and
    // starts the closing, so one tick is needed before the state is checked.
    TickFor(1);
    ASSERT_EQ(State(Door), FName(u"CLOSING"));
    EXPECT_EQ(Audio->On(Door), (std::vector<UObject*>{Open, OpenStop, Close, OpenStop}));
    // Playing OpenStop does not take Open out of the recorder's Playing list, so the test ends the
    // loop by hand. From here on the door is told that Open is silent, and CloseStop is the only
    // sound still to come.
    Audio->Finish(Door, Open);
    TickFor(4);
    ASSERT_EQ(State(Door), FName(u"CLOSED"));
    EXPECT_EQ(Audio->On(Door), (std::vector<UObject*>{Open, OpenStop, Close, OpenStop, CloseStop}));
}

TEST_F(DeviceSoundsTest, TheECCPlaysItsStateSoundsAndPhaseAnimations)
{
    auto* Box = SpawnDevice<AECC>(
        [&](AECC& E)
        {
            // Whole seconds, against ticks of a quarter second: the shutdown of 1 is over within 5
            // ticks (1.25 s), the repair of 3 within 13 (3.25 s) and the reset of 1 within 5.
            E.iHackTimeNeeded = 3;
            E.iShutDownTime = 1;
            E.iRepairTime = 3;
            E.iResetTime = 1;
            E.AnimPhase0 = FName(u"Phase0", FNAME_Add);
            E.AnimPhase1 = FName(u"Phase1", FNAME_Add);
            E.AnimPhase2 = FName(u"Phase2", FNAME_Add);
            E.m_OnSound = Sounds[0];
            E.m_OffSound = Sounds[1];
            E.m_OffSound2 = Sounds[2];
            E.m_ShutDownSound = Sounds[3];
            E.m_ResetSound2 = Sounds[4];
        });
    ASSERT_NE(Box, nullptr);
    // Drops whatever the startup recorded, so the lists below hold the shutdown alone.
    Audio->Played.clear();
    Meshes.Plays.clear();
    Box->NotifySMS(1); // shut down
    TickFor(5);
    ASSERT_EQ(State(Box), FName(u"sECC_OFF"));
    EXPECT_EQ(Audio->On(Box), (std::vector<UObject*>{Sounds[3], Sounds[1], Sounds[2]}));
    ASSERT_FALSE(Meshes.Plays.empty());
    EXPECT_EQ(Meshes.Plays.back().Sequence, Box->AnimPhase2);
    EXPECT_EQ(Meshes.Plays.back().Flags, 256);
    EXPECT_EQ(Meshes.Plays.back().Channel, 0);

    // The repair walks the phases back down, then the reboot and the normal look.
    Meshes.Plays.clear();
    Box->NotifyCustomEvent(ECCInteraction_Repair);
    ASSERT_EQ(State(Box), FName(u"sECC_REPAIRING_OFF"));
    TickFor(13);
    ASSERT_EQ(State(Box), FName(u"sECC_RESETING"));
    TickFor(5);
    ASSERT_EQ(State(Box), FName(u"sECC_ON"));
    std::vector<FName> Sequences;
    for (const auto& Play : Meshes.Plays)
        Sequences.push_back(Play.Sequence);
    // Four plays in all: phases 2, 1 and 0 in falling order, then Phase0 a second time before the
    // box is on again.
    EXPECT_EQ(Sequences, (std::vector<FName>{Box->AnimPhase2, Box->AnimPhase1, Box->AnimPhase0, Box->AnimPhase0}));
    // 289 is 257, the value the hack test below selects by, plus 32.
    EXPECT_EQ(Meshes.Plays.front().Flags, 289);
    const std::vector<UObject*> Heard = Audio->On(Box);
    // Played was not cleared after the shutdown, so its three sounds still count; with the reset's
    // second sound and the on sound that makes at least five. The check also keeps the index
    // size() - 2 from wrapping around on a short list.
    ASSERT_GE(Heard.size(), 5u);
    EXPECT_EQ(Heard[Heard.size() - 2], Sounds[4]) << "the reset's second sound";
    EXPECT_EQ(Heard.back(), Sounds[0]) << "on again";
}

TEST_F(DeviceSoundsTest, TheECCsHackShowsItsPhasesOnce)
{
    auto* Box = SpawnDevice<AECC>(
        [&](AECC& E)
        {
            E.iHackTimeNeeded = 3;
            E.AnimPhase0 = FName(u"Phase0", FNAME_Add);
            E.AnimPhase1 = FName(u"Phase1", FNAME_Add);
            E.AnimPhase2 = FName(u"Phase2", FNAME_Add);
        });
    TickFor(1);
    Meshes.Plays.clear();
    // Three seconds of hack time take 12 steps of 0.25. The limit of 14 leaves a little slack and
    // ends the loop even if the box never starts to shut down.
    for (int32_t I = 0; I < 14 && State(Box) != FName(u"sECC_SHUTING_DOWN"); ++I)
    {
        // Hack time and level time advance by the same amount, as if the hack went on without a
        // break.
        Box->AddHackTime(0.25f);
        Tick(0.25f);
    }
    std::vector<FName> Sequences;
    // Only plays with flags 257 are kept. The shutdown's phase animation is played with 256 and
    // would otherwise be able to mix into the list. A phase started again on a later step would
    // show up as a duplicate.
    for (const auto& Play : Meshes.Plays)
        if (Play.Flags == 257)
            Sequences.push_back(Play.Sequence);
    EXPECT_EQ(Sequences, (std::vector<FName>{Box->AnimPhase0, Box->AnimPhase1, Box->AnimPhase2}));
}

TEST_F(DeviceSoundsTest, ASoundTriggerSwitchesOffWhenItsSoundIsOver)
{
    UObject* Sound = Sounds[0];
    UObject* Stop = Sounds[1];
    auto* Trigger = SpawnDevice<ASoundTrigger>(
        [&](ASoundTrigger& T)
        {
            T.msSound.AmbientSound = Sound;
            T.msSound.AmbientStopSound = Stop;
            T.aOutputStopped = Sends({u"Over"});
        });
    ASSERT_NE(Trigger, nullptr);
    Audio->Played.clear();
    Trigger->NotifySMS(0);
    ASSERT_EQ(State(Trigger), FName(u"sSOUNDTRIG_ON"));
    TickFor(1);
    // The first tick ends what may still sound, then starts the sound.
    EXPECT_EQ(Audio->On(Trigger), (std::vector<UObject*>{Stop, Sound}));
    EXPECT_TRUE(Trigger->SoundFlags & STF_SoundStarted);
    TickFor(2);
    EXPECT_EQ(State(Trigger), FName(u"sSOUNDTRIG_ON")) << "still sounding";
    // The sound runs out by itself; no command reaches the trigger, which has to notice the
    // silence on its next tick.
    Audio->Finish(Trigger, Sound);
    TickFor(1);
    EXPECT_EQ(State(Trigger), FName(u"sSOUNDTRIG_OFF"));
    ASSERT_FALSE(Audio->On(Trigger).empty());
    EXPECT_EQ(Audio->On(Trigger).back(), Stop);
    EXPECT_EQ(Trigger->iOutputEventCount, 1) << "leaving on sends the stopped list";

    // Without a stop event, switching off stops the sound itself.
    Trigger->msSound.AmbientStopSound = nullptr;
    // Switched on again and ticked once, because the sound starts on the tick and not on the
    // command. Without that tick there would be nothing for the off command to stop.
    Trigger->NotifySMS(0);
    TickFor(1);
    Trigger->NotifySMS(1);
    EXPECT_EQ(State(Trigger), FName(u"sSOUNDTRIG_OFF"));
    // Calling back() on an empty vector is undefined, so the test stops here if no stop was
    // recorded.
    ASSERT_FALSE(Audio->Stopped.empty());
    EXPECT_EQ(Audio->Stopped.back().Sound, Sound);
}

TEST_F(DeviceSoundsTest, WithoutAudioASoundTriggerStaysOnAndRetries)
{
    // Removed before the trigger is spawned, so it finds no audio from its very start.
    Level->Engine->Audio = nullptr;
    auto* Trigger = SpawnDevice<ASoundTrigger>([&](ASoundTrigger& T) { T.msSound.AmbientSound = Sounds[0]; });
    Trigger->NotifySMS(0);
    TickFor(4);
    EXPECT_EQ(State(Trigger), FName(u"sSOUNDTRIG_ON"));
    // The started flag is what tells a sound that is over from one that never began. Were it set
    // here, the trigger would find nothing playing and switch itself off.
    EXPECT_FALSE(Trigger->SoundFlags & STF_SoundStarted);
    Trigger->NotifySMS(2); // the toggle
    EXPECT_EQ(State(Trigger), FName(u"sSOUNDTRIG_OFF"));
}

TEST_F(DeviceSoundsTest, TheMusicTriggerPlaysItsMusicOnceInTheMusicSlot)
{
    auto* Music = static_cast<AMusicTrigger*>(Spawn(AMusicTrigger::StaticClass()));
    ASSERT_NE(Music, nullptr);
    Music->m_MusicEvents = {Sounds[0], Sounds[1]};
    Music->MusicFlags = MTF_PlayOnce;
    Music->PlayEvents();
    // The second call must add nothing to the history, since MTF_PlayOnce is set.
    Music->PlayEvents();
    // An ASSERT, so that Played is known to hold entries before back() is read on the next line.
    ASSERT_EQ(Audio->On(Music), (std::vector<UObject*>{Sounds[0], Sounds[1]}));
    EXPECT_EQ(Audio->Played.back().Slot, MusicTriggerSoundSlot);
}

TEST_F(DeviceSoundsTest, FixtureTransitionsPlayTheirSounds)
{
    auto* Fixture = SpawnDevice<AVisualLight_Unshootable>(
        [&](AVisualLight_Unshootable& F)
        {
            F.m_SoundOn = Sounds[0];
            F.m_SoundOff = Sounds[1];
            F.m_SoundHacked = Sounds[2];
        });
    // Lets the fixture finish its startup and settle in its on state; the sounds recorded up to
    // then are cleared afterwards.
    TickFor(3);
    ASSERT_EQ(State(Fixture), FName(u"sVLIGHTUSHOOT_ON"));
    Audio->Played.clear();
    Fixture->NotifySMS(1);
    // Three ticks after each message let that transition run before the next message arrives.
    TickFor(3);
    Fixture->NotifySMS(2);
    TickFor(3);
    Fixture->NotifySMS(3); // the repair's transition is silent
    TickFor(3);
    // Message 1 gives the off sound and message 2 the hacked one. Sounds[0] is set on the fixture
    // too, so an on sound played by mistake during the repair would appear here.
    EXPECT_EQ(Audio->On(Fixture), (std::vector<UObject*>{Sounds[1], Sounds[2]}));
    EXPECT_EQ(State(Fixture), FName(u"sVLIGHTUSHOOT_REPAIRED"));
}
} // namespace
