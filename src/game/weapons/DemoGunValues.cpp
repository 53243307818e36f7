/*
 * Fills in the demo defaults of the guns and of the bullet impact type, writing straight into the
 * default objects passed in.
 */
#include "game/weapons/DemoGunValues.h"

#include "game/weapons/ImpactTypes.h"
#include "game/weapons/Weapon.h"
#include "object/packages/ObjectLoad.h"
#include "render_base/materials/Texture.h"

void ApplyDemoGunValues(AMGXWeapon* Defaults, const FDemoGunValues& Values)
{
    if (!Defaults)
        return;
    // Clip size and full load are not written here, since they belong to the rifle alone.
    Defaults->fRange = Values.Range;
    Defaults->iDamage = Values.Damage;
    Defaults->iHitDamage = Values.HitDamage;
    Defaults->DamageType = Values.DamageType;
}

void GiveDemoBulletDecals(AImpactEffectBullet* Defaults)
{
    static bool bTried = false;
    // A null Defaults returns before bTried is set, so it does not use up the single attempt.
    if (!Defaults || bTried)
        return;
    for (UObject* Material : Defaults->DecalMaterials)
        if (Material)
            return; // a game package's own materials
    bTried = true;
    // A texture that is not found stays null, and its groups are then filled with null.
    const auto Load = [](const char16_t* Path)
    {
        UObject* Texture = UObject::LoadObjectByPath(UTexture::StaticClass(), nullptr, Path, nullptr, LOAD_Quiet);
        if (Texture)
            Texture->SetFlags(OF_Native);
        return Texture;
    };
    UObject* Stone = Load(DemoBulletDecalStone);
    UObject* Dark = Load(DemoBulletDecalDark);
    // Group 5 holds surface kind 0, the kind of every plain demo surface.
    for (int32_t Group = 0; Group < BulletDecalGroupCount; ++Group)
        Defaults->DecalMaterials[Group] = Group == 5 ? Stone : Dark;
}
