// The pawn's limb hooks (installed with the pawn work, reporting its foot
// and hand records and floor contact to the skeletal mesh) and the ground
// trace under a foot on the course's floor, step and ramp.

#include "PawnTestSupport.h"

#include "mesh_anim/skeletal/SkeletalMeshInstance.h"
#include "pawn/core/PawnHooks.h"
#include "pawn/core/PawnLimbs.h"

#include <cmath>

namespace
{
class PawnLimbsTest : public PawnTest
{
protected:
    void SetUp() override
    {
        PawnTest::SetUp();
        BuildCourse();
    }
};

TEST_F(PawnLimbsTest, TheLimbHooksComeWithThePawnWorkAndReportThePawn)
{
    ASSERT_NE(GPawnLimbHooks, nullptr) << "the pawn work installs its limb hooks";
    APawn* Spy = SpawnPawn(true, -1000, 0);
    ASSERT_NE(Spy, nullptr);
    Spy->FootFlags = 0x3;
    Spy->FootControllers[0] = 2;
    Spy->FootControllers[1] = 3;
    Spy->HandControllers[0] = 0;
    Spy->HandControllers[1] = 1;
    Spy->FloorLocation = FVector(-1000, 0, 0);
    Spy->PawnFlags |= PawnFlag_OnSlope;
    Spy->MoveFlags |= MoveFlag_IsCrouched;
    Spy->msPhysics.Velocity = FVector(120, 0, 0);
    FPawnLimbState State;
    ASSERT_TRUE(GPawnLimbHooks->GetLimbState(Spy, State));
    EXPECT_TRUE(State.FootPlacement);
    EXPECT_EQ(State.LeftFoot, 2);
    EXPECT_EQ(State.RightFoot, 3);
    EXPECT_EQ(State.LeftHand, 0);
    EXPECT_EQ(State.RightHand, 1);
    EXPECT_EQ(State.CollisionHalfHeight, Spy->CollisionCylinder.CollisionHeight);
    EXPECT_TRUE(State.SlopeFlag);
    EXPECT_TRUE(State.CrouchLike);
    EXPECT_EQ(State.FloorContact, FVector(-1000, 0, 0));
    EXPECT_EQ(State.Movement, FVector(120, 0, 0));
    // Placement switched off, and an actor that is no pawn.
    Spy->FootFlags = 0x2;
    ASSERT_TRUE(GPawnLimbHooks->GetLimbState(Spy, State));
    EXPECT_FALSE(State.FootPlacement);
    EXPECT_FALSE(GPawnLimbHooks->GetLimbState(Spawn(TestActorClass()), State));

    RemovePawnHooks();
    EXPECT_EQ(GPawnLimbHooks, nullptr);
    InstallPawnHooks();
}

TEST_F(PawnLimbsTest, AFootFindsTheGroundOnTheFloorAStepAndARamp)
{
    APawn* Spy = SpawnPawn(true, -1000, 0);
    ASSERT_NE(Spy, nullptr);
    FVector Contact, Normal;

    // The floor: the sole's touch point at 0, the contact 6 below it.
    Spy->FloorLocation = FVector(-1000, 0, 0);
    ASSERT_TRUE(TraceFootGround(*Spy, FVector(-1000, 0, 2), FVector(-985, 0, 2), Contact, Normal));
    EXPECT_NEAR(Contact.Z, -6.0f, 0.05f);
    EXPECT_NEAR(Normal.Z, 1.0f, 1e-3f);

    // The step (18 high): the foot settles on its top.
    Spy->FloorLocation = FVector(300, 0, 18);
    ASSERT_TRUE(TraceFootGround(*Spy, FVector(300, 0, 10), FVector(315, 0, 10), Contact, Normal));
    EXPECT_NEAR(Contact.Z, 18.0f - 6.0f, 0.05f);

    // The 20-degree ramp under a level sole: the toe's end (uphill) touches
    // first; the contact is 6 below the touch point.
    const float Tan = std::tan(20.0f * 3.14159265f / 180.0f);
    const float Sin = std::sin(20.0f * 3.14159265f / 180.0f);
    const FVector Heel(300, 300, 100 * Tan + 2);
    const FVector Toe(315, 300, 100 * Tan + 2);
    Spy->FloorLocation = Heel;
    ASSERT_TRUE(TraceFootGround(*Spy, Heel, Toe, Contact, Normal));
    EXPECT_NEAR(Normal.X, -Sin, 2e-3f);
    EXPECT_NEAR(Normal.Z, std::cos(20.0f * 3.14159265f / 180.0f), 2e-3f);
    const float TouchX = 315.0f + 6.0f * Sin;
    EXPECT_NEAR(Contact.Z, (TouchX - 200.0f) * Tan - 6.0f, 0.1f);
    // A heel higher than the toe lowers the contact by the difference.
    FVector Lowered;
    ASSERT_TRUE(TraceFootGround(*Spy, Heel + FVector(0, 0, 4), Toe, Lowered, Normal));
    EXPECT_LT(Lowered.Z, Contact.Z);

    // 50 above the floor: out of reach near the last floor contact, found
    // when the foot is far from it (the reach doubles).
    Spy->FloorLocation = FVector(-1000, 0, 0);
    EXPECT_FALSE(TraceFootGround(*Spy, FVector(-1000, 0, 50), FVector(-985, 0, 50), Contact, Normal));
    Spy->FloorLocation = FVector(-1100, 0, 0);
    ASSERT_TRUE(TraceFootGround(*Spy, FVector(-1000, 0, 50), FVector(-985, 0, 50), Contact, Normal));
    EXPECT_NEAR(Contact.Z, -6.0f, 0.05f);
}
} // namespace
