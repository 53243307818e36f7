#pragma once
// The lamp fixtures: a static-mesh actor that shows its on, off or hacked
// mesh with its light level, carries attached lights (the lights whose "on"
// list hears the fixture's "on" output) and can follow a level curve that
// it writes into them. Two variants have their own tables: the unshootable
// fixture (on, off, hacked, repaired) and the alternative one (on, off).
// Each fixture glows through its own copies of its meshes' emissive
// materials, scaled with its level; it can spawn decoration actors per
// state, and its transitions play their sounds. Client copies follow the
// server's state and send the state's outputs too (their attached lights
// follow them locally).

#include "game/devices/Device.h"

class ALight;

// AttachFlags / VisualFlags / CurveFlags.
inline constexpr int32_t VAF_MoveAttached = 0x1;
inline constexpr int32_t VVF_KeepCurveTime = 0x1;
inline constexpr int32_t VCF_UseCurve = 0x1;
inline constexpr int32_t VCF_DriveAttachedLights = 0x2;
// MaterialFlags.
inline constexpr int32_t VMF_UseDecorations = 0x1;
inline constexpr int32_t VMF_SubMaterialCopied = 0x2;
// eAttachMode: by translation only; any other value attaches in the fixture's frame.
inline constexpr uint8_t VisualAttach_Translation = 1;
// Decoration template words: bit 0 of the first extra word releases the
// decoration's actor (leaves it in the level) instead of destroying it.
inline constexpr uintptr_t DecorationKeepActor = 0x1;

// A decoration a fixture spawns for a state: where (offset and rotation
// from the fixture), what (the class) and the words its components take.
struct FDecorationTemplate
{
    FVector Offset;
    FRotator RotationOffset;
    uintptr_t ComponentWords[6] = {};
    UClass* ActorClass = nullptr;
    uintptr_t ExtraWords[2] = {};
};
struct FDecoration
{
    FDecorationTemplate Template;
    AActor* Actor = nullptr;
};
// The rendering references a fixture saves at its start: the first two
// (its light's umbra material and beam mesh) are what the light references
// switch on and off.
inline constexpr int32_t VisualSavedRefs = 4;

class AVisualLights : public TDevice<AInterestPoint>
{
    MG_DECLARE_CLASS(AVisualLights, AInterestPoint, u"VisualLights")

public:
    AVisualLights() = default;
    // Declares the replicated curve time (the game runs without the script
    // class that would declare it).
    static void StaticConstructor(UObject* DefaultObject);
    // The base has no table of its own (its variants have).
    const FDeviceClassTables& DeviceTables() const override;
    int32_t ClearDestroyedNativeReferences() override;
    // A reference walk also visits the material copies, the decorations and
    // the saved references.
    void SerializeContents(FSerializer& Ar) override;
    // The tick also follows the server state on a client (running the
    // left state's exit and the new state's entry actions), moves the
    // attached actors and plays the level curve.
    void TickScriptAndTimers(float DeltaSeconds) override;
    // The server's list also carries fCurveTime while a curve drives the level.
    int32_t* BuildReplicationList(const uint8_t* Recent, int32_t* Cursor, FRepReferenceContext* Context) override;

    // The curve and level value of a state; a transition also takes the
    // curve's length (at least half a second) as its duration.
    void SetVisualState(UObject* Curve, int32_t Value, bool bSetDuration);
    // Shows Mesh; true when it differs from the mesh shown before (whose
    // skins are then dropped).
    bool ShowMesh(UObject* Mesh);
    // Every light whose on list hears one of OnOutputs, once.
    void CollectAttachedActors(const TArray<FTimedEvent>& OnOutputs);
    // The level the fixture shows now (percent).
    float CurrentLevel() const;
    // The start every variant shares (after its lists are bound): saves the
    // rendering references, collects the attached lights, builds the
    // emissive copies of the on and off meshes.
    void StartFixture(const TArray<FTimedEvent>& OnOutputs);
    // Per material of Mesh (Overrides first): a copy of each emissive one
    // and its intensity; null and 0 for the others.
    void BuildEmissiveMaterials(UObject* Mesh, const TArray<UObject*>& Overrides, TArray<UObject*>& OutMaterials,
                                TArray<float>& OutGlows);
    // A copy of Material in its outermost package.
    UObject* DuplicateMaterial(UObject* Material);
    // The copies' glow at Percent of their intensity, when Mesh is shown.
    void ApplyMeshMaterials(float Percent, bool bMeshChanged, UObject* Mesh, const TArray<UObject*>& Materials,
                            const TArray<float>& Glows);
    // Replaces the decorations by those of Templates (with bUseDecorations).
    void SetDecorations(const TArray<FDecorationTemplate>& Templates);
    void RemoveDecorations();
    // Restores (on) or clears (off) the light's saved rendering references.
    void EnableLightRefs(bool bOn);

