// Visibility of a code-built level of three rooms in a row along X (zones
// 1, 2 and 3, walls at X = 1000 and 2000 with a doorway in each): the view's
// zone floods through the doorways it sees, not through a closed one nor
// past an occluder that hides the doorway; the walls are filed into the
// batches of their render sections.

#include "RenderTestSupport.h"

#include "core/MemoryStack.h"
#include "engine/model/Model.h"
#include "render/scene/LightInfo.h"
#include "render/scene/SurfaceBatch.h"
#include "render/scene/WorldRender.h"
#include "render/scene/WorldRenderState.h"
#include "render/scene/WorldVisibility.h"
#include "render_base/scene/PlaneVolume.h"
#include "render_base/scene/SceneNode.h"

#include <cmath>

namespace
{
class FRoomCamera : public FViewSceneNode
{
public:
    FRoomCamera(const FVector& Eye, int32_t Zone, const FRotator& Rotation = FRotator())
        : FViewSceneNode(nullptr, nullptr)
    {
        ViewOrigin = Eye;
        ViewRotation = Rotation;
        FieldOfView = 90.0f;
        FarDistance = 32000.0f;
        ZoneNumber = Zone;
        BuildViewMatrices();
    }
};

struct FLevelShape
{
    bool DoorAB = true;
    bool DoorBC = true;
    bool Occluder = false; // a two-sided 600-unit square at X = 500 in room A, covering the first doorway
};

uint64_t ZoneBits(std::initializer_list<int32_t> Zones)
{
    uint64_t Bits = 0;
    for (int32_t Zone : Zones)
        Bits |= uint64_t(1) << Zone;
    return Bits;
}

class WorldVisibilityTest : public RenderTest
{
protected:
    // A square at X = Plane, half size Half, as a polygon.
    static FModelPolygon* Square(float X, float Half)
    {
        auto* Polygon = new FModelPolygon();
        Polygon->Normal = FVector(1, 0, 0);
        Polygon->VertexCount = 4;
        Polygon->Vertices[0] = FVector(X, -Half, -Half);
        Polygon->Vertices[1] = FVector(X, Half, -Half);
        Polygon->Vertices[2] = FVector(X, Half, Half);
        Polygon->Vertices[3] = FVector(X, -Half, Half);
        Polygon->Origin = Polygon->Vertices[0];
        return Polygon;
    }

    int32_t AddNode(UModel& Model, float X, uint32_t SurfaceFlags, int32_t Section, FModelPolygon* Polygon,
                    uint8_t BackZone, uint8_t FrontZone, uint64_t ZoneSet, float Half)
    {
        FModelNode Node;
        Node.Plane = FPlane(FVector(1, 0, 0), X);
        Node.NodeSphere = FPlane(X, 0, 0, Half * 1.42f);
        Node.ZoneSet[0] = ZoneSet;
        Node.Zone[0] = BackZone;
        Node.Zone[1] = FrontZone;
        Node.SectionIndex = Section;
        Node.SurfaceIndex = Model.Surfaces.Add();
        FModelSurface& Surface = Model.Surfaces[Node.SurfaceIndex];
        Surface.Plane = Node.Plane;
        Surface.SurfaceFlags = SurfaceFlags;
        Surface.Polygon = Polygon;
        if (Section >= 0)
        {
            FModelSection& Element = Model.Sections[Section];
            Node.SectionFirstVertex = Element.Vertices.Num();
            Node.VertexCount = 4;
            for (const FVector& Corner : {FVector(X, -Half, -Half), FVector(X, Half, -Half), FVector(X, Half, Half),
                                          FVector(X, -Half, Half)})
            {
                FModelVertex Vertex;
                Vertex.Position = Corner;
                Element.Vertices.AddItem(Vertex);
            }
            ++Element.NodeCount;
        }
        return Model.Nodes.AddItem(Node);
    }

    static int32_t AddLeaf(UModel& Model, int32_t Zone)
    {
        FModelLeaf Leaf;
        Leaf.LeafZone = Zone;
        return Model.Leaves.AddItem(Leaf);
    }

