// Shaders compiled by D3DXCompileShader drawn on the OpenGL device (headless
// through EGL): a textured quad through a pixel shader of the generated kind
// (sampler2D, tex2D, constants in c registers), a matrix set through the
// constant table, and a pass rendered into a texture that a second draw
// samples. Every case is read back pixel by pixel.

#include "platform/d3d9/DeviceFixture.h"
#include "platform/d3dx9/D3DX9.h"

#include <gtest/gtest.h>

#include <string>

using namespace d3dtest;

namespace
{

// Each test compiles HLSL text, draws one quad with it and compares chosen pixels with values
// worked out by hand. The fixture builds the device, both shaders and the vertex declaration
// before a test and releases them after it. A test binds textures and constants first, then calls
// SetQuadMatrix and DrawQuad, and reads the back buffer last. Constants and textures stay on the
// device between draws, so a test sets the ones its draw depends on. The target is 32 pixels wide
// and the quad's units run from 0 to 4, so one unit is 8 pixels.
constexpr uint32_t Size = 32;

// The vector stands on the left of mul, so the matrix is used in the row-vector form that the D3DX
// matrix functions build. The vertex supplies three position floats and w is filled in as 1, which
// is what lets the translation row take effect.
const char* const VertexText = R"(
float4x4 matViewProjection : register(c4);
struct VS_INPUT
{
float4 Position: POSITION;
float4 TexCoord0: TEXCOORD0;
};
struct VS_OUTPUT
{
float4 Position: POSITION;
float2 TexCoord0: TEXCOORD0;
};
VS_OUTPUT vs_main(VS_INPUT inVertex)
{
  VS_OUTPUT Out;
  Out.Position = mul(inVertex.Position, matViewProjection);
  Out.TexCoord0 = inVertex.TexCoord0.xy;
  return Out;
}
)";

// The shape of the material shaders: samplers and constants at fixed registers.
const char* const PixelText = R"(
sampler2D texture0 : register(s0);
float4 floatconstant0 : register(c0);
float4 floatconstant1 : register(c1);
float4 floatconstant2 : register(c2);
struct PS_OUTPUT
{
half4 r0 : COLOR0;
};
PS_OUTPUT ps_main(
half2 texcoords0 : TEXCOORD0
)
{
half4 texel0 = tex2D(texture0,texcoords0);
PS_OUTPUT output;
output.r0 = texel0 * floatconstant0 + floatconstant1;
return output;
}
)";

// The layout must match the vertex declaration in SetUp: position at byte 0, texture coordinates
// at byte 12. Its size, 20 bytes, is the stride handed to DrawPrimitiveUP.
struct FQuadVertex
{
    float X, Y, Z, U, V;
};

