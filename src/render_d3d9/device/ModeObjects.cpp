// What every mode set creates on the device and releases before the device
// goes: render targets and surfaces, shadow maps, fixed vertex buffers,
// vertex declarations and the generated luminance filters. Creation failures
// leave the slot null (users test for it); only a failed lock of a fixed
// vertex buffer fails the mode set.

#include "render_d3d9/device/D3DRenderDevice.h"

#include "platform/d3d9/Backend.h"
#include "render/scene/ShadowSlots.h"
#include "render_base/device/ScreenPlayerLink.h"
#include "render_d3d9/shaders/LuminanceFilter.h"
#include "render_d3d9/shaders/MaterialPixelShaders.h"

#include <cmath>
#include <cstring>

using namespace plat::d3d9;

// Builds and tears down the device objects that hang on the back buffer size and the shadow
// settings, with nearly all of them kept in Targets. CreateRenderTargets takes the surface it
// finds in D3DSurface_FrameColor as the back buffer, so that slot must be filled before it runs.
// CreateFixedShaders looks at the G-buffer textures to decide on deferred drawing, so it has to
// follow the targets. Both release methods first take the objects off the device through
// StateCache and only then drop the references, leaving null slots for the next mode set.
const char* const D3DTargetNames[D3DTarget_Count] = {
    "SceneHDRTarget",         "GBufferTexture0",    "GBufferTexture1", "GBufferTexture2",  "HalfColorTexture",
    "HalfDepthTexture",       "SceneColorTexture2", "QuarterTargetA",  "QuarterTargetB",   "AfterImageTargetA",
    "AfterImageTargetB",      "EighthTarget",       "GlowTarget",      "GlowTempTarget",   "RemanenceTarget",
    "RemanenceHistoryTarget", "CoronaTargetA",      "CoronaTargetC",   "CoronaTargetB",    "CoronaTargetD",
    "LumReduceTarget",        "TinyGlowTargetA",    "TinyGlowTargetB", "LumAverageTarget", "AdaptedLumTarget",
    "PrevAdaptedLumTarget",   "ExposureTexture",    "GBufferCopyTexture0", "GBufferCopyTexture1",
};

namespace
{
// Takes the slot by reference so that it can be nulled after the release. A second call on the
// same slot does nothing, which lets ReleaseRenderTargets release some surfaces by name and then
// sweep the whole array.
template <class T>
void ReleaseSlot(T*& Slot)
{
    if (Slot)
    {
        Slot->Release();
        Slot = nullptr;
    }
}

// W / n truncated toward zero, as W * (1 / n).
uint32_t Fraction(uint32_t Value, float Divisor)
{
    // 1/4, 1/8 and 1/32 are exact in a float, so only the cast rounds: 1366 with divisor 4 gives
    // 341.5 and so 341. A value smaller than the divisor gives 0.
    return uint32_t(float(Value) * (1.0f / Divisor));
}

// The pointer is a reference and moves on by three floats, so successive calls write successive
// vertices.
void PutVertex(float*& Out, float X, float Y, float Z)
{
    *Out++ = X;
    *Out++ = Y;
    *Out++ = Z;
}
} // namespace

// Writes 362 vertices: the centre, 360 rim points and the closing point. At 12 bytes each that is
// the 4344 bytes CreateFixedVertexBuffers asks for, and nothing here checks the room in Out.
void FillConeFan(float* Out)
{
    PutVertex(Out, 0.0f, 0.0f, 1.0f);
    for (int32_t Degree = 0; Degree < 360; ++Degree)
    {
        // The factor is pi / 180, degrees to radians.
        const float A = float(Degree) * 0.017453292f;
        PutVertex(Out, std::cos(A), std::sin(A), 1.0f);
    }
    // The closing point is written as exact numbers equal to those of degree 0; the cosine and
    // sine of 360 degrees could differ in the last bits and leave a crack in the fan.
    PutVertex(Out, 1.0f, 0.0f, 1.0f);
}

