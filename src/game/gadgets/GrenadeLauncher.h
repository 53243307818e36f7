#pragma once
// The grenade launchers: the owning client aims a throw from its weapon's
// "FX" bone (or drops the grenade from a hand or the holster by the quick
// use), the server spawns the grenade and launches it. While the throw
// button is held the local player sees the predicted flight as a row of
// markers. The frag, flash-bang and smoke launchers differ by defaults and
// by the statistics they count.

#include "game/weapons/Gadget.h"

#include <cstdint>

// AGrenadeLauncher::LauncherFlags.
inline constexpr uint32_t LauncherFlag_TrajectoryShown = 0x1;
// The launch modes: aimed, dropped from the right hand, dropped from the holster.
inline constexpr uint8_t LaunchMode_Aimed = 0;
inline constexpr uint8_t LaunchMode_RightHand = 1;
inline constexpr uint8_t LaunchMode_Holster = 2;
// The action code of the quick use; its end drops from the right hand.
inline constexpr int32_t GrenadeDropAction = 3;
// The trajectory's markers, their time step and the hold before they show.
inline constexpr int32_t TrajectoryMarkerCount = 12;
inline constexpr float TrajectoryStep = 0.15f;
inline constexpr float TrajectoryHoldTime = 0.3f;
// The aimed throw's velocity travels in hundredths.
inline constexpr float LaunchVelocityScale = 100.0f;

class AGrenadeLauncher : public AGadget
{
    MG_DECLARE_CLASS(AGrenadeLauncher, AGadget, u"GrenadeLauncher")

public:
    AGrenadeLauncher() = default;
    static void StaticConstructor(UObject* DefaultObject);

    int32_t OnActionEnd(int32_t Code) override;
    bool AcceptsInput() override;
    bool HasSecondaryAction() override;
    int32_t SecondaryAction() override { return GrenadeDropAction; }
    // The aimed throw of the owning client.
    int32_t OnButtonsReleased(uint8_t Released) override;

    // The server's throw; false when nothing was thrown.
    bool LaunchGrenade(uint8_t Mode, const FVector& Location, const FVector& Velocity);
    // Where and how fast the aimed throw leaves: the weapon's "FX" bone, its
    // rotation and the speed of the clamped aim; false without a weapon. A
    // weapon whose mesh has no such bone throws from its own place along its
    // own rotation (the held gun follows the aim).
    bool GetLaunchParameters(FVector& Location, FRotator& Aim, float& Speed);
    // The launch speed of an aim direction's vertical component.
    float LaunchSpeedFor(float AimZ) const;
    // Places the markers along the predicted flight (no collision).
    void PlaceTrajectory(const FVector& Start, const FRotator& Aim, float Speed);

    // The natives' bodies.
    void LauncherPostNetBeginPlay();

    int32_t TickActor(float DeltaSeconds, int32_t TickType) override;

    UClass* GrenadeClass = nullptr;
    UObject* LaunchSound = nullptr;
    float fLaunchSpeed = 0.0f;
    float fMaxAimZ = 0.0f;
    float fMinAimZ = 0.0f;
    uint32_t LauncherFlags = 0;
    UClass* TrajectoryMarkerClass = nullptr;
    TArray<AActor*> TrajectoryMarkers;

private:
    bool ShowsTrajectory();
    void UpdateTrajectory();
    void SetMarkersHidden(bool bHidden);
    void CountThrow();
};

// What the grenade launchers start with when no game package gives their
// own defaults (the project's demo values): their grenades, the base speed of a
// throw and the aim's vertical clamps. A level throw leaves at the base
// speed, one aimed up at the highest clamp at (1 + 0.85)^2, about 3.4 times
// it: the demo rooms' spans of 300 to 1500 units lie within its reach.
inline constexpr int32_t FragDemoCharges = 3;
inline constexpr float FragDemoLaunchSpeed = 550.0f;
inline constexpr float FragDemoMinAimZ = -0.2f;
inline constexpr float FragDemoMaxAimZ = 0.85f;
// It throws with the throw (charge) button while selected: the one button
// whose release the inventory manager reports, and whose press time shows
// the trajectory (the plain gadget buttons only ever read as pressed).
inline constexpr uint8_t FragDemoButtonMask = 0x10;

class AFragLauncher : public AGrenadeLauncher
{
    MG_DECLARE_CLASS(AFragLauncher, AGrenadeLauncher, u"FragLauncher")

public:
    AFragLauncher() = default;
    // The demo values above, and the frag grenade as what it throws.
    static void StaticConstructor(UObject* DefaultObject);
};

class AFlashBangLauncher : public AGrenadeLauncher
{
    MG_DECLARE_CLASS(AFlashBangLauncher, AGrenadeLauncher, u"FlashBangLauncher")

public:
    AFlashBangLauncher() = default;
    // The frag launcher's demo values, with its own grenades.
    static void StaticConstructor(UObject* DefaultObject);
};

class ASmokeLauncher : public AGrenadeLauncher
{
    MG_DECLARE_CLASS(ASmokeLauncher, AGrenadeLauncher, u"SmokeLauncher")

public:
    ASmokeLauncher() = default;
    // The frag launcher's demo values, with its own grenades.
    static void StaticConstructor(UObject* DefaultObject);
};

const FNativeFunctionRow* GetGrenadeLauncherNativeRows(int32_t& Count);