// GoogleTest builds a new fixture for each test, so no device state passes from one test to the
// next. Handle owns the device and D is only a shortcut to it; TearDown releases the shaders,
// declaration and table while Handle is still alive.
class ShaderPixels : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Handle = std::make_unique<FDeviceHandle>(MakeDevice(EGraphicsBackend::OpenGL, Size, Size));
        ASSERT_TRUE(*Handle) << "no OpenGL device (EGL)";
        D = Handle->Device;
        // Only the vertex shader asks for a constant table, because SetQuadMatrix looks its matrix
        // up by name. The pixel constants are set by register number instead.
        ASSERT_TRUE(Make(VertexText, "vs_main", "vs_3_0", &VertexTable, true));
        ASSERT_TRUE(Make(PixelText, "ps_main", "ps_3_0", nullptr, false));
        const D3DVERTEXELEMENT9 Elements[] = {{0, 0, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_POSITION, 0},
                                              {0, 12, D3DDECLTYPE_FLOAT2, 0, D3DDECLUSAGE_TEXCOORD, 0},
                                              D3DDECL_END};
        ASSERT_EQ(D->CreateVertexDeclaration(Elements, &Declaration), D3D_OK);
    }
    void TearDown() override
    {
        // TearDown also runs when an assertion in SetUp has failed, so pointers that were never
        // filled are still null here and must be skipped.
        for (IUnknown* Object : {static_cast<IUnknown*>(Declaration), static_cast<IUnknown*>(VertexShader),
                                 static_cast<IUnknown*>(PixelShader), static_cast<IUnknown*>(VertexTable)})
            if (Object)
                Object->Release();
    }

    // Compiles Text and stores the shader in VertexShader or PixelShader, as Vertex says. It
    // returns false when either compiling or creating fails, and SetUp turns that into a fatal
    // failure.
    bool Make(const char* Text, const char* Entry, const char* Profile, ID3DXConstantTable** Table, bool Vertex)
    {
        ID3DXBuffer* Code = nullptr;
        ID3DXBuffer* Errors = nullptr;
        const HRESULT Result =
            D3DXCompileShader(Text, 0, nullptr, nullptr, Entry, Profile, D3DXSHADER_PREFER_FLOW_CONTROL, &Code, &Errors, Table);
        // Any message text fails the test, even if the compile itself succeeded, so a warning is
        // noticed too.
        if (Errors)
        {
            ADD_FAILURE() << static_cast<const char*>(Errors->GetBufferPointer());
            Errors->Release();
        }
        if (Failed(Result))
            return false;
        // Words points into the memory of Code, so Code may be released only after the create
        // call.
        const auto* Words = static_cast<const DWORD*>(Code->GetBufferPointer());
        const HRESULT Made = Vertex ? D->CreateVertexShader(Words, &VertexShader) : D->CreatePixelShader(Words, &PixelShader);
        Code->Release();
        return Succeeded(Made);
    }

    // A 4 x 4 texture: texel (x, y) has red 64 x, green 64 y, blue 200.
    IDirect3DTexture9* MakeTexture()
    {
        IDirect3DTexture9* Texture = nullptr;
        EXPECT_EQ(D->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &Texture, nullptr), D3D_OK);
        D3DLOCKED_RECT Locked;
        EXPECT_EQ(Texture->LockRect(0, &Locked, nullptr, 0), D3D_OK);
        EXPECT_EQ(Locked.Pitch, 16);
        // Rows are found through Pitch and texels by index. Texel (2, 1) becomes 0xFF8040C8: red
        // 128, green 64, blue 200. The largest product is 64 * 3 = 192, so no channel spills into
        // its neighbour.
        for (uint32_t Y = 0; Y < 4; ++Y)
            for (uint32_t X = 0; X < 4; ++X)
                reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(Locked.pBits) + Y * Locked.Pitch)[X] =
                    0xFF0000C8u | ((64 * X) << 16) | ((64 * Y) << 8);
        Texture->UnlockRect(0);
        return Texture;
    }

    // Positions in units 0..4 of the quad; the matrix maps them to clip space.
    void SetQuadMatrix()
    {
        // Scaling comes first, then the move: x becomes 0.5x - 1 and y becomes 1 - 0.5y. Unit (0,
        // 0) lands on (-1, 1), the top left, and (4, 4) on (1, -1), the bottom right. With the
        // factors swapped the move would be scaled as well and the quad would be misplaced.
        D3DXMATRIX Scale, Move, Both;
        D3DXMatrixScaling(&Scale, 0.5f, -0.5f, 1.0f);
        D3DXMatrixTranslation(&Move, -1.0f, 1.0f, 0.0f);
        D3DXMatrixMultiply(&Both, &Scale, &Move);
        ASSERT_EQ(VertexTable->SetMatrix(D, VertexTable->GetConstantByName(nullptr, "matViewProjection"), &Both), D3D_OK);
    }

    // Draws with whatever the PixelShader member holds at the time. Texture coordinates run from 0
    // to 1 over the quad whatever its corners are, so a smaller quad still shows the whole
    // texture. A failed assertion here leaves only this helper, and the calling test goes on.
    void DrawQuad(float X0, float Y0, float X1, float Y1)
    {
        // A strip needs this zigzag order: top left, top right, bottom left, bottom right. The two
        // triangles then share the diagonal.
        const FQuadVertex Quad[4] = {{X0, Y0, 0.5f, 0, 0}, {X1, Y0, 0.5f, 1, 0}, {X0, Y1, 0.5f, 0, 1}, {X1, Y1, 0.5f, 1, 1}};
        D->SetVertexDeclaration(Declaration);
        D->SetVertexShader(VertexShader);
        D->SetPixelShader(PixelShader);
        // The two triangles are drawn whichever way they wind, and depth is ignored, so a second
        // quad at the same z of 0.5 still replaces the first.
        D->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        D->SetRenderState(D3DRS_ZENABLE, 0);
        ASSERT_EQ(D->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, Quad, sizeof(FQuadVertex)), D3D_OK);
    }

    // The pixel shader computes texel * c0 + c1, so Scale goes to register 0 and Add to register
    // 1, one four-float register each.
    void SetColourTerms(const float (&Scale)[4], const float (&Add)[4])
    {
        D->SetPixelShaderConstantF(0, Scale, 1);
        D->SetPixelShaderConstantF(1, Add, 1);
    }

    std::unique_ptr<FDeviceHandle> Handle;
    IDirect3DDevice9* D = nullptr;
    IDirect3DVertexShader9* VertexShader = nullptr;
    IDirect3DPixelShader9* PixelShader = nullptr;
    IDirect3DVertexDeclaration9* Declaration = nullptr;
    ID3DXConstantTable* VertexTable = nullptr;
};

