// Draw submission through the Direct3D 9 layer's OpenGL backend against raw
// OpenGL issuing the same draws: 10,000 draws a frame, each with its own
// matrix (4 vertex registers), colour (1 pixel register), one of four
// textures and alternating blending, of a small indexed quad at a scattered
// place. Both sides end the frame by waiting for the GPU (llvmpipe without
// one). Also: D3DXCompileShader of a pixel shader of the generated kind.

#include "platform/d3d9/Backend.h"
#include "platform/d3d9/D3D9.h"
#include "platform/d3d9/opengl/GLContext.h"
#include "platform/d3d9/opengl/GLFunctions.h"
#include "platform/d3dx9/D3DX9.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

using namespace plat::d3d9;

namespace
{

// MakeDraws sizes its vector with this number and both Frame methods index it up to this number
// without a check, so the three must keep using the same constant.
constexpr int DrawsPerFrame = 10000;
// Width and height of the layer's back buffer and of the raw side's target texture. MakeDraws also
// derives the quad's scale from it, so changing it keeps the quad's size in pixels.
constexpr uint32_t TargetSize = 256;

// The matrix starts at c4 and takes four registers, which is what Frame uploads. With HLSL's
// default column-major packing each register holds one column, so mul gives one dot product per
// register, as the raw GLSL spells out.
const char* const VertexText = R"(
float4x4 matViewProjection : register(c4);
struct VS_INPUT { float4 Position : POSITION; float4 TexCoord0 : TEXCOORD0; };
struct VS_OUTPUT { float4 Position : POSITION; float2 TexCoord0 : TEXCOORD0; };
VS_OUTPUT vs_main(VS_INPUT v)
{
    VS_OUTPUT o;
    o.Position = mul(v.Position, matViewProjection);
    o.TexCoord0 = v.TexCoord0.xy;
    return o;
}
)";

// s0 and c0 must match the slots that Frame passes to SetTexture and SetPixelShaderConstantF.
// RawPixelGlsl does the same multiplication.
const char* const PixelText = R"(
sampler2D texture0 : register(s0);
float4 floatconstant0 : register(c0);
struct PS_OUTPUT { half4 r0 : COLOR0; };
PS_OUTPUT ps_main(half2 texcoords0 : TEXCOORD0)
{
    PS_OUTPUT output;
    output.r0 = tex2D(texture0, texcoords0) * floatconstant0;
    return output;
}
)";

// The per-draw data both sides send: scattered places, varied colours.
struct FDrawData
{
    float Matrix[16]; // registers c4..c7 (columns of the row-vector matrix)
    float Colour[4];
};

// The seed is fixed, so both benchmarks of one build draw the same places and colours in the same
// order. Places stop at 0.95 so that the whole quad stays on the target: 0.95 + 2/256 is about
// 0.958, still below 1.
std::vector<FDrawData> MakeDraws()
{
    std::mt19937 Random(1234);
    std::uniform_real_distribution<float> Place(-0.95f, 0.95f), Shade(0.2f, 1.0f);
    std::vector<FDrawData> Draws(DrawsPerFrame);
    for (FDrawData& D : Draws)
    {
        // Quad of unit size scaled to about 2 pixels, moved to a random place.
        const float S = 2.0f / TargetSize, X = Place(Random), Y = Place(Random);
        // Each group of four is one register, dotted with (x, y, z, 1). With X = 0.5 the corner x
        // = 1 lands at 1 * 0.0078125 + 0.5 = 0.5078125. The third group passes z through and the
        // last gives w = 1.
        const float Columns[16] = {S, 0, 0, X, 0, S, 0, Y, 0, 0, 1, 0, 0, 0, 0, 1};
        std::memcpy(D.Matrix, Columns, sizeof(Columns));
        // The comma operator fixes the order in which the random numbers are taken. Alpha stays at
        // 0.5 and the texels are opaque, so a blended draw mixes half of its colour with half of
        // what is there.
        D.Colour[0] = Shade(Random), D.Colour[1] = Shade(Random), D.Colour[2] = Shade(Random), D.Colour[3] = 0.5f;
    }
    return Draws;
}

