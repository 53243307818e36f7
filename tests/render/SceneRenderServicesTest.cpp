// The scene renderer as the program installs it: what it replaces and puts
// back, the model's material answers, the particles' light and owner
// answers, the actors' render records and the shadow views' actor test.

#include "RenderTestSupport.h"

#include "engine/EngineServices.h"
#include "engine/EngineSubsystems.h"
#include "engine/model/ModelRenderServices.h"
#include "mesh_anim/particles/ParticleServices.h"
#include "render/SceneRenderServices.h"
#include "render/SceneRenderer.h"
#include "render/actors/ActorRenderRecord.h"
#include "render/scene/LightInfo.h"
#include "render_base/materials/Texture.h"
#include "render_base/scene/SceneRenderSteps.h"

#include <cmath>

namespace
{
// Each test starts with the scene renderer installed and the services that were there before it
// held in the Saved members. A test that swaps services must leave the renderer installed over the
// saved ones, because TearDown uninstalls once more.
class SceneRenderServicesTest : public RenderTest
{
protected:
    void SetUp() override
    {
        RenderTest::SetUp();
        // Read before InstallSceneRenderer, which replaces all four; afterwards the earlier values
        // could no longer be seen from here.
        SavedScene = GEngineServices.Scene;
        SavedModel = GModelRenderServices;
        SavedSteps = GSceneRenderSteps;
        SavedParticles = &ParticleServices();
        InstallSceneRenderer();
    }
    void TearDown() override
    {
        // The batches the level frame built are the renderer's own.
        PrepareLevelStaticMeshBatches(nullptr);
        // Uninstalled while the actors and the object system still exist, since the base TearDown
        // removes both.
        UninstallSceneRenderer();
        RenderTest::TearDown();
    }
    FSceneServices* SavedScene = nullptr;
    FModelRenderServices* SavedModel = nullptr;
    FSceneRenderSteps SavedSteps;
    FParticleServices* SavedParticles = nullptr;
};

// The repeated install is the point of this test: if it saved the current services again, the
// renderer would record itself as its own predecessor and the single uninstall could not bring the
// saved ones back. The last install restores the state TearDown expects.
TEST_F(SceneRenderServicesTest, InstallsEveryAnswerAndPutsThePreviousOnesBack)
{
    EXPECT_NE(GEngineServices.Scene, SavedScene);
    EXPECT_NE(GModelRenderServices, SavedModel);
    EXPECT_NE(&ParticleServices(), SavedParticles);
    EXPECT_NE(GSceneRenderSteps.RenderWorld, nullptr);
    EXPECT_NE(GSceneRenderSteps.ShadowViewDrawsActor, nullptr);
    InstallSceneRenderer(); // a second call changes nothing
    UninstallSceneRenderer();
    EXPECT_EQ(GEngineServices.Scene, SavedScene);
    EXPECT_EQ(GModelRenderServices, SavedModel);
    EXPECT_EQ(&ParticleServices(), SavedParticles);
    EXPECT_EQ(GSceneRenderSteps.RenderWorld, SavedSteps.RenderWorld);
    EXPECT_EQ(GSceneRenderSteps.ShadowViewDrawsActor, SavedSteps.ShadowViewDrawsActor);
    InstallSceneRenderer();
}

// The particles' answers the renderer does not give (physics, audio, detail)
// come from the services installed before it, such as the physics' sweeps.
TEST_F(SceneRenderServicesTest, ParticleAnswersItDoesNotGiveComeFromTheServicesBefore)
{
    // Gives recognisable answers, so a hit at Z = 3 shows that the sweep was passed on to this
    // object.
    struct FEarlier final : FParticleServices
    {
        int32_t GetDetailLevel() override { return 0; }
        bool SweepSphere(AActor*, const FVector&, float, const FVector&, FParticleHit& Hit) override
        {
            Hit.Location = FVector(1.0f, 2.0f, 3.0f);
            return true;
        }
        bool HasAudio() override { return true; }
    } Earlier;
    // The renderer picks up its predecessor when it is installed, so it has to come off before
    // Earlier goes in and be installed again after.
    UninstallSceneRenderer();
    SetParticleServices(&Earlier);
    InstallSceneRenderer();
    FParticleServices& Installed = ParticleServices();
    EXPECT_NE(&Installed, &Earlier);
    FParticleHit Hit;
    EXPECT_TRUE(Installed.SweepSphere(nullptr, FVector(), 1.0f, FVector(0.0f, 0.0f, -10.0f), Hit));
    EXPECT_EQ(Hit.Location.Z, 3.0f);
    EXPECT_EQ(Installed.GetDetailLevel(), 0);
    EXPECT_TRUE(Installed.HasAudio());
    // Its own answers stay its own.
    EXPECT_EQ(Installed.GetOwnerRenderLocation(nullptr).X, 0.0f);
    UninstallSceneRenderer();
    EXPECT_EQ(&ParticleServices(), &Earlier);
    // Earlier lives on this function's stack, so the global must stop pointing to it before the
    // test returns. Installing over SavedParticles again lets TearDown put the right services
    // back.
    SetParticleServices(SavedParticles);
    InstallSceneRenderer();
}

TEST_F(SceneRenderServicesTest, ModelMaterialAnswers)
{
    UTexture* Texture = Make<UTexture>();
    Texture->USize = 256;
    Texture->VSize = 64;
    // Starting from -1 shows that a null material writes zeros rather than leaving the outputs
    // alone.
    int32_t Width = -1;
    int32_t Height = -1;
    GModelRenderServices->GetMaterialSize(Texture, Width, Height);
    EXPECT_EQ(Width, 256);
    EXPECT_EQ(Height, 64);
    GModelRenderServices->GetMaterialSize(nullptr, Width, Height);
    EXPECT_EQ(Width, 0);
    EXPECT_EQ(Height, 0);
    EXPECT_FALSE(GModelRenderServices->NeedsBackToFrontSort(nullptr));
    // Each Translucent() call makes a new object, so this compares the answers of two equal
    // materials, not one material with itself.
    EXPECT_EQ(GModelRenderServices->NeedsBackToFrontSort(Translucent()), Translucent()->NeedsBackToFrontSort());
}

TEST_F(SceneRenderServicesTest, ActorRenderRecordsAreMadeAndGivenUp)
{
    AActor* Actor = MakeStaticMeshActor({nullptr}, FVector(10, 0, 0));
    // Cleared first so that the record checked below can only come from CreateActorRenderData.
    delete Actor->RenderData;
    Actor->RenderData = nullptr;
    GEngineServices.Scene->CreateActorRenderData(Actor);
    ASSERT_NE(Actor->RenderData, nullptr);
    EXPECT_FALSE(static_cast<FActorRenderRecord*>(Actor->RenderData)->BoundingBox.IsEmpty());
    // With false the record stays on the actor; only the call with true gives it up and nulls the
    // pointer.
    GEngineServices.Scene->ReleaseActorRenderData(Actor, false);
    EXPECT_NE(Actor->RenderData, nullptr);
    GEngineServices.Scene->ReleaseActorRenderData(Actor, true);
    EXPECT_EQ(Actor->RenderData, nullptr);
}

TEST_F(SceneRenderServicesTest, ParticleLightsAndOwners)
{
    AActor* Light = MakeActor();
    Light->msLight.LightType = 1;
    Light->msLight.LightRadius = 3.0f; // 100 units
    Light->msLight.LightMultiplier = 255.0f;
    Light->msLight.LightColor = FColor(255, 255, 255);
    FLightInfo Info(Light);
    Info.SetFromActor();
    FParticleServices& Services = ParticleServices();
    // At the light, far beyond its radius, and half way.
    for (const float Distance : {0.0f, 500.0f, 50.0f})
    {
        SCOPED_TRACE(Distance);
        const FVector Point(Distance, 0, 0);
        const FPlane Colour = Info.ColourAt(Point);
        // The points lie on +X from a light at the origin, so (-1, 0, 0) leads from the point back
        // to the light. At distance 0 there is no such direction: the contribution must be 0
        // there, and the NaN check below catches a division by the zero length.
        const float Expected = Distance == 0.0f ? 0.0f : Info.AttenuationAt(Point, FVector(-1, 0, 0));
        const FPlane Lit = Services.LightContribution(&Info, Point);
        EXPECT_FALSE(std::isnan(Lit.X));
        EXPECT_FLOAT_EQ(Lit.X, Colour.X * Expected);
        EXPECT_EQ(Services.LightColorAt(&Info, Point).W, 0.0f);
    }
    // Guards the loop above, whose comparisons would also hold if every colour were black.
    EXPECT_GT(Services.LightContribution(&Info, FVector(50, 0, 0)).X, 0.0f);
    EXPECT_EQ(Services.LightContribution(nullptr, FVector()).X, 0.0f);

    AActor* Owner = MakeActor(FVector(5, 6, 7));
    EXPECT_FALSE(Services.OwnerHasNoLighting(Owner));
    Owner->msDisplay.DisplayFlags |= DF_Unlit;
    EXPECT_TRUE(Services.OwnerHasNoLighting(Owner));
    EXPECT_EQ(Services.GetOwnerRenderLocation(Owner), FVector(5, 6, 7));
}

// An actor is drawn when its LightFlags carry 0x80, as Caster's do. The light the view belongs to
// is left out even when it has that flag, which is why Caster against itself is refused, and a
// null actor is refused too.
TEST_F(SceneRenderServicesTest, ShadowViewsDrawShadowCastersOnly)
{
    AActor* Light = MakeActor();
    AActor* Caster = MakeActor();
    Caster->msLight.LightFlags = 0x80;
    AActor* Plain = MakeActor();
    const auto Draws = GSceneRenderSteps.ShadowViewDrawsActor;
    EXPECT_TRUE(Draws(Caster, Light));
    EXPECT_FALSE(Draws(Plain, Light));
    EXPECT_FALSE(Draws(Caster, Caster));
    EXPECT_FALSE(Draws(nullptr, Light));
}
} // namespace

