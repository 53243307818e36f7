// The Engine package's fluid and cloth actors: what the level's physics
// makes of them.

#include "engine/world/WorldTestSupport.h"

#include "engine/EngineServices.h"
#include "object/objects/Class.h"
#include "physics/PhysicsServices.h"
#include "physics/actors/FluidAndClothActors.h"
#include "physics/bodies/PhysicsObject.h"
#include "physics/fluid/PhysicsFluid.h"
#include "physics/scene/PhysicsScene.h"
#include "physics/scene/PhysicsSceneWrapper.h"
#include "platform/physics_sdk/PhysicsSdk.h"

#include <gtest/gtest.h>

namespace
{

class PhysicsActorsTest : public WorldTest
{
protected:
    void SetUp() override
    {
        WorldTest::SetUp();
        GEngineServices.Physics->CreateLevelScene(Level);
        GEngineServices.Physics->BeginPlayStage(Level, 1);
        Scene = GetLevelPhysicsScene(Level);
        ASSERT_NE(Scene, nullptr);
        RegisterNativeClass<AFluid>(FName(u"LevelTests"), 0, UObject::StaticClass());
        RegisterNativeClass<ACloth>(FName(u"LevelTests"), 0, UObject::StaticClass());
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

} // namespace
