#pragma once
// Sticky cameras (package MGXSpecific): small cameras a player shoots onto
// surfaces and looks through from afar, and the manager that keeps one
// owner's placed cameras, lets a viewer cycle through them, shares a view
// with team mates for a while, and removes cameras. The server decides
// every change; viewers switch views through the player controller's
// remote-camera events.

#include "core/Array.h"
#include "game/camera/RemoteCam.h"
#include "object/objects/NativeTables.h"

#include <cstdint>

class AController;
class APlayerController;
class AStickyCamManager;

// AStickyCam::StickyFlags.
inline constexpr uint32_t StickyFlag_Controlled = 0x1;
inline constexpr uint32_t StickyFlag_GasUsed = 0x2;
inline constexpr uint32_t StickyFlag_Shared = 0x4;
// The field of view a sticky camera zooms between, degrees.
inline constexpr int32_t StickyWideFOV = 85;
inline constexpr int32_t StickyNarrowFOV = 20;
// The flag of a player replication info (bit 6 of its flag word) that
// tells its HUD a sticky camera's view is being shared.
inline constexpr const char16_t* SharedViewFlagName = u"bShareViewOn";
// The sound slot the camera's own sounds play on.
inline constexpr int32_t StickySoundSlot = 0;
// The key of the turning effect in the viewer's effect slot table.
inline constexpr int32_t StickyTurnEffectKey = 9;
// How far the view may turn either side of the placement rotation.
inline constexpr int32_t StickyTurnLimit = 20000;
// The press of the toggle-view button in the viewer's input flag word (the
// input mapper's press edge, the bit the kill camera reads too): the
// controlling viewer asks the server to share the camera's view.
inline constexpr uint32_t StickyInput_Share = 1u << 14;
// How long a shared view lasts when no game package says otherwise (the
// project's own demo value).
inline constexpr float StickyDemoSharedViewSeconds = 20.0f;

class AStickyCam : public ARemoteCam
{
    MG_DECLARE_CLASS(AStickyCam, ARemoteCam, u"StickyCam")

public:
    AStickyCam() { FieldOfView = StickyWideFOV; }
    // The replicated view angles, zoom and flags; the camera is sent to
    // every client (where its begin-play starts the owner's view) and starts wide.
    static void StaticConstructor(UObject* DefaultObject);
    void SerializeContents(FSerializer& Ar) override;
    int32_t* BuildReplicationList(const uint8_t* Recent, int32_t* Cursor, FRepReferenceContext* Context) override;
    int32_t ClearDestroyedNativeReferences() override;

    void StickyPostNetBeginPlay();

    int32_t ProcessViewerInput(AController* Controller) override;
    void UpdateRotation(int32_t Pitch, int32_t Yaw, int32_t Fov) override;
    void SetViewRotation3(int32_t Pitch, int32_t Yaw, int32_t Roll) override;
    int32_t OnServerStartView(AController* Controller) override;
    int32_t OnServerStopView(AController* Controller) override;
    int32_t OnClientStopView(AController* Controller) override;
    int32_t OnClientStartView(AController* Controller) override;
    int32_t NextCam(AController* Controller) override;
    int32_t PrevCam(AController* Controller) override;
    int32_t UseGas(AController* Controller) override;
    int32_t ShareView(AController* Controller) override;
    void OnLocalViewStart() override;
    void OnLocalViewStop() override;
    void StartSmoothMoveFromPawn() override;
    void OnViewInterrupted(AController* Controller) override;
    void OnViewerDisturbed(AController* Controller) override;
    // Picking the camera up ends with it removed from its manager.
    int32_t NextInteractionStep(AActor* User, int32_t Type) override;

    TArray<AController*> Viewers; // newest first
    AStickyCamManager* Manager = nullptr;
    UObject* GasEmitterClass = nullptr;
    int32_t iPitch = 0, iYaw = 0;
    int32_t ZoomFOV = StickyWideFOV;
    uint32_t StickyFlags = 0;
    UObject* StartViewSound = nullptr;
    UObject* StopViewSound = nullptr;
    UObject* ZoomInSound = nullptr;
    UObject* ZoomOutSound = nullptr;
    UObject* TurnSound = nullptr;
    UObject* LocalStartSound = nullptr; // when the local player starts looking
    float LastControlTime = 0.0f;

private:
    void PlayCameraSound(UObject* Sound);
    // The controlling viewer turns and zooms the camera; T is minus the
    // time since the previous step.
    void SteerAndZoom(APlayerController* Player, float T);
};

class AStickyCamManager : public AActor
{
    MG_DECLARE_CLASS(AStickyCamManager, AActor, u"StickyCamManager")

public:
    AStickyCamManager() = default;
    void SerializeContents(FSerializer& Ar) override;
    int32_t ClearDestroyedNativeReferences() override;

    void ManagerPreBeginPlay();
    // The end of a shared view.
    void ManagerTimer();

    AStickyCam* PlaceStickyCam(bool bGasUsed, AController* Controller, const FVector& Location);
    void AddCam(AStickyCam* Cam);
    // Takes in the level's cameras that belong to no manager (those the map
    // places), so they can be cycled, shared and removed like thrown ones.
    void AdoptPlacedCams();
    // Takes in one camera of no manager (nothing on a client).
    void AdoptCam(AStickyCam* Cam);
    void RemoveCam(int32_t Index);
    void RemoveCam(AStickyCam* Cam);
    void RemoveCamsOfOwner(AActor* CamOwner);
    // Removes the first camera until none is listed.
    void RemoveAllCams();
    // The index of the camera the controller is sent to, or -1 when its
    // view does not change.
    int32_t NextCam(AController* Controller);
    int32_t PrevCam(AController* Controller);
    void UseNetwork(AController* Controller);
    void ShareView(AStickyCam* Cam);

    TArray<AStickyCam*> StickyCams; // newest first
    AActor* ManagerOwner = nullptr;
    AStickyCam* SharedCam = nullptr;
    float SharedViewTime = StickyDemoSharedViewSeconds;

private:
    // Sets or clears the shared-view flag of every live player replication info.
    void MarkSharedViewOnEveryPlayer(bool bShared);
    // Moves Controller's view by Step (+1 next, -1 previous).
    int32_t CycleCam(AController* Controller, int32_t Step);
};

// The level's sticky camera manager as the game info finds it: the one its
// StickyCamManager member holds, else the first the level lists; null
// without one.
AStickyCamManager* LevelStickyCamManager(AActor* Game);
// The versus game's start on the authority: the level's manager (spawned
// when the level has none, unowned at the origin), kept in the game's
// StickyCamManager member where its class declares one. Null on a client.
AStickyCamManager* SpawnLevelStickyCamManager(AActor* Game);

// The controller's script event that starts or stops a view.
void SendRemoteCamEvent(AController* Controller, const char16_t* Event, AActor* Camera, int32_t Flag = -1);

const FNativeFunctionRow* GetStickyCamNativeRows(int32_t& Count);
