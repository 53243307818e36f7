// The render interface's target slots reach the pass target switches, and
// the switches that draw a quad of their own: the depth fill and the two
// half-size passes.

#include "D3DObjectDeviceFixture.h"

#include "object/objects/Package.h"
#include "render_base/materials/Texture.h"
#include "render_d3d9/shaders/FixedShaders.h"

#include <functional>
#include <string>

using namespace d3d9test;

namespace
{
// Opens a 320 by 240 device, begins a frame, runs target switches and quad passes on the render
// context, and checks the outcome by reading state back from the device. The helpers below turn
// those reads into plain values, so a test can compare bound surfaces, textures, shader constants
// and render states directly. Draws and clears leave no such state, so they are looked up in the
// command log, which is emptied before each pass to keep earlier commands from satisfying the
// check. Some expectations also look at the context's own fields and at the committed state cache.
IDirect3DSurface9* BoundTarget(IDirect3DDevice9* D, DWORD Index)
{
    // The result code is ignored: an empty slot leaves this null, which is what the cases
    // expecting no second target compare with.
    IDirect3DSurface9* Surface = nullptr;
    D->GetRenderTarget(Index, &Surface);
    // GetRenderTarget adds a reference for the caller. It is dropped here because the pointer
    // serves for comparison and the tests do not own the surface.
    if (Surface)
        Surface->Release();
    return Surface;
}

IDirect3DBaseTexture9* BoundTexture(IDirect3DDevice9* D, DWORD Sampler)
{
    IDirect3DBaseTexture9* Texture = nullptr;
    D->GetTexture(Sampler, &Texture);
    // GetTexture adds a reference too, so the same release is needed to keep the count balanced.
    if (Texture)
        Texture->Release();
    return Texture;
}

FPlane PixelConstant(IDirect3DDevice9* D, UINT Register)
{
    // One register holds four floats. Zeroing them gives a failed read a defined value.
    float V[4] = {};
    D->GetPixelShaderConstantF(Register, V, 1);
    return FPlane(V[0], V[1], V[2], V[3]);
}

DWORD RenderState(IDirect3DDevice9* D, D3DRENDERSTATETYPE State)
{
    DWORD Value = 0;
    D->GetRenderState(State, &Value);
    return Value;
}

// Whether the log holds a draw.
bool Drew(IDirect3DDevice9* D)
{
    // Just the two non-indexed draw kinds count; a pass that drew its quad with an indexed call
    // would be reported as not drawn.
    for (const FCommand& C : GetCommandLog(D))
        if (C.Kind == ECommand::DrawPrimitiveUP || C.Kind == ECommand::DrawPrimitive)
            return true;
    return false;
}

// The tolerance suits the smallest constants compared here: half a texel of 320 is 0.0015625, so a
// lost or wrongly signed step differs by far more than 0.0001.
void ExpectPlaneNear(const FPlane& Got, const FPlane& Want, const char* What)
{
    EXPECT_NEAR(Got.X, Want.X, 1e-4f) << What;
    EXPECT_NEAR(Got.Y, Want.Y, 1e-4f) << What;
    EXPECT_NEAR(Got.Z, Want.Z, 1e-4f) << What;
    EXPECT_NEAR(Got.W, Want.W, 1e-4f) << What;
}
} // namespace

class D3DPassTargetSlotTest : public D3DObjectDeviceTest
{
};

