// The depot's sound content: sound objects naming the sound project's
// events, an ambient sound actor in the hall, the zones' ambience, a
// surround ambience and the splitters where the rooms meet, all kept by the
// written package; and the source lines that name them.

#include "tools/mapbuild/DepotMapFixture.h"

#include "engine/SoundResource.h"
#include "engine/actor/InfoActors.h"
#include "engine/actor/SurroundAmbience.h"
#include "engine/level/Level.h"
#include "object/objects/Class.h"
#include "tools/soundbuild/SoundSource.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>

namespace
{

// Checks the sound side of the demo map at both ends: what the parser and writer refuse, and what
// a level holds once read back from its package file. Loaded actors are looked up by name, and the
// sounds they point to are compared with event ids worked out from the same project text the
// writer is given, so no id is spelled out here. The refusal tests load no level and match part of
// the error text.
AActor* Named(ULevel& Level, const char16_t* Name)
{
    for (AActor* Actor : Level.Actors[0].Actors)
        if (Actor && Actor->GetFName() == FName(Name, FNAME_Find))
            return Actor;
    return nullptr;
}

// Parses the project anew at each call and asks the sound builder for the event's id in the
// Depot_VS map. A parse error is recorded as a failure but does not stop the caller.
uint32_t ProjectEventId(const char* Event)
{
    std::ifstream File(MG_SOURCE_DIR "/data-src/sound/SoundProject.txt");
    std::stringstream Text;
    Text << File.rdbuf();
    soundbuild::FSoundSource Project;
    std::string Error;
    EXPECT_TRUE(soundbuild::ParseSoundSource(Text.str(), Project, Error)) << Error;
    return soundbuild::EventEditorId(Project, "Depot_VS", Event);
}

TEST_F(DepotFileTest, TheDepotKeepsItsSoundsAmbienceAndSplitters)
{
    // The fixture unloads the package built in memory before loading, so the checks below see what
    // the file kept. It returns null when the level reports a load error.
    ULevel* Level = WriteAndLoad();
    ASSERT_NE(Level, nullptr);

    // The ambient sound actor plays the hall's ambience event.
    AActor* Ambient = Named(*Level, u"ambient_hall");
    ASSERT_NE(Ambient, nullptr);
    EXPECT_TRUE(std::u16string(Ambient->GetClass()->GetName()) == u"AmbientSound");
    auto* HallSound = Cast<USound>(Ambient->msSound.AmbientSound);
    ASSERT_NE(HallSound, nullptr);
    EXPECT_EQ(HallSound->SoundName, FName(u"Ambience_Hall"));
    EXPECT_EQ(uint32_t(HallSound->SoundValueC), ProjectEventId("Ambience_Hall"));
    // Equality alone would also pass if both sides were -1, so that value is ruled out separately.
    EXPECT_NE(uint32_t(HallSound->SoundValueC), 0xFFFFFFFFu);

    // The zones' ambience: the store's generator and the office's room tone.
    auto* Store = Cast<AZoneInfo>(Named(*Level, u"zone_Store"));
    auto* Office = Cast<AZoneInfo>(Named(*Level, u"zone_Office"));
    auto* Hall = Cast<AZoneInfo>(Named(*Level, u"zone_Hall"));
    ASSERT_TRUE(Store && Office && Hall);
    // Four slots are checked in each zone: Store and Office must fill them, while Hall must leave
    // them null, its sound coming from the ambient actor.
    for (int32_t Index = 0; Index < 4; ++Index)
    {
        auto* Hum = Cast<USound>(Store->AmbientSounds[Index]);
        ASSERT_NE(Hum, nullptr) << Index;
        EXPECT_EQ(uint32_t(Hum->SoundValueC), ProjectEventId("Generator"));
        ASSERT_NE(Office->AmbientSounds[Index], nullptr) << Index;
        EXPECT_EQ(Hall->AmbientSounds[Index], nullptr) << Index;
    }
    EXPECT_FLOAT_EQ(Store->AmbientVolume, -6.0f);
    EXPECT_FLOAT_EQ(Office->AmbientVolume, -9.0f);

    // One surround ambience and a splitter at each doorway, joining the hall
    // to the room beyond with its ranges, curves and axis.
    // A client keeps them from the map: the ambience (which moves) is kept,
    // the others are static.
    auto* Ambience = Cast<ASurroundAmbience>(Named(*Level, u"ambience"));
    ASSERT_NE(Ambience, nullptr);
    // Masking with both flags and comparing with one checks two things at once: AF2_NoDelete is
    // set and AF2_Static is clear.
    EXPECT_EQ(Ambience->ActorFlags2 & (AF2_Static | AF2_NoDelete), AF2_NoDelete);
    EXPECT_NE(Ambient->ActorFlags2 & AF2_Static, 0u);
    auto* ToStore = Cast<AAmbianceSplitter>(Named(*Level, u"splitter_store"));
    auto* ToOffice = Cast<AAmbianceSplitter>(Named(*Level, u"splitter_office"));
    ASSERT_TRUE(ToStore && ToOffice);
    // Each row gives a splitter, the zone on its B side and its axis, 0 for the store and 1 for
    // the office; side A is the hall for both.
    for (const auto& [Splitter, Beyond, Axis] :
         {std::tuple{ToStore, Store, uint8_t(0)}, std::tuple{ToOffice, Office, uint8_t(1)}})
    {
        ASSERT_EQ(Splitter->ZonesA.Num(), 1);
        ASSERT_EQ(Splitter->ZonesB.Num(), 1);
        EXPECT_EQ(Splitter->ZonesA[0], Hall);
        EXPECT_EQ(Splitter->ZonesB[0], Beyond);
        EXPECT_FLOAT_EQ(Splitter->RangeA, 300.0f);
        EXPECT_FLOAT_EQ(Splitter->RangeB, 300.0f);
        EXPECT_FLOAT_EQ(Splitter->SideA.VolumeCurve, -24.0f);
        EXPECT_FLOAT_EQ(Splitter->SideB.VolumeCurve, -24.0f);
        EXPECT_EQ(Splitter->SplitAxis, Axis);
        EXPECT_NE(Splitter->ActorFlags2 & AF2_Static, 0u);
    }
}

TEST_F(DepotMapTest, SoundAndOpeningLinesAreReadAndBrokenOnesRefused)
{
    const FMapSource Source = Depot(true);
    ASSERT_EQ(Source.Sounds.size(), 3u);
    EXPECT_EQ(Source.Sounds[0].Name, "snd_ambience_hall");
    EXPECT_EQ(Source.Sounds[0].SoundMap, "Depot_VS");
    EXPECT_EQ(Source.Sounds[0].Event, "Ambience_Hall");
    ASSERT_EQ(Source.Openings.size(), 1u);
    EXPECT_EQ(Source.Openings[0], "door_store");

    // Each case follows a valid room A and an actor named thing, so the refusal comes from the
    // lines under test. In the two-line cases the first line must be accepted before the second
    // can be a duplicate.
    const char* const Head = "room A 0 0 0 100 100 100\nactor Engine.Info thing 50 50 50\n";
    const struct
    {
        const char* Line;
        const char* Why;
    } Cases[] = {
        {"sound s Depot_VS", "sound needs a name, a sound map and an event"},
        {"sound s Depot_VS Alarm extra", "sound needs a name, a sound map and an event"},
        {"sound s Depot_VS Alarm\nsound s Depot_VS Pause", "sound 's' is named twice"},
        {"opening nobody", "opening names actor 'nobody' before it is placed"},
        {"opening thing\nopening thing", "opening 'thing' is named twice"},
        {"prop zone_B AmbientVolume=1", "prop names actor 'zone_B' before it is placed"},
    };
    for (const auto& Case : Cases)
    {
        SCOPED_TRACE(Case.Line);
        FMapSource Broken;
        std::string Error;
        EXPECT_FALSE(ParseMapSource(std::string(Head) + Case.Line + "\n", Broken, Error));
        EXPECT_NE(Error.find(Case.Why), std::string::npos) << Error;
    }
    // The counterpart of the zone_B case: room A alone makes the name zone_A usable by a prop
    // line, though no actor line places it.
    FMapSource Zone;
    std::string Error;
    EXPECT_TRUE(ParseMapSource(std::string(Head) + "prop zone_A AmbientVolume=-3\n", Zone, Error)) << Error;
}

TEST_F(DepotFileTest, AnUnknownEventOrAMissingProjectIsRefused)
{
    const std::string File = (Folder / "Broken.mgx").string();
    const std::u16string WideFile(File.begin(), File.end());
    std::string Error;
    // The extra line parses, as Depot itself expects, so it is the writer that looks the event up
    // in the project and refuses it.
    EXPECT_FALSE(WriteMapPackage(Depot(true, "sound snd_x Depot_VS No_Such_Event\n"), WideFile, Error));
    EXPECT_NE(Error.find("no event 'No_Such_Event' in map 'Depot_VS'"), std::string::npos) << Error;
    FMapSource NoProject = Depot(true);
    NoProject.SoundProjectFile = (Folder / "missing.txt").string();
    Error.clear();
    EXPECT_FALSE(WriteMapPackage(NoProject, WideFile, Error));
    EXPECT_NE(Error.find("cannot be read"), std::string::npos) << Error;
}

} // namespace
