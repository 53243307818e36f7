#pragma once
// Bone controllers: per-bone overrides of the animated pose that move a bone
// towards a location and turn it towards a rotation or aim one of its axes
// at a point, each with a weight that blends in and out over time and an
// optional speed limit. This holds the record, the setting, releasing and
// weight stepping of a controller list, the local-frame application, and the
// head look-at's limited aim direction.

#include "core/Array.h"
#include "core/Names.h"
#include "core/math/Coords.h"
#include "core/math/Quat.h"

#include <cstdint>

inline constexpr uint32_t BC_MoveTowards = 0x1;
inline constexpr uint32_t BC_MoveBits = 0x3;
inline constexpr uint32_t BC_RotBlend = 0x4;
inline constexpr uint32_t BC_RotAdd = 0x8;
inline constexpr uint32_t BC_AimX = 0x10;
inline constexpr uint32_t BC_AimY = 0x20;
inline constexpr uint32_t BC_AimZ = 0x40;
inline constexpr uint32_t BC_RotModes = 0x7C;
inline constexpr uint32_t BC_MoveActive = 0x80;
inline constexpr uint32_t BC_RotActive = 0x100;
inline constexpr uint32_t BC_WorldList = 0x200;    // caller only
inline constexpr uint32_t BC_BaseFromPose = 0x400; // caller only
inline constexpr uint32_t BC_MoveWithinLimit = 0x800;
inline constexpr uint32_t BC_RotReached = 0x1000;

struct FBoneController
{
    int32_t BoneIndex = 0;
    FName BoneName;
    uint32_t Flags = 0;
    FQuat BaseRotation;
    FQuat TargetRotation;
    FVector AimPoint;
    float RotWeight = 0.0f, RotTargetWeight = 0.0f, RotBlendTime = 0.0f;
    FVector BaseLocation;
    FVector TargetLocation;
    float MoveWeight = 0.0f, MoveTargetWeight = 0.0f, MoveBlendTime = 0.0f;
    float RotSpeed = 0.0f, MoveSpeed = 0.0f;
};

// The controller of Bone in List, appended (zeroed) when missing.
FBoneController& FindOrAddController(TArray<FBoneController>& List, int32_t Bone, FName BoneName);
int32_t FindController(const TArray<FBoneController>& List, int32_t Bone);

// The shared steps of the setters once the controller is found. Base is the
// bone's current value, taken only when the channel was not active yet.
void SetControllerTranslation(FBoneController& C, uint32_t CallerFlags, const FVector& Base, const FVector& Target,
                              float BlendTime, float Speed);
// Rotation modes: BC_RotBlend or BC_RotAdd with TargetRotation, the aim modes with AimPoint.
void SetControllerRotation(FBoneController& C, uint32_t CallerFlags, const FQuat& Base, const FQuat& Target,
                           const FVector& AimPoint, float BlendTime, float Speed);

// Fades the channel the caller names (0x80: translation, else rotation) out
// over BlendTime, or ends it at once; a controller left without an active
// channel is removed.
void ReleaseController(TArray<FBoneController>& List, int32_t Bone, uint32_t CallerFlags, float BlendTime);

// Steps the weight blends of every controller by DeltaTime and removes the
// ones with no active channel left. Bases are refreshed by the caller.
void UpdateControllerWeights(TArray<FBoneController>& List, float DeltaTime);

// Applies C to a bone's local frame (relative to its parent).
void ApplyControllerToLocal(const FBoneController& C, FCoords& Local, float LastDeltaTime, uint32_t& OutFlags);

// The head look-at: the aim direction (unit, in the parent's frame) for a
// target at Offset from the head in the parent's frame, its yaw limited to 80
// degrees and its pitch to a band that narrows with the yaw.
FVector HeadLookDirection(const FVector& Offset);
