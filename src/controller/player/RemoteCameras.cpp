#include "controller/player/RemoteCameras.h"

#include "engine/EngineServices.h"
#include "engine/actor/Actor.h"
#include "engine/actor/ControllerRecords.h"
#include "engine/actor/ScriptMembers.h"
#include "object/objects/NativeTables.h"
#include "object/script/NativeParams.h"
#include "object/script/ScriptEvents.h"

namespace RemoteCameras
{
namespace
{
void RaiseOnCamera(UObject* Camera, const char16_t* Name)
{
    FScriptEventCall(Camera, FName(Name)).Call();
}

void RaiseOnCamera(UObject* Camera, const char16_t* Name, AController* Viewer)
{
    FScriptEventCall(Camera, FName(Name)).Add(FScriptEventValue(static_cast<UObject*>(Viewer))).Call();
}

// The cameras' operations until their native classes install their own:
// each is the camera's script event of the operation's name.
class FPendingRemoteCameras final : public FRemoteCameraOps
{
public:
    void UpdateRotation(UObject* Camera, int32_t Pitch, int32_t Yaw, int32_t FieldOfView) override
    {
        FScriptEventCall(Camera, FName(u"UpdateRotation"))
            .Add(FScriptEventValue(Pitch))
            .Add(FScriptEventValue(Yaw))
            .Add(FScriptEventValue(FieldOfView))
            .Call();
    }
    void RemoteCamUpdate(UObject* Camera, const float (&Values)[6]) override
    {
        FScriptEventCall Call(Camera, FName(u"RemoteCamUpdate"));
        for (float Value : Values)
            Call.Add(FScriptEventValue(Value));
        Call.Call();
    }
    void OnServerStartView(UObject* Camera, AController* V) override { RaiseOnCamera(Camera, u"OnServerStartView", V); }
    void OnServerStopView(UObject* Camera, AController* V) override { RaiseOnCamera(Camera, u"OnServerStopView", V); }
    void OnClientStopView(UObject* Camera, AController* V) override { RaiseOnCamera(Camera, u"OnClientStopView", V); }
    void OnClientStartView(UObject* Camera, AController* V) override { RaiseOnCamera(Camera, u"OnClientStartView", V); }
    void NextCam(UObject* Camera, AController* V) override { RaiseOnCamera(Camera, u"NextCam", V); }
    void PrevCam(UObject* Camera, AController* V) override { RaiseOnCamera(Camera, u"PrevCam", V); }
    void UseGas(UObject* Camera, AController* V) override { RaiseOnCamera(Camera, u"UseGas", V); }
    void ShareView(UObject* Camera, AController* V) override { RaiseOnCamera(Camera, u"ShareView", V); }
    void OnLocalViewStart(UObject* Camera) override { RaiseOnCamera(Camera, u"OnLocalViewStart"); }
    void OnLocalViewStop(UObject* Camera) override { RaiseOnCamera(Camera, u"OnLocalViewStop"); }
    void StartSmoothMoveFromPawn(UObject* Camera) override { RaiseOnCamera(Camera, u"StartSmoothMoveFromPawn"); }
    void OnViewerDisturbed(UObject* Camera, AController* V) override { RaiseOnCamera(Camera, u"OnViewerDisturbed", V); }
};

FPendingRemoteCameras PendingCameras;
FRemoteCameraOps* Installed = nullptr;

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
    if (Camera && PlayerOf(Object))
        CameraOps().UpdateRotation(Camera, Pitch, Yaw, FieldOfView);
}

void execserverRemoteCamUpdate(UObject* Object, void* Params, void*, uint32_t* Bits)
{
    FNativeParams Args(Params, Bits);
    UObject* Camera = Args.Get<UObject*>();
    float Values[6];
    for (float& Value : Values)
        Value = Args.Get<float>();
    if (Camera && PlayerOf(Object))
        CameraOps().RemoteCamUpdate(Camera, Values);
}

template <void (FRemoteCameraOps::*Operation)(UObject*, AController*)>
void execCameraWithViewer(UObject* Object, void* Params, void*, uint32_t* Bits)
{
    FNativeParams Args(Params, Bits);
    UObject* Camera = Args.Get<UObject*>();
    if (APlayerController* P = PlayerOf(Object); P && Camera)
        (CameraOps().*Operation)(Camera, P);
}

const FNativeFunctionRow NativeRows[] = {
    {3002, &execServerStartRemoteCamView, u"APlayerController", u"execServerStartRemoteCamView"},
    {3003, &execServerStopRemoteCamView, u"APlayerController", u"execServerStopRemoteCamView"},
    {2220, &execClientStartRemoteCamView, u"APlayerController", u"execClientStartRemoteCamView"},
    {2221, &execClientStopRemoteCamView, u"APlayerController", u"execClientStopRemoteCamView"},
    {2104, &execserverStickyCamUpdateRotation, u"APlayerController", u"execserverStickyCamUpdateRotation"},
    {2241, &execserverRemoteCamUpdate, u"APlayerController", u"execserverRemoteCamUpdate"},
    {2106, &execCameraWithViewer<&FRemoteCameraOps::NextCam>, u"APlayerController", u"execserverStickyCamNextCam"},
    {2107, &execCameraWithViewer<&FRemoteCameraOps::PrevCam>, u"APlayerController", u"execserverStickyCamPrevCam"},
    {2243, &execCameraWithViewer<&FRemoteCameraOps::UseGas>, u"APlayerController", u"execserverStickyCamGaz"},
    {3008, &execCameraWithViewer<&FRemoteCameraOps::ShareView>, u"APlayerController",
     u"execserverStickyCamSharedView"},
};
} // namespace

