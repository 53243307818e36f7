// The heat and EMF vision screens and the EMP ripples on the recording
// backend: the blur weights, the vision frame times, the after-image history
// across mode switches, and which EMP hits draw with which curves.

#include "D3DObjectDeviceFixture.h"

#include "object/objects/Package.h"
#include "render_base/curves/Curve.h"
#include "render_base/materials/ModernMaterial.h"
#include "render_d3d9/frame/D3DScreenPassHandlers.h"
#include "render_d3d9/frame/D3DVisionPassHandlers.h"
#include "render_base/materials/Texture.h"
#include "render_d3d9/frame/D3DPostProcess.h"
#include "render_d3d9/frame/D3DScreenEffects.h"
#include "render_d3d9/frame/D3DVisionScreens.h"

#include <algorithm>

using namespace d3d9test;

namespace
{
// Walks the command log in order, remembering the last pixel shader and the last target bound to
// slot 0, and notes both at each draw. Entry N of Targets therefore belongs to entry N of the
// result. A draw that comes before any shader change in the log yields null, because the state is
// known only from commands logged since the last clear. Other render target slots are ignored, and
// only the two non-indexed draw kinds count.
std::vector<const void*> DrawnShaders(IDirect3DDevice9* D, std::vector<const void*>* Targets = nullptr)
{
    std::vector<const void*> Out;
    const void* Pixel = nullptr;
    const void* Target = nullptr;
    for (const FCommand& C : GetCommandLog(D))
    {
        if (C.Kind == ECommand::SetPixelShader)
            Pixel = C.Object;
        else if (C.Kind == ECommand::SetRenderTarget && C.Args[0] == 0)
            Target = C.Object;
        else if (C.Kind == ECommand::DrawPrimitive || C.Kind == ECommand::DrawPrimitiveUP)
        {
            Out.push_back(Pixel);
            if (Targets)
                Targets->push_back(Target);
        }
    }
    return Out;
}

class VisionScreenTest : public D3DDeviceTest
{
};
} // namespace

TEST(VisionBlur, TapsUnderTheFloorContributeNothing)
{
    float W[7];
    float Norm = 0.0f;
    // A width of 6 leaves three taps above the floor, and taps 4 to 7 must be exactly 0, not
    // merely small. The norm counts the centre once with weight 1 and each tap twice, once per
    // side, so the weights of the whole kernel times the norm add up to 1.
    D3DGaussianWeights(6.0f, W, Norm);
    for (int32_t I = 0; I < 3; ++I)
        EXPECT_GT(W[I], 0.0f) << "tap " << I + 1;
    for (int32_t I = 3; I < 7; ++I)
        EXPECT_EQ(W[I], 0.0f) << "tap " << I + 1;
    EXPECT_NEAR(Norm, 1.0f / (1.0f + 2.0f * (W[0] + W[1] + W[2])), 1e-6f);
    D3DGaussianWeights(1.0f, W, Norm);
    EXPECT_GT(W[6], 0.0f); // a gentle blur keeps all seven
}

TEST(VisionFrameTime, EMFVisionFloorsAtAThousandth)
{
    EXPECT_FLOAT_EQ(D3DVisionFrameTime(3.0, 3.0, 0.001f), 0.001f);
    EXPECT_FLOAT_EQ(D3DVisionFrameTime(3.0, 3.0, 0.01f), 0.01f);
    // A clock that ran backwards by a second also gives the floor, never a negative time.
    EXPECT_FLOAT_EQ(D3DVisionFrameTime(2.0, 3.0, 0.001f), 0.001f);
    // The expected value is subtracted in double and narrowed afterwards, because 3.005 rounded to
    // float first would lose digits that the small difference needs.
    EXPECT_FLOAT_EQ(D3DVisionFrameTime(3.005, 3.0, 0.001f), float(3.005 - 3.0));
    // Six seconds are cut to the upper limit of 1.
    EXPECT_FLOAT_EQ(D3DVisionFrameTime(9.0, 3.0, 0.001f), 1.0f);
}

