// The canvas batch drawn through the OpenGL backend (EGL off screen), as
// the menus and the HUD draw their texts: a tile of a texture takes the
// texture's texels times the vertex colour, with generated vertex shaders
// as with the fixed pipeline. A texture loaded from a package has no render
// interface until the device first draws it.

#include "D3DDeviceFixture.h"
#include "OpenGLDevice.h"
#include "ShaderCacheFolder.h"
#include "render_base/RenderBaseTestSupport.h"

#include "object/objects/Package.h"
#include "render_base/canvas/CanvasBatch.h"
#include "render_base/materials/Texture.h"
#include "render_base/resources/RenderResource.h"

#include <optional>

using namespace d3d9test;

namespace
{
class D3DOpenGLCanvasTest : public RenderBaseTest
{
protected:
    void SetUp() override
    {
        RenderBaseTest::SetUp();
        Cache.emplace("mg_gl_canvas_");
    }
    void TearDown() override
    {
        SetBitmapResourceMaker(nullptr);
        Cache.reset();
        RenderBaseTest::TearDown();
    }
    std::optional<FShaderCacheFolder> Cache;
};

// The texture the maker hands the device (the texture library's role).
FSolidColorTexture* GMadeResource = nullptr;
FTextureResource* MakeResource(UBitmapMaterial* Bitmap)
{
    UTexture* Texture = Cast<UTexture>(Bitmap);
    if (Texture && !Texture->RenderInterface)
        Texture->RenderInterface = GMadeResource;
    return Texture ? Texture->RenderInterface : nullptr;
}

// A 1x1 white texture as a package leaves it (no render interface yet),
// made by the maker above when the device first asks for it.
UTexture* MakeWhiteTexture()
{
    auto* Texture = static_cast<UTexture*>(
        UObject::MakeObject(UTexture::StaticClass(), GetTransientPackage(), FName(), 0));
    Texture->USize = Texture->VSize = 1;
    Texture->Format = TextureFormat_RGBA8;
    GMadeResource = new FSolidColorTexture(FColor(255, 255, 255, 255), 0);
    SetBitmapResourceMaker(&MakeResource);
    return Texture;
}
} // namespace

TEST_F(D3DOpenGLCanvasTest, ATileTakesItsTexelsTimesTheVertexColourOnBothVertexPaths)
{
    FOpenGLDevice D;
    if (!D.Open(64, 48))
        GTEST_SKIP() << "no OpenGL context on this machine";
    FD3DRenderContext& C = D->RenderContext;

    UTexture* Texture = MakeWhiteTexture();

    // The simple shaders scale by the exposure texture's red: a white texel.
    auto* Exposure = static_cast<UTexture*>(
        UObject::MakeObject(UTexture::StaticClass(), GetTransientPackage(), FName(), 0));
    Exposure->RenderInterface = new FSolidColorTexture(FColor(255, 255, 255, 255), 0);
    C.LevelExposureTexture = Exposure;

    FRenderTargetResource Target(64, 48, TextureFormat_RGBA8);
    for (const bool Generated : {true, false})
    {
        C.UseGeneratedVertexShaders(Generated);
        ASSERT_NE(D->BeginFrame(&D.Viewport, 0, nullptr), nullptr);
        D->Direct3DDevice->SetRenderTarget(0, D->Targets.Surfaces[D3DSurface_BackBuffer]);
        C.SetViewport(0, 0, 64, 48);
        C.Clear(1, FColor(0, 0, 255, 255), 1, 1.0f, 1, 0); // blue: a tile drawn black shows
        C.BindSceneSampler(0);
        C.SetRenderPass(0);
        {
            FCanvasBatch Batch(&Target, &C);
            // The canvas is at least 640 x 360: the tile covers the frame.
            Batch.DrawTile(0.0f, 0.0f, 640.0f, 360.0f, 0.0f, 0.0f, 1.0f, 1.0f, 0.0f, Texture,
                           FColor(200, 100, 50, 255));
        }
        std::vector<FColor> Pixels(64 * 48, FColor(0xAA, 0xAA, 0xAA, 0xAA));
        D->ReadBackBufferPixels(&D.Viewport, Pixels.data());
        D->EndFrame(&D.Viewport);
        const FColor Centre = Pixels[24 * 64 + 32];
        EXPECT_NEAR(Centre.R, 200, 6) << (Generated ? "generated" : "fixed");
        EXPECT_NEAR(Centre.G, 100, 6) << (Generated ? "generated" : "fixed");
        EXPECT_NEAR(Centre.B, 50, 6) << (Generated ? "generated" : "fixed");
    }
    EXPECT_EQ(Texture->RenderInterface, GMadeResource) << "the device asked for the texture's interface";
    C.LevelExposureTexture = nullptr;
    C.UseGeneratedVertexShaders(false);
}

