// Hit detection on pixels the frame writes into render target 0.

#include "D3DDeviceFixture.h"
#include "HitRecords.h"

#include "render_base/scene/SceneNode.h"

#include <cstring>
#include <tuple>

using namespace d3d9test;


class D3DHitTest : public D3DDeviceTest
{
protected:
    void TearDown() override
    {
        if (Lockable)
            Lockable->Release();
        D3DDeviceTest::TearDown();
    }
    // Hit detection reads render target 0 back, so the frame draws into a
    // lockable target, as a device that tests hits makes its back buffer.
    void BindLockableTarget(UD3DRenderDevice& D, FD3DRenderContext& C, D3DFORMAT Format = D3DFMT_A8R8G8B8)
    {
        ASSERT_EQ(D.Direct3DDevice->CreateRenderTarget(64, 48, Format, D3DMULTISAMPLE_NONE, 0, TRUE, &Lockable, nullptr),
                  D3D_OK);
        D.Direct3DDevice->SetRenderTarget(0, Lockable);
        C.Current().RenderTarget = Lockable;
    }
    IDirect3DSurface9* Lockable = nullptr;
    // Fills a rectangle of render target 0 as an object's draw would.
    void Paint(FD3DRenderContext& C, int32_t X, int32_t Y, int32_t W, int32_t H, uint32_t Argb)
    {
        C.PushState();
        C.SetViewport(X, Y, W, H);
        C.ClearTargets(true, Argb, false, 1.0f, false, 0);
        C.PopState();
    }
};

TEST_F(D3DHitTest, TheInnermostObjectOverThePointIsReportedWithItsParents)
{
    UD3DRenderDevice& D = Open(64, 48);
    uint8_t Result[96] = {};
    int32_t ResultSize = sizeof(Result);
    ASSERT_NE(D.BeginFrame(&Viewport, 1, nullptr), nullptr);
    FD3DRenderContext& C = D.RenderContext;
    C.BeginScene(&Viewport, Result, &ResultSize);
    BindLockableTarget(D, C);
    C.SetHitRectangle(20, 10, 4, 4);
    Paint(C, 0, 0, 64, 48, 0xFF000000u);

    FHitRecord Outer = MakeHitRecord(100), Inner = MakeHitRecord(200), Missed = MakeHitRecord(300);
    C.PushHit(&Outer, sizeof(Outer));
    C.PushHit(&Inner, sizeof(Inner));
    Paint(C, 22, 12, 10, 10, 0xFF336699u); // covers part of the rectangle
    C.PopHit(sizeof(Inner), 0);
    EXPECT_EQ(C.GetHitResultLength(), int32_t(2 * sizeof(FHitRecord)));
    EXPECT_EQ(HitRecordAt(Result, 0).Id, 100u) << "outer record first";
    EXPECT_EQ(HitRecordAt(Result, 1).Id, 200u);
    EXPECT_EQ(HitRecordAt(Result, 1).Colour(), 0xFF336699u) << "the colour the object left";

    // An object drawn away from the rectangle leaves the result alone.
    C.PushHit(&Missed, sizeof(Missed));
    Paint(C, 40, 30, 5, 5, 0xFFFFFFFFu);
    C.PopHit(sizeof(Missed), 0);
    EXPECT_EQ(C.GetHitResultLength(), int32_t(2 * sizeof(FHitRecord)));
    EXPECT_EQ(HitRecordAt(Result, 1).Id, 200u);
    C.PopHit(sizeof(Outer), 0);
    EXPECT_TRUE(C.GetHitStack().empty());

    // Forced: the stack is copied without a hit, the colour opaque black.
    C.PushHit(&Missed, sizeof(Missed));
    C.PopHit(sizeof(Missed), 1);
    EXPECT_EQ(C.GetHitResultLength(), int32_t(sizeof(FHitRecord)));
    EXPECT_EQ(HitRecordAt(Result, 0).Id, 300u);
    EXPECT_EQ(HitRecordAt(Result, 0).Colour(), 0xFF000000u);

    // A stack larger than the caller's buffer gives no result.
    ResultSize = 8;
    C.BeginScene(&Viewport, Result, &ResultSize);
    C.SetHitRectangle(20, 10, 4, 4);
    C.PushHit(&Outer, sizeof(Outer));
    C.PopHit(sizeof(Outer), 1);
    EXPECT_EQ(C.GetHitResultLength(), 0);
    D.EndFrame(&Viewport);
    EXPECT_EQ(ResultSize, 0) << "the size word takes the result's length";
}

// A hit proxy's pointers come back whole: the colour goes into its named
// field, never over the 64-bit actor pointer that follows the head.
TEST_F(D3DHitTest, AnActorProxyKeepsItsPointerAndTakesTheColour)
{
    UD3DRenderDevice& D = Open(64, 48);
    alignas(HActor) uint8_t Result[sizeof(HActor)] = {};
    int32_t ResultSize = sizeof(Result);
    ASSERT_NE(D.BeginFrame(&Viewport, 1, nullptr), nullptr);
    FD3DRenderContext& C = D.RenderContext;
    C.BeginScene(&Viewport, Result, &ResultSize);
    BindLockableTarget(D, C);
    C.SetHitRectangle(5, 5, 2, 2);
    Paint(C, 0, 0, 64, 48, 0xFF000000u);

    auto* Actor = reinterpret_cast<AActor*>(uintptr_t(0x1234567890ABCDE8ull));
    HActor Proxy(Actor);
    Proxy.Size = int32_t(sizeof(Proxy));
    C.PushHit(&Proxy, sizeof(Proxy));
    Paint(C, 6, 6, 1, 1, 0xFF102030u);
    C.PopHit(sizeof(Proxy), 0);
    ASSERT_EQ(C.GetHitResultLength(), int32_t(sizeof(HActor)));
    const auto* Copy = reinterpret_cast<const HActor*>(Result);
    EXPECT_EQ(Copy->Actor, Actor);
    EXPECT_EQ(Copy->Colour, 0xFF102030u);
    EXPECT_EQ(Copy->Size, int32_t(sizeof(HActor)));
    EXPECT_TRUE(Copy->IsA(u"HActor")) << "the table of operations is whole";
    D.EndFrame(&Viewport);
}

