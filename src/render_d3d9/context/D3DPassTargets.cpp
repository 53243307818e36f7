// The render context's pass application, clears and the switches between the
// targets of the deferred frame (G-buffer, scene colour, frame colour).

#include "render_base/materials/Texture.h"
#include "render_d3d9/context/D3DMaterialInstances.h"
#include "render_d3d9/context/D3DRenderContext.h"
#include "render_d3d9/device/D3DRenderDevice.h"
#include "render_d3d9/resources/D3DResources.h"

#include <algorithm>
#include <cmath>
#include <cstring>

using namespace plat::d3d9;

namespace
{
// Code 0 has no case of its own and falls to the default, so a pass that must cover its target
// whatever the depth holds sets DepthFunc to 0, as the full-screen passes below do.
int32_t DepthFunction(int32_t Code)
{
    switch (Code)
    {
    case 1: return 4; // less-equal
    case 2: return 3; // equal
    case 3: return 7; // greater-equal
    default: return 8; // always
    }
}

// The 2D texture is tried first and the cube texture second. The result is null for a null record
// and also for a record that has neither, and no reference is added for the caller.
IDirect3DBaseTexture9* DeviceTexture(const FD3DTexture* Record)
{
    if (!Record)
        return nullptr;
    if (Record->Texture)
        return Record->Texture;
    return Record->CubeTexture;
}
} // namespace

// ---------------------------------------------------------------------------
// Passes.

void FD3DRenderContext::CommitPassState(const FD3DPassState& Pass, int32_t CullMode)
{
    // Most of the pass goes into the pending block and reaches the device at the next commit,
    // while the destination alpha factor and the pixel constants are set on the device at once. A
    // caller that wants its own shader, textures or blending must write them to the pending block
    // after this call, or they are overwritten here.
    FD3DStateBlock& P = Device->StateCache.Pending;
    P.AlphaBlend = Pass.AlphaBlend;
    // The reference is an eight-bit value, so only the low byte is kept: 255 stays 255, while 256
    // would become 0.
    P.AlphaRef = Pass.AlphaRef & 0xFF;
    P.AlphaTest = Pass.AlphaTest;
    // The pass codes become D3DFILL_WIREFRAME (2) and D3DFILL_SOLID (3). Any other code leaves the
    // fill mode of the previous pass in the pending block.
    if (Pass.Fill == 0)
        P.FillMode = 2;
    else if (Pass.Fill == 1 || Pass.Fill == 2)
        P.FillMode = 3;
    P.DepthFunc = DepthFunction(Pass.DepthFunc);
    P.DepthWrite = Pass.DepthWrite;
    // 1 is D3DCULL_NONE. A two-sided pass overrides the caller's cull mode, which counts only for
    // one-sided passes.
    P.CullMode = Pass.TwoSided ? 1 : CullMode;
    P.SrcBlend = Pass.SrcBlend;
    P.DestBlend = Pass.DestBlend;
    // The alpha channel's destination factor is not cached: it follows the
    // colour's where the pass adds or blends over.
    if (IDirect3DDevice9* D = Device->Direct3DDevice)
    {
        // 2 is D3DBLEND_ONE and 6 is D3DBLEND_INVSRCALPHA. A purely additive pass (one, one) gets
        // one for alpha too, and other passes with these destinations get the inverse source
        // alpha. With any other destination factor the device keeps the alpha factor it had.
        if (Pass.DestBlend == 2)
            D->SetRenderState(D3DRS_DESTBLENDALPHA, Pass.SrcBlend == 2 ? 2 : 6);
        else if (Pass.DestBlend == 6)
            D->SetRenderState(D3DRS_DESTBLENDALPHA, 6);
    }
    // Two limits apply. The stage count is held to what a pass can store, and the textures written
    // are held further to the samplers the cache tracks, so neither array is overrun by a large or
    // negative count.
    const int32_t Stages = std::clamp(Pass.StageCount, 0, D3DPassStages);
    const int32_t Filled = std::min(Stages, D3DCacheSamplers);
    for (int32_t S = 0; S < Filled; ++S)
    {
        P.Textures[S] = DeviceTexture(Pass.Stages[S].Texture);
        P.Address[S][0] = Pass.Stages[S].AddressU;
        P.Address[S][1] = Pass.Stages[S].AddressV;
        P.Address[S][2] = Pass.Stages[S].AddressW;
    }
    // Samplers the pass does not use are emptied, otherwise textures of an earlier pass would stay
    // bound to them.
    std::fill(P.Textures + Filled, P.Textures + D3DCacheSamplers, nullptr);
    P.StageCount = Stages;
    const int32_t Entries = std::clamp(Pass.TexCoordCount, 0, D3DPassTexCoords);
    for (int32_t J = 0; J < Entries; ++J)
    {
        // An entry without a matrix is skipped entirely: its old matrix stays in the block and its
        // dirty bit is not raised.
        if (!Pass.TexCoords[J].HasMatrix)
            continue;
        // The matrix is stored transposed, rows for columns. Element M[3][0], for example, is read
        // at R = 0, C = 3 and lands at index 3, the last component of the first row.
        for (int32_t R = 0; R < 4; ++R)
            for (int32_t C = 0; C < 4; ++C)
                P.Matrices[J][R * 4 + C] = Pass.TexCoords[J].Matrix.M[C][R];
        // One bit per coordinate entry, added to those already set: entry 2 raises the value 4.
        // Bits raised by earlier passes are kept until something else clears them.
        P.MatrixDirty |= 1 << J;
    }
    P.PixelShader = Pass.PixelShader;
    // A pass without constants leaves c0 and up as they were. Callers that load their own c0 do so
    // after committing the pass, since a pass with constants would replace it.
    if (Pass.ConstantCount > 0)
        if (IDirect3DDevice9* D = Device->Direct3DDevice)
            D->SetPixelShaderConstantF(0, &Pass.Constants[0][0], UINT(std::min(Pass.ConstantCount, D3DPassConstants)));
}

