#pragma once
// The remote camera base (package Engine, "RemoteCam"): every camera a
// player can look through instead of his pawn (sticky cameras, the kill
// camera, drones, binoculars). A player controller views through one by
// making it its view target; the controller's remote-camera calls then
// reach the camera's operations below, whose base forms do little. The
// view through the camera, with its fly-in at the start, is
// CalcRemoteCamView.

#include "engine/actor/PlayerInteractions.h"
#include "object/objects/NativeTables.h"

#include <cstdint>

class AController;
class AHUD;
class UViewport;
class APlayerController;

class ARemoteCam : public APlayerInteractions
{
    MG_DECLARE_CLASS(ARemoteCam, APlayerInteractions, u"RemoteCam")

public:
    ARemoteCam() = default;
    // The replicated CurrentUser for the network.
    static void StaticConstructor(UObject* DefaultObject);
    void SerializeContents(FSerializer& Ar) override;
    int32_t* BuildReplicationList(const uint8_t* Recent, int32_t* Cursor, FRepReferenceContext* Context) override;
    int32_t ClearDestroyedNativeReferences() override;

    // The script native: initialRotation freezes the rotation it appeared with.
    virtual void RemoteCamPostNetBeginPlay();

    // The camera's operations, in slot order.
    virtual void RemoteCamHook() {}
    virtual int32_t ProcessViewerInput(AController*) { return 0; }
    virtual void SetViewRotation2(int32_t Pitch, int32_t Yaw);
    virtual void UpdateRotation(int32_t Pitch, int32_t Yaw, int32_t Value);
    virtual void SetViewRotation3(int32_t Pitch, int32_t Yaw, int32_t Roll);
    virtual void RemoteCamUpdate(float, float, float, float, float, float) {}
    virtual int32_t OnServerStartView(AController*) { return 0; }
    virtual int32_t OnServerStopView(AController*) { return 0; }
    virtual int32_t OnClientStopView(AController*) { return 0; }
    virtual int32_t OnClientStartView(AController*) { return 0; }
    virtual int32_t NextCam(AController*) { return 0; }
    virtual int32_t PrevCam(AController*) { return 0; }
    virtual int32_t UseGas(AController*) { return 0; }
    virtual int32_t ShareView(AController*) { return 0; }
    virtual void OnLocalViewStart();
    virtual void OnLocalViewStop();
    virtual void StartSmoothMove(const FVector& Location);
    virtual void StartSmoothMoveFromPawn();
    virtual void OnViewInterrupted(AController*) { CurrentUser = nullptr; }
    virtual void OnViewerDisturbed(AController*) { CurrentUser = nullptr; }

    UObject* CurrentUser = nullptr; // replicated
    uint8_t bAddRotationOffset = 0;
    FRotator RotationOffset;
    FRotator initialRotation; // replicated
    uint8_t bAddLocationOffset = 0;
    uint8_t bOffsetFromInitialRotation = 0;
    FVector LocationOffset;
    int32_t ViewState = 0;
    uint8_t SavedHUDMode = 0;
    uint8_t bSmoothMove = 0;
    float SmoothMoveTime = 0.0f;
    float SmoothMoveSpeed = 0.0f;
    FVector SmoothMovePosition;
    int32_t FieldOfView = 0;
    uint8_t bBlockControl = 0; // replicated
    uint8_t bKeepPawnView = 0;
};

// The local player's HUD (through the engine's current viewport, else the
// client's first), or null without a viewport.
AHUD* LocalPlayerHud();
// The client's first viewport, or null without a client or viewport.
UViewport* FirstClientViewport();
// Switches screen effect Effect of the HUD on or off (through the HUD
// services, or on the HUD's own word without them); nothing without a HUD.
void SetHudScreenEffect(AHUD* Hud, int32_t Effect, bool bOn);

// The controller's view while its view target is the remote camera.
void CalcRemoteCamView(APlayerController* Controller, ARemoteCam* Camera, FVector& Location, FRotator& Rotation);

const FNativeFunctionRow* GetRemoteCamNativeRows(int32_t& Count);