// Follows one render context through heat, heat, EMF, EMF and a requested reset, and reads the
// running count of history clears after each step: 1, 1, 2, 2, 3. The steps depend on each other,
// so adding or moving a compose call shifts the later numbers.
TEST_F(VisionScreenTest, SwitchingHeatToEMFClearsTheAfterImageHistory)
{
    UD3DRenderDevice& D = Open(320, 240);
    ASSERT_NE(D.BeginFrame(&Viewport, 0, nullptr), nullptr);
    FD3DRenderContext& C = D.RenderContext;
    // Drops the commands logged by BeginFrame, so that the draws examined below come from the
    // vision screen alone.
    ClearCommandLog(D.Direct3DDevice);
    C.ComposeVisionC(320, 240, nullptr);
    EXPECT_EQ(C.Vision.HistoryClears, 1);
    std::vector<const void*> Targets;
    const std::vector<const void*> Heat = DrawnShaders(D.Direct3DDevice, &Targets);
    ASSERT_FALSE(Heat.empty());
    // The last draw must be the one that puts the finished heat picture into the frame colour
    // surface; the after-image shader runs exactly once before it.
    EXPECT_EQ(Heat.back(), D.Targets.Shaders.Pixel[D3DPS_HeatScreenBlt]);
    EXPECT_EQ(Targets.back(), D.Targets.Surfaces[D3DSurface_FrameColor]);
    EXPECT_TRUE(std::count(Heat.begin(), Heat.end(), D.Targets.Shaders.Pixel[D3DPS_AfterImageHeat]) == 1);

    C.ComposeVisionC(320, 240, nullptr); // staying in heat vision keeps it
    EXPECT_EQ(C.Vision.HistoryClears, 1);
    C.ComposeVisionD(320, 240, nullptr); // heat to EMF clears it
    EXPECT_EQ(C.Vision.HistoryClears, 2);
    // Adding 0 leaves the level time where it was, so the next EMF screen sees no time passing and
    // has to use the 0.001 floor.
    C.LevelTime += 0.0f;
    ClearCommandLog(D.Direct3DDevice);
    C.ComposeVisionD(320, 240, nullptr);
    EXPECT_EQ(C.Vision.HistoryClears, 2);
    EXPECT_FLOAT_EQ(C.Vision.LastEMFFrameTime, 0.001f); // no time passed
    // Checks only that each of these shaders drew at least once; their order is left open.
    const std::vector<const void*> EMF = DrawnShaders(D.Direct3DDevice);
    for (int32_t Shader : {D3DPS_EMFClouder, D3DPS_AfterImageEMF, D3DPS_FadeRemanence, D3DPS_EMFScreenBlt,
                           D3DPS_ToneMapRem})
        EXPECT_NE(std::find(EMF.begin(), EMF.end(), D.Targets.Shaders.Pixel[Shader]), EMF.end()) << Shader;
    // The viewport's reset request clears it once and is consumed.
    C.PostProcess.View.HistoryReset = 1;
    C.ComposeVisionD(320, 240, nullptr);
    EXPECT_EQ(C.Vision.HistoryClears, 3);
    EXPECT_EQ(C.PostProcess.View.HistoryReset, 0);
    EXPECT_EQ(C.GetDepth(), 1); // every screen restores the state it saved
}

// The device with the object system: EMP curves and materials made here.
class FrameObjectsTest : public D3DObjectDeviceTest
{
protected:
    // A curve piece from one point to the other; only the two ends are set here.
    static FCurveSegment Segment(float X0, float Y0, float X1, float Y1)
    {
        FCurveSegment S;
        S.Start = {X0, Y0};
        S.End = {X1, Y1};
        return S;
    }
    // A flat curve from -100 to 100, wide enough that the ages used in these tests fall inside it
    // and evaluate to Value whatever the exact age.
    UCurve* Constant(float Value)
    {
        UCurve* Curve = static_cast<UCurve*>(
            UObject::MakeObject(UCurve::StaticClass(), GetTransientPackage(), FName(), OF_Public));
        Curve->Segments.AddItem(Segment(-100.0f, Value, 100.0f, Value));
        return Curve;
    }
    // Builds a full set of EMP curves in which two numbers vary: Size goes to bullet curve 0 and
    // Which, the number of the distortion curve to use, to bullet curve 2. The other four are
    // fixed so that a hit is refused or drawn because of the two arguments.
    FD3DEMPContent Content(float Size, float Which)
    {
        FD3DEMPContent Out;
        const float Values[6] = {Size, 0.5f, Which, 1.0f, 0.0f, 1.0f};
        for (int32_t I = 0; I < 6; ++I)
            Out.Bullet[I] = Constant(Values[I]);
        // The distortion curves all share one shape: two real pieces that meet at 0.5 with value
        // 0.6, and between them a sliver 0.00001 wide whose value of 0.5 would show as a dent if
        // it were used.
        for (UCurve*& Curve : Out.Distortion)
        {
            Curve = static_cast<UCurve*>(
                UObject::MakeObject(UCurve::StaticClass(), GetTransientPackage(), FName(), OF_Public));
            Curve->Segments.AddItem(Segment(0.0f, 0.1f, 0.5f, 0.6f));
            Curve->Segments.AddItem(Segment(0.5f, 0.5f, 0.50001f, 0.5f)); // no width: left out
            Curve->Segments.AddItem(Segment(0.5f, 0.6f, 1.0f, 1.0f));
        }
        return Out;
    }
};

