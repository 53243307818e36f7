#include "render_d3d9/frame/D3DVisionPassHandlers.h"

#include "render_d3d9/context/D3DRenderContext.h"
#include "render_d3d9/device/D3DRenderDevice.h"

#include <algorithm>
#include <memory>

using namespace plat::d3d9;

namespace
{
constexpr int32_t BlendSrcAlpha = 5, BlendInvSrcAlpha = 6;

FD3DPassState& StartPass(FD3DRenderContext& Context, int32_t Lighting)
{
    Context.Current().LightingEnabled = Lighting;
    FD3DPassState& Pass = Context.Passes[0];
    CopyPassState(Pass, Context.DefaultPass);
    Context.PassCount = 1;
    return Pass;
}

void SetEntry(FD3DTexCoordEntry& Entry, int32_t Source, int32_t Components)
{
    Entry = FD3DTexCoordEntry{};
    Entry.Source = Source;
    Entry.Components = Components;
}

IDirect3DPixelShader9* Shader(FD3DRenderContext& Context, int32_t Which)
{
    return Context.GetDevice()->Targets.Shaders.Pixel[Which];
}

void SetConstant(FD3DPassState& Pass, float X, float Y, float Z, float W)
{
    Pass.Constants[0][0] = X;
    Pass.Constants[0][1] = Y;
    Pass.Constants[0][2] = Z;
    Pass.Constants[0][3] = W;
}
} // namespace

void D3DSetDepthCoordinate(FD3DPassState& Pass, int32_t K)
{
    if (K < 0 || K >= D3DPassTexCoords)
        return;
    FD3DTexCoordEntry& Entry = Pass.TexCoords[K];
    SetEntry(Entry, D3DTexSource_CameraPosition, 4);
    Entry.HasMatrix = 1;
    Entry.Matrix = FMatrix();
    for (int32_t R = 0; R < 4; ++R)
        for (int32_t C = 0; C < 4; ++C)
            Entry.Matrix.M[R][C] = 0.0f;
    Entry.Matrix.M[2][0] = Entry.Matrix.M[2][1] = Entry.Matrix.M[2][2] = 0.0002f;
    Pass.Stages[K] = {};
    Pass.StageCount = Pass.TexCoordCount = K + 1;
}

// ---------------------------------------------------------------------------
// Handler 1: thermal depth.

void FD3DThermalDepthPassHandler::Begin(FD3DRenderContext& Context)
{
    FD3DPassState& Pass = StartPass(Context, 1);
    Pass.Options[2] = Pass.Options[4] = 1;
    D3DSetDepthCoordinate(Pass, 2);
    Pass.ConstantCount = 1;
}

void FD3DThermalDepthPassHandler::SetMaterial(FD3DRenderContext& Context, UMaterial* Material)
{
    FD3DPassState& Pass = Context.Passes[0];
    SetEntry(Pass.TexCoords[0], D3DTexSource_CameraPosition, 4);
    SetEntry(Pass.TexCoords[1], D3DTexSource_CameraPosition, 4);
    Pass.Stages[0].Texture = nullptr;
    Pass.AlphaTest = Pass.AlphaBlend = 0;
    Pass.TwoSided = 0;
    Context.PassCount = 1;
    if (Material)
    {
        FillGenericBlending(Context, Pass, Material);
        D3DSetDepthCoordinate(Pass, 2);
    }
    Pass.PixelShader = Shader(Context, D3DPS_ThermalZPass);
    Pass.DepthWrite = 1;
    Pass.DepthFunc = 1;
}

void FD3DThermalDepthPassHandler::End(FD3DRenderContext& Context)
{
    Context.PassCount = 1;
}

// ---------------------------------------------------------------------------
// Handler 3: heat transparency.

void FD3DHeatTransparencyPassHandler::Begin(FD3DRenderContext& Context)
{
    FD3DPassState& Pass = StartPass(Context, 0);
    D3DSetDepthCoordinate(Pass, 1);
    Context.SetColorWriteEnable(0, 0, 1, 1);
}

void FD3DHeatTransparencyPassHandler::SetMaterial(FD3DRenderContext& Context, UMaterial* Material)
{
    FD3DPassState& Pass = Context.Passes[0];
    SetEntry(Pass.TexCoords[0], 0, 4);
    Pass.Stages[0].Texture = nullptr;
    Pass.TwoSided = Material ? 0 : 1;
    Pass.AlphaTest = 0;
    if (FillGenericBlending(Context, Pass, Material))
    {
        // A masked material lets through as much as the fraction allows.
        Pass.AlphaRef = int32_t(float(Pass.AlphaRef) * Fraction);
        Pass.PixelShader = Shader(Context, D3DPS_HeatTransparencyMasked);
    }
    else
        Pass.PixelShader = Shader(Context, D3DPS_HeatTransparencyExtra);
    if (!Material)
        Pass.TwoSided = 1;
    D3DSetDepthCoordinate(Pass, 1);
    SetConstant(Pass, 0.0f, 0.0f, 0.0f, Fraction);
    Pass.ConstantCount = 1;
    Pass.DepthWrite = 0;
    Pass.DepthFunc = 1;
    Pass.AlphaBlend = 1;
    Pass.SrcBlend = BlendSrcAlpha;
    Pass.DestBlend = BlendInvSrcAlpha;
    Context.PassCount = 1;
}

void FD3DHeatTransparencyPassHandler::End(FD3DRenderContext& Context)
{
    Context.SetColorWriteEnable(1, 1, 1, 1);
}

// ---------------------------------------------------------------------------
// Handlers 12 and 13: EMF depth and colour.

