#pragma once
// The compiled shader code that D3DXCompileShader hands out and the device's
// CreateVertexShader and CreatePixelShader take. It keeps the shape of
// Direct3D 9 code (a version word, comment blocks, an end word), so that
// code is measured by walking it and can be stored and read back as it is
// (the shader cache files); its comment blocks carry the SPIR-V the GPU
// backend translates and the constant table.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace plat::d3d9
{

// Register sets, classes and types of shader constants (the D3DX numbers).
enum class EConstantSet : uint32_t
{
    Bool = 0,
    Int4 = 1,
    Float4 = 2,
    Sampler = 3,
};

struct FShaderConstant
{
    std::string Name;
    EConstantSet Set = EConstantSet::Float4;
    uint32_t RegisterIndex = 0;
    uint32_t RegisterCount = 0;
    uint32_t Class = 0;    // D3DXPC_*: 0 scalar, 1 vector, 2 matrix rows, 3 matrix columns, 4 object
    uint32_t Type = 0;     // D3DXPT_*: 1 bool, 2 int, 3 float, 10 sampler 2D, 13 sampler cube ...
    uint32_t Rows = 1;
    uint32_t Columns = 1;
    uint32_t Elements = 1; // array size (1 for a single value)
};

struct FShaderCode
{
    bool Pixel = false;
    uint32_t Major = 3, Minor = 0;
    std::vector<uint32_t> Spirv;
    std::string EntryPoint = "main";
    std::vector<FShaderConstant> Constants;
    std::string Creator;
};

inline constexpr uint32_t ShaderEndToken = 0x0000FFFF;

std::vector<uint32_t> WriteShaderCode(const FShaderCode& Code);
// Reads code of at most MaxWords words; false for anything malformed.
bool ParseShaderCode(const uint32_t* Words, size_t MaxWords, FShaderCode& Out);
// The words of the code up to and with its end word; 0 when none is found
// within MaxWords or the code is malformed.
size_t MeasureShaderCode(const uint32_t* Words, size_t MaxWords);
// Copies code handed to the device; false when it is not code of this layer
// for the stage.
bool ReadShaderCode(const uint32_t* Function, std::vector<uint32_t>& Out, bool Pixel);

} // namespace plat::d3d9