// With A8R8G8B8 pixels a shift of 16 gives red, 8 gives green and 0 gives blue.
uint8_t Channel(uint32_t Colour, int Shift)
{
    return uint8_t((Colour >> Shift) & 0xFF);
}

TEST_F(ShaderPixels, TexturedQuadThroughConstants)
{
    IDirect3DTexture9* Texture = MakeTexture();
    D->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000u, 1.0f, 0);
    D->SetTexture(0, Texture);
    // Point filtering keeps every 8 x 8 block one flat colour; linear filtering would blend
    // neighbouring texels into it.
    D->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_POINT);
    D->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
    SetQuadMatrix();
    // Cases: the constants scale and offset the texel.
    struct FCase
    {
        float Scale[4], Add[4];
    };
    // The second case halves red, keeps green and replaces blue by a constant. Texel 3 in x gives
    // red 192 * 0.5 = 96, and blue is 255 * 0.25 = 63.75, which the tolerance of 1 lets round
    // either way.
    const FCase Cases[] = {{{1, 1, 1, 1}, {0, 0, 0, 0}}, {{0.5f, 1, 0, 1}, {0, 0, 0.25f, 0}}};
    for (const FCase& Case : Cases)
    {
        SetColourTerms(Case.Scale, Case.Add);
        // The quad covers the whole target, so the second case overwrites the first without
        // another clear.
        DrawQuad(0, 0, 4, 4);
        const std::vector<uint32_t> Pixels = BackBufferPixels(D);
        // Each texel covers 8 x 8 pixels; the middle of each block is read.
        for (uint32_t TY = 0; TY < 4; ++TY)
            for (uint32_t TX = 0; TX < 4; ++TX)
            {
                // Texel (2, 1) is read at column 20, row 12, which is index 12 * 32 + 20 = 404.
                const uint32_t P = Pixels[(TY * 8 + 4) * Size + TX * 8 + 4];
                SCOPED_TRACE(::testing::Message() << "texel " << TX << ", " << TY);
                EXPECT_NEAR(Channel(P, 16), 64 * TX * Case.Scale[0] + 255 * Case.Add[0], 1.0);
                EXPECT_NEAR(Channel(P, 8), 64 * TY * Case.Scale[1] + 255 * Case.Add[1], 1.0);
                EXPECT_NEAR(Channel(P, 0), 200 * Case.Scale[2] + 255 * Case.Add[2], 1.0);
            }
    }
    D->SetTexture(0, nullptr);
    Texture->Release();
}

TEST_F(ShaderPixels, MatrixFromTheConstantTablePlacesTheQuad)
{
    IDirect3DTexture9* Texture = MakeTexture();
    D->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000u, 1.0f, 0);
    D->SetTexture(0, Texture);
    SetQuadMatrix();
    // White holds zeros: as the scale it removes the texel, and Fill alone then makes every
    // covered pixel opaque white.
    const float White[4] = {0, 0, 0, 0}, Fill[4] = {1, 1, 1, 1};
    SetColourTerms(White, Fill);
    // Units 1..3 of 0..4 are pixels 8..23: the top-left quarter stays clear.
    DrawQuad(1, 1, 3, 3);
    const std::vector<uint32_t> Pixels = BackBufferPixels(D);
    // The index is row * Size + column. The checks sit on both sides of the edges: 8 and 23 are
    // the first and last covered positions, while row 7, row 24 and column 24 must keep the clear
    // colour.
    EXPECT_EQ(Pixels[4 * Size + 4], 0xFF000000u);
    EXPECT_EQ(Pixels[8 * Size + 8], 0xFFFFFFFFu);
    EXPECT_EQ(Pixels[23 * Size + 23], 0xFFFFFFFFu);
    EXPECT_EQ(Pixels[24 * Size + 23], 0xFF000000u);
    EXPECT_EQ(Pixels[23 * Size + 24], 0xFF000000u);
    EXPECT_EQ(Pixels[7 * Size + 12], 0xFF000000u);
    D->SetTexture(0, nullptr);
    Texture->Release();
}

