// glslang's HLSL front end: the text (with the macros as a preamble and
// #include through the caller's handler) becomes SPIR-V; glslang's reflection
// gives the constant table, with the registers the text binds
// (register(cN), (bN), (sN)) and free registers for the rest.

#include "platform/d3dx9/HlslFrontEnd.h"

#include "platform/d3dx9/D3DX9.h"

#include <glslang/Include/Types.h>
#include <glslang/Public/ResourceLimits.h>
#include <glslang/Public/ShaderLang.h>
#include <glslang/SPIRV/GlslangToSpv.h>
#include <spirv-tools/optimizer.hpp>

#include <algorithm>
#include <mutex>

namespace plat::d3d9
{
namespace
{

void StartCompiler()
{
    static std::once_flag Once;
    std::call_once(Once, [] { glslang::InitializeProcess(); });
}

uint32_t SamplerType(int GLType)
{
    switch (GLType)
    {
    case 0x8B5D: return D3DXPT_SAMPLER1D;
    case 0x8B5F: return D3DXPT_SAMPLER3D;
    case 0x8B60: return D3DXPT_SAMPLERCUBE;
    default: return D3DXPT_SAMPLER2D;
    }
}

// The constant table from glslang's reflection of the linked program.
std::vector<FShaderConstant> ReflectConstants(glslang::TProgram& Program)
{
    std::vector<FShaderConstant> Constants;
    std::vector<size_t> Unplaced; // constants without a register of their own
    for (int I = 0; I < Program.getNumUniformVariables(); ++I)
    {
        const glslang::TObjectReflection& U = Program.getUniform(I);
        const glslang::TType* Type = U.getType();
        if (!Type)
            continue;
        FShaderConstant C;
        C.Name = U.name;
        C.Elements = Type->isArray() ? uint32_t(std::max(Type->getOuterArraySize(), 1)) : 1;
        const uint32_t Used = uint32_t(std::max(U.size, 1));
        const glslang::TBasicType Basic = Type->getBasicType();
        if (Basic == glslang::EbtSampler)
        {
            C.Set = EConstantSet::Sampler;
            C.Class = D3DXPC_OBJECT;
            C.Type = SamplerType(U.glDefineType);
            C.RegisterIndex = uint32_t(std::max(U.getBinding(), 0));
            C.RegisterCount = C.Elements;
            Constants.push_back(C);
            continue;
        }
        uint32_t PerElement = 1;
        if (Type->isMatrix())
        {
            // glslang keeps an HLSL RxC matrix as C columns of R... the other way round:
            // its columns are the HLSL rows.
            C.Rows = uint32_t(Type->getMatrixCols());
            C.Columns = uint32_t(Type->getMatrixRows());
            const bool RowMajor = Type->getQualifier().layoutMatrix == glslang::ElmColumnMajor;
            C.Class = RowMajor ? D3DXPC_MATRIX_ROWS : D3DXPC_MATRIX_COLUMNS;
            PerElement = RowMajor ? C.Rows : C.Columns;
        }
        else
        {
            C.Rows = 1;
            C.Columns = uint32_t(std::max(Type->getVectorSize(), 1));
            C.Class = C.Columns == 1 ? D3DXPC_SCALAR : D3DXPC_VECTOR;
        }
        C.Type = Basic == glslang::EbtBool ? D3DXPT_BOOL : (Basic == glslang::EbtInt || Basic == glslang::EbtUint)
                                                                ? D3DXPT_INT
                                                                : D3DXPT_FLOAT;
        C.Set = C.Type == D3DXPT_BOOL ? EConstantSet::Bool : C.Type == D3DXPT_INT ? EConstantSet::Int4 : EConstantSet::Float4;
        C.RegisterCount = Used * PerElement;
        bool Placed = false;
        if (C.Set == EConstantSet::Bool && U.getBinding() >= 0)
            C.RegisterIndex = uint32_t(U.getBinding()), Placed = true;
        else if (C.Set == EConstantSet::Float4 && Type->getQualifier().hasOffset() && U.offset >= 0 && U.offset % 16 == 0)
            C.RegisterIndex = uint32_t(U.offset / 16), Placed = true;
        if (!Placed)
        {
            C.RegisterCount = C.Elements * PerElement; // a free range for the whole declaration
            Unplaced.push_back(Constants.size());
        }
        Constants.push_back(C);
    }
    // Constants without a register take the first free ones of their set, as D3DX does.
    for (size_t Index : Unplaced)
    {
        FShaderConstant& C = Constants[Index];
        uint32_t Start = 0;
        for (bool Moved = true; Moved;)
        {
            Moved = false;
            for (size_t J = 0; J < Constants.size(); ++J)
            {
                const FShaderConstant& O = Constants[J];
                if (J == Index || O.Set != C.Set)
                    continue;
                const bool Placed = std::find(Unplaced.begin(), Unplaced.end(), J) == Unplaced.end() ||
                                    std::find(Unplaced.begin(), Unplaced.end(), J) < std::find(Unplaced.begin(), Unplaced.end(), Index);
                if (Placed && Start < O.RegisterIndex + O.RegisterCount && O.RegisterIndex < Start + C.RegisterCount)
                {
                    Start = O.RegisterIndex + O.RegisterCount;
                    Moved = true;
                }
            }
        }
        C.RegisterIndex = Start;
    }
    std::sort(Constants.begin(), Constants.end(),
              [](const FShaderConstant& A, const FShaderConstant& B)
              { return A.Set != B.Set ? A.Set < B.Set : A.RegisterIndex < B.RegisterIndex; });
    return Constants;
}

// #include through the caller's handler. A file the handler refuses is named
// in the errors and fails the compile.
class FIncluder final : public glslang::TShader::Includer
{
public:
    explicit FIncluder(const FHlslSource& InSource) : Source(InSource) {}

