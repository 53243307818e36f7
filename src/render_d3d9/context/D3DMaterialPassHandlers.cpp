/*
 * Pass handlers that decide how a material is drawn in each kind of pass. Begin sets up templates
 * and device states, SetMaterial fills Context.Passes[0] for one material, and End puts device
 * states back, so Begin and End must pair up. SetMaterial usually advances the material to the
 * level time, looks beneath its modifiers and picks shaders by what it finds: modern materials
 * mostly go through ApplyMaterialShader, others use fixed shaders. A PassCount of 0 tells the
 * context to draw nothing for the material. InstallMaterialPassHandlers puts the handlers into
 * their numbered slots.
 */
#include "render_d3d9/context/D3DMaterialPassHandlers.h"

#include "render/scene/LightInfo.h"
#include "render_base/materials/Material.h"
#include "render_base/materials/ModernMaterial.h"
#include "render_base/materials/Texture.h"
#include "render_d3d9/context/D3DMaterialInstances.h"
#include "render_d3d9/context/D3DRenderContext.h"
#include "render_d3d9/device/D3DRenderDevice.h"
#include "render_d3d9/resources/D3DResources.h"

#include <algorithm>
#include <cmath>
#include <memory>

using namespace plat::d3d9;

namespace
{
// Bit 1 of a constant material's flags hides it from the lit passes.
constexpr uint32_t ConstantFlag_Hidden = 2;

// The context must have a render device, which is dereferenced unchecked. The Direct3D device
// inside it may be null, and users of this result allow for that.
IDirect3DDevice9* DeviceOf(FD3DRenderContext& Context)
{
    return Context.GetDevice()->Direct3DDevice;
}

// Acts on the device at once and not through Pass, so a value set here lasts across materials
// until something sets it again.
void SetRenderState(FD3DRenderContext& Context, D3DRENDERSTATETYPE State, DWORD Value)
{
    if (IDirect3DDevice9* D = DeviceOf(Context))
        D->SetRenderState(State, Value);
}

IDirect3DPixelShader9* Fixed(FD3DRenderContext& Context, int32_t Which)
{
    return Context.GetDevice()->Targets.Shaders.Pixel[Which];
}

IDirect3DPixelShader9* GeneratedFixed(FD3DRenderContext& Context, int32_t Which)
{
    return Context.GetDevice()->Targets.GeneratedFixed.Shaders[Which];
}

// Fills one register only; the caller must also raise ConstantCount to cover it.
void SetConstant(FD3DPassState& Pass, int32_t Index, float X, float Y, float Z, float W)
{
    Pass.Constants[Index][0] = X;
    Pass.Constants[Index][1] = Y;
    Pass.Constants[Index][2] = Z;
    Pass.Constants[Index][3] = W;
}

// Maps bytes to the range 0 to 1, alpha included: 255 becomes 1.0 and 51 becomes 0.2.
void SetColorConstant(FD3DPassState& Pass, int32_t Index, FColor Color)
{
    SetConstant(Pass, Index, float(Color.R) / 255.0f, float(Color.G) / 255.0f, float(Color.B) / 255.0f,
                float(Color.A) / 255.0f);
}

// The material to draw (the level's default in place of none), advanced to
// the level time.
UMaterial* Advance(FD3DRenderContext& Context, UMaterial* Material, bool HonourUseMaterials)
{
    // With HonourUseMaterials set, switching materials off in the context replaces even a valid
    // material. The default may itself be null, and then null is returned.
    if (!Material || (HonourUseMaterials && !Context.GetUseMaterials()))
        Material = Context.DefaultMaterial;
    if (Material)
        Material->PrepareForTime(Context.LevelTime);
    return Material;
}

// The material's generated shader instance, built on first use.
FD3DMaterialShaderInstance* InstanceFor(FD3DRenderContext& Context, UModernMaterial& Material)
{
    if (FD3DMaterialShaderInstance* Instance = MaterialShaderInstanceOf(Material))
        return Instance;
    // Null when there is no device or no shader class, so callers need a fallback.
    return BuildMaterialShaderInstance(Material, DeviceOf(Context));
}

// A bitmap's own drawing flags: bit 0 masked, bit 1 alpha-blended, bit 2 two-sided.
uint32_t BitmapFlags(UBitmapMaterial* Bitmap)
{
    // Bitmaps that are not a UTexture carry no such flags and count as plain opaque.
    return Bitmap->IsA(UTexture::StaticClass()) ? static_cast<UTexture*>(Bitmap)->TextureFlags : 0u;
}

void NoStages(FD3DPassState& Pass)
{
    // Stage 0's texture pointer is cleared along with the counts, so no earlier texture lingers in
    // the pass.
    Pass.StageCount = 0;
    Pass.TexCoordCount = 0;
    Pass.Stages[0].Texture = nullptr;
}

// Coordinate entry of a basic modern material's first coordinate set (two
// components; a matrix only when the set has transforms).
void BasicCoordinates(FD3DRenderContext& Context, UBasicModernMaterial& Basic, FD3DTexCoordEntry& Entry)
{
    Entry = FD3DTexCoordEntry{};
    if (Basic.CoordinateSets.Num() > 0)
        BuildTexCoordStage(Basic.CoordinateSets[0], Entry, Context.Current().View, Context.LevelTime);
    // Set after BuildTexCoordStage so that it overrides whatever count that call chose. A material
    // without coordinate sets gets the default entry, also with two components.
    Entry.Components = 2;
}
// The draw state a material under the modifiers answers through Get, and
// the modifiers on the way collected.
template <class S>
bool DrawStateThroughModifiers(UMaterial* Material, FD3DModifierRecord& Modifiers, float Time, S& Out,
                               bool (UMaterial::*Get)(S&))
{
    // Modifiers are collected only after the bottom material has answered. A refusal leaves the
    // record fresh, so the caller can try the next kind of material with the same one.
    UMaterial* Bottom = BottomOfModifiers(Material);
    if (!Bottom || !(Bottom->*Get)(Out))
        return false;
    CollectModifiers(Material, Modifiers, Time);
    return true;
}

// Its blend kind picks the blend factors (0 opaque; 1 alpha; 2 additive;
// 3 alpha-additive); one stage of its texture on vertex set 0.
void FillParticlePass(FD3DRenderContext& Context, FD3DPassState& Pass, const FParticleDrawState& Particle)
{
    // Direct3D blend values: 1 is zero, 2 one, 5 source alpha and 6 inverse source alpha. Kind 3
    // therefore adds the source scaled by its alpha.
    static const int32_t Factors[4][2] = {{2, 1}, {5, 6}, {2, 2}, {5, 2}};
    // Keeps the table index in range: a kind of 7 is treated as 3 and -1 as 0.
    const int32_t Kind = std::clamp(Particle.BlendKind, 0, 3);
    Pass.SrcBlend = Factors[Kind][0];
    Pass.DestBlend = Factors[Kind][1];
    Pass.AlphaBlend = Kind != 0 ? 1 : 0;
    Pass.DepthWrite = Particle.DepthWrite ? 1 : 0;
    Pass.DepthFunc = Particle.DepthTest ? 1 : 0;
    Pass.TwoSided = Particle.TwoSided ? 1 : 0;
    Pass.AlphaTest = Particle.AlphaTest ? 1 : 0;
    Pass.AlphaRef = Particle.AlphaReference;
    Pass.Fill = Particle.Wireframe ? 0 : 2;
    Pass.PixelShader = Fixed(Context, D3DPS_ParticleMaterial);
    // Options 0 to 2 ask the vertex shader for the view position, normal and tangent, which are
    // not requested for particles.
    Pass.Options[0] = Pass.Options[1] = Pass.Options[2] = Pass.Options[4] = 0;
    Pass.Options[3] = 1;
    Pass.ConstantCount = 0;
    Pass.Stages[0] = FD3DPassStage{};
    // A null texture, or an object that is not a UMaterial, leaves stage 0 empty although it is
    // still counted.
    if (auto* Texture = Cast<UMaterial>(Particle.Texture))
        Context.BindMaterialTexture(Pass.Stages[0], Texture);
    Pass.TexCoords[0] = FD3DTexCoordEntry{};
    Pass.TexCoords[0].Source = 0;
    Pass.StageCount = Pass.TexCoordCount = 1;
}

// Runs the generic filler on the projector's base material: the base's cut
// comes first (stage 0 and entry 0); a masked base keeps it for the shader
// in MaskStage and entry 1 and answers true.
bool FillProjectorBase(FD3DRenderContext& Context, FD3DPassState& Pass, const FProjectorDrawState& Projector,
                       int32_t MaskStage)
{
    Pass.Stages[0] = FD3DPassStage{};
    Pass.TexCoords[0] = FD3DTexCoordEntry{};
    if (!FillGenericBlending(Context, Pass, Projector.BaseMaterial))
        return false;
    // Saved now because the callers go on to overwrite stage 0 and entry 0 with the projected
    // image and its coordinates.
    Pass.Stages[MaskStage] = Pass.Stages[0];
    Pass.TexCoords[1] = Pass.TexCoords[0];
    return true;
}

// A projector thrown over lit geometry (its blend kind: 1 darkens what lies
// under it by its colour, 2 adds its light). False: nothing to throw.
bool FillLitProjectorPass(FD3DRenderContext& Context, FD3DPassState& Pass, const FProjectorDrawState& Projector)
{
    if (!Projector.HasTextureSet)
        return false;
    // Runs before the state below is set, because the generic filler writes blending and depth
    // state into Pass that a projector must override.
    const bool Masked = FillProjectorBase(Context, Pass, Projector, 1);
    if (Masked && (Projector.Flags & 0x20))
        Pass.TexCoords[1].Source = 1; // set 0 holds the projected coordinates
    Pass.StageCount = Pass.TexCoordCount = Masked ? 2 : 1;
    // Bit 6 of the flags, so 0x40 makes the projector two-sided.
    Pass.TwoSided = (Projector.Flags >> 6) & 1;
    Pass.DepthWrite = 0;
    Pass.AlphaBlend = 1;
    Pass.ConstantCount = 0;
    if (Projector.BlendKind == 2)
    {
        Pass.SrcBlend = D3DBLEND_ONE;
        Pass.DestBlend = D3DBLEND_ONE;
        Pass.PixelShader = Context.GetDevice()->Targets.Shaders.SurfaceShader(Masked ? 15 : 14);
        // The image is authored for the unscaled frame: back to the
        // exposure's scale.
        const float Scale = GHDRScale * 43.47826f;
        // A GHDRScale of 0.023 gives a factor of about 1; the image brightens in proportion to the
        // exposure scale.
        SetConstant(Pass, 0, Scale, Scale, Scale, 1.0f);
        Pass.ConstantCount = 1;
    }
    else
    {
        // Zero and source colour multiply the frame by the image: a frame value of 0.8 under an
        // image value of 0.5 becomes 0.4, and white changes nothing.
        Pass.SrcBlend = D3DBLEND_ZERO;
        Pass.DestBlend = D3DBLEND_SRCCOLOR;
        Pass.PixelShader = Context.GetDevice()->Targets.Shaders.SurfaceShader(Masked ? 13 : 12);
    }
    // Replaces the base's own coordinates, which FillProjectorBase has already copied to entry 1
    // where they are needed.
    FillProjectorCoordinates(Pass.TexCoords[0], Projector, Context.Current().View);
    Pass.Stages[0] = FD3DPassStage{};
    if (Projector.Textures[0])
        Context.BindMaterialTexture(Pass.Stages[0], Projector.Textures[0]);
    return true;
}
} // namespace