// A canvas drawn after the frame's post-process chain, as the HUD and the
// menus draw over a level. The frame before ran no chain and ended on the
// scene target (a precache frame does), so the device starts the next frame
// with that target bound. Each frame then draws the level into the scene
// target inside the frame's saved state, runs the chain into the frame's
// colour surface, clears depth and stencil for the overlays and draws a tile
// over the whole frame: what the device has at the frame's end is the tile,
// not the level's scene copied back over it. The same with the whole chain
// (a deferred frame) and with the scene brought across as drawn (a forward
// frame).
TEST_F(D3DOpenGLCanvasTest, ATileDrawnAfterThePostProcessChainShowsOnEveryFrame)
{
    FOpenGLDevice D;
    if (!D.Open(64, 48))
        GTEST_SKIP() << "no OpenGL context on this machine";
    FD3DRenderContext& C = D->RenderContext;
    UTexture* Texture = MakeWhiteTexture();
    C.UseGeneratedVertexShaders(true);
    // The tile's shader scales by the level's exposure texture: a white texel.
    auto* Exposure = static_cast<UTexture*>(
        UObject::MakeObject(UTexture::StaticClass(), GetTransientPackage(), FName(), 0));
    Exposure->RenderInterface = new FSolidColorTexture(FColor(255, 255, 255, 255), 0);
    C.LevelExposureTexture = Exposure;

    // A frame without the chain, ending on the scene target.
    ASSERT_NE(D->BeginFrame(&D.Viewport, 0, nullptr), nullptr);
    C.BindMainTarget();
    C.Clear(1, FColor(0, 0, 255, 255), 1, 1.0f, 1, 0);
    D->EndFrame(&D.Viewport);

    FRenderTargetResource Target(64, 48, TextureFormat_RGBA8);
    float Time = 1.0f;
    const int32_t ChainsBefore = C.PostProcess.Chains;
    for (int32_t Frame = 0; Frame < 4; ++Frame)
    {
        C.UseDeferredTargets = Frame < 2;
        ASSERT_NE(D->BeginFrame(&D.Viewport, 0, nullptr), nullptr);
        C.PushState(); // the viewport frame's own
        C.BindMainTarget();
        C.Clear(1, FColor(0, 0, 255, 255), 1, 1.0f, 1, 0); // the level: blue
        C.LevelTime = Time += 0.1f;
        C.ComposeNormal(nullptr);
        C.BindFinalTarget(64, 48);
        C.Clear(0, FColor(0, 0, 0, 0), 1, 1.0f, 1, 0);
        C.BindSceneSampler(0);
        C.SetRenderPass(0);
        {
            FCanvasBatch Batch(&Target, &C);
            Batch.DrawTile(0.0f, 0.0f, 640.0f, 360.0f, 0.0f, 0.0f, 1.0f, 1.0f, 0.0f, Texture,
                           FColor(200, 100, 50, 255));
        }
        C.PopState();
        D->EndFrame(&D.Viewport);
        std::vector<FColor> Pixels(64 * 48, FColor(0xAA, 0xAA, 0xAA, 0xAA));
        D->ReadBackBufferPixels(&D.Viewport, Pixels.data());
        for (const FColor Pixel : {Pixels[24 * 64 + 32], Pixels[2 * 64 + 2], Pixels[45 * 64 + 61]})
        {
            EXPECT_NEAR(Pixel.R, 200, 6) << "frame " << Frame;
            EXPECT_NEAR(Pixel.G, 100, 6) << "frame " << Frame;
            EXPECT_NEAR(Pixel.B, 50, 6) << "frame " << Frame;
        }
    }
    EXPECT_EQ(C.PostProcess.Chains - ChainsBefore, 4);
    C.UseDeferredTargets = false;
    C.LevelExposureTexture = nullptr;
    C.UseGeneratedVertexShaders(false);
}
