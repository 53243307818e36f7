// The animation object: re-targeting to another animation's bones, legacy
// notifies turned into notify objects, and its lookups.

#include "../MeshTestSupport.h"
#include "SkeletalFixture.h"

#include "mesh_anim/skeletal/asset/MeshAnimation.h"
#include "mesh_anim/skeletal/asset/SkeletalMesh.h"
#include "object/objects/ObjectTable.h"
#include "object/objects/Package.h"

namespace
{
class MeshAnimationTest : public MeshAnimTest
{
protected:
    void TearDown() override
    {
        GMakeLegacyNotify = nullptr;
        MeshAnimTest::TearDown();
    }
};

TEST_F(MeshAnimationTest, ConformToTheSameBonesChangesNothing)
{
    FSkeleton Skeleton = MakeTestSkeleton();
    UMeshAnimation* A = MakeTestAnimation(Skeleton);
    UMeshAnimation* B = MakeTestAnimation(Skeleton);
    const FMotionTrack Before = A->Data.MotionChunks[0].Tracks[5];
    A->Data.MotionChunks[0].BoneMap[5] = 5;
    A->ConformTo(B, nullptr);
    EXPECT_EQ(A->Data.TrackBoneNames.Num(), Skeleton.SkeletonBones.Num());
    EXPECT_TRUE(A->Data.MotionChunks[0].Tracks[5] == Before);
    EXPECT_EQ(B->Data.TrackBoneNames.Num(), Skeleton.SkeletonBones.Num());
}

TEST_F(MeshAnimationTest, ConformToReordersAndFillsTracks)
{
    USkeletalMesh* Mesh = MakeTestSkeletalMesh();
    FSkeleton& Skeleton = Mesh->Skeleton;
    UMeshAnimation* Source = MakeTestAnimation(Skeleton);
    // The target knows the bones in reverse order, without "Head", and with
    // one bone ("Tail") the source lacks.
    UMeshAnimation* Target = MakeTestAnimation(Skeleton);
    Target->Data.TrackBoneNames.Empty();
    for (int32_t B = Skeleton.SkeletonBones.Num() - 1; B >= 0; --B)
        if (Skeleton.SkeletonBones[B].Name != FName(u"Head"))
            Target->Data.TrackBoneNames.AddItem(FTrackBone{Skeleton.SkeletonBones[B].Name, 0, -1});
    Target->Data.TrackBoneNames.AddItem(FTrackBone{FName(u"Tail", FNAME_Add), 0, -1});
    Target->Data.MotionChunks.Empty();
    const FCompressedMotionChunk OldWalk = Source->Data.MotionChunks[0];

    Source->ConformTo(Target, Mesh);
    // "Head" was added to the target from the mesh's skeleton.
    const int32_t Bones = Target->Data.TrackBoneNames.Num();
    EXPECT_EQ(Bones, Skeleton.SkeletonBones.Num() + 1);
    EXPECT_EQ(Target->Data.TrackBoneNames.Last().Name, FName(u"Head"));
    // The source now follows the target's bone list.
    ASSERT_EQ(Source->Data.TrackBoneNames.Num(), Bones);
    const FCompressedMotionChunk& Walk = Source->Data.MotionChunks[0];
    ASSERT_EQ(Walk.Tracks.Num(), Bones);
    EXPECT_EQ(Walk.ChunkDuration, OldWalk.ChunkDuration);
    EXPECT_TRUE(Walk.RootMotionTrack == OldWalk.RootMotionTrack);
    for (int32_t K = 0; K < Bones; ++K)
        EXPECT_EQ(Walk.BoneMap[K], K);
    // Target bone 0 is the skeleton's last bone: its old track.
    const int32_t Last = Skeleton.SkeletonBones.Num() - 1;
    EXPECT_TRUE(Walk.Tracks[0] == OldWalk.Tracks[Last]);
    // "Tail" is nowhere: a one-key track of the zero rotation and position.
    const FMotionTrack& Tail = Walk.Tracks[Bones - 2];
    ASSERT_EQ(Tail.KeyTimes.Num(), 1);
    EXPECT_TRUE(Tail.RotKeys[0] == FQuatKey16());
    EXPECT_TRUE(Tail.PosKeys[0] == FVecKey16());
    // The mesh's shared instance was made on the way.
    EXPECT_NE(Mesh->SharedInstance, nullptr);
    // Sampling still works over the new layout.
    FQuat Rot;
    FVector Pos;
    Walk.SampleBone(Bones - 1, 7.5f, Rot, Pos, false);
    EXPECT_NEAR(Pos.X, 10.0f, 0.05f);
}

TEST_F(MeshAnimationTest, LegacyNotifiesBecomeNotifyObjects)
{
    FSkeleton Skeleton = MakeTestSkeleton();
    UMeshAnimation* Animation = MakeTestAnimation(Skeleton);
    // Without the notify classes the legacy name stays.
    Animation->AfterLoad();
    EXPECT_EQ(Animation->Data.Sequences[0].Notifies[1].LegacyFunction, FName(u"FootDown"));

    static FName Seen;
    static UObject* Made = nullptr;
    Made = MakeMaterialObject();
    GMakeLegacyNotify = [](UObject* Outer, FName Function) -> UObject*
    {
        EXPECT_NE(Outer, nullptr);
        Seen = Function;
        return Made;
    };
    Animation->AfterLoad();
    const FSequenceNotify& Notify = Animation->Data.Sequences[0].Notifies[1];
    EXPECT_EQ(Seen, FName(u"FootDown"));
    EXPECT_EQ(Notify.Notify, Made);
    EXPECT_EQ(Notify.LegacyFunction, FName());
    EXPECT_EQ(Animation->Data.Sequences[0].Notifies[0].Notify, nullptr);

    EXPECT_EQ(Animation->EditRecord, nullptr);
    Animation->EnsureEditRecord();
    ASSERT_NE(Animation->EditRecord, nullptr);
    EXPECT_EQ(Animation->EditRecord->Scale, 1.0f);
    EXPECT_EQ(Animation->QueryZero(), 0);
}
} // namespace
