#pragma once
// GLSL for the fixed-function pipeline of Direct3D 9, for draws without a
// vertex or pixel shader: the vertex side transforms (or takes transformed
// positions) and passes colours and texture co-ordinates on; the pixel side
// runs the texture stages' colour and alpha operations.

#include "platform/d3d9/DeviceBackend.h"

#include <string>

namespace plat::d3d9::gl
{

// What the vertex program depends on: the declaration's semantics.
struct FFixedVertexKey
{
    uint32_t Present = 0; // bit per attribute location
    bool Transformed = false;
    bool operator==(const FFixedVertexKey&) const = default;
};

// What the pixel program depends on: the stages' operations and textures.
struct FFixedPixelKey
{
    uint32_t Words[TextureStageCount][6] = {}; // op and arguments of colour and alpha, result, texture set
    uint32_t Textures = 0;                      // bit per stage with a 2D texture bound
    uint32_t CubeTextures = 0;
    bool Specular = false;
    bool operator==(const FFixedPixelKey&) const = default;
};

FFixedVertexKey MakeFixedVertexKey(const FDeviceState& State);
FFixedPixelKey MakeFixedPixelKey(const FDeviceState& State);
std::string FixedVertexGlsl(const FFixedVertexKey& Key);
std::string FixedPixelGlsl(const FFixedPixelKey& Key);

// The attribute location of a declaration element (by usage and index); -1 for none.
int32_t ElementLocation(const D3DVERTEXELEMENT9& Element);

} // namespace plat::d3d9::gl
