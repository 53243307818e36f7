// The recording device: its command log, the calls it refuses (locks outside
// a resource, draws past the bound buffers, constant registers past the
// limit), reference counts of bound objects, lock pitches, copies between
// surfaces, device loss and what Present writes.

#include "platform/d3d9/DeviceFixture.h"
#include "platform/win32/Clock.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

using namespace d3dtest;

namespace
{

// These tests call the recording device directly and check what comes back: return codes, logged
// commands, reference counts, locked memory and pixels. The fixture makes a new 64 x 32 device for
// each test that uses it, and D is a borrowed pointer that lives as long as Handle. Many tests
// walk a table of cases that pairs the last accepted argument with the first refused one. The
// adapter profile, the clock and the pacing callback are global to the process, so a test that
// installs one puts it back before it ends.
class RecordingDevice : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Handle = std::make_unique<FDeviceHandle>(MakeDevice(EGraphicsBackend::Recording, 64, 32, true));
        ASSERT_TRUE(*Handle);
        D = Handle->Device;
    }
    std::unique_ptr<FDeviceHandle> Handle;
    IDirect3DDevice9* D = nullptr;
};

TEST_F(RecordingDevice, LogHoldsTheFramesCallsInOrder)
{
    D->SetRenderState(D3DRS_ZWRITEENABLE, 0);
    D->SetSamplerState(3, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
    D->BeginScene();
    D->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF112233u, 0.5f, 0);
    D->EndScene();
    const std::vector<FCommand> Log = GetCommandLog(D);
    // Five calls make five entries, in call order: 2 is BeginScene and 4 is EndScene. The size is
    // asserted first because the lines below index into the log.
    ASSERT_EQ(Log.size(), 5u);
    EXPECT_EQ(Log[0].Kind, ECommand::SetRenderState);
    EXPECT_EQ(Log[0].Args[0], uint32_t(D3DRS_ZWRITEENABLE));
    EXPECT_EQ(Log[0].Args[1], 0u);
    EXPECT_EQ(Log[1].Kind, ECommand::SetSamplerState);
    EXPECT_EQ(Log[1].Args[0], 3u);
    // A sampler entry holds the sampler, the state and the value in that order, so the value is at
    // index 2, while a render state has its value at index 1.
    EXPECT_EQ(Log[1].Args[2], uint32_t(D3DTADDRESS_CLAMP));
    EXPECT_EQ(Log[3].Kind, ECommand::Clear);
    EXPECT_EQ(Log[3].Args[1], 0xFF112233u);
    // Depth is logged as the bits of the float, which allows an exact comparison: 0.5f is
    // 0x3F000000.
    EXPECT_EQ(Log[3].ZBits, 0x3F000000u);
    // Present closes the frame: its calls move to the last frame's log.
    EXPECT_EQ(D->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    EXPECT_TRUE(GetCommandLog(D).empty());
    const std::vector<FCommand> Last = GetLastFrameLog(D);
    // The five calls from before and Present itself, which is logged as the last call of the frame
    // it closes.
    ASSERT_EQ(Last.size(), 6u);
    EXPECT_EQ(Last.back().Kind, ECommand::Present);
}

TEST_F(RecordingDevice, RefusesLocksOutsideTheResource)
{
    IDirect3DVertexBuffer9* Buffer = nullptr;
    ASSERT_EQ(D->CreateVertexBuffer(256, D3DUSAGE_WRITEONLY, 0, D3DPOOL_MANAGED, &Buffer, nullptr), D3D_OK);
    IDirect3DTexture9* Texture = nullptr;
    ASSERT_EQ(D->CreateTexture(16, 8, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &Texture, nullptr), D3D_OK);
    const uint32_t RefusedBefore = GetRefusedCallCount();
    void* Data = nullptr;
    struct FCase
    {
        UINT Offset, Size;
        HRESULT Result;
    };
    // The buffer has 256 bytes. 200 + 56 ends exactly at the end and 200 + 57 one byte past it; a
    // size of 0 asks for the whole buffer. 0xFFFFFFF0 + 32 wraps round to 16 in 32 bits, so a
    // check that simply adds the two would let it through.
    for (const FCase& Case : {FCase{0, 256, D3D_OK}, FCase{200, 56, D3D_OK}, FCase{0, 0, D3D_OK},
                              FCase{200, 57, D3DERR_INVALIDCALL}, FCase{0xFFFFFFF0u, 32, D3DERR_INVALIDCALL}})
    {
        EXPECT_EQ(Buffer->Lock(Case.Offset, Case.Size, &Data, 0), Case.Result) << Case.Offset << " + " << Case.Size;
        // Only a lock that succeeded is paired with an unlock.
        if (Succeeded(Case.Result))
            Buffer->Unlock();
    }
    D3DLOCKED_RECT Locked;
    // On the 16 x 8 texture, Outside reaches column 17, one too far, and Empty has no width
    // because left equals right. Inside touches the right and bottom edges exactly, which is
    // allowed since those bounds are exclusive.
    const RECT Outside{8, 4, 17, 8}, Empty{3, 3, 3, 4}, Inside{8, 4, 16, 8};
    EXPECT_EQ(Texture->LockRect(0, &Locked, &Outside, 0), D3DERR_INVALIDCALL);
    EXPECT_EQ(Texture->LockRect(0, &Locked, &Empty, 0), D3DERR_INVALIDCALL);
    // The texture was made with a single level, so level 1 does not exist.
    EXPECT_EQ(Texture->LockRect(1, &Locked, nullptr, 0), D3DERR_INVALIDCALL);
    ASSERT_EQ(Texture->LockRect(0, &Locked, &Inside, 0), D3D_OK);
    // The pitch is that of the whole row, 16 pixels of 4 bytes, and not of the 8 columns that were
    // locked.
    EXPECT_EQ(Locked.Pitch, 64);
    Texture->UnlockRect(0);
    EXPECT_EQ(GetRefusedCallCount(), RefusedBefore + 4);
    Texture->Release();
    Buffer->Release();
}

TEST_F(RecordingDevice, LockPitchesOfBlockFormats)
{
    struct FCase
    {
        D3DFORMAT Format;
        UINT Width, Height;
        int32_t Pitch;
    };
    // Block formats count rows of 4 x 4 blocks, rounded up: DXT1 has 8 bytes a block and DXT5 16.
    // A width of 64 is 16 blocks, so 128 and 256 bytes; a width of 6 takes 2 blocks, so 16 bytes.
    // The others are width times pixel size, without padding: 10 * 2 = 20, 3 * 8 = 24 and 5 * 1 =
    // 5.
    const FCase Cases[] = {{D3DFMT_DXT1, 64, 64, 128},   {D3DFMT_DXT5, 64, 64, 256}, {D3DFMT_DXT1, 6, 6, 16},
                           {D3DFMT_R5G6B5, 10, 4, 20},   {D3DFMT_A16B16G16R16F, 3, 3, 24}, {D3DFMT_L8, 5, 5, 5}};
    for (const FCase& Case : Cases)
    {
        IDirect3DTexture9* Texture = nullptr;
        // Zero levels asks for the full mip chain; the lock below looks at level 0, whose width is
        // the one given.
        ASSERT_EQ(D->CreateTexture(Case.Width, Case.Height, 0, 0, Case.Format, D3DPOOL_MANAGED, &Texture, nullptr),
                  D3D_OK);
        D3DLOCKED_RECT Locked;
        ASSERT_EQ(Texture->LockRect(0, &Locked, nullptr, 0), D3D_OK);
        EXPECT_EQ(Locked.Pitch, Case.Pitch) << Case.Width << " x " << Case.Height << " of " << Case.Format;
        Texture->UnlockRect(0);
        Texture->Release();
    }
    // Compressed rectangles start on block corners.
    IDirect3DTexture9* Texture = nullptr;
    D->CreateTexture(16, 16, 1, 0, D3DFMT_DXT1, D3DPOOL_MANAGED, &Texture, nullptr);
    D3DLOCKED_RECT Locked;
    // The left edge at column 2 falls inside the first 4 x 4 block.
    const RECT Misaligned{2, 0, 8, 4};
    EXPECT_EQ(Texture->LockRect(0, &Locked, &Misaligned, 0), D3DERR_INVALIDCALL);
    Texture->Release();
}

TEST_F(RecordingDevice, RefusesDrawsPastTheBoundBuffers)
{
    IDirect3DVertexBuffer9* Vertices = nullptr;
    IDirect3DIndexBuffer9* Indices = nullptr;
    // Room for exactly four vertices and, below, six indices, so each refused case in the table
    // goes past one end only.
    ASSERT_EQ(D->CreateVertexBuffer(4 * sizeof(FScreenVertex), 0, 0, D3DPOOL_MANAGED, &Vertices, nullptr), D3D_OK);
    ASSERT_EQ(D->CreateIndexBuffer(6 * 2, 0, D3DFMT_INDEX16, D3DPOOL_MANAGED, &Indices, nullptr), D3D_OK);
    D->SetFVF(ScreenVertexFVF);
    D->SetStreamSource(0, Vertices, 0, sizeof(FScreenVertex));
    D->SetIndices(Indices);
    struct FCase
    {
        const char* Name;
        int32_t Base;
        UINT Min, Count, Start, Primitives;
        HRESULT Result;
    };
    // The results follow from the arguments and the buffer sizes. Two triangles from index 3 need
    // 3 + 6 = 9 of 6 indices. A base of 1 with 4 vertices needs a fifth vertex, and a base of -1
    // begins before the buffer. The last case uses indices 3 to 5 and vertices 1 to 3, which just
    // fit.
    const FCase Cases[] = {
        {"all of both", 0, 0, 4, 0, 2, D3D_OK},
        {"indices past the end", 0, 0, 4, 3, 2, D3DERR_INVALIDCALL},
        {"vertices past the end", 1, 0, 4, 0, 2, D3DERR_INVALIDCALL},
        {"negative first vertex", -1, 0, 4, 0, 1, D3DERR_INVALIDCALL},
        {"one triangle at the end", 0, 1, 3, 3, 1, D3D_OK},
    };
    for (const FCase& Case : Cases)
        EXPECT_EQ(D->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, Case.Base, Case.Min, Case.Count, Case.Start, Case.Primitives),
                  Case.Result)
            << Case.Name;
    // A strip of two triangles reads 2 + 2 = 4 vertices, so it fits from vertex 0 but not from
    // vertex 1.
    EXPECT_EQ(D->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2), D3D_OK);
    EXPECT_EQ(D->DrawPrimitive(D3DPT_TRIANGLESTRIP, 1, 2), D3DERR_INVALIDCALL);
    D->SetStreamSource(0, nullptr, 0, 0);
    EXPECT_EQ(D->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 1), D3DERR_INVALIDCALL);
    // The refusal has to name the stream at fault, not merely fail.
    EXPECT_NE(GetLastRefusedCall().find("stream 0"), std::string::npos) << GetLastRefusedCall();
    D->SetIndices(nullptr);
    Indices->Release();
    Vertices->Release();
}

