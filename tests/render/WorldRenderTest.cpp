// The world render of a view over a code-built model: surfaces in the view
// frustum are batched per render section and drawn in the scene pass;
// surfaces behind the eye are not; a projector's footprint on a drawn
// surface is drawn over it as a decal.

#include "RenderTestSupport.h"

#include "engine/Projector.h"
#include "engine/model/Model.h"
#include "render/SceneRenderServices.h"
#include "render/SceneRenderer.h"
#include "render/scene/WorldRender.h"
#include "render_base/scene/SceneRenderSteps.h"
#include "render_base/scene/SceneNode.h"

namespace
{
class FTestCamera : public FViewSceneNode
{
public:
    FTestCamera() : FViewSceneNode(nullptr, nullptr)
    {
        ViewOrigin = FVector(0, 0, 0);
        FieldOfView = 90.0f;
        FarDistance = 10000.0f;
        ZoneNumber = 1;
        BuildViewMatrices();
    }
};

class WorldRenderTest : public RenderTest
{
protected:
    // One render section; node 0 a square ahead of the eye (+X), node 1 a
    // triangle behind it.
    UModel* TwoNodeModel()
    {
        const FVector Corners[7] = {{300, -50, -50}, {300, 50, -50}, {300, 50, 50}, {300, -50, 50},
                                    {-300, 0, 0},    {-300, 50, 0},  {-300, 0, 50}};
        const FPlane Planes[2] = {FPlane(-1, 0, 0, -300), FPlane(1, 0, 0, -300)};
        const FPlane Spheres[2] = {FPlane(300, 0, 0, 75), FPlane(-300, 25, 25, 40)};
        return MakeTwoNodeModel(Corners, Planes, Spheres, 1, 1);
    }
};

TEST_F(WorldRenderTest, SurfacesInTheFrustumAreBatchedAndDrawnInTheScenePass)
{
    FTestCamera Camera;
    Camera.Model = TwoNodeModel();
    RenderWorld(Camera, &RI);
    const std::vector<std::string> Draws = Calls({u"SetRenderPass", u"DrawPrimitive"});
    // The square's two triangles, once, in the scene pass 5.
    const auto Scene = std::find(Draws.begin(), Draws.end(), "SetRenderPass 5");
    ASSERT_NE(Scene, Draws.end());
    EXPECT_EQ(*(Scene + 1), "DrawPrimitive 0 0 2 0 3");
    EXPECT_EQ(RI.CountCalls(u"DrawPrimitive"), 1);
    EXPECT_EQ(Camera.RenderState, nullptr);
}

TEST_F(WorldRenderTest, InstalledStepsReachTheWorldRender)
{
    const FSceneRenderSteps Saved = GSceneRenderSteps;
    InstallSceneRenderSteps();
    ASSERT_NE(GSceneRenderSteps.RenderWorld, nullptr);
    EXPECT_NE(GSceneRenderSteps.RenderActorList, nullptr);
    EXPECT_NE(GSceneRenderSteps.DrawEffectPass, nullptr);
    EXPECT_EQ(GSceneRenderSteps.PrepareLevelModel(nullptr), nullptr);
    FTestCamera Camera;
    Camera.Model = TwoNodeModel();
    GSceneRenderSteps.RenderWorld(Camera, &RI);
    EXPECT_EQ(RI.CountCalls(u"DrawPrimitive"), 1);
    GSceneRenderSteps = Saved;
}

// The footprint a projector left on the square ahead is drawn with the
// frame's decals after the square, in the scene pass; the triangle behind
// the eye carries one too, which is never drawn.
TEST_F(WorldRenderTest, FootprintsOnDrawnSurfacesAreDrawnAsDecals)
{
    InstallSceneRenderer();
    FTestCamera Camera;
    UModel* Model = TwoNodeModel();
    Camera.Model = Model;
    auto* Info = new FProjectorRenderInfo();
    Info->RefCount = 1;
    Info->MaterialSet.ProjectedMaterial = Opaque();
    for (int32_t Node = 0; Node < 2; ++Node)
    {
        auto* Footprint = new FStaticProjectorInfo();
        Footprint->RenderInfo = Info;
        Info->AddReference();
        for (int32_t Corner = 0; Corner < (Node == 0 ? 4 : 3); ++Corner)
        {
            FProjectorVertex Vertex;
            Vertex.Position = FVector(Node == 0 ? 299.0f : -299.0f, float(Corner * 10), float(Corner % 2) * 10.0f);
            Vertex.Attenuation = 1.0f;
            Footprint->FootprintVertices.AddItem(Vertex);
        }
        Model->Nodes[Node].AttachedProjectors.AddItem(Footprint);
    }
    const uint64_t Before = GProjectorDrawCounts.Footprints.load();
    RenderWorld(Camera, &RI);
    const std::vector<std::string> Draws = Calls({u"SetRenderPass", u"DrawPrimitive"});
    const auto Scene = std::find(Draws.begin(), Draws.end(), "SetRenderPass 5");
    ASSERT_NE(Scene, Draws.end());
    ASSERT_GE(Draws.end() - Scene, 3);
    EXPECT_EQ(*(Scene + 1), "DrawPrimitive 0 0 2 0 3"); // the square
    EXPECT_EQ(*(Scene + 2), "DrawPrimitive 0 0 2 0 3"); // its footprint: a fan of two triangles
    EXPECT_EQ(RI.CountCalls(u"DrawPrimitive"), 2);
    EXPECT_EQ(GProjectorDrawCounts.Footprints.load() - Before, 1u);

    for (int32_t Node = 0; Node < 2; ++Node)
    {
        delete Model->Nodes[Node].AttachedProjectors[0];
        Model->Nodes[Node].AttachedProjectors.Empty();
        Info->ReleaseReference();
    }
    Info->ReleaseReference();
    UninstallSceneRenderer();
}
} // namespace