// Writes pairs of an outer point at radius 1 and an inner one at radius 0.5. With 36 segments of
// 10 degrees there are 37 pairs, or 74 vertices of 12 bytes, which fills the 888 bytes reserved
// for the strip. A change of the segment count needs a change of that size.
void FillRingStrip(float* Out)
{
    for (int32_t K = 0; K <= D3DRingSegments; ++K)
    {
        // The modulo brings the last K back to angle 0, so the final pair is bit for bit the first
        // one and the ring closes.
        const float B = float((K % D3DRingSegments) * 10) * 0.017453292f;
        PutVertex(Out, std::cos(B), std::sin(B), 1.0f);
        PutVertex(Out, 0.5f * std::cos(B), 0.5f * std::sin(B), 1.0f);
    }
}

// Writes four vertices of six floats, a four-float position and a texture coordinate, 96 bytes in
// all. This is the layout of D3DDecl_Position4Tex. Each corner gets the same small shift left and
// up, so the quad moves without changing its size.
void FillScreenQuad(float* Out, uint32_t Width, uint32_t Height)
{
    const float Dx = -0.5f / float(Width);
    const float Dy = 0.5f / float(Height);
    // Columns are x, y, u, v, clockwise from the top left, an order that suits a triangle fan. Y
    // runs up in clip space while v runs down the texture, hence the opposite signs.
    const float Corners[4][4] = {{-1, 1, 0, 0}, {1, 1, 1, 0}, {1, -1, 1, 1}, {-1, -1, 0, 1}};
    for (const auto& C : Corners)
    {
        *Out++ = C[0] + Dx;
        *Out++ = C[1] + Dy;
        *Out++ = 0.0f;
        *Out++ = 1.0f;
        *Out++ = C[2];
        *Out++ = C[3];
    }
}