void FD3DRenderContext::BindMaterialTexture(FD3DPassStage& Stage, UMaterial* Material)
{
    // The texture is cleared first, so each early return leaves an empty stage. The address modes
    // are not reset on those paths and keep what the stage held before.
    Stage.Texture = nullptr;
    if (!Material || !Material->IsA(UBitmapMaterial::StaticClass()))
        return;
    // The material is asked for its bitmap at the current level time, so the answer can differ
    // between frames. What comes back is checked again, because only a UTexture has the clamp
    // flags read below.
    UMaterial* Current = static_cast<UBitmapMaterial*>(Material)->GetCurrentBitmap(LevelTime, 0.0f);
    if (!Current || !Current->IsA(UTexture::StaticClass()))
        return;
    UTexture* Texture = static_cast<UTexture*>(Current);
    Stage.Texture = LookupTextureRecord(BitmapRenderResource(Texture));
    // 3 is D3DTADDRESS_CLAMP and 1 is D3DTADDRESS_WRAP.
    Stage.AddressU = Texture->ClampU ? 3 : 1;
    Stage.AddressV = Texture->ClampV ? 3 : 1;
    Stage.AddressW = 1;
    // A cube texture ignores the clamp flags of its material and wraps in both directions.
    if (Stage.Texture && Stage.Texture->CubeTexture)
        Stage.AddressU = Stage.AddressV = 1;
}

// Null means that no source is installed or that the source could not supply a shader for this
// declaration and pass. Callers have to handle both alike.
IDirect3DVertexShader9* FD3DRenderContext::FindVertexShader(FD3DVertexDeclarationRecord* Declaration,
                                                            const FD3DPassState& Pass)
{
    return VertexShaderSource ? VertexShaderSource(Declaration, Pass) : nullptr;
}

void FD3DRenderContext::UseGeneratedVertexShaders(bool On)
{
    if (!On)
    {
        // The source goes before the cache, because the installed function reaches into
        // VertexShaders and must not be callable once the cache is gone.
        VertexShaderSource = nullptr;
        VertexShaders.reset();
        return;
    }
    // An existing cache is kept, so switching on twice does not throw away shaders already made.
    // The cache receives the address of the device pointer, not the pointer's present value.
    if (!VertexShaders)
        VertexShaders = std::make_unique<FD3DVertexShaderCache>(&Device->Direct3DDevice);
    // The function captures this context and reads its current state record when it is called.
    // Lighting and fog in the key are therefore those in force at the lookup, not those at the
    // time of installation.
    VertexShaderSource = [this](FD3DVertexDeclarationRecord* Declaration, const FD3DPassState& Pass)
    {
        // Without a declaration the layout stays all zero, that is, no vertex element counts as
        // present. The size check keeps the raw copy below valid if either array changes.
        FD3DVertexLayoutPresence Layout{};
        static_assert(sizeof(Layout) == sizeof(Declaration->UsagePresent));
        if (Declaration)
            std::memcpy(Layout.data(), Declaration->UsagePresent, sizeof(Layout));
        const FD3DRenderStateRecord& R = Current();
        FD3DVertexShaderKey Key;
        // A pass and layout for which no key can be built yield no shader, and the cache is not
        // touched.
        if (!BuildVertexShaderKey(Pass, Layout, R.LightingUseDefault, R.FogOn, false, Key))
            return static_cast<IDirect3DVertexShader9*>(nullptr);
        return VertexShaders->FindOrCreate(Key);
    };
}

void FD3DRenderContext::ResetVertexShaders()
{
    // The cache is emptied but not destroyed and the source stays installed, so later lookups fill
    // it again without another call to UseGeneratedVertexShaders.
    if (VertexShaders)
        VertexShaders->Clear();
    ForgetInstanceVertexShaders();
}

// ---------------------------------------------------------------------------
// Clears and targets.

void FD3DRenderContext::ClearTargets(bool ClearColor, uint32_t Argb, bool ClearDepth, float DepthValue,
                                     bool ClearStencil, int32_t Stencil)
{
    Device->ClearBuffers(ClearColor, Argb, ClearDepth, DepthValue, ClearStencil, Stencil);
}

// Sets the viewport to the full size of a surface. A null surface, or one whose description cannot
// be read, leaves the current viewport in place, which callers rely on when a target does not
// exist.
void FD3DRenderContext::ViewportOf(IDirect3DSurface9* Surface)
{
    D3DSURFACE_DESC Desc;
    if (Surface && Surface->GetDesc(&Desc) == D3D_OK)
        SetViewport(0, 0, int32_t(Desc.Width), int32_t(Desc.Height));
}

// Direct3D 9 has target slots 0 to 3 and refuses to empty slot 0, so First has to be at least 1.
void FD3DRenderContext::UnbindTargetsFrom(int32_t First)
{
    if (IDirect3DDevice9* D = Device->Direct3DDevice)
        for (int32_t Index = 3; Index >= First; --Index)
            D->SetRenderTarget(DWORD(Index), nullptr);
}

