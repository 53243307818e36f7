#include "SkeletalFixture.h"

#include <cmath>
#include <string>

namespace
{
void AddBone(FSkeleton& Skeleton, const char16_t* Name, const char16_t* Parent)
{
    FSkeletonBone Bone;
    Bone.Name = FName(Name);
    Bone.ParentIndex = Parent ? Skeleton.FindBoneLinear(FName(Parent)) : 0;
    Bone.Offset = Skeleton.SkeletonBones.Num() == 0 ? ZeroVector : FVector(10.0f, 0.0f, 0.0f);
    Bone.Length = 10.0f;
    Bone.Extent = FVector(10.0f, 2.0f, 2.0f);
    if (Skeleton.SkeletonBones.Num() > 0)
        Skeleton.SkeletonBones[Bone.ParentIndex].ChildCount++;
    Skeleton.SkeletonBones.AddItem(Bone);
}
} // namespace

FSkeleton MakeTestSkeleton()
{
    FSkeleton Skeleton;
    AddBone(Skeleton, u"S1_Pelvis", nullptr);
    AddBone(Skeleton, u"Spine", u"S1_Pelvis");
    AddBone(Skeleton, u"Spine1", u"Spine");
    AddBone(Skeleton, u"Spine2", u"Spine1");
    AddBone(Skeleton, u"Neck", u"Spine2");
    AddBone(Skeleton, u"Head", u"Neck");
    for (const char16_t* Side : {u"L_", u"R_"})
    {
        const std::u16string S(Side);
        const std::u16string Clavicle = S + u"Clavicle", UpperArm = S + u"UpperArm", ArmRoll = S + u"ArmRoll",
                             ForeArm = S + u"ForeArm", ForeRoll = S + u"ForeArmRoll", Hand = S + u"Hand",
                             Finger0 = S + u"Finger0", Finger1 = S + u"Finger1";
        AddBone(Skeleton, Clavicle.c_str(), u"Spine2");
        AddBone(Skeleton, UpperArm.c_str(), Clavicle.c_str());
        AddBone(Skeleton, ArmRoll.c_str(), UpperArm.c_str());
        AddBone(Skeleton, ForeArm.c_str(), UpperArm.c_str());
        AddBone(Skeleton, ForeRoll.c_str(), ForeArm.c_str());
        AddBone(Skeleton, Hand.c_str(), ForeArm.c_str());
        AddBone(Skeleton, Finger0.c_str(), Hand.c_str());
        AddBone(Skeleton, Finger1.c_str(), Hand.c_str());
    }
    for (const char16_t* Side : {u"L_", u"R_"})
    {
        const std::u16string S(Side);
        AddBone(Skeleton, (S + u"Thigh").c_str(), u"S1_Pelvis");
        AddBone(Skeleton, (S + u"Calf").c_str(), (S + u"Thigh").c_str());
        AddBone(Skeleton, (S + u"Foot").c_str(), (S + u"Calf").c_str());
        AddBone(Skeleton, (S + u"Toe0").c_str(), (S + u"Foot").c_str());
    }
    Skeleton.RebuildTables();
    return Skeleton;
}

FCompressedMotionChunk MakeTestChunk(const FSkeleton& Skeleton, int32_t Frames, int32_t KeyStep, float Turn,
                                     float Forward)
{
    FCompressedMotionChunk Chunk;
    Chunk.ChunkDuration = float(Frames);
    const int32_t Bones = Skeleton.SkeletonBones.Num();
    auto AddKeys = [&](FMotionTrack& Track, float Angle, float Distance)
    {
        for (int32_t Frame = 0; Frame < Frames; Frame += KeyStep)
        {
            const float T = float(Frame) / float(Frames);
            FQuatKey16 Rot;
            EncodeRotKey(FQuat(0.0f, 0.0f, std::sin(Angle * T / 2), std::cos(Angle * T / 2)), Rot);
            FVecKey16 Pos;
            EncodePosKey(FVector(10.0f + Distance * T, 0.0f, 0.0f), Pos);
            Track.RotKeys.AddItem(Rot);
            Track.PosKeys.AddItem(Pos);
            Track.KeyTimes.AddItem(int16_t(Frame));
        }
    };
    for (int32_t Bone = 0; Bone < Bones; ++Bone)
    {
        FMotionTrack Track;
        AddKeys(Track, Turn * float(Bone + 1) / float(Bones), 0.0f);
        Chunk.Tracks.AddItem(Track);
        Chunk.BoneMap.AddItem(Bone);
    }
    AddKeys(Chunk.RootMotionTrack, 0.0f, Forward);
    return Chunk;
}
