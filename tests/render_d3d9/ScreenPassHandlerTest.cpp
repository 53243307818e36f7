// The beam, heat-source, stealth, projected-copy and tracked-object pass
// handlers on the recording backend: the passes they build and what they
// leave bound.

#include "D3DDeviceFixture.h"

#include "render_d3d9/frame/D3DContextServices.h"
#include "render_d3d9/frame/D3DScreenPassHandlers.h"
#include "render_d3d9/frame/D3DVisionPassHandlers.h"

#include <cmath>
#include <cstring>

using namespace d3d9test;

namespace
{
// Tests that derive from this fixture first call Start for a context inside an open frame, then
// use Handler to reach the concrete handler behind a slot, so they can set its fields and compare
// them with the passes it built.
class ScreenPassHandlerTest : public D3DDeviceTest
{
protected:
    // Opens the device at 320 x 240 and begins a frame on it before handing out the context, so
    // everything a test builds happens inside a frame. The context is a member of the device,
    // which the fixture keeps.
    FD3DRenderContext& Start()
    {
        UD3DRenderDevice& D = Open(320, 240);
        EXPECT_NE(D.BeginFrame(&Viewport, 0, nullptr), nullptr);
        return D.RenderContext;
    }
    // The cast checks that the slot holds a handler of exactly the kind the test expects; a slot
    // holding another kind gives null and is reported with its number.
    template <class T> T& Handler(FD3DRenderContext& C, int32_t Slot)
    {
        T* Found = dynamic_cast<T*>(C.GetPassHandler(Slot));
        EXPECT_NE(Found, nullptr) << Slot;
        return *Found;
    }
};
} // namespace

TEST(BeamShape, AFullyVisibleBeamStartsAtItsNearRatio)
{
    FD3DBeamLight Beam;
    Beam.Length = 800.0f;
    Beam.NearRatio = 0.2f;
    Beam.FarWidths[0] = 30.0f;
    Beam.FarWidths[1] = 40.0f;
    Beam.VisibleFraction = 1.0f;
    float Shape[4];
    D3DBeamShape(Beam, Shape);
    EXPECT_FLOAT_EQ(Shape[0], 800.0f);
    // The widths come out doubled: 2 x 30 = 60 and 2 x 40 = 80.
    EXPECT_FLOAT_EQ(Shape[1], 60.0f);
    EXPECT_FLOAT_EQ(Shape[2], 80.0f);
    EXPECT_FLOAT_EQ(Shape[3], 0.2f);
    Beam.VisibleFraction = 0.5f; // half the beam: the taper starts wider
    D3DBeamShape(Beam, Shape);
    EXPECT_FLOAT_EQ(Shape[0], 400.0f);
    // At half the length the taper has grown to 0.2 + 0.8 x 0.5 = 0.6 of the far width. Measured
    // against that new end, the unchanged near width is 0.2 / 0.6 = 1/3, which is what the
    // expression gives.
    EXPECT_NEAR(Shape[3], 1.0f - 0.8f * 0.5f / 0.6f, 1e-6f);
}

