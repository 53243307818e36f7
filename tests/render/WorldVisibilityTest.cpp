// Visibility of a code-built level of three rooms in a row along X (zones
// 1, 2 and 3, walls at X = 1000 and 2000 with a doorway in each): the view's
// zone floods through the doorways it sees, not through a closed one nor
// past an occluder that hides the doorway; the walls are filed into the
// batches of their render sections, with the decals of the projectors that
// fall on them.

#include "BoxOccluderHull.h"
#include "RenderTestSupport.h"

#include "core/MemoryStack.h"
#include "engine/EngineSubsystems.h"
#include "engine/Projector.h"
#include "engine/actor/InfoActors.h"
#include "engine/actor/OccluderHull.h"
#include "engine/level/Level.h"
#include "engine/model/Model.h"
#include "engine/model/ModelRenderData.h"
#include "object/objects/Class.h"
#include "object/objects/ObjectTable.h"
#include "render/SceneRenderServices.h"
#include "render/actors/ActorRecords.h"
#include "render/actors/ActorRenderRecord.h"
#include "render/scene/FrameGathering.h"
#include "render/scene/LightInfo.h"
#include "render/scene/PassSequence.h"
#include "render/scene/SurfaceBatch.h"
#include "render/scene/SurfaceDecals.h"
#include "render/scene/WorldGather.h"
#include "render/scene/WorldRender.h"
#include "render/scene/WorldRenderState.h"
#include "render/scene/WorldVisibility.h"
#include "render_base/materials/Texture.h"
#include "render_base/scene/PlaneVolume.h"
#include "render_base/scene/SceneNode.h"

#include <cmath>
#include <cstring>
#include <map>
#include <set>
#include <vector>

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

// An occluder actor: a cube of half size 300 around its location.
class AOccluderProbe : public AActor
{
    MG_DECLARE_CLASS(AOccluderProbe, AActor, u"OccluderProbe")

public:
    AOccluderProbe() = default;
    const FOccluderHull* GetOccluderHull() override
    {
        static const FBoxOccluderHull Cube(300, 300, 300);
        return &Cube.Hull;
    }
};
MG_IMPLEMENT_CLASS(AOccluderProbe)

class WorldVisibilityTest : public RenderTest
{
protected:
    // Zone infos for the model's zones 1 to 3.
    static void AddZoneInfos(UModel& Model)
    {
        for (int32_t Zone = 1; Zone < Model.Zones.Num(); ++Zone)
        {
            auto* Info = static_cast<AZoneInfo*>(
                UObject::MakeObject(AZoneInfo::StaticClass(), GetTransientPackage(), FName(), 0));
            UObject::RunNativeConstructor(Info);
            Model.Zones[Zone].ZoneActor = Info;
        }
    }
    static AZoneInfo* ZoneInfo(UModel& Model, int32_t Zone) { return Model.Zones[Zone].ZoneActor; }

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
            Node.FirstVertex = Model.VertexPool.Num();
            for (const FVector& Corner : {FVector(X, -Half, -Half), FVector(X, Half, -Half), FVector(X, Half, Half),
                                          FVector(X, -Half, Half)})
            {
                FModelVertex Vertex;
                Vertex.Position = Corner;
                Element.Vertices.AddItem(Vertex);
                Model.VertexPool.AddItem(Model.Positions.AddItem(Corner));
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
                                 int32_t LightCount = 0, ULevel* Level = nullptr, int32_t Mode = 0,
                                 bool GatherProjectors = false)
    {
        Camera.Model = Model;
        Camera.Level = Level;
        auto& State = *new (AllocateOnStack<FWorldRenderState>(GMemoryStack)) FWorldRenderState();
        BeginWorldView(State, Camera, &RI, GMemoryStack);
        if (Mode)
            State.RenderMode = Mode;
        GatherLevelActors(State, GMemoryStack);
        if (Lights)
        {
            State.GatheredLights = Lights;
            State.GatheredLightCount = LightCount;
        }
        if (GatherProjectors)
            GatherLevelProjectors(State, GMemoryStack);
        TraverseWorldBsp(State, GMemoryStack);
        Camera.RenderState = nullptr;
        return State;
    }

