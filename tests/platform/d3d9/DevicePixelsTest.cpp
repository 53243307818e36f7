// Pixels drawn by both backends: the recording device on the processor and
// the OpenGL device (headless through EGL, llvmpipe on a machine without a
// GPU) must give the same pixels for a clear and for fixed-function
// triangles of transformed vertices.

#include "platform/d3d9/DeviceFixture.h"
#include "platform/win32/DisplayWindows.h"
#include "platform/win32/WindowSystem.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace d3dtest;

namespace
{

// Each test draws a small scene through the Direct3D 9 interface and compares the pixels read back
// with values worked out in the test itself, so both backends are held to one expected picture
// rather than to each other. The suite runs once per backend, and the fixture makes a new 32 x 24
// device for every run, so render states set by one test do not reach the next. The last test
// stands apart: it builds its own window and device, and is skipped where there is no display.
constexpr uint32_t Width = 32, Height = 24;

struct FBackendCase
{
    const char* Name;
    EGraphicsBackend Backend;
};

class DevicePixels : public ::testing::TestWithParam<FBackendCase>
{
protected:
    void SetUp() override
    {
        Device = std::make_unique<FDeviceHandle>(MakeDevice(GetParam().Backend, Width, Height, true));
        // A fatal failure in SetUp keeps the test body from running, so the tests can use D()
        // without checking for a missing device.
        ASSERT_TRUE(*Device) << "no device on the " << GetParam().Name << " backend";
    }
    IDirect3DDevice9* D() { return Device->Device; }
    // Pixels are stored row by row from the top: (13, 9) is element 9 * 32 + 13 = 301. There is no
    // range check here, so callers keep X below Width and Y below Height and check the vector's
    // size first.
    uint32_t At(const std::vector<uint32_t>& Pixels, uint32_t X, uint32_t Y) { return Pixels[Y * Width + X]; }

    std::unique_ptr<FDeviceHandle> Device;
};

TEST_P(DevicePixels, ClearFillsTheViewportOnly)
{
    // This clear comes before SetViewport, so it fills the whole target and gives the later checks
    // a background to tell apart from the viewport.
    ASSERT_EQ(D()->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF102030u, 1.0f, 0), D3D_OK);
    // X 4, Y 2, width 10 and height 8 cover columns 4 to 13 and rows 2 to 9. The checks below take
    // the first and last pixel inside and the neighbours just past the right and bottom edges.
    D3DVIEWPORT9 Viewport{4, 2, 10, 8, 0.0f, 1.0f};
    ASSERT_EQ(D()->SetViewport(&Viewport), D3D_OK);
    // The alpha of 0x80 must arrive unchanged: a clear writes its colour as given and does not
    // blend.
    ASSERT_EQ(D()->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0x80FF8000u, 1.0f, 0), D3D_OK);
    const std::vector<uint32_t> Pixels = BackBufferPixels(D());
    ASSERT_EQ(Pixels.size(), size_t(Width * Height));
    EXPECT_EQ(At(Pixels, 0, 0), 0xFF102030u);
    EXPECT_EQ(At(Pixels, 4, 2), 0x80FF8000u);
    EXPECT_EQ(At(Pixels, 13, 9), 0x80FF8000u);
    EXPECT_EQ(At(Pixels, 14, 9), 0xFF102030u); // just right of the viewport
    EXPECT_EQ(At(Pixels, 13, 10), 0xFF102030u); // just below it
    // Rectangles are cut by the viewport too.
    const RECT Rect{0, 0, 6, 4};
    // The rectangle spans columns 0 to 5 and rows 0 to 3, so only columns 4 and 5 of rows 2 and 3
    // lie in the viewport as well. Pixel (3, 2) is in the rectangle but outside the viewport, and
    // (6, 3) the other way round; both keep their earlier colours.
    ASSERT_EQ(D()->Clear(1, &Rect, D3DCLEAR_TARGET, 0xFF0000FFu, 1.0f, 0), D3D_OK);
    const std::vector<uint32_t> After = BackBufferPixels(D());
    EXPECT_EQ(At(After, 4, 2), 0xFF0000FFu);
    EXPECT_EQ(At(After, 5, 3), 0xFF0000FFu);
    EXPECT_EQ(At(After, 3, 2), 0xFF102030u);
    EXPECT_EQ(At(After, 6, 3), 0x80FF8000u);
}

