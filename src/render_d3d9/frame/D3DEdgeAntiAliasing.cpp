/*
 * Smooths the edges of the finished image with the help of the scene's own wireframe. Begin marks
 * edge pixels in the stencil with a full-screen detection quad and then sets up a pass in which
 * the scene, drawn between Begin and End, writes alpha where the marks are. SetMaterial decides
 * per material whether anything is drawn in that pass. End uses the marks and the destination
 * alpha to blend smoothed and blurred versions of the image into a spare target, copies the result
 * back and restores the state. The stencil contents must survive from Begin to End.
 */
#include "render_base/materials/ModernMaterial.h"
#include "render_d3d9/context/D3DRenderContext.h"
#include "render_d3d9/device/D3DRenderDevice.h"
#include "render_d3d9/frame/D3DScreenPass.h"
#include "render_d3d9/frame/D3DScreenPassHandlers.h"

using namespace plat::d3d9;

namespace
{
// Direct3D 9 enumeration values, kept as plain integers because the state block and the pass state
// store them that way.
constexpr int32_t CmpEqual = 3, CmpAlways = 8;
constexpr int32_t OpKeep = 1, OpReplace = 3;
constexpr int32_t CullNone = 1;
constexpr int32_t BlendDestAlpha = 7, BlendInvDestAlpha = 8;

// Fills the pending block alone, so nothing reaches the device before the next commit. One
// operation serves all three outcomes, which makes the result independent of the depth test.
void StencilOnPending(FD3DStateBlock& P, int32_t Function, int32_t Op)
{
    P.StencilRef = 255;
    P.StencilMask = 255;
    P.StencilWriteMask = 255;
    P.StencilFunc = Function;
    P.StencilFail = P.StencilZFail = P.StencilPass = Op;
}

// Goes straight to the device, past the state cache; End therefore has to call
// RestoreSamplerFilters for the samplers changed here.
void PointSampler(IDirect3DDevice9* D, DWORD Sampler)
{
    D->SetSamplerState(Sampler, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
    D->SetSamplerState(Sampler, D3DSAMP_MINFILTER, D3DTEXF_POINT);
}
} // namespace

void FD3DEdgeAntiAliasingPassHandler::Begin(FD3DRenderContext& Context)
{
    FD3DLitPassHandler::Begin(Context);
    UD3DRenderDevice* Device = Context.GetDevice();
    IDirect3DDevice9* D = Device->Direct3DDevice;
    Context.Current().LightingEnabled = 0;
    if (!D)
        return;
    // 1. A clean stencil.
    D->Clear(0, nullptr, D3DCLEAR_STENCIL, 0, 1.0f, 0);
    // 2. A plain pass that ignores depth.
    FD3DPassState& Pass = Context.Passes[0];
    CopyPassState(Pass, Context.DefaultPass);
    Context.PassCount = 1;
    // The detection quad must ignore depth, the wireframe must not: the default comparison is kept
    // here and put back once the quads are drawn.
    SavedDepthFunc = Pass.DepthFunc;
    Pass.DepthWrite = 0;
    Pass.DepthFunc = 0;
    Pass.StageCount = Pass.TexCoordCount = 1;
    Context.CommitPassState(Pass, CullNone);
    // 3. Edges of the final image into the stencil.
    FD3DScreenPass S(*Device);
    FD3DStateBlock& P = Device->StateCache.Pending;
    const FD3DSurfaceSize Size = FD3DScreenPass::SizeOf(Device->Targets.Surfaces[D3DSurface_FrameColor]);
    const float W = float(Size.Width), H = float(Size.Height);
    P.Textures[0] = Context.PostProcess.FinalTexture;
    S.PixelConstant(0, -1.0f / W, 1.0f / W, 0.0f, 0.0f);
    S.PixelConstant(2, -1.0f / H, 1.0f / H, 0.0f, 0.0f);
    S.PixelConstant(1, Context.NightVisionRequest ? 0.1f : 0.05f, 0.5f, 0.0f, 0.0f);
    PointSampler(D, 0);
    Context.SetColorWriteEnable(1, 1, 1, 1);
    P.AlphaBlend = 0;
    P.AlphaTest = 0;
    D->SetRenderState(D3DRS_TWOSIDEDSTENCILMODE, 0);
    D->SetRenderState(D3DRS_STENCILENABLE, 1);
    // Each pixel the detection shader doesn't discard becomes 255; the discarded ones keep the 0
    // of the clear above.
    StencilOnPending(P, CmpAlways, OpReplace);
    S.Quad(S.Pixel(D3DPS_AA_Detect), W, H);
    Context.SetColorWriteEnable(0, 0, 0, 0);
    // 4. Some adapters need the marks drawn once more to settle them.
    if (Device->IsNvidiaAdapter)
    {
        StencilOnPending(P, CmpEqual, OpKeep);
        S.Quad(S.Pixel(D3DPS_BlankPixelShader), W, H);
    }
    // 5-6. The scene's wireframe writes alpha into the marked pixels only.
    Context.SetStencilOp(CmpEqual, 255, 255, OpKeep, OpKeep, OpKeep, 255);
    Context.SetColorWriteEnable(1, 0, 0, 0);
    Pass.DepthFunc = SavedDepthFunc;
    Pass.Fill = 0;
    Pass.TwoSided = 1;
    Pass.PixelShader = S.Pixel(D3DPS_Edge_AA);
    GEdgeAntiAliasingActive = 1;
    Quads += S.Draws;
}

void FD3DEdgeAntiAliasingPassHandler::SetMaterial(FD3DRenderContext& Context, UMaterial* Material)
{
    // A diffuse material with bit 0 of ModernFlags set gets no pass and so draws nothing. The
    // count is written for each material, because the one before may have left it at 0.
    const auto* Diffuse = Cast<UDiffuseModernMaterial>(Material);
    Context.PassCount = Diffuse && (Diffuse->ModernFlags & 1) ? 0 : 1;
}

void FD3DEdgeAntiAliasingPassHandler::End(FD3DRenderContext& Context)
{
    UD3DRenderDevice* Device = Context.GetDevice();
    IDirect3DDevice9* D = Device->Direct3DDevice;
    if (!D)
        return;
    FD3DModeObjects& T = Device->Targets;
    FD3DScreenPass S(*Device);
    FD3DStateBlock& P = Device->StateCache.Pending;
    // 1.
    Context.SetColorWriteEnable(0, 1, 1, 1);
    FD3DPassState& Pass = Context.Passes[0];
    CopyPassState(Pass, Context.DefaultPass);
    SavedDepthFunc = Pass.DepthFunc;
    Pass.StageCount = 2;
    Pass.TexCoordCount = 4;
    Pass.Fill = 2;
    Pass.TwoSided = 1;
    Context.CommitPassState(Pass, CullNone);
    // 2. The marked pixels smoothed into the spare final target.
    IDirect3DSurface9* Frame = T.Surfaces[D3DSurface_FrameColor];
    // The spare is whichever of the two targets isn't the frame, so that the quads can sample the
    // final image without drawing into it.
    const bool FrameIsA = Frame == T.TextureSurfaces[D3DTarget_GBuffer0];
    const ED3DTarget Spare = FrameIsA ? D3DTarget_GBuffer1 : D3DTarget_GBuffer0;
    const FD3DSurfaceSize SpareSize = FD3DScreenPass::SizeOf(T.TextureSurfaces[D3DTarget_GBuffer0]);
    const FD3DSurfaceSize FrameSize = FD3DScreenPass::SizeOf(Frame);
    const float W = float(FrameSize.Width), H = float(FrameSize.Height);
    S.PixelConstant(0, 1.0f / W, 1.0f / H, 0.0f, 0.0005f);
    S.PixelConstant(1, 0.15f, 0.5f, 0.0f, 0.0f);
    PointSampler(D, 0);
    P.Textures[0] = Context.PostProcess.FinalTexture;
    S.SetTarget(0, Spare);
    D->SetDepthStencilSurface(T.Surfaces[D3DSurface_MainDepth]);
    // Smoothed * a + target * (1 - a); the blur quad swaps the factors. With a = 0.25 the first
    // leaves 0.25 smoothed + 0.75 old, and after the second the pixel is 0.75 blur + 0.0625
    // smoothed + 0.1875 old.
    P.AlphaBlend = 1;
    P.SrcBlend = BlendDestAlpha;
    P.DestBlend = BlendInvDestAlpha;
    P.AlphaTest = 0;
    D->SetRenderState(D3DRS_TWOSIDEDSTENCILMODE, 0);
    D->SetRenderState(D3DRS_STENCILENABLE, 1);
    StencilOnPending(P, CmpEqual, OpKeep);
    S.Quad(S.Pixel(D3DPS_Edge_AA_Smooth), float(SpareSize.Width), float(SpareSize.Height));
    // 3. The blur of the marked pixels, the other way round.
    PointSampler(D, 0);
    PointSampler(D, 1);
    P.Textures[0] = P.Textures[1] = Context.PostProcess.FinalTexture;
    S.PixelConstant(0, 1.0f / W, -1.0f / H, 1.0f / H, 0.0f);
    S.PixelConstant(2, -1.0f / W, -1.0f / H, 1.0f / H, 0.0f);
    S.PixelConstant(1, 0.0f, 1.0f, 0.5f, 0.0005f);
    P.SrcBlend = BlendInvDestAlpha;
    P.DestBlend = BlendDestAlpha;
    S.Quad(S.Pixel(D3DPS_AA_Blur), W, H);
    // 4. Back onto the final surface.
    S.SetTarget(0, Frame);
    // The stencil test for 255 is still pending here, so the copy touches marked pixels alone and
    // the rest of the spare target's contents stay out of the frame.
    P.Textures[0] = T.Textures[Spare];
    P.AlphaBlend = 0;
    P.StageCount = 1;
    S.Quad(S.Pixel(D3DPS_Copy), W, H);
    // 5-6.
    for (int32_t Sampler = 0; Sampler < 3; ++Sampler)
        Context.RestoreSamplerFilters(Sampler);
    Context.SetColorWriteEnable(1, 1, 1, 1);
    P.AlphaBlend = 0;
    Pass.DepthFunc = SavedDepthFunc;
    Context.CommitPassState(Pass, Context.Current().CullMode);
    D->SetRenderState(D3DRS_STENCILENABLE, 1);
    GEdgeAntiAliasingActive = 0;
    // The stencil stays switched on but passes everywhere and changes nothing, so later draws
    // aren't limited to the marked pixels.
    Context.SetStencilOp(CmpAlways, 255, 255, OpKeep, OpKeep, OpKeep, 0);
    Context.SetDepthBias(0);
    const float Zero[4] = {};
    D->SetVertexShaderConstantF(50, Zero, 1);
    Device->StateCache.Commit();
    Quads += S.Draws;
}