TEST_F(ShaderPixels, RenderToTextureThenSampleIt)
{
    // Pass 1: a 16 x 16 target, cleared blue, its top-left quarter drawn red.
    IDirect3DTexture9* Target = nullptr;
    ASSERT_EQ(D->CreateTexture(16, 16, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &Target, nullptr),
              D3D_OK);
    IDirect3DSurface9* TargetSurface = nullptr;
    Target->GetSurfaceLevel(0, &TargetSurface);
    IDirect3DSurface9* Back = nullptr;
    // The back buffer surface is fetched before it is replaced, because pass 2 has to put it back.
    // Both this call and GetSurfaceLevel hand out a reference, released at the end.
    D->GetRenderTarget(0, &Back);
    ASSERT_EQ(D->SetRenderTarget(0, TargetSurface), D3D_OK);
    D->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF0000FFu, 1.0f, 0);
    IDirect3DTexture9* Texture = MakeTexture();
    D->SetTexture(0, Texture);
    SetQuadMatrix();
    const float Zero[4] = {0, 0, 0, 0}, Red[4] = {1, 0, 0, 1};
    SetColourTerms(Zero, Red);
    // The same matrix spans the smaller target, where a unit is 4 pixels, so the quad covers
    // texels 0 to 7 both ways. Texel (2, 2) is inside it; (12, 2) and (2, 12) are outside.
    DrawQuad(0, 0, 2, 2);
    // What the pass drew, read back through a system-memory surface.
    IDirect3DSurface9* Copy = nullptr;
    // GetRenderTargetData needs a system-memory surface of the same size and format as the target.
    ASSERT_EQ(D->CreateOffscreenPlainSurface(16, 16, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &Copy, nullptr), D3D_OK);
    ASSERT_EQ(D->GetRenderTargetData(TargetSurface, Copy), D3D_OK);
    D3DLOCKED_RECT Locked;
    ASSERT_EQ(Copy->LockRect(&Locked, nullptr, D3DLOCK_READONLY), D3D_OK);
    auto Texel = [&](int X, int Y) { return reinterpret_cast<const uint32_t*>(static_cast<uint8_t*>(Locked.pBits) + Y * Locked.Pitch)[X]; };
    EXPECT_EQ(Texel(2, 2), 0xFFFF0000u);
    EXPECT_EQ(Texel(12, 2), 0xFF0000FFu);
    EXPECT_EQ(Texel(2, 12), 0xFF0000FFu);
    Copy->UnlockRect();
    Copy->Release();

    // Pass 2: the back buffer samples the target over the whole screen: red stays top left.
    ASSERT_EQ(D->SetRenderTarget(0, Back), D3D_OK);
    D->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000u, 1.0f, 0);
    D->SetTexture(0, Target);
    const float One[4] = {1, 1, 1, 1};
    SetColourTerms(One, Zero);
    DrawQuad(0, 0, 4, 4);
    const std::vector<uint32_t> Pixels = BackBufferPixels(D);
    // Each target texel now covers 2 x 2 pixels, so the red part ends at pixel 16. A vertically
    // flipped texture would show red at row 27 instead of row 4.
    EXPECT_EQ(Pixels[4 * Size + 4], 0xFFFF0000u);
    EXPECT_EQ(Pixels[4 * Size + 27], 0xFF0000FFu);
    EXPECT_EQ(Pixels[27 * Size + 4], 0xFF0000FFu);
    EXPECT_EQ(Pixels[27 * Size + 27], 0xFF0000FFu);
    D->SetTexture(0, nullptr);
    Texture->Release();
    TargetSurface->Release();
    Target->Release();
    Back->Release();
}