struct FVertex
{
    // Five floats, 20 bytes, with U at byte 12. The layer's vertex declaration and the raw
    // attribute pointers both write that 12 out by hand, so a change of layout must be made in
    // both.
    float X, Y, Z, U, V;
};
// Depth 0.5 lies inside the clip range of Direct3D (0 to 1) as well as that of OpenGL (-1 to 1),
// so the same vertices serve both sides.
const FVertex QuadVertices[4] = {{0, 0, 0.5f, 0, 0}, {1, 0, 0.5f, 1, 0}, {0, 1, 0.5f, 0, 1}, {1, 1, 0.5f, 1, 1}};
// Two triangles that share the edge between vertices 1 and 2 and wind the same way.
const uint16_t QuadIndices[6] = {0, 1, 2, 2, 1, 3};

uint32_t TexelColour(int Texture, int I)
{
    return 0xFF000000u | uint32_t(Texture * 60 << 16) | uint32_t((I * 16) << 8) | 0x80u;
}

// --- Through the layer ---------------------------------------------------------

struct FLayerScene
{
    // Each pointer owns one reference, given back in the destructor. They start as null so that a
    // scene whose Make stopped halfway can still be destroyed.
    IDirect3D9* Direct3D = nullptr;
    IDirect3DDevice9* Device = nullptr;
    IDirect3DVertexBuffer9* Vertices = nullptr;
    IDirect3DIndexBuffer9* Indices = nullptr;
    IDirect3DVertexDeclaration9* Declaration = nullptr;
    IDirect3DVertexShader9* VertexShader = nullptr;
    IDirect3DPixelShader9* PixelShader = nullptr;
    IDirect3DTexture9* Textures[4] = {};
    IDirect3DQuery9* Fence = nullptr;

