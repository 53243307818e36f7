// Decals laid over the normal and albedo targets on the OpenGL backend (EGL
// off screen): a flat G-buffer, a decal quad over the middle of the frame
// drawn through the screen-textured pass, and both targets read back. Under
// the decal the albedo and specular mask become the decal's and the normal
// keeps its material byte; outside it both targets keep what they held.

#include "D3DDeviceFixture.h"
#include "FullScreenQuad.h"
#include "OpenGLDevice.h"
#include "ShaderCacheFolder.h"
#include "render_base/RenderBaseTestSupport.h"

#include "object/objects/Package.h"
#include "render_base/materials/ModernMaterial.h"
#include "render_base/materials/Texture.h"
#include "render_d3d9/shaders/MaterialPixelShaders.h"

#include <optional>
#include <string>

using namespace d3d9test;

namespace
{
template <class T> T* NewObj()
{
    return static_cast<T*>(UObject::MakeObject(T::StaticClass(), GetTransientPackage(), FName(), 0));
}

UTexture* SolidTexture(FColor Colour)
{
    auto* Texture = NewObj<UTexture>();
    Texture->RenderInterface = new FSolidColorTexture(Colour, 0);
    return Texture;
}

int32_t Channel(uint32_t Pixel, int32_t Shift)
{
    return int32_t((Pixel >> Shift) & 0xFF);
}

// Expects a pixel within 2 of a colour, channel by channel.
void ExpectPixel(uint32_t Got, uint32_t Expected, const std::string& Where)
{
    for (const auto& [Shift, Name] : {std::pair{24, "alpha"}, {16, "red"}, {8, "green"}, {0, "blue"}})
        EXPECT_NEAR(Channel(Got, Shift), Channel(Expected, Shift), 2) << Where << " " << Name;
}

class D3DOpenGLScreenTexturedPassTest : public RenderBaseTest
{
protected:
    void SetUp() override
    {
        RenderBaseTest::SetUp();
        Cache.emplace("mg_gl_decals_");
        ResetMaterialShaderClasses();
    }
    void TearDown() override
    {
        ResetMaterialShaderClasses();
        Cache.reset();
        RenderBaseTest::TearDown();
    }
    std::optional<FShaderCacheFolder> Cache;
};

struct FDecalCase
{
    const char* Name;
    float Power;     // negative: a decal without relief
    bool NormalMap;  // a map tilting the normal a quarter turn
    uint32_t Normal; // what the normal target holds under the decal after the pass
};
} // namespace

TEST_F(D3DOpenGLScreenTexturedPassTest, ADecalReplacesTheAlbedoUnderItAndKeepsTheMaterialByte)
{
    // Before the pass: the normal (0, 0, -1) packed with material byte 0x40,
    // a white albedo with specular mask 0x80.
    const uint32_t Normal = 0x40808000u, Albedo = 0x80FFFFFFu;
    // The decal: red, specular 0.75 (0xBF).
    const uint32_t DecalAlbedo = 0xBFFF0000u;
    const FDecalCase Cases[] = {
        {"plain", 1.0f, false, Normal},
        {"without relief", -1.0f, true, Normal},
        // The map's (1, 0, 0) turns the normal a quarter turn, into the
        // frame the shader builds around it: (0, 1, 0) packed, with the
        // material byte kept.
        {"with relief", 1.0f, true, 0x4080FF80u},
    };
    for (const FDecalCase& Case : Cases)
    {
        SCOPED_TRACE(Case.Name);
        FOpenGLDevice D;
        if (!D.Open(64, 48))
            GTEST_SKIP() << "no OpenGL context on this machine";
        ASSERT_NE(D->BeginFrame(&D.Viewport, 0, nullptr), nullptr);
        FD3DRenderContext& C = D->RenderContext;
        IDirect3DDevice9* Dev = D->Direct3DDevice;
        C.UseGeneratedVertexShaders(true);
        C.UseDeferredTargets = true;

        auto Fill = [&](int32_t Target, uint32_t Colour)
        {
            Dev->SetRenderTarget(0, D->Targets.TextureSurfaces[Target]);
            Dev->Clear(0, nullptr, D3DCLEAR_TARGET, Colour, 1.0f, 0);
        };
        Fill(D3DTarget_GBuffer0, Normal);
        Fill(D3DTarget_GBuffer1, Albedo);
        C.BindSceneTargets();
        C.Clear(0, FColor(0, 0, 0, 0), 1, 1.0f, 1, 0);

        auto* Decal = NewObj<UBasicModernMaterial>();
        Decal->CoordinateSets.AddItem(FTexCoordSet());
        Decal->DiffuseSlot = {SolidTexture(FColor(255, 0, 0, 255)), 0};
        if (Case.NormalMap)
            Decal->NormalMapSlot = {SolidTexture(FColor(255, 128, 128, 255)), 0};
        Decal->DiffuseColor = FColor(255, 255, 255, 255);
        Decal->SpecularIntensity = 0.75f;
        Decal->SpecularPower = Case.Power;

        // A quad over the middle half of the frame, seen through identity
        // transforms.
        FFullScreenQuad Quad;
        for (FFullScreenQuad::FVertex& V : Quad.Vertices)
        {
            V.X *= 0.5f;
            V.Y *= 0.5f;
        }
        C.SetTransform(TK_LocalToWorld, IdentityMatrix);
        C.SetTransform(TK_WorldToCamera, IdentityMatrix);
        C.SetTransform(TK_Projection, IdentityMatrix);
        C.SetCullMode(2);
        C.UnbindExtraTargets();
        C.SetRenderPass(14);
        C.BindFirstTwoSceneTargets();
        FVertexStream* Streams[] = {&Quad};
        C.SetVertexStreams(Streams, 1);
        C.SetMaterial(Decal);
        ASSERT_EQ(C.PassCount, 1);
        C.DrawPrimitive(0, 0, 2, 0, 5);
        C.BindSceneTargets();
        C.SetRenderPass(0);

        std::vector<uint32_t> Normals, Albedos;
        uint32_t W = 0, H = 0;
        ASSERT_TRUE(ReadSurfaceColours(D->Targets.TextureSurfaces[D3DTarget_GBuffer0], Normals, W, H));
        ASSERT_TRUE(ReadSurfaceColours(D->Targets.TextureSurfaces[D3DTarget_GBuffer1], Albedos, W, H));
        ASSERT_EQ(W, 64u);
        ASSERT_EQ(H, 48u);
        D->EndFrame(&D.Viewport);

        // Inside (the middle and a point off it) and outside (the corners).
        for (const auto& [X, Y] : {std::pair{32u, 24u}, {22u, 16u}, {42u, 32u}})
        {
            const std::string Where = "inside at " + std::to_string(X) + "," + std::to_string(Y);
            ExpectPixel(Albedos[Y * W + X], DecalAlbedo, Where + " albedo");
            ExpectPixel(Normals[Y * W + X], Case.Normal, Where + " normal");
        }
        for (const auto& [X, Y] : {std::pair{1u, 1u}, {W - 2, 1u}, {1u, H - 2}, {W - 2, H - 2}})
        {
            const std::string Where = "outside at " + std::to_string(X) + "," + std::to_string(Y);
            ExpectPixel(Albedos[Y * W + X], Albedo, Where + " albedo");
            ExpectPixel(Normals[Y * W + X], Normal, Where + " normal");
        }
        C.UseGeneratedVertexShaders(false);
    }
}