// Everything made here is in the default pool, which Direct3D 9 wants released before a device
// reset. Failures are not returned to the caller; they show only as empty slots.
void UD3DRenderDevice::CreateRenderTargets()
{
    IDirect3DDevice9* D = Direct3DDevice;
    if (!D)
        return;
    const uint32_t W = PresentParameters.BackBufferWidth;
    const uint32_t H = PresentParameters.BackBufferHeight;
    FD3DModeObjects& T = Targets;
    // Makes a texture of one level and keeps its level 0 surface beside it. The surface slot holds
    // a reference of its own, so both slots have to be released. On failure the texture slot is
    // nulled and the surface slot is not written, so it must already be null on entry.
    auto Target = [&](ED3DTarget Slot, uint32_t Width, uint32_t Height, D3DFORMAT Format, DWORD Usage)
    {
        if (D->CreateTexture(Width, Height, 1, Usage, Format, D3DPOOL_DEFAULT, &T.Textures[Slot], nullptr) == D3D_OK &&
            T.Textures[Slot])
            T.Textures[Slot]->GetSurfaceLevel(0, &T.TextureSurfaces[Slot]);
        else
            T.Textures[Slot] = nullptr;
    };
    // Clears by binding the surface as target 0 and leaves it bound, so the frame colour must be
    // bound again after the last call. A target that could not be made is skipped.
    auto ClearTarget = [&](ED3DTarget Slot, D3DCOLOR Colour)
    {
        if (!T.TextureSurfaces[Slot])
            return;
        D->SetRenderTarget(0, T.TextureSurfaces[Slot]);
        D->Clear(0, nullptr, D3DCLEAR_TARGET, Colour, 1.0f, 0);
    };

    // 1. The deferred scene.
    Target(D3DTarget_SceneHDR, W, H, D3DFMT_A16B16G16R16F, D3DUSAGE_RENDERTARGET);
    // Bound only when its creation succeeds; otherwise the device keeps the depth surface it had.
    if (D->CreateDepthStencilSurface(W, H, D3DFMT_D24S8, D3DMULTISAMPLE_NONE, 0, 1, &T.Surfaces[D3DSurface_MainDepth],
                                     nullptr) == D3D_OK)
        D->SetDepthStencilSurface(T.Surfaces[D3DSurface_MainDepth]);
    Target(D3DTarget_GBuffer0, W, H, D3DFMT_A8R8G8B8, D3DUSAGE_RENDERTARGET);
    Target(D3DTarget_GBuffer1, W, H, D3DFMT_A8R8G8B8, D3DUSAGE_RENDERTARGET);
    Target(D3DTarget_GBuffer2, W, H, D3DFMT_G16R16F, D3DUSAGE_RENDERTARGET);
    PausePlayer();

    // 2. The frame's colour target.
    T.Surfaces[D3DSurface_BackBuffer] = T.Surfaces[D3DSurface_FrameColor];
    // The frame is then drawn into the first G-buffer texture, and EndFrameInterface copies it to
    // the back buffer. FrameColor only borrows that surface and takes no reference. If the texture
    // is missing, both slots name the back buffer and the copy is skipped, because it tests that
    // they differ.
    if ((UseLetterboxing || UseAntiAliasing) && T.TextureSurfaces[D3DTarget_GBuffer0])
        T.Surfaces[D3DSurface_FrameColor] = T.TextureSurfaces[D3DTarget_GBuffer0];
    D->SetRenderTarget(0, T.Surfaces[D3DSurface_FrameColor]);
    ResumePlayer();

    // 3. Half-size, scene copy, quarter and eighth targets.
    if (!HighDetailTransparency)
    {
        Target(D3DTarget_HalfColor, W >> 1, H >> 1, D3DFMT_A16B16G16R16F, D3DUSAGE_RENDERTARGET);
        // A DF24 texture serves both as depth buffer and as something a shader can sample, so one
        // object is enough. Without it the depth test gets a D24X8 surface and the readable depth
        // a separate R32F colour target of the same size.
        if (HasDF24)
            Target(D3DTarget_HalfDepth, W >> 1, H >> 1, D3DFMT_DF24, D3DUSAGE_DEPTHSTENCIL);
        else
        {
            D->CreateDepthStencilSurface(W >> 1, H >> 1, D3DFMT_D24X8, D3DMULTISAMPLE_NONE, 0, 1,
                                         &T.Surfaces[D3DSurface_HalfDepth], nullptr);
            Target(D3DTarget_HalfDepth, W >> 1, H >> 1, D3DFMT_R32F, D3DUSAGE_RENDERTARGET);
        }
    }
    Target(D3DTarget_SceneColor2, W, H, D3DFMT_A16B16G16R16F, D3DUSAGE_RENDERTARGET);
    if (T.TextureSurfaces[D3DTarget_SceneColor2])
    {
        // No depth surface is bound again in this method until the end of step 6.
        D->SetDepthStencilSurface(nullptr);
        ClearTarget(D3DTarget_SceneColor2, 0);
    }
    D->CreateDepthStencilSurface(W, H, D3DFMT_D16, D3DMULTISAMPLE_NONE, 0, 1, &T.Surfaces[D3DSurface_SceneDepth16],
                                 nullptr);
    Target(D3DTarget_QuarterA, Fraction(W, 4), Fraction(H, 4), D3DFMT_A16B16G16R16, D3DUSAGE_RENDERTARGET);
    Target(D3DTarget_QuarterB, Fraction(W, 4), Fraction(H, 4), D3DFMT_A16B16G16R16, D3DUSAGE_RENDERTARGET);
    Target(D3DTarget_AfterImageA, Fraction(W, 4), Fraction(H, 4), D3DFMT_A8R8G8B8, D3DUSAGE_RENDERTARGET);
    Target(D3DTarget_AfterImageB, Fraction(W, 4), Fraction(H, 4), D3DFMT_A8R8G8B8, D3DUSAGE_RENDERTARGET);
    Target(D3DTarget_Eighth, Fraction(W, 8), Fraction(H, 8), D3DFMT_A16B16G16R16, D3DUSAGE_RENDERTARGET);

    // 4. Shadow maps.
    const uint32_t S = ShadowResolution == 0 ? 128 : ShadowResolution == 1 ? 256 : 512;
    // Shadow maps are square: a ShadowResolution of 0 gives 128, 1 gives 256 and any other value
    // 512. The globals are set even if the textures below fail.
    GShadowMapWidth = int32_t(S);
    GShadowMapHeight = int32_t(S);
    // With depth texture shadows the map itself is bound as the depth buffer. Otherwise the map is
    // a colour target and the pass needs a depth surface beside it.
    const DWORD ShadowUsage = UsesDepthTextureShadows ? D3DUSAGE_DEPTHSTENCIL : D3DUSAGE_RENDERTARGET;
    for (IDirect3DTexture9*& Map : T.ShadowMapSetA)
        if (D->CreateTexture(S, S, 1, ShadowUsage, ShadowFormat, D3DPOOL_DEFAULT, &Map, nullptr) != D3D_OK)
            Map = nullptr;
    // In this one case the two sets differ: set A stays a depth texture while set B becomes an
    // R32F colour target. In the others they share usage and format.
    const bool SetBFloat = UsesDepthTextureShadows && HasHardwareShadowMaps;
    for (IDirect3DTexture9*& Map : T.ShadowMapSetB)
        if (D->CreateTexture(S, S, 1, SetBFloat ? D3DUSAGE_RENDERTARGET : ShadowUsage,
                             SetBFloat ? D3DFMT_R32F : ShadowFormat, D3DPOOL_DEFAULT, &Map, nullptr) != D3D_OK)
            Map = nullptr;
    // New shadow maps hold nothing a light drew: every slot is free.
    ResetShadowSlots();
    // The companion colour format follows the depth of the shadow format: 32 bits per pixel beside
    // a 24-bit one, 16 beside the other.
    const D3DFORMAT PassColour = ShadowFormatIs24Bit ? D3DFMT_X8R8G8B8 : D3DFMT_R5G6B5;
    // D3DSurface_ShadowPass holds whichever half of the pass the maps do not supply: a depth
    // surface when the maps are colour, a colour surface when they are depth.
    if (!UsesDepthTextureShadows)
        D->CreateDepthStencilSurface(S, S, ShadowFormatIs24Bit ? D3DFMT_D24X8 : D3DFMT_D16, D3DMULTISAMPLE_NONE, 0, 1,
                                     &T.Surfaces[D3DSurface_ShadowPass], nullptr);
    else if (AdapterIdentifier.VendorId != 0x1002)
    {
        IDirect3DTexture9* Pass = nullptr;
        // D3DFMT_NULL is a driver format for a colour target with no storage behind it, enough for
        // a pass that writes only depth. The driver is asked first, and only on adapters flagged
        // by IsNvidiaAdapter.
        const bool NullTarget = IsNvidiaAdapter && Direct3D->CheckDeviceFormat(UINT(AdapterIndex), D3DDEVTYPE_HAL,
                                                                               D3DFMT_X8R8G8B8, D3DUSAGE_RENDERTARGET,
                                                                               D3DRTYPE_SURFACE, D3DFMT_NULL) == D3D_OK;
        // The ordinary colour texture is the fallback both when the format is not offered and when
        // creating it fails.
        if (!NullTarget ||
            D->CreateTexture(S, S, 1, D3DUSAGE_RENDERTARGET, D3DFMT_NULL, D3DPOOL_DEFAULT, &Pass, nullptr) != D3D_OK)
        {
            Pass = nullptr;
            D->CreateTexture(S, S, 1, D3DUSAGE_RENDERTARGET, PassColour, D3DPOOL_DEFAULT, &Pass, nullptr);
        }
        if (Pass)
        {
            // The surface's reference keeps its parent texture alive, so the texture pointer can
            // be dropped at once and the surface slot is the sole owner.
            Pass->GetSurfaceLevel(0, &T.Surfaces[D3DSurface_ShadowPass]);
            Pass->Release();
        }
    }
    else
        D->CreateRenderTarget(1, 1, PassColour, D3DMULTISAMPLE_NONE, 0, 0, &T.Surfaces[D3DSurface_ShadowPass], nullptr);
    // The flag is the same condition that chose the format of set B above.
    T.ShadowProjectors.Compile(D, UsesDepthTextureShadows && HasHardwareShadowMaps);

    // 5. Glow, luminance and exposure targets.
    for (ED3DTarget Slot : {D3DTarget_Glow, D3DTarget_GlowTemp, D3DTarget_Remanence, D3DTarget_RemanenceHistory,
                            D3DTarget_CoronaA, D3DTarget_CoronaC, D3DTarget_CoronaB, D3DTarget_CoronaD})
        Target(Slot, Fraction(W, 8), Fraction(H, 8), D3DFMT_A16B16G16R16, D3DUSAGE_RENDERTARGET);
    // An aspect of 16 by 9 gives a target 16 texels wide and 9 high. CreateLuminanceShaders passes
    // the same pair to LuminanceKernels, so filter and target agree.
    Target(D3DTarget_LumReduce, uint32_t(AspectNumerator), uint32_t(AspectDenominator), D3DFMT_A16B16G16R16,
           D3DUSAGE_RENDERTARGET);
    Target(D3DTarget_TinyGlowA, Fraction(W, 32), Fraction(H, 32), D3DFMT_A16B16G16R16, D3DUSAGE_RENDERTARGET);
    Target(D3DTarget_TinyGlowB, Fraction(W, 32), Fraction(H, 32), D3DFMT_A16B16G16R16, D3DUSAGE_RENDERTARGET);
    Target(D3DTarget_LumAverage, 1, 1, D3DFMT_A16B16G16R16, D3DUSAGE_RENDERTARGET);
    DWORD LumUsage = D3DUSAGE_RENDERTARGET;
    if (HasR2VB)
    {
        // R2VB, rendering into a texture that is then read as a vertex stream, has no call of its
        // own in Direct3D 9: it is switched on by a code written to the point size state. The
        // textures used this way carry the DMAP usage.
        D->SetRenderState(D3DRS_POINTSIZE, R2VB_ENABLE);
        LumUsage |= D3DUSAGE_DMAP;
    }
    // One texel here is 16 bytes and one of the exposure target is 4, the sizes of the FLOAT4 and
    // FLOAT1 elements that CreateVertexDeclarations places in stream 1.
    Target(D3DTarget_AdaptedLum, 1, 1, D3DFMT_A32B32G32R32F, LumUsage);
    Target(D3DTarget_PrevAdaptedLum, 1, 1, D3DFMT_A32B32G32R32F, LumUsage);
    Target(D3DTarget_Exposure, 1, 1, D3DFMT_R32F, LumUsage);
    // Copies of the normal and albedo targets, for the pass that draws over them.
    Target(D3DTarget_GBufferCopy0, W, H, D3DFMT_A8R8G8B8, D3DUSAGE_RENDERTARGET);
    Target(D3DTarget_GBufferCopy1, W, H, D3DFMT_A8R8G8B8, D3DUSAGE_RENDERTARGET);

    // 6. First contents, then the frame's targets again.
    PausePlayer();
    D->SetDepthStencilSurface(nullptr);
    // A new render target has undefined contents, so these get known values before anything can
    // read them.
    ClearTarget(D3DTarget_Remanence, 0);
    ClearTarget(D3DTarget_RemanenceHistory, 0);
    // As an ARGB colour this is 10 / 255, about 0.039, in alpha and blue, with red and green at
    // zero.
    ClearTarget(D3DTarget_LumAverage, 0x0A00000A);
    ClearTarget(D3DTarget_PrevAdaptedLum, 0);
    ClearTarget(D3DTarget_AdaptedLum, 0);
    // Each channel is 1 / 255, about 0.004, so the single red channel starts small but not at
    // zero.
    ClearTarget(D3DTarget_Exposure, 0x01010101);
    // The clears left a 1 by 1 target bound; the frame's own colour and depth go back before
    // anything is drawn.
    D->SetRenderTarget(0, T.Surfaces[D3DSurface_FrameColor]);
    D->SetDepthStencilSurface(T.Surfaces[D3DSurface_MainDepth]);
    if (IDirect3DSurface9* Frame = T.Surfaces[D3DSurface_FrameColor])
    {
        // The size is read from the surface because the frame colour may be the G-buffer texture
        // rather than the back buffer.
        D3DSURFACE_DESC Desc;
        Frame->GetDesc(&Desc);
        RenderContext.SetViewport(0, 0, int32_t(Desc.Width), int32_t(Desc.Height));
    }

    // 7. The fixed vertex shader constants.
    const float Constants[16] = {0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 0.5f, 0.5f, 0.5f, 0.5f};
    // Fills registers c0 to c3 with 0, 1, 2 and 0.5, one value across all four components of each.
    D->SetVertexShaderConstantF(0, Constants, 4);
    for (int32_t Index = 0; Index < 2; ++Index)
        T.LightBeamShaders[Index] = FD3DLightBeamShader(D, Index, HasR2VB != 0);
    ResumePlayer();
}

