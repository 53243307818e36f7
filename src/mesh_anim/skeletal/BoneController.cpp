/*
 * Blends per-bone moves and rotations onto a bone's local frame. The setters store a target and
 * start a weight blend, UpdateControllerWeights advances the weights, and ApplyControllerToLocal
 * uses them without changing the controller. A controller has a move half and a rotation half,
 * each with its own active flag and weight, and it leaves the list when neither is active.
 * HeadLookDirection stands apart and turns an offset into a direction within angular limits.
 */
#include "mesh_anim/skeletal/BoneController.h"

#include "mesh_anim/skeletal/SkeletalMath.h"
#include "mesh_anim/skeletal/anim/LimbReach.h"

#include <algorithm>
#include <cmath>

namespace
{
// A vector shorter than 1e-4 is returned as it is, which avoids dividing by almost zero; the
// result is then not of unit length.
FVector Unit(const FVector& V)
{
    const float SizeSquared = V | V;
    return SizeSquared >= 1e-8f ? V / std::sqrt(SizeSquared) : V;
}

const FQuat Identity(0.0f, 0.0f, 0.0f, 1.0f);

// Steps one weight blend; true when it ended at a target weight of 0.
bool StepBlend(float& Weight, float Target, float& TimeLeft, float DeltaTime)
{
    // Written as a negation so that a NaN time also counts as no blend running.
    if (!(TimeLeft > 0.0f))
        return false;
    const float Remaining = TimeLeft - DeltaTime;
    if (Remaining <= 0.0f)
    {
        Weight = Target;
        TimeLeft = 0.0f;
        return Target == 0.0f;
    }
    // Covers the step's share of the remaining gap, which makes the blend linear. From 0 to 1 with
    // 1 second left, steps of 0.25 give 0.25, then 0.25 + 0.75 * 0.25 / 0.75 = 0.5.
    Weight += (Target - Weight) * DeltaTime / TimeLeft;
    TimeLeft = Remaining;
    return false;
}

void StartWeight(float& Weight, float& TargetWeight, float& TimeLeft, float BlendTime)
{
    TargetWeight = 1.0f;
    if (BlendTime == 0.0f)
        Weight = 1.0f;
    // The time shrinks with the distance left, so a restarted blend keeps its rate: from weight
    // 0.5 a BlendTime of 2 takes 1 second.
    TimeLeft = Weight == 1.0f ? 0.0f : (1.0f - Weight) * BlendTime;
}

FQuat RotationOf(const FCoords& C)
{
    return C.ToQuat();
}
} // namespace

int32_t FindController(const TArray<FBoneController>& List, int32_t Bone)
{
    for (int32_t I = 0; I < List.Num(); ++I)
        if (List[I].BoneIndex == Bone)
            return I;
    return -1;
}

// The reference points into List, so do not hold it across an add or a removal.
FBoneController& FindOrAddController(TArray<FBoneController>& List, int32_t Bone, FName BoneName)
{
    const int32_t Found = FindController(List, Bone);
    if (Found >= 0)
        return List[Found];
    FBoneController Controller;
    Controller.BoneIndex = Bone;
    Controller.BoneName = BoneName;
    return List[List.AddItem(Controller)];
}

void SetControllerTranslation(FBoneController& C, uint32_t CallerFlags, const FVector& Base, const FVector& Target,
                              float BlendTime, float Speed)
{
    // The base is taken only when the move starts. Retargeting an active move keeps the old one,
    // from which the speed limit is measured.
    if (!(C.Flags & BC_MoveActive))
        C.BaseLocation = Base;
    C.Flags = (C.Flags & ~(BC_MoveBits | BC_MoveWithinLimit)) | (CallerFlags & BC_MoveBits) | BC_MoveActive;
    C.TargetLocation = Target;
    StartWeight(C.MoveWeight, C.MoveTargetWeight, C.MoveBlendTime, BlendTime);
    C.MoveSpeed = Speed;
}

