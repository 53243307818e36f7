#pragma once
// The player-operated buttons: a two-position switch, a push button that
// fires its output on every press, and a maintained push button that stays
// pushed while a pawn holds it. A pawn runs the button's action list; the
// trigger action of the list raises the button's interaction event. Messages
// 0 and 1 enable and disable each of them.

#include "engine/actor/PlayerInteractions.h"
#include "game/devices/Device.h"

// Interactions the buttons offer.
inline constexpr uint8_t SwitchInteraction_On = 7;
inline constexpr uint8_t SwitchInteraction_Off = 8;
inline constexpr uint8_t PushInteraction_Press = 5;
inline constexpr uint8_t MaintainedInteraction_Push = 7;
// The action of a button's list that triggers it.
inline constexpr int32_t ButtonAction_Trigger = 10;
inline constexpr int32_t MaintainedAction_Trigger = 11;
// The progression counter of group B a switch or press counts.
inline constexpr int32_t ButtonStat_Used = 6;

// What the three share: the action list and its byte form for the steps.
class AButtonBase : public TDevice<APlayerInteractions>
{
public:
    void BeginDevice() override;
    int32_t* GetScheduledEventCounter() override { return &iOutputEventCount; }
    // The step of the base, and the trigger's interaction event when the
    // step is the class's trigger action.
    int32_t NextInteractionStep(AActor* User, int32_t Type) override;
    virtual int32_t TriggerEvent(int32_t Step, int32_t Type) const = 0;
    virtual bool CountsUse() const { return true; }

    int32_t iOutputEventCount = 0;
    TArray<int32_t> aActions;
    TArray<uint8_t> ActionBytes;
};

class ASwitchButton : public AButtonBase
{
    MG_DECLARE_CLASS(ASwitchButton, APlayerInteractions, u"SwitchButton")

public:
    ASwitchButton() = default;
    static void StaticConstructor(UObject* DefaultObject);
    MG_DEVICE_TABLES()
    void BindDeviceLists() override;
    int32_t TriggerEvent(int32_t Step, int32_t Type) const override;

    TArray<FName> aInputEvents0;
    TArray<FName> aInputEvents1;
    TArray<FTimedEvent> aOutputSwitchedOn;
    TArray<FTimedEvent> aOutputSwitchedOff;
    uint8_t eOfferedInteraction = 0;
};

class APushButton : public AButtonBase
{
    MG_DECLARE_CLASS(APushButton, APlayerInteractions, u"PushButton")

public:
    APushButton() = default;
    static void StaticConstructor(UObject* DefaultObject);
    MG_DEVICE_TABLES()
    void BindDeviceLists() override;
    int32_t TriggerEvent(int32_t Step, int32_t Type) const override;

    TArray<FName> aInputEvents0;
    TArray<FName> aInputEvents1;
    TArray<FTimedEvent> aOutputPressed;
};

class AMaintainedPushButton : public AButtonBase
{
    MG_DECLARE_CLASS(AMaintainedPushButton, APlayerInteractions, u"MaintainedPushButton")

public:
    AMaintainedPushButton() = default;
    static void StaticConstructor(UObject* DefaultObject);
    MG_DEVICE_TABLES()
    void BindDeviceLists() override;
    void BeginDevice() override;
    int32_t TriggerEvent(int32_t Step, int32_t Type) const override;
    bool CountsUse() const override { return false; }

    TArray<FName> aInputEvents0;
    TArray<FName> aInputEvents1;
    TArray<FTimedEvent> aOutputPushed;
    TArray<FTimedEvent> aOutputReleased;
    UObject* m_PushSound = nullptr;
    UObject* m_ReleaseSound = nullptr;
};

const FNativeFunctionRow* GetButtonNativeRows(int32_t& Count);
