// The material pass handlers: what each makes of code-built materials (pass
// states, shaders, constants, stages), the device state of their Begin and
// End, and the deferred shaders of fixed content they draw with.

#include "D3DDeviceFixture.h"
#include "FullScreenQuad.h"
#include "MaterialPassTestSupport.h"

#include "object/objects/Package.h"
#include "render/scene/LightInfo.h"
#include "render_base/materials/AnimatedMaterial.h"
#include "render_base/materials/BlendModifiers.h"
#include "render_base/materials/Material.h"
#include "render_base/materials/ModernMaterial.h"
#include "render_base/materials/Texture.h"
#include "render_d3d9/context/D3DMaterialInstances.h"
#include "render_d3d9/context/D3DMaterialPassHandlers.h"
#include "render_d3d9/shaders/GeneratedVertexShaders.h"
#include "render_d3d9/shaders/LightBeamShaders.h"

using namespace d3d9test;

namespace
{
FPlane VertexConstant(IDirect3DDevice9* D, UINT Register)
{
    float V[4] = {};
    D->GetVertexShaderConstantF(Register, V, 1);
    return FPlane(V[0], V[1], V[2], V[3]);
}

FPlane PixelConstant(IDirect3DDevice9* D, UINT Register)
{
    float V[4] = {};
    D->GetPixelShaderConstantF(Register, V, 1);
    return FPlane(V[0], V[1], V[2], V[3]);
}

UBasicModernMaterial* MakeBasic(UMaterial* Diffuse, UMaterial* Mask, UMaterial* Normal, FColor Color)
{
    auto* M = NewObj<UBasicModernMaterial>();
    FTexCoordSet Set;
    Set.Source = 0;
    M->CoordinateSets.AddItem(Set);
    M->DiffuseSlot = {Diffuse, 0};
    M->SpecularMaskSlot = {Mask, 0};
    M->NormalMapSlot = {Normal, 0};
    M->DiffuseColor = Color;
    M->SpecularIntensity = 0.25f;
    return M;
}
} // namespace

class D3DMaterialPassHandlerTest : public D3DMaterialPassTest
{
};

