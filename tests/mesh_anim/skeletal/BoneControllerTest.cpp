// Bone controllers: setting, blending in and out, releasing, the local-frame
// application with speed limits and aiming, and the head look-at limits.

#include "mesh_anim/skeletal/BoneController.h"
#include "mesh_anim/skeletal/SkeletalMath.h"
#include "mesh_anim/skeletal/anim/LimbReach.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace
{
constexpr float Pi = std::numbers::pi_v<float>;

void ExpectNear(const FVector& A, const FVector& B, float Eps = 1e-4f)
{
    EXPECT_NEAR(A.X, B.X, Eps);
    EXPECT_NEAR(A.Y, B.Y, Eps);
    EXPECT_NEAR(A.Z, B.Z, Eps);
}

FQuat AboutZ(float Radians)
{
    return {0.0f, 0.0f, std::sin(Radians / 2), std::cos(Radians / 2)};
}

TEST(BoneController, RotationAppliesFullyWithoutBlendTime)
{
    TArray<FBoneController> List;
    FBoneController& C = FindOrAddController(List, 4, FName());
    EXPECT_EQ(&FindOrAddController(List, 4, FName()), &C);
    SetControllerRotation(C, BC_RotBlend | BC_MoveTowards, FQuat(0, 0, 0, 1), AboutZ(Pi / 2), ZeroVector, 0.0f, 0.0f);
    EXPECT_EQ(C.Flags, BC_RotBlend | BC_RotActive); // only the rotation mode bits are kept
    EXPECT_EQ(C.RotWeight, 1.0f);
    EXPECT_EQ(C.RotBlendTime, 0.0f);
    FCoords Local = UnitCoords;
    Local.Origin = FVector(5, 0, 0);
    uint32_t Flags = 0;
    ApplyControllerToLocal(C, Local, 0.1f, Flags);
    const FCoords Expected = QuatToCoordsAt(AboutZ(Pi / 2), FVector(5, 0, 0));
    ExpectNear(Local.XAxis, Expected.XAxis);
    ExpectNear(Local.YAxis, Expected.YAxis);
    EXPECT_EQ(Local.Origin, FVector(5, 0, 0));
    EXPECT_TRUE(Flags & BC_RotReached);
}

TEST(BoneController, BlendInReleaseAndRemoval)
{
    TArray<FBoneController> List;
    FBoneController& C = FindOrAddController(List, 2, FName());
    SetControllerRotation(C, BC_RotAdd, FQuat(0, 0, 0, 1), AboutZ(1.0f), ZeroVector, 0.4f, 0.0f);
    EXPECT_EQ(C.RotWeight, 0.0f);
    EXPECT_NEAR(C.RotBlendTime, 0.4f, 1e-6f);
    UpdateControllerWeights(List, 0.2f);
    EXPECT_NEAR(List[0].RotWeight, 0.5f, 1e-5f);
    UpdateControllerWeights(List, 0.3f);
    EXPECT_EQ(List[0].RotWeight, 1.0f);

    // Released over 0.2 s from full weight: half way after 0.1 s, then gone.
    ReleaseController(List, 2, BC_RotActive, 0.2f);
    EXPECT_NEAR(List[0].RotBlendTime, 0.2f, 1e-6f);
    UpdateControllerWeights(List, 0.1f);
    ASSERT_EQ(List.Num(), 1);
    EXPECT_NEAR(List[0].RotWeight, 0.5f, 1e-5f);
    UpdateControllerWeights(List, 0.1f);
    EXPECT_EQ(List.Num(), 0);

    // Released at once; a controller keeping its translation stays.
    FBoneController& Both = FindOrAddController(List, 3, FName());
    SetControllerTranslation(Both, BC_MoveTowards, ZeroVector, FVector(1, 0, 0), 0.0f, 0.0f);
    SetControllerRotation(Both, BC_RotBlend, FQuat(0, 0, 0, 1), AboutZ(1.0f), ZeroVector, 0.0f, 0.0f);
    ReleaseController(List, 3, BC_RotActive, 0.0f);
    ASSERT_EQ(List.Num(), 1);
    EXPECT_EQ(List[0].Flags, BC_MoveTowards | BC_MoveActive);
    ReleaseController(List, 3, BC_MoveActive, 0.0f);
    EXPECT_EQ(List.Num(), 0);
    ReleaseController(List, 3, BC_MoveActive, 0.0f); // absent: nothing
}

TEST(BoneController, TranslationSpeedLimit)
{
    FBoneController C;
    SetControllerTranslation(C, BC_MoveTowards, FVector(0, 0, 0), FVector(50, 0, 0), 0.0f, 100.0f);
    FCoords Local = UnitCoords;
    uint32_t Flags = 0;
    ApplyControllerToLocal(C, Local, 0.1f, Flags);
    ExpectNear(Local.Origin, FVector(10, 0, 0));
    EXPECT_FALSE(Flags & BC_MoveWithinLimit);
    C.TargetLocation = FVector(4, 0, 0);
    Local = UnitCoords;
    ApplyControllerToLocal(C, Local, 0.1f, Flags);
    ExpectNear(Local.Origin, FVector(4, 0, 0));
    EXPECT_TRUE(Flags & BC_MoveWithinLimit);
    // As an offset rather than a target.
    SetControllerTranslation(C, 0, ZeroVector, FVector(1, 2, 3), 0.0f, 0.0f);
    Local = UnitCoords;
    Local.Origin = FVector(1, 1, 1);
    ApplyControllerToLocal(C, Local, 0.1f, Flags);
    EXPECT_EQ(Local.Origin, FVector(2, 3, 4));
}

TEST(BoneController, AimingAndRotationSpeed)
{
    FBoneController C;
    SetControllerRotation(C, BC_AimX, FQuat(0, 0, 0, 1), FQuat(), FVector(0, 10, 0), 0.0f, 0.0f);
    FCoords Local = UnitCoords;
    uint32_t Flags = 0;
    ApplyControllerToLocal(C, Local, 0.1f, Flags);
    ExpectNear(Local.XAxis, FVector(0, 1, 0));
    EXPECT_NEAR(Local.XAxis | Local.YAxis, 0.0f, 1e-5f);
    EXPECT_NEAR(Local.YAxis | Local.ZAxis, 0.0f, 1e-5f);

    // A quarter turn limited to 0.1 rad of quaternion angle per tick.
    FBoneController Slow;
    SetControllerRotation(Slow, BC_RotBlend, FQuat(0, 0, 0, 1), AboutZ(Pi / 2), ZeroVector, 0.0f, 1.0f);
    Local = UnitCoords;
    ApplyControllerToLocal(Slow, Local, 0.1f, Flags);
    EXPECT_FALSE(Flags & BC_RotReached);
    const float Turned = std::acos(std::clamp(Local.XAxis.X, -1.0f, 1.0f));
    EXPECT_NEAR(Turned, 0.2f, 0.01f); // 0.1 of quaternion angle is 0.2 of turn
}

TEST(BoneController, HeadLookAtLimits)
{
    // Straight ahead (the head looks along its Z here): unchanged.
    ExpectNear(HeadLookDirection(FVector(0, 0, 5)), FVector(0, 0, 1));
    // Straight behind: the yaw stops at 80 degrees.
    const FVector Behind = HeadLookDirection(FVector(0, 0, -5));
    EXPECT_NEAR(std::acos(Behind.Z), 80.0f * Pi / 180.0f, 1e-4f);
    // Along the parent's X axis: h is too short to normalise, the yaw is +80
    // degrees and the pitch clamps to the +15 degree limit of full yaw.
    const FVector Along = HeadLookDirection(FVector(3, 0, 0));
    const FVector Expected =
        RotateAboutAxis(RotateAboutAxis(UnitZ, UnitY, 15.0f * Pi / 180.0f), UnitX, 80.0f * Pi / 180.0f);
    ExpectNear(Along, Expected);
    // Looking straight ahead and far up allows 30 degrees of pitch.
    const FVector Up = HeadLookDirection(FVector(10, 0, 1));
    EXPECT_NEAR(std::asin(Up.X), 30.0f * Pi / 180.0f, 1e-4f);
}
} // namespace
