// The actors' sounds through the program's audio: a request in a slot
// plays the sound's event on the actor's sound object (or on none), and
// the plays worth following are kept as records until they end or stop.
// They play the demo sound project that the build compiles.

#include "EngineSoundsTestSupport.h"

TEST_F(EngineSoundsTest, AnActorsSoundIsHeardAndItsRecordIsReapedWhenItEnds)
{
    USound* Open = MakeSound(u"Door_Open", "Door_Open");
    EXPECT_EQ(Listen(50), 0) << "nothing plays yet";
    // The actor's interface sound: heard once the mixer's lead has played.
    ASSERT_EQ(Audio->PlaySound(Door, Open, 9, -5.0f, 0, 0, 0, 0, 0.f, 0.f, 0.f), 1);
    EXPECT_GT(Listen(500), 2000) << "the door is heard";
    Listen(500);
    EXPECT_EQ(Listen(100), 0) << "the 400 ms sound is over";
    // Slot 9 records are never reaped: it stays until stopped.
    EXPECT_TRUE(Audio->IsActorSoundPlaying(Door, Open));
    Audio->StopSound(Door, Open);
    EXPECT_TRUE(Audio->PlayingSounds.empty());

    // A positioned play on the actor, a metre from the listener: heard,
    // kept while its instance lives, reaped by the frame update once it
    // has ended.
    Door->msPosition.Location = {100.f, 0.f, 0.f};
    ASSERT_EQ(Audio->PlaySound(Door, Open, 5, -5.0f, 0, 0, 0, 0, 0.f, 0.f, 0.f), 1);
    ASSERT_EQ(Audio->PlayingSounds.size(), 1u);
    const FPlayingSound& Record = *Audio->PlayingSounds[0];
    EXPECT_EQ(Record.Slot, 5);
    EXPECT_EQ(Record.Actor, Door);
    EXPECT_TRUE(SndEventEngine::IsInstanceActive(Record.PlayId));
    EXPECT_GT(Listen(500), 1000) << "the positioned door is heard";
    Listen(500);
    EXPECT_FALSE(Audio->IsActorSoundPlaying(Door, Open));
    EXPECT_TRUE(Audio->PlayingSounds.empty());

    // Without a local controller nothing plays.
    Info->LocalPlayerController = nullptr;
    EXPECT_EQ(Audio->PlaySound(Door, Open, 9, 0.f, 0, 0, 0, 0, 0.f, 0.f, 0.f), 0);
    Info->LocalPlayerController = Player;
    EXPECT_EQ(Listen(500), 0);
}