// Handed to the shader set as a callback by CreateFixedShaders. The kernels depend on the back
// buffer size and the aspect, so a change of either needs the filters compiled again. They are
// kept in Targets, outside the set, and ReleaseFixedShaders releases them separately.
void UD3DRenderDevice::CreateLuminanceShaders()
{
    if (!Direct3DDevice)
        return;
    const FLuminanceKernels Kernels = LuminanceKernels(
        PresentParameters.BackBufferWidth, PresentParameters.BackBufferHeight, AspectNumerator, AspectDenominator);
    Targets.LumIterationShader = CompileLuminanceFilter(Direct3DDevice, Kernels.IterationX, Kernels.IterationY);
    Targets.LumFinalShader = CompileLuminanceFilter(Direct3DDevice, Kernels.FinalX, Kernels.FinalY);
}

void UD3DRenderDevice::CreateFixedShaders()
{
    // The material pixel shaders released with the last device come back
    // (from their cache files) with the fixed ones.
    GMaterialShaderUseZPrepass = UseZPrepass != 0;
    CompileAllMaterialShaders(Direct3DDevice);
    Targets.GeneratedFixed.Create(Direct3DDevice);
    // The shader set receives the flags as they stand now, turned from integers into booleans.
    FD3DShaderOptions Options;
    Options.HighDetailTransparency = HighDetailTransparency != 0;
    Options.UsesDepthTextureShadows = UsesDepthTextureShadows != 0;
    Options.HasHardwareShadowMaps = HasHardwareShadowMaps != 0;
    Options.HasR2VB = HasR2VB != 0;
    Targets.Shaders.Create(Direct3DDevice, Options, [this] { CreateLuminanceShaders(); });
    CreateVertexDeclarations();
    // The recording backend only logs a draw through shaders; its pictures
    // come from the fixed pipeline, so it keeps drawing with that.
    if (GD3DViewportHooks.GeneratedShaders && GetGraphicsBackend() == EGraphicsBackend::OpenGL &&
        !RenderContext.GetVertexShaderCache())
        RenderContext.UseGeneratedVertexShaders(true);
    // With the G-buffer targets and the light shaders made, the opaque world
    // goes to the G-buffer and the frame's lights shade it; without them the
    // frame colour keeps holding the scene itself.
    RenderContext.UseDeferredTargets = GetGraphicsBackend() == EGraphicsBackend::OpenGL &&
                                       Targets.Textures[D3DTarget_GBuffer0] && Targets.Textures[D3DTarget_GBuffer1] &&
                                       Targets.Textures[D3DTarget_GBuffer2] &&
                                       Targets.Shaders.Pixel[D3DPS_DS_RenderLight_FullScreen];
}