TEST_P(DevicePixels, FlatTriangleCoversTheSamePixels)
{
    ASSERT_EQ(D()->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000u, 1.0f, 0), D3D_OK);
    ASSERT_EQ(D()->SetFVF(ScreenVertexFVF), D3D_OK);
    // Winding is not under test here, so culling is off, and Inside below likewise accepts either
    // sign.
    D()->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    D()->SetRenderState(D3DRS_ZENABLE, 0);
    // Corners off the pixel centres, so no centre lies on an edge.
    const FScreenVertex Triangle[3] = {{2.3f, 1.7f, 0.5f, 1.0f, 0xFF20C040u},
                                       {29.6f, 4.2f, 0.5f, 1.0f, 0xFF20C040u},
                                       {9.4f, 21.3f, 0.5f, 1.0f, 0xFF20C040u}};
    ASSERT_EQ(D()->BeginScene(), D3D_OK);
    ASSERT_EQ(D()->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, Triangle, sizeof(FScreenVertex)), D3D_OK);
    ASSERT_EQ(D()->EndScene(), D3D_OK);
    const std::vector<uint32_t> Pixels = BackBufferPixels(D());
    // The expected coverage: pixel centres (integers) inside the three edges.
    auto Inside = [&](float X, float Y)
    {
        float Signs[3];
        for (int I = 0; I < 3; ++I)
        {
            const FScreenVertex& A = Triangle[I];
            const FScreenVertex& B = Triangle[(I + 1) % 3];
            // The cross product of the edge A to B with the vector from A to the point; its sign
            // tells the side of the edge. For (9, 9) the three values are about 182.5, 255.3 and
            // 79.5, all positive, so the pixel is covered.
            Signs[I] = (B.X - A.X) * (Y - A.Y) - (B.Y - A.Y) * (X - A.X);
        }
        // A value of zero, a point exactly on an edge, counts as outside. The choice of corners
        // keeps that from happening, so the test needs no fill rule for edges.
        return (Signs[0] > 0 && Signs[1] > 0 && Signs[2] > 0) || (Signs[0] < 0 && Signs[1] < 0 && Signs[2] < 0);
    };
    uint32_t Covered = 0;
    for (uint32_t Y = 0; Y < Height; ++Y)
        for (uint32_t X = 0; X < Width; ++X)
        {
            const uint32_t Expected = Inside(float(X), float(Y)) ? 0xFF20C040u : 0xFF000000u;
            Covered += Expected != 0xFF000000u;
            ASSERT_EQ(At(Pixels, X, Y), Expected) << "pixel " << X << ", " << Y;
        }
    // Guards against a test that passes on an empty picture: the triangle's area is about 259
    // pixels, so far more than 100 must be covered.
    EXPECT_GT(Covered, 100u);
}

TEST_P(DevicePixels, CullingFollowsTheWindingOnScreen)
{
    ASSERT_EQ(D()->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000u, 1.0f, 0), D3D_OK);
    D()->SetFVF(ScreenVertexFVF);
    D()->SetRenderState(D3DRS_ZENABLE, 0);
    // Clockwise on the screen (y down) on the left, counter-clockwise on the right.
    const FScreenVertex Clockwise[3] = {{1.2f, 1.2f, 0, 1, 0xFFFF0000u}, {12.7f, 1.2f, 0, 1, 0xFFFF0000u},
                                        {1.2f, 12.7f, 0, 1, 0xFFFF0000u}};
    const FScreenVertex Counter[3] = {{17.2f, 1.2f, 0, 1, 0xFF0000FFu}, {17.2f, 12.7f, 0, 1, 0xFF0000FFu},
                                      {28.7f, 1.2f, 0, 1, 0xFF0000FFu}};
    D()->SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW); // the default: counter-clockwise faces go
    D()->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, Clockwise, sizeof(FScreenVertex));
    D()->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, Counter, sizeof(FScreenVertex));
    std::vector<uint32_t> Pixels = BackBufferPixels(D());
    // (3, 3) lies well inside the left triangle and (19, 3) well inside the right one, so black at
    // the second can only mean that the triangle was not drawn.
    EXPECT_EQ(At(Pixels, 3, 3), 0xFFFF0000u);
    EXPECT_EQ(At(Pixels, 19, 3), 0xFF000000u);
    // The same vertices are drawn again with the mode turned round and no clear between. Their
    // appearing now shows that the winding, not a bad triangle, kept them away before.
    D()->SetRenderState(D3DRS_CULLMODE, D3DCULL_CW);
    D()->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, Counter, sizeof(FScreenVertex));
    Pixels = BackBufferPixels(D());
    EXPECT_EQ(At(Pixels, 19, 3), 0xFF0000FFu);
}

TEST_P(DevicePixels, GouraudColoursAgreeWithinOneStep)
{
    D()->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000u, 1.0f, 0);
    D()->SetFVF(ScreenVertexFVF);
    D()->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    D()->SetRenderState(D3DRS_ZENABLE, 0);
    // A quad from two triangles: red at the left edge, blue at the right.
    const FScreenVertex Quad[4] = {{-0.5f, -0.5f, 0, 1, 0xFFFF0000u}, {31.5f, -0.5f, 0, 1, 0xFF0000FFu},
                                   {-0.5f, 23.5f, 0, 1, 0xFFFF0000u}, {31.5f, 23.5f, 0, 1, 0xFF0000FFu}};
    // The corners lie half a pixel outside the first and last pixel centres, so the strip covers
    // the whole target.
    D()->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, Quad, sizeof(FScreenVertex));
    const std::vector<uint32_t> Pixels = BackBufferPixels(D());
    for (uint32_t X : {0u, 8u, 16u, 31u})
    {
        // The pixel centre's share of the way from left to right. Column 8 gives 8.5 / 32 =
        // 0.2656, so red should be about 187.3 and blue about 67.7. The tolerance leaves room for
        // different rounding in the two rasterisers.
        const float T = (float(X) + 0.5f) / 32.0f;
        const int Red = int((Pixels[10 * Width + X] >> 16) & 0xFF), Blue = int(Pixels[10 * Width + X] & 0xFF);
        EXPECT_NEAR(Red, (1.0f - T) * 255.0f, 1.5f) << "column " << X;
        EXPECT_NEAR(Blue, T * 255.0f, 1.5f) << "column " << X;
    }
}

