#pragma once
// Two-segment limb reach: a record per limb (thigh and calf, upper arm and
// forearm) with its joint chain, targets, switch requests and timed weight,
// and the solver that bends the chain so its end joint reaches the target.
// Positions are mesh space (the origins of the mesh-space bone frames).

#include "core/Array.h"
#include "core/math/Coords.h"
#include "mesh_anim/skeletal/asset/Skeleton.h"

#include <cstdint>
#include <span>

class USkeletalMeshInstance;

inline constexpr uint8_t Reach_On = 0x1;
inline constexpr uint8_t Reach_Pending = 0x2;
inline constexpr uint8_t Reach_Active = 0x4;
inline constexpr uint32_t HandMode_KeepTargets = 0x40;

// Solver options: methods 0x01, 0x04, 0x08 (first set wins); 0x10 pulls the
// limb straight towards a target out of reach and drops the height limit;
// 0x20 bends the middle joint in the plane of the target and the first segment.
inline constexpr uint32_t ReachMethodSwing = 0x01;
inline constexpr uint32_t ReachMethodPlane = 0x04;
inline constexpr uint32_t ReachMethodBend = 0x08;
inline constexpr uint32_t ReachStretch = 0x10;
inline constexpr uint32_t ReachBendInTargetPlane = 0x20;

struct FLimbReachLink
{
    int32_t Bone = 0;
    float Length = 0.0f; // to the next joint in the reference pose; 0 for the last
};

struct FLimbReach
{
    uint8_t ReachFlags = 0;
    uint8_t RecordIndex = 0;
    float BlendTime = 0.0f;
    float Slack = 0.0f;
    TArray<FLimbReachLink> Chain;
    FVector TargetOffset;
    FVector TargetPoint;
    FVector GroundPoint;
    float ReachParams[2] = {0.0f, 0.0f};
    uint32_t HandMode = 0;
    float Weight = 0.0f, WeightStart = 0.0f, WeightTarget = 0.0f, WeightDuration = 0.0f, WeightElapsed = 0.0f;
    float AuxWeight = 0.0f, AuxStart = 0.0f, AuxTarget = 0.0f, AuxDuration = 0.0f, AuxElapsed = 0.0f;
    float TargetScalar = 0.0f;
    uint32_t LimbWord0 = 0;
    uint32_t LimbBits = 0;
    uint32_t LimbWord1 = 0;
    FVector LimbPointA, LimbPointB;
    uint32_t LimbWord2 = 0;
    FVector LimbPointC, ProbePoint, LimbPointD;

    void Reset();
    void SetTargets(const FVector& Offset, const FVector& Point, const FVector& Ground);
    // Appends Bone; the previous link's length becomes Bone's reference offset
    // length (plus ExtraBone's when given). Bones outside the skeleton are ignored.
    void AddChainBoneIndex(const FSkeleton& Skeleton, int32_t Bone, int32_t ExtraBone = -1);
    // The same by bone names of the instance's mesh (aliases resolve too);
    // nothing without an instance or for None and unknown names.
    void AddChainBone(USkeletalMeshInstance* Instance, FName BoneName, FName ExtraBoneName);
    void RequestReach(bool Enable, uint8_t Index, float InBlendTime);
    // Carries out a pending request (the owner's named-bone marks are the caller's).
    void ProcessReachRequest();
    void StartWeightBlend(float Target, float Duration, bool Force);

private:
    void ClearTargets();
};

struct FLimbReachResult
{
    float Angle1 = 0.0f;
    FVector Axis2{1.0f, 0.0f, 0.0f};
    FVector Axis1{1.0f, 0.0f, 0.0f};
    float Angle2 = 0.0f;
    FVector MidPoint;
    FVector EndPoint;
};

// Solves Record on the mesh-space frames. Angle1 of 0 afterwards means: leave
// the limb alone (inactive record, short chain, bones outside the frames,
// target out of reach, no method).
void SolveLimbReach(const FLimbReach& Record, std::span<const FCoords> MeshBoneCoords, float VerticalOffset,
                    uint32_t Options, FLimbReachResult& Out);

// The clamped arc cosine of the solver: below -1 gives pi, 1 or more (or NaN) 0.
float ReachAcos(float X);
// V turned about the unit axis K by A radians, right-handed.
FVector RotateAboutAxis(const FVector& V, const FVector& K, float A);