TEST_F(ScreenPassHandlerTest, ABeamBuildsOneAdditivePassWithOrWithoutItsTextures)
{
    FD3DRenderContext& C = Start();
    UD3DRenderDevice& D = *C.GetDevice();
    // The pass is selected first, because SetMaterial builds its passes through the handler that
    // is current.
    C.SetRenderPass(8);
    auto& Beam = Handler<FD3DLightBeamPassHandler>(C, 8);
    for (bool SideAndFloor : {false, true})
    {
        // A fresh beam each round leaves SideAndFloor as the only difference between the two
        // builds.
        Beam.Beam = FD3DBeamLight();
        Beam.Beam.SideAndFloor = SideAndFloor;
        // Writing the beam's fields builds nothing by itself. This call does, and a null material
        // is enough for it.
        C.SetMaterial(nullptr);
        ASSERT_EQ(C.PassCount, 1) << SideAndFloor;
        const FD3DPassState& Pass = C.Passes[0];
        // Blend factor 2 is D3DBLEND_ONE, so source and destination are both taken whole and
        // simply added. Depth is not written, so the beam cannot hide what is drawn after it.
        EXPECT_EQ(Pass.SrcBlend, 2);
        EXPECT_EQ(Pass.DestBlend, 2);
        EXPECT_EQ(Pass.DepthWrite, 0);
        EXPECT_EQ(Pass.StageCount, SideAndFloor ? 5 : 3);
        // Without any texture: projector variant 0, the generated vertex shader.
        EXPECT_EQ(Pass.PixelShader, SideAndFloor ? D.Targets.ShadowProjectors.CompleteProj[0]
                                                 : D.Targets.ShadowProjectors.BasicProj[0]);
        // Checked apart from the comparison below, which would also hold if both sides were null.
        EXPECT_NE(Pass.VertexShaderOverride, nullptr);
        EXPECT_EQ(Pass.VertexShaderOverride, D.Targets.LightBeamShaders[SideAndFloor ? 1 : 0].Get());
    }
    // An orthographic light with a shadow depth texture reads it on sampler 0.
    Beam.Beam = FD3DBeamLight();
    Beam.Beam.Orthographic = true;
    Beam.Beam.ShadowDepthIndex = 0;
    C.SetMaterial(nullptr);
    EXPECT_EQ(C.Passes[0].PixelShader, D.Targets.ShadowProjectors.BasicOrtho[0]);
    // Two coordinates plus the projected flag: the sampler divides them by the last component
    // before the lookup.
    EXPECT_EQ(C.Passes[0].TexCoords[0].Components, 2 + D3DTexCoord_Projected);
    // GetTexture adds a reference to the texture it returns, so the test has to release it once
    // the comparison is done or the texture would outlive its owner.
    IDirect3DBaseTexture9* Bound = nullptr;
    D.Direct3DDevice->GetTexture(0, &Bound);
    EXPECT_EQ(Bound, D.Targets.ShadowMapSetA[0]);
    if (Bound)
        Bound->Release();
    // One for each SetMaterial call above: two in the loop and the orthographic one.
    EXPECT_EQ(Beam.Beams, 3);
    // The render interface's viewer location is the beam's camera position.
    C.SetViewerLocation(FVector(1.0f, 2.0f, 3.0f));
    EXPECT_FLOAT_EQ(Beam.CameraPosition.Z, 3.0f);
    C.SetRenderPass(0);
}

TEST_F(ScreenPassHandlerTest, HeatSourcesFillAPassPerLightUpToEight)
{
    FD3DRenderContext& C = Start();
    C.SetRenderPass(2);
    auto& Heat = Handler<FD3DHeatSourcePassHandler>(C, 2);
    // Ten lights against a limit of eight, each with its own strength from 1 to 10, so a pass can
    // be traced back to its light.
    std::vector<FD3DHeatSource> Lights(10);
    for (size_t I = 0; I < Lights.size(); ++I)
        Lights[I] = {FVector(0.0f, 0.0f, 100.0f), 50.0f, float(I + 1)};
    Heat.SetHeatSources(C, Lights);
    EXPECT_EQ(C.PassCount, 8);
    // Pass 7 carries strength 8, the eighth light: the first eight are kept in order and the last
    // two dropped.
    EXPECT_FLOAT_EQ(C.Passes[7].Constants[0][1], 8.0f);
    // A view-space point at the light maps to the middle of the falloff.
    const FMatrix& A = C.Passes[0].TexCoords[0].Matrix;
    // The scale is 1 / (2 x 50), so the light's whole diameter spans the range 0 to 1. With the
    // light at depth 100, depth 50 maps to 0, 100 to 0.5 and 150 to 1, which puts -0.5 in the
    // translation row.
    EXPECT_FLOAT_EQ(A.M[2][0], 0.01f);
    EXPECT_FLOAT_EQ(A.M[3][0] + 100.0f * A.M[2][0], 0.5f);
    // An empty list has to clear the eight passes of the call before, or old lights would still be
    // drawn.
    Heat.SetHeatSources(C, {});
    EXPECT_EQ(C.PassCount, 0);
    C.SetRenderPass(0);
}