    // On false, whatever was created so far stays in the members for the destructor to release.
    // Frame may be called only after this has returned true.
    bool Make()
    {
        SetGraphicsBackend(EGraphicsBackend::OpenGL);
        Direct3D = Direct3DCreate9(D3D_SDK_VERSION);
        if (!Direct3D)
            return false;
        D3DPRESENT_PARAMETERS P;
        P.BackBufferWidth = P.BackBufferHeight = TargetSize;
        P.BackBufferFormat = D3DFMT_A8R8G8B8;
        P.Windowed = 1;
        if (Failed(Direct3D->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, 0x46, &P, &Device)))
            return false;
        Device->CreateVertexBuffer(sizeof(QuadVertices), D3DUSAGE_WRITEONLY, 0, D3DPOOL_MANAGED, &Vertices, nullptr);
        Device->CreateIndexBuffer(sizeof(QuadIndices), D3DUSAGE_WRITEONLY, D3DFMT_INDEX16, D3DPOOL_MANAGED, &Indices, nullptr);
        void* Data = nullptr;
        // A size of 0 locks the whole buffer.
        Vertices->Lock(0, 0, &Data, 0);
        std::memcpy(Data, QuadVertices, sizeof(QuadVertices));
        Vertices->Unlock();
        Indices->Lock(0, 0, &Data, 0);
        std::memcpy(Data, QuadIndices, sizeof(QuadIndices));
        Indices->Unlock();
        // The stream holds only three position floats while the shader reads a float4. Direct3D
        // fills the absent w with 1, and the translation in the matrix's fourth components depends
        // on that.
        const D3DVERTEXELEMENT9 Elements[] = {{0, 0, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_POSITION, 0},
                                              {0, 12, D3DDECLTYPE_FLOAT2, 0, D3DDECLUSAGE_TEXCOORD, 0},
                                              D3DDECL_END};
        Device->CreateVertexDeclaration(Elements, &Declaration);
        ID3DXBuffer* Code = nullptr;
        if (Failed(D3DXCompileShader(VertexText, 0, nullptr, nullptr, "vs_main", "vs_3_0", 0, &Code, nullptr, nullptr)))
            return false;
        Device->CreateVertexShader(static_cast<const DWORD*>(Code->GetBufferPointer()), &VertexShader);
        // Code is used again for the pixel shader, so this buffer has to be released before the
        // next compile overwrites the pointer.
        Code->Release();
        if (Failed(D3DXCompileShader(PixelText, 0, nullptr, nullptr, "ps_main", "ps_3_0", 0, &Code, nullptr, nullptr)))
            return false;
        Device->CreatePixelShader(static_cast<const DWORD*>(Code->GetBufferPointer()), &PixelShader);
        Code->Release();
        for (int T = 0; T < 4; ++T)
        {
            Device->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &Textures[T], nullptr);
            D3DLOCKED_RECT Locked;
            Textures[T]->LockRect(0, &Locked, nullptr, 0);
            for (int I = 0; I < 16; ++I)
                static_cast<uint32_t*>(Locked.pBits)[I] = TexelColour(T, I);
            Textures[T]->UnlockRect(0);
        }
        Device->CreateQuery(D3DQUERYTYPE_EVENT, &Fence);
        // State that is the same for all draws is set once here and lasts across frames. Frame
        // changes only the constants, the texture and the blend switch, so the timed loop holds
        // the same kinds of change as the raw side.
        Device->SetVertexDeclaration(Declaration);
        Device->SetStreamSource(0, Vertices, 0, sizeof(FVertex));
        Device->SetIndices(Indices);
        Device->SetVertexShader(VertexShader);
        Device->SetPixelShader(PixelShader);
        Device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        Device->SetRenderState(D3DRS_ZENABLE, 0);
        Device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
        Device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
        return VertexShader && PixelShader;
    }

    void Frame(const std::vector<FDrawData>& Draws)
    {
        Device->BeginScene();
        Device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000u, 1.0f, 0);
        for (int I = 0; I < DrawsPerFrame; ++I)
        {
            const FDrawData& D = Draws[I];
            Device->SetVertexShaderConstantF(4, D.Matrix, 4);
            Device->SetPixelShaderConstantF(0, D.Colour, 1);
            // Texture and blending both differ from the previous draw's, so neither call is ever
            // redundant. Draw 6 uses texture 2 unblended, draw 7 texture 3 blended; textures 1 and
            // 3 are always the blended ones.
            Device->SetTexture(0, Textures[I & 3]);
            Device->SetRenderState(D3DRS_ALPHABLENDENABLE, I & 1);
            // Two triangles read six indices from the start of the buffer, the same count as the
            // raw side's draw call.
            Device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4, 0, 2);
        }
        Device->EndScene();
        Device->Present(nullptr, nullptr, nullptr, nullptr);
        // The event is issued after Present, so the wait covers the whole frame. S_FALSE means the
        // GPU has not reached it yet; the flush flag makes sure the commands are sent, without
        // which the loop could spin on work still queued. Any other result ends the wait.
        Fence->Issue(D3DISSUE_END);
        while (Fence->GetData(nullptr, 0, D3DGETDATA_FLUSH) == S_FALSE)
        {
        }
    }

    ~FLayerScene()
    {
        // Unbinding comes first so that the device no longer refers to the objects about to be
        // released. The list then runs from the dependent objects to the device and ends with
        // Direct3D; null entries are skipped, which covers a partly built scene.
        if (Device)
        {
            Device->SetTexture(0, nullptr);
            Device->SetStreamSource(0, nullptr, 0, 0);
            Device->SetIndices(nullptr);
            Device->SetVertexShader(nullptr);
            Device->SetPixelShader(nullptr);
            Device->SetVertexDeclaration(nullptr);
        }
        for (IUnknown* Object : {static_cast<IUnknown*>(Fence), static_cast<IUnknown*>(Textures[0]),
                                 static_cast<IUnknown*>(Textures[1]), static_cast<IUnknown*>(Textures[2]),
                                 static_cast<IUnknown*>(Textures[3]), static_cast<IUnknown*>(PixelShader),
                                 static_cast<IUnknown*>(VertexShader), static_cast<IUnknown*>(Declaration),
                                 static_cast<IUnknown*>(Indices), static_cast<IUnknown*>(Vertices),
                                 static_cast<IUnknown*>(Device), static_cast<IUnknown*>(Direct3D)})
            if (Object)
                Object->Release();
    }
};

// --- Raw OpenGL --------------------------------------------------------------------