// ---------------------------------------------------------------------------
// 0 and 17: lit materials.

void FD3DLitMaterialPassHandler::SetMaterial(FD3DRenderContext& Context, UMaterial* Material)
{
    FD3DPassState& Pass = Context.Passes[0];
    // Starting from the template drops whatever the previous material left in the pass. PassCount
    // is set again too, as a hidden material leaves it at 0.
    CopyPassState(Pass, Context.LitPass);
    Context.PassCount = 1;
    const FD3DRenderStateRecord& Record = Context.Current();
    // This branch returns before the material is looked at, so neither its modifiers nor the
    // Opaque switch has any effect here.
    if (Record.LightingOverride)
    {
        // Everything drawn in one texture, or in grey without one.
        if (Record.OverrideTexture)
        {
            Pass.Stages[0] = FD3DPassStage{};
            Pass.Stages[0].Texture = Record.OverrideTexture;
            Pass.TexCoords[0] = FD3DTexCoordEntry{};
            // The override texture is laid out by vertex set 1, while an ordinary bitmap takes its
            // coordinates from FillTexCoordEntry.
            Pass.TexCoords[0].Source = 1;
            Pass.PixelShader = Fixed(Context, D3DPS_OneTexture);
            Pass.StageCount = Pass.TexCoordCount = 1;
        }
        else
        {
            Pass.PixelShader = Fixed(Context, D3DPS_ConstantColor);
            SetConstant(Pass, 0, 0.5f, 0.5f, 0.5f, 0.5f);
            Pass.ConstantCount = 1;
            NoStages(Pass);
        }
        Pass.Options[3] = 1;
        return;
    }

    Material = Advance(Context, Material, true);
    FD3DModifierRecord Modifiers = FreshModifierRecord();
    const float Time = Context.LevelTime;
    // The kinds are tried in a fixed order: modern, particle, projector, bitmap, constant. The
    // first match decides, and the modifiers it collects are applied at the end.
    if (UModernMaterial* Modern = FindMaterialThroughModifiers<UModernMaterial>(Material, &Modifiers, Time))
    {
        if (FD3DMaterialShaderInstance* Instance = InstanceFor(Context, *Modern))
        {
            ApplyMaterialShader(false, *Instance, Context, Pass);
            // Undoes the blending a translucent shader class has just switched on. The return that
            // follows skips the modifier steps below, so a modern material with an instance is
            // drawn by its own shader settings alone.
            if (Opaque)
                Pass.AlphaBlend = Pass.AlphaTest = 0;
            return;
        }
        // No shader class: the blank shader stands in, and the modifiers below still apply.
        Pass.TwoSided = int32_t(Modern->ModernFlags & 1);
        Pass.PixelShader = Fixed(Context, D3DPS_BlankPixelShader);
    }
    else if (FParticleDrawState Particle;
             DrawStateThroughModifiers(Material, Modifiers, Time, Particle, &UMaterial::GetParticleDrawState))
        FillParticlePass(Context, Pass, Particle);
    else if (FProjectorDrawState Projector;
             DrawStateThroughModifiers(Material, Modifiers, Time, Projector, &UMaterial::GetProjectorDrawState))
    {
        if (!FillLitProjectorPass(Context, Pass, Projector))
        {
            Context.PassCount = 0;
            return;
        }
    }
    else if (UBitmapMaterial* Bitmap = FindMaterialThroughModifiers<UBitmapMaterial>(Material, &Modifiers, Time))
    {
        const uint32_t Flags = BitmapFlags(Bitmap);
        // Under a colour modifier the bitmap's own blending is left out, because
        // ApplyModifierBlending sets it further down.
        if (!Modifiers.ColorSeen)
        {
            if (Flags & 1)
            {
                // A masked bitmap normally replaces what lies behind it. An opacity modifier makes
                // the texels that survive the alpha test blend as well.
                const bool Blended = Modifiers.OpacitySeen != 0;
                Pass.SrcBlend = Blended ? 5 : 2;
                Pass.DestBlend = Blended ? 6 : 1;
                Pass.AlphaBlend = Blended ? 1 : 0;
                Pass.DepthWrite = 1;
                Pass.DepthFunc = 1;
                Pass.AlphaTest = 1;
                // Roughly half of the 0 to 255 alpha range.
                Pass.AlphaRef = 127;
            }
            else if (Flags & 2)
            {
                Pass.SrcBlend = 5;
                Pass.DestBlend = 6;
                Pass.AlphaBlend = 1;
                // Blended bitmaps leave the depth alone, so surfaces drawn later behind them are
                // not rejected.
                Pass.DepthWrite = 0;
                Pass.DepthFunc = 1;
                Pass.AlphaTest = 1;
                Pass.AlphaRef = 0;
            }
        }
        Pass.TwoSided = (Flags & 4) ? 1 : 0;
        Pass.Stages[0] = FD3DPassStage{};
        Context.BindMaterialTexture(Pass.Stages[0], Bitmap);
        Pass.TexCoords[0] = FD3DTexCoordEntry{};
        // Brings in the coordinate changes of the modifiers above the bitmap. If they project the
        // texture, the shader must be the projected variant too.
        FillTexCoordEntry(Pass.TexCoords[0], Modifiers, Record.View);
        Pass.PixelShader = Fixed(Context, Modifiers.Projected ? D3DPS_OneTextureProjected : D3DPS_OneTexture);
        Pass.Options[3] = 1;
        Pass.StageCount = Pass.TexCoordCount = 1;
    }
    else if (UConstantMaterial* Constant =
                 FindMaterialThroughModifiers<UConstantMaterial>(Material, &Modifiers, Time))
    {
        // Hidden constants are skipped by setting the pass count to 0, before any shader is
        // chosen.
        if (Constant->ConstantFlags & ConstantFlag_Hidden)
        {
            Context.PassCount = 0;
            return;
        }
        Pass.PixelShader = Fixed(Context, D3DPS_ConstantColor);
        SetColorConstant(Pass, 0, Constant->GetColor(Time));
        Pass.ConstantCount = 1;
        NoStages(Pass);
    }
    else
    {
        // Nothing this handler knows: drawn in a colour no material has.
        Pass.PixelShader = Fixed(Context, D3DPS_ConstantColor);
        // Pink, to make unsupported materials stand out.
        SetConstant(Pass, 0, 1.0f, 0.0f, 0.5f, 1.0f);
        Pass.ConstantCount = 1;
        NoStages(Pass);
    }

    // The order counts: the colour modifier sets blending first, the final blend adjusts the
    // result, and Opaque has the last word.
    if (Modifiers.ColorSeen)
        ApplyModifierBlending(Pass, Modifiers);
    if (Modifiers.FinalBlendSeen)
    {
        const int32_t AskedBlend = Modifiers.FinalBlendFlag;
        // With factors one and zero, blending would still replace the frame, so a requested blend
        // turns them into alpha blending. Other factors are kept: an additive particle with 2 and
        // 2 stays additive.
        if (AskedBlend && Pass.SrcBlend == 2 && Pass.DestBlend == 1)
        {
            Pass.SrcBlend = 5;
            Pass.DestBlend = 6;
        }
        // The modifier can only add blending or two-sidedness; with OR, a 0 never switches off
        // what the material asked for.
        Pass.AlphaBlend |= AskedBlend;
        Pass.TwoSided |= Modifiers.TwoSided;
    }
    // Comes last so that neither the material nor its modifiers can bring blending back in the
    // opaque pass.
    if (Opaque)
        Pass.AlphaBlend = Pass.AlphaTest = 0;
}