TEST_F(RecordingDevice, ADrawNeedsTheFurthestElementOfEveryStreamItReads)
{
    // Stream 0: a position and, after it, a coordinate pair (20 bytes a
    // vertex); stream 1: a colour (4 bytes a vertex).
    const D3DVERTEXELEMENT9 Elements[] = {{0, 0, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_POSITION, 0},
                                          {1, 0, D3DDECLTYPE_D3DCOLOR, 0, D3DDECLUSAGE_COLOR, 0},
                                          {0, 12, D3DDECLTYPE_FLOAT2, 0, D3DDECLUSAGE_TEXCOORD, 0},
                                          D3DDECL_END};
    IDirect3DVertexDeclaration9* Declaration = nullptr;
    ASSERT_EQ(D->CreateVertexDeclaration(Elements, &Declaration), D3D_OK);
    D->SetVertexDeclaration(Declaration);
    struct FCase
    {
        const char* Name;
        UINT Bytes0, Bytes1;
        HRESULT Result;
        const char* Named; // the stream the refusal names
    };
    // Six vertices are drawn (two triangles).
    const FCase Cases[] = {
        {"both streams hold them", 6 * 20, 6 * 4, D3D_OK, ""},
        {"the last coordinate pair is cut short", 6 * 20 - 4, 6 * 4, D3DERR_INVALIDCALL, "stream 0"},
        {"only the positions fit", 5 * 20 + 12, 6 * 4, D3DERR_INVALIDCALL, "stream 0"},
        {"the last colour is missing", 6 * 20, 5 * 4, D3DERR_INVALIDCALL, "stream 1"},
    };
    for (const FCase& Case : Cases)
    {
        IDirect3DVertexBuffer9* First = nullptr;
        IDirect3DVertexBuffer9* Second = nullptr;
        ASSERT_EQ(D->CreateVertexBuffer(Case.Bytes0, 0, 0, D3DPOOL_MANAGED, &First, nullptr), D3D_OK);
        ASSERT_EQ(D->CreateVertexBuffer(Case.Bytes1, 0, 0, D3DPOOL_MANAGED, &Second, nullptr), D3D_OK);
        D->SetStreamSource(0, First, 0, 20);
        D->SetStreamSource(1, Second, 0, 4);
        EXPECT_EQ(D->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 2), Case.Result) << Case.Name;
        // The text is looked at for refused draws only, as an accepted draw has no refusal to
        // name.
        if (Case.Result != D3D_OK)
        {
            EXPECT_NE(GetLastRefusedCall().find(Case.Named), std::string::npos) << Case.Name << GetLastRefusedCall();
        }
        // Both streams are unbound on each pass, which drops the device's references before the
        // releases and leaves nothing bound for the check after the loop.
        D->SetStreamSource(0, nullptr, 0, 0);
        D->SetStreamSource(1, nullptr, 0, 0);
        First->Release();
        Second->Release();
    }
    // A stream the declaration reads with no buffer bound.
    EXPECT_EQ(D->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 1), D3DERR_INVALIDCALL);
    EXPECT_NE(GetLastRefusedCall().find("has no vertex buffer"), std::string::npos) << GetLastRefusedCall();
    D->SetVertexDeclaration(nullptr);
    Declaration->Release();
}

