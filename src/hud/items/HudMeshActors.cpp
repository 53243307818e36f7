/*
 * Spawns, changes and destroys the actors that HUD elements show themselves with, and can give an
 * actor its own copy of a material. MakePrivateMaterial picks the source, makes the copy, fills in
 * its C++ values, splits off the palette and first texture transform, and installs the result as
 * the only skin. The colour and opacity setters write straight into the material they are given,
 * so on a shared one the change reaches its other users too. The scale, display-flag and slot
 * setters don't note a change on the actor; NoteHudActorMoved does that for them.
 */
#include "hud/items/HudMeshActors.h"

#include "engine/LevelRecords.h"
#include "engine/TextureTransforms.h"
#include "hud/items/HudDisplayElement.h"
#include "mesh_anim/static_mesh/StaticMesh.h"
#include "object/objects/Class.h"
#include "object/objects/ObjectFlags.h"
#include "render_base/materials/ModernMaterial.h"
#include "render_base/materials/Texture.h"

namespace
{
// The flags of the objects a private copy makes (public; a copy).
constexpr uint32_t PrivateCopyFlags = 0x80004;

// Making an object with another as its template copies only the values its
// properties describe; the C++ values of the material classes the HUD
// colours, moves and fades are copied here, so a copy looks like its source.
// GCC's object-size check takes the destination for the base class and
// warns on every derived field written through the checked casts below.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wstringop-overflow"
#endif
// Copies class by class, from the general material to the special ones, and each block needs both
// objects to be of its class. A new C++ field that no property describes has to be added here, or
// the copy won't take it over.
void CopyModernValues(UModernMaterial& To, const UModernMaterial& From)
{
    To.ModernKind = From.ModernKind;
    To.CoordinateSets = From.CoordinateSets;
    To.ModernFlags = From.ModernFlags;
    auto* ToDiffuse = Cast<UDiffuseModernMaterial>(&To);
    auto* FromDiffuse = Cast<UDiffuseModernMaterial>(&From);
    // A material outside the diffuse classes ends here with just the three general values copied.
    if (!ToDiffuse || !FromDiffuse)
        return;
    ToDiffuse->PrimarySlot = FromDiffuse->PrimarySlot;
    ToDiffuse->AlphaReference = FromDiffuse->AlphaReference;
    ToDiffuse->DiffuseSlot = FromDiffuse->DiffuseSlot;
    ToDiffuse->DiffuseColor = FromDiffuse->DiffuseColor;
    ToDiffuse->DiffuseColorSource = FromDiffuse->DiffuseColorSource;
    ToDiffuse->DiffuseFlags = FromDiffuse->DiffuseFlags;
    auto* FromSpecularPtr = Cast<UDiffuseSpecularModernMaterial>(&From);
    if (auto* ToSpecular = Cast<UDiffuseSpecularModernMaterial>(&To); ToSpecular && FromSpecularPtr)
    {
        auto& FromSpecular = *FromSpecularPtr;
        ToSpecular->SpecularIntensity = FromSpecular.SpecularIntensity;
        ToSpecular->SpecularPower = FromSpecular.SpecularPower;
    }
    auto* FromMaskPtr = Cast<UDiffuseSpecularMaskModernMaterial>(&From);
    if (auto* ToMask = Cast<UDiffuseSpecularMaskModernMaterial>(&To); ToMask && FromMaskPtr)
    {
        auto& FromMask = *FromMaskPtr;
        ToMask->MaskChannel = FromMask.MaskChannel;
        ToMask->SpecularMaskSlot = FromMask.SpecularMaskSlot;
    }
    auto* FromNormalPtr = Cast<UDiffuseSpecularMaskNormalMapModernMaterial>(&From);
    if (auto* ToNormal = Cast<UDiffuseSpecularMaskNormalMapModernMaterial>(&To); ToNormal && FromNormalPtr)
    {
        auto& FromNormal = *FromNormalPtr;
        ToNormal->NormalMapSlot = FromNormal.NormalMapSlot;
        ToNormal->NormalFactorA = FromNormal.NormalFactorA;
        ToNormal->NormalFactorB = FromNormal.NormalFactorB;
        ToNormal->SecondNormalSlot = FromNormal.SecondNormalSlot;
        ToNormal->NormalFactorC = FromNormal.NormalFactorC;
    }
    auto* FromEmissivePtr = Cast<UEmissiveModernMaterial>(&From);
    if (auto* ToEmissive = Cast<UEmissiveModernMaterial>(&To); ToEmissive && FromEmissivePtr)
    {
        auto& FromEmissive = *FromEmissivePtr;
        ToEmissive->EmissiveMode = FromEmissive.EmissiveMode;
        ToEmissive->EmissiveStrength = FromEmissive.EmissiveStrength;
        ToEmissive->EmissiveSlot = FromEmissive.EmissiveSlot;
    }
    // Opacity is what SetMaterialOpacity changes later, so the copy starts its fade from the
    // source's value: a source at 0.5 gives a copy at 0.5.
    auto* FromTransp = Cast<UTranspBasicModernMaterial>(&From);
    if (auto* ToTransp = Cast<UTranspBasicModernMaterial>(&To); ToTransp && FromTransp)
        ToTransp->Opacity = FromTransp->Opacity;
    auto* FromTranspEmissive = Cast<UTranspEmissiveModernMaterial>(&From);
    if (auto* ToTranspEmissive = Cast<UTranspEmissiveModernMaterial>(&To); ToTranspEmissive && FromTranspEmissive)
        ToTranspEmissive->TranspEmissiveStrength = FromTranspEmissive->TranspEmissiveStrength;
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

// The blocks are separate tests and not an else chain, because one object can belong to several of
// these classes and each block copies its own class's fields. The palette and the texture
// transforms are taken over as references, so copy and source share them until MakePrivateMaterial
// replaces them.
void CopyMaterialValues(UObject* Copy, UObject* Source)
{
    // The copy has the source's class, so each cast holds for both.
    if (auto* Material = Cast<UMaterial>(Copy))
    {
        auto* From = static_cast<UMaterial*>(Source);
        Material->PlaceholderMaterial = From->PlaceholderMaterial;
        Material->ShadingLevel = From->ShadingLevel;
        Material->MaterialFlags = From->MaterialFlags;
    }
    if (auto* Modern = Cast<UModernMaterial>(Copy))
        CopyModernValues(*Modern, *static_cast<UModernMaterial*>(Source));
    if (auto* Bitmap = Cast<UBitmapMaterial>(Copy))
    {
        auto* From = static_cast<UBitmapMaterial*>(Source);
        Bitmap->Format = From->Format;
        Bitmap->FormatInfoA = From->FormatInfoA;
        Bitmap->FormatInfoB = From->FormatInfoB;
        Bitmap->UBits = From->UBits;
        Bitmap->VBits = From->VBits;
        Bitmap->USize = From->USize;
        Bitmap->VSize = From->VSize;
        Bitmap->ClampU = From->ClampU;
        Bitmap->ClampV = From->ClampV;
    }
    if (auto* Texture = Cast<UTexture>(Copy))
    {
        auto* From = static_cast<UTexture*>(Source);
        Texture->Palette = From->Palette;
        Texture->Mips = From->Mips;
        Texture->TextureFlags = From->TextureFlags;
    }
}

// A new object of the source's class in its outermost package, made from it.
UObject* MakeCopy(UObject* Source)
{
    UObject* Copy =
        UObject::MakeObject(Source->GetClass(), UObject::FindOutermost(Source), FName(), PrivateCopyFlags, Source);
    // The constructor sets up the C++ members, so it has to run before CopyMaterialValues assigns
    // to them; in the other order it could overwrite the copied values.
    if (Copy)
        UObject::RunNativeConstructor(Copy);
    return Copy;
}
} // namespace

UClass* GetHudMeshActorClass()
{
    // The search is by name in any package, so the class found is also checked to be an actor
    // class. Nothing is kept between calls: each one searches again, and a null result makes
    // SpawnHudActor return null.
    UClass* Class =
        Cast<UClass>(UObject::FindObjectByPath(UClass::StaticClass(), ANY_PACKAGE, u"StaticMeshActor", false));
    return Class && Class->IsChildOf(AActor::StaticClass()) ? Class : nullptr;
}

AActor* SpawnHudActor(const FVector& Location, const FRotator& Rotation, ULevel* Level, UHudDisplayElement* Element,
                      UClass* ActorClass, FName Name)
{
    if (!Level || !ActorClass)
        return nullptr;
    AActor* Actor = Level->SpawnActorOfClass(ActorClass, Name, Location, Rotation);
    if (!Actor)
        return nullptr;
    // HUD actors are this machine's own: nothing replicates them, and the
    // HUD may always take them down again.
    Actor->msNetwork.Role = ROLE_Authority;
    Actor->msNetwork.RemoteRole = ROLE_None;
    Actor->msDisplay.DisplayFlags |= DF_HudActor;
    // Only the lowest bit of RenderFlag counts: 3 sets the display flag and 2 clears it. Without
    // an element the flag is cleared.
    SetActorDisplayFlag(Actor, DF_HudRender, Element && (Element->RenderFlag & 1));
    return Actor;
}

int32_t DestroyHudActor(AActor* Actor, int32_t Forced)
{
    if (!Actor)
        return 0;
    // An actor already on its way out counts as destroyed, so a second call returns 1 without
    // asking the level again.
    if (Actor->IsBeingDeleted())
        return 1;
    ULevel* Level = Actor->OwningLevel;
    // An actor that belongs to no level gives 0; otherwise the level's own answer is passed on.
    return Level ? Level->DestroyLevelActor(Actor, Forced) : 0;
}

void MakePrivateMaterial(UHudDisplayElement* Element, AActor* Actor, bool CopyTransform)
{
    // The element's mesh is required even when skin 0 could supply the material.
    if (!Element || !Actor || !Element->Visual)
        return;
    // The source has to be read before EmptySkins below, since it is usually the skin being
    // replaced.
    UObject* Source = GetSkinSafe(Actor, 0);
    if (!Source && Element->Visual->Materials.Num())
        Source = Element->Visual->Materials[0].Material;
    if (!Source)
        return;
    // The exits for a missing source or a failed copy come before the skins are touched, so the
    // actor then keeps its old look.
    UObject* Copy = MakeCopy(Source);
    if (!Copy)
        return;
    CopyMaterialValues(Copy, Source);

    auto* CopyTexture = Cast<UTexture>(Copy);
    auto* SourceTexture = Cast<UTexture>(Source);
    // The palette gets an object of its own with the same colours, so a change to the copy's
    // colours leaves the source's palette as it was.
    if (CopyTexture && SourceTexture && SourceTexture->Palette)
    {
        auto* Palette = static_cast<UPalette*>(
            UObject::MakeObject(UPalette::StaticClass(), UObject::FindOutermost(Copy), FName(), OF_Public));
        if (Palette)
            Palette->Colors = SourceTexture->Palette->Colors;
        CopyTexture->Palette = Palette;
    }
    if (auto* Modern = Cast<UModernMaterial>(Copy))
    {
        // The device prepares the copy afresh.
        Modern->DeviceRecord = nullptr;
        // The copy's coordinate sets were taken over from the source, so the transform found here
        // is still the source's own. Only the first transform of the first set is split off; later
        // ones stay shared, and moving them moves the source's texture too.
        if (CopyTransform)
            if (USimpleScale2D* Transform = FirstScaleTransform(Modern))
            {
                auto* TransformCopy = static_cast<USimpleScale2D*>(UObject::CreateAndConstruct(
                    Transform->GetClass(), UObject::FindOutermost(Transform), FName(), PrivateCopyFlags, Transform));
                if (TransformCopy)
                {
                    // The template doesn't bring over plain C++ values, so scale and offset are
                    // set by hand; the copy then starts at the source's texture position.
                    TransformCopy->UScale = Transform->UScale;
                    TransformCopy->VScale = Transform->VScale;
                    TransformCopy->UOffset = Transform->UOffset;
                    TransformCopy->VOffset = Transform->VOffset;
                    // Index 0 exists in both arrays, because FirstScaleTransform returns null when
                    // either is empty.
                    Modern->CoordinateSets[0].Transforms[0] = TransformCopy;
                }
            }
    }
    // This runs after the values, palette and transform are in place, so the hook sees the
    // finished material.
    Copy->AfterLoad();
    // Emptying first makes the copy skin 0 and the only one: an actor with three skins ends up
    // with one.
    EmptySkins(Actor);
    AddSkin(Actor, Copy);
}

// ---------------------------------------------------------------------------
// Actor operations.

UObject* GetSkinSafe(AActor* Actor, int32_t Index)
{
    if (!Actor || Index < 0 || Index >= Actor->GetSkinCount())
        return nullptr;
    return Actor->GetSkin(Index);
}

void EmptySkins(AActor* Actor)
{
    if (!Actor)
        return;
    Actor->msVisual.Skins.Empty();
    Actor->NoteChange();
}

void AddSkin(AActor* Actor, UObject* Material)
{
    if (!Actor)
        return;
    Actor->msVisual.Skins.AddItem(Material);
    Actor->NoteChange();
}

void AddSkinSlots(AActor* Actor, int32_t Count)
{
    if (!Actor || Count <= 0)
        return;
    // The slots are added behind the existing skins: 2 skins and a Count of 3 make 5. Unlike
    // AddSkin, this notes no change on the actor.
    Actor->msVisual.Skins.AddZeroed(Count);
}

void SetActorHidden(AActor* Actor, bool Hidden)
{
    if (!Actor)
        return;
    if (Hidden)
        Actor->ActorFlags |= AF_Hidden;
    else
        Actor->ActorFlags &= ~AF_Hidden;
    Actor->NoteChange();
}

void SetActorDrawType(AActor* Actor, uint8_t DrawType)
{
    if (!Actor)
        return;
    Actor->msVisual.DrawType = DrawType;
    Actor->NoteChange();
}

void SetActorStaticMesh(AActor* Actor, UObject* Mesh)
{
    if (!Actor)
        return;
    Actor->msVisual.StaticMesh = Mesh;
    Actor->NoteChange();
}

void SetActorDrawScale(AActor* Actor, float Scale)
{
    if (Actor)
        Actor->msDisplay.DrawScale = Scale;
}

void SetActorDrawScale3D(AActor* Actor, const FVector& Scale)
{
    if (Actor)
        Actor->msDisplay.DrawScale3D = Scale;
}

// Flag is a bit mask and the other bits keep their values: clearing DF_HudRender (0x8) in 0xC
// leaves 0x4, so the actor still carries DF_HudActor.
void SetActorDisplayFlag(AActor* Actor, uint32_t Flag, bool On)
{
    if (!Actor)
        return;
    if (On)
        Actor->msDisplay.DisplayFlags |= Flag;
    else
        Actor->msDisplay.DisplayFlags &= ~Flag;
}

void NoteHudActorMoved(AActor* Actor)
{
    if (Actor)
        Actor->NoteChange();
}

// ---------------------------------------------------------------------------
// Materials.

UObject* FirstMeshMaterial(AActor* Actor)
{
    // A null actor, an object that is no static mesh and a mesh with an empty material list all
    // end in null.
    UStaticMesh* Mesh = Actor ? CastToStaticMesh(Actor->GetStaticMesh()) : nullptr;
    return Mesh && Mesh->Materials.Num() ? Mesh->Materials[0].Material : nullptr;
}

UObject* SkinOrMeshMaterial(AActor* Actor)
{
    // The material returned may be shared with other actors unless MakePrivateMaterial has run on
    // this one.
    UObject* Skin = GetSkinSafe(Actor, 0);
    return Skin ? Skin : FirstMeshMaterial(Actor);
}

USimpleScale2D* CastToSimpleScale2D(UObject* Object)
{
    return Cast<USimpleScale2D>(Object);
}

USimpleScale2D* FirstScaleTransform(UObject* Material)
{
    auto* Basic = Cast<UBasicModernMaterial>(Material);
    // The tests run from the outside in, so neither index 0 is read from an empty array. A modern
    // material that isn't a basic one gives null as well, which makes MakePrivateMaterial leave
    // its transforms shared.
    if (!Basic || !Basic->CoordinateSets.Num() || !Basic->CoordinateSets[0].Transforms.Num())
        return nullptr;
    return CastToSimpleScale2D(Basic->CoordinateSets[0].Transforms[0]);
}

void SetMaterialColour(UObject* Material, FColor Colour)
{
    if (auto* Basic = Cast<UBasicModernMaterial>(Material))
        Basic->DiffuseColor = Colour;
}

void SetMaterialOpacity(UObject* Material, float Opacity)
{
    // The value is stored as given, with no clamping here.
    if (auto* Translucent = Cast<UTranspBasicModernMaterial>(Material))
        Translucent->Opacity = Opacity;
}
