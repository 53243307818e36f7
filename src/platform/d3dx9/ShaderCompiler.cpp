// D3DXCompileShader and the functions that read compiled code. The HLSL
// itself goes through glslang (HlslFrontEnd.h); the code handed out keeps
// the SPIR-V and the constant table.

#include "platform/d3d9/ShaderCode.h"
#include "platform/d3dx9/Buffer.h"
#include "platform/d3dx9/ConstantTable.h"
#include "platform/d3dx9/D3DX9.h"
#include "platform/d3dx9/HlslFrontEnd.h"

#include <atomic>
#include <cstring>
#include <string>
#include <vector>

namespace plat::d3d9
{
namespace
{

// How many coming compilations to refuse; set by the test hook and counted down in
// D3DXCompileShader.
std::atomic<uint32_t> GForcedFailures{0};

// "vs_2_0" or, as some callers spell it, "vs.2.0" (one separator throughout).
bool ParseProfile(const char* Profile, bool& Pixel, uint32_t& Major, uint32_t& Minor)
{
    // The length is tested before the fixed positions are read. Both separators must match, so
    // "vs_2.0" is refused.
    if (!Profile || std::strlen(Profile) < 6 || (Profile[2] != '_' && Profile[2] != '.') || Profile[4] != Profile[2])
        return false;
    if (std::strncmp(Profile, "vs", 2) == 0)
        Pixel = false;
    else if (std::strncmp(Profile, "ps", 2) == 0)
        Pixel = true;
    else
        return false;
    if (Profile[3] < '1' || Profile[3] > '3')
        return false;
    Major = uint32_t(Profile[3] - '0');
    // A minor version that is not a digit counts as 0, so "ps_2_x" reads as 2.0. Anything after
    // the sixth character is ignored.
    Minor = (Profile[5] >= '0' && Profile[5] <= '9') ? uint32_t(Profile[5] - '0') : 0;
    return true;
}

// Adapts the front end's include callback to the caller's ID3DXInclude. The data pointer doubles
// as the handle, because Close expects the pointer that Open gave out. An empty include is
// accepted with size 0.
bool OpenInclude(void* Context, bool System, const char* Name, const char** Data, size_t* Size, void** Handle)
{
    auto* Include = static_cast<ID3DXInclude*>(Context);
    const void* Bytes = nullptr;
    UINT Length = 0;
    const HRESULT Result = Include->Open(System ? D3DXINC_SYSTEM : D3DXINC_LOCAL, Name, nullptr, &Bytes, &Length);
    // A handler that fails, or claims bytes it does not hand over, gives nothing to read.
    if (Failed(Result) || (!Bytes && Length))
        return false;
    *Data = static_cast<const char*>(Bytes);
    *Size = Bytes ? Length : 0;
    *Handle = const_cast<void*>(Bytes);
    return true;
}

void CloseInclude(void* Context, void* Handle)
{
    static_cast<ID3DXInclude*>(Context)->Close(Handle);
}

} // namespace

void ForceShaderCompileFailuresForTests(uint32_t Count)
{
    GForcedFailures = Count;
}

HRESULT D3DXCompileShader(const char* Source, UINT Length, const D3DXMACRO* Defines, ID3DXInclude* Include,
                          const char* EntryPoint, const char* Profile, DWORD Flags, ID3DXBuffer** Shader,
                          ID3DXBuffer** Errors, ID3DXConstantTable** ConstantTable)
{
    // Outputs are cleared before anything can fail, so a caller never finds a stale pointer in
    // them after an error.
    if (Shader)
        *Shader = nullptr;
    if (Errors)
        *Errors = nullptr;
    if (ConstantTable)
        *ConstantTable = nullptr;
    // Every failure leaves through here, so the message reaches Errors whenever the caller asked
    // for it.
    auto Fail = [&](HRESULT Result, const std::string& Message)
    {
        if (Errors)
            *Errors = MakeTextBuffer(Message);
        return Result;
    };
    if (!Source || !EntryPoint || !EntryPoint[0])
        return Fail(D3DERR_INVALIDCALL, "error: no source or no entry point\n");
    FHlslSource Request;
    uint32_t Major = 3, Minor = 0;
    if (!ParseProfile(Profile, Request.Pixel, Major, Minor))
        return Fail(D3DERR_INVALIDCALL, std::string("error: unknown profile \"") + (Profile ? Profile : "") + "\"\n");
    // Each refusal takes exactly one from the count, even with several threads compiling; a failed
    // exchange reads the count again. With a count of 2, two calls that got past the argument and
    // profile checks are refused and the next one compiles.
    for (uint32_t Left = GForcedFailures; Left > 0; Left = GForcedFailures)
        if (GForcedFailures.compare_exchange_weak(Left, Left - 1))
            return Fail(D3DXERR_INVALIDDATA, "error: compilation refused (forced by a test)\n");
    (void)Flags; // the flow-control preferences only steer the code a Direct3D compiler writes
    // A Length of 0 means the source is null-terminated.
    Request.Text = Length ? std::string(Source, Length) : std::string(Source);
    // The list ends at the first entry with a null Name.
    for (const D3DXMACRO* M = Defines; M && M->Name; ++M)
    {
        const std::string Name = M->Name, Value = M->Definition ? M->Definition : "";
        // Each macro becomes one line of the preamble. A line break would start a second line, and
        // a blank in the name would push part of it into the value.
        if (Name.empty() || Name.find_first_of(" \t\r\n") != std::string::npos ||
            Value.find_first_of("\r\n") != std::string::npos)
            return Fail(D3DERR_INVALIDCALL, "error: the macro \"" + Name + "\" cannot be defined\n");
        Request.Preamble += "#define " + Name + " " + Value + "\n";
    }
    Request.EntryPoint = EntryPoint;
    if (Include)
    {
        Request.Open = &OpenInclude;
        Request.Close = &CloseInclude;
        Request.Context = Include;
    }
    FHlslResult Result;
    if (!CompileHlsl(Request, Result))
        return Fail(D3DXERR_INVALIDDATA, Result.Log);

    FShaderCode Code;
    Code.Pixel = Request.Pixel;
    Code.Major = Major;
    Code.Minor = Minor;
    Code.EntryPoint = EntryPoint;
    Code.Creator = "Marrowgate HLSL compiler (glslang)";
    // Result gives up its constants and SPIR-V here, but its log stays intact for the end of the
    // function.
    Code.Constants = std::move(Result.Constants);
    Code.Spirv = std::move(Result.Spirv);
    const std::vector<uint32_t> Words = WriteShaderCode(Code);
    if (Shader)
    {
        // The buffer is sized in bytes while the code is counted in 32-bit words: 10 words take 40
        // bytes.
        auto* Made = new FXBuffer(Words.size() * sizeof(uint32_t));
        std::memcpy(Made->Bytes.data(), Words.data(), Made->Bytes.size());
        *Shader = Made;
    }
    if (ConstantTable)
        *ConstantTable = MakeConstantTable(Code);
    // A successful compilation can still leave text in the log, and it is passed on with D3D_OK.
    if (Errors && !Result.Log.empty())
        *Errors = MakeTextBuffer(Result.Log);
    return D3D_OK;
}

UINT D3DXGetShaderSize(const DWORD* Function)
{
    return UINT(MeasureShaderCode(Function, size_t(1) << 24) * sizeof(uint32_t));
}

DWORD D3DXGetShaderVersion(const DWORD* Function)
{
    // Null or unmeasurable code gives 0; otherwise the first word is the version.
    return Function && MeasureShaderCode(Function, size_t(1) << 24) ? Function[0] : 0;
}

HRESULT D3DXGetShaderConstantTable(const DWORD* Function, ID3DXConstantTable** Out)
{
    if (!Out)
        return D3DERR_INVALIDCALL;
    *Out = nullptr;
    FShaderCode Code;
    // The caller passes no length, so the code is measured first and that count bounds the parse.
    const size_t Words = MeasureShaderCode(Function, size_t(1) << 24);
    if (!Words || !ParseShaderCode(Function, Words, Code))
        return D3DXERR_INVALIDDATA;
    *Out = MakeConstantTable(Code);
    return D3D_OK;
}

} // namespace plat::d3d9
