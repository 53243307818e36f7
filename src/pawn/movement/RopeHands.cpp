/*
 * Looks up pawn bones and fixes or frees rope points on behalf of the rope moves. The lookups go
 * through the pawn's skeletal instance, and the rope calls pass their values on to the rope, so no
 * state is kept here.
 */
#include "pawn/movement/RopeHands.h"

#include "engine/actor/ControllerRecords.h"
#include "mesh_anim/skeletal/SkeletalMeshInstance.h"
#include "pawn/core/PawnMesh.h"
#include "physics/actors/VisualRope.h"

int32_t PawnBoneIndex(APawn* Pawn, FName Bone)
{
    USkeletalMeshInstance* Instance = PawnSkeletalInstance(Pawn);
    return Instance ? Instance->BoneIndexByName(Bone) : -1;
}

FVector PawnBonePosition(APawn* Pawn, FName Bone)
{
    // Set beforehand, so it remains the answer when there is no skeletal instance.
    FVector Point = Pawn->msPosition.Location;
    if (USkeletalMeshInstance* Instance = PawnSkeletalInstance(Pawn))
    {
        const int32_t Index = Instance->BoneIndexByName(Bone);
        Instance->BoneLocation(Index >= 0 ? Index : 0, Point, true);
    }
    return Point;
}

void AttachRopePoint(AVisualRope* Rope, uint32_t Point, AActor* Actor, int32_t Bone, const FVector& Offset,
                     uint32_t Second, float Speed)
{
    FRopePoint P;
    P.Type = Point;
    P.Flag = 1;
    P.Actor = Actor;
    P.Bone = Bone;
    P.Speed = Speed;
    P.Offset = Offset;
    P.bEndPoint = Second;
    Rope->AddPoint(P);
}

void ReleaseRopePoint(AVisualRope* Rope, uint32_t Point, AActor* Holder, float Speed, uint32_t NewType)
{
    // If the rope refuses the call for Holder, it is repeated with no holder.
    if (!Rope->SetPointSpeed(Point, Holder, Speed, NewType))
        Rope->SetPointSpeed(Point, nullptr, Speed, NewType);
}