// The calls are chained with &&, so the first failed lock stops the rest and returns false, as
// does a missing device. Buffers already made stay in their slots for ReleaseRenderTargets.
bool UD3DRenderDevice::CreateFixedVertexBuffers()
{
    IDirect3DDevice9* D = Direct3DDevice;
    if (!D)
        return false;
    const uint32_t W = PresentParameters.BackBufferWidth;
    const uint32_t H = PresentParameters.BackBufferHeight;
    // Fill gets no size and must write exactly Bytes. The buffer is write-only, so it must not
    // read back what it wrote.
    auto Make = [&](ED3DFixedBuffer Slot, UINT Bytes, DWORD FVF, auto&& Fill) -> bool
    {
        if (D->CreateVertexBuffer(Bytes, D3DUSAGE_WRITEONLY, FVF, D3DPOOL_DEFAULT, &Targets.Buffers[Slot], nullptr) !=
            D3D_OK)
        {
            Targets.Buffers[Slot] = nullptr;
            return true; // a missing buffer is tested for by its users
        }
        void* Data = nullptr;
        if (Targets.Buffers[Slot]->Lock(0, Bytes, &Data, 0) != D3D_OK || !Data)
            return false;
        Fill(static_cast<float*>(Data));
        Targets.Buffers[Slot]->Unlock();
        return true;
    };
    // The sizes are vertex count times stride: 362 * 12, 74 * 12 and 4 * 24 for the quads. The two
    // luminance streams hold one zeroed element of four floats and one of a single float. An FVF
    // of 0 leaves the layout to a vertex declaration.
    return Make(D3DBuffer_ConeFan, 4344, D3DFVF_XYZ, [](float* Out) { FillConeFan(Out); }) &&
           Make(D3DBuffer_RingStrip, 888, D3DFVF_XYZ, [](float* Out) { FillRingStrip(Out); }) &&
           Make(D3DBuffer_LuminanceStream4, 16, 0, [](float* Out) { std::memset(Out, 0, 16); }) &&
           Make(D3DBuffer_LuminanceStream1, 4, 0, [](float* Out) { std::memset(Out, 0, 4); }) &&
           Make(D3DBuffer_ScreenQuad, 96, 0, [&](float* Out) { FillScreenQuad(Out, W, H); }) &&
           Make(D3DBuffer_EighthScreenQuad, 96, 0,
                [&](float* Out) { FillScreenQuad(Out, uint32_t(float(W) * 0.125f), uint32_t(float(H) * 0.125f)); });
}