TEST_F(ScreenPassHandlerTest, StealthFadesWithTheDistanceOfItsTwoPoints)
{
    FD3DRenderContext& C = Start();
    // Slot 9 is fetched without being selected: the stealth call below must work while another
    // pass is current.
    auto& Stealth = Handler<FD3DStealthBlendPassHandler>(C, 9);
    struct FCase
    {
        float Distance, Fade;
    };
    // The fade falls in a straight line from 1 at distance 0 to 0 at 1500, so 750 gives 0.5, and
    // it stays at 0 beyond that instead of going negative.
    for (const FCase& Case : {FCase{0.0f, 1.0f}, FCase{750.0f, 0.5f}, FCase{1500.0f, 0.0f}, FCase{4000.0f, 0.0f}})
    {
        Stealth.SetStealth(C, 51, FVector(Case.Distance, 0.0f, 0.0f), FVector(0.0f, 0.0f, 0.0f));
        EXPECT_NEAR(Stealth.DistanceFade, Case.Fade, 1e-4f) << Case.Distance;
    }
    // The call takes opacity on a scale of 255: 51 / 255 = 0.2.
    EXPECT_FLOAT_EQ(Stealth.Alpha, 0.2f);
    EXPECT_FLOAT_EQ(C.Passes[0].Constants[0][3], 0.2f);
    C.SetRenderPass(9);
    EXPECT_EQ(C.Passes[0].PixelShader, C.GetDevice()->Targets.Shaders.Pixel[D3DPS_StealthBlend]);
    EXPECT_FLOAT_EQ(C.Passes[0].Constants[0][3], 0.2f); // the stealth call's constant survives Begin
    C.SetRenderPass(0);
}

TEST(ContextServices, CompareFunctionsAndMath)
{
    struct FCase
    {
        int32_t In, Want;
    };
    // Values 1 to 8 are the Direct3D compare functions and pass through; 0, 9 and -3 lie outside
    // that range and become 1.
    for (const FCase& C : {FCase{0, 1}, FCase{1, 1}, FCase{2, 2}, FCase{8, 8}, FCase{9, 1}, FCase{-3, 1}})
        EXPECT_EQ(D3DSanitizeCompareFunc(C.In), C.Want) << C.In;
    // The tolerance is relative, since the results run from about 0.03 to about 22026 and one
    // absolute bound could not suit both ends.
    for (float X : {-3.5f, -1.0f, 0.0f, 0.3f, 2.0f, 10.0f})
        EXPECT_NEAR(D3DExponential(X), std::exp(X), std::exp(X) * 1e-5f) << X;
    EXPECT_EQ(D3DAbsValue(-2.5f), 2.5f);
    EXPECT_EQ(D3DAbsValue(-0.0f), 0.0f);
    EXPECT_EQ(D3DSquareRoot(6.25f), 2.5f);
    FMatrix M = IdentityMatrix;
    M.M[3][0] = 100.0f; // a translation leaves directions alone
    const FVector D = D3DTransformDirection(M, FVector(1.0f, 2.0f, 3.0f));
    EXPECT_FLOAT_EQ(D.X, 1.0f);
    EXPECT_FLOAT_EQ(D.Z, 3.0f);
}

TEST_F(ScreenPassHandlerTest, ATextureLocksItsFirstLevelWhole)
{
    FD3DRenderContext& C = Start();
    FTestTexture Texture(8, 4, 1);
    void* Bits = nullptr;
    int32_t Pitch = -1;
    D3DLockTexture(C, &Texture, Bits, Pitch);
    ASSERT_NE(Bits, nullptr);
    // Eight texels of four bytes make 32, and the device may pad a row beyond that.
    EXPECT_GE(Pitch, 32);
    EXPECT_EQ(Texture.Uploads, 1); // uploaded before the lock
    uint32_t First = 0;
    std::memcpy(&First, Bits, 4);
    EXPECT_EQ(First, Texture.Colour);
    D3DUnlockTexture(C, &Texture);
    // Without a texture nothing changes.
    Bits = nullptr;
    // An arbitrary mark that shows whether the call wrote to its output.
    Pitch = 7;
    D3DLockTexture(C, nullptr, Bits, Pitch);
    EXPECT_EQ(Pitch, 7);
}

