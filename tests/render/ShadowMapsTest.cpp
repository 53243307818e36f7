// Shadow maps: the shadow view of each light kind (the used part of the
// texture, the projection and its flags, the depth range), degenerate lights
// kept finite, the full shadow render that fills the light's lists and the
// later frames that draw from them by the state of the light's slot, and the
// pass sequence's step over the visible shadow lights.

#include "RenderTestSupport.h"

#include "core/MemoryStack.h"
#include "engine/model/Model.h"
#include "render/SceneRenderer.h"
#include "render/actors/ActorRecords.h"
#include "render/actors/ActorRenderRecord.h"
#include "render/scene/FrameStack.h"
#include "render/scene/LightInfo.h"
#include "render/scene/PassSequence.h"
#include "render/scene/ShadowMaps.h"
#include "render/scene/ShadowSlots.h"
#include "render/scene/WorldRenderState.h"
#include "render_base/scene/SceneNode.h"
#include "render_base/scene/SceneRenderSteps.h"

#include <cmath>

namespace
{
class FTestCamera : public FViewSceneNode
{
public:
    FTestCamera() : FViewSceneNode(nullptr, nullptr)
    {
        ViewOrigin = FVector(-100, 0, 0);
        FieldOfView = 90.0f;
        FarDistance = 10000.0f;
        ZoneNumber = 1;
        BuildViewMatrices();
    }
};

FPlane Project(const FMatrix& M, const FVector& P)
{
    const FPlane Clip = M.TransformPlane(FPlane(P.X, P.Y, P.Z, 1.0f));
    return FPlane(Clip.X / Clip.W, Clip.Y / Clip.W, Clip.Z / Clip.W, Clip.W);
}

bool IsFinite(const FMatrix& M)
{
    for (const auto& Row : M.M)
        for (float V : Row)
            if (!std::isfinite(V))
                return false;
    return true;
}

class ShadowMapsTest : public RenderTest
{
protected:
    void SetUp() override
    {
        RenderTest::SetUp();
        SavedOptions = GSceneDeviceOptions;
        SavedSteps = GSceneRenderSteps;
        SavedHooks = GWorldRenderHooks;
        InstallSceneRenderSteps();
        InstallShadowMapHooks();
        GSceneDeviceOptions.ShadowMapWidth = 512;
        GSceneDeviceOptions.ShadowMapHeight = 512;
        ResetShadowSlots();
        Mark = FMemoryStackMark(GRenderFrameStack);
    }
    void TearDown() override
    {
        Mark.Pop();
        UninstallShadowMapHooks();
        ResetShadowSlots();
        GWorldRenderHooks = SavedHooks;
        GSceneRenderSteps = SavedSteps;
        GSceneDeviceOptions = SavedOptions;
        RenderTest::TearDown();
    }

    // A shadow light at the origin looking along +X.
    FShadowLightInfo& MakeLight(uint8_t Kind, float Range = 400.0f)
    {
        AActor* Actor = MakeActor(FVector(0, 0, 0));
        Actor->msLight.LightType = 1;
        Actor->msLight.LightMultiplier = 1.0f;
        Actor->msLight.LightRadius = 10.0f;
        Actor->msLight.LightFlags = LF_CastsShadows;
        Actor->LightShape.LightKind = Kind;
        Actor->msUmbrallLighting.UmbrallRange = Range;
        Actor->msUmbrallLighting.SpotWidth = 100.0f;
        Actor->msUmbrallLighting.SpotHeight = 100.0f;
        return static_cast<FShadowLightInfo&>(GetActorLightRecord(Actor));
    }

    // A view over a square and a triangle of wall 300 units ahead of the light.
    FWorldRenderState& Parent()
    {
        const FVector Corners[7] = {{300, -50, -50}, {300, 50, -50}, {300, 50, 50}, {300, -50, 50},
                                    {300, 0, 0},     {300, 50, 0},   {300, 0, 50}};
        const FPlane Planes[2] = {FPlane(-1, 0, 0, -300), FPlane(-1, 0, 0, -300)};
        const FPlane Spheres[2] = {FPlane(300, 0, 0, 75), FPlane(300, 25, 25, 40)};
        Camera.Model = MakeTwoNodeModel(Corners, Planes, Spheres, 1, 1);
        FWorldRenderState& State = *NewOnStack<FWorldRenderState>(GRenderFrameStack);
        State.SceneNode = &Camera;
        State.RenderInterface = &RI;
        State.Model = static_cast<UModel*>(Camera.Model);
        return State;
    }

