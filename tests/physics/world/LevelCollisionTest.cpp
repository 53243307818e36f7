// The level's collision object of the physics work in a level built in code:
// its query scene follows the actors the level adds, moves, resizes and
// removes; the level's physics scene lets a crate fall onto the room's floor;
// pawns' capsules and line checks meet the room and the bodies through the
// scene; an actor's physics type and static mesh choose its body, and a moving
// body's actor follows it after each step; an actor torn down before its
// level takes its body and its box with it.

#include "engine/world/WorldTestSupport.h"

#include "engine/EngineServices.h"
#include "engine/level/LevelHits.h"
#include "engine/collision/CheckHit.h"
#include "mesh_anim/static_mesh/PhysicsShapes.h"
#include "mesh_anim/static_mesh/StaticMesh.h"
#include "object/objects/Class.h"
#include "object/objects/ObjectTable.h"
#include "object/objects/Package.h"
#include "physics/PhysicsParticleServices.h"
#include "physics/PhysicsServices.h"
#include "physics/bodies/PhysicsObject.h"
#include "physics/scene/PhysicsScene.h"
#include "physics/scene/PhysicsSceneWrapper.h"
#include "platform/physics_sdk/PhysicsSdk.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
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

    // Walking: every step moves the same box (no new one), however the
    // bounds at the new place round; it stays where its actor is.
    const physdk::Actor* Box = Collision().ProxyOf(Mover);
    ASSERT_NE(Box, nullptr);
    for (int32_t Step = 0; Step < 200; ++Step)
    {
        Mover->msPosition.Location = FVector(700.0f - Step * 1.37f, 300.0f + Step * 0.731f, 40.0f + Step * 0.0917f);
        Collision().UpdateActor(Mover);
        ASSERT_EQ(Collision().ProxyOf(Mover), Box) << "step " << Step;
    }
    EXPECT_NEAR(Box->GetGlobalPose().t.x * 100.0f, Mover->msPosition.Location.X, 0.01f);
    EXPECT_NEAR(Box->GetGlobalPose().t.y * 100.0f, Mover->msPosition.Location.Y, 0.01f);
    Mover->msPosition.Location = FVector(700, 300, 40);
    Collision().UpdateActor(Mover);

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

