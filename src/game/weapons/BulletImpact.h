#pragma once
// How a bullet hit picks its decal and its spark or debris effect: the
// surface kind (0..30) that the level's material carries selects a decal
// group and an effect entry; three kinds also choose by whether the effect
// points up, sideways or down. The tables themselves are the impact type's
// default properties.

#include "core/math/Vector.h"

#include <cstdint>

class UClass;
class UMaterial;
class UObject;

inline constexpr int32_t BulletDecalGroupCount = 9;
inline constexpr int32_t BulletEffectClassCount = 31;
// The position of the default effect (kind 0 on a wall, unknown kinds).
inline constexpr int32_t BulletDefaultEffect = 5;

// The decal group of a surface kind, or -1 for a kind without a decal.
int32_t BulletDecalGroup(uint32_t SurfaceKind);
// The position in the effect table for a kind and the effect's direction:
// up above 0.7071 of z, down below -0.7071, a wall otherwise.
int32_t BulletEffectPosition(uint32_t SurfaceKind, const FVector& Direction);

// What a pooled decal is given for a surface kind.
enum class EBulletDecal : uint8_t
{
    NoGroup,     // the kind has no decal: the decal is left untouched
    NoMaterial,  // the group's material is missing or of another kind (flags set, false)
    Bitmap,      // a bitmap material: the texture alone
    ModernMaterial, // a basic modern material: its three references and two values
};
// The impact type's answer for the material of the kind's group (its
// DecalMaterials entry), by the material's class.
EBulletDecal ClassifyBulletDecal(uint32_t SurfaceKind, UObject* GroupMaterial);
// The same for a material alone (never NoGroup).
EBulletDecal ClassifyDecalMaterial(UObject* Material);

// The impact type's two questions answered from its default object's tables
// (its DecalMaterials and EffectClasses members): the material of the kind's
// group (none without one) and the effect class (none without one).
UObject* BulletDecalMaterial(UObject* ImpactType, uint32_t SurfaceKind);
UClass* BulletEffectClass(UObject* ImpactType, uint32_t SurfaceKind, const FVector& Direction);

// What a shot's contact record says about the surface it met: the surface
// object (the contact's material record) carries the surface kind and the
// material, whose class carries the material kind. A surface object that is
// itself a material stands for its own material. Missing members read as 0 /
// none.
uint8_t HitSurfaceKind(UObject* Surface);
uint8_t HitMaterialKind(UObject* Surface);
UMaterial* HitMaterial(UObject* Surface);

// Element Index of the object's static object-array member Name; none when
// the member is missing or the index outside it.
UObject* ObjectArrayElement(UObject* Object, const char16_t* Name, int32_t Index);