    UObject* m_MeshOn = nullptr;
    UObject* m_MeshOff = nullptr;
    UObject* m_MeshHacked = nullptr;
    int32_t AttachFlags = 0;
    TArray<AActor*> m_AttachedActors;
    TArray<FVector> AttachedOffsets;
    TArray<FRotator> AttachedRotationOffsets;
    UObject* m_CurrentCurve = nullptr;
    float fCurveTime = 0.0f;
    int32_t iVisualValue = 0;
    int32_t VisualFlags = 0;
    TArray<UObject*> m_MaterialsHacked;
    TArray<UObject*> m_MaterialsOn;
    TArray<UObject*> m_MaterialsOff;
    TArray<float> GlowHacked;
    TArray<float> GlowOn;
    TArray<float> GlowOff;
    UObject* m_CurrentMesh = nullptr;
    uint8_t eAttachMode = 0;
    TArray<FDecoration> m_Decorations;
    int32_t CurveFlags = 0;
    float fMeshSwitchLevel = 0.0f;
    float fMaterialTimeOffset = 0.0f;
    int32_t MaterialFlags = 0;
    UObject* SavedRenderRefs[VisualSavedRefs] = {};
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
    UObject* m_SoundOn = nullptr;
    UObject* m_SoundOff = nullptr;
    UObject* m_SoundHacked = nullptr;
    UObject* m_CurveToOn = nullptr;
    UObject* m_CurveOn = nullptr;
    UObject* m_CurveToOff = nullptr;
    UObject* m_CurveToHacked = nullptr;
    UObject* m_CurveToRepaired = nullptr;
    TArray<FDecorationTemplate> DecorationsOn;
    TArray<FDecorationTemplate> DecorationsOff;
    TArray<FDecorationTemplate> DecorationsHacked;
    TArray<FDecorationTemplate> DecorationsRepaired;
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
    UObject* m_SoundOn = nullptr;
    UObject* m_SoundOff = nullptr;
    UObject* m_CurveToOn = nullptr;
    UObject* m_CurveOn = nullptr;
    UObject* m_CurveToOff = nullptr;
    TArray<FDecorationTemplate> DecorationsOn;
    TArray<FDecorationTemplate> DecorationsOff;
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
    // Names its event lists, so a map can wire them.
    static void StaticConstructor(UObject* DefaultObject);
    MG_DEVICE_TABLES()
    void BindDeviceLists() override;
    void BeginDevice() override;
    int32_t* GetScheduledEventCounter() override { return &iOutputEventCount; }
    int32_t MapDamageToEvent(int32_t Amount, AActor* Instigator, const FVector& HitLocation, const FVector& Momentum,
                             uint8_t DamageType, int32_t Extra) override;
    bool IsValidDeviceTarget() override;
    // A fixture shown as a mesh is met where its mesh's collision is (the
    // guns aim at the fixture, not at a cylinder around its origin); it is
    // not static, as its states switch meshes.
    bool CollidesAsItsMesh() const override { return true; }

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
    UObject* m_SoundOn = nullptr;
    UObject* m_SoundOff = nullptr;
    UObject* m_SoundSticked = nullptr;
    UObject* m_SoundDestroyed = nullptr;
    UObject* m_SoundHacked = nullptr;
    UObject* m_CurveToOn = nullptr;
    UObject* m_CurveOn = nullptr;
    UObject* m_CurveToOff = nullptr;
    UObject* m_CurveToSticked = nullptr;
    UObject* m_CurveSticked = nullptr;
    UObject* m_CurveToHacked = nullptr;
    UObject* m_CurveToRepaired = nullptr;
    UObject* m_CurveToDestroyed = nullptr;
    TArray<FDecorationTemplate> DecorationsOn;
    TArray<FDecorationTemplate> DecorationsOff;
    TArray<FDecorationTemplate> DecorationsSticked;
    TArray<FDecorationTemplate> DecorationsHacked;
    TArray<FDecorationTemplate> DecorationsRepaired;
    TArray<FDecorationTemplate> DecorationsDestroyed;
};

const FNativeFunctionRow* GetVisualLightNativeRows(int32_t& Count);