    FSeen Walk(UModel* Model, FRoomCamera& Camera, ULevel* Level = nullptr)
    {
        FMemoryStackMark Mark(GMemoryStack);
        const FWorldRenderState& State = WalkState(Model, Camera, nullptr, 0, Level);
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

TEST_F(WorldVisibilityTest, IsolatedZonesAndZonesNeverSeenStopThePortals)
{
    struct FCase
    {
        const char* Name;
        int32_t Isolated;   // zone with its isolation bit (0: none)
        int32_t NeverSeen;  // zone listed as never seen from zone 1 (0: none)
        uint64_t Zones;
    };
    const FCase Cases[] = {
        {"nothing set", 0, 0, ZoneBits({1, 2, 3})},
        {"the view's zone isolated", 1, 0, ZoneBits({1})},
        {"the middle zone isolated", 2, 0, ZoneBits({1})},
        {"the last zone isolated", 3, 0, ZoneBits({1, 2})},
        {"the middle zone never seen", 0, 2, ZoneBits({1})},
        {"the last zone never seen", 0, 3, ZoneBits({1, 2})},
    };
    for (const FCase& Case : Cases)
    {
        SCOPED_TRACE(Case.Name);
        UModel* Model = ThreeRooms({});
        AddZoneInfos(*Model);
        if (Case.Isolated)
            ZoneInfo(*Model, Case.Isolated)->ZoneFlags |= ZoneFlag_Isolated;
        if (Case.NeverSeen)
            ZoneInfo(*Model, 1)->NeverSeenZones.AddItem(ZoneInfo(*Model, Case.NeverSeen));
        FRoomCamera Camera(FVector(100, 0, 0), 1);
        EXPECT_EQ(Walk(Model, Camera).Zones, Case.Zones);
    }
}

TEST_F(WorldVisibilityTest, OccluderActorsListedForAZoneHideWhatLiesBehindThem)
{
    RegisterNativeClass<AOccluderProbe>(FName(u"RenderTests"), 0, UObject::StaticClass());
    ProcessPendingRegistrations();
    struct FCase
    {
        const char* Name;
        int32_t ListedIn; // the zone whose occluder list holds the cube (0: none)
        FVector Where;
        bool Counted;     // its record took part this frame
        uint64_t Zones;
    };
    const FCase Cases[] = {
        // Room B's cube covers the second doorway as seen from room A.
        {"a cube in room B", 2, {1500, 0, 0}, true, ZoneBits({1, 2})},
        {"not listed", 0, {1500, 0, 0}, false, ZoneBits({1, 2, 3})},
        {"beside the line of sight", 2, {1500, 800, 0}, false, ZoneBits({1, 2, 3})},
        // Room A's list is read from the start: the same cube hides the first doorway.
        {"a cube in room A", 1, {500, 0, 0}, true, ZoneBits({1})},
    };
    for (const FCase& Case : Cases)
    {
        SCOPED_TRACE(Case.Name);
        UModel* Model = ThreeRooms({});
        ULevel* Level = Make<ULevel>();
        Level->Model = Model;
        auto* Cube = static_cast<AActor*>(
            UObject::MakeObject(AOccluderProbe::StaticClass(), GetTransientPackage(), FName(), 0));
        UObject::RunNativeConstructor(Cube);
        Actors.push_back(Cube);
        Cube->SetDrawType(DT_ZoneListed);
        Cube->msPosition.Location = Case.Where;
        Cube->msDisplay.DrawScale = 1.0f;
        Cube->msDisplay.DrawScale3D = FVector(1, 1, 1);
        if (Case.ListedIn)
            Level->GetZoneActorList(Case.ListedIn).AddItem(Cube);
        FRoomCamera Camera(FVector(100, 0, 0), 1);
        EXPECT_EQ(Walk(Model, Camera, Level).Zones, Case.Zones);
        // A record that added its volume is stamped for the frame.
        EXPECT_EQ(GetActorRenderInfo(Cube).FrameStamp == int32_t(GWorldFrameCounter), Case.Counted);
    }
}

TEST_F(WorldVisibilityTest, BackdropSurfacesOpenOneViewPerBackdropZone)
{
    struct FCase
    {
        const char* Name;
        uint8_t FreeBits;
        int32_t Recursion;
        bool ViewIsolated;
        bool Opens;
    };
    const FCase Cases[] = {
        {"a top-level view", 0x01, 0, false, true},
        {"no free node bit", 0x00, 0, false, false},
        {"nested three deep", 0x01, 3, false, false},
        {"nested twice", 0x02, 2, false, true},
        {"the view's zone isolated", 0x01, 0, true, false},
    };
    for (const FCase& Case : Cases)
    {
        SCOPED_TRACE(Case.Name);
        UModel* Model = ThreeRooms({});
        AddZoneInfos(*Model);
        // Both walls show the sky of zone 3 from rooms A and B.
        for (int32_t Node : {0, 1})
            Model->Surfaces[Model->Nodes[Node].SurfaceIndex].SurfaceFlags |= SurfaceFlag_Backdrop;
        ZoneInfo(*Model, 1)->BackdropZone = 3;
        ZoneInfo(*Model, 2)->BackdropZone = 3;
        if (Case.ViewIsolated)
            ZoneInfo(*Model, 1)->ZoneFlags |= ZoneFlag_Isolated;
        UViewport Viewport;
        Viewport.FreeNodeBits = Case.FreeBits;
        FRoomCamera Camera(FVector(100, 0, 0), 1);
        Camera.Viewport = &Viewport;
        Camera.Recursion = Case.Recursion;

        FMemoryStackMark Mark(GMemoryStack);
        FWorldRenderState& State = WalkState(Model, Camera);
        int32_t Views = 0;
        for (FBackdropListNode* Node = State.BackdropNodes; Node; Node = Node->Next)
        {
            ++Views;
            EXPECT_EQ(Node->Node->ZoneNumber, 3);
            EXPECT_EQ(Node->Node->ZoneMaskBit, Case.FreeBits);
            EXPECT_EQ(State.CurrentBackdropMask, Case.FreeBits);
            delete Node->Node;
        }
        EXPECT_EQ(Views, Case.Opens ? 1 : 0);
        // A wall that opens a view is not drawn; a visible one that opens none is.
        EXPECT_EQ(State.SurfaceBatchCount, Case.Opens ? 0 : (Case.ViewIsolated ? 1 : 2));
        Mark.Pop();
    }
}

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
    // The lit section is remembered for the next frame's reset.
    EXPECT_EQ(CountDynamicLitSections(), 1);
    ResetDynamicLitSections();
    EXPECT_EQ(Model->Sections[0].Revision, 1);
    Mark.Pop();
}

TEST_F(NodeLightTest, EachLeafKeepsTheLightsThatReachIt)
{
    UModel* Model = ThreeRooms({});
    FLightInfo InB = Light(LK_Point, {1500, 0, 0}, 200);
    FLightInfo Sun = Light(LK_Directional, {}, 0, {1, 0, 0});
    FLightInfo Small = Light(LK_Point, {900, 0, 0}, 50);
    // A spot in room A shining through the first wall: the sphere around
    // its cone (centre 1122, radius 222) crosses that wall, not the second.
    FLightInfo Spot = Light(LK_Spot, {900, 0, 0}, 400, {1, 0, 0});
    Spot.CosOuterCone = 0.9f;
    FRoomCamera Camera(FVector(100, 0, 0), 1);
    FMemoryStackMark Mark(GMemoryStack);
    FLightInfo* Lights[4] = {&InB, &Sun, &Small, &Spot};
    const FWorldRenderState& State = WalkState(Model, Camera, Lights, 4);
    std::map<int32_t, std::set<FLightInfo*>> ByZone;
    for (int32_t Leaf = 0; Leaf < State.LeafCount; ++Leaf)
    {
        ASSERT_NE(State.LeafLights[Leaf], nullptr) << "leaf " << Leaf << " was reached";
        for (FLightInfo** L = State.LeafLights[Leaf]; *L; ++L)
            ByZone[Model->Leaves[Leaf].LeafZone].insert(*L);
    }
    EXPECT_EQ(ByZone[1], (std::set<FLightInfo*>{&Sun, &Small, &Spot}));
    EXPECT_EQ(ByZone[2], (std::set<FLightInfo*>{&InB, &Sun, &Spot}));
    EXPECT_EQ(ByZone[3], (std::set<FLightInfo*>{&Sun}));
    Mark.Pop();
}

TEST_F(NodeLightTest, Mode36LightsJoinTheSectionsTheyTouch)
{
    UModel* Model = ThreeRooms({});
    auto WithAlternates = [&](FLightInfo Info, float A, float B)
    {
        Info.Actor = MakeActor(Info.Position);
        Info.Actor->LightShape.AlternateIntensity[0] = A;
        Info.Actor->LightShape.AlternateIntensity[1] = B;
        return Info;
    };
    // Near the first wall; the same with one intensity 0; too far from the
    // wall's plane for its radius.
    FLightInfo Near = WithAlternates(Light(LK_Point, {900, 0, 0}, 200), 1, 2);
    FLightInfo Half = WithAlternates(Light(LK_Point, {900, 0, 0}, 200), 1, 0);
    FLightInfo Off = WithAlternates(Light(LK_Point, {400, 0, 0}, 200), 1, 2);
    FRoomCamera Camera(FVector(100, 0, 0), 1);
    FMemoryStackMark Mark(GMemoryStack);
    FLightInfo* Lights[3] = {&Near, &Half, &Off};
    const FWorldRenderState& State = WalkState(Model, Camera, Lights, 3, nullptr, 36);
    ASSERT_EQ(State.SurfaceBatchCount, 2);
    ASSERT_NE(State.SectionLights[0], nullptr);
    EXPECT_EQ(State.SectionLights[0]->Light, &Near);
    EXPECT_EQ(State.SectionLights[0]->Next, nullptr);
    EXPECT_EQ(State.SectionLights[1], nullptr);
    // Mode 36 lights sections through their lists, not through sub-batches.
    EXPECT_EQ(State.SurfaceBatches[0]->Link, nullptr);
    EXPECT_EQ(CountDynamicLitSections(), 0);
    Mark.Pop();
}
} // namespace

