// Piloting a drone: the remote-camera operations through which the pilot's
// controller starts and stops looking through the drone, steers it each
// frame from its input, and hands the drone's placement to the server.

#include "game/gadgets/Drone.h"

#include "controller/core/StateMachine.h"
#include "controller/player/InputBytes.h"
#include "controller/player/RemoteCameras.h"
#include "core/math/Coords.h"
#include "engine/EngineSubsystems.h"
#include "engine/actor/ControllerRecords.h"
#include "engine/actor/InfoActors.h"
#include "engine/actor/ScriptMembers.h"
#include "engine/level/Level.h"
#include "engine/level/LevelActorLists.h"
#include "game/camera/PlayerCam.h"
#include "game/devices/BreakableWindow.h"
#include "game/gadgets/GadgetContext.h"
#include "object/script/ScriptEvents.h"
#include "pawn/core/PawnEvents.h"

#include <cmath>

namespace
{
// How far beyond its box the server's drone touches a window pane.
constexpr float DroneTouchSkin = 4.0f;
// A pane's half sizes in its own frame (thickness, width, height) when
// its window has no collision cylinder of its own.
constexpr float PaneHalfThickness = 4.0f;
constexpr float PaneHalfSize = 48.0f;
// The player controller's script member that records the drone it pilots.
constexpr const char16_t* ControllerPilotedDroneMember = u"PilotedDrone";
// The pawn's action as its player takes the drone's controls.
constexpr int32_t ActionStartPilot = 274;
// The player camera's mode while it looks through a drone.
constexpr uint8_t DroneCameraMode = 3;
// While the drone is the view: the player camera's parameter set that
// follows it, the HUD's screen effect and the first viewport's view factor.
constexpr int32_t DroneTargetSet = 22;
constexpr int32_t DroneScreenEffect = 3;
constexpr float DroneViewFactor = 1.8f;

bool IsPilotState(AController* Controller)
{
    return IsActorInState(Controller, u"DronePilot");
}

// Whether a drone's box (grown by the touch skin) centred at At meets the
// window's pane: its collision cylinder, or a thin upright pane facing
// along its rotation.
bool DroneTouchesPane(const FVector& At, const ABreakableWindow& Window)
{
    const float Reach = DroneDemoHalfSize + DroneTouchSkin;
    const FVector Offset = At - Window.msPosition.Location;
    const float Radius = Window.GetCollisionRadius();
    const float Height = Window.GetCollisionHeight();
    if (Radius > 0.0f && Height > 0.0f)
        return Offset.X * Offset.X + Offset.Y * Offset.Y <= (Radius + Reach) * (Radius + Reach) &&
               std::fabs(Offset.Z) <= Height + Reach;
    const FCoords Frame = UnitCoords.RotatedBy(Window.msPosition.Rotation);
    return std::fabs(Offset | Frame.XAxis) <= PaneHalfThickness + Reach &&
           std::fabs(Offset | Frame.YAxis) <= PaneHalfSize + Reach && std::fabs(Offset | Frame.ZAxis) <= PaneHalfSize + Reach;
}

void RecordPilotedDrone(APlayerController* Player, ADrone* Drone)
{
    if (UObject** Slot = ScriptMembers::ObjectMember(Player, ControllerPilotedDroneMember))
        *Slot = Drone;
}

void ResetPlayerCamera(APlayerController* Player)
{
    if (APlayerCam* Camera = PlayerCameraOf(Player))
        Camera->CamFlags |= CamFlag::Reset;
}

// Tells the controller's own machine that the drone's view is over; where
// no remote call is declared the view ends here.
void SendClientStopView(APlayerController* Player, ADrone* Drone)
{
    FScriptEventCall Call(Player, FName(u"ClientStopRemoteCamView", FNAME_Add));
    if (Call.IsFound())
        Call.Add(FScriptEventValue(static_cast<UObject*>(Drone))).Call();
    else
        RemoteCameras::ClientStopRemoteCamView(Player);
}
} // namespace

FDroneInput DroneInputOf(const APlayerController* Pilot)
{
    FDroneInput Input;
    if (!Pilot)
        return Input;
    const bool bSpy = Pilot->IsSpy == 1;
    Input.Forward = Pilot->InputForward;
    Input.Strafe = Pilot->InputStrafe;
    Input.Turn = Pilot->LookX;
    Input.Look = Pilot->LookY;
    Input.bUp = SideByte(Pilot->InputBytes, PIB_SpyUp, bSpy) != 0;
    Input.bDown = SideByte(Pilot->InputBytes, PIB_SpyDown, bSpy) != 0;
    Input.bCancel = Pilot->InputBytes[PIB_ButtonSecondary] != 0;
    Input.bDetonate = Pilot->InputBytes[PIB_FireByte] != 0;
    return Input;
}

ADrone* PilotedDroneOf(APlayerController* Player)
{
    UObject** Slot = ScriptMembers::ObjectMember(Player, ControllerPilotedDroneMember);
    return Slot ? Cast<ADrone>(*Slot) : nullptr;
}

int32_t ADrone::ProcessViewerInput(AController* Viewer)
{
    auto* Pilot = Cast<APlayerController>(Viewer);
    UpdateCameraLocation();
    // Only the pilot steers; another viewer only looks.
    if (!Pilot || IsBeingDeleted() || !CurrentUser || CurrentUser != Pilot->PlayerReplicationInfo)
        return 0;
    ControlUpdate(Pilot, DroneInputOf(Pilot));
    return 0;
}

