// The audio's frame (ambient sounds by distance, the nearest emitters, the
// doors' states), the player's volumes and the audio's console words, and
// the level's sound data with the portals the BSP gives.

#include "EngineSoundsTestSupport.h"

#include "../sound_engine/propagation/PropagationTestWorld.h"
#include "core/Serializer.h"
#include "core/TextUtil.h"
#include "engine/EngineServices.h"
#include "engine/model/Model.h"
#include "platform/win32/Registry.h"
#include "sound_engine/engine_audio/PCVoiceManager.h"
#include "sound_engine/propagation/SndZone.h"

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

namespace
{

// The doors the test lists, each with its openness and its sub-doors.
struct FTestOpenings final : FSndOpeningQuery
{
    // The first entry is special: GetAttachedOpenings hands out the sub-doors for Doors[0] only.
    std::vector<const AActor*> Doors;
    std::vector<std::pair<const AActor*, float>> Ratios;
    std::vector<std::pair<const AActor*, int32_t>> Attached;
    bool IsDynamicOpening(const AActor* Actor) const override
    {
        return std::find(Doors.begin(), Doors.end(), Actor) != Doors.end();
    }
    // An actor that is not listed reads as 0, the same value as a door that is fully shut, so a
    // test must list a door before it can count as open.
    float GetOpeningRatio(const AActor* Actor) const override
    {
        for (const auto& [Known, Ratio] : Ratios)
            if (Known == Actor)
                return Ratio;
        return 0.f;
    }
    // Replaces Out for the first door and leaves it untouched for other actors, so the caller's
    // list has to start out empty.
    void GetAttachedOpenings(const AActor* Actor, std::vector<std::pair<const AActor*, int32_t>>& Out) const override
    {
        if (!Doors.empty() && Actor == Doors[0])
            Out = Attached;
    }
};

// The bytes of a level sound data file.
struct FSoundFile
{
    std::vector<uint8_t> Bytes;
    // Writes the lowest byte first whatever the host's byte order: 700, which is 0x2BC, becomes BC
    // 02 00 00.
    void U32(uint32_t V)
    {
        for (int32_t Shift = 0; Shift < 32; Shift += 8)
            Bytes.push_back(uint8_t(V >> Shift));
    }
    // The length counts characters, not bytes, and no terminator follows. "StoreDoor" therefore
    // takes 4 + 2 * 9 = 22 bytes.
    void Text(const std::u16string& Name)
    {
        U32(uint32_t(Name.size()));
        for (char16_t C : Name)
            Bytes.push_back(uint8_t(C)), Bytes.push_back(uint8_t(C >> 8));
    }
    // The description's length is counted in bytes, unlike the length of the path before it.
    void Zone(const std::u16string& Path, const std::vector<uint8_t>& Description)
    {
        Text(Path);
        U32(uint32_t(Description.size()));
        Bytes.insert(Bytes.end(), Description.begin(), Description.end());
    }
    // The marker stands where the next zone's name length would be, which is how a reader can tell
    // the end of the zones. The opening entries come after it.
    void End() { U32(0xB00BB00Bu); }
    // Ties an actor's name to the opening id that the zone descriptions use. The tests write these
    // entries only after End.
    void Opening(const std::u16string& Name, uint32_t Id)
    {
        Text(Name);
        U32(Id);
    }
};

// Adds to the sound fixture a door query that the test controls and a model built by hand. A test
// fills Openings before LoadLevelSound, because the doors are gathered there, and calls MakeModel
// before ReadLevelSoundData where it expects portals.
class EngineAudioFrameTest : public EngineSoundsTest
{
protected:
    // The base sets up first. The query gets the address of a fixture member, so TearDown has to
    // take it back before the fixture goes.
    void SetUp() override
    {
        EngineSoundsTest::SetUp();
        SetSndOpeningQuery(&Openings);
    }
    // Undoes SetUp in reverse: the query is withdrawn while Openings still exists, and the base is
    // torn down last because Level is still needed here.
    void TearDown() override
    {
        SetSndOpeningQuery(nullptr);
        // The level must let go of the model before it is deleted, or it would keep a dangling
        // pointer. In a test that never called MakeModel, Model is null and the delete does
        // nothing.
        if (Level)
            Level->Model = nullptr;
        delete Model;
        ResetMusicMuteForTests();
        EngineSoundsTest::TearDown();
    }

    // A failed spawn is only recorded here, since a fatal assertion cannot be used in a function
    // that returns a value. Callers that go on to use the actor check it with ASSERT_TRUE.
    AActor* SpawnIn(UClass* Class, const char16_t* Name, const FVector& Location)
    {
        AActor* Actor = Level->SpawnActorOfClass(Class, FName(Name), Location, FRotator());
        EXPECT_NE(Actor, nullptr) << "spawn";
        return Actor;
    }

    // A model of the level: its zone table and one surface per polygon,
    // each on one node between the front and back zone numbers.
    void MakeModel(const std::vector<AZoneInfo*>& ZoneTable)
    {
        Model = static_cast<UModel*>(UObject::MakeObject(UModel::StaticClass(), Level->GetOuter(), FName(), 0));
        Level->Model = Model;
        // A zone's place in this list is its number for AddPortalSurface. With {nullptr, Hall,
        // Store} the hall is 1 and the store is 2.
        for (AZoneInfo* Zone : ZoneTable)
            Model->Zones.AddItem(FModelZone{Zone, 0});
    }
    // Needs MakeModel first, as Model is null until then. The default flags set the portal flag
    // and one more bit; a surface with the portal flag alone is not taken as a sound portal, which
    // the portal test relies on.
    void AddPortalSurface(const std::vector<FVector>& Vertices, uint8_t Front, uint8_t Back,
                          uint32_t Flags = 0x10000000u | SurfaceFlag_Portal)
    {
        const int32_t SurfaceIndex = Model->Surfaces.Add(1);
        FModelSurface& Surface = Model->Surfaces[SurfaceIndex];
        Surface.SurfaceFlags = Flags;
        Surface.Polygon = new FModelPolygon;
        Surface.Polygon->VertexCount = int32_t(Vertices.size());
        for (size_t Index = 0; Index < Vertices.size(); ++Index)
            Surface.Polygon->Vertices[Index] = Vertices[Index];
        // One node per surface is enough to tie the polygon to its two zones.
        const int32_t NodeIndex = Model->Nodes.Add(1);
        Model->Nodes[NodeIndex].SurfaceIndex = SurfaceIndex;
        // The front zone goes into slot 1 and the back zone into slot 0. Swapping them would
        // exchange the two sides of the portal.
        Model->Nodes[NodeIndex].Zone[1] = Front;
        Model->Nodes[NodeIndex].Zone[0] = Back;
    }

    // Measures in plan only and leaves the heights out, so the edges of a floor opening and a wall
    // doorway are compared by the same rule.
    static float PortalLength(const FSoundPortal& Portal)
    {
        const float DX = Portal.Portal->End1.X - Portal.Portal->End2.X;
        const float DY = Portal.Portal->End1.Y - Portal.Portal->End2.Y;
        return std::sqrt(DX * DX + DY * DY);
    }

    FTestOpenings Openings;
    // Stays null until MakeModel and is deleted in TearDown.
    UModel* Model = nullptr;
};

} // namespace