    // Node 0: the wall at X = 1000 (section 0) with the first doorway
    // chained to it; its front child the wall at X = 2000 (section 1) with
    // the second doorway; its back child, with an occluder, the occluder's
    // node in room A.
    UModel* ThreeRooms(const FLevelShape& Shape)
    {
        UModel* Model = Make<UModel>();
        for (int32_t I = 0; I < 4; ++I)
            Model->Zones.AddItem(FModelZone{});
        for (int32_t I = 0; I < 2; ++I)
        {
            FModelSection Section;
            Section.Material = Opaque();
            Model->Sections.AddItem(std::move(Section));
        }
        const uint32_t Wall = SurfaceFlag_TwoSided;
        const uint32_t Door = SurfaceFlag_Portal | SurfaceFlag_Invisible;
        const int32_t WallA = AddNode(*Model, 1000, Wall, 0, nullptr, 1, 2, ZoneBits({1, 2, 3}), 500);
        const int32_t WallB = AddNode(*Model, 2000, Wall, 1, nullptr, 2, 3, ZoneBits({2, 3}), 500);
        Model->Nodes[WallA].FrontChild = WallB;
        Model->Nodes[WallB].Leaf[0] = AddLeaf(*Model, 2);
        Model->Nodes[WallB].Leaf[1] = AddLeaf(*Model, 3);
        if (Shape.DoorAB)
            Model->Nodes[WallA].NodeLink = AddNode(*Model, 1000, Door, -1, Square(1000, 100), 1, 2, 0, 100);
        if (Shape.DoorBC)
            Model->Nodes[WallB].NodeLink = AddNode(*Model, 2000, Door, -1, Square(2000, 100), 2, 3, 0, 100);
        if (Shape.Occluder)
        {
            const int32_t Occluder = AddNode(*Model, 500, SurfaceFlag_Occluder | SurfaceFlag_Invisible | SurfaceFlag_TwoSided, -1,
                                             Square(500, 300), 1, 1, ZoneBits({1}), 300);
            Model->Nodes[Occluder].Leaf[0] = AddLeaf(*Model, 1);
            Model->Nodes[Occluder].Leaf[1] = AddLeaf(*Model, 1);
            Model->Nodes[WallA].BackChild = Occluder;
        }
        else
            Model->Nodes[WallA].Leaf[0] = AddLeaf(*Model, 1);
        return Model;
    }

    struct FSeen
    {
        uint64_t Zones = 0;
        std::vector<int32_t> Sections;
    };

    // The state after the walk of the camera's view over the model, with
    // the given lights of the frame; on the frame stack above the caller's mark.
    FWorldRenderState& WalkState(UModel* Model, FRoomCamera& Camera, FLightInfo** Lights = nullptr,
                                 int32_t LightCount = 0)
    {
        Camera.Model = Model;
        auto& State = *new (AllocateOnStack<FWorldRenderState>(GMemoryStack)) FWorldRenderState();
        BeginWorldView(State, Camera, &RI, GMemoryStack);
        GatherLevelActors(State, GMemoryStack);
        if (Lights)
        {
            State.GatheredLights = Lights;
            State.GatheredLightCount = LightCount;
        }
        TraverseWorldBsp(State, GMemoryStack);
        Camera.RenderState = nullptr;
        return State;
    }

