#pragma once
// Turns the SPIR-V of compiled shader code into GLSL 330 that keeps the
// meaning Direct3D 9 gives it:
// - constants live in one uniform block laid out as the register file
//   (float registers, then integer, then boolean ones, 16 bytes each), so
//   the device's registers are copied into it as they are;
// - vertex inputs sit at attribute locations by semantic (AttributeLocation);
// - values between the stages are matched by semantic, each as a vec4;
// - the position is moved to OpenGL's clip space: half a pixel towards the
//   bottom right (pixel centres of Direct3D 9 lie on integers), y mirrored
//   (targets are stored top row first), depth from 0..1 to -1..1;
// - VFACE and VPOS come from OpenGL's facing and fragment position, and the
//   alpha test and sRGB writes run after the pixel shader.

#include "platform/d3d9/ShaderCode.h"

#include <string>
#include <vector>

namespace plat::d3d9::gl
{

// Register slots of the constant block.
inline constexpr uint32_t IntRegisterBase = 256;
inline constexpr uint32_t BoolRegisterBase = IntRegisterBase + 16;
inline constexpr uint32_t ConstantBlockRegisters = BoolRegisterBase + 16;
inline constexpr const char* ConstantBlockName = "mg_Constants";
inline constexpr uint32_t ConstantRingBytes = 4u << 20;

struct FSamplerUse
{
    std::string Name;   // the GLSL uniform
    uint32_t Register = 0; // s register of the first element
    uint32_t Count = 1;
    bool Cube = false;
};

struct FTranslatedShader
{
    bool Pixel = false;
    std::string Glsl; // with the marker lines of AddExtraOutputs
    std::vector<std::string> Varyings; // semantics written (vertex) or read (pixel), "TEXCOORD0" ...
    std::vector<FSamplerUse> Samplers;
    bool HasConstants = false;
};

// "TEXCOORD" -> "TEXCOORD0", "sv_position" -> "POSITION0": the form semantics are compared in.
std::string NormalizeSemantic(const std::string& Semantic);
// The attribute location of a vertex input semantic; -1 when it has none.
int32_t AttributeLocation(const std::string& Semantic);

bool TranslateShader(const FShaderCode& Code, FTranslatedShader& Out, std::string& Error);
// The vertex text with zero outputs added for semantics the pixel shader
// reads but the vertex shader does not write.
std::string AddExtraOutputs(const FTranslatedShader& Vertex, const std::vector<std::string>& Missing);

} // namespace plat::d3d9::gl