// Moves the listener's pawn in and out of range of one ambient actor and runs a frame after each
// move, then does the same with an event that cannot play.
TEST_F(EngineAudioFrameTest, AmbientSoundsStartWithinTheirRadiusAndStopBeyondItWhileTheWorldIsHeard)
{
    USound* Hall = MakeSound(u"Ambience_Hall", "Ambience_Hall");
    UClass* AmbientClass = AmbientSoundClass();
    AActor* Ambient = SpawnIn(AmbientClass, u"HallAmbience", FVector(0.f, 0.f, 0.f));
    AActor* Silent = SpawnIn(AmbientClass, u"NoSound", FVector(0.f, 0.f, 0.f));
    AActor* Plain = SpawnIn(AActor::StaticClass(), u"NotAmbient", FVector(0.f, 0.f, 0.f));
    ASSERT_TRUE(Ambient && Silent && Plain);
    // Each of the other two actors misses one condition: Silent is of the ambient class but has no
    // sound, and Plain has the sound but is of the wrong class.
    Ambient->msSound.AmbientSound = Hall;
    Plain->msSound.AmbientSound = Hall;
    Audio->LoadLevelSound(u"Depot_VS", Level);
    ASSERT_EQ(Audio->AmbientSoundActors.size(), 1u) << "only the ambient class's actors with a sound";
    EXPECT_EQ(Audio->AmbientSoundActors[0], Ambient);
    _SND_tdstRollOffParam RollOff{};
    ASSERT_TRUE(SND_fn_bGetRollOffStaticParameter(
        SND_fn_hGetSoundEventHandleFromEditorId(SndSoundRecord::EventEditorId(Hall)), &RollOff));
    const float Radius = SndSoundRecord::Radius(Hall);
    EXPECT_EQ(Radius, RollOff.DistInaudible) << "the radius is the event's inaudible distance";
    EXPECT_FLOAT_EQ(Radius, 15.f) << "as the demo project gives the hall's ambience";
    ASSERT_GT(Radius, 0.f);
    // The radius is in metres and actor locations are in units of a centimetre, so 15 becomes
    // 1500.
    const float R = Radius * 100.f;
    // Reads the mark on the actor, not the sound itself. The two differ when a start fails, which
    // is why IsSoundPlaying is checked beside it.
    auto Playing = [&] { return (Ambient->msSound.SoundFlags & SF_IsPlaying) != 0; };

    // A spectator without a pawn hears nothing new.
    Player->Pawn = nullptr;
    Audio->Update();
    EXPECT_FALSE(Playing());
    Player->Pawn = Pawn;

    struct FStep
    {
        const char* What;
        float Distance;
        bool Playing;
    };
    // The order matters, because each step starts from the state the last one left. The distance R
    // comes up twice, once while playing and once while stopped, and changes nothing either time:
    // a start needs less than 1500 units and a stop needs more, as 1515 shows.
    for (const FStep& Step : {
             FStep{"out of range", R * 1.5f, false},
             FStep{"within range: started", R * 0.5f, true},
             FStep{"exactly at the radius nothing changes", R, true},
             FStep{"beyond: stopped", R * 1.01f, false},
             FStep{"exactly at the radius nothing changes either way", R, false},
             FStep{"back within: started again", 0.f, true},
         })
    {
        Pawn->msPosition.Location = {Step.Distance, 0.f, 0.f};
        Audio->Update();
        EXPECT_EQ(Playing(), Step.Playing) << Step.What;
        EXPECT_EQ(Audio->IsSoundPlaying(Ambient, Hall), Step.Playing ? 1 : 0) << Step.What;
    }

    // A sound that fails to play stays marked until it has been out of range.
    Pawn->msPosition.Location = {R * 2.f, 0.f, 0.f};
    // This frame out of range clears the mark, so that the next approach counts as a new start.
    Audio->Update();
    const int32_t KnownEvent = Hall->SoundValueC;
    // Puts in an event value that plays nothing, while the actor and its range stay valid.
    Hall->SoundValueC = 0x7fff0000;
    // The radius is set again under the changed event, so that the start is still attempted and it
    // is the event that fails, not the range check.
    SndSoundRecord::SetRadius(Hall, Radius);
    Pawn->msPosition.Location = {0.f, 0.f, 0.f};
    Audio->Update();
    EXPECT_TRUE(Playing()) << "marked although nothing plays";
    EXPECT_EQ(Audio->IsSoundPlaying(Ambient, Hall), 0);
    Hall->SoundValueC = KnownEvent;
    // The event is valid again, but the mark from the failed attempt is still set, so this frame
    // does not start the sound.
    Audio->Update();
    EXPECT_EQ(Audio->IsSoundPlaying(Ambient, Hall), 0) << "not tried again while in range";
    // Only a frame beyond the radius takes the mark away; the return to the middle then starts the
    // sound.
    Pawn->msPosition.Location = {R * 2.f, 0.f, 0.f};
    Audio->Update();
    Pawn->msPosition.Location = {0.f, 0.f, 0.f};
    Audio->Update();
    EXPECT_EQ(Audio->IsSoundPlaying(Ambient, Hall), 1) << "tried again after leaving the range";

    // A destroyed ambient actor leaves the list before it is freed.
    Audio->NoteActorDestroyed(Ambient);
    EXPECT_TRUE(Audio->AmbientSoundActors.empty());
    // One more frame after the actor has left the list must run without it.
    Audio->Update();
}

// The same Level is used before and after the change, so a check that merely compared level
// pointers would see no difference and leave the list empty.
TEST_F(EngineAudioFrameTest, AMapChangeLetsGoOfTheOldLevelsActorsAndTheNextLevelLoadsItsSoundData)
{
    USound* Hall = MakeSound(u"Ambience_Hall", "Ambience_Hall");
    AActor* Ambient = SpawnIn(AmbientSoundClass(), u"HallAmbience", FVector(0.f, 0.f, 0.f));
    ASSERT_TRUE(Ambient);
    Ambient->msSound.AmbientSound = Hall;
    Audio->LoadLevelSound(u"Depot_VS", Level);
    ASSERT_EQ(Audio->AmbientSoundActors.size(), 1u);
    Audio->StopForMapChange();
    EXPECT_TRUE(Audio->AmbientSoundActors.empty()) << "nothing of the old level is kept";
    // The next level may lie where the old one did: its first frame loads it all the same.
    Audio->Update();
    // LoadLevelSound was not called again here: the first Update after StopForMapChange gathered
    // the actors by itself.
    ASSERT_EQ(Audio->AmbientSoundActors.size(), 1u);
    EXPECT_EQ(Audio->AmbientSoundActors[0], Ambient);
}

TEST_F(EngineAudioFrameTest, FinishedRecordsAreReapedOnlyInFramesThatHearTheWorld)
{
    USound* Open = MakeSound(u"Door_Open", "Door_Open");
    ASSERT_EQ(Audio->PlaySound(Door, Open, 5, 0.f, 0, 0, 0, 0, 0.f, 0.f, 0.f), 1);
    const int32_t PlayId = Audio->PlayingSounds[0]->PlayId;
    // Ends the instance in the event engine directly, without going through the audio. The audio's
    // record is now finished but still listed until a frame reaps it.
    SndEventEngine::StopInstanceNow(PlayId);
    Player->Pawn = nullptr;
    Audio->Update();
    EXPECT_EQ(Audio->PlayingSounds.size(), 1u) << "a spectator's frame reaps nothing";
    // The front end hears the world without a pawn.
    Audio->bFrontEndMode = 1;
    // The pawn is still null, so front end mode alone makes this frame hear the world and reap the
    // record.
    Audio->Update();
    EXPECT_TRUE(Audio->PlayingSounds.empty());
    EXPECT_TRUE(Audio->GetNearestEmitterPoints().empty()) << "no nearest points in the front end";
    Audio->bFrontEndMode = 0;
    Player->Pawn = Pawn;
}