TEST_F(RecordingDevice, ConstantUploadsOfAnyRegisterCountArriveWhole)
{
    float Sent[4 * 5];
    // Every value is different and none is zero, so a register that is missing, shifted or
    // repeated shows up in the comparison.
    for (int32_t I = 0; I < 20; ++I)
        Sent[I] = float(I) + 0.5f;
    for (UINT Count : {1u, 2u, 4u, 5u})
    {
        ASSERT_EQ(D->SetVertexShaderConstantF(10, Sent, Count), D3D_OK);
        // Zeroed on each pass, so values read back for an earlier count cannot stand in for this
        // one.
        float Read[4 * 5] = {};
        ASSERT_EQ(D->GetVertexShaderConstantF(10, Read, Count), D3D_OK);
        // A register is four floats, so a count of 5 compares all 20 values. Bytes are compared
        // because the values must come back exactly as sent.
        EXPECT_EQ(std::memcmp(Read, Sent, sizeof(float) * 4 * Count), 0) << Count;
        ASSERT_EQ(D->SetPixelShaderConstantF(3, Sent, Count), D3D_OK);
        ASSERT_EQ(D->GetPixelShaderConstantF(3, Read, Count), D3D_OK);
        EXPECT_EQ(std::memcmp(Read, Sent, sizeof(float) * 4 * Count), 0) << Count;
    }
}

