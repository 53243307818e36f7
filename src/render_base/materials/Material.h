#pragma once
// Materials: everything the renderer draws with. They are engine objects
// loaded from content packages and edited through their script-visible
// properties; they form graphs (modifiers wrap one material, shaders,
// combiners and layered materials reference several). Every material
// answers the nine material operations below, in this slot order after the
// object operations. The render device walks the graphs to build its shaders
// and reads the fields listed here; what it makes of blend and operation
// bytes is its own business.
//
// Texture classes are in Texture.h, the time-dependent classes in
// AnimatedMaterial.h, the modern family in ModernMaterial.h.

#include "core/Array.h"
#include "core/math/Color.h"
#include "core/math/Matrix.h"
#include "object/objects/Object.h"

#include <cstdint>

class UMaterial;
using FMaterialHistory = TArray<UMaterial*>;

// The cycle check of a material with references: the base test, then each
// present reference in order with this material on History; History is back
// as it was when the answer is true.
bool CheckReferenceCycles(UMaterial* Self, FMaterialHistory& History, UMaterial* const* References, int32_t Count);
// Marks the package at the end of the outer chain as modified.
void MarkOutermostPackageModified(UObject* Object);

// MaterialFlags bit: a surface drawn with the material can be climbed (a fence).
inline constexpr uint32_t MaterialFlag_Climbable = 0x200;
// Whether Material carries the climb flag. A modifier stands for the material
// it wraps, followed down the chain; a chain that ends in nothing, loops or
// runs deeper than any real one, and an object that is no material, answer false.
bool IsClimbableMaterial(const UObject* Material);

// How a particle material asks to be drawn: the answer of
// UMaterial::GetParticleDrawState, so the device needs no particle header.
struct FParticleDrawState
{
    int32_t BlendKind = 0; // 0 opaque, 1 alpha, 2 additive, 3 alpha-additive
    int32_t DepthWrite = 0;
    int32_t DepthTest = 1;
    int32_t TwoSided = 0;
    int32_t AlphaTest = 0;
    int32_t AlphaReference = 0;
    int32_t Wireframe = 0;
    UObject* Texture = nullptr;
};

// How a projector material asks to be drawn: the answer of
// UMaterial::GetProjectorDrawState, so the device needs no projector header.
// The texture set is what the projector throws: its image (and up to two
// more textures), a colour scale and a brightness, and a flag word.
struct FProjectorDrawState
{
    // The surface material the footprint lies on (its mask cuts the
    // footprint), or none.
    UMaterial* BaseMaterial = nullptr;
    int32_t HasTextureSet = 0; // 0: nothing to throw
    uint32_t SetFlags = 0;     // bit 0: drawn over the albedo's alpha alone
    UMaterial* Textures[3] = {};
    float ColorScale = 1.0f;
    float Brightness = 1.0f;
    float Color[3] = {1.0f, 1.0f, 1.0f};
    uint32_t Flags = 0; // bit 0 projected, bit 5 plain vertex coordinates, bit 6 two-sided
    int32_t BlendKind = 0;
    FMatrix Matrix = IdentityMatrix; // world to the projector's texture
};

class UMaterial : public UObject
{
    MG_DECLARE_CLASS(UMaterial, UObject, u"Material")

public:
    UMaterial() = default;

    // True when no material reachable from this one closes a loop; History
    // holds the materials on the way here. The base: false when this
    // material is in History already.
    virtual bool HasNoReferenceCycle(FMaterialHistory& History);
    // The per-frame update with the time in seconds.
    virtual void PrepareForTime(float Time);
    virtual int32_t GetWidth();
    virtual int32_t GetHeight();
    virtual bool IsTranslucent();
    virtual bool NeedsBackToFrontSort();
    // Bit n for each UV channel n the material reads; channel 0 in the base.
    virtual uint8_t GetTexCoordChannelMask();
    virtual bool NeedsVertexNormals();
    // True when Other is reachable from this material through its reference
    // properties (object properties, arrays of them, struct properties).
    virtual bool ReferencesMaterial(UMaterial* Other);
    // A particle material fills Out and answers true; every other material false.
    virtual bool GetParticleDrawState(FParticleDrawState& /*Out*/) { return false; }
    // A projector material fills Out and answers true; every other material false.
    virtual bool GetProjectorDrawState(FProjectorDrawState& /*Out*/) { return false; }

