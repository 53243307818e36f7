/*
 * Draws the screen-space extras around the tone map: full-screen overlays, depth of field,
 * highlights of tracked actors and a row of debug tiles. D3DUpdateFinalTarget fills the overlay
 * list and picks the surface the frame ends on; D3DApplyOverlays later walks the same list,
 * bouncing the picture between GBuffer0 and GBuffer1 until the last overlay writes the frame
 * colour. The two must see the same list, because its parity decides which G-buffer target is free
 * at the end. The passes work on the targets and settings held by the context and add their draws
 * to its counters.
 */
#include "render_d3d9/frame/D3DScreenEffects.h"

#include "render_d3d9/context/D3DRenderContext.h"
#include "render_d3d9/device/D3DRenderDevice.h"
#include "render_d3d9/frame/D3DPostProcess.h"
#include "render_d3d9/frame/D3DScreenPass.h"

#include <algorithm>
#include <cmath>

using namespace plat::d3d9;

namespace
{

float Clamp(float X, float Low, float High)
{
    return std::min(std::max(X, Low), High);
}
} // namespace

void D3DUpdateFinalTarget(FD3DRenderContext& Context, std::vector<int32_t>& Overlays)
{
    const FD3DPostProcessView& View = Context.PostProcess.View;
    Overlays.clear();
    if (View.SpeedBlurAmount > 1.0f)
        Overlays.push_back(D3DOverlay_SpeedBlur);
    if (View.FishEyeAmount != 0.0f)
        Overlays.push_back(D3DOverlay_FishEye);
    if (View.CrossEyeAmount > 0.0f)
        Overlays.push_back(D3DOverlay_CrossEye);
    UD3DRenderDevice* Device = Context.GetDevice();
    FD3DModeObjects& T = Device->Targets;
    // The last overlay reads GBuffer0 when the count is odd and GBuffer1 when it is even, so the
    // final surface has to be the other one. With two overlays the picture goes 0 to 1 to 0 and
    // ends in GBuffer0; with none, the tone map writes GBuffer0 directly.
    const bool Odd = (Overlays.size() & 1) != 0;
    IDirect3DSurface9* Final = T.Surfaces[D3DSurface_BackBuffer];
    IDirect3DTexture9* FinalTexture = nullptr;
    if (Device->UseLetterboxing || Device->UseAntiAliasing)
    {
        const ED3DTarget Which = Odd ? D3DTarget_GBuffer1 : D3DTarget_GBuffer0;
        if (T.TextureSurfaces[Which])
        {
            Final = T.TextureSurfaces[Which];
            FinalTexture = T.Textures[Which];
        }
    }
    // A device without a back-buffer surface keeps the frame surface it has.
    if (Final)
        T.Surfaces[D3DSurface_FrameColor] = Final;
    // Null here means that the frame did not end in a texture.
    Context.PostProcess.FinalTexture = FinalTexture;
}