// Element fields are stream, byte offset, type, method, usage and usage index. The offsets must
// match the vertices the draws supply, since Direct3D cannot check one against the other.
void UD3DRenderDevice::CreateVertexDeclarations()
{
    IDirect3DDevice9* D = Direct3DDevice;
    if (!D)
        return;
    using E = D3DVERTEXELEMENT9;
    const E Pos3{0, 0, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_POSITION, 0};
    const E PosT{0, 0, D3DDECLTYPE_FLOAT4, 0, D3DDECLUSAGE_POSITIONT, 0};
    const E Pos4{0, 0, D3DDECLTYPE_FLOAT4, 0, D3DDECLUSAGE_POSITION, 0};
    // Offset 16 follows the four position floats. The colour takes 4 bytes, so the first
    // coordinate pair after it starts at 20 and the second at 28; without a colour they start at
    // 16, 24 and 32.
    const E Colour16{0, 16, D3DDECLTYPE_D3DCOLOR, 0, D3DDECLUSAGE_COLOR, 0};
    auto Tex = [](uint16_t Offset, uint8_t Index)
    { return E{0, Offset, D3DDECLTYPE_FLOAT2, 0, D3DDECLUSAGE_TEXCOORD, Index}; };
    // Read from stream 1 as the second texture coordinate, apart from the geometry in stream 0.
    const E Lum1{1, 0, D3DDECLTYPE_FLOAT1, 0, D3DDECLUSAGE_TEXCOORD, 1};
    const E Lum4{1, 0, D3DDECLTYPE_FLOAT4, 0, D3DDECLUSAGE_TEXCOORD, 1};
    const E Normal{0, 12, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_NORMAL, 0};
    auto Make = [&](ED3DDeclaration Slot, std::initializer_list<E> Elements, const E* Extra)
    {
        std::vector<E> List(Elements);
        // Without R2VB the extra element is left out, so D3DDecl_PositionLum then has the same
        // layout as D3DDecl_Position and no second stream is needed.
        if (Extra && HasR2VB)
            List.push_back(*Extra);
        // Direct3D finds the end of the list by this marker, so it must come last, after the
        // optional element.
        List.push_back(D3DDECL_END);
        if (D->CreateVertexDeclaration(List.data(), &Targets.Declarations[Slot]) != D3D_OK)
            Targets.Declarations[Slot] = nullptr;
    };
    Make(D3DDecl_Position, {Pos3}, nullptr);
    Make(D3DDecl_ScreenPosition, {PosT}, nullptr);
    Make(D3DDecl_ScreenColorTex, {PosT, Colour16, Tex(20, 0)}, nullptr);
    Make(D3DDecl_ScreenColorTex2, {PosT, Colour16, Tex(20, 0), Tex(28, 1)}, nullptr);
    Make(D3DDecl_ScreenTex, {PosT, Tex(16, 0)}, nullptr);
    Make(D3DDecl_ScreenTex2, {PosT, Tex(16, 0), Tex(24, 1)}, nullptr);
    Make(D3DDecl_ScreenTex3, {PosT, Tex(16, 0), Tex(24, 1), Tex(32, 2)}, nullptr);
    Make(D3DDecl_PositionLum, {Pos3}, &Lum1);
    Make(D3DDecl_Position4Tex, {Pos4, Tex(16, 0)}, &Lum1);
    Make(D3DDecl_Position4TexLum4, {Pos4, Tex(16, 0)}, &Lum4);
    Make(D3DDecl_PositionNormalLum, {Pos3, Normal}, &Lum1);
}