void ADrone::RemoteCamUpdate(float X, float Y, float Z, float Pitch, float Yaw, float Roll)
{
    msPosition.Rotation = FRotator(int32_t(Pitch), int32_t(Yaw), int32_t(Roll));
    const FVector Target(X, Y, Z);
    if (msNetwork.Role == ROLE_Authority)
        BreakWindowsOnTheWay(msPosition.Location, Target);
    if (OwningLevel)
        OwningLevel->TeleportActor(this, Target, false, true, false);
    else
        msPosition.Location = Target;
    UpdateCameraLocation();
}

int32_t ADrone::BreakWindowsOnTheWay(const FVector& From, const FVector& To)
{
    if (!OwningLevel || IsBeingDeleted() || (To - From).SizeSquared() < 1e-4f)
        return 0;
    int32_t Broken = 0;
    for (AActor* Actor : OwningLevel->Actors[ActorList_All].Actors)
        if (auto* Window = Cast<ABreakableWindow>(Actor);
            Window && !Window->IsBeingDeleted() && Window->IsValidDeviceTarget() && DroneTouchesPane(To, *Window))
        {
            // The pane flies off along the drone's move.
            Window->ReplicateInteractionTable(To - From);
            ++Broken;
        }
    return Broken;
}

int32_t ADrone::OnServerStopView(AController*)
{
    CurrentUser = nullptr;
    fDetonateStartTime = 0.0f;
    EndDroneControl();
    if (OwningLevel && !IsBeingDeleted())
        OwningLevel->DestroyLevelActor(this);
    return 0;
}

int32_t ADrone::OnClientStartView(AController* Viewer)
{
    auto* Player = Cast<APlayerController>(Viewer);
    if (!Player)
        return 0;
    if (const uint8_t* Lock = ByteMemberOf(Player, ControllerGadgetLockMember); Lock && *Lock)
        return 0;
    Player->PlayerControllerFlags &= ~PCF_AimAllowed;
    ResetPlayerCamera(Player);
    APlayerController* Local = LocalPlayerOfLevel(this);
    if (!Local)
        return 0;
    if (Player->msNetwork.RemoteRole != ROLE_AutonomousProxy)
    {
        if (Player->Pawn)
            PawnEvents::ChangeAction(Player->Pawn, ActionStartPilot, false);
        if (!IsPilotState(Player))
            SendChangeState(Player, u"DronePilot");
    }
    if (Player == Local)
        RecordPilotedDrone(Local, this);
    return 0;
}

int32_t ADrone::OnClientStopView(AController* Viewer)
{
    auto* Player = Cast<APlayerController>(Viewer);
    if (!Player)
        return 0;
    if (PilotedDroneOf(Player) == this)
        RecordPilotedDrone(Player, nullptr);
    Player->PlayerControllerFlags |= PCF_AimAllowed;
    ResetPlayerCamera(Player);
    SetSignalDisplay(0);
    // Leaving the state stops the view again: the view is already gone from
    // the controller by then, so that stop finds nothing to end. (A
    // controller without the member still has the drone as its view target
    // until this stop is over: that second stop ends here.)
    if (IsPilotState(Player) && Player->Pawn && !bClientViewStopping)
    {
        if (UObject** Viewed = ScriptMembers::ObjectMember(Player, u"m_RemoteCamera"); Viewed && *Viewed == this)
            *Viewed = nullptr;
        bClientViewStopping = 1;
        SendChangeState(Player, u"MercWalking");
        bClientViewStopping = 0;
    }
    return 0;
}

void ADrone::OnLocalViewStart()
{
    ARemoteCam::OnLocalViewStart();
    if (APlayerCam* Camera = PlayerCameraOf(LocalPlayerOfLevel(this)))
    {
        Camera->CamParams[DroneTargetSet].Target = this;
        SavedCameraMode = Camera->CamMode;
        Camera->SwitchMode(DroneCameraMode);
        Camera->CamFlags |= CamFlag::Reset;
    }
    if (!bNoSignalLimit)
        SetHudScreenEffect(LocalPlayerHud(), DroneScreenEffect, true);
    if (UViewport* Viewport = FirstClientViewport(); Viewport && !(Viewport->ViewLocks & ViewLock_ViewFactor))
    {
        if (!bViewFactorWidened)
            SavedViewFactor = Viewport->ViewFactor;
        Viewport->ViewFactor = DroneViewFactor;
        bViewFactorWidened = 1;
    }
}

void ADrone::OnLocalViewStop()
{
    ARemoteCam::OnLocalViewStop();
    SetHudScreenEffect(LocalPlayerHud(), DroneScreenEffect, false);
    if (APlayerCam* Camera = PlayerCameraOf(LocalPlayerOfLevel(this)))
    {
        Camera->SwitchMode(SavedCameraMode);
        // The set follows no drone that is no longer the view.
        if (Camera->CamParams[DroneTargetSet].Target == this)
            Camera->CamParams[DroneTargetSet].Target = nullptr;
    }
    // The widened view is the drone's alone: the player's own view gets its
    // factor back (unless the viewport was locked meanwhile).
    if (UViewport* Viewport = FirstClientViewport(); bViewFactorWidened && Viewport)
    {
        if (!(Viewport->ViewLocks & ViewLock_ViewFactor))
            Viewport->ViewFactor = SavedViewFactor;
    }
    bViewFactorWidened = 0;
    SetSignalDisplay(0);
}

void ADrone::OnViewerDisturbed(AController* Viewer)
{
    CurrentUser = nullptr;
    if (auto* Player = Cast<APlayerController>(Viewer); Player && !IsBeingDeleted())
        SendClientStopView(Player, this);
}

void ADrone::UpdateCameraLocation()
{
    const FCoords Frame = UnitCoords.RotatedBy(msPosition.Rotation);
    CameraLocation = msPosition.Location + Frame.XAxis * CameraOffset.X + Frame.YAxis * CameraOffset.Y +
                     Frame.ZAxis * CameraOffset.Z;
}
