#include "controller/player/RemoteCameras.h"

#include "engine/EngineServices.h"
#include "engine/actor/Actor.h"
#include "engine/actor/ControllerRecords.h"
#include "engine/actor/ScriptMembers.h"
#include "game/camera/RemoteCam.h"
#include "object/objects/NativeTables.h"
#include "object/script/NativeParams.h"
#include "object/script/ScriptEvents.h"

namespace RemoteCameras
{
namespace
{
// The camera's operations belong to the remote camera class; any other
// object named as a camera has none.
ARemoteCam* CameraOf(UObject* Camera)
{
    return Cast<ARemoteCam>(Camera);
}

void SetRemoteCamera(APlayerController* P, UObject* Camera)
{
    if (UObject** Slot = ScriptMembers::ObjectMember(P, u"m_RemoteCamera"))
        *Slot = Camera;
}

void ChangeViewTarget(APlayerController* P, AActor* Target)
{
    if (GEngineServices.Controllers)
        GEngineServices.Controllers->ChangeViewTarget(P, Target);
}

// Back to the pawn, or to the controller itself without one.
void ViewOwnPawn(APlayerController* P)
{
    ChangeViewTarget(P, P->Pawn ? static_cast<AActor*>(P->Pawn) : static_cast<AActor*>(P));
}

APlayerController* PlayerOf(UObject* Object)
{
    return Cast<APlayerController>(Object);
}

// ----------------------------------------------------------------------------
// Natives. The server's camera natives take the camera first and do nothing
// without it.

void execServerStartRemoteCamView(UObject* Object, void* Params, void*, uint32_t* Bits)
{
    FNativeParams Args(Params, Bits);
    UObject* Camera = Args.Get<UObject*>();
    if (APlayerController* P = PlayerOf(Object))
        ServerStartRemoteCamView(P, Camera);
}

void execServerStopRemoteCamView(UObject* Object, void* Params, void*, uint32_t* Bits)
{
    FNativeParams Args(Params, Bits);
    UObject* Camera = Args.Get<UObject*>();
    if (APlayerController* P = PlayerOf(Object))
        ServerStopRemoteCamView(P, Camera);
}

void execClientStartRemoteCamView(UObject* Object, void* Params, void*, uint32_t* Bits)
{
    FNativeParams Args(Params, Bits);
    UObject* Camera = Args.Get<UObject*>();
    const bool bSmooth = Args.GetBool();
    if (APlayerController* P = PlayerOf(Object))
        ClientStartRemoteCamView(P, Camera, bSmooth);
}

void execClientStopRemoteCamView(UObject* Object, void*, void*, uint32_t*)
{
    if (APlayerController* P = PlayerOf(Object))
        ClientStopRemoteCamView(P);
}

void execserverStickyCamUpdateRotation(UObject* Object, void* Params, void*, uint32_t* Bits)
{
    FNativeParams Args(Params, Bits);
    UObject* Camera = Args.Get<UObject*>();
    const int32_t Pitch = Args.Get<int32_t>();
    const int32_t Yaw = Args.Get<int32_t>();
    const int32_t FieldOfView = Args.Get<int32_t>();
    if (ARemoteCam* Cam = CameraOf(Camera); Cam && PlayerOf(Object))
        Cam->UpdateRotation(Pitch, Yaw, FieldOfView);
}

void execserverRemoteCamUpdate(UObject* Object, void* Params, void*, uint32_t* Bits)
{
    FNativeParams Args(Params, Bits);
    UObject* Camera = Args.Get<UObject*>();
    float Values[6];
    for (float& Value : Values)
        Value = Args.Get<float>();
    if (ARemoteCam* Cam = CameraOf(Camera); Cam && PlayerOf(Object))
        Cam->RemoteCamUpdate(Values[0], Values[1], Values[2], Values[3], Values[4], Values[5]);
}

template <int32_t (ARemoteCam::*Operation)(AController*)>
void execCameraWithViewer(UObject* Object, void* Params, void*, uint32_t* Bits)
{
    FNativeParams Args(Params, Bits);
    ARemoteCam* Cam = CameraOf(Args.Get<UObject*>());
    if (APlayerController* P = PlayerOf(Object); P && Cam)
        (Cam->*Operation)(P);
}

const FNativeFunctionRow NativeRows[] = {
    {3002, &execServerStartRemoteCamView, u"APlayerController", u"execServerStartRemoteCamView"},
    {3003, &execServerStopRemoteCamView, u"APlayerController", u"execServerStopRemoteCamView"},
    {2220, &execClientStartRemoteCamView, u"APlayerController", u"execClientStartRemoteCamView"},
    {2221, &execClientStopRemoteCamView, u"APlayerController", u"execClientStopRemoteCamView"},
    {2104, &execserverStickyCamUpdateRotation, u"APlayerController", u"execserverStickyCamUpdateRotation"},
    {2241, &execserverRemoteCamUpdate, u"APlayerController", u"execserverRemoteCamUpdate"},
    {2106, &execCameraWithViewer<&ARemoteCam::NextCam>, u"APlayerController", u"execserverStickyCamNextCam"},
    {2107, &execCameraWithViewer<&ARemoteCam::PrevCam>, u"APlayerController", u"execserverStickyCamPrevCam"},
    {2243, &execCameraWithViewer<&ARemoteCam::UseGas>, u"APlayerController", u"execserverStickyCamGaz"},
    {3008, &execCameraWithViewer<&ARemoteCam::ShareView>, u"APlayerController", u"execserverStickyCamSharedView"},
};
} // namespace

void StopClientView(APlayerController* P)
{
    UObject* Camera = RemoteCameraOf(P);
    if (!Camera)
        return;
    FScriptEventCall Call(P, FName(u"ClientStopRemoteCamView"));
    if (Call.IsFound())
        Call.Add(FScriptEventValue(Camera)).Call();
    else
        ClientStopRemoteCamView(P);
}

bool KeepsRemoteCameraMember(APlayerController* P)
{
    return ScriptMembers::ObjectMember(P, u"m_RemoteCamera") != nullptr;
}

UObject* RemoteCameraOf(APlayerController* P)
{
    if (UObject** Slot = ScriptMembers::ObjectMember(P, u"m_RemoteCamera"))
        return *Slot;
    // A controller class without the member keeps no separate record: the
    // start of a view makes the camera its view target and the stop gives
    // the view back, so a remote camera in that place is the one viewed.
    if (auto* Cam = P ? CameraOf(P->ViewTarget) : nullptr; Cam && !Cam->IsBeingDeleted())
        return Cam;
    return nullptr;
}

void ServerStartRemoteCamView(APlayerController* P, UObject* Camera)
{
    if (!P || !Camera)
        return;
    SetRemoteCamera(P, Camera);
    ChangeViewTarget(P, Cast<AActor>(Camera));
    if (ARemoteCam* Cam = CameraOf(Camera))
        Cam->OnServerStartView(P);
}

void ServerStopRemoteCamView(APlayerController* P, UObject* Camera)
{
    if (!P || !Camera)
        return;
    // A client's stop of a camera the server has already moved the viewer
    // away from (a camera cycle) arrives after the new view began: it must
    // neither end the new view nor end the old camera a second time.
    if (UObject* Current = RemoteCameraOf(P); Current && Current != Camera)
        return;
    SetRemoteCamera(P, nullptr);
    ViewOwnPawn(P);
    if (ARemoteCam* Cam = CameraOf(Camera))
        Cam->OnServerStopView(P);
}

void ClientStartRemoteCamView(APlayerController* P, UObject* Camera, bool bSmooth)
{
    if (!P || !Camera)
        return;
    SetRemoteCamera(P, Camera);
    ChangeViewTarget(P, Cast<AActor>(Camera));
    ARemoteCam* Cam = CameraOf(Camera);
    if (!Cam)
        return;
    if (bSmooth)
        Cam->StartSmoothMoveFromPawn();
    Cam->OnLocalViewStart();
    Cam->OnClientStartView(P);
}

void ClientStopRemoteCamView(APlayerController* P)
{
    UObject* Camera = P ? RemoteCameraOf(P) : nullptr;
    if (!Camera)
        return;
    P->DesiredFOV = P->DefaultFOV;
    ARemoteCam* Cam = CameraOf(Camera);
    if (Cam)
    {
        Cam->OnLocalViewStop();
        Cam->OnClientStopView(P);
    }
    // The server ends its side of the view; where the script declares no
    // remote call the authority ends it here.
    FScriptEventCall Tell(P, FName(u"ServerStopRemoteCamView"));
    if (Tell.IsFound())
        Tell.Add(FScriptEventValue(Camera)).Call();
    else if (Cam && P->msNetwork.Role == ROLE_Authority)
        Cam->OnServerStopView(P);
    SetRemoteCamera(P, nullptr);
    ViewOwnPawn(P);
}

void NotifyRemoteCamera(APlayerController* P)
{
    if (ARemoteCam* Cam = P ? CameraOf(RemoteCameraOf(P)) : nullptr)
        Cam->OnViewerDisturbed(P);
}

const FNativeFunctionRow* GetNativeRows(int32_t& Count)
{
    Count = int32_t(sizeof(NativeRows) / sizeof(NativeRows[0]));
    return NativeRows;
}
} // namespace RemoteCameras
