/*
 * Ties a modern material to its compiled shader class and turns that tie into pass state.
 * BuildMaterialShaderInstance describes the material, finds its class and stores a heap instance
 * in the material's DeviceRecord, which owns it until FreeMaterialShaderInstance deletes it.
 * ApplyMaterialShader then copies the shaders, textures, coordinates and constants into the pass
 * before a draw. The vertex shader is looked up only there, because its key depends on the filled
 * pass, and the instance keeps it until ForgetInstanceVertexShaders clears it.
 */
#include "render_d3d9/context/D3DMaterialInstances.h"

#include "object/objects/ObjectTable.h"
#include "render_base/materials/ModernMaterial.h"
#include "render_d3d9/context/D3DRenderContext.h"

#include <algorithm>

using namespace plat::d3d9;

namespace
{
// What the fixed-function pipeline shows of a material when no shader runs:
// its diffuse texture where it has one (the stage it is bound to), else its
// diffuse colour (the colour its shader constants give). A blend shows its
// first layer's colour.
void FillFixedFunctionLook(const FD3DMaterialShaderInstance& Instance, UModernMaterial& Material, float Time,
                           FD3DPassState& Pass)
{
    // These defaults stand after any early return: no stage, set 0 and opaque white.
    Pass.FixedStage = -1;
    Pass.FixedTexCoord = 0;
    Pass.FixedColor = 0xFFFFFFFFu;
    UModernMaterial* Shown = &Material;
    if (auto* Multi = Cast<UMultiBasicModernMaterial>(&Material))
        Shown = Multi->LayerA;
    auto* Diffuse = Cast<UDiffuseModernMaterial>(Shown);
    if (!Diffuse)
        return;
    if (Shown == &Material && Diffuse->DiffuseSlot.Texture)
        for (size_t I = 0; I < Instance.Textures.size(); ++I)
            if (Instance.Textures[I] == Diffuse->DiffuseSlot.Texture)
            {
                Pass.FixedStage = int32_t(I);
                Pass.FixedTexCoord = int32_t(Diffuse->DiffuseSlot.CoordSet);
                return;
            }
    FPlane Constants[D3DPassConstants];
    // Entry 1 holds the colour, so a count below 2 means it was not supplied and white stays.
    if (Diffuse->FillShaderConstants(Time, Constants) >= 2)
    {
        const float Color[4] = {Constants[1].X, Constants[1].Y, Constants[1].Z, Constants[1].W};
        Pass.FixedColor = PackColorArgb(Color);
    }
}
} // namespace

FD3DMaterialShaderInstance* MaterialShaderInstanceOf(UModernMaterial& Material)
{
    // The cast has no runtime check: DeviceRecord must be null or point to an
    // FD3DMaterialShaderInstance.
    return static_cast<FD3DMaterialShaderInstance*>(Material.DeviceRecord);
}

