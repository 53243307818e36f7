// Animation data: saved and loaded back (with the version gates of the
// sequence and notify records), lookups, reference bones added later, and
// the loads that are refused.

#include "SkeletalFixture.h"

#include "../MeshTestSupport.h"
#include "mesh_anim/skeletal/asset/AnimationData.h"

namespace
{
// A fixture and its tests check that animation data survives being written and read back, that its
// lookups and later bone additions keep the lists in step, and that broken data is refused. SetUp
// fills Data from the test skeleton, with one track bone per skeleton bone and one motion chunk
// per sequence at the same index. Save and Load then run the same Serialize through a writer and a
// reader set to a chosen version. Load hands the reader's error back by reference, so a test
// checks it before it uses the loaded lists.
class AnimationDataTest : public MeshAnimTest
{
protected:
    void SetUp() override
    {
        MeshAnimTest::SetUp();
        Skeleton = MakeTestSkeleton();
        for (int32_t I = 0; I < Skeleton.SkeletonBones.Num(); ++I)
        {
            const FSkeletonBone& Bone = Skeleton.SkeletonBones[I];
            // The first bone gets parent -1 whatever the skeleton stores for it; the others keep
            // the skeleton's parent index, which stays right because both lists have the same
            // order.
            Data.TrackBoneNames.AddItem(FTrackBone{Bone.Name, 0, I == 0 ? -1 : Bone.ParentIndex});
        }
        Data.AnimWord = 0xABCD;
        // Each pass adds a sequence and its chunk together: the two lists are matched by index.
        for (const char16_t* Name : {u"Walk", u"Run"})
        {
            FSequenceRecord Sequence;
            Sequence.Name = FName(Name);
            Sequence.Groups = {FName(u"Locomotion")};
            Sequence.NumFrames = 30;
            Sequence.Rate = 24.0f;
            Sequence.SeqWord = 3;
            Sequence.Notifies.AddItem(FSequenceNotify{0.25f, FName(u"LFoot_OnGround"), nullptr});
            Data.Sequences.AddItem(Sequence);
            Data.MotionChunks.AddItem(MakeTestChunk(Skeleton, 30, 5, 1.0f, 40.0f));
        }
    }

    TArray<uint8_t> Save(int32_t Version)
    {
        TArray<uint8_t> Bytes;
        FTableWriter Writer(Bytes, Table, Version);
        Data.Serialize(Writer);
        return Bytes;
    }

    FAnimationData Load(const TArray<uint8_t>& Bytes, int32_t Version, int32_t& Error)
    {
        FTableReader Reader(Bytes, Table, Version);
        FAnimationData Loaded;
        Loaded.Serialize(Reader);
        Error = Reader.Error;
        // A load that reports no error must also have used up every byte, which catches a field
        // that is written but not read. After a refusal the position means nothing. EXPECT is
        // needed here because ASSERT cannot be used in a function that returns a value.
        EXPECT_TRUE(Error || Reader.GetPosition() == Bytes.Num());
        return Loaded;
    }

