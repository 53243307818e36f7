// Two material kinds the depth, lit and three-target handlers take apart
// from the rest: masked modern materials, whose cut must reach the depth and
// shadow passes, and the projector material thrown over surfaces.

#include "D3DDeviceFixture.h"
#include "MaterialPassTestSupport.h"

#include "engine/Projector.h"
#include "object/objects/Package.h"
#include "render/materials/ProjectorMaterial.h"
#include "render/scene/LightInfo.h"
#include "render_base/materials/Material.h"
#include "render_base/materials/ModernMaterial.h"
#include "render_base/materials/Texture.h"
#include "render_d3d9/context/D3DMaterialInstances.h"

using namespace d3d9test;

namespace
{
bool SameMatrix(const FMatrix& A, const FMatrix& B)
{
    for (int32_t R = 0; R < 4; ++R)
        for (int32_t C = 0; C < 4; ++C)
            if (std::abs(A.M[R][C] - B.M[R][C]) > 1e-4f)
                return false;
    return true;
}
} // namespace

class D3DProjectorAndMaskPassTest : public D3DMaterialPassTest
{
protected:
    void RegisterExtraClasses() override { RegisterSceneMaterialClasses(); }
    // A diffuse modern material on UV set 0, masked or not.
    UDiffuseModernMaterial* MakeDiffuse(UMaterial* Texture, bool Masked)
    {
        auto* M = NewObj<UDiffuseModernMaterial>();
        M->CoordinateSets.AddItem(FTexCoordSet{});
        M->DiffuseSlot = {Texture, 0};
        M->DiffuseFlags = Masked ? 1 : 0;
        return M;
    }
    // A projector material thrown by Info over Surface.
    UProjectorMaterial* MakeProjector(UMaterial* Surface, const FProjectorRenderInfo* Info, uint8_t BlendKind,
                                      uint32_t Flags)
    {
        auto* M = NewObj<UProjectorMaterial>();
        M->SurfaceMaterial = Surface;
        M->ProjectorInfo = Info ? &Info->MaterialSet : nullptr;
        M->BlendKind = BlendKind;
        M->ProjectorMaterialFlags = Flags;
        M->ProjectionMatrix = FMatrix::FromRows(FPlane(0.5f, 0, 0, 0), FPlane(0, 0.25f, 0, 0), FPlane(0, 0, 1, 0.1f),
                                                FPlane(3, 4, 5, 1));
        return M;
    }
};

