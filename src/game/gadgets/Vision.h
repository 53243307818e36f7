#pragma once
// Vision gadgets: each selects one vision mode of its owner pawn (night,
// heat, motion tracking, electro-magnetic). A vision is on while the pawn's
// current mode is its own; switching plays its sounds on the owning
// player's machine, counts the switch and plays the pawn's gadget action.

#include "game/weapons/Gadget.h"

#include <cstdint>

// The pawn's plain view.
inline constexpr uint8_t VisionMode_Plain = 5;
// The pawn action a vision switch plays.
inline constexpr int32_t VisionSwitchAction = 320;
// The sound slot of the switch sounds.
inline constexpr int32_t VisionSoundSlot = 5;

class AVision : public AGadget
{
    MG_DECLARE_CLASS(AVision, AGadget, u"Vision")

public:
    AVision() = default;
    static void StaticConstructor(UObject* DefaultObject);

    bool IsActive() override;
    bool AcceptsInput() override;
    int32_t OnButtonsPressed(uint8_t Pressed) override;
    int32_t Deactivate() override;

    UObject* SwitchOnSound = nullptr;
    UObject* SwitchOnSound2 = nullptr;
    UObject* SwitchOffSound = nullptr;
    uint8_t VisionMode = 0;

protected:
    // The switch of a button press: on when off, off when on.
    void Switch();
};

class ANightVision : public AVision
{
    MG_DECLARE_CLASS(ANightVision, AVision, u"NightVision")

public:
    ANightVision() = default;
};

class AHeatVision : public AVision
{
    MG_DECLARE_CLASS(AHeatVision, AVision, u"HeatVision")

public:
    AHeatVision() = default;
};

// The motion tracker's vision is driven by the AI only.
class AMTVision : public AVision
{
    MG_DECLARE_CLASS(AMTVision, AVision, u"MTVision")

public:
    AMTVision() = default;
    bool AcceptsInput() override { return false; }
};

class AEMFVision : public AVision
{
    MG_DECLARE_CLASS(AEMFVision, AVision, u"EMFVision")

public:
    AEMFVision() = default;
    bool AcceptsInput() override;
    // No tick of its own.
    int32_t TickActor(float, int32_t) override { return 1; }
    // The HUD's gauge: the controller's EMF value within the pawn's range,
    // 0 without an owner, an instigator or a range.
    float GetGaugeValue();

    int32_t EMFWords[3] = {};
};

// The pawn's EMF state in which the EMF vision cannot be used.
inline constexpr uint8_t EMFState_Blocked = 2;