namespace
{
// A projector in room B looking back (-X) at the first wall, off the
// doorway: its orthographic volume of a 64 by 64 image reaches from X = 1100
// to X = 900 and cuts the wall in the square |y - 200| + |z - 200| <= 64.
class NodeProjectorTest : public WorldVisibilityTest
{
protected:
    void SetUp() override
    {
        WorldVisibilityTest::SetUp();
        InstallSceneRenderer(); // the image's size for the projector's frustum
        Model = ThreeRooms({});
        Level = Make<ULevel>();
        Level->Model = Model;
        Image = Make<UTexture>();
        Image->USize = 64;
        Image->VSize = 64;
        LiveBefore = GetLiveProjectorInfoCount();
        GFrameDecalBatches = nullptr;
    }
    void TearDown() override
    {
        GFrameDecalBatches = nullptr;
        for (AProjector* Projector : Projectors)
            Projector->DetachForKind();
        Level->ReleaseAllProjectors();
        EXPECT_EQ(GetLiveProjectorInfoCount(), LiveBefore);
        UninstallSceneRenderer();
        WorldVisibilityTest::TearDown();
    }
    AProjector* MakeProjector(uint32_t Flags, const FVector& Location = FVector(1100, 200, 200))
    {
        auto* Projector = Make<AProjector>();
        Projector->OwningLevel = Level;
        Projector->msPosition.Location = Location;
        Projector->msPosition.Rotation = FRotator(0, 32768, 0);
        Projector->SetDrawScale(1.0f);
        Projector->MaxTraceDistance = 200;
        Projector->MaterialSet.ProjectedMaterial = Image;
        Projector->ProjectorFlags = Flags;
        Projectors.push_back(Projector);
        return Projector;
    }