TEST_F(RecordingDevice, RefusesConstantRegistersPastTheLimit)
{
    const float Values[4 * 4] = {};
    const BOOL Flags[4] = {};
    // The last four registers of 256 fit, 252 + 4 = 256; starting one later runs past the end.
    EXPECT_EQ(D->SetVertexShaderConstantF(252, Values, 4), D3D_OK);
    EXPECT_EQ(D->SetVertexShaderConstantF(253, Values, 4), D3DERR_INVALIDCALL);
    // Pixel shaders have 224 float registers, so 220 + 4 is the last start that fits.
    EXPECT_EQ(D->SetPixelShaderConstantF(220, Values, 4), D3D_OK);
    EXPECT_EQ(D->SetPixelShaderConstantF(221, Values, 4), D3DERR_INVALIDCALL);
    // 0xFFFFFFFF + 2 wraps round to 1 in 32 bits, so the range has to be checked without relying
    // on that sum.
    EXPECT_EQ(D->SetPixelShaderConstantF(0xFFFFFFFFu, Values, 2), D3DERR_INVALIDCALL);
    // Boolean registers hold one flag each and there are 16: 14 + 2 fits and 15 + 2 does not.
    EXPECT_EQ(D->SetPixelShaderConstantB(14, Flags, 2), D3D_OK);
    EXPECT_EQ(D->SetPixelShaderConstantB(15, Flags, 2), D3DERR_INVALIDCALL);
    // The limit is the adapter's: a profile with fewer vertex registers refuses earlier.
    FAdapterProfile Small = MakeDefaultAdapterProfile();
    Small.Caps.MaxVertexShaderConst = 32;
    SetAdapterProfile(Small);
    FDeviceHandle Other = MakeDevice(EGraphicsBackend::Recording, 8, 8);
    // Cleared as soon as the device exists. The checks below still meet the limit of 32, so a
    // device keeps the profile it was made with.
    ClearAdapterProfile();
    EXPECT_EQ(Other->SetVertexShaderConstantF(31, Values, 1), D3D_OK);
    EXPECT_EQ(Other->SetVertexShaderConstantF(32, Values, 1), D3DERR_INVALIDCALL);
}

