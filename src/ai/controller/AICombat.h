#pragma once
// The AI's combat tick: every frame before the locomotion, the order's
// action becomes timed requests to the pawn's inventory (fire, launch,
// reload, torch and vision) and the controller's request bits (grab,
// sprint, rotative attack).

#include "core/math/Rotator.h"
#include "core/math/Vector.h"

#include <cstdint>

class AActor;
class AAIController;
struct FAILaunchSettings;

// Inventory requests of the AI's weapon use.
namespace AIUse
{
inline constexpr uint32_t Fire = 0x1;
inline constexpr uint32_t TorchToggle = 0x2;
inline constexpr uint32_t Launch = 0x4;
inline constexpr uint32_t MotionVision = 0x8;
inline constexpr uint32_t EmfVision = 0x10;
inline constexpr uint32_t Ready = 0x80;
inline constexpr uint32_t SwitchToGun = 0x100;
} // namespace AIUse

// What one combat tick asks of the inventory: the request bits and the
// value (a launch's speed / 100).
struct FAIWeaponRequest
{
    uint32_t Bits = 0;
    float Value = 0.0f;
};

// What the mercenary's judgement knows of its arms: the held weapon's
// magazine fill and ammunition-reserve fraction (0 without a weapon) and the
// frag grenades it carries (0 without a launcher or without a weapon).
struct FAIWeaponState
{
    float ClipFill = 0.0f;
    float AmmoFill = 0.0f;
    int32_t GrenadeCount = 0;
    int32_t Busy = 0; // the current item is in an action or reloading
};

// The inventory's side of the AI's weapon use: the pawn's inventory
// manager, its current item, the held weapon and the carried torch. None is
// installed until the inventory exists; the combat tick then asks nobody:
// nothing is carried out, there is no current item, the weapon's range is
// 0 and the torch keeps its level.
class FAIInventorySide
{
public:
    virtual ~FAIInventorySide() = default;
    // Carries out what it can of the requests; the bits carried out.
    virtual uint32_t Use(AAIController& Controller, const FAIWeaponRequest& Request) = 0;
    // The current item exists and is not busy.
    virtual bool CurrentItemIdle(AAIController& Controller) = 0;
    // The current item asks to be readied (reloaded).
    virtual bool CurrentItemNeedsReadying(AAIController& Controller) = 0;
    // The held weapon's range in units.
    virtual float HeldWeaponRange(AAIController& Controller) = 0;
    // Whether the torch shines now; one step of dimming or brightening it.
    virtual bool TorchShines(AActor& Torch) = 0;
    virtual void DimTorch(AActor& Torch) = 0;
    virtual void BrightenTorch(AActor& Torch) = 0;
    // The launcher's and its grenade's settings for planning a throw; false
    // when the pawn carries no launcher.
    virtual bool LaunchSettings(AAIController& Controller, FAILaunchSettings& Out) = 0;
    // The weapon state the knowledge base publishes at each synchronisation.
    virtual FAIWeaponState WeaponState(AAIController& Controller) = 0;
    // Where the held gun's muzzle is and which way it points, when the gun
    // hangs on a posed body (it then lags the eye while the body turns);
    // false otherwise: the aim is the eye's.
    virtual bool HeldGunMuzzle(AAIController& /*Controller*/, FVector& /*Origin*/, FRotator& /*Rotation*/)
    {
        return false;
    }
    // The held weapon's time between shots in seconds (0 without one).
    virtual float HeldWeaponShotInterval(AAIController& /*Controller*/) { return 0.0f; }
};
extern FAIInventorySide* GAIInventorySide;

// One combat tick; returns what it asked of the inventory.
FAIWeaponRequest CombatTick(AAIController& Controller);