// The parameter calls reach their handlers through the render interface's
// slots, whichever handler is selected.
TEST_F(ScreenPassHandlerTest, ParameterCallsReachTheirHandlersThroughTheInterface)
{
    FD3DRenderContext& C = Start();
    // Calling through the base reference sends each call through the interface rather than
    // straight to the context's own type.
    FRenderInterface& RI = C;
    // Points into the live pass, so each check below reads what the latest call left there.
    const float* C0 = C.Passes[0].Constants[0];

    RI.SetPassOptionB(1, 0.25f, 2);
    auto& Depth = Handler<FD3DEMFPassHandler>(C, 12);
    EXPECT_EQ(Depth.Disabled, 0);
    EXPECT_EQ(Depth.Channel, 2);
    // The constant holds one minus the fraction, 1 - 0.25, and drops to 0 when the first argument
    // switches the effect off.
    EXPECT_FLOAT_EQ(C0[0], 0.75f);
    RI.SetPassOptionB(0, 0.25f, 1);
    EXPECT_EQ(Depth.Disabled, 1);
    EXPECT_FLOAT_EQ(C0[0], 0.0f);
    RI.SetPassOptionC(1, 1.5f, 3);
    auto& Colour = Handler<FD3DEMFPassHandler>(C, 13);
    EXPECT_EQ(Colour.Channel, 3);
    EXPECT_FLOAT_EQ(C0[3], 1.0f); // the fraction is clamped to 1

    // The distance runs from the sphere's centre: 750 gives exactly 0.5, while measuring from its
    // surface would give 700 and a fade of about 0.533.
    RI.SetSpecialTranslucency(255.0f, FSphere(FVector(0.0f, 0.0f, 0.0f), 50.0f), FVector(750.0f, 0.0f, 0.0f));
    auto& Stealth = Handler<FD3DStealthBlendPassHandler>(C, 9);
    EXPECT_FLOAT_EQ(Stealth.Alpha, 1.0f);
    EXPECT_NEAR(Stealth.DistanceFade, 0.5f, 1e-4f);
    // Both ends are clamped: 400 / 255 is held at 1, and a distance of 2000 is past the 1500 where
    // the fade reaches 0.
    RI.SetSpecialTranslucency(400.0f, FSphere(FVector(0.0f, 0.0f, 0.0f), 50.0f), FVector(0.0f, 2000.0f, 0.0f));
    EXPECT_FLOAT_EQ(Stealth.Alpha, 1.0f);
    EXPECT_EQ(Stealth.DistanceFade, 0.0f);

    // The coordinate call: (kind, switch, value) -> entry 3's source and c0.
    struct FCase
    {
        int32_t Kind, Switch, Value;
        int32_t Source;
        float Want[3];
    };
    // Only kind 0 with the switch on gives 0.7 and 0.3; the others give 0 and 1. Kind 2 drops the
    // value to 0, and kind 1 takes source 1. The cases share one pass, so each must overwrite what
    // the one before it left, as when kind 2 puts the camera source back after kind 1.
    const FCase Cases[] = {
        {0, 1, 3, D3DTexSource_CameraPosition, {3.0f, 0.7f, 0.3f}},
        {1, 1, 3, 1, {3.0f, 0.0f, 1.0f}},
        {2, 1, 3, D3DTexSource_CameraPosition, {0.0f, 0.0f, 1.0f}},
        {0, 0, 3, D3DTexSource_CameraPosition, {3.0f, 0.0f, 1.0f}},
        {2, 0, 3, D3DTexSource_CameraPosition, {0.0f, 0.0f, 1.0f}},
    };
    for (const FCase& Case : Cases)
    {
        RI.SetPassOption(Case.Kind, Case.Switch, Case.Value);
        EXPECT_EQ(C.Passes[0].TexCoords[3].Source, Case.Source) << Case.Kind << " " << Case.Switch;
        for (int32_t I = 0; I < 3; ++I)
            EXPECT_FLOAT_EQ(C0[I], Case.Want[I]) << Case.Kind << " " << Case.Switch << " " << I;
        // The last component held 1 after the earlier calls, so a zero here shows that the
        // coordinate call writes all four.
        EXPECT_EQ(C0[3], 0.0f);
    }
}
