// Engine forces, impulses and torques into a simulation actor: the force
// modes, which of them are rates in engine lengths, the local-axes mask
// splitting a vector between the actor's frame and the world, the guards
// for kinematic and static actors, and the raycast switch and bounds.

#include "physics/PhysicsManager.h"
#include "physics/bodies/ActorForces.h"
#include "physics/scene/PhysicsScene.h"
#include "physics/scene/PhysicsSceneWrapper.h"

#include <gtest/gtest.h>

namespace
{

class ActorForcesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        physdk::SetTestMode(true);
        ASSERT_TRUE(GPhysicsManager.Init(FPhysicsManagerParams()));
        Scene = std::make_unique<FPhysicsScene>(nullptr);
    }
    void TearDown() override
    {
        Scene.reset();
        GPhysicsManager.Release();
        physdk::SetTestMode(false);
    }

    // A box of half size 0.25 m and 125 kg at (0, 0, 1) m, turned 90 degrees
    // about Z (its X axis along the world's Y); kinematic or static on request.
    physdk::Actor* Box(uint32_t BodyFlags = 0, bool bStatic = false)
    {
        physdk::ShapeDesc Shape;
        Shape.Type = physdk::ShapeBox;
        Shape.Dimensions = physdk::Vec3(0.25f, 0.25f, 0.25f);
        physdk::BodyDesc Body;
        Body.Flags = BodyFlags;
        Body.LinearDamping = 0.0f;
        Body.AngularDamping = 0.0f;
        physdk::ActorDesc Desc;
        Desc.Shapes = {&Shape};
        Desc.Body = bStatic ? nullptr : &Body;
        Desc.Density = bStatic ? 0.0f : 1000.0f; // kg per cubic metre
        Desc.GlobalPose.t = physdk::Vec3(0, 0, 1.0f);
        Desc.GlobalPose.M.Row[0] = physdk::Vec3(0, -1, 0);
        Desc.GlobalPose.M.Row[1] = physdk::Vec3(1, 0, 0);
        return Scene->GetWrapper()->GetScene()->CreateActor(Desc);
    }

    std::unique_ptr<FPhysicsScene> Scene;
};

TEST_F(ActorForcesTest, ModesUnitsAndLocalAxesReachTheBody)
{
    struct FCase
    {
        const char* Name;
        int32_t Mode;
        int32_t Mask;
        FVector Force;         // engine units
        physdk::Vec3 Velocity; // m/s afterwards
    };
    const FCase Cases[] = {
        // A velocity change is a rate: engine lengths become metres.
        {"velocity change", 2, 0, FVector(0, 0, 100), physdk::Vec3(0, 0, 1)},
        // An impulse passes as it is (125 N s on 125 kg).
        {"impulse", 1, 0, FVector(0, 0, 125), physdk::Vec3(0, 0, 1)},
        // All local: the body's X is the world's Y.
        {"all local", 2, 7, FVector(100, 0, 0), physdk::Vec3(0, 1, 0)},
        // X and Y local, Z in the world: (1, 2, 0) turned, plus (0, 0, 3).
        {"mixed", 2, 3, FVector(100, 200, 300), physdk::Vec3(-2, 1, 3)},
    };
    for (const FCase& Case : Cases)
    {
        SCOPED_TRACE(Case.Name);
        physdk::Actor* Actor = Box();
        ASSERT_NE(Actor, nullptr);
        ASSERT_NEAR(Actor->GetMass(), 125.0f, 0.1f);
        AddActorForce(Case.Force, Actor, Case.Mode, Case.Mask);
        const physdk::Vec3 V = Actor->GetLinearVelocity();
        EXPECT_NEAR(V.x, Case.Velocity.x, 1e-4f);
        EXPECT_NEAR(V.y, Case.Velocity.y, 1e-4f);
        EXPECT_NEAR(V.z, Case.Velocity.z, 1e-4f);
        Scene->GetWrapper()->GetScene()->ReleaseActor(*Actor);
    }

    bool bRate = false;
    EXPECT_EQ(MapForceMode(5, bRate), physdk::Acceleration);
    EXPECT_TRUE(bRate);
    EXPECT_EQ(MapForceMode(3, bRate), physdk::SmoothImpulse);
    EXPECT_FALSE(bRate);
    EXPECT_EQ(MapForceMode(9, bRate), physdk::Force);
    EXPECT_FALSE(bRate);

    // Torques: a rate of turning passes as it is; a torque impulse is scaled
    // like a length (1 N m s on the box's 125 * 0.5 / 12 kg m^2).
    physdk::Actor* Spun = Box();
    AddActorTorque(FVector(0, 0, 1), Spun, 2, 0);
    EXPECT_NEAR(Spun->GetAngularVelocity().z, 1.0f, 1e-4f);
    physdk::Actor* Hit = Box();
    AddActorTorque(FVector(0, 0, 100), Hit, 1, 0);
    EXPECT_NEAR(Hit->GetAngularVelocity().z, 12.0f / 62.5f, 1e-3f);

    // A push at a point off the centre turns the body too; the point is in
    // engine units, the impulse as it is.
    physdk::Actor* Pushed = Box();
    AddActorForceAtPosition(0, Pushed, FVector(0, 125, 0), 1, FVector(25, 0, 100), false);
    EXPECT_NEAR(Pushed->GetLinearVelocity().y, 1.0f, 1e-4f);
    EXPECT_GT(Pushed->GetAngularVelocity().z, 0.1f);

    // Kinematic and static actors take no forces.
    physdk::Actor* Kinematic = Box(physdk::BF_Kinematic);
    AddActorForce(FVector(0, 0, 100), Kinematic, 2, 0);
    AddActorTorque(FVector(0, 0, 1), Kinematic, 2, 0);
    EXPECT_EQ(Kinematic->GetLinearVelocity().z, 0.0f);
    physdk::Actor* Static = Box(0, true);
    AddActorForce(FVector(0, 0, 100), Static, 2, 0);
    AddActorForceAtPosition(7, Static, FVector(0, 0, 100), 2, FVector(), true);
    AddActorForce(FVector(0, 0, 100), nullptr, 2, 0);
}

TEST_F(ActorForcesTest, RaycastSwitchAndBoundsCoverTheShapes)
{
    physdk::Actor* Actor = Box();
    ASSERT_NE(Actor, nullptr);
    physdk::Shape& Shape = *Actor->GetShapes()[0];
    SetShapesRaycastable(*Actor, false);
    EXPECT_NE(Shape.GetFlags() & physdk::SF_DisableRaycasting, 0u);
    SetShapesRaycastable(*Actor, true);
    EXPECT_EQ(Shape.GetFlags() & physdk::SF_DisableRaycasting, 0u);

    physdk::Vec3 Min(0, 0, 0), Max(0, 0, 0);
    ExpandBoundsBySdkActor(Actor, Min, Max);
    EXPECT_NEAR(Min.x, -0.25f, 0.02f);
    EXPECT_NEAR(Min.z, 0.0f, 1e-6f); // the box's own minimum, 0.75, lies inside
    EXPECT_NEAR(Max.z, 1.25f, 0.02f);
    ExpandBoundsBySdkActor(nullptr, Min, Max);
    EXPECT_NEAR(Max.z, 1.25f, 0.02f);
}

} // namespace
