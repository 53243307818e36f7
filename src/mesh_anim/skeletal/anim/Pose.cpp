/*
 * Turns sampled animation into mesh-space bone frames in four steps: sample a sequence into a
 * local pose, blend several poses, convert the result to local frames, and chain those frames from
 * parent to child. The BoneWritten flag ties the steps together, since sampling sets it, blending
 * skips source bones without it, and the conversion uses the reference pose where it is clear. The
 * subtree pass and the final composition both depend on parents being handled before their
 * children.
 */
#include "mesh_anim/skeletal/anim/Pose.h"

#include "mesh_anim/skeletal/SkeletalMath.h"

#include <cstring>
#include <vector>

namespace
{
const FQuat Identity(0.0f, 0.0f, 0.0f, 1.0f);

void ResizeZeroed(TArray<FBoneTransform>& Pose, int32_t Count)
{
    if (Pose.Num() != Count)
    {
        Pose.Empty(Count);
        Pose.AddZeroed(Count);
    }
    else
        std::memset(static_cast<void*>(Pose.begin()), 0, sizeof(FBoneTransform) * size_t(Count));
}
} // namespace

void SampleSequencePose(const FSkeleton& Skeleton, const FSequenceSample& Sample, TArray<FBoneTransform>& Pose)
{
    const int32_t BoneCount = Skeleton.SkeletonBones.Num();
    // A pose that already has the right size is not cleared, so marks from an earlier sample stay
    // unless the caller zeroes it first, as EvaluatePose does.
    if (Pose.Num() != BoneCount)
        ResizeZeroed(Pose, BoneCount);
    if (!Sample.Chunk || Sample.Chunk->NumTracks() <= 0)
        return;
    const float Time = Sample.Position * Sample.Chunk->ChunkDuration;
    // Membership of the start bone's subtree, one pass in skeleton order.
    std::vector<bool> InSubtree;
    if (Sample.StartBone >= 0)
    {
        InSubtree.assign(size_t(BoneCount), false);
        // One pass is enough because a parent's entry is settled before its children are looked
        // at. With start bone 2, a bone 3 under 2 is marked, and a bone 4 under 1 is not. Bone 0
        // has no parent to look up.
        for (int32_t I = 0; I < BoneCount; ++I)
            InSubtree[size_t(I)] =
                I == Sample.StartBone || (I > 0 && InSubtree[size_t(Skeleton.SkeletonBones[I].ParentIndex)]);
    }
    for (int32_t I = 0; I < BoneCount; ++I)
    {
        if (!InSubtree.empty() && !InSubtree[size_t(I)])
            continue;
        const int32_t Track = I < int32_t(Sample.BoneToTrack.size()) ? Sample.BoneToTrack[size_t(I)] : -1;
        FBoneTransform& Bone = Pose[I];
        if (Track < 0 || Track >= Sample.Chunk->NumTracks())
        {
            // A delta pose holds offsets, so an absolute reference pose would be added on top of
            // the base. The bone stays unwritten and additive blending skips it.
            if (Sample.DeltaSampling)
                continue;
            Bone.Rotation = Skeleton.SkeletonBones[I].Rotation;
            Bone.Translation = Skeleton.SkeletonBones[I].Offset;
        }
        else
            Sample.Chunk->SampleBone(Track, Time, Bone.Rotation, Bone.Translation, Sample.DeltaSampling);
        Bone.Flags |= BoneWritten;
    }
}

