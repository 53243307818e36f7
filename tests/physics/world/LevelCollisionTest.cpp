// The level's collision object of the physics work in a level built in code:
// its query scene follows the actors the level adds, moves, resizes and
// removes; the level's physics scene lets a crate fall onto the room's floor;
// an actor torn down before its level takes its body and its box with it.

#include "engine/world/WorldTestSupport.h"

#include "engine/EngineServices.h"
#include "mesh_anim/static_mesh/PhysicsShapes.h"
#include "physics/PhysicsParticleServices.h"
#include "physics/PhysicsServices.h"
#include "physics/bodies/PhysicsObject.h"
#include "physics/scene/PhysicsScene.h"
#include "physics/scene/PhysicsSceneWrapper.h"
#include "platform/physics_sdk/PhysicsSdk.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace
{

class LevelCollisionTest : public WorldTest
{
protected:
    FLevelCollision& Collision() { return *static_cast<FLevelCollision*>(Level->CollisionHash); }

    bool Finds(AActor* Actor, const FVector& Min, const FVector& Max)
    {
        std::vector<AActor*> Found;
        EXPECT_TRUE(Collision().ActorsInBox(Min, Max, Found));
        return std::find(Found.begin(), Found.end(), Actor) != Found.end();
    }
};

TEST_F(LevelCollisionTest, QueryBoxesFollowTheActors)
{
    ASSERT_NE(dynamic_cast<FLevelCollision*>(Level->CollisionHash), nullptr);
    ASSERT_TRUE(Collision().HasQueryScene());
    AActor* Mover = SpawnMover(FVector(300, 300, 40), 20.0f, 40.0f);
    ASSERT_NE(Mover, nullptr);
    const int32_t Before = Collision().NumProxies();
    // Adding twice keeps one box.
    Collision().AddActor(Mover);
    EXPECT_EQ(Collision().NumProxies(), Before);

    EXPECT_TRUE(Finds(Mover, FVector(310, 310, 0), FVector(320, 320, 10)));
    EXPECT_FALSE(Finds(Mover, FVector(330, 330, 0), FVector(340, 340, 10)));

    // Moved: the box goes with it.
    Mover->msPosition.Location = FVector(700, 300, 40);
    Collision().UpdateActor(Mover);
    EXPECT_FALSE(Finds(Mover, FVector(310, 310, 0), FVector(320, 320, 10)));
    EXPECT_TRUE(Finds(Mover, FVector(690, 290, 0), FVector(700, 300, 10)));

    // Grown: a new box of the new size.
    Configure(Mover, 60.0f, 40.0f);
    EXPECT_TRUE(Finds(Mover, FVector(650, 250, 0), FVector(651, 251, 10)));

    // Removed: found nowhere; removing again is harmless.
    Collision().RemoveActor(Mover);
    Collision().RemoveActor(Mover);
    EXPECT_EQ(Collision().NumProxies(), Before - 1);
    EXPECT_FALSE(Finds(Mover, FVector(0, 0, 0), FVector(2048, 1024, 512)));
}

TEST_F(LevelCollisionTest, CrateFallsOntoTheFloorAndSleeps)
{
    GEngineServices.Physics->CreateLevelScene(Level);
    GEngineServices.Physics->BeginPlayStage(Level, 1);
    FPhysicsScene* Scene = GetLevelPhysicsScene(Level);
    ASSERT_NE(Scene, nullptr);
    ASSERT_NE(FPhysicsScene::GetPhysicsObject(Level->GetLevelInfoActor()), nullptr); // the room's body

    // A crate of one box falls onto the floor, another onto a static block
    // (a box of a static actor stands in the scene as a convex).
    FPhysicsShapeSet CrateShape;
    FPhysicsBox Box;
    Box.Extent = FVector(16, 16, 16);
    Box.Rotation = FQuat(0, 0, 0, 1);
    CrateShape.Boxes.AddItem(Box);
    FPhysicsShapeSet BlockShape;
    Box.Extent = FVector(50, 50, 50);
    BlockShape.Boxes.AddItem(Box);
    const auto Place = [&](const FVector& Where)
    {
        AActor* Actor = SpawnMover(Where, 16.0f, 16.0f);
        Actor->msDisplay.DrawScale = 1.0f;
        Actor->msDisplay.DrawScale3D = FVector(1, 1, 1);
        return Actor;
    };
    // Off the floor's diagonal, where its two triangles meet.
    AActor* Crate = Place(FVector(250, 600, 200));
    AActor* Stacked = Place(FVector(700, 300, 250));
    AActor* Block = Place(FVector(700, 300, 50));
    ASSERT_TRUE(Scene->CreatePrimitiveBody(Crate, CrateShape, 2, FBodySettings()));
    ASSERT_TRUE(Scene->CreatePrimitiveBody(Stacked, CrateShape, 2, FBodySettings()));
    ASSERT_TRUE(Scene->CreatePrimitiveBody(Block, BlockShape, 0, FBodySettings()));
    FBodyPhysicsObject* Bodies[2] = {FPhysicsScene::GetPhysicsObject(Crate)->AsBody(),
                                     FPhysicsScene::GetPhysicsObject(Stacked)->AsBody()};
    for (int32_t Step = 0; Step < 400 && (Bodies[0]->IsAwake() || Bodies[1]->IsAwake()); ++Step)
    {
        Scene->Simulate(1.0f / 60.0f);
        ASSERT_TRUE(Scene->FetchResults());
        for (FBodyPhysicsObject* Body : Bodies)
            Body->SyncWithActor(0);
    }
    EXPECT_FALSE(Bodies[0]->IsAwake());
    EXPECT_FALSE(Bodies[1]->IsAwake());
    EXPECT_NEAR(Crate->msPosition.Location.Z, 16.0f, 2.0f);
    // Landing on the mesh's triangles may turn it a little: it stays on its spot.
    EXPECT_NEAR(Crate->msPosition.Location.X, 250.0f, 16.0f);
    EXPECT_NEAR(Crate->msPosition.Location.Y, 600.0f, 16.0f);
    EXPECT_NEAR(Stacked->msPosition.Location.Z, 116.0f, 2.0f);
    EXPECT_NEAR(Block->msPosition.Location.Z, 50.0f, 0.01f);
}

TEST_F(LevelCollisionTest, ParticlesCollideThroughTheLevelScene)
{
    FPhysicsParticleServices Particles;
    AActor* Owner = SpawnMover(FVector(512, 512, 100), 8.0f, 8.0f);
    FParticleHit Hit;
    FVector At;
    // No physics scene yet: nothing is hit.
    EXPECT_FALSE(Particles.SweepSphere(Owner, FVector(512, 512, 100), 5.0f, FVector(0, 0, -200), Hit));
    EXPECT_FALSE(Particles.LineCheck(Owner, FVector(512, 512, 100), FVector(512, 512, -100), At));

    GEngineServices.Physics->CreateLevelScene(Level);
    GEngineServices.Physics->BeginPlayStage(Level, 1);
    ASSERT_TRUE(Particles.SweepSphere(Owner, FVector(512, 512, 100), 5.0f, FVector(0, 0, -200), Hit));
    EXPECT_NEAR(Hit.Location.Z, 5.0f, 0.5f);
    EXPECT_NEAR(Hit.Normal.Z, 1.0f, 1e-3f);
    ASSERT_TRUE(Particles.LineCheck(Owner, FVector(1500, 512, 100), FVector(1500, 512, -100), At));
    EXPECT_NEAR(At.Z, 24.0f, 0.5f); // the step
    // A sweep that stops short of the floor hits nothing.
    EXPECT_FALSE(Particles.SweepSphere(Owner, FVector(512, 512, 100), 5.0f, FVector(0, 0, -50), Hit));
}

TEST_F(LevelCollisionTest, ActorTornDownBeforeItsLevelLeavesTheScenes)
{
    GEngineServices.Physics->CreateLevelScene(Level);
    FPhysicsScene* Scene = GetLevelPhysicsScene(Level);
    ASSERT_NE(Scene, nullptr);
    physdk::Scene* Sdk = Scene->GetWrapper()->GetScene();
    ASSERT_NE(Sdk, nullptr);
    AActor* Crate = SpawnMover(FVector(512, 512, 200), 16.0f, 16.0f);
    ASSERT_TRUE(Scene->CreateBoxBody(Crate, FVector(16, 16, 16), true, FBodySettings(), 1.0f));
    const uint32_t Bodies = Sdk->GetNbActors();
    const int32_t Boxes = Collision().NumProxies();

    // A duplicate carrying the same body pointer does not release it.
    AActor* Duplicate = SpawnMover(FVector(100, 100, 40));
    Duplicate->msPhysics.PhysicsObject = Crate->msPhysics.PhysicsObject;
    GEngineServices.Physics->ReleaseActorBody(Duplicate);
    EXPECT_EQ(Sdk->GetNbActors(), Bodies);
    Duplicate->msPhysics.PhysicsObject = nullptr;
    Level->DestroyLevelActor(Duplicate, 0);

    // At shut-down objects go in the object array's order: the actor first.
    Crate->TearDownOnce();
    EXPECT_EQ(Crate->msPhysics.PhysicsObject, nullptr);
    EXPECT_EQ(Sdk->GetNbActors(), Bodies - 1);
    EXPECT_EQ(Collision().NumProxies(), Boxes - 1);
    // The level's own tear-down (the fixture's) then touches nothing of it.
}

TEST_F(LevelCollisionTest, LevelTornDownFirstLetsItsActorsBodiesGo)
{
    GEngineServices.Physics->CreateLevelScene(Level);
    FPhysicsScene* Scene = GetLevelPhysicsScene(Level);
    ASSERT_NE(Scene, nullptr);
    AActor* Crate = SpawnMover(FVector(512, 512, 200), 16.0f, 16.0f);
    ASSERT_TRUE(Scene->CreateBoxBody(Crate, FVector(16, 16, 16), true, FBodySettings(), 1.0f));
    Level->TearDownOnce();
    EXPECT_EQ(Crate->msPhysics.PhysicsObject, nullptr);
    // The actor's own tear-down finds no live level and nothing to release.
    Crate->TearDownOnce();
    EXPECT_EQ(Crate->msPhysics.PhysicsObject, nullptr);
}

} // namespace
