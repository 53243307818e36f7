// Without generated shaders every pass draws through the fixed-function
// pipeline: the stage chain must read the pass's base texture or colour and
// the vertices must go through the current transforms, on the recording
// backend's rasteriser and on the OpenGL backend (EGL off screen) alike.
// A chain left disabled draws every material in the vertex colour (white).

#include "D3DDeviceFixture.h"
#include "FullScreenQuad.h"
#include "HitRecords.h"
#include "render_base/RenderBaseTestSupport.h"

#include "object/objects/Package.h"
#include "render_base/materials/Material.h"
#include "render_base/materials/ModernMaterial.h"
#include "render_base/materials/Texture.h"
#include "render_d3d9/context/D3DMaterialInstances.h"
#include "render_d3d9/shaders/MaterialPixelShaders.h"

#include <cstring>
#include <functional>
#include <string>

using namespace d3d9test;

namespace
{
// The object is built from T's own class, so the cast down from the base pointer names the exact
// type that was made. The tests below keep the raw pointer and do not delete it.
template <class T> T* NewObj()
{
    return static_cast<T*>(UObject::MakeObject(T::StaticClass(), GetTransientPackage(), FName(), 0));
}

// Pixel (x, y) of a frame read back sits at index y * 64 + x: the centre sample at (32, 24) is
// 1568 and the corner sample at (2, 2) is 130.
constexpr int32_t Width = 64;
constexpr int32_t Height = 48;

// Each test runs once per backend listed at the end of the file. The backend choice and the
// adapter profile live outside the fixture, so SetUp changes them and TearDown puts them back. The
// device is built by hand in Storage, so a test that gets one from OpenDevice must end with
// ShutdownDevice and an explicit destructor call.
class D3DFixedPipelineDrawTest : public RenderBaseTest, public ::testing::WithParamInterface<EGraphicsBackend>
{
protected:
    void SetUp() override
    {
        RenderBaseTest::SetUp();
        SavedBackend = GetGraphicsBackend();
        SetGraphicsBackend(GetParam());
        // Clearing first keeps a profile left by an earlier test out of the OpenGL run, which sets
        // none of its own.
        ClearAdapterProfile();
        if (GetParam() == EGraphicsBackend::Recording)
            SetAdapterProfile(MakeDefaultAdapterProfile());
        ResetMaterialShaderClasses();
    }
    void TearDown() override
    {
        ResetMaterialShaderClasses();
        ClearAdapterProfile();
        SetGraphicsBackend(SavedBackend);
        RenderBaseTest::TearDown();
    }

    UTexture* SolidTexture(FColor Color)
    {
        UTexture* Texture = MakeTexture(4, 4);
        // One colour over the whole texture makes the sampled result independent of coordinates
        // and filtering, so any covered pixel can be compared.
        Texture->RenderInterface = new FSolidColorTexture(Color, 0);
        return Texture;
    }

    // Draws the full-screen quad once with Material through the lit handler
    // (Setup may change transforms first) and reads the frame back.
    std::vector<FColor> Draw(UD3DRenderDevice& D, UMaterial* Material,
                             const std::function<void(FD3DRenderContext&)>& Setup = {})
    {
        FD3DRenderContext& C = D.RenderContext;
        // An EXPECT rather than an ASSERT: gtest's fatal checks return void and cannot stand in a
        // function with a result.
        EXPECT_NE(D.BeginFrame(&Viewport, 0, nullptr), nullptr);
        D.Direct3DDevice->SetRenderTarget(0, D.Targets.Surfaces[D3DSurface_BackBuffer]);
        C.SetViewport(0, 0, Width, Height);
        // The scaled-quad case relies on this black wherever nothing was drawn.
        C.Clear(1, FColor(0, 0, 0, 255), 1, 1.0f, 1, 0);
        C.SetRenderPass(0);
        C.SetTransform(TK_LocalToWorld, IdentityMatrix);
        C.SetTransform(TK_WorldToCamera, IdentityMatrix);
        C.SetTransform(TK_Projection, IdentityMatrix);
        // Runs after the identity matrices, so a matrix it sets replaces one of them and still
        // comes before the draw.
        if (Setup)
            Setup(C);
        FVertexStream* Streams[] = {&Quad};
        C.SetVertexStreams(Streams, 1);
        C.SetMaterial(Material);
        C.DrawPrimitive(0, 0, 2, 0, 5);
        // The 0xAA fill matches neither the black clear nor an expected colour within the
        // tolerance, so a read back that writes nothing fails the comparison.
        std::vector<FColor> Pixels(size_t(Width * Height), FColor(0xAA, 0xAA, 0xAA, 0xAA));
        D.ReadBackBufferPixels(&Viewport, Pixels.data());
        D.EndFrame(&Viewport);
        return Pixels;
    }