// Records and binds one colour and one depth surface together. Without a colour target nothing
// changes at all, while a null depth surface is accepted and unbinds depth. Slots 1 to 3 are not
// touched, so a caller coming from the G-buffer has to empty them itself.
void FD3DRenderContext::BindTargetPair(IDirect3DSurface9* Target, IDirect3DSurface9* DepthSurface)
{
    IDirect3DDevice9* D = Device->Direct3DDevice;
    if (!D || !Target)
        return;
    FD3DRenderStateRecord& R = Current();
    R.RenderTarget = Target;
    R.DepthStencil = DepthSurface;
    D->SetRenderTarget(0, Target);
    D->SetDepthStencilSurface(DepthSurface);
    ViewportOf(Target);
}

void FD3DRenderContext::UnbindExtraTargets()
{
    UnbindTargetsFrom(1);
}

void FD3DRenderContext::ClearDepthTarget()
{
    IDirect3DDevice9* D = Device->Direct3DDevice;
    if (!D)
        return;
    // A clear fills every bound colour target, so slots 1 and 2 are emptied before it. The state
    // record is not updated here and the depth target stays in slot 0, so the caller must bind its
    // own target before drawing.
    D->SetRenderTarget(0, Device->Targets.TextureSurfaces[D3DTarget_GBuffer2]);
    D->SetRenderTarget(1, nullptr);
    D->SetRenderTarget(2, nullptr);
    ClearTargets(true, 0xFFFFFFFFu, false, 1.0f, false, 0);
}

void FD3DRenderContext::BindSceneColorTarget2()
{
    IDirect3DDevice9* D = Device->Direct3DDevice;
    IDirect3DSurface9* Target = Device->Targets.TextureSurfaces[D3DTarget_SceneColor2];
    if (!D || !Target)
        return;
    D->SetRenderTarget(0, Target);
    D->SetDepthStencilSurface(Device->Targets.Surfaces[D3DSurface_SceneDepth16]);
    ViewportOf(Target);
    // The clear runs once per request and only after the target and viewport are set, because a
    // clear acts on what is bound and inside the viewport.
    if (SceneColorClearRequest)
    {
        ClearTargets(true, 0x00008000u, true, 1.0f, false, 0);
        SceneColorClearRequest = 0;
    }
}

// The lit view is drawn into the scene colour target; the frame's own colour
// surface holds it only once the frame's end has brought it there. A mode
// without the scene target draws straight into the frame's colour surface.
void FD3DRenderContext::BindSceneColorTarget()
{
    IDirect3DSurface9* Scene = Device->Targets.TextureSurfaces[D3DTarget_SceneHDR];
    BindTargetPair(Scene ? Scene : Device->Targets.Surfaces[D3DSurface_FrameColor],
                   Device->Targets.Surfaces[D3DSurface_MainDepth]);
    RecordedViewportOrigin[0] = RecordedViewportOrigin[1] = 0;
}

void FD3DRenderContext::BeginGBufferSideTarget()
{
    IDirect3DDevice9* D = Device->Direct3DDevice;
    if (!D)
        return;
    // The state is pushed before any field is written, so the caller's targets stay in the saved
    // record. EndGBufferSideTarget pops it, and the two calls must be paired.
    PushState();
    UnbindTargetsFrom(1);
    // Direct3D 9 wants a depth surface at least as large as the colour target. With none bound,
    // the change of target cannot meet a mismatched pair halfway.
    D->SetDepthStencilSurface(nullptr);
    // The reference is taken after PushState, so the writes below go to the new record and not to
    // the saved one.
    FD3DRenderStateRecord& R = Current();
    R.RenderTarget = Device->Targets.TextureSurfaces[D3DTarget_GBuffer1];
    D->SetRenderTarget(0, R.RenderTarget);
    R.DepthStencil = Device->Targets.Surfaces[D3DSurface_MainDepth];
    D->SetDepthStencilSurface(R.DepthStencil);
    SetViewport(0, 0, int32_t(Device->PresentParameters.BackBufferWidth),
                int32_t(Device->PresentParameters.BackBufferHeight));
}

void FD3DRenderContext::EndGBufferSideTarget()
{
    IDirect3DDevice9* D = Device->Direct3DDevice;
    if (!D)
        return;
    UnbindTargetsFrom(1);
    // The frame's colour surface is written into the pushed record, which PopState then gives up
    // for the one saved by BeginGBufferSideTarget.
    Current().RenderTarget = Device->Targets.Surfaces[D3DSurface_FrameColor];
    D->SetRenderTarget(0, Current().RenderTarget);
    PopState();
}

void FD3DRenderContext::BindGBufferAliasTarget()
{
    BindTargetPair(Device->Targets.TextureSurfaces[D3DTarget_GBuffer1], Device->Targets.Surfaces[D3DSurface_MainDepth]);
    RecordedViewportOrigin[0] = RecordedViewportOrigin[1] = 0;
}

void FD3DRenderContext::BindFrameColorTarget()
{
    BindTargetPair(Device->Targets.Surfaces[D3DSurface_FrameColor], Device->Targets.Surfaces[D3DSurface_MainDepth]);
}

void FD3DRenderContext::BeginFlash()
{
    FlashHold = 1;
    FlashLevel = 1.0f;
}

// Only the hold is dropped. The level stays where it is, unlike in CancelFlash, which also sets it
// to zero and asks for the remanence to be cleared.
void FD3DRenderContext::ReleaseFlash()
{
    FlashHold = 0;
}

void FD3DRenderContext::CancelFlash()
{
    FlashHold = 0;
    FlashLevel = 0.0f;
    RemanenceClearPending = 1;
}

