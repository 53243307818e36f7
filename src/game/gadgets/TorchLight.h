#pragma once
// Torch lights: dynamic spot lights a player switches on and off. The base
// torch is an inventory gadget; the weapon torch rides the gun's torch bone
// and its brightness gauge is turned up and down; the drone torch rides in
// front of a drone. The owning client decides on/off and tells the server,
// which announces it and replicates it to everybody else. A beam listener
// follows each weapon torch so the local player notices a beam on him.

#include "game/weapons/Gadget.h"

#include <cstdint>

class AMGXWeapon;
class ATorchLightSound;

// ATorchLight::TorchFlags.
inline constexpr uint32_t TorchFlag_InUse = 0x1;
inline constexpr uint32_t TorchFlag_InUseApplied = 0x2;
// Bit 0 of the light's flag word: the light is shown to its owner.
inline constexpr uint32_t TorchLightFlag_OwnerVisible = 0x1;
// The actor flag the torches set when they begin play.
inline constexpr uint32_t TorchActorFlag_Begun = 0x200;
// A dim step sends the server an update after the gauge fell by more than
// this since the last one; a brighten step after it rose by more than the other.
inline constexpr float TorchDimSendStep = 20.0f;
inline constexpr float TorchBrightenSendStep = 10.0f;
// The weapon torch is a gadget of the selection wheel. Once chosen, its
// owner switches it with gadget button 0x40, the one the inventory reports
// only when it goes down: a held key switches it once, not every frame.
inline constexpr uint8_t WeaponTorchButtonMask = 0x40;
// The weapon torch's brightness as the game sets it up: the light's power
// (its beam's reach) at gauge 0 and 100, the gauge it starts at, the step a
// frame of the dim or brighten key moves it, and the beam's diameter.
struct FWeaponTorchSetup
{
    float PowerAtMin = 300.0f;
    float PowerAtMax = 1200.0f;
    float Gauge = 50.0f;
    float GaugeStep = 2.0f;
    float Diameter = 40.0f;
};
inline constexpr FWeaponTorchSetup WeaponTorchDemoSetup{};
// The drone torch rides this far in front of its drone.
inline constexpr float DroneTorchOffset = 15.0f;

class ATorchLight : public AGadget
{
    MG_DECLARE_CLASS(ATorchLight, AGadget, u"TorchLight")

public:
    ATorchLight() = default;
    static void StaticConstructor(UObject* DefaultObject);

    bool IsActive() override { return (TorchFlags & TorchFlag_InUse) != 0; }
    // Writes the state at once and asks the server for it.
    virtual void SetOn(bool bOn);
    // The level's frame step after the camera (placement of the subclasses).
    virtual void UpdateAfterCamera() {}

    // The natives' bodies.
    void TorchPostNetBeginPlay();
    void ServerUseTorchLight(bool bOn);

    // Every connection but the owner's hears of bInUse.
    int32_t* BuildReplicationList(const uint8_t* Recent, int32_t* Cursor, FRepReferenceContext* Context) override;

    UObject* UseSound = nullptr;
    uint32_t TorchFlags = 0;

protected:
    // Light type 0 and the owner-visibility bit cleared.
    void Darken();
    // Whether the local player's gadgets are blocked (every torch of the machine is dark).
    bool LocalGadgetsBlocked() const;
};

class AWeaponTorchLight : public ATorchLight
{
    MG_DECLARE_CLASS(AWeaponTorchLight, ATorchLight, u"WeaponTorchLight")

public:
    AWeaponTorchLight() = default;
    static void StaticConstructor(UObject* DefaultObject);

    void SetOn(bool bOn) override;
    void UpdateAfterCamera() override;
    int32_t OnButtonsPressed(uint8_t Pressed) override;
    int32_t OnButtonsReleased(uint8_t) override { return 0; }
    int32_t Deactivate() override;
    bool AcceptsInput() override;

    // The brightness gauge, while the dim or brighten input is held.
    void DimStep();
    void BrightenStep();

    // The natives' bodies.
    void ServerUpdateTorchParameters(float Diameter, float Power);
    void TorchPostBeginPlay();
    void TorchDestroyed();

    // The light follows the power and diameter; the weapon hears of a change.
    int32_t TickActor(float DeltaSeconds, int32_t TickType) override;
    int32_t* BuildReplicationList(const uint8_t* Recent, int32_t* Cursor, FRepReferenceContext* Context) override;

    AMGXWeapon* pWeapon = nullptr;
    float fPowerAtMin = 0.0f;
    float fPowerAtMax = 0.0f;
    float fLastSentGauge = 0.0f;
    float fGauge = 0.0f;
    float fGaugeStep = 0.0f;
    float fdiameter = 0.0f;
    float fpower = 0.0f;
    ATorchLightSound* TorchSound = nullptr;

private:
    void BlendPower();
};

class ADroneTorchLight : public ATorchLight
{
    MG_DECLARE_CLASS(ADroneTorchLight, ATorchLight, u"DroneTorchLight")

public:
    ADroneTorchLight() = default;
    static void StaticConstructor(UObject* DefaultObject);

    void UpdateAfterCamera() override;
    int32_t* BuildReplicationList(const uint8_t* Recent, int32_t* Cursor, FRepReferenceContext* Context) override;

    AActor* pDrone = nullptr;
};

// Follows a weapon torch's beam for the local player: a beam that falls on
// his pawn sets its exposure and plays the torch sound.
class ATorchLightSound : public AActor
{
    MG_DECLARE_CLASS(ATorchLightSound, AActor, u"TorchLightSound")

public:
    ATorchLightSound() = default;
    static void StaticConstructor(UObject* DefaultObject);

    int32_t TickActor(float DeltaSeconds, int32_t TickType) override;

    float fLastCosine = 0.0f;
    AWeaponTorchLight* Torch = nullptr;
    float fBeamDistance = 0.0f;
};

// The level's per-frame torch step: every torch light of the level is placed.
void UpdateLevelTorchLights(class ULevel* Level);
const FNativeFunctionRow* GetTorchLightNativeRows(int32_t& Count);