const char* const RawVertexGlsl = R"(#version 330
layout(std140) uniform Vertex { vec4 Columns[4]; };
layout(location = 0) in vec3 Position;
layout(location = 8) in vec2 TexCoord;
out vec2 Uv;
void main()
{
    vec4 P = vec4(Position, 1.0);
    gl_Position = vec4(dot(P, Columns[0]), dot(P, Columns[1]), dot(P, Columns[2]), dot(P, Columns[3]));
    Uv = TexCoord;
}
)";

// Make looks up the block name Pixel and the sampler name Texture0 as strings, so renaming them
// here means renaming them there. Under std140 the block is one vec4, 16 bytes.
const char* const RawPixelGlsl = R"(#version 330
layout(std140) uniform Pixel { vec4 Colour; };
uniform sampler2D Texture0;
in vec2 Uv;
layout(location = 0) out vec4 Result;
void main() { Result = texture(Texture0, Uv) * Colour; }
)";

struct FRawScene
{
    std::unique_ptr<gl::FContext> Context;
    // Buffers holds, in order, the vertices, the indices, the matrix uniforms and the colour
    // uniforms.
    GLuint Program = 0, Vao = 0, Buffers[4] = {}, Textures[4] = {}, Framebuffer = 0, Target = 0;

    bool Make()
    {
        std::string Error;
        Context = gl::MakeContext(nullptr, Error);
        if (!Context)
            return false;
        gl::FFunctions& F = gl::Functions();
        auto Compile = [&](GLenum Kind, const char* Text)
        {
            const GLuint S = F.CreateShader(Kind);
            F.ShaderSource(S, 1, &Text, nullptr);
            F.CompileShader(S);
            return S;
        };
        Program = F.CreateProgram();
        F.AttachShader(Program, Compile(GL_VERTEX_SHADER, RawVertexGlsl));
        F.AttachShader(Program, Compile(GL_FRAGMENT_SHADER, RawPixelGlsl));
        F.LinkProgram(Program);
        // Uniform1i acts on the program in use, so this has to come before the sampler is set. The
        // block bindings name their program themselves.
        F.UseProgram(Program);
        F.UniformBlockBinding(Program, F.GetUniformBlockIndex(Program, "Vertex"), 0);
        F.UniformBlockBinding(Program, F.GetUniformBlockIndex(Program, "Pixel"), 1);
        F.Uniform1i(F.GetUniformLocation(Program, "Texture0"), 0);
        F.GenVertexArrays(1, &Vao);
        // Bound before the buffers are set up because the vertex array records the index buffer
        // and the attribute layout. Frame then needs no vertex setup of its own.
        F.BindVertexArray(Vao);
        F.GenBuffers(4, Buffers);
        F.BindBuffer(GL_ARRAY_BUFFER, Buffers[0]);
        F.BufferData(GL_ARRAY_BUFFER, sizeof(QuadVertices), QuadVertices, GL_STATIC_DRAW);
        F.BindBuffer(GL_ELEMENT_ARRAY_BUFFER, Buffers[1]);
        F.BufferData(GL_ELEMENT_ARRAY_BUFFER, sizeof(QuadIndices), QuadIndices, GL_STATIC_DRAW);
        F.VertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, sizeof(FVertex), nullptr);
        // Location 8 matches the GLSL declaration. The pointer captures the array buffer bound at
        // this moment, Buffers[0].
        F.VertexAttribPointer(8, 2, GL_FLOAT, GL_FALSE, sizeof(FVertex), reinterpret_cast<const void*>(12));
        F.EnableVertexAttribArray(0);
        F.EnableVertexAttribArray(8);
        for (int I = 0; I < 2; ++I)
        {
            F.BindBuffer(GL_UNIFORM_BUFFER, Buffers[2 + I]);
            // 64 bytes for the four matrix columns, 16 for the colour. Only storage is made here;
            // Frame fills it before each draw.
            F.BufferData(GL_UNIFORM_BUFFER, I == 0 ? 64 : 16, nullptr, GL_DYNAMIC_DRAW);
            // The index is the binding point given to the blocks above: 0 for Vertex, 1 for Pixel.
            // These indexed bindings persist, so Frame rebinds only the general target in order to
            // write.
            F.BindBufferBase(GL_UNIFORM_BUFFER, GLuint(I), Buffers[2 + I]);
        }
        F.GenTextures(4, Textures);
        for (int T = 0; T < 4; ++T)
        {
            uint32_t Texels[16];
            for (int I = 0; I < 16; ++I)
                Texels[I] = TexelColour(T, I);
            F.BindTexture(GL_TEXTURE_2D, Textures[T]);
            // GL_BGRA with bytes reads a little-endian 0xAARRGGBB value as blue, green, red,
            // alpha, so both sides get the same texels from TexelColour.
            F.TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 4, 4, 0, GL_BGRA, GL_UNSIGNED_BYTE, Texels);
            // OpenGL's default minification filter expects mipmaps and would leave this one-level
            // texture incomplete. Nearest is also Direct3D 9's default, which the layer scene
            // leaves alone.
            F.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
            F.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
            F.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
        }
        F.GenTextures(1, &Target);
        F.BindTexture(GL_TEXTURE_2D, Target);
        F.TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, TargetSize, TargetSize, 0, GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
        F.GenFramebuffers(1, &Framebuffer);
        // Stays bound for all frames, so the clear and the draws go to the texture and nothing is
        // presented.
        F.BindFramebuffer(GL_FRAMEBUFFER, Framebuffer);
        F.FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, Target, 0);
        F.Viewport(0, 0, TargetSize, TargetSize);
        // The same factors as the layer scene's, set once; Frame only switches blending on and
        // off.
        F.BlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        F.ActiveTexture(GL_TEXTURE0);
        return true;
    }

    void Frame(const std::vector<FDrawData>& Draws)
    {
        gl::FFunctions& F = gl::Functions();
        const float Black[4] = {0, 0, 0, 1};
        F.ClearBufferfv(GL_COLOR, 0, Black);
        for (int I = 0; I < DrawsPerFrame; ++I)
        {
            const FDrawData& D = Draws[I];
            F.BindBuffer(GL_UNIFORM_BUFFER, Buffers[2]);
            // Both blocks are overwritten for every draw. OpenGL makes each draw see the contents
            // at the time of its call, so the driver has to keep earlier values apart for draws
            // still pending, and that cost is part of the measurement.
            F.BufferSubData(GL_UNIFORM_BUFFER, 0, 64, D.Matrix);
            F.BindBuffer(GL_UNIFORM_BUFFER, Buffers[3]);
            F.BufferSubData(GL_UNIFORM_BUFFER, 0, 16, D.Colour);
            F.BindTexture(GL_TEXTURE_2D, Textures[I & 3]);
            if (I & 1)
                F.Enable(GL_BLEND);
            else
                F.Disable(GL_BLEND);
            F.DrawElementsBaseVertex(GL_TRIANGLES, 6, GL_UNSIGNED_SHORT, nullptr, 0);
        }
        // Returns only when the GPU has completed everything, the counterpart of the layer's event
        // query.
        F.Finish();
    }
};

