// Sampling sequences into local poses, blending a group's slots, and
// composing a pose into mesh-space bone coordinates.

#include "SkeletalFixture.h"

#include "../MeshTestSupport.h"
#include "mesh_anim/skeletal/SkeletalMath.h"
#include "mesh_anim/skeletal/anim/Pose.h"

#include <cmath>
#include <numbers>
#include <vector>

namespace
{
class PoseTest : public MeshAnimTest
{
protected:
    void SetUp() override
    {
        MeshAnimTest::SetUp();
        Skeleton = MakeTestSkeleton();
    }
    FSkeleton Skeleton;
};

FQuat AboutZ(float Radians)
{
    return {0.0f, 0.0f, std::sin(Radians / 2), std::cos(Radians / 2)};
}

void ExpectNear(const FQuat& A, const FQuat& B, float Eps = 1e-4f)
{
    EXPECT_NEAR(A.X, B.X, Eps);
    EXPECT_NEAR(A.Y, B.Y, Eps);
    EXPECT_NEAR(A.Z, B.Z, Eps);
    EXPECT_NEAR(A.W, B.W, Eps);
}

TArray<FBoneTransform> UniformPose(int32_t Count, const FQuat& Rotation, const FVector& Translation)
{
    TArray<FBoneTransform> Pose;
    for (int32_t I = 0; I < Count; ++I)
        Pose.AddItem(FBoneTransform{Rotation, Translation, BoneWritten});
    return Pose;
}

TEST_F(PoseTest, SlotsBlendReplaceAndAdd)
{
    const int32_t Count = 4;
    const TArray<FBoneTransform> Base = UniformPose(Count, AboutZ(0.0f), FVector(0, 0, 0));
    // The second pose is stored with the opposite sign: alignment still takes the short way.
    const FQuat Turn = AboutZ(1.0f);
    const TArray<FBoneTransform> Other =
        UniformPose(Count, FQuat(-Turn.X, -Turn.Y, -Turn.Z, -Turn.W), FVector(10, 0, 0));
    TArray<FBoneTransform> Out;

    // Weights 1 and 0.5: halfway.
    const FPoseSlot Half[] = {{&Base, 1.0f, false}, {&Other, 0.5f, false}};
    BlendSlots(Half, Count, Out);
    ExpectNear(Out[2].Rotation, AboutZ(0.5f));
    EXPECT_NEAR(Out[2].Translation.X, 5.0f, 1e-5f);

    // The base counts fully whatever its weight; a slot of weight 0 adds nothing.
    const FPoseSlot Light[] = {{&Other, 0.3f, false}, {&Base, 0.0f, false}};
    BlendSlots(Light, Count, Out);
    EXPECT_EQ(Out[1].Translation, FVector(10, 0, 0));

    // A later slot of weight 1 replaces the bones it wrote, flags included.
    TArray<FBoneTransform> Partial = UniformPose(Count, Turn, FVector(0, 5, 0));
    Partial[0].Flags = 0;
    Partial[1].Flags = BoneWritten | 0x10;
    const FPoseSlot Replace[] = {{&Base, 1.0f, false}, {&Partial, 1.0f, false}};
    BlendSlots(Replace, Count, Out);
    EXPECT_EQ(Out[0].Translation, FVector(0, 0, 0));
    EXPECT_EQ(Out[1].Flags, BoneWritten | 0x10u);
    EXPECT_EQ(Out[1].Translation, FVector(0, 5, 0));

    // An additive slot of weight 0.5 with a quarter turn adds an eighth turn
    // and half its translation.
    const float Quarter = std::numbers::pi_v<float> / 2;
    const TArray<FBoneTransform> Turned = UniformPose(Count, AboutZ(0.3f), FVector(1, 1, 1));
    const TArray<FBoneTransform> Delta = UniformPose(Count, AboutZ(Quarter), FVector(4, 0, 0));
    const FPoseSlot Add[] = {{&Turned, 1.0f, false}, {&Delta, 0.5f, true}};
    BlendSlots(Add, Count, Out);
    ExpectNear(Out[3].Rotation, AboutZ(0.3f + Quarter / 2));
    EXPECT_EQ(Out[3].Translation, FVector(3, 1, 1));
    EXPECT_EQ(Out[3].Flags, BoneWritten);

    // No slot with weight: everything unwritten.
    BlendSlots({}, Count, Out);
    EXPECT_EQ(Out.Num(), Count);
    EXPECT_EQ(Out[0].Flags, 0u);
}

TEST_F(PoseTest, SequenceSamplingWritesTrackedSubtreeAndReferenceBones)
{
    const FCompressedMotionChunk Chunk = MakeTestChunk(Skeleton, 30, 5, 1.0f, 20.0f);
    const int32_t Bones = Skeleton.SkeletonBones.Num();
    std::vector<int32_t> Map(static_cast<size_t>(Bones), 0);
    for (int32_t I = 0; I < Bones; ++I)
        Map[size_t(I)] = I;
    const int32_t Head = Skeleton.NamedBoneIndex[NB_Head];
    Map[size_t(Head)] = -1; // the head has no track

    TArray<FBoneTransform> Pose;
    SampleSequencePose(Skeleton, FSequenceSample{&Chunk, Map, 0.5f, -1, false}, Pose);
    ASSERT_EQ(Pose.Num(), Bones);
    for (int32_t I = 0; I < Bones; ++I)
        EXPECT_EQ(Pose[I].Flags, BoneWritten) << I;
    FQuat Rot;
    FVector Pos;
    Chunk.SampleBone(3, 15.0f, Rot, Pos, false);
    EXPECT_EQ(Pose[3].Rotation, Rot);
    EXPECT_EQ(Pose[Head].Translation, Skeleton.SkeletonBones[Head].Offset);

    // From "Spine" down only.
    const int32_t Spine = Skeleton.NamedBoneIndex[NB_Spine];
    TArray<FBoneTransform> Upper;
    SampleSequencePose(Skeleton, FSequenceSample{&Chunk, Map, 0.5f, Spine, false}, Upper);
    int32_t Written = 0;
    for (int32_t I = 0; I < Bones; ++I)
        Written += (Upper[I].Flags & BoneWritten) ? 1 : 0;
    EXPECT_EQ(Written, Skeleton.BoneGroups[2].Num());
    EXPECT_EQ(Upper[Skeleton.NamedBoneIndex[NB_LThigh]].Flags, 0u);
    EXPECT_EQ(Upper[Skeleton.NamedBoneIndex[NB_LHand]].Flags, BoneWritten);

    // Delta sampling skips bones without a track; a short map means no track.
    TArray<FBoneTransform> Delta;
    SampleSequencePose(Skeleton, FSequenceSample{&Chunk, std::span<const int32_t>(Map).first(10), 0.0f, -1, true},
                       Delta);
    EXPECT_EQ(Delta[Head].Flags, 0u);
    EXPECT_EQ(Delta[12].Flags, 0u);
    ExpectNear(Delta[3].Rotation, FQuat(0, 0, 0, -1)); // the first key's inverse times itself
    EXPECT_EQ(Delta[3].Translation, FVector(0, 0, 0));

    // No chunk: the pose is sized but nothing is written.
    TArray<FBoneTransform> Empty;
    SampleSequencePose(Skeleton, FSequenceSample{}, Empty);
    EXPECT_EQ(Empty.Num(), Bones);
    EXPECT_EQ(Empty[0].Flags, 0u);
}

TEST_F(PoseTest, ComposeChainsOffsetsThroughParents)
{
    TArray<FBoneTransform> Pose;
    TArray<FCoords> Local;
    LocalCoordsFromPose(Skeleton, Pose, Local); // all from the reference pose
    TArray<FCoords> Mesh;
    ComposeBoneList(Skeleton, Local, Skeleton.BoneGroups[0], Mesh);
    // The head is five 10-unit bones from the root.
    EXPECT_EQ(Mesh[Skeleton.NamedBoneIndex[NB_Head]].Origin, FVector(50, 0, 0));
    EXPECT_EQ(Mesh[Skeleton.NamedBoneIndex[NB_LToe0]].Origin, FVector(40, 0, 0));

    // A turned pelvis carries its children round.
    Pose = UniformPose(Skeleton.SkeletonBones.Num(), FQuat(0, 0, 0, 1), FVector(10, 0, 0));
    Pose[0].Translation = ZeroVector;
    Pose[0].Rotation = AboutZ(std::numbers::pi_v<float> / 2);
    LocalCoordsFromPose(Skeleton, Pose, Local);
    TArray<FCoords> Legs;
    ComposeBoneList(Skeleton, Local, Skeleton.BoneGroups[1], Legs);
    // Children without a turn of their own carry the root's quarter turn.
    const FCoords& Foot = Legs[Skeleton.NamedBoneIndex[NB_LFoot]];
    EXPECT_NEAR(std::fabs(Foot.XAxis.Y), 1.0f, 1e-5f);
    EXPECT_NEAR(Foot.XAxis | Foot.YAxis, 0.0f, 1e-5f);
    // Bones outside the list stay zero; entries outside the skeleton are skipped.
    EXPECT_EQ(Legs[Skeleton.NamedBoneIndex[NB_Head]].XAxis, ZeroVector);
    const int32_t Bad[] = {-3, 999, 0};
    ComposeBoneList(Skeleton, Local, Bad, Legs);
    EXPECT_EQ(Legs[Skeleton.NamedBoneIndex[NB_Head]].XAxis, ZeroVector);
}
} // namespace