// ---------------------------------------------------------------------------
// 18: emissive materials.

void FD3DEmissivePassHandler::SetMaterial(FD3DRenderContext& Context, UMaterial* Material)
{
    FD3DPassState& Pass = Context.Passes[0];
    CopyPassState(Pass, Context.LitPass);
    Context.PassCount = 1;
    // False here means the context's switch for materials is ignored; only a missing material
    // falls back to the default.
    Material = Advance(Context, Material, false);
    // The null record means modifiers are looked through but not collected, so they do not alter
    // the emissive pass.
    UEmissiveModernMaterial* Emissive =
        FindMaterialThroughModifiers<UEmissiveModernMaterial>(Material, nullptr, Context.LevelTime);
    FD3DMaterialShaderInstance* Instance = Emissive ? InstanceFor(Context, *Emissive) : nullptr;
    // Materials that are not emissive, or have no shader class, are left out of this pass
    // altogether.
    if (!Instance)
    {
        Context.PassCount = 0;
        return;
    }
    ApplyMaterialShader(false, *Instance, Context, Pass);
}

// ---------------------------------------------------------------------------
// 4, 6, 7: depth only.

void FD3DDepthOnlyPassHandler::Begin(FD3DRenderContext& Context)
{
    FD3DPassState& Pass = Context.Passes[0];
    CopyPassState(Pass, Context.DefaultPass);
    Context.PassCount = 1;
    Pass.DepthWrite = 1;
    Pass.DepthFunc = 1;
    Pass.AlphaBlend = 0;
    Pass.AlphaTest = 0;
    Pass.AlphaRef = 127;
    Pass.Stages[0].Texture = nullptr;
    Pass.PixelShader = nullptr;
    // Colour writes stay off for the whole pass, until End turns them on again.
    SetRenderState(Context, D3DRS_COLORWRITEENABLE, 0);
}

