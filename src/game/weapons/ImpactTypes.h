#pragma once
// Impact types: the classes a weapon names for its hits. The impact manager
// never spawns one to mark a hit; it asks the type's default object which
// decal material suits the surface and which spark or debris effect to
// spawn. The same classes serve as the pooled decals themselves: each is a
// projector with the decal fields the manager keeps (in use, level, the
// incidence it was placed at, its size per level).

#include "engine/Projector.h"
#include "game/weapons/BulletImpact.h"
#include "game/weapons/DecalPool.h"

#include <cstdint>

class UClass;

// ASImpactEffectBase::DecalFlags.
inline constexpr uint32_t DecalFlag_InUse = 0x1;

class ASImpactEffectBase : public AProjector
{
    MG_DECLARE_CLASS(ASImpactEffectBase, AProjector, u"SImpactEffectBase")

public:
    ASImpactEffectBase() = default;
    static void StaticConstructor(UObject* DefaultObject);

    // Loads the material for a surface kind into a pooled decal; false
    // leaves no decal. The base has none.
    virtual bool PrepareDecal(uint32_t SurfaceKind, AActor* Decal);
    // The spark or debris effect for a surface kind, the effect pointing
    // along Direction; none in the base.
    virtual UClass* GetEffectClass(uint32_t SurfaceKind, const FVector& Direction);

    UObject* ImpactSound = nullptr;
    uint8_t ImpactSoundByte = 0; // the material kind of the last hit
    uint32_t DecalFlags = 0;
    float DecalScale = 1.0f; // the incidence cosine the decal was placed at
    int32_t DecalLevel = 0;
    float DecalSizes[DecalMaxLevel + 1] = {};
};

class AImpactEffectBullet : public ASImpactEffectBase
{
    MG_DECLARE_CLASS(AImpactEffectBullet, ASImpactEffectBase, u"ImpactEffectBullet")

public:
    AImpactEffectBullet() = default;
    static void StaticConstructor(UObject* DefaultObject);

    bool PrepareDecal(uint32_t SurfaceKind, AActor* Decal) override;
    UClass* GetEffectClass(uint32_t SurfaceKind, const FVector& Direction) override;

    UObject* DecalMaterials[BulletDecalGroupCount] = {};
    UClass* EffectClasses[BulletEffectClassCount] = {};
};

// What a decal projector is given for a material: the flag word's bit 0 set
// and the blend byte cleared whatever the material; then a bitmap material
// alone as the image, or a basic modern material's three textures (diffuse,
// specular mask, normal map) and its two normal factors as the colour scale
// and brightness. True when the material was one of the two kinds.
bool LoadDecalMaterial(AProjector* Decal, UObject* Material);