// Three crates stacked with small gaps, as a map places them, settle into a
// standing stack however the frames cut up the time: the steps the scene
// takes do not follow the frame length, so a loaded machine (long frames,
// cut at the step clamp) or a fast one (frames shorter than a step) ends
// where a steady one does.
TEST_F(LevelCollisionTest, AStackSettlesTheSameWhateverTheFrameLengths)
{
    GEngineServices.Physics->CreateLevelScene(Level);
    GEngineServices.Physics->BeginPlayStage(Level, 1);
    FPhysicsScene* Scene = GetLevelPhysicsScene(Level);
    ASSERT_NE(Scene, nullptr);
    FPhysicsShapeSet CrateShape;
    FPhysicsBox Box;
    Box.Extent = FVector(24, 24, 24);
    Box.Rotation = FQuat(0, 0, 0, 1);
    CrateShape.Boxes.AddItem(Box);
    FBodySettings Settings;
    Settings.BodyFlags = 1;

    struct FPattern
    {
        const char* Name;
        std::vector<float> Frames; // repeated until the time is used up
    };
    const std::vector<FPattern> Patterns = {
        {"steady", {1.0f / 60.0f}},
        {"loaded", {0.2f, 0.05f, 0.11f}},
        {"fast", {0.004f, 0.0021f}},
        {"uneven", {0.031f, 0.0005f, 0.3f, 0.012f, 0.0166f, 0.045f}},
    };
    std::vector<std::vector<FVector>> Rested;
    for (const FPattern& Pattern : Patterns)
    {
        std::vector<AActor*> Crates;
        for (float Z : {26.0f, 76.0f, 126.0f})
        {
            AActor* Crate = SpawnMover(FVector(600, 400, Z), 24.0f, 24.0f);
            Crate->msDisplay.DrawScale = 1.0f;
            Crate->msDisplay.DrawScale3D = FVector(1, 1, 1);
            ASSERT_TRUE(Scene->CreatePrimitiveBody(Crate, CrateShape, 2, Settings));
            Crates.push_back(Crate);
        }
        // Four seconds of simulated time, as the step clamp lets it through.
        double Simulated = 0.0;
        for (size_t Frame = 0; Simulated < 4.0; ++Frame)
        {
            const float Asked = Pattern.Frames[Frame % Pattern.Frames.size()];
            Scene->Simulate(Asked);
            ASSERT_TRUE(Scene->FetchResults());
            for (AActor* Crate : Crates)
                FPhysicsScene::GetPhysicsObject(Crate)->SyncWithActor(0);
            Simulated += double(FPhysicsScene::ClampStep(Asked));
        }
        std::vector<FVector> Where;
        for (size_t I = 0; I < Crates.size(); ++I)
        {
            const FVector At = Crates[I]->msPosition.Location;
            // Standing: it may creep a little on the floor's triangles, not fall over.
            EXPECT_NEAR(At.X, 600.0f, 4.0f) << Pattern.Name << " crate " << I;
            EXPECT_NEAR(At.Y, 400.0f, 4.0f) << Pattern.Name << " crate " << I;
            EXPECT_NEAR(At.Z, 24.0f + 48.0f * float(I), 1.0f) << Pattern.Name << " crate " << I;
            Where.push_back(At);
        }
        Rested.push_back(Where);
        for (AActor* Crate : Crates)
        {
            GEngineServices.Physics->ReleaseActorBody(Crate);
            Level->DestroyLevelActor(Crate, 0);
        }
    }
    // The same place whichever pattern ran (the scene's earlier bodies and a
    // step more or less at the end leave a trace, no more).
    for (size_t P = 1; P < Rested.size(); ++P)
        for (size_t I = 0; I < Rested[P].size(); ++I)
            EXPECT_LT((Rested[P][I] - Rested[0][I]).Length(), 0.5f) << Patterns[P].Name << " crate " << I;
}

// A static mesh whose simple collision is one box of half size 20.
UStaticMesh* BoxMesh()
{
    // The world tests register the engine's classes, not the meshes'.
    RegisterNativeClass<UStaticMesh>(FName(u"Engine", FNAME_Add), 0x2040, UObject::StaticClass());
    ProcessPendingRegistrations();
    auto* Mesh =
        static_cast<UStaticMesh*>(UObject::MakeObject(UStaticMesh::StaticClass(), GetTransientPackage(), FName(), 0));
    UObject::RunNativeConstructor(Mesh);
    FPhysicsBox Box;
    Box.Extent = FVector(20, 20, 20);
    Box.Rotation = FQuat(0, 0, 0, 1);
    Mesh->PhysicsShapes.Boxes.AddItem(Box);
    return Mesh;
}

