// Rope and cloth meshes: the published mesh drawn as one triangle list
// through the vertex pool, nothing without published vertices, the cull mode
// of each draw type against the view's mirroring, lighting, the render
// scale, the record's bounds from the mesh, and the projector passes' pass
// and list conditions; soft-body actors drawn through the engine's soft-body
// draw with the scene's lighting, shadow-pass and projector passes.

#include "RenderTestSupport.h"

#include "engine/EngineGlobals.h"
#include "engine/Projector.h"
#include "engine/render/PhysicsMeshSource.h"
#include "render/actors/ActorRecords.h"
#include "render/actors/ActorRenderRecord.h"
#include "render/actors/PhysicsMeshDraw.h"
#include "render/materials/ProjectorMaterial.h"
#include "render/scene/FrameStack.h"
#include "render/scene/LightInfo.h"
#include "render/scene/PassSequence.h"
#include "render/scene/WorldRenderState.h"
#include "render_base/TestRenderWorld.h"
#include "render_base/resources/VertexPool.h"
#include "render_base/scene/SceneNode.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace
{
class FTestVertices final : public FVertexStream
{
public:
    uint64_t GetCacheId() override { return CacheId; }
    int32_t GetRevision() override { return 1; }
    int32_t GetStride() override { return 12; }
    int32_t GetByteSize() override { return int32_t(Positions.size()) * 12; }
    int32_t IsDynamic() override { return 0; }
    int32_t UsesPatches() override { return 0; }
    int32_t GetComponents(FVertexComponent* Out) override
    {
        Out[0] = {0, VU_Position};
        return 1;
    }
    void CopyData(void* Destination) override { std::memcpy(Destination, Positions.data(), Positions.size() * 12); }

    uint64_t CacheId = MakeRenderCacheId(RCT_VertexStream);
    std::vector<FVector> Positions;
};

// A code-built mesh: a strip of Quads quads along X.
class FTestMesh final : public FPhysicsMeshSource
{
public:
    explicit FTestMesh(int32_t Quads)
    {
        for (int32_t I = 0; I <= Quads && Quads > 0; ++I)
        {
            Vertices.Positions.push_back(FVector(float(I), 0, 0));
            Vertices.Positions.push_back(FVector(float(I), 0, 1));
        }
        for (int32_t I = 0; I < Quads; ++I)
        {
            const uint16_t A = uint16_t(2 * I);
            for (uint16_t V : {A, uint16_t(A + 1), uint16_t(A + 2), uint16_t(A + 1), uint16_t(A + 3), uint16_t(A + 2)})
                Indices.push_back(V);
        }
    }
    FVertexStream* GetPublishedVertices() override { return &Vertices; }
    int32_t GetPublishedVertexCount() const override { return int32_t(Vertices.Positions.size()); }
    int32_t GetPublishedIndexCount() const override { return int32_t(Indices.size()); }
    uint64_t GetIndexCacheId() const override { return IndexCacheId; }
    int32_t GetIndexRevision() const override { return 1; }
    void CopyIndices(void* Destination) const override
    {
        std::memcpy(Destination, Indices.data(), Indices.size() * 2);
    }
    float GetRenderScale() const override { return Scale; }
    FBox GetRenderBounds() const override { return Bounds; }
    void MarkDrawn(uint64_t Frame) override { Drawn = Frame; }

    FTestVertices Vertices;
    std::vector<uint16_t> Indices;
    uint64_t IndexCacheId = MakeRenderCacheId(RCT_IndexBuffer);
    float Scale = 1.0f;
    FBox Bounds;
    uint64_t Drawn = 0;
};

AActor* GMeshActor = nullptr;
FTestMesh* GMesh = nullptr;

FPhysicsMeshSource* QueryTestMesh(AActor* Actor)
{
    return Actor == GMeshActor ? GMesh : nullptr;
}

int32_t GProjectorPasses = 0;
FPhysicsMeshProjectorDraw GLastProjectorDraw;

void CountProjectorPass(const FPhysicsMeshProjectorDraw& Draw)
{
    ++GProjectorPasses;
    GLastProjectorDraw = Draw;
}

class PhysicsMeshDrawTest : public RenderTest
{
protected:
    void SetUp() override
    {
        RenderTest::SetUp();
        SavedQuery = GActorRenderMeshQuery;
        GActorRenderMeshQuery = &QueryTestMesh;
        InstallPhysicsMeshDraw();
        Mark = FMemoryStackMark(GRenderFrameStack);
        Rope = MakeActor(FVector(0, 0, 0));
        Rope->msVisual.DrawType = DT_Rope;
        GMeshActor = Rope;
        GMesh = &Mesh;
        GProjectorPasses = 0;
        Node.Determinant = 1.0f;
    }
    void TearDown() override
    {
        Mark.Pop();
        GPhysicsMeshProjectorPasses = nullptr;
        UninstallPhysicsMeshDraw();
        GActorRenderMeshQuery = SavedQuery;
        GMeshActor = nullptr;
        GMesh = nullptr;
        FVertexPool::Reset();
        RenderTest::TearDown();
    }
    void Draw(FLightListNode* Lights = nullptr, FProjectorListNode* Projectors = nullptr)
    {
        DrawPhysicsMeshActor(GetActorRenderInfo(Rope), Node, Lights, Projectors, &RI);
    }

    FActorRenderMeshQuery SavedQuery = nullptr;
    FMemoryStackMark Mark;
    FTestMesh Mesh{4};
    FWorldSceneNode Node{nullptr, nullptr};
    AActor* Rope = nullptr;
};

TEST_F(PhysicsMeshDrawTest, ThePublishedMeshDrawsAsOneTriangleListThroughThePool)
{
    const uint64_t SavedFrame = GEngineFrameCounter;
    GEngineFrameCounter = 77;
    Draw();
    GEngineFrameCounter = SavedFrame;
    EXPECT_EQ(Calls({u"DrawPrimitive"}), std::vector<std::string>{"DrawPrimitive 0 0 8 0 9"});
    EXPECT_EQ(Calls({u"SetVertexStreams"}), std::vector<std::string>{"SetVertexStreams 1"});
    EXPECT_EQ(Calls({u"SetIndexBuffer"}),
              std::vector<std::string>{"SetIndexBuffer " + std::to_string(Mesh.IndexCacheId) + " 0"});
    ASSERT_NE(FVertexPool::GetHead(), nullptr);
    EXPECT_EQ(FVertexPool::GetHead()->Source, &Mesh.Vertices);
    EXPECT_EQ(Mesh.Drawn, 77u);
    EXPECT_EQ(RI.CountCalls(u"PushState"), RI.CountCalls(u"PopState"));

    // The record's draw dispatches ropes and cloth here.
    RI.ForgetCalls();
    FActorRenderRecord::Draw(&RI, GetActorRenderInfo(Rope), Node, nullptr, nullptr);
    EXPECT_EQ(RI.CountCalls(u"DrawPrimitive"), 1);
}

// The special vision passes hand the actor's values to the interface before
// the mesh draws; the projector-only draw sets them too.
TEST_F(PhysicsMeshDrawTest, VisionPassesHandTheActorsValuesBeforeTheDraw)
{
    Rope->msDisplay.HeatIntensity = 0.75f;
    Rope->msDisplay.HeatOpacity = 0.25f;
    Rope->msDisplay.EMFIntensity = 2.0f;
    Rope->msDisplay.EMFOpacity = 0.0f;
    struct FCase
    {
        int32_t Pass;
        std::vector<std::string> Expected;
    };
    const FCase Cases[] = {
        {1, {"SetPassOptionB 1 0.75 0"}}, {3, {"SetFade 0.25"}},
        {12, {"SetPassOptionB 1 2 0"}},   {13, {"SetPassOptionC 0 0 0"}},
        {5, {}},                          {0, {}},
    };
    for (const FCase& Case : Cases)
    {
        RI.ForgetCalls();
        RI.CurrentPass = Case.Pass;
        Draw();
        EXPECT_EQ(Calls({u"SetPassOptionB", u"SetPassOptionC", u"SetFade"}), Case.Expected) << Case.Pass;
        // Set before the mesh is drawn.
        const std::vector<std::string> Order =
            Calls({u"SetPassOptionB", u"SetPassOptionC", u"SetFade", u"DrawPrimitive"});
        ASSERT_FALSE(Order.empty());
        EXPECT_EQ(Order.back().rfind("DrawPrimitive", 0), 0u) << Case.Pass;
    }
    RI.ForgetCalls();
    RI.CurrentPass = 12;
    DrawPhysicsMeshProjectors(&RI, GetActorRenderInfo(Rope), Node, nullptr, nullptr);
    EXPECT_EQ(Calls({u"SetPassOptionB"}), std::vector<std::string>{"SetPassOptionB 1 2 0"});
}

TEST_F(PhysicsMeshDrawTest, NoPublishedVerticesDrawNothingNotEvenProjectors)
{
    FTestMesh Empty(0);
    GMesh = &Empty;
    GPhysicsMeshProjectorPasses = &CountProjectorPass;
    RI.CurrentPass = 5;
    FProjectorListNode Projector;
    Draw(nullptr, &Projector);
    EXPECT_TRUE(RI.GetCalls().Num() == 0);
    EXPECT_EQ(GProjectorPasses, 0);
    EXPECT_EQ(Empty.Drawn, 0u);

    GMesh = nullptr; // an actor without a render mesh
    Draw();
    EXPECT_TRUE(RI.GetCalls().Num() == 0);
}

TEST_F(PhysicsMeshDrawTest, RopesAndClothCullOppositeWaysInMirroredViews)
{
    struct FCase
    {
        uint8_t DrawType;
        float Determinant;
        const char* Expected;
    };
    const FCase Cases[] = {
        {DT_Rope, 1.0f, "SetCullMode 1"},
        {DT_Rope, -1.0f, "SetCullMode 0"},
        {DT_Cloth, 1.0f, "SetCullMode 0"},
        {DT_Cloth, -1.0f, "SetCullMode 1"},
    };
    for (const FCase& Case : Cases)
    {
        RI.ForgetCalls();
        Rope->msVisual.DrawType = Case.DrawType;
        Node.Determinant = Case.Determinant;
        Draw();
        EXPECT_EQ(Calls({u"SetCullMode"}), std::vector<std::string>{Case.Expected})
            << int(Case.DrawType) << " " << Case.Determinant;
    }
}

TEST_F(PhysicsMeshDrawTest, LitMeshesTakeTheirLightsInOrderUnlitOnesAreWhite)
{
    FLightInfo First(nullptr);
    FLightInfo Second(nullptr);
    FLightListNode Tail{&Second, nullptr};
    FLightListNode Head{&First, &Tail};
    Draw(&Head);
    EXPECT_EQ(Calls({u"SetAmbientColor"}), std::vector<std::string>{"SetAmbientColor FF000000"});
    EXPECT_EQ(Calls({u"SetLight"}), (std::vector<std::string>{"SetLight 0", "SetLight 1"}));

    RI.ForgetCalls();
    Rope->msDisplay.DisplayFlags |= DF_Unlit;
    Draw(&Head);
    EXPECT_EQ(Calls({u"SetAmbientColor"}), std::vector<std::string>{"SetAmbientColor FFFFFFFF"});
    EXPECT_TRUE(Calls({u"SetLight"}).empty());
}

TEST_F(PhysicsMeshDrawTest, TheRenderScaleScalesTheMeshUniformly)
{
    Mesh.Scale = 100.0f;
    Draw();
    ASSERT_EQ(RI.GetDraws().Num(), 1);
    const FMatrix& M = RI.GetDraws()[0].Transforms[0];
    EXPECT_EQ(M.TransformPoint(FVector(1, 2, 3)), FVector(100, 200, 300));

    RI.ForgetCalls();
    Mesh.Scale = 1.0f;
    Draw();
    ASSERT_EQ(RI.GetDraws().Num(), 1);
    EXPECT_EQ(RI.GetDraws()[0].Transforms[0].TransformPoint(FVector(1, 2, 3)), FVector(1, 2, 3));
}

TEST_F(PhysicsMeshDrawTest, TheRecordsBoundsAreTheMeshsRenderBounds)
{
    Mesh.Bounds = FBox(FVector(-10, -20, 0), FVector(10, 20, 40));
    ++Rope->RenderStamp;
    const FActorRenderRecord& Record = GetActorRenderInfo(Rope);
    EXPECT_EQ(Record.BoundingBox.Min, Mesh.Bounds.Min);
    EXPECT_EQ(Record.BoundingBox.Max, Mesh.Bounds.Max);
    EXPECT_NEAR(Record.BoundingSphere.W, FVector(10, 20, 20).Length(), 1e-3f);
}

TEST_F(PhysicsMeshDrawTest, ProjectorPassesRunInPassesZeroAndFiveWithProjectors)
{
    GPhysicsMeshProjectorPasses = &CountProjectorPass;
    FProjectorListNode Projector;
    struct FCase
    {
        int32_t Pass;
        bool WithProjectors;
        int32_t ExpectedPasses;
    };
    const FCase Cases[] = {{0, true, 1}, {5, true, 1}, {3, true, 0}, {1, true, 0}, {5, false, 0}};
    for (const FCase& Case : Cases)
    {
        GProjectorPasses = 0;
        RI.CurrentPass = Case.Pass;
        Draw(nullptr, Case.WithProjectors ? &Projector : nullptr);
        EXPECT_EQ(GProjectorPasses, Case.ExpectedPasses) << Case.Pass;
    }
    RI.CurrentPass = 5;
    Draw(nullptr, &Projector);
    EXPECT_EQ(GLastProjectorDraw.PrimitiveCount, 8);
    EXPECT_EQ(GLastProjectorDraw.HighestVertex, 9);
    EXPECT_EQ(GLastProjectorDraw.Projectors, &Projector);
}

// The installed passes: the actor's own records, then the list's, chosen
// by blend kind and pass, each through the shared projector material.
TEST_F(PhysicsMeshDrawTest, InstalledProjectorPassesDrawEachRecordByBlendKind)
{
    FProjectorRenderInfo Opaque;
    FProjectorRenderInfo Blended;
    Blended.BlendKind = 2;
    Rope->ProjectorRecords.AddItem(&Opaque);
    FProjectorListNode Listed{&Blended, nullptr};
    struct FCase
    {
        bool Alone; // the per-type projector draw instead of the base draw
        int32_t Pass;
        const FProjectorRenderInfo* Expected;
    };
    const FCase Cases[] = {{false, 5, &Opaque}, {false, 0, &Blended}, {false, 3, nullptr},
                           {true, 4, &Opaque},  {true, 5, &Opaque},   {true, 1, &Blended}};
    for (const FCase& Case : Cases)
    {
        RI.ForgetCalls();
        RI.CurrentPass = Case.Pass;
        if (Case.Alone)
            DrawPhysicsMeshProjectors(&RI, GetActorRenderInfo(Rope), Node, nullptr, &Listed);
        else
            Draw(nullptr, &Listed);
        const int32_t Base = Case.Alone ? 0 : 1;
        EXPECT_EQ(RI.CountCalls(u"DrawPrimitive"), Base + (Case.Expected ? 1 : 0)) << Case.Pass;
        EXPECT_EQ(RI.CountCalls(u"DrawWithMaterialPasses"), Case.Alone ? 1 : 0) << Case.Pass;
        EXPECT_EQ(RI.CountCalls(u"PushState"), RI.CountCalls(u"PopState"));
        if (Case.Expected)
        {
            ASSERT_NE(GetSharedProjectorMaterial(), nullptr);
            EXPECT_EQ(GetSharedProjectorMaterial()->ProjectorInfo, &Case.Expected->MaterialSet) << Case.Pass;
        }
    }
    Rope->ProjectorRecords.Empty();
}

// Through the world render's normal sequence: the rope is drawn once, in the
// scene pass, with the rest of the opaque world.
TEST_F(PhysicsMeshDrawTest, AnOpaqueRopeDrawsInTheScenePassOfTheNormalSequence)
{
    FWorldSceneNode World(nullptr, nullptr);
    World.Determinant = 1.0f;
    FWorldRenderState State;
    State.SceneNode = &World;
    State.RenderInterface = &RI;
    State.RenderMode = 5;
    FRecordListNode Opaque;
    Opaque.Record = &GetActorRenderInfo(Rope);
    State.OpaqueActors = &Opaque;
    RunPassSequence(State, false, false);
    const std::vector<std::string> Seen = Calls({u"SetRenderPass", u"DrawPrimitive"});
    const auto Scene = std::find(Seen.begin(), Seen.end(), "SetRenderPass 5");
    ASSERT_NE(Scene, Seen.end());
    EXPECT_EQ(*(Scene + 1), "DrawPrimitive 0 0 8 0 9");
    EXPECT_EQ(RI.CountCalls(u"DrawPrimitive"), 1);
}
} // namespace