TEST_F(D3DProjectorAndMaskPassTest, MaskedModernMaterialsCutHolesInTheDepthAndShadowPasses)
{
    UD3DRenderDevice& D = Device.Open(64, 48);
    ASSERT_NE(D.BeginFrame(&Device.Viewport, 0, nullptr), nullptr);
    FD3DRenderContext& C = D.RenderContext;
    IDirect3DDevice9* Dev = D.Direct3DDevice;
    const FD3DFixedShaders& S = D.Targets.Shaders;
    FD3DPassState& P = C.Passes[0];
    UTexture* Leaves = DeviceTexture();
    UDiffuseModernMaterial* Masked = MakeDiffuse(Leaves, true);
    UDiffuseModernMaterial* Solid = MakeDiffuse(Leaves, false);
    Solid->ModernFlags = 1; // two-sided
    // A modifier over the masked material changes nothing of its cut.
    auto* Wrapped = NewObj<UFinalBlend>();
    Wrapped->Material = Masked;

    FLightInfo Lamp(nullptr);
    Lamp.Kind = LK_Point;
    Lamp.Radius = 100.0f;
    C.CurrentLight = &Lamp;
    FTestStream Stream(3);
    FVertexStream* Streams[] = {&Stream};
    C.SetVertexStreams(Streams, 1);

    struct FCase
    {
        int32_t Pass;
        int32_t MaskedShader, SolidShader; // -1: the blank shader with the invalid vertex shader
    };
    // Shadow maps in depth textures: pass 6 writes no colour and cuts with
    // the depth pass's shader.
    D.UsesDepthTextureShadows = 1;
    D.HasHardwareShadowMaps = 0;
    const FCase Cases[] = {{4, D3DPS_OneTextureNoDiffuse, -1},
                           {6, D3DPS_OneTextureNoDiffuse, -1},
                           {7, D3DPS_ZfillingParaboloid_Masked, D3DPS_ZfillingParaboloid}};
    for (const FCase& Case : Cases)
    {
        SCOPED_TRACE(Case.Pass);
        C.SetRenderPass(Case.Pass);
        for (UMaterial* Material : {static_cast<UMaterial*>(Masked), static_cast<UMaterial*>(Wrapped)})
        {
            C.SetMaterial(Material);
            EXPECT_EQ(C.PassCount, 1);
            EXPECT_EQ(P.AlphaTest, 1);
            EXPECT_EQ(P.AlphaRef, 128);
            EXPECT_EQ(P.Stages[0].Texture, RecordOf(C, Leaves));
            EXPECT_EQ(P.StageCount, 1);
            EXPECT_EQ(P.TexCoordCount, 1);
            EXPECT_EQ(P.TexCoords[0].Source, 0);
            EXPECT_EQ(P.PixelShader, S.Pixel[Case.MaskedShader]);
            EXPECT_EQ(P.TwoSided, 0);
        }
        // What the device is left with after a draw: the test and the texture.
        C.SetTransform(0, IdentityMatrix);
        C.SetMaterial(Masked);
        C.DrawPrimitive(0, 0, 1, 0, 2);
        EXPECT_EQ(RenderState(Dev, D3DRS_ALPHATESTENABLE), 1u);
        EXPECT_EQ(RenderState(Dev, D3DRS_ALPHAREF), 128u);
        IDirect3DBaseTexture9* Bound = nullptr;
        Dev->GetTexture(0, &Bound);
        EXPECT_NE(Bound, nullptr) << "the cut texture reaches sampler 0";
        if (Bound)
            Bound->Release();

        // Unmasked: no test, no stage; its two-sided flag still counts.
        C.SetMaterial(Solid);
        EXPECT_EQ(P.AlphaTest, 0);
        EXPECT_EQ(P.Stages[0].Texture, nullptr);
        EXPECT_EQ(P.TwoSided, 1);
        EXPECT_EQ(P.PixelShader, Case.SolidShader < 0 ? S.Pixel[D3DPS_BlankPixelShader] : S.Pixel[Case.SolidShader]);
        C.DrawPrimitive(0, 0, 1, 0, 2);
        EXPECT_EQ(RenderState(Dev, D3DRS_ALPHATESTENABLE), 0u);
    }
    // Textures: masked cuts at half, alpha-blended only where wholly
    // transparent (its depth is kept elsewhere), plain not at all.
    C.SetRenderPass(4);
    struct FTextureCase
    {
        uint32_t Flags;
        int32_t AlphaTest, AlphaRef;
    };
    for (const FTextureCase& Case : {FTextureCase{0, 0, 0}, {1, 1, 127}, {2, 1, 0}, {3, 1, 127}})
    {
        SCOPED_TRACE(Case.Flags);
        UTexture* Texture = DeviceTexture(Case.Flags);
        C.SetMaterial(Texture);
        EXPECT_EQ(P.AlphaTest, Case.AlphaTest);
        EXPECT_EQ(P.AlphaRef, Case.AlphaRef);
        EXPECT_EQ(P.Stages[0].Texture, Case.AlphaTest ? RecordOf(C, Texture) : nullptr);
    }

    // A masked material without its diffuse texture has nothing to cut with.
    Masked->DiffuseSlot.Texture = nullptr;
    FreeMaterialShaderInstance(*Masked);
    C.SetRenderPass(4);
    C.SetMaterial(Masked);
    EXPECT_EQ(P.AlphaTest, 0);
    EXPECT_EQ(P.PixelShader, S.Pixel[D3DPS_BlankPixelShader]);
    C.SetRenderPass(0);
    C.CurrentLight = nullptr;
    D.EndFrame(&Device.Viewport);
    FreeMaterialShaderInstance(*Masked);
    FreeMaterialShaderInstance(*Solid);
}

