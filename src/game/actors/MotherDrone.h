#pragma once
// The mother drone of a versus map and its camera. At the start of a match
// every client's local player watches the drone's camera: the player
// controller starts it (StartCamView) when it begins waiting for the other
// players; the camera waits, flies to its viewpoint, waits for the match's
// start signal and flies back to the player (MotherDroneCamFlight.cpp).
// When the local player's pawn of the drone's team comes near, the drone
// boots and shows its playlist of movies through its projector
// (DroneBriefing.cpp, DroneProjector.h). Game thread only.

#include "core/Array.h"
#include "engine/actor/PlayerInteractions.h"
#include "game/camera/RemoteCam.h"
#include "object/objects/NativeClassTable.h"
#include "object/objects/NativeTables.h"

#include <cstdint>

class ADroneProjector;
class AMotherDroneCam;
class APlayerController;
class UMovieTexture;

// AMotherDrone::DroneFlags / AMotherDrone::CamFlags.
inline constexpr uint32_t MDF_SetupValid = 0x1;
inline constexpr uint32_t MDF_CamViewStarted = 0x1;
// AMotherDroneCam::CamFlags.
inline constexpr uint32_t MDCF_WaitingForStart = 0x1;

// Drone phases.
enum EMotherDronePhase : uint8_t
{
    MDP_Idle = 0,
    MDP_ShuttingDown = 1,
    MDP_Booting = 2,
    MDP_Showing = 3,
    MDP_Transition = 4,
};

// Camera phases.
enum EMotherDroneCamPhase : uint8_t
{
    MDC_Inactive = 0,
    MDC_Waiting = 1,
    MDC_FlyingToView = 2,
    MDC_AtView = 3,
    MDC_FlyingBack = 4,
};

// ChangeAction ids the camera gives the local pawn.
inline constexpr int32_t MotherDroneAction_Wait = 380;
inline constexpr int32_t MotherDroneAction_Return = 381;
inline constexpr int32_t MotherDroneAction_AtView = 382;
// AMotherDroneCam::CamFlags: the flight back came near the player.
inline constexpr uint32_t MDCF_NearPlayer = 0x2;

class AMotherDrone : public AInterestPoint
{
    MG_DECLARE_CLASS(AMotherDrone, AInterestPoint, u"MotherDrone")

public:
    AMotherDrone() = default;
    static void StaticConstructor(UObject* DefaultObject);
    int32_t ClearDestroyedNativeReferences() override;
    // The collector learns of the playlists, skins and materials.
    void SerializeContents(FSerializer& Ar) override;
    // The briefing: initialise once the local player is known, keep the
    // projector on the drone's bone, boot or shut down by the player's
    // distance, and notice the end of the shown movie.
    int32_t TickActor(float DeltaSeconds, int32_t TickType) override;
    // Boot, shutdown and transition animations ending move the phases on.
    void NotifyAnimEnd(FName Sequence, int32_t Channel) override;

    uint8_t eDronePhase = 0;
    FVector CamLocation; // the configured viewpoint, used when not all zero
    FRotator CamRotation;
    int32_t iTeam = 0;
    float fBriefingRadius = 0.0f;
    TArray<UObject*> m_Movies;
    TArray<UObject*> m_MovieSounds;
    TArray<UObject*> ChallengeMovies[6];
    TArray<UObject*> ChallengeSounds[6];
    TArray<UObject*> m_ExtraMovies;
    TArray<UObject*> m_ExtraSounds;
    int32_t ProjectorFade[3] = {0, 0, 0};
    float fProjectorLevel = 0.0f;
    UObject* m_ProjectionMaterial = nullptr;
    FRotator ProjectorRotationOffset;
    int32_t iCurrentMovie = 0;
    int32_t iNextMovie = 0;
    ADroneProjector* m_Projector = nullptr;
    uint32_t DroneFlags = 0;
    UObject* m_MovieTexture = nullptr;
    AMotherDroneCam* m_DroneCam = nullptr;
    uint32_t CamFlags = 0;
    TArray<UObject*> ShowingSkins;
    TArray<UObject*> IdleSkins;
    uint8_t bInitialized = 0;
};

