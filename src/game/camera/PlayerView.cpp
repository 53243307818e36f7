/*
 * Works out a controller's view each frame and records it on the controller. CalcPlayerView
 * repairs the view target, then sends a pawn through FollowPawn to the player camera and a remote
 * camera to CalcRemoteCamView. The debug camera runs after them and may replace their result.
 * LastCameraLocation and LastCameraRotation hold the finished view; GetPlayerViewPoint reads them,
 * and so does the branch that holds the picture still while a menu suspends the game.
 */
#include "game/camera/PlayerView.h"

#include "engine/EngineServices.h"
#include "engine/actor/ControllerRecords.h"
#include "engine/actor/InfoActors.h"
#include "engine/level/Level.h"
#include "game/camera/PlayerCam.h"
#include "game/camera/RemoteCam.h"
#include "object/objects/Class.h"
#include "pawn/actions/MoveAnimSets.h"

bool MenuSuspendsGameView()
{
    // The menus lie above the game: they answer through the engine's services
    // (none on a dedicated server).
    FMenuServices* Menu = GEngineServices.Menu;
    return Menu && Menu->SuspendsGameView();
}

APlayerCam* SpawnPlayerCamera(APlayerController* Controller)
{
    if (!Controller)
        return nullptr;
    // An actor already in the slot prevents a second spawn, even when it is not an APlayerCam, in
    // which case the result is null.
    if (Controller->PlayerCamera)
        return PlayerCameraOf(Controller);
    ULevel* Level = Controller->OwningLevel;
    auto* Class = Cast<UClass>(UObject::FindObjectByPath(UClass::StaticClass(), ANY_PACKAGE, u"MGXPlayerCam", false));
    if (!Level || !Class)
        return nullptr;
    Controller->PlayerCamera = Level->SpawnActorOfClass(Class, FName(), Controller->msPosition.Location,
                                                        Controller->msPosition.Rotation, nullptr, 0, Controller);
    APlayerCam* Camera = PlayerCameraOf(Controller);
    // The sets are loaded here whether or not the class's script asks for
    // it on its begin-play (loading again only reads the file again).
    if (Camera)
        Camera->PostBeginPlay();
    return Camera;
}

namespace
{
// An actor already being deleted counts as missing, so the view moves off it before its position
// is read.
bool IsUsable(const AActor* Actor)
{
    return Actor && !Actor->IsBeingDeleted();
}

void RunDebugCamera(APlayerCam* Camera, FVector& Location, FRotator& Rotation)
{
    if (!Camera)
        return;
    // Outside modes 1 to 5 the view passes through unchanged and DebugPosition trails it, so it
    // holds the latest normal position when a debug mode comes on.
    if (Camera->DebugCamMode >= 1 && Camera->DebugCamMode <= 5)
        Camera->UpdateDebugCamera(Location, Rotation);
    else
        Camera->DebugPosition = Location;
}

// Controller->Pawn, Camera and Target must all be non-null, which CalcPlayerView checks. Target
// may be a pawn other than the controller's own.
void FollowPawn(APlayerController* Controller, APlayerCam* Camera, APawn* Target, FVector& Location,
                FRotator& Rotation, bool bUpdate)
{
    Camera->ViewPawn = Target;
    if (!Camera->OwnerController)
        Camera->OwnerController = Controller;
    // The health tested is that of the controller's own pawn, not of Target: a dead player may be
    // watching somebody else, and only his own body gets the Dead mode.
    if (Controller->Pawn->Health <= 0)
    {
        if (Target == Controller->Pawn)
        {
            Camera->bBoneCamera = 0;
            Camera->SwitchMode(CamMode::Dead);
        }
        else if (Target->bCameraFollowTarget == 1 && Target->CameraMode != Target->CameraModeApplied)
        {
            Camera->SwitchMode(Target->CameraMode);
            Target->CameraModeApplied = Target->CameraMode;
        }
        else
            Camera->SwitchMode(CamMode::Walking);
        Camera->Update(bUpdate, Location, Rotation);
        return;
    }
    // The comparison is with the camera's actual mode, so a mode set on the camera by another
    // route is replaced by the pawn's request on the next call.
    if (Target->CameraMode != Camera->CamMode)
    {
        Camera->SwitchMode(Target->CameraMode);
        Target->CameraModeApplied = Target->CameraMode;
    }
    // Style 0 means first person; other styles use the modes of Update.
    if (Target->CameraStyle != 0)
        Camera->Update(bUpdate, Location, Rotation);
    else if (Target->Health > 0)
        Camera->UpdateFirstPersonCamera(Location, Rotation);
    else
    {
        // Reached only when Target is another pawn, since the controller's own pawn has health
        // left here. The view leaves first person and Update runs in the same call, so this frame
        // already has a third-person view.
        Camera->bBoneCamera = 0;
        Target->LeaveFirstPersonView();
        SetPawnCameraMode(Target, CamMode::Dead, false);
        Camera->Update(bUpdate, Location, Rotation);
    }
}
} // namespace

