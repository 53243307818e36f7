// The zone ambience around the listener: the speakers follow the player's
// pawn, play its zone on the near set, and near a splitter the far zone
// comes in on the other set with the cubic volume curve.

#include "RegistrationTestSupport.h"

#include "engine/Engine.h"
#include "engine/SoundResource.h"
#include "engine/actor/ControllerRecords.h"
#include "engine/actor/InfoActors.h"
#include "engine/actor/SurroundAmbience.h"
#include "engine/level/Level.h"
#include "object/objects/Package.h"
#include "sound_engine/engine_audio/SurroundAmbienceAudio.h"

#include <cmath>
#include <vector>

namespace
{

// What the speakers sent to the audio.
struct FAmbienceCall
{
    char Kind; // 'P' play, 'S' stop, 'V' volume
    AActor* Speaker;
    UObject* Sound;
    float Volume;
};

struct FRecordingAmbienceAudio final : FAmbienceAudio
{
    std::vector<FAmbienceCall> Calls;
    bool HasAudio(AActor*) override { return true; }
    void Play(AActor* Speaker, UObject* Sound) override { Calls.push_back({'P', Speaker, Sound, 0.f}); }
    void Stop(AActor* Speaker, UObject* Sound) override { Calls.push_back({'S', Speaker, Sound, 0.f}); }
    void SetVolume(AActor* Speaker, float Decibels) override { Calls.push_back({'V', Speaker, nullptr, Decibels}); }
    // The last volume sent to the speaker (NAN: none).
    float LastVolume(AActor* Speaker) const
    {
        for (auto It = Calls.rbegin(); It != Calls.rend(); ++It)
            if (It->Kind == 'V' && It->Speaker == Speaker)
                return It->Volume;
        return NAN;
    }
    // The last call to the speaker (a zero record: none).
    FAmbienceCall LastCall(AActor* Speaker) const
    {
        for (auto It = Calls.rbegin(); It != Calls.rend(); ++It)
            if (It->Speaker == Speaker)
                return *It;
        return {0, nullptr, nullptr, 0.f};
    }
};

class SurroundAmbienceTest : public FullStartupTest
{
protected:
    void SetUp() override
    {
        FullStartupTest::SetUp();
        Start(true);
        SetAmbienceAudio(&Audio);
        ResetAmbienceFadeForTests();
        UObject* Map = Make(UPackage::StaticClass(), nullptr, u"Depot_VS");
        Level = static_cast<ULevel*>(Make(ULevel::StaticClass(), Map, u"MyLevel"));
        ASSERT_NE(Level, nullptr);
        Info = static_cast<ALevelInfo*>(
            Level->SpawnActorOfClass(ALevelInfo::StaticClass(), FName(), FVector(), FRotator()));
        ASSERT_NE(Info, nullptr);
        Player =
            static_cast<APlayerController*>(Make(APlayerController::StaticClass(), GetTransientPackage(), nullptr));
        Pawn = static_cast<APawn*>(Make(APawn::StaticClass(), GetTransientPackage(), nullptr));
        ASSERT_TRUE(Player && Pawn);
        Player->Pawn = Pawn;
        Hall = MakeZone(u"zone_Hall", {-500.f, 0.f, 0.f}, -3.f);
        Store = MakeZone(u"zone_Store", {500.f, 0.f, 0.f}, -6.f);
    }

    void TearDown() override
    {
        SetAmbienceAudio(nullptr);
        // The ambiences lean on the pawn, which is not the level's.
        for (ASurroundAmbience* Ambience : Ambiences)
        {
            Ambience->Owner = nullptr;
            Ambience->msPhysics.Base = nullptr;
        }
        Pawn->AttachedActors.Empty();
        delete Pawn;
        delete Player;
        FullStartupTest::TearDown();
    }

    static UObject* Make(UClass* Class, UObject* Outer, const char16_t* Name)
    {
        return UObject::MakeObject(Class, Outer, Name ? FName(Name) : FName(), 0);
    }

    // A zone of the level with four sounds of its own.
    AZoneInfo* MakeZone(const char16_t* Name, const FVector& At, float Volume)
    {
        auto* Zone =
            static_cast<AZoneInfo*>(Level->SpawnActorOfClass(AZoneInfo::StaticClass(), FName(Name), At, FRotator()));
        EXPECT_NE(Zone, nullptr);
        for (UObject*& Sound : Zone->AmbientSounds)
            Sound = Make(USound::StaticClass(), GetTransientPackage(), nullptr);
        Zone->AmbientVolume = Volume;
        return Zone;
    }

