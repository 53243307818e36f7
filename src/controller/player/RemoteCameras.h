#pragma once
// Looking through remote and sticky cameras: the player controller's
// natives that start and stop a camera view on the server and on the owning
// client and hand the viewer's input to the camera.
//
// The cameras are reached through FRemoteCameraOps, one operation per camera
// call. Until the cameras' native classes register their own, the pending
// implementation raises each operation as the camera's script event of the
// same name, so a camera class defined in script still answers.

#include <cstdint>

class AActor;
class AController;
class APlayerController;
class UObject;
struct FNativeFunctionRow;

namespace RemoteCameras
{
class FRemoteCameraOps
{
public:
    virtual void UpdateRotation(UObject* Camera, int32_t Pitch, int32_t Yaw, int32_t FieldOfView) = 0;
    virtual void RemoteCamUpdate(UObject* Camera, const float (&Values)[6]) = 0;
    virtual void OnServerStartView(UObject* Camera, AController* Viewer) = 0;
    virtual void OnServerStopView(UObject* Camera, AController* Viewer) = 0;
    virtual void OnClientStopView(UObject* Camera, AController* Viewer) = 0;
    virtual void OnClientStartView(UObject* Camera, AController* Viewer) = 0;
    virtual void NextCam(UObject* Camera, AController* Viewer) = 0;
    virtual void PrevCam(UObject* Camera, AController* Viewer) = 0;
    virtual void UseGas(UObject* Camera, AController* Viewer) = 0;
    virtual void ShareView(UObject* Camera, AController* Viewer) = 0;
    virtual void OnLocalViewStart(UObject* Camera) = 0;
    virtual void OnLocalViewStop(UObject* Camera) = 0;
    virtual void StartSmoothMoveFromPawn(UObject* Camera) = 0;
    virtual void OnViewerDisturbed(UObject* Camera, AController* Viewer) = 0;

protected:
    ~FRemoteCameraOps() = default;
};

// The installed operations (the pending ones when none is installed).
FRemoteCameraOps& CameraOps();
// Installs Ops; null goes back to the pending operations.
void SetCameraOps(FRemoteCameraOps* Ops);

// The camera the controller looks through (m_RemoteCamera), or null.
UObject* RemoteCameraOf(APlayerController* P);

// The server's side: the view target becomes the camera (and back to the
// pawn, or the controller without one, when the view stops).
void ServerStartRemoteCamView(APlayerController* P, UObject* Camera);
void ServerStopRemoteCamView(APlayerController* P, UObject* Camera);
// The owning client's side; bSmooth flies the view in from the pawn.
void ClientStartRemoteCamView(APlayerController* P, UObject* Camera, bool bSmooth);
// Ends the client's camera view (nothing without one) and tells the server.
void ClientStopRemoteCamView(APlayerController* P);
// The viewer was hurt: the camera it looks through hears of it.
void NotifyRemoteCamera(APlayerController* P);

const FNativeFunctionRow* GetNativeRows(int32_t& Count);
} // namespace RemoteCameras
