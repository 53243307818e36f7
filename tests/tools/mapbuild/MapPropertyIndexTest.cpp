// A prop line may set one element of a fixed array, Name(index)=value; the
// written level keeps it, and an index past the array or a broken name is
// refused with the line's property. A rope's settings are set by name too.

#include "tools/mapbuild/DepotMapFixture.h"

#include "engine/level/Level.h"
#include "game/versus/ObjectiveManager.h"
#include "object/objects/Class.h"
#include "physics/actors/RopeActor.h"

#include <gtest/gtest.h>

namespace
{
const char* const Challenge = "actor MGXSpecific.Mission_Challenge chal_mission -512 0 140\n";

TEST_F(DepotFileTest, APropLineSetsOneElementOfAFixedArray)
{
    ULevel* Level = WriteAndLoad(std::string(Challenge) + "prop chal_mission TypeEvents(4)=((Event=Alarm,Delay=1.5))\n" +
                                 "prop chal_mission TypeEvents(0)=((Event=Open,Delay=0),(Event=Shut,Delay=2))\n");
    ASSERT_NE(Level, nullptr);
    AMission_Challenge* Mission = nullptr;
    for (AActor* Actor : Level->Actors[0].Actors)
        if (auto* Found = Cast<AMission_Challenge>(Actor))
            Mission = Found;
    ASSERT_NE(Mission, nullptr);
    ASSERT_EQ(Mission->TypeEvents[4].Num(), 1);
    EXPECT_EQ(Mission->TypeEvents[4][0].Event, FName(u"Alarm"));
    EXPECT_FLOAT_EQ(Mission->TypeEvents[4][0].Delay, 1.5f);
    ASSERT_EQ(Mission->TypeEvents[0].Num(), 2);
    EXPECT_EQ(Mission->TypeEvents[0][1].Event, FName(u"Shut"));
    for (int32_t Type : {1, 2, 3, 5})
        EXPECT_EQ(Mission->TypeEvents[Type].Num(), 0) << Type;
}

// A simulated rope placed in a map gets its sizes and springs from prop lines.
TEST_F(DepotFileTest, PropLinesSetARopesSettings)
{
    ULevel* Level = WriteAndLoad("actor Engine.Rope rope_hall -300 0 300\n"
                                 "prop rope_hall Length=240\n"
                                 "prop rope_hall SegmentLength=60\n"
                                 "prop rope_hall Diameter=5\n"
                                 "prop rope_hall StretchSpring=20\n");
    ASSERT_NE(Level, nullptr);
    ARope* Rope = nullptr;
    for (AActor* Actor : Level->Actors[0].Actors)
        if (auto* Found = Cast<ARope>(Actor))
            Rope = Found;
    ASSERT_NE(Rope, nullptr);
    EXPECT_FLOAT_EQ(Rope->RopeSettings.Length, 240.0f);
    EXPECT_FLOAT_EQ(Rope->RopeSettings.SegmentLength, 60.0f);
    EXPECT_FLOAT_EQ(Rope->RopeSettings.Diameter, 5.0f);
    EXPECT_FLOAT_EQ(Rope->RopeSettings.StretchSpring, 20.0f);
    EXPECT_FLOAT_EQ(Rope->RopeSettings.TwistSpring, 0.0f);
}

TEST_F(DepotFileTest, APropLinesIndexMustNameAnElement)
{
    const std::string File = (Folder / "Broken.mgx").string();
    const std::u16string WideFile(File.begin(), File.end());
    for (const char* Line : {"prop chal_mission TypeEvents(6)=((Event=A,Delay=0))\n",
                             "prop chal_mission TypeEvents(x)=((Event=A,Delay=0))\n",
                             "prop chal_mission TypeEvents(1=((Event=A,Delay=0))\n",
                             "prop chal_mission HackingRate(1)=2\n"})
    {
        std::string Error;
        EXPECT_FALSE(WriteMapPackage(Depot(true, std::string(Challenge) + Line), WideFile, Error)) << Line;
        EXPECT_NE(Error.find("prop"), std::string::npos) << Error;
    }
}
} // namespace