TEST_F(D3DPassTargetSlotTest, EachSlotBindsTheTargetsOfItsSwitch)
{
    UD3DRenderDevice& D = Device.Open(320, 240);
    ASSERT_NE(D.BeginFrame(&Device.Viewport, 0, nullptr), nullptr);
    FD3DRenderContext& C = D.RenderContext;
    FRenderInterface& RI = C;
    IDirect3DDevice9* Dev = D.Direct3DDevice;
    const FD3DModeObjects& T = D.Targets;
    // Later checks compare against this surface. Were it null, an empty slot would pass for a
    // bound target.
    ASSERT_NE(T.TextureSurfaces[D3DTarget_GBuffer0], nullptr);

    struct FCase
    {
        const char* Slot;
        std::function<void()> Call;
        // Targets expected in slots 0 and 1 after the call; null means that the slot has to be
        // empty.
        IDirect3DSurface9* Target0;
        IDirect3DSurface9* Target1;
    };
    IDirect3DSurface9* const G0 = T.TextureSurfaces[D3DTarget_GBuffer0];
    IDirect3DSurface9* const G1 = T.TextureSurfaces[D3DTarget_GBuffer1];
    IDirect3DSurface9* const G2 = T.TextureSurfaces[D3DTarget_GBuffer2];
    IDirect3DSurface9* const Scene = T.TextureSurfaces[D3DTarget_SceneHDR];
    const FCase Cases[] = {
        {"ClearThirdSceneTarget", [&] { RI.ClearThirdSceneTarget(); }, G2, nullptr},
        {"BindSceneTargets", [&] { RI.BindSceneTargets(); }, G0, G1},
        {"BindFirstTwoSceneTargets", [&] { RI.BindFirstTwoSceneTargets(); }, G0, G1},
        {"BindSecondSceneTarget", [&] { RI.BindSecondSceneTarget(); }, G1, nullptr},
        {"BindMainColorTarget", [&] { RI.BindMainColorTarget(); }, Scene, nullptr},
        {"BindTwoTargetSet", [&] { RI.BindTwoTargetSet(); }, G1, G2},
        {"BindMainTarget", [&] { RI.BindMainTarget(); }, Scene, nullptr},
        {"BindAlternateTarget", [&] { RI.BindAlternateTarget(); }, T.Surfaces[D3DSurface_FrameColor], nullptr},
    };
    C.UseDeferredTargets = true;
    for (const FCase& Case : Cases)
    {
        // Each case starts from a known binding. Otherwise the second target of one case would
        // reach the next: BindFirstTwoSceneTargets leaves G1 in slot 1, where
        // BindSecondSceneTarget expects nothing.
        RI.UnbindExtraTargets();
        RI.BindAlternateTarget();
        Case.Call();
        EXPECT_EQ(BoundTarget(Dev, 0), Case.Target0) << Case.Slot;
        EXPECT_EQ(BoundTarget(Dev, 1), Case.Target1) << Case.Slot;
    }

    // Until the frame composes the G-buffer, the program keeps the frame's
    // colour surface for the G-buffer slots.
    C.UseDeferredTargets = false;
    for (const FCase& Case : Cases)
    {
        const std::string Slot = Case.Slot;
        // These two are left out with the flag off. BindMainColorTarget stays in, so its expected
        // target moves from the scene surface to the frame's colour surface.
        if (Slot == "BindMainTarget" || Slot == "BindAlternateTarget")
            continue;
        RI.UnbindExtraTargets();
        RI.BindAlternateTarget();
        Case.Call();
        EXPECT_EQ(BoundTarget(Dev, 0), T.Surfaces[D3DSurface_FrameColor]) << Slot;
    }

    // The shadow slots and the effect slots.
    RI.SetShadowTarget(1);
    EXPECT_EQ(C.ShadowTargetBound, 1);
    RI.StoreStaticShadow();
    EXPECT_EQ(C.ShadowTargetBound, 0);
    const int32_t Depth = C.GetDepth();
    // UseDeferredTargets is still false here, yet the effect pass has to bind G1, unlike
    // BindSecondSceneTarget above. The depth read before the pass has to be back once it ends.
    RI.BeginEffectPass();
    EXPECT_EQ(BoundTarget(Dev, 0), G1);
    RI.SetupEffectMask();
    EXPECT_EQ(RenderState(Dev, D3DRS_STENCILENABLE), 1u);
    RI.EndEffectPass();
    EXPECT_EQ(C.GetDepth(), Depth);
    // The second scene colour target may be absent, in which case its slot goes unchecked.
    if (IDirect3DSurface9* Second = T.TextureSurfaces[D3DTarget_SceneColor2])
    {
        RI.BindAuxiliaryTarget(1);
        EXPECT_EQ(BoundTarget(Dev, 0), Second);
        EXPECT_EQ(C.SceneColorClearRequest, 0) << "the one clear it asked for is done";
    }
    D.EndFrame(&Device.Viewport);
}

