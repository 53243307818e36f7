#pragma once
// The breakable window: a pane that cracks and breaks on damage, or breaks
// at once when something moves through it (the level's contacts, the
// movement code and the controller's reach-checked request all go through
// ReplicateInteractionTable with the breaker's motion). Breaking swaps in
// the broken mesh, spawns the glass particles (and, when the break has a
// motion, a burst aimed along it), fires the output list and leaves the
// collision.

#include "game/devices/Device.h"

// The break request's interaction event, and the damage events.
inline constexpr int32_t WindowEvent_Break = 51;
inline constexpr int32_t WindowDamage_Break = 2;
inline constexpr int32_t WindowDamage_Crack = 3;
// The damage type whose hits cost iSpecialHitDamage.
inline constexpr uint8_t WindowSpecialDamageType = 4;

class ABreakableWindow : public TDevice<AInterestPoint>
{
    MG_DECLARE_CLASS(ABreakableWindow, AInterestPoint, u"BreakableWindow")

public:
    ABreakableWindow() = default;
    static void StaticConstructor(UObject* DefaultObject);
    MG_DEVICE_TABLES()
    void BindDeviceLists() override;
    void BeginDevice() override;
    int32_t* GetScheduledEventCounter() override { return &iOutputEventCount; }
    int32_t ClearDestroyedNativeReferences() override;

    // Breaks the window along Motion (the breaker's motion; zero: none).
    void ReplicateInteractionTable(const FVector& Motion) override;
    int32_t MapDamageToEvent(int32_t Amount, AActor* Instigator, const FVector& HitLocation, const FVector& Momentum,
                             uint8_t DamageType, int32_t Extra) override;
    bool IsValidDeviceTarget() override;
    // How much the pane stops sound (1 whole, 0 broken).
    float GetPortalOcclusion() const;

    UObject* m_BrokenMesh = nullptr;
    // The break's motion: the burst flies from the pane along it (zero: no burst).
    FVector BreakLocation;
    int32_t iOutputEventCount = 0;
    TArray<FTimedEvent> aOutputBroken;
    int32_t iMaxHealth = 0;
    int32_t iSpecialHitDamage = 0;
    int32_t iHealth = 0;
    // Whether this copy has shown its break (a client's copy may skip the
    // break state and follow the server straight into the broken one).
    uint8_t bBreakShown = 0;
    // The glass spawned by the last break (cleared when they go).
    AActor* m_Particles = nullptr;
    AActor* m_Burst = nullptr;
};

const FNativeFunctionRow* GetBreakableWindowNativeRows(int32_t& Count);