void FD3DEMFPassHandler::SetParameters(FD3DRenderContext& Context, bool Enabled, float Fraction, uint8_t InChannel)
{
    Disabled = Enabled ? 0 : 1;
    Channel = InChannel;
    const float G = std::min(std::max(Fraction, 0.0f), 1.0f);
    FD3DPassState& Pass = Context.Passes[0];
    if (Colour)
        SetConstant(Pass, 1.0f, 1.0f, 1.0f, G);
    else if (Enabled)
        SetConstant(Pass, 1.0f - G, 1.0f - G, 1.0f - G, 0.0f);
    else
        SetConstant(Pass, 0.0f, 0.0f, 0.0f, 0.0f);
}

void D3DSetEMFParameters(FD3DRenderContext& Context, int32_t Slot, bool Enabled, float Fraction, uint8_t Channel)
{
    if (auto* EMF = dynamic_cast<FD3DEMFPassHandler*>(Context.GetPassHandler(Slot)))
        EMF->SetParameters(Context, Enabled, Fraction, Channel);
}

void D3DSetPassCoordinate(FD3DRenderContext& Context, int32_t Kind, int32_t Switch, float Value)
{
    FD3DPassState& Pass = Context.Passes[0];
    Pass.TexCoords[3].Source = Kind == 1 ? 1 : D3DTexSource_CameraPosition;
    if (Switch && Kind != 1 && Kind != 2)
        SetConstant(Pass, Value, 0.7f, 0.3f, 0.0f);
    else
        SetConstant(Pass, Kind != 1 && (Switch || Kind != 0) ? 0.0f : Value, 0.0f, 1.0f, 0.0f);
}

void FD3DEMFPassHandler::Begin(FD3DRenderContext& Context)
{
    FD3DPassState& Pass = StartPass(Context, 0);
    Pass.Options[0] = 1;
    Pass.Stages[0] = {};
    SetEntry(Pass.TexCoords[0], D3DTexSource_CameraPosition, 2);
    Pass.Stages[1] = {};
    FD3DTexCoordEntry& Reflection = Pass.TexCoords[1];
    SetEntry(Reflection, D3DTexSource_CameraReflection, 2);
    Reflection.HasMatrix = 1;
    Reflection.Matrix = FMatrix::FromRows(FPlane(0.25f, 0, 0, 0), FPlane(0.25f, 0.5f, 0, 0), FPlane(0, 0, 1, 0),
                                          FPlane(0.5f, 0.5f, 0, 1));
    Pass.DepthWrite = 1;
    Pass.DepthFunc = 1;
    Pass.StageCount = Pass.TexCoordCount = 2;
    if (Colour)
    {
        Pass.AlphaBlend = 1;
        Pass.SrcBlend = BlendSrcAlpha;
        Pass.DestBlend = BlendInvSrcAlpha;
        Pass.DepthWrite = 0;
        SetEntry(Pass.TexCoords[0], 0, 2);
    }
}

void FD3DEMFPassHandler::SetMaterial(FD3DRenderContext& Context, UMaterial* Material)
{
    FD3DPassState& Pass = Context.Passes[0];
    if (Colour && Pass.Constants[0][3] == 0.0f)
    {
        // Nothing of the colour pass shows at a fraction of 0.
        Context.PassCount = 0;
        return;
    }
    Pass.AlphaTest = 0;
    Pass.AlphaBlend = Colour ? 1 : 0;
    SetEntry(Pass.TexCoords[0], Colour ? 0 : D3DTexSource_CameraPosition, 2);
    Pass.Stages[0].Texture = nullptr;
    Pass.StageCount = Pass.TexCoordCount = 2;
    Pass.ConstantCount = 1;
    if (!Material)
    {
        Pass.PixelShader = Shader(Context, D3DPS_TranspEMFNoMask);
        Context.PassCount = Colour ? 1 : 0;
    }
    else if (Colour)
    {
        const bool Masked = FillGenericBlending(Context, Pass, Material);
        if (Masked)
            Pass.AlphaRef = int32_t(float(Pass.AlphaRef) * Pass.Constants[0][3]);
        Pass.PixelShader = Shader(Context, Masked ? D3DPS_DefaultEMF : D3DPS_TranspEMFNoMask);
        Pass.StageCount = std::max(Pass.StageCount, 2);
        Pass.TexCoordCount = std::max(Pass.TexCoordCount, 2);
        Context.PassCount = 1;
    }
    else
    {
        FillGenericBlending(Context, Pass, Material);
        Pass.StageCount = std::max(Pass.StageCount, 2);
        Pass.TexCoordCount = std::max(Pass.TexCoordCount, 2);
        Pass.PixelShader = Shader(Context, D3DPS_DefaultEMF_Z);
        Pass.Constants[0][3] = 1.0f;
        Context.PassCount = 1;
    }
    // A stage 0 without a texture shows the default material.
    if (!Pass.Stages[0].Texture)
        Context.BindMaterialTexture(Pass.Stages[0], Context.DefaultMaterial);
}

void FD3DEMFPassHandler::End(FD3DRenderContext& Context)
{
    Context.PassCount = 0;
}

void InstallVisionPassHandlers(FD3DRenderContext& Context)
{
    Context.ReplacePassHandler(1, std::make_unique<FD3DThermalDepthPassHandler>());
    Context.ReplacePassHandler(3, std::make_unique<FD3DHeatTransparencyPassHandler>());
    Context.ReplacePassHandler(12, std::make_unique<FD3DEMFPassHandler>(false));
    Context.ReplacePassHandler(13, std::make_unique<FD3DEMFPassHandler>(true));
}