FRemoteCameraOps& CameraOps()
{
    return Installed ? *Installed : PendingCameras;
}

void SetCameraOps(FRemoteCameraOps* Ops)
{
    Installed = Ops;
}

UObject* RemoteCameraOf(APlayerController* P)
{
    UObject** Slot = ScriptMembers::ObjectMember(P, u"m_RemoteCamera");
    return Slot ? *Slot : nullptr;
}

void ServerStartRemoteCamView(APlayerController* P, UObject* Camera)
{
    if (!P || !Camera)
        return;
    SetRemoteCamera(P, Camera);
    ChangeViewTarget(P, Cast<AActor>(Camera));
    CameraOps().OnServerStartView(Camera, P);
}

void ServerStopRemoteCamView(APlayerController* P, UObject* Camera)
{
    if (!P || !Camera)
        return;
    SetRemoteCamera(P, nullptr);
    ViewOwnPawn(P);
    CameraOps().OnServerStopView(Camera, P);
}

void ClientStartRemoteCamView(APlayerController* P, UObject* Camera, bool bSmooth)
{
    if (!P || !Camera)
        return;
    SetRemoteCamera(P, Camera);
    ChangeViewTarget(P, Cast<AActor>(Camera));
    if (bSmooth)
        CameraOps().StartSmoothMoveFromPawn(Camera);
    CameraOps().OnLocalViewStart(Camera);
    CameraOps().OnClientStartView(Camera, P);
}

void ClientStopRemoteCamView(APlayerController* P)
{
    UObject* Camera = P ? RemoteCameraOf(P) : nullptr;
    if (!Camera)
        return;
    P->DesiredFOV = P->DefaultFOV;
    CameraOps().OnLocalViewStop(Camera);
    CameraOps().OnClientStopView(Camera, P);
    // The server ends its side of the view; where the script declares no
    // remote call the authority ends it here.
    FScriptEventCall Tell(P, FName(u"ServerStopRemoteCamView"));
    if (Tell.IsFound())
        Tell.Add(FScriptEventValue(Camera)).Call();
    else if (P->msNetwork.Role == ROLE_Authority)
        CameraOps().OnServerStopView(Camera, P);
    SetRemoteCamera(P, nullptr);
    ViewOwnPawn(P);
}

void NotifyRemoteCamera(APlayerController* P)
{
    if (UObject* Camera = P ? RemoteCameraOf(P) : nullptr)
        CameraOps().OnViewerDisturbed(Camera, P);
}

const FNativeFunctionRow* GetNativeRows(int32_t& Count)
{
    Count = int32_t(sizeof(NativeRows) / sizeof(NativeRows[0]));
    return NativeRows;
}
} // namespace RemoteCameras