void FD3DDepthOnlyPassHandler::SetMaterial(FD3DRenderContext& Context, UMaterial* Material)
{
    // No template is copied per material here, unlike in the lit handler, so fields the previous
    // material may have changed are reset one by one.
    FD3DPassState& Pass = Context.Passes[0];
    Context.PassCount = 1;
    Pass.TexCoords[0] = FD3DTexCoordEntry{};
    Pass.Stages[0].Texture = nullptr;
    Pass.AlphaTest = 0;
    // The filler turns depth writes off for a material that must not fill
    // the depth (a projector over a surface); the next one writes again.
    Pass.DepthWrite = 1;
    // Sets AlphaTest for a cut-out material. No material at all counts as solid.
    if (Material)
        FillGenericBlending(Context, Pass, Material);
    // A solid surface needs no texture or constants. A cut-out one that writes depth goes on to
    // the textured branch, and one that does not is skipped with a pass count of 0.
    if (!Pass.AlphaTest)
    {
        Pass.PixelShader = Fixed(Context, D3DPS_BlankPixelShader);
        Pass.VertexShaderOverride = Context.GetDevice()->Targets.Shaders.Vertex[D3DVS_Invalid];
        NoStages(Pass);
        Pass.ConstantCount = 0;
    }
    else if (Pass.DepthWrite)
    {
        // Cut-out texels leave holes in the depth too.
        const bool Projected = (Pass.TexCoords[0].Components & D3DTexCoord_Projected) != 0;
        // FillGenericBlending marks projected coordinates with a bit in Components; the shader
        // variant has to agree with it.
        Pass.PixelShader =
            Fixed(Context, Projected ? D3DPS_OneTextureProjectedNoDiffuse : D3DPS_OneTextureNoDiffuse);
        SetConstant(Pass, 0, 0.5f, 0.5f, 0.5f, 1.0f);
        Pass.ConstantCount = 1;
        Pass.StageCount = Pass.TexCoordCount = 1;
        // Clears the override that a solid material before this one left in the shared pass.
        Pass.VertexShaderOverride = nullptr;
    }
    else
        Context.PassCount = 0;
}

void FD3DDepthOnlyPassHandler::End(FD3DRenderContext& Context)
{
    // The last material may have set the count to 0, so it is put back to 1.
    Context.PassCount = 1;
    SetRenderState(Context, D3DRS_COLORWRITEENABLE, 15);
}

// Colour is needed when shadows are not kept in depth textures, or when this is a hardware shadow
// pass on a device with hardware shadow maps. In the remaining case depth alone is enough.
bool FD3DShadowDepthPassHandler::WritesColor(FD3DRenderContext& Context)
{
    const UD3DRenderDevice* Device = Context.GetDevice();
    return !Device->UsesDepthTextureShadows || (Context.HardwareShadowPass && Device->HasHardwareShadowMaps);
}

void FD3DShadowDepthPassHandler::Begin(FD3DRenderContext& Context)
{
    FD3DDepthOnlyPassHandler::Begin(Context);
    // Has to follow the base Begin, which switches colour writes off.
    SetRenderState(Context, D3DRS_COLORWRITEENABLE, WritesColor(Context) ? 15 : 0);
}

void FD3DShadowDepthPassHandler::SetMaterial(FD3DRenderContext& Context, UMaterial* Material)
{
    // The base decides whether the material is drawn and whether it is cut out; the code below
    // reads this from PassCount and AlphaTest and only swaps the shaders.
    FD3DDepthOnlyPassHandler::SetMaterial(Context, Material);
    if (Context.PassCount == 0 || !WritesColor(Context))
        return;
    FD3DPassState& Pass = Context.Passes[0];
    const bool Masked = Pass.AlphaTest != 0;
    // Directional lights take the orthographic shaders. Other lights, and a pass without a current
    // light, take the ordinary ones.
    const bool Ortho = Context.CurrentLight && Context.CurrentLight->Kind == LK_Directional;
    Pass.PixelShader = Fixed(Context, Ortho ? (Masked ? D3DPS_ZfillingOrtho_Masked : D3DPS_ZfillingOrtho)
                                            : (Masked ? D3DPS_Zfilling_Masked : D3DPS_Zfilling));
    if (Masked)
        Pass.TexCoordCount = 1;
    // The base gives solid surfaces the D3DVS_Invalid override, which must go because these pixel
    // shaders need real vertex output. Options[0] asks for the view position.
    Pass.VertexShaderOverride = nullptr;
    Pass.Options[0] = 1;
}

