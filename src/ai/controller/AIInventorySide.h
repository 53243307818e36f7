#pragma once
// The mercenary's arms as its AI uses them: the controller's inventory
// manager, the rifle it holds, the frag launcher and the weapon torch. The
// combat tick's requests become the manager's AI commands; the knowledge
// base reads the weapon's fills and the grenades carried from here.

#include "ai/controller/AICombat.h"

class AInventoryManager;

// How long a mercenary's weapon action (a reload) lasts when nothing plays
// it: a computer player's controller runs no animation whose end would
// finish it, so the inventory side ends it after this many seconds.
inline constexpr float AIWeaponActionSeconds = 2.0f;

class FAIGameInventorySide final : public FAIInventorySide
{
public:
    uint32_t Use(AAIController& Controller, const FAIWeaponRequest& Request) override;
    bool CurrentItemIdle(AAIController& Controller) override;
    bool CurrentItemNeedsReadying(AAIController& Controller) override;
    float HeldWeaponRange(AAIController& Controller) override;
    bool TorchShines(AActor& Torch) override;
    void DimTorch(AActor& Torch) override;
    void BrightenTorch(AActor& Torch) override;
    bool LaunchSettings(AAIController& Controller, FAILaunchSettings& Out) override;
    FAIWeaponState WeaponState(AAIController& Controller) override;
    bool HeldGunMuzzle(AAIController& Controller, FVector& Origin, FRotator& Rotation) override;
    float HeldWeaponShotInterval(AAIController& Controller) override;

private:
    // Ends a weapon action that has lasted its time; the manager, or none.
    AInventoryManager* Upkeep(AAIController& Controller);
};

// The one inventory side of the running game, installed with the AI's
// services.
FAIInventorySide& GameInventorySide();
