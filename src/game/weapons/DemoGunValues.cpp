#include "game/weapons/DemoGunValues.h"

#include "game/weapons/Weapon.h"

void ApplyDemoGunValues(AMGXWeapon* Defaults, const FDemoGunValues& Values)
{
    if (!Defaults)
        return;
    Defaults->fRange = Values.Range;
    Defaults->iDamage = Values.Damage;
    Defaults->iHitDamage = Values.HitDamage;
    Defaults->DamageType = Values.DamageType;
}