    // A splitter at the origin between the hall (side A) and the store (side B).
    AAmbianceSplitter* MakeSplitter(uint8_t Axis)
    {
        auto* Splitter = static_cast<AAmbianceSplitter*>(
            Level->SpawnActorOfClass(AAmbianceSplitter::StaticClass(), FName(), FVector(), FRotator()));
        EXPECT_NE(Splitter, nullptr);
        Splitter->ZonesA.AddItem(Hall);
        Splitter->ZonesB.AddItem(Store);
        Splitter->RangeA = Splitter->RangeB = 400.f;
        Splitter->SideA.VolumeCurve = Splitter->SideB.VolumeCurve = -30.f;
        Splitter->SplitAxis = Axis;
        return Splitter;
    }

    ASurroundAmbience* MakeAmbience()
    {
        auto* Ambience = static_cast<ASurroundAmbience*>(
            Level->SpawnActorOfClass(ASurroundAmbience::StaticClass(), FName(), FVector(), FRotator()));
        EXPECT_NE(Ambience, nullptr);
        SurroundAmbiencePostBeginPlay(Ambience);
        Ambiences.push_back(Ambience);
        return Ambience;
    }

    // The pawn (and the ambience that follows it) at X in the zone, one tick.
    void TickAt(ASurroundAmbience* Ambience, float X, AZoneInfo* Zone)
    {
        Pawn->msPosition.Location = FVector(X, 0.f, 0.f);
        Pawn->msPosition.ZoneRegion.Zone = Zone;
        Ambience->msPosition.ZoneRegion.Zone = Zone;
        Ambience->TickActor(0.01f, 0);
    }

