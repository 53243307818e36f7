// The recording backend defers the work that touches pixels until someone
// reads them: every picture read must be the one the calls describe, however
// the caller's data, textures and surfaces changed after the calls, and work
// that nobody can see any more is never drawn.

#include "platform/d3d9/DeviceFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

using namespace d3dtest;

namespace
{

constexpr uint32_t Width = 32, Height = 24;
constexpr uint32_t Red = 0xFFFF0000u, Green = 0xFF00FF00u, Blue = 0xFF0000FFu, White = 0xFFFFFFFFu;

struct FTexturedVertex
{
    float X, Y, Z, Rhw;
    float U, V;
};
constexpr DWORD TexturedVertexFVF = D3DFVF_XYZRHW | D3DFVF_TEX1;

FDeviceHandle MakeRecordingDevice(D3DSWAPEFFECT SwapEffect)
{
    FDeviceHandle Made;
    const EGraphicsBackend Before = GetGraphicsBackend();
    SetGraphicsBackend(EGraphicsBackend::Recording);
    Made.Direct3D = Direct3DCreate9(D3D_SDK_VERSION);
    SetGraphicsBackend(Before);
    if (!Made.Direct3D)
        return Made;
    D3DPRESENT_PARAMETERS Parameters;
    Parameters.BackBufferWidth = Width;
    Parameters.BackBufferHeight = Height;
    Parameters.BackBufferFormat = D3DFMT_A8R8G8B8;
    Parameters.BackBufferCount = 1;
    Parameters.SwapEffect = SwapEffect;
    Parameters.EnableAutoDepthStencil = 1;
    Parameters.AutoDepthStencilFormat = D3DFMT_D24S8;
    Parameters.Flags = D3DPRESENTFLAG_LOCKABLE_BACKBUFFER;
    Made.Direct3D->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING, &Parameters,
                                &Made.Device);
    return Made;
}

// Two triangles over the rectangle, in one colour.
void Quad(FScreenVertex (&Out)[6], float X0, float Y0, float X1, float Y1, uint32_t Colour)
{
    const FScreenVertex A{X0, Y0, 0.5f, 1.0f, Colour}, B{X1, Y0, 0.5f, 1.0f, Colour}, C{X0, Y1, 0.5f, 1.0f, Colour},
        D{X1, Y1, 0.5f, 1.0f, Colour};
    const FScreenVertex Corners[6] = {A, B, C, C, B, D};
    std::memcpy(Out, Corners, sizeof(Corners));
}

class RecordingBackend : public ::testing::Test
{
protected:
    void SetUp() override { Open(D3DSWAPEFFECT_DISCARD); }
    void Open(D3DSWAPEFFECT SwapEffect)
    {
        Handle = std::make_unique<FDeviceHandle>(MakeRecordingDevice(SwapEffect));
        ASSERT_TRUE(*Handle);
        D = Handle->Device;
        D->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        D->SetRenderState(D3DRS_ZENABLE, 0);
    }
    uint32_t Pixel(uint32_t X, uint32_t Y)
    {
        const std::vector<uint32_t> Pixels = BackBufferPixels(D);
        return Pixels.size() == size_t(Width) * Height ? Pixels[Y * Width + X] : 0u;
    }
    void DrawQuad(float X0, float Y0, float X1, float Y1, uint32_t Colour)
    {
        FScreenVertex Vertices[6];
        Quad(Vertices, X0, Y0, X1, Y1, Colour);
        D->SetFVF(ScreenVertexFVF);
        ASSERT_EQ(D->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, Vertices, sizeof(FScreenVertex)), D3D_OK);
    }
    IDirect3DTexture9* SolidTexture(uint32_t Colour, DWORD Usage = 0, D3DPOOL Pool = D3DPOOL_MANAGED)
    {
        IDirect3DTexture9* Texture = nullptr;
        EXPECT_EQ(D->CreateTexture(2, 2, 1, Usage, D3DFMT_A8R8G8B8, Pool, &Texture, nullptr), D3D_OK);
        if (Texture && !(Usage & D3DUSAGE_RENDERTARGET))
            Fill(Texture, Colour);
        return Texture;
    }
    static void Fill(IDirect3DTexture9* Texture, uint32_t Colour)
    {
        D3DLOCKED_RECT Locked;
        ASSERT_EQ(Texture->LockRect(0, &Locked, nullptr, 0), D3D_OK);
        for (uint32_t Y = 0; Y < 2; ++Y)
            for (uint32_t X = 0; X < 2; ++X)
                std::memcpy(static_cast<uint8_t*>(Locked.pBits) + Y * Locked.Pitch + X * 4, &Colour, 4);
        Texture->UnlockRect(0);
    }
    void DrawTexturedQuad(IDirect3DTexture9* Texture)
    {
        const FTexturedVertex Vertices[6] = {{0, 0, 0.5f, 1, 0, 0},     {32, 0, 0.5f, 1, 1, 0},
                                             {0, 24, 0.5f, 1, 0, 1},    {0, 24, 0.5f, 1, 0, 1},
                                             {32, 0, 0.5f, 1, 1, 0},    {32, 24, 0.5f, 1, 1, 1}};
        D->SetTexture(0, Texture);
        D->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
        D->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
        D->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
        D->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
        D->SetFVF(TexturedVertexFVF);
        ASSERT_EQ(D->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, Vertices, sizeof(FTexturedVertex)), D3D_OK);
        D->SetTexture(0, nullptr);
    }

    std::unique_ptr<FDeviceHandle> Handle;
    IDirect3DDevice9* D = nullptr;
};