TEST_F(EngineAudioFrameTest, TheNearestEmitterPointsTakeCandidatesByCategoryThenDistance)
{
    // Only this sound carries the candidate flag. Plain plays the same event without it and must
    // not give a point.
    USound* Near = MakeSound(u"Alarm_A", "Alarm", SndSoundRecord::FlagNearestCandidate);
    USound* Plain = MakeSound(u"Alarm_B", "Alarm");
    std::vector<AActor*> Actors;
    for (int32_t Index = 0; Index < 5; ++Index)
    {
        // Made in the transient package rather than spawned in the level, so the test itself has
        // to delete these actors at its end.
        auto* Actor = static_cast<AActor*>(UObject::MakeObject(AActor::StaticClass(), GetTransientPackage(), FName(), 0));
        Actors.push_back(Actor);
    }
    Actors[0]->msPosition.Location = {100.f, 0.f, 0.f};
    Actors[1]->msPosition.Location = {100.f, 0.f, 0.f}; // the same point as the first
    Actors[2]->msPosition.Location = {200.f, 0.f, 0.f};
    Actors[3]->msPosition.Location = {300.f, 0.f, 0.f};
    Actors[4]->msPosition.Location = {400.f, 0.f, 0.f};
    // The fourth actor, at x = 300, plays the sound without the flag.
    for (AActor* Actor : Actors)
        ASSERT_EQ(Audio->PlaySound(Actor, Actor == Actors[3] ? Plain : Near, 5, 0.f, 0, 0, 0, 0, 0.f, 0.f, 0.f), 1);
    // Categories: the fifth actor's record is in category 0, the others in
    // 1; every record within its range (no model: no path, distance 0).
    for (FPlayingSound* Record : Audio->PlayingSounds)
    {
        // The categories are written straight into the records, so that the order under test does
        // not depend on how PlaySound assigns them.
        Record->Category = Record->Actor == Actors[4] ? 0 : 1;
        Record->RollOff.TransitLinear = 10.f;
    }
    Audio->Update();
    const std::vector<FVector>& Points = Audio->GetNearestEmitterPoints();
    // Five records give three points: the plain sound drops out, and the two emitters at x = 100
    // share one. The category 0 emitter leads although it stands farthest along, at x = 400.
    ASSERT_EQ(Points.size(), 3u);
    EXPECT_EQ(Points[0], Actors[4]->msPosition.Location) << "category 0 first";
    EXPECT_EQ(Points[1], Actors[0]->msPosition.Location);
    EXPECT_EQ(Points[2], Actors[2]->msPosition.Location) << "one point for two emitters at one place; no plain sound";

    // Without a pawn the list is not rebuilt.
    Audio->StopAllSounds();
    Player->Pawn = nullptr;
    Audio->Update();
    // All sounds have been stopped by now, yet the three old points remain, because a frame
    // without a pawn leaves the list as it was.
    EXPECT_EQ(Audio->GetNearestEmitterPoints().size(), 3u);
    Player->Pawn = Pawn;
    Audio->Update();
    EXPECT_TRUE(Audio->GetNearestEmitterPoints().empty());
    for (AActor* Actor : Actors)
    {
        // The audio has to forget the actor before the delete, or it could be left holding a
        // pointer to freed memory.
        Audio->NoteActorDestroyed(Actor);
        delete Actor;
    }
}

// Sets the volumes through the audio and reads the resulting levels back from the event engine's
// groups.
TEST_F(EngineAudioFrameTest, VolumesBecomeGroupLevelsInDecibelsAndTheMutesRestoreThem)
{
    Audio->SetAmbientVolume(0.5f);
    Audio->SetSoundVolume(0.5f);
    // The sound volume is set after the ambient one and must still reach the ambient group, which
    // plays at the product of both: 0.5 * 0.5 = 0.25, or about -12 dB.
    EXPECT_NEAR(SndEventEngine::GetVolumeGroup(Audio->SoundGroup), -6.0f, 0.01f);
    EXPECT_NEAR(SndEventEngine::GetVolumeGroup(Audio->AmbientGroup), -12.0f, 0.01f);
    // With this factor a half comes out at -6.00 dB, where the exact 20 / ln 10 would give -6.02.
    EXPECT_NEAR(SndVolumeToDecibels(0.5f), std::log(0.5f) * 8.656170f, 1e-6f) << "the factor is not 20 / ln 10";
    struct FCase
    {
        float Given, Stored, Decibels;
    };
    // Volumes are held between 2e-5 and 1. The lower bound keeps the logarithm finite: ln(2e-5) is
    // about -10.82, and times 8.656 that gives -93.66 dB. Zero and negative volumes both end
    // there.
    for (const FCase& Case : {FCase{2.f, 1.f, 0.f}, FCase{0.f, 2e-5f, -93.66f}, FCase{-1.f, 2e-5f, -93.66f},
                              FCase{0.25f, 0.25f, -12.0f}})
    {
        Audio->SetMusicVolume(Case.Given);
        EXPECT_EQ(Audio->GetMusicVolume(), Case.Stored) << Case.Given;
        EXPECT_NEAR(SndEventEngine::GetVolumeGroup(Audio->MusicGroup), Case.Decibels, 0.05f) << Case.Given;
    }
    // The music mute saves the level once and restores it.
    Audio->SetMusicVolume(0.5f);
    const float Before = SndEventEngine::GetVolumeGroup(Audio->MusicGroup);
    // Muting twice shows that the level is saved only the first time. If the second call saved
    // again, it would store the mute level, and unmuting would bring back silence.
    Audio->MuteMusic(1);
    Audio->MuteMusic(1);
    EXPECT_EQ(SndEventEngine::GetVolumeGroup(Audio->MusicGroup), SndMuteLevel);
    Audio->MuteMusic(0);
    EXPECT_NEAR(SndEventEngine::GetVolumeGroup(Audio->MusicGroup), Before, 1e-3f);
    // The sound mute silences sounds and ambience, not the music.
    Audio->MuteSounds(1);
    EXPECT_EQ(SndEventEngine::GetVolumeGroup(Audio->SoundGroup), SndMuteLevel);
    EXPECT_EQ(SndEventEngine::GetVolumeGroup(Audio->AmbientGroup), SndMuteLevel);
    EXPECT_NEAR(SndEventEngine::GetVolumeGroup(Audio->MusicGroup), Before, 1e-3f);
}