namespace
{
struct FSoftBodyDrawCall
{
    AActor* Actor = nullptr;
    UMaterial* Material = nullptr;
};
std::vector<FSoftBodyDrawCall> GSoftBodyDraws;

// A body of four triangles over six vertices drawn the way a soft body draws
// itself around the scene's passes.
bool RecordSoftBodyDraw(AActor* Actor, FRenderInterface& RI, UMaterial* Material, FSoftBodyDrawPasses* Passes)
{
    GSoftBodyDraws.push_back({Actor, Material});
    if (!Passes || Passes->SkipsMesh())
        return true;
    RI.PushState();
    const int32_t Slots = Passes->BindLighting(RI);
    RI.SetMaterial(Material);
    RI.DrawPrimitive(PrimTriangleList, 0, 4, 0, 5);
    Passes->DrawProjectors(RI, Material, 0, 4, 5);
    for (int32_t Slot = 0; Slot < Slots; ++Slot)
        RI.SetLight(Slot, nullptr);
    RI.PopState();
    return true;
}

class SoftBodySceneDrawTest : public PhysicsMeshDrawTest
{
protected:
    void SetUp() override
    {
        PhysicsMeshDrawTest::SetUp();
        GSoftBodyDraws.clear();
        Rope->msVisual.DrawType = DT_SoftBody;
        SavedDraw = GActorSoftBodyDraw;
        GActorSoftBodyDraw = &RecordSoftBodyDraw;
        SavedWorld = GEngineServices.RenderWorld;
        GEngineServices.RenderWorld = &World;
        Viewport.Actor = MakeActor(FVector(0, 0, 0));
        Node.Viewport = &Viewport;
    }
    void TearDown() override
    {
        Node.Viewport = nullptr;
        GEngineServices.RenderWorld = SavedWorld;
        GActorSoftBodyDraw = SavedDraw;
        PhysicsMeshDrawTest::TearDown();
    }
    void DrawBody(FLightListNode* Lights = nullptr, FProjectorListNode* Projectors = nullptr)
    {
        GActorDrawHooks.DrawSoftBody(&RI, GetActorRenderInfo(Rope), Node, Lights, Projectors);
    }