TEST_F(D3DMaterialPassHandlerTest, LitHandlersTurnEachMaterialFamilyIntoItsPass)
{
    UD3DRenderDevice& D = Device.Open(64, 48);
    ASSERT_NE(D.BeginFrame(&Device.Viewport, 0, nullptr), nullptr);
    FD3DRenderContext& C = D.RenderContext;
    const FD3DFixedShaders& S = D.Targets.Shaders;
    C.SetRenderPass(0);
    FD3DPassState& P = C.Passes[0];

    // Nothing the handler knows: the odd colour; a constant colour; a hidden one.
    C.SetMaterial(nullptr);
    EXPECT_EQ(C.PassCount, 1);
    EXPECT_EQ(P.PixelShader, S.Pixel[D3DPS_ConstantColor]);
    EXPECT_EQ(P.Constants[0][2], 0.5f);
    auto* Constant = NewObj<UConstantColor>();
    Constant->Color = FColor(255, 0, 51, 255);
    C.SetMaterial(Constant);
    EXPECT_EQ(P.PixelShader, S.Pixel[D3DPS_ConstantColor]);
    EXPECT_NEAR(P.Constants[0][2], 0.2f, 1e-5f);
    EXPECT_EQ(P.StageCount, 0);
    Constant->ConstantFlags = 2;
    C.SetMaterial(Constant);
    EXPECT_EQ(C.PassCount, 0) << "a hidden constant material is not drawn";

    // Bitmaps: opaque, masked, alpha-blended; a projecting modifier.
    UTexture* Texture = DeviceTexture();
    struct FCase
    {
        uint32_t Flags;
        int32_t AlphaTest, AlphaRef, AlphaBlend, DepthWrite, TwoSided;
    };
    const FCase Cases[] = {{0, 0, 0, 0, 1, 0}, {1, 1, 127, 0, 1, 0}, {2, 1, 0, 1, 0, 0}, {4 | 1, 1, 127, 0, 1, 1}};
    for (const FCase& Case : Cases)
    {
        Texture->TextureFlags = Case.Flags;
        C.SetMaterial(Texture);
        EXPECT_EQ(C.PassCount, 1);
        EXPECT_EQ(P.PixelShader, S.Pixel[D3DPS_OneTexture]) << Case.Flags;
        EXPECT_NE(P.Stages[0].Texture, nullptr) << Case.Flags;
        EXPECT_EQ(P.StageCount, 1);
        EXPECT_EQ(P.Options[3], 1);
        EXPECT_EQ(P.AlphaTest, Case.AlphaTest) << Case.Flags;
        EXPECT_EQ(P.AlphaRef, Case.AlphaRef) << Case.Flags;
        EXPECT_EQ(P.AlphaBlend, Case.AlphaBlend) << Case.Flags;
        EXPECT_EQ(P.DepthWrite, Case.DepthWrite) << Case.Flags;
        EXPECT_EQ(P.TwoSided, Case.TwoSided) << Case.Flags;
    }
    Texture->TextureFlags = 0;

    // A final blend asking for alpha blending turns one/zero into alpha/inverse alpha.
    auto* Blend = NewObj<UFinalBlend>();
    Blend->Material = Texture;
    Blend->BlendFlags = 1;
    C.SetMaterial(Blend);
    EXPECT_EQ(P.AlphaBlend, 1);
    EXPECT_EQ(P.SrcBlend, 5);
    EXPECT_EQ(P.DestBlend, 6);

    // Handler 17 draws the same blended material opaque.
    C.SetRenderPass(17);
    C.SetMaterial(Blend);
    EXPECT_EQ(C.Passes[0].AlphaBlend, 0);
    EXPECT_EQ(C.Passes[0].AlphaTest, 0);
    C.SetRenderPass(0);

    // A modern material: its generated forward shader.
    UBasicModernMaterial* Modern = MakeBasic(Texture, nullptr, nullptr, FColor(0, 255, 0, 255));
    C.SetMaterial(Modern);
    FD3DMaterialShaderInstance* Instance = MaterialShaderInstanceOf(*Modern);
    ASSERT_NE(Instance, nullptr) << "built on first use";
    EXPECT_EQ(P.PixelShader, Instance->ShaderClass->ForwardShader);
    EXPECT_NE(P.PixelShader, nullptr);

    // The override switch: grey whatever the material, or the override texture.
    C.Current().LightingOverride = 1;
    C.SetMaterial(Modern);
    EXPECT_EQ(P.PixelShader, S.Pixel[D3DPS_ConstantColor]);
    EXPECT_EQ(P.Constants[0][0], 0.5f);
    EXPECT_EQ(P.Constants[0][3], 0.5f);
    EXPECT_EQ(P.StageCount, 0);
    C.Current().OverrideTexture = C.LookupTextureRecord(Texture->RenderInterface);
    C.SetMaterial(Constant);
    EXPECT_EQ(P.PixelShader, S.Pixel[D3DPS_OneTexture]);
    EXPECT_EQ(P.TexCoords[0].Source, 1);
    EXPECT_EQ(C.PassCount, 1) << "the override draws even a hidden material";
    C.Current().LightingOverride = 0;
    C.Current().OverrideTexture = nullptr;

    // With materials switched off the level's default material draws.
    C.DefaultMaterial = Texture;
    C.SetUseMaterials(0);
    C.SetMaterial(Constant);
    EXPECT_EQ(P.PixelShader, S.Pixel[D3DPS_OneTexture]);
    C.SetUseMaterials(1);
    C.DefaultMaterial = nullptr;

    // Handler 18 draws emissive modern materials only.
    C.SetRenderPass(18);
    C.SetMaterial(Modern);
    EXPECT_EQ(C.PassCount, 0);
    auto* Emissive = NewObj<UEmissiveModernMaterial>();
    Emissive->CoordinateSets.AddItem(FTexCoordSet{});
    Emissive->DiffuseSlot = {Texture, 0};
    Emissive->EmissiveSlot = {Texture, 0};
    C.SetMaterial(Emissive);
    ASSERT_NE(MaterialShaderInstanceOf(*Emissive), nullptr);
    EXPECT_EQ(C.PassCount, 1);
    EXPECT_EQ(C.Passes[0].PixelShader, MaterialShaderInstanceOf(*Emissive)->ShaderClass->ForwardShader);
    D.EndFrame(&Device.Viewport);
    FreeMaterialShaderInstance(*Modern);
    FreeMaterialShaderInstance(*Emissive);
}

