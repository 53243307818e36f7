// The depot's level sound data: a sound zone per room, named by the room's
// zone actor, walled by the room's outline with the doorways to the other
// rooms left open, then the end marker.

#include "DepotMapFixture.h"

#include "sound_engine/engine_audio/SndLevelSoundFile.h"
#include "sound_engine/propagation/SndZone.h"
#include "tools/mapbuild/MapSound.h"

#include <algorithm>

namespace
{

TEST_F(DepotMapTest, EachRoomBecomesASoundZoneOpenAtItsDoorways)
{
    SndInstallToolMemoryHooks();
    std::vector<uint8_t> Bytes;
    std::string Error;
    ASSERT_TRUE(WriteMapSoundData(Depot(true), "Depot_VS", Bytes, Error)) << Error;
    struct FRead
    {
        std::u16string Path;
        SndZnbContents Zone;
    };
    std::vector<FRead> Zones;
    FSndLevelSoundVisitor Visitor;
    Visitor.Zone = [&](const std::u16string& Path, const uint8_t* Data, uint32_t Size) {
        FRead Read{Path, {}};
        EXPECT_TRUE(SNDZone::ReadBinaryDescription(Data, Size, Read.Zone, false)) << std::string(Path.begin(), Path.end());
        Zones.push_back(std::move(Read));
        return true;
    };
    std::vector<std::pair<std::u16string, uint32_t>> Openings;
    Visitor.Opening = [&](const std::u16string& Name, uint32_t Id) { Openings.emplace_back(Name, Id); };
    EXPECT_TRUE(SndReadLevelSoundFile(Bytes.data(), Bytes.size(), Visitor)) << "the zones end with the marker";
    // The store's door, by its name and its opening's id.
    ASSERT_EQ(Openings.size(), 1u);
    EXPECT_EQ(Openings[0].first, u"door_store");
    EXPECT_EQ(Openings[0].second, 1u);
    ASSERT_EQ(Zones.size(), 3u);
    EXPECT_EQ(Zones[0].Path, u"Depot_VS.zone_Hall");
    EXPECT_EQ(Zones[1].Path, u"Depot_VS.zone_Store");
    EXPECT_EQ(Zones[2].Path, u"Depot_VS.zone_Office");

    // The hall (-1024..0 by -512..512): its store side is open from -256 to
    // 256 and its office side from -1024 to -512, so five walls remain.
    const SNDZoneDescription& Hall = Zones[0].Zone.Description;
    EXPECT_EQ(Hall.WallCount, 5u);
    EXPECT_EQ(Hall.NodeCount, 10u);
    EXPECT_FLOAT_EQ(Hall.CeilingHeight, 3.84f);
    bool DoorwayOpen = true;
    for (uint32_t Node = 0; Node < Hall.NodeCount; ++Node)
    {
        const SNDNodeRecord& N = Hall.Nodes[Node];
        // No wall node lies strictly inside the doorway to the store (x = 0, y in (-2.56, 2.56) mirrored).
        if (N.X == 0.f && N.Y > -2.56f && N.Y < 2.56f)
            DoorwayOpen = false;
    }
    EXPECT_TRUE(DoorwayOpen);
    // The door stands in the hall's doorway to the store: the opening spans
    // the gap, from the wall end at y -256 to the one at 256 (mirrored).
    ASSERT_EQ(Hall.OpeningCount, 1u);
    const SNDOpeningRecord& Door = Hall.Openings[0];
    EXPECT_EQ(Door.OccluderId, 1);
    auto NodeById = [&](int32_t Id) -> const SNDNodeRecord* {
        for (uint32_t Node = 0; Node < Hall.NodeCount; ++Node)
            if (Hall.Nodes[Node].Id == Id)
                return &Hall.Nodes[Node];
        return nullptr;
    };
    const SNDNodeRecord* A = NodeById(Door.NodeAId);
    const SNDNodeRecord* B = NodeById(Door.NodeBId);
    ASSERT_TRUE(A && B);
    EXPECT_FLOAT_EQ(A->X, 0.f);
    EXPECT_FLOAT_EQ(B->X, 0.f);
    EXPECT_FLOAT_EQ(std::min(A->Y, B->Y), -2.56f);
    EXPECT_FLOAT_EQ(std::max(A->Y, B->Y), 2.56f);
    EXPECT_EQ(Zones[1].Zone.Description.OpeningCount, 0u) << "the door is the hall's, the first of its rooms";
    // The store (0..768 by -256..256) meets the hall along its whole west
    // side: three walls.
    EXPECT_EQ(Zones[1].Zone.Description.WallCount, 3u);

    // A door that stands in no doorway of its room, or in no room, is refused.
    for (const char* Extra : {"actor Engine.Info lone_door -512 0 40\nopening lone_door\n",
                              "actor Engine.Info far_door 5000 0 40\nopening far_door\n"})
    {
        std::string Why;
        EXPECT_FALSE(WriteMapSoundData(Depot(true, Extra), "Depot_VS", Bytes, Why)) << Extra;
        EXPECT_NE(Why.find("opening '"), std::string::npos) << Why;
    }

    // The file sits beside the map, named after it.
    EXPECT_EQ(MapSoundFileName("maps/Depot_VS.mgx"), "maps/Depot_VS_sound.mgx");
    EXPECT_EQ(MapSoundFileName("Depot_VS"), "Depot_VS_sound");
}

} // namespace
