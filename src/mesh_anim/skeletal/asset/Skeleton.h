#pragma once
// The reference skeleton of a skeletal mesh and the tables derived from it:
// the 26 fixed named bones, the five bone groups the pose pass walks, and the
// name table (aliases and bones, sorted by name index) that bone lookup by
// name bisects. Bones come after their parents; the root, bone 0, is its own
// parent. A skeleton loaded from a package is checked before the tables are
// built, so everything that walks parents stays inside the array.

#include "core/Array.h"
#include "core/Names.h"
#include "core/SerializeTypes.h"
#include "core/math/Coords.h"
#include "core/math/Quat.h"

#include <cstdint>

struct FSkeletonBone
{
    FName Name;
    uint32_t Flags = 0;
    FQuat Rotation{0.0f, 0.0f, 0.0f, 1.0f};
    FVector Offset;
    float Length = 0.0f;
    FVector Extent;
    int32_t ParentIndex = 0;
    int32_t ChildCount = 0;
    uint32_t BoneWord = 0; // memory only
};

// Stored form (60 bytes): name, flags, rotation, offset, length, extent, then
// the child count before the parent index.
FSerializer& operator<<(FSerializer& Ar, FSkeletonBone& Bone);

inline constexpr int32_t NumNamedBones = 26;
inline constexpr int32_t NumBoneGroups = 5;

enum ENamedBone : int32_t
{
    NB_Pelvis = 0,
    NB_Spine = 1,
    NB_Spine1,
    NB_Spine2,
    NB_Neck,
    NB_Head,
    NB_LClavicle,
    NB_LUpperArm,
    NB_LArmRoll,
    NB_LForeArm,
    NB_LForeArmRoll,
    NB_LHand,
    NB_RClavicle,
    NB_RUpperArm,
    NB_RArmRoll,
    NB_RForeArm,
    NB_RForeArmRoll,
    NB_RHand,
    NB_LThigh,
    NB_LCalf,
    NB_LFoot,
    NB_LToe0,
    NB_RThigh,
    NB_RCalf,
    NB_RFoot,
    NB_RToe0,
};

// The text and name of a fixed bone.
const char16_t* NamedBoneText(int32_t Index);
FName NamedBoneName(int32_t Index);

struct FBoneNamePair
{
    FName Name;
    int32_t BoneIndex = -1;
};

struct FSkeleton
{
    TArray<FSkeletonBone> SkeletonBones;
    TArray<FName> AliasNames;
    TArray<FName> AliasBones;
    TArray<FCoords> AliasCoords;

    // Derived by RebuildTables.
    int32_t NamedBoneIndex[NumNamedBones];
    TArray<int32_t> BoneGroups[NumBoneGroups];
    TArray<FBoneNamePair> BoneNameTable;

    FSkeleton();

    // Null when the bones and aliases are safe to walk: every parent before
    // its bone (the root its own parent), one alias bone and offset per alias.
    const char16_t* Validate() const;
    // Fills NamedBoneIndex (a later bone of a fixed name wins), BoneGroups and
    // BoneNameTable.
    void RebuildTables();

    // The first bone with Name; aliases are not considered. -1 when none.
    int32_t FindBoneLinear(FName Name) const;
    // The bisection search of BoneNameTable: aliases resolve like bone names.
    // -1 for None and unknown names.
    int32_t FindBone(FName Name) const;
    // Start and, in skeleton order, every bone whose parent is already listed.
    void AppendSubtree(int32_t Start, TArray<int32_t>& Out) const;
};