TEST_F(D3DMaterialPassHandlerTest, DepthPassesWriteDepthAndCutMaskedTexels)
{
    UD3DRenderDevice& D = Device.Open(64, 48);
    ASSERT_NE(D.BeginFrame(&Device.Viewport, 0, nullptr), nullptr);
    FD3DRenderContext& C = D.RenderContext;
    IDirect3DDevice9* Dev = D.Direct3DDevice;
    const FD3DFixedShaders& S = D.Targets.Shaders;
    FD3DPassState& P = C.Passes[0];
    UTexture* Opaque = DeviceTexture();
    UTexture* Masked = DeviceTexture();
    Masked->TextureFlags = TextureFlag_Masked;

    C.SetRenderPass(4);
    EXPECT_EQ(RenderState(Dev, D3DRS_COLORWRITEENABLE), 0u);
    EXPECT_EQ(P.DepthWrite, 1);
    C.SetMaterial(Opaque);
    EXPECT_EQ(P.PixelShader, S.Pixel[D3DPS_BlankPixelShader]);
    EXPECT_EQ(P.VertexShaderOverride, S.Vertex[D3DVS_Invalid]);
    EXPECT_EQ(P.StageCount, 0);
    C.SetMaterial(Masked);
    EXPECT_EQ(P.PixelShader, S.Pixel[D3DPS_OneTextureNoDiffuse]);
    EXPECT_EQ(P.VertexShaderOverride, nullptr);
    EXPECT_EQ(P.StageCount, 1);
    EXPECT_EQ(P.Constants[0][3], 1.0f);
    // Every material starts with depth writes on (one that turned them off
    // is not drawn; see the projector pass test).
    P.DepthWrite = 0;
    C.SetMaterial(Masked);
    EXPECT_EQ(C.PassCount, 1);
    EXPECT_EQ(P.DepthWrite, 1);

    // Shadow depth: colour writes and depth-fill shaders only when the map
    // holds colour (no depth textures, or a hardware shadow pass).
    struct FShadowCase
    {
        int32_t DepthTextures, HardwareMaps, HardwarePass;
        bool Colour;
    };
    const FShadowCase Cases[] = {{0, 0, 0, true}, {1, 0, 0, false}, {1, 1, 0, false}, {1, 1, 1, true}};
    FLightInfo Sun(nullptr);
    Sun.Kind = LK_Directional;
    FLightInfo Lamp(nullptr);
    Lamp.Kind = LK_Point;
    for (const FShadowCase& Case : Cases)
    {
        D.UsesDepthTextureShadows = Case.DepthTextures;
        D.HasHardwareShadowMaps = Case.HardwareMaps;
        C.HardwareShadowPass = Case.HardwarePass;
        C.CurrentLight = &Sun;
        C.SetRenderPass(6);
        EXPECT_EQ(RenderState(Dev, D3DRS_COLORWRITEENABLE), Case.Colour ? 15u : 0u);
        C.SetMaterial(Masked);
        EXPECT_EQ(P.PixelShader, Case.Colour ? S.Pixel[D3DPS_ZfillingOrtho_Masked] : S.Pixel[D3DPS_OneTextureNoDiffuse]);
        EXPECT_EQ(P.Options[0], Case.Colour ? 1 : 0);
        C.CurrentLight = &Lamp;
        C.SetMaterial(Opaque);
        EXPECT_EQ(P.PixelShader, Case.Colour ? S.Pixel[D3DPS_Zfilling] : S.Pixel[D3DPS_BlankPixelShader]);
        C.SetRenderPass(0);
        EXPECT_EQ(RenderState(Dev, D3DRS_COLORWRITEENABLE), 15u);
    }
    D.UsesDepthTextureShadows = D.HasHardwareShadowMaps = C.HardwareShadowPass = 0;

    // Paraboloid depth: its shaders, c48 and the cull mode of the hemisphere.
    FLightInfo Point(nullptr);
    Point.Kind = LK_Point;
    Point.MinRadius = 2.0f;
    Point.Radius = 300.0f;
    C.CurrentLight = &Point;
    FTestStream Stream(3);
    FVertexStream* Streams[] = {&Stream};
    C.SetVertexStreams(Streams, 1);
    C.SetRenderPass(7);
    EXPECT_EQ(RenderState(Dev, D3DRS_COLORWRITEENABLE), 15u);
    C.SetMaterial(Masked);
    EXPECT_EQ(P.PixelShader, S.Pixel[D3DPS_ZfillingParaboloid_Masked]);
    C.SetMaterial(Opaque);
    EXPECT_EQ(P.PixelShader, S.Pixel[D3DPS_ZfillingParaboloid]);
    for (int32_t Side : {0, 1})
    {
        C.SecondFace = Side;
        C.SetTransform(0, IdentityMatrix);
        C.DrawPrimitive(0, 0, 1, 0, 2);
        const FPlane C48 = VertexConstant(Dev, 48);
        EXPECT_EQ(C48.X, 2.0f);
        EXPECT_EQ(C48.Y, 300.0f);
        EXPECT_EQ(C48.W, Side ? -1.0f : 1.0f);
        EXPECT_EQ(C.Current().CullMode, Side ? D3DCULL_CW : D3DCULL_CCW) << "the second hemisphere turns the cull";
    }
    C.SecondFace = 0;
    C.CurrentLight = nullptr;
    D.EndFrame(&Device.Viewport);
}