TEST_F(LevelCollisionTest, AnActorsPhysicsTypeAndStaticMeshChooseItsBody)
{
    GEngineServices.Physics->CreateLevelScene(Level);
    GEngineServices.Physics->BeginPlayStage(Level, 1);
    FPhysicsScene* Scene = GetLevelPhysicsScene(Level);
    ASSERT_NE(Scene, nullptr);
    UStaticMesh* Mesh = BoxMesh();
    struct FCase
    {
        uint8_t PhysicsType;
        bool bMesh;
        bool bBody;
        bool bDynamic;
        bool bKinematic;
        uint8_t Role = ROLE_Authority;
    };
    // A client's copy of a body the server simulates (a replicated crate)
    // follows the server's positions: kinematic.
    const FCase Cases[] = {
        {PT_None, true, false, false, false},    {PT_Simulated, false, false, false, false},
        {PT_Static, true, true, false, false},   {PT_Kinematic, true, true, true, true},
        {PT_Simulated, true, true, true, false}, {PT_Simulated, true, true, true, true, ROLE_SimulatedProxy},
        {PT_Static, true, true, false, false, ROLE_SimulatedProxy},
    };
    for (const FCase& Case : Cases)
    {
        SCOPED_TRACE(testing::Message() << "physics type " << int(Case.PhysicsType) << " mesh " << Case.bMesh
                                        << " role " << int(Case.Role));
        AActor* Actor = SpawnMover(FVector(512, 512, 200), 20.0f, 20.0f);
        Actor->msNetwork.Role = Case.Role;
        Actor->msDisplay.DrawScale = 1.0f;
        Actor->msDisplay.DrawScale3D = FVector(1, 1, 1);
        Actor->PhysicsType = Case.PhysicsType;
        Actor->SetStaticMesh(Case.bMesh ? Mesh : nullptr);
        Actor->ActorFlags2 &= ~AF2_Movable;
        const int32_t Changes = Actor->msPhysics.PhysicsWords[0];
        GEngineServices.Physics->InitActorPhysics(Actor);
        EXPECT_GT(Actor->msPhysics.PhysicsWords[0], Changes); // told its physics changed, body or not
        FPhysicsObject* Object = FPhysicsScene::GetPhysicsObject(Actor);
        ASSERT_EQ(Object != nullptr, Case.bBody);
        if (!Object)
            continue;
        physdk::Actor* Sdk = Object->GetSDKActor(0);
        ASSERT_NE(Sdk, nullptr);
        EXPECT_EQ(Sdk->IsDynamic(), Case.bDynamic);
        EXPECT_EQ((Sdk->GetBodyFlags() & physdk::BF_Kinematic) != 0, Case.bKinematic);
        // A body the server simulates for its clients sends where it moves.
        const uint32_t Movement = NF_ReplicateMovement | NF_UpdateSimPosition;
        Actor->msNetwork.RemoteRole = ROLE_SimulatedProxy;
        Actor->msNetwork.NetFlags &= ~Movement;
        GEngineServices.Physics->InitActorPhysics(Actor);
        const bool bSends = Case.Role == ROLE_Authority && Case.PhysicsType == PT_Simulated;
        EXPECT_EQ((Actor->msNetwork.NetFlags & Movement) == Movement, bSends);
        // A body the simulation or the server moves makes its actor movable
        // (a fixed actor refuses the places a client receives).
        EXPECT_EQ((Actor->ActorFlags2 & AF2_Movable) != 0, Case.bDynamic);
        // Starting again replaces the body.
        GEngineServices.Physics->InitActorPhysics(Actor);
        EXPECT_NE(FPhysicsScene::GetPhysicsObject(Actor), nullptr);
        Level->DestroyLevelActor(Actor, 0);
    }

    // A crate whose body was made while its level played alone, then joined
    // a server (its roles swapped): from the next step on it follows the
    // places it receives instead of putting back its own pose.
    AActor* Crate = SpawnMover(FVector(512, 512, 200), 20.0f, 20.0f);
    Crate->msDisplay.DrawScale = 1.0f;
    Crate->msDisplay.DrawScale3D = FVector(1, 1, 1);
    Crate->PhysicsType = PT_Simulated;
    Crate->SetStaticMesh(Mesh);
    GEngineServices.Physics->InitActorPhysics(Crate);
    physdk::Actor* Sdk = FPhysicsScene::GetPhysicsObject(Crate)->GetSDKActor(0);
    ASSERT_EQ(Sdk->GetBodyFlags() & physdk::BF_Kinematic, 0u);
    Crate->msNetwork.Role = ROLE_SimulatedProxy;
    Crate->msNetwork.RemoteRole = ROLE_Authority;
    Crate->msPosition.Location = FVector(512, 512, 20); // where the server has it
    Scene->SyncActorBodies();
    EXPECT_NE(Sdk->GetBodyFlags() & physdk::BF_Kinematic, 0u);
    EXPECT_NEAR(Crate->msPosition.Location.Z, 20.0f, 0.001f);
    for (int32_t Step = 0; Step < 10; ++Step)
    {
        Scene->Simulate(1.0f / 60.0f);
        ASSERT_TRUE(Scene->FetchResults());
        Scene->SyncActorBodies();
    }
    EXPECT_NEAR(Crate->msPosition.Location.Z, 20.0f, 0.001f);
    EXPECT_NEAR(Sdk->GetGlobalPose().t.z * 100.0f, 20.0f, 0.01f);
    Level->DestroyLevelActor(Crate, 0);
}