// Works without a device too: the unbinding is skipped and the slots are still released. Calling
// it again is harmless, because every released slot is null.
void UD3DRenderDevice::ReleaseRenderTargets()
{
    IDirect3DDevice9* D = Direct3DDevice;
    FD3DModeObjects& T = Targets;
    // The capture copy is a default pool texture as well. CaptureRequested is left alone, so the
    // next PresentFrame makes a new one if a capture is still wanted.
    ReleaseSlot(CaptureTexture);
    if (D)
    {
        // Nothing the device holds may name an object released below: the
        // pending block drops every texture, shader, stream and index buffer
        // (its render states stay as they are) and is committed.
        FD3DStateBlock& P = StateCache.Pending;
        for (IDirect3DBaseTexture9*& Texture : P.Textures)
            Texture = nullptr;
        P.StageCount = 0;
        P.VertexShader = nullptr;
        P.PixelShader = nullptr;
        for (FD3DStateBlock::FStream& Stream : P.Streams)
            Stream = {};
        P.IndexBuffer = nullptr;
        P.BaseVertexIndex = 0;
        StateCache.Commit();
        StateCache.UnbindStreams();
        // Targets 1 to 3 may be set to null, but Direct3D 9 refuses that for target 0, so the back
        // buffer takes its place below.
        for (DWORD Index = 1; Index < 4; ++Index)
            D->SetRenderTarget(Index, nullptr);
        if (T.Surfaces[D3DSurface_BackBuffer])
            D->SetRenderTarget(0, T.Surfaces[D3DSurface_BackBuffer]);
        D->SetDepthStencilSurface(nullptr);
    }
    // The frame colour surface is the back buffer or a target's surface:
    // it is released as such, never on its own.
    if (T.Surfaces[D3DSurface_BackBuffer])
        T.Surfaces[D3DSurface_FrameColor] = nullptr;
    // This slot carries the reference that came in through FrameColor. If CreateRenderTargets
    // never moved it here, FrameColor was not nulled above and the next line releases it instead.
    ReleaseSlot(T.Surfaces[D3DSurface_BackBuffer]);
    ReleaseSlot(T.Surfaces[D3DSurface_FrameColor]);
    ReleaseSlot(T.Surfaces[D3DSurface_MainDepth]);
    for (IDirect3DTexture9*& Map : T.ShadowMapSetA)
        ReleaseSlot(Map);
    for (IDirect3DTexture9*& Map : T.ShadowMapSetB)
        ReleaseSlot(Map);
    ReleaseSlot(T.Surfaces[D3DSurface_ShadowPass]);
    // Picks up the surfaces not named above, such as the half-size and 16-bit depth; those already
    // released are null and are passed over.
    for (int32_t Slot = 0; Slot < D3DSurface_Count; ++Slot)
        ReleaseSlot(T.Surfaces[Slot]);
    for (int32_t Slot = 0; Slot < D3DTarget_Count; ++Slot)
    {
        // Surface and texture each hold a reference, so both must go. This is also where a first
        // G-buffer surface that served as frame colour is released, once.
        ReleaseSlot(T.TextureSurfaces[Slot]);
        ReleaseSlot(T.Textures[Slot]);
    }
    for (IDirect3DVertexBuffer9*& Buffer : T.Buffers)
        ReleaseSlot(Buffer);
}