#include "engine/level/Level.h"
#include "engine/model/Model.h"

namespace
{
// Runs one whole frame through the installed scene services and reads the result from the recorded
// calls. The player stands at the origin, between the square and the triangle.
TEST_F(SceneRenderServicesTest, TheLevelFrameClearsAndDrawsTheLevelSeenByThePlayer)
{
    // The two-node model: a square ahead of the eye (+X), a triangle behind.
    const FVector Corners[7] = {{300, -50, -50}, {300, 50, -50}, {300, 50, 50}, {300, -50, 50},
                                {-300, 0, 0},    {-300, 50, 0},  {-300, 0, 50}};
    // Both planes face the origin: for the square, X * -1 gives -300 at X = 300, and the eye's 0
    // lies 300 in front of that; the triangle's works out the same. The triangle is therefore
    // dropped for lying behind the view, not for facing away.
    const FPlane Planes[2] = {FPlane(-1, 0, 0, -300), FPlane(1, 0, 0, -300)};
    // Each sphere must enclose its node's corners: the square's lie about 70.7 from the centre,
    // within 75, and the triangle's about 35.4, within 40.
    const FPlane Spheres[2] = {FPlane(300, 0, 0, 75), FPlane(-300, 25, 25, 40)};
    ULevel* Level = Make<ULevel>();
    Level->Model = MakeTwoNodeModel(Corners, Planes, Spheres, 1, 1);
    AActor* Player = MakeActor();
    Player->OwningLevel = Level;
    // A viewport of its own (no registered viewport class here).
    UViewport Own;
    UViewport* Viewport = &Own;
    Viewport->Actor = Player;
    Viewport->SizeX = 640;
    Viewport->SizeY = 480;
    Viewport->RenderInterface = &RI;

    FPlayerView View;
    View.ViewActor = Player;
    FViewClear Clear;
    Clear.ClearColor = true;
    Clear.Color = FColor(10, 20, 30, 255);
    GEngineServices.Scene->RenderLevelFrame(Viewport, Level, View, Clear);

    const std::vector<std::string> Lines = Calls({u"Clear", u"SetRenderPass", u"DrawPrimitive"});
    ASSERT_FALSE(Lines.empty());
    // A prefix test: rfind from position 0 matches only at the start, so the arguments after the
    // first stay free.
    EXPECT_EQ(Lines.front().rfind("Clear 1", 0), 0u) << Lines.front();
    const auto Scene = std::find(Lines.begin(), Lines.end(), "SetRenderPass 5");
    ASSERT_NE(Scene, Lines.end());
    // The square's four corners, 0 to 3, make two triangles, and the draw must come straight after
    // its pass is set.
    EXPECT_EQ(*(Scene + 1), "DrawPrimitive 0 0 2 0 3");
    // Counted over the whole recording, so a draw of the triangle in another pass would fail here
    // as well.
    EXPECT_EQ(RI.CountCalls(u"DrawPrimitive"), 1);
    // Own is destroyed when the test returns, while RI and the player belong to the fixture, so it
    // lets go of both first.
    Viewport->RenderInterface = nullptr;
    Viewport->Actor = nullptr;
}
} // namespace