    FRecordingAmbienceAudio Audio;
    std::vector<ASurroundAmbience*> Ambiences;
    ULevel* Level = nullptr;
    ALevelInfo* Info = nullptr;
    APlayerController* Player = nullptr;
    APawn* Pawn = nullptr;
    AZoneInfo* Hall = nullptr;
    AZoneInfo* Store = nullptr;
};

TEST_F(SurroundAmbienceTest, PostBeginPlaySpawnsEightSpeakersAndFindsTheSplitters)
{
    AAmbianceSplitter* Splitter = MakeSplitter(0);
    ASurroundAmbience* Ambience = MakeAmbience();
    for (ASpeaker* Speaker : Ambience->Speakers)
    {
        ASSERT_NE(Speaker, nullptr);
        EXPECT_EQ(Speaker->Ambience, Ambience);
    }
    ASSERT_EQ(Ambience->Splitters.Num(), 1);
    EXPECT_EQ(Ambience->Splitters[0], Splitter);
    EXPECT_EQ(Ambience->AmbienceFlags & AmbienceFlag_Started, 0u);

    // Without a local player's pawn the ambience does not tick at all.
    Ambience->TickActor(0.01f, 0);
    EXPECT_EQ(Ambience->AmbienceFlags, 0u);
    EXPECT_TRUE(Audio.Calls.empty());
}

TEST_F(SurroundAmbienceTest, AMapsAmbienceSpawnsItsSpeakersOnItsFirstHeardTick)
{
    AAmbianceSplitter* Splitter = MakeSplitter(0);
    auto* Ambience = static_cast<ASurroundAmbience*>(
        Level->SpawnActorOfClass(ASurroundAmbience::StaticClass(), FName(), FVector(), FRotator()));
    ASSERT_NE(Ambience, nullptr);
    Ambiences.push_back(Ambience);
    // No listener: nothing is spawned.
    Ambience->TickActor(0.01f, 0);
    EXPECT_EQ(Ambience->Speakers[0], nullptr);
    Info->LocalPlayerController = Player;
    TickAt(Ambience, -2000.f, Hall);
    ASpeaker* First[ASurroundAmbience::SpeakerCount];
    for (int32_t Index = 0; Index < ASurroundAmbience::SpeakerCount; ++Index)
    {
        First[Index] = Ambience->Speakers[Index];
        ASSERT_NE(First[Index], nullptr) << Index;
        EXPECT_EQ(First[Index]->Ambience, Ambience);
    }
    ASSERT_EQ(Ambience->Splitters.Num(), 1);
    EXPECT_EQ(Ambience->Splitters[0], Splitter);
    EXPECT_NE(Ambience->AmbienceFlags & AmbienceFlag_Started, 0u);
    EXPECT_EQ(Ambience->Speakers[0]->Sound, Hall->AmbientSounds[0]) << "set A plays the hall";
    TickAt(Ambience, -2000.f, Hall);
    for (int32_t Index = 0; Index < ASurroundAmbience::SpeakerCount; ++Index)
        EXPECT_EQ(Ambience->Speakers[Index], First[Index]) << "spawned once";
}

TEST_F(SurroundAmbienceTest, TheCrossVolumesFollowTheCubicCurve)
{
    struct FCase
    {
        float Distance, Far, Side;
    };
    // Range 400, curve -30 dB, far zone at -6 dB.
    const FCase Cases[] = {
        {50.f, 0.f, std::pow(50.f / 400.f, 3.f) * -30.f - 6.f}, // inside the start: the far zone at full level
        {100.f, -6.f, std::pow(0.25f, 3.f) * -30.f - 6.f},      // the far zone's own volume
        {300.f, std::pow(0.5f, 3.f) * -30.f - 6.f, std::pow(0.75f, 3.f) * -30.f - 6.f},
        {400.f, std::pow(0.75f, 3.f) * -30.f - 6.f, -96.f}, // at the range the side is silent
    };
    for (const FCase& Case : Cases)
    {
        EXPECT_FLOAT_EQ(FarZoneVolume(Case.Distance, 400.f, -30.f, -6.f), Case.Far) << Case.Distance;
        EXPECT_FLOAT_EQ(SideVolume(Case.Distance, 400.f, -30.f, -6.f), Case.Side) << Case.Distance;
    }
}

TEST_F(SurroundAmbienceTest, NearASplitterTheFarZoneComesInOnTheSpeakersFacingIt)
{
    MakeSplitter(0);
    ASurroundAmbience* Ambience = MakeAmbience();
    Info->LocalPlayerController = Player;

    // 300 units into the hall: the hall plays on set A, the store on set B,
    // louder on the two speakers facing the store (corners 1 and 3, +X).
    TickAt(Ambience, -300.f, Hall);
    ASSERT_EQ(Ambience->AmbienceFlags, AmbienceFlag_Started | AmbienceFlag_SetANear);
    EXPECT_EQ(Ambience->Owner, Pawn);
    EXPECT_EQ(Ambience->CurrentZone, Hall);
    for (int32_t Index = 0; Index < 4; ++Index)
    {
        ASpeaker* Near = Ambience->Speakers[Index];
        ASpeaker* Far = Ambience->Speakers[Index + 4];
        EXPECT_EQ(Near->Sound, Hall->AmbientSounds[Index]);
        EXPECT_EQ(Near->SpeakerIndex, Index);
        EXPECT_EQ(Far->Sound, Store->AmbientSounds[Index]);
        const bool Facing = Index == 1 || Index == 3;
        EXPECT_EQ((Near->SpeakerFlags & SpeakerFlag_FacesFarSide) != 0, Facing) << Index;
        EXPECT_FLOAT_EQ(Audio.LastVolume(Far),
                        Facing ? FarZoneVolume(300.f, 400.f, -30.f, -6.f) : SideVolume(300.f, 400.f, -30.f, -6.f))
            << Index;
    }
    // The speakers stand on the corners of the square around the pawn.
    EXPECT_EQ(Ambience->Speakers[1]->msPosition.Location, FVector(-200.f, 100.f, 0.f));
    EXPECT_EQ(Ambience->Speakers[6]->msPosition.Location, FVector(-400.f, -100.f, 0.f));

    // At 100 units the facing speakers carry the store at its own volume.
    TickAt(Ambience, -100.f, Hall);
    EXPECT_FLOAT_EQ(Audio.LastVolume(Ambience->Speakers[5]), -6.f);

    // Out of range: the hall on set A at its volume, set B stops and forgets.
    TickAt(Ambience, -500.f, Hall);
    for (int32_t Index = 0; Index < 4; ++Index)
    {
        EXPECT_FLOAT_EQ(Audio.LastVolume(Ambience->Speakers[Index]), -3.f);
        EXPECT_EQ(Ambience->Speakers[Index + 4]->Sound, nullptr);
        const FAmbienceCall Last = Audio.LastCall(Ambience->Speakers[Index + 4]);
        EXPECT_EQ(Last.Kind, 'S');
        EXPECT_EQ(Last.Sound, Store->AmbientSounds[Index]);
        EXPECT_EQ(Ambience->Speakers[Index + 4]->SpeakerFlags & SpeakerFlag_Playing, 0u);
    }
}

TEST_F(SurroundAmbienceTest, WalkingThroughTheSplitterSwapsTheSets)
{
    MakeSplitter(0);
    ASurroundAmbience* Ambience = MakeAmbience();
    Info->LocalPlayerController = Player;
    TickAt(Ambience, -300.f, Hall);
    ASSERT_EQ(Ambience->PreviousZone, Hall);

    // Into the store within range: set B now carries the store, set A the hall.
    TickAt(Ambience, 250.f, Store);
    EXPECT_EQ(Ambience->AmbienceFlags & AmbienceFlag_SetANear, 0u);
    EXPECT_EQ(Ambience->CurrentZone, Store);
    for (int32_t Index = 0; Index < 4; ++Index)
    {
        EXPECT_EQ(Ambience->Speakers[Index + 4]->Sound, Store->AmbientSounds[Index]);
        EXPECT_EQ(Ambience->Speakers[Index]->Sound, Hall->AmbientSounds[Index]);
    }
    // The store's near set plays at the store's volume.
    EXPECT_FLOAT_EQ(Audio.LastVolume(Ambience->Speakers[4]), -6.f);
}

TEST_F(SurroundAmbienceTest, AVerticalSplitterPlaysTheFarZoneOnAllFourSpeakers)
{
    MakeSplitter(2);
    ASurroundAmbience* Ambience = MakeAmbience();
    Info->LocalPlayerController = Player;
    TickAt(Ambience, -300.f, Hall);
    for (int32_t Index = 4; Index < 8; ++Index)
        EXPECT_FLOAT_EQ(Audio.LastVolume(Ambience->Speakers[Index]), FarZoneVolume(300.f, 400.f, -30.f, -6.f));
}

TEST_F(SurroundAmbienceTest, WithoutSplittersSetAPlaysTheZoneAndSetBStaysSilent)
{
    ASurroundAmbience* Ambience = MakeAmbience();
    Info->LocalPlayerController = Player;
    TickAt(Ambience, -300.f, Hall);
    // Whatever bit 1 says, set A carries the zone.
    Ambience->AmbienceFlags &= ~AmbienceFlag_SetANear;
    Ambience->Speakers[4]->Sound = Store->AmbientSounds[0];
    TickAt(Ambience, -250.f, Hall);
    for (int32_t Index = 0; Index < 4; ++Index)
    {
        EXPECT_EQ(Ambience->Speakers[Index]->Sound, Hall->AmbientSounds[Index]);
        EXPECT_FLOAT_EQ(Audio.LastVolume(Ambience->Speakers[Index]), -3.f);
        EXPECT_EQ(Ambience->Speakers[Index + 4]->Sound, nullptr);
    }
    EXPECT_EQ(Audio.LastCall(Ambience->Speakers[4]).Kind, 'S');
    EXPECT_EQ(Audio.LastCall(Ambience->Speakers[4]).Sound, Store->AmbientSounds[0]);
}

TEST_F(SurroundAmbienceTest, ASpeakerSendsOnlyChanges)
{
    ASurroundAmbience* Ambience = MakeAmbience();
    ASpeaker* Speaker = Ambience->Speakers[0];
    UObject* Sound = Hall->AmbientSounds[0];
    Speaker->VolumeOffset = 2.f;
    SetSpeakerSound(Sound, Speaker, -10.f);
    ASSERT_EQ(Audio.Calls.size(), 3u); // the old (none) stops, the new plays, the volume
    EXPECT_EQ(Audio.Calls[1].Kind, 'P');
    EXPECT_FLOAT_EQ(Audio.LastVolume(Speaker), -8.f);
    EXPECT_NE(Speaker->SpeakerFlags & SpeakerFlag_Playing, 0u);

    SetSpeakerSound(Sound, Speaker, -10.f);
    EXPECT_EQ(Audio.Calls.size(), 3u);
    SetSpeakerSound(nullptr, Speaker, -10.f);
    EXPECT_EQ(Audio.Calls.back().Kind, 'S');
    EXPECT_EQ(Speaker->SpeakerFlags & SpeakerFlag_Playing, 0u);
}

} // namespace
