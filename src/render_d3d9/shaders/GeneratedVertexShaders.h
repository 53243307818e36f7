#pragma once
// The vertex shaders the device writes for its passes: a three-word key
// captures what a pass asks of its vertex shader (texture coordinate outputs
// and their sources, normals, tangents, colour, eye vector, fog, paraboloid
// projection) and what the vertex data offers; each key's HLSL is generated,
// compiled once (or loaded from its cache file) and kept.

#include "platform/d3d9/D3D9.h"
#include "render_d3d9/context/D3DPassHandler.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

struct FD3DVertexShaderKey
{
    uint32_t A = 0; // output count - 1, matrices, component counts, colour, normal, tangent, paraboloid, fog
    uint32_t B = 0; // four bits of source per output
    uint32_t C = 0; // outputs the pixel shader reads
    bool operator==(const FD3DVertexShaderKey&) const = default;
};

// Presence of position, normal, tangent, colour 0, colour 1 and texture sets 0-7.
using FD3DVertexLayoutPresence = std::array<uint8_t, 13>;

// The key of a pass over a vertex layout; false when a stage reads a
// texture set the layout lacks or an unknown source (no shader).
bool BuildVertexShaderKey(const FD3DPassState& Pass, const FD3DVertexLayoutPresence& Layout, int32_t UseDefaultLighting,
                          int32_t FogOn, bool Paraboloid, FD3DVertexShaderKey& Key);
// The HLSL of a key (entry "vs_main", profile vs_3_0).
std::string GenerateVertexShaderText(const FD3DVertexShaderKey& Key);

// The compiled shaders by key, 256 buckets of chains, newest first.
class FD3DVertexShaderCache
{
public:
    explicit FD3DVertexShaderCache(plat::d3d9::IDirect3DDevice9* const* InDevice) : Device(InDevice) {}
    ~FD3DVertexShaderCache() { Clear(); }
    FD3DVertexShaderCache(const FD3DVertexShaderCache&) = delete;
    FD3DVertexShaderCache& operator=(const FD3DVertexShaderCache&) = delete;

    static int32_t Bucket(const FD3DVertexShaderKey& Key);
    plat::d3d9::IDirect3DVertexShader9* Find(const FD3DVertexShaderKey& Key) const;
    // The cached shader, or one generated (or loaded from its file) and added.
    plat::d3d9::IDirect3DVertexShader9* FindOrCreate(const FD3DVertexShaderKey& Key);
    // Takes a reference to the shader.
    void Add(const FD3DVertexShaderKey& Key, plat::d3d9::IDirect3DVertexShader9* Shader);
    // Releases every shader and empties the buckets.
    void Clear();
    int32_t Count() const;

private:
    struct FNode
    {
        FD3DVertexShaderKey Key;
        plat::d3d9::IDirect3DVertexShader9* Shader = nullptr;
    };
    plat::d3d9::IDirect3DDevice9* const* Device;
    std::vector<FNode> Buckets[256];
    // The last shader found: the draws of a run mostly ask for one key in a
    // row. Emptied with the buckets.
    mutable FNode LastFound;
};