// A deferred draw uses the vertices, indices and texels it was given, not
// what the caller wrote into them afterwards.
TEST_F(RecordingBackend, DeferredDrawsUseTheDataOfTheirCall)
{
    D->Clear(0, nullptr, D3DCLEAR_TARGET, White, 1.0f, 0);

    // From a vertex buffer, rewritten (red to blue, left to right) after the draw.
    IDirect3DVertexBuffer9* Buffer = nullptr;
    ASSERT_EQ(D->CreateVertexBuffer(6 * sizeof(FScreenVertex), 0, 0, D3DPOOL_MANAGED, &Buffer, nullptr), D3D_OK);
    FScreenVertex Left[6], Right[6];
    Quad(Left, 0, 0, 8, 8, Red);
    Quad(Right, 24, 0, 32, 8, Blue);
    void* Data = nullptr;
    ASSERT_EQ(Buffer->Lock(0, 0, &Data, 0), D3D_OK);
    std::memcpy(Data, Left, sizeof(Left));
    Buffer->Unlock();
    D->SetFVF(ScreenVertexFVF);
    D->SetStreamSource(0, Buffer, 0, sizeof(FScreenVertex));
    ASSERT_EQ(D->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 2), D3D_OK);
    ASSERT_EQ(Buffer->Lock(0, 0, &Data, D3DLOCK_DISCARD), D3D_OK);
    std::memcpy(Data, Right, sizeof(Right));
    Buffer->Unlock();

    // From the caller's memory, overwritten after the call.
    FScreenVertex Middle[6];
    Quad(Middle, 12, 12, 20, 20, Green);
    D->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, Middle, sizeof(FScreenVertex));
    Quad(Middle, 0, 16, 8, 24, Blue);

    // Indexed, from an index buffer rewritten after the draw.
    IDirect3DIndexBuffer9* Indices = nullptr;
    ASSERT_EQ(D->CreateIndexBuffer(6 * 2, 0, D3DFMT_INDEX16, D3DPOOL_MANAGED, &Indices, nullptr), D3D_OK);
    FScreenVertex Corner[4];
    const FScreenVertex Corners[4] = {{24, 16, 0.5f, 1, Green}, {32, 16, 0.5f, 1, Green},
                                      {24, 24, 0.5f, 1, Green}, {32, 24, 0.5f, 1, Green}};
    std::memcpy(Corner, Corners, sizeof(Corner));
    IDirect3DVertexBuffer9* CornerBuffer = nullptr;
    ASSERT_EQ(D->CreateVertexBuffer(sizeof(Corner), 0, 0, D3DPOOL_MANAGED, &CornerBuffer, nullptr), D3D_OK);
    ASSERT_EQ(CornerBuffer->Lock(0, 0, &Data, 0), D3D_OK);
    std::memcpy(Data, Corner, sizeof(Corner));
    CornerBuffer->Unlock();
    const uint16_t Quads[6] = {0, 1, 2, 2, 1, 3}, Nothing[6] = {0, 0, 0, 0, 0, 0};
    ASSERT_EQ(Indices->Lock(0, 0, &Data, 0), D3D_OK);
    std::memcpy(Data, Quads, sizeof(Quads));
    Indices->Unlock();
    D->SetStreamSource(0, CornerBuffer, 0, sizeof(FScreenVertex));
    D->SetIndices(Indices);
    ASSERT_EQ(D->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4, 0, 2), D3D_OK);
    ASSERT_EQ(Indices->Lock(0, 0, &Data, 0), D3D_OK);
    std::memcpy(Data, Nothing, sizeof(Nothing));
    Indices->Unlock();
    D->SetStreamSource(0, nullptr, 0, 0);
    D->SetIndices(nullptr);

    EXPECT_EQ(Pixel(4, 4), Red);
    EXPECT_EQ(Pixel(28, 4), White);
    EXPECT_EQ(Pixel(16, 16), Green);
    EXPECT_EQ(Pixel(4, 20), White);
    EXPECT_EQ(Pixel(28, 20), Green);
    Buffer->Release();
    CornerBuffer->Release();
    Indices->Release();

    // A texture locked and rewritten after a draw that samples it: the draw
    // runs first, with the old texels.
    IDirect3DTexture9* Texture = SolidTexture(Green);
    DrawTexturedQuad(Texture);
    Fill(Texture, Blue);
    EXPECT_EQ(Pixel(16, 12), Green);
    Texture->Release();
}

