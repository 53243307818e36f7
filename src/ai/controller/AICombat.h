#pragma once
// The AI's combat tick: every frame before the locomotion, the order's
// action becomes timed requests to the pawn's inventory (fire, launch,
// reload, torch and vision) and the controller's request bits (grab,
// sprint, rotative attack).

#include <cstdint>

class AAIController;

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

// The inventory's side of the AI's weapon use: carries out what it can of
// the requests and answers the bits it carried out. None is installed until
// the inventory exists; the requests are then carried out by nobody.
using FAIWeaponUse = uint32_t (*)(AAIController& Controller, const FAIWeaponRequest& Request);
extern FAIWeaponUse GAIWeaponUse;

// One combat tick; returns what it asked of the inventory.
FAIWeaponRequest CombatTick(AAIController& Controller);
