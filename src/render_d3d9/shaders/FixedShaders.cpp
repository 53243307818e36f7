/*
 * Builds the ordered table of fixed shader sources and compiles an entry the first time its code
 * is asked for. An entry's index in the table is also the key of its compiled code, so both keep
 * one order for the life of the process. FD3DFixedShaders::Create walks the table, drops entries
 * through ShaderConditionHolds and fetches the others with FixedShaderCode. The shader objects
 * made from that code belong to a device and are let go by the two release methods.
 */
#include "render_d3d9/shaders/FixedShaders.h"

#include "platform/d3dx9/D3DX9.h"

#include <memory>
#include <mutex>

using namespace plat::d3d9;

const std::vector<FD3DShaderSource>& FixedShaderSources()
{
    static const std::vector<FD3DShaderSource> Sources = []
    {
        std::vector<FD3DShaderSource> S;
        AppendVisionShaderSources(S, 0);      // heat, thermal and EMF vision, particles
        AppendPostProcessShaderSources(S, 0); // luminance, glow, tone mapping, screen effects
        // A marker without text or slot: Create calls its callback here instead of compiling, and
        // FixedShaderCode returns empty code for it.
        FD3DShaderSource Luminance;
        Luminance.Name = "luminance filters";
        Luminance.Condition = ED3DShaderCondition::LuminanceFilters;
        S.push_back(Luminance);
        AppendPostProcessShaderSources(S, 1); // anti-aliasing and depth
        AppendLightShaderSources(S);          // deferred, surface and shadowed lights
        AppendMaterialShaderSources(S, 0);    // simple materials, depth fill
        AppendVisionShaderSources(S, 1);      // EMF materials
        AppendVertexShaderSources(S);
        return S;
    }();
    return Sources;
}

// Name and Text are kept as pointers, so they must outlive the table; string literals and static
// arrays do.
void AddPixelShaderSource(std::vector<FD3DShaderSource>& Out, int32_t Slot, const char* Name, const char* Text,
                          std::string Defines, ED3DShaderCondition Condition)
{
    FD3DShaderSource S;
    S.Name = Name;
    S.Text = Text;
    S.Defines = std::move(Defines);
    S.Slot = Slot;
    S.Condition = Condition;
    Out.push_back(std::move(S));
}

void AddVertexShaderSource(std::vector<FD3DShaderSource>& Out, int32_t Slot, const char* Name, const char* Text,
                           std::string Defines, ED3DShaderCondition Condition)
{
    // Clearing Pixel afterwards changes how the slot, the entry point and the default profile are
    // read.
    AddPixelShaderSource(Out, Slot, Name, Text, std::move(Defines), Condition);
    Out.back().Pixel = false;
}

bool ShaderConditionHolds(ED3DShaderCondition Condition, const FD3DShaderOptions& O)
{
    switch (Condition)
    {
    case ED3DShaderCondition::Always:
    case ED3DShaderCondition::LuminanceFilters: return true;
    case ED3DShaderCondition::WithoutHighDetailTransparency: return !O.HighDetailTransparency;
    // Fails only when depth texture shadows are in use without hardware shadow maps.
    case ED3DShaderCondition::DepthFill: return !O.UsesDepthTextureShadows || O.HasHardwareShadowMaps;
    case ED3DShaderCondition::FloatShadows: return !O.HasHardwareShadowMaps;
    case ED3DShaderCondition::HardwareShadows: return O.HasHardwareShadowMaps;
    case ED3DShaderCondition::RenderToVertexBuffer: return O.HasR2VB;
    case ED3DShaderCondition::VertexTexture: return !O.HasR2VB;
    }
    return false;
}

