// The pawn's rag doll on a real physics body: a figure whose mesh carries
// bodies follows its animation (every body kinematic) until the pawn goes
// limp; then the pelvis and everything below it are simulated, the push
// moves them and the bodies are awake. A pawn without a body has none.

#include "engine/world/WorldTestSupport.h"

#include "engine/EngineServices.h"
#include "mesh_anim/MeshAnimClasses.h"
#include "mesh_anim/skeletal/asset/SkeletalMesh.h"
#include "object/objects/NativeClassTable.h"
#include "object/objects/Package.h"
#include "pawn/core/PawnLifeStates.h"
#include "pawn/core/PawnRagDoll.h"
#include "physics/PhysicsServices.h"
#include "physics/ragdoll/SkeletalPhysicsObject.h"
#include "physics/scene/PhysicsScene.h"
#include "render_base/RenderBaseClasses.h"

#include <gtest/gtest.h>

namespace
{
class PawnRagDollWorldTest : public WorldTest
{
protected:
    void SetUp() override
    {
        WorldTest::SetUp();
        GEngineServices.Physics->CreateLevelScene(Level);
        GEngineServices.Physics->BeginPlayStage(Level, 1);
        int32_t Count = 0;
        for (auto Records : {&GetRenderBaseNativeRecords, &GetMeshAnimNativeRecords})
        {
            const FNativeClassRow* Rows = Records(Count);
            RegisterNativeClassRows(FName(u"Engine"), Rows, Count);
        }
        ProcessPendingRegistrations();
        SetRagDollOps(&PawnRagDollOps());
    }
    void TearDown() override
    {
        SetRagDollOps(nullptr);
        WorldTest::TearDown();
    }

    // The pelvis and a chest 30 units above it, a ball of radius 12 each.
    static USkeletalMesh* Figure()
    {
        auto* Mesh = static_cast<USkeletalMesh*>(
            UObject::MakeObject(USkeletalMesh::StaticClass(), GetTransientPackage(), FName(), 0));
        UObject::RunNativeConstructor(Mesh);
        Mesh->LodVersion = 4;
        const char16_t* Names[2] = {u"S1_Pelvis", u"Chest"};
        for (int32_t B = 0; B < 2; ++B)
        {
            FSkeletonBone Bone;
            Bone.Name = FName(Names[B], FNAME_Add);
            Bone.Rotation = FQuat(0, 0, 0, 1);
            Bone.Offset = FVector(0, 0, B == 0 ? 0.0f : 30.0f);
            Bone.ParentIndex = 0;
            Mesh->Skeleton.SkeletonBones.AddItem(Bone);
            FBoneShapeSet Shapes;
            Shapes.Bone = Bone.Name;
            FPhysicsSphere Ball;
            Ball.Radius = 12.0f;
            Shapes.Shapes.Spheres.AddItem(Ball);
            Mesh->BoneShapeSets.AddItem(Shapes);
        }
        return Mesh;
    }

    // A pawn drawing the figure, with its rag-doll body made and following
    // the animation (every body kinematic), as a living pawn's does.
    FSkeletalPhysicsObject* FigurePawn(const FVector& Location, APawn*& Pawn)
    {
        Pawn = SpawnPawn(Location);
        Pawn->msDisplay.DrawScale = 1.0f;
        Pawn->msDisplay.DrawScale3D = FVector(1, 1, 1);
        Pawn->SetDrawType(DT_Mesh);
        Pawn->SetMesh(Figure());
        Pawn->PhysicsType = PT_Simulated;
        GEngineServices.Physics->InitActorPhysics(Pawn);
        FPhysicsObject* Object = FPhysicsScene::GetPhysicsObject(Pawn);
        FSkeletalPhysicsObject* Body = Object ? Object->AsSkeletal() : nullptr;
        if (Body)
        {
            Body->SetBonesKinematic(1, FName(), true, 0);
            Body->WakeUp(0.0f);
        }
        return Body;
    }
};

TEST_F(PawnRagDollWorldTest, APawnGoesLimpFromThePelvisAndItsPushMovesTheBodies)
{
    APawn* Pawn = nullptr;
    FSkeletalPhysicsObject* Body = FigurePawn(FVector(500, 500, 300), Pawn);
    ASSERT_NE(Body, nullptr);
    ASSERT_EQ(Body->GetBodies().size(), 2u);
    ASSERT_EQ(Body->GetKinematicState(), FSkeletalPhysicsObject::KS_AllKinematic);
    EXPECT_TRUE(PawnRagDollOps().HasBody(Pawn));

    StartRagDoll(Pawn, true, FVector(0, 400, 0));
    EXPECT_EQ(Body->GetKinematicState(), FSkeletalPhysicsObject::KS_AllDynamic) << "the pelvis and below";
    for (const FSkeletalBody& Part : Body->GetBodies())
    {
        ASSERT_NE(Part.SDKActor, nullptr);
        EXPECT_FALSE(Part.SDKActor->IsSleeping());
        EXPECT_GT(Part.SDKActor->GetLinearVelocity().y, 0.0f) << "pushed sideways";
        EXPECT_NEAR(Part.SDKActor->GetLinearVelocity().x, 0.0f, 1e-3f);
    }

    // A zero push starts the rag doll without pushing.
    APawn* Still = nullptr;
    FSkeletalPhysicsObject* StillBody = FigurePawn(FVector(-500, 500, 300), Still);
    ASSERT_NE(StillBody, nullptr);
    StartRagDoll(Still, false, FVector());
    EXPECT_EQ(StillBody->GetKinematicState(), FSkeletalPhysicsObject::KS_AllDynamic);
    for (const FSkeletalBody& Part : StillBody->GetBodies())
        EXPECT_NEAR(Part.SDKActor->GetLinearVelocity().y, 0.0f, 1e-3f);

    // A pawn without a body keeps its animation alone.
    APawn* Bodiless = SpawnPawn(FVector(0, -500, 300));
    EXPECT_FALSE(PawnRagDollOps().HasBody(Bodiless));
    StartRagDoll(Bodiless, true, FVector(0, 400, 0)); // nothing to simulate
}
} // namespace