// A texture drawn into, then sampled, then released before anyone reads the
// picture: the work runs while the texture is still there.
TEST_F(RecordingBackend, AReleasedRenderTargetStillFeedsTheDrawsThatSampledIt)
{
    IDirect3DTexture9* Target = SolidTexture(0, D3DUSAGE_RENDERTARGET, D3DPOOL_DEFAULT);
    ASSERT_NE(Target, nullptr);
    IDirect3DSurface9* Back = nullptr;
    IDirect3DSurface9* Level = nullptr;
    D->GetRenderTarget(0, &Back);
    Target->GetSurfaceLevel(0, &Level);
    D->SetRenderTarget(0, Level);
    D->Clear(0, nullptr, D3DCLEAR_TARGET, Green, 1.0f, 0);
    D->SetRenderTarget(0, Back);
    D->Clear(0, nullptr, D3DCLEAR_TARGET, White, 1.0f, 0);
    DrawTexturedQuad(Target);
    Level->Release();
    Target->Release();
    EXPECT_EQ(Pixel(16, 12), Green);
    Back->Release();
}

// What a clear covers only in part, and what it does not clear, keeps the
// work before it.
TEST_F(RecordingBackend, PartialClearsKeepEarlierWork)
{
    D->Clear(0, nullptr, D3DCLEAR_TARGET, White, 1.0f, 0);
    DrawQuad(0, 0, 32, 24, Red);
    const RECT Corner{0, 0, 4, 4};
    D->Clear(1, &Corner, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, Blue, 1.0f, 0);
    D->Clear(0, nullptr, D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, 0, 1.0f, 0);
    D3DVIEWPORT9 Part{8, 8, 8, 8, 0.0f, 1.0f};
    D->SetViewport(&Part);
    D->Clear(0, nullptr, D3DCLEAR_TARGET, Green, 1.0f, 0);
    EXPECT_EQ(Pixel(1, 1), Blue);
    EXPECT_EQ(Pixel(20, 20), Red);
    EXPECT_EQ(Pixel(10, 10), Green);
}

