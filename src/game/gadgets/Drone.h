#pragma once
// The drone launcher releases a small flying drone behind its owner, who
// then pilots it by forces on its physics body while he looks through its
// camera. The drone's signal weakens with the distance to the pilot's pawn
// and is lost beyond its range; repulsion boxes brake it and finally cut it
// off; it blasts after a detonation countdown or at any damage, and the
// server destroys it a while after nobody pilots it.

#include "game/camera/RemoteCam.h"
#include "game/gadgets/Grenade.h"
#include "game/weapons/Gadget.h"

#include <cstdint>

struct FCoords;

// ADrone::SignalState.
inline constexpr int32_t DroneSignal_Good = 1;
inline constexpr int32_t DroneSignal_Weak = 2;
inline constexpr int32_t DroneSignal_VeryWeak = 3;
inline constexpr int32_t DroneSignal_Repelled = 4;
// ADrone::DroneFlags.
inline constexpr uint32_t DroneFlag_CancelPressed = 0x1;
inline constexpr uint32_t DroneFlag_Flew300 = 0x2;
inline constexpr uint32_t DroneFlag_Flew180 = 0x4;
// The damage kind of a drone's blast.
inline constexpr int32_t DroneBlastKind = 3;
// A drone nobody pilots lasts this long on the server.
inline constexpr float DroneUnusedLifetime = 3.5f;
// Control updates further apart are skipped, not integrated.
inline constexpr float DroneMaxControlStep = 0.5f;
// The longest stay in a repulsion box before the control ends.
inline constexpr float DroneMaxRepelTime = 3.0f;
// The signal display's value while repelled.
inline constexpr uint8_t DroneSignalDisplayRepelled = 255;
// What the launcher and its drone start with when no game package gives
// their own defaults (the project's demo values): the launcher's charge and
// its button (the alternate charge button, whose release the inventory
// reports as the launch wants it), and a drone that flies a few metres a
// second, hears its pilot across the demo map and weighs nothing against
// gravity (its hover lift is then not needed).
inline constexpr int32_t DroneDemoCharges = 2;
inline constexpr uint8_t DroneDemoButtonMask = 0x80;
inline constexpr int32_t DroneDemoMoveForce = 20;
inline constexpr int32_t DroneDemoLiftForce = 8;
inline constexpr int32_t DroneDemoTurnTorque = 4;
inline constexpr float DroneDemoLinearDamping = 2.0f;
inline constexpr float DroneDemoAngularDamping = 4.0f;
inline constexpr int32_t DroneDemoSignalRange2 = 2000;
inline constexpr int32_t DroneDemoSignalRange3 = 3000;
inline constexpr int32_t DroneDemoMaxRange = 4000;
inline constexpr float DroneDemoDetonateDelay = 3.0f;
// The demo drone's body: a box this many units out from its centre.
inline constexpr float DroneDemoHalfSize = 10.0f;

// The pilot's input of one control update: forward and strafe axes, turn
// and look axes, the two lift buttons, cancel and detonate.
struct FDroneInput
{
    float Forward = 0.0f;
    float Strafe = 0.0f;
    float Turn = 0.0f;
    float Look = 0.0f;
    bool bUp = false;
    bool bDown = false;
    bool bCancel = false;
    bool bDetonate = false;
};

// The forces one control update applies (for the pilot's feedback and tests).
struct FDroneForces
{
    FVector Force;     // in the drone's own frame
    float Torque = 0.0f;
    bool bStrain = false;
};

class ADrone;

// ADroneRepulsionBox::RepulsionKind: when a box repels drones.
inline constexpr uint8_t Repulsion_Always = 0;
inline constexpr uint8_t Repulsion_WithoutSignalLimit = 1;
inline constexpr uint8_t Repulsion_WithSignalLimit = 2;

// A level volume that brakes the drones touching it and finally cuts their
// pilots off.
class ADroneRepulsionBox : public AActor
{
    MG_DECLARE_CLASS(ADroneRepulsionBox, AActor, u"DroneRepulsionBox")

public:
    ADroneRepulsionBox() = default;
    static void StaticConstructor(UObject* DefaultObject);

    // Whether the box repels a drone of the game's signal rule.
    bool Repels(bool bNoSignalLimit) const;

