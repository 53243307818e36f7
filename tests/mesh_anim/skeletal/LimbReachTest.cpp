// The limb reach record's switching and chain, and the two-joint solver: the
// solved joints keep the segment lengths and reach the (corrected) target.

#include "SkeletalFixture.h"

#include "../MeshTestSupport.h"
#include "mesh_anim/skeletal/anim/LimbReach.h"

#include <cmath>
#include <vector>

namespace
{
// A leg hanging down: hip at the origin, knee 40 below, ankle 35 below that.
struct FLeg
{
    std::vector<FCoords> Frames;
    FLimbReach Record;

    FLeg()
    {
        for (const FVector& Origin : {FVector(0, 0, 0), FVector(1, 0, -40), FVector(0, 0, -75)})
            Frames.push_back(FCoords(Origin, UnitX, UnitY, UnitZ));
        // The knee is slightly forward so the limb has a bending plane.
        Record.Chain = {FLimbReachLink{0, std::sqrt(1.0f + 1600.0f)}, FLimbReachLink{1, std::sqrt(1.0f + 1225.0f)},
                        FLimbReachLink{2, 0.0f}};
        Record.ReachFlags = Reach_Active;
        Record.Weight = 1.0f;
    }
    FLimbReachResult Solve(const FVector& Target, uint32_t Options)
    {
        Record.TargetOffset = Target - Frames[2].Origin;
        FLimbReachResult Result;
        SolveLimbReach(Record, Frames, 0.0f, Options, Result);
        return Result;
    }
};

void ExpectNear(const FVector& A, const FVector& B, float Eps = 1e-3f)
{
    EXPECT_NEAR(A.X, B.X, Eps);
    EXPECT_NEAR(A.Y, B.Y, Eps);
    EXPECT_NEAR(A.Z, B.Z, Eps);
}

float Distance(const FVector& A, const FVector& B)
{
    const FVector D = A - B;
    return std::sqrt(D | D);
}

TEST(LimbReach, BendReachesTheTargetWithSegmentLengthsKept)
{
    for (uint32_t Options : {ReachMethodBend, ReachMethodBend | ReachBendInTargetPlane})
    {
        FLeg Leg;
        const FVector Target(30, 10, -50);
        const FLimbReachResult R = Leg.Solve(Target, Options);
        ASSERT_NE(R.Angle1, 0.0f) << Options;
        ExpectNear(R.EndPoint, Target);
        EXPECT_NEAR(Distance(R.MidPoint, Leg.Frames[0].Origin), Leg.Record.Chain[0].Length, 1e-2f);
        EXPECT_NEAR(Distance(R.EndPoint, R.MidPoint), Leg.Record.Chain[1].Length, 1e-2f);
        // Turning the first segment by the first axis and angle points it at the new knee.
        const FVector Thigh = (Leg.Frames[1].Origin - Leg.Frames[0].Origin) / Leg.Record.Chain[0].Length;
        ExpectNear(RotateAboutAxis(Thigh, R.Axis1, R.Angle1),
                   (R.MidPoint - Leg.Frames[0].Origin) / Leg.Record.Chain[0].Length);
    }
}

TEST(LimbReach, TargetCorrections)
{
    // Stretched towards a target out of reach, 0.1 short of the full length.
    FLeg Stretch;
    const float Full = Stretch.Record.Chain[0].Length + Stretch.Record.Chain[1].Length;
    const FVector Far(60, 0, -80);
    FLimbReachResult R = Stretch.Solve(Far, ReachMethodBend | ReachStretch);
    EXPECT_NEAR(Distance(R.EndPoint, ZeroVector), Full - 0.1f, 1e-3f);
    ExpectNear(R.EndPoint / (Full - 0.1f), Far / 100.0f);

    // Without stretching, a target above the hip comes down to 5 below it.
    FLeg High;
    R = High.Solve(FVector(20, 0, 10), ReachMethodBend);
    ExpectNear(R.EndPoint, FVector(20, 0, -5));

    // Too far sideways fails; too close to the hip fails.
    FLeg Wide;
    EXPECT_EQ(Wide.Solve(FVector(100, 0, -80), ReachMethodBend).Angle1, 0.0f);
    FLeg Close;
    EXPECT_EQ(Close.Solve(FVector(2, 0, -2), ReachMethodBend | ReachStretch).Angle1, 0.0f);

    // Out of reach but within it horizontally: moved onto the reach sphere.
    FLeg Down;
    R = Down.Solve(FVector(10, 0, -200), ReachMethodBend);
    EXPECT_NEAR(Distance(R.EndPoint, ZeroVector), Full, 1e-2f);
    EXPECT_NEAR(R.EndPoint.X, 10.0f, 1e-3f);

    // Half weight: halfway from the ankle to the target.
    FLeg Half;
    Half.Record.Weight = 0.5f;
    R = Half.Solve(FVector(30, 10, -50), ReachMethodBend);
    ExpectNear(R.EndPoint, (FVector(0, 0, -75) + FVector(30, 10, -50)) * 0.5f);
}

TEST(LimbReach, OtherMethodsAndQuietFailures)
{
    FLeg Swing;
    FLimbReachResult R = Swing.Solve(FVector(20, 0, -60), ReachMethodSwing);
    EXPECT_NEAR(Distance(R.EndPoint, R.MidPoint), Swing.Record.Chain[1].Length, 1e-3f);
    FLeg Plane;
    R = Plane.Solve(FVector(20, 0, -60), ReachMethodPlane);
    EXPECT_NEAR(Distance(R.MidPoint, ZeroVector), Plane.Record.Chain[0].Length, 1e-2f);

    FLeg NoMethod;
    EXPECT_EQ(NoMethod.Solve(FVector(20, 0, -60), ReachStretch).Angle1, 0.0f);
    FLeg Short;
    Short.Record.Chain.Remove(2);
    R = Short.Solve(FVector(20, 0, -60), ReachMethodBend);
    EXPECT_EQ(R.Angle1, 0.0f);
    EXPECT_EQ(R.Axis1, FVector(1, 0, 0));
    EXPECT_EQ(R.Axis2, FVector(1, 0, 0));
    FLeg Inactive;
    Inactive.Record.ReachFlags = 0;
    EXPECT_EQ(Inactive.Solve(FVector(20, 0, -60), ReachMethodBend).Angle1, 0.0f);
    FLeg Outside;
    Outside.Record.Chain[2].Bone = 7; // no such frame
    EXPECT_EQ(Outside.Solve(FVector(20, 0, -60), ReachMethodBend).Angle1, 0.0f);
    EXPECT_EQ(ReachAcos(2.0f), 0.0f);
    EXPECT_EQ(ReachAcos(std::nanf("")), 0.0f);
    EXPECT_NEAR(ReachAcos(-2.0f), 3.14159265f, 1e-6f);
}

TEST(LimbReach, SwitchingOnAndOff)
{
    FLimbReach Record;
    Record.TargetOffset = FVector(1, 2, 3);
    Record.RequestReach(true, 3, 0.0f);
    EXPECT_EQ(Record.ReachFlags, Reach_On | Reach_Pending);
    EXPECT_EQ(Record.TargetOffset, ZeroVector);
    Record.ProcessReachRequest();
    EXPECT_EQ(Record.ReachFlags, Reach_On | Reach_Active);
    EXPECT_EQ(Record.Weight, 1.0f);
    EXPECT_EQ(Record.RecordIndex, 3);
    // Already active with nothing pending: ignored, blend time included.
    Record.RequestReach(true, 4, 0.7f);
    EXPECT_EQ(Record.BlendTime, 0.0f);
    EXPECT_EQ(Record.RecordIndex, 3);

    // Off over time: a blend towards 0 while still active.
    Record.RequestReach(false, 3, 0.5f);
    Record.ProcessReachRequest();
    EXPECT_TRUE(Record.ReachFlags & Reach_Active);
    EXPECT_EQ(Record.WeightTarget, 0.0f);
    EXPECT_EQ(Record.WeightDuration, 0.5f);

    // On over time from inactive: stays inactive, weight blend to 1, targets cleared.
    FLimbReach Slow;
    Slow.RequestReach(true, 1, 0.5f);
    Slow.TargetPoint = FVector(5, 5, 5);
    Slow.ProcessReachRequest();
    EXPECT_FALSE(Slow.ReachFlags & Reach_Active);
    EXPECT_EQ(Slow.WeightTarget, 1.0f);
    EXPECT_EQ(Slow.WeightDuration, 0.5f);
    EXPECT_EQ(Slow.TargetPoint, ZeroVector);
    // With the keep-targets hand mode the targets stay.
    FLimbReach Keep;
    Keep.HandMode = HandMode_KeepTargets;
    Keep.RequestReach(true, 1, 0.5f);
    Keep.TargetPoint = FVector(5, 5, 5);
    Keep.ProcessReachRequest();
    EXPECT_EQ(Keep.TargetPoint, FVector(5, 5, 5));

    // Off at once.
    Slow.RequestReach(false, 1, 0.0f);
    Slow.ProcessReachRequest();
    EXPECT_FALSE(Slow.ReachFlags & Reach_Active);
    EXPECT_EQ(Slow.Weight, 0.0f);

    Keep.LimbBits = 0xFF;
    Keep.Reset();
    EXPECT_EQ(Keep.ReachFlags, 0);
    EXPECT_EQ(Keep.LimbBits, 0xF8u);
    EXPECT_EQ(Keep.RecordIndex, 1);
}

class LimbChainTest : public MeshAnimTest
{
};

TEST_F(LimbChainTest, ChainLinksTakeReferenceOffsets)
{
    FSkeleton Skeleton = MakeTestSkeleton();
    Skeleton.SkeletonBones[Skeleton.NamedBoneIndex[NB_LCalf]].Offset = FVector(0, 0, 30);
    Skeleton.SkeletonBones[Skeleton.NamedBoneIndex[NB_LFoot]].Offset = FVector(0, 40, 0);
    FLimbReach Record;
    Record.AddChainBoneIndex(Skeleton, Skeleton.NamedBoneIndex[NB_LThigh]);
    Record.AddChainBoneIndex(Skeleton, Skeleton.NamedBoneIndex[NB_LCalf]);
    Record.AddChainBoneIndex(Skeleton, Skeleton.NamedBoneIndex[NB_LToe0], Skeleton.NamedBoneIndex[NB_LFoot]);
    Record.AddChainBoneIndex(Skeleton, 999); // outside the skeleton: ignored
    ASSERT_EQ(Record.Chain.Num(), 3);
    EXPECT_EQ(Record.Chain[0].Length, 30.0f);
    EXPECT_EQ(Record.Chain[1].Length, 10.0f + 40.0f); // the toe's own offset and the foot's
    EXPECT_EQ(Record.Chain[2].Length, 0.0f);
}
} // namespace
