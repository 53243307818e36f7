#pragma once
// The modern materials: the deferred renderer's own material family. The
// render device's shader generator asks each for its texture slots (which
// texture is sampled through which coordinate set), a block of float4
// shader constants and a few feature answers; the shader text that uses them
// is the device's. The device keeps a record per material (DeviceRecord),
// renewed when the material changes and dropped at its tear-down.

#include "core/math/Plane.h"
#include "render_base/materials/Material.h"

struct FTextureSlot
{
    UMaterial* Texture = nullptr;
    uint8_t CoordSet = 0; // index into the material's coordinate sets
};

struct FTexCoordSet
{
    uint8_t Source = 0; // UV channel 0 to 7, or a generated source above 7
    // The texture transforms applied to the coordinates, in order (not owned;
    // kept alive through the material's reference walk).
    TArray<UObject*> Transforms;
};

// The render device's current light scale: a process-wide float, 1/1024 at
// start, updated by the device's scene pass. It scales light brightness and
// the emissive strengths of the modern materials.
extern float GLightScale;

class UModernMaterial : public URenderedMaterial
{
    MG_DECLARE_CLASS(UModernMaterial, URenderedMaterial, u"ModernMaterial")

public:
    UModernMaterial() = default;
    // Runs the tear-down first.
    ~UModernMaterial() override;
    // Asks the render device to release its record first.
    void TearDown() override;
    // A reference walk also visits the coordinate sets' transforms.
    void SerializeContents(FSerializer& Ar) override;
    // Tells the render device, then marks the package modified.
    void NotifyPropertyChanged(int32_t Reserved, UObject* Changed, int32_t Reserved2, int32_t ElementIndex) override;
    int32_t GetWidth() override { return 256; }
    int32_t GetHeight() override { return 256; }
    bool NeedsVertexNormals() override { return true; }
    // The UV channels of the gathered slots whose coordinate set reads one.
    uint8_t GetTexCoordChannelMask() override;

    // Empties Out, then appends the slots in order (empty slots too).
    virtual void GatherTextureSlots(TArray<FTextureSlot>& Out);
    // Writes the constants from Out[0]; the number of float4 written.
    virtual int32_t FillShaderConstants(float Time, FPlane* Out);
    virtual int32_t GetShaderConstantCount();
    virtual uint8_t GetModernKind();

    uint8_t ModernKind = 0;
    void* DeviceRecord = nullptr; // the render device's, none until it prepares the material
    TArray<FTexCoordSet> CoordinateSets;
    uint32_t ModernFlags = 0; // bit 1 enables the alpha reference
};

// Copies the native fields of From into To (a material of From's class or
// a subclass); the device record is not copied.
void CopyModernFields(UModernMaterial& From, UModernMaterial& To);

class UDiffuseModernMaterial : public UModernMaterial
{
    MG_DECLARE_CLASS(UDiffuseModernMaterial, UModernMaterial, u"DiffuseModernMaterial")

public:
    UDiffuseModernMaterial() = default;
    // The size of the diffuse texture; 512 without one.
    int32_t GetWidth() override;
    int32_t GetHeight() override;
    void GatherTextureSlots(TArray<FTextureSlot>& Out) override;
    int32_t FillShaderConstants(float Time, FPlane* Out) override;
    int32_t GetShaderConstantCount() override { return 2; }

    // Feature answers of the shader generator.
    virtual bool UsesDiffuseFlag() { return (DiffuseFlags & 1) != 0; }
    virtual bool MaskIsDiffuseTexture() { return true; }
    virtual uint8_t GetMaskChannel() { return 0; }
    virtual uint8_t GetFeatureByteA() { return 0; }
    virtual uint8_t GetFeatureByteB() { return 0; }
    virtual bool SecondMaskIsSpecularMask() { return true; }
    virtual bool HasEvolvedOffset() { return false; }
    virtual bool UsesMaterialFlag() { return (MaterialFlags & 1) != 0; }

    FTextureSlot PrimarySlot;
    float AlphaReference = 0.0f;
    FTextureSlot DiffuseSlot;
    FColor DiffuseColor;
    UMaterial* DiffuseColorSource = nullptr; // a constant material, or none
    uint8_t DiffuseFlags = 0;
};

class UDiffuseSpecularModernMaterial : public UDiffuseModernMaterial
{
    MG_DECLARE_CLASS(UDiffuseSpecularModernMaterial, UDiffuseModernMaterial, u"DiffuseSpecularModernMaterial")

public:
    UDiffuseSpecularModernMaterial() = default;
    int32_t FillShaderConstants(float Time, FPlane* Out) override;
    int32_t GetShaderConstantCount() override { return 3; }

    float SpecularIntensity = 0.0f;
    float SpecularPower = 0.0f;
};

class UDiffuseSpecularMaskModernMaterial : public UDiffuseSpecularModernMaterial
{
    MG_DECLARE_CLASS(UDiffuseSpecularMaskModernMaterial, UDiffuseSpecularModernMaterial,
                     u"DiffuseSpecularMaskModernMaterial")

public:
    UDiffuseSpecularMaskModernMaterial() = default;
    void GatherTextureSlots(TArray<FTextureSlot>& Out) override;
    bool MaskIsDiffuseTexture() override { return SpecularMaskSlot.Texture == DiffuseSlot.Texture; }
    uint8_t GetMaskChannel() override { return MaskChannel; }

    uint8_t MaskChannel = 0;
    FTextureSlot SpecularMaskSlot;
};

