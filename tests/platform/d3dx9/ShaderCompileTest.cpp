// D3DXCompileShader: code and constant tables of valid shaders, the errors
// of invalid ones, include handlers (and what happens when they fail),
// macros, and the forced failure behind the flow-control retry.

#include "platform/d3d9/Backend.h"
#include "platform/d3d9/ShaderCode.h"
#include "platform/d3dx9/D3DX9.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>

using namespace plat::d3d9;

namespace
{

// Compiles short HLSL texts through D3DXCompileShader and checks the result code, the shader
// words, the constant table and the error text. Compile gathers all four outputs in an FCompiled,
// whose destructor releases the code and the table, so a test may stop at a failed assertion
// without leaking them. Three tests share PixelText, whose fixed registers are what the expected
// tables are written against. The last test takes the words through a plain byte copy and on to a
// device, which shows that they need nothing from the compile that made them.
struct FCompiled
{
    // Starts as a failure, so an object that was never compiled into does not look like a success.
    HRESULT Result = E_FAIL;
    // Holds one reference, as Table does, released by the destructor. Objects are therefore passed
    // by reference: a copy would release the same pointers a second time.
    ID3DXBuffer* Code = nullptr;
    ID3DXConstantTable* Table = nullptr;
    std::string Errors;
    ~FCompiled()
    {
        if (Code)
            Code->Release();
        if (Table)
            Table->Release();
    }
};

// Out should be a fresh object, because its pointers are overwritten without releasing what they
// held.
void Compile(FCompiled& Out, const std::string& Text, const char* Profile, const char* Entry = "main",
             ID3DXInclude* Include = nullptr, const D3DXMACRO* Macros = nullptr, DWORD Flags = 0)
{
    ID3DXBuffer* Errors = nullptr;
    Out.Result = D3DXCompileShader(Text.c_str(), UINT(Text.size()), Macros, Include, Entry, Profile, Flags, &Out.Code,
                                   &Errors, &Out.Table);
    // The buffer may be absent when there is nothing to report. Its text is copied into the string
    // before the release, so the message outlives it.
    if (Errors)
    {
        Out.Errors = static_cast<const char*>(Errors->GetBufferPointer());
        Errors->Release();
    }
}

// Every uniform is used in main, since a compiler may leave unused ones out of the constant table.
// The arrays are read at their last element, weights[2] and shadows[1], so their full length is in
// use. A changed register here must be changed in the expected values below too.
const char* const PixelText = R"(
float4 tint : register(c2);
float weights[3] : register(c5);
float4x4 matTransform : register(c8);
row_major float4x3 matRows : register(c16);
bool useTint : register(b3);
sampler2D diffuse : register(s1);
samplerCUBE reflection : register(s4);
sampler2D shadows[2] : register(s6);
float4 loose;
float4 main(float2 uv : TEXCOORD0, float3 dir : TEXCOORD1) : COLOR0
{
    float4 c = tex2D(diffuse, uv) + texCUBE(reflection, dir) + tex2D(shadows[1], uv);
    c += mul(float4(uv, 0, 1), matTransform) + float4(mul(float4(dir, 1), matRows), 0);
    c *= weights[2];
    if (useTint) c *= tint;
    return c + loose;
}
)";

TEST(ShaderCompile, ValidShaderGivesCodeTheDeviceTakes)
{
    FCompiled C;
    Compile(C, PixelText, "ps_3_0");
    ASSERT_EQ(C.Result, D3D_OK) << C.Errors;
    ASSERT_NE(C.Code, nullptr);
    const auto* Words = static_cast<const DWORD*>(C.Code->GetBufferPointer());
    // The first word of shader code is its version token, which holds both the stage and the
    // version number.
    EXPECT_EQ(Words[0], D3DPS_VERSION(3, 0));
    EXPECT_EQ(D3DXGetShaderVersion(Words), D3DPS_VERSION(3, 0));
    // D3DXGetShaderSize gets only the pointer and must find the length from the words themselves;
    // it has to agree with the buffer's size in bytes.
    EXPECT_EQ(D3DXGetShaderSize(Words), C.Code->GetBufferSize());
    FShaderCode Parsed;
    // The parser takes a count of 32-bit words, hence the division by 4.
    ASSERT_TRUE(ParseShaderCode(Words, C.Code->GetBufferSize() / 4, Parsed));
    EXPECT_TRUE(Parsed.Pixel);
    // 0x07230203 is the magic number that opens every SPIR-V module, so the code carries a SPIR-V
    // module inside the D3D9 words.
    EXPECT_EQ(Parsed.Spirv.at(0), 0x07230203u);
    // The code carries its table: the one read back from it matches.
    ID3DXConstantTable* FromCode = nullptr;
    ASSERT_EQ(D3DXGetShaderConstantTable(Words, &FromCode), D3D_OK);
    D3DXCONSTANTTABLE_DESC A, B;
    FromCode->GetDesc(&A);
    C.Table->GetDesc(&B);
    EXPECT_EQ(A.Constants, B.Constants);
    EXPECT_EQ(A.Version, D3DPS_VERSION(3, 0));
    // This table is a separate object with its own reference, apart from the one FCompiled
    // releases.
    FromCode->Release();
}