void CalcPlayerView(APlayerController* Controller, AActor*& ViewActor, FVector& Location, FRotator& Rotation,
                    bool bUpdate)
{
    if (!Controller)
        return;
    APlayerCam* Camera = PlayerCameraOf(Controller);
    if (MenuSuspendsGameView())
    {
        // Only the yaw of the last view survives. The zeros go into the record itself, while a
        // debug camera's result below reaches the caller but is not recorded.
        Controller->LastCameraRotation.Pitch = 0;
        Controller->LastCameraRotation.Roll = 0;
        Location = Controller->LastCameraLocation;
        Rotation = Controller->LastCameraRotation;
        ViewActor = Controller->ViewTarget;
        RunDebugCamera(Camera, Location, Rotation);
        Controller->NoteChange();
        return;
    }
    if (!IsUsable(Controller->ViewTarget))
    {
        // The controller itself is the last resort, so there is a target even without a pawn.
        AActor* NewTarget = IsUsable(Controller->Pawn) ? static_cast<AActor*>(Controller->Pawn) : Controller;
        if (FControllerServices* Services = GEngineServices.Controllers)
            Services->ChangeViewTarget(Controller, NewTarget);
        else
            Controller->ViewTarget = NewTarget;
    }
    // Read back from the controller because the service, not this function, sets the target.
    ViewActor = Controller->ViewTarget;
    // This is the final location for a target that is neither a pawn nor a remote camera; the
    // rotation then stays as the caller passed it.
    if (ViewActor)
        Location = ViewActor->msPosition.Location;
    auto* TargetPawn = Cast<APawn>(ViewActor);
    auto* Remote = Cast<ARemoteCam>(ViewActor);
    if (Controller->Pawn && Camera && TargetPawn)
        FollowPawn(Controller, Camera, TargetPawn, Location, Rotation, bUpdate);
    else if (Camera && Remote)
    {
        if (!Remote->bKeepPawnView && Controller->Pawn)
            Controller->Pawn->LeaveFirstPersonView();
        CalcRemoteCamView(Controller, Remote, Location, Rotation);
    }
    // Runs before the view is recorded, so later readers see the debug view too.
    RunDebugCamera(Camera, Location, Rotation);
    Controller->LastCameraLocation = Location;
    Controller->LastCameraRotation = Rotation;
    Controller->NoteChange();
}

void GetPlayerViewPoint(const APlayerController* Controller, AActor*& ViewActor, FVector& Location,
                        FRotator& Rotation)
{
    if (!Controller)
        return;
    // The offsets are added to the outputs and not to the record, so repeated calls do not
    // accumulate them.
    Location = Controller->LastCameraLocation + Controller->ViewLocationOffset;
    Rotation = Controller->LastCameraRotation + Controller->ViewRotationOffset;
    ViewActor = Controller->ViewTarget;
}