TEST_F(EngineAudioFrameTest, TheKillCamLowersTheWorldsSoundsButNotTheMusicAndLeavingRestoresThem)
{
    Audio->SetSoundVolume(0.5f);
    Audio->SetAmbientVolume(0.5f);
    Audio->SetMusicVolume(0.5f);
    const float Music = SndEventEngine::GetVolumeGroup(Audio->MusicGroup);
    // Reads both groups afresh at each call, first the sounds and then the ambience.
    auto Levels = [&] {
        return std::pair{SndEventEngine::GetVolumeGroup(Audio->SoundGroup),
                         SndEventEngine::GetVolumeGroup(Audio->AmbientGroup)};
    };
    Audio->SetKillCamMode(1);
    Audio->SetKillCamMode(1);
    // Half volume is -6 dB, and the lowering is added once on top. A second addition would put the
    // level off by the whole of SndKillCamDuckDecibels.
    EXPECT_NEAR(Levels().first, -6.0f + SndKillCamDuckDecibels, 0.01f) << "lowered once however often told";
    EXPECT_NEAR(Levels().second, -12.0f + SndKillCamDuckDecibels, 0.01f);
    EXPECT_EQ(SndEventEngine::GetVolumeGroup(Audio->MusicGroup), Music) << "the kill cam's own sounds stay";
    // A volume changed meanwhile keeps the lowering.
    Audio->SetSoundVolume(1.f);
    // Full volume is 0 dB, so what remains is the lowering alone.
    EXPECT_NEAR(Levels().first, SndKillCamDuckDecibels, 0.01f);
    Audio->SetKillCamMode(0);
    // Leaving works from the current volumes, not from levels saved on entry; otherwise the sounds
    // would fall back to -6 dB.
    EXPECT_NEAR(Levels().first, 0.f, 0.01f);
    // The ambience ends at -6 dB instead of its first -12, because the sound volume it is
    // multiplied by has risen from 0.5 to 1 meanwhile.
    EXPECT_NEAR(Levels().second, -6.0f, 0.01f);
    // Muted sounds stay muted through the kill cam.
    Audio->MuteSounds(1);
    Audio->SetKillCamMode(1);
    Audio->SetKillCamMode(0);
    // An exact comparison: the kill cam's lowering is not added to the mute level, and leaving the
    // kill cam does not lift the mute.
    EXPECT_EQ(Levels().first, SndMuteLevel);
    EXPECT_EQ(Levels().second, SndMuteLevel);
}

TEST_F(EngineAudioFrameTest, TheVoiceWordsNameAPlayerAndSayWhenNobodyTalksByThatName)
{
    FStringLogOutput Output;
    struct FCase
    {
        const char16_t* Command;
        const char16_t* Said;
    };
    // Trailing blanks count as no name at all. The number of twenty digits does not fit into 64
    // bits; for it only the end of the message is checked.
    for (const FCase& Case : {FCase{u"MUTEPLAYER", u"MUTEPLAYER needs a player's name or voice number"},
                              FCase{u"UNMUTEPLAYER   ", u"UNMUTEPLAYER needs a player's name or voice number"},
                              FCase{u"MUTEPLAYER 42", u"Voice: no player '42' talks here"},
                              FCase{u"MUTEPLAYER 99999999999999999999", u"talks here"},
                              FCase{u"UNMUTEPLAYER Nobody", u"Voice: no player 'Nobody' talks here"}})
    {
        // The output is emptied for each case, so that a message from an earlier one cannot
        // satisfy the search.
        Output.Collected = FString();
        // The result 1 says that the word was recognised, even where the command could not be
        // carried out.
        EXPECT_EQ(Audio->Exec(Case.Command, Output), 1) << std::string(ConvertWideToAnsi(Case.Command));
        EXPECT_NE(std::u16string(*Output.Collected).find(Case.Said), std::u16string::npos) << std::string(ConvertWideToAnsi(Case.Command));
    }
    // The listing is handled here too, although this test has set up no voice session and added no
    // peers.
    EXPECT_EQ(Audio->Exec(u"VOICEPLAYERS", Output), 1);
}

// The voice session of a game: the local player (id 1) and one other (7);
// a pawn's voice id is its player's.
struct FPawnVoiceSession final : FVoiceSession
{
    bool HasSession() const override { return true; }
    // Resets the whole array first, so slots beyond the two players hold default values and not
    // what the caller left there.
    void GetPeers(FVoiceSessionPeer (&Peers)[VoicePeerCapacity], int32_t& LocalIndex) const override
    {
        for (FVoiceSessionPeer& Peer : Peers)
            Peer = FVoiceSessionPeer();
        Peers[0].Id = 1;
        Peers[1].Id = 7;
        LocalIndex = 0;
    }
    // Outgoing voice is dropped and nothing ever arrives, so the test depends on the peer list and
    // the pawn's id alone.
    void Send(const FVoiceSessionPeer&, const uint8_t*, uint32_t) override {}
    bool Receive(uint8_t*, uint32_t, uint32_t&, uint32_t&, uint16_t&, uint64_t&) override { return false; }
    uint64_t PeerIdOf(const EventPayloadRef&) const override { return 0; }
    // A pawn without a player gives 0. The step through uint32_t keeps the upper 32 bits clear, so
    // an id of -1 would read as 4294967295 rather than fill all 64 bits.
    uint64_t VoiceIdOfPawn(const APawn* Pawn) const override
    {
        return Pawn->PlayerReplicationInfo ? uint64_t(uint32_t(Pawn->PlayerReplicationInfo->VoiceId)) : 0;
    }
};

TEST_F(EngineAudioFrameTest, APawnsVoiceIsMutedOnlyWhenItsPlayerIsOneOfTheLocalGame)
{
    FPawnVoiceSession Session;
    // Session lives on this test's stack, so the pointer has to be withdrawn before the test
    // returns.
    SetVoiceSession(&Session);
    PCVoiceManager& Voice = PCVoiceManager::GetInstance();
    ASSERT_TRUE(Voice.IsInitialized());
    Voice.AddPeer(7);
    // With a single peer, the checks below can address it as Peers[0].
    ASSERT_EQ(Voice.PeerCount, 1);

    auto* Other = static_cast<APawn*>(SpawnIn(APawn::StaticClass(), u"Other", FVector(100, 0, 0)));
    auto* InGame = static_cast<APlayerReplicationInfo*>(
        SpawnIn(APlayerReplicationInfo::StaticClass(), u"OthersInfo", FVector()));
    // This info lies in the transient package instead of the level. It gets the same voice id 7 as
    // InGame, so only where it lives can make the difference.
    auto* Elsewhere = static_cast<APlayerReplicationInfo*>(UObject::MakeObject(
        APlayerReplicationInfo::StaticClass(), GetTransientPackage(), FName(u"StrayInfo"), 0));
    // A plain actor is enough here, since these cases only turn on whether the local player has a
    // game replication info at all.
    AActor* GameInfo = SpawnIn(AActor::StaticClass(), u"GameInfo", FVector());
    ASSERT_TRUE(Other && InGame && Elsewhere && GameInfo);
    // Other has to belong to the level whose info is Info, or the cases could fail for another
    // reason than the one they name.
    ASSERT_EQ(Other->Level, Info);
    InGame->VoiceId = 7;
    Elsewhere->VoiceId = 7;

    // Muting goes through the engine's general audio interface.
    UAudioSubsystem& General = *Audio;
    struct FCase
    {
        const char* Why;
        APlayerReplicationInfo* Player;
        bool bLocalHasGame;
        bool bMuted;
    } const Cases[] = {
        {"a pawn without a player", nullptr, true, false},
        {"a player who is no actor of the level", Elsewhere, true, false},
        {"a local player without the game's replication info", InGame, false, false},
        {"a player of the local game", InGame, true, true},
    };
    for (const FCase& Case : Cases)
    {
        SCOPED_TRACE(Case.Why);
        // Cleared before each case, so a mute cannot carry over into the next one.
        Voice.Peers[0].bSilenced = 0;
        Other->PlayerReplicationInfo = Case.Player;
        Player->GameReplicationInfo = Case.bLocalHasGame ? GameInfo : nullptr;
        General.MuteVoicePlayer(Other, 1);
        // Muting the wrong pawn does nothing and reports nothing, so the flag on the peer is the
        // only thing to look at.
        EXPECT_EQ(Voice.Peers[0].bSilenced, Case.bMuted ? 1 : 0);
    }
    // The console's listing reads the playback itself: muted is not played.
    FStringLogOutput Listing;
    EXPECT_EQ(Audio->Exec(u"VOICEPLAYERS", Listing), 1);
    EXPECT_NE(std::u16string(*Listing.Collected).find(u"Voice: player 7"), std::u16string::npos);
    EXPECT_NE(std::u16string(*Listing.Collected).find(u" muted"), std::u16string::npos);
    // A muted player must not also be listed as heard.
    EXPECT_EQ(std::u16string(*Listing.Collected).find(u" heard"), std::u16string::npos);
    // The last case's settings are still in place, a player of the local game with a replication
    // info, so the unmute passes the same conditions as the mute did.
    General.MuteVoicePlayer(Other, 0);
    EXPECT_EQ(Voice.Peers[0].bSilenced, 0) << "heard again";
    Listing.Collected = FString();
    EXPECT_EQ(Audio->Exec(u"VOICEPLAYERS", Listing), 1);
    EXPECT_NE(std::u16string(*Listing.Collected).find(u" heard"), std::u16string::npos);

    // The links and the session are undone by hand, so that neither the actors nor the stack
    // object stay referenced once the test is over.
    Other->PlayerReplicationInfo = nullptr;
    Player->GameReplicationInfo = nullptr;
    Voice.RemovePeer(7);
    SetVoiceSession(nullptr);
}