// The frame just shown can be read until the next frame's work begins; after
// that a discarding swap chain keeps nothing of it, so it is never drawn,
// while a copying one keeps it.
TEST_F(RecordingBackend, AShownFrameIsDrawnOnlyWhenItCanBeSeen)
{
    struct FCase
    {
        D3DSWAPEFFECT SwapEffect;
        uint32_t Expected; // where the shown frame drew and the next did not
    };
    for (const FCase& Case : {FCase{D3DSWAPEFFECT_DISCARD, White}, FCase{D3DSWAPEFFECT_COPY, Red}})
    {
        SCOPED_TRACE(int(Case.SwapEffect));
        Open(Case.SwapEffect);
        D->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, White, 1.0f, 0);
        EXPECT_EQ(Pixel(4, 4), White);
        DrawQuad(0, 0, 8, 8, Red);
        ASSERT_EQ(D->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
        DrawQuad(24, 16, 32, 24, Green);
        ASSERT_EQ(D->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
        EXPECT_EQ(Pixel(28, 20), Green); // the front buffer, read at once
        DrawQuad(12, 8, 20, 16, Blue);
        D->Clear(0, nullptr, D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, 0, 1.0f, 0);
        EXPECT_EQ(Pixel(16, 12), Blue);
        EXPECT_EQ(Pixel(4, 4), Case.Expected);
    }
}

// A frame drawn into a scene target of its own, copied whole into the back
// buffer, the scene target filled black behind the copy, then shown: each
// frame shows only its own draws (the history the fills and the discarding
// present make unseen is dropped, never what the copy still reads), and the
// frame just shown reads back whole until the next one starts, whether the
// frame before it was read or dropped unseen.
TEST_F(RecordingBackend, ASceneTargetCopiedAndFilledEachFrameShowsOnlyThatFrame)
{
    IDirect3DSurface9* Scene = nullptr;
    ASSERT_EQ(D->CreateRenderTarget(Width, Height, D3DFMT_A16B16G16R16F, D3DMULTISAMPLE_NONE, 0, 0, &Scene, nullptr),
              D3D_OK);
    IDirect3DSurface9* Back = nullptr;
    D->GetRenderTarget(0, &Back);
    D->SetRenderTarget(0, Scene);
    D->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000u, 1.0f, 0);
    struct FFrame
    {
        float X0, Y0, X1, Y1;
        uint32_t Colour;
    };
    const FFrame Frames[] = {{0, 0, 16, 12, Red}, {16, 12, 32, 24, Green}, {8, 0, 24, 24, Blue}, {0, 0, 4, 4, White}};
    for (size_t I = 0; I < std::size(Frames); ++I)
    {
        const FFrame& Frame = Frames[I];
        SCOPED_TRACE(Frame.Colour);
        D->SetRenderTarget(0, Scene);
        D->Clear(0, nullptr, D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, 0, 1.0f, 0);
        DrawQuad(Frame.X0, Frame.Y0, Frame.X1, Frame.Y1, Frame.Colour);
        ASSERT_EQ(D->StretchRect(Scene, nullptr, Back, nullptr, D3DTEXF_NONE), D3D_OK);
        ASSERT_EQ(D->ColorFill(Scene, nullptr, 0xFF000000u), D3D_OK);
        ASSERT_EQ(D->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
        // Every other frame goes unread, so its work is left to be dropped.
        if (I % 2 == 0)
            continue;
        const std::vector<uint32_t> Shown = BackBufferPixels(D);
        ASSERT_EQ(Shown.size(), size_t(Width) * Height);
        for (uint32_t Y = 0; Y < Height; Y += 2)
            for (uint32_t X = 0; X < Width; X += 2)
            {
                const bool Inside = X >= Frame.X0 && X < Frame.X1 && Y >= Frame.Y0 && Y < Frame.Y1;
                ASSERT_EQ(Shown[Y * Width + X] | 0xFF000000u, Inside ? Frame.Colour : 0xFF000000u) << X << "," << Y;
            }
    }
    D->SetRenderTarget(0, Back);
    Back->Release();
    Scene->Release();
}

// An occlusion query counts the pixels of the deferred draws between its
// ends, and only those.
TEST_F(RecordingBackend, OcclusionQueriesCountTheDeferredPixels)
{
    IDirect3DQuery9* Query = nullptr;
    ASSERT_EQ(D->CreateQuery(D3DQUERYTYPE_OCCLUSION, &Query), D3D_OK);
    D->Clear(0, nullptr, D3DCLEAR_TARGET, White, 1.0f, 0);
    DrawQuad(0, 0, 32, 24, Red);
    Query->Issue(D3DISSUE_BEGIN);
    DrawQuad(-0.5f, -0.5f, 7.5f, 3.5f, Green); // 8 x 4 pixel centres, none on an edge
    Query->Issue(D3DISSUE_END);
    DrawQuad(0, 0, 32, 24, Blue);
    uint32_t Pixels = 0;
    ASSERT_EQ(Query->GetData(&Pixels, sizeof(Pixels), D3DGETDATA_FLUSH), D3D_OK);
    EXPECT_EQ(Pixels, 32u);
    EXPECT_EQ(Pixel(2, 2), Blue);
    Query->Release();
}

// Meshes that tile the whole target cover every pixel exactly once: no pixel
// lost at the end of a row, none drawn twice along a shared edge, whatever
// the edges' slopes (slivers, near-horizontal edges, vertices far off the
// target).
TEST_F(RecordingBackend, TilingMeshesCoverEveryPixelOnce)
{
    struct FPoint
    {
        float X, Y;
    };
    const float L = -0.5f, T = -0.5f, R = Width - 0.5f, B = Height - 0.5f;
    // A fan from an inner point to points around the rim tiles the rim's area.
    auto Fan = [](FPoint Centre, const std::vector<FPoint>& Rim)
    {
        std::vector<FPoint> Out;
        for (size_t I = 0; I < Rim.size(); ++I)
        {
            Out.push_back(Centre);
            Out.push_back(Rim[I]);
            Out.push_back(Rim[(I + 1) % Rim.size()]);
        }
        return Out;
    };
    // Points along the target's edge, clockwise from the top left, at
    // scattered places (a fixed generator, so the case is repeatable).
    std::vector<FPoint> Scattered;
    uint32_t Seed = 12345u;
    auto Next = [&Seed] { return float((Seed = Seed * 1664525u + 1013904223u) >> 8) / float(1u << 24); };
    auto Side = [&](FPoint From, FPoint To)
    {
        std::vector<float> At(7);
        for (float& F : At)
            F = Next();
        std::sort(At.begin(), At.end());
        Scattered.push_back(From);
        for (float F : At)
            Scattered.push_back({From.X + (To.X - From.X) * F, From.Y + (To.Y - From.Y) * F});
    };
    Side({L, T}, {R, T});
    Side({R, T}, {R, B});
    Side({R, B}, {L, B});
    Side({L, B}, {L, T});

    const struct
    {
        const char* Name;
        std::vector<FPoint> Triangles;
    } Cases[] = {
        {"fan to scattered rim points", Fan({13.3f, 7.7f}, Scattered)},
        {"fan to vertices far off the target", Fan({10.25f, 9.75f}, {{-1000, -1000}, {3000, -1000}, {-1000, 3000}})},
        {"near-horizontal diagonals",
         {{L, T}, {R, T}, {R, T + 0.6f}, {L, T}, {R, T + 0.6f}, {L, B}, {L, B}, {R, T + 0.6f}, {R, B - 0.1f},
          {L, B}, {R, B - 0.1f}, {R, B}}},
        {"slivers",
         {{L, T}, {R, T}, {R, T + 0.05f}, {L, T}, {R, T + 0.05f}, {R, B}, {L, T}, {R, B}, {R - 0.05f, B}, {L, T},
          {R - 0.05f, B}, {L, B}}},
    };
    D->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
    D->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
    D->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
    D->SetFVF(ScreenVertexFVF);
    for (const auto& Case : Cases)
    {
        SCOPED_TRACE(Case.Name);
        D->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000u, 1.0f, 0);
        std::vector<FScreenVertex> Vertices;
        for (const FPoint& P : Case.Triangles)
            Vertices.push_back({P.X, P.Y, 0.5f, 1.0f, 0xFF010101u});
        ASSERT_EQ(D->DrawPrimitiveUP(D3DPT_TRIANGLELIST, UINT(Vertices.size() / 3), Vertices.data(),
                                     sizeof(FScreenVertex)),
                  D3D_OK);
        const std::vector<uint32_t> Pixels = BackBufferPixels(D);
        ASSERT_EQ(Pixels.size(), size_t(Width) * Height);
        int Wrong = 0;
        for (size_t I = 0; I < Pixels.size(); ++I)
            if ((Pixels[I] & 0xFFFFFFu) != 0x010101u && Wrong++ < 5)
                ADD_FAILURE() << "pixel " << I % Width << "," << I / Width << " covered "
                              << (Pixels[I] & 0xFF) << " times";
        EXPECT_EQ(Wrong, 0);
    }
}

} // namespace
