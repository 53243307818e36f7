#pragma once
// Local poses and their blending, and the composition of a local pose into
// mesh-space bone coordinates. A local pose holds, per bone, a rotation and a
// translation relative to the parent and a flag word whose bit 0 says that
// some channel wrote the bone; unwritten bones take the reference pose.

#include "mesh_anim/skeletal/asset/MotionTrack.h"
#include "mesh_anim/skeletal/asset/Skeleton.h"

#include <span>

inline constexpr uint32_t BoneWritten = 0x1;

struct FBoneTransform
{
    FQuat Rotation;
    FVector Translation;
    uint32_t Flags = 0;
};

// How one sequence is sampled into a pose.
struct FSequenceSample
{
    const FCompressedMotionChunk* Chunk = nullptr;
    // Track of each bone, -1 for none; bones past its end have none.
    std::span<const int32_t> BoneToTrack;
    // Normalised position 0..1 of the sequence; the time is Position x duration.
    float Position = 0.0f;
    // -1: every bone; else that bone and its descendants only.
    int32_t StartBone = -1;
    // Samples relative to each track's first key; bones without a track are skipped.
    bool DeltaSampling = false;
};

// Writes the sampled bones of Pose (sized to the skeleton by the caller or
// resized here): tracked bones from the chunk, untracked ones from the
// reference pose; each written bone gets BoneWritten.
void SampleSequencePose(const FSkeleton& Skeleton, const FSequenceSample& Sample, TArray<FBoneTransform>& Pose);

// One evaluated slot of a group.
struct FPoseSlot
{
    const TArray<FBoneTransform>* Pose = nullptr;
    float Weight = 0.0f;
    bool Additive = false;
};

// A group's blend: the first slot with weight above 0 is copied whole (its
// weight is not applied); every later one is applied on the bones it wrote:
// additive slots turn and move by their (weighted) delta, weights of 1 or
// more replace the bone, smaller weights blend towards it. Out is resized to
// BoneCount and zeroed first.
void BlendSlots(std::span<const FPoseSlot> Slots, int32_t BoneCount, TArray<FBoneTransform>& Out);

// Local frames: the pose's bone where written, else the reference pose.
void LocalCoordsFromPose(const FSkeleton& Skeleton, const TArray<FBoneTransform>& Pose, TArray<FCoords>& Local);

// MeshBoneCoords[b] = Local[b] concatenated with its parent's mesh frame, for
// each bone of List in order; MeshBoneCoords[0] is Local[0]. Bones outside the
// arrays are skipped.
void ComposeBoneList(const FSkeleton& Skeleton, const TArray<FCoords>& Local, std::span<const int32_t> List,
                     TArray<FCoords>& MeshBoneCoords);
