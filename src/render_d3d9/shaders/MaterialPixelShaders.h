#pragma once
// The pixel shaders of the modern materials. A material's shape (its
// constant count, which coordinate set each texture slot reads, the kind of
// each texture, two-sided and parallax) and eight small feature values pick
// a shader class object; materials of the same class and shape share one
// object and so one pair of compiled shaders: the deferred one, which packs
// the surface into the three G-buffer targets, and the forward one, which
// computes a finished colour. Each class writes the body of its layer after
// its parent's, so richer materials contain every layer below them.

#include "platform/d3d9/D3D9.h"
#include "render_d3d9/context/D3DPassHandler.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

class UModernMaterial;
struct FTexCoordSet;
class UMaterial;

// The pass a material pixel shader is written for.
enum EMaterialShaderMode : int32_t
{
    MaterialShaderDeferred = 0,
    MaterialShaderForward = 1,
};

// The fixed registers start at c12: a shape may use c0 to c11.
inline constexpr int32_t MaxMaterialShaderConstants = 12;

struct FD3DMaterialShaderKey
{
    int32_t ConstantCount = 0;
    std::vector<int32_t> SlotSets;      // per texture slot: its coordinate set, -1 without a texture
    std::vector<int32_t> SlotKinds;     // per texture slot: 0 ordinary, 1 or 2 a YUV movie texture
    std::vector<uint8_t> SetProjected;  // per coordinate set: 1 for a projected fetch
    uint8_t TwoSided = 0;
    uint8_t Parallax = 0;

    bool operator==(const FD3DMaterialShaderKey&) const = default;
    bool SlotInUse(int32_t Slot) const { return Slot >= 0 && Slot < int32_t(SlotSets.size()) && SlotSets[size_t(Slot)] != -1; }
    bool SetIsProjected(int32_t Set) const
    {
        return Set >= 0 && Set < int32_t(SetProjected.size()) && SetProjected[size_t(Set)] != 0;
    }
};

// The eight feature values: alpha test, specular mask in the diffuse alpha,
// specular mask channel, blend operation or mode, emissive mask channel,
// second-texture mask source, normal displacement, tracking highlight.
using FD3DMaterialShaderFlags = std::array<uint8_t, 8>;

// Whether the device draws a depth pre-pass (alpha-tested deferred shaders
// then leave the clipping to it); set from the device's setting.
extern bool GMaterialShaderUseZPrepass;

class FD3DMaterialShader
{
public:
    virtual ~FD3DMaterialShader();
    FD3DMaterialShader(const FD3DMaterialShader&) = delete;
    FD3DMaterialShader& operator=(const FD3DMaterialShader&) = delete;

    // Builds the shaders that are missing: the deferred one unless the class
    // is translucent, then the forward one. A failed compile leaves that
    // shader absent and is tried again the next time.
    void Compile(plat::d3d9::IDirect3DDevice9* Device);
    void ReleaseShaders();
    virtual uint8_t GetShaderType() const = 0;
    virtual bool IsReservedLayer() const { return false; }
    virtual bool HasEmission() const { return false; }
    virtual bool IsTranslucent() const { return false; }
    // The body lines that fill the surface record (mode: EMaterialShaderMode).
    virtual void EmitBody(std::string& Text, int32_t Mode) const;
    // Functions placed before the entry point (none for the single layers).
    virtual void EmitFunctions(std::string& /*Text*/, int32_t /*Mode*/) const {}

    FD3DMaterialShaderKey Key;
    FD3DMaterialShaderFlags Flags{};
    plat::d3d9::IDirect3DPixelShader9* DeferredShader = nullptr;
    plat::d3d9::IDirect3DPixelShader9* ForwardShader = nullptr;

protected:
    FD3DMaterialShader() = default;
    void EmitDiffuse(std::string& Text, int32_t Mode) const;
    void EmitSpecular(std::string& Text, int32_t Mode) const;
    void EmitSpecularMask(std::string& Text) const;
    void EmitNormalMap(std::string& Text) const;
};

// Type ids of the shader classes (also the first field of the pixel shader
// cache file names).
enum EMaterialShaderType : uint8_t
{
    MaterialShaderDiffuse = 0,
    MaterialShaderDiffuseSpecular = 1,
    MaterialShaderSpecularMask = 2,
    MaterialShaderNormalMap = 3,
    MaterialShaderBasic = 4,
    MaterialShaderEmissive = 5,
    MaterialShaderBiNormal = 6,
    MaterialShaderTranspBasic = 7,
    MaterialShaderTranspEmissive = 8,
    MaterialShaderEvolved = 9,
    MaterialShaderBlend = 10,
    MaterialShaderTypeCount = 11,
};

