// EMP hits ripple the image around them: rings of the picture are pushed
// outwards and back along designer curves, an animated electric texture
// flickers over the patch, and the patch fades out. Every shape and timing
// comes from named curves of the curve package the device loads.

#include "render_d3d9/frame/D3DScreenEffects.h"

#include "core/LogOutput.h"
#include "platform/d3d9/DeviceCallBatch.h"
#include "render_base/curves/Curve.h"
#include "render_base/materials/Texture.h"
#include "render_d3d9/context/D3DRenderContext.h"
#include "render_d3d9/device/D3DRenderDevice.h"
#include "render_d3d9/frame/D3DPostProcess.h"
#include "render_d3d9/frame/D3DScreenPass.h"
#include "render_d3d9/resources/D3DResources.h"

#include <algorithm>
#include <cmath>

using namespace plat::d3d9;

namespace
{
// Upper limit of a patch's radius in clip units, where 1 is half the image width; at 1.5 the patch
// is one and a half images across.
constexpr float MaximumPatchSize = 1.5f;
constexpr float SegmentMinimumWidth = 0.0001f;

// The order has to match BulletCurveNames, because FindContent pairs names and slots by index.
enum EBulletCurve
{
    Curve_BulletSize,
    Curve_MovieOpacity,
    Curve_CurveToUse,
    Curve_CurveOpacity,
    Curve_NoiseScale,
    Curve_EffectOpacity,
    Curve_BulletCount
};
constexpr const char16_t* BulletCurveNames[Curve_BulletCount] = {
    u"EMPCurves.Bullet.BulletSize",   u"EMPCurves.Bullet.MovieOpacity", u"EMPCurves.Bullet.CurveToUse",
    u"EMPCurves.Bullet.CurveOpacity", u"EMPCurves.Bullet.NoiseScale",   u"EMPCurves.Bullet.EffectOpacity",
};
constexpr const char16_t* DistortionCurveNames[D3DEMPDistortionCurves] = {
    u"EMPCurves.Dis.dis0", u"EMPCurves.Dis.dis1", u"EMPCurves.Dis.dis2",
    u"EMPCurves.Dis.dis3", u"EMPCurves.Dis.dis4", u"EMPCurves.Dis.dis5",
};

UCurve* FindCurve(const char16_t* Name)
{
    return Cast<UCurve>(UObject::FindObjectByPath(UCurve::StaticClass(), nullptr, Name, false));
}

float Sample(const UCurve* Curve, float Input)
{
    float GridX = 0.0f, GridY = 0.0f;
    Curve->GetPrecision(GridX, GridY);
    return Curve->Evaluate(Input, GridX, GridY);
}

// Runs again on each call that has hits, so content loaded later is picked up. An entry left null
// here is caught by D3DEvaluateEMPHit.
FD3DEMPContent FindContent()
{
    FD3DEMPContent Content;
    for (int32_t I = 0; I < Curve_BulletCount; ++I)
        Content.Bullet[I] = FindCurve(BulletCurveNames[I]);
    for (int32_t I = 0; I < D3DEMPDistortionCurves; ++I)
        Content.Distortion[I] = FindCurve(DistortionCurveNames[I]);
    Content.Animated = Cast<UMaterial>(UObject::FindObjectByPath(UTexture::StaticClass(), nullptr,
                                                                 u"SFX_txt.EMP.FX_EMP_anim01_D", false));
    return Content;
}

// (x, y, w) of a world point through the view-projection.
FPlane Project(const FMatrix& ViewProjection, const FVector& P)
{
    return ViewProjection.TransformPlane(FPlane(P.X, P.Y, P.Z, 1.0f));
}
} // namespace

// Samples the bullet curves at the hit's age. It returns false when a bullet curve, the chosen
// distortion curve or, outside mode 0, the animated texture is missing; Out may then be partly
// written and must not be used.
bool D3DEvaluateEMPHit(const FD3DEMPContent& Content, float Age, int32_t Mode, FD3DEMPHitCurves& Out)
{
    for (const UCurve* Curve : Content.Bullet)
        if (!Curve)
            return false;
    Out.Size = Sample(Content.Bullet[Curve_BulletSize], Age);
    Out.Movie = Mode == 1 ? Sample(Content.Bullet[Curve_MovieOpacity], Age) : 0.0f;
    // Truncated towards 0; a curve outside the six skips the hit.
    const float Which = Sample(Content.Bullet[Curve_CurveToUse], Age);
    // Values just below 0 pass and truncate to curve 0: -0.5 gives 0, 5.9 gives 5, 6.0 is refused.
    // Written as a negated test it also refuses NaN, whose conversion to an integer would be
    // undefined.
    if (!(Which > -1.0f && Which < float(D3DEMPDistortionCurves)))
        return false;
    Out.Curve = int32_t(Which);
    Out.Blend = Sample(Content.Bullet[Curve_CurveOpacity], Age);
    Out.Noise = Sample(Content.Bullet[Curve_NoiseScale], Age);
    Out.Effect = Sample(Content.Bullet[Curve_EffectOpacity], Age);
    return Content.Distortion[Out.Curve] != nullptr && (Mode == 0 || Content.Animated != nullptr);
}

