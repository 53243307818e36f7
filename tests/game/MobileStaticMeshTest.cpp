// A static mesh the physics moves: damage pushes its simulated body at the
// point that was hit (an off-centre hit also turns it), and its tick takes
// the body's pose.

#include "engine/LevelTestSupport.h"

#include "engine/EngineServices.h"
#include "engine/actor/BodySettings.h"
#include "engine/collision/CheckHit.h"
#include "game/GameClasses.h"
#include "game/actors/MobileStaticMesh.h"
#include "mesh_anim/static_mesh/StaticMesh.h"
#include "object/objects/NativeClassTable.h"
#include "object/objects/Package.h"
#include "physics/PhysicsManager.h"
#include "physics/PhysicsServices.h"
#include "physics/bodies/PhysicsObject.h"
#include "physics/scene/PhysicsScene.h"
#include "platform/physics_sdk/PhysicsSdk.h"

#include <cmath>

namespace
{
class MobileStaticMeshTest : public LevelTest
{
protected:
    void SetUp() override
    {
        LevelTest::SetUp();
        InstallPhysicsServices();
        // Starts the SDK only when none is running. The tear-down releases it, so the next test
        // comes through here again.
        if (!GPhysicsManager.GetSdk())
            GPhysicsManager.Init(FPhysicsManagerParams());
        int32_t Count = 0;
        const FNativeClassRow* Rows = GetGameEngineNativeRecords(Count);
        RegisterNativeClassRows(FName(u"LevelTests", FNAME_Add), Rows, Count);
        RegisterNativeClass<UStaticMesh>(FName(u"Engine", FNAME_Add), 0x2040, UObject::StaticClass());
        // The native classes have to be registered before the level is made and crates are spawned
        // from them.
        ProcessPendingRegistrations();
        MakeLevel();
        Level->CollisionHash = GEngineServices.Physics->CreateCollisionHash(Level);
        GEngineServices.Physics->CreateLevelScene(Level);
        GEngineServices.Physics->BeginPlayStage(Level, 1);
        // Without a scene no crate could get a body, so the test stops here instead of failing
        // later on a null one.
        ASSERT_NE(GetLevelPhysicsScene(Level), nullptr);
    }
    void TearDown() override
    {
        // Takes things down in the reverse order of the set-up: first the level, then the physics
        // manager its scene belongs to, and last the services.
        LevelTest::TearDown();
        GPhysicsManager.Release();
        UninstallPhysicsServices();
    }

    // A crate of one 50-unit box at Location with a body of that type.
    AMobileStaticMeshActor* SpawnCrate(const FVector& Location, uint8_t PhysicsType)
    {
        auto* Mesh = static_cast<UStaticMesh*>(
            UObject::MakeObject(UStaticMesh::StaticClass(), GetTransientPackage(), FName(), 0));
        UObject::RunNativeConstructor(Mesh);
        FPhysicsBox Box;
        Box.Extent = FVector(50, 50, 50);
        // The identity rotation. A default of all zeros would not be a valid rotation.
        Box.Rotation = FQuat(0, 0, 0, 1);
        Mesh->PhysicsShapes.Boxes.AddItem(Box);
        auto* Crate = static_cast<AMobileStaticMeshActor*>(Spawn(AMobileStaticMeshActor::StaticClass(), nullptr, Location));
        Crate->msPosition.Location = Location;
        Crate->msDisplay.DrawScale = 1.0f;
        Crate->msDisplay.DrawScale3D = FVector(1, 1, 1);
        Crate->PhysicsType = PhysicsType;
        // The mesh, the scale and the physics type have to be in place before InitActorPhysics,
        // which builds the body from them.
        Crate->SetStaticMesh(Mesh);
        GEngineServices.Physics->InitActorPhysics(Crate);
        return Crate;
    }

    // Returns null for an actor without a physics object, which the PT_None case relies on. Index
    // 0 is enough because a crate has one body.
    static physdk::Actor* BodyOf(AActor* Actor)
    {
        FPhysicsObject* Object = FPhysicsScene::GetPhysicsObject(Actor);
        return Object ? Object->GetSDKActor(0) : nullptr;
    }
};
} // namespace

