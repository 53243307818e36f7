#pragma once
// The ECC: a map's control centre that spies hack and mercenaries repair.
// Hacking time shuts it down (its indicator lights turn red as the hack
// progresses) and fires its shut-down outputs; a repair brings it back
// through a reboot. Messages put it into a system error (0), shut it down
// (1) or reset it (2). Its state feeds the HUD's icons and the AI.

#include "engine/actor/PlayerInteractions.h"
#include "game/devices/Device.h"

class ALightEffects;

// Interactions and events.
inline constexpr uint8_t ECCInteraction_Hack = 1;
inline constexpr uint8_t ECCInteraction_Repair = 2;
inline constexpr uint8_t ECCInteraction_HackComplete = 54;
// The action of a step that raises the interaction's event.
inline constexpr int32_t ECCAction_Trigger = 16;
// The progression counter of group E a finished repair counts.
inline constexpr int32_t ECCStat_Repaired = 6;
// The skin slots every skin set covers.
inline constexpr int32_t ECCSkinSlots = 9;

class AECC : public TDevice<APlayerInteractions>
{
    MG_DECLARE_CLASS(AECC, APlayerInteractions, u"ECC")

public:
    // The mercenaries see a console, and so learn when it is off or in
    // system error. Set here for a console placed in a map, which takes from
    // its class defaults only what properties describe, and on the class
    // defaults (StaticConstructor) for a spawned one, whose copy of the
    // defaults covers this word.
    AECC() { ActorFlags3 |= AF3_AIListened | AF3_AIPerceivable; }
    static void StaticConstructor(UObject* DefaultObject);
    MG_DEVICE_TABLES()
    void BindDeviceLists() override;
    void BeginDevice() override;
    int32_t* GetScheduledEventCounter() override { return &iOutputEventCount; }
    int32_t ClearDestroyedNativeReferences() override;
    int32_t* BuildReplicationList(const uint8_t* Recent, int32_t* Cursor, FRepReferenceContext* Context) override;
    // Counts the system-error messages.
    void NotifySMS(int32_t Id) override;
    int32_t NextInteractionStep(AActor* User, int32_t Type) override;

    bool IsValidDeviceTarget() override;
    float GetHackPercent() override;
    void AddHackTime(float Seconds) override;

    bool IsHackingOrSystemError() const;
    bool IsOffOrCompromised() const;
    bool IsOffForDisplay() const { return IsOffOrCompromised(); }
    bool IsRebootingForDisplay() const;
    bool IsShuttingDownForDisplay() const;

    // The looks.
    void ApplySkins(const TArray<UObject*>& Set);
    void SetIndicatorColours(const FColor& A, const FColor& B, const FColor& C);
    void SetStatusLight(float Value);
    void SpawnEffect(int32_t Slot);
    void DestroyEffect(int32_t Slot);
    // Plays a phase animation on channel 0, lasting Seconds (rate 1 for 0).
    void PlayPhaseAnim(FName Sequence, int32_t Flags, float Seconds);
    // Plays both sounds of a state (either may be none).
    void PlayStateSounds(UObject* First, UObject* Second);

    int32_t iOutputEventCount = 0;
    TArray<FName> aInputEvents0; // system error
    TArray<FName> aInputEvents1; // shut down
    TArray<FName> aInputEvents2; // reset
    TArray<FTimedEvent> aOutputResetDone;
    TArray<FTimedEvent> aOutputShutDownStart;
    TArray<FTimedEvent> aOutputResetStart;
    TArray<FTimedEvent> aOutputShutDownDone;
    int32_t iErrorMessageCount = 0;
    TArray<UObject*> aSkinsNormal;
    TArray<UObject*> aSkinsDamaged;
    TArray<UObject*> aSkinsCritical;
    TArray<UObject*> aSkinsOff;
    TArray<UObject*> aSkinsError;
    AActor* m_Effects[3] = {};
    FVector EffectOffsets[3];
    FName AnimPhase0;
    FName AnimPhase1;
    FName AnimPhase2;
    UObject* m_OnSound = nullptr;
    UObject* m_OnSound2 = nullptr;
    UObject* m_OffSound = nullptr;
    UObject* m_OffSound2 = nullptr;
    UObject* m_ShutDownSound = nullptr;
    UObject* m_ShutDownSound2 = nullptr;
    UObject* m_ResetSound = nullptr;
    UObject* m_ResetSound2 = nullptr;
    ALightEffects* m_IndicatorLights[3] = {};
    FVector IndicatorOffsets[3];
    ALightEffects* m_StatusLight = nullptr;
    FVector StatusLightOffset;
    float fStatusLightOnValue = 0.0f;
    float fStatusLightOffValue = 0.0f;
    int32_t iVisualPhase = -1;
    int32_t iHackTimeNeeded = 0;
    int32_t iRepairTime = 0;
    int32_t iShutDownTime = 0;
    int32_t iResetTime = 0;
    float fRepairTimeLeft = 0.0f;
    float fRepairTimeShown = 0.0f;
    TArray<int32_t> aRepairActions;
    TArray<uint8_t> RepairActionBytes;
    float fLastHackTime = 0.0f;
    float fHackTime = 0.0f;
    // The state timer's start (the repair time shown counts from it).
    float StateStartTime = 0.0f;
};

const FNativeFunctionRow* GetECCNativeRows(int32_t& Count);
