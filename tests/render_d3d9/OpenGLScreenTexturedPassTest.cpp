// Decals laid over the normal and albedo targets on the OpenGL backend (EGL
// off screen): a flat G-buffer, a decal quad over the middle of the frame
// drawn through the screen-textured pass, and both targets read back. Under
// the decal the albedo and specular mask become the decal's and the normal
// keeps its material byte; outside it both targets keep what they held.

#include "D3DDeviceFixture.h"
#include "FullScreenQuad.h"
#include "MaterialPassTestSupport.h"
#include "OpenGLDevice.h"

#include "render_base/materials/ModernMaterial.h"
#include "render_d3d9/context/D3DMaterialInstances.h"

#include <initializer_list>
#include <string>

using namespace d3d9test;

namespace
{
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

class D3DOpenGLScreenTexturedPassTest : public D3DOpenGLMaterialTest
{
};

// Before the pass: the normal (0, 0, -1) packed with material byte 0x40,
// a white albedo with specular mask 0x80.
constexpr uint32_t Normal = 0x40808000u, Albedo = 0x80FFFFFFu;

UBasicModernMaterial* MakeDecal(FColor Diffuse, FColor Colour, float Power, bool NormalMap)
{
    auto* Decal = NewObj<UBasicModernMaterial>();
    Decal->CoordinateSets.AddItem(FTexCoordSet());
    Decal->DiffuseSlot = {SolidTexture(Diffuse), 0};
    // A map tilting the normal a quarter turn: (1, 0, 0) in the frame.
    if (NormalMap)
        Decal->NormalMapSlot = {SolidTexture(FColor(255, 128, 128, 255)), 0};
    Decal->DiffuseColor = Colour;
    Decal->SpecularIntensity = 0.75f;
    Decal->SpecularPower = Power;
    return Decal;
}

// Draws the decals one after another, each over the middle half of the
// frame, over the flat G-buffer through the screen-textured pass (14, into
// the normal and albedo targets) or the blended one (15, into the albedo
// target alone), with a dim exposure, and reads both targets back. False
// when the machine has no OpenGL context.
bool DrawDecals(std::initializer_list<UBasicModernMaterial*> Decals, std::vector<uint32_t>& Normals,
                std::vector<uint32_t>& Albedos, int32_t Pass = 14)
{
    FOpenGLDevice D;
    if (!D.Open(64, 48))
        return false;
    EXPECT_NE(D->BeginFrame(&D.Viewport, 0, nullptr), nullptr);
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
    // An eighth of full exposure: the albedo target holds colour as
    // authored, so nothing drawn into it may carry the exposure.
    C.LevelExposureTexture = SolidTexture(FColor(32, 32, 32, 255));
    C.BindSceneSampler(0);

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
    C.SetRenderPass(Pass);
    if (Pass == 15)
        C.BindSecondSceneTarget();
    else
        C.BindFirstTwoSceneTargets();
    FVertexStream* Streams[] = {&Quad};
    C.SetVertexStreams(Streams, 1);
    for (UBasicModernMaterial* Decal : Decals)
    {
        C.SetMaterial(Decal);
        EXPECT_EQ(C.PassCount, 1);
        C.DrawPrimitive(0, 0, 2, 0, 5);
    }
    C.BindSceneTargets();
    C.SetRenderPass(0);

    uint32_t W = 0, H = 0;
    EXPECT_TRUE(ReadSurfaceColours(D->Targets.TextureSurfaces[D3DTarget_GBuffer0], Normals, W, H));
    EXPECT_TRUE(ReadSurfaceColours(D->Targets.TextureSurfaces[D3DTarget_GBuffer1], Albedos, W, H));
    EXPECT_EQ(W, 64u);
    EXPECT_EQ(H, 48u);
    Normals.resize(64 * 48);
    Albedos.resize(64 * 48);
    D->EndFrame(&D.Viewport);
    C.LevelExposureTexture = nullptr;
    C.UseGeneratedVertexShaders(false);
    for (UBasicModernMaterial* Decal : Decals)
        FreeMaterialShaderInstance(*Decal);
    return true;
}

// Inside the decals (the middle and points off it) the targets hold the
// given values; outside (the corners) what they held before.
void ExpectTargets(const std::vector<uint32_t>& Normals, const std::vector<uint32_t>& Albedos, uint32_t InsideNormal,
                   uint32_t InsideAlbedo)
{
    const uint32_t W = 64, H = 48;
    for (const auto& [X, Y] : {std::pair{32u, 24u}, {22u, 16u}, {42u, 32u}})
    {
        const std::string Where = "inside at " + std::to_string(X) + "," + std::to_string(Y);
        ExpectPixel(Albedos[Y * W + X], InsideAlbedo, Where + " albedo");
        ExpectPixel(Normals[Y * W + X], InsideNormal, Where + " normal");
    }
    for (const auto& [X, Y] : {std::pair{1u, 1u}, {W - 2, 1u}, {1u, H - 2}, {W - 2, H - 2}})
    {
        const std::string Where = "outside at " + std::to_string(X) + "," + std::to_string(Y);
        ExpectPixel(Albedos[Y * W + X], Albedo, Where + " albedo");
        ExpectPixel(Normals[Y * W + X], Normal, Where + " normal");
    }
}
} // namespace