// Applies the EMP ripples directly, without a whole vision screen, and compares the number of hits
// drawn. The later checks reuse the hit in front of the camera, so that a refusal there comes from
// the curves or the mode and not from its place or radius.
TEST_F(FrameObjectsTest, EMPHitsBehindTheCameraOrWithoutSizeDrawNothing)
{
    UD3DRenderDevice& D = Device.Open(320, 240);
    ASSERT_NE(D.BeginFrame(&Device.Viewport, 0, nullptr), nullptr);
    FD3DRenderContext& C = D.RenderContext;
    C.SetTransform(1, IdentityMatrix);
    // With these two transforms a hit at Z 500 lies in front of the camera and one at Z -500
    // behind it.
    C.SetTransform(2, D3DPerspectiveMatrix(10000.0f, 1.0f, 0.8f, 0.6f, 1.0f, 1.0f));
    C.LevelTime = 5.0f;
    FD3DPostProcess& P = C.PostProcess;
    FD3DEMPContent Made = Content(1.0f, 2.0f);
    // The callback holds Made by reference and returns a copy of it, so assigning Made further
    // down changes what the next call draws without setting the callback again.
    P.FindEMPContent = [&] { return Made; };
    IDirect3DTexture9* Scene = D.Targets.Textures[D3DTarget_GBuffer1];
    IDirect3DSurface9* Surface = D.Targets.TextureSurfaces[D3DTarget_GBuffer1];

    struct FCase
    {
        const char* What;
        FD3DEMPHit Hit;
        int32_t Drawn;
    };
    // The second and third case each change one number of the first, the depth or the radius, so a
    // count of 0 has a single cause.
    const FCase Cases[] = {
        {"in front", {0.0f, 0.0f, 500.0f, 50.0f, 4.0f}, 1},
        {"behind the camera", {0.0f, 0.0f, -500.0f, 50.0f, 4.0f}, 0},
        {"no radius", {0.0f, 0.0f, 500.0f, 0.0f, 4.0f}, 0},
    };
    for (const FCase& Case : Cases)
    {
        P.View.EMPHits = {Case.Hit};
        // The draw count below covers the whole log, so each case starts with an empty one.
        ClearCommandLog(D.Direct3DDevice);
        D3DApplyEMPDistortion(C, 0, Scene, Surface);
        EXPECT_EQ(P.EMPDrawnHits, Case.Drawn) << Case.What;
        // Two rings and the composite per hit drawn.
        EXPECT_EQ(Count(D.Direct3DDevice, ECommand::DrawPrimitive), size_t(3 * Case.Drawn)) << Case.What;
    }

    // A size curve at 0 skips the hit; a curve number past the six skips it;
    // in the chain's mode the animated texture is needed.
    P.View.EMPHits = {Cases[0].Hit};
    Made = Content(0.0f, 2.0f);
    D3DApplyEMPDistortion(C, 0, Scene, Surface);
    EXPECT_EQ(P.EMPDrawnHits, 0);
    // The curve numbers run from 0 to 5, which makes 6.0 the first one refused.
    Made = Content(1.0f, 6.0f);
    D3DApplyEMPDistortion(C, 0, Scene, Surface);
    EXPECT_EQ(P.EMPDrawnHits, 0);
    // 5.9 is truncated to 5 and still draws; rounding it would give 6 and skip the hit.
    Made = Content(1.0f, 5.9f);
    D3DApplyEMPDistortion(C, 0, Scene, Surface);
    EXPECT_EQ(P.EMPDrawnHits, 1);
    // Same hit and same curves as the call before, so the mode alone turns the count from 1 to 0.
    D3DApplyEMPDistortion(C, 1, Scene, Surface);
    EXPECT_EQ(P.EMPDrawnHits, 0);
    // A missing size curve skips the hit just as a size of 0 does.
    Made.Bullet[0] = nullptr;
    D3DApplyEMPDistortion(C, 0, Scene, Surface);
    EXPECT_EQ(P.EMPDrawnHits, 0);
}