void SetControllerRotation(FBoneController& C, uint32_t CallerFlags, const FQuat& Base, const FQuat& Target,
                           const FVector& AimPoint, float BlendTime, float Speed)
{
    if (!(C.Flags & BC_RotActive))
        C.BaseRotation = Base;
    C.Flags = (C.Flags & ~(BC_RotModes | BC_RotReached)) | (CallerFlags & BC_RotModes) | BC_RotActive;
    // Aim modes store a point and the others a rotation; the field not used keeps its earlier
    // value.
    if (CallerFlags & (BC_AimX | BC_AimY | BC_AimZ))
        C.AimPoint = AimPoint;
    else
        C.TargetRotation = Target;
    StartWeight(C.RotWeight, C.RotTargetWeight, C.RotBlendTime, BlendTime);
    C.RotSpeed = Speed;
}

void ReleaseController(TArray<FBoneController>& List, int32_t Bone, uint32_t CallerFlags, float BlendTime)
{
    const int32_t Index = FindController(List, Bone);
    if (Index < 0)
        return;
    FBoneController& C = List[Index];
    const float Weight = (CallerFlags & C.Flags & BC_MoveActive)  ? C.MoveWeight
                         : (CallerFlags & C.Flags & BC_RotActive) ? C.RotWeight
                                                                  : 0.0f;
    const bool Move = (CallerFlags & BC_MoveActive) != 0;
    // A visible half fades out and stays active until UpdateControllerWeights ends it; weight 0.5
    // with a BlendTime of 2 fades for 1 second. With no blend time or no weight it ends at once.
    if (BlendTime != 0.0f && Weight != 0.0f)
    {
        (Move ? C.MoveTargetWeight : C.RotTargetWeight) = 0.0f;
        (Move ? C.MoveBlendTime : C.RotBlendTime) = Weight * BlendTime;
        return;
    }
    C.Flags &= Move ? ~(BC_MoveBits | BC_MoveActive) : ~(BC_RotModes | BC_RotActive);
    if (!(C.Flags & (BC_MoveActive | BC_RotActive)))
        List.Remove(Index);
}

void UpdateControllerWeights(TArray<FBoneController>& List, float DeltaTime)
{
    for (int32_t I = 0; I < List.Num();)
    {
        FBoneController& C = List[I];
        if ((C.Flags & BC_MoveActive) && StepBlend(C.MoveWeight, C.MoveTargetWeight, C.MoveBlendTime, DeltaTime))
            C.Flags &= ~(BC_MoveBits | BC_MoveActive);
        if ((C.Flags & BC_RotActive) && StepBlend(C.RotWeight, C.RotTargetWeight, C.RotBlendTime, DeltaTime))
            C.Flags &= ~(BC_RotModes | BC_RotActive);
        if (!(C.Flags & (BC_MoveActive | BC_RotActive)))
            List.Remove(I);
        else
            ++I;
    }
}

