#pragma once
// The light that projects the mother drone's movies. The drone spawns it,
// keeps it on its projector bone and switches its mode: it fades in (once
// the drone's current movie really plays) and fades out by a fixed step per
// tick, so a fade takes fFadeSteps ticks whatever the frame rate.

#include "engine/actor/Actor.h"
#include "object/objects/NativeTables.h"

#include <cstdint>

class AMotherDrone;

enum EDroneProjectorMode : uint8_t
{
    DPM_Off = 0,
    DPM_On = 1,
    DPM_FadingOut = 2,
    DPM_FadingIn = 3,
};

// ADroneProjector::ProjectorFlags.
inline constexpr uint32_t DPF_MovieStarted = 0x1;

class ADroneProjector : public AActor
{
    MG_DECLARE_CLASS(ADroneProjector, AActor, u"DroneProjector")

public:
    ADroneProjector() = default;
    static void StaticConstructor(UObject* DefaultObject);
    int32_t ClearDestroyedNativeReferences() override;
    void SerializeContents(FSerializer& Ar) override;
    int32_t TickActor(float DeltaSeconds, int32_t TickType) override;

    // The per-tick step from the full brightness; dark, hidden and off.
    void PostNetBeginPlay();
    // Shown and fading in once the drone's current movie plays.
    void StartFadeIn();

    float Brightness() const { return msLight.LightMultiplier; }

    float fFadeSteps = 0.0f;
    uint8_t eProjectorMode = DPM_Off;
    float fFullBrightness = 0.0f;
    uint32_t ProjectorFlags = 0;
    AMotherDrone* m_Drone = nullptr;
    float fFadeStep = 0.0f;
    // What the light throws: the drone's projection material.
    UObject* LightTexture = nullptr;
};

const FNativeFunctionRow* GetDroneProjectorNativeRows(int32_t& Count);