    FSkeleton Skeleton;
    FAnimationData Data;
    // Given to both the writer and the reader, so an index stored by one means the same entry to
    // the other.
    FObjectTable Table;
};

TEST_F(AnimationDataTest, SavedAndLoadedBack)
{
    int32_t Error = 0;
    const FAnimationData Loaded = Load(Save(275), 275, Error);
    ASSERT_EQ(Error, 0);
    EXPECT_EQ(Loaded.AnimWord, 0xABCDu);
    ASSERT_EQ(Loaded.TrackBoneNames.Num(), Data.TrackBoneNames.Num());
    EXPECT_TRUE(Loaded.TrackBoneNames[5].Name == Data.TrackBoneNames[5].Name);
    EXPECT_EQ(Loaded.TrackBoneNames[5].ParentIndex, Data.TrackBoneNames[5].ParentIndex);
    ASSERT_EQ(Loaded.Sequences.Num(), 2);
    const FSequenceRecord& Run = Loaded.Sequences[1];
    EXPECT_TRUE(Run.Name == FName(u"Run"));
    EXPECT_EQ(Run.SeqWord, 3u);
    EXPECT_EQ(Run.NumFrames, 30);
    EXPECT_EQ(Run.Rate, 24.0f);
    ASSERT_EQ(Run.Groups.Num(), 1);
    ASSERT_EQ(Run.Notifies.Num(), 1);
    EXPECT_EQ(Run.Notifies[0].Time, 0.25f);
    EXPECT_TRUE(Run.Notifies[0].LegacyFunction == FName(u"LFoot_OnGround"));
    ASSERT_EQ(Loaded.MotionChunks.Num(), 2);
    // The keys are compared in their compressed form, so equality is exact: loading must not round
    // them again.
    for (int32_t Track = 0; Track < Data.MotionChunks[0].Tracks.Num(); ++Track)
        EXPECT_TRUE(Loaded.MotionChunks[0].Tracks[Track] == Data.MotionChunks[0].Tracks[Track]);
    EXPECT_TRUE(Loaded.MotionChunks[1].RootMotionTrack == Data.MotionChunks[1].RootMotionTrack);

    // The root track moves the owner 40 units less the last key's share.
    FVector Total;
    // The rotation pointer may be null when just the translation is wanted.
    TrackTotalMotion(*Loaded.FindMotionChunk(FName(u"Walk")), nullptr, Total);
    // That is 40 * 25 / 30 = 33.33. The tolerance of 0.05 is wider than one stored position step,
    // 1/32 = 0.03125.
    EXPECT_NEAR(Total.X, 40.0f * 25.0f / 30.0f, 0.05f);
}

TEST_F(AnimationDataTest, OlderSequenceAndNotifyRecords)
{
    // Before the sequence word and the notify object each record is shorter.
    // (Packages that old also keep float tracks, which are only read: the
    // records are compared without chunks.)
    Data.MotionChunks.Empty();
    int32_t Error = 0;
    const TArray<uint8_t> Current = Save(275);
    const TArray<uint8_t> Old = Save(111);
    EXPECT_EQ(Current.Num() - Old.Num(), 2 * (4 + 1)); // a word and a one-byte object index per sequence
    FAnimationData Loaded = Load(Old, 111, Error);
    ASSERT_EQ(Error, 0);
    // SetUp put 3 here, so 0 shows that the word was not stored and kept its default.
    EXPECT_EQ(Loaded.Sequences[0].SeqWord, 0u);
    EXPECT_EQ(Loaded.Sequences[0].Notifies[0].Notify, nullptr);
    // Version 114 still lies below the gate of the sequence word.
    Loaded = Load(Save(114), 114, Error);
    ASSERT_EQ(Error, 0);
    EXPECT_EQ(Loaded.Sequences[1].SeqWord, 0u);
}

TEST_F(AnimationDataTest, LookupsAndReferenceBones)
{
    // The pointers are compared, so the lookups must answer the stored elements themselves and not
    // copies.
    EXPECT_EQ(Data.FindSequence(FName(u"Run")), &Data.Sequences[1]);
    EXPECT_EQ(Data.FindMotionChunk(FName(u"Run")), &Data.MotionChunks[1]);
    EXPECT_EQ(Data.FindSequence(FName(u"Swim")), nullptr);
    EXPECT_EQ(Data.FindMotionChunk(FName(u"Swim")), nullptr);

    const int32_t Bones = Data.TrackBoneNames.Num();
    // "Head" is already track bone 5: its index comes back, and the parent and pose passed in add
    // nothing.
    EXPECT_EQ(Data.AddRefBone(FName(u"Head"), FName(u"Neck"), 0, FSkeletonBone()), 5);
    EXPECT_EQ(Data.TrackBoneNames.Num(), Bones);
    FSkeletonBone Pose;
    Pose.Rotation = FQuat(0, 0, 0.5f, 0.8660254f);
    Pose.Offset = FVector(3, 0, 0);
    EXPECT_EQ(Data.AddRefBone(FName(u"Weapon"), FName(u"R_Hand"), 4, Pose), Bones);
    // The skeleton's index can stand for the track index because SetUp listed the bones in
    // skeleton order.
    EXPECT_EQ(Data.TrackBoneNames[Bones].ParentIndex, Skeleton.NamedBoneIndex[NB_RHand]);
    for (const FCompressedMotionChunk& Chunk : Data.MotionChunks)
    {
        // A new bone must add a track to every chunk as well, or the bone list and the chunks
        // would no longer match.
        ASSERT_EQ(Chunk.Tracks.Num(), Bones + 1);
        EXPECT_EQ(Chunk.BoneMap.Last(), Bones);
        FQuat Rot;
        FVector Pos;
        Chunk.SampleBone(Bones, 12.0f, Rot, Pos, false);
        // The rotation needs a tolerance, since 0.5 is stored as 16383/32767 = 0.49998. The offset
        // 3 is stored as 96/32 and comes back exactly.
        EXPECT_NEAR(Rot.Z, 0.5f, 1e-4f);
        EXPECT_EQ(Pos, FVector(3, 0, 0));
    }
    EXPECT_EQ(Data.Validate(), nullptr);

    TArray<int32_t> Map;
    // Data still holds the old name, so this bone matches no track and maps to -1, while its
    // neighbours keep theirs.
    Skeleton.SkeletonBones[3].Name = FName(u"Extra");
    Data.BuildBoneToTrack(Skeleton, Map);
    ASSERT_EQ(Map.Num(), Skeleton.SkeletonBones.Num());
    EXPECT_EQ(Map[2], 2);
    EXPECT_EQ(Map[3], -1);
}

TEST_F(AnimationDataTest, UnsafeDataIsRefusedOnLoad)
{
    // Each entry breaks one rule, and its text names the case in a failure message. In the last
    // one the third root key is moved to frame 1, before the second.
    const struct
    {
        const char* What;
        void (*Break)(FAnimationData&);
    } Cases[] = {
        {"chunks past the sequences", [](FAnimationData& D) { D.Sequences.Remove(1); }},
        {"bone map out of range", [](FAnimationData& D) { D.MotionChunks[0].BoneMap[3] = 999; }},
        {"parent out of range", [](FAnimationData& D) { D.TrackBoneNames[2].ParentIndex = 77; }},
        {"negative frames", [](FAnimationData& D) { D.Sequences[0].NumFrames = -1; }},
        {"keys without times", [](FAnimationData& D) { D.MotionChunks[1].Tracks[4].KeyTimes.Empty(); }},
        {"descending times", [](FAnimationData& D) { D.MotionChunks[1].RootMotionTrack.KeyTimes[2] = 1; }},
    };
    for (const auto& Case : Cases)
    {
        SetUp();
        Case.Break(Data);
        int32_t Error = 0;
        const FAnimationData Loaded = Load(Save(275), 275, Error);
        EXPECT_NE(Error, 0) << Case.What;
        // A refused load leaves both lists empty, not half filled.
        EXPECT_EQ(Loaded.MotionChunks.Num(), 0) << Case.What;
        EXPECT_EQ(Loaded.Sequences.Num(), 0) << Case.What;
        TearDown();
        // SetUp appends to Data and TearDown does not empty it, so the broken data must be cleared
        // before the next case.
        Data = FAnimationData();
    }
    // The framework runs TearDown once more after the body, and the loop has already run its own,
    // so this SetUp gives it something to undo.
    SetUp();
}
} // namespace
