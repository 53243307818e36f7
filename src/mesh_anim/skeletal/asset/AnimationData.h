#pragma once
// The animation data of a skeleton: reference bones, one motion chunk per
// sequence and the sequence records with their notifies, with the stored
// form the animation object streams after its object contents. Loading
// checks what later sampling relies on and refuses the rest.

#include "mesh_anim/skeletal/asset/MotionTrack.h"
#include "mesh_anim/skeletal/asset/Skeleton.h"

#include <cstdint>

class UObject;

struct FTrackBone
{
    FName Name;
    uint32_t Flags = 0;
    int32_t ParentIndex = -1;
};

struct FSequenceNotify
{
    float Time = 0.0f; // position in the sequence, 0..1
    FName LegacyFunction;
    UObject* Notify = nullptr;
};

struct FSequenceRecord
{
    FName Name;
    TArray<FName> Groups;
    int32_t StartFrame = 0;
    int32_t NumFrames = 0;
    float Rate = 30.0f;
    TArray<FSequenceNotify> Notifies;
    uint32_t SeqWord = 0;
};

inline constexpr int32_t SequenceWordVersion = 115;
inline constexpr int32_t NotifyObjectVersion = 112;

FSerializer& operator<<(FSerializer& Ar, FTrackBone& Bone);
FSerializer& operator<<(FSerializer& Ar, FSequenceNotify& Notify);
FSerializer& operator<<(FSerializer& Ar, FSequenceRecord& Sequence);

struct FAnimationData
{
    uint32_t AnimWord = 0;
    TArray<FTrackBone> TrackBoneNames;
    TArray<FCompressedMotionChunk> MotionChunks;
    TArray<FSequenceRecord> Sequences;

    // Word, reference bones, chunks, sequences. A load that fails the checks
    // empties the data and sets the stream's error flag.
    void Serialize(FSerializer& Ar);
    // Null when safe: parents inside the bone list, no more chunks than
    // sequences, no negative frame counts, every chunk valid for the bones.
    const char16_t* Validate() const;

    // The first sequence with Name, or null.
    const FSequenceRecord* FindSequence(FName Name) const;
    int32_t FindSequenceIndex(FName Name) const;
    // The chunk at the index of the first sequence with Name, or null.
    const FCompressedMotionChunk* FindMotionChunk(FName Name) const;

    // Adds a reference bone (or finds it): every chunk gains a one-key track
    // holding Pose's rotation and offset at time 0. Returns its index.
    int32_t AddRefBone(FName Bone, FName Parent, uint32_t Flags, const FSkeletonBone& Pose);

    // For each bone of Skeleton, the track of the reference bone with its name
    // (the last such bone), -1 when none.
    void BuildBoneToTrack(const FSkeleton& Skeleton, TArray<int32_t>& Out) const;
};
