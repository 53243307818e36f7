#pragma once
// The player camera (package Engine, "PlayerCam"; the game's script class
// "MGXPlayerCam" of MGXSpecific adds nothing native). Each frame the
// player controller's view step lets it compute where the local player
// looks from: the orbit camera behind a third-person pawn, the bone camera
// of action shots, the look-at modes, the first-person camera and the debug
// camera. It works in one of 29 modes, each with a parameter set read from
// the camera parameter file, and switches modes through timed transitions.
// Angles are 16-bit rotation units kept in ints (65,536 a turn). Game
// thread only.

#include "engine/actor/Actor.h"
#include "engine/actor/PawnTypes.h"
#include "game/camera/CameraParams.h"
#include "object/objects/NativeTables.h"

#include <cstdint>

class APawn;
class AController;
class APlayerController;
struct FMoveHit;

// APlayerCam::CamFlags.
namespace CamFlag
{
inline constexpr uint32_t FirstPersonBone = 0x1; // copy of the controller's rotation-from-bone bit
inline constexpr uint32_t Aiming = 0x2;
inline constexpr uint32_t Transition = 0x4;
inline constexpr uint32_t Reset = 0x8;          // the next orbit update starts without smoothing
inline constexpr uint32_t Snap = 0x10;          // pivot and offset take their targets at once
inline constexpr uint32_t PivotBlocked = 0x20;  // turns into a snap on the next frame
inline constexpr uint32_t TransitionOverride = 0x40;
inline constexpr uint32_t HighEscapeLock = 0x80;
inline constexpr uint32_t HighEscapeLockWas = 0x100;
} // namespace CamFlag

// The player controller's flag word: the player may aim; the first-person
// camera takes its rotation from the bone.
inline constexpr uint32_t PCF_AimAllowed = 1u << 6;
inline constexpr uint32_t PCF_RotationFromBone = 1u << 8;
// The pawn's aim words.
inline constexpr uint32_t PawnAim_Aiming = 0x2;
inline constexpr uint32_t PawnAim2_NoAim = 0x40;
inline constexpr uint32_t PawnAim2_MuzzleObstructed = 0x80;

class APlayerCam : public AActor
{
    MG_DECLARE_CLASS(APlayerCam, AActor, u"PlayerCam")

public:
    APlayerCam() = default;
    void SerializeContents(FSerializer& Ar) override;
    int32_t ClearDestroyedNativeReferences() override;

    // --- Parameter sets.
    // Clears the shared flags, loads all 29 sets, asks for a snap and starts
    // the distances at 200.
    void PostBeginPlay();
    const ECamParam& CurrentParams() const { return CamParams[CamMode < CameraModeCount ? CamMode : 0]; }

    // --- Modes and the view step.
    void SwitchMode(uint8_t NewMode);
    void StartTransition(float Duration);
    // The camera's part of the view step: the outputs are the owner
    // controller's place after the update (see ApplyView).
    void Update(bool bUpdate, FVector& Location, FRotator& Rotation);
    void UpdateCameraAngles();
    void ApplyView(const FVector& Location, const FRotator& Rotation);
    void SetDebugCamMode(int32_t Mode);
    void UpdateDebugCamera(FVector& Location, FRotator& Rotation);
    void SetBoneCamera(bool bOn, FName Bone, const FVector& Offset);
    void SetFallbackBone(FName Bone, const FVector& Offset);

    // --- The orbit camera and its companions (OrbitCamera.cpp).
    void ComputeDesiredView(FVector& Location, FRotator& Rotation);
    void UpdateOrbitCamera(FVector& Location, FRotator& Rotation);
    void UpdateBoneCamera(FVector& Location, FRotator& Rotation);
    void LookAtViewPawn(FRotator& Rotation);
    // A sphere swept from Start toward End through the level's collision,
    // ignoring Source; false without a check when the two nearly meet.
    bool CameraSweep(const FVector& Start, const FVector& End, FMoveHit& Hit, AActor* Source, float Radius);
    int32_t AutoYaw(int32_t PawnYaw) const;

    // --- The first-person camera (FirstPersonCamera.cpp).
    void UpdateFirstPersonCamera(FVector& Location, FRotator& Rotation);
    APawn* UpdateAimTrace(const FVector& Location);
    int32_t LimitTurn(int32_t NewYaw, int32_t PrevYaw);

    // The level's time and frame time (0 without a level info).
    float LevelTime() const;
    float FrameTime() const;

