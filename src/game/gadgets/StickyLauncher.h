#pragma once
// The sticky camera launcher shoots a sticky camera onto a wall along the
// gun's aim (the first cameras of a charge carry a gas load), and the camera
// network gadget switches the player's view into the sticky cameras. The
// cameras and their manager live with the other cameras.

#include "game/weapons/Gadget.h"

#include <cstdint>

class AController;

// The launcher's shot: its reach, the damage it does to the windows and
// mobile meshes it passes through, and how many hits it looks at.
inline constexpr float StickyShotRange = 10000.0f;
inline constexpr int32_t StickyShotPassDamage = 50;
inline constexpr int32_t StickyShotMaxHits = 7;
// What the two gadgets start with when no game package gives its own
// defaults (the project's demo values): the launcher's charge, and the
// gadget button (the first) each answers.
inline constexpr int32_t StickyDemoCharges = 3;
inline constexpr uint8_t StickyDemoButtonMask = 0x1;

class AStickyCamLauncher : public AGadget
{
    MG_DECLARE_CLASS(AStickyCamLauncher, AGadget, u"StickyCamLauncher")

public:
    AStickyCamLauncher() = default;
    static void StaticConstructor(UObject* DefaultObject);

    bool AcceptsInput() override;
    int32_t OnButtonsPressed(uint8_t Pressed) override;
    int32_t OnButtonsReleased(uint8_t) override { return 0; }
    // Charges and gas loads full again; the player's cameras are removed.
    void ResetCharge() override;

    // The natives' bodies.
    void LauncherPostNetBeginPlay();
    // The server's shot for the controller.
    void ServerUseStickyLauncher(AController* Controller);

    int32_t LauncherWord = 0;
    int32_t GasCharges = 0;
};

class AStickyCamNetwork : public AGadget
{
    MG_DECLARE_CLASS(AStickyCamNetwork, AGadget, u"StickyCamNetwork")

public:
    AStickyCamNetwork() = default;
    static void StaticConstructor(UObject* DefaultObject);

    bool AcceptsInput() override;
    int32_t OnButtonsPressed(uint8_t Pressed) override;
    // The server puts the controller into the camera network.
    void ServerUseStickyNetwork(AController* Controller);
};

const FNativeFunctionRow* GetStickyLauncherNativeRows(int32_t& Count);