TEST_F(LevelCollisionTest, LevelActorsGetTheirBodiesAndFollowThemAfterEachStep)
{
    GEngineServices.Physics->CreateLevelScene(Level);
    FPhysicsScene* Scene = GetLevelPhysicsScene(Level);
    ASSERT_NE(Scene, nullptr);
    UStaticMesh* Mesh = BoxMesh();
    AActor* Crate = SpawnMover(FVector(250, 600, 200), 20.0f, 20.0f);
    AActor* Plain = SpawnMover(FVector(700, 300, 200), 20.0f, 20.0f);
    for (AActor* Actor : {Crate, Plain})
    {
        Actor->msDisplay.DrawScale = 1.0f;
        Actor->msDisplay.DrawScale3D = FVector(1, 1, 1);
        Actor->SetStaticMesh(Mesh);
    }
    Crate->PhysicsType = PT_Simulated;
    Crate->BodySettings.BodyFlags = 0x1; // turns with its body
    // The map load's two stages: the level's body, then the actors' bodies.
    GEngineServices.Physics->BeginPlayStage(Level, 1);
    GEngineServices.Physics->BeginPlayStage(Level, 2);
    ASSERT_NE(FPhysicsScene::GetPhysicsObject(Crate), nullptr);
    EXPECT_EQ(FPhysicsScene::GetPhysicsObject(Plain), nullptr);

    FBodyPhysicsObject* Body = FPhysicsScene::GetPhysicsObject(Crate)->AsBody();
    for (int32_t Step = 0; Step < 400 && Body->IsAwake(); ++Step)
    {
        Scene->Simulate(1.0f / 60.0f);
        ASSERT_TRUE(Scene->FetchResults());
        Scene->SyncActorBodies();
    }
    EXPECT_FALSE(Body->IsAwake());
    EXPECT_NEAR(Crate->msPosition.Location.Z, 20.0f, 2.0f);
    // The collision object found the crate where it came to rest.
    EXPECT_TRUE(Finds(Crate, FVector(245, 595, 5), FVector(255, 605, 10)));
    EXPECT_FALSE(Finds(Crate, FVector(245, 595, 190), FVector(255, 605, 200)));

    // Placed by the game: the body goes with it and falls from there.
    Crate->msPosition.Location = FVector(400, 400, 150);
    GEngineServices.Physics->SetActorBodyPose(Crate);
    GEngineServices.Physics->WakeActorBody(Crate);
    Scene->Simulate(1.0f / 60.0f);
    ASSERT_TRUE(Scene->FetchResults());
    Scene->SyncActorBodies();
    EXPECT_NEAR(Crate->msPosition.Location.X, 400.0f, 1.0f);
    EXPECT_LT(Crate->msPosition.Location.Z, 150.0f);
}

