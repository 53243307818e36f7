// What an actor's own physics settings do to the body it gets: the group
// rule (physics material masks, the actor's own masks, triggers, the shape
// flag of the second flag word, the actor's own surface), the private
// collision group, the whole-mesh shape of static actors, the actor's own
// simple collision and its skin; and the pose exchange between a body and
// its actor in both directions.

#include "engine/world/WorldTestSupport.h"

#include "engine/EngineServices.h"
#include "mesh_anim/static_mesh/StaticMesh.h"
#include "object/objects/Class.h"
#include "object/objects/ObjectTable.h"
#include "object/objects/Package.h"
#include "physics/PhysicsMaterial.h"
#include "physics/PhysicsServices.h"
#include "physics/bodies/ActorForces.h"
#include "physics/bodies/ClothDescriptors.h"
#include "physics/bodies/PhysicsObject.h"
#include "physics/bodies/PrimitiveShapes.h"
#include "physics/joints/ConstraintJoints.h"
#include "physics/scene/PhysicsScene.h"
#include "physics/scene/PhysicsSceneWrapper.h"
#include "platform/physics_sdk/PhysicsSdk.h"
#include "render_base/materials/Material.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>

namespace
{

class ActorBodyRulesTest : public WorldTest
{
protected:
    void SetUp() override
    {
        WorldTest::SetUp();
        GEngineServices.Physics->CreateLevelScene(Level);
        GEngineServices.Physics->BeginPlayStage(Level, 1);
        Scene = GetLevelPhysicsScene(Level);
        ASSERT_NE(Scene, nullptr);
        RegisterNativeClass<UMaterial>(FName(u"Engine", FNAME_Add), 0, UObject::StaticClass());
        RegisterNativeClass<UPhysicsMaterial>(FName(u"Engine", FNAME_Add), 0, UObject::StaticClass());
        RegisterNativeClass<UStaticMesh>(FName(u"Engine", FNAME_Add), 0x2040, UObject::StaticClass());
        ProcessPendingRegistrations();
    }

    // A surface, with a physics material of these groups when bPhysics.
    static UMaterial* Surface(bool bPhysics, uint32_t CollisionGroups = 0, uint32_t TriggerGroups = 0)
    {
        auto* Material =
            static_cast<UMaterial*>(UObject::MakeObject(UMaterial::StaticClass(), GetTransientPackage(), FName(), 0));
        UObject::RunNativeConstructor(Material);
        if (bPhysics)
        {
            auto* Physics = static_cast<UPhysicsMaterial*>(
                UObject::MakeObject(UPhysicsMaterial::StaticClass(), GetTransientPackage(), FName(), 0));
            UObject::RunNativeConstructor(Physics);
            Physics->CollisionGroups = CollisionGroups;
            Physics->TriggerGroups = TriggerGroups;
            Material->PhysicsMaterial = Physics;
        }
        return Material;
    }

    // A mesh of one 50-unit box primitive and no collision triangles.
    static UStaticMesh* BoxMesh()
    {
        auto* Mesh = static_cast<UStaticMesh*>(
            UObject::MakeObject(UStaticMesh::StaticClass(), GetTransientPackage(), FName(), 0));
        UObject::RunNativeConstructor(Mesh);
        FPhysicsBox Box;
        Box.Extent = FVector(50, 50, 50);
        Box.Rotation = FQuat(0, 0, 0, 1);
        Mesh->PhysicsShapes.Boxes.AddItem(Box);
        return Mesh;
    }

    AActor* Spawn(const FVector& Location, uint8_t PhysicsType)
    {
        AActor* Actor = SpawnMover(Location, 50.0f, 50.0f);
        Actor->msDisplay.DrawScale = 1.0f;
        Actor->msDisplay.DrawScale3D = FVector(1, 1, 1);
        Actor->PhysicsType = PhysicsType;
        return Actor;
    }

