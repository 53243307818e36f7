// A decal batch drawn through the render context: the lit pass takes the
// batch's projector material with the projected coordinates from the
// vertices (set 0) and the receiving surface's cut from set 1, the whole
// batch goes to the device as one indexed draw with the depth biased
// towards the viewer; on the OpenGL backend the decal darkens the frame
// where it lies, and a transparent cut leaves the frame alone.

#include "D3DDeviceFixture.h"
#include "MaterialPassTestSupport.h"
#include "OpenGLDevice.h"

#include "core/MemoryStack.h"
#include "engine/model/Model.h"
#include "render/scene/DecalBatch.h"
#include "render_base/materials/SharedObjects.h"

#include <bit>
#include <optional>

using namespace d3d9test;

namespace
{
// One batch of one footprint: a quad over clip x in [X0, X1] and the whole
// height at depth 0.5, projected by the identity (so its projected
// coordinates are its position), two-sided, with the surface's own
// coordinates when a mask material is given.
struct FQuadDecal
{
    FQuadDecal(float X0, float X1, UMaterial* Image, UMaterial* Mask, int32_t BlendKind)
    {
        const float Corners[4][2] = {{X0, -1}, {X1, -1}, {X1, 1}, {X0, 1}};
        for (const auto& Corner : Corners)
        {
            FProjectorVertex Vertex;
            Vertex.Position = FVector(Corner[0], Corner[1], 0.5f);
            Vertex.Normal = FVector(0, 0, -1);
            Vertex.Attenuation = 1.0f;
            Footprint.FootprintVertices.AddItem(Vertex);
            if (Mask)
                Footprint.BaseCoords.AddItem(FProjectorBaseCoord{0.5f * (Corner[0] + 1), 0.5f * (1 - Corner[1])});
        }
        FProjectorMaterialSet Set;
        Set.ProjectedMaterial = Image;
        InitDecalBatch(Batch, Set, BlendKind, 1, Mask, FVector(), nullptr);
        Stream.emplace(&Footprint, &Projection);
        AddDecalStream(Batch, &*Stream, Stack);
    }
    FStaticProjectorInfo Footprint;
    FDecalProjection Projection;
    std::optional<FAttachmentDecalStream> Stream; // counts the footprint's vertices when made
    FMemoryStack Stack;
    FDecalBatch Batch;
};

// The scene's material classes registered, and the decal batches' material
// forgotten after each test.
template <class FBase>
class FWithSceneMaterials : public FBase
{
protected:
    void RegisterExtraClasses() override { RegisterSceneMaterialClasses(); }
    void TearDown() override
    {
        ResetSharedRenderObjects();
        FBase::TearDown();
    }
};

class D3DDecalBatchDrawTest : public FWithSceneMaterials<D3DMaterialPassTest>
{
};

class D3DOpenGLDecalBatchTest : public FWithSceneMaterials<D3DOpenGLMaterialTest>
{
};
} // namespace

