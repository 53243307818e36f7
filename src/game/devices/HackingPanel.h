#pragma once
// The hacking panel: a wall panel a spy hacks to switch other devices. While
// a pawn adds hack time the panel is in its hack state; enough time hacks it
// and it fires its output lists, which the level wires to the input lists of
// lights, doors and breakers. Messages switch it off (1) and on (0), repair
// it (2) and hack it remotely (3, the ECC's way).

#include "game/devices/Device.h"

class APawn;

// The panel's interactions: the hack, and the second way to work on it.
inline constexpr uint8_t PanelInteraction_Hack = 30;
inline constexpr uint8_t PanelInteraction_Other = 32;
// The interaction event of a complete hack.
inline constexpr int32_t PanelEvent_HackComplete = 31;

class AHackingPanel : public TDevice<AInterestPoint>
{
    MG_DECLARE_CLASS(AHackingPanel, AInterestPoint, u"HackingPanel")

public:
    AHackingPanel() = default;
    static void StaticConstructor(UObject* DefaultObject);
    MG_DEVICE_TABLES()
    void BindDeviceLists() override;
    void BeginDevice() override;
    int32_t* GetScheduledEventCounter() override { return &iOutputEventCount; }
    int32_t ClearDestroyedNativeReferences() override;
    int32_t* BuildReplicationList(const uint8_t* Recent, int32_t* Cursor, FRepReferenceContext* Context) override;

    bool IsValidDeviceTarget() override;
    // Hack time over the time needed, in percent (a panel that needs none is fully hacked).
    float GetHackPercent() override;
    void AddHackTime(float Seconds) override;

    // Shows Material in the display slot (skin 1).
    void ShowDisplay(UObject* Material);

    int32_t iHackTimeNeeded = 0;
    int32_t iInteractionMode = 0;
    int32_t iOutputEventCount = 0;
    TArray<FName> aInputEvents0;
    TArray<FName> aInputEvents1;
    TArray<FName> aInputEvents2;
    TArray<FName> aInputEvents3;
    TArray<FTimedEvent> aOutputRepaired;
    TArray<FTimedEvent> aOutputHackStart;
    TArray<FTimedEvent> aOutputHacked;
    TArray<FTimedEvent> aOutputHackedBySpy;
    TArray<FTimedEvent> aOutputHackEnd;
    APawn* m_HackingPawn = nullptr;
    APawn* m_LastHackingPawn = nullptr;
    UObject* m_SkinActive = nullptr;
    UObject* m_SkinHack = nullptr;
    UObject* m_SkinOff = nullptr;
    float fLastHackTime = 0.0f;
    float fHackTime = 0.0f;
};

const FNativeFunctionRow* GetHackingPanelNativeRows(int32_t& Count);