TEST_F(RecordingDevice, BindingsHoldReferences)
{
    IDirect3DTexture9* Texture = nullptr;
    ASSERT_EQ(D->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &Texture, nullptr), D3D_OK);
    EXPECT_EQ(Texture->AddRef(), 2u);
    EXPECT_EQ(Texture->Release(), 1u);
    D->SetTexture(0, Texture);
    D->SetTexture(D3DVERTEXTEXTURESAMPLER0, Texture);
    // The count was 1, the two bindings made it 3, and giving up the test's own reference leaves
    // 2. From here the Texture pointer is good only as long as something else holds the texture.
    EXPECT_EQ(Texture->Release(), 2u); // the two bindings keep it
    IDirect3DBaseTexture9* Bound = nullptr;
    ASSERT_EQ(D->GetTexture(D3DVERTEXTEXTURESAMPLER0, &Bound), D3D_OK);
    EXPECT_EQ(Bound, static_cast<IDirect3DBaseTexture9*>(Texture));
    // GetTexture hands out a reference of its own, which has to be given back or the final count
    // would not reach zero.
    Bound->Release();
    // Levels count for their texture.
    IDirect3DSurface9* Level = nullptr;
    // Taken while the bindings still hold the texture; once they are cleared, this level is the
    // only thing keeping it alive.
    Texture->GetSurfaceLevel(0, &Level);
    D->SetTexture(0, nullptr);
    D->SetTexture(D3DVERTEXTEXTURESAMPLER0, nullptr);
    D3DSURFACE_DESC Desc;
    EXPECT_EQ(Level->GetDesc(&Desc), D3D_OK); // still alive through the level
    EXPECT_EQ(Desc.Width, 4u);
    // The level and its texture share one count, so this last release frees both.
    EXPECT_EQ(Level->Release(), 0u);
    // 40 lies between the pixel samplers, 0 to 15, and the vertex samplers, which start at 257.
    EXPECT_EQ(D->SetTexture(40, nullptr), D3DERR_INVALIDCALL);
}

TEST_F(RecordingDevice, CopiesBetweenSurfaces)
{
    IDirect3DSurface9* Target = nullptr;
    IDirect3DSurface9* Small = nullptr;
    IDirect3DSurface9* Readback = nullptr;
    ASSERT_EQ(D->CreateRenderTarget(8, 8, D3DFMT_X8R8G8B8, D3DMULTISAMPLE_NONE, 0, 0, &Target, nullptr), D3D_OK);
    ASSERT_EQ(D->CreateRenderTarget(4, 4, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0, 0, &Small, nullptr), D3D_OK);
    ASSERT_EQ(D->CreateOffscreenPlainSurface(4, 4, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &Readback, nullptr), D3D_OK);
    const RECT Left{0, 0, 4, 8};
    ASSERT_EQ(D->ColorFill(Target, nullptr, 0xFF0000FFu), D3D_OK);
    // Columns 0 to 3 become red over the blue fill, so the border falls in the middle of the 8
    // columns.
    ASSERT_EQ(D->ColorFill(Target, &Left, 0xFFFF0000u), D3D_OK);
    // Halved: columns 0-1 from the red half, 2-3 from the blue one.
    ASSERT_EQ(D->StretchRect(Target, nullptr, Small, nullptr, D3DTEXF_POINT), D3D_OK);
    // Render targets are read by copying them into a system-memory surface of the same size and
    // format.
    ASSERT_EQ(D->GetRenderTargetData(Small, Readback), D3D_OK);
    std::vector<uint32_t> Pixels;
    uint32_t W = 0, H = 0;
    ASSERT_TRUE(ReadSurfaceColours(Readback, Pixels, W, H));
    EXPECT_EQ(Pixels[0], 0xFFFF0000u);
    EXPECT_EQ(Pixels[1 * 4 + 1], 0xFFFF0000u);
    EXPECT_EQ(Pixels[2 * 4 + 2], 0xFF0000FFu);
    // Wrong pools and sizes are refused as Direct3D 9 refuses them.
    EXPECT_EQ(D->GetRenderTargetData(Target, Readback), D3DERR_INVALIDCALL);
    // The source is in system memory, and StretchRect copies between default-pool surfaces.
    EXPECT_EQ(D->StretchRect(Readback, nullptr, Small, nullptr, D3DTEXF_POINT), D3DERR_INVALIDCALL);
    const RECT Outside{0, 0, 9, 9};
    EXPECT_EQ(D->StretchRect(Target, &Outside, Small, nullptr, D3DTEXF_POINT), D3DERR_INVALIDCALL);
    Readback->Release();
    Small->Release();
    Target->Release();
}