    FActorSoftBodyDraw SavedDraw = nullptr;
    FRenderWorldServices* SavedWorld = nullptr;
    FTestRenderWorld World;
    UViewport Viewport;
};

// A soft-body actor draws itself through the engine's soft-body draw with its
// first skin, in a state of its own; with no soft-body draw installed nothing
// is drawn.
TEST_F(SoftBodySceneDrawTest, SoftBodyActorsDrawThemselvesThroughTheEnginesDraw)
{
    ASSERT_NE(GActorDrawHooks.DrawSoftBody, nullptr);
    GActorSoftBodyDraw = nullptr;
    DrawBody();
    EXPECT_TRUE(Calls({u"PushState", u"DrawPrimitive"}).empty());

    GActorSoftBodyDraw = &RecordSoftBodyDraw;
    DrawBody();
    ASSERT_EQ(GSoftBodyDraws.size(), 1u);
    EXPECT_EQ(GSoftBodyDraws[0].Actor, Rope);
    EXPECT_EQ(GSoftBodyDraws[0].Material, nullptr); // no skin
    EXPECT_EQ(RI.CountCalls(u"DrawPrimitive"), 1);
    EXPECT_EQ(RI.CountCalls(u"PushState"), RI.CountCalls(u"PopState"));
    UninstallPhysicsMeshDraw();
    EXPECT_EQ(GActorDrawHooks.DrawSoftBody, nullptr);
}

// A translucent body casts no shadow map: in pass 6 its mesh is left out (the
// body still hears of the draw), in every other pass and when opaque it draws.
TEST_F(SoftBodySceneDrawTest, ATranslucentBodyIsLeftOutOfTheShadowMapPass)
{
    struct FCase
    {
        int32_t Pass;
        int32_t Translucent;
        int32_t Draws;
    };
    const FCase Cases[] = {{6, 1, 0}, {6, 0, 1}, {5, 1, 1}, {0, 1, 1}};
    for (const FCase& Case : Cases)
    {
        RI.ForgetCalls();
        GSoftBodyDraws.clear();
        RI.CurrentPass = Case.Pass;
        GetActorRenderInfo(Rope).Translucent = Case.Translucent;
        DrawBody();
        EXPECT_EQ(GSoftBodyDraws.size(), 1u) << Case.Pass << " " << Case.Translucent;
        EXPECT_EQ(RI.CountCalls(u"DrawPrimitive"), Case.Draws) << Case.Pass << " " << Case.Translucent;
    }
}

// The body is lit by the record's ambient colour and its lights in order,
// whose slots are cleared after the draw; the shadow-depth view (render mode
// 35) sets no lighting at all. The special vision passes hand the actor's
// values in either view, before the draw.
TEST_F(SoftBodySceneDrawTest, LightsAndAmbientUnlessTheShadowDepthViewPassValuesAlways)
{
    FLightInfo First(nullptr);
    FLightInfo Second(nullptr);
    FLightListNode Tail{&Second, nullptr};
    FLightListNode Head{&First, &Tail};
    GetActorRenderInfo(Rope).AmbientColor = FColor(10, 20, 30, 255);
    Rope->msDisplay.HeatIntensity = 0.5f;
    Rope->msDisplay.HeatOpacity = 0.25f;
    const std::vector<std::u16string> Lighting = {u"SetLightingMode", u"SetLight", u"SetAmbientColor",
                                                  u"DrawPrimitive"};
    struct FCase
    {
        int32_t Mode;
        int32_t Pass;
        std::vector<std::string> PassValues;
    };
    const FCase Cases[] = {{5, 1, {"SetPassOptionB 1 0.5 0"}},
                           {35, 1, {"SetPassOptionB 1 0.5 0"}},
                           {35, 3, {"SetFade 0.25"}},
                           {5, 0, {}}};
    for (const FCase& Case : Cases)
    {
        RI.ForgetCalls();
        RI.CurrentPass = Case.Pass;
        World.RenderMode = Case.Mode;
        DrawBody(&Head);
        std::vector<std::string> Expected;
        if (Case.Mode != 35)
            Expected = {"SetLightingMode 1 0 None 0", "SetLight 0", "SetLight 1", "SetAmbientColor FF0A141E"};
        Expected.push_back("DrawPrimitive 0 0 4 0 5");
        if (Case.Mode != 35)
        {
            Expected.push_back("SetLight 0");
            Expected.push_back("SetLight 1");
        }
        EXPECT_EQ(Calls(Lighting), Expected) << Case.Mode << " " << Case.Pass;
        std::vector<std::string> Values = Calls({u"SetPassOptionB", u"SetPassOptionC", u"SetFade", u"DrawPrimitive"});
        ASSERT_FALSE(Values.empty());
        EXPECT_EQ(Values.back(), "DrawPrimitive 0 0 4 0 5");
        Values.pop_back();
        EXPECT_EQ(Values, Case.PassValues) << Case.Mode << " " << Case.Pass;
    }
}

// Projectors fall on the mesh in the scene pass only: the actor's own records
// of every blend kind unlit through the direct material operation, then the
// frame's list in a state of its own; each redraws the same triangles.
TEST_F(SoftBodySceneDrawTest, ProjectorsRedrawTheMeshInTheScenePassOnly)
{
    FProjectorRenderInfo Opaque;
    FProjectorRenderInfo Blended;
    Blended.BlendKind = 2;
    FProjectorRenderInfo Listed;
    Listed.BlendKind = 1;
    Rope->ProjectorRecords.AddItem(&Opaque);
    Rope->ProjectorRecords.AddItem(&Blended);
    FProjectorListNode List{&Listed, nullptr};
    GetActorRenderInfo(Rope).Translucent = 0;
    struct FCase
    {
        int32_t Pass;
        FProjectorListNode* Projectors;
        int32_t Redraws;
        int32_t States; // PushState calls: the hook's, the body's and the list's
    };
    const FCase Cases[] = {{0, &List, 3, 3}, {0, nullptr, 2, 2}, {5, &List, 0, 2}, {6, &List, 0, 2}};
    for (const FCase& Case : Cases)
    {
        RI.ForgetCalls();
        RI.CurrentPass = Case.Pass;
        DrawBody(nullptr, Case.Projectors);
        EXPECT_EQ(RI.CountCalls(u"DrawPrimitive"), 1 + Case.Redraws) << Case.Pass;
        EXPECT_EQ(RI.CountCalls(u"DrawWithMaterialPasses"), Case.Redraws) << Case.Pass;
        EXPECT_EQ(RI.CountCalls(u"PushState"), Case.States) << Case.Pass;
        EXPECT_EQ(RI.CountCalls(u"PopState"), Case.States) << Case.Pass;
        if (Case.Redraws == 0)
            continue;
        const std::vector<std::string> Seen =
            Calls({u"SetLightingMode", u"DrawWithMaterialPasses", u"DrawPrimitive", u"PushState"});
        // After the mesh: unlit, material, the same triangles, per projector.
        const auto Mesh = std::find(Seen.begin(), Seen.end(), "DrawPrimitive 0 0 4 0 5");
        ASSERT_NE(Mesh, Seen.end());
        ASSERT_GE(Seen.end() - Mesh, 4);
        EXPECT_EQ(*(Mesh + 1), "SetLightingMode 0 0 None 0");
        EXPECT_EQ((Mesh + 2)->rfind("DrawWithMaterialPasses", 0), 0u);
        EXPECT_EQ(*(Mesh + 3), "DrawPrimitive 0 0 4 0 5");
        if (Case.Projectors)
        {
            ASSERT_GE(Seen.end() - Mesh, 8);
            EXPECT_EQ(*(Mesh + 7), "PushState");
            // The list's projector came last.
            ASSERT_NE(GetSharedProjectorMaterial(), nullptr);
            EXPECT_EQ(GetSharedProjectorMaterial()->ProjectorInfo, &Listed.MaterialSet);
        }
    }
    Rope->ProjectorRecords.Empty();
}
} // namespace