void FD3DRenderContext::BindGBufferAliasAndDepth()
{
    IDirect3DDevice9* D = Device->Direct3DDevice;
    IDirect3DSurface9* Alias = Device->Targets.TextureSurfaces[D3DTarget_GBuffer1];
    IDirect3DSurface9* Depth2 = Device->Targets.TextureSurfaces[D3DTarget_GBuffer2];
    if (!D || !Alias)
        return;
    // The depth target is cleared in slot 0 before both targets are bound for drawing. A clear
    // issued after that would turn the alias target white as well.
    D->SetRenderTarget(0, Depth2);
    ClearTargets(true, 0xFFFFFFFFu, false, 1.0f, false, 0);
    D->SetRenderTarget(0, Alias);
    Current().RenderTarget = Alias;
    D->SetRenderTarget(1, Depth2);
    ViewportOf(Alias);
}

void FD3DRenderContext::BindGBufferTargets()
{
    IDirect3DDevice9* D = Device->Direct3DDevice;
    if (!D)
        return;
    // The state record has room for slot 0 and the depth surface only. Slots 1 and 2 are bound on
    // the device alone, so whoever leaves the G-buffer has to empty them explicitly.
    FD3DRenderStateRecord& R = Current();
    R.DepthStencil = Device->Targets.Surfaces[D3DSurface_MainDepth];
    D->SetDepthStencilSurface(R.DepthStencil);
    R.RenderTarget = Device->Targets.TextureSurfaces[D3DTarget_GBuffer0];
    D->SetRenderTarget(0, R.RenderTarget);
    D->SetRenderTarget(1, Device->Targets.TextureSurfaces[D3DTarget_GBuffer1]);
    D->SetRenderTarget(2, Device->Targets.TextureSurfaces[D3DTarget_GBuffer2]);
    ViewportOf(Device->Targets.TextureSurfaces[D3DTarget_SceneHDR]);
    RecordedViewportOrigin[0] = RecordedViewportOrigin[1] = 0;
}

// It is the colour target in slot 2, the one that stores depth for shaders, that is removed. The
// main depth-stencil surface stays bound and depth testing still works.
void FD3DRenderContext::BindGBufferTargetsNoDepth()
{
    BindGBufferTargets();
    if (IDirect3DDevice9* D = Device->Direct3DDevice)
    {
        D->SetRenderTarget(2, nullptr);
        D->SetRenderTarget(3, nullptr);
    }
}

void FD3DRenderContext::BindGBufferAlbedoTarget()
{
    // BindGBufferTargets puts this same surface in slot 1, so the extra slots are emptied before
    // it goes into slot 0.
    UnbindTargetsFrom(1);
    BindTargetPair(Device->Targets.TextureSurfaces[D3DTarget_GBuffer1], Device->Targets.Surfaces[D3DSurface_MainDepth]);
    // Replaces the viewport BindTargetPair has just taken from the target with the size of the
    // scene target, where there is one.
    ViewportOf(Device->Targets.TextureSurfaces[D3DTarget_SceneHDR]);
}

void FD3DRenderContext::BindSceneColorOnly()
{
    IDirect3DDevice9* D = Device->Direct3DDevice;
    if (!D)
        return;
    // Unlike BindSceneColorTarget this has no fallback to the frame's colour surface, and it
    // empties the extra slots so that only the scene colour receives output.
    FD3DRenderStateRecord& R = Current();
    R.DepthStencil = Device->Targets.Surfaces[D3DSurface_MainDepth];
    D->SetDepthStencilSurface(R.DepthStencil);
    UnbindTargetsFrom(1);
    R.RenderTarget = Device->Targets.TextureSurfaces[D3DTarget_SceneHDR];
    D->SetRenderTarget(0, R.RenderTarget);
    ViewportOf(R.RenderTarget);
}

// A depth value over the whole G-buffer depth target, drawn with the fill
// shader; the frame's colour surface is bound again after it.
void FD3DRenderContext::FillDepthTarget(float Value)
{
    IDirect3DDevice9* D = Device->Direct3DDevice;
    if (!D)
        return;
    FD3DModeObjects& T = Device->Targets;
    // The context's own pass list is overwritten here, so a material set before this call has to
    // be set again before it is drawn.
    Passes[0] = DefaultPass;
    Passes[0].DepthFunc = 0;
    PassCount = 1;
    CommitPassState(Passes[0], 1);
    UnbindTargetsFrom(1);
    D->SetRenderTarget(0, T.TextureSurfaces[D3DTarget_GBuffer2]);
    // The shaders are written after CommitPassState, which has just stored the pass's own pixel
    // shader in the same field.
    Device->StateCache.Pending.PixelShader = T.Shaders.Pixel[D3DPS_ZExport];
    Device->StateCache.Pending.VertexShader = nullptr;
    const float C0[4] = {Value, Value, Value, Value};
    D->SetPixelShaderConstantF(0, C0, 1);
    const float W = float(Device->PresentParameters.BackBufferWidth);
    const float H = float(Device->PresentParameters.BackBufferHeight);
    SetViewport(0, 0, int32_t(W), int32_t(H));
    Device->DrawScreenQuad(0.0f, 0.0f, W, H);
    // The frame's colour surface is bound on the device only. The state record was not changed in
    // this method and still names the target it had on entry.
    D->SetRenderTarget(0, T.Surfaces[D3DSurface_FrameColor]);
    SetViewport(0, 0, int32_t(W), int32_t(H));
}