    struct FDecalVertexSeen
    {
        FVector Position;
        uint8_t Grey = 0;
        float UV[4] = {};
    };
    struct FDecalsSeen
    {
        int32_t Batches = 0;
        int32_t Streams = 0;
        std::vector<uint16_t> Indices;
        std::vector<FDecalVertexSeen> Vertices;
    };
    // The frame's decal batches after the walk, read back as the device
    // would take them.
    static FDecalsSeen ReadDecals()
    {
        FDecalsSeen Seen;
        for (FDecalBatchNode* Node = GFrameDecalBatches; Node; Node = Node->Next)
        {
            FDecalBatch& Batch = *Node->Batch;
            ++Seen.Batches;
            Seen.Streams += Batch.StreamCount;
            EXPECT_EQ(Batch.Dirty, 1);
            std::vector<uint16_t> Indices(size_t(Batch.IndexBytes / 2));
            FillDecalIndices(Batch, Indices.data());
            for (uint16_t Index : Indices)
                Seen.Indices.push_back(uint16_t(Index + Seen.Vertices.size()));
            std::vector<uint8_t> Bytes(size_t(Batch.VertexBytes));
            FillDecalVertices(Batch, Bytes.data());
            for (size_t At = 0; At < Bytes.size(); At += size_t(Batch.VertexStride))
            {
                FDecalVertexSeen Vertex;
                float Position[3];
                std::memcpy(Position, &Bytes[At], sizeof(Position));
                Vertex.Position = FVector(Position[0], Position[1], Position[2]);
                Vertex.Grey = Bytes[At + 24];
                std::memcpy(Vertex.UV, &Bytes[At + 28], sizeof(Vertex.UV));
                Seen.Vertices.push_back(Vertex);
            }
        }
        return Seen;
    }
    // Each vertex on the wall inside the volume with the image's coordinates
    // of its place; the triangles (facing the projector) cover the whole cut.
    static void ExpectWallCut(const FDecalsSeen& Seen, float CentreY)
    {
        ASSERT_GE(Seen.Vertices.size(), 3u);
        EXPECT_EQ(Seen.Indices.size(), 3 * (Seen.Vertices.size() - 2));
        for (const FDecalVertexSeen& Vertex : Seen.Vertices)
        {
            const FVector& P = Vertex.Position;
            EXPECT_NEAR(P.X, 1000.0f, 0.01f);
            EXPECT_LE(std::fabs(P.Y - CentreY) + std::fabs(P.Z - 200.0f), 64.05f);
            // Looking along -X the image's right is -Y: u grows as y falls.
            EXPECT_NEAR(Vertex.UV[0], (CentreY + 32.0f - P.Y) / 64.0f, 1e-3f);
            EXPECT_NEAR(Vertex.UV[1], (232.0f - P.Z) / 64.0f, 1e-3f);
            EXPECT_FLOAT_EQ(Vertex.UV[2], 1.0f); // orthographic: no divide
            EXPECT_NEAR(Vertex.UV[3], 0.5f, 1e-4f); // half way into the volume
            EXPECT_EQ(Vertex.Grey, 255);
        }
        float Area = 0.0f;
        for (size_t I = 0; I + 2 < Seen.Indices.size(); I += 3)
        {
            const FVector& A = Seen.Vertices[Seen.Indices[I]].Position;
            const FVector& B = Seen.Vertices[Seen.Indices[I + 1]].Position;
            const FVector& C = Seen.Vertices[Seen.Indices[I + 2]].Position;
            const FVector Cross = (B - A) ^ (C - A);
            EXPECT_LT(Cross.X, 0.0f); // the wall's vertices in reverse order, as footprints keep them
            Area += Cross.Length() * 0.5f;
        }
        EXPECT_NEAR(Area, 2.0f * 64.0f * 64.0f, 2.0f);
    }

