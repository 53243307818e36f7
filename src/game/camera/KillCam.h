#pragma once
// The kill camera (package Engine, "KillCam"): on the machine of a player
// who died it takes the start record the controller prepared, switches the
// local view to itself and orbits a focus point that blends from where the
// player died toward where the killing came from, while the player turns
// it with the stick. Phases: 0 waiting, 1 blending to the end, 2 free.

#include "game/camera/RemoteCam.h"
#include "object/objects/NativeTables.h"

#include <cstdint>

class AController;

// AKillCam::KillCamFlags.
inline constexpr uint32_t KillCamFlag_Finished = 0x1;
inline constexpr uint32_t KillCamFlag_PulledIn = 0x2;
// The controller's input flags: finish and toggle requests.
inline constexpr int32_t KillCamInput_Finish = 1 << 13;
inline constexpr int32_t KillCamInput_Toggle = 1 << 14;

// The player controller's start record for the kill camera.
struct FKillCamStart
{
    uint8_t StartKind = 0;
    FVector First;
    FVector Second;
    FRotator ViewRotation;
    AActor* Ignored = nullptr;
};

class AKillCam : public ARemoteCam
{
    MG_DECLARE_CLASS(AKillCam, ARemoteCam, u"KillCam")

public:
    AKillCam() = default;
    void SerializeContents(FSerializer& Ar) override;
    int32_t ClearDestroyedNativeReferences() override;

    void KillCamPostNetBeginPlay();
    // The per-frame update (its result is not used).
    int32_t ProcessViewerInput(AController* Controller) override;
    void OnLocalViewStart() override;
    void OnLocalViewStop() override;

    // A sphere swept through the level's collision; false without a check
    // when start and end nearly meet.
    bool SweepCameraSphere(const FVector& Start, const FVector& End, FMoveHit& Hit, AActor* Ignored, float Radius);

    FVector FocusPoint;
    FVector FocusStart;
    FVector FocusEnd;
    float WantedDistance = 0.0f;
    float CameraDistance = 0.0f;
    float DistanceRate = 0.0f;
    float Blend = 0.0f;
    float BlendTime = 0.0f;
    float FirstDelay = 0.0f;
    float SecondDelay = 0.0f;
    float StartTime = 0.0f;
    float BlendTarget = 0.0f;
    float LastUpdateTime = 0.0f;
    float CollisionHold = 0.0f;
    float CollisionHoldTime = 0.0f;
    uint8_t KillCamPhase = 0;
    uint32_t KillCamFlags = 0;
    UObject* KillCamTarget = nullptr;
};

// The start record of a player controller (from its kill-cam record).
FKillCamStart KillCamStartOf(const AController* Controller);

const FNativeFunctionRow* GetKillCamNativeRows(int32_t& Count);
