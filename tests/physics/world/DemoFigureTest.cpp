// The demo figure the build makes (data-src/meshes/RagdollDummy.txt): its
// package loads, a skeletal mesh actor showing it becomes a rag-doll of one
// body per bone and one joint per joint record, and the rag-doll falls and
// comes to rest lying on the floor with its joints holding.

#include "RagdollWorldTest.h"

#include "core/EngineError.h"
#include "core/FileService.h"
#include "core/PosixTestFileService.h"
#include "engine/EngineGlobals.h"
#include "engine/EngineServices.h"
#include "mesh_anim/MeshAnimClasses.h"
#include "mesh_anim/skeletal/SkeletalMeshInstance.h"
#include "mesh_anim/skeletal/asset/SkeletalMesh.h"
#include "object/objects/Class.h"
#include "object/objects/NativeClassTable.h"
#include "object/objects/Package.h"
#include "object/packages/ObjectLoad.h"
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
#include <cmath>
#include <string>
#include <vector>

namespace
{
class DemoFigureTest : public RagdollWorldTest
{
protected:
    void SetUp() override
    {
        // The package is read from the build's folder through the file layer.
        PreviousFiles = GFileService;
        GFileService = &Files;
        RagdollWorldTest::SetUp();
    }
    void TearDown() override
    {
        RagdollWorldTest::TearDown();
        GFileService = PreviousFiles;
    }

    // The package the build made, read through the file layer (null and a
    // test failure when it does not load).
    USkeletalMesh* LoadFigure()
    {
        const std::string Path = std::string(MG_DEMO_MESH_DIR) + "/RagdollDummy.ukx";
        const std::u16string File(Path.begin(), Path.end());
        try
        {
            return static_cast<USkeletalMesh*>(UObject::LoadObjectByPath(
                USkeletalMesh::StaticClass(), nullptr, u"RagdollDummy.RagdollDummy", File.c_str(), LOAD_Throw));
        }
        catch (const FEngineError& Error)
        {
            const std::u16string Text = Error.Text();
            ADD_FAILURE() << std::string(Text.begin(), Text.end());
        }
        return nullptr;
    }

    // A skeletal mesh actor showing the figure, driven by physics: its rag-doll.
    FSkeletalPhysicsObject* SpawnFigure(USkeletalMesh* Mesh, const FVector& Location, ASkeletalMeshActor*& Actor)
    {
        Actor = static_cast<ASkeletalMeshActor*>(Spawn(ASkeletalMeshActor::StaticClass(), nullptr, Location));
        if (!Actor)
            return nullptr;
        Actor->msPosition.Location = Location;
        Actor->msDisplay.DrawScale = 1.0f;
        Actor->msDisplay.DrawScale3D = FVector(1, 1, 1);
        Actor->SetDrawType(DT_Mesh);
        Actor->SetMesh(Mesh);
        Actor->PhysicsType = PT_Simulated;
        GEngineServices.Physics->InitActorPhysics(Actor);
        FPhysicsObject* Object = FPhysicsScene::GetPhysicsObject(Actor);
        return Object ? Object->AsSkeletal() : nullptr;
    }

    void Step(ASkeletalMeshActor& Actor, int32_t Steps)
    {
        for (int32_t I = 0; I < Steps; ++I)
        {
            ++GEngineFrameCounter;
            Scene->Simulate(1.0f / 60.0f);
            ASSERT_TRUE(Scene->FetchResults());
            Scene->SyncActorBodies();
            Actor.TickActor(1.0f / 60.0f, 0);
        }
    }

    static float Z(const physdk::Actor* A) { return A->GetGlobalPose().t.z * 100.0f; }

