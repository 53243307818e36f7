// Rag-dolls of a three-bone figure: construction from the mesh's bodies and
// joint records, falling and handing the bodies' poses back to the bones
// through the physics channel, kinematic chains that follow the animation,
// the pushes, the capsule, drives, joints to other actors and the
// start-up operations of rigid bodies.

#include "RagdollWorldTest.h"

#include "engine/EngineGlobals.h"
#include "engine/EngineServices.h"
#include "engine/collision/CheckHit.h"
#include "mesh_anim/MeshAnimClasses.h"
#include "mesh_anim/skeletal/SkeletalMeshInstance.h"
#include "mesh_anim/skeletal/anim/AnimChannel.h"
#include "mesh_anim/skeletal/asset/SkeletalMesh.h"
#include "mesh_anim/static_mesh/StaticMesh.h"
#include "object/objects/Class.h"
#include "object/objects/NativeClassTable.h"
#include "object/objects/Package.h"
#include "physics/PhysicsServices.h"
#include "physics/actors/SkeletalMeshActor.h"
#include "physics/bodies/PhysicsObject.h"
#include "physics/ragdoll/SkeletalPhysicsObject.h"
#include "physics/scene/PhysicsScene.h"
#include "physics/scene/PhysicsSceneWrapper.h"
#include "platform/physics_sdk/PhysicsSdk.h"
#include "render_base/RenderBaseClasses.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>

namespace
{

class RagdollTest : public RagdollWorldTest
{
protected:

    static FName Name(const char16_t* Text) { return FName(Text, FNAME_Add); }

    // Pelvis (root), Spine 40 units above it and Head 40 above that, each
    // with a sphere of radius 10; joints Pelvis-Spine and Spine-Head meeting
    // half-way, positions locked and rotations free.
    USkeletalMesh* Figure(bool bJoints = true)
    {
        auto* Mesh = static_cast<USkeletalMesh*>(
            UObject::MakeObject(USkeletalMesh::StaticClass(), GetTransientPackage(), FName(), 0));
        UObject::RunNativeConstructor(Mesh);
        Mesh->LodVersion = 4;
        const char16_t* Names[3] = {u"Pelvis", u"Spine", u"Head"};
        for (int32_t B = 0; B < 3; ++B)
        {
            FSkeletonBone Bone;
            Bone.Name = Name(Names[B]);
            Bone.Rotation = FQuat(0, 0, 0, 1);
            Bone.Offset = B == 0 ? FVector(0, 0, 0) : FVector(0, 0, 40);
            Bone.ParentIndex = B == 0 ? 0 : B - 1;
            Mesh->Skeleton.SkeletonBones.AddItem(Bone);
            FBoneShapeSet Set;
            Set.Bone = Bone.Name;
            FPhysicsSphere Sphere;
            Sphere.Radius = 10.0f;
            Set.Shapes.Spheres.AddItem(Sphere);
            Mesh->BoneShapeSets.AddItem(Set);
        }
        if (bJoints)
            for (int32_t J = 0; J < 2; ++J)
            {
                FBoneBody Joint;
                Joint.Bone = Name(Names[J]);
                Joint.Body.BodyName = Name(Names[J + 1]);
                Joint.Body.BodyVectors[0] = FVector(0, 0, 20);
                Joint.Body.BodyVectors[1] = FVector(0, 0, -20);
                for (int32_t K = 2; K < 5; ++K)
                    Joint.Body.BodyBytes[K] = 2; // locked
                Mesh->BoneBodies.AddItem(Joint);
            }
        return Mesh;
    }

    AActor* SpawnFigure(USkeletalMesh* Mesh, const FVector& Location, uint8_t PhysicsType = PT_Simulated)
    {
        AActor* Actor = SpawnMover(Location, 20.0f, 60.0f);
        Actor->msDisplay.DrawScale = 1.0f;
        Actor->msDisplay.DrawScale3D = FVector(1, 1, 1);
        Actor->SetDrawType(DT_Mesh);
        Actor->SetMesh(Mesh);
        Actor->PhysicsType = PhysicsType;
        return Actor;
    }

    FSkeletalPhysicsObject* RagdollOf(AActor* Actor)
    {
        FPhysicsObject* Object = FPhysicsScene::GetPhysicsObject(Actor);
        return Object ? Object->AsSkeletal() : nullptr;
    }

