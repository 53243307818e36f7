// The lit handlers' particle branch (a material that answers the particle
// query, as the emitters' particle material does) and the level state a
// frame takes from the viewport's level: its default material and time.

#include "MaterialShaderFixture.h"

#include "engine/actor/InfoActors.h"
#include "engine/level/Level.h"
#include "object/objects/NativeClassTable.h"
#include "object/objects/Package.h"
#include "render_base/materials/Material.h"
#include "render_base/materials/Texture.h"
#include "render_d3d9/frame/D3DPostProcess.h"
#include "render_d3d9/shaders/FixedShaders.h"

using namespace d3d9test;

// A material that asks to be drawn as particles.
class UTestParticleMaterial : public URenderedMaterial
{
    MG_DECLARE_CLASS(UTestParticleMaterial, URenderedMaterial, u"TestParticleMaterial")

public:
    UTestParticleMaterial() = default;
    // Answers true whatever the state holds, so a handler that asks this material takes its
    // particle branch. The answer is a copy of State, so a test fills State first and then calls
    // SetMaterial.
    bool GetParticleDrawState(FParticleDrawState& Out) override
    {
        Out = State;
        return true;
    }
    FParticleDrawState State;
};

MG_IMPLEMENT_CLASS(UTestParticleMaterial)

namespace
{
const FNativeClassRow ParticleRows[] = {NativeClassRow<UTestParticleMaterial>(0)};

template <class T> T* NewObj()
{
    // The cast is unchecked; it holds because the class handed to MakeObject is T's own.
    return static_cast<T*>(UObject::MakeObject(T::StaticClass(), GetTransientPackage(), FName(), 0));
}
} // namespace

class D3DParticleAndLevelTest : public D3DMaterialInstanceTest
{
protected:
    void RegisterExtraClasses() override { RegisterNativeClassRows(FName(u"Engine"), ParticleRows); }
    // A player actor in a level with its level info.
    static AActor* ViewerInLevel(ALevelInfo*& Info)
    {
        // The links run from the actor to its level and from there to the level info, so setting
        // Viewport.Actor is enough for a frame to reach Info. Info comes back through the
        // reference parameter so that a test can change its settings before BeginFrame.
        auto* Level = NewObj<ULevel>();
        Info = NewObj<ALevelInfo>();
        Level->LevelInfoCache = Info;
        auto* Player = NewObj<AActor>();
        Player->OwningLevel = Level;
        return Player;
    }
};