class UDiffuseSpecularMaskNormalMapModernMaterial : public UDiffuseSpecularMaskModernMaterial
{
    MG_DECLARE_CLASS(UDiffuseSpecularMaskNormalMapModernMaterial, UDiffuseSpecularMaskModernMaterial,
                     u"DiffuseSpecularMaskNormalMapModernMaterial")

public:
    UDiffuseSpecularMaskNormalMapModernMaterial() = default;
    void GatherTextureSlots(TArray<FTextureSlot>& Out) override;
    int32_t FillShaderConstants(float Time, FPlane* Out) override;
    int32_t GetShaderConstantCount() override { return 4; }

    FTextureSlot NormalMapSlot;
    float NormalFactorA = 1.0f;
    float NormalFactorB = 0.0f;
    FTextureSlot SecondNormalSlot;
    float NormalFactorC = 1.0f;
};

class UBasicModernMaterial : public UDiffuseSpecularMaskNormalMapModernMaterial
{
    MG_DECLARE_CLASS(UBasicModernMaterial, UDiffuseSpecularMaskNormalMapModernMaterial, u"BasicModernMaterial")

public:
    UBasicModernMaterial() = default;
    // Also renews the multi-layer materials that use this one as a layer.
    void NotifyPropertyChanged(int32_t Reserved, UObject* Changed, int32_t Reserved2, int32_t ElementIndex) override;
};

class UEmissiveModernMaterial : public UBasicModernMaterial
{
    MG_DECLARE_CLASS(UEmissiveModernMaterial, UBasicModernMaterial, u"EmissiveModernMaterial")

public:
    UEmissiveModernMaterial() = default;
    void GatherTextureSlots(TArray<FTextureSlot>& Out) override;
    int32_t FillShaderConstants(float Time, FPlane* Out) override;
    int32_t GetShaderConstantCount() override { return 5; }
    uint8_t GetFeatureByteB() override { return EmissiveMode; }

    uint8_t EmissiveMode = 0;
    float EmissiveStrength = 0.0f;
    FTextureSlot EmissiveSlot;
    // The glow's colour as the game sets it while playing (not stored).
    FColor EmissiveColour;
};

class UBiNormalModernMaterial : public UBasicModernMaterial
{
    MG_DECLARE_CLASS(UBiNormalModernMaterial, UBasicModernMaterial, u"BiNormalModernMaterial")

public:
    UBiNormalModernMaterial() = default;
    void GatherTextureSlots(TArray<FTextureSlot>& Out) override;
    int32_t FillShaderConstants(float Time, FPlane* Out) override;
    int32_t GetShaderConstantCount() override { return 5; }

    FTextureSlot BiNormalSlot;
    float BiNormalFactor = 0.0f;
};

class UTranspBasicModernMaterial : public UBasicModernMaterial
{
    MG_DECLARE_CLASS(UTranspBasicModernMaterial, UBasicModernMaterial, u"TranspBasicModernMaterial")

public:
    UTranspBasicModernMaterial() = default;
    bool IsTranslucent() override { return true; }
    bool NeedsBackToFrontSort() override { return true; }
    int32_t FillShaderConstants(float Time, FPlane* Out) override;
    int32_t GetShaderConstantCount() override { return 5; }
    uint8_t GetFeatureByteA() override { return ModernKind; }

    float Opacity = 1.0f;
};

class UTranspEmissiveModernMaterial : public UTranspBasicModernMaterial
{
    MG_DECLARE_CLASS(UTranspEmissiveModernMaterial, UTranspBasicModernMaterial, u"TranspEmissiveModernMaterial")

public:
    UTranspEmissiveModernMaterial() = default;
    int32_t FillShaderConstants(float Time, FPlane* Out) override;

    float TranspEmissiveStrength = 0.0f;
};

class UEvolvedModernMaterial : public UBasicModernMaterial
{
    MG_DECLARE_CLASS(UEvolvedModernMaterial, UBasicModernMaterial, u"EvolvedModernMaterial")

public:
    UEvolvedModernMaterial() = default;
    void GatherTextureSlots(TArray<FTextureSlot>& Out) override;
    int32_t FillShaderConstants(float Time, FPlane* Out) override;
    int32_t GetShaderConstantCount() override { return 5; }
    uint8_t GetFeatureByteA() override { return EvolvedMode; }
    bool SecondMaskIsSpecularMask() override { return EvolvedSlotB.Texture == SpecularMaskSlot.Texture; }
    bool HasEvolvedOffset() override;

    FTextureSlot EvolvedSlotA;
    uint8_t EvolvedMode = 0;
    float EvolvedFactor = 0.0f;
    FTextureSlot EvolvedSlotB;
    float EvolvedOffset = 0.0f;
};

// Blends two modern materials through a mask.
class UMultiBasicModernMaterial : public UModernMaterial
{
    MG_DECLARE_CLASS(UMultiBasicModernMaterial, UModernMaterial, u"MultiBasicModernMaterial")

public:
    UMultiBasicModernMaterial() = default;
    // The mask slot, then each layer's slots with their coordinate sets
    // moved past the sets before them.
    void GatherTextureSlots(TArray<FTextureSlot>& Out) override;
    int32_t FillShaderConstants(float Time, FPlane* Out) override;
    int32_t GetShaderConstantCount() override;
    // Rebuilds CoordinateSets: the own sets, then copies of each layer's
    // (a layer that is this material is left out). The device runs it when it
    // prepares the material.
    void MergeCoordinateSets();

    TArray<FTexCoordSet> OwnCoordinateSets;
    UModernMaterial* LayerA = nullptr;
    UModernMaterial* LayerB = nullptr;
    float LayerBlend = 0.0f;
    FTextureSlot BlendMaskSlot;
    // With a blend mask: a texel nearly all one layer evaluates that layer only.
    uint8_t HardSwitch = 0;
};