TEST_F(D3DMaterialPassHandlerTest, TheThreeTargetPassDrawsEveryMaterialIntoTheGBuffer)
{
    UD3DRenderDevice& D = Device.Open(64, 48);
    ASSERT_NE(D.BeginFrame(&Device.Viewport, 0, nullptr), nullptr);
    FD3DRenderContext& C = D.RenderContext;
    IDirect3DDevice9* Dev = D.Direct3DDevice;
    const FD3DGeneratedFixedShaders& G = D.Targets.GeneratedFixed;
    for (IDirect3DPixelShader9* Shader : G.Shaders)
        EXPECT_NE(Shader, nullptr) << "the fixed deferred shaders are made with the device";
    FD3DPassState& P = C.Passes[0];
    // The three-target pass draws only where the G-buffer targets are made.
    C.UseDeferredTargets = true;

    // With a depth pre-pass the material pass tests for equal depth.
    for (int32_t ZPrepass : {0, 1})
    {
        D.UseZPrepass = ZPrepass;
        C.SetRenderPass(0);
        C.SetRenderPass(5);
        C.SetMaterial(nullptr);
        EXPECT_EQ(P.DepthFunc, ZPrepass ? 2 : 1);
    }
    D.UseZPrepass = 0;
    // Every shader of the pass packs the depth and the world normal, so the
    // vertex shader of a mesh with normals (a crate placed in the level)
    // writes both; without them its G-buffer normal is zero and no light
    // shades it (the mesh shows black).
    auto WritesDepthAndNormal = [&](const char* What)
    {
        FD3DVertexLayoutPresence Layout{};
        Layout[0] = Layout[1] = Layout[5] = 1; // position, normal, texture set 0
        FD3DVertexShaderKey Key;
        ASSERT_TRUE(BuildVertexShaderKey(P, Layout, 0, 0, false, Key)) << What;
        const std::string Text = GenerateVertexShaderText(Key);
        EXPECT_NE(Text.find("VPosition"), std::string::npos) << What << "\n" << Text;
        EXPECT_NE(Text.find("ComputeNormalInWorldSpace(inVertex.Normal"), std::string::npos) << What << "\n" << Text;
    };
    EXPECT_EQ(RenderState(Dev, D3DRS_COLORWRITEENABLE2), 15u);
    EXPECT_EQ(P.PixelShader, G.Shaders[GeneratedFixed_Constant]);
    EXPECT_EQ(P.Constants[0][2], 1.0f) << "no material: blue";
    WritesDepthAndNormal("no material");

    UTexture* Texture = DeviceTexture();
    C.SetMaterial(Texture);
    EXPECT_EQ(P.PixelShader, G.Shaders[GeneratedFixed_Texture]);
    EXPECT_EQ(P.StageCount, 1);
    EXPECT_EQ(P.Constants[0][0], 1.0f);
    WritesDepthAndNormal("a texture");

    UBasicModernMaterial* Modern = MakeBasic(Texture, nullptr, nullptr, FColor(200, 10, 10, 255));
    C.SetMaterial(Modern);
    ASSERT_NE(MaterialShaderInstanceOf(*Modern), nullptr);
    EXPECT_EQ(P.PixelShader, MaterialShaderInstanceOf(*Modern)->ShaderClass->DeferredShader);
    WritesDepthAndNormal("a modern material");
    // A modern material without a shader class: the fixed albedo.
    auto* Shapeless = NewObj<UBasicModernMaterial>();
    C.SetMaterial(Shapeless);
    EXPECT_EQ(P.PixelShader, G.Shaders[GeneratedFixed_Albedo]);
    WritesDepthAndNormal("a modern material without a shader class");

    // The emissive word: c12.x is 128/255 while it is set, 0 after.
    C.PassParameter = 1.0f;
    C.SetLightingMode(1, 0, nullptr, 0);
    EXPECT_NEAR(PixelConstant(Dev, 12).X, 0.5019608f, 1e-6f);
    C.PassParameter = 0.0f;
    C.SetLightingMode(1, 0, nullptr, 0);
    EXPECT_EQ(PixelConstant(Dev, 12).X, 0.0f);

    // Without the G-buffer targets the pass is drawn forward by the lit
    // handler (no material: its own marker colour, not the G-buffer's blue),
    // unlit draws under white ambient light; the pass number stays 5.
    C.UseDeferredTargets = false;
    C.SetRenderPass(0);
    C.SetRenderPass(5);
    EXPECT_EQ(C.CurrentPass, 5);
    C.SetMaterial(nullptr);
    EXPECT_NE(P.PixelShader, G.Shaders[GeneratedFixed_Constant]);
    EXPECT_EQ(P.Constants[0][0], 1.0f);
    EXPECT_EQ(P.Constants[0][2], 0.5f);
    C.SetLightingMode(0, 0, nullptr, 0);
    EXPECT_EQ(PixelConstant(Dev, 12).X, 1.0f);
    C.SetRenderPass(0);
    EXPECT_EQ(C.CurrentPass, 0);
    D.EndFrame(&Device.Viewport);
    FreeMaterialShaderInstance(*Modern);
}

