// One material of each shader class drawn over the whole frame on the
// OpenGL backend (EGL off screen) through the lit handler: its generated
// vertex shader and forward material shader run on the GPU, and the frame
// read back holds the material's base colour at its centre.

#include "D3DDeviceFixture.h"
#include "FullScreenQuad.h"
#include "ShaderCacheFolder.h"
#include "render_base/RenderBaseTestSupport.h"

#include "object/objects/Package.h"
#include "render_base/materials/ModernMaterial.h"
#include "render_base/materials/Texture.h"
#include "render_d3d9/context/D3DMaterialInstances.h"
#include "render_d3d9/shaders/MaterialPixelShaders.h"

#include <cstdlib>
#include <optional>

using namespace d3d9test;

namespace
{
// The object goes into the transient package under an empty FName. The cast holds because the
// class asked for is T's own.
template <class T> T* NewObj()
{
    return static_cast<T*>(UObject::MakeObject(T::StaticClass(), GetTransientPackage(), FName(), 0));
}

// SetUp puts the OpenGL backend and a shader cache folder in place before it resets the material
// shader classes. TearDown resets them again while both still stand, then undoes the rest in
// reverse, so the saved backend is back before the base fixture tears down.
class D3DOpenGLMaterialClassTest : public RenderBaseTest
{
protected:
    void SetUp() override
    {
        RenderBaseTest::SetUp();
        SavedBackend = GetGraphicsBackend();
        SetGraphicsBackend(EGraphicsBackend::OpenGL);
        ClearAdapterProfile();
        Cache.emplace("mg_gl_materials_");
        ResetMaterialShaderClasses();
    }
    void TearDown() override
    {
        ResetMaterialShaderClasses();
        Cache.reset();
        SetGraphicsBackend(SavedBackend);
        RenderBaseTest::TearDown();
    }
    EGraphicsBackend SavedBackend = EGraphicsBackend::Recording;
    // Optional, so the folder exists from SetUp to TearDown and not for the fixture's whole
    // lifetime.
    std::optional<FShaderCacheFolder> Cache;
};

// T needs CoordinateSets, DiffuseColor and ModernFlags as members. The one default coordinate set
// is added and no texture is assigned, so the colour alone sets the base colour.
template <class T> T* Colored(FColor Color)
{
    auto* M = NewObj<T>();
    FTexCoordSet Set;
    M->CoordinateSets.AddItem(Set);
    M->DiffuseColor = Color;
    M->ModernFlags = 1; // two-sided: drawn whichever way the quad faces
    return M;
}
} // namespace