    // Each channel may be off by 6 either way, so a wanted 200 accepts 194 to 206. Alpha is not
    // compared.
    static void ExpectColour(const FColor& Got, const FColor& Want, const std::string& What)
    {
        EXPECT_NEAR(Got.R, Want.R, 6) << What;
        EXPECT_NEAR(Got.G, Want.G, 6) << What;
        EXPECT_NEAR(Got.B, Want.B, 6) << What;
    }

    // A device of the test's size on the backend, or none where the backend
    // cannot run here.
    UD3DRenderDevice* OpenDevice()
    {
        // Placement new into the fixture's buffer: there is room for one device at a time, and
        // nothing but an explicit destructor call ends its life.
        auto* D = new (Storage) UD3DRenderDevice();
        Viewport.SizeX = Width;
        Viewport.SizeY = Height;
        D->ProbeHardware();
        // Without a Direct3D object the device is destroyed here, so a caller that gets null has
        // nothing to clean up and can skip at once.
        if (!D->Direct3D)
        {
            D->~UD3DRenderDevice();
            return nullptr;
        }
        EXPECT_TRUE(D->ApplyDisplayMode(&Viewport, Width, Height, 0, 0, 0));
        return D;
    }

    EGraphicsBackend SavedBackend = EGraphicsBackend::Recording;
    UViewport Viewport;
    FFullScreenQuad Quad;
    alignas(UD3DRenderDevice) unsigned char Storage[sizeof(UD3DRenderDevice)];
};

// Vectors are rows, so the offset stands in the fourth row and is added after scaling: x becomes
// Scale * x + X. With 0.2 and 0.7, a quad from -1 to 1 lands on 0.5 to 0.9.
FMatrix ScaleAndMove(float Scale, float X, float Y)
{
    return FMatrix::FromRows(FPlane(Scale, 0, 0, 0), FPlane(0, Scale, 0, 0), FPlane(0, 0, 1, 0), FPlane(X, Y, 0, 1));
}

TEST_P(D3DFixedPipelineDrawTest, MaterialsDrawTheirBaseColourThroughTheFixedPipeline)
{
    UD3DRenderDevice* D = OpenDevice();
    if (!D)
        GTEST_SKIP() << "no device for this backend on this machine";
    // With a vertex shader cache the materials could draw through generated shaders, and the
    // colours below would say nothing about the fixed pipeline.
    ASSERT_FALSE(D->RenderContext.GetVertexShaderCache()) << "generated shaders stay off";

    auto* Constant = NewObj<UConstantColor>();
    Constant->Color = FColor(30, 90, 200, 255);
    auto* ColourOnly = NewObj<UDiffuseModernMaterial>();
    ColourOnly->CoordinateSets.AddItem(FTexCoordSet());
    ColourOnly->DiffuseColor = FColor(250, 140, 20, 255);
    ColourOnly->ModernFlags = 1;
    auto* Textured = NewObj<UDiffuseSpecularModernMaterial>();
    Textured->CoordinateSets.AddItem(FTexCoordSet());
    Textured->DiffuseSlot.Texture = SolidTexture(FColor(60, 220, 90, 255));
    // White is neutral when multiplied with the texture, so the expected result is the texture's
    // own colour.
    Textured->DiffuseColor = FColor(255, 255, 255, 255);
    Textured->ModernFlags = 1;
    auto* Blend = NewObj<UMultiBasicModernMaterial>();
    Blend->OwnCoordinateSets.AddItem(FTexCoordSet());
    Blend->LayerA = NewObj<UBasicModernMaterial>();
    Blend->LayerA->CoordinateSets.AddItem(FTexCoordSet());
    // The layer pointer has the base material type, which is why the colour is set through a cast.
    // The second layer keeps its default colour, so the expected value can be told apart as the
    // first layer's.
    static_cast<UBasicModernMaterial*>(Blend->LayerA)->DiffuseColor = FColor(180, 60, 220, 255);
    Blend->LayerB = NewObj<UBasicModernMaterial>();
    Blend->LayerB->CoordinateSets.AddItem(FTexCoordSet());

    struct FCase
    {
        const char* What;
        UMaterial* Material;
        FColor Expected;
    };
    const FCase Cases[] = {
        {"bitmap", SolidTexture(FColor(200, 40, 40, 255)), FColor(200, 40, 40, 255)},
        {"constant colour", Constant, FColor(30, 90, 200, 255)},
        {"modern material's diffuse colour", ColourOnly, FColor(250, 140, 20, 255)},
        {"modern material's diffuse texture", Textured, FColor(60, 220, 90, 255)},
        {"blend of modern materials: its first layer", Blend, FColor(180, 60, 220, 255)},
    };
    for (const FCase& Case : Cases)
    {
        const std::vector<FColor> Pixels = Draw(*D, Case.Material);
        ExpectColour(Pixels[size_t(Height / 2 * Width + Width / 2)], Case.Expected, Case.What);
        ExpectColour(Pixels[size_t(2 * Width + 2)], Case.Expected, std::string(Case.What) + ": the quad covers the frame");
    }

    // The object's transform places it: half the size, the corners stay clear.
    const FMatrix Half = ScaleAndMove(0.5f, 0, 0);
    // At half size the quad covers x 16 to 48 and y 12 to 36 in pixels. The centre (32, 24) is
    // inside; (2, 2) and (61, 45) are outside.
    const std::vector<FColor> Placed =
        Draw(*D, Constant, [&](FD3DRenderContext& C) { C.SetTransform(TK_LocalToWorld, Half); });
    ExpectColour(Placed[size_t(Height / 2 * Width + Width / 2)], FColor(30, 90, 200, 255), "scaled quad's centre");
    ExpectColour(Placed[size_t(2 * Width + 2)], FColor(0, 0, 0, 255), "outside the scaled quad");
    ExpectColour(Placed[size_t((Height - 3) * Width + Width - 3)], FColor(0, 0, 0, 255), "outside the scaled quad");

    // The shader instances are freed while the device is still up. The casts give the braced list
    // the single element type it needs.
    for (UModernMaterial* M : {static_cast<UModernMaterial*>(ColourOnly), static_cast<UModernMaterial*>(Textured),
                               static_cast<UModernMaterial*>(Blend), Blend->LayerA, Blend->LayerB})
        FreeMaterialShaderInstance(*M);
    D->ShutdownDevice(&Viewport);
    D->~UD3DRenderDevice();
}

// Hit detection reads back what the draws between a push and its pop left
// under the hit rectangle: an object whose draw covers the point is
// reported inside its parent with the colour it drew; one drawn elsewhere
// is not.
TEST_P(D3DFixedPipelineDrawTest, HitDetectionReportsTheObjectsWhoseDrawsCoverThePoint)
{
    UD3DRenderDevice* D = OpenDevice();
    if (!D)
        GTEST_SKIP() << "no device for this backend on this machine";
    uint8_t Result[96] = {};
    int32_t ResultSize = sizeof(Result);
    auto RecordAt = [&](size_t Index) { return HitRecordAt(Result, Index); };
    auto* Blue = NewObj<UConstantColor>();
    Blue->Color = FColor(30, 90, 200, 255);
    auto* Red = NewObj<UConstantColor>();
    Red->Color = FColor(220, 20, 20, 255);

    ASSERT_NE(D->BeginFrame(&Viewport, 1, nullptr), nullptr);
    FD3DRenderContext& C = D->RenderContext;
    C.BeginScene(&Viewport, Result, &ResultSize);
    // Hit detection reads render target 0 back: a lockable one.
    IDirect3DSurface9* Lockable = nullptr;
    ASSERT_EQ(D->Direct3DDevice->CreateRenderTarget(Width, Height, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0, TRUE,
                                                    &Lockable, nullptr),
              D3D_OK);
    D->Direct3DDevice->SetRenderTarget(0, Lockable);
    // The surface was bound directly on the device, so the context's own record of the current
    // target has to be set to match.
    C.Current().RenderTarget = Lockable;
    C.SetViewport(0, 0, Width, Height);
    C.Clear(1, FColor(0, 0, 0, 255), 1, 1.0f, 1, 0);
    C.SetRenderPass(0);
    C.SetTransform(TK_WorldToCamera, IdentityMatrix);
    C.SetTransform(TK_Projection, IdentityMatrix);
    FVertexStream* Streams[] = {&Quad};
    // The rectangle covers pixels 30 to 33 across and 22 to 25 down, around the centre of the
    // frame.
    C.SetHitRectangle(Width / 2 - 2, Height / 2 - 2, 4, 4);
    auto DrawQuad = [&](UMaterial* Material, const FMatrix& Where)
    {
        C.SetTransform(TK_LocalToWorld, Where);
        C.SetVertexStreams(Streams, 1);
        C.SetMaterial(Material);
        C.DrawPrimitive(0, 0, 2, 0, 5);
    };

    FHitRecord Outer = MakeHitRecord(100), Inner = MakeHitRecord(200), Away = MakeHitRecord(300);
    C.PushHit(&Outer, sizeof(Outer));
    C.PushHit(&Away, sizeof(Away));
    // This quad covers about x 48 to 61 and y 2 to 12, well clear of the hit rectangle.
    DrawQuad(Red, ScaleAndMove(0.2f, 0.7f, 0.7f)); // a corner of the frame
    C.PopHit(sizeof(Away), 0);
    EXPECT_EQ(C.GetHitResultLength(), 0) << "a draw away from the point is no hit";
    C.PushHit(&Inner, sizeof(Inner));
    DrawQuad(Blue, ScaleAndMove(0.5f, 0, 0)); // the middle of the frame
    C.PopHit(sizeof(Inner), 0);
    // One covering draw yields two records, because the still open parent is written along with
    // the child. The earlier miss wrote neither.
    ASSERT_EQ(C.GetHitResultLength(), int32_t(2 * sizeof(FHitRecord)));
    EXPECT_EQ(RecordAt(0).Id, 100u) << "the parent first";
    EXPECT_EQ(RecordAt(1).Id, 200u);
    const uint32_t Colour = RecordAt(1).Colour();
    // Red sits in bits 16 to 23, green in 8 to 15 and blue in the low byte: (30, 90, 200) is
    // 0x1E5AC8 there.
    ExpectColour(FColor(uint8_t(Colour >> 16), uint8_t(Colour >> 8), uint8_t(Colour), 255), Blue->Color,
                 "the colour the draw left");
    C.PopHit(sizeof(Outer), 0);
    D->EndFrame(&Viewport);
    // CreateRenderTarget gave the test its own reference, which is dropped before the device shuts
    // down.
    Lockable->Release();
    D->ShutdownDevice(&Viewport);
    D->~UD3DRenderDevice();
}

INSTANTIATE_TEST_SUITE_P(Backends, D3DFixedPipelineDrawTest,
                         ::testing::Values(EGraphicsBackend::Recording, EGraphicsBackend::OpenGL),
                         [](const ::testing::TestParamInfo<EGraphicsBackend>& Info)
                         { return Info.param == EGraphicsBackend::Recording ? "Recording" : "OpenGL"; });
} // namespace