TEST(ShaderCompile, ConstantTableNamesRegistersOfSamplersAndArrays)
{
    FCompiled C;
    Compile(C, PixelText, "ps_3_0");
    ASSERT_EQ(C.Result, D3D_OK) << C.Errors;
    struct FExpected
    {
        D3DXREGISTER_SET Set;
        UINT Register, Count;
        D3DXPARAMETER_CLASS Class;
        D3DXPARAMETER_TYPE Type;
        UINT Rows, Columns, Elements;
    };
    // Register counts follow the layout. A float4x4 stored by columns takes four registers; the
    // row_major float4x3 takes one for each of its four rows, c16 to c19, where column order would
    // need three. Each scalar in weights fills a whole register, so three floats take c5 to c7.
    // The two samplers of shadows take s6 and s7.
    const std::map<std::string, FExpected> Expected = {
        {"tint", {D3DXRS_FLOAT4, 2, 1, D3DXPC_VECTOR, D3DXPT_FLOAT, 1, 4, 1}},
        {"weights", {D3DXRS_FLOAT4, 5, 3, D3DXPC_SCALAR, D3DXPT_FLOAT, 1, 1, 3}},
        {"matTransform", {D3DXRS_FLOAT4, 8, 4, D3DXPC_MATRIX_COLUMNS, D3DXPT_FLOAT, 4, 4, 1}},
        {"matRows", {D3DXRS_FLOAT4, 16, 4, D3DXPC_MATRIX_ROWS, D3DXPT_FLOAT, 4, 3, 1}},
        {"useTint", {D3DXRS_BOOL, 3, 1, D3DXPC_SCALAR, D3DXPT_BOOL, 1, 1, 1}},
        {"diffuse", {D3DXRS_SAMPLER, 1, 1, D3DXPC_OBJECT, D3DXPT_SAMPLER2D, 1, 1, 1}},
        {"reflection", {D3DXRS_SAMPLER, 4, 1, D3DXPC_OBJECT, D3DXPT_SAMPLERCUBE, 1, 1, 1}},
        {"shadows", {D3DXRS_SAMPLER, 6, 2, D3DXPC_OBJECT, D3DXPT_SAMPLER2D, 1, 1, 2}},
        // Without a register it takes the first free one: c0 (c2 and up are taken).
        {"loose", {D3DXRS_FLOAT4, 0, 1, D3DXPC_VECTOR, D3DXPT_FLOAT, 1, 4, 1}},
    };
    for (const auto& [Name, E] : Expected)
    {
        SCOPED_TRACE(Name);
        D3DXHANDLE Handle = C.Table->GetConstantByName(nullptr, Name.c_str());
        ASSERT_NE(Handle, nullptr);
        D3DXCONSTANT_DESC Desc;
        // Goes in as the room available for descriptions, here one.
        UINT Count = 1;
        ASSERT_EQ(C.Table->GetConstantDesc(Handle, &Desc, &Count), D3D_OK);
        EXPECT_EQ(Desc.RegisterSet, E.Set);
        EXPECT_EQ(Desc.RegisterIndex, E.Register);
        EXPECT_EQ(Desc.RegisterCount, E.Count);
        EXPECT_EQ(Desc.Class, E.Class);
        EXPECT_EQ(Desc.Type, E.Type);
        EXPECT_EQ(Desc.Rows, E.Rows);
        EXPECT_EQ(Desc.Columns, E.Columns);
        EXPECT_EQ(Desc.Elements, E.Elements);
    }
    // For a sampler the index is its register, s4, not its position among the declared samplers.
    EXPECT_EQ(C.Table->GetSamplerIndex(C.Table->GetConstantByName(nullptr, "reflection")), 4u);
    // Elements of arrays by index and by name.
    D3DXHANDLE Second = C.Table->GetConstantElement(C.Table->GetConstantByName(nullptr, "shadows"), 1);
    // Element 1 of an array that starts at s6 is s7.
    EXPECT_EQ(C.Table->GetSamplerIndex(Second), 7u);
    D3DXCONSTANT_DESC Desc;
    UINT Count = 1;
    // The name may carry an index: weights starts at c5, so weights[2] is c7.
    C.Table->GetConstantDesc(C.Table->GetConstantByName(nullptr, "weights[2]"), &Desc, &Count);
    EXPECT_EQ(Desc.RegisterIndex, 7u);
    EXPECT_EQ(C.Table->GetConstantByName(nullptr, "missing"), nullptr);
}

