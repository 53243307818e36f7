// The demo map's rooms as the visibility walk sees them: the model the map
// compiler builds from data-src/maps/Depot_VS.txt opens from each room the
// rooms its doorways lead to, and none behind a doorway taken out.

#include "core/MemoryStack.h"
#include "engine/model/Model.h"
#include "object/objects/ObjectTable.h"
#include "object/objects/Package.h"
#include "render/scene/WorldRender.h"
#include "render/scene/WorldRenderState.h"
#include "render/scene/WorldVisibility.h"
#include "render_base/device/RecordingRenderInterface.h"
#include "render_base/scene/SceneNode.h"
#include "tools/mapbuild/MapSource.h"
#include "tools/mapbuild/MapWrite.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#ifndef MG_SOURCE_DIR
#define MG_SOURCE_DIR "."
#endif

namespace
{
class FEye : public FViewSceneNode
{
public:
    FEye(const FVector& Location, int32_t Yaw, int32_t Zone) : FViewSceneNode(nullptr, nullptr)
    {
        ViewOrigin = Location;
        ViewRotation = FRotator(0, Yaw, 0);
        FieldOfView = 90.0f;
        FarDistance = 32765.0f;
        ZoneNumber = Zone;
        BuildViewMatrices();
    }
};

class DepotVisibilityTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { StartMapObjectSystem(); }
    static void TearDownTestSuite() { StopMapObjectSystem(); }

    static FMapSource Depot(bool WithHallStoreDoor)
    {
        std::ifstream File(MG_SOURCE_DIR "/data-src/maps/Depot_VS.txt");
        std::stringstream Text;
        Text << File.rdbuf();
        FMapSource Source;
        std::string Error;
        EXPECT_TRUE(ParseMapSource(Text.str(), Source, Error)) << Error;
        if (!WithHallStoreDoor)
            std::erase_if(Source.Portals, [&](const std::pair<int, int>& Portal)
                          { return Source.Rooms[size_t(Portal.first)].Name == "Hall" &&
                                   Source.Rooms[size_t(Portal.second)].Name == "Store"; });
        return Source;
    }

    // The zones seen from the middle of each room (at eye height), looking
    // each of the four ways, together.
    static std::vector<uint64_t> SeenFromEachRoom(const FMapSource& Source)
    {
        auto* Model = static_cast<UModel*>(
            UObject::CreateAndConstruct(UModel::StaticClass(), GetTransientPackage(), FName(), 0));
        std::string Error;
        EXPECT_TRUE(BuildMapModel(Source, *Model, Error)) << Error;
        std::vector<uint64_t> Seen;
        FRecordingRenderInterface RI;
        for (size_t Room = 0; Room < Source.Rooms.size(); ++Room)
        {
            const FMapRoom& Box = Source.Rooms[Room];
            const FVector Middle((Box.Min[0] + Box.Max[0]) * 0.5f, (Box.Min[1] + Box.Max[1]) * 0.5f, Box.Min[2] + 100);
            uint64_t Zones = 0;
            for (int32_t Yaw = 0; Yaw < 65536; Yaw += 16384)
            {
                FEye Eye(Middle, Yaw, int32_t(Room) + 1);
                Eye.Model = Model;
                FMemoryStackMark Mark(GMemoryStack);
                auto& State = *new (AllocateOnStack<FWorldRenderState>(GMemoryStack)) FWorldRenderState();
                BeginWorldView(State, Eye, &RI, GMemoryStack);
                GatherLevelActors(State, GMemoryStack);
                TraverseWorldBsp(State, GMemoryStack);
                Zones |= State.VisibleZoneMask[0];
                Eye.RenderState = nullptr;
                Mark.Pop();
            }
            Seen.push_back(Zones);
        }
        return Seen;
    }
};

constexpr uint64_t Hall = 1u << 1;
constexpr uint64_t Store = 1u << 2;
constexpr uint64_t Office = 1u << 3;

TEST_F(DepotVisibilityTest, EachRoomSeesTheRoomsItsDoorwaysLeadTo)
{
    const std::vector<uint64_t> Seen = SeenFromEachRoom(Depot(true));
    ASSERT_EQ(Seen.size(), 3u);
    EXPECT_EQ(Seen[0], Hall | Store | Office);
    // The store and the office each see the hall; never the space outside.
    EXPECT_EQ(Seen[1] & (Hall | Store), Hall | Store);
    EXPECT_EQ(Seen[2] & (Hall | Office), Hall | Office);
    for (uint64_t Zones : Seen)
        EXPECT_EQ(Zones & 1u, 0u);
}

TEST_F(DepotVisibilityTest, ARoomBehindAMissingDoorwayIsNotSeen)
{
    const std::vector<uint64_t> Seen = SeenFromEachRoom(Depot(false));
    ASSERT_EQ(Seen.size(), 3u);
    EXPECT_EQ(Seen[0], Hall | Office);
    EXPECT_EQ(Seen[1], Store);
    EXPECT_EQ(Seen[2], Hall | Office);
}
} // namespace