TEST_F(EngineSoundsTest, SlotsChooseTheObjectTypeAndSomePlaysAreNotKept)
{
    USound* Open = MakeSound(u"Door_Open", "Door_Open");
    USound* Stop = MakeSound(u"Door_Stop_Close", "Door_Open");
    USound* Music = MakeSound(u"Door_As_Music", "Door_Open", SndSoundRecord::FlagForceMusicSlot);
    USound* Unknown = MakeSound(u"Nothing", "Door_Open");
    Unknown->SoundValueC = 0x7fff0000;
    struct FCase
    {
        const char* What;
        AActor* Actor;
        USound* Sound;
        uint8_t Slot;
        int32_t Kept;
        int32_t SlotKept;
    };
    GOcclusionEnabled = 1;
    for (const FCase& Case : {
             FCase{"propagated", Door, Open, 4, 1, 4},
             FCase{"the local pawn's own sound is not propagated", Pawn, Open, 4, 1, 5},
             FCase{"the local controller's neither", Player, Open, 4, 1, 5},
             FCase{"ambient", Door, Open, 6, 1, 6},
             FCase{"ambient positional", Door, Open, 7, 1, 7},
             FCase{"interface", Door, Open, 9, 1, 9},
             FCase{"the flag forces the music slot", Door, Music, 5, 1, 3},
             FCase{"slot 2 plays nothing", Door, Open, 2, 0, 0},
             FCase{"slot 10 plays nothing", Door, Open, 10, 0, 0},
             FCase{"a \"Stop_\" sound plays untracked", Door, Stop, 5, 0, 0},
             FCase{"an event the project lacks", Door, Unknown, 5, 0, 0},
             FCase{"no actor outside the front end", nullptr, Open, 9, 0, 0},
         })
    {
        EXPECT_EQ(Audio->PlaySound(Case.Actor, Case.Sound, Case.Slot, 0.f, 0, 0, 0, 0, 0.f, 0.f, 0.f), Case.Kept)
            << Case.What;
        if (Case.Kept)
        {
            EXPECT_EQ(Audio->PlayingSounds.back()->Slot, Case.SlotKept) << Case.What;
            EXPECT_EQ(Audio->IsSoundPlaying(Case.Actor, Case.Sound), 1) << Case.What;
        }
        else
            EXPECT_EQ(Audio->IsSoundPlaying(Case.Actor, Case.Sound), 0) << Case.What;
        Audio->StopActorSound(nullptr, nullptr);
        EXPECT_TRUE(Audio->PlayingSounds.empty()) << Case.What;
    }
    // Without occlusion nothing is propagated.
    GOcclusionEnabled = 0;
    ASSERT_EQ(Audio->PlaySound(Door, Open, 4, 0.f, 0, 0, 0, 0, 0.f, 0.f, 0.f), 1);
    EXPECT_EQ(Audio->PlayingSounds.back()->Slot, 5);
    GOcclusionEnabled = 1;
    Audio->StopAllSounds();

    // Paused: propagated requests are refused, the others still play.
    Audio->PauseAllSounds();
    EXPECT_EQ(Audio->PlaySound(Door, Open, 4, 0.f, 0, 0, 0, 0, 0.f, 0.f, 0.f), 0);
    EXPECT_EQ(Audio->PlaySound(Door, Open, 5, 0.f, 0, 0, 0, 0, 0.f, 0.f, 0.f), 1);
    Audio->ResumeAllSounds();
    EXPECT_EQ(Audio->bPaused, 0);
    Audio->StopAllSounds();
    EXPECT_TRUE(Audio->PlayingSounds.empty());
}

TEST_F(EngineSoundsTest, RecordsStopByActorSlotAndSoundAndInterfaceSoundsStayUntilStopped)
{
    USound* Open = MakeSound(u"Door_Open", "Door_Open");
    USound* Step = MakeSound(u"Footstep", "Footstep");
    ASSERT_EQ(Audio->PlaySound(Door, Open, 5, 0.f, 0, 0, 0, 0, 0.f, 0.f, 0.f), 1);
    ASSERT_EQ(Audio->PlaySound(Door, Step, 7, 0.f, 0, 0, 0, 0, 0.f, 0.f, 0.f), 1);
    ASSERT_EQ(Audio->PlaySound(Pawn, Step, 5, 0.f, 0, 0, 0, 1, 10.f, 20.f, 30.f), 1);
    ASSERT_EQ(Audio->PlaySound(Door, Open, 9, 0.f, 0, 0, 0, 0, 0.f, 0.f, 0.f), 1);
    ASSERT_EQ(Audio->SoundLocations.size(), 1u);
    EXPECT_EQ(Audio->PlayingSounds[2]->Location, Audio->SoundLocations[0]);

    // One sound of one actor.
    EXPECT_EQ(Audio->StopActorSound(Door, Step), 1);
    EXPECT_EQ(Audio->StopActorSound(Door, Step), 0) << "nothing left to stop";
    EXPECT_EQ(Audio->IsSoundPlaying(Door, Open), 1);
    // A slot.
    Audio->StopSoundsInSlot(5);
    EXPECT_EQ(Audio->PlayingSounds.size(), 1u);
    EXPECT_TRUE(Audio->SoundLocations.empty()) << "the location goes with its record";
    EXPECT_EQ(Audio->PlayingSounds[0]->Slot, 9);
    // The interface sound has ended but stays until stopped.
    Listen(700);
    EXPECT_EQ(Audio->IsSoundPlaying(Door, Open), 1);
    Audio->ForgetActor(Door);
    EXPECT_EQ(Audio->PlayingSounds[0]->Actor, nullptr);
    EXPECT_EQ(Audio->StopActorSound(nullptr, nullptr), 1);
    EXPECT_TRUE(Audio->PlayingSounds.empty());

    // Forgetting drops slot 6 records at once.
    ASSERT_EQ(Audio->PlaySound(Door, Open, 6, 0.f, 0, 0, 0, 0, 0.f, 0.f, 0.f), 1);
    ASSERT_EQ(Audio->PlaySound(Door, Open, 7, 0.f, 0, 0, 0, 0, 0.f, 0.f, 0.f), 1);
    Audio->ForgetActor(Door);
    ASSERT_EQ(Audio->PlayingSounds.size(), 1u);
    EXPECT_EQ(Audio->PlayingSounds[0]->Slot, 7);
    // Stopping an actor keeps its ambient sound when asked to.
    Audio->StopAllSounds();
    Door->msSound.AmbientSound = Open;
    ASSERT_EQ(Audio->PlaySound(Door, Open, 7, 0.f, 0, 0, 0, 0, 0.f, 0.f, 0.f), 1);
    ASSERT_EQ(Audio->PlaySound(Door, Step, 5, 0.f, 0, 0, 0, 0, 0.f, 0.f, 0.f), 1);
    Audio->ReleaseActorSounds(Door, 1, 1, 0.f, 0);
    ASSERT_EQ(Audio->PlayingSounds.size(), 1u);
    EXPECT_EQ(Audio->PlayingSounds[0]->Sound, Open);
    Audio->ReleaseActorSounds(Door, 1, 0, 0.f, 0);
    EXPECT_TRUE(Audio->PlayingSounds.empty());
    Door->msSound.AmbientSound = nullptr;
}

