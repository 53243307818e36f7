#pragma once
// Looking through remote and sticky cameras: the player controller's
// natives that start and stop a camera view on the server and on the owning
// client and hand the viewer's input to the camera.
//
// Each camera call is the remote camera's own operation; an object that is
// not a remote camera is still recorded and viewed but has no operations.

#include <cstdint>

class AActor;
class AController;
class APlayerController;
class UObject;
struct FNativeFunctionRow;

namespace RemoteCameras
{
// The camera the controller looks through (m_RemoteCamera; without that
// member, its view target when that is a remote camera), or null.
UObject* RemoteCameraOf(APlayerController* P);
// Ends the view of the camera the controller looks through, if any: through
// the controller's script call where its class has one, else natively.
void StopClientView(APlayerController* P);
// Whether the controller's class keeps the camera in an m_RemoteCamera member.
bool KeepsRemoteCameraMember(APlayerController* P);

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