// The transparency of a low-detail frame is drawn at half size: the depth is
// brought down first (the nearest of four texels), then the half-size colour
// target is cleared to no coverage and its alpha keeps what shows through.
void FD3DRenderContext::BeginHalfSizePass()
{
    IDirect3DDevice9* D = Device->Direct3DDevice;
    if (!D)
        return;
    FD3DModeObjects& T = Device->Targets;
    Passes[0] = DefaultPass;
    Passes[0].TwoSided = 1;
    Passes[0].StageCount = 1;
    Passes[0].TexCoordCount = 1;
    Passes[0].DepthFunc = 0;
    Passes[0].DepthWrite = 1;
    PassCount = 1;
    D->SetRenderState(D3DRS_STENCILENABLE, 0);
    CommitPassState(Passes[0], Current().CullMode);
    // Committing the pass emptied the textures, since its stages hold none, so the full-size depth
    // is put into sampler 0 only now.
    FD3DStateBlock& P = Device->StateCache.Pending;
    P.Textures[0] = T.Textures[D3DTarget_GBuffer2];
    P.StageCount = 1;
    const float W = float(std::max<UINT>(Device->PresentParameters.BackBufferWidth, 1));
    const float H = float(std::max<UINT>(Device->PresentParameters.BackBufferHeight, 1));
    // Offsets of half a full-size texel to each side, which reach the four texels around a
    // half-size sample. At a width of 1280 they are -0.5/1280 and 0.5/1280.
    const float C0[4] = {-0.5f / W, 0.5f / W, -0.5f / H, 0.5f / H};
    D->SetPixelShaderConstantF(0, C0, 1);
    D->SetDepthStencilSurface(nullptr);
    FD3DRenderStateRecord& R = Current();
    IDirect3DSurface9* HalfColor = T.TextureSurfaces[D3DTarget_HalfColor];
    IDirect3DSurface9* HalfDepthLevel = nullptr;
    // With DF24 the half-size depth texture is itself the depth-stencil surface: colour writes are
    // off and the colour target only fills slot 0. Without it the depth is written as colour into
    // the texture's top level, with a separate half-size depth surface bound beside it.
    if (Device->HasDF24)
    {
        D->SetRenderState(D3DRS_COLORWRITEENABLE, 0);
        R.RenderTarget = HalfColor;
        D->SetRenderTarget(0, HalfColor);
        R.DepthStencil = T.TextureSurfaces[D3DTarget_HalfDepth];
    }
    else
    {
        // GetSurfaceLevel adds a reference, which is held over the draw and released after the
        // colour target has taken slot 0 again.
        if (T.Textures[D3DTarget_HalfDepth])
            T.Textures[D3DTarget_HalfDepth]->GetSurfaceLevel(0, &HalfDepthLevel);
        R.RenderTarget = nullptr;
        D->SetRenderTarget(0, HalfDepthLevel);
        R.DepthStencil = T.Surfaces[D3DSurface_HalfDepth];
    }
    D->SetDepthStencilSurface(R.DepthStencil);
    ViewportOf(HalfColor);
    D->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_POINT);
    D->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
    P.PixelShader = T.Shaders.Pixel[D3DPS_Div4_ZAndSceneExport];
    P.VertexShader = nullptr;
    // The description starts at zero, so without a half-size colour target the quad has no area.
    D3DSURFACE_DESC Desc{};
    if (HalfColor)
        HalfColor->GetDesc(&Desc);
    Device->DrawScreenQuad(0.0f, 0.0f, float(Desc.Width), float(Desc.Height));
    RestoreSamplerFilters(0);
    // From here alpha collects what shows through: each blended layer multiplies the stored alpha
    // by one minus its own. Starting at 1, two layers of alpha 0.5 leave 0.5 and then 0.25. This
    // is set after the depth quad so that only the transparency uses it.
    D->SetRenderState(D3DRS_SEPARATEALPHABLENDENABLE, 1);
    D->SetRenderState(D3DRS_SRCBLENDALPHA, D3DBLEND_ZERO);
    D->SetRenderState(D3DRS_DESTBLENDALPHA, D3DBLEND_INVSRCALPHA);
    R.RenderTarget = HalfColor;
    D->SetRenderTarget(0, HalfColor);
    if (HalfDepthLevel)
        HalfDepthLevel->Release();
    else if (Device->HasDF24)
        D->SetRenderState(D3DRS_COLORWRITEENABLE, 15);
    // Opaque black stands for no coverage, as alpha 1 lets the whole scene through. Depth is left
    // out of the clear because it holds the values just brought down.
    ClearTargets(true, 0xFF000000u, false, 1.0f, false, 0);
    ViewportOf(HalfColor);
}