    FPosixTestFileService Files;
    FFileService* PreviousFiles = nullptr;
};

TEST_F(DemoFigureTest, TheBuiltFigureFallsAsARagdollAndComesToRestOnTheFloor)
{
    USkeletalMesh* Mesh = LoadFigure();
    ASSERT_NE(Mesh, nullptr);
    const int32_t Bones = Mesh->Skeleton.SkeletonBones.Num();
    ASSERT_EQ(Mesh->BoneShapeSets.Num(), Bones);
    ASSERT_EQ(Mesh->BoneBodies.Num(), Bones - 1);

    // Standing: the pelvis 70 units up, the feet a few units above the floor.
    ASkeletalMeshActor* Actor = nullptr;
    FSkeletalPhysicsObject* Ragdoll = SpawnFigure(Mesh, FVector(500, 500, 70), Actor);
    ASSERT_NE(Ragdoll, nullptr);
    const auto& Bodies = Ragdoll->GetBodies();
    ASSERT_EQ(int32_t(Bodies.size()), Bones);
    for (const FSkeletalBody& Body : Bodies)
        ASSERT_NE(Body.SDKActor, nullptr) << Body.BoneIndex;
    ASSERT_EQ(int32_t(Ragdoll->GetBoneJoints().size()), Bones - 1);
    for (const FSkeletalJoint& Joint : Ragdoll->GetBoneJoints())
        EXPECT_NE(Joint.Joint, nullptr);
    // The mesh's mass ratio holds between the lightest and heaviest body.
    float Lightest = 1e30f, Heaviest = 0.0f;
    for (const FSkeletalBody& Body : Bodies)
    {
        Lightest = std::min(Lightest, Body.SDKActor->GetMass());
        Heaviest = std::max(Heaviest, Body.SDKActor->GetMass());
    }
    EXPECT_LE(Heaviest / Lightest, 8.0f * 1.01f);
    Actor->SetupPhysicsPoseChannel();

    // The limbs give way: after ten seconds it lies on the floor, and in
    // the next second no body moves more than a unit or two.
    Step(*Actor, 600);
    std::vector<physdk::Vec3> Before;
    for (const FSkeletalBody& Body : Bodies)
        Before.push_back(Body.SDKActor->GetGlobalPose().t);
    Step(*Actor, 60);
    float Highest = -1e30f, Lowest = 1e30f, Farthest = 0.0f;
    for (size_t I = 0; I < Bodies.size(); ++I)
    {
        const physdk::Actor* Body = Bodies[I].SDKActor;
        Highest = std::max(Highest, Z(Body));
        Lowest = std::min(Lowest, Z(Body));
        Farthest = std::max(Farthest, (Body->GetGlobalPose().t - Before[I]).Length() * 100.0f);
    }
    EXPECT_GT(Lowest, 0.0f);
    EXPECT_LT(Highest, 20.0f) << "the figure should lie on the floor";
    EXPECT_LT(Farthest, 2.0f) << "the figure should be at rest";
    EXPECT_NEAR(Actor->msPosition.Location.Z, Z(Bodies[0].SDKActor), 0.5f);
    // The joints held: every child body is still about its bone's length
    // from its parent.
    for (const FSkeletalBody& Body : Bodies)
    {
        if (Body.ParentIndex < 0)
            continue;
        const float Apart =
            (Body.SDKActor->GetGlobalPose().t - Bodies[size_t(Body.ParentIndex)].SDKActor->GetGlobalPose().t).Length() *
            100.0f;
        EXPECT_NEAR(Apart, Mesh->Skeleton.SkeletonBones[Body.BoneIndex].Offset.Length(), 3.0f) << Body.BoneIndex;
    }
    // The bones take the bodies' poses through the physics channel.
    auto* Instance = Cast<USkeletalMeshInstance>(Actor->GetMeshInstance());
    ASSERT_NE(Instance, nullptr);
    TArray<FSimulatedBody> Simulated;
    ASSERT_TRUE(Instance->ChannelSimulatedBodies(Simulated));
    EXPECT_EQ(Simulated.Num(), Bones);
    GEngineServices.Physics->ReleaseActorBody(Actor);
}

// "NX_JOINT" typed into the level's console reaches every rag-doll: the
// mesh's joint setup and each rag-doll's live joint take the new limit.
TEST_F(DemoFigureTest, TheLevelsJointTuningLineRetunesEveryRagdoll)
{
    FRecordingLog Log;
    const auto Said = [&Log]
    {
        std::u16string All;
        for (const std::u16string& Line : Log.Lines)
            All += Line + u"\n";
        return std::string(All.begin(), All.end());
    };
    EXPECT_EQ(Level->ExecLevelCommand(u"NX_JOINT CMD=DUMP", Log), 1);
    EXPECT_NE(Said().find("NX_JOINT: 0 of 0 rag-dolls"), std::string::npos) << Said();

    USkeletalMesh* Mesh = LoadFigure();
    ASSERT_NE(Mesh, nullptr);
    ASkeletalMeshActor* Actors[2] = {};
    FSkeletalPhysicsObject* Ragdolls[2] = {SpawnFigure(Mesh, FVector(400, 300, 70), Actors[0]),
                                           SpawnFigure(Mesh, FVector(700, 600, 70), Actors[1])};
    ASSERT_NE(Ragdolls[0], nullptr);
    ASSERT_NE(Ragdolls[1], nullptr);
    // The neck: the joint whose second body is the head.
    const std::vector<FConstraintSetup>& Setups = JointSetupsOfMesh(*Mesh);
    size_t Neck = Setups.size();
    for (size_t J = 0; J < Setups.size(); ++J)
        if (Setups[J].SecondBone == FName(u"Head"))
            Neck = J;
    ASSERT_LT(Neck, Setups.size());
    EXPECT_FLOAT_EQ(Setups[Neck].Limits.Swing1.Value, 0.6f);

    Log.Lines.clear();
    EXPECT_EQ(Level->ExecLevelCommand(u"nx_joint CMD=LIMIT AT=Head CFG=(SWING1LIMIT=(VALUE=0.25))", Log), 1);
    EXPECT_NE(Said().find("NX_JOINT: 2 of 2 rag-dolls took the line"), std::string::npos) << Said();
    EXPECT_FLOAT_EQ(Setups[Neck].Limits.Swing1.Value, 0.25f);
    for (FSkeletalPhysicsObject* Ragdoll : Ragdolls)
    {
        physdk::D6JointDesc Desc;
        ASSERT_NE(Ragdoll->GetBoneJoints()[Neck].Joint, nullptr);
        Ragdoll->GetBoneJoints()[Neck].Joint->SaveToDesc(Desc);
        EXPECT_FLOAT_EQ(Desc.Swing1Limit.Value, 0.25f);
        // The other joints kept theirs.
        Ragdoll->GetBoneJoints()[0].Joint->SaveToDesc(Desc);
        EXPECT_FLOAT_EQ(Desc.Swing1Limit.Value, 0.4f);
    }
    // A longer word is not the row's: it goes on down the chain unanswered.
    Log.Lines.clear();
    EXPECT_EQ(Level->ExecLevelCommand(u"NX_JOINTS CMD=LIMIT", Log), 0);
    EXPECT_TRUE(Log.Lines.empty());
    for (ASkeletalMeshActor* Actor : Actors)
        GEngineServices.Physics->ReleaseActorBody(Actor);
}
} // namespace