// Evaluates the curves without a device, at age 1 and in mode 0, to pin down how the curve number
// is turned into an index.
TEST_F(FrameObjectsTest, EMPCurveValuesAtTheHitsAge)
{
    FD3DEMPHitCurves Out;
    FD3DEMPContent Made = Content(0.8f, 3.7f);
    ASSERT_TRUE(D3DEvaluateEMPHit(Made, 1.0f, 0, Out));
    EXPECT_EQ(Out.Curve, 3); // truncated
    EXPECT_EQ(Out.Movie, 0.0f); // never in the vision screens
    EXPECT_NEAR(Out.Size, 0.8f, 1e-3f);
    // Truncation goes toward zero, so -0.5 becomes 0 and is accepted, while -1.5 below becomes -1
    // and is refused. A rounding down would refuse both.
    Made = Content(0.8f, -0.5f);
    ASSERT_TRUE(D3DEvaluateEMPHit(Made, 1.0f, 0, Out));
    EXPECT_EQ(Out.Curve, 0);
    Made = Content(0.8f, -1.5f);
    EXPECT_FALSE(D3DEvaluateEMPHit(Made, 1.0f, 0, Out));
}

// The edge pass has two halves: while pass 19 is set, materials mark the edges, and switching to
// another pass runs the full-screen quads. The test therefore keeps the handler pointer and reads
// its quad count only after pass 0 is set.
TEST_F(FrameObjectsTest, EdgeAntiAliasingMarksEdgesAndSkipsFlaggedDiffuseMaterials)
{
    UD3DRenderDevice& D = Device.Open(320, 240);
    ASSERT_NE(D.BeginFrame(&Device.Viewport, 0, nullptr), nullptr);
    FD3DRenderContext& C = D.RenderContext;
    // Cleared before the pass is set, so that the shader list at the end starts with the handler's
    // own quads.
    ClearCommandLog(D.Direct3DDevice);
    C.SetRenderPass(19);
    auto* Edge = dynamic_cast<FD3DEdgeAntiAliasingPassHandler*>(C.GetPassHandler(19));
    ASSERT_NE(Edge, nullptr);
    EXPECT_EQ(GEdgeAntiAliasingActive, 1);
    EXPECT_EQ(C.Passes[0].Fill, 0); // the scene as wireframe
    EXPECT_EQ(C.Passes[0].PixelShader, D.Targets.Shaders.Pixel[D3DPS_Edge_AA]);
    auto* Flagged = static_cast<UDiffuseModernMaterial*>(
        UObject::MakeObject(UDiffuseModernMaterial::StaticClass(), GetTransientPackage(), FName(), OF_Public));
    // A diffuse material with this flag gets no pass at all, so nothing would be drawn for it.
    // With the flag off again the same object gets one, and so does a null material.
    Flagged->ModernFlags = 1;
    // The passes are built when the material is set, so a change of its flags has to be followed
    // by another SetMaterial to be seen.
    C.SetMaterial(Flagged);
    EXPECT_EQ(C.PassCount, 0);
    Flagged->ModernFlags = 0;
    C.SetMaterial(Flagged);
    EXPECT_EQ(C.PassCount, 1);
    C.SetMaterial(nullptr);
    EXPECT_EQ(C.PassCount, 1);
    // Leaving pass 19 ends edge marking: the global flag drops to 0 and the quads are drawn here.
    C.SetRenderPass(0);
    EXPECT_EQ(GEdgeAntiAliasingActive, 0);
    // Detection (and the settling quad on some adapters), smoothing, blur and the copy back.
    EXPECT_EQ(Edge->Quads, D.IsNvidiaAdapter ? 5 : 4);
    const std::vector<const void*> Shaders = DrawnShaders(D.Direct3DDevice);
    ASSERT_FALSE(Shaders.empty());
    EXPECT_EQ(Shaders.front(), D.Targets.Shaders.Pixel[D3DPS_AA_Detect]);
    EXPECT_EQ(Shaders.back(), D.Targets.Shaders.Pixel[D3DPS_Copy]);
}

