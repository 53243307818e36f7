/*
 * Finds a player's camera, works out the rotation from the pawn to its hacked actor and eases the
 * camera's angles toward a goal.
 */
#include "controller/player/HackingCamera.h"

#include "controller/core/ControllerMath.h"
#include "engine/actor/ControllerRecords.h"
#include "game/camera/PlayerCam.h"
#include "mesh_anim/skeletal/SkeletalMeshInstance.h"
#include "pawn/core/PawnMesh.h"

namespace HackingCamera
{
APlayerCam* PlayerCameraOf(AController* C)
{
    auto* P = Cast<APlayerController>(C);
    return P ? Cast<APlayerCam>(P->PlayerCamera) : nullptr;
}

bool AimAtHackedActor(APawn* Pawn, FRotator& Aim)
{
    if (!Pawn || !Pawn->HackedActor)
        return false;
    FVector Origin = Pawn->msPosition.Location;
    if (USkeletalMeshInstance* Instance = PawnSkeletalInstance(Pawn))
    {
        FVector Hand;
        if (Instance->BoneLocation(Instance->BoneIndexByName(FName(u"R_Hand")), Hand, true))
            Origin.Z = Hand.Z;
    }
    Aim = (AActor::GetBoundsCenter(Pawn->HackedActor) - Origin).ToRotator();
    return true;
}

void TurnToward(APlayerCam& Cam, int32_t GoalYaw, int32_t GoalPitch, float DeltaTime)
{
    const float K = 50.0f * DeltaTime;
    // With a DeltaTime of 0.02, K is 1 and the step 1/6, so a gap of 6000 units closes by about
    // 1000. The share stays below 1, so no step overshoots.
    const float Step = K / (CameraSmoothing + K);
    Cam.CamYaw += int32_t(float(ControllerMath::Wrap16(int64_t(GoalYaw) - Cam.CamYaw)) * Step);
    Cam.CamPitch += int32_t(float(ControllerMath::Wrap16(int64_t(GoalPitch) - Cam.CamPitch)) * Step);
}
} // namespace HackingCamera
