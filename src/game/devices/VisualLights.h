#pragma once
// The lamp fixtures: a static-mesh actor that shows its on, off or hacked
// mesh with its light level, carries attached lights (the lights whose "on"
// list hears the fixture's "on" output) and can follow a level curve that
// it writes into them. Two variants have their own tables: the unshootable
// fixture (on, off, hacked, repaired) and the alternative one (on, off).
// Emissive material copies, decorations and sounds are not part of this
// build's fixtures.

#include "game/devices/Device.h"

class ALight;

// AttachFlags / VisualFlags / CurveFlags.
inline constexpr int32_t VAF_MoveAttached = 0x1;
inline constexpr int32_t VVF_KeepCurveTime = 0x1;
inline constexpr int32_t VCF_UseCurve = 0x1;
inline constexpr int32_t VCF_DriveAttachedLights = 0x2;

class AVisualLights : public TDevice<AInterestPoint>
{
    MG_DECLARE_CLASS(AVisualLights, AInterestPoint, u"VisualLights")

public:
    AVisualLights() = default;
    // The base has no table of its own (its variants have).
    const FDeviceClassTables& DeviceTables() const override;
    int32_t ClearDestroyedNativeReferences() override;
    void TickScriptAndTimers(float DeltaSeconds) override;

    // The curve and level value of a state; a transition also takes the
    // curve's length (at least half a second) as its duration.
    void SetVisualState(UObject* Curve, int32_t Value, bool bSetDuration);
    // The mesh of a level value (0 off, 1 on, 2 hacked).
    void ShowMesh(UObject* Mesh);
    // Every light whose on list hears one of OnOutputs, once.
    void CollectAttachedActors(const TArray<FTimedEvent>& OnOutputs);
    // The level the fixture shows now (percent).
    float CurrentLevel() const;

    UObject* m_MeshOn = nullptr;
    UObject* m_MeshOff = nullptr;
    UObject* m_MeshHacked = nullptr;
    int32_t AttachFlags = 0;
    TArray<AActor*> m_AttachedActors;
    TArray<FVector> AttachedOffsets;
    UObject* m_CurrentCurve = nullptr;
    float fCurveTime = 0.0f;
    int32_t iVisualValue = 0;
    int32_t VisualFlags = 0;
    UObject* m_CurrentMesh = nullptr;
    uint8_t eAttachMode = 0;
    int32_t CurveFlags = 0;
    float fMeshSwitchLevel = 0.0f;
};

class AVisualLight_Unshootable : public AVisualLights
{
    MG_DECLARE_CLASS(AVisualLight_Unshootable, AVisualLights, u"VisualLight_Unshootable")

public:
    AVisualLight_Unshootable() = default;
    MG_DEVICE_TABLES()
    void BindDeviceLists() override;
    void BeginDevice() override;
    int32_t* GetScheduledEventCounter() override { return &iOutputEventCount; }

    int32_t iOutputEventCount = 0;
    TArray<FName> aInputEvents0;
    TArray<FName> aInputEvents1;
    TArray<FName> aInputEvents2;
    TArray<FName> aInputEvents3;
    TArray<FTimedEvent> aOutputOn;
    TArray<FTimedEvent> aOutputOff;
    TArray<FTimedEvent> aOutputHacked;
    TArray<FTimedEvent> aOutputRepaired;
    UObject* m_CurveToOn = nullptr;
    UObject* m_CurveOn = nullptr;
    UObject* m_CurveToOff = nullptr;
    UObject* m_CurveToHacked = nullptr;
    UObject* m_CurveToRepaired = nullptr;
};

class AVisualLight_Alternative : public AVisualLights
{
    MG_DECLARE_CLASS(AVisualLight_Alternative, AVisualLights, u"VisualLight_Alternative")

public:
    AVisualLight_Alternative() = default;
    MG_DEVICE_TABLES()
    void BindDeviceLists() override;
    void BeginDevice() override;
    int32_t* GetScheduledEventCounter() override { return &iOutputEventCount; }

    int32_t iOutputEventCount = 0;
    TArray<FName> aInputEvents0;
    TArray<FName> aInputEvents1;
    TArray<FTimedEvent> aOutputOn;
    TArray<FTimedEvent> aOutputOff;
    UObject* m_CurveToOn = nullptr;
    UObject* m_CurveOn = nullptr;
    UObject* m_CurveToOff = nullptr;
};

// The fixture that can also be shot out (destroyed, showing its hacked
// mesh), stuck with a gadget, hacked and repaired.
inline constexpr int32_t ShootableDamage_Destroy = 2;
inline constexpr int32_t ShootableDamage_Stick = 3;
// The progression counter of group F a light shot out counts.
inline constexpr int32_t ShootableStat_ShotOut = 14;

class AVisualLight : public AVisualLights
{
    MG_DECLARE_CLASS(AVisualLight, AVisualLights, u"VisualLight")

public:
    AVisualLight() = default;
    MG_DEVICE_TABLES()
    void BindDeviceLists() override;
    void BeginDevice() override;
    int32_t* GetScheduledEventCounter() override { return &iOutputEventCount; }
    int32_t MapDamageToEvent(int32_t Amount, AActor* Instigator, const FVector& HitLocation, const FVector& Momentum,
                             uint8_t DamageType, int32_t Extra) override;
    bool IsValidDeviceTarget() override;

    int32_t iOutputEventCount = 0;
    TArray<FName> aInputEvents0; // on
    TArray<FName> aInputEvents1; // off
    TArray<FName> aInputEvents2; // hack
    TArray<FName> aInputEvents3; // repair
    TArray<FName> aInputEvents4; // stick
    TArray<FTimedEvent> aOutputToOn;
    TArray<FTimedEvent> aOutputToOff;
    TArray<FTimedEvent> aOutputToHacked;
    TArray<FTimedEvent> aOutputToRepaired;
    TArray<FTimedEvent> aOutputToSticked;
    TArray<FTimedEvent> aOutputToDestroyed;
    UObject* m_CurveToOn = nullptr;
    UObject* m_CurveOn = nullptr;
    UObject* m_CurveToOff = nullptr;
    UObject* m_CurveToSticked = nullptr;
    UObject* m_CurveSticked = nullptr;
    UObject* m_CurveToHacked = nullptr;
    UObject* m_CurveToRepaired = nullptr;
    UObject* m_CurveToDestroyed = nullptr;
};

const FNativeFunctionRow* GetVisualLightNativeRows(int32_t& Count);
