#pragma once
// UMeshAnimation: the animation sequences of a skeleton, as an object of
// package Engine. It holds the reference bones, one motion chunk per sequence
// and the sequence records with their notifies (FAnimationData); skeletal
// mesh instances link it and the channel code samples its chunks.

#include "mesh_anim/skeletal/asset/AnimationData.h"
#include "object/objects/Object.h"

#include <cstdint>

class USkeletalMesh;

// The record made on demand by the editing operation.
struct FAnimEditRecord
{
    uint32_t Words[10] = {};
    float Scale = 1.0f;
};

// Makes the script notify object that stands for a legacy notify (a function
// name) in the animation's outer. Installed by the notify classes' module;
// while none is installed, legacy notifies keep their function name.
using FLegacyNotifyMaker = UObject* (*)(UObject* Animation, FName Function);
extern FLegacyNotifyMaker GMakeLegacyNotify;

class UMeshAnimation : public UObject
{
    MG_DECLARE_CLASS(UMeshAnimation, UObject, u"MeshAnimation")

public:
    UMeshAnimation() = default;
    ~UMeshAnimation() override;
    // The object's contents, then the word, reference bones, chunks and
    // sequences; a load whose data fails its checks is refused whole.
    void SerializeContents(FSerializer& Ar) override;
    // Turns every legacy notify (a function name) into a script notify object.
    void AfterLoad() override;

    virtual FSequenceRecord* FindSequence(FName Name);
    virtual void EnsureEditRecord();
    virtual FCompressedMotionChunk* FindMotionChunk(FName Name);
    // The named sequence's whole root translation (its last root key less its
    // first); Out is left as it was when the animation has no such sequence.
    void SequenceTotalMotion(FName Name, FVector& Out);
    virtual int32_t QueryZero() { return 0; }
    // Re-targets this animation to Other's reference bones; bones missing in
    // Other are added there first (from Mesh's skeleton, when given).
    virtual void ConformTo(UMeshAnimation* Other, USkeletalMesh* Mesh);

    int32_t AddRefBone(FName Bone, FName Parent, uint32_t Flags, const FSkeletonBone& Pose)
    {
        return Data.AddRefBone(Bone, Parent, Flags, Pose);
    }

    FAnimationData Data;
    FAnimEditRecord* EditRecord = nullptr; // owned, not stored
};