// Checks what the audio's start left behind, then shuts the audio down inside the test to see it
// all withdrawn.
TEST_F(EngineAudioFrameTest, TheAudioOffersItsVoiceChatWhileItRunsAndReleasesItAtShutDown)
{
    // The start wrote the online version and offered the voice chat to the
    // engine (the profile's and the console's voice switches).
    std::u16string Version;
    EXPECT_TRUE(plat::RegistryQueryText(plat::ERegistryRoot::LocalMachine,
                                        u"Software\\Corvane\\Marrowgate\\Versions\\Online", u"marrowgatex", Version));
    EXPECT_EQ(Version, u"1.02");
    ASSERT_TRUE(PCVoiceManager::HasInstance());
    EXPECT_EQ(Audio->VoiceChat, 1);
    ASSERT_NE(GEngineServices.VoiceChat, nullptr);
    // These calls have no result to check; they show that the offered interface can be called
    // while the audio runs.
    GEngineServices.VoiceChat->SetEncoderBitRate(8000);
    GEngineServices.VoiceChat->SetVoiceOff(true);
    GEngineServices.VoiceChat->SetVoiceOff(false);
    // A voice peer's decoder and ring go with the audio.
    PCVoiceManager::GetInstance().AddPeer(7);
    // A peer is still present at shut-down on purpose, so the manager has to go away with one in
    // use.
    ASSERT_EQ(PCVoiceManager::GetInstance().PeerCount, 1);
    Audio->Shutdown();
    delete Audio;
    // The fixture's TearDown still runs after this, so the pointer must not keep pointing at the
    // deleted audio.
    Audio = nullptr;
    EXPECT_EQ(GEngineServices.VoiceChat, nullptr);
    EXPECT_FALSE(PCVoiceManager::HasInstance()) << "the manager is freed at the audio's shut-down";
}

TEST_F(EngineAudioFrameTest, TheConsoleWordsSetVolumesAndPlayEvents)
{
    FStringLogOutput Output;
    struct FCase
    {
        const char16_t* Command;
        int32_t Handled;
    };
    // Words match in either case but only as a whole: PLAYER is not PLAY, and SOUNDVOLUMES is not
    // SOUNDVOLUME. GROUP counts as handled with or without a name.
    for (const FCase& Case : {FCase{u"MUSICVOLUME 0.25", 1}, FCase{u"soundvolume 0.5", 1}, FCase{u"GROUP NAME=Doors", 1},
                              FCase{u"GROUP", 1}, FCase{u"STOP", 0}, FCase{u"PLAYER", 0}, FCase{u"SOUNDVOLUMES 1", 0},
                              FCase{u"PLAY", 0}, FCase{u"Fly", 0}})
        EXPECT_EQ(Audio->Exec(Case.Command, Output), Case.Handled) << std::string(ConvertWideToAnsi(Case.Command));
    EXPECT_EQ(Audio->GetMusicVolume(), 0.25f);
    // Still 0.5, so the unrecognised SOUNDVOLUMES 1 changed nothing.
    EXPECT_EQ(Audio->GetSoundVolume(), 0.5f);
    EXPECT_NEAR(SndEventEngine::GetVolumeGroup(Audio->SoundGroup), -6.0f, 0.01f);
    // PLAY plays the named event on no object and leaves the line to others.
    const int32_t Before = SndEventEngine::InstanceCount();
    // The result is 0 although the event does start, so only the instance count shows that it
    // played.
    EXPECT_EQ(Audio->Exec(u"PLAY NAME=Door_Open", Output), 0);
    EXPECT_EQ(SndEventEngine::InstanceCount(), Before + 1);
    EXPECT_EQ(Audio->Exec(u"PLAY NAME=No_Such_Event", Output), 0);
    EXPECT_EQ(SndEventEngine::InstanceCount(), Before + 1) << "an unknown event plays nothing";
    EXPECT_EQ(Audio->Exec(u"MUSICVOLUME", Output), 1);
    // The missing number reads as 0, which is then raised to the lowest volume.
    EXPECT_EQ(Audio->GetMusicVolume(), 2e-5f) << "no number reads as 0";
}

