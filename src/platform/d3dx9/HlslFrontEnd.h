#pragma once
// glslang's HLSL front end behind plain records: this file's one user is
// D3DXCompileShader. (glslang comes without run-time type information, so
// its code stays in a file of its own built the same way.)

#include "platform/d3d9/ShaderCode.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace plat::d3d9
{

struct FHlslSource
{
    std::string Text;
    std::string Preamble; // the macros' definitions
    std::string EntryPoint;
    bool Pixel = false;
    // #include: true with the file's text; Close gets Handle back when glslang is done with it.
    bool (*Open)(void* Context, bool System, const char* Name, const char** Data, size_t* Size, void** Handle) = nullptr;
    void (*Close)(void* Context, void* Handle) = nullptr;
    void* Context = nullptr;
};

struct FHlslResult
{
    std::vector<uint32_t> Spirv;
    std::vector<FShaderConstant> Constants;
    std::string Log; // errors of a failure, warnings of a success
};

bool CompileHlsl(const FHlslSource& Source, FHlslResult& Out);

} // namespace plat::d3d9
