#pragma once
// The binoculars: an inventory item that lets its player look through a
// zoomable remote camera fixed to his pawn's head. Using them puts the
// controller into its binocular state, switches the view to the camera and
// lets the player step the field of view through three stops, each with its
// depth-of-field lock; leaving returns the view, the state and the gun.

#include "game/camera/RemoteCam.h"
#include "game/weapons/Weapon.h"

#include <cstdint>
#include <vector>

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
    virtual void StartView(APlayerController* Controller);
    virtual void LeaveView(APlayerController* Controller);
    // The zoom the binocular HUD shows (0 to 1).
    virtual float HudZoomLevel() const { return 0.0f; }
    // The zoom: the pilot's buttons step the field of view.
    int32_t ProcessViewerInput(AController* Controller) override;
    int32_t OnClientStopView(AController* Controller) override;
    void OnViewInterrupted(AController* Controller) override;
    void OnLocalViewStart() override;
    void OnLocalViewStop() override;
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
    // What the spy camera sees: bit 0 a living mercenary in sight; the
    // distance to what it looks at; the pawn whose voice is played here.
    uint32_t TargetFlags = 0;
    float TargetDistance = 0.0f;
    APawn* EavesdropPawn = nullptr;

protected:
    ABinocular* Item() const;
    // How far the wide stop is zoomed towards the narrow one (0 wide, 1 narrow).
    float ZoomFraction() const;
    // Listens to a living target: the voice of an earlier one stops first.
    void Eavesdrop(APawn* Target);
    void StopEavesdropping();
    // The HUD mode of the local player while looking through the camera.
    virtual int32_t ViewHudMode() const { return 0; }

private:
    // One zoom stop in (bIn) or out; false at the end stop.
    bool StepZoom(bool bIn);
    // Stops the camera view for the controller (the camera leaves its view target).
    void StopViewFor(APlayerController* Controller);
    bool bLeaving = false;
};

inline constexpr uint32_t BinocularTarget_InSight = 0x1;
// The spy camera's sight reach, and the distance it reads for the sky.
inline constexpr float SpySightReach = 15000.0f;
inline constexpr float SkyTargetDistance = 100000.0f;
// The HUD modes of the two binoculars.
inline constexpr int32_t HudMode_SpyBinocular = 8;
inline constexpr int32_t HudMode_MercBinocular = 9;

// The mercenary's scope: the view sits on his gun's muzzle, the controller's
// view is turned by a fixed offset while it lasts, and a spy in the aim is
// listened to.
class ABinocularMercRemoteCam : public ABinocularRemoteCam
{
    MG_DECLARE_CLASS(ABinocularMercRemoteCam, ABinocularRemoteCam, u"BinocularMercRemoteCam")

public:
    ABinocularMercRemoteCam() = default;
    static void StaticConstructor(UObject* DefaultObject);

    int32_t TickActor(float DeltaSeconds, int32_t TickType) override;
    void StartView(APlayerController* Controller) override;
    void LeaveView(APlayerController* Controller) override;
    float HudZoomLevel() const override;

    float ScopeStartValue = 0.0f;
    AActor* ScopeInventory = nullptr;
    AMGXWeapon* ScopeWeapon = nullptr;
    float ViewYawOffset = 0.0f;
    float ViewPitchOffset = 0.0f;

protected:
    int32_t ViewHudMode() const override { return HudMode_MercBinocular; }
};

// The spy's binoculars look from his head, measure the distance to what they
// look at and listen to a living mercenary in sight.
class ABinocularSpyRemoteCam : public ABinocularRemoteCam
{
    MG_DECLARE_CLASS(ABinocularSpyRemoteCam, ABinocularRemoteCam, u"BinocularSpyRemoteCam")

public:
    ABinocularSpyRemoteCam() = default;

    int32_t TickActor(float DeltaSeconds, int32_t TickType) override;
    void StartView(APlayerController* Controller) override;
    float HudZoomLevel() const override;

protected:
    int32_t ViewHudMode() const override { return HudMode_SpyBinocular; }
};

// The audio's voice listening, silent in this build: every start and stop is
// recorded by the name of the pawn whose voice it is.
struct FVoiceListenRecord
{
    FName Pawn;
    bool bStop = false;
};
void ListenToPawnVoice(APawn* Pawn, bool bStop);
std::vector<FVoiceListenRecord>& VoiceListenLog();

const FNativeFunctionRow* GetBinocularNativeRows(int32_t& Count);