TEST_F(EngineAudioFrameTest, TheLevelSoundDataGivesZonesOpeningsAndOtherwiseTheDefaultZone)
{
    AZoneInfo* Hall = static_cast<AZoneInfo*>(SpawnIn(AZoneInfo::StaticClass(), u"HallZone", FVector()));
    AZoneInfo* Store = static_cast<AZoneInfo*>(SpawnIn(AZoneInfo::StaticClass(), u"StoreZone", FVector()));
    AActor* Entrance = SpawnIn(AActor::StaticClass(), u"StoreDoor", FVector(1000.f, -500.f, 0.f));
    ASSERT_TRUE(Hall && Store && Entrance);
    // Has to come before LoadLevelSound, which asks the query about the level's actors and keeps
    // the doors as dynamic occluders.
    Openings.Doors = {Entrance};
    Audio->LoadLevelSound(u"Depot_VS", Level);
    ASSERT_EQ(Audio->DynamicOccluders.size(), 1u);

    PropTest::FZoneSpec HallSpec = PropTest::Room(1, 0, 0, 10, 10, {{true, 4, 6}});
    // 700 is the opening id that the file ties to StoreDoor further down. This is how the door's
    // state finds its way to this opening.
    HallSpec.Openings.push_back({0, 5, 0.f, 700, 0x77});
    const std::vector<uint8_t> HallBytes = HallSpec.Binary();
    const std::vector<uint8_t> StoreBytes = PropTest::Room(2, 10, 0, 20, 10, {{false, 4, 6}}).Binary();

    FSoundFile Good;
    Good.Zone(Hall->GetPathText(), HallBytes);
    Good.Zone(Store->GetPathText(), StoreBytes);
    Good.End();
    Good.Opening(u"StoreDoor", 700);
    Good.Opening(u"NoSuchActor", 701);
    // The result counts zones, not openings. The entry for NoSuchActor matches no actor and does
    // not disturb the rest.
    EXPECT_EQ(Audio->ReadLevelSoundData(Good.Bytes.data(), Good.Bytes.size(), Level), 2);
    ASSERT_EQ(Audio->Zones.size(), 2u);
    EXPECT_EQ(Audio->Zones[0].ZoneActor, Hall);
    // A zone read from the file has no Description here, while the default zone checked further
    // down has one.
    EXPECT_EQ(Audio->Zones[1].Description, nullptr);
    ASSERT_EQ(Audio->OpeningIds.count(Entrance), 1u);
    EXPECT_EQ(Audio->OpeningIds[Entrance], 700);
    // The zone lookup: a member, else the first sound zone.
    EXPECT_EQ(Audio->SoundZoneOf(Store), Audio->Zones[1].Zone);
    // The level info stands for neither of the two zones, so it falls back to the first, as a null
    // zone does.
    EXPECT_EQ(Audio->SoundZoneOf(Info), Audio->Zones[0].Zone);
    EXPECT_EQ(Audio->SoundZoneOf(nullptr), Audio->Zones[0].Zone);

    // The door's state reaches the opening that carries its id: (door +
    // active sub-door) / 3 with one inactive sub-door.
    AActor* SubA = SpawnIn(AActor::StaticClass(), u"SubDoorA", FVector());
    AActor* SubB = SpawnIn(AActor::StaticClass(), u"SubDoorB", FVector());
    Openings.Ratios = {{Entrance, 1.f}, {SubA, 0.5f}, {SubB, 1.f}};
    // The number beside each sub-door tells active, 0, from inactive, 1. SubB is fully open but
    // inactive: it adds nothing to the sum and still counts in the divisor, so the state is (1 +
    // 0.5) / 3 = 0.5.
    Openings.Attached = {{SubA, 0}, {SubB, 1}};
    Entrance->msPosition.ZoneRegion.Zone = Hall;
    // The openness values reach the zone during a frame, so the state can be checked only after
    // this call.
    Audio->Update();
    const SNDZone* HallZone = Audio->Zones[0].Zone;
    const int32_t Index = HallZone->FindOpeningByOccluder(int32_t(SndAudio::ActorHandle(Entrance)));
    ASSERT_GE(Index, 0) << "the opening took the door's handle";
    EXPECT_NEAR(HallZone->Openings[Index].State, 1.5f / 3.f, 1e-6f);

    struct FBad
    {
        const char* What;
        std::vector<uint8_t> Bytes;
        size_t Zones;
    };
    // Works on a copy, so Good stays whole for the other cases. Keep is limited to the size,
    // because resize would otherwise pad the data with zeros.
    auto Cut = [](std::vector<uint8_t> Bytes, size_t Keep) {
        Bytes.resize(std::min(Keep, Bytes.size()));
        return Bytes;
    };
    FSoundFile OnlyMarker;
    OnlyMarker.End();
    FSoundFile Huge;
    // Announces a name of 0x7fffffff characters and then ends, so the length has to be checked
    // against the bytes left before anything is read.
    Huge.U32(0x7fffffffu);
    FSoundFile HugeData;
    HugeData.Text(Hall->GetPathText());
    // A length this close to the top of 32 bits would wrap round if it were added to an offset of
    // that width.
    HugeData.U32(0xfffffff0u);
    FSoundFile Unknown;
    // The unknown zone comes first. The store after it is well formed but is not read either, so
    // the default zone takes over.
    Unknown.Zone(u"Nowhere.NoZone", HallBytes);
    Unknown.Zone(Store->GetPathText(), StoreBytes);
    FSoundFile Rejected;
    Rejected.Zone(Hall->GetPathText(), HallBytes);
    // Eight bytes that are no zone description; the hall before them has already been accepted and
    // stays.
    Rejected.Zone(Store->GetPathText(), {1, 2, 3, 4, 5, 6, 7, 8});
    // Ends right after the first zone: 4 bytes of name length, 2 for each character, 4 of
    // description length and the description itself.
    const std::vector<uint8_t> WholeFirst(Good.Bytes.begin(), Good.Bytes.begin() + 4 +
                                                                    2 * std::u16string(Hall->GetPathText()).size() + 4 +
                                                                    HallBytes.size());
    // Three bytes are less than one count, and nine hold the count and two and a half characters
    // of the name. Where no zone could be read, Zones is 0 and the default zone is expected.
    for (const FBad& Case : {
             FBad{"an empty file", {}, 0},
             FBad{"only the end marker", OnlyMarker.Bytes, 0},
             FBad{"a name longer than the file", Huge.Bytes, 0},
             FBad{"a description longer than the file", HugeData.Bytes, 0},
             FBad{"a short count", Cut(Good.Bytes, 3), 0},
             FBad{"a cut name", Cut(Good.Bytes, 9), 0},
             FBad{"a cut description", Cut(Good.Bytes, 200), 0},
             FBad{"an unknown zone object ends the zones", Unknown.Bytes, 0},
             FBad{"a rejected description keeps the zones before it", Rejected.Bytes, 1},
             FBad{"the first zone and no marker", WholeFirst, 1},
         })
    {
        const int32_t Read = Audio->ReadLevelSoundData(Case.Bytes.data(), Case.Bytes.size(), Level);
        // A case that reads no zone still leaves one in the list, the default zone, and the result
        // counts it as well.
        ASSERT_EQ(Audio->Zones.size(), Case.Zones ? Case.Zones : 1u) << Case.What;
        if (Case.Zones == 0)
        {
            EXPECT_EQ(Read, 1) << Case.What;
            EXPECT_NE(Audio->Zones[0].Description, nullptr) << Case.What << ": the default zone";
            // The default zone stands for the level info rather than for a zone actor.
            EXPECT_EQ(Audio->Zones[0].ZoneActor, Info) << Case.What;
            EXPECT_NE(Audio->Zones[0].Zone, nullptr) << Case.What;
            EXPECT_TRUE(Audio->Portals.empty()) << Case.What;
        }
        else
            EXPECT_EQ(Audio->Zones[0].ZoneActor, Hall) << Case.What;
    }
}