TEST_F(EngineSoundsTest, ADestroyedActorsSoundsGoOnWhereItStoodSharingOneEmitter)
{
    Door->msPosition.Location = {100.f, 200.f, 0.f};
    USound* Open = MakeSound(u"Door_Open", "Door_Open");
    USound* Step = MakeSound(u"Footstep", "Footstep");
    ASSERT_EQ(Audio->PlaySound(Door, Open, 5, 0.f, 0, 0, 0, 0, 0.f, 0.f, 0.f), 1);
    ASSERT_EQ(Audio->PlaySound(Door, Step, 5, 0.f, 0, 0, 0, 0, 0.f, 0.f, 0.f), 1);
    Audio->NoteActorDestroyed(Door);
    ASSERT_EQ(Audio->Emitters.size(), 1u);
    const FSoundEmitter& Emitter = *Audio->Emitters[0];
    EXPECT_EQ(Emitter.RefCount, 2);
    EXPECT_EQ(Emitter.Location.X, 100.f);
    for (const FPlayingSound* Record : Audio->PlayingSounds)
    {
        EXPECT_EQ(Record->Emitter, &Emitter);
        EXPECT_EQ(Record->bDetached, 1);
    }
    // The actor moves (its memory is no longer its own): the sounds stay
    // where it stood, and nothing else of it is read.
    Door->msPosition.Location = {90000.f, 500.f, 0.f};
    const SndObjectTypeCallbacks Table = SndAudio::ObjectTypeTable();
    float Where[3] = {};
    Table.Entries[SndSlotPosition](Door, reinterpret_cast<intptr_t>(Where), 0, 0, 0, 0);
    EXPECT_FLOAT_EQ(Where[0], 1.f);
    EXPECT_FLOAT_EQ(Where[1], -2.f);
    EXPECT_EQ(Table.Entries[SndSlotParameter](Door, 4, 0, 0, 0, 0), 0);
    // Both end; the emitter goes with the last of them.
    Listen(700);
    EXPECT_TRUE(Audio->PlayingSounds.empty());
    EXPECT_TRUE(Audio->Emitters.empty());
}

TEST_F(EngineSoundsTest, DurationLoopingAndRadiusQueries)
{
    USound* Open = MakeSound(u"Door_Open", "Door_Open");
    EXPECT_EQ(Audio->IsSoundLooping(Open), 0);
    EXPECT_EQ(Audio->IsSoundLooping(nullptr), 0);
    EXPECT_NEAR(Audio->GetSoundDuration(Open), 0.4f, 0.01f);
    EXPECT_EQ(Audio->GetSoundDuration(nullptr), 0.f);
    const float Radii[] = {0.f, 20.f, 45.f, 60.f, 100.f, 0.f};
    for (uint8_t Level = 0; Level < 6; ++Level)
        EXPECT_EQ(URivoAudioSubsystem::GetRadiusForLevel(Level), Radii[Level]) << int(Level);
    EXPECT_EQ(URivoAudioSubsystem::GetRadiusForLevel(255), 0.f);
}
