#pragma once
// The material every projector pass draws with. One object, shared by the
// whole process and made on first use, is refilled for each pair of surface
// material and projector render record; the device reads the projector's
// matrices and flags and the surface's own material from it. The caller sets
// it and draws before asking for the next pair.

#include "core/math/Matrix.h"
#include "core/math/Vector.h"
#include "render_base/materials/Material.h"

#include <cstdint>

class FProjectorRenderInfo;
struct FNativeClassRow;
struct FProjectorMaterialSet;

// ProjectorMaterialFlags: bits 0-4 are the record's DrawFlags, bit 5 says
// the vertices carry the projected coordinates (set only for a decal
// batch's draw, cleared for a record's), bit 6 is the surface material's
// base flag (a decal batch's two-sided flag).
inline constexpr uint32_t ProjectorMaterial_DrawFlagMask = 0x1f;
inline constexpr uint32_t ProjectorMaterial_Cleared = 1u << 5;
inline constexpr uint32_t ProjectorMaterial_VertexCoordinates = 1u << 5;
inline constexpr uint32_t ProjectorMaterial_BaseFlag = 1u << 6;

class UProjectorMaterial : public URenderedMaterial
{
    MG_DECLARE_CLASS(UProjectorMaterial, URenderedMaterial, u"ProjectorMaterial")

public:
    UProjectorMaterial() = default;
    // Its references are transient: the collector sees them, packages never.
    void SerializeContents(FSerializer& Ar) override;
    // What the device draws: the surface material as the base, the set
    // ProjectorInfo points at as the texture set (none without one), the
    // flags and the projection matrix.
    bool GetProjectorDrawState(FProjectorDrawState& Out) override;

    FMatrix ProjectionMatrix;
    FMatrix GradientMatrix;
    FVector ProjectorVector;
    UObject* GradientMaterial = nullptr;
    // The set of the render record (or of a decal batch) drawn now; none:
    // nothing is thrown.
    const FProjectorMaterialSet* ProjectorInfo = nullptr;
    UMaterial* SurfaceMaterial = nullptr;
    uint8_t BlendKind = 0;
    uint32_t ProjectorMaterialFlags = 0;
};

// The surface material with every modifier around it taken off (null when a
// modifier wraps nothing).
UMaterial* StripMaterialModifiers(UObject* Material);

// The base flag of a material the projector passes know: bit 0 of the flag
// word of a modern material, a shader, a lit specular or a normal-mapped
// material, tested in that order. False for any other class (and null).
bool GetMaterialBaseFlag(UMaterial* Material, bool& Flag);

// The material a projector's footprint also samples and its two-sided bit,
// by the base flag's class table: the surface material itself when its
// stripped class is one of those, else none and 0.
void ClassifyProjectorBaseMaterial(UObject* Material, UObject*& OutBase, int32_t& OutTwoSided);

// Fills the shared projector material for the pair and answers it (null only
// when the object cannot be made).
UProjectorMaterial* ResolveRenderMaterial(UObject* Material, const FProjectorRenderInfo* Info);

// The shared object, null before the first call or after a reset.
UProjectorMaterial* GetSharedProjectorMaterial();

// The scene renderer's material classes, in the registration's data form.
const FNativeClassRow* GetSceneMaterialNativeRecords(int32_t& Count);
