/*
 * Finds a pawn's skeletal mesh instance and drives the look, foot and fade controls on it. The
 * controls reach the mesh through PawnSkeletalInstance, directly or by way of PawnChannels, so the
 * node pointers cached on the pawn are matched to the current instance before a control runs.
 * Nothing is kept between calls except those pointers and the serial on the pawn.
 */
#include "pawn/core/PawnMesh.h"

#include "engine/actor/ControllerRecords.h"
#include "mesh_anim/MeshServices.h"
#include "mesh_anim/skeletal/SkeletalMeshInstance.h"
#include "mesh_anim/skeletal/anim/AnimChannel.h"
#include "mesh_anim/skeletal/asset/SkeletalMesh.h"

namespace
{
// Look controls are released on the mesh's controller list, rotation and translation.
constexpr uint32_t LookReleaseFlags = 0x300;
constexpr float LookReleaseTime = 0.2f;
constexpr int32_t LookChannel = 15;
} // namespace

USkeletalMeshInstance* PawnSkeletalInstance(APawn* Pawn)
{
    if (!Pawn || !Pawn->GetMesh() || !Pawn->GetMesh()->IsA(USkeletalMesh::StaticClass()))
        return nullptr;
    UMeshInstance* Instance = GetActorMeshInstance(Pawn);
    if (!Instance || !Instance->IsA(USkeletalMeshInstance::StaticClass()))
        return nullptr;
    auto* Skeletal = static_cast<USkeletalMeshInstance*>(Instance);
    // The serial decides, so a new instance is noticed even at the address of an old one. The
    // pointers are cleared and not freed.
    if (Pawn->AnimTreeSerial != Skeletal->Serial)
    {
        // A new instance: the nodes made for an earlier one went with it.
        Pawn->BaseAnimNode = Pawn->MercUpperAnimNode = Pawn->UpperAnimNode = nullptr;
        Pawn->LookAnimNode = Pawn->SpyStandAnimNode = nullptr;
        for (FAnimChannels*& Node : Pawn->LayerAnimNodes)
            Node = nullptr;
        for (FAnimChannels*& Node : Pawn->AuxAnimNodes)
            Node = nullptr;
        for (FAnimChannels*& Node : Pawn->MercAuxAnimNodes)
            Node = nullptr;
        Pawn->OverlayAnimChannel = nullptr;
        Pawn->AnimTreeSerial = Skeletal->Serial;
    }
    return Skeletal;
}

FAnimChannels* PawnChannels(APawn* Pawn)
{
    USkeletalMeshInstance* Instance = PawnSkeletalInstance(Pawn);
    return Instance ? Instance->RootNode : nullptr;
}

void ReleaseLookBone(APawn* Pawn, FName Bone)
{
    if (USkeletalMeshInstance* Instance = PawnSkeletalInstance(Pawn))
        Instance->ReleaseBoneController(Bone, LookReleaseFlags, LookReleaseTime);
}

void ReleaseLookAnimation(APawn* Pawn)
{
    FAnimChannels* Channels = PawnChannels(Pawn);
    // Channel 15 exists from a count of 16 up; a smaller set has no look animation to stop.
    if (!Channels || Channels->Channels.Num() <= LookChannel)
        return;
    FAnimChannels::ClearPlayBits(Channels, LookChannel);
    FAnimChannels::StepChannelWeight(Channels, LookChannel, 0.0f, 1.0f);
}

void BlendFootControllers(APawn* Pawn, bool bOn, float BlendTime, float Weight, float WeightTime)
{
    USkeletalMeshInstance* Instance = PawnSkeletalInstance(Pawn);
    if (!Instance)
        return;
    for (int32_t Index : Pawn->FootControllers)
    {
        // An index that names no reach record, such as -1, is skipped and the other foot is still
        // handled.
        if (Index < 0 || Index >= Instance->ReachRecords.Num())
            continue;
        FLimbReach& Foot = Instance->ReachRecords[Index];
        Foot.RequestReach(bOn, uint8_t(Index), BlendTime);
        Foot.StartWeightBlend(Weight, WeightTime, false);
    }
}

void FadeMeshChannels(APawn* Pawn, int32_t First, int32_t Last)
{
    FAnimChannels* Channels = PawnChannels(Pawn);
    // Last is included: 3 to 5 fades three channels. The null test comes first, so a null pawn is
    // not read for its blend time.
    for (int32_t I = First; Channels && I <= Last; ++I)
        FAnimChannels::SetChannelBlend(I, Channels, Pawn->MoveBlendTime, 0.0f, true);
}