TEST_F(D3DPassTargetSlotTest, TheExposureSamplerTakesTheLevelsTextureWithoutAnExposure)
{
    UD3DRenderDevice& D = Device.Open(320, 240);
    ASSERT_NE(D.BeginFrame(&Device.Viewport, 0, nullptr), nullptr);
    FD3DRenderContext& C = D.RenderContext;
    IDirect3DDevice9* Dev = D.Direct3DDevice;
    // An argument of 1 puts the exposure on sampler 12. With 0 the level's own texture is
    // preferred, and the exposure is the fallback while LevelExposureTexture is null.
    C.BindSceneSampler(1);
    EXPECT_EQ(BoundTexture(Dev, 12), D.Targets.Textures[D3DTarget_Exposure]);
    C.BindSceneSampler(0);
    // Sampling nothing would scale every simple material to black.
    EXPECT_EQ(BoundTexture(Dev, 12), D.Targets.Textures[D3DTarget_Exposure])
        << "a level without a texture keeps the exposure";

    auto* Level = static_cast<UTexture*>(
        UObject::MakeObject(UTexture::StaticClass(), GetTransientPackage(), FName(), 0));
    Level->RenderInterface = new FSolidColorTexture(FColor(1, 2, 3, 255), 0);
    C.LevelExposureTexture = Level;
    C.BindSceneSampler(0);
    IDirect3DBaseTexture9* Bound = BoundTexture(Dev, 12);
    // The test does not know the device texture made for the solid colour, so it accepts one that
    // is neither null nor the exposure.
    EXPECT_NE(Bound, nullptr);
    EXPECT_NE(Bound, D.Targets.Textures[D3DTarget_Exposure]);
    // Zero is D3DTEXF_NONE, so a failed read cannot be mistaken for point filtering.
    DWORD Filter = 0;
    Dev->GetSamplerState(12, D3DSAMP_MINFILTER, &Filter);
    EXPECT_EQ(Filter, DWORD(D3DTEXF_POINT));
    // Cleared so that the context does not keep pointing at this test's texture object.
    C.LevelExposureTexture = nullptr;
    D.EndFrame(&Device.Viewport);
}