FD3DMaterialShaderInstance* BuildMaterialShaderInstance(UModernMaterial& Material, IDirect3DDevice9* Device,
                                                        int32_t MaxStages)
{
    // Each early return from here on hands back the instance the material already had, which may
    // be null. The old one is replaced only once a class has been found.
    if (!Device)
        return MaterialShaderInstanceOf(Material);
    auto* Multi = Cast<UMultiBasicModernMaterial>(&Material);
    // Merged before the description is taken, and so before ApplyMaterialShader reads
    // CoordinateSets.
    if (Multi)
        Multi->MergeCoordinateSets();
    uint8_t Type = 0;
    FD3DMaterialShaderKey Key;
    FD3DMaterialShaderFlags Flags{};
    std::vector<UMaterial*> Textures;
    if (!DescribeModernMaterial(Material, Type, Key, Flags, Textures))
        return MaterialShaderInstanceOf(Material);
    FD3DMaterialShader* Class = nullptr;
    if (Type == MaterialShaderBlend)
    {
        if (!Multi)
            return MaterialShaderInstanceOf(Material);
        FD3DMaterialShader* Subs[2] = {};
        int32_t Index = 0;
        for (UModernMaterial* Layer : {Multi->LayerA, Multi->LayerB})
        {
            // A layer that is the blend itself would recurse without end.
            FD3DMaterialShaderInstance* Sub = nullptr;
            // The recursive call stores the new instance in the layer itself, so a later blend or
            // a direct draw of that layer reuses it.
            if (Layer && Layer != &Material)
                Sub = MaterialShaderInstanceOf(*Layer) ? MaterialShaderInstanceOf(*Layer)
                                                       : BuildMaterialShaderInstance(*Layer, Device, MaxStages);
            // Null for a missing layer, a self-reference or a layer without a class; the test
            // below then gives up on the whole blend.
            FD3DMaterialShader* SubClass = Sub ? Sub->ShaderClass : nullptr;
            // Only plain opaque layers without parallax blend.
            if (!SubClass || SubClass->HasEmission() || SubClass->IsReservedLayer() || SubClass->IsTranslucent() ||
                SubClass->Key.Parallax != 0)
                return MaterialShaderInstanceOf(Material);
            Subs[Index++] = SubClass;
        }
        Class = FindOrCreateBlendShaderClass(Key, Flags[0], Subs[0], Subs[1], Device, MaxStages);
    }
    else
        Class = FindOrCreateShaderClass(Type, Key, Flags, Device, MaxStages);
    if (!Class)
        return MaterialShaderInstanceOf(Material);
    // Deletes the old instance, so pointers to it taken before this call dangle afterwards.
    FreeMaterialShaderInstance(Material);
    auto* Instance = new FD3DMaterialShaderInstance;
    Instance->Material = &Material;
    Instance->Textures = std::move(Textures);
    Instance->ShaderClass = Class;
    // The material now owns the instance. Its VertexShader is still null, which makes the next
    // ApplyMaterialShader look one up.
    Material.DeviceRecord = Instance;
    return Instance;
}

void ForgetInstanceVertexShaders()
{
    // Clears the pointers without releasing the shaders. Materials that were never built have no
    // instance and are passed over.
    for (FObjectIterator It(UModernMaterial::StaticClass()); It; ++It)
        if (FD3DMaterialShaderInstance* Instance = MaterialShaderInstanceOf(*static_cast<UModernMaterial*>(*It)))
            Instance->VertexShader = nullptr;
}

void FreeMaterialShaderInstance(UModernMaterial& Material)
{
    // Deleting null does nothing, so a material without an instance may be passed. The textures
    // and the shader class are only pointed to and stay alive.
    delete MaterialShaderInstanceOf(Material);
    Material.DeviceRecord = nullptr;
}

FD3DMaterialShaderInstance* RebuildMaterialShaderInstance(UModernMaterial& Material, IDirect3DDevice9* Device,
                                                          int32_t MaxStages)
{
    // Freeing first is what sets this apart from a plain build: if the build fails, the material
    // is left with no instance instead of the old one.
    FreeMaterialShaderInstance(Material);
    return BuildMaterialShaderInstance(Material, Device, MaxStages);
}