void D3DApplyEMPDistortion(FD3DRenderContext& Context, int32_t Mode, IDirect3DTexture9* Scene,
                           IDirect3DSurface9* Surface)
{
    FD3DPostProcess& Chain = Context.PostProcess;
    const std::vector<FD3DEMPHit>& Hits = Chain.View.EMPHits;
    UD3DRenderDevice* Device = Context.GetDevice();
    IDirect3DDevice9* D = Device->Direct3DDevice;
    // Cleared ahead of the early returns, so a frame without hits doesn't keep the count of the
    // frame before.
    Chain.EMPDrawnHits = 0;
    if (Hits.empty() || !D || !Scene || !Surface)
        return;
    const FD3DEMPContent Content = Chain.FindEMPContent ? Chain.FindEMPContent() : FindContent();
    FD3DScreenPass S(*Device);
    FD3DStateBlock& P = Device->StateCache.Pending;
    IDirect3DTexture9* Temporary = S.Texture(D3DTarget_SceneColor2);
    IDirect3DSurface9* TemporarySurface = S.Surface(D3DTarget_SceneColor2);
    if (!Temporary || !TemporarySurface)
        return;

    // 2. The camera's right vector in world space.
    const FMatrix InverseView = Context.Current().View.Inverted();
    // Subtracting the transformed origin cancels the camera's position and leaves a pure
    // direction.
    const FVector Right = InverseView.TransformPoint(FVector(1.0f, 0.0f, 0.0f)) -
                          InverseView.TransformPoint(FVector(0.0f, 0.0f, 0.0f));
    const FMatrix ViewProjection = Context.Current().ViewProjection;

    // 4. The animated texture and the scene, both linear and clamped.
    IDirect3DBaseTexture9* Animated = nullptr;
    // Mode 0 runs without this texture; stage 1 is then bound to null.
    if (Content.Animated)
    {
        FD3DPassStage Stage;
        Context.BindMaterialTexture(Stage, Content.Animated);
        if (Stage.Texture)
            Animated = Stage.Texture->Texture;
    }
    const FD3DSurfaceSize Size = FD3DScreenPass::SizeOf(Surface);
    const float W = float(Size.Width), H = float(Size.Height);
    bool Begun = false;
    // The decrement sits in the test, so the body sees the last index down to 0 without the
    // unsigned counter wrapping inside it. Later entries of the list are drawn first.
    for (size_t Index = Hits.size(); Index-- > 0;)
    {
        const FD3DEMPHit& Hit = Hits[Index];
        const FVector Where(Hit.X, Hit.Y, Hit.Z);
        const FPlane Clip = Project(ViewProjection, Where);
        if (!(Clip.W > 0.0f))
            continue; // behind the camera
        // Snaps the centre to a whole number of pixels from the middle of the image, rounding
        // towards the middle. At a width of 1280, x = 0.3333 is 213.3 pixels, cut to 213, and
        // becomes 0.3328.
        const float SX = std::trunc(Clip.X / Clip.W * W * 0.5f) / (W * 0.5f);
        const float SY = std::trunc(Clip.Y / Clip.W * H * 0.5f) / (H * 0.5f);
        const float Age = (Context.LevelTime - Hit.Time) * 1.0f;
        FD3DEMPHitCurves Curves;
        if (!D3DEvaluateEMPHit(Content, Age, Mode, Curves))
        {
            // The flag keeps a lasting miss from writing a line for each hit in each frame.
            if (!Chain.EMPMissLogged)
                FLogOutput::WriteFormatted(GLogOutput, u"D3D9: EMP curves or texture missing; hits are skipped");
            Chain.EMPMissLogged = true;
            continue;
        }
        // A second point, Radius to the camera's right, is projected as well; its distance in x
        // from the centre is the radius on screen, so a far hit gets a small patch.
        const FPlane Edge = Project(ViewProjection, Where + Right * Hit.Radius);
        const float EdgeX = Edge.W != 0.0f ? Edge.X / Edge.W : 0.0f;
        const float PatchSize = std::min(Curves.Size * std::fabs(EdgeX - Clip.X / Clip.W), MaximumPatchSize);
        // Also stops a NaN size. Pixels below is divided by, so nothing but a positive size may
        // pass.
        if (!(PatchSize > 0.0f))
            continue;
        // The blend state is set at the first hit that is really drawn. When all hits are skipped,
        // neither this nor the clean-up after the loop touches the device.
        if (!Begun)
        {
            // 1. Alpha-tested blending over the image.
            S.AlphaTestedBlend(true);
            Begun = true;
        }
        // The distort pass into the temporary target.
        S.SetTarget(0, TemporarySurface);
        S.BindTexture(0, Scene, true);
        S.BindTexture(1, Animated, true);
        const float Pixels = PatchSize * W;
        // Left and lower edge of the patch in pixels; with Pixels as the width they map the patch
        // to 0..1, y pointing up. For a centred patch of 0.2 on 1280 x 720, Pixels is 256, L is
        // 512 and T is 488, so x 512..768 gives 0..1 and y 488..232 gives 0..1.
        const float L = (SX + 1.0f - PatchSize) * W * 0.5f;
        const float T = (1.0f - SY + PatchSize * W / H) * H * 0.5f;
        S.VertexConstant(0, SX, SY, 0.5f / W, 0.5f / H);
        S.PixelConstant(10, 1.0f / Pixels, -1.0f / Pixels, -L / Pixels, T / Pixels);
        S.PixelConstant(11, Curves.Movie, 1.0f - Curves.Movie, 1.0f, 0.0f);
        S.PixelConstant(12, 1.0f / W, 1.0f / H, 0.5f / W, 0.5f / H);
        P.VertexShader = S.Vertex(D3DVS_CircleDistorter);
        P.PixelShader = S.Pixel(D3DPS_SceneDistorter);
        P.Declaration = Device->Targets.Declarations[D3DDecl_Position];
        P.Streams[0] = {Device->Targets.Buffers[D3DBuffer_RingStrip], 12};
        // Keeps the slope and offset of the last ring drawn, since the composite below sends them
        // again in constant 1.
        float LastC1[2] = {0.0f, 0.0f};
        for (const FCurveSegment& Segment : Content.Distortion[Curves.Curve]->Segments)
        {
            // A ring of no width has no slope: it is left out.
            if (std::fabs(Segment.End.X - Segment.Start.X) < SegmentMinimumWidth)
                continue;
            const float RIn = Segment.Start.X * PatchSize, ROut = Segment.End.X * PatchSize;
            // Blend moves each ring edge from its own radius (0) to the radius the curve gives
            // (1). With X = 0.5, Y = 0.6 and Blend = 0.5 the edge lands at 0.55 of the patch.
            const float DIn = (Segment.Start.X + (Segment.Start.Y - Segment.Start.X) * Curves.Blend) * PatchSize;
            const float DOut = (Segment.End.X + (Segment.End.Y - Segment.End.X) * Curves.Blend) * PatchSize;
            // The straight line through both displaced edges. Radii 0.1 and 0.2 moved to 0.12 and
            // 0.2 give slope 0.8 and offset 0.04, and 0.8 * 0.1 + 0.04 is 0.12 again.
            const float Slope = (DIn - DOut) / (RIn - ROut);
            LastC1[0] = Slope;
            LastC1[1] = DOut - Slope * ROut;
            // The first two values are a scale and an offset that give RIn at 0.5 and ROut at 1.
            // The composite's pair follows the same rule and gives 0 and PatchSize, a full disc.
            S.VertexConstant(1, 2.0f * (ROut - RIn), ROut - 2.0f * (ROut - RIn), LastC1[0], LastC1[1]);
            S.VertexConstant(2, W / H, 0.1f * Curves.Noise, (SX + 1.0f) * 0.5f + 0.5f / W, 0.5f - SY * 0.5f + 0.5f / H);
            const FDeviceCallBatch Batch(D);
            Device->StateCache.Commit();
            D->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2 * D3DRingSegments);
            ++S.Draws;
        }
        // The composite back onto the image: a disc of the patch's size.
        S.SetTarget(0, Surface);
        // Bound after the target has moved back to Surface: a texture can't be read while it is
        // still the render target.
        S.BindTexture(0, Temporary, true);
        P.StageCount = 1;
        S.PixelConstant(11, Curves.Effect, 0.0f, 0.0f, 0.0f);
        S.VertexConstant(1, 2.0f * PatchSize, -PatchSize, LastC1[0], LastC1[1]);
        P.PixelShader = S.Pixel(D3DPS_VposAlphaCopy);
        {
            const FDeviceCallBatch Batch(D);
            Device->StateCache.Commit();
            D->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2 * D3DRingSegments);
            ++S.Draws;
        }
        ++Chain.EMPDrawnHits;
    }
    if (Begun)
    {
        // 6.
        S.AlphaTestedBlend(false);
        P.Streams[0] = {};
        D->SetTexture(D3DVERTEXTEXTURESAMPLER0 + 1, nullptr);
    }
    Chain.PassDraws += S.Draws;
}