// Runs four blend kinds through two handlers, eight SetMaterial calls in all, and reads the
// resulting pass from Passes[0] without drawing anything.
TEST_F(D3DParticleAndLevelTest, LitHandlersDrawParticlesByTheirBlendKind)
{
    UD3DRenderDevice& D = Device.Open(64, 48);
    ASSERT_NE(D.BeginFrame(&Device.Viewport, 0, nullptr), nullptr);
    FD3DRenderContext& C = D.RenderContext;
    auto* Particle = NewObj<UTestParticleMaterial>();
    auto* Texture = NewObj<UTexture>();
    // A plain white render interface gives the texture something to resolve to, which the stage 0
    // check below depends on.
    Texture->RenderInterface = new FSolidColorTexture(FColor(255, 255, 255, 255), 0);
    Particle->State.Texture = Texture;

    struct FCase
    {
        int32_t Kind;
        int32_t Src, Dest, Blend;
    };
    // Columns are the kind, the source and destination factors and the blend switch. In Direct3D's
    // blend numbering 2 and 1 are one and zero, so kind 0 replaces what is there; 5 and 6 are
    // source alpha and its inverse, so kind 1 is ordinary transparency.
    const FCase Cases[] = {{0, 2, 1, 0}, {1, 5, 6, 1}, {2, 2, 2, 1}, {3, 5, 2, 1}};
    for (int32_t Handler : {0, 17})
    {
        C.SetRenderPass(Handler);
        for (const FCase& Case : Cases)
        {
            // The whole state is written again for each case before SetMaterial, because the pass
            // checked below is built during that call.
            Particle->State.BlendKind = Case.Kind;
            Particle->State.DepthWrite = 0;
            Particle->State.DepthTest = 1;
            Particle->State.TwoSided = 1;
            Particle->State.AlphaTest = 1;
            Particle->State.AlphaReference = 40;
            // Only kind 3 asks for wireframe, so the table covers both fill values: 0 for
            // wireframe and 2 for the rest.
            Particle->State.Wireframe = Case.Kind == 3 ? 1 : 0;
            C.SetMaterial(Particle);
            const FD3DPassState& P = C.Passes[0];
            EXPECT_EQ(P.PixelShader, D.Targets.Shaders.Pixel[D3DPS_ParticleMaterial]) << Case.Kind;
            EXPECT_EQ(P.SrcBlend, Case.Src) << Case.Kind;
            EXPECT_EQ(P.DestBlend, Case.Dest) << Case.Kind;
            // Handler 17 draws every particle opaque.
            EXPECT_EQ(P.AlphaBlend, Handler == 17 ? 0 : Case.Blend) << Case.Kind;
            EXPECT_EQ(P.AlphaTest, Handler == 17 ? 0 : 1);
            // The reference value is carried over even under handler 17, which switches the alpha
            // test itself off.
            EXPECT_EQ(P.AlphaRef, 40);
            EXPECT_EQ(P.DepthWrite, 0);
            EXPECT_EQ(P.DepthFunc, 1);
            EXPECT_EQ(P.TwoSided, 1);
            EXPECT_EQ(P.Fill, Case.Kind == 3 ? 0 : 2);
            EXPECT_EQ(P.StageCount, 1);
            EXPECT_EQ(P.TexCoordCount, 1);
            EXPECT_EQ(P.TexCoords[0].Source, 0);
            EXPECT_NE(P.Stages[0].Texture, nullptr) << "its texture on stage 0";
            EXPECT_EQ(P.Options[3], 1);
            EXPECT_EQ(P.ConstantCount, 0);
        }
    }
    // Under a modifier the particle is still found.
    auto* Blend = NewObj<UFinalBlend>();
    // SetMaterial receives the wrapper here, so the particle query has to be made on the material
    // found beneath it.
    Blend->Material = Particle;
    // The loop leaves handler 17 selected; this goes back to the first lit handler.
    C.SetRenderPass(0);
    C.SetMaterial(Blend);
    EXPECT_EQ(C.Passes[0].PixelShader, D.Targets.Shaders.Pixel[D3DPS_ParticleMaterial]);
    D.EndFrame(&Device.Viewport);
}

TEST_F(D3DParticleAndLevelTest, AFrameTakesTheDefaultMaterialAndTimeOfItsLevel)
{
    UD3DRenderDevice& D = Device.Open(64, 48);
    FD3DRenderContext& C = D.RenderContext;
    ALevelInfo* Info = nullptr;
    AActor* Player = ViewerInLevel(Info);
    auto* Default = NewObj<UConstantMaterial>();
    // Level values are set before BeginFrame because the context has taken them by the time that
    // call returns.
    Info->DefaultMaterial = Default;
    Info->TimeSeconds = 12.5f;

    Device.Viewport.Actor = Player;
    ASSERT_NE(D.BeginFrame(&Device.Viewport, 0, nullptr), nullptr);
    EXPECT_EQ(C.DefaultMaterial, Default);
    EXPECT_EQ(C.LevelTime, 12.5f);
    D.EndFrame(&Device.Viewport);

    // A level without one: the material class's placeholder (none here).
    Info->DefaultMaterial = nullptr;
    ASSERT_NE(D.BeginFrame(&Device.Viewport, 0, nullptr), nullptr);
    // The class default may be missing, in which case the expected material is null; the check
    // holds either way.
    auto* Defaults = Cast<UMaterial>(UMaterial::StaticClass()->GetDefaultObject());
    EXPECT_EQ(C.DefaultMaterial, Defaults ? Defaults->PlaceholderMaterial : nullptr);
    D.EndFrame(&Device.Viewport);
    // Detached after the frame has ended, so the viewport keeps no pointer to this test's player.
    Device.Viewport.Actor = nullptr;
}