class AMotherDroneCam : public ARemoteCam
{
    MG_DECLARE_CLASS(AMotherDroneCam, ARemoteCam, u"MotherDroneCam")

public:
    AMotherDroneCam() = default;
    static void StaticConstructor(UObject* DefaultObject);
    int32_t ClearDestroyedNativeReferences() override;

    float fInitialWait = 0.0f;
    float fStartDelay = 0.0f;
    uint8_t eCamPhase = MDC_Inactive;
    FRotator TargetRotation;
    FVector TargetLocation;
    FRotator StartRotation;
    FVector StartLocation;
    FRotator ViewRotation; // the viewpoint the drone gives it
    FVector ViewLocation;
    float fMoveDuration = 0.0f;
    float fWaitLeft = 0.0f;
    float fMoveStartTime = 0.0f;
    FRotator RotationDelta;
    uint32_t CamFlags = 0;
    APlayerController* m_ViewingController = nullptr;
    // The replication info of the player watching (kept apart from the remote
    // camera's CurrentUser, which the drone's script does not fill).
    AActor* Viewer = nullptr;
};

// The drone's begin play: the idle skins go in front of the skins, the setup
// is checked (the movies on a multi-movie texture), and the camera is spawned
// 150 units behind the drone and 150 to its side, facing the drone's way, with
// its viewpoint (CamLocation/CamRotation, or 200 behind and 200 to the side).
void BeginMotherDrone(AMotherDrone* Drone);
// Called when the local player controller starts waiting for the other
// players: once per drone, the camera starts its view for that controller.
void StartCamView(AMotherDrone* Drone);
// The camera's view for the controller, unless someone already watches it:
// the controller is told ("ClientStartRemoteCamView"), its replication info
// becomes the viewer, and the camera waits fInitialWait seconds.
void StartMotherDroneCamView(AMotherDroneCam* Camera, APlayerController* Controller);

// The camera's flight, from its tick: the wait, the eased flight to the
// viewpoint, the wait there for the match's start signal (then a timer of
// fStartDelay seconds), and the flight back to the player, which ends the view.
void TickMotherDroneCam(AMotherDroneCam* Camera, float DeltaSeconds);
// The flight to the viewpoint begins from where the camera is.
void BeginMotherDroneCamMove(AMotherDroneCam* Camera);
// The flight back to the controller's own view begins (its pawn is told).
void BeginMotherDroneCamReturn(AMotherDroneCam* Camera, APlayerController* Controller);
// Nobody watches the camera any more.
void EndMotherDroneCamView(AMotherDroneCam* Camera);
// A rotation's change per component, the shorter way round (-32768..32767).
FRotator ShorterRotationDelta(const FRotator& From, const FRotator& To);

// The briefing's parts, also called by tests.
bool ValidateDroneSetup(AMotherDrone* Drone);
bool CanInitializeDrone(AMotherDrone* Drone);
bool IsPlayerNearDrone(AMotherDrone* Drone);
// Chooses the playlist by the game's mode and restarts it (at projector spawn).
void ChooseDronePlaylist(AMotherDrone* Drone);
// Starts the next non-empty movie of the playlist from iNextMovie (wrapping).
// An empty playlist, or one of empty entries only, shows nothing: the drone
// goes back to idle instead of dividing by the playlist size.
void StartNextDroneMovie(AMotherDrone* Drone);
// The current playlist movie (none when the index is outside the list).
UMovieTexture* CurrentDroneMovie(AMotherDrone* Drone);
// Whether a movie is playing.
bool IsMoviePlaying(UMovieTexture* Movie);

// The records of the drone's classes (package MGXIngredients) and their natives.
const FNativeClassRow* GetIngredientsNativeRecords(int32_t& Count);
const FNativeFunctionRow* GetMotherDroneNativeRows(int32_t& Count);
const FNativeFunctionRow* GetMotherDroneCamNativeRows(int32_t& Count);