TEST_F(D3DPassTargetSlotTest, TheDepthFillAndTheHalfSizePassesDrawTheirQuads)
{
    UD3DRenderDevice& D = Device.Open(320, 240);
    ASSERT_NE(D.BeginFrame(&Device.Viewport, 0, nullptr), nullptr);
    FD3DRenderContext& C = D.RenderContext;
    IDirect3DDevice9* Dev = D.Direct3DDevice;
    const FD3DModeObjects& T = D.Targets;

    ClearCommandLog(Dev);
    C.FillDepthTarget(0.25f);
    EXPECT_TRUE(Drew(Dev));
    EXPECT_EQ(D.StateCache.Committed.PixelShader, T.Shaders.Pixel[D3DPS_ZExport]);
    // The single fill value is expected in all four components of register 0.
    ExpectPlaneNear(PixelConstant(Dev, 0), FPlane(0.25f, 0.25f, 0.25f, 0.25f), "fill value");
    EXPECT_EQ(BoundTarget(Dev, 0), T.Surfaces[D3DSurface_FrameColor]) << "the frame's surface again";
    EXPECT_EQ(C.PassCount, 1);
    EXPECT_EQ(C.Passes[0].DepthFunc, 0);

    ASSERT_NE(T.Textures[D3DTarget_HalfColor], nullptr) << "the default profile draws transparency at half size";
    ClearCommandLog(Dev);
    C.BeginHalfSizePass();
    EXPECT_TRUE(Drew(Dev));
    EXPECT_EQ(D.StateCache.Committed.PixelShader, T.Shaders.Pixel[D3DPS_Div4_ZAndSceneExport]);
    EXPECT_EQ(BoundTexture(Dev, 0), T.Textures[D3DTarget_GBuffer2]);
    // Ordered as negative and positive x, then negative and positive y: about 0.00156 across and
    // 0.00208 down.
    ExpectPlaneNear(PixelConstant(Dev, 0), FPlane(-0.5f / 320.0f, 0.5f / 320.0f, -0.5f / 240.0f, 0.5f / 240.0f),
                    "half texel steps");
    EXPECT_EQ(BoundTarget(Dev, 0), T.TextureSurfaces[D3DTarget_HalfColor]);
    EXPECT_EQ(RenderState(Dev, D3DRS_SEPARATEALPHABLENDENABLE), 1u);
    // With the default add operation, target alpha becomes its old value times one minus source
    // alpha. It starts at 1 and holds the share of the scene still visible: layers of alpha 0.25
    // and 0.5 leave 0.75, then 0.375.
    EXPECT_EQ(RenderState(Dev, D3DRS_SRCBLENDALPHA), DWORD(D3DBLEND_ZERO));
    EXPECT_EQ(RenderState(Dev, D3DRS_DESTBLENDALPHA), DWORD(D3DBLEND_INVSRCALPHA));
    EXPECT_EQ(RenderState(Dev, D3DRS_COLORWRITEENABLE), 15u);
    bool ClearedToNoCoverage = false;
    // The colour is black with full alpha. Starting from alpha 0 would make the product stay 0 and
    // hide the scene completely.
    for (const FCommand& Command : GetCommandLog(Dev))
        if (Command.Kind == ECommand::Clear && Command.Args[1] == 0xFF000000u)
            ClearedToNoCoverage = true;
    EXPECT_TRUE(ClearedToNoCoverage);

    ClearCommandLog(Dev);
    C.CompositeHalfSizePass();
    EXPECT_TRUE(Drew(Dev));
    EXPECT_EQ(D.StateCache.Committed.PixelShader, T.Shaders.Pixel[D3DPS_Div4_FinalMix]);
    EXPECT_EQ(BoundTexture(Dev, 0), T.Textures[D3DTarget_GBuffer2]);
    EXPECT_EQ(BoundTexture(Dev, 1), T.Textures[D3DTarget_HalfDepth]);
    EXPECT_EQ(BoundTexture(Dev, 2), T.Textures[D3DTarget_HalfColor]);
    // The middle two limits lie 0.005 above half the frame size, 320 / 2 and 240 / 2.
    ExpectPlaneNear(PixelConstant(Dev, 0), FPlane(0.1f, 160.005f, 120.005f, 1.001f), "upsample limits");
    // Two full-size texels equal one half-size texel, since 2 / 320 is 1 / 160; the steps are four
    // times those of the first pass.
    ExpectPlaneNear(PixelConstant(Dev, 1), FPlane(-2.0f / 320.0f, 2.0f / 320.0f, -2.0f / 240.0f, 2.0f / 240.0f),
                    "upsample steps");
    EXPECT_EQ(BoundTarget(Dev, 0), T.TextureSurfaces[D3DTarget_SceneHDR]);
    // The separate alpha blend of the half-size pass has to be off again. The colour blend then
    // adds the layer to the scene multiplied by the layer's alpha, the visible share gathered
    // above.
    EXPECT_EQ(RenderState(Dev, D3DRS_SEPARATEALPHABLENDENABLE), 0u);
    EXPECT_EQ(D.StateCache.Committed.SrcBlend, D3DBLEND_ONE);
    EXPECT_EQ(D.StateCache.Committed.DestBlend, D3DBLEND_SRCALPHA);
    D.EndFrame(&Device.Viewport);
}