TEST_F(EngineAudioFrameTest, PortalsComeFromZonePortalSurfacesAndAFloorOpeningGivesFour)
{
    AZoneInfo* Hall = static_cast<AZoneInfo*>(SpawnIn(AZoneInfo::StaticClass(), u"HallZone", FVector()));
    AZoneInfo* Store = static_cast<AZoneInfo*>(SpawnIn(AZoneInfo::StaticClass(), u"StoreZone", FVector()));
    AActor* Entrance = SpawnIn(AActor::StaticClass(), u"StoreDoor", FVector(1000.f, 500.f, 0.f));
    ASSERT_TRUE(Hall && Store && Entrance);
    // The door lies in the store's zone, one of the two that the wall doorway joins.
    Entrance->msPosition.ZoneRegion.Zone = Store;
    Openings.Doors = {Entrance};
    MakeModel({nullptr, Hall, Store});
    // A floor opening of 200 x 200 units between the hall and the store.
    AddPortalSurface({{0, 0, 300}, {200, 0, 300}, {200, 200, 300}, {0, 200, 300}}, 1, 2);
    // A wall doorway whose vertices share one X: sorted by Y, a segment along Y.
    AddPortalSurface({{1000, 400, 0}, {1000, 600, 0}, {1000, 600, 250}, {1000, 400, 250}}, 1, 2);
    // Both sides in one sound zone; and one side beyond the zone table.
    AddPortalSurface({{0, 0, 0}, {0, 100, 0}, {0, 100, 100}}, 2, 2);
    // The table has only entries 0 to 2, so 9 must not be used to index it.
    AddPortalSurface({{0, 0, 0}, {0, 100, 0}, {0, 100, 100}}, 9, 2);
    // Not a sound portal, and a polygon of two vertices: skipped.
    AddPortalSurface({{0, 0, 0}, {0, 100, 0}, {0, 100, 100}}, 1, 2, SurfaceFlag_Portal);
    // The flags are right here, but two vertices do not make a polygon.
    AddPortalSurface({{0, 0, 0}, {0, 100, 0}}, 1, 2);

    Audio->LoadLevelSound(u"Depot_VS", Level);
    FSoundFile File;
    File.Zone(Hall->GetPathText(), PropTest::Room(1, 0, 0, 10, 10).Binary());
    File.Zone(Store->GetPathText(), PropTest::Room(2, 10, 0, 20, 10).Binary());
    File.End();
    ASSERT_EQ(Audio->ReadLevelSoundData(File.Bytes.data(), File.Bytes.size(), Level), 2);
    // Four from the floor and one from the wall. The portal inside the store
    // (both sides one sound zone) is handed on and refused by propagation;
    // the side beyond the zone table is the level info, which no sound zone
    // but a default one stands for.
    ASSERT_EQ(Audio->Portals.size(), 5u);
    for (size_t Index = 0; Index < 4; ++Index)
    {
        // An edge of 200 units is 2 metres, and each end is drawn in by 0.1, which leaves 1.8.
        EXPECT_NEAR(PortalLength(Audio->Portals[Index]), 1.8f, 1e-4f) << Index;
        EXPECT_EQ(Audio->Portals[Index].ZoneA, 0);
        EXPECT_EQ(Audio->Portals[Index].ZoneB, 1);
        // The opening lies flat at Z = 300, so top and bottom are both at 3 metres.
        EXPECT_FLOAT_EQ(Audio->Portals[Index].Portal->TopHeight, 3.f);
        EXPECT_FLOAT_EQ(Audio->Portals[Index].Portal->BottomHeight, 3.f);
    }
    // The first edge runs from (minX, min -Y) to (maxX, min -Y).
    EXPECT_NEAR(Audio->Portals[0].Portal->End1.X, 0.1f, 1e-5f);
    // Y changes sign on the way into sound space: the largest Y of the floor, 200 units, becomes
    // the smallest, -2 metres.
    EXPECT_NEAR(Audio->Portals[0].Portal->End1.Y, -2.f, 1e-5f);
    EXPECT_NEAR(Audio->Portals[0].Portal->End2.X, 1.9f, 1e-5f);
    const SNDPortal& Wall = *Audio->Portals[4].Portal;
    EXPECT_NEAR(Wall.End1.X, 10.f, 1e-5f);
    // The doorway from Y = 400 to 600 becomes -4 to -6 metres, and 0.1 taken off each end gives
    // -4.1 and -5.9.
    EXPECT_NEAR(Wall.End1.Y, -4.1f, 1e-5f);
    EXPECT_NEAR(Wall.End2.Y, -5.9f, 1e-5f);
    EXPECT_FLOAT_EQ(Wall.TopHeight, 2.5f);
    EXPECT_FLOAT_EQ(Wall.BottomHeight, 0.f);
    EXPECT_EQ(Wall.OccluderId, int32_t(SndAudio::ActorHandle(Entrance))) << "the door within a metre";
    // The floor opening has no door near it, and 0 stands for none.
    EXPECT_EQ(Audio->Portals[0].Portal->OccluderId, 0);

    // The obstruction query: a point in the level info's zone (a model
    // without nodes places every point there) or an actor there is
    // unobstructed, and the distance is left alone.
    Model->Nodes.Empty();
    // -7 is no possible distance, so finding it unchanged proves that the query did not write to
    // it.
    float Distance = -7.f;
    Door->msPosition.ZoneRegion.Zone = Store;
    EXPECT_EQ(Audio->GetObstruction(FVector(0, 0, 0), Door, &Distance), 1.f);
    EXPECT_EQ(Distance, -7.f);
    // Now the actor is in the level info's zone as well as the point.
    Door->msPosition.ZoneRegion.Zone = Info;
    EXPECT_EQ(Audio->GetObstruction(FVector(0, 0, 0), Door, &Distance), 1.f);
    EXPECT_EQ(Distance, -7.f);
}

TEST_F(EngineAudioFrameTest, TheCompiledDepotSoundDataJoinsTheHallAndTheStoreThroughTheDoorway)
{
    // The zone actors as the compiled map names them, in its package.
    AZoneInfo* Hall = static_cast<AZoneInfo*>(SpawnIn(AZoneInfo::StaticClass(), u"zone_Hall", FVector()));
    AZoneInfo* Store = static_cast<AZoneInfo*>(SpawnIn(AZoneInfo::StaticClass(), u"zone_Store", FVector()));
    AZoneInfo* Office = static_cast<AZoneInfo*>(SpawnIn(AZoneInfo::StaticClass(), u"zone_Office", FVector()));
    ASSERT_TRUE(Hall && Store && Office);
    std::ifstream File(MG_DEMO_SOUND_DIR "../maps/Depot_VS_sound.mgx", std::ios::binary);
    ASSERT_TRUE(File) << "the map compiler writes the level sound data beside the map";
    const std::vector<uint8_t> Bytes((std::istreambuf_iterator<char>(File)), std::istreambuf_iterator<char>());
    // The doorway between the hall (zone 1) and the store (zone 2), as the
    // compiled BSP has it.
    MakeModel({nullptr, Hall, Store, Office});
    AddPortalSurface({{0, -256, 0}, {0, 256, 0}, {0, 256, 256}, {0, -256, 256}}, 2, 1);
    // All three zones are read, although the model joins only two of them.
    ASSERT_EQ(Audio->ReadLevelSoundData(Bytes.data(), Bytes.size(), Level), 3);
    EXPECT_EQ(Audio->Zones[0].ZoneActor, Hall);
    EXPECT_EQ(Audio->Zones[1].ZoneActor, Store);
    EXPECT_EQ(Audio->Zones[2].ZoneActor, Office);
    ASSERT_EQ(Audio->Portals.size(), 1u);
    // The doorway is 512 units wide, or 5.12 metres, less 0.1 at each end.
    EXPECT_NEAR(PortalLength(Audio->Portals[0]), 4.92f, 1e-4f);

    // A sound in the store reaches a listener in the hall through the
    // doorway: the path runs from (500, 100) to the doorway's middle and on
    // to (-500, -300). The office has no way to the store in this model.
    float Length = 0.f, Attenuation = -1.f;
    // Room for three pairs of an opening's id and its openness; the 3 passed below counts pairs,
    // not numbers.
    uint32_t Pairs[6] = {};
    // Positions are given in metres with Y turned round: (500, 100) becomes (5, -1) and (-500,
    // -300) becomes (-5, 3).
    ASSERT_EQ(RPSP_ComputeObstruction(5.f, -1.f, Audio->Zones[1].Zone, -5.f, 3.f, Audio->Zones[0].Zone, &Length,
                                      &Attenuation, Pairs, 3),
              1);
    // The path bends at the doorway's middle, (0, 0): the root of 25 + 1 and the root of 25 + 9
    // add up to about 10.93 metres.
    EXPECT_NEAR(Length, std::sqrt(26.f) + std::sqrt(34.f), 0.05f);
    EXPECT_GE(Attenuation, 0.f);
    EXPECT_EQ(RPSP_ComputeObstruction(5.f, -1.f, Audio->Zones[1].Zone, -8.f, -7.f, Audio->Zones[2].Zone, &Length,
                                      &Attenuation, Pairs, 3),
              0)
        << "no portal joins the hall and the office in this model";
}