TEST_F(RecordingDevice, LostDeviceSkipsDrawsUntilReset)
{
    IDirect3DTexture9* Managed = nullptr;
    D->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &Managed, nullptr);
    InjectDeviceState(D, D3DERR_DEVICELOST);
    EXPECT_EQ(D->TestCooperativeLevel(), D3DERR_DEVICELOST);
    EXPECT_EQ(D->Present(nullptr, nullptr, nullptr, nullptr), D3DERR_DEVICELOST);
    EXPECT_EQ(D->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFFFFFFFFu, 1.0f, 0), D3D_OK); // accepted, nothing happens
    // Still zero and not white: the clear reported success but changed no pixel.
    EXPECT_EQ(BackBufferPixels(D)[0], 0u);
    D3DPRESENT_PARAMETERS Parameters;
    Parameters.BackBufferWidth = 32;
    Parameters.BackBufferHeight = 16;
    Parameters.BackBufferFormat = D3DFMT_X8R8G8B8;
    Parameters.Windowed = 1;
    // A lost device cannot be reset until it reports D3DERR_DEVICENOTRESET, which is why the test
    // injects that state next.
    EXPECT_EQ(D->Reset(&Parameters), D3DERR_INVALIDCALL); // lost: not yet
    InjectDeviceState(D, D3DERR_DEVICENOTRESET);
    EXPECT_EQ(D->TestCooperativeLevel(), D3DERR_DEVICENOTRESET);
    // A default-pool resource still alive makes the reset fail, as Direct3D 9 does.
    IDirect3DSurface9* Target = nullptr;
    D->CreateRenderTarget(4, 4, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0, 0, &Target, nullptr);
    EXPECT_EQ(D->Reset(&Parameters), D3DERR_INVALIDCALL);
    // With its last default-pool resource gone, the same Reset call now succeeds; the managed
    // texture did not stand in its way.
    Target->Release();
    ASSERT_EQ(D->Reset(&Parameters), D3D_OK);
    EXPECT_EQ(D->TestCooperativeLevel(), D3D_OK);
    D3DVIEWPORT9 Viewport;
    D->GetViewport(&Viewport);
    // Reset sets the viewport back to the whole of the new back buffer, which is 32 wide instead
    // of 64.
    EXPECT_EQ(Viewport.Width, 32u);
    Managed->Release(); // managed resources survive a reset
}

TEST_F(RecordingDevice, PresentWritesTheBackBufferImage)
{
    const std::string Path = ::testing::TempDir() + "present.tga";
    SetPresentImagePath(D, Path);
    D->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF336699u, 1.0f, 0);
    ASSERT_EQ(D->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    std::ifstream File(Path, std::ios::binary);
    // The extra parentheses round the first iterator keep the compiler from reading this line as
    // the declaration of a function.
    const std::vector<uint8_t> Bytes((std::istreambuf_iterator<char>(File)), std::istreambuf_iterator<char>());
    // An 18-byte TGA header and 64 * 32 pixels of 4 bytes: 8210 bytes in all.
    ASSERT_EQ(Bytes.size(), 18u + 64u * 32u * 4u);
    EXPECT_EQ(Bytes[2], 2); // uncompressed true colour
    // The width is stored low byte first in bytes 12 and 13.
    EXPECT_EQ(Bytes[12] | (Bytes[13] << 8), 64);
    EXPECT_EQ(Bytes[18], 0x99); // blue, green, red, alpha
    EXPECT_EQ(Bytes[19], 0x66);
    EXPECT_EQ(Bytes[20], 0x33);
    std::remove(Path.c_str());
}

// A global, because the pacing callback is a plain function pointer and cannot carry a test's own
// list. A test clears it before use.
std::vector<int64_t> GPacedWaits;
void RecordPacedWait(int64_t Until)
{
    // Notes the time and returns at once, so tests of pacing never really wait.
    GPacedWaits.push_back(Until);
}