void D3DApplyOverlays(FD3DRenderContext& Context, const std::vector<int32_t>& Overlays, float Time)
{
    UD3DRenderDevice* Device = Context.GetDevice();
    if (!Device->Direct3DDevice || Overlays.empty())
        return;
    FD3DScreenPass S(*Device);
    const FD3DPostProcessView& View = Context.PostProcess.View;
    const int32_t ViewWidth = Context.Current().ViewportWidth;
    const int32_t ViewHeight = Context.Current().ViewportHeight;
    for (size_t I = 0; I < Overlays.size(); ++I)
    {
        const bool Even = (I & 1) == 0;
        const bool Last = I + 1 == Overlays.size();
        const ED3DTarget Source = Even ? D3DTarget_GBuffer0 : D3DTarget_GBuffer1;
        IDirect3DSurface9* Target = Last ? Device->Targets.Surfaces[D3DSurface_FrameColor]
                                         : S.Surface(Even ? D3DTarget_GBuffer1 : D3DTarget_GBuffer0);
        // The last overlay covers the viewport, at least 1x1; the ones before it cover their whole
        // intermediate target.
        const FD3DSurfaceSize Size = Last ? FD3DSurfaceSize{uint32_t(std::max(ViewWidth, 1)),
                                                            uint32_t(std::max(ViewHeight, 1))}
                                          : FD3DScreenPass::SizeOf(Target);
        const float W = float(Size.Width), H = float(Size.Height);
        S.BindTexture(0, Source, true);
        S.SetTarget(0, Target);
        switch (Overlays[I])
        {
        // The fourth constant is 1 for an image 640 wide and 2 for one 1280 wide, so the blur
        // keeps its proportion to the picture.
        case D3DOverlay_SpeedBlur:
            // Up to 5 at full speed, scaled with the width of the image.
            S.PixelConstant(0, 1.0f / W, 1.0f / H, Clamp(View.SpeedBlurAmount - 1.0f, 0.0f, 5.0f), W * 0.0015625f);
            S.Quad(S.Pixel(D3DPS_SpeedBlur), W, H);
            break;
        // The sign picks the constant: -0.4 gives (0.4, 0) and 0.4 gives (0, 0.4), so at most one
        // of the two is above zero.
        case D3DOverlay_FishEye:
            S.PixelConstant(0, Clamp(-View.FishEyeAmount, 0.0f, 1.0f), Clamp(View.FishEyeAmount, 0.0f, 1.0f), 0.0f,
                            0.0f);
            S.Quad(S.Pixel(D3DPS_FishEye), W, H);
            break;
        case D3DOverlay_CrossEye:
        {
            // The 16:9 test multiplies crosswise to stay in integers. The factors are 1/854 and
            // 1/640, which makes the offsets below pixels of an image that wide.
            const float Aspect = Device->AspectNumerator * 9 == Device->AspectDenominator * 16 ? 0.0011709601f
                                                                                               : 0.0015625f;
            const float F = Aspect * View.CrossEyeAmount;
            // The cosines swing at most 25 around 50, so with amount 1 and the factor 1/640 the
            // shift stays between about 0.04 and 0.12 of the width.
            const float A = F * (5.0f * std::cos(4.826743f * Time) + 20.0f * std::cos(1.8849558f * Time) + 50.0f);
            const float G =
                F * (5.0f * std::cos(4.826743f * (Time + 0.13f)) + 20.0f * std::cos(2.8274336f * Time) + 50.0f);
            // One copy over u 0 .. 1 - a, the other over u g .. 1.
            const float Left[8] = {0.0f, 0.0f, 1.0f - A, 0.0f, 1.0f - A, 1.0f, 0.0f, 1.0f};
            const float Right[8] = {G, 0.0f, 1.0f, 0.0f, 1.0f, 1.0f, G, 1.0f};
            // This draw needs two sets of texture coordinates, so it goes to the device directly
            // and is counted by hand.
            Device->StateCache.Pending.PixelShader = S.Pixel(D3DPS_CrossEye);
            Device->StateCache.Pending.VertexShader = nullptr;
            Device->DrawScreenQuad3(0.0f, 0.0f, W, H, Left, Right);
            ++S.Draws;
            break;
        }
        default: break;
        }
    }
    Context.PostProcess.PassDraws += S.Draws;
}

void D3DDepthOfFieldPass(FD3DRenderContext& Context, int32_t Kind, IDirect3DSurface9* Scene)
{
    UD3DRenderDevice* Device = Context.GetDevice();
    IDirect3DDevice9* D = Device->Direct3DDevice;
    if (!D || !Scene)
        return;
    FD3DScreenPass S(*Device);
    const FD3DPostProcessSet& Set = Context.PostProcess.Level.Sets[Kind == D3DView_Night ? 1 : 0];
    S.SetTarget(0, Scene);
    Context.BindGBufferForReading();
    S.AlphaTestedBlend(true);
    S.BindTexture(4, D3DTarget_QuarterB, true);
    const FD3DSurfaceSize Size = FD3DScreenPass::SizeOf(Scene);
    const float Range = Set.FocusFar - Set.FocusNear;
    // A focus range that is empty or reversed gives 0 instead of a division by zero. Near 300 and
    // far 1800 give 150 / 1500 = 0.1 and 300 / 150 = 2.
    S.PixelConstant(0, float(Size.Height) / float(Size.Width), Range > 0.0f ? 150.0f / Range : 0.0f,
                    Set.FocusNear / 150.0f, 0.0f);
    // More peripheral blur moves the edge inwards and widens it: O falls from 0.7 at 0 to 0.05 at
    // 255, while the width grows from 0.01 to 0.36.
    const float L = float(Set.PeripheralBlur) / 255.0f;
    const float O = 0.7f - 0.65f * std::sqrt(L);
    const float EdgeWidth = 0.71f - 0.3f * L * L - O;
    S.PixelConstant(1, 0.0f, float(Set.FarBlurStrength) / 255.0f, O, EdgeWidth > 0.0f ? 1.0f / EdgeWidth : 0.0f);
    S.Quad(S.Pixel(D3DPS_DepthOfField), float(Size.Width), float(Size.Height));
    S.AlphaTestedBlend(false);
    Context.UnbindGBuffer();
    for (int32_t Sampler = 4; Sampler <= 6; ++Sampler)
        Context.RestoreSamplerFilters(Sampler);
    Context.PostProcess.PassDraws += S.Draws;
}

