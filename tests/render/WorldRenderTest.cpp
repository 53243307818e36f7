// The world render of a view over a code-built model: surfaces in the view
// frustum are batched per render section and drawn in the scene pass;
// surfaces behind the eye are not.

#include "RenderTestSupport.h"

#include "engine/model/Model.h"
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
} // namespace