    void Step(int32_t Steps)
    {
        for (int32_t I = 0; I < Steps; ++I)
        {
            ++GEngineFrameCounter; // the bones pose afresh each frame
            Scene->Simulate(1.0f / 60.0f);
            ASSERT_TRUE(Scene->FetchResults());
            Scene->SyncActorBodies();
        }
    }

    static float Z(const physdk::Actor* A) { return A->GetGlobalPose().t.z * 100.0f; }

};

TEST_F(RagdollTest, AFigureFallsAsARagdollAndItsPosesComeBackToTheBones)
{
    AActor* Actor = SpawnFigure(Figure(), FVector(500, 500, 200));
    GEngineServices.Physics->InitActorPhysics(Actor);
    FSkeletalPhysicsObject* Ragdoll = RagdollOf(Actor);
    ASSERT_NE(Ragdoll, nullptr);
    const auto& Bodies = Ragdoll->GetBodies();
    ASSERT_EQ(Bodies.size(), 3u);
    for (size_t I = 0; I < 3; ++I)
    {
        ASSERT_NE(Bodies[I].SDKActor, nullptr);
        EXPECT_EQ(Bodies[I].BoneIndex, int32_t(I));
        EXPECT_EQ(Bodies[I].ParentIndex, int32_t(I) - 1);
        // Placed at its bone.
        EXPECT_NEAR(Z(Bodies[I].SDKActor), 200.0f + 40.0f * float(I), 0.01f);
    }
    ASSERT_EQ(Ragdoll->GetBoneJoints().size(), 2u);
    for (const FSkeletalJoint& Joint : Ragdoll->GetBoneJoints())
        EXPECT_NE(Joint.Joint, nullptr);
    EXPECT_EQ(Ragdoll->GetBoneJoints()[1].Tag, Name(u"Spine"));
    EXPECT_EQ(Ragdoll->GetBoneJoints()[1].FirstBody, 1);
    EXPECT_EQ(Ragdoll->GetBoneJoints()[1].SecondBody, 2);
    EXPECT_EQ(Ragdoll->GetKinematicState(), FSkeletalPhysicsObject::KS_AllDynamic);
    EXPECT_EQ(Ragdoll->GetCapsuleActor(), nullptr);
    ASSERT_EQ(Scene->GetWrapper()->SkeletalObjects.size(), 1u);
    EXPECT_EQ(Scene->GetWrapper()->SkeletalBodyTotal, 3);
    EXPECT_GT(Ragdoll->GetMass(), 0.0f);

    Step(30);
    // The figure fell, the actor follows its first body, and the joints held.
    EXPECT_LT(Z(Bodies[0].SDKActor), 180.0f);
    EXPECT_NEAR(Actor->msPosition.Location.Z, Z(Bodies[0].SDKActor), 0.5f);
    const physdk::Vec3 Gap = Bodies[1].SDKActor->GetGlobalPose().t - Bodies[0].SDKActor->GetGlobalPose().t;
    EXPECT_NEAR(Gap.Length() * 100.0f, 40.0f, 2.0f);

    // The physics channel's view: one body per bone, the children relative
    // to their parents.
    auto* Instance = Cast<USkeletalMeshInstance>(Actor->GetMeshInstance());
    ASSERT_NE(Instance, nullptr);
    TArray<FSimulatedBody> Simulated;
    ASSERT_TRUE(Instance->ChannelSimulatedBodies(Simulated));
    ASSERT_EQ(Simulated.Num(), 3);
    for (int32_t I = 0; I < 3; ++I)
    {
        EXPECT_EQ(Simulated[I].BoneIndex, I);
        EXPECT_EQ(Simulated[I].Skip, 0);
    }
    EXPECT_NEAR(Simulated[1].Origin.Length(), 40.0f, 2.0f);
    EXPECT_NEAR(Simulated[2].Origin.Length(), 40.0f, 2.0f);

    // The quaternion form agrees with the frames on the distances.
    std::vector<FBodyPoseQuat> Quats;
    Ragdoll->GetBodyPosesAsQuats(Quats, true);
    ASSERT_EQ(Quats.size(), 3u);
    EXPECT_NEAR(Quats[1].Position.Length(), 40.0f, 2.0f);
    FBodyPoseFrame One;
    Ragdoll->GetBodyPose(One, Name(u"Head"));
    EXPECT_EQ(One.BoneIndex, 2);
    EXPECT_NEAR(One.Frame.Inverted().Origin.Z, Z(Bodies[2].SDKActor), 0.01f);

    // The engine's push reaches every simulated body.
    const float Before = Bodies[2].SDKActor->GetLinearVelocity().z;
    GEngineServices.Physics->AddActorImpulse(Actor, FVector(0, 0, 100));
    EXPECT_GT(Bodies[2].SDKActor->GetLinearVelocity().z, Before + 0.1f);
    EXPECT_GT(Ragdoll->GetKineticEnergy(), 0.0f);

    // Releasing the actor's physics takes the bodies, joints and registry entry.
    physdk::Scene& Sdk = *Scene->GetWrapper()->GetScene();
    const uint32_t Actors = Sdk.GetNbActors();
    GEngineServices.Physics->ReleaseActorBody(Actor);
    EXPECT_EQ(Sdk.GetNbActors(), Actors - 3);
    EXPECT_EQ(Sdk.GetNbJoints(), 0u);
    EXPECT_TRUE(Scene->GetWrapper()->SkeletalObjects.empty());
    EXPECT_EQ(Scene->GetWrapper()->SkeletalBodyTotal, 0);
    TArray<FSimulatedBody> None;
    EXPECT_FALSE(Instance->ChannelSimulatedBodies(None));
}

TEST_F(RagdollTest, KinematicChainsFollowTheAnimationAndRefusePushes)
{
    // A kinematic actor's rag-doll starts with every body following the bones.
    AActor* Held = SpawnFigure(Figure(), FVector(1500, 500, 200), PT_Kinematic);
    GEngineServices.Physics->InitActorPhysics(Held);
    FSkeletalPhysicsObject* Still = RagdollOf(Held);
    ASSERT_NE(Still, nullptr);
    EXPECT_EQ(Still->GetKinematicState(), FSkeletalPhysicsObject::KS_AllKinematic);
    Still->AddBodyForce(FVector(0, 0, 1e6f), 1, 0, -1);
    Step(20);
    EXPECT_NEAR(Z(Still->GetBodies()[0].SDKActor), 200.0f, 0.5f);

    AActor* Actor = SpawnFigure(Figure(), FVector(500, 500, 200));
    GEngineServices.Physics->InitActorPhysics(Actor);
    FSkeletalPhysicsObject* Ragdoll = RagdollOf(Actor);
    ASSERT_NE(Ragdoll, nullptr);
    const auto& Bodies = Ragdoll->GetBodies();

    // The head alone follows its bone: the state is mixed.
    Ragdoll->SetBonesKinematic(1, Name(u"Head"), false, 0);
    EXPECT_EQ(Ragdoll->GetKinematicState(), FSkeletalPhysicsObject::KS_Mixed);
    EXPECT_TRUE(Bodies[2].SDKActor->GetBodyFlags() & physdk::BF_Kinematic);
    EXPECT_FALSE(Bodies[1].SDKActor->GetBodyFlags() & physdk::BF_Kinematic);
    EXPECT_FLOAT_EQ(Bodies[2].SDKActor->GetCcdMotionThreshold(), 10000.0f);

    // The head and two steps up: all three; then the whole tree back to
    // simulation from the root.
    Ragdoll->SetBonesKinematic(1, Name(u"Head"), false, 2);
    EXPECT_EQ(Ragdoll->GetKinematicState(), FSkeletalPhysicsObject::KS_AllKinematic);
    Ragdoll->SetBonesKinematic(2, FName(), true, 0);
    EXPECT_EQ(Ragdoll->GetKinematicState(), FSkeletalPhysicsObject::KS_AllDynamic);
    EXPECT_FLOAT_EQ(Bodies[2].SDKActor->GetCcdMotionThreshold(), Bodies[2].CcdMotionThreshold);

    // A chain switched kinematic follows the animated bone: moving the actor
    // (the bones' frame) carries the pelvis body with it.
    Ragdoll->SetBonesKinematic(1, Name(u"Pelvis"), true, 0);
    EXPECT_EQ(Ragdoll->GetKinematicState(), FSkeletalPhysicsObject::KS_AllKinematic);
    Actor->msPosition.Location = FVector(500, 500, 350);
    Step(10);
    EXPECT_NEAR(Z(Bodies[0].SDKActor), 350.0f, 1.0f);
    // Every body stands where the instance's pose puts its bone.
    auto* Instance = Cast<USkeletalMeshInstance>(Actor->GetMeshInstance());
    ASSERT_NE(Instance, nullptr);
    for (int32_t B = 0; B < 3; ++B)
    {
        FCoords World;
        Instance->MeshCoordsToWorld(Instance->MeshBoneCoords[B], World);
        EXPECT_NEAR(Z(Bodies[size_t(B)].SDKActor), World.Origin.Z, 1.0f);
    }
}

TEST_F(RagdollTest, MeshRulesMassBalanceCapsuleAndWorldJoints)
{
    // Masses 1, 2 and 8 with ratio 4.
    std::vector<float> Masses{1.0f, 2.0f, 8.0f};
    BalanceMasses(Masses, 4.0f);
    const auto [Min, Max] = std::minmax_element(Masses.begin(), Masses.end());
    EXPECT_LE(*Max / *Min, 4.0f + 1e-4f);
    EXPECT_NEAR(Masses[0] + Masses[1] + Masses[2], 11.0f, 1e-3f);

    // Two bodies of one bone: neither is built; a body that lists itself and
    // another among its exclusions ignores only the other.
    USkeletalMesh* Mesh = Figure(false);
    Mesh->BoneShapeSets[1].Bone = Name(u"Pelvis");
    Mesh->BoneShapeSets[2].ShapeSettings[0] = 2;
    AActor* Actor = SpawnFigure(Mesh, FVector(500, 500, 200));
    GEngineServices.Physics->InitActorPhysics(Actor);
    FSkeletalPhysicsObject* Ragdoll = RagdollOf(Actor);
    ASSERT_NE(Ragdoll, nullptr);
    EXPECT_EQ(Ragdoll->GetBodies()[0].SDKActor, nullptr);
    EXPECT_EQ(Ragdoll->GetBodies()[1].SDKActor, nullptr);
    ASSERT_NE(Ragdoll->GetBodies()[2].SDKActor, nullptr);
    // Body 0 has no actor: the object counts as having no bodies and keeps
    // a default capsule.
    EXPECT_NE(Ragdoll->GetCapsuleActor(), nullptr);

    // A mass ratio on the mesh spreads the bodies' masses.
    USkeletalMesh* Heavy = Figure();
    Heavy->BoneShapeSets[2].Shapes.Spheres[0].Radius = 30.0f;
    Heavy->PhysicsWord = std::bit_cast<uint32_t>(2.0f);
    AActor* Balanced = SpawnFigure(Heavy, FVector(1000, 500, 200));
    GEngineServices.Physics->InitActorPhysics(Balanced);
    FSkeletalPhysicsObject* Spread = RagdollOf(Balanced);
    ASSERT_NE(Spread, nullptr);
    const float Light = Spread->GetBodies()[0].SDKActor->GetMass();
    const float Big = Spread->GetBodies()[2].SDKActor->GetMass();
    EXPECT_LE(Big / Light, 2.0f + 1e-3f);

    // The capsule along X takes Z = (0, 0, 1); its height leaves out the caps.
    Spread->SetCollisionCapsule(FVector(0, 0, 10), FVector(1, 0, 0), 200.0f, 50.0f);
    const physdk::ShapeDesc& Capsule = Spread->GetCapsuleShapeDesc();
    EXPECT_FLOAT_EQ(Capsule.Height, 1.0f);
    EXPECT_FLOAT_EQ(Capsule.Radius, 0.5f);
    EXPECT_EQ(Capsule.LocalPose.M.Column(2), physdk::Vec3(0, 0, 1));
    EXPECT_EQ(Capsule.LocalPose.M.Column(1), physdk::Vec3(1, 0, 0));
    EXPECT_TRUE(Spread->IsCapsuleColliding());
    EXPECT_EQ(Spread->DisableCollisionCapsule(), 1);
    EXPECT_FALSE(Spread->IsCapsuleColliding());

    // Joints to the world: the actor's records when its switch is on.
    FConstraintSetup ToWorld;
    ToWorld.FirstBone = Name(u"Head");
    Balanced->ConstraintSwitch = 1;
    Balanced->Constraints.AddItem(FActorConstraint{nullptr, ToWorld});
    EXPECT_TRUE(Spread->InitJoints());
    ASSERT_EQ(Spread->GetConstraintJoints().size(), 1u);
    EXPECT_NE(Spread->GetConstraintJoints()[0], nullptr);
    EXPECT_TRUE(Spread->InitJoints()); // rebuilt, not doubled
    EXPECT_EQ(Spread->GetConstraintJoints().size(), 1u);
    FConstraintSetup Nowhere;
    Nowhere.FirstBone = Name(u"Tail");
    EXPECT_EQ(Spread->AddConstraintJoint(Nowhere, nullptr, 0), -1);
    Spread->ReleaseConstraintJoint(0);
    EXPECT_EQ(Spread->GetConstraintJoints()[0], nullptr);
}

TEST_F(RagdollTest, DrivesTheTuningCommandAndTheBodiesStartUp)
{
    AActor* Actor = SpawnFigure(Figure(), FVector(500, 500, 200));
    GEngineServices.Physics->InitActorPhysics(Actor);
    FSkeletalPhysicsObject* Ragdoll = RagdollOf(Actor);
    ASSERT_NE(Ragdoll, nullptr);
    physdk::Joint& Knee = *Ragdoll->GetBoneJoints()[1].Joint;

    // Kind 1 on an x drive that was a position drive: both flags.
    FSkeletalPhysicsObject::FDriveRequest Values;
    Values.Spring = 2.0f;
    Values.Damping = 0.5f;
    Values.ForceLimit = 10.0f;
    Ragdoll->SetJointDrives(0x1, Values, Name(u"Spine"));
    Values.TargetKind = 1;
    Values.Target = FVector(100, 0, 0);
    Ragdoll->SetJointDrives(0x1 | 0x40, Values, Name(u"Spine"));
    physdk::D6JointDesc Desc;
    Knee.SaveToDesc(Desc);
    EXPECT_EQ(Desc.XDrive.DriveType, 3u);
    EXPECT_FLOAT_EQ(Desc.XDrive.Spring, 200.0f);
    EXPECT_FLOAT_EQ(Desc.SlerpDrive.Spring, 2.0f);
    EXPECT_TRUE(Desc.Flags & physdk::D6F_SlerpDrive);
    EXPECT_FLOAT_EQ(Desc.DriveLinearVelocity.x, 1.0f);
    // Mask 0 on every joint turns the drives off.
    Ragdoll->SetJointDrives(0, Values, FName());
    Knee.SaveToDesc(Desc);
    EXPECT_EQ(Desc.XDrive.DriveType, 0u);
    EXPECT_FALSE(Desc.Flags & physdk::D6F_SlerpDrive);

    // The tuning command reaches the rag-doll's joints.
    EXPECT_TRUE(Ragdoll->Exec(u"NX_JOINT CMD=LIMIT AT=Head CFG=(TWISTLIMITHIGH=(VALUE=0.5))"));
    EXPECT_FLOAT_EQ(JointSetupsOfMesh(*Cast<USkeletalMesh>(Actor->GetMesh()))[1].Limits.TwistHigh.Value, 0.5f);
    Knee.SaveToDesc(Desc);
    EXPECT_FLOAT_EQ(Desc.TwistLimitHigh.Value, 0.5f);
    EXPECT_FALSE(Ragdoll->Exec(u"SOMETHING ELSE"));

    // Rigid bodies: constraint records and the no-collision list.
    auto* Box = static_cast<UStaticMesh*>(
        UObject::MakeObject(UStaticMesh::StaticClass(), GetTransientPackage(), FName(), 0));
    UObject::RunNativeConstructor(Box);
    FPhysicsBox Shape;
    Shape.Extent = FVector(20, 20, 20);
    Shape.Rotation = FQuat(0, 0, 0, 1);
    Box->PhysicsShapes.Boxes.AddItem(Shape);
    AActor* Crate = SpawnMover(FVector(1400, 300, 300), 20.0f, 20.0f);
    Crate->msDisplay.DrawScale = 1.0f;
    Crate->msDisplay.DrawScale3D = FVector(1, 1, 1);
    Crate->SetStaticMesh(Box);
    Crate->PhysicsType = PT_Simulated;
    FConstraintSetup Hinge;
    Hinge.Position1 = FVector(0, 0, 50);
    Crate->Constraints.AddItem(FActorConstraint{nullptr, Hinge});
    Crate->NoCollisionActors.AddItem(Actor);
    Scene->CreateActorPhysics(Crate, 0, true);
    FBodyPhysicsObject* Body = FPhysicsScene::GetPhysicsObject(Crate)->AsBody();
    ASSERT_NE(Body, nullptr);
    ASSERT_EQ(Body->GetJoints().size(), 1u);
    EXPECT_NE(Body->GetJoints()[0], nullptr);
    // The rag-doll's answer for part -1 is its capsule (none here): no pair.
    EXPECT_TRUE(Body->InitIgnoredPairs());
    Crate->NoCollisionActors.Empty();
    AActor* Other = SpawnMover(FVector(1800, 300, 300), 20.0f, 20.0f);
    Other->msDisplay.DrawScale = 1.0f;
    Other->msDisplay.DrawScale3D = FVector(1, 1, 1);
    Other->SetStaticMesh(Box);
    Other->PhysicsType = PT_Simulated;
    GEngineServices.Physics->InitActorPhysics(Other);
    Crate->NoCollisionActors.AddItem(Other);
    EXPECT_TRUE(Body->InitIgnoredPairs());
    physdk::Scene& Sdk = *Scene->GetWrapper()->GetScene();
    physdk::Actor* A = Body->GetSDKActor(0);
    physdk::Actor* B = FPhysicsScene::GetPhysicsObject(Other)->GetSDKActor(-1);
    EXPECT_TRUE(Sdk.GetActorPairFlags(*A, *B) & physdk::PF_IgnorePair);
    // InitJoints rebuilds rather than adds.
    EXPECT_TRUE(Body->InitJoints());
    EXPECT_EQ(std::count_if(Body->GetJoints().begin(), Body->GetJoints().end(), [](auto* J) { return J; }), 1);
}

TEST_F(RagdollTest, ASkeletalMeshActorDrivenByPhysicsTakesItsPoseFromTheBodies)
{
    auto* Actor = static_cast<ASkeletalMeshActor*>(Spawn(ASkeletalMeshActor::StaticClass(), nullptr, FVector(500, 500, 200)));
    ASSERT_NE(Actor, nullptr);
    Actor->msPosition.Location = FVector(500, 500, 200);
    Actor->msDisplay.DrawScale = 1.0f;
    Actor->msDisplay.DrawScale3D = FVector(1, 1, 1);
    Actor->SetDrawType(DT_Mesh);
    Actor->SetMesh(Figure());
    Actor->PhysicsType = PT_Simulated;
    GEngineServices.Physics->InitActorPhysics(Actor);
    FSkeletalPhysicsObject* Ragdoll = RagdollOf(Actor);
    ASSERT_NE(Ragdoll, nullptr);

    // Driven by physics: the pose channel holds slot 18 at full weight at
    // once and marks the whole skeleton.
    Actor->SetupPhysicsPoseChannel();
    auto* Instance = Cast<USkeletalMeshInstance>(Actor->GetMeshInstance());
    ASSERT_NE(Instance, nullptr);
    ASSERT_NE(Actor->PoseChannel, nullptr);
    FAnimChannels* Set = Instance->RootNode;
    ASSERT_GT(Set->Channels.Num(), ASkeletalMeshActor::PoseChannelSlot);
    EXPECT_EQ(Set->GetChannel(ASkeletalMeshActor::PoseChannelSlot), Actor->PoseChannel);
    EXPECT_FLOAT_EQ(Actor->PoseChannel->Weight, 1.0f);
    EXPECT_FLOAT_EQ(Actor->PoseChannel->TargetWeight, 1.0f);
    EXPECT_EQ(Actor->PoseChannel->PhysicsBones.Num(), 3);

    // The tick steps the rag-doll (the actor follows its first body); a hit
    // pushes the bodies at the hit point.
    Step(20);
    EXPECT_EQ(Actor->TickActor(1.0f / 60.0f, 0), 1);
    EXPECT_NEAR(Actor->msPosition.Location.Z, Z(Ragdoll->GetBodies()[0].SDKActor), 0.5f);
    const float Before = Ragdoll->GetBodies()[0].SDKActor->GetLinearVelocity().x;
    FCheckHit Hit;
    Hit.Location = Actor->msPosition.Location;
    Actor->ReceiveImpulse(10, nullptr, Hit, FVector(20, 0, 0), 0, 0, 0, nullptr);
    EXPECT_GT(Ragdoll->GetBodies()[0].SDKActor->GetLinearVelocity().x, Before + 0.1f);

    // Back to animation: the channel's bones are emptied; no hit pushes.
    Actor->PhysicsType = PT_Kinematic;
    Actor->SetupPhysicsPoseChannel();
    EXPECT_EQ(Actor->PoseChannel->PhysicsBones.Num(), 0);
    // The set is cleared before the slot could fade: the pose channel leaves
    // at once (the fade of slot 18 applies only to a set that still has it).
    EXPECT_EQ(Set->Channels.Num(), 0);
    const float Kept = Ragdoll->GetBodies()[0].SDKActor->GetLinearVelocity().x;
    Actor->ReceiveImpulse(10, nullptr, Hit, FVector(20, 0, 0), 0, 0, 0, nullptr);
    EXPECT_FLOAT_EQ(Ragdoll->GetBodies()[0].SDKActor->GetLinearVelocity().x, Kept);

    // Without a mesh there is no channel.
    auto* Plain = static_cast<ASkeletalMeshActor*>(Spawn(ASkeletalMeshActor::StaticClass(), nullptr, FVector(900, 500, 200)));
    ASSERT_NE(Plain, nullptr);
    Plain->SetupPhysicsPoseChannel();
    EXPECT_EQ(Plain->PoseChannel, nullptr);
    GEngineServices.Physics->ReleaseActorBody(Actor);
}

TEST_F(RagdollTest, TheKnockOutSequenceOfAPawnBodyStartsTheRagdollFromThePelvis)
{
    // A body that follows its animation until the pawn is knocked out.
    USkeletalMesh* Mesh = Figure();
    Mesh->Skeleton.SkeletonBones[0].Name = Name(u"S1_Pelvis");
    Mesh->BoneShapeSets[0].Bone = Name(u"S1_Pelvis");
    Mesh->BoneBodies[0].Bone = Name(u"S1_Pelvis");
    ForgetJointSetups(nullptr);
    AActor* Pawn = SpawnFigure(Mesh, FVector(500, 500, 200), PT_Kinematic);
    GEngineServices.Physics->InitActorPhysics(Pawn);
    FSkeletalPhysicsObject* Ragdoll = RagdollOf(Pawn);
    ASSERT_NE(Ragdoll, nullptr);
    ASSERT_EQ(Ragdoll->GetBoneJoints()[0].Tag, Name(u"S1_Pelvis"));
    EXPECT_EQ(Ragdoll->GetKinematicState(), FSkeletalPhysicsObject::KS_AllKinematic);

    // Wake it, start it from the pelvis with its sub-tree, push it at a
    // point and as a whole.
    Ragdoll->WakeUp(Pawn->BodySettings.WakeUpCounter);
    Ragdoll->SetBonesKinematic(2, Name(u"S1_Pelvis"), true, 1);
    EXPECT_EQ(Ragdoll->GetKinematicState(), FSkeletalPhysicsObject::KS_AllDynamic);
    const auto& Bodies = Ragdoll->GetBodies();
    Ragdoll->AddBodyForceAtPosition(FVector(50, 0, 0), 1, 0, FVector(500, 500, 280), 0, -1);
    const float Pushed = Bodies[2].SDKActor->GetLinearVelocity().x;
    EXPECT_GT(Pushed, 0.0f);
    // A smooth velocity change of 1 m/s, spread over the next step.
    Ragdoll->AddBodyForce(FVector(0, 100, 0), 4, 0, -1);
    Step(30);
    EXPECT_LT(Z(Bodies[0].SDKActor), 180.0f);
    EXPECT_GT(Bodies[0].SDKActor->GetGlobalPose().t.y * 100.0f, 505.0f);
}

} // namespace