// The full HLSL of a class object for a pass (entry "ps_main", ps_3_0);
// empty (and logged) for a shape with more constants than c0 to c11 hold.
std::string GenerateMaterialPixelShaderText(const FD3DMaterialShader& Shader, int32_t Mode);
// The class object's shader of a pass from that text: read from its cache
// file or compiled (and written), then created on the device; nothing when
// the class already has that shader or the text is empty.
void GenerateMaterialPixelShader(FD3DMaterialShader& Shader, plat::d3d9::IDirect3DDevice9* Device, int32_t Mode);

// Text pieces shared with the fixed deferred shaders.
void EmitInterfaceDeclaration(std::string& Text, bool Emission, bool HalfFourAlbedo, bool PackedPower);
void EmitTargetPacking(std::string& Text, bool Emission);
void EmitInterfaceDefaults(std::string& Text, bool Emission, bool HalfFourAlbedo, bool PackedPower);

// The class object of a type for a shape and feature values: an existing
// one of the same type, flags and key, or a new one kept for the process;
// compiled before it is returned. None for a type without a class yet or a
// shape with more coordinate sets than MaxStages.
FD3DMaterialShader* FindOrCreateShaderClass(uint8_t Type, const FD3DMaterialShaderKey& Key,
                                            const FD3DMaterialShaderFlags& Flags,
                                            plat::d3d9::IDirect3DDevice9* Device, int32_t MaxStages = 6);

// The blend class object (type 10) of a shape, hard-switch value and the
// two sub-materials' class objects: shared like the others.
FD3DMaterialShader* FindOrCreateBlendShaderClass(const FD3DMaterialShaderKey& Key, uint8_t HardSwitch,
                                                 FD3DMaterialShader* First, FD3DMaterialShader* Second,
                                                 plat::d3d9::IDirect3DDevice9* Device, int32_t MaxStages = 6);

// The kind of a material's texture slot: 1 or 2 when the texture's resource
// is a ring of movie frames held in YUV, else 0.
int32_t MaterialTextureKind(UMaterial* Texture);

// The shape and feature values of a modern material and its textures in slot
// order; false when the material has no shader class (0 or more than 4
// coordinate sets, 13 or more textures, a class without a shader class). A
// blend of two sub-materials answers type 10 with its hard switch in flag 0;
// the caller finds the sub-materials' classes.
bool DescribeModernMaterial(UModernMaterial& Material, uint8_t& Type, FD3DMaterialShaderKey& Key,
                            FD3DMaterialShaderFlags& Flags, std::vector<UMaterial*>& Textures);

// Every class object made so far, in creation order.
const std::vector<FD3DMaterialShader*>& AllMaterialShaderClasses();
void CompileAllMaterialShaders(plat::d3d9::IDirect3DDevice9* Device);
void ReleaseAllMaterialShaders();
// Forgets every class object (tests).
void ResetMaterialShaderClasses();

// One coordinate entry of a pass from a material's coordinate set: its
// modifiers' matrices at Time multiplied in order, and the generated sources
// (world-space position 8, camera-space position 9, world-space reflection
// 10, camera-space reflection 11) through WorldToCamera. A source above 11
// writes no source.
void BuildTexCoordStage(const FTexCoordSet& Set, FD3DTexCoordEntry& Entry, const FMatrix& WorldToCamera, float Time);

// The seven deferred shaders of fixed content the three-target pass draws
// materials that are not modern with: the fixed albedo (0.5, 0.5, 0) of a
// material without a shader, then a constant colour, times the vertex
// colour, a texture, a texture and the vertex colour, a projected texture
// and a projected texture with the vertex colour.
enum EGeneratedFixedShader : int32_t
{
    GeneratedFixed_Albedo = 0,
    GeneratedFixed_Constant,
    GeneratedFixed_ConstantVertexColor,
    GeneratedFixed_Texture,
    GeneratedFixed_TextureVertexColor,
    GeneratedFixed_ProjectedTexture,
    GeneratedFixed_ProjectedTextureVertexColor,
    GeneratedFixed_Count
};

// The full HLSL of one of them (entry "ps_main", ps_3_0); empty for an
// unknown index.
std::string GenerateFixedDeferredShaderText(int32_t Which);

struct FD3DGeneratedFixedShaders
{
    plat::d3d9::IDirect3DPixelShader9* Shaders[GeneratedFixed_Count] = {};

    // Compiles the missing ones (flow control preferred); a failed one stays
    // absent and is tried again with the next device.
    void Create(plat::d3d9::IDirect3DDevice9* Device);
    void Release();
};
