// The actors' noise, reverb and own-sound operations through the level
// engine's audio subsystem and the controller services, and the network
// priority scale.

#include "HearingControllers.h"
#include "LevelTestSupport.h"

#include "engine/Engine.h"
#include "engine/EngineSubsystems.h"
#include "engine/actor/ActorNetSlots.h"
#include "engine/actor/ActorSounds.h"
#include "engine/actor/ControllerRecords.h"
#include "engine/level/Level.h"
#include "object/objects/Class.h"
#include "object/objects/Package.h"

#include <vector>

// An audio subsystem that records the actor sounds asked of it.
class USoundsTestAudio : public UAudioSubsystem
{
    MG_DECLARE_CLASS(USoundsTestAudio, UAudioSubsystem, u"SoundsTestAudio")

public:
    USoundsTestAudio() = default;
    // Nothing is played. The entry stays in the list for good, so for this subsystem a sound that
    // was started once never ends.
    void PlayActorSound(AActor* Actor, UObject* Sound, int32_t Slot) override
    {
        Played.push_back({Actor, Sound, Slot});
    }
    // Matches actor and sound and ignores the slot. Code that asks before starting a sound
    // therefore sees it as playing from the first request on.
    bool IsActorSoundPlaying(AActor* Actor, UObject* Sound) override
    {
        for (const FPlayed& Entry : Played)
            if (Entry.Actor == Actor && Entry.Sound == Sound)
                return true;
        return false;
    }
    // Reuses the sound entry for reverbs: the effect number is stored in Slot, and Sound stays
    // null.
    void SetReverbEffect(uint8_t Effect, AActor* Actor) override { Reverbs.push_back({Actor, nullptr, Effect}); }

    struct FPlayed
    {
        AActor* Actor;
        UObject* Sound;
        int32_t Slot;
    };
    std::vector<FPlayed> Played;
    std::vector<FPlayed> Reverbs;
};
MG_IMPLEMENT_CLASS(USoundsTestAudio)

namespace
{
class ActorSoundsTest : public LevelTest
{
protected:
    // The audio class must be registered and the registration processed before InstallAudio makes
    // an object of it. The hearing services wrap the ones found here and take their place until
    // TearDown.
    void SetUp() override
    {
        LevelTest::SetUp();
        RegisterNativeClass<USoundsTestAudio>(FName(u"SoundTests"), 0, UObject::StaticClass());
        ProcessPendingRegistrations();
        MakeLevel();
        Saved = GEngineServices.Controllers;
        Hearing = std::make_unique<FHearingControllers>(*Saved);
        GEngineServices.Controllers = Hearing.get();
    }
    // Puts the old services back while Hearing still exists; otherwise the global would point to a
    // destroyed object once the fixture is gone. The engine is detached before the base class
    // takes the level down, and Level may be null if the setup did not get that far.
    void TearDown() override
    {
        GEngineServices.Controllers = Saved;
        if (Level)
            Level->Engine = nullptr;
        LevelTest::TearDown();
    }
    // Kept out of SetUp so that a test can first look at a level without audio. It needs the
    // level, so it can be called only after SetUp.
    USoundsTestAudio* InstallAudio()
    {
        auto* Engine = static_cast<UEngine*>(UObject::MakeObject(UGameEngine::StaticClass(), Package, FName(), 0));
        EXPECT_NE(Engine, nullptr);
        auto* Audio =
            static_cast<USoundsTestAudio*>(UObject::MakeObject(USoundsTestAudio::StaticClass(), Package, FName(), 0));
        Engine->Audio = Audio;
        Level->Engine = Engine;
        return Audio;
    }
    // The spawn point differs from those of the other noise makers, so a noise reported at the
    // wrong actor's location would be noticed.
    APawn* MakePawn(float NoiseFactor, uint8_t State)
    {
        auto* Pawn = static_cast<APawn*>(Spawn(APawn::StaticClass(), nullptr, FVector(1.0f, 2.0f, 3.0f)));
        Pawn->NoiseFactor = NoiseFactor;
        Pawn->PawnState = State;
        return Pawn;
    }

    FControllerServices* Saved = nullptr;
    std::unique_ptr<FHearingControllers> Hearing;
};
} // namespace

TEST_F(ActorSoundsTest, NoiseIsScaledByTheInstigatorsFactorAndQuietStateAndNeverMadeOnAClient)
{
    APawn* Pawn = MakePawn(2.0f, 1);
    // Weapon has the pawn as its owner and Thrown has none, though both name it as instigator.
    // That difference alone decides whether NoiseFactor applies.
    AActor* Weapon = Spawn(TestActorClass(), Pawn, FVector(10.0f, 0.0f, 0.0f));
    AActor* Thrown = Spawn(TestActorClass(), nullptr, FVector(20.0f, 0.0f, 0.0f));
    Weapon->Instigator = Pawn;
    Thrown->Instigator = Pawn;

    struct FCase
    {
        AActor* Maker;
        uint8_t State;
        float Expected;
    };
    // Ownership and state act independently: Thrown in state 0 gives 1 x 0.3 = 0.3 without the
    // factor 2, while Weapon in state 1 gets both. States 0 and 1 are quiet here, 5 is not.
    const FCase Cases[] = {
        {Weapon, 1, 0.6f},                  // owned by the instigator, quiet: 1 x 2 x 0.3
        {Weapon, 5, 2.0f},                  // not quiet
        {Thrown, 5, 1.0f},                  // not the instigator's own: no factor
        {Thrown, 0, 0.3f}, {Pawn, 5, 2.0f}, // the instigator itself
    };
    // The last case needs this: a pawn making noise itself is still looked up through its own
    // instigator.
    Pawn->Instigator = Pawn;
    for (const FCase& Case : Cases)
    {
        Hearing->Noises.clear();
        Pawn->PawnState = Case.State;
        MakeNoise(Case.Maker, 1.0f);
        // An assertion that ends the test, since the lines below read the first entry.
        ASSERT_EQ(Hearing->Noises.size(), 1u);
        EXPECT_EQ(Hearing->Noises[0].Pawn, Pawn);
        EXPECT_FLOAT_EQ(Hearing->Noises[0].Loudness, Case.Expected);
        EXPECT_EQ(Hearing->Noises[0].Location, Case.Maker->msPosition.Location);
    }

    Hearing->Noises.clear();
    AActor* Loose = Spawn(TestActorClass());
    MakeNoise(Loose, 1.0f); // no instigator
    // Set after the call for Loose, so that the missing instigator is what silences that one.
    // Weapon was heard in the table above, so for it the client mode is the cause.
    Info->NetMode = NetMode_Client;
    MakeNoise(Weapon, 1.0f);
    EXPECT_TRUE(Hearing->Noises.empty());
}