    uint8_t RepulsionKind = Repulsion_Always;
    float RepulsionStrength = 0.0f;
};

class ADroneLauncher : public AGadget
{
    MG_DECLARE_CLASS(ADroneLauncher, AGadget, u"DroneLauncher")

public:
    ADroneLauncher() = default;
    static void StaticConstructor(UObject* DefaultObject);

    bool AcceptsInput() override;
    // The owning client's request.
    int32_t OnButtonsReleased(uint8_t Released) override;
    void ResetCharge() override { Charge = MaxCharge; }

    // The server's launch for the controller; the drone launched, or none.
    ADrone* ServerUseDroneLauncher(AController* Controller);
    // A refused launch returns the pilot-to-be to walking.
    void ServerAnswerDroneLaunched(bool bLaunched);

    UClass* DroneClass = nullptr;
    UObject* FailSound = nullptr;

private:
    ADrone* Launch(AController* Controller);
    void Fail(AController* Controller);
};

class ADrone : public ARemoteCam
{
    MG_DECLARE_CLASS(ADrone, ARemoteCam, u"Drone")

public:
    ADrone() = default;
    static void StaticConstructor(UObject* DefaultObject);

    void* AsExplosiveInterface() override { return &BlastParams; }
    void* AsExplosiveInterfaceAlt() override { return &BlastParams; }
    int32_t TickActor(float DeltaSeconds, int32_t TickType) override;
    // The remote camera's list; then on the server the placement when it
    // changed to every connection but the pilot's (he flies it himself),
    // and whether the owner's torch was on at the launch.
    int32_t* BuildReplicationList(const uint8_t* Recent, int32_t* Cursor, FRepReferenceContext* Context) override;
    // Its own damping goes to the body's settings as it joins the hash.
    void AddToCollisionHash() override;
    // Any damage blasts the drone.
    void ReceiveImpulse(int32_t Damage, AActor* InstigatedBy, const FCheckHit& Hit, const FVector& Momentum,
                        uint8_t DamageType, int32_t Item, int32_t Kind, AActor* Shooter) override;

    // The pilot's frame on his own machine: forces, signal, repulsion,
    // cancel and detonation; the forces applied.
    FDroneForces ControlUpdate(APlayerController* Pilot, const FDroneInput& Input);
    // The signal state and display for a distance to the pilot's pawn; false
    // when the signal is lost there.
    bool UpdateSignal(float Distance);
    // The pilot gives the drone up: his torch, view and walk come back.
    void EndDroneControl();
    // A pawn picks the drone up: its drone launcher gets one charge back and
    // the drone goes.
    void PickUp(APawn* Pawn);
    // The detonation request (server).
    void ServerInitExplosion();
    // The blast; the drone is gone afterwards.
    void Blast();

    // The natives' bodies.
    void DronePostNetBeginPlay();
    void DroneDestroyed();

    // --- Piloting: the remote camera's operations (DronePiloting.cpp).
    // The pilot's frame: his controller's input steers the drone.
    int32_t ProcessViewerInput(AController* Viewer) override;
    // The pilot's placement reaches the server: location, then pitch, yaw, roll.
    void RemoteCamUpdate(float X, float Y, float Z, float Pitch, float Yaw, float Roll) override;
    // The server's drone moving from From to To breaks the windows it passes
    // through (the pilot's body meets no pane of the server's): how many.
    int32_t BreakWindowsOnTheWay(const FVector& From, const FVector& To);
    // The pilot leaves: the server's drone goes.
    int32_t OnServerStopView(AController* Viewer) override;
    int32_t OnClientStartView(AController* Viewer) override;
    int32_t OnClientStopView(AController* Viewer) override;
    void OnLocalViewStart() override;
    void OnLocalViewStop() override;
    void OnViewerDisturbed(AController* Viewer) override;
    // The camera point follows the drone's placement.
    void UpdateCameraLocation();