    FSeen Walk(UModel* Model, FRoomCamera& Camera)
    {
        FMemoryStackMark Mark(GMemoryStack);
        const FWorldRenderState& State = WalkState(Model, Camera);
        FSeen Seen;
        Seen.Zones = State.VisibleZoneMask[0];
        for (int32_t I = 0; I < State.SurfaceBatchCount; ++I)
            Seen.Sections.push_back(State.SurfaceBatchList[I]);
        Mark.Pop();
        return Seen;
    }
};

TEST_F(WorldVisibilityTest, ZonesFloodThroughTheDoorwaysTheViewSees)
{
    struct FCase
    {
        const char* Name;
        FLevelShape Shape;
        FVector Eye;
        int32_t Zone;
        FRotator Rotation;
        uint64_t Zones;
        std::vector<int32_t> Sections;
    };
    const FRotator Back(0, 32768, 0);
    const FCase Cases[] = {
        {"both doors open, from A down the row", {}, {100, 0, 0}, 1, {}, ZoneBits({1, 2, 3}), {0, 1}},
        {"second door closed", {true, false, false}, {100, 0, 0}, 1, {}, ZoneBits({1, 2}), {0, 1}},
        {"first door closed", {false, true, false}, {100, 0, 0}, 1, {}, ZoneBits({1}), {0}},
        {"occluder hides the first door", {true, true, true}, {100, 0, 0}, 1, {}, ZoneBits({1}), {0}},
        {"from C back towards A", {}, {2900, 0, 0}, 3, Back, ZoneBits({1, 2, 3}), {1, 0}},
        // The frustum has no near plane: the wall's sphere behind the eye
        // still crosses every side plane.
        {"from A looking away", {}, {100, 0, 0}, 1, Back, ZoneBits({1}), {0}},
        // Front to back: the far wall's node is reached first from B.
        {"eye on the doorway's plane", {}, {1000.5f, 0, 0}, 2, {}, ZoneBits({1, 2, 3}), {1, 0}},
    };
    for (const FCase& Case : Cases)
    {
        SCOPED_TRACE(Case.Name);
        FRoomCamera Camera(Case.Eye, Case.Zone, Case.Rotation);
        const FSeen Seen = Walk(ThreeRooms(Case.Shape), Camera);
        EXPECT_EQ(Seen.Zones, Case.Zones);
        EXPECT_EQ(Seen.Sections, Case.Sections);
    }
}

TEST_F(WorldVisibilityTest, APortalPartlyBehindAnOccluderPassesItOn)
{
    // An occluder that covers the doorway's lower half only: the far zone
    // is seen and inherits the occluder volume.
    UModel* Model = ThreeRooms({true, false, false});
    const int32_t Occluder = AddNode(*Model, 500, SurfaceFlag_Occluder | SurfaceFlag_Invisible | SurfaceFlag_TwoSided, -1, nullptr, 1, 1,
                                     ZoneBits({1}), 300);
    auto* Low = new FModelPolygon();
    Low->Normal = FVector(1, 0, 0);
    Low->VertexCount = 4;
    Low->Vertices[0] = FVector(500, -300, -300);
    Low->Vertices[1] = FVector(500, 300, -300);
    Low->Vertices[2] = FVector(500, 300, 0);
    Low->Vertices[3] = FVector(500, -300, 0);
    Model->Surfaces[Model->Nodes[Occluder].SurfaceIndex].Polygon = Low;
    Model->Nodes[Occluder].Leaf[0] = AddLeaf(*Model, 1);
    Model->Nodes[Occluder].Leaf[1] = AddLeaf(*Model, 1);
    Model->Nodes[0].BackChild = Occluder;

    FRoomCamera Camera(FVector(100, 0, 0), 1);
    FMemoryStackMark Mark(GMemoryStack);
    const FWorldRenderState& State = WalkState(Model, Camera);
    EXPECT_EQ(State.VisibleZoneMask[0], ZoneBits({1, 2}));
    ASSERT_NE(State.Zones[2].OccluderVolumes, nullptr);
    EXPECT_EQ(State.Zones[2].OccluderVolumes->Volume, State.Zones[1].OccluderVolumes->Volume);
    ASSERT_NE(State.Zones[2].ViewVolumes, nullptr);
    // The far zone is seen through the doorway only.
    EXPECT_TRUE(IsSphereVisibleInZone(FPlane(1500, 0, 50, 10), State.Zones[2]));
    EXPECT_FALSE(IsSphereVisibleInZone(FPlane(1500, 450, 0, 10), State.Zones[2]));
    Mark.Pop();
}

TEST_F(WorldVisibilityTest, PortalVolumeFacesOutwardWhateverTheWinding)
{
    for (bool Reversed : {false, true})
    {
        SCOPED_TRACE(Reversed ? "reversed" : "as made");
        FScenePolygon Polygon;
        InitPolygon(Polygon);
        const FVector Corners[4] = {{1000, -100, -100}, {1000, 100, -100}, {1000, 100, 100}, {1000, -100, 100}};
        for (int32_t I = 0; I < 4; ++I)
            Polygon.Vertices[I] = Corners[Reversed ? 3 - I : I];
        Polygon.NumVertices = 4;
        Polygon.Normal = FVector(Reversed ? -1.0f : 1.0f, 0, 0);
        FPlaneVolume Volume;
        BuildPortalVolume(Polygon, FVector(0, 0, 0), Volume);
        ASSERT_EQ(Volume.NumPlanes, 5);
        EXPECT_EQ(Volume.SphereCheck(FVector(2000, 0, 0), 1), VC_Inside);
        EXPECT_EQ(Volume.SphereCheck(FVector(500, 0, 0), 1), VC_Outside);   // before the doorway
        EXPECT_EQ(Volume.SphereCheck(FVector(2000, 900, 0), 1), VC_Outside); // beside its cone
        EXPECT_FLOAT_EQ(PolygonArea(Polygon), 2 * 200.0f * 200.0f);
    }
}
} // namespace