    // The material drawn where a surface or particle has none (read from the
    // class defaults of Material).
    UMaterial* PlaceholderMaterial = nullptr;
    float ShadingLevel = 0.0f; // 0 to 0.75
    uint32_t MaterialFlags = 0;
    // The surface's friction, restitution, density and groups (a physics
    // material; null: the default one).
    UObject* PhysicsMaterial = nullptr;
};

class URenderedMaterial : public UMaterial
{
    MG_DECLARE_CLASS(URenderedMaterial, UMaterial, u"RenderedMaterial")

public:
    URenderedMaterial() = default;
};

// Wraps one material.
class UModifier : public UMaterial
{
    MG_DECLARE_CLASS(UModifier, UMaterial, u"Modifier")

public:
    UModifier() = default;
    void NotifyPropertyChanged(int32_t Reserved, UObject* Changed, int32_t Reserved2, int32_t ElementIndex) override;
    bool HasNoReferenceCycle(FMaterialHistory& History) override;
    void PrepareForTime(float Time) override;
    int32_t GetWidth() override;
    int32_t GetHeight() override;
    bool IsTranslucent() override;
    bool NeedsBackToFrontSort() override;
    uint8_t GetTexCoordChannelMask() override;

    UMaterial* Material = nullptr;
};

// Frame-buffer blending: modes 1 to 6 are translucent.
class UFinalBlend : public UModifier
{
    MG_DECLARE_CLASS(UFinalBlend, UModifier, u"FinalBlend")

public:
    UFinalBlend() = default;
    bool IsTranslucent() override;
    bool NeedsBackToFrontSort() override;

    uint8_t FrameBlendMode = 0;
    uint32_t BlendFlags = 0;
    uint8_t AlphaReference = 0;
};

class UShader : public URenderedMaterial
{
    MG_DECLARE_CLASS(UShader, URenderedMaterial, u"Shader")

public:
    UShader() = default;
    void NotifyPropertyChanged(int32_t Reserved, UObject* Changed, int32_t Reserved2, int32_t ElementIndex) override;
    bool HasNoReferenceCycle(FMaterialHistory& History) override;
    void PrepareForTime(float Time) override;
    int32_t GetWidth() override;
    int32_t GetHeight() override;
    bool IsTranslucent() override;
    bool NeedsBackToFrontSort() override;
    uint8_t GetTexCoordChannelMask() override;
    bool NeedsVertexNormals() override;

    UMaterial* MainMaterial = nullptr;
    UMaterial* OpacityMaterial = nullptr;
    UMaterial* ShaderLayer2 = nullptr;
    UMaterial* ShaderLayer3 = nullptr;
    UMaterial* AlternateMainMaterial = nullptr;
    UMaterial* ShaderLayer5 = nullptr;
    uint8_t ShaderBlendMode = 0;
    uint32_t ShaderFlags = 0;
};

// The three lit layers of the lit specular and normal-mapped materials: the
// first gives the size; each is checked, prepared and asked for its channels
// and normals.
template <class TBase>
class TLitLayerMaterial : public TBase
{
public:
    void NotifyPropertyChanged(int32_t, UObject*, int32_t, int32_t) override { MarkOutermostPackageModified(this); }
    bool HasNoReferenceCycle(FMaterialHistory& History) override
    {
        UMaterial* References[] = {LitLayer0, LitLayer1, LitLayer2};
        return CheckReferenceCycles(this, History, References, 3);
    }
    void PrepareForTime(float Time) override
    {
        for (UMaterial* Layer : {LitLayer0, LitLayer1, LitLayer2})
            if (Layer)
                Layer->PrepareForTime(Time);
    }
    int32_t GetWidth() override { return LitLayer0 ? LitLayer0->GetWidth() : 0; }
    int32_t GetHeight() override { return LitLayer0 ? LitLayer0->GetHeight() : 0; }
    bool NeedsBackToFrontSort() override { return this->IsTranslucent(); }
    uint8_t GetTexCoordChannelMask() override
    {
        uint8_t Mask = 1;
        for (UMaterial* Layer : {LitLayer0, LitLayer1, LitLayer2})
            if (Layer)
                Mask |= Layer->GetTexCoordChannelMask();
        return Mask;
    }
    bool NeedsVertexNormals() override
    {
        for (UMaterial* Layer : {LitLayer0, LitLayer1, LitLayer2})
            if (Layer && Layer->NeedsVertexNormals())
                return true;
        return false;
    }