TEST_F(D3DDecalBatchDrawTest, TheLitPassDrawsTheBatchFromItsVertices)
{
    UD3DRenderDevice& D = Device.Open(64, 48);
    ASSERT_NE(D.BeginFrame(&Device.Viewport, 0, nullptr), nullptr);
    FD3DRenderContext& C = D.RenderContext;
    IDirect3DDevice9* Dev = D.Direct3DDevice;
    const FD3DFixedShaders& S = D.Targets.Shaders;
    FD3DPassState& P = C.Passes[0];
    UTexture* Image = DeviceTexture();
    UTexture* Fence = DeviceTexture(TextureFlag_Masked);
    C.SetRenderPass(0);

    struct FCase
    {
        const char* Name;
        UTexture* Mask;
        int32_t BlendKind, Shader, Stages;
    };
    const FCase Cases[] = {{"darkening", nullptr, 1, 12, 1},
                           {"darkening, cut by the surface", Fence, 1, 13, 2},
                           {"adding, cut by the surface", Fence, 2, 15, 2}};
    for (const FCase& Case : Cases)
    {
        SCOPED_TRACE(Case.Name);
        FQuadDecal Decal(-1, 1, Image, Case.Mask, Case.BlendKind);
        const uint32_t Refused = GetRefusedCallCount();
        uint32_t Bias = RenderState(Dev, D3DRS_DEPTHBIAS); // what the log's changes start from
        ClearCommandLog(Dev);
        DrawDecalBatch(&C, Decal.Batch);

        EXPECT_EQ(C.PassCount, 1);
        EXPECT_EQ(P.PixelShader, S.SurfaceShader(Case.Shader));
        EXPECT_EQ(P.TwoSided, 1);
        EXPECT_EQ(P.StageCount, Case.Stages);
        EXPECT_EQ(P.Stages[0].Texture, RecordOf(C, Image));
        EXPECT_EQ(P.TexCoords[0].Source, 0);
        EXPECT_EQ(P.TexCoords[0].Components, 4 + D3DTexCoord_Projected);
        EXPECT_EQ(P.TexCoords[0].HasMatrix, 0);
        if (Case.Mask)
        {
            EXPECT_EQ(P.Stages[1].Texture, RecordOf(C, Fence));
            EXPECT_EQ(P.TexCoords[1].Source, 1) << "the surface's coordinates follow the projected ones";
        }

        // One indexed draw of the quad's two triangles over its four
        // vertices, made with the depth pulled towards the viewer.
        const uint32_t BiasBits = std::bit_cast<uint32_t>(-1.0f / 65536.0f);
        int32_t Draws = 0;
        for (const FCommand& Command : GetCommandLog(Dev))
        {
            if (Command.Kind == ECommand::SetRenderState && Command.Args[0] == D3DRS_DEPTHBIAS)
                Bias = Command.Args[1];
            if (Command.Kind != ECommand::DrawIndexedPrimitive)
                continue;
            ++Draws;
            EXPECT_EQ(Command.Args[0], uint32_t(D3DPT_TRIANGLELIST));
            EXPECT_EQ(Command.Args[3], 4u) << "vertices";
            EXPECT_EQ(Command.Args[5], 2u) << "triangles";
            EXPECT_EQ(Bias, BiasBits);
        }
        EXPECT_EQ(Draws, 1);
        EXPECT_EQ(GetRefusedCallCount(), Refused) << "no read past the batch's buffers";
        EXPECT_EQ(C.Current().DepthBias, 0.0f) << "the state is popped";
    }
    D.EndFrame(&Device.Viewport);
}

TEST_F(D3DOpenGLDecalBatchTest, ADecalDarkensTheFrameWhereItLies)
{
    struct FCase
    {
        const char* Name;
        int32_t Mask; // -1 none, else the cut's alpha
        bool Drawn;
    };
    const FCase Cases[] = {{"no cut", -1, true}, {"an opaque cut", 255, true}, {"a transparent cut", 0, false}};
    for (const FCase& Case : Cases)
    {
        SCOPED_TRACE(Case.Name);
        FOpenGLDevice D;
        if (!D.Open(64, 48))
            GTEST_SKIP() << "no OpenGL context on this machine";
        FD3DRenderContext& C = BeginBackBufferFrame(*D, D.Viewport, FColor(255, 255, 255, 255));
        C.SetRenderPass(0);

        UTexture* Mask = nullptr;
        if (Case.Mask >= 0)
        {
            Mask = SolidTexture(FColor(255, 255, 255, uint8_t(Case.Mask)));
            Mask->TextureFlags = TextureFlag_Masked;
        }
        // A red image over the left half of the frame, darkening (kind 1).
        FQuadDecal Decal(-1, 0, SolidTexture(FColor(255, 0, 0, 255)), Mask, 1);
        DrawDecalBatch(&C, Decal.Batch);

        std::vector<FColor> Pixels(64 * 48, FColor(0xAA, 0xAA, 0xAA, 0xAA));
        D->ReadBackBufferPixels(&D.Viewport, Pixels.data());
        const FColor Left = Pixels[24 * 64 + 16];
        const FColor Right = Pixels[24 * 64 + 48];
        EndBackBufferFrame(*D, D.Viewport);

        EXPECT_GT(Right.G, 200) << "outside the decal the frame stays white";
        EXPECT_GT(Left.R, 200);
        if (Case.Drawn)
            EXPECT_LT(Left.G, 50) << "the red image multiplies the white frame";
        else
            EXPECT_GT(Left.G, 200) << "the cut keeps the frame";
    }
}