TEST_F(MobileStaticMeshTest, DamagePushesItsBodyAtTheHitAndOnlyASimulatedOne)
{
    struct FCase
    {
        uint8_t PhysicsType;
        float HitHeight; // above the crate's centre
        bool bMoves, bTurns;
    };
    const FCase Cases[] = {
        {PT_Simulated, 0.0f, true, false},
        {PT_Simulated, 40.0f, true, true},
        {PT_Kinematic, 40.0f, false, false},
    };
    // The crates of all cases stay in the same level, so each is placed 400 units further along X,
    // well clear of the last one.
    float X = 0.0f;
    for (const FCase& Case : Cases)
    {
        SCOPED_TRACE(Case.HitHeight);
        SCOPED_TRACE(int(Case.PhysicsType));
        AMobileStaticMeshActor* Crate = SpawnCrate(FVector(X, 0, 300), Case.PhysicsType);
        X += 400.0f;
        physdk::Actor* Body = BodyOf(Crate);
        ASSERT_NE(Body, nullptr);
        FCheckHit Hit;
        // The hit is on the crate's -X side and the impulse points along +X. At height 0 its line
        // runs through the centre and gives no spin. At height 40 the lever (-50, 0, 40) crossed
        // with (5000, 0, 0) is (0, 200000, 0), a turn about Y.
        Hit.Location = Crate->msPosition.Location + FVector(-50, 0, Case.HitHeight);
        Crate->ReceiveImpulse(20, nullptr, Hit, FVector(5000, 0, 0), 1, 0, 0, nullptr);
        // Compares a truth value with the expectation, so the kinematic crate is also checked for
        // not moving.
        EXPECT_EQ(Body->GetLinearVelocity().x > 0.0f, Case.bMoves);
        EXPECT_NEAR(Body->GetLinearVelocity().y, 0.0f, 1e-4f);
        const physdk::Vec3 Spin = Body->GetAngularVelocity();
        // Adds up the absolute parts, so a spin about any axis counts and opposite signs cannot
        // cancel out.
        EXPECT_EQ(std::fabs(Spin.x) + std::fabs(Spin.y) + std::fabs(Spin.z) > 1e-4f, Case.bTurns);
    }

    // No body: nothing to push.
    AMobileStaticMeshActor* Bare = SpawnCrate(FVector(0, 800, 300), PT_None);
    EXPECT_EQ(BodyOf(Bare), nullptr);
    FCheckHit Hit;
    // The check here is that the call returns: with no body the impulse has to be dropped.
    Bare->ReceiveImpulse(20, nullptr, Hit, FVector(5000, 0, 0), 1, 0, 0, nullptr);
}

TEST_F(MobileStaticMeshTest, ItsTickTakesTheBodysPoseAndCountsAsTicked)
{
    AMobileStaticMeshActor* Crate = SpawnCrate(FVector(0, 0, 300), PT_Simulated);
    physdk::Actor* Body = BodyOf(Crate);
    ASSERT_NE(Body, nullptr);
    // The SDK works in units 100 times larger than the level's, so (1, 2, 3) is (100, 200, 300) in
    // the level.
    Body->SetGlobalPosition(physdk::Vec3(1.0f, 2.0f, 3.0f));
    // Moving the body does not move the actor by itself. The pose is only taken over in the tick.
    EXPECT_EQ(Crate->msPosition.Location, FVector(0, 0, 300));
    EXPECT_FALSE(Crate->HasTickedIn(Level));
    EXPECT_EQ(Crate->TickActor(0.1f, 0), 1);
    EXPECT_NEAR(Crate->msPosition.Location.X, 100.0f, 1e-3f);
    EXPECT_NEAR(Crate->msPosition.Location.Y, 200.0f, 1e-3f);
    // The height equals the starting one, so X and Y are what show that the pose was copied.
    EXPECT_NEAR(Crate->msPosition.Location.Z, 300.0f, 1e-3f);
    // The actor has to be marked as ticked in this level even though its tick takes the pose from
    // the body.
    EXPECT_TRUE(Crate->HasTickedIn(Level));
}