TEST_F(LevelCollisionTest, PawnCapsulesAndLineChecksMeetTheWorldAndBodiesThroughTheScene)
{
    GEngineServices.Physics->CreateLevelScene(Level);
    GEngineServices.Physics->BeginPlayStage(Level, 1);
    FPhysicsScene* Scene = GetLevelPhysicsScene(Level);
    ASSERT_NE(Scene, nullptr);
    // A static block of half size 50 at (700, 300, 50); the walker carries a
    // body of its own, which its sweeps must not meet.
    FPhysicsShapeSet BlockShape;
    FPhysicsBox Box;
    Box.Rotation = FQuat(0, 0, 0, 1);
    Box.Extent = FVector(50, 50, 50);
    BlockShape.Boxes.AddItem(Box);
    FPhysicsShapeSet WalkerShape;
    Box.Extent = FVector(10, 10, 10);
    WalkerShape.Boxes.AddItem(Box);
    const auto Place = [&](const FVector& Where)
    {
        AActor* Actor = SpawnMover(Where, 16.0f, 16.0f);
        Actor->msDisplay.DrawScale = 1.0f;
        Actor->msDisplay.DrawScale3D = FVector(1, 1, 1);
        return Actor;
    };
    AActor* Block = Place(FVector(700, 300, 50));
    AActor* Walker = Place(FVector(300, 600, 130));
    ASSERT_TRUE(Scene->CreatePrimitiveBody(Block, BlockShape, 0, FBodySettings()));
    ASSERT_TRUE(Scene->CreatePrimitiveBody(Walker, WalkerShape, 1, FBodySettings()));
    AActor* World = Level->GetLevelInfoActor();

    // The true capsule: against the block's vertical edge at (650, 250) a
    // diagonal move stops where the round side touches the edge (centre
    // 20 / sqrt 2 short of it on both axes), not where the capsule's box would
    // (20 short on one axis, a time of 0.8).
    const float Diagonal = 20.0f / std::sqrt(2.0f);
    struct FCase
    {
        const char* Name;
        FVector A, B;
        FVector Delta;
        AActor* Expected;
        float Time;
        FVector Normal;
    };
    const FCase Cases[] = {
        {"down onto the floor", FVector(300, 600, 100), FVector(300, 600, 160), FVector(0, 0, -200), World, 0.4f,
         FVector(0, 0, 1)},
        {"a sphere down onto the floor", FVector(300, 600, 100), FVector(300, 600, 100), FVector(0, 0, -200), World,
         0.4f, FVector(0, 0, 1)},
        {"diagonally against the block's edge", FVector(550, 150, 30), FVector(550, 150, 70), FVector(100, 100, 0),
         Block, (100.0f - Diagonal) / 100.0f, FVector(-0.7071f, -0.7071f, 0)},
        {"into the block's face", FVector(550, 300, 30), FVector(550, 300, 70), FVector(200, 0, 0), Block, 0.4f,
         FVector(-1, 0, 0)},
        {"along the floor, clear", FVector(300, 600, 30), FVector(300, 600, 70), FVector(100, 0, 0), nullptr, 1.0f,
         FVector()},
    };
    for (const FCase& Case : Cases)
    {
        SCOPED_TRACE(Case.Name);
        FMoveHit Hit;
        const bool bHit = Collision().SweepCapsule(Walker, Hit, FCapsule{Case.A, Case.B, 20.0f, 0}, Case.Delta, 4, 0,
                                                   0.001f);
        ASSERT_EQ(bHit, Case.Expected != nullptr);
        if (!bHit)
            continue;
        EXPECT_EQ(Hit.Actor, Case.Expected);
        // Stopped a tenth of a unit short of the contact.
        EXPECT_NEAR(Hit.Time, Case.Time - 0.1f / Case.Delta.Length(), 0.002f);
        EXPECT_LE(Hit.Time, Case.Time);
        EXPECT_NEAR(Hit.Normal.X, Case.Normal.X, 0.01f);
        EXPECT_NEAR(Hit.Normal.Y, Case.Normal.Y, 0.01f);
        EXPECT_NEAR(Hit.Normal.Z, Case.Normal.Z, 0.01f);
        EXPECT_NEAR(Hit.Location.X, (Case.A.X + Case.B.X) * 0.5f + Case.Delta.X * Hit.Time, 0.01f);
    }

    // The line check sees the block's body (its cylinder is not asked) and,
    // the block ignored, the room's wall behind it.
    FCheckHit Line;
    ASSERT_EQ(Collision().LineCheck(nullptr, Line, 1, FVector(500, 300, 80), FVector(400, 0, 0), 0, 0, 0), 1);
    EXPECT_EQ(Line.Actor, Block);
    EXPECT_NEAR(Line.Time, 0.375f, 0.002f);
    EXPECT_NEAR(Line.Normal.X, -1.0f, 0.01f);
    ASSERT_EQ(Collision().LineCheck(Block, Line, 1, FVector(500, 300, 80), FVector(2000, 0, 0), 0, 0, 0), 1);
    EXPECT_EQ(Line.Actor, World);
    EXPECT_GT(Line.Location.X, 1900.0f);
    EXPECT_EQ(Collision().LineCheck(nullptr, Line, 1, FVector(500, 300, 200), FVector(400, 0, 0), 0, 0, 0), 0);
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