TEST_F(D3DMaterialPassHandlerTest, BasicMaterialsOverTheFramesTargets)
{
    UD3DRenderDevice& D = Device.Open(64, 48);
    ASSERT_NE(D.BeginFrame(&Device.Viewport, 0, nullptr), nullptr);
    FD3DRenderContext& C = D.RenderContext;
    IDirect3DDevice9* Dev = D.Direct3DDevice;
    const FD3DFixedShaders& S = D.Targets.Shaders;
    FD3DPassState& P = C.Passes[0];
    UTexture* Texture = DeviceTexture();

    ClearCommandLog(Dev);
    C.SetRenderPass(14);
    EXPECT_EQ(RenderState(Dev, D3DRS_STENCILENABLE), 0u);
    // What the normal and albedo targets hold is read from copies taken as
    // the pass begins, never from the targets it draws into.
    std::vector<const void*> Copied;
    for (const FCommand& Cmd : GetCommandLog(Dev))
        if (Cmd.Kind == ECommand::StretchRect)
            Copied.push_back(Cmd.Object);
    EXPECT_EQ(Copied, (std::vector<const void*>{D.Targets.TextureSurfaces[D3DTarget_GBufferCopy0],
                                                D.Targets.TextureSurfaces[D3DTarget_GBufferCopy1]}));
    for (const auto& [Sampler, Slot] : {std::pair{15u, D3DTarget_GBufferCopy0}, std::pair{14u, D3DTarget_GBufferCopy1}})
    {
        IDirect3DBaseTexture9* Bound = nullptr;
        Dev->GetTexture(Sampler, &Bound);
        EXPECT_EQ(Bound, D.Targets.Textures[Slot]) << "sampler " << Sampler;
        if (Bound)
            Bound->Release();
    }
    EXPECT_EQ(P.TexCoords[0].Source, D3DTexSource_CameraPosition);
    EXPECT_EQ(P.TexCoords[0].Components, 4);
    EXPECT_EQ(P.StageCount, 6);

    // The surface shader by the layers present.
    struct FCase
    {
        bool Mask, Normal;
        int32_t Shader;
    };
    const FCase Cases[] = {{true, true, 0}, {false, true, 1}, {true, false, 2}, {false, false, 3}};
    for (const FCase& Case : Cases)
    {
        UBasicModernMaterial* M =
            MakeBasic(Texture, Case.Mask ? Texture : nullptr, Case.Normal ? Texture : nullptr, FColor(0, 0, 255, 255));
        C.SetMaterial(M);
        EXPECT_EQ(P.PixelShader, S.SurfaceShader(Case.Shader)) << Case.Shader;
        EXPECT_NE(P.Stages[3].Texture, nullptr);
        EXPECT_EQ(P.Stages[4].Texture != nullptr, Case.Mask);
        EXPECT_EQ(P.Stages[5].Texture != nullptr, Case.Normal);
        EXPECT_EQ(P.ConstantCount, 2);
        EXPECT_EQ(P.Constants[0][0], 0.25f);
        EXPECT_EQ(P.Constants[1][2], 1.0f);
        EXPECT_EQ(P.TexCoords[1].Components, 2);
        EXPECT_EQ(C.PassCount, 1);
    }
    // A negative power (a decal without relief) leaves the normal target alone.
    for (const float Power : {1.0f, -1.0f, 0.0f})
    {
        UBasicModernMaterial* M = MakeBasic(Texture, nullptr, nullptr, FColor(0, 0, 255, 255));
        M->SpecularPower = Power;
        C.SetMaterial(M);
        EXPECT_EQ(RenderState(Dev, D3DRS_COLORWRITEENABLE), Power < 0.0f ? 0u : 15u) << Power;
    }
    // Without a diffuse texture nothing is laid over the targets: the blank
    // shader would write a zero normal into them.
    C.SetMaterial(MakeBasic(nullptr, nullptr, nullptr, FColor(0, 0, 0, 255)));
    EXPECT_EQ(P.PixelShader, S.Pixel[D3DPS_BlankPixelShader]) << "no diffuse texture";
    EXPECT_EQ(C.PassCount, 0);

    // Handler 15 blends the diffuse texture over the colour targets.
    C.SetRenderPass(15);
    IDirect3DBaseTexture9* Bound = nullptr;
    Dev->GetTexture(15, &Bound);
    EXPECT_EQ(Bound, nullptr) << "handler 14's end empties its samplers";
    EXPECT_EQ(RenderState(Dev, D3DRS_COLORWRITEENABLE), 7u);
    UBasicModernMaterial* Blended = MakeBasic(Texture, nullptr, nullptr, FColor(255, 255, 255, 128));
    C.SetMaterial(Blended);
    EXPECT_EQ(P.PixelShader, S.Pixel[D3DPS_OneTextureNoDiffuseAlbedo]) << "the albedo takes no exposure";
    EXPECT_EQ(P.AlphaBlend, 1);
    EXPECT_EQ(P.SrcBlend, 5);
    EXPECT_NEAR(P.Constants[0][3], 128.0f / 255.0f, 1e-5f);
    C.SetRenderPass(0);
    EXPECT_EQ(RenderState(Dev, D3DRS_COLORWRITEENABLE), 15u);
    EXPECT_EQ(RenderState(Dev, D3DRS_STENCILENABLE), 1u);
    D.EndFrame(&Device.Viewport);
    FreeMaterialShaderInstance(*Blended);
}

