// BSP surface batches: fan indices and their range, the stencil of the
// zone, the surface-light vertices and which light kinds draw.

#include "RenderTestSupport.h"

#include "core/MemoryStack.h"
#include "engine/model/Model.h"
#include "render/actors/ActorRecords.h"
#include "render/scene/LightInfo.h"
#include "render/scene/SurfaceBatch.h"

#include <cmath>

namespace
{
// Checks what a surface batch sends to the render interface, using one small floor model. Batch()
// builds a batch from node numbers; the tests then either read its index and light vertex streams
// directly or draw it and compare the recorded calls. Lights reach a draw through links: the
// surface batch links to a light batch, which links to the actor's light record. The batches of a
// test share one memory stack.
class SurfaceBatchTest : public RenderTest
{
protected:
    // A floor model (plane z = 0, facing up): a 200-unit square node of four
    // vertices and a triangle node, both in render section 0.
    UModel* FloorModel()
    {
        // The square owns vertices 0 to 3 and the triangle 4 to 6; the index values expected in
        // the tests follow from this order.
        const FVector Corners[7] = {{-100, -100, 0}, {100, -100, 0}, {100, 100, 0}, {-100, 100, 0},
                                    {300, 0, 0},     {400, 0, 0},    {300, 100, 0}};
        const FPlane Planes[2] = {FPlane(0, 0, 1, 0), FPlane(0, 0, 1, 0)};
        // Each sphere encloses its node: the square's corners lie about 141 units from its centre,
        // within 150, and the triangle's farthest corner about 76 from its own, within 80.
        const FPlane Spheres[2] = {FPlane(0, 0, 0, 150), FPlane(330, 30, 0, 80)};
        return MakeTwoNodeModel(Corners, Planes, Spheres, 2, 3);
    }
    FSurfaceBatch Batch(UModel* Model, std::initializer_list<int32_t> Nodes)
    {
        FSurfaceBatch Out;
        MakeSurfaceBatch(0, Model, Out, Stack);
        for (int32_t Node : Nodes)
            AddSurfaceBatchNode(Out, Node);
        return Out;
    }
    // A fixture member rather than a local of Batch(), so that memory a batch takes from it
    // outlives the helper that built the batch.
    FMemoryStack Stack;
};

TEST_F(SurfaceBatchTest, IndexBufferWritesFansAndTheirRange)
{
    UModel* Model = FloorModel();
    // The second node alone shows that indices count from the model's first vertex: they start at
    // 4, not 0.
    FSurfaceBatch Triangle = Batch(Model, {1});
    FSurfaceBatchIndexBuffer One(&Triangle);
    EXPECT_EQ(One.GetByteSize(), 6);
    uint16_t Out[9] = {};
    One.CopyData(Out);
    // A fan runs first corner, later corner, earlier corner, so vertices 4, 5, 6 come out as 4, 6,
    // 5.
    EXPECT_EQ(std::vector<uint16_t>(Out, Out + 3), (std::vector<uint16_t>{4, 6, 5}));
    EXPECT_EQ(One.MinIndex, 4);
    EXPECT_EQ(One.MaxIndex, 6);
    EXPECT_EQ(One.GetCacheId() & 0xFF, uint64_t(RCT_IndexBuffer));

    FSurfaceBatch Both = Batch(Model, {0, 1});
    EXPECT_EQ(Both.TriangleCount, 3);
    FSurfaceBatchIndexBuffer All(&Both);
    All.CopyData(Out);
    // The square of four corners gives two triangles, (0, 2, 1) and (0, 3, 2), and the triangle
    // node follows: nine indices, which fill Out exactly.
    EXPECT_EQ(std::vector<uint16_t>(Out, Out + 9), (std::vector<uint16_t>{0, 2, 1, 0, 3, 2, 4, 6, 5}));
    EXPECT_EQ(All.MinIndex, 0);
    EXPECT_EQ(All.MaxIndex, 6);
}

TEST_F(SurfaceBatchTest, DrawWritesTheZoneStencilAndOneDraw)
{
    UModel* Model = FloorModel();
    FSurfaceBatch Both = Batch(Model, {0, 1});
    FWorldSceneNode Node(nullptr, nullptr);
    Node.ViewOrigin = FVector(0, 0, 100);
    // No light batch is linked here, so the lights flag adds no second draw. SetCullMode is in the
    // filter below to show that a one-sided section seen from the front does not call it.
    DrawSurfaceBatch(Both, Node, &RI, SurfaceDraw_Surfaces | SurfaceDraw_Lights);
    EXPECT_EQ(Calls({u"SetStencilOp", u"DrawPrimitive", u"SetCullMode"}),
              (std::vector<std::string>{"SetStencilOp 8 3 127 1 1 3 127", "DrawPrimitive 0 0 3 0 6"}));

    // Two-sided seen from behind: the first zone byte, no culling.
    Model->Sections[0].SurfaceFlags = PF_TwoSided;
    Node.ViewOrigin = FVector(0, 0, -100);
    RI.ForgetCalls();
    DrawSurfaceBatch(Both, Node, &RI, SurfaceDraw_Surfaces);
    // The filter only selects calls; the result keeps the order they were made in, so the cull
    // mode must come before the stencil. The stencil call differs from the front view only in its
    // second value, 2 instead of 3.
    EXPECT_EQ(Calls({u"SetStencilOp", u"SetCullMode"}),
              (std::vector<std::string>{"SetCullMode 2", "SetStencilOp 8 2 127 1 1 3 127"}));
}

TEST_F(SurfaceBatchTest, SurfaceLightIntensityAndVertices)
{
    struct FCase
    {
        float M, R, Expected;
    };
    // The rows fit 2 * sqrt(1 - |M| / R): 50 of 100 gives 2 * sqrt(0.5), about 1.41, on either
    // side of zero. From M = R on the result stays 0, and a zero R gives 0 rather than a division
    // by zero.
    for (const FCase Case : {FCase{0, 100, 2.0f}, FCase{50, 100, 2.0f * std::sqrt(0.5f)},
                             FCase{-50, 100, 2.0f * std::sqrt(0.5f)}, FCase{100, 100, 0.0f},
                             FCase{150, 100, 0.0f}, FCase{0, 0, 0.0f}})
        EXPECT_NEAR(SurfaceLightIntensity(Case.M, Case.R), Case.Expected, 1e-6f) << Case.M << " " << Case.R;

    UModel* Model = FloorModel();
    FSurfaceBatch Light = Batch(Model, {0});
    AActor* LightActor = MakeActor(FVector(0, 0, 0)); // in the plane
    LightActor->msLight.LightType = 1;
    LightActor->msLight.LightRadius = 7.0f; // 200 units
    LightActor->msLight.LightMultiplier = 1.0f;
    FLightInfo& Info = GetActorLightRecord(LightActor);
    Info.Color = FPlane(0.25f, 0.25f, 0.25f, 0.0f);
    FSurfaceLightStream Stream(&Light, &Info);
    // Two triangles of three vertices at 32 bytes each; the six-element vector below has to hold
    // all that CopyData writes.
    ASSERT_EQ(Stream.GetByteSize(), 2 * 96);
    std::vector<FSurfaceLightVertex> Vertices(6);
    Stream.CopyData(Vertices.data());
    // The light lies in the plane, so the intensity is 2 and the colour 0.25 becomes 0.5.
    EXPECT_EQ(Vertices[0].Color, FColor::FromLinear(0.5f, 0.5f, 0.5f, 1.0f));
    EXPECT_EQ(Vertices[0].Color.A, 255);
    // The fan (P0, P2, P1): the corners of the square 100 units out on each
    // axis land a quarter of the disc from its middle.
    EXPECT_EQ(Vertices[1].X, 100.0f);
    EXPECT_EQ(Vertices[2].X, 100.0f);
    EXPECT_EQ(Vertices[2].Y, -100.0f);
    for (const FSurfaceLightVertex& V : Vertices)
    {
        // 100 units of a 200 unit radius is half the way to the rim, and the disc's radius is 0.5
        // in texture space, so each coordinate is 0.25 or 0.75.
        EXPECT_NEAR(std::fabs(V.FalloffU - 0.5f), 0.25f, 1e-5f);
        EXPECT_NEAR(std::fabs(V.FalloffV - 0.5f), 0.25f, 1e-5f);
    }

    // A light beyond its radius from the plane gives no light and no NaN.
    LightActor->msPosition.Location = FVector(0, 0, 500);
    // The location was written directly, so the change is announced before the light record is
    // fetched again.
    LightActor->NoteChange();
    FSurfaceLightStream Far(&Light, &GetActorLightRecord(LightActor));
    Far.CopyData(Vertices.data());
    for (const FSurfaceLightVertex& V : Vertices)
    {
        // At 500 units against a radius of 200 the root would be taken of 1 - 2.5, a negative
        // number; the colour must be black with full alpha instead.
        EXPECT_EQ(V.Color, FColor(0, 0, 0, 255));
        EXPECT_FALSE(std::isnan(V.FalloffU));
    }
}

TEST_F(SurfaceBatchTest, OnlyTheBakedKindsDrawAsSurfaceLights)
{
    UModel* Model = FloorModel();
    FWorldSceneNode Node(nullptr, nullptr);
    for (const uint8_t Kind : {LK_Point, LK_Spot, LK_Directional, LK_DynamicFrustum, LK_DynamicPoint,
                               LK_Hemisphere, LK_DynamicHemisphere})
    {
        FSurfaceBatch Surfaces = Batch(Model, {0});
        FSurfaceBatch Light = Batch(Model, {0});
        AActor* LightActor = MakeActor(FVector(0, 0, 10));
        LightActor->msLight.LightType = 1;
        LightActor->LightShape.LightKind = Kind;
        Light.Link = &GetActorLightRecord(LightActor);
        // The head batch holds the surfaces and its link the light. Only the lights flag is passed
        // below, so a counted draw can come only from the light batch.
        Surfaces.Link = &Light;
        RI.ForgetCalls();
        DrawSurfaceBatch(Surfaces, Node, &RI, SurfaceDraw_Lights);
        const bool Drawn = Kind == LK_Point || Kind == LK_Spot || Kind == LK_Hemisphere;
        EXPECT_EQ(RI.CountCalls(u"DrawPrimitive"), Drawn ? 1 : 0) << int(Kind);
    }
}
} // namespace