void DrawsThroughTheLayer(benchmark::State& State)
{
    FLayerScene Scene;
    if (!Scene.Make())
    {
        State.SkipWithError("no OpenGL device");
        return;
    }
    const std::vector<FDrawData> Draws = MakeDraws();
    // One frame outside the timed loop, so that work done only on first use is not counted.
    Scene.Frame(Draws);
    for (auto _ : State)
        Scene.Frame(Draws);
    // Reports draws per second: 50 iterations count as 500,000 items.
    State.SetItemsProcessed(State.iterations() * DrawsPerFrame);
}

void DrawsThroughRawOpenGL(benchmark::State& State)
{
    FRawScene Scene;
    if (!Scene.Make())
    {
        State.SkipWithError("no OpenGL context");
        return;
    }
    const std::vector<FDrawData> Draws = MakeDraws();
    Scene.Frame(Draws);
    for (auto _ : State)
        Scene.Frame(Draws);
    State.SetItemsProcessed(State.iterations() * DrawsPerFrame);
}

// A pixel shader of the generated kind: two samplers, constants, the packing
// of three targets.
std::string GeneratedPixelShader(int Variant)
{
    std::string T = "sampler2D texture0 : register(s0);\nsampler2D texture1 : register(s1);\n";
    // Declares floatconstant0 to floatconstant4 in c0 to c4. The body uses only the first three,
    // so the compiler also has unused declarations to deal with.
    for (int I = 0; I < 5; ++I)
        T += "float4 floatconstant" + std::to_string(I) + " : register(c" + std::to_string(I) + ");\n";
    // Variant ends up as a literal in the albedo line, so 3 gives (3.0 + 1.0) and each number
    // makes a different source text. In the packing, RangePack3 moves -1..1 to 0..1, and r2 runs
    // from 65535 at z/w = 0 down to 0 at z/w = 1.
    T += "half cfTransformDeterminantSign : register(c40);\nhalf4 cTrackingFactor : register(c12);\n"
         "struct PS_OUTPUT { half4 r0 : COLOR0; half4 r1 : COLOR1; float4 r2 : COLOR2; };\n"
         "struct PS_INTERFACE { float4 Position; half3 Albedo; half3 Normal; half SpecularBrightness;\n"
         "  half PackedSpecularPower; half LightThrough; half TrackingCoefficient; };\n"
         "half3 RangePack3(half3 v) { return 0.5 * v + 0.5; }\n"
         "PS_OUTPUT ps_main(float4 VPosition : TEXCOORD4, half3 VNormalInWorldSpace : TEXCOORD6,\n"
         "  half4 VTangent : TEXCOORD7, half2 texcoords0 : TEXCOORD0, half2 texcoords1 : TEXCOORD1)\n{\n"
         "  half4 texel0 = tex2D(texture0, texcoords0);\n  half4 texel1 = tex2D(texture1, texcoords1);\n"
         "  PS_INTERFACE interface;\n  interface.Position = VPosition;\n"
         "  interface.Normal = normalize(VNormalInWorldSpace.xyz);\n"
         "  interface.Albedo = texel0.xyz * floatconstant0.xyz * (" + std::to_string(Variant) + ".0 + 1.0);\n"
         "  interface.SpecularBrightness = texel1.x * floatconstant1.x;\n"
         "  interface.PackedSpecularPower = floatconstant2.y;\n  interface.LightThrough = 0;\n"
         "  interface.TrackingCoefficient = 0;\n  PS_OUTPUT output;\n"
         "  output.r0 = half4(RangePack3(interface.Normal), interface.PackedSpecularPower * 2.0/255.0 +\n"
         "    interface.LightThrough * 32.0/255.0 + interface.TrackingCoefficient);\n"
         "  output.r1 = half4(interface.Albedo, interface.SpecularBrightness);\n"
         "  output.r2 = float4(65535.0 - 65535.0 * (interface.Position.z / interface.Position.w), 0, 0, 0);\n"
         "  return output;\n}\n";
    return T;
}

