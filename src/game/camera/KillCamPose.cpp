#include "game/camera/KillCamPose.h"

#include "engine/EngineGlobals.h"
#include "engine/actor/Actor.h"
#include "engine/actor/ActorModules.h"
#include "mesh_anim/skeletal/SkeletalMeshInstance.h"

#include <algorithm>

namespace
{
USkeletalMeshInstance* SkeletalInstanceOf(AActor* Actor)
{
    if (!Actor || Actor->GetDrawType() != DT_Mesh)
        return nullptr;
    return Cast<USkeletalMeshInstance>(Actor->GetMeshInstance());
}
} // namespace

void SaveFrozenPose(AActor* Actor, TArray<FCoords>& Buffer)
{
    USkeletalMeshInstance* Instance = SkeletalInstanceOf(Actor);
    if (!Instance || Instance->MeshBoneCoords.Num() == 0)
        return;
    Buffer = Instance->MeshBoneCoords;
}

void RestoreFrozenPose(AActor* Actor, const TArray<FCoords>& Buffer)
{
    USkeletalMeshInstance* Instance = SkeletalInstanceOf(Actor);
    if (!Instance)
        return;
    const int32_t Count = std::min(Buffer.Num(), Instance->MeshBoneCoords.Num());
    for (int32_t Bone = 0; Bone < Count; ++Bone)
        Instance->MeshBoneCoords[Bone] = Buffer[Bone];
    // Current now and for the next frame: the copy is not posed over.
    Instance->SetPoseStamp(GEngineFrameCounter + 1);
}
