/*
 * Keeps a single projector material that is refilled for each pair of surface and projector about
 * to be drawn. ResolveRenderMaterial creates it on first use and copies the projector record's
 * matrices, flags and blend kind into it, along with the surface stripped of its modifiers.
 * GetProjectorDrawState later turns those fields into a plain draw state. Each resolve overwrites
 * the last, so a caller must draw before resolving again. A null ProjectorInfo tells it that the
 * surface takes nothing of the projector.
 */
#include "render/materials/ProjectorMaterial.h"

#include "core/Serializer.h"
#include "engine/Projector.h"
#include "object/objects/NativeClassTable.h"
#include "render_base/materials/ModernMaterial.h"
#include "render_base/materials/SharedObjects.h"

MG_IMPLEMENT_CLASS(UProjectorMaterial)

namespace
{
// Null until the first resolve; from then on the same object serves every call.
UProjectorMaterial* GProjectorMaterial = nullptr;

const FNativeClassRow SceneMaterialRows[] = {
    NativeClassRow<UProjectorMaterial>(0),
};
} // namespace

void UProjectorMaterial::SerializeContents(FSerializer& Ar)
{
    URenderedMaterial::SerializeContents(Ar);
    // Loading and saving stop at the parent's contents. The references below are per-draw state,
    // shown only to other serializers, such as those that gather references.
    if (Ar.IsLoading() || Ar.IsSaving())
        return;
    Ar.TransferObjectRef(GradientMaterial);
    // The transfer works on a UObject pointer and may change it, so the surface goes through a
    // local and is cast back, becoming null if it is no longer a UMaterial.
    UObject* Surface = SurfaceMaterial;
    Ar.TransferObjectRef(Surface);
    SurfaceMaterial = Cast<UMaterial>(Surface);
}

bool UProjectorMaterial::GetProjectorDrawState(FProjectorDrawState& Out)
{
    // Resetting first means that a reused state keeps no textures from an earlier draw when there
    // is no projector info.
    Out = FProjectorDrawState{};
    Out.BaseMaterial = SurfaceMaterial;
    Out.Flags = ProjectorMaterialFlags;
    Out.BlendKind = BlendKind;
    Out.Matrix = ProjectionMatrix;
    if (ProjectorInfo)
    {
        // This reads through a pointer into the projector's render record, which therefore has to
        // be alive when the state is fetched.
        const FProjectorMaterialSet& Set = *ProjectorInfo;
        Out.HasTextureSet = 1;
        Out.SetFlags = Set.RenderFlags;
        Out.Textures[0] = Cast<UMaterial>(Set.ProjectedMaterial);
        Out.Textures[1] = Cast<UMaterial>(Set.SecondTexture);
        Out.Textures[2] = Cast<UMaterial>(Set.ThirdTexture);
        Out.ColorScale = Set.ColorScale;
        Out.Brightness = Set.Brightness;
    }
    return true;
}

UMaterial* StripMaterialModifiers(UObject* Material)
{
    UMaterial* Result = Cast<UMaterial>(Material);
    // A chain of modifiers is walked to its end; a modifier that wraps
    // itself somewhere down the chain stops the walk at none instead of
    // looping.
    for (int32_t Steps = 0; Result && Steps < 256; ++Steps)
    {
        auto* Modifier = Cast<UModifier>(Result);
        if (!Modifier)
            return Result;
        Result = Modifier->Material;
    }
    // Up to 256 modifiers are removed. If the result is still a modifier after that, the chain
    // counts as endless and the answer is null.
    return Result && !Cast<UModifier>(Result) ? Result : nullptr;
}

// The return value tells whether the material's class carries the flag, and Flag receives its
// value. On false, Flag is left untouched, so callers set it beforehand.
bool GetMaterialBaseFlag(UMaterial* Material, bool& Flag)
{
    if (!Material)
        return false;
    if (auto* Modern = Cast<UModernMaterial>(Material))
        Flag = (Modern->ModernFlags & 1) != 0;
    else if (auto* Shader = Cast<UShader>(Material))
        Flag = (Shader->ShaderFlags & 1) != 0;
    else if (auto* Specular = Cast<ULitSpecularMaterial>(Material))
        Flag = (Specular->LitFlags & 1) != 0;
    else if (auto* Normal = Cast<UNormalMappedMaterial>(Material))
        Flag = (Normal->LitFlags & 1) != 0;
    else
        return false;
    return true;
}

