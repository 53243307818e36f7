/*
 * Loads and saves a set of animation sequences with their motion data, and answers lookups by
 * name. Sequences and motion chunks are paired by index, and a bone's index in TrackBoneNames
 * serves as its track number in a chunk. Loaded data is validated before use, and AddRefBone and
 * BuildBoneToTrack keep bones and tracks matched afterwards.
 */
#include "mesh_anim/skeletal/asset/AnimationData.h"

FSerializer& operator<<(FSerializer& Ar, FTrackBone& Bone)
{
    Ar << Bone.Name << Bone.Flags << Bone.ParentIndex;
    return Ar;
}

FSerializer& operator<<(FSerializer& Ar, FSequenceNotify& Notify)
{
    Ar << Notify.Time << Notify.LegacyFunction;
    // Older archives hold no object reference. Reading one anyway would shift everything after it.
    if (Ar.Version >= NotifyObjectVersion)
        Ar.TransferObjectRef(Notify.Notify);
    return Ar;
}

FSerializer& operator<<(FSerializer& Ar, FSequenceRecord& Sequence)
{
    if (Ar.Version >= SequenceWordVersion)
        Ar << Sequence.SeqWord;
    Ar << Sequence.Name << Sequence.Groups << Sequence.StartFrame << Sequence.NumFrames << Sequence.Notifies
       << Sequence.Rate;
    return Ar;
}

void FAnimationData::Serialize(FSerializer& Ar)
{
    Ar << AnimWord << TrackBoneNames << MotionChunks << Sequences;
    // Validate returns a reason on failure and null on success. Bad data is dropped as a whole, so
    // lookups find nothing rather than indices out of range.
    if (Ar.IsLoading() && Validate())
    {
        TrackBoneNames.Empty();
        MotionChunks.Empty();
        Sequences.Empty();
        Ar.Error = 1;
    }
}

const char16_t* FAnimationData::Validate() const
{
    const int32_t Bones = TrackBoneNames.Num();
    for (const FTrackBone& Bone : TrackBoneNames)
        if (Bone.ParentIndex < -1 || Bone.ParentIndex >= Bones)
            return u"a reference bone's parent is out of range";
    // A chunk without a sequence could not be found by name. Fewer chunks are accepted, and
    // FindMotionChunk gives null for the sequences left over.
    if (MotionChunks.Num() > Sequences.Num())
        return u"more motion chunks than sequences";
    for (const FSequenceRecord& Sequence : Sequences)
        if (Sequence.NumFrames < 0)
            return u"a sequence has a negative frame count";
    for (const FCompressedMotionChunk& Chunk : MotionChunks)
        if (const char16_t* Reason = ValidateMotionChunk(Chunk, Bones))
            return Reason;
    return nullptr;
}

int32_t FAnimationData::FindSequenceIndex(FName Name) const
{
    for (int32_t I = 0; I < Sequences.Num(); ++I)
        if (Sequences[I].Name == Name)
            return I;
    return -1;
}

const FSequenceRecord* FAnimationData::FindSequence(FName Name) const
{
    const int32_t Index = FindSequenceIndex(Name);
    return Index >= 0 ? &Sequences[Index] : nullptr;
}

const FCompressedMotionChunk* FAnimationData::FindMotionChunk(FName Name) const
{
    const int32_t Index = FindSequenceIndex(Name);
    return Index >= 0 && Index < MotionChunks.Num() ? &MotionChunks[Index] : nullptr;
}

int32_t FAnimationData::AddRefBone(FName Bone, FName Parent, uint32_t Flags, const FSkeletonBone& Pose)
{
    for (int32_t I = 0; I < TrackBoneNames.Num(); ++I)
        if (TrackBoneNames[I].Name == Bone)
            return I;
    // A parent that is not listed yet leaves -1, so parents must be added before their children.
    int32_t ParentIndex = -1;
    for (int32_t I = 0; I < TrackBoneNames.Num(); ++I)
        if (TrackBoneNames[I].Name == Parent)
            ParentIndex = I;
    const int32_t Index = TrackBoneNames.AddItem(FTrackBone{Bone, Flags, ParentIndex});
    for (FCompressedMotionChunk& Chunk : MotionChunks)
    {
        // Every chunk gets a one-key track holding the given pose, so the new bone's index is a
        // usable track number in existing chunks too.
        Chunk.Tracks.AddItem(MakeOneKeyTrack(Pose.Rotation, Pose.Offset));
        Chunk.BoneMap.AddItem(Index);
    }
    return Index;
}

void FAnimationData::BuildBoneToTrack(const FSkeleton& Skeleton, TArray<int32_t>& Out) const
{
    Out.Empty(Skeleton.SkeletonBones.Num());
    for (const FSkeletonBone& Bone : Skeleton.SkeletonBones)
    {
        // Out has one entry per skeleton bone, in skeleton order. For bones Root, Arm, Hand and
        // tracks Hand, Root it is 1, -1, 0. If a name occurs twice among the tracks, the last one
        // wins.
        int32_t Track = -1;
        for (int32_t I = 0; I < TrackBoneNames.Num(); ++I)
            if (TrackBoneNames[I].Name == Bone.Name)
                Track = I;
        Out.AddItem(Track);
    }
}
