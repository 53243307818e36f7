#pragma once
// The binoculars: an inventory item that lets its player look through a
// zoomable remote camera fixed to his pawn's head. Using them puts the
// controller into its binocular state, switches the view to the camera and
// lets the player step the field of view through three stops, each with its
// depth-of-field lock; leaving returns the view, the state and the gun.

#include "game/camera/RemoteCam.h"
#include "game/weapons/Weapon.h"

#include <cstdint>

class ABinocularRemoteCam;
class APlayerController;

// ABinocular::BinocularFlags.
inline constexpr uint32_t BinocularFlag_StopRequested = 0x1;
// The controller's binocular button and zoom bytes, its binocular action
// bit, and the pawn's binocular-ready flag (script members).
inline constexpr const char16_t* ControllerBinocularButtonMember = u"bBinocularButton";
inline constexpr const char16_t* ControllerZoomInMember = u"bZoomIn";
inline constexpr const char16_t* ControllerZoomOutMember = u"bZoomOut";
inline constexpr const char16_t* ControllerBinocularActionMember = u"BinocularActionFlags";
inline constexpr uint32_t BinocularAction_ButtonSeen = 0x1000;
inline constexpr const char16_t* PawnBinocularReadyMember = u"bBinocularReady";
// Bit 0 of the gun's binocular flag word keeps a mercenary from his binoculars.
inline constexpr const char16_t* WeaponBinocularFlagsMember = u"BinocularFlags";

class ABinocular : public AInventoryItem
{
    MG_DECLARE_CLASS(ABinocular, AInventoryItem, u"Binocular")

public:
    ABinocular() = default;
    static void StaticConstructor(UObject* DefaultObject);

    // On the owning player's machine: the camera of the pawn's side.
    void InitItem() override;
    bool IsInBinocularState();
    bool CanStartBinocular();
    void StartBinocular();
    void StopBinocular();
    // The native's body: the camera goes with the binoculars.
    void BinocularDestroyed();

    // At full replication the server adds myRemoteCam.
    int32_t* BuildReplicationList(const uint8_t* Recent, int32_t* Cursor, FRepReferenceContext* Context) override;

    ABinocularRemoteCam* myRemoteCam = nullptr;
    float fBinocularFireInterval = 0.0f;
    uint32_t BinocularFlags = 0;

private:
    AMGXWeapon* CurrentWeapon() const;
    // The gun's fire interval back to its class's.
    void RestoreFireInterval();
};

class ABinocularRemoteCam : public ARemoteCam
{
    MG_DECLARE_CLASS(ABinocularRemoteCam, ARemoteCam, u"BinocularRemoteCam")

public:
    ABinocularRemoteCam() = default;
    static void StaticConstructor(UObject* DefaultObject);

    // The owner pawn and player of the binoculars that own the camera.
    void InitCamera(ABinocular* Binocular);
    // The view through the camera begins or ends for the controller.
    void StartView(APlayerController* Controller);
    void LeaveView(APlayerController* Controller);
    // The zoom: the pilot's buttons step the field of view.
    int32_t ProcessViewerInput(AController* Controller) override;
    int32_t OnClientStopView(AController* Controller) override;
    void OnViewInterrupted(AController* Controller) override;
    void OnLocalViewStart() override;
    // Follows the owner's head and view while the binoculars are up.
    int32_t TickActor(float DeltaSeconds, int32_t TickType) override;
    int32_t* BuildReplicationList(const uint8_t* Recent, int32_t* Cursor, FRepReferenceContext* Context) override;

    APawn* OwnerPawn = nullptr;
    APlayerController* OwnerPlayerController = nullptr;
    UObject* ToggleSound = nullptr;
    UObject* ZoomSound = nullptr;
    UObject* ZoomEndSound = nullptr;
    float fFovNarrow = 0.0f;
    float fFovWide = 0.0f;
    float fFovMid = 0.0f;
    float fovReal = 0.0f;
    float fZoomPauseTime = 0.0f;
    float DofLockNear = 0.0f;
    int32_t DofLockFar = 0;
    uint8_t DofLockBlurA = 0;
    uint8_t DofLockBlurB = 0;
    int32_t DofLockTime = 0;
    float fDofUnlockTime = 0.0f;
    uint8_t ExitButtonAtStart = 0;
    uint8_t bZoomHeld = 0;

private:
    ABinocular* Item() const;
    // One zoom stop in (bIn) or out; false at the end stop.
    bool StepZoom(bool bIn);
    // Stops the camera view for the controller (the camera leaves its view target).
    void StopViewFor(APlayerController* Controller);
    bool bLeaving = false;
};

class ABinocularMercRemoteCam : public ABinocularRemoteCam
{
    MG_DECLARE_CLASS(ABinocularMercRemoteCam, ABinocularRemoteCam, u"BinocularMercRemoteCam")

public:
    ABinocularMercRemoteCam() = default;
};

class ABinocularSpyRemoteCam : public ABinocularRemoteCam
{
    MG_DECLARE_CLASS(ABinocularSpyRemoteCam, ABinocularRemoteCam, u"BinocularSpyRemoteCam")

public:
    ABinocularSpyRemoteCam() = default;
};

const FNativeFunctionRow* GetBinocularNativeRows(int32_t& Count);