TEST(ShaderCompile, InvalidShaderFailsWithTheCompilersText)
{
    // Faults in the text give D3DXERR_INVALIDDATA, while a profile that is not supported is a bad
    // argument and gives D3DERR_INVALIDCALL. Each row also names a word that the error text must
    // contain.
    struct FCase
    {
        const char* Name;
        const char* Text;
        const char* Profile;
        HRESULT Result;
        const char* InErrors;
    };
    const FCase Cases[] = {
        {"syntax error", "float4 main() : COLOR { return float4(1, 2; }", "ps_3_0", D3DXERR_INVALIDDATA, "ERROR"},
        {"unknown identifier", "float4 main() : COLOR { return nothing; }", "ps_3_0", D3DXERR_INVALIDDATA, "nothing"},
        {"missing entry", "float4 other() : COLOR { return 1; }", "ps_3_0", D3DXERR_INVALIDDATA, "main"},
        {"unknown profile", "float4 main() : COLOR { return 1; }", "gs_4_0", D3DERR_INVALIDCALL, "gs_4_0"},
    };
    for (const FCase& Case : Cases)
    {
        SCOPED_TRACE(Case.Name);
        FCompiled C;
        Compile(C, Case.Text, Case.Profile);
        EXPECT_EQ(C.Result, Case.Result);
        // A failed compile must leave both outputs null, as callers may test the pointers and not
        // the result.
        EXPECT_EQ(C.Code, nullptr);
        EXPECT_EQ(C.Table, nullptr);
        EXPECT_NE(C.Errors.find(Case.InErrors), std::string::npos) << C.Errors;
    }
}

// Serves "basic.h" from memory and counts its calls; refuses every other name.
class FMemoryInclude final : public ID3DXInclude
{
public:
    HRESULT Open(D3DXINCLUDE_TYPE, const char* Name, const void*, const void** Data, UINT* Bytes) override
    {
        // Noted before the name is checked, so refused names are listed too.
        Opened.push_back(Name);
        if (std::strcmp(Name, "basic.h") != 0)
            return E_FAIL;
        *Data = Text;
        *Bytes = UINT(std::strlen(Text));
        // Data points straight at Text, with no copy made, and the byte count leaves out the
        // terminating zero.
        return S_OK;
    }
    HRESULT Close(const void* Data) override
    {
        // The comparison adds 1 only if the pointer given back is the one Open handed out.
        Closed += Data == Text;
        return S_OK;
    }
    // Must stay valid and unchanged from Open to Close, since the compiler reads it in place.
    const char* Text = "float4 Doubled(float4 v) { return v * 2; }\n";
    std::vector<std::string> Opened;
    int Closed = 0;
};

TEST(ShaderCompile, IncludesGoThroughTheHandler)
{
    FMemoryInclude Include;
    FCompiled C;
    // There is no space between #include and the quote, a spelling that must also reach the
    // handler.
    Compile(C, "#include\"basic.h\"\nfloat4 main(float4 c : COLOR0) : COLOR { return Doubled(c); }", "ps_3_0", "main",
            &Include);
    ASSERT_EQ(C.Result, D3D_OK) << C.Errors;
    // Exactly one Open with the bare name, matched by one Close below.
    EXPECT_EQ(Include.Opened, std::vector<std::string>{"basic.h"});
    EXPECT_EQ(Include.Closed, 1);
}

