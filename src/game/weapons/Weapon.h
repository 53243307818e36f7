#pragma once
// The inventory item base and the hand-held gun base (package MGXInventory).
// A gun keeps a small state byte that the server chooses and every machine
// applies, swaps its skins for an override skin and back, and counts the
// shots the server accepted so that other machines replay their effects.
// The fire protocols and hit resolution build on WeaponShot.h.

#include "engine/actor/Actor.h"
#include "game/weapons/WeaponShot.h"
#include "object/objects/NativeTables.h"

#include <cstdint>

class APawn;

// AMGXWeapon::WeaponFlags.
inline constexpr uint32_t WeaponFlag_StateRequested = 0x1;
inline constexpr uint32_t WeaponFlag_SkinsRestored = 0x2;
inline constexpr uint32_t WeaponFlag_SkinOverridden = 0x4;
// AMGXWeapon::FireFlags.
inline constexpr uint32_t FireFlag_Firing = 0x1;

inline constexpr int32_t MaxWeaponSkins = 16;

class AInventoryItem : public AActor
{
    MG_DECLARE_CLASS(AInventoryItem, AActor, u"InventoryItem")

public:
    AInventoryItem() = default;
    static void StaticConstructor(UObject* DefaultObject);

    AActor* InventoryManager = nullptr; // the owning inventory manager; replicated
    int32_t ItemWord = 0;
};

class AMGXWeapon : public AInventoryItem
{
    MG_DECLARE_CLASS(AMGXWeapon, AInventoryItem, u"MGXWeapon")

public:
    AMGXWeapon() = default;
    static void StaticConstructor(UObject* DefaultObject);

    // Both effect counters start at 0.
    void ResetEffectCounts();
    // The server's state byte.
    void ServerChangeState(uint8_t NewState) { serverState = NewState; }
    // Applies the server's state when it differs from the last applied one;
    // state 0 clears the request bit and restores the gun's skins.
    bool ApplyReplicatedState();
    // Once: writes the override skin into the gun's skin entries.
    void ApplyOverrideSkin();
    // Unless overridden: the gun's own skins back into its skin entries.
    void RestoreWeaponSkins();
    // Inserts empty entries at the front of the skin list when it holds
    // fewer than the gun's skin count.
    void ReserveWeaponSkins();
    // The server accepted one reported shot.
    void CountServerShot() { ++iServerEffectCount; }
    // Whether shots were counted that this machine has not shown yet; one
    // replay catches up any number of them.
    bool HasUnplayedShots() const { return iServerEffectCount > iLocalEffectCount; }
    // Marks every counted shot as shown and, with an owner pawn, grows the
    // spread by one shot.
    void MarkShotPlayed();

    // The spread fields as one record.
    FWeaponSpread GetSpread() const;
    void SetSpread(const FWeaponSpread& Spread);

    UObject* OverrideSkin = nullptr;
    APawn* OwnerPawn = nullptr;
    uint8_t LastHoldMode = 0;
    float fLastFireTime = 0.0f;
    float fFireInterval = 0.0f;
    float fRange = 0.0f;
    int32_t iHitDamage = 0;
    uint8_t DamageType = 0;
    float fReloadPressTime = 0.0f;
    UClass* MuzzleFlashClass = nullptr;
    UObject* FireSound = nullptr;
    UObject* DryFireSound = nullptr;
    UObject* WeaponSkins[MaxWeaponSkins] = {};
    int32_t NumWeaponSkins = 0;
    uint32_t WeaponFlags = 0;
    float fSpreadFloor = 0.0f;
    float fSpread = 0.0f;
    float fSpreadPerShot = 0.0f;
    float fSpreadDecayRate = 0.0f;
    float fSpreadYaw = 0.0f;
    float fSpreadPitch = 0.0f;
    float fSpreadFullRange = 0.0f;
    float fSpreadRecoveryDelay = 0.0f;
    uint8_t serverState = 0;
    uint8_t clientState = 0;
    int32_t ImpactType = 0;
    AActor* MuzzleFlash = nullptr;
    float fMuzzleFlashTime = 0.0f;
    UObject* DamageCurve = nullptr;
    int32_t iDamage = 0;
    uint32_t FireFlags = 0;
    int32_t iLocalEffectCount = 0;
    int32_t iServerEffectCount = 0;

private:
    // The skin count within 0..16 and within the skin list.
    int32_t UsableSkinCount() const;
};

const FNativeFunctionRow* GetWeaponNativeRows(int32_t& Count);