// Walks the frame's calls and, at each draw, finds any sampler holding the
// texture of a render target the draw writes into (undefined texels on
// every device). Answers the number of draws; the offences are test failures.
static int32_t DrawsCheckedForTargetReads(UD3DRenderDevice& D)
{
    const void* Targets[4] = {};
    const void* Samplers[16] = {};
    int32_t Draws = 0;
    for (const FCommand& Cmd : GetCommandLog(D.Direct3DDevice))
    {
        if (Cmd.Kind == ECommand::SetRenderTarget && Cmd.Args[0] < 4)
            Targets[Cmd.Args[0]] = Cmd.Object;
        else if (Cmd.Kind == ECommand::SetTexture && Cmd.Args[0] < 16)
            Samplers[Cmd.Args[0]] = Cmd.Object;
        else if (Cmd.Kind == ECommand::DrawPrimitive || Cmd.Kind == ECommand::DrawIndexedPrimitive)
        {
            ++Draws;
            for (int32_t Sampler = 0; Sampler < 16; ++Sampler)
                for (int32_t Slot = 0; Slot < D3DTarget_Count; ++Slot)
                {
                    if (!Samplers[Sampler] ||
                        Samplers[Sampler] != static_cast<IDirect3DBaseTexture9*>(D.Targets.Textures[Slot]))
                        continue;
                    for (int32_t Target = 0; Target < 4; ++Target)
                        EXPECT_NE(Targets[Target], D.Targets.TextureSurfaces[Slot])
                            << "draw " << Draws << ": sampler " << Sampler << " reads " << D3DTargetNames[Slot]
                            << ", render target " << Target;
                }
        }
    }
    return Draws;
}

