/*
 * Turns a surface kind and a direction into positions in fixed tables, then uses those positions
 * to read an object's array members by name. A position of -1 passes through the lookup and comes
 * out as null, so callers need no separate test for a kind without a decal. The hit functions at
 * the end read the kinds and the material from a surface object, also by member name.
 */
#include "game/weapons/BulletImpact.h"

#include "engine/actor/ScriptMembers.h"
#include "object/objects/Class.h"
#include "object/objects/Property.h"
#include "render_base/materials/Material.h"

#include <cstring>

namespace
{
// Decal group by surface kind 0..30 (-1: none).
constexpr int8_t DecalGroups[31] = {5, 2, 4, 3, 6, 7, 8, 0, 0, -1, -1, -1, 1, 1, -1, 2,
                                    -1, 5, -1, -1, 2, -1, 5, 4, 6, 7, 8, 8, 2, 2, 2};
// Effect position by surface kind for the kinds that ignore the direction.
constexpr int8_t EffectPositions[31] = {-1, -1, 10, 9,  13, 11, 12, 17, 17, 16, 16, 5,  15, 15, 24, 14,
                                        24, -1, 18, 5,  20, 5,  21, 22, 23, 25, 26, 27, 28, 29, 30};

enum EOrientation
{
    Up,
    Wall,
    Down,
};

EOrientation OrientationOf(const FVector& Direction)
{
    // Direction must be unit length for the limits to mean 45 degrees from vertical: Z = 0.8 is
    // Up, while Z = 0.7071 exactly is still Wall.
    const float D = Direction.Z;
    if (D > 0.7071f)
        return Up;
    if (D < -0.7071f)
        return Down;
    return Wall;
}

} // namespace

UObject* ObjectArrayElement(UObject* Object, const char16_t* Name, int32_t Index)
{
    auto* Property = Object ? Cast<UObjectProperty>(FindNamedProperty(Object->GetClass(), Name)) : nullptr;
    // The -1 that BulletDecalGroup gives for a kind without a decal is turned away here, before it
    // can become a negative offset.
    if (!Property || Index < 0 || Index >= Property->ElementCount)
        return nullptr;
    UObject* Value = nullptr;
    const uint8_t* At = Property->ElementIn(reinterpret_cast<uint8_t*>(Object)) + Index * Property->ElementBytes;
    // The element is raw memory inside the object, so its pointer is copied out bytewise rather
    // than read through a cast.
    std::memcpy(&Value, At, sizeof(Value));
    return Value;
}

int32_t BulletDecalGroup(uint32_t SurfaceKind)
{
    // The parameter is unsigned, so a negative kind arrives as a huge number and also gets -1.
    return SurfaceKind < 31 ? DecalGroups[SurfaceKind] : -1;
}

int32_t BulletEffectPosition(uint32_t SurfaceKind, const FVector& Direction)
{
    if (SurfaceKind >= 31)
        return BulletDefaultEffect;
    const EOrientation Orientation = OrientationOf(Direction);
    // Kinds 0, 1 and 17 hold -1 in EffectPositions and must be handled before the default case.
    // Kind 17 with Z = -0.9 gives 0; kind 2 gives 10 whatever the direction.
    switch (SurfaceKind)
    {
    case 0:
        return Orientation == Down ? 3 : Orientation == Up ? 4 : BulletDefaultEffect;
    case 1:
        return Orientation == Down ? 6 : Orientation == Up ? 7 : 8;
    case 17:
        return Orientation == Down ? 0 : Orientation == Up ? 1 : 2;
    default:
        return EffectPositions[SurfaceKind];
    }
}

EBulletDecal ClassifyBulletDecal(uint32_t SurfaceKind, UObject* GroupMaterial)
{
    // Tested before the material, so a kind without a group answers NoGroup even when a material
    // is passed in.
    if (BulletDecalGroup(SurfaceKind) < 0)
        return EBulletDecal::NoGroup;
    return ClassifyDecalMaterial(GroupMaterial);
}

EBulletDecal ClassifyDecalMaterial(UObject* Material)
{
    if (ScriptMembers::IsOfClassNamed(Material, FName(u"BitmapMaterial")))
        return EBulletDecal::Bitmap;
    if (ScriptMembers::IsOfClassNamed(Material, FName(u"BasicModernMaterial")))
        return EBulletDecal::ModernMaterial;
    return EBulletDecal::NoMaterial;
}

UObject* BulletDecalMaterial(UObject* ImpactType, uint32_t SurfaceKind)
{
    return ObjectArrayElement(ImpactType, u"DecalMaterials", BulletDecalGroup(SurfaceKind));
}

UClass* BulletEffectClass(UObject* ImpactType, uint32_t SurfaceKind, const FVector& Direction)
{
    return Cast<UClass>(ObjectArrayElement(ImpactType, u"EffectClasses", BulletEffectPosition(SurfaceKind, Direction)));
}

namespace
{
uint8_t ByteMemberOr0(UObject* Object, const char16_t* Name)
{
    // A missing member and a stored 0 look the same to the caller, and 0 is a real surface kind
    // with decal group 5.
    const uint8_t* Value = ScriptMembers::MemberOf<UByteProperty, uint8_t>(Object, Name);
    return Value ? *Value : 0;
}
} // namespace

UMaterial* HitMaterial(UObject* Surface)
{
    if (!Surface)
        return nullptr;
    // An existing Material member decides the answer even when its reference is empty; the surface
    // itself is tried only when it has no such member.
    if (UObject** Member = ScriptMembers::ObjectMember(Surface, u"Material"))
        return Cast<UMaterial>(*Member);
    return Cast<UMaterial>(Surface);
}

uint8_t HitSurfaceKind(UObject* Surface)
{
    return ByteMemberOr0(Surface, u"SurfaceType");
}

uint8_t HitMaterialKind(UObject* Surface)
{
    UObject** Member = ScriptMembers::ObjectMember(Surface, u"Material");
    return ByteMemberOr0(Member ? *Member : nullptr, u"MaterialType");
}
