/*
 * Copies a skeletal pose out of one actor and into another, and puts a weapon in the replay pawn's
 * hand. The caller owns the buffer between SaveFrozenPose and RestoreFrozenPose, and
 * AttachKillCamWeapon works on the pawn already set in the record.
 */
#include "game/camera/KillCamPose.h"

#include "engine/EngineGlobals.h"
#include "engine/actor/Actor.h"
#include "engine/actor/ActorModules.h"
#include "engine/actor/ControllerRecords.h"
#include "engine/level/Level.h"
#include "game/versus/KillNotices.h"
#include "mesh_anim/skeletal/SkeletalMeshInstance.h"
#include "object/objects/Class.h"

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
    // With no posed bones the buffer keeps its earlier content.
    if (!Instance || Instance->MeshBoneCoords.Num() == 0)
        return;
    Buffer = Instance->MeshBoneCoords;
}

void RestoreFrozenPose(AActor* Actor, const TArray<FCoords>& Buffer)
{
    USkeletalMeshInstance* Instance = SkeletalInstanceOf(Actor);
    if (!Instance)
        return;
    // Meshes may differ in bone count: the smaller one bounds the copy, and extra bones keep their
    // pose.
    const int32_t Count = std::min(Buffer.Num(), Instance->MeshBoneCoords.Num());
    for (int32_t Bone = 0; Bone < Count; ++Bone)
        Instance->MeshBoneCoords[Bone] = Buffer[Bone];
    // Current now and for the next frame: the copy is not posed over.
    Instance->SetPoseStamp(GEngineFrameCounter + 1);
}

void AttachKillCamWeapon(FKillCamReplay& Record, UClass* KillerClass, const FKillCamSettings& Settings)
{
    const auto Is = [KillerClass](const UClass* Kind) { return Kind && KillerClass && KillerClass->IsChildOf(Kind); };
    ULevel* Level = Record.Pawn ? Record.Pawn->OwningLevel : nullptr;
    // Each of these cases clears Record.Weapon, so no pointer from an earlier replay is left.
    if (Record.Kind <= 1 || Is(Settings.WeaponOwnerKind) || !Is(Settings.WeaponKind) || !Settings.WeaponClass ||
        !Level)
    {
        Record.Weapon = nullptr;
        return;
    }
    Record.Weapon = Level->SpawnActorOfClass(Settings.WeaponClass, FName(), Record.Location, FRotator());
    if (!Record.Weapon)
        return;
    if (USkeletalMeshInstance* Instance = SkeletalInstanceOf(Record.Pawn))
    {
        // Bones are refreshed before the attachment reads the hand. Without a skeletal instance
        // the weapon stays unattached at Record.Location.
        Instance->BoneRefresh();
        AActor::AttachActorToBone(Record.Pawn, Record.Weapon, FName(u"R_Hand"));
    }
}