TEST_F(D3DProjectorAndMaskPassTest, ProjectorsOverLitSurfaces)
{
    UD3DRenderDevice& D = Device.Open(64, 48);
    ASSERT_NE(D.BeginFrame(&Device.Viewport, 0, nullptr), nullptr);
    FD3DRenderContext& C = D.RenderContext;
    const FD3DFixedShaders& S = D.Targets.Shaders;
    FD3DPassState& P = C.Passes[0];
    const FMatrix View = FMatrix::FromRows(FPlane(0, 0, 1, 0), FPlane(1, 0, 0, 0), FPlane(0, 1, 0, 0),
                                           FPlane(10, 20, 30, 1));
    C.Current().View = View;

    UTexture* Image = DeviceTexture();
    UTexture* Wall = DeviceTexture();
    UTexture* Fence = DeviceTexture(TextureFlag_Masked);
    FProjectorRenderInfo Info;
    Info.MaterialSet.ProjectedMaterial = Image;
    C.SetRenderPass(0);

    // Blend kind 1 darkens by the image; 2 adds it at the exposure's scale.
    // A masked surface keeps its cut in stage 1 and entry 1.
    struct FCase
    {
        uint8_t Kind;
        UTexture* Surface;
        int32_t Shader, Src, Dest, Stages, Constants;
    };
    const FCase Cases[] = {{1, Wall, 12, 1, 3, 1, 0},
                           {1, Fence, 13, 1, 3, 2, 0},
                           {2, Wall, 14, 2, 2, 1, 1},
                           {2, Fence, 15, 2, 2, 2, 1}};
    for (const FCase& Case : Cases)
    {
        SCOPED_TRACE(testing::Message() << int(Case.Kind) << (Case.Surface == Fence ? " masked" : ""));
        UProjectorMaterial* M = MakeProjector(Case.Surface, &Info, Case.Kind, 1);
        C.SetMaterial(M);
        EXPECT_EQ(C.PassCount, 1);
        EXPECT_EQ(P.PixelShader, S.SurfaceShader(Case.Shader));
        EXPECT_EQ(P.SrcBlend, Case.Src);
        EXPECT_EQ(P.DestBlend, Case.Dest);
        EXPECT_EQ(P.AlphaBlend, 1);
        EXPECT_EQ(P.DepthWrite, 0);
        EXPECT_EQ(P.TwoSided, 0);
        EXPECT_EQ(P.StageCount, Case.Stages);
        EXPECT_EQ(P.TexCoordCount, Case.Stages);
        EXPECT_EQ(P.ConstantCount, Case.Constants);
        EXPECT_EQ(P.Stages[0].Texture, RecordOf(C, Image));
        EXPECT_EQ(P.TexCoords[0].Source, D3DTexSource_CameraPosition);
        EXPECT_EQ(P.TexCoords[0].Components, 4 + D3DTexCoord_Projected);
        EXPECT_TRUE(SameMatrix(P.TexCoords[0].Matrix, View.Inverted() * M->ProjectionMatrix));
        if (Case.Stages == 2)
        {
            EXPECT_EQ(P.Stages[1].Texture, RecordOf(C, Fence));
            EXPECT_EQ(P.TexCoords[1].Source, 0);
            EXPECT_EQ(P.AlphaTest, 1);
            EXPECT_EQ(P.AlphaRef, 127);
        }
        if (Case.Constants)
        {
            EXPECT_FLOAT_EQ(P.Constants[0][0], GHDRScale * 43.47826f);
        }
    }

    // Two-sided from flag bit 6; plain coordinates (bit 5) from the vertices.
    C.SetMaterial(MakeProjector(Wall, &Info, 1, 0x40 | 0x20));
    EXPECT_EQ(P.TwoSided, 1);
    EXPECT_EQ(P.TexCoords[0].Source, 0);
    EXPECT_EQ(P.TexCoords[0].Components, 4 + D3DTexCoord_Projected);
    EXPECT_EQ(P.TexCoords[0].HasMatrix, 0);
    // Not projected (bit 0 clear): four plain components.
    C.SetMaterial(MakeProjector(Wall, &Info, 1, 0));
    EXPECT_EQ(P.TexCoords[0].Components, 4);

    // Without a render record there is nothing to throw: no draw, in the
    // lit pass as in its opaque form.
    C.SetMaterial(MakeProjector(Wall, nullptr, 1, 1));
    EXPECT_EQ(C.PassCount, 0);
    C.SetRenderPass(17);
    C.SetMaterial(MakeProjector(Wall, nullptr, 1, 1));
    EXPECT_EQ(C.PassCount, 0);
    C.SetMaterial(MakeProjector(Wall, &Info, 2, 1));
    EXPECT_EQ(C.PassCount, 1);
    EXPECT_EQ(C.Passes[0].AlphaBlend, 0) << "the opaque form blends nothing";

    // The depth pass: over a surface the projector leaves the depth alone;
    // with no surface its image cuts like a masked texture.
    C.SetRenderPass(4);
    C.SetMaterial(MakeProjector(Wall, &Info, 1, 1));
    EXPECT_EQ(C.PassCount, 0);
    C.SetMaterial(Fence);
    EXPECT_EQ(C.PassCount, 1) << "the next masked material fills the depth again";
    C.SetMaterial(MakeProjector(nullptr, nullptr, 1, 1));
    EXPECT_EQ(C.PassCount, 0) << "no texture set";
    C.SetMaterial(MakeProjector(nullptr, &Info, 1, 1));
    EXPECT_EQ(C.PassCount, 1);
    EXPECT_EQ(P.AlphaTest, 1);
    EXPECT_EQ(P.AlphaRef, 127);
    EXPECT_EQ(P.Stages[0].Texture, RecordOf(C, Image));
    EXPECT_EQ(P.PixelShader, S.Pixel[D3DPS_OneTextureProjectedNoDiffuse]);
    C.SetRenderPass(0);
    D.EndFrame(&Device.Viewport);
}