    FDecalsSeen WalkAndRead(FRoomCamera& Camera, int32_t Mode = 0)
    {
        FMemoryStackMark Mark(GMemoryStack);
        GFrameDecalBatches = nullptr;
        WalkState(Model, Camera, nullptr, 0, Level, Mode, true);
        FDecalsSeen Seen = ReadDecals();
        GFrameDecalBatches = nullptr;
        Mark.Pop();
        return Seen;
    }

    UModel* Model = nullptr;
    ULevel* Level = nullptr;
    UTexture* Image = nullptr;
    std::vector<AProjector*> Projectors;
    int32_t LiveBefore = 0;
};
} // namespace

// The footprint a projector left on the wall (attached, clipped to its
// volume) and a dynamic projector's cut of the same wall made in the walk
// become the same decal when the wall is drawn in the normal mode; a view
// that does not draw the wall, or another mode, makes none.
TEST_F(NodeProjectorTest, AWallDrawnThisFrameCarriesItsProjectorsDecals)
{
    struct FCase
    {
        const char* Name;
        uint32_t Flags;
    };
    for (const FCase& Kind : {FCase{"attached footprint", PRF_ProjectOnBSP | PRF_ClipBSP},
                              FCase{"dynamic projector", PRF_ProjectOnBSP | PRF_Dynamic}})
    {
        SCOPED_TRACE(Kind.Name);
        AProjector* Projector = MakeProjector(Kind.Flags);
        Projector->Attach();
        ASSERT_NE(Projector->RenderInfo, nullptr);
        const bool Dynamic = (Kind.Flags & PRF_Dynamic) != 0;
        EXPECT_EQ(Model->Nodes[0].AttachedProjectors.Num(), Dynamic ? 0 : 1);

        FRoomCamera Facing(FVector(1500, 0, 0), 2, FRotator(0, 32768, 0));
        const uint64_t SurfaceBefore = GProjectorDrawCounts.SurfaceFootprints.load();
        const uint64_t CutsBefore = GProjectorDrawCounts.DynamicCuts.load();
        const FDecalsSeen Seen = WalkAndRead(Facing);
        EXPECT_EQ(GProjectorDrawCounts.SurfaceFootprints.load() - SurfaceBefore, Dynamic ? 0u : 1u);
        EXPECT_EQ(GProjectorDrawCounts.DynamicCuts.load() - CutsBefore, Dynamic ? 1u : 0u);
        EXPECT_EQ(Seen.Batches, 1);
        EXPECT_EQ(Seen.Streams, 1);
        ExpectWallCut(Seen, 200.0f);

        struct FMiss
        {
            const char* Name;
            FVector Eye;
            int32_t Zone;
            FRotator Rotation;
            int32_t Mode;
        };
        for (const FMiss& Miss : {FMiss{"the wall in a zone the view does not open", FVector(2500, 0, 0), 3, FRotator(), 0},
                                  FMiss{"a shadow depth view", FVector(1500, 0, 0), 2, FRotator(0, 32768, 0), 35},
                                  FMiss{"mode 36", FVector(1500, 0, 0), 2, FRotator(0, 32768, 0), 36}})
        {
            SCOPED_TRACE(Miss.Name);
            FRoomCamera Camera(Miss.Eye, Miss.Zone, Miss.Rotation);
            EXPECT_EQ(WalkAndRead(Camera, Miss.Mode).Streams, 0);
        }
        Projector->DetachForKind();
        EXPECT_EQ(WalkAndRead(Facing).Streams, 0);
    }
}