// Textures set before a draw whose program samples only some of their units,
// then a program drawn for the first time that samples the others: the new
// program must find every texture set on its units.
TEST_F(ShaderPixels, ANewProgramFindsTexturesAnEarlierProgramLeftUnsampled)
{
    // Without ALL the program samples units 13 and 14 only; with it, unit 15 as well.
    const char* const HighUnits = R"(
sampler2D first : register(s13);
sampler2D second : register(s14);
sampler2D third : register(s15);
float4 weights : register(c0);
float4 ps_main(float2 uv : TEXCOORD0) : COLOR0
{
  float4 r = tex2D(first, uv) * weights.x + tex2D(second, uv) * weights.y;
#ifdef ALL
  r += tex2D(third, uv) * weights.z;
#endif
  return r;
}
)";
    auto MakeFlat = [&](uint32_t Colour)
    {
        IDirect3DTexture9* Texture = nullptr;
        EXPECT_EQ(D->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &Texture, nullptr), D3D_OK);
        D3DLOCKED_RECT Locked;
        EXPECT_EQ(Texture->LockRect(0, &Locked, nullptr, 0), D3D_OK);
        for (uint32_t Y = 0; Y < 4; ++Y)
            for (uint32_t X = 0; X < 4; ++X)
                reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(Locked.pBits) + Y * Locked.Pitch)[X] = Colour;
        Texture->UnlockRect(0);
        return Texture;
    };
    // Each texture fills a different channel and the weights are 1, so the summed colour tells
    // which units were read. The alphas add up to more than 1 and are clamped to 0xFF.
    IDirect3DTexture9* Textures[3] = {MakeFlat(0xFF400000u), MakeFlat(0xFF004000u), MakeFlat(0xFF000080u)};
    // The textures are bound once, before either program is drawn, and not again between the
    // draws.
    for (DWORD I = 0; I < 3; ++I)
        D->SetTexture(13 + I, Textures[I]);
    SetQuadMatrix();
    const float Weights[4] = {1, 1, 1, 0};
    D->SetPixelShaderConstantF(0, Weights, 1);
    // Returns null when compiling or creating fails, after recording the failure; the caller
    // checks the result before drawing. Null Macros leave ALL undefined.
    auto Compile = [&](const D3DXMACRO* Macros)
    {
        ID3DXBuffer* Code = nullptr;
        IDirect3DPixelShader9* Shader = nullptr;
        EXPECT_EQ(D3DXCompileShader(HighUnits, 0, Macros, nullptr, "ps_main", "ps_3_0", 0, &Code, nullptr, nullptr),
                  D3D_OK);
        if (Code)
        {
            EXPECT_EQ(D->CreatePixelShader(static_cast<const DWORD*>(Code->GetBufferPointer()), &Shader), D3D_OK);
            Code->Release();
        }
        return Shader;
    };
    const D3DXMACRO All[] = {{"ALL", "1"}, {nullptr, nullptr}};
    IDirect3DPixelShader9* TwoUnits = Compile(nullptr);
    IDirect3DPixelShader9* ThreeUnits = Compile(All);
    ASSERT_NE(TwoUnits, nullptr);
    ASSERT_NE(ThreeUnits, nullptr);
    D->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000u, 1.0f, 0);
    // DrawQuad binds the PixelShader member, so the test's shader is swapped in for the draw and
    // back out afterwards. That way TearDown releases the fixture's shader and the test releases
    // its own.
    std::swap(PixelShader, TwoUnits);
    DrawQuad(0, 0, 4, 4);
    EXPECT_EQ(BackBufferPixels(D)[16 * Size + 16], 0xFF404000u);
    std::swap(PixelShader, TwoUnits);
    std::swap(PixelShader, ThreeUnits);
    DrawQuad(0, 0, 4, 4);
    // Blue 0x80 comes from unit 15 alone, so it would be missing if the second program did not see
    // the texture bound before the first draw.
    EXPECT_EQ(BackBufferPixels(D)[16 * Size + 16], 0xFF404080u);
    std::swap(PixelShader, ThreeUnits);
    for (DWORD I = 0; I < 3; ++I)
    {
        D->SetTexture(13 + I, nullptr);
        Textures[I]->Release();
    }
    // The last draw left ThreeUnits bound, so it is taken off the device before its release.
    D->SetPixelShader(nullptr);
    TwoUnits->Release();
    ThreeUnits->Release();
}

} // namespace