// The half-size transparency brought up over the scene colour target: the
// upsample picks the half-size texel whose depth matches the full one, and
// the scene shows through by the alpha left in the half-size target.
void FD3DRenderContext::CompositeHalfSizePass()
{
    IDirect3DDevice9* D = Device->Direct3DDevice;
    if (!D)
        return;
    FD3DModeObjects& T = Device->Targets;
    // The separate alpha factors set by BeginHalfSizePass are switched off first, so the composite
    // blends with a single pair of factors.
    D->SetRenderState(D3DRS_SEPARATEALPHABLENDENABLE, 0);
    D->SetRenderState(D3DRS_STENCILENABLE, 0);
    Passes[0] = DefaultPass;
    Passes[0].TwoSided = 1;
    Passes[0].StageCount = 4;
    Passes[0].TexCoordCount = 1;
    Passes[0].DepthFunc = 0;
    Passes[0].DepthWrite = 0;
    PassCount = 1;
    CommitPassState(Passes[0], Current().CullMode);
    FD3DStateBlock& P = Device->StateCache.Pending;
    P.StageCount = 4;
    D->SetDepthStencilSurface(nullptr);
    FD3DRenderStateRecord& R = Current();
    R.RenderTarget = T.TextureSurfaces[D3DTarget_SceneHDR];
    R.DepthStencil = T.Surfaces[D3DSurface_MainDepth];
    D->SetRenderTarget(0, R.RenderTarget);
    D->SetDepthStencilSurface(R.DepthStencil);
    D->SetRenderTarget(1, nullptr);
    ViewportOf(R.RenderTarget);
    // Sampler 0 reads the full-size depth, sampler 1 the half-size depth and sampler 2 the
    // half-size colour. The order must match what the shader expects.
    const int32_t Samplers[3] = {D3DTarget_GBuffer2, D3DTarget_HalfDepth, D3DTarget_HalfColor};
    for (int32_t S = 0; S < 3; ++S)
    {
        P.Textures[S] = T.Textures[Samplers[S]];
        D->SetSamplerState(DWORD(S), D3DSAMP_MINFILTER, D3DTEXF_POINT);
        D->SetSamplerState(DWORD(S), D3DSAMP_MAGFILTER, D3DTEXF_POINT);
    }
    P.Textures[3] = nullptr;
    const int32_t Wi = int32_t(Device->PresentParameters.BackBufferWidth);
    const int32_t Hi = int32_t(Device->PresentParameters.BackBufferHeight);
    // At least 1, so that the divisions below stay finite for a back buffer of zero size.
    const float W = float(std::max(Wi, 1)), H = float(std::max(Hi, 1));
    const float C0[4] = {0.1f, float(Wi / 2) + 0.005f, float(Hi / 2) + 0.005f, 1.001f};
    // One half-size texel to each side, in texture coordinates: at a width of 1280 the half-size
    // target is 640 wide, and 2/1280 equals 1/640.
    const float C1[4] = {-2.0f / W, 2.0f / W, -2.0f / H, 2.0f / H};
    D->SetPixelShaderConstantF(0, C0, 1);
    D->SetPixelShaderConstantF(1, C1, 1);
    P.PixelShader = T.Shaders.Pixel[D3DPS_Div4_FinalMix];
    P.VertexShader = nullptr;
    // The result is the half-size colour plus the scene times the half-size alpha. An untouched
    // texel (black, alpha 1) leaves the scene as it is, and alpha 0 replaces it. These follow the
    // commit because the default pass would overwrite them.
    P.AlphaBlend = 1;
    P.SrcBlend = D3DBLEND_ONE;
    P.DestBlend = D3DBLEND_SRCALPHA;
    // Over the whole scene target; the coordinates span the half-size one.
    Device->DrawScreenQuad(0.0f, 0.0f, W, H);
    for (int32_t S = 0; S < 4; ++S)
        RestoreSamplerFilters(S);
}

void FD3DRenderContext::BeginScreenEffects()
{
    // EndScreenEffects tests the same two conditions. They must not change between the calls, or a
    // half-size pass would be opened without being composited, or the reverse.
    if (UseDeferredTargets && Device->Targets.Textures[D3DTarget_HalfColor])
        BeginHalfSizePass();
}

void FD3DRenderContext::EndScreenEffects()
{
    if (UseDeferredTargets && Device->Targets.Textures[D3DTarget_HalfColor])
        CompositeHalfSizePass();
}

// ---------------------------------------------------------------------------

float QuantizeQuarter(float X)
{
    // The upper limit of 0.75 keeps the result between 0 and 3.
    const float Clamped = std::clamp(X, 0.0f, 0.75f);
    // The factors amount to four, and adding a half before the floor rounds to the nearest step:
    // 0.3 gives 1.2, then 1.7, then 1, while 0.4 gives 1.6, then 2.1, then 2.
    return std::floor(Clamped * 4.0f / 3.0f * 3.0f + 0.5f);
}

float RoundLog2(float X)
{
    // Rounds the exponent, not the value: 5 has a logarithm of about 2.32 and gives 2, while 6 has
    // about 2.58 and gives 3. X must be greater than zero, as zero gives minus infinity.
    return std::floor(std::log2(X) + 0.5f);
}

// ---------------------------------------------------------------------------
// Passes that read the G-buffer, and the stencil alpha pass.

float GEdgeOffsetX = 0.0f;
// Together with GEdgeOffsetX this is a shift in pixels, which BeginStencilAlphaPass scales by two
// over the back buffer's size. Zero means no shift.
float GEdgeOffsetY = 0.0f;

void FD3DRenderContext::RestoreSamplerFilters(int32_t Sampler)
{
    IDirect3DDevice9* D = Device->Direct3DDevice;
    if (!D)
        return;
    // Puts back the filters that follow from the device's settings after a pass has set point
    // sampling directly. Address modes are not restored.
    const DWORD Filter = Device->LevelOfAnisotropy > 1 ? D3DTEXF_ANISOTROPIC : D3DTEXF_LINEAR;
    const DWORD MipFilter = !Device->MipMapping ? D3DTEXF_NONE : Device->UseTrilinear ? D3DTEXF_LINEAR : D3DTEXF_POINT;
    D->SetSamplerState(DWORD(Sampler), D3DSAMP_MIPFILTER, MipFilter);
    D->SetSamplerState(DWORD(Sampler), D3DSAMP_MAGFILTER, Filter);
    D->SetSamplerState(DWORD(Sampler), D3DSAMP_MINFILTER, Filter);
}