void BlendSlots(std::span<const FPoseSlot> Slots, int32_t BoneCount, TArray<FBoneTransform>& Out)
{
    ResizeZeroed(Out, BoneCount);
    bool HaveBase = false;
    for (const FPoseSlot& Slot : Slots)
    {
        // The negated test also skips a NaN weight.
        if (!Slot.Pose || !(Slot.Weight > 0.0f))
            continue;
        const TArray<FBoneTransform>& Source = *Slot.Pose;
        const int32_t Count = Source.Num() < BoneCount ? Source.Num() : BoneCount;
        if (!HaveBase)
        {
            HaveBase = true;
            // Flags are copied along with the transforms, so bones the base did not write stay
            // unwritten. If the source is shorter than BoneCount, the rest stays zeroed.
            std::memcpy(static_cast<void*>(Out.begin()), Source.begin(), sizeof(FBoneTransform) * size_t(Count));
            continue;
        }
        const float W = Slot.Weight;
        for (int32_t I = 0; I < Count; ++I)
        {
            const FBoneTransform& C = Source[I];
            if (!(C.Flags & BoneWritten))
                continue;
            FBoneTransform& Current = Out[I];
            if (Slot.Additive)
            {
                FQuat Q = C.Rotation;
                FVector T = C.Translation;
                if (W < 1.0f)
                {
                    // A partial weight shortens the delta itself, starting from no turn: at 0.5, a
                    // turn of 90 degrees becomes 45 and a move of 10 becomes 5.
                    Q = BlendSlerp(Identity, AlignedTo(Q, Identity), W);
                    T = T * W;
                }
                Current.Rotation = QuatProduct(Current.Rotation, Q);
                Current.Translation = Current.Translation + T;
            }
            else if (W >= 1.0f)
                Current = C;
            else
            {
                Current.Rotation = BlendSlerp(Current.Rotation, AlignedTo(C.Rotation, Current.Rotation), W);
                // Each slot blends over the result so far, so slot order matters. From a base of
                // 10, slots of 20 and then 40, both at weight 0.5, give 15 and then 27.5.
                Current.Translation = Current.Translation + (C.Translation - Current.Translation) * W;
            }
        }
    }
}

void LocalCoordsFromPose(const FSkeleton& Skeleton, const TArray<FBoneTransform>& Pose, TArray<FCoords>& Local)
{
    const int32_t BoneCount = Skeleton.SkeletonBones.Num();
    if (Local.Num() != BoneCount)
    {
        Local.Empty(BoneCount);
        Local.AddZeroed(BoneCount);
    }
    for (int32_t I = 0; I < BoneCount; ++I)
    {
        // A pose shorter than the skeleton is allowed, and the bones past its end take the
        // reference pose.
        const bool Written = I < Pose.Num() && (Pose[I].Flags & BoneWritten);
        const FSkeletonBone& Bone = Skeleton.SkeletonBones[I];
        Local[I] = Written ? QuatToCoordsAt(Pose[I].Rotation, Pose[I].Translation)
                           : QuatToCoordsAt(Bone.Rotation, Bone.Offset);
    }
}

void ComposeBoneList(const FSkeleton& Skeleton, const TArray<FCoords>& Local, std::span<const int32_t> List,
                     TArray<FCoords>& MeshBoneCoords)
{
    const int32_t Count = Local.Num();
    // With a matching size the old frames are kept, so a bone not in List still has its frame from
    // an earlier call. After a resize it is zero.
    if (MeshBoneCoords.Num() != Count)
    {
        MeshBoneCoords.Empty(Count);
        MeshBoneCoords.AddZeroed(Count);
    }
    if (Count == 0)
        return;
    MeshBoneCoords[0] = Local[0];
    for (int32_t Bone : List)
    {
        if (Bone <= 0 || Bone >= Count || Bone >= Skeleton.SkeletonBones.Num())
            continue;
        const int32_t Parent = Skeleton.SkeletonBones[Bone].ParentIndex;
        if (Parent < 0 || Parent >= Bone)
            continue;
        // Reads the parent's frame as it stands now, so List must name a parent before its child
        // unless the parent's frame is already up to date. With 2 listed before its parent 1, bone
        // 2 would be built on the old frame of 1.
        MeshBoneCoords[Bone] = Local[Bone].Concatenate(MeshBoneCoords[Parent]);
    }
}