// A 16-bit back buffer: the marker is its 16-bit value and a 5:6:5 pixel
// widens to an opaque colour; a pixel that still holds the marker is no hit.
TEST_F(D3DHitTest, SixteenBitPixelsGiveTheirWidenedColour)
{
    UD3DRenderDevice& D = Open(64, 48);
    uint8_t Result[64] = {};
    int32_t ResultSize = sizeof(Result);
    Viewport.ColorBytes = 2;
    ASSERT_NE(D.BeginFrame(&Viewport, 1, nullptr), nullptr);
    FD3DRenderContext& C = D.RenderContext;
    C.BeginScene(&Viewport, Result, &ResultSize);
    BindLockableTarget(D, C, D3DFMT_R5G6B5);
    C.SetHitRectangle(8, 8, 2, 2);
    Paint(C, 0, 0, 64, 48, 0xFF000000u);

    FHitRecord Record = MakeHitRecord(5);
    C.PushHit(&Record, sizeof(Record));
    C.PopHit(sizeof(Record), 0);
    EXPECT_EQ(C.GetHitResultLength(), 0) << "an object that drew nothing";
    C.PushHit(&Record, sizeof(Record));
    Paint(C, 9, 9, 1, 1, 0xFFFF0000u); // 0xF800 in 5:6:5
    C.PopHit(sizeof(Record), 0);
    ASSERT_EQ(C.GetHitResultLength(), int32_t(sizeof(Record)));
    EXPECT_EQ(HitRecordAt(Result, 0).Colour(), 0xFFF80000u);
    D.EndFrame(&Viewport);
    Viewport.ColorBytes = 4;
}

TEST_F(D3DHitTest, ALargeRectangleIsClippedToTheSaveArea)
{
    UD3DRenderDevice& D = Open(64, 48);
    uint8_t Result[96] = {};
    int32_t ResultSize = sizeof(Result);
    ASSERT_NE(D.BeginFrame(&Viewport, 1, nullptr), nullptr);
    FD3DRenderContext& C = D.RenderContext;
    C.BeginScene(&Viewport, Result, &ResultSize);
    BindLockableTarget(D, C);
    Paint(C, 0, 0, 64, 48, 0xFF000000u);
    C.SetHitRectangle(0, 0, 40, 40);
    FHitRecord Record = MakeHitRecord(7);
    C.PushHit(&Record, sizeof(Record));
    Paint(C, 20, 20, 10, 10, 0xFFFFFFFFu); // outside the first 8 by 8 pixels
    C.PopHit(sizeof(Record), 0);
    EXPECT_EQ(C.GetHitResultLength(), 0) << "only the first 8 by 8 pixels are tested";
    C.PushHit(&Record, sizeof(Record));
    Paint(C, 7, 7, 1, 1, 0xFFFFFFFFu);
    C.PopHit(sizeof(Record), 0);
    EXPECT_EQ(C.GetHitResultLength(), int32_t(sizeof(Record)));
    D.EndFrame(&Viewport);
}

TEST_F(D3DHitTest, TheFrameTestsThePointTheViewportCarries)
{
    UD3DRenderDevice& D = Open(64, 48);
    uint8_t Result[96] = {};
    int32_t ResultSize = sizeof(Result);
    // The engine's draw leaves its point in the viewport; the frame's
    // rectangle starts there.
    Viewport.HitX = 30;
    Viewport.HitY = 20;
    Viewport.HitXL = 2;
    Viewport.HitYL = 2;
    ASSERT_NE(D.BeginFrame(&Viewport, 1, nullptr), nullptr);
    FD3DRenderContext& C = D.RenderContext;
    C.BeginScene(&Viewport, Result, &ResultSize);
    BindLockableTarget(D, C);
    Paint(C, 0, 0, 64, 48, 0xFF000000u);
    FHitRecord Record = MakeHitRecord(9);
    for (const auto& [X, Y, Hit] : {std::tuple{10, 10, false}, std::tuple{32, 20, false}, std::tuple{31, 21, true}})
    {
        C.PushHit(&Record, sizeof(Record));
        Paint(C, X, Y, 1, 1, 0xFF00FF00u);
        C.PopHit(sizeof(Record), 0);
        EXPECT_EQ(C.GetHitResultLength() > 0, Hit) << X << "," << Y;
    }
    EXPECT_EQ(HitRecordAt(Result, 0).Colour(), 0xFF00FF00u);
    D.EndFrame(&Viewport);
    Viewport.HitX = Viewport.HitY = 0;
    Viewport.HitXL = Viewport.HitYL = 1;
}