void FD3DRenderContext::BindGBufferForReading()
{
    IDirect3DDevice9* D = Device->Direct3DDevice;
    if (!D)
        return;
    // The first, second and fourth values are divisors below and must not be zero.
    const float A = GBufferProjection[0], B = GBufferProjection[1], Cv = GBufferProjection[2],
                Dv = GBufferProjection[3];
    // Taken as scale (c8) and offset (c9), the pair turns a 0..1 coordinate u into (2u - 1) / A
    // and a depth d into (d - Cv) / Dv. With A = 2, u = 0.75 gives 0.75 - 0.5 = 0.25.
    const float C8[4] = {2.0f / A, 2.0f / B, 0.0f, 1.0f / Dv};
    const float C9[4] = {-1.0f / A, -1.0f / B, 1.0f, -Cv / Dv};
    D->SetPixelShaderConstantF(8, C8, 1);
    D->SetPixelShaderConstantF(9, C9, 1);
    FMatrix T;
    // Transposed for the four registers c12 to c15, as the coordinate matrices are in
    // CommitPassState.
    for (int32_t R = 0; R < 4; ++R)
        for (int32_t C = 0; C < 4; ++C)
            T.M[R][C] = GBufferMatrix.M[C][R];
    D->SetPixelShaderConstantF(12, &T.M[0][0], 4);
    const int32_t Targets[3] = {D3DTarget_GBuffer0, D3DTarget_GBuffer1, D3DTarget_GBuffer2};
    for (int32_t I = 0; I < 3; ++I)
    {
        // Samplers are given out downwards: G-buffer target 0 goes to 15, target 1 to 14 and
        // target 2 to 13. UnbindGBuffer depends on this range.
        const DWORD Sampler = DWORD(15 - I);
        D->SetTexture(Sampler, Device->Targets.Textures[Targets[I]]);
        D->SetSamplerState(Sampler, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
        D->SetSamplerState(Sampler, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
        // Point sampling keeps each read to a single texel. Filtering would mix the stored values
        // of neighbouring surfaces at their edges.
        D->SetSamplerState(Sampler, D3DSAMP_MIPFILTER, D3DTEXF_POINT);
        D->SetSamplerState(Sampler, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
        D->SetSamplerState(Sampler, D3DSAMP_MINFILTER, D3DTEXF_POINT);
    }
}

void FD3DRenderContext::UnbindGBuffer()
{
    IDirect3DDevice9* D = Device->Direct3DDevice;
    if (!D)
        return;
    // The textures must leave the samplers before the same surfaces are drawn into again, since
    // Direct3D 9 does not define reading a texture that is also the current target.
    for (int32_t Sampler = 13; Sampler <= 15; ++Sampler)
    {
        D->SetTexture(DWORD(Sampler), nullptr);
        RestoreSamplerFilters(Sampler);
    }
    // Clears the pixel constants c17 to c20 and c29 to c32, four registers each.
    const float Zero[4][4] = {};
    D->SetPixelShaderConstantF(17, &Zero[0][0], 4);
    D->SetPixelShaderConstantF(29, &Zero[0][0], 4);
}

int32_t FD3DRenderContext::BeginStencilAlphaPass()
{
    IDirect3DDevice9* D = Device->Direct3DDevice;
    // The depth bias, the colour mask and the stencil test set here all stay on after the return,
    // so the caller has to undo them once its draws are done.
    SetDepthBias(10);
    if (D)
    {
        const float C0[4] = {1.0f, 0.0f, 0.0f, 0.5f};
        D->SetPixelShaderConstantF(0, C0, 1);
        const float Width = float(std::max<UINT>(Device->PresentParameters.BackBufferWidth, 1));
        const float Height = float(std::max<UINT>(Device->PresentParameters.BackBufferHeight, 1));
        // A pixel is 2 / size wide in clip space, which spans -1 to 1. An offset of 0.5 at a width
        // of 1280 becomes 1/1280.
        const float EdgeAA[4] = {2.0f * GEdgeOffsetX / Width, 2.0f * GEdgeOffsetY / Height, 0.0f, 0.5f};
        D->SetVertexShaderConstantF(50, EdgeAA, 1);
    }
    SetColorWriteEnable(1, 0, 0, 0);
    if (D)
    {
        D->SetRenderState(D3DRS_TWOSIDEDSTENCILMODE, 0);
        D->SetRenderState(D3DRS_STENCILENABLE, 1);
    }
    FD3DStateBlock& P = Device->StateCache.Pending;
    // 3 is D3DCMP_EQUAL and the operations are all D3DSTENCILOP_KEEP (1). Only pixels whose
    // stencil is exactly 255 are drawn, and the stencil itself is never changed; the reference is
    // also the return value.
    P.StencilFunc = 3;
    P.StencilRef = 0xFF;
    P.StencilMask = 0xFF;
    P.StencilWriteMask = 0xFF;
    P.StencilFail = P.StencilZFail = P.StencilPass = 1;
    return 255;
}

void FD3DRenderContext::BindExposureSampler(int32_t Exposure)
{
    IDirect3DDevice9* D = Device->Direct3DDevice;
    if (!D)
        return;
    // Without the exposure the level's own texture for the level time is bound.
    IDirect3DBaseTexture9* Bound = Device->Targets.Textures[D3DTarget_Exposure];
    // The exposure is adapted by the frame passes over the deferred targets;
    // a frame drawn forward-lit without them is shown as drawn (exposure 1).
    // Over the deferred targets the scene's light passes have read the
    // adapted exposure by the time the scene lets the sampler go: what is
    // drawn over the frame afterwards (the canvas, the menus' letters) is
    // shown as drawn too.
    if (Exposure != 0 ? !UseDeferredTargets : UseDeferredTargets)
        if (IDirect3DSurface9* Surface = Device->Targets.TextureSurfaces[D3DTarget_Exposure])
            D->ColorFill(Surface, nullptr, 0xFFFFFFFFu);
    // A level without a texture of its own keeps the exposure: sampling
    // nothing would read zero and draw every simple material black.
    if (!Exposure)
    {
        // The stage is a local carrier for the texture lookup. Its address modes are not used, and
        // a material that yields no texture leaves the exposure bound.
        FD3DPassStage Stage;
        BindMaterialTexture(Stage, LevelExposureTexture);
        if (IDirect3DBaseTexture9* Level = DeviceTexture(Stage.Texture))
            Bound = Level;
    }
    D->SetTexture(12, Bound);
    D->SetSamplerState(12, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
    D->SetSamplerState(12, D3DSAMP_MINFILTER, D3DTEXF_POINT);
}

// ---------------------------------------------------------------------------
// Shadow maps.

namespace
{
// The reference GetSurfaceLevel adds is dropped at once, so callers must not release the result
// and may use it only while the texture lives. A null texture or a failed call gives null.
IDirect3DSurface9* TopLevelOf(IDirect3DTexture9* Texture)
{
    IDirect3DSurface9* Surface = nullptr;
    if (Texture && Texture->GetSurfaceLevel(0, &Surface) == D3D_OK && Surface)
        Surface->Release(); // the texture keeps it
    return Surface;
}
} // namespace

void FD3DRenderContext::BindShadowMapTarget(bool SecondSet)
{
    IDirect3DDevice9* D = Device->Direct3DDevice;
    if (!D)
        return;
    FD3DModeObjects& T = Device->Targets;
    IDirect3DSurface9* PassSurface = T.Surfaces[D3DSurface_ShadowPass];
    const FD3DShadowFrame& F = ShadowFrame;
    const bool DepthTextures = Device->UsesDepthTextureShadows != 0;
    IDirect3DSurface9* Target = nullptr;
    IDirect3DSurface9* DepthSurface = nullptr;
    DWORD Colour = 15;
    if (SecondSet)
    {
        // The flag is raised before the index is checked, so it is set even when no map is bound.
        // FinishShadowMapTarget lowers it.
        ShadowTargetBound = 1;
        if (F.SetB < 0 || F.SetB >= D3DShadowSetB)
            return;
        IDirect3DSurface9* Map = TopLevelOf(T.ShadowMapSetB[F.SetB]);
        if (!DepthTextures)
        {
            // Without depth textures the map is an ordinary colour target and the shared pass
            // surface serves as its depth.
            Target = Map;
            DepthSurface = PassSurface;
        }
        else if (!Device->HasHardwareShadowMaps)
        {
            // The map is the depth surface here. Direct3D 9 still needs a colour target, so the
            // pass surface fills the slot with colour writes off.
            Target = PassSurface;
            DepthSurface = Map;
            Colour = 0;
        }
        else
        {
            Target = Map;
            // The first set's map supplies the depth while the second set's map takes the colour.
            // An index outside the first set falls back to map 0.
            DepthSurface = TopLevelOf(T.ShadowMapSetA[F.SetA >= 0 && F.SetA < D3DShadowSetA ? F.SetA : 0]);
        }
    }
    else
    {
        // Only -1 is read as map 0; any other index out of range leaves the targets unchanged.
        const int32_t A = F.SetA == -1 ? 0 : F.SetA;
        if (A < 0 || A >= D3DShadowSetA)
            return;
        IDirect3DSurface9* Map = TopLevelOf(T.ShadowMapSetA[A]);
        Target = DepthTextures ? PassSurface : Map;
        DepthSurface = DepthTextures ? Map : PassSurface;
        Colour = DepthTextures ? 0 : 15;
    }
    if (!Target)
        return;
    FD3DRenderStateRecord& R = Current();
    R.RenderTarget = Target;
    R.DepthStencil = DepthSurface;
    D->SetRenderTarget(0, Target);
    D->SetDepthStencilSurface(DepthSurface);
    D->SetRenderState(D3DRS_COLORWRITEENABLE, Colour);
    SetViewport(0, 0, F.ViewportSize, F.ViewportSize);

    const bool CopyFromSetB = !SecondSet && F.SetB >= 0 && F.SetB < D3DShadowSetB;
    if (!CopyFromSetB)
    {
        // White and depth 1.0 are the farthest values, so an empty map casts no shadow. Stencil is
        // cleared only when there is a depth surface to hold it.
        ClearTargets(true, 0xFFFFFFFFu, true, 1.0f, DepthSurface != nullptr, 0);
        return;
    }
    // The first set starts from the second set's map of the light.
    SetStencilOp(8, 0, 0, 3, 3, 3, 0);
    // A local pass is used, so the context's own Passes and PassCount survive the copy.
    FD3DPassState Copy = DefaultPass;
    Copy.DepthFunc = 0;
    Copy.PixelShader = T.Shaders.Pixel[D3DPS_Copy];
    CommitPassState(Copy, 1);
    Device->StateCache.Pending.VertexShader = nullptr;
    D->SetTexture(0, T.ShadowMapSetB[F.SetB]);
    D->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_POINT);
    D->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
    Device->DrawScreenQuad(0.0f, 0.0f, float(F.CopySize), float(F.CopySize));
    RestoreSamplerFilters(0);
}

void FD3DRenderContext::FinishShadowMapTarget()
{
    // Follows the drawing of the second set. With hardware shadow maps only the colour side
    // changes: the pass surface replaces the map, colour writes stop and the depth surface bound
    // earlier stays. Otherwise the first set's map is bound, starting from a copy of the second
    // set's map if its index is valid.
    ShadowTargetBound = 0;
    IDirect3DDevice9* D = Device->Direct3DDevice;
    if (D && Device->UsesDepthTextureShadows && Device->HasHardwareShadowMaps)
    {
        IDirect3DSurface9* PassSurface = Device->Targets.Surfaces[D3DSurface_ShadowPass];
        Current().RenderTarget = PassSurface;
        D->SetRenderTarget(0, PassSurface);
        D->SetRenderState(D3DRS_COLORWRITEENABLE, 0);
        SetViewport(0, 0, ShadowFrame.MapSize, ShadowFrame.MapSize);
        return;
    }
    BindShadowMapTarget(false);
}