    IncludeResult* includeLocal(const char* Name, const char*, size_t) override { return Open(false, Name); }
    IncludeResult* includeSystem(const char* Name, const char*, size_t) override { return Open(true, Name); }
    void releaseInclude(IncludeResult* Result) override
    {
        if (!Result)
            return;
        if (Source.Close && Result->userData)
            Source.Close(Source.Context, Result->userData);
        delete Result;
    }

    std::string Failures;

private:
    IncludeResult* Open(bool System, const char* Name)
    {
        const std::string File = Name ? Name : "";
        if (!Source.Open)
        {
            Failures += "error: #include \"" + File + "\" without an include handler\n";
            return nullptr;
        }
        const char* Data = nullptr;
        size_t Size = 0;
        void* Handle = nullptr;
        if (!Source.Open(Source.Context, System, File.c_str(), &Data, &Size, &Handle))
        {
            Failures += "error: the include handler could not open \"" + File + "\"\n";
            return nullptr;
        }
        // The handler's data is kept until glslang releases it (userData closes it).
        return new IncludeResult(File, Data ? Data : "", Data ? Size : 0, Handle);
    }

    const FHlslSource& Source;
};

} // namespace

bool CompileHlsl(const FHlslSource& Source, FHlslResult& Out)
{
    StartCompiler();
    const EShLanguage Stage = Source.Pixel ? EShLangFragment : EShLangVertex;
    glslang::TShader Compiled(Stage);
    const char* Strings[] = {Source.Text.c_str()};
    const char* Names[] = {"shader"};
    Compiled.setStringsWithLengthsAndNames(Strings, nullptr, Names, 1);
    Compiled.setPreamble(Source.Preamble.c_str());
    Compiled.setEntryPoint(Source.EntryPoint.c_str());
    Compiled.setEnvInput(glslang::EShSourceHlsl, Stage, glslang::EShClientOpenGL, 100);
    Compiled.setEnvClient(glslang::EShClientOpenGL, glslang::EShTargetOpenGL_450);
    Compiled.setEnvTarget(glslang::EShTargetSpv, glslang::EShTargetSpv_1_0);
    Compiled.setEnvTargetHlslFunctionality1(); // keeps the semantics for the translation to GLSL
    Compiled.setAutoMapLocations(true);
    const auto Messages = EShMessages(EShMsgReadHlsl | EShMsgHlslDX9Compatible | EShMsgSpvRules |
                                      EShMsgHlslLegalization);
    FIncluder Includer(Source);
    const bool Parsed = Compiled.parse(GetDefaultResources(), 100, false, Messages, Includer);
    if (!Parsed || !Includer.Failures.empty())
    {
        Out.Log = Includer.Failures + Compiled.getInfoLog();
        return false;
    }
    glslang::TProgram Program;
    Program.addShader(&Compiled);
    if (!Program.link(Messages) || !Program.mapIO())
    {
        Out.Log = "error: the entry point \"" + Source.EntryPoint + "\" could not be linked\n" + Program.getInfoLog();
        return false;
    }
    Program.buildReflection();
    Out.Constants = ReflectConstants(Program);
    glslang::SpvOptions Options;
    Options.disableOptimizer = false;
    Options.validate = false;
    spv::SpvBuildLogger Logger;
    glslang::GlslangToSpv(*Program.getIntermediate(Stage), Out.Spirv, &Logger, &Options);
    if (Out.Spirv.empty())
    {
        Out.Log = "error: no code was produced\n" + Logger.getAllMessages();
        return false;
    }
    // The constants of one text share glslang's global block, whatever entry
    // uses them; a vertex and a pixel entry of one text may bind the same
    // register to different constants (the stages have register files of
    // their own). Only the constants this entry reads stay in its block.
    spvtools::Optimizer Pruner(SPV_ENV_UNIVERSAL_1_0);
    Pruner.RegisterPass(spvtools::CreateEliminateDeadMembersPass());
    std::vector<uint32_t> Pruned;
    if (Pruner.Run(Out.Spirv.data(), Out.Spirv.size(), &Pruned) && !Pruned.empty())
        Out.Spirv.swap(Pruned);
    Out.Log = Compiled.getInfoLog();
    return true;
}

} // namespace plat::d3d9