// Also drops the light beam shaders and shadow projectors that CreateRenderTargets made, so
// releasing the targets alone would leave those alive.
void UD3DRenderDevice::ReleaseFixedShaders()
{
    ReleaseAllMaterialShaders();
    RenderContext.ResetVertexShaders();
    Targets.GeneratedFixed.Release();
    if (Direct3DDevice)
    {
        StateCache.Pending.PixelShader = nullptr;
        StateCache.Pending.VertexShader = nullptr;
        // The position declaration still exists at this point, so the commit that drops the
        // shaders names a live object; the declarations are released further down.
        StateCache.Pending.Declaration = Targets.Declarations[D3DDecl_Position];
        StateCache.Commit();
        // The declaration slot of both blocks must not outlive the objects.
        Direct3DDevice->SetVertexDeclaration(nullptr);
        // The device was set directly, past the cache, so both blocks are written by hand to agree
        // with it.
        StateCache.Pending.Declaration = nullptr;
        StateCache.Committed.Declaration = nullptr;
    }
    for (FD3DLightBeamShader& Beam : Targets.LightBeamShaders)
        Beam = FD3DLightBeamShader();
    Targets.Shaders.ReleaseVertexShaders();
    for (IDirect3DVertexDeclaration9*& Declaration : Targets.Declarations)
        ReleaseSlot(Declaration);
    Targets.Shaders.ReleasePixelShaders();
    ReleaseSlot(Targets.LumIterationShader);
    ReleaseSlot(Targets.LumFinalShader);
    Targets.ShadowProjectors.Release();
}
