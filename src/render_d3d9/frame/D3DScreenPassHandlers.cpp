#include "render_d3d9/frame/D3DScreenPassHandlers.h"

#include "render_d3d9/context/D3DRenderContext.h"
#include "render_d3d9/device/D3DRenderDevice.h"
#include "render_d3d9/frame/D3DVisionPassHandlers.h"
#include "render_d3d9/resources/D3DResources.h"

#include <algorithm>
#include <cmath>

using namespace plat::d3d9;

namespace
{
constexpr int32_t BlendOne = 2, BlendSrcAlpha = 5, BlendInvSrcAlpha = 6;
constexpr int32_t AddressWrap = 1, AddressClamp = 3, AddressBorder = 4;
constexpr int32_t ProjectedTwoComponents = 2 + D3DTexCoord_Projected;
constexpr DWORD PointSizeR2VBOff = 0x71FF0051u;
constexpr DWORD PointSizeR2VBOn = 0x71FF0011u;

void SendVertex(IDirect3DDevice9* D, UINT Register, const FMatrix& Transposed)
{
    if (D)
        D->SetVertexShaderConstantF(Register, &Transposed.M[0][0], 4);
}

// A material's texture for the level time into a stage, else the default
// material's; the stage's address modes as given. True when the texture is
// a movie frame in YUV.
bool StageTexture(FD3DRenderContext& Context, FD3DPassStage& Stage, UMaterial* Material, int32_t Address)
{
    Context.BindMaterialTexture(Stage, Material);
    if (!Stage.Texture)
        Context.BindMaterialTexture(Stage, Context.DefaultMaterial);
    Stage.AddressU = Stage.AddressV = Address;
    return Material && Stage.Texture && Stage.Texture->MovieIsYuv;
}

// Empties a sampler on the device and in the committed block.
void EmptySampler(FD3DRenderContext& Context, DWORD Sampler)
{
    UD3DRenderDevice* Device = Context.GetDevice();
    if (IDirect3DDevice9* D = Device->Direct3DDevice)
        D->SetTexture(Sampler, nullptr);
    if (Sampler < DWORD(D3DCacheSamplers))
        Device->StateCache.Committed.Textures[Sampler] = nullptr;
}

// A texture bound to a sampler directly (the commit cache told it is empty).
void BindDirect(FD3DRenderContext& Context, DWORD Sampler, IDirect3DBaseTexture9* Texture)
{
    UD3DRenderDevice* Device = Context.GetDevice();
    if (IDirect3DDevice9* D = Device->Direct3DDevice)
        D->SetTexture(Sampler, Texture);
    if (Sampler < DWORD(D3DCacheSamplers))
        Device->StateCache.Committed.Textures[Sampler] = nullptr;
}

// The filters a sampler goes back to after a point-filtered pass.
void DefaultFilters(FD3DRenderContext& Context, DWORD Sampler, bool WithMip)
{
    UD3DRenderDevice* Device = Context.GetDevice();
    IDirect3DDevice9* D = Device->Direct3DDevice;
    if (!D)
        return;
    if (WithMip)
        D->SetSamplerState(Sampler, D3DSAMP_MIPFILTER,
                           Device->MipMapping ? (Device->UseTrilinear ? D3DTEXF_LINEAR : D3DTEXF_POINT) : D3DTEXF_NONE);
    const DWORD Filter = Device->LevelOfAnisotropy > 1 ? D3DTEXF_ANISOTROPIC : D3DTEXF_LINEAR;
    D->SetSamplerState(Sampler, D3DSAMP_MAGFILTER, Filter);
    D->SetSamplerState(Sampler, D3DSAMP_MINFILTER, Filter);
}

void PointFilters(IDirect3DDevice9* D, DWORD Sampler, bool WithMip)
{
    if (!D)
        return;
    if (WithMip)
        D->SetSamplerState(Sampler, D3DSAMP_MIPFILTER, D3DTEXF_POINT);
    D->SetSamplerState(Sampler, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
    D->SetSamplerState(Sampler, D3DSAMP_MINFILTER, D3DTEXF_POINT);
}

FD3DPassState& FreshPass(FD3DRenderContext& Context)
{
    FD3DPassState& Pass = Context.Passes[0];
    CopyPassState(Pass, Context.DefaultPass);
    Context.PassCount = 1;
    return Pass;
}
} // namespace

// ---------------------------------------------------------------------------
// Handler 8: light beams.

void D3DBeamShape(const FD3DBeamLight& Beam, float Out[4])
{
    const float G = Beam.VisibleFraction, H = Beam.NearRatio;
    const float Denominator = G + H - G * H;
    const float Taper = Denominator != 0.0f ? 1.0f - (1.0f - H) * G / Denominator : 1.0f;
    const float Safe = Taper != 0.0f ? Taper : 1.0f;
    Out[0] = G * Beam.Length;
    Out[1] = 2.0f * Beam.FarWidths[0] * H / Safe;
    Out[2] = 2.0f * Beam.FarWidths[1] * H / Safe;
    Out[3] = Taper;
}

void FD3DLightBeamPassHandler::SetTransform(FD3DRenderContext& Context, int32_t Kind, const FMatrix& Matrix)
{
    FD3DPassHandler::SetTransform(Context, Kind, Matrix);
    UploadTransform(Context);
}

void FD3DLightBeamPassHandler::UploadTransform(FD3DRenderContext& Context)
{
    FD3DRenderStateRecord& R = Context.Current();
    SendVertex(Context.GetDevice()->Direct3DDevice, 4, R.WorldViewProjectionT);
}

void FD3DLightBeamPassHandler::Begin(FD3DRenderContext& Context)
{
    UD3DRenderDevice* Device = Context.GetDevice();
    Context.Current().TransformDirty = 1;
    UploadTransform(Context);
    IDirect3DDevice9* D = Device->Direct3DDevice;
    if (!D)
        return;
    D->SetTexture(D3DVERTEXTEXTURESAMPLER0, Device->Targets.Textures[D3DTarget_Exposure]);
    PointFilters(D, D3DVERTEXTEXTURESAMPLER0, false);
    if (Device->HasR2VB)
    {
        D->SetRenderState(D3DRS_POINTSIZE, PointSizeR2VBOn);
        D->SetStreamSource(1, Device->Targets.Buffers[D3DBuffer_LuminanceStream1], 0, 0);
    }
}

void FD3DLightBeamPassHandler::End(FD3DRenderContext& Context)
{
    UD3DRenderDevice* Device = Context.GetDevice();
    for (DWORD Sampler = 0; Sampler < DWORD(D3DCacheSamplers); ++Sampler)
        EmptySampler(Context, Sampler);
    Context.Current().TransformDirty = 1;
    if (IDirect3DDevice9* D = Device->Direct3DDevice)
    {
        D->SetTexture(D3DVERTEXTEXTURESAMPLER0, nullptr);
        if (Device->HasR2VB)
            D->SetRenderState(D3DRS_POINTSIZE, PointSizeR2VBOff);
    }
}

void FD3DLightBeamPassHandler::PreparePass(FD3DRenderContext& Context)
{
    UD3DRenderDevice* Device = Context.GetDevice();
    if (Device->HasR2VB)
        Device->StateCache.Pending.Declaration = Device->Targets.Declarations[D3DDecl_PositionNormalLum];
    Device->StateCache.Pending.VertexShader = Context.CurrentPassState->VertexShaderOverride;
}

void FD3DLightBeamPassHandler::SetMaterial(FD3DRenderContext& Context, UMaterial*)
{
    UD3DRenderDevice* Device = Context.GetDevice();
    IDirect3DDevice9* D = Device->Direct3DDevice;
    FD3DRenderStateRecord& R = Context.Current();
    // 1. One additive pass.
    FD3DPassState& Pass = FreshPass(Context);
    Pass.SrcBlend = BlendOne;
    Pass.DestBlend = BlendOne;
    Pass.AlphaBlend = 1;
    Pass.DepthWrite = 0;
    Pass.DepthFunc = 1;
    Pass.TwoSided = 1;
    Pass.AlphaTest = 1;
    Pass.AlphaRef = 0;
    Pass.PixelShader = nullptr;
    // 3. The shadow depth, straight onto sampler 0.
    const bool HasDepth = Beam.ShadowDepthIndex >= 0;
    if (HasDepth)
    {
        IDirect3DTexture9* Depth =
            Beam.ShadowDepthIndex < D3DShadowSetA ? Device->Targets.ShadowMapSetA[Beam.ShadowDepthIndex] : nullptr;
        BindDirect(Context, 0, Depth);
        Pass.Stages[0].Texture = nullptr;
        FD3DTexCoordEntry& Entry = Pass.TexCoords[0];
        Entry.Source = 0;
        Entry.Components = ProjectedTwoComponents;
        Entry.HasMatrix = 1;
        Entry.Matrix = R.World * Beam.ShadowProjection;
        Pass.Stages[0].AddressU = Pass.Stages[0].AddressV = AddressClamp;
    }
    else
        StageTexture(Context, Pass.Stages[0], nullptr, AddressClamp);
    // 4-6. The projected, effect, side and floor textures.
    const int32_t P = StageTexture(Context, Pass.Stages[1], Beam.Projected, AddressClamp) ? 1 : 0;
    const int32_t E = StageTexture(Context, Pass.Stages[2], Beam.Effect, AddressWrap) ? 1 : 0;
    SendVertex(D, 16, D3DTransposed(Beam.Effect ? Beam.EffectTransform : IdentityMatrix));
    Pass.StageCount = Pass.TexCoordCount = 3;
    int32_t Side = 0, Floor = 0;
    if (Beam.SideAndFloor)
    {
        Side = StageTexture(Context, Pass.Stages[3], Beam.Side, AddressWrap) ? 1 : 0;
        SendVertex(D, 20, D3DTransposed(Beam.SideTransform));
        Floor = StageTexture(Context, Pass.Stages[4], Beam.Floor, AddressWrap) ? 1 : 0;
        SendVertex(D, 24, D3DTransposed(Beam.FloorTransform));
        Pass.StageCount = Pass.TexCoordCount = 5;
    }
    // 7. The projector shader of the variant.
    const FD3DShadowProjectors& Tables = Device->Targets.ShadowProjectors;
    if (Beam.SideAndFloor)
        Pass.PixelShader = (Beam.Orthographic ? Tables.CompleteOrtho : Tables.CompleteProj)[Floor + 2 * Side + 4 * E + 8 * P];
    else
        Pass.PixelShader = (Beam.Orthographic ? Tables.BasicOrtho : Tables.BasicProj)[E + 2 * P];
    // 8-11. Shape, colour, projection and the camera in the beam's space.
    if (D)
    {
        float Shape[4];
        D3DBeamShape(Beam, Shape);
        D->SetVertexShaderConstantF(44, Shape, 1);
        const float W = Beam.Brightness * GHDRScale / 255.0f;
        const float K = float(Beam.Intensity) / 255.0f * Beam.Fade;
        const float Color[4] = {Beam.Color[0] * W * K, Beam.Color[1] * W * K, Beam.Color[2] * W * K, W * K};
        D->SetVertexShaderConstantF(46, Color, 1);
        SendVertex(D, 8, D3DTransposed(R.World * Beam.TextureProjection));
        const FVector Local = R.World.Inverted().TransformPoint(CameraPosition);
        const float Camera[4] = {Local.X, Local.Y, Local.Z, 1.0f};
        D->SetVertexShaderConstantF(47, Camera, 1);
    }
    // 12. The generated vertex shader; without it no beam draws.
    IDirect3DVertexShader9* Shader = Device->Targets.LightBeamShaders[Beam.SideAndFloor ? 1 : 0].Get();
    Device->StateCache.Pending.VertexShader = Shader;
    Pass.VertexShaderOverride = Shader;
    for (int32_t& Usage : Pass.RequiredUsage)
        Usage = 0;
    Context.PassCount = Shader ? 1 : 0;
    Beams += Context.PassCount;
}

// ---------------------------------------------------------------------------
// Handler 2: heat sources.

void FD3DHeatSourcePassHandler::Begin(FD3DRenderContext& Context)
{
    Context.Current().LightingEnabled = 0;
    FD3DPassState& Pass = FreshPass(Context);
    FD3DTexCoordEntry& Entry0 = Pass.TexCoords[0];
    Entry0.Source = D3DTexSource_CameraPosition;
    Entry0.Components = 2;
    Entry0.HasMatrix = 1;
    Entry0.Matrix = FMatrix::FromRows(FPlane(0, 0, 0, 0), FPlane(0, 0, 0, 0), FPlane(0, 0, 1, 0), FPlane(1, 1, 0, 1));
    Pass.Stages[0] = {};
    Pass.Stages[0].AddressU = Pass.Stages[0].AddressV = AddressBorder;
    UD3DRenderDevice* Device = Context.GetDevice();
    IDirect3DDevice9* D = Device->Direct3DDevice;
    for (DWORD Sampler = 0; Sampler < 2; ++Sampler)
        if (D && Device->SamplerCacheWords[Sampler] != 0xFFFFFFFFu)
        {
            D->SetSamplerState(Sampler, D3DSAMP_BORDERCOLOR, 0xFFFFFFFFu);
            Device->SamplerCacheWords[Sampler] = 0xFFFFFFFFu;
        }
    Pass.Stages[1] = Pass.Stages[0];
    Pass.TexCoords[1] = Entry0;
    Pass.TexCoords[1].Matrix =
        FMatrix::FromRows(FPlane(0, 0, 0, 0), FPlane(0, 0, 0, 0), FPlane(0, 0, 1, 0), FPlane(1, 0.5f, 0, 1));
    Pass.SrcBlend = Pass.DestBlend = BlendOne;
    Pass.AlphaBlend = 1;
    Pass.DepthWrite = 0;
    Pass.AlphaTest = 0;
    Pass.DepthFunc = 2;
    Pass.StageCount = Pass.TexCoordCount = 2;
    Pass.ConstantCount = 1;
    Pass.PixelShader = Device->Targets.Shaders.Pixel[D3DPS_HeatSource];
    for (int32_t I = 1; I < D3DMaxPasses; ++I)
        CopyPassState(Context.Passes[I], Pass);
    Context.SetColorWriteEnable(0, 0, 1, 0);
}

void FD3DHeatSourcePassHandler::SetHeatSources(FD3DRenderContext& Context, const std::vector<FD3DHeatSource>& Lights)
{
    const int32_t Count = int32_t(std::min<size_t>(Lights.size(), D3DMaxPasses));
    FD3DPassStage Falloff0;
    Context.BindMaterialTexture(Falloff0, Falloff);
    const FMatrix& View = Context.Current().View;
    for (int32_t I = 0; I < Count; ++I)
    {
        FD3DPassState& Pass = Context.Passes[I];
        const FD3DHeatSource& Light = Lights[size_t(I)];
        Pass.Stages[0].Texture = Pass.Stages[1].Texture = Falloff0.Texture;
        const float F = Light.Radius > 0.0f ? 0.5f / Light.Radius : 0.0f;
        const FVector V = View.TransformPoint(Light.Position);
        FMatrix& A = Pass.TexCoords[0].Matrix;
        A.M[1][1] = F;
        A.M[2][0] = F;
        A.M[3][0] = 0.5f - V.Z * F;
        A.M[3][1] = 0.5f - V.Y * F;
        FMatrix& B = Pass.TexCoords[1].Matrix;
        B.M[0][0] = F;
        B.M[3][0] = 0.5f - V.X * F;
        Pass.Constants[0][0] = 0.0f;
        Pass.Constants[0][1] = Light.Heat;
        Pass.Constants[0][2] = Pass.Constants[0][3] = 0.0f;
    }
    Context.PassCount = Count;
}

void FD3DHeatSourcePassHandler::SetMaterial(FD3DRenderContext&, UMaterial*)
{
    // The passes were filled by the heat-source call; the material changes nothing else.
}

void FD3DHeatSourcePassHandler::End(FD3DRenderContext& Context)
{
    Context.PassCount = 0;
    Context.SetColorWriteEnable(1, 1, 1, 1);
}

// ---------------------------------------------------------------------------
// Handler 9: stealth blend.

void FD3DStealthBlendPassHandler::SetStealth(FD3DRenderContext& Context, uint8_t AlphaByte, const FVector& A,
                                             const FVector& B)
{
    Alpha = float(AlphaByte) / 255.0f;
    const FVector Gap = A - B;
    const float Distance = std::sqrt(Gap.X * Gap.X + Gap.Y * Gap.Y + Gap.Z * Gap.Z);
    DistanceFade = Distance >= 1500.0f ? 0.0f : 1.0f - Distance * 0.00066666666f;
    float* C0 = Context.Passes[0].Constants[0];
    C0[0] = 0.5f;
    C0[1] = 0.6f;
    C0[2] = 0.5f;
    C0[3] = Alpha;
}

void FD3DStealthBlendPassHandler::SetTransform(FD3DRenderContext& Context, int32_t Kind, const FMatrix& Matrix)
{
    FD3DPassHandler::SetTransform(Context, Kind, Matrix);
    UploadTransform(Context);
}

void FD3DStealthBlendPassHandler::UploadTransform(FD3DRenderContext& Context)
{
    IDirect3DDevice9* D = Context.GetDevice()->Direct3DDevice;
    if (!D)
        return;
    const FD3DRenderStateRecord& R = Context.Current();
    const FMatrix M = R.World * R.View;
    FMatrix S = IdentityMatrix;
    S.M[0][0] = -DistanceFade * 10.0f * 0.0015625f;
    S.M[1][1] = DistanceFade * 10.0f * 0.0020833334f;
    const FMatrix Ripple = D3DTransposed(M * S);
    D->SetVertexShaderConstantF(16, &Ripple.M[0][0], 2);
    SendVertex(D, 4, D3DTransposed(M * R.Projection));
}

void FD3DStealthBlendPassHandler::Begin(FD3DRenderContext& Context)
{
    UD3DRenderDevice* Device = Context.GetDevice();
    Context.Current().TransformDirty = 1;
    UploadTransform(Context);
    const float Saved[4] = {Context.Passes[0].Constants[0][0], Context.Passes[0].Constants[0][1],
                            Context.Passes[0].Constants[0][2], Context.Passes[0].Constants[0][3]};
    FD3DPassState& Pass = FreshPass(Context);
    std::copy(Saved, Saved + 4, Pass.Constants[0]);
    Context.SetDepthBias(1);
    BindDirect(Context, 0, Device->Targets.Textures[D3DTarget_SceneHDR]);
    Pass.Stages[0] = {};
    Pass.TexCoords[0].Components = ProjectedTwoComponents;
    Pass.Stages[0].AddressU = Pass.Stages[0].AddressV = AddressClamp;
    const float W = float(std::max<uint32_t>(Device->PresentParameters.BackBufferWidth, 1));
    const float H = float(std::max<uint32_t>(Device->PresentParameters.BackBufferHeight, 1));
    const FMatrix Screen = FMatrix::FromRows(FPlane(0.5f, 0, 0, 0.5f + 0.5f / W), FPlane(0, -0.5f, 0, 0.5f + 0.5f / H), FPlane(0, 0, 1, 0),
                         FPlane(0, 0, 0, 1));
    SendVertex(Device->Direct3DDevice, 12, Screen);
    Pass.StageCount = Pass.TexCoordCount = 1;
    Pass.PixelShader = Device->Targets.Shaders.Pixel[D3DPS_StealthBlend];
    Pass.ConstantCount = 1;
    Pass.AlphaBlend = 1;
    Pass.SrcBlend = BlendSrcAlpha;
    Pass.DestBlend = BlendInvSrcAlpha;
    Pass.DepthWrite = 0;
}

void FD3DStealthBlendPassHandler::PreparePass(FD3DRenderContext& Context)
{
    UD3DRenderDevice* Device = Context.GetDevice();
    Device->StateCache.Pending.VertexShader = Device->Targets.Shaders.Vertex[D3DVS_StealthBlend];
}

void FD3DStealthBlendPassHandler::End(FD3DRenderContext& Context)
{
    EmptySampler(Context, 0);
    Context.SetDepthBias(0);
    Context.Current().TransformDirty = 1;
}

// ---------------------------------------------------------------------------
// Handler 10: the projected copy of the scene.

void FD3DProjectedCopyPassHandler::Begin(FD3DRenderContext& Context)
{
    UD3DRenderDevice* Device = Context.GetDevice();
    FD3DPassState& Pass = FreshPass(Context);
    Pass.DepthWrite = 0;
    Pass.TwoSided = 0;
    BindDirect(Context, 0, Device->Targets.Textures[D3DTarget_SceneColor2]);
    Pass.Stages[0] = {};
    Pass.Stages[0].AddressU = Pass.Stages[0].AddressV = AddressClamp;
    const float W = float(std::max<uint32_t>(Device->PresentParameters.BackBufferWidth, 1));
    const float H = float(std::max<uint32_t>(Device->PresentParameters.BackBufferHeight, 1));
    const FMatrix Mapping = FMatrix::FromRows(FPlane(0.5f, 0, 0, 0), FPlane(0, -0.5f, 0, 0), FPlane(0, 0, 0, 0),
                          FPlane(0.5f + 0.5f / W, 0.5f + 0.5f / H, 1, 1));
    FD3DTexCoordEntry& Entry = Pass.TexCoords[0];
    Entry.Source = D3DTexSource_CameraPosition;
    Entry.Components = 4 + D3DTexCoord_Projected;
    Entry.HasMatrix = 1;
    Entry.Matrix = Context.Current().Projection * Mapping;
    Pass.StageCount = Pass.TexCoordCount = 1;
    Pass.PixelShader = Device->Targets.Shaders.Pixel[D3DPS_OneTextureProjectedNoDiffuse];
    Pass.ConstantCount = 1;
    std::fill(Pass.Constants[0], Pass.Constants[0] + 4, 1.0f);
    PointFilters(Device->Direct3DDevice, 0, true);
}

void FD3DProjectedCopyPassHandler::End(FD3DRenderContext& Context)
{
    EmptySampler(Context, 0);
    DefaultFilters(Context, 0, true);
}

// ---------------------------------------------------------------------------
// Handler 16: tracked objects.

void FD3DTrackedObjectPassHandler::Begin(FD3DRenderContext& Context)
{
    FD3DLitPassHandler::Begin(Context);
    UD3DRenderDevice* Device = Context.GetDevice();
    FD3DPassState& Pass = FreshPass(Context);
    for (int32_t Stage = 0; Stage < 3; ++Stage)
        Pass.Stages[Stage] = {};
    if (IDirect3DDevice9* D = Device->Direct3DDevice)
    {
        D->SetTexture(15, Device->Targets.Textures[D3DTarget_GBuffer0]);
        PointFilters(D, 15, false);
    }
    Pass.TexCoordCount = 0;
    Pass.StageCount = 1;
    Pass.PixelShader = Device->Targets.Shaders.Pixel[D3DPS_Tracker];
    Pass.DepthWrite = 0;
    Pass.AlphaBlend = 1;
    Pass.SrcBlend = BlendSrcAlpha;
    Pass.DestBlend = BlendInvSrcAlpha;
}

void FD3DTrackedObjectPassHandler::PreparePass(FD3DRenderContext& Context)
{
    UD3DRenderDevice* Device = Context.GetDevice();
    FD3DRenderStateRecord& R = Context.Current();
    IDirect3DVertexShader9* Shader = Device->Targets.Shaders.Vertex[D3DVS_TrackedObjectEnlarger];
    if (R.TransformDirty)
        FD3DPassHandler::PreparePass(Context);
    Device->StateCache.Pending.VertexShader = Shader;
    Device->StateCache.Pending.PixelShader = Device->Targets.Shaders.Pixel[D3DPS_Tracker];
}

void FD3DTrackedObjectPassHandler::End(FD3DRenderContext& Context)
{
    if (IDirect3DDevice9* D = Context.GetDevice()->Direct3DDevice)
        D->SetTexture(15, nullptr);
    DefaultFilters(Context, 15, false);
}

void D3DSetBeamCamera(FD3DRenderContext& Context, const FVector& Location)
{
    if (auto* Beam = dynamic_cast<FD3DLightBeamPassHandler*>(Context.GetPassHandler(8)))
        Beam->CameraPosition = Location;
}

void D3DSetHeatFraction(FD3DRenderContext& Context, float Fraction)
{
    if (auto* Heat = dynamic_cast<FD3DHeatTransparencyPassHandler*>(Context.GetPassHandler(3)))
        Heat->Fraction = Fraction;
}

void D3DSetStealth(FD3DRenderContext& Context, float Alpha, const FVector& A, const FVector& B)
{
    if (auto* Stealth = dynamic_cast<FD3DStealthBlendPassHandler*>(Context.GetPassHandler(9)))
        Stealth->SetStealth(Context, uint8_t(std::clamp(Alpha, 0.0f, 255.0f)), A, B);
}

void InstallScreenPassHandlers(FD3DRenderContext& Context)
{
    Context.ReplacePassHandler(2, std::make_unique<FD3DHeatSourcePassHandler>());
    Context.ReplacePassHandler(8, std::make_unique<FD3DLightBeamPassHandler>());
    Context.ReplacePassHandler(9, std::make_unique<FD3DStealthBlendPassHandler>());
    Context.ReplacePassHandler(10, std::make_unique<FD3DProjectedCopyPassHandler>());
    Context.ReplacePassHandler(16, std::make_unique<FD3DTrackedObjectPassHandler>());
    Context.ReplacePassHandler(19, std::make_unique<FD3DEdgeAntiAliasingPassHandler>());
    InstallVisionPassHandlers(Context);
}