TEST_F(D3DParticleAndLevelTest, AFrameTakesThePostProcessSettingsOfItsLevelAndViewport)
{
    UD3DRenderDevice& D = Device.Open(64, 48);
    FD3DRenderContext& C = D.RenderContext;
    ALevelInfo* Info = nullptr;
    AActor* Player = ViewerInLevel(Info);
    auto* Noise = NewObj<UConstantMaterial>();
    // Only set 1 is changed, so finding 7 at index 1 shows that the sets are carried over by
    // index.
    Info->PostProcess.Sets[1].GlowThreshold = 7.0f;
    Info->PostProcess.AdaptationTime = 3.0f;
    // Written under the level's range name and read back under D3DRange_Heat, so the two
    // enumerations must number this range alike.
    Info->PostProcess.Ranges[PostProcessRange_Heat].InLow = 20;
    // The level has a single focus distance and blur value, while the chain holds them per set;
    // the loop below expects 100 and 9 in each of its sets.
    Info->DofFocusNear = 100.0f;
    Info->DofBlurA = 9;
    Info->PostProcessNoiseMaterial = Noise;
    Device.Viewport.PostProcess.SpeedBlurAmount = 0.5f;
    Device.Viewport.PostProcess.PostProcessSwitch = 0;
    Device.Viewport.PostProcess.Flags = ViewportPostProcess_FreezeAdaptation;
    // What the controller gives stays the controller's.
    C.PostProcess.View.DarkCut = false;

    Device.Viewport.Actor = Player;
    ASSERT_NE(D.BeginFrame(&Device.Viewport, 0, nullptr), nullptr);
    // A reference, not a copy, so the checks after EndFrame and in the second frame see the
    // chain's current state.
    const FD3DPostProcess& Chain = C.PostProcess;
    EXPECT_EQ(Chain.Level.Sets[1].GlowThreshold, 7.0f);
    EXPECT_EQ(Chain.Level.AdaptationTime, 3.0f);
    EXPECT_EQ(Chain.Level.Ranges[D3DRange_Heat].InLow, 20);
    for (const FD3DPostProcessSet& Set : Chain.Level.Sets)
    {
        EXPECT_EQ(Set.FocusNear, 100.0f);
        EXPECT_EQ(Set.FarBlurStrength, 9);
    }
    EXPECT_EQ(Chain.NoiseMaterial, Noise);
    EXPECT_EQ(Chain.View.SpeedBlurAmount, 0.5f);
    EXPECT_EQ(Chain.View.PostProcessSwitch, 0);
    // The viewport's flag has to arrive as the chain's own flag for the same purpose.
    EXPECT_EQ(Chain.View.Flags, D3DViewFlag_FreezeAdaptation);
    EXPECT_FALSE(Chain.View.DarkCut);
    D.EndFrame(&Device.Viewport);
    // The level's material is held for the frame only.
    EXPECT_EQ(Chain.NoiseMaterial, nullptr);

    // A level without a noise material: none, and the chain still runs.
    Info->PostProcessNoiseMaterial = nullptr;
    // Turning the switch from 0 to 1 between frames shows that the viewport's settings are taken
    // again at BeginFrame.
    Device.Viewport.PostProcess.PostProcessSwitch = 1;
    ASSERT_NE(D.BeginFrame(&Device.Viewport, 0, nullptr), nullptr);
    EXPECT_EQ(Chain.NoiseMaterial, nullptr);
    EXPECT_EQ(Chain.View.PostProcessSwitch, 1);
    D.EndFrame(&Device.Viewport);
    Device.Viewport.Actor = nullptr;
    // Puts back default settings, so none of the values chosen here stay on the viewport.
    Device.Viewport.PostProcess = FViewportPostProcess{};
}
