// The Engine package's fluid and cloth actors: what the level's physics
// makes of them.

#include "engine/world/WorldTestSupport.h"

#include "engine/EngineServices.h"
#include "object/objects/Class.h"
#include "physics/PhysicsServices.h"
#include "engine/collision/CheckHit.h"
#include "mesh_anim/static_mesh/PhysicsShapes.h"
#include "physics/actors/FluidAndClothActors.h"
#include "physics/actors/RopeActor.h"
#include "physics/bodies/PhysicsObject.h"
#include "physics/fluid/PhysicsFluid.h"
#include "physics/scene/PhysicsScene.h"
#include "physics/scene/PhysicsSceneWrapper.h"
#include "platform/physics_sdk/PhysicsSdk.h"

#include <gtest/gtest.h>

namespace
{

// Checks what a level's physics scene makes of fluid, cloth and rope actors. The fixture gives
// every test a physics scene created for the level and the three actor classes registered, so a
// test can spawn an actor, set its fields and hand it to InitActorPhysics. The outcome is then
// read from two sides: the physics object looked up from the actor, and the SDK's own counts,
// descriptors and velocities. An actor's fields have to be filled in before InitActorPhysics,
// since the checks look at what that call built from them.
class PhysicsActorsTest : public WorldTest
{
protected:
    void SetUp() override
    {
        WorldTest::SetUp();
        GEngineServices.Physics->CreateLevelScene(Level);
        GEngineServices.Physics->BeginPlayStage(Level, 1);
        Scene = GetLevelPhysicsScene(Level);
        // A fatal failure in SetUp makes GoogleTest skip the test body, so the tests can use Scene
        // without checking it again.
        ASSERT_NE(Scene, nullptr);
        RegisterNativeClass<AFluid>(FName(u"LevelTests"), 0, UObject::StaticClass());
        RegisterNativeClass<ACloth>(FName(u"LevelTests"), 0, UObject::StaticClass());
        RegisterNativeClass<ARope>(FName(u"LevelTests"), 0, UObject::StaticClass());
        // Registrations are queued until this call; it has to come before the tests spawn actors
        // through StaticClass().
        ProcessPendingRegistrations();
    }
    FPhysicsScene* Scene = nullptr;
};

TEST_F(PhysicsActorsTest, AFluidActorGetsItsFluidAndAClothActorOffersItsSettings)
{
    auto* Fluid = static_cast<AFluid*>(Spawn(AFluid::StaticClass(), nullptr, FVector(500, 500, 200)));
    ASSERT_NE(Fluid, nullptr);
    Fluid->msPosition.Location = FVector(500, 500, 200);
    Fluid->PhysicsType = PT_Simulated;
    FFluidEmitterSettings Emitter;
    Emitter.Offset = FVector(100, 0, 0);
    Emitter.DimensionX = 50.0f;
    Emitter.Rate = 40.0f;
    Emitter.EmitterType = 1;
    Fluid->Emitters.AddItem(Emitter);
    physdk::Scene& Sdk = *Scene->GetWrapper()->GetScene();
    // The fluid count is compared with this starting value, so the test doesn't depend on the
    // scene being empty of fluids.
    const uint32_t Before = Sdk.GetNbFluids();
    GEngineServices.Physics->InitActorPhysics(Fluid);
    FPhysicsObject* Object = FPhysicsScene::GetPhysicsObject(Fluid);
    ASSERT_NE(Object, nullptr);
    FPhysicsFluid* Made = Object->AsFluid();
    ASSERT_NE(Made, nullptr);
    ASSERT_NE(Made->GetFluid(), nullptr);
    EXPECT_EQ(Sdk.GetNbFluids(), Before + 1);
    physdk::FluidDesc Stored;
    Made->GetFluid()->SaveToDesc(Stored);
    // Fatal on a mismatch, because the next check indexes the first emitter. Its expected x is 500
    // + 100 = 600 units, which is 6.0 m at 100 units to the metre.
    ASSERT_EQ(Stored.Emitters.size(), 1u);
    // The emitter stands at its offset from the actor, in metres.
    EXPECT_NEAR(Stored.Emitters[0].RelPose.t.x, 6.0f, 1e-4f);
    GEngineServices.Physics->ReleaseActorBody(Fluid);
    EXPECT_EQ(Sdk.GetNbFluids(), Before);

    auto* Cloth = static_cast<ACloth*>(Spawn(ACloth::StaticClass(), nullptr, FVector(800, 500, 200)));
    ASSERT_NE(Cloth, nullptr);
    Cloth->Settings.Thickness = 2.0f;
    ASSERT_NE(Cloth->GetClothSettings(), nullptr);
    EXPECT_FLOAT_EQ(Cloth->GetClothSettings()->Thickness, 2.0f);
    // Without a static mesh it gets no cloth (and no rigid body either).
    Cloth->PhysicsType = PT_Simulated;
    GEngineServices.Physics->InitActorPhysics(Cloth);
    EXPECT_EQ(FPhysicsScene::GetPhysicsObject(Cloth), nullptr);
}

TEST_F(PhysicsActorsTest, ARopeHitByABulletTakesATwentiethOfTheMomentumAtTheHitPoint)
{
    auto* Rope = static_cast<ARope*>(Spawn(ARope::StaticClass(), nullptr, FVector(500, 500, 200)));
    ASSERT_NE(Rope, nullptr);
    Rope->msPosition.Location = FVector(500, 500, 200);
    Rope->msDisplay.DrawScale = 1.0f;
    Rope->msDisplay.DrawScale3D = FVector(1, 1, 1);
    Rope->PhysicsType = PT_Simulated;
    // A rope actor gets no rigid body of its own from the level.
    GEngineServices.Physics->InitActorPhysics(Rope);
    EXPECT_EQ(FPhysicsScene::GetPhysicsObject(Rope), nullptr);
    FCheckHit Hit;
    // The hit sits exactly on the actor's location, so the later impulse has no lever arm about
    // the sphere's centre.
    Hit.Location = Rope->msPosition.Location;
    Rope->ReceiveImpulse(10, nullptr, Hit, FVector(1000, 0, 0), 0, 0, 0, nullptr); // nothing to push
    EXPECT_EQ(Rope->TickActor(1.0f / 60.0f, 0), 1);

    // With a body, the hit at its centre changes its velocity by 50 / mass.
    FPhysicsShapeSet Shapes;
    FPhysicsSphere Sphere;
    Sphere.Radius = 10.0f;
    Shapes.Spheres.AddItem(Sphere);
    FBodySettings Settings;
    ASSERT_TRUE(Scene->CreatePrimitiveBody(Rope, Shapes, PT_Simulated, Settings));
    physdk::Actor* Body = FPhysicsScene::GetPhysicsObject(Rope)->GetSDKActor(0);
    ASSERT_NE(Body, nullptr);
    const float Mass = Body->GetMass();
    // Mass is a divisor below, so a zero here must stop the test.
    ASSERT_GT(Mass, 0.0f);
    // A twentieth of 1000 is 50 along X. The velocity is read straight afterwards with no
    // simulation step between, so gravity and damping have no chance to alter it.
    Rope->ReceiveImpulse(10, nullptr, Hit, FVector(1000, 0, 0), 0, 0, 0, nullptr);
    EXPECT_NEAR(Body->GetLinearVelocity().x, 50.0f / Mass, 1e-3f);
    EXPECT_NEAR(Body->GetLinearVelocity().y, 0.0f, 1e-4f);
    EXPECT_NEAR(Body->GetAngularVelocity().LengthSquared(), 0.0f, 1e-6f); // at the centre: no turn
}

} // namespace
