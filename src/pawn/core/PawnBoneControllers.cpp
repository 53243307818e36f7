#include "pawn/core/PawnBoneControllers.h"

#include "engine/actor/ControllerRecords.h"
#include "mesh_anim/skeletal/SkeletalMeshInstance.h"
#include "mesh_anim/skeletal/anim/AnimChannel.h"
#include "pawn/core/PawnMesh.h"

namespace
{
constexpr int32_t FadedChannel = 4;
} // namespace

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
    const int32_t Index = Instance->ReachRecords.Num();
    Instance->ReachRecords.AddItem(FLimbReach{});
    Instance->ReachRecords[Index].Reset();
    return Index;
}

void SetBoneControllerBone(APawn* Pawn, int32_t Index, FName Bone, int32_t Mode)
{
    FLimbReach* Record = PawnBoneController(Pawn, Index);
    if (!Record)
        return;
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
    if (!Record || (Record->WeightDuration != 0.0f && bForce <= 0))
        return;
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