namespace
{
// The result of one source. A once_flag can be neither copied nor moved, so the entries are held
// by pointer.
struct FCompiled
{
    std::once_flag Once;
    std::vector<DWORD> Code;
    std::string Log;
};

void Compile(const FD3DShaderSource& Source, FCompiled& Out)
{
    // "A=1;B=2" becomes the macro list.
    std::vector<std::string> Texts;
    // For "R2VB;NIGHT" the first pass cuts 0 to 4 and the second 5 to 10; Start then becomes 11
    // and the loop ends. Empty pieces are skipped.
    for (size_t Start = 0; Start < Source.Defines.size();)
    {
        size_t End = Source.Defines.find(';', Start);
        if (End == std::string::npos)
            End = Source.Defines.size();
        if (End > Start)
            Texts.push_back(Source.Defines.substr(Start, End - Start));
        Start = End + 1;
    }
    std::vector<std::string> Names(Texts.size()), Values(Texts.size());
    std::vector<D3DXMACRO> Macros;
    for (size_t I = 0; I < Texts.size(); ++I)
    {
        const size_t Equal = Texts[I].find('=');
        Names[I] = Texts[I].substr(0, Equal);
        // A bare name such as NIGHT gets the value 1; for it the substr above ran to the end of
        // the text.
        Values[I] = Equal == std::string::npos ? "1" : Texts[I].substr(Equal + 1);
    }
    // The macros point into Names and Values, which are complete by now and must not change until
    // the compiler returns.
    for (size_t I = 0; I < Texts.size(); ++I)
        Macros.push_back({Names[I].c_str(), Values[I].c_str()});
    // D3DX finds the end of the list by this null entry.
    Macros.push_back({});
    ID3DXBuffer* Code = nullptr;
    ID3DXBuffer* Errors = nullptr;
    const std::string Text = Source.Text ? Source.Text : "";
    const char* Entry = Source.Pixel ? "ps_main" : "vs_main";
    if (D3DXCompileShader(Text.c_str(), UINT(Text.size()), Macros.data(), nullptr, Entry, Source.Profile(), 0, &Code,
                          &Errors, nullptr) == D3D_OK &&
        Code)
    {
        const auto* Begin = static_cast<const DWORD*>(Code->GetBufferPointer());
        // The buffer size is in bytes, the vector counts DWORDs.
        Out.Code.assign(Begin, Begin + Code->GetBufferSize() / sizeof(DWORD));
    }
    else if (Errors)
        Out.Log.assign(static_cast<const char*>(Errors->GetBufferPointer()), Errors->GetBufferSize());
    if (Code)
        Code->Release();
    if (Errors)
        Errors->Release();
}
} // namespace

// The reference stays valid for the process. A failed compile is remembered like a good one: later
// calls return the same empty code and the same log.
const std::vector<DWORD>& FixedShaderCode(size_t SourceIndex, std::string* Log)
{
    static const std::vector<DWORD> None;
    const std::vector<FD3DShaderSource>& Sources = FixedShaderSources();
    if (SourceIndex >= Sources.size() || !Sources[SourceIndex].Text)
        return None;
    // One entry per source is made up front, so the vector never grows while callers use its
    // entries.
    static std::vector<std::unique_ptr<FCompiled>> Compiled = []
    {
        std::vector<std::unique_ptr<FCompiled>> All;
        for (size_t I = 0; I < FixedShaderSources().size(); ++I)
            All.push_back(std::make_unique<FCompiled>());
        return All;
    }();
    FCompiled& Entry = *Compiled[SourceIndex];
    // Threads asking for the same source wait for one compile, while different sources can compile
    // at once. Afterwards the entry is only read, so it needs no lock.
    std::call_once(Entry.Once, [&] { Compile(Sources[SourceIndex], Entry); });
    if (Log)
        *Log = Entry.Log;
    return Entry.Code;
}

void FD3DFixedShaders::ReleasePixelShaders()
{
    // Create overwrites fields without releasing them, so the old shaders must be released before
    // it runs again.
    for (IDirect3DPixelShader9*& Shader : Pixel)
        if (Shader)
        {
            Shader->Release();
            Shader = nullptr;
        }
}

void FD3DFixedShaders::ReleaseVertexShaders()
{
    for (IDirect3DVertexShader9*& Shader : Vertex)
        if (Shader)
        {
            Shader->Release();
            Shader = nullptr;
        }
}