namespace
{
class NodeLightTest : public WorldVisibilityTest
{
protected:
    // A light record of the given kind at Position reaching Radius units.
    static FLightInfo Light(uint8_t Kind, const FVector& Position, float Radius, const FVector& Direction = {})
    {
        FLightInfo Info(nullptr);
        Info.Kind = Kind;
        Info.Position = Position;
        Info.Radius = Radius;
        Info.Direction = Direction;
        Info.Flags = LIF_Dynamic;
        return Info;
    }
};

TEST_F(NodeLightTest, WhichLightsReachANode)
{
    UModel* Model = ThreeRooms({});
    // Node 0: the wall at X = 1000 facing +X, sphere radius about 710.
    struct FCase
    {
        const char* Name;
        FLightInfo Info;
        bool TwoSided;
        bool Reaches;
    };
    const FCase Cases[] = {
        {"point in front, in reach", Light(LK_Point, {1100, 0, 0}, 50), false, true},
        {"point behind", Light(LK_Point, {900, 0, 0}, 50), false, false},
        {"point behind, two-sided", Light(LK_Point, {900, 0, 0}, 50), true, true},
        {"point out of reach", Light(LK_Point, {1800, 0, 0}, 50), true, false},
        {"directional the node faces", Light(LK_Directional, {}, 0, {-1, 0, 0}), false, true},
        {"directional from behind", Light(LK_Directional, {}, 0, {1, 0, 0}), false, false},
        {"directional from behind, two-sided", Light(LK_Directional, {}, 0, {1, 0, 0}), true, true},
    };
    for (const FCase& Case : Cases)
    {
        SCOPED_TRACE(Case.Name);
        EXPECT_EQ(LightReachesNode(Case.Info, *Model, 0, Case.TwoSided), Case.Reaches);
    }
}

TEST_F(NodeLightTest, LitNodesJoinTheirLightsSubBatch)
{
    UModel* Model = ThreeRooms({});
    for (FModelSection& Section : Model->Sections)
    {
        Section.PageIndex = 0; // both walls have light maps, and are two-sided
        Section.SurfaceFlags = PF_TwoSided;
    }
    FLightInfo Near = Light(LK_Point, {900, 0, 0}, 200);
    FLightInfo Static = Light(LK_Point, {900, 0, 0}, 200);
    Static.Flags = 0;
    FRoomCamera Camera(FVector(100, 0, 0), 1);
    FMemoryStackMark Mark(GMemoryStack);
    FLightInfo* Lights[2] = {&Near, &Static};
    const FWorldRenderState& State = WalkState(Model, Camera, Lights, 2);
    ASSERT_EQ(State.SurfaceBatchCount, 2);
    // The near wall (two-sided) takes the dynamic light only; the far wall neither.
    FSurfaceBatch* NearWall = State.SurfaceBatches[0];
    auto* Sub = static_cast<FSurfaceBatch*>(NearWall->Link);
    ASSERT_NE(Sub, nullptr);
    EXPECT_EQ(Sub->Link, &Near);
    EXPECT_EQ(Sub->NodeCount, 1);
    EXPECT_EQ(Sub->NextLightBatch, nullptr);
    EXPECT_EQ(State.SurfaceBatches[1]->Link, nullptr);
    Mark.Pop();
}
} // namespace
