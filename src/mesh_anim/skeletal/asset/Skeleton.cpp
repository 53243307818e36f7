/*
 * Turns a skeleton's stored bone and alias arrays into the lookup tables its users read. Validate
 * only reports the first broken rule as text, and RebuildTables then derives every table from the
 * arrays, using FindBoneLinear to resolve aliases and AppendSubtree to fill groups. FindBone reads
 * only the sorted table, so it sees changes to bones or aliases after the next RebuildTables.
 */
#include "mesh_anim/skeletal/asset/Skeleton.h"

#include <algorithm>
#include <iterator>
#include <vector>

FSerializer& operator<<(FSerializer& Ar, FSkeletonBone& Bone)
{
    Ar << Bone.Name << Bone.Flags << Bone.Rotation.X << Bone.Rotation.Y << Bone.Rotation.Z << Bone.Rotation.W
       << Bone.Offset.X << Bone.Offset.Y << Bone.Offset.Z << Bone.Length << Bone.Extent.X << Bone.Extent.Y
       << Bone.Extent.Z << Bone.ChildCount << Bone.ParentIndex;
    return Ar;
}

namespace
{
// Indexed by ENamedBone, so the order here must match it: NB_LThigh is 18 and entry 18 is L_Thigh.
constexpr const char16_t* NamedBoneTexts[NumNamedBones] = {
    u"S1_Pelvis",  u"Spine",     u"Spine1",        u"Spine2",        u"Neck",    u"Head",       u"L_Clavicle",
    u"L_UpperArm", u"L_ArmRoll", u"L_ForeArm",     u"L_ForeArmRoll", u"L_Hand",  u"R_Clavicle", u"R_UpperArm",
    u"R_ArmRoll",  u"R_ForeArm", u"R_ForeArmRoll", u"R_Hand",        u"L_Thigh", u"L_Calf",     u"L_Foot",
    u"L_Toe0",     u"R_Thigh",   u"R_Calf",        u"R_Foot",        u"R_Toe0"};
} // namespace

const char16_t* NamedBoneText(int32_t Index)
{
    return Index >= 0 && Index < NumNamedBones ? NamedBoneTexts[Index] : u"None";
}

FName NamedBoneName(int32_t Index)
{
    // Entered on each call rather than cached: the name table can be rebuilt.
    return Index >= 0 && Index < NumNamedBones ? FName(NamedBoneTexts[Index]) : FName();
}

FSkeleton::FSkeleton()
{
    std::fill(std::begin(NamedBoneIndex), std::end(NamedBoneIndex), -1);
}

const char16_t* FSkeleton::Validate() const
{
    for (int32_t I = 0; I < SkeletonBones.Num(); ++I)
    {
        const int32_t Parent = SkeletonBones[I].ParentIndex;
        // Bone 3 may have parent 0, 1 or 2; this order is what lets AppendSubtree finish in one
        // forward pass.
        if (I == 0 ? Parent != 0 : (Parent < 0 || Parent >= I))
            return u"a bone does not come after its parent";
    }
    if (AliasBones.Num() != AliasNames.Num() || AliasCoords.Num() != AliasNames.Num())
        return u"the alias arrays differ in length";
    return nullptr;
}

void FSkeleton::AppendSubtree(int32_t Start, TArray<int32_t>& Out) const
{
    // A fixed bone the skeleton lacks arrives here as -1 and adds nothing to its group.
    if (Start < 0 || Start >= SkeletonBones.Num())
        return;
    // One flag per bone replaces a search of Out. With parents 0, 0, 1, 0, 2 and Start 1, bones 1,
    // 2 and 4 are listed.
    std::vector<bool> Listed(size_t(SkeletonBones.Num()), false);
    Listed[size_t(Start)] = true;
    Out.AddItem(Start);
    for (int32_t I = Start + 1; I < SkeletonBones.Num(); ++I)
    {
        const int32_t Parent = SkeletonBones[I].ParentIndex;
        if (Parent >= 0 && Parent < I && Listed[size_t(Parent)])
        {
            Listed[size_t(I)] = true;
            Out.AddItem(I);
        }
    }
}

void FSkeleton::RebuildTables()
{
    std::fill(std::begin(NamedBoneIndex), std::end(NamedBoneIndex), -1);
    FName Names[NumNamedBones];
    for (int32_t Named = 0; Named < NumNamedBones; ++Named)
        Names[Named] = NamedBoneName(Named);
    for (int32_t I = 0; I < SkeletonBones.Num(); ++I)
        for (int32_t Named = 0; Named < NumNamedBones; ++Named)
            if (SkeletonBones[I].Name == Names[Named])
                NamedBoneIndex[Named] = I;

    for (TArray<int32_t>& Group : BoneGroups)
        Group.Empty();
    // Starts at 1, which leaves the root out of this group.
    for (int32_t I = 1; I < SkeletonBones.Num(); ++I)
        BoneGroups[0].AddItem(I);
    // Both legs share one group. Each call keeps its own flags and appends, so the groups must be
    // emptied first.
    AppendSubtree(NamedBoneIndex[NB_LThigh], BoneGroups[1]);
    AppendSubtree(NamedBoneIndex[NB_RThigh], BoneGroups[1]);
    AppendSubtree(NamedBoneIndex[NB_Spine], BoneGroups[2]);
    AppendSubtree(NamedBoneIndex[NB_LUpperArm], BoneGroups[3]);
    AppendSubtree(NamedBoneIndex[NB_RUpperArm], BoneGroups[4]);

    BoneNameTable.Empty();
    const int32_t Aliases = std::min(AliasNames.Num(), AliasBones.Num());
    // Aliases go in ahead of the bones and the sort is stable, so an alias that equals a bone's
    // name is found first. An alias whose target is absent stores -1.
    for (int32_t I = 0; I < Aliases; ++I)
        BoneNameTable.AddItem(FBoneNamePair{AliasNames[I], FindBoneLinear(AliasBones[I])});
    for (int32_t I = 0; I < SkeletonBones.Num(); ++I)
        BoneNameTable.AddItem(FBoneNamePair{SkeletonBones[I].Name, I});
    std::stable_sort(BoneNameTable.begin(), BoneNameTable.end(),
                     [](const FBoneNamePair& A, const FBoneNamePair& B)
                     { return A.Name.GetIndex() < B.Name.GetIndex(); });
}

int32_t FSkeleton::FindBoneLinear(FName Name) const
{
    for (int32_t I = 0; I < SkeletonBones.Num(); ++I)
        if (SkeletonBones[I].Name == Name)
            return I;
    return -1;
}

int32_t FSkeleton::FindBone(FName Name) const
{
    if (Name.IsNone())
        return -1;
    const FBoneNamePair* First = BoneNameTable.begin();
    const FBoneNamePair* Last = BoneNameTable.end();
    // Must order by the same name index as the sort in RebuildTables, or the bisection breaks.
    const FBoneNamePair* Found =
        std::lower_bound(First, Last, Name.GetIndex(),
                         [](const FBoneNamePair& Pair, int32_t Key) { return Pair.Name.GetIndex() < Key; });
    // The bisection stops at the first index not below the key: with 5 and 9 stored, key 7 lands
    // on 9, and the name comparison turns that into -1.
    return Found != Last && Found->Name == Name ? Found->BoneIndex : -1;
}