TEST_F(D3DProjectorAndMaskPassTest, ProjectorsIntoTheGBuffer)
{
    UD3DRenderDevice& D = Device.Open(64, 48);
    ASSERT_NE(D.BeginFrame(&Device.Viewport, 0, nullptr), nullptr);
    FD3DRenderContext& C = D.RenderContext;
    IDirect3DDevice9* Dev = D.Direct3DDevice;
    const FD3DFixedShaders& S = D.Targets.Shaders;
    FD3DPassState& P = C.Passes[0];
    C.UseDeferredTargets = true;
    UTexture* Image = DeviceTexture();
    UTexture* Wall = DeviceTexture();
    UTexture* Fence = DeviceTexture(TextureFlag_Masked);
    FProjectorRenderInfo Info;
    Info.MaterialSet.ProjectedMaterial = Image;
    Info.MaterialSet.ColorScale = 0.5f;
    Info.MaterialSet.Brightness = 0.25f;
    C.SetRenderPass(5);

    UProjectorMaterial* OverWall = MakeProjector(Wall, &Info, 0, 1);
    C.SetMaterial(OverWall);
    EXPECT_EQ(C.PassCount, 1);
    EXPECT_EQ(P.PixelShader, S.SurfaceShader(10)) << "the image alone, unmasked";
    EXPECT_EQ(P.StageCount, 3);
    EXPECT_EQ(P.TexCoordCount, 1);
    EXPECT_EQ(P.Stages[0].Texture, RecordOf(C, Image));
    EXPECT_EQ(P.Stages[1].Texture, nullptr);
    EXPECT_EQ(P.Stages[2].Texture, nullptr);
    EXPECT_EQ(P.TexCoords[0].Source, D3DTexSource_CameraPosition);
    EXPECT_EQ(P.DepthWrite, 1);
    EXPECT_EQ(P.DepthFunc, 1);
    EXPECT_EQ(P.AlphaTest, 0);
    EXPECT_EQ(P.ConstantCount, 2);
    EXPECT_EQ(P.Constants[0][0], 0.5f) << "the set's colour scale";
    EXPECT_EQ(P.Constants[0][1], 1.0f) << "brightness clamped to at least 1";
    EXPECT_EQ(P.Constants[1][0], 1.0f);
    EXPECT_EQ(RenderState(Dev, D3DRS_COLORWRITEENABLE1), 15u);

    // The set's second and third textures go to stages 1 and 2 and pick the
    // shader; its brightness is floored and held to 1 .. 32768.
    UTexture* SpecularMask = DeviceTexture();
    UTexture* Relief = DeviceTexture();
    struct FSetCase
    {
        UTexture* Second;
        UTexture* Third;
        float Brightness;
        int32_t Shader;
        float Constant;
    };
    const FSetCase SetCases[] = {{SpecularMask, Relief, 40.7f, 4, 40.0f},
                                 {SpecularMask, nullptr, 1.0e6f, 6, 32768.0f},
                                 {nullptr, Relief, 2.0f, 8, 2.0f},
                                 {nullptr, nullptr, -3.0f, 10, 1.0f}};
    for (const FSetCase& Case : SetCases)
    {
        SCOPED_TRACE(Case.Shader);
        Info.MaterialSet.SecondTexture = Case.Second;
        Info.MaterialSet.ThirdTexture = Case.Third;
        Info.MaterialSet.Brightness = Case.Brightness;
        C.SetMaterial(OverWall);
        EXPECT_EQ(P.PixelShader, S.SurfaceShader(Case.Shader));
        EXPECT_EQ(P.Stages[1].Texture, Case.Second ? RecordOf(C, Case.Second) : nullptr);
        EXPECT_EQ(P.Stages[2].Texture, Case.Third ? RecordOf(C, Case.Third) : nullptr);
        EXPECT_EQ(P.Constants[0][1], Case.Constant);
        EXPECT_EQ(P.Options[2], Case.Third ? 1 : 0) << "the tangent only for a relief";
    }
    Info.MaterialSet.SecondTexture = Info.MaterialSet.ThirdTexture = nullptr;

    // A masked surface: its cut on s3 (where the masked shaders read it) on
    // entry 1, the shader's own clip instead of the alpha test; with plain
    // coordinates the surface's own come from vertex set 1.
    C.SetMaterial(MakeProjector(Fence, &Info, 0, 0x20));
    EXPECT_EQ(P.PixelShader, S.SurfaceShader(11));
    EXPECT_EQ(P.StageCount, 4);
    EXPECT_EQ(P.TexCoordCount, 2);
    EXPECT_EQ(P.Stages[3].Texture, RecordOf(C, Fence));
    EXPECT_EQ(P.Stages[0].Texture, RecordOf(C, Image));
    EXPECT_EQ(P.TexCoords[0].Source, 0);
    EXPECT_EQ(P.TexCoords[0].Components, 4 + D3DTexCoord_Projected);
    EXPECT_EQ(P.TexCoords[1].Source, 1);
    EXPECT_EQ(P.AlphaTest, 0);

    // A set whose first word has bit 0: only the albedo's alpha takes it.
    Info.MaterialSet.RenderFlags = 1;
    C.SetMaterial(OverWall);
    EXPECT_EQ(RenderState(Dev, D3DRS_COLORWRITEENABLE1), 8u);
    EXPECT_EQ(P.DepthWrite, 0);
    // The next material writes every channel again.
    C.SetMaterial(Wall);
    EXPECT_EQ(RenderState(Dev, D3DRS_COLORWRITEENABLE1), 15u);

    // No render record: nothing drawn.
    C.SetMaterial(MakeProjector(Wall, nullptr, 0, 1));
    EXPECT_EQ(C.PassCount, 0);
    C.SetRenderPass(0);
    EXPECT_EQ(RenderState(Dev, D3DRS_COLORWRITEENABLE1), 15u);
    D.EndFrame(&Device.Viewport);
}