TEST_F(EngineAudioFrameTest, TheStoreDoorMufflesASoundInTheStoreForAListenerInTheHall)
{
    AZoneInfo* Hall = static_cast<AZoneInfo*>(SpawnIn(AZoneInfo::StaticClass(), u"zone_Hall", FVector()));
    AZoneInfo* Store = static_cast<AZoneInfo*>(SpawnIn(AZoneInfo::StaticClass(), u"zone_Store", FVector()));
    AZoneInfo* Office = static_cast<AZoneInfo*>(SpawnIn(AZoneInfo::StaticClass(), u"zone_Office", FVector()));
    // The store's door where the compiled map has it, named as there.
    AActor* StoreDoor = SpawnIn(AActor::StaticClass(), u"door_store", FVector(0.f, -16.f, 44.f));
    ASSERT_TRUE(Hall && Store && Office && StoreDoor);
    // The door is assigned to the hall's zone, on the listener's side of the doorway.
    StoreDoor->msPosition.ZoneRegion.Zone = Hall;
    Openings.Doors = {StoreDoor};
    std::ifstream File(MG_DEMO_SOUND_DIR "../maps/Depot_VS_sound.mgx", std::ios::binary);
    ASSERT_TRUE(File);
    const std::vector<uint8_t> Bytes((std::istreambuf_iterator<char>(File)), std::istreambuf_iterator<char>());
    // The doorway's portal on the plane x = 0: the store in front, the hall behind.
    MakeModel({nullptr, Hall, Store, Office});
    AddPortalSurface({{0, -256, 0}, {0, 256, 0}, {0, 256, 256}, {0, -256, 256}}, 2, 1);
    // The obstruction query has to find the zone of a bare point through this node. InStore at x =
    // 500 lies in front of the plane, which gives zone 2, the store.
    Model->Nodes[0].Plane = FPlane(1.f, 0.f, 0.f, 0.f);
    Audio->LoadLevelSound(u"Depot_VS", Level);
    ASSERT_EQ(Audio->DynamicOccluders.size(), 1u) << "the door is an opening";
    // A door destroyed before the data is read is no opening any more.
    AActor* Gone = SpawnIn(AActor::StaticClass(), u"door_gone", FVector(0.f, 16.f, 44.f));
    Openings.Doors = {StoreDoor, Gone};
    Audio->LoadLevelSound(u"Depot_VS", Level);
    // Two and not three: the second load builds the list anew instead of adding to the one before.
    ASSERT_EQ(Audio->DynamicOccluders.size(), 2u);
    // Gone stands as near to the doorway as StoreDoor does, so if it stayed listed it could be
    // taken for the portal's door.
    Audio->NoteActorDestroyed(Gone);
    ASSERT_EQ(Audio->DynamicOccluders.size(), 1u);
    EXPECT_EQ(Audio->DynamicOccluders[0]->Actor, StoreDoor);
    ASSERT_EQ(Audio->ReadLevelSoundData(Bytes.data(), Bytes.size(), Level), 3);
    ASSERT_EQ(Audio->OpeningIds.count(StoreDoor), 1u) << "the file names the door";
    ASSERT_EQ(Audio->Portals.size(), 1u);
    EXPECT_EQ(Audio->Portals[0].Portal->OccluderId, int32_t(SndAudio::ActorHandle(StoreDoor)));

    // The listener in the hall, a sound in the store: it comes through the
    // doorway, whole with the door open and muffled with it shut.
    Pawn->msPosition.Location = {-500.f, -300.f, 44.f};
    Pawn->msPosition.ZoneRegion.Zone = Hall;
    const FVector InStore(500.f, 100.f, 44.f);
    // Game code asks through the engine's general audio interface.
    UAudioSubsystem& General = *Audio;
    // Update has to run between setting the openness and asking, because it carries the door's
    // state into the sound zones. Distance may be null when only the factor is wanted.
    auto Heard = [&](float Openness, float* Distance) {
        Openings.Ratios = {{StoreDoor, Openness}};
        Audio->Update();
        return General.GetObstruction(InStore, Pawn, Distance);
    };
    float Distance = 0.f;
    const float Open = Heard(1.f, &Distance);
    // The query gives the distance in units, so the 10.93 metres of the path come back as about
    // 1093.
    EXPECT_NEAR(Distance, 100.f * (std::sqrt(26.f) + std::sqrt(34.f)), 5.f) << "through the doorway's middle";
    const float HalfOpen = Heard(0.5f, nullptr);
    const float Shut = Heard(0.f, nullptr);
    EXPECT_GT(Open, 0.f);
    EXPECT_LT(Shut, Open) << "quieter with the door closed";
    EXPECT_LT(Shut, HalfOpen);
    EXPECT_LT(HalfOpen, Open);
    // A shut door holds back about a third (the path's own attenuation
    // shifts a little as the state moves along).
    EXPECT_NEAR(Open - Shut, 0.33f, 0.02f);

    // The factor itself: pairs left unfilled count for nothing, an opening
    // counts as far as it is shut, and it never drops below 0.
    auto Pair = [](float Openness) {
        uint32_t Bits;
        std::memcpy(&Bits, &Openness, sizeof(Bits));
        return Bits;
    };
    const uint32_t U = UnfilledOpeningPair;
    // The expected factors follow 1 - attenuation - 0.33 * (1 - openness), with the last part
    // taken for each filled pair. A shut door at 0.25 gives 0.75 - 0.33 = 0.42, and two shut ones
    // at 0 give 1 - 0.66 = 0.34. An openness of -3 counts as 0, and 0.1 - 0.33 is raised to 0.
    const struct
    {
        const char* What;
        float Attenuation;
        uint32_t Pairs[6];
        float Factor;
    } Cases[] = {
        {"no opening", 0.25f, {U, U, U, U, U, U}, 0.75f},
        {"an open door", 0.25f, {1, Pair(1.f), U, U, U, U}, 0.75f},
        {"a shut door", 0.25f, {1, Pair(0.f), U, U, U, U}, 0.42f},
        {"two shut doors and one open", 0.f, {1, Pair(0.f), 2, Pair(0.f), 3, Pair(1.f)}, 0.34f},
        {"an openness out of range is clamped", 0.f, {1, Pair(-3.f), U, U, U, U}, 0.67f},
        {"never below 0", 0.9f, {1, Pair(0.f), U, U, U, U}, 0.f},
    };
    for (const auto& Case : Cases)
        EXPECT_NEAR(ObstructionFactor(Case.Attenuation, Case.Pairs), Case.Factor, 1e-5f) << Case.What;
}