// Covers how a fraction reaches the alpha test and the constants in the heat pass 3, and the two
// EMF passes, 13 for colour and 12 for depth. One masked texture serves throughout, since the
// masked flag selects the shader and the alpha test.
TEST_F(FrameObjectsTest, HeatTransparencyAndEMFColourFollowTheirFractions)
{
    UD3DRenderDevice& D = Device.Open(320, 240);
    ASSERT_NE(D.BeginFrame(&Device.Viewport, 0, nullptr), nullptr);
    FD3DRenderContext& C = D.RenderContext;
    auto* Masked =
        static_cast<UTexture*>(UObject::MakeObject(UTexture::StaticClass(), GetTransientPackage(), FName(), 0));
    Masked->TextureFlags |= TextureFlag_Masked;

    C.SetRenderPass(3);
    auto* Heat = dynamic_cast<FD3DHeatTransparencyPassHandler*>(C.GetPassHandler(3));
    ASSERT_NE(Heat, nullptr);
    // The fraction has to be set before the material, because the pass built by SetMaterial takes
    // its value from it. 127 times 0.5 is 63.5, which truncates to 63.
    C.SetFade(0.5f); // the fraction call
    C.SetMaterial(Masked);
    EXPECT_EQ(C.Passes[0].AlphaRef, 63); // 127 halved
    EXPECT_EQ(C.Passes[0].PixelShader, D.Targets.Shaders.Pixel[D3DPS_HeatTransparencyMasked]);
    // The same fraction also travels to the shader in the fourth component of the first constant.
    EXPECT_FLOAT_EQ(C.Passes[0].Constants[0][3], 0.5f);
    EXPECT_EQ(C.Passes[0].TexCoords[1].Matrix.M[2][2], 0.0002f); // the depth coordinate
    // Without a material the pass falls back to the extra shader and draws both sides.
    C.SetMaterial(nullptr);
    EXPECT_EQ(C.Passes[0].PixelShader, D.Targets.Shaders.Pixel[D3DPS_HeatTransparencyExtra]);
    EXPECT_EQ(C.Passes[0].TwoSided, 1);

    C.SetRenderPass(13);
    auto* Colour = dynamic_cast<FD3DEMFPassHandler*>(C.GetPassHandler(13));
    ASSERT_NE(Colour, nullptr);
    Colour->SetParameters(C, true, 0.0f, 0);
    C.SetMaterial(Masked);
    EXPECT_EQ(C.PassCount, 0); // a fraction of 0 draws nothing
    // Had 2 not been clamped, the alpha reference would not come out at the unscaled 127 checked
    // below.
    Colour->SetParameters(C, true, 2.0f, 1); // clamped to 1
    C.SetMaterial(Masked);
    EXPECT_EQ(C.PassCount, 1);
    EXPECT_EQ(C.Passes[0].AlphaRef, 127);
    EXPECT_EQ(C.Passes[0].PixelShader, D.Targets.Shaders.Pixel[D3DPS_DefaultEMF]);
    // Pass 12 uses the same handler class, but for it a null material gives no pass and the masked
    // texture gives one with the depth shader.
    C.SetRenderPass(12);
    auto* Depth = dynamic_cast<FD3DEMFPassHandler*>(C.GetPassHandler(12));
    ASSERT_NE(Depth, nullptr);
    C.SetMaterial(nullptr);
    EXPECT_EQ(C.PassCount, 0);
    C.SetMaterial(Masked);
    EXPECT_EQ(C.PassCount, 1);
    EXPECT_EQ(C.Passes[0].PixelShader, D.Targets.Shaders.Pixel[D3DPS_DefaultEMF_Z]);
    C.SetRenderPass(0);
}