void CompileGeneratedPixelShader(benchmark::State& State)
{
    int Variant = 0;
    for (auto _ : State)
    {
        // A new variant per iteration keeps a run from compiling the same text twice. Building the
        // string is inside the timed loop and counts towards the result.
        const std::string Text = GeneratedPixelShader(Variant++);
        ID3DXBuffer* Code = nullptr;
        ID3DXConstantTable* Table = nullptr;
        if (Failed(D3DXCompileShader(Text.c_str(), 0, nullptr, nullptr, "ps_main", "ps_3_0",
                                     D3DXSHADER_PREFER_FLOW_CONTROL, &Code, nullptr, &Table)))
        {
            State.SkipWithError("the shader did not compile");
            return;
        }
        // A successful compile hands over both objects, so both are released in each iteration;
        // otherwise memory would grow with the iteration count.
        Code->Release();
        Table->Release();
    }
}

// The time shown is for a whole frame: 5 ms over 10,000 draws is 0.5 microseconds a draw. Both
// draw cases run for at least two seconds.
BENCHMARK(DrawsThroughTheLayer)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(DrawsThroughRawOpenGL)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(CompileGeneratedPixelShader)->Unit(benchmark::kMillisecond);

} // namespace

// Defines main, so it has to stand outside the unnamed namespace.
BENCHMARK_MAIN();