// The decal passes in the scene's order: the G-buffer pass, blended decals
// into the albedo target, then decals laid over the normal and albedo
// targets. No draw samples a target it writes.
TEST_F(D3DMaterialPassHandlerTest, TheDecalPassesNeverSampleATargetTheyDrawInto)
{
    UD3DRenderDevice& D = Device.Open(64, 48);
    ASSERT_NE(D.BeginFrame(&Device.Viewport, 0, nullptr), nullptr);
    FD3DRenderContext& C = D.RenderContext;
    C.UseDeferredTargets = true;
    UTexture* Texture = DeviceTexture();
    UBasicModernMaterial* M = MakeBasic(Texture, Texture, Texture, FColor(200, 100, 50, 255));
    FFullScreenQuad Quad;
    FVertexStream* Streams[] = {&Quad};

    ClearCommandLog(D.Direct3DDevice);
    C.SetRenderPass(5);
    C.BindSceneTargets();
    C.SetVertexStreams(Streams, 1);
    C.SetMaterial(M);
    C.DrawPrimitive(0, 0, 2, 0, 5);
    C.SetRenderPass(15);
    C.BindSecondSceneTarget();
    C.SetMaterial(M);
    C.DrawPrimitive(0, 0, 2, 0, 5);
    C.BindSceneTargets();
    C.UnbindExtraTargets();
    C.SetRenderPass(14);
    C.BindFirstTwoSceneTargets();
    for (int32_t Decal = 0; Decal < 2; ++Decal)
    {
        C.SetMaterial(M);
        C.DrawPrimitive(0, 0, 2, 0, 5);
    }
    C.BindSceneTargets();
    C.SetRenderPass(0);
    EXPECT_EQ(DrawsCheckedForTargetReads(D), 4);
    // The copies are taken as the pass begins and again before the second
    // decal, which lies over the first.
    std::string Order;
    for (const FCommand& Cmd : GetCommandLog(D.Direct3DDevice))
        if (Cmd.Kind == ECommand::StretchRect)
            Order += 'c';
        else if (Cmd.Kind == ECommand::DrawPrimitive || Cmd.Kind == ECommand::DrawIndexedPrimitive)
            Order += 'd';
    EXPECT_EQ(Order, "ddccdccd");
    D.EndFrame(&Device.Viewport);
    FreeMaterialShaderInstance(*M);
}

TEST(D3DFixedDeferredShaders, EveryVariantPacksItsAlbedoAndCompiles)
{
    struct FCase
    {
        int32_t Which;
        const char* Albedo;
        bool Sampler, VertexColour, Projected;
    };
    const FCase Cases[] = {
        {GeneratedFixed_Albedo, "half3( 0.5f, 0.5f, 0.0f )", false, false, false},
        {GeneratedFixed_Constant, "interface.Albedo = ConstantColor.xyz;", false, false, false},
        {GeneratedFixed_ConstantVertexColor, "inDiffuse.xyz * ConstantColor.xyz", false, true, false},
        {GeneratedFixed_Texture, "tex2D(Texture0, texCoord0).xyz * ConstantColor.xyz", true, false, false},
        {GeneratedFixed_TextureVertexColor, "inDiffuse.xyz * texel.xyz * ConstantColor.xyz", true, true, false},
        {GeneratedFixed_ProjectedTexture, "tex2Dproj(Texture0, texCoord0.xyzz)", true, false, true},
        {GeneratedFixed_ProjectedTextureVertexColor, "inDiffuse.xyz * texel.xyz", true, true, true},
    };
    for (const FCase& Case : Cases)
    {
        const std::string Text = GenerateFixedDeferredShaderText(Case.Which);
        EXPECT_NE(Text.find(Case.Albedo), std::string::npos) << Case.Which;
        EXPECT_EQ(Text.find("register(s0)") != std::string::npos, Case.Sampler) << Case.Which;
        EXPECT_EQ(Text.find("COLOR0\n") != std::string::npos && Text.find("inDiffuse") != std::string::npos,
                  Case.VertexColour)
            << Case.Which;
        EXPECT_EQ(Text.find("half3 texCoord0") != std::string::npos, Case.Projected) << Case.Which;
        EXPECT_NE(Text.find("output.r2 = ComputeRT2( interface );"), std::string::npos);
        EXPECT_FALSE(CompileShaderText(0x400, "ps_3_0", Text, "ps_main").empty()) << Case.Which << "\n" << Text;
    }
    EXPECT_TRUE(GenerateFixedDeferredShaderText(GeneratedFixed_Count).empty());
}