void FD3DParaboloidDepthPassHandler::Begin(FD3DRenderContext& Context)
{
    FD3DDepthOnlyPassHandler::Begin(Context);
    // Colour is written here in all cases, without the device test the shadow depth handler makes.
    SetRenderState(Context, D3DRS_COLORWRITEENABLE, 15);
}

void FD3DParaboloidDepthPassHandler::SetMaterial(FD3DRenderContext& Context, UMaterial* Material)
{
    // Same scheme as the shadow depth handler: the base sorts the material, then the shaders are
    // swapped and the solid-surface vertex override is removed.
    FD3DDepthOnlyPassHandler::SetMaterial(Context, Material);
    if (Context.PassCount == 0)
        return;
    FD3DPassState& Pass = Context.Passes[0];
    const bool Masked = Pass.AlphaTest != 0;
    Pass.PixelShader = Fixed(Context, Masked ? D3DPS_ZfillingParaboloid_Masked : D3DPS_ZfillingParaboloid);
    if (Masked)
        Pass.TexCoordCount = 1;
    Pass.VertexShaderOverride = nullptr;
    Pass.Options[0] = 1;
}

// Chooses the shaders for every draw, but uploads the transform and light constants only when the
// transform is marked dirty.
void FD3DParaboloidDepthPassHandler::PreparePass(FD3DRenderContext& Context)
{
    UD3DRenderDevice* Device = Context.GetDevice();
    FD3DStateCache& Cache = Device->StateCache;
    FD3DRenderStateRecord& R = Context.Current();
    const FD3DPassState& Pass = *Context.CurrentPassState;

    if (FD3DVertexShaderCache* Shaders = Context.GetVertexShaderCache())
    {
        FD3DVertexLayoutPresence Layout{};
        // The layout comes from the bound vertex declaration, so the shader reads just what the
        // mesh supplies. Without a declaration every usage counts as absent.
        if (R.Declaration)
            for (size_t U = 0; U < Layout.size(); ++U)
                Layout[U] = R.Declaration->UsagePresent[U];
        FD3DVertexShaderKey Key;
        IDirect3DVertexShader9* Shader = nullptr;
        if (BuildVertexShaderKey(Pass, Layout, R.LightingUseDefault, R.FogOn, true, Key))
            Shader = Shaders->FindOrCreate(Key);
        if (Shader)
            Cache.Pending.VertexShader = Shader;
        else
        {
            // No key or no compiled shader: the D3DVS_Invalid shader goes with the handler's
            // fallback pixel shader, so the two are replaced together.
            Cache.Pending.VertexShader = Device->Targets.Shaders.Vertex[D3DVS_Invalid];
            Cache.Pending.PixelShader = GetFallbackPixelShader(Context);
        }
    }
    else
    {
        // No generated shaders: the fixed-function pipeline draws.
        Cache.Pending.VertexShader = nullptr;
        Cache.Pending.PixelShader = nullptr;
    }

    // A change of light or of paraboloid face reaches the constants below only if TransformDirty
    // is set as well.
    if (!R.TransformDirty)
        return;
    // 1 for the first face and -1 for the second. It goes into the last component of register 48
    // and also picks the cull mode, 1 or 0.
    const float Side = Context.SecondFace ? -1.0f : 1.0f;
    if (IDirect3DDevice9* D = Device->Direct3DDevice)
    {
        // Copies four registers, 4 to 7, straight from the matrix, so its 16 floats must lie
        // together in memory.
        D->SetVertexShaderConstantF(4, &R.WorldViewProjectionT.M[0][0], 4);
        // Without a light both radii are sent as 0 and only the face sign carries information.
        const FLightInfo* Light = Context.CurrentLight;
        // The light actor keeps no paraboloid value of its own yet: 0.
        const float C48[4] = {Light ? Light->MinRadius : 0.0f, Light ? Light->Radius : 0.0f, 0.0f, Side};
        D->SetVertexShaderConstantF(48, C48, 1);
    }
    Context.SetCullMode(Side < 0.0f ? 0 : 1);
    // Later draws with the same transform skip the upload.
    R.TransformDirty = 0;
}

// ---------------------------------------------------------------------------
// 5: the three-target material pass.

void FD3DThreeTargetPassHandler::Begin(FD3DRenderContext& Context)
{
    // The lit handler's own setup runs first; the write masks, G-buffer values and depth test of
    // this pass are laid on top.
    FD3DLitPassHandler::Begin(Context);
    for (D3DRENDERSTATETYPE State :
         {D3DRS_COLORWRITEENABLE, D3DRS_COLORWRITEENABLE1, D3DRS_COLORWRITEENABLE2, D3DRS_COLORWRITEENABLE3})
        SetRenderState(Context, State, 15);
    // The light passes unproject the G-buffer with what this pass drew with.
    const FD3DRenderStateRecord& R = Context.Current();
    // Only these four projection entries are kept for the light passes, along with the inverse
    // view matrix.
    Context.GBufferProjection[0] = R.Projection.M[0][0];
    Context.GBufferProjection[1] = R.Projection.M[1][1];
    Context.GBufferProjection[2] = R.Projection.M[2][2];
    Context.GBufferProjection[3] = R.Projection.M[3][2];
    Context.GBufferMatrix = R.View.Inverted();
    // EmissiveValue mirrors pixel shader register 12. Both are zeroed together, so the comparison
    // in ResetLights starts out matching the device.
    EmissiveValue = 0.0f;
    if (IDirect3DDevice9* D = DeviceOf(Context))
    {
        const float Zero[4] = {};
        D->SetPixelShaderConstantF(12, Zero, 1);
    }
    // Written into the template and not into the pass, so each CopyPassState in SetMaterial picks
    // it up.
    Context.ThreeTargetPass.DepthFunc = Context.GetDevice()->UseZPrepass ? 2 : 1;
}