    int32_t Draws() const { return RI.CountCalls(u"DrawPrimitive"); }

    FSceneDeviceOptions SavedOptions;
    FSceneRenderSteps SavedSteps;
    FWorldRenderHooks SavedHooks;
    FMemoryStackMark Mark;
    FTestCamera Camera;
};

TEST_F(ShadowMapsTest, ResolutionBytesPickTheUsedPartOfTheShadowTexture)
{
    struct FCase
    {
        uint8_t X, Y;
        int32_t Width, Height;
        float U, V;
    };
    const FCase Cases[] = {{255, 255, 512, 512, 1.0f, 1.0f}, {127, 63, 256, 128, 0.5f, 0.25f}, {0, 0, 2, 2, 1.0f / 256, 1.0f / 256}};
    FShadowLightInfo& Light = MakeLight(LK_DynamicFrustum);
    for (const FCase& Case : Cases)
    {
        Light.Actor->LightShape.ShadowResolutionX = Case.X;
        Light.Actor->LightShape.ShadowResolutionY = Case.Y;
        ComputeShadowMatrices(Light);
        EXPECT_EQ(Light.ShadowViewport[0], Case.Width);
        EXPECT_EQ(Light.ShadowViewport[1], Case.Height);
        EXPECT_FLOAT_EQ(Light.ShadowUVScale[0], Case.U);
        EXPECT_FLOAT_EQ(Light.ShadowUVScale[1], Case.V);
    }
    // The lookup maps the view's centre to the centre of the used part
    // (plus half a texel).
    Light.Actor->LightShape.ShadowResolutionX = 127;
    Light.Actor->LightShape.ShadowResolutionY = 63;
    ComputeShadowMatrices(Light);
    const FPlane Centre = Project(Light.ShadowLookupMatrix, FVector(200, 0, 0));
    EXPECT_NEAR(Centre.X, 0.25f + 0.5f / 512, 1e-5f);
    EXPECT_NEAR(Centre.Y, 0.125f + 0.5f / 512, 1e-5f);
}

TEST_F(ShadowMapsTest, AFrustumLightLooksFromBehindItsApexOrAsAParallelBox)
{
    FShadowLightInfo& Light = MakeLight(LK_DynamicFrustum, 400.0f);
    Light.Actor->LightShape.ConeFactor = 0.5f;
    ComputeShadowMatrices(Light);
    const FMatrix ViewProjection = Light.LightView * Light.LightProjection;
    // The apex lies A = S × range / (1 - S) = 400 behind the light; the
    // light's plane is depth 0, the far face depth 1.
    EXPECT_NEAR(Light.ShadowOrigin.X, -400.0f, 1e-3f);
    EXPECT_NEAR(Project(ViewProjection, FVector(0, 0, 0)).Z, 0.0f, 1e-5f);
    EXPECT_NEAR(Project(ViewProjection, FVector(400, 0, 0)).Z, 1.0f, 1e-5f);
    // The near face is S times the far face: its edge at half the far half width.
    EXPECT_NEAR(std::fabs(Project(ViewProjection, FVector(0, 50, 0)).X), 1.0f, 1e-5f);
    EXPECT_NEAR(std::fabs(Project(ViewProjection, FVector(400, 100, 0)).X), 1.0f, 1e-5f);
    EXPECT_EQ(Light.Flags & (SLF_Parallel | SLF_Directional), 0u);
    EXPECT_NEAR(Light.NearDistance, 400.0f, 1e-3f);
    EXPECT_NEAR(Light.FarDistance, 800.0f, 1e-3f);
    EXPECT_NEAR(Light.DepthScale, 1.0f / 400.0f, 1e-7f);
    EXPECT_NEAR(Light.BoundCentre.X, 200.0f, 1e-3f);
    EXPECT_NEAR(Light.Radius, std::sqrt(100.0f * 100.0f * 2 + 200.0f * 200.0f), 1e-2f);
    EXPECT_TRUE(IsPointInsideFrustum(Light.LightVolume, FVector(200, 0, 0)));
    EXPECT_FALSE(IsPointInsideFrustum(Light.LightVolume, FVector(-50, 0, 0)));

    Light.Actor->LightShape.ConeFactor = 0.99f;
    ComputeShadowMatrices(Light);
    EXPECT_EQ(Light.Flags & (SLF_Parallel | SLF_Directional), SLF_Parallel);
    EXPECT_NEAR(Light.ShadowOrigin.X, 0.0f, 1e-5f);
    const FMatrix Box = Light.LightView * Light.LightProjection;
    EXPECT_NEAR(Project(Box, FVector(400, 0, 0)).Z, 1.0f, 1e-5f);
    EXPECT_NEAR(std::fabs(Project(Box, FVector(10, 100, 0)).X), 1.0f, 1e-5f);
}

TEST_F(ShadowMapsTest, PointAndHemisphereLightsLookOrthographicallyAroundTheLight)
{
    FShadowLightInfo& Point = MakeLight(LK_DynamicPoint);
    ComputeShadowMatrices(Point);
    const float R = Point.Radius;
    EXPECT_EQ(Point.Flags & (SLF_Parallel | SLF_Directional), SLF_Directional);
    EXPECT_NEAR(Point.ShadowOrigin.X, -R, 1e-3f);
    EXPECT_NEAR(Point.BoundCentre.X, 0.0f, 1e-5f);
    EXPECT_NEAR(Project(Point.LightView * Point.LightProjection, FVector(R, 0, 0)).Z, 1.0f, 1e-5f);

    FShadowLightInfo& Hemisphere = MakeLight(LK_DynamicHemisphere);
    ComputeShadowMatrices(Hemisphere);
    EXPECT_EQ(Hemisphere.Flags & (SLF_Parallel | SLF_Directional), SLF_Parallel | SLF_Directional);
    EXPECT_NEAR(Hemisphere.ShadowOrigin.X, 0.0f, 1e-5f);
    EXPECT_NEAR(Project(Hemisphere.LightView * Hemisphere.LightProjection, FVector(R, 0, 0)).Z, 1.0f, 1e-5f);
    // The per-frame view test is cleared with the matrices.
    Hemisphere.Flags |= SLF_ViewTested | SLF_InView;
    ComputeShadowMatrices(Hemisphere);
    EXPECT_EQ(Hemisphere.Flags & (SLF_ViewTested | SLF_InView), 0u);
}

TEST_F(ShadowMapsTest, NearFractionsAreClampedAndDegenerateLightsStayFinite)
{
    FShadowLightInfo& Light = MakeLight(LK_DynamicFrustum, 400.0f);
    Light.Actor->LightShape.ConeFactor = 0.99f;
    Light.Actor->LightShape.NearFraction = 1.5f;
    ComputeShadowMatrices(Light);
    const float Clamped = Light.FarDistance;
    Light.Actor->LightShape.NearFraction = 0.99f;
    ComputeShadowMatrices(Light);
    EXPECT_FLOAT_EQ(Light.FarDistance, Clamped);
    EXPECT_NEAR(Light.FarDistance, 400.0f / 0.01f, 1.0f);

    // A zero cone factor, range and size, a non-finite near fraction: the
    // division by zero of the raw formulas never reaches the matrices.
    Light.Actor->LightShape.ConeFactor = 0.0f;
    Light.Actor->LightShape.NearFraction = std::nanf("");
    Light.Actor->msUmbrallLighting.UmbrallRange = 0.0f;
    Light.Actor->msUmbrallLighting.SpotWidth = 0.0f;
    Light.Actor->msUmbrallLighting.SpotHeight = 0.0f;
    ComputeShadowMatrices(Light);
    EXPECT_TRUE(IsFinite(Light.LightProjection));
    EXPECT_TRUE(IsFinite(Light.ShadowTextureMatrix));
    EXPECT_TRUE(IsFinite(Light.ShadowLookupMatrix));
    EXPECT_TRUE(std::isfinite(Light.DepthScale));
    EXPECT_TRUE(std::isfinite(Light.LightVolume.Bounds.W));
}

TEST_F(ShadowMapsTest, AFullRenderFillsTheListsThatLaterFramesDrawBySlotState)
{
    FWorldRenderState& State = Parent();
    FShadowLightInfo& Light = MakeLight(LK_DynamicFrustum);
    ComputeShadowMatrices(Light);
    RI.CurrentPass = 6;

    // No lists yet: the full render in the shadow view (in mode 35), which
    // fills them.
    static void (*Capture)(FWorldRenderState&) = nullptr;
    static int32_t SeenMode = 0;
    Capture = GWorldRenderHooks.ShadowViewRendered;
    GWorldRenderHooks.ShadowViewRendered = [](FWorldRenderState& Seen)
    {
        SeenMode = Seen.RenderMode;
        Capture(Seen);
    };
    FShadowSceneNode* Node = RenderShadowMap(State, Light, 0);
    GWorldRenderHooks.ShadowViewRendered = Capture;
    EXPECT_EQ(SeenMode, 35);
    ASSERT_NE(Node, nullptr);
    EXPECT_EQ(Node->Light, Light.Actor);
    EXPECT_EQ(Calls({u"SetShadowTarget"}), std::vector<std::string>{"SetShadowTarget 0"});
    // Both nodes join the light's one surface batch.
    const std::vector<std::string> Full = Calls({u"DrawPrimitive"});
    EXPECT_EQ(Full, std::vector<std::string>{"DrawPrimitive 0 0 3 0 6"});
    EXPECT_TRUE(Light.Flags & SLF_ZoneRestricted);
    EXPECT_EQ(Light.Faces[0].Nodes.Num(), 2);
    EXPECT_TRUE(Light.Flags & SLF_ShadowMap); // it casts shadows
    EXPECT_EQ(RI.CurrentPass, 0);

    // Without a slot: everything of the lists, no traversal.
    RI.ForgetCalls();
    RI.CurrentPass = 6;
    Light.ShadowSlot = -1;
    RenderShadowMap(State, Light, 0);
    EXPECT_EQ(Calls({u"SetShadowTarget"}), std::vector<std::string>{"SetShadowTarget 0"});
    EXPECT_EQ(Calls({u"DrawPrimitive"}), Full);
    EXPECT_EQ(RI.CountCalls(u"StoreStaticShadow"), 0);
    EXPECT_EQ(RI.CountCalls(u"PushState"), RI.CountCalls(u"PopState"));

    // A slot another light drew into last: taken over, the static part
    // drawn and stored.
    FShadowLightInfo& Other = MakeLight(LK_DynamicFrustum);
    GShadowSlotTable[3].Owner = &Other;
    Light.ShadowSlot = 3;
    RI.ForgetCalls();
    RenderShadowMap(State, Light, 0);
    EXPECT_EQ(GShadowSlotTable[3].Owner, &Light);
    EXPECT_EQ(Calls({u"SetShadowTarget", u"DrawPrimitive", u"StoreStaticShadow"}),
              (std::vector<std::string>{"SetShadowTarget 1", Full[0], "StoreStaticShadow"}));

    // Its own slot: the stored static shadow stays; only what moves draws.
    RI.ForgetCalls();
    RenderShadowMap(State, Light, 0);
    EXPECT_EQ(Calls({u"SetShadowTarget"}), std::vector<std::string>{"SetShadowTarget 0"});
    EXPECT_EQ(Draws(), 0);
    EXPECT_EQ(RI.CountCalls(u"StoreStaticShadow"), 0);
}

// The casters of the lists: those that never move are the static part,
// drawn before the stored shadow on a take-over and left to it while the
// slot stays the light's; the movable ones draw every time.
TEST_F(ShadowMapsTest, StaticCastersGoIntoTheStoredShadowMovableOnesDrawEachFrame)
{
    FWorldRenderState& State = Parent();
    Camera.Model = nullptr;
    State.Model = nullptr;
    FShadowLightInfo& Light = MakeLight(LK_DynamicFrustum);
    ComputeShadowMatrices(Light);
    AActor* Fixed = MakeStaticMeshActor({nullptr}, FVector(200, 0, 0));
    AActor* Moving = MakeStaticMeshActor({nullptr}, FVector(200, 40, 0));
    Moving->ActorFlags2 |= AF2_Movable;
    FShadowLightInfo::FFaceLists& Lists = Light.Faces[0];
    Lists.Casters.AddItem(&GetActorRenderInfo(Fixed));
    Lists.Casters.AddItem(&GetActorRenderInfo(Moving));
    Lists.CasterStaticCount = 1;
    Lists.Generation = GActorRenderRecordsFreed;
    Light.Flags |= SLF_ZoneRestricted;

    // One draw per caster; which one shows by the stream it binds.
    RI.ForgetCalls();
    Light.ShadowSlot = -1;
    RenderShadowMap(State, Light, 0);
    const int32_t PerCaster = Draws() / 2;
    ASSERT_GT(PerCaster, 0);

    FShadowLightInfo& Other = MakeLight(LK_DynamicFrustum);
    GShadowSlotTable[0].Owner = &Other;
    Light.ShadowSlot = 0;
    RI.ForgetCalls();
    RenderShadowMap(State, Light, 0);
    const std::vector<std::string> TakeOver = Calls({u"DrawPrimitive", u"StoreStaticShadow"});
    ASSERT_EQ(TakeOver.size(), size_t(2 * PerCaster + 1));
    EXPECT_EQ(TakeOver[size_t(PerCaster)], "StoreStaticShadow");

    RI.ForgetCalls();
    RenderShadowMap(State, Light, 0);
    EXPECT_EQ(Draws(), PerCaster);
    EXPECT_EQ(RI.CountCalls(u"StoreStaticShadow"), 0);
}

TEST_F(ShadowMapsTest, DynamicLightsAndStaleListsRenderInFull)
{
    FWorldRenderState& State = Parent();
    FShadowLightInfo& Light = MakeLight(LK_DynamicFrustum);
    ComputeShadowMatrices(Light);
    RenderShadowMap(State, Light, 0);
    ASSERT_TRUE(Light.Flags & SLF_ZoneRestricted);

    // A record freed since the lists were taken makes them stale.
    AActor* Gone = MakeActor(FVector(100, 0, 0));
    GetActorRenderInfo(Gone);
    delete Gone->RenderData;
    Gone->RenderData = nullptr;
    Light.ShadowSlot = -1;
    Light.Faces[0].Nodes.Empty();
    RI.ForgetCalls();
    RenderShadowMap(State, Light, 0);
    EXPECT_EQ(Light.Faces[0].Nodes.Num(), 2); // filled again by a full render

    // A dynamic light renders in full every time and keeps no lists.
    Light.Actor->msLight.LightFlags |= LF_DynamicLight;
    RI.ForgetCalls();
    RenderShadowMap(State, Light, 0);
    EXPECT_EQ(Draws(), 1);
    EXPECT_FALSE(Light.Flags & SLF_ZoneRestricted);
}

TEST_F(ShadowMapsTest, ThePassStepDrawsListedLightsAndLendsAnIndexToThoseFillingLists)
{
    FWorldRenderState& State = Parent();
    FShadowLightInfo& Frustum = MakeLight(LK_DynamicFrustum);
    FShadowLightInfo& Point = MakeLight(LK_DynamicPoint);
    ComputeShadowMatrices(Frustum);
    ComputeShadowMatrices(Point);
    FLightListNode Second{&Point, nullptr};
    FLightListNode First{&Frustum, &Second};
    State.VisibleShadowLights = &First;
    Frustum.VisibleIndex = -1;
    Point.VisibleIndex = 2;

    RenderShadowMaps(State);
    // The frustum light drew in pass 6 with the lent index and has -1
    // again; the point light drew both faces in pass 7, the second with the
    // interface's second-face switch.
    EXPECT_EQ(Frustum.VisibleIndex, -1);
    EXPECT_EQ(Point.VisibleIndex, 2);
    EXPECT_NE(Frustum.ShadowNode, nullptr);
    EXPECT_NE(Point.ShadowNode, nullptr);
    const std::vector<std::string> Passes = Calls({u"SetRenderPass"});
    EXPECT_EQ(std::count(Passes.begin(), Passes.end(), "SetRenderPass 6"), 1);
    EXPECT_EQ(std::count(Passes.begin(), Passes.end(), "SetRenderPass 7"), 2);
    EXPECT_EQ(RI.SecondFace, 0);
    EXPECT_EQ(RI.CurrentLight, nullptr);
    EXPECT_TRUE(Point.Flags & SLF_ZoneRestricted); // after its second face
    // The device's shadow targets and masks stay inside the step, and the
    // view's eye comes back after the lights' own.
    const std::vector<std::string> States = Calls({u"PushState", u"PopState"});
    ASSERT_FALSE(States.empty());
    EXPECT_EQ(States.front(), "PushState");
    EXPECT_EQ(States.back(), "PopState");
    EXPECT_EQ(RI.CountCalls(u"PushState"), RI.CountCalls(u"PopState"));
    const std::vector<std::string> Last = Calls({u"PopState", u"SetTransform", u"SetCullMode"});
    ASSERT_GE(Last.size(), 3u);
    EXPECT_EQ(Last[Last.size() - 3].rfind("SetTransform 1", 0), 0u);
    EXPECT_EQ(Last[Last.size() - 2].rfind("SetTransform 2", 0), 0u);

    // With its lists filled, a light without an index is left out.
    RI.ForgetCalls();
    State.VisibleShadowLights = &Second;
    Second.Next = nullptr;
    Point.VisibleIndex = -1;
    RenderShadowMaps(State);
    EXPECT_EQ(RI.CountCalls(u"SetShadowTarget"), 0);
}
} // namespace