// Colour and opacity modifiers: what the lookup collects, the blending they
// give a bitmap in the lit pass, and the cut they give the depth pass.
TEST_F(D3DMaterialPassHandlerTest, ColourAndOpacityModifiersDecideTheBlendingAndTheCut)
{
    UTexture* Plain = DeviceTexture();
    UTexture* Masked = DeviceTexture(TextureFlag_Masked);
    auto Color = [](UMaterial* Under, uint8_t Blend, uint32_t Flags, uint8_t Reference)
    {
        auto* M = NewObj<UColorModifier>();
        M->Material = Under;
        M->FrameBlendMode = Blend;
        M->ColorFlags = Flags;
        M->AlphaReference = Reference;
        return M;
    };
    auto Opacity = [](UMaterial* Under, uint32_t Flags)
    {
        auto* M = NewObj<UOpacityModifier>();
        M->Material = Under;
        M->OpacityFlags = Flags;
        M->Opacity = 100;
        return M;
    };
    auto Final = [](UMaterial* Under)
    {
        auto* M = NewObj<UFinalBlend>();
        M->Material = Under;
        return M;
    };

    // The lookup: the colour modifier's switches, then the opacity ORed in.
    FD3DModifierRecord Record;
    UColorModifier* OverOpacity =
        Color(Opacity(Plain, OpacityModifier_TwoSided | OpacityModifier_AlphaTest), 2, ColorModifier_DepthTest, 64);
    EXPECT_EQ(FindMaterialThroughModifiers<UTexture>(OverOpacity, &Record, 0.0f), Plain);
    EXPECT_EQ(Record.ColorSeen, 1);
    EXPECT_EQ(Record.BlendKind, 2);
    EXPECT_EQ(Record.DepthWrite, 0);
    EXPECT_EQ(Record.DepthTest, 1);
    EXPECT_EQ(Record.AlphaRef, 64);
    EXPECT_EQ(Record.OpacitySeen, 1);
    EXPECT_EQ(Record.OpacityValue, 100);
    EXPECT_EQ(Record.TwoSided, 1);
    EXPECT_EQ(Record.AlphaTest, 1);

    UD3DRenderDevice& D = Device.Open(64, 48);
    ASSERT_NE(D.BeginFrame(&Device.Viewport, 0, nullptr), nullptr);
    FD3DRenderContext& C = D.RenderContext;
    const FD3DFixedShaders& S = D.Targets.Shaders;
    FD3DPassState& P = C.Passes[0];

    // Lit pass: a colour modifier sets the blending outright over a masked
    // bitmap; an opacity modifier turns the masked bitmap's blend to alpha.
    C.SetRenderPass(0);
    C.SetMaterial(Color(Masked, 2, ColorModifier_DepthTest | ColorModifier_TwoSided, 10));
    EXPECT_EQ(P.SrcBlend, 5);
    EXPECT_EQ(P.DestBlend, 6);
    EXPECT_EQ(P.AlphaBlend, 1);
    EXPECT_EQ(P.DepthWrite, 0);
    EXPECT_EQ(P.AlphaTest, 0);
    EXPECT_EQ(P.AlphaRef, 10);
    EXPECT_EQ(P.TwoSided, 1);
    C.SetMaterial(Opacity(Masked, 0));
    EXPECT_EQ(P.SrcBlend, 5);
    EXPECT_EQ(P.DestBlend, 6);
    EXPECT_EQ(P.AlphaTest, 1);
    EXPECT_EQ(P.AlphaRef, 127);

    // Depth pass: the first colour modifier decides the cut (a final blend
    // on top stops it); opacity adds sidedness.
    C.SetRenderPass(4);
    struct FCase
    {
        const char* Name;
        UMaterial* Material;
        bool Cut;
        int32_t Reference, TwoSided;
    };
    const FCase Cases[] = {
        {"a colour modifier's cut over a plain texture", Color(Plain, 0, ColorModifier_AlphaTest, 90), true, 90, 0},
        {"a colour modifier without one over a masked texture", Color(Masked, 0, ColorModifier_TwoSided, 90), false,
         0, 1},
        {"the first from the top decides",
         Color(Color(Plain, 0, ColorModifier_AlphaTest, 90), 0, 0, 0), false, 0, 0},
        {"a final blend on top leaves it to the texture", Final(Color(Plain, 0, ColorModifier_AlphaTest, 90)), false,
         0, 0},
        {"opacity keeps a masked texture's cut and adds sidedness", Opacity(Masked, OpacityModifier_TwoSided), true,
         127, 1},
    };
    for (const FCase& Case : Cases)
    {
        SCOPED_TRACE(Case.Name);
        C.SetMaterial(Case.Material);
        EXPECT_EQ(P.AlphaTest, Case.Cut ? 1 : 0);
        EXPECT_EQ(P.TwoSided, Case.TwoSided);
        if (Case.Cut)
        {
            EXPECT_EQ(P.AlphaRef, Case.Reference);
            EXPECT_NE(P.Stages[0].Texture, nullptr) << "the cut samples the texture";
            EXPECT_EQ(P.PixelShader, S.Pixel[D3DPS_OneTextureNoDiffuse]);
        }
        else
            EXPECT_EQ(P.PixelShader, S.Pixel[D3DPS_BlankPixelShader]);
    }
    C.SetRenderPass(0);
    D.EndFrame(&Device.Viewport);
}
