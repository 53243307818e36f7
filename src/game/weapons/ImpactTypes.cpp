/*
 * Declares the impact types' fields to script and answers, for a surface kind, which material a
 * decal gets and which effect class is spawned. The base type carries the decal fields and answers
 * no to both questions; the bullet type looks each answer up in its own tables. LoadDecalMaterial
 * writes a chosen material into a projector, and its answer decides whether the decal is used.
 */
#include "game/weapons/ImpactTypes.h"

#include "game/weapons/DemoGunValues.h"
#include "object/objects/Class.h"
#include "object/objects/Property.h"
#include "render_base/materials/Material.h"
#include "render_base/materials/ModernMaterial.h"

MG_IMPLEMENT_CLASS(ASImpactEffectBase)
MG_IMPLEMENT_CLASS(AImpactEffectBullet)

void ASImpactEffectBase::StaticConstructor(UObject* Defaults)
{
    UClass* Class = Defaults->GetClass();
    if (auto* Sound = DeclareProperty<UObjectProperty>(Class, u"ImpactSound",
                                                       NativeMemberOffset(Defaults, &ASImpactEffectBase::ImpactSound)))
        Sound->ObjectClass = UObject::StaticClass();
    DeclareProperty<UByteProperty>(Class, u"ImpactSoundByte",
                                   NativeMemberOffset(Defaults, &ASImpactEffectBase::ImpactSoundByte));
    // Script sees a bool, but it is stored as one bit of the DecalFlags word; the mask says which
    // bit is read and written.
    if (auto* InUse = DeclareProperty<UBoolProperty>(Class, u"bDecalInUse",
                                                     NativeMemberOffset(Defaults, &ASImpactEffectBase::DecalFlags)))
        InUse->Mask = DecalFlag_InUse;
    DeclareProperty<UFloatProperty>(Class, u"DecalScale", NativeMemberOffset(Defaults, &ASImpactEffectBase::DecalScale));
    DeclareProperty<UIntProperty>(Class, u"DecalLevel", NativeMemberOffset(Defaults, &ASImpactEffectBase::DecalLevel));
    if (auto* Sizes = DeclareProperty<UFloatProperty>(Class, u"DecalSizes",
                                                      NativeMemberOffset(Defaults, &ASImpactEffectBase::DecalSizes)))
        Sizes->ElementCount = DecalMaxLevel + 1;
}

bool ASImpactEffectBase::PrepareDecal(uint32_t, AActor*)
{
    return false;
}

UClass* ASImpactEffectBase::GetEffectClass(uint32_t, const FVector&)
{
    return nullptr;
}

void AImpactEffectBullet::StaticConstructor(UObject* Defaults)
{
    UClass* Class = Defaults->GetClass();
    if (auto* Materials = DeclareProperty<UObjectProperty>(
            Class, u"DecalMaterials", NativeMemberOffset(Defaults, &AImpactEffectBullet::DecalMaterials)))
    {
        // The tables hold plain object references, so the kind of material is not checked here but
        // when LoadDecalMaterial classifies it.
        Materials->ObjectClass = UObject::StaticClass();
        Materials->ElementCount = BulletDecalGroupCount;
    }
    if (auto* Effects = DeclareProperty<UObjectProperty>(
            Class, u"EffectClasses", NativeMemberOffset(Defaults, &AImpactEffectBullet::EffectClasses)))
    {
        Effects->ObjectClass = UClass::StaticClass();
        Effects->ElementCount = BulletEffectClassCount;
    }
    // The demo's mark sizes until a game package gives its own.
    auto* Bullet = static_cast<AImpactEffectBullet*>(Defaults);
    // One size for each level from 0 up to and including DecalMaxLevel, which matches the element
    // count the base class declares.
    for (int32_t Level = 0; Level <= DecalMaxLevel; ++Level)
        Bullet->DecalSizes[Level] = DemoBulletDecalSizes[Level];
}

bool AImpactEffectBullet::PrepareDecal(uint32_t SurfaceKind, AActor* Decal)
{
    // A surface that takes no mark has a negative group and must be turned away before it is used
    // as an index into DecalMaterials.
    const int32_t Group = BulletDecalGroup(SurfaceKind);
    auto* Projector = Cast<AProjector>(Decal);
    if (Group < 0 || !Projector)
        return false;
    return LoadDecalMaterial(Projector, DecalMaterials[Group]);
}

UClass* AImpactEffectBullet::GetEffectClass(uint32_t SurfaceKind, const FVector& Direction)
{
    // The position is not checked here: BulletEffectPosition has to answer within EffectClasses.
    // An entry may be null, which means no effect for that surface.
    return EffectClasses[BulletEffectPosition(SurfaceKind, Direction)];
}

bool LoadDecalMaterial(AProjector* Decal, UObject* Material)
{
    if (!Decal)
        return false;
    FProjectorMaterialSet& Set = Decal->MaterialSet;
    // Sets one bit and keeps the others, so flags the projector already had survive.
    Set.RenderFlags |= 1u;
    Decal->BlendKind = 0;
    // A material of another kind answers false with only the two flags written.
    switch (ClassifyDecalMaterial(Material))
    {
    case EBulletDecal::Bitmap:
        Set.ProjectedMaterial = Material;
        // A pooled projector may still hold the textures of an earlier modern material, so a plain
        // bitmap clears the other two slots and both factors.
        Set.SecondTexture = nullptr;
        Set.ThirdTexture = nullptr;
        Set.ColorScale = 0.0f;
        Set.Brightness = 0.0f;
        return true;
    case EBulletDecal::ModernMaterial:
        // The cast is tested separately from the classification; if it fails, the images already
        // in the set are left alone and the caller gets false.
        if (UBasicModernMaterial* Modern = CastToBasicModernMaterial(Material))
        {
            Set.ProjectedMaterial = Modern->DiffuseSlot.Texture;
            Set.SecondTexture = Modern->SpecularMaskSlot.Texture;
            Set.ThirdTexture = Modern->NormalMapSlot.Texture;
            Set.ColorScale = Modern->NormalFactorA;
            Set.Brightness = Modern->NormalFactorB;
            return true;
        }
        return false;
    default:
        return false;
    }
}