// A dynamic projector reaches the leaves on both sides of the wall its
// volume crosses, not the room beyond the second wall.
TEST_F(NodeProjectorTest, LeavesKeepTheDynamicProjectorsThatReachThem)
{
    AProjector* Projector = MakeProjector(PRF_Dynamic);
    Projector->Attach();
    ASSERT_NE(Projector->RenderInfo, nullptr);
    FRoomCamera Camera(FVector(100, 0, 0), 1);
    FMemoryStackMark Mark(GMemoryStack);
    const FWorldRenderState& State = WalkState(Model, Camera, nullptr, 0, Level, 0, true);
    GFrameDecalBatches = nullptr;
    ASSERT_EQ(State.GatheredProjectorCount, 1);
    for (int32_t Leaf = 0; Leaf < State.LeafCount; ++Leaf)
    {
        SCOPED_TRACE(Leaf);
        ASSERT_NE(State.LeafProjectors[Leaf], nullptr) << "leaf was reached";
        const int32_t Zone = Model->Leaves[Leaf].LeafZone;
        const bool Held = State.LeafProjectors[Leaf][0] == Projector->RenderInfo;
        EXPECT_EQ(Held, Zone == 1 || Zone == 2);
        EXPECT_EQ(State.LeafProjectors[Leaf][Held ? 1 : 0], nullptr);
    }
    Mark.Pop();
}