    float fLastControlTime = 0.0f;
    int32_t SignalState = DroneSignal_Good;
    uint8_t bNoSignalLimit = 0;
    int32_t StrafeForce = 0;
    int32_t ForwardForce = 0;
    int32_t LiftForce = 0;
    int32_t TurnTorque = 0;
    float fAngularDamping = 0.0f;
    float fLinearDamping = 0.0f;
    int32_t SignalRange2 = 0;
    int32_t SignalRange3 = 0;
    int32_t MaxRange = 0;
    float HoverForce = 0.0f;
    FBlastParameters BlastParams;
    float fDetonateDelay = 0.0f;
    int32_t DetonateCountdown = -1;
    FVector CameraOffset;
    FVector CameraLocation;
    float fDetonateStartTime = 0.0f;
    float fPilotTime = 0.0f;
    float fUnusedSince = 0.0f;
    UObject* StartViewSound = nullptr;
    UObject* StartSound = nullptr;
    UObject* StrainSound = nullptr;
    UObject* DetonateAlarmSound = nullptr;
    UObject* DestroySound1 = nullptr;
    UObject* DestroySound2 = nullptr;
    UObject* CountdownSound = nullptr;
    UObject* CountdownSound2 = nullptr;
    UObject* CountdownSound1 = nullptr;
    float fRepelledSince = 0.0f;
    UClass* GroundMarkerClass = nullptr;
    AActor* GroundMarker = nullptr;
    int32_t GroundProbeDepth = 0;
    FVector EstimatedVelocity;
    FVector LastLocation;
    uint32_t DroneFlags = 0;
    float fFlightTime = 0.0f;
    float fRepelEffectTimer = 0.0f;
    AActor* DroneTorch = nullptr;
    UClass* DebrisClass = nullptr;
    uint32_t bTorchWasOn = 0;
    // The signal display this drone last wrote to its level.
    uint8_t SignalDisplay = 0;
    // The local player camera's mode before the drone became the view.
    uint8_t SavedCameraMode = 0;
    // The first viewport's view factor before the drone's view widened it
    // (kept while bViewFactorWidened).
    float SavedViewFactor = 1.0f;
    uint8_t bViewFactorWidened = 0;
    // Set while the pilot's controller leaves its piloting state because
    // this drone's view stopped.
    uint8_t bClientViewStopping = 0;
    // The control mode last given to the body (0 before the first tick).
    int32_t BodyControlMode = 0;

private:
    float Now() const;
    APawn* PilotPawn() const;
    void SetSignalDisplay(uint8_t Value);
    void UpdateGroundMarker();
    void UpdateCountdown();
    // The first touching box that repels this drone, or none.
    ADroneRepulsionBox* RepellingBox() const;
    // Brakes the drone inside a box; false when it stayed there too long.
    bool Repel(ADroneRepulsionBox* Box, APlayerController* Pilot, const FVector& LocalVelocity, const FCoords& Frame);
};

// The drone's body is pushed with the physics layer's force kinds: the
// pilot's steering (and a repulsion box's brake) as smooth velocity
// changes, the hover lift as an acceleration. Nothing for a drone without a
// body or a force nearly zero.
inline constexpr int32_t DroneSteerForceKind = 4;
inline constexpr int32_t DroneHoverForceKind = 5;
// Torques below this are not applied.
inline constexpr float DroneNearlyZeroTorque = 1e-4f;
void ApplyDroneForce(AActor* Drone, const FVector& WorldForce, int32_t Kind);
// The pilot's yaw torque turns the body about its own up axis.
void ApplyDroneYaw(AActor* Drone, float Torque);
// The body's control: it flies under its forces, or follows its actor's
// placement (kinematic).
inline constexpr int32_t DroneControl_Follows = 1;
inline constexpr int32_t DroneControl_Flies = 2;
void SetDroneControlMode(AActor* Drone, int32_t Mode);

// Whether the actor is in the named state: a controller by the state it
// runs (native or its script's), any other actor by its script state.
bool IsActorInState(AActor* Actor, const char16_t* State);

// The drone pilot's input of this frame from his controller: the move axes
// steer, the look axes turn, the side's up and down buttons lift, the
// secondary button cancels and the fire button detonates.
FDroneInput DroneInputOf(const APlayerController* Pilot);
// The drone the local player pilots (none when he pilots none).
ADrone* PilotedDroneOf(APlayerController* Player);

const FNativeFunctionRow* GetDroneNativeRows(int32_t& Count);