    physdk::Actor* BodyOf(AActor* Actor)
    {
        FPhysicsObject* Object = FPhysicsScene::GetPhysicsObject(Actor);
        return Object ? Object->GetSDKActor(0) : nullptr;
    }

    FPhysicsScene* Scene = nullptr;
};

TEST_F(ActorBodyRulesTest, TheGroupRuleTakesMasksFromThePhysicsMaterialOrTheActor)
{
    physdk::Scene& Sdk = *Scene->GetWrapper()->GetScene();
    FActorCollisionGroups Plain;
    Plain.Masks[0] = 0x3;
    Plain.Masks[1] = 0x5;
    FActorCollisionGroups Own = Plain;
    Own.Flags = CGF_OwnMasks;
    Own.Masks[2] = 0x30;
    Own.Masks[3] = 0;
    FActorCollisionGroups OwnTrigger = Own;
    OwnTrigger.Masks[2] = 0;
    OwnTrigger.Masks[3] = 0x8;
    FActorCollisionGroups Flagged = Plain;
    Flagged.ShapeFlags = PSF_ShapeFlag2000;
    UMaterial* Colliding = Surface(true, 0x10, 0);
    UMaterial* Reporting = Surface(true, 0, 4);
    UMaterial* NoGroups = Surface(true, 0, 0);
    UMaterial* Bare = Surface(false);
    struct FCase
    {
        const char* Name;
        UMaterial* Material;
        const FActorCollisionGroups* Actor;
        bool bForceOrdinary;
        bool bTriggerFallback;
        physdk::GroupsMask Expected;
        bool bTrigger;
    };
    const FCase Cases[] = {
        {"no actor collides with everything", Colliding, nullptr, false, false, {0x7FFFF, 0, 0x7FFFF, 0}, false},
        {"the material's collision groups", Colliding, &Plain, false, false, {0x10, 0, 0x3, 0x5}, false},
        {"a material without groups collides with all", NoGroups, &Plain, false, true, {0x7FFFF, 0, 0x3, 0x5}, false},
        {"a reporting material makes a trigger", Reporting, &Plain, false, false, {0, 4, 0, 0}, true},
        {"forced ordinary keeps the material's zero mask", Reporting, &Plain, true, false, {0, 0, 0x3, 0x5}, false},
        {"no physics material with fallback is a trigger", Bare, &Plain, false, true, {0, 15, 0, 0}, true},
        {"no physics material without fallback collides", Bare, &Plain, false, false, {0x7FFFF, 0, 0x3, 0x5}, false},
        {"the actor's own masks win over the material", Reporting, &Own, false, false, {0x30, 0, 0x3, 0x5}, false},
        {"the actor's own trigger masks", Reporting, &OwnTrigger, false, false, {0, 8, 0, 0}, true},
    };
    for (const FCase& Case : Cases)
    {
        SCOPED_TRACE(Case.Name);
        physdk::ShapeDesc Shape;
        Shape.Type = physdk::ShapeSphere;
        Shape.Radius = 0.5f;
        ApplyShapeMaterialAndGroups(&Sdk, Shape, Case.Material, Case.Actor, nullptr, Case.bForceOrdinary,
                                    Case.bTriggerFallback, true);
        EXPECT_EQ(Shape.Groups, Case.Expected);
        EXPECT_EQ((Shape.ShapeFlags & 0x104Bu) == 0x104Bu, Case.bTrigger);
        EXPECT_EQ(Shape.ShapeFlags & 0x2000u, 0u);
        ASSERT_NE(Shape.MaterialIndex, 0);
        EXPECT_EQ(Sdk.GetMaterialFromIndex(Shape.MaterialIndex)->UserData, Case.Material);
    }

    // The second flag word's bit marks every shape; a shape without a
    // surface takes the actor's own only when asked to.
    UMaterial* ActorSurface = Surface(true, 0x40, 0);
    physdk::ShapeDesc Shape;
    ApplyShapeMaterialAndGroups(&Sdk, Shape, nullptr, &Flagged, ActorSurface, false, false, true);
    EXPECT_NE(Shape.ShapeFlags & 0x2000u, 0u);
    EXPECT_EQ(Sdk.GetMaterialFromIndex(Shape.MaterialIndex)->UserData, ActorSurface);
    EXPECT_EQ(Shape.Groups, (physdk::GroupsMask{0x40, 0, 0x3, 0x5}));
    physdk::ShapeDesc Unused;
    ApplyShapeMaterialAndGroups(&Sdk, Unused, nullptr, &Plain, ActorSurface, false, false, false);
    EXPECT_EQ(Unused.MaterialIndex, 0);
    EXPECT_EQ(Unused.Groups, (physdk::GroupsMask{0x7FFFF, 0, 0x3, 0x5}));
}

TEST_F(ActorBodyRulesTest, PrivateGroupsWholeMeshShapesOwnPrimitivesAndSkin)
{
    ResetCollisionGroups();
    UStaticMesh* Mesh = BoxMesh();

    // A private group is the lowest free one, carried by every shape, and
    // given back with the body.
    AActor* Grouped = Spawn(FVector(0, 0, 300), PT_Simulated);
    Grouped->SetStaticMesh(Mesh);
    Grouped->PhysicsGroups.Flags = CGF_PrivateGroup | CGF_ActorFlag2;
    GEngineServices.Physics->InitActorPhysics(Grouped);
    physdk::Actor* Body = BodyOf(Grouped);
    ASSERT_NE(Body, nullptr);
    EXPECT_EQ(FPhysicsScene::GetPhysicsObject(Grouped)->GetCollisionGroup(), 1u);
    EXPECT_EQ(Body->GetShapes()[0]->GetGroup(), 1);
    EXPECT_EQ(CollisionGroupMask(), 0x2u);
    EXPECT_NE(Body->GetActorFlags() & physdk::AF_DisableResponse, 0u);
    GEngineServices.Physics->ReleaseActorBody(Grouped);
    EXPECT_EQ(CollisionGroupMask(), 0u);

    // Nothing to build a body from: no body, and the group goes back.
    AActor* Empty = Spawn(FVector(400, 0, 300), PT_Simulated);
    Empty->PhysicsGroups.Flags = CGF_PrivateGroup;
    GEngineServices.Physics->InitActorPhysics(Empty);
    EXPECT_EQ(FPhysicsScene::GetPhysicsObject(Empty), nullptr);
    EXPECT_EQ(CollisionGroupMask(), 0u);

    // A static actor asking for its whole mesh gets one more triangle shape
    // in the queries' groups; a moving one does not.
    for (uint8_t Type : {PT_Static, PT_Simulated})
    {
        SCOPED_TRACE(int(Type));
        AActor* Whole = Spawn(FVector(-400, 0, 300), Type);
        Whole->SetStaticMesh(Mesh);
        Whole->PhysicsGroups.ShapeFlags = PSF_WholeMeshShape;
        Whole->PhysicsGroups.Masks[0] = 0x21;
        GEngineServices.Physics->InitActorPhysics(Whole);
        physdk::Actor* WholeBody = BodyOf(Whole);
        ASSERT_NE(WholeBody, nullptr);
        if (Type == PT_Static)
        {
            ASSERT_EQ(WholeBody->GetNbShapes(), 2u);
            const physdk::Shape& Extra = *WholeBody->GetShapes()[1];
            EXPECT_EQ(Extra.GetType(), physdk::ShapeMesh);
            EXPECT_EQ(Extra.GetGroupsMask(), (physdk::GroupsMask{0x4A14A, 0, 0x21, 0}));
            EXPECT_EQ(Extra.GetMaterial(), 0);
        }
        else
            EXPECT_EQ(WholeBody->GetNbShapes(), 1u);
        Level->DestroyLevelActor(Whole, 0);
    }

    // The actor's own primitives: a copy goes in after the mesh's, elements
    // without a physics material are triggers unless flagged ordinary, and
    // the actor's skin grows them.
    FPhysicsShapeSet OwnShapes;
    FPhysicsSphere Sensor;
    Sensor.Radius = 10.0f;
    OwnShapes.Spheres.AddItem(Sensor);
    FPhysicsSphere Solid = Sensor;
    Solid.Center = FVector(0, 0, 80);
    Solid.ShapeFlag = 1;
    OwnShapes.Spheres.AddItem(Solid);
    AActor* Owner = Spawn(FVector(800, 0, 300), PT_Simulated);
    Owner->SetStaticMesh(Mesh);
    Owner->PhysicsGroups.OwnPrimitives = &OwnShapes;
    Owner->PhysicsGroups.Skin = 2.0f;
    GEngineServices.Physics->InitActorPhysics(Owner);
    physdk::Actor* OwnerBody = BodyOf(Owner);
    ASSERT_NE(OwnerBody, nullptr);
    ASSERT_EQ(OwnerBody->GetNbShapes(), 3u);
    const physdk::Shape& MeshBox = *OwnerBody->GetShapes()[0];
    const physdk::Shape& Trigger = *OwnerBody->GetShapes()[1];
    const physdk::Shape& Ordinary = *OwnerBody->GetShapes()[2];
    EXPECT_EQ(MeshBox.GetType(), physdk::ShapeBox);
    EXPECT_EQ(MeshBox.GetFlags() & physdk::SF_TriggerMask, 0u);
    EXPECT_NE(Trigger.GetFlags() & physdk::SF_TriggerMask, 0u);
    EXPECT_EQ(Trigger.GetGroupsMask(), (physdk::GroupsMask{0, 15, 0, 0}));
    EXPECT_EQ(Ordinary.GetFlags() & physdk::SF_TriggerMask, 0u);
    EXPECT_NEAR(Ordinary.GetSkinWidth(), 0.02f, 1e-5f);
    EXPECT_EQ(OwnShapes.Spheres.Num(), 2); // the actor's set is left as it was
}

TEST_F(ActorBodyRulesTest, PosesPassBetweenBodiesAndActorsWithoutChangingTheirKind)
{
    UStaticMesh* Mesh = BoxMesh();
    AActor* Moving = Spawn(FVector(0, 0, 300), PT_Simulated);
    Moving->SetStaticMesh(Mesh);
    AActor* Carried = Spawn(FVector(400, 0, 300), PT_Kinematic);
    Carried->SetStaticMesh(Mesh);
    for (AActor* Actor : {Moving, Carried})
        GEngineServices.Physics->InitActorPhysics(Actor);
    physdk::Actor* Dynamic = BodyOf(Moving);
    physdk::Actor* Kinematic = BodyOf(Carried);
    ASSERT_NE(Dynamic, nullptr);
    ASSERT_NE(Kinematic, nullptr);
    ASSERT_EQ(Kinematic->GetBodyFlags() & physdk::BF_Kinematic, physdk::BF_Kinematic);

    // A teleport of a kinematic body with rotation; it stays kinematic.
    Carried->msPosition.Location = FVector(500, 100, 250);
    Carried->msPosition.Rotation = FRotator(0, 16384, 0);
    MoveSdkActorToActor(*Kinematic, *Carried, true, false);
    EXPECT_NE(Kinematic->GetBodyFlags() & physdk::BF_Kinematic, 0u);
    EXPECT_NEAR(Kinematic->GetGlobalPose().t.x, 5.0f, 1e-5f);
    EXPECT_NEAR(Kinematic->GetGlobalPose().t.y, 1.0f, 1e-5f);
    // A quarter turn of yaw puts the body's X axis on world Y.
    EXPECT_NEAR(Kinematic->GetGlobalPose().M.Column(0).y, 1.0f, 1e-4f);

    // A dynamic body moved kinematically stays dynamic; without rotation it
    // keeps its orientation.
    const physdk::Mat33 Before = Dynamic->GetGlobalPose().M;
    Moving->msPosition.Location = FVector(0, 0, 320);
    Moving->msPosition.Rotation = FRotator(0, 16384, 0);
    MoveSdkActorToActor(*Dynamic, *Moving, false, true);
    EXPECT_EQ(Dynamic->GetBodyFlags() & physdk::BF_Kinematic, 0u);
    EXPECT_NEAR(Dynamic->GetGlobalPose().M.Column(0).x, Before.Column(0).x, 1e-6f);

    // Back to the actor: position and velocity in engine units, and the
    // level hears of the move.
    Dynamic->SetGlobalPosition(physdk::Vec3(1.0f, 2.0f, 3.0f));
    Dynamic->SetLinearVelocity(physdk::Vec3(0.5f, 0.0f, -1.0f));
    const int32_t Changes = Moving->msPhysics.PhysicsWords[0];
    const FRotator Kept = Moving->msPosition.Rotation;
    CopySdkPoseToActor(*Dynamic, *Moving, false);
    EXPECT_NEAR(Moving->msPosition.Location.X, 100.0f, 1e-3f);
    EXPECT_NEAR(Moving->msPosition.Location.Z, 300.0f, 1e-3f);
    EXPECT_NEAR(Moving->msPhysics.Velocity.X, 50.0f, 1e-3f);
    EXPECT_NEAR(Moving->msPhysics.Velocity.Z, -100.0f, 1e-3f);
    EXPECT_EQ(Moving->msPosition.Rotation, Kept);
    EXPECT_EQ(Moving->msPhysics.PhysicsWords[0], Changes + 1);
}

TEST_F(ActorBodyRulesTest, BodyJointsTieToAnotherBodyOrTheWorldAndReuseReleasedEntries)
{
    UStaticMesh* Mesh = BoxMesh();
    AActor* First = Spawn(FVector(0, 0, 300), PT_Simulated);
    AActor* Second = Spawn(FVector(200, 0, 300), PT_Simulated);
    AActor* Bodiless = Spawn(FVector(-400, 0, 300), PT_Simulated);
    for (AActor* Actor : {First, Second})
    {
        Actor->SetStaticMesh(Mesh);
        GEngineServices.Physics->InitActorPhysics(Actor);
    }
    FBodyPhysicsObject* Body = FPhysicsScene::GetPhysicsObject(First)->AsBody();
    ASSERT_NE(Body, nullptr);
    physdk::Scene& Sdk = *Scene->GetWrapper()->GetScene();
    const uint32_t Before = Sdk.GetNbJoints();

    FConstraintSetup Setup;
    Setup.Position1 = FVector(100, 0, 0);
    Setup.Position2 = FVector(-100, 0, 0);
    EXPECT_EQ(Body->AddJoint(Setup, Second, 0), 0);
    EXPECT_EQ(Body->AddJoint(Setup, nullptr, 0), 1); // to the world
    EXPECT_EQ(Body->AddJoint(Setup, Bodiless, 0), -1);
    EXPECT_EQ(Sdk.GetNbJoints(), Before + 2);

    // A released entry is the next joint's slot; a second release of it,
    // and unknown indices, do nothing.
    Body->ReleaseJoint(0);
    Body->ReleaseJoint(0);
    Body->ReleaseJoint(7);
    Body->ReleaseJoint(-1);
    EXPECT_EQ(Sdk.GetNbJoints(), Before + 1);
    ASSERT_EQ(Body->GetJoints().size(), 2u);
    EXPECT_EQ(Body->GetJoints()[0], nullptr);
    EXPECT_EQ(Body->AddJoint(Setup, Second, 0), 0);
    EXPECT_EQ(Sdk.GetNbJoints(), Before + 2);

    // Releasing the body takes its joints with it.
    GEngineServices.Physics->ReleaseActorBody(First);
    EXPECT_EQ(Sdk.GetNbJoints(), Before);
}

TEST_F(ActorBodyRulesTest, ClothDescriptorsTakeTheSettingsInSimulationUnitsAndRefuseBadValues)
{
    struct FFlags
    {
        uint32_t Settings;
        float Tearing;
        uint32_t Expected;
    };
    const FFlags Flags[] = {
        {0x0, 0.0f, 0x30},    // gravity, always visualised
        {0x1, 0.0f, 0x31},    // pressure
        {0x10, 0.0f, 0x10},   // no gravity
        {0x20, 0.0f, 0x70},   // bending
        {0x200, 0.0f, 0x130}, // damping is the last bit and maps below two-way collision
        {0x3FF, 0.5f, 0x1BDF},
    };
    for (const FFlags& Case : Flags)
        EXPECT_EQ(ClothFlagsOfSettings(Case.Settings, Case.Tearing, false), Case.Expected) << Case.Settings;
    EXPECT_EQ(ClothFlagsOfSettings(0, 0.0f, true), 0x2030u);

    UMaterial* Skin = Surface(true, 0x8, 0x2);
    static_cast<UPhysicsMaterial*>(Skin->PhysicsMaterial)->Density = 0.5f;
    AActor* Actor = Spawn(FVector(100, 200, 300), PT_Simulated);
    Actor->AddSkin(Skin);
    Actor->PhysicsGroups.Masks[0] = 0x4;
    Actor->PhysicsGroups.Masks[1] = 0x1;
    Actor->BodySettings.WakeUpCounter = 0.0f; // taken as it stands, no default
    Actor->BodySettings.SleepLinearVelocity = 15.0f;
    FClothSettings Settings;
    Settings.Thickness = 2.0f;
    Settings.AttachmentTearFactor = 1.0f;
    Settings.SolverIterations = 0;
    Settings.ExternalAcceleration[2] = -980.0f;
    physdk::ClothDesc Desc;
    FillClothDesc(Desc, *Actor, Settings);
    EXPECT_NEAR(Desc.GlobalPose.t.x, 1.0f, 1e-6f);
    EXPECT_NEAR(Desc.GlobalPose.t.z, 3.0f, 1e-6f);
    EXPECT_FLOAT_EQ(Desc.Thickness, 0.02f);
    EXPECT_FLOAT_EQ(Desc.Density, 0.5f);
    EXPECT_EQ(Desc.AttachmentTearFactor, FLT_MAX);
    EXPECT_EQ(Desc.SolverIterations, 5u);
    EXPECT_FLOAT_EQ(Desc.ExternalAcceleration.z, -9.8f);
    EXPECT_EQ(Desc.WakeUpCounter, 0.0f);
    EXPECT_FLOAT_EQ(Desc.SleepLinearVelocity, 0.15f);
    EXPECT_EQ(Desc.Groups, (physdk::GroupsMask{0x8, 0x2, 0x4, 0x1}));
    EXPECT_EQ(Desc.UserData, Actor);

    // The actor's own masks: its third mask, no triggers.
    Actor->PhysicsGroups.Flags = CGF_OwnMasks;
    Actor->PhysicsGroups.Masks[2] = 0x30;
    FillClothDesc(Desc, *Actor, Settings);
    EXPECT_EQ(Desc.Groups, (physdk::GroupsMask{0x30, 0, 0x4, 0x1}));

    // Valid only with mesh data and sound values: a tear factor of 1 is refused.
    EXPECT_FALSE(Desc.IsValid());
    struct FEmptyMesh final : physdk::ClothMesh
    {
        const std::vector<physdk::Vec3>& Points() const override { return P; }
        const std::vector<uint32_t>& Indices() const override { return I; }
        uint32_t GetCount() const override { return 0; }
        std::vector<physdk::Vec3> P;
        std::vector<uint32_t> I;
    } Mesh;
    Desc.Mesh = &Mesh;
    EXPECT_TRUE(Desc.IsValid());
    Settings.TearFactor = 1.0f;
    FillClothDesc(Desc, *Actor, Settings);
    EXPECT_FALSE(Desc.IsValid());
}

} // namespace
