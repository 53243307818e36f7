#pragma once
// The guns' demo values: the range, damages, clip and full load the two
// hand-held guns start with when no game package gives its own defaults
// (a package's defaults, loaded after the class is built, replace them).
// They are the project's own choices for its demo content, kept here only.

#include <cstdint>

class AImpactEffectBullet;
class AMGXWeapon;

struct FDemoGunValues
{
    float Range = 0.0f;      // fRange: the length of a shot trace
    int32_t Damage = 0;      // iDamage: the server trace's damage
    int32_t HitDamage = 0;   // iHitDamage: a reported hit's damage (the rifle's every shot)
    uint8_t DamageType = 0;  // DamageType
    int32_t ClipSize = 0;    // the rifle's iClipSize (0: no clip)
    int32_t FullLoad = 0;    // the rifle's iMaxAmmo: the clip plus the reserve
};

// The mercenaries' rifle: five hits of 20 take a pawn's 100 health; a clip
// of 30 and a reserve of 90.
inline constexpr FDemoGunValues DemoRifleValues{6000.0f, 20, 20, 1, 30, 120};
// The spies' gun: it locks targets within its range; its stun hit is light.
inline constexpr FDemoGunValues DemoSpyGunValues{3000.0f, 10, 10, 0, 0, 0};

// Writes the shared fields into a gun's default object.
void ApplyDemoGunValues(AMGXWeapon* Defaults, const FDemoGunValues& Values);

// The bullet impact type the rifle names: its decal sizes per merge level
// (a hit's mark grows by a level each time another lands close), and the
// demo decal materials, textures of the build's BulletDecals package.
inline constexpr float DemoBulletDecalSizes[5] = {6.0f, 9.0f, 12.0f, 15.0f, 18.0f};
inline constexpr const char16_t* DemoBulletDecalStone = u"BulletDecals.Bullet.Hole_Stone";
inline constexpr const char16_t* DemoBulletDecalDark = u"BulletDecals.Bullet.Hole_Dark";

// Fills the bullet impact type's decal materials from the demo package when
// no game package gave it any (the package loaded on first use; tried once
// a run, so a missing package costs one quiet look-up). The loaded textures
// stay in memory: the type's defaults hold them for every later hit.
void GiveDemoBulletDecals(AImpactEffectBullet* Defaults);