TEST_F(D3DOpenGLScreenTexturedPassTest, ADecalReplacesTheAlbedoUnderItAndKeepsTheMaterialByte)
{
    // The decal: red, specular 0.75 (0xBF).
    const uint32_t DecalAlbedo = 0xBFFF0000u;
    struct FCase
    {
        const char* Name;
        float Power;     // negative: a decal without relief
        bool NormalMap;
        uint32_t Normal; // what the normal target holds under the decal after the pass
    };
    const FCase Cases[] = {
        {"plain", 1.0f, false, Normal},
        {"without relief", -1.0f, true, Normal},
        // The map's quarter turn, in the frame the shader builds around the
        // normal: (0, 1, 0) packed, with the material byte kept.
        {"with relief", 1.0f, true, 0x4080FF80u},
    };
    for (const FCase& Case : Cases)
    {
        SCOPED_TRACE(Case.Name);
        std::vector<uint32_t> Normals, Albedos;
        UBasicModernMaterial* Decal =
            MakeDecal(FColor(255, 0, 0, 255), FColor(255, 255, 255, 255), Case.Power, Case.NormalMap);
        if (!DrawDecals({Decal}, Normals, Albedos))
            GTEST_SKIP() << "no OpenGL context on this machine";
        ExpectTargets(Normals, Albedos, Case.Normal, DecalAlbedo);
    }
}

// A half-covering green decal over a red one blends over the red one, not
// over what lay under both before the pass.
TEST_F(D3DOpenGLScreenTexturedPassTest, OverlappingDecalsLieOneOverAnother)
{
    std::vector<uint32_t> Normals, Albedos;
    UBasicModernMaterial* Red = MakeDecal(FColor(255, 0, 0, 255), FColor(255, 255, 255, 255), 1.0f, false);
    UBasicModernMaterial* Green = MakeDecal(FColor(0, 255, 0, 255), FColor(255, 255, 255, 128), -1.0f, false);
    if (!DrawDecals({Red, Green}, Normals, Albedos))
        GTEST_SKIP() << "no OpenGL context on this machine";
    ExpectTargets(Normals, Albedos, Normal, 0xBF808000u);
}

// The blended pass lays a decal's colour into the albedo target as it is
// (the exposure would darken it there), keeping the specular mask in alpha.
TEST_F(D3DOpenGLScreenTexturedPassTest, TheBlendedPassLaysColourIntoTheAlbedoWithoutTheExposure)
{
    std::vector<uint32_t> Normals, Albedos;
    UBasicModernMaterial* Red = MakeDecal(FColor(255, 0, 0, 255), FColor(255, 255, 255, 255), 1.0f, false);
    if (!DrawDecals({Red}, Normals, Albedos, 15))
        GTEST_SKIP() << "no OpenGL context on this machine";
    ExpectTargets(Normals, Albedos, Normal, 0x80FF0000u);
}