    UMaterial* LitLayer0 = nullptr;
    UMaterial* LitLayer1 = nullptr;
    UMaterial* LitLayer2 = nullptr;
    uint32_t LitFlags = 0;
};

// Translucent when its first layer is.
class ULitSpecularMaterial : public TLitLayerMaterial<URenderedMaterial>
{
    MG_DECLARE_CLASS(ULitSpecularMaterial, URenderedMaterial, u"LitSpecularMaterial")

public:
    ULitSpecularMaterial() = default;
    bool IsTranslucent() override { return LitLayer0 && LitLayer0->IsTranslucent(); }
};

// Never translucent.
class UNormalMappedMaterial : public TLitLayerMaterial<URenderedMaterial>
{
    MG_DECLARE_CLASS(UNormalMappedMaterial, URenderedMaterial, u"NormalMappedMaterial")

public:
    UNormalMappedMaterial() = default;
};

class UCombiner : public UMaterial
{
    MG_DECLARE_CLASS(UCombiner, UMaterial, u"Combiner")

public:
    UCombiner() = default;
    void NotifyPropertyChanged(int32_t Reserved, UObject* Changed, int32_t Reserved2, int32_t ElementIndex) override;
    bool HasNoReferenceCycle(FMaterialHistory& History) override;
    void PrepareForTime(float Time) override;
    int32_t GetWidth() override;
    int32_t GetHeight() override;
    uint8_t GetTexCoordChannelMask() override;

    uint8_t CombineOperation = 0;
    UMaterial* Material1 = nullptr;
    UMaterial* Material2 = nullptr;
    UMaterial* Mask = nullptr;
};

// One colour, 8 by 8; translucent when bit 0 of ConstantFlags is set.
class UConstantMaterial : public URenderedMaterial
{
    MG_DECLARE_CLASS(UConstantMaterial, URenderedMaterial, u"ConstantMaterial")

public:
    UConstantMaterial() = default;
    int32_t GetWidth() override { return 8; }
    int32_t GetHeight() override { return 8; }
    bool IsTranslucent() override { return (ConstantFlags & 1) != 0; }
    bool NeedsBackToFrontSort() override { return (ConstantFlags & 1) != 0; }
    // The colour at a time; (0, 0, 0, 0) in this class.
    virtual FColor GetColor(float Time);

    uint32_t ConstantFlags = 0;
};

class UConstantColor : public UConstantMaterial
{
    MG_DECLARE_CLASS(UConstantColor, UConstantMaterial, u"ConstantColor")

public:
    UConstantColor() = default;
    FColor GetColor(float) override { return Color; }

    FColor Color;
};

class UEMFChannelTextures : public UMaterial
{
    MG_DECLARE_CLASS(UEMFChannelTextures, UMaterial, u"EMFChannelTextures")

public:
    UEMFChannelTextures() = default;
    void NotifyPropertyChanged(int32_t Reserved, UObject* Changed, int32_t Reserved2, int32_t ElementIndex) override;
    bool HasNoReferenceCycle(FMaterialHistory& History) override;
    void PrepareForTime(float Time) override;

    TArray<UMaterial*> ChannelMaterials;
};

class UTexCoordMaterial : public URenderedMaterial
{
    MG_DECLARE_CLASS(UTexCoordMaterial, URenderedMaterial, u"TexCoordMaterial")

public:
    UTexCoordMaterial() = default;
    int32_t GetWidth() override;
    int32_t GetHeight() override;

    UMaterial* SourceMaterial = nullptr;
};

// ---------------------------------------------------------------------------
// Shared steps.

// The class casts: the object when its class chain holds the class, else null.
class UBasicModernMaterial;
class UTranspEmissiveModernMaterial;
UMaterial* CastToMaterial(UObject* Object);
UModifier* CastToModifier(UObject* Object);
UFinalBlend* CastToFinalBlend(UObject* Object);
UBasicModernMaterial* CastToBasicModernMaterial(UObject* Object);
UTranspEmissiveModernMaterial* CastToTranspEmissiveModernMaterial(UObject* Object);
UNormalMappedMaterial* CastToNormalMappedMaterial(UObject* Object);