namespace
{
// A viewer that keeps projectors off meshes: the rope's base draw skips its
// projector passes, the projector-only draw draws nothing, and a soft body
// leaves out the actor's own records but still takes the frame's list. A
// viewer without the option sees every projector as before.
TEST_F(SoftBodySceneDrawTest, AViewerCanKeepProjectorsOffRopeClothAndSoftBodyMeshes)
{
    FProjectorRenderInfo Own;
    Own.BlendKind = 2;
    FProjectorRenderInfo Listed;
    Listed.BlendKind = 1;
    Rope->ProjectorRecords.AddItem(&Own);
    FProjectorListNode List{&Listed, nullptr};
    GetActorRenderInfo(Rope).Translucent = 0;
    RI.CurrentPass = 0;
    enum EDraw
    {
        MeshWithProjectors,
        ProjectorsAlone,
        SoftBody
    };
    struct FCase
    {
        EDraw Kind;
        bool Hidden;
        int32_t Draws; // DrawPrimitive calls: the mesh's and each projector's
    };
    const FCase Cases[] = {
        {MeshWithProjectors, false, 3}, {MeshWithProjectors, true, 1}, {ProjectorsAlone, false, 2},
        {ProjectorsAlone, true, 0},     {SoftBody, false, 3},          {SoftBody, true, 2},
    };
    for (const FCase& Case : Cases)
    {
        RI.ForgetCalls();
        if (UProjectorMaterial* Shared = GetSharedProjectorMaterial())
            Shared->ProjectorInfo = nullptr;
        World.NoMeshProjectors = Case.Hidden;
        if (Case.Kind == MeshWithProjectors)
            Draw(nullptr, &List);
        else if (Case.Kind == ProjectorsAlone)
            DrawPhysicsMeshProjectors(&RI, GetActorRenderInfo(Rope), Node, nullptr, &List);
        else
            DrawBody(nullptr, &List);
        EXPECT_EQ(RI.CountCalls(u"DrawPrimitive"), Case.Draws) << Case.Kind << " " << Case.Hidden;
        EXPECT_EQ(RI.CountCalls(u"PushState"), RI.CountCalls(u"PopState"));
        if (Case.Kind == ProjectorsAlone && Case.Hidden)
        {
            EXPECT_EQ(RI.GetCalls().Num(), 0);
        }
        if (Case.Kind == SoftBody && Case.Hidden)
        {
            // What still falls on the body is the frame's list.
            ASSERT_NE(GetSharedProjectorMaterial(), nullptr);
            EXPECT_EQ(GetSharedProjectorMaterial()->ProjectorInfo, &Listed.MaterialSet);
        }
    }
    Rope->ProjectorRecords.Empty();
}
} // namespace
