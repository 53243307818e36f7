// Constraint setups as six-degree-of-freedom joints: units of limits and
// drives, the slerp drive, frames derived from a reference body, the setups
// the layer refuses, and how far a joint has been pulled apart.

#include "physics/joints/ConstraintJoints.h"

#include "physics/PhysicsManager.h"
#include "physics/scene/PhysicsScene.h"
#include "physics/scene/PhysicsSceneWrapper.h"

#include <gtest/gtest.h>

namespace
{

// Turns constraint setups into joints in a real simulation scene and reads them back to check what
// was stored. SetUp starts the physics manager before it creates the scene, and TearDown drops the
// scene before it releases the manager, an order both depend on. The tests place bodies through
// Box, pass a setup to CreateD6JointFromSetup and compare the descriptor that SaveToDesc fills.
// Setups use engine units, 100 to the metre, while bodies and descriptors are in metres.
class ConstraintJointsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(GPhysicsManager.Init(FPhysicsManagerParams()));
        Scene = std::make_unique<FPhysicsScene>(nullptr);
        Sdk = Scene->GetWrapper()->GetScene();
        ASSERT_NE(Sdk, nullptr);
    }
    void TearDown() override
    {
        Scene.reset();
        GPhysicsManager.Release();
    }

    // The position is in metres, unlike the setups. A null Body with density 0 makes a static
    // actor. The descriptor only points at Shape and Body, so both locals have to live until
    // CreateActor has run.
    physdk::Actor* Box(const physdk::Vec3& At, bool bDynamic)
    {
        physdk::ShapeDesc Shape;
        Shape.Type = physdk::ShapeBox;
        Shape.Dimensions = physdk::Vec3(0.2f, 0.2f, 0.2f);
        physdk::BodyDesc Body;
        physdk::ActorDesc Desc;
        Desc.Shapes = {&Shape};
        Desc.Body = bDynamic ? &Body : nullptr;
        Desc.Density = bDynamic ? 1000.0f : 0.0f;
        Desc.GlobalPose.t = At;
        return Sdk->CreateActor(Desc);
    }

    std::unique_ptr<FPhysicsScene> Scene;
    physdk::Scene* Sdk = nullptr;
};

TEST_F(ConstraintJointsTest, SetupsBecomeJointsInSimulationUnits)
{
    physdk::Actor* Body = Box(physdk::Vec3(0, 0, 5), true);
    FConstraintSetup Setup;
    // The body stands at z = 5, so an anchor 1 m above its centre is at z = 6 in the world. That
    // is also where the second, world-side anchor lies, so the joint starts closed.
    Setup.Position1 = FVector(0, 0, 100);
    Setup.Position2 = FVector(0, 0, 600);
    Setup.Motions[0] = Setup.Motions[1] = Setup.Motions[2] = JM_Limited;
    // The third number is the spring. The linear one goes from 2 to 200, while the swing limit's 2
    // below stays 2, because only lengths are rescaled.
    Setup.Limits.Linear = {50.0f, 0.5f, 2.0f, 3.0f};
    Setup.Limits.Swing1 = {0.5f, 0.0f, 2.0f, 0.0f};
    // The fields run type, spring, damping, force limit. A force limit of 0 means none and comes
    // back as the largest float, whereas the swing drive's 5 is kept.
    Setup.Drives.XDrive = {JDT_Position, 2.0f, 1.0f, 0.0f};
    Setup.Drives.SwingDrive = {JDT_Velocity, 2.0f, 1.0f, 5.0f};
    Setup.Drives.Position = FVector(10, 0, 0);
    Setup.ProjectionDistance = 20.0f;
    Setup.JointFlags = 1;
    physdk::Joint* Joint = CreateD6JointFromSetup(Setup, Body, nullptr, true);
    ASSERT_NE(Joint, nullptr);
    physdk::D6JointDesc Desc;
    Joint->SaveToDesc(Desc);
    EXPECT_FLOAT_EQ(Desc.LinearLimit.Value, 0.5f);
    EXPECT_FLOAT_EQ(Desc.LinearLimit.Spring, 200.0f);
    EXPECT_FLOAT_EQ(Desc.Swing1Limit.Spring, 2.0f);
    EXPECT_FLOAT_EQ(Desc.XDrive.Spring, 200.0f); // a linear drive's spring by 100
    EXPECT_FLOAT_EQ(Desc.SwingDrive.Spring, 2.0f); // an angular one as it is
    EXPECT_EQ(Desc.XDrive.ForceLimit, 3.4028235e38f); // no limit given
    EXPECT_FLOAT_EQ(Desc.SwingDrive.ForceLimit, 5.0f);
    EXPECT_FLOAT_EQ(Desc.DrivePosition.x, 0.1f);
    EXPECT_EQ(Desc.ProjectionMode, 1);
    EXPECT_FLOAT_EQ(Desc.ProjectionDistance, 0.2f);
    EXPECT_EQ(Desc.JointFlags, physdk::JF_CollisionEnabled | physdk::JF_Visualization);
    EXPECT_EQ(Desc.XMotion, physdk::D6Limited);
    EXPECT_EQ(Desc.TwistMotion, physdk::D6Free);
    EXPECT_FLOAT_EQ(Desc.LocalAnchor[0].z, 1.0f);
    EXPECT_FLOAT_EQ(Desc.LocalAnchor[1].z, 6.0f);

    // The slerp drive replaces the five others.
    Setup.Drives.Flags = JDF_Slerp;
    // XDrive and SwingDrive are still filled in from the first joint, so their zero types below
    // show that the slerp drive switches them off.
    Setup.Drives.SlerpDrive = {JDT_Both, 4.0f, 1.0f, 0.0f};
    physdk::Joint* Slerped = CreateD6JointFromSetup(Setup, Body, nullptr, false);
    ASSERT_NE(Slerped, nullptr);
    Slerped->SaveToDesc(Desc);
    EXPECT_EQ(Desc.Flags & physdk::D6F_SlerpDrive, physdk::D6F_SlerpDrive);
    EXPECT_EQ(Desc.XDrive.DriveType, 0u);
    EXPECT_EQ(Desc.SwingDrive.DriveType, 0u);
    EXPECT_FLOAT_EQ(Desc.SlerpDrive.Spring, 4.0f);
}