TEST_F(D3DOpenGLMaterialClassTest, EachClassDrawsItsBaseColour)
{
    // Placement new into raw storage means no destructor runs by itself: each way out that ends
    // the device has to call it by hand.
    alignas(UD3DRenderDevice) unsigned char Storage[sizeof(UD3DRenderDevice)];
    auto* D = new (Storage) UD3DRenderDevice();
    UViewport Viewport;
    Viewport.SizeX = 64;
    Viewport.SizeY = 48;
    D->ProbeHardware();
    if (!D->Direct3D)
    {
        // GTEST_SKIP returns from the test, so the device is destroyed first. No mode was set yet,
        // hence no ShutdownDevice here.
        D->~UD3DRenderDevice();
        GTEST_SKIP() << "no OpenGL context on this machine";
    }
    ASSERT_TRUE(D->ApplyDisplayMode(&Viewport, 64, 48, 0, 0, 0));
    FD3DRenderContext& C = D->RenderContext;
    C.UseGeneratedVertexShaders(true);
    // The forward shaders scale by the exposure texture's red: a white texel.
    auto* White = NewObj<UTexture>();
    White->RenderInterface = new FSolidColorTexture(FColor(255, 255, 255, 255), 0);
    C.LevelExposureTexture = White;

    auto* TranspEmissive = Colored<UTranspEmissiveModernMaterial>(FColor(40, 200, 120, 255));
    TranspEmissive->Opacity = 1.0f;
    auto* Transp = Colored<UTranspBasicModernMaterial>(FColor(200, 200, 40, 255));
    Transp->Opacity = 1.0f;
    // The blend material sets its own coordinate set and takes its colours from two layers. LayerB
    // is far from the expected colour on purpose: an even mix would give (100, 40, 120) instead of
    // (180, 60, 220) and fail.
    auto* Multi = NewObj<UMultiBasicModernMaterial>();
    Multi->OwnCoordinateSets.AddItem(FTexCoordSet());
    Multi->LayerA = Colored<UBasicModernMaterial>(FColor(180, 60, 220, 255));
    Multi->LayerB = Colored<UBasicModernMaterial>(FColor(20, 20, 20, 255));
    Multi->LayerBlend = 0.0f; // all the first layer
    struct FCase
    {
        UModernMaterial* Material;
        uint8_t Type;
        FColor Expected;
    };
    const FCase Cases[] = {
        {Colored<UDiffuseModernMaterial>(FColor(255, 0, 0, 255)), MaterialShaderDiffuse, FColor(255, 0, 0, 255)},
        {Colored<UDiffuseSpecularModernMaterial>(FColor(0, 255, 0, 255)), MaterialShaderDiffuseSpecular,
         FColor(0, 255, 0, 255)},
        {Colored<UDiffuseSpecularMaskModernMaterial>(FColor(0, 0, 255, 255)), MaterialShaderSpecularMask,
         FColor(0, 0, 255, 255)},
        {Colored<UDiffuseSpecularMaskNormalMapModernMaterial>(FColor(255, 255, 0, 255)), MaterialShaderNormalMap,
         FColor(255, 255, 0, 255)},
        {Colored<UBasicModernMaterial>(FColor(0, 255, 255, 255)), MaterialShaderBasic, FColor(0, 255, 255, 255)},
        {Colored<UEmissiveModernMaterial>(FColor(255, 0, 255, 255)), MaterialShaderEmissive,
         FColor(255, 0, 255, 255)},
        {Colored<UBiNormalModernMaterial>(FColor(128, 64, 32, 255)), MaterialShaderBiNormal,
         FColor(128, 64, 32, 255)},
        {Transp, MaterialShaderTranspBasic, FColor(200, 200, 40, 255)},
        {TranspEmissive, MaterialShaderTranspEmissive, FColor(40, 200, 120, 255)},
        {Colored<UEvolvedModernMaterial>(FColor(64, 128, 255, 255)), MaterialShaderEvolved,
         FColor(64, 128, 255, 255)},
        {Multi, MaterialShaderBlend, FColor(180, 60, 220, 255)},
    };

    FFullScreenQuad Quad;
    // Each case gets its own frame cleared to black, so a material that draws nothing can't pass
    // on the colour left by the one before.
    for (const FCase& Case : Cases)
    {
        ASSERT_NE(D->BeginFrame(&Viewport, 0, nullptr), nullptr);
        D->Direct3DDevice->SetRenderTarget(0, D->Targets.Surfaces[D3DSurface_BackBuffer]);
        C.SetViewport(0, 0, 64, 48);
        C.Clear(1, FColor(0, 0, 0, 255), 1, 1.0f, 1, 0);
        C.BindSceneSampler(0);
        C.SetRenderPass(0);
        C.SetAmbientColor(FColor(255, 255, 255, 255));
        // With all three transforms at identity, the quad's positions reach the projection stage
        // unchanged.
        C.SetTransform(TK_LocalToWorld, IdentityMatrix);
        C.SetTransform(TK_WorldToCamera, IdentityMatrix);
        C.SetTransform(TK_Projection, IdentityMatrix);
        FVertexStream* Streams[] = {&Quad};
        C.SetVertexStreams(Streams, 1);
        C.SetMaterial(Case.Material);
        // The instance is looked up after SetMaterial, and its class and forward shader are
        // checked before the draw, so a wrong class is reported apart from a wrong colour.
        FD3DMaterialShaderInstance* Instance = MaterialShaderInstanceOf(*Case.Material);
        ASSERT_NE(Instance, nullptr) << int(Case.Type);
        EXPECT_EQ(Instance->ShaderClass->GetShaderType(), Case.Type);
        ASSERT_NE(Instance->ShaderClass->ForwardShader, nullptr) << int(Case.Type);
        C.DrawPrimitive(0, 0, 2, 0, 5);
        // The grey fill of 170 per channel differs from every expected colour by more than the
        // tolerance in some channel, so a read that writes nothing fails.
        std::vector<FColor> Pixels(64 * 48, FColor(0xAA, 0xAA, 0xAA, 0xAA));
        D->ReadBackBufferPixels(&Viewport, Pixels.data());
        D->EndFrame(&Viewport);
        // Row 24, column 32 of the 64 x 48 frame: index 1568 of 3072.
        const FColor Centre = Pixels[24 * 64 + 32];
        EXPECT_NEAR(Centre.R, Case.Expected.R, 6) << "type " << int(Case.Type);
        EXPECT_NEAR(Centre.G, Case.Expected.G, 6) << "type " << int(Case.Type);
        EXPECT_NEAR(Centre.B, Case.Expected.B, 6) << "type " << int(Case.Type);
        int32_t Drawn = 0;
        // Alpha is left out, since the clear colour is opaque black and would otherwise count as
        // drawn.
        for (const FColor& P : Pixels)
            Drawn += (P.R | P.G | P.B) != 0 ? 1 : 0;
        EXPECT_GT(Drawn, 64 * 48 / 2) << "type " << int(Case.Type) << ": the quad covers the frame";
    }
    for (const FCase& Case : Cases)
        FreeMaterialShaderInstance(*Case.Material);
    // The two layers are not in Cases, so the loop above doesn't reach them. All instances are
    // freed before the device shuts down.
    FreeMaterialShaderInstance(*Multi->LayerA);
    FreeMaterialShaderInstance(*Multi->LayerB);
    C.LevelExposureTexture = nullptr;
    C.UseGeneratedVertexShaders(false);
    D->ShutdownDevice(&Viewport);
    D->~UD3DRenderDevice();
}