TEST(ShaderCompile, FailingIncludeIsNamedAndFailsTheCompile)
{
    FMemoryInclude Include;
    FCompiled C;
    // The handler refuses this name with E_FAIL. The shader itself would compile, so the failure
    // can only come from the include.
    Compile(C, "#include \"complete.h\"\nfloat4 main() : COLOR { return 1; }", "ps_3_0", "main", &Include);
    EXPECT_EQ(C.Result, D3DXERR_INVALIDDATA);
    EXPECT_EQ(C.Code, nullptr);
    EXPECT_NE(C.Errors.find("complete.h"), std::string::npos) << C.Errors;
    // Without any handler the include is named as well.
    FCompiled Without;
    Compile(Without, "#include \"basic.h\"\nfloat4 main() : COLOR { return 1; }", "ps_3_0");
    EXPECT_EQ(Without.Result, D3DXERR_INVALIDDATA);
    EXPECT_NE(Without.Errors.find("basic.h"), std::string::npos) << Without.Errors;
}

TEST(ShaderCompile, MacrosAreDefinedBeforeTheText)
{
    // The list ends at the entry with null pointers. The #if fails the compile if the first macro
    // is missing, and Scale would be an unknown identifier without the second.
    const D3DXMACRO Macros[] = {{"ProjectedIsYuv", "1"}, {"Scale", "0.5"}, {nullptr, nullptr}};
    FCompiled C;
    Compile(C, "#if ProjectedIsYuv != 1\n#error not defined\n#endif\nfloat4 main() : COLOR { return Scale; }",
            "ps_3_0", "main", nullptr, Macros);
    EXPECT_EQ(C.Result, D3D_OK) << C.Errors;
    // A line break inside a macro name is refused as a bad argument, not reported as an error in
    // the shader text.
    const D3DXMACRO Broken[] = {{"Two\nLines", "1"}, {nullptr, nullptr}};
    FCompiled Refused;
    Compile(Refused, "float4 main() : COLOR { return 1; }", "ps_3_0", "main", nullptr, Broken);
    EXPECT_EQ(Refused.Result, D3DERR_INVALIDCALL);
}

TEST(ShaderCompile, ForcedFailureLetsTheOtherFlowControlTryAgain)
{
    // The renderer's helper: on failure, once more with the opposite preference.
    auto CompileWithRetry = [](DWORD Flags, DWORD& UsedFlags)
    {
        FCompiled First;
        Compile(First, "float4 main() : COLOR { return 1; }", "ps_3_0", "main", nullptr, nullptr, Flags);
        UsedFlags = Flags;
        if (Succeeded(First.Result))
            return First.Result;
        // The two flags contradict each other, so PREFER is cleared before AVOID is set; other
        // flags are kept.
        UsedFlags = (Flags & ~D3DXSHADER_PREFER_FLOW_CONTROL) | D3DXSHADER_AVOID_FLOW_CONTROL;
        FCompiled Second;
        Compile(Second, "float4 main() : COLOR { return 1; }", "ps_3_0", "main", nullptr, nullptr, UsedFlags);
        return Second.Result;
    };
    // One forced failure uses up the first attempt, so the second compiles normally and Used
    // reports AVOID alone.
    ForceShaderCompileFailuresForTests(1);
    DWORD Used = 0;
    EXPECT_EQ(CompileWithRetry(D3DXSHADER_PREFER_FLOW_CONTROL, Used), D3D_OK);
    EXPECT_EQ(Used, D3DXSHADER_AVOID_FLOW_CONTROL);
    // Two forced failures use up both attempts, and the caller sees the error of the second.
    ForceShaderCompileFailuresForTests(2);
    EXPECT_EQ(CompileWithRetry(D3DXSHADER_PREFER_FLOW_CONTROL, Used), D3DXERR_INVALIDDATA);
    // The count outlives this test, so it is put back to zero to keep later compiles from failing.
    ForceShaderCompileFailuresForTests(0);
}