void FD3DThreeTargetPassHandler::ResetLights(FD3DRenderContext& Context, int32_t, int32_t, int32_t, int32_t)
{
    // This hook ignores its light arguments and uses the pass parameter to keep register 12 up to
    // date.
    const float Word = Context.PassParameter;
    if (EmissiveValue == Word)
        return;
    // Any nonzero parameter gives the same value, 0.5019608, which is 128 / 255; zero stays zero.
    EmissiveValue = Word != 0.0f ? 0.5019608f : 0.0f;
    if (IDirect3DDevice9* D = DeviceOf(Context))
    {
        const float C12[4] = {EmissiveValue, 0.0f, 0.0f, 0.0f};
        D->SetPixelShaderConstantF(12, C12, 1);
    }
}

void FD3DThreeTargetPassHandler::SetMaterial(FD3DRenderContext& Context, UMaterial* Material)
{
    FD3DPassState& Pass = Context.Passes[0];
    CopyPassState(Pass, Context.ThreeTargetPass);
    Context.PassCount = 1;
    // Every shader of this pass packs the view depth and the world normal:
    // the vertex shader must write both, or the lights read a zero normal
    // (no direction) and an undefined depth under the surface.
    Pass.Options[0] = Pass.Options[1] = 1;
    // A projector before this material may have narrowed this mask to alpha only. Without the
    // reset, the next material's albedo colour would not be written.
    SetRenderState(Context, D3DRS_COLORWRITEENABLE1, 15);
    Material = Advance(Context, Material, false);
    FD3DModifierRecord Modifiers = FreshModifierRecord();
    const float Time = Context.LevelTime;
    // The null record leaves Modifiers fresh for the bitmap branch, the only one here that uses
    // it.
    if (UModernMaterial* Modern = FindMaterialThroughModifiers<UModernMaterial>(Material, nullptr, Time))
    {
        if (FD3DMaterialShaderInstance* Instance = InstanceFor(Context, *Modern))
        {
            // The true selects the deferred shader, which leaves the pass's blending as the
            // template set it.
            ApplyMaterialShader(true, *Instance, Context, Pass);
            return;
        }
        // Without a shader class the surface still goes into the G-buffer, through the generated
        // albedo shader and without textures.
        Pass.TwoSided = int32_t(Modern->ModernFlags & 1);
        Pass.PixelShader = GeneratedFixed(Context, GeneratedFixed_Albedo);
        NoStages(Pass);
    }
    else if (FProjectorDrawState Projector; BottomOfModifiers(Material) &&
                                            BottomOfModifiers(Material)->GetProjectorDrawState(Projector))
        FillThreeTargetProjector(Context, Pass, Projector);
    else if (UBitmapMaterial* Bitmap = FindMaterialThroughModifiers<UBitmapMaterial>(Material, &Modifiers, Time))
    {
        Pass.Stages[0] = FD3DPassStage{};
        Context.BindMaterialTexture(Pass.Stages[0], Bitmap);
        Pass.TexCoords[0] = FD3DTexCoordEntry{};
        FillTexCoordEntry(Pass.TexCoords[0], Modifiers, Context.Current().View);
        Pass.StageCount = Pass.TexCoordCount = 1;
        Pass.PixelShader = GeneratedFixed(Context, GeneratedFixed_Texture);
        // White leaves the texture's colour unchanged if the shader multiplies by it, and differs
        // from the blue used below for unknown materials.
        SetConstant(Pass, 0, 1.0f, 1.0f, 1.0f, 1.0f);
        Pass.ConstantCount = 1;
    }
    else
    {
        Pass.PixelShader = GeneratedFixed(Context, GeneratedFixed_Constant);
        // Materials that none of the branches above accepts are drawn in plain blue.
        SetConstant(Pass, 0, 0.0f, 0.0f, 1.0f, 1.0f);
        Pass.ConstantCount = 1;
        NoStages(Pass);
    }
}

void FD3DThreeTargetPassHandler::FillThreeTargetProjector(FD3DRenderContext& Context, FD3DPassState& Pass,
                                                          const FProjectorDrawState& Projector)
{
    // Without a texture set there is nothing to project, so the material is skipped.
    if (!Projector.HasTextureSet)
    {
        Context.PassCount = 0;
        return;
    }
    // A masked base keeps its cut on s3, where the masked surface shaders
    // read it (s1 and s2 hold the set's second and third textures).
    const bool Masked = FillProjectorBase(Context, Pass, Projector, 3);
    if (Masked && (Projector.Flags & 0x20))
        Pass.TexCoords[1].Source = 1; // set 0 holds the projected coordinates
    // Stages 0 to 2 are always counted, even when a texture is missing, and a masked base adds
    // stage 3. Entry 0 is the projection and entry 1 the base's cut.
    Pass.StageCount = Masked ? 4 : 3;
    Pass.TexCoordCount = Masked ? 2 : 1;
    if (Projector.SetFlags & 1)
    {
        // Only the albedo's alpha (the specular mask) takes the image.
        SetRenderState(Context, D3DRS_COLORWRITEENABLE1, D3DCOLORWRITEENABLE_ALPHA);
        Pass.DepthWrite = 0;
    }
    else
        Pass.DepthWrite = 1;
    // Overwrites the base's coordinates and, in the loop below, its texture. FillProjectorBase
    // must therefore have saved them already.
    FillProjectorCoordinates(Pass.TexCoords[0], Projector, Context.Current().View);
    for (int32_t I = 0; I < 3; ++I)
    {
        Pass.Stages[I] = FD3DPassStage{};
        if (Projector.Textures[I])
            Context.BindMaterialTexture(Pass.Stages[I], Projector.Textures[I]);
    }
    // Clamped first, then cut to a whole number: 0.2 becomes 1 and 40.7 becomes 40.
    const float Brightness = std::floor(std::clamp(Projector.Brightness, 1.0f, 32768.0f));
    SetConstant(Pass, 0, Projector.ColorScale, Brightness, 0.0f, 0.0f);
    SetConstant(Pass, 1, Projector.Color[0], Projector.Color[1], Projector.Color[2], 1.0f);
    Pass.ConstantCount = 2;
    // Surface shaders 4-11: with the second and third textures, the second
    // only, the third only, neither; each unmasked, then masked.
    const int32_t Variant = (Projector.Textures[2] ? 0 : 1) + (Projector.Textures[1] ? 0 : 2);
    // With only the third texture, Variant is 0 + 2 = 2, so a masked base uses shader 4 + 4 + 1 =
    // 9. With both textures and no mask it is shader 4, with neither and a mask shader 11.
    Pass.PixelShader = Context.GetDevice()->Targets.Shaders.SurfaceShader(4 + 2 * Variant + (Masked ? 1 : 0));
    // The generic filler may have switched the alpha test on for a masked base; here the surface
    // shader reads the cut from stage 3 instead.
    Pass.AlphaTest = 0;
    // Replaces the value 2 that the template carries when the device uses a Z prepass.
    Pass.DepthFunc = 1;
    // The shaders pack the depth and the surface's normal (tilted through
    // its tangent by a third texture) as the material shaders do.
    Pass.Options[0] = Pass.Options[1] = 1;
    Pass.Options[2] = Projector.Textures[2] ? 1 : 0;
}

