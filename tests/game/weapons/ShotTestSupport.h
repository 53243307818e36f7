#pragma once
// What the shot tests share: a collision hash in which every registered
// actor is a box, so a level of a few actors needs no geometry, and the gun
// they fire.

#include "game/BoxCollisionHash.h"

#include "game/weapons/Weapon.h"

// Gun held by Shooter: 2000 units of range, 30 damage by its own trace, 40
// for a reported hit, damage type 1.
inline void ArmTestGun(AMGXWeapon& Gun, APawn* Shooter)
{
    Gun.OwnerPawn = Shooter;
    Gun.Instigator = Shooter;
    Gun.fRange = 2000.0f;
    Gun.iDamage = 30;
    Gun.iHitDamage = 40;
    Gun.DamageType = 1;
}