TEST(PresentPacing, TheIntervalAndModeGiveTheRefreshAPresentWaitsFor)
{
    struct FCase
    {
        const char* Name;
        UINT Interval;
        BOOL Windowed;
        UINT Rate;
        int64_t Period;
    };
    // The period is a whole number of nanoseconds for one refresh, multiplied by the number of
    // refreshes. A window, or a full screen with no rate, counts as 60 Hz: 1,000,000,000 / 60 =
    // 16,666,666. The interval is a flag and not a count: 8 means four refreshes, and 4 *
    // 16,666,666 = 66,666,664 shows that the rounding comes before the multiplication. Immediate
    // and unknown intervals give 0, no wait.
    const FCase Cases[] = {
        {"window, default", D3DPRESENT_INTERVAL_DEFAULT, 1, 0, 16'666'666},
        {"window ignores the full-screen rate", D3DPRESENT_INTERVAL_ONE, 1, 75, 16'666'666},
        {"full screen at 75 Hz", D3DPRESENT_INTERVAL_ONE, 0, 75, 13'333'333},
        {"full screen naming no rate", D3DPRESENT_INTERVAL_DEFAULT, 0, 0, 16'666'666},
        {"every second refresh", 2, 0, 100, 20'000'000},
        {"every fourth refresh", 8, 1, 0, 66'666'664},
        {"immediate", D3DPRESENT_INTERVAL_IMMEDIATE, 0, 60, 0},
        {"unknown interval", 3, 1, 0, 0},
    };
    for (const FCase& Case : Cases)
    {
        D3DPRESENT_PARAMETERS Parameters;
        Parameters.PresentationInterval = Case.Interval;
        Parameters.Windowed = Case.Windowed;
        Parameters.FullScreen_RefreshRateInHz = Case.Rate;
        EXPECT_EQ(PresentWaitPeriod(Parameters), Case.Period) << Case.Name;
    }
    struct FRefresh
    {
        int64_t Now, Period, Next;
    };
    // Refreshes fall on multiples of the period, and the next one is strictly later than now: 9
    // gives 10, but 10 gives 20. Times below zero follow the same grid, so -11 gives -10; a
    // division that rounds towards zero would give 0 there. A period of 0 returns the time
    // unchanged.
    for (const FRefresh& Case : {FRefresh{0, 10, 10}, FRefresh{9, 10, 10}, FRefresh{10, 10, 20},
                                 FRefresh{-1, 10, 0}, FRefresh{-10, 10, 0}, FRefresh{-11, 10, -10},
                                 FRefresh{123, 0, 123}})
        EXPECT_EQ(NextDisplayRefresh(Case.Now, Case.Period), Case.Next) << Case.Now << " every " << Case.Period;
    // The real wait returns at once for a time already passed.
    plat::ManualClock Clock(5'000'000'000);
    plat::SetClock(&Clock);
    // The time asked for is one second before the clock's present 5 seconds.
    SleepUntilClock(4'000'000'000);
    // The global clock points at a local object, so it is put back before that object goes out of
    // scope.
    plat::ResetClock();
}

TEST_F(RecordingDevice, PresentsWaitForTheNextRefreshOnlyWhenPacingIsOn)
{
    plat::ManualClock Clock(1'000'000'000);
    plat::SetClock(&Clock);
    GPacedWaits.clear();
    // The first present is made with no pacing callback installed, to show that waiting is
    // something to be turned on.
    ASSERT_EQ(D->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    EXPECT_TRUE(GPacedWaits.empty()) << "no pacing installed: tests present at once";
    SetPresentPacing(&RecordPacedWait);
    Clock.SetMonotonic(1'005'000'000);
    ASSERT_EQ(D->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    Clock.SetMonotonic(1'016'666'626); // at a refresh: the one after it
    ASSERT_EQ(D->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    // With a period of 16,666,666 the refresh after 1,005,000,000 is the 61st, 61 * 16,666,666 =
    // 1,016,666,626. The second present comes exactly at that moment and so waits for the 62nd,
    // 1,033,333,292.
    EXPECT_EQ(GPacedWaits, (std::vector<int64_t>{1'016'666'626, 1'033'333'292}));
    // A lost device presents nothing and waits for nothing.
    InjectDeviceState(D, D3DERR_DEVICELOST);
    EXPECT_EQ(D->Present(nullptr, nullptr, nullptr, nullptr), D3DERR_DEVICELOST);
    // Reset is refused while the device is lost, so it is moved on to the state in which it can be
    // reset.
    InjectDeviceState(D, D3DERR_DEVICENOTRESET);
    D3DPRESENT_PARAMETERS Parameters;
    Parameters.BackBufferWidth = 64;
    Parameters.BackBufferHeight = 32;
    Parameters.BackBufferFormat = D3DFMT_X8R8G8B8;
    Parameters.Windowed = 1;
    // An immediate interval has a period of 0, so the present after the reset must not reach the
    // callback although it is still installed.
    Parameters.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
    ASSERT_EQ(D->Reset(&Parameters), D3D_OK);
    ASSERT_EQ(D->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    EXPECT_EQ(GPacedWaits.size(), 2u) << "lost and immediate presents do not wait";
    // Both hooks are global and are removed here, so that later tests present without pacing and
    // on the normal clock.
    SetPresentPacing(nullptr);
    plat::ResetClock();
}

TEST(GraphicsBackendChoice, SwitchOverridesTheSetting)
{
    struct FCase
    {
        const char16_t* Setting;
        const char16_t* CommandLine;
        EGraphicsBackend Expected;
    };
    // A known name in the switch wins over the setting, and letter case does not matter in either.
    // An unknown name falls through to the next source: Glide leaves the setting's OpenGL
    // standing, and Vulkan leaves the fallback passed below. Either text may be null. The switch
    // has to begin a word, so X-GRAPHICS is not taken for it.
    const FCase Cases[] = {
        {u"OpenGL", u"", EGraphicsBackend::OpenGL},
        {u"opengl", nullptr, EGraphicsBackend::OpenGL},
        {u"Recording", u"-LOG -GRAPHICS=OPENGL", EGraphicsBackend::OpenGL},
        {u"OpenGL", u"Map.mgx -graphics=recording -LOG", EGraphicsBackend::Recording},
        {u"Vulkan", u"", EGraphicsBackend::Recording},       // unknown names count as absent
        {u"OpenGL", u"-GRAPHICS=Glide", EGraphicsBackend::OpenGL},
        {nullptr, u"X-GRAPHICS=OPENGL", EGraphicsBackend::Recording}, // not a switch of its own
    };
    for (const FCase& Case : Cases)
        EXPECT_EQ(ParseGraphicsBackend(Case.Setting, Case.CommandLine, EGraphicsBackend::Recording), Case.Expected);
}

TEST(AdapterProfile, FormatChecksFollowTheProfile)
{
    FAdapterProfile Profile = MakeDefaultAdapterProfile();
    Profile.VendorId = 0x10DE;
    // Adds one format to the default list, so that the table below can tell a format the profile
    // names from one it does not.
    Profile.Formats.push_back({D3DFMT_NVDB, 0, 0, 0, false, false, true});
    SetAdapterProfile(Profile);
    IDirect3D9* Direct3D = Direct3DCreate9(D3D_SDK_VERSION);
    // Cleared before any question is asked, so the answers below show that the Direct3D object
    // keeps the profile it was created under.
    ClearAdapterProfile();
    ASSERT_NE(Direct3D, nullptr);
    struct FCase
    {
        DWORD Usage;
        D3DRESOURCETYPE Type;
        D3DFORMAT Format;
        HRESULT Result;
    };
    // D3DFMT_NVDB is accepted through the entry added above, while D3DFMT_R2VB has none and is
    // refused. A compressed format cannot be a render target. D3DOK_NOAUTOGEN is a success code:
    // the texture can be made, but its mip levels will not be generated.
    const FCase Cases[] = {
        {D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_TEXTURE, D3DFMT_D24S8, D3D_OK},
        {D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_TEXTURE, D3DFMT_DF24, D3D_OK},
        {D3DUSAGE_RENDERTARGET, D3DRTYPE_TEXTURE, D3DFMT_R32F, D3D_OK},
        {D3DUSAGE_RENDERTARGET, D3DRTYPE_SURFACE, D3DFMT_NULL, D3D_OK},
        {0, D3DRTYPE_SURFACE, D3DFMT_NVDB, D3D_OK},
        {0, D3DRTYPE_SURFACE, D3DFMT_R2VB, D3DERR_NOTAVAILABLE},
        {D3DUSAGE_RENDERTARGET, D3DRTYPE_TEXTURE, D3DFMT_DXT1, D3DERR_NOTAVAILABLE},
        {D3DUSAGE_AUTOGENMIPMAP, D3DRTYPE_TEXTURE, D3DFMT_R32F, D3DOK_NOAUTOGEN},
    };
    for (const FCase& Case : Cases)
        EXPECT_EQ(Direct3D->CheckDeviceFormat(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, Case.Usage, Case.Type, Case.Format),
                  Case.Result)
            << std::hex << Case.Format;
    D3DADAPTER_IDENTIFIER9 Identity;
    Direct3D->GetAdapterIdentifier(0, 0, &Identity);
    EXPECT_EQ(Identity.VendorId, 0x10DEu);
    // The count is compared with the profile's own list and not with a fixed number, so a change
    // to the default modes does not break the test.
    EXPECT_EQ(Direct3D->GetAdapterModeCount(0, D3DFMT_X8R8G8B8), UINT(Profile.Modes.size()));
    Direct3D->Release();
}

} // namespace