TEST_P(DevicePixels, AlphaBlendingMixesWithTheTarget)
{
    D()->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF0000FFu, 1.0f, 0);
    D()->SetFVF(ScreenVertexFVF);
    D()->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    D()->SetRenderState(D3DRS_ZENABLE, 0);
    D()->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
    D()->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    D()->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    // Half-transparent red: the texture stage passes the vertex's alpha on (no texture: white).
    D()->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG2);
    const FScreenVertex Quad[4] = {{-0.5f, -0.5f, 0, 1, 0x80FF0000u}, {31.5f, -0.5f, 0, 1, 0x80FF0000u},
                                   {-0.5f, 23.5f, 0, 1, 0x80FF0000u}, {31.5f, 23.5f, 0, 1, 0x80FF0000u}};
    D()->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, Quad, sizeof(FScreenVertex));
    const uint32_t Pixel = BackBufferPixels(D())[5 * Width + 5];
    // An alpha of 0x80 is 128 / 255 = 0.502: red is 255 * 0.502 = 128, and the blue target keeps
    // 255 * 0.498 = 127.
    EXPECT_NEAR(int((Pixel >> 16) & 0xFF), 128, 1);
    EXPECT_NEAR(int(Pixel & 0xFF), 127, 1);
}

// The last argument names each run. Google Test wants unique names of letters, digits and
// underscores. Name is a char pointer, so it is compared through std::string, by content and not
// by address.
INSTANTIATE_TEST_SUITE_P(Backends, DevicePixels,
                         ::testing::Values(FBackendCase{"recording", EGraphicsBackend::Recording},
                                           FBackendCase{"OpenGL", EGraphicsBackend::OpenGL}),
                         [](const ::testing::TestParamInfo<FBackendCase>& Info) { return std::string(Info.param.Name == std::string("OpenGL") ? "OpenGL" : "Recording"); });

} // namespace

namespace
{

// LRESULT of a plain window for the display test.
plat::LRESULT PlainWindow(plat::HWND Window, plat::UINT Message, plat::WPARAM WParam, plat::LPARAM LParam)
{
    return plat::DefWindowProcW(Window, Message, WParam, LParam);
}

TEST(DisplayDevice, PresentsIntoTheWindowOnADisplay)
{
    if (!plat::HasDisplay())
        GTEST_SKIP() << "no display (set DISPLAY, e.g. under Xvfb, to run this)";
    plat::WNDCLASSEXW Class;
    Class.lpfnWndProc = &PlainWindow;
    Class.lpszClassName = u"DisplayDeviceWindow";
    plat::RegisterClassExW(Class);
    plat::HWND Window = plat::CreateWindowExW(0, u"DisplayDeviceWindow", u"Device", plat::WS_VISIBLE, 0, 0, 64, 48,
                                              nullptr, 0, nullptr);
    ASSERT_TRUE(plat::AttachDisplayWindow(Window));
    // The backend is a global choice that Direct3DCreate9 takes up. It is set back at once, before
    // the assertion, because a failed assertion leaves the test and would leave OpenGL chosen for
    // the tests after it.
    SetGraphicsBackend(EGraphicsBackend::OpenGL);
    IDirect3D9* Direct3D = Direct3DCreate9(D3D_SDK_VERSION);
    SetGraphicsBackend(EGraphicsBackend::Recording);
    ASSERT_NE(Direct3D, nullptr);
    D3DPRESENT_PARAMETERS Parameters;
    Parameters.BackBufferWidth = 64;
    Parameters.BackBufferHeight = 48;
    Parameters.BackBufferFormat = D3DFMT_X8R8G8B8;
    Parameters.Windowed = 1;
    Parameters.hDeviceWindow = Window;
    IDirect3DDevice9* Device = nullptr;
    ASSERT_EQ(Direct3D->CreateDevice(0, D3DDEVTYPE_HAL, Window, 0x46, &Parameters, &Device), D3D_OK);
    Device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF204060u, 1.0f, 0);
    EXPECT_EQ(Device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    // The picture must still be readable after Present. Element 10 is in the first row, as the
    // window is 64 pixels wide.
    EXPECT_EQ(BackBufferPixels(Device)[10], 0xFF204060u);
    // Taken down in reverse order of creation, so the window outlives the device that presents
    // into it.
    Device->Release();
    Direct3D->Release();
    plat::DestroyWindow(Window);
}

} // namespace