TEST_F(ActorSoundsTest, TheActorsOwnSoundStartsOnceAndReverbReachesTheAudio)
{
    AActor* Actor = Spawn(TestActorClass());
    // Any object will do as the sound, because the recording subsystem just compares pointers.
    UObject* Sound = Spawn(TestActorClass());
    Actor->ActorSound = Sound;
    // Without audio nothing happens and nothing plays.
    Actor->StartActorSound();
    EXPECT_FALSE(IsActorSoundPlaying(Actor, Sound));
    // Must be harmless without audio and must not be kept for later: the count of one reverb
    // further down would otherwise be two.
    SetReverbEffect(Actor, 3);

    USoundsTestAudio* Audio = InstallAudio();
    Actor->StartActorSound();
    // The subsystem now reports the sound as playing, so no second request may arrive.
    Actor->StartActorSound(); // already playing
    ASSERT_EQ(Audio->Played.size(), 1u);
    EXPECT_EQ(Audio->Played[0].Sound, Sound);
    EXPECT_EQ(Audio->Played[0].Slot, 4);
    EXPECT_TRUE(IsActorSoundPlaying(Actor, Sound));
    Actor->ActorSound = nullptr;
    // This actor was never given a sound, so starting it must leave the count at 1.
    AActor* Silent = Spawn(TestActorClass());
    Silent->StartActorSound();
    EXPECT_EQ(Audio->Played.size(), 1u);

    SetReverbEffect(Actor, 7);
    ASSERT_EQ(Audio->Reverbs.size(), 1u);
    EXPECT_EQ(Audio->Reverbs[0].Actor, Actor);
    EXPECT_EQ(Audio->Reverbs[0].Slot, 7);
}

TEST_F(ActorSoundsTest, ControllersWithThePlayerFlagHearASoundButAPlayerWithoutConnectionOrViewportDoesNot)
{
    AActor* Source = Spawn(TestActorClass());
    UObject* Sound = Spawn(TestActorClass());
    auto* Bot = static_cast<AController*>(Spawn(AController::StaticClass()));
    auto* Deaf = static_cast<AController*>(Spawn(AController::StaticClass()));
    auto* Unplayed = static_cast<APlayerController*>(Spawn(APlayerController::StaticClass()));
    // Bot and Unplayed carry the same flag; they differ in class. Bot is no player controller and
    // so needs no player behind it, while Deaf lacks the flag.
    Bot->ControllerFlags = ControllerFlag_IsPlayer;
    Unplayed->ControllerFlags = ControllerFlag_IsPlayer; // no player: skipped
    // The listeners are found by walking this list, so the three are chained by hand: Bot, Deaf,
    // Unplayed.
    Info->ControllerList = Bot;
    Bot->NextController = Deaf;
    Deaf->NextController = Unplayed;
    SendSoundToListeners(Source, 4, Source, Sound);
    ASSERT_EQ(Hearing->Heard.size(), 1u);
    const FHearingControllers::FHeard& Heard = Hearing->Heard[0];
    EXPECT_EQ(Heard.Controller, Bot);
    EXPECT_EQ(Heard.Source, Source);
    EXPECT_EQ(Heard.Slot, 4);
    EXPECT_EQ(Heard.Sound, Sound);
    // The call above passes no such values, so these are the ones used when the caller gives none.
    // The second component equals the radius checked next.
    EXPECT_EQ(Heard.Params, FVector(1.5f, 1000.0f, 1.0f));
    EXPECT_EQ(Heard.Radius, 1000.0f);
    EXPECT_TRUE(Heard.Attenuate);
}

TEST_F(ActorSoundsTest, NetPriorityScalesWithTimeAndForAlwaysRelevantActorsWithTheUpdateRate)
{
    AActor* Actor = Spawn(TestActorClass());
    Actor->msNetwork.NetPriority = 2.0f;
    Actor->msNetwork.NetUpdateRate = 5.0f;
    // 2 x 0.25 = 0.5. With the rate applied it would be 0.25, so the result tells the two cases
    // apart.
    EXPECT_FLOAT_EQ(ScaleNetPriority(Actor, 0.25f), 0.5f); // the rate is ignored
    // Adds the flag and keeps the other bits. From now on the rate counts, as 5 x 0.1 = 0.5.
    Actor->msNetwork.NetFlags |= NF_AlwaysRelevant;
    EXPECT_FLOAT_EQ(ScaleNetPriority(Actor, 0.25f), 0.25f); // 0.5 x 5 x 0.1
    // 100 x 0.1 would be 10; cut to 1, it leaves the plain 2 x 0.25.
    Actor->msNetwork.NetUpdateRate = 100.0f;
    EXPECT_FLOAT_EQ(ScaleNetPriority(Actor, 0.25f), 0.5f); // the rate factor is capped at 1
}