// Moving a dynamic projector and re-attaching it (what its tick does)
// replaces its record: the next frame cuts the wall where it now looks.
TEST_F(NodeProjectorTest, AMovedDynamicProjectorReattachesWhereItNowLooks)
{
    AProjector* Projector = MakeProjector(PRF_Dynamic);
    Projector->Attach();
    FProjectorRenderInfo* Before = Projector->RenderInfo;
    ASSERT_NE(Before, nullptr);
    FRoomCamera Camera(FVector(1500, 0, 0), 2, FRotator(0, 32768, 0));
    ExpectWallCut(WalkAndRead(Camera), 200.0f);

    Projector->msPosition.Location = FVector(1100, -200, 200);
    Level->QueueProjectorDetach(Projector);
    Level->QueueProjectorAttach(Projector);
    Level->UpdateProjectors();
    ASSERT_NE(Projector->RenderInfo, nullptr);
    ASSERT_EQ(Level->Projectors.DynamicProjectors.Num(), 1);
    EXPECT_EQ(Level->Projectors.DynamicProjectors[0], Projector->RenderInfo);
    EXPECT_EQ(GetLiveProjectorInfoCount(), LiveBefore + 1); // the old record is gone
    const FDecalsSeen Seen = WalkAndRead(Camera);
    EXPECT_EQ(Seen.Streams, 1);
    ExpectWallCut(Seen, -200.0f);
}

// A projector whose record keeps no projector (abandoned) still cuts the
// wall with the placement its frustum keeps; an unlit section takes only
// projectors that ask for unlit surfaces.
TEST_F(NodeProjectorTest, AbandonedAndUnlitCases)
{
    AProjector* Projector = MakeProjector(PRF_Dynamic);
    Projector->Attach();
    ASSERT_NE(Projector->RenderInfo, nullptr);
    FProjectorRenderInfo* Info = Projector->RenderInfo;
    FRoomCamera Camera(FVector(1500, 0, 0), 2, FRotator(0, 32768, 0));

    Info->DrawFlags |= ProjectorDraw_Falloff; // fade over the depth: half way in, half the grey
    Model->Sections[0].SurfaceFlags |= PF_Unlit;
    EXPECT_EQ(WalkAndRead(Camera).Streams, 0);
    Info->DrawFlags |= DecalOnUnlitSurfaces;
    const FDecalsSeen Lit = WalkAndRead(Camera);
    ASSERT_EQ(Lit.Streams, 1);

    Projector->Abandon();
    EXPECT_EQ(Info->Projector, nullptr);
    const FDecalsSeen Abandoned = WalkAndRead(Camera);
    ASSERT_EQ(Abandoned.Streams, 1);
    ASSERT_EQ(Abandoned.Vertices.size(), Lit.Vertices.size());
    for (size_t I = 0; I < Lit.Vertices.size(); ++I)
    {
        EXPECT_EQ(Abandoned.Vertices[I].Position, Lit.Vertices[I].Position);
        EXPECT_EQ(Lit.Vertices[I].Grey, 127);
        EXPECT_NEAR(Abandoned.Vertices[I].Grey, Lit.Vertices[I].Grey, 1);
    }
    // Expired, the level lets the record go.
    Info->ExpiryTime = -1.0;
    Level->UpdateProjectors();
    EXPECT_EQ(Level->Projectors.DynamicProjectors.Num(), 0);
}