    float AutoAngleStrength = 0.0f;
    float AutoAngleDeadZone = 0.0f;
    int32_t CamPitch = 0, CamYaw = 0;
    // While a spy hacks from a pipe the look input only nudges the camera
    // (smoothed offsets added to the aim at the target), and the view's
    // pitch while firing from a pipe stays within these (0: the mode's).
    float TurnOffset = 0.0f, LookUpOffset = 0.0f;
    int32_t FirePitchMin = 0, FirePitchMax = 0;
    int32_t PrevCamYaw = 0;
    int32_t YawFollowDelta = 0;
    int32_t PitchCorrection = 0;
    int32_t AddedPitch = 0;
    int32_t TransitionMaxPitchNotUsed = 0;
    int32_t SideProbeYaw = 0;
    int32_t SideOffsetMax = 0;
    int32_t SideYawOffset = 0;
    int32_t SideLastDiff = 0;
    float YawFollowRate = 0.0f;
    float FirstPersonBlendTime = 0.0f;
    float PivotZRate = 0.0f;
    float PitchCurveFactor = 0.0f;
    float SideRate = 0.0f;
    FVector SmoothedTarget;
    FVector AimPoint;
    FVector PrevOrbitLocation;
    FVector LockedTarget;
    uint32_t CamFlags = 0;
    float TransitionStart = 0.0f;
    float TransitionDuration = 0.0f;
    float TransitionSpeedForAddPitch = 0.0f;
    float CoefRadial = 0.0f;
    float HighEscapeStartTime = 0.0f;
    FVector LastLocation;
    FVector CutLocation;
    FRotator LastRotation;
    FRotator LastFirstPersonRotation, FirstPersonPawnRotation;
    ECamParam CamParams[CameraModeCount];
    uint8_t CamMode = 0;
    uint8_t DistanceVariant = 0;
    APlayerController* OwnerController = nullptr;
    APawn* ViewPawn = nullptr;
    float PivotZ = 0.0f;
    float StartDistance = 0.0f;
    float CurrentDistance = 0.0f;
    uint8_t bUpdateRequested = 0;
    FVector LastOffset;
    FVector LastSafePivot;
    FVector SmoothedOffset;
    float CloseUpLift = 0.0f;
    uint32_t TurnFlags = 0;
    float TurnRate = 0.0f;
    uint32_t TurnHold = 0;
    FName BoneName, FallbackBoneName;
    uint8_t bBoneCamera = 0;
    FVector BoneOffset, FallbackBoneOffset;
    FRotator LastOutputRotation;
    float EyeDrop = 0.0f;
    float CloseUpBlend = 0.0f;
    FVector DebugPosition, DebugOutLocation;
    FRotator DebugRotation;
    FVector DebugMoveInput;
    FRotator DebugRotationInput;
    uint8_t bViewClear = 0;
    float LastClearTime = 0.0f;
    int32_t LastPawnYaw = 0;
    float YawFollowTimer = 0.0f, YawFollowTime = 0.0f;
    int32_t DebugCamMode = 0;
    FVector DebugTrackedPoint;

private:
    // The transition blend of the desired location (UpdateCameraAngles step 2).
    void BlendTransition(FVector& Location, const FRotator& Rotation);
    // Moves CoefRadial toward the square of the speed along the view (Scale:
    // 1 / the reference speed) and hands it to the viewport.
    void StepRadial(const FVector& Location, const FRotator& Rotation, float Scale, bool bCheckSuspension);
    bool RunOrbit(FVector& Location, FRotator& Rotation);
};

// The game's script class of the same size.
class AMGXPlayerCam : public APlayerCam
{
    MG_DECLARE_CLASS(AMGXPlayerCam, APlayerCam, u"MGXPlayerCam")

public:
    AMGXPlayerCam() = default;
};

// How much faster the orbit camera's followed point may climb (and its
// pivot rise) while Pawn walks up steps or a slope, given the horizontal
// catch-up speed: with ground flag A (the pawn is probably on steps) the
// steepness of its step vector times half the catch-up, else with flag B
// (it stands on a slope) the missing part of the slope normal's Z times the
// catch-up; 0 otherwise or when the pawn does not walk. The flags are the
// walking physics' own bits of the pawn's flag word.
inline constexpr uint32_t CameraGround_FollowVector = PawnFlag_ProbablyOnSteps; // flag A
inline constexpr uint32_t CameraGround_FollowFactor = PawnFlag_OnSlope;         // flag B
float OrbitGroundClimbSpeed(const APawn* Pawn, float CatchUp);

// The player camera of a controller (its PlayerCamera when that is one).
APlayerCam* PlayerCameraOf(const APlayerController* Controller);
// A pawn's mode request reaching its player's camera (when the controller
// is a player controller with a camera): SwitchMode, and with bImmediate
// no transition.
void SwitchPlayerCameraMode(AController* Controller, uint8_t Mode, bool bImmediate);
// The pawns' mode requests reach the player cameras (and stop reaching them).
void InstallPlayerCameraModeSwitch();
void RemovePlayerCameraModeSwitch();

const FNativeFunctionRow* GetPlayerCamNativeRows(int32_t& Count);
