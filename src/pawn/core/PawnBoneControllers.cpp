/*
 * Turns a record index into a pointer to one limb's reach record on the pawn's skeletal instance
 * and stores settings there. The lookup in PawnBoneController gives null for a missing instance or
 * an index out of range, and the other record functions return early on that null. Indices are
 * what callers keep, because the records sit by value in one growing array. BuildLimbControllers
 * runs the whole path for a body: append a record, keep its index, fill its joint chain, then set
 * flags and, for legs, limits.
 */
#include "pawn/core/PawnBoneControllers.h"

#include "engine/actor/ControllerRecords.h"
#include "mesh_anim/skeletal/SkeletalMeshInstance.h"
#include "mesh_anim/skeletal/anim/AnimChannel.h"
#include "pawn/core/PawnMesh.h"

namespace
{
constexpr int32_t FadedChannel = 4;
} // namespace

// The pointer aims into the array, so fetch it again after AddBoneController, whose append may
// move the records.
FLimbReach* PawnBoneController(APawn* Pawn, int32_t Index)
{
    USkeletalMeshInstance* Instance = PawnSkeletalInstance(Pawn);
    if (!Instance || Index < 0 || Index >= Instance->ReachRecords.Num())
        return nullptr;
    return &Instance->ReachRecords[Index];
}

int32_t AddBoneController(APawn* Pawn)
{
    USkeletalMeshInstance* Instance = PawnSkeletalInstance(Pawn);
    if (!Instance)
        return -1;
    // The count before the append is the new record's index: with three records present, the new
    // one is 3.
    const int32_t Index = Instance->ReachRecords.Num();
    Instance->ReachRecords.AddItem(FLimbReach{});
    Instance->ReachRecords[Index].Reset();
    return Index;
}

// Each call appends four more records and overwrites the kept indices, so run it once per body;
// StartPlayerBody checks for a negative foot index first.
void BuildLimbControllers(APawn* Pawn)
{
    struct FJoint
    {
        const char16_t* Bone;
        const char16_t* Roll; // the twist bone whose length the link adds, or null
    };
    struct FLimb
    {
        // Joints run from the body outwards, the order in which they join the chain.
        FJoint Joints[3];
        uint32_t Flags;
        bool bLeg;
    };
    static const FLimb Limbs[4] = {
        {{{u"L_UpperArm", nullptr}, {u"L_ForeArm", u"L_ArmRoll"}, {u"L_Hand", u"L_ForeArmRoll"}}, 4, false},
        {{{u"R_UpperArm", nullptr}, {u"R_ForeArm", u"R_ArmRoll"}, {u"R_Hand", u"R_ForeArmRoll"}}, 8, false},
        {{{u"L_Thigh", nullptr}, {u"L_Calf", nullptr}, {u"L_Foot", nullptr}}, 17, true},
        {{{u"R_Thigh", nullptr}, {u"R_Calf", nullptr}, {u"R_Foot", nullptr}}, 18, true},
    };
    // Same order as Limbs: row n fills slot n.
    int32_t* const Slots[4] = {&Pawn->HandControllers[0], &Pawn->HandControllers[1], &Pawn->FootControllers[0],
                               &Pawn->FootControllers[1]};
    USkeletalMeshInstance* Instance = PawnSkeletalInstance(Pawn);
    for (int32_t Limb = 0; Limb < 4; ++Limb)
    {
        const int32_t Index = AddBoneController(Pawn);
        *Slots[Limb] = Index;
        FLimbReach* Record = PawnBoneController(Pawn, Index);
        if (!Record)
            continue;
        for (const FJoint& Joint : Limbs[Limb].Joints)
            Record->AddChainBone(Instance, FName(Joint.Bone), Joint.Roll ? FName(Joint.Roll) : FName());
        // The leg flags are 16 + 1 and 16 + 2: a shared bit and one bit per side.
        SetBoneControllerFlags(Pawn, Index, Limbs[Limb].Flags);
        if (Limbs[Limb].bLeg)
            SetBoneControllerLimits(Pawn, Index, -90.0f, 0.0f);
    }
}

void SetBoneControllerBone(APawn* Pawn, int32_t Index, FName Bone, int32_t Mode)
{
    FLimbReach* Record = PawnBoneController(Pawn, Index);
    if (!Record)
        return;
    // To rebuild a chain, pass 1 for its first bone only; passing 1 every time would leave just
    // the last bone.
    if (Mode == 1)
        Record->Chain.Empty();
    Record->AddChainBone(PawnSkeletalInstance(Pawn), Bone, FName());
}

void BlendMeshChannel(APawn* Pawn, int32_t Index, bool bOn, float BlendTime)
{
    if (FLimbReach* Record = PawnBoneController(Pawn, Index))
        Record->RequestReach(bOn, uint8_t(Index), BlendTime);
}

void SetBoneControllerStrength(APawn* Pawn, int32_t Index, float Strength)
{
    if (FLimbReach* Record = PawnBoneController(Pawn, Index))
        Record->Slack = Strength;
}

void SetBoneControllerLimits(APawn* Pawn, int32_t Index, float Low, float High)
{
    if (FLimbReach* Record = PawnBoneController(Pawn, Index))
    {
        Record->ReachParams[0] = Low;
        Record->ReachParams[1] = High;
    }
}

bool GetBoneControllerTarget(APawn* Pawn, int32_t Index, FVector& OutTarget, FVector& OutOffset, FVector& OutGround)
{
    // On false the three outputs keep their old values. The target comes before the offset here,
    // while SetBoneControllerTarget takes the offset first.
    const FLimbReach* Record = PawnBoneController(Pawn, Index);
    if (!Record)
        return false;
    OutTarget = Record->TargetPoint;
    OutOffset = Record->TargetOffset;
    OutGround = Record->GroundPoint;
    return true;
}

void SetBoneControllerWeight(APawn* Pawn, int32_t Index, float Target, float Time, int32_t bForce)
{
    FLimbReach* Record = PawnBoneController(Pawn, Index);
    // A blend started with Time 0 leaves the duration at 0, so it does not block the next request.
    if (!Record || (Record->WeightDuration != 0.0f && bForce <= 0))
        return;
    // Starting from the current weight avoids a jump: a blend forced at weight 0.4 goes on from
    // 0.4.
    Record->WeightStart = Record->Weight;
    Record->WeightTarget = Target;
    Record->WeightDuration = Time;
    Record->WeightElapsed = 0.0f;
}

void SetBoneControllerTarget(APawn* Pawn, int32_t Index, const FVector& Offset, const FVector& Target,
                             const FVector& Ground)
{
    if (FLimbReach* Record = PawnBoneController(Pawn, Index))
        Record->SetTargets(Offset, Target, Ground);
}

void SetBoneControllerFlags(APawn* Pawn, int32_t Index, uint32_t Flags)
{
    // Replaces the whole mask, so pass every bit that should stay set.
    if (FLimbReach* Record = PawnBoneController(Pawn, Index))
        Record->HandMode = Flags;
}

void FadeChannel4(FAnimChannels* Channels, float Time)
{
    if (!Channels || Channels->Channels.Num() <= FadedChannel)
        return;
    FAnimChannels::SetChannelBlend(FadedChannel, Channels, Time, 0.0f, false);
    FAnimChannels::ClearPlayBits(Channels, FadedChannel);
}