float D3DTrackerScale(float Distance)
{
    // Shrinks by 0.0015 per unit: 1 at distance 0, 0.7 at 200, and the floor of 0.4 from 400 on.
    return std::max(1.0f - (5.0f - 2.0f) / 2000.0f * Distance, 0.4f);
}

void D3DDrawTrackedActors(FD3DRenderContext& Context, void* Scene, int32_t Width, int32_t Height)
{
    FD3DPostProcess& Chain = Context.PostProcess;
    UD3DRenderDevice* Device = Context.GetDevice();
    if (!Device->Direct3DDevice || Chain.TrackedActors.empty() || !Chain.DrawTrackedActor)
        return;
    FD3DScreenPass S(*Device);
    Context.SetRenderPass(16);
    Context.PushState();
    for (const FD3DTrackedActor& Actor : Chain.TrackedActors)
    {
        if (Actor.Visibility <= 0.0f)
            continue;
        S.PixelConstant(0, 1.0f, 1.0f, 1.0f, 1.0f);
        const float Scale = D3DTrackerScale(Actor.Distance);
        const float Aspect = Device->AspectRatio > 0.0f ? Device->AspectRatio : 1.0f;
        // The second factor carries the aspect ratio so that the offset looks equal in both
        // directions; the last two are half a pixel as a fraction of the image.
        S.VertexConstant(0, 0.0078125f * Scale, 0.0078125f * Scale * Aspect, 0.5f / float(std::max(Width, 1)),
                         0.5f / float(std::max(Height, 1)));
        Context.SetCullMode(Actor.MirrorSign >= 0 ? 1 : 0);
        Chain.DrawTrackedActor(Context, Scene, Actor);
        ++Chain.TrackedDraws;
    }
    Context.PopState();
    // The highlights ran under pass 16, so the chain's plain pass has to be set up again before
    // the overlays are drawn.
    Context.SetRenderPass(0);
    Chain.ResetChainPass();
}

void D3DDrawDebugTiles(FD3DRenderContext& Context)
{
    UD3DRenderDevice* Device = Context.GetDevice();
    if (!Device->Direct3DDevice)
        return;
    FD3DScreenPass S(*Device);
    for (int32_t T = 1; T < 4; ++T)
        S.SetTarget(T, nullptr);
    S.SetTarget(0, Device->Targets.Surfaces[D3DSurface_FrameColor]);
    const FD3DSurfaceSize Size = FD3DScreenPass::SizeOf(Device->Targets.Surfaces[D3DSurface_FrameColor]);
    struct FTile
    {
        ED3DTarget Source;
        bool Gray;
    };
    // Eight entries fill one row of the 8x8 grid exactly. The first two sources appear twice, in
    // colour and as weighted grey.
    static constexpr FTile Tiles[] = {
        {D3DTarget_Eighth, false},     {D3DTarget_Eighth, true},     {D3DTarget_LumReduce, false},
        {D3DTarget_LumReduce, true},   {D3DTarget_Glow, false},      {D3DTarget_Remanence, false},
        {D3DTarget_AdaptedLum, false}, {D3DTarget_Exposure, false},
    };
    uint32_t Column = 0;
    for (const FTile& Tile : Tiles)
    {
        S.BindTexture(0, Tile.Source, false);
        if (Tile.Gray)
            S.PixelConstant(0, 0.3f, 0.59f, 0.11f, 0.0f);
        Device->StateCache.Pending.PixelShader = S.Pixel(Tile.Gray ? D3DPS_DrawWeightsAsGray : D3DPS_DrawColor);
        Device->StateCache.Pending.VertexShader = nullptr;
        Device->DrawGridCell(Column++, 0, 8, 8, Size.Width, Size.Height);
    }
}
