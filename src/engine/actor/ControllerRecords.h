#pragma once
// The pawn, controller and replication-info records as far as the level, its
// tick and the actor natives read and write them. The pawn and controller
// subsystems fill these classes in (their movement, states, input and AI);
// what is here is the part the engine needs: the owner-first tick of pawns,
// the controller's own tick step, the local-player questions and the fields
// the level tick reads.

#include "engine/actor/InfoActors.h"

#include <cstdint>

class UPlayer;
class AController;
class APlayerReplicationInfo;

class APawn : public AActor
{
    MG_DECLARE_CLASS(APawn, AActor, u"Pawn")

public:
    APawn() = default;
    void SerializeContents(FSerializer& Ar) override;

    // The pawn of a controller with the player flag and a player.
    AActor* IsPlayerPawn() override;
    bool IsControlledByPlayer() override;
    // Waits for the owner, then for the controller.
    int32_t CheckOwnerTicked() override;
    // Whether the pawn's controller is a local player's.
    int32_t ReservedQueryC() override;
    // Not while the pawn is a simulated proxy.
    void ApplyReplicatedLocation(const FVector& NewLocation) override;
    // Zone events only for a local player's pawn.
    void SetZone(int32_t Test, int32_t Force) override;

    AController* Controller = nullptr;
    APlayerReplicationInfo* PlayerReplicationInfo = nullptr;
    uint32_t ActionCount = 0;     // actions this frame (its low byte is sent)
    int32_t ActionValues[6] = {}; // the action values sent with them
    float ActionFraction = 0.0f;  // 0 to 1
    uint32_t PawnFlags = 0;       // bit 0: the action flag sent with the actions
    float SoundFactor = 1.0f;     // volume factor of the sounds it instigates
    float NoiseFactor = 1.0f;     // scales the noise made by what it owns
    uint8_t PawnState = 0;        // the movement state byte
    uint8_t PawnSubState = 0;
    int32_t PawnValue = 0;
    // What the moves, blasts and ledge queries read (the pawn work fills them in).
    int32_t Health = 0;           // alive while above 0
    APawn* HeldPawn = nullptr;    // the pawn it holds
    APawn* HoldingPawn = nullptr; // the pawn that holds it
    FVector CapsuleOffset;        // from Location, in the pawn's frame
    float CapsuleRadius = 0.0f;
    float CapsuleHalfHeight = 0.0f;
    uint8_t CollisionMode = 0; // 1: the capsule sweep uses trace flag 1, else 4
    float ProbeHeightOffset = 0.0f;
    // The last relevance answer of the server's replication pass, for one
    // level time and one pair of viewers.
    float RelevanceCacheTime = -1.0f;
    AActor* RelevanceCacheRealViewer = nullptr;
    AActor* RelevanceCacheViewer = nullptr;
    uint8_t bRelevanceCached = 0;
};

// Controller flag bits (AController::ControllerFlags).
inline constexpr uint32_t ControllerFlag_HearSounds = 0x1;
inline constexpr uint32_t ControllerFlag_IsPlayer = 0x4;

// The pawn state at which a controller's progress stops.
inline constexpr uint8_t PawnState_ProgressHeld = 23;

class AController : public AActor
{
    MG_DECLARE_CLASS(AController, AActor, u"Controller")

public:
    AController() = default;
    void SerializeContents(FSerializer& Ar) override;

    // The controller's own step (mirror of its pawn, progress); 1. It runs no
    // script tick: the subclasses' ticks do.
    int32_t TickActor(float DeltaSeconds, int32_t TickType) override;
    // Whether a local player drives the controller.
    virtual int32_t IsLocalController() { return 0; }

    APawn* Pawn = nullptr;
    AController* NextController = nullptr;
    APlayerReplicationInfo* PlayerReplicationInfo = nullptr;
    uint32_t ControllerFlags = 0;
    float ProgressStart = 0.0f; // level time
    float Progress = 0.0f;      // 0 to 1
    float ProgressDuration = 0.0f;
};

class APlayerController : public AController
{
    MG_DECLARE_CLASS(APlayerController, AController, u"PlayerController")

public:
    APlayerController() = default;
    void SerializeContents(FSerializer& Ar) override;

    // 1 when a viewport of this machine drives it.
    int32_t IsLocalController() override;

    UPlayer* Player = nullptr;             // the viewport or connection that drives it
    UObject* PlayerInputHandler = nullptr; // receives "PlayerInput"
    float ClientUpdateInterval = 0.0f;
    float LastServerMoveTime = 0.0f; // level time
    uint8_t bRequestStep = 0;        // asks a paused level for one full tick
};

// AI controller flag bits (AAIController::AIFlags).
inline constexpr uint32_t AIFlag_NoMapRules = 0x2;

class AAIController : public AController
{
    MG_DECLARE_CLASS(AAIController, AController, u"AIController")

public:
    AAIController() = default;

    float LastAIUpdateTime = 0.0f; // level time of the last game-thread AI update
    uint32_t bNoAIUpdate = 0;
    uint32_t AIFlags = 0;
    UObject* AIObject = nullptr;       // the AI's own record of the controller
    UObject* RenderAIObject = nullptr; // what the drawing side reads: AIObject as of the last view lists
};

class APlayerReplicationInfo : public AInfo
{
    MG_DECLARE_CLASS(APlayerReplicationInfo, AInfo, u"PlayerReplicationInfo")

public:
    APlayerReplicationInfo() = default;
    // After the actor's own tick, the authority ends an expired mark and
    // carries out a delayed mute of the former target.
    int32_t TickActor(float DeltaSeconds, int32_t TickType) override;
    // The actor's steps; then, on a client, the local player's ping loses
    // the connection's latency and a new player name is announced to
    // script ("ClientNameChange").
    void ApplyReplicatedState(FReplicatedState& Saved) override;

    int32_t TeamIndex = -1;    // the index of the player's team; -1 without one
    FString KnownPlayerName;   // a client's last announced PlayerName
    int32_t CorrectedPing = 0; // the local player's Ping after its last correction
    // The pawn mirror the controller refreshes at most five times a second.
    FVector PawnLocation;
    int32_t PawnZoneValue = 0;
    int32_t PawnValue = 0;
    uint8_t PawnStateA = 0;
    uint8_t PawnStateB = 0;
    int32_t PawnMirrorStamp = 0; // fifths of a second
};
