// The reference skeleton: its stored bone record, the load checks, the fixed
// named bones, the bone groups and the name table with aliases.

#include "SkeletalFixture.h"

#include "../MeshTestSupport.h"

namespace
{
class SkeletonTest : public MeshAnimTest
{
};

TEST_F(SkeletonTest, NamedBonesGroupsAndNameTable)
{
    const FSkeleton Skeleton = MakeTestSkeleton();
    ASSERT_EQ(Skeleton.SkeletonBones.Num(), 30);
    EXPECT_EQ(Skeleton.Validate(), nullptr);
    EXPECT_EQ(Skeleton.NamedBoneIndex[NB_Pelvis], 0);
    EXPECT_EQ(Skeleton.NamedBoneIndex[NB_Head], 5);
    for (int32_t Named = 0; Named < NumNamedBones; ++Named)
    {
        const int32_t Bone = Skeleton.NamedBoneIndex[Named];
        ASSERT_GE(Bone, 0) << Named;
        EXPECT_TRUE(Skeleton.SkeletonBones[Bone].Name == NamedBoneName(Named));
        EXPECT_EQ(Skeleton.FindBone(NamedBoneName(Named)), Bone);
    }
    EXPECT_EQ(Skeleton.BoneGroups[0].Num(), 29); // every bone but the root
    EXPECT_EQ(Skeleton.BoneGroups[0][0], 1);
    EXPECT_EQ(Skeleton.Validate(), nullptr);
    // Legs: the left subtree, then the right one.
    ASSERT_EQ(Skeleton.BoneGroups[1].Num(), 8);
    EXPECT_EQ(Skeleton.BoneGroups[1][0], Skeleton.NamedBoneIndex[NB_LThigh]);
    EXPECT_EQ(Skeleton.BoneGroups[1][4], Skeleton.NamedBoneIndex[NB_RThigh]);
    // The spine subtree holds the head and both arms: 5 + 2 x 8.
    EXPECT_EQ(Skeleton.BoneGroups[2].Num(), 21);
    ASSERT_EQ(Skeleton.BoneGroups[3].Num(), 7); // upper arm down to the fingers
    EXPECT_EQ(Skeleton.BoneGroups[3][0], Skeleton.NamedBoneIndex[NB_LUpperArm]);
    EXPECT_EQ(Skeleton.BoneGroups[4].Num(), 7);
    for (int32_t I = 1; I < Skeleton.BoneNameTable.Num(); ++I)
        EXPECT_LT(Skeleton.BoneNameTable[I - 1].Name.GetIndex(), Skeleton.BoneNameTable[I].Name.GetIndex());
    EXPECT_EQ(Skeleton.FindBone(FName()), -1);
    EXPECT_EQ(Skeleton.FindBone(FName(u"NoSuchBone")), -1);
}

TEST_F(SkeletonTest, MissingBonesAliasesAndDuplicates)
{
    FSkeleton Skeleton = MakeTestSkeleton();
    const int32_t RThigh = Skeleton.NamedBoneIndex[NB_RThigh];
    const int32_t Spine = Skeleton.NamedBoneIndex[NB_Spine];
    Skeleton.SkeletonBones[RThigh].Name = FName(u"RightLeg");
    Skeleton.SkeletonBones[Spine].Name = FName(u"Back");
    // A later bone with a fixed name wins.
    Skeleton.SkeletonBones[Skeleton.SkeletonBones.Num() - 1].Name = FName(u"L_Foot");
    Skeleton.AliasNames = {FName(u"Weapon"), FName(u"Ghost")};
    Skeleton.AliasBones = {FName(u"R_Hand"), FName(u"NoSuchBone")};
    Skeleton.AliasCoords = {UnitCoords, UnitCoords};
    ASSERT_EQ(Skeleton.Validate(), nullptr);
    Skeleton.RebuildTables();
    EXPECT_EQ(Skeleton.NamedBoneIndex[NB_RThigh], -1);
    EXPECT_EQ(Skeleton.BoneGroups[1].Num(), 4); // the left leg only
    EXPECT_EQ(Skeleton.BoneGroups[2].Num(), 0);
    EXPECT_EQ(Skeleton.NamedBoneIndex[NB_LFoot], Skeleton.SkeletonBones.Num() - 1);
    EXPECT_EQ(Skeleton.FindBone(FName(u"Weapon")), Skeleton.NamedBoneIndex[NB_RHand]);
    EXPECT_EQ(Skeleton.FindBone(FName(u"Ghost")), -1);
    EXPECT_EQ(Skeleton.FindBoneLinear(FName(u"Weapon")), -1); // aliases are not bones
    EXPECT_EQ(Skeleton.FindBoneLinear(FName(u"L_Foot")), 24); // the first of the two
}

TEST_F(SkeletonTest, ValidationRefusesUnsafeSkeletons)
{
    FSkeleton Forward = MakeTestSkeleton();
    Forward.SkeletonBones[3].ParentIndex = 5; // parent after its child
    FSkeleton Negative = MakeTestSkeleton();
    Negative.SkeletonBones[3].ParentIndex = -1;
    FSkeleton Self = MakeTestSkeleton();
    Self.SkeletonBones[3].ParentIndex = 3;
    FSkeleton Root = MakeTestSkeleton();
    Root.SkeletonBones[0].ParentIndex = 2;
    FSkeleton Aliases = MakeTestSkeleton();
    Aliases.AliasNames = {FName(u"Weapon")};
    for (const FSkeleton* Skeleton : {&Forward, &Negative, &Self, &Root, &Aliases})
        EXPECT_NE(Skeleton->Validate(), nullptr);
}

TEST_F(SkeletonTest, BoneRecordStoresChildCountBeforeParent)
{
    FObjectTable Table;
    FSkeletonBone Bone;
    Bone.Name = FName(u"Spine");
    Bone.Flags = 5;
    Bone.Rotation = FQuat(0.1f, 0.2f, 0.3f, 0.9f);
    Bone.Offset = FVector(1, 2, 3);
    Bone.Length = 4.0f;
    Bone.Extent = FVector(5, 6, 7);
    Bone.ParentIndex = 0x11;
    Bone.ChildCount = 0x22;
    Bone.BoneWord = 99;
    TArray<uint8_t> Bytes;
    {
        FTableWriter Writer(Bytes, Table, 275);
        Writer << Bone;
    }
    // The name's table index (one compact byte here) and 14 words.
    ASSERT_EQ(Bytes.Num(), 1 + 56);
    EXPECT_EQ(Bytes[Bytes.Num() - 8], 0x22);
    EXPECT_EQ(Bytes[Bytes.Num() - 4], 0x11);
    FTableReader Reader(Bytes, Table, 275);
    FSkeletonBone Loaded;
    Reader << Loaded;
    EXPECT_EQ(Reader.Error, 0);
    EXPECT_TRUE(Loaded.Name == Bone.Name);
    EXPECT_EQ(Loaded.Rotation, Bone.Rotation);
    EXPECT_EQ(Loaded.Extent, Bone.Extent);
    EXPECT_EQ(Loaded.ParentIndex, 0x11);
    EXPECT_EQ(Loaded.ChildCount, 0x22);
    EXPECT_EQ(Loaded.BoneWord, 0u); // memory only
}
} // namespace
