// A masked modern material drawn through the depth-only pass on the OpenGL
// backend (EGL off screen) leaves a hole in the depth where its texture is
// transparent: a quad drawn behind it afterwards shows through the hole and
// nowhere else.

#include "D3DDeviceFixture.h"
#include "FullScreenQuad.h"
#include "MaterialPassTestSupport.h"
#include "OpenGLDevice.h"

#include "render_base/materials/ModernMaterial.h"
#include "render_d3d9/context/D3DMaterialInstances.h"

using namespace d3d9test;

namespace
{
class D3DOpenGLMaskedDepthTest : public D3DOpenGLMaterialTest
{
};

UDiffuseModernMaterial* MakeLeaves(uint8_t Alpha, bool Masked)
{
    auto* M = NewObj<UDiffuseModernMaterial>();
    M->CoordinateSets.AddItem(FTexCoordSet{});
    M->DiffuseSlot = {SolidTexture(FColor(0, 255, 0, Alpha)), 0};
    M->DiffuseFlags = Masked ? 1 : 0;
    M->ModernFlags = 1; // two-sided: drawn whichever way the quad faces
    return M;
}

// Fills the depth with First through pass 4 over the whole frame at depth
// 0.5, then draws a red quad at depth 0.75 through pass 0 and answers the
// colour at the centre. False without an OpenGL context.
bool CentreBehindDepthPass(UDiffuseModernMaterial* First, FColor& Centre)
{
    FOpenGLDevice D;
    if (!D.Open(64, 48))
        return false;
    FD3DRenderContext& C = BeginBackBufferFrame(*D, D.Viewport, FColor(0, 0, 0, 255));
    C.SetCullMode(2);

    FFullScreenQuad Near, Far;
    for (FFullScreenQuad::FVertex& V : Far.Vertices)
        V.Z = 0.75f;
    FVertexStream* NearStreams[] = {&Near};
    FVertexStream* FarStreams[] = {&Far};
    C.SetRenderPass(4);
    C.SetVertexStreams(NearStreams, 1);
    C.SetMaterial(First);
    C.DrawPrimitive(0, 0, 2, 0, 5);

    auto* Red = NewObj<UDiffuseModernMaterial>();
    Red->CoordinateSets.AddItem(FTexCoordSet{});
    Red->DiffuseColor = FColor(255, 0, 0, 255);
    Red->ModernFlags = 1;
    C.SetRenderPass(0);
    C.SetAmbientColor(FColor(255, 255, 255, 255));
    C.SetVertexStreams(FarStreams, 1);
    C.SetMaterial(Red);
    C.DrawPrimitive(0, 0, 2, 0, 5);

    std::vector<FColor> Pixels(64 * 48, FColor(0xAA, 0xAA, 0xAA, 0xAA));
    D->ReadBackBufferPixels(&D.Viewport, Pixels.data());
    Centre = Pixels[24 * 64 + 32];

    EndBackBufferFrame(*D, D.Viewport);
    FreeMaterialShaderInstance(*First);
    FreeMaterialShaderInstance(*Red);
    return true;
}
} // namespace

TEST_F(D3DOpenGLMaskedDepthTest, ATransparentMaskedTexelLeavesAHoleInTheDepth)
{
    struct FCase
    {
        const char* Name;
        uint8_t Alpha;
        bool Masked;
        bool RedShows;
    };
    const FCase Cases[] = {
        {"masked and transparent: a hole", 0, true, true},
        {"masked and opaque: depth filled", 255, true, false},
        {"transparent but not masked: depth filled", 0, false, false},
    };
    for (const FCase& Case : Cases)
    {
        SCOPED_TRACE(Case.Name);
        FColor Centre;
        if (!CentreBehindDepthPass(MakeLeaves(Case.Alpha, Case.Masked), Centre))
            GTEST_SKIP() << "no OpenGL context on this machine";

        if (Case.RedShows)
            EXPECT_GT(Centre.R, 200) << "the red quad behind shows through";
        else
            EXPECT_LT(Centre.R, 50) << "the depth hides the red quad";
    }
}