void FD3DThreeTargetPassHandler::End(FD3DRenderContext& Context)
{
    // The last projector may have left only alpha writable in this target.
    SetRenderState(Context, D3DRS_COLORWRITEENABLE1, 15);
}

IDirect3DPixelShader9* FD3DThreeTargetPassHandler::GetFallbackPixelShader(FD3DRenderContext& Context)
{
    return GeneratedFixed(Context, GeneratedFixed_Albedo);
}

// ---------------------------------------------------------------------------
// 14 and 15: basic modern materials over the frame's targets.

void FD3DBasicOverTargetsPassHandler::Begin(FD3DRenderContext& Context)
{
    FD3DPassState& Pass = Context.Passes[0];
    CopyPassState(Pass, Context.LitPass);
    Context.PassCount = 1;
    Pass.DepthWrite = 0;
    // Stages 0 to 2 stay empty; SetMaterial fills 3 to 5 with the material's textures. It does not
    // copy the template again, so what Begin puts into the pass holds for all materials.
    Pass.StageCount = 6;
    for (int32_t S = 0; S < 3; ++S)
        Pass.Stages[S] = FD3DPassStage{};
    Pass.TexCoordCount = 2;
    // Camera-space positions projected onto the screen's texels.
    const FD3DRenderStateRecord& R = Context.Current();
    // At least 1, so an empty viewport does not divide by zero below.
    const float Width = float(R.ViewportWidth > 0 ? R.ViewportWidth : 1);
    const float Height = float(R.ViewportHeight > 0 ? R.ViewportHeight : 1);
    // Turns clip space into texture space, with y flipped and half a texel added. At 800 by 600,
    // after the divide by w, x = -1 lands on 0.5 / 800 = 0.000625 and y = 1 on 0.5 / 600, about
    // 0.00083: the centre of the top left texel.
    const FMatrix Screen = FMatrix::FromRows(FPlane(0.5f, 0, 0, 0), FPlane(0, -0.5f, 0, 0), FPlane(0, 0, 1, 0),
                                             FPlane(0.5f + 0.5f / Width, 0.5f + 0.5f / Height, 0, 1));
    FD3DTexCoordEntry& Entry = Pass.TexCoords[0];
    Entry = FD3DTexCoordEntry{};
    Entry.Source = D3DTexSource_CameraPosition;
    // All four components are kept because the perspective divide must happen per pixel.
    Entry.Components = 4;
    Entry.HasMatrix = 1;
    // Vectors are rows here, so the projection is applied first and the screen mapping second.
    Entry.Matrix = R.Projection * Screen;
    // The pass draws into the normal and albedo targets and blends over
    // what they hold under each pixel. A texture that is also a bound target
    // reads undefined texels, so the shaders read copies: taken now, after
    // the passes that fill the targets, and again before a decal that
    // follows a drawn one, so that overlapping decals lie one over another.
    CopyTargets(Context);
    if (IDirect3DDevice9* D = DeviceOf(Context))
    {
        FD3DModeObjects& T = Context.GetDevice()->Targets;
        const ED3DTarget Copies[2] = {D3DTarget_GBufferCopy0, D3DTarget_GBufferCopy1};
        for (int32_t I = 0; I < 2; ++I)
        {
            // Copy 0 goes to sampler 15 and copy 1 to sampler 14. Point filtering makes each pixel
            // read exactly its own texel, with no neighbours mixed in.
            const DWORD Sampler = DWORD(15 - I);
            D->SetTexture(Sampler, T.Textures[Copies[I]]);
            D->SetSamplerState(Sampler, D3DSAMP_MINFILTER, D3DTEXF_POINT);
            D->SetSamplerState(Sampler, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
        }
        // Stays off until End turns the stencil on again.
        D->SetRenderState(D3DRS_STENCILENABLE, 0);
    }
}

void FD3DBasicOverTargetsPassHandler::CopyTargets(FD3DRenderContext& Context)
{
    // Cleared before the device check, so the flag is reset even when nothing can be copied.
    DrawnSinceCopy = false;
    IDirect3DDevice9* D = DeviceOf(Context);
    if (!D)
        return;
    FD3DModeObjects& T = Context.GetDevice()->Targets;
    const ED3DTarget Targets[2] = {D3DTarget_GBuffer0, D3DTarget_GBuffer1};
    const ED3DTarget Copies[2] = {D3DTarget_GBufferCopy0, D3DTarget_GBufferCopy1};
    // Copies whole surfaces without filtering, and passes over a pair when either surface is
    // missing.
    for (int32_t I = 0; I < 2; ++I)
        if (T.TextureSurfaces[Targets[I]] && T.TextureSurfaces[Copies[I]])
            D->StretchRect(T.TextureSurfaces[Targets[I]], nullptr, T.TextureSurfaces[Copies[I]], nullptr,
                           D3DTEXF_NONE);
}

void FD3DBasicOverTargetsPassHandler::PreparePass(FD3DRenderContext& Context)
{
    // From here on the targets may differ from their copies; the next SetMaterial sees the flag
    // and refreshes them.
    DrawnSinceCopy = true;
    FD3DLitPassHandler::PreparePass(Context);
}

void FD3DBasicOverTargetsPassHandler::SetMaterial(FD3DRenderContext& Context, UMaterial* Material)
{
    FD3DPassState& Pass = Context.Passes[0];
    Context.PassCount = 1;
    Material = Advance(Context, Material, false);
    UBasicModernMaterial* Basic =
        FindMaterialThroughModifiers<UBasicModernMaterial>(Material, nullptr, Context.LevelTime);
    if (!Basic || !Basic->DiffuseSlot.Texture)
    {
        // Nothing to lay over the surface. The blank shader would write a
        // zero normal and material byte into the normal target: no draw.
        Pass.ConstantCount = 0;
        Pass.TwoSided = 0;
        Pass.PixelShader = Fixed(Context, D3DPS_BlankPixelShader);
        Context.PassCount = 0;
        return;
    }
    // Materials set one after another without a draw between them share a single copy.
    if (DrawnSinceCopy)
        CopyTargets(Context);
    // A negative power marks a decal without relief: the normal target
    // keeps what lies under it.
    SetRenderState(Context, D3DRS_COLORWRITEENABLE, Basic->SpecularPower < 0.0f ? 0 : 15);
    const bool Mask = Basic->SpecularMaskSlot.Texture != nullptr;
    const bool Normal = Basic->NormalMapSlot.Texture != nullptr;
    // Shader 0 uses both mask and normal map, 1 the normal map alone, 2 the mask alone and 3
    // neither.
    Pass.PixelShader = Context.GetDevice()->Targets.Shaders.SurfaceShader(Mask && Normal ? 0 : Mask ? 2 : Normal ? 1 : 3);
    UMaterial* Textures[3] = {Basic->DiffuseSlot.Texture, Basic->SpecularMaskSlot.Texture,
                              Basic->NormalMapSlot.Texture};
    for (int32_t I = 0; I < 3; ++I)
    {
        // Diffuse goes to stage 3, the specular mask to 4 and the normal map to 5. A missing one
        // leaves its stage empty, in line with the shader chosen above.
        Pass.Stages[3 + I] = FD3DPassStage{};
        if (Textures[I])
            Context.BindMaterialTexture(Pass.Stages[3 + I], Textures[I]);
    }
    // Entry 1 carries the material's own coordinates; entry 0 keeps the screen projection from
    // Begin.
    BasicCoordinates(Context, *Basic, Pass.TexCoords[1]);
    SetConstant(Pass, 0, Basic->SpecularIntensity, 0.0f, 0.0f, 0.0f);
    SetColorConstant(Pass, 1, Basic->DiffuseColor);
    Pass.ConstantCount = 2;
}

void FD3DBasicOverTargetsPassHandler::End(FD3DRenderContext& Context)
{
    if (IDirect3DDevice9* D = DeviceOf(Context))
    {
        // Releases the two copies bound in Begin. The colour mask is restored as well, since a
        // decal without relief leaves it at 0.
        D->SetTexture(15, nullptr);
        D->SetTexture(14, nullptr);
        D->SetRenderState(D3DRS_COLORWRITEENABLE, 15);
        D->SetRenderState(D3DRS_STENCILENABLE, 1);
    }
}

void FD3DBlendedBasicPassHandler::Begin(FD3DRenderContext& Context)
{
    FD3DPassState& Pass = Context.Passes[0];
    CopyPassState(Pass, Context.DefaultPass);
    Context.PassCount = 1;
    Pass.DepthWrite = 0;
    Pass.AlphaBlend = 1;
    Pass.SrcBlend = 5;
    Pass.DestBlend = 6;
    Pass.StageCount = Pass.TexCoordCount = 1;
    // 7 is red, green and blue without alpha, so the specular mask in the albedo's alpha survives
    // the blend.
    SetRenderState(Context, D3DRS_COLORWRITEENABLE, 7);
    SetRenderState(Context, D3DRS_STENCILENABLE, 0);
}

void FD3DBlendedBasicPassHandler::SetMaterial(FD3DRenderContext& Context, UMaterial* Material)
{
    FD3DPassState& Pass = Context.Passes[0];
    Context.PassCount = 1;
    Material = Advance(Context, Material, false);
    UBasicModernMaterial* Basic =
        FindMaterialThroughModifiers<UBasicModernMaterial>(Material, nullptr, Context.LevelTime);
    // The instance serves only as a test that the material has a shader class; the drawing itself
    // uses a fixed shader.
    if (Basic && Basic->DiffuseSlot.Texture && InstanceFor(Context, *Basic))
    {
        // Into the albedo target, which the material pass fills with
        // unscaled colour and the lights scale later: no exposure here.
        Pass.PixelShader = Fixed(Context, D3DPS_OneTextureNoDiffuseAlbedo);
        SetColorConstant(Pass, 0, Basic->DiffuseColor);
        Pass.ConstantCount = 1;
        Pass.Stages[0] = FD3DPassStage{};
        Context.BindMaterialTexture(Pass.Stages[0], Basic->DiffuseSlot.Texture);
        // The single entry holds the material's first coordinate set, as this pass needs no screen
        // projection.
        BasicCoordinates(Context, *Basic, Pass.TexCoords[0]);
        return;
    }
    Pass.TwoSided = 0;
    Pass.PixelShader = Fixed(Context, D3DPS_BlankPixelShader);
}

void FD3DBlendedBasicPassHandler::End(FD3DRenderContext& Context)
{
    // Undoes both device states changed in Begin.
    SetRenderState(Context, D3DRS_COLORWRITEENABLE, 15);
    SetRenderState(Context, D3DRS_STENCILENABLE, 1);
}

// ---------------------------------------------------------------------------

void InstallMaterialPassHandlers(FD3DRenderContext& Context)
{
    // Slots 0 and 17 share one class and differ only in the constructor argument. Each handler is
    // handed over to the context, and members such as EmissiveValue and DrawnSinceCopy live with
    // it from one pass to the next, which is why Begin resets them.
    Context.ReplacePassHandler(0, std::make_unique<FD3DLitMaterialPassHandler>(false));
    Context.ReplacePassHandler(17, std::make_unique<FD3DLitMaterialPassHandler>(true));
    Context.ReplacePassHandler(18, std::make_unique<FD3DEmissivePassHandler>());
    Context.ReplacePassHandler(4, std::make_unique<FD3DDepthOnlyPassHandler>());
    Context.ReplacePassHandler(6, std::make_unique<FD3DShadowDepthPassHandler>());
    Context.ReplacePassHandler(7, std::make_unique<FD3DParaboloidDepthPassHandler>());
    Context.ReplacePassHandler(5, std::make_unique<FD3DThreeTargetPassHandler>());
    Context.ReplacePassHandler(14, std::make_unique<FD3DBasicOverTargetsPassHandler>());
    Context.ReplacePassHandler(15, std::make_unique<FD3DBlendedBasicPassHandler>());
}