TEST(ShaderCompile, VertexShaderOfTheGeneratedKind)
{
    // Differs from the pixel shader in the ways that matter here: an entry point not called main,
    // structures for input and output, and high registers with gaps between them.
    const char* Text = R"(
float4x4 matViewProjection : register(c4);
float4x4 matWorldToCamera : register(c8);
float4 FogParams : register(c49);
float4 Edge_AA : register(c50);
struct VS_INPUT
{
float4 Position: POSITION;
float4 Normal:    NORMAL;
float4 TexCoord0: TEXCOORD0;
};
struct VS_OUTPUT
{
float4 Position:             POSITION;
float4 VNormalInCameraSpace: TEXCOORD5;
float2 TexCoord0: TEXCOORD0;
};
VS_OUTPUT vs_main(VS_INPUT inVertex)
{
  VS_OUTPUT Out;
  Out.Position = mul(inVertex.Position, matViewProjection);
  Out.Position.xy += Out.Position.w * Edge_AA.xy;
  Out.VNormalInCameraSpace = float4(normalize(mul(inVertex.Normal, matWorldToCamera).xyz), 0);
  Out.VNormalInCameraSpace.w = saturate(Out.Position.w * FogParams.x + FogParams.y);
  Out.TexCoord0 = inVertex.TexCoord0.xy;
  return Out;
}
)";
    FCompiled C;
    Compile(C, Text, "vs_3_0", "vs_main");
    ASSERT_EQ(C.Result, D3D_OK) << C.Errors;
    EXPECT_EQ(static_cast<const DWORD*>(C.Code->GetBufferPointer())[0], D3DVS_VERSION(3, 0));
    D3DXCONSTANT_DESC Desc;
    UINT Count = 1;
    C.Table->GetConstantDesc(C.Table->GetConstantByName(nullptr, "Edge_AA"), &Desc, &Count);
    // The register written in the text is kept, with no packing down towards c0.
    EXPECT_EQ(Desc.RegisterIndex, 50u);
}

} // namespace

namespace
{

TEST(ShaderCompile, CodeStoredAndReadBackMakesTheSameShader)
{
    FCompiled C;
    Compile(C, PixelText, "ps_3_0");
    ASSERT_EQ(C.Result, D3D_OK) << C.Errors;
    // As a cache file keeps it: the bytes as they are, read into a fresh buffer.
    const auto* Bytes = static_cast<const uint8_t*>(C.Code->GetBufferPointer());
    // A copy of the bytes alone, so nothing below leans on C.Code or on the table from the
    // compile.
    const std::vector<uint8_t> Stored(Bytes, Bytes + C.Code->GetBufferSize());
    ID3DXBuffer* Loaded = nullptr;
    ASSERT_EQ(D3DXCreateBuffer(DWORD(Stored.size()), &Loaded), D3D_OK);
    std::memcpy(Loaded->GetBufferPointer(), Stored.data(), Stored.size());
    // Points into Loaded, which is why that buffer is released only at the very end.
    const auto* Words = static_cast<const DWORD*>(Loaded->GetBufferPointer());
    ID3DXConstantTable* Table = nullptr;
    ASSERT_EQ(D3DXGetShaderConstantTable(Words, &Table), D3D_OK);
    D3DXCONSTANT_DESC Desc;
    UINT Count = 1;
    Table->GetConstantDesc(Table->GetConstantByName(nullptr, "matRows"), &Desc, &Count);
    EXPECT_EQ(Desc.RegisterIndex, 16u);
    Table->Release();
    // The backend is chosen before Direct3DCreate9 makes the object that the device comes from.
    SetGraphicsBackend(EGraphicsBackend::Recording);
    IDirect3D9* Direct3D = Direct3DCreate9(D3D_SDK_VERSION);
    D3DPRESENT_PARAMETERS Parameters;
    Parameters.Windowed = 1;
    IDirect3DDevice9* Device = nullptr;
    ASSERT_EQ(Direct3D->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, 0, &Parameters, &Device), D3D_OK);
    IDirect3DPixelShader9* Shader = nullptr;
    EXPECT_EQ(Device->CreatePixelShader(Words, &Shader), D3D_OK);
    UINT Size = 0;
    // A null destination asks only for the size, which must equal the number of bytes stored.
    Shader->GetFunction(nullptr, &Size);
    EXPECT_EQ(Size, Stored.size());
    Shader->Release();
    // Code of the other stage, or not this layer's code, is refused.
    IDirect3DVertexShader9* Wrong = nullptr;
    // The version token says pixel shader, so creating a vertex shader from the same words must
    // fail.
    EXPECT_EQ(Device->CreateVertexShader(Words, &Wrong), D3DERR_INVALIDCALL);
    // Has a proper version token and end token with other words between, so a check of the first
    // word alone would let it through.
    const DWORD NotCode[4] = {D3DPS_VERSION(3, 0), 0x12345678u, 0, ShaderEndToken};
    EXPECT_EQ(Device->CreatePixelShader(NotCode, &Shader), D3DERR_INVALIDCALL);
    Device->Release();
    Direct3D->Release();
    Loaded->Release();
}

} // namespace