// The order matters: coordinates and options go into Pass before BuildVertexShaderKey reads it.
void ApplyMaterialShader(bool Deferred, FD3DMaterialShaderInstance& Instance, FD3DRenderContext& Context,
                         FD3DPassState& Pass)
{
    FD3DMaterialShader* Class = Instance.ShaderClass;
    UModernMaterial* Material = Instance.Material;
    if (!Class || !Material)
        return;
    if (Deferred)
        Pass.PixelShader = Class->DeferredShader;
    else
    {
        Pass.PixelShader = Class->ForwardShader;
        if (Class->IsTranslucent())
        {
            // Blend factors by blend mode: replace, alpha, additive, additive with alpha.
            static const int32_t Factors[4][2] = {{D3DBLEND_ONE, D3DBLEND_ZERO},
                                                  {D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA},
                                                  {D3DBLEND_ONE, D3DBLEND_ONE},
                                                  {D3DBLEND_SRCALPHA, D3DBLEND_ONE}};
            Pass.AlphaBlend = 1;
            Pass.DepthWrite = 0;
            // Mode 1, for example, gives SRCALPHA and INVSRCALPHA. A mode of 4 or more keeps the
            // factors already in Pass, though blending is still switched on.
            if (Class->Flags[3] < 4)
            {
                Pass.SrcBlend = Factors[Class->Flags[3]][0];
                Pass.DestBlend = Factors[Class->Flags[3]][1];
            }
        }
    }

    // Textures beyond D3DPassStages are dropped.
    Pass.StageCount = std::min<int32_t>(int32_t(Instance.Textures.size()), D3DPassStages);
    for (int32_t I = 0; I < Pass.StageCount; ++I)
    {
        // Reset first, so a null texture leaves an empty stage and not the previous material's.
        Pass.Stages[I] = FD3DPassStage();
        if (Instance.Textures[size_t(I)])
            Context.BindMaterialTexture(Pass.Stages[I], Instance.Textures[size_t(I)]);
    }

    FD3DRenderStateRecord& Record = Context.Current();
    Pass.TexCoordCount = std::min<int32_t>(Material->CoordinateSets.Num(), D3DPassTexCoords);
    for (int32_t J = 0; J < Pass.TexCoordCount; ++J)
        BuildTexCoordStage(Material->CoordinateSets[J], Pass.TexCoords[J], Record.View, Context.LevelTime);

    FPlane Constants[D3DPassConstants];
    // Clamped to the array size; a count of 0 leaves the constants already in Pass.
    const int32_t Count = std::min(Material->FillShaderConstants(Context.LevelTime, Constants), D3DPassConstants);
    if (Count > 0)
    {
        Pass.ConstantCount = Count;
        for (int32_t I = 0; I < Count; ++I)
        {
            Pass.Constants[I][0] = Constants[I].X;
            Pass.Constants[I][1] = Constants[I].Y;
            Pass.Constants[I][2] = Constants[I].Z;
            Pass.Constants[I][3] = Constants[I].W;
        }
    }
    FillFixedFunctionLook(Instance, *Material, Context.LevelTime, Pass);
    // Bit 0 is two-sided and bit 1 the eye-vector switch, so flags of 3 set both.
    Pass.TwoSided = int32_t(Material->ModernFlags & 1);
    Pass.Options[4] = int32_t((Material->ModernFlags >> 1) & 1);
    // Both material pixel shaders read the view-space position, the normal
    // and the tangent (the deferred one packs them into the G-buffer): the
    // vertex shader must write them whatever the handler's template asked.
    Pass.Options[0] = Pass.Options[1] = Pass.Options[2] = 1;

    if (!Instance.VertexShader)
    {
        // Position, normal and tangent, and the vertex sets the coordinate
        // sets read (a source above 11 reads set 0).
        FD3DVertexLayoutPresence Layout{};
        Layout[0] = Layout[1] = Layout[2] = 1;
        for (int32_t J = 0; J < Material->CoordinateSets.Num(); ++J)
        {
            // Sources 0 to 7 map to layout entries 5 to 12, so source 2 needs entry 7. Sources 8
            // to 11 need no vertex set.
            const int32_t Source = Material->CoordinateSets[J].Source;
            if (Source <= 7)
                Layout[size_t(5 + Source)] = 1;
            else if (Source > 11)
                Layout[5] = 1;
        }
        // Without a cache or a key the shader stays null, Pass keeps its override, and the next
        // apply tries again.
        FD3DVertexShaderCache* Cache = Context.GetVertexShaderCache();
        FD3DVertexShaderKey Key;
        if (Cache && BuildVertexShaderKey(Pass, Layout, Record.LightingUseDefault, Record.FogOn, false, Key))
            Instance.VertexShader = Cache->FindOrCreate(Key);
        Instance.Layout = Layout;
        if (!Instance.VertexShader)
            return;
    }
    Pass.VertexShaderOverride = Instance.VertexShader;
    for (int32_t U = 0; U < D3DPassUsageCodes; ++U)
        Pass.RequiredUsage[U] = Instance.Layout[size_t(U)];
}