TEST_F(ConstraintJointsTest, BadSetupsGiveNoJointAndFramesFollowTheReferenceBody)
{
    physdk::Actor* Body = Box(physdk::Vec3(1, 2, 3), true);
    physdk::Actor* Fixed = Box(physdk::Vec3(5, 0, 0), false);
    FConstraintSetup Twisted;
    Twisted.Motions[3] = JM_Limited;
    // -3.2 lies just past minus pi. The low limit is still below the high one, so their order is
    // not what gets the setup refused.
    Twisted.Limits.TwistLow.Value = -3.2f;
    Twisted.Limits.TwistHigh.Value = 1.0f;
    EXPECT_EQ(CreateD6JointFromSetup(Twisted, Body, nullptr, false), nullptr);
    // A static first actor joined to the world leaves nothing that could move.
    EXPECT_EQ(CreateD6JointFromSetup(FConstraintSetup(), Fixed, nullptr, false), nullptr);
    EXPECT_EQ(Sdk->GetNbJoints(), 0u);

    // The second (world) side takes the first's frame in world space.
    FConstraintSetup Referenced;
    Referenced.Position1 = FVector(0, 0, 50);
    // Far from the expected result on purpose: if this value were used, the anchor would read 9,
    // 9, 9. Derived from the body at (1, 2, 3) plus 0.5 m up, it reads 1, 2, 3.5.
    Referenced.Position2 = FVector(900, 900, 900);
    Referenced.ReferenceBody = 1;
    physdk::Joint* Joint = CreateD6JointFromSetup(Referenced, Body, nullptr, false);
    ASSERT_NE(Joint, nullptr);
    physdk::D6JointDesc Desc;
    Joint->SaveToDesc(Desc);
    EXPECT_NEAR(Desc.LocalAnchor[1].x, 1.0f, 1e-5f);
    EXPECT_NEAR(Desc.LocalAnchor[1].y, 2.0f, 1e-5f);
    EXPECT_NEAR(Desc.LocalAnchor[1].z, 3.5f, 1e-5f);
    // Only the anchor: the axis stays the second side's own.
    Referenced.DerivedPart = 1;
    // 16384 is a quarter of the 65536 units in a full turn, so the second side's axis swings from
    // +X to +Y. An axis derived from the unturned body would give y = 0 below.
    Referenced.Rotation2 = FRotator(0, 16384, 0);
    Joint = CreateD6JointFromSetup(Referenced, Body, nullptr, false);
    ASSERT_NE(Joint, nullptr);
    Joint->SaveToDesc(Desc);
    EXPECT_NEAR(Desc.LocalAnchor[1].z, 3.5f, 1e-5f);
    EXPECT_NEAR(Desc.LocalAxis[1].y, 1.0f, 1e-4f);

    // Anchors 1 m apart: 0 below a minimum of 4 (squared), else the squared distance.
    FConstraintSetup Apart;
    // The first anchor is the body's centre at (1, 2, 3) and this one is (1, 2, 4). No step is
    // simulated, so the gap stays at 1 m.
    Apart.Position2 = FVector(100, 200, 400);
    physdk::Joint* Loose = CreateD6JointFromSetup(Apart, Body, nullptr, false);
    ASSERT_NE(Loose, nullptr);
    EXPECT_EQ(JointSeparation(*Loose, 4.0f, -2.0f), 0.0f);
    EXPECT_NEAR(JointSeparation(*Loose, 0.5f, -2.0f), 1.0f, 1e-4f);
}

} // namespace