void ClassifyProjectorBaseMaterial(UObject* Material, UObject*& OutBase, int32_t& OutTwoSided)
{
    bool Flag = false;
    if (GetMaterialBaseFlag(StripMaterialModifiers(Material), Flag))
    {
        // The flag comes from the stripped material, but the base handed back is the original with
        // its modifiers still on.
        OutBase = Material;
        OutTwoSided = Flag ? 1 : 0;
        return;
    }
    OutBase = nullptr;
    OutTwoSided = 0;
}

UProjectorMaterial* GetSharedProjectorMaterial()
{
    return GProjectorMaterial;
}

UProjectorMaterial* ResolveRenderMaterial(UObject* Material, const FProjectorRenderInfo* Info)
{
    if (!GProjectorMaterial)
    {
        GProjectorMaterial = MakeTransientObject<UProjectorMaterial>();
        if (!GProjectorMaterial)
            return nullptr;
        // Registers the global's address as a native reference, so the object is not collected
        // while only this pointer holds it.
        AddNativeObjectReference(&GProjectorMaterial);
    }
    UProjectorMaterial& Shared = *GProjectorMaterial;
    if (!Info)
    {
        // No record: the surface alone, nothing projected.
        Shared.ProjectorInfo = nullptr;
        Shared.SurfaceMaterial = StripMaterialModifiers(Material);
        return &Shared;
    }
    auto* Surface = Cast<UMaterial>(Material);
    // The surface is tested with its modifiers on, and all three conditions must hold. With
    // another blend kind, a translucent surface goes on to the full set-up.
    if ((Info->MaterialSet.RenderFlags & 1) && Info->BlendKind == 0 && Surface && Surface->NeedsBackToFrontSort())
    {
        // A translucent surface under such a projector draws nothing of it.
        Shared.ProjectorInfo = nullptr;
        Shared.BlendKind = uint8_t(Info->BlendKind & 0xff);
        return &Shared;
    }
    UMaterial* Stripped = StripMaterialModifiers(Material);
    bool Base = false;
    if (GetMaterialBaseFlag(Stripped, Base))
        Shared.ProjectorMaterialFlags =
            (Shared.ProjectorMaterialFlags & ~ProjectorMaterial_BaseFlag) | (Base ? ProjectorMaterial_BaseFlag : 0u);
    Shared.GradientMaterial = Info->GradientMaterial;
    // Points into the caller's record without taking a reference, so the record must outlive the
    // use of the material.
    Shared.ProjectorInfo = &Info->MaterialSet;
    Shared.SurfaceMaterial = Stripped;
    Shared.BlendKind = uint8_t(Info->BlendKind & 0xff);
    Shared.ProjectionMatrix = Info->ProjectionMatrix;
    Shared.GradientMatrix = Info->GradientMatrix;
    // Only the bits under the mask are taken from the projector. ProjectorMaterial_Cleared is
    // dropped, and bits outside both keep their value.
    Shared.ProjectorMaterialFlags = (Shared.ProjectorMaterialFlags & ~(ProjectorMaterial_DrawFlagMask |
                                                                       ProjectorMaterial_Cleared)) |
                                    (Info->DrawFlags & ProjectorMaterial_DrawFlagMask);
    Shared.ProjectorVector = Info->ProjectorVector;
    return &Shared;
}

const FNativeClassRow* GetSceneMaterialNativeRecords(int32_t& Count)
{
    // The count follows the table's size, so a new row needs no change here.
    Count = int32_t(sizeof(SceneMaterialRows) / sizeof(SceneMaterialRows[0]));
    return SceneMaterialRows;
}