void ApplyControllerToLocal(const FBoneController& C, FCoords& Local, float LastDeltaTime, uint32_t& OutFlags)
{
    // The controller is const, so the limit and reached results go back to the caller through this
    // copy of its flags.
    OutFlags = C.Flags;
    if (C.Flags & BC_MoveActive)
    {
        // Towards moves part of the way to the target; otherwise the target is an offset, scaled
        // by the weight.
        if (C.Flags & BC_MoveTowards)
            Local.Origin = Local.Origin + (C.TargetLocation - Local.Origin) * C.MoveWeight;
        else
            Local.Origin = Local.Origin + C.TargetLocation * C.MoveWeight;
        if (C.MoveSpeed > 0.0f)
        {
            const FVector D = Local.Origin - C.BaseLocation;
            // The furthest the bone may be from BaseLocation after this step: a speed of 100 over
            // 0.1 seconds allows 10 units.
            const float Limit = LastDeltaTime * C.MoveSpeed;
            if (std::sqrt(D | D) > Limit)
            {
                Local.Origin = C.BaseLocation + Unit(D) * Limit;
                OutFlags &= ~BC_MoveWithinLimit;
            }
            else
                OutFlags |= BC_MoveWithinLimit;
        }
    }
    if (!(C.Flags & BC_RotActive))
        return;
    const FQuat Current = RotationOf(Local);
    // One mode acts at a time: blend wins over add, add over aim, and X over Y over Z.
    if (C.Flags & BC_RotBlend)
    {
        const FQuat Q = BlendSlerp(Current, AlignedTo(C.TargetRotation, Current), C.RotWeight);
        Local = QuatToCoordsAt(Q, Local.Origin);
    }
    else if (C.Flags & BC_RotAdd)
    {
        // Blending from identity scales the added turn, which is then combined with the current
        // rotation.
        const FQuat P = BlendSlerp(Identity, AlignedTo(C.TargetRotation, Identity), C.RotWeight);
        Local = QuatToCoordsAt(QuatProduct(Current, P), Local.Origin);
    }
    else if (C.Flags & (BC_AimX | BC_AimY | BC_AimZ))
    {
        // Measured from the origin after the move above, so the aim follows the moved bone.
        const FVector D = Unit(C.AimPoint - Local.Origin);
        FVector& X = Local.XAxis;
        FVector& Y = Local.YAxis;
        FVector& Z = Local.ZAxis;
        if (C.Flags & BC_AimX)
        {
            X = Unit(X + (D - X) * C.RotWeight);
            // The other two axes are rebuilt at right angles to X. If X has come within about 26
            // degrees of the old Y, their cross product becomes weak, so the old Z is used
            // instead.
            if ((X | Y) < 0.9f)
            {
                Z = Unit(X ^ Y);
                Y = Z ^ X;
            }
            else
            {
                Y = Unit(Z ^ X);
                Z = X ^ Y;
            }
        }
        else if (C.Flags & BC_AimY)
        {
            // The same steps as for X, with each axis moved on by one.
            Y = Unit(Y + (D - Y) * C.RotWeight);
            if ((Y | Z) < 0.9f)
            {
                X = Unit(Y ^ Z);
                Z = X ^ Y;
            }
            else
            {
                Z = Unit(X ^ Y);
                X = Y ^ Z;
            }
        }
        else
        {
            Z = Unit(Z + (D - Z) * C.RotWeight);
            if ((Z | X) < 0.9f)
            {
                Y = Unit(Z ^ X);
                X = Y ^ Z;
            }
            else
            {
                X = Unit(Y ^ Z);
                Y = Z ^ X;
            }
        }
    }
    if (C.RotSpeed > 0.0f)
    {
        // The frame computed above is only the wish; the result turns from BaseRotation towards it
        // by at most this step's share of RotSpeed.
        const FQuat R = AlignedTo(RotationOf(Local), C.BaseRotation);
        const FQuat L = RotateTowards(C.BaseRotation, R, LastDeltaTime * C.RotSpeed);
        // Rebuilt from the quaternion itself: a unit frame turned by the
        // quaternion's rotator would not be the frame the quaternion was read from.
        Local = QuatToCoordsAt(L, Local.Origin);
        OutFlags = L == R ? (OutFlags | BC_RotReached) : (OutFlags & ~BC_RotReached);
    }
    else
        OutFlags |= BC_RotReached;
}

FVector HeadLookDirection(const FVector& Offset)
{
    const FVector N = Unit(Offset);
    const FVector H = Unit(FVector(0.0f, N.Y, N.Z));
    constexpr float MaxYaw = 1.3962635f;
    // The sideways angle from the Z axis, ignoring X, capped at 80 degrees. The clamp keeps
    // rounding from pushing the cosine outside -1 to 1.
    const float A = std::min(ReachAcos(std::clamp(H.Z, -1.0f, 1.0f)), MaxYaw);
    const float Yaw = N.Y > 0.0f ? -A : A;
    float B = ReachAcos(std::clamp(N | H, -1.0f, 1.0f));
    if (N.X < 0.0f)
        B = -B;
    // The tilt range narrows as the head turns: -40 to 30 degrees looking straight ahead, -30 to
    // 15 at the full 80.
    const float Low = -0.5235988f * (1.0f + (MaxYaw - A) * 0.2387324f);
    const float High = 0.2617994f * (1.0f + (MaxYaw - A) * 0.7161972f);
    B = std::clamp(B, Low, High);
    // The tilt about Y comes first, while the vector still lies on Z; swapping the two rotations
    // would give another direction.
    const FVector Pitched = RotateAboutAxis(UnitZ, UnitY, B);
    return RotateAboutAxis(Pitched, UnitX, Yaw);
}
